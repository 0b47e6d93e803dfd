// The web-page snapshot loop against the simulated device, serving a picture made by ffmpeg:
// a recorder's channels 1 to 4 without pause, then the pause on the program clock, channel 1
// again; a stop ends it at once; pictures pass djpeg and two are kept per channel.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/SnapshotLoop.h"
#include "app_test_support.h"
#include "compat/Log.h"
#include "device/CGICommand.h"
#include "device/CGIInfo.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fits the fetch function the loop takes; the FILE argument is ignored. Each call builds its own
// CGICommand, so nothing carries over from one picture to the next.
int fetchPicture(ZKV::_tagZKV_CGIInfo& block, FILE*) {
    CGICommand command;
    return command.Socket_Request(&block, nullptr, nullptr);
}

class SnapshotLoopTest : public testing::Test {
protected:
    // Creates the target folder first, which also makes sure the temporary folder exists for
    // ffmpeg's output. The checks are EXPECT because gtest's ASSERT macros return from the
    // function and cannot be used in a constructor.
    SnapshotLoopTest() {
        fs::create_directories(folder());
        const std::string picture = dir / "picture.jpg";
        EXPECT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=blue:s=64x48 -frames:v 1 '" + picture +
                               "'").c_str()),
                  0);
        jpeg = apptest::readFile(picture);
    }

    std::string folder() const { return dir / "Cloud"; }
    // Runs the main loop until `done` or 10 s, then once more for what `done` left queued.
    bool pumpUntil(const std::function<bool()>& done) {
        const bool ok = testsupport::pumpUntil(done, std::chrono::seconds(10));
        kit::RunLoop::main().runUntilIdle();
        return ok;
    }
    // Both callbacks write to the fixture through this, so a loop must not outlive it; the tests
    // keep their loops as locals, which are destroyed before the fixture is.
    app::SnapshotLoop::Reports reports() {
        return {[this](const std::string& name) { pictures.push_back(name); }, [this] { ++finished; }};
    }

    apptest::TempDir dir;
    compat::LogCapture log;
    std::string jpeg;
    std::vector<std::string> pictures;
    int finished = 0;
};

TEST_F(SnapshotLoopTest, RecorderChannelsThenPauseThenStop) {
    testsupport::DevSim sim(R"({"http": {"routes": [{"path": "/cgi-bin/guest/Video.cgi", "content_type": "image/jpeg",
                                                     "body_file": "picture.jpg"}]}})",
                            {{"picture.jpg", jpeg}});
    ASSERT_TRUE(sim.ok()) << sim.error();
    kit::TestClock clock;
    app::SnapshotLoop loop(fetchPicture, reports());
    // The last field chooses the mode: 1 is a recorder, whose four channels are asked in turn,
    // while the failure cases below use 0 for a single camera.
    ASSERT_TRUE(loop.start("page&127.0.0.1&" + std::to_string(sim.port()) + "&admin&secret&1", folder()));
    EXPECT_FALSE(loop.start("page&127.0.0.1&1&a&b&1", folder())) << "one loop at a time";
    ASSERT_TRUE(pumpUntil([&] { return pictures.size() == 4; })) << sim.log();
    // Real time passes here while the test clock stands still. Without the wait, a loop that
    // wrongly skipped its pause might not yet have sent a fifth request when the count is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sim.captured().size(), 4u) << "the pause waits on the program clock";
    clock.advance(1s);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sim.captured().size(), 4u) << "two pauses of a second";
    clock.advance(1s);
    // At least five, not exactly five: the new round again runs without pause between channels, so
    // more pictures can arrive before the condition is looked at.
    ASSERT_TRUE(pumpUntil([&] { return pictures.size() >= 5; })) << sim.log();

    const auto requests = sim.captured();
    // Channels repeat every four requests: i = 3 expects channel 4 and i = 4 expects channel 1
    // again. The space after the number closes the match, so channel 1 would not be satisfied by
    // channel 10.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NE(requests[i].find("GET /cgi-bin/guest/Video.cgi?media=JPEG&channel=" + std::to_string(i % 4 + 1) + " "),
                  std::string::npos)
            << requests[i];
    // Measured on the steady clock, because the test clock moves only when the test advances it
    // and would show no time passing.
    const auto stopAsked = std::chrono::steady_clock::now();
    loop.stop();
    ASSERT_TRUE(pumpUntil([&] { return finished == 1; }));
    EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, 1500ms);
    // The loop's thread must be over before the folder is listed, or files could appear or vanish
    // during the iteration.
    loop.join();

    std::map<std::string, int> perChannel;
    for (const auto& entry : fs::directory_iterator(folder())) {
        const std::string name = entry.path().filename().string();
        // The text before the first dash is the channel key, so a file starting with snapshot_1-
        // counts under snapshot_1. Four keys must come out, with one or two files each.
        ++perChannel[name.substr(0, name.find('-'))];
        EXPECT_EQ(std::system(("djpeg '" + entry.path().string() + "' > /dev/null").c_str()), 0) << name;
    }
    for (const auto& [channel, count] : perChannel) EXPECT_LE(count, 2) << channel;
    EXPECT_EQ(perChannel.size(), 4u);
    EXPECT_EQ(pictures[0].rfind("snapshot_1-", 0), 0u) << "the recorder's pictures are named by channel";
}

// A description that does not fit is not refused by start(), which still answers true. The loop
// ends by itself and tells so through the finished report, with no picture reported and no file
// left in the folder.
TEST_F(SnapshotLoopTest, DescriptionsThatDoNotFitAndFailuresEndTheLoop) {
    const int closed = testsupport::closedPort();
    const std::string cases[] = {
        "page&127.0.0.1&80&admin",                                         // four fields
        "page&" + std::string(64, '1') + "&80&admin&pw",                  // address too long
        "page&127.0.0.1&123456789&admin&pw",                               // port too long
        "page&127.0.0.1&80&" + std::string(32, 'u') + "&pw",              // user too long
        "page&127.0.0.1&" + std::to_string(closed) + "&admin&pw&0",       // camera mode, nothing listens
    };
    for (const std::string& description : cases) {
        // Only the finish count is reset, since the fixture is shared by all the cases. The
        // picture list must stay empty through the whole run.
        finished = 0;
        app::SnapshotLoop loop(fetchPicture, reports());
        ASSERT_TRUE(loop.start(description, folder()));
        ASSERT_TRUE(pumpUntil([&] { return finished == 1; })) << description;
        EXPECT_TRUE(pictures.empty()) << description;
        EXPECT_TRUE(fs::is_empty(folder())) << description;
    }
}

}  // namespace
