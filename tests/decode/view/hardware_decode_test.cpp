// Hardware decoding over the decoder session: where parameter sets and slices are found, one
// session made by the first I frame and reused, pictures returned on the decoder thread and drawn
// on the main thread, injected faults switching the stream to software, and the playback entry.
#include "decode/view/HardwareDecode.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/decoder_lib.h"
#include "decode/view/VideoView.h"
#include "kit/Canvas.h"
#include "kit/RunLoop.h"
#include "tests/decode/BitstreamTestSupport.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/decode/view/ViewTestSupport.h"

using namespace decode;
using bitstream_test::Bytes;

namespace {

// Runs encoded frames through the scanner, the hardware decoder, a view's switch to software and
// the playback callback. Frames are submitted on the calling thread, results come back on the
// session's decoder thread, and drawing is queued on the main run loop, so a test must run that
// loop before it can see a hardware picture. Releasing a decoder waits for outstanding callbacks,
// after which the failure flags can be read. Injected faults last for the scope of their object.
// Software decoding of the same clip serves as the reference for the pixels.
Bytes sc(std::initializer_list<uint8_t> nal) {
    Bytes b{0, 0, 0, 1};
    b.insert(b.end(), nal);
    return b;
}
// Has no zero bytes, so it can never be taken for a start code.
Bytes filler(size_t n) { return Bytes(n, 0x55); }

TEST(HardwareDecodeScan, FindsParameterSetsAndSlices) {
    using bitstream_test::operator+;
    // Each unit carries a 4-byte start code that counts towards its size: 4 + 4 = 8 for the SPS
    // and the PPS, which puts the IDR slice at offset 16. The low five bits of the first byte give
    // the type: 7, 8 and 5.
    Bytes sps = sc({0x67, 0x42, 0x00, 0x1e}), pps = sc({0x68, 0xce, 0x38, 0x80}), idr = sc({0x65, 0x88, 0x84});
    // In H.265 the type is in bits 1 to 6 of the first byte: 0x40, 0x42, 0x44 and 0x26 are 32, 33,
    // 34 and 19. Each parameter set is 4 + 3 = 7 bytes, so the slice starts at 21.
    Bytes vps = sc({0x40, 0x01, 0x0c}), hsps = sc({0x42, 0x01, 0x01}), hpps = sc({0x44, 0x01, 0xc1}),
          hidr = sc({0x26, 0x01, 0xaf});
    struct Row {
        const char* name;
        Bytes frame;
        // An int rather than a bool, because values other than 0 and 1 are refused, as the first
        // row shows with 2.
        int isIFrame;
        bool h265;
        // The first value is the cancel code, which differs with the piece that was not found.
        // Rows that stop early leave the rest at FrameScan's defaults; {} expects those defaults
        // throughout, as for a parameter set beyond the search window.
        FrameScan expected;
    } rows[] = {
        {"bad I-frame flag", sps + pps + idr, 2, false, {208}},
        {"H.264 I frame", sps + pps + idr, 1, false, {0, false, true, 0, 8, 8, 16}},
        {"H.264 without PPS", sps + filler(20), 1, false, {264}},
        {"H.264 without IDR", sps + pps + filler(20), 1, false, {288}},
        {"H.264 PPS beyond the window", sps + filler(300) + pps + idr, 1, false, {}},
        {"H.264 IDR beyond the window", sps + pps + filler(300) + idr, 1, false, {}},
        {"H.264 P frame", sc({0x41, 0x9a}) + filler(8), 0, false, {0, false, false, 0, 0, 0, 0}},
        {"H.264 SEI first", sc({0x06, 0x05}) + sps + pps + idr, 1, false, {}},
        {"H.265 I frame", vps + hsps + hpps + hidr, 1, true, {0, false, true, 7, 7, 7, 21}},
        {"H.265 without SPS", vps + filler(20), 1, true, {367}},
        {"H.265 without PPS", vps + hsps + filler(20), 1, true, {390}},
        {"H.265 without IDR", vps + hsps + hpps + filler(20), 1, true, {414}},
        {"H.265 TRAIL_R", sc({0x02, 0x01}) + filler(8), 0, true, {0, false, false, 0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        FrameScan s = scanFrame(r.frame.data(), int(r.frame.size()), r.isIFrame, r.h265);
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.expected.cancel, s.cancel);
        EXPECT_EQ(r.expected.hasParameterSets, s.hasParameterSets);
        EXPECT_EQ(r.expected.vpsSize, s.vpsSize);
        EXPECT_EQ(r.expected.spsSize, s.spsSize);
        EXPECT_EQ(r.expected.ppsSize, s.ppsSize);
        EXPECT_EQ(r.expected.sliceOffset, s.sliceOffset);
    }
}

const view_test::DeviceClip& deviceClip(bool h265) { return view_test::deviceClip(h265, 176, 144); }

// Records every picture drawn, on which thread, and its pixels as RGBA.
class RecordingDisplay : public HardwareDecodeDisplay {
public:
    std::atomic<int> drawn{0};
    std::atomic<bool> offMain{false};
    // Not guarded by a lock: a picture is added before drawn is raised, so a test that has waited
    // for the count finds its pixels complete.
    std::vector<std::vector<uint8_t>> pictures;
    bool showsHardwarePictures() const override { return true; }
    void drawHardwarePicture(kit::BitmapContext& context) override {
        // Only ever set, so a single draw on the wrong thread remains visible at the end of the
        // test.
        if (!kit::RunLoop::main().isCurrent()) offMain = true;
        std::vector<uint8_t> rgba = context.makeImage().toRGBA();
        pictures.push_back(std::move(rgba));
        ++drawn;
    }
};

// The slot must already be open, and a clip has to be passed in order, because P frames build on
// the pictures before them.
std::vector<uint8_t> softwareDecode(int slot, int type, const Bytes& frame, int w, int h) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    Decoder_DecodeFrame(slot, frame.data(), int(frame.size()), w, h, kDecodeTopDown, nullptr, nullptr, rgba.data(),
                        int64_t(rgba.size()));
    return rgba;
}

// Averages over red, green and blue and skips alpha, every fourth byte; at 176x144 that is 101376
// / 4 * 3 = 76032 samples. Buffers that are empty or differ in size give a huge value, so that a
// missing picture fails the comparison.
double meanDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / (a.size() / 4 * 3);
}

