// The device status of each live frame, applied on the stream thread inside the frame callback
// (lockThreadSync held): the live record is compared and updated under its own lock, the tile
// marks go to the decode slots, the layout count to the video area, and the refreshers the
// status asked for are posted to the main thread in one post that does not wait.
#include <array>
#include <cstring>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "live/client/frame_record.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/ReloginSeam.h"
#include "live/view/CommandDispatch.h"
#include "live/view/StatusRules.h"
#include "live/view/VideoViewController.h"
#include "live/controls/InformationPanelView.h"
#include "live/controls/LedPanelView.h"
#include "live/controls/LedPanelRules.h"
#include "kit/Banner.h"
#include "kit/Localized.h"
#include "kit/Window.h"
#include "decode/view/TileTouchRules.h"

using Frame = ZKV::_tagZKV_BITSTREAM_PROPERTIES;

namespace {

// Turns the status carried by live frames into record changes, tile marks and button states.
// updateLiveStatus gathers the item's and the controller's state, lets interpretStatus compare the
// frame with the locked live record, copies back what changed and posts one mask of refresh bits.
// On the main thread applyStatusRefreshes counts those bits and calls the matching refreshers,
// many of which read the record again instead of the frame. refreshAfterCommand reaches some of
// the same refreshers once a command is done. Record locks are held only while fields are read or
// written and are let go before a panel or button is updated.
liveview::StatusEntry statusEntryOf(const AddrItem& item) {
    liveview::StatusEntry e;
    e.webServerID = item.webServerID;
    e.isDVRServer = item.isDVRServer != 0;
    e.isLoginMode = item.isLoginMode;
    e.userLevelID = item.userLevelID;
    e.cgiAction = item.cgiAction;
    e.bHybridDVR = item.bHybridDVR != 0;
    e.avOption = item.avOption;
    e.isNeedDisplayOSD = item.isNeedDisplayOSD != 0;
    e.videoSupportCH = item.videoSupportCH;
    return e;
}

}  // namespace

