// The download-play roads as one table (road x login, tunnel and query results -> the screen,
// view state, play type and alert of the completion), the bounded waits on the test clock,
// and the small rules of the completion.
#include "ui/home/DownloadPlayFlow.h"

#include <gtest/gtest.h>

#include <thread>

#include "HomeScreenFixture.h"
#include "compat/Clock.h"

namespace {

using namespace std::chrono_literals;
using dlflow::Screen;

// Answers the calls runDownloadPlay makes with scripted values, so the tests drive a download-play
// road without a network, a device or a screen. A test sets the answers, runs the road on an
// AddrItem, then hands hostResult and the item's iNetworkRet to dlflow::finishPlan and compares
// the plan. The two tests that wait swap in a ManualClock and run the road on a worker thread,
// while onTestClock moves time from the test thread. The clock must therefore be scoped before the
// road starts, and the result read only once the worker has been joined.
class ScriptedEnv : public DownloadPlayEnv {
public:
    // The defaults let a road through: login, event log and titles answer 1. A test changes only
    // the answer it is about.
    int loginResult = 1, probeResult = -1, tunnelStatusValue = -1, eventLog = 1, titles = 1;
    int32_t eventEntries = 3;
    bool tunnelOK = true;
    std::string eventTypes;
    // Atomic, with syncing, because the stuck-wait test clears both from its own thread while the
    // road on the worker may still be polling them.
    std::atomic<int32_t> refCnt{0};
    std::atomic<bool> syncing{false};
    int logins = 0, tunnels = 0, titleReads = 0, probes = 0;

