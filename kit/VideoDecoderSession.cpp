// Decoder sessions over FFmpeg: one decoder, one thread and a small queue per session; pictures
// converted into pooled pixel buffers, so that a running session allocates no picture memory.
#include "kit/VideoDecoderSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "compat/Clock.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace kit {

// A status without a case of its own still shows its number, with "unknown error" as the text.
std::string videoDecoderErrorText(int32_t status) {
    const char* text = "unknown error";
    switch (status) {
    case kVideoDecoderNoErr: text = "no error"; break;
    case kVideoFormatDescriptionInvalidErr: text = "invalid format description"; break;
    case kVideoDecoderParameterErr: text = "invalid parameter"; break;
    case kVideoDecoderInvalidSessionErr: text = "invalid session"; break;
    case kVideoDecoderAllocationFailedErr: text = "allocation failed"; break;
    case kVideoDecoderNotFoundErr: text = "video decoder not found"; break;
    case kVideoDecoderBadDataErr: text = "bad data"; break;
    case kVideoDecoderMalfunctionErr: text = "video decoder malfunction"; break;
    case kVideoDecoderFormatChangeErr: text = "format description change not supported"; break;
    default: break;
    }
    char line[128];
    std::snprintf(line, sizeof line, "Error Domain=OSStatus Code=%d \"%s\"", status, text);
    return line;
}

// ---- Faults --------------------------------------------------------------------------------

namespace {

// One instance serves the whole process, so injected faults reach all sessions; create() and
// decodeFrame() consult it through the two functions below.
struct FaultState {
    std::mutex lock;
    VideoDecoderFaults faults;
    bool active = false;
    int frames = 0;  // frames accepted since the faults were set
};

FaultState& faultState() {
    static FaultState state;
    return state;
}

// Zero lets create() go on; any other value becomes create()'s result.
int32_t createFault() {
    FaultState& s = faultState();
    std::lock_guard guard(s.lock);
    return s.active ? s.faults.refuseCreate : 0;
}

// The injected status for the next accepted frame (0 for none) and where it shows.
int32_t frameFault(bool* atSubmit) {
    // Returning early leaves `*atSubmit` untouched, so the caller must initialise it. Frames are
    // not counted while no frame status is set.
    FaultState& s = faultState();
    std::lock_guard guard(s.lock);
    if (!s.active || s.faults.frameStatus == 0) return 0;
    const int index = s.frames++;
    const VideoDecoderFaults& f = s.faults;
    // The window is half open: with failFromFrame 3 and failFrameCount 2, the frames with index 3
    // and 4 fail and index 5 succeeds. A negative count leaves the window without an end.
    const bool hit = index >= f.failFromFrame && (f.failFrameCount < 0 || index < f.failFromFrame + f.failFrameCount);
    *atSubmit = f.failAtSubmit;
    return hit ? f.frameStatus : 0;
}

}  // namespace

void setVideoDecoderFaults(const VideoDecoderFaults& faults) {
    FaultState& s = faultState();
    std::lock_guard guard(s.lock);
    // Setting faults restarts the frame count, so failFromFrame is counted from this call.
    s.faults = faults;
    s.active = true;
    s.frames = 0;
}

void clearVideoDecoderFaults() {
    FaultState& s = faultState();
    std::lock_guard guard(s.lock);
    s.faults = VideoDecoderFaults{};
    s.active = false;
    s.frames = 0;
}

// ---- Pixel buffers -------------------------------------------------------------------------

namespace {
constexpr std::align_val_t kPixelAlignment{64};
// Rounds up to a multiple of 64: 1 gives 64, 64 stays 64, and 65 gives 128.
size_t alignUp(size_t n) { return (n + 63) & ~size_t{63}; }
}  // namespace

// Memory from the aligned operator new[] must be released with the same alignment. A null pointer,
// left when make() could not get the memory, is fine here.
VideoPixelBuffer::~VideoPixelBuffer() { ::operator delete[](memory_, kPixelAlignment); }

