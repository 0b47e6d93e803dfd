// The frame pacer: smooths live video from devices whose frames carry device time stamps. The
// live client hands each frame to the pacer's stream callback (event-loop thread), which copies
// it, gives it a delivery time (`pace_time`, ms since the epoch) from the device time stamps and
// a cache delay, and queues it; one compose thread hands each frame to the host's video callback
// when its time comes, per channel and, for combined multi-camera streams, per sub-channel.
// Every wait and every "now" reads the program clock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "live/client/frame_record.h"
#include "live/client/live_client.h"

namespace live {

// A counting semaphore on the program clock that can be aborted (waits then fail at once).
class PacerSemaphore {
public:
    explicit PacerSemaphore(int count) : m_Count(count) {}
    enum Result { Signalled, TimedOut, Aborted };
    Result wait(compat::Nanos deadline);
    Result wait();
    void signal();
    void abort();

private:
    std::mutex m_Mutex;
    compat::CondVar m_Changed;
    int m_Count;
    bool m_Aborted = false;
};

// Blocks of frame bytes in size classes, kept for reuse: no allocation per frame once the pool has
// grown to the stream. Thread-safe.
class size_class_pool {
public:
    size_class_pool();
    ~size_class_pool();
    size_class_pool(const size_class_pool&) = delete;
    size_class_pool& operator=(const size_class_pool&) = delete;

    bool ok() const { return m_OK; }
    // A block of at least `size` bytes; null above the largest class (8 MiB, the composer's
    // largest frame) or without memory.
    uint8_t* get(size_t size);
    // Gives a block back to its class; null is ignored.
    void release(uint8_t* data);
    // The size of the class a request lands in; 0 above the largest.
    static size_t classSize(size_t request);

private:
    struct Block;
    struct SizeClass {
        size_t size;
        std::vector<Block*> blocks;
        std::vector<Block*> free;
    };
    Block* allocate(size_t classIndex);

    std::mutex m_Lock;
    std::vector<SizeClass> m_Classes;
    bool m_OK = true;
};

constexpr int kPacerChannels = 32;
constexpr int kPacerSubChannels = 65;   // 0 = frames without sub-channel, 1..64
constexpr int kComposeBuffers = 200;

// The largest sub-channel number accepted and the start delay of a split mode.
int PacerLargestSubChannel(int cutMode);
int PacerStartDelay(int cutMode, int cacheSize);

class TimeStreamController {
public:
    using Frame = ZKV::_tagZKV_BITSTREAM_PROPERTIES;

    TimeStreamController();
    ~TimeStreamController();  // stops and joins the compose thread, frees everything
    TimeStreamController(const TimeStreamController&) = delete;
    TimeStreamController& operator=(const TimeStreamController&) = delete;

    // Creates the pacer's state and starts its compose thread. `callbacks` is copied (may be
    // null: frames are then paced and dropped).
    TimeStreamController* init(const live_callbacks* callbacks, int cacheMs);
    bool memInitOK() const { return memAllocOK; }
    // Ends the compose thread and every wait for a buffer (the stream callback then drops its
    // frame). Safe twice; the destructor calls it.
    void stop();

    // Writes the stream callback into the video slot and the pacer into the user slot.
    void getCallback(live_callbacks* record);
    static int pace_stream_callback(int channel, Frame* frame, void* pacer);

    void attach(int channel, int cutMode, uint16_t serverID, int multiLogin);
    void attachHandle(int channel, int flag, int mode, uint16_t serverID);
    // Detaches a channel; frames still queued for it are dropped by the compose thread.
    void unAttach(int channel);
    // Frames of the channel waiting in the queues; channel 0: of every channel.
    int getQueueNum(int channel);

    void changeCache(int ms) { m_CacheSize.store(ms); }
    void setCacheSize(int ms) { m_CacheSize.store(ms); }
    int cacheSize() const { return m_CacheSize.load(); }
    int semaCount() const { return m_SemaCount; }

    // Buffer operations (index 0 in every caller).
    uint8_t* GetMemory(int index, size_t size);
    Frame* GetFreeComposeBuf(int index, int channel);
    void PutComposedBuf(int index, Frame* buffer);
    Frame* GetComposedBuf(int index, bool wait);
    void ReleaseComposeBuf(int index, Frame* buffer);

    // One pass of the compose thread; -1 once the pacer is being destroyed.
    int ComposeProcess();

private:
    // A queue of at most kComposeBuffers frames (no more exist).
    struct FrameQueue {
        std::array<Frame*, kComposeBuffers> items{};
        size_t head = 0, count = 0;
        bool empty() const { return count == 0; }
        Frame* front() const { return items[head]; }
        Frame* back() const { return items[(head + count - 1) % kComposeBuffers]; }
        void push(Frame* f);
        Frame* pop();
        bool erase(Frame* f);
    };
    struct pace_channel {
        uint64_t last_pace[kPacerSubChannels];
        int queued[kPacerSubChannels];
        uint32_t cur_ts[kPacerSubChannels], prev_ts[kPacerSubChannels];
        uint8_t resync[kPacerSubChannels], drift[kPacerSubChannels], start_delay[kPacerSubChannels];
        FrameQueue sub_queue[kPacerSubChannels];
        std::unique_ptr<Frame> status_frame;
        char channel_text[256];
        int last_sub;
        int cut_mode;
        int frame_count;
        uint16_t last_channel_mask;
        uint16_t server_id;
        bool flush;
        bool attached;
        FrameQueue queue;  // the channel's delivery queue
    };

    void resetChannel(pace_channel& pc, int cutMode, uint16_t serverID);
    int streamCallback(int channel, Frame* frame);
    void composeThread();
    // Delivers or drops a frame already taken off its queues (lockSync not held).
    void deliver(Frame* frame, bool attached);
    bool passChannel(int channel, compat::Nanos now, uint64_t nowMs, uint64_t& earliest);

    bool memAllocOK = false;
    std::atomic<int> m_CacheSize{0};
    int m_SemaCount = 15;
    live_callbacks streamCallFunc{};
    std::mutex lockSync;  // attach and detach, and every pace_channel record and queue
    std::unique_ptr<size_class_pool> m_ptrMemPool;
    std::vector<Frame> pm_ComposeStreamBuf;
    std::vector<Frame*> m_FreeList;      // guarded by m_csComposeBuf[0]
    std::vector<Frame*> m_ComposedList;  // first in, first out; guarded by m_csComposeBuf[1]
    size_t m_ComposedHead = 0;
    std::mutex m_csComposeBuf[2];
    std::unique_ptr<PacerSemaphore> free_sem, composed_sem, channel_sem;
    std::unique_ptr<PacerSemaphore> stop_sem;  // never signalled: the compose thread's rest, ended by destruction
    std::atomic<int> m_FreeCount{0}, m_ComposedCount{0};
    compat::Nanos composed_wait{std::chrono::milliseconds(3000)};
    std::unique_ptr<pace_channel[]> m_Channels;  // channels 1..32 at 0..31
    std::thread m_ComposeThread;
};

}  // namespace live
