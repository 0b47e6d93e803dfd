/*
 * Translates a display mask into the channels, tiles and cells of one page of a split view, and
 * offers list helpers and record checks on top. A constant table is expanded once into rows with
 * ready-made list texts, and findMaskPage is the single lookup that the mask queries go through. A
 * mask without a row takes each function's own fallback, such as four tiles or no channel. The
 * list helpers do not use the table: they copy a text into a fixed buffer and walk its entries as
 * integers. Nothing here changes after the table is built, so calls need no order.
 */
#include "decode/view/DisplayMask.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compat/helpers.h"

namespace decode {

namespace {

// The page table: mask, tiles, first channel, shift of a shifted last page. The lists are made
// from (first, tiles) once.
struct PageSpec {
    uint32_t mask;
    uint8_t tiles, first, shift;
};

// The tile count sits above bit 15 and the page number below it, so pageCode(6, 11) is 0x6000B.
constexpr uint32_t pageCode(int tiles, int page) { return uint32_t(tiles) << 16 | uint32_t(page); }

// A non-zero shift equals first - 1. Tiles counted from channel 1 therefore land on cells from 0:
// 0x1E0 lists channels 6-9 with shift 5, so tile 5 (channel 6) takes cell 0. Row order matters for
// the two 0x100003 rows, because findMaskPage returns the first row that it does not skip.
constexpr PageSpec kPages[] = {
    {0x1, 1, 1, 0},
    {0x3, 2, 1, 0},
    {0xF, 4, 1, 0}, {0xF0, 4, 5, 0}, {0xF00, 4, 9, 0}, {0xF000, 4, 13, 0},
    {0xF0000, 4, 17, 0}, {0xF00000, 4, 21, 0}, {0xF000000, 4, 25, 0}, {0xF0000000, 4, 29, 0},
    {0x3C, 4, 3, 2}, {0x1E0, 4, 6, 5},
    {pageCode(4, 9), 4, 33, 0}, {pageCode(4, 10), 4, 37, 0}, {pageCode(4, 11), 4, 41, 0},
    {pageCode(4, 12), 4, 45, 0}, {pageCode(4, 13), 4, 49, 0}, {pageCode(4, 14), 4, 53, 0},
    {pageCode(4, 15), 4, 57, 0}, {pageCode(4, 16), 4, 61, 0},
    {0x3F, 6, 1, 0}, {0xFC0, 6, 7, 0}, {0x3F000, 6, 13, 0}, {0xFC0000, 6, 19, 0}, {0x3F000000, 6, 25, 0},
    {0xFC, 6, 3, 2}, {0x1F8, 6, 4, 3}, {0xFC00, 6, 11, 10},
    {pageCode(6, 6), 6, 31, 0}, {pageCode(6, 7), 6, 37, 0}, {pageCode(6, 8), 6, 43, 0},
    {pageCode(6, 9), 6, 49, 0}, {pageCode(6, 10), 6, 55, 0},
    {pageCode(6, 11), 6, 59, 58},
    {0x1FF, 9, 1, 0}, {0x3FE00, 9, 10, 0}, {0x7FC0000, 9, 19, 0},
    {0xFF8, 9, 4, 3}, {0xFF80, 9, 8, 7},
    {pageCode(9, 4), 9, 28, 0}, {pageCode(9, 5), 9, 37, 0}, {pageCode(9, 6), 9, 46, 0}, {pageCode(9, 7), 9, 55, 0},
    {pageCode(9, 8), 9, 56, 55},
    {0xFFF, 12, 1, 0}, {0xFFF000, 12, 13, 0},
    {pageCode(12, 3), 12, 25, 0}, {pageCode(12, 4), 12, 37, 0}, {pageCode(12, 5), 12, 49, 0},
    {pageCode(12, 6), 12, 53, 52},
    {0xFFFF, 16, 1, 0}, {0xFFFF0000, 16, 17, 0},
    {pageCode(16, 3), 16, 33, 0},   // devices of more than 36 channels
    {pageCode(16, 3), 16, 21, 20},  // the others, and multi-device views
    {pageCode(16, 4), 16, 49, 0},
};
constexpr uint32_t kSixteenPage3 = pageCode(16, 3);

// Tells the encodings apart by value. The bit mask 0xF0000 would read as 15 tiles, page 0, and
// fails both tests; none of the bit masks in kPages passes.
constexpr bool isPageCode(uint32_t mask) {
    const uint32_t tiles = mask >> 16, page = mask & 0xFFFF;
    return (tiles == 4 || tiles == 6 || tiles == 9 || tiles == 12 || tiles == 16) && page >= 1 && page <= 16;
}

struct Table {
    std::vector<std::string> lists;
    std::vector<MaskPage> rows;
    Table() {
        // The rows keep raw pointers into these strings, so the vector must not reallocate or
        // change once the second loop has started. That is why the lists are completed first, in a
        // loop of their own.
        lists.reserve(std::size(kPages));
        for (const PageSpec& p : kPages) {
            std::string list;
            for (int c = p.first; c < p.first + p.tiles; ++c) {
                if (!list.empty()) list += ',';
                list += std::to_string(c);
            }
            lists.push_back(std::move(list));
        }
        for (size_t i = 0; i < std::size(kPages); ++i) {
            const PageSpec& p = kPages[i];
            rows.push_back({p.mask, p.tiles, p.first, p.tiles, p.shift, isPageCode(p.mask), lists[i].c_str()});
        }
    }
};

const Table& table() {
    // Built on the first call; the language makes that initialisation thread-safe. The list
    // pointers handed out stay valid until the program's static objects are destroyed.
    static const Table t;
    return t;
}

// Lists longer than this are refused by the comma helpers.
bool listUsable(std::string_view list) { return !list.empty() && list.size() <= kChannelListMax; }

// Calls `fn` with the integer value of each entry of `list` split at `separators` (runs of
// separators count as one) until it answers true; answers whether one did.
template <typename Fn>
bool anyEntry(std::string_view list, const char* separators, Fn fn) {
    // The zero-filled array is one longer than the longest usable list, so the copied text is
    // terminated. The size is not checked here: callers must pass listUsable first. Copy and state
    // are local, which lets one walk run inside another.
    std::array<char, kChannelListMax + 1> copy{};
    std::memcpy(copy.data(), list.data(), list.size());
    char* state = nullptr;
    for (char* token = next_token(copy.data(), separators, &state); token;
         token = next_token(nullptr, separators, &state))
        if (fn(std::atoi(token))) return true;
    return false;
}

}  // namespace

std::span<const MaskPage> maskPageTable() { return table().rows; }

const MaskPage* findMaskPage(uint32_t mask, int deviceChannels) {
    for (const MaskPage& row : table().rows) {
        if (row.mask != mask) continue;
        // Skips the 33-48 row for smaller devices, and the loop goes on to the 21-36 row. A count
        // of 0 also ends there.
        if (mask == kSixteenPage3 && row.first == 33 && deviceChannels <= 36) continue;
        return &row;
    }
    return nullptr;
}

const char* cutModeToCharArray(uint32_t mask, int deviceChannels) {
    const MaskPage* row = findMaskPage(mask, deviceChannels);
    return row ? row->list : nullptr;
}

std::string cutModeToString(uint32_t mask, int deviceChannels) {
    const char* list = cutModeToCharArray(mask, deviceChannels);
    return list ? list : "";
}

std::string cutModeToPlayString(uint32_t mask, bool rtspPBSupport, int deviceChannels) {
    const MaskPage* row = findMaskPage(mask, deviceChannels);
    if (!row) return "1,2,3,4";
    if (row->count == 1 || rtspPBSupport) return row->list;
    // The entries of a list are consecutive channels from `first`.
    const int take = row->count == 2 ? 2 : 4;
    // Rebuilt from numbers rather than cut out of the text: 0x1F8 lists channels 4-9 and gives
    // "4,5,6,7".
    std::string play;
    for (int c = row->first; c < row->first + take; ++c) {
        if (!play.empty()) play += ',';
        play += std::to_string(c);
    }
    return play;
}

bool channelInCutMode(uint32_t mask, int ch, int deviceChannels) {
    const MaskPage* row = findMaskPage(mask, deviceChannels);
    return row && ch >= row->first && ch < row->first + row->count;
}

int maskLayout(uint32_t mask) {
    // The device count can be 0 here because both rows of 0x100003 have 16 tiles.
    const MaskPage* row = findMaskPage(mask, 0);
    return row ? row->tiles : 4;
}

int cutCodeTiles(int code) {
    switch (code) {
        case kCut2: return 2;
        case kCut4: return 4;
        case kCut6: return 6;
        case kCut9: return 9;
        case kCut12: return 12;
        case kCut16: return 16;
        default: return 0;
    }
}

int layoutCodeOfMask(uint32_t mask) {
    const MaskPage* row = findMaskPage(mask, 0);
    switch (row ? row->tiles : 0) {
        case 6: return kCut6;
        case 9: return kCut9;
        case 12: return kCut12;
        case 16: return kCut16;
        default: return kCut4;
    }
}

std::optional<int> layoutCodeOfChannelCount(int videoSupportCH) {
    switch (videoSupportCH) {
        case 4: return kCut4;
        case 6: return kCut6;
        case 8:
        case 9: return kCut9;
        case 12: return kCut12;
        case 16: return kCut16;
        default: return std::nullopt;
    }
}

int channelOfTile(uint32_t mask, int tile, bool scrollBack, int deviceChannels) {
    const MaskPage* row = findMaskPage(mask, deviceChannels);
    if (!row || tile < 0) return 0;
    int first = row->first;
    // Paged tiles keep the unshifted pages above channel 32.
    if (scrollBack && row->pageCode) first = int(mask & 0xFFFF) * row->tiles - row->tiles + 1;
    return first + tile;
}

int cellOfTile(uint32_t mask, int tile, int tiles, bool paged, int tilesLaidOut) {
    if (tiles <= 0 || tile < 0) return 0;
    const int plain = tile % tiles;
    // The shift of 0x100003 is that of its 21-36 row; it applies while a 36-channel strip is
    // laid out.
    const MaskPage* row = findMaskPage(mask, 0);
    if (!row || row->cellShift == 0) return plain;
    if (row->pageCode && paged) return plain;
    if (mask == kSixteenPage3 && tilesLaidOut >= 37) return plain;
    // With mask 0x3C and four tiles, tile 2 (channel 3) takes cell 0 and tile 5 takes cell 3. A
    // tile outside the page falls back to the plain position: tile 6 would give cell 4, so it
    // takes 6 % 4 = 2.
    const int cell = tile - row->cellShift;
    return cell >= 0 && cell < row->count ? cell : plain;
}

InitialLayout initialMultiLayout(int subItems) {
    InitialLayout layout;
    const int n = std::max(subItems, 0);
    if (n <= 1) {
        layout = {1, 1, n, 0};
    } else if (n <= 4) {
        layout = {0xF, 4, n, 0};
    } else {
        const int tiles = n <= 6 ? 6 : n <= 9 ? 9 : n <= 12 ? 12 : 16;
        // The grid grows with the item count while the mask and active tiles stay those of the
        // first six: 7 items give 9 tiles, mask 0x3F and 6 active.
        layout = {0x3F, tiles, 6, 6};
    }
    return layout;
}

InitialLayout initialPerChannelLayout(int videoSupportCH) {
    InitialLayout layout;
    // Tested from the largest down, so a count between two layouts takes the smaller one: 12
    // channels start with nine tiles.
    if (videoSupportCH >= 16) layout = {0xFFFF, 16, 16, 0};
    else if (videoSupportCH >= 8) layout = {0x1FF, 9, 9, 0};
    else if (videoSupportCH >= 6) layout = {0x3F, 6, 6, 0};
    else if (videoSupportCH == 2) layout = {0x3, 2, 2, 0};
    else layout = {0xF, 4, 4, 0};
    return layout;
}

namespace {
bool pageRecording(uint32_t mask, int deviceChannels, uint64_t recordingTiles) {
    const MaskPage* row = findMaskPage(mask, deviceChannels);
    if (!row) return false;
    // Channel c is bit c - 1; the range test keeps the shift below the 64 bits of the word.
    for (int c = row->first; c < row->first + row->count; ++c)
        if (c >= 1 && c <= 64 && (recordingTiles >> (c - 1) & 1)) return true;
    return false;
}
}  // namespace

bool recordCHisDisplay(uint32_t mask, uint32_t recordCHMask, bool multiView, int deviceChannels,
                       uint64_t recordingTiles) {
    if (!multiView && deviceChannels > 16) return pageRecording(mask, deviceChannels, recordingTiles);
    return (mask & recordCHMask) != 0;
}

bool recordStatusValidFor36CH(bool singleView, int currentIndex, uint32_t mask, int deviceChannels,
                              uint64_t recordingTiles) {
    if (singleView) return currentIndex >= 0 && currentIndex < 64 && (recordingTiles >> currentIndex & 1);
    return pageRecording(mask, deviceChannels, recordingTiles);
}

bool handleRecordFor36CH(std::string& list, uint64_t recordingChannels) {
    std::vector<int> channels;
    std::vector<std::string> entries;
    size_t pos = 0;
    while (pos < list.size()) {
        // A missing blank gives npos, which min turns into the end of the text; pos then passes
        // the end and the loop stops. Empty pieces between blanks are skipped.
        const size_t end = std::min(list.find(' ', pos), list.size());
        if (end > pos) {
            entries.emplace_back(list.substr(pos, end - pos));
            channels.push_back(std::atoi(entries.back().c_str()));
        }
        pos = end + 1;
    }
    size_t length = list.size();
    bool appended = false;
    for (int n = 1; n <= 64; ++n) {
        if (!(recordingChannels >> (n - 1) & 1)) continue;
        if (std::find(channels.begin(), channels.end(), n) != channels.end()) continue;
        std::string text = std::to_string(n);
        const size_t grown = length + (entries.empty() ? 0 : 1) + text.size();
        // Stopping loses nothing that would still fit, since later numbers have at least as many
        // digits.
        if (grown > kChannelListMax) break;
        length = grown;
        channels.push_back(n);
        entries.push_back(std::move(text));
        appended = true;
    }
    if (!appended) return false;
    std::string joined;
    for (const std::string& entry : entries) {
        if (!joined.empty()) joined += ' ';
        joined += entry;
    }
    list = std::move(joined);
    return true;
}

bool charArrayHasValue(std::string_view list, int ch) {
    if (!listUsable(list)) return false;
    // Entries without a leading number read as 0, so they match when ch is 0.
    return anyEntry(list, ",", [ch](int value) { return value == ch; });
}

bool validInCharList(std::string_view list, int n) {
    if (!listUsable(list) || n < 0) return false;
    int index = 0;
    bool valid = false;
    anyEntry(list, ",;", [&](int value) {
        // Returning true at entry n only ends the walk; the answer is kept in valid. For "0,1;1"
        // and n = 1 the second entry is 1, so the result is true. An index past the end leaves it
        // false.
        if (index++ != n) return false;
        valid = value == 1;
        return true;
    });
    return valid;
}

bool compareTwoStrAndUpdate(std::string_view a, std::string& b, bool update) {
    if (a == b) return true;
    if (update) b.assign(a);
    // False even after the update, so the caller learns that the text has changed.
    return false;
}

int intersectionForTwoCharArray(std::string_view a, std::string_view b) {
    if (!listUsable(a) || !listUsable(b)) return 0;
    int shared = 0;
    anyEntry(a, ",", [&](int value) {
        if (anyEntry(b, ",", [value](int other) { return other == value; })) ++shared;
        // Never ends the walk, so repeated entries of a count each time: "1,1,2" against "1" gives
        // 2.
        return false;
    });
    return shared;
}

}  // namespace decode
