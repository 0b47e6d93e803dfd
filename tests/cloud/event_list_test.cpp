// The device event list: its rules as tables, and the screen against the simulated recorder's
// event log on loopback (the real request dispatcher and reply decoder), with a home screen that
// records what the list asks of it.
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "cloud/EventListRules.h"
#include "cloud/EventListViewController.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/LoadMoreControl.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Window.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"

using namespace events;

namespace {

// --- Rules.

TEST(EventListRules, MasksGiveTheFirstKindAndTheToolbar) {
    // Bit 0x10 stands for all kinds and wins over the others; otherwise the lowest bit set gives
    // the first kind, so 6 starts with manual. An empty mask falls back to alarm. The toolbar
    // needs at least two kinds, so 4 has none. Rows are kept unless the mask has nothing but the
    // backup bit or is 0.
    struct Case {
        int mask;
        int type;
        std::vector<int> buttons;  // the kinds of the toolbar's buttons; none: hidden
        bool rows;
    } cases[] = {
        {0x10, kTypeAll, {}, true},
        {3, kTypeAlarm, {kTypeAlarm, kTypeManual}, true},
        {7, kTypeAlarm, {kTypeAlarm, kTypeManual, kTypeMotion}, true},
        {0x17, kTypeAll, {kTypeAll, kTypeAlarm, kTypeManual, kTypeMotion}, true},
        {6, kTypeManual, {kTypeManual, kTypeMotion}, true},
        {4, kTypeMotion, {}, true},
        {8, kTypeBackup, {}, false},
        {0xF, kTypeAlarm, {}, true},  // the backup bit hides the toolbar
        {0, kTypeAlarm, {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eventTypeForMask(c.mask), c.type) << c.mask;
        std::vector<int> kinds;
        for (const KindButton& b : kindButtons(c.mask)) kinds.push_back(b.eventType);
        EXPECT_EQ(kinds, c.buttons) << c.mask;
        EXPECT_EQ(keepsRows(c.mask), c.rows) << c.mask;
    }
    // The buttons keep a fixed order, with "all" first and motion last.
    EXPECT_STREQ(kindButtons(0x17)[0].image, "all_w");
    EXPECT_STREQ(kindButtons(0x17)[3].image, "mt_w");
}

TEST(EventListRules, ListTypeByKindAndByTheDevicesAnalyticsKinds) {
    const std::vector<std::string> kinds = {"Human-human", "Car-vehicle-x", "Line-CROSS", "Plain"};
    // Builds the device's choice map with every kind present: "1" for those named and "0" for the
    // rest.
    auto chosen = [&](std::initializer_list<const char*> on) {
        std::map<std::string, std::string> map;
        for (const std::string& k : kinds) map[k] = "0";
        for (const char* k : on) map[k] = "1";
        return map;
    };
    // Without analytics only the event type counts, and backup asks for "Motion". With analytics
    // the type is ignored: the second part of each chosen kind is put in capitals and joined in
    // the order of the device's list, so "Car-vehicle-x" gives "VEHICLE". If every kind is chosen,
    // even "Plain" with no second part, the answer is "All".
    struct Case {
        const char* name;
        int type;
        bool ai;
        std::map<std::string, std::string> dic;
        const char* expected;
    } cases[] = {
        {"alarm", kTypeAlarm, false, {}, "PIR,Alarm"},
        {"manual", kTypeManual, false, {}, "Manual"},
        {"motion", kTypeMotion, false, {}, "Motion"},
        {"backup", kTypeBackup, false, {}, "Motion"},
        {"all", kTypeAll, false, {}, "All"},
        {"every analytics kind", kTypeAlarm, true, chosen({"Human-human", "Car-vehicle-x", "Line-CROSS", "Plain"}), "All"},
        {"two of them", kTypeAll, true, chosen({"Human-human", "Line-CROSS"}), "HUMAN,CROSS"},
        {"the middle part only", kTypeAll, true, chosen({"Car-vehicle-x"}), "VEHICLE"},
        {"none", kTypeAll, true, chosen({}), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(listType(c.type, c.ai, kinds, c.dic), c.expected) << c.name;
    // A device that lists no kinds asks for all.
    EXPECT_EQ(listType(kTypeAlarm, true, {}, {}), "All");
}

// Covers what a row shows and what tapping it plays. Channels 1 to 64 are real ones; 0 and 65 show
// "--", and so does any event of a single-channel device.
TEST(EventListRules, RowTextsImagesAndThePlayWindow) {
    EventItem e;
    e.year = 2024, e.month = 3, e.day = 7, e.hour = 0, e.minute = 0, e.second = 1, e.channel = 3;
    EXPECT_EQ(rowTimeText(e), "2024/03/07 00:00:01");
    EXPECT_EQ(rowChannelText(e, 4), "CH3");
    EXPECT_EQ(rowChannelText(e, 1), "--");
    e.channel = 0;
    EXPECT_EQ(rowChannelText(e, 4), "--");
    e.channel = 65;
    EXPECT_EQ(rowChannelText(e, 4), "--");
    EXPECT_FALSE(playableChannel(0));
    EXPECT_TRUE(playableChannel(64));

    e.channel = 3;
    // Three seconds before crosses midnight into the day before.
    PlayWindow w = playWindow(e, 4);
    EXPECT_EQ(w.channel, 3);
    // The window starts 3 seconds before the event and lasts 3 minutes: 00:00:01 goes back to
    // 23:59:58 on 6 March and ends at 00:02:58 on 7 March.
    EXPECT_EQ(std::vector<int32_t>(w.start, w.start + 6), (std::vector<int32_t>{2024, 3, 6, 23, 59, 58}));
    EXPECT_EQ(std::vector<int32_t>(w.end, w.end + 6), (std::vector<int32_t>{2024, 3, 7, 0, 2, 58}));
    EXPECT_EQ(playWindow(e, 1).channel, 0) << "single-channel devices name no channel";
    e.year = 2024, e.month = 12, e.day = 31, e.hour = 23, e.minute = 58, e.second = 30;
    w = playWindow(e, 4);
    // 23:58:30 less 3 seconds is 23:58:27; 180 seconds later it is 00:01:27, which carries over
    // into the next day, month and year.
    EXPECT_EQ(std::vector<int32_t>(w.end, w.end + 6), (std::vector<int32_t>{2025, 1, 1, 0, 1, 27}));

    // The plus turns the lambda into a plain function pointer. It stands in for the lookup of
    // images and knows just one.
    auto known = +[](const std::string& name) { return name == "human"; };
    const std::vector<std::string> kinds = {"Human-HUMAN", "Car-CAR"};
    // The event name is compared with the second part of each kind without regard to case. "HUMAN"
    // is listed and has an image, "car" is listed but has none, and "dog" is not listed; the last
    // two share the fallback.
    EXPECT_EQ(rowImageName("HUMAN", kinds, known), "human");
    EXPECT_EQ(rowImageName("car", kinds, known), "event_unknown") << "no such image";
    EXPECT_EQ(rowImageName("dog", kinds, known), "event_unknown");
    EXPECT_EQ(allChannels(4), "1 2 3 4");
    EXPECT_EQ(allChannels(0), "");
}

TEST(EventListRules, PageSizeAndRowHeightByScreen) {
    struct Case {
        EventListShape shape;
        int pages;
        double height;
    } cases[] = {
        {{true, 1024, 768, 0, 20, 0}, 14, 47.5},
        {{false, 390, 844, 34, 47, 70}, 15, 44.2},
        {{false, 414, 736, 0, 20, 94}, 14, 45.0},
        {{false, 375, 667, 0, 20, 55}, 12, 46.8},
        {{false, 320, 568, 0, 20, 0}, 10, 45.9},
        {{false, 320, 480, 0, 20, 0}, 8, 37.2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pageCount(c.shape), c.pages) << c.shape.width << "x" << c.shape.height;
        // Takes the page size from the table and not from the function above, so a wrong page
        // count does not show up as a wrong row height as well.
        EXPECT_DOUBLE_EQ(rowHeight(c.shape, false, 600, c.pages), c.height) << c.shape.width;
    }
    // With the flag set a whole number is expected: 600 over 15 rows is exactly 40, and 570 over
    // 14 rows is about 40.7 but still gives 40.
    EXPECT_DOUBLE_EQ(rowHeight(cases[1].shape, true, 600, 15), 40);
    EXPECT_DOUBLE_EQ(rowHeight(cases[0].shape, true, 570, 14), 40);
}

// --- The screen against the simulated recorder.

// The home screen as the list sees it: the entry, the real dispatcher over a device session,
// workers it joins, and a record of the playbacks and pages asked for.
struct RecordingHome final : EventListHost {
    explicit RecordingHome(std::shared_ptr<AddrItem> entry) : item(std::move(entry)) {}
    // The threads must be joined before the vector goes, because destroying a thread that is still
    // joinable ends the program.
    ~RecordingHome() override { joinWorkers(); }
    void joinWorkers() {
        // Blocks the main thread until every job has returned. Clearing the vector afterwards
        // makes a second call harmless.
        for (std::thread& t : workers) t.join();
        workers.clear();
    }

    std::shared_ptr<AddrItem> item;
    // Declared before the session, which is constructed from it.
    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    DeviceSession session{sessionHost, nullptr};
    std::vector<std::thread> workers;
    // One call for a playback: the channel, whether the end time counts, and both times as year,
    // month, day, hour, minute and second.
    struct Window {
        int channel;
        bool endValid;
        std::vector<int32_t> start, end;
    };
    std::vector<Window> windows;
    int plays = 0, busyOn = 0, busyOff = 0, returns = 0;
    // One options page asked for, with its range in seconds since 1970.
    struct OptionsPage {
        int64_t start, end;
        bool searchPlay;
    };
    std::vector<OptionsPage> optionsPages;
    // What the list is told when it asks whether the options page chose something to play; a test
    // sets it before going back.
    bool optionChosen = false;
    std::vector<int> timePageSeconds;
    int resolutionLists = 0;
    std::vector<uint8_t> savedResolutions;

    std::shared_ptr<AddrItem> curProcessItem() override { return item; }
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& entry, void* in,
                         void* ret) override {
        // Passes the request on to the real session, so the list's queries travel over loopback
        // and the replies go through the real decoder.
        return session.normalCGIRequest(category, action, entry, in, ret);
    }
    // Starts each job on a thread of its own, so results reach the list as they would in use. The
    // thread stays in the vector until it is joined.
    void runWorker(std::function<void()> job) override { workers.emplace_back(std::move(job)); }
    // Counts both directions separately, so a test can check that every switch to busy was undone.
    void setNetworkBusy(bool on) override { ++(on ? busyOn : busyOff); }
    void setDownloadParam(uint8_t channel, bool endValid, const int32_t start[6], const int32_t end[6]) override {
        // Copies the six numbers of each time, because the arrays belong to the caller and need
        // not outlast the call.
        windows.push_back({channel, endValid, {start, start + 6}, {end, end + 6}});
    }
    void downloadPlayAction() override { ++plays; }
    bool playOptionChoice(kit::ViewController&) override { return optionChosen; }
    void returnFromEventPlayback(bool) override { ++returns; }
    std::shared_ptr<kit::ViewController> makeOptionsPage(int64_t start, int64_t end, bool searchPlay) override {
        optionsPages.push_back({start, end, searchPlay});
        // An empty page is enough: the list only has to push it and notice when it goes away.
        return std::make_shared<kit::ViewController>();
    }
    std::shared_ptr<kit::ViewController> makeTimePage(DLTimeEventParent&, int second) override {
        timePageSeconds.push_back(second);
        return std::make_shared<kit::ViewController>();
    }
    std::shared_ptr<kit::ViewController> makeResolutionList() override {
        ++resolutionLists;
        return std::make_shared<kit::ViewController>();
    }
    void saveResolution(const AddrItem& entry) override { savedResolutions.push_back(entry.dlResolution); }
    bool returningToRoot() const override { return toRoot; }
    void setReturningToRoot(bool on) override { toRoot = on; }
    void popToAddressBook() override { ++popsToBook; }
    void setEventListViewState(bool calendarMode) override { listStates.push_back(calendarMode ? 24 : 9); }
    bool toRoot = false;
    int popsToBook = 0;
    std::vector<int> listStates;
};

std::string eventsScenario() {
    return testsupport::readFile(std::string(VM_SOURCE_DIR) + "/tools/devsim/scenarios/events.json");
}

// Puts the list on a navigation stack in a window, with the simulated recorder behind it. Opening
// it sends the first query. Each later step has to let the worker finish and the main loop run
// before rows, title or queries are checked.
class EventListScreen : public ::testing::Test {
protected:
    void open(int mask, int channels = 4) {
        // The recorder comes first, since the entry needs the port it listens on.
        sim = std::make_unique<testsupport::DevSim>(eventsScenario());
        ASSERT_TRUE(sim->ok()) << sim->error();
        auto item = testsupport::makeEntry(0, "127.0.0.1", sim->port());
        item->setPassword("admin123");
        item->isDVRServer = 1;
        // The channel count shapes the queries: 4 gives the channel list "1 2 3 4".
        item->videoSupportCH = uint8_t(channels);
        host = std::make_shared<RecordingHome>(item);
        root = std::make_shared<kit::ViewController>();
        navigation = std::make_shared<kit::NavigationController>(root);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        screen = std::make_shared<EventListViewController>(host);
        // The mask sets the first kind and the toolbar, so it has to be given before the push that
        // leads to the first query.
        screen->initView(mask);
        navigation->pushViewController(screen, false);
        ASSERT_TRUE(idle());
    }
    // The order matters: first the loop runs until the list reports no request, then the threads
    // are joined, and last the loop is emptied of what they left behind. The result tells whether
    // the request ended in time.
    bool idle() {
        const bool ok = testsupport::pumpUntil([&] { return !screen->requestRunning(); });
        host->joinWorkers();
        kit::RunLoop::main().runUntilIdle();
        return ok;
    }
    // The event-log queries the recorder received, as request targets.
    std::vector<std::string> queries() const {
        std::vector<std::string> out;
        for (const std::string& request : sim->captured()) {
            if (request.find("type=search_list") == std::string::npos) continue;
            // The target lies between the first and the second blank of the request line, after
            // the method.
            const size_t from = request.find(' ') + 1;
            out.push_back(request.substr(from, request.find(' ', from) - from));
        }
        return out;
    }
    // Pushes and pops run to their end.
    void settle() {
        testsupport::pumpUntil([&] { return !navigation->isTransitioning(); });
        kit::RunLoop::main().runUntilIdle();
    }
    // Waits for a running push before the pop, and for the pop before returning, so that the list
    // has fully appeared again when the caller goes on.
    void back() {
        settle();
        navigation->popViewController(false);
        settle();
    }
    // Plays the user's drag: the control is put into its loading state and its callback is called
    // directly, then the older page is awaited.
    void pullUp() {
        kit::LoadMoreControl& control = *screen->bottomControl();
        control.beginLoading();
        control.onTriggered(control);
        ASSERT_TRUE(idle());
    }
    // Finds the first, and so the latest, row with that channel, or -1, which callers must rule
    // out before they select it.
    int rowWithChannel(int channel) const {
        for (size_t i = 0; i < screen->items.size(); ++i)
            if (screen->items[i].channel == channel) return int(i);
        return -1;
    }
    // Gives null both when nothing is presented and when what is presented is not an alert.
    kit::AlertController* alert() const {
        return dynamic_cast<kit::AlertController*>(navigation->presentedViewController());
    }
    std::string shownTitle() const { return screen->navigationItem().title(); }

    // Workers are joined first, as they still use the session. The window then lets go of the
    // screens, and the loop runs a last time so that anything queued finds the fixture still
    // there.
    ~EventListScreen() override {
        if (host) host->joinWorkers();
        if (window) window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }

    // Declared first and so destroyed last: the recorder stays up until the session that talks to
    // it is gone.
    std::unique_ptr<testsupport::DevSim> sim;
    std::shared_ptr<RecordingHome> host;
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<EventListViewController> screen;
};

TEST_F(EventListScreen, PagesFromTheLatestAndOlderPagesByThePull) {
    open(0x17);
    // The page size depends on the window, so the test calculates with it. It must be below the 18
    // events, or no second page would be left to pull.
    const int pages = screen->pageCount;
    ASSERT_LT(pages, 18) << "the scenario's 18 events fill the first page";
    ASSERT_EQ(queries().size(), 1u);
    EXPECT_EQ(queries()[0], "/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=search_list&list_mode=calendar"
                            "&command=latest&hdd_num=255&list_num=" + std::to_string(pages) +
                                "&list_type=All&channel=1%202%203%204");
    EXPECT_EQ(shownTitle(), kit::localized("All"));
    ASSERT_EQ(int(screen->items.size()), pages);
    EXPECT_EQ(rowTimeText(screen->items[0]), "2024/03/07 10:00:05");
    EXPECT_EQ(screen->items[0].channel, 3);
    EXPECT_EQ(screen->items[0].event, "Motion") << "the reply's name, capitalised";
    // The cursor is the id of the page's oldest event (ids count from the oldest, 1..18).
    const int cursor = 18 - pages + 1;
    EXPECT_EQ(screen->data().eventID, cursor);
    // A full page: the pull sits under the last row.
    ASSERT_NE(screen->bottomControl(), nullptr);
    EXPECT_FALSE(screen->bottomControl()->isHidden());
    // The half point leaves room for rounding in the layout.
    EXPECT_GE(screen->bottomControl()->frame().y(), screen->table()->contentSize().height - 0.5);
    EXPECT_TRUE(screen->isReQuestOK);
    EXPECT_EQ(host->busyOn, host->busyOff);

    pullUp();
    ASSERT_EQ(queries().size(), 2u);
    EXPECT_NE(queries()[1].find("&command=backward&"), std::string::npos) << queries()[1];
    // The older page is asked for from the cursor of the first one, so the two neither overlap nor
    // leave a gap, and together they give exactly 18 rows.
    EXPECT_NE(queries()[1].find("&id=" + std::to_string(cursor)), std::string::npos) << queries()[1];
    // The rest is a short page, appended below; the pull goes.
    ASSERT_EQ(screen->items.size(), 18u);
    EXPECT_EQ(rowTimeText(screen->items.back()), "2024/03/05 18:18:18");
    EXPECT_TRUE(screen->bottomControl()->isHidden());
    EXPECT_TRUE(screen->table()->isUserInteractionEnabled());

    // The kind buttons: the toolbar shows all four, the current one tinted; Event asks again.
    ASSERT_EQ(screen->kindButtonViews().size(), 4u);
    screen->ERAction();
    ASSERT_TRUE(idle());
    EXPECT_EQ(shownTitle(), kit::localized("Event"));
    EXPECT_NE(queries().back().find("&command=latest&") , std::string::npos);
    EXPECT_NE(queries().back().find("&list_type=PIR,Alarm&"), std::string::npos) << queries().back();
    // A new kind starts over from the latest event and replaces the rows; had they been appended,
    // there would be 25.
    EXPECT_EQ(screen->items.size(), 7u) << "four alarms and three PIR events";
}

TEST_F(EventListScreen, TimeSearchStartsTheFirstPageAtTheChosenTime) {
    open(0x10);
    EXPECT_TRUE(screen->toolbar()->isHidden()) << "a single kind has no toolbar";
    EXPECT_EQ(shownTitle(), kit::localized("All"));
    ASSERT_EQ(queries().size(), 1u);
    EXPECT_NE(queries()[0].find("&list_type=All&"), std::string::npos) << queries()[0];
    screen->optionAction();
    // The first row is at 10:00:05. The page is given the 5 seconds by themselves, and the start
    // time is kept at the full minute, 10:00:00.
    ASSERT_EQ(host->timePageSeconds, std::vector<int>{5}) << "from the first row, its seconds apart";
    ASSERT_TRUE(screen->startTime());
    const time_t first = time_t(*screen->startTime());
    struct tm parts{};
    localtime_r(&first, &parts);
    // Hour and minute as one number: 10 * 100 + 0 = 1000.
    EXPECT_EQ(parts.tm_hour * 100 + parts.tm_min, 1000);
    EXPECT_EQ(parts.tm_sec, 0);

    // The page sets a start time, searches and pops.
    struct tm chosen{};
    // Years count from 1900 and months from 0, so this is 7 March 2024 at 08:00. The -1 lets
    // mktime work out daylight saving time for the local zone.
    chosen.tm_year = 124, chosen.tm_mon = 2, chosen.tm_mday = 7, chosen.tm_hour = 8, chosen.tm_isdst = -1;
    screen->setStartTime(int64_t(mktime(&chosen)));
    // Without this mark, coming back would not count as a search.
    screen->setIsSearchAction(true);
    back();
    ASSERT_TRUE(idle());
    const std::string query = queries().back();
    EXPECT_NE(query.find("&command=latest&"), std::string::npos) << query;
    // The time is sent as six numbers without leading zeros, separated by escaped blanks.
    EXPECT_NE(query.find("&start_time=2024%203%207%208%200%200"), std::string::npos) << query;
    // A search begins at a time and not at an event, so the old cursor must not be sent with it.
    EXPECT_EQ(query.find("&id="), std::string::npos) << query;
    ASSERT_FALSE(screen->items.empty());
    // Events are listed backwards from the chosen time, so the first row is the latest one before
    // 08:00.
    EXPECT_EQ(rowTimeText(screen->items[0]), "2024/03/07 07:30:10");
}

TEST_F(EventListScreen, AnEventWithAChannelPlaysAndOneWithoutOpensTheOptions) {
    open(0x17);
    const int ch3 = rowWithChannel(3);
    ASSERT_GE(ch3, 0);
    screen->selectRow(ch3);
    ASSERT_EQ(host->windows.size(), 1u);
    EXPECT_EQ(host->windows[0].channel, 3);
    EXPECT_FALSE(host->windows[0].endValid);
    // The event of 10:00:05 plays from 3 seconds earlier, and the end is 180 seconds after that
    // start, at 10:03:02.
    EXPECT_EQ(host->windows[0].start, (std::vector<int32_t>{2024, 3, 7, 10, 0, 2}));
    EXPECT_EQ(host->windows[0].end, (std::vector<int32_t>{2024, 3, 7, 10, 3, 2}));
    EXPECT_EQ(host->plays, 1);

    // Back from the playback the opener marked.
    screen->setViewState(EventListViewController::kStatePlayback);
    screen->setIsPlayback(true);
    // No playback screen was really pushed, so the list's return is called by hand. It must tell
    // the host once and clear the playback mark.
    screen->viewWillAppearManual();
    EXPECT_EQ(host->returns, 1);
    EXPECT_FALSE(screen->isPlayback());
    EXPECT_EQ(host->item->noCloseNATTofPBT, 1);
    ASSERT_TRUE(idle());

    const int ch0 = rowWithChannel(0);
    ASSERT_GE(ch0, 0);
    screen->selectRow(ch0);
    ASSERT_EQ(host->optionsPages.size(), 1u);
    struct tm at{};
    at.tm_year = 124, at.tm_mon = 2, at.tm_mday = 6, at.tm_hour = 18, at.tm_isdst = -1;
    // The range handed to the page starts at 18:00:00 on 6 March 2024, local time, and is as long
    // as a normal play window.
    EXPECT_EQ(host->optionsPages[0].start, int64_t(mktime(&at)));
    EXPECT_EQ(host->optionsPages[0].end - host->optionsPages[0].start, 180);
    EXPECT_FALSE(host->optionsPages[0].searchPlay);
    EXPECT_EQ(screen->viewState(), EventListViewController::kStateEventOptions);
    // Opening the options must not start a playback; the count is still the one from the first
    // row.
    EXPECT_EQ(host->plays, 1);

    // The page chose a download: the playback starts once the list has appeared again.
    host->optionChosen = true;
    back();
    EXPECT_EQ(host->plays, 2);
    EXPECT_EQ(screen->searchView, nullptr);
}

TEST_F(EventListScreen, AnEmptyChannelFilterFailsUnlessTheKindIsManual) {
    open(0x17);
    const size_t rows = screen->items.size();
    const size_t sent = queries().size();
    // No value stands for a filter with no channel chosen, which is kept as an empty text.
    screen->channelUpdated(std::nullopt);
    EXPECT_EQ(screen->channelArray, "");
    screen->reloadAction();
    ASSERT_TRUE(idle());
    // The list gives up before sending anything. The failure shows in the alert, the cleared rows
    // and the hidden pull.
    EXPECT_EQ(queries().size(), sent) << "nothing goes to the recorder";
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->message(), kit::localized("Failed to load event log(s)!"));
    EXPECT_TRUE(screen->items.empty());
    EXPECT_TRUE(screen->bottomControl()->isHidden());
    // The alert has to be gone from the screen and from the list's own state, or the check after
    // the next request would find this one.
    alert()->dismiss(false);
    screen->closeAlertView();
    kit::RunLoop::main().runUntilIdle();
    (void)rows;

    screen->MRAction();
    ASSERT_TRUE(idle());
    EXPECT_EQ(alert(), nullptr);
    ASSERT_EQ(queries().size(), sent + 1);
    EXPECT_NE(queries().back().find("&list_type=Manual"), std::string::npos);
    // Manual events are asked for without a channel parameter, which is why the empty filter does
    // no harm here.
    EXPECT_EQ(queries().back().find("&channel="), std::string::npos);
    EXPECT_TRUE(screen->isReQuestOK);

    // The same filter changes nothing; a new one reloads on the way back.
    screen->channelUpdated(std::string("2 4"));
    EXPECT_TRUE(screen->isNeedReload);
}

// An empty mask still asks for alarms, but it is one of the masks that keep no rows, so there is
// no older page to offer.
TEST_F(EventListScreen, MaskZeroAsksForAlarmsAndShowsNoPull) {
    open(0);
    EXPECT_EQ(shownTitle(), kit::localized("Event"));
    ASSERT_EQ(queries().size(), 1u);
    EXPECT_NE(queries()[0].find("&list_type=PIR,Alarm&"), std::string::npos);
    EXPECT_TRUE(screen->bottomControl()->isHidden());
}

TEST_F(EventListScreen, ResolutionChoiceIsStoredWhenItChanged) {
    open(0x17);
    EXPECT_TRUE(screen->hdButton()->isHidden());
    host->item->dlResolution = 0;
    screen->hdAction();
    EXPECT_EQ(host->resolutionLists, 1);
    EXPECT_EQ(screen->viewState(), EventListViewController::kStateResolution);
    // Stands for the user's choice on the resolution page. The list compares it with the value
    // from before the push and saves only a difference, here 0 to 1.
    host->item->dlResolution = 1;
    back();
    EXPECT_EQ(host->savedResolutions, std::vector<uint8_t>{1});
    // Unchanged: nothing more is written.
    screen->hdAction();
    back();
    EXPECT_EQ(host->savedResolutions.size(), 1u);
    ASSERT_TRUE(idle());
}

TEST_F(EventListScreen, TwoKindsShareTheToolbarAndTheShownOneIsTinted) {
    open(3);
    ASSERT_EQ(screen->kindButtonViews().size(), 2u);
    EXPECT_FALSE(screen->toolbar()->isHidden());
    EXPECT_EQ(shownTitle(), kit::localized("Event"));
    auto& alarm = *screen->kindButtonViews()[0];
    auto& manual = *screen->kindButtonViews()[1];
    EXPECT_DOUBLE_EQ(alarm.frame().width(), manual.frame().width());
    EXPECT_EQ(alarm.tintColor(), (kit::Color{0, 0.85, 1, 1}));
    EXPECT_EQ(manual.tintColor(), kit::Color::white());
    // Sends a touch through the button itself, so its connection to the list is tested and not
    // just the action behind it.
    manual.sendActions(kit::TouchUpInside);
    ASSERT_TRUE(idle());
    EXPECT_EQ(screen->eventType, kTypeManual);
    // The same button object is read again after the tap: the tint moves and the buttons are not
    // replaced.
    EXPECT_EQ(manual.tintColor(), (kit::Color{0, 0.85, 1, 1}));
}

TEST_F(EventListScreen, APushWhileAnEventPlaysLeavesThePlaybackForTheAddressBook) {
    open(0x17);
    // The opener marked the list and pushed the playback over it.
    screen->setViewState(EventListViewController::kStatePlayback);
    screen->setIsPlayback(true);
    // An empty controller takes the place of the playback screen; the list goes by the marks set
    // above.
    navigation->pushViewController(std::make_shared<kit::ViewController>(), false);
    settle();
    EXPECT_TRUE(screen->canHandlePushNotification());
    // With a playback on top, the list sets the return mark, pops the playback, reports its own
    // state and then asks for the address book. The host only records that last request, so the
    // list is left on top.
    screen->handlePushNotification();
    settle();
    EXPECT_TRUE(host->toRoot);
    EXPECT_EQ(navigation->topViewController(), screen.get()) << "the playback went";
    EXPECT_EQ(host->listStates, std::vector<int>{9});
    EXPECT_EQ(host->popsToBook, 1);
    // Without a playback only the way back to the address book is taken.
    host->listStates.clear();
    // A dropped line takes the same way out, but the playback is gone by now, so no state is
    // reported and only the request for the address book is counted again.
    screen->handleNATTLineDrop();
    EXPECT_TRUE(host->listStates.empty());
    EXPECT_EQ(host->popsToBook, 2);
    ASSERT_TRUE(idle());
}

}  // namespace
