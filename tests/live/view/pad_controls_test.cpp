// The controls of the tile shown full size on a 1366 x 1024 tablet, in the real root container
// with the live view's own wall: the split, channel and audio panels read that tile's device and
// live record, the listen switch makes it the audio tile, the audio channel, digital zoom and
// stream switch go on its session, the feature bar is a column beside it, its talk button holds
// the live view's touches, and fingers on it steer its camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "kit/Audio.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/client/frame_record.h"
#include "live/controls/AudioPanelView.h"
#include "live/controls/CHPanelView.h"
#include "live/controls/CutPanelView.h"
#include "live/controls/PTZPanel.h"
#include "live/controls/PTZPanelView.h"
#include "live/controls/PanelState.h"
#include "live/view/BKController.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadLiveWall.h"
#include "live/view/PadSessionRules.h"
#include "live/view/ReloginSeam.h"
#include "live_view_support.h"
#include "pad_root_support.h"

using namespace liveviewtest;
using namespace std::chrono_literals;
using namespace livecontrols;
namespace pad_rules = liveview::pad;

namespace {

constexpr float kRightReduce = 64;

// The dispatcher's commands noted instead of sent.
class ControlsView : public VideoViewController {
public:
    using VideoViewController::VideoViewController;
    void sendDeviceCommand(int action, int params, int from, bool vibration, bool, bool) override {
        sent.emplace_back(action, params);
    }
    std::vector<std::pair<int, int>> sent;
};

class ControlsHost : public RecordingHost, public liveview::LiveSessionHost {
public:
    bool tabletShell() const override { return true; }
    std::shared_ptr<TabletRootLink> tabletRoot() const override { return root.lock(); }
    decode::VideoEnvironment videoEnvironment() const override {
        decode::VideoEnvironment env;
        env.wWindow = 1024;
        env.hWindow = 1366;
        env.isPad = true;
        env.padRightHeightReduce = kRightReduce;
        return env;
    }
    void startPadLoginThread(const std::shared_ptr<LoginTileLink>&) override {}
    void setIsRequestCameraAccess(bool) override {}
    std::weak_ptr<TabletRootLink> root;
};

// The live view's lines are captured.
class RootHost : public PadRootTestHost<ControlsHost, ControlsView> {
public:
    RootHost(std::shared_ptr<ControlsHost> live, decode::_tagVIDEOCHANNELS* records)
        : PadRootTestHost(std::move(live), records) {
        onMade = [](ControlsView& view) {
            LiveClientCalls calls;
            calls.setParameter = &captureSetParameter;
            view.setLiveClientCalls(calls);
        };
    }
};

struct PadControls : ::testing::Test {
    kit::TestClock clock;
    kit::ScreenFacts saved = kit::Screen::main().facts();
    DecodeTable table;
    std::shared_ptr<ControlsHost> liveHost = std::make_shared<ControlsHost>();
    std::shared_ptr<RootHost> host = std::make_shared<RootHost>(liveHost, table.records.get());
    std::shared_ptr<BKController> root = std::make_shared<BKController>(host);
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>();
    PadLiveWall* wall = nullptr;
    ControlsView* view = nullptr;

    PadControls() {
        liveHost->pad = true;
        liveHost->root = root;
        showTabletRoot(*window, root);
        settle();
        wall = host->video ? host->video->padLiveWall() : nullptr;
        view = host->video.get();
        takeLines();
    }
    ~PadControls() override {
        kit::AudioSession::shared().setRecordPermission(std::nullopt);
        closeTabletRoot(*window, host->video.get(), saved);
    }
    void settle() { clock.advance(1s); }

    // `item` logged into the next free tile, live, and shown full size.
    std::shared_ptr<MyPadVideoView> fullSize(const std::shared_ptr<AddrItem>& item) {
        auto tile = wall->getValidViewForLive();
        EXPECT_TRUE(wall->padLoginAction(item, 0));
        tile->setIViewStatus(pad_rules::kLive);
        tile->showMyActivityIndicator(false);  // as its first picture does
        EXPECT_TRUE(wall->switchToLevel1(tile));
        settle();
        settle();
        return tile;
    }
    app::LiveCHRef record(const AddrItem& item) { return view->liveRecord(item.loginCH); }
    template <class Panel>
    std::shared_ptr<Panel> open(int id) {
        view->removeSecondPanel(false);
        settle();
        view->toggleSecondPanel(id, false);
        settle();
        return std::dynamic_pointer_cast<Panel>(view->toolbar(id));
    }
    // Pumps the main loop until `done` (the microphone's answer comes from another thread).
    bool pumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 5000 && !done(); ++i) {
            kit::RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }
};

