// The preview screen's own capture thread against the simulated hybrid recorder: the grid's
// tiles fill with the device's snapshots, and a screen that goes while its capture runs stops
// and joins it, nothing reaching it afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "app/PreviewHost.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Window.h"
#include "tests/app/session_support.h"
#include "tests/kit/test_peers.h"
#include "tests/support/DevSim.h"
#include "ui/settings/PreviewViewController.h"

namespace {

// The program around the screen: the real session, a preview folder, a reachable network.
struct ScreenHost final : PreviewHost {
    ScreenHost(DeviceSession& session, std::string root) : session(session), root(std::move(root)) {}
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& entry, void* in, void* ret) override {
        return session.normalCGIRequest(category, action, entry, in, ret);
    }
    void startTask(std::function<void()> work) override { session.startTask(std::move(work)); }
    std::string appPreviewTempPath() const override { return root; }
    void setIsPreviewSnapshotRun(bool on) override { snapshotRun = on; }

    // Held by reference, so the session has to outlive this host and whatever screen still uses
    // it.
    DeviceSession& session;
    std::string root;
    // Atomic because the capture sets it from its own thread while the test reads it from the main
    // one.
    std::atomic<bool> snapshotRun{false};
};

// Members are destroyed in reverse order of declaration: window and navigation, which hold the
// screen, go first, while the simulator, host, session and preview folder still exist. Keep that
// order when adding members.
class PreviewCaptureScreen : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Screen::main().configure(kit::phoneScreen());
        sim = std::make_unique<testsupport::DevSim>(testsupport::readFile(VM_DEVSIM_SCENARIOS "/preview-nvr.json"));
        ASSERT_TRUE(sim->ok()) << sim->error();
        entry = testsupport::makeSimulatedEntry(sim->port());
        entry->isDVRServer = 1;
        entry->videoSupportCH = 8;
    }
    // Mode 2 captures every channel of the device, mode 1 only those listed in `shot`. The fields
    // are set before the push because the tiles are already built from them when this returns.
    std::shared_ptr<PreviewViewController> open(int mode, std::vector<int> shot = {}) {
        auto screen = kit::make<PreviewViewController>(host);
        screen->mode = mode;
        screen->shotCHArr = std::move(shot);
        screen->curItem = entry;
        screen->multiCHCount = 8;
        // An empty controller lies at the bottom of the stack, so that popping the preview screen
        // really removes it.
        navigation = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        navigation->pushViewController(screen, false);
        kit::RunLoop::main().runUntilIdle();
        return screen;
    }
    // Runs the main loop (real time, bounded) until `done`.
    template <class Pred> bool pumpUntil(Pred done) {
        // The loop is run before each check, since work queued for the main thread would otherwise
        // never reach the tiles that `done` looks at.
        return testpeers::eventually([&] {
            kit::RunLoop::main().runUntilIdle();
            return done();
        }, std::chrono::seconds(60));
    }
    size_t snapshotRequests() const {
        size_t n = 0;
        // The comparison adds 0 or 1, so login and capability requests are left out of the count.
        for (const std::string& t : testsupport::capturedTargets(*sim)) n += t.find("Video.cgi") != std::string::npos;
        return n;
    }

    testpeers::TempDir root;
    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    std::shared_ptr<testsupport::ScriptedTunnel> tunnel = std::make_shared<testsupport::ScriptedTunnel>();
    DeviceSession session{sessionHost, tunnel};
    std::shared_ptr<ScreenHost> host = std::make_shared<ScreenHost>(session, root.path().string());
    std::unique_ptr<testsupport::DevSim> sim;
    std::shared_ptr<AddrItem> entry;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
};

}  // namespace

TEST_F(PreviewCaptureScreen, GridTilesShowTheDevicesSnapshots) {
    auto screen = open(2);
    ASSERT_EQ(screen->tiles().size(), 8u);
    // A filled tile is told from an empty one by its width alone, so no stored picture may be as
    // wide as the placeholder.
    const int placeholder = screen->tiles()[0]->image().pixelWidth();
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& tile : screen->tiles())
            if (tile->image().isNull() || tile->image().pixelWidth() == placeholder) return false;
        // Waiting for the thread's end as well makes the request count below final.
        return !screen->isCaptureThreadRun;
    })) << sim->log();
    // large, medium, small, portrait as stored.
    const int widths[] = {480, 640, 1920, 540};
    // Tile i shows channel i + 1. Channel 3 keeps its 1920 pixels because its file is not above
    // the shrinking limit.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(screen->tiles()[i]->image().pixelWidth(), widths[i]) << i;
    EXPECT_EQ(screen->tiles()[3]->image().pixelHeight(), 960);
    // The preview folder starts empty, so each of the 8 channels costs one request.
    EXPECT_EQ(snapshotRequests(), 8u);
    navigation->popViewController(false);
    kit::RunLoop::main().runUntilIdle();
}

TEST_F(PreviewCaptureScreen, ALeavingScreenStopsAndJoinsItsCapture) {
    // Slow pictures keep the capture busy when the screen goes.
    std::string scenario = testsupport::readFile(VM_DEVSIM_SCENARIOS "/preview-nvr.json");
    // 19 is the length of the text being replaced. Should the scenario no longer contain it, find
    // gives npos and replace throws, so the test cannot run without the delay.
    scenario.replace(scenario.find("\"default\": \"medium\""), 19, "\"default\": \"medium\", \"delay_ms\": 300");
    sim = std::make_unique<testsupport::DevSim>(scenario);
    ASSERT_TRUE(sim->ok()) << sim->error();
    // The new simulator has its own port, so the entry from SetUp cannot be reused.
    entry = testsupport::makeSimulatedEntry(sim->port());
    entry->isDVRServer = 1;
    entry->videoSupportCH = 8;

    // Watches the screen without keeping it alive; the inner block drops the test's own reference.
    std::weak_ptr<PreviewViewController> weak;
    {
        auto screen = open(1, {1, 2, 3, 4, 5, 6, 7, 8});
        weak = screen;
        // One request seen means the capture is under way; the second condition ends the wait
        // early if the thread has already finished.
        ASSERT_TRUE(pumpUntil([&] { return snapshotRequests() >= 1 || !screen->isCaptureThreadRun; }));
        navigation->popViewController(false);
        kit::RunLoop::main().runUntilIdle();
    }
    navigation.reset();
    window.reset();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(weak.expired());  // destroyed, its thread joined
    const size_t asked = snapshotRequests();
    // Longer than two delayed pictures (2 x 300 ms), so a capture still running would show up as a
    // further request.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(snapshotRequests(), asked);
    EXPECT_FALSE(host->snapshotRun);
}
