// Playing while downloading, end to end against devsim's recorder: the pictures of the growing
// recording reach the image callback in order, and the local play controls and seeks steer them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CutterTestSupport.h"
#include "HostileRecording.h"
#include "EngineTestSupport.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "playback/engine/SessionLink.h"
#include "playback/engine/ZKVOutPin.h"
#include "playback/engine/ZKVPBEngine.h"
#include "playback/engine/ZKVPlayThread.h"
#include "stream/readers/ZKVUtil.h"
#include "stream/readers/ZkvRecord.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/DevSim.h"

namespace {

namespace fs = std::filesystem;

struct Shown {
    std::mutex lock;
    std::vector<uint32_t> indices;
    std::vector<uint8_t> first;
    std::vector<int> codes;
    std::vector<std::string> texts;
    std::vector<bool> withPixels;
    std::vector<uint8_t> percents;
    size_t soundBytes = 0;
    std::vector<uint8_t> channels;

    static void image(int, tagZKVPB_Image* image, void* user) {
        auto* self = static_cast<Shown*>(user);
        std::lock_guard guard(self->lock);
        self->withPixels.push_back(image->pixels != nullptr);
        self->percents.push_back(image->percent);
        self->channels.push_back(image->channel);
        if (self->indices.empty() && image->pixels)
            self->first.assign(image->pixels, image->pixels + size_t(image->outWidth) * size_t(image->outHeight) * 4);
        self->indices.push_back(image->frameIndex);
    }
    static void message(int, int code, const char* text, void* user) {
        auto* self = static_cast<Shown*>(user);
        std::lock_guard guard(self->lock);
        self->codes.push_back(code);
        self->texts.push_back(text ? text : "");
    }
    size_t count() {
        std::lock_guard guard(lock);
        return indices.size();
    }
    std::vector<uint32_t> all() {
        std::lock_guard guard(lock);
        return indices;
    }
};

class PlaySession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZKVPB_Create(&handle), 1);
        tagZKVPB_Init init{};
        init.imageCallback = &Shown::image;
        init.messageCallback = &Shown::message;
        init.user = &shown;
        ASSERT_EQ(ZKVPB_Initial(&handle, &init), 1);
        dir = decode_test::tempDir() + "/play-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (handle.engine) ZKVPB_Destroy(&handle);
        EXPECT_EQ(ZKVPB::TC.load(), 0);
        fs::remove_all(dir);
    }

    // An H.264 recorder sending `clip` at 5 pictures a second, played as it downloads.
    void start(const decode_test::Clip& c, int downloadMethod = 0, const std::string& recorderExtra = "") {
        serve(c, recorderExtra, R"("fps": 5)");
        add(101, c, downloadMethod, "2024/01/02 03:04:15");
    }
    void serve(const decode_test::Clip& c, const std::string& recorderExtra, const std::string& pace) {
        sim = std::make_unique<testsupport::DevSim>(
            R"({"listeners": [{"name": "http", "protocol": "device", "port": 0}], "http": {"routes": []},
              "recorder": {"user": "admin", "password": "admin123", "status_lines": false,
                "product": {"Product-Name": "NAS-8", "Product-ID": "NAS8"}, "video_sources": 8, "audio_sources": 0,)" +
            recorderExtra + R"(
                "download": {"form": "ok", "recording": {"framing": "rtp_ext", "codec": "h264", "video": ")" +
            c.path + R"(", )" + pace + R"(, "start": 1704164645}}}})");
        ASSERT_TRUE(sim->ok()) << sim->error();
    }
    void add(int id, const decode_test::Clip& c, int downloadMethod, const char* end) {
        tagZKVPB_DL dl = enginetest::recorderBlock(sim->port());
        std::strcpy(dl.EndTime, end);
        const std::string file = dir + "/x" + std::to_string(id) + ".zkv";
        std::strncpy(dl.File, file.c_str(), sizeof dl.File - 1);
        dl.HDDLimit = 1;
        dl.keepFile = 1;
        dl.disp = 1;
        dl.downloadMethod = uint8_t(downloadMethod);
        dl.outputW = c.width;
        dl.outputH = c.height;
        dl.ch = "1";
        ASSERT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1) << sim->log();
    }
    CZKVcLoadPlayback& session() { return *handle.engine->slots[1]; }

    // Real time, bounded: the download and the pictures take a few seconds.
    template <class Pred> bool waitUntil(Pred pred, int seconds = 30) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pred();
    }

    // Every picture of the recording shown and the end reported. Under load the play can catch
    // up with the growing file and report an end before the download completes, so the
    // pictures are counted too.
    bool waitPlayedThrough(size_t pictures) {
        return waitUntil([&] {
            std::lock_guard guard(shown.lock);
            return shown.indices.size() >= pictures &&
                   std::count(shown.codes.begin(), shown.codes.end(), int(ZKVPB_CALL_PLAY_FORWARD_END)) > 0;
        });
    }

    std::string logTail() const {
        const auto lines = log.lines();
        std::string out;
        for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) out += lines[i];
        return out;
    }

    ZKVPB_HANDLE handle;
    Shown shown;
    std::string dir;
    std::unique_ptr<testsupport::DevSim> sim;
    compat::LogCapture log;
};

