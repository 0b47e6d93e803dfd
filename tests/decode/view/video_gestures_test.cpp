// Fingers on the area, through the window: the sideways swipe on the zoom picture and its gate,
// the double tap of single mode, the strip's paging by drags, and the talk button blocking it.
#include <gtest/gtest.h>

#include <cmath>

#include "decode/view/VideoLayoutRules.h"
#include "kit/Control.h"
#include "tests/decode/view/AreaFixture.h"

using namespace decode;
using area_test::Area;
using area_test::Command;

namespace {

using namespace std::chrono_literals;

// Single view of channel 2 with its zoom picture loaded (a drawn picture in zoom mode).
void loadZoomPicture(Area& a) {
    a.build(4, 0xF);
    a.showSingle(1);
    a.live->state.switchFlag = true;
    a.live->state.chMapKind = 1;
    _tagVIDEOCHANNELS& rec = a.records[1];
    rec.imageWidth = 32;
    rec.imageHeight = 24;
    ASSERT_TRUE(reallocRawBuffers(rec, 32, 24, true));
    a.area->bBufferReady = 1;
    a.area->openScaleMode();
    ASSERT_TRUE(a.area->bScaleModeOpen);
    a.area->UpdateViewLayer(a.tile(1));
    ASSERT_TRUE(a.area->bLoadScrollView);
    ASSERT_TRUE(a.area->panGestureEnabled());
}

// A one-finger drag of 160 points at `degrees` below the horizontal (negative: leftwards).
void pan(Area& a, double degrees, bool rightwards) {
    double rad = degrees * 3.14159265358979 / 180;
    kit::Point from{rightwards ? 60.0 : 260.0, 200};
    kit::Point to{from.x + (rightwards ? 160 : -160), from.y + 160 * std::tan(rad)};
    a.fingers->drag(from, to, 0.3, 10);
    a.settle(0.5);
}

TEST(Swipe, TwentyDegreesStepsOnlyWhereTheGateAllows) {
    struct Row {
        const char* name;
        int webServerId;
        uint8_t swipeBlock;
        bool rightwards;
        int expected;  // 0: nothing sent
    } rows[] = {
        {"independent recorder, finger right: previous", 48, 0, true, 202},
        {"independent recorder, finger left: next", 48, 0, false, 201},
        {"independent recorder, swipes blocked", 48, 1, true, 0},
        {"other recorder: no previous step", 30, 0, true, 0},
        {"other recorder: next step", 30, 0, false, 201},
    };
    for (const Row& r : rows) {
        Area a(16);
        loadZoomPicture(a);
        a.live->entry.isLoginMode = 0;  // the gate applies to devices not shown channel by channel
        a.live->entry.webServerId = r.webServerId;
        a.live->state.swipeBlock = r.swipeBlock;
        a.live->commands.clear();
        pan(a, 20, r.rightwards);
        std::vector<Command> expected;
        if (r.expected) expected.push_back({2, r.expected, 1});
        EXPECT_EQ(expected, a.live->commands) << r.name;
        if (r.expected) {
            EXPECT_EQ(r.expected, a.area->iPtzCmdIndex) << r.name;
        }
        EXPECT_EQ(1, a.live->count("setBPushNotifyCmd:NO")) << r.name;
    }
}

TEST(Swipe, FortyDegreesNeverBeginsNorDoesAnyPanWithoutTheZoomPicture) {
    Area a(16);
    loadZoomPicture(a);
    a.live->commands.clear();
    pan(a, 40, true);
    EXPECT_TRUE(a.live->commands.empty());
    EXPECT_EQ(0, a.live->count("setBPushNotifyCmd:NO"));

    a.area->switchScaleMode(false);  // the zoom picture goes, the recogniser stays
    ASSERT_TRUE(a.area->panGestureEnabled());
    pan(a, 10, true);
    EXPECT_TRUE(a.live->commands.empty());
}

TEST(Swipe, PanEndingOutsideThePictureWhileTalkingOnlyEndsTalk) {
    Area a(16);
    loadZoomPicture(a);
    a.area->switchAudioOut(true);
    a.area->ButtonTouchDown(101);
    a.live->commands.clear();
    // From the picture down below it (portrait): ends outside the picture rectangle.
    a.area->rectImage = {0, 80, 320, 160};
    a.fingers->drag({60, 230}, {220, 290}, 0.3, 10);
    a.settle(0.5);
    EXPECT_FALSE(a.area->bAudioOutStart);
    EXPECT_EQ(1, a.live->count("audioOutActionSwitch:NO"));
    EXPECT_TRUE(a.live->commands.empty());
}

TEST(DoubleTap, SplitCodesInSingleModeOnly) {
    struct Row {
        const char* name;
        uint32_t mask;
        int loginMode, channels;
        int expected;
    } rows[] = {
        {"channel by channel, 0x3", 0x3, 2, 16, 1021},
        {"channel by channel, 0xF", 0xF, 2, 16, 1018},
        {"channel by channel, 0x3F", 0x3F, 2, 16, 200},
        {"channel by channel, 0xFF80", 0xFF80, 2, 16, 1019},
        {"channel by channel, 0xFFFF", 0xFFFF, 2, 16, 1020},
        {"composed picture, 8 channels", 0xF, 0, 8, 1019},
        {"composed picture, 12 channels", 0xF, 0, 12, 203},
        {"composed picture, 5 channels", 0xF, 0, 5, 0},
        {"composed picture, 10 channels", 0xF, 0, 10, 0},
    };
    for (const Row& r : rows) {
        Area a(16);
        a.build(4, 0xF);
        a.showSingle(0);
        a.area->openScaleMode();
        ASSERT_TRUE(a.area->bEnableDoubleTap) << r.name;
        a.live->mask = r.mask;
        a.live->entry.isLoginMode = r.loginMode;
        a.live->entry.videoSupportCH = r.channels;
        a.live->commands.clear();
        a.fingers->doubleTap({160, 240});
        a.settle(0.5);
        std::vector<Command> expected;
        if (r.expected) expected.push_back({2, r.expected, 1});
        EXPECT_EQ(expected, a.live->commands) << r.name;
    }

    // In a split layout the double tap is not even attached, and sends nothing if called.
    Area a(16);
    a.build(4, 0xF);
    EXPECT_FALSE(a.area->bEnableDoubleTap);
    a.area->doubleTapView();
    EXPECT_TRUE(a.live->commands.empty());
}

// Drags the strip by `dx` points (negative: towards later pages); `rest` holds the finger still
// before lifting it, so it leaves with no velocity.
void dragStrip(Area& a, double dx, bool rest) {
    kit::Point from{dx < 0 ? 280.0 : 40.0, 240};
    a.fingers->drag(from, {from.x + dx, 240}, 0.3, 10, !rest);
    if (rest) {
        a.fingers->wait(0.2);
        a.fingers->up(0);  // drag's finger
    }
    a.settle(2);
}

TEST(StripPaging, DragsRoundClampAndSendOneCommandAfterDeceleration) {
    Area a(0, true, 7);
    a.build(4, 0xF);
    ScrollBackView* strip = a.area->getBackScrollView();
    ASSERT_NE(nullptr, strip);
    ASSERT_TRUE(strip->scrollEnabled);
    const double P = 340;

    dragStrip(a, -200, false);  // a fling forward
    EXPECT_EQ(1, a.area->displayPage);
    EXPECT_EQ((kit::Point{P, 0}), strip->contentOffset());
    EXPECT_EQ((std::vector<Command>{{2, 201, 0}}), a.live->commands);
    EXPECT_EQ(1, a.live->count("closeRecSelect"));

    dragStrip(a, -200, false);  // beyond the last page: stays, nothing sent
    EXPECT_EQ(1, a.area->displayPage);
    EXPECT_EQ((kit::Point{P, 0}), strip->contentOffset());
    EXPECT_EQ(1u, a.live->commands.size());

    dragStrip(a, 100, true);  // released at rest past less than half a page: back to page 2
    EXPECT_EQ(1, a.area->displayPage);
    EXPECT_EQ((kit::Point{P, 0}), strip->contentOffset());
    EXPECT_EQ(1u, a.live->commands.size());

    dragStrip(a, 200, true);  // at rest past more than half a page: page 1, one step back
    EXPECT_EQ(0, a.area->displayPage);
    EXPECT_EQ((kit::Point{0, 0}), strip->contentOffset());
    EXPECT_EQ((std::vector<Command>{{2, 201, 0}, {2, 202, 0}}), a.live->commands);
}

TEST(StripPaging, SingleModeSendsTheChannelOfThePage) {
    Area a(0, true, 7);
    a.build(4, 0xF);
    a.showSingle(0);
    a.live->commands.clear();
    dragStrip(a, -200, false);
    EXPECT_EQ(1, a.area->displayPage);
    EXPECT_EQ((std::vector<Command>{{2, 1, 1}}), a.live->commands);
}

TEST(StripPaging, VisibleTalkButtonBlocksPaging) {
    Area a(0, true, 7);
    a.build(4, 0xF);
    ScrollBackView* strip = a.area->getBackScrollView();
    a.area->switchAudioOut(true);
    EXPECT_EQ(strip, a.area->talkButton()->superview());
    EXPECT_FALSE(strip->scrollEnabled);
    dragStrip(a, -200, false);
    EXPECT_EQ(0, a.area->displayPage);
    EXPECT_EQ((kit::Point{0, 0}), strip->contentOffset());
    EXPECT_TRUE(a.live->commands.empty());

    a.area->switchAudioOut(false);
    EXPECT_TRUE(strip->scrollEnabled);
    a.live->ptzSwipe = true;  // swipes drive PTZ: no finger paging either
    a.area->enableScrollView(true);
    EXPECT_FALSE(strip->scrollEnabled);
}

}  // namespace
