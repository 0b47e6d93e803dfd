// The drop menu, information, LED and audio panels reached from the live screen: the menu button
// drops the menu, its entries open the information panel and the sub-screens, the feature bar
// opens the LED panel whose taps reach the simulated device and whose values land in the
// address book's table (read back with the sqlite3 tool), and the bottom bar opens the audio
// panel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "app/AddressBookStore.h"
#include "app/AppDatabase.h"
#include "app/AppPaths.h"
#include "app/MultiItem.h"
#include "compat/helpers.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/client/live_client.h"
#include "live/controls/AudioPanelView.h"
#include "live/controls/DropMenuView.h"
#include "live/controls/InformationPanelView.h"
#include "live/controls/LedPanelView.h"
#include "live/controls/PlaybackPanelView.h"
#include "live/view/ReloginSeam.h"
#include "live/view/StatusRules.h"
#include "live_view_support.h"
#include "tests/decode/view/ViewTestSupport.h"
#include "tests/support/DevSim.h"

using namespace liveviewtest;
using namespace livecontrols;
using namespace std::chrono_literals;

namespace {

// Test controllers for the screens opened from the menu: each notes what it was handed.
struct ScreenHost : liveview::SubScreenHost {
    std::vector<liveview::SubScreenRequest> requests;
    std::shared_ptr<kit::ViewController> makeSubScreen(const liveview::SubScreenRequest& request,
                                                       std::weak_ptr<VideoViewController>) override {
        requests.push_back(request);
        return std::make_shared<kit::ViewController>();
    }
};

// The address book's store on a real database file; the live view's writes go to it as the
// home screen forwards them (updateAudioDB: → writeAddrItremDB:withMode:).
struct StoreHost : RecordingHost, liveview::LiveSessionHost {
    AddressBookStore* store = nullptr;
    std::vector<int> modes;
    void updateAudioDB(const std::shared_ptr<AddrItem>& item, int mode) override {
        modes.push_back(mode);
        if (store && item) store->writeAddrItremDB(*item, mode);
    }
};

struct NoStoreHost : AddressBookStoreHost {};

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class LiveScreenPanels : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }

    // The simulated device's tests keep the program clock: its start and the request engine
    // wait on it.
    virtual bool manualClock() const { return true; }
    void SetUp() override {
        std::filesystem::create_directories(home / "Documents");
        if (manualClock()) clock.emplace();
        fingers.emplace(*window, clock ? &*clock : nullptr);
        window->makeKeyAndVisible();
    }
    // The live screen of one camera, loaded and put into the window.
    void open(std::shared_ptr<AddrItem> entry) {
        item = std::move(entry);
        view = makeCapturingView(host, table);
        view->setCurAddrItem(item);
        view->externInit();
        window->addSubview(view->view());
        view->viewLiveInitDisplay();
        window->layoutIfNeeded();
    }
    void TearDown() override {
        if (view) {
            view->stopRelogin();
            view->waitCommandsIdle(20s);
            view->view()->removeFromSuperview();
            // The relogin's end hands the screen's last reference to the main loop; it must be
            // gone before this fixture's decode table, which its video view still points at.
            std::weak_ptr<VideoViewController> gone = view;
            view.reset();
            EXPECT_TRUE(view_test::runMainUntil([&] { return gone.expired(); }, 20)) << "the live screen was kept";
        }
        kit::RunLoop::main().runUntilIdle();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    // Runs the animations under way to their end.
    void settle() {
        kit::RunLoop::main().runUntilIdle();
        if (clock) clock->advance(1s);
        else ASSERT_TRUE(view_test::runMainUntil([&] { return !view->bAnimation(); }, 5));
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    kit::Point centerOf(kit::View& v) { return v.convertPointTo(v.bounds().center(), nullptr); }

    std::optional<kit::TestClock> clock;
    std::filesystem::path home = std::filesystem::temp_directory_path() / ("vm-panels-" + std::to_string(getpid()));
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 568});
    std::optional<kit::SyntheticTouches> fingers;
    std::shared_ptr<StoreHost> host = std::make_shared<StoreHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
    std::shared_ptr<AddrItem> item;
};