TEST_F(PlaySession, PicturesOfTheGrowingRecordingArriveInOrder) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    start(c);
    ASSERT_TRUE(waitPlayedThrough(12)) << shown.count() << "\n" << logTail();
    const auto indices = shown.all();
    EXPECT_EQ(indices.size(), session().loader->records()) << "every recorded picture, once";
    EXPECT_GE(indices.size(), 8u);
    for (size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(indices[i], i + 1);
    const auto reference = decode_test::ffmpegPictures(c.path, "rgba", 176, 144, 4);
    ASSERT_FALSE(reference.empty());
    {
        std::lock_guard guard(shown.lock);
        EXPECT_GE(decode_test::psnr(shown.first, reference[0], 4), 40.0);
        ASSERT_FALSE(shown.codes.empty());
        EXPECT_EQ(shown.codes.back(), int(ZKVPB_CALL_PLAY_FORWARD_END)) << "the last picture ends the play";
    }
    EXPECT_EQ(ZKVPB_DL_Stop(&handle, 101), 1);
}

TEST_F(PlaySession, LocalControlAndSeeks) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    start(c);
    ASSERT_TRUE(waitPlayedThrough(12)) << logTail();
    auto& pin = *session().videoPin;

    // 255 keeps a value; a direction change restarts the pin.
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, 255, 255, 2), 1);
    EXPECT_EQ(pin.control.playControl, ZKVPB::kPlay);
    EXPECT_EQ(pin.control.speed, 2);
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, 0, 255, 0), 1);
    EXPECT_EQ(pin.control.speed, 0);

    // Back to start leaves the session paused on record 1, one picture shown.
    const size_t before = shown.count();
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, 3, 255, 255), 1);
    ASSERT_TRUE(waitUntil([&] { return shown.count() > before; })) << logTail();
    EXPECT_EQ(shown.all()[before], 1u);
    EXPECT_EQ(pin.control.playControl, ZKVPB::kStep);
    EXPECT_TRUE(waitUntil([&] { return pin.control.stepDone.load(); }));
    const size_t afterStep = shown.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(shown.count(), afterStep) << "one picture, then nothing while stepping";

    // Pause is refused while the control is back-to-start, but direction and speed apply.
    pin.control.playControl = ZKVPB::kBackToStart;
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, 1, 255, 1), 0);
    EXPECT_EQ(pin.control.speed, 1);
    pin.control.playControl = ZKVPB::kStep;
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, 255, 255, 0), 1);
    // Settled again: paused on record 1, its picture shown.
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, 3, 255, 255), 1);
    ASSERT_TRUE(waitUntil([&] { return pin.control.stepDone.load(); }));

    // Seeks: 50 % of the indexed records, then a time.
    const uint32_t records = session().loader->records();
    ASSERT_GE(records, 8u);
    size_t mark = shown.count();
    EXPECT_EQ(ZKVPB_DL_ExtraControl(&handle, 101, 0, 50, 0), int(records));
    ASSERT_TRUE(waitUntil([&] { return shown.count() > mark && pin.control.stepDone.load(); })) << logTail();
    EXPECT_EQ(shown.all().back(), ZKVPB::percentSeekIndex(records, 50) / 4 * 4 + 1)
        << "paused on the key frame at or before the target";

    SYSTEMTIMERec t{};
    t.wYear = 2024, t.wMonth = 1, t.wDay = 2, t.wHour = 3, t.wMinute = 4, t.wSecond = 6;
    ASSERT_TRUE(waitUntil([&] { return pin.control.stepDone.load(); }));
    mark = shown.count();
    EXPECT_EQ(ZKVPB_DL_ExtraControl(&handle, 101, 6, reinterpret_cast<intptr_t>(&t), 0), int(records));
    ASSERT_TRUE(waitUntil([&] { return shown.count() > mark && pin.control.stepDone.load(); })) << logTail();
    EXPECT_EQ(shown.all().back(), 5u) << "second 6 starts with the sixth picture; paused on the key frame before it";
    SYSTEMTIMERec bad = t;
    bad.wMonth = 0;
    EXPECT_EQ(ZKVPB_DL_ExtraControl(&handle, 101, 6, reinterpret_cast<intptr_t>(&bad), 0), -5);
    t.wHour = 9;
    EXPECT_EQ(ZKVPB_DL_ExtraControl(&handle, 101, 6, reinterpret_cast<intptr_t>(&t), 0), -3);

    // Backward from the first record: it is shown, the start is reported, then the play waits.
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, 3, 255, 255), 1);
    ASSERT_TRUE(waitUntil([&] { return pin.control.stepDone.load(); }));
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, 0, 1, 0), 1);
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard guard(shown.lock);
        return std::count(shown.codes.begin(), shown.codes.end(), int(ZKVPB_CALL_PLAY_REWIND_END)) > 0;
    }));
    mark = shown.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(shown.count(), mark);
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, 0, 0, 0), 1);

    for (int item : {1, 2, 3, 4, 7}) EXPECT_EQ(ZKVPB_DL_ExtraControl(&handle, 101, item, 1, 0), 1) << item;
    EXPECT_EQ(pin.control.fieldMode, 1);
    EXPECT_EQ(ZKVPB_DL_ExtraControl(&handle, 101, 5, reinterpret_cast<intptr_t>("2,3"), 0), 1);
    EXPECT_EQ(session().channelText, "2,3");
    EXPECT_EQ(ZKVPB_DL_Stop(&handle, 101), 1);
}

