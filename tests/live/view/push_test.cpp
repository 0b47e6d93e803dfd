// Notifications reaching the open live view. The rules as tables; then the real live view logged
// in to a simulated recorder (tools/devsim) whose pictures carry the channels shown: whether the
// home screen may show the alert, and what its answers do (the channel switch reaches the
// device as a SET_PARAMETER line, another device closes the view for the home screen). The
// tablet brings the wall's tile forward and switches it 0.5 s later on the test clock.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/AppPushNotify.h"
#include "app/VistamoorAppDelegate.h"
#include "kit/Application.h"
#include "compat/Json.h"
#include "compat/Log.h"
#include "frame_device_scenario.h"
#include "frame_test_host.h"
#include "kit/TestClock.h"
#include "live/controls/LedPanelView.h"
#include "live/view/PushRules.h"
#include "pad_test_support.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/app/app_test_support.h"
#include "tests/support/DevSim.h"

using frame_test::LiveScreen;
using frame_test::runMainUntil;
using liveviewtest::Line;
using liveviewtest::takeLines;

namespace {

// The application's current notification as the delegate parses it from a payload.
AppPushNotify notification(const std::string& payload) {
    // A payload that does not parse fails the expectation and leaves n as constructed, so the
    // calling test carries on with an empty notification instead of dereferencing a missing value.
    AppPushNotify n;
    const auto value = app::parsePayloadText(payload);
    EXPECT_TRUE(value) << payload;
    // The lookup handed to the parser gives back the key itself, so a parsed text that goes
    // through it stays predictable and needs no string table.
    if (value) app::parseNotification(*value, n, [](std::string_view key) { return std::string(key); });
    return n;
}

// The home screen and application state the live view reads and sets for a notification.
class PushHost : public frame_test::TestHost {
public:
    std::optional<AppPushNotify> appNotification() const override { return notify; }
    void setIsPushNotifyLogin(bool on) override { pushLogin = on; }
    void setIsPushNotifyProcess(bool on) override { pushProcess = on; }
    int homeViewState() const override { return viewState; }
    int livePushChannel() const override { return pushChannel; }
    bool isPad() const override { return pad; }
    void hideActivityView() override { ++activityHides; }
    // Keeps only whether an entry came with the answer, not the entry, so the host does not
    // prolong its life.
    void handleAutoUpgradeFW(const std::shared_ptr<AddrItem>& item, bool accepted) override {
        upgradeAnswers.push_back({item != nullptr, accepted});
    }

    std::optional<AppPushNotify> notify;
    // The starting values are chosen so a change shows: pushLogin starts false and is seen when
    // set, pushProcess starts true and is seen when cleared. A test that still finds pushProcess
    // true knows the answer did not clear it.
    std::atomic<bool> pushLogin{false}, pushProcess{true}, pad{false};
    // viewState 1 is the state in which the live view agrees to a notification; with 2 it refuses.
    int viewState = 1, pushChannel = 0, activityHides = 0;
    std::vector<std::pair<bool, bool>> upgradeAnswers;  // (with an entry, accepted)
};

}  // namespace

// ------------------------------------------------------------------------------------- rules

