// The hardware-decoder stand-in against streams made by ffmpeg: format descriptions from their
// parameter sets, pictures equal to the decoder slots' (and to ffmpeg's own NV12), injected
// faults, and invalidation with frames in flight.
#include "kit/VideoDecoderSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "compat/Clock.h"
#include "decode/FFmpegSupport.h"
#include "decode/decoder_lib.h"
#include "tests/decode/BitstreamTestSupport.h"
#include "tests/decode/DecodeTestSupport.h"

using namespace bitstream_test;
using namespace std::chrono_literals;

namespace {

using kit::VideoCodec;
using kit::VideoDecoderSession;
using kit::VideoFormatDescription;
using kit::VideoPixelBufferRef;
using kit::VideoPixelFormat;
using kit::VideoSampleBuffer;

// A stream cut into what a caller hands the session.
struct Clip {
    // Not owned: it points at the object stream() returns by reference, which has to live as long
    // as the clip.
    const Stream* stream = nullptr;
    VideoCodec codec = VideoCodec::H264;
    std::shared_ptr<const VideoFormatDescription> format;
    std::vector<Bytes> samples;  // one per access unit, units behind four-byte lengths
};

// H.264 keeps the type in the low five bits of the first byte, so 0x67 gives 7; HEVC keeps it in
// the six bits below the top one, so 0x40 gives 32. The unit must not be empty.
int unitType(VideoCodec codec, const Bytes& unit) { return codec == VideoCodec::H264 ? unit[0] & 0x1F : (unit[0] >> 1) & 0x3F; }
bool isParameterSet(VideoCodec codec, int type) {
    // In H.264, 7 is an SPS and 8 a PPS; in HEVC, 32 to 34 are VPS, SPS and PPS.
    return codec == VideoCodec::H264 ? type == 7 || type == 8 : type >= 32 && type <= 34;
}
// For H.264 these are the non-IDR and IDR slices; data partitions (2 to 4) do not count. For HEVC
// the range runs up to 21, the CRA picture.
bool isSlice(VideoCodec codec, int type) { return codec == VideoCodec::H264 ? type == 1 || type == 5 : type <= 21; }

// Writes the low 32 bits of n, most significant byte first: 300 becomes 00 00 01 2C.
void appendLength(Bytes& out, size_t n) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(n >> shift));
}

// As the hardware decoding of the tiles packages frames: from the first slice to the end, with
// only that slice's start code turned into a length (later slices keep their start codes).
Bytes packageLikeTheTiles(VideoCodec codec, const Bytes& accessUnit) {
    std::vector<Bytes> units = splitUnits(accessUnit);
    Bytes rest;
    bool started = false;
    for (const Bytes& u : units) {
        // Whatever precedes the first slice is dropped, parameter sets included, since the format
        // description carries those. Once a slice has been seen, the remaining units are kept
        // whatever their type.
        if (!started && !isSlice(codec, unitType(codec, u))) continue;
        if (started) rest.insert(rest.end(), {0, 0, 0, 1});
        rest.insert(rest.end(), u.begin(), u.end());
        started = true;
    }
    Bytes out;
    // One length covers the whole remainder, inner start codes included: slices of 100 and 50
    // bytes give 100 + 4 + 50 = 154. An access unit without a slice would yield a length of 0.
    appendLength(out, rest.size());
    return out + rest;
}

// Returns the clip cached under this name, building it on first use. The name alone is the key, so
// a later call with the same name but another size, frame count or arguments gets the first clip;
// callers must keep name and recipe paired. The returned reference stays valid because entries are
// never removed.
const Clip& clip(const std::string& name, VideoCodec codec, const std::string& size, int frames, const std::string& args) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<Clip>> clips;
    // Held while the clip is built as well, so two threads asking for the same name cannot both
    // build it.
    std::lock_guard guard(lock);
    auto& slot = clips[name];
    if (slot) return *slot;
    slot = std::make_unique<Clip>();
    slot->codec = codec;
    slot->stream = &stream(name, size, frames, args, codec == VideoCodec::H264 ? 8 : 12);
    EXPECT_FALSE(slot->stream->units.empty());
    std::vector<Bytes> sets;
    // Only the first access unit is searched, and its sets are kept in stream order. That order
    // matters: the description refuses a PPS placed ahead of its SPS.
    for (const Bytes& u : splitUnits(slot->stream->units.at(0).data))
        if (isParameterSet(codec, unitType(codec, u))) sets.push_back(u);
    VideoFormatDescription::ParameterSets spans(sets.begin(), sets.end());
    // The length size of 4 has to match the four bytes appendLength writes in front of each
    // sample.
    int32_t status = codec == VideoCodec::H264 ? VideoFormatDescription::createFromH264ParameterSets(spans, 4, &slot->format)
                                               : VideoFormatDescription::createFromHEVCParameterSets(spans, 4, &slot->format);
    EXPECT_EQ(status, kit::kVideoDecoderNoErr) << name;
    for (const auto& au : slot->stream->units) slot->samples.push_back(packageLikeTheTiles(codec, au.data));
    return *slot;
}