    int32_t timelineSearchRefCnt() override { return refCnt; }
    int liteProbe(const AddrItemPtr&, int, const std::string&) override {
        ++probes;
        return probeResult;
    }
    int login(const AddrItemPtr&) override {
        ++logins;
        return loginResult;
    }
    bool openTunnel(const AddrItemPtr&) override {
        ++tunnels;
        return tunnelOK;
    }
    int tunnelStatus(const AddrItemPtr&) override { return tunnelStatusValue; }
    bool cloudSyncProcess() override { return syncing; }
    std::string eventTypeText() override { return eventTypes; }
    // The entry count is filled in even when the scripted answer is a failure such as -6, so a
    // road has to judge by the returned code and not by the count.
    int eventLogQuery(const AddrItemPtr&, int32_t& entries) override {
        entries = eventEntries;
        return eventLog;
    }
    int readTitles(const AddrItemPtr&) override {
        ++titleReads;
        return titles;
    }
};

TEST(DownloadPlayRoads, RoadsByLoginTunnelAndQueries) {
    // The rows fill this struct by position, so a field added or moved here shifts the values of
    // every row below.
    struct Case {
        const char* name;
        bool timeline;
        int playType;
        uint8_t method, dvr;
        // The old/new boundary lies between 60 and 61: with dvr 1 on the timeline road, 60 ends in
        // -8 with the event list or option page, while 61 ends in 1 with the calendar.
        uint16_t server;
        int login, probe;
        bool tunnelOK;
        // Tells apart the failures of a tunnel that did not open: 41 becomes host result -35 with
        // an alert code, while 7 or 3 becomes 0 with the general "Download failed!" text. Rows
        // whose tunnel opens leave it at -1.
        int tunnelStatus;
        const char* eventTypes;
        int eventLog;
        uint8_t noSD;
        // expected
        int host;
        Screen screen;
        int viewState, playTypeAfter;
        // A row expects at most one of alertCode and alertKey: a code stands for a session error
        // text, a key for a fixed message. Both empty means that no alert is shown.
        std::optional<int> alertCode;
        std::optional<std::string> alertKey;
        // Not simply "the road failed": the push refused with -35 expects false, while the
        // timeline road refused with the same code expects true.
        bool closeTunnel;
    } cases[] = {
        {"old DVR with an event log", true, 0, 0, 1, 60, 1, -1, true, -1, "mr,mt", 1, 0, -8, Screen::EventList, 9, -1,
         {}, {}, false},
        {"old DVR without an event log", true, 0, 0, 1, 60, 1, -1, true, -1, "none", 1, 0, -8, Screen::OptionPage, 27,
         -1, {}, {}, false},
        {"old DVR whose log is empty", true, 0, 0, 1, 60, 1, -1, true, -1, "", -6, 0, -8, Screen::OptionPage, 27, -1,
         {}, {}, false},
        {"new DVR", true, 0, 0, 1, 61, 1, -1, true, -1, "", 1, 0, 1, Screen::Calendar, 24, 5, {}, {}, false},
        {"tunnel refused for allowance", true, 0, 3, 1, 61, 1, -1, false, 41, "", 1, 0, -35, Screen::None, -1, -1, -35,
         {}, true},
        {"tunnel refused otherwise", true, 0, 3, 1, 61, 1, -1, false, 7, "", 1, 0, 0, Screen::None, -1, -1, {},
         "Download failed!", true},
        {"tunnel up, then login", true, 0, 3, 1, 61, 1, -1, true, -1, "", 1, 0, 1, Screen::Calendar, 24, 5, {}, {},
         false},
        {"login refused", true, 0, 0, 1, 61, -64, -1, true, -1, "", 1, 0, -64, Screen::None, -1, -1, -64, {}, true},
        {"login fails otherwise", true, 0, 0, 1, 61, -3, -1, true, -1, "", 1, 0, -3, Screen::None, -1, -1, {},
         "Download failed!", true},
        {"lightweight camera", true, 0, 0, 0, 0, 1, 1, true, -1, "", 1, 0, -62, Screen::None, -1, -1, {},
         "Your device doesn't support this function!", true},
        {"camera offline on probe", true, 0, 0, 0, 0, 1, 0, true, -1, "", 1, 0, 0, Screen::None, -1, -1, {},
         "Download failed!", true},
        {"push", false, 1, 1, 1, 61, 1, -1, true, -1, "", 1, 0, 1, Screen::TimelineSearch, 11, -1, {}, {}, false},
        {"push to a camera without card", false, 1, 1, 0, 61, 1, -1, true, -1, "", 1, 1, 1, Screen::LiveLogin, -1, -1,
         {}, {}, false},
        {"push over a refused tunnel", false, 1, 3, 1, 61, 1, -1, false, 41, "", 1, 0, -35, Screen::None, -1, 0, -35,
         {}, false},
        {"push log over a tunnel", false, 6, 3, 1, 61, 1, -1, true, -1, "", 1, 0, 1, Screen::TimelineSearch, 11, -1,
         {}, {}, false},
        {"push log, tunnel fails", false, 6, 3, 1, 61, 1, -1, false, 3, "", 1, 0, 0, Screen::None, -1, 0, {},
         "Download failed!", true},
        {"event list", false, 2, 1, 1, 61, 1, -1, true, -1, "", 1, 0, 1, Screen::TimelineSearch, 11, -1, {}, {},
         false},
        {"time search", false, 7, 1, 1, 50, 1, -1, true, -1, "", 1, 0, 1, Screen::TimelineSearch, 11, -1, {}, {},
         false},
    };
    // Each row gets its own environment and item, because a run leaves results on the item
    // (iNetworkRet) that would otherwise leak into the next row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedEnv env;
        env.loginResult = c.login;
        env.probeResult = c.probe;
        env.tunnelOK = c.tunnelOK;
        env.tunnelStatusValue = c.tunnelStatus;
        env.eventTypes = c.eventTypes;
        env.eventLog = c.eventLog;
        auto item = std::make_shared<AddrItem>();
        item->setUuid("UUID");
        item->connectMethod = c.method;
        item->isDVRServer = c.dvr;
        item->webServerID = c.server;
        item->ipcamNoSDCard = c.noSD;
        item->videoSupportCH = 4;
        DownloadPlayRoad road;
        road.timeline = c.timeline;
        road.playType = c.playType;
        // The timeline road starts out asking for a login; the download roads start from 0 and
        // bring a time window instead, which the timeline road gets as null.
        road.hostResult = c.timeline ? dlflow::kLoginNeeded : 0;
        const DLParam w = hometest::pushLogWindow();
        const auto result = runDownloadPlay(env, road, item, c.timeline ? nullptr : &w, 7);
        EXPECT_EQ(result.hostResult, c.host);
        const auto plan = dlflow::finishPlan(road, result.hostResult, item->iNetworkRet, *item);
        EXPECT_EQ(plan.screen, c.screen);
        EXPECT_EQ(plan.viewState, c.viewState);
        EXPECT_EQ(plan.playType, c.playTypeAfter);
        EXPECT_EQ(plan.alertCode, c.alertCode);
        EXPECT_EQ(plan.alertKey, c.alertKey);
        EXPECT_EQ(plan.closeTunnel, c.closeTunnel);
        // Only a download road that ended in 1 has a clip record to check. Its name joins the
        // window's start, the item's UUID and the number 7 passed to the run:
        // 20240307090000_UUID_7.zkv.
        if (c.host == 1 && !c.timeline) {
            ASSERT_TRUE(result.clip);
            EXPECT_EQ(result.clip->filename(), "20240307090000_UUID_7.zkv");
            EXPECT_EQ(result.clip->tmEventEnd(), "2024/03/07 09:03:00");
            EXPECT_EQ(result.clip->channel, 2);
        }
    }
}