std::shared_ptr<AddrItem> camera() {
    auto item = makeDevice("Yard");
    item->setIpAddress("10.0.0.7");
    item->loginState = 2;
    return item;
}

// The menu button drops the menu; its Information entry fades the panel in, filled from the live
// record; the menu button again closes the panel first, then the menu.
TEST_F(LiveScreenPanels, MenuButtonDropsTheMenuAndItsInformationEntryShowsThePanel) {
    open(camera());
    {
        auto record = view->liveInfoRecord(1);
        record->videoWidth = 704;
        record->videoHeight = 240;
        record->quality = 1;
        record->onlineUsers = 3;
        record->bTimeValid = 1;
        record->timeYear = 2024, record->timeMonth = 3, record->timeDay = 5;
        record->timeHour = 10, record->timeMinute = 20, record->timeSecond = 30;
        std::snprintf(record->firmwareVersion, sizeof record->firmwareVersion, "1.2.3");
    }
    view->liveBar.dropMask = 3;
    auto menuButton = view->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(menuButton);
    menuButton->press();
    ASSERT_TRUE(view->dropView);
    EXPECT_TRUE(view->dropView->superview() == view->view().get());
    menuButton->press();  // while it slides in: ignored
    settle();
    EXPECT_TRUE(view->bDropViewShow());
    EXPECT_EQ(view->dropView->frame().y(), 64);
    EXPECT_TRUE(view->dropView->model().enabled(kDropPlayback));
    EXPECT_FALSE(view->dropView->model().enabled(kDropSetting));

    fingers->tap(centerOf(view->dropView->button(kDropInfo)));
    settle();
    ASSERT_TRUE(view->bInfoPanelShow());
    auto panel = view->infoPanel;
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->alpha(), 1);
    EXPECT_EQ(panel->lbName().text(), "Yard");
    const std::pair<int, std::string> rows[] = {{1, "10.0.0.7"}, {2, "704*480"}, {3, "HIGH"}, {4, "OFF"},
                                                {5, "0"},        {6, "2024/03/05 10:20:30"}, {7, "3"}, {8, "1.2.3"}};
    for (const auto& [row, text] : rows) EXPECT_EQ(panel->rowValue(row), text) << "row " << row;

    // The frames' status keeps the open panel current; quality 15 leaves its line.
    view->liveInfoRecord(1)->quality = 0;
    view->applyStatusRefreshes(liveview::kRefreshLiveQuality, item, nullptr);
    EXPECT_EQ(panel->rowValue(3), "BEST");
    view->liveInfoRecord(1)->quality = 15;
    view->applyStatusRefreshes(liveview::kRefreshLiveQuality, item, nullptr);
    EXPECT_EQ(panel->rowValue(3), "BEST");

    menuButton->press();
    settle();
    EXPECT_FALSE(view->bInfoPanelShow());
    EXPECT_FALSE(view->infoPanel);
    EXPECT_FALSE(panel->superview());
    EXPECT_FALSE(view->bDropViewShow());
    EXPECT_FALSE(view->dropView->superview());
}

// Opening a bottom-bar panel closes the menu and the information panel at once.
TEST_F(LiveScreenPanels, ASecondPanelClosesTheMenuAtOnce) {
    open(camera());
    view->liveBar.dropMask = 2;
    view->toggleDropView();
    settle();
    view->toggleInfoPanel(false);
    settle();
    ASSERT_TRUE(view->bInfoPanelShow());
    view->toggleSecondPanel(kPanelAudio, true);
    EXPECT_FALSE(view->bInfoPanelShow());
    EXPECT_FALSE(view->bDropViewShow());
    EXPECT_FALSE(view->dropView->superview());
    settle();
}