double soakSeconds() {
    const char* s = std::getenv("VM_SOAK_SECONDS");
    return s ? std::atof(s) : 3;
}

// Four sessions download and play while two threads press play, pause, step, speeds,
// directions and seeks at random; every control answers and everything stops in bounds.
// VM_SOAK_SECONDS sets the length (60 by hand, under the thread sanitizer).
TEST_F(PlaySession, SoakControlsFromTwoThreadsWhileFourChannelsPlay) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    serve(c, "", R"("fps": 25, "repeat": 400)");
    const int ids[] = {101, 102, 103, 104};
    for (int id : ids) add(id, c, 0, "2024/01/02 04:04:05");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(soakSeconds() * 1000));
    std::atomic<int> presses{0}, failures{0};
    auto press = [&](unsigned seed) {
        while (std::chrono::steady_clock::now() < until) {
            seed = seed * 1103515245u + 12345u;
            const int id = ids[(seed >> 8) % 4];
            const int what = int((seed >> 12) % 6);
            int r = 1;
            SYSTEMTIMERec t{};
            t.wYear = 2024, t.wMonth = 1, t.wDay = 2, t.wHour = 3, t.wMinute = 4, t.wSecond = int16_t(5 + (seed >> 20) % 20);
            switch (what) {
            case 0: r = ZKVPB_DL_Control(&handle, id, 0, 0, 0); break;
            case 1: r = ZKVPB_DL_Control(&handle, id, 1, 255, 255); break;
            case 2: r = ZKVPB_DL_Control(&handle, id, 2, 255, 255); break;
            case 3: r = ZKVPB_DL_Control(&handle, id, 0, (seed >> 16) & 1, (seed >> 18) % 5); break;
            case 4: r = ZKVPB_DL_ExtraControl(&handle, id, 0, (seed >> 16) % 101, 0); break;
            default: r = ZKVPB_DL_ExtraControl(&handle, id, 6, reinterpret_cast<intptr_t>(&t), 0); break;
            }
            if (r == -1) ++failures;
            ++presses;
        }
    };
    std::thread a(press, 1u), b(press, 2u);
    a.join();
    b.join();
    EXPECT_GT(presses.load(), 0);
    EXPECT_EQ(failures.load(), 0) << "no control timed out on a session lock";
    // Pictures flow once the presses end with a play (a loaded machine may show none within the
    // soak itself).
    for (int id : ids) ZKVPB_DL_Control(&handle, id, 0, 0, 0);  // a control in progress may refuse
    EXPECT_TRUE(waitUntil([&] { return shown.count() > 0; })) << logTail();
    const auto stopStart = std::chrono::steady_clock::now();
    for (int id : ids) EXPECT_EQ(ZKVPB_DL_Stop(&handle, id), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::seconds(45));
    EXPECT_EQ(ZKVPB::TC.load(), 0);
}

// The segment pairs (".zkv" and ".idx") in `dir` now: the larger of the two counts.
size_t segmentPairs(const std::string& dir) {
    size_t zkv = 0, idx = 0;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(dir, ignored)) {
        const std::string ext = e.path().extension().string();
        zkv += ext == ".zkv";
        idx += ext == ".idx";
    }
    return std::max(zkv, idx);
}