TEST(DownloadPlayRoads, EventLogAndTitlesOfTheTimelineRoad) {
    ScriptedEnv env;
    auto item = std::make_shared<AddrItem>();
    item->isDVRServer = 1;
    item->webServerID = 61;
    item->videoSupportCH = 4;
    DownloadPlayRoad road;
    road.timeline = true;
    road.hostResult = dlflow::kLoginNeeded;
    auto result = runDownloadPlay(env, road, item, nullptr, 1);
    EXPECT_EQ(result.eventTypes, (std::vector<std::string>{"Manual", "Alarm", "Timer", "Motion", "PIR"}));
    EXPECT_EQ(env.titleReads, 1);
    EXPECT_TRUE(dlflow::finishPlan(road, result.hostResult, item->iNetworkRet, *item).makeEventList);

    // Titles already held, or an operator-level user: not read again. No entries: no types.
    item->connectMethod = 0;
    item->userLevelID = 3;
    // The counters run on across the runs of this test, so titleReads still being 1 afterwards
    // shows that this second run read no titles.
    env.eventEntries = 0;
    result = runDownloadPlay(env, road, item, nullptr, 1);
    EXPECT_TRUE(result.eventTypes.empty());
    EXPECT_EQ(env.titleReads, 1);

    // No video channels: no event log (-20); an allocation failure is a memory warning.
    item->connectMethod = 0;
    item->videoSupportCH = 0;
    runDownloadPlay(env, road, item, nullptr, 1);
    // The event log's outcome is left on the item and not in the returned result, which is why
    // finishPlan takes iNetworkRet as an argument of its own.
    EXPECT_EQ(item->iNetworkRet, dlflow::kNoEventLog);
    // Set back before each further run, so that every run starts from the same connect method
    // whatever the one before left on the shared item.
    item->connectMethod = 0;
    item->videoSupportCH = 4;
    env.eventLog = dlflow::kOutOfMemory;
    result = runDownloadPlay(env, road, item, nullptr, 1);
    EXPECT_TRUE(dlflow::finishPlan(road, result.hostResult, item->iNetworkRet, *item).memoryWarning);
}

// Runs `body` on a thread while the test clock moves one step per wait begun, `maxSteps` at
// most; answers the test clock's time taken.
template <class Body> compat::Nanos onTestClock(compat::ManualClock& clock, compat::Nanos step, int maxSteps,
                                                 Body body, std::function<void()> release = {}) {
    const compat::Nanos start = clock.now();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        body();
        done = true;
    });
    // The number of waits already given a step. Without it, the loop would keep advancing while
    // the worker is still waking from the same wait, and the measured time would be too long.
    uint64_t seen = 0;
    for (int steps = 0; !done && steps < maxSteps;) {
        if (clock.waiterCount() > 0 && clock.waitsStarted() > seen) {
            // Noted before the advance: the woken worker may begin its next wait at once, and a
            // count read afterwards would take that wait as served and leave it asleep.
            seen = clock.waitsStarted();
            clock.advance(step);
            ++steps;
        } else {
            std::this_thread::yield();
        }
    }
    // Runs once the stepping is over, whether the body ended by itself or used up maxSteps.
    if (release) release();
    while (!done) {  // an unbounded wait released above still sleeps on the clock
        if (clock.waiterCount() > 0) clock.advance(step);
        std::this_thread::yield();
    }
    worker.join();
    return clock.now() - start;
}

