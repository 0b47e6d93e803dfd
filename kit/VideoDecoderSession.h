// The platform's hardware video decoder, as the tiles and playback use it for H.264 and H.265:
// a format description made from a stream's parameter sets, sample buffers in (NAL units behind
// big-endian length fields), decoded pixel buffers out through an output callback that runs on
// the session's own decoder thread. Here it is backed by FFmpeg's software decoders.
//
// Tests can make sessions refuse to be created or fail chosen frames (VideoDecoderFaults), so
// that the callers' fallback to software decoding runs.
//
// FFmpeg's own messages go wherever the process routed FFmpeg's log; the decode library routes it
// to the program's log when it is first used (decode::registerFFmpegOnce).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kit {

// Status codes, with the platform's values.
inline constexpr int32_t kVideoDecoderNoErr = 0;
inline constexpr int32_t kVideoFormatDescriptionInvalidErr = -12710;  // unusable parameter sets
inline constexpr int32_t kVideoDecoderParameterErr = -12902;
inline constexpr int32_t kVideoDecoderInvalidSessionErr = -12903;      // the session was invalidated
inline constexpr int32_t kVideoDecoderAllocationFailedErr = -12904;
inline constexpr int32_t kVideoDecoderNotFoundErr = -12906;            // no decoder for the codec
inline constexpr int32_t kVideoDecoderBadDataErr = -12909;             // the decoder refused a frame's data
inline constexpr int32_t kVideoDecoderMalfunctionErr = -12911;
inline constexpr int32_t kVideoDecoderFormatChangeErr = -12916;        // a sample of another format description

// A status as an error of the OS-status domain, for log lines:
// Error Domain=OSStatus Code=-12911 "video decoder malfunction".
std::string videoDecoderErrorText(int32_t status);

enum class VideoCodec { H264, HEVC };

// Byte order of the decoded pictures in memory. NV12 has two planes: luma, then interleaved
// Cb/Cr at half size.
enum class VideoPixelFormat { BGRA, RGBA, NV12 };

// A stream's parameter sets and what they say: codec, picture size, and the size of the length
// field in front of each NAL unit of the samples. Immutable; shared by samples and sessions.
class VideoFormatDescription {
public:
    using ParameterSets = std::vector<std::span<const uint8_t>>;

    // H.264: the SPS first, then one or more PPS, each without start code. HEVC: at least one
    // VPS, SPS and PPS in any order (the first SPS gives the size). `nalUnitHeaderLength` is 1,
    // 2 or 4. kVideoDecoderNoErr with `*out` set, else kVideoFormatDescriptionInvalidErr.
    static int32_t createFromH264ParameterSets(const ParameterSets& sets, int nalUnitHeaderLength,
                                               std::shared_ptr<const VideoFormatDescription>* out);
    static int32_t createFromHEVCParameterSets(const ParameterSets& sets, int nalUnitHeaderLength,
                                               std::shared_ptr<const VideoFormatDescription>* out);

    VideoCodec codec() const { return codec_; }
    // The picture size the SPS gives (after its cropping window).
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int nalUnitHeaderLength() const { return nalUnitHeaderLength_; }
    const std::vector<std::vector<uint8_t>>& parameterSets() const { return sets_; }
    // Same codec, length-field size and parameter sets.
    bool equals(const VideoFormatDescription& other) const;

private:
    VideoFormatDescription() = default;
    static int32_t create(VideoCodec codec, const ParameterSets& sets, int nalUnitHeaderLength,
                          std::shared_ptr<const VideoFormatDescription>* out);

    VideoCodec codec_ = VideoCodec::H264;
    int32_t width_ = 0, height_ = 0;
    int nalUnitHeaderLength_ = 4;
    std::vector<std::vector<uint8_t>> sets_;
};

// One frame for a session: the bytes of its NAL units, each behind a big-endian length field of
// the format's size, and the "display immediately" attachment. A caller may keep one sample and
// set it for each frame; the session copies what it needs during decodeFrame.
class VideoSampleBuffer {
public:
    // kVideoDecoderNoErr, or kVideoDecoderParameterErr for no format or no bytes.
    int32_t set(std::shared_ptr<const VideoFormatDescription> format, std::span<const uint8_t> bytes);

