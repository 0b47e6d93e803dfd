// The download-play roads end to end, headless: the program's home screen over a temporary
// address book whose recorder is the simulated device. The play button (or a download road's
// start) runs the real worker with the real login and queries against devsim, and its
// completion on the main thread decides the screen, the view state and the alert.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
// The address sanitizer's runtime, when the program carries it: gives its quarantine of freed
// blocks back to the system. Weak, since test code itself is compiled without the sanitizer.
extern "C" __attribute__((weak)) void __sanitizer_purge_allocator();

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "HomeScreenFixture.h"
#include "NATT-Lib/NATT.h"
#include "app/NATTLibrary.h"
#include "app/ErrorTexts.h"
#include "BuildPaths.h"
#include "decode/view/VideoChannels.h"
#include "live/client/live_client.h"
#include "live/view/VideoViewController.h"
#include "playback/engine/ZKVPB.h"
#include "kit/AlertController.h"
#include "kit/DocumentInteraction.h"
#include "kit/MailComposer.h"
#include "kit/NavigationController.h"
#include "kit/HostEvents.h"
#include "kit/Localized.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "tests/support/ProcessUse.h"
#include "tests/ui/home/TestEventList.h"
#include "tools/natsim/NatSim.h"
#include "playback/screens/PBCalendarViewController.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "playback/widgets/ChannelDynamicalView.h"
#include "playback/widgets/ChannelStateView.h"
#include "playback/widgets/ChannelView.h"
#include "cloud/EventListViewController.h"
#include "kit/LoadMoreControl.h"
#include "cloud/PushlogViewController.h"
#include "app/AddrItemLayouts.h"
#include "ui/settings/CheckListController.h"
#include "ui/home/DLOptionTableViewController.h"
#include "ui/home/HomeStateModel.h"
#include "ui/home/DLTimeTableViewController.h"
#include "tests/playback/screens/StandInTimeLine.h"
#include "ui/home/PlaybackHost.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBPlayViewBase.h"
#include "kit/Control.h"
#include "kit/PhotoLibrary.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "playback/screens/TimeLineView.h"
#include "playback/widgets/CommonAlertView.h"
#include "playback/widgets/InfiniteScrollView.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/ui/home/bar_look_support.h"

namespace {

using namespace std::chrono_literals;

// What the simulated recorder answers besides its login.
struct Replies {
    bool downloadEventNone = false;  // the login says the device keeps no event log
    const char* eventTypes = nullptr;  // the event-type query's list; null: no such page
    bool titles = true;                // the channel titles' query answers
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A 4-channel recorder of the account admin / admin123 that names no family in its login, so
// the family stored with the entry stands.
std::string recorderScenario(const Replies& r) {
    std::string login = R"("0", "OK", "Product-Name=DVR 4CH", "Firmware-Version=2.4.1", "Video-NbrOfSources=4",
        "Audio-NbrOfSources=1", "User-Level=SUPERVISOR", "MAC-Address=00:11:22:33:44:66")";
    if (r.downloadEventNone) login += R"(, "Mobile-DownloadEvent=none")";
    std::string routes = R"({"path": "/Login.cgi", "body_lines": [)" + login + "]}";
    if (r.eventTypes) {
        for (const char* folder : {"supervisor", "power"})
            routes += R"(, {"path": "/cgi-bin/)" + std::string(folder) +
                      R"(/NetworkBk.cgi", "action": "query", "body_lines": ["0", "OK", )" +
                      quoted(std::string("list_type_set=") + r.eventTypes) + "]}";
    }
    if (r.titles)
        routes += R"(, {"path": "/cgi-bin/user/Config.cgi", "query_contains": "DVR.Camera", "body_lines": ["0", "OK",
            "DVR.Camera.CH1.Title=Front door", "DVR.Camera.CH2.Title=Yard", "DVR.Camera.CH3.Title=Garage",
            "DVR.Camera.CH4.Title=Hall"]})";
    return R"({"http": {"auth": {"user": "admin", "password": "admin123", "realm": "KORVEL"}, "routes": [)" + routes +
           R"(], "default": {"status": 404, "reason": "Not Found", "body": "no such page\n"}}})";
}

// The home screen's real road: the screens hand the worker back to the home screen, as the
// program's screens do.
class RoadScreens final : public hometest::RecordingScreens {
public:
    void downloadPlayThread() override {
        ++playbacks;
        if (home) home->downloadPlayThread();
    }
    void doDLLogin() override { ++liveLogins; }
    AddressbookViewController* home = nullptr;
    int liveLogins = 0;
};

enum class Opens { Nothing, OptionPage, EventList, Timeline };
struct RoadCase {
    const char* name;
    int serverID;
    Replies replies;
    const char* password;
    bool gone;                 // nothing listens at the entry's port
    Opens opens;
    int viewState;             // -1: the list's state stays
    int playType;              // -1: unchanged
    const char* eventLogPath;  // the event-type query's path; null: not asked
    bool eventTypes;           // the event list's types were kept
    int alertCode;             // the alert shows the session's text of this code; 0: see alertKey
    const char* alertKey;      // the alert's text key; null: no alert
};

class DownloadPlaySim : public hometest::HomeScreenTest {
protected:
    DownloadPlaySim() { screens = roadScreens; }
    ~DownloadPlaySim() override {
        if (home) pumpUntil([&] { return home->session().runningWorkers() == 0; });
        leaveTimeline();
        roadScreens->home = nullptr;
        closeScreen();
    }

    // The book holds one recorder at `port` of family `serverID`; `password` is its account's.
    void start(int port, int serverID, const std::string& password = "admin123") {
        launch(hometest::convertedBook);
        // FIELD_QUALITY: a recorder (bit 5) of four channels (bits 16-23).
        ASSERT_EQ(hometest::sqlite(database(), std::string(hometest::kDeviceTableSql) +
                                                   "INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, "
                                                   "FIELD_NAME, FIELD_IP, FIELD_PORT, FIELD_USERNAME, FIELD_PASSWORD, "
                                                   "FIELD_QUALITY, FIELD_SERVERID, FIELD_SORTINDEX) VALUES "
                                                   "('c0000000-0000-4000-8000-000000000042', 0, 0, 'Old recorder', "
                                                   "'127.0.0.1', " +
                                                   std::to_string(port) + ", 'admin', '" + password + "', " +
                                                   std::to_string(32 | (4 << 16)) + ", " + std::to_string(serverID) +
                                                   ", 1);"),
                  "");
        openScreen();
        roadScreens->home = home.get();
        ASSERT_EQ(home->list().size(), 1u);
        entry = home->list().front();
        ASSERT_EQ(entry->webServerID, serverID);
        ASSERT_EQ(entry->isDVRServer, 1);
    }

    // The calendar screen the road pushed, if it is on top.
    screens::PBCalendarViewController* calendar() const {
        return navigation ? dynamic_cast<screens::PBCalendarViewController*>(navigation->topViewController()) : nullptr;
    }
    // The range screen a download road pushed, if it is on top.
    screens::PBTimelineSearchViewController* rangeScreen() const {
        return navigation ? dynamic_cast<screens::PBTimelineSearchViewController*>(navigation->topViewController())
                          : nullptr;
    }
    // The playback container: the timeline screen inside the calendar on top, else the range
    // screen on top.
    screens::PBTimelineSearchViewController* timeline() const {
        return calendar() ? calendar()->pbTimelineSearchViewController() : rangeScreen();
    }
    // Back from the calendar or the range screen: its sessions end and it is gone before the
    // home screen goes.
    void leaveTimeline() {
        kit::ViewController* top = calendar() ? static_cast<kit::ViewController*>(calendar()) : rangeScreen();
        if (!top) return;
        std::weak_ptr<kit::ViewController> gone = top->shared_from_this();
        std::weak_ptr<kit::ViewController> container = calendar() ? calendar()->container() : nullptr;
        navigation->popViewController(false);
        EXPECT_TRUE(pumpUntil([&] { return gone.expired() && container.expired(); }))
            << "the playback screens were not released";
    }

    bool pumpUntil(const std::function<bool()>& done) {
        const bool ok = testsupport::pumpUntil(done, 20s);
        kit::RunLoop::main().runUntilIdle();
        return ok;
    }
    // The road ran and its completion took the busy view away.
    bool roadEnded() {
        return pumpUntil([&] {
            return roadScreens->playbacks > 0 && !home->isActivityShown() && !delegate->isNetworkBusy &&
                   home->session().runningWorkers() == 0;
        });
    }
    // The entry's Play button: the calendar's timeline is up once this answers true.
    bool playTimeline() {
        home->PlayButtonClicked(entry);
        return pumpUntil([&] {
            return roadScreens->playbacks > 0 && !home->isActivityShown() && timeline() != nullptr &&
                   !navigation->isTransitioning();
        });
    }
    std::string alertText() {
        kit::AlertController* alert = home->presentedAlert();
        return alert ? alert->message() : std::string();
    }
    // The push log's road for three minutes of channel 2: it logs in, then opens the timeline.
    void openPushLogWindow() {
        home->downloadParam = hometest::pushLogWindow();
        home->iPlayType = 6;
        home->downloadPlayAction(0, entry);
    }
    bool requested(const testsupport::DevSim& sim, const std::string& text) {
        for (const std::string& request : sim.captured())
            if (request.find(text) != std::string::npos) return true;
        return false;
    }

    // Never destroyed: the live client's event loop, which runs for the rest of the process,
    // may still be asking it the time as a test ends.
    static hometest::RealTime& realClock() {
        static auto* clock = new hometest::RealTime;
        return *clock;
    }
    compat::ScopedClock realTime{realClock()};
    std::shared_ptr<RoadScreens> roadScreens = std::make_shared<RoadScreens>();
    std::shared_ptr<AddrItem> entry;
};

// The play button's road as a table: families up to 60 against 61 (old recorders query their
// event log under "supervisor" and without one get the option page, newer ones query under
// "power"), with and without an event log, a device that keeps none, a refused account and a
// device that is gone.
class PlayButtonRoad : public DownloadPlaySim, public testing::WithParamInterface<RoadCase> {};

