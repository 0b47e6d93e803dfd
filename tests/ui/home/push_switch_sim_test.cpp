// The home screen's push and arm switches against the simulated device, with the real push
// registration and a real address-book file: the cells' switches run the real workers, the
// device sees the requests, and the stored columns are read back with the sqlite3 tool.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "HomeScreenFixture.h"
#include "app/ErrorTexts.h"
#include "cloud/PushCHTableViewController.h"
#include "cloud/PushRegistrar.h"
#include "kit/AlertController.h"
#include "kit/Localized.h"
#include "kit/RefreshControl.h"
#include "kit/SevenSwitch.h"
#include "kit/SyntheticTouches.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "ui/home/PushSwitchRules.h"

namespace {

using namespace std::chrono_literals;

// The scenario's login answer and the address-book rows share this value, so by default a stored
// row and the simulated device carry the same MAC.
constexpr const char* kMac = "00:11:22:33:44:77";

// A recorder of 16 channels that pushes video and status, has an alarm system (disarmed) and
// lets 8 channels push; `extra` adds keys to its section.
std::string recorderScenario(const std::string& extra = "") {
    // The text of extra is pasted between two members of the "http" object, so it has to be empty
    // or end with its own comma, as in "alarm_status": 503 followed by a comma. A key already
    // present, such as "push", then stands twice in the JSON, and the test that does this needs
    // the later one to count.
    return std::string(R"({"listeners": [{"name": "http", "protocol": "http"}],
      "http": {"auth": {"user": "admin", "password": "admin123", "realm": "KORVEL"}, "push": {},
        "alarm": {"arm": "off"}, "detection": {"channels": 16, "on": [1, 3]}, )") +
           extra + R"(
        "routes": [
          {"path": "/Login.cgi", "body_lines": ["0", "OK", "Product-Name=NVR 16CH", "Firmware-Version=3.1.0",
            "Video-NbrOfSources=16", "Audio-NbrOfSources=1", "User-Level=SUPERVISOR", "MAC-Address=)" +
           kMac + R"(", "Properties-Option=push_notify,alert_msg", "NewCapabilities=0,4,0,0",
            "PushNotify-MaxChannel=8"]},
          {"path": "/cgi-bin/user/Config.cgi", "body_lines": ["0", "OK"]}],
        "default": {"status": 404, "reason": "Not Found", "body": "no such page\n"}}})";
}

// A test starts the simulator first, because start() writes its port into the rows, then calls
// start() to fill the database and open the screen. It flips a switch through a control built by
// hand, waits in switchEnded(), and only then compares three places: the entry in memory, the
// column on disk and the requests the device captured.
class PushSwitchSim : public hometest::HomeScreenTest {
protected:
    ~PushSwitchSim() override {
        // Workers use the screen, the registrar and the clock, so they are awaited before any of
        // these go. The fixture's members are destroyed after this body, which keeps registrar and
        // realTime alive during the wait. home is null when the screen was never opened, and after
        // 20 seconds the screen is closed whatever the result.
        if (home) pumpUntil([&] { return home->session().runningWorkers() == 0; });
        closeScreen();
    }

