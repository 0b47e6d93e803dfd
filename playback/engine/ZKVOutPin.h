// The output pins: the last stage of the engine. Producers put frames into a pin's ring; a
// video pin's own thread paces them, decodes them and hands pictures to the image callback,
// the audio pin's thread expands the sound and hands it to the audio callback, each in step
// with the other.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compat/Semaphore.h"
#include "compat/WinEvent.h"
#include "decode/SystemTimeRec.h"
#include "playback/engine/ZKVPB.h"
#include "playback/engine/ZKVPBRecords.h"
#include "playback/engine/ZKVPacing.h"

class CJPEGDecoder;
class CH264Decoder;
class CMPEG4Decoder;

namespace ZKVPB {

// Stream formats of a frame slot.
enum StreamFormat : uint8_t {
    kFormatMpeg4 = 1,
    kFormatJpeg = 2,
    kFormatMpeg4b = 4,
    kFormatUlaw = 6,
    kFormatH264 = 8,
    kFormatH265 = 12,
};

enum PlayControl : int { kPlay = 0, kPause = 1, kStep = 2, kBackToStart = 3 };

constexpr int kVideoRingSize = 50;
constexpr int kAudioRingSize = 10;
constexpr int kChannelTables = 65;
// The PCM buffer of the audio pin holds this many samples; longer blocks go out in pieces.
constexpr size_t kPcmSamples = 4096;

}  // namespace ZKVPB

// One queued frame. The producer fills it, the pin reads it; the slot keeps its buffer.
struct tagZKVPB_Frame {
    std::vector<uint8_t> data;
    uint32_t length = 0;  // bytes; for sound the number of u-law samples
    std::vector<uint8_t> reference;  // the key frame a predicted frame needs when played backwards
    char file[260] = {};
    uint32_t frameIndex = 0;
    uint8_t sourceKind = 0;
    uint8_t streamFormat = 0;
    uint16_t headerLength = 0;
    uint16_t width = 0, height = 0;
    uint8_t frameType = 0;
    bool keyFrame = false;
    uint8_t download = 0;
    uint8_t dvrLoad = 0;
    uint8_t percent = 0;
    uint16_t sequence = 0;
    uint8_t twoField = 0;
    uint8_t channel = 1;
    uint32_t firstIndex = 0, lastIndex = 0;
    char title[768] = {};
    uint8_t extra = 0;
    uint32_t deviceTime = 0;  // ms
    uint32_t interval = 0;    // ms
    uint32_t sTs = 0;         // the frame's own time stamp, ms
    SYSTEMTIMERec endDate{};
    uint8_t dateValid = 0;
    SYSTEMTIMERec date{};
    uint8_t date2Valid = 0;
    SYSTEMTIMERec date2{};
    tagZKVPB_Init init{};
    uint8_t status = 0;
    uint8_t multiChannel = 0;
    uint8_t fileChange = 0;
    uint8_t frameMode = 1;
    uint8_t audioOn = 1;
    bool hardwareAllowed = false;
};

