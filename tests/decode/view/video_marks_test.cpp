// The overlays of the area: status icons by status, grants and mode; a failed channel; spinners;
// the REC countdown; record and remove selection; the talk button held by a finger; the PTZ
// command icons and auto-move arrows on the test clock.
#include <gtest/gtest.h>

#include "decode/view/VideoLayoutRules.h"
#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "tests/decode/view/AreaFixture.h"

using namespace decode;
using area_test::Area;

namespace {

using namespace std::chrono_literals;

// The rectangle is 320 points wide, so 4:3 makes it 240 high, and (400 - 240) / 2 leaves 80 above
// it. Its right and bottom edges both lie at 320 and its centre at (160, 200); the icon positions
// expected below follow from these numbers.
const kit::Rect kFourThree{0, 80, 320, 240};

// Folds a missing icon into an empty string, so a table row can expect "no icon" with the same
// comparison it uses for an image name.
std::string iconName(const Area& a, int record) {
    kit::ImageView* icon = a.area->statusIcon(record);
    return icon ? icon->image().name() : "";
}

// The rows vary the status bits and the two cover grants for channel index 1. Either grant alone
// is enough to suppress the covered icon, while the failed status wins even when a covered bit and
// a grant are set with it.
TEST(StatusIcons, ByStatusGrantsAndMode) {
    struct Row {
        const char* name;
        int mode;
        uint8_t osd;
        uint8_t grant0, grant1;
        const char* icon;
    } rows[] = {
        {"split: loss", 4, kOsdVideoLoss, 0, 0, "video_loss"},
        {"split: covered, no grant", 4, kOsdCovered, 0, 0, "video_cover"},
        {"split: covered, first grant", 4, kOsdCovered, 1, 0, ""},
        {"split: covered, second grant", 4, kOsdCovered, 0, 1, ""},
        {"split: over the limit", 4, kOsdVideoOver, 0, 0, "video_over"},
        {"split: failed beats everything", 4, kOsdConnectFailed | kOsdCovered, 1, 0, "video_fail"},
        {"split: nothing", 4, 0, 0, 0, ""},
        {"single: loss", 1, kOsdVideoLoss, 0, 0, "video_loss"},
        {"single: covered with a grant", 1, kOsdCovered, 1, 0, ""},
        {"single: failed", 1, kOsdConnectFailed, 0, 0, "video_fail"},
    };
    // A new area for each row keeps icons, grants and layout of one row from leaking into the
    // next.
    for (const Row& r : rows) {
        Area a(16);
        a.build(4, 0xF);
        // Rows with mode 4 need no switch, because build(4, 0xF) has already put the area in that
        // layout.
        if (r.mode == 1) {
            a.showSingle(1);
        }
        a.records[1].osdStatus = r.osd;
        // Mask 0xF shows tiles 0 to 3, so tile 5 is hidden although its record reports a loss.
        a.records[5].osdStatus = kOsdVideoLoss;  // off the page: never an icon
        a.live->state.coverSuppress[0] = r.grant0;
        a.live->state.coverSuppress[1] = r.grant1;
        a.area->updateDVRStatusIcon();
        EXPECT_EQ(r.icon, iconName(a, 1)) << r.name;
        EXPECT_EQ("", iconName(a, 5)) << r.name;
        // Rows without an expected icon must skip these checks, since statusIcon(1) is null there.
        if (*r.icon) {
            kit::ImageView* icon = a.area->statusIcon(1);
            EXPECT_EQ((kit::Size{32, 32}), icon->frame().size) << r.name;
            // In single mode the channel fills the whole rectangle, so the icon belongs at (160,
            // 200); in the split it belongs in the middle of the second cell.
            kit::Point expected = r.mode == 1 ? kFourThree.center() : layoutCell(kFourThree, 4, true, 1).center();
            EXPECT_EQ(expected, icon->center()) << r.name;
            EXPECT_EQ(a.area.get(), icon->superview()) << r.name;
        }
    }
}

// Layout 2 does not use the 4:3 constant, so the expected cells are derived from the area's own
// rectangle for that layout.
TEST(StatusIcons, TwoTileSplitMovesExistingIcons) {
    Area a(2);
    a.build(2, 0x3);
    a.records[1].osdStatus = kOsdVideoLoss;
    a.area->updateGroupIcon(true);
    kit::Rect R2 = a.area->getCurrentRect(2);
    EXPECT_EQ(layoutCell(R2, 2, true, 1).center(), a.area->statusIcon(1)->center());
    // Turned sideways, a new icon comes: the old one moves to its cell too.
    a.area->bPortraitOrientation = false;
    // The orientation flag was set directly, without OnOrientationChange, so the icon update below
    // is what has to move the icon that already exists for channel index 1.
    a.records[0].osdStatus = kOsdVideoOver;
    a.area->updateGroupIcon(true);
    // The rectangle is read again because the earlier one was taken in portrait; the false passed
    // to layoutCell matches the new orientation.
    kit::Rect L2 = a.area->getCurrentRect(2);
    EXPECT_EQ(layoutCell(L2, 2, false, 0).center(), a.area->statusIcon(0)->center());
    EXPECT_EQ(layoutCell(L2, 2, false, 1).center(), a.area->statusIcon(1)->center());
}

// On the paged strip the icon is a child of its tile, not of the area, so it travels with the
// page. Its centre is therefore in tile coordinates: half of a 160 x 120 cell gives (80, 60).
TEST(StatusIcons, PagedIconsSitInTheirTiles) {
    Area a(0, true, 7);
    a.build(4, 0xF);
    a.records[2].osdStatus = kOsdVideoLoss;
    a.area->updateGroupIcon(true);
    ASSERT_NE(nullptr, a.area->statusIcon(2));
    EXPECT_EQ(a.tile(2), a.area->statusIcon(2)->superview());
    EXPECT_EQ((kit::Point{80, 60}), a.area->statusIcon(2)->center());
}

// A failure of the channel shown alone has to shut down whatever depends on it: talk, recording,
// PTZ and zoom. The set-up turns on zoom, talk and the PTZ permit first, so that their ending can
// be observed.
TEST(ChannelStatus, FailedSingleChannelWhileTalkingEndsTalkRecordAndPtz) {
    Area a(16);
    a.build(4, 0xF);
    a.showSingle(1);
    a.area->openScaleMode();
    a.area->switchAudioOut(true);
    a.area->ButtonTouchDown(101);
    a.live->talk = true;
    a.live->ptzPermit = true;
    // Starting talk logs calls of its own; clearing them here leaves just what the failure causes.
    a.live->calls.clear();

    a.area->updateMultiSubItemStatus(1, 1);
    std::vector<std::string> expected = {"audioOutActionSwitch:NO", "speakerCommand",   "disableRecord",
                                         "setBPTZFunctionPermit:NO", "disablePtzCommand", "changeDropStatus:0"};
    // Comparing whole vectors fixes the order as well as the content: an extra, missing or swapped
    // call fails the test.
    EXPECT_EQ(expected, a.live->calls);
    EXPECT_FALSE(a.area->bAudioOutStart);
    EXPECT_FALSE(a.area->bScaleModeOpen) << "zoom closed";
    // osdStatus is a set of bits, so the failed bit is tested by masking and not by equality.
    EXPECT_TRUE(a.records[1].osdStatus & kOsdConnectFailed);
    EXPECT_EQ(0, a.records[1].status);
    EXPECT_EQ("video_fail", iconName(a, 1));
    EXPECT_EQ(a.tile(1)->center(), a.area->statusIcon(1)->center());
    // The tile's last picture must be dropped as well, or an old frame would remain behind the
    // failure icon.
    EXPECT_TRUE(a.tile(1)->contents().isNull());

    // Connecting again: the icon goes and the spinner turns.
    a.area->updateMultiSubItemStatus(1, 2);
    EXPECT_EQ(nullptr, a.area->statusIcon(1));
    EXPECT_TRUE(a.tile(1)->showLoading());

    // Another channel failing in a split view touches neither talk nor the controls.
    a.live->calls.clear();
    // The page mask is set before the mode switch, because the layout is built from the mask the
    // live view holds at that moment.
    a.live->mask = 0xF;
    a.area->updateGroupMode(4);
    // Cleared a second time so that calls logged by the layout switch cannot be mistaken for
    // effects of the failure.
    a.live->calls.clear();
    a.area->updateMultiSubItemStatus(2, 1);
    EXPECT_TRUE(a.live->calls.empty());
}

// Tiles 0 to 3 are on the page but the device reports 3 channels, so tile 3 separates "visible"
// from "has a channel". Tile 1 separates a waiting channel from one that already has a status to
// show.
TEST(Spinners, PerTileByStatusAndChannelCount) {
    Area a(16);
    a.build(4, 0xF);
    a.live->entry.videoSupportCH = 3;
    for (int i = 0; i < 4; ++i) a.tile(i)->setContents({});
    a.records[1].osdStatus = kOsdVideoLoss;
    a.area->showActivityIndicator(true);
    EXPECT_TRUE(a.tile(0)->showLoading());
    EXPECT_FALSE(a.tile(1)->showLoading()) << "a status icon instead";
    EXPECT_TRUE(a.tile(2)->showLoading());
    EXPECT_FALSE(a.tile(3)->showLoading()) << "beyond the device's channels";
    a.area->showActivityIndicator(false);
    EXPECT_FALSE(a.tile(0)->showLoading());

    // A device shown as one picture: the area's own spinner, centred.
    a.live->entry.isLoginMode = 0;
    // With isLoginMode 0 the loading state is kept in the area's bShowLoading, not in the tiles.
    a.area->showActivityIndicator(true);
    EXPECT_TRUE(a.area->bShowLoading);
    a.area->showActivityIndicator(false);
    EXPECT_FALSE(a.area->bShowLoading);
}

// The timer ticks every 500 ms, so a duration of 30 s is used up by 60 ticks and the stop comes on
// the 61st, at 30.5 s.
TEST(RecordMarks, SingleChannelCountdownStopsAfterSixtyOneTicks) {
    VideoEnvironment env;
    env.recordDuration = 30;
    Area a(4, false, 0, env);
    a.live->entry.isLoginMode = 0;
    // This test never calls build, so the picture rectangle that places the mark has to be set by
    // hand.
    a.area->rectImage = kFourThree;
    a.area->updateRecStatus(true, 0);
    EXPECT_FALSE(a.area->recordMark()->isHidden());
    // The mark sits 14 points in from the picture's right and bottom edges: 320 - 14 = 306 on both
    // axes.
    EXPECT_EQ((kit::Point{306, 306}), a.area->recordMark()->center());
    a.clock.advance(30000ms);
    EXPECT_TRUE(a.live->stopped.empty()) << "60 ticks: 0.5 s left";
    a.clock.advance(500ms);
    // Equality with a one-element list also proves that the stop was requested once, not again on
    // a later tick.
    EXPECT_EQ(std::vector<int>{0}, a.live->stopped);
    a.area->updateRecStatus(false, 0);
    EXPECT_TRUE(a.area->recordMark()->isHidden());
    EXPECT_FALSE(a.area->bShowRecTimerRun);
}

// Marks are tested in two stages: which tiles get one, then what applying them does. A recording
// that still has its mark goes on; one whose mark was removed is stopped. Tile 0 carries an
// unselected mark, and applying starts nothing there.
TEST(RecordMarks, SelectMarksAndApplyKeepsTouchStartedRecordings) {
    Area a(16);
    a.build(4, 0xF);
    for (int i = 0; i < 16; ++i) a.records[i].streamFmt = 1;
    a.records[1].record = 1;  // started by a touch on its mark
    a.records[3].record = 1;
    // Bit 2 of the mask stands for channel index 2, which is why tile 2 gets no mark although it
    // is on the page.
    a.live->state.vlossMask = 0x4;  // channel 3 lost
    a.live->recordStatus = true;
    a.area->updateRecSelectStatus(true);
    EXPECT_EQ(kIconRecordSelect, a.tile(0)->getIconStatus());
    EXPECT_EQ("live_record", a.tile(0)->iconView()->image().name());
    EXPECT_EQ("live_record_r", a.tile(1)->iconView()->image().name()) << "recording: always marked";
    EXPECT_EQ(kIconNone, a.tile(2)->getIconStatus()) << "lost";
    EXPECT_EQ(kIconNone, a.tile(5)->getIconStatus()) << "off the page";

    a.area->applyRecSelect();
    EXPECT_TRUE(a.live->stopped.empty()) << "marked recordings are kept";
    EXPECT_TRUE(a.live->started.empty());
    a.tile(3)->resetIconView();  // its mark taken away
    a.area->applyRecSelect();
    // Index 1 is still marked and so stays out of the list, though both channels were recording.
    EXPECT_EQ(std::vector<int>{3}, a.live->stopped);

    a.area->updateRecSelectStatus(false);
    EXPECT_EQ(kIconNone, a.tile(1)->getIconStatus());
    EXPECT_EQ(1, a.live->count("updateWiFiNVRIcon"));
}

// Two different reasons exclude a tile here: tile 1 is drawn black and tile 3 lies past the 3
// supported channels. Both get bSkipRemove instead of an icon, and switching the selection off
// must clear that flag along with the icons.
TEST(RecordMarks, RemoveSelectSkipsAddIconsBlackTilesAndMissingChannels) {
    Area a(16);
    a.build(4, 0xF);
    a.live->entry.videoSupportCH = 3;
    a.tile(1)->bBlackDraw = true;
    a.area->updateRemoveSelectStatus(true);
    EXPECT_EQ(kIconRemove, a.tile(0)->getIconStatus());
    EXPECT_EQ(kIconNone, a.tile(1)->getIconStatus());
    EXPECT_TRUE(a.tile(1)->bSkipRemove);
    EXPECT_EQ(kIconRemove, a.tile(2)->getIconStatus());
    EXPECT_TRUE(a.tile(3)->bSkipRemove) << "beyond the channel count";
    a.area->updateRemoveSelectStatus(false);
    EXPECT_EQ(kIconNone, a.tile(0)->getIconStatus());
    EXPECT_FALSE(a.tile(1)->bSkipRemove);
}

TEST(Titles, ChannelTitlesAndTheirSwitch) {
    Area a(4);
    a.live->entry.cameraNames = {"Gate", "", "Yard", "Dock"};
    a.build(4, 0xF);
    a.area->updateDVRTitle();
    EXPECT_EQ("Gate", a.tile(0)->getTitle().value_or("?"));
    // The fallback number is the tile index plus one, so the empty name at index 1 becomes CH2.
    EXPECT_EQ("CH2", a.tile(1)->getTitle().value_or("?"));
    a.area->hideDVRTitle(true);
    EXPECT_TRUE(a.tile(0)->titleLabel().isHidden());
    a.area->hideDVRTitle(false);
    EXPECT_FALSE(a.tile(0)->titleLabel().isHidden());
    // The index is zero-based: 2 addresses the third tile and replaces "Yard".
    a.area->updateMultiSubItemTitle(2, "Camera three");
    EXPECT_EQ("Camera three", a.tile(2)->getTitle().value_or("?"));
}

TEST(TalkButton, HoldShowsSpeakerFramesAndReleaseEndsTalkOnce) {
    Area a(16);
    a.build(4, 0xF);
    a.area->switchAudioOut(true);
    EXPECT_EQ("audioOutSwitch:YES", a.live->calls.back());
    kit::Button* talk = a.area->talkButton();
    ASSERT_NE(nullptr, talk);
    EXPECT_FALSE(talk->isHidden());
    EXPECT_EQ((kit::Point{160, 340}), talk->center()) << "60 points above the bottom on a 480-point screen";
    // The button is 54 points square, so (27, 27) is its middle. The press goes through the
    // simulated finger, so hit testing and touch delivery are exercised too.
    kit::Point finger = talk->convertPointTo({27, 27}, nullptr);

    a.fingers->down(1, finger);
    EXPECT_TRUE(a.area->bAudioOutStart);
    EXPECT_EQ(1, a.live->count("audioOutActionSwitch:YES"));
    std::vector<std::string> frames;
    std::vector<double> sides;
    for (int step = 0; step < 12; ++step) {
        a.clock.advance(100ms);
        std::string name = talk->image().name();
        // Sampling is finer than the animation, so a frame is stored just when its name changes;
        // how long each frame lasts is left open.
        if (frames.empty() || frames.back() != name) {
            frames.push_back(name);
            sides.push_back(talk->frame().width());
        }
    }
    EXPECT_EQ((std::vector<std::string>{"audioOut0", "audioOut1", "audioOut2"}), frames);
    EXPECT_EQ((std::vector<double>{58, 98, 142}), sides);
    EXPECT_EQ((kit::Point{160, 340}), talk->center()) << "frames keep the centre";

    a.fingers->up(1);
    EXPECT_EQ(1, a.live->count("audioOutActionSwitch:NO"));
    EXPECT_FALSE(a.area->bAudioOutStart);
    EXPECT_EQ("audioOut", talk->image().name());
    // Release restores the idle size about the same centre: 160 - 27 = 133 and 340 - 27 = 313.
    EXPECT_EQ((kit::Rect{133, 313, 54, 54}), talk->frame());
    // Two seconds is longer than the 1.2 s in which three frames were seen, so a timer still
    // running would have changed the image.
    a.clock.advance(2000ms);
    EXPECT_EQ("audioOut", talk->image().name()) << "the speaker timer stopped";

    a.area->switchAudioOut(false);
    EXPECT_TRUE(talk->isHidden());
    // The raw pointer is still read after the button has left its superview, so the area must keep
    // ownership of it while talk is off.
    EXPECT_EQ(nullptr, talk->superview());
    EXPECT_EQ("audioOutSwitch:NO", a.live->calls.back());
}

TEST(CommandIcons, GestureArrowsAnimatedIconsAndTimers) {
    Area a(16);
    a.build(4, 0xF);
    ASSERT_EQ(kFourThree, a.area->rectImage);
    // One image view serves all the commands below; it is attached and detached rather than
    // replaced, so this pointer holds for the whole test.
    kit::ImageView* icon = a.area->imgPtzCmd.get();

    // "up" by gesture: 30 points below the picture's top, 2 s, no animation.
    a.area->ShowPTZIcon(7, 55, true);
    EXPECT_EQ("up", icon->image().name());
    // The centre is (160, 80 + 30) = (160, 110); half of the 24-point side off each gives the
    // origin (148, 98).
    EXPECT_EQ((kit::Rect{148, 98, 24, 24}), icon->frame());
    EXPECT_TRUE(a.area->bDrawHotPtMark);
    EXPECT_FALSE(a.area->bCmdSwitchTimerRun);
    // The advances of 1900 ms and 200 ms bracket the 2 s limit: present at 1.9 s, gone at 2.1 s.
    a.clock.advance(1900ms);
    EXPECT_EQ(a.area.get(), icon->superview());
    a.clock.advance(200ms);
    EXPECT_EQ(nullptr, icon->superview());
    EXPECT_FALSE(a.area->bDrawHotPtMark);

    // Without the gesture flag: the animated command icon near the bottom-right corner.
    a.area->ShowPTZIcon(7, 55, false);
    EXPECT_EQ("cmdAnimation1", icon->image().name());
    // Both coordinates are 320 - 30, measured from the picture's right and bottom edges.
    EXPECT_EQ((kit::Point{290, 290}), icon->center());
    std::vector<std::string> seen;
    for (int step = 0; step < 3; ++step) {
        a.clock.advance(500ms);
        seen.push_back(icon->image().name());
    }
    EXPECT_EQ((std::vector<std::string>{"cmdAnimation2", "cmdAnimation3", "cmdAnimation1"}), seen);
    // The loop has used 1.5 s, so this brings the total to 2.1 s, past the same 2 s limit.
    a.clock.advance(600ms);
    EXPECT_EQ(nullptr, icon->superview());

    // A snapshot icon stays until the next command.
    a.area->ShowPTZIcon(34, 0, false);
    a.clock.advance(100ms);
    EXPECT_EQ("snapAnimation1", icon->image().name());
    a.clock.advance(500ms);
    EXPECT_EQ("snapAnimation2", icon->image().name());
    // Ten seconds is far beyond the limits of the other icons, which shows that no hide timer is
    // pending.
    a.clock.advance(10s);
    EXPECT_EQ(a.area.get(), icon->superview());

    // The zoom limit: frames 1 2 3 2 1 2, gone after 3 s.
    a.area->endTouchPosition = {100, 150};
    a.area->ShowPTZIcon(7, 62, true);
    EXPECT_EQ((kit::Point{100, 150}), icon->center());
    seen.clear();
    for (int step = 0; step < 5; ++step) {
        a.clock.advance(500ms);
        seen.push_back(icon->image().name());
    }
    EXPECT_EQ((std::vector<std::string>{"zoomAnimation1", "zoomAnimation2", "zoomAnimation3", "zoomAnimation2",
                                        "zoomAnimation1"}),
              seen);
    // Five samples took 2.5 s, so the checks fall at 2.9 s and 3.1 s, on either side of the 3 s
    // limit.
    a.clock.advance(400ms);
    EXPECT_EQ(a.area.get(), icon->superview());
    a.clock.advance(200ms);
    EXPECT_EQ(nullptr, icon->superview());
}

TEST(CommandIcons, AutoMoveArrowFollowsTheDirection) {
    Area a(16);
    a.build(4, 0xF);
    kit::ImageView* icon = a.area->imgPtzCmd.get();
    // updateAutoMoveIcon takes just an on/off flag; the direction comes from iPtzCmdIndex, which
    // must be set first.
    a.area->iPtzCmdIndex = 54;
    a.area->updateAutoMoveIcon(true);
    EXPECT_EQ("left", icon->image().name());
    // The arrow sits 30 points inside the picture's left edge, halfway down: 80 + 240 / 2 = 200.
    EXPECT_EQ((kit::Point{30, 200}), icon->center());
    // A gesture arrow would be gone after 2 s; this one must stay for as long as the movement is
    // reported.
    a.clock.advance(5s);
    a.area->updateAutoMoveIcon(true);  // reported again: unchanged
    EXPECT_EQ(a.area.get(), icon->superview());
    EXPECT_EQ("left", icon->image().name());
    a.area->iPtzCmdIndex = 70;
    a.area->updateAutoMoveIcon(true);
    EXPECT_EQ("rightdown", icon->image().name());
    a.area->updateAutoMoveIcon(false);
    EXPECT_EQ(nullptr, icon->superview());
    // The remembered index must go back to 0 with the icon, so that no direction counts as shown.
    EXPECT_EQ(0, a.area->iAutoMoveIconIndex);
}

// The current channel index 2 selects the chPTZ entry that permits the press. Pressing sets
// bPTZActionStart, which blocks a second command until a stop clears it.
TEST(PressAndHoldPtz, StartStopAndAMissingDevice) {
    Area a(16);
    a.build(4, 0xF);
    a.live->groupCurrentIndex = 2;
    a.live->state.capValid = true;
    a.live->state.chPTZ[2] = 1;
    a.area->ptzButtonTouchDown(1003);
    EXPECT_TRUE(a.area->bPTZActionStart);
    EXPECT_TRUE(a.live->joystick);
    a.area->ptzButtonTouchDown(1004);  // one command at a time
    a.area->ptzButtonTouchCancel(1003);
    // The list holds the press of 1003 and its stop, so the 1004 pressed in between was dropped,
    // not queued.
    EXPECT_EQ((std::vector<area_test::Command>{{7, 1003, 1}, {7, 47, 0}}), a.live->commands);
    EXPECT_FALSE(a.area->bPTZActionStart);
    EXPECT_FALSE(a.live->joystick);

    // The device goes while the button is held: the flag still clears, so the next press works.
    a.area->ptzButtonTouchDown(1003);
    a.live->hasEntry = false;
    a.area->stopPTZCommand();
    EXPECT_FALSE(a.area->bPTZActionStart);
    a.live->hasEntry = true;
    // A flag left set by the stop without a device would make this press be ignored, and the last
    // command would not be 1005.
    a.area->ptzButtonTouchDown(1005);
    EXPECT_EQ(7, a.live->commands.back().action);
    EXPECT_EQ(1005, a.live->commands.back().params);

    // A channel without PTZ sends nothing.
    a.area->stopPTZCommand();
    a.live->commands.clear();
    a.live->state.chPTZ[2] = 0;
    a.area->ptzButtonTouchDown(1003);
    EXPECT_TRUE(a.live->commands.empty());
}

}  // namespace
