// Incoming notifications through the program's own objects: a payload dropped into the push
// centre's inbox reaches the delegate and the home screen, which shows the push alert, stores
// online marks, unregisters devices it does not know and switches off pushes nobody wants.
#include <gtest/gtest.h>

#include "HomeScreenFixture.h"
#include "cloud/PushRegistrar.h"
#include "tests/support/DevSim.h"
#include "kit/Banner.h"
#include "ui/home/HomeBars.h"
#include "kit/PushCenter.h"

namespace {

using namespace std::chrono_literals;
using hometest::sqlite;

class IncomingPush : public hometest::HomeScreenTest {
protected:
    IncomingPush() { services.push = push; }
    ~IncomingPush() override { inbox.reset(); }

    void start() {
        launch(hometest::convertedBook);
        // Front door: video push on, online. Yard: pushes nothing, offline. Gate: a second entry
        // of the yard's device that wants its messages.
        ASSERT_EQ(sqlite(database(), hometest::kDeviceTableSql + std::string(R"(
INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, FIELD_PORT, FIELD_USERNAME,
  FIELD_PASSWORD, FIELD_MAC, FIELD_PUSHNOTIFY, FIELD_PUSHMESSAGE, FIELD_SORTINDEX, FIELD_STATUS) VALUES
 ('D1000000-0000-4000-8000-000000000001', 0, 0, 'Front door', '10.0.0.1', 80, 'admin', 'pw', '00:11:22:33:44:55', 1, 0, 1, 1),
 ('D2000000-0000-4000-8000-000000000002', 0, 0, 'Yard', '10.0.0.2', 80, 'admin', 'pw', '00:11:22:33:44:77', 0, 0, 2, 0),
 ('D3000000-0000-4000-8000-000000000003', 0, 0, 'Porch', '10.0.0.3', 80, 'admin', 'pw', '00:11:22:33:44:88', 0, 0, 3, 0);
)")),
                  "");
        openScreen();
        inbox = std::make_unique<kit::PushCenter>(*app, std::filesystem::path(dir.path()) / "push-home");
        inbox->install();
    }

    // One payload through the inbox, as the push service hands it to the program; the gate's
    // pause between notifications has passed.
    void deliver(const std::string& payload) {
        clock.advance(3s);
        ASSERT_TRUE(inbox->dropPayload("n" + std::to_string(++dropped) + ".json", payload));
        ASSERT_EQ(inbox->pollInbox(), 1u);
        kit::RunLoop::main().runUntilIdle();
    }
    std::string column(const std::string& name, const std::string& column) {
        return sqlite(database(), "SELECT " + column + " FROM ADDRESSBOOK2 WHERE FIELD_NAME='" + name + "';");
    }
    // Runs the main loop (and the animations on the test clock) until `done`, a few seconds at most.
    bool pumpUntilTop(const std::function<bool()>& done) {
        for (int i = 0; i < 100 && !done(); ++i) {
            clock.advance(50ms);
            kit::RunLoop::main().runUntilIdle();
        }
        return done();
    }
    std::vector<std::string> buttons(const kit::AlertController& alert) const {
        std::vector<std::string> titles;
        for (const auto& a : alert.actions()) titles.push_back(a->title());
        return titles;
    }

