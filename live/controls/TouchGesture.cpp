/*
 * Turns touches on the live picture into camera and page commands by way of one state number.
 * touchesBegan picks the state from fingers, taps and context; touchesMoved promotes it to a drag,
 * page swipe or pinch and may already emit moves; touchesEnded takes the state, clears it and
 * emits what is due on release. The commands are records that pile up in calls_ until the owner
 * takes them. A move started while the finger is down owes a stop, and joystick_, onVifPtz_,
 * rememberedTouch_ and autoMoveIndex_ remember which kind.
 */
#include "live/controls/TouchGesture.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace livecontrols {

namespace {

// kActionOpen carries a layout code, a swipe command, a tile index or a zero-based channel in
// params, depending on the gesture; kActionPTZ carries a direction, a zoom, the double tap or the
// stop.
constexpr int kActionOpen = 2;
constexpr int kActionFocusDefault = 5;
constexpr int kActionPTZ = 7;
constexpr int kActionFocusZone = 29;
constexpr int kStop = 47;
constexpr int kZoomIn = 30, kZoomOut = 31, kDoubleTap = 62;
constexpr int kSwipeNext = 201, kSwipePrevious = 202;
constexpr int kPinchIn = 80, kPinchOut = 100;

// These groups split the codes direction() hands out: 54 right, 58 left, 55 down, 57 up, 67 to 70
// slanted. The -1 for "no direction yet" belongs to none of them.
bool diagonal(int dir) { return dir >= 67 && dir <= 70; }
bool horizontal(int dir) { return dir == 54 || dir == 58; }
bool vertical(int dir) { return dir == 55 || dir == 57; }

double angleOf(double dx, double dy) { return std::atan2(dy, dx) * 180.0 / std::numbers::pi; }

// Auto-move speed of a movement across a picture side: 255 for the whole side, capped.
int speed(double moved, double side) {
    if (side <= 0) return 0;
    // Truncated, not rounded: 80 of 320 gives 63.75 and so 63. The cap of 192 is met at about
    // three quarters of the side.
    return static_cast<int>(std::min<double>(TouchGesture::kMaxSpeed, moved / side * 255));
}

double distance(const TouchPoint& a, const TouchPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// Callers pass absolute distances, so the angle lies in 0 to 90 and the signs come in as flags. 40
// right and 30 down is about 37 degrees and gives 67; 40 right and 10 down is about 14 degrees and
// gives 54.
int TouchGesture::direction(double dx, double dy, bool right, bool down) {
    const double angle = angleOf(dx, dy);
    if (angle <= 20) return right ? 54 : 58;
    if (angle <= 70) {
        if (right) return down ? 67 : 69;
        return down ? 68 : 70;
    }
    return down ? 55 : 57;
}

// The left and top edges belong to the picture, the right and bottom ones do not.
bool TouchGesture::insidePicture(const TouchPoint& p) const {
    return p.x >= ctx_.pictureX && p.y >= ctx_.pictureY && p.x < ctx_.pictureX + ctx_.pictureWidth &&
           p.y < ctx_.pictureY + ctx_.pictureHeight;
}

void TouchGesture::send(int action, int params, bool from, bool vibration) {
    calls_.push_back(GestureCall::sent(action, params, from, vibration));
}

void TouchGesture::sendStop() { send(kActionPTZ, kStop, true, false); }

// Putting the index back to 0 makes the next auto move count from 1 and tells handleStopGesturePTZ
// that no queued stop is owed.
void TouchGesture::queueStop() {
    calls_.push_back(GestureCall::queued(kStop, 0, 0, 0));
    autoMoveIndex_ = 0;
}

// The drag state is reset before the early returns, so a refused touch stays at state 0 and later
// calls ignore it. clickArmed_ is left alone: the state 4 of a double tap is enough to hold back
// the pending click.
void TouchGesture::touchesBegan(const std::vector<TouchPoint>& touches, int tapCount) {
    state_ = 0;
    iGesturePtzCmdIndex_ = -1;
    onVifPtz_ = false;
    bucketX_ = bucketY_ = 0;
    joystick_ = false;
    if (ctx_.bRotating || ctx_.curAnimationView == 13 || ctx_.touchOverPanel || touches.empty()) return;
    if (!ctx_.ptzGesture || !ctx_.deviceReady) return;
    const size_t n = touches.size();
    if (ctx_.bPTZFunctionPermit) {
        pinchDistance_ = 0;
        viewCommand_ = -1;
        if (n == 1) {
            start_ = end_ = touches[0];
            if (!insidePicture(start_)) return;
            if (tapCount == 1) state_ = 1;
            else if (tapCount == 2) state_ = 4;
        } else if (n == 2 && !ctx_.liteCamera) {
            if (!insidePicture(touches[0]) || !insidePicture(touches[1])) return;
            start_ = touches[0];
            end_ = touches[1];
            // Both fingers landed together, so this is the pinch's base. If the second comes
            // later, the 0 set above makes touchesMoved take the first distance it sees.
            pinchDistance_ = distance(touches[0], touches[1]);
            state_ = 3;
        } else if (n == 3 && (ctx_.multiView || ctx_.dvrLayout)) {
            state_ = 6;
        }
        return;
    }
    if (!ctx_.multiView && !ctx_.dvrLayout) return;
    if (n == 1) {
        start_ = end_ = touches[0];
        if (ctx_.curAnimationView != 0 || !insidePicture(start_)) return;
        state_ = 5;
    } else if (n == 3 && !ctx_.multiView) {
        state_ = 6;
    }
}

// A drag at 45 degrees or flatter becomes a page swipe; a steeper one drops the gesture until the
// next touch. State 7 is tested again on later moves, so turning back across the start can change
// the page asked for.
void TouchGesture::swipeTest(double dx, double dy, bool right) {
    if ((ctx_.multiView || ctx_.dvrLayout) && angleOf(dx, dy) <= 45) {
        state_ = 7;
        viewCommand_ = right ? kSwipePrevious : kSwipeNext;
    } else {
        state_ = 0;
    }
}

// Keeps one continuous move running under the finger. Repeating the direction adds nothing; a new
// direction emits the stop before the new start.
void TouchGesture::holdMove(int dir) {
    rememberedTouch_ = true;
    if (joystick_ && dir != iGesturePtzCmdIndex_) {
        if (ctx_.liteCamera) {
            calls_.push_back(GestureCall::lite("stop"));
        } else {
            sendStop();
        }
        joystick_ = false;
    }
    if (joystick_) return;
    iGesturePtzCmdIndex_ = dir;
    if (ctx_.liteCamera) {
        // The words run against the finger: a drag to the right is 54 and sends "left". Slanted
        // codes have no word, so the camera rests until the finger is back on an axis.
        const char* word = dir == 54 ? "left" : dir == 55 ? "up" : dir == 57 ? "down" : dir == 58 ? "right" : nullptr;
        if (!word) return;
        calls_.push_back(GestureCall::lite(word));
        joystick_ = true;
        return;
    }
    // A slanted move needs both axes. When the channel lacks one, joystick_ stays false and no
    // stop is owed.
    const bool can = horizontal(dir) ? ctx_.pan : vertical(dir) ? ctx_.tilt : ctx_.pan && ctx_.tilt;
    if (!can) return;
    joystick_ = true;
    send(kActionPTZ, dir, true, false);
}

void TouchGesture::touchesMoved(const std::vector<TouchPoint>& touches) {
    if (touches.empty()) return;
    const TouchPoint cur = touches[0];
    const double dx = std::fabs(cur.x - start_.x), dy = std::fabs(cur.y - start_.y);
    const bool right = cur.x > start_.x, down = cur.y > start_.y;
    if (state_ == 1 || state_ == 2) {
        // A held move may still be running when the second finger lands; touchesEnded stops it in
        // its pinch case before looking at the zoom.
        if (touches.size() == 2 && !ctx_.liteCamera) {
            state_ = 3;
            viewCommand_ = -1;
            return;
        }
        if (touches.size() != 1) {
            state_ = 0;
            if (ctx_.liteCamera && joystick_) calls_.push_back(GestureCall::lite("stop"));
            return;
        }
        end_ = cur;
        if (!ctx_.hasChannelRecord) {
            state_ = 0;
            return;
        }
        // Order matters: a press-and-hold channel is steered by start and stop even when auto move
        // is on. Turning autoMoveOn on writes to the context, so it holds for later drags and for
        // endDrag.
        Style style = Plain;
        if (ctx_.capValid && !ctx_.recSelectMode) {
            if (ctx_.holdChannel) {
                style = Hold;
            } else if (ctx_.autoMoveOn) {
                style = AutoMove;
            } else if (ctx_.ptzSwipe && ctx_.autoMoveSupport) {
                ctx_.autoMoveOn = true;
                style = AutoMove;
            }
        }
        if (!ctx_.ptzSwipe) {
            if (dx >= kSwipeStep || dy >= kSwipeStep) swipeTest(dx, dy, right);
            return;
        }
        // A plain drag just notes its direction, and endDrag sends it on release. With onvifPtz
        // set, the move goes out at once on a change of direction and owes a stop.
        if (style == Plain && !ctx_.ptzCGIValid) {
            if (dx < kSwipeStep && dy < kSwipeStep) return;
            state_ = 2;
            const int dir = direction(dx, dy, right, down);
            if (dir != iGesturePtzCmdIndex_) {
                iGesturePtzCmdIndex_ = dir;
                if (ctx_.onvifPtz) {
                    onVifPtz_ = true;
                    send(kActionPTZ, dir, true, false);
                }
            }
            return;
        }
        if (style == Plain) style = Hold;  // a CGI-driven PTZ steers like a held move
        if (dx < kHoldStep && dy < kHoldStep) return;
        state_ = 2;
        const int dir = direction(dx, dy, right, down);
        if (style == Hold) {
            holdMove(dir);
            return;
        }
        // Distance is cut into steps of 40 so that small movements do not flood the queue. At dx
        // 85 the step is 2 and stays so at 100; at 120 it becomes 3 and a new record goes out,
        // with speed 95 on a picture 320 wide.
        const int bx = static_cast<int>(dx / kHoldStep), by = static_cast<int>(dy / kHoldStep);
        if (dir == iGesturePtzCmdIndex_ && bx == bucketX_ && by == bucketY_) return;
        iGesturePtzCmdIndex_ = dir;
        bucketX_ = bx;
        bucketY_ = by;
        const int xSpeed = speed(dx, ctx_.pictureWidth), ySpeed = speed(dy, ctx_.pictureHeight);
        rememberedTouch_ = true;
        autoMoveIndex_ += 1;
        calls_.push_back(GestureCall::queued(dir, xSpeed, ySpeed, autoMoveIndex_));
        return;
    }
    if ((state_ == 5 || state_ == 7) && touches.size() == 1) {
        if (dx >= kSwipeStep || dy >= kSwipeStep) swipeTest(dx, dy, right);
        return;
    }
    if (state_ == 3 && touches.size() == 2) {
        const double d = distance(touches[0], touches[1]);
        if (pinchDistance_ == 0) pinchDistance_ = d;
        // From a base of 150, more than 230 chooses zoom in and less than 50 zoom out. The choice
        // stays when the fingers drift back, and is sent on release.
        if (d - pinchDistance_ > kPinchIn) viewCommand_ = kZoomIn;
        else if (pinchDistance_ - d > kPinchOut) viewCommand_ = kZoomOut;
    }
}

// Emits the stop owed when a pinch or tap ends or a touch is cancelled. A released drag goes
// through endDrag instead.
void TouchGesture::handleStopGesturePTZ() {
    if (rememberedTouch_) {
        rememberedTouch_ = false;
        // A held move stops by a command, an auto move by a queued stop: every move a drag
        // started ends with a stop, whatever the capability says now.
        if (ctx_.hasChannelRecord) {
            if (joystick_ && !ctx_.liteCamera) {
                sendStop();
                joystick_ = false;
            } else if (autoMoveIndex_ > 0) {
                queueStop();
            }
        }
        if (ctx_.liteCamera && joystick_) calls_.push_back(GestureCall::lite("stop"));
        return;
    }
    if (onVifPtz_) {
        onVifPtz_ = false;
        sendStop();
    }
}

// Finishes a drag that reached state 2. With a valid capability, a running move gets just its
// stop, while a plain drag sends its one direction command here if the channel can move that way.
void TouchGesture::endDrag() {
    if (!ctx_.hasChannelRecord) return;
    const int dir = iGesturePtzCmdIndex_;
    if (ctx_.capValid) {
        rememberedTouch_ = false;
        if (joystick_) {
            sendStop();
            joystick_ = false;
        } else if (onVifPtz_) {
            onVifPtz_ = false;
            sendStop();
        } else if (ctx_.autoMoveOn && dir >= 0 && (horizontal(dir) || vertical(dir) || diagonal(dir))) {
            queueStop();
        } else if (horizontal(dir) && (ctx_.pan || ctx_.dptzOn || (ctx_.eptz && ctx_.eptzZoomOn))) {
            send(kActionPTZ, dir, ctx_.networkCameraChannel || !ctx_.pan, true);
        } else if (vertical(dir) && (ctx_.tilt || ctx_.dptzOn || (ctx_.eptz && ctx_.eptzZoomOn))) {
            send(kActionPTZ, dir, ctx_.networkCameraChannel || !ctx_.pan, true);
        } else if (diagonal(dir) && (ctx_.dptzOn || ctx_.eptzZoomOn || (ctx_.pan && ctx_.tilt))) {
            send(kActionPTZ, dir, true, true);
        }
        return;
    }
    if (ctx_.liteCamera && joystick_) {
        calls_.push_back(GestureCall::lite("stop"));
        joystick_ = false;
        return;
    }
    if (ctx_.reducedPtz || dir < 0) return;
    if (!diagonal(dir) || !ctx_.recorder || ctx_.recorderPtzType == 11) send(kActionPTZ, dir, true, true);
}

void TouchGesture::touchesEnded(const std::vector<TouchPoint>& touches) {
    // The state is cleared first, so each path ends at 0 unless the single tap below sets it
    // again.
    const int state = state_;
    state_ = 0;
    if (ctx_.recSelectMode || ctx_.bRotating) return;
    const TouchPoint cur = touches.empty() ? end_ : touches[0];
    const bool still = std::fabs(cur.x - start_.x) <= kTapSlop && std::fabs(cur.y - start_.y) <= kTapSlop;
    switch (state) {
    case 3: {
        handleStopGesturePTZ();
        const int cmd = viewCommand_;
        if (!ctx_.hasChannelRecord || (cmd != kZoomIn && cmd != kZoomOut)) return;
        bool allowed = !ctx_.capValid || (!ctx_.eptz && (ctx_.opticalZoom || ctx_.dptzOn));
        // With eptz, zoom in is allowed while eptzZoomOn is false and zoom out while it is true.
        if (ctx_.capValid && ctx_.eptz) allowed = cmd == kZoomIn ? !ctx_.eptzZoomOn : ctx_.eptzZoomOn;
        if (allowed) send(kActionPTZ, cmd, true, true);
        return;
    }
    case 2:
        endDrag();
        return;
    case 5:
        if (touches.size() == 1 && still) openTile();
        return;
    case 6:
        send(kActionOpen, ctx_.pageLayoutCode, true, true);
        return;
    case 7:
        if (ctx_.bAnimation) return;
        if (ctx_.swipeRule == 2 || (ctx_.swipeRule == 1 && viewCommand_ == kSwipeNext)) {
            send(kActionOpen, viewCommand_, true, true);
        }
        return;
    case 1:
    case 4:
        if (touches.size() != 1 || !still || !ctx_.hasChannelRecord) return;
        handleStopGesturePTZ();
        if (state == 1) {
            // The click is armed, not sent, because a second tap may follow. That tap's release
            // disarms it.
            const bool click = ctx_.capValid
                                   ? ctx_.hotPoint || ctx_.focusZoneOn || ctx_.dptzOn || (ctx_.eptz && ctx_.eptzZoomOn)
                                   : !ctx_.reducedPtz && !ctx_.liteCamera;
            if (click) {
                clickArmed_ = true;
                state_ = 1;  // a second tap turns it into a double tap
            }
            return;
        }
        clickArmed_ = false;
        if (ctx_.liteCamera) return;
        if (!ctx_.capValid || (!ctx_.flag57 && (ctx_.opticalZoom || ctx_.eptz || ctx_.dptzOn))) {
            viewCommand_ = kDoubleTap;
            send(kActionPTZ, kDoubleTap, true, true);
        }
        return;
    default:
        return;
    }
}

namespace {

// Columns and rows of a page of `tiles`; 0 columns for an unknown count.
std::pair<int, int> tileGrid(int tiles, bool portrait) {
    switch (tiles) {
    case 1: return {1, 1};
    case 2: return portrait ? std::pair{1, 2} : std::pair{2, 1};
    case 4: return {2, 2};
    case 6: return portrait ? std::pair{2, 3} : std::pair{3, 2};
    case 9: return {3, 3};
    case 12: return portrait ? std::pair{3, 4} : std::pair{4, 3};
    case 16: return {4, 4};
    default: return {0, 0};
    }
}

bool listed(const std::vector<int>& list, int channel) {
    return std::find(list.begin(), list.end(), channel) != list.end();
}

}  // namespace

// Above channel 16 the masks have no bit, so without the lists just the OSD status decides. Bits 1
// to 3 refuse the tile: 1 passes, 4 does not.
bool TouchGesture::channelOpenable(const GestureContext& ctx, int channel, int osd) {
    if (channel < 1 || channel > ctx.videoSupportCH) return false;
    bool lost = false, blocked = false;
    if (ctx.listMode == 2) {
        lost = listed(ctx.vlossList, channel);
        blocked = listed(ctx.blockedList, channel);
    } else if (channel <= 16) {
        lost = ctx.vlossMask & (1u << (channel - 1));
        blocked = ctx.blockedMask & (1u << (channel - 1));
    }
    return !lost && !blocked && (osd & 0xE) == 0;
}

// Outside the multi-device and login mode 2 cases, a page of several tiles can go forward while
// channels remain: 4 tiles of 16 channels give 1, 16 of 16 give 0. Single view depends on the
// server facts below.
int swipeRule(const SwipeFacts& f) {
    if (f.multiView) return f.displayMode < f.groupCount ? 2 : 0;
    if (f.isLoginMode == 2) return f.displayMode != f.videoSupportCH ? 2 : 0;
    if (f.listMode == 0) return 0;
    if (f.displayMode != 1) return f.displayMode < f.videoSupportCH ? 1 : 0;
    bool both;
    if (f.webServerID == 98) {
        both = true;
    } else if (f.webServerID < 83) {
        both = f.multiLogin;
    } else {
        const int p = f.wProductShortName;
        // Bit 4 or 8 rules out both ways unless bit 1 or 2 is set too: 4 gives false, 5 and 0 give
        // true.
        both = !(p & (4 | 8)) || (p & (1 | 2));
    }
    if (f.serverSpecialType == 1) both = both && f.isLoginMode != 0;
    if (!both) return 1;
    return f.viewFlag != 1 ? 2 : 0;
}

// A tap without PTZ opens the tile under it in single view.
void TouchGesture::openTile() {
    const auto [cols, rows] = tileGrid(ctx_.displayMode, ctx_.portrait);
    if (cols == 0 || ctx_.tileWidth <= 0 || ctx_.tileHeight <= 0) return;
    const double x = start_.x - ctx_.pictureX, y = start_.y - ctx_.pictureY;
    const int col = static_cast<int>(x / ctx_.tileWidth), row = static_cast<int>(y / ctx_.tileHeight);
    // The sign is tested on x and y because the casts truncate toward zero: -5 would land in
    // column 0.
    if (x < 0 || y < 0 || col >= cols || row >= rows) return;
    // Tiles count row by row: with 2 columns, column 1 of row 1 is tile 3.
    const int tile = row * cols + col;
    if (ctx_.multiView) {
        if (tile >= 16 || tile >= static_cast<int>(ctx_.subItems.size())) return;
        const GestureContext::SubItem& sub = ctx_.subItems[tile];
        if (sub.bLogined && sub.channelValid) send(kActionOpen, tile, true, true);
        return;
    }
    const int channel = tile < static_cast<int>(ctx_.tileChannels.size()) ? ctx_.tileChannels[tile] : 0;
    const int osd = tile < static_cast<int>(ctx_.tileOsdStatus.size()) ? ctx_.tileOsdStatus[tile] : 0;
    if (channelOpenable(ctx_, channel, osd)) send(kActionOpen, channel - 1, true, true);
}

// Stops what is running but sends no direction, zoom or click, since the gesture was not
// completed.
void TouchGesture::touchesCancelled() {
    if (!ctx_.recSelectMode && state_ >= 1 && state_ <= 4) handleStopGesturePTZ();
    state_ = 0;
}

void TouchGesture::handleSingleClick() {
    const bool armed = clickArmed_;
    clickArmed_ = false;
    if (!armed || state_ != 1) return;
    state_ = 0;
    if (!ctx_.hasChannelRecord) return;
    if (!ctx_.focusZoneOn) {
        if (!ctx_.liteCamera) send(kActionFocusDefault, 0, true, true);
        return;
    }
    const int c = ctx_.focusColumns, r = ctx_.focusRows;
    if (c <= 0 || r <= 0) return;
    const int cellW = static_cast<int>(ctx_.pictureWidth / c), cellH = static_cast<int>(ctx_.pictureHeight / r);
    if (cellW <= 0 || cellH <= 0) return;
    const int j = static_cast<int>((start_.x - ctx_.pictureX) / cellW);
    // On a 320 by 240 picture with 4 columns and 3 rows, a tap at (250, 170) hits column 3, row 2,
    // folded to 2 and 1, so t is 6. Tapping the current zone sends 255 instead.
    const int i = static_cast<int>((start_.y - ctx_.pictureY) / cellH);
    // The last row and column fold onto the ones before, as the devices number their zones.
    const int t = c * (i == r - 1 ? i - 1 : i) + (j == c - 1 ? j - 1 : j);
    if (t >= 0 && t < c * r) send(kActionFocusZone, t == ctx_.currentFocusZone ? 255 : t, true, true);
}

}  // namespace livecontrols