class HardwareDecodeClip : public ::testing::TestWithParam<bool> {};

TEST_P(HardwareDecodeClip, OneSessionPicturesDrawnOnTheMainThread) {
    bool h265 = GetParam();
    const auto& clip = deviceClip(h265);
    // Units 1 and 4 are used by index further down, so a short clip has to stop the test here.
    ASSERT_GE(clip.units.size(), 8u);
    auto live = std::make_shared<view_test::FakeLiveView>();
    RecordingDisplay display;
    HardwareDecode decoder;
    decoder.initResource(&display, false);
    decoder.videoViewController = live;
    decoder.channel = 1;
    // The test's thread feeds the frames and runs the main loop; pictures come back from the
    // session's decoder thread and are drawn when the loop runs.
    for (size_t i = 0; i < clip.units.size(); ++i) {
        const auto& unit = clip.units[i];
        decoder.receivedRawVideoFrame(unit.data.data(), int(unit.data.size()), unit.key ? 1 : 0, h265);
        // Waiting for each picture before sending the next frame keeps pictures[i] paired with
        // units[i].
        ASSERT_TRUE(view_test::runMainUntil([&] { return display.drawn.load() == int(i + 1); })) << i;
    }
    EXPECT_FALSE(decoder.decodeFail);
    EXPECT_FALSE(display.offMain);
    EXPECT_EQ(1, decoder.sessionsCreated()) << "the second I frame reuses the session";
    // Back at zero: each submitted frame has had its callback.
    EXPECT_EQ(0, decoder.decodeFrames);
    int slot = 210;
    ASSERT_EQ(1, Decoder_Init(slot, h265 ? kDecoderH265 : kDecoderH264, kOutputRgba, 1));
    // The reference decodes the same units in the same order. A mean below 2 of 255 levels leaves
    // room for small differences between the two decoding paths.
    for (size_t i = 0; i < clip.units.size(); ++i)
        EXPECT_LT(meanDiff(softwareDecode(slot, 0, clip.units[i].data, 176, 144), display.pictures[i]), 2.0) << i;
    Decoder_UnInit(slot);

    // After a release the next I frame makes a new session.
    decoder.releaseResource();
    EXPECT_FALSE(decoder.hasSession());
    decoder.receivedRawVideoFrame(clip.units[1].data.data(), int(clip.units[1].data.size()), 0, h265);
    EXPECT_TRUE(decoder.decodeFail) << "a P frame without a format description fails a live decoder";
    decoder.decodeFail = false;
    decoder.receivedRawVideoFrame(clip.units[4].data.data(), int(clip.units[4].data.size()), 1, h265);
    // The count is not reset by a release: one session before it and one after.
    EXPECT_EQ(2, decoder.sessionsCreated());
    decoder.releaseResource();
    // Runs the draws still queued while the display exists, and leaves the shared main loop empty
    // for the next test.
    kit::RunLoop::main().runUntilIdle();
}