// Without B-frames, pictures come out in the order they go in, and -g 4 puts key frames at 0, 4, 8
// and so on. extra follows the defaults, and ffmpeg uses the last value of a repeated option, so
// "-g 1" overrides the 4.
std::string h264Args(const std::string& extra = "") {
    return "-c:v libx264 -preset ultrafast -bf 0 -g 4 -pix_fmt yuv420p " + extra + " -f h264";
}
// keyint and min-keyint are both 4, which fixes the key-frame spacing; bframes=0 keeps output in
// input order, as for H.264.
std::string hevcArgs() {
    return "-c:v libx265 -preset ultrafast -pix_fmt yuv420p -x265-params log-level=error:bframes=0:keyint=4:min-keyint=4 -f hevc";
}

const Clip& h264Clip() { return clip("session_h264_320x240.264", VideoCodec::H264, "320x240", 12, h264Args()); }

// A picture copied out of a pixel buffer: rows of width x 4 bytes (or the NV12 planes packed).
struct Picture {
    // Without an image the size stays 0 and pixels stays empty, leaving only the status to look
    // at.
    int32_t status = 0;
    int width = 0, height = 0;
    Bytes pixels;
};

// Copies the visible part of each row and leaves out the padding up to bytesPerRowOfPlane, so that
// pictures from buffers with different strides compare byte for byte.
Bytes copyPixels(kit::VideoPixelBuffer& b) {
    Bytes out;
    // The base address is null while the buffer is unlocked, so the lock has to come before any
    // row is read.
    EXPECT_EQ(b.lockBaseAddress(), kit::kVideoDecoderNoErr);
    for (size_t p = 0; p < b.planeCount(); ++p) {
        // The second NV12 plane stores two interleaved chroma bytes per sample. At 320x240 that is
        // 240 rows of 320 bytes, then 120 rows of 160 x 2, or 115200 bytes in all.
        const size_t rowBytes = b.pixelFormat() == VideoPixelFormat::NV12 ? static_cast<size_t>(b.widthOfPlane(p)) * (p ? 2 : 1)
                                                                          : static_cast<size_t>(b.width()) * 4;
        for (int32_t r = 0; r < b.heightOfPlane(p); ++r) {
            const uint8_t* row = b.baseAddressOfPlane(p) + static_cast<size_t>(r) * b.bytesPerRowOfPlane(p);
            out.insert(out.end(), row, row + rowBytes);
        }
    }
    EXPECT_EQ(b.unlockBaseAddress(), kit::kVideoDecoderNoErr);
    return out;
}

// Collects what the callback receives.
class Receiver {
public:
    // The returned function holds a bare pointer to this receiver, so the receiver must outlive
    // the session. The tests declare it first, which makes it the later of the two to be
    // destroyed.
    VideoDecoderSession::OutputCallback callback() {
        return [this](int32_t status, const VideoPixelBufferRef& image) {
            Picture p;
            p.status = status;
            if (image) {
                p.width = image->width();
                p.height = image->height();
                p.pixels = copyPixels(*image);
            }
            // Pixels are copied before the lock is taken, so the lock covers only the shared
            // containers.
            std::lock_guard guard(lock_);
            threads_.insert(std::this_thread::get_id());
            pictures_.push_back(std::move(p));
        };
    }
    // Returns a copy taken under the lock. It is complete only if the caller has waited for the
    // frames or submitted them synchronously.
    std::vector<Picture> pictures() const {
        std::lock_guard guard(lock_);
        return pictures_;
    }
    std::set<std::thread::id> threads() const {
        std::lock_guard guard(lock_);
        return threads_;
    }

private:
    mutable std::mutex lock_;
    std::vector<Picture> pictures_;
    std::set<std::thread::id> threads_;
};

std::unique_ptr<VideoDecoderSession> makeSession(const Clip& c, VideoDecoderSession::OutputCallback callback,
                                                 VideoPixelFormat format = VideoPixelFormat::BGRA) {
    decode::registerFFmpegOnce();
    std::unique_ptr<VideoDecoderSession> session;
    kit::VideoDecoderAttributes attributes;
    attributes.pixelFormat = format;
    // A failed creation is recorded but does not stop the test here; the caller then receives
    // whatever create left in the pointer.
    EXPECT_EQ(VideoDecoderSession::create(c.format, attributes, std::move(callback), &session), kit::kVideoDecoderNoErr);
    return session;
}

// Wraps one access unit of the clip in a sample and returns what decodeFrame answers. Frames are
// asynchronous by default; with flags of 0 the call comes back only after the callback has run.
// The sample is a local, so a session that queues the frame cannot rely on this object still
// existing later.
int32_t submit(VideoDecoderSession& s, const Clip& c, size_t index, uint32_t flags = VideoDecoderSession::kEnableAsynchronousDecompression) {
    VideoSampleBuffer sample;
    EXPECT_EQ(sample.set(c.format, c.samples.at(index)), kit::kVideoDecoderNoErr);
    sample.setDisplayImmediately(true);
    return s.decodeFrame(sample, flags);
}