TEST(PushRules, SameDevice) {
    // Both 1 and 2 count as notifications on, and letter case is ignored. The whole address has to
    // match, so one extra digit fails. A missing address and an empty one are both refused, the
    // empty one even when the entry's own address is empty too.
    const struct {
        int pushNotify;
        const char* mac;
        std::optional<std::string> notified;
        bool same;
    } cases[] = {
        {1, "00:1A:2b:3C:4d:5E", "00:1a:2B:3c:4D:5e", true},
        {2, "001A2B3C4D5E", "001a2b3c4d5e", true},
        {0, "001A2B3C4D5E", "001A2B3C4D5E", false},  // notifications off for the entry
        {1, "001A2B3C4D5E", "001A2B3C4D5F", false},
        {1, "001A2B3C4D5E", "001A2B3C4D5E0", false},
        {1, "001A2B3C4D5E", std::nullopt, false},
        {1, "", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(liveview::isPushSameDevice(c.pushNotify, c.mac, c.notified), c.same)
            << c.pushNotify << " " << c.mac << " " << c.notified.value_or("(none)");
}

TEST(PushRules, EventChannelShownAlone) {
    // Up to 16 channels the mask decides, with bit n-1 for channel n: channel 3 is 0x4 and channel
    // 16 is 0x8000. With 0xF channel 3 is shown but not alone. Event 35 has to be rejected by
    // range, because a shift of 34 that wrapped at 32 would land on bit 2 and look like channel 3.
    // With 32 channels the list decides: 0x80000 is channel 20's bit, yet the list "x" makes the
    // answer false. The list entry is compared as a number, so " 20 " and "020" both match 20.
    const struct {
        int channels;
        uint32_t mask;
        const char* list;
        int event;
        bool alone;
    } cases[] = {
        {16, 0x4, "", 3, true},    {16, 0xF, "", 3, false},   {16, 0x8, "", 3, false},
        {16, 0x8000, "", 16, true}, {16, 0x4, "", 0, false},   {16, 0x4, "", 35, false},
        {4, 0x4, "3", 3, true},     {32, 0, "20", 20, true},   {32, 0, " 20 ", 20, true},
        {32, 0, "5", 20, false},    {32, 0, "20,21", 20, false}, {32, 0, "", 20, false},
        {32, 0x80000, "x", 20, false}, {32, 0, "020", 20, true},
    };
    // std::hex stays in force on the stream, so std::dec is put back before the event number is
    // printed.
    for (const auto& c : cases)
        EXPECT_EQ(liveview::showsEventChannelAlone(c.channels, c.mask, c.list, c.event), c.alone)
            << c.channels << " " << std::hex << c.mask << " '" << c.list << "' " << std::dec << c.event;
    // With view flag 0 the parameter is the channel minus one, so channel 3 gives 2. With flag 1
    // it is 47, and channels 3 and 0 give the same result.
    EXPECT_EQ(liveview::pushSwitchParam(0, 3), 2);
    EXPECT_EQ(liveview::pushSwitchParam(1, 3), 47);
    EXPECT_EQ(liveview::pushSwitchParam(1, 0), 47);
}

// ------------------------------------------------------------- the live view and a recorder

namespace {

// Written in upper case while most payloads below use lower case, so the device match also depends
// on ignoring case.
constexpr const char* kMac = "00:1A:2B:3C:4D:5E";

// Tests that call Live_Login use this fixture, because the suite setup runs Live_Init once before
// the first of them.
class LivePush : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }
};

// The live view logged in to a simulated recorder of `channels` channels whose pictures show
// what `status` says; ready once a picture made the record follow it.
struct PushRig {
    // `pushed`: the channel of the notification that opened the view, 0 none.
    PushRig(int channels, const std::string& status, const std::string& folder, int pushed = 0)
        : device(frame_test::recorderScenario(frame_test::clip176(), status)),
          screen(frame_test::testFolder(folder), {0, 0, 480, 270}, host) {
        // Without a device the rig stays half built: item is null and loggedIn false. Tests
        // therefore assert loggedIn before they use anything else in the rig.
        if (!device.ok()) return;
        // Set before the login starts, so the view finds the pushed channel whenever the login's
        // progress makes it ask.
        host->pushChannel = pushed;
        item = frame_test::streamingEntry(*screen.view, "recorder", device.port("rtsp"));
        item->isDVRServer = 1;
        item->videoSupportCH = uint8_t(channels);
        item->webServerID = 98;  // a recorder that takes its channels on the live session
        item->pushNotify = 1;
        item->setMacAddress(kMac);
        // Held as a member because its address goes to Live_Login; it stays valid for the rig's
        // whole life, whether or not the call copies it.
        callbacks = screen.view->liveCallbacks(false);
        loggedIn = Live_Login(item->pLoginStruct().get(), &callbacks) == 1;
    }
    ~PushRig() {
        // Nothing to undo when the login did not start. Otherwise the logout is waited for here,
        // in the destructor body, while callbacks, screen and device still exist. The result of
        // the wait is ignored, so a slow logout does not fail the test by itself.
        if (!loggedIn) return;
        Live_Logout(1, 0);
        runMainUntil([&] { return screen.records[0].logoutEnd == 1; }, 10);
    }
    // The record shows what the pictures say.
    bool showing(std::function<bool(const app::_tagZKV_LiveCH&)> shown) {
        // Three things must hold at once: the entry has reached login state 5, the record exists,
        // and the record satisfies the caller's test. False means the time limit passed first.
        return runMainUntil(
            [&] {
                // Fetched anew on each pass, since the record may not exist when the waiting
                // begins.
                auto record = screen.view->liveInfoRecord(1);
                return item->loginState == 5 && record && shown(*record);
            },
            60);
    }
    void notify(const std::string& payload) { host->notify = notification(payload); }
    // The SET_PARAMETER requests the device received.
    std::vector<std::string> setParameters() {
        std::vector<std::string> out;
        // rfind with position 0 matches only at the start of a request, so one that merely
        // mentions SET_PARAMETER further on is not counted.
        for (const std::string& r : device.captured("rtsp", "rtsp"))
            if (r.rfind("SET_PARAMETER", 0) == 0) out.push_back(r);
        return out;
    }

    // Declaration order matters. Members are built top down, so host and device exist before the
    // screen that uses the host, and they are destroyed bottom up, so the screen goes before the
    // device.
    std::shared_ptr<PushHost> host = std::make_shared<PushHost>();
    testsupport::DevSim device;
    LiveScreen screen;
    std::shared_ptr<AddrItem> item;
    live_callbacks callbacks{};
    bool loggedIn = false;
};

}  // namespace