std::shared_ptr<AddrItem> recorder(const std::string& name, int channels, int loginMode = 0) {
    auto item = makeDevice(name, 1);
    item->webServerID = 40;
    item->videoSupportCH = uint8_t(channels);
    item->isLoginMode = uint8_t(loginMode);
    return item;
}

}  // namespace

TEST_F(PadControls, SplitPanelOffersTheLayoutsOfTheFullSizeTilesDevice) {
    ASSERT_NE(wall, nullptr);
    struct Case {
        int channels, loginMode;
        std::vector<int> tags;
    };
    // The tablet passes the tile's entry: no full sequence, a 6-split only for a shared login.
    const Case cases[] = {
        {1, 0, {1018}},
        {16, 2, {1018, 200, 1019, 1020}},
        {16, 0, {1018, 1019, 1020}},
        {20, 1, {1018, 1019, 203, 1020}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        wall->switchToCutView();
        settle();
        fullSize(recorder("Rec" + std::to_string(n++), c.channels, c.loginMode));
        auto panel = open<CutPanelView>(kPanelSplit);
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->tags(), c.tags);
        // A column at the right edge, as high as the window less the right-hand reduction.
        const double right = view->view()->bounds().width();
        EXPECT_EQ(panel->frame(), (kit::Rect{right - 52, 0, 52, 1024 - kRightReduce}));
        EXPECT_DOUBLE_EQ(panel->alpha(), 0.8);
        // A tap asks the dispatcher for the layout.
        view->sent.clear();
        panel->ButtonClicked(c.tags.back());
        EXPECT_EQ(view->sent, (std::vector<std::pair<int, int>>{{2, c.tags.back()}}));
    }
    // Back on the wall the panel closes and offers nothing of a device.
    view->removeSecondPanel(false);
    wall->switchToCutView();
    settle();
    EXPECT_EQ(view->padSingleView(), nullptr);
    view->toggleSecondPanel(kPanelSplit, false);
    settle();
    auto panel = std::dynamic_pointer_cast<CutPanelView>(view->toolbar(kPanelSplit));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->tags(), (std::vector<int>{1018}));
}

TEST_F(PadControls, ChannelPanelFollowsTheTilesRecordAndPicture) {
    ASSERT_NE(wall, nullptr);
    auto item = recorder("Rec20", 20);
    auto tile = fullSize(item);
    {
        auto r = record(*item);
        ASSERT_TRUE(r);
        r->vlossMask = 1u << 2;  // channel 3 lost
        r->curChannel = 7;
    }
    tile->setOsdStatus(4, decode::kOsdVideoOver, true);  // channel 5 too large in the tile
    tile->displayMode = 1;
    auto panel = open<CHPanelView>(kPanelChannel);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->chCount, 20);
    // Sixteen a page down the column: two pages.
    EXPECT_EQ(panel->totalLevel, 2);
    EXPECT_LT(panel->button(16)->frame().maxY(), 1024 - kRightReduce);
    EXPECT_GE(panel->button(17)->frame().y(), 1024 - kRightReduce);
    for (int n : {1, 2, 4, 6, 20}) {
        EXPECT_TRUE(panel->button(n)->isEnabled()) << n;
        EXPECT_DOUBLE_EQ(panel->button(n)->alpha(), 1.0) << n;
    }
    for (int n : {3, 5}) {
        EXPECT_FALSE(panel->button(n)->isEnabled()) << n;
        EXPECT_DOUBLE_EQ(panel->button(n)->alpha(), 0.3) << n;
    }
    EXPECT_EQ(panel->selectedChannel(), 7);
    // Enabling by hand shows it on the tablet.
    view->updateCHPanelButtonEnable(2, false);
    EXPECT_DOUBLE_EQ(panel->button(2)->alpha(), 0.3);
    view->updateCHPanelButtonEnable(2, true);
    EXPECT_DOUBLE_EQ(panel->button(2)->alpha(), 1.0);
    // A tap switches the channel through the dispatcher.
    view->sent.clear();
    panel->ButtonClicked(6);
    EXPECT_EQ(view->sent, (std::vector<std::pair<int, int>>{{2, 5}}));
}