INSTANTIATE_TEST_SUITE_P(Codecs, HardwareDecodeClip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "H265" : "H264"; });

TEST(HardwareDecode, RefusalsAndFaultsSetTheFailureFlags) {
    const auto& clip = deviceClip(false);
    auto live = std::make_shared<view_test::FakeLiveView>();
    RecordingDisplay display;
    const Bytes& idr = clip.units[0].data;
    {
        // The first value fails the creation of the session. In the longer forms below it is 0,
        // the second is the error for a frame, the third the number of frames let through first,
        // and the last chooses submission (true) or the callback (false).
        kit::ScopedVideoDecoderFaults faults({kit::kVideoDecoderMalfunctionErr});
        HardwareDecode d;
        d.initResource(&display, false);
        d.videoViewController = live;
        d.receivedRawVideoFrame(idr.data(), int(idr.size()), 1, false);
        EXPECT_TRUE(d.decodeFail) << "the session could not be made";
        // The two flags are separate: failing to make a session marks the decoder as failed but
        // does not force software.
        EXPECT_FALSE(d.enforcedSoftDecode);
    }
    {
        kit::ScopedVideoDecoderFaults faults({0, kit::kVideoDecoderBadDataErr, 0, 1, true});
        HardwareDecode d;
        d.initResource(&display, false);
        d.videoViewController = live;
        d.receivedRawVideoFrame(idr.data(), int(idr.size()), 1, false);
        EXPECT_TRUE(d.decodeFail) << "a refused frame";
    }
    {
        // Differs from the block above only in the status, so it is the kind of error that decides
        // whether a refused submission counts as a failure.
        kit::ScopedVideoDecoderFaults faults({0, kit::kVideoDecoderMalfunctionErr, 0, 1, true});
        HardwareDecode d;
        d.initResource(&display, false);
        d.videoViewController = live;
        d.receivedRawVideoFrame(idr.data(), int(idr.size()), 1, false);
        EXPECT_FALSE(d.decodeFail) << "a malfunction at submission is let through";
    }
    {
        compat::LogCapture log;
        kit::ScopedVideoDecoderFaults faults({0, kit::kVideoDecoderBadDataErr, 0, 1, false});
        HardwareDecode d;
        d.initResource(&display, false);
        d.videoViewController = live;
        // The channel goes into the log line checked below as "(CH3)".
        d.channel = 3;
        d.receivedRawVideoFrame(idr.data(), int(idr.size()), 1, false);
        // The error arrives on another thread, so reading the flags before this returns would race
        // with it.
        d.releaseResource();  // waits for the frame's callback
        EXPECT_TRUE(d.decodeFail);
        EXPECT_TRUE(d.enforcedSoftDecode) << "a decode error reported by the session forces software";
        EXPECT_TRUE(log.contains("(CH3)Decompressed error"));
    }
    // Pictures for a live view that is not ready are dropped at the callback.
    live->ready = false;
    {
        compat::LogCapture log;
        HardwareDecode d;
        d.initResource(&display, false);
        d.videoViewController = live;
        // The display is shared by all the blocks, so the check is that its count stays put, not
        // that it is zero.
        int before = display.drawn;
        d.receivedRawVideoFrame(idr.data(), int(idr.size()), 1, false);
        d.releaseResource();
        // A draw queued by mistake would only show once the loop has run; without this the check
        // on the count would prove nothing.
        kit::RunLoop::main().runUntilIdle();
        EXPECT_EQ(before, display.drawn.load());
        EXPECT_TRUE(log.contains("decompressionSessionDecodeFrameCallback cancel"));
    }
}