// The result tells whether the frame is to be dropped. It is false without an item or a live
// record, true when index points past the current multi item's tiles or there is no multi item,
// and otherwise what interpretStatus decided. A negative index means the frame belongs to no
// sub-item.
bool VideoViewController::updateLiveStatus(const Frame& f, int recordIndex, int index,
                                           const std::shared_ptr<AddrItem>& item,
                                           const std::shared_ptr<MultiSubItem>& subItem, MyPadVideoView* padView) {
    if (!item) return false;
    // v carries state both ways: interpretStatus reads it, and its marks, permission, preset type
    // and frame control flag are copied back below where the outcome says they changed.
    liveview::StatusView v;
    v.index = index;
    v.displayMode = currentDisplayMode();
    v.displayCHMask = displayCHMask();
    v.infoPanelShow = bInfoPanelShow();
    v.curSingleIndex = curSingleIndex;
    v.curAnimationView = curAnimationView();
    v.skipEPTZStatus = bSkipEPTZStatus;
    v.ptzPermit = bPTZFunctionPermit;
    v.presetSetType = presetSetType;
    v.thirdPanel = shownThirdPanel_;
    v.thirdPanelMode = shownThirdMode_;
    v.ledPanelPresent = shownLedPanel_;
    v.bFrameCtrlOff = item->bFrameCtrlOff != 0;
    if (myView) v.videoWidth = myView->iVideoWidth;
    // A tablet tile carries its own layout, permission flags and channel marks.
    decode::_tagVIDEOCHANNELS* marks = records_;
    if (padView) padStatusView(*padView, v, marks);
    std::array<liveview::StatusSubSlot, decode::kVideoChannelCount> subSlots;
    if (index >= 0) {
        auto multi = curMultiItem();
        if (!multi || size_t(index) >= multi->subItems.size()) return true;
        v.isCurSubItem = multi->curSubItem.lock() == subItem;
        v.allSameDevice = multi->bAllSameDevice;
        // Collects the tiles that show this same device. If it sits in tiles 0 and 2 with channels
        // 1 and 5, the slots become {0,1} and {2,5} and the count 2. The loop bound also keeps the
        // count within the array.
        for (size_t i = 0; i < multi->subItems.size() && i < subSlots.size(); ++i) {
            const auto& sub = multi->subItems[i];
            if (sub->childItem.lock() != item) continue;
            subSlots[size_t(v.subSlotCount++)] = {uint8_t(i), sub->subCH.load()};
        }
        // Points into a local array, so v must not be kept beyond this call.
        v.subSlots = subSlots.data();
    }
    for (int i = 0; i < decode::kVideoChannelCount; ++i) v.osd[size_t(i)] = marks[i].osdStatus;

    liveview::StatusOutcome out;
    {
        // The block ends the record lock before the layout change and before the second lockRecord
        // on the same index further down.
        auto record = liveInfo_.lockRecord(recordIndex);
        if (!record) return false;
        out = liveview::interpretStatus(f, *record, statusEntryOf(*item), v);
    }
    if (index < 0 && !host_->isPad()) markWiFiNVRChannel(*item, f.bMultiSubChannel);
    // Marks are written back only on a change, so an ordinary frame leaves the tile slots
    // untouched.
    if (out.marksChanged)
        for (int i = 0; i < decode::kVideoChannelCount; ++i) marks[i].osdStatus = v.osd[size_t(i)];
    if (out.frameCtrlChanged) item->bFrameCtrlOff = v.bFrameCtrlOff ? 1 : 0;
    // Permission and preset type belong to the tile when there is one, otherwise to the
    // controller. They are stored before the post, so updatePTZPanelStatus finds the new values
    // when it runs.
    if ((out.posts & liveview::kRefreshPTZPanelStatus) && padView) {
        padView->isPTZFunctionPermit = v.ptzPermit;
        padView->presetSetType = uint8_t(v.presetSetType);
    } else if (out.posts & liveview::kRefreshPTZPanelStatus) {
        bPTZFunctionPermit = v.ptzPermit;
        presetSetType = v.presetSetType;
    }
    decode::VideoView* area = padView ? static_cast<decode::VideoView*>(padView) : myView.get();
    // The order of the tests matters: cutModeChange is called only for a non-zero mode with an
    // area present, and the swipe count is cleared only if that call returned true.
    if (out.cutMode != 0 && area && area->cutModeChange(out.cutMode) && out.clearSwipeOnCut) {
        if (auto record = liveInfo_.lockRecord(recordIndex)) record->swipeCount = 0;
    }
    if (out.posts != 0) {
        const uint32_t posts = out.posts;
        // The shared pointers are captured by value, which keeps the item and sub-item alive until
        // the main thread has run the refreshers.
        postToMain([posts, item, subItem](VideoViewController& self) { self.applyStatusRefreshes(posts, item, subItem); });
    }
    return out.drop;
}

void VideoViewController::applyStatusRefreshes(uint32_t posts, const std::shared_ptr<AddrItem>& item,
                                               const std::shared_ptr<MultiSubItem>& subItem) {
    // Each requested bit raises its own counter, so posts of binary 101 adds one to counters 0 and
    // 2. The counting comes before the refreshers and does not depend on whether they find
    // anything to update.
    for (int bit = 0; bit < int(statusRefreshCount.size()); ++bit)
        if (posts >> bit & 1) ++statusRefreshCount[size_t(bit)];
    if ((posts & liveview::kRefreshDVRStatusIcon) && myView) myView->updateDVRStatusIcon();
    if (posts & liveview::kRefreshSyncServerTime) syncServerTime(item);
    if (posts & liveview::kRefreshFrameRateCtrlStatusDB) updateFrameRateCtrlStatusDB(item);
    if (posts & liveview::kRefreshLiveCamInfo) updateLiveCamInfo();
    using namespace liveview;
    if (posts & kRefreshPTZPanelStatus) updatePTZPanelStatus();
    if (posts & kRefreshPlaybackPanelStatus) updatePlaybackPanelStatus();
    if (posts & kRefreshFrameRateCtrlStatus) updateFrameRateCtrlStatus(item);
    if (posts & kRefreshLiveAlarmOut) updateLiveAlarmOut();
    if (posts & kRefreshLiveManualRecord) updateLiveManualRecord();
    if (posts & kRefreshDPTZRelateStatus2)
        if (auto bar = featureBar()) bar->updateDPTZRelateStatus2();
    if (posts & kRefreshLiveIRControl) updateLiveIRControl();
    if (posts & kRefreshFaceStatus) updateFaceStatus();
    if (posts & kRefreshLiveLED) updateLiveLED();
    if (posts & kRefreshDVRCHStatus) updateDVRCHStatus();
    if (posts & kRefreshDVRCHStatus2) updateDVRCHStatus2(item);
    if (posts & kRefreshNVRAudioStatus) updateNVRAudioStatus();
    if (posts & kRefreshNVREPTZStatus) updateNVREPTZStatus();
    if (posts & kRefreshMultiEPTZStatus) updateMultiEPTZStatus(subItem);
    // Needs the web view as well as the bit; without it the request is counted but has no other
    // effect.
    if ((posts & liveview::kRefreshHAStatus) && haWebView) RefreshHAStatus();  // updateHAStatus
    if (posts & kRefreshLiveAlarmOutRelay) updateLiveAlarmOutForRelay();
    // The information panel's rows read the live record when they are drawn.
    refreshOpenPanels(posts & (kRefreshLiveSubChannel | kRefreshLiveResolution | kRefreshLiveQuality |
                               kRefreshLiveServerTime | kRefreshLiveOnlineUser));
}

