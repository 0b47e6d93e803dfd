// The tile's local recording, per channel: the user's start and stop, the frame path's writing
// into converter slots, and the error stops with their alerts.
//
// Threads: writing runs on the stream thread under the live view's lockThreadSync, everything
// else on the main thread. The stream thread never waits for the main thread: a failed channel
// is fenced off at once (recSlot -2, which writes nothing) and its clean-up posted with the slot
// it held; a format change takes the slot out (recSlot -1) and posts its close. The main thread
// takes a slot out of a record only under lockThreadSync, which it never waits for: when a frame
// holds it, the finish is tried again on the next turn of the main loop.
#include <chrono>
#include <cstring>
#include <ctime>

#include "app/AddrItem.h"
#include "app/LiveViewSeam.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/decoder_lib.h"
#include "decode/view/DisplayMask.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "live/client/frame_record.h"
#include "live/view/FrameRules.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/ReloginSeam.h"

namespace {

constexpr int kFenced = -2;  // a failed recording waiting for its clean-up: nothing is written
constexpr int kButtonRecord = 112;
constexpr int kButtonPTZ = 116;
constexpr auto kUIDelay = std::chrono::milliseconds(100);
constexpr auto kLockRetry = std::chrono::milliseconds(20);

// A channel's report in the live state: its number in the text list (channel-report mode 2), else
// its bit in the 16-bit mask.
bool reported(const app::_tagZKV_LiveCH& live, const char* list, uint16_t mask, int channel) {
    if (live.listMode == 2) return decode::charArrayHasValue(std::string_view(list, strnlen(list, 256)), channel);
    return channel >= 1 && channel <= 16 && (mask & (1u << (channel - 1)));
}

}  // namespace

std::shared_ptr<const decode::DeviceEntry> MyPadVideoView::recordEntry() const {
    std::lock_guard guard(itemLock_);
    return entry_;
}

// ---------------------------------------------------------------------------- start and stop

void MyPadVideoView::startRecord(int index) {
    if (!validIndex(index)) return;
    auto live = padLive();
    if (!live) return;
    if (LiveViewHost* host = live->padHost(); host && host->isPhotoAlbumDenied()) {
        host->DisplayDeviceSettingDenied(0);
        return;
    }
    decode::_tagVIDEOCHANNELS& ch = subCH[index];
    // Recording, or the last file still being taken out (a busy frame lock, an error's clean-up).
    if (ch.record != 0 || ch.recSlot != -1) return;
    ch.recErrCode = 0;
    ch.record = 1;
    live->addPadRecordCount(1);
    auto entry = recordEntry();
    if (recordMode == 2 && entry && entry->videoSupportCH <= 16) recordCHMask |= 1u << (index & 31);
    updateRecStatus(true, index);
    auto* w = wall();
    if (auto* panel = w ? w->livePanelForPad() : nullptr; panel && !panel->recSelectMode()) panel->updateRecButtonMode(1);
    if (displayMode == 1 && live->padPTZPanelOpen()) live->enablePadPTZStreamButton(false);
}

// The stop without its interface step: the file is finished, the counts and the mask follow.
void MyPadVideoView::stopChannelRecord(int index) {
    decode::_tagVIDEOCHANNELS& ch = subCH[index];
    ch.record = 0;
    if (auto live = padLive()) live->addPadRecordCount(-1);
    auto entry = recordEntry();
    if (recordMode == 2 && (!entry || entry->videoSupportCH <= 16)) recordCHMask &= ~(1u << (index & 31));
    finishRecordFile(index);
}

void MyPadVideoView::finishRecordFile(int index) {
    auto live = padLive();
    if (!live) return;
    std::unique_lock sync(live->padLockThreadSync(), std::try_to_lock);
    if (!sync.owns_lock()) {
        // Held until it runs, so the file is closed even when the tile leaves meanwhile; the
        // last holder is the main loop.
        auto self = std::static_pointer_cast<MyPadVideoView>(shared_from_this());
        kit::RunLoop::main().postDelayed(kLockRetry, [self, index] { self->finishRecordFile(index); });
        return;
    }
    decode::_tagVIDEOCHANNELS& ch = subCH[index];
    if (ch.record == 1) return;  // a newer recording took the channel: its file is not this one's
    const int rec = ch.recSlot.load();
    if (rec == kFenced) return;  // the error's clean-up closes it
    ch.recSlot = -1;
    ch.recordSubCH = 0;
    live->savePadRecordFile(rec);
}