// After the login-time queries a supervisor's camera with face and plate recognition offers both;
// each entry opens its own list over the live view.
TEST_F(LiveScreenPanels, FaceAndPlateEntriesEachOpenTheirOwnList) {
    open(camera());
    auto screens = std::make_shared<ScreenHost>();
    view->setSubScreenHost(screens);
    {
        auto record = view->liveInfoRecord(1);
        record->capability.ch[0].bVAFR = 1;
        record->capability.ch[0].bLPR = 1;
    }
    view->liveBar.dropMask = 3;
    view->enableDropEntriesAfterQueries();
    view->toggleDropView();
    settle();
    EXPECT_TRUE(view->dropView->bLPRMode());
    EXPECT_TRUE(view->dropView->model().faceVisible());

    fingers->tap(centerOf(view->dropView->button(kDropIVS)));
    ASSERT_EQ(screens->requests.size(), 1u);
    EXPECT_EQ(screens->requests[0].kind, liveview::SubScreen::Face);
    EXPECT_TRUE(screens->requests[0].lprMode);
    view->handleFaceClose(true);
    settle();

    item->loginState = 2;
    view->toggleDropView();  // the plate list left the menu open: this closes it
    settle();
    view->toggleDropView();
    settle();
    ASSERT_TRUE(view->bDropViewShow());
    fingers->tap(centerOf(view->dropView->button(kDropFace)));
    ASSERT_EQ(screens->requests.size(), 2u);
    EXPECT_FALSE(screens->requests[1].lprMode);
    EXPECT_FALSE(view->bDropViewShow());  // Face closes the menu before it opens
    view->handleFaceClose(false);
    settle();
}

class LiveScreenPanelsOnDevice : public LiveScreenPanels {
protected:
    bool manualClock() const override { return false; }
};

// The feature bar opens the LED panel; its segments send through the dispatcher to the device
// and write modes 5-8 of the entry's row, which the sqlite3 tool reads back.
TEST_F(LiveScreenPanelsOnDevice, LedPanelSegmentsReachTheDeviceAndTheTable) {
    testsupport::DevSim device(testsupport::readFile(VM_DEVSIM_SCENARIOS "/live-commands.json"));
    ASSERT_TRUE(device.ok()) << device.error();
    app::AppDatabase database(app::AppPaths::under(home.string()));
    ASSERT_TRUE(database.open());
    database.stepSchemaVersion();
    NoStoreHost storeHost;
    AddressBookStore store(database, storeHost, (home / "Documents/Backup").string(),
                           (home / "Documents/TempBk").string());
    AddrItemList scratch;
    ASSERT_TRUE(store.loadAddressbook2Table(scratch));
    host->store = &store;

    auto entry = camera();
    entry->setUuid("cam'1");  // a quote in the key: the writes bind it
    entry->setIpAddress("127.0.0.1");
    entry->setPort(std::to_string(device.port()));
    entry->setUserName("admin");
    entry->setPassword("admin123");
    entry->streamPath = 1;  // not a value of the two-segment layout: corrected to 0
    entry->alarmOutDuration = 5;
    entry->profileIndex = 1;
    entry->setResList("1080p,720p,d1");
    entry->resolution = uint8_t(resolution_code_from_name("720p"));
    store.writeAddrItremDB(*entry, 3);
    open(entry);
    view->setCommandSender(nullptr);
    {
        auto record = view->liveInfoRecord(1);
        record->capability.bValid = 1;
        record->capability.profile.iCount = 3;
        record->alarmOutMask = 1;
    }
    auto sql = [&](const std::string& column) {
        return run("sqlite3 -batch " + (home / "Documents/data.sqlite3").string() + " \"SELECT " + column +
                   " FROM ADDRESSBOOK2 WHERE FIELD_UUID='cam''1'\"");
    };
    auto resolutionField = [&] { return uint32_t(std::stoul(sql("FIELD_RESOLUTION"))); };
    auto commandsDone = [&] {
        ASSERT_TRUE(view->waitCommandsIdle(20s)) << device.log();
        kit::RunLoop::main().runUntilIdle();
    };
    auto segment = [&](int i) {
        auto& c = view->ledPanel()->irControl();
        return c.convertPointTo(c.segmentRect(size_t(i)).center(), nullptr);
    };

    view->toggleSecondPanel(kPanelPTZ, false);
    view->toggleThirdPanel(kPanelLed, kLedStreamPath);
    settle();
    auto led = view->ledPanel();
    ASSERT_TRUE(led);
    EXPECT_EQ(led->mode(), kLedStreamPath);
    EXPECT_EQ(led->alpha(), 1);
    EXPECT_EQ(led->irControl().selectedSegmentIndex(), 0);
    EXPECT_EQ(resolutionField() >> 6 & 3, 0u);  // the correction was saved (mode 6)

    fingers->tap(segment(1));
    commandsDone();
    EXPECT_EQ(item->streamPath, 2);
    EXPECT_EQ(resolutionField() >> 6 & 3, 2u);

    // The same panel in another mode switches in place.
    view->toggleThirdPanel(kPanelLed, kLedAlarmOutDuration);
    settle();
    EXPECT_EQ(view->ledPanel(), led);
    EXPECT_EQ(led->irControl().selectedSegmentIndex(), 1);  // 5 s, the output being on
    fingers->tap(segment(2));
    commandsDone();
    EXPECT_EQ(std::stoul(sql("FIELD_QUALITY")) >> 8 & 0xFF, 10u);

    view->toggleThirdPanel(kPanelLed, kLedProfile);
    settle();
    fingers->tap(segment(0));  // the active profile: nothing
    fingers->tap(segment(2));
    commandsDone();
    EXPECT_EQ(resolutionField() >> 9 & 7, 3u);

    view->toggleThirdPanel(kPanelLed, kLedResolution);
    settle();
    fingers->tap(segment(0));
    commandsDone();
    EXPECT_EQ(resolutionField() >> 16 & 0xFF, uint32_t(resolution_code_from_name("1080p")));

    EXPECT_EQ(host->modes, (std::vector<int>{6, 6, 5, 7, 8}));
    std::vector<std::string> targets;
    for (const auto& r : device.captured()) targets.push_back(target(r));
    // The alarm output goes to the device's web interface; stream path, profile and resolution
    // to its live channel.
    EXPECT_EQ(targets, (std::vector<std::string>{"/cgi-bin/user/IO.cgi?action=set&command=output&number=1&value=1"}))
        << device.log();
    EXPECT_EQ(takeLines(), (std::vector<Line>{{1, "video_ch", "0"},
                                              {1, "video_source", "RECORD"},
                                              {1, "profile", "3"},
                                              {1, "resolution", "hd1080p"}}));
    EXPECT_TRUE(view->commandMessages.empty()) << testing::PrintToString(view->commandMessages);
}