TEST_P(PlayButtonRoad, AgainstTheSimulatedRecorder) {
    const RoadCase& c = GetParam();
    testsupport::DevSim sim(recorderScenario(c.replies));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(c.gone ? testsupport::closedPort() : sim.port(), c.serverID, c.password);
    const int stateBefore = home->iViewState();
    // An event list the host holds shares the calendar under the Calendar/List switch.
    auto eventList = std::make_shared<hometest::TestEventList>();
    home->playbackHost().calendarList().eventList = eventList;

    home->PlayButtonClicked(entry);
    EXPECT_TRUE(home->isActivityShown());
    ASSERT_TRUE(roadEnded()) << sim.log();
    pumpUntil([&] { return c.opens == Opens::Nothing || navigation->topViewController() != home.get(); });

    auto* page = dynamic_cast<DLOptionTableViewController*>(navigation->topViewController());
    EXPECT_EQ(page != nullptr, c.opens == Opens::OptionPage);
    if (page) {
        EXPECT_EQ(page->curItem, entry);
        EXPECT_EQ(page->etDate() - page->stDate(), 180) << "the last three minutes";
        EXPECT_EQ(home->timeSearchView.get(), page);
    }
    auto* list = dynamic_cast<EventListViewController*>(navigation->topViewController());
    EXPECT_EQ(list != nullptr, c.opens == Opens::EventList);
    if (list) {
        EXPECT_EQ(home->eventListController.get(), list);
        EXPECT_EQ(list->eventMask, 7) << "a login that names no kinds offers alarm, manual and motion";
    }
    EXPECT_EQ(timeline() != nullptr, c.opens == Opens::Timeline);
    const auto& segmented = home->playbackHost().calendarList().segmentedForPlay();
    EXPECT_EQ(segmented && calendar() && calendar()->navigationItem().titleView() == segmented,
              c.opens == Opens::Timeline);
    // A recorder whose login read an event log gets a list of its own; otherwise the held one
    // stays.
    const auto held = home->playbackHost().calendarList().eventList;
    const auto real = std::dynamic_pointer_cast<EventListViewController>(held);
    if (c.eventTypes) {
        EXPECT_NE(real, nullptr);
    }
    if (real) {
        EXPECT_EQ(real->calendarViewController.lock().get(), calendar());
    } else {
        EXPECT_EQ(eventList->calendar.lock().get(), calendar());
    }
    // The rest of the program reaches the open container through the home screen's links.
    const auto link = home->playbackLink()->pbTimelineSearchViewController();
    const auto screen = home->playbackScreenHost()->getPlaybackController();
    EXPECT_EQ(link != nullptr, c.opens == Opens::Timeline);
    EXPECT_EQ(screen.get(), timeline() ? static_cast<decode::PlaybackScreenLink*>(timeline()) : nullptr);
    EXPECT_EQ(home->iViewState(), c.viewState < 0 ? stateBefore : c.viewState);
    if (c.playType >= 0) {
        EXPECT_EQ(home->iPlayType, c.playType);
    }
    EXPECT_FALSE(home->bTimelineSearch);
    EXPECT_EQ(home->pbCount, c.viewState == 24 ? 1 : 0);

    EXPECT_EQ(requested(sim, "GET /Login.cgi"), !c.gone);
    for (const char* path : {"/cgi-bin/supervisor/NetworkBk.cgi", "/cgi-bin/power/NetworkBk.cgi"})
        EXPECT_EQ(requested(sim, std::string("GET ") + path + "?action=query&type=list_type_set"),
                  c.eventLogPath && std::string(path) == c.eventLogPath)
            << path;
    EXPECT_EQ(!home->eventTypeArray.empty(), c.eventTypes);
    // A recorder above guest level gets its channel titles on the way.
    const bool titles = c.opens != Opens::Nothing && entry->isDVRServer == 1;
    EXPECT_EQ(entry->pDVRCamera() != nullptr, titles);
    EXPECT_EQ(requested(sim, "DVR.Camera"), titles);
    EXPECT_EQ(alertText(), c.alertCode ? app::errTOString(c.alertCode, entry.get())
                                       : c.alertKey ? kit::localized(c.alertKey) : std::string());
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("admin123"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Roads, PlayButtonRoad,
    testing::Values(
        RoadCase{"OldRecorderWithoutEventLog", 57, {}, "admin123", false, Opens::OptionPage, 27, -1,
                 "/cgi-bin/supervisor/NetworkBk.cgi", false, 0, nullptr},
        RoadCase{"OldRecorderWithEventLog", 57, {false, "motion,alarm"}, "admin123", false, Opens::EventList, 9, -1,
                 "/cgi-bin/supervisor/NetworkBk.cgi", true, 0, nullptr},
        RoadCase{"OldRecorderThatKeepsNoLog", 57, {true, "motion"}, "admin123", false, Opens::OptionPage, 27, -1,
                 nullptr, false, 0, nullptr},
        // Family 60 is no recorder family: the login makes the entry a camera, which has the calendar.
        RoadCase{"Family60", 60, {false, "motion"}, "admin123", false, Opens::Timeline, 24, 5,
                 "/cgi-bin/supervisor/NetworkBk.cgi", true, 0, nullptr},
        RoadCase{"NewerRecorder", 61, {false, "motion,alarm"}, "admin123", false, Opens::Timeline, 24, 5,
                 "/cgi-bin/power/NetworkBk.cgi", true, 0, nullptr},
        RoadCase{"NewerRecorderWithoutEventLog", 61, {}, "admin123", false, Opens::Timeline, 24, 5,
                 "/cgi-bin/power/NetworkBk.cgi", false, 0, nullptr},
        RoadCase{"WrongPassword", 61, {}, "wrong", false, Opens::Nothing, -1, -1, nullptr, false, -2, nullptr},
        RoadCase{"DeviceGone", 61, {}, "admin123", true, Opens::Nothing, -1, -1, nullptr, false, 0,
                 "Download failed!"}),
    [](const testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

// The calendar's bar (the top-bar colour, white items, the Calendar/List switch) and back: the
// home screen's bar is as it was before. On both switches the selected segment's title reads.
TEST_F(DownloadPlaySim, TheHomeBarLooksAsBeforeAfterTheCalendar) {
    testsupport::DevSim sim(recorderScenario({false, "motion"}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), 61);
    home->playbackHost().calendarList().eventList = std::make_shared<hometest::TestEventList>();
    ASSERT_TRUE(delegate->appCustom);
    const homebar::BarLook before = homebar::barLook(*navigation, *home);
    EXPECT_EQ(before, homebar::homeLook(*delegate->appCustom));
    const kit::Image picture = homebar::barPicture(*navigation);

    home->PlayButtonClicked(entry);
    ASSERT_TRUE(roadEnded()) << sim.log();
    ASSERT_TRUE(pumpUntil([&] { return timeline() != nullptr; }));
    const auto& calendarSwitch = home->playbackHost().calendarList().segmentedForPlay();
    ASSERT_TRUE(calendarSwitch);
    EXPECT_EQ(calendarSwitch->titleColor(kit::StateSelected), homebars::colorOf(delegate->appCustom->mainTopBarColor));
    EXPECT_EQ(calendarSwitch->selectedSegmentTintColor.value_or(calendarSwitch->tintColor()), kit::Color::white());

    leaveTimeline();
    ASSERT_EQ(navigation->topViewController(), home.get());
    EXPECT_EQ(homebar::barLook(*navigation, *home), before);
    EXPECT_EQ(homebar::differingPixels(homebar::barPicture(*navigation), picture), 0u);
}

// Sixty option pages opened by the play button and closed again: each page goes when it is
// closed and the next road replaced the home screen's hold on it, so screens do not pile up.
TEST_F(DownloadPlaySim, SixtyOptionPagesOpenedAndClosedDoNotPileUp) {
    testsupport::DevSim sim(recorderScenario({}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), 57);
    std::vector<std::weak_ptr<kit::ViewController>> pages;
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        const int roads = roadScreens->playbacks;
        home->PlayButtonClicked(entry);
        ASSERT_TRUE(pumpUntil([&] {
            return roadScreens->playbacks > roads && !home->isActivityShown() &&
                   dynamic_cast<DLOptionTableViewController*>(navigation->topViewController());
        })) << sim.log();
        pages.push_back(home->timeSearchView);
        navigation->popToRootViewController(false);
        ASSERT_TRUE(pumpUntil([&] { return navigation->topViewController() == home.get(); }));
        home->setIViewState(0);
    }
    kit::RunLoop::main().runUntilIdle();
    int alive = 0;
    for (const auto& page : pages) alive += !page.expired();
    EXPECT_LE(alive, 1) << "only the last page may still be held";
    EXPECT_FALSE(delegate->isAppMustExit) << "option pages are not playback screens";
}

// What the process holds once freed memory has been given back (under the address sanitizer
// its quarantine of freed blocks would otherwise count).
long settledResidentBytes() {
    if (__sanitizer_purge_allocator)
        __sanitizer_purge_allocator();
    else
        malloc_trim(0);
    return testsupport::residentBytes();
}

// Sixty playback screens opened by the road and left: each is released, memory stays flat once
// the first ten have warmed the caches, and from the fifty-first on the program is marked to
// leave at its next trip to the background.
TEST_F(DownloadPlaySim, SixtyTimelineScreensOpenedAndLeftKeepMemoryFlat) {
    testsupport::DevSim sim(recorderScenario({}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), 61);
    long warm = 0;
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        const int roads = roadScreens->playbacks;
        openPushLogWindow();
        ASSERT_TRUE(pumpUntil([&] {
            return roadScreens->playbacks > roads && !home->isActivityShown() && timeline() != nullptr;
        })) << sim.log();
        EXPECT_EQ(delegate->isAppMustExit, i >= 50);
        ASSERT_NO_FATAL_FAILURE(leaveTimeline());
        ASSERT_EQ(navigation->topViewController(), home.get());
        home->setIViewState(0);
        if (i == 9) warm = settledResidentBytes();
    }
    const long grown = settledResidentBytes() - warm;
    EXPECT_LT(grown, 48L << 20) << "the last fifty screens kept " << (grown >> 20) << " MiB";
}

// The playback screen's live button: back to the home screen, which opens live view of the
// device on the pushed clip's channel (a recorder's; a camera has channel 1).
TEST_F(DownloadPlaySim, LiveButtonLeavesThePlaybackForLiveView) {
    testsupport::DevSim sim(recorderScenario({}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), 61);
    openPushLogWindow();
    ASSERT_TRUE(roadEnded()) << sim.log();
    ASSERT_TRUE(pumpUntil([&] { return timeline() != nullptr; }));
    EXPECT_EQ(calendar(), nullptr) << "the push log's window plays in the range screen";
    std::weak_ptr<kit::ViewController> screen = navigation->topViewController()->shared_from_this();
    // As a pushed event's clip of channel 2 would be.
    home->iPlayType = 1;
    ASSERT_TRUE(home->store().playFileItem);
    EXPECT_EQ(home->store().playFileItem->channel, 2);
    home->bPushContinue = true;
    PlaybackHost& host = home->playbackHost();
    EXPECT_TRUE(host.clickedDownButtonLiveForPBTimelineSearch(timeline()->pbTimelineSearch()));
    EXPECT_TRUE(pumpUntil([&] { return screen.expired() && navigation->topViewController() == home.get(); }));
    EXPECT_EQ(roadScreens->liveLogins, 1) << "live view opens on the return";
    EXPECT_EQ(home->livePushChannel, 2);
    EXPECT_FALSE(home->bPushContinue);
}

// A row of the push log played on the download road: a playback that opens marks the push log,
// whose return from it undoes the marks; one that fails frees the row.
class PushLogRoad : public DownloadPlaySim {
protected:
    std::shared_ptr<PushItem> playFromPushLog(const testsupport::DevSim& sim, bool gone) {
        start(gone ? testsupport::closedPort() : sim.port(), 61);
        delegate->tokenLen = 32;
        home->pushLogButtonClicked();  // no push-log service is set: the log stays empty
        pushLog = home->pushLogController;
        EXPECT_TRUE(pushLog && pumpUntil([&] { return !pushLog->bNetworkAction && !navigation->isTransitioning(); }));
        auto row = std::make_shared<PushItem>();
        row->addrItem = entry;
        row->channel = 2;
        row->serverTime = 1709802000;
        pushLog->items.push_back(row);
        pushLog->doPushLogPlayback(row);
        EXPECT_EQ(row->playing, 1u);
        EXPECT_TRUE(roadEnded()) << sim.log();
        return row;
    }
    std::shared_ptr<PushlogViewController> pushLog;
};

TEST_F(PushLogRoad, AnOpenedPlaybackMarksThePushLogUntilItReturns) {
    testsupport::DevSim sim(recorderScenario({}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    const auto row = playFromPushLog(sim, false);
    ASSERT_TRUE(pumpUntil([&] { return timeline() != nullptr && !navigation->isTransitioning(); }));
    EXPECT_EQ(home->iPlayType, 6);
    EXPECT_EQ(pushLog->iViewState, 1);
    EXPECT_EQ(pushLog->playItem, row);
    ASSERT_TRUE(home->store().playFileItem);
    EXPECT_EQ(home->store().playFileItem->channel, 2);

    ASSERT_NO_FATAL_FAILURE(leaveTimeline());
    EXPECT_EQ(navigation->topViewController(), pushLog.get());
    EXPECT_EQ(pushLog->iViewState, 0);
    EXPECT_EQ(pushLog->playItem, nullptr);
    EXPECT_EQ(row->playing, 0u);
    EXPECT_EQ(home->iViewState(), home::kStatePushLog);
    EXPECT_FALSE(home->bDLPlayback);
    EXPECT_FALSE(home->store().playFileItem);
}

TEST_F(PushLogRoad, AFailedPlaybackFreesTheRow) {
    testsupport::DevSim sim(recorderScenario({}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    const auto row = playFromPushLog(sim, true);
    EXPECT_EQ(pushLog->iViewState, 0);
    EXPECT_EQ(pushLog->playItem, nullptr);
    EXPECT_EQ(row->playing, 0u);
    EXPECT_EQ(navigation->topViewController(), pushLog.get());
}

// A download road (the push log's, which logs in first): the clip record of the window, the
// time-search screen's state, and the host's answers for the session that screen opens.
TEST_F(DownloadPlaySim, DownloadRoadLogsInAndTheHostAnswersForItsSession) {
    testsupport::DevSim sim(recorderScenario({}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), 61);
    openPushLogWindow();
    ASSERT_TRUE(roadEnded()) << sim.log();

    EXPECT_TRUE(requested(sim, "GET /Login.cgi"));
    EXPECT_EQ(home->iViewState(), 11);
    EXPECT_EQ(home->iPlayType, 6);
    EXPECT_EQ(home->pbCount, 1);
    EXPECT_TRUE(pumpUntil([&] { return timeline() != nullptr; })) << "the timeline screen opens";
    EXPECT_FALSE(home->downloadParam) << "a download road's window is used once";
    EXPECT_EQ(home->presentedAlert(), nullptr);

    PlaybackHost& host = home->playbackHost();
    EXPECT_EQ(host.ipForPBTimelineSearch(nullptr), "127.0.0.1");
    EXPECT_EQ(host.portForPBTimelineSearch(nullptr), sim.port());
    EXPECT_EQ(host.usernameForPBTimelineSearch(nullptr), "admin");
    EXPECT_EQ(host.pbDLStartTimeForPBTimelineSearch(nullptr), "2024/03/07 09:00:00");
    EXPECT_EQ(host.pbDLEndTimeForPBTimelineSearch(nullptr), "2024/03/07 09:03:00");
    const auto path = host.pbDLFilePathForPBTimelineSearch(nullptr);
    ASSERT_TRUE(path);
    EXPECT_NE(path->find("20240307090000_c0000000-0000-4000-8000-000000000042_"), std::string::npos) << *path;
    // The socket the library reads the clip through reaches the recorder.
    const auto fd = host.socketForConnect();
    ASSERT_TRUE(fd && *fd >= 0);
    ::close(*fd);
}

// "View" on a pushed event with a recording: the home screen logs in to the recorder and plays
// channel 2 from 5 s before the event to 175 s after it (UTC) in the range screen.
TEST_F(DownloadPlaySim, ViewOnAPushedRecordingPlaysItsWindowInTheRangeScreen) {
    testsupport::DevSim sim(recorderScenario({}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), 61);
    entry->setMacAddress("00:11:22:33:44:66");
    entry->pushNotify = 1;
    auto n = std::make_unique<AppPushNotify>();
    n->action = 1;
    n->macAddr = "00:11:22:33:44:66";
    n->channel = 2;
    n->lServerTime = 1709802005;  // 2024-03-07 09:00:05 UTC
    n->alertMsg = "Alarm on Old recorder";
    delegate->appNotification = std::move(n);
    delegate->isPushNotifyProcess = true;
    home->pushNotification();
    ASSERT_NE(home->presentedAlert(), nullptr);
    home->answerAlert("View");
    ASSERT_TRUE(roadEnded()) << sim.log();
    ASSERT_TRUE(pumpUntil([&] { return rangeScreen() != nullptr; })) << sim.log();

    EXPECT_TRUE(requested(sim, "GET /Login.cgi"));
    EXPECT_EQ(calendar(), nullptr);
    EXPECT_EQ(rangeScreen()->pbType(), 3);
    EXPECT_EQ(home->iViewState(), 11);
    EXPECT_EQ(home->iPlayType, 1);
    EXPECT_FALSE(delegate->isPushNotifyProcess);
    EXPECT_EQ(home->presentedAlert(), nullptr);
    PlaybackHost& host = home->playbackHost();
    EXPECT_EQ(host.pbDLStartTimeForPBTimelineSearch(nullptr), "2024/03/07 09:00:00");
    EXPECT_EQ(host.pbDLEndTimeForPBTimelineSearch(nullptr), "2024/03/07 09:03:00");
    ASSERT_TRUE(home->store().playFileItem);
    EXPECT_EQ(home->store().playFileItem->channel, 2);
}

// A clip of the timeline exported by mail: what becomes of the playback when the mail ends
// depends on where the program went while it was up. Resigning or going to the background ends
// the playback (the calendar leaves; after the background it is also marked gone there); with
// neither, the calendar's timeline (play type 5) stays as the export left it.
enum class Away { Stayed, Resigned, Background };
struct MailedCase {
    const char* name;
    Away away;
    bool ends, markedInBackground;
};
class MailedClip : public DownloadPlaySim, public testing::WithParamInterface<MailedCase> {};

TEST_P(MailedClip, ThePlaybackEndsWhenTheProgramLeftTheForegroundMeanwhile) {
    const MailedCase& c = GetParam();
    testsupport::DevSim sim(recorderScenario({}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), 61);
    const std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / ("clip-export-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    kit::DocumentInteraction::setOutboxFolder(dir / "Outbox");
    ASSERT_TRUE(playTimeline()) << sim.log();
    ASSERT_EQ(home->iViewState(), 24);
    ASSERT_EQ(home->iPlayType, 5);
    std::shared_ptr<screens::PBTimelineSearchViewController> container = calendar()->container();
    std::weak_ptr<kit::ViewController> shown = calendar()->shared_from_this();

    // The library hands over the converted clip, as at the end of a timeline export.
    std::ofstream(dir / "20240303101500_CH1.mov", std::ios::binary) << std::string(4096, 'm');
    const auto begin = std::chrono::system_clock::from_time_t(1709460900);  // 2024-03-03 10:15:00 UTC
    home->playbackHost().didTranscodeFileInDir(nullptr, dir.string(), {"20240303101500_CH1"}, begin,
                                               begin + std::chrono::seconds(3), 1);
    kit::ViewController* sheet = navigation->presentedViewController();
    auto* mailNav = dynamic_cast<kit::NavigationController*>(sheet);
    ASSERT_TRUE(mailNav) << "the mail composer is up: " << (sheet ? std::string(sheet->className()) : "none");
    auto* composer = dynamic_cast<kit::MailComposer*>(mailNav->topViewController());
    ASSERT_TRUE(composer);
    if (c.away == Away::Resigned) home->handleResignActive();
    if (c.away == Away::Background) home->handleAppInBackGround();
    composer->cancel();
    EXPECT_EQ(container->isAppInBackground, c.markedInBackground);
    container.reset();
    // The screens are let go on the main loop once the mail sheet has gone.
    pumpUntil([&] {
        return !navigation->isTransitioning() && !navigation->presentedViewController() && shown.expired() == c.ends;
    });
    EXPECT_EQ(shown.expired(), c.ends) << "the playback screens";
    EXPECT_FALSE(home->bExitPBafterDocAction || home->bExitPBafterDocAction2) << "the flags end with the mail";
    EXPECT_FALSE(home->bOpenMail);
    std::filesystem::remove_all(dir);
    kit::DocumentInteraction::setOutboxFolder({});
}

INSTANTIATE_TEST_SUITE_P(Away, MailedClip,
                         testing::Values(MailedCase{"Stayed", Away::Stayed, false, false},
                                         MailedCase{"Resigned", Away::Resigned, true, false},
                                         MailedCase{"Background", Away::Background, true, true}),
                         [](const testing::TestParamInfo<MailedCase>& info) { return std::string(info.param.name); });

// A home-screen alert answered over the calendar's playback hands the playback its own alerts
// back: until then the library keeps its connection errors to itself.
TEST_F(DownloadPlaySim, AnAnsweredHomeAlertEndsThePlaybacksExternalAlert) {
    testsupport::DevSim sim(recorderScenario({}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), 61);
    ASSERT_TRUE(playTimeline()) << sim.log();
    ASSERT_EQ(home->iViewState(), 24);
    calendar()->container()->beginExternalAlertView();
    ASSERT_TRUE(pbLibraryValues().externalAlert);
    home->handleNATTLineDrop("The line to the device dropped.");
    ASSERT_TRUE(home->presentedAlert());
    home->answerAlert(home->strOK());
    EXPECT_FALSE(pbLibraryValues().externalAlert);
}

// A loopback port that takes no more connections: its accept queue is full and never served,
// so a connect to it waits for its time-out, as to a device that does not answer.
class UnansweredPort {
public:
    UnansweredPort() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // One connection fills a queue of length 0.
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ~UnansweredPort() {
        ::close(filler_);
        ::close(listener_);
    }
    int port() const { return port_; }
    // Connects to the port still waiting for the handshake.
    int connectsWaiting() const {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);
        int waiting = 0;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const size_t colon = remote.find(':');
            if (colon != std::string::npos && std::stoi(remote.substr(colon + 1), nullptr, 16) == port_ &&
                state == "02")
                ++waiting;
        }
        return waiting;
    }

private:
    int listener_ = -1, filler_ = -1, port_ = 0;
};

// The host's slow answers (a connect to a device that does not answer, a cloud refresh that
// does not end) run on a library thread; meanwhile the main thread asks the host for a button's
// picture and must get it at once, not after the slow answer. The program's time stands still
// until the picture came, so the slow answer cannot end first.
TEST_F(DownloadPlaySim, AHostAnswerThatWaitsForADeviceOrTheCloudDoesNotHoldTheMainThread) {
    UnansweredPort device;
    start(device.port(), 61);
    home->setCurLoginItem(entry);
    UtilityPB::globalInit();
    PlaybackHost& host = home->playbackHost();
    UtilityPB::shared().setHost(&host, &host);
    // Never destroyed, as the real clock above: the live client's loop may still ask it.
    static auto* frozen = new compat::ManualClock;
    struct Case {
        const char* name;
        std::function<void()> slowAnswer;  // on a library thread
        std::function<bool()> waiting;     // the slow answer is under way
    } const cases[] = {
        {"connect", [] { EXPECT_EQ(UtilityPB::shared().socketForConnect(), -1); },
         [&] { return device.connectsWaiting() > 0; }},
        {"cloud refresh",
         [&] { EXPECT_FALSE(UtilityPB::shared().isRetryForAlertID(kPBAlertWrongUser)); },
         [&] { return frozen->waiterCount() > 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "cloud refresh") {
            entry->deviceKind = 1;
            ASSERT_TRUE(delegate->myCloud);
            delegate->myCloud->syncProcess = true;
        }
        compat::ScopedClock still(*frozen);
        std::atomic<bool> answered{false};
        std::thread library([&] {
            c.slowAnswer();
            answered = true;
        });
        ASSERT_TRUE(pumpUntil(c.waiting)) << "the slow answer did not start";
        // A bound for the faulty case: the program's time moves on after a while, so the slow
        // answer ends and the picture below comes late rather than never.
        std::atomic<bool> pictureCame{false};
        std::thread release([&] {
            for (int i = 0; i < 3000 && !pictureCame; ++i) std::this_thread::sleep_for(1ms);
            while (!answered) {
                frozen->advance(1s);
                std::this_thread::sleep_for(1ms);
            }
        });
        (void)pbHostImage(35);
        pictureCame = true;
        EXPECT_FALSE(answered) << "the picture waited for the slow answer";
        release.join();
        library.join();
    }
    delegate->myCloud->syncProcess = false;
    UtilityPB::shared().setHost(nullptr, nullptr);
}

namespace fs = std::filesystem;

// A clip of the timeline exported into the photo album, the whole program against devsim's
// recorder: the road opens the timeline, edit mode marks the recording, the cut dialog's Photo
// Album downloads, converts and saves the clip through the program's media saver into its album.
class AlbumExportSim : public DownloadPlaySim {
protected:
    // Channel 1 listed on 3 March 2024 from 10:00 to 10:30; ten seconds recorded from 10:15.
    static constexpr PBCivil kClipStart{2024, 3, 3, 10, 15, 0};

    // The program's photo library lives in this binary's scratch folder.
    static kit::PhotoLibrary& library() {
        static kit::PhotoLibrary& shared = [] () -> kit::PhotoLibrary& {
            kit::PhotoLibrary::setSharedRoot(decode_test::tempDir() + "/album-export-photos");
            return kit::PhotoLibrary::shared();
        }();
        return shared;
    }
    static std::vector<kit::PhotoAsset> albumAssets() {
        const auto album = library().albumWithTitle("Vistamoor");
        return album ? library().assetsInAlbum(album->localIdentifier) : std::vector<kit::PhotoAsset>{};
    }

    // A recorder whose download is a second of moving pictures ten times over from 10:15.
    static std::string scenario(const decode_test::Clip& clip) {
        std::tm t{};
        t.tm_year = kClipStart.year - 1900, t.tm_mon = kClipStart.month - 1, t.tm_mday = kClipStart.day;
        t.tm_hour = kClipStart.hour, t.tm_min = kClipStart.minute;
        return R"({"listeners": [{"name": "http", "protocol": "device", "port": 0}],
  "http": {"routes": [], "default": {"status": 404, "reason": "Not Found", "body": "no such page\n"}},
  "recorder": {"user": "admin", "password": "admin123", "video_sources": 4, "download_method": 1,
           "product": {"Product-Name": "DVR 4CH", "Product-ID": "DVR4", "Firmware-Version": "2.4.1"},
           "login_extra": ["User-Level=SUPERVISOR"],
           "channels": {"1": {"ranges": [["2024/03/03 10:00:00", "2024/03/03 10:30:00"]]}},
           "download": {"form": "ok", "recording": {"codec": "h264", "video": ")" +
               clip.path + R"(", "fps": 25, "repeat": 10, "frame_delay_ms": 40, "start": )" +
               std::to_string(timegm(&t)) + "}}}}";
    }

    // The program's lines about the export, for a failure's message.
    std::string exportLog() const {
        std::string text;
        for (const std::string& line : log.lines())
            for (const char* word : {"ranscode", "CUTTER", "ZKVPB CH17", "Status=", "save", "Photo", "???", "PBMultiCHControl",
                                     "PBTimeLine", "PlayBack"})
                if (line.find(word) != std::string::npos) {
                    text += line + "\n";
                    break;
                }
        return text;
    }

    // The road ends on the calendar page with the timeline inside it; while the page is the
    // active one its searches answer the calendar. The tests steer the timeline itself, so once
    // the page has appeared (and its opening searches ended) its OK hands over, as the user's
    // does; false when that did not come about.
    static bool handOverToTimeline(screens::PBTimeLineController* c) {
        PBCalendarLink* page = c->calendarLink();
        if (!page) return !c->cgiTreadRunning();
        if (!testsupport::pumpUntil([&] { return page->isActive() && !c->cgiTreadRunning(); }, 60s)) return false;
        page->btnOK();
        return testsupport::pumpUntil([&] { return !page->isActive() && !c->cgiTreadRunning(); }, 60s);
    }

    // Opens the timeline by the play button, marks the recording in edit mode and presses the
    // cut dialog's Photo Album; the timeline controller, or null.
    screens::PBTimeLineController* exportToAlbum(const testsupport::DevSim& sim) {
        screens::PBTimeLineController* c = openCutDialog(sim);
        if (!c) return nullptr;
        c->transcodeAlertView()->button(3)->sendActions(unsigned(kit::ControlEvent::TouchDown));
        kit::RunLoop::main().runUntilIdle();
        return c;
    }

    // Opens the timeline by the play button, marks the recording in edit mode and waits for the
    // cut dialog; the timeline controller, or null.
    screens::PBTimeLineController* openCutDialog(const testsupport::DevSim& sim) {
        library().setAuthorizationStatus(kit::PhotoAuthorizationStatus::Authorized);
        // As the program's start-up does.
        PBTimeLinePlayView::setDocumentsDirectory(documents());
        // Read before the screen's threads run: the C library's time zone is not theirs to share.
        const std::time_t clipStart = pbMoment(kClipStart);
        start(sim.port(), 61);
        home->PlayButtonClicked(entry);
        if (!roadEnded()) return nullptr;
        screens::PBTimeLineController* c = nullptr;
        if (!testsupport::pumpUntil([&] { return timeline() && (c = timeline()->timeLineController()); }, 60s))
            return nullptr;
        // The opening searches (today's minutes, the months around it) end first: a search
        // started meanwhile gives way to them.
        if (!handOverToTimeline(c)) return nullptr;
        c->setSelectedDate(clipStart);
        if (!testsupport::pumpUntil([&] {
                return !c->recordViews().mins.empty() && !c->cgiTreadRunning() && !c->isAnimatedTimeLineController();
            }, 60s))
            return nullptr;
        c->supportEdit(true);
        ChannelDynamicalView& grid = *c->channelDynamicalView();
        grid.switchChannelStateView(grid.channelStateViewFromChNum(1), false);
        c->buttons.editBtn->sendActions(unsigned(kit::ControlEvent::TouchUpInside));
        if (!c->isEditMode()) return nullptr;
        // Edit mode marks half a minute either side of the needle: the whole recording.
        const double needle = TimeLineView::timeIntervalFromTimeLineInfos({10, 15, 0, 3, 0, 3, 2024});
        EXPECT_EQ(c->headEditTimeInterval(), needle - 30);
        EXPECT_EQ(c->tailEditTimeInterval(), needle + 30);
        c->buttons.cutBtn->sendActions(unsigned(kit::ControlEvent::TouchUpInside));
        CommonAlertView* dialog = c->transcodeAlertView();
        if (!dialog || !testsupport::pumpUntil([&] { return dialog->visible() && dialog->alpha() >= 0.99; }, 10s))
            return nullptr;
        return c;
    }
};

// The window minimised while the cut dialog is up: the dialog is cancelled as the application
// resigns, nothing is exported, and the timeline is there again when the window comes back.
TEST_F(AlbumExportSim, MinimisingTheWindowCancelsTheCutDialog) {
    const decode_test::Clip& clip = decode_test::clip("h264", 176, 144, 25);
    testsupport::DevSim sim(scenario(clip));
    ASSERT_TRUE(sim.ok()) << sim.error();
    const size_t before = albumAssets().size();
    screens::PBTimeLineController* c = openCutDialog(sim);
    ASSERT_NE(c, nullptr) << sim.log();
    CommonAlertView* dialog = c->transcodeAlertView();
    kit::deliverHostEvent(*app, kit::HostEvent::Minimized);
    EXPECT_TRUE(pumpUntil([&] { return !c->transcodeAlertView() || !dialog->visible(); })) << "the dialog stayed up";
    kit::deliverHostEvent(*app, kit::HostEvent::Restored);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(c->isDownloading());
    EXPECT_EQ(albumAssets().size(), before);
    EXPECT_EQ(timeline()->timeLineController(), c);
}

TEST_F(AlbumExportSim, TheClipIsInTheAlbumAndPlays) {
    const decode_test::Clip& clip = decode_test::clip("h264", 176, 144, 25);
    testsupport::DevSim sim(scenario(clip));
    ASSERT_TRUE(sim.ok()) << sim.error();
    const size_t before = albumAssets().size();
    screens::PBTimeLineController* c = exportToAlbum(sim);
    ASSERT_NE(c, nullptr) << sim.log();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return albumAssets().size() > before || home->presentedAlert(); }, 120s))
        << exportLog() << sim.log();
    EXPECT_EQ(alertText(), "");
    ASSERT_EQ(albumAssets().size(), before + 1);
    const std::string saved = library().pathOf(albumAssets().back()).string();
    EXPECT_EQ(decode_test::run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                               "-of csv=p=0 '" + saved + "'"),
              "h264,176,144\n");
    const double seconds =
        std::atof(decode_test::run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + saved + "'").c_str());
    EXPECT_NEAR(seconds, 10.0, 1.0);
    // The export is over: the busy view went, the timeline takes touches again.
    EXPECT_TRUE(pumpUntil([&] { return !home->isActivityShown() && !c->isDownloading(); }));
    EXPECT_FALSE(c->isDisableTimeLineView());
}

// An album that cannot take the clip (a file stands where its folder belongs): the user is told.
TEST_F(AlbumExportSim, AFailedSaveShowsItsError) {
    const decode_test::Clip& clip = decode_test::clip("h264", 176, 144, 25);
    testsupport::DevSim sim(scenario(clip));
    ASSERT_TRUE(sim.ok()) << sim.error();
    std::promise<bool> made;
    library().setAuthorizationStatus(kit::PhotoAuthorizationStatus::Authorized);
    library().createAlbum("Vistamoor", [&](bool ok, const std::string&) { made.set_value(ok); });
    ASSERT_TRUE(made.get_future().get());
    const fs::path folder = library().root() / library().albumWithTitle("Vistamoor")->folder;
    const fs::path aside = folder.string() + ".aside";
    fs::remove_all(aside);
    fs::rename(folder, aside);
    std::ofstream(folder) << "not a folder";
    const size_t before = albumAssets().size();
    screens::PBTimeLineController* c = exportToAlbum(sim);
    ASSERT_NE(c, nullptr) << sim.log();
    const bool told = testsupport::pumpUntil([&] { return home->presentedAlert() != nullptr; }, 120s);
    fs::remove(folder);
    fs::rename(aside, folder);
    ASSERT_TRUE(told) << exportLog() << sim.log();
    EXPECT_NE(alertText().find(kit::localized("Failed to save the video to the photo album.")), std::string::npos)
        << alertText();
    EXPECT_EQ(albumAssets().size(), before);
    EXPECT_TRUE(pumpUntil([&] { return !home->isActivityShown(); }));
}

// A playing timeline holds while the host hands an exported clip on (here into the album) and
// plays on when that has ended; one the user had paused stays paused. Before, the host's pause
// and resume reached only the range screens, and the timeline played on meanwhile.
TEST_F(AlbumExportSim, HandingOnAClipHoldsThePlayingTimelineUntilItHasEnded) {
    const decode_test::Clip& clip = decode_test::clip("h264", 176, 144, 25);
    testsupport::DevSim sim(scenario(clip));
    ASSERT_TRUE(sim.ok()) << sim.error();
    library().setAuthorizationStatus(kit::PhotoAuthorizationStatus::Authorized);
    const std::time_t clipStart = pbMoment(kClipStart);
    start(sim.port(), 61);
    home->PlayButtonClicked(entry);
    ASSERT_TRUE(roadEnded()) << sim.log();
    screens::PBTimeLineController* c = nullptr;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return timeline() && (c = timeline()->timeLineController()); }, 60s));
    ASSERT_TRUE(handOverToTimeline(c)) << sim.log();
    c->setSelectedDate(clipStart);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return !c->recordViews().mins.empty() && !c->cgiTreadRunning() && !c->isAnimatedTimeLineController();
    }, 60s)) << sim.log();
    c->btnPlayPause(screens::PBPlaySender::Button);
    PBTimeLinePlayView* view = c->pbTimeLinePlayView();
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return view->playBack() && view->playBack()->pbType() == 1 && view->isPBTimelinePlay();
    }, 60s)) << sim.log();

    const fs::path dir = fs::path(testing::TempDir()) / ("held-export-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto begin = std::chrono::system_clock::from_time_t(clipStart);
    for (const bool userPaused : {false, true}) {
        SCOPED_TRACE(userPaused ? "paused by the user" : "playing");
        if (userPaused) c->btnPlayPause(screens::PBPlaySender::Button);
        std::ofstream(dir / "20240303101500_CH1.mov", std::ios::binary) << std::string(4096, 'm');
        home->playbackHost().didTranscodeFileInDir(nullptr, dir.string(), {"20240303101500_CH1"}, begin,
                                                   begin + 3s, 3 /* the album */);
        EXPECT_FALSE(view->isPBTimelinePlay()) << "held while the album takes the clip";
        // The export's end deletes its file.
        ASSERT_TRUE(pumpUntil([&] { return !fs::exists(dir / "20240303101500_CH1.mov"); }));
        EXPECT_EQ(view->isPBTimelinePlay(), !userPaused);
    }
    fs::remove_all(dir);
}