TEST_F(LivePush, ChannelShownAloneOrInASplit) {
    compat::LogCapture quiet;
    {
        // Channel 3 alone: the notification for it asks nothing.
        PushRig rig(16, R"({"item": "status", "text": "CHANNEL:3"})", "push_alone");
        ASSERT_TRUE(rig.loggedIn) << rig.device.error();
        // Channel 3 is bit 2 of the mask, 0x4. Waiting for it matters because the question below
        // is answered from this record, which follows the device only once a picture has arrived.
        ASSERT_TRUE(rig.showing([](const app::_tagZKV_LiveCH& r) { return r.displayMask == 0x4; })) << rig.device.log();
        rig.notify(R"({"PLAY":"Live","MAC":"00:1a:2b:3c:4d:5e","CHANNEL":3})");
        EXPECT_FALSE(rig.screen.view->canHandlePushNotification());
        // Another channel of the same device is asked about.
        rig.notify(R"({"PLAY":"Live","MAC":"00:1a:2b:3c:4d:5e","CHANNEL":2})");
        EXPECT_TRUE(rig.screen.view->canHandlePushNotification());
        // Covers both questions above: asking whether the alert may show does not itself send a
        // switch, not even when the answer is yes.
        EXPECT_TRUE(rig.setParameters().empty()) << "nothing switched";
    }
    {
        // A 4-split: the alert; accepted, the device switches to channel 3 (parameter 2).
        PushRig rig(16, R"({"item": "status", "text": "CHANNEL:1,2,3,4"})", "push_split");
        ASSERT_TRUE(rig.loggedIn) << rig.device.error();
        ASSERT_TRUE(rig.showing([](const app::_tagZKV_LiveCH& r) { return r.displayMask == 0xF; })) << rig.device.log();
        rig.notify(R"({"PLAY":"Live","MAC":"00:1a:2b:3c:4d:5e","CHANNEL":3})");
        ASSERT_TRUE(rig.screen.view->canHandlePushNotification());
        rig.screen.view->handleAlertClick(300, false);
        // The device is already open, so no new login is requested, the notification counts as
        // handled, and the view stays on screen.
        EXPECT_FALSE(rig.host->pushLogin);
        EXPECT_FALSE(rig.host->pushProcess);
        EXPECT_TRUE(rig.screen.view->bPushNotifyCmd);
        EXPECT_EQ(rig.host->liveViewPops, 0);
        // The switch travels over the session to the simulated device, so the main loop has to run
        // before the request can be seen there.
        ASSERT_TRUE(runMainUntil([&] { return !rig.setParameters().empty(); }, 20)) << rig.device.log();
        const std::string request = rig.setParameters().front();
        // Parameter 2 goes out as channel number 3. The line ending is part of the search so that
        // a longer number such as 30 would not match.
        EXPECT_NE(request.find("video_ch: 3\r\n"), std::string::npos) << request;
    }
}

TEST_F(LivePush, ThirtyTwoChannelRecorderByItsChannelList) {
    compat::LogCapture log;
    PushRig rig(32, R"({"item": "status_text", "text": "CHANNEL:20"})", "push_32");
    ASSERT_TRUE(rig.loggedIn) << rig.device.error();
    // A recorder of 32 channels is judged by its channel list, so the wait is on the list and not
    // on the mask.
    ASSERT_TRUE(rig.showing([](const app::_tagZKV_LiveCH& r) { return std::string(r.channelList) == "20"; }))
        << rig.device.log();
    rig.notify(R"({"PLAY":"Live","MAC":"00:1A:2B:3C:4D:5E","CHANNEL":20})");
    EXPECT_FALSE(rig.screen.view->canHandlePushNotification());
    // The list holds only 20, so channel 5 is not on screen and the alert is allowed.
    rig.notify(R"({"PLAY":"Live","MAC":"00:1A:2B:3C:4D:5E","CHANNEL":5})");
    EXPECT_TRUE(rig.screen.view->canHandlePushNotification());
    // Chosen: the switch in place, on the session.
    rig.screen.view->handlePushNotification(false);
    EXPECT_FALSE(rig.host->pushLogin);
    ASSERT_TRUE(runMainUntil([&] { return !rig.setParameters().empty(); }, 20)) << rig.device.log();
    const std::string request = rig.setParameters().front();
    EXPECT_NE(request.find("video_ch: 5\r\n"), std::string::npos) << request;
    EXPECT_EQ(rig.host->liveViewPops, 0);
    // While the device reports view flag 1 the switch carries 47, whatever the channel.
    rig.screen.view->liveInfoRecord(1)->viewFlag = 1;
    rig.screen.view->handlePushNotification(false);
    // The notification still names channel 5, which would give parameter 4 with flag 0; the logged
    // 47 therefore comes from the flag.
    EXPECT_TRUE(log.contains("sendDeviceCommand:actionID=2, cmdID=47"));
}