void VideoViewController::updateFrameRateCtrlStatusDB(const std::shared_ptr<AddrItem>& item) {
    // FIELD_QUALITY by the UUID as a bound parameter, with backup.
    if (item) sessionHost().updateAudioDB(item, 11);
}

// Answers for exactly one bit: a mask of binary 100 returns counter 2, while 0 or a combination
// such as binary 110 matches no bit and returns 0.
int VideoViewController::statusRefreshes(uint32_t refresh) const {
    for (int bit = 0; bit < int(statusRefreshCount.size()); ++bit)
        if (refresh == 1u << bit) return statusRefreshCount[size_t(bit)].load();
    return 0;
}

// ------------------------------------------------------------------------- refreshers

void VideoViewController::updatePTZPanelStatus() {
    if (curAnimationView() == 13 || !bReadyShow()) return;
    std::shared_ptr<AddrItem> item;
    std::shared_ptr<MultiSubItem> sub;
    int recordIndex = 0;
    bool permit = bPTZFunctionPermit;
    // Finds the device and its record. A tablet takes the single tile's item and its loginCH, a
    // phone the current device with record 0, or else the single sub-item with its refCH. Both
    // numbers start at 1, hence the minus one. sub stays null except in the last case.
    if (host_->isPad()) {
        auto tile = padSingleView();
        item = tile ? tile->pCurItem() : nullptr;
        permit = tile && tile->isPTZFunctionPermit;
        if (item) recordIndex = item->loginCH - 1;
    } else if ((item = liveCurAddrItem())) {
        recordIndex = 0;
    } else if ((sub = singleSubItem())) {
        item = sub->childItem.lock();
        recordIndex = sub->refCH - 1;
    }
    // Tested before the item, so PTZ is also switched off when no device was found.
    if (!permit) {
        disablePtzCommand();
        return;
    }
    if (!item) return;
    // A recorder channel's camera is asked for once per login; its answer decides PTZ.
    bool ask = false;
    if (auto record = liveInfo_.lockRecord(recordIndex)) {
        const int c = record->cmdChannel;
        // cmdChannel starts at 1 and the capability table has index 0 for it: channel 9 uses row 8
        // and tests bit 8 of wZirkChannels. That mask is consulted only up to channel 16.
        if (c >= 1 && c <= 64) {
            ZKV::_tagZKV_CapabilityCH& row = record->capability.ch[c - 1];
            const bool needs = item->webServerID == liveview::kNvrServerFamily ||
                               (item->bHybridDVR == 1 && row.sourceType == 1) ||
                               (c <= 16 && (record->capability.wZirkChannels >> (c - 1) & 1) != 0);
            if (row.bSpare0 == 0 && needs) {
                // Set under the lock and before the thread starts, so another status arriving
                // while the answer is pending does not ask again.
                row.bSpare0 = 1;
                ask = true;
            }
        }
    }
    // Started after the lock is released. When nothing has to be asked, the finishing step runs
    // directly with the same arguments.
    if (ask) startGetDeviceTypeThread(0, sub);
    else finishGetDeviceTypeThread(0, sub);
}