// Three minutes played under the device's control from temporary files: a segment goes once the
// play is in the next one, so only the pair being read and the one being written are on disk
// (before, every finished 30 MiB pair stayed until the free-space check ended the download).
TEST_F(PlaySession, DeviceControlledPlayKeepsAtMostTwoSegmentPairs) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    // 900 pictures: 3 minutes. The recorder sends them at some 200 a second, as a device that
    // holds a little ahead of the play would; the first picture then comes before the download
    // is far ahead (until then nothing holds it back).
    serve(c, "", R"("fps": 5, "repeat": 75, "frame_delay_ms": 5)");
    const size_t clipBytes = decode_test::readFile(c.path).size();
    // About eight segments over the play, each some 20 s long.
    struct SmallSegments {
        explicit SmallSegments(uint64_t bytes) : product(ZKVPB::segmentBytes.exchange(bytes)) {}
        ~SmallSegments() { ZKVPB::segmentBytes = product; }
        const uint64_t product;
    } small(clipBytes * 75 / 8);
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    tagZKVPB_DL dl = enginetest::recorderBlock(sim->port());
    std::strcpy(dl.EndTime, "2024/01/02 03:07:05");
    std::strncpy(dl.File, (dir + "/dev.zkv").c_str(), sizeof dl.File - 1);
    dl.HDDLimit = 1;
    dl.keepFile = 0;
    dl.disp = 1;
    dl.downloadMethod = 1;
    dl.outputW = c.width;
    dl.outputH = c.height;
    dl.ch = "1";
    int id = 201;
    ASSERT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1) << sim->log();
    size_t most = 0;
    auto switches = [&] {
        std::lock_guard guard(shown.lock);
        return std::count_if(shown.texts.begin(), shown.texts.end(),
                             [](const std::string& t) { return t.find("download_switch_file") != std::string::npos; });
    };
    auto playedThrough = [&] {
        std::lock_guard guard(shown.lock);
        return std::count(shown.codes.begin(), shown.codes.end(), int(ZKVPB_CALL_PLAY_FORWARD_END)) > 0 &&
               std::any_of(shown.texts.begin(), shown.texts.end(),
                           [](const std::string& t) { return t.find("Status=download_end") == 0; });
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!playedThrough() && std::chrono::steady_clock::now() < until) {
        most = std::max(most, segmentPairs(dir));
        clock.advance(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    most = std::max(most, segmentPairs(dir));
    EXPECT_TRUE(playedThrough()) << shown.count() << "\n" << logTail();
    EXPECT_GE(switches(), 6) << "the download went on in new segments";
    EXPECT_GE(shown.count(), 850u) << "the play went through every segment";
    EXPECT_LE(most, 2u);
    EXPECT_EQ(ZKVPB_DL_Stop(&handle, 201), 1);
    EXPECT_EQ(segmentPairs(dir), 0u) << "the temporary files go at the end";
}

// A host whose image callback does not return: stopping the session waits the pins' 10 s on the
// program clock, then lets the held video thread go with what it uses. It stays counted until it
// leaves, so the host keeps the engine for it, and it ends cleanly once the callback returns.
TEST_F(PlaySession, StopLetsAPinHeldInTheImageCallbackGoAfterItsWait) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    serve(c, "", R"("fps": 5)");
    struct Held {
        std::mutex lock;
        std::condition_variable cv;
        bool entered = false, released = false;
        static void image(int, tagZKVPB_Image*, void* user) {
            auto* self = static_cast<Held*>(user);
            std::unique_lock hold(self->lock);
            self->entered = true;
            self->cv.notify_all();
            // Real time, bounded: a broken test must not hang for ever.
            self->cv.wait_for(hold, std::chrono::seconds(60), [&] { return self->released; });
        }
        void release() {
            std::lock_guard hold(lock);
            released = true;
            cv.notify_all();
        }
        bool in() {
            std::lock_guard hold(lock);
            return entered;
        }
    } held;
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    ZKVPB_HANDLE engine;
    ASSERT_EQ(ZKVPB_Create(&engine), 1);
    tagZKVPB_Init init{};
    init.imageCallback = &Held::image;
    init.user = &held;
    ASSERT_EQ(ZKVPB_Initial(&engine, &init), 1);
    tagZKVPB_DL dl = enginetest::recorderBlock(sim->port());
    std::strcpy(dl.EndTime, "2024/01/02 03:04:15");
    std::strncpy(dl.File, (dir + "/held.zkv").c_str(), sizeof dl.File - 1);
    dl.HDDLimit = 1;
    dl.keepFile = 1;
    dl.disp = 1;
    dl.ch = "1";
    int id = 101;
    ASSERT_EQ(ZKVPB_DL_Add(&engine, &id, &dl, sizeof dl, 2), 1) << sim->log();
    // Moves the clock on (100 ms each 2 ms of real time) until `done`, at most 20 s of real time.
    auto pump = [&](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < until) {
            clock.advance(std::chrono::milliseconds(100));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    ASSERT_TRUE(pump([&] { return held.in(); })) << logTail();
    auto stopped = std::async(std::launch::async, [&] { return ZKVPB_DL_Stop(&engine, 101); });
    const bool returned =
        pump([&] { return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    const int counted = ZKVPB_GetThreadCount(&engine);
    held.release();
    EXPECT_TRUE(returned) << "the stop waited for the held thread without a bound";
    EXPECT_EQ(stopped.get(), 1);
    EXPECT_EQ(counted, 1) << "the held thread counts until it leaves";
    EXPECT_TRUE(waitUntil([&] { return ZKVPB_GetThreadCount(&engine) == 0; })) << "it leaves once let go";
    ZKVPB_Destroy(&engine);
}

// The Action= of every DownloadCtrl.cgi request the recorder received.
std::vector<std::string> deviceActions(testsupport::DevSim& sim) {
    std::vector<std::string> out;
    for (const std::string& request : sim.captured()) {
        if (request.find("DownloadCtrl.cgi") == std::string::npos) continue;
        const size_t at = request.find("Action=");
        out.push_back(at == std::string::npos ? "" : request.substr(at + 7, request.find('&', at) - at - 7));
    }
    return out;
}

TEST_F(PlaySession, DeviceControlFollowsThePlayModeTable) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    start(c, 1);
    ASSERT_TRUE(waitUntil([&] { return session().loader && session().loader->records() > 0; })) << logTail();
    auto& loader = *session().loader;
    sim->clearCaptured();
    struct Press {
        int code;
        intptr_t arg;
        int result, mode;
        const char* action;  // nullptr: nothing sent
    };
    SYSTEMTIMERec when{};
    when.wYear = 2024, when.wMonth = 1, when.wDay = 2, when.wHour = 3, when.wMinute = 4, when.wSecond = 9;
    const std::vector<Press> presses = {
        {2, 0, 1, 6, "Forward"}, {2, 0, 1, 7, "Forward"}, {2, 0, 1, 8, "Forward"}, {2, 0, 1, 9, "Forward"},
        {2, 0, 1, 6, "Forward"}, {0, 0, 1, 1, "Play"}, {3, 0, 1, 12, "Rewind"}, {3, 0, 1, 13, "Rewind"},
        {3, 0, 1, 14, "Rewind"}, {3, 0, 1, 15, "Rewind"}, {3, 0, 1, 12, "Rewind"}, {5, 0, 1, 10, "Slow"},
        {5, 0, 1, 11, "Slow"}, {1, 0, 1, 2, "Pause"}, {4, intptr_t(&when), 1, 1, "Seek"},
        {6, intptr_t("1"), 1, 1, nullptr}, {6, intptr_t("1,2"), 1, 1, "ChannelChange"}, {9, 0, -1, 1, nullptr},
    };
    size_t sent = 0;
    for (const Press& p : presses) {
        EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, p.code, p.arg, 0), p.result) << p.code;
        EXPECT_EQ(loader.playMode.mode, p.mode) << p.code;
        EXPECT_EQ(session().link->playMode.load(), p.mode) << "the download's pacing follows the mode " << p.code;
        const auto actions = deviceActions(*sim);
        if (p.action) {
            ASSERT_EQ(actions.size(), sent + 1) << p.code;
            EXPECT_EQ(actions.back(), p.action);
            ++sent;
        } else {
            EXPECT_EQ(actions.size(), sent) << "nothing sent for code " << p.code;
        }
        if (p.code == 4) {
            EXPECT_TRUE(loader.seekDone);
            EXPECT_EQ(session().link->seekTargetMs.load(), int64_t(ZKV_SystemTimeToUTC(&when)) * 1000)
                << "the pin passes over what the device sends before the target";
        }
    }
    EXPECT_EQ(session().channelText, "1,2");
    EXPECT_EQ(ZKVPB_DL_ExtraControl(&handle, 101, 0, 50, 0), -1) << "the device seeks, not the engine";
    EXPECT_EQ(ZKVPB_DL_Stop(&handle, 101), 1);
}

