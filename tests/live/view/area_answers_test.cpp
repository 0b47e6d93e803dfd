// What the video area asks of the live view, answered by the live view itself: a real live view
// with its own video area in a window, the live record set as the status of the frames would
// set it, fingers through the window, and the simulated device behind the requests.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "BuildPaths.h"
#include "app/DeviceSession.h"
#include "app/MultiItem.h"
#include "decode/view/VideoView.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Label.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/client/frame_record.h"
#include "live/controls/DropMenuView.h"
#include "live/controls/LivePanelView.h"
#include "live/controls/PanelState.h"
#include "live/view/ReloginSeam.h"
#include "live/view/StatusRules.h"
#include "live_view_support.h"
#include "tests/app/session_support.h"
#include "tests/decode/view/ViewTestSupport.h"
#include "tests/support/DevSim.h"

using namespace liveviewtest;
using namespace livecontrols;
using namespace std::chrono_literals;

namespace {

// The live view's host: the screen the settings describe, the home screen's playback use, and
// the device session's requests.
struct AreaHost : RecordingHost, liveview::LiveSessionHost, decode::AddressbookLink {
    AreaHost() : session(std::make_shared<testsupport::TestHost>(), nullptr) {
        env.appPreviewTempPath = previews;
    }
    ~AreaHost() override {
        std::error_code ignored;
        std::filesystem::remove_all(previews, ignored);
    }
    decode::VideoEnvironment videoEnvironment() const override { return env; }
    bool bDLPlayback() const override { return playbackUse; }
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& item, void* in, void* ret) override {
        return session.normalCGIRequest(category, action, item, in, ret);
    }
    void showActivityView() override { note("showActivityView"); }
    void handleMemoryWarning() override { RecordingHost::handleMemoryWarning(); }
    // The entry takes the titles read (every one counts as changed).
    bool handleDVRTitle(const std::shared_ptr<AddrItem>& item, std::shared_ptr<app::DVRCameraTable> titles) override {
        item->setPDVRCamera(std::move(titles));
        return true;
    }

    // The pictures' previews go to a folder of the test's own.
    const std::filesystem::path previews =
        std::filesystem::temp_directory_path() / ("vm-area-answers-" + std::to_string(getpid()));
    decode::VideoEnvironment env;
    std::atomic<bool> playbackUse{false};
    DeviceSession session;
};

