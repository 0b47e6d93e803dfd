// The output pins on a manual clock: pictures of ffmpeg's clips through the video pin's ring
// and decoders, pacing as seen by the image callback, pause and step, the range-end messages,
// and u-law sound through the audio pin.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "decode/view/HardwareDecode.h"
#include "kit/VideoDecoderSession.h"
#include "playback/engine/SessionLink.h"
#include "playback/engine/ZKVOutPin.h"
#include "stream/readers/ZKVUtil.h"
#include "tests/decode/BitstreamTestSupport.h"
#include "tests/decode/DecodeTestSupport.h"

namespace {

using namespace ZKVPB;

// What the callbacks saw.
struct Seen {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<int64_t> times;
    std::vector<uint32_t> indices;
    std::vector<std::pair<int, int>> sizes;  // outWidth, outHeight
    std::vector<std::pair<int, int>> messages;  // code, id
    std::vector<uint8_t> sound;
    std::vector<uint32_t> soundPieces;

    size_t pictureCount() {
        std::lock_guard<std::mutex> hold(mutex);
        return pictures.size();
    }
};

void onImage(int, tagZKVPB_Image* image, void* user) {
    auto* seen = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> hold(seen->mutex);
    const size_t bytes = image->pixels ? size_t(image->outWidth) * size_t(image->outHeight) * 4 : 0;
    seen->pictures.emplace_back(image->pixels, image->pixels + bytes);
    seen->times.push_back(compat::nowMs());
    seen->indices.push_back(image->frameIndex);
    seen->sizes.emplace_back(image->outWidth, image->outHeight);
}

void onMessage(int id, int code, const char*, void* user) {
    auto* seen = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> hold(seen->mutex);
    seen->messages.emplace_back(code, id);
}

void onAudio(int, tagZKVPB_Audio* audio, void* user) {
    auto* seen = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> hold(seen->mutex);
    seen->sound.insert(seen->sound.end(), audio->data, audio->data + audio->length);
    seen->soundPieces.push_back(audio->length);
}

// Moves the manual clock 1 ms at a time, only while all `sleepers` pin threads sleep on it,
// and waits after each step until every one of them has settled into its next wait, so work
// between waits takes no clock time; until `done` or `limitMs` of clock time.
template <class Done> void pump(compat::ManualClock& clock, size_t sleepers, int64_t limitMs, Done done) {
    for (int64_t ms = 0; ms < limitMs && !done();) {
        if (clock.waiterCount() < sleepers) {
            std::this_thread::yield();
            continue;
        }
        const uint64_t before = clock.waitsStarted();
        clock.advance(std::chrono::milliseconds(1));
        ++ms;
        while (!(clock.waitsStarted() >= before + sleepers && clock.waiterCount() >= sleepers) && !done())
            std::this_thread::yield();
    }
}

struct VideoFixture {
    explicit VideoFixture(int width = 176, int height = 144) : pin(3, owner()) {
        pin.control.outputW = width;
        pin.control.outputH = height;
        pin.SetBufferCount(kVideoRingSize);
    }
    PinOwner owner() {
        PinOwner o;
        o.messageCallback = onMessage;
        o.user = &seen;
        o.sessionId = 103;
        return o;
    }
    // Queues frame `i` (0-based) of a clip.
    void put(const decode_test::Clip& c, size_t i, uint32_t index, uint32_t interval, const SYSTEMTIMERec* date = nullptr,
             uint32_t deviceTime = 0) {
        tagZKVPB_Frame* f = pin.ring().beginFill();
        ASSERT_NE(f, nullptr);
        f->data = c.units[i].data;
        f->length = uint32_t(f->data.size());
        f->streamFormat = uint8_t(c.streamType);
        f->width = uint16_t(c.width);
        f->height = uint16_t(c.height);
        f->keyFrame = c.units[i].key;
        f->frameIndex = index;
        f->firstIndex = 1;
        f->interval = interval;
        f->channel = 1;
        f->download = 1;
        f->dvrLoad = 100;
        std::snprintf(f->file, sizeof f->file, "/tmp/rec.zkv");
        f->init.imageCallback = onImage;
        f->init.user = &seen;
        f->init.HWVideoDecode = hardware;
        f->init.pContext = context;
        f->hardwareAllowed = hardwareAllowed;
        f->dateValid = date != nullptr;
        if (date) f->date = *date;
        f->deviceTime = deviceTime;
        pin.ring().commitFill();
    }
    void start() {
        pin.Unlock();
        ASSERT_EQ(pin.StartVideoThread(), 1);
    }