TEST_F(LivePush, ARecorderOpenedFromANotificationGoesToItsChannel) {
    compat::LogCapture log;
    // No notification is set on this rig. The channel comes only from the host's livePushChannel,
    // 3, and becomes parameter 2 in the log.
    PushRig rig(16, R"({"item": "status", "text": "CHANNEL:3"})", "push_opened", 3);
    ASSERT_TRUE(rig.loggedIn) << rig.device.error();
    ASSERT_TRUE(runMainUntil([&] { return log.contains("sendDeviceCommand:actionID=2, cmdID=2"); }, 30))
        << rig.device.log();
    // The activity view waits for the switch; the login opened the channel, so nothing is sent.
    ASSERT_TRUE(runMainUntil([&] { return rig.host->activityHides > 0; }, 10));
    // The log proves that the command ran and the empty list that no request left for the device.
    // The cleared flag below shows that the pushed switch is finished.
    EXPECT_TRUE(rig.setParameters().empty());
    EXPECT_FALSE(rig.screen.view->bPushCommand);
}

// --------------------------------------------------------------- the answers, without a device

namespace {

// The live view showing a 16-channel recorder in a 4-split, its SET_PARAMETER lines captured.
struct AnswerRig {
    AnswerRig() {
        // With setParameter replaced, a channel switch lands in the list read by takeLines instead
        // of going to a session, so these tests need no device.
        LiveClientCalls calls;
        calls.setParameter = &liveviewtest::captureSetParameter;
        screen.view->setLiveClientCalls(calls);
        item->webServerID = 98;
        item->videoSupportCH = 16;
        item->pushNotify = 1;
        item->setMacAddress(kMac);
        screen.view->setCurAddrItem(item);
        screen.view->viewLiveInitDisplay2(nullptr);
        // Work queued by the display setup runs now, and the lines collected so far are thrown
        // away. Otherwise they would be counted in a test's first comparison.
        kit::RunLoop::main().runUntilIdle();
        takeLines();
        // Set last, so nothing the setup queued can overwrite it. 0xF is channels 1 to 4, where
        // channel 3 is visible but not alone.
        screen.view->liveInfoRecord(1)->displayMask = 0xF;
    }
    std::shared_ptr<PushHost> host = std::make_shared<PushHost>();
    LiveScreen screen{frame_test::testFolder("push_answers"), {0, 0, 480, 270}, host};
    std::shared_ptr<AddrItem> item = liveviewtest::makeDevice("recorder", 1);
};

}  // namespace

