// The panel factory (a registered panel, a stand-in, no panel for other ids) and the bottom
// bar's taps as the live view receives them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "kit/Control.h"
#include "kit/View.h"
#include "live/controls/CHPanelView.h"
#include "live/controls/CutPanelView.h"
#include "live/controls/LivePanelFactory.h"
#include "live/controls/LivePanelView.h"
#include "live/controls/PanelState.h"

using namespace livecontrols;

namespace {

TEST(LivePanelFactory, RegisteredPanelStandInOrNone) {
    LivePanelFactory factory;
    // A class local to the test, so a successful dynamic_cast proves that the registered maker ran
    // and not the fallback.
    struct DoorPanel : kit::View {
        using kit::View::View;
    };
    // The maker uses only the frame and sets no tag, so the tag checked below has to be put on by
    // the factory after the maker returns.
    factory.registerPanel(kPanelDoor, [](const PanelRequest& r) { return kit::make<DoorPanel>(r.frame); });
    const kit::Rect frame{0, 569, 390, 160};

    auto door = factory.make({kPanelDoor, frame, true});
    // ASSERT and not EXPECT, because the next lines dereference the pointer and a failed make()
    // must end the test first.
    ASSERT_TRUE(door);
    EXPECT_TRUE(dynamic_cast<DoorPanel*>(door.get()));
    EXPECT_EQ(door->tag(), kPanelDoor);

    // None of these ids has a maker at this point; kPanelLed gets one only at the end of the test,
    // so it is checked both ways.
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

// A fake host that writes each command down as a string, in call order, so a test compares one
// list and catches missing, extra and reordered calls alike. The queries answer from the public
// fields, which a test sets before it taps.
class Host : public LivePanelHost {
public:
    bool bAnimation() const override { return animating; }
    // Only the id is written down; the animated flag is dropped, so no test here depends on it.
    void toggleSecondPanel(int id, bool animated) override { calls.push_back("second " + std::to_string(id)); }
    void closeDropView(bool) override { calls.push_back("closeDrop"); }
    void snapshotAction() override { calls.push_back("snapshot"); }
    void speakerCommand() override { calls.push_back("speaker"); }
    void closeAudioOut() override { calls.push_back("closeAudioOut"); }
    // Not added to calls: a listening toggle shows only through the returned state. Starting from
    // false, the first tap gives true and the second false.
    bool toggleListening() override {
        listening = !listening;
        return listening;
    }
    RecordContext recordContext() const override { return ctx; }
    // Flattens the steps into the same list as the other commands, so their order against later
    // calls is checked too. A ToggleRecordPanel step with value 1 becomes "recordPanel 1"; a step
    // of another kind than these three leaves no trace.
    void runRecordSteps(const std::vector<RecordStep>& steps) override {
        for (const RecordStep& s : steps) {
            if (s.kind == RecordStep::ToggleRecordPanel) calls.push_back("recordPanel " + std::to_string(s.value));
            if (s.kind == RecordStep::ApplyRecSelect) calls.push_back("apply");
            if (s.kind == RecordStep::StartRecord) calls.push_back("start " + std::to_string(s.value));
        }
    }
    // Works on a copy, so the enabled flag passed by the bar never sticks to the facts the test
    // has set.
    AudioButtonInput audioButtonInput(bool enabled) const override {
        AudioButtonInput in = audio;
        in.enabled = enabled;
        return in;
    }
    // Returns the calls since the last take() and leaves the list empty, so each check sees only
    // what its own tap caused.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    bool animating = false, listening = false;
    RecordContext ctx;
    AudioButtonInput audio;
    std::vector<std::string> calls;
};

// GoogleTest builds a new fixture for each test, so modes and selections do not carry over. The
// host must stay declared before the bar, whose initializer uses it.
struct BottomBar : ::testing::Test {
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<LivePanelView> bar = std::make_shared<LivePanelView>(kit::Rect{0, 789, 390, 55}, host);
};

TEST_F(BottomBar, TapsOpenPanelsAndEndTalk) {
    struct Case {
        int tag;
        std::vector<std::string> calls;
    };
    // Each list is the full, ordered result of one tap. Split, for example, toggles panel 17 and
    // then calls closeAudioOut. Snapshot is the odd one: it passes id 0, closes the drop view and
    // takes the picture before the same last step.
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
    // While the host reports an animation, a tap must be dropped whole; even the closing
    // closeAudioOut may not be sent.
    host->animating = true;
    for (const Case& c : cases) {
        bar->ButtonClicked(c.tag);
        EXPECT_TRUE(host->take().empty()) << c.tag;
    }
}

TEST_F(BottomBar, ChannelInTalkModeStopsTalkWithoutClosingIt) {
    // In mode 2 the first channel tap sends just the speaker command and drops the mode to 1, with
    // neither a panel toggle nor closeAudioOut. The second tap, now in mode 1, opens panel 1800 as
    // usual.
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
    // With recordMode 2 the tap does not start recording; it enters selection, takes 2 as recMode
    // and opens the record panel.
    bar->ButtonClicked(kBarRecord);
    EXPECT_TRUE(bar->recSelectMode());
    EXPECT_EQ(bar->recMode(), 2);
    EXPECT_EQ(host->take(), (std::vector<std::string>{"recordPanel 1"}));
    // The order matters: selection is left first, with "recordPanel 0" and no "apply", and only
    // then does Split do its own work.
    bar->ButtonClicked(kBarSplit);
    EXPECT_FALSE(bar->recSelectMode());
    EXPECT_EQ(bar->recMode(), 0);
    EXPECT_EQ(host->take(), (std::vector<std::string>{"recordPanel 0", "second 17", "closeAudioOut"}));

    // The confirm bar's apply button.
    bar->ButtonClicked(kBarRecord);
    // Throws away the calls of entering selection again, so that the next check holds only those
    // of the apply button.
    host->take();
    host->ctx.recordCHMask = 0x2;
    host->ctx.displayCHMask = 0xF;
    // Apply has to run before the panel closes. recMode ends at 1 here, unlike the 0 left when
    // another button ends the selection.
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
    // The style is worked out again on each enable change, from the host's audio facts plus the
    // flag given here: the same camera has the single style when disabled and loses it when
    // enabled.
    bar->updateButtonEnable(kBarAudio, false);
    EXPECT_TRUE(bar->singleAudioMode());
    bar->updateButtonEnable(kBarAudio, true);
    EXPECT_FALSE(bar->singleAudioMode());

    // After this call a tap no longer opens panel 1900, as it does in the first bar test. It flips
    // the button's selection in step with toggleListening, and closeAudioOut is the only recorded
    // call.
    bar->updateButtonImage(kBarAudio, true);
    bar->ButtonClicked(kBarAudio);
    EXPECT_TRUE(bar->isButtonSelected(kBarAudio));
    EXPECT_EQ(host->take(), (std::vector<std::string>{"closeAudioOut"}));
    bar->ButtonClicked(kBarAudio);
    EXPECT_FALSE(bar->isButtonSelected(kBarAudio));
}

TEST_F(BottomBar, RemotePlaybackSwapsPTZForPlaybackUntilInitStatus) {
    // Audio is enabled first, so that remote playback has something to switch off and later give
    // back.
    bar->updateButtonEnable(kBarAudio, true);
    bar->updateRemotePlayMode(true);
    EXPECT_FALSE(bar->isAudioEnable());
    EXPECT_TRUE(bar->isButtonHidden(kBarPTZ));
    EXPECT_FALSE(bar->isButtonHidden(kBarPlayback));
    // Leaving remote playback restores audio but not the PTZ button. Both updateRemotePlayMode
    // calls, on and off, also send toggleSecondPanel(0), hence the two entries below.
    bar->updateRemotePlayMode(false);
    EXPECT_TRUE(bar->isAudioEnable());
    EXPECT_TRUE(bar->isButtonHidden(kBarPTZ));
    EXPECT_EQ(host->take(), (std::vector<std::string>{"second 0", "second 0"}));
    // This is the step that brings PTZ back and hides Playback; the mode change alone is not
    // enough.
    bar->initStatus(true);
    EXPECT_FALSE(bar->isButtonHidden(kBarPTZ));
    EXPECT_TRUE(bar->isButtonHidden(kBarPlayback));
}

TEST_F(BottomBar, PortraitRowPlacesButtonsBySpacing) {
    bar->OnOrientationChange(true, 70);  // a 390-point phone
    // The 70 points of spacing are split into six gaps of 11.67, which with 53 gives a pitch of
    // 64.67. Snapshot is centred at 31.67, and PTZ, five pitches on, at 355, which is 35 from the
    // right edge of a 390-point bar.
    const double pitch = 53 + 70.0 / 6;
    EXPECT_NEAR(bar->button(kBarSnapshot)->center().x, 20 + 70.0 / 6, 1e-9);
    EXPECT_NEAR(bar->button(kBarPTZ)->center().x, 20 + 5 * pitch + 70.0 / 6, 1e-9);
    // The two buttons share one place, as remote playback shows one in the other's stead.
    EXPECT_EQ(bar->button(kBarPlayback)->center(), bar->button(kBarPTZ)->center());
    EXPECT_TRUE(bar->isButtonHidden(kBarAspectRatio));
    EXPECT_TRUE(bar->isButtonHidden(kBarHide));
    bar->OnOrientationChange(false, 70);
    EXPECT_FALSE(bar->isButtonHidden(kBarAspectRatio));
    EXPECT_NEAR(bar->button(kBarRecord)->center().x, 35, 1e-9);
}

// A recording host like the one above, but without take(): its list grows through the whole test,
// so the expected lists are cumulative.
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
    // The comparison covers order as well as choice: 16 channels with login mode 2 give five
    // buttons, while 2 channels with mode 1 keep only the first and the last.
    EXPECT_EQ(panel->tags(), (std::vector<int>{1018, 200, 1019, 1020, 66}));
    // Laid out again (a new opening): the old buttons go.
    in.currentVideoSupportCH = 2;
    in.currentLoginMode = 1;
    panel->initLayout(in);
    EXPECT_EQ(panel->tags(), (std::vector<int>{1018, 66}));

    panel->ButtonClicked(1018);
    panel->ButtonClicked(66);
    // 204 is not among the buttons laid out and adds nothing to the list, so three entries come
    // from these four taps.
    panel->ButtonClicked(204);
    // The host is asked at the tap, not at layout: the same button 1018 now sends 1021 without a
    // new initLayout.
    host->wifiTwo = true;
    panel->ButtonClicked(1018);
    EXPECT_EQ(host->calls, (std::vector<std::string>{"split 1018", "sequence single", "split 1021"}));
    host->animating = true;
    panel->ButtonClicked(1019);
    EXPECT_EQ(host->calls.size(), 3u);
}

class ChannelHost : public CHPanelHost {
public:
    bool bAnimation() const override { return animating; }
    ChannelPanelFacts chPanelFacts() const override { return facts; }
    // Inverted on purpose of the set: an empty one means that all channels are available.
    bool chButtonAvailable(int n) const override { return !unavailable.count(n); }
    void speakerCommand() override { calls.push_back("talk"); }
    void setPushNotifyCmd(bool on) override { calls.push_back(on ? "push on" : "push off"); }
    void sendChannel(int params) override { calls.push_back("channel " + std::to_string(params)); }
    int singleTileIndex() const override { return singleTile; }
    ChannelPanelFacts facts;
    std::set<int> unavailable;
    bool animating = false;
    int singleTile = -1;
    std::vector<std::string> calls;
};

struct ChannelPanel : ::testing::Test {
    std::shared_ptr<ChannelHost> host = std::make_shared<ChannelHost>();
    std::shared_ptr<CHPanelView> panel = kit::make<CHPanelView>(kit::Rect{0, 365, 320, 60}, host);
    // Keeps the panel's own button order, so comparing the result checks the sequence and not just
    // which buttons exist.
    std::vector<int> tags() const {
        std::vector<int> out;
        for (const auto& b : panel->buttons()) out.push_back(b->tag());
        return out;
    }
    // Exact match with the selection tint. The button is dereferenced unchecked, so pass only tags
    // that have been laid out.
    bool marked(int tag) const { return panel->button(tag)->tintColor() == kit::Color{0, 0.74, 0.66, 1}; }
};

TEST_F(ChannelPanel, OneButtonPerChannelGreyedWhileItCannotBeShown) {
    host->facts.chCount = 4;
    // Set before initLayout, because the first enabled states are read during layout.
    host->unavailable = {3};
    panel->initLayout(true);
    EXPECT_EQ(tags(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(panel->chCount, 4);
    EXPECT_FALSE(panel->button(3)->isEnabled());
    EXPECT_EQ(panel->button(3)->alpha(), 0.3);
    EXPECT_TRUE(panel->button(4)->isEnabled());
    EXPECT_EQ(panel->button(4)->alpha(), 1.0);
    // Button n starts at 6 + 52 * (n - 1), so button 2 is at 58; a width of 44 leaves gaps of 8.
    EXPECT_EQ(panel->button(2)->frame(), (kit::Rect{58, 8, 44, 44}));  // 6 from the edge, 52 apart
    EXPECT_EQ(panel->totalLevel, 1);
    EXPECT_FALSE(panel->scrollEnabled);
    EXPECT_TRUE(panel->imgNext()->isHidden());
    // The channel comes back: the status update enables it.
    host->unavailable.clear();
    panel->UpdateStatusWithVloss();
    EXPECT_TRUE(panel->button(3)->isEnabled());
    EXPECT_EQ(panel->button(3)->alpha(), 1.0);
    // The login's enables reach one channel button.
    panel->updateButtonEnable(2, false);
    EXPECT_FALSE(panel->button(2)->isEnabled());
}

TEST_F(ChannelPanel, TalkModeListsTheRecorderFirstAndSkipsBadItems) {
    host->facts.chCount = 8;
    host->facts.talkMode = true;
    // In talk mode the list, not chCount, decides the buttons: "local" becomes the recorder's
    // button, 1 and 3 become channels, and "x" and 0 are dropped.
    host->facts.talkList = "local,1,x,0,3";
    panel->initLayout(true);
    EXPECT_EQ(tags(), (std::vector<int>{CHPanelView::kRecorderTag, 1, 3}));
    EXPECT_EQ(panel->chCount, 2);  // the recorder's button is not counted
    EXPECT_EQ(panel->button(CHPanelView::kRecorderTag)->frame().x(), 6);
    panel->ButtonClicked(3);
    EXPECT_EQ(panel->getAudioOutCH(), 3);
    // The recorder is reported as audio-out channel 0, so 0 is a real target here. Each tap also
    // sends one speaker command.
    panel->ButtonClicked(CHPanelView::kRecorderTag);
    EXPECT_EQ(panel->getAudioOutCH(), 0);
    EXPECT_EQ(host->calls, (std::vector<std::string>{"talk", "talk"}));
    // No selection mark in talk mode; the talk buttons are enabled together.
    panel->selectCHButton(1);
    EXPECT_EQ(panel->selectedChannel(), 0);
    panel->updateAudioOutButtonEnable(false);
    for (const auto& b : panel->buttons()) EXPECT_FALSE(b->isEnabled()) << b->tag();
}

TEST_F(ChannelPanel, SelectionMarksOnlyAnEnabledChannel) {
    host->facts.chCount = 4;
    host->facts.oneTile = true;
    host->facts.curChannel = 2;
    host->unavailable = {4};
    panel->initLayout(true);
    EXPECT_TRUE(marked(2));  // the channel shown alone, marked at the opening
    EXPECT_EQ(panel->button(1)->tintColor(), kit::Color::black());
    // The old mark on channel 2 is cleared even though 4 cannot take it, so a refused selection
    // ends with no mark at all.
    panel->selectCHButton(4);  // disabled: nothing marked
    for (int tag : tags()) EXPECT_FALSE(marked(tag)) << tag;
    panel->selectCHButton(1);
    EXPECT_TRUE(marked(1));
    panel->selectCHButton(0);
    for (int tag : tags()) EXPECT_FALSE(marked(tag)) << tag;
    // Landscape: white plain tint on the grey panel.
    panel->OnOrientationChange(false);
    EXPECT_EQ(panel->button(1)->tintColor(), kit::Color::white());
    // Landscape turns the row into a column with the same 52-point step, now along y: 6 + 52 = 58.
    EXPECT_EQ(panel->button(2)->frame(), (kit::Rect{4, 58, 44, 44}));
}

TEST_F(ChannelPanel, MultiDeviceButtonsStartDisabled) {
    host->facts.chCount = 3;
    host->facts.multiView = true;
    host->unavailable = {1, 2, 3};  // no sub-entry logged in yet
    panel->initLayout(true);
    for (int tag : tags()) EXPECT_FALSE(panel->button(tag)->isEnabled()) << tag;
    host->unavailable = {2};
    panel->UpdateStatusWithVloss();
    EXPECT_TRUE(panel->button(1)->isEnabled());
    EXPECT_FALSE(panel->button(2)->isEnabled());
    // A tap on the tile shown alone sends nothing; another switches to it.
    host->singleTile = 0;
    panel->ButtonClicked(1);
    EXPECT_TRUE(host->calls.empty());
    panel->ButtonClicked(3);
    EXPECT_EQ(host->calls, (std::vector<std::string>{"push off", "channel 2"}));
    host->animating = true;
    panel->ButtonClicked(3);
    EXPECT_EQ(host->calls.size(), 2u);
}

TEST_F(ChannelPanel, SixteenChannelsPageWithArrowsFollowingTheLevel) {
    host->facts.chCount = 16;
    panel->initLayout(true);
    // A 320-point page holds six buttons (6 + 6 * 52 = 318), so 16 channels need three pages and a
    // content width of 960.
    EXPECT_EQ(panel->totalLevel, 3);
    EXPECT_TRUE(panel->scrollEnabled);
    EXPECT_TRUE(panel->pagingEnabled);
    EXPECT_EQ(panel->contentSize(), (kit::Size{960, 60}));
    EXPECT_EQ(panel->button(7)->frame().x(), 326);  // the second page starts at its own edge
    EXPECT_FALSE(panel->imgNext()->isHidden());
    // Arrow positions are in content coordinates. On the first page, 0 to 320, the last arrow at
    // -15 is out of view and the next arrow at 305 is inside the right edge.
    EXPECT_EQ(panel->imgLast()->frame(), (kit::Rect{-15, 30, 10, 10}));
    EXPECT_EQ(panel->imgNext()->frame(), (kit::Rect{305, 30, 10, 10}));
    // The scroll ends on the last page: the next arrow goes out of view.
    panel->setContentOffset({640, 0});
    // The test sets the offset itself, so it must also send the end-of-scroll callback that
    // updates the level: 640 / 320 = 2. The visible range is now 640 to 960, which puts 645 inside
    // and 625 outside.
    panel->delegate()->scrollViewDidEndDecelerating(*panel);
    EXPECT_EQ(panel->level(), 2);
    EXPECT_EQ(panel->imgLast()->frame(), (kit::Rect{645, 30, 10, 10}));
    EXPECT_EQ(panel->imgNext()->frame(), (kit::Rect{625, 30, 10, 10}));
    panel->resetViewPos();
    EXPECT_EQ(panel->level(), 0);
    EXPECT_EQ(panel->contentOffset(), (kit::Point{0, 0}));
}

}  // namespace
