// Touches on the video: the touches that reach the live view (those the tiles and the area's
// recognisers do not keep) drive the touch state machine, fed with what the view knows now of
// the device and channel shown; what it gives out runs through runGestureCalls. A tap that may
// be a click waits 1.0 s on the one clock for a second tap.
#include <charconv>
#include <cstring>

#include "app/AddrItem.h"
#include "app/DeviceLogin.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/view/DisplayMask.h"
#include "decode/view/VideoView.h"
#include "kit/Timer.h"
#include "live/view/LivePanelViewForPad.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/VideoViewController.h"

namespace {

// Channel capability flags by their numbers in the row.
enum : int {
    // These are byte offsets into a channel's capability row: gestureContext reads the row as
    // plain bytes at these positions, and feedGesture writes one of them back. A change to the
    // row's layout therefore moves the meaning of each number without any compile error.
    kRowType = 2, kRowPan = 5, kRowTilt = 6, kRowHotPoint = 11, kRowZoom = 12, kRowDPTZOn = 28, kRowEPTZ = 29,
    kRowEZoomOn = 37, kRowAutoMove = 42, kRowAutoMoveOn = 43, kRowNetworkCamera = 47, kRowHold = 48,
    kRowONVIF = 55, kRowNoDoubleTap = 57,
};
constexpr uint8_t kDCCSType = 30;
constexpr uint16_t kLiteCamera = 0xFFFD;
// As the params of an action 7 call this value ends a move; other values there are taken as the
// direction to show in the icon.
constexpr int kStop = 47;
constexpr auto kClickDelay = std::chrono::milliseconds(1000);

// Reads comma-separated numbers out of a fixed array. strnlen bounds the read, so a text that
// fills the array without a terminator is still handled. An entry that does not start with a
// number, or does not fit an int, is dropped and the rest is kept: "1,x,12" gives 1 and 12.
template <size_t N>
std::vector<int> channelNumbers(const char (&text)[N]) {
    std::vector<int> out;
    const char* p = text;
    const char* end = text + strnlen(text, N);
    while (p < end) {
        int n = 0;
        auto [next, ec] = std::from_chars(p, end, n);
        if (ec == std::errc()) out.push_back(n);
        // On an entry without digits from_chars hands back p itself, so the skip to the comma and
        // the step over it are what move the loop on. Without them such an entry would repeat for
        // ever.
        p = next;
        while (p < end && *p != ',') ++p;
        if (p < end) ++p;
    }
    return out;
}

// What a tap may open reads the loss and blocking of the record's channels.
void readLoss(const app::_tagZKV_LiveCH& record, livecontrols::GestureContext& c) {
    c.listMode = record.listMode;
    c.vlossMask = record.vlossMask;
    c.blockedMask = record.blockedMask;
    // The text lists are parsed for list mode 2 alone; in other modes the context's vectors keep
    // what they held, which is empty for both callers here.
    if (record.listMode == 2) {
        c.vlossList = channelNumbers(record.vlossList);
        c.blockedList = channelNumbers(record.blockedList);
    }
}

// Gives the positions in the view's own coordinates, in the order of the touches. Cancelled
// touches are left out, so the result can be shorter than the input, or empty.
std::vector<livecontrols::TouchPoint> pointsIn(const std::vector<kit::Touch*>& touches, const kit::View* view) {
    std::vector<livecontrols::TouchPoint> points;
    for (const kit::Touch* t : touches) {
        if (t->phase == kit::TouchPhase::Cancelled) continue;
        kit::Point p = t->location(view);
        points.push_back({p.x, p.y});
    }
    return points;
}

}  // namespace

