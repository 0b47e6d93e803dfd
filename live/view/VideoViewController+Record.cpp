// Recording of live tiles into MOV files, main-thread side: arming, stopping, error stops. The
// frame callback writes the file (recordFrame). A file is closed and handed to the album on a
// worker of its own, and the main thread never waits for a frame being handled: when the frame
// lock is busy, the stop is retried on the next turn of the main loop, and the frame in hand
// finds its tile stopped and hands the file over itself.
#include <thread>

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "decode/decoder_lib.h"
#include "decode/view/VideoView.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"

void VideoViewController::startRecord(int index) {
    if (index < 0 || index >= decode::kVideoChannelCount) return;
    decode::_tagVIDEOCHANNELS& slot = records_[index];
    if (slot.record != 0 || slot.recSlot >= 0) return;  // recording, or the last file still closing
    slot.recErrCode = 0;
    slot.record = 1;
    ++recordCount_;
    auto item = liveCurAddrItem();
    if (liveBar.recordMode == 2 && (!item || item->videoSupportCH <= 16)) recordCHMask_ |= 1u << (index & 31);
    if (myView) myView->updateRecStatus(true, index);
}

void VideoViewController::stopRecord(int index) {
    if (index < 0 || index >= decode::kVideoChannelCount) return;
    decode::_tagVIDEOCHANNELS& slot = records_[index];
    if (slot.record != 1) return;
    endRecording(index);
    if (liveBar.recordMode == 2) recordCHMask_ &= ~(1u << (index & 31));
    if (myView) myView->updateRecStatus(false, index);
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

std::weak_ptr<VideoViewController> VideoViewController::weakSelf() {
    return std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
}
