// What the live view answers the video area beyond its state: the channel shown alone, channel
// validity, the drop menu's and the PTZ button's state when the channel shown changes, the
// status tip's place, the ratio switch, the view's alerts, and the empty channels of a Wi-Fi
// recorder with their add and remove icons. Main thread.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "live/controls/DropMenuView.h"
#include "live/controls/LedPanelView.h"
#include "live/view/ReloginSeam.h"
#include "live/view/SubScreenRules.h"
#include "live/view/VideoViewController.h"

using namespace livecontrols;

namespace {

constexpr int kAlertLedPanel = 301;
constexpr int kAlertPhoneOnly = 302;
constexpr int kAlertIVSFail = 303;
constexpr int kAlertRemoveCamera = 304;
constexpr int kRemoveCameraRequest = 3;

}  // namespace

// ---------------------------------------------------------------------------- the channel shown

const decode::LiveState* VideoViewController::getCurrentCHInfo() const {
    // The result points at currentState_, which the next call overwrites. Copy what must last; the
    // record itself is unlocked again on return.
    app::LiveCHRef record = lockCurrentCH(nullptr);
    if (!record) return nullptr;
    liveview::fillLiveState(*record, currentState_);
    return &currentState_;
}

int VideoViewController::currentCHIndex() const {
    int index = -1;
    // The index counts only when a record was locked with it; otherwise the answer is -1.
    return lockCurrentCH(&index) ? index : -1;
}

std::shared_ptr<const decode::DeviceEntry> VideoViewController::currentAddrEntry() const {
    // The phone's device is the snapshot the area reads everywhere else; a sub entry shown alone
    // (or the tablet's single tile) gets one of its own.
    if (!host_->isPad() && liveCurAddrItem()) return videoCurAddrItem();
    // subDeviceEntry answers null for a null item. Otherwise it refreshes one cached entry per
    // device in place, so a pointer kept from an earlier call shows the new values too.
    return subDeviceEntry(getCurrentAddrItem());
}

// Without a sub entry, tile 4 is channel 5 of record 0. With one whose refCH is 3 and subCH is 2,
// it is channel 2 of record 2. The marks come from the tile's own slot in both cases, and a record
// that cannot be locked makes the channel invalid.
bool VideoViewController::channelValid(const decode::MultiSubEntry* sub, int index) const {
    if (index < 0 || index >= decode::kVideoChannelCount) return false;
    const uint8_t marks = records_[index].osdStatus;
    const int recordIndex = sub ? sub->refCH - 1 : 0;
    const int channel = sub ? sub->subCH : index + 1;
    auto record = liveInfo_.lockRecord(recordIndex);
    return record && liveview::channelValid(*record, channel, marks);
}

// ---------------------------------------------------------------------------- the area's requests

void VideoViewController::presentViewController(std::shared_ptr<kit::ViewController> controller, bool animated) {
    if (controller) present(std::move(controller), animated);
}

void VideoViewController::landscapeScaleChange() {
    // handleJpegVideo holds this lock for a whole frame, so the orientation change cannot fall in
    // the middle of one.
    std::lock_guard guard(lockThreadSync);
    if (myView) myView->OnOrientationChange(false, false);
}

void VideoViewController::viewUpdateInfoPos() {
    if (host_->isPad() || !liveInfo) return;
    const decode::VideoEnvironment env = host_->videoEnvironment();
    auto item = liveCurAddrItem();
    const bool talkTip = item && item->isDVRServer == 1 && bAudioOutMode;
    constexpr double kTipHeight = 30;  // as the label is made; a recorder's talk tip is 20
    kit::Rect frame = liveInfo->frame();
    if (isLandscapeNow()) {
        const kit::Rect bounds = view()->bounds();
        // Landscape keeps the size last set and moves just the origin: a 300x30 tip in an 800x400
        // view lands at x 250, y 355. The talk tip goes to the top edge instead.
        frame.origin.x = (bounds.width() - frame.width()) / 2;
        frame.origin.y = talkTip ? 15 : bounds.height() - 15 - frame.height();
    } else if (talkTip) {
        frame = {10, env.fStatusHeight + 54, env.wWindow - 20, 20};
    } else if (env.hWindow <= 480) {
        // Screens up to 480 high get a fixed width and sit 40 higher than the taller ones below:
        // 74 against 114, or 54 against 94 under the status bar of a notched phone.
        frame = {10, env.notchedPhone ? env.fStatusHeight + 54 : 74, 310, kTipHeight};
    } else {
        frame = {10, env.notchedPhone ? env.fStatusHeight + 94 : 114, env.wWindow - 20, kTipHeight};
    }
    liveInfo->setFrame(frame);
}