// The decoder slots' BGRA pictures of a stream, turned top-down. (The slots' bottom-up rows
// come through their own aligned buffer; see the report on odd widths written top-down.)
std::vector<Bytes> slotPictures(const Stream& s, int videoType) {
    constexpr int kSlot = 201;
    // The slot number is shared by the whole process, so the Decoder_UnInit at the end is needed
    // before the next test can start the slot afresh.
    EXPECT_EQ(Decoder_Init(kSlot, videoType, kOutputBgra, 1), 1);
    std::vector<Bytes> pictures;
    const size_t row = static_cast<size_t>(s.width) * 4;
    for (const auto& au : s.units) {
        Bytes out(row * static_cast<size_t>(s.height));
        int w = 0, h = 0;
        int r = Decoder_DecodeFrame(kSlot, au.data.data(), static_cast<int32_t>(au.data.size()), 0, 0, 0, &w, &h,
                                    out.data(), static_cast<int64_t>(out.size()));
        // Each access unit must produce its picture at once, which holds for streams without
        // B-frames. A stream that reorders pictures would not fit this loop, since the results are
        // matched to samples by index.
        EXPECT_EQ(r, kDecodeWritten);
        Bytes topDown(out.size());
        // Turns the picture over row by row: with 240 rows, output row 0 comes from row 239 and
        // row 239 from row 0.
        for (size_t y = 0; y < static_cast<size_t>(s.height); ++y)
            std::memcpy(topDown.data() + y * row, out.data() + (static_cast<size_t>(s.height) - 1 - y) * row, row);
        pictures.push_back(std::move(topDown));
    }
    Decoder_UnInit(kSlot);
    return pictures;
}

// ---- Format descriptions -------------------------------------------------------------------

TEST(VideoFormatDescription, SizeOfStreamsAsFfprobeReportsIt) {
    // Streams of the same recipes as other tests here and in the bitstream tests, so that each is
    // encoded once per build.
    struct Case {
        // The sizes are chosen around cropping. H.264 codes whole 16x16 macroblocks, so 1080 lines
        // are coded as 1088 and 322x182 as 336x192; the description has to subtract the crop. The
        // interlaced and 4:4:4 rows change the units in which that crop is counted.
        const char* name;
        VideoCodec codec;
        const char* size;
        int frames;
        std::string args;
    } cases[] = {
        {"session_h264_176x144.264", VideoCodec::H264, "176x144", 4, h264Args()},
        {"session_h264_1920x1080.264", VideoCodec::H264, "1920x1080", 8, h264Args()},
        {"fd_h264_mbaff_320x240.264", VideoCodec::H264, "320x240", 2,
         "-c:v libx264 -preset ultrafast -flags +ildct+ilme -x264-params interlaced=1 -f h264"},
        {"fd_h264_444_322x182.264", VideoCodec::H264, "322x182", 2,
         "-c:v libx264 -preset ultrafast -pix_fmt yuv444p -f h264"},
        {"session_hevc_322x182.265", VideoCodec::HEVC, "322x182", 12, hevcArgs()},
        {"fd_hevc_1920x1080.265", VideoCodec::HEVC, "1920x1080", 12,
         "-c:v libx265 -preset ultrafast -pix_fmt yuv420p -x265-params log-level=error:repeat-headers=1:keyint=4:"
         "min-keyint=4:open-gop=0:bframes=2:radl=2 -f hevc"},
    };
    for (const Case& c : cases) {
        const Clip& k = clip(c.name, c.codec, c.size, c.frames, c.args);
        // Fatal, because the checks below dereference the format.
        ASSERT_TRUE(k.format) << c.name;
        EXPECT_EQ(k.format->codec(), c.codec);
        EXPECT_EQ(k.format->width(), k.stream->width) << c.name;
        EXPECT_EQ(k.format->height(), k.stream->height) << c.name;
        EXPECT_EQ(k.format->nalUnitHeaderLength(), 4);
    }
}