// Builds a fresh snapshot each time, so the state machine does not judge a touch by an earlier
// device or layout. The order inside matters: the area's displayMode is needed by the swipe facts
// and the tile loop, and the recorder flag by the hold rule near the end.
livecontrols::GestureContext VideoViewController::gestureContext() {
    livecontrols::GestureContext c;
    c.bRotating = bRotating;
    c.curAnimationView = curAnimationView_;
    c.bAnimation = bAnimation();
    c.ptzGesture = host_->videoEnvironment().ptzGesture;
    // The tablet steers the tile shown full size, with that tile's permission and device.
    const bool pad = host_->isPad();
    // On a phone this stays null, so further down a non-null tile also means a tablet.
    std::shared_ptr<MyPadVideoView> tile = pad ? padSingleView() : nullptr;
    decode::VideoView* area = controlArea();
    // A tablet with no tile shown full size has no PTZ permission at all.
    c.bPTZFunctionPermit = pad ? tile && tile->isPTZFunctionPermit : bPTZFunctionPermit.load();
    c.ptzSwipe = bPTZSwipeOn();
    c.recSelectMode = pad ? padBottomBar_ && padBottomBar_->recSelectMode() : livePanel && livePanel->recSelectMode();
    bool zoom = false;
    if (area) {
        // This local hides the member of the same name inside the block; the group count further
        // down is read from the member again.
        const decode::VideoView* myView = area;
        const kit::Rect& r = myView->rectImage;
        c.pictureX = r.x();
        c.pictureY = r.y();
        c.pictureWidth = r.width();
        c.pictureHeight = r.height();
        zoom = myView->getScaleMode();
        c.portrait = myView->bPortraitOrientation;
        c.displayMode = myView->displayMode;
        // The tile size follows the split on screen: with displayMode 4 it is size4Cut. A mode
        // without a case, such as 1, takes the whole picture as its one tile.
        kit::Size cut;
        switch (c.displayMode) {
        case 2: cut = myView->size2Cut; break;
        case 4: cut = myView->size4Cut; break;
        case 6: cut = myView->size6Cut; break;
        case 9: cut = myView->size9Cut; break;
        case 12: cut = myView->size12Cut; break;
        case 16: cut = myView->size16Cut; break;
        default: cut = r.size; break;
        }
        c.tileWidth = cut.width;
        c.tileHeight = cut.height;
    }
    const uint32_t mask = displayCHMask();
    livecontrols::SwipeFacts swipe;
    swipe.displayMode = c.displayMode;
    auto item = pad ? (tile ? tile->pCurItem() : nullptr) : liveCurAddrItem();
    // The multi-device view is looked up only on a phone and only when no single device is
    // current, so the two branches below exclude each other.
    auto multi = item || pad ? nullptr : curMultiItem();
    // Login channels count from 1 and records from 0, so a tablet tile with loginCH 3 reads record
    // 2. A phone's single device uses record 0.
    const int recordIndex = pad && item ? item->loginCH - 1 : 0;
    if (item) {
        const uint8_t state = item->loginState;
        // A digitally zoomed picture makes the device count as not ready, even while it is
        // playing.
        c.deviceReady = (state == app::login::KORVEL_STATE_PLAYING || state == app::login::KORVEL_STATE_CONNECTED) && !zoom;
        const uint16_t id = item->webServerID;
        c.liteCamera = id == kLiteCamera;
        c.recorder = item->isDVRServer == 1;
        c.reducedPtz = server_ptz_reduced(id) != 0;
        c.ptzCGIValid = item->ptzCGIValid == 1;
        c.videoSupportCH = item->videoSupportCH;
        swipe.isLoginMode = item->isLoginMode;
        swipe.videoSupportCH = item->videoSupportCH;
        swipe.webServerID = id;
        swipe.wProductShortName = item->wProductShortName;
        swipe.serverSpecialType = item->serverSpecialType;
        swipe.multiLogin = server_multi_login(id) != 0;
        const bool appComposed = item->isLoginMode == 2;
        std::optional<int> ownLayout = decode::layoutCodeOfChannelCount(item->videoSupportCH);
        // A layout composed by the app is coded from the channel mask, one made by the device from
        // its channel count. A count that has no layout code gives 0.
        c.pageLayoutCode = appComposed ? decode::layoutCodeOfMask(mask) : ownLayout.value_or(0);
        // Without a record the list mode, loss masks and tile lists keep their defaults, while the
        // device facts set above still stand.
        if (auto record = liveInfo_.lockRecord(recordIndex)) {
            c.dvrLayout = record->bDVRLayout && record->listMode != 0;
            swipe.listMode = record->listMode;
            swipe.viewFlag = record->viewFlag;
            readLoss(*record, c);
            // The cap of 16 holds whatever displayMode says, so splitChannels is not read beyond
            // index 15.
            for (int k = 0; k < c.displayMode && k < 16; ++k) {
                const int channel = appComposed ? decode::channelOfTile(mask, k, bScrollBack_, item->videoSupportCH)
                                                : record->splitChannels[k];
                c.tileChannels.push_back(channel);
                // Channels count from 1, so channel 1 reads entry 0 of the marks. A channel
                // outside the range gets marks 0 instead of an index outside the array. It is
                // still pushed, which keeps tileChannels and tileOsdStatus the same length with
                // one index for both.
                const bool known = channel >= 1 && channel <= decode::kVideoChannelCount;
                const uint8_t marks = !known ? 0
                                      : tile ? tile->getOsdStatus(channel - 1)
                                             : records_[channel - 1].osdStatus.load();
                c.tileOsdStatus.push_back(marks);
            }
        }
    } else if (multi) {
        c.multiView = true;
        // Login state is not part of readiness here; it travels per camera in subItems, so one
        // camera that is logged out does not block the others.
        c.deviceReady = !zoom;
        c.pageLayoutCode = decode::layoutCodeOfMask(mask);
        swipe.multiView = true;
        swipe.groupCount = myView ? myView->groupCount() : 0;
        for (const auto& sub : multi->subItems) {
            livecontrols::GestureContext::SubItem s;
            s.bLogined = sub->bLogined;
            auto device = sub->childItem.lock();
            // A device that is gone is treated as no recorder: its channel becomes 1 and its
            // channel count 0.
            const bool recorder = device && device->isDVRServer == 1;
            s.channel = recorder ? sub->subCH.load() : 1;
            // A scratch context carrying just this camera's channel count and loss data, so that
            // channelOpenable judges the camera by its own record and not by the facts gathered in
            // c.
            livecontrols::GestureContext loss;
            loss.videoSupportCH = device ? device->videoSupportCH.load() : 0;
            // The record of a recorder's camera is found by refCH, that of another device by
            // loginCH, both counted from 1.
            if (auto record = liveInfo_.lockRecord(recorder ? sub->refCH - 1 : sub->loginCH - 1)) readLoss(*record, loss);
            s.channelValid = livecontrols::TouchGesture::channelOpenable(loss, s.channel, 0);
            c.subItems.push_back(s);
        }
    } else {
        c.deviceReady = false;
    }
    // Worked out after the branches, since each of them fills different swipe facts; with no
    // device at all the rule sees only the displayMode.
    c.swipeRule = livecontrols::swipeRule(swipe);

    int index = -1;
    // The index comes back through the pointer and starts at -1, so an index that was not set is
    // refused together with one past the 64 rows.
    if (app::LiveCHRef record = getCurrentCHInfo(&index); record && index >= 0 && index < 64) {
        c.hasChannelRecord = true;
        const ZKV::_tagZKV_Capability& cap = record->capability;
        c.capValid = cap.bValid == 1;
        const ZKV::_tagZKV_CapabilityCH& row = cap.ch[index];
        const auto* f = reinterpret_cast<const uint8_t*>(&row);
        // A type byte of 30 makes a hold channel only on a recorder; the hold flag does so on any
        // device.
        c.holdChannel = f[kRowHold] != 0 || (c.recorder && f[kRowType] == kDCCSType);
        c.autoMoveSupport = f[kRowAutoMove] != 0;
        c.autoMoveOn = f[kRowAutoMoveOn] != 0;
        c.onvifPtz = f[kRowONVIF] != 0;
        c.networkCameraChannel = f[kRowNetworkCamera] != 0;
        c.flag57 = f[kRowNoDoubleTap] != 0;
        c.pan = f[kRowPan] != 0;
        c.tilt = f[kRowTilt] != 0;
        c.hotPoint = f[kRowHotPoint] != 0;
        c.opticalZoom = f[kRowZoom] != 0;
        c.dptzOn = f[kRowDPTZOn] != 0;
        c.eptz = f[kRowEPTZ] != 0;
        c.eptzZoomOn = f[kRowEZoomOn] != 0;
        // The focus zone's on switch is read from the second byte of its spare field, so that
        // field cannot be reused freely.
        c.focusZoneOn = row.focusZone.spare[1] != 0;
        c.focusColumns = row.focusZone.width;
        c.focusRows = row.focusZone.height;
        c.currentFocusZone = row.focusZone.location;
        c.recorderPtzType = record->dvrData.device.row[index].deviceCode;
    } else {
        c.hasChannelRecord = false;
    }
    return c;
}