TEST_F(PlaySession, RefusedDeviceControlChangesNothing) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    start(c, 1, R"("control": {"code": -7}, )");
    ASSERT_TRUE(waitUntil([&] { return session().loader != nullptr; }));
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, 2, 0, 0), -7);
    EXPECT_EQ(session().loader->playMode.mode, 1);
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, 1, 0, 0), -7);
    EXPECT_EQ(session().videoPin->control.playControl, ZKVPB::kPlay);
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, 6, intptr_t("3"), 0), -7);
    EXPECT_EQ(session().channelText, "1");
    EXPECT_EQ(ZKVPB_DL_Control(&handle, 101, 7, -1, 0), -7) << "speed control gives the device's answer";
    EXPECT_EQ(ZKVPB_DL_Stop(&handle, 101), 1);
}

// A finished recording of `c` with a sound block behind every picture, downloaded from devsim
// without play: its base path and record count.
struct Finished {
    std::string base;
    uint32_t records = 0;
};

// Plays a finished recording through a play thread and a video pin (and an audio pin when
// `withSound`), until `pictures` records reached the image callback.
struct FinishedPlay {
    FinishedPlay(const Finished& f, const decode_test::Clip& c, bool withSound) {
        init.imageCallback = &Shown::image;
        init.messageCallback = &Shown::message;
        init.audioCallback = withSound ? &FinishedPlay::audioBlock : nullptr;
        init.user = &played;
        ZKVPB::PinOwner owner;
        owner.messageCallback = &Shown::message;
        owner.user = &played;
        owner.sessionId = 101;
        if (withSound) {
            audio = std::make_unique<ZKVPB::CZKVPB_AOutPin>(owner);
            owner.audio = audio.get();
        }
        pin = std::make_unique<ZKVPB::CZKVPB_VOutPin>(1, owner);
        pin->SetBufferCount(ZKVPB::kVideoRingSize);
        pin->control.outputW = c.width;
        pin->control.outputH = c.height;
        feed.base = f.base;
        const uint32_t records = f.records;
        feed.records = [records] { return records; };
        feed.complete = [] { return true; };
        feed.link = &link;
    }
    void start() {
        if (audio) {
            audio->setVideoPin(pin.get());
            audio->Init();
            audio->Unlock();
            ASSERT_EQ(audio->StartAudioThread(), 1);
        }
        pin->Unlock();
        ASSERT_EQ(pin->StartVideoThread(), 1);
        loader = std::make_unique<ZKVPB::CZKVPlayLoader>(101, init, feed, pin.get(), audio.get());
        loader->soundOn = audio != nullptr;
        ASSERT_EQ(loader->Start(), 1);
    }
    void stop() {
        loader->Stop();
        pin->EndVideoThread();
        if (audio) audio->EndAudioThread();
    }
    static void audioBlock(int, tagZKVPB_Audio* a, void* user) {
        auto* self = static_cast<Shown*>(user);
        std::lock_guard guard(self->lock);
        self->soundBytes += a->length;
    }
    // Pictures with pixels and records without.
    std::pair<size_t, size_t> counts() {
        std::lock_guard guard(played.lock);
        const size_t with = size_t(std::count(played.withPixels.begin(), played.withPixels.end(), true));
        return {with, played.withPixels.size() - with};
    }

    Shown played;
    tagZKVPB_Init init{};
    ZKVPB::SessionLink link;
    ZKVPB::PlayFeed feed;
    std::unique_ptr<ZKVPB::CZKVPB_AOutPin> audio;
    std::unique_ptr<ZKVPB::CZKVPB_VOutPin> pin;
    std::unique_ptr<ZKVPB::CZKVPlayLoader> loader;
};