// The tunnel road: an entry known by its cloud identifier, which the login reaches only through
// the tunnel simulator's relay; the simulated recorder stands behind it.
class TunnelRoad : public DownloadPlaySim {
protected:
    TunnelRoad() {
        services.tunnel = std::make_shared<NATTLibrary>();
        const std::string anchor = natsim::readFile(natsim::testPki() + "/ca.pem");
        NATT_SetTrustAnchor(anchor.c_str());
        const std::string cloud = nat.address();
        const char* hosts[] = {cloud.c_str()};
        NATT_SetCloudHosts(hosts, 1);
        NATT_SetServicePorts(443, nat.udpPort);
    }
    ~TunnelRoad() override {
        if (home) pumpUntil([&] { return home->session().runningWorkers() == 0; });
        roadScreens->home = nullptr;
        closeScreen();
        NATT_DeInitLib();
    }
    // The book holds the device by its cloud identifier `id` (kind 3) with the recorder's
    // port and the simulator as its rendezvous server.
    void startTunnelled(const std::string& id, int port) {
        launch(hometest::convertedBook);
        ASSERT_EQ(hometest::sqlite(database(), std::string(hometest::kDeviceTableSql) +
                                                   "INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, "
                                                   "FIELD_NAME, FIELD_IP, FIELD_PORT, FIELD_USERNAME, FIELD_PASSWORD, "
                                                   "FIELD_QUALITY, FIELD_SERVERID, FIELD_SORTINDEX, FIELD_PARAM) VALUES "
                                                   "('c0000000-0000-4000-8000-000000000043', 0, 3, 'Far recorder', '" +
                                                   id + "', " + std::to_string(port) + ", 'admin', 'admin123', " +
                                                   std::to_string(32 | (4 << 16)) + ", 61, 1, 'serverip=" +
                                                   nat.address() + "');"),
                  "");
        openScreen();
        roadScreens->home = home.get();
        ASSERT_EQ(home->list().size(), 1u);
        entry = home->list().front();
    }