// The LED slider held on the live screen writes the level into the live record and sends it.
TEST_F(LiveScreenPanels, LedSliderWritesTheLiveRecordAndSends) {
    open(camera());
    // The view's command workers can outlive this body (until the fixture's teardown waits for
    // them): what they record is theirs to keep alive.
    auto kept = std::make_shared<std::vector<std::pair<int, int>>>();
    std::vector<std::pair<int, int>>& sent = *kept;
    view->setCommandSender([kept](ZKV::_tagZKV_CGIInfo& info, std::string&) {
        kept->emplace_back(info.iCGIActionID, info.parameter.cmd.commandIndex);
        return 1;
    });
    view->liveInfoRecord(1)->capability.bValid = 1;
    view->toggleSecondPanel(kPanelPTZ, false);
    view->toggleThirdPanel(kPanelLed, kLedLevel);
    settle();
    auto led = view->ledPanel();
    ASSERT_TRUE(led);
    EXPECT_TRUE(led->ledSwitch().on());
    auto& slider = led->slider();
    fingers->down(1, slider.convertPointTo(slider.thumbRect().center(), nullptr));
    fingers->move(1, slider.convertPointTo({slider.bounds().width() - 2, slider.bounds().height() / 2}, nullptr));
    clock->advance(600ms);
    kit::RunLoop::main().runUntilIdle();
    fingers->up(1);
    ASSERT_TRUE(view->waitCommandsIdle(20s));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_GT(view->liveInfoRecord(1)->capability.ch[0].ledLevel, 90);
    EXPECT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), (std::pair<int, int>{7, 311}));

    // The IR buttons: enhanced above the threshold (0 stands for 5) asks first on the live view.
    view->liveInfoRecord(1)->capability.ch[0].irIntensity = 5;
    view->toggleThirdPanel(kPanelLed, kLedIR);
    settle();
    ASSERT_EQ(view->ledPanel(), led);
    sent.clear();
    fingers->tap(centerOf(led->irButton(kIREnhancedTag)));
    ASSERT_TRUE(led->isAlertShow());
    auto* alert = dynamic_cast<kit::AlertController*>(view->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_TRUE(sent.empty());
    ASSERT_TRUE(alert->chooseAction(*alert->actions()[0]));  // OK
    settle();
    ASSERT_TRUE(view->waitCommandsIdle(20s));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(led->isAlertShow());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 21);
    EXPECT_EQ(view->liveInfoRecord(1)->capability.ch[0].irIntensity, 10);
}

