/*
 * Smooths out live pictures: frames arrive on a source's thread, are copied, get a release time
 * from their time stamps, and are handed to the user's video callback when that time comes.
 * streamCallback copies and stamps a frame and puts it on the composed list; the compose thread
 * moves it into its channel's queues, and passChannel delivers or drops it and recycles the
 * buffer. The two threads share the per-channel state under lockSync, while the free and composed
 * lists have their own locks and semaphores. init must run before frames come in, and stop wakes
 * the waiting threads and joins the compose thread.
 */
#include "live/client/time_stream_controller.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "live/client/frame_composer.h"
#include "live/client/live_log.h"

namespace live {
namespace {

constexpr size_t KB = 1024;
constexpr uint16_t kHybridServerId = 98;
// A queue counts as nearly full at eight tenths of its limit, so a limit of 30 takes effect from
// 24 frames (24 * 10 >= 30 * 8).
constexpr int kQueueLimit = 30;
constexpr int kQueueLimitHybridSplit = 200;
constexpr int kComposedBacklog = 159;
constexpr int kMaxPlaybackGapMs = 3000;
constexpr int kMaxLiveGapMs = 10000;

// Release times are in these wall-clock milliseconds, while semaphore deadlines are built on
// compat::now(); the two scales must not be mixed.
uint64_t wallMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(compat::clock().wallNow().time_since_epoch()).count());
}

// Whether `number` is in the comma-separated list.
bool listed(const char* text, int number) {
    // strtok_r writes into the text it splits, so it works on a copy, cut at 255 characters. Empty
    // items are skipped: "1,3," gives 1 and 3.
    char copy[256];
    std::strncpy(copy, text, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    char* state = nullptr;
    for (char* token = strtok_r(copy, ",", &state); token; token = strtok_r(nullptr, ",", &state))
        if (std::atoi(token) == number) return true;
    return false;
}

// The sub-channel for queue indexing: values above 64 are treated as 0, a frame without a
// sub-channel, which keeps the index inside the arrays.
int subOf(const ZKV::_tagZKV_BITSTREAM_PROPERTIES& f) {
    return f.bMultiSubChannel <= 64 ? f.bMultiSubChannel : 0;
}

// Status fields a sub-channel frame carries for the whole combined stream.
void copyStatus(ZKV::_tagZKV_BITSTREAM_PROPERTIES& to, const ZKV::_tagZKV_BITSTREAM_PROPERTIES& from, bool withPosition) {
    to.wVLossBits = from.wVLossBits;
    to.wDenyChBits = from.wDenyChBits;
    to.wRecordBits = from.wRecordBits;
    to.bPlaybackStatus = from.bPlaybackStatus;
    to.bStreamType = from.bStreamType;
    to.bRecord = from.bRecord;
    to.bDeviceTime = from.bDeviceTime;
    to.stDeviceTime = from.stDeviceTime;
    // The on/off value is taken only from a frame that carries the control; otherwise the earlier
    // value stays.
    if (from.bFrameRateCtrl == 1) to.bFrameRateCtrlOn = from.bFrameRateCtrlOn;
    to.stPlaybackStatus = from.stPlaybackStatus;
    std::memcpy(to.szAlarmOut, from.szAlarmOut, sizeof to.szAlarmOut);
    std::memcpy(to.szAlarmOutCamera, from.szAlarmOutCamera, sizeof to.szAlarmOutCamera);
    // streamCallback passes true when it saves a frame's status; passChannel passes false when it
    // puts the status on an outgoing frame, which so keeps its own position flags.
    if (withPosition) {
        to.bPlaybackPos = from.bPlaybackPos;
        to.bPlaybackPosExt = from.bPlaybackPosExt;
    }
    if (from.bPlaybackPos == 1 && from.bPlaybackPosExt == 0) {
        to.nPlaybackState = from.nPlaybackState;
        to.stPlaybackTime = from.stPlaybackTime;
    }
}

// Text mode 2 looks the number up in the list and covers 1 to 64. The bit mask covers only 1 to
// 16, with sub-channel 3 in bit 2; higher numbers then count as not lost.
bool videoLost(const ZKV::_tagZKV_BITSTREAM_PROPERTIES& f, int s) {
    if (s < 1 || s > 64) return false;
    if (f.bTextMode == 2) return listed(f.szVLoss, s);
    return s <= 16 && (f.wVLossBits >> (s - 1) & 1) != 0;
}

}  // namespace

