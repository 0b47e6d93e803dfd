// The tablet bottom bar: its rules as tables (tool row, audio button, record mode and tap, the
// modes a tap ends first), and the bar itself in a window over the real live view, real tiles
// and the wall stand-in: what each tap asks of the wall, the container and the live view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "kit/Render.h"
#include "kit/Control.h"
#include "kit/Image.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/view/LivePanelViewForPad.h"
#include "live/view/PadBarRules.h"
#include "live/view/ReloginSeam.h"
#include "tests/live/view/pad_test_support.h"
#include "tests/support/ReviewedPicture.h"

namespace liveviewtest {
namespace {

using namespace liveview;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------- rules

std::vector<int> tags(const std::vector<PadTool>& row) {
    // Keeps the row's order, because the tables below compare position as well as presence.
    std::vector<int> out;
    for (const PadTool& t : row) out.push_back(t.tag);
    return out;
}

TEST(PadBarRules, ToolRowRightToLeft) {
    struct Case {
        const char* what;
        std::function<void(PadToolInput&)> set;
        std::vector<int> row;
    };
    // Each row starts from a default input, which already yields 119, 112, 111 and 120, so the
    // difference from the first row is what the flag does. 116 has several ways in: PTZ
    // permission, frame-rate control, or stream paths with one channel shown. 123 takes the place
    // of 124 when scenarios join face.
    const Case cases[] = {
        {"a bare tile", [](PadToolInput&) {}, {119, 112, 111, 120}},
        {"everything",
         [](PadToolInput& in) {
             // The restricting inputs, jpegStream and the lightweight webServerID, stay at their
             // defaults here because they take buttons away.
             in.scenario = in.face = in.plate = in.setting = in.ivs = in.playback = in.ptzPermit = true;
             in.audio = in.speaker = in.channel = in.split = true;
         },
         {123, 125, 118, 119, 122, 110, 116, 115, 121, 114, 113, 112, 111, 120}},
        {"face without scenarios", [](PadToolInput& in) { in.face = true; }, {124, 119, 112, 111, 120}},
        // Without audio neither 115 nor 121, and 114 closes up.
        {"no audio",
         [](PadToolInput& in) { in.speaker = in.channel = in.ptzPermit = true; },
         {119, 116, 114, 112, 111, 120}},
        {"audio without talk", [](PadToolInput& in) { in.audio = true; }, {119, 115, 112, 111, 120}},
        {"a lightweight camera", [](PadToolInput& in) { in.webServerID = kLiteWebServerID; }, {112, 111, 120}},
        {"a JPEG-stream device", [](PadToolInput& in) { in.jpegStream = true; }, {119, 111, 120}},
        {"frame-rate control", [](PadToolInput& in) { in.frameCtrl = true; }, {119, 116, 112, 111, 120}},
        {"stream paths, one channel",
         [](PadToolInput& in) { in.oneShown = in.streamPath = true; },
         {119, 116, 112, 111, 120}},
        {"stream paths, several channels", [](PadToolInput& in) { in.streamPath = true; }, {119, 112, 111, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new input per row, so flags set by one row do not leak into the next.
        PadToolInput in;
        c.set(in);
        EXPECT_EQ(tags(padToolRow(in)), c.row);
    }
}

TEST(PadBarRules, ToolStates) {
    PadToolInput in;
    in.audio = in.speaker = in.channel = in.split = true;
    // Two panels are reported open, so their buttons must come out selected, while the channel
    // button, whose panel is not, stays unselected.
    in.infoPanelShown = in.splitPanelOpen = true;
    in.audioButton = {0, false, true};
    auto find = [](const std::vector<PadTool>& row, int tag) {
        for (const PadTool& t : row)
            if (t.tag == tag) return t;
        // Tag 0 matches none of the expected tools, so a button missing from the row fails the
        // comparison below instead of going unnoticed.
        return PadTool{0};
    };
    auto row = padToolRow(in);
    EXPECT_EQ(find(row, kPadInfo), (PadTool{kPadInfo, true, true}));
    EXPECT_EQ(find(row, kPadSplit), (PadTool{kPadSplit, true, true}));
    EXPECT_EQ(find(row, kPadChannel), (PadTool{kPadChannel, true, false}));
    EXPECT_EQ(find(row, kPadAudio), (PadTool{kPadAudio, false, false}));
    EXPECT_EQ(find(row, kPadTalk), (PadTool{kPadTalk, false, false}));  // talk only while audio is on
    EXPECT_EQ(find(row, kPadRecord), (PadTool{kPadRecord, false, false}));
    in.audioButton = {1, true, false};
    in.recordEnable = true;
    // The row is a snapshot of the input, so it has to be built again after the changes above.
    row = padToolRow(in);
    EXPECT_EQ(find(row, kPadTalk), (PadTool{kPadTalk, true, false}));
    EXPECT_EQ(find(row, kPadRecord), (PadTool{kPadRecord, true, false}));
}

TEST(PadBarRules, AudioButton) {
    struct Case {
        const char* what;
        PadAudioInput in;
        PadAudioButton out;
    };
    // The inputs are built by copying a neighbour and changing one flag, so each pair of rows
    // differs in exactly the condition its name mentions.
    PadAudioInput newSeveral;
    newSeveral.newMode = newSeveral.severalShown = true;
    PadAudioInput newSeveralCH = newSeveral;
    newSeveralCH.hasAudioChannels = true;
    PadAudioInput oldRecorder;
    oldRecorder.recorder = true;
    PadAudioInput oldCamera;
    // Left at its defaults this is an old-mode camera tile that is not the audio tile.
    PadAudioInput oldAudioTile;
    oldAudioTile.isAudioTile = true;
    PadAudioInput newOne;
    newOne.newMode = true;
    newOne.isAudioTile = true;
    PadAudioInput newOneOn = newOne;
    newOneOn.currentChannelOn = true;
    PadAudioInput newInvalid = newOne;
    newInvalid.newModeValid = false;
    // Status 0 is sound off, 1 sound on and 2 a choice among channels. The second member says
    // whether the button can be tapped, so status 2 without audio channels and status 0 without a
    // valid channel both come out disabled.
    const Case cases[] = {
        {"new mode, several channels, no audio channels", newSeveral, {2, false, false}},
        {"new mode, several channels", newSeveralCH, {2, true, false}},
        {"old mode, a recorder", oldRecorder, {2, true, false}},
        {"old mode, not the audio tile", oldCamera, {0, true, true}},
        {"old mode, the audio tile", oldAudioTile, {1, true, false}},
        {"new mode, the audio tile, its channel silent", newOne, {0, true, true}},
        {"new mode, the audio tile, its channel heard", newOneOn, {1, true, false}},
        {"new mode, no valid channel", newInvalid, {0, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(padAudioButton(c.in), c.out);
    }
    EXPECT_STREQ(padAudioImage(0), "live_audio_off");
    EXPECT_STREQ(padAudioImage(1), "live_audio2");
    EXPECT_STREQ(padAudioImage(2), "live_audio");
    // A status outside 0 to 2 has no picture, and callers get a null pointer rather than a default
    // name.
    EXPECT_EQ(padAudioImage(3), nullptr);
    EXPECT_EQ(padAudioInsets(0), (kit::EdgeInsets{-6, -8, -8, -8}));
    EXPECT_EQ(padAudioInsets(1), (kit::EdgeInsets{-4, -5, -6, -5}));
    EXPECT_EQ(padAudioInsets(2), (kit::EdgeInsets{2, 0, -2, 0}));
}

TEST(PadBarRules, RecordModeAndTap) {
    struct Case {
        const char* what;
        PadRecordInput tile;
        bool h265, hardware;
        int mode;
        PadRecordTap tap;
    };
    using T = PadRecordTap;
    // The flags that do not apply to a row are often set against the expected result, to show they
    // are ignored. In modes 0 and 1 the third member decides, in mode 2 with several shown the
    // last one, and in mode 2 with one shown the fourth. So {0, false, false, true, true} is idle
    // although its last two flags are set.
    const Case cases[] = {
        {"mode 0, idle", {0, false, false, true, true}, false, true, 0, {T::Start, 0}},
        {"mode 1, sub-channel 0 records", {1, true, true, false, false}, false, true, 1, {T::Stop, 0}},
        {"mode 2, several shown, one recording", {2, true, false, false, true}, false, true, 1, {T::ToggleSelect, 0}},
        {"mode 2, several shown, none recording", {2, true, true, false, false}, false, true, 0, {T::ToggleSelect, 0}},
        {"mode 2, one shown, recording", {2, false, false, true, false}, false, true, 1, {T::Stop, 3}},
        {"mode 2, one shown, idle", {2, false, true, false, false}, false, true, 0, {T::Start, 3}},
        {"mode 2, one shown, H.265 without hardware", {2, false, false, false, false}, true, false, 0, {T::Nothing, 3}},
        {"mode 2, one shown, H.265 with hardware", {2, false, false, false, false}, true, true, 0, {T::Start, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(padRecordMode(c.tile), c.mode);
        // The 3 is the channel shown. It comes back in the tap only in mode 2 with a single
        // channel; the other rows act on sub-channel 0 or on the selection and return 0.
        EXPECT_EQ(padRecordTap({c.tile, 3, c.h265, c.hardware}), c.tap);
    }
    // Leaving the selection: 1 only while the tile records and a recording channel is shown.
    EXPECT_EQ(padRecordModeAfterSelect(false, {2, true, false, false, true}), 0);
    EXPECT_EQ(padRecordModeAfterSelect(true, {2, true, false, false, true}), 1);
    // Here the last flag is set but only one channel is shown, so the fourth flag counts, and it
    // is false.
    EXPECT_EQ(padRecordModeAfterSelect(true, {2, false, false, false, true}), 0);
}

// The level, the first member of PadModes, picks which flags count: the two wall choices at level
// 0, the tile's own modes at level 1. A button does not end the mode it controls itself, otherwise
// its tap would switch the mode off and straight on again.
TEST(PadBarRules, ModesATapEndsFirst) {
    using L = PadLeave;
    struct Case {
        const char* what;
        int tag;
        PadModes modes;
        std::vector<PadLeave> steps;
    };
    // The steps are compared in order. In the PTZ row the list ends with Talk although the record
    // selection is on too, while the snapshot row, where nobody talks, does reach RecordSelect.
    // The snapshot row also has both wall choices set, and they are left out because it is at
    // level 1.
    const Case cases[] = {
        {"wall: 4 tiles ends both choices", kPadCut4, {0, true, true}, {L::LogoutChoice, L::AudioChoice}},
        {"wall: the logout button keeps its choice", kPadLogout, {0, true, true}, {L::AudioChoice}},
        {"wall: the audio button keeps its choice", kPadWallAudio, {0, true, true}, {L::LogoutChoice}},
        {"wall: the tile's modes do not count", kPadCut4, {0, false, false, true, true, true}, {}},
        {"tile: snapshot ends all three", kPadSnapshot, {1, true, true, true, false, true},
         {L::TileAudioChoice, L::RecordSelect}},
        {"tile: talking stops the tap", kPadPTZ, {1, false, false, true, true, true}, {L::TileAudioChoice, L::Talk}},
        {"tile: the talk button while talking", kPadTalk, {1, false, false, false, true, false}, {}},
        {"tile: the audio button keeps the choice", kPadAudio, {1, false, false, true, false, false}, {}},
        {"tile: the record button keeps the selection", kPadRecord, {1, false, false, false, false, true}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(padLeaveSteps(c.tag, c.modes), c.steps);
    }
}

// ---------------------------------------------------------------------------- the bar

// The wall and the container, noting what the bar asks of them.
class BarWall : public PadWallHarness, public PadShellLink {
public:
    void handle4CutButtonClick() override { note("handle4"); }
    void handle9CutButtonClick() override { note("handle9"); }
    void handle16CutButtonClick() override { note("handle16"); }
    bool switchAudioMode() override {
        // Flips the stored choice and returns the new value, so the bar can tell from the answer
        // whether the mode is now on. The note shows the value after the flip.
        audioSelect = !audioSelect;
        note(std::string("switchAudioMode ") + (audioSelect ? "1" : "0"));
        return audioSelect;
    }
    bool switchLogoutMode() override {
        logoutSelect = !logoutSelect;
        note(std::string("switchLogoutMode ") + (logoutSelect ? "1" : "0"));
        return logoutSelect;
    }
    void singleLogout() override { note("singleLogout"); }
    void switchToCutView() override { note("switchToCutView"); }
    void addressbookShowAni(bool on) override { note(std::string("addressbookShowAni ") + (on ? "1" : "0")); }
    void closeAllConnect() override { note("closeAllConnect"); }

    int padAnimation() const override { return bits; }
    void setAppAnimationStatus(int bit, bool on) override {
        // Keeps the other bits: with 64 set, switching 2 on gives 66 and switching it off gives 64
        // again. The bar reads this back through padAnimation(), so its own slides really block
        // its later taps.
        bits = on ? bits | bit : bits & ~bit;
        note("bit " + std::to_string(bit) + (on ? " on" : " off"));
    }
    void setPlayMode(bool on) override { note(std::string("playMode ") + (on ? "1" : "0")); }
    void slideAddressBook(bool hide) override { note(std::string("slideAddressBook ") + (hide ? "hide" : "show")); }
    void openPlaybackFromLive(const std::shared_ptr<AddrItem>& item) override {
        // A missing item is noted as "none", so a tap without a device would show up as a wrong
        // step rather than a crash.
        note("openPlayback " + (item ? item->name() : std::string("none")));
    }
    // Tests also write this directly, to pretend that an animation of the container is running.
    int bits = 0;
};

class BarHost : public RecordingHost, public LiveSessionHost {
public:
    // Counted rather than noted, since a layout may reset the quota several times and tests
    // compare the count before and after.
    void resetQuatoInfo() override { ++quotaResets; }
    int quotaResets = 0;
    bool isPhotoAlbumDenied() const override { return photoDenied; }
    void DisplayDeviceSettingDenied(int kind) override { note("denied " + std::to_string(kind)); }
    bool photoDenied = false;
};

// Builds the bar over a live view with sixteen tiles and drives it with touches on a test clock.
// Time moves only when a test advances it, so delayed work can be checked just before and just
// after it is due.
struct PadBar : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<BarHost> host = std::make_shared<BarHost>();
    DecodeTable table;
    BarWall wall;
    std::shared_ptr<VideoViewController> view;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 1024, 768});
    std::shared_ptr<LivePanelViewForPad> bar;
    std::unique_ptr<kit::SyntheticTouches> fingers;

    void SetUp() override {
        // Set before the live view is created, so the view finds a tablet host from its
        // constructor on.
        host->pad = true;
        view = std::make_shared<VideoViewController>(host, table.records.get());
        view->setPadWall(&wall);
        // One object plays both wall and container, so calls to either land in a single list and
        // their order relative to each other can be checked.
        wall.shellLink = &wall;
        for (int i = 0; i < 16; ++i) {
            // Four columns and four rows: tile 5 lies at x 256, y 172. Four rows of 172 end at
            // 688, where the bar begins, and its 80 points fill the window down to 768.
            auto tile = MyPadVideoView::create({double(i % 4) * 256, double(i / 4) * 172, 256, 172},
                                               tabletEnvironment(), view, view);
            tile->splitIndex = i;
            wall.grid[i] = tile;
        }
        bar = kit::make<LivePanelViewForPad>(kit::Rect{0, 688, 1024, 80}, view);
        // The wall holds a plain pointer to the bar, which TearDown has to clear before the bar
        // goes away.
        wall.panelLink = bar.get();
        view->setPadBottomBar(bar);
        window->addSubview(bar);
        window->makeKeyAndVisible();
        // Runs the work queued by setting up the window, so the first tap meets a finished layout.
        kit::RunLoop::main().runUntilIdle();
        fingers = std::make_unique<kit::SyntheticTouches>(*window, &clock);
    }
    void TearDown() override {
        // The touches refer to the window and the clock, so they go first. After that the links
        // between bar, wall and view are cut before the tiles are released, and the last run of
        // the loop lets queued work finish while the fixture's objects still exist.
        fingers.reset();
        bar->removeFromSuperview();
        wall.panelLink = nullptr;
        view->setPadBottomBar(nullptr);
        view->setPadWall(nullptr);
        wall.grid = {};
        kit::RunLoop::main().runUntilIdle();
    }
    void tap(int tag) {
        kit::Button* b = bar->button(tag);
        // A failed ASSERT leaves only this helper, not the test that called it, so the checks
        // after the tap still run and may fail as well.
        ASSERT_TRUE(b) << tag;
        ASSERT_FALSE(b->isHidden()) << tag;
        // The touch is aimed at the button's centre in window coordinates and goes through hit
        // testing, so a covered or disabled button behaves as it would under a finger.
        fingers->tap(b->convertPointTo(b->bounds().center(), nullptr));
    }
    // Tile 5 full size and live, showing a camera.
    std::shared_ptr<MyPadVideoView> fullSize() {
        // Sets only the state of the wall and the tile. The bar does not learn of it here, so a
        // test has to call relayoutButtons() or updateForLevelChanged() before it looks at the
        // buttons.
        auto tile = wall.grid[5];
        auto item = makeDevice("Cam5");
        item->loginCH = 3;
        tile->setPCurItem(item);
        tile->setIViewStatus(2);
        wall.singleView = tile;
        wall.level = 1;
        return tile;
    }
    std::vector<std::string> steps() {
        // Copied into a local first, so that both iterators below belong to the same list. The
        // list keeps growing, and seen_ marks where the part of interest starts.
        auto s = wall.taken();
        return {s.begin() + seen_, s.end()};
    }
    void clearSteps() { seen_ = wall.taken().size(); }
    std::vector<int> shownTools() const {
        std::vector<std::pair<double, int>> shown;
        // Walks the tags as one unbroken range, so a new tool button has to lie between these two
        // ends to be seen by the tests.
        for (int tag = kPadPlayback; tag <= kPadPlate; ++tag)
            if (!bar->getButtonHideStatus(tag)) shown.emplace_back(-bar->button(tag)->frame().x(), tag);
        // The negated x puts the rightmost button first, which is the order of padToolRow().
        std::sort(shown.begin(), shown.end());
        std::vector<int> out;
        for (auto& [x, tag] : shown) out.push_back(tag);
        return out;
    }
    std::string image(int tag) const { return bar->button(tag)->image(kit::StateNormal).name(); }

private:
    size_t seen_ = 0;
};

TEST_F(PadBar, WallTaps) {
    struct Case {
        int tag;
        std::vector<std::string> calls;
    };
    bar->enableButton(kPadLogout, true);
    bar->enableButton(kPadWallAudio, true);
    bar->relayoutButtons();
    // The rows run on one bar and build on each other: the audio choice switched on in the fourth
    // row is what the fifth ends, and the logout choice of the fifth is what the last one ends.
    // Reordering them changes the expected calls.
    const Case cases[] = {
        {kPadCut4, {"handle4"}},
        {kPadCut9, {"handle9"}},
        {kPadCut16, {"handle16"}},
        {kPadWallAudio, {"switchAudioMode 1"}},
        // The logout choice ends the audio choice first.
        {kPadLogout, {"switchAudioMode 0", "switchLogoutMode 1"}},
        {kPadCut4, {"switchLogoutMode 0", "handle4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        clearSteps();
        tap(c.tag);
        EXPECT_EQ(steps(), c.calls);
    }
    // The logout button shows the choice.
    tap(kPadLogout);
    EXPECT_TRUE(bar->button(kPadLogout)->isSelected());
    EXPECT_EQ(bar->button(kPadLogout)->currentImage().name(), "pad_bottom_trashcan_on");
    tap(kPadLogout);
    EXPECT_EQ(bar->button(kPadLogout)->currentImage().name(), "pad_bottom_trashcan_off");

    // A tap while a container animation runs is dropped.
    wall.bits = 16;
    clearSteps();
    tap(kPadCut9);
    EXPECT_TRUE(steps().empty());
}

TEST_F(PadBar, WallLogoutAndAudioButtonsFollowTheLogoutEnable) {
    EXPECT_TRUE(bar->getButtonHideStatus(kPadLogout));
    EXPECT_TRUE(bar->getButtonHideStatus(kPadWallAudio));
    // Enabling alone does not show the button; it appears with the next layout.
    bar->enableButton(kPadLogout, true);
    bar->relayoutButtons();
    EXPECT_FALSE(bar->getButtonHideStatus(kPadLogout));
    EXPECT_TRUE(bar->getButtonHideStatus(kPadWallAudio));
    // The button starts 54 from the right edge and is 44 wide, which leaves a margin of 10.
    EXPECT_EQ(bar->button(kPadLogout)->frame(), (kit::Rect{1024 - 54, 0, 44, 44}));
    bar->enableButton(kPadWallAudio, true);
    bar->relayoutButtons();
    EXPECT_EQ(bar->button(kPadWallAudio)->frame(), (kit::Rect{1024 - 108, 2, 44, 44}));
    // The display-mode buttons centred, 59 apart; no tool button on the wall.
    EXPECT_DOUBLE_EQ(bar->button(kPadCut4)->frame().x(), (1024 - 162) / 2.0);
    EXPECT_DOUBLE_EQ(bar->button(kPadCut16)->frame().x(), (1024 - 162) / 2.0 + 118);
    EXPECT_TRUE(shownTools().empty());
}

TEST_F(PadBar, LayoutWaitsForTheAddressBookSlideAndForgetsTheQuotaWithoutTiles) {
    bar->relayoutButtons();
    // Taken after the first layout, so the later check measures only what the delayed layout adds.
    const int resets = host->quotaResets;
    EXPECT_GT(resets, 0);  // no tile connected
    bar->enableButton(kPadLogout, true);
    // 2 is the bit the bar sets itself while the address book slides.
    wall.bits = 2;
    bar->relayoutButtons();  // the slide runs: the layout comes 0.5 s later
    EXPECT_TRUE(bar->getButtonHideStatus(kPadLogout));
    clock.advance(400ms);
    EXPECT_TRUE(bar->getButtonHideStatus(kPadLogout));
    clock.advance(100ms);
    EXPECT_FALSE(bar->getButtonHideStatus(kPadLogout));
    // The logout button is enabled by now, which stands for a connected tile, so this layout
    // leaves the quota alone.
    EXPECT_EQ(host->quotaResets, resets);
    wall.bits = 0;
}

TEST_F(PadBar, SwitchSlidesTheAddressBookAndBackReturnsToTheWall) {
    tap(kPadSwitch);
    EXPECT_EQ(steps(), (std::vector<std::string>{"bit 2 on", "slideAddressBook hide", "addressbookShowAni 1"}));
    // The status changes at the tap, not at the end of the slide.
    EXPECT_EQ(bar->switchBtnStatus(), 1);
    EXPECT_EQ(image(kPadSwitch), "pad_bottom_switch1");
    EXPECT_TRUE(bar->getSwitchStatus());
    clearSteps();
    tap(kPadCut4);  // dropped: the slide runs
    // Ends the slide. The two notes are all that was added, which also shows that the tap on 4
    // tiles was dropped and not merely postponed.
    clock.advance(500ms);
    EXPECT_EQ(steps(), (std::vector<std::string>{"bit 2 off", "addressbookShowAni 0"}));

    // Level 1: the switch becomes "back"; back returns to the wall.
    fullSize();
    // The address book is already hidden at this point, so becoming "back" needs no slide.
    bar->updateForLevelChanged();
    EXPECT_EQ(bar->switchBtnStatus(), 2);
    EXPECT_EQ(image(kPadSwitch), "pad_back");
    clearSteps();
    tap(kPadSwitch);
    EXPECT_EQ(steps(), (std::vector<std::string>{"switchToCutView"}));
    EXPECT_EQ(bar->switchBtnStatus(), 1);

    // Entering level 1 with the address book shown hides it first.
    tap(kPadSwitch);
    wall.level = 0;
    tap(kPadSwitch);
    clock.advance(500ms);
    // An ASSERT, because the steps below make sense only if the address book is shown, which is
    // status 0.
    ASSERT_EQ(bar->switchBtnStatus(), 0);
    wall.level = 1;
    clearSteps();
    bar->updateForLevelChanged();
    EXPECT_EQ(steps(), (std::vector<std::string>{"bit 2 on", "slideAddressBook hide", "addressbookShowAni 1"}));
    // The button becomes "back" at once, while the slide is still running.
    EXPECT_EQ(bar->switchBtnStatus(), 2);
    // Lets the slide finish before TearDown, so no timer is left waiting.
    clock.advance(500ms);
}

TEST_F(PadBar, FullSizeTaps) {
    auto tile = fullSize();
    // Each flag lets one of the tool buttons tapped below appear; without it tap() would stop at a
    // hidden button.
    tile->isCutEnable = tile->isChannelEnable = tile->isPTZFunctionPermit = tile->isPlaybackEnable = true;
    // Puts the switch into its "back" state directly, without the address-book slide a level
    // change could bring.
    bar->setSwitchButtonImage(2);
    bar->enableButton(kPadLogout, true);  // a tile is connected
    bar->relayoutButtons();
    struct Case {
        int tag;
        std::vector<std::string> calls;
        int secondPanel;  // open afterwards
    };
    // Playback comes last because it closes the connections. Its steps are ordered: the play mode
    // is set first, then the connections are closed, and only then does playback open with the
    // tile's item.
    const Case cases[] = {
        // Side panels slide in while the container keeps the live view's touches (bit 64).
        {kPadSplit, {"bit 64 on", "bit 64 off"}, 17},
        {kPadChannel, {"bit 64 on", "bit 64 off"}, 1800},
        {kPadPTZ, {"bit 64 on", "bit 64 off"}, 4},
        {kPadLogout, {"singleLogout"}, 0},
        // 4 tiles at level 1 turns "back" into status 1.
        {kPadCut4, {"handle4"}, 0},
        {kPadPlayback, {"playMode 1", "closeAllConnect", "openPlayback Cam5"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // Each row begins without a panel. The second that follows lets leftover animations end,
        // and the notes are cleared after it, so only the steps of the row's own tap are compared.
        view->removeSecondPanel(false);
        clock.advance(1s);
        clearSteps();
        tap(c.tag);
        clock.advance(1s);
        EXPECT_EQ(steps(), c.calls);
        EXPECT_EQ(view->getSecondPanel(), c.secondPanel);
    }
    // The row for 4 tiles did this, and the playback tap after it left the status as it was.
    EXPECT_EQ(bar->switchBtnStatus(), 1);

    // The information panel opens and closes; sub-screens that refuse to open leave their
    // buttons unselected.
    tile->isSettingEnable = tile->isIVSEnable = tile->isScenarioEnable = tile->isLRPEnable = true;
    bar->relayoutButtons();
    tap(kPadInfo);
    clock.advance(1s);
    EXPECT_TRUE(view->bInfoPanelShow());
    tap(kPadInfo);
    clock.advance(1s);
    EXPECT_FALSE(view->bInfoPanelShow());
    for (int tag : {kPadSetting, kPadIVS, kPadScenario, kPadPlate}) {
        // Selected beforehand, so the check below proves that the tap cleared the selection and
        // not that it was never set.
        bar->selectButton(tag, true);
        tap(tag);
        EXPECT_FALSE(bar->button(tag)->isSelected()) << tag;
    }
    bar->selectButton(kPadPlate, true);
    EXPECT_EQ(bar->button(kPadPlate)->tintColor(), kit::Color::rgb255(30, 184, 166));
    bar->selectButton(kPadPlate, false);
    EXPECT_EQ(bar->button(kPadPlate)->tintColor(), kit::Color::white());

    // A tile that is not live takes no tool taps.
    tile->setIViewStatus(3);
    // The waiting time rules out an animation as the reason for the ignored tap; the tile's status
    // is what holds it back.
    clock.advance(1s);
    tap(kPadSplit);
    EXPECT_EQ(view->getSecondPanel(), 0);
}

TEST_F(PadBar, PTZWhileTalkingStopsTheTalkThenOpensAfterTheAnimation) {
    auto tile = fullSize();
    tile->isPTZFunctionPermit = tile->isAudioEnable = tile->isSpeakerEnable = true;
    bar->relayoutButtons();
    // Talking is simulated by setting the mode and the button by hand; no sound is opened.
    view->bAudioOutMode = true;
    bar->selectButton(kPadTalk, true);
    tap(kPadPTZ);
    EXPECT_FALSE(view->bAudioOutMode);
    EXPECT_FALSE(bar->button(kPadTalk)->isSelected());
    // The talk ends at once, but the tap is held over instead of opening the panel now.
    EXPECT_EQ(view->getSecondPanel(), 0);
    // The clock takes whole nanoseconds, hence the cast. With a duration of 0.3 s, for example,
    // the panel must still be closed at 0.35 s and open at 0.45 s, so the repeated tap has to come
    // between 0.05 and 0.15 s after the animation.
    clock.advance(std::chrono::duration_cast<compat::Nanos>(std::chrono::duration<double>(view->fAniDuration + 0.05)));
    EXPECT_EQ(view->getSecondPanel(), 0);
    clock.advance(100ms);
    EXPECT_EQ(view->getSecondPanel(), 4);

    // Talk that is still on when the tap comes again is not toggled: the tap is dropped.
    view->removeSecondPanel(false);
    clock.advance(1s);
    view->bAudioOutMode = true;
    tap(kPadPTZ);
    // The tap has just ended the talk; switching it on again imitates a talk that could not be
    // stopped in time. When the held tap returns it must neither toggle the talk a second time nor
    // open the panel.
    view->bAudioOutMode = true;
    clock.advance(1s);
    EXPECT_TRUE(view->bAudioOutMode);
    EXPECT_EQ(view->getSecondPanel(), 0);
    // Clears the simulated talk, so the view is not taken down in talking state.
    view->bAudioOutMode = false;
}

TEST_F(PadBar, ToolRowOfTheFullSizeTile) {
    auto tile = fullSize();
    tile->isChannelEnable = tile->isCutEnable = tile->isSpeakerEnable = true;
    bar->relayoutButtons();
    // No audio: neither 115 nor 121, and 114 stands where 115 would.
    EXPECT_EQ(shownTools(), (std::vector<int>{119, 114, 113, 112, 111, 120}));
    // The slot at 1024 - 54 belongs to the logout button, so the tools begin one step of 59
    // further left, at 911, and the second one stands at 852.
    const double first = 1024 - 54 - 59;
    EXPECT_DOUBLE_EQ(bar->button(kPadInfo)->frame().x(), first);
    EXPECT_DOUBLE_EQ(bar->button(kPadChannel)->frame().x(), first - 59);
    // Audio brings in two buttons, 115 and 121, because the speaker flag was already set; 114
    // moves along to make room.
    tile->isAudioEnable = true;
    bar->relayoutButtons();
    EXPECT_EQ(shownTools(), (std::vector<int>{119, 115, 121, 114, 113, 112, 111, 120}));
    // The audio button takes x 852, where the channel button stood a moment ago.
    EXPECT_DOUBLE_EQ(bar->button(kPadAudio)->frame().x(), first - 59);
    // A lightweight camera never shows 119.
    tile->pCurItem()->webServerID = kLiteWebServerID;
    bar->relayoutButtons();
    EXPECT_TRUE(bar->getButtonHideStatus(kPadInfo));
    // Back on the wall every tool button goes.
    wall.level = 0;
    // The tile's flags are still set, so it is the level alone that hides the tools.
    bar->relayoutButtons();
    EXPECT_TRUE(shownTools().empty());
}

TEST_F(PadBar, AudioButtonThreeImages) {
    auto tile = fullSize();
    // isAudioNewMode stays off, so the first part follows the old-mode rules: the state depends on
    // whether this tile is the wall's audio tile.
    tile->isAudioEnable = tile->isSpeakerEnable = true;
    bar->relayoutButtons();
    EXPECT_EQ(bar->audioStatus(), 0);
    EXPECT_EQ(image(kPadAudio), "live_audio_off");
    EXPECT_FALSE(bar->getButtonEnableStatus(kPadTalk));
    tap(kPadAudio);
    EXPECT_EQ(bar->audioStatus(), 1);
    EXPECT_EQ(image(kPadAudio), "live_audio2");
    // The tap registers the tile with the wall, and later layouts work out the button from there.
    EXPECT_EQ(wall.getAudioView(), tile);
    EXPECT_TRUE(bar->getButtonEnableStatus(kPadTalk));
    bar->relayoutButtons();  // the audio tile keeps its state
    EXPECT_EQ(bar->audioStatus(), 1);
    tap(kPadAudio);
    EXPECT_EQ(bar->audioStatus(), 0);
    EXPECT_EQ(wall.getAudioView(), nullptr);
    EXPECT_FALSE(bar->getButtonEnableStatus(kPadTalk));
    // An old-mode recorder: channel choice, the audio channel panel.
    tile->pCurItem()->isDVRServer = 1;
    bar->relayoutButtons();
    EXPECT_EQ(bar->audioStatus(), 2);
    EXPECT_EQ(image(kPadAudio), "live_audio");
    EXPECT_EQ(bar->button(kPadAudio)->imageEdgeInsets(), (kit::EdgeInsets{2, 0, -2, 0}));
    tap(kPadAudio);
    clock.advance(1s);
    EXPECT_EQ(view->getSecondPanel(), 1900);
    // While talking 115 is off and 121 selected.
    view->updateAudioButtonWithSpeakerStatus(true);
    EXPECT_FALSE(bar->getButtonEnableStatus(kPadAudio));
    EXPECT_TRUE(bar->button(kPadTalk)->isSelected());
}

TEST_F(PadBar, AudioButtonNewModeSendsTheChannelShown) {
    auto tile = fullSize();
    tile->isAudioEnable = tile->isAudioNewMode = true;
    // Bit n - 1 stands for channel n, so 0b100 is channel 3.
    tile->audioCHMask = 0b100;  // channel 3 has audio
    // The channel shown is the one with its audio bit set, which is why the button starts out
    // enabled.
    view->liveRecord(3)->curChannel = 3;
    // 0 means that no channel is heard; channel numbers start at 1.
    tile->pCurItem()->audioActiveCH = 0;
    bar->relayoutButtons();
    ASSERT_EQ(bar->audioStatus(), 0);
    ASSERT_TRUE(bar->getButtonEnableStatus(kPadAudio));
    tap(kPadAudio);
    EXPECT_EQ(wall.getAudioView(), tile);
    // The channel is kept both in the device item and in the tile, and the two must agree after
    // the tap.
    EXPECT_EQ(tile->pCurItem()->audioActiveCH, 3);
    EXPECT_EQ(tile->audioActiveCH(), 3);
    // The layout compares the channel heard with the one shown. Both are 3, so the button turns to
    // "on".
    bar->relayoutButtons();  // the channel shown is heard
    EXPECT_EQ(bar->audioStatus(), 1);
    EXPECT_EQ(image(kPadAudio), "live_audio2");
    tap(kPadAudio);
    // Switching off sends channel 0 and also gives up the place as the wall's audio tile.
    EXPECT_EQ(tile->pCurItem()->audioActiveCH, 0);
    EXPECT_EQ(wall.getAudioView(), nullptr);
    bar->relayoutButtons();
    EXPECT_EQ(bar->audioStatus(), 0);
}

TEST_F(PadBar, RecordButtonModes) {
    auto tile = fullSize();
    tile->isRecordEnable = true;
    bar->relayoutButtons();
    // 0 comes last, so that it is a real change back from 2 and the picture checked next is the
    // idle one.
    for (int mode : {1, 2, 0}) {
        bar->updateRecButtonMode(mode);
        EXPECT_EQ(bar->recMode(), mode);
    }
    EXPECT_EQ(image(kPadRecord), "live_record");
    bar->updateRecButtonMode(1);
    EXPECT_EQ(image(kPadRecord), "live_record_r");
    bar->updateRecButtonMode(2);
    EXPECT_EQ(image(kPadRecord), "live_record_g");
    // An unknown mode is kept as a number but has no picture, so the one from mode 2 stays.
    bar->updateRecButtonMode(7);  // stored only
    EXPECT_EQ(bar->recMode(), 7);
    EXPECT_EQ(image(kPadRecord), "live_record_g");

    // Mode 0: the tap starts sub-channel 0, the tile sets the button to recording.
    bar->relayoutButtons();
    EXPECT_EQ(bar->recMode(), 0);
    tap(kPadRecord);
    EXPECT_TRUE(tile->getSubRecordStatus(0));
    EXPECT_EQ(bar->recMode(), 1);
    tap(kPadRecord);
    EXPECT_FALSE(tile->getSubRecordStatus(0));

    // Mode 2 with several channels: the selection; any other tap ends it.
    tile->recordMode = 2;
    // Four channels are shown, so in mode 2 the tap cannot know which one is meant and opens the
    // selection instead of recording.
    tile->displayMode = 4;
    tap(kPadRecord);
    EXPECT_TRUE(bar->recSelectMode());
    EXPECT_EQ(bar->recMode(), 2);
    // The tap ends the selection and still does its own work: the ratio status is on afterwards.
    // The button returns to 0 because no channel was recording.
    tap(kPadRatio);
    EXPECT_FALSE(bar->recSelectMode());
    EXPECT_EQ(bar->recMode(), 0);
    EXPECT_TRUE(bar->getRatioStatus());
    // Denied photo access: no selection.
    host->photoDenied = true;
    tap(kPadRecord);
    EXPECT_FALSE(bar->recSelectMode());
}

TEST_F(PadBar, MatchesItsReviewedLook) {
    auto fixture = [](const char* name) {
        return std::filesystem::path(VM_SOURCE_DIR) / "tests/live/view/fixtures/pad" / name;
    };
    // The picture is only as high as the buttons, 44 instead of 80, and the bar still ends at the
    // window's bottom edge, 768.
    bar->setFrame({0, 724, 1024, 44});
    bar->enableButton(kPadLogout, true);
    bar->enableButton(kPadWallAudio, true);
    bar->relayoutButtons();
    auto check = testsupport::checkReviewedPicture(kit::renderToImage(*bar, 1), fixture("bar_wall.png"));
    EXPECT_TRUE(check.mismatch.empty()) << check.mismatch;

    auto tile = fullSize();
    tile->isSettingEnable = true;
    tile->isPlaybackEnable = tile->isPTZFunctionPermit = tile->isAudioEnable = tile->isSpeakerEnable = true;
    tile->isChannelEnable = tile->isCutEnable = tile->isRecordEnable = true;
    // fullSize() does not tell the bar about the level, so the "back" picture is set by hand
    // before the layout.
    bar->setSwitchButtonImage(2);
    bar->relayoutButtons();
    // Drawn at scale 1, one pixel per point, so the result does not depend on a screen's density.
    check = testsupport::checkReviewedPicture(kit::renderToImage(*bar, 1), fixture("bar_tile.png"));
    EXPECT_TRUE(check.mismatch.empty()) << check.mismatch;
}

TEST_F(PadBar, HiddenFlagFollowsTheBar) {
    EXPECT_FALSE(bar->isHideFlag());
    // Goes through the ordinary setHidden(), to show that the flag follows it both ways without a
    // separate call.
    bar->setHidden(true);
    EXPECT_TRUE(bar->isHideFlag());
    bar->setHidden(false);
    EXPECT_FALSE(bar->isHideFlag());
}

}  // namespace
}  // namespace liveviewtest