TEST(LivePushAnswers, AlertAnswersAndChoices) {
    compat::LogCapture quiet;
    // The Alert and Cancel values go through handleAlertClick with that alert number, Cancel300
    // with the cancel argument true. Chosen and Forced skip the alert and call
    // handlePushNotification with false and true.
    enum Answer { Alert300, Alert301, Alert302, Cancel300, Chosen, Forced };
    const std::string same = R"({"PLAY":"Live","MAC":"00:1a:2b:3c:4d:5e","CHANNEL":3})";
    // Differs from the entry's address only in the last digit, so a comparison that stopped early
    // would take it for the same device.
    const std::string other = R"({"PLAY":"Live","MAC":"00:1a:2b:3c:4d:5f","CHANNEL":3})";
    const std::vector<Line> switched{{1, "video_ch", "3"}};
    // The flags start as pushLogin false and pushProcess true. Accepting for the same device
    // switches and clears pushProcess. For another device the view closes with pushLogin set and
    // pushProcess kept, leaving the notification for the home screen. An entry with notifications
    // off counts as another device, and a recording closes the view even on the same device.
    // Choosing directly switches but leaves pushProcess alone; forcing closes without asking for a
    // login.
    const struct {
        const char* name;
        std::string payload;  // empty: no notification yet
        int pushNotify;
        Answer answer;
        std::vector<Line> lines;
        int closes;
        bool pushLogin, pushProcess;
    } cases[] = {
        {"same device, accepted", same, 1, Alert300, switched, 0, false, false},
        {"LED question without an LED panel", same, 1, Alert301, switched, 0, false, false},
        {"phone-only alert", same, 1, Alert302, {}, 0, false, true},
        {"cancelled", same, 1, Cancel300, {}, 0, false, false},
        {"another device, accepted", other, 1, Alert300, {}, 1, true, true},
        {"notifications off for the entry", same, 0, Alert300, {}, 1, true, true},
        {"accepted without a notification", "", 1, Alert300, {}, 0, false, false},
        {"chosen, same device", same, 1, Chosen, switched, 0, false, true},
        {"chosen, a recording of the same device",
         R"({"PLAY":"DownloadPlayBack","MAC":"00:1a:2b:3c:4d:5e","CHANNEL":3})", 1, Chosen, {}, 1, true, true},
        {"chosen, another device", other, 1, Chosen, {}, 1, true, true},
        {"forced", same, 1, Forced, {}, 1, false, true},
    };
    for (const auto& c : cases) {
        // A new rig for each row, so flags and close counts start from their defaults and no row
        // depends on the one before.
        AnswerRig rig;
        rig.item->pushNotify = c.pushNotify;
        // With an empty payload the host's notification stays unset, which is the case of an alert
        // answered before any notification arrived.
        if (!c.payload.empty()) rig.host->notify = notification(c.payload);
        VideoViewController& view = *rig.screen.view;
        switch (c.answer) {
            case Alert300: view.handleAlertClick(300, false); break;
            case Alert301: view.handleAlertClick(301, false); break;
            case Alert302: view.handleAlertClick(302, false); break;
            case Cancel300: view.handleAlertClick(300, true); break;
            case Chosen: view.handlePushNotification(false); break;
            case Forced: view.handlePushNotification(true); break;
        }
        // Lets anything the answer queued finish before lines and closes are counted.
        kit::RunLoop::main().runUntilIdle();
        EXPECT_EQ(takeLines(), c.lines) << c.name;
        EXPECT_EQ(rig.screen.host->liveViewPops, c.closes) << c.name;
        EXPECT_EQ(rig.host->pushLogin, c.pushLogin) << c.name;
        EXPECT_EQ(rig.host->pushProcess, c.pushProcess) << c.name;
    }
}

TEST(LivePushAnswers, TheViewsOwnAlertClosesForTheNotificationsAlert) {
    compat::LogCapture log;
    AnswerRig rig;
    VideoViewController& view = *rig.screen.view;
    rig.host->notify = notification(R"({"PLAY":"Live","MAC":"00:1a:2b:3c:4d:5e","CHANNEL":3})");
    view.showBaseAlert("Set success!", nullptr);
    ASSERT_TRUE(view.bBaseAlertShow);
    // The question has a side effect: to make room, the view takes down its own alert and drops
    // its reference to it, then answers yes.
    EXPECT_TRUE(view.canHandlePushNotification());
    EXPECT_FALSE(view.bBaseAlertShow);
    EXPECT_EQ(view.baseAlert, nullptr);
    EXPECT_TRUE(log.contains("VideoViewController CloseAlertView"));
    // The LED panel's own question keeps the alert away, and its answer goes to the panel.
    view.toggleSecondPanel(4, false);
    // Both panel steps and a run of the main loop come before ledPanel is asked for the panel.
    view.toggleThirdPanel(900, 0);
    kit::RunLoop::main().runUntilIdle();
    auto led = view.ledPanel();
    ASSERT_TRUE(led);
    // Marks the panel's question as showing without going through the action that would raise it.
    led->bAlertShow = true;
    EXPECT_FALSE(view.canHandlePushNotification());
    // While the panel is asking, answer 301 belongs to the panel and only closes its question.
    // Without a panel the same number, accepted, is treated as a yes to the notification, as the
    // table above shows.
    view.handleAlertClick(301, true);
    EXPECT_FALSE(led->isAlertShow());
    EXPECT_TRUE(takeLines().empty()) << "no channel switch for the panel's answer";
    EXPECT_TRUE(view.canHandlePushNotification());
    // Only while the live view is the home screen's state, and not from a tablet.
    rig.host->viewState = 2;
    EXPECT_FALSE(view.canHandlePushNotification());
    rig.host->viewState = 1;
    rig.host->pad = true;
    EXPECT_FALSE(view.canHandlePushNotification());
    // On a tablet both ways of answering do nothing here: no line is sent, and even the forced
    // call, which closes the view on a phone, leaves it open.
    view.handleAlertClick(300, false);
    view.handlePushNotification(true);
    EXPECT_TRUE(takeLines().empty());
    EXPECT_EQ(rig.screen.host->liveViewPops, 0);
}