TEST(VideoFormatDescription, RefusesUnusableParameterSets) {
    const Clip& h = h264Clip();
    const Clip& v = clip("session_hevc_322x182.265", VideoCodec::HEVC, "322x182", 12, hevcArgs());
    const auto& hs = h.format->parameterSets();  // SPS, PPS
    const auto& vs = v.format->parameterSets();  // VPS, SPS, PPS
    // Five bytes reach just past the fixed-size fields, so the SPS breaks off inside its
    // variable-length codes.
    Bytes truncatedSps(hs[0].begin(), hs[0].begin() + 5);
    Bytes hugeSps = hs[0];
    // Despite the name this is the shortest SPS here: header byte, profile, constraint flags and
    // level, ending before the first variable-length code.
    hugeSps.resize(4);
    BitWriter w;  // an SPS whose width code is longer than 32 bits
    // Main profile (77) at level 4.0 (40). This profile has no chroma fields, so the next values
    // are the SPS id, the frame-number size, the picture-order type, the reference count and the
    // gaps flag; the oversized code then lands on the width.
    w.u(8, 77);
    w.u(8, 0);
    w.u(8, 40);
    w.ue(0);
    w.ue(0);
    w.ue(2);
    w.ue(1);
    w.u(1, 0);
    w.longCode(40, 1);
    w.trailing();
    Bytes longCode = nal({0x67}, w.bytes());
    Bytes empty;
    using Sets = VideoFormatDescription::ParameterSets;
    // The rows cover missing sets, wrong order, damaged contents, a length size that is not
    // allowed, and sets given to the wrong codec. In each the remaining arguments are usable, so
    // the refusal can only come from the fault named.
    struct Case {
        const char* name;
        VideoCodec codec;
        Sets sets;
        int lengthSize;
    } cases[] = {
        {"no sets", VideoCodec::H264, {}, 4},
        {"SPS only", VideoCodec::H264, {hs[0]}, 4},
        {"PPS first", VideoCodec::H264, {hs[1], hs[0]}, 4},
        {"empty set", VideoCodec::H264, {hs[0], empty}, 4},
        {"truncated SPS", VideoCodec::H264, {truncatedSps, hs[1]}, 4},
        {"SPS of four bytes", VideoCodec::H264, {hugeSps, hs[1]}, 4},
        {"code past 32 bits", VideoCodec::H264, {longCode, hs[1]}, 4},
        {"length field of 3", VideoCodec::H264, {hs[0], hs[1]}, 3},
        {"HEVC sets as H.264", VideoCodec::H264, {vs[1], vs[2]}, 4},
        {"HEVC without VPS", VideoCodec::HEVC, {vs[1], vs[2]}, 4},
        {"HEVC without PPS", VideoCodec::HEVC, {vs[0], vs[1]}, 4},
        {"H.264 sets as HEVC", VideoCodec::HEVC, {hs[0], hs[1]}, 4},
    };
    for (const Case& c : cases) {
        std::shared_ptr<const VideoFormatDescription> out;
        int32_t status = c.codec == VideoCodec::H264 ? VideoFormatDescription::createFromH264ParameterSets(c.sets, c.lengthSize, &out)
                                                     : VideoFormatDescription::createFromHEVCParameterSets(c.sets, c.lengthSize, &out);
        // All of these share one error code, and the output pointer must stay null so that no
        // half-built description gets out.
        EXPECT_EQ(status, kit::kVideoFormatDescriptionInvalidErr) << c.name;
        EXPECT_FALSE(out) << c.name;
    }
    // The same sets make equal descriptions; other sets or length sizes do not.
    std::shared_ptr<const VideoFormatDescription> again, twoByte;
    Sets sets(hs.begin(), hs.end());
    ASSERT_EQ(VideoFormatDescription::createFromH264ParameterSets(sets, 4, &again), kit::kVideoDecoderNoErr);
    // Two is a valid length size, unlike the 3 refused above, but it still makes the description
    // differ from one with four.
    ASSERT_EQ(VideoFormatDescription::createFromH264ParameterSets(sets, 2, &twoByte), kit::kVideoDecoderNoErr);
    EXPECT_TRUE(again->equals(*h.format));
    EXPECT_FALSE(twoByte->equals(*h.format));
    EXPECT_FALSE(v.format->equals(*h.format));
}

// ---- Decoding ------------------------------------------------------------------------------

struct DecodeCase {
    // The name serves twice: as the clip's cache key and, with prefix and extension cut off, as
    // the test's name.
    const char* name;
    VideoCodec codec;
    const char* size;
    std::string args;
};

class VideoDecoderSessionDecodes : public ::testing::TestWithParam<DecodeCase> {};

// Every frame of a stream, through one session (the key frames after the first reuse it), gives
// the picture the decoder slot gives, on one thread of the session's own.
TEST_P(VideoDecoderSessionDecodes, PicturesEqualTheDecoderSlots) {
    const DecodeCase& d = GetParam();
    const Clip& c = clip(d.name, d.codec, d.size, 12, d.args);
    // The reference pictures come from the decoder slot fed with the original access units, while
    // the session gets the repackaged samples, so the comparison covers the packaging too.
    std::vector<Bytes> expected = slotPictures(*c.stream, d.codec == VideoCodec::H264 ? kDecoderH264 : kDecoderH265);
    Receiver receiver;
    auto session = makeSession(c, receiver.callback());
    for (size_t i = 0; i < c.samples.size(); ++i) EXPECT_EQ(submit(*session, c, i), kit::kVideoDecoderNoErr);
    // Without this wait the receiver could still be missing pictures when it is read below.
    EXPECT_EQ(session->waitForAsynchronousFrames(), kit::kVideoDecoderNoErr);
    std::vector<Picture> got = receiver.pictures();
    // Fatal on a mismatch, because the loop indexes both vectors with the same i.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].status, kit::kVideoDecoderNoErr) << i;
        EXPECT_EQ(got[i].width, c.stream->width);
        EXPECT_EQ(got[i].height, c.stream->height);
        EXPECT_TRUE(got[i].pixels == expected[i]) << d.name << " frame " << i << ": PSNR "
                                                  << decode_test::psnr(got[i].pixels, expected[i], kOutputBgra);
    }
    auto threads = receiver.threads();
    // One thread for all callbacks, and not the submitting one: consumers may count on callbacks
    // not overlapping.
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// The slices=3 stream is the one that reaches the packaging's inner start codes, since its
// pictures have more than one slice. The HEVC stream's width of 322 is not a multiple of 16, which
// brings row padding and cropping into play.
const DecodeCase kDecodeCases[] = {
    {"session_h264_320x240.264", VideoCodec::H264, "320x240", h264Args()},
    {"session_h264_crop_1280x720.264", VideoCodec::H264, "1280x720", h264Args()},
    {"session_h264_slices_352x288.264", VideoCodec::H264, "352x288", h264Args("-x264-params slices=3")},
    {"session_hevc_322x182.265", VideoCodec::HEVC, "322x182", hevcArgs()},
};