    std::shared_ptr<hometest::RecordingPush> push = std::make_shared<hometest::RecordingPush>();
    std::unique_ptr<kit::PushCenter> inbox;
    int dropped = 0;
};

TEST_F(IncomingPush, AnEventFromTheInboxShowsTheAlertAndViewOpensThePushedChannel) {
    start();
    deliver(R"({"aps": {"alert": "Motion on Front door"}, "MAC": "00:11:22:33:44:55", "PLAY": "Live", "CHANNEL": 2})");
    kit::AlertController* alert = home->presentedAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Motion on Front door");
    EXPECT_EQ(buttons(*alert), (std::vector<std::string>{"View", "Close"}));
    EXPECT_TRUE(home->bPushAlertShow);
    EXPECT_FALSE(home->bPushNotifyMessage);
    EXPECT_FALSE(delegate->isPushNotifyProcess) << "the next notification is taken";

    // A second event while the alert is up only takes over its text.
    deliver(R"({"aps": {"alert": "Line crossing on Front door"}, "MAC": "00:11:22:33:44:55", "PLAY": "Live", "CHANNEL": 2})");
    EXPECT_EQ(home->presentedAlert(), alert);
    EXPECT_EQ(alert->message(), "Line crossing on Front door");

    home->answerAlert("View");
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(home->bPushAlertShow);
    EXPECT_EQ(home->curLoginItem(), hometest::findByName(home->list(), "Front door"));
    EXPECT_EQ(home->livePushChannel, 2);
    EXPECT_EQ(screens->logins, 1);
    EXPECT_TRUE(delegate->isPushNotifyLogin);
    EXPECT_FALSE(delegate->isPushNotifyProcess);
}

TEST_F(IncomingPush, CloseForgetsTheAlertAndNothingOpens) {
    start();
    deliver(R"({"aps": {"alert": "Motion"}, "MAC": "00:11:22:33:44:55", "PLAY": "DownloadPlayBack", "SERVER": 1709802005})");
    ASSERT_NE(home->presentedAlert(), nullptr);
    home->answerAlert("Close");
    EXPECT_FALSE(home->bPushAlertShow);
    EXPECT_EQ(home->pushAlert, nullptr);
    EXPECT_EQ(screens->logins, 0);
    EXPECT_EQ(screens->playbacks, 0);
}

// Leaving the foreground closes the push alert: the notification is not answered later by a
// tap on a stale alert.
TEST_F(IncomingPush, ResigningClosesThePushAlert) {
    start();
    deliver(R"({"aps": {"alert": "Motion"}, "MAC": "00:11:22:33:44:55", "PLAY": "Live"})");
    ASSERT_NE(home->presentedAlert(), nullptr);
    home->handleResignActive();
    EXPECT_EQ(home->presentedAlert(), nullptr);
    EXPECT_EQ(home->pushAlert, nullptr);
    EXPECT_FALSE(home->bPushAlertShow);
    // The next notification shows its own alert.
    deliver(R"({"aps": {"alert": "Motion again"}, "MAC": "00:11:22:33:44:55", "PLAY": "Live"})");
    ASSERT_NE(home->presentedAlert(), nullptr);
    EXPECT_EQ(home->presentedAlert()->message(), "Motion again");
}

// Status messages: an unknown device is unregistered and shows nothing; a device no entry wants
// messages of has them switched off and still shows its message; a forced switch-off turns both
// pushes of the device off in the book.
TEST_F(IncomingPush, StatusMessages) {
    start();
    deliver(R"({"aps": {"alert": "Who am I"}, "MAC": "AA:BB:CC:DD:EE:FF", "PLAY": "Message"})");
    EXPECT_EQ(home->presentedAlert(), nullptr);
    EXPECT_EQ(push->removedMacs, (std::vector<std::string>{"AA:BB:CC:DD:EE:FF"}));
    EXPECT_FALSE(delegate->isPushNotifyRemove) << "the removal answered";
    EXPECT_FALSE(home->isActivityShown());
    EXPECT_FALSE(delegate->isPushNotifyProcess);

    deliver(R"({"aps": {"alert": "Disk full"}, "MAC": "00:11:22:33:44:77", "PLAY": "Message"})");
    kit::AlertController* alert = home->presentedAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Disk full");
    EXPECT_EQ(buttons(*alert), (std::vector<std::string>{"Close"}));
    EXPECT_TRUE(home->bPushNotifyMessage);
    EXPECT_EQ(home->curPushItem, hometest::findByName(home->list(), "Yard"));
    EXPECT_TRUE(home->bPushMsgProcess);
    EXPECT_FALSE(home->bCurrentPushOn);

    // Over the list, an event closes the message and shows its own alert at once.
    deliver(R"({"aps": {"alert": "Motion"}, "MAC": "00:11:22:33:44:55", "PLAY": "Live"})");
    ASSERT_NE(home->presentedAlert(), nullptr);
    EXPECT_EQ(buttons(*home->presentedAlert()), (std::vector<std::string>{"View", "Close"}));
    EXPECT_FALSE(home->bPushNotifyMessage);
    home->answerAlert("Close");

    // Over a page, a message while a message is up is rebuilt 0.1 s later with the new text (forced
    // messages: no push switch starts beside them).
    home->setIViewState(6);
    deliver(R"({"aps": {"alert": "Disk full"}, "MAC": "00:11:22:33:44:77", "PLAY": "Message", "KIND": "FORCE"})");
    ASSERT_NE(home->presentedAlert(), nullptr);
    deliver(R"({"aps": {"alert": "Disk still full"}, "MAC": "00:11:22:33:44:77", "PLAY": "Message", "KIND": "FORCE"})");
    EXPECT_EQ(home->presentedAlert(), nullptr);
    EXPECT_TRUE(delegate->isPushNotifyProcess) << "held until the alert is rebuilt";
    clock.advance(100ms);
    kit::RunLoop::main().runUntilIdle();
    ASSERT_NE(home->presentedAlert(), nullptr);
    EXPECT_EQ(home->presentedAlert()->message(), "Disk still full");
    EXPECT_TRUE(home->bPushNotifyMessage);
    EXPECT_FALSE(delegate->isPushNotifyProcess);
    home->answerAlert("Close");
    home->setIViewState(0);

    deliver(R"({"aps": {"alert": "Push off"}, "MAC": "00:11:22:33:44:55", "PLAY": "Message", "KIND": "FORCE",
               "GUARD": "FORCE_OFF"})");
    ASSERT_NE(home->presentedAlert(), nullptr);
    const auto door = hometest::findByName(home->list(), "Front door");
    EXPECT_EQ(door->pushNotify, 0);
    EXPECT_EQ(column("Front door", "FIELD_PUSHNOTIFY"), "0");
    home->answerAlert("Close");
    EXPECT_FALSE(home->bPushNotifyMessage);
    EXPECT_FALSE(home->bPushAlertShow);
}