// --- PacerSemaphore

PacerSemaphore::Result PacerSemaphore::wait(compat::Nanos deadline) {
    std::unique_lock lock(m_Mutex);
    // The loop takes care of spurious wake-ups. After a timeout the count is still looked at
    // below, so a signal that arrives right at the deadline is not lost, and a deadline of "now"
    // works as a try without waiting.
    while (!m_Aborted && m_Count == 0)
        if (m_Changed.waitUntil(lock, deadline) == std::cv_status::timeout) break;
    if (m_Aborted) return Aborted;
    if (m_Count == 0) return TimedOut;
    --m_Count;
    return Signalled;
}

PacerSemaphore::Result PacerSemaphore::wait() {
    std::unique_lock lock(m_Mutex);
    m_Changed.wait(lock, [&] { return m_Aborted || m_Count > 0; });
    // Abort wins over a positive count and is never reset, so after it each wait returns Aborted
    // at once.
    if (m_Aborted) return Aborted;
    --m_Count;
    return Signalled;
}

void PacerSemaphore::signal() {
    std::lock_guard lock(m_Mutex);
    ++m_Count;
    m_Changed.notify_one();
}

void PacerSemaphore::abort() {
    std::lock_guard lock(m_Mutex);
    m_Aborted = true;
    m_Changed.notify_all();
}

// --- size_class_pool

struct size_class_pool::Block {
    // Stored just in front of the bytes handed out, so release can find the block's class from the
    // data pointer alone. Only pointers that came from get may go back.
    size_t classIndex;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

namespace {

// Sizes with the number of blocks made in advance. The sizes must stay in rising order, because
// get and classSize take the first one that is large enough.
std::vector<std::pair<size_t, int>> poolClasses() {
    std::vector<std::pair<size_t, int>> classes;
    for (size_t s = 128; s <= 896; s += 128) classes.emplace_back(s, 5);
    // From 16 KB up no block is made in advance; get allocates it on first need, and it then stays
    // with the pool until the pool is destroyed.
    for (size_t k = 1; k <= 15; ++k) classes.emplace_back(k * KB, 1);
    for (size_t k : {16, 17, 18, 19, 20, 25, 30, 35, 40, 50, 60, 70, 80, 90, 100, 120, 150, 200, 300, 400, 500, 600})
        classes.emplace_back(k * KB, 0);
    // Key pictures of 4K and 8-megapixel streams, up to the composer's largest frame.
    for (size_t k : {800, 1024, 1536, 2048, 3072, 4096, 6144, 8192}) classes.emplace_back(k * KB, 0);
    static_assert(kMaxVideoFrameBufferSize == 8192 * 1024, "the largest class holds the largest frame");
    return classes;
}

}  // namespace

size_class_pool::size_class_pool() {
    try {
        for (auto [size, inAdvance] : poolClasses()) {
            m_Classes.push_back(SizeClass{size, {}, {}});
            m_Classes.back().blocks.reserve(static_cast<size_t>(inAdvance));
        }
        for (size_t i = 0; i < m_Classes.size(); ++i) {
            const int inAdvance = poolClasses()[i].second;
            for (int n = 0; n < inAdvance; ++n) {
                Block* b = allocate(i);
                if (!b) {
                    // The constructor does not throw on lack of memory; init asks ok() and turns a
                    // failure into its own error path.
                    m_OK = false;
                    return;
                }
                m_Classes[i].free.push_back(b);
            }
        }
    } catch (const std::bad_alloc&) {
        m_OK = false;
    }
}

size_class_pool::~size_class_pool() {
    // Frees all blocks, including those still handed out, so no data pointer may be used after the
    // pool is gone.
    for (SizeClass& c : m_Classes)
        for (Block* b : c.blocks) std::free(b);
}

size_class_pool::Block* size_class_pool::allocate(size_t classIndex) {
    SizeClass& c = m_Classes[classIndex];
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + c.size));
    if (!b) return nullptr;
    b->classIndex = classIndex;
    try {
        c.blocks.push_back(b);
        c.free.reserve(c.blocks.size());
    } catch (const std::bad_alloc&) {
        std::free(b);
        return nullptr;
    }
    return b;
}