// Locks nest: this raises a count, and plane addresses are handed out while the count is above
// zero. It excludes nobody else from the pixels.
int32_t VideoPixelBuffer::lockBaseAddress() {
    locks_.fetch_add(1, std::memory_order_acq_rel);
    return kVideoDecoderNoErr;
}

int32_t VideoPixelBuffer::unlockBaseAddress() {
    // The compare-and-swap loop keeps the count from going below zero when threads unlock at once;
    // a failed exchange reloads `locks` and tests it again. An unlock without a matching lock
    // changes nothing and returns the parameter error.
    int locks = locks_.load(std::memory_order_acquire);
    while (locks > 0 && !locks_.compare_exchange_weak(locks, locks - 1, std::memory_order_acq_rel)) {
    }
    return locks > 0 ? kVideoDecoderNoErr : kVideoDecoderParameterErr;
}

uint8_t* VideoPixelBuffer::baseAddressOfPlane(size_t plane) const {
    if (plane >= planes_ || locks_.load(std::memory_order_acquire) <= 0) return nullptr;
    return plane_[plane];
}

namespace detail {

// Buffers of one geometry, reused once every reference to them is gone. The pool lives while
// its session or any buffer it handed out does.
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    static constexpr size_t kKeep = 6;  // free buffers kept for reuse

    // Reserving up front means that giveBack(), which keeps at most kKeep buffers, never has to
    // grow the vector.
    PixelBufferPool() { free_.reserve(kKeep); }
    ~PixelBufferPool() {
        for (VideoPixelBuffer* b : free_) delete b;
    }

    // A buffer for a picture; an empty reference when memory cannot be had. Decoder thread.
    VideoPixelBufferRef take(VideoPixelFormat format, int32_t width, int32_t height) {
        VideoPixelBuffer* b = nullptr;
        {
            // Buffers come back on whichever thread drops the last reference, so the free list and
            // the geometry need the lock even though only the decoder thread takes buffers.
            std::lock_guard guard(lock_);
            // A new geometry makes the free buffers useless, so they go at once. Buffers of the
            // old geometry still in use are deleted by giveBack() when they return, because they
            // no longer match.
            if (format != format_ || width != width_ || height != height_) {
                for (VideoPixelBuffer* old : free_) delete old;
                free_.clear();
                format_ = format;
                width_ = width;
                height_ = height;
            }
            if (!free_.empty()) {
                b = free_.back();
                free_.pop_back();
            }
        }
        if (!b) b = make(format, width, height);
        if (!b) return {};
        // Only a buffer in use refers to its pool. giveBack() moves that reference out before the
        // buffer joins the free list; otherwise pool and buffer would keep each other alive.
        b->pool_ = shared_from_this();
        b->locks_.store(0, std::memory_order_relaxed);
        b->refs_.store(1, std::memory_order_relaxed);
        return VideoPixelBufferRef(b);
    }