class AreaAnswers : public ::testing::Test {
protected:
    // Tests with the simulated device keep the program clock: its start and the request engine
    // wait on it.
    virtual bool manualClock() const { return true; }
    void SetUp() override {
        kit::Screen::main().configure(smallPhone());
        if (manualClock()) clock.emplace();
        fingers.emplace(*window, clock ? &*clock : nullptr);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        if (kit::Screen::main().orientation() != kit::Orientation::Portrait) {
            window->deviceDidRotate(kit::Orientation::Portrait);
            settle();
        }
        close();
        kit::Screen::main().configure(saved);
    }
    // The live screen of `entry` (or of `multi`) shown in the window and laid out for its login.
    void open(std::shared_ptr<AddrItem> entry, std::shared_ptr<MultiItem> multi = nullptr) {
        close();
        item = std::move(entry);
        view = makeCapturingView(host, table);
        if (item) view->setCurAddrItem(item);
        else view->setCurMultiItem(multi);
        view->externInit();
        window->setRootViewController(view);
        settle();
        view->viewLiveInitDisplay2(nullptr);
        settle();
        area = view->myView.get();
        ASSERT_TRUE(area);
    }
    void close() {
        if (!view) return;
        view->stopRelogin();
        // Command workers wait on the program clock: the test clock moves while they run
        // (bounded, real time).
        for (int i = 0; clock && i < 2000 && view->workersRunning() > 0; ++i) {
            clock->advance(100ms);
            kit::RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
        view->waitCommandsIdle(20s);
        window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
        view.reset();
        area = nullptr;
    }
    // Runs posted work and the animations under way to their end.
    void settle() {
        kit::RunLoop::main().runUntilIdle();
        if (clock) clock->advance(2s);
        else view_test::runMainUntil([] { return false; }, 0.6);
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    kit::Point centerOf(const kit::View& v) { return v.convertPointTo(v.bounds().center(), nullptr); }
    // Tile `index` gets a picture; the area draws it (into the zoom view while zoom is on).
    void drawTile(int index, int width = 32, int height = 24) {
        decode::_tagVIDEOCHANNELS& rec = table[index];
        rec.imageWidth = int16_t(width);
        rec.imageHeight = int16_t(height);
        rec.decImageWidth = int16_t(width);
        rec.decImageHeight = int16_t(height);
        ASSERT_TRUE(decode::reallocRawBuffers(rec, width, height, true));
        area->bBufferReady = 1;
        area->UpdateViewLayer(area->tileAt(index));
    }

    kit::ScreenFacts saved = kit::Screen::main().facts();
    std::optional<kit::TestClock> clock;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
    std::optional<kit::SyntheticTouches> fingers;
    std::shared_ptr<AreaHost> host = std::make_shared<AreaHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
    std::shared_ptr<AddrItem> item;
    decode::VideoView* area = nullptr;
};

// A 4-channel recorder logged in once for all its channels (each frame names its channel).
std::shared_ptr<AddrItem> perChannelRecorder(int channels = 4) {
    auto item = makeDevice("Recorder", 1);
    item->webServerID = 40;
    item->isLoginMode = 2;
    item->videoSupportCH = channels;
    item->loginState = 5;
    return item;
}

// The recorder shows channel `channel` alone, as the channel switch leaves it, with the channel
// reported by the frames' status (`listMode` 1: the device names the channels of its split).
void showChannelAlone(VideoViewController& view, int channel) {
    view.sendDeviceCommand(2, channel - 1, 1, true, false, false);
    auto record = view.liveInfoRecord(1);
    record->cmdChannel = uint8_t(channel);
    record->listMode = 1;
}

}  // namespace

// Zoomed in, the strip stops paging so the finger pans the picture; back at the smallest zoom
// the recorder's channels page by finger again.
TEST_F(AreaAnswers, TheStripPagesAgainAfterAPinchInAndOut) {
    open(perChannelRecorder());
    showChannelAlone(*view, 1);
    settle();
    ASSERT_EQ(area->displayMode, 1);
    decode::ScrollBackView* strip = area->getBackScrollView();
    ASSERT_TRUE(strip);
    area->openScaleMode();
    ASSERT_TRUE(area->bScaleModeOpen);
    // Larger than the view: it opens at its smallest zoom, fitted.
    drawTile(0, 640, 480);
    ASSERT_TRUE(area->bLoadScrollView);
    auto zoom = view->imgScrollView();
    ASSERT_GT(zoom->maximumZoomScale, zoom->minimumZoomScale);
    EXPECT_TRUE(strip->scrollEnabled);

    fingers->pinch(centerOf(*zoom), 40, 200);
    settle();
    ASSERT_GT(zoom->zoomScale(), zoom->minimumZoomScale);
    EXPECT_FALSE(strip->scrollEnabled) << "zoomed in: the finger pans the picture";
    fingers->pinch(centerOf(*zoom), 200, 20);
    settle();
    ASSERT_EQ(zoom->zoomScale(), zoom->minimumZoomScale);
    EXPECT_TRUE(strip->scrollEnabled) << "at the smallest zoom the strip pages again";
}

// The area's press-and-hold PTZ (a channel that takes it) starts a held move and, released,
// stops it; a channel without it sends nothing.
TEST_F(AreaAnswers, PressAndHoldPTZStartsAndStopsAHeldMove) {
    auto camera = makeDevice("Dome");
    camera->loginState = 5;
    open(camera);
    view->setCommandSender([](ZKV::_tagZKV_CGIInfo&, std::string&) { return 1; });  // no camera behind
    auto record = [&] { return view->liveInfoRecord(1); };
    record()->capability.bValid = 1;

    area->ptzButtonTouchDown(55);
    EXPECT_FALSE(view->bJoystickCmd) << "the channel takes no press-and-hold";
    EXPECT_FALSE(area->bPTZActionStart);

    reinterpret_cast<uint8_t*>(&record()->capability.ch[0])[48] = 1;  // press-and-hold PTZ
    area->ptzButtonTouchDown(55);
    EXPECT_TRUE(view->bJoystickCmd);
    EXPECT_EQ(view->iCmdActionID, 7);
    EXPECT_EQ(view->iCmdIndex, 55);
    area->stopPTZCommand();
    EXPECT_FALSE(view->bJoystickCmd);
    EXPECT_EQ(view->iCmdIndex, 47) << "the stop";
    EXPECT_FALSE(area->bPTZActionStart);
}

// A panel opened under the picture moves the video area up; the zoom view inside it moves down
// as far and is shorter by twice that, so the zoomed picture stays where it was, clear of the
// panel.
TEST_F(AreaAnswers, AnOpenPanelKeepsTheZoomViewWhereItWas) {
    open(perChannelRecorder());
    showChannelAlone(*view, 1);
    settle();
    area->openScaleMode();
    view->toggleSecondPanel(kPanelChannel, true);
    settle();
    ASSERT_TRUE(view->bViewOffset);
    drawTile(0);
    ASSERT_TRUE(area->bLoadScrollView);
    EXPECT_EQ(view->imgScrollView()->frame(), (kit::Rect{0, 30, 320, 480 - 20 - 44 - 55 - 60}));
}

// Zoom opens only on a channel that may be shown: not lost, not denied, not too large to
// decode, and not covert unless this user may see covert channels.
TEST_F(AreaAnswers, ZoomOpensOnlyOnAChannelThatMayBeShown) {
    struct Row {
        const char* name;
        uint16_t lost, denied, covert;  // masks of the record, bit n - 1 for channel n
        uint8_t marks;                  // the tile's status marks
        uint8_t covertUnlock;
        bool opens;
    } rows[] = {
        {"a clean channel", 0, 0, 0, 0, 0, true},
        {"video loss", 2, 0, 0, 0, 0, false},
        {"denied to this user", 0, 2, 0, 0, 0, false},
        {"too large to decode", 0, 0, 0, decode::kOsdVideoOver, 0, false},
        {"covert", 0, 0, 2, decode::kOsdCovered, 0, false},
        {"covert, shown to this supervisor", 0, 0, 2, decode::kOsdCovered, 1, true},
    };
    open(perChannelRecorder());
    showChannelAlone(*view, 2);
    settle();
    ASSERT_EQ(view->getGroupCurrentIndex(), 1);
    for (const Row& r : rows) {
        {
            auto record = view->liveInfoRecord(1);
            record->vlossMask = r.lost;
            record->blockedMask = r.denied;
            record->covertMask = r.covert;
            record->bCovertUnlock = r.covertUnlock;
        }
        table[1].osdStatus = r.marks;
        area->closeScaleMode();
        area->openScaleMode();
        EXPECT_EQ(area->bScaleModeOpen, r.opens) << r.name;
    }
}

// The status tip sits under the navigation bar, lower on taller phones, at the top for a
// recorder's talk; in landscape at the bottom. The area asks for it when the picture's size
// is known, the rotation when it ends.
TEST_F(AreaAnswers, TheStatusTipIsPlacedForTheScreenAndTalk) {
    struct Row {
        const char* name;
        double width, height, statusBar;
        bool notched, recorderTalk;
        kit::Rect expected;
    } rows[] = {
        {"480-point phone", 320, 480, 20, false, false, {10, 74, 310, 30}},
        {"568-point phone", 320, 568, 20, false, false, {10, 114, 300, 30}},
        {"notched phone", 390, 844, 47, true, false, {10, 141, 370, 30}},
        {"a recorder's talk", 390, 844, 47, true, true, {10, 101, 370, 20}},
    };
    for (const Row& r : rows) {
        host->env.wWindow = r.width;
        host->env.hWindow = r.height;
        host->env.fStatusHeight = r.statusBar;
        host->env.notchedPhone = r.notched;
        open(r.recorderTalk ? makeDevice("Recorder", 1) : makeDevice("Camera"));
        view->bAudioOutMode = r.recorderTalk;
        area->ImageInfo(640, 360, -1);
        settle();
        EXPECT_EQ(view->liveInfo->frame(), r.expected) << r.name;
    }

    // Landscape: 15 points above the bottom, across the middle.
    host->env = {};
    host->env.appPreviewTempPath = host->previews;
    open(makeDevice("Camera"));
    {
        auto record = view->liveInfoRecord(1);
        record->bInfoLabel = 1;
        std::strcpy(record->liveText, "Lens cleaning");
    }
    ASSERT_TRUE(window->deviceDidRotate(kit::Orientation::LandscapeLeft));
    settle();
    const kit::Rect bounds = view->view()->bounds();
    const kit::Rect tip = view->liveInfo->frame();
    EXPECT_FALSE(view->liveInfo->isHidden());
    EXPECT_EQ(tip.midX(), bounds.midX());
    EXPECT_EQ(tip.maxY(), bounds.height() - 15);
}

// Where the home screen plays downloads the landscape button switches between the picture's
// own shape and the full screen, and the picture follows.
TEST_F(AreaAnswers, InPlaybackUseTheRatioButtonReshapesThePicture) {
    host->playbackUse = true;
    open(makeDevice("Camera"));
    kit::Button* button = area->landscapeMenuButton();
    ASSERT_TRUE(button);
    ASSERT_TRUE(window->deviceDidRotate(kit::Orientation::LandscapeLeft));
    settle();
    area->ImageInfo(640, 360, -1);
    settle();
    // Landscape starts keeping the picture's shape; the button offers filling the screen.
    ASSERT_TRUE(area->bLandScapeRatio);
    ASSERT_EQ(area->rectImage, area->rectImageLandscape_ratio);
    ASSERT_NE(area->rectImageLandscape_ratio, area->rectImageLandscape_full);
    EXPECT_EQ(button->image().name(), decode::overlayIcon("scale_full").name());
    button->setHidden(false);
    fingers->tap(centerOf(*button));
    settle();
    EXPECT_FALSE(area->bLandScapeRatio);
    EXPECT_EQ(area->rectImage, area->rectImageLandscape_full);
    EXPECT_EQ(button->image().name(), decode::overlayIcon("scale_ratio").name());
    fingers->tap(centerOf(*button));
    settle();
    EXPECT_EQ(area->rectImage, area->rectImageLandscape_ratio);
}

// The tile shown alone fails: talk ends, PTZ is withdrawn with its bar, and the drop menu
// closes with its button disabled.
TEST_F(AreaAnswers, TheTileShownAloneFailingEndsItsControls) {
    open(perChannelRecorder());
    showChannelAlone(*view, 1);
    settle();
    auto menu = view->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->isEnabled());
    view->toggleDropView();
    settle();
    ASSERT_TRUE(view->bDropViewShow());
    view->bPTZFunctionPermit = true;
    view->updateLivePanelButtonEnable(kBarPTZ, true);
    view->toggleSecondPanel(kPanelPTZ, true);
    settle();
    ASSERT_EQ(view->getSecondPanel(), kPanelPTZ);
    view->bAudioOutMode = true;