    // One row per name, all at `port`, of family `serverID`, with video push `pushNotify` and,
    // with `arm`, an alarm system.
    void start(int port, const std::vector<std::string>& names, const std::string& mac = kMac, int serverID = 60,
               int pushNotify = 0, bool arm = false) {
        cloud::PushRegistrar::Config config;
        // The registrar is put into the services before launch, so that the program starts with
        // the real one.
        registrar = std::make_shared<cloud::PushRegistrar>(config);
        services.push = registrar;
        launch(hometest::convertedBook);
        std::string sql = hometest::kDeviceTableSql;
        int index = 0;
        for (const std::string& name : names) {
            ++index;
            // A row's MAC is written in another case on every second row: the same device.
            std::string rowMac = mac;
            // The index was raised before this test, so the second, fourth and later even rows are
            // converted. The cast is needed because tolower is undefined for negative char values.
            if (index % 2 == 0)
                for (char& c : rowMac) c = char(std::tolower(static_cast<unsigned char>(c)));
            // The names go into the SQL unescaped, so a single quote in one would break the
            // statement. The index ends the UUID as one digit, which holds for up to nine names.
            // FIELD_PUSHNOTIFY packs two values: with pushNotify 1 it is 1 | (3 << 4) = 49, which
            // storedPush() reads back as 1 and 3.
            sql += "INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, FIELD_PORT, "
                   "FIELD_USERNAME, FIELD_PASSWORD, FIELD_RESOLUTION, FIELD_QUALITY, FIELD_SERVERID, FIELD_MAC, "
                   "FIELD_PUSHNOTIFY, FIELD_PUSHMESSAGE, FIELD_SORTINDEX) VALUES ('c0000000-0000-4000-8000-00000000004" +
                   std::to_string(index) + "', 0, 0, '" + name + "', '127.0.0.1', " + std::to_string(port) +
                   ", 'admin', 'admin123', " + std::to_string(arm ? 1 << 25 : 0) + ", " +
                   std::to_string(32 | (16 << 16)) + ", " + std::to_string(serverID) + ", '" + rowMac + "', " +
                   std::to_string(pushNotify | (3 << 4)) + ", 0, " + std::to_string(index) + ");\n";
        }
        // The rows have to be in the file before openScreen() loads the list. A failing ASSERT
        // leaves only start(), not the test that called it.
        ASSERT_EQ(hometest::sqlite(database(), sql), "");
        // The platform registered the program and delivered its token.
        app->registerForRemoteNotifications();
        // Any 32 bytes will do as the token, but there has to be one: with tokenLen at 0 a push
        // switch ends in an alert and sends nothing.
        delegate->didRegisterForRemoteNotifications(*app, std::vector<uint8_t>(32, 0x5a));
        openScreen();
        ASSERT_EQ(home->list().size(), names.size());
    }

    // The extra run to idle lets completions already queued on the main loop finish, so checks
    // made afterwards see their effects. The result tells whether the condition held within 20
    // seconds, whatever that last run does.
    bool pumpUntil(const std::function<bool()>& done) {
        const bool ok = testsupport::pumpUntil(done, 20s);
        kit::RunLoop::main().runUntilIdle();
        return ok;
    }
    // The switch's worker ran and its completion took the busy view away.
    bool switchEnded() {
        // Both conditions are needed: a worker may have ended while its completion, which clears
        // the busy flag, still waits on the main loop.
        return pumpUntil([&] { return home->session().runningWorkers() == 0 && !delegate->isNetworkBusy; });
    }
    // A cell's switch on `row`, showing `on`, flipped.
    void flipPush(int row, bool shownOn) {
        kit::SevenSwitch control;
        control.cellRow = row;
        // shownOn is the state before the flip, so false asks for on and true asks for off. Both
        // push flags get it, so the control reads the same whichever of the two the handler looks
        // at.
        control.isPushOn = control.isMsgOn = shownOn;
        home->pushSwitched(control);
    }
    void flipArm(int row, bool shownOn) {
        kit::SevenSwitch control;
        control.cellRow = row;
        // As with flipPush(), this is the old state: false arms the system and true disarms it.
        control.isArmOn = shownOn;
        home->armSwitched(control);
    }
    std::string alertText() {
        kit::AlertController* alert = home->presentedAlert();
        // No alert gives an empty string, which is how the tests check that a switch ended without
        // complaint.
        return alert ? alert->message() : std::string();
    }
    // The low four bits of FIELD_PUSHNOTIFY (the video push state) of every row, in order.
    std::string storedPush() {
        // The tool parts columns with a bar and rows with a line break. A stored 49 gives 49 & 15
        // = 1 and 49 >> 4 = 3, so the row reads "Recorder|1|3".
        return hometest::sqlite(database(),
                                "SELECT FIELD_NAME, FIELD_PUSHNOTIFY & 15, FIELD_PUSHNOTIFY >> 4 FROM ADDRESSBOOK2 ORDER BY "
                                "FIELD_SORTINDEX;");
    }
    std::vector<std::string> targets(const testsupport::DevSim& sim) {
        std::vector<std::string> out;
        // Cutting before the protocol version leaves the method and the path with its query. A
        // request without that mark is kept whole, since substr then takes everything.
        for (const std::string& request : sim.captured()) out.push_back(request.substr(0, request.find(" HTTP/")));
        return out;
    }
    static bool has(const std::vector<std::string>& targets, const std::string& text) {
        // A match anywhere in the text is enough, so callers can leave out the method and any
        // varying data after the part they name.
        for (const auto& t : targets)
            if (t.find(text) != std::string::npos) return true;
        return false;
    }