TEST_F(IncomingPush, OnlineAndOfflineAreStoredAndAnnounced) {
    start();
    struct Case {
        const char* payload;
        const char* entry;
        const char* status;  // FIELD_STATUS afterwards
    } const cases[] = {
        {R"({"aps": {"alert": "Front door is offline"}, "MAC": "00:11:22:33:44:55", "PLAY": "Cloud-OFFLINE"})",
         "Front door", "0"},
        {R"({"aps": {"alert": "Front door is offline"}, "MAC": "00:11:22:33:44:55", "PLAY": "Cloud-OFFLINE"})",
         "Front door", "0"},
        {R"({"aps": {"alert": "Yard is online"}, "MAC": "00:11:22:33:44:77", "PLAY": "Cloud-ONLINE"})", "Yard", "1"},
        {R"({"aps": {"alert": "nobody"}, "MAC": "AA:AA:AA:AA:AA:AA", "PLAY": "Cloud-ONLINE"})", "Porch", "0"},
    };
    for (const Case& c : cases) {
        deliver(c.payload);
        EXPECT_EQ(column(c.entry, "FIELD_STATUS"), c.status) << c.payload;
        EXPECT_EQ(home->presentedAlert(), nullptr) << "no alert for " << c.payload;
        EXPECT_FALSE(delegate->isPushNotifyProcess);
    }
    ASSERT_TRUE(home->pushBanner);
    EXPECT_EQ(home->pushBanner->text(), "Yard is online") << "the last known device's notice";
    clock.advance(kit::Banner::kShowTime);
    EXPECT_FALSE(home->pushBanner->isShowing());
    EXPECT_TRUE(push->removedMacs.empty());
}

