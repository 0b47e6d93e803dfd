// Notifications that reach the open live view: whether the home screen may show their alert,
// the answer to it (a channel switch in place for the device shown, else the view closes so the
// home screen can open the notified device), the firmware upgrade started from one, and the
// tablet's tile brought forward for one.
#include <chrono>
#include <cstring>
#include <string>

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "kit/RunLoop.h"
#include "live/controls/LedPanelView.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PushRules.h"
#include "live/view/VideoViewController.h"

using namespace std::chrono_literals;

namespace {

constexpr int kHomeStateLive = 1;
constexpr int kPanelLed = 900;
// First argument of sendDeviceCommand for the channel switches here; the second argument then says
// which channel.
constexpr int kActionChannel = 2;
constexpr int kEventAction = 0;
// A tile opened full size for a notification switches channel once it has settled.
constexpr auto kPushTileSettle = 500ms;

}  // namespace

// A false keeps the alert away. A true has a side effect: the view's own alert has been dismissed
// by then, except when the scenario screen gave the answer.
bool VideoViewController::canHandlePushNotification() {
    if (host_->isPad() || host_->homeViewState() != kHomeStateLive) return false;
    if (getThirdPanel() == kPanelLed)
        if (auto led = ledPanel(); led && led->isAlertShow()) return false;
    // An open scenario screen that is a PushAwareScreen decides alone, so the checks below and
    // closeAlertView are skipped. The system log further down can only refuse; its yes lets the
    // checks go on.
    if (bOpenScenario())
        if (auto screen = std::dynamic_pointer_cast<liveview::PushAwareScreen>(scenarioRootController))
            return screen->canHandlePushNotification();
    // The system log over the view takes no alert while its query runs.
    if (bOpenSystemLog())
        if (auto screen = std::dynamic_pointer_cast<liveview::PushAwareScreen>(sysLogController);
            screen && !screen->canHandlePushNotification())
            return false;
    const std::optional<AppPushNotify> notify = host_->appNotification();
    const std::shared_ptr<AddrItem> item = liveCurAddrItem();
    if (notify && item && !curMultiItem() && notify->action == kEventAction &&
        liveview::isPushSameDevice(item->pushNotify, item->macAddress(), notify->macAddr)) {
        // Mask and list are copied under the record's lock, and the comparison runs after it is
        // released. strnlen bounds the copy in case the list fills its array without a terminator.
        uint32_t mask = 0;
        std::string list;
        if (auto record = liveInfo_.lockRecord(0)) {
            mask = record->displayMask;
            list.assign(record->channelList, strnlen(record->channelList, sizeof record->channelList));
        }
        // Already on screen alone: nothing to ask.
        if (liveview::showsEventChannelAlone(item->videoSupportCH, mask, list, notify->channel)) return false;
    }
    closeAlertView();
    return true;
}

// With forced set, the notification is not compared with the device shown: the view closes at once
// and the login flag stays as it was.
void VideoViewController::handlePushNotification(bool forced) {
    if (host_->isPad()) return;
    if (!forced) {
        const std::optional<AppPushNotify> notify = host_->appNotification();
        const std::shared_ptr<AddrItem> item = liveCurAddrItem();
        if (notify && item && notify->action == kEventAction &&
            liveview::isPushSameDevice(item->pushNotify, item->macAddress(), notify->macAddr)) {
            host_->setIsPushNotifyLogin(false);
            closeAdvance();
            switchToPushChannel(notify->channel);
            return;
        }
        // Raised before the close, since another device has to be logged in to; the in-place
        // switch above clears it because the present login serves.
        host_->setIsPushNotifyLogin(true);
    }
    closeLiveView(true);
}

