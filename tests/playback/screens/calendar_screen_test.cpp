// The calendar screen end to end against devsim's recorder: the layout its screen width takes,
// rings on exactly the scripted record days, a day without records keeps play disabled, the
// needle reads "00:00:00" off the day, a recorded day draws its bars, play pushes the timeline
// screen which starts at the chosen time, a running record search shows its waiting indicator,
// a refused record query leaves the back button, and alerts show from the screen on top.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/UtilityBase.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBCalendarController.h"
#include "playback/screens/PBCalendarViewController.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "playback/widgets/CommonAlertView.h"
#include "playback/widgets/LoadingOverlays.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/screens/RecordDaysScenario.h"
#include "tests/support/DevSim.h"

namespace {

using namespace std::chrono_literals;
using screens::PBCalendarController;
using screens::PBCalendarViewController;

// The host a calendar session asks: a four-channel recorder at devsim's port.
class CalendarHost : public RecorderTestHost {
public:
    // A tablet's host places the playback beside the calendar, in `playArea`.
    std::optional<kit::Rect> clickedCGIPlaybackPlayButtonForPBTimelineSearch(Session, kit::View** parent) override {
        if (!playArea) return {};
        ++playsPlaced;
        *parent = playArea.get();
        return playArea->bounds();
    }
    std::shared_ptr<kit::View> playArea;
    int playsPlaced = 0;
};

class Notices : public PBTimelineSearchDelegate {
public:
    bool calendarViewDidAppear() override {
        ++appeared;
        return true;
    }
    bool clickedCloseButtonForPBTimelineSearch(Session) override {
        ++closed;
        return true;
    }
    bool showPBLoading(bool on) override {
        loading.push_back(on);
        return true;
    }
    bool clickedDownButtonLiveForPBTimelineSearch(Session) override {
        ++live;
        return true;
    }
    bool clickedDownButtonDoneForPBTimelineSearch(Session) override {
        ++done;
        return true;
    }
    bool pushExternalCHLayoutWithCHStrVal(Session, const std::string& channels, int layoutType) override {
        channelPages.push_back(channels + " from " + std::to_string(layoutType));
        return true;
    }
    std::vector<std::string> channelPages;  // the channel list and layout type of each page asked for
    int appeared = 0;
    int closed = 0;
    int live = 0, done = 0;
    std::vector<bool> loading;  // the host's waiting indicator, shown and hidden in turn
};

class CalendarScreen : public ::testing::Test {
protected:
    void SetUp() override {
        kit::RunLoop::main().runUntilIdle();
        saved = kit::Screen::main().facts();
        UtilityBase::globalInit();
        UtilityPB::shared().delegate = &notices;
        UtilityPB::shared().is16CutMode = false;
        UtilityPB::shared().isRTSPPlayback = false;
        pbLibraryValues().leavePlayback = false;
    }
    void TearDown() override {
        if (nav) {
            std::weak_ptr<kit::ViewController> gone = screen;
            std::weak_ptr<kit::ViewController> container = screen->container();
            nav->popToRootViewController(false);
            screen.reset();
            EXPECT_TRUE(pump([&] { return gone.expired() && container.expired(); }))
                << "the calendar and its timeline screen are released";
        }
        window.reset();
        nav.reset();
        pump([] { return false; }, 200);
        UtilityPB::shared().delegate = nullptr;
        UtilityPB::shared().withCalendarFlag = false;
        pbLibraryValues().leavePlayback = false;
        kit::Screen::main().configure(saved);
        // devsim's own waits read the clock: the real one again before it stops.
        clock.reset();
        sim.reset();
    }
    // devsim with the recorder's scenario, then the screen on it.
    void open(const std::string& scenarioText) {
        sim.emplace(scenarioText);
        ASSERT_TRUE(sim->ok()) << sim->error();
        open(sim->port());
    }
    void phone(double width) {
        kit::ScreenFacts facts = kit::phoneScreen();
        facts.portraitSize = {width, width * 16 / 9};
        kit::Screen::main().configure(facts);
    }
    // The test clock on 20 March 2024, noon (after devsim has started: it waits on the clock).
    void startClock() {
        clock.emplace();
        clock->clock().setWall(std::chrono::system_clock::from_time_t(pbMoment({2024, 3, 20, 12, 0, 0})));
    }
    // The screen pushed as the road does, in a window, and shown.
    void open(int port) {
        startClock();
        host.port = port;
        screen = PBCalendarViewController::create(&host, &notices, nullptr, false);
        ASSERT_TRUE(screen);
        page = screen->pbCalendarController();
        ASSERT_TRUE(page);
        window = kit::make<kit::Window>(kit::Screen::main().bounds());
        nav = kit::make<kit::NavigationController>(kit::make<kit::ViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewController(screen, false);
        pump([] { return false; }, 20);
    }
    // Serves the main loop (the search jobs hop to it) and moves the test clock along, bounded in
    // real time: the jobs talk to devsim over sockets.
    template <class F> bool pump(F done, int limitMs = 15000) {
        for (int i = 0; i < limitMs; ++i) {
            if (clock) clock->advance(10ms);
            kit::RunLoop::main().runUntilIdle();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // What a failed wait on the page's searches leaves behind.
    std::string pageState() {
        auto* t = page->pbTimeLineController();
        const auto day = page->recordCalendar->currSelectedDate();
        std::ostringstream out;
        out << "page: active " << page->isActive() << ", record days " << page->recordCalendar->availableDates().size()
            << ", day " << (day ? pbDayKey(*day) : "none") << ", minute words " << page->availableTimes().size()
            << ", loading days " << page->isLoadAvailableDates() << ", searches running "
            << (t ? t->cgiTreadRunning() : false) << ", screen loading " << screen->checkCalendarIsLoadingOrNot()
            << "\n";
        return out.str();
    }
    bool searchesEnded() {
        auto* t = page->pbTimeLineController();
        return t && !t->cgiTreadRunning() && !screen->checkCalendarIsLoadingOrNot();
    }
    // Leaves the screen and waits until it, its timeline screen and (unless told not to) the
    // controller have gone; `since` holds the log from an earlier leave that may already have
    // released the controller.
    void closeAll(bool controllerRelease = true, compat::LogCapture* since = nullptr) {
        std::optional<compat::LogCapture> own;  // a second capture would take the lines from `since`
        if (!since) own.emplace();
        compat::LogCapture& log = since ? *since : *own;
        std::weak_ptr<kit::ViewController> gone = screen;
        std::weak_ptr<kit::ViewController> container = screen->container();
        nav->popToRootViewController(false);
        screen.reset();
        EXPECT_TRUE(pump([&] { return gone.expired() && container.expired(); })) << "the screens are released";
        if (controllerRelease) {
            EXPECT_TRUE(pump([&] { return log.contains("PBTimeLineController: released"); }));
        }
        window.reset();
        nav.reset();
        clock.reset();
        sim.reset();
    }
    std::set<int> ringedDays() {
        std::set<int> out;
        for (kit::DayCell* cell : page->recordCalendar->visibleCells())
            if (cell->ringShows() && !cell->ring().isHidden() && !cell->isPlaceholder()) out.insert(cell->date().day);
        return out;
    }
    // Chooses a day as a finger does.
    void tapDay(int day) {
        kit::DayCell* cell = page->recordCalendar->cellForDate({2024, 3, day});
        ASSERT_TRUE(cell);
        const kit::Rect r = cell->convertRectTo(cell->bounds(), nullptr);
        kit::SyntheticTouches fingers{*window, &*clock};
        fingers.tap({r.midX(), r.midY()});
    }

    // Chooses 12 March, 10:10 once the month has loaded: play is enabled.
    void chooseRecordedMoment() {
        ASSERT_TRUE(pump([&] { return !page->recordCalendar->availableDates().empty() && searchesEnded(); }))
            << sim->log();
        tapDay(12);
        ASSERT_TRUE(pump([&] { return !page->availableTimes().empty() && searchesEnded(); })) << sim->log();
        page->scrollToTime(pbMoment({2024, 3, 12, 10, 10, 0}), false);
        page->timeLinePlusView->reloadTimeLine();
        ASSERT_TRUE(pump([&] { return page->playButton->isEnabled(); }));
    }

    kit::ScreenFacts saved;
    std::optional<testsupport::DevSim> sim;
    std::optional<kit::TestClock> clock;
    CalendarHost host;
    Notices notices;
    std::shared_ptr<PBCalendarViewController> screen;
    PBCalendarController* page = nullptr;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> nav;
};

TEST_F(CalendarScreen, LayoutAndRingWidthFollowTheScreenWidth) {
    struct Case {
        double width;
        const char* storyboard;
        int type;
        double ring;
    } const cases[] = {{320, "UtilityPB_iPhone_SE", 1, 1.6},
                       {375, "UtilityPB_iPhone_6S", 2, 1.85},
                       {414, "UtilityPB_iPhone_6S+", 3, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        phone(c.width);
        host.port = 80;  // nothing is asked of the device here
        auto s = PBCalendarViewController::create(&host, &notices, nullptr, false);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->storyboard(), c.storyboard);
        EXPECT_EQ(s->layoutScreenType(), c.type);
        PBCalendarController* p = s->pbCalendarController();
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->view()->isHidden()) << "hidden until the screen has appeared";
        EXPECT_DOUBLE_EQ(p->recordCalendar->frame().width(), c.width);
        EXPECT_DOUBLE_EQ(p->recordCalendar->layoutScreenType(), c.type);
        EXPECT_EQ(p->pbTimeLineController(), s->pbTimelineSearchViewController()->timeLineController());
        // Every outlet lies inside the page.
        for (kit::View* v : {static_cast<kit::View*>(p->timelineLabel.get()), static_cast<kit::View*>(p->timelineBKView.get()),
                             static_cast<kit::View*>(p->playButton.get())}) {
            const kit::Rect r = v->convertRectTo(v->bounds(), p->view().get());
            EXPECT_GE(r.minY(), 0);
            EXPECT_LE(r.maxY(), p->view()->bounds().height());
        }
        s.reset();
        pump([] { return false; }, 50);
    }
    EXPECT_EQ(PBCalendarViewController::create(nullptr, &notices, nullptr, false), nullptr);
    EXPECT_EQ(PBCalendarViewController::create(&host, nullptr, nullptr, false), nullptr);
}

TEST_F(CalendarScreen, RecordDaysBarsNeedleAndPlayFromTheChosenTime) {
    phone(375);
    ASSERT_NO_FATAL_FAILURE(open(recordDaysScenario()));
    EXPECT_FALSE(page->view()->isHidden());
    EXPECT_EQ(notices.appeared, 1);
    ASSERT_TRUE(pump([&] { return !page->recordCalendar->availableDates().empty() && searchesEnded(); })) << sim->log();
    EXPECT_EQ(screen->navigationItem().rightBarButtonItems().size(), 1u) << "a recorder has the channel button";
    EXPECT_EQ(page->chStrVal(), std::optional<std::string>("1,2"));
    EXPECT_EQ(page->recordCalendar->currentPage(), (kit::CalendarDate{2024, 3, 1}));
    EXPECT_EQ(ringedDays(), (std::set<int>{5, 12, 20, 28})) << "the record days and the chosen day (today)";
    EXPECT_FALSE(screen->navigationItem().hidesBackButton());

    // Today has no records: play stays off, the timeline is dimmed and its label grey.
    EXPECT_FALSE(page->playButton->isEnabled());
    EXPECT_DOUBLE_EQ(page->timelineBKView->alpha(), 0.4);
    EXPECT_EQ(page->timelineLabel->textColor(), kit::Color::rgb255(90, 90, 90));
    // Past either end of the day the needle reads midnight.
    const double w = page->timelineBKView->bounds().width();
    for (double x : {-w / 2 - 30, PBCalendarController::kDayWidthZoomed - w / 2 + 30}) {
        page->timelineScrollView->setContentOffset({x, 0});
        EXPECT_EQ(page->timelineLabel->text(), "00:00:00") << x;
    }

    // A recorded day: its minutes come and draw the bars; the needle on a bar enables play.
    tapDay(12);
    ASSERT_TRUE(pump([&] { return !page->availableTimes().empty() && searchesEnded(); })) << sim->log();
    EXPECT_EQ(page->currSelectedDate(), (kit::CalendarDate{2024, 3, 12}));
    ASSERT_TRUE(pump([&] { return !page->timeLinePlusView->barRects().empty(); }));
    EXPECT_DOUBLE_EQ(page->timelineBKView->alpha(), 1);
    page->scrollToTime(pbMoment({2024, 3, 12, 10, 10, 0}), false);
    page->timeLinePlusView->reloadTimeLine();
    ASSERT_TRUE(pump([&] { return page->playButton->isEnabled(); }));
    EXPECT_EQ(page->timelineLabel->text(), "10:10:00");
    EXPECT_EQ(page->timelineLabel->textColor(), kit::Color::white());
    EXPECT_EQ(page->getCalendarSelectedTime(), pbMoment({2024, 3, 12, 10, 10, 0}));
    // Between the bars: nothing to play.
    page->scrollToTime(pbMoment({2024, 3, 12, 10, 45, 0}), false);
    page->timeLinePlusView->reloadTimeLine();
    ASSERT_TRUE(pump([&] { return !page->playButton->isEnabled(); }));
    page->scrollToTime(pbMoment({2024, 3, 12, 10, 10, 0}), false);
    page->timeLinePlusView->reloadTimeLine();
    ASSERT_TRUE(pump([&] { return page->playButton->isEnabled(); }));

    // Play: the timeline screen comes on top and starts at the chosen time.
    compat::LogCapture log;
    page->playButton->sendActions(kit::TouchUpInside);
    ASSERT_TRUE(pump([&] { return nav->topViewController() == screen->pbTimelineSearchViewController(); }));
    auto* timeLine = screen->pbTimelineSearchViewController()->timeLineController();
    ASSERT_TRUE(timeLine);
    ASSERT_TRUE(pump([&] { return !page->isActive(); })) << "the time is handed over once the screen is shown";
    EXPECT_EQ(timeLine->selectedTime(), pbMoment({2024, 3, 12, 10, 10, 0}));
    EXPECT_EQ(timeLine->chStrVal(), std::optional<std::string>("1,2"));
    ASSERT_TRUE(pump([&] { return timeLine->recordUnderCursor(); }))
        << sim->log();
    EXPECT_TRUE(timeLine->recordUnderCursor());
    EXPECT_TRUE(pump([&] { return log.contains("ch=1,2 Start=2024/03/12 10:10:00"); }))
        << "the session starts where the needle stood";
    // Leaving while the start job still runs frees the session's device model under it (the
    // container owns it); wait for the job before the screens go.
    EXPECT_TRUE(pump([&] { return timeLine->playbackControl().idle(); }));
}

// The page rings the days of the month it shows and draws the chosen day: a recorder that records
// every day is asked for that month's days and the chosen day's minutes, not for the months
// around it nor for the minutes of each of their days; turning to another month asks its days.
TEST_F(CalendarScreen, TheCalendarAsksOnlyTheMonthItShowsAndTheChosenDay) {
    phone(375);
    // Channel 1 records from New Year to an hour before now.
    ASSERT_NO_FATAL_FAILURE(open(R"({"listeners": [{"name": "http", "protocol": "recorder", "port": 0}],
      "http": {"user": "admin", "password": "admin123", "download_method": 1,
               "login_extra": ["User-Level=SUPERVISOR"],
               "channels": {"1": {"ranges": [["2024/01/01 00:00:00", "2024/03/20 11:00:00"]]}}}})"));
    auto searches = [&](const char* type) {
        size_t n = 0;
        for (const std::string& r : sim->captured()) n += r.find(std::string("type=") + type) != std::string::npos;
        return n;
    };
    ASSERT_TRUE(pump([&] { return !page->availableTimes().empty() && searchesEnded(); })) << sim->log();
    EXPECT_EQ(page->recordCalendar->availableDates().size(), 20u) << "1 to 20 March";
    EXPECT_EQ(searches("record_day"), 1u) << "March";
    EXPECT_EQ(searches("record_min"), 1u) << "20 March, the chosen day";

    // Another month by the month picker.
    sim->clearCaptured();
    page->datePickerBtn->sendActions(kit::TouchUpInside);
    ASSERT_TRUE(pump([&] { return page->isShowDatePicker(); }));
    page->recordMonthPicker->setDate({2024, 2, 1});
    page->datePickerBtn->sendActions(kit::TouchUpInside);
    ASSERT_TRUE(pump([&] { return page->recordCalendar->availableDates().size() == 29 && searchesEnded(); }))
        << sim->log();
    EXPECT_EQ(searches("record_day"), 1u) << "February";
    EXPECT_EQ(searches("record_min"), 0u) << "the chosen day's minutes are known";
}

// Back from the playback the page shows the day and the time the timeline had reached, not the
// moment it was first opened at; the play view's live and done buttons reach the host.
TEST_F(CalendarScreen, BackFromThePlaybackThePageShowsTheTimelinesTime) {
    phone(375);
    ASSERT_NO_FATAL_FAILURE(open(recordDaysScenario()));
    ASSERT_NO_FATAL_FAILURE(chooseRecordedMoment());
    page->playButton->sendActions(kit::TouchUpInside);
    auto* container = screen->pbTimelineSearchViewController();
    ASSERT_TRUE(pump([&] { return nav->topViewController() == container && !page->isActive(); }));
    auto* timeLine = container->timeLineController();
    ASSERT_TRUE(timeLine);
    ASSERT_TRUE(pump([&] { return searchesEnded() && timeLine->playbackControl().idle(); })) << sim->log();
    // The playback went on to 5 March (the engine's position report).
    timeLine->updateTimeLinePos("2024/03/05 08:20:00");
    ASSERT_TRUE(pump([&] { return searchesEnded(); })) << sim->log();

    PBTimeLinePlayView* playView = timeLine->pbTimeLinePlayView();
    ASSERT_TRUE(playView);
    playView->liveBtn->sendActions(kit::TouchUpInside);
    EXPECT_EQ(notices.live, 1) << "the host's live view";
    playView->doneBarButtonItem->press();
    EXPECT_EQ(notices.done, 1);

    compat::LogCapture log;
    nav->popViewController(false);
    ASSERT_TRUE(pump([&] { return nav->topViewController() == screen.get() && page->isActive(); }));
    ASSERT_TRUE(pump([&] { return !page->availableTimes().empty() && searchesEnded(); }))
        << pageState() << testing::PrintToString(log.lines()) << sim->log();
    EXPECT_EQ(page->currSelectedDate(), (kit::CalendarDate{2024, 3, 5}));
    // The needle stands on the strip's nearest point (about 8 s a point, zoomed).
    ASSERT_TRUE(page->getCalendarSelectedTime());
    EXPECT_NEAR(double(*page->getCalendarSelectedTime()), double(pbMoment({2024, 3, 5, 8, 20, 0})), 10);
}

// The month picker fades in over the month in a quarter of a second, and out again; a month
// turned on its wheel titles the month button with a bounce, and once the picker has gone the page
// shows that month with its record days.
TEST_F(CalendarScreen, TheMonthPickerFadesInAndOutAndTurnsThePage) {
    phone(375);
    ASSERT_NO_FATAL_FAILURE(open(recordDaysScenario()));
    ASSERT_TRUE(pump([&] { return !page->recordCalendar->availableDates().empty() && searchesEnded(); })) << sim->log();
    kit::MonthYearPicker& picker = *page->recordMonthPicker;
    kit::View& grid = page->recordCalendar->pagesView();
    auto stepUntil = [&](double seconds, auto each) {
        for (double t = 0; t < seconds; t += 0.01) {
            clock->advance(10ms);
            kit::RunLoop::main().runUntilIdle();
            each();
        }
    };

    page->datePickerBtn->sendActions(kit::TouchUpInside);
    EXPECT_FALSE(page->playButton->isEnabled());
    bool between = false;
    stepUntil(0.2, [&] {
        between |= picker.presentedAlpha() > 0.1 && picker.presentedAlpha() < 0.9 && grid.presentedAlpha() > 0.1;
        EXPECT_FALSE(page->isShowDatePicker()) << "not before the fade has ended";
    });
    EXPECT_TRUE(between) << "the picker fades in as the month fades out";
    stepUntil(0.1, [] {});
    EXPECT_TRUE(page->isShowDatePicker());
    EXPECT_DOUBLE_EQ(picker.presentedAlpha(), 1);
    EXPECT_DOUBLE_EQ(grid.presentedAlpha(), 0);
    EXPECT_DOUBLE_EQ(page->timelineBKView->presentedAlpha(), 0.4);

    // One row down on the month wheel: February.
    picker.layoutIfNeeded();
    const kit::Rect wheel = picker.wheel(0)->convertRectTo(picker.wheel(0)->bounds(), nullptr);
    kit::SyntheticTouches fingers{*window, &*clock};
    fingers.drag({wheel.midX(), wheel.midY()}, {wheel.midX(), wheel.midY() + picker.rowHeight(0)}, 1.0, 20);
    bool bounced = false;
    stepUntil(2, [&] { bounced |= page->datePickerBtn->presentedTransform().a > 1.05; });
    ASSERT_EQ(picker.date(), (kit::CalendarDate{2024, 2, 1}));
    EXPECT_EQ(page->datePickerBtn->title(), "2024/02");
    EXPECT_TRUE(bounced) << "the month button bounces";

    page->datePickerBtn->sendActions(kit::TouchUpInside);
    between = false;
    stepUntil(0.2, [&] {
        between |= picker.presentedAlpha() > 0.1 && picker.presentedAlpha() < 0.9;
        EXPECT_TRUE(page->isShowDatePicker());
    });
    EXPECT_TRUE(between) << "the picker fades out";
    ASSERT_TRUE(pump([&] { return !page->isShowDatePicker() && searchesEnded() &&
                                  page->recordCalendar->availableDates() == std::set<std::string>{"2024/02/27"}; }))
        << sim->log();
    EXPECT_EQ(page->recordCalendar->currentPage(), (kit::CalendarDate{2024, 2, 1}));
    EXPECT_DOUBLE_EQ(grid.presentedAlpha(), 1);
}

// The record search's waiting indicator stands over the page while a search runs, the calendar
// taking no touches meanwhile; the search's end takes both back. Placed per orientation: a square
// of half the page's height in portrait, a third of each side in landscape.
TEST_F(CalendarScreen, TheRecordSearchsIndicatorStandsOverThePageWhileItRuns) {
    phone(375);
    ASSERT_NO_FATAL_FAILURE(open(recordDaysScenario(R"(, "search_delay_ms": {"record_day": 300, "record_min": 300})")));
    auto* timeLine = page->pbTimeLineController();
    ASSERT_TRUE(timeLine);
    kit::View& host = *page->view();
    auto expectShown = [&](bool landscape) {
        LoadingView* waiting = timeLine->recordCGILoadingView();
        ASSERT_NE(waiting, nullptr);
        EXPECT_EQ(waiting->superview(), &host);
        EXPECT_TRUE(waiting->isStart());
        const double w = host.frame().width(), h = host.frame().height();
        const kit::Rect want = landscape ? kit::Rect{w / 3, h * 0.3, w / 3, h / 3}
                                         : kit::Rect{(w - h / 2) / 2, h * 0.2, h / 2, h / 2};
        const kit::Rect got = waiting->frame();
        for (auto [a, b] : {std::pair{got.x(), want.x()}, {got.y(), want.y()}, {got.width(), want.width()},
                            {got.height(), want.height()}})
            EXPECT_NEAR(a, b, 1e-9);
        EXPECT_FALSE(page->recordCalendar->isUserInteractionEnabled());
        EXPECT_TRUE(screen->navigationItem().hidesBackButton());
    };
    auto expectGone = [&] {
        EXPECT_EQ(timeLine->recordCGILoadingView(), nullptr);
        for (const auto& v : host.subviews()) EXPECT_EQ(dynamic_cast<LoadingView*>(v.get()), nullptr);
        EXPECT_TRUE(page->recordCalendar->isUserInteractionEnabled());
        EXPECT_FALSE(screen->navigationItem().hidesBackButton());
    };
    // The month's days at opening.
    ASSERT_TRUE(pump([&] { return timeLine->cgiTreadRunning(); }));
    expectShown(false);
    ASSERT_TRUE(pump([&] { return !page->recordCalendar->availableDates().empty() && searchesEnded(); })) << sim->log();
    expectGone();

    // A day's minutes, asked in landscape.
    kit::Screen::main().setOrientation(kit::Orientation::LandscapeLeft);
    tapDay(12);
    ASSERT_TRUE(pump([&] { return timeLine->recordCGILoadingView() != nullptr; })) << sim->log();
    expectShown(true);
    ASSERT_TRUE(pump([&] { return !page->availableTimes().empty() && searchesEnded(); })) << sim->log();
    expectGone();
    kit::Screen::main().setOrientation(kit::Orientation::Portrait);
}

// Leaving by the calendar road while a job of the screens still runs (the month search held by the
// recorder, or a playback start): the jobs end on a device model that is still there (ASan) and
// the screens and the controller go once they have.
TEST_F(CalendarScreen, LeavingWhileAJobRunsKeepsItsDeviceModel) {
    phone(375);
    struct Case {
        const char* name;
        const char* scenario;  // recorder settings
        bool play;             // leave during the playback start, else during the month search
    } const cases[] = {{"month search held by the recorder", R"(, "search_delay_ms": {"record_day": 700})", false},
                       {"playback start", "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(recordDaysScenario(c.scenario)));
        auto* timeLine = page->pbTimeLineController();
        ASSERT_TRUE(timeLine);
        if (c.play) {
            ASSERT_NO_FATAL_FAILURE(chooseRecordedMoment());
            page->playButton->sendActions(kit::TouchUpInside);
            // Counted on the main loop: the job's first hop to it waits until the leave is done.
            ASSERT_TRUE(pump([&] { return !timeLine->playbackControl().idle(); })) << "a start job runs";
        } else {
            // The month search's answer is held.
            ASSERT_TRUE(timeLine->cgiTreadRunning()) << "the month search runs";
            EXPECT_TRUE(page->recordCalendar->availableDates().empty());
        }
        // Leave at once: the controller goes once its jobs have ended.
        closeAll();
    }
}

// A phone presents the session's alerts from the screen the user sees: the timeline screen
// while it is on top (the export dialog's warning about a mail over 20 MiB), the calendar
// screen once back on it (a lost connection).
TEST_F(CalendarScreen, AlertsArePresentedFromTheScreenOnTop) {
    phone(375);
    ASSERT_NO_FATAL_FAILURE(open(recordDaysScenario()));
    ASSERT_TRUE(pump([&] { return !page->recordCalendar->availableDates().empty() && searchesEnded(); })) << sim->log();
    screen->btnPlay();
    auto* container = screen->pbTimelineSearchViewController();
    ASSERT_TRUE(pump([&] { return nav->topViewController() == container; }));
    auto* timeLine = container->timeLineController();
    ASSERT_TRUE(timeLine);
    ASSERT_TRUE(pump([&] { return searchesEnded() && timeLine->playbackControl().idle(); })) << sim->log();

    timeLine->setManualDownloadSize(21 * 1024 * 1024 + 1);
    timeLine->btnCut();
    auto dialog = std::static_pointer_cast<CommonAlertView>(timeLine->transcodeAlertView()->shared_from_this());
    pump([] { return false; }, 40);  // the show animation
    dialog->button(1)->sendActions(unsigned(kit::ControlEvent::TouchDown));  // Email
    kit::RunLoop::main().runUntilIdle();
    ASSERT_NE(timeLine->mailSizeAlert(), nullptr);
    EXPECT_EQ(nav->presentedViewController(), timeLine->mailSizeAlert()) << "the stack presents for its screens";
    EXPECT_EQ(timeLine->mailSizeAlert()->message(), "Your mail size is 21MB, may exceed the recipient server's limits");
    EXPECT_TRUE(dialog->visible()) << "the user may choose another way";
    nav->dismiss(false);
    dialog->button(0)->sendActions(unsigned(kit::ControlEvent::TouchDown));  // Cancel
    kit::RunLoop::main().runUntilIdle();

    nav->popViewController(false);
    ASSERT_TRUE(pump([&] { return nav->topViewController() == screen.get(); }));
    UtilityCommon::showConnectAlertViewThread("Connection lost");
    auto* lost = dynamic_cast<kit::AlertController*>(nav->presentedViewController());
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->message(), "Connection lost");
    nav->dismiss(false);
}

TEST_F(CalendarScreen, ARefusedRecordQueryLeavesTheBackButton) {
    phone(375);
    ASSERT_NO_FATAL_FAILURE(
        open(recordDaysScenario(R"(, "overrides": {"/cgi-bin/power/NetworkBk.cgi": {"status": 403, "body": "no permission\n"}})")));
    ASSERT_TRUE(pump([&] { return searchesEnded() && PBCalendarViewController::checkCalendarForceQuit(); })) << sim->log();
    EXPECT_FALSE(screen->navigationItem().hidesBackButton()) << "the phone user keeps the way back";
    EXPECT_TRUE(screen->navigationItem().rightBarButtonItems().empty()) << "the channel button stays away";
    EXPECT_TRUE(page->recordCalendar->availableDates().empty());
    EXPECT_FALSE(page->playButton->isEnabled());
    // Another search over the refusal: the items go while it runs, the back button returns.
    screen->hideCalendarViewNavigationBarItems(true);
    EXPECT_TRUE(screen->navigationItem().hidesBackButton());
    screen->hideCalendarViewNavigationBarItems(false);
    EXPECT_FALSE(screen->navigationItem().hidesBackButton());
    EXPECT_TRUE(screen->navigationItem().rightBarButtonItems().empty());
    EXPECT_FALSE(screen->checkCalendarIsLoadingOrNot());
}

// A tablet shows the playback beside the calendar. Play while one shows closes it (the host
// hears of it) and plays again from the page in the same press; the page's appearance on the
// close clears the session's cover.
TEST_F(CalendarScreen, TabletPlayWhileAPlaybackShowsClosesItAndPlaysOnce) {
    kit::Screen::main().configure(kit::tabletScreen());
    ASSERT_NO_FATAL_FAILURE(open(recordDaysScenario()));
    ASSERT_NO_FATAL_FAILURE(chooseRecordedMoment());

    // The host's place for the playback, over the calendar's side.
    host.playArea = kit::make<kit::View>(kit::Rect{0, 0, 800, 600});
    window->addSubview(host.playArea);
    kit::View& playback = *screen->pbTimelineSearchViewController()->view();
    page->playButton->sendActions(kit::TouchUpInside);
    ASSERT_EQ(playback.superview(), host.playArea.get());
    EXPECT_EQ(host.playsPlaced, 1);
    auto* timeLine = page->pbTimeLineController();
    ASSERT_TRUE(timeLine);
    timeLine->setBCoverFlag(true);
    timeLine->updateUIForCover();

    screen->btnPlay();
    EXPECT_EQ(notices.closed, 1) << "the host hears of the close";
    EXPECT_EQ(playback.superview(), nullptr) << "the showing playback is taken away";
    EXPECT_FALSE(timeLine->bCoverFlag()) << "the page's appearance clears the cover";
    EXPECT_TRUE(timeLine->timelineBKView()->isUserInteractionEnabled());
    EXPECT_TRUE(pump([&] { return host.playsPlaced == 2; })) << "played again without a second press";
    EXPECT_EQ(playback.superview(), host.playArea.get());
    EXPECT_FALSE(page->waitForPlaying);
    EXPECT_EQ(notices.closed, 1);

    // The host's own close of a timeline playback.
    screen->closeCGIPlaybackView();
    EXPECT_EQ(notices.closed, 2);
    EXPECT_EQ(playback.superview(), nullptr);
    pump([] { return false; }, 50);
    EXPECT_EQ(host.playsPlaced, 2) << "nothing waited for a play";
}

// The channel button on a tablet offers the channels the play view beside the calendar switched
// to (noted by the timeline) rather than the page's own, and the note is used once.
TEST_F(CalendarScreen, TabletChannelButtonOffersThePlayViewsChannels) {
    kit::Screen::main().configure(kit::tabletScreen());
    ASSERT_NO_FATAL_FAILURE(open(recordDaysScenario()));
    auto* timeLine = page->pbTimeLineController();
    ASSERT_TRUE(timeLine);
    const std::string playing = timeLine->attachCHStrVal().value_or("1");
    page->addChannel("3");
    page->btnCH();
    ASSERT_EQ(notices.channelPages.size(), 1u);
    EXPECT_EQ(notices.channelPages[0], "3 from 1") << "the page's own";
    page->isExternalCHLayout = false;

    timeLine->pbChannelChangedFromPlaybackView = true;
    page->btnCH();
    EXPECT_FALSE(timeLine->pbChannelChangedFromPlaybackView);
    ASSERT_EQ(notices.channelPages.size(), 2u);
    EXPECT_EQ(notices.channelPages[1], playing + " from 1");
    EXPECT_NE(playing, "3");
}

// Phones have no close: the playback leaves by its navigation.
TEST_F(CalendarScreen, ThePhonesPlaybackHasNoClose) {
    phone(375);
    host.port = 80;
    screen = PBCalendarViewController::create(&host, &notices, nullptr, false);
    ASSERT_TRUE(screen);
    auto* timeLine = screen->pbCalendarController()->pbTimeLineController();
    ASSERT_TRUE(timeLine);
    static_cast<PBTimeLineControllerPort&>(*timeLine).btnCloseCGIPlayback();
    EXPECT_EQ(notices.closed, 0);
    screen.reset();
    pump([] { return false; }, 50);
}

// The Calendar/List switch on the calendar's side. Another segment only sets the skip flag: the
// page's appearance steps and the bar items are left alone while the list shows. The calendar
// segment clears it, shows the page again and rebuilds the channel button, which only a recorder
// gets, and only when it is not to be hidden.
TEST_F(CalendarScreen, TheListSegmentSkipsThePagesAppearanceAndTheCalendarSegmentRestoresIt) {
    phone(375);
    struct Case {
        const char* name;
        bool ipcam;
        bool hideRight;
        bool channelButton;
    } const cases[] = {
        {"recorder", false, false, true},
        {"camera", true, false, false},
        {"recorder, channel button hidden", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.ipcam = c.ipcam;
        ASSERT_NO_FATAL_FAILURE(open(recordDaysScenario()));
        screen->isHideNavRightItem = c.hideRight;
        ASSERT_TRUE(pump([&] { return !page->recordCalendar->availableDates().empty() && searchesEnded(); }))
            << sim->log();
        const auto items = screen->navigationItem().rightBarButtonItems();
        auto searching = [&] { return screen->checkCalendarIsLoadingOrNot() || !searchesEnded(); };

        screen->calendarSegmentedControlDidChanged(1);
        EXPECT_TRUE(screen->appearSkipFlag);
        page->view()->setHidden(true);  // the list lies over it
        screen->viewDidAppear(false);
        EXPECT_FALSE(pump(searching, 300)) << "the page reloads nothing while the list shows";
        EXPECT_TRUE(page->view()->isHidden());
        EXPECT_EQ(screen->navigationItem().rightBarButtonItems(), items);
        screen->hideCalendarViewNavigationBarItems(true);
        EXPECT_EQ(screen->navigationItem().rightBarButtonItems(), items) << "the list's bar items stay";
        EXPECT_FALSE(screen->navigationItem().hidesBackButton());
        screen->hideCalendarViewNavigationBarItems(false);

        screen->calendarSegmentedControlDidChanged(0);
        EXPECT_FALSE(screen->appearSkipFlag);
        EXPECT_FALSE(page->view()->isHidden());
        const auto& now = screen->navigationItem().rightBarButtonItems();
        ASSERT_EQ(now.size(), c.channelButton ? 1u : 0u);
        if (c.channelButton) {
            EXPECT_EQ(now.front()->title(), "CH");
        }
        {
            compat::LogCapture log;  // ends before the leave's own
            screen->viewDidAppear(false);
            // The month is known by now: the reload may end within one turn of the loop.
            EXPECT_TRUE(pump([&] { return log.contains(" record days"); }, 3000))
                << "back on the calendar the page reloads its record days";
        }
        ASSERT_TRUE(pump([&] { return searchesEnded(); })) << sim->log();
        closeAll();
    }
}

// Back from the calendar while a record search runs (the timeline screen's day search, still
// asked after the user came back from it): the screen stays, with the host's waiting indicator,
// until the search has ended, then leaves.
TEST_F(CalendarScreen, BackWaitsForARunningRecordSearchThenLeaves) {
    phone(375);
    ASSERT_NO_FATAL_FAILURE(open(recordDaysScenario(R"(, "search_delay_ms": {"record_min": 400})")));
    ASSERT_TRUE(pump([&] { return !page->recordCalendar->availableDates().empty() && searchesEnded(); }))
        << sim->log();
    auto* timeLine = page->pbTimeLineController();
    ASSERT_TRUE(timeLine);
    compat::LogCapture log;
    timeLine->active = true;  // as the timeline screen left it
    timeLine->recordSearch().updateRecordsDate(timeLine->selectedTime(), timeLine->selectedTime(), "1");
    // The page waits for a time: only the day it shows is asked.
    ASSERT_TRUE(pump([&] { return log.contains("start_time=2024%2003%2020"); })) << sim->log();

    // The search's waiting view hides the back button; the bar's back action is still reached by
    // the edge swipe, and by a tap once the view has gone while the job is still counted.
    kit::NavigationBar& bar = nav->navigationBar();
    bar.onBack();
    bar.onBack();  // a second back while waiting
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(nav->topViewController(), screen.get()) << "not before the search has ended";
    EXPECT_EQ(notices.loading, std::vector<bool>{true});
    ASSERT_TRUE(pump([&] { return nav->topViewController() != screen.get(); }));
    // The wait ended on the search's end, not on its bound (the page may start its next search
    // as soon as the first has ended, so the job count itself is no witness here).
    EXPECT_FALSE(timeLine->leaveWaitTimedOut());
    EXPECT_EQ(notices.loading, (std::vector<bool>{true, false}));
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "only the screen below is left";
    closeAll(true, &log);  // the controller may have been released by the leave itself
}

}  // namespace
