/*
 * Reads the records of a recording, which may still be growing, on one thread and puts their
 * frames into the rings of the video and audio pins. Each pass of run looks at the stop event, the
 * pause and the restart requests, picks the next record from position_, direction and speed, and
 * hands it to deliver. The result of deliver decides whether play moves on, tries again or ends.
 * Seeks arrive through playPosition and the pins' stopRequest, so only the play thread moves
 * position_. Record numbers start at 1, and 0 stands for none.
 */
#include "playback/engine/ZKVPlayThread.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "compat/Log.h"
#include "playback/engine/ZKVPBEngine.h"
#include "playback/engine/SessionLink.h"
#include "playback/engine/ZKVPacing.h"
#include "stream/readers/ZKVAssembly.h"
#include "stream/readers/ZkvRecord.h"

namespace ZKVPB {

namespace {

constexpr DWORD kCaughtUpMs = 100;   // a look at the download every 100 ms once caught up
constexpr size_t kHeadBytes = 512;  // a segment's main header with its extension block

uint8_t streamFormatOfKind(uint8_t kind) {
    switch (kind) {
    case ZKV::kZkvKindMpeg4: case ZKV::kZkvKindMpeg4First: return kFormatMpeg4;
    case ZKV::kZkvKindMjpeg: return kFormatJpeg;
    case ZKV::kZkvKindH264: return kFormatH264;
    case ZKV::kZkvKindH265: return kFormatH265;
    default: return kind;
    }
}

bool isSound(uint8_t kind) {
    return kind == ZKV::kZkvKindAudioDefault || kind == ZKV::kZkvKindUlaw || kind == ZKV::kZkvKindPcm ||
           kind == ZKV::kZkvKindAudio9 || kind == ZKV::kZkvKindPcm16 || kind == ZKV::kZkvKindPcm16_2;
}

// The interval to the previous time stamp of the same stream; `fallback` for a jump.
uint32_t intervalFrom(int64_t* previous, uint32_t now, uint32_t fallback) {
    // A negative value means that no frame came before, which gives 0. From 1000 to 1040 the
    // result is 40; from 1000 to 900, or a step over 5000, it is the fallback. The new stamp is
    // stored even for a jump, so the next interval is measured from it.
    const int64_t before = *previous;
    *previous = now;
    if (before < 0) return 0;
    const int64_t d = int64_t(now) - before;
    if (d >= 0 && d <= 5000) return uint32_t(d);
    vm_log("??#%d PL: error. pStreamInfo->dwImageTimeInterval=%d\n", __LINE__, int(d));
    return fallback;
}

}  // namespace

// The stop event is manual-reset: once set it stays set, so whichever wait in run comes next sees
// it.
CZKVPlayLoader::CZKVPlayLoader(int id, const tagZKVPB_Init& init, PlayFeed feed, CZKVPB_VOutPin* video,
                               CZKVPB_AOutPin* audio)
    : id_(id), init_(init), feed_(std::move(feed)), video_(video), audio_(audio),
      stopEvent_(CreateEvent(nullptr, true, false, nullptr)) {}

// The thread has to be joined before the files are closed, since it reads through these handles.
CZKVPlayLoader::~CZKVPlayLoader() {
    Stop();
    for (auto& [n, f] : segments_) std::fclose(f);
    if (grp_) std::fclose(grp_);
    CloseHandle(stopEvent_);
}

int CZKVPlayLoader::Start() {
    if (started_) return 1;
    // Counted up before the thread exists and down as the last act of run, so TC covers the
    // thread's whole life.
    ++TC;
    thread_ = std::thread([this] { run(); });
    started_ = true;
    return 1;
}

int CZKVPlayLoader::Stop() {
    if (!started_) return 1;
    // The thread sees the event within its bounded waits (100 ms at most).
    SetEvent(stopEvent_);
    // Must not be reached from the play thread itself, for instance from inside a host callback
    // called by notify: a thread cannot join itself.
    thread_.join();
    started_ = false;
    return 1;
}

void CZKVPlayLoader::notify(int code, const char* text) {
    if (init_.messageCallback) init_.messageCallback(id_, code, text, init_.user);
}

bool CZKVPlayLoader::openGroup() {
    grp_ = std::fopen(groupPath().c_str(), "rb");
    const auto head = grp_ ? ZKV::LoadGRPHead1(grp_) : std::nullopt;
    if (!head) {
        vm_log_warning("???#%d ZKVPB PL: LoadGRPHead1() error. \n", __LINE__);
        return false;
    }
    groupBase_ = head->recordsOffset;
    return true;
}

// Record n lies at groupBase_ + (n - 1) * record size, so record 3 is two sizes after the base; 0
// reads the first record. Returns false where the bytes are not there.
bool CZKVPlayLoader::readRecord(uint32_t n, uint32_t* segment, uint32_t* offset, uint32_t* type, SYSTEMTIMERec* date) {
    uint8_t bytes[ZKV::kZkvIndexRecordSize];
    const uint64_t at = groupBase_ + uint64_t(n > 0 ? n - 1 : 0) * ZKV::kZkvIndexRecordSize;
    if (fseeko(grp_, off_t(at), SEEK_SET) != 0 || std::fread(bytes, 1, sizeof bytes, grp_) != sizeof bytes) {
        // Clears the end-of-file mark, so that a later try can read what has been written since.
        std::clearerr(grp_);
        return false;
    }
    const ZKV::ZkvIndexRecord r = ZKV::decodeZkvIndexRecord(bytes);
    *segment = r.segment;
    *offset = r.offset;
    *type = r.typeCode;
    if (date) *date = r.date;
    return true;
}

// Looks from `from` in one direction for a key record; type 0 counts as one too. Going backward,
// the count reaches 0 and ends the loop. A record that cannot be read gives 0, just like finding
// none.
uint32_t CZKVPlayLoader::keyFrameFrom(uint32_t from, uint32_t last, bool backward) {
    uint32_t segment, offset, type;
    for (uint32_t n = from; n >= 1 && n <= last; n = backward ? n - 1 : n + 1) {
        if (!readRecord(n, &segment, &offset, &type, nullptr)) return 0;
        if (type == ZKV::kZkvTypeKey || type == 0) return n;
    }
    return 0;
}

// Number 0 is base.zkv and number 2 is base_2.zkv. The path is filled in even when the open fails;
// opened files stay in segments_ for the next call.
FILE* CZKVPlayLoader::segmentFile(uint32_t number, std::string* path) {
    *path = number == 0 ? feed_.base + ".zkv" : feed_.base + "_" + std::to_string(number) + ".zkv";
    auto found = segments_.find(number);
    if (found != segments_.end()) return found->second;
    FILE* f = std::fopen(path->c_str(), "rb");
    if (!f) {
        vm_log_warning("???#%d ZKVPB PL: CreatePLFile() error. \n", __LINE__);
        return nullptr;
    }
    vm_log("#%d ZKVPB PL: CreatePLFile ok. pListFileInfo->nFileNo:%u\n", __LINE__, number);
    segments_[number] = f;
    if (number > newestSegment_ && feed_.leaveSegmentsBefore) {
        // Forward into a new segment: the ones before it are not read again.
        for (auto it = segments_.begin(); it != segments_.end() && it->first < number;) {
            std::fclose(it->second);
            it = segments_.erase(it);
        }
        feed_.leaveSegmentsBefore(number);
    }
    newestSegment_ = std::max(newestSegment_, number);
    return f;
}

// Takes record n from the index to a committed ring slot. Returns 1 when it was put into a ring, 2
// when it was passed over, 0 when the ring is full, -1 when the file is missing or broken, and -2
// when data is not there yet or cannot be read. The caller advances only on 1 and 2.
int CZKVPlayLoader::deliver(uint32_t n, uint32_t last) {
    uint32_t segment, offset, type;
    SYSTEMTIMERec date{};
    if (!readRecord(n, &segment, &offset, &type, &date)) return -2;
    std::string path;
    FILE* f = segmentFile(segment, &path);
    if (!f) return -1;
    // Done once for the whole play, on whichever segment is read first.
    if (!headerChecked_) {
        std::vector<uint8_t> head(kHeadBytes);
        std::rewind(f);
        head.resize(std::fread(head.data(), 1, head.size(), f));
        std::string why;
        if (!ZKV::checkZkvFileHead(head, &why)) {
            vm_log_warning("???#%d ZKVPB: error. %s\n", __LINE__, why.c_str());
            return -1;
        }
        vm_log("#%d ZKVPB PL: LoadMainHeader ok. \n", __LINE__);
        headerChecked_ = true;
    }
    uint8_t headerBytes[ZKV::PB_MAX_H2_SIZE];
    size_t got = 0;
    if (fseeko(f, off_t(offset), SEEK_SET) == 0) got = std::fread(headerBytes, 1, sizeof headerBytes, f);
    std::clearerr(f);
    const auto header = ZKV::parseZkvPacketHeader(std::span<const uint8_t>(headerBytes, got));
    if (!header) return -2;
    const bool sound = isSound(header->kind);
    // Noted before the filters, because endOfData reports the channel, date and path of a frame
    // that was passed over.
    passed_.channel = header->channel;
    passed_.sound = sound;
    passed_.date = date;
    passed_.path = path;
    if (!sound && header->width && header->height) shownW_ = header->width, shownH_ = header->height;
    // Frames the device sent before its play mode changed.
    if (feed_.devicePlays && feed_.link && (header->flags & ZKV::kPkFrameInfo) &&
        header->frameInfo[1] != feed_.link->playMode)
        return 2;
    // Channel filters: pictures of channels not played, sound of another channel than the chosen one.
    if (!sound && feed_.chooseChannels && feed_.link && header->channel != 0 && !feed_.link->played(header->channel))
        return 2;
    const uint8_t soundChannel = audio_ ? audio_->audioChannel.load() : 0;
    if (sound && soundChannel != 0 && header->channel != 0 && header->channel != soundChannel) return 2;
    // Sound is dropped while stepping or switched off. It counts as passed over, not as a failure,
    // so the pictures behind it are still reached.
    CZKVPB_AOutPin* audio = sound ? (soundOn && video_->control.playControl != kStep ? audio_ : nullptr) : nullptr;
    if (sound && !audio) return 2;
    if (sound && firstSound_) {
        firstSound_ = false;
        notify(ZKVPB_CALL_NOTIFY, "Status=get_audio\n");
    }
    FrameRing& ring = sound ? audio->ring() : video_->ring();
    // From here on each way out must either cancel or commit the slot.
    tagZKVPB_Frame* slot = ring.beginFill();
    if (!slot) {
        fullRing_ = &ring;
        return 0;
    }
    // A length beyond the frame limit is no frame: the file is broken. One beyond the file's end
    // is not there yet, like a short read (a file still growing gets there later). Neither is
    // ever allocated.
    if (header->length > ZKV::kMaxVideoFrame) {
        ring.cancelFill();
        return -1;
    }
    struct stat st{};
    const uint64_t fileSize = fstat(fileno(f), &st) == 0 ? uint64_t(st.st_size) : 0;
    // Added up in 64 bits, so that a large offset and length cannot wrap round and seem to fit.
    if (uint64_t(offset) + header->size + header->length > fileSize) {
        ring.cancelFill();
        return -2;
    }
    // The frame is read once, straight into the slot.
    if (slot->data.size() < header->length) slot->data.resize(size_t(header->length) + 1024);
    size_t read = 0;
    if (fseeko(f, off_t(offset + header->size), SEEK_SET) == 0) read = std::fread(slot->data.data(), 1, header->length, f);
    std::clearerr(f);
    if (read != header->length) {
        ring.cancelFill();
        return -2;
    }
    const int speed = video_->control.speed;
    // Used when the time stamps jump: speeds 1 to 4 take 500, 250, 100 and 50, any other speed
    // takes 33.
    static constexpr uint32_t kFastIntervals[5] = {33, 500, 250, 100, 50};
    slot->length = header->length;
    slot->headerLength = 0;
    slot->streamFormat = streamFormatOfKind(header->kind);
    slot->width = header->width;
    slot->height = header->height;
    // Each MJPEG picture is complete in itself, so it counts as a key frame whatever the index
    // says.
    slot->keyFrame = type == ZKV::kZkvTypeKey || header->kind == ZKV::kZkvKindMjpeg;
    slot->frameType = slot->keyFrame ? 1 : 2;
    slot->frameIndex = n;
    slot->firstIndex = 1;
    slot->lastIndex = last;
    slot->download = 1;
    slot->dvrLoad = feed_.complete() ? 100 : 0;
    // Record 50 of 200 gives 25, and the first record gives 0. The product is formed in 64 bits,
    // so large record numbers do not overflow.
    slot->percent = n < 2 || last == 0 ? 0 : uint8_t(uint64_t(n) * 100 / last);
    slot->channel = header->channel ? header->channel : 1;
    slot->sTs = header->timestamp;
    slot->deviceTime = header->timestamp;
    // Sound and pictures are interleaved, so each keeps its own last stamp.
    slot->interval = sound ? intervalFrom(&lastAudioTs_, header->timestamp, 33)
                           : intervalFrom(&lastVideoTs_, header->timestamp, kFastIntervals[speed >= 1 && speed <= 4 ? speed : 0]);
    slot->dateValid = date.wYear != 0;
    slot->date = date;
    slot->audioOn = 1;
    slot->init = init_;
    slot->hardwareAllowed = init_.bSupportHWDecode != 0;
    std::snprintf(slot->file, sizeof slot->file, "%s", path.c_str());
    if (!sound) video_->control.totalFrames = last;
    ring.commitFill();
    return 1;
}

// Reports the end for a last record that was passed over and so never reaches a pin: a message to
// the host, then an image record without a picture through the video pin.
void CZKVPlayLoader::endOfData(uint32_t n) {
    tagZKVPB_Image image{};
    image.frameIndex = n;
    image.dvrLoad = feed_.complete() ? 100 : 0;
    image.percent = 100;
    image.channel = passed_.channel;
    image.fieldFlag = 255;
    std::snprintf(image.file, sizeof image.file, "%s", passed_.path.c_str());
    image.dateValid = passed_.date.wYear != 0;
    image.date = passed_.date;
    const int kind = pictureClass(int64_t(shownW_) * shownH_);
    if (passed_.channel >= 1 && passed_.channel <= 16 && (kind == 1 || kind == 2)) {
        uint32_t classes;
        std::memcpy(&classes, image.multi + 20, 4);
        // Each channel has two bits: channel 3 with class 2 sets 2 << 4 = 32. The value is copied
        // in and out because multi is addressed by byte offset.
        classes |= uint32_t(kind) << (2 * passed_.channel - 2);
        std::memcpy(image.multi + 20, &classes, 4);
    }
    // Set before the host is told, and checked by run so that the same end is not reported twice.
    video_->control.bReplayFlag = true;
    vm_log(passed_.sound ? "ZKVPB CH%d: ZKVPB_CALL_PLAY_FORWARD_END 8-2, %s. \n" : "ZKVPB CH%d: ZKVPB_CALL_PLAY_FORWARD_END 8, %s. \n",
           video_->pinId, image.file);
    char text[300];
    std::snprintf(text, sizeof text, "File.Path=%s\n", image.file);
    notify(ZKVPB_CALL_PLAY_FORWARD_END, text);
    video_->deliverRecord(image, init_);
}

// Carries out the restarts asked for by the pins. The exchange takes each request exactly once;
// the video ring is emptied before the pin is unlocked, so no frame from the old position is left
// in it.
void CZKVPlayLoader::restartOnRequest() {
    if (video_->stopRequest.exchange(false)) {
        video_->ResetRing();
        video_->Unlock();
        uint32_t p = playPosition.load();
        vm_log("PL: Reset, update idx=%u. \n", p);
        const bool backward = video_->control.direction == 1;
        if (p != 0 && grp_) {
            const uint32_t key = keyFrameFrom(p, p, true);
            if (key) p = key;
            // The next step lands on that key frame.
            p = backward ? p + 1 : p - 1;
        }
        position_ = p;
        // Stamps before and after a seek do not belong together; -1 makes the first interval 0.
        lastVideoTs_ = lastAudioTs_ = -1;
    }
    if (audio_ && audio_->stopRequest.exchange(false)) {
        audio_->Init();
        audio_->Unlock();
        vm_log("PL: reset and unlock audio is ok. \n");
    }
}

// Waits for more records and returns true only for the stop. A false can mean new data or just
// that the time ran out, so the caller looks at the records again.
bool CZKVPlayLoader::waitForData(uint32_t known) {
    if (!feed_.newData) return WaitForSingleObject(stopEvent_, kCaughtUpMs) == WAIT_OBJECT_0;
    // Reset before the last look: a record published after it sets the event again.
    ResetEvent(feed_.newData);
    if (feed_.records() != known) return false;
    HANDLE events[2] = {stopEvent_, feed_.newData};
    return WaitForMultipleObjects(2, events, false, kCaughtUpMs) == WAIT_OBJECT_0;
}

void CZKVPlayLoader::run() {
    vm_log("@@@ Fn_PlaybackLoad_Thread in!!\n");
    bool pending = false;  // a frame read earlier waits for a free slot
    uint32_t next = 0;
    for (;;) {
        if (WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0) {
            vm_log("#%d PL: get m_hStopPDEvent ok.\n", __LINE__);
            break;
        }
        const int pc = video_->control.playControl;
        // Read before restartOnRequest clears the requests. It lets a seek through the pause below
        // and drops the pending frame, which belongs to the old position.
        const bool stopAsked = video_->stopRequest.load() || (audio_ && audio_->stopRequest.load());
        if (pc == kPause && !stopAsked) {
            // Held: nothing is read until the control changes.
            if (WaitForSingleObject(stopEvent_, 50) == WAIT_OBJECT_0) break;
            continue;
        }
        if (replaySkip && pc == kPlay) {
            replaySkip = false;
            video_->control.bReplayFlag = false;
            vm_log("PL: Replay signal, skipped. \n");
        }
        restartOnRequest();
        if (stopAsked) pending = false;
        const uint32_t last = feed_.records();
        if (!grp_) {
            if (last == 0) {
                if (waitForData(0)) break;
                continue;
            }
            if (!openGroup()) {
                vm_log("!!send ZKVPB_CALL_BREAK_FILE!!\n");
                notify(ZKVPB_CALL_BREAK_FILE, nullptr);
                break;
            }
        }
        if (!pending) {
            const uint32_t p = position_;
            const bool backward = video_->control.direction == 1;
            const int speed = video_->control.speed;
            if (backward) {
                // Backward play shows key frames only: from position 101 the search starts at 100
                // and goes down.
                next = p > 1 ? keyFrameFrom(p - 1, p - 1, true) : 0;
            } else if (speed >= 1 && speed <= 4) {
                // If no key frame has arrived yet the result is 0, and the search is repeated from
                // the same position after the wait.
                next = p + 1 <= last ? keyFrameFrom(p + 1, last, false) : 0;
            } else {
                next = p + 1 <= last ? p + 1 : 0;
            }
            if (next == 0) {
                // The download ended while the play waited on a passed-over last record.
                if (!backward && passedLast_ != 0 && passedLast_ == last && feed_.complete() &&
                    !video_->control.bReplayFlag)
                    endOfData(passedLast_);
                if (waitForData(last)) break;
                continue;
            }
        }
        const int result = deliver(next, last);
        if (result == -1) {
            vm_log("!!send ZKVPB_CALL_BREAK_FILE!!\n");
            notify(ZKVPB_CALL_BREAK_FILE, nullptr);
            break;
        }
        // Neither case moves position_. After a full ring the same `next` is tried again without a
        // new choice; after a short read it is chosen afresh.
        if (result == 0 || result == -2) {
            // A full ring: wait for the pin to free a slot (or the stop); a short read: for
            // the download to finish writing.
            pending = result == 0;
            if (result == 0 && fullRing_->waitFree(kCaughtUpMs)) continue;
            // For a full ring waitFree has already spent the time, so the stop event is only
            // looked at.
            if (WaitForSingleObject(stopEvent_, result == 0 ? 0 : kCaughtUpMs) == WAIT_OBJECT_0) break;
            continue;
        }
        pending = false;
        // A passed-over frame at the last record ends the data, once. While the download still
        // runs it is only the end for now: more records may follow.
        passedLast_ = result == 2 ? next : 0;
        if (result == 2 && next == last && !video_->control.bReplayFlag && feed_.complete()) endOfData(next);
        position_ = next;
    }
    vm_log("@@@ Fn_PlaybackLoad_Thread out!!\n");
    --TC;
}

}  // namespace ZKVPB
