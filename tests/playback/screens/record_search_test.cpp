// The record search against devsim's recorder: jobs on a queue thread, the cache between them
// and the device (asked once per past day, again for today after 60 s), refused searches, and a
// newer search making the running one give way. The program clock is a test clock; the test's
// thread runs the main loop the jobs report to.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "kit/RunLoop.h"
#include "tests/playback/screens/MainLoopWait.h"
#include "kit/TestClock.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/QueueThread.h"
#include "kit/View.h"
#include "playback/screens/PBRecordSearch.h"
#include "playback/screens/PBTimelineRecordViews.h"
#include "playback/screens/TimeLineView.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/support/DevSim.h"

namespace {

using namespace std::chrono_literals;

// Channel 1 records on 1 and 3 March 2024 (not on 2), channel 2 on 3 March at 05:00 and on
// 29 February, channel 3 late on 3 March.
std::string scenario(const std::string& extra = "") {
    // The extra text lands inside the "http" object, after "channels", so it must begin with a
    // comma. Port 0 lets the system choose a free port; the tests read the real one from
    // sim.port().
    return R"({"listeners": [{"name": "http", "protocol": "recorder", "port": 0}],
      "http": {"user": "admin", "password": "admin123", "download_method": 1,
               "login_extra": ["User-Level=SUPERVISOR"],
               "channels": {
                 "1": {"ranges": [["2024/03/01 08:00:00", "2024/03/01 09:00:00"],
                                  ["2024/03/03 10:00:00", "2024/03/03 10:30:00"]]},
                 "2": {"ranges": [["2024/02/29 12:00:00", "2024/02/29 12:01:00"],
                                  ["2024/03/03 05:00:00", "2024/03/03 05:10:00"]]},
                 "3": {"ranges": [["2024/03/03 23:00:00", "2024/03/04 00:00:00"]]}}
               )" + extra + "}}";
}

std::time_t local(int y, int mo, int d, int h = 0, int mi = 0) { return pbMoment({y, mo, d, h, mi, 0}); }

// The controller's side as the tests see it: what reached the main thread, in order.
class Host : public PBRecordSearchHost {
public:
    // The waiting view and the early skips are logged as words in one list, so a test can check
    // their order as well as their number.
    void startRecordWaitingView() override { calls.push_back("wait+"); }
    void stopRecordWaitingView() override { calls.push_back("wait-"); }
    void channelSwitchEnabled(bool on) override {
        // Off from the starting call; on again from the jobs, through the main loop.
        if (on) {
            EXPECT_TRUE(kit::RunLoop::main().isCurrent());
        }
        // Starts out true, so a test that finds it true at the end has to wait for the jobs' own
        // call and not just for the result.
        switching = on;
    }
    void getEventRecordDaysFinished(const PBDaysResult& r) override {
        EXPECT_TRUE(kit::RunLoop::main().isCurrent());
        days.push_back(r);
    }
    void getEventRecordMinsFinished(const PBMinsResult& r) override {
        EXPECT_TRUE(kit::RunLoop::main().isCurrent());
        mins.push_back(r);
    }
    void getEventRecordDaysEarlySkip() override { calls.push_back("days-skip"); }
    void getEventRecordMinsEarlySkip() override { calls.push_back("mins-skip"); }
    void postRelease() override {
        EXPECT_TRUE(kit::RunLoop::main().isCurrent());
        // Counted rather than flagged, so that a second release would be noticed.
        ++released;
    }
    bool bActiveFlag() const override { return true; }

    std::vector<std::string> calls;
    std::vector<PBDaysResult> days;
    std::vector<PBMinsResult> mins;
    bool switching = true;
    int released = 0;
};

// The device model, the first minute query of which waits until the test opens the gate.
class GatedDevice : public PBRecordDevice {
public:
    explicit GatedDevice(DeviceInfo& d) : inner_(d) {}
    // Day queries pass straight through; the gate concerns minute queries alone.
    bool daysEventRecordWithObj(EventRecordQuery* q) override { return inner_.daysEventRecordWithObj(q); }
    bool minsEventRecordWithObj(EventRecordQuery* q, std::optional<std::string>* extra) override {
        {
            // The inner scope gives the mutex back before the device is asked. Holding it through
            // the network call would block entered() and open() on the test's thread.
            std::unique_lock lock(mutex_);
            entered_ = true;
            cv_.notify_all();
            // The wait releases the mutex while it sleeps. The predicate covers spurious wake-ups
            // and a gate opened before the job got here.
            cv_.wait(lock, [&] { return open_; });
        }
        return inner_.minsEventRecordWithObj(q, extra);
    }
    bool entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        // The gate never closes again, so later queries run through without stopping.
        open_ = true;
        cv_.notify_all();
    }