// The smallest class that holds the request, or 0 above 8192 KB: 900 bytes gives 1024.
size_t size_class_pool::classSize(size_t request) {
    for (auto [size, inAdvance] : poolClasses())
        if (size >= request) return size;
    return 0;
}

uint8_t* size_class_pool::get(size_t size) {
    std::lock_guard lock(m_Lock);
    size_t smallest = m_Classes.size();
    for (size_t i = 0; i < m_Classes.size(); ++i) {
        SizeClass& c = m_Classes[i];
        // A free block of a larger class is preferred to a new allocation: for 130 bytes the 256
        // class is tried first, then 384 and so on. Only if none is free is a block of the
        // smallest fitting class made.
        if (c.size < size) continue;
        if (smallest == m_Classes.size()) smallest = i;
        if (!c.free.empty()) {
            Block* b = c.free.back();
            c.free.pop_back();
            return b->data();
        }
    }
    // Null for a request larger than the largest class; streamCallback reports it like a failed
    // allocation.
    if (smallest == m_Classes.size()) return nullptr;
    Block* b = allocate(smallest);
    return b ? b->data() : nullptr;
}

void size_class_pool::release(uint8_t* data) {
    if (!data) return;
    Block* b = reinterpret_cast<Block*>(data) - 1;
    std::lock_guard lock(m_Lock);
    m_Classes[b->classIndex].free.push_back(b);  // capacity reserved when the block was made
}

// --- split modes

int PacerLargestSubChannel(int cutMode) {
    static const int kLargest[] = {16, 4, 6, 8, 9, 12, 16, 36, 64};
    return cutMode >= 0 && cutMode <= 8 ? kLargest[cutMode] : 4;
}

// The delay put before a sub-channel's first frame, as a share of the cache time: a cache of 300
// ms gives 300 in mode 0, 75 in mode 1 and 50 in mode 2.
int PacerStartDelay(int cutMode, int cacheSize) {
    static const int kDivisor[] = {1, 4, 6, 8, 9, 12, 16, 4, 4};
    return cacheSize / (cutMode >= 0 && cutMode <= 8 ? kDivisor[cutMode] : 4);
}

// --- FrameQueue

void TimeStreamController::FrameQueue::push(Frame* f) {
    if (count == kComposeBuffers) return;  // cannot happen: no more frames exist
    // The queue is a ring. With 200 places, head 198 and three frames in places 198, 199 and 0,
    // the next one goes to (198 + 3) % 200 = 1.
    items[(head + count) % kComposeBuffers] = f;
    ++count;
}

TimeStreamController::Frame* TimeStreamController::FrameQueue::pop() {
    if (count == 0) return nullptr;
    Frame* f = items[head];
    head = (head + 1) % kComposeBuffers;
    --count;
    return f;
}

bool TimeStreamController::FrameQueue::erase(Frame* f) {
    for (size_t i = 0; i < count; ++i) {
        if (items[(head + i) % kComposeBuffers] != f) continue;
        // Later frames each move one place towards the head, so the order stays and the head does
        // not move.
        for (size_t j = i; j + 1 < count; ++j)
            items[(head + j) % kComposeBuffers] = items[(head + j + 1) % kComposeBuffers];
        --count;
        return true;
    }
    return false;
}

// --- TimeStreamController

TimeStreamController::TimeStreamController() = default;

TimeStreamController::~TimeStreamController() { stop(); }

// Aborting the semaphores releases a source thread waiting for a free buffer and the compose
// thread in either of its waits; without that the join could block. The pointers are tested
// because init may not have run or may have failed half-way.
void TimeStreamController::stop() {
    if (composed_sem) composed_sem->abort();
    if (free_sem) free_sem->abort();
    if (stop_sem) stop_sem->abort();
    // A thread cannot join itself, so a call made from inside the video callback, which runs on
    // the compose thread, skips the join.
    if (m_ComposeThread.joinable() && m_ComposeThread.get_id() != std::this_thread::get_id()) m_ComposeThread.join();
}