    compat::ManualClock clock;
    compat::ScopedClock scoped{clock};
    Seen seen;
    CZKVPB_VOutPin pin;
    intptr_t hardware = 0;
    intptr_t context = 0;
    bool hardwareAllowed = false;
};

TEST(VideoPin, FirstPictureOfEachCodecMatchesFfmpeg) {
    for (const char* codec : {"h264", "h265", "mpeg4", "mjpeg"}) {
        SCOPED_TRACE(codec);
        const decode_test::Clip& c = decode_test::deviceClip(codec);
        VideoFixture f;
        f.pin.control.totalFrames = uint32_t(c.units.size());
        for (size_t i = 0; i < c.units.size(); ++i) f.put(c, i, uint32_t(i + 1), 0);
        f.start();
        pump(f.clock, 1, 20000, [&] { return f.seen.pictureCount() >= c.units.size(); });
        ASSERT_EQ(f.seen.pictureCount(), c.units.size());
        const auto reference = decode_test::ffmpegPictures(c.path, "rgba", 176, 144, 4);
        ASSERT_FALSE(reference.empty());
        EXPECT_GE(decode_test::psnr(f.seen.pictures[0], reference[0], 4), 40.0);
        EXPECT_GE(decode_test::psnr(f.seen.pictures.back(), reference[c.units.size() - 1], 4), 40.0);
        for (size_t i = 0; i < c.units.size(); ++i) EXPECT_EQ(f.seen.indices[i], i + 1) << "in order";
    }
}

TEST(VideoPin, NoRequestedSizeGivesEachCodecsPictureAtItsOwnSize) {
    // 0 x 0 stands for the largest box; a picture must not be stretched or blown up into it
    // (176x144 came out 3190x2176 for MPEG-4 and JPEG).
    for (const char* codec : {"h264", "h265", "mpeg4", "mjpeg"})
        for (bool keepAspect : {false, true}) {
            SCOPED_TRACE(std::string(codec) + (keepAspect ? " keeping the aspect" : ""));
            const decode_test::Clip& c = decode_test::deviceClip(codec);
            VideoFixture f(0, 0);
            f.pin.control.keepAspect = keepAspect;
            f.pin.control.totalFrames = 2;
            for (size_t i = 0; i < 2; ++i) f.put(c, i, uint32_t(i + 1), 0);
            f.start();
            pump(f.clock, 1, 20000, [&] { return f.seen.pictureCount() >= 2; });
            ASSERT_EQ(f.seen.pictureCount(), 2u);
            EXPECT_EQ(f.seen.sizes[1], std::make_pair(176, 144));
            const auto reference = decode_test::ffmpegPictures(c.path, "rgba", 176, 144, 4);
            ASSERT_GE(reference.size(), 2u);
            EXPECT_GE(decode_test::psnr(f.seen.pictures[1], reference[1], 4), 40.0);
        }
}

TEST(VideoPin, FramesWithoutTheirSizeGetPicturesOfTheirOwnShapeFromTheFirstKeyFrame) {
    // Records that carry no frame size (0 x 0), of sizes the decoder has no aspect rule for:
    // fitted into the largest box, 640x360 came out 352:240, and the first picture (before any
    // picture had shown the size) came out 2900x2176.
    struct Case {
        decode_test::Clip clip;  // key frames at 1 and 5
        std::pair<int, int> size;
    };
    for (Case k : {Case{decode_test::clip("h264", 640, 360, 8), {640, 360}},
                   Case{decode_test::deviceClip("h265"), {176, 144}}}) {
        SCOPED_TRACE(k.clip.path);
        decode_test::Clip& c = k.clip;
        c.width = c.height = 0;
        VideoFixture f(0, 0);
        f.pin.control.keepAspect = true;
        f.pin.control.totalFrames = 8;
        for (size_t i = 0; i < 8; ++i) f.put(c, i, uint32_t(i + 1), 0);
        f.start();
        pump(f.clock, 1, 20000, [&] { return f.seen.pictureCount() >= 8; });
        ASSERT_EQ(f.seen.pictureCount(), 8u);
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(f.seen.sizes[i], k.size) << "picture " << i + 1;
    }
}

// The host's decoder: what it answers, and how often it was asked.
std::atomic<int> g_hardwareAnswer{0};
std::atomic<int> g_hardwareCalls{0};
int32_t hardwareDecoder(int, const uint8_t* frame, int length, int, int, int, int, void*) {
    ++g_hardwareCalls;
    EXPECT_TRUE(length > 4 && frame[0] == 0 && frame[1] == 0 && frame[2] == 0 && frame[3] == 1);
    return g_hardwareAnswer;
}

TEST(VideoPin, HostDecoderTakesFramesUntilItFailsFourKeyFrames) {
    // 16 frames, a key frame every 4.
    const decode_test::Clip& c = decode_test::clip("h264", 176, 144, 16);
    struct Case {
        const char* what;
        bool allowed;
        int answer;
        int calls, withPixels, taken;
    };
    const Case cases[] = {
        {"not allowed: software only", false, 1, 0, 16, 0},
        {"takes every frame", true, 1, 16, 0, 16},
        {"declines: software, and from the fourth declined key frame it is not asked", true, 0, 13, 16, 0},
        {"fails: nothing shown, the fourth failed key frame ends it", true, -1, 13, 0, 13},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_hardwareAnswer = k.answer;
        g_hardwareCalls = 0;
        VideoFixture f;
        f.pin.control.totalFrames = 100;
        // The producer's copy of the engine's setup carries the decoder and the permission.
        f.hardware = reinterpret_cast<intptr_t>(&hardwareDecoder);
        f.hardwareAllowed = k.allowed;
        for (size_t i = 0; i < c.units.size(); ++i) f.put(c, i, uint32_t(i + 1), 0);
        f.start();
        pump(f.clock, 1, 5000, [&] { return f.pin.framesTaken >= c.units.size(); });
        f.pin.EndVideoThread();
        EXPECT_EQ(g_hardwareCalls.load(), k.calls);
        int withPixels = 0, taken = 0;
        for (const auto& p : f.seen.pictures) (p.empty() ? taken : withPixels)++;
        EXPECT_EQ(withPixels, k.withPixels);
        EXPECT_EQ(taken, k.taken);
    }
}

TEST(VideoPin, TheHostsOwnDecoderAndItsFaults) {
    // As the devices send H.264: every unit behind a 4-byte start code, no SEI or delimiters.
    decode_test::Clip c = decode_test::clip("h264", 176, 144, 16);
    for (auto& u : c.units) {
        std::vector<bitstream_test::Bytes> units;
        for (auto& n : bitstream_test::splitUnits(u.data))
            if ((n[0] & 0x1F) != 6 && (n[0] & 0x1F) != 9) units.push_back(n);
        u.data = bitstream_test::annexB(units);
    }
    struct Case {
        const char* what;
        bool refuse;
        int withPixels, taken;
    };
    // Refused sessions: the decoder declines every key frame; from the fourth it is not asked
    // and software shows everything.
    for (const Case& k : {Case{"takes the frames", false, 0, 16}, Case{"refuses its sessions", true, 16, 0}}) {
        SCOPED_TRACE(k.what);
        std::optional<kit::ScopedVideoDecoderFaults> faults;
        if (k.refuse) faults.emplace(kit::VideoDecoderFaults{kit::kVideoDecoderMalfunctionErr});
        decode::PBHWDecode host;
        VideoFixture f;
        f.pin.control.totalFrames = 100;
        f.hardware = reinterpret_cast<intptr_t>(&decode::hardwareDecodeInfoCallback);
        f.hardwareAllowed = true;
        f.context = reinterpret_cast<intptr_t>(&host);
        for (size_t i = 0; i < c.units.size(); ++i) f.put(c, i, uint32_t(i + 1), 0);
        f.start();
        pump(f.clock, 1, 5000, [&] { return f.pin.framesTaken >= c.units.size(); });
        f.pin.EndVideoThread();
        int withPixels = 0, taken = 0;
        for (const auto& p : f.seen.pictures) (p.empty() ? taken : withPixels)++;
        EXPECT_EQ(withPixels, k.withPixels);
        EXPECT_EQ(taken, k.taken);
        EXPECT_EQ(host.getDecoder(1)->hasSession(), !k.refuse);
        host.resetAll();
    }
}

TEST(VideoPin, AFirstSmallPictureTouchesLittleOfTheDefaultBox) {
    // Asked for no size, the buffer holds the default box (33 MB); a 176x144 picture writes a
    // hundred kilobytes of it. Zero-filling it all cost 8,000 page faults before the first picture.
    const decode_test::Clip& c = decode_test::clip("h264");
    VideoFixture f(0, 0);
    f.pin.control.totalFrames = 1;
    f.put(c, 0, 1, 0);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    f.start();
    pump(f.clock, 1, 20000, [&] { return f.seen.pictureCount() >= 1; });
    ASSERT_EQ(f.seen.pictureCount(), 1u);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_minflt - before.ru_minflt, 6000);
}