INSTANTIATE_TEST_SUITE_P(Streams, VideoDecoderSessionDecodes, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) {
                             // Cuts the eight characters of "session_" and everything from the dot
                             // on: in "session_h264_320x240.264" the dot is at 20, so 12
                             // characters remain, "h264_320x240". Test names may not contain a
                             // dot, and every name in the table has to start with that prefix.
                             std::string n = info.param.name;
                             return n.substr(8, n.find('.') - 8);
                         });

TEST(VideoDecoderSession, PixelFormats) {
    const Clip& c = h264Clip();
    Receiver bgra, rgba, nv12;
    auto a = makeSession(c, bgra.callback(), VideoPixelFormat::BGRA);
    auto b = makeSession(c, rgba.callback(), VideoPixelFormat::RGBA);
    auto n = makeSession(c, nv12.callback(), VideoPixelFormat::NV12);
    // Flags of 0 make each submission synchronous, so the receivers are complete after the loop
    // without a wait.
    for (size_t i = 0; i < 4; ++i) {
        submit(*a, c, i, 0);
        submit(*b, c, i, 0);
        submit(*n, c, i, 0);
    }
    // ffmpeg's own NV12 of the same frames.
    Bytes raw = decode_test::readFile(decode_test::makeFile(
        "session_h264_320x240.nv12", "-i " + c.stream->path + " -frames:v 4 -pix_fmt nv12 -f rawvideo"));
    // One luma byte per pixel plus half as much chroma: 320 x 240 x 3 / 2 = 115200 bytes, and
    // 460800 for the four frames.
    const size_t frameBytes = 320 * 240 * 3 / 2;
    ASSERT_EQ(raw.size(), 4 * frameBytes);
    auto pb = bgra.pictures(), pr = rgba.pictures(), pn = nv12.pictures();
    ASSERT_EQ(pb.size(), 4u);
    ASSERT_EQ(pr.size(), 4u);
    ASSERT_EQ(pn.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        Bytes swapped = pb[i].pixels;
        // BGRA and RGBA differ only in the places of blue and red, so swapping bytes 0 and 2 of
        // each pixel must give the other session's picture exactly.
        for (size_t k = 0; k + 3 < swapped.size(); k += 4) std::swap(swapped[k], swapped[k + 2]);
        EXPECT_TRUE(swapped == pr[i].pixels) << i;
        EXPECT_TRUE(pn[i].pixels == Bytes(raw.begin() + static_cast<ptrdiff_t>(i * frameBytes),
                                         raw.begin() + static_cast<ptrdiff_t>((i + 1) * frameBytes)))
            << i;
    }
}

TEST(VideoDecoderSession, SynchronousDecodeReturnsAfterTheCallback) {
    const Clip& c = h264Clip();
    std::atomic<int> calls{0};
    auto session = makeSession(c, [&calls](int32_t, const VideoPixelBufferRef&) {
        // The pause comes before the count is raised, so a decodeFrame that returned early would
        // be caught with the count one short.
        std::this_thread::sleep_for(5ms);  // a slow consumer
        ++calls;
    });
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(submit(*session, c, i, 0), kit::kVideoDecoderNoErr);
        EXPECT_EQ(calls.load(), static_cast<int>(i + 1));
    }
}

TEST(VideoDecoderSession, PixelBuffersAreReusedAfterWarmUp) {
    const Clip& c = h264Clip();
    std::mutex lock;
    std::vector<VideoPixelBufferRef> held;  // the consumer keeps the last three pictures
    // Distinct base addresses stand for distinct buffers; the set grows only when a picture
    // arrives in memory not seen before.
    std::set<const void*> addresses;
    auto session = makeSession(c, [&](int32_t status, const VideoPixelBufferRef& image) {
        ASSERT_EQ(status, kit::kVideoDecoderNoErr);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->baseAddress(), nullptr);  // not locked
        // Locking is what makes the address readable, and each lock is paired with one unlock; the
        // extra unlock below has nothing to release and must be refused.
        image->lockBaseAddress();
        std::lock_guard guard(lock);
        addresses.insert(image->baseAddress());
        image->unlockBaseAddress();
        EXPECT_EQ(image->unlockBaseAddress(), kit::kVideoDecoderParameterErr);
        held.push_back(image);
        // Dropping the oldest reference is what lets its buffer return for reuse. The new picture
        // is added first, so four are held for a moment.
        if (held.size() > 3) held.erase(held.begin());
    });
    for (int round = 0; round < 4; ++round)
        for (size_t i = 0; i < c.samples.size(); ++i) submit(*session, c, i);
    session->waitForAsynchronousFrames();
    // Four rounds of 12 frames make 48 pictures, which must fit in five buffers although the
    // consumer keeps three of them between callbacks.
    EXPECT_LE(addresses.size(), 5u);
    // Pictures outlive their session.
    session.reset();
    std::lock_guard guard(lock);
    ASSERT_EQ(held.size(), 3u);
    // The held reference alone must keep the memory alive now that the session is gone.
    held[0]->lockBaseAddress();
    EXPECT_NE(held[0]->baseAddress(), nullptr);
    held[0]->unlockBaseAddress();
}

