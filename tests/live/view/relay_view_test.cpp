// The relay and preset panels opened from the live screen's feature bar, the relay taps reaching
// the simulated device's IO.cgi and the buttons following the device's status, and talk reaching
// the recorder channel picked on the channel panel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "device/CGIReplyRecords.h"
#include "kit/Audio.h"
#include "kit/Label.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/Window.h"
#include "live/client/frame_record.h"
#include "live/client/live_client.h"
#include "live/controls/AudioPanelView.h"
#include "live/controls/CHPanelView.h"
#include "live/controls/InformationPanelView.h"
#include "live/controls/LiveRelayView.h"
#include "live/controls/SpeakController.h"
#include "live/controls/TalkRecorder.h"
#include "live/controls/YEQLivePresetView.h"
#include "live/view/StatusRules.h"
#include "live/view/TalkRules.h"
#include "live_view_support.h"
#include "frame_test_host.h"
#include "tests/decode/view/ViewTestSupport.h"
#include "tests/support/DevSim.h"

using namespace liveviewtest;
using namespace livecontrols;
using namespace std::chrono_literals;

namespace {

// A list item as the capability reply leaves it in the live record (owned by the record).
ZKV::_tagZKV_AlarmItem* alarmItems(const std::vector<std::pair<const char*, const char*>>& kindAndChannel) {
    ZKV::_tagZKV_AlarmItem* head = nullptr;
    // The tail always points at the link to fill next, so items keep the order given, which the
    // tests rely on when they index buttons. An empty input never writes through it and gives back
    // null.
    ZKV::_tagZKV_AlarmItem** tail = &head;
    int n = 0;
    for (const auto& [kind, channel] : kindAndChannel) {
        // The empty braces zero the whole item, so the last one ends the list with a null pNext.
        auto* a = new ZKV::_tagZKV_AlarmItem{};
        std::snprintf(a->chInterface, sizeof a->chInterface, "%s", kind);
        std::snprintf(a->chChannel, sizeof a->chChannel, "%s", channel);
        const std::string name = "Output " + std::to_string(++n);
        // The name gets an allocation of its own, with room for the terminating zero, because the
        // local string ends with this pass of the loop.
        a->pName = new char[name.size() + 1];
        std::memcpy(a->pName, name.c_str(), name.size() + 1);
        *tail = a;
        tail = &a->pNext;
    }
    return head;
}

// Runs a live screen against a simulated device. A test calls open() first, then toggles panels
// with settle() after each, and uses tap() and targets() to compare what was pressed with what the
// device received.
class RelayScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }
    void SetUp() override {
        // A scenario that cannot be loaded ends the test here, before a screen is pointed at a
        // port that does not answer.
        ASSERT_TRUE(device.ok()) << device.error();
        fingers.emplace(*window, nullptr);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The audio session is shared by the whole process, so the grant made by the talk test is
        // taken back before another test runs.
        kit::AudioSession::shared().setRecordPermission(std::nullopt);
        if (view) {
            // Relogin is stopped and the commands are drained while the view still exists; only
            // then does it leave the window and lose its last owner here.
            view->stopRelogin();
            view->waitCommandsIdle(20s);
            view->view()->removeFromSuperview();
            std::weak_ptr<VideoViewController> gone = view;
            view.reset();
            // Work queued on the main loop may still hold the view, so the loop is run until the
            // weak pointer expires. A view alive after 20 seconds means something keeps a strong
            // reference to it.
            EXPECT_TRUE(view_test::runMainUntil([&] { return gone.expired(); }, 20)) << "the live screen was kept";
        }
        kit::RunLoop::main().runUntilIdle();
    }
    // The live screen of `entry`, reached at the simulated device, loaded and in the window.
    void open(std::shared_ptr<AddrItem> entry) {
        item = std::move(entry);
        item->setIpAddress("127.0.0.1");
        item->setPort(std::to_string(device.port()));
        item->setUserName("admin");
        item->setPassword("admin123");
        // The login state is set by hand and no Live_Login is called here. The panels are tested
        // without a stream, and tests that need frames or sound hand them in themselves.
        item->loginState = 2;
        view = makeCapturingView(host, table);
        view->setCurAddrItem(item);
        view->externInit();
        window->addSubview(view->view());
        view->viewLiveInitDisplay();
        window->layoutIfNeeded();
        // With no sender set, commands go out to the simulated device, where targets() finds them.
        view->setCommandSender(nullptr);
    }
    void settle() {
        // Queued work runs before the wait: an animation that is still only queued has not set
        // bAnimation, and the wait would end at once. The last layout gives tap() final positions
        // to aim at.
        kit::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(view_test::runMainUntil([&] { return !view->bAnimation(); }, 5));
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    void tap(kit::View& v) {
        // The touch lands on the centre of the view as it is laid out now, so a panel has to be
        // settled before one of its buttons is tapped.
        fingers->tap(v.convertPointTo(v.bounds().center(), nullptr));
        // Waiting for the command to finish keeps successive taps in order at the device and lets
        // a test read the captured requests straight afterwards.
        ASSERT_TRUE(view->waitCommandsIdle(20s)) << device.log();
        kit::RunLoop::main().runUntilIdle();
    }
    // Nothing clears the captured requests between calls, so the result covers the whole test so
    // far, in the order of arrival.
    std::vector<std::string> targets() const {
        std::vector<std::string> got;
        for (const auto& r : device.captured()) got.push_back(target(r));
        return got;
    }

    // Declared first and therefore destroyed last, after the view and the entry that point at its
    // port.
    testsupport::DevSim device{testsupport::readFile(VM_DEVSIM_SCENARIOS "/live-relay.json")};
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 568});
    std::optional<kit::SyntheticTouches> fingers;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
    std::shared_ptr<AddrItem> item;
};

}  // namespace