TEST(VideoPin, LargePicturesDecodeIntoABufferOfTheirSize) {
    // A frame larger than the requested box, and two stacked fields (width above 720, below
    // the height), each decoded whole.
    struct Case {
        int width, height, outH;
    };
    for (const Case& k : {Case{3840, 2160, 2160}, Case{1280, 1440, 720}}) {
        SCOPED_TRACE(k.width);
        const decode_test::Clip& c = decode_test::clip("h264", k.width, k.height, 2);
        VideoFixture f(640, 360);
        f.pin.control.totalFrames = 2;
        for (size_t i = 0; i < 2; ++i) f.put(c, i, uint32_t(i + 1), 0);
        f.start();
        pump(f.clock, 1, 20000, [&] { return f.seen.pictureCount() >= 2; });
        ASSERT_EQ(f.seen.pictureCount(), 2u);
        EXPECT_EQ(f.seen.pictures[0].size(), size_t(k.width) * size_t(k.outH) * 4);
    }
}

TEST(VideoPin, PacingSeenByTheImageCallback) {
    const decode_test::Clip& c = decode_test::clip("h264", 176, 144, 12);
    const std::vector<std::pair<int, int64_t>> speeds = {{0, 40}, {1, 20}, {2, 10}, {3, 5}, {4, 2}};
    for (auto [speed, apart] : speeds) {
        SCOPED_TRACE(speed);
        VideoFixture f;
        f.pin.control.speed = speed;
        f.pin.control.totalFrames = 100;
        for (size_t i = 0; i < c.units.size(); ++i) f.put(c, i, uint32_t(i + 1), 40);
        f.start();
        pump(f.clock, 1, 5000, [&] { return f.seen.pictureCount() >= c.units.size(); });
        ASSERT_EQ(f.seen.pictureCount(), c.units.size());
        // The first gap also holds the thread's 1 ms look at its close event; from then on
        // the pacing takes it back.
        for (size_t i = 2; i < f.seen.times.size(); ++i) EXPECT_EQ(f.seen.times[i] - f.seen.times[i - 1], apart) << i;
    }
}

