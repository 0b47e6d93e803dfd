// The playback container of the timeline type: no top controller of its own (its alerts go
// through the calendar screen), going to the background leaves the screen once however often
// the application reports it, leaving while the session's jobs still run frees nothing they
// use, and the play view's own alerts show over the container.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Control.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "playback/engine/ZKVPBEngine.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/PBScreens.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "playback/screens/PBWidgetHost.h"
#include "playback/widgets/CommonAlertView.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/screens/MainLoopWait.h"
#include "tests/playback/screens/StandInTimeLine.h"
#include "tests/playback/screens/RecordDaysScenario.h"
#include "tests/support/DevSim.h"

namespace {


// A four-channel recorder the session reads its device from (no connection is made here).
class RecorderHost : public PBTestHost {
public:
    RecorderHost() { port = 9; }
    std::optional<int> channelCountForPBTimelineSearch(Session) override { return 4; }
    std::optional<std::string> channelStrValForPBTimelineSearch(Session) override { return "1"; }
    std::optional<bool> isIPCAMForPBTimelineSearch(Session) override { return false; }
    std::optional<bool> isNVRForPBTimelineSearch(Session) override { return true; }
    std::optional<std::string> ipForPBTimelineSearch(Session) override { return "127.0.0.1"; }
    std::optional<int> portForPBTimelineSearch(Session) override { return port; }
    std::optional<std::string> usernameForPBTimelineSearch(Session) override { return "admin"; }
    std::optional<std::string> passwordForPBTimelineSearch(Session) override { return "admin123"; }
};

// The recorder holding minute searches 0.4 s, the test clock at 10:20 of its recorded day, and
// the real timeline screen registered.
struct SlowRecorder {
    explicit SlowRecorder(RecorderHost& host) : host_(host) {
        clock.clock().setWall(std::chrono::system_clock::from_time_t(pbMoment({2024, 3, 12, 10, 20, 0})));
        host.port = sim.port();
        screens::pbRegisterTimelineScreen();
        UtilityPB::shared().withCalendarFlag = false;
    }
    // Runs the main loop, the clock going 10 ms a turn, until `done`.
    template <class Done>
    bool pumpUntil(Done done) {
        return runMainUntil([&] {
            clock.advance(std::chrono::milliseconds(10));
            return done();
        });
    }
    // A type-0 container pushed on `nav`.
    std::shared_ptr<screens::PBTimelineSearchViewController> open(kit::NavigationController& nav) {
        auto container = screens::PBTimelineSearchViewController::create(&host_, nullptr, 0, nullptr, false,
                                                                        kit::Rect{0, 0, 390, 753});
        if (container) nav.pushViewController(container, false);
        return container;
    }

    testsupport::DevSim sim{recordDaysScenario(R"(, "search_delay_ms": {"record_min": 400})")};
    kit::TestClock clock;
    compat::LogCapture log;

private:
    RecorderHost& host_;
};

class TimelineContainer : public ::testing::Test {
protected:
    void SetUp() override {
        kit::RunLoop::main().runUntilIdle();
        PBTimelineSearchRefCnt::initTimelineSearchRefCnt();
        StandInTimeLine::registerAsTheTimeline();
    }
    void TearDown() override {
        pbScreens() = PBScreenFactory{};
        if (UtilityPB::exists()) UtilityPB::shared().withCalendarFlag = false;
        kit::RunLoop::main().runUntilIdle();
        // A download the screen started may still be failing its login: the engine's threads
        // end before the test does, not during the program's exit.
        EXPECT_TRUE(runMainUntil([] { return ZKVPB::TC.load() == 0; })) << ZKVPB::TC.load() << " engine threads";
    }

    // The navigation stack on a phone's screen, so that the screens' appearance steps run.
    std::shared_ptr<kit::Window> onScreen() {
        auto window = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        return window;
    }

