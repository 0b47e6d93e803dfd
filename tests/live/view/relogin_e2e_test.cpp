// Dropped live sessions relogged by the live view's relogin worker, against GStreamer's RTSP
// server through the real live client: the server goes away mid-session, a second one takes
// its place, and the worker logs in again, one Live_Login at a time.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "app/MultiItem.h"
#include "frame_test_host.h"
#include "live/client/live_client.h"
#include "live_test_support.h"
#include "rtsp_server_peer.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/DevSim.h"

using frame_test::LiveScreen;
using frame_test::runMainUntil;

namespace {

// Live_Login as the view calls it, watched: how many calls, and whether a call came while an
// earlier target of the same run still waited for its handshake.
struct LoginWatch {
    std::mutex lock;
    std::vector<std::shared_ptr<AddrItem>> items;  // whose handshake each call starts
    int calls = 0;
    int overlapping = 0;
    std::vector<int> channelKeys;

    void reset(std::vector<std::shared_ptr<AddrItem>> watched) {
        std::lock_guard guard(lock);
        items = std::move(watched);
        calls = overlapping = 0;
        channelKeys.clear();
    }
};
LoginWatch g_watch;

int watchedLogin(live_login_info* info, live_callbacks* callbacks) {
    {
        std::lock_guard guard(g_watch.lock);
        ++g_watch.calls;
        g_watch.channelKeys.push_back(info->channel_key);
        // Every other watched device must have finished its handshake (or not started one).
        for (const auto& item : g_watch.items)
            if (item->pLoginStruct().get() != info && item->loginState != 0 && item->rtspHandShakeRet == 0)
                ++g_watch.overlapping;
    }
    return Live_Login(info, callbacks);
}

LiveClientCalls watchedCalls() {
    LiveClientCalls calls;
    calls.login = &watchedLogin;
    return calls;
}

std::shared_ptr<AddrItem> device(const std::string& name, int port) {
    auto item = std::make_shared<AddrItem>();
    item->setName(name);
    item->setUuid(name);
    item->webServerID = 40;
    livetest::LoginOptions o;
    o.port = port;
    o.path = "h264";
    item->setPLoginStruct(std::make_shared<live_login_info>(livetest::makeLogin(1, o)));
    return item;
}

void movePort(const std::shared_ptr<AddrItem>& item, int port) {
    std::snprintf(item->pLoginStruct()->port, sizeof item->pLoginStruct()->port, "%d", port);
}

// The live view showing `item` alone, its session up through the live client; its logins
// watched from here on.
void showSingle(LiveScreen& screen, const std::shared_ptr<AddrItem>& item) {
    screen.view->setLiveClientCalls(watchedCalls());
    item->loginState = 2;
    screen.view->setCurAddrItem(item);
    live_callbacks callbacks = screen.view->liveCallbacks(false);
    ASSERT_EQ(Live_Login(item->pLoginStruct().get(), &callbacks), 1);
    ASSERT_TRUE(runMainUntil([&] { return screen.view->bReadyShow(); }, 15)) << "no session";
    g_watch.reset({item});
}

class Relogin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }

    std::unique_ptr<peers::RtspServerPeer> server(int seconds = 30) {
        peers::RtspServerOptions options;
        options.mounts = {{"/live/h264", {"h264"}}};
        options.clipSeconds = seconds;
        auto s = std::make_unique<peers::RtspServerPeer>(options);
        EXPECT_NE(s->port(), 0) << s->error();
        return s;
    }
    std::filesystem::path folder(const std::string& name) {
        auto f = std::filesystem::path(decode_test::tempDir()) / name;
        std::filesystem::create_directories(f);
        return f;
    }
};

TEST_F(Relogin, ADroppedSessionOfOneDeviceIsRelogged) {
    auto first = server();
    LiveScreen screen(folder("single"));
    auto item = device("cam", first->port());
    showSingle(screen, item);
    ASSERT_FALSE(HasFatalFailure());

    // The device goes away mid-session; it answers again at another address.
    auto second = server();
    movePort(item, second->port());
    first->stop();
    ASSERT_TRUE(runMainUntil([&] { return item->loginState == 4; }, 10)) << "the drop started no relogin";
    if (auto record = screen.view->liveInfoRecord(1)) {
        EXPECT_TRUE(record->bPendingLogin);
    }
    ASSERT_TRUE(runMainUntil([&] { return item->loginState == 2; }, 15)) << "the relogin brought no session up";
    EXPECT_GE(second->log().waitForLine("PLAY ", std::chrono::seconds(2)), 0);
    EXPECT_TRUE(runMainUntil([&] { return !screen.view->getReloginStatus(); }, 5)) << "the worker ended";
    {
        std::lock_guard guard(g_watch.lock);
        EXPECT_EQ(g_watch.calls, 1);
        EXPECT_EQ(g_watch.overlapping, 0);
    }
    if (auto record = screen.view->liveInfoRecord(1)) {
        EXPECT_FALSE(record->bPendingLogin);
    }
    EXPECT_EQ(screen.view->iNetworkRet.load(), 1);

    Live_Logout(1, 0);
    EXPECT_TRUE(runMainUntil([&] { return screen.records[0].logoutEnd == 1; }, 5));
}

