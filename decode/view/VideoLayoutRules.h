// The geometry and the decisions of the live video area as free functions over plain values:
// layout rectangles and cells, tile counts and placement, the paged strip and its page
// rounding, aspect fit, the split codes and swipe gate of the gestures, the zoom insets, the
// talk button's place, the PTZ command icons, the status icons and the record-select rule.
// Masks are decoded by the mask module (DisplayMask.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/view/PictureOverlays.h"
#include "decode/view/VideoSeams.h"
#include "kit/Geometry.h"

namespace decode {

// Columns x rows of a split layout (2, 4, 6, 9, 12, 16; every other value as 4).
struct Grid {
    int columns = 2, rows = 2;
    friend bool operator==(const Grid&, const Grid&) = default;
};
Grid layoutGrid(int layout, bool portrait);

// Cell k of `grid` inside R, worked out in single precision. Rows are not wrapped: k beyond the
// grid lies below it.
kit::Rect gridCell(const kit::Rect& R, Grid grid, int k);
// Cell k mod (columns x rows) of a layout's grid.
kit::Rect layoutCell(const kit::Rect& R, int layout, bool portrait, int k);

// getCurrentRect: the rectangle a layout takes in the phone's area. Layouts 2, 6 and 12 have
// rectangles of their own; every other value (1, 4, 9, 16 included) the 4:3 one.
struct LayoutRectInput {
    double wWindow = 320, hWindow = 480;  // S (short side), L (long side)
    kit::Rect bounds;                     // the area's bounds
    bool portrait = true;
    bool landscapeRatio = false;
};
kit::Rect layoutRect(int layout, const LayoutRectInput& in);

// How many tiles the area builds (at most 72).
struct GroupCountInput {
    bool paged = false;
    bool multiView = false;
    int subItems = 0;             // of the multi-device view
    const DeviceEntry* item = nullptr;    // tablet tile's entry
    const DeviceEntry* device = nullptr;  // the live view's current device (phone)
    int displayMode = 1;
};
int groupTileCount(const GroupCountInput& in);

// The paged strip: pages of W + 20 points.
struct StripLayout {
    int pages = 0;
    kit::Size contentSize;
    friend bool operator==(const StripLayout&, const StripLayout&) = default;
};
// `mode` 1: one tile per page; else tiles per page. `n`: channels or sub-entries.
StripLayout stripLayout(int mode, int n, double W, double H);
// The page a drag released at `offsetX` with `velocityX` (points per millisecond) ends on.
int stripPageAfterDrag(double offsetX, double velocityX, double boundsWidth, int pages);

// Aspect fit of the single tile to a pw x ph picture (single precision); R unchanged when the
// aspects are within 0.01 or in landscape filling the screen.
kit::Rect aspectFitRect(const kit::Rect& R, int pw, int ph, bool portrait, bool keepRatio, double hWindow);
// The fitted rectangle of a rotation: values rounded half away from zero, odd sizes made even.
kit::Rect roundedEvenRect(const kit::Rect& R);

// cutModeChange: the display mode of a composed picture of n channels.
int cutModeForChannelCount(int n);

// exchangeSingleMode's own table: the layout whose rectangle the leaving tile returns into,
// and the grid of its home cell.
struct ExchangeLayout {
    int layout = 16;
    Grid home;
    friend bool operator==(const ExchangeLayout&, const ExchangeLayout&) = default;
};
ExchangeLayout exchangeLayoutForMask(uint32_t mask, bool portrait);
// The home cell of tile a (layout 2 moves along a mod 2).
kit::Rect exchangeHomeCell(const kit::Rect& R, const ExchangeLayout& layout, int a);

// The talk button's distance above the view's bottom edge in portrait (its centre is at the
// height less this). L = hWindow, S = wWindow.
double talkButtonOffset(double L, double S, int displayMode);

// Swipes and taps.
inline int swipeStep(double velocityX) { return velocityX > 0 ? 202 : 201; }
struct SwipeGateInput {
    bool multiView = false;
    const DeviceEntry* device = nullptr;
    const LiveState* state = nullptr;  // the device's live state record
};
bool swipeAllowed(const SwipeGateInput& in, int step);
// Recorders whose channels log in on their own (web-server ids below 83).
bool independentChannelLogin(const DeviceEntry& device);
// The split code of a double tap in single mode, 0 for none. `fromMask`: a multi-device view or
// a device in login mode 2 (by the mask's layout; 0x3 gives 1021), else by the channel count.
int doubleTapSplitCode(bool fromMask, uint32_t mask, int channelCount);
// A pan begins only within 35 degrees of the horizontal.
bool panWithinSwipeAngle(kit::Point velocity);

// Content inset of the zoom scroll view at the end of a zoom (modes 0 and 1; others 0).
struct ZoomInsetInput {
    int scaleMode = 0;
    kit::Size frame;  // of the zoom scroll view
    double scale = 1;
    double vw = 0, vh = 0;  // picture size
    kit::Size picture;      // the zoom picture's size
    bool portrait = true;
};
kit::EdgeInsets zoomContentInset(const ZoomInsetInput& in);

// The PTZ command icon.
enum class IconAnimation { None, ZoomLimit, Snapshot, Command };
struct PtzIcon {
    std::string image;
    kit::Point position;
    double side = 0;
    IconAnimation animation = IconAnimation::None;
    friend bool operator==(const PtzIcon&, const PtzIcon&) = default;
};
struct PtzIconInput {
    int action = 0, code = 0;
    bool gesture = false;
    kit::Rect R;           // rectImage
    kit::Point P;          // (centre x, half the bounds height)
    kit::Point endTouch;   // endTouchPosition
    double hWindow = 480;
    bool isPad = false;
    int secondPanel = 0;
};
PtzIcon ptzIconFor(const PtzIconInput& in);
// The arrow of an auto-move direction (codes 54, 55, 57, 58, 67-70), or none.
std::optional<PtzIcon> autoMoveIcon(const PtzIconInput& in);
// Tablet: icons at the right edge move 52 points left while the PTZ panel (4) is open.
double ptzIconX(double x, const kit::Rect& R, const PtzIconInput& in);

// The status icon of a channel record: "video_fail" (8), else, with a live-state record,
// "video_loss" (1), "video_cover" (2, no covert-view grant), "video_over" (4); else "".
std::string statusIconName(uint8_t osdStatus, const LiveState* state);
// Where tile i's status icon goes in display mode n (single: the centre of R).
kit::Point statusIconCenter(int displayMode, bool portrait, const kit::Rect& R, int i);
// The single view's record and PTZ controls go off for channel n with status s.
bool singleViewControlsOff(const LiveState& state, int channel, uint8_t osdStatus);

// The phone's split grid over a recorder's composed picture: the lines across R (its border is
// stroked too); none in display mode 1.
std::vector<Line> composedSplitGrid(int displayMode, const kit::Rect& R, bool portrait);
// Whether the grid is drawn: a recorder shown as one composed picture (login mode 0) of more
// than 4 channels, in a split mode.
bool drawsComposedSplitGrid(const DeviceEntry* device, int displayMode);

// Whether a tile may get the record-select mark (tiles that record already always do).
struct RecordMarkInput {
    bool isPad = false, padCantRecord = false;
    bool multiView = false;
    const DeviceEntry* device = nullptr;  // phone, one device
    const MultiSubEntry* sub = nullptr;   // multi-device view: the tile's sub-entry
    const LiveState* state = nullptr;     // device: record 0; sub-entry: of its refCH
    int index = 0;                        // tile index
    uint8_t osdStatus = 0, streamFmt = 0;
    bool h265HardwareDecode = true;
};
bool recordMarkSelectable(const RecordMarkInput& in);

}  // namespace decode