TEST(VideoPin, PausedTakesNothingAndStepShowsOnePicture) {
    const decode_test::Clip& c = decode_test::clip("h264", 176, 144, 8);
    VideoFixture f;
    f.pin.control.playControl = kPause;
    f.pin.control.totalFrames = 100;
    for (size_t i = 0; i < 5; ++i) f.put(c, i, uint32_t(i + 1), 40);
    f.start();
    pump(f.clock, 1, 1000, [] { return false; });
    EXPECT_EQ(f.seen.pictureCount(), 0u);
    EXPECT_EQ(f.pin.ring().filledCount(), 5u);

    f.pin.control.stepDone = false;
    f.pin.control.playControl = kStep;
    pump(f.clock, 1, 1000, [] { return false; });
    EXPECT_EQ(f.seen.pictureCount(), 1u);
    EXPECT_TRUE(f.pin.control.stepDone);
    EXPECT_EQ(f.pin.ring().filledCount(), 4u) << "the frame after the step stays queued";

    f.pin.control.playControl = kPlay;
    pump(f.clock, 1, 1000, [&] { return f.seen.pictureCount() >= 5; });
    EXPECT_EQ(f.seen.pictureCount(), 5u);
}

TEST(VideoPin, RangeEndsAreReported) {
    const decode_test::Clip& c = decode_test::clip("h264", 176, 144, 8);
    {
        VideoFixture f;
        f.pin.control.totalFrames = 8;
        for (size_t i = 0; i < 8; ++i) f.put(c, i, uint32_t(i + 1), 0);
        // Past the end: the device has sent everything, so the end is reported once.
        f.put(c, 0, 9, 0);
        f.start();
        pump(f.clock, 1, 5000, [&] { return f.seen.pictureCount() >= 9; });
        f.pin.EndVideoThread();
        ASSERT_EQ(f.seen.messages.size(), 1u);
        EXPECT_EQ(f.seen.messages[0], std::make_pair(int(ZKVPB_CALL_PLAY_FORWARD_END), 103));
    }
    {
        VideoFixture f;
        f.pin.control.direction = 1;
        f.pin.control.totalFrames = 8;
        for (uint32_t index : {5u, 4u, 1u}) f.put(c, 0, index, 0);
        f.start();
        pump(f.clock, 1, 5000, [&] { return f.seen.pictureCount() >= 3; });
        f.pin.EndVideoThread();
        ASSERT_EQ(f.seen.messages.size(), 1u);
        EXPECT_EQ(f.seen.messages[0].first, int(ZKVPB_CALL_PLAY_REWIND_END));
    }
}