TimeStreamController* TimeStreamController::init(const live_callbacks* callbacks, int cacheMs) {
    memAllocOK = true;
    m_CacheSize.store(cacheMs);
    m_SemaCount = cacheMs > 300 ? 30 : cacheMs >= 100 ? 20 : 15;
    if (callbacks) streamCallFunc = *callbacks;
    try {
        m_Channels.reset(new pace_channel[kPacerChannels]());
        for (int i = 0; i < kPacerChannels; ++i) m_Channels[i].status_frame = std::make_unique<Frame>();
        m_ptrMemPool = std::make_unique<size_class_pool>();
        if (!m_ptrMemPool->ok()) throw std::bad_alloc();
        free_sem = std::make_unique<PacerSemaphore>(kComposeBuffers);
        composed_sem = std::make_unique<PacerSemaphore>(0);
        channel_sem = std::make_unique<PacerSemaphore>(m_SemaCount);
        stop_sem = std::make_unique<PacerSemaphore>(0);
        pm_ComposeStreamBuf.resize(kComposeBuffers);
        m_FreeList.reserve(kComposeBuffers);
        // Filled backwards because GetFreeComposeBuf takes from the end, so buffer 0 goes out
        // first.
        for (int i = kComposeBuffers - 1; i >= 0; --i) m_FreeList.push_back(&pm_ComposeStreamBuf[static_cast<size_t>(i)]);
        m_ComposedList.reserve(kComposeBuffers);
        m_FreeCount.store(kComposeBuffers);
        m_ComposedCount.store(0);
        composed_wait = std::chrono::milliseconds(3000);
        // Started last: the thread uses the semaphores, lists and channels at once, so they must
        // all exist by then.
        m_ComposeThread = std::thread([this] { composeThread(); });
    } catch (const std::exception&) {
        // Any failure, of memory or of starting the thread, ends here. The object is still
        // returned; this flag then makes the attach calls and the frame callback do nothing.
        memAllocOK = false;
    }
    return this;
}

void TimeStreamController::getCallback(live_callbacks* record) {
    if (!record) return;
    record->video = pace_stream_callback;
    record->user_data = this;
}

void TimeStreamController::resetChannel(pace_channel& pc, int cutMode, uint16_t serverID) {
    pc.attached = true;
    pc.flush = false;
    pc.server_id = serverID;
    pc.cut_mode = cutMode;
    pc.frame_count = 0;
    for (int s = 0; s < kPacerSubChannels; ++s) {
        pc.queued[s] = 0;
        // Zero means no frame seen yet. streamCallback then uses the first frame's own stamp as
        // the previous one, so the first frame does not look like a time jump.
        pc.cur_ts[s] = pc.prev_ts[s] = 0;
        pc.resync[s] = 0;
        pc.drift[s] = 0;
        pc.start_delay[s] = 1;
    }
}

void TimeStreamController::attach(int channel, int cutMode, uint16_t serverID, int multiLogin) {
    if (!memAllocOK || channel < 1 || channel > kPacerChannels) return;
    std::lock_guard lock(lockSync);
    resetChannel(m_Channels[channel - 1], cutMode, serverID);
}

void TimeStreamController::attachHandle(int channel, int flag, int mode, uint16_t serverID) {
    if (!memAllocOK || channel < 1 || channel > kPacerChannels) return;
    std::lock_guard lock(lockSync);
    pace_channel& pc = m_Channels[channel - 1];
    pc.attached = flag != 0;
    if (flag) resetChannel(pc, mode, serverID);
}

void TimeStreamController::unAttach(int channel) {
    if (!memAllocOK || channel < 1 || channel > kPacerChannels) return;
    {
        std::lock_guard lock(lockSync);
        // Frames already queued are not removed here; the compose thread frees them without
        // delivery as they fall due.
        m_Channels[channel - 1].attached = false;
    }
    live_log(0, "unAttachThread End");
}

// Channel 0 gives the sum over all channels. Frames still on the composed list are not counted,
// since only the compose thread raises these counters.
int TimeStreamController::getQueueNum(int channel) {
    if (!memAllocOK) return 0;
    std::lock_guard lock(lockSync);
    auto sum = [&](const pace_channel& pc) {
        int n = 0;
        for (int q : pc.queued) n += q;
        return n;
    };
    if (channel == 0) {
        int n = 0;
        for (int c = 0; c < kPacerChannels; ++c) n += sum(m_Channels[c]);
        return n;
    }
    if (channel < 1 || channel > kPacerChannels) return 0;
    return sum(m_Channels[channel - 1]);
}

