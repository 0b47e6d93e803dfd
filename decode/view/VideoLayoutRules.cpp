/*
 * Turns layout numbers, channel masks, device entries and live state into rectangles, tile counts,
 * icon choices and yes/no answers for the live video area. The functions keep no state between
 * calls, so the result depends on the arguments and the records they point to. Cell geometry runs
 * through one chain: layoutGrid picks columns and rows, gridCell cuts the rectangle, and
 * layoutCell adds wrapping; the exchange and status icon functions build on it. The PTZ icon
 * functions share one table of direction arrows, and the swipe gate rests on the channel login
 * rule.
 */
#include "decode/view/VideoLayoutRules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "decode/view/DisplayMask.h"
#include "decode/view/PictureOverlays.h"
#include "decode/view/TileTouchRules.h"
#include "decode/view/VideoChannels.h"
#include "decode/view/VideoDisplayView.h"

namespace decode {

// Portrait swaps columns and rows of 2, 6 and 12; the square grids are the same both ways up.
Grid layoutGrid(int layout, bool portrait) {
    switch (layout) {
    case 2: return portrait ? Grid{1, 2} : Grid{2, 1};
    case 6: return portrait ? Grid{2, 3} : Grid{3, 2};
    case 9: return {3, 3};
    case 12: return portrait ? Grid{3, 4} : Grid{4, 3};
    case 16: return {4, 4};
    default: return {2, 2};
    }
}

// Cells count row by row from the top left: in a 300 x 200 rectangle with a 3 x 2 grid, k = 4
// gives column 1, row 1, so the cell starts at (100, 100).
kit::Rect gridCell(const kit::Rect& R, Grid grid, int k) {
    float X = float(R.x()), Y = float(R.y()), W = float(R.width()), H = float(R.height());
    int column = k % grid.columns, row = k / grid.columns;
    float w = W / float(grid.columns), h = H / float(grid.rows);
    return {X + float(column) * w, Y + float(row) * h, w, h};
}

kit::Rect layoutCell(const kit::Rect& R, int layout, bool portrait, int k) {
    Grid grid = layoutGrid(layout, portrait);
    return gridCell(R, grid, k % (grid.columns * grid.rows));
}

kit::Rect layoutRect(int layout, const LayoutRectInput& in) {
    const double S = in.wWindow, L = in.hWindow;
    if (in.portrait) {
        // The portrait heights keep each cell 4:3 at full width. With S = 320, layout 6 (2 x 3)
        // gets 360, so its cells are 160 x 120. Layout 2 would need 480 and is capped by the
        // area's height.
        double h = 3 * S / 4;
        if (layout == 12) h = S;
        else if (layout == 6) h = 9 * S / 8;
        else if (layout == 2) h = std::min(3 * S / 2, in.bounds.height());
        return {0, in.bounds.y() + (in.bounds.height() - h) / 2, S, h};
    }
    if (!in.landscapeRatio) return {0, 0, L, S};
    // rw : rh is the shape of the landscape grid built from 320 x 240 cells, such as 3 x 2 cells
    // for layout 6. Only the ratio matters; rw left at 0 selects the plain 4:3 rectangle.
    double rw = 0, rh = 0;
    if (layout == 12) rw = 1280, rh = 720;
    else if (layout == 6) rw = 960, rh = 480;
    else if (layout == 2) rw = 640, rh = 240;
    if (rw == 0) {
        double w = 4 * S / 3;
        return {(L - w) / 2, 0, w, S};
    }
    // Full height is tried first, then full width if that is too wide. Layout 2 with S = 320, L =
    // 480 would be 853 wide, so it becomes 480 x 180 at y = 70.
    double w = S * rw / rh;
    if (w <= L) return {(L - w) / 2, 0, w, S};
    double h = L * rh / rw;
    return {0, (S - h) / 2, L, h};
}

// A tablet entry takes precedence over the phone's device, and its channel count replaces the
// display mode only from 17 channels up. The paged multi-device case then discards both and counts
// sub-entries.
int groupTileCount(const GroupCountInput& in) {
    int count = in.displayMode;
    if (in.item) count = in.item->videoSupportCH >= 17 ? in.item->videoSupportCH : in.displayMode;
    else if (in.device) count = in.device->videoSupportCH;
    if (in.paged && in.multiView) {
        count = in.subItems;
        if (count >= 2 && count <= 4) count = 4;
        else if (count >= 5 && count <= 6) count = 8;
        else if (count >= 7 && count <= 9) count = 12;
        else if (count >= 10 && count <= 16) count = 18;
    } else if (in.paged) {
        // Paged counts are raised so that a partly filled last page still has tiles: 16 channels
        // in pages of nine need two pages, hence 18.
        switch (count) {
        case 6: count = 8; break;
        case 8:
        case 9: count = 12; break;
        case 12:
        case 16: count = 18; break;
        case 36: count = 48; break;
        case 64: count = 72; break;
        default: break;
        }
    } else if (count == 8) {
        count = 9;
    }
    return std::clamp(count, 0, 72);
}

StripLayout stripLayout(int mode, int n, double W, double H) {
    StripLayout s;
    if (mode <= 1) s.pages = n;
    else s.pages = n < mode ? 1 : (n + mode - 1) / mode;
    // Pages are separated by 20 points with no gap after the last, so three pages of 320 are 1000
    // wide. Zero pages would give -20, which the max turns into 0.
    s.contentSize = {std::max(0.0, s.pages * W + 20.0 * s.pages - 20), H};
    return s;
}

int stripPageAfterDrag(double offsetX, double velocityX, double boundsWidth, int pages) {
    double P = double(float(boundsWidth)) + 20;
    // The offset is projected 60 ms ahead, and the direction of motion decides the rounding. With
    // a 320 wide page (P = 340), offset 100 and velocity 0.5 give 0.38, which ends on page 1; at
    // rest, offset 100 rounds back to page 0.
    double x = (offsetX + 60 * velocityX) / P;
    double page = velocityX > 0 ? std::ceil(x) : velocityX < 0 ? std::floor(x) : std::round(x);
    // Must precede the clamp, whose upper bound would otherwise be below its lower one, which
    // std::clamp does not allow.
    if (pages < 1) return 0;
    return int(std::clamp(page, 0.0, double(pages - 1)));
}

// An empty picture size, or no answer from singleTileFrame, leaves R untouched; only a fitted
// result is narrowed to single precision.
kit::Rect aspectFitRect(const kit::Rect& R, int pw, int ph, bool portrait, bool keepRatio, double hWindow) {
    if (pw < 1 || ph < 1) return R;
    std::optional<kit::Rect> fitted = singleTileFrame(R, pw, ph, portrait, keepRatio, hWindow);
    if (!fitted) return R;
    return {float(fitted->x()), float(fitted->y()), float(fitted->width()), float(fitted->height())};
}

kit::Rect roundedEvenRect(const kit::Rect& R) {
    auto even = [](double v) {
        double r = std::round(v);
        // Odd sizes go up: 180.5 rounds to 181 and becomes 182. Comparing with 0 rather than 1
        // also catches negative odd values, for which fmod gives -1.
        return std::fmod(r, 2) != 0 ? r + 1 : r;
    };
    return {std::round(R.x()), std::round(R.y()), even(R.width()), even(R.height())};
}

// Eight channels share the nine-tile mode; counts without a case, such as 3, 12 or 64, use 16.
int cutModeForChannelCount(int n) {
    switch (n) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 4;
    case 6: return 6;
    case 8:
    case 9: return 9;
    case 36: return 36;
    default: return 16;
    }
}

