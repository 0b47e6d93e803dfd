// The range screen in its container, as the program opens it: a start that fails (the recorder
// refuses the connection) removes this session's partial download, but never a received
// recording (type 2), which the container restarts on the host's word; a notification's range
// (type 3) offers the reload instead; a phone shows the screen's alerts from the container.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Window.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/PBScreens.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/engine/objects/UtilityBase.h"
#include "playback/engine/objects/PlayBack.h"
#include "playback/screens/PBEditPlayFiles.h"
#include "playback/screens/PBEditPlayView.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/engine/objects/PBTestRecorder.h"

namespace {

namespace fs = std::filesystem;

// A loopback port nobody listens on: bound, then let go.
int refusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        ::close(fd);
        return 0;
    }
    ::close(fd);
    return ntohs(a.sin_port);
}

// A one-channel recorder at a refused port, a range start and the file the range goes to.
class RangeHost : public PBTestHost {
public:
    std::optional<int> channelCountForPBTimelineSearch(Session) override { return 1; }
    std::optional<std::string> channelStrValForPBTimelineSearch(Session) override { return "1"; }
    std::optional<int> channelForPBTimelineSearch(Session) override { return 1; }
    std::optional<bool> isIPCAMForPBTimelineSearch(Session) override { return false; }
    std::optional<bool> isNVRForPBTimelineSearch(Session) override { return true; }
    std::optional<std::string> ipForPBTimelineSearch(Session) override { return "127.0.0.1"; }
    std::optional<int> portForPBTimelineSearch(Session) override { return port; }
    std::optional<std::string> usernameForPBTimelineSearch(Session) override { return "admin"; }
    std::optional<std::string> passwordForPBTimelineSearch(Session) override { return "admin123"; }
    std::optional<std::string> pbDLStartTimeForPBTimelineSearch(Session) override { return "2024/1/2 3:4:5"; }
    std::optional<std::string> pbDLFilePathForPBTimelineSearch(Session) override { return file.string(); }
    int port = refusedPort();
    fs::path file;
};

// The library and the range screen set up as the program does; a fresh folder `name` with its
// Documents is answered.
fs::path setUpRangeScreen(const char* name) {
    kit::RunLoop::main().runUntilIdle();
    UtilityBase::globalInit();
    PBTimelineSearchRefCnt::initTimelineSearchRefCnt();
    screens::pbRegisterRangeScreen();
    const fs::path dir = decode_test::tempDir() + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir / "Documents");
    PBTimeLinePlayView::setDocumentsDirectory((dir / "Documents").string());
    return dir;
}

// Undoes `setUpRangeScreen` once the last view has cleaned up.
void tearDownRangeScreen(const fs::path& dir) {
    pbScreens() = PBScreenFactory{};
    kit::RunLoop::main().runUntilIdle();
    PBEditPlayFiles::shared().waitClearTemporaryDirectories();
    fs::remove_all(dir);
}