// A page that answers for notifications: the settings page lets the alert show, and for "View"
// it leaves, so that the home screen's return opens live view of the pushed channel.
TEST_F(IncomingPush, ViewFromTheSettingsPageReturnsHomeAndOpensTheChannel) {
    start();
    home->LeftBarButtonClicked(homebars::kSetting);
    kit::RunLoop::main().runUntilIdle();
    ASSERT_EQ(home->iViewState(), 7);
    ASSERT_TRUE(pumpUntilTop([&] { return navigation->topViewController() == home->appSettingController.get(); }));
    deliver(R"({"aps": {"alert": "Motion"}, "MAC": "00:11:22:33:44:55", "PLAY": "Live", "CHANNEL": 3})");
    ASSERT_NE(home->presentedAlert(), nullptr);
    home->answerAlert("View");
    ASSERT_TRUE(pumpUntilTop([&] { return screens->logins == 1; }));
    EXPECT_EQ(home->curLoginItem(), hometest::findByName(home->list(), "Front door"));
    EXPECT_EQ(home->livePushChannel, 3);
    EXPECT_FALSE(delegate->isPushNotifyProcess);
}

// A firmware notice gives the device's upgrade record the new version and asks about it.
TEST_F(IncomingPush, AFirmwareNoticeAsksToUpgradeToItsVersion) {
    start();
    deliver(R"({"aps": {"alert": "New firmware"}, "MAC": "00:11:22:33:44:55", "PLAY": "Upgrade", "Version": "2.5.0"})");
    const auto door = hometest::findByName(home->list(), "Front door");
    ASSERT_TRUE(door->pUpGradeFW());
    EXPECT_STREQ(door->pUpGradeFW()->chTargetVersion, "2.5.0");
    ASSERT_NE(home->presentedAlert(), nullptr);
    EXPECT_NE(home->presentedAlert()->message().find("2.5.0"), std::string::npos) << home->presentedAlert()->message();
    EXPECT_FALSE(home->bPushAlertShow);
    EXPECT_FALSE(delegate->isPushNotifyProcess);
}

// "View" on a recording of an entry without a password asks for it, and the playback of the
// pushed window starts once it is given.
TEST_F(IncomingPush, AnEntryWithoutPasswordAsksBeforeThePushedPlayback) {
    start();
    const auto door = hometest::findByName(home->list(), "Front door");
    door->setPassword("");
    deliver(R"({"aps": {"alert": "Alarm"}, "MAC": "00:11:22:33:44:55", "PLAY": "DownloadPlayBack", "SERVER": 1709802005,
               "CHANNEL": 2})");
    home->answerAlert("View");
    kit::RunLoop::main().runUntilIdle();
    kit::AlertController* prompt = home->presentedAlert();
    ASSERT_NE(prompt, nullptr);
    ASSERT_EQ(prompt->textFields().size(), 1u);
    EXPECT_EQ(home->iViewNextState, 17);
    EXPECT_EQ(screens->playbacks, 0);
    prompt->textFields().front()->setText("secret");
    home->answerAlert(home->strOK());
    kit::RunLoop::main().runUntilIdle();
    for (int i = 0; i < 500 && screens->playbacks == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        kit::RunLoop::main().runUntilIdle();
    }
    EXPECT_EQ(screens->playbacks, 1);
    EXPECT_EQ(door->password(), "secret");
    EXPECT_EQ(home->curLoginItem(), door);
    EXPECT_EQ(home->iPlayType, 1);
    ASSERT_TRUE(home->downloadParam);
    EXPECT_EQ(home->downloadParam->channel, 2);
    EXPECT_EQ(home->downloadParam->start[4], 0);
    EXPECT_EQ(home->downloadParam->end[4], 3);
}