// After a device seek the pictures up to 15 s before the target are passed over; one further
// back, one after the target or one without a date ends the skipping. Every picture, shown or
// not, is handed back to the session.
TEST(VideoPin, DeviceSeekPassesOverThePicturesBeforeTheTarget) {
    const decode_test::Clip& c = decode_test::deviceClip("mjpeg");
    ASSERT_GE(c.units.size(), 4u);
    const SYSTEMTIMERec target{2024, 1, 2, 2, 3, 4, 30, 0};
    auto at = [&](int64_t ms) {
        SYSTEMTIMERec d = target;
        const int64_t total = int64_t(target.wSecond) * 1000 + ms;
        d.wSecond = uint16_t(total / 1000);
        d.wMilliseconds = uint16_t(total % 1000);
        return d;
    };
    constexpr int64_t kNoDate = INT64_MIN;
    struct Case {
        const char* what;
        std::vector<int64_t> frames;  // ms from the target
        std::vector<uint32_t> shown;  // 1-based
    };
    const Case cases[] = {
        {"the stretch before the target and the target itself", {-14000, -5000, 0, 1000}, {4}},
        {"15,000 ms before is passed over, 15,001 ms ends it", {-15000, -15001, -1000}, {2, 3}},
        {"further back ends the skipping at once", {-20000, -10000}, {1, 2}},
        {"a picture without a date ends it", {-3000, kNoDate, -1000}, {2, 3}},
    };
    const int64_t targetMs = int64_t(ZKV_SystemTimeToUTC(&target)) * 1000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        VideoFixture f;
        SessionLink link;
        f.pin.owner.link = &link;
        link.seekTargetMs = targetMs;
        f.pin.control.seekSkipRequest = true;
        f.pin.control.totalFrames = 100;
        const uint32_t n = uint32_t(k.frames.size());
        for (uint32_t i = 0; i < n; ++i) {
            const SYSTEMTIMERec d = at(k.frames[i] == kNoDate ? 0 : k.frames[i]);
            f.put(c, i, i + 1, 0, k.frames[i] == kNoDate ? nullptr : &d, 1000 + i);
        }
        f.start();
        pump(f.clock, 1, 5000, [&] { return link.shownTime == 1000 + n - 1; });
        f.pin.EndVideoThread();
        EXPECT_EQ(f.seen.indices, k.shown);
        const SYSTEMTIMERec last = at(k.frames.back());
        EXPECT_EQ(link.shownDate().wSecond, last.wSecond) << "the last picture handed back";
        EXPECT_EQ(link.shownDate().wMilliseconds, last.wMilliseconds);
    }
}