namespace ZKVPB {

// A ring of frame slots between one producer and one pin: `free` counts slots the producer
// may fill, `filled` slots the pin may take. One slot always stays empty.
class FrameRing {
public:
    explicit FrameRing(int size);
    // Sets the counts for `size` slots (2..50) with all free, indices 0. Only the producer
    // calls it, while the pin is held.
    void reset(int size);
    int size() const { return size_; }
    // Producer side: a free slot, waiting up to `waitMs` (0: none); null when none.
    tagZKVPB_Frame* beginFill(int waitMs = 0);
    void commitFill();
    // Gives back a slot taken by beginFill without filling it.
    void cancelFill();
    // Waits up to `waitMs` for a free slot without taking it; true when there is one.
    bool waitFree(int waitMs);
    // Pin side.
    bool take() { return filled_.tryWait(); }
    // Puts a taken slot back, unprocessed: it stays the next one.
    void untake();
    tagZKVPB_Frame& current() { return slots_[readIndex_]; }
    void release();
    uint32_t filledCount() const { return filled_.value(); }

private:
    // The slots and the two counts live as long as the ring: a reset drains and refills the
    // counts, so a thread using them meanwhile never sees them replaced.
    std::vector<tagZKVPB_Frame> slots_;
    std::atomic<int> size_{2};
    std::atomic<int> readIndex_{0};
    std::atomic<int> writeIndex_{0};
    compat::Semaphore free_{0}, filled_{0};
};

class CZKVPB_AOutPin;
struct SessionLink;

// A pin's worker thread, counted in TC while it runs. Ending it waits a bounded time on the
// program clock; a thread that does not end (held in a host callback) is let go with what it
// still uses and drops that when it leaves.
class PinThread {
public:
    PinThread() = default;
    PinThread(const PinThread&) = delete;
    PinThread& operator=(const PinThread&) = delete;
    // Runs `body` on a new thread unless one runs; false when none could be made.
    bool start(std::function<void()> body);
    bool running() const { return started_; }
    // The body has been told to stop; waits up to `ms` for `exitEvent`. 1: it ended and is
    // joined. 0: it is let go and holds `keep` (what it uses, this pin included) until it
    // leaves. Without `keep` an overrunning thread is waited for: its pin cannot go before it.
    int end(HANDLE exitEvent, DWORD ms, std::shared_ptr<void> keep, const char* name);

private:
    std::thread thread_;
    bool started_ = false;
    std::mutex lock_;
    bool left_ = false;  // the body has returned
    std::shared_ptr<void> keep_;
};

// Where a pin reports: the engine's message callback and the pin's session.
struct PinOwner {
    MessageCallback messageCallback = nullptr;
    void* user = nullptr;
    int sessionId = 0;
    CZKVPB_AOutPin* audio = nullptr;  // the engine's audio pin, if it has one
    SessionLink* link = nullptr;      // the download session a download pin hands its pictures back to
};

// The run-control block: what producers and controls set and the video thread reads.
struct RunControl {
    std::atomic<int> playControl{kPlay};
    std::atomic<int> direction{0};  // 1 backward
    std::atomic<int> speed{0};
    std::atomic<int> divisorCode{0};
    std::atomic<bool> audioLed{false};
    std::atomic<bool> videoOff{false};
    std::atomic<int> outputW{0}, outputH{0};
    std::atomic<int> outputKind{1};  // picture kind, RGBA
    std::atomic<bool> keepAspect{false};
    std::atomic<int> fieldMode{0};
    std::atomic<int> displayOption2{0}, displayOption3{0};
    std::atomic<bool> bReplayFlag{false};
    std::atomic<bool> stepDone{false};
    std::array<std::atomic<bool>, kChannelTables> stepMark{};
    std::atomic<uint32_t> totalFrames{0};
    std::atomic<uint32_t> startIndex{0};
    std::atomic<uint32_t> endIndex{0};        // dwEndIndex
    std::atomic<uint32_t> secondEndIndex{0};
    std::atomic<bool> multiSession{false};
    // Set after a device seek: the pin passes over pictures shortly before the session's target.
    std::atomic<bool> seekSkipRequest{false};
    // Every decoder of the pin waits for its next key frame (a channel change).
    std::atomic<bool> clearDecoders{false};
    // Written by the audio thread, read by the video thread.
    std::atomic<int64_t> debt{0};
    std::atomic<bool> dropRequest{false};
    std::array<std::atomic<uint32_t>, kChannelTables> lastSts{};
    // Published positions.
    std::atomic<uint32_t> currentIndex{0};
    std::atomic<uint32_t> currentDeviceTime{0};
    std::atomic<uint32_t> publishedTotal{0};
    std::atomic<int> progress{0};
};

// The video pin's picture: pages mapped for it alone, the kernel's zero pages until written. A
// picture fills a small part of the default box (33 MB; 1.2 MB for 640x480), and an allocator's
// block of this size is cleared whole when it is reused.
class PictureBytes {
public:
    PictureBytes() = default;
    ~PictureBytes() { unmap(); }
    PictureBytes(const PictureBytes&) = delete;
    PictureBytes& operator=(const PictureBytes&) = delete;
    bool map(size_t bytes);  // the old pages go; false when none could be mapped
    void unmap();
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

class CZKVPB_VOutPin {
public:
    CZKVPB_VOutPin(int pinId, const PinOwner& owner);
    ~CZKVPB_VOutPin();  // ends the thread (EndVideoThread)
    CZKVPB_VOutPin(const CZKVPB_VOutPin&) = delete;
    CZKVPB_VOutPin& operator=(const CZKVPB_VOutPin&) = delete;

    void SetBufferCount(int n);
    // New ring counts, resync, cleared progress and replay state.
    void ResetRing();
    int StartVideoThread();
    // Closes the pin and waits up to 10 s for its thread; 1 when it ended, 0 when it was let go
    // holding `keep` (PinThread::end).
    int EndVideoThread(std::shared_ptr<void> keep = nullptr);

    // Lock handshake: hold the worker (waits up to 5 s for it to answer), let it go.
    int LockListen();
    void Unlock();
    bool IsLocked() const;
    int Suspend();