TEST(VideoDecoderSession, RefusedSamples) {
    const Clip& c = h264Clip();
    const Clip& other = clip("session_h264_176x144.264", VideoCodec::H264, "176x144", 4, h264Args());
    Receiver receiver;
    auto session = makeSession(c, receiver.callback());
    VideoSampleBuffer sample;
    EXPECT_EQ(sample.set(nullptr, c.samples[0]), kit::kVideoDecoderParameterErr);
    EXPECT_EQ(sample.set(c.format, {}), kit::kVideoDecoderParameterErr);
    // Neither set() above succeeded, so the sample is still without contents and the session has
    // to refuse it as well.
    EXPECT_EQ(session->decodeFrame(sample, 1), kit::kVideoDecoderParameterErr);
    ASSERT_EQ(sample.set(other.format, other.samples[0]), kit::kVideoDecoderNoErr);
    EXPECT_EQ(session->decodeFrame(sample, 1), kit::kVideoDecoderFormatChangeErr);
    // set() accepts these, since only decodeFrame looks at the lengths. In the last row the first
    // unit is sound and uses 6 of the 10 bytes; the other four read as a length of 4294967295 with
    // nothing behind it, so checking only the first length would not be enough.
    const Bytes badLengths[] = {
        {0, 0, 0},                               // shorter than a length field
        {0, 0, 0, 9, 0x65, 0x88},                // a length past the end
        {0, 0, 0, 0},                            // only empty units
        {0, 0, 0, 2, 0x65, 0x88, 0xFF, 0xFF, 0xFF, 0xFF},
    };
    for (const Bytes& b : badLengths) {
        ASSERT_EQ(sample.set(c.format, b), kit::kVideoDecoderNoErr);
        EXPECT_EQ(session->decodeFrame(sample, 1), kit::kVideoDecoderBadDataErr) << b.size();
    }
    session->waitForAsynchronousFrames();
    // A refused sample is answered by the return value alone and never reaches the callback.
    EXPECT_TRUE(receiver.pictures().empty());
    session->invalidate();
    EXPECT_EQ(submit(*session, c, 0), kit::kVideoDecoderInvalidSessionErr);
    // With the session already invalidated there is nothing left to wait for, so the wait succeeds
    // although submitting fails.
    EXPECT_EQ(session->waitForAsynchronousFrames(), kit::kVideoDecoderNoErr);
}

TEST(VideoDecoderSession, GarbageFramesFailAndTheNextKeyFrameDecodes) {
    const Clip& c = h264Clip();
    Receiver receiver;
    auto session = makeSession(c, receiver.callback());
    // The length of 40 covers the 0x65 byte (an IDR slice header) and the 39 bytes added below.
    // The framing is therefore valid, and the data gets past the length checks into the decoder
    // itself.
    Bytes garbage = {0, 0, 0, 40, 0x65};
    for (int i = 0; i < 39; ++i) garbage.push_back(static_cast<uint8_t>(i * 37 + 11));
    VideoSampleBuffer sample;
    sample.set(c.format, garbage);
    // Success here means only that the frame was accepted; what became of it is told to the
    // callback.
    EXPECT_EQ(session->decodeFrame(sample, 0), kit::kVideoDecoderNoErr);
    // A key frame refers to no earlier picture, so it can decode whatever state the garbage left
    // behind.
    EXPECT_EQ(submit(*session, c, 4, 0), kit::kVideoDecoderNoErr);  // the second key frame
    // One callback for the garbage (a refusal, or whatever the decoder made of it), and the key
    // frame after it decodes.
    auto got = receiver.pictures();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].status, kit::kVideoDecoderNoErr);
    EXPECT_EQ(got[1].width, 320);
}

// ---- Faults --------------------------------------------------------------------------------

TEST(VideoDecoderSession, RefusedCreation) {
    const Clip& c = h264Clip();
    kit::VideoDecoderFaults faults;
    faults.refuseCreate = kit::kVideoDecoderNotFoundErr;
    {
        // The faults apply while this object lives; the same creation succeeds once the block has
        // ended.
        kit::ScopedVideoDecoderFaults scoped(faults);
        std::unique_ptr<VideoDecoderSession> session;
        EXPECT_EQ(VideoDecoderSession::create(c.format, {}, [](int32_t, const VideoPixelBufferRef&) {}, &session),
                  kit::kVideoDecoderNotFoundErr);
        EXPECT_FALSE(session);
    }
    std::unique_ptr<VideoDecoderSession> session;
    EXPECT_EQ(VideoDecoderSession::create(c.format, {}, [](int32_t, const VideoPixelBufferRef&) {}, &session),
              kit::kVideoDecoderNoErr);
    // A missing format and, below, a missing callback are refused as parameter errors, apart from
    // the injected refusal above.
    EXPECT_EQ(VideoDecoderSession::create(nullptr, {}, [](int32_t, const VideoPixelBufferRef&) {}, &session),
              kit::kVideoDecoderParameterErr);
    EXPECT_EQ(VideoDecoderSession::create(c.format, {}, nullptr, &session), kit::kVideoDecoderParameterErr);
}

