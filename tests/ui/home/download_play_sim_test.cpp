// The download-play roads end to end, headless: the program's home screen over a temporary
// address book whose recorder is the simulated device. The play button (or a download road's
// start) runs the real worker with the real login and queries against devsim, and its
// completion on the main thread decides the screen, the view state and the alert.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <optional>

#include "HomeScreenFixture.h"
#include "NATT-Lib/NATT.h"
#include "app/NATTLibrary.h"
#include "app/ErrorTexts.h"
#include "kit/AlertController.h"
#include "kit/Localized.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "tools/natsim/NatSim.h"
#include "playback/screens/PBCalendarViewController.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "ui/home/DLOptionTableViewController.h"
#include "ui/home/PlaybackHost.h"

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
    AddressbookViewController* home = nullptr;
};

enum class Opens { Nothing, OptionPage, NoScreen, Timeline };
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
    // The timeline screen inside the calendar on top.
    screens::PBTimelineSearchViewController* timeline() const {
        return calendar() ? calendar()->pbTimelineSearchViewController() : nullptr;
    }
    // Back from the calendar: its sessions end and it is gone before the home screen goes.
    void leaveTimeline() {
        auto* screen = calendar();
        if (!screen) return;
        std::weak_ptr<kit::ViewController> gone = screen->shared_from_this();
        std::weak_ptr<kit::ViewController> container = screen->container();
        navigation->popViewController(false);
        EXPECT_TRUE(pumpUntil([&] { return gone.expired() && container.expired(); }))
            << "the calendar and timeline screens were not released";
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
    std::string alertText() {
        kit::AlertController* alert = home->presentedAlert();
        return alert ? alert->message() : std::string();
    }
    bool requested(const testsupport::DevSim& sim, const std::string& text) {
        for (const std::string& request : sim.captured())
            if (request.find(text) != std::string::npos) return true;
        return false;
    }

    hometest::RealTime realClock;
    compat::ScopedClock realTime{realClock};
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

    home->PlayButtonClicked(entry);
    EXPECT_TRUE(home->isActivityShown());
    ASSERT_TRUE(roadEnded()) << sim.log();
    pumpUntil([&] { return c.opens == Opens::Nothing || c.opens == Opens::NoScreen || navigation->topViewController() != home.get(); });

    auto* page = dynamic_cast<DLOptionTableViewController*>(navigation->topViewController());
    EXPECT_EQ(page != nullptr, c.opens == Opens::OptionPage);
    if (page) {
        EXPECT_EQ(page->curItem, entry);
        EXPECT_EQ(page->etDate() - page->stDate(), 180) << "the last three minutes";
        EXPECT_EQ(home->timeSearchView.get(), page);
    }
    EXPECT_EQ(log.contains("finishdownloadPlayThread: has no screen"), c.opens == Opens::NoScreen);
    EXPECT_EQ(timeline() != nullptr, c.opens == Opens::Timeline);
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
        RoadCase{"OldRecorderWithEventLog", 57, {false, "motion,alarm"}, "admin123", false, Opens::NoScreen, 9, -1,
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

// A download road (the push log's, which logs in first): the clip record of the window, the
// time-search screen's state, and the host's answers for the session that screen opens.
TEST_F(DownloadPlaySim, DownloadRoadLogsInAndTheHostAnswersForItsSession) {
    testsupport::DevSim sim(recorderScenario({}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), 61);
    DLParam window;
    window.channel = 2;
    window.endValid = 1;
    const int32_t from[6] = {2024, 3, 7, 9, 0, 0}, to[6] = {2024, 3, 7, 9, 3, 0};
    std::copy(std::begin(from), std::end(from), window.start);
    std::copy(std::begin(to), std::end(to), window.end);
    home->downloadParam = window;
    home->iPlayType = 6;
    home->downloadPlayAction(0, entry);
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

}  // namespace
