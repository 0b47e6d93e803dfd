// The LED, information and drop-menu panels driven by touches on the test clock: what they send
// and store through their hosts, and their look against reviewed pictures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "BuildPaths.h"
#include "compat/helpers.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "live/controls/IRPanelView.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/controls/AudioPanelView.h"
#include "live/controls/DropMenuView.h"
#include "live/controls/InformationPanelView.h"
#include "live/controls/LedPanelView.h"
#include "live/controls/PlaybackPanelView.h"
#include "tests/support/ReviewedPicture.h"

using namespace livecontrols;
using namespace std::chrono_literals;

namespace {

using Command = std::pair<int, int>;

// Stands in for the live view. The panel reads its state from facts, and the store and level
// setters write back into facts, so a later read sees the new value. sendDeviceCommand just
// records: a sent command changes no fact, and a test that needs the device's new state must set
// it itself.
struct LedHost : LedPanelHost {
    // May stay null; commands are then recorded without times, and sentAt stays empty.
    kit::TestClock* clock = nullptr;
    compat::Nanos start{0};
    LedPanelFacts facts;
    bool inFlight = false;
    bool liteSwitches = false;
    std::vector<Command> sent;
    std::vector<double> sentAt;  // seconds since `start`
    std::vector<std::string> stored;
    // The answer callback of the last warning shown. It is empty until the panel asks, and calling
    // it with true or false plays the user's choice.
    std::function<void(bool)> alert;
    bool presetSet = false;

    LedPanelFacts ledFacts() const override { return facts; }
    bool bProcessCmd() const override { return inFlight; }
    void sendDeviceCommand(int action, int param) override {
        sent.emplace_back(action, param);
        if (clock) sentAt.push_back(std::chrono::duration<double>(clock->now() - start).count());
    }
    void setPresetSet(bool on) override { presetSet = on; }
    void setLedLevel(int v) override { facts.ledLevel = v; }
    void storeStreamPath(int v) override { stored.push_back("path " + std::to_string(v)), facts.streamPath = v; }
    // Returns false unless a test sets liteSwitches, so by default the switch of stream is
    // refused.
    bool switchLiteStream(int v) override { return liteSwitches; }
    void storeAlarmOutDuration(int s) override { stored.push_back("duration " + std::to_string(s)), facts.alarmOutDuration = s; }
    void storeProfileIndex(int i) override { stored.push_back("profile " + std::to_string(i)), facts.profileIndex = i; }
    void storeResolution(int c) override { stored.push_back("resolution " + std::to_string(c)), facts.resolution = c; }
    void presentIRAlert(std::function<void(bool)> answer) override { alert = std::move(answer); }
};

// Puts an LED panel in a window and drives it with synthetic fingers on a clock that moves only
// when told to. The declaration order matters: fingers is built from window and clock, so both
// must come before it.
struct PanelFixture : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
    kit::SyntheticTouches fingers{*window, &clock};
    std::shared_ptr<LedHost> host = std::make_shared<LedHost>();
    std::shared_ptr<LedPanelView> led = kit::make<LedPanelView>(kit::Rect{0, 100, 320, 60});

    PanelFixture() {
        host->clock = &clock;
        // The facts are filled in before initStatus below, so that the panel has an entry and a
        // channel when it first looks.
        host->facts.hasEntry = host->facts.hasChannel = true;
        window->addSubview(led);
        window->makeKeyAndVisible();
        led->setParentView(host);
        led->initStatus();
        led->setAlpha(1);
    }
    // Brings the panel into a mode as if just opened. The records are cleared last because
    // setCompoValue can itself store a value, as the stream path test shows. The facts, alert and
    // presetSet are left as they are.
    void open(int mode) {
        led->initMode(mode);
        led->setCompoValue();
        window->layoutIfNeeded();
        host->sent.clear();
        host->sentAt.clear();
        host->stored.clear();
    }
    // Passing nullptr converts to window coordinates, which is what the synthetic fingers expect.
    kit::Point centerOf(kit::View& v) { return v.convertPointTo(v.bounds().center(), nullptr); }
    // Centre of segment i in window coordinates. Call it after the mode is set, since the segments
    // differ from mode to mode.
    kit::Point segment(int i) {
        auto& c = led->irControl();
        return c.convertPointTo(c.segmentRect(size_t(i)).center(), nullptr);
    }
};