private:
    PBDeviceInfoRecords inner_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool entered_ = false, open_ = false;
};

class RecordSearchJobs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ok()) << sim.error();
        // After the simulator, which is a member and already up, and before the device is pointed
        // at it and the thread that runs the jobs is started.
        startClock();
        pbHost.port = sim.port();
        pointAtFourChannelRecorder(device, pbHost.port);
        thread = QueueThread::initWithPriority(0.5);
        thread->start();
    }
    void TearDown() override {
        // The gate opens first: a job still held there would never end, and the count awaited
        // below would never reach zero.
        if (gated) gated->open();
        if (search) {
            // Waiting with the main loop turning lets the jobs finish their steps there, so that
            // ending the thread afterwards does not wait for a loop nobody runs.
            EXPECT_TRUE(runMainUntil([&] { return search->recordCGIThreadCnt() == 0; }));
        }
        thread.reset();
        // The count drops before a job's last message to the main thread, so such messages may
        // still be queued; they run here, while the host exists.
        kit::RunLoop::main().runUntilIdle();
    }
    // The simulator starts on the real clock: a test clock comes after it.
    void startClock() {
        clock.emplace();
        clock->clock().setWall(std::chrono::system_clock::from_time_t(local(2024, 3, 3, 12)));
    }
    void make(std::shared_ptr<PBRecordDevice> d = nullptr) {
        // Without an argument the search gets the plain device wrapper; the gated tests pass their
        // own and keep a pointer to it for opening the gate.
        if (!d) d = std::make_shared<PBDeviceInfoRecords>(device);
        search = PBRecordSearch::create(lock, thread.get(), std::move(d), &host);
    }
    size_t searches(const char* type) {
        size_t n = 0;
        // Each captured request adds 1 if it holds the type and 0 if not. The total runs from the
        // start of the simulator, so the expected numbers in a test accumulate.
        for (const std::string& r : sim.captured()) n += r.find(std::string("type=") + type) != std::string::npos;
        return n;
    }
    // The last parameter is the total number of results since the start of the test, not of this
    // call: a second search in a test passes 2.
    void minuteSearch(std::time_t at, const std::string& channels, size_t results) {
        search->startEventRecordMinsProc(false, at, channels);
        // Both conditions are needed: the result alone could arrive while the job still has work
        // to do, and the count alone could drop before the result is delivered.
        ASSERT_TRUE(runMainUntil([&] { return host.mins.size() == results && search->recordCGIThreadCnt() == 0; }))
            << sim.log();
    }

    testsupport::DevSim sim{scenario()};
    std::optional<kit::TestClock> clock;
    PBTestHost pbHost;
    DeviceInfo device;
    std::unique_ptr<QueueThread> thread;
    std::mutex lock;
    Host host;
    std::shared_ptr<PBRecordSearch> search;
    // Shared with the search, so TearDown can open the gate even if a test stopped halfway.
    std::shared_ptr<GatedDevice> gated;
};

TEST_F(RecordSearchJobs, PastDayIsAskedOnceAndChannelsAreReadFromTheCache) {
    make();
    // A minute search covers the asked day and its two neighbours, which makes three requests, one
    // for each day.
    minuteSearch(local(2024, 3, 2, 12), "1,3", 1);
    EXPECT_EQ(searches("record_min"), 3u) << "1, 2 and 3 March";
    const PBMinsResult& first = host.mins[0];
    EXPECT_EQ(first.selected_date, local(2024, 3, 2, 12));
    ASSERT_EQ(first.mins.size(), 48u);
    for (uint32_t m : first.mins) EXPECT_EQ(m, 0u) << "nothing on 2 March";
    ASSERT_EQ(first.mins_left.size(), 48u);
    // A day is 48 half hours, so an index is twice the hour: 08:00 is 16, 10:00 is 20, 23:00 is 46
    // and 05:00 is 10.
    EXPECT_NE(first.mins_left[16], 0u) << "1 March 08:00";
    ASSERT_EQ(first.mins_right.size(), 48u);
    EXPECT_NE(first.mins_right[20], 0u) << "channel 1 at 10:00 on 3 March";
    EXPECT_NE(first.mins_right[46], 0u) << "channel 3 at 23:00";
    EXPECT_EQ(first.mins_right[10], 0u) << "channel 2 is not asked for";
    // The count drops before the job hands the switch back to the main thread.
    EXPECT_TRUE(runMainUntil([&] { return host.switching; })) << "switching is back on when the search ends";

    // Another hour and another channel list, but the same three days. The cache keeps every
    // channel's masks, so channel 2 can be read although the first search did not ask for it;
    // today is still fresh because the clock has not moved.
    minuteSearch(local(2024, 3, 2, 18), "2", 2);
    EXPECT_EQ(searches("record_min"), 3u) << "past days come from the cache, for any channels";
    EXPECT_NE(host.mins[1].mins_right[10], 0u) << "channel 2 at 05:00 on 3 March";
    EXPECT_EQ(host.mins[1].mins_right[20], 0u);
}