    static hometest::RealTime& realClock() {
        // The clock is created once for the whole run and deliberately never deleted, so nothing
        // that reads it late, even during exit, meets a destroyed object.
        static auto* clock = new hometest::RealTime;
        return *clock;
    }
    // As a member it stays in force through the destructor's body, where workers are still being
    // awaited. It is declared before registrar and therefore outlives it.
    compat::ScopedClock realTime{realClock()};
    std::shared_ptr<cloud::PushRegistrar> registrar;
};

TEST_F(PushSwitchSim, VideoPushOnGoesThroughTheRelayAndIsStored) {
    testsupport::DevSim sim(recorderScenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), {"Recorder"});
    auto entry = home->list().front();
    ASSERT_EQ(entry->pushMethod, 0);

    flipPush(0, false);
    ASSERT_TRUE(switchEnded());
    EXPECT_EQ(alertText(), "");
    // A completed switch has to show in the entry as well as in the file, which the next check
    // reads separately.
    EXPECT_EQ(entry->pushNotify, 1);
    // The other packed fields of the column stay as they were.
    EXPECT_EQ(storedPush(), "Recorder|1|3");
    const auto sent = targets(sim);
    EXPECT_TRUE(has(sent, "/Login.cgi"));
    // The guard goes on before the relay carries the switch.
    EXPECT_TRUE(has(sent, "Notification.Guard=ON"));
    EXPECT_TRUE(has(sent, "/cgi-bin/supervisor/SMSServer.cgi?action=redirect&data="));

    // Flipping it on again only redraws: nothing more reaches the device.
    sim.clearCaptured();
    // The control claims to show off although the entry is already on, as a cell not yet redrawn
    // would. The handler has to go by the entry, otherwise the device would be asked a second
    // time.
    flipPush(0, false);
    ASSERT_TRUE(switchEnded());
    EXPECT_TRUE(sim.captured().empty());
}

TEST_F(PushSwitchSim, VideoPushOffReachesEveryRowOfTheDevice) {
    testsupport::DevSim sim(recorderScenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), {"Front", "Front again", "Other"}, kMac, 60, 1);
    // The third row is another device.
    home->list()[2]->setMacAddress("00:11:22:33:44:99");
    // All three rows share one address and port, so only the MAC sets the third apart. Flipping
    // row 0 must therefore change row 1 too and leave row 2 alone, in memory and in the file.
    flipPush(0, true);
    ASSERT_TRUE(switchEnded());
    EXPECT_EQ(alertText(), "");
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(home->list()[i]->pushNotify, 0) << i;
    EXPECT_EQ(home->list()[2]->pushNotify, 1);
    EXPECT_EQ(storedPush(), "Front|0|3\nFront again|0|3\nOther|1|3");
}

TEST_F(PushSwitchSim, FailuresTellTheirTextAndShowTheStoredState) {
    // A device that refuses every push program.
    testsupport::DevSim sim(recorderScenario(R"("push": {"status": 503},)"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), {"Recorder"});
    flipPush(0, false);
    ASSERT_TRUE(switchEnded());
    EXPECT_EQ(alertText(), kit::localized("Push notification switching error!"));
    // The entry must not keep the wanted state after a refusal: it stays 0, and the column stays 0
    // | (3 << 4) = 48, read as 0 and 3.
    EXPECT_EQ(home->list().front()->pushNotify, 0);
    EXPECT_EQ(storedPush(), "Recorder|0|3");
    // The flag has to be down after a failure as well as after a success.
    EXPECT_FALSE(home->bPushMsgProcess);
}

TEST_F(PushSwitchSim, RefusedAccountResetsThePushAndUnregisters) {
    testsupport::DevSim sim(recorderScenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), {"Recorder"}, kMac, 60, 1);
    auto entry = home->list().front();
    // Set by hand so that the reset to 0 below proves something for this field too; pushNotify
    // already starts at 1 from the row.
    entry->systemNotify = 1;
    sim.clearCaptured();
    // The completion is called directly with the code -64, so no switch worker runs and every
    // request captured from here on comes from the completion itself.
    home->finishSwitchPushNotifyThread(entry, false, false, -64);
    EXPECT_EQ(entry->pushNotify, 0);
    EXPECT_EQ(entry->systemNotify, 0);
    EXPECT_EQ(storedPush(), "Recorder|0|3");
    EXPECT_EQ(alertText(), app::errTOString(-64, entry.get()));
    // The unregistration switches both pushes off on the device.
    ASSERT_TRUE(sim.waitForCaptured(2));
    const auto sent = targets(sim);
    EXPECT_TRUE(has(sent, "SMSServer.cgi"));
}