// While the slider is held, a repeating half-second timer sends the level, and the release sends
// it once more. Held for 1.2 s, that makes sends at 0.5, 1.0 and 1.2. A tick that finds a command
// in flight is skipped, not postponed: the busy row has nothing between 0.5 and the release.
TEST_F(PanelFixture, HeldLevelSliderSendsEveryHalfSecondAndOnRelease) {
    struct Case {
        const char* name;
        int mode;
        bool busyAtSecondTick;
        std::vector<double> at;
        Command command;
    } cases[] = {
        {"LED level", kLedLevel, false, {0.5, 1.0, 1.2}, {7, 311}},
        {"shutter level", kLedShutter, false, {0.5, 1.0, 1.2}, {7, 316}},
        {"a command in flight at 1.0 s", kLedLevel, true, {0.5, 1.2}, {7, 311}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.mode);
        host->inFlight = false;
        host->start = clock.now();
        // The finger goes down on the thumb itself, wherever the current value has put it.
        const kit::Rect thumb = led->slider().thumbRect();
        fingers.down(1, led->slider().convertPointTo(thumb.center(), nullptr));
        // Stops between the ticks at 0.5 and 1.0, so the busy flag set next is in place from 0.9
        // to 1.1 and covers the second tick alone.
        clock.advance(900ms);
        host->inFlight = c.busyAtSecondTick;
        clock.advance(200ms);
        host->inFlight = false;
        clock.advance(100ms);
        fingers.up(1);
        // Has to stop the test on a mismatch, since the loop below indexes the records by the
        // expected count.
        ASSERT_EQ(host->sentAt.size(), c.at.size());
        for (size_t i = 0; i < c.at.size(); ++i) {
            EXPECT_NEAR(host->sentAt[i], c.at[i], 0.01) << i;
            EXPECT_EQ(host->sent[i], c.command) << i;
        }
        clock.advance(2s);  // the timer is gone
        EXPECT_EQ(host->sentAt.size(), c.at.size());
    }
}

TEST_F(PanelFixture, LedSwitchAndDraggedLevel) {
    // ledAuto 0 shows as the switch being on, with the slider usable. Tapping it off sends action
    // 25 with 1 and disables the slider.
    host->facts.ledAuto = 0;
    host->facts.ledLevel = 40;
    open(kLedLevel);
    EXPECT_TRUE(led->ledSwitch().isOn());
    EXPECT_TRUE(led->slider().isEnabled());
    EXPECT_DOUBLE_EQ(led->slider().value(), 40);
    fingers.tap(centerOf(led->ledSwitch()));
    clock.advance(1s);
    EXPECT_FALSE(led->ledSwitch().isOn());
    EXPECT_FALSE(led->slider().isEnabled());
    EXPECT_EQ(host->sent, (std::vector<Command>{{25, 1}}));

    // Setting the value from code stands in for a drag, so the drag handler is called by hand.
    led->slider().setValue(73.6);
    led->SliderDraging();
    EXPECT_EQ(host->facts.ledLevel, 73);  // truncated into the live state record
}

