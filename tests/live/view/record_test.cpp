// Recording of live tiles through the frame callback: the file opens at the next key frame, keeps
// a time line that never runs back, splits at a format change, and reaches the album (the host's
// saveMedia) from a worker; errors stop the tiles with one alert; a stop while a frame holds the
// frame lock does not wait for it. Files are checked with ffprobe.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <atomic>
#include <thread>

#include "compat/Log.h"
#include "frame_test_host.h"
#include "live/client/frame_record.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/decode/view/ViewTestSupport.h"

using frame_test::LiveScreen;
using frame_test::runMainUntil;

namespace {

struct Recorder {
    LiveScreen screen;
    std::shared_ptr<AddrItem> item = std::make_shared<AddrItem>();

    explicit Recorder(const std::filesystem::path& folder) : screen(folder) {
        item->setUuid("cam-1");
        item->webServerID = 90;
        item->loginState = 2;
        screen.view->setCurAddrItem(item);
        screen.view->setBReadyShow(true);
    }
    void feed(const decode_tool::AccessUnit& unit, uint32_t stamp, int format = 1, uint8_t sub = 0) {
        ZKV::_tagZKV_BITSTREAM_PROPERTIES f;
        std::memset(&f, 0, sizeof f);
        f.pData = const_cast<uint8_t*>(unit.data.data());
        f.dwFrameLen = uint32_t(unit.data.size());
        f.dwTimeStamp = stamp;
        f.wWidth = 176;
        f.wHeight = 144;
        f.bIFrame = unit.key;
        f.bStreamFormat = uint8_t(format);
        f.bStreamFlag = 1;
        f.bMultiSubChannel = sub;
        GetBitstream(1, &f, screen.view->callbackToken());
    }
    std::vector<std::string> saved() {
        std::lock_guard guard(screen.host->savedLock);
        return screen.host->saved;
    }
    bool settle(size_t files) {
        return runMainUntil([&] { return saved().size() >= files && screen.view->workersRunning() == 0; }, 20);
    }
};

std::filesystem::path folder(const std::string& name) {
    auto f = std::filesystem::path(decode_test::tempDir()) / name;
    std::filesystem::create_directories(f);
    return f;
}

// Codec and packet times of a file's video stream.
struct Probe {
    std::string codec;
    std::vector<double> times;
};
Probe probe(const std::string& path) {
    Probe p;
    p.codec = decode_test::run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" +
                               path + "'");
    while (!p.codec.empty() && (p.codec.back() == '\n' || p.codec.back() == '\r')) p.codec.pop_back();
    std::istringstream lines(decode_test::run("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time "
                                              "-of csv=p=0 '" + path + "'"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) p.times.push_back(std::stod(line));
    return p;
}

}  // namespace

TEST(Recording, OpensAtTheNextKeyFrameAndKeepsAContinuousTimeLine) {
    compat::LogCapture quiet;
    Recorder r(folder("record-timeline"));
    const auto& clip = view_test::deviceClip(false, 176, 144);
    uint32_t stamp = 1000;
    r.feed(clip.units[0], stamp);
    r.screen.view->startRecord(0);
    for (size_t i = 1; i < 4; ++i) r.feed(clip.units[i], stamp += 40);  // between key frames: not yet
    EXPECT_LT(r.screen.records[0].recSlot, 0);
    std::vector<uint32_t> stamps;
    for (int i = 0; i < 16; ++i) stamps.push_back(stamp += 40);
    for (size_t i = 6; i < stamps.size(); ++i) stamps[i] -= 1000;    // the device clock steps back a second
    for (size_t i = 10; i < stamps.size(); ++i) stamps[i] += 20000;  // and jumps 20 s ahead
    for (size_t i = 0; i < stamps.size(); ++i) r.feed(clip.units[(4 + i) % clip.units.size()], stamps[i]);
    EXPECT_GE(r.screen.records[0].recSlot, 0);
    r.screen.view->stopRecord(0);
    EXPECT_EQ(r.screen.records[0].record, 0);
    EXPECT_EQ(r.screen.view->recordCount(), 0);
    ASSERT_TRUE(r.settle(1));
    const auto files = r.saved();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("_cam-1_0.mov"), std::string::npos);
    const Probe p = probe(files[0]);
    EXPECT_EQ(p.codec, "h264");
    ASSERT_EQ(p.times.size(), stamps.size());
    for (size_t i = 1; i < p.times.size(); ++i) {
        EXPECT_GT(p.times[i], p.times[i - 1]) << i;
        // A jump shrinks to one frame period of the measured rate (1000 / rate ms, 33 below 1).
        if (i == 6 || i == 10) EXPECT_LE(p.times[i] - p.times[i - 1], 1.0) << i;
        else EXPECT_NEAR(p.times[i] - p.times[i - 1], 0.04, 0.002) << i;
    }
}