// The feature bar's relay button opens the real panel; a tap asks the device to switch the
// output over IO.cgi, and the button shows it on only once the device's status says so.
TEST_F(RelayScreen, RelayTapsReachTheDeviceAndButtonsFollowItsStatus) {
    open(makeDevice("Yard"));
    {
        // The capability is filled in by hand before the panel opens, since the panel builds its
        // buttons from this list. Items 2 and 3 share channel 3 but differ in interface, which
        // lets the test tell the two status masks apart.
        auto record = view->liveInfoRecord(1);
        record->capability.bValid = 1;
        record->bAlarmOutCtrl = 1;
        record->capability.pAlarmItem =
            alarmItems({{"Local", "CH1"}, {"Local", "CH2"}, {"Camera", "CH3"}, {"Local", "CH3"}, {"Camera", "CH17"}});
    }
    // The PTZ panel goes up first because the relay panel opens as the third level above it.
    view->toggleSecondPanel(kPanelPTZ, false);
    settle();
    view->toggleThirdPanel(kPanelRelay, 0);
    settle();
    auto relay = view->relayPanel();
    ASSERT_TRUE(relay) << "the panel factory made the relay panel, not a stand-in";
    EXPECT_EQ(relay->totalLevel, 2);
    // One button for each list item, in list order; the indexes used below depend on this count.
    ASSERT_EQ(relay->arrButton().size(), 5u);
    EXPECT_FALSE(relay->arrButton()[0]->isSelected());

    tap(*relay->arrButton()[0]);
    EXPECT_FALSE(relay->arrButton()[0]->isSelected()) << "not before the device reports it";
    {
        auto record = view->liveInfoRecord(1);
        // Bit n-1 stands for channel n. Local mask 1 turns on local CH1 (button 0), and camera
        // mask 0b100 turns on camera CH3 (button 2). Local CH3 (button 3) would need bit 2 of the
        // local mask, which is clear.
        record->alarmOutMask = 1;
        record->cameraAlarmOutMask = 0b100;
    }
    // The record was written by hand, so the refresh that brings it to the buttons is asked for by
    // hand too.
    view->applyStatusRefreshes(liveview::kRefreshLiveAlarmOutRelay, item, nullptr);
    EXPECT_TRUE(relay->arrButton()[0]->isSelected());
    EXPECT_TRUE(relay->arrButton()[2]->isSelected());
    EXPECT_FALSE(relay->arrButton()[3]->isSelected()) << "a local output reads the local bits";
    // Both buttons now show on, so these taps ask for value=0, whereas the first tap on button 0
    // asked for value=1. The item's "Camera" and "CH3" become interface=camera and ch=3.
    tap(*relay->arrButton()[0]);
    tap(*relay->arrButton()[2]);
    EXPECT_EQ(targets(), (std::vector<std::string>{
                             "/cgi-bin/user/IO.cgi?action=set&command=output&interface=local&ch=1&value=1",
                             "/cgi-bin/user/IO.cgi?action=set&command=output&interface=local&ch=1&value=0",
                             "/cgi-bin/user/IO.cgi?action=set&command=output&interface=camera&ch=3&value=0",
                         }))
        << device.log();
    EXPECT_TRUE(view->commandMessages.empty()) << testing::PrintToString(view->commandMessages);

    // Closed, the panel is gone and a later status change leaves it alone.
    view->toggleThirdPanel(kPanelRelay, 0);
    settle();
    // The same toggle that opened the panel closes it. The local pointer keeps the old panel alive
    // so that its buttons can still be read.
    EXPECT_FALSE(view->relayPanel());
    view->liveInfoRecord(1)->alarmOutMask = 0;
    view->applyStatusRefreshes(liveview::kRefreshLiveAlarmOutRelay, item, nullptr);
    // The mask is now 0, so a panel that still followed the status would have switched this button
    // off.
    EXPECT_TRUE(relay->arrButton()[0]->isSelected());
}

