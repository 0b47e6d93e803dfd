// The range-playback controller: the host's start text opens the playback (or nothing), the
// opening runs off the main thread behind a waiting view with the interface locked, and the
// exit stops the session on the controller's own queue. The range view is a scripted stand-in
// whose opening blocks on a latch: a slow device the real engine cannot stage on demand.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "kit/Timer.h"
#include "kit/Window.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/screens/PBPlayControllers.h"
#include "playback/widgets/LoadingOverlays.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/engine/objects/PBTestRecorder.h"
#include "tests/playback/screens/LocalZone.h"

namespace {

// Answers the three host questions from plain fields and ignores the session. An unset field means
// the host gives no answer, which differs from answering with an empty text.
class StartTextHost : public PBTestHost {
public:
    std::optional<std::string> startText, endText, filePath;
    std::optional<std::string> pbDLStartTimeForPBTimelineSearch(Session) override { return startText; }
    std::optional<std::string> pbDLEndTimeForPBTimelineSearch(Session) override { return endText; }
    std::optional<std::string> pbDLFilePathForPBTimelineSearch(Session) override { return filePath; }
};

// Notes what the controller asks of the range view, so a test can check order, arguments and
// thread. The end text and folder setters keep their value but add nothing to `calls`.
class RangeViewStandIn : public PBEditPlayViewPort {
public:
    std::shared_ptr<kit::View> root = kit::make<kit::View>(kit::Rect{0, 0, 320, 480});
    PBEditPlayView session;
    // Not guarded by the mutex. The opening and `preRelease`, which the tests expect off the main
    // thread, therefore write to the other fields and leave this list alone.
    std::vector<std::string> calls;
    // Stays empty until an opening has got past the latch, so an empty value after the wait means
    // nothing was opened. The tests read it once `isOpening()` is false.
    std::optional<std::pair<std::time_t, std::time_t>> opened;
    std::string endText, dirPath;
    // Atomic because the main thread polls `enteredOpen` while the opening is still blocked on
    // another thread.
    std::atomic<bool> enteredOpen{false}, openedOnMain{false}, releasedOnMain{false};
    std::atomic<int> releases{0};

    // Call this before building the controller, because the constructor starts the opening and an
    // unheld latch lets it run straight through.
    void hold() {
        std::lock_guard lock(m);
        held = true;
    }
    // The flag changes under the mutex so the waiting thread cannot miss it. The notify comes
    // after the unlock, so the woken thread does not stop again on the mutex. Harmless when
    // nothing is held.
    void release() {
        {
            std::lock_guard lock(m);
            held = false;
        }
        cv.notify_all();
    }

    std::shared_ptr<kit::View> playView() override { return root; }
    PBEditPlayView* editPlayView() override { return &session; }
    void initSubViews() override { calls.push_back("initSubViews"); }
    void initPBFileActionForPushNotifyWithUUID() override { calls.push_back("pushNotify"); }
    void setPbDLEndTime(const std::string& t) override { endText = t; }
    void setBKPlaybackPath(const std::string& p) override { dirPath = p; }
    bool initPlayBackWithDeviceInfo(DeviceInfo&, int, std::time_t start, std::time_t end,
                                    const PBHWDecodingParams*) override {
        // Stored before `enteredOpen`, so whoever sees that flag set also reads the right thread
        // here.
        openedOnMain = kit::RunLoop::main().isCurrent();
        enteredOpen = true;
        std::unique_lock lock(m);
        // Returns at once when not held. The limit lets the opening go on after 30 seconds even if
        // a failed test never calls `release`.
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return !held; });
        opened = std::make_pair(start, end);
        return true;
    }
    void restartPlaybackWithDeviceInfo(DeviceInfo&, int, double start, double end) override {
        // The times arrive as doubles. Cutting them to whole seconds gives text such as
        // "restart:1704164645-1704164825", where `std::to_string` on a double would add six
        // decimals.
        calls.push_back("restart:" + std::to_string(int64_t(start)) + "-" + std::to_string(int64_t(end)));
    }
    void setIsRelease(bool) override { calls.push_back("setIsRelease"); }
    void dismissAllAlertViews() override { calls.push_back("dismissAllAlertViews"); }
    void preRelease() override {
        releasedOnMain = kit::RunLoop::main().isCurrent();
        // As the range view: the release marks the view on the main loop and waits for it.
        if (releaseOnMainLoop) kit::RunLoop::main().postAndWait([] {});
        // Counted last, so a release shows up in `releases` only after its wait for the main loop
        // has ended.
        ++releases;
    }
    // Once set, `preRelease` cannot finish unless something serves the main loop. Set it before
    // the exit.
    bool releaseOnMainLoop = false;