TEST(RangeContainer, AFailedStartRemovesOnlyThisSessionsDownloadNeverAReceivedRecording) {
    const fs::path dir = setUpRangeScreen("range-container");
    RangeHost host;
    host.alertTexts = {{kPBAlertDownloadFailed, "Download failed!"}};
    ASSERT_NE(host.port, 0);
    compat::LogCapture log;
    auto released = [&] {
        int n = 0;
        for (const std::string& l : log.lines()) n += l.find("PBEditPlayView deallocPlayBack") != std::string::npos;
        return n;
    };
    auto home = std::make_shared<kit::ViewController>();
    auto nav = std::make_shared<kit::NavigationController>(home);

    struct Case {
        const char* name;
        int type;
        bool kept;
        bool reload;
    };
    for (const Case c : {Case{"a download of a list's range", 1, false, false},
                         Case{"a received recording", 2, true, false},
                         Case{"a notification's range", 3, false, true}}) {
        SCOPED_TRACE(c.name);
        host.file = dir / ("range_" + std::to_string(c.type) + ".zkv");
        std::ofstream(host.file) << "recorded";
        auto container = screens::PBTimelineSearchViewController::create(&host, nullptr, c.type, nullptr, false,
                                                                        kit::Rect{0, 0, 390, 753});
        ASSERT_TRUE(container);
        nav->pushViewController(container, false);
        // A received recording opens nothing by itself; the host restarts it.
        if (c.type == 2) container->pbTimelineSearch()->restartPlayback();
        auto* view = dynamic_cast<screens::PBEditPlayView*>(UtilityPB::shared().pbTimelineSearch->pbEditPlayController()
                                                                ->editPlayView());
        ASSERT_TRUE(view);
        if (!c.kept) {
            // The failure removes the download on the high-priority queue.
            EXPECT_TRUE(pbtest::mainUntil([&] { return !fs::exists(host.file); }, 60));
            kit::RunLoop::main().runUntilIdle();
            ASSERT_TRUE(view->reloadBKView());
            EXPECT_EQ(view->reloadBKView()->alpha(), c.reload ? 1.0 : 0.0) << "the reload overlay";
        } else {
            // The restart runs on the high-priority queue (with the main loop's help) and posts the
            // failure before it ends; a removal the failure queued would run there too.
            auto idle = [] { return pbHighPriorityQueue().operationCount() == 0; };
            EXPECT_TRUE(pbtest::mainUntil(idle, 60));
            for (int i = 0; i < 2; ++i) {
                kit::RunLoop::main().runUntilIdle();
                EXPECT_TRUE(pbtest::mainUntil(idle, 30));
            }
            EXPECT_TRUE(fs::exists(host.file));
        }
        // Leaving stops the view off the main thread; it needs the main loop meanwhile.
        const int before = released();
        container->pbTimelineSearch()->exitPBTimelineSearch();
        EXPECT_TRUE(pbtest::mainUntil([&] { return released() > before; }, 60));
        nav->popViewController(false);
        container.reset();
        pbtest::mainUntil([] { return PBTimelineSearchRefCnt::timelineSearchRefCnt() == 0; }, 60);
    }
    tearDownRangeScreen(dir);
}

// A phone shows the range screen's alerts from the container while it is the screen on top;
// covered by another screen, the alert is not shown over that one.
TEST(RangeContainer, ItsAlertIsPresentedFromTheContainerWhenOnTop) {
    const fs::path dir = setUpRangeScreen("range-alert");
    RangeHost host;
    host.alertTexts = {{kPBAlertDownloadFailed, "Download failed!"}};
    ASSERT_NE(host.port, 0);
    for (const bool covered : {false, true}) {
        SCOPED_TRACE(covered ? "covered" : "on top");
        auto nav = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
        auto window = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        host.file = dir / "range.zkv";
        std::ofstream(host.file) << "partial";
        auto container = screens::PBTimelineSearchViewController::create(&host, nullptr, 1, nullptr, false,
                                                                        kit::Rect{0, 0, 390, 753});
        ASSERT_TRUE(container);
        nav->pushViewController(container, false);
        auto cover = std::make_shared<kit::ViewController>();
        if (covered) nav->pushViewController(cover, false);
        // The refused start shows its alert, then removes the download.
        EXPECT_TRUE(pbtest::mainUntil([&] { return !fs::exists(host.file); }, 60));
        kit::RunLoop::main().runUntilIdle();
        // The navigation stack presents whatever its screens present.
        auto* alert = dynamic_cast<kit::AlertController*>(nav->presentedViewController());
        if (covered) {
            EXPECT_EQ(alert, nullptr);
        } else {
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->alertTitle(), "Download failed!");
            nav->dismiss(false);
        }
        container->pbTimelineSearch()->exitPBTimelineSearch();
        nav->popToRootViewController(false);
        container.reset();
        EXPECT_TRUE(pbtest::mainUntil([] { return PBTimelineSearchRefCnt::timelineSearchRefCnt() == 0; }, 60));
        kit::RunLoop::main().runUntilIdle();
    }
    tearDownRangeScreen(dir);
}