    view->updateMultiSubItemStatus(0, 1);
    settle();
    EXPECT_FALSE(view->bAudioOutMode) << "talk ended";
    EXPECT_FALSE(view->bPTZFunctionPermit);
    EXPECT_FALSE(view->livePanel->isButtonEnabled(kBarPTZ));
    EXPECT_EQ(view->getSecondPanel(), kPanelNone) << "the PTZ bar closed";
    EXPECT_FALSE(view->bDropViewShow());
    EXPECT_FALSE(menu->isEnabled());
}

// PTZ withdrawn from the channel shown (here by its video loss): the bottom bar's PTZ button
// stays for what else the bar carries, or goes with the bar.
TEST_F(AreaAnswers, WithoutPTZThePTZButtonStaysOnlyForTheBarsOtherFunctions) {
    struct Row {
        const char* name;
        bool recorder;
        std::function<void(AddrItem&, app::_tagZKV_LiveCH&)> facts;
        bool stays;
    } rows[] = {
        {"camera with stream profiles", false, [](AddrItem& e, auto&) { e.supportProfile = 1; }, true},
        {"plain camera", false, [](AddrItem&, auto&) {}, false},
        {"recorder with relays", true, [](AddrItem&, auto& r) { r.bAlarmOutCtrl = 1; }, true},
        {"plain recorder", true, [](AddrItem&, auto&) {}, false},
    };
    for (const Row& r : rows) {
        auto entry = makeDevice("Device", r.recorder ? 1 : 0);
        entry->loginState = 5;
        open(entry);
        {
            auto record = view->liveInfoRecord(1);
            record->curChannel = 1;
            record->cmdChannel = 1;
            record->vlossMask = 1;
            r.facts(*entry, *record);
        }
        view->updateLivePanelButtonEnable(kBarPTZ, true);
        view->toggleSecondPanel(kPanelPTZ, true);
        settle();
        ASSERT_EQ(view->getSecondPanel(), kPanelPTZ) << r.name;

        view->applyStatusRefreshes(liveview::kRefreshDVRStatusIcon, entry, nullptr);
        settle();
        EXPECT_EQ(view->livePanel->isButtonEnabled(kBarPTZ), r.stays) << r.name;
        EXPECT_EQ(view->getSecondPanel(), r.stays ? kPanelPTZ : kPanelNone) << r.name;
    }
}