TEST(LivePushAnswers, TheScenarioEditorAndSystemLogAnswerWhileTheyCoverTheView) {
    compat::LogCapture quiet;
    // A screen to be shown and also one that can be asked about notifications; busy decides its
    // answer and starts as a refusal.
    struct Editor : kit::ViewController, liveview::PushAwareScreen {
        bool busy = true;
        bool canHandlePushNotification() override { return !busy; }
    };
    // Hands out the same editor whatever is requested, so one host serves both covers and the test
    // can change the answer of the screen that is open.
    struct EditorHost : liveview::SubScreenHost {
        std::shared_ptr<Editor> editor = std::make_shared<Editor>();
        std::shared_ptr<kit::ViewController> makeSubScreen(const liveview::SubScreenRequest&,
                                                           std::weak_ptr<VideoViewController>) override {
            return editor;
        }
    };
    struct Cover {
        const char* name;
        std::function<bool(VideoViewController&)> open;
        // openScenario reports success itself, while openSystemLog is followed by a look at
        // bOpenSystemLog; wrapping both gives the loop one result to check.
        std::function<void(VideoViewController&)> close;
    } covers[] = {
        {"scenario", [](VideoViewController& v) { return v.openScenario(); },
         [](VideoViewController& v) { v.handleScenarioClose(); }},
        {"system log",
         [](VideoViewController& v) {
             v.openSystemLog();
             return v.bOpenSystemLog();
         },
         [](VideoViewController& v) { v.handleSystemLogClose(); }},
    };
    for (const Cover& cover : covers) {
        AnswerRig rig;
        VideoViewController& view = *rig.screen.view;
        // The address is another device's on purpose. Uncovered, accepting it would close the view
        // and set pushLogin, so finding neither below shows that the covered view ignored the
        // answer.
        rig.host->notify = notification(R"({"PLAY":"Live","MAC":"00:00:00:00:00:01","CHANNEL":2})");
        auto editors = std::make_shared<EditorHost>();
        view.setSubScreenHost(editors);
        ASSERT_TRUE(cover.open(view)) << cover.name;
        EXPECT_FALSE(view.canHandlePushNotification()) << cover.name;
        // Only the editor's state changes between the two questions, so the new answer must come
        // from the covering screen.
        editors->editor->busy = false;
        EXPECT_TRUE(view.canHandlePushNotification()) << cover.name;
        // Covered, the view leaves the notification's answer alone.
        view.handleAlertClick(300, false);
        EXPECT_EQ(rig.screen.host->liveViewPops, 0) << cover.name;
        EXPECT_FALSE(rig.host->pushLogin) << cover.name;
        cover.close(view);
    }
}

TEST(LivePushAnswers, FirmwareUpgradeAnswers) {
    compat::LogCapture quiet;
    for (bool accepted : {true, false}) {
        AnswerRig rig;
        // Either answer reaches the host together with the current entry, but only an accepted one
        // closes the view.
        rig.screen.view->handleAutoUpgradeFW(accepted);
        EXPECT_EQ(rig.host->upgradeAnswers, (std::vector<std::pair<bool, bool>>{{true, accepted}}));
        EXPECT_EQ(rig.screen.host->liveViewPops, accepted ? 1 : 0) << "an accepted upgrade leaves the view";
    }
    // A new rig, so the close count starts at 0. This call closes the view as well, but without
    // reporting an answer to the host.
    AnswerRig rig;
    rig.screen.view->HandlePushUpgradeFW();
    EXPECT_EQ(rig.screen.host->liveViewPops, 1);
    EXPECT_TRUE(rig.host->upgradeAnswers.empty());
}

TEST(LivePushAnswers, ARecorderOpenedFromANotification) {
    compat::LogCapture log;
    AnswerRig rig;
    VideoViewController& view = *rig.screen.view;
    rig.host->pushChannel = 3;
    // The command is logged with parameter 2, that is channel 3 minus one, yet no line is
    // captured. The flag must be cleared again afterwards, or the next ordinary switch could be
    // held back too.
    view.PerformPushLiveSwitchCH();
    EXPECT_TRUE(log.contains("sendDeviceCommand:actionID=2, cmdID=2"));
    EXPECT_TRUE(takeLines().empty()) << "the login opened that channel: the lone line is not sent";
    EXPECT_FALSE(view.bPushCommand);
    // Same action and parameter as the pushed switch; this time the line goes out, so the
    // suppression applied to that one switch only.
    view.sendDeviceCommand(2, 2, 0, false, false, false);
    EXPECT_EQ(takeLines(), (std::vector<Line>{{1, "video_ch", "3"}})) << "an ordinary switch sends it";
    // Raised by hand so that the relayout has something to clear.
    view.myView->bRecoverVideoViewAlpha = true;
    view.PerformPushLiveRelayout();
    EXPECT_FALSE(view.myView->bRecoverVideoViewAlpha);
    view.PerformHideActivity();
    EXPECT_EQ(rig.host->activityHides, 1);
}

