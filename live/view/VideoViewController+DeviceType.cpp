// Channel queries outside the login-time sequence: the capability asked again for the audio
// panel's NVR buttons, and the camera behind a recorder channel (vendor, capability, status, or
// its detection settings for a settings screen) with the PTZ permission that follows from it.
// Workers write the channel's row under the live state's lock; the main thread decides.
#include <cstring>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "decode/view/TileTouchRules.h"
#include "decode/view/VideoView.h"
#include "device/CGIReplyRecords.h"
#include "live/view/LoginQueryRules.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"

using namespace liveview;

namespace {

constexpr uint16_t kNVRServer = 98;
constexpr uint8_t kGuest = 3;

// Row flags by their numbers.
enum : int {
    // Each number is a byte offset into the channel row, read through rowFlags. The values depend
    // on the order of the fields in _tagZKV_CapabilityCH and must change with it.
    kRowTypeQueried = 0, kRowVideoServer = 1, kRowType = 2, kRowSecondProtocol = 4, kRowCameraState = 39,
    kRowStatusAsked = 46, kRowSourceType = 47, kRowONVIF = 55, kRowOtherMaker = 57,
};
uint8_t* rowFlags(ZKV::_tagZKV_CapabilityCH& row) { return reinterpret_cast<uint8_t*>(&row); }

}  // namespace

// Finds the device to ask and the channel on it. A list channel of 1 or more wins and the sub item
// is then ignored; next comes the sub item's subCH, and last the record's cmdChannel. True
// guarantees a channel from 1 to 64, so callers index rows with n - 1 without another check.
bool VideoViewController::channelQueryTarget(int listChannel, const std::shared_ptr<MultiSubItem>& sub,
                                             QueryTarget& t, int& channel) const {
    channel = 0;
    if (!queryTarget(listChannel >= 1 ? nullptr : sub, t)) return false;
    if (listChannel >= 1) channel = listChannel;
    else if (sub) channel = sub->subCH;
    else if (auto record = liveInfo_.lockRecord(t.channel - 1)) channel = record->cmdChannel;
    return channel >= 1 && channel <= 64;
}

// ----------------------------------------------------------------------- capability again

void VideoViewController::startGetDeviceCapThread() {
    sessionHost().showActivityView();
    host_->setIsNetworkBusy(true);
    startViewWorker([](VideoViewController& self) { self.getDeviceCapThread(); });
}

void VideoViewController::getDeviceCapThread() {
    QueryTarget t;
    // Stays 0 when there is no target, which the finishing treats like a failed request.
    int result = 0;
    if (queryTarget(nullptr, t)) {
        withRecordCapability(t.channel - 1, [&](ZKV::_tagZKV_Capability& cap) {
            cap.bSpare15 = 0;
            int32_t channels = 0;
            result = queryRequest(t, 10, 0, &channels, &cap);
        });
    }
    iNetworkRet = result;
    postToMain([result](VideoViewController& self) { self.finishGetDeviceCapThread(result); });
}

void VideoViewController::finishGetDeviceCapThread(int result) {
    host_->setIsNetworkBusy(false);
    host_->hideActivityView();
    // After any result but 1 the audio panel keeps the button states it had.
    if (result != 1) return;
    if (auto panel = audioChannelPanel()) panel->updateNVRAudioButtonStatus();
}

// ----------------------------------------------------------------------- the camera of a channel

void VideoViewController::startGetDeviceTypeThread(int listChannel, const std::shared_ptr<MultiSubItem>& sub) {
    sessionHost().showActivityView();
    host_->setIsNetworkBusy(true);
    startViewWorker([listChannel, sub](VideoViewController& self) { self.getDeviceTypeThread(listChannel, sub); });
}