void MyPadVideoView::stopRecord(int index) {
    if (!validIndex(index) || subCH[index].record != 1) return;
    stopChannelRecord(index);
    updateRecStatus(false, index);
    auto live = padLive();
    auto* w = wall();
    if (recordMode >= 2 && getRecordStatus()) return;
    if (auto* panel = w ? w->livePanelForPad() : nullptr; panel && !panel->recSelectMode()) panel->updateRecButtonMode(0);
    if (displayMode == 1 && live && w && w->bottomBtnEnable(kButtonPTZ)) live->enablePadPTZStreamButton(true);
}

void MyPadVideoView::stopAllRecord() {
    for (int i = 0; i < decode::kVideoChannelCount; ++i)
        if (subCH[i].record == 1) stopChannelRecord(i);
}

void MyPadVideoView::cancelAllRecord() {
    for (int i = 0; i < decode::kVideoChannelCount; ++i) stopRecord(i);
}

// ---------------------------------------------------------------------------- errors

void MyPadVideoView::cancelRecord() {
    const int index = recErrIndex.load();
    cancelRecordAt(index, validIndex(index) ? subCH[index].recErrCode : 0);
}

void MyPadVideoView::cancelRecord2() { cancelRecord2At(recErrIndex.load()); }

void MyPadVideoView::cancelRecordAt(int index, int code) {
    if (!validIndex(index) || subCH[index].record != 1) return;
    stopChannelRecord(index);
    auto live = padLive();
    std::string message;
    if (code == 3) {
        if (!live || live->padDiskFull()) return;
        live->setPadDiskFull(true);
        message = kit::localized("Disk is full!");
    } else {
        message = std::to_string(index) + "&" + kit::localized("Record is aborted!");
    }
    updateRecordUIStatusLater(message);
}

void MyPadVideoView::cancelRecord2At(int index) {
    if (!validIndex(index) || subCH[index].record != 1) return;
    subCH[index].record = 0;
    if (auto live = padLive()) live->addPadRecordCount(-1);
    finishRecordFile(index);
    updateRecordUIStatusLater({});
}

void MyPadVideoView::updateRecordUIStatusLater(const std::string& message) {
    std::weak_ptr<MyPadVideoView> weak = std::static_pointer_cast<MyPadVideoView>(shared_from_this());
    kit::RunLoop::main().postDelayed(kUIDelay, [weak, message] {
        if (auto self = weak.lock()) self->updateRecordUIStatus(message);
    });
}

void MyPadVideoView::updateRecordUIStatus(const std::string& message) {
    auto live = padLive();
    auto* w = wall();
    auto* panel = w ? w->livePanelForPad() : nullptr;
    if (recordMode < 2 || !getRecordStatus()) {
        if (panel && !panel->recSelectMode()) panel->updateRecButtonMode(0);
        if (displayMode == 1 && live && live->padPTZPanelOpen()) live->enablePadPTZStreamButton(true);
    }
    if (message.empty()) {
        if (recordMode < 2) updateRecStatus(false, 0);
        return;
    }
    if (live && live->padDiskFull()) {
        updateRecStatus(false, -1);
        if (panel) {
            if (panel->recSelectMode()) panel->closeRecSelect();
            panel->updateRecButtonMode(0);
        }
        if (w) w->enableBottomButton(kButtonRecord, false);
        live->showPadRecordAlert(message);
        return;
    }
    const size_t amp = message.find('&');
    updateRecStatus(false, std::atoi(message.substr(0, amp).c_str()));
    if (amp != std::string::npos && live) live->showPadRecordAlert(message.substr(amp + 1));
}

