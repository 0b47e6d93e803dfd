// Leaving live view against the simulated device: the live client logs in for real, the
// device session closes the tunnel for real, the pacer detaches for real; the host notes each
// step, so the order of the teardown is asserted as it happened.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/DeviceSession.h"
#include "kit/RunLoop.h"
#include "kit/Timer.h"
#include "live/client/time_stream_controller.h"
#include "live_test_support.h"
#include "live_view_support.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"

using namespace liveviewtest;
using namespace std::chrono_literals;

namespace {

// A device that answers the handshake, then TEARDOWN, on every connection.
const char* const kScenario = R"({"listeners": [{"name": "rtsp", "protocol": "rtsp"}], "rtsp": {"steps": [
  {"expect": "DESCRIBE",
   "body": "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Live\r\nt=0 0\r\na=control:*\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n",
   "reply": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Type: application/sdp\r\nContent-Length: {body_length}\r\n\r\n{body}"},
  {"expect": "SETUP",
   "reply": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 12345678;timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"},
  {"expect": "PLAY",
   "reply": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 12345678;timeout=60\r\nRange: npt=0.000-\r\n\r\n"},
  {"expect": "TEARDOWN", "reply": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n\r\n", "close": true}]}})";

// The logout hook is a plain function pointer and cannot capture the fixture, so it finds the host
// here. SetUp points it at the current test's host and TearDown clears it; it owns nothing.
RecordingHost* g_host = nullptr;

// Live_Logout as the view calls it, noting whether the session's lockLiveLogin was held.
int notedLogout(int channel, int manualFree) {
    bool held = false;
    // The lock is tried from a second thread because a try by the thread that may already hold it
    // tells nothing reliable: it is undefined for a std::mutex and succeeds for a recursive one.
    // The join makes the result ready before it is read.
    std::thread([&] {
        held = !g_host->liveLogin.try_lock();
        if (!held) g_host->liveLogin.unlock();
    }).join();
    // Noted before the real logout starts, so anything noted as a consequence of the logout comes
    // later in the list.
    g_host->note("Live_Logout " + std::to_string(channel) + (held ? " locked" : " unlocked"));
    return Live_Logout(channel, manualFree);
}

// The audio output notes when it closes and whether the view's timers were stopped by then.
class NotingAudioOutput : public NullAudioOutput {
public:
    explicit NotingAudioOutput(VideoViewController* view) : view_(view) {}
    void close() override {
        // Only an output that is really open leaves a note, so closing it again adds nothing to
        // the expected steps.
        if (isOpen())
            g_host->note(std::string("audioClose timers ") +
                         (view_->viewTimer || view_->lifeTimer || view_->bTimerRun ? "running" : "stopped"));
        NullAudioOutput::close();
    }

private:
    // A plain pointer, because the view is handed this output as a shared pointer and a shared one
    // back would keep both alive.
    VideoViewController* view_;
};

// Polls every 5 ms and tests the condition before the deadline, so one that already holds succeeds
// at once. It does not run the main loop, so it suits only results that other threads produce.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class Teardown : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }

    void SetUp() override {
        ASSERT_TRUE(sim.ok()) << sim.error();
        g_host = host.get();
        // Clears out work an earlier test may have left on the shared main loop before this test's
        // view exists.
        kit::RunLoop::main().runUntilIdle();
        view = std::make_shared<VideoViewController>(host, table.records.get());
        LiveClientCalls calls;
        // Only the logout entry is replaced, and the replacement still calls Live_Logout, so the
        // session really ends.
        calls.logout = &notedLogout;
        view->setLiveClientCalls(calls);
        view->setAudioOutput(std::make_shared<NotingAudioOutput>(view.get()));
        pacer.init(nullptr, 0);
        // The host's callbacks lead to the real session and pacer, so a noted step also has its
        // real effect.
        host->onCloseNATT = [this](const std::shared_ptr<AddrItem>& item) { session.closeNATTConnection(item); };
        host->onUnAttach = [this](int channel) { pacer.unAttach(channel); };
    }
    void TearDown() override {
        pacer.stop();
        g_host = nullptr;
    }

    std::shared_ptr<AddrItem> device(const std::string& name) {
        auto item = makeDevice(name);
        item->deviceKind = 1;  // reached through the tunnel by its uuid
        item->isTimeStampControl = true;
        // Registers the uuid as a tunnel login, which is what the later close through
        // closeNATTConnection refers to.
        session.registerNATTLogin(item->uuid());
        return item;
    }

    // A real live session of the device on `channel`, up and playing.
    void login(const std::shared_ptr<AddrItem>& item, int channel) {
        livetest::LoginOptions o;
        o.port = sim.port("rtsp");
        live_login_info info = livetest::makeLogin(channel, o);
        live_callbacks cb = view->liveCallbacks(true);
        // Both flags are reset before the login, so the 1 awaited below and the logoutEnd checked
        // after the teardown can only come from this session. Channel 1 uses table slot 0.
        item->rtspHandShakeRet = 0;
        table[channel - 1].logoutEnd = 0;
        pacer.attach(channel, 1, 0, 0);
        ASSERT_EQ(Live_Login(&info, &cb), 1);
        ASSERT_TRUE(eventually([&] { return item->rtspHandShakeRet == 1; })) << sim.log();
        item->loginState = 2;
    }

    // The view shows pictures, its timers and its sound run.
    void showing() {
        // Sets everything the teardown has to undo, so the later checks for false or empty cannot
        // pass merely because nothing was started. The timer callbacks are empty since only the
        // timers' existence matters.
        view->setBReadyShow(true);
        view->viewTimer = kit::Timer::scheduled(std::chrono::seconds(1), true, [](kit::Timer&) {});
        view->bTimerRun = true;
        view->lifeTimer = kit::Timer::scheduled(std::chrono::seconds(60), false, [](kit::Timer&) {});
        view->bLifeTimeRun = true;
        // Without an open output NotingAudioOutput would stay silent and the audioClose step would
        // be absent.
        view->audioOutput()->open(320, false);
        view->bAudioOpen = true;
    }

    // Counts captured requests that begin with the method name; rfind with position 0 is a prefix
    // test, so the word elsewhere in a request does not count.
    size_t teardowns() {
        size_t count = 0;
        for (const std::string& request : sim.captured("rtsp", "rtsp"))
            if (request.rfind("TEARDOWN ", 0) == 0) ++count;
        return count;
    }

    // Destruction runs upwards from the last member: the view goes first, before the table whose
    // records it points to, and the simulated device goes last.
    testsupport::DevSim sim{kScenario};
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<testsupport::ScriptedTunnel> tunnel = std::make_shared<testsupport::ScriptedTunnel>();
    DeviceSession session{std::make_shared<testsupport::TestHost>(), tunnel};
    live::TimeStreamController pacer;
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
};

TEST_F(Teardown, OneDeviceLogsOutUnderTheLockThenClosesTunnelPacerTimersAudioAndRelayStatus) {
    auto item = device("Front door");
    view->setCurAddrItem(item);
    login(item, 1);
    showing();

    view->viewWillDisappear(true);

    // Compared right after the call returns, so all these steps must be noted synchronously. The
    // session is logged out before the tunnel under it is closed, and the timers have stopped
    // before the audio closes.
    EXPECT_EQ(host->taken(), (std::vector<std::string>{"livePushChannel 0", "Live_Logout 1 locked",
                                                        "closeNATT Front door", "unAttach 1",
                                                        "audioClose timers stopped", "relayStatusCleared"}));
    EXPECT_TRUE(view->bCloseView());
    EXPECT_FALSE(view->bReadyShow());
    EXPECT_EQ(item->loginState, 0);
    EXPECT_EQ(view->audioPacketSize, 0);
    EXPECT_FALSE(view->viewTimer || view->lifeTimer || view->bTimerRun || view->bLifeTimeRun);
    // The device saw the session end; the logout's end came back as the slot's logoutEnd.
    EXPECT_TRUE(eventually([&] { return teardowns() == 1; })) << sim.log();
    EXPECT_TRUE(eventually([&] { return table[0].logoutEnd == 1; }));
    EXPECT_TRUE(eventually([&] { return tunnel->closes == 1; }));
    {
        // The list of closed tunnels is shared with the code that closes them, so it is read under
        // the tunnel's lock.
        std::lock_guard guard(tunnel->lock);
        EXPECT_EQ(tunnel->closed, std::vector<std::string>{item->uuid()});
    }

    // Leaving again (the view already went) does nothing more.
    host->clear();
    view->bReleaseView = true;
    // Calls the teardown itself with the release mark set, so the empty list shows that this mark
    // alone is enough to stop a second round.
    view->doViewWillDisappear();
    EXPECT_TRUE(host->taken().empty());
}

TEST_F(Teardown, ADeviceLoggedInPerTileKeepsItsTunnelUntilItsLastTileLogsOut) {
    auto item = device("cam");
    item->isLoginMode = 1;
    // Two tiles share the one tunnel. The first logout brings the count from 2 to 1 and leaves the
    // tunnel open; the second brings it to 0, which is why closeNATT appears only after
    // "Live_Logout 2".
    item->indepLoginRefCount = 2;
    auto multi = std::make_shared<MultiItem>();
    multi->subItems = {makeSub(item, 1, 1, 1), makeSub(item, 2, 1, 2)};
    view->setCurMultiItem(multi);
    login(item, 1);
    login(item, 2);
    for (auto& sub : multi->subItems) sub->bLogined = true;
    showing();

    view->viewWillDisappear(true);

    EXPECT_EQ(host->taken(), (std::vector<std::string>{"livePushChannel 0", "Live_Logout 1 locked", "unAttach 1",
                                                        "Live_Logout 2 locked", "closeNATT cam", "unAttach 2",
                                                        "audioClose timers stopped", "relayStatusCleared"}));
    EXPECT_EQ(item->indepLoginRefCount, 0);
    EXPECT_EQ(item->loginState, 0);
    for (auto& sub : multi->subItems) {
        EXPECT_EQ(sub->loginCH, 0);
        EXPECT_EQ(sub->refCH, 0);
        EXPECT_FALSE(sub->bLogined);
    }
    // Each tile had its own session, so the device must see two TEARDOWN requests, and both table
    // slots must report their logout's end.
    EXPECT_TRUE(eventually([&] { return teardowns() == 2; })) << sim.log();
    EXPECT_TRUE(eventually([&] { return table[0].logoutEnd == 1 && table[1].logoutEnd == 1; }));
}

TEST_F(Teardown, ACoveredViewIsNotTornDown) {
    auto item = device("Front door");
    view->setCurAddrItem(item);
    // No session is opened in this test; the state is set by hand so that an unwanted teardown
    // would show as a change from 2.
    item->loginState = 2;
    view->setSubScreenFlag(1, true);  // analytics covers the view
    view->viewWillDisappear(true);
    EXPECT_TRUE(host->taken().empty());
    EXPECT_EQ(item->loginState, 2);
    // Closing the view takes the screen down first, then tears down once.
    view->closeLiveView(true);
    const auto steps = host->taken();
    // Stops the test on an empty list, since front() and back() below need at least one element.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "livePushChannel 0");
    // Only the first and last steps are pinned: the teardown begins before the view is popped, and
    // the pop comes after everything else.
    EXPECT_EQ(steps.back(), "popLiveView");
    EXPECT_TRUE(view->bReleaseView);
    host->clear();
    // closeLiveView has already set bReleaseView, so this later disappearance finds the work done
    // and must add no step.
    view->viewWillDisappear(true);  // the pop's disappearance
    EXPECT_TRUE(host->taken().empty());
}

}  // namespace