    // The last reference to `b` is gone. `b` may be deleted along with the pool.
    static void giveBack(VideoPixelBuffer* b) {
        // Declared before the guard, so it is destroyed after it: the mutex is unlocked before the
        // pool that contains it can go.
        std::shared_ptr<PixelBufferPool> pool = std::move(b->pool_);
        if (!pool) {
            delete b;
            return;
        }
        std::lock_guard guard(pool->lock_);
        if (b->format_ == pool->format_ && b->width_ == pool->width_ && b->height_ == pool->height_ &&
            pool->free_.size() < kKeep)
            pool->free_.push_back(b);
        else
            delete b;
        // `pool` (and with it maybe `b`) goes after the lock.
    }

private:
    // Lays all planes out in one allocation, with each stride and each plane start a multiple of
    // 64 bytes. Returns null if either allocation fails.
    static VideoPixelBuffer* make(VideoPixelFormat format, int32_t width, int32_t height) {
        auto* b = new (std::nothrow) VideoPixelBuffer;
        if (!b) return nullptr;
        b->format_ = format;
        b->width_ = width;
        b->height_ = height;
        const size_t w = static_cast<size_t>(width);
        if (format == VideoPixelFormat::NV12) {
            b->planes_ = 2;
            // The second plane holds interleaved pairs at half resolution, rounded up, so its rows
            // need as many bytes as the even-rounded width. For width 641 that is 321 pairs or 642
            // bytes, and both strides become 704.
            b->stride_[0] = b->stride_[1] = alignUp(w + (w & 1));
            b->planeWidth_[0] = width;
            b->planeHeight_[0] = height;
            b->planeWidth_[1] = (width + 1) / 2;
            b->planeHeight_[1] = (height + 1) / 2;
        } else {
            b->planes_ = 1;
            b->stride_[0] = alignUp(w * 4);
            b->planeWidth_[0] = width;
            b->planeHeight_[0] = height;
        }
        size_t total = 0;
        size_t offsets[2] = {0, 0};
        // For NV12 at 1920x1080 the first plane takes 1920 * 1080 = 2073600 bytes, the second
        // starts at that offset and takes 1036800, and the total is 3110400.
        for (size_t p = 0; p < b->planes_; ++p) {
            offsets[p] = total;
            total += alignUp(b->stride_[p] * static_cast<size_t>(b->planeHeight_[p]));
        }
        b->memory_ = static_cast<uint8_t*>(::operator new[](total, kPixelAlignment, std::nothrow));
        if (!b->memory_) {
            delete b;
            return nullptr;
        }
        for (size_t p = 0; p < b->planes_; ++p) b->plane_[p] = b->memory_ + offsets[p];
        return b;
    }

    std::mutex lock_;
    std::vector<VideoPixelBuffer*> free_;
    VideoPixelFormat format_ = VideoPixelFormat::BGRA;
    int32_t width_ = 0, height_ = 0;
};

}  // namespace detail

VideoPixelBufferRef::VideoPixelBufferRef(const VideoPixelBufferRef& other) : buffer_(other.buffer_) {
    // Relaxed order is enough to add a reference, since `other` already keeps the buffer alive.
    if (buffer_) buffer_->refs_.fetch_add(1, std::memory_order_relaxed);
}

VideoPixelBufferRef& VideoPixelBufferRef::operator=(VideoPixelBufferRef other) noexcept {
    // The argument is taken by value, so self-assignment works, and the buffer held before leaves
    // with `other`.
    std::swap(buffer_, other.buffer_);
    return *this;
}

void VideoPixelBufferRef::reset() {
    VideoPixelBuffer* b = buffer_;
    buffer_ = nullptr;
    // Just one caller sees the count drop from 1, and that one returns the buffer. The
    // acquire-release order makes the other holders' accesses finish before the buffer is reused
    // or deleted.
    if (b && b->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) detail::PixelBufferPool::giveBack(b);
}

// ---- Session -------------------------------------------------------------------------------

namespace detail {

// What the session and its decoder thread share. The FFmpeg objects are used by the thread
// only (after create() has set them up); the queue is guarded by `lock`.
struct DecoderCore {
    static constexpr int kQueue = 8;  // frames queued or being decoded

    // `fault` is the injected status to report in place of a picture, or 0. `sequence` is the
    // value `done` takes once the job is finished.
    struct Job {
        AVPacket* packet = nullptr;
        int32_t fault = 0;
        uint64_t sequence = 0;
    };

    std::shared_ptr<const VideoFormatDescription> format;
    VideoPixelFormat pixelFormat = VideoPixelFormat::BGRA;
    VideoDecoderSession::OutputCallback output;

    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    std::shared_ptr<PixelBufferPool> pixels = std::make_shared<PixelBufferPool>();

    std::mutex lock;
    // One condition serves new jobs, returned packets, finished jobs and stopping. Its waiters
    // wait for different things, so it is signalled with notify_all.
    compat::CondVar changed;
    AVBufferPool* packetMemory = nullptr;  // buffers of packetSize bytes
    size_t packetSize = 0;
    // create() makes exactly kQueue packets. Each is here, in the queue, being filled by
    // decodeFrame() or with the thread, so the queue cannot overflow, and an empty list is what
    // holds submitters back.
    std::vector<AVPacket*> freePackets;
    Job queue[kQueue];
    // A ring: `head` is the oldest job, and the next one goes to (head + queued) % kQueue.
    size_t head = 0, queued = 0;
    bool busy = false;            // the thread is decoding a job
    // Frames are numbered from 1 under the lock and decoded in that order, so `done >= n` means
    // that frame n and all before it are finished.
    uint64_t submitted = 0, done = 0;
    bool stopping = false;
    std::atomic<bool> cancelled{false};  // `stopping`, for the callbacks to read without the lock
    std::thread::id thread;