uint8_t* TimeStreamController::GetMemory(int index, size_t size) { return m_ptrMemPool->get(size); }

TimeStreamController::Frame* TimeStreamController::GetFreeComposeBuf(int index, int channel) {
    // The semaphore counts the entries of the free list, so a Signalled result means one is there
    // for this caller. Null comes back after stop.
    if (free_sem->wait() != PacerSemaphore::Signalled) return nullptr;
    std::lock_guard lock(m_csComposeBuf[0]);
    if (m_FreeList.empty()) return nullptr;
    Frame* f = m_FreeList.back();
    m_FreeList.pop_back();
    m_FreeCount.fetch_sub(1);
    return f;
}

void TimeStreamController::PutComposedBuf(int index, Frame* buffer) {
    {
        std::lock_guard lock(m_csComposeBuf[1]);
        m_ComposedList.push_back(buffer);
        m_ComposedCount.fetch_add(1);
    }
    // Signalled after the frame is on the list, so the compose thread finds it when it wakes.
    composed_sem->signal();
}

TimeStreamController::Frame* TimeStreamController::GetComposedBuf(int index, bool wait) {
    Frame* f = nullptr;
    {
        std::lock_guard lock(m_csComposeBuf[1]);
        if (m_ComposedHead < m_ComposedList.size()) {
            f = m_ComposedList[m_ComposedHead++];
            // Taken entries stay in front of the head index and are cleared together once the list
            // is drained, which saves moving the rest on each take.
            if (m_ComposedHead == m_ComposedList.size()) {
                m_ComposedList.clear();
                m_ComposedHead = 0;
            }
            m_ComposedCount.fetch_sub(1);
        }
    }
    if (wait) composed_sem->wait();
    return f;
}

void TimeStreamController::ReleaseComposeBuf(int index, Frame* buffer) {
    if (!buffer) return;
    // The bytes go back to the pool before the buffer is listed as free, because another thread
    // may take the buffer as soon as it is on the list.
    m_ptrMemPool->release(buffer->pData);
    buffer->pData = nullptr;
    {
        std::lock_guard lock(m_csComposeBuf[0]);
        m_FreeList.push_back(buffer);
        m_FreeCount.fetch_add(1);
    }
    free_sem->signal();
}

int TimeStreamController::pace_stream_callback(int channel, Frame* frame, void* pacer) {
    auto* self = static_cast<TimeStreamController*>(pacer);
    if (self && frame && self->memAllocOK) self->streamCallback(channel, frame);
    return 0;
}