// Any status but 0 enables the menu; the second argument is ignored.
void VideoViewController::changeDropStatus(int status, int) {
    const bool enable = status != 0;
    liveBar.dropEnabled = enable;
    if (enable) {
        bool playback = false;
        if (auto item = getCurrentAddrItem(); item && item->userLevelID < 2) {
            int index = -1;
            // A camera offers playback as soon as its record exists. A recorder also needs
            // download method 1 or 3, so method 2 leaves the entry off. User levels of 2 and above
            // never get here.
            if (app::LiveCHRef record = getCurrentCHInfo(&index))
                playback = item->isDVRServer != 1 || record->downloadMethod == 1 || record->downloadMethod == 3;
        }
        liveBar.dropPlayback = playback;
        if (dropView) dropView->updatePlaybackEnable(playback);
    } else {
        // An open menu is closed along with its button; dropPlayback keeps its last value, and the
        // next enabling works it out afresh.
        closeDropView(false);
    }
    // The button can be absent: viewLiveInitDisplay removes it for the lightweight camera.
    if (auto menu = navigationItem().rightBarButtonItem()) menu->setEnabled(enable);
}

// Decides whether the PTZ button still has a use without movement commands, since its bar also
// carries stream, frame and relay controls. Callers clear bPTZFunctionPermit themselves; this
// method does not touch it.
void VideoViewController::disablePtzCommand() {
    if (host_->isPad()) return;  // the tablet's single tile decides with its own bar
    bool barUseful = false;
    const bool single = currentDisplayMode() == 1;
    if (auto item = liveCurAddrItem()) {
        if (item->isDVRServer == 1) {
            // Alarm outputs or door items keep the bar useful in a split as well, whereas the
            // stream path counts only with one channel shown.
            bool relays = false;
            if (auto record = liveInfo_.lockRecord(0))
                relays = record->bAlarmOutCtrl == 1 || record->capability.pDoorItem != nullptr;
            barUseful = item->bFrameCtrlFlag == 1 || (single && item->supportStreamPath != 0) || relays;
        } else {
            barUseful = item->supportProfile == 1 || (item->resIndependent == 1 && !item->resList().empty());
        }
    } else if (auto sub = curSubItem(); sub && single && sub->bLogined) {
        // In a multi-device view only a logged-in tile shown alone gets this far; a split leaves
        // barUseful false and the button off.
        auto device = getCurrentAddrItem();
        if (device && device->cgiAction == 0) {
            if (device->isDVRServer == 1)
                barUseful = device->bFrameCtrlFlag == 1 || device->supportStreamPath != 0;
            else
                barUseful = device->supportProfile == 1 || (device->resIndependent == 1 && !device->resList().empty()) ||
                            device->webServerID == decode::kLightweightCameraServerId;
        }
    }
    if (barUseful) {
        auto bar = ptzBar();
        // UpdateButtonPosition has the last word: if it returns false, or there is no bar, the
        // button stays off even for a useful device.
        liveBar.ptz = bar && bar->UpdateButtonPosition();
    } else {
        liveBar.ptz = false;
    }
    if (livePanel) livePanel->updateButtonEnable(kBarPTZ, liveBar.ptz);
    // toggleSecondPanel is called only when the PTZ panel is the open one, so the toggle closes
    // it.
    if (!barUseful && getSecondPanel() == kPanelPTZ) toggleSecondPanel(kPanelPTZ, true);
}

// ---------------------------------------------------------------------------- the view's alerts

void VideoViewController::handleAlertClick(int alertId, bool cancelClick) {
    switch (alertId) {
    case kAlertRemoveCamera:
        // Channel 0 means no camera is being edited, so there is nothing to remove.
        if (cancelClick || wifiNVREditChannel == 0) return;
        sessionHost().showActivityView();
        host_->setIsNetworkBusy(true);
        startWiFiNVRRequest(kRemoveCameraRequest, wifiNVREditChannel);
        return;
    // This alert and the removal above are answered before the tablet check below, so they work on
    // both shells.
    case kAlertIVSFail: handleIVSFail(); return;
    default: break;
    }
    if (host_->isPad() || anySubScreenOpen()) return;
    if (alertId == kAlertLedPanel)
        if (auto led = ledPanel()) {
            // The panel is told whether the user confirmed, the reverse of cancelClick.
            led->onAlertReturn(!cancelClick);
            return;
        }
    if (alertId == kAlertPhoneOnly) return;
    // Ids not handled above are taken as the answer to a notification alert.
    answerNotificationAlert(cancelClick);
}

// ---------------------------------------------------------------------------- Wi-Fi recorders