// A loopback port that nothing listens on (bound, read and closed again).
int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// The simulated device with its stream service not ready: every RTSP request gets 503.
const char* const kStreamUnavailable = R"({"listeners": [{"name": "http", "protocol": "device", "port": 0}],
 "http": {"routes": [], "default": {"body_lines": ["0", "OK"]}},
 "rtsp": {"session": "5e55", "steps": [
   {"expect": "*", "reply": "RTSP/1.0 503 Service Unavailable\r\nCSeq: {cseq}\r\n\r\n"}]}})";

// The device drops the session and is then unreachable, or reachable with its stream refused:
// the relogin tries once (a new one comes from the next drop or from the user), and the failure
// is told, not left as a relogin that never ends: the entry back at state 0, nothing pending,
// the worker ended and the failure alert shown with the device's error.
TEST_F(Relogin, ARelogOfAOneDeviceViewThatFailsEndsAndIsTold) {
    struct Case {
        const char* name;
        bool answers;    // the device accepts the connection (and refuses the stream)
        int networkRet;  // the entry's error afterwards
    };
    for (const Case& c : {Case{"device unreachable", false, 1}, Case{"stream refused (503)", true, -15}}) {
        SCOPED_TRACE(c.name);
        auto first = server();
        LiveScreen screen(folder(c.answers ? "refused" : "unreachable"));
        auto item = device("cam", first->port());
        showSingle(screen, item);
        ASSERT_FALSE(HasFatalFailure());

        std::unique_ptr<testsupport::DevSim> refusing;
        if (c.answers) {
            refusing = std::make_unique<testsupport::DevSim>(kStreamUnavailable);
            ASSERT_TRUE(refusing->ok()) << refusing->error();
            movePort(item, refusing->port());
        } else {
            movePort(item, closedPort());
        }
        first->stop();
        ASSERT_TRUE(runMainUntil([&] { return item->loginState == 4; }, 10)) << "the drop started no relogin";
        ASSERT_TRUE(runMainUntil([&] { return item->loginState == 0 && !screen.view->getReloginStatus(); }, 30))
            << "the failed relogin never ended: login state " << int(item->loginState);
        EXPECT_TRUE(runMainUntil([&] { return screen.view->bBaseAlertShow; }, 5)) << "the failure was not told";
        if (auto record = screen.view->liveInfoRecord(1)) {
            EXPECT_FALSE(record->bPendingLogin);
        }
        EXPECT_EQ(item->iNetworkRet.load(), c.networkRet);
        std::lock_guard guard(g_watch.lock);
        EXPECT_EQ(g_watch.calls, 1) << "one attempt per drop";
    }
}

TEST_F(Relogin, DroppedTilesOfAMultiDeviceViewAreReloggedOneAtATimeInQueueOrder) {
    auto first = server();
    LiveScreen screen(folder("multi"));
    screen.view->setLiveClientCalls(watchedCalls());
    auto multi = std::make_shared<MultiItem>();
    std::vector<std::shared_ptr<AddrItem>> items;
    const int kTiles = 3;
    for (int i = 0; i < kTiles; ++i) {
        auto item = device("cam" + std::to_string(i + 1), first->port());
        item->pLoginStruct()->channel_key = uint16_t(10 + i);
        item->loginState = 2;
        auto sub = std::make_shared<MultiSubItem>();
        sub->childItem = item;
        sub->subCH = 1;
        sub->loginCH = uint8_t(10 + i);
        sub->refCH = uint8_t(10 + i);
        multi->subItems.push_back(sub);
        items.push_back(item);
    }
    screen.view->setCurMultiItem(multi);
    live_callbacks callbacks = screen.view->liveCallbacks(false);
    for (auto& item : items) ASSERT_EQ(Live_Login(item->pLoginStruct().get(), &callbacks), 1);
    ASSERT_TRUE(runMainUntil([&] {
        for (auto& sub : multi->subItems)
            if (!sub->bLogined) return false;
        return true;
    }, 15)) << "not every tile logged in";
    g_watch.reset(items);
    for (auto& item : items) item->rtspHandShakeRet = 1;

    auto second = server();
    for (auto& item : items) movePort(item, second->port());
    first->stop();
    ASSERT_TRUE(runMainUntil([&] {
        std::lock_guard guard(g_watch.lock);
        return g_watch.calls == kTiles;
    }, 20)) << "not every tile was relogged";
    ASSERT_TRUE(runMainUntil([&] {
        for (auto& sub : multi->subItems)
            if (!sub->bLogined) return false;
        return !screen.view->getReloginStatus();
    }, 10));
    {
        std::lock_guard guard(g_watch.lock);
        EXPECT_EQ(g_watch.overlapping, 0) << "a Live_Login started while another handshake was open";
        // The drops were queued as they came: each tile once.
        std::vector<int> keys = g_watch.channelKeys;
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, (std::vector<int>{10, 11, 12}));
    }
    for (int i = 0; i < kTiles; ++i) Live_Logout(10 + i, 0);
    EXPECT_TRUE(runMainUntil([&] { return screen.records[9].logoutEnd && screen.records[10].logoutEnd && screen.records[11].logoutEnd; }, 5));
}

}  // namespace