TEST_F(RecordSearchJobs, TodayIsAskedAgainAfterSixtySeconds) {
    make();
    minuteSearch(local(2024, 3, 3, 11), "1", 1);
    EXPECT_EQ(searches("record_min"), 3u);
    // Exactly 60 s is within the limit; the extra second below passes it.
    clock->advance(60s);
    minuteSearch(local(2024, 3, 3, 11), "1", 2);
    EXPECT_EQ(searches("record_min"), 3u) << "still fresh";
    clock->advance(1s);
    minuteSearch(local(2024, 3, 3, 11), "1", 3);
    // From 3 to 4: the neighbouring days stay in the cache although they are as old as today's
    // entry.
    EXPECT_EQ(searches("record_min"), 4u) << "only today again";
    EXPECT_EQ(host.mins[2].mins, host.mins[0].mins);
}

TEST_F(RecordSearchJobs, DaySearchListsEveryChannelsDaysAndFetchesTheirMinutes) {
    make();
    search->startEventRecordDaysProc(local(2024, 3, 3, 12), "1,2,3");
    ASSERT_TRUE(runMainUntil([&] { return host.days.size() == 1 && search->recordCGIThreadCnt() == 0; }))
        << sim.log();
    const PBDaysResult& r = host.days[0];
    // Channel 1 gives days 1 and 3, channels 2 and 3 give day 3 each, which makes 1, 3, 3, 3.
    EXPECT_EQ(r.days.dayNumbers(), (std::vector<int>{1, 3, 3, 3})) << "day 3 once per channel";
    EXPECT_EQ(r.days_left.dayNumbers(), (std::vector<int>{29}));
    EXPECT_TRUE(r.days_right.dayTotal.empty()) << "nothing in April";
    EXPECT_EQ(searches("record_day"), 3u) << "February, April, March";
    // The repeated day 3 does not repeat the request: its minutes come for all channels at once.
    EXPECT_EQ(searches("record_min"), 3u) << "29 February, 1 and 3 March, each once";
    ASSERT_EQ(r.days.dayMasks().count("day_3"), 1u);
    // Index 10 is 05:00, where channel 2 records.
    EXPECT_NE(r.days.dayMasks().at("day_3")[10], 0u);
    EXPECT_NE(r.days_left.dayMins.at(29)[24], 0u) << "29 February 12:00";

    // Another day of the same month, so the same three months are needed. February and March have
    // recorded days in the cache; April has none, and a month without a recorded day for the
    // requested channels is a miss.
    search->startEventRecordDaysProc(local(2024, 3, 20, 12), "1,2,3");
    ASSERT_TRUE(runMainUntil([&] { return host.days.size() == 2 && search->recordCGIThreadCnt() == 0; }));
    EXPECT_EQ(searches("record_day"), 4u) << "only the empty April is asked again";
    EXPECT_EQ(searches("record_min"), 3u);
}