TEST_F(PadControls, ListenSwitchMakesTheTileTheAudioTileWithAChannelFromItsMask) {
    ASSERT_NE(wall, nullptr);
    auto item = makeDevice("Cam");
    item->audioSupportCH = 1;
    item->audioActiveCH = 0;
    auto tile = fullSize(item);
    tile->audioCHMask = 4;  // only bit 2: channel 3
    wall->setAudioView(nullptr);
    auto panel = open<AudioPanelView>(kPanelAudio);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->speakerSupport) << "the tablet's talk is the bar's";
    EXPECT_EQ(panel->chCount(), 1);
    EXPECT_FALSE(panel->button(kAudioListenTag)->isSelected());
    EXPECT_EQ(panel->button(kAudioListenTag)->image(kit::StateNormal).name(), "live_audio_off");
    takeLines();

    panel->ButtonClicked(kAudioListenTag);
    EXPECT_EQ(view->getAudioView(), tile);
    EXPECT_TRUE(panel->button(kAudioListenTag)->isSelected());
    EXPECT_EQ(takeLines(), (std::vector<Line>{{item->loginCH, "audio_ch", "3"}}));
    EXPECT_EQ(item->audioActiveCH, 3);
    // The device keeps its channel the next time; off clears the audio tile.
    panel->ButtonClicked(kAudioListenTag);
    EXPECT_EQ(view->getAudioView(), nullptr);
    panel->ButtonClicked(kAudioListenTag);
    EXPECT_EQ(view->getAudioView(), tile);
    EXPECT_TRUE(takeLines().empty());

    // A panel opened while the tile is the audio tile shows the switch on.
    panel = open<AudioPanelView>(kPanelAudio);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->button(kAudioListenTag)->isSelected());
}

TEST_F(PadControls, RecorderAudioChannelsFollowTheTileAndHoldItsOwnReports) {
    ASSERT_NE(wall, nullptr);
    auto item = recorder("Nvr", 4);
    item->webServerID = 98;
    item->audioActiveCH = 1;
    auto tile = fullSize(item);
    {
        auto r = record(*item);
        r->vlossMask = 1u << 3;  // channel 4 lost
        std::strcpy(r->capability.chAudioInList, "1,0,1,1");
    }
    wall->setAudioView(tile);
    auto panel = open<AudioPanelView>(kPanelAudio);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->chCount(), 4);
    const bool enabled[] = {true, false, true, false};
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(panel->button(n)->isEnabled(), enabled[n - 1]) << n;
    EXPECT_EQ(panel->curIndex(), 1);
    // The tile learns which of its channels give audio.
    EXPECT_EQ(tile->getAudioCHMask() & 0xF, 0x5u);

    takeLines();
    panel->ButtonClicked(3);
    EXPECT_EQ(takeLines(), (std::vector<Line>{{item->loginCH, "audio_ch", "3"}}));
    EXPECT_EQ(panel->curIndex(), 3);
    EXPECT_TRUE(tile->isSkipAudioCHStatus) << "the tile's flag, not the phone's";
    EXPECT_FALSE(view->bSkipAudioCHStatus);
    clock.advance(9s);
    EXPECT_TRUE(tile->isSkipAudioCHStatus);
    clock.advance(2s);
    EXPECT_FALSE(tile->isSkipAudioCHStatus);
    // The same channel again sends nothing.
    panel->ButtonClicked(3);
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(PadControls, DigitalZoomAndStreamSwitchGoOnTheTilesSession) {
    ASSERT_NE(wall, nullptr);
    auto item = recorder("Nvr", 4);
    item->webServerID = 98;
    auto tile = fullSize(item);
    {
        auto r = record(*item);
        r->cmdChannel = 2;
        r->imageInfo[0].imgWidth = 1280;
        r->imageInfo[0].imgHeight = 720;
    }
    takeLines();
    view->handleEPTZCommand(0, false);
    const int ch = item->loginCH;
    EXPECT_EQ(takeLines(),
              (std::vector<Line>{{ch, "nvr_ch", "2"}, {ch, "Resolution", "ROI_VGA"}, {ch, "video_path", "direct"}}));
    EXPECT_TRUE(tile->isSkipEPTZStatus);
    EXPECT_FALSE(view->bSkipEPTZStatus);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&record(*item)->capability.ch[0])[37], 1) << "electronic zoom on";
    clock.advance(3s);
    EXPECT_FALSE(tile->isSkipEPTZStatus);
    view->handleEPTZCommand(0, false);
    EXPECT_EQ(takeLines()[1], (Line{ch, "Resolution", "hd720p"}));

    // The lightweight camera switches the tile's own stream by a new login.
    wall->switchToCutView();
    settle();
    auto lite = makeDevice("Lite");
    lite->webServerID = 0xFFFD;
    auto login = std::make_shared<live_login_info>();
    std::snprintf(login->login_path, sizeof login->login_path, "/live/stream1");
    lite->setPLoginStruct(login);
    auto liteTile = fullSize(lite);
    liteTile->channelRecords()[0].record = 1;
    EXPECT_FALSE(view->padSwitchLiteStream()) << "not while the tile records";
    liteTile->channelRecords()[0].record = 0;
    ASSERT_TRUE(view->padSwitchLiteStream());
    EXPECT_STREQ(login->login_path, "/live/stream0");
    EXPECT_EQ(lite->streamPath, 2);
    EXPECT_NE(liteTile->iViewStatus(), pad_rules::kLive);
}

