// Feedback of the user's commands over the pictures: the push-to-talk button and its speaker
// animation, the icon acknowledging a PTZ, picture or snapshot command, the auto-move arrows
// and the press-and-hold PTZ handlers. Timers hold the area weakly.
#include <cmath>

#include "decode/view/VideoLayoutRules.h"
#include "decode/view/VideoView.h"
#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Timer.h"

namespace decode {

namespace {

// Side of the talk button at rest. The speaker animation enlarges the button, and cancelAudioOut
// brings it back to this size.
constexpr double kTalkSide = 54;

compat::Nanos seconds(double s) {
    // Going through a floating-point duration keeps fractions such as 0.1 and 0.5, which whole
    // seconds would lose.
    return std::chrono::duration_cast<compat::Nanos>(std::chrono::duration<double>(s));
}

}  // namespace

// Template rendering draws only the image's shape in the view's tint colour, so the white tint set
// on the buttons and icons decides how they look.
kit::Image overlayIcon(std::string_view name) {
    return kit::Image::named(name).withRenderingMode(kit::Image::RenderingMode::Template);
}

void VideoView::createButtons() {
    // The window's height serves as the horizontal extent and its width as the vertical one, which
    // puts both buttons in the lower right corner of a landscape layout.
    const double S = env_.wWindow, L = env_.hWindow;
    // Made while the area is being built (no weak reference yet); the area owns its buttons, so
    // their actions never outlive it.
    VideoView* self = this;
    auto clicked = [self](int tag) { return [self, tag](kit::Control&) { self->ButtonClicked(tag); }; };
    cmdLandscapeMenu_ = kit::make<kit::Button>(kit::Rect{L - 53, S - 53, 44, 44});
    kit::Image menu = overlayIcon("landscape_switch");
    cmdLandscapeMenu_->setImage(menu);
    // Equal insets on opposite sides centre the image. Rounding down keeps them whole: a 24-point
    // image in the 44-point button gets 10, a 25-point one gets 9.
    double dx = std::floor((44 - menu.size().width) / 2), dy = std::floor((44 - menu.size().height) / 2);
    cmdLandscapeMenu_->setImageEdgeInsets({dy, dx, dy, dx});
    cmdLandscapeMenu_->setAlpha(0.8);
    cmdLandscapeMenu_->setTintColor(kit::Color::white());
    cmdLandscapeMenu_->setTag(100);
    cmdLandscapeMenu_->setHidden(true);
    cmdLandscapeMenu_->addAction(kit::TouchUpInside, clicked(100));
    addSubview(cmdLandscapeMenu_);

    // Unlike the menu button, this one is not attached to a view here. switchAudioOut puts it in
    // the scroll view or the area when it is first shown.
    cmdAudioOut_ = kit::make<kit::Button>(kit::Rect{L - 60, S - 60, kTalkSide, kTalkSide});
    cmdAudioOut_->setImage(overlayIcon("audioOut"));
    cmdAudioOut_->setAlpha(0.8);
    cmdAudioOut_->setTintColor(kit::Color::white());
    cmdAudioOut_->setTag(101);
    cmdAudioOut_->setHidden(true);
    cmdAudioOut_->addAction(kit::TouchDown, [self](kit::Control&) { self->ButtonTouchDown(101); });
    // Each way a touch can end must reach ButtonClicked(101), or lifting the finger outside the
    // button would leave the talk running.
    cmdAudioOut_->addAction(kit::TouchUpInside | kit::TouchUpOutside | kit::TouchCancel, clicked(101));
}

// Shows or hides the talk button and passes the new state to the live view even when there was no
// button to hide. With a scroll view the button belongs to the visible page, and scrolling is off
// for as long as it shows.
void VideoView::switchAudioOut(bool show) {
    auto live = live_.lock();
    bool paged = myVideoScrollView_ != nullptr;
    const double W = bounds().width();
    if (show) {
        if (!cmdAudioOut_) {  // the tablet makes it the first time it is needed
            cmdAudioOut_ = kit::make<kit::Button>(kit::Rect{0, 0, kTalkSide, kTalkSide});
            cmdAudioOut_->setImage(overlayIcon("audioOut"));
            cmdAudioOut_->setAlpha(0.8);
            cmdAudioOut_->setTintColor(kit::Color::white());
    cmdAudioOut_->setTintColor(kit::Color::white());
            cmdAudioOut_->setTag(101);
            cmdAudioOut_->setHidden(true);
            VideoView* self = this;  // the area owns the button
            cmdAudioOut_->addAction(kit::TouchDown, [self](kit::Control&) { self->ButtonTouchDown(101); });
            cmdAudioOut_->addAction(kit::TouchUpInside | kit::TouchUpOutside | kit::TouchCancel,
                                    [self](kit::Control&) { self->ButtonClicked(101); });
        }
        kit::Point c = bounds().center();
        if (bPortraitOrientation) c = {bounds().width() / 2, bounds().height() - talkButtonOffset(env_.hWindow, env_.wWindow, displayMode)};
        // Pages are one area width plus a 20-point gap apart: with a width of 320, page 2 shifts
        // the button by 680.
        if (paged) c.x += displayPage * (W + 20);
        cmdAudioOut_->setCenter(c);
        // A button already on screen is only moved by the code above; attaching, raising and
        // locking the scroll view happen when it first appears.
        if (cmdAudioOut_->isHidden() || !cmdAudioOut_->superview()) {
            if (paged) {
                if (cmdAudioOut_->superview() != myVideoScrollView_.get()) myVideoScrollView_->addSubview(cmdAudioOut_);
                myVideoScrollView_->bringSubviewToFront(cmdAudioOut_.get());
                cmdAudioOut_->setHidden(false);
                enableScrollView(false);
            } else {
                if (cmdAudioOut_->superview() != this) addSubview(cmdAudioOut_);
                bringSubviewToFront(cmdAudioOut_.get());
                cmdAudioOut_->setHidden(false);
            }
        }
    } else if (cmdAudioOut_) {
        // A tablet button dropped while held ends the hold first: the live view takes touches again.
        if (env_.isPad && bAudioOutStart) cancelAudioOut();
        cmdAudioOut_->setHidden(true);
        cmdAudioOut_->removeFromSuperview();
        // The tablet drops its button each time, and the next show makes a new one.
        if (env_.isPad) cmdAudioOut_.reset();
        // Undoes the scroll lock made when the button was shown.
        if (paged) enableScrollView(true);
    }
    if (live) live->audioOutSwitch(show);
}

// Starts a hold. bAudioOutStart makes a second press during the hold do nothing, so each start is
// paired with one cancelAudioOut.
void VideoView::ButtonTouchDown(int tag) {
    if (tag != 101 || bAudioOutStart) return;
    if (auto live = live_.lock()) {
        live->audioOutActionSwitch(true);
        // On the tablet the live view takes no touches during the hold; cancelAudioOut must turn
        // them on again.
        if (env_.isPad) live->setViewTouches(false);
    }
    bAudioOutStart = true;
    audioOutImageIndex = 0;
    if (bSpeakerAniTimerRun) return;
    // The weak reference is to the base view, hence the cast in the callback. Once the area is
    // gone the tick does nothing.
    std::weak_ptr<kit::View> weak = weak_from_this();
    cmdAudioOutTimer_ = kit::Timer::scheduledWithFirstFire(seconds(0.1), seconds(0.5), [weak](kit::Timer&) {
        if (auto self = std::static_pointer_cast<VideoView>(weak.lock())) self->speakerTick();
    });
    bSpeakerAniTimerRun = true;
}

void VideoView::speakerTick() {
    if (!cmdAudioOut_) return;
    static constexpr double kSides[4] = {58, 98, 142, 200};
    // Steps through four images and sides of 58, 98, 142 and 200 points, then starts again. The
    // frame is rebuilt around the old centre so the button grows in place.
    int k = audioOutImageIndex % 4;
    kit::Point c = cmdAudioOut_->center();
    cmdAudioOut_->setImage(overlayIcon("audioOut" + std::to_string(k)));
    cmdAudioOut_->setFrame({c.x - kSides[k] / 2, c.y - kSides[k] / 2, kSides[k], kSides[k]});
    audioOutImageIndex = uint8_t((k + 1) % 4);
}

// Does nothing unless a hold is running, so button releases, hiding and a failed channel can all
// call it without checking.
void VideoView::cancelAudioOut() {
    if (!bAudioOutStart) return;
    if (auto live = live_.lock()) {
        live->audioOutActionSwitch(false);
        if (env_.isPad) live->setViewTouches(true);
    }
    bAudioOutStart = false;
    // The timer is invalidated before the reference is dropped, so no further tick can enlarge the
    // button after it is restored below.
    if (cmdAudioOutTimer_) cmdAudioOutTimer_->invalidate();
    cmdAudioOutTimer_.reset();
    bSpeakerAniTimerRun = false;
    if (!cmdAudioOut_) return;
    kit::Point c = cmdAudioOut_->center();
    cmdAudioOut_->setFrame({c.x - kTalkSide / 2, c.y - kTalkSide / 2, kTalkSide, kTalkSide});
    cmdAudioOut_->setImage(overlayIcon("audioOut"));
}

void VideoView::ButtonClicked(int tag) {
    auto live = live_.lock();
    switch (tag) {
    case 100: {
        auto book = addressbook_.lock();
        // The menu button has two uses: during playback it changes the picture ratio; otherwise it
        // hides itself and toggles the live panel.
        if (book && book->bDLPlayback()) {
            switchLandScapeRatio();
        } else {
            showLandscapeCmdButton(false);
            if (live) live->toggleLivePanel();
        }
        break;
    }
    case 101: cancelAudioOut(); break;
    case 102:
        if (!live) break;
        live->toggleSecondPanel(0, true);
        live->closeDropView(false);
        live->snapshotAction();
        break;
    default: break;
    }
}

namespace {

// The device, live-state record and channel a press-and-hold PTZ command goes to, when all are
// known.
struct PtzTarget {
    // The device is held by shared ownership while the target is in use; the state is a plain
    // pointer, so a target is built fresh for each command and not stored.
    std::shared_ptr<const DeviceEntry> device;
    const LiveState* state = nullptr;
    int channel = -1;
    // Must be true before the channel is used as an index into the state's per-channel tables.
    bool known() const { return device && state && channel >= 0 && channel < 64; }
};

PtzTarget ptzTarget(const VideoViewControllerLink& live) {
    return {live.currentAddrEntry(), live.getCurrentCHInfo(), live.currentCHIndex()};
}

}  // namespace

// Begins a continuous move, which runs until stopPTZCommand ends it. Nothing is sent for a channel
// whose state has neither its PTZ entry set to 1 nor, on a hybrid device, function 30.
void VideoView::ptzButtonTouchDown(int tag) {
    if (bPTZActionStart) return;
    auto live = live_.lock();
    if (!live) return;
    PtzTarget t = ptzTarget(*live);
    if (!t.known() || !t.state->capValid) return;
    if (!(t.state->chPTZ[t.channel] == 1 || (t.device->bHybridDVR && t.state->chFunction[t.channel] == 30))) return;
    // Tells ptzButtonPressed that the release belongs to a hold.
    bPTZActionStart = true;
    live->setBJoystickCmd(true);
    live->sendDeviceCommand(7, tag, 1, false, false, false);
}

void VideoView::ptzButtonPressed(int tag) {
    auto live = live_.lock();
    if (!live || !ptzTarget(*live).known()) return;
    // A release after a started hold stops the move. If touch-down was refused, the release sends
    // one command of its own, with the fourth argument true instead of false.
    if (bPTZActionStart) stopPTZCommand();
    else live->sendDeviceCommand(7, tag, 1, true, false, false);
}

// Clears bPTZActionStart in every case: a press whose device went away must not block the next.
void VideoView::stopPTZCommand() {
    auto live = live_.lock();
    if (bPTZActionStart && live) {
        PtzTarget t = ptzTarget(*live);
        // The stop goes out only while the joystick flag is set, and clears it, so a second call
        // sends nothing.
        if (t.known() && t.state->capValid && live->joystickCmd()) {
            live->sendDeviceCommand(7, 47, 0, false, false, false);
            live->setBJoystickCmd(false);
        }
    }
    bPTZActionStart = false;
}

// Puts up the icon that ptzIconFor picks for a command and starts up to two timers: one hides the
// icon, the other steps its animation. Both end in iconTick.
void VideoView::ShowPTZIcon(int action, int code, bool gesture) {
    ResetPtzDraw();
    bDrawHotPtMark = true;
    PtzIconInput in;
    in.action = action;
    in.code = code;
    in.gesture = gesture;
    in.R = rectImage;
    in.P = {center().x, bounds().height() / 2};
    in.endTouch = endTouchPosition;
    in.hWindow = env_.hWindow;
    in.isPad = env_.isPad;
    if (auto live = live_.lock()) in.secondPanel = live->getSecondPanel();
    PtzIcon icon = ptzIconFor(in);
    imgPtzCmd->setImage(overlayIcon(icon.image));
    // The position is the icon's centre: a side of 32 at (100, 80) gives an origin of (84, 64).
    imgPtzCmd->setFrame({icon.position.x - icon.side / 2, icon.position.y - icon.side / 2, icon.side, icon.side});
    addSubview(imgPtzCmd);
    bMaxZoomIndex = icon.animation == IconAnimation::ZoomLimit;
    bMaxZoomAsce = true;
    bSnapshotIndex = icon.animation == IconAnimation::Snapshot;
    cmdImageIndex = 0;
    std::weak_ptr<kit::View> weak = weak_from_this();
    auto tick = [weak](bool hide) {
        return [weak, hide](kit::Timer&) {
            if (auto self = std::static_pointer_cast<VideoView>(weak.lock())) self->iconTick(hide);
        };
    };
    // A snapshot icon gets no hide timer here. Others stay for 2 seconds, or 3 for the zoom limit.
    if (!bSnapshotIndex) {
        cmdShowTimer = kit::Timer::scheduled(seconds(bMaxZoomIndex ? 3 : 2), false, tick(true));
        bCmdShowTimerRun = true;
    }
    if (icon.animation != IconAnimation::None) {
        cmdSwitchTimer = kit::Timer::scheduledWithFirstFire(seconds(bSnapshotIndex ? 0.1 : 0.5), seconds(0.5), tick(false));
        bCmdSwitchTimerRun = true;
    }
}

void VideoView::iconTick(bool hide) {
    if (hide) {
        bCmdShowTimerRun = false;
        cmdShowTimer.reset();
        bDrawHotPtMark = false;
        // The animation timer repeats, so it has to be stopped with the icon or it would go on
        // changing the image of a removed view.
        if (cmdSwitchTimer) cmdSwitchTimer->invalidate();
        cmdSwitchTimer.reset();
        bCmdSwitchTimerRun = false;
        imgPtzCmd->removeFromSuperview();
        return;
    }
    std::string name;
    if (bMaxZoomIndex) {
        // Runs up and back down without repeating the end images: the index goes 0, 1, 2, 1, 0,
        // which shows images 1, 2, 3, 2, 1.
        name = "zoomAnimation" + std::to_string(cmdImageIndex + 1);
        if (bMaxZoomAsce) {
            if (++cmdImageIndex >= 2) bMaxZoomAsce = false;
        } else if (cmdImageIndex == 0 || --cmdImageIndex == 0) {
            bMaxZoomAsce = true;
        }
    } else if (bSnapshotIndex) {
        name = cmdImageIndex == 0 ? "snapAnimation1" : "snapAnimation2";
        cmdImageIndex ^= 1;
    } else {
        // The cycle starts with image 2 and ends with image 1.
        static const char* kCommand[3] = {"cmdAnimation2", "cmdAnimation3", "cmdAnimation1"};
        name = kCommand[cmdImageIndex % 3];
        cmdImageIndex = uint8_t((cmdImageIndex + 1) % 3);
    }
    imgPtzCmd->setImage(overlayIcon(name));
}

// Shows the arrow of the running auto-move command. iAutoMoveIconIndex remembers the command last
// handled, with 0 for none, so repeated calls for the same command do not redraw it.
void VideoView::updateAutoMoveIcon(bool on) {
    if (!on) {
        iAutoMoveIconIndex = 0;
        ResetPtzDraw();
        return;
    }
    if (iAutoMoveIconIndex == iPtzCmdIndex) return;
    ResetPtzDraw();
    iAutoMoveIconIndex = iPtzCmdIndex;
    PtzIconInput in;
    in.code = iPtzCmdIndex;
    in.R = rectImage;
    in.P = {center().x, bounds().height() / 2};
    in.hWindow = env_.hWindow;
    in.isPad = env_.isPad;
    if (auto live = live_.lock()) in.secondPanel = live->getSecondPanel();
    std::optional<PtzIcon> icon = autoMoveIcon(in);
    // The command has already been remembered, so one without an icon is not looked up again on
    // the next call.
    if (!icon) return;
    imgPtzCmd->setImage(overlayIcon(icon->image));
    imgPtzCmd->setFrame({icon->position.x - 12, icon->position.y - 12, 24, 24});
    addSubview(imgPtzCmd);
}

}  // namespace decode