TEST(Recording, FormatChangeSplitsTheFileAndGoesOn) {
    compat::LogCapture quiet;
    Recorder r(folder("record-format"));
    const auto& h264 = view_test::deviceClip(false, 176, 144);
    const auto& h265 = view_test::deviceClip(true, 176, 144);
    uint32_t stamp = 0;
    r.feed(h264.units[0], stamp);
    r.screen.view->startRecord(0);
    for (const auto& unit : h264.units) r.feed(unit, stamp += 40);
    for (const auto& unit : h265.units) r.feed(unit, stamp += 40, 4);
    r.screen.view->stopRecord(0);
    ASSERT_TRUE(r.settle(2));
    const auto files = r.saved();
    ASSERT_EQ(files.size(), 2u);
    std::set<std::string> codecs{probe(files[0]).codec, probe(files[1]).codec};
    EXPECT_EQ(codecs, (std::set<std::string>{"h264", "hevc"}));
    EXPECT_TRUE(r.screen.view->recordAlerts.empty());
}

TEST(Recording, OpeningErrorsOnTwoTilesStopBothWithOneAlert) {
    compat::LogCapture quiet;
    // A temporary folder whose record paths reach the 260-byte limit: refused, never cut.
    const std::string deep = std::string(200, 'd');
    Recorder r(folder(deep + "/" + std::string(40, 'e')));
    r.item->isLoginMode = 2;
    r.item->isDVRServer = 1;
    r.item->videoSupportCH = 4;
    r.screen.records[0].status = 1;
    r.screen.records[1].status = 1;
    const auto& clip = view_test::deviceClip(false, 176, 144);
    r.feed(clip.units[0], 0, 1, 1);
    r.feed(clip.units[0], 0, 1, 2);
    r.screen.view->startRecord(0);
    r.screen.view->startRecord(1);
    EXPECT_EQ(r.screen.view->recordCount(), 2);
    r.feed(clip.units[0], 40, 1, 1);
    r.feed(clip.units[0], 40, 1, 2);
    ASSERT_TRUE(runMainUntil([&] { return r.screen.view->recordCount() == 0; }, 5));
    ASSERT_TRUE(runMainUntil([&] { return !r.screen.view->recordAlerts.empty(); }, 5));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(r.screen.view->recordAlerts, std::vector<std::string>{"Record is aborted!"});
    EXPECT_EQ(r.screen.records[0].record, 0);
    EXPECT_EQ(r.screen.records[1].record, 0);
    EXPECT_TRUE(r.saved().empty());
    for (const auto& entry : std::filesystem::directory_iterator(folder(deep + "/" + std::string(40, 'e'))))
        EXPECT_NE(entry.path().extension(), ".mov") << entry.path();
}

TEST(Recording, AStopWhileAFrameHoldsTheLockDoesNotWait) {
    compat::LogCapture quiet;
    Recorder r(folder("record-busy"));
    const auto& clip = view_test::deviceClip(false, 176, 144);
    uint32_t stamp = 0;
    r.feed(clip.units[0], stamp);
    r.screen.view->startRecord(0);
    for (const auto& unit : clip.units) r.feed(unit, stamp += 40);
    ASSERT_GE(r.screen.records[0].recSlot, 0);
    std::unique_lock busy(r.screen.view->lockThreadSync);  // a frame being handled
    r.screen.view->stopRecord(0);  // returns at once
    EXPECT_EQ(r.screen.records[0].record, 0);
    EXPECT_GE(r.screen.records[0].recSlot, 0);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(r.saved().empty());
    busy.unlock();
    ASSERT_TRUE(r.settle(1));
    EXPECT_LT(r.screen.records[0].recSlot, 0);
    EXPECT_EQ(probe(r.saved()[0]).codec, "h264");
}