TEST(DownloadPlayRoads, AStuckPlaybackCountOrSyncEndsInTheAlert) {
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    // Both bounds lie well below the 20 steps of 1 s granted below, so a wait that keeps its bound
    // ends before the release. One that does not is freed by the release, and the check of
    // hostResult fails instead of the test hanging.
    const DownloadPlayLimits limits{{1s, 5}, {1s, 5}};
    for (bool stuckSync : {false, true}) {
        SCOPED_TRACE(stuckSync ? "sync" : "count");
        ScriptedEnv env;
        env.refCnt = stuckSync ? 0 : 2;
        env.syncing = stuckSync;
        auto item = std::make_shared<AddrItem>();
        item->connectMethod = 1;
        DownloadPlayRoad road;
        road.playType = 2;
        road.refCntInit = true;
        const DLParam w = hometest::pushLogWindow();
        DownloadPlayResult result;
        onTestClock(clock, 1s, 20, [&] { result = runDownloadPlay(env, road, item, &w, 1, limits); },
                    [&] {
                        env.refCnt = 0;
                        env.syncing = false;
                    });
        EXPECT_EQ(result.hostResult, dlflow::kStillPlaying);
        const auto plan = dlflow::finishPlan(road, result.hostResult, 0, *item);
        EXPECT_EQ(plan.alertKey, "Download failed!");
        EXPECT_EQ(plan.screen, Screen::None);
    }
}

// The push road lasts at least 2 s of the test clock; a count that drops is waited for.
TEST(DownloadPlayRoads, PushRoadLastsAtLeastTwoSeconds) {
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    ScriptedEnv env;
    auto item = std::make_shared<AddrItem>();
    item->connectMethod = 1;
    DownloadPlayRoad road;
    road.playType = 1;
    road.downloadSleep = true;
    const DLParam w = hometest::pushLogWindow();
    DownloadPlayResult result;
    // Four steps of 500 ms make up the 2 s; the 20 allowed leave room for further waits.
    const auto took = onTestClock(clock, 500ms, 20, [&] { result = runDownloadPlay(env, road, item, &w, 1); });
    EXPECT_EQ(result.hostResult, 1);
    EXPECT_GE(took, 2s);
    EXPECT_EQ(dlflow::minimumDurationPause(0), 2s);
    // A negative elapsed time, as after a clock set back, counts as none: the pause stays at 2 s
    // and does not grow to 3 s.
    EXPECT_EQ(dlflow::minimumDurationPause(-1), 2s);
    EXPECT_EQ(dlflow::minimumDurationPause(1), 1s);
    EXPECT_EQ(dlflow::minimumDurationPause(3), 0s);
}

TEST(DownloadPlayRoads, CompletionRules) {
    // With RTSP the list does not simply grow with the channel count: 2 and 12 give every channel,
    // 10 gives channel 1 alone. Without RTSP even 16 channels give "1".
    struct ChannelCase {
        bool rtsp;
        int n;
        const char* list;
    } channels[] = {
        {true, 10, "1"}, {true, 12, "1,2,3,4,5,6,7,8,9,10,11,12"},
        {true, 20, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"},
        {true, 2, "1,2"}, {true, 1, "1"}, {false, 16, "1"},
    };
    for (const auto& c : channels) EXPECT_EQ(dlflow::defaultPlayChannels(c.rtsp, c.n), c.list) << c.n;

    // The kinds add up as bits: "er" is 1 and "mr,mt" is 6, so all three make 7. An unknown word
    // falls back to 7, "none" alone gives 0 and adds nothing beside "er", and "all" is a value of
    // its own, 16.
    struct MaskCase {
        bool ai;
        const char* text;
        int mask;
    } masks[] = {
        {true, "none", 16}, {false, "", 7}, {false, "er", 1}, {false, "mr,mt", 6}, {false, "all", 16},
        {false, "none", 0}, {false, "xx", 7}, {false, "er,none", 1},
    };
    for (const auto& c : masks) EXPECT_EQ(dlflow::eventListFilterMask(c.ai, c.text), c.mask) << c.text;

    EXPECT_FALSE(dlflow::mustExitAfterScreen(49));
    EXPECT_TRUE(dlflow::mustExitAfterScreen(50));

    // -11 shows nothing; the session's own texts for its codes.
    AddrItem item;
    DownloadPlayRoad road;
    road.playType = 2;
    EXPECT_FALSE(dlflow::finishPlan(road, -11, 0, item).alertKey);
    EXPECT_FALSE(dlflow::finishPlan(road, -11, 0, item).alertCode);
    EXPECT_EQ(dlflow::finishPlan(road, -2, 0, item).alertCode, -2);
}

}  // namespace