namespace {

// The items of a comma-separated list, empty ones skipped.
std::vector<std::string_view> listItems(std::string_view list) {
    // The views point into the caller's text, which must outlive the returned vector.
    std::vector<std::string_view> items;
    for (size_t start = 0; start < list.size();) {
        // Clamping turns "not found" into the end of the text. For "CH1,,CH3" the ends are 3, 4
        // and 8: the item between the commas is empty and skipped, and the next start, 9, ends the
        // loop.
        const size_t end = std::min(list.find(',', start), list.size());
        if (end > start) items.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

}  // namespace

// True only for the top user level (0) of a Wi-Fi recorder whose record can be locked. Either
// pointer may be null; the lists are copied so that callers work on them with no lock held.
bool VideoViewController::wifiNVRShown(std::string* freeList, std::string* vlossList) {
    auto item = liveCurAddrItem();
    if (!item || item->bWiFiNVR != 1 || item->userLevelID != 0) return false;
    // The Wi-Fi lock is taken before the record's, as in markWiFiNVRChannel. Keep that order in
    // both, or the main and stream threads could block each other.
    std::lock_guard wifi(lockWiFiNVRHandle);
    auto record = liveInfo_.lockRecord(0);
    if (!record) return false;
    const char* list = record->capability.pWiFiChannel;
    if (freeList) *freeList = list ? list : "";
    // strnlen stops at the array's size, so a list that fills it without a terminator is still
    // read within bounds.
    if (vlossList) vlossList->assign(record->vlossList, strnlen(record->vlossList, sizeof record->vlossList));
    return true;
}

void VideoViewController::updateWiFiNVRIcon() {
    if (host_->isPad() || !myView) return;
    std::string freeList, vlossList;
    // Both lists are needed to choose a channel; with either empty the icons stay as they are.
    if (!wifiNVRShown(&freeList, &vlossList) || freeList.empty() || vlossList.empty()) return;
    const int channel = liveview::wifiNVRAddChannel(freeList, vlossList);
    // The channel counts from 1, so 0 or less means there is none to offer.
    if (channel <= 0) return;
    decode::VideoDisplayView* tile = myView->getDVRIndepView(channel - 1);
    if (!tile) return;
    tile->setIconView(decode::kIconAddChannel);
    myView->resetOtherAddView(tile);
}

void VideoViewController::handleWiFiNVRStatusChange() {
    // The split panel has no camera-removal mode to close here; the add icon follows.
    updateWiFiNVRIcon();
}

// Stream thread, inside the frame callback: a channel of a Wi-Fi recorder without a camera is
// drawn black; the tiles change on the main thread.
void VideoViewController::markWiFiNVRChannel(const AddrItem& item, int channel) {
    if (item.bWiFiNVR != 1 || item.userLevelID != 0 || channel < 1 || channel > decode::kVideoChannelCount) return;
    bool empty = false;
    {
        std::lock_guard wifi(lockWiFiNVRHandle);
        auto record = liveInfo_.lockRecord(0);
        if (!record) return;
        if (record->vlossList[0] != '\0' && decode::channelListHas(record->vlossList, channel)) {
            const char* list = record->capability.pWiFiChannel;
            // Whole entries are compared, so "CH1" does not match "CH16".
            const std::string name = "CH" + std::to_string(channel);
            // While the free-channel query is still to answer, a lost channel counts as empty.
            if (item.cgiAction & 0x80) empty = true;
            else if (list)
                for (std::string_view entry : listItems(list)) empty = empty || entry == name;
        }
    }
    // Channel 1 is bit 0, so channel 5 has the value 16.
    const uint64_t bit = uint64_t(1) << (channel - 1);
    const uint64_t before = wifiNVREmpty_.load();
    // This runs for each frame, but an unchanged state ends here, so the main thread gets a task
    // per change and not per picture.
    if (((before & bit) != 0) == empty) return;
    // viewLiveInitCutMode clears the whole mask from the main thread, so the change is an atomic
    // one to this channel's bit alone, not a write-back of the value read above.
    if (empty) wifiNVREmpty_.fetch_or(bit);
    else wifiNVREmpty_.fetch_and(~bit);
    // Both locks are released by now. The tile is looked up again on the main thread because the
    // view or its layout may have changed since.
    postToMain([channel, empty](VideoViewController& self) {
        if (self.myView)
            if (decode::VideoDisplayView* tile = self.myView->getDVRIndepView(channel - 1)) {
                tile->bBlackDraw = empty;
                // Clearing the contents removes the last picture, which would otherwise stay on
                // the tile.
                if (empty) tile->setContents({});
            }
        self.handleWiFiNVRStatusChange();
    });
}
