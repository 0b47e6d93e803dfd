// Channel and split choices on a recorder that composes its own split: they reach the device as
// its remote keys, through the real request engine to the simulated device, which names each
// key it received on its serial port (Serial.cgi).
#include <gtest/gtest.h>

#include "compat/Log.h"
#include "frame_test_host.h"
#include "live/view/LivePager.h"
#include "live_view_support.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/DevSim.h"

using namespace std::chrono_literals;
using frame_test::LiveScreen;

namespace {

const char* kRecorder = R"({"http": {"routes": [
  {"path": "/cgi-bin/user/Serial.cgi", "body_lines": ["0", "OK"]}]}})";

struct KeyRecorder {
    testsupport::DevSim device{kRecorder};
    LiveScreen screen{frame_test::testFolder("switch-keys")};
    std::shared_ptr<AddrItem> item = std::make_shared<AddrItem>();

    KeyRecorder() {
        item->setName("dvr");
        item->setUuid("dvr-keys");
        item->setIpAddress("127.0.0.1");
        item->setPort(std::to_string(device.port()));
        item->setUserName("admin");
        item->setPassword("admin123");
        item->isDVRServer = 1;
        item->webServerID = 40;  // a recorder of one session: its picture is composed on the device
        item->isLoginMode = 0;
        item->videoSupportCH = 16;
        screen.view->setCommandSender(nullptr);  // the request engine
        LiveClientCalls calls;
        calls.setParameter = &liveviewtest::captureSetParameter;
        screen.view->setLiveClientCalls(calls);
        screen.view->setCurAddrItem(item);
        screen.view->viewLiveInitCutMode(0);
        kit::RunLoop::main().runUntilIdle();
        liveviewtest::takeLines();
        // The recorder's own serial port (login query 3): the two-byte key frames, host id 1.
        auto& record = screen.view->pCurrentLiveInfo()->ch[0];
        record.ptzProtocol = 27;
        record.ptzAddress = 1;
    }
    // The keys the device received for one choice.
    std::vector<std::string> send(int params, int curChannel = 0) {
        if (curChannel) screen.view->pCurrentLiveInfo()->ch[0].curChannel = uint8_t(curChannel);
        device.clearCaptured();
        screen.view->sendDeviceCommand(2, params, 0, false, false, false);
        EXPECT_TRUE(screen.view->waitCommandsIdle(20s)) << device.log();
        kit::RunLoop::main().runUntilIdle();
        return device.captured("http", "key");
    }
};

using Keys = std::vector<std::string>;

}  // namespace

TEST(SwitchKeys, ChoicesReachTheRecorderAsItsRemoteKeys) {
    compat::LogCapture quiet;
    KeyRecorder r;
    ASSERT_TRUE(r.device.ok()) << r.device.error();
    const struct {
        const char* what;
        int params, curChannel;
        Keys keys;
    } cases[] = {
        {"channel 13", 12, 0, {"ch13"}},
        {"channel 1", 0, 0, {"ch1"}},
        {"4 tiles", liveview::kLayout4, 0, {"split4"}},
        {"9 tiles", liveview::kLayout9, 0, {"split9"}},
        {"16 tiles", liveview::kLayout16, 0, {"split16"}},
        {"next after the last channel wraps", liveview::kStepNext, 16, {"ch1"}},
        {"next", liveview::kStepNext, 5, {"ch6"}},
        {"previous before the first channel wraps", liveview::kStepPrevious, 1, {"ch16"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.send(c.params, c.curChannel), c.keys) << c.what << "\n" << r.device.log();
        EXPECT_TRUE(r.screen.view->commandMessages.empty()) << c.what;
        EXPECT_FALSE(r.screen.view->bProcessCmd) << c.what;
    }
    // The recorder has no key for 6 tiles: nothing reaches it, and the command fails as one
    // without a frame does.
    EXPECT_EQ(r.send(liveview::kLayout6), Keys{});
    EXPECT_EQ(r.screen.view->commandMessages, std::vector<std::string>{"Command sending error!"});
    // Nothing went on the live session: a composed picture takes no channel lists.
    EXPECT_TRUE(liveviewtest::takeLines().empty());
}

// A swipe over the recorder's composed picture: the key goes out, and the swap view comes in
// while the old picture leaves; frames wait until it has run, then the picture comes back behind
// its spinner. A channel chosen in single view waits behind the spinner too.
TEST(SwitchKeys, ASwipeRunsTheSwapWhileTheRecorderChangesChannel) {
    compat::LogCapture quiet;
    KeyRecorder r;
    ASSERT_TRUE(r.device.ok()) << r.device.error();
    VideoViewController& view = *r.screen.view;
    view.setBReadyShow(true);
    view.pCurrentLiveInfo()->ch[0].curChannel = 5;
    r.device.clearCaptured();
    view.sendDeviceCommand(2, liveview::kStepPrevious, 1, true, false, false);
    EXPECT_EQ(view.curAnimationView(), 13);
    EXPECT_FALSE(view.animationView->isHidden());
    EXPECT_FALSE(view.bReadyShow()) << "frames of the old channel are not drawn";
    EXPECT_EQ(view.pCurrentLiveInfo()->ch[0].swipeCount, 150);
    ASSERT_TRUE(view.waitCommandsIdle(20s)) << r.device.log();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(r.device.captured("http", "key"), Keys{"ch4"});
    EXPECT_EQ(view.curAnimationView(), 0);
    EXPECT_TRUE(view.animationView->isHidden());
    EXPECT_TRUE(view.bReadyShow());
    EXPECT_TRUE(view.myView->bShowLoading);

    view.myView->showMyActivityIndicator(false);
    EXPECT_EQ(r.send(2), Keys{"ch3"});
    EXPECT_TRUE(view.myView->bShowLoading);
    EXPECT_EQ(view.pCurrentLiveInfo()->ch[0].swipeCount, 0);
}