class FinishedRecording : public PlaySession {
protected:
    Finished record(const decode_test::Clip& c) {
        const std::string ulaw =
            decode_test::makeFile("tone.ulaw", "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 -f mulaw");
        serve(c, R"("audio_sources": 1, )", R"("fps": 25, "audio": ")" + ulaw + R"(", "audio_every": 1)");
        tagZKVPB_DL dl = enginetest::recorderBlock(sim->port());
        std::strcpy(dl.EndTime, "2024/01/02 03:04:15");
        Finished f{dir + "/sound", 0};
        std::strncpy(dl.File, (f.base + ".zkv").c_str(), sizeof dl.File - 1);
        dl.HDDLimit = 1;
        dl.keepFile = 1;
        dl.ch = "1";
        int id = 101;
        EXPECT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 0), 1) << sim->log();
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard guard(shown.lock);
            for (const auto& t : shown.texts)
                if (t.find("Status=download_end") != std::string::npos) return true;
            return false;
        })) << logTail();
        EXPECT_EQ(ZKVPB_DL_Stop(&handle, 101), 1);
        f.records = uint32_t((fs::file_size(f.base + ".grp") - 12 - (sizeof ZKV::kZkvGroupVersion - 1)) /
                             ZKV::kZkvIndexRecordSize);
        return f;
    }
};

// The last record is sound, played without sound: the passed-over last frame reports the end
// once, with a record of no pixels at 100 percent.
TEST_F(FinishedRecording, APassedOverLastFrameEndsTheDataOnce) {
    const auto& c = decode_test::clip("h264", 176, 144, 8);
    const Finished f = record(c);
    ASSERT_GE(f.records, 10u);
    FinishedPlay play(f, c, false);
    play.start();
    // The end record goes out when the play thread reaches the end, which may be before the
    // pin has shown the pictures queued for it.
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard guard(play.played.lock);
        return play.played.indices.size() >= c.units.size() + 1;
    })) << logTail();
    play.stop();
    Shown& played = play.played;
    std::lock_guard guard(played.lock);
    ASSERT_EQ(std::count(played.codes.begin(), played.codes.end(), int(ZKVPB_CALL_PLAY_FORWARD_END)), 1);
    EXPECT_EQ(played.texts.back(), "File.Path=" + f.base + ".zkv\n");
    ASSERT_EQ(played.indices.size(), size_t(c.units.size()) + 1) << "every picture and the end record";
    size_t ends = 0;
    for (size_t i = 0; i < played.indices.size(); ++i) {
        if (played.withPixels[i]) continue;
        ++ends;
        EXPECT_EQ(played.indices[i], f.records);
        EXPECT_EQ(played.percents[i], 100);
    }
    EXPECT_EQ(ends, 1u);
}

// Every channel downloaded ("0"): only the pictures of the played channels are shown; sound
// only of the chosen channel (0: any).
TEST_F(FinishedRecording, ChannelFiltersOfThePlay) {
    const auto& c = decode_test::clip("h264", 176, 144, 8);
    const Finished f = record(c);
    ASSERT_GE(f.records, 10u);
    struct Case {
        const char* what;
        std::vector<int> played;
        uint8_t soundChannel;
        size_t pictures;
        bool sound;
    };
    const Case cases[] = {
        {"the recorded channel played, any sound", {1}, 0, c.units.size(), true},
        {"another channel played, sound of another channel", {2, 3}, 2, 0, false},
        {"the sound of the recorded channel", {1, 2}, 1, c.units.size(), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FinishedPlay play(f, c, true);
        play.feed.chooseChannels = true;
        play.link.setChannels(k.played.data(), k.played.size());
        play.audio->audioChannel = k.soundChannel;
        play.start();
        // The end of the data: the last picture shown, or the end record of a passed-over frame.
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard guard(play.played.lock);
            return std::count(play.played.codes.begin(), play.played.codes.end(), int(ZKVPB_CALL_PLAY_FORWARD_END)) > 0 &&
                   size_t(std::count(play.played.withPixels.begin(), play.played.withPixels.end(), true)) >= k.pictures;
        })) << logTail();
        play.stop();
        EXPECT_EQ(play.counts().first, k.pictures);
        std::lock_guard guard(play.played.lock);
        EXPECT_EQ(play.played.soundBytes > 0, k.sound);
    }
}