// ------------------------------------------------------------------------------------ tablet

namespace {

class PadPushHost : public liveviewtest::RecordingHost {
public:
    std::optional<AppPushNotify> appNotification() const override { return notify; }
    std::optional<AppPushNotify> notify;
};

}  // namespace

TEST(LivePushTablet, TheTileFullSizeThenItsChannelHalfASecondLater) {
    compat::LogCapture log;
    // Delays run on this clock and pass only when the test advances it, which makes the half
    // second below exact.
    kit::TestClock clock;
    auto host = std::make_shared<PadPushHost>();
    liveviewtest::PadRig rig(host, 16);
    auto recorder = liveviewtest::makeDevice("recorder", 1);
    rig.tile(5)->setPCurItem(recorder);
    host->notify = notification(R"({"PLAY":"Live","MAC":"00:1a:2b:3c:4d:5e","CHANNEL":3})");
    // Searches the whole log, including earlier steps. Each later check therefore needs a
    // parameter not logged before: 2 for channel 3, then 6 for channel 7.
    auto dispatched = [&](const char* what) { return log.contains(std::string("sendDeviceCommand:actionID=2, ") + what); };

    // Tiles are found by the entry passed in, not by the address in the notification; false means
    // that no tile holds that entry.
    EXPECT_FALSE(rig.view->handlePushLive(liveviewtest::makeDevice("elsewhere", 1))) << "no tile shows it";
    ASSERT_TRUE(rig.view->handlePushLive(recorder));
    EXPECT_EQ(rig.wall.taken(), (std::vector<std::string>{"switchToLevel1 5"}));
    EXPECT_FALSE(dispatched("cmdID=2"));
    // 499 ms is one short of the delay, and the next millisecond completes the 500.
    clock.advance(std::chrono::milliseconds(499));
    EXPECT_FALSE(dispatched("cmdID=2"));
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(dispatched("cmdID=2")) << "the notification's channel 3";

    // Already full size: the tile's own pushed channel, at once.
    rig.tile(5)->setPushCH(7);
    ASSERT_TRUE(rig.view->handlePushLive(recorder));
    EXPECT_TRUE(dispatched("cmdID=6"));
    // The wall's list keeps its earlier entries, so a size of one means the tile was not brought
    // forward a second time.
    EXPECT_EQ(rig.wall.taken().size(), 1u);

    // Another tile while one is full size opens too; a camera is only found.
    auto other = liveviewtest::makeDevice("other recorder", 1);
    rig.tile(9)->setPCurItem(other);
    rig.wall.singleView.reset();
    ASSERT_TRUE(rig.view->handlePushLive(other));
    EXPECT_EQ(rig.wall.taken().back(), "switchToLevel1 9");
    auto camera = liveviewtest::makeDevice("camera", 0);
    rig.tile(2)->setPCurItem(camera);
    // True says a tile with the camera was found; the count of two below says that the wall was
    // not asked to enlarge it.
    EXPECT_TRUE(rig.view->handlePushLive(camera));
    EXPECT_EQ(rig.wall.taken().size(), 2u);
}

// ------------------------------------------------ from the application's remote notification

namespace {

// The live view's host over the application delegate's notification state, as the home
// screen's host gives it.
class DelegateHost : public frame_test::TestHost {
public:
    // Gives the view a copy of the delegate's current notification, or nothing while there is no
    // delegate or no notification.
    std::optional<AppPushNotify> appNotification() const override {
        if (!delegate || !delegate->appNotification) return std::nullopt;
        return *delegate->appNotification;
    }
    void setIsPushNotifyLogin(bool on) override { delegate->isPushNotifyLogin = on; }
    void setIsPushNotifyProcess(bool on) override { delegate->isPushNotifyProcess = on; }
    int homeViewState() const override { return 1; }
    // Not owned. The setters use it unchecked, so it is assigned before the host is given to a
    // screen.
    VistamoorAppDelegate* delegate = nullptr;
};

// The home screen in live view as the notification handling asks the screen in front: the
// alert shows when the live view says yes; a no drops the notification.
class LiveHome : public HomeScreenLink {
public:
    void pushNotification() override {
        // Needs live to be set before the first delivery. A yes leaves isPushNotifyProcess
        // standing for the alert's answer to clear; a no clears it here.
        const bool yes = live->canHandlePushNotification();
        answers.push_back(yes);
        if (!yes) delegate->isPushNotifyProcess = false;
    }
    int32_t iViewState() const override { return 1; }
    std::shared_ptr<LiveViewLink> videoController() const override { return live; }
    std::shared_ptr<VideoViewController> live;
    VistamoorAppDelegate* delegate = nullptr;
    std::vector<bool> answers;
};

}  // namespace