// A user's stop racing a write error of the stream thread and the view's teardown, staged a
// thousand times with the start and the stop at every point of the stream's progress (run under
// ThreadSanitizer too): every recording ends once, a file that opened reaches the album once, no
// slot stays taken and nothing is left recording.
TEST(RecordingRace, UserStopErrorAndTeardown) {
    compat::LogCapture quiet;
    const auto dir = folder("record-race");
    Recorder r(dir);
    // A recorder that composes its channels: a frame of another channel than the file's is a
    // write error (the quiet cancel).
    r.item->isDVRServer = 1;
    r.item->isLoginMode = 0;
    const auto& clip = view_test::deviceClip(false, 176, 144);  // a key frame every 4
    constexpr int kFrames = 8, kErrorAt = 2;
    uint32_t stamp = 1;
    size_t files = 0;
    auto movFiles = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".mov") found.push_back(entry.path());
        return found;
    };
    for (int round = 0; round < 1000; ++round) {
        r.screen.view->setBCloseView(false);
        std::atomic<int> fed{0};
        std::atomic<bool> go{false};
        std::thread stream([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kFrames; ++i) {
                // Channel 1 from a key frame, channel 2 from the error on (its next key frame
                // opens a file of channel 2 when the recording started late).
                r.feed(clip.units[size_t(i) % clip.units.size()], stamp + 40 * uint32_t(i), 1, i >= kErrorAt ? 2 : 1);
                ++fed;
            }
        });
        // The user's start and stop at points of the stream's progress that move with the round.
        const int startAfter = round % 2, stopAfter = startAfter + (round / 2) % (kFrames + 1 - startAfter);
        go = true;
        while (fed < startAfter) std::this_thread::yield();
        r.screen.view->startRecord(0);
        while (fed < stopAfter) std::this_thread::yield();
        r.screen.view->stopRecord(0);
        {
            // The teardown: the view closes, whatever is still recording ends at once.
            r.screen.view->setBCloseView(true);
            std::lock_guard sync(r.screen.view->lockThreadSync);
            r.screen.view->stopAllRecord(true);
        }
        stream.join();
        stamp += 40 * kFrames;
        ASSERT_TRUE(runMainUntil(
            [&] { return r.screen.view->workersRunning() == 0 && r.screen.records[0].recSlot < 0; }, 120))
            << "round " << round;
        kit::RunLoop::main().runUntilIdle();
        ASSERT_EQ(r.screen.records[0].record, 0) << "round " << round;
        ASSERT_EQ(r.screen.view->recordCount(), 0) << "round " << round;
        const auto saved = r.saved();
        ASSERT_LE(saved.size(), files + 1) << "round " << round << ": one file at most";
        // Every file on disk went to the album; the album's copy is not kept.
        const auto onDisk = movFiles();
        ASSERT_EQ(onDisk.size(), saved.size() - files) << "round " << round;
        if (saved.size() > files) {
            EXPECT_EQ(onDisk[0], std::filesystem::path(saved.back())) << "round " << round;
            std::filesystem::remove(saved.back());
        }
        files = saved.size();
    }
    EXPECT_GT(files, 300u);
    EXPECT_TRUE(r.screen.view->recordAlerts.empty());
    // Every recorder slot is free again: all of them can be taken.
    std::vector<int> taken;
    for (int slot; (slot = r.screen.host->pools.getValidSlot(false)) >= 0;) taken.push_back(slot);
    EXPECT_EQ(taken.size(), size_t(SlotPools::kSlots));
    for (int slot : taken) r.screen.host->pools.freeSlot(false, slot);
}
