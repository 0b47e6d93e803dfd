// Channel and split switching as pure functions: next/previous resolved to a target, the page
// step of a layout code (page, display mask and first channel), the channel list a page sends on
// the live session, and the page a single channel keeps the mask on. Masks are those of the
// page table (decode/view/DisplayMask.h).
//
// g is the group count of the video view (tiles the layouts are cut from), d its display mode
// (1 single view, else the tile count).
#pragma once

#include <cstdint>
#include <string>

namespace liveview {

// Layout codes of the split commands.
inline constexpr int kLayout4 = 1018, kLayout6 = 200, kLayout9 = 1019, kLayout12 = 203, kLayout16 = 1020,
                     kLayout2 = 1021;
inline constexpr int kStepNext = 201, kStepPrevious = 202;

// Tiles of a layout code, 0 for anything else.
int layoutTiles(int code);
// The layout code of a tile count, 0 when there is none.
int layoutCodeOf(int tiles);

// Next and previous: the target (a channel or sub-item index, or a layout code), or -1 when the
// step has no meaning where the view is (the 2-tile layout, a layout without a code).
struct StepInput {
    int step = kStepNext;
    int displayMode = 1;
    bool multi = false;        // a multi-device view
    int curSingleIndex = 0;    // multi-device view
    int subItemCount = 0;
    int curChannel = 0;        // device: 1-based, 0 none
    int videoSupportCH = 1;
    int serverSpecialType = 0;
    int isLoginMode = 0;
    int firstSplitChannel = 0;  // splitChannels[0]
};
int resolveStep(const StepInput& in);

// How a layout code was asked for.
enum class PageAsk { Chosen, Next, Previous };

struct PagerInput {
    int code = kLayout4;
    PageAsk ask = PageAsk::Chosen;
    int displayMode = 1;    // d
    int groupCount = 4;     // g
    uint32_t mask = 0;      // the current display mask
    int page = 0;           // the record's page number
    int displayPage = 0;    // the video view's, for a swipe with scroll-back
    int singleIndex = -1;   // c: the single channel (or sub item) shown, -1 none
    bool scrollBack = false;
    bool multi = false;
    int subItemCount = 0;      // multi-device view
    int deviceChannels = 0;    // videoSupportCH of the device (0 in a multi-device view)
};

struct PageStep {
    bool nothing = false;  // everything fits on the one page: the dispatch ends
    int page = 0;
    uint32_t mask = 0;
    int first = 1;         // first channel (1-based)
};
PageStep pageStep(const PagerInput& in);

// Page count, page mask and first channel of a layout.
int pageCount(int tiles, const PagerInput& in);
uint32_t pageMask(int tiles, int page, const PagerInput& in);
int firstChannel(int tiles, uint32_t mask, int page, const PagerInput& in);

// The "video_ch" list of a page (blank-separated), or in RTSP playback the "video" list
// (";"-separated; empty for the 9-tile pages after 0x90004, which have none).
std::string pageChannelList(int tiles, uint32_t mask, int first, int groupCount, int videoSupportCH, bool scrollBack,
                            bool playback);

// Whether a switch to target t goes on the live session (else as the recorder's remote key).
struct SwitchWayInput {
    bool multi = false;
    int isLoginMode = 0;
    int viewFlag = 0;           // the device reports remote-playback status
    int serverSpecialType = 0;
    int webServerID = 0;
    bool multiLoginRecorder = false;  // server_multi_login of the family
    int shortNameBits = 0;            // video-dependency bits of the login reply
    int target = 0;
};
bool switchUsesSession(const SwitchWayInput& in);

// Page sync of a single channel t (0-based): the mask (and its page) that keeps t on the page
// of the current layout; a mask that is not a page is kept.
struct PageSync {
    uint32_t mask = 0;
    int page = 0;
    bool changed = false;
};
PageSync pageSync(uint32_t mask, int t, int groupCount, int deviceChannels, bool scrollBack);

}  // namespace liveview
