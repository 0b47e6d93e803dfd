/*
 * Runs playback as two worker threads, one for pictures and one for sound, each fed through a ring
 * of frame slots. Each step takes a filled slot, works out the wait before the next, decodes,
 * hands the result to the host's callback and gives the slot back. The video pin's control block
 * links the two: sound steers the video pacing through it, and both report the end of the range
 * through one flag. A pin starts locked, so its thread must be started and the pin unlocked before
 * frames flow; LockListen() parks it again before a ring is reset.
 */
#include "playback/engine/ZKVOutPin.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <tuple>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/DecodeRules.h"
#include "decode/playback_codecs.h"
#include "playback/engine/SessionLink.h"
#include "playback/engine/ZKVPBEngine.h"
#include "stream/readers/ZKVUtil.h"

namespace ZKVPB {

// Handed to steerVideo() by every audio pin's step, so the count is shared by the pins and carries
// over from one sound block to the next.
int g_audioLagCount = 0;

namespace {

// Only one picture of the program is decoded at a time; the image callback runs under it.
std::mutex g_decodeMutex;
// The display clock shared by the video pins, kept under the decode mutex.
DriftState g_drift;
// Time of the last drift update that counted. It belongs to g_drift and is likewise touched only
// under the decode mutex.
int64_t g_driftWatchMs = 0;
bool g_firstPictureLogged = false;

constexpr int kDefaultOutputW = 3840;
constexpr int kDefaultOutputH = 2176;
// Longest wait for a pin to answer a lock request. The pin answers between two steps, so one long
// callback uses up part of this time.
constexpr DWORD kLockWaitMs = 5000;
constexpr DWORD kThreadEndMs = 10000;

// Doubles as an interruptible sleep: true means close was signalled, false that the time ran out.
// Negative times count as 0; without that, -5 cast to DWORD would wait for about 49 days.
bool waitClose(HANDLE close, int64_t ms) {
    return WaitForSingleObject(close, DWORD(std::max<int64_t>(ms, 0))) == WAIT_OBJECT_0;
}

// A picture taller than wide and over 720 wide is taken for two fields one above the other: 1920
// by 2160 is stacked and gets a 1920 by 1080 box, while 720 by 1280 is not.
bool isStacked(int width, int height) { return width > 720 && width < height; }

// The box of a frame with a known size: its width by its height, or by half its height for
// two stacked fields. Frames without a size keep the box given.
void sourceBox(const tagZKVPB_Frame& s, int* w, int* h) {
    if (!s.width || !s.height) return;
    *w = s.width;
    *h = isStacked(s.width, s.height) ? s.height / 2 : s.height;
}

}  // namespace

// --- Ring.

FrameRing::FrameRing(int size) : slots_(size_t(kVideoRingSize)) { reset(size); }

// Both counts are drained and both positions go back to 0, so neither the producer nor the pin may
// be using a slot meanwhile. The slots themselves are never reallocated; only how many of them are
// used changes, from 2 up to kVideoRingSize.
void FrameRing::reset(int size) {
    while (filled_.tryWait()) {}
    while (free_.tryWait()) {}
    size_ = std::clamp(size, 2, kVideoRingSize);
    readIndex_ = writeIndex_ = 0;
    // One count less than there are slots: with 4 slots at most 3 are being written, queued or
    // read, so the writer never reaches the slot being read.
    for (int i = 0; i < size_ - 1; ++i) free_.post();
}

// Claims a free count and returns the slot to write, or null when none came free in time; a wait
// of 0 or less only tries. Each successful call must be followed by exactly one commitFill() or
// cancelFill(), or the ring loses a slot for good.
tagZKVPB_Frame* FrameRing::beginFill(int waitMs) {
    const bool got = waitMs > 0 ? free_.waitFor(std::chrono::milliseconds(waitMs)) : free_.tryWait();
    return got ? &slots_[size_t(writeIndex_.load())] : nullptr;
}

// The position moves before the count is posted, so a woken reader finds the slot complete. This
// assumes a single producer.
void FrameRing::commitFill() {
    writeIndex_ = (writeIndex_ + 1) % size_;
    filled_.post();
}

// Gives the claimed count back without moving the write position, so the next beginFill() returns
// the same slot.
void FrameRing::cancelFill() { free_.post(); }

// Takes a count and puts it straight back, so it only tells that a slot is free and reserves
// nothing. The answer holds for the caller only as long as no one else fills the ring.
bool FrameRing::waitFree(int waitMs) {
    if (!free_.waitFor(std::chrono::milliseconds(waitMs))) return false;
    free_.post();
    return true;
}

// Ends the reading of the current slot. From the post on, the producer may overwrite it, so no
// reference to the frame may be used afterwards.
void FrameRing::release() {
    readIndex_ = (readIndex_ + 1) % size_;
    free_.post();
}

// Undoes a take: the read position has not moved, so the next take gets the same frame again.
void FrameRing::untake() { filled_.post(); }

// --- Pin threads.

bool PinThread::start(std::function<void()> body) {
    // Starting a thread that already runs counts as success and drops the new body.
    if (started_) return true;
    {
        std::lock_guard<std::mutex> hold(lock_);
        left_ = false;
    }
    ++TC;  // counted from its start, so that a caller polling the count never misses it
    try {
        thread_ = std::thread([this, body = std::move(body)] {
            body();
            std::shared_ptr<void> keep;
            {
                // The same lock guards the timeout path of end(): either end() sees left_ set and
                // joins, or it stores keep_ first and this block picks it up. The reference is
                // moved to a local so that it is released after the lock, which may itself go with
                // the pin.
                std::lock_guard<std::mutex> hold(lock_);
                left_ = true;
                keep.swap(keep_);
            }
            keep.reset();  // may delete the pin, this with it
            --TC;
        });
    } catch (const std::system_error&) {
        --TC;
        return false;
    }
    started_ = true;
    return true;
}

// Waits for the thread's exit event, then joins and returns 1. If the time runs out and the caller
// gave a reference to the pin, the thread is detached with that reference and 0 is returned; the
// pin then lives until the thread leaves. Without a reference the join waits however long it
// takes, since the thread still uses the pin's members.
int PinThread::end(HANDLE exitEvent, DWORD ms, std::shared_ptr<void> keep, const char* name) {
    started_ = false;
    if (WaitForSingleObject(exitEvent, ms) != WAIT_OBJECT_0) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!left_ && keep) {
            vm_log_warning("???#%d ZKVPB: end %s failed!! ret=%d errno=%d.\n", __LINE__, name, -1, ETIMEDOUT);
            keep_ = std::move(keep);
            thread_.detach();
            return 0;
        }
        if (!left_) vm_log_warning("???#%d ZKVPB: %s still in a callback; waiting for it. \n", __LINE__, name);
    }
    thread_.join();
    return 1;
}

// --- Picture buffer.

bool PictureBytes::map(size_t bytes) {
    // The old mapping goes first, so its content is lost and a failed map leaves the buffer empty,
    // with size 0. Fresh anonymous pages read as zero.
    unmap();
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<uint8_t*>(p);
    size_ = bytes;
    return true;
}