private:
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
};

class RangeController : public screenstest::LocalZoneTest {
protected:
    void SetUp() override {
        LocalZoneTest::SetUp();
        // Runs whatever is still queued on the shared main loop, so it does not land in the middle
        // of this test.
        kit::RunLoop::main().runUntilIdle();
        // The expected end times rest on this value: 1704164645 + 180 = 1704164825.
        pbLibraryValues().playbackWindowSeconds = 180;
        // The interface lock is checked on this controller's view, so it has to be in the key
        // window before a playback controller is built.
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT may leave the latch held. Letting go comes first,
        // then the loop is drained while the fixture's members still exist.
        stand->release();
        kit::RunLoop::main().runUntilIdle();
        LocalZoneTest::TearDown();
    }

    StartTextHost host;
    DeviceInfo device;
    std::shared_ptr<RangeViewStandIn> stand = std::make_shared<RangeViewStandIn>();
    std::shared_ptr<kit::Window> window = std::make_shared<kit::Window>(kit::Rect{0, 0, 320, 480});
    std::shared_ptr<kit::ViewController> root = std::make_shared<kit::ViewController>();
};

TEST_P(RangeController, StartTextsOpenTheirRangeOrNothing) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::time_t, std::time_t>> range;
    };
    // The same numbers are expected in both zones, so the texts count as UTC. Text after the
    // seconds is ignored, while missing seconds or dashes open nothing. The 1969 text is -1 in
    // UTC; read as New York time it would be 17999 and look valid.
    const std::vector<Case> cases = {
        {"2024/1/2 3:4:5", std::make_pair(1704164645, 1704164825)},  // 03:04:05-03:07:05 UTC
        {"2024/01/02 03:04:05 extra", std::make_pair(1704164645, 1704164825)},
        {"2024/1/2 3:4", std::nullopt},
        {"2024-1-2 3:4:5", std::nullopt},
        {"", std::nullopt},
        {"1969/12/31 23:59:59", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh view for each text, so `opened` from the previous case cannot pass for this one.
        auto view = std::make_shared<RangeViewStandIn>();
        host.startText = c.text;
        PBRangePlayController controller(view, &device, 1, nullptr);
        // Checked before the main loop runs. Nothing holds the opening here, so this relies on the
        // waiting view staying up until the loop is served.
        EXPECT_EQ(controller.pbLoadingView() != nullptr, c.range.has_value()) << "waiting view";
        ASSERT_TRUE(pbtest::mainUntil([&] { return !controller.isOpening(); }, 30));
        EXPECT_EQ(view->opened, c.range);
        EXPECT_FALSE(view->openedOnMain);
        EXPECT_EQ(controller.pbLoadingView(), nullptr);
    }
    host.startText.reset();  // the host does not answer
    PBRangePlayController none(stand, &device, 1, nullptr);
    EXPECT_FALSE(none.isOpening());
}