// Choosing the enhanced level asks first when the current intensity is still at the threshold.
// Above it, as with 10 against 5, the command goes out at once. A threshold of 0 is replaced by 5,
// which irIntensityEnhance shows after opening.
TEST_F(PanelFixture, HighIntensityWarning) {
    struct Case {
        const char* name;
        int threshold, current;
        bool warns;
    } cases[] = {
        {"threshold 5", 5, 5, true},
        {"threshold 0 counts as 5", 0, 5, true},
        {"already above the threshold", 5, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->facts.irEnhance = c.threshold;
        host->facts.irIntensity = c.current;
        // Drops the previous row's callback, so that a non-empty alert later proves this row
        // raised one.
        host->alert = nullptr;
        open(kLedIR);
        EXPECT_EQ(led->irIntensityEnhance, 5);
        fingers.tap(centerOf(led->irButton(kIREnhancedTag)));
        EXPECT_EQ(led->isAlertShow(), c.warns);
        if (!c.warns) {
            EXPECT_EQ(host->sent, (std::vector<Command>{{21, 10}}));
            continue;
        }
        // While the question is open nothing has been sent; the command waits for the answer.
        EXPECT_TRUE(host->sent.empty());
        ASSERT_TRUE(host->alert);
        host->alert(false);  // Cancel: the highlight goes back to normal
        EXPECT_FALSE(led->isAlertShow());
        EXPECT_TRUE(host->sent.empty());
        // The chosen button is marked by a background alpha of 0.3 and the others by 0, so
        // cancelling must move the mark back as well as send nothing.
        EXPECT_EQ(led->irButton(kIRNormalTag).backgroundColor().a, 0.3);
        EXPECT_EQ(led->irButton(kIREnhancedTag).backgroundColor().a, 0);
        // Cancelling leaves the panel ready to ask again: the second tap goes through the question
        // once more, and accepting sends the command exactly once.
        fingers.tap(centerOf(led->irButton(kIREnhancedTag)));
        host->alert(true);
        EXPECT_EQ(host->sent, (std::vector<Command>{{21, 10}}));
    }
    // The last row left its own command in the list. Off and normal need no question, so both taps
    // send immediately.
    host->sent.clear();
    fingers.tap(centerOf(led->irButton(kIROffTag)));
    fingers.tap(centerOf(led->irButton(kIRNormalTag)));
    EXPECT_EQ(host->sent, (std::vector<Command>{{21, 0}, {21, 5}}));
}

TEST_F(PanelFixture, SegmentsSendAndStoreTheirValues) {
    // A stored stream path of 1 on a two-segment device shows segment 0 and stores 0.
    host->facts.streamPath = 1;
    // Calls the two steps directly instead of open, which would erase the "path 0" that is checked
    // below.
    led->initMode(kLedStreamPath);
    led->setCompoValue();
    EXPECT_EQ(led->irControl().selectedSegmentIndex(), 0);
    EXPECT_EQ(host->stored, (std::vector<std::string>{"path 0"}));
    host->stored.clear();
    fingers.tap(segment(1));
    // The stored path is not the segment index: segment 0 stands for path 0 and segment 1 for path
    // 2.
    EXPECT_EQ(host->stored, (std::vector<std::string>{"path 2"}));
    EXPECT_EQ(host->sent, (std::vector<Command>{{46, 0}}));

    // Durations: choose 10 s, then tap it again to switch the output off.
    host->facts.alarmOutOn = true;
    // 5 s is the second choice and 10 s the third, hence segment 1 selected and segment 2 tapped.
    host->facts.alarmOutDuration = 5;
    open(kLedAlarmOutDuration);
    EXPECT_EQ(led->irControl().selectedSegmentIndex(), 1);
    fingers.tap(segment(2));
    EXPECT_EQ(host->stored, (std::vector<std::string>{"duration 10"}));
    fingers.tap(segment(2));
    // The first tap sends 1 for on. Tapping the chosen duration again sends 0 and leaves no
    // segment selected, so the control shows that the output is off.
    EXPECT_EQ(host->sent, (std::vector<Command>{{24, 1}, {24, 0}}));
    EXPECT_EQ(led->irControl().selectedSegmentIndex(), kit::SegmentedControl::kNoSegment);

    // Profiles: the active one sends nothing.
    host->facts.profileCount = 3;
    // The stored profile index counts from 1, so 2 is segment 1, and tapping that segment is no
    // change. Segment 2 is stored as 3, but the command carries the zero-based 2.
    host->facts.profileIndex = 2;
    open(kLedProfile);
    EXPECT_EQ(led->irControl().numberOfSegments(), 3u);
    EXPECT_EQ(led->irControl().titleForSegment(0), "Profile1");
    fingers.tap(segment(1));
    EXPECT_TRUE(host->sent.empty());
    fingers.tap(segment(2));
    EXPECT_EQ(host->stored, (std::vector<std::string>{"profile 3"}));
    EXPECT_EQ(host->sent, (std::vector<Command>{{43, 2}}));

    // Resolutions: selected by code; the current one sends nothing.
    host->facts.device.resList = "1080p,720p,d1";
    // The segments follow the order of resList, with titles in upper case. 720p is second in the
    // list, so its code selects segment 1.
    host->facts.resolution = resolution_code_from_name("720p");
    open(kLedResolution);
    EXPECT_EQ(led->irControl().titleForSegment(0), "1080P");
    EXPECT_EQ(led->irControl().selectedSegmentIndex(), 1);
    fingers.tap(segment(1));
    EXPECT_TRUE(host->sent.empty());
    fingers.tap(segment(0));
    // Stored value and command both carry the resolution's code, not the segment index. Looking
    // the code up keeps the test free of its number.
    const int code1080 = resolution_code_from_name("1080p");
    EXPECT_EQ(host->stored, (std::vector<std::string>{"resolution " + std::to_string(code1080)}));
    EXPECT_EQ(host->sent, (std::vector<Command>{{44, code1080}}));

    // A lightweight camera that refuses the switch stays on its stream and sends nothing.
    host->facts.device = {0xFFFD, 0, 0, ""};
    // Path 2 selects segment 1. The host refuses the switch because liteSwitches is false, and the
    // tapped control has to jump back from 0 to 1 so that it does not show a stream that is not
    // running.
    host->facts.streamPath = 2;
    open(kLedStreamPath);
    EXPECT_EQ(led->irControl().selectedSegmentIndex(), 1);
    fingers.tap(segment(0));
    EXPECT_EQ(led->irControl().selectedSegmentIndex(), 1);
    EXPECT_TRUE(host->sent.empty());
}

// Going to a preset and storing it send the same command, action 7 with the segment's number; the
// difference is the presetSet flag, raised by a long hold. A press of 1 s is still a tap, while by
// 3.1 s the hold has fired.
TEST_F(PanelFixture, PresetTapGoesToAndHoldStores) {
    open(kLedPresets);
    fingers.down(1, segment(3));
    clock.advance(1s);
    fingers.up(1);
    EXPECT_EQ(host->sent, (std::vector<Command>{{7, 3}}));
    EXPECT_FALSE(host->presetSet);
    host->sent.clear();
    fingers.down(1, segment(4));
    clock.advance(3100ms);
    // The finger is still down here: storing happens when the hold time runs out, not at release.
    EXPECT_EQ(host->sent, (std::vector<Command>{{7, 4}}));
    EXPECT_TRUE(host->presetSet);
    fingers.up(1);
    // Waits longer than another hold would take, to show that neither the release nor a leftover
    // timer sends again.
    clock.advance(4s);
    EXPECT_EQ(host->sent.size(), 1u);  // nothing more at release
}

// ------------------------------------------------------------------ information panel and drop menu

struct ViewHost : InformationPanelHost, DropMenuHost {
    // Only level 0 gets to the system log in the tests below; 2 and -1 do not.
    int level = 0;
    bool animating = false;
    // One list for both host interfaces, so tests can check the order of calls as well as their
    // presence. Flags that are not written into the text, such as that of closeDropView, are not
    // checked.
    std::vector<std::string> calls;
    int currentUserLevel() const override { return level; }
    void openSystemLog() override { calls.push_back("system log"); }
    bool isAnimating() const override { return animating; }
    void closeRecSelect(bool apply) override { calls.push_back(apply ? "rec apply" : "rec leave"); }
    void switchToPlayback() override { calls.push_back("playback"); }
    bool openIVSView() override { return calls.push_back("ivs"), true; }
    bool openFace(bool lpr) override { return calls.push_back(lpr ? "plates" : "faces"), true; }
    void toggleInfoPanel(bool) override { calls.push_back("info"); }
    void closeDropView(bool) override { calls.push_back("close"); }
    bool openAdvanceView() override { return calls.push_back("setting"), true; }
    bool openScenario() override { return calls.push_back("scenario"), true; }
};

// Built from the source directory, so the pictures are found whatever directory the test runs in.
std::filesystem::path fixture(const char* name) {
    return std::filesystem::path(VM_SOURCE_DIR) / "tests/live/controls/fixtures" / name;
}

TEST_F(PanelFixture, InformationPanelLinesAndSystemLog) {
    auto h = std::make_shared<ViewHost>();
    auto info = kit::make<InformationPanelView>();
    // The pointer shares ownership with h and points at its InformationPanelHost part. h itself
    // remains available for setting the level and reading the calls.
    info->setParentView(std::shared_ptr<InformationPanelHost>(h, h.get()));
    info->initTitle();
    EXPECT_EQ(info->rowTitle(3), "Quality");
    EXPECT_EQ(info->rowValue(3), "BEST");
    // A tunnel entry off the relay shows the connection type and ignores resolution refreshes.
    EXPECT_FALSE(info->initItemTitle({1, 3, 0, 0}, 0, "1.2.3"));
    EXPECT_EQ(info->rowTitle(2), "Connection Type");
    EXPECT_EQ(info->rowValue(2), "P2P");
    // Follows from initItemTitle returning false: row 2 now holds the connection type, so a
    // resolution must not be written over it.
    EXPECT_FALSE(info->bShowResolution);
    EXPECT_EQ(info->rowValue(8), "1.2.3");
    // For these connection facts the call hides row 1. resetInfo must bring the row back and blank
    // the values to "--", or the next camera would inherit the layout of this one.
    info->updateItemPos({1, 3, 0, 0});
    EXPECT_FALSE(info->rowVisible(1));
    info->resetInfo();
    EXPECT_TRUE(info->rowVisible(1));
    EXPECT_EQ(info->rowValue(5), "--");

    h->level = 2;
    // Checked together with the next click: neither level 2 nor a missing entry may open the log.
    info->ButtonClicked();
    h->level = -1;  // no current entry
    info->ButtonClicked();
    EXPECT_TRUE(h->calls.empty());
    h->level = 0;
    info->ButtonClicked();
    EXPECT_EQ(h->calls, (std::vector<std::string>{"system log"}));
}

TEST_F(PanelFixture, DropMenuTapsReachTheLiveView) {
    auto h = std::make_shared<ViewHost>();
    auto menu = kit::make<DropMenuView>(kit::Rect{0, 64, 320, DropMenuView::kHeight});
    window->addSubview(menu);
    menu->setParentView(std::shared_ptr<DropMenuHost>(h, h.get()));
    menu->initTitle();
    menu->initButtonStatus(1 | 2 | 4 | 8 | 16);
    window->layoutIfNeeded();
    // Clears the record before each tap and returns what that tap alone caused, so the
    // expectations below do not depend on one another.
    auto tap = [&](int tag) {
        h->calls.clear();
        fingers.tap(centerOf(menu->button(tag)));
        return h->calls;
    };
    using V = std::vector<std::string>;
    // Each entry first leaves the record selection without applying it, then acts. Setting,
    // Scenario and Face also close the menu before they open their view; Playback, Info and IVS
    // leave that call out.
    EXPECT_EQ(tap(kDropPlayback), (V{"rec leave", "playback"}));
    EXPECT_EQ(tap(kDropInfo), (V{"rec leave", "info"}));
    EXPECT_EQ(tap(kDropSetting), (V{"rec leave", "close", "setting"}));
    EXPECT_EQ(tap(kDropScenario), (V{"rec leave", "close", "scenario"}));
    EXPECT_EQ(tap(kDropIVS), (V{"rec leave", "ivs"}));
    // Face and LPR both on: each entry opens its own list.
    menu->updateFaceEnable(true);
    menu->updateIVStoLPR();
    EXPECT_EQ(tap(kDropIVS), (V{"rec leave", "plates"}));
    EXPECT_EQ(tap(kDropFace), (V{"rec leave", "close", "faces"}));
    // During a panel animation a tap changes nothing, not even the record selection.
    h->animating = true;
    EXPECT_TRUE(tap(kDropPlayback).empty());
    h->animating = false;
    // A disabled entry takes no tap.
    menu->initButtonStatus(2);
    EXPECT_TRUE(tap(kDropPlayback).empty());
    // Setting the button status again also undoes updateIVStoLPR: the IVS entry no longer stands
    // for plates.
    EXPECT_FALSE(menu->bLPRMode());
}

TEST_F(PanelFixture, PanelsMatchTheirReviewedLook) {
    // Information panel of a camera reached by address, over a dark picture.
    auto sheet = kit::make<kit::View>(kit::Rect{0, 0, 320, 370});
    sheet->setBackgroundColor(kit::Color::rgb255(40, 60, 80));
    auto info = kit::make<InformationPanelView>();
    sheet->addSubview(info);
    info->initTitle();
    info->initItemTitle({0, 0, 0, 0}, 0, "2.1.0 build 20260301");
    info->setName("Front door");
    // The title, name and row values are set by hand in place of a live camera, so the picture
    // depends on nothing but this code.
    info->setRowValue(1, infoAddressText("192.168.1.20", 2));
    info->setRowValue(2, infoResolutionText(704, 240));
    info->setRowValue(4, "ON");
    info->setRowValue(5, "25");
    info->setRowValue(6, infoServerTimeText({true, 2026, 12, 15, 7, 30, 5}));
    info->setRowValue(7, "3");
    sheet->layoutIfNeeded();
    // Lets work queued on the main loop finish before drawing, so that the picture does not catch
    // a half-updated view.
    kit::RunLoop::main().runUntilIdle();
    auto check = testsupport::checkReviewedPicture(kit::renderToImage(*sheet, 1), fixture("information_panel.png"));
    // A rewritten picture has nothing to be compared with. The test carries on instead of skipping
    // here, so that one run rewrites all three pictures.
    if (!check.rewritten) {
        EXPECT_EQ(check.mismatch, "");
    }

    // Drop menu with Face in the fifth column and a guest-like disabled Setting.
    auto menu = kit::make<DropMenuView>(kit::Rect{0, 0, 320, DropMenuView::kHeight});
    menu->initTitle();
    // The mask is 43: bits 4 and 16 are left out, unlike in the tap test, which sets 1 to 16 and
    // adds Face through updateFaceEnable.
    menu->initButtonStatus(1 | 2 | 8 | 32);
    menu->layoutIfNeeded();
    kit::RunLoop::main().runUntilIdle();
    check = testsupport::checkReviewedPicture(kit::renderToImage(*menu, 1), fixture("drop_menu.png"));
    if (!check.rewritten) {
        EXPECT_EQ(check.mismatch, "");
    }

    // LED panel in its level, IR and duration modes, stacked.
    auto stack = kit::make<kit::View>(kit::Rect{0, 0, 320, 180});
    stack->setBackgroundColor(kit::Color::gray(0.9));
    const int modes[3] = {kLedLevel, kLedIR, kLedAlarmOutDuration};
    // The three panels share one host, and each reads the facts of its own mode, so all the values
    // can be set before the loop.
    host->facts.ledLevel = 60;
    host->facts.irIntensity = 10;
    host->facts.alarmOutOn = true;
    host->facts.alarmOutDuration = 10;
    std::vector<std::shared_ptr<LedPanelView>> panels;
    for (int i = 0; i < 3; ++i) {
        // Each panel is 60 high, so they stand at y = 0, 60 and 120 and fill the 180 of the stack.
        auto p = kit::make<LedPanelView>(kit::Rect{0, 60.0 * i, 320, 60});
        stack->addSubview(p);
        p->setParentView(host);
        p->initStatus();
        p->setAlpha(1);
        p->initMode(modes[i]);
        p->setCompoValue();
        panels.push_back(p);
    }
    stack->layoutIfNeeded();
    clock.advance(1s);  // the switch's slide settles
    kit::RunLoop::main().runUntilIdle();
    check = testsupport::checkReviewedPicture(kit::renderToImage(*stack, 1), fixture("led_panel.png"));
    // Skipping is right at this point because the last picture has been written. It also keeps a
    // rewriting run from being reported as a pass.
    if (check.rewritten) GTEST_SKIP() << "fixtures rewritten: review them before committing";
    EXPECT_EQ(check.mismatch, "");
}

// ------------------------------------------------------------------ audio panel

struct AudioHost : AudioPanelHost {
    AudioPanelFacts facts;
    bool on = false;
    int active = 0;
    std::vector<std::string> calls;
    AudioPanelFacts audioPanelFacts() const override { return facts; }
    bool bAudioOn() const override { return on; }
    void setBAudioOn(bool v) override { on = v; }
    // The text uses the state at the time of the call, so "listen off" also proves that the panel
    // set the flag before asking for the switch.
    void audioSwitch() override { calls.push_back(on ? "listen on" : "listen off"); }
    void audioCHCommand(int ch, bool) override { calls.push_back("channel " + std::to_string(ch)); }
    void speakerCommand() override { calls.push_back("talk"); }
    int activeAudioChannel() const override { return active; }
    AudioChannelFacts audioChannelFacts(int n) const override {
        AudioChannelFacts f;
        // The same list is returned for every channel, and the panel picks the entry for its
        // number: channel 2 reads 0. Channel 4 is listed as 1 but reported lost.
        f.perChannelList = "1,0,1,1";
        f.lost = n == 4;
        return f;
    }
};

TEST_F(PanelFixture, AudioPanelChannelsFollowListening) {
    auto h = std::make_shared<AudioHost>();
    h->facts.hasEntry = true;
    h->facts.webServerID = 98;  // a recorder with per-channel audio
    h->facts.videoSupportCH = 4;
    // Listening and the active channel are set before initLayout, which takes the first highlight
    // and button states from them.
    h->on = true;
    h->active = 3;
    auto panel = kit::make<AudioPanelView>(kit::Rect{0, 200, 320, AudioPanelView::kHeight});
    window->addSubview(panel);
    panel->setParentView(std::shared_ptr<AudioPanelHost>(h, h.get()));
    panel->initLayout();
    window->layoutIfNeeded();
    EXPECT_EQ(panel->chCount(), 4);
    EXPECT_FALSE(panel->speakerSupport);
    // Channel buttons carry their channel number as tag, counted from 1, so the result lists
    // channels 1 to chCount in order.
    auto enabled = [&] {
        std::vector<bool> out;
        for (int n = 1; n <= panel->chCount(); ++n) out.push_back(panel->button(n)->isEnabled());
        return out;
    };
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, true, false}));  // listed 0, lost
    EXPECT_EQ(panel->curIndex(), 3);

    fingers.tap(centerOf(*panel->button(kAudioListenTag)));  // listening off: every channel off
    // Channels 1 and 3 go dark with the others, though they are usable, because there is nothing
    // to choose while listening is off. Their earlier states have to be kept somewhere, since
    // channels 2 and 4 must not come back enabled.
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false}));
    fingers.tap(centerOf(*panel->button(kAudioListenTag)));  // on: the earlier states come back
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, true, false}));
    fingers.tap(centerOf(*panel->button(1)));
    fingers.tap(centerOf(*panel->button(1)));  // the highlighted channel again: sent, no change
    EXPECT_EQ(h->calls, (std::vector<std::string>{"listen off", "listen on", "channel 1", "channel 1"}));
    EXPECT_EQ(panel->curIndex(), 1);
    // Channel numbers start at 1. Both 0 and 17 must be dropped without touching any button.
    panel->updateMultiLoginAudioStatus(0, true);  // out of range: nothing
    panel->updateMultiLoginAudioStatus(17, true);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, true, false}));

    // A lightweight camera with avOption 3: the listen switch and the talk button only.
    h->facts = {};
    h->facts.talkEntry = true;
    h->facts.webServerID = 0xFFFD;
    h->facts.avOption = 3;
    panel->initLayout();
    EXPECT_TRUE(panel->speakerSupport);
    EXPECT_EQ(panel->chCount(), 0);
    // Stops the test if the talk button is absent, since the next line uses the pointer.
    ASSERT_NE(panel->button(kAudioTalkTag), nullptr);
    EXPECT_TRUE(panel->button(kAudioTalkTag)->isEnabled());
    panel->updateAudioButtonWithSpeakerStatus(true);  // while talk runs the switch cannot be used
    EXPECT_FALSE(panel->button(kAudioListenTag)->isEnabled());
    fingers.tap(centerOf(*panel->button(kAudioTalkTag)));
    // The list still holds the calls of the first half, so just the last one is looked at.
    EXPECT_EQ(h->calls.back(), "talk");
}

}  // namespace

