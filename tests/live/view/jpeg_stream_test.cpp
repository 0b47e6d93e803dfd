// JPEG-stream devices: the controller's URLs and requests, its stop (no callback after it
// returns, whatever the stream library still delivers), the frame status, and end to end the
// simulated legacy device's pictures through the real stream library into the live view.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "decode/decoder_lib.h"
#include "frame_test_host.h"
#include "live/view/JpegStreamController.h"
#include "live/view/VarnexStatusRules.h"
#include "live/view/StatusRules.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/DevSim.h"

using frame_test::LiveScreen;
using frame_test::runMainUntil;

namespace {

// Read by the request table further down: kind 0 is a picture setting, 5 asks for QVGA and quality
// 1 for HIGH, and the last field counts for keys alone. The stop tests use it as a request that is
// valid in itself, so a refusal must come from the controller's state.
constexpr ZKV::_tagZKVJPG_Request kQVGA{0, 5, 1, 0};

// snprintf bounded by each field's size cuts text that is too long and still ends it with a zero.
// The port stays text because its spelling matters to the URL tests. The user and password are the
// pair written in legacyScenario, so change both places together.
ZKV::_tagZKVJPG_CHANNEL login(const std::string& address, const std::string& port, int channel = 1) {
    ZKV::_tagZKVJPG_CHANNEL l{};
    l.nChannelNo = channel;
    snprintf(l.chIpAddr, sizeof l.chIpAddr, "%s", address.c_str());
    snprintf(l.chPort, sizeof l.chPort, "%s", port.c_str());
    snprintf(l.chUserName, sizeof l.chUserName, "admin");
    snprintf(l.chPassword, sizeof l.chPassword, "admin123");
    return l;
}

// ------------------------------------------------------------------------------------ URLs

TEST(JpegStreamURL, PortEightyIsLeftOut) {
    // An empty port does not count as 80: the colon stays, with nothing after it.
    struct Case {
        const char* port;
        const char* url;
    } cases[] = {
        {"80", "avhttp://192.0.2.7"},
        {"080", "avhttp://192.0.2.7"},  // the port's value decides, not its text
        {"8080", "avhttp://192.0.2.7:8080"},
        {"", "avhttp://192.0.2.7:"},
    };
    for (const Case& c : cases) EXPECT_EQ(jpegstream::streamURL(login("192.0.2.7", c.port)), c.url) << c.port;
}

TEST(JpegStreamURL, RequestsOfEachKind) {
    const std::string serial = "http:192.0.2.7:8080/cgi-bin/guest/Serial.cgi?action=write&device=MASTER&data=02 ";
    const std::string config = "http:192.0.2.7:8080/cgi-bin/guest/Config.cgi?action=set&Video.I0.Jpeg.Resolution=";
    // Keys 0, 3 and 15 fit 0x37 plus the key (0x37 + 3 = 0x3a, 0x37 + 15 = 0x46), while 18 to 20
    // have values of their own. The comparison is on text, so the case of the hex digits counts:
    // "3a" but "1A". The unknown kind carries otherwise valid fields, so its kind alone is what
    // gets it refused.
    struct Case {
        const char* name;
        ZKV::_tagZKVJPG_Request request;
        std::optional<std::string> url;
    } cases[] = {
        {"key 0", {1, 0, 0, 0}, serial + "37 00"},
        {"key 3", {1, 0, 0, 3}, serial + "3a 00"},
        {"key 15", {1, 0, 0, 15}, serial + "46 00"},
        {"key 18", {1, 0, 0, 18}, serial + "1A 00"},
        {"key 19", {1, 0, 0, 19}, serial + "19 00"},
        {"key 20", {1, 0, 0, 20}, serial + "10 00"},
        {"key 16 has no data text", {1, 0, 0, 16}, std::nullopt},
        {"key 17 has no data text", {1, 0, 0, 17}, std::nullopt},
        {"key 21 has no data text", {1, 0, 0, 21}, std::nullopt},
        {"negative key", {1, 0, 0, -1}, std::nullopt},
        {"QVGA high", {0, 5, 1, 0}, config + "QVGA&Video.I0.Jpeg.Quality=HIGH"},
        {"quality 0 is high", {0, 5, 0, 0}, config + "QVGA&Video.I0.Jpeg.Quality=HIGH"},
        {"VGA normal", {0, 4, 2, 0}, config + "VGA&Video.I0.Jpeg.Quality=NORMAL"},
        {"basic", {0, 5, 3, 0}, config + "QVGA&Video.I0.Jpeg.Quality=BASIC"},
        {"unknown kind", {2, 5, 1, 3}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jpegstream::requestURL(login("192.0.2.7", "8080"), c.request), c.url) << c.name;
}

// ------------------------------------------------------------------------- frame status

TEST(VarnexStatus, FrameFieldsReachTheLiveRecord) {
    // Starts zeroed, so each field the frame fills in below differs from what the record held.
    app::_tagZKV_LiveCH rec{};
    tagStreamFrame f;
    f.width = 640;
    f.height = 480;
    // The low 16 bits become the loss mask and the high 16 the covered mask, with bit n standing
    // for channel n + 1: 0x0002 is channel 2, 0x0004 is channel 3.
    f.status = 0x00040002;  // channel 2 lost, channel 3 covered
    f.qualityIndex = 2;
    f.onlineUserCount = 3;
    f.timePresent = 1;
    f.deviceTime.wYear = 2024;
    f.deviceTime.wMonth = 5;
    f.deviceTime.wDay = 6;
    f.deviceTime.wHour = 7;

    liveview::VarnexStatusView phone{false, true, true};
    // The result is a set of refresh bits, one for each group of values that changed. The exact
    // comparison below also shows that a new loss or covered mask adds no bit.
    uint32_t posts = liveview::interpretVarnexStatus(f, rec, phone);
    EXPECT_EQ(rec.vlossMask, 0x0002);
    EXPECT_EQ(rec.covertMask, 0x0004);
    EXPECT_EQ(rec.videoWidth, 640);
    EXPECT_EQ(rec.quality, 2);
    EXPECT_EQ(rec.onlineUsers, 3);
    EXPECT_EQ(rec.timeYear, 2024);
    EXPECT_EQ(posts, liveview::kRefreshLiveResolution | liveview::kRefreshLiveQuality |
                         liveview::kRefreshLiveOnlineUser | liveview::kRefreshLiveServerTime);
    // Passing the same record again matters, because the values stored by the first call are what
    // the second one is compared with.
    EXPECT_EQ(liveview::interpretVarnexStatus(f, rec, phone), 0u) << "the same frame again refreshes nothing";

    // The loss word is written on every frame; a month 13 makes the time unknown.
    f.status = 0;
    f.deviceTime.wMonth = 13;
    // Two things change here but one bit comes back: the loss mask falls from 0x0002 to 0
    // silently, and the time going from known to unknown is what posts.
    EXPECT_EQ(liveview::interpretVarnexStatus(f, rec, phone), liveview::kRefreshLiveServerTime);
    EXPECT_EQ(rec.vlossMask, 0);
    EXPECT_EQ(rec.bTimeValid, 0);

    // A tile that is not shown alone stores without refreshing; its size never refreshes.
    app::_tagZKV_LiveCH tileRec{};
    // A valid month again, so that the unset time flag checked below cannot be blamed on the
    // month.
    f.deviceTime.wMonth = 5;
    // The record is fresh and its fields do change, so the 0 comes from the view flags and not
    // from a lack of news.
    EXPECT_EQ(liveview::interpretVarnexStatus(f, tileRec, {true, false, false}), 0u);
    EXPECT_EQ(tileRec.videoHeight, 480);
    EXPECT_EQ(tileRec.onlineUsers, 3);
    EXPECT_EQ(tileRec.bTimeValid, 0) << "no time handling while the panel does not show it";
}

// -------------------------------------------------------------- the controller's stop

// A stream client whose thread delivers frames and status until it is released, also after its
// channel was closed: the least the library promises.
class ThreadedClient final : public IStreamClient {
public:
    // Clients created and not yet released. Both statics are shared by the tests of this program,
    // so a test that changes openResult has to put 1 back.
    static inline std::atomic<int> alive{0};
    static inline std::atomic<int> openResult{1};
    static IStreamClient* create() {
        ++alive;
        return new ThreadedClient;
    }

    int QueryInterface(const StreamIID&, void**) override { return 0; }
    // The thread reads this object's members, so it is joined before the delete. A call from
    // inside a callback would make the thread join itself. After a refused Open there is no
    // thread, hence the joinable check.
    void Release() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        --alive;
        delete this;
    }
    // Any result but 1 is a refusal and starts nothing. The callbacks are copied before the thread
    // starts, which lets the thread read them without a lock and the caller drop its own struct.
    int Open(int channel, const char*, const char*, const char*, const tagStreamCallbacks* callbacks) override {
        if (openResult != 1) return openResult;
        callbacks_ = *callbacks;
        thread_ = std::thread([this, channel] {
            tagStreamFrame frame;
            while (!stop_) {
                callbacks_.video(channel, &frame, callbacks_.user);
                callbacks_.status(channel, kStreamStatusNoData, 0, callbacks_.user);
            }
        });
        return 1;
    }
    // Reports success but leaves stop_ alone, so callbacks go on until Release. A controller that
    // took Close for the end of the stream would fail the stop test.
    int Close(int) override { return 1; }
    int Request(int, const char*, const char*, char** reply, int* length) override { return 1; }
    int FreeBuffer(int, char*) override { return 1; }
    int Reserved6() override { return 0; }
    int Reserved7(int) override { return 0; }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
    tagStreamCallbacks callbacks_{};
};

// What the view's side of the callbacks sees.
struct Watch {
    // `inside` counts callbacks under way and `late` those that began after `stopped` was set. The
    // test sets `stopped` itself, once Stop has returned.
    std::atomic<int> calls{0}, inside{0}, late{0};
    std::atomic<bool> stopped{false};
    void enter() {
        if (stopped) ++late;
        ++inside;
        ++calls;
    }
    void leave() { --inside; }
};

void watchVideo(int, const tagStreamFrame*, void* user) {
    auto* w = static_cast<Watch*>(user);
    w->enter();
    // Gives other threads a chance to run between enter and leave, so that Stop is more likely to
    // meet a callback half done.
    std::this_thread::yield();
    w->leave();
}
void watchStatus(int, int, int, void* user) {
    auto* w = static_cast<Watch*>(user);
    w->enter();
    w->leave();
}

TEST(JpegStreamController, NoCallbackOnceStopReturnedThousandTimes) {
    const ZKV::_tagZKVJPG_CHANNEL l = login("127.0.0.1", "80");
    for (int i = 0; i < 1000; ++i) {
        Watch watch;
        const tagStreamCallbacks callbacks{&watchVideo, nullptr, &watchStatus, &watch};
        auto controller = std::make_shared<JpegStreamController>(&ThreadedClient::create);
        ASSERT_TRUE(controller->Play(&l, &callbacks));
        // Stop in the middle of the stream, some passes before any frame arrived.
        if (i % 2) {
            while (watch.calls < 3) std::this_thread::yield();
        }
        controller->Stop();
        EXPECT_EQ(watch.inside, 0) << "a callback under way ended before Stop returned (pass " << i << ")";
        // Set after Stop has returned, since callbacks are still allowed while Stop runs and must
        // not count as late.
        watch.stopped = true;
        // Release joins the thread before it lowers the count, so 0 also means that the delivering
        // thread has ended.
        EXPECT_EQ(ThreadedClient::alive, 0) << "the client is released by Stop (pass " << i << ")";
        EXPECT_FALSE(controller->CGIRequest(&kQVGA)) << "a stopped controller sends nothing";
        // Destroyed before `late` is read, so a callback set off by the destructor would be
        // counted too.
        controller.reset();
        ASSERT_EQ(watch.late, 0) << "pass " << i;
    }
}

TEST(JpegStreamController, RefusedOpenHoldsNothing) {
    const ZKV::_tagZKVJPG_CHANNEL l = login("127.0.0.1", "80");
    Watch watch;
    const tagStreamCallbacks callbacks{&watchVideo, nullptr, &watchStatus, &watch};
    // Makes Open return before it copies the callbacks or starts its thread; the client object
    // exists all the same, and the controller has to release it.
    ThreadedClient::openResult = -2;
    JpegStreamController refused(&ThreadedClient::create);
    EXPECT_FALSE(refused.Play(&l, &callbacks));
    ThreadedClient::openResult = 1;
    EXPECT_EQ(ThreadedClient::alive, 0) << "the refused client is released";
    EXPECT_EQ(refused.viewCallFunc().user, nullptr) << "the callback copy is dropped";
    EXPECT_FALSE(refused.CGIRequest(&kQVGA));

    // The other way for Play to fail: the factory gives no client, so there is nothing to open or
    // release.
    JpegStreamController noClient([]() -> IStreamClient* { return nullptr; });
    EXPECT_FALSE(noClient.Play(&l, &callbacks));
}

// ------------------------------------------------- the simulated legacy device, end to end

// The legacy device streaming a clip of `frames` JPEG pictures made by ffmpeg.
std::string legacyScenario(bool pace) {
    // The source name must match the key in clipFiles. `pace` goes in as a bare JSON true or
    // false, not as a quoted string.
    return std::string(R"({"listeners": [{"name": "legacy", "protocol": "legacy"}],
        "legacy": {"user": "admin", "password": "admin123", "masters": [{"id": 2, "type": 23}],
                   "stream": {"source": "clip.mjpeg", "fps": 25, "pace": )") +
           (pace ? "true" : "false") + "}}}";
}

// The size and the count of 8 pictures are repeated in the end-to-end test's expectations; change
// them together.
const decode_test::Clip& jpegClip() { return decode_test::clip("mjpeg", 320, 240, 8); }

std::map<std::string, std::string> clipFiles() {
    // The picture bytes go into the string by iterator range, which keeps zero bytes that a C
    // string would end at.
    const std::vector<uint8_t> bytes = decode_test::readFile(jpegClip().path);
    return {{"clip.mjpeg", std::string(bytes.begin(), bytes.end())}};
}

class JpegLegacyDevice : public ::testing::Test {
protected:
    // The simulator is a member and so is built before this runs. A failed assertion here makes
    // gtest skip the test body. Each test gets a fixture, and with it a simulator, of its own.
    void SetUp() override { ASSERT_TRUE(sim_.ok()) << sim_.error(); }
    ZKV::_tagZKVJPG_CHANNEL deviceLogin() const { return login("127.0.0.1", std::to_string(sim_.port("legacy"))); }

    testsupport::DevSim sim_{legacyScenario(true), clipFiles()};
};

TEST_F(JpegLegacyDevice, KeysAndPictureSettingsReachTheDevice) {
    Watch watch;
    const tagStreamCallbacks callbacks{&watchVideo, nullptr, &watchStatus, &watch};
    JpegStreamController controller;
    const ZKV::_tagZKVJPG_CHANNEL l = deviceLogin();
    ASSERT_TRUE(controller.Play(&l, &callbacks)) << sim_.log();
    ASSERT_TRUE(runMainUntil([&] { return watch.calls > 2; }, 20)) << sim_.log();

    // Each key is one frame on the device's bus; its data byte is the key's text.
    struct Case {
        int key;
        bool sent;
        uint8_t data;  // the key byte of the recorder's serial frame
    } cases[] = {{3, true, 0x3a}, {15, true, 0x46}, {18, true, 0x1A}, {16, false, 0}, {17, false, 0}, {21, false, 0}};
    for (const Case& c : cases) {
        // Forgets the previous key's traffic, so the count below belongs to this key alone.
        sim_.clearCaptured();
        const ZKV::_tagZKVJPG_Request key{1, 0, 0, c.key};
        EXPECT_EQ(controller.CGIRequest(&key), c.sent) << "key " << c.key << "\n" << sim_.log();
        const auto bodies = sim_.captured("legacy", "rs485cmd-body");
        // For a key without data text the device must have seen nothing, not just the caller a
        // false. Being an ASSERT, it also guards the bodies[0] access below.
        ASSERT_EQ(bodies.size(), c.sent ? 1u : 0u) << "key " << c.key;
        if (c.sent) {
            // The key byte is the second one, as in the request's text: key 3 sends "02 3a 00", so
            // index 1 holds 0x3a.
            EXPECT_EQ(uint8_t(bodies[0][1]), c.data) << "key " << c.key;
        }
    }

    sim_.clearCaptured();
    EXPECT_TRUE(controller.CGIRequest(&kQVGA)) << sim_.log();
    // One picture request reaches the device as two queries, resolution and quality. Comparing
    // whole vectors also checks that each arrived exactly once.
    EXPECT_EQ(sim_.captured("legacy", "setresolution-query"), std::vector<std::string>{"Cookie=5A3C9D01&RES=1"});
    EXPECT_EQ(sim_.captured("legacy", "setquality-query"), std::vector<std::string>{"Cookie=5A3C9D01&QUA=0"});

    controller.Stop();
    watch.stopped = true;
    EXPECT_EQ(watch.inside, 0);
    EXPECT_FALSE(controller.CGIRequest(&kQVGA));
    // At 25 frames a second a picture is due every 40 ms, so this leaves room for about five that
    // must not arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(watch.late, 0);
}

TEST_F(JpegLegacyDevice, BackMidStreamLeavesNoLateCallback) {
    const ZKV::_tagZKVJPG_CHANNEL l = deviceLogin();
    for (int i = 0; i < 10; ++i) {
        Watch watch;
        const tagStreamCallbacks callbacks{&watchVideo, nullptr, &watchStatus, &watch};
        auto controller = std::make_shared<JpegStreamController>();
        ASSERT_TRUE(controller->Play(&l, &callbacks)) << sim_.log();
        // Waits for a first callback, so that Stop lands in a running stream and not in one still
        // connecting.
        ASSERT_TRUE(runMainUntil([&] { return watch.calls > 0; }, 20)) << "pass " << i << "\n" << sim_.log();
        controller->Stop();
        watch.stopped = true;
        EXPECT_EQ(watch.inside, 0) << "pass " << i;
        controller.reset();
        EXPECT_EQ(watch.late, 0) << "pass " << i;
    }
}

// Keeps a copy of the first picture the live view decodes, taken on the stream thread right
// after the decode, and which frame of the session made it.
struct FirstPicture {
    // Guards the count, the index and the copied picture, which the stream thread writes and the
    // test thread reads.
    std::mutex lock;
    decode::_tagVIDEOCHANNELS* records = nullptr;
    int frames = 0;
    // Stays -1 until a picture has been copied; taken() relies on that.
    int index = -1;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool taken() {
        std::lock_guard guard(lock);
        return index >= 0;
    }
};
// The callback's user pointer has to remain the view's, so the watcher finds its own data through
// this global. It is atomic because the test thread sets it and the stream thread reads it.
std::atomic<FirstPicture*> g_first = nullptr;

void watchJpegPicture(int channel, const tagStreamFrame* frame, void* user) {
    FirstPicture* watched = g_first;
    if (!watched) return;
    FirstPicture& fp = *watched;
    decode::_tagVIDEOCHANNELS& slot = fp.records[0];
    // The decode moves this index on when it stores a picture, so the value from before names the
    // buffer that was filled, and an unchanged value means the frame gave no picture.
    const uint8_t before = slot.pushBufferIndex;
    // Called before fp.lock is taken, so the test thread's taken() is not held up by a decode.
    VideoViewController::GetJpegBitstream(channel, frame, user);
    std::lock_guard guard(fp.lock);
    // Counts frames that gave no picture as well, which keeps the index equal to the frame's place
    // in the session.
    const int index = fp.frames++;
    if (fp.index >= 0 || slot.pushBufferIndex == before) return;
    // Held during the copy so that the buffer cannot be refilled meanwhile by code that takes the
    // same lock.
    std::lock_guard buffer(slot.rawBufferLock[before]);
    const decode::PictureBuffer& picture = slot.rawBuffer[before];
    if (!picture) return;
    fp.width = picture.width;
    fp.height = picture.height;
    // Four bytes a pixel: 320 x 240 gives 307200 bytes.
    fp.rgba.assign(picture.data(), picture.data() + size_t(picture.width) * picture.height * 4);
    fp.index = index;
}

std::shared_ptr<AddrItem> jpegEntry(VideoViewController& view) {
    auto item = std::make_shared<AddrItem>();
    item->setName("legacy");
    item->setUuid("sim-legacy");
    item->webServerID = 8;  // a JPEG-stream recorder
    item->isDVRServer = 1;
    item->videoFMT = 3;
    item->loginState = 2;
    view.setCurAddrItem(item);
    return item;
}

TEST_F(JpegLegacyDevice, LiveViewShowsTheDevicePicturesAsFfmpegDecodesThem) {
    LiveScreen screen(frame_test::testFolder("jpeg-live"));
    FirstPicture first;
    first.records = screen.records.get();
    g_first = &first;
    auto item = jpegEntry(*screen.view);
    screen.view->setBReadyShow(true);

    // Only the video entry is replaced. The user pointer and the status callback stay the view's
    // own, and the watcher passes each frame on to it.
    tagStreamCallbacks callbacks = screen.view->jpegCallbacks();
    callbacks.video = &watchJpegPicture;
    auto controller = std::make_shared<JpegStreamController>();
    // Handed to the view before Play, so that stopJpegStream has a controller to stop.
    screen.view->setJpegStreamController(controller);
    const ZKV::_tagZKVJPG_CHANNEL l = deviceLogin();
    ASSERT_TRUE(controller->Play(&l, &callbacks)) << sim_.log();

    // The copy is made on the stream thread, while the video area's first image needs the main
    // loop to run, so the wait covers both.
    ASSERT_TRUE(runMainUntil([&] { return first.taken() && screen.view->myView->bGetFirstImage; }, 60))
        << "frames seen: " << first.frames << "\n" << sim_.log();
    ASSERT_EQ(first.width, 320);
    ASSERT_EQ(first.height, 240);
    const auto expected = decode_test::ffmpegPictures(jpegClip().path, "bgra", 320, 240, 4);
    ASSERT_EQ(expected.size(), 8u);
    // The remainder maps a session longer than the clip back onto its 8 pictures: frame 10 is
    // compared with picture 2. A PSNR floor of 40 dB takes the place of equality, as two JPEG
    // decoders may round differently.
    EXPECT_GE(decode_test::psnr(first.rgba, expected[size_t(first.index) % 8], decode::kPictureDecoderOutput), 40.0)
        << "first picture was frame " << first.index;

    // Back: the view's teardown stops the stream; nothing reaches the view afterwards.
    screen.view->stopJpegStream();
    EXPECT_EQ(screen.view->jpegStreamController(), nullptr);
    int seen = 0;
    {
        // The braces drop the lock before the sleep. Held through it, the lock would block a late
        // frame in the watcher before it was counted.
        std::lock_guard guard(first.lock);
        seen = first.frames;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard guard(first.lock);
        EXPECT_EQ(first.frames, seen) << "no frame after the stop";
    }
    // `first` is a local, so the global lets go of it before it ends.
    g_first = nullptr;
}

// The status word of a frame shows as video loss on the live view's channel.
TEST(JpegLiveView, StatusWordShowsVideoLoss) {
    LiveScreen screen(frame_test::testFolder("jpeg-vloss"));
    jpegEntry(*screen.view);
    screen.view->setBReadyShow(true);
    const tagStreamCallbacks callbacks = screen.view->jpegCallbacks();
    // A real picture from the clip, because the test also waits for the first image to be shown.
    const std::vector<uint8_t>& jpeg = jpegClip().units[0].data;
    tagStreamFrame frame;
    frame.data = jpeg.data();
    frame.length = uint32_t(jpeg.size());
    frame.width = 320;
    frame.height = 240;
    // Binary 101: bits 0 and 2.
    frame.status = 0x00000005;  // channels 1 and 3 lost
    // Called directly on the test thread, with no device or controller, so the results can be
    // checked as soon as it returns.
    callbacks.video(1, &frame, callbacks.user);
    {
        app::LiveCHRef record = screen.view->liveInfoRecord(1);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->vlossMask, 0x0005);
        EXPECT_EQ(record->videoWidth, 320);
    }
    // Counted from 0 here, where liveInfoRecord counts from 1; both mean channel 1.
    const decode::LiveState* state = screen.view->liveState(0);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->vlossMask, 0x0005) << "what the video area draws";
    ASSERT_TRUE(runMainUntil([&] { return screen.view->myView->bGetFirstImage; }, 10));

    frame.status = 0;
    // The same picture with another status word, so the change in the loss mask can come from the
    // word alone.
    callbacks.video(1, &frame, callbacks.user);
    EXPECT_EQ(screen.view->liveState(0)->vlossMask, 0) << "the loss ends with the next frame's word";
}

}  // namespace