void VideoViewController::updatePlaybackPanelStatus() {
    bool on = false;
    // Without a live record the panel is told that playback is off.
    if (auto record = liveInfo_.lockRecord(0)) on = record->viewFlag == 1;
    if (livePanel) livePanel->updateRemotePlayMode(on);
}

void VideoViewController::updateFrameRateCtrlStatus(const std::shared_ptr<AddrItem>& item) {
    auto bar = featureBar();
    if (!bar) return;
    if (host_->isPad()) {
        auto tile = padSingleView();
        // Comparing the item pointers keeps a status from another tile's device off the button,
        // which shows the single tile only. The layout is searched as well, since the button need
        // not be on the bar.
        if (!item || !tile || tile->pCurItem() != item || getCurrLevel() != 1 ||
            getSecondPanel() != livecontrols::kPanelPTZ || !bar->layout().find(livecontrols::kTagFrameCtrl))
            return;
        bar->updateButtonStatus(livecontrols::kTagFrameCtrl, item->bFrameCtrlOff == 1);
        return;
    }
    // With a single device on a phone the current item decides, not the one passed in. The passed
    // item is used only below, where no single device is current.
    if (auto current = liveCurAddrItem()) {
        bar->updateButtonStatus(livecontrols::kTagFrameCtrl, current->bFrameCtrlOff == 1);
        sessionHost().updateAudioDB(current, 9);
        return;
    }
    if (item && livePanel && livePanel->isPTZEnable() && bar->layout().find(livecontrols::kTagFrameCtrl))
        bar->updateButtonStatus(livecontrols::kTagFrameCtrl, item->bFrameCtrlOff == 1);
}

// Copies what the button refreshers need out of the live record, so its lock is gone by the time
// they touch the bar. It returns false, leaving out unfinished, unless one channel is shown with
// PTZ permitted and its index lies in 0 to 63. Callers must not use out after false.
bool VideoViewController::shownChannelForRefresh(ShownChannel& out) {
    std::shared_ptr<AddrItem> item;
    if (host_->isPad()) {
        auto tile = padSingleView();
        if (!tile || getCurrLevel() != 1 || tile->displayMode != 1 || !tile->isPTZFunctionPermit) return false;
        item = tile->pCurItem();
    } else {
        if (currentDisplayMode() != 1 || !bPTZFunctionPermit) return false;
        item = getCurrentAddrItem();
    }
    // Recorders outside the NVR family keep alarm output state in the record's own mask or list;
    // for other devices it comes from the channel's capability row.
    const bool ownOutputs = item && item->isDVRServer == 1 && item->webServerID != liveview::kNvrServerFamily;
    const int channels = item ? int(item->videoSupportCH) : 0;
    int index = -1;
    app::LiveCHRef record = getCurrentCHInfo(&index);
    if (!record || index < 0 || index >= 64) return false;
    const ZKV::_tagZKV_CapabilityCH& row = record->capability.ch[index];
    // flags is a raw byte copy of the row, and the kRow constants index into it. A change to the
    // row's layout must be matched in those constants, or the buttons will read the wrong bytes.
    std::memcpy(out.flags, &row, sizeof out.flags);
    out.focusZoneOn = row.focusZone.spare[1];
    out.recStatusValid = record->bRecStatusValid != 0;
    if (ownOutputs) {
        // The mask counts from 0 and the list from 1: index 2 tests bit 2 on a device with up to
        // 16 channels, but looks for channel 3 in the list of a larger one.
        out.localAlarmOut = channels <= 16 ? index < 32 && (record->alarmOutMask >> index & 1) != 0
                                           : decode::channelListHas(record->alarmOutList, index + 1);
    } else {
        out.localAlarmOut = row.bAlarmOutOn != 0;
    }
    out.index = index;
    return true;
}