TEST_F(RecordSearchJobs, RefusedSearchesSkipAndAreAskedAgain) {
    struct Case {
        const char* name;
        const char* path;
        const char* refusal;
    } const cases[] = {
        {"forbidden (-26)", "/cgi-bin/power/NetworkBk.cgi", R"({"status": 403, "body": "no permission\n"})"},
        {"permission denied at login (-63)", "/Login.cgi", R"({"body": "-9\nPermission denied\n"})"},
    };
    for (const Case& c : cases) {
        // The test clock has to go before the next simulator starts, since a simulator starts on
        // the real clock.
        clock.reset();
        // Builds a list of two answers for the path: the first request gets the refusal, and the
        // null after it stands for the ordinary answer, so the second search below succeeds.
        testsupport::DevSim refusing(
            scenario(std::string(R"(, "overrides": {")") + c.path + "\": [" + c.refusal + ", null]}"));
        ASSERT_TRUE(refusing.ok()) << refusing.error();
        startClock();
        pbHost.port = refusing.port();
        DeviceInfo fresh;
        pointAtFourChannelRecorder(fresh, pbHost.port);
        // A new host clears the calls and results of the case before; otherwise its closing
        // "wait-" would already satisfy the wait below.
        host = Host();
        make(std::make_shared<PBDeviceInfoRecords>(fresh));
        search->startEventRecordMinsProc(false, local(2024, 3, 2, 12), "1");
        // The end of the waiting view is awaited as well as the count, because the count can drop
        // while the last messages are still on their way.
        ASSERT_TRUE(runMainUntil([&] { return search->recordCGIThreadCnt() == 0 && !host.calls.empty() &&
                                              host.calls.back() == "wait-"; }))
            << c.name << refusing.log();
        EXPECT_TRUE(host.mins.empty()) << c.name;
        EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "mins-skip"), host.calls.end()) << c.name;
        EXPECT_TRUE(host.switching) << c.name;
        // 1 March is the left neighbour of the searched day. A refusal must leave nothing behind,
        // or the day would look like one without recordings from then on.
        EXPECT_FALSE(search->cache().getMinuteRecords({local(2024, 3, 1), "1", 1, {}, {}, {}})) << c.name;

        search->startEventRecordMinsProc(false, local(2024, 3, 2, 12), "1");
        ASSERT_TRUE(runMainUntil([&] { return host.mins.size() == 1 && search->recordCGIThreadCnt() == 0; }))
            << c.name << refusing.log();
        EXPECT_NE(host.mins[0].mins_left[16], 0u) << c.name << ": the day refused before is asked again";
        // The search is a fixture member, while the device and the simulator belong to this pass
        // of the loop; it has to go before them. TearDown then finds no search to wait for.
        search.reset();
        clock.reset();
    }
}

TEST_F(RecordSearchJobs, NewerSearchMakesTheRunningOneGiveWay) {
    gated = std::make_shared<GatedDevice>(device);
    make(gated);
    search->startEventRecordMinsProc(false, local(2024, 3, 2, 12), "1");
    // From here the running search is held inside its first request, so the counts below do not
    // depend on timing.
    ASSERT_TRUE(runMainUntil([&] { return gated->entered(); }));
    search->startEventRecordMinsProc(false, local(2024, 3, 3, 12), "1");
    EXPECT_EQ(search->recordCGIThreadCnt(), 1) << "a timeline search waits for none: refused while one runs";
    // With true the search is queued behind the running one instead of being refused, and the
    // count goes from 1 to 2.
    search->startEventRecordMinsProc(true, local(2024, 3, 3, 12), "1");
    EXPECT_EQ(search->recordCGIThreadCnt(), 2);
    // The running job finds this set once its held request returns, and gives way before asking
    // for its next day.
    EXPECT_TRUE(search->checkEarlySkipEventRecordProc());
    gated->open();
    ASSERT_TRUE(runMainUntil([&] { return host.mins.size() == 1 && search->recordCGIThreadCnt() == 0; }))
        << sim.log();
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "mins-skip"), 1);
    EXPECT_EQ(host.mins[0].selected_date, local(2024, 3, 3, 12)) << "the newer search ended normally";
    // One request from the search that gave way plus three from the newer one.
    EXPECT_EQ(searches("record_min"), 4u) << "the running search asked once (1 March), the newer for 2, 4 and 3 March";
}

TEST_F(RecordSearchJobs, ReleaseWaitsForTheRunningSearchAndEndsOnTheMainThreadOnce) {
    gated = std::make_shared<GatedDevice>(device);
    make(gated);
    search->startEventRecordMinsProc(false, local(2024, 3, 2, 12), "1");
    ASSERT_TRUE(runMainUntil([&] { return gated->entered(); }));
    search->startEventRecordMinsProc(true, local(2024, 3, 3, 12), "1");  // queued, dropped by the release
    search->releaseEventRecordProc();
    // It was two before the release as well, but made up differently: the queued search has left
    // the count and the release has entered it.
    EXPECT_EQ(search->recordCGIThreadCnt(), 2) << "the running search and the release";
    kit::RunLoop::main().runUntilIdle();
    // The loop has been turned and nothing came, so the release really waits for the held request.
    EXPECT_EQ(host.released, 0);
    gated->open();
    ASSERT_TRUE(runMainUntil([&] { return host.released == 1 && search->recordCGIThreadCnt() == 0; }));
    // A further turn of the loop gives a second call the chance to appear before the count is
    // checked again.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(host.released, 1);
    EXPECT_TRUE(host.mins.empty()) << "the queued search was dropped";
    EXPECT_EQ(searches("record_min"), 1u);
}