    natsim::NatSim nat;
};

TEST_F(TunnelRoad, PlayButtonLogsInThroughTheTunnelAndTheHostAnswersItsLocalPort) {
    ASSERT_TRUE(nat.ready()) << "the tunnel simulator did not start";
    testsupport::DevSim sim(recorderScenario({false, "motion"}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    ASSERT_NO_FATAL_FAILURE(startTunnelled("dev-pb-relay", sim.port()));

    home->PlayButtonClicked(entry);
    ASSERT_TRUE(roadEnded()) << sim.log();
    EXPECT_EQ(alertText(), "");
    EXPECT_EQ(entry->connectMethod, 3) << "the login went through the tunnel";
    EXPECT_TRUE(requested(sim, "GET /Login.cgi"));
    EXPECT_TRUE(requested(sim, "GET /cgi-bin/power/NetworkBk.cgi?action=query&type=list_type_set"));
    EXPECT_EQ(home->iViewState(), 24);
    EXPECT_TRUE(pumpUntil([&] { return timeline() != nullptr; })) << "the timeline screen opens";

    // The library reaches the device at the tunnel's local end.
    PlaybackHost& host = home->playbackHost();
    const int local = NATT_GetLocalPort("dev-pb-relay");
    ASSERT_GT(local, 0);
    EXPECT_EQ(host.ipForPBTimelineSearch(nullptr), "127.0.0.1");
    EXPECT_EQ(host.portForPBTimelineSearch(nullptr), local);
    const auto fd = host.socketForConnect();
    ASSERT_TRUE(fd && *fd >= 0);
    const std::string reply = testsupport::converse(*fd, "GET /cgi-bin/nobody/Nothing.cgi HTTP/1.0\r\n\r\n");
    ::close(*fd);
    EXPECT_NE(reply.find("404"), std::string::npos) << reply;

    // The tunnel lasts as long as the playback: leaving the screens closes it.
    EXPECT_EQ(entry->cloudPBTConnecting, 1);
    leaveTimeline();
    EXPECT_EQ(entry->cloudPBTConnecting, 0);
    EXPECT_TRUE(pumpUntil([&] { return NATT_GetLocalPort("dev-pb-relay") <= 0; })) << "the tunnel stayed open";
}

TEST_F(TunnelRoad, ExhaustedRelayAllowanceEndsInItsText) {
    ASSERT_TRUE(nat.ready()) << "the tunnel simulator did not start";
    // Peer to peer fails, and the relay says the account has no allowance left.
    nat.device("dev-pb-nq", "{\"relay_answer\": \"NQ\", \"holepunch\": \"fail\", \"udt\": false}");
    testsupport::DevSim sim(recorderScenario({}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    ASSERT_NO_FATAL_FAILURE(startTunnelled("dev-pb-nq", sim.port()));

    home->PlayButtonClicked(entry);
    ASSERT_TRUE(roadEnded()) << sim.log();
    EXPECT_EQ(alertText(), app::errTOString(-35, entry.get()));
    EXPECT_FALSE(requested(sim, "GET /Login.cgi"));
    EXPECT_EQ(home->pbCount, 0);
    EXPECT_FALSE(home->isActivityShown());
}

// RTSP playback on the live session, asked by the playback library of the host: the real live
// view and login against the simulated recorder, whose RTSP side hangs up after its answer to
// the first request that follows PLAY.
class RTSPPlaybackSim : public DownloadPlaySim {
protected:
    RTSPPlaybackSim() { roadScreens->offerLiveView = false; }
    ~RTSPPlaybackSim() override {
        for (auto& slot : decode::g_video_ctl) slot.decSlot = -1;
        g_rtsp_pb_state.set({});
    }

    static constexpr const char* kOK = R"("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: {session}\r\n\r\n")";
    // The bundled recorder, whose RTSP side answers DESCRIBE and SETUP, then `steps`.
    static std::string recorderWithRTSP(const std::string& steps) {
        std::ifstream in(VM_DEVSIM_SCENARIOS "/login-dvr.json");
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        const size_t rtsp = s.find("\"rtsp\"");
        if (rtsp == std::string::npos) return {};
        return s.substr(0, rtsp) + R"("rtsp": {"session": "5a6b7c8d", "steps": [
            {"expect": "DESCRIBE", "reply": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Base: {url}/\r\nContent-Type: application/sdp\r\nContent-Length: {body_length}\r\n\r\n{body}",
             "body": "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Playback\r\nt=0 0\r\na=control:*\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n"},
            {"expect": "SETUP", "reply": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: {session};timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"},
            )" + steps + "]}}";
    }
    // No picture follows PLAY: every request of the tests comes before the first frame.
    static std::string scenario() {
        return recorderWithRTSP(std::string(R"({"expect": "*", "reply": )") + kOK + R"(},
            {"expect": "*", "reply": )" + kOK + R"(, "close": true})");
    }
    // A network video recorder whose PLAY streams channel 1 of a recording (`clip`, 176x144), each picture with its play
    // position (2024-03-05 10:20:30 at normal speed); the playback's controls are answered.
    static std::string playingScenario(const std::string& clip, int answers = 8) {
        std::string steps = R"({"expect": "*", "reply": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: {session}\r\nRange: npt=0.000-\r\n\r\n",
            "stream": {"file": ")" + clip + R"(", "codec": "h264", "fps": 25, "frames": 250, "realtime": true,
            "extension": {"on": "all", "items": [{"item": "stream_info", "width": 176, "height": 144, "sub": 1, "format": 1},
                                                  {"item": "raw", "type": 3875, "hex": "0000000165e6f1ee"}]}}})";
        for (int i = 0; i < answers; ++i) steps += std::string(R"(, {"expect": "*", "reply": )") + kOK + "}";
        std::string s = recorderWithRTSP(steps);
        // A network video recorder, which logs its channels in each on its own.
        const std::string product = "Product-ID=DVR4";
        if (const size_t at = s.find(product); at != std::string::npos) s.replace(at, product.size(), "Product-ID=NVR");
        return s;
    }

    void startDevice(const testsupport::DevSim& sim, int serverID = 61) {
        ASSERT_TRUE(sim.ok()) << sim.error();
        ASSERT_NO_FATAL_FAILURE(start(sim.port(), serverID));
        home->setCurLoginItem(entry);
    }
    // One command on a thread of its own, as the library's threads send them, while the main
    // loop runs.
    bool command(const RTSPPBInfo& info) {
        std::atomic<int> answer{-1};
        std::thread caller([&] { answer = home->playbackHost().rtspPlaybackCommand(info).value_or(false) ? 1 : 0; });
        EXPECT_TRUE(testsupport::pumpUntil([&] { return answer >= 0; }, 30s)) << "the command did not end";
        caller.join();
        kit::RunLoop::main().runUntilIdle();
        return answer == 1;
    }
    static RTSPPBInfo request(uint8_t action, uint8_t audio = 0) {
        RTSPPBInfo info;
        info.actionID = action;
        info.audioCH = audio;
        return info;
    }
    bool startPlayback(ZKVPB::tagZKVPB_Init* callbacks) {
        RTSPPBInfo info = request(RTSPPBInfo::kStart);
        info.videoCH = "1,2";
        info.playtime = "2026/3/15 10:15:0";
        info.cbInfo = callbacks;
        return command(info);
    }
    std::shared_ptr<VideoViewController> live() const {
        return std::dynamic_pointer_cast<VideoViewController>(home->videoController());
    }
    // Two seconds of a test picture, 176x144 H.264, as the recorder's recording; empty when it
    // could not be made.
    std::string recording() const {
        const std::string clip = dir.path() + "/recording.h264";
        const int made = std::system(("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=176x144:rate=25 "
                                      "-t 2 -c:v libx264 -preset ultrafast -profile:v baseline -g 25 -bf 0 "
                                      "-pix_fmt yuv420p -f h264 '" + clip + "'")
                                         .c_str());
        return made == 0 ? clip : std::string();
    }
    // The calendar's timeline screen opened by the play button and the recording started on the
    // live session at 10:20:30 of 5 March 2024 (software decoding, whose pictures the playback
    // decoders take from the channel's buffers), until the timeline's channel 1 `cell` shows its
    // first picture.
    void playInTimeline(const testsupport::DevSim& sim, ZKVPB::tagZKVPB_Init& callbacks, ChannelStateView*& cell) {
        delegate->appSettings->hwDecode = false;
        home->PlayButtonClicked(entry);
        ASSERT_TRUE(roadEnded()) << sim.log();
        ASSERT_TRUE(pumpUntil([&] { return timeline() && timeline()->timeLineController(); }))
            << "the timeline screen opens";
        ChannelDynamicalView* grid = timeline()->timeLineController()->channelDynamicalView();
        ASSERT_TRUE(grid);
        cell = grid->channelStateViewFromChNum(1);
        ASSERT_TRUE(cell && cell->channelView());
        RTSPPBInfo start = request(RTSPPBInfo::kStart);
        start.videoCH = "1";
        start.playtime = "2024/3/5 10:20:30";
        start.cbInfo = &callbacks;
        ASSERT_TRUE(command(start)) << sim.log();
        ASSERT_TRUE(pumpUntil([&] { return !cell->channelView()->contents().isNull(); })) << sim.log();
    }
    static std::vector<std::string> rtspRequests(const testsupport::DevSim& sim) {
        std::vector<std::string> all;
        for (const char* kind : {"req", "rtsp"})
            for (auto& r : sim.captured("http", kind))
                if (r.rfind("GET ", 0) != 0) all.push_back(r);
        return all;
    }
    static bool anyHas(const std::vector<std::string>& requests, const std::string& a, const std::string& b = {}) {
        for (const auto& r : requests)
            if (r.find(a) != std::string::npos && r.find(b) != std::string::npos) return true;
        return false;
    }
};

