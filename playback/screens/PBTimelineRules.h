// Rules of the timeline screen that need no views: the split the live view showed, restored
// from the host's channel list; the split buttons a device offers; and where a released clip
// handle lands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Geometry.h"
#include "playback/screens/TimeLineView.h"

// A grid switch: type 1 one channel, 3 = 2 x 2, 4 = 3 x 2, 5 = 3 x 3, 7 = 4 x 4; page -1 keeps
// the grid's own choice.
struct PBGridSwitch {
    int switchType = 0;
    int page = -1;
    friend bool operator==(const PBGridSwitch&, const PBGridSwitch&) = default;
};

// The grid to switch to in 16-cut mode. `hostList` is the live view's comma list in display
// order ("*" an empty cell); without one the type follows the attached cells. None when the
// list's length names no grid (the grid stays as it is).
std::optional<PBGridSwitch> pbRestoredSplit(std::optional<std::string_view> hostList, int attachedCells);

// Visibility of the split buttons after the restore; none leaves a button as it is.
// `noCGIDownload`: the device has no CGI download playback (or its test flag says so).
struct PBSplitButtons {
    std::optional<bool> hidden2x2, hidden2x3, hidden3x3, hidden4x4;
};
PBSplitButtons pbSplitButtons(int videoChannels, bool isDVR, bool noCGIDownload);

// The clip handles. Times are timeline times (wall-clock fields counted as UTC seconds).
namespace pb_clip {
inline constexpr double kMaxSeconds = 180;  // longest clip
inline constexpr double kSnapSeconds = 60;  // a handle dropped this near past the other lands on it
}  // namespace pb_clip

struct PBClipRange {
    double head = 0, tail = 0;
    friend bool operator==(const PBClipRange&, const PBClipRange&) = default;
};

// A handle's x in a timeline strip snapped to the strip's calibration: the unit is the
// calibration interval (a sixtieth of it at style 1); halves round up.
double pbSnappedHandleX(double x, double calibrationInterval, int style);

// A handle's centre kept inside the timeline holder's frame.
double pbClampedHandleCentre(double centreX, const kit::Rect& holder);

// The range after a handle is released at time `released` (already snapped); `previous` is the
// released handle's time before the drag's last move. A handle dropped at most 60 s past the
// other one (and moved at most 60 s) lands on it; the clip never exceeds 180 s. A head dropped
// further past the tail (or a tail before the head) without the strip swapping their roles
// makes the other handle the new head (tail), so head <= tail <= head + 180 always holds.
PBClipRange pbReleasedHead(PBClipRange range, double released, double previous);
PBClipRange pbReleasedTail(PBClipRange range, double released, double previous);

// The tip shown over a dragged handle: " yyyy/MM/dd HH:mm:ss " with a blank at both ends.
std::string pbHandleTipText(const _TimeLineInfos& t);