void VideoViewController::refreshLedPanel(int mode) {
    // Values are reloaded only if the LED panel is open in the mode the status concerns, so a
    // panel showing another setting keeps its values.
    if (getThirdPanel() != livecontrols::kPanelLed) return;
    if (auto led = ledPanel(); led && led->mode() == mode) led->setCompoValue();
}

void VideoViewController::updateLiveAlarmOut() {
    ShownChannel c;
    if (!shownChannelForRefresh(c)) return;
    if (auto bar = featureBar()) bar->updateButtonStatus(livecontrols::kTagAlarmOut, c.localAlarmOut);
    // The panel reload applies only to the recorders whose outputs come from the record's mask or
    // list. For other devices just the button changes.
    auto item = getCurrentAddrItem();
    if (item && item->isDVRServer == 1 && item->webServerID != liveview::kNvrServerFamily)
        refreshLedPanel(livecontrols::kLedAlarmOutDuration);
}

void VideoViewController::updateLiveIRControl() {
    ShownChannel c;
    if (!shownChannelForRefresh(c)) return;
    // The byte is an off flag, so the button is lit when it is 0.
    if (auto bar = featureBar()) bar->updateButtonStatus(livecontrols::kTagIR, c.flags[livecontrols::kRowIROff] == 0);
    refreshLedPanel(livecontrols::kLedIR);
}

void VideoViewController::updateLiveLED() {
    ShownChannel c;
    if (!shownChannelForRefresh(c)) return;
    if (auto bar = featureBar()) bar->updateButtonStatus(livecontrols::kTagLED, c.flags[livecontrols::kRowLEDAuto] == 1);
    refreshLedPanel(livecontrols::kLedLevel);
}

void VideoViewController::updateLiveManualRecord() {
    ShownChannel c;
    if (!shownChannelForRefresh(c)) return;
    if (host_->isPad() && getSecondPanel() != livecontrols::kPanelPTZ) return;
    auto item = getCurrentAddrItem();
    bool on;
    // A non-zero byte at kRowRecordBy7 means that the byte after it holds the recording state.
    // Otherwise bRecStatusValid decides, and the button stays off for the NVR family or when there
    // is no item.
    if (c.flags[livecontrols::kRowRecordBy7]) on = c.flags[livecontrols::kRowRecordBy7 + 1] != 0;
    else on = item && item->webServerID != liveview::kNvrServerFamily && c.recStatusValid;
    if (auto bar = featureBar()) bar->updateButtonStatus(livecontrols::kTagRecord, on);
}

void VideoViewController::updateFaceStatus() {
    ShownChannel c;
    if (!shownChannelForRefresh(c)) return;
    if (auto bar = featureBar()) bar->updateFaceStatus(c.flags[livecontrols::kRowFaceState] != 3);
}

void VideoViewController::updateLiveFocusZone() {
    ShownChannel c;
    if (!shownChannelForRefresh(c)) return;
    if (auto bar = featureBar()) bar->updateButtonStatus(livecontrols::kTagFocusZone, c.focusZoneOn == 1);
}

// Auto move has no button of its own on the bar: the call keeps the bar's looks in step only
// through the buttons that switch it (swipe, focus zone).
void VideoViewController::updateLiveAutoMove() {
    ShownChannel c;
    if (!shownChannelForRefresh(c)) return;
    vm_log("updateLiveAutoMove: %d", int(c.flags[livecontrols::kRowAutoMoveOn]));
}

// Reads the row of the record's cmdChannel and not the shown index, and does not ask for PTZ
// permission as shownChannelForRefresh does. A missing record or a channel outside 1 to 64 leaves
// the button as it was.
void VideoViewController::updateNVREPTZStatus() {
    if (host_->isPad()) {
        auto tile = padSingleView();
        if (!tile || getCurrLevel() != 1 || getSecondPanel() != livecontrols::kPanelPTZ) return;
    }
    bool on = false;
    {
        std::shared_ptr<AddrItem> item = getCurrentAddrItem();
        if (!item) return;
        auto record = liveInfo_.lockRecord(host_->isPad() ? item->loginCH - 1 : 0);
        if (!record || record->cmdChannel < 1 || record->cmdChannel > 64) return;
        on = record->capability.ch[record->cmdChannel - 1].bSpare37 == 1;
    }
    if (auto bar = featureBar()) bar->updateButtonStatus(livecontrols::kTagEPTZ, on);
}