struct Notices {
    std::vector<std::pair<int, int>> seen;
    static void message(int id, int code, const char*, void* user) {
        static_cast<Notices*>(user)->seen.emplace_back(id, code);
    }
};

TEST_F(RTSPPlaybackSim, StartCopiesTheCallbacksAndTheFirstEarlyAudioRequestWins) {
    testsupport::DevSim sim(scenario());
    ASSERT_NO_FATAL_FAILURE(startDevice(sim));
    Notices notices, stale;
    auto record = std::make_unique<ZKVPB::tagZKVPB_Init>();
    record->messageCallback = &Notices::message;
    record->user = &notices;
    ASSERT_TRUE(startPlayback(record.get())) << sim.log();
    // The library's record may change or go once the start has returned.
    record->user = &stale;
    record.reset();

    auto video = live();
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->bRTSPPlaybackMode()) << "the hand-off's set-up must not clear the mode";
    EXPECT_EQ(video->liveCurAddrItem(), entry);
    EXPECT_TRUE(anyHas(rtspRequests(sim), "DESCRIBE", "video_audio/pc/ch1_ch1/20260315101500")) << sim.log();

    // No frame has come: both audio requests stay with the host, and the first is kept.
    EXPECT_FALSE(command(request(RTSPPBInfo::kAudioChannel, 3)));
    EXPECT_FALSE(command(request(RTSPPBInfo::kAudioChannel, 2)));
    EXPECT_EQ(g_rtsp_pb_state.get().playCH, 3);

    // A pause goes to the recorder, which hangs up: the drop reaches the copied callbacks.
    EXPECT_FALSE(command(request(RTSPPBInfo::kPause)));
    ASSERT_TRUE(pumpUntil([&] { return !notices.seen.empty(); })) << sim.log();
    EXPECT_EQ(notices.seen, (std::vector<std::pair<int, int>>{{201, 16}}));
    EXPECT_TRUE(stale.seen.empty());
    const auto requests = rtspRequests(sim);
    EXPECT_TRUE(anyHas(requests, "SET_PARAMETER", "pause")) << sim.log();
    EXPECT_FALSE(anyHas(requests, "SET_PARAMETER", "channel_change")) << sim.log();
    EXPECT_FALSE(anyHas(requests, "SET_PARAMETER", "\r\naudio:")) << sim.log();
    EXPECT_EQ(entry->loginState, 0);
}