// The live view's rule for a tile in hardware mode: feed the decoder, read its failure flag, and
// decode in software from then on.
TEST(HardwareDecode, InjectedErrorSwitchesTheAreaToSoftware) {
    std::unique_ptr<_tagVIDEOCHANNELS[]> records(new _tagVIDEOCHANNELS[kVideoChannelCount]);
    initVideoChannels(records.get(), kVideoChannelCount);
    auto live = std::make_shared<view_test::FakeLiveView>();
    // The view is given a raw pointer to the records, which are declared first and so outlive it.
    // It is a shared_ptr because the stream thread takes weak references to it.
    auto area = std::make_shared<VideoView>(kit::Rect{0, 0, 320, 240}, records.get(), VideoEnvironment{});
    area->setLiveView(live);
    live->entry.isDVRServer = 1;  // no previews
    area->bHwDecode = true;
    const auto& clip = deviceClip(false);
    // The fourth frame the session takes fails in its callback.
    kit::ScopedVideoDecoderFaults faults({0, kit::kVideoDecoderBadDataErr, 3, 1, false});
    // Written by the stream thread alone and read only after the join, so it needs no lock.
    std::vector<bool> software;
    std::atomic<bool> done{false};
    std::thread stream([&] {
        int slot = 211;
        bool hw = true;
        for (const auto& unit : clip.units) {
            // Noted before the frame is handled, so the frame that fails still counts as a
            // hardware one.
            software.push_back(!hw);
            if (hw) {
                area->getHWDecoder()->receivedRawVideoFrame(unit.data.data(), int(unit.data.size()), unit.key, false);
                // Waits for the frame's callback so that its verdict is known for the next frame.
                while (area->getHWDecodeFrames() > 0) compat::sleepMs(1);
                if (area->getHWDecodeFailStatus()) {
                    hw = false;
                    area->bHwDecode = false;
                    records[0].decImageWidth = 176;
                    records[0].decImageHeight = 144;
                    area->ImageInfo(176, 144, 0);
                    Decoder_Init(slot, kDecoderH264, kPictureDecoderOutput, 1);
                }
            } else if (decodeIntoRecord(records[0], slot, unit.data.data(), int(unit.data.size())) ==
                       PushResult::Written) {
                area->bBufferReady = 1;
                // A weak reference keeps a queued update from prolonging the view's life; if the
                // view is gone the update does nothing.
                std::weak_ptr<VideoView> weak = area;
                kit::RunLoop::main().post([weak] {
                    if (auto a = weak.lock()) a->UpdateView(nullptr);
                });
            }
        }
        Decoder_UnInit(slot);
        done = true;
    });
    // The loop has to run while the stream thread works, since that thread posts its view updates
    // here. Joining first would leave them waiting.
    ASSERT_TRUE(view_test::runMainUntil([&] { return done.load(); }));
    stream.join();
    kit::RunLoop::main().runUntilIdle();
    // The fault lets three frames through and hits the fourth, index 3, whose failure is seen only
    // after it was submitted. Software therefore starts at index 4.
    std::vector<bool> expected = {false, false, false, false, true, true, true, true};
    EXPECT_EQ(expected, software);
    EXPECT_TRUE(area->getHWDecodeFailStatus());
    ASSERT_FALSE(area->contents().isNull());
    // The width of the decoded picture, not the 320 of the view.
    EXPECT_EQ(176, area->contents().pixelWidth());
}

// Plays both roles of the playback link: as host it hands out the controller, and as that
// controller it records the channel and the red value of the top left pixel of each picture.
class RecordingScreen : public PlaybackScreenLink, public PlaybackHostLink {
public:
    std::vector<int> channels;
    std::vector<uint8_t> firstPixel;
    // Points back at the object itself, a cycle that keeps it alive until the pointer is reset at
    // the end of the test.
    std::shared_ptr<PlaybackScreenLink> self;
    std::shared_ptr<PlaybackScreenLink> getPlaybackController() const override { return self; }
    void hardwareDecodeDrawWithContext(kit::BitmapContext& context, int channel) override {
        channels.push_back(channel);
        kit::RGBA8 p = context.makeImage().pixel(0, 0);
        firstPixel.push_back(p.r);
    }
};