void VideoViewController::updateMultiEPTZStatus(const std::shared_ptr<MultiSubItem>& sub) {
    // Both numbers start at 1, so 0 means unset and would give index -1. Channel 64 maps to the
    // last row that is accepted, 63.
    if (!sub || sub->refCH == 0 || sub->subCH == 0 || sub->subCH > 64) return;
    bool on = false;
    if (auto record = liveInfo_.lockRecord(sub->refCH - 1)) on = record->capability.ch[sub->subCH - 1].bSpare37 == 1;
    else return;
    if (auto bar = featureBar()) bar->updateButtonStatus(livecontrols::kTagEPTZ, on);
}

void VideoViewController::updateDVRCHStatus() {
    if (auto channels = chPanel()) channels->UpdateStatusWithVloss();
}

void VideoViewController::updateDVRCHStatus2(const std::shared_ptr<AddrItem>&) {
    if (auto channels = chPanel()) channels->UpdateStatusWithVloss();
}

void VideoViewController::updateNVRAudioStatus() {
    // Skips the capability query while the view is not ready.
    if (!bReadyShow()) return;
    // startGetDeviceCapThread shows the activity indicator and sets network-busy itself.
    startGetDeviceCapThread();
}

void VideoViewController::showNVRDPTZAlert() {
    std::shared_ptr<AddrItem> item;
    if (host_->isPad()) {
        auto tile = padSingleView();
        if (!tile || getCurrLevel() != 1) return;
        item = tile->pCurItem();
    } else {
        item = liveCurAddrItem();
    }
    if (!item || item->webServerID != liveview::kNvrServerFamily || item->streamPath != 2 ||
        item->showDPTZAlertMsg != 0)
        return;
    // Set before the window is looked up, so the notice is tried once per item: if there is no
    // window at that moment, later calls for this item return early.
    item->showDPTZAlertMsg = 1;
    kit::Window* window = view() ? view()->window() : nullptr;
    if (!window) return;
    // The banner is made on first use and then reused, so further devices show their notice
    // through the same object.
    if (!dptzBanner) dptzBanner = kit::make<kit::Banner>();
    dptzBanner->show(*window,
                     kit::localized("DPTZ Operations are not independent from the remote site, and they may be "
                                    "recorded to the recorder."),
                     std::chrono::seconds(5));
}

void VideoViewController::updateResolution(const std::shared_ptr<AddrItem>& item) {
    if (!item) return;
    startViewWorker([item](VideoViewController& self) { self.updateResThread(item); });
}

void VideoViewController::updateResThread(const std::shared_ptr<AddrItem>& item) {
    // A resolution of 0 means there is nothing to send.
    if (item->resolution == 0) return;
    QueryTarget t;
    // The worker starts later than the request, and the shown device may have changed by then.
    // Comparing the items stops one device's settings from being sent to another.
    if (!queryTarget(nullptr, t) || t.item != item) return;
    // The stream settings alone: video mode 4, resolution used; the answer changes nothing here.
    app::ResolutionRequest in{};
    in.resolution = item->resolution;
    in.quality = item->quality;
    in.videoFormat = item->videoFMT;
    in.videoMode = 4;
    in.onlyResolution = 1;
    queryRequest(t, 3, 4, &in, nullptr);
}

// ------------------------------------------------------------------------- after a command

