// The calendar's month against devsim's recorder: the day search's record days wear rings on
// exactly the scripted days (not on days of the neighbouring months shown, not on today), the
// chosen day's ring is pink with recordings and grey without, and the rings grow with the
// screen (pictures at 320, 375 and 414 points). Also the page layout by screen width.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "BuildPaths.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/QueueThread.h"
#include "playback/screens/PBRecordCalendar.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/screens/RecordDaysScenario.h"
#include "tests/support/DevSim.h"
#include "tests/support/ReviewedPicture.h"

namespace {

using namespace std::chrono_literals;
using kit::CalendarDate;

TEST(CalendarLayout, ScreenTypeStoryboardAndRingWidthByWidth) {
    struct Case {
        bool pad;
        double width;
        int type;
        const char* storyboard;
        double ring;
    };
    // The widths sit on both sides of each step: 374 is still type 1 and 375 is type 2, 413 is
    // still type 2 and 414 is type 3. The pad row shows that a pad gets type 1 even at 1024
    // points.
    const Case cases[] = {
        {false, 320, 1, "UtilityPB_iPhone_SE", 1.6},  {false, 374, 1, "UtilityPB_iPhone_SE", 1.6},
        {false, 375, 2, "UtilityPB_iPhone_6S", 1.85}, {false, 413, 2, "UtilityPB_iPhone_6S", 1.85},
        {false, 414, 3, "UtilityPB_iPhone_6S+", 2.0}, {true, 1024, 1, "UtilityPB_iPhone_SE", 1.6},
    };
    for (const Case& c : cases) {
        const int type = pbLayoutScreenType(c.pad, c.width);
        EXPECT_EQ(type, c.type) << c.width;
        EXPECT_STREQ(pbCalendarStoryboard(type), c.storyboard) << c.width;
        EXPECT_DOUBLE_EQ(pbRingWidth(type), c.ring) << c.width;
    }
}

TEST(CalendarPieces, MonthWheelAndPlayButtonLook) {
    auto picker = kit::make<PBRecordMonthPicker>(kit::Rect{0, 0, 320, 216});
    picker->setDate({2024, 3, 1});
    // The wheels get their frames in the layout pass, so it runs before the widths are read.
    picker->layoutIfNeeded();
    EXPECT_FALSE(picker->showsSelectionIndicator);
    EXPECT_DOUBLE_EQ(picker->wheel(0)->frame().width(), 76);
    EXPECT_DOUBLE_EQ(picker->wheel(1)->frame().width(), 90);
    EXPECT_EQ(dynamic_cast<kit::Label*>(picker->viewForRow(2, 0))->textColor(), pb_calendar::kFontColor);
    auto play = kit::make<PlayButton>(kit::Rect{0, 0, 60, 30});
    EXPECT_DOUBLE_EQ(play->borderWidth(), 0.5);
    EXPECT_DOUBLE_EQ(play->cornerRadius(), 3);
    // The border colour follows the enabled state both ways; the second half proves that enabling
    // restores full white.
    play->setEnabled(false);
    EXPECT_EQ(play->borderColor(), kit::Color::gray(1, 0.5));
    play->setEnabled(true);
    EXPECT_EQ(play->borderColor(), kit::Color::white());
}

class Days : public PBRecordSearchHost {
public:
    // Keeps a copy of each result, so the test can count the calls as well as read the days.
    void getEventRecordDaysFinished(const PBDaysResult& r) override { results.push_back(r); }
    std::vector<PBDaysResult> results;
};

class RecordCalendar : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ok()) << sim.error();
        // The simulator is a member and has already started on the real clock; the test clock may
        // only come after it, hence the optional.
        clock.emplace();
        // Today becomes 20 March, a day without recordings on the page under test, so a ring on
        // today would show up as an extra day.
        clock->clock().setWall(std::chrono::system_clock::from_time_t(pbMoment({2024, 3, 20, 12, 0, 0})));
        pbHost.port = sim.port();
        pointAtFourChannelRecorder(device, sim.port());
        thread = QueueThread::initWithPriority(0.5);
        thread->start();
    }
    void TearDown() override {
        // A job's last steps wait for the main loop: keep it turning while the thread ends.
        std::atomic<bool> joined{false};
        // Ending the queue thread waits for its running job, and that job may be waiting for the
        // main loop. Doing the reset on this thread would leave both waiting for each other, so a
        // helper does it while this thread turns the loop.
        std::thread join([&] {
            thread.reset();
            joined = true;
        });
        // At least ten seconds at 1 ms a turn; the flag is atomic because the helper writes it
        // while this loop reads it.
        for (int i = 0; i < 10000 && !joined; ++i) {
            kit::RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
        join.join();
        // Runs what the job posted between the last turn of the loop and the end of the thread.
        kit::RunLoop::main().runUntilIdle();
    }
    // The record days of the months around 12 March, as the calendar page asks for them.
    std::set<std::string> searchDays() {
        search = PBRecordSearch::create(lock, thread.get(), std::make_shared<PBDeviceInfoRecords>(device), &days);
        // The search is given 12 March but also covers the months on either side, which is how 27
        // February gets into the result.
        search->startEventRecordDaysProc(pbMoment({2024, 3, 12, 12, 0, 0}), "1,2");
        // Bounded in real time: the job talks to devsim over real sockets.
        for (int i = 0; i < 10000 && (days.results.empty() || search->recordCGIThreadCnt() != 0); ++i) {
            kit::RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(days.results.size(), 1u) << sim.log();
        // After a timeout the set is empty, so the test fails on its expectations instead of
        // reading a result that never came.
        return days.results.empty() ? std::set<std::string>{} : pbRecordDayKeys(days.results[0]);
    }
    static std::set<int> ringedDays(PBRecordCalendar& c) {
        std::set<int> out;
        // A ringed day of a neighbouring month goes in as a negative number: a ring on 27 February
        // would add -27, which cannot be mistaken for 27 March.
        for (kit::DayCell* cell : c.visibleCells())
            if (cell->ringShows() && !cell->ring().isHidden()) out.insert(cell->isPlaceholder() ? -cell->date().day : cell->date().day);
        return out;
    }

    testsupport::DevSim sim{recordDaysScenario()};
    std::optional<kit::TestClock> clock;
    PBTestHost pbHost;
    DeviceInfo device;
    std::unique_ptr<QueueThread> thread;
    std::mutex lock;
    Days days;
    // Declared last and so destroyed first, before the lock, the host and the device it was
    // created with.
    std::shared_ptr<PBRecordSearch> search;
};

TEST_F(RecordCalendar, RingsOnExactlyTheScriptedDaysAtEveryWidth) {
    // One search serves all three widths; only the calendar is built anew for each.
    const std::set<std::string> keys = searchDays();
    EXPECT_EQ(keys, (std::set<std::string>{"2024/02/27", "2024/03/05", "2024/03/12", "2024/03/28"}));
    for (double width : {320.0, 375.0, 414.0}) {
        SCOPED_TRACE(width);
        const int type = pbLayoutScreenType(false, width);
        auto calendar = kit::make<PBRecordCalendar>(kit::Rect{0, 0, width, width}, type);
        calendar->setCurrentPage({2024, 3, 1}, false);
        calendar->layoutIfNeeded();
        calendar->setAvailableDates(keys);
        // Today (20 March) is not marked; 27 February shows on the page as a placeholder.
        EXPECT_EQ(ringedDays(*calendar), (std::set<int>{5, 12, 28}));
        // The chosen date is set before the cell is selected. Day 12 has recordings and takes the
        // chosen colour, while day 5, recorded but not chosen, keeps the ordinary ring.
        calendar->setCurrSelectedDate(CalendarDate{2024, 3, 12});
        calendar->selectDate({2024, 3, 12}, false, false);
        EXPECT_EQ(calendar->cellForDate({2024, 3, 12})->ring().strokeColor, pb_calendar::kChosenRecordRing);
        EXPECT_EQ(calendar->cellForDate({2024, 3, 5})->ring().strokeColor, pb_calendar::kRingColor);
        EXPECT_DOUBLE_EQ(calendar->cellForDate({2024, 3, 5})->ring().lineWidth, pbRingWidth(type));
        // The file name takes the whole-number width, for example record_calendar_375.png. An
        // empty mismatch text means the picture agrees; otherwise the text says what differs.
        const auto check = testsupport::checkReviewedPicture(
            kit::renderToImage(*calendar, 2),
            std::filesystem::path(VM_SOURCE_DIR "/tests/playback/screens/fixtures") /
                ("record_calendar_" + std::to_string(int(width)) + ".png"));
        EXPECT_TRUE(check.mismatch.empty()) << check.mismatch;
    }
}

TEST_F(RecordCalendar, AChosenDayWithoutRecordsIsGreyUntilRecordsAreFound) {
    auto calendar = kit::make<PBRecordCalendar>(kit::Rect{0, 0, 320, 320}, 1);
    calendar->setCurrentPage({2024, 3, 1}, false);
    calendar->layoutIfNeeded();
    calendar->setCurrSelectedDate(CalendarDate{2024, 3, 7});
    calendar->selectDate({2024, 3, 7}, false, false);
    // This calendar was never given any available dates, so the chosen day counts as empty.
    EXPECT_EQ(calendar->cellForDate({2024, 3, 7})->ring().strokeColor, pb_calendar::kChosenEmptyRing);
    // The same day, still chosen, changes from grey to pink once it is marked as a record day.
    calendar->selectRecordDate({2024, 3, 7}, false, true);
    EXPECT_EQ(calendar->cellForDate({2024, 3, 7})->ring().strokeColor, pb_calendar::kChosenRecordRing);
    // Twenty record days marked by code: twenty rings and no selection pop.
    calendar->allowsMultipleSelection = true;
    // Day 7 is marked a second time here and still has one ring, so the total is 20 and not 21.
    for (int d = 1; d <= 20; ++d) calendar->selectRecordDate({2024, 3, d}, false, true);
    EXPECT_EQ(ringedDays(*calendar).size(), 20u);
    // Checked straight after the marking, without turning the clock or the loop, so an animation
    // started by the calls would still be counted.
    EXPECT_EQ(kit::Animator::runningCount(), 0u);
}

}  // namespace