ExchangeLayout exchangeLayoutForMask(uint32_t mask, bool portrait) {
    const MaskPage* page = findMaskPage(mask, 0);
    int tiles = page ? page->tiles : 0;
    switch (tiles) {
    case 2:
    case 6:
    case 9:
    case 12: return {tiles, layoutGrid(tiles, portrait)};
    case 4: return {4, {2, 2}};
    // Covers three situations: a real 16-tile page gets a 4 x 4 home grid, while a mask with no
    // page or another tile count keeps layout 16 but a 2 x 2 home grid.
    default: return {16, tiles == 16 ? Grid{4, 4} : Grid{2, 2}};
    }
}

// Layouts other than 2 are not wrapped here, so a tile index past the grid gives a home cell below
// R.
kit::Rect exchangeHomeCell(const kit::Rect& R, const ExchangeLayout& layout, int a) {
    return gridCell(R, layout.home, layout.layout == 2 ? a % 2 : a);
}

double talkButtonOffset(double L, double S, int displayMode) {
    if (L <= 480) return 60;
    if (L < 600) return displayMode == 6 ? 24 : 44;
    return S > 400 && L < 800 && displayMode == 6 ? 44 : 64;
}

bool independentChannelLogin(const DeviceEntry& device) {
    bool f;
    int id = device.webServerId;
    if (id < 83) {
        f = id == 48 || id == 49 || id == 55 || id == 56 || id == 66 || id == 68 || id == 75 || id == 76 ||
            id == 80 || id == 81;
    } else {
        int p = device.wProductShortName;
        // False only when bit 4 or 8 is set and neither 1 nor 2 is: 12 gives false, while 0 and 5
        // give true.
        f = !((p & (4 | 8)) && !(p & (1 | 2)));
    }
    // Special type 1 can only lose the answer here: in login mode 0 it is never independent.
    if (device.serverSpecialType == 1) f = f && device.isLoginMode != 0;
    return f;
}