TEST_F(PushSwitchSim, LightweightCameraHasNoPush) {
    testsupport::DevSim sim(testsupport::readFile(VM_SOURCE_DIR "/tools/devsim/scenarios/litecam.json"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    // The row starts with no MAC and family 0, so what the entry knows about the device afterwards
    // comes from the switch attempt.
    start(sim.port(), {"Lite"}, "", 0);
    auto entry = home->list().front();
    flipPush(0, false);
    ASSERT_TRUE(switchEnded());
    EXPECT_EQ(entry->webServerID, 0xFFFD);
    EXPECT_EQ(entry->pushNotify, 0);
    EXPECT_EQ(alertText(), app::errTOString(-62, entry.get()));
    // The family found is stored too, in the low 16 bits of the column: 0xFFFD is 65533, and the
    // mask 65535 drops whatever lies above.
    EXPECT_EQ(hometest::sqlite(database(), "SELECT FIELD_SERVERID & 65535 FROM ADDRESSBOOK2;"), "65533");
}

TEST_F(PushSwitchSim, ArmSwitchAndArmReads) {
    testsupport::DevSim sim(recorderScenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), {"Recorder"}, kMac, 60, 0, true);
    auto entry = home->list().front();
    // The capability comes from the row: start() with arm set writes 1 << 25 into
    // FIELD_RESOLUTION, and loading turns that into supportArm.
    ASSERT_EQ(entry->supportArm, 1);
    // The load read the arm state of the arm-capable entry.
    ASSERT_TRUE(pumpUntil([&] { return entry->iArmNetworkRet == 1; }));
    EXPECT_EQ(entry->armValue, 0);

    flipArm(0, false);
    ASSERT_TRUE(switchEnded());
    EXPECT_EQ(alertText(), "");
    EXPECT_EQ(entry->armValue, 1);
    EXPECT_TRUE(has(targets(sim), "/cgi-bin/supervisor/AlarmSystem.cgi?action=set&operate=arm&value=on"));

    // Disarmed again; then a read of the device's state.
    flipArm(0, true);
    ASSERT_TRUE(switchEnded());
    EXPECT_EQ(entry->armValue, 0);
    // Both fields get values the read has to replace. With iArmNetworkRet left at 1 the wait below
    // would pass at once, and with armValue left at 0 the final check could not tell a fresh read
    // from the old value.
    entry->iArmNetworkRet = 0;
    entry->armValue = 255;
    home->getAarmValueThread(entry);
    ASSERT_TRUE(pumpUntil([&] { return entry->iArmNetworkRet == 1; }));
    EXPECT_EQ(entry->armValue, 0);
}

TEST_F(PushSwitchSim, RefusedArmSwitchSaysSo) {
    testsupport::DevSim sim(recorderScenario(R"("alarm_status": 503,)"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), {"Recorder"}, kMac, 60, 0, true);
    auto entry = home->list().front();
    // The arm read started by the load has to be over first, or its late completion could change
    // armValue after the next line sets it.
    ASSERT_TRUE(pumpUntil([&] { return home->session().runningWorkers() == 0; }));
    entry->armValue = 0;
    flipArm(0, false);
    ASSERT_TRUE(switchEnded());
    // A refused switch leaves the known starting value in place; the wanted 1 must not appear.
    EXPECT_EQ(entry->armValue, 0);
    EXPECT_EQ(alertText(), kit::localized("Failed to switch Arm!"));
}

TEST_F(PushSwitchSim, PullToRefreshEndsAfterTheArmReads) {
    testsupport::DevSim sim(recorderScenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), {"One", "Two", "Three"}, kMac, 60, 0, true);
    ASSERT_TRUE(pumpUntil([&] { return home->session().runningWorkers() == 0; }));
    // Arm-capable entries show the header.
    ASSERT_TRUE(home->isPullRefreshShown());
    kit::RefreshControl* control = home->pullRefreshControl();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->bandHeight(), 46);
    control->beginRefreshing();
    ASSERT_TRUE(home->pullToRefreshManager()->isRefreshLoading());

    // Taking one of the three entries out leaves two reads to start, which is the count expected
    // below. The header may end only when both are done and the count is back at 0.
    home->list()[1]->supportArm = 0;
    home->syncAllArmStatus();
    EXPECT_EQ(home->armSyncThreadCount(), 2);
    ASSERT_TRUE(pumpUntil([&] { return !home->pullToRefreshManager()->isRefreshLoading(); }));
    EXPECT_EQ(home->armSyncThreadCount(), 0);
    EXPECT_EQ(control->state(), kit::RefreshControl::State::Idle);

    // Without arm-capable or QR entries (and no linked account) the header goes.
    for (const auto& e : home->list()) e->supportArm = 0;
    // Changing supportArm on the entries does not touch the header by itself; this call works out
    // again whether it should be shown.
    home->refreshPullManagerDisplay(nullptr);
    EXPECT_FALSE(home->isPullRefreshShown());
}