void PictureBytes::unmap() {
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

// --- Video pin.

CZKVPB_VOutPin::CZKVPB_VOutPin(int id, const PinOwner& o)
    : pinId(id),
      owner(o),
      ring_(kVideoRingSize),
      m_hCloseEvent(CreateEvent(nullptr, true, false, nullptr)),
      m_hListenLockEvent(CreateEvent(nullptr, false, false, nullptr)),
      m_hListenUnLockEvent(CreateEvent(nullptr, true, false, nullptr)),
      m_hExitEvent(CreateEvent(nullptr, true, false, nullptr)) {
    // 0xFFFFFFFF marks a channel that has shown nothing yet; the audio pin skips its alignment to
    // the video while it finds this value.
    for (auto& v : control.lastSts) v = 0xFFFFFFFF;
}

CZKVPB_VOutPin::~CZKVPB_VOutPin() {
    // The thread must be gone before the handles are closed, because its loop waits on them.
    EndVideoThread();
    CloseHandle(m_hCloseEvent);
    CloseHandle(m_hListenLockEvent);
    CloseHandle(m_hListenUnLockEvent);
    CloseHandle(m_hExitEvent);
}

void CZKVPB_VOutPin::SetBufferCount(int n) { ring_.reset(n); }

// Keeps the slot count but forgets queued frames, positions and the end flag, so that a new
// playback can report its end again. The pin has to be locked and the producer idle.
void CZKVPB_VOutPin::ResetRing() {
    ring_.reset(ring_.size());
    resync = true;
    for (auto& v : control.lastSts) v = 0xFFFFFFFF;
    control.progress = 0;
    control.bReplayFlag = false;
}

int CZKVPB_VOutPin::StartVideoThread() {
    if (m_hVideo_Thread.start([this] { threadMain(); })) return 1;
    vm_log_warning("???#%d ZKV: m_hVideo_Thread %#x create is error. \n", __LINE__, 0u);
    return 0;
}

// Returns 1 when the thread is gone and 0 when it was left running with the reference in keep.
// Calling it again after the thread has ended does nothing, which lets the destructor call it in
// any case.
int CZKVPB_VOutPin::EndVideoThread(std::shared_ptr<void> keep) {
    if (!m_hVideo_Thread.running()) return 1;
    SetEvent(m_hCloseEvent);
    return m_hVideo_Thread.end(m_hExitEvent, kThreadEndMs, std::move(keep), "m_hVideo_Thread");
}

void CZKVPB_VOutPin::threadMain() {
    vm_log("[PB]Fn_Video_Thread Enter\n");
    // Makes the first dated picture of this run start the shared display clock afresh instead of
    // measuring against an earlier run.
    displayRestart = true;
    const char* reason = "[PB]leave Fn_Video_Thread(1)!!";
    for (;;) {
        if (waitClose(m_hCloseEvent, 1)) break;
        if (V_FillBuffer() == -1) {
            reason = "[PB]leave Fn_Video_Thread!!(2)";
            break;
        }
        // The pacing delay set by the step is spent here, on the close event, so that closing cuts
        // even a long delay short.
        if (threadDelay_ > 0 && waitClose(m_hCloseEvent, threadDelay_)) break;
    }
    vm_log("%s\n[PB]Fn_Video_Thread Leave\n", reason);
    SetEvent(m_hExitEvent);
}

// Asks the pin thread to park itself and waits for the answer. V_FillBuffer() sees the flag at its
// next step, resets the unlock event and sets the lock event. A close signal counts as success
// too, as the thread is then leaving its loop; a timeout returns 0.
int CZKVPB_VOutPin::LockListen() {
    vm_log("\tZKVPB CH%d: Send lock and wait V_FillBuffer in!. \n", pinId);
    bIsLockListen = true;
    HANDLE events[2] = {m_hListenLockEvent, m_hCloseEvent};
    const DWORD woke = WaitForMultipleObjects(2, events, false, kLockWaitMs);
    if (woke == 0) {
        vm_log("\tZKVPB CH%d: V_FillBuffer is locked and responded ok. \n", pinId);
        return 1;
    }
    if (woke == 1) {
        vm_log("ZKVPB CH%d: ZKVPB_Stop() get m_hCloseEvent. \n", pinId);
        return 1;
    }
    vm_log_warning("???#%d ZKVPB CH%d: Wait m_hListenLockEvent error. \n", __LINE__, pinId);
    return 0;
}

// The request is withdrawn first, so one that timed out unanswered cannot park the pin right after
// it is released. Resetting the lock event last removes a late answer that would otherwise satisfy
// the next LockListen() at once.
void CZKVPB_VOutPin::Unlock() {
    bIsLockListen = false;
    SetEvent(m_hListenUnLockEvent);
    ResetEvent(m_hListenLockEvent);
}

// The unlock event is manual-reset and created unset, so a new pin counts as locked until its
// first Unlock(). The zero wait only looks at the event and changes nothing.
bool CZKVPB_VOutPin::IsLocked() const { return WaitForSingleObject(m_hListenUnLockEvent, 0) != WAIT_OBJECT_0; }

int CZKVPB_VOutPin::Suspend() {
    // A pin that is already locked must not be asked again: its steps return before they look at
    // the request, so LockListen() would run into its timeout.
    if (!IsLocked() && !LockListen()) return 0;
    // No wake-up of the ring: nobody sleeps on it without a bound, and an extra free count
    // would let the producer write a slot the pin is still reading.
    stopRequest = true;
    return 1;
}

// Makes the channel wait for its next key frame before it decodes again. Numbers outside the table
// are ignored.
void CZKVPB_VOutPin::clearKeyFrames(int channel) {
    if (channel >= 0 && channel < kChannelTables) keyFrameSeen_[size_t(channel)] = false;
}

// The format goes to the log as it is, so it must take an int and then a string. The id handed to
// the callback is separate, because callers pass either the session's number or one derived from
// the pin's.
void CZKVPB_VOutPin::sendEnd(int code, const char* logFormat, const tagZKVPB_Frame& s, int id) {
    vm_log(logFormat, pinId, s.file);
    char text[1024];
    std::snprintf(text, sizeof text, "File.Path=%s\n", s.file);
    vm_log(code == ZKVPB_CALL_PLAY_FORWARD_END ? "[PB][callback] ZKVPB_CALL_PLAY_FORWARD_END, %s"
                                               : "[PB][callback] ZKVPB_CALL_PLAY_REWIND_END, %s",
           text);
    if (owner.messageCallback) owner.messageCallback(id, code, text, owner.user);
}

// One step of the video thread: 1 means go on, -1 means leave the loop. The order matters: close
// and lock are checked before a slot is taken, so a parked pin never touches the ring. The step
// leaves its wait in threadDelay_ for threadMain().
int CZKVPB_VOutPin::V_FillBuffer() {
    HANDLE events[2] = {m_hCloseEvent, m_hListenUnLockEvent};
    const DWORD woke = WaitForMultipleObjects(2, events, false, 0);
    // Neither event set means the pin is locked; it looks again after 10 ms and paces afresh once
    // it is released.
    if (woke == WAIT_TIMEOUT) {
        threadDelay_ = 10;
        resync = true;
        return 1;
    }
    if (woke == 0) {
        vm_log("ZKVPB CH%d: FillBuffer get m_hCloseEvent, exit. \n", pinId);
        return -1;
    }
    if (woke != 1) {
        vm_log_warning("???#%d ZKVPB CH%d: Wait m_hListenUnLockEvent error. \n", __LINE__, pinId);
        return -1;
    }
    // The unlock event is reset before the answer is sent, so whoever wakes in LockListen()
    // already finds the pin locked.
    if (bIsLockListen.exchange(false)) {
        vm_log("\tZKVPB CH%d: V_FillBuffer is locked and responded. \n", pinId);
        ResetEvent(m_hListenUnLockEvent);
        SetEvent(m_hListenLockEvent);
        threadDelay_ = 10;
        return 1;
    }
    // Read once, so the whole step acts on one mode even if the host changes it meanwhile.
    const int playControl = control.playControl;
    bool taken = false;
    if (playControl == kPause) {
        threadDelay_ = 11;
        resync = true;
        return 1;
    }
    // A step shows one frame of each channel. With channels 1, 2, 3, 1 queued, the first three are
    // shown and marked; the second 1 finds its mark set, goes back into the ring, clears the marks
    // and ends the step. It is then the first frame of the next step.
    if (playControl == kStep) {
        if (control.stepDone) {
            threadDelay_ = 12;
            resync = true;
            return 1;
        }
        if (waitClose(m_hCloseEvent, 100)) return -1;
        // The next frame decides: a channel already shown ends the step. The slot is looked
        // at only once it is filled, so the producer never writes it meanwhile.
        if (!ring_.take()) {
            resync = true;
            threadDelay_ = 13;
            return 1;
        }
        const int ch = std::min<int>(ring_.current().channel, kChannelTables - 1);
        if (control.stepMark[size_t(ch)]) {
            ring_.untake();
            for (auto& m : control.stepMark) m = false;
            control.stepDone = true;
            resync = true;
            return 1;
        }
        resync = true;
        taken = true;
    }
    if (!taken && !ring_.take()) {
        resync = true;
        threadDelay_ = 13;
        return 1;
    }
    // Checked again because a request may have come in during the 100 ms of a step or while the
    // slot was taken.
    if (bIsLockListen) {
        // Answered on the next step; the slot stays queued.
        ring_.untake();
        vm_log("ZKVPB CH%d: FillBuffer, 2nd check bIsLockListen in!\n", pinId);
        return 1;
    }
    if (WaitForSingleObject(m_hCloseEvent, 0) == WAIT_OBJECT_0) {
        vm_log("ZKVPB CH%d: FillBuffer get m_hCloseEvent, exit. \n", pinId);
        return -1;
    }
    tagZKVPB_Frame& s = ring_.current();
    ++framesTaken;
    if (control.clearDecoders.exchange(false)) keyFrameSeen_.fill(false);
    // Channel numbers past the table share its last entry, so a large number cannot index outside
    // the arrays.
    const size_t ch = std::min<size_t>(s.channel, kChannelTables - 1);

    // Published positions.
    const uint32_t previousDeviceTime = control.currentDeviceTime.exchange(s.deviceTime);
    bool duplicate = false;
    // In a multi-session a record with the same channel timestamp and the same device time as the
    // one before is a repeat. It is neither paced nor decoded, and its slot is simply given back.
    if (s.multiChannel && control.multiSession && s.sTs == control.lastSts[ch] && s.deviceTime == previousDeviceTime)
        duplicate = true;
    else
        control.lastSts[ch] = s.sTs;
    control.currentIndex = s.frameIndex;
    // The frame's own last index is replaced by the current total, so the end tests below follow a
    // total that grew while the frame was queued.
    s.lastIndex = control.totalFrames;
    control.publishedTotal = s.lastIndex;

    bool dropped = false;
    // Such a record is passed over, and its channel waits for a key frame, since the frames that
    // follow may refer to pictures that were never decoded.
    if (s.multiChannel && (s.fileChange || (!control.multiSession && s.frameMode != 1))) {
        dropped = true;
        clearKeyFrames(int(ch));
        resync = true;
    }
    // Only frames that go on to be decoded count as shown, so a dropped one does not use up its
    // channel's turn.
    if (playControl == kStep && !control.stepDone && !dropped) control.stepMark[ch] = true;

    if (duplicate || dropped) {
        threadDelay_ = 0;
    } else {
        const int64_t now = compat::nowMs();
        // The exchange clears the resync request as it is read. If paceFrame() does not pace this
        // frame, the request is put back below for the next one.
        PacingState state{control.debt.load(), pacing_.lastDelay, resync.exchange(false)};
        PacingInput in;
        in.interval = s.interval;
        in.speed = control.speed;
        in.multiChannel = s.multiChannel != 0;
        in.status = s.status;
        in.audioLed = control.audioLed;
        in.divisorCode = control.divisorCode;
        in.elapsedMs = now - pacingWatchMs_;
        in.drift = displayDrift.load();
        // A frame without an interval leaves the watch running, so its time counts towards the
        // elapsed time of the next paced frame.
        if (s.interval != 0) pacingWatchMs_ = now;
        const PacingResult r = paceFrame(state, in);
        if (r.paced) {
            threadDelay_ = r.delay;
            pacing_ = state;
            control.debt = state.debt;
        } else if (state.resync) {
            resync = true;
        }
        // The audio pin asks for this when steerVideo() says the picture should drop frames. While
        // stepping the request stays pending, because every stepped frame is to be seen.
        if (control.audioLed && playControl != kStep && control.dropRequest.exchange(false)) resetDecoders_ = true;

        const bool forward = control.direction == 0;
        // For these source kinds the end is reported before the last picture is decoded. The flag
        // set here keeps the later forward-end checks of this frame quiet.
        if ((s.sourceKind == 3 || s.sourceKind == 4 || s.sourceKind == 5 || s.sourceKind == 8 || s.sourceKind == 11) &&
            s.frameIndex >= s.lastIndex && forward) {
            control.bReplayFlag = true;
            s.percent = 100;
            sendEnd(ZKVPB_CALL_PLAY_FORWARD_END, "ZKVPB CH%d: ZKVPB_CALL_PLAY_FORWARD_END 3, %s. \n", s,
                    pinId + (s.download ? 100 : 0));
        }
        // At the first frame of a file the old picture is blanked, so that nothing of the previous
        // one shows through where the new one does not paint.
        if (s.frameIndex == 1 && pictureDirty_) {
            std::memset(picture_.data(), 0, picture_.size());
            pictureDirty_ = false;
        }

        bool skipDecode = false;
        if (resetDecoders_) {
            resetDecoders_ = false;
            clearKeyFrames(int(ch));
            // The frame is passed over only when the debt is below -20: at -25 it is skipped, at
            // -20 it is still offered to the decoder, which may take it if it is a key frame.
            skipDecode = control.debt < -20;
        }
        if (!skipDecode && ZKV_GetRawImage(s) != 1)
            vm_log("?#%d ZKVPB CH%d: ZKV_GetRawImage, skip frame. \n", __LINE__, pinId);

        // Ends of the range.
        const bool atEnd = s.frameIndex >= s.lastIndex && forward;
        uint32_t rewindLimit;
        bool endSent = false;
        if (s.download) {
            if (!control.bReplayFlag && atEnd) {
                // Below a load of 100 the flag stays clear, so the end is reported again when a
                // later frame reaches it.
                if (s.dvrLoad == 100) {
                    vm_log("ZKVPB CH%d: ZKVPB_CALL_PLAY_FORWARD_END 5 with DVR load = 100, mark bReplayFlag\n", pinId);
                    control.bReplayFlag = true;
                }
                // The format is built in two passes: the doubled percent signs survive this one. A
                // load of 80 gives a text with DL=80 in it and leaves the id and the path for
                // sendEnd() to fill in.
                char line[96];
                std::snprintf(line, sizeof line, "ZKVPB CH%%d: ZKVPB_CALL_PLAY_FORWARD_END 5(DL=%d), %%s. \n", s.dvrLoad);
                sendEnd(ZKVPB_CALL_PLAY_FORWARD_END, line, s, owner.sessionId);
                endSent = true;
            }
            rewindLimit = s.firstIndex;
        } else {
            if (!control.bReplayFlag && atEnd) {
                control.bReplayFlag = true;
                sendEnd(ZKVPB_CALL_PLAY_FORWARD_END, "ZKVPB CH%d: ZKVPB_CALL_PLAY_FORWARD_END 4, %s. \n", s,
                        owner.sessionId);
                endSent = true;
            }
            rewindLimit = control.startIndex;
        }
        if (!endSent && s.frameIndex <= rewindLimit && control.direction == 1) {
            control.bReplayFlag = true;
            sendEnd(ZKVPB_CALL_PLAY_REWIND_END, "ZKVPB CH%d: ZKVPB_CALL_PLAY_REWIND_END, %s. \n", s, owner.sessionId);
        }
    }
    // The slot goes back under the decode mutex, so the read position does not move while another
    // thread holds it. ZKV_GetRawImage() takes the same non-recursive mutex, so it must have
    // returned before this point.
    std::lock_guard<std::mutex> hold(g_decodeMutex);
    ring_.release();
    return 1;
}

// Decodes one frame into picture_ and fills size with the picture's width and height, then its
// output width and height. Returns 1 for a picture, 2 when the host's decoder took the frame, -12
// while the channel waits for a key frame, and otherwise 0 or a negative error. The caller holds
// the decode mutex and has mapped a large enough buffer.
int CZKVPB_VOutPin::decodeInto(tagZKVPB_Frame& s, uint8_t flags, uint16_t size[4]) {
    const size_t ch = std::min<size_t>(s.channel, kChannelTables - 1);
    const int kind = control.outputKind;
    const uint32_t flagsWord = flags | (control.keepAspect ? 0x100u : 0u);
    // Asked for no size, a picture comes at its own: the default box only bounds the buffer,
    // and fitting into it would blow a small picture up and stretch it.
    int wantW = pictureW_, wantH = pictureH_;
    if (anySize_) sourceBox(s, &wantW, &wantH);
    const uint8_t* bits = s.data.data() + s.headerLength;
    // A header as long as the record or longer leaves nothing to decode; the test keeps the
    // unsigned subtraction from wrapping to a huge length.
    const unsigned long length = s.length > s.headerLength ? s.length - s.headerLength : 0;
    uint8_t* out = picture_.data();
    // Set before decoding, because a decoder that fails may already have painted part of the
    // buffer.
    pictureDirty_ = true;
    switch (s.streamFormat) {
    case kFormatJpeg:
        if (!jpeg_) jpeg_ = std::make_unique<CJPEGDecoder>();
    {
        const int result =
            jpeg_->Decode(kind, bits, length, out, wantW, wantH, &size[0], &size[1], &size[2], &size[3], flagsWord);
        if (result <= 0) vm_log("?#%d ZKVPB CH%d: JPEG decoder error is %d \n", __LINE__, pinId, result);
        return result;
    }
    case kFormatMpeg4:
    case kFormatMpeg4b: {
        if (s.frameIndex == 1) keyFrameSeen_.fill(false);
        if (!mpeg4_[ch]) mpeg4_[ch] = std::make_unique<CMPEG4Decoder>();
        if (s.keyFrame) keyFrameSeen_[ch] = true;
        if (!keyFrameSeen_[ch]) return -12;
        // Playing backwards, the frame this one builds on has not been decoded just before, so the
        // reference stored with it goes through the decoder first. Its sizes are thrown away and
        // the real frame then uses the same buffer.
        if (control.direction == 1 && s.frameType == 2 && control.speed <= 2 && !s.reference.empty()) {
            uint16_t r[4];
            if (mpeg4_[ch]->Decode(kind, s.reference.data(), s.reference.size(), out, wantW, wantH, &r[0], &r[1],
                                   &r[2], &r[3], control.keepAspect ? 0x100u : 0u) != 1)
                vm_log("?#%d ZKVPB CH%d: MPEG4 decoder error is %d \n", __LINE__, pinId, -1);
        }
        const int result =
            mpeg4_[ch]->Decode(kind, bits, length, out, wantW, wantH, &size[0], &size[1], &size[2], &size[3], flagsWord);
        // After an error the decoder's reference pictures cannot be relied on, so the channel
        // stays dark until its next key frame.
        if (result < 0) {
            vm_log("?#%d ZKVPB CH%d: MPEG4 decoder error is %d \n", __LINE__, pinId, result);
            keyFrameSeen_[ch] = false;
        }
        return result;
    }
    case kFormatH264:
    case kFormatH265: {
        const bool h265 = s.streamFormat == kFormatH265;
        // A decoder object is built for one of the two codecs, so a channel that switches gets a
        // new one, and the sizes learned from the old stream are forgotten with it.
        if (h264_[ch] && h264IsH265_[ch] != h265) h264_[ch].reset();
        if (!h264_[ch]) {
            h264_[ch] = std::make_unique<CH264Decoder>(h265);
            h264IsH265_[ch] = h265;
            ownSize_[ch] = ownBox_[ch] = {};
        }
        // The host's decoder, while it keeps taking key frames.
        const auto hardware = reinterpret_cast<int32_t (*)(int, const uint8_t*, int, int, int, int, int, void*)>(
            s.init.HWVideoDecode);
        // Any field or display flag needs the software decoder, so only frames without flags are
        // offered. After four refused key frames with no success between them, the channel goes to
        // software.
        if (hardware && s.hardwareAllowed && flags == 0 && hwFailures_[ch] <= 3) {
            // Looks for the start code 0, 0, 0, 1 and reads the unit type behind it; the bound i +
            // 4 keeps that byte inside the record.
            for (unsigned long i = 0; i + 4 < length; ++i) {
                if (bits[i] || bits[i + 1] || bits[i + 2] || bits[i + 3] != 1) continue;
                // In H.264 the type is in the low five bits: 0x67 gives 7, a sequence parameter
                // set, which opens a key frame, and 0x41 gives 1, an ordinary slice. In H.265 the
                // whole first header byte is compared. Other units are skipped and the search goes
                // on.
                const uint8_t b = bits[i + 4];
                const bool key = h265 ? b == 0x40 : (b & 0x1F) == 7;
                const bool other = h265 ? b == 0x02 : (b & 0x1F) == 1;
                if (!key && !other) continue;
                if (key) keyFrameSeen_[ch] = true;
                if (!keyFrameSeen_[ch]) break;
                // The host gets everything from this start code to the end of the record, so the
                // units after it travel along and one call serves the whole frame.
                const int32_t taken = hardware(s.streamFormat, bits + i, int(length - i), key, s.channel, s.width,
                                               s.height, reinterpret_cast<void*>(s.init.pContext));
                if (taken == 1) {
                    hwFailures_[ch] = 0;
                    return 2;
                }
                // Only refused key frames count as failures. An answer of 0 falls through to the
                // software decoder below; any other answer leaves the frame with the host.
                if (key) ++hwFailures_[ch];
                if (taken != 0) return 2;
                break;
            }
        }
        if (s.keyFrame) keyFrameSeen_[ch] = true;
        if (!keyFrameSeen_[ch]) return -12;  // waits for its next key frame
        // Software pictures come at the frame's own size (a field's height for stacked fields).
        int boxW = wantW, boxH = wantH;
        sourceBox(s, &boxW, &boxH);
        // A record without the frame's size would leave the default box, into which the decoder
        // squeezes a size it does not know to 352:240. The size the pictures decode at serves
        // instead, from a key frame on (the decoder starts afresh on a new box).
        if (anySize_ && (!s.width || !s.height)) {
            // A key frame names its size in its parameter sets: read there, the first picture
            // decodes at its own size too, not squeezed and blown up into the default box.
            int w = 0, h = 0;
            if (s.keyFrame && GetDimensionFromBitstream(s.streamFormat, bits, int(std::min<unsigned long>(length, INT_MAX)),
                                                        &w, &h) == 1) {
                h = decode::shownHeight(h);
                // A size is believed only if it fits the default box, for which the buffer is
                // made, and does not look like stacked fields.
                if (w > 0 && h > 0 && w <= wantW && h <= wantH && !isStacked(w, h)) ownSize_[ch] = {w, h};
            }
            // The box changes on key frames only, because the restarted decoder has lost the
            // pictures that later frames refer to.
            if (s.keyFrame && ownSize_[ch].first > 0) ownBox_[ch] = ownSize_[ch];
            if (ownBox_[ch].first > 0) std::tie(boxW, boxH) = ownBox_[ch];
        }
        const int result = h264_[ch]->Decode(kind, bits, length, out, boxW, boxH, &size[0], &size[1], &size[2],
                                             &size[3], flagsWord);
        // The size of a decoded picture is remembered as well, for streams whose parameter sets
        // gave none; it takes effect at the next key frame.
        if (result == 1 && anySize_ && size[0] > 0 && size[1] > 0 && size[0] <= wantW && size[1] <= wantH &&
            !isStacked(size[0], size[1]))
            ownSize_[ch] = {size[0], size[1]};
        if (result < 0) {
            // -12 is the normal answer while a key frame is awaited and would flood the log.
            if (result != -12) vm_log("?#%d ZKVPB CH%d: H264 decoder error is %d \n", __LINE__, pinId, result);
            keyFrameSeen_[ch] = false;
        } else if (result == 1) {
            keyFrameSeen_[ch] = true;
        }
        return result;
    }
    default:
        return 0;
    }
}

// Hands the host a finished image without decoding. The decode mutex is taken before the audio
// pin's delivery, as in ZKV_GetRawImage(); the opposite order in one of them could deadlock.
void CZKVPB_VOutPin::deliverRecord(tagZKVPB_Image& image, const tagZKVPB_Init& init) {
    std::lock_guard<std::mutex> hold(g_decodeMutex);
    CZKVPB_AOutPin* audio = owner.audio;
    if (audio) audio->EnterDelivery();
    if (init.imageCallback) init.imageCallback(owner.sessionId & 0xFF, &image, init.user);
    if (audio) audio->LeaveDelivery();
}

// Decodes the frame, fills in the image record and calls the host back, all under the decode
// mutex. A frame that gives no picture still goes through the end checks and the position report,
// and returns 1 like the others.
int CZKVPB_VOutPin::ZKV_GetRawImage(tagZKVPB_Frame& s) {
    std::lock_guard<std::mutex> hold(g_decodeMutex);
    const size_t ch = std::min<size_t>(s.channel, kChannelTables - 1);
    // With video off the frame ends here: no decoding, no callback and no position report to the
    // session.
    if (control.videoOff) {
        if (s.streamFormat == kFormatH264 || s.streamFormat == kFormatH265) h264_[ch].reset();
        else if (s.streamFormat == kFormatMpeg4 || s.streamFormat == kFormatMpeg4b) mpeg4_[1].reset();
        return 1;
    }
    int wantW = control.outputW, wantH = control.outputH;
    // The default is written back to the control block, so the next frame reads 3840 by 2176,
    // finds it equal to the current box and leaves anySize_ set. When the host later asks for 1280
    // by 720, the box differs and anySize_ is cleared.
    if (wantW == 0 || wantH == 0) {
        wantW = kDefaultOutputW;
        wantH = kDefaultOutputH;
        control.outputW = wantW;
        control.outputH = wantH;
        anySize_ = true;
    } else if (wantW != pictureW_ || wantH != pictureH_) {
        anySize_ = false;
    }
    if (wantW != pictureW_ || wantH != pictureH_) {
        dropPicture();
        pictureW_ = wantW;
        pictureH_ = wantH;
    }
    // The decoders fit their pictures into the box they are given, at most four bytes a
    // pixel: the larger of the requested box and the frame's own sizes the buffer.
    int boxW = wantW, boxH = wantH;
    sourceBox(s, &boxW, &boxH);
    // The default box needs 3840 * 2176 * 4 = 33423360 bytes; a 4096 by 2160 frame raises that to
    // 35389440. The factors are widened first so that the product cannot overflow an int.
    const size_t need = std::max(size_t(wantW) * size_t(wantH), size_t(boxW) * size_t(boxH)) * 4;
    bool havePicture = true;
    // The buffer is kept while it is large enough. If mapping fails, the frame is not decoded but
    // the bookkeeping below still runs.
    if (picture_.size() < need) {
        dropPicture();
        if (picture_.map(need)) {
            vm_log("Xelto ZKV_GetRawImage: malloc m_pbImage=%zu\n", need);
        } else {
            vm_log_error("???Xelto ZKV_GetRawImage: malloc m_pbImage fail\n");
            havePicture = false;
        }
    }
    const bool twoField = s.twoField != 0;
    uint8_t flags = 0;
    // JPEG needs fieldMode 1 for the first flag, while other formats get it for two-field frames
    // unless fieldMode is 2. A two-field H.264 frame with fieldMode 0 and displayOption2 set to 1
    // ends up with 1 + 2 + 4 = 7, which also rules out the host's decoder.
    if (s.streamFormat == kFormatJpeg) {
        if (control.fieldMode == 1) flags |= 1;
    } else if (twoField && control.fieldMode != 2) {
        flags |= 1;
    }
    if (control.displayOption2 == 1) flags |= 2;
    if (twoField) flags |= 4;
    if (control.displayOption3 == 1) flags |= 8;

    tagZKVPB_Image image{};
    uint16_t size[4] = {};
    int result = havePicture ? decodeInto(s, flags, size) : 0;
    const bool hardware = result == 2;
    if (result > 0 && !hardware) {
        image.pixels = picture_.data();
        image.width = size[0];
        image.height = size[1];
        image.outWidth = size[2];
        image.outHeight = size[3];
        // For stacked fields the raw height covers both, so the host is given the output size
        // instead.
        if (isStacked(size[0], size[1])) {
            image.width = size[2];
            image.height = size[3];
        }
    }
    image.frameIndex = s.frameIndex;
    image.sequence = s.sequence;
    image.dvrLoad = s.dvrLoad;
    const uint32_t total = control.totalFrames;
    // Computed in 64 bits, since the index times 100 can exceed 32, and capped at 100: frame 250
    // of 1000 gives 25. With no total known the frame's own value is used.
    image.percent = total ? uint8_t(std::min<uint64_t>(uint64_t(s.frameIndex) * 100 / total, 100)) : s.percent;
    image.channel = s.channel;
    image.fieldFlag = twoField ? (flags & 1) : 255;
    std::memcpy(image.file, s.file, sizeof image.file);
    image.endDate = s.endDate;
    image.dateValid = s.dateValid;
    if (s.dateValid) image.date = s.date;
    image.date2Valid = s.date2Valid;
    if (s.date2Valid) image.date2 = s.date2;
    image.extra = s.extra;
    if (s.multiChannel) {
        image.multi[2] = 1;
        // Two bits for each channel, packed into four bytes of the record: channel 1 uses bits 0
        // and 1, channel 3 is shifted by 4, channel 16 by 30. The word is copied in and out
        // because the byte array promises no alignment.
        uint32_t classes;
        std::memcpy(&classes, image.multi + 20, 4);
        if (s.channel >= 1 && s.channel <= 16)
            classes |= uint32_t(pictureClass(int64_t(s.width) * s.height)) << (2 * s.channel - 2);
        std::memcpy(image.multi + 20, &classes, 4);
    }
    image.multi[1] = s.status;
    if (s.title[0]) std::memcpy(image.title, s.title, sizeof image.title);
    else if (s.channel >= 1 && s.channel <= 32)
        std::snprintf(image.title, sizeof image.title, "CH%d.Title=CH%d\n", s.channel, s.channel);

    CZKVPB_AOutPin* audio = owner.audio;
    // From here every path must reach LeaveDelivery(), or the next EnterDelivery() waits for ever.
    if (audio) audio->EnterDelivery();
    if (!s.download) {
        const int pc = control.playControl;
        // Picks which of the two range ends applies; 0 means there is none. The shared flag makes
        // sure that the forward end is not reported a second time.
        const uint32_t end = (s.sourceKind == 3 || (control.speed == 0 && pc != kPause && pc != kStep))
                                 ? control.endIndex.load()
                                 : control.secondEndIndex.load();
        if (end != 0 && s.frameIndex >= end && !control.bReplayFlag) {
            image.percent = 100;
            s.percent = 100;
            control.bReplayFlag = true;
            sendEnd(ZKVPB_CALL_PLAY_FORWARD_END, "ZKVPB CH%d: ZKVPB_CALL_PLAY_FORWARD_END 6, %s. \n", s, owner.sessionId);
        }
    }
    bool deliver = result > 0;
    if (deliver && !s.download) {
        const uint32_t end = control.endIndex, second = control.secondEndIndex;
        // With endIndex 500 and a second end of 800, frame 500 is still delivered and 501 is not.
        // With no second end every decoded frame passes.
        deliver = (end != 0 && s.frameIndex <= end) || second == 0;
    }
    if (deliver) {
        const int pc = control.playControl;
        if (s.multiChannel && (pc == kPause || pc == kStep)) image.multi[1] = 2;
        // Progress never runs backwards within a playback: a picture at 41 after one at 42 is
        // shown as 42. ResetRing() starts it from 0 again.
        if (image.percent == 100) control.progress = 100;
        else control.progress = std::max<int>(control.progress, image.percent);
        image.percent = uint8_t(control.progress.load());
        // After a device seek the pictures just before the target are passed over; the first
        // one outside that stretch ends the skipping.
        if (control.seekSkipRequest.exchange(false) && owner.link) {
            seekTargetMs_ = owner.link->seekTargetMs;
            // A target of 0 means there is nothing to skip.
            seekSkipping_ = seekTargetMs_ != 0;
        }
        if (seekSkipping_) {
            const uint32_t seconds = s.dateValid ? ZKV_SystemTimeToUTC(&s.date) : 0;
            // A frame without a usable date gets 0, which ends the skipping, so undated streams do
            // not stay hidden.
            const int64_t frameMs = seconds ? int64_t(seconds) * 1000 + s.date.wMilliseconds : 0;
            vm_log("Skip Image CB, curr:%lld, target:%lld\n", static_cast<long long>(frameMs),
                   static_cast<long long>(seekTargetMs_));
            if (frameMs != 0 && seekSkipHides(frameMs, seekTargetMs_)) deliver = false;
            else seekSkipping_ = false;
        }
    }
    if (deliver) {
        image.streamFormat = s.streamFormat;
        // The host's own decoder holds this picture, so the record carries no pixels and -1 for
        // both sizes.
        if (hardware) {
            image.pixels = nullptr;
            image.width = image.height = -1;
        }
        if (!g_firstPictureLogged) {
            g_firstPictureLogged = true;
            vm_log("[PB] first picture at tick %lld\n", static_cast<long long>(compat::nowMs()));
        }
        if (s.init.imageCallback) s.init.imageCallback(owner.sessionId & 0xFF, &image, s.init.user);
        // Only single-channel frames, or those with status 1, drive the shared clock, and they
        // need a date. The correction found here enters the pacing of the next frame through
        // displayDrift.
        if ((!s.multiChannel || s.status == 1) && s.dateValid) {
            if (displayRestart.exchange(false)) g_drift = DriftState{};
            const int64_t now = compat::nowMs();
            if (updateDrift(g_drift, s.date.wSecond, now - g_driftWatchMs)) g_driftWatchMs = now;
            displayDrift = g_drift.correction;
        }
    }
    if (audio) audio->LeaveDelivery();
    // The session keeps its position (and the device's pacing) by the picture handed back.
    if (s.download && owner.link) owner.link->shown(s.deviceTime, s.status, s.dateValid ? &s.date : nullptr);
    return 1;
}

// --- Audio pin.

CZKVPB_AOutPin::CZKVPB_AOutPin(const PinOwner& o)
    : owner(o),
      ring_(kAudioRingSize),
      m_hCloseEvent(CreateEvent(nullptr, true, false, nullptr)),
      m_hListenLockEvent(CreateEvent(nullptr, false, false, nullptr)),
      m_hListenUnLockEvent(CreateEvent(nullptr, true, false, nullptr)),
      m_hDeliveryEvent(CreateEvent(nullptr, false, true, nullptr)),
      m_hExitEvent(CreateEvent(nullptr, true, false, nullptr)) {}

CZKVPB_AOutPin::~CZKVPB_AOutPin() {
    EndAudioThread();
    CloseHandle(m_hCloseEvent);
    CloseHandle(m_hListenLockEvent);
    CloseHandle(m_hListenUnLockEvent);
    CloseHandle(m_hDeliveryEvent);
    CloseHandle(m_hExitEvent);
}

// Empties the ring, so the pin must be locked or not yet running.
void CZKVPB_AOutPin::Init() {
    ring_.reset(kAudioRingSize);
    resync = true;
}

int CZKVPB_AOutPin::StartAudioThread() {
    if (m_hAudio_Thread.start([this] { threadMain(); })) return 1;
    vm_log_warning("???#%d ZKV: m_hAudio_Thread creation failed! \n", __LINE__);
    return 0;
}

int CZKVPB_AOutPin::EndAudioThread(std::shared_ptr<void> keep) {
    if (!m_hAudio_Thread.running()) return 1;
    SetEvent(m_hCloseEvent);
    return m_hAudio_Thread.end(m_hExitEvent, kThreadEndMs, std::move(keep), "m_hAudio_Thread");
}

void CZKVPB_AOutPin::threadMain() {
    const char* reason = "!!leave Fn_Audio_Thread(1)!!";
    for (;;) {
        if (waitClose(m_hCloseEvent, 1)) break;
        if (A_FillBuffer() == -1) {
            reason = "!!leave Fn_Audio_Thread!!(2)";
            break;
        }
        if (threadDelay_ > 0 && waitClose(m_hCloseEvent, threadDelay_)) break;
    }
    vm_log("%s\n", reason);
    SetEvent(m_hExitEvent);
}

// The same handshake as the video pin's, answered by A_FillBuffer(). Success also asks for fresh
// pacing, because the time spent locked must not count as elapsed.
int CZKVPB_AOutPin::LockListen() {
    vm_log("ZKVPB CH%d: Send lock and wait AFillBuffer. \n", owner.sessionId);
    bIsLockListen = true;
    HANDLE events[2] = {m_hListenLockEvent, m_hCloseEvent};
    const DWORD woke = WaitForMultipleObjects(2, events, false, kLockWaitMs);
    if (woke == 0) {
        vm_log("ZKVPB CH%d: A_FillBuffer is locked and responded ok. \n", owner.sessionId);
        resync = true;
        return 1;
    }
    if (woke == 1) {
        vm_log("ZKVPB CH%d: CZKVPB_AOutPin, get m_hCloseEvent. \n", owner.sessionId);
        return 1;
    }
    vm_log_warning("???#%d ZKVPB CH%d: CZKVPB_AOutPin, Wait m_hListenLockEvent error. \n", __LINE__, owner.sessionId);
    return 0;
}

void CZKVPB_AOutPin::Unlock() {
    vm_log("\tZKVPB aUnlock in! \n");
    bIsLockListen = false;
    SetEvent(m_hListenUnLockEvent);
    ResetEvent(m_hListenLockEvent);
}

bool CZKVPB_AOutPin::IsLocked() const { return WaitForSingleObject(m_hListenUnLockEvent, 0) != WAIT_OBJECT_0; }

int CZKVPB_AOutPin::Suspend() {
    if (!IsLocked() && !LockListen()) return 0;
    stopRequest = true;
    resync = true;
    return 1;
}

// The event resets itself and is created set, so it works as a lock with one holder. The wait has
// no limit, and entering twice without leaving blocks.
bool CZKVPB_AOutPin::EnterDelivery() { return WaitForSingleObject(m_hDeliveryEvent, INFINITE) == WAIT_OBJECT_0; }

void CZKVPB_AOutPin::LeaveDelivery() { SetEvent(m_hDeliveryEvent); }

// One step of the audio thread, with the same results as V_FillBuffer(): 1 goes on, -1 leaves. It
// may run without a video pin; then nothing is aligned, steered or reported as an end.
int CZKVPB_AOutPin::A_FillBuffer() {
    CZKVPB_VOutPin* v = video_.load();
    // True while the picture is paused or stepping. It also notes that mode, which is how a later
    // step recognises the change from stepping back to playing.
    const auto heldBack = [&] {
        const int pc = v ? v->control.playControl.load() : kPlay;
        if (pc != kPause && pc != kStep) return false;
        threadDelay_ = 50;
        resync = true;
        lastPlayControl_ = pc;
        return true;
    };
    // The result is ignored on purpose: the mode is noted, but close and lock requests must still
    // be answered while paused.
    heldBack();
    HANDLE events[2] = {m_hCloseEvent, m_hListenUnLockEvent};
    const DWORD woke = WaitForMultipleObjects(2, events, false, 0);
    if (woke == WAIT_TIMEOUT) {
        threadDelay_ = 51;
        resync = true;
        return 1;
    }
    if (woke == 0) {
        vm_log("ZKVPB CH%d: A_FillBuffer get m_hCloseEvent, exit. \n", owner.sessionId);
        return -1;
    }
    if (woke != 1) {
        vm_log_warning("???#%d ZKVPB CH%d: Wait m_hListenUnLockEvent error. \n", __LINE__, owner.sessionId);
        return -1;
    }
    if (bIsLockListen.exchange(false)) {
        vm_log("ZKVPB CH%d: A_FillBuffer is locked and responded. \n", owner.sessionId);
        ResetEvent(m_hListenUnLockEvent);
        SetEvent(m_hListenLockEvent);
        if (waitClose(m_hCloseEvent, 10)) return -1;
        threadDelay_ = 51;
        return 1;  // held from here on: the next step finds the unlock event reset
    }
    if (!ring_.take()) {
        resync = true;
        threadDelay_ = 52;
        return 1;
    }
    if (WaitForSingleObject(m_hCloseEvent, 0) == WAIT_OBJECT_0) return -1;
    tagZKVPB_Frame& s = ring_.current();
    // A block taken while the picture is held is thrown away, not put back, so the ring keeps
    // moving during a pause.
    if (heldBack()) {
        ring_.release();
        return 1;
    }
    // Playing backwards is silent, but the block is still paced and checked for the end of the
    // range.
    if (v && v->control.direction == 1) s.audioOn = 0;
    // Sound of several channels: only the chosen channel's is heard, and nothing across a
    // file change, until the session's channels line up again.
    if (s.multiChannel && noWait) {
        const bool multiSession = v && v->control.multiSession;
        const uint8_t chosen = audioChannel;
        if ((multiSession && chosen != 0 && chosen != s.channel) || s.fileChange) {
            vm_log("<A_Worker> skip frame, frame mode:%d (%d), sTs:%u (%u), file change=%d \n", int(s.frameMode),
                   int(chosen), unsigned(s.sTs), unsigned(v ? v->control.lastSts[std::min<size_t>(s.channel, kChannelTables - 1)].load() : 0),
                   int(s.fileChange));
            resync = true;
            ring_.release();
            return 1;
        }
        // The first block of a multi-session to get this far ends the filtering; later blocks skip
        // the test until noWait is set again.
        if (multiSession) noWait = false;
    }
    const size_t ch = std::min<size_t>(s.channel ? s.channel : 1, kChannelTables - 1);
    const bool resumedFromStep = lastPlayControl_ == kStep && v && v->control.playControl == kPlay;
    // After a seek, or when stepping turns into playing, the sound may be ahead of the picture and
    // is held back once.
    if (seekResync.exchange(false) || resumedFromStep) {
        if (resumedFromStep) lastPlayControl_ = 0;
        const uint32_t videoSts = v ? v->control.lastSts[ch].load() : 0xFFFFFFFF;
        if (videoSts != 0xFFFFFFFF) {
            // With a block at 1000, an interval of 40 and the video at 500 the sound leads by 460.
            // A lead of 300 or less, or a lag, causes no wait.
            const int64_t avDiff = int64_t(s.sTs) - int64_t(s.interval) - int64_t(videoSts);
            if (avDiff >= 301) {
                if (avDiff >= 5001) vm_log("!!! nAVDiff=%d is too long, suppress to 100!\n", int(avDiff));
                const int64_t wait = audioDelayFor(avDiff);
                if (!noWait) {
                    vm_log("!!! Delay Audio for %d ms to sync Video!!\n", int(wait));
                    if (waitClose(m_hCloseEvent, wait)) return -1;
                }
            }
        }
    }
    currentIndex = s.frameIndex;

    const int64_t now = compat::nowMs();
    const int64_t elapsed = now - watchMs_;
    watchMs_ = now;
    // After a break, or when the last delay was used up, one full interval is waited. Otherwise
    // the error is carried along: a last delay of 40, an interval of 40 and 45 ms elapsed give 35.
    // A negative result is kept in lastDelay_, so the next step starts afresh.
    if (resync.exchange(false) || lastDelay_ < 1) {
        threadDelay_ = lastDelay_ = s.interval;
    } else {
        const int64_t next = lastDelay_ + int64_t(s.interval) - elapsed;
        threadDelay_ = std::max<int64_t>(next, 0);
        lastDelay_ = next;
    }

    if (s.audioOn) {
        const uint8_t f = s.streamFormat;
        // Steering needs a device time on both sides; 0 means none is known. The debt written here
        // is picked up by the video pin when it paces its next frame.
        if (v && (f == 3 || f == 6 || f == 7 || f == 10 || f == 11) && s.deviceTime && v->control.currentDeviceTime) {
            const Steering st = steerVideo(int64_t(s.deviceTime) - int64_t(v->control.currentDeviceTime.load()),
                                           g_audioLagCount);
            v->control.debt = st.debt;
            if (st.requestDrop) v->control.dropRequest = true;
        }
        if (ZKV_GetRawAudio(s) != 1) vm_log("ZKV_GetRawAudio() is error \n");
    }

    if (v) {
        char text[1024];
        std::snprintf(text, sizeof text, "File.Path=%s\n", s.file);
        const bool forward = v->control.direction == 0;
        // The flag is shared with the video pin, so whichever reaches the forward end first
        // reports it.
        if (!v->control.bReplayFlag && s.frameIndex >= s.lastIndex && forward) {
            v->control.bReplayFlag = true;
            vm_log(s.download ? "ZKVPB CH%d: ZKVPB_CALL_PLAY_FORWARD_END 2, %s. \n"
                              : "ZKVPB CH%d: ZKVPB_CALL_PLAY_FORWARD_END 1, %s. \n",
                   owner.sessionId, s.file);
            if (owner.messageCallback) owner.messageCallback(owner.sessionId, ZKVPB_CALL_PLAY_FORWARD_END, text, owner.user);
        } else if (s.frameIndex <= s.firstIndex && !forward) {
            v->control.bReplayFlag = true;
            vm_log(s.download ? "ZKVPB CH%d: ZKVPB_CALL_PLAY_REWIND_END 2, %s. \n"
                              : "ZKVPB CH%d: ZKVPB_CALL_PLAY_REWIND_END 1, %s. \n",
                   owner.sessionId, s.file);
            if (owner.messageCallback) owner.messageCallback(owner.sessionId, ZKVPB_CALL_PLAY_REWIND_END, text, owner.user);
        }
    }
    ring_.release();
    return 1;
}

// Turns a block of mu-law bytes into 16-bit samples and passes them to the host; any other format
// returns -1 and nothing is sent.
int CZKVPB_AOutPin::ZKV_GetRawAudio(tagZKVPB_Frame& s) {
    if (s.streamFormat != kFormatUlaw) return -1;
    if (pcm_.empty()) pcm_.resize(kPcmSamples);
    // The stated length is limited to the bytes actually held, so a wrong length cannot read past
    // the data.
    const size_t samples = std::min<size_t>(s.length, s.data.size());
    // The PCM buffer holds 4096 samples; a longer block goes out in pieces, in order.
    for (size_t at = 0; at < samples; at += kPcmSamples) {
        // A block of 10000 samples goes out as 4096, 4096 and 1808, with byte lengths of 8192,
        // 8192 and 3616.
        const size_t n = std::min(kPcmSamples, samples - at);
        uint8_t* bytes = reinterpret_cast<uint8_t*>(pcm_.data());
        for (size_t i = 0; i < n; ++i) {
            const auto v = uint16_t(ulaw_to_linear(s.data[at + i]));
            // Written low byte first whatever the machine's own order: 0x1234 is stored as 0x34,
            // 0x12.
            bytes[2 * i] = uint8_t(v & 0xFF);
            bytes[2 * i + 1] = uint8_t(v >> 8);
        }
        tagZKVPB_Audio audio{};
        audio.data = bytes;
        audio.length = uint32_t(2 * n);
        // The same buffer is filled again for the next piece, so the host has to use or copy the
        // samples before it returns.
        if (s.init.audioCallback) s.init.audioCallback(owner.sessionId & 0xFF, &audio, s.init.user);
    }
    return 1;
}

}  // namespace ZKVPB
