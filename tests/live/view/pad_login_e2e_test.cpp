// A tablet tile logged in by the real login (DeviceLogin with the tile) through the real live
// view and live client, against GStreamer's RTSP server: the live view starts the tile's login
// thread, the session's events come back to the tile, and it goes live.
#include <gtest/gtest.h>

#include "app/DeviceLogin.h"
#include "app/DeviceSession.h"
#include "app/LiveStreamStart.h"
#include "app/LoginReplies.h"
#include "live/client/live_client.h"
#include "live/view/PadSessionRules.h"
#include "live/view/ReloginSeam.h"
#include "rtsp_server_peer.h"
#include "tests/app/login_support.h"
#include "tests/live/view/pad_test_support.h"

namespace liveviewtest {
namespace {

using namespace liveview::pad;

// The home screen as the live view reaches it: tile logins go to the test's DeviceLogin.
class PadLoginHost : public RecordingHost, public liveview::LiveSessionHost {
public:
    void startPadLoginThread(const std::shared_ptr<LoginTileLink>& tile) override {
        note("startPadLoginThread");
        if (start) start(tile);
    }
    std::function<void(const std::shared_ptr<LoginTileLink>&)> start;
};

// The stream start's view of the live view and the main thread.
class PadStreamHost : public LiveStreamHost {
public:
    std::shared_ptr<LiveViewLink> videoController() override { return view.lock(); }
    void postToMain(std::function<void()> fn) override { kit::RunLoop::main().post(std::move(fn)); }
    std::weak_ptr<LiveViewLink> view;
};

// The login's home screen: a tablet whose live view is the rig's.
class PadHomeHost : public testsupport::TestLoginHost {
public:
    std::shared_ptr<LiveViewLink> createVideoController() override { return live.lock(); }
    std::weak_ptr<LiveViewLink> live;
};

TEST(PadLoginLive, TheLiveViewLogsATileInThroughTheLogin) {
    peers::RtspServerOptions options;
    options.mounts = {{"/live/h264", {"h264"}}};
    options.clipSeconds = 30;
    peers::RtspServerPeer server(options);
    ASSERT_NE(server.port(), 0) << server.error();

    auto viewHost = std::make_shared<PadLoginHost>();
    PadRig rig(viewHost, 4);

    auto sessionHost = std::make_shared<testsupport::TestHost>();
    auto tunnel = std::make_shared<testsupport::ScriptedTunnel>();
    DeviceSession session{sessionHost, tunnel};
    LoginRepliesHost repliesHost;
    LoginReplies replies{session, repliesHost};
    PadStreamHost streamHost;
    streamHost.view = rig.view;
    LiveStreamStart stream{session, streamHost};
    auto home = std::make_shared<PadHomeHost>();
    home->pad = true;
    home->live = rig.view;
    DeviceLogin login{session, home};
    login.setLimits(testsupport::shortLimits());
    login.setParts({&replies, &stream, nullptr, nullptr, nullptr});
    login.initVideoViewController();
    viewHost->start = [&](const std::shared_ptr<LoginTileLink>& tile) {
        session.startTask([&login, arg = LoginArg::forTile(tile)] { login.loginThread(arg); });
    };

    // A camera that skips the login's CGI reads and goes straight to its stream.
    auto entry = testsupport::makeEntry(0, "127.0.0.1", server.port());
    entry->webServerID = 65534;
    entry->bSkipCGILogin = 1;
    entry->permissionStatus = 1;
    entry->connectMethod = 1;
    entry->videoFMT = 1;  // H.264: the stream's path is "live/h264"
    entry->loginCH = 1;
    auto tile = rig.tile(1);
    tile->initLogin(entry);
    ASSERT_EQ(tile->iViewStatus(), kLoggingIn);
    rig.view->startPadLoginThread(tile);

    const bool done = testsupport::pumpUntil([&] { return session.runningWorkers() == 0 && tile->bInitStatus; });
    ASSERT_TRUE(done) << "status " << tile->iViewStatus() << "; server: "
                      << ::testing::PrintToString(server.log().lines());
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(tile->iViewStatus(), kLive) << "the login's end left the tile live";
    EXPECT_EQ(entry->iNetworkRet, 1);
    EXPECT_EQ(entry->rtspHandShakeRet, 1);
    EXPECT_NE(entry->loginState, 0);
    EXPECT_GE(server.log().waitForLine("PLAY ", std::chrono::seconds(5)), 0);

    tile->doLogoutAction();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return tile->iViewStatus() == kFree && !tile->pCurItem(); }))
        << "the logout's end never freed the tile";
    EXPECT_EQ(entry->loginState, 0);
}

}  // namespace
}  // namespace liveviewtest