TEST(VideoDecoderSession, InjectedFrameFailures) {
    const Clip& c = h264Clip();
    // One fault setting with the outcome expected for eight frames. The two arrays separate a
    // failure answered by decodeFrame from one reported through the callback.
    struct Case {
        const char* name;
        kit::VideoDecoderFaults faults;
        // Per frame 0..7: what decodeFrame answers, and the callback's status (1: no callback).
        int32_t submitted[8];
        int32_t delivered[8];
    };
    constexpr int32_t kNone = 1, kM = kit::kVideoDecoderMalfunctionErr, kF = kit::kVideoDecoderFormatChangeErr,
                      kB = kit::kVideoDecoderBadDataErr;
    // After the leading 0, which leaves creation alone, a fault lists its error, the first frame
    // hit, how many frames, and whether the submission itself fails. So {kF, 5, 2, true} refuses
    // frames 5 and 6 and leaves frame 7 alone, and a count of -1 goes on to the last frame.
    const Case cases[] = {
        {"one callback failure", {0, kM, 2, 1, false}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, kM, 0, 0, 0, 0, 0}},
        {"two submit failures", {0, kF, 5, 2, true}, {0, 0, 0, 0, 0, kF, kF, 0}, {0, 0, 0, 0, 0, kNone, kNone, 0}},
        {"every frame from the fourth", {0, kB, 3, -1, false}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, kB, kB, kB, kB, kB}},
    };
    for (const Case& k : cases) {
        // Each case gets its own scope and its own session, so the frame numbers in the table
        // start from 0 every time.
        kit::ScopedVideoDecoderFaults scoped(k.faults);
        std::vector<int32_t> statuses;
        std::vector<bool> images;
        std::mutex lock;
        auto session = makeSession(c, [&](int32_t status, const VideoPixelBufferRef& image) {
            std::lock_guard guard(lock);
            statuses.push_back(status);
            images.push_back(static_cast<bool>(image));
        });
        std::vector<int32_t> expectedDelivered;
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(submit(*session, c, i, 0), k.submitted[i]) << k.name << " frame " << i;
            // A frame refused on submission has no callback, so it leaves no gap in the list: the
            // second case expects six statuses, for frames 0 to 4 and 7.
            if (k.delivered[i] != kNone) expectedDelivered.push_back(k.delivered[i]);
        }
        session->waitForAsynchronousFrames();
        std::lock_guard guard(lock);
        EXPECT_EQ(statuses, expectedDelivered) << k.name;
        // An image must come with a status of 0 and with no other, so consumers may test either
        // one.
        for (size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(images[i], statuses[i] == 0) << k.name << " " << i;
    }
}

TEST(VideoDecoderSession, ErrorText) {
    EXPECT_EQ(kit::videoDecoderErrorText(-12911), "Error Domain=OSStatus Code=-12911 \"video decoder malfunction\"");
    EXPECT_NE(kit::videoDecoderErrorText(-12916).find("Code=-12916"), std::string::npos);
    // The space after -1 matters: without it, a longer code that begins with the same digits, such
    // as -12911, would match too.
    EXPECT_NE(kit::videoDecoderErrorText(-1).find("Code=-1 "), std::string::npos);
}

// ---- Threads -------------------------------------------------------------------------------

const Clip& bigClip() {
    // Name and recipe match the row in the size test, so both share one cached clip. The large
    // pictures take longer to decode, which helps keep frames in flight when the session is
    // invalidated.
    return clip("session_h264_1920x1080.264", VideoCodec::H264, "1920x1080", 8, h264Args());
}

// With frames queued and one being decoded, invalidate() returns only after the decoder thread
// has ended, and no callback runs after that.
TEST(VideoDecoderSession, InvalidateWithFramesInFlight) {
    const Clip& c = bigClip();
    for (int round = 0; round < 8; ++round) {
        std::atomic<bool> invalidated{false};
        std::atomic<int> late{0}, calls{0};
        auto session = makeSession(c, [&](int32_t, const VideoPixelBufferRef&) {
            // The flag is raised only after invalidate() has returned, so a callback that sees it
            // set has run too late.
            if (invalidated.load()) ++late;
            ++calls;
            std::this_thread::sleep_for(1ms);
        });
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(submit(*session, c, i), kit::kVideoDecoderNoErr);
        // The delay grows from 0 to 21 ms over the eight rounds, so invalidation meets the queue
        // at different stages, from barely begun to largely decoded.
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
        session->invalidate();
        invalidated = true;
        // May be less than 8, because frames still queued are dropped without a callback. What
        // matters is that the number no longer changes during the pause below.
        const int after = calls.load();
        EXPECT_LE(after, 8);
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(calls.load(), after);
        EXPECT_EQ(late.load(), 0);
        EXPECT_EQ(submit(*session, c, 0), kit::kVideoDecoderInvalidSessionErr);
        session->invalidate();  // again: nothing happens
    }
}