    // Also cleans up after a create() that returned early, so it must cope with members that are
    // still null. Freeing the codec context frees the extradata as well.
    ~DecoderCore() {
        for (size_t i = 0; i < queued; ++i) av_packet_free(&queue[(head + i) % kQueue].packet);
        for (AVPacket*& p : freePackets) av_packet_free(&p);
        av_buffer_pool_uninit(&packetMemory);  // freed once FFmpeg lets go of the last buffer
        avcodec_free_context(&codec);
        av_frame_free(&frame);
        sws_freeContext(scaler);
    }

    // Call with `lock` held, as create() writes `thread` under it after the thread has started.
    bool onThread() const { return std::this_thread::get_id() == thread; }

    void run();
    void decode(Job& job);
    // A callback that has passed this check still runs to its end when the session stops; later
    // ones are dropped.
    void deliver(int32_t status, const VideoPixelBufferRef& image) {
        if (!cancelled.load(std::memory_order_acquire)) output(status, image);
    }
    VideoPixelBufferRef convert(const AVFrame* picture);
};

void DecoderCore::run() {
    std::unique_lock guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return stopping || queued > 0; });
        // Stopping wins over queued work; stopAndJoin() has already emptied the queue by then.
        if (stopping) break;
        Job job = queue[head];
        head = (head + 1) % kQueue;
        --queued;
        busy = true;
        // Decoding and the output callbacks run without the lock, so other threads can submit
        // meanwhile and a callback can call back into the session.
        guard.unlock();
        decode(job);
        guard.lock();
        freePackets.push_back(job.packet);
        busy = false;
        // Set only after decode() has returned, so whoever waits for this number knows that the
        // frame's callbacks are over.
        done = job.sequence;
        changed.notify_all();
    }
}

// Unless the session is cancelled, each job leads to at least one callback: one per picture that
// comes out, or a single one without an image if there is none. Pictures belong to the job that
// brought them out of the decoder, which need not be the one that carried their data.
void DecoderCore::decode(Job& job) {
    int ret = avcodec_send_packet(codec, job.packet);
    // The decoder holds its own reference to whatever data it still needs, so the packet can drop
    // its memory now and go back to the free list empty.
    av_packet_unref(job.packet);
    if (ret < 0) {
        // An injected fault takes precedence over the decoder's own error.
        deliver(job.fault ? job.fault : ret == AVERROR_INVALIDDATA ? kVideoDecoderBadDataErr : kVideoDecoderMalfunctionErr, {});
        return;
    }
    bool pictures = false;
    while (avcodec_receive_frame(codec, frame) == 0) {
        pictures = true;
        // A frame with an injected fault is still decoded, so that later frames find their
        // reference pictures; only its output is replaced by the status.
        if (job.fault) {
            av_frame_unref(frame);
            deliver(job.fault, {});
            continue;
        }
        VideoPixelBufferRef image = convert(frame);
        av_frame_unref(frame);
        deliver(image ? kVideoDecoderNoErr : kVideoDecoderMalfunctionErr, image);
    }
    if (!pictures) deliver(job.fault, {});
}