// Holds the engine's session starts at the gate from the `hold`-th on until let go.
class StartGate {
public:
    explicit StartGate(int hold) : hold_(hold), saved_(playBackEngineCalls()) {
        playBackEngineCalls().add = [this, next = saved_.add](ZKVPB_HANDLE* h, const int* id, tagZKVPB_DL* dl, int n,
                                                              uint8_t type) {
            {
                std::unique_lock lock(mutex_);
                if (++calls_ >= hold_) {
                    held_ = true;
                    changed_.wait(lock, [this] { return open_; });
                    held_ = false;
                }
            }
            return next(h, id, dl, n, type);
        };
    }
    ~StartGate() {
        open();
        playBackEngineCalls() = saved_;
    }
    bool held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    const int hold_;
    PlayBackEngineCalls saved_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool held_ = false, open_ = false;
};

// A start in flight while the host restarts the range (a new device model replaces the one the
// start was given) or while a page turn restarts it and the screen is left: whatever the start
// reads afterwards must still be there.
TEST(RangeContainer, AStartInFlightKeepsItsDeviceModel) {
    const fs::path dir = setUpRangeScreen("range-in-flight");
    pbLibraryValues().downloadResolutionIndex = 6;
    DeviceInfo pointed;
    auto sim = pbtest::serveRecording(decode_test::clip("h264"), pointed, 1704164645);  // 2024-01-02 03:04:05 UTC
    ASSERT_TRUE(sim->ok()) << sim->error();
    RangeHost host;
    host.port = sim->port();
    compat::LogCapture log;
    auto count = [&](const char* text) {
        int n = 0;
        for (const std::string& l : log.lines()) n += l.find(text) != std::string::npos;
        return n;
    };
    auto home = std::make_shared<kit::ViewController>();
    auto nav = std::make_shared<kit::NavigationController>(home);
    auto idle = [] { return pbHighPriorityQueue().operationCount() == 0; };

    struct Case {
        const char* name;
        bool pageTurn;  // else the host restarts while the first start is held
    } const cases[] = {{"host restart", false}, {"page turn, then leaving", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.file = dir / (std::string("range_") + (c.pageTurn ? "turn" : "restart") + ".zkv");
        StartGate gate(c.pageTurn ? 2 : 1);
        auto container = screens::PBTimelineSearchViewController::create(&host, nullptr, 1, nullptr, false,
                                                                        kit::Rect{0, 0, 390, 753});
        ASSERT_TRUE(container);
        nav->pushViewController(container, false);
        auto* view = dynamic_cast<screens::PBEditPlayView*>(UtilityPB::shared().pbTimelineSearch->pbEditPlayController()
                                                                ->editPlayView());
        ASSERT_TRUE(view);
        const int released = count("PBEditPlayView deallocPlayBack");
        if (!c.pageTurn) {
            ASSERT_TRUE(pbtest::mainUntil([&] { return gate.held(); })) << sim->log();
            container->pbTimelineSearch()->restartPlayback();
            gate.open();
            // The held start finishes and shows its session; the restart then replaces it.
            EXPECT_TRUE(pbtest::mainUntil([&] { return view->playBack() && idle(); })) << sim->log();
            EXPECT_TRUE(pbtest::mainUntil([&] { return view->playBack() != nullptr; })) << sim->log();
        } else {
            ASSERT_TRUE(pbtest::mainUntil([&] { return view->playBack() != nullptr; })) << sim->log();
            view->restartPlaybackWithChannel(2);
            ASSERT_TRUE(pbtest::mainUntil([&] { return gate.held(); })) << sim->log();
        }
        container->pbTimelineSearch()->exitPBTimelineSearch();
        nav->popViewController(false);
        std::weak_ptr<kit::ViewController> gone = container;
        container.reset();
        EXPECT_TRUE(gone.expired()) << "the container goes at once";
        gate.open();
        EXPECT_TRUE(pbtest::mainUntil([&] { return idle() && count("PBEditPlayView deallocPlayBack") > released; }))
            << "the view's session stops";
        EXPECT_TRUE(pbtest::mainUntil([] { return PBTimelineSearchRefCnt::timelineSearchRefCnt() == 0; }, 60));
        kit::RunLoop::main().runUntilIdle();
    }
    tearDownRangeScreen(dir);
}

}  // namespace