    // The session hands the picture on as soon as it is decoded, whatever the flag: this
    // stand-in decodes in order and keeps no pictures back for display.
    void setDisplayImmediately(bool on) { displayImmediately_ = on; }
    bool displayImmediately() const { return displayImmediately_; }

    const std::shared_ptr<const VideoFormatDescription>& formatDescription() const { return format_; }
    std::span<const uint8_t> bytes() const { return bytes_; }

private:
    std::shared_ptr<const VideoFormatDescription> format_;
    std::vector<uint8_t> bytes_;
    bool displayImmediately_ = false;
};

namespace detail {
class PixelBufferPool;
struct DecoderCore;
}  // namespace detail

// A decoded picture. Its memory is readable between lockBaseAddress() and unlockBaseAddress()
// (the addresses are null otherwise) and stays valid while a VideoPixelBufferRef holds it; the
// session reuses it for a later frame once every reference is gone.
class VideoPixelBuffer {
public:
    // kVideoDecoderNoErr. Locks nest; any thread.
    int32_t lockBaseAddress();
    // kVideoDecoderNoErr, or kVideoDecoderParameterErr when the buffer is not locked.
    int32_t unlockBaseAddress();

    VideoPixelFormat pixelFormat() const { return format_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // The first plane (the whole picture for BGRA and RGBA).
    uint8_t* baseAddress() const { return baseAddressOfPlane(0); }
    size_t bytesPerRow() const { return bytesPerRowOfPlane(0); }

    size_t planeCount() const { return planes_; }
    uint8_t* baseAddressOfPlane(size_t plane) const;
    size_t bytesPerRowOfPlane(size_t plane) const { return plane < planes_ ? stride_[plane] : 0; }
    int32_t widthOfPlane(size_t plane) const { return plane < planes_ ? planeWidth_[plane] : 0; }
    int32_t heightOfPlane(size_t plane) const { return plane < planes_ ? planeHeight_[plane] : 0; }

    VideoPixelBuffer(const VideoPixelBuffer&) = delete;
    VideoPixelBuffer& operator=(const VideoPixelBuffer&) = delete;

private:
    friend class detail::PixelBufferPool;
    friend struct detail::DecoderCore;
    friend class VideoPixelBufferRef;
    VideoPixelBuffer() = default;
    ~VideoPixelBuffer();

    std::atomic<int> refs_{0};
    std::atomic<int> locks_{0};
    VideoPixelFormat format_ = VideoPixelFormat::BGRA;
    int32_t width_ = 0, height_ = 0;
    size_t planes_ = 0;
    uint8_t* plane_[2] = {nullptr, nullptr};
    size_t stride_[2] = {0, 0};
    int32_t planeWidth_[2] = {0, 0};
    int32_t planeHeight_[2] = {0, 0};
    uint8_t* memory_ = nullptr;
    std::shared_ptr<detail::PixelBufferPool> pool_;  // while handed out
};

// A counted reference to a decoded picture; copies share it. Any thread.
class VideoPixelBufferRef {
public:
    VideoPixelBufferRef() = default;
    VideoPixelBufferRef(const VideoPixelBufferRef& other);
    VideoPixelBufferRef(VideoPixelBufferRef&& other) noexcept : buffer_(other.buffer_) { other.buffer_ = nullptr; }
    VideoPixelBufferRef& operator=(VideoPixelBufferRef other) noexcept;
    ~VideoPixelBufferRef() { reset(); }