namespace {

class AreaAnswersWithTheDevice : public AreaAnswers {
protected:
    bool manualClock() const override { return false; }
};

// A frame of `channel` as a recorder's shared stream carries it, its status naming the lost
// channels as text.
ZKV::_tagZKV_BITSTREAM_PROPERTIES statusFrame(int channel, const char* lost) {
    ZKV::_tagZKV_BITSTREAM_PROPERTIES f{};
    f.bMultiSubChannel = uint8_t(channel);
    f.bTextMode = 2;
    std::strcpy(f.szChannel, "1,2,3,4");
    std::strcpy(f.szVLoss, lost);
    return f;
}

char* heapCopy(const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

// A Wi-Fi recorder's channels without a camera are drawn black and the first free one offers to
// add a camera; a channel's remove mark asks first, and only Yes reaches the device.
TEST_F(AreaAnswersWithTheDevice, AWiFiRecordersEmptyChannelsAndTheRemovalOfItsCamera) {
    testsupport::DevSim device(R"({"listeners": [{"name": "http", "protocol": "device", "port": 0}],
        "http": {"auth": {"user": "admin", "password": "admin123", "realm": "KORVEL"}, "routes": [],
                 "default": {"body_lines": ["0", "OK"]}}})");
    ASSERT_TRUE(device.ok()) << device.error();
    auto recorder = perChannelRecorder();
    recorder->bWiFiNVR = 1;
    recorder->setIpAddress("127.0.0.1");
    recorder->setPort(std::to_string(device.port()));
    recorder->setUserName("admin");
    recorder->setPassword("admin123");
    open(recorder);
    ASSERT_EQ(area->groupCount(), 4);
    // The free channels as the login-time query left them.
    view->liveInfoRecord(1)->capability.pWiFiChannel = heapCopy("CH3,CH4");
    auto frames = [&](const char* lost) {
        std::lock_guard guard(view->lockThreadSync);
        for (int ch = 1; ch <= 4; ++ch) view->updateLiveStatus(statusFrame(ch, lost), 0, -1, recorder, nullptr);
    };
    auto icon = [&](int tile) { return area->tileAt(tile)->getIconStatus(); };

    frames("3,4");
    settle();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(area->tileAt(i)->bBlackDraw, i >= 2) << "tile " << i;
    EXPECT_EQ(icon(2), decode::kIconAddChannel) << "the first free channel offers to add a camera";
    EXPECT_EQ(icon(3), 0);
    drawTile(2);
    EXPECT_TRUE(area->tileAt(2)->contents().isNull()) << "an empty channel stays black";
    EXPECT_EQ(icon(2), decode::kIconAddChannel);

    // A camera joined channel 3: its pictures show, and channel 4 offers the next.
    frames("4");
    settle();
    EXPECT_FALSE(area->tileAt(2)->bBlackDraw);
    EXPECT_EQ(icon(2), 0);
    EXPECT_EQ(icon(3), decode::kIconAddChannel);
    drawTile(2);
    EXPECT_FALSE(area->tileAt(2)->contents().isNull());

    // The removal marks on the channels with a camera; a tap on channel 2's asks first.
    area->updateRemoveSelectStatus(true);
    ASSERT_EQ(icon(1), decode::kIconRemove);
    auto ask = [&] {
        fingers->tap(centerOf(*area->tileAt(1)->iconView()));
        settle();
        return dynamic_cast<kit::AlertController*>(view->presentedViewController());
    };
    kit::AlertController* question = ask();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message(), "Are you sure you want to remove the device?");
    ASSERT_TRUE(question->chooseAction("No"));
    settle();
    EXPECT_TRUE(device.captured().empty());
    question = ask();
    ASSERT_TRUE(question);
    ASSERT_TRUE(question->chooseAction("Yes"));
    ASSERT_TRUE(view_test::runMainUntil([&] {
        auto* answer = dynamic_cast<kit::AlertController*>(view->presentedViewController());
        return answer && answer->message() == "Remove device success";
    })) << device.log();
    const auto requests = device.captured();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("NVR.Camera.CH2.MAC=000000000000"), std::string::npos) << requests[0];
    EXPECT_STREQ(view->liveInfoRecord(1)->capability.pWiFiChannel, "CH2,CH3,CH4");
}