// The LED slider held over a device that refuses the level: the failed command stops the
// panel's repeating send while the finger is still down, and says why.
TEST_F(LiveScreenPanelsOnDevice, RefusedLedLevelStopsTheSlidersSending) {
    testsupport::DevSim device(R"({"listeners": [{"name": "http", "protocol": "http", "port": 0}],
        "http": {"auth": {"user": "admin", "password": "admin123", "realm": "KORVEL"},
                 "routes": [{"path": "/cgi-bin/user/Serial.cgi", "body_lines": ["-63", "Not allowed"]}],
                 "default": {"body_lines": ["0", "OK"]}}})");
    ASSERT_TRUE(device.ok()) << device.error();
    auto entry = camera();
    entry->setIpAddress("127.0.0.1");
    entry->setPort(std::to_string(device.port()));
    entry->setUserName("admin");
    entry->setPassword("admin123");
    open(entry);
    view->setCommandSender(nullptr);
    {
        auto record = view->liveInfoRecord(1);
        record->capability.bValid = 1;
        record->ptzProtocol = 18;
        record->ptzAddress = 1;
    }
    view->toggleSecondPanel(kPanelPTZ, false);
    view->toggleThirdPanel(kPanelLed, kLedLevel);
    settle();
    auto led = view->ledPanel();
    ASSERT_TRUE(led);
    auto& slider = led->slider();
    fingers->down(1, slider.convertPointTo(slider.thumbRect().center(), nullptr));
    ASSERT_TRUE(led->bSendCmdTimerRun);
    ASSERT_TRUE(view_test::runMainUntil([&] { return !led->bSendCmdTimerRun; }, 20)) << device.log();
    ASSERT_TRUE(view->waitCommandsIdle(20s));
    kit::RunLoop::main().runUntilIdle();
    const auto requests = device.captured();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(target(requests.front()).find("/cgi-bin/user/Serial.cgi"), std::string::npos) << requests.front();
    EXPECT_EQ(view->commandMessages, (std::vector<std::string>{"Forbidden!"}));
    fingers->up(1);
    ASSERT_TRUE(view->waitCommandsIdle(20s));
    kit::RunLoop::main().runUntilIdle();
}

// While the live view plays a recording, the bottom bar's playback panel is the transport bar:
// its buttons steer the playback on live channel 1.
TEST_F(LiveScreenPanels, TransportBarSteersThePlayback) {
    liveview::g_rtsp_pb_info.with([](liveview::RTSPPlaybackInfo& s) { s = {}; });
    open(camera());
    view->setBRTSPPlaybackMode(true);
    view->toggleSecondPanel(kPanelPlayback, false);
    settle();
    auto bar = std::dynamic_pointer_cast<PlaybackPanelView>(view->toolbar(kPanelPlayback));
    ASSERT_TRUE(bar) << "the transport bar, not a stand-in";
    takeLines();
    for (int tag : {51, 53}) {
        fingers->tap(centerOf(*bar->button(tag)));
        kit::RunLoop::main().runUntilIdle();
    }
    EXPECT_EQ(takeLines(), (std::vector<Line>{{1, "playback_ctrl", "pause"}, {1, "playback_ctrl", "play"}}));
    view->setBRTSPPlaybackMode(false);
    liveview::g_rtsp_pb_info.with([](liveview::RTSPPlaybackInfo& s) { s = {}; });
}