    void reset();
    VideoPixelBuffer* get() const { return buffer_; }
    VideoPixelBuffer* operator->() const { return buffer_; }
    VideoPixelBuffer& operator*() const { return *buffer_; }
    explicit operator bool() const { return buffer_ != nullptr; }

private:
    friend class detail::PixelBufferPool;
    explicit VideoPixelBufferRef(VideoPixelBuffer* adopted) : buffer_(adopted) {}
    VideoPixelBuffer* buffer_ = nullptr;
};

struct VideoDecoderAttributes {
    VideoPixelFormat pixelFormat = VideoPixelFormat::BGRA;
};

class VideoDecoderSession {
public:
    // Called on the session's decoder thread once for each frame decodeFrame accepted: status
    // kVideoDecoderNoErr with the picture; kVideoDecoderNoErr with an empty reference when the
    // frame gave no picture; or an error status with an empty reference. The reference may be
    // kept (copied) beyond the call. The callback may call decodeFrame with the asynchronous flag
    // and invalidate(), but not wait on the session.
    using OutputCallback = std::function<void(int32_t status, const VideoPixelBufferRef& image)>;

    enum DecodeFlags : uint32_t {
        kEnableAsynchronousDecompression = 1,
    };

    // kVideoDecoderNoErr with `*out` set; kVideoDecoderParameterErr for no format or callback;
    // kVideoDecoderNotFoundErr or kVideoDecoderMalfunctionErr when the decoder cannot be opened;
    // or the status an injected fault gives.
    static int32_t create(std::shared_ptr<const VideoFormatDescription> format, const VideoDecoderAttributes& attributes,
                          OutputCallback output, std::unique_ptr<VideoDecoderSession>* out);

    // Invalidates the session (see invalidate()).
    ~VideoDecoderSession();
    VideoDecoderSession(const VideoDecoderSession&) = delete;
    VideoDecoderSession& operator=(const VideoDecoderSession&) = delete;

    // Any thread. Queues the sample's frame (its bytes are copied) and returns; without the
    // asynchronous flag it returns once the frame's callback has run. A full queue (a few
    // frames) makes the caller wait for room. kVideoDecoderNoErr; kVideoDecoderInvalidSessionErr
    // after invalidate(); kVideoDecoderFormatChangeErr for a sample of another format;
    // kVideoDecoderBadDataErr when the length fields do not fit the bytes;
    // kVideoDecoderParameterErr for an empty sample or a synchronous call from the callback; or
    // the status an injected fault gives. No callback runs for a frame that was not accepted.
    int32_t decodeFrame(const VideoSampleBuffer& sample, uint32_t flags);

    // Any thread but the decoder thread. Returns once every accepted frame's callback has run.
    // kVideoDecoderNoErr; kVideoDecoderParameterErr from the callback.
    int32_t waitForAsynchronousFrames();

    // Any thread. Stops the session: no callback starts from then on, frames still queued are
    // dropped, and from another thread than the decoder thread the call returns once the decoder
    // thread has ended (a callback already running has returned). Safe to call again.
    void invalidate();

    const VideoFormatDescription& formatDescription() const;

private:
    explicit VideoDecoderSession(std::shared_ptr<detail::DecoderCore> core);
    void stopAndJoin(bool destroying);

    std::shared_ptr<detail::DecoderCore> core_;
    std::mutex threadLock_;  // orders joins of thread_
    std::thread thread_;
};

// Faults a test injects into every session of the process.
struct VideoDecoderFaults {
    int32_t refuseCreate = 0;   // non-zero: create() answers this status and makes no session
    int32_t frameStatus = 0;    // non-zero: chosen frames fail with this status
    int failFromFrame = 0;      // frames accepted by all sessions since the faults were set, before the first failing one
    int failFrameCount = 1;     // failing frames in a row; -1: every frame from there on
    bool failAtSubmit = false;  // decodeFrame answers the status (no callback); else the callback gets it
};

void setVideoDecoderFaults(const VideoDecoderFaults& faults);
void clearVideoDecoderFaults();

class ScopedVideoDecoderFaults {
public:
    explicit ScopedVideoDecoderFaults(const VideoDecoderFaults& faults) { setVideoDecoderFaults(faults); }
    ~ScopedVideoDecoderFaults() { clearVideoDecoderFaults(); }
    ScopedVideoDecoderFaults(const ScopedVideoDecoderFaults&) = delete;
    ScopedVideoDecoderFaults& operator=(const ScopedVideoDecoderFaults&) = delete;
};

}  // namespace kit