TEST(HardwareDecode, PlaybackEntry) {
    PBHWDecode pb;
    auto screen = std::make_shared<RecordingScreen>();
    screen->self = screen;
    pb.setPlaybackHost(screen);
    const auto& clip = deviceClip(false);
    const Bytes& idr = clip.units[0].data;
    const Bytes& p = clip.units[1].data;
    EXPECT_EQ(0, hardwareDecodeInfoCallback(8, idr.data(), int(idr.size()), 1, 0, 176, 144, &pb));
    EXPECT_EQ(0, hardwareDecodeInfoCallback(8, idr.data(), int(idr.size()), 1, 65, 176, 144, &pb));
    // A new size announced with a P frame drops it until the next I frame.
    EXPECT_EQ(1, hardwareDecodeInfoCallback(8, p.data(), int(p.size()), 0, 5, 176, 144, &pb));
    EXPECT_FALSE(pb.getDecoder(5)->hasSession());
    EXPECT_EQ(1, hardwareDecodeInfoCallback(8, idr.data(), int(idr.size()), 1, 5, 176, 144, &pb));
    EXPECT_TRUE(pb.getDecoder(5)->hasSession());
    ASSERT_TRUE(view_test::runMainUntil([&] { return screen->channels.size() == 1; }));
    EXPECT_EQ(1, hardwareDecodeInfoCallback(8, p.data(), int(p.size()), 0, 5, 176, 144, &pb));
    ASSERT_TRUE(view_test::runMainUntil([&] { return screen->channels.size() == 2; }));
    EXPECT_EQ((std::vector<int>{5, 5}), screen->channels);
    // Other stream types are software's.
    EXPECT_EQ(0, hardwareDecodeInfoCallback(1, idr.data(), int(idr.size()), 1, 6, 176, 144, &pb));
    // 2560 wide: software from then on.
    EXPECT_EQ(0, hardwareDecodeInfoCallback(8, idr.data(), int(idr.size()), 1, 7, 2560, 1440, &pb));
    // The same size again, so the refusal does not depend on the size having just changed.
    EXPECT_EQ(0, hardwareDecodeInfoCallback(8, idr.data(), int(idr.size()), 1, 7, 2560, 1440, &pb));
    pb.resetAll();
    kit::RunLoop::main().runUntilIdle();

    // Software-decoded playback pictures over the live session: two skipped, then alternating buffers.
    std::unique_ptr<_tagVIDEOCHANNELS[]> records(new _tagVIDEOCHANNELS[kVideoChannelCount]);
    initVideoChannels(records.get(), kVideoChannelCount);
    // Records count from 0, so index 4 belongs to channel 5, the decoder taken below.
    _tagVIDEOCHANNELS& rec = records[4];
    rec.status = 1;
    HardwareDecode& d = *pb.getDecoder(5);
    // Held while the skip count and the buffers are changed, so that no drawing sees them half
    // set.
    d.lockSyncThread(true);
    d.skipDrawCount = 2;
    reallocRawBuffers(rec, 4, 4, true);
    d.lockSyncThread(false);
    for (int b = 0; b < 2; ++b) {
        std::lock_guard guard(rec.rawBufferLock[b]);
        // Each buffer gets its own red value, 10 or 11, so the pixel drawn tells which buffer it
        // came from; alpha is made opaque just below.
        rec.rawBuffer[b].data()[0] = uint8_t(10 + b);
        rec.rawBuffer[b].data()[3] = 255;
    }
    screen->channels.clear();
    screen->firstPixel.clear();
    // Five calls less the two skipped leave three pictures, from buffers 0, 1 and 0. The loop is
    // not run before the checks, so the drawing must happen inside the call.
    for (int i = 0; i < 5; ++i) d.displaySoftDecodedFrame(rec);
    EXPECT_EQ(3u, screen->channels.size());
    EXPECT_EQ((std::vector<uint8_t>{10, 11, 10}), screen->firstPixel);
    // Breaks the cycle; otherwise the screen would never be freed.
    screen->self.reset();
}

}  // namespace