// A new stream profile from the LED panel shows in the live info label for 5 s; then the label
// goes back to the device's own text, or hides without one.
TEST_F(LiveScreenPanels, ProfileTipShowsFiveSeconds) {
    open(camera());
    view->setBReadyShow(true);
    view->setCommandSender([](ZKV::_tagZKV_CGIInfo&, std::string&) { return 1; });
    item->profileIndex = 1;
    {
        auto record = view->liveInfoRecord(1);
        record->capability.bValid = 1;
        record->capability.profile.iCount = 3;
        const char* rows[3][3] = {{"H.264", "best", "1920x1080"}, {"H.264", "high", "1280x720"}, {"H.265", "low", "640x360"}};
        for (int r = 0; r < 3; ++r) {
            std::snprintf(record->capability.profile.row[r].chFormat, 16, "%s", rows[r][0]);
            std::snprintf(record->capability.profile.row[r].chQuality, 16, "%s", rows[r][1]);
            std::snprintf(record->capability.profile.row[r].chResolution, 16, "%s", rows[r][2]);
        }
    }
    view->toggleSecondPanel(kPanelPTZ, false);
    view->toggleThirdPanel(kPanelLed, kLedProfile);
    settle();
    auto led = view->ledPanel();
    ASSERT_TRUE(led);
    auto tapSegment = [&](int i) {
        auto& c = led->irControl();
        fingers->tap(c.convertPointTo(c.segmentRect(size_t(i)).center(), nullptr));
        ASSERT_TRUE(view->waitCommandsIdle(20s));
        kit::RunLoop::main().runUntilIdle();
    };
    auto& label = *view->liveInfo;
    tapSegment(2);
    EXPECT_FALSE(label.isHidden());
    EXPECT_EQ(label.text(), "H.265 : 640x360 : LOW");
    clock->advance(4900ms);
    EXPECT_FALSE(label.isHidden());
    clock->advance(200ms);
    EXPECT_TRUE(label.isHidden()) << "no text of the device's own";

    // With a text of the device's own, the label returns to it; a second change restarts the 5 s.
    {
        auto record = view->liveInfoRecord(1);
        record->bInfoLabel = 1;
        std::snprintf(record->liveText, sizeof record->liveText, "%s", "Gate 3");
    }
    tapSegment(1);
    EXPECT_EQ(label.text(), "H.264 : 1280x720 : HIGH");
    clock->advance(3s);
    tapSegment(0);
    EXPECT_EQ(label.text(), "H.264 : 1920x1080 : BEST");
    clock->advance(3s);
    EXPECT_EQ(label.text(), "H.264 : 1920x1080 : BEST");
    clock->advance(2100ms);
    EXPECT_FALSE(label.isHidden());
    EXPECT_EQ(label.text(), "Gate 3");
}

// The bottom bar's audio panel: a recorder's channel buttons follow what its record allows, and
// listening off disables them all.
TEST_F(LiveScreenPanels, AudioPanelOfARecorder) {
    auto entry = camera();
    entry->isDVRServer = 1;
    entry->webServerID = 98;
    entry->videoSupportCH = 4;
    open(entry);
    {
        auto record = view->liveInfoRecord(1);
        std::snprintf(record->capability.chAudioInList, sizeof record->capability.chAudioInList, "1,0,1,1");
        record->vlossMask = 1u << 3;  // channel 4 lost
    }
    view->bAudioOn = true;
    view->toggleSecondPanel(kPanelAudio, false);
    settle();
    auto audio = view->audioPanel();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->chCount(), 4);
    EXPECT_FALSE(audio->speakerSupport);
    const bool expected[] = {true, false, true, false};
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(audio->button(n)->isEnabled(), expected[n - 1]) << "channel " << n;
    EXPECT_EQ(view->audioChannelPanel() != nullptr, true);

    fingers->tap(centerOf(*audio->button(kAudioListenTag)));
    EXPECT_FALSE(view->bAudioOn);
    for (int n = 1; n <= 4; ++n) EXPECT_FALSE(audio->button(n)->isEnabled()) << "channel " << n;
    fingers->tap(centerOf(*audio->button(kAudioListenTag)));
    EXPECT_TRUE(view->bAudioOn);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(audio->button(n)->isEnabled(), expected[n - 1]) << "channel " << n;

    view->toggleSecondPanel(kPanelNone, false);
    settle();
    EXPECT_FALSE(view->audioPanel());
    EXPECT_FALSE(view->audioChannelPanel());
}

}  // namespace