// Stream thread, under lockThreadSync.
void MyPadVideoView::fenceRecording(int index, int code, bool otherChannel) {
    decode::_tagVIDEOCHANNELS& ch = subCH[index];
    const int old = ch.recSlot.exchange(kFenced);
    ch.recErrCode = code;
    recErrIndex = index;
    std::weak_ptr<MyPadVideoView> weak = std::static_pointer_cast<MyPadVideoView>(shared_from_this());
    kit::RunLoop::main().post([weak, live = padLive_, index, old, code, otherChannel] {
        if (auto l = live.lock()) l->savePadRecordFile(old);
        auto self = weak.lock();
        if (!self) return;
        // The index travels with the clean-up: a second channel failing before it runs takes
        // recErrIndex over.
        if (otherChannel) self->cancelRecord2At(index);
        else self->cancelRecordAt(index, code);
        int fenced = kFenced;
        self->subCH[index].recSlot.compare_exchange_strong(fenced, -1);
    });
}

// ---------------------------------------------------------------------------- writing

void MyPadVideoView::recordFrame(int index, const ZKV::_tagZKV_BITSTREAM_PROPERTIES& f) {
    if (!validIndex(index)) return;
    decode::_tagVIDEOCHANNELS& ch = subCH[index];
    if (ch.record != 1) return;
    int rec = ch.recSlot.load();
    if (rec < -1) return;
    auto entry = recordEntry();
    auto live = padLive();
    if (!entry || !live) return;
    const int fmt = f.bStreamFormat;
    const bool isI = f.bIFrame != 0;
    const int32_t kind = isI ? kConverterKeyFrame : 0x1002;
    if (rec >= 0 && ch.recordFmt != fmt) {
        // The file so far is kept; the recording goes on in a new file from the next I frame.
        vm_log("MyPadVideoView recordFmt=%d, bStreamFormat=%d", ch.recordFmt, fmt);
        const int old = ch.recSlot.exchange(-1);
        kit::RunLoop::main().post([weak = padLive_, old] {
            if (auto l = weak.lock()) l->savePadRecordFile(old);
        });
        rec = -1;
    }
    if (rec == -1) {
        if (!isI) return;
        ch.recordFmt = uint8_t(fmt);
        ch.recordSubCH = entry->isDVRServer == 1 ? f.bMultiSubChannel : 0;
        ch.recordVideoType = uint8_t(liveview::recordVideoTypeFor(fmt, server_family(uint16_t(entry->webServerId))));
        ch.recordAudioType = uint8_t(server_jpeg_decode_mode(uint16_t(entry->webServerId)));
        liveview::LiveSessionHost* session = live->padSessionHost();
        const std::string path = liveview::unusedRecordFileName(session ? session->appBackupTempPath() : std::string(),
                                                                std::time(nullptr), entry->uuid, index);
        // The finished name comes back in a bounded buffer: a longer path fails as an opening
        // error rather than being cut.
        if (path.size() >= liveview::kRecordPathMax) {
            vm_log_error("???Record Error Return=%d", -1);
            fenceRecording(index, -1, false);
            return;
        }
        rec = session ? session->getValidSlot(false) : -1;
        ch.recSlot = rec;  // an error below fences it, and its clean-up frees it
        int ret = rec < 0 ? -1
                          : Converter_Init(rec, f.pData, int32_t(f.dwFrameLen), ch.recordVideoType,
                                           ch.recordAudioType, 0, path.c_str(), 0);
        if (ret > 0)
            ret = Converter_WriteFrame(rec, f.pData, int32_t(f.dwFrameLen), ch.recordVideoType, f.dwTimeStamp, f.wWidth,
                                       f.wHeight, kind, nullptr);
        if (ret < 1 || ret == 3) {
            vm_log_error("???Record Error Return=%d", ret);
            fenceRecording(index, ret, false);
            return;
        }
        ch.writeTimeStamp = f.dwTimeStamp;
        ch.lastTimeStamp = f.dwTimeStamp;
        return;
    }
    if (entry->isLoginMode == 0 && ch.recordSubCH != f.bMultiSubChannel) {
        fenceRecording(index, 0, true);
        return;
    }
    const liveview::RecordStamp stamp =
        liveview::recordWriteStamp(f.dwTimeStamp, ch.lastTimeStamp, ch.writeTimeStamp, iFrameRate);
    if (stamp.jumped) vm_log("???Converter_WriteFrame: dwTimeStamp=%u", f.dwTimeStamp);
    const char* finished = nullptr;
    const int ret = Converter_WriteFrame(rec, f.pData, int32_t(f.dwFrameLen), ch.recordVideoType, stamp.stamp, f.wWidth,
                                         f.wHeight, kind, &finished);
    if (ret < 1 || ret == 3) {
        vm_log_error("???Record Error Return=%d", ret);
        fenceRecording(index, ret, false);
        return;
    }
    if (ret == 2 && finished && *finished) {
        // A copy: the converter reuses its buffer at its next split. The host does not wait.
        if (LiveViewHost* host = live->padHost()) host->saveMediaFromOtherThread(std::string(finished));
    }
    ch.writeTimeStamp = stamp.stamp;
    ch.lastTimeStamp = f.dwTimeStamp;
}