// The day's bars against the scripted ranges, hit-tested in the middle of the minutes either side
// of each boundary: channel 1 records 10:00-10:30 and channel 3 23:00-24:00 on 3 March.
TEST_F(RecordSearchJobs, BarsOfTheDayMatchTheScriptedRanges) {
    make();
    minuteSearch(local(2024, 3, 3, 12), "1,3", 1);
    // The three views stand for the day before, the day itself and the day after; the result is
    // handed to all of them in one call below.
    auto left = kit::make<TimeLinePlusView>(kit::Rect{0, 0, 720, 40});
    auto centre = kit::make<TimeLinePlusView>(kit::Rect{0, 0, 720, 40});
    auto right = kit::make<TimeLinePlusView>(kit::Rect{0, 0, 720, 40});
    // The fields run hour, minute, second, day, then an unused zero here, month and year; compare
    // the 2 March time further down.
    centre->setCurrTimeLineInfos({12, 0, 0, 3, 0, 3, 2024});
    PBTimelineRecordViews views;
    views.leftTimeLinePlusView = left.get();
    views.currTimeLinePlusView = centre.get();
    views.rightTimeLinePlusView = right.get();
    views.getEventRecordMinsFinished(host.mins[0]);
    EXPECT_TRUE(centre->isUsed() && left->isUsed() && right->isUsed());
    struct Case {
        int hour, minute;
        bool bar;
    } const cases[] = {
        {9, 59, false}, {10, 0, true}, {10, 29, true}, {10, 30, false}, {22, 59, false}, {23, 0, true}, {23, 59, true},
        {5, 0, false},  // channel 2 is not played
    };
    for (const Case& c : cases) {
        // The position is the start of the minute. Half a minute is added so the test point never
        // lies on a bar's edge: 10:29 is tested at 10:29:30, inside the bar, and 10:30 at
        // 10:30:30, outside it.
        const float x = centre->posForTime({c.hour, c.minute, 0, 3, 0, 3, 2024}).x;
        const float half = centre->getIntervalCalibration() / 120;  // half a minute
        EXPECT_EQ(centre->checkBarRectsContainsPoint({x + half, 20}), c.bar) << c.hour << ":" << c.minute;
    }
    const float x = left->posForTime({8, 30, 0, 2, 0, 3, 2024}).x;
    EXPECT_FALSE(left->checkBarRectsContainsPoint({x, 20})) << "nothing on 2 March";
    EXPECT_EQ(views.mins, host.mins[0].mins);
    EXPECT_FALSE(views.minsEvent) << "no event minutes asked";
}

TEST_F(RecordSearchJobs, RefreshAfterAStopAsksOnlyForToday) {
    make();
    // Stores today at 12:00 on the test clock; this is the "last store" the cases refer to.
    minuteSearch(local(2024, 3, 3, 11), "1", 1);
    ASSERT_EQ(searches("record_min"), 3u);
    // The asked column is the running total of requests, so only the last case adds one.
    struct Case {
        const char* name;
        std::time_t selected;
        size_t asked;
    } const cases[] = {
        {"before the last store for today", local(2024, 3, 3, 11, 30), 3},
        {"another day", local(2024, 3, 2, 12, 5), 3},
        {"later than now", local(2024, 3, 3, 12, 30), 3},
        {"between the last store and now", local(2024, 3, 3, 12, 5), 4},
    };
    // Now it is 12:10. Today's entry is ten minutes old, well past the 60 s, yet the first three
    // cases ask nothing: what decides is whether the selected moment lies between 12:00 and 12:10,
    // as 12:05 does.
    clock->advance(10min);
    for (const Case& c : cases) {
        search->updateRecordsToday(c.selected, "1");
        ASSERT_TRUE(runMainUntil([&] { return search->recordCGIThreadCnt() == 0; }));
        EXPECT_EQ(searches("record_min"), c.asked) << c.name;
    }
    // The last case stored today again at 12:10, so 12:06 now lies before the last store and today
    // is not asked. The first date, 2 March, is dropped from the cache and fetched anew, which
    // makes 5.
    search->updateRecordsDate(local(2024, 3, 2, 9), local(2024, 3, 3, 12, 6), "1");
    ASSERT_TRUE(runMainUntil([&] { return search->recordCGIThreadCnt() == 0; }));
    EXPECT_EQ(searches("record_min"), 5u) << "only 2 March, forgotten, is asked again";
}

}  // namespace