// The stop's locks as a probe on the live client's logout sees them: the login lock held, the
// frame lock free; and a thread that takes the login lock right after the logout must not keep
// the slots from being freed.
struct StopProbe {
    static inline std::mutex* loginLock = nullptr;
    static inline std::mutex* frameLock = nullptr;
    static inline std::atomic<int> calls{0};
    static inline bool loginHeld = false, frameFree = false, freedWhileLoginTaken = false;
    static inline int32_t decoderAtLogout = -1;
    static inline std::thread taker;

    static bool heldByAnother(std::mutex* m) {
        return std::async(std::launch::async, [m] {
                   if (!m->try_lock()) return true;
                   m->unlock();
                   return false;
               }).get();
    }
    static int logout(int channel, int manualFree) {
        ++calls;
        loginHeld = heldByAnother(loginLock);
        frameFree = !heldByAnother(frameLock);
        decoderAtLogout = decode::g_video_ctl[0].decSlot;
        taker = std::thread([] {
            std::lock_guard guard(*loginLock);
            // Bounded: a stop that needs this lock goes on once it is given back.
            for (int polls = 0; polls < 2000 && !freedWhileLoginTaken; ++polls) {
                freedWhileLoginTaken = decode::g_video_ctl[0].decSlot < 0 && decode::g_video_ctl[1].decSlot < 0;
                if (!freedWhileLoginTaken) compat::sleepFor(5ms);
            }
        });
        return Live_Logout(channel, manualFree);
    }
};