bool VideoViewController::touchOverPanel(const kit::TouchSet& touches) {
    if (!isViewLoaded() || touches.empty()) return false;
    // Only the first touch is tested, in the root view's coordinates. The frames it is compared
    // with are in their parent's coordinates, so the test fits panels placed directly in the root
    // view.
    const kit::Point p = touches.front()->location(view().get());
    auto inside = [&p](const std::shared_ptr<kit::View>& v) {
        // A panel that is detached, hidden or fully transparent does not count, though its frame
        // may still cover the point.
        return v && v->superview() && !v->isHidden() && v->alpha() > 0 && v->frame().contains(p);
    };
    return inside(livePanel) || (getSecondPanel() == livecontrols::kPanelSplit && inside(toolbar(livecontrols::kPanelSplit)));
}

// Phases are 0 began, 1 moved, 2 ended and 3 cancelled. Each round takes a snapshot, lets the
// machine judge the touch, copies its results to the view, runs the calls it gave out and then
// arms the click timer. Without a control area the touch is dropped before the machine hears of
// it.
void VideoViewController::feedGesture(int phase, const kit::TouchSet& touches, const kit::Event& event) {
    decode::VideoView* myView = controlArea();
    if (!myView) return;
    livecontrols::GestureContext c = gestureContext();
    // Kept aside before the context is moved away, so that the switch from off to on can be seen
    // after the machine has run.
    const bool autoMoveWasOn = c.autoMoveOn;
    c.touchOverPanel = phase == 0 && touchOverPanel(touches);
    touchGesture_.context() = std::move(c);
    switch (phase) {
    // Began and moved pass all touches of the event, so the machine sees every finger that is
    // down; ended passes just the touches that ended. Reading front() needs a set that is not
    // empty, which touchesBegan checks.
    case 0: touchGesture_.touchesBegan(pointsIn(event.allTouches, myView), touches.front()->tapCount); break;
    case 1: touchGesture_.touchesMoved(pointsIn(event.allTouches, myView)); break;
    case 2: touchGesture_.touchesEnded(pointsIn(touches, myView)); break;
    default: touchGesture_.touchesCancelled(); break;
    }
    iPTZTouchStatus = touchGesture_.iPTZTouchStatus();
    // A negative command means there is none, and the view then keeps its previous one.
    if (touchGesture_.viewCommand() >= 0) myView->iPtzCmdIndex = touchGesture_.viewCommand();
    // The area draws a command's icon at the touch, and the picture click aims there.
    myView->startTouchPosition = {touchGesture_.startPosition().x, touchGesture_.startPosition().y};
    myView->endTouchPosition = {touchGesture_.endPosition().x, touchGesture_.endPosition().y};
    // The first auto-move drag switches the channel's auto move on.
    if (touchGesture_.context().autoMoveOn && !autoMoveWasOn) {
        int index = -1;
        // The flag is written into the channel's record because the next snapshot is read from
        // there. Left unwritten, the next touch would find auto move off again.
        if (app::LiveCHRef record = getCurrentCHInfo(&index); record && index >= 0 && index < 64)
            reinterpret_cast<uint8_t*>(&record->capability.ch[index])[kRowAutoMoveOn] = 1;
    }
    runTouchCalls();
    // A timer already waiting is left to run, so another tap neither restarts the delay nor adds a
    // second timer.
    if (touchGesture_.singleClickArmed() && !singleClickTimer_) {
        singleClickTimer_ = kit::Timer::scheduled(kClickDelay, false, [weak = weakSelf()](kit::Timer&) {
            if (auto self = weak.lock()) self->handleSingleClick();
        });
    }
}