// ------------------------------------------------------------------ playback transport bar

namespace {

// Records the transport commands and counts how often the push notification flag is switched off;
// switching it on is not counted.
struct TransportHost : PlaybackPanelHost {
    std::vector<Command> sent;
    int pushCleared = 0;
    void setPushNotifyCmd(bool on) override { pushCleared += on ? 0 : 1; }
    void sendDeviceCommand(int action, int param) override { sent.emplace_back(action, param); }
};

}  // namespace

TEST(PlaybackPanel, ButtonsStandByWindowWidthAndSendTheirTags) {
    // Window width -> where the row (portrait) or column (landscape) starts.
    const std::vector<std::pair<double, double>> starts{{320, 18}, {374, 18}, {375, 43}, {413, 43}, {414, 63}, {768, 63}};
    // The start changes exactly at 375 and 414, so each limit is tested together with the width
    // just below it.
    for (const auto& [width, start] : starts) EXPECT_EQ(PlaybackPanelView::startOffset(width), start) << width;

    kit::TestClock clock;
    auto window = kit::make<kit::Window>(kit::Rect{0, 0, 375, 667});
    kit::SyntheticTouches fingers{*window, &clock};
    auto host = std::make_shared<TransportHost>();
    auto bar = kit::make<PlaybackPanelView>(kit::Rect{0, 400, 375, 60});
    window->addSubview(bar);
    window->makeKeyAndVisible();
    bar->setParentView(host);
    bar->initLayout(true, 375);
    window->layoutIfNeeded();
    // At width 375 the row starts at 43 and the buttons are 60 apart, 44 wide with a gap of 16.
    // The fifth is therefore at 43 + 4 * 60 = 283.
    EXPECT_EQ(bar->button(49)->frame(), (kit::Rect{43, 8, 44, 44}));
    EXPECT_EQ(bar->button(50)->frame(), (kit::Rect{283, 8, 44, 44}));
    for (int tag : PlaybackPanelView::kTags) {
        kit::View& b = *bar->button(tag);
        fingers.tap(b.convertPointTo(b.bounds().center(), nullptr));
    }
    // Every button sends action 2 with its own tag, in the order of kTags, which is not numeric.
    // Each tap also clears the push flag once, making 5.
    EXPECT_EQ(host->sent, (std::vector<Command>{{2, 49}, {2, 51}, {2, 53}, {2, 47}, {2, 50}}));
    EXPECT_EQ(host->pushCleared, 5);

    // Landscape: a column at x = 4.
    bar->OnOrientationChange(false);
    EXPECT_EQ(bar->button(49)->frame(), (kit::Rect{4, 43, 44, 44}));
    EXPECT_EQ(bar->button(50)->frame(), (kit::Rect{4, 283, 44, 44}));
}