// Runs on a worker. Every exit goes through finish, because the activity view and busy mark set at
// the start are taken back only on the main thread.
void VideoViewController::getDeviceTypeThread(int listChannel, const std::shared_ptr<MultiSubItem>& sub) {
    auto finish = [&] {
        postToMain([listChannel, sub](VideoViewController& self) { self.finishGetDeviceTypeThread(listChannel, sub); });
    };
    QueryTarget t;
    int n = 0;
    if (!channelQueryTarget(listChannel, sub, t, n)) {
        vm_log("???getDeviceTypeThread");
        finish();
        return;
    }
    const int index = t.channel - 1;
    const bool list = listChannel >= 1;
    // The detection settings of a settings screen's channel: the row's mask text.
    auto askDetection = [&] {
        int32_t channel = n;
        char* mask = nullptr;
        // The request runs without the record held and leaves its text in mask. The row then takes
        // ownership, after its old text is freed, and mask is cleared so that the last delete[]
        // frees the text only when the record has gone.
        queryRequest(t, 3, 64, &channel, &mask);
        if (auto record = liveInfo_.lockRecord(index)) {
            ZKV::_tagZKV_CapabilityCH& row = record->capability.ch[n - 1];
            delete[] row.pMaskArea;
            row.pMaskArea = mask;
            mask = nullptr;
        }
        delete[] mask;
    };

    bool queried = false;
    if (auto record = liveInfo_.lockRecord(index)) queried = rowFlags(record->capability.ch[n - 1])[kRowTypeQueried] != 0;
    // A settings screen's channel asks for vendor and capability once. Later visits fetch just the
    // detection settings, which may have changed.
    if (list && queried) {
        askDetection();
        finish();
        return;
    }

    int32_t channel = n;
    char vendor[ZKV::kCameraVendorSize] = {};
    // A failed or empty vendor reply does not stop the capability query. The marks are only ever
    // set here, so a missing reply leaves earlier ones standing.
    if (queryRequest(t, 3, 96, &channel, vendor) == 1 && vendor[0]) {
        const VendorMarks marks = vendorMarks(vendor);
        if (auto record = liveInfo_.lockRecord(index)) {
            uint8_t* flags = rowFlags(record->capability.ch[n - 1]);
            if (marks.onvif) flags[kRowONVIF] = 1;
            if (marks.otherMaker) flags[kRowOtherMaker] = 1;
        }
    }
    if (bCloseView()) {
        finish();
        return;
    }
    int result = 0;
    withRecordCapability(index, [&](ZKV::_tagZKV_Capability& cap) {
        cap.bSpare15 = 0;
        int32_t in = n;
        result = queryRequest(t, 10, 0, &in, &cap);
    });
    if (result == 1 && !bCloseView()) {
        if (list) {
            if (auto record = liveInfo_.lockRecord(index)) rowFlags(record->capability.ch[n - 1])[kRowTypeQueried] = 1;
            askDetection();
        } else {
            // On a hybrid device a channel whose source type is not 1 is taken as analogue and
            // gets no status query. The test comes after the capability request, which can refresh
            // the row.
            bool analogue = false;
            if (auto record = liveInfo_.lockRecord(index))
                analogue = t.item->bHybridDVR == 1 && rowFlags(record->capability.ch[n - 1])[kRowSourceType] != 1;
            if (!analogue) {
                withRecordCapability(index, [&](ZKV::_tagZKV_Capability& cap) {
                    int32_t in = n;
                    queryRequest(t, 13, 0, &in, &cap);
                    // Marks that the status was asked, whatever the reply was.
                    rowFlags(cap.ch[n - 1])[kRowStatusAsked] = 1;
                });
            }
        }
    }
    finish();
}

void VideoViewController::finishGetDeviceTypeThread(int listChannel, const std::shared_ptr<MultiSubItem>& sub) {
    host_->hideActivityView();
    host_->setIsNetworkBusy(false);
    // A settings screen needs only the busy state ended; the PTZ decision below is for the live
    // view.
    if (listChannel >= 1) return;
    if (auto bar = ptzBar()) bar->initStatus(false);
    QueryTarget t;
    int n = 0;
    if (currentDisplayMode() != 1 || !channelQueryTarget(0, sub, t, n)) return;
    // The user may have moved to another sub item while the worker was asking; its answer must not
    // set the PTZ state of the new one.
    if (sub && sub != curSubItem()) return;

    ChannelPTZFacts f;
    const AddrItem& e = *t.item;
    f.guest = e.userLevelID == kGuest;
    f.recorder = e.isDVRServer == 1;
    f.nvr = e.webServerID == kNVRServer;
    // records_ has kVideoChannelCount entries, so a higher channel counts as not covered.
    const uint8_t osd = n <= decode::kVideoChannelCount ? records_[n - 1].osdStatus.load() : 0;
    f.covered = (osd & decode::kOsdCovered) != 0;
    if (auto record = liveInfo_.lockRecord(t.channel - 1)) {
        const ZKV::_tagZKV_CapabilityCH& row = record->capability.ch[n - 1];
        const uint8_t* flags = reinterpret_cast<const uint8_t*>(&row);
        const bool lists = record->listMode == 2;
        // In list mode the loss list is searched by channel number. Otherwise the mask has one bit
        // per channel from bit 0, so channel 5 tests 0x10, and channels above 16 read as no loss.
        f.videoLoss = lists ? decode::channelListHas(record->vlossList, n)
                            : n <= 16 && (record->vlossMask & (1u << (n - 1))) != 0;
        f.covertUnlock = record->bCovertUnlock != 0;
        f.cameraState = flags[kRowCameraState];
        f.capValid = record->capability.bValid == 1;
        f.type = flags[kRowType];
        f.secondProtocol = flags[kRowSecondProtocol];
        f.nvrWithFunctions = (f.nvr || e.bHybridDVR == 1) && flags[kRowVideoServer] != 0 && row.pMobileIcon &&
                             row.pMobileIcon[0] != '\0';
        f.dvrPTZType = record->dvrData.device.row[n - 1].deviceCode;
    }
    const ChannelPTZDecision d = channelPTZDecision(f);
    // A refusal ends here with the permission withdrawn, before the preset type or the bar is
    // touched.
    if (d.refused) {
        bPTZFunctionPermit = false;
        disablePtzCommand();
        return;
    }
    if (d.presetSetType != kPresetUnchanged) presetSetType = d.presetSetType;
    // Unlike a refusal, an unsupported type goes on to the bar update, and picture scaling is
    // opened where it is enabled.
    if (d.unsupportedType) {
        disablePtzCommand();
        if (bScaleModeEnable && myView) myView->setScaleModeOpen(true);
    }
    if (auto bar = ptzBar(); bar && bar->UpdateButtonPosition()) {
        bar->setPtzButtonStatus();
        liveBar.ptz = true;
    }
    // Tested after the bar update, so the commands end up disabled whenever the permission is off,
    // whatever the steps above did.
    if (!bPTZFunctionPermit) disablePtzCommand();
    applyLiveBar();
}