TEST_F(PushSwitchSim, APullOnTheListReadsTheArmStatesAndEnds) {
    testsupport::DevSim sim(recorderScenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), {"One", "Two"}, kMac, 60, 0, true);
    ASSERT_TRUE(pumpUntil([&] { return home->session().runningWorkers() == 0; }));
    ASSERT_TRUE(home->isPullRefreshShown());
    // The load has already read the arm states, so those requests are dropped here; otherwise the
    // count of reads below would include them.
    sim.clearCaptured();
    // A finger pulls the list far down and lets go.
    kit::SyntheticTouches fingers{*window};
    // The last argument keeps the finger down, so the Pulling state can be seen before the
    // release. Loading starts only with the separate up() below.
    fingers.drag({160, 200}, {160, 470}, 0.5, 20, false);
    EXPECT_EQ(home->pullRefreshControl()->state(), kit::RefreshControl::State::Pulling);
    fingers.up(0);
    EXPECT_TRUE(home->pullToRefreshManager()->isRefreshLoading());
    // The arm states are read again; the header ends with the reads.
    ASSERT_TRUE(pumpUntil([&] { return !home->pullToRefreshManager()->isRefreshLoading(); }));
    size_t reads = 0;
    // The comparison adds 1 for a matching target and 0 for the rest. Two arm-capable rows must
    // give exactly two reads, so a missing read and a doubled one both fail.
    for (const auto& t : targets(sim)) reads += t.find("AlarmSystem.cgi?action=get&operate=arm") != std::string::npos;
    EXPECT_EQ(reads, 2u);

    // Without arm-capable entries a pull that starts nothing ends at once.
    for (const auto& e : home->list()) e->supportArm = 0;
    home->showPullRefresh(true);
    // The header is put into its loading state by hand, so that the trigger has something to end.
    // With no reads to wait for, no completion would come later to do it.
    home->pullRefreshControl()->beginRefreshing();
    home->pullRefreshTriggered();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(home->pullToRefreshManager()->isRefreshLoading());
}

TEST_F(PushSwitchSim, PushWithoutTokenOrRegistrationAsksNothing) {
    testsupport::DevSim sim(recorderScenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), {"Recorder"});
    ASSERT_TRUE(pumpUntil([&] { return home->session().runningWorkers() == 0; }));
    // start() delivered a token, so it is taken away again here, after the load's workers have
    // ended and before the captured requests are cleared.
    delegate->tokenLen = 0;
    sim.clearCaptured();
    flipPush(0, false);
    // This is checked before any waiting: the refusal has to come from the handler itself, not
    // from a worker's completion.
    EXPECT_EQ(alertText(), kit::localized("Communication with Apple Push Notification server failed! Please check "
                                          "your iPhone's notification setting."));
    ASSERT_TRUE(switchEnded());
    EXPECT_TRUE(sim.captured().empty());
    EXPECT_EQ(home->list().front()->pushNotify, 0);

    // The platform refused the registration: the home screen says so.
    delegate->didFailToRegisterForRemoteNotifications(*app, "no service");
    EXPECT_EQ(alertText(), kit::localized("Failed to register for remote notification!"));
}