// A lightweight camera's preset button opens the preset panel over the feature bar; Quit closes
// it and it stops following the keyboard.
TEST_F(RelayScreen, PresetPanelOpensFromTheBarAndQuitCloses) {
    auto lite = makeDevice("Lite");
    // The server id is set before open(), so the screen is built for this kind of camera from the
    // start.
    lite->webServerID = SpeakController::kLiteServerID;
    open(lite);
    view->toggleSecondPanel(kPanelPTZ, false);
    settle();
    view->toggleThirdPanel(kPanelPreset, 0);
    settle();
    auto preset = view->presetPanel();
    ASSERT_TRUE(preset);
    EXPECT_TRUE(preset->bKeyboardNotify);
    preset->txtNo().setText("12");
    tap(preset->button(YEQLivePresetView::kTagAdd));  // handed to the bar's camera page
    tap(preset->button(YEQLivePresetView::kTagQuit));
    settle();
    EXPECT_EQ(view->getThirdPanel(), 0);
    EXPECT_FALSE(view->presetPanel());
    // The view has let go of the panel; the local pointer is what allows its flag to be checked
    // after closing.
    EXPECT_FALSE(preset->bKeyboardNotify);
    // Each tap waited for the commands to go idle, so an empty list is not just one read too
    // early.
    EXPECT_TRUE(targets().empty()) << "presets go through the camera's page, not a CGI";
}

// Talk mode's channel panel picks recorder channel 3: the talk connection asks the device for
// that channel, with the short ring the device's capability asks for, and the info label names it.
TEST_F(RelayScreen, TalkReachesTheChannelPickedOnTheChannelPanel) {
    auto recorder = makeDevice("Recorder", 1);
    recorder->webServerID = 98;
    recorder->videoSupportCH = 4;
    open(recorder);
    {
        auto record = view->liveInfoRecord(1);
        record->capability.bValid = 1;
        // The short ring counts only with a valid capability, so both flags are set; the ring is
        // checked further down as 20 buffers.
        record->capability.bShortAudioOutput = 1;
        record->cmdChannel = 2;  // the channel shown is not the one talked to
        std::snprintf(record->capability.chAudioOutList, sizeof record->capability.chAudioOutList, "local,1,3");
    }
    view->liveBar.channelButtonMode = 1;
    // The button mode has to be applied before the panel opens: it then comes up in bAudioOutMode,
    // where picking a channel starts talk.
    view->applyLiveBar();
    view->toggleSecondPanel(kPanelChannel, false);
    settle();
    auto channels = view->chPanel();
    ASSERT_TRUE(channels);
    ASSERT_TRUE(channels->bAudioOutMode);
    kit::Button* three = channels->button(3);
    ASSERT_TRUE(three);

    // Permission is granted before the pick so that the talk connection can open without waiting
    // for an answer.
    kit::AudioSession::shared().setRecordPermission(kit::AudioSession::Permission::Granted);
    three->sendActions(kit::TouchUpInside);
    // The controller may not exist yet when the wait begins, so it is checked for null before its
    // socket is read.
    ASSERT_TRUE(view_test::runMainUntil([&] { return view->speakController() && view->speakController()->socketID() > 0; }, 20))
        << device.log();
    // An open socket does not mean the device has read the request yet, hence a second wait before
    // looking at what it captured.
    ASSERT_TRUE(device.waitForCaptured(1, 10s));
    EXPECT_EQ(target(device.captured().back()),
              "/cgi-bin/supervisor/Audio.cgi?action=transmit&mode=mono&sample_bits=8&sample_rate=8000&channel=3");
    EXPECT_EQ(view->speakController()->recorder().bufferCount(), 20);
    ASSERT_TRUE(view->liveInfo);
    EXPECT_EQ(view->liveInfo->text(), "Microphone: CH3");
    EXPECT_FALSE(view->liveInfo->isHidden());

    view->closeAudioOut();
    // Recording may end after closeAudioOut() returns, so its end is waited for on the main loop.
    EXPECT_TRUE(view_test::runMainUntil([&] { return !view->speakController()->isRecording(); }, 20));
    EXPECT_FALSE(view->bAudioOutMode);
}

