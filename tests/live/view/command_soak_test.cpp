// Twenty commands in flight against a device that answers each after half a second, while the
// same device streams pictures into the live view: every request arrives, the view is busy
// until the last command ends, and the pictures keep coming meanwhile. Run under ThreadSanitizer
// too (a thread tree of this binary).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "frame_device_scenario.h"
#include "frame_test_host.h"
#include "live/client/live_client.h"
#include "live_test_support.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/DevSim.h"

using frame_test::LiveScreen;
using frame_test::runMainUntil;

namespace {

std::atomic<int> g_frames{0};

int countVideo(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame, void* user) {
    ++g_frames;
    return GetBitstream(channel, frame, user);
}

// The streaming device with a CGI port whose every answer takes 0.5 s.
std::string slowCommandDevice(const std::string& clip) {
    std::string scenario = frame_test::deviceScenario(clip, 1920, 1080, 3000);
    const std::string listeners = R"({"listeners": [{"name": "rtsp", "protocol": "rtsp"}],)";
    const size_t at = scenario.find(listeners);
    if (at == std::string::npos) return {};
    scenario.replace(at, listeners.size(),
                     R"({"listeners": [{"name": "rtsp", "protocol": "rtsp"}, {"name": "http", "protocol": "http", "port": 0}],)"
                     R"( "http": {"default": {"delay_ms": 500, "body_lines": ["0", "OK"]}},)");
    return scenario;
}

class CommandSoak : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }
};

TEST_F(CommandSoak, TwentyCommandsInFlightWhilePicturesStream) {
    const std::string clip = frame_test::clip1080p();
    testsupport::DevSim device(slowCommandDevice(clip));
    ASSERT_TRUE(device.ok()) << device.error();

    const std::filesystem::path folder = std::filesystem::path(decode_test::tempDir()) / "soak";
    std::filesystem::create_directories(folder);
    LiveScreen screen(folder);
    auto item = frame_test::streamingEntry(*screen.view, "soak", device.port("rtsp"));
    auto info = item->pLoginStruct();
    item->setIpAddress("127.0.0.1");
    item->setPort(std::to_string(device.port("http")));
    screen.view->setCommandSender(nullptr);

    g_frames = 0;
    live_callbacks callbacks = screen.view->liveCallbacks(false);
    callbacks.video = &countVideo;
    ASSERT_EQ(Live_Login(info.get(), &callbacks), 1);
    ASSERT_TRUE(runMainUntil([&] { return screen.view->bReadyShow() && g_frames > 5; }, 30)) << device.log();

    const int commands[][2] = {{21, 5}, {22, 307}, {29, 2}, {94, 0}, {21, 10}};
    for (int i = 0; i < 20; ++i) screen.view->sendDeviceCommand(commands[i % 5][0], commands[i % 5][1], 0, false, false, false);
    EXPECT_EQ(screen.view->commandsInFlight(), 20);
    // The first picture's late step (200 ms after it) can come while they are in flight.
    screen.view->initialRotate();
    const int framesBefore = g_frames;
    bool busyThroughout = true;
    ASSERT_TRUE(runMainUntil(
        [&] {
            if (screen.view->commandsInFlight() > 0 && !screen.view->bProcessCmd) busyThroughout = false;
            return screen.view->commandsInFlight() == 0;
        },
        60))
        << device.log();
    EXPECT_TRUE(busyThroughout);
    EXPECT_FALSE(screen.view->bProcessCmd);
    EXPECT_EQ(device.captured("http").size(), 20u);
    EXPECT_TRUE(screen.view->commandMessages.empty()) << testing::PrintToString(screen.view->commandMessages);
    EXPECT_GT(g_frames - framesBefore, 0) << "pictures stopped while the commands ran";

    EXPECT_EQ(Live_Logout(1, 0), 1);
    EXPECT_TRUE(runMainUntil([&] { return screen.records[0].logoutEnd == 1; }, 10));
}

}  // namespace