TEST_F(PadControls, TalkButtonBelongsToTheTileAndHoldsTheLiveViewsTouches) {
    ASSERT_NE(wall, nullptr);
    auto item = makeDevice("Cam");
    auto tile = fullSize(item);
    record(*item)->capability.bValid = 1;
    // The device's talk socket: one end of a local pair, read as the device reads it. The
    // device answers the talk request only once the button's touches are checked: the sender
    // meanwhile waits for it and holds nothing the button's release needs.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    struct Device {
        int fd;
        std::thread reader{[fd = fd] {
            char buffer[4096];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        }};
        ~Device() {
            ::shutdown(fd, SHUT_RDWR);
            reader.join();
            ::close(fd);
        }
    } device{pair[1]};
    struct Answer {
        std::promise<int> socket;
        bool given = false;
        void give(int fd) {
            if (!given) socket.set_value(fd);
            given = true;
        }
        ~Answer() { give(-1); }
    } answer;
    view->setTalkConnector(
        [late = answer.socket.get_future().share()](ZKV::_tagZKV_CGIInfo&) { return late.get(); });
    kit::AudioSession::shared().setRecordPermission(kit::AudioSession::Permission::Granted);
    view->speakerCommand();
    ASSERT_TRUE(pumpUntil([&] { return view->bAudioOutMode.load(); }));
    kit::Button* talk = nullptr;
    for (const auto& v : tile->subviews())
        if (v->tag() == 101) talk = dynamic_cast<kit::Button*>(v.get());
    ASSERT_TRUE(talk);
    EXPECT_FALSE(talk->isHidden());
    EXPECT_EQ(talk->center(), tile->bounds().center());

    kit::SyntheticTouches fingers(*window, &clock);
    const kit::Point at = talk->convertPointTo(talk->bounds().center(), nullptr);
    fingers.down(0, at);
    EXPECT_TRUE(tile->bAudioOutStart);
    EXPECT_FALSE(view->view()->isUserInteractionEnabled()) << "nothing else takes touches while talking";
    fingers.up(0);
    EXPECT_FALSE(tile->bAudioOutStart);
    EXPECT_TRUE(view->view()->isUserInteractionEnabled());

    // Talk off drops the tile's button, also while it is held.
    fingers.down(0, at);
    ASSERT_FALSE(view->view()->isUserInteractionEnabled());
    view->speakerCommand();
    EXPECT_TRUE(view->view()->isUserInteractionEnabled());
    EXPECT_FALSE(tile->bAudioOutStart);
    fingers.up(0);
    answer.give(pair[0]);
    // The sender ends on the program's clock.
    EXPECT_TRUE(pumpUntil([&] {
        clock.advance(100ms);
        return !view->speakController()->isRecording();
    }));
    EXPECT_FALSE(view->bAudioOutMode);
    for (const auto& v : tile->subviews()) EXPECT_NE(v->tag(), 101);
}