// Each path that keeps the view open clears the process flag. The closing path leaves it alone and
// only raises the login flag. Unlike handlePushNotification, the notification's action is not
// tested here.
void VideoViewController::answerNotificationAlert(bool cancelled) {
    if (cancelled) {
        host_->setIsPushNotifyProcess(false);
        return;
    }
    const std::optional<AppPushNotify> notify = host_->appNotification();
    if (!notify) {
        // Nothing to act on; left set, the flag would keep every later notification out.
        host_->setIsPushNotifyProcess(false);
        return;
    }
    const std::shared_ptr<AddrItem> item = liveCurAddrItem();
    if (item && liveview::isPushSameDevice(item->pushNotify, item->macAddress(), notify->macAddr)) {
        host_->setIsPushNotifyLogin(false);
        host_->setIsPushNotifyProcess(false);
        switchToPushChannel(notify->channel);
        return;
    }
    host_->setIsPushNotifyLogin(true);
    closeLiveView(true);
}

// The parameter depends on the record's view flag as well as the channel, so it comes from
// pushSwitchParam; a negative result means there is no channel to switch to and nothing is sent.
void VideoViewController::switchToPushChannel(int eventChannel) {
    int viewFlag = 0;
    if (auto record = liveInfo_.lockRecord(0)) viewFlag = record->viewFlag;
    const int params = liveview::pushSwitchParam(viewFlag, eventChannel);
    if (params < 0) {
        vm_log_warning("switchToPushChannel: no channel %d", eventChannel);
        return;
    }
    // Set before the command goes out, and still set when this method returns.
    bPushNotifyCmd = true;
    sendDeviceCommand(kActionChannel, params, 0, false, false, false);
}

void VideoViewController::HandlePushUpgradeFW() { closeLiveView(false); }

void VideoViewController::PerformPushLiveSwitchCH() {
    const int channel = host_->livePushChannel();
    // Channels count from 1 here and from 0 in the command, so 3 is sent as 2; 0 or less sends
    // nothing.
    if (channel < 1) return;
    // Raised just for the length of the call, so only code run inside sendDeviceCommand sees it.
    bPushCommand = true;
    sendDeviceCommand(kActionChannel, channel - 1, 0, false, false, false);
    bPushCommand = false;
}

void VideoViewController::PerformPushLiveRelayout() {
    if (myView && myView->bRecoverVideoViewAlpha) myView->recoverAlpha();
}

void VideoViewController::PerformHideActivity() { host_->hideActivityView(); }

void VideoViewController::closeAlertView() {
    vm_log("VideoViewController CloseAlertView");
    performDismissAlert();
}

// True means a tile holds this very entry, compared by pointer, even if no channel is switched.
// False means no wall, no entry or no such tile.
bool VideoViewController::handlePushLive(const std::shared_ptr<AddrItem>& item) {
    liveview::PadWallLink* w = wall();
    if (!w || !item) return false;
    std::shared_ptr<MyPadVideoView> tile;
    for (const auto& t : w->tiles())
        if (t && t->pCurItem() == item) {
            tile = t;
            break;
        }
    if (!tile) return false;
    // An entry that is not a recorder needs no channel switch; its tile stays at its present size.
    if (item->isDVRServer != 1) return true;
    const bool open = w->getCurrLevel() == 0 || w->getSingleView() != tile;
    if (open) w->switchToLevel1(tile);
    // The tile's own pushed channel comes first, and 0 falls back to the notification's. If
    // neither gives one, switchToPushLiveChannel logs it and sends nothing.
    int channel = tile->pushCH();
    if (channel == 0)
        if (const std::optional<AppPushNotify> notify = host_->appNotification()) channel = notify->channel;
    if (!open) {
        switchToPushLiveChannel(channel);
        return true;
    }
    // The view may be gone before the delay ends, so the task holds it weakly and carries the
    // channel by value.
    kit::RunLoop::main().postDelayed(kPushTileSettle, [weak = weakSelf(), channel] {
        if (auto self = weak.lock()) self->switchToPushLiveChannel(channel);
    });
    return true;
}

void VideoViewController::switchToPushLiveChannel(int channel) {
    if (channel < 1) {
        vm_log_warning("switchToPushLiveChannel: no channel %d", channel);
        return;
    }
    sendDeviceCommand(kActionChannel, channel - 1, 0, false, false, false);
}