int TimeStreamController::streamCallback(int channel, Frame* frame) {
    if (channel < 1 || channel > kPacerChannels) return 0;
    pace_channel& pc = m_Channels[channel - 1];
    const int s = frame->bMultiSubChannel;
    {
        std::lock_guard lock(lockSync);
        if (!pc.attached) return 0;
        // A picture beyond the split is dropped before it changes any state.
        if (s > PacerLargestSubChannel(pc.cut_mode)) {
            live_log(1, "??Render(CH%d): cancel 1", channel);
            return 0;
        }
        if (s != 0) copyStatus(*pc.status_frame, *frame, true);
        pc.prev_ts[s] = pc.cur_ts[s] != 0 ? pc.cur_ts[s] : frame->dwTimeStamp;
        pc.cur_ts[s] = frame->dwTimeStamp;
    }

    // Waits while all 200 buffers are in flight (the compose thread frees them).
    Frame* buffer = GetFreeComposeBuf(0, channel);
    if (!buffer) return 0;
    std::memcpy(buffer, frame, sizeof *buffer);
    // The copy still points at the caller's bytes. Clearing the pointer keeps ReleaseComposeBuf
    // from giving them to the pool if the allocation below fails.
    buffer->pData = nullptr;
    buffer->pLink1 = buffer->pLink2 = nullptr;
    uint8_t* bytes = GetMemory(0, frame->dwFrameLen);
    if (!bytes) {
        ReleaseComposeBuf(0, buffer);
        if (streamCallFunc.on_event)
            streamCallFunc.on_event(channel, ZKV_CALLBACK_NO_MEMORY, nullptr, streamCallFunc.user_data);
        return 0;
    }
    if (frame->dwFrameLen) std::memcpy(bytes, frame->pData, frame->dwFrameLen);
    buffer->pData = bytes;

    const uint64_t now = wallMs();
    {
        std::lock_guard lock(lockSync);
        // Resync decisions.
        if (frame->bPlaybackPos == 1) {
            // Recorded material restarts pacing at state 0, on a step back or on a gap over 3000
            // ms. Live video allows 10000 ms, and its jump also flushes what is queued: from 20000
            // to 30001 does, to 30000 does not.
            if (frame->nPlaybackState == 0 || pc.cur_ts[s] < pc.prev_ts[s] ||
                pc.cur_ts[s] > pc.prev_ts[s] + kMaxPlaybackGapMs)
                pc.resync[s] = 1;
            if (frame->bPlaybackPosExt == 1) {
                if (listed(frame->szVCover, s)) pc.resync[s] = 1;
                else if (pc.resync[s] == 0 && listed(frame->szVLoss, s)) pc.resync[s] = 1;
            }
        } else if (pc.cur_ts[s] < pc.prev_ts[s] || pc.cur_ts[s] > pc.prev_ts[s] + kMaxLiveGapMs) {
            pc.resync[s] = 1;
            pc.flush = true;
        }
        // In cut mode 0 each change of sub-channel restarts pacing, such as 3 to 5. In split modes
        // sub-channels alternate normally, so only a change between none and some counts.
        const bool changed = pc.cut_mode == 0 ? s != pc.last_sub : (s == 0) != (pc.last_sub == 0);
        if (changed) {
            pc.last_sub = s;
            pc.resync[s] = 1;
        }
        if (pc.server_id == kHybridServerId) {
            if (frame->bTextMode == 2) {
                if (std::strncmp(frame->szChannel, pc.channel_text, sizeof pc.channel_text) != 0) {
                    for (int k = 1; k < kPacerSubChannels; ++k)
                        if (listed(frame->szChannel, k)) pc.resync[k] = 1;
                    std::memcpy(pc.channel_text, frame->szChannel, sizeof pc.channel_text);
                }
            } else {
                // Only newly set bits restart pacing: from mask 0001 to 0101 just sub-channel 3
                // does, with its next frame.
                for (int k = 0; k < 16; ++k)
                    if ((frame->wChannelBits >> k & 1) && !(pc.last_channel_mask >> k & 1)) pc.resync[k + 1] = 1;
                pc.last_channel_mask = frame->wChannelBits;
            }
        }

        uint64_t pace;
        if (pc.resync[s]) {
            // Pacing restarts at this frame; the frames after it follow it by their time stamps.
            pace = now;
            pc.prev_ts[s] = pc.cur_ts[s];
            // A live restart builds up the cache delay again; playback gets the delay only once,
            // after attaching.
            if (frame->bPlaybackPos != 1) pc.start_delay[s] = 1;
            pc.resync[s] = 0;
        } else if (pc.cur_ts[s] == pc.prev_ts[s]) {
            pace = now;
        } else {
            // Keeps the source's spacing: last release 5000 and stamps 1000 to 1040 give 5040.
            // With drift class 2 it becomes 5050, which lets the queue grow; with class 1 it is
            // 5030, which shortens it.
            pace = pc.last_pace[s] + (pc.prev_ts[s] != 0 ? pc.cur_ts[s] - pc.prev_ts[s] : 0);
            const bool rateCtrlOff = frame->bFrameRateCtrl == 1 && frame->bFrameRateCtrlOn == 0;
            if (!rateCtrlOff) {
                if (pc.drift[s] == 2) pace += 10;
                else if (pc.drift[s] == 1) pace -= 10;
            }
        }
        if (pc.start_delay[s]) {
            pc.start_delay[s] = 0;
            pace += static_cast<uint64_t>(PacerStartDelay(pc.cut_mode, m_CacheSize.load()));
        }
        buffer->bChannel = static_cast<uint8_t>(channel);
        buffer->pace_time = pace;
        pc.last_pace[s] = pace;
    }
    PutComposedBuf(0, buffer);
    return 0;
}

void TimeStreamController::composeThread() {
    while (ComposeProcess() != -1) {
    }
}

void TimeStreamController::deliver(Frame* f, bool attached) {
    // The frame and its bytes are valid only during the callback; the buffer is recycled right
    // after it. lockSync is not held, so the callback may call methods that take it.
    if (attached && streamCallFunc.video) streamCallFunc.video(f->bChannel, f, streamCallFunc.user_data);
    ReleaseComposeBuf(0, f);
}