TEST_F(RTSPPlaybackSim, StopLogsOutUnderTheLoginLockThenFreesTheSlotsUnderTheFrameLock) {
    testsupport::DevSim sim(scenario());
    ASSERT_NO_FATAL_FAILURE(startDevice(sim));
    ZKVPB::tagZKVPB_Init record{};
    ASSERT_TRUE(startPlayback(&record)) << sim.log();
    ASSERT_TRUE(pumpUntil([&] { return entry->loginState == 2; })) << int(entry->loginState);
    auto video = live();
    ASSERT_TRUE(video);

    // The two played channels' pictures hold decoders of the pool, as their frames leave them.
    int32_t decoders[2];
    for (int i = 0; i < 2; ++i) {
        decoders[i] = home->slotPools.getValidSlot(true);
        ASSERT_GE(decoders[i], 0);
        decode::g_video_ctl[i].decSlot = decoders[i];
        decode::g_video_ctl[i].imageWidth = 320;
        decode::g_video_ctl[i].imageHeight = 240;
    }
    StopProbe::loginLock = &home->login().lockLiveLogin;
    StopProbe::frameLock = &video->lockThreadSync;
    LiveClientCalls calls = video->liveClientCalls();
    calls.logout = &StopProbe::logout;
    video->setLiveClientCalls(calls);

    EXPECT_FALSE(command(request(RTSPPBInfo::kStop)));
    if (StopProbe::taker.joinable()) StopProbe::taker.join();
    ASSERT_EQ(StopProbe::calls, 1);
    EXPECT_TRUE(StopProbe::loginHeld);
    EXPECT_TRUE(StopProbe::frameFree);
    EXPECT_EQ(StopProbe::decoderAtLogout, decoders[0]) << "the slots are freed after the logout";
    EXPECT_TRUE(StopProbe::freedWhileLoginTaken) << "freeing the slots waited for the login lock";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(decode::g_video_ctl[i].decSlot, -1);
        EXPECT_EQ(decode::g_video_ctl[i].imageWidth, 0);
    }
    // Both decoder numbers are back in the pool: the lowest is handed out again.
    const int32_t again = home->slotPools.getValidSlot(true);
    EXPECT_EQ(again, std::min(decoders[0], decoders[1]));
    home->slotPools.freeSlot(true, again);
    EXPECT_EQ(entry->loginState, 0);
    EXPECT_TRUE(pumpUntil([&] { return anyHas(rtspRequests(sim), "TEARDOWN"); })) << sim.log();

    // Logged out: a second stop has nothing to end.
    StopProbe::calls = 0;
    EXPECT_FALSE(command(request(RTSPPBInfo::kStop)));
    EXPECT_EQ(StopProbe::calls, 0);
}

}  // namespace

namespace {

// Playback inside the live session, started by the playback library for the timeline screen:
// the recording's pictures decode through the playback screens' decoders into the timeline's
// channel, and those decoders stay with the live view, which may outlive the home screen.
TEST_F(RTSPPlaybackSim, PicturesGoThroughThePlaybackScreensDecodersWhichOutliveTheHomeScreen) {
    const std::string clip = recording();
    ASSERT_FALSE(clip.empty());
    testsupport::DevSim sim(playingScenario(clip));
    ASSERT_NO_FATAL_FAILURE(startDevice(sim, 98));
    ZKVPB::tagZKVPB_Init callbacks{};
    ChannelStateView* cell = nullptr;
    ASSERT_NO_FATAL_FAILURE(playInTimeline(sim, callbacks, cell));
    EXPECT_EQ(cell->channelView()->contents().pixelWidth(), 176);
    EXPECT_EQ(cell->channelView()->contents().pixelHeight(), 144);

    // The screens go, as at the program's end, while the recording still plays into the live view
    // (its stream holds it): its pictures are still taken by those decoders.
    std::shared_ptr<VideoViewController> video = live();
    ASSERT_TRUE(video);
    closeScreen();
    decode::_tagVIDEOCHANNELS& channel1 = decode::g_video_ctl[0];
    int taken = 0;
    uint8_t last = channel1.popBufferIndex;
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] {
            if (const uint8_t now = channel1.popBufferIndex; now != last) {
                last = now;
                ++taken;
            }
            return taken >= 10;
        },
        20s))
        << "pictures taken after the home screen went: " << taken;
    Live_Logout(1, 0);
    EXPECT_TRUE(testsupport::pumpUntil([] { return decode::g_video_ctl[0].logoutEnd == 1; }, 10s));
}

// RTSP playback seeks from the timeline: while the finger holds the timeline the recorder gets a
// seek to the needle's time every 0.5 s; once let go, no more.
TEST_F(RTSPPlaybackSim, DraggingTheTimelineSeeksTheRecordersPlayback) {
    const std::string clip = recording();
    ASSERT_FALSE(clip.empty());
    // A recorder that says in its login that it plays back over its live connection.
    std::string scenario = playingScenario(clip, 24);
    const std::string product = "\"Product-ID=NVR\"";
    const size_t at = scenario.find(product);
    ASSERT_NE(at, std::string::npos);
    scenario.insert(at + product.size(), ", \"RTSP-Path-Playback=yes\"");
    testsupport::DevSim sim(scenario);
    ASSERT_NO_FATAL_FAILURE(startDevice(sim, 98));
    ZKVPB::tagZKVPB_Init callbacks{};
    ChannelStateView* cell = nullptr;
    ASSERT_NO_FATAL_FAILURE(playInTimeline(sim, callbacks, cell));
    ASSERT_TRUE(UtilityPB::shared().isRTSPPlayback.load());
    screens::PBTimeLineController& c = *timeline()->timeLineController();

    auto seeks = [&] {
        std::vector<std::string> found;
        for (const std::string& r : rtspRequests(sim))
            if (r.find("SET_PARAMETER") != std::string::npos && r.find("seek") != std::string::npos) found.push_back(r);
        return found;
    };
    const size_t before = seeks().size();
    InfiniteScrollView& scroller = *c.timelineInfiniteScrollView();
    scroller.model().scrollViewWillBeginDragging();
    TimeLinePlusView* centre = c.currTimeLinePlusView();
    const double x = scroller.getContentOffsetBetweenBoundaries() - 20 * centre->getIntervalCalibration();
    scroller.setContentOffsetFromPrevBoundary(x, false);
    const auto began = std::chrono::steady_clock::now();
    // Held still: four seeks, half a second apart, each to the time under the needle.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return seeks().size() >= before + 4; }, 20s)) << sim.log();
    EXPECT_GE(std::chrono::steady_clock::now() - began, 1900ms);
    const auto dragged = seeks();
    for (size_t i = before; i < dragged.size(); ++i) EXPECT_EQ(dragged[i].substr(dragged[i].find("seek")),
                                                              dragged[before].substr(dragged[before].find("seek")));

    // Let go: the seeks of the drag stop.
    scroller.model().scrollViewDidEndDragging(false);
    testsupport::pumpUntil([] { return false; }, 1200ms);
    const size_t released = seeks().size();
    testsupport::pumpUntil([] { return false; }, 1200ms);
    EXPECT_EQ(seeks().size(), released) << sim.log();
    Live_Logout(1, 0);
    EXPECT_TRUE(testsupport::pumpUntil([] { return decode::g_video_ctl[0].logoutEnd == 1; }, 10s));
}

// A recorder (family 61) that estimates downloads: channel 1 holds 600 s and channel 2 1500 s
// of the half hour 09:00-09:30 on 7 March 2024; a gibibyte a second at full size, a kibibyte at
// 800 x 600.
std::string sizeScenario() {
    return R"({"listeners": [{"name": "http", "protocol": "device", "port": 0}],
      "http": {"routes": [], "default": {"status": 404, "body": "no such page\n"}},
      "recorder": {"user": "admin", "password": "admin123", "download_rate": {"full": 1073741824, "low": 1024},
        "channels": {"1": {"ranges": [["2024/03/07 09:00:00", "2024/03/07 09:10:00"]]},
                     "2": {"ranges": [["2024/03/07 09:05:00", "2024/03/07 10:00:00"]]}}}})";
}

// The timeline's download time page asks the recorder itself how large the clip is: the page's
// request reaches it through the session, and its estimate decides. Too large for any phone at
// full size: the page stays with the storage alert; small at low resolution: the page closes.
TEST_F(DownloadPlaySim, DownloadTimePageWeighsTheRecordersOwnEstimate) {
    testsupport::DevSim sim(sizeScenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    compat::LogCapture log;
    start(sim.port(), 61);
    entry->downloadSizeValid = 1;
    home->setCurLoginItem(entry);
    // A playback screen whose timeline stands in (the host registers the real one when first asked).
    PlaybackHost& host = home->playbackHost();
    struct Restore {
        PBScreenFactory before = pbScreens();
        ~Restore() { pbScreens() = before; }
    } restore;
    StandInTimeLine::registerAsTheTimeline();
    auto container =
        screens::PBTimelineSearchViewController::create(&host, &host, 0, nullptr, false, kit::Rect{0, 0, 390, 753});
    ASSERT_TRUE(container);
    navigation->pushViewController(container, false);
    struct Case {
        const char* info;  // channels and the low-resolution flag
        const char* request;
        const char* size;
        bool fits;
    } cases[] = {
        {"1,2:0", "MaxResolution-X=2592&MaxResolution-Y=1944", "lRetSize=2254857830400", false},  // 2100 s x 1 GiB
        {"1,2:1", "MaxResolution-X=800&MaxResolution-Y=600", "lRetSize=2150400", true},         // 2100 s x 1 KiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        sim.clearCaptured();
        ASSERT_TRUE(host.pushExternalTimeLayoutWithTimeStrVal(nullptr, "2024/03/07 09:00:00\n|\n2024/03/07 09:30:00",
                                                              c.info));
        ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<DLTimeTableViewController*>(navigation->topViewController()); }));
        auto page =
            std::dynamic_pointer_cast<DLTimeTableViewController>(navigation->topViewController()->shared_from_this());
        page->applyAction();
        EXPECT_TRUE(page->isNetworkBusy());
        EXPECT_TRUE(pumpUntil([&] { return !page->isNetworkBusy(); }));
        EXPECT_TRUE(requested(sim, "action=calculate_size")) << sim.log();
        EXPECT_TRUE(requested(sim, c.request)) << (sim.captured().empty() ? std::string() : sim.captured().back());
        EXPECT_TRUE(log.contains(c.size));
        if (c.fits) {
            EXPECT_TRUE(pumpUntil([&] { return navigation->topViewController() == container.get(); }));
            continue;
        }
        kit::ViewController* shown = page->presentedViewController();
        auto* alert = dynamic_cast<kit::AlertController*>(shown ? shown : navigation->presentedViewController());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->message(), "Your device has insufficient storage space!");
        alert->dismiss(false);
        EXPECT_EQ(navigation->topViewController(), page.get()) << "the page stays for a shorter range";
        page->cancelAction();
        ASSERT_TRUE(pumpUntil([&] { return navigation->topViewController() == container.get(); }));
    }
    navigation->popToRootViewController(false);
    container.reset();
    kit::RunLoop::main().runUntilIdle();
}

}  // namespace