    RecorderHost host;
    std::shared_ptr<kit::ViewController> home = std::make_shared<kit::ViewController>();
    std::shared_ptr<kit::NavigationController> nav = std::make_shared<kit::NavigationController>(home);
};

TEST_F(TimelineContainer, BackgroundLeavesOnceAndTheTimelineHasNoTopController) {
    auto container = screens::PBTimelineSearchViewController::create(&host, nullptr, 0, nullptr, false,
                                                                    kit::Rect{0, 0, 390, 753});
    ASSERT_TRUE(container);
    nav->pushViewController(container, false);
    ASSERT_EQ(nav->topViewController(), container.get());
    EXPECT_EQ(container->topViewController(), nullptr);

    container->handleAppInBackGround();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(nav->topViewController(), home.get()) << "the first report leaves the screen";

    // Shown again, a second report of the same stay in the background changes nothing.
    nav->pushViewController(container, false);
    container->handleAppInBackGround();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(nav->topViewController(), container.get());
    nav->popViewController(false);
}

// Leaving while a playback start and a minute search are under way: both go on after the
// container (and the session object in it) has gone, with the device model they were given (ASan
// reports a freed one); the controller is freed once they have ended.
TEST_F(TimelineContainer, LeavingWhileJobsRunKeepsTheirDeviceModel) {
    struct Case {
        const char* name;
        bool play;  // else a minute search, its answer held by the recorder
    } const cases[] = {{"playback start", true}, {"minute search", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlowRecorder rec(host);
        ASSERT_TRUE(rec.sim.ok()) << rec.sim.error();
        auto& sim = rec.sim;
        auto& log = rec.log;
        auto pumpUntil = [&](auto done) { return rec.pumpUntil(done); };
        auto container = rec.open(*nav);
        ASSERT_TRUE(container);
        auto* timeLine = container->timeLineController();
        ASSERT_TRUE(timeLine);
        // The day's minutes come (10 minutes before now lies on channel 1's bar).
        ASSERT_TRUE(pumpUntil([&] { return !timeLine->cgiTreadRunning() && timeLine->recordUnderCursor(); }))
            << sim.log();
        if (c.play) {
            // Once the session has begun, the job's next step hops to the main loop and reads the
            // device model: it waits there until the leave is done.
            ASSERT_EQ(timeLine->startPBMultiCHResult(), 1);
            ASSERT_TRUE(pumpUntil([&] { return log.contains("Start=2024/03/12 10:10:00"); })) << sim.log();
        } else {
            // The day before is asked first; its answer is held while the container goes.
            timeLine->recordSearch().updateRecordsDate(timeLine->selectedTime(), timeLine->selectedTime(), "1");
            ASSERT_TRUE(pumpUntil([&] { return log.contains("start_time=2024%2003%2011"); })) << sim.log();
        }
        nav->popViewController(false);
        std::weak_ptr<kit::ViewController> gone = container;
        container.reset();
        ASSERT_TRUE(gone.expired()) << "the container goes at once";
        EXPECT_TRUE(pumpUntil([&] { return log.contains("PBTimeLineController: released"); }))
            << "the controller goes once its jobs have ended";
    }
}

// The play view's leaving (an alert's OK, or after the record search it waited for) takes the
// screen off the navigation stack; before, nothing answered it and the screen stayed.
TEST_F(TimelineContainer, LeavingAfterTheSearchItWaitedForPopsTheScreen) {
    SlowRecorder rec(host);
    ASSERT_TRUE(rec.sim.ok()) << rec.sim.error();
    auto& sim = rec.sim;
    auto& log = rec.log;
    auto pumpUntil = [&](auto done) { return rec.pumpUntil(done); };
    auto container = rec.open(*nav);
    ASSERT_TRUE(container);
    auto* timeLine = container->timeLineController();
    ASSERT_TRUE(timeLine);
    ASSERT_TRUE(pumpUntil([&] { return !timeLine->cgiTreadRunning(); })) << sim.log();

    // A search under way: the leave waits for it, then the screen goes.
    timeLine->recordSearch().updateRecordsDate(timeLine->selectedTime(), timeLine->selectedTime(), "1");
    ASSERT_TRUE(pumpUntil([&] { return log.contains("start_time=2024%2003%2011"); })) << sim.log();
    ASSERT_TRUE(timeLine->handleWaitThread(screens::PBLeaveSender::PlayView));
    EXPECT_EQ(nav->topViewController(), container.get()) << "not before the search has ended";
    EXPECT_TRUE(pumpUntil([&] { return nav->topViewController() == home.get(); })) << sim.log();
    EXPECT_FALSE(timeLine->leaveWaitTimedOut());

    // A controller whose container is no longer the open one closes nothing.
    std::weak_ptr<kit::ViewController> gone = container;
    container.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_TRUE(pumpUntil([&] { return log.contains("PBTimeLineController: released"); }));
}

// On a phone the play view's own notices (no record, storage full, network gone) are presented
// from the screen's container; before, the real controller named no presenter and they were
// dropped, and with them their OK, which leaves the screen.
TEST_F(TimelineContainer, ANoRecordNoticeIsShownAndItsOKLeavesTheScreen) {
    auto window = onScreen();
    host.alertTexts = {{kPBAlertNoRecord, "No record data!"}, {kPBAlertOK, "OK"}};
    SlowRecorder rec(host);
    ASSERT_TRUE(rec.sim.ok()) << rec.sim.error();
    auto container = rec.open(*nav);
    ASSERT_TRUE(container);
    auto* timeLine = container->timeLineController();
    ASSERT_TRUE(timeLine);
    EXPECT_EQ(timeLine->alertViewController(), container.get());
    ASSERT_TRUE(rec.pumpUntil([&] { return !timeLine->cgiTreadRunning() && timeLine->recordUnderCursor(); }))
        << rec.sim.log();
    ASSERT_EQ(timeLine->startPBMultiCHResult(), 1);
    PBTimeLinePlayView* view = timeLine->pbTimeLinePlayView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(rec.pumpUntil([&] { return view->playBack() && view->playBack()->pbType() == 1; })) << rec.sim.log();

    view->errRecData();  // as the session reports it
    auto* alert = dynamic_cast<kit::AlertController*>(nav->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "No record data!");
    ASSERT_TRUE(alert->chooseAction("OK"));
    EXPECT_TRUE(rec.pumpUntil([&] { return nav->topViewController() == home.get(); }));

    // Gone once the window's pop has ended.
    std::weak_ptr<kit::ViewController> gone = container;
    container.reset();
    EXPECT_TRUE(rec.pumpUntil([&] { return gone.expired(); }));
    EXPECT_TRUE(rec.pumpUntil([&] { return rec.log.contains("PBTimeLineController: released"); }));
}

// Back from the host's time page the export dialog opens again: with the page's range when one
// came, with the clip's own range when the page was cancelled. A range arriving while no page is
// open is not taken.
TEST_F(TimelineContainer, TheTimePagesRangeReachesTheDialogOnReturn) {
    SlowRecorder rec(host);
    ASSERT_TRUE(rec.sim.ok()) << rec.sim.error();
    // On screen, so that the pages' appearance steps run.
    auto window = onScreen();
    auto container = rec.open(*nav);
    ASSERT_TRUE(container);
    auto* timeLine = container->timeLineController();
    ASSERT_TRUE(timeLine);
    ASSERT_TRUE(rec.pumpUntil([&] { return !timeLine->cgiTreadRunning(); })) << rec.sim.log();
    // The clip's own range, as a dialog opened on the screen shows it.
    timeLine->btnCut();
    const std::string own = timeLine->transcodeAlertView()->messageLabel()->text();
    timeLine->closeExportAlerts();
    const std::string typed = "2024/03/12 09:00:00\n|\n2024/03/12 09:20:00";
    struct Case {
        const char* name;
        bool pageOpen;
        std::optional<std::string> range;
        std::string shown;
    } const cases[] = {{"a range chosen", true, typed, typed},
                       {"the page cancelled", true, std::nullopt, own},
                       {"no page open", false, typed, own}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timeLine->isExternalTimeLayout = c.pageOpen;
        auto page = std::make_shared<kit::ViewController>();
        nav->pushViewController(page, false);
        container->popExternalTimeLayoutWithTimeStrVal(c.range);
        container->popExternalTimeLayoutWithFileSize(4096);
        nav->popViewController(false);
        kit::RunLoop::main().runUntilIdle();
        EXPECT_FALSE(timeLine->isExternalTimeLayout);
        if (!c.pageOpen) timeLine->btnCut();
        CommonAlertView* dialog = timeLine->transcodeAlertView();
        ASSERT_NE(dialog, nullptr) << "the dialog opens again on return";
        EXPECT_EQ(dialog->messageLabel()->text(), c.shown);
        // Cancelled, the dialog forgets the page's range.
        ASSERT_TRUE(rec.pumpUntil([&] { return dialog->visible(); }));
        dialog->button(0)->sendActions(unsigned(kit::ControlEvent::TouchDown));
        timeLine->btnCut();
        EXPECT_EQ(timeLine->transcodeAlertView()->messageLabel()->text(), own);
        ASSERT_TRUE(rec.pumpUntil([&] { return timeLine->transcodeAlertView()->visible(); }));
        timeLine->transcodeAlertView()->button(0)->sendActions(unsigned(kit::ControlEvent::TouchDown));
        ASSERT_TRUE(rec.pumpUntil([&] { return !timeLine->transcodeAlertView()->visible(); }));
    }
    timeLine->closeExportAlerts();
    nav->popViewController(false);
    window->setRootViewController(nullptr);
}

// A turn of the device: from its start until its animation has ended the container says it is
// rotating (the widgets ignore their scrolls meanwhile); the navigation bar goes in landscape,
// unless a channel page of the host is open, and comes back in portrait. Before, the container
// never said so and the bar stayed over the landscape picture.
TEST_F(TimelineContainer, ATurnIsReportedWhileItRunsAndTheBarFollowsIt) {
    auto window = onScreen();
    SlowRecorder rec(host);
    ASSERT_TRUE(rec.sim.ok()) << rec.sim.error();
    auto container = rec.open(*nav);
    ASSERT_TRUE(container);
    auto* timeLine = container->timeLineController();
    ASSERT_TRUE(timeLine);
    ASSERT_TRUE(rec.pumpUntil([&] { return !timeLine->cgiTreadRunning() && !nav->isTransitioning(); }));
    struct Case {
        const char* name;
        bool channelPage;
    } const cases[] = {{"plain playback", false}, {"a channel page open", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timeLine->isExternalCHLayout = c.channelPage;
        ASSERT_TRUE(window->deviceDidRotate(kit::Orientation::LandscapeLeft));
        EXPECT_TRUE(screens::pbCurrentContainerRotating());
        EXPECT_EQ(nav->isNavigationBarHidden(), !c.channelPage);
        EXPECT_TRUE(rec.pumpUntil([&] { return !screens::pbCurrentContainerRotating(); }));
        ASSERT_TRUE(window->deviceDidRotate(kit::Orientation::Portrait));
        EXPECT_TRUE(container->isDeviceRotating());
        EXPECT_FALSE(nav->isNavigationBarHidden());
        EXPECT_TRUE(rec.pumpUntil([&] { return !container->isDeviceRotating(); }));
    }
    timeLine->isExternalCHLayout = false;
    if (kit::Screen::main().orientation() != kit::Orientation::Portrait)
        window->deviceDidRotate(kit::Orientation::Portrait);
    nav->popViewController(false);
    window->setRootViewController(nullptr);
}

// The host's live view, as the container's live button reaches it.
struct LiveHost : PBTimelineSearchDelegate {
    LiveHost() { UtilityPB::shared().delegate = this; }
    ~LiveHost() override {
        if (UtilityPB::shared().delegate == this) UtilityPB::shared().delegate = nullptr;
    }
    bool clickedDownButtonLiveForPBTimelineSearch(Session session) override {
        asked.push_back(session);
        return true;
    }
    std::vector<Session> asked;
};

// The live button hands the session over to the host's live view and marks the screen as leaving
// for it; while a record search runs it waits for the search first. Before, the container had no
// live button and a wait that ended popped the screen without live view.
TEST_F(TimelineContainer, TheLiveButtonHandsOverToTheHostOnceTheSearchHasEnded) {
    SlowRecorder rec(host);
    ASSERT_TRUE(rec.sim.ok()) << rec.sim.error();
    auto container = rec.open(*nav);
    ASSERT_TRUE(container);
    LiveHost live;  // the session took the host's (no) delegate as it opened
    auto* timeLine = container->timeLineController();
    ASSERT_TRUE(timeLine);
    ASSERT_TRUE(rec.pumpUntil([&] { return !timeLine->cgiTreadRunning(); })) << rec.sim.log();

    timeLine->recordSearch().updateRecordsDate(timeLine->selectedTime(), timeLine->selectedTime(), "1");
    ASSERT_TRUE(rec.pumpUntil([&] { return rec.log.contains("start_time=2024%2003%2011"); })) << rec.sim.log();
    container->btnLive(true);
    EXPECT_TRUE(live.asked.empty()) << "not before the search has ended";
    EXPECT_FALSE(container->bLiveAction);
    ASSERT_TRUE(rec.pumpUntil([&] { return !live.asked.empty(); })) << rec.sim.log();
    EXPECT_EQ(live.asked, std::vector<PBTimelineSearchDelegate::Session>{container->pbTimelineSearch()});
    EXPECT_TRUE(container->bLiveAction);
    EXPECT_EQ(nav->topViewController(), container.get()) << "the host's live view leaves the screen, not the wait";

    // No search under way: at once; without a button the host is told without a session.
    container->btnLive(false);
    EXPECT_EQ(live.asked.size(), 2u);
    EXPECT_EQ(live.asked.back(), nullptr);
    nav->popViewController(false);
}

}  // namespace