// The release pass of one channel (one queue in cut mode 0, a queue per sub-channel in split
// modes); lockSync held on entry and exit.
// Answers whether a frame of the channel still waits.
bool TimeStreamController::passChannel(int channel, compat::Nanos, uint64_t nowMs, uint64_t& earliest) {
    pace_channel& pc = m_Channels[channel - 1];
    const int c = m_CacheSize.load();
    const int low = std::min(c / 2, 100);
    const int high = c <= 200 ? 2 * c + 100 : 2 * c;
    // How far a queue runs ahead of its head (`d` ms): 2 too little, 0 about right, 1 too much;
    // in between the class stays.
    auto classifyDrift = [&](int64_t d, uint8_t& drift) {
        if (d <= low) drift = 2;
        else if (d >= c * 7 / 10 && d <= c * 3 / 2) drift = 0;
        else if (d > high) drift = 1;
    };
    const bool split = pc.cut_mode != 0;
    const bool hybrid = pc.server_id == kHybridServerId;
    const int limit = hybrid && split ? kQueueLimitHybridSplit : kQueueLimit;
    bool waiting = false;

    auto remember = [&](uint64_t t) {
        if (earliest == 0 || t < earliest) earliest = t;
        waiting = true;
    };
    // Takes F off its queues and hands it on (lockSync released meanwhile).
    auto take = [&](Frame* f, int s, int depthForFull) {
        // In split modes the frame is in both queues, and it must leave both before the lock is
        // dropped, because deliver recycles the buffer.
        pc.queue.erase(f);
        if (split && s >= 1) pc.sub_queue[s].erase(f);
        const bool attached = pc.attached;
        if (attached) {
            f->queue_full = !hybrid && depthForFull >= limit ? 1 : 0;
            f->queue_depth = static_cast<uint8_t>(std::min(pc.queued[s], 255));
            if (split) copyStatus(*f, *pc.status_frame, false);
        } else if (pc.queued[s] == 1) {
            pc.resync[s] = 1;
        }
        --pc.frame_count;
        --pc.queued[s];
        // Other threads may attach, detach or stamp frames while the lock is free, so the loops
        // read the channel state again after each take.
        lockSync.unlock();
        deliver(f, attached);
        lockSync.lock();
    };

    if (!split) {
        while (!pc.queue.empty()) {
            Frame* f = pc.queue.front();
            const int s = subOf(*f);
            // A frame marked as lost video does not wait for its time, and the sub-channel
            // restarts pacing with its next frame.
            if (pc.attached && s >= 1 && videoLost(*f, s)) {
                pc.resync[s] = 1;
                take(f, s, pc.queued[s]);
                continue;
            }
            // A crowded queue must not wait for a head far ahead: with 24 frames, a cache of 200
            // ms and a head due in 500 ms, the head is released now and pacing restarts.
            if ((pc.queued[s] * 10 >= limit * 8 || m_ComposedCount.load() > kComposedBacklog) &&
                f->pace_time > nowMs + static_cast<uint64_t>(c)) {
                f->pace_time = nowMs;
                pc.resync[s] = 1;
            }
            if (hybrid) {
                classifyDrift(static_cast<int64_t>(pc.queue.back()->pace_time - f->pace_time), pc.drift[s]);
            }
            // A flush (after a time jump) empties the queue whatever the frames' times.
            if (f->pace_time > nowMs && !pc.flush) {
                remember(f->pace_time);
                break;
            }
            // An attached channel gives at most one frame per pass here, and the next pass comes 1
            // ms later at the earliest. A flush or a detached channel goes on with the loop.
            const bool one = pc.attached && !pc.flush;
            take(f, s, pc.queued[s]);
            if (one) {
                if (!pc.queue.empty()) remember(pc.queue.front()->pace_time);
                break;
            }
        }
        if (pc.queue.empty()) pc.flush = false;
        return waiting;
    }

    // Split modes. Frames without a sub-channel are served by no sub-channel queue: they are
    // freed here rather than holding their buffers for ever.
    for (size_t i = 0; i < pc.queue.count;) {
        Frame* f = pc.queue.items[(pc.queue.head + i) % kComposeBuffers];
        if (subOf(*f) != 0) {
            // The index moves on only past kept frames; after an erase the next frame has slid
            // into the same place. Only the compose thread changes the queues, so the index stays
            // valid while the lock is released.
            ++i;
            continue;
        }
        pc.queue.erase(f);
        --pc.frame_count;
        --pc.queued[0];
        lockSync.unlock();
        deliver(f, false);
        lockSync.lock();
    }
    const int largest = PacerLargestSubChannel(pc.cut_mode);
    for (int s = 1; s <= largest && s < kPacerSubChannels; ++s) {
        FrameQueue& q = pc.sub_queue[s];
        while (!q.empty()) {
            int total = 0;
            if (!hybrid)
                for (int k = 0; k < kPacerSubChannels; ++k) total += pc.queued[k];
            Frame* f = q.front();
            if (pc.attached && videoLost(*f, s)) {
                pc.resync[s] = 1;
                take(f, s, total);
                continue;
            }
            if ((total * 10 >= limit * 8 || m_ComposedCount.load() > kComposedBacklog) &&
                f->pace_time > nowMs + static_cast<uint64_t>(c)) {
                f->pace_time = nowMs;
                pc.resync[s] = 1;
            }
            // With frame rate control switched off the class is left alone, matching
            // streamCallback, which then ignores it.
            if (hybrid && !(f->bFrameRateCtrl == 1 && f->bFrameRateCtrlOn == 0)) {
                classifyDrift(static_cast<int64_t>(q.back()->pace_time - f->pace_time), pc.drift[s]);
            }
            if (f->pace_time > nowMs && !pc.flush) {
                remember(f->pace_time);
                break;
            }
            const bool one = pc.attached && !pc.flush;
            take(f, s, total);
            if (one) {
                if (!q.empty()) remember(q.front()->pace_time);
                break;
            }
        }
    }
    if (pc.queue.empty()) pc.flush = false;
    return waiting;
}