TEST_F(PadControls, FeatureBarIsAColumnBesideTheTileAndUsesItsZoomAndRecording) {
    ASSERT_NE(wall, nullptr);
    auto item = makeDevice("Cam");
    item->webServerID = 40;
    auto tile = fullSize(item);
    tile->displayMode = 1;
    tile->isPTZFunctionPermit = true;
    {
        auto r = record(*item);
        r->capability.bValid = 1;
        auto* flags = reinterpret_cast<uint8_t*>(&r->capability.ch[0]);
        flags[kRowPTZ] = flags[kRowZoom] = flags[kRowFocus] = flags[kRowIRControl] = 1;
        flags[kRowAutoMove] = flags[kRowAutoMoveOn] = 1;
        r->capability.ch[0].focusZone.spare[1] = 1;
    }
    view->toggleSecondPanel(kPanelPTZ, false);
    settle();
    auto drawn = std::dynamic_pointer_cast<PTZPanelView>(view->ptzPanel);
    ASSERT_TRUE(drawn);
    const double right = view->view()->bounds().width();
    EXPECT_EQ(drawn->frame(), (kit::Rect{right - 52, 0, 52, 1024 - kRightReduce}));
    EXPECT_FALSE(drawn->isPortrait());
    const std::vector<int> tags = view->featureBar()->tags();
    EXPECT_NE(std::find(tags.begin(), tags.end(), kTagIR), tags.end());
    EXPECT_NE(std::find(tags.begin(), tags.end(), kTagZoomIn), tags.end());
    // The bar's rebuild refreshed the channel: auto move and focus zone off, IR on (not off).
    {
        auto r = record(*item);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(&r->capability.ch[0])[kRowAutoMoveOn], 0);
        EXPECT_EQ(r->capability.ch[0].focusZone.spare[1], 0);
    }
    for (const PTZButton& b : view->featureBar()->buttons())
        if (b.tag == kTagIR) EXPECT_TRUE(b.status);
    EXPECT_TRUE(tile->getScaleMode()) << "a camera opens the tile's picture zoom";

    // The stream button is greyed while the tile (not the phone's slot) records the channel.
    item->supportProfile = 1;
    auto streamEnabled = [&] {
        for (const PTZButton& b : view->featureBar()->buttons())
            if (b.tag == kTagStream) return b.enabled ? 1 : 0;
        return -1;
    };
    tile->channelRecords()[0].record = 1;
    view->featureBar()->UpdateButtonPosition();
    EXPECT_EQ(streamEnabled(), 0);
    tile->channelRecords()[0].record = 0;
    table[0].record = 1;
    view->featureBar()->UpdateButtonPosition();
    EXPECT_EQ(streamEnabled(), 1);
    table[0].record = 0;
}

TEST_F(PadControls, FingersOnTheFullSizeTileSteerItsCamera) {
    ASSERT_NE(wall, nullptr);
    auto item = makeDevice("Cam");
    item->webServerID = 40;
    auto tile = fullSize(item);
    item->loginState = 2;  // playing
    kit::SyntheticTouches fingers(*window, &clock);
    const kit::Point middle = tile->convertPointTo(tile->bounds().center(), nullptr);
    const kit::Point right{middle.x + 35, middle.y};

    // Without the tile's PTZ permission a camera's drag sends nothing.
    view->setBPTZSwipeOn(true);
    fingers.drag(middle, right);
    settle();
    EXPECT_TRUE(view->sent.empty());

    // With it, a 35-point drag to the right is "left" at release (the picture follows the finger).
    tile->isPTZFunctionPermit = true;
    fingers.drag(middle, right);
    settle();
    EXPECT_EQ(view->sent, (std::vector<std::pair<int, int>>{{7, 54}}));
    view->setBPTZSwipeOn(false);
    view->sent.clear();

    // A recorder's swipe pages its channels and closes the open panel at once.
    wall->switchToCutView();
    settle();
    auto nvr = recorder("Nvr", 16, 0);
    nvr->webServerID = 98;
    auto nvrTile = fullSize(nvr);
    nvr->loginState = 2;
    {
        auto r = record(*nvr);
        r->bDVRLayout = 1;
        r->listMode = 1;
        r->cmdChannel = 1;
    }
    open<CutPanelView>(kPanelSplit);
    ASSERT_EQ(view->getSecondPanel(), kPanelSplit);
    const kit::Point at = nvrTile->convertPointTo(nvrTile->bounds().center(), nullptr);
    fingers.drag(at, {at.x - 120, at.y + 10});
    settle();
    EXPECT_EQ(view->getSecondPanel(), 0);
    EXPECT_EQ(view->sent, (std::vector<std::pair<int, int>>{{2, 201}}));
}

