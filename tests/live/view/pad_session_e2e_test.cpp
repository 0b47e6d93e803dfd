// A tablet tile's session through the real live client against GStreamer's RTSP server: the
// live view's relogin of a tile makes one Live_Login, the tile's events come back to it, and
// its logout frees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "live/client/live_client.h"
#include "live/view/PadSessionRules.h"
#include "live_test_support.h"
#include "rtsp_server_peer.h"
#include "tests/decode/view/ViewTestSupport.h"
#include "tests/live/view/pad_test_support.h"

namespace liveviewtest {
namespace {

using namespace liveview::pad;

// Pushes and reads of the keys both take this lock, since the relogin's worker may log in while
// the test's thread looks at the list.
std::mutex g_loginLock;
std::vector<int> g_loginKeys;
// Notes the channel key, then forwards to the real client. The inner scope drops the lock first,
// so a slow login can't hold up loginKeys().
int countedLogin(live_login_info* info, live_callbacks* callbacks) {
    {
        std::lock_guard guard(g_loginLock);
        g_loginKeys.push_back(info->channel_key);
    }
    return Live_Login(info, callbacks);
}
// Hands out a copy made under the lock, so the caller can compare it while a login is still adding
// keys.
std::vector<int> loginKeys() {
    std::lock_guard guard(g_loginLock);
    return g_loginKeys;
}

// rfind with position 0 can match at the start of a line and nowhere else, so a prefix further
// along the line isn't counted.
size_t linesStarting(peers::RtspServerPeer& server, const std::string& prefix) {
    auto lines = server.log().lines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// The tests here log in for real, so the client is initialised once before the first of them runs.
class PadSessionLive : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }
};

TEST_F(PadSessionLive, ReloginOfATileMakesOneLiveLogin) {
    peers::RtspServerOptions options;
    options.mounts = {{"/live/h264", {"h264"}}};
    options.clipSeconds = 30;
    peers::RtspServerPeer server(options);
    ASSERT_NE(server.port(), 0) << server.error();

    PadRig rig(4);
    LiveClientCalls calls;
    calls.login = &countedLogin;
    rig.view->setLiveClientCalls(calls);

    auto tile = rig.tile(2);
    auto item = makeDevice("Porch");
    item->webServerID = 40;
    // The same channel, 2, goes into the login record below; the client's events find the tile by
    // it.
    item->loginCH = 2;
    livetest::LoginOptions o;
    o.port = server.port();
    item->setPLoginStruct(std::make_shared<live_login_info>(livetest::makeLogin(2, o)));
    tile->initLogin(item);
    // The session dropped: the tile waits for its relogin.
    tile->setIViewStatus(kLost);
    tile->setIconView(kIconReload);

    rig.view->reloginForPad(tile);
    ASSERT_TRUE(view_test::runMainUntil([&] { return tile->iViewStatus() == kLive; }, 20))
        << "the relogin brought no session up; status " << tile->iViewStatus();
    // The tile can turn live before the worker has finished, so the end of the relogin is awaited
    // separately.
    EXPECT_TRUE(view_test::runMainUntil([&] { return !rig.view->getReloginStatus(); }, 10)) << "the worker ended";
    EXPECT_EQ(item->rtspHandShakeRet, 1);
    EXPECT_EQ(loginKeys(), std::vector<int>{2});
    // The server's own log confirms the count from the other side: one login, one DESCRIBE.
    EXPECT_EQ(linesStarting(server, "DESCRIBE "), 1u);
    EXPECT_TRUE(tile->bInitStatus) << "the login's outcome reached the tile";

    tile->doLogoutAction();
    EXPECT_EQ(tile->iViewStatus(), kLoggingOut);
    // The status changes at once, but the tile is freed by the client's end event, which needs the
    // main loop to run.
    ASSERT_TRUE(view_test::runMainUntil([&] { return tile->iViewStatus() == kFree && !tile->pCurItem(); }, 10))
        << "the logout's end never freed the tile";
    // The table is indexed from 0 and channels from 1, so channel 2 is entry 1.
    EXPECT_EQ(rig.table[1].logoutEnd, 1);
    EXPECT_EQ(loginKeys().size(), 1u);
}

}  // namespace
}  // namespace liveviewtest