// A recorder's sound from another channel makes that channel the heard one: the audio panel
// selects it once the main loop runs the follow-up.
TEST_F(RelayScreen, HeardChannelFollowsTheRecordersSoundOnTheAudioPanel) {
    auto recorder = makeDevice("Recorder", 1);
    recorder->webServerID = 98;
    recorder->videoSupportCH = 4;
    // Starting at channel 1 makes the move to channel 3 visible.
    recorder->audioActiveCH = 1;
    open(recorder);
    {
        auto record = view->liveInfoRecord(1);
        record->capability.bValid = 1;
        std::snprintf(record->capability.chAudioInList, sizeof record->capability.chAudioInList, "1,1,1,1");
    }
    auto output = std::make_shared<NullAudioOutput>();
    view->setAudioOutput(output);
    // No session is logged in, so the flags for a ready picture and for listening are set by hand
    // before sound is handed in.
    view->setBReadyShow(true);
    view->bAudioOn = true;
    // This record is global to the program; clearing it keeps sound state of an earlier test out
    // of this one.
    app::g_live_audio_info.set({});
    view->toggleSecondPanel(kPanelAudio, false);
    settle();
    ASSERT_TRUE(view->audioPanel());

    // In G.711 mu-law the byte 0x7F decodes to zero, so the packets carry silence; only their
    // count and channel matter.
    std::vector<uint8_t> mulaw(160, 0x7F);
    for (int packet = 0; packet < 3; ++packet) {
        // The frame names channel 3 while handleAudio() gets session channel 1, as when a recorder
        // sends another channel's sound on one session. The frame only points at the samples, so
        // the vector must outlive the call.
        live_audio_frame frame{mulaw.data(), uint32_t(mulaw.size()), 0, uint8_t(3)};
        view->handleAudio(1, frame);
    }
    EXPECT_EQ(output->packets.load(), 3u);
    // The entry changes inside handleAudio(), before the main loop runs; the panel's buttons are
    // checked only after it has.
    EXPECT_EQ(recorder->audioActiveCH, 3);
    kit::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(view->audioPanel()->button(3));
    EXPECT_TRUE(view->audioPanel()->button(3)->isSelected());
    EXPECT_FALSE(view->audioPanel()->button(1)->isSelected());
}

// The information panel's audio row follows the listen switch while it is shown.
TEST_F(RelayScreen, InformationPanelAudioRowFollowsTheListenSwitch) {
    open(makeDevice("Yard"));
    view->liveBar.dropMask = 2;
    view->toggleDropView();
    ASSERT_TRUE(view_test::runMainUntil([&] { return view->bDropViewShow(); }, 5));
    view->toggleInfoPanel(false);
    // The wait covers the panel object as well as the flag, because the loop below uses the
    // pointer unchecked.
    ASSERT_TRUE(view_test::runMainUntil([&] { return view->bInfoPanelShow() && view->infoPanel; }, 5));
    // Off, on, off takes the row through a change in both directions. The row is read without
    // running the main loop, so audioSwitch() has to update it before returning.
    for (bool on : {false, true, false}) {
        view->bAudioOn = on;
        view->audioSwitch();
        EXPECT_EQ(view->infoPanel->rowValue(4), on ? "ON" : "OFF");
    }
}