void VideoViewController::runTouchCalls() {
    // The calls are taken out of the machine, and with none of them the flags and the icon stay as
    // they are.
    std::vector<livecontrols::GestureCall> calls = touchGesture_.takeCalls();
    if (calls.empty()) return;
    setBPushNotifyCmd(false);
    // A held move is under way from before its start is sent until after its stop is.
    const bool joystick = touchGesture_.bJoystickCmd();
    const bool wasJoystick = bJoystickCmd;
    // At the start of a held move the flag goes from false to true before the calls run. At its
    // stop the old value keeps it true through the calls, and the assignment after them clears it.
    bJoystickCmd = wasJoystick || joystick;
    // A swipe to the next or previous page closes the tablet's panel and menu at once.
    if (host_->isPad())
        for (const livecontrols::GestureCall& c : calls)
            if (c.kind == livecontrols::GestureCall::Send && c.action == 2 && (c.params == 201 || c.params == 202)) {
                removeSecondPanel(false);
                closeDropView(false);
                break;
            }
    runGestureCalls(calls);
    bJoystickCmd = joystick;
    // The auto-move icon shows the direction of a running auto or held move.
    decode::VideoView* myView = controlArea();
    // The area is looked up after the calls have run; with none there is no icon to bring up to
    // date.
    if (!myView) return;
    for (const livecontrols::GestureCall& c : calls) {
        // A queued call counts as a move at any time, a sent one only while a held move is on. Of
        // these, action 7 alone touches the icon.
        const bool move = c.kind == livecontrols::GestureCall::Queue || (joystick && c.kind == livecontrols::GestureCall::Send);
        if (!move || c.action != 7) continue;
        if (c.params == kStop) {
            myView->updateAutoMoveIcon(false);
        } else {
            // The direction is stored first, so the view already holds it when the icon is
            // switched on.
            myView->iPtzCmdIndex = c.params;
            myView->updateAutoMoveIcon(true);
        }
    }
    // When a held move has just ended, joystick is false and the loop above passes over a stop
    // that was sent, so the icon is taken down here.
    if (wasJoystick && !joystick) myView->updateAutoMoveIcon(false);
}