void VideoViewController::refreshAfterCommand(int action, int params) {
    using namespace liveview;
    using namespace livecontrols;
    // May be null. The record edits in the cases below are made even so, and only the button
    // updates are skipped.
    auto bar = featureBar();
    switch (action) {
    case kActionIR: updateLiveIRControl(); break;
    case kActionRecorderKey:
        if (params == kTagIR) updateLiveIRControl();
        break;
    case kActionPTZ: {
        auto item = getCurrentAddrItem();
        bool eptzSupported = false, eptzOn = false, faceOn = false;
        {
            int index = -1;
            app::LiveCHRef record = getCurrentCHInfo(&index);
            // This break leaves the whole switch, so without a usable channel neither the record
            // nor a button is touched.
            if (!record || index < 0 || index >= 64) break;
            ZKV::_tagZKV_CapabilityCH& row = record->capability.ch[index];
            // A smart zoom that went on ends face detection and digital PTZ on the device.
            if ((params == kTagSmartZoom || params == kTagSmartZoom10) && row.bSmartZoom) {
                row.bFaceDetect = 0;
                row.bDPTZOn = 0;
            }
            // Read after the clearing above, so the face button shows off at once after a smart
            // zoom. The values are copied out because the bar is updated only when the record has
            // been let go.
            eptzSupported = row.bEPTZ != 0;
            eptzOn = row.bSpare37 == 1;
            faceOn = row.bFaceDetect != 0;
        }
        if (!bar) break;
        if (params == 62 && eptzSupported && item && item->webServerID != kNvrServerFamily)
            bar->updateButtonStatus(kTagEPTZ, eptzOn);
        else if (params == kTagFace)
            bar->updateButtonStatus(kTagFace, faceOn);
        break;
    }
    case kActionDigitalPTZ: {
        bool dptzOn = false;
        {
            int index = -1;
            app::LiveCHRef record = getCurrentCHInfo(&index);
            if (record && index >= 0 && index < 64) {
                ZKV::_tagZKV_CapabilityCH& row = record->capability.ch[index];
                dptzOn = row.bDPTZOn != 0;
                if (dptzOn) {
                    // Digital PTZ going on ends smart zoom, face detection and focus zone in the
                    // record. Turning it off brings none of them back.
                    row.bSmartZoom = 0;
                    row.bFaceDetect = 0;
                    row.focusZone.spare[1] = 0;
                }
            }
        }
        // Called after the block because it locks the record again through shownChannelForRefresh,
        // and then finds the focus zone byte already cleared.
        if (dptzOn) updateLiveFocusZone();
        if (bar) bar->updateDPTZRelateStatus();
        break;
    }
    case kActionAlarmOut: {
        auto item = getCurrentAddrItem();
        if (!item) break;
        int index = -1;
        int sourceType = 0;
        {
            app::LiveCHRef record = getCurrentCHInfo(&index);
            if (!record || index < 0 || index >= 64) break;
            sourceType = record->capability.ch[index].sourceType;
        }
        // Where the command switched the output over (cameras, NVRs, hybrid network channels).
        const bool switched = item->bHybridDVR == 1 ? sourceType != 0
                                                    : item->isDVRServer != 1 || item->webServerID == kNvrServerFamily;
        if (switched) updateLiveAlarmOut();
        break;
    }
    case kActionLEDAuto: updateLiveLED(); break;
    case kActionFocusZone: updateLiveFocusZone(); break;
    case kActionArm: {
        bool armed = false;
        // The enable flag belongs to the whole device and not to a channel row, so no index is
        // asked for. Without a record the button shows disarmed.
        if (app::LiveCHRef record = getCurrentCHInfo(nullptr)) armed = record->capability.bRereDiziEnable != 0;
        if (bar) bar->updateButtonStatus(kTagSecurity, armed);
        break;
    }
    default: break;
    }
}

void VideoViewController::refreshAfterFailedCommand(int action, int params) {
    // Only these three PTZ parameters concern the LED panel; any other failed command leaves the
    // panels as they are.
    if (action != liveview::kActionPTZ || (params != 311 && params != 316 && params != 317)) return;
    if (getThirdPanel() != livecontrols::kPanelLed) return;
    if (auto led = ledPanel()) led->Reset();
}

void VideoViewController::updateFMVersion() {
    if (!bInfoPanelShow() || !infoPanel) return;
    std::string firmware;
    // Copied under the lock, with strnlen guarding against a field without a terminator. If there
    // is no record the panel receives an empty string.
    if (auto record = liveInfo_.lockRecord(0))
        firmware.assign(record->firmwareVersion, strnlen(record->firmwareVersion, sizeof record->firmwareVersion));
    infoPanel->updateFMVersion(firmware);
}