TEST_P(RangeController, TheMainLoopKeepsFiringTimersDuringASlowOpening) {
    host.startText = "2024/1/2 3:4:5";
    host.endText = "2024/1/2 3:7:5";
    host.filePath = "/data/recordings/range_0001.zkv";
    stand->hold();
    PBRangePlayController controller(stand, &device, 1, nullptr);
    // The end text is passed on as written. The view gets the file's folder without the last path
    // part, while the shared `UtilityPB` keeps the full path. All of it is in place when the
    // constructor returns.
    EXPECT_EQ(stand->endText, "2024/1/2 3:7:5");
    EXPECT_EQ(stand->dirPath, "/data/recordings");
    EXPECT_EQ(UtilityPB::shared().downloadFilePath, "/data/recordings/range_0001.zkv");
    ASSERT_TRUE(controller.isOpening());
    ASSERT_TRUE(controller.pbLoadingView());
    // The waiting view sits inside the range view, but the lock applies to the window's root view.
    EXPECT_EQ(controller.pbLoadingView()->superview(), stand->root.get());
    EXPECT_FALSE(root->view()->isUserInteractionEnabled()) << "the interface is locked";
    int fired = 0;
    auto timer = kit::Timer::scheduled(std::chrono::milliseconds(5), true, [&](kit::Timer&) { ++fired; });
    // The timer fires from the main loop, so five shots with `enteredOpen` set show that the loop
    // is free while the opening is blocked elsewhere.
    ASSERT_TRUE(pbtest::mainUntil([&] { return fired >= 5 && stand->enteredOpen; }, 30));
    EXPECT_TRUE(controller.isOpening()) << "still opening while the timers fired";
    // The timer's callback holds a reference to the local `fired`, so it must stop before the test
    // returns.
    timer->invalidate();
    stand->release();
    ASSERT_TRUE(pbtest::mainUntil([&] { return !controller.isOpening(); }, 30));
    EXPECT_EQ(controller.pbLoadingView(), nullptr);
    EXPECT_TRUE(root->view()->isUserInteractionEnabled());
    EXPECT_EQ(stand->opened, std::make_pair(std::time_t(1704164645), std::time_t(1704164825)));
}

TEST_P(RangeController, ImportedFileOpensNothingAndTheExitStopsOffTheMainThreadOnce) {
    host.startText = "2024/1/2 3:4:5";
    {
        PBRangePlayController controller(stand, &device, 2, nullptr);
        // With 2 as the third argument even a valid start text opens nothing. The range is still
        // worked out and kept, as the restart below shows.
        EXPECT_FALSE(controller.isOpening());
        EXPECT_FALSE(stand->enteredOpen);
        controller.restartPBEditPlayViewDL(device);
        EXPECT_EQ(stand->calls.back(), "restart:1704164645-1704164825");
        controller.exitPBEditPlayController();
        controller.exitPBEditPlayController();
        // Shows the order of the exit's last two steps. That the second exit adds no release is
        // read from the counter further down.
        EXPECT_EQ((std::vector<std::string>(stand->calls.end() - 2, stand->calls.end())),
                  (std::vector<std::string>{"setIsRelease", "dismissAllAlertViews"}));
        // `releaseOnMainLoop` is off here, so the release needs nothing from the main thread and
        // can finish during this wait.
        ASSERT_TRUE(controller.queueBKProc().waitUntilAllOperationsAreFinished(std::chrono::seconds(30)));
    }
    kit::RunLoop::main().runUntilIdle();
    // Read after the destructor and a drained loop, so a further release from either would be
    // counted too.
    EXPECT_EQ(stand->releases.load(), 1);
    EXPECT_FALSE(stand->releasedOnMain);
}

// The program ending: the controller goes on the main thread right after its exit, while the
// exit's release waits for the main loop; the two must not wait for each other.
TEST_P(RangeController, GoingOnTheMainThreadRightAfterTheExitFinishesTheRelease) {
    host.startText = "2024/1/2 3:4:5";
    stand->releaseOnMainLoop = true;
    {
        PBRangePlayController controller(stand, &device, 2, nullptr);
        controller.exitPBEditPlayController();
    }
    // Checked before the loop is drained, so the release must already be complete when the
    // destructor returns.
    EXPECT_EQ(stand->releases.load(), 1);
    kit::RunLoop::main().runUntilIdle();
}

TEST_P(RangeController, PushNoticeMarksTheViewBeforeOpening) {
    host.startText = "2024/1/2 3:4:5";
    PBRangePlayController controller(stand, &device, 3, nullptr);
    // The list can be compared exactly while the opening runs, since the opening adds nothing to
    // `calls`.
    EXPECT_EQ(stand->calls, (std::vector<std::string>{"initSubViews", "pushNotify"}));
    ASSERT_TRUE(pbtest::mainUntil([&] { return !controller.isOpening(); }, 30));
    EXPECT_TRUE(stand->opened.has_value());
}

INSTANTIATE_TEST_SUITE_P(Zones, RangeController, ::testing::Values("UTC", "America/New_York"),
                         screenstest::zoneTestName);

}  // namespace