// Two channels, each four pictures the device sent in normal play (status 1) and four in fast
// forward (6). When the device plays, only the frames of the mode it plays now are shown; with
// every channel downloaded only the played channels are.
TEST(PlayFilters, TheDevicesModeAndThePlayedChannels) {
    const auto& c = decode_test::clip("h264", 176, 144, 8);
    cuttertest::RecordingSpec spec;
    spec.channels = {{1, c.width, c.height, &c.units}, {2, c.width, c.height, &c.units}};
    spec.frames = 8;
    spec.group = true;
    spec.statuses = {1, 1, 1, 1, 6, 6, 6, 6};
    const std::string base = decode_test::tempDir() + "/modes";
    ASSERT_TRUE(cuttertest::writeRecording(base + ".zkv", spec));
    const Finished f{base, uint32_t((fs::file_size(base + ".grp") - 12 - (sizeof ZKV::kZkvGroupVersion - 1)) /
                                    ZKV::kZkvIndexRecordSize)};
    ASSERT_EQ(f.records, 16u);
    struct Case {
        const char* what;
        bool devicePlays;
        int mode;
        std::vector<int> played;  // empty: every channel
        size_t pictures;
        std::vector<uint8_t> channels;
    };
    const Case cases[] = {
        {"the device fast-forwards", true, 6, {}, 8, {1, 2}},
        {"the device plays normally: the rest is passed over", true, 1, {}, 8, {1, 2}},
        {"the engine plays: every frame", false, 6, {}, 16, {1, 2}},
        {"channel 2 played", false, 1, {2}, 8, {2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FinishedPlay play(f, c, false);
        play.feed.devicePlays = k.devicePlays;
        play.feed.chooseChannels = !k.played.empty();
        play.link.playMode = k.mode;
        play.link.setChannels(k.played.data(), k.played.size());
        play.start();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto ended = [&] {
            if (play.counts().first < k.pictures) return false;
            std::lock_guard guard(play.played.lock);
            return std::count(play.played.codes.begin(), play.played.codes.end(), int(ZKVPB_CALL_PLAY_FORWARD_END)) > 0;
        };
        while (!ended() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        play.stop();
        EXPECT_EQ(play.counts().first, k.pictures);
        std::lock_guard guard(play.played.lock);
        std::vector<uint8_t> seen;
        for (size_t i = 0; i < play.played.channels.size(); ++i)
            if (play.played.withPixels[i] && std::find(seen.begin(), seen.end(), play.played.channels[i]) == seen.end())
                seen.push_back(play.played.channels[i]);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, k.channels);
    }
    fs::remove(base + ".zkv");
    fs::remove(base + ".idx");
    fs::remove(base + ".grp");
}

// A recording file whose fourth packet claims 4 GB: the play reads the pictures before it and
// ends there, without allocating what the header claims.
TEST(PlayFilters, APacketClaimingGigabytesEndsThePlayWithoutAllocatingIt) {
    const auto& c = decode_test::clip("h264", 176, 144, 8);
    cuttertest::RecordingSpec spec;
    spec.channels = {{1, c.width, c.height, &c.units}};
    spec.frames = 8;
    spec.group = true;
    const std::string base = decode_test::tempDir() + "/hostile-play";
    ASSERT_TRUE(cuttertest::writeRecording(base + ".zkv", spec));
    ASSERT_NO_FATAL_FAILURE(cuttertest::claimLength(base + ".zkv", 4, 0xFFFFFF00u));
    const Finished f{base, uint32_t((fs::file_size(base + ".grp") - 12 - (sizeof ZKV::kZkvGroupVersion - 1)) /
                                    ZKV::kZkvIndexRecordSize)};
    const long before = cuttertest::peakKilobytes();
    {
        FinishedPlay play(f, c, false);
        play.start();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (play.counts().first < 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        play.stop();
        EXPECT_EQ(play.counts().first, 3u) << "the pictures before the bad packet";
        std::lock_guard guard(play.played.lock);
        EXPECT_EQ(std::count(play.played.codes.begin(), play.played.codes.end(), int(ZKVPB_CALL_BREAK_FILE)), 1)
            << "the file is reported broken";
    }
    EXPECT_LT(cuttertest::peakKilobytes() - before, 64 * 1024) << "no allocation of the claimed size";
    for (const char* ext : {".zkv", ".idx", ".grp"}) fs::remove(base + ext);
}

// Sound and pictures switched while the session plays: sound on restarts both pins where the
// picture is and the sound reaches the audio callback; off stops it; pictures off sets the pin's
// video-off flag.
TEST_F(PlaySession, AVControlSwitchesSoundAndPictures) {
    // Eight seconds of recording: sound is switched on while most of it is still to play, even
    // when a loaded machine shows the first pictures late.
    const auto& c = decode_test::clip("h264", 176, 144, 40);
    const std::string ulaw =
        decode_test::makeFile("tone8.ulaw", "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 9 -f mulaw");
    serve(c, R"("audio_sources": 1, )", R"("fps": 5, "audio": ")" + ulaw + R"(", "audio_every": 1)");
    // An engine with sound.
    ZKVPB_HANDLE withSound;
    ASSERT_EQ(ZKVPB_Create(&withSound), 1);
    Shown heard;
    tagZKVPB_Init init{};
    init.imageCallback = &Shown::image;
    init.messageCallback = &Shown::message;
    init.audioCallback = [](int, tagZKVPB_Audio* a, void* user) {
        auto* self = static_cast<Shown*>(user);
        std::lock_guard guard(self->lock);
        self->soundBytes += a->length;
    };
    init.user = &heard;
    ASSERT_EQ(ZKVPB_Initial(&withSound, &init), 1);
    tagZKVPB_DL dl = enginetest::recorderBlock(sim->port());
    std::strcpy(dl.EndTime, "2024/01/02 03:04:15");
    std::strncpy(dl.File, (dir + "/av.zkv").c_str(), sizeof dl.File - 1);
    dl.HDDLimit = 1;
    dl.keepFile = 1;
    dl.disp = 1;
    dl.outputW = c.width;
    dl.outputH = c.height;
    dl.ch = "1";
    int id = 101;
    ASSERT_EQ(ZKVPB_DL_Add(&withSound, &id, &dl, sizeof dl, 2), 1) << sim->log();
    CZKVcLoadPlayback& session = *withSound.engine->slots[1];
    ASSERT_TRUE(waitUntil([&] { return heard.count() >= 2; })) << logTail();
    {
        std::lock_guard guard(heard.lock);
        EXPECT_EQ(heard.soundBytes, 0u) << "started with sound off";
    }
    EXPECT_EQ(ZKVPB_DL_AVControl(&withSound, 101, 3, 0, 0), 1);
    EXPECT_TRUE(session.soundOn);
    EXPECT_TRUE(session.loader->soundOn);
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard guard(heard.lock);
        return heard.soundBytes > 0;
    })) << logTail();
    EXPECT_EQ(ZKVPB_DL_AVControl(&withSound, 101, 0, 0, 0), 1);
    EXPECT_FALSE(session.soundOn);
    EXPECT_FALSE(session.loader->soundOn);
    EXPECT_TRUE(session.videoPin->control.videoOff) << "pictures off";
    EXPECT_EQ(ZKVPB_DL_AVControl(&withSound, 101, 2, 0, 0), 1);
    EXPECT_FALSE(session.videoPin->control.videoOff);
    EXPECT_EQ(ZKVPB_DL_Stop(&withSound, 101), 1);
    ZKVPB_Destroy(&withSound);
}