TEST(LivePushDelivered, FromTheRemoteNotificationToTheLiveView) {
    compat::LogCapture quiet;
    kit::TestClock clock;
    apptest::TempDir dir;
    apptest::writeFile(dir / "sounds/pva1_1.wav", "RIFF");
    AppServices services;
    services.tunnel = std::make_shared<apptest::RecordingTunnel>();
    services.http = std::make_shared<apptest::ScriptedHttp>();
    // One object serves as both the cloud engine and the cloud records.
    auto cloud = std::make_shared<apptest::RecordingCloud>();
    services.cloudEngine = cloud;
    services.cloudRecords = cloud;
    services.sound = std::make_shared<apptest::RecordingSound>();
    services.network = std::make_shared<apptest::FixedNetwork>();
    VistamoorAppDelegate::Config config;
    config.paths = app::AppPaths::under(dir.path());
    config.preferredLanguages = std::vector<std::string>{"en-US"};
    config.toneFolder = dir / "sounds";
    VistamoorAppDelegate delegate(config, services);
    kit::Application application(delegate);
    auto home = std::make_shared<LiveHome>();
    home->delegate = &delegate;
    // The home screen is linked before launch although its live view does not exist yet; that
    // works because no notification is delivered until home->live is set below.
    delegate.setAddrView(home);
    application.launch({});
    kit::RunLoop::main().runUntilIdle();

    auto host = std::make_shared<DelegateHost>();
    // The view's host and the home screen point at the same delegate, so a flag the view changes
    // through its host is the one read back from the delegate below.
    host->delegate = &delegate;
    LiveScreen screen(frame_test::testFolder("push_delivered"), {0, 0, 480, 270}, host);
    home->live = screen.view;
    LiveClientCalls calls;
    calls.setParameter = &liveviewtest::captureSetParameter;
    screen.view->setLiveClientCalls(calls);
    auto item = liveviewtest::makeDevice("recorder", 1);
    item->webServerID = 98;
    item->videoSupportCH = 16;
    item->pushNotify = 1;
    item->setMacAddress(kMac);
    screen.view->setCurAddrItem(item);
    screen.view->viewLiveInitDisplay2(nullptr);
    kit::RunLoop::main().runUntilIdle();
    takeLines();
    auto deliver = [&](const std::string& payload) {
        // Advances before each delivery; otherwise successive notifications would arrive at the
        // same moment of the test clock.
        clock.advance(std::chrono::seconds(3));  // past the rate rule
        application.deliverRemoteNotification(payload, nullptr);
        kit::RunLoop::main().runUntilIdle();
    };

    // Channel 3 shown alone: dropped, nothing switches.
    screen.view->liveInfoRecord(1)->displayMask = 0x4;
    deliver(R"({"PLAY":"Live","MAC":"00:1a:2b:3c:4d:5e","CHANNEL":3})");
    // The answers accumulate over the deliveries, one for each, so the later comparison lists this
    // refusal again.
    EXPECT_EQ(home->answers, (std::vector<bool>{false}));
    EXPECT_FALSE(delegate.isPushNotifyProcess);
    EXPECT_TRUE(takeLines().empty());

    // A 4-split: the alert, then channel 3 alone.
    screen.view->liveInfoRecord(1)->displayMask = 0xF;
    deliver(R"({"PLAY":"Live","MAC":"00:1a:2b:3c:4d:5e","CHANNEL":3,"aps":{"alert":"Motion"}})");
    EXPECT_EQ(home->answers, (std::vector<bool>{false, true}));
    // The refusal above had cleared the flag, so finding it true here shows that the new delivery
    // raised it again.
    ASSERT_TRUE(delegate.isPushNotifyProcess);
    screen.view->handleAlertClick(300, false);
    EXPECT_EQ(takeLines(), (std::vector<Line>{{1, "video_ch", "3"}}));
    EXPECT_FALSE(delegate.isPushNotifyProcess);
    EXPECT_FALSE(delegate.isPushNotifyLogin);

    // Another device: the live view closes for the home screen to log in to it.
    deliver(R"({"PLAY":"Live","MAC":"00:00:00:00:00:01","CHANNEL":2})");
    // The mask is still the 4-split, but the address belongs to another device, so accepting
    // closes the view and requests a login instead of sending a line.
    EXPECT_EQ(home->answers.back(), true);
    screen.view->handleAlertClick(300, false);
    EXPECT_TRUE(delegate.isPushNotifyLogin);
    EXPECT_EQ(screen.host->liveViewPops, 1);
    EXPECT_TRUE(takeLines().empty());
    // home is declared before screen and so outlives it; without this reset its reference would
    // keep the view alive after the screen is gone.
    home->live.reset();  // the view goes with the screen's channel table
    application.terminate();
}