int TimeStreamController::ComposeProcess() {
    // A timeout is a normal way on: composed_wait was set to the next release time, so the pass
    // below runs then even without new frames.
    const PacerSemaphore::Result r = composed_sem->wait(compat::now() + composed_wait);
    if (r == PacerSemaphore::Aborted) return -1;
    if (r == PacerSemaphore::Signalled) {
        std::lock_guard lock(lockSync);
        const int count = m_ComposedCount.load();
        for (int i = 0; i < count; ++i) {
            // The first was signalled already; the others consume their own signals.
            Frame* f = GetComposedBuf(0, false);
            // Uses up the signal belonging to this frame without waiting. If the signal comes a
            // moment later, it only causes one more pass.
            if (i > 0 && composed_sem->wait(compat::now()) == PacerSemaphore::Aborted) return -1;
            if (!f) break;
            // streamCallback has set the channel to 1..kPacerChannels, so the index is valid.
            pace_channel& pc = m_Channels[f->bChannel - 1];
            const int s = subOf(*f);
            pc.queue.push(f);
            ++pc.frame_count;
            ++pc.queued[s];
            if (pc.cut_mode != 0 && s >= 1) pc.sub_queue[s].push(f);
        }
    }

    const compat::Nanos now = compat::now();
    const uint64_t nowMs = wallMs();
    uint64_t earliest = 0;
    bool waiting = false;
    {
        std::unique_lock lock(lockSync);
        for (int channel = 1; channel <= kPacerChannels; ++channel) {
            if (m_Channels[channel - 1].frame_count == 0) continue;
            // The call stands before the "||" so that each channel with frames gets its pass even
            // when an earlier one already waits.
            waiting = passChannel(channel, now, nowMs, earliest) || waiting;
        }
    }
    if (!waiting) {
        // Nothing waits: rest a little.
        if (stop_sem->wait(compat::now() + std::chrono::milliseconds(100)) == PacerSemaphore::Aborted) return -1;
        composed_wait = std::chrono::milliseconds(3000);
    } else {
        // The clock is read again because the deliveries took time: earliest 10040 at 10025 gives
        // a wait of 15 ms, and an overdue frame gives 1 ms.
        const uint64_t current = wallMs();
        const uint64_t ms = earliest > current ? earliest - current : 1;
        composed_wait = std::chrono::milliseconds(std::max<uint64_t>(ms, 1));
    }
    return 0;
}

}  // namespace live
