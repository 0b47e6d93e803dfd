// Recording of live tiles into MOV files, main-thread side: arming, stopping, error stops, and
// the bottom bar's record button that shows and offers it. The frame callback writes the file
// (recordFrame). A file is closed and handed to the album on a
// worker of its own, and the main thread never waits for a frame being handled: when the frame
// lock is busy, the stop is retried on the next turn of the main loop, and the frame in hand
// finds its tile stopped and hands the file over itself.
#include <thread>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "decode/decoder_lib.h"
#include "decode/view/DisplayMask.h"
#include "decode/view/VideoView.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "live/controls/PTZPanel.h"
#include "live/view/ReloginSeam.h"
#include "live/view/SubScreenRules.h"
#include "live/view/VideoViewController.h"

using livecontrols::kBarRecord;
using livecontrols::kTagStream;

void VideoViewController::startRecord(int index) {
    if (index < 0 || index >= decode::kVideoChannelCount) return;
    if (host_->isPhotoAlbumDenied()) {
        host_->DisplayDeviceSettingDenied(0);
        return;
    }
    decode::_tagVIDEOCHANNELS& slot = records_[index];
    if (slot.record != 0 || slot.recSlot >= 0) return;  // recording, or the last file still closing
    slot.recErrCode = 0;
    slot.record = 1;
    ++recordCount_;
    auto item = liveCurAddrItem();
    if (liveBar.recordMode == 2 && (!item || item->videoSupportCH <= 16)) recordCHMask_ |= 1u << (index & 31);
    if (myView) myView->updateRecStatus(true, index);
    if (livePanel && !livePanel->recSelectMode()) livePanel->updateRecButtonMode(1);
    // The stream must not change under the recording.
    enableStreamButtonWhileRecording(false);
}

void VideoViewController::stopRecord(int index) {
    if (index < 0 || index >= decode::kVideoChannelCount) return;
    decode::_tagVIDEOCHANNELS& slot = records_[index];
    if (slot.record != 1) return;
    endRecording(index);
    if (liveBar.recordMode == 2) recordCHMask_ &= ~(1u << (index & 31));
    if (myView) myView->updateRecStatus(false, index);
    recordButtonIdleWhenDone();
}

// With one tile shown and the PTZ button available, the PTZ bar's stream-source button.
void VideoViewController::enableStreamButtonWhileRecording(bool enable) {
    if (currentDisplayMode() != 1 || !livePanel || !livePanel->isPTZEnable()) return;
    if (auto bar = featureBar()) bar->enableButton(kTagStream, enable);
}

// The record button goes back to idle once the recordings it stands for have ended: the one
// stream's, or in per-tile recording every tile's.
void VideoViewController::recordButtonIdleWhenDone() {
    if (liveBar.recordMode >= 2 && getRecordStatus()) return;
    if (livePanel && !livePanel->recSelectMode()) livePanel->updateRecButtonMode(0);
    enableStreamButtonWhileRecording(true);
}

void VideoViewController::endRecording(int index) {
    decode::_tagVIDEOCHANNELS& slot = records_[index];
    slot.record = 0;  // the stream thread's recordSubCH is set again when the next file opens
    --recordCount_;
    saveRecordFile(index);
}

void VideoViewController::saveRecordFile(int index) {
    if (index < 0 || index >= decode::kVideoChannelCount) return;
    decode::_tagVIDEOCHANNELS& slot = records_[index];
    if (slot.record == 1) return;  // a retry never closes a newer recording
    // The slot is read under the frame lock: a frame in hand that saw the tile recording may be
    // opening its file right now, and nothing would close that file once the view stops taking
    // frames.
    std::unique_lock sync(lockThreadSync, std::try_to_lock);
    if (!sync.owns_lock()) {
        kit::RunLoop::main().postDelayed(std::chrono::milliseconds(20), [weak = weakSelf(), index] {
            if (auto self = weak.lock()) self->saveRecordFile(index);
        });
        return;
    }
    const int rec = slot.recSlot.exchange(-1);
    slot.recErrCode = 0;
    if (rec >= 0) closeRecordingFile(rec);
}

void VideoViewController::handOffStoppedRecording(int index) {
    decode::_tagVIDEOCHANNELS& slot = records_[index];
    const int rec = slot.recSlot.exchange(-1);
    if (rec >= 0) closeRecordingFile(rec);
}

void VideoViewController::closeRecordingFile(int rec) {
    vm_log("Converter_End call");
    auto host = host_;
    auto* session = session_;
    auto workers = workers_;
    workers->enter();
    std::thread([host, session, workers, rec] {
        char name[512] = {};
        if (Converter_Close(rec, name) == 1 && name[0]) host->saveMedia(name);
        if (session) session->freeRecorderSlot(rec);
        workers->leave();
    }).detach();
}

void VideoViewController::cancelRecordOfSlot(int index, bool otherChannel) {
    if (otherChannel) cancelRecord2(index);
    else cancelRecord(index);
}

void VideoViewController::cancelRecord(int index) {
    if (index < 0 || index >= decode::kVideoChannelCount || records_[index].record != 1) return;
    endRecording(index);
    if (liveBar.recordMode == 2) recordCHMask_ &= ~(1u << (index & 31));
    const std::string message = std::to_string(index) + "&" + kit::localized("Record is aborted!");
    kit::RunLoop::main().postDelayed(std::chrono::milliseconds(100), [weak = weakSelf(), message] {
        if (auto self = weak.lock()) self->updateRecordUIStatus(message);
    });
}