namespace {

const char* kAnsweringDevice = R"({"listeners": [{"name": "http", "protocol": "device", "port": 0}],
    "http": {"auth": {"user": "admin", "password": "admin123", "realm": "KORVEL"}, "routes": [],
             "default": {"body_lines": ["0", "OK"]}}})";

void reach(AddrItem& entry, const testsupport::DevSim& device) {
    entry.setIpAddress("127.0.0.1");
    entry.setPort(std::to_string(device.port()));
    entry.setUserName("admin");
    entry.setPassword("admin123");
}

}  // namespace

// One channel of a multi-device view shown alone: the menu button is enabled, an open audio
// panel closes, zoom opens, the recorder is asked once what camera the channel carries, and the
// audio button is selected for the sub item's audio only where the channel cannot talk.
TEST_F(AreaAnswersWithTheDevice, AMultiDeviceViewsChannelShownAlone) {
    testsupport::DevSim device(kAnsweringDevice);
    ASSERT_TRUE(device.ok()) << device.error();
    auto nvr = makeDevice("NVR", 1);
    nvr->webServerID = 98;
    nvr->isLoginMode = 2;
    nvr->videoSupportCH = 4;
    reach(*nvr, device);
    auto mute = makeDevice("Camera that cannot talk");
    auto talking = makeDevice("Camera that talks");
    talking->webServerID = 23;
    auto multi = std::make_shared<MultiItem>();
    multi->name = "Yard";
    multi->subItems = {makeSub(nvr, 1, 2, 1), makeSub(mute, 2, 1, 2), makeSub(talking, 3, 1, 3)};
    for (const auto& sub : multi->subItems) {
        sub->bLogined = true;
        sub->bAudioOn = true;
        sub->bCurrentAudio = true;
    }
    open(nullptr, multi);
    auto menu = view->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->isEnabled()) << "no channel alone yet";
    view->toggleSecondPanel(kPanelAudio, false);
    settle();
    ASSERT_EQ(view->getSecondPanel(), kPanelAudio);

    auto showAlone = [&](int index) {
        view->curSingleIndex = index;
        area->displayMode = 1;
        view->updateSingleModeStatus();
        settle();
    };
    auto typeQueries = [&] {
        size_t n = 0;
        for (const std::string& request : device.captured())
            n += request.find("category=NVR.Camera.CH2.Vendor") != std::string::npos;
        return n;
    };
    showAlone(0);
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_EQ(view->getSecondPanel(), kPanelNone) << "the audio panel closed";
    ASSERT_TRUE(view_test::runMainUntil([&] { return typeQueries() == 1 && view->workersRunning() == 0; }))
        << device.log();
    showAlone(0);
    EXPECT_EQ(typeQueries(), 1u) << "asked once";

    view->bAudioOn = true;
    showAlone(1);
    EXPECT_TRUE(area->bScaleModeOpen);
    EXPECT_TRUE(view->livePanel->isButtonSelected(kBarAudio)) << "the channel's audio plays";
    showAlone(2);
    EXPECT_FALSE(view->livePanel->isButtonSelected(kBarAudio)) << "the button talks instead";
}