void VideoViewController::showPTZIcon(int action, int params, bool gesture) {
    // A tablet's command goes to its tile shown alone, which shows the icon.
    const std::shared_ptr<decode::VideoView> view =
        host_->isPad() ? std::shared_ptr<decode::VideoView>(padSingleView()) : myView;
    // With no tile shown alone on a tablet there is no view, and the icon is simply not drawn.
    if (view) view->ShowPTZIcon(action, params, gesture);
}

void VideoViewController::handleSingleClick() {
    vm_log("handleSingleClick");
    // Clearing the timer first lets feedGesture arm a new one for the next tap; while the pointer
    // is set, no other click can be scheduled.
    singleClickTimer_.reset();
    // The device, layout or permission may have changed during the delay, so the click is judged
    // by a new snapshot and not by that of the tap.
    touchGesture_.context() = gestureContext();
    touchGesture_.handleSingleClick();
    iPTZTouchStatus = touchGesture_.iPTZTouchStatus();
    runTouchCalls();
}

void VideoViewController::touchesBegan(const kit::TouchSet& touches, const kit::Event& event) {
    // Empty sets stop here, because phase 0 reads the first touch for its tap count.
    if (!touches.empty()) feedGesture(0, touches, event);
}

void VideoViewController::touchesMoved(const kit::TouchSet& touches, const kit::Event& event) {
    if (!touches.empty()) feedGesture(1, touches, event);
}

void VideoViewController::touchesEnded(const kit::TouchSet& touches, const kit::Event& event) {
    if (!touches.empty()) feedGesture(2, touches, event);
}

void VideoViewController::touchesCancelled(const kit::TouchSet& touches, const kit::Event& event) {
    vm_log("Touch touchesCancelled");
    // A cancel goes through even with an empty set: phase 3 reads no touches, and the machine must
    // still hear that the gesture is over.
    feedGesture(3, touches, event);
}
