// The stream manager behind a stream client: one stream per channel, made through the factory
// table and connected by Open. Connected streams live in the active map, served by the reader
// thread (frames to the callbacks, a stall after 10 s without data); a stalled stream moves to
// the pending map, where the connect thread tries it once more: back to the active map, or
// given up. A stream is in one map at a time, so two threads never work on it at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "stream/legacy/CDllAdapter.h"
#include "stream/legacy/StreamInterfaces.h"
#include "stream/legacy/StreamRuntime.h"

// Copies a text into a fixed field, cut to fit and always terminated; null copies as "".
template <size_t N> void CopyBoundedText(char (&to)[N], const char* from) {
    const char* text = from ? from : "";
    const size_t length = strnlen(text, N - 1);
    std::memcpy(to, text, length);
    to[length] = '\0';
}

// What the client hands to the manager's Open.
struct tagStreamClientParams {
    char userName[32];
    char password[32];
    char url[1024];
    char proxyName[128];
    int imageDecode;
    int audioDecode;
};

// One channel's stream parameters.
struct tagStreamParams {
    int channel;
    char userName[32];
    char password[32];
    char url[1024];
    char proxyName[128];
    char host[128];
    int port;
    uint8_t streamKind;  // 1 RTSP, 2 HTTP
    StreamTimer reconnectTimer;
    StreamTimer noDataTimer;
    tagStreamCallbacks callbacks;
    int imageDecode;
    int audioDecode;
};

class CStreamLive {
public:
    class LiveReader;

    // Holds a stream record's parameter block.
    class MediaData {
    public:
        explicit MediaData(LiveReader* owner) : owner_(owner) {}
        virtual ~MediaData() = default;
        // Zeroes the block.
        virtual void Clear();
        // Makes the block (zeroed, its timers never started) once; 1, or 0 without memory.
        virtual int Create();
        tagStreamParams* params() const { return params_.get(); }
        LiveReader* owner() const { return owner_; }

    private:
        LiveReader* owner_;
        std::unique_ptr<tagStreamParams> params_;
    };

    // One channel's stream record. Releasing the record releases its stream (which disconnects).
    class LiveReader {
    public:
        LiveReader() = default;
        virtual ~LiveReader();
        LiveReader(const LiveReader&) = delete;
        LiveReader& operator=(const LiveReader&) = delete;
        // Makes the parameter block; 1, or 0 without memory.
        virtual int Init();
        tagStreamParams& params() { return *media->params(); }

        IKorvelStream* stream = nullptr;
        std::unique_ptr<MediaData> media;
        std::atomic<int> closeFlag{0};  // set by Close under the lock of the record's map
        int reconnectFlag = 0;
        int failureCount = 0;
        // The stream's socket reported its end or an error: not watched again until reconnected,
        // so a closed socket does not keep the reader busy until the stall moves the stream on.
        bool ended = false;
    };
    using Record = std::shared_ptr<LiveReader>;

    CStreamLive();
    virtual ~CStreamLive();
    CStreamLive(const CStreamLive&) = delete;
    CStreamLive& operator=(const CStreamLive&) = delete;

    // Makes, connects and activates the channel's stream; a stream the channel already had is
    // released. One caller at a time (the client serialises its calls). 1, or -1 (no memory),
    // -3 (unknown scheme or URL), -8 (no factory for the URL's kind), -2 (the stream did not
    // connect; nothing is kept). Starts the two threads.
    virtual int Open(int channel, const tagStreamClientParams& block, const tagStreamCallbacks* callbacks);
    // Marks the channel's stream closed (its thread releases it at the next pass); 1 when found.
    int Close(int channel);

    // Runs `use(stream)` on the channel's active stream with the active-map lock held, so the
    // reader thread, and every other channel's frames, wait until it returns. false when the
    // channel has no active stream.
    template <class Use> bool withActiveStream(int channel, Use&& use) {
        std::lock_guard guard(activeLock_);
        const auto found = active_.find(channel);
        if (found == active_.end()) return false;
        use(found->second->stream);
        return true;
    }

    // The factory table (filled at construction); tests enter scripted streams here.
    CDllAdapter& adapter() { return adapter_; }

private:
    static void readerEntry(void* self);
    static void connectEntry(void* self);
    void readerLoop();
    void connectLoop();
    void connectNextPending();
    // Lets the reader's wait end at once (a new stream, a close, the stop).
    void wakeReader();
    void drainWake();
    // With the active-map lock held: the frames the stream has ready, to the callbacks. The
    // callbacks run under the lock on purpose: Close takes it too, so once Close returns no
    // callback of that channel runs; a callback must not call back into the client.
    void deliverFrames(LiveReader& record);
    void maintainActive();

    CDllAdapter adapter_;
    StreamMutex activeLock_;
    std::map<int, Record> active_;
    StreamMutex pendingLock_;
    std::map<int, Record> pending_;
    std::optional<int> lastPending_;  // the pending channel the connect thread visited last
    StreamEvent stop_;
    int wakeFd_ = -1;
    StreamThread connectThread_;
    StreamThread readerThread_;
};