TEST(AudioPin, UlawReachesTheCallbackAsFfmpegExpandsIt) {
    const std::string ulaw =
        decode_test::makeFile("tone.ul", "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=2 -f mulaw -ar 8000");
    const std::string pcm = decode_test::makeFile("tone.raw", "-f mulaw -ar 8000 -i " + ulaw + " -f s16le");
    const std::vector<uint8_t> source = decode_test::readFile(ulaw);
    const std::vector<uint8_t> expected = decode_test::readFile(pcm);
    ASSERT_EQ(source.size(), 16000u);
    ASSERT_EQ(expected.size(), 2 * source.size());

    compat::ManualClock clock;
    compat::ScopedClock scoped{clock};
    Seen seen;
    PinOwner o;
    o.messageCallback = onMessage;
    o.user = &seen;
    o.sessionId = 103;
    CZKVPB_AOutPin pin(o);
    // A 6,000-sample block first, then blocks of 1,000.
    std::vector<size_t> blocks = {6000};
    for (size_t at = 6000; at < source.size(); at += 1000) blocks.push_back(1000);
    size_t at = 0;
    size_t queued = 0;
    pin.Unlock();
    ASSERT_EQ(pin.StartAudioThread(), 1);
    for (size_t n : blocks) {
        tagZKVPB_Frame* f = nullptr;
        pump(clock, 1, 5000, [&] { return (f = pin.ring().beginFill()) != nullptr; });
        ASSERT_NE(f, nullptr);
        f->data.assign(source.begin() + long(at), source.begin() + long(at + n));
        f->length = uint32_t(n);
        f->streamFormat = kFormatUlaw;
        f->interval = 0;
        f->frameIndex = uint32_t(++queued);
        f->init.audioCallback = onAudio;
        f->init.user = &seen;
        pin.ring().commitFill();
        at += n;
    }
    pump(clock, 1, 10000, [&] {
        std::lock_guard<std::mutex> hold(seen.mutex);
        return seen.sound.size() >= expected.size();
    });
    pin.EndAudioThread();
    EXPECT_EQ(seen.sound, expected);
    ASSERT_GE(seen.soundPieces.size(), 2u);
    EXPECT_EQ(seen.soundPieces[0], 8192u) << "the long block comes in pieces that fit the PCM buffer";
    EXPECT_EQ(seen.soundPieces[1], 2 * (6000u - 4096u));
    for (uint32_t piece : seen.soundPieces) EXPECT_LE(piece, 8192u);
}

// Sound of a multi-channel session: with the no-wait flag only the chosen channel is heard and a
// file change is never heard; once a block of the chosen channel came, the flag is gone.
TEST(AudioPin, MultiChannelSoundOfTheChosenChannel) {
    compat::ManualClock clock;
    compat::ScopedClock scoped{clock};
    Seen seen;
    PinOwner o;
    o.sessionId = 103;
    CZKVPB_VOutPin video(3, o);
    video.control.multiSession = true;
    CZKVPB_AOutPin pin(o);
    pin.setVideoPin(&video);
    pin.audioChannel = 2;
    pin.noWait = true;
    struct Block {
        uint8_t channel, fileChange;
    };
    // Channel 1, a file change of channel 2, then channel 2: only the last is heard.
    const Block blocks[] = {{1, 0}, {2, 1}, {2, 0}};
    uint8_t value = 0;
    for (const Block& b : blocks) {
        tagZKVPB_Frame* f = pin.ring().beginFill();
        ASSERT_NE(f, nullptr);
        f->data.assign(100, uint8_t(0x10 + value++));
        f->length = 100;
        f->streamFormat = kFormatUlaw;
        f->channel = b.channel;
        f->multiChannel = 1;
        f->fileChange = b.fileChange;
        f->frameIndex = value;
        f->lastIndex = 100;
        f->init.audioCallback = onAudio;
        f->init.user = &seen;
        pin.ring().commitFill();
    }
    pin.Unlock();
    ASSERT_EQ(pin.StartAudioThread(), 1);
    pump(clock, 1, 2000, [&] { return pin.ring().filledCount() == 0 && pin.currentIndex == 3; });
    pin.EndAudioThread();
    EXPECT_EQ(seen.soundPieces, std::vector<uint32_t>{200u}) << "one block of 100 samples";
    EXPECT_FALSE(pin.noWait);
}

}  // namespace
