// The library's shared state and host protocol: every request of a host that answers nothing,
// a host that goes is forgotten (not during a call to it), the alert ids, the resolution table, and the connection alert's texts and presentation.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "kit/AlertController.h"
#include "kit/NavigationController.h"
#include "kit/Render.h"
#include "kit/Screen.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/UtilityPB.h"
#include "BuildPaths.h"
#include "tests/support/ReviewedPicture.h"

namespace {

using namespace std::chrono_literals;

// The base data source and delegate are used as they stand, so each entry calls one base method
// and holds when the result converts to false. The second half then checks what UtilityPB makes of
// such a missing answer.
TEST(HostProtocol, AHostThatAnswersNothingGetsEveryFallback) {
    PBTimelineSearchDataSource ds;
    PBTimelineSearchDelegate dl;
    // A value-initialised date and a default command only fill parameters; no answer is expected
    // whatever they hold.
    const PBTimelineSearchDataSource::Date t{};
    RTSPPBInfo cmd;
    // Every request: unanswered.
    const std::vector<std::pair<const char*, std::function<bool()>>> unanswered = {
        {"channelCount", [&] { return !ds.channelCountForPBTimelineSearch(nullptr); }},
        {"channelStrVal", [&] { return !ds.channelStrValForPBTimelineSearch(nullptr); }},
        {"channel", [&] { return !ds.channelForPBTimelineSearch(nullptr); }},
        {"isIPCAM", [&] { return !ds.isIPCAMForPBTimelineSearch(nullptr); }},
        {"isIPCAMNoSDCard", [&] { return !ds.isIPCAMNoSDCard(nullptr); }},
        {"isNVR", [&] { return !ds.isNVRForPBTimelineSearch(nullptr); }},
        {"serverID", [&] { return !ds.serverIDForPBTimelineSearch(nullptr); }},
        {"ip", [&] { return !ds.ipForPBTimelineSearch(nullptr); }},
        {"port", [&] { return !ds.portForPBTimelineSearch(nullptr); }},
        {"username", [&] { return !ds.usernameForPBTimelineSearch(nullptr); }},
        {"password", [&] { return !ds.passwordForPBTimelineSearch(nullptr); }},
        {"supportAudioChStrVal", [&] { return !ds.supportAudioChStrValForPBTimelineSearch(nullptr); }},
        {"showLiveButton", [&] { return !ds.showLiveButtonForPBTimelineSearch(nullptr); }},
        {"supportRecordStream", [&] { return !ds.supportRecordStream(nullptr); }},
        {"chTitles", [&] { return !ds.chTitlesForPBTimelineSearch(nullptr); }},
        {"testIP", [&] { return !ds.testIPForPBTimelineSearch(nullptr); }},
        {"testPort", [&] { return !ds.testPortForPBTimelineSearch(nullptr); }},
        {"testUsername", [&] { return !ds.testUsernameForPBTimelineSearch(nullptr); }},
        {"testPassword", [&] { return !ds.testPasswordForPBTimelineSearch(nullptr); }},
        {"testNotSupportCGIDownloadPB", [&] { return !ds.testNotSupportCGIDownloadPBForPBTimelineSearch(nullptr); }},
        {"socketForConnect", [&] { return !ds.socketForConnect(); }},
        {"loginCGIData", [&] { return !ds.loginCGIData(nullptr); }},
        {"isRetryForAlertID", [&] { return !ds.isRetryForAlertID(1); }},
        {"OEMStyle", [&] { return !ds.OEMStyle(nullptr); }},
        {"getSpecifiedFlagForPB", [&] { return !ds.getSpecifiedFlagForPB(1); }},
        {"getSpecifiedStringForPB", [&] { return !ds.getSpecifiedStringForPB(1); }},
        {"checkPlaybackViewIsUnderProcessing", [&] { return !ds.checkPlaybackViewIsUnderProcessing(nullptr); }},
        {"resolution", [&] { return !ds.resolutionForPBTimelineSearch(nullptr); }},
        {"preferedDLFileOption", [&] { return !ds.preferedDLFileOptionForPBTimelineSearch(nullptr); }},
        {"testTranscodeMaxFileSize", [&] { return !ds.testTranscodeMaxFileSizeForPBTimelineSearch(nullptr); }},
        {"testPBSleepTimeInterval", [&] { return !ds.testPBSleepTimeIntervalForPBTimelineSearch(nullptr); }},
        {"localizedAlertString", [&] { return !ds.localizedAlertStringForPBTimelineSearch(nullptr, 1); }},
        {"image", [&] { return !ds.imageForPBTimelineSearch(nullptr, 1); }},
        {"timeBarRatio", [&] { return !ds.timeBarRatioForPBTimelineSearch(nullptr); }},
        {"padRootViewController", [&] { return !ds.padRootViewController(); }},
        {"setPBNavTitle", [&] { return !ds.setPBNavTitle(nullptr); }},
        {"yeqNavLeftbarItem", [&] { return !ds.yeqNavLeftbarItem(nullptr); }},
        {"yeqNavCHButton", [&] { return !ds.yeqNavCHButton(nullptr, 0); }},
        {"clickedSettingPanelButton", [&] { return !ds.clickedSettingPanelButtonForPBTimelineSearch(nullptr); }},
        {"clickedCGIPlaybackPlayButton",
         [&] { return !ds.clickedCGIPlaybackPlayButtonForPBTimelineSearch(nullptr, nullptr); }},
        {"PhotoAlbumAccessDenied", [&] { return !ds.PhotoAlbumAccessDenied(); }},
        {"getHardwareDecodeInfoCallback", [&] { return !ds.getHardwareDecodeInfoCallback(nullptr); }},
        {"getMainUIContext", [&] { return !ds.getMainUIContext(nullptr); }},
        {"downloadFilePath", [&] { return !ds.downloadFilePathForPBTimelineSearch(nullptr, t, t, 1); }},
        {"pbDLStartTime", [&] { return !ds.pbDLStartTimeForPBTimelineSearch(nullptr); }},
        {"pbDLEndTime", [&] { return !ds.pbDLEndTimeForPBTimelineSearch(nullptr); }},
        {"pbDLFilePath", [&] { return !ds.pbDLFilePathForPBTimelineSearch(nullptr); }},
        {"rtspPlaybackCommand", [&] { return !ds.rtspPlaybackCommand(cmd); }},
        {"rtspPlaybackState", [&] { return !ds.rtspPlaybackState(); }},
        {"seekProcessStatus", [&] { return !ds.seekProcessStatus("YES"); }},
        {"channelStrValForRtspPB", [&] { return !ds.channelStrValForRtspPB(); }},
        {"setChannelStrValForRtspPB", [&] { return !ds.setChannelStrValForRtspPB("1"); }},
        {"handleAudioInit", [&] { return !ds.handleAudioInit(); }},
        {"willTerminate", [&] { return !dl.willTerminatePBTimelineSearch(nullptr, nullptr); }},
        {"showPBLoading", [&] { return !dl.showPBLoading(true); }},
        {"willDownloadFile", [&] { return !dl.willDownloadFileForPBTimelineSearch(nullptr); }},
        {"cancelDownloadFile", [&] { return !dl.cancelDownloadFileForPBTimelineSearch(nullptr); }},
        {"availablePBFile", [&] { return !dl.availablePBFileForPBTimelineSearch(nullptr); }},
        {"videoNbrOfSources", [&] { return !dl.videoNbrOfSources(nullptr, 4); }},
        {"didTranscodeFileInDir", [&] { return !dl.didTranscodeFileInDir(nullptr, "/tmp", {}, t, t, 0); }},
        {"pushExternalCHLayout", [&] { return !dl.pushExternalCHLayoutWithCHStrVal(nullptr, "1", 0); }},
        {"pushExternalTimeLayout", [&] { return !dl.pushExternalTimeLayoutWithTimeStrVal(nullptr, "", ""); }},
        {"pbPushExternalOptionLayout", [&] { return !dl.pbPushExternalOptionLayout(nullptr); }},
        {"clickedDownButtonLive", [&] { return !dl.clickedDownButtonLiveForPBTimelineSearch(nullptr); }},
        {"clickedCloseButton", [&] { return !dl.clickedCloseButtonForPBTimelineSearch(nullptr); }},
        {"clickedDownButtonDone", [&] { return !dl.clickedDownButtonDoneForPBTimelineSearch(nullptr); }},
        {"finishedCGIPlayback", [&] { return !dl.finishedCGIPlayback(nullptr); }},
        {"calendarViewWillAppear", [&] { return !dl.calendarViewWillAppear(); }},
        {"calendarViewDidAppear", [&] { return !dl.calendarViewDidAppear(); }},
        {"calendarViewWillDisappear", [&] { return !dl.calendarViewWillDisappear(); }},
        {"calendarViewDidDisappear", [&] { return !dl.calendarViewDidDisappear(); }},
        {"iPhoneXLayout", [&] { return !dl.iPhoneXLayout(nullptr); }},
        {"iPhoneXBottomReserve", [&] { return !dl.iPhoneXBottomReserve(nullptr); }},
        {"resetHardwareDecoder", [&] { return !dl.resetHardwareDecoder(); }},
    };
    // The lambdas refer to ds, dl and cmd by reference and run here while those still live. The
    // name is printed with a failure, since the expression alone would not tell which request
    // answered.
    for (const auto& [name, check] : unanswered) EXPECT_TRUE(check()) << name;

    // What the library then uses, with no host and with the silent host.
    UtilityPB::globalInit();
    // This state outlives the test, so whatever is set on it here has to be put back at the end.
    UtilityPB& state = UtilityPB::shared();
    // The cast gives both list elements one type, without which the loop could not deduce it. The
    // first pass has no host and the second a host that is asked but says nothing; both must end
    // in the same fallbacks, -1 for the socket and 0 for the style.
    for (PBTimelineSearchDataSource* host : {static_cast<PBTimelineSearchDataSource*>(nullptr), &ds}) {
        state.datasource = host;
        EXPECT_EQ(state.socketForConnect(), -1);
        EXPECT_EQ(state.OEMStyle(), 0);
        EXPECT_FALSE(state.loginCGIData());
        EXPECT_FALSE(state.getSpecifiedStringForPB(1));
        EXPECT_FALSE(state.localizedAlertString(1));
        EXPECT_FALSE(state.isRetryForAlertID(1));
        EXPECT_FALSE(state.checkPlaybackViewIsUnderProcessing());
    }
    // ds is a local, so the shared pointer to it is cleared before it goes.
    state.datasource = nullptr;
}

// The shared state forgets the host that goes (only that one); a host that goes waits for a
// library thread's call to it, while other threads reach the host meanwhile without waiting.
TEST(HostProtocol, AHostThatGoesIsForgottenNotDuringACallToIt) {
    // Four cases, each with its own host: forgetting a stranger, a host being destroyed, a host
    // forgotten while the same thread holds a reference, and one forgotten while another thread
    // holds it.
    UtilityPB::globalInit();
    UtilityPB& pb = UtilityPB::shared();
    {
        PBTimelineSearchDataSource current, other;
        PBTimelineSearchDelegate delegate;
        pb.setHost(&current, &delegate);
        // Neither the unregistered host nor null matches the registered data source, so both
        // pointers must stay.
        for (const PBTimelineSearchDataSource* stranger : {&other, static_cast<PBTimelineSearchDataSource*>(nullptr)}) {
            UtilityPB::forgetHost(stranger);
            EXPECT_EQ(pb.datasource, &current);
            EXPECT_EQ(pb.delegate, &delegate);
        }
        // Only the data source is named, yet the delegate registered with it is dropped too.
        UtilityPB::forgetHost(&current);
        EXPECT_EQ(pb.datasource, nullptr);
        EXPECT_EQ(pb.delegate, nullptr);
    }
    {
        // The host is on the heap so that reset() can run its destructor at a chosen point, while
        // the shared state is still there to be checked.
        auto host = std::make_unique<PBTimelineSearchDataSource>();
        pb.setHost(host.get(), nullptr);
        // This reference is a temporary that ends with the statement, so none is held when the
        // host is destroyed on the next line.
        EXPECT_TRUE(PBHostRef{});
        host.reset();
        EXPECT_EQ(pb.datasource, nullptr) << "a host forgets itself as it goes";
        EXPECT_FALSE(PBHostRef{});
    }
    {
        // A host that goes in the middle of a call on its own thread does not wait for itself.
        PBTimelineSearchDataSource host;
        pb.setHost(&host, nullptr);
        // The reference is held to the end of the block, so forgetHost runs with this thread's own
        // call still open. Waiting for that call would hang the test here. Being declared after
        // the host, the reference is also released before the host is destroyed.
        PBHostRef held;
        UtilityPB::forgetHost(&host);
        EXPECT_EQ(pb.datasource, nullptr);
    }
    PBTimelineSearchDataSource host;
    pb.setHost(&host, nullptr);
    // The two promises fix the order without sleeping: inCall says that the caller thread holds
    // its reference, and finish keeps it there until the test has made its checks.
    std::promise<void> inCall, finish;
    std::thread caller([&] {
        PBHostRef held;
        EXPECT_EQ(held.get(), &host);
        inCall.set_value();
        finish.get_future().wait();
    });
    // Without this wait the host could be forgotten before the caller had taken its reference, and
    // the check inside the thread would find null.
    inCall.get_future().wait();
    {
        // The block ends this thread's reference before the host is forgotten, so the wait
        // examined below is for the caller's call alone.
        PBHostRef meanwhile;
        EXPECT_EQ(meanwhile.get(), &host) << "a call under way on another thread does not keep this one waiting";
    }
    // Atomic because it is read here while the other thread may be writing it, before the join.
    std::atomic<bool> forgotten{false};
    // forgetHost is expected to block until the caller is done, so it needs a thread of its own;
    // on the test thread, finish could never be set.
    std::thread going([&] {
        UtilityPB::forgetHost(&host);
        forgotten = true;
    });
    // Bounded real-time wait for the going thread to have dropped the host.
    bool dropped = false;
    // Each turn takes a fresh reference and drops it at once; the loop ends at the first empty
    // one. The assignment in the condition keeps the result for the check after the loop. The
    // bound is 10,000 sleeps of 1 ms, so at least ten seconds before it gives up.
    for (int i = 0; i < 10000 && !(dropped = !PBHostRef{}); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(dropped) << "new calls no longer reach a host that goes";
    // The caller cannot leave its call before finish is set, so at this point the pointer is
    // already cleared while forgetHost has still to return.
    EXPECT_FALSE(forgotten) << "the host's going waits for the call";
    // finish must be set before either join: the caller waits for it, and the going thread waits
    // for the caller.
    finish.set_value();
    caller.join();
    going.join();
    EXPECT_TRUE(forgotten);
    // The references taken above, including those that found no host, must have left the count
    // balanced.
    EXPECT_EQ(pb.hostCallsUnderWay(), 0);
}

// The constants are listed by hand, so a new one is covered only once it is added here.
TEST(HostProtocol, AlertIdsLieInOneToThirtyFour) {
    const int ids[] = {kPBAlertWrongUser, kPBAlertNetwork, kPBAlertCommandError, kPBAlertUserLevel,
                       kPBAlertNotSupported, kPBAlertServerBusy, kPBAlertNoRecord, kPBAlertDownloadFailed,
                       kPBAlertDownloading, kPBAlertLiveTitle, kPBAlertExportRange, kPBAlertResolutionLow,
                       kPBAlertResolutionHigh, kPBAlertMail, kPBAlertOtherApp, kPBAlertPhotoAlbum, kPBAlertCancel,
                       kPBAlertTranscoding, kPBAlertOK, kPBAlertMailSize, kPBAlertForbidden, kPBAlertUndefined,
                       kPBAlertDeviceNotSupported, kPBAlertStorage, kPBAlertCheckCard, kPBAlertVideoFormat};
    for (int id : ids) {
        EXPECT_GE(id, 1);
        EXPECT_LE(id, 34);
    }
    // These two are also pinned by number. The host is asked for a text by the plain integer, so a
    // renumbered constant would make a host that goes by the old number return another text.
    EXPECT_EQ(kPBAlertOK, 27);
    EXPECT_EQ(kPBAlertCancel, 23);
}

// Indices 0 to 6 each have a size, and one step outside at either end, -1 and 7, gives 0 by 0. The
// order is not by area: index 1 has 5,242,880 pixels and index 0 has 5,038,848, so indices cannot
// be compared to find the larger picture.
TEST(UtilityCommon, ResolutionTable) {
    struct Case {
        int index;
        double w, h;
    } const cases[] = {{0, 2592, 1944}, {1, 2560, 2048}, {2, 2048, 1536}, {3, 1920, 1080}, {4, 1280, 1024},
                       {5, 1280, 720},  {6, 800, 600},   {7, 0, 0},       {-1, 0, 0}};
    for (const Case& c : cases) {
        kit::Size s = UtilityCommon::pbResolutionSizeFromValue(c.index);
        EXPECT_EQ(s.width, c.w) << c.index;
        EXPECT_EQ(s.height, c.h) << c.index;
    }
}

// A host with texts "T<id>" for every alert id, unless `texts` holds one.
struct TextHost : PBTimelineSearchDataSource {
    // Texts a test wants in place of the generated ones, by alert id.
    std::map<int, std::string> texts;
    // This host has an answer for every id, so where a test below gets no text, the library
    // decided that and not the host. Id 3 without an entry gives "T3".
    std::optional<std::string> localizedAlertStringForPBTimelineSearch(Session, int id) override {
        auto it = texts.find(id);
        return it != texts.end() ? it->second : "T" + std::to_string(id);
    }
};

// Puts the host and a device with known credentials in place. The library's flags are
// process-wide, so they are cleared both before and after each test, and no test depends on what
// another left set.
struct AlertFixture : ::testing::Test {
    TextHost host;
    DeviceInfo device;
    AlertFixture() {
        UtilityPB::globalInit();
        UtilityPB::shared().datasource = &host;
        // The user name is expected in one alert text; the password is set so that a test can
        // check it appears in none.
        device.setUsername("admin");
        device.setPasswd("s3cret");
        pbLibraryValues().externalAlert = false;
        pbLibraryValues().leavePlayback = false;
    }
    ~AlertFixture() override {
        // The members are destroyed after this body, so the shared state lets go of the host while
        // it is still alive.
        UtilityPB::shared().datasource = nullptr;
        // A test may install a callback that refers to its own locals. Clearing it here also
        // covers a test that an ASSERT ended early.
        UtilityPB::shared().topViewController = nullptr;
        pbLibraryValues().externalAlert = false;
        pbLibraryValues().leavePlayback = false;
    }
};

using ConnectionAlert = AlertFixture;

// With TextHost the expected text shows which id was asked for: "T3!" is id 3 with an exclamation
// mark added by the library. Some codes share an id, such as -41 and -54, and some texts get no
// mark. Code -2 puts the user name in front, -53 has a fixed text that does not come from the
// host, and {} means no alert at all.
TEST_F(ConnectionAlert, TextsByStatus) {
    struct Case {
        int code;
        std::optional<std::string> text;
    } const cases[] = {
        {-1, "T3!"},  {-6, "T3!"},  {-8, "T5!"},  {-20, "T30!"}, {-21, "T31!"},         {-24, "T2!"},
        {-26, "T4!"}, {-4, "T34"},  {-41, "T33"}, {-54, "T33"},  {-63, "T29"},          {-2, "(admin)T1!"},
        {-53, "SDCard Error!"},     {-5, {}},     {-28, {}},     {-7, {}},              {0, {}},
        {1, {}},
    };
    for (const Case& c : cases) {
        std::optional<std::string> text = UtilityCommon::connectionAlertText(c.code, &device);
        EXPECT_EQ(text, c.text) << c.code;
        // value_or lets the codes without a text go through the same check.
        EXPECT_EQ(text.value_or("").find("s3cret"), std::string::npos) << c.code;
    }
    EXPECT_FALSE(UtilityCommon::connectionAlertText(-1, nullptr)) << "no device model";
    // The flag stays set for the rest of the test. It silences -2 but leaves the network text of
    // -1 as it was.
    device.isCloudItem = true;
    EXPECT_FALSE(UtilityCommon::connectionAlertText(-2, &device)) << "a cloud item shows no wrong-user alert";
    EXPECT_EQ(UtilityCommon::connectionAlertText(-1, &device), "T3!");
    // Until the matching end call, even the codes that gave a text above give none.
    beginExternalAlertView();
    for (const Case& c : cases) EXPECT_FALSE(UtilityCommon::connectionAlertText(c.code, &device)) << c.code;
    endExternalAlertView();
}

// Shows one alert, then a second over it, compares the screen with a stored picture, and closes
// the second with the leave-playback flag set.
TEST_F(ConnectionAlert, ANewAlertReplacesTheShowingOneAndClosingLeavesThePlayback) {
    kit::TestClock clock;
    // The main screen is shared by the whole process and the stored picture needs the phone's
    // measures, so the present facts are kept and put back at the end.
    const kit::ScreenFacts saved = kit::Screen::main().facts();
    kit::Screen::main().configure(kit::phoneScreen());
    auto root = std::make_shared<kit::ViewController>();
    auto playback = std::make_shared<kit::ViewController>();
    auto nav = std::make_shared<kit::NavigationController>(root);
    auto window = kit::make<kit::Window>();
    window->setFrame(kit::Screen::main().bounds());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // Pushed without animation on top of root, so that leaving the playback shows later as a pop
    // back to root.
    nav->pushViewController(playback, false);
    // A callback rather than a fixed controller, so each call gives whatever is on top at that
    // moment.
    UtilityPB::shared().topViewController = [&] { return nav->topViewController(); };

    // The dereference relies on -1 having a text with this device and host, as the test above
    // checks.
    UtilityCommon::showConnectAlertViewThread(*UtilityCommon::connectionAlertText(-1, &device));
    clock.advance(1s);
    auto first = UtilityCommon::connectionAlert();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->message(), "T3!");
    // Readable texts for the stored picture. The assignment replaces the whole map, and ids not
    // listed still give "T" and their number.
    host.texts = {{kPBAlertWrongUser, "Wrong user name or password"}, {kPBAlertOK, "OK"}};
    UtilityCommon::showConnectAlertViewThread(*UtilityCommon::connectionAlertText(-2, &device));
    clock.advance(1s);
    auto second = UtilityCommon::connectionAlert();
    ASSERT_NE(second, nullptr);
    // first is still held, so its address cannot have been reused and the comparison really tells
    // two alerts apart.
    EXPECT_NE(second, first);
    EXPECT_EQ(nav->presentedViewController(), second.get()) << "the first one is gone";
    // Having no presenter shows that the first alert was dismissed, not merely covered by the
    // second.
    EXPECT_EQ(first->presentingViewController(), nullptr);
    EXPECT_EQ(second->message(), "(admin)Wrong user name or password!");
    // ASSERT, because the next line reads the first element.
    ASSERT_EQ(second->actions().size(), 1u);
    EXPECT_EQ(second->actions()[0]->title(), "OK");

    testsupport::PictureCheck check = testsupport::checkReviewedPicture(
        kit::renderScreen(1), VM_SOURCE_DIR "/tests/playback/engine/objects/fixtures/connection_alert_wrong_user.png");
    EXPECT_TRUE(check.mismatch.empty()) << check.mismatch;

    // Set only after the alert is up, so the flag has to be read when the alert closes, not when
    // it is made.
    pbLibraryValues().leavePlayback = true;
    EXPECT_TRUE(second->chooseAction("OK"));
    clock.advance(1s);
    EXPECT_EQ(UtilityCommon::connectionAlert(), nullptr);
    EXPECT_EQ(nav->topViewController(), root.get()) << "the leave-playback flag pops the playback";
    // The callback refers to nav, a local, so it is removed before nav goes.
    UtilityPB::shared().topViewController = nullptr;
    kit::Screen::main().configure(saved);
}

// UTC keeps the results independent of the machine's time zone. The first time falls on a leap
// day, and the test sets no format before using it, so the preset one is checked too.
TEST(PBDateFormatter, DeviceTimesInTheFixedLocale) {
    PBDateFormatter f;
    f.utc = true;
    UtilityPB::updateDFLocale(f);
    EXPECT_EQ(f.localeIdentifier, "en_US");
    const std::time_t t = 1709210096;  // 2024-02-29 12:34:56 UTC
    EXPECT_EQ(f.stringFromDate(t), "2024/02/29 12:34:56");
    EXPECT_EQ(f.dateFromString("2024/02/29 12:34:56"), t);
    f.dateFormat = "yyyy MM dd HH mm ss";
    EXPECT_EQ(f.stringFromDate(0), "1970 01 01 00 00 00");
    // Single letters write no leading zeros and read one-digit fields: February is "2", and
    // "2024/2/9 1:2:3" is 01:02:03 on 9 February.
    f.dateFormat = "y/M/d H:m:s";
    EXPECT_EQ(f.stringFromDate(t), "2024/2/29 12:34:56");
    EXPECT_EQ(f.dateFromString("2024/2/9 1:2:3"), std::optional<std::time_t>(1707440523));
    f.dateFormat = "yyyy/MM/dd HH:mm:ss";
    // Refused, not rolled over to a nearby date: an empty string, 29 February in a common year,
    // month 13, hour 24, a one-digit month under MM, a trailing character, and other separators.
    for (const char* bad : {"", "2023/02/29 00:00:00", "2024/13/01 00:00:00", "2024/01/01 24:00:00",
                            "2024/1/01 00:00:00", "2024/01/01 00:00:00x", "2024-01-01 00:00:00"})
        EXPECT_EQ(f.dateFromString(bad), std::nullopt) << bad;
}

// The flag is handed back and forth: the test thread sets it and waits for it to clear, while the
// feeder waits for it to be set, counts, and clears it. Neither can run ahead, so 100 rounds count
// exactly 100.
TEST(AudioQueueBufInfo, TheAvailableFlagPassesBetweenThreads) {
    AudioQueueBufInfo info;
    info.bufSize = 4096;
    EXPECT_FALSE(info.getAvailableState());
    std::atomic<bool> stop{false};
    // A plain int is enough, as the feeder alone changes it and the test reads it only after the
    // join.
    int handed = 0;
    std::thread feeder([&] {
        for (int i = 0; i < 100; ++i) {
            if (!info.waitForAvailableState(true, stop)) return;
            ++handed;
            info.setAvailableState(false);
        }
    });
    for (int i = 0; i < 100; ++i) {
        info.setAvailableState(true);
        info.waitForAvailableState(false, stop);
    }
    feeder.join();
    EXPECT_EQ(handed, 100);
    // A stop ends a wait that would never be answered.
    stop = true;
    // The last round left the flag cleared and no thread is left to set it, so only the stop can
    // end this wait, and it does so with false.
    EXPECT_FALSE(info.waitForAvailableState(true, stop));
}

}  // namespace
