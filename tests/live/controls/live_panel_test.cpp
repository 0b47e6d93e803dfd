// The panel factory (a registered panel, a stand-in, no panel for other ids) and the bottom
// bar's taps as the live view receives them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "kit/Control.h"
#include "kit/View.h"
#include "live/controls/CutPanelView.h"
#include "live/controls/LivePanelFactory.h"
#include "live/controls/LivePanelView.h"
#include "live/controls/PanelState.h"

using namespace livecontrols;

namespace {

TEST(LivePanelFactory, RegisteredPanelStandInOrNone) {
    LivePanelFactory factory;
    struct DoorPanel : kit::View {
        using kit::View::View;
    };
    factory.registerPanel(kPanelDoor, [](const PanelRequest& r) { return kit::make<DoorPanel>(r.frame); });
    const kit::Rect frame{0, 569, 390, 160};

    auto door = factory.make({kPanelDoor, frame, true});
    ASSERT_TRUE(door);
    EXPECT_TRUE(dynamic_cast<DoorPanel*>(door.get()));
    EXPECT_EQ(door->tag(), kPanelDoor);

    for (int id : std::initializer_list<int>{kPanelPlayback, kPanelSplit, kPanelChannel, kPanelAudio, kPanelLed, kPanelZirk, kPanelRelay,
                   kPanelPreset}) {
        auto standIn = factory.make({id, frame, true});
        ASSERT_TRUE(standIn) << id;
        EXPECT_FALSE(dynamic_cast<DoorPanel*>(standIn.get())) << id;
        EXPECT_EQ(standIn->tag(), id);
        EXPECT_EQ(standIn->frame(), frame);
    }
    // The PTZ bar lives with the view; other ids are no panel.
    for (int id : std::initializer_list<int>{kPanelNone, kPanelPTZ, 5, 2800}) EXPECT_FALSE(factory.make({id, frame, true})) << id;

    // A maker that gives nothing falls back to the stand-in.
    factory.registerPanel(kPanelLed, [](const PanelRequest&) { return std::shared_ptr<kit::View>(); });
    auto led = factory.make({kPanelLed, frame, false});
    ASSERT_TRUE(led);
    EXPECT_EQ(led->tag(), kPanelLed);
}

class Host : public LivePanelHost {
public:
    bool bAnimation() const override { return animating; }
    void toggleSecondPanel(int id, bool animated) override { calls.push_back("second " + std::to_string(id)); }
    void closeDropView(bool) override { calls.push_back("closeDrop"); }
    void snapshotAction() override { calls.push_back("snapshot"); }
    void speakerCommand() override { calls.push_back("speaker"); }
    void closeAudioOut() override { calls.push_back("closeAudioOut"); }
    bool toggleListening() override {
        listening = !listening;
        return listening;
    }
    RecordContext recordContext() const override { return ctx; }
    void runRecordSteps(const std::vector<RecordStep>& steps) override {
        for (const RecordStep& s : steps) {
            if (s.kind == RecordStep::ToggleRecordPanel) calls.push_back("recordPanel " + std::to_string(s.value));
            if (s.kind == RecordStep::ApplyRecSelect) calls.push_back("apply");
            if (s.kind == RecordStep::StartRecord) calls.push_back("start " + std::to_string(s.value));
        }
    }
    AudioButtonInput audioButtonInput(bool enabled) const override {
        AudioButtonInput in = audio;
        in.enabled = enabled;
        return in;
    }
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    bool animating = false, listening = false;
    RecordContext ctx;
    AudioButtonInput audio;
    std::vector<std::string> calls;
};

struct BottomBar : ::testing::Test {
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<LivePanelView> bar = std::make_shared<LivePanelView>(kit::Rect{0, 789, 390, 55}, host);
};

TEST_F(BottomBar, TapsOpenPanelsAndEndTalk) {
    struct Case {
        int tag;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {kBarSnapshot, {"second 0", "closeDrop", "snapshot", "closeAudioOut"}},
        {kBarSplit, {"second 17", "closeAudioOut"}},
        {kBarChannel, {"second 1800", "closeAudioOut"}},
        {kBarAudio, {"second 1900", "closeAudioOut"}},
        {kBarPTZ, {"second 4", "closeAudioOut"}},
        {kBarPlayback, {"second 8", "closeAudioOut"}},
    };
    for (const Case& c : cases) {
        bar->ButtonClicked(c.tag);
        EXPECT_EQ(host->take(), c.calls) << c.tag;
    }
    host->animating = true;
    for (const Case& c : cases) {
        bar->ButtonClicked(c.tag);
        EXPECT_TRUE(host->take().empty()) << c.tag;
    }
}

TEST_F(BottomBar, ChannelInTalkModeStopsTalkWithoutClosingIt) {
    bar->updateCHButtonMode(2);
    bar->ButtonClicked(kBarChannel);
    EXPECT_EQ(host->take(), (std::vector<std::string>{"speaker"}));
    EXPECT_EQ(bar->getCHMode(), 1);
    bar->ButtonClicked(kBarChannel);
    EXPECT_EQ(host->take(), (std::vector<std::string>{"second 1800", "closeAudioOut"}));
}

TEST_F(BottomBar, RecordSelectionEntersAndAnyOtherButtonLeavesUnapplied) {
    host->ctx.recordMode = 2;
    host->ctx.displayMode = 4;
    bar->ButtonClicked(kBarRecord);
    EXPECT_TRUE(bar->recSelectMode());
    EXPECT_EQ(bar->recMode(), 2);
    EXPECT_EQ(host->take(), (std::vector<std::string>{"recordPanel 1"}));
    bar->ButtonClicked(kBarSplit);
    EXPECT_FALSE(bar->recSelectMode());
    EXPECT_EQ(bar->recMode(), 0);
    EXPECT_EQ(host->take(), (std::vector<std::string>{"recordPanel 0", "second 17", "closeAudioOut"}));

    // The confirm bar's apply button.
    bar->ButtonClicked(kBarRecord);
    host->take();
    host->ctx.recordCHMask = 0x2;
    host->ctx.displayCHMask = 0xF;
    bar->recordPanelTapped(2);
    EXPECT_EQ(host->take(), (std::vector<std::string>{"apply", "recordPanel 0"}));
    EXPECT_EQ(bar->recMode(), 1);
    bar->closeRecSelect(true);  // off: nothing
    EXPECT_TRUE(host->take().empty());

    // One stream: Record starts slot 0.
    host->ctx.recordMode = 0;
    bar->ButtonClicked(kBarRecord);
    EXPECT_EQ(host->take(), (std::vector<std::string>{"start 0"}));
}

TEST_F(BottomBar, AudioStyleAndSingleStyleTap) {
    host->audio.hasDevice = true;
    host->audio.webServerID = 0xFFFD;  // lightweight camera: disabled gives the single style
    bar->updateButtonEnable(kBarAudio, false);
    EXPECT_TRUE(bar->singleAudioMode());
    bar->updateButtonEnable(kBarAudio, true);
    EXPECT_FALSE(bar->singleAudioMode());

    bar->updateButtonImage(kBarAudio, true);
    bar->ButtonClicked(kBarAudio);
    EXPECT_TRUE(bar->isButtonSelected(kBarAudio));
    EXPECT_EQ(host->take(), (std::vector<std::string>{"closeAudioOut"}));
    bar->ButtonClicked(kBarAudio);
    EXPECT_FALSE(bar->isButtonSelected(kBarAudio));
}

TEST_F(BottomBar, RemotePlaybackSwapsPTZForPlaybackUntilInitStatus) {
    bar->updateButtonEnable(kBarAudio, true);
    bar->updateRemotePlayMode(true);
    EXPECT_FALSE(bar->isAudioEnable());
    EXPECT_TRUE(bar->isButtonHidden(kBarPTZ));
    EXPECT_FALSE(bar->isButtonHidden(kBarPlayback));
    bar->updateRemotePlayMode(false);
    EXPECT_TRUE(bar->isAudioEnable());
    EXPECT_TRUE(bar->isButtonHidden(kBarPTZ));
    EXPECT_EQ(host->take(), (std::vector<std::string>{"second 0", "second 0"}));
    bar->initStatus(true);
    EXPECT_FALSE(bar->isButtonHidden(kBarPTZ));
    EXPECT_TRUE(bar->isButtonHidden(kBarPlayback));
}

TEST_F(BottomBar, PortraitRowPlacesButtonsBySpacing) {
    bar->OnOrientationChange(true, 70);  // a 390-point phone
    const double pitch = 53 + 70.0 / 6;
    EXPECT_NEAR(bar->button(kBarSnapshot)->center().x, 20 + 70.0 / 6, 1e-9);
    EXPECT_NEAR(bar->button(kBarPTZ)->center().x, 20 + 5 * pitch + 70.0 / 6, 1e-9);
    EXPECT_EQ(bar->button(kBarPlayback)->center(), bar->button(kBarPTZ)->center());
    EXPECT_TRUE(bar->isButtonHidden(kBarAspectRatio));
    EXPECT_TRUE(bar->isButtonHidden(kBarHide));
    bar->OnOrientationChange(false, 70);
    EXPECT_FALSE(bar->isButtonHidden(kBarAspectRatio));
    EXPECT_NEAR(bar->button(kBarRecord)->center().x, 35, 1e-9);
}

class CutHost : public CutPanelHost {
public:
    bool bAnimation() const override { return animating; }
    void startSequence(bool single) override { calls.push_back(single ? "sequence single" : "sequence"); }
    void sendSplit(int params) override { calls.push_back("split " + std::to_string(params)); }
    bool phoneWiFiNVRTwoChannels() const override { return wifiTwo; }
    bool animating = false, wifiTwo = false;
    std::vector<std::string> calls;
};

TEST(SplitPanel, ButtonsForTheDeviceAndWhatATapSends) {
    auto host = std::make_shared<CutHost>();
    auto panel = std::make_shared<CutPanelView>(kit::Rect{0, 729, 390, 60}, host);
    SplitInput in;
    in.hasCurrentEntry = true;
    in.currentVideoSupportCH = 16;
    in.currentLoginMode = 2;
    panel->initLayout(in);
    EXPECT_EQ(panel->tags(), (std::vector<int>{1018, 200, 1019, 1020, 66}));
    // Laid out again (a new opening): the old buttons go.
    in.currentVideoSupportCH = 2;
    in.currentLoginMode = 1;
    panel->initLayout(in);
    EXPECT_EQ(panel->tags(), (std::vector<int>{1018, 66}));

    panel->ButtonClicked(1018);
    panel->ButtonClicked(66);
    panel->ButtonClicked(204);
    host->wifiTwo = true;
    panel->ButtonClicked(1018);
    EXPECT_EQ(host->calls, (std::vector<std::string>{"split 1018", "sequence single", "split 1021"}));
    host->animating = true;
    panel->ButtonClicked(1019);
    EXPECT_EQ(host->calls.size(), 3u);
}

}  // namespace