// Notifications that come while a page that takes none is in front are dropped.
TEST_F(IncomingPush, PagesThatTakeNoNotificationDropThem) {
    start();
    for (int32_t state : {20, 26, 30, 31, 38}) {
        home->setIViewState(state);
        deliver(R"({"aps": {"alert": "Motion"}, "MAC": "00:11:22:33:44:55", "PLAY": "Live"})");
        EXPECT_EQ(home->presentedAlert(), nullptr) << state;
        EXPECT_FALSE(delegate->isPushNotifyProcess) << state;
    }
}

// "View" for a device no entry takes pushes of: its video push goes off and the push server
// forgets it.
TEST_F(IncomingPush, ViewForADeviceWithPushOffSwitchesItOffAndUnregistersIt) {
    start();
    deliver(R"({"aps": {"alert": "Motion in the yard"}, "MAC": "00:11:22:33:44:77", "PLAY": "Live"})");
    ASSERT_NE(home->presentedAlert(), nullptr);
    home->answerAlert("View");
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(home->curPushItem, hometest::findByName(home->list(), "Yard"));
    EXPECT_FALSE(home->bPushMsgProcess);
    EXPECT_EQ(push->removedMacs, (std::vector<std::string>{"00:11:22:33:44:77"}));
    EXPECT_EQ(screens->logins, 0);
    EXPECT_FALSE(delegate->isPushNotifyProcess);
}

}  // namespace

namespace {

// The real push registration against the simulated push server: a status message of a device
// this phone does not know removes it at the server that relayed the notification.
class IncomingPushServer : public IncomingPush {
protected:
    IncomingPushServer() {
        cloud::PushRegistrar::Config config;
        config.pushServer = "127.0.0.1:1";  // the configured server is not the one asked
        registrar = std::make_shared<cloud::PushRegistrar>(std::move(config));
        std::vector<uint8_t> token(32);
        for (size_t i = 0; i < token.size(); ++i) token[i] = uint8_t(i + 1);
        registrar->deliverDeviceToken(token);
        services.push = registrar;
    }
    ~IncomingPushServer() override {
        closeScreen();
        services.push.reset();
    }
    // The registration's worker waits on the program clock: real time here. Never destroyed, as
    // a worker may still ask it the time while the test ends.
    static hometest::RealTime& realClock() {
        static auto* clock = new hometest::RealTime;
        return *clock;
    }
    compat::ScopedClock realTime{realClock()};
    testsupport::DevSim server{R"({"listeners": [{"name": "push", "protocol": "push"}], "push": {"key": "q7k2lm9x"}})"};
    std::shared_ptr<cloud::PushRegistrar> registrar;
};

TEST_F(IncomingPushServer, AnUnknownDeviceIsRemovedAtThePushServerThatRelayedIt) {
    ASSERT_TRUE(server.ok()) << server.error();
    start();
    deliver(R"({"aps": {"alert": "Who am I"}, "MAC": "AA:BB:CC:DD:EE:FF", "PLAY": "Message", "ServerFrom": "127.0.0.1:)" +
            std::to_string(server.port("push")) + "\"}");
    EXPECT_EQ(home->presentedAlert(), nullptr);
    ASSERT_TRUE(server.waitForCaptured(2, 10s, "push")) << server.log();
    const auto requests = server.captured("push");
    EXPECT_NE(requests[0].find("GetKey.cgi?MAC=AA:BB:CC:DD:EE:FF"), std::string::npos) << requests[0];
    EXPECT_NE(requests[1].find("MAC=AA:BB:CC:DD:EE:FF"), std::string::npos) << requests[1];
    EXPECT_NE(requests[1].find("Remove"), std::string::npos) << requests[1];
    for (int i = 0; i < 500 && delegate->isPushNotifyRemove; ++i) {
        std::this_thread::sleep_for(10ms);
        kit::RunLoop::main().runUntilIdle();
    }
    EXPECT_FALSE(delegate->isPushNotifyRemove);
    EXPECT_FALSE(home->isActivityShown());
}

}  // namespace