// Converts the pixel format at unchanged size. An empty result, which decode() reports as a
// malfunction, means that the scaler, the buffer or the conversion failed.
VideoPixelBufferRef DecoderCore::convert(const AVFrame* picture) {
    const AVPixelFormat target = pixelFormat == VideoPixelFormat::NV12   ? AV_PIX_FMT_NV12
                                 : pixelFormat == VideoPixelFormat::RGBA ? AV_PIX_FMT_RGBA
                                                                         : AV_PIX_FMT_BGRA;
    // The flags of the decoder slots, so that both give the same pixels for the same picture.
    scaler = sws_getCachedContext(scaler, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                                  picture->width, picture->height, target, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) return {};
    // The buffer is new to everyone else, so its planes are written directly, without the base
    // address lock that users need.
    VideoPixelBufferRef image = pixels->take(pixelFormat, picture->width, picture->height);
    if (!image) return {};
    uint8_t* planes[4] = {image->plane_[0], image->plane_[1], nullptr, nullptr};
    int strides[4] = {static_cast<int>(image->stride_[0]), static_cast<int>(image->stride_[1]), 0, 0};
    // The call returns the number of rows written; fewer than the full height counts as failure,
    // and dropping `image` then gives the buffer back to the pool.
    if (sws_scale(scaler, picture->data, picture->linesize, 0, picture->height, planes, strides) != picture->height)
        return {};
    return image;
}

}  // namespace detail

namespace {

// Copies a sample into `out` with each length field turned into a four-byte start code. The
// size the copy needs, or -1 when the length fields do not fit the bytes.
int64_t annexBSize(std::span<const uint8_t> in, int fieldSize) {
    // With two-byte fields, the bytes 00 03 AA BB CC 00 00 give 7: four for the start code and
    // three for the unit, while the empty unit adds nothing. The result can exceed the input, so
    // it must be measured before memory is taken.
    int64_t size = 0;
    size_t pos = 0;
    while (pos < in.size()) {
        if (in.size() - pos < static_cast<size_t>(fieldSize)) return -1;
        size_t n = 0;
        for (int i = 0; i < fieldSize; ++i) n = (n << 8) | in[pos + static_cast<size_t>(i)];
        pos += static_cast<size_t>(fieldSize);
        // Comparing with the bytes left, rather than adding `n` to `pos`, avoids overflow on a
        // huge length.
        if (n > in.size() - pos) return -1;
        if (n > 0) size += 4 + static_cast<int64_t>(n);
        pos += n;
    }
    return size;
}

// Checks no bounds: annexBSize() must have accepted the same bytes and field size, and `out` must
// have room for the size it returned.
void toAnnexB(std::span<const uint8_t> in, int fieldSize, uint8_t* out) {
    size_t pos = 0;
    while (pos < in.size()) {
        size_t n = 0;
        for (int i = 0; i < fieldSize; ++i) n = (n << 8) | in[pos + static_cast<size_t>(i)];
        pos += static_cast<size_t>(fieldSize);
        if (n > 0) {
            static const uint8_t startCode[4] = {0, 0, 0, 1};
            std::memcpy(out, startCode, 4);
            std::memcpy(out + 4, in.data() + pos, n);
            out += 4 + n;
        }
        pos += n;
    }
}

}  // namespace