    FrameRing& ring() { return ring_; }
    // Hands a record to the image callback as the pictures go: one at a time in the program.
    void deliverRecord(tagZKVPB_Image& image, const tagZKVPB_Init& init);
    RunControl control;
    std::atomic<bool> resync{true};
    std::atomic<bool> stopRequest{false};
    const int pinId;
    PinOwner owner;

    // Delays the thread took, for benchmarks and tests.
    std::atomic<uint64_t> framesTaken{0};

private:
    friend class CZKVPB_AOutPin;
    void threadMain();
    int V_FillBuffer();
    int ZKV_GetRawImage(tagZKVPB_Frame& s);
    int decodeInto(tagZKVPB_Frame& s, uint8_t flags, uint16_t size[4]);
    void sendEnd(int code, const char* logFormat, const tagZKVPB_Frame& s, int id);
    void clearKeyFrames(int channel);
    void dropPicture() {
        picture_.unmap();
        pictureDirty_ = false;
    }

    FrameRing ring_;
    HANDLE m_hCloseEvent;
    HANDLE m_hListenLockEvent;
    HANDLE m_hListenUnLockEvent;
    HANDLE m_hExitEvent;
    std::atomic<bool> bIsLockListen{false};
    PinThread m_hVideo_Thread;

    // Video-thread state.
    int64_t threadDelay_ = 0;
    PacingState pacing_;
    int64_t pacingWatchMs_ = 0;
    bool resetDecoders_ = false;
    bool seekSkipping_ = false;
    int64_t seekTargetMs_ = 0;

    // Decoders and the picture buffer, used under the decode mutex. `pictureDirty_`: written
    // since it was last all zero.
    PictureBytes picture_;
    bool pictureDirty_ = false;
    int pictureW_ = 0, pictureH_ = 0;
    bool anySize_ = false;  // the request was 0 x 0 (stored as the default box)
    std::array<std::unique_ptr<CH264Decoder>, kChannelTables> h264_;  // null until first used
    std::array<bool, kChannelTables> h264IsH265_{};
    std::array<std::unique_ptr<CMPEG4Decoder>, kChannelTables> mpeg4_;  // null until first used
    std::unique_ptr<CJPEGDecoder> jpeg_;
    std::array<bool, kChannelTables> keyFrameSeen_{};
    // Asked for no size, with frame records that carry none: the size a channel's H.264/H.265
    // pictures decode at, and the box its decoder was given from the last key frame on.
    std::array<std::pair<int, int>, kChannelTables> ownSize_{}, ownBox_{};
    std::array<int, kChannelTables> hwFailures_{};
};

class CZKVPB_AOutPin {
public:
    explicit CZKVPB_AOutPin(const PinOwner& owner);
    ~CZKVPB_AOutPin();
    CZKVPB_AOutPin(const CZKVPB_AOutPin&) = delete;
    CZKVPB_AOutPin& operator=(const CZKVPB_AOutPin&) = delete;

    void Init();
    int StartAudioThread();
    // As the video pin's EndVideoThread.
    int EndAudioThread(std::shared_ptr<void> keep = nullptr);
    int LockListen();
    void Unlock();
    bool IsLocked() const;
    int Suspend();
    // Taken by the video threads around their image callbacks.
    bool EnterDelivery();
    void LeaveDelivery();

    // The video pin this sound keeps step with.
    void setVideoPin(CZKVPB_VOutPin* pin) { video_.store(pin); }
    FrameRing& ring() { return ring_; }
    std::atomic<bool> resync{true};
    std::atomic<bool> seekResync{false};
    std::atomic<bool> noWait{false};
    std::atomic<bool> stopRequest{false};
    std::atomic<uint8_t> audioChannel{0};
    std::atomic<uint32_t> currentIndex{0};
    PinOwner owner;

private:
    void threadMain();
    int A_FillBuffer();
    int ZKV_GetRawAudio(tagZKVPB_Frame& s);

    FrameRing ring_;
    std::atomic<CZKVPB_VOutPin*> video_{nullptr};
    HANDLE m_hCloseEvent;
    HANDLE m_hListenLockEvent;
    HANDLE m_hListenUnLockEvent;
    HANDLE m_hDeliveryEvent;
    HANDLE m_hExitEvent;
    std::atomic<bool> bIsLockListen{false};
    PinThread m_hAudio_Thread;

    int64_t threadDelay_ = 0;
    int64_t lastDelay_ = 0;
    int64_t watchMs_ = 0;
    int lastPlayControl_ = 0;
    std::vector<int16_t> pcm_;
};

// Consecutive sound lags, one count for the program.
extern int g_audioLagCount;

}  // namespace ZKVPB