TEST_F(PushSwitchSim, TheCloudWarningClosesForGood) {
    testsupport::DevSim sim(recorderScenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), {"Recorder"});
    ASSERT_TRUE(delegate->myCloud);
    // The flag is set on the delegate's cloud object and read through the home screen. Closing has
    // to clear it as seen from both sides, or the warning would still count as wanted on one of
    // them.
    delegate->myCloud->bDisplayWarningTitle = true;
    EXPECT_TRUE(home->cloudState().bDisplayWarningTitle);
    home->closeWarningClicked();
    EXPECT_FALSE(delegate->myCloud->bDisplayWarningTitle);
    EXPECT_FALSE(home->cloudState().bDisplayWarningTitle);
}

// The last channel-switch write the device received, as its query.
std::string lastDetectionSet(const std::vector<std::string>& targets) {
    // Requests are captured in order, so the search runs backwards to find the newest write.
    // Without any write the result is empty and cannot equal an expected query. A target without a
    // question mark comes back whole, because npos + 1 is 0.
    for (auto it = targets.rbegin(); it != targets.rend(); ++it)
        if (it->find("GuardEnable=") != std::string::npos) return it->substr(it->find('?') + 1);
    return {};
}

// The write of channels 1..n: the first two as the test set them, the rest as the device had them.
std::string expectedDetectionSet(int channels) {
    std::string q = "action=set";
    for (int n = 1; n <= channels; ++n)
        q += "&NVR.Detection.CH" + std::to_string(n) + ".GuardEnable=" + (n == 2 || n == 3 ? "ON" : "OFF");
    return q;
}

TEST_F(PushSwitchSim, ChannelPushScreenReadsAndWritesTheShownChannels) {
    testsupport::DevSim sim(recorderScenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), {"Recorder"});
    ASSERT_TRUE(pumpUntil([&] { return home->session().runningWorkers() == 0; }));
    auto entry = home->list().front();
    entry->videoSupportCH = 16;
    // A limit of 8 cuts the 16 channels to 8 rows. The limits 0 and 17 both leave all 16: the
    // first sets no limit, and the second lies above what the device has.
    for (const int max : {8, 0, 17}) {
        SCOPED_TRACE(max);
        entry->bPushNotifyMaxCH = uint8_t(max);
        const int rows = max == 8 ? 8 : 16;
        auto screen = std::static_pointer_cast<cloud::PushCHTableViewController>(home->makePushCHScreen(entry, {}));
        ASSERT_TRUE(screen);
        navigation->pushViewController(screen, false);
        // Showing the screen starts its read, so the rows and values are checked only once the
        // action has ended and the busy view is gone.
        ASSERT_TRUE(pumpUntil([&] { return !screen->bNetworkAction && !delegate->isNetworkBusy; }));
        EXPECT_TRUE(screen->isReQuestOK);
        EXPECT_EQ(screen->title(), "Push Notification");
        ASSERT_EQ(screen->tableView()->numberOfRows(0), rows);
        // The device pushes channels 1 and 3.
        EXPECT_EQ(screen->pushValue[0], 1);
        EXPECT_EQ(screen->pushValue[1], 0);
        EXPECT_EQ(screen->pushValue[2], 1);

        // The rows' switches: channel 1 off, channel 2 on; nothing is sent before Apply.
        sim.clearCaptured();
        for (int row : {0, 1}) {
            auto cell = screen->cellForRow(*screen->tableView(), {0, row});
            // The cast gives null when the tagged view is missing or of another type, and the
            // ASSERT below stops the test before it is used.
            auto* control = dynamic_cast<kit::SevenSwitch*>(cell->contentView().viewWithTag(300));
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(cell->textLabel().text(), "CH" + std::to_string(row + 1));
            control->setOn(row == 1);
            // Setting the state in code is followed by an explicit action, as a touch would send,
            // so that the screen takes the new value into pushValue.
            control->sendActions(kit::ValueChanged);
        }
        EXPECT_TRUE(sim.captured().empty());
        screen->applyAction(nullptr);
        ASSERT_TRUE(pumpUntil([&] { return !screen->bNetworkAction; }));
        EXPECT_TRUE(screen->isReQuestOK);
        EXPECT_EQ(alertText(), "");
        // The whole query is compared, so the order, the number of channels and the untouched
        // channels all have to match. With a limit of 8, channels 9 to 16 must not appear in it.
        EXPECT_EQ(lastDetectionSet(targets(sim)), expectedDetectionSet(rows));

        // Back to the device's state for the next round.
        screen->pushValue.fill(0);
        // The simulator keeps what was written, and the next round again expects channels 1 and 3
        // on, so that state is written back through the same screen.
        screen->pushValue[0] = screen->pushValue[2] = 1;
        screen->applyAction(nullptr);
        ASSERT_TRUE(pumpUntil([&] { return !screen->bNetworkAction; }));
        navigation->popViewController(false);
        kit::RunLoop::main().runUntilIdle();
        // The test's own pointer keeps the popped screen alive, so its flag can still be read
        // after it has left the navigation stack.
        EXPECT_TRUE(screen->bClose);
    }
}