int32_t VideoDecoderSession::create(std::shared_ptr<const VideoFormatDescription> format,
                                    const VideoDecoderAttributes& attributes, OutputCallback output,
                                    std::unique_ptr<VideoDecoderSession>* out) {
    if (!format || !output || !out) return kVideoDecoderParameterErr;
    if (int32_t refused = createFault()) return refused;

    // From here on an early return needs no cleanup, as the core's destructor frees whatever has
    // been set up.
    auto core = std::make_shared<detail::DecoderCore>();
    core->format = format;
    core->pixelFormat = attributes.pixelFormat;
    core->output = std::move(output);
    const AVCodec* codec = avcodec_find_decoder(format->codec() == VideoCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    if (!codec) return kVideoDecoderNotFoundErr;
    core->codec = avcodec_alloc_context3(codec);
    core->frame = av_frame_alloc();
    if (!core->codec || !core->frame) return kVideoDecoderAllocationFailedErr;

    // The parameter sets go in as Annex-B extradata; the samples' units follow the same way.
    size_t extra = 0;
    for (const auto& set : format->parameterSets()) extra += 4 + set.size();
    // The zeroed memory supplies the first three bytes of each start code and the padding FFmpeg
    // requires, so the loop below writes only the 1. Sets of 20 and 4 bytes take 32 bytes, with
    // the second start code at offset 24.
    core->codec->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!core->codec->extradata) return kVideoDecoderAllocationFailedErr;
    uint8_t* p = core->codec->extradata;
    for (const auto& set : format->parameterSets()) {
        p[3] = 1;
        std::memcpy(p + 4, set.data(), set.size());
        p += 4 + set.size();
    }
    core->codec->extradata_size = static_cast<int>(extra);
    // One thread that decodes slices: frame threads would hold pictures back.
    core->codec->thread_count = 1;
    core->codec->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(core->codec, codec, nullptr) < 0) return kVideoDecoderMalfunctionErr;

    for (int i = 0; i < detail::DecoderCore::kQueue; ++i) {
        AVPacket* packet = av_packet_alloc();
        if (!packet) return kVideoDecoderAllocationFailedErr;
        core->freePackets.push_back(packet);
    }

    std::unique_ptr<VideoDecoderSession> session(new VideoDecoderSession(core));
    try {
        // The thread's own copy of `core` keeps the shared state alive even if the session is
        // destroyed from a callback and the thread is detached.
        session->thread_ = std::thread([core] { core->run(); });
    } catch (const std::system_error&) {
        return kVideoDecoderMalfunctionErr;
    }
    {
        // The caller has no session to submit to until `*out` is set, so the id is in place before
        // the first callback can run.
        std::lock_guard guard(core->lock);
        core->thread = session->thread_.get_id();
    }
    *out = std::move(session);
    return kVideoDecoderNoErr;
}

VideoDecoderSession::VideoDecoderSession(std::shared_ptr<detail::DecoderCore> core) : core_(std::move(core)) {}

VideoDecoderSession::~VideoDecoderSession() { stopAndJoin(true); }

const VideoFormatDescription& VideoDecoderSession::formatDescription() const { return *core_->format; }