// Caught up with the download, the play thread sleeps: without the clock moving it starts no
// further wait, and each 100 ms of the clock gives it one more look. A record the download
// publishes wakes it at once, the clock still standing (it used to wait for its next look).
TEST(PlayThread, WaitingForDataSleepsUntilTheDownloadPublishesARecord) {
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    Shown shown;
    tagZKVPB_Init init{};
    init.messageCallback = &Shown::message;
    init.user = &shown;
    ZKVPB::CZKVPB_VOutPin pin(1, ZKVPB::PinOwner{});
    std::atomic<uint32_t> records{0};
    HANDLE newData = CreateEvent(nullptr, true, false, nullptr);
    ZKVPB::PlayFeed feed;
    feed.base = decode_test::tempDir() + "/nothing-yet";
    feed.records = [&] { return records.load(); };
    feed.complete = [] { return false; };
    feed.newData = newData;
    ZKVPB::CZKVPlayLoader loader(101, init, feed, &pin, nullptr);
    ASSERT_EQ(loader.Start(), 1);
    while (clock.waiterCount() < 1) std::this_thread::yield();
    for (int look = 0; look < 3; ++look) {
        const uint64_t before = clock.waitsStarted();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(clock.waitsStarted(), before) << "no spinning while the clock stands";
        clock.advance(std::chrono::milliseconds(100));
        while (clock.waitsStarted() == before) std::this_thread::yield();
    }
    // The record names a group file that is not there: reading it breaks the file.
    records = 1;
    SetEvent(newData);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto reported = [&] {
        std::lock_guard guard(shown.lock);
        return !shown.codes.empty();
    };
    while (!reported() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    loader.Stop();
    CloseHandle(newData);
    ASSERT_EQ(shown.codes.size(), 1u) << "the record was read without the clock moving";
    EXPECT_EQ(shown.codes[0], int(ZKVPB_CALL_BREAK_FILE));
}

// A segment whose product tag no reader knows breaks the play.
TEST(PlayThread, UnknownProductTagBreaksTheFile) {
    const std::string base = decode_test::tempDir() + "/broken";
    {
        FILE* grp = std::fopen((base + ".grp").c_str(), "wb");
        const uint32_t head[3] = {1, 1, uint32_t(sizeof ZKV::kZkvGroupVersion - 1)};
        std::fwrite(head, sizeof head, 1, grp);
        std::fwrite(ZKV::kZkvGroupVersion, 1, head[2], grp);
        ZKV::ZkvIndexRecord r;
        r.offset = 100;
        r.typeCode = ZKV::kZkvTypeKey;
        uint8_t bytes[ZKV::kZkvIndexRecordSize];
        ZKV::encodeZkvIndexRecord(r, bytes);
        std::fwrite(bytes, 1, sizeof bytes, grp);
        std::fclose(grp);
        FILE* zkv = std::fopen((base + ".zkv").c_str(), "wb");
        const std::string junk(600, 'X');
        std::fwrite(junk.data(), 1, junk.size(), zkv);
        std::fclose(zkv);
    }
    Shown shown;
    tagZKVPB_Init init{};
    init.messageCallback = &Shown::message;
    init.user = &shown;
    ZKVPB::PinOwner owner;
    ZKVPB::CZKVPB_VOutPin pin(1, owner);
    ZKVPB::PlayFeed feed;
    feed.base = base;
    feed.records = [] { return 1u; };
    feed.complete = [] { return true; };
    ZKVPB::CZKVPlayLoader loader(101, init, feed, &pin, nullptr);
    ASSERT_EQ(loader.Start(), 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto reported = [&] {
        std::lock_guard guard(shown.lock);
        return !shown.codes.empty();
    };
    while (!reported() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(pin.ring().filledCount(), 0u) << "nothing of the file is played";
    loader.Stop();
    ASSERT_EQ(shown.codes.size(), 1u);
    EXPECT_EQ(shown.codes[0], int(ZKVPB_CALL_BREAK_FILE));
    fs::remove(base + ".grp");
    fs::remove(base + ".zkv");
}

}  // namespace