// The device event list on its roads, against the simulated recorder's event log: the play
// button of an old recorder opens it (state 9), an event of a channel plays in the range screen
// and the list takes its state back, an event without a channel opens the option page, a
// resolution change reaches the address book, and the calendar's List segment shows it.
class EventListRoad : public DownloadPlaySim {
protected:
    void SetUp() override {
        sim = std::make_unique<testsupport::DevSim>(
            testsupport::readFile(std::string(VM_SOURCE_DIR) + "/tools/devsim/scenarios/events.json"));
        ASSERT_TRUE(sim->ok()) << sim->error();
    }
    EventListViewController* list() const {
        return navigation ? dynamic_cast<EventListViewController*>(navigation->topViewController()) : nullptr;
    }
    // The list's query ran and its rows are in.
    bool listLoaded(EventListViewController& l) {
        return pumpUntil([&] { return !l.requestRunning() && l.isReQuestOK && home->session().runningWorkers() == 0; });
    }
    std::vector<std::string> eventQueries() const {
        std::vector<std::string> out;
        for (const std::string& request : sim->captured())
            if (request.find("type=search_list") != std::string::npos) out.push_back(request.substr(0, request.find('\r')));
        return out;
    }
    int rowWithChannel(const EventListViewController& l, int channel) const {
        for (size_t i = 0; i < l.items.size(); ++i)
            if (l.items[i].channel == channel) return int(i);
        return -1;
    }
    void settle() { pumpUntil([&] { return !navigation->isTransitioning(); }); }
    std::unique_ptr<testsupport::DevSim> sim;
};

TEST_F(EventListRoad, OldRecorderOpensTheListAndAnEventPlaysItsWindow) {
    start(sim->port(), 57);
    home->PlayButtonClicked(entry);
    ASSERT_TRUE(roadEnded()) << sim->log();
    ASSERT_TRUE(pumpUntil([&] { return list() != nullptr; })) << sim->log();
    EventListViewController& l = *list();
    ASSERT_TRUE(listLoaded(l)) << sim->log();
    EXPECT_EQ(home->iViewState(), 9);
    EXPECT_EQ(home->eventListController.get(), &l);
    EXPECT_EQ(home->curProcessItem, entry);
    EXPECT_EQ(l.eventMask, 7) << "the login's kinds er, mr and mt";
    ASSERT_EQ(eventQueries().size(), 1u);
    EXPECT_EQ(eventQueries()[0], "GET /cgi-bin/supervisor/NetworkBk.cgi?action=query&type=search_list&list_mode=calendar"
                                 "&command=latest&hdd_num=255&list_num=" + std::to_string(l.pageCount) +
                                     "&list_type=PIR,Alarm&channel=1%202%203%204 HTTP/1.1");
    ASSERT_EQ(l.items.size(), 7u) << "four alarms and three PIR events";
    EXPECT_TRUE(l.bottomControl()->isHidden()) << "a short page";

    // The alarm of channel 3 at 2024/03/06 21:40:00.
    const int row = rowWithChannel(l, 3);
    ASSERT_GE(row, 0);
    l.selectRow(row);
    ASSERT_TRUE(home->downloadParam);
    EXPECT_EQ(home->downloadParam->channel, 3);
    EXPECT_EQ(std::vector<int32_t>(home->downloadParam->start, home->downloadParam->start + 6),
              (std::vector<int32_t>{2024, 3, 6, 21, 39, 57}));
    EXPECT_EQ(std::vector<int32_t>(home->downloadParam->end, home->downloadParam->end + 6),
              (std::vector<int32_t>{2024, 3, 6, 21, 42, 57}));
    EXPECT_EQ(home->iPlayType, 2);
    ASSERT_TRUE(pumpUntil([&] { return rangeScreen() != nullptr && !navigation->isTransitioning(); })) << sim->log();
    EXPECT_EQ(rangeScreen()->pbType(), 1);
    EXPECT_EQ(home->iViewState(), 11);
    EXPECT_EQ(l.viewState(), EventListViewController::kStatePlayback);
    EXPECT_TRUE(l.isPlayback());
    ASSERT_TRUE(home->store().playFileItem);
    EXPECT_EQ(home->store().playFileItem->channel, 3);

    // Back to the list: the home screen is in the list's state again.
    leaveTimeline();
    settle();
    EXPECT_EQ(list(), &l);
    EXPECT_EQ(home->iViewState(), 9);
    EXPECT_FALSE(home->bDLPlayback);
    EXPECT_FALSE(l.isPlayback());
    EXPECT_EQ(entry->noCloseNATTofPBT, 1);
    listLoaded(l);
}

TEST_F(EventListRoad, AnEventWithoutAChannelOpensTheOptionPageAndTheResolutionIsStored) {
    start(sim->port(), 57);
    home->PlayButtonClicked(entry);
    ASSERT_TRUE(roadEnded()) << sim->log();
    ASSERT_TRUE(pumpUntil([&] { return list() != nullptr; })) << sim->log();
    EventListViewController& l = *list();
    ASSERT_TRUE(listLoaded(l));
    l.MTAction();
    ASSERT_TRUE(listLoaded(l));
    EXPECT_NE(eventQueries().back().find("&list_type=Motion&"), std::string::npos) << eventQueries().back();
    const int row = rowWithChannel(l, 0);
    ASSERT_GE(row, 0) << "the motion of 2024/03/06 18:00:00 names no channel";
    l.selectRow(row);
    settle();
    auto* page = dynamic_cast<DLOptionTableViewController*>(navigation->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->curItem, entry);
    EXPECT_EQ(page->channel, 1);
    EXPECT_EQ(page->etDate() - page->stDate(), 180);
    EXPECT_EQ(dlrules::localTimeOf(page->stDate()), (DLTime{2024, 3, 6, 18, 0, 0}));
    EXPECT_EQ(l.viewState(), EventListViewController::kStateEventOptions);
    // No download chosen: back to the list as it was.
    navigation->popViewController(false);
    settle();
    ASSERT_TRUE(listLoaded(l));
    EXPECT_EQ(l.viewState(), EventListViewController::kStateList);
    EXPECT_EQ(l.searchView, nullptr);

    // The resolution choice (kind 14) of the entry, stored in the address book.
    entry->dlResolution = 0;
    l.hdAction();
    settle();
    auto* choice = dynamic_cast<CheckListController*>(navigation->topViewController());
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->dataKind, 14);
    EXPECT_EQ(choice->entries(), (std::vector<std::string>{kit::localized("High Resolution"),
                                                            kit::localized("Low Resolution")}));
    EXPECT_TRUE(choice->isMarked(1));
    choice->selectRow(0);
    EXPECT_EQ(entry->dlResolution, 1) << "at once";
    navigation->popViewController(false);
    settle();
    listLoaded(l);
    EXPECT_EQ(hometest::sqlite(database(), "SELECT FIELD_RESOLUTION FROM ADDRESSBOOK2 WHERE FIELD_NAME='Old recorder';"),
              std::to_string(app::packResolution(*entry)));
}

TEST_F(EventListRoad, TheCalendarsListSegmentShowsTheList) {
    start(sim->port(), 61);
    ASSERT_TRUE(playTimeline()) << sim->log();
    auto held = std::dynamic_pointer_cast<EventListViewController>(home->playbackHost().calendarList().eventList);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(home->eventListController, held);
    const auto& segmented = home->playbackHost().calendarList().segmentedForPlay();
    ASSERT_TRUE(segmented);
    segmented->setSelectedSegmentIndex(1);
    segmented->sendActions(kit::ValueChanged);
    ASSERT_TRUE(pumpUntil([&] { return held->isActive(); }));
    ASSERT_TRUE(listLoaded(*held)) << sim->log();
    EXPECT_TRUE(held->isCalendarMode());
    EXPECT_EQ(held->view()->superview(), calendar()->view().get());
    ASSERT_EQ(eventQueries().size(), 1u);
    EXPECT_NE(eventQueries()[0].find("GET /cgi-bin/power/NetworkBk.cgi?action=query&type=search_list"), std::string::npos);
    EXPECT_FALSE(held->items.empty());
}

// The password prompt of an entry waiting for its event log (pending 9): confirmed, the entry's
// login runs and the list of the kinds its login names opens.
TEST_F(EventListRoad, AConfirmedPasswordResumesTheEventLogRequest) {
    start(sim->port(), 57, "");
    home->iViewNextState = home::kNextEventList;
    home->handleEmptyPassword(entry);
    kit::AlertController* alert = home->presentedAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_FALSE(alert->textFields().empty());
    alert->textFields().front()->setText("admin123");
    home->answerAlert(kit::localized("OK"));
    ASSERT_TRUE(pumpUntil([&] { return list() != nullptr; })) << sim->log();
    EventListViewController& l = *list();
    ASSERT_TRUE(listLoaded(l)) << sim->log();
    EXPECT_EQ(home->iViewState(), 9);
    EXPECT_EQ(home->curProcessItem, entry);
    EXPECT_EQ(entry->password(), "admin123");
    EXPECT_EQ(l.eventMask, 7) << "the login's kinds er, mr and mt";
    EXPECT_EQ(l.items.size(), 7u);
    EXPECT_FALSE(delegate->isNetworkBusy);
    EXPECT_FALSE(home->isActivityShown());
}