// Checks the sample, copies it into pooled memory as Annex B and queues it. The return value
// covers submission only; the outcome of decoding goes to the output callback.
int32_t VideoDecoderSession::decodeFrame(const VideoSampleBuffer& sample, uint32_t flags) {
    detail::DecoderCore& core = *core_;
    const bool asynchronous = flags & kEnableAsynchronousDecompression;
    std::span<const uint8_t> bytes = sample.bytes();
    {
        std::lock_guard guard(core.lock);
        if (core.stopping) return kVideoDecoderInvalidSessionErr;
        // A synchronous call from the output callback would wait for the very thread it runs on.
        if (!asynchronous && core.onThread()) return kVideoDecoderParameterErr;
    }
    if (!sample.formatDescription() || bytes.empty()) return kVideoDecoderParameterErr;
    if (!sample.formatDescription()->equals(*core.format)) return kVideoDecoderFormatChangeErr;
    const int64_t size = annexBSize(bytes, core.format->nalUnitHeaderLength());
    // FFmpeg packet sizes are ints, and the padding must fit as well. A size of 0 means that the
    // sample held only empty units.
    if (size <= 0 || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return kVideoDecoderBadDataErr;
    bool faultAtSubmit = false;
    const int32_t fault = frameFault(&faultAtSubmit);
    // Such a fault refuses the frame before it is queued, so no callback follows.
    if (fault && faultAtSubmit) return fault;

    // The lock was released during the checks, so `stopping` has to be tested again after the
    // wait.
    std::unique_lock guard(core.lock);
    if (core.onThread() && core.freePackets.empty()) return kVideoDecoderMalfunctionErr;  // it cannot wait for itself
    core.changed.wait(guard, [&core] { return core.stopping || !core.freePackets.empty(); });
    if (core.stopping) return kVideoDecoderInvalidSessionErr;
    // At packetSize 65536, a frame of 70000 bytes raises it to 98304, one and a half times the old
    // size; a frame of 200000 would set it to 200000. The first pool holds at least 65536.
    if (static_cast<size_t>(size) > core.packetSize) {
        // Grows in steps, so that a stream's largest frames soon fit and no more pools are made.
        size_t grown = std::max<size_t>(static_cast<size_t>(size), core.packetSize + core.packetSize / 2);
        grown = std::max<size_t>(grown, 64 * 1024);
        AVBufferPool* pool = av_buffer_pool_init(grown + AV_INPUT_BUFFER_PADDING_SIZE, nullptr);
        if (!pool) return kVideoDecoderAllocationFailedErr;
        // The old pool goes only once the new one exists, so a failed allocation leaves the
        // session as it was. Packets still queued keep their old memory valid.
        av_buffer_pool_uninit(&core.packetMemory);
        core.packetMemory = pool;
        core.packetSize = grown;
    }
    // Memory is taken before the packet, so failing here does not cost the free list a packet.
    AVBufferRef* memory = av_buffer_pool_get(core.packetMemory);
    if (!memory) return kVideoDecoderAllocationFailedErr;
    AVPacket* packet = core.freePackets.back();
    core.freePackets.pop_back();
    guard.unlock();

    // The packet and its memory belong to this call until queued.
    toAnnexB(bytes, core.format->nalUnitHeaderLength(), memory->data);
    // FFmpeg's readers may run past the end of the data, so the padding behind it must be zero.
    std::memset(memory->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet->buf = memory;
    packet->data = memory->data;
    packet->size = static_cast<int>(size);

    guard.lock();
    // The session may have stopped during the copy. The packet is in neither the queue nor the
    // free list, so it has to be put back here.
    if (core.stopping) {
        av_packet_unref(packet);
        core.freePackets.push_back(packet);
        return kVideoDecoderInvalidSessionErr;
    }
    const uint64_t sequence = ++core.submitted;
    // With head 6 and 3 jobs queued, the new one goes to slot 9 % 8 = 1.
    core.queue[(core.head + core.queued) % detail::DecoderCore::kQueue] = {packet, fault, sequence};
    ++core.queued;
    core.changed.notify_all();
    if (!asynchronous) core.changed.wait(guard, [&core, sequence] { return core.stopping || core.done >= sequence; });
    return kVideoDecoderNoErr;
}

int32_t VideoDecoderSession::waitForAsynchronousFrames() {
    detail::DecoderCore& core = *core_;
    std::unique_lock guard(core.lock);
    if (core.onThread()) return kVideoDecoderParameterErr;
    // Frames submitted during the wait are waited for too. After a stop the dropped jobs never
    // reach `done`, so the test is then that the thread is no longer decoding.
    core.changed.wait(guard, [&core] { return core.stopping ? !core.busy : core.done >= core.submitted; });
    return kVideoDecoderNoErr;
}

// Returns once the thread has ended, except from an output callback, where it returns at once.
void VideoDecoderSession::invalidate() { stopAndJoin(false); }

void VideoDecoderSession::stopAndJoin(bool destroying) {
    detail::DecoderCore& core = *core_;
    bool onThread;
    {
        std::lock_guard guard(core.lock);
        onThread = core.onThread();
        // Only the first caller empties the queue; later ones go straight on to the join. The
        // dropped frames get no callback.
        if (!core.stopping) {
            core.stopping = true;
            core.cancelled.store(true, std::memory_order_release);
            for (; core.queued > 0; --core.queued) {
                AVPacket* packet = core.queue[core.head].packet;
                av_packet_unref(packet);
                core.freePackets.push_back(packet);
                core.head = (core.head + 1) % detail::DecoderCore::kQueue;
            }
            // Wakes the decoder thread, submitters waiting for a packet and callers waiting for
            // frames; each of them tests `stopping`.
            core.changed.notify_all();
        }
    }
    if (onThread && !destroying) return;  // the thread ends after the callback; others join it
    // Not core.lock, which the decoder thread needs in order to finish while this one joins it.
    // Concurrent callers queue here, and those after the first find nothing left to join.
    std::lock_guard guard(threadLock_);
    if (!thread_.joinable()) return;
    if (onThread) thread_.detach();  // destroyed from its own callback: the thread holds the core
    else thread_.join();
}

}  // namespace kit