// Invalidation from another thread while a third keeps submitting.
TEST(VideoDecoderSession, InvalidateRacesSubmitters) {
    const Clip& c = h264Clip();
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> calls{0};
        auto session = makeSession(c, [&calls](int32_t, const VideoPixelBufferRef&) { ++calls; });
        std::atomic<bool> go{false};
        // Both threads spin on the same flag, so they start close together and thread creation
        // time does not decide the race.
        std::thread feeder([&] {
            while (!go) std::this_thread::yield();
            // The index wraps around the clip's 12 samples. The loop gives up once the session
            // reports itself invalid; other answers do not stop it.
            for (size_t i = 0; i < 40; ++i)
                if (submit(*session, c, i % c.samples.size()) == kit::kVideoDecoderInvalidSessionErr) break;
        });
        std::thread stopper([&] {
            while (!go) std::this_thread::yield();
            // From 0 to 3.8 ms in steps of 0.2 ms, so the stop falls at a different point of the
            // feeding in each round.
            std::this_thread::sleep_for(std::chrono::microseconds(round * 200));
            session->invalidate();
        });
        go = true;
        // Both threads use the session through a reference, so they have to be joined before
        // reset() destroys it.
        feeder.join();
        stopper.join();
        const int after = calls.load();
        session.reset();
        // invalidate() had already returned in the stopper, so destroying the session may not
        // bring a further callback.
        EXPECT_EQ(calls.load(), after);
    }
}

TEST(VideoDecoderSession, CallbackMayDestroyItsSession) {
    const Clip& c = h264Clip();
    std::mutex lock;
    compat::CondVar done;
    bool destroyed = false;
    std::unique_ptr<VideoDecoderSession> session;
    int calls = 0;
    auto callback = [&](int32_t, const VideoPixelBufferRef&) {
        std::unique_lock guard(lock);
        ++calls;
        // Taking the pointer out under the lock leaves session empty and makes this callback the
        // sole owner.
        std::unique_ptr<VideoDecoderSession> last = std::move(session);
        // The lock is released first so that the session is not torn down while the test's mutex
        // is held.
        guard.unlock();
        last.reset();  // invalidates and destroys from the decoder thread
        guard.lock();
        destroyed = true;
        done.notify_all();
    };
    {
        // Held through creation and all four submissions. The first callback needs the same lock,
        // so it cannot destroy the session while this thread is still feeding it.
        std::lock_guard guard(lock);
        session = makeSession(c, callback);
        for (size_t i = 0; i < 4; ++i) submit(*session, c, i);
    }
    std::unique_lock guard(lock);
    EXPECT_TRUE(done.waitFor(guard, 10s, [&] { return destroyed; }));
    guard.unlock();
    // Gives a callback for one of the three remaining frames time to show up, if it were wrongly
    // delivered.
    std::this_thread::sleep_for(20ms);
    guard.lock();
    EXPECT_EQ(calls, 1);  // the frames queued behind it were dropped
}

TEST(VideoDecoderSession, CallbackMayInvalidateAndSubmit) {
    const Clip& c = h264Clip();
    std::mutex lock;
    compat::CondVar changed;
    int calls = 0;
    bool firstDone = false;
    int32_t resubmitted = -1, waited = -1;
    // The callback needs the session, but it is built before makeSession returns. The pointer is
    // filled in before the first submission, so it is set by the time a callback runs.
    VideoDecoderSession* raw = nullptr;
    auto session = makeSession(c, [&](int32_t, const VideoPixelBufferRef&) {
        std::unique_lock guard(lock);
        // A second callback only raises the count, which the final check would then find at 2.
        if (++calls > 1) return;
        // The calls below go back into the session, so they are made without the test's lock.
        guard.unlock();
        int32_t r = submit(*raw, c, 1);     // queued behind this callback
        int32_t w = raw->waitForAsynchronousFrames();  // would wait for itself
        raw->invalidate();                  // drops the frame just queued
        guard.lock();
        resubmitted = r;
        waited = w;
        firstDone = true;
        changed.notify_all();
    });
    raw = session.get();
    submit(*session, c, 0);
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.waitFor(guard, 10s, [&] { return firstDone; }));
    // Released before the join: the callback still has to let go of this mutex, and a wrongly
    // delivered second one would need it to finish.
    guard.unlock();
    session->invalidate();  // joins the decoder thread
    guard.lock();
    EXPECT_EQ(resubmitted, kit::kVideoDecoderNoErr);
    // Waiting from inside a callback is answered with an error at once, since the frame being
    // waited for cannot end before the callback does.
    EXPECT_EQ(waited, kit::kVideoDecoderParameterErr);
    EXPECT_EQ(calls, 1);
}

TEST(VideoDecoderSession, ConcurrentSubmitters) {
    // Intra-only frames decode in any order, so two threads may feed one session.
    const Clip& c = clip("session_h264_intra_176x144.264", VideoCodec::H264, "176x144", 8, h264Args("-g 1"));
    std::atomic<int> pictures{0};
    auto session = makeSession(c, [&](int32_t status, const VideoPixelBufferRef& image) {
        // Only successful pictures count, so a failed frame shows up as a shortfall in the total.
        if (status == 0 && image) ++pictures;
    });
    auto feed = [&] {
        // Each thread sends the 8 frames five times, so the two together expect 2 x 5 x 8 = 80
        // pictures.
        for (int round = 0; round < 5; ++round)
            for (size_t i = 0; i < c.samples.size(); ++i) EXPECT_EQ(submit(*session, c, i), kit::kVideoDecoderNoErr);
    };
    std::thread a(feed), b(feed);
    // Both feeders must have finished before the wait, or frames submitted after it would be
    // missing from the count.
    a.join();
    b.join();
    EXPECT_EQ(session->waitForAsynchronousFrames(), kit::kVideoDecoderNoErr);
    EXPECT_EQ(pictures.load(), 2 * 5 * static_cast<int>(c.samples.size()));
}

}  // namespace
