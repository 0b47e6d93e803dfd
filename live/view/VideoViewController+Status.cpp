// The device status of each live frame, applied on the stream thread inside the frame callback
// (lockThreadSync held): the live record is compared and updated under its own lock, the tile
// marks go to the decode slots, the layout count to the video area, and the refreshers the
// status asked for are posted to the main thread in one post that does not wait.
#include <array>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "live/client/frame_record.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/ReloginSeam.h"
#include "live/view/StatusRules.h"
#include "live/view/VideoViewController.h"

using Frame = ZKV::_tagZKV_BITSTREAM_PROPERTIES;

namespace {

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

bool VideoViewController::updateLiveStatus(const Frame& f, int recordIndex, int index,
                                           const std::shared_ptr<AddrItem>& item,
                                           const std::shared_ptr<MultiSubItem>& subItem, MyPadVideoView* padView) {
    if (!item) return false;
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
        for (size_t i = 0; i < multi->subItems.size() && i < subSlots.size(); ++i) {
            const auto& sub = multi->subItems[i];
            if (sub->childItem.lock() != item) continue;
            subSlots[size_t(v.subSlotCount++)] = {uint8_t(i), sub->subCH.load()};
        }
        v.subSlots = subSlots.data();
    }
    for (int i = 0; i < decode::kVideoChannelCount; ++i) v.osd[size_t(i)] = marks[i].osdStatus;

    liveview::StatusOutcome out;
    {
        auto record = liveInfo_.lockRecord(recordIndex);
        if (!record) return false;
        out = liveview::interpretStatus(f, *record, statusEntryOf(*item), v);
    }
    if (index < 0 && !host_->isPad()) markWiFiNVRChannel(*item, f.bMultiSubChannel);
    if (out.marksChanged)
        for (int i = 0; i < decode::kVideoChannelCount; ++i) marks[i].osdStatus = v.osd[size_t(i)];
    if (out.frameCtrlChanged) item->bFrameCtrlOff = v.bFrameCtrlOff ? 1 : 0;
    if ((out.posts & liveview::kRefreshPTZPanelStatus) && padView) {
        padView->isPTZFunctionPermit = v.ptzPermit;
        padView->presetSetType = uint8_t(v.presetSetType);
    } else if (out.posts & liveview::kRefreshPTZPanelStatus) {
        bPTZFunctionPermit = v.ptzPermit;
        presetSetType = v.presetSetType;
    }
    decode::VideoView* area = padView ? static_cast<decode::VideoView*>(padView) : myView.get();
    if (out.cutMode != 0 && area && area->cutModeChange(out.cutMode) && out.clearSwipeOnCut) {
        if (auto record = liveInfo_.lockRecord(recordIndex)) record->swipeCount = 0;
    }
    if (out.posts != 0) {
        const uint32_t posts = out.posts;
        postToMain([posts, item, subItem](VideoViewController& self) { self.applyStatusRefreshes(posts, item, subItem); });
    }
    return out.drop;
}

void VideoViewController::applyStatusRefreshes(uint32_t posts, const std::shared_ptr<AddrItem>& item,
                                               const std::shared_ptr<MultiSubItem>& subItem) {
    for (int bit = 0; bit < int(statusRefreshCount.size()); ++bit)
        if (posts >> bit & 1) ++statusRefreshCount[size_t(bit)];
    if ((posts & liveview::kRefreshDVRStatusIcon) && myView) myView->updateDVRStatusIcon();
    if (posts & liveview::kRefreshSyncServerTime) syncServerTime(item);
    if (posts & liveview::kRefreshFrameRateCtrlStatusDB) updateFrameRateCtrlStatusDB(item);
    if (posts & liveview::kRefreshLiveCamInfo) updateLiveCamInfo();
    refreshOpenPanels(posts);
    if (posts & liveview::kRefreshLiveAlarmOutRelay) updateLiveAlarmOutForRelay();
    // The panels that show the rest (information panel, channel and relay panels, the PTZ bar's
    // buttons) read the live record when they are drawn; their refreshers are counted above.
}

void VideoViewController::updateFrameRateCtrlStatusDB(const std::shared_ptr<AddrItem>& item) {
    // FIELD_QUALITY by the UUID as a bound parameter, with backup.
    if (item) sessionHost().updateAudioDB(item, 11);
}

int VideoViewController::statusRefreshes(uint32_t refresh) const {
    for (int bit = 0; bit < int(statusRefreshCount.size()); ++bit)
        if (refresh == 1u << bit) return statusRefreshCount[size_t(bit)].load();
    return 0;
}
