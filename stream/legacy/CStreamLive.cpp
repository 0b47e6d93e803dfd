/*
 * Keeps live streams connected and feeds their frames to callbacks, with two threads sharing two
 * maps of channel records. Open connects a stream on the caller's thread and puts its record in
 * the active map; the reader thread polls the sockets there, delivers frames and, in
 * maintainActive, removes closed records or moves stalled ones to the pending map. The connect
 * thread takes pending records in turn and returns a reconnected one to the active map. Code that
 * holds both map locks takes the active one first. Close merely sets a flag, and the thread
 * serving the map does the release.
 */
#include "stream/legacy/CStreamLive.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "compat/Log.h"
#include "compat/Poll.h"

namespace {

using namespace std::chrono_literals;

// Looked at once per reader pass, and a pass may wait kReaderPoll, so a stall can be noticed about
// a second after the 10 s are over.
constexpr uint64_t kStallMs = 10'000;
constexpr auto kReaderPoll = 1s;
constexpr auto kReaderIdle = 100ms;
constexpr int64_t kConnectPassMs = 1000;

// The frame information's quality code (1 best .. 4 basic) as the record's index 0..3.
uint8_t qualityIndex(int32_t code) { return code >= 1 && code <= 4 ? static_cast<uint8_t>(code - 1) : 2; }

tagStreamFrame videoFrame(const uint8_t* data, uint32_t length, const tagStreamFrameInfo& info) {
    tagStreamFrame frame{};
    frame.data = data;
    // Without a device time the field stays zero; timePresent tells the callback which case it
    // has.
    if (info.hasTime) frame.deviceTime = info.time;
    frame.length = length;
    frame.width = static_cast<uint16_t>(info.width);
    frame.height = static_cast<uint16_t>(info.height);
    frame.valueA = info.valueA;
    frame.valueB = info.valueB;
    frame.valueC = info.valueC;
    frame.videoMarker = 1;
    frame.qualityIndex = qualityIndex(info.qualityCode);
    frame.timePresent = info.hasTime ? 1 : 0;
    frame.onlineUserCount = info.valueD;
    return frame;
}

void reportStatus(CStreamLive::LiveReader& record, int code) {
    const tagStreamParams& p = record.params();
    vm_log_info("legacy stream CH%d: status %d", p.channel, code);
    // The log line is written either way, but a channel marked closed gets no more status
    // callbacks.
    if (p.callbacks.status && !record.closeFlag) p.callbacks.status(p.channel, code, 0, p.callbacks.user);
}

// What the reader watches of one active stream in one pass.
struct Watched {
    // A shared hold: the record and its stream outlive the unlocked wait even when Open replaces
    // them in the map meanwhile.
    CStreamLive::Record record;
    // A socket of 0 means not watched, and an index of -1 means it has no place of its own in the
    // poll list.
    int videoFd = 0, audioFd = 0, controlFd = 0;
    int videoIndex = -1, audioIndex = -1, controlIndex = -1;
};

bool ready(const std::vector<pollfd>& fds, int index) {
    // Hang-up and error count as ready, so that Recv is called and can report the end of the
    // stream.
    return index >= 0 && (fds[size_t(index)].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace

// --- Records

void CStreamLive::MediaData::Clear() {
    if (!params_) return;
    *params_ = tagStreamParams{};
}

int CStreamLive::MediaData::Create() {
    // A second call keeps the existing block and its contents.
    if (params_) return 1;
    params_.reset(new (std::nothrow) tagStreamParams{});
    if (!params_) return 0;
    Clear();
    return 1;
}

CStreamLive::LiveReader::~LiveReader() {
    // The record owns its stream from CreateByID on, so each early return of Open after that point
    // releases the stream here.
    if (stream) stream->Release();
}

int CStreamLive::LiveReader::Init() {
    // Must succeed before params() is used, which dereferences the block without a test.
    media.reset(new (std::nothrow) MediaData(this));
    return media && media->Create() ? 1 : 0;
}

// --- Manager

CStreamLive::CStreamLive() {
    adapter_.RegisterFactories();
    activeLock_.Create();
    pendingLock_.Create();
    stop_.Create(true, false);
    // Non-blocking, so that drainWake returns at once when nothing was signalled. If the
    // descriptor cannot be made, the reader still works but notices changes only when its waits
    // time out.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

CStreamLive::~CStreamLive() {
    // One manual-reset event stops both threads.
    stop_.Set();
    wakeReader();
    // Joined before the reader, after which no reconnected record can enter the active map. A
    // connection attempt under way is waited for.
    connectThread_.Join();
    connectThread_.Destroy();
    stop_.Set();
    readerThread_.Join();
    readerThread_.Destroy();
    {
        std::lock_guard active(activeLock_);
        std::lock_guard pending(pendingLock_);
        // Both threads have ended, so dropping the records here releases the streams with no other
        // user left.
        active_.clear();
        pending_.clear();
    }
    stop_.Destroy();
    if (wakeFd_ >= 0) close(wakeFd_);
}

int CStreamLive::Open(int channel, const tagStreamClientParams& block, const tagStreamCallbacks* callbacks) {
    Record record(new (std::nothrow) LiveReader);
    // Every failure return comes before the maps are touched: when a second Open of a channel
    // fails, the stream it already had goes on running.
    if (!record || !record->Init()) return -1;

    tagStreamParams& p = record->params();
    p.channel = channel;
    CopyBoundedText(p.userName, block.userName);
    CopyBoundedText(p.password, block.password);
    CopyBoundedText(p.url, block.url);
    CopyBoundedText(p.proxyName, block.proxyName);
    p.imageDecode = block.imageDecode;
    p.audioDecode = block.audioDecode;
    if (callbacks) p.callbacks = *callbacks;

    if (std::strstr(p.url, "rtsphttp:") || std::strstr(p.url, "rtpu:"))
        p.streamKind = kStreamKindRtsp;
    else if (std::strstr(p.url, "avhttp:"))
        p.streamKind = kStreamKindHttp;
    else
        return -3;
    std::string host;
    int port = 0;
    if (!SplitStreamUrl(p.url, &host, &port, nullptr) || host.empty()) return -3;
    CopyBoundedText(p.host, host.c_str());
    p.port = port;

    record->stream = adapter_.CreateByID(p.streamKind);
    if (!record->stream) {
        vm_log_warning("legacy stream CH%d: no stream for the kind of its URL", channel);
        return -8;
    }
    record->stream->SetProxy(p.proxyName);
    record->stream->SetChannel(channel);
    // Runs without a map lock, so the reader keeps serving the other channels however long the
    // device takes.
    const int connected = record->stream->Connect(p.url, p.userName, p.password);
    if (connected != 1) {
        vm_log_warning("legacy stream CH%d: connect failed (%d)", channel, connected);
        return -2;
    }

    {
        // Same order as in connectNextPending and maintainActive; the reverse order could deadlock
        // with them.
        std::lock_guard active(activeLock_);
        std::lock_guard pending(pendingLock_);
        // A stream the channel had is released: the active one here (the reader uses it only
        // under this lock), a pending one when the connect thread drops it (it may be
        // connecting it now).
        const auto stale = pending_.find(channel);
        if (stale != pending_.end()) {
            stale->second->closeFlag = 1;
            pending_.erase(stale);
        }
        active_[channel] = std::move(record);
    }
    // Started after the record is in the map, and only by an Open that finds them not running;
    // later calls reuse the threads.
    if (!readerThread_.IsRunning()) readerThread_.Create(&CStreamLive::readerEntry, this);
    if (!connectThread_.IsRunning()) connectThread_.Create(&CStreamLive::connectEntry, this);
    wakeReader();
    return 1;
}

int CStreamLive::Close(int channel) {
    bool found = false;
    {
        std::lock_guard active(activeLock_);
        const auto it = active_.find(channel);
        if (it != active_.end()) {
            it->second->closeFlag = 1;
            found = true;
        }
    }
    {
        std::lock_guard pending(pendingLock_);
        const auto it = pending_.find(channel);
        if (it != pending_.end()) {
            it->second->closeFlag = 1;
            found = true;
        }
    }
    // Ends the reader's wait so that a closed active stream goes now and not after the rest of the
    // poll time. A pending one waits for the connect thread's visit.
    if (found) wakeReader();
    return found ? 1 : 0;
}

void CStreamLive::wakeReader() {
    const uint64_t one = 1;
    if (wakeFd_ >= 0 && write(wakeFd_, &one, sizeof one) < 0) {
        // The counter is already non-zero: the reader wakes anyway.
    }
}

void CStreamLive::drainWake() {
    uint64_t count = 0;
    // One read sets the counter back to zero, so several wake-ups before it cost a single pass.
    if (wakeFd_ >= 0 && read(wakeFd_, &count, sizeof count) < 0) {
        // Nothing was signalled.
    }
}

// --- Reader thread

void CStreamLive::readerEntry(void* self) { static_cast<CStreamLive*>(self)->readerLoop(); }

// Each pass has three steps: list the sockets under the active lock, wait without it, then take it
// again to read and deliver. The unlocked wait is what lets Open, Close and client requests reach
// the map.
void CStreamLive::readerLoop() {
    std::vector<Watched> watched;
    std::vector<pollfd> fds;
    const auto watch = [&fds](int fd, short events) {
        fds.push_back(pollfd{fd, events, 0});
        return int(fds.size() - 1);
    };
    for (;;) {
        // Looked at before the idle wait too: the wake-up that came with the stop may have
        // been drained by the pass before.
        if (stop_.TimedWait(0) == kStreamOk) break;
        bool idle = false;
        {
            std::lock_guard active(activeLock_);
            idle = active_.empty();
        }
        if (idle) {
            // The signal is not drained here, so a wake-up that ends this wait also ends the poll
            // further down at once, and the new stream is served without delay.
            pollfd wake{wakeFd_, POLLIN, 0};
            compat::pollUntil(&wake, wakeFd_ >= 0 ? 1 : 0, compat::now() + kReaderIdle);
        }
        if (stop_.TimedWait(0) == kStreamOk) break;

        watched.clear();
        fds.clear();
        if (wakeFd_ >= 0) watch(wakeFd_, POLLIN);
        {
            std::lock_guard active(activeLock_);
            for (const auto& [channel, record] : active_) {
                Watched w{record};
                IKorvelStream* s = record->stream;
                if (!record->ended && s->IsVideoEnabled()) w.videoFd = s->GetVideoSocket();
                if (w.videoFd > 0) w.videoIndex = watch(w.videoFd, POLLIN);
                if (!record->ended && s->IsAudioEnabled()) w.audioFd = s->GetAudioSocket();
                // When audio arrives on the video socket it is listed once and audioIndex stays
                // -1; otherwise one readiness would lead to two Recv calls.
                if (w.audioFd > 0 && w.audioFd != w.videoFd) w.audioIndex = watch(w.audioFd, POLLIN);
                if (s->HasControlChannel()) w.controlFd = s->GetControlSocket();
                if (w.controlFd > 0) w.controlIndex = watch(w.controlFd, POLLIN);
                watched.push_back(std::move(w));
            }
        }
        compat::pollUntil(fds.data(), fds.size(), compat::now() + kReaderPoll);
        drainWake();

        {
            std::lock_guard active(activeLock_);
            for (const Watched& w : watched) {
                LiveReader& record = *w.record;
                const auto current = active_.find(record.params().channel);
                // Replaced by a new Open while the reader waited: not this pass.
                if (current == active_.end() || current->second != w.record) continue;
                IKorvelStream* s = record.stream;
                bool data = false;
                const std::pair<int, int> sockets[] = {{w.videoFd, w.videoIndex}, {w.audioFd, w.audioIndex}};
                for (const auto& [fd, index] : sockets) {
                    if (!ready(fds, index)) continue;
                    // 1 means data, a negative value the end of the stream; 0 is neither and
                    // leaves the stall timers running.
                    const int received = s->Recv(fd);
                    if (received == 1) {
                        data = true;
                    } else if (received < 0 && !record.ended) {
                        vm_log_warning("legacy stream CH%d: the stream ended (%d)", record.params().channel, received);
                        record.ended = true;
                    }
                }
                if (data) deliverFrames(record);
                // Control traffic does not set `data`, so a stream that answers on its control
                // channel but sends no media still counts as stalled.
                if (ready(fds, w.controlIndex)) s->RecvControl();
                tagStreamParams& p = record.params();
                if (data) {
                    p.noDataTimer.Elapsed(true);
                    p.reconnectTimer.Elapsed(true);
                } else {
                    if (p.noDataTimer.IntervalPassed(kStallMs)) reportStatus(record, kStreamStatusNoData);
                    // Only marks the record; maintainActive does the move once the loop over the
                    // watched streams is finished.
                    if (p.reconnectTimer.IntervalPassed(kStallMs)) record.reconnectFlag = 1;
                }
            }
            maintainActive();
        }
        // Records released since are destroyed here, outside the lock.
        watched.clear();
    }
}

void CStreamLive::deliverFrames(LiveReader& record) {
    const tagStreamParams& p = record.params();
    // Every frame the read completed: a frame left in the buffer would wait for the next read,
    // however late that comes. The buffer is bounded, so this ends.
    for (;;) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        tagStreamFrameInfo info{};
        if (record.stream->GetFrame(&data, &length, &info) != 1) return;
        // A channel being closed gets no more frames, even those already read.
        if (record.closeFlag) continue;
        if (info.streamFormat >= 1 && info.streamFormat <= 3) {
            // Skips the frame but keeps looping, so unwanted frames still leave the stream's
            // buffer.
            if (!p.callbacks.video) continue;
            // The record lives on this stack and points to the stream's data, so a callback must
            // not keep the pointer to it.
            const tagStreamFrame frame = videoFrame(data, length, info);
            p.callbacks.video(p.channel, &frame, p.callbacks.user);
        } else if (info.streamFormat == 4 && p.callbacks.audio) {
            const tagStreamAudioFrame frame{data, length};
            p.callbacks.audio(p.channel, &frame, p.callbacks.user);
        }
    }
}

// With the active-map lock held: closed streams go, stalled ones move to the pending map.
void CStreamLive::maintainActive() {
    for (auto it = active_.begin(); it != active_.end();) {
        LiveReader& record = *it->second;
        // Tested before the reconnect flag, so a stream that is both closed and stalled is dropped
        // and not tried again.
        if (record.closeFlag) {
            record.stream->Disconnect();
            it = active_.erase(it);
        } else if (record.reconnectFlag) {
            reportStatus(record, kStreamStatusDropped);
            record.stream->Disconnect();
            // Cleared so that the sockets are watched again after a reconnection. reconnectFlag
            // stays set, since connectNextPending works only on records that carry it.
            record.ended = false;
            {
                std::lock_guard pending(pendingLock_);
                pending_[it->first] = it->second;
            }
            it = active_.erase(it);
        } else {
            ++it;
        }
    }
}

// --- Connect thread

void CStreamLive::connectEntry(void* self) { static_cast<CStreamLive*>(self)->connectLoop(); }

void CStreamLive::connectLoop() {
    // One pending stream a second.
    while (stop_.TimedWait(kConnectPassMs) != kStreamOk) connectNextPending();
}

void CStreamLive::connectNextPending() {
    Record record;
    int channel = 0;
    {
        std::lock_guard pending(pendingLock_);
        if (pending_.empty()) return;
        // Takes the next channel after the last one visited and wraps round: with 2, 5 and 7
        // pending and 5 visited last, 7 is next, then 2. A channel that keeps failing cannot hold
        // up the others.
        auto it = lastPending_ ? pending_.upper_bound(*lastPending_) : pending_.begin();
        if (it == pending_.end()) it = pending_.begin();
        channel = it->first;
        lastPending_ = channel;
        record = it->second;
        // One failed attempt is enough: it raises failureCount to 1, and the next visit reports
        // the failure and gives the stream up.
        if (record->closeFlag || record->failureCount >= 1) {
            if (record->failureCount >= 1) reportStatus(*record, kStreamStatusReconnectFailed);
            record->stream->Disconnect();
            pending_.erase(it);
            return;
        }
        if (!record->reconnectFlag) return;
    }
    // Connecting can take the device's time-outs: no lock is held meanwhile. Only this thread
    // works on a pending stream; Close and Open only mark or drop the record.
    const tagStreamParams& p = record->params();
    // The local hold taken above keeps the stream alive here even if Open erases the map entry.
    const int connected = record->stream->Connect(p.url, p.userName, p.password);

    std::lock_guard active(activeLock_);
    std::lock_guard pending(pendingLock_);
    const auto it = pending_.find(channel);
    // Dropped by a new Open of the channel meanwhile: releasing our hold releases it.
    if (it == pending_.end() || it->second != record) return;
    if (connected != 1) {
        vm_log_warning("legacy stream CH%d: reconnection failed (%d)", channel, connected);
        ++record->failureCount;
        return;
    }
    record->reconnectFlag = 0;
    record->failureCount = 0;
    pending_.erase(it);
    // Closed while connecting: it is already out of the map, so returning drops the last hold and
    // releases the stream.
    if (record->closeFlag) return;
    active_[channel] = std::move(record);
    wakeReader();
}