void VideoViewController::cancelRecord2(int index) {
    if (index < 0 || index >= decode::kVideoChannelCount || records_[index].record != 1) return;
    endRecording(index);
    vm_log("cancelRecord2: slot %d", index);
    kit::RunLoop::main().postDelayed(std::chrono::milliseconds(100), [weak = weakSelf()] {
        if (auto self = weak.lock()) self->updateRecordUIStatus("");
    });
}

void VideoViewController::updateRecordUIStatus(const std::string& message) {
    recordButtonIdleWhenDone();
    if (message.empty()) {
        if (liveBar.recordMode < 2 && myView) myView->updateRecStatus(false, 0);
        return;
    }
    const size_t amp = message.find('&');
    const int index = std::atoi(message.substr(0, amp).c_str());
    if (myView) myView->updateRecStatus(false, index);
    if (amp != std::string::npos) {
        const std::string text = message.substr(amp + 1);
        if (!bBaseAlertShow) recordAlerts.push_back(text);
        showBaseAlert(text, nullptr);
    }
}

void VideoViewController::stopAllRecord(bool quick) {
    for (int i = 0; i < decode::kVideoChannelCount; ++i) {
        if (records_[i].record != 1) continue;
        if (quick) {  // the caller holds lockThreadSync
            records_[i].record = 0;
            records_[i].recordSubCH = 0;
            --recordCount_;
            handOffStoppedRecording(i);
        } else {
            stopRecord(i);
        }
    }
}

// ---------------------------------------------------------------------------- the record button

void VideoViewController::disableRecord() {
    if (livePanel) {
        livePanel->closeRecSelect(false);
        livePanel->updateRecButtonMode(0);
    }
    updateLivePanelButtonEnable(kBarRecord, false);
}

void VideoViewController::enableRecord() {
    if (livePanel ? livePanel->recordEnable : liveBar.recordEnable) updateLivePanelButtonEnable(kBarRecord, true);
}

void VideoViewController::disableKorvelLiteRecord() { updateLivePanelButtonEnable(kBarRecord, false); }

liveview::MultiRecordFacts VideoViewController::multiRecordFacts(const MultiSubItem& sub, int index) const {
    liveview::MultiRecordFacts f;
    f.logined = sub.bLogined;
    f.marks = records_[index].osdStatus;
    f.streamFormat = records_[index].streamFmt;
    f.hardwareH265 = sessionHost().isSupportH265HWDecode();
    if (auto device = sub.childItem.lock()) {
        f.recorder = device->isDVRServer == 1;
        f.liteCamera = device->webServerID == decode::kLightweightCameraServerId;
        f.permitRecord = device->bPermitRecord;
    }
    if (f.recorder && sub.refCH >= 1) {
        if (auto record = liveInfo_.lockRecord(sub.refCH - 1)) {
            const liveview::ChannelListMarks marks = liveview::channelListMarks(*record, sub.subCH);
            f.channelUsable = !marks.lost && !marks.denied;
            f.covertUnlock = record->bCovertUnlock;
        }
    }
    return f;
}

void VideoViewController::updateMultiSingleRecord() {
    auto multi = curMultiItem();
    const int index = curSingleIndex;
    if (!multi || currentDisplayMode() != 1 || index < 0 || index >= int(multi->subItems.size()) ||
        index >= decode::kVideoChannelCount)
        return;
    const liveview::MultiRecordFacts facts = multiRecordFacts(*multi->subItems[size_t(index)], index);
    updateLivePanelButtonEnable(kBarRecord, liveview::multiSingleRecordEnabled(facts));
}

bool VideoViewController::recordCHisDisplay() const {
    return decode::recordCHisDisplay(displayCHMask(), recordCHMask_, !liveCurAddrItem(), maskDeviceChannels(),
                                     recordedChannels());
}

bool VideoViewController::recordStatusValidFor36CH() const {
    return decode::recordStatusValidFor36CH(currentDisplayMode() == 1, getGroupCurrentIndex(), displayCHMask(),
                                            maskDeviceChannels(), recordedChannels());
}

// The record allowance of a switch: a multi-device view may record; a device when its last frame
// was H.264 (or H.265 decoded in hardware), or when it records whatever it streams.
bool VideoViewController::streamRecordable() const {
    SwitchSubject s;
    s.item = liveCurAddrItem();
    return !s.item || subjectRecordable(s);
}

void VideoViewController::updateRecordButtonForLayout(bool swipe) {
    if (livePanel) livePanel->updateRecButtonMode(recordCHisDisplay() ? 1 : 0);
    if (streamRecordable()) enableRecord();
    else if (!swipe) disableRecord();
}

void VideoViewController::updateRecordButtonForChannel(int t) {
    if (t < 0 || t >= decode::kVideoChannelCount) return;
    const bool recording = records_[t].record == 1;
    bool allowed = streamRecordable();
    if (!recording) {
        if (auto multi = curMultiItem()) {
            allowed = t < int(multi->subItems.size()) &&
                      liveview::multiSingleRecordEnabled(multiRecordFacts(*multi->subItems[size_t(t)], t));
        } else if (auto record = liveInfo_.lockRecord(0)) {
            allowed = allowed && liveview::channelValid(*record, t + 1, records_[t].osdStatus);
        }
    }
    if (livePanel) livePanel->updateRecButtonMode(recording ? 1 : 0);
    if (allowed) enableRecord();
    else disableRecord();
}

std::weak_ptr<VideoViewController> VideoViewController::weakSelf() {
    return std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
}
