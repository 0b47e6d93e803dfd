// The timeline screen from a bar to moving pictures, through the controller and its own play
// view: devsim's recorder answers the day's search and serves a recording from the played time;
// the engine decodes it into the channel grid; the needle follows the played time; leaving
// closes the session, frees the controller once on the main loop and leaves no thread behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <limits>

#include "playback/engine/ZKVPBEngine.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/UtilityBase.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/widgets/ChannelStateView.h"
#include "playback/widgets/ChannelView.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/engine/objects/PBTestRecorder.h"
#include "tests/playback/screens/TimelineRig.h"
#include "tests/support/DevSim.h"

namespace {

namespace fs = std::filesystem;

// Channel 1 recorded on 3 March 2024 from 10:00 to 10:30; the user plays it from 10:15.
constexpr PBCivil kPlayed{2024, 3, 3, 10, 15, 0};

int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The recorder stamps its frames in device time, which the timeline reads as local wall-clock
// fields: the recording starts at the instant whose UTC fields are the played time's.
long long deviceStamp(const PBCivil& c) {
    std::tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    return timegm(&t);
}

// A second of moving pictures four times over, one frame every 40 ms as a recorder sends it.
std::string scenario(const decode_test::Clip& clip) {
    return R"({"listeners": [{"name": "http", "protocol": "recorder", "port": 0}],
  "http": {"user": "admin", "password": "admin123", "download_method": 1,
           "login_extra": ["User-Level=SUPERVISOR"],
           "channels": {"1": {"ranges": [["2024/03/03 10:00:00", "2024/03/03 10:30:00"]]}},
           "download": {"form": "ok", "recording": {"codec": "h264", "video": ")" +
           clip.path + R"(", "fps": 25, "repeat": 4, "frame_delay_ms": 40, "start": )" +
           std::to_string(deviceStamp(kPlayed)) + "}}}}";
}

class TimelinePlaySim : public ::testing::Test {
protected:
    void SetUp() override {
        kit::RunLoop::main().runUntilIdle();
        UtilityBase::globalInit();
        UtilityPB::shared().isRTSPPlayback = false;
        UtilityPB::shared().is16CutMode = false;
        pbLibraryValues().downloadResolutionIndex = 6;
        dir = decode_test::tempDir() + "/timeline-play-sim";
        fs::remove_all(dir);
        fs::create_directories(dir);
        UtilityPB::shared().downloadFilePath = dir + "/download.zkv";
        ASSERT_TRUE(sim.ok()) << sim.error();
        pbHost.port = sim.port();
        pointAtFourChannelRecorder(device, sim.port());
        device.pbTimelineSearchCHStrVal = "1";
    }
    void TearDown() override {
        rig.tearDown();
        fs::remove_all(dir);
    }

    // The best PSNR of `picture` against FFmpeg's decodes of the clip scaled to its size, over a
    // centre square (the whole pictures of the grid's cell are tens of megabytes a second).
    double bestPsnr(const kit::Image& picture) const {
        const int w = picture.pixelWidth(), h = picture.pixelHeight();
        const int side = std::min({w, h, 160}), x0 = (w - side) / 2, y0 = (h - side) / 2;
        const auto reference = decode_test::ffmpegPictures(
            clip.path, "rgba", side, side, 4,
            "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=fast_bilinear,crop=" +
                std::to_string(side) + ":" + std::to_string(side) + ":" + std::to_string(x0) + ":" + std::to_string(y0));
        const std::vector<uint8_t> whole = picture.toRGBA();
        std::vector<uint8_t> shown;
        for (int y = y0; y < y0 + side; ++y) {
            const auto row = whole.begin() + (size_t(y) * w + x0) * 4;
            shown.insert(shown.end(), row, row + size_t(side) * 4);
        }
        double best = -std::numeric_limits<double>::infinity();
        for (const auto& frame : reference) best = std::max(best, decode_test::psnr(shown, frame, 4));
        return best;
    }

    const decode_test::Clip& clip = decode_test::clip("h264", 176, 144, 25);
    testsupport::DevSim sim{scenario(clip)};
    PBTestHost pbHost;
    DeviceInfo device;
    std::string dir;
    TimelineRig rig;
};

TEST_F(TimelinePlaySim, PlayOnABarShowsTheRecordingAndTheNeedleFollows) {
    const int threadsBefore = threadCount();
    // The controller's own play view plays: no stand-in player.
    screens::PBTimeLineParts parts;
    parts.recordSearchThread = rig.searchThread.get();
    parts.sessionThread = rig.sessionThread.get();
    std::shared_ptr<screens::PBTimeLineController> c =
        screens::PBTimeLineController::create(&device, rig.parent.get(), rig.parent->bounds(), nullptr, parts);
    rig.strong = c;
    rig.controller = c;
    ASSERT_TRUE(c && c->pbTimeLinePlayView());
    c->active = true;
    c->initSemaphore();

    // The needle on the bar, then Play.
    const std::time_t played = pbMoment(kPlayed);
    c->setSelectedDate(played);
    ASSERT_TRUE(runMainUntil([&] { return !c->recordViews().mins.empty() && !c->cgiTreadRunning(); })) << sim.log();
    ASSERT_TRUE(c->recordUnderCursor());
    const double offsetAtStart = c->timelineInfiniteScrollView()->getContentOffsetBetweenBoundaries();
    c->btnPlayPause(screens::PBPlaySender::Button);

    ChannelStateView* cell = c->channelDynamicalView()->channelStateViewFromChNum(1);
    ASSERT_TRUE(cell && cell->channelView());
    auto picture = [&] { return cell->channelView()->contents(); };
    ASSERT_TRUE(pbtest::mainUntil([&] { return bool(picture()); }, 60)) << sim.log();
    const kit::Image first = picture();
    const std::vector<uint8_t> firstPixels = first.toRGBA();
    EXPECT_GE(bestPsnr(first), 35.0) << first.pixelWidth() << "x" << first.pixelHeight();

    // The pictures move on, and the played time moves the needle (and the label) with them.
    ASSERT_TRUE(pbtest::mainUntil([&] { return picture().toRGBA() != firstPixels; }, 120)) << "the pictures move";
    const kit::Image later = picture();
    EXPECT_GE(bestPsnr(later), 35.0);
    ASSERT_TRUE(pbtest::mainUntil([&] { return c->selectedTime() >= played + 2; }, 60))
        << c->selectedTime() - played << "\n" << sim.log();
    EXPECT_GT(c->timelineInfiniteScrollView()->getContentOffsetBetweenBoundaries(), offsetAtStart);
    EXPECT_EQ(c->timeLabel()->text().substr(0, 17), "2024/03/03 10:15:");

    // Done: the session closes, the controller is freed once, on the main loop, and no
    // thread of the session stays.
    c->preRelease();
    c.reset();
    rig.strong.reset();
    EXPECT_FALSE(rig.controller.expired()) << "freed on the main loop, after the jobs";
    ASSERT_TRUE(pbtest::mainUntil([&] { return rig.controller.expired(); }, 30));
    EXPECT_TRUE(pbtest::mainUntil([] { return ZKVPB::TC.load() == 0; }, 30)) << ZKVPB::TC.load();
    EXPECT_TRUE(pbtest::mainUntil([&] { return threadCount() <= threadsBefore; }, 30))
        << threadCount() << " threads, " << threadsBefore << " before";
}

}  // namespace
