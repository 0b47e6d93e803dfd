// Display channel masks: how the live view names the page of a split layout it shows, which
// channels each page holds, the layout a page is drawn in, and the small comma-list helpers the
// live view, its panels and the tiles share. Pure functions over plain values (any thread).
//
// A mask has two encodings in its 32 bits:
// - a page within channels 1..32: bit n - 1 set for each channel n shown (0xF = 1-4);
// - a page reaching above channel 32: (tiles << 16) | page, the page 1-based within that tile
//   count (0x90004 = 9 tiles, page 4 = channels 28-36).
// Only the masks of the page table are valid pages; where a device's last page would run past
// its last channel it is shifted back to end there (0x3C = channels 3-6). Every other value has
// no channel list.
//
// `deviceChannels` is the channel count of the device shown (videoSupportCH), 0 without one
// (a multi-device view); it only decides the 16-tile page 3 (0x100003): 33-48 on a device of
// more than 36 channels, else 21-36.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace decode {

// One row of the page table.
struct MaskPage {
    uint32_t mask;
    uint8_t tiles;       // layout: 1, 2, 4, 6, 9, 12, 16
    uint8_t first;       // first channel (1-based) of the page
    uint8_t count;       // channels listed (= tiles)
    uint8_t cellShift;   // a shifted last page: tile k takes cell k - cellShift; 0 otherwise
    bool pageCode;       // the (tiles << 16) | page encoding (a page reaching above channel 32)
    const char* list;    // "1,2,3,4"
};

// The whole page table, in the order of the masks' layouts. 0x100003 appears once per variant:
// the row for devices of more than 36 channels comes first.
std::span<const MaskPage> maskPageTable();

// The row of a valid mask, or null.
const MaskPage* findMaskPage(uint32_t mask, int deviceChannels);

// cutModeToCharArray: the constant channel list of a valid mask, or null.
const char* cutModeToCharArray(uint32_t mask, int deviceChannels);
// cutModeToString: the same list; empty when the mask has none.
std::string cutModeToString(uint32_t mask, int deviceChannels);
// cutModeToPlayString:withRTSPPBSupport: the list handed to playback: "1,2,3,4" without a list;
// the list itself when it is "1" or playback runs inside the live stream; else its first two
// entries when it has exactly two, otherwise its first four.
std::string cutModeToPlayString(uint32_t mask, bool rtspPBSupport, int deviceChannels);
// channelInCutMode:withCH: channel `ch` (1-based) is on the mask's page; NO without a list.
bool channelInCutMode(uint32_t mask, int ch, int deviceChannels);

// Layout (channels per page: 1, 2, 4, 6, 9, 12, 16) of a mask; every other value lays out as 4.
int maskLayout(uint32_t mask);

// Cut codes: the parameter of the dispatcher's action 2.
inline constexpr int kCutSingleLast = 63;  // 0..63: channel code + 1 (or sub item `code`) alone
inline constexpr int kCut2 = 1021;
inline constexpr int kCut4 = 1018;
inline constexpr int kCut6 = 200;
inline constexpr int kCut9 = 1019;
inline constexpr int kCut12 = 203;
inline constexpr int kCut16 = 1020;
inline constexpr int kCutNext = 201;
inline constexpr int kCutPrevious = 202;
// Tiles of a layout cut code (1021 → 2 … 1020 → 16); 0 for any other code.
int cutCodeTiles(int code);

// The cut code returning from single view to the split layout of the mask's page (200, 1019,
// 203, 1020; 1018 for any other mask).
int layoutCodeOfMask(uint32_t mask);
// The cut code of a device that composes its split itself, by its channel count: 4 → 1018,
// 6 → 200, 8/9 → 1019, 12 → 203, 16 → 1020; nothing for any other count.
std::optional<int> layoutCodeOfChannelCount(int videoSupportCH);

// The channel of tile k (0-based) of an application-composed page: first channel + k. With
// `scrollBack` (paged tiles) the shifted pages above channel 32 are not shifted (0x6000B from
// 61, 0x90008 from 64, 0xC0006 from 61, 0x100003 from 33). 0 when the mask has no page.
int channelOfTile(uint32_t mask, int tile, bool scrollBack, int deviceChannels);

// The grid cell of tile `tile` in a layout of `tiles` for `mask`: tile mod tiles, except the
// tiles of a shifted last page, which take the cells from 0 on in channel order (tile - s).
// Above channel 32 the shift applies only when not `paged`; for 0x100003 only while fewer than
// 37 tiles are laid out (`tilesLaidOut`).
int cellOfTile(uint32_t mask, int tile, int tiles, bool paged, int tilesLaidOut);

// The first layout of a login (viewLiveInitCutMode:).
struct InitialLayout {
    uint32_t mask = 1;
    int tiles = 1;         // setDisplayMode:
    int activeTiles = 1;   // tiles 0..activeTiles-1 get status 1
    int groupMode = 0;     // non-zero: updateGroupMode: with it after the layout (multi view > 4)
};
// A multi-device view of `subItems` sub items.
InitialLayout initialMultiLayout(int subItems);
// A device in login mode 2 (channels in tiles) with `videoSupportCH` channels.
InitialLayout initialPerChannelLayout(int videoSupportCH);

// Record state of the page shown (recordCHisDisplay): for a device of more than 16 channels
// whether a channel of the page's list has its tile (n - 1) recording (`recordingTiles`, bit i
// for tile i); else, and in multi-device views, mask & recordCHMask.
bool recordCHisDisplay(uint32_t mask, uint32_t recordCHMask, bool multiView, int deviceChannels,
                       uint64_t recordingTiles);
// recordStatusValidFor36CH: single view: the tile `currentIndex` records; split view: the first
// test of recordCHisDisplay.
bool recordStatusValidFor36CH(bool singleView, int currentIndex, uint32_t mask, int deviceChannels,
                              uint64_t recordingTiles);

// Longest channel list any helper here reads or writes.
inline constexpr size_t kChannelListMax = 255;

// handleRecordFor36CH: `list` holds channel numbers separated by single blanks; every channel
// 1..64 whose tile records (bit n - 1 of `recordingChannels`) and is not yet listed is appended,
// as long as the list stays within kChannelListMax characters. True when anything was appended
// (the list is then rewritten joined by single blanks); the list is left as it was otherwise.
bool handleRecordFor36CH(std::string& list, uint64_t recordingChannels);

// Comma-list helpers over device and panel texts. A list that is empty or kChannelListMax + 1
// characters or longer gives NO / 0. Runs of separators count as one; entries are read as atoi.
// charArrayHasValue:withCH: an entry of the ","-list has the value ch.
bool charArrayHasValue(std::string_view list, int ch);
// validInCharList:withCH: entry n (0-based) of the list split at "," and ";" exists and is 1.
bool validInCharList(std::string_view list, int n);
// compareTwoStrAndUpdate:withStr2:withUpdateFlag: a equals b; when not and `update`, b becomes a.
bool compareTwoStrAndUpdate(std::string_view a, std::string& b, bool update);
// intersectionForTwoCharArray:withStr2: entries of a whose value equals some entry of b.
int intersectionForTwoCharArray(std::string_view a, std::string_view b);

}  // namespace decode