// Two fingers on a tile of the recorder's paged split zoom its camera (the tiles hand the touches
// they do not keep to the live view), and the picture shows the command's icon.
TEST_F(AreaAnswers, TwoFingersOnTheStripsTilesZoomAndShowTheCommandsIcon) {
    open(perChannelRecorder());
    ASSERT_TRUE(area->getBackScrollView());
    view->bPTZFunctionPermit = true;
    view->setCommandSender([](ZKV::_tagZKV_CGIInfo&, std::string&) { return 1; });  // no recorder behind
    decode::VideoDisplayView* tile = area->tileAt(0);
    ASSERT_TRUE(tile);
    fingers->pinch(centerOf(*tile), 20, 160);
    kit::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(area->imgPtzCmd);
    EXPECT_EQ(area->imgPtzCmd->superview(), area);
    EXPECT_EQ(area->imgPtzCmd->image().name(), decode::overlayIcon("zoom_in").name());
}

// The titles the recorder names reach its tiles; the information panel hides them while it is
// over the tiles.
TEST_F(AreaAnswersWithTheDevice, ChannelTitlesOnTheTilesHideUnderTheInformationPanel) {
    testsupport::DevSim device(R"({"listeners": [{"name": "http", "protocol": "device", "port": 0}],
        "http": {"auth": {"user": "admin", "password": "admin123", "realm": "KORVEL"}, "routes": [
          {"path": "/cgi-bin/user/Config.cgi", "query_contains": "DVR.Camera", "body_lines": ["0", "OK",
            "DVR.Camera.CH1.Title=Front door", "DVR.Camera.CH2.Title=Yard", "DVR.Camera.CH3.Title=Garage",
            "DVR.Camera.CH4.Title=Hall"]}],
          "default": {"body_lines": ["0", "OK"]}}})");
    ASSERT_TRUE(device.ok()) << device.error();
    auto recorder = perChannelRecorder();
    recorder->bShowTitle = 1;
    reach(*recorder, device);
    open(recorder);
    recorder->cgiAction = 0x010;  // the login left the titles to ask
    view->startCGIThread(nullptr);
    ASSERT_TRUE(view_test::runMainUntil([&] { return recorder->cgiAction == 0 && view->workersRunning() == 0; }));
    settle();
    const char* titles[] = {"Front door", "Yard", "Garage", "Hall"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(area->tileAt(i)->getTitle().value_or(""), titles[i]) << "tile " << i;
    drawTile(0);
    const kit::Label& title = area->tileAt(0)->titleLabel();
    ASSERT_FALSE(title.isHidden());

    view->liveBar.dropMask = 2;
    view->toggleDropView();
    settle();
    view->toggleInfoPanel(false);
    settle();
    ASSERT_TRUE(view->bInfoPanelShow());
    EXPECT_TRUE(title.isHidden()) << "under the panel";
    view->closeDropView(false);
    settle();
    EXPECT_FALSE(title.isHidden());
}

// A recorder composing its own split shows one channel: switching to another names it.
TEST_F(AreaAnswers, ARecordersComposedPictureNamesTheChannelShown) {
    auto recorder = makeDevice("Recorder", 1);
    recorder->webServerID = 98;
    recorder->videoSupportCH = 4;
    recorder->loginState = 5;
    auto names = std::make_shared<app::DVRCameraTable>();
    std::memset(names->data(), 0, sizeof(app::DVRCameraTable));
    std::strcpy((*names)[0].title, "Front door");
    std::strcpy((*names)[1].title, "Yard");
    recorder->setPDVRCamera(names);
    open(recorder);
    {
        auto record = view->liveInfoRecord(1);
        record->curChannel = 1;
        record->listMode = 1;
    }
    view->sendDeviceCommand(2, 1, 1, true, false, false);
    ASSERT_TRUE(area->singleTitle());
    EXPECT_EQ(area->singleTitle()->text(), "Yard");
}