// A recorder's status on the live frames keeps the open relay panel current: its buttons follow
// the alarm-output bits the frames carry, and a closed panel is not refreshed.
TEST_F(RelayScreen, FramesStatusFlipsTheOpenRelayPanelsButtons) {
    auto recorder = makeDevice("Recorder", 1);
    recorder->webServerID = 40;
    recorder->videoSupportCH = 4;
    open(recorder);
    {
        auto record = view->liveInfoRecord(1);
        record->capability.bValid = 1;
        record->bAlarmOutCtrl = 1;
        record->capability.pAlarmItem = alarmItems({{"Local", "CH1"}, {"Camera", "CH2"}});
        record->cmdChannel = 1;
    }
    view->setBReadyShow(true);
    // The token has to exist before feed() passes it to GetBitstream().
    view->liveCallbacks(false);  // registers the view's callback token
    view->toggleSecondPanel(kPanelPTZ, false);
    settle();
    view->toggleThirdPanel(kPanelRelay, 0);
    settle();
    auto relay = view->relayPanel();
    ASSERT_TRUE(relay);
    ASSERT_EQ(relay->arrButton().size(), 2u);
    const auto& clip = view_test::deviceClip(false, 176, 144);
    uint32_t stamp = 0;
    // Hands four clip frames with the same alarm bits to the client's frame callback on channel 1.
    // Stamps rise by 40 and carry on between calls: the first feed uses 40 to 160, the second 200
    // to 320.
    auto feed = [&](uint32_t local, uint32_t camera) {
        for (size_t i = 0; i < 4; ++i) {
            auto f = frame_test::clipFrame(clip.units[i % clip.units.size()], stamp += 40, 176, 144);
            f.dwAlarmOutBits = local;
            f.dwAlarmOutCameraBits = camera;
            GetBitstream(1, &f, view->callbackToken());
        }
        kit::RunLoop::main().runUntilIdle();
    };
    feed(1, 0);
    ASSERT_TRUE(view_test::runMainUntil([&] { return relay->arrButton()[0]->isSelected(); }, 5));
    EXPECT_FALSE(relay->arrButton()[1]->isSelected());
    // Camera bit 1 is CH2, so button 1 goes on, and the cleared local bit turns button 0 off in
    // the same change.
    feed(0, 0b10);
    ASSERT_TRUE(view_test::runMainUntil([&] { return relay->arrButton()[1]->isSelected(); }, 5));
    EXPECT_FALSE(relay->arrButton()[0]->isSelected());

    view->toggleThirdPanel(kPanelRelay, 0);
    settle();
    // The count is taken once the panel has finished closing, so refreshes from its open time are
    // not mistaken for new ones.
    const int before = view->statusRefreshes(liveview::kRefreshLiveAlarmOutRelay);
    // Both masks differ from the last feed (0 and 0b10), so the status really changes and an
    // unchanged count cannot come from equal bits.
    feed(1, 1);
    EXPECT_EQ(view->statusRefreshes(liveview::kRefreshLiveAlarmOutRelay), before) << "no refresh for a closed panel";
}

TEST(TalkRules, BufferRingAndChannelName) {
    // With a valid capability the short-output flag decides. Without one that flag is ignored and
    // the server id decides: 40 keeps the normal size even with the flag set, 23 does not.
    struct Ring {
        int webServerID;
        bool capValid, shortOutput, normal;
    } rings[] = {{40, true, false, true}, {23, false, false, false}, {40, true, true, false}, {40, false, true, true}};
    for (const auto& r : rings)
        EXPECT_EQ(liveview::talkNormalBufferSize(r.webServerID, r.capValid, r.shortOutput), r.normal)
            << r.webServerID << "/" << r.capValid << "/" << r.shortOutput;

    // A title is used only when titles are on and it is not empty; otherwise channel 3 reads
    // "CH3". Channel 0 takes "local" from the list, and an empty list leaves it without a name.
    struct Name {
        int channel;
        bool titles;
        const char* title;
        const char* list;
        const char* shown;
    } names[] = {
        {3, false, "Gate", "local,1,3", "CH3"},
        {3, true, "Gate", "local,1,3", "Gate"},
        {3, true, "", "local,1,3", "CH3"},
        {0, false, "", "local,1,3", "local"},
        {0, false, "", "", ""},
    };
    for (const auto& n : names) EXPECT_EQ(liveview::talkChannelName(n.channel, n.titles, n.title, n.list), n.shown) << n.shown;
}