bool swipeAllowed(const SwipeGateInput& in, int step) {
    // The null tests come first because the later terms and lines dereference both pointers.
    if (in.multiView || !in.device || in.device->isLoginMode == 2 || !in.state || in.state->chMapKind == 0) return true;
    // With independent logins swipeBlock stops both directions; otherwise only step 202, a swipe
    // to the right, is refused.
    if (independentChannelLogin(*in.device)) return in.state->swipeBlock != 1;
    return step != 202;
}

int doubleTapSplitCode(bool fromMask, uint32_t mask, int channelCount) {
    if (fromMask) return maskLayout(mask) == 2 ? kCut2 : layoutCodeOfMask(mask);
    return layoutCodeOfChannelCount(channelCount).value_or(0);
}

bool panWithinSwipeAngle(kit::Point velocity) {
    // Guards the division and rejects purely vertical or motionless pans. Below, the ratio and
    // fabs make left and right equal: (-100, 60) is about 31 degrees and passes.
    if (velocity.x == 0) return false;
    return std::fabs(std::atan(velocity.y / velocity.x)) * 180 / std::numbers::pi < 35;
}

kit::EdgeInsets zoomContentInset(const ZoomInsetInput& in) {
    kit::EdgeInsets e;
    const double FW = in.frame.width, FH = in.frame.height;
    if (in.scaleMode == 0) {
        double h = in.scale * in.vh, w = in.scale * in.vw;
        // Centres a picture smaller than the frame: 200 high in 320 gives 60. A larger one gets 0,
        // so scrolling starts at its edge.
        e.top = h <= FH ? (FH - h) / 2 : 0;
        e.left = w <= FW ? (FW - w) / 2 : 0;
    } else if (in.scaleMode == 1) {
        // Only one axis is centred per orientation, and without a limit: a picture larger than the
        // frame gives a negative inset.
        if (in.portrait) e.top = (FH - in.picture.height) / 2;
        else e.left = (FW - in.picture.width) / 2;
    }
    return e;
}

double ptzIconX(double x, const kit::Rect& R, const PtzIconInput& in) {
    if (in.isPad && R.x() + R.width() >= in.hWindow && in.secondPanel == 4) return x - 52;
    return x;
}

namespace {

// Arrows sit 30 points inside R. Straight directions take their other coordinate from P, diagonals
// sit in the corners, and an unlisted code yields nothing so that the caller can try other icons.
std::optional<PtzIcon> directionIcon(const PtzIconInput& in) {
    const kit::Rect& R = in.R;
    double left = R.x() + 30, right = ptzIconX(R.x() + R.width() - 30, R, in);
    double top = R.y() + 30, bottom = R.y() + R.height() - 30;
    auto icon = [](const char* name, kit::Point p) { return PtzIcon{name, p, 24, IconAnimation::None}; };
    switch (in.code) {
    case 54: return icon("left", {left, in.P.y});
    case 55: return icon("up", {in.P.x, top});
    case 57: return icon("down", {in.P.x, bottom});
    case 58: return icon("right", {right, in.P.y});
    case 67: return icon("leftup", {left, top});
    case 68: return icon("rightup", {right, top});
    case 69: return icon("leftdown", {left, bottom});
    case 70: return icon("rightdown", {right, bottom});
    default: return std::nullopt;
    }
}

}  // namespace

PtzIcon ptzIconFor(const PtzIconInput& in) {
    const int a = in.action, c = in.code;
    if (a == 5) return {"hotpoint", in.endTouch, 24, IconAnimation::None};
    // The order matters: a gesture code that matches none of these tests falls through to the
    // command icon in the bottom right corner.
    if ((a == 7 || a == 19) && in.gesture) {
        if (c == 30 || c == 303) return {"zoom_in", in.P, 57, IconAnimation::None};
        if (c == 31 || c == 304) return {"zoom_out", in.P, 57, IconAnimation::None};
        if (auto arrow = directionIcon(in)) return *arrow;
        if (c == 62 || c == 63) return {"zoomAnimation1", in.endTouch, 57, IconAnimation::ZoomLimit};
    }
    if (a == 34) return {"snapAnimation1", in.P, 57, IconAnimation::Snapshot};
    const kit::Rect& R = in.R;
    return {"cmdAnimation1", {ptzIconX(R.x() + R.width() - 30, R, in), R.y() + R.height() - 30}, 57,
            IconAnimation::Command};
}

std::optional<PtzIcon> autoMoveIcon(const PtzIconInput& in) { return directionIcon(in); }