TEST(PlaybackPanel, MatchesItsReviewedLook) {
    // The portrait row of a 375-point window above the landscape column beside it.
    auto sheet = kit::make<kit::View>(kit::Rect{0, 0, 375, 400});
    sheet->setBackgroundColor(kit::Color::gray(0.6));
    auto row = kit::make<PlaybackPanelView>(kit::Rect{0, 0, 375, 60});
    // The column needs 52 points across, 44 for a button and 4 on each side, and its last button
    // ends at 283 + 44 = 327, inside the height of 330.
    auto column = kit::make<PlaybackPanelView>(kit::Rect{0, 70, 52, 330});
    sheet->addSubview(row);
    sheet->addSubview(column);
    row->initLayout(true, 375);
    // The column also gets the window width, not its own width of 52, because the start offset
    // depends on the window.
    column->initLayout(false, 375);
    sheet->layoutIfNeeded();
    kit::RunLoop::main().runUntilIdle();
    auto check = testsupport::checkReviewedPicture(kit::renderToImage(*sheet, 1), fixture("playback_panel.png"));
    if (check.rewritten) GTEST_SKIP() << "fixtures rewritten: review them before committing";
    EXPECT_EQ(check.mismatch, "");
}

// The plain IR chooser: each button sends the IR command with its mode value.
TEST_F(PanelFixture, IRChooserSendsTheModeOfTheTappedButton) {
    auto ir = kit::make<IRPanelView>(kit::Rect{0, 300, 320, 60});
    window->addSubview(ir);
    // The fixture's LED host serves this panel too. Its list is cleared before the taps, so it
    // holds just the chooser's commands.
    ir->setParentView(host);
    window->layoutIfNeeded();
    host->sent.clear();
    // Buttons are looked up by mode value, not by position, and the tapping order reappears in the
    // commands, so a button sending another's mode would be noticed.
    for (int mode : {10, 0, 5}) {
        kit::Button* b = ir->button(mode);
        ASSERT_TRUE(b) << mode;
        fingers.tap(b->convertPointTo(b->bounds().center(), nullptr));
    }
    EXPECT_EQ(host->sent, (decltype(host->sent){{21, 10}, {21, 0}, {21, 5}}));
    // A mode without a button gives null, so callers have to check the result before using it.
    EXPECT_FALSE(ir->button(7));
}