TEST_F(PadControls, OnlyTheAudioTileIsHeardAndARecorderTileFollowsItsChannel) {
    ASSERT_NE(wall, nullptr);
    auto output = std::make_shared<NullAudioOutput>();
    view->setAudioOutput(output);
    view->setBReadyShow(true);
    view->bAudioOn = true;
    app::g_live_audio_info.set({});
    auto first = fullSize(makeDevice("A"));
    wall->switchToCutView();
    settle();
    auto nvr = recorder("Nvr", 4, 1);
    nvr->webServerID = 98;
    nvr->audioActiveCH = 1;
    auto second = fullSize(nvr);
    wall->switchToCutView();
    settle();
    for (const auto& t : {first, second}) t->setIViewStatus(pad_rules::kLive);
    std::vector<uint8_t> mulaw(160, 0x7F);
    auto packet = [&](int loginCH, int channel) {
        live_audio_frame frame{mulaw.data(), uint32_t(mulaw.size()), 0, uint8_t(channel)};
        view->handleAudio(loginCH, frame);
        return output->packets.exchange(0);
    };

    wall->setAudioView(first);
    const int a = first->pCurItem()->loginCH, b = nvr->loginCH;
    EXPECT_EQ(packet(a, 0), 1) << "the audio tile's session is heard";
    EXPECT_EQ(packet(b, 1), 0) << "another tile's is not";
    first->setIViewStatus(pad_rules::kLiveHidden);
    EXPECT_EQ(packet(a, 0), 0) << "nor a tile that does not show";
    first->setIViewStatus(pad_rules::kLive);

    // A recorder tile: its sound's channel becomes the active one unless the tile holds its
    // reports; a channel too large for the decoder in the tile is not heard.
    wall->setAudioView(second);
    EXPECT_EQ(packet(b, 3), 1);
    EXPECT_EQ(nvr->audioActiveCH, 3);
    second->isSkipAudioCHStatus = true;
    EXPECT_EQ(packet(b, 2), 1);
    EXPECT_EQ(nvr->audioActiveCH, 3);
    second->setOsdStatus(1, decode::kOsdVideoOver, true);
    EXPECT_EQ(packet(b, 2), 0);
    settle();
}

TEST_F(PadControls, ATilesFinishedLoginPreparesOnlyThatTile) {
    ASSERT_NE(wall, nullptr);
    auto item = recorder("Rec9", 9, 2);
    item->cgiAction = 1;
    auto tile = wall->getValidViewForLive();
    ASSERT_TRUE(wall->padLoginAction(item, 0));
    const int barBefore = view->liveBar.recordMode;
    view->viewLiveInitDisplayForTile(tile);
    EXPECT_EQ(tile->displayMode, 9) << "a shared login of nine channels draws them split";
    EXPECT_EQ(record(*item)->bVlossImage, 1);
    EXPECT_EQ(view->liveBar.recordMode, barBefore) << "the phone's bar is not touched";
    EXPECT_FALSE(view->bPTZFunctionPermit);
}

TEST_F(PadControls, AudioPanelPagesSixteenButtonsOrSeventeenForSixteenChannels) {
    ASSERT_NE(wall, nullptr);
    struct Case {
        int channels, pages;
    };
    // The listen switch and one button a channel; a 16-channel recorder fits its 17 on one page.
    const Case cases[] = {{15, 1}, {16, 1}, {17, 2}, {31, 2}, {32, 3}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        wall->switchToCutView();
        settle();
        auto item = recorder("Nvr" + std::to_string(n++), c.channels);
        item->webServerID = 98;
        fullSize(item);
        auto panel = open<AudioPanelView>(kPanelAudio);
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->chCount(), c.channels);
        EXPECT_EQ(panel->totalLevel(), c.pages);
        EXPECT_EQ(panel->button(c.channels)->frame().x(), 4) << "a column";
    }
}