std::string statusIconName(uint8_t osdStatus, const LiveState* state) {
    // Tested before the null check so that a failed connection shows even without a live-state
    // record.
    if (osdStatus & kOsdConnectFailed) return "video_fail";
    if (!state) return {};
    switch (statusPictureFor(osdStatus, state->coverSuppress)) {
    case StatusPicture::VideoLoss: return "video_loss";
    case StatusPicture::Covered: return "video_cover";
    case StatusPicture::VideoOver: return "video_over";
    default: return {};
    }
}

kit::Point statusIconCenter(int displayMode, bool portrait, const kit::Rect& R, int i) {
    // layoutGrid treats 1 as a 2 x 2 split, which would put the icon in a quarter of the picture.
    if (displayMode == 1) return R.center();
    return layoutCell(R, displayMode, portrait, i).center();
}

bool singleViewControlsOff(const LiveState& state, int n, uint8_t s) {
    bool lost = false, denied = false;
    // Channels outside 1 to 16 count as unset; the range test also keeps the shift amount valid.
    auto bit = [n](uint16_t mask) { return n >= 1 && n <= 16 && ((mask >> (n - 1)) & 1); };
    // Map kind 2 reads both lists. Otherwise the first non-empty list is used alone, loss before
    // denial, and the bit masks count only when both lists are empty.
    if (state.chMapKind == 2) {
        lost = channelListHas(state.vlossText, n);
        denied = channelListHas(state.denyText, n);
    } else if (!state.vlossText.empty()) {
        lost = channelListHas(state.vlossText, n);
    } else if (!state.denyText.empty()) {
        denied = channelListHas(state.denyText, n);
    } else {
        lost = bit(state.vlossMask);
        denied = bit(state.denyMask);
    }
    if (lost) return true;
    // A covered channel keeps its controls only with coverSuppress[0] set, no video-over bit and
    // no denial.
    if (s & kOsdCovered) return !(!(s & kOsdVideoOver) && state.coverSuppress[0] && !denied);
    return denied || (s & kOsdVideoOver);
}

std::vector<Line> composedSplitGrid(int mode, const kit::Rect& R, bool portrait) {
    std::vector<Line> lines;
    if (mode == 1) return lines;
    const double x = R.x(), y = R.y(), w = R.width(), h = R.height();
    auto across = [&](double ly) { lines.push_back({{x, ly}, {x + w, ly}}); };
    auto down = [&](double lx) { lines.push_back({{lx, y}, {lx, y + h}}); };
    if (mode == 6) {
        if (portrait) {
            // The cell size is cut to whole points before multiplying, so steps are equal and the
            // last cell takes the remainder: a height of 320 gives lines at 106 and 212, leaving
            // 108.
            for (int k = 1; k <= 2; ++k) across(y + k * int(h / 3));
            down(x + int(w / 2));
        } else {
            across(y + int(h / 2));
            for (int k = 1; k <= 2; ++k) down(x + k * int(w / 3));
        }
        return lines;
    }
    // Modes other than 4 and 9 that get this far are drawn as 4 x 4.
    int n = mode == 4 ? 2 : mode == 9 ? 3 : 4;
    for (int k = 1; k < n; ++k) across(y + k * int(h / n));
    for (int k = 1; k < n; ++k) down(x + k * int(w / n));
    return lines;
}

bool drawsComposedSplitGrid(const DeviceEntry* device, int displayMode) {
    return device && device->isLoginMode == 0 && device->isDVRServer == 1 && device->videoSupportCH > 4 &&
           displayMode != 1;
}

bool recordMarkSelectable(const RecordMarkInput& in) {
    RecordSelectInput r;
    r.isPad = in.isPad;
    r.padCantRecord = in.padCantRecord;
    r.multiView = in.multiView;
    r.entry = in.device;
    r.sub = in.sub;
    r.state = in.state;
    r.osdStatus = in.osdStatus;
    r.streamFmt = in.streamFmt;
    r.h265HardwareDecode = in.h265HardwareDecode;
    if (!in.isPad && !in.multiView) {
        // Tile indexes start at 0 and channels at 1, so index 3 of a 4-channel device is channel 4
        // and index 4 is refused.
        if (!in.device || in.index >= in.device->videoSupportCH) return false;
        r.channel = in.index + 1;
    }
    if (!in.isPad && in.multiView) {
        if (!in.sub) return false;
        // A sub-entry without a child device skips the camera permit test and is left to
        // mayStartRecording. On a tablet neither block runs, so r.channel keeps its default.
        const DeviceEntry* child = in.sub->device;
        if (child && child->webServerId == kLightweightCameraServerId && !child->bPermitRecord) return false;
        r.channel = in.sub->subCH;
    }
    return mayStartRecording(r);
}

}  // namespace decode