TEST_F(PushSwitchSim, ChannelPushScreenSaysWhenTheDeviceRefuses) {
    testsupport::DevSim sim(recorderScenario(R"("detection_status": 503,)"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), {"Recorder"});
    ASSERT_TRUE(pumpUntil([&] { return home->session().runningWorkers() == 0; }));
    auto entry = home->list().front();
    entry->videoSupportCH = 4;
    auto screen = std::static_pointer_cast<cloud::PushCHTableViewController>(home->makePushCHScreen(entry, {}));
    navigation->pushViewController(screen, false);
    ASSERT_TRUE(pumpUntil([&] { return !screen->bNetworkAction; }));
    EXPECT_FALSE(screen->isReQuestOK);
    EXPECT_EQ(alertText(), kit::localized("Failed to load data!"));
    // The load's alert is answered first, so that the text checked at the end can only come from
    // the failed Apply.
    home->answerAlert(home->strOK());
    kit::RunLoop::main().runUntilIdle();
    screen->applyAction(nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !screen->bNetworkAction; }));
    EXPECT_EQ(alertText(), kit::localized("Command sending error!"));
}

// --- The failure texts, one table.

struct FailureCase {
    int code;
    // True asks for the status push wording, false for the video push wording.
    bool status;
    home::PushFailureShow show;
    // The text's key before translation; it is empty where the message is not chosen by key, as
    // for Nothing and ErrorText.
    const char* key;
};

TEST(PushSwitchRules, FailureTextPerCode) {
    using S = home::PushFailureShow;
    // Codes listed twice, -8, -49 and 0, are those where the kind of push changes the wording. The
    // pairs 0 and -3 for video, and 0 and -20 for status, show different codes ending in the same
    // general text.
    const FailureCase cases[] = {
        {1, false, S::Nothing, ""},
        {-11, true, S::Nothing, ""},
        {-2, false, S::ErrorText, ""},
        {-24, true, S::ErrorText, ""},
        {-62, false, S::ErrorText, ""},
        {-64, true, S::ErrorText, ""},
        {-8, true, S::NotSupported, "Your device doesn't support Push Status. Please visit Vistamoor official website!"},
        {-8, false, S::NotSupported,
         "Your device doesn't support push notification. Please visit Vistamoor official website!"},
        {-49, true, S::Text, "Push Status has been activated on too many mobile devices."},
        {-49, false, S::Text, "Push Video has been activated on too many mobile devices."},
        {0, true, S::Text, "Failed to switch Push Status!"},
        {0, false, S::Text, "Push notification switching error!"},
        {-3, false, S::Text, "Push notification switching error!"},
        {-20, true, S::Text, "Failed to switch Push Status!"},
    };
    for (const FailureCase& c : cases) {
        const home::PushFailureMessage m = home::pushSwitchFailure(c.code, c.status);
        EXPECT_EQ(m.show, c.show) << c.code << (c.status ? " status" : " video");
        EXPECT_EQ(m.key, c.key) << c.code << (c.status ? " status" : " video");
    }
    // Resetting the connection is decided apart from the message: -20 gets the general text and a
    // reset, while -2 and -64 get an error text and no reset.
    for (int code : {-1, -5, -6, -7, -20}) EXPECT_TRUE(home::pushSwitchResetsConnect(code)) << code;
    for (int code : {1, 0, -2, -64}) EXPECT_FALSE(home::pushSwitchResetsConnect(code)) << code;
}

}  // namespace