// ---------------------------------------------------------------------------- questions

bool MyPadVideoView::cantRecord(int index) const {
    // Out of range first: the checks below read the channel's record.
    auto entry = recordEntry();
    if (!validIndex(index) || !entry || index >= entry->videoSupportCH) return true;
    const decode::_tagVIDEOCHANNELS& ch = subCH[index];
    const uint8_t osd = ch.osdStatus;
    const int channel = index + 1;
    if (auto live = padLive()) {
        if (auto rec = live->liveRecord(entry->loginCH)) {
            if (reported(*rec, rec->vlossList, rec->vlossMask, channel)) return true;
            if ((osd & decode::kOsdCovered) && rec->bCovertUnlock == 0) return true;
            if ((osd & decode::kOsdVideoOver) || reported(*rec, rec->blockedList, rec->blockedMask, channel)) return true;
        } else if (osd & (decode::kOsdCovered | decode::kOsdVideoOver)) {
            return true;
        }
        if (entry->isLoginMode == 2) {
            liveview::LiveSessionHost* session = live->padSessionHost();
            const bool h265 = session && session->isSupportH265HWDecode();
            if (ch.streamFmt != liveview::kFormatH264 && !(ch.streamFmt == liveview::kFormatH265 && h265)) return true;
        }
    }
    return entry->webServerId == decode::kLightweightCameraServerId && !entry->bPermitRecord;
}

bool MyPadVideoView::getRecordStatus() const {
    for (int i = 0; i < decode::kVideoChannelCount; ++i)
        if (subCH[i].record == 1) return true;
    return false;
}

bool MyPadVideoView::getSubRecordStatus(int index) const { return validIndex(index) && subCH[index].record == 1; }

uint8_t MyPadVideoView::getRecord(int index) const { return validIndex(index) ? subCH[index].record.load() : 0; }

bool MyPadVideoView::recordCHisDisplay() const {
    auto entry = recordEntry();
    uint64_t recording = 0;
    for (int i = 0; i < decode::kVideoChannelCount; ++i)
        if (subCH[i].record == 1) recording |= uint64_t(1) << i;
    return decode::recordCHisDisplay(displayCHMask, recordCHMask, false, entry ? entry->videoSupportCH : 0, recording);
}

void MyPadVideoView::disableRecordForPad() {
    auto* w = wall();
    auto* panel = w ? w->livePanelForPad() : nullptr;
    if (!w || !w->bottomBtnEnable(kButtonRecord) || (panel && panel->getButtonHideStatus(kButtonRecord))) return;
    if (panel) panel->updateRecButtonMode(0);
    w->enableBottomButton(kButtonRecord, false);
}

void MyPadVideoView::enableRecordForPad() {
    auto* w = wall();
    auto* panel = w ? w->livePanelForPad() : nullptr;
    auto live = padLive();
    if (!w || w->bottomBtnEnable(kButtonRecord) || (panel && panel->getButtonHideStatus(kButtonRecord))) return;
    if (live && live->padDiskFull()) return;
    w->enableBottomButton(kButtonRecord, true);
}
