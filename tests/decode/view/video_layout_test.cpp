// The area's layouts headless on the test clock: a 16-channel device shown channel by channel
// and a 7-camera multi-device view, in place and on the paged strip, through 4 -> 1 -> 9 -> 16,
// a flip and a swipe; frames, visibility, order and titles against tables. Then rotation,
// composed-picture modes (also from a stream thread), and an area destroyed with work pending.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "decode/view/VideoLayoutRules.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "tests/decode/view/AreaFixture.h"

using namespace decode;
using area_test::Area;

namespace {

// Portrait: the area is 320 x 400; the 4:3 rectangle of layouts 1, 4, 9 and 16 is centred.
const kit::Rect kFourThree{0, 80, 320, 240};

int indexInSuperview(const kit::View* v) {
    const auto& subs = v->superview()->subviews();
    for (size_t i = 0; i < subs.size(); ++i)
        if (subs[i].get() == v) return int(i);
    return -1;
}

void expectSplit(const Area& a, int mode, uint32_t mask, const char* step) {
    for (int i = 0; i < a.area->groupCount(); ++i) {
        bool inPage = i < 32 && ((mask >> i) & 1);
        EXPECT_EQ(!inPage, a.tile(i)->isHidden()) << step << " tile " << i;
        if (!inPage) continue;
        EXPECT_EQ(layoutCell(kFourThree, mode, true, cellOfTile(mask, i, mode, false, a.area->groupCount())),
                  a.tile(i)->frame())
            << step << " tile " << i;
    }
}

TEST(VideoLayout, SixteenChannelsSplitSingleAndBack) {
    Area a(16);
    a.build(4, 0xF);
    ASSERT_EQ(16, a.area->groupCount()) << "one tile per channel";
    EXPECT_TRUE(a.area->bInitGroupView);
    EXPECT_EQ(kFourThree, a.area->rectImage);
    expectSplit(a, 4, 0xF, "first layout");
    // Titles: camera names, "CH%d" where a name is empty.
    EXPECT_EQ("Cam 1", a.tile(0)->getTitle().value_or("?"));
    EXPECT_EQ("CH2", a.tile(1)->getTitle().value_or("?"));
    EXPECT_EQ("Cam 16", a.tile(15)->getTitle().value_or("?"));

    // 4 -> 1 on channel 3: the tile flies to the single rectangle, the others go.
    a.live->groupCurrentIndex = 2;
    a.records[2].decImageWidth = 1920;
    a.records[2].decImageHeight = 1080;
    a.area->updateGroupMode(1);
    EXPECT_EQ(1, a.area->displayMode);
    EXPECT_TRUE(a.tile(2)->bAnimation) << "moving";
    a.settle();
    kit::Rect fitted{0, 110, 320, 180};  // 16:9 in the 4:3 rectangle
    EXPECT_EQ(fitted, a.tile(2)->frame());
    EXPECT_EQ(fitted, a.area->rectImage);
    EXPECT_EQ(cutSizesFor(fitted.size, true).size4Cut, a.area->size4Cut);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(i != 2, a.tile(i)->isHidden()) << "single: tile " << i;
    EXPECT_EQ(0, a.tile(2)->borderWidth());
    EXPECT_EQ(2, a.area->iTopSubViewIndex);
    for (int i = 0; i < kVideoChannelCount; ++i) EXPECT_EQ(i != 2, a.records[i].skipPFrame != 0) << i;

    // 1 -> 9 (page 0x1FF), then 9 -> 16.
    a.live->mask = 0x1FF;
    a.area->updateGroupMode(9);
    a.settle();
    expectSplit(a, 9, 0x1FF, "nine");
    a.live->mask = 0xFFFF;
    a.area->updateGroupMode(16);
    a.settle();
    expectSplit(a, 16, 0xFFFF, "sixteen");
    EXPECT_EQ(kFourThree, a.area->rectImage);

    // A split with the titles' switch: hidden while the layout moves, back after 1.2 s.
    a.live->mask = 0xF0;
    a.area->updateGroupMode(4);
    EXPECT_TRUE(a.tile(4)->titleLabel().isHidden());
    a.settle(1.3);
    EXPECT_FALSE(a.tile(4)->titleLabel().isHidden());
    expectSplit(a, 4, 0xF0, "second page of four");
}

TEST(VideoLayout, SingleModeFlipAndSwipe) {
    Area a(16);
    a.build(4, 0xF);
    a.showSingle(0);

    // Flip from channel 1 to channel 2: tile 1 turns in over tile 0, which goes home hidden.
    a.live->groupCurrentIndex = 1;
    a.area->exchangeSingleMode(0, 1, false, false);
    EXPECT_TRUE(a.tile(0)->isHidden());
    EXPECT_EQ(layoutCell(kFourThree, 4, true, 0), a.tile(0)->frame()) << "home cell of 0xF";
    EXPECT_FALSE(a.tile(1)->isHidden());
    EXPECT_EQ(kFourThree, a.tile(1)->frame());
    EXPECT_GT(indexInSuperview(a.tile(1)), indexInSuperview(a.tile(0))) << "the coming tile is in front";
    EXPECT_EQ(1, a.area->iTopSubViewIndex);
    a.settle();

    // A swipe to channel 3: no flip, straight to the front.
    a.live->groupCurrentIndex = 2;
    a.area->exchangeSingleMode(1, 2, true, false);
    EXPECT_FALSE(a.tile(2)->isHidden());
    EXPECT_TRUE(a.tile(1)->isHidden());
    EXPECT_EQ(kFourThree, a.tile(2)->frame());
    EXPECT_GT(indexInSuperview(a.tile(2)), indexInSuperview(a.tile(1)));

    // An unnamed mask: 16 for the rectangle, 2 x 2 for the home cell (tile 5: row 2).
    a.live->mask = 0x12345;
    a.area->exchangeSingleMode(5, 2, true, false);
    EXPECT_EQ(gridCell(kFourThree, {2, 2}, 5), a.tile(5)->frame());
}

TEST(VideoLayout, SingleWithoutCurrentChannelMovesNothing) {
    Area a(16);
    a.build(4, 0xF);
    std::vector<kit::Rect> before;
    for (int i = 0; i < 16; ++i) before.push_back(a.tile(i)->frame());
    a.live->groupCurrentIndex = -1;
    a.area->updateGroupMode(1);
    EXPECT_EQ(1, a.area->displayMode);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(before[i], a.tile(i)->frame()) << i;
        EXPECT_EQ(i >= 4, a.tile(i)->isHidden()) << i;
    }
    EXPECT_TRUE(a.tile(0)->titleLabel().isHidden()) << "the title switch still runs";
}

TEST(VideoLayout, PagedMultiViewStripAndSingle) {
    Area a(0, true, 7);
    a.build(4, 0xF);
    ASSERT_EQ(12, a.area->groupCount()) << "7 cameras on a paged strip: whole pages of 4";
    ScrollBackView* strip = a.area->getBackScrollView();
    ASSERT_NE(nullptr, strip);
    EXPECT_EQ(a.area.get(), strip->parentView);
    const double W = 320;
    EXPECT_EQ(2, a.area->iScrollPages);
    EXPECT_EQ((kit::Size{2 * W + 20, 400}), strip->contentSize());
    for (int i = 0; i < 12; ++i) {
        kit::Rect expected = layoutCell(kFourThree, 4, true, i % 4);
        expected.origin.x += (i / 4) * (W + 20);
        EXPECT_EQ(expected, a.tile(i)->frame()) << i;
        if (i >= 4) {
            EXPECT_EQ(expected, a.tile(i)->rectFrame) << i;  // the first page keeps its own
        }
        EXPECT_EQ(i >= 8, a.tile(i)->isHidden()) << i;
        EXPECT_EQ(strip, a.tile(i)->superview()) << i;
    }

    // The page the live view holds is shown: page 2.
    a.live->state.pageToShow = 1;
    a.area->setScrollViewOffset(false);
    EXPECT_EQ(1, a.area->displayPage);
    EXPECT_EQ((kit::Point{W + 20, 0}), strip->contentOffset());
    a.area->setScrollViewOffset(true);  // the page already shown: nothing
    EXPECT_EQ((kit::Point{W + 20, 0}), strip->contentOffset());

    // Camera 6 alone: every camera gets a page of its own.
    a.showSingle(5);
    EXPECT_EQ(5, a.area->displayPage);
    EXPECT_EQ(7, a.area->iScrollPages);
    kit::Rect single = a.area->rectImage;
    EXPECT_EQ(kFourThree, single);
    kit::Rect onPage = single;
    onPage.origin.x += 5 * (W + 20);
    EXPECT_EQ(onPage, a.tile(5)->frame());
    EXPECT_FALSE(a.tile(5)->isHidden());
    EXPECT_EQ((kit::Point{5 * (W + 20), 0}), strip->contentOffset());

    // A swipe to camera 7 shows it on its page (not left hidden by single mode).
    a.live->groupCurrentIndex = 6;
    a.area->exchangeSingleMode(5, 6, true, false);
    EXPECT_FALSE(a.tile(6)->isHidden());
    EXPECT_EQ(6, a.area->displayPage);
    EXPECT_EQ((kit::Point{6 * (W + 20), 0}), strip->contentOffset());
}

TEST(VideoLayout, PagedSixteenChannelsInNines) {
    Area a(16, true);
    a.build(9, 0x1FF);
    ASSERT_EQ(18, a.area->groupCount());
    const double W = 320;
    for (int i = 9; i < 18; ++i) {
        kit::Rect expected = layoutCell(kFourThree, 9, true, i - 9);
        expected.origin.x += W + 20;
        EXPECT_EQ(expected, a.tile(i)->frame()) << "tile " << i << " on the second page";
        EXPECT_FALSE(a.tile(i)->isHidden()) << i;
    }
}

TEST(VideoLayout, RotationRoundTripKeepsZoom) {
    Area a(16);
    a.build(4, 0xF);
    a.showSingle(0);
    a.area->openScaleMode();
    ASSERT_TRUE(a.area->bScaleModeOpen);

    a.area->OnOrientationChange(false, true);
    EXPECT_FALSE(a.area->bPortraitOrientation);
    EXPECT_TRUE(a.area->bScaleModeOpen) << "zoom stays on; only its picture is rebuilt";
    EXPECT_FALSE(a.area->bLoadScrollView);
    EXPECT_EQ((kit::Rect{27, 0, 428, 320}), a.tile(0)->frame()) << "the 4:3 picture keeps its shape, centred";
    EXPECT_FALSE(a.area->landscapeMenuButton()->isHidden());
    EXPECT_EQ((kit::Rect{0, 138, 44, 44}), a.area->landscapeMenuButton()->frame());

    a.area->OnOrientationChange(true, true);
    EXPECT_TRUE(a.area->bScaleModeOpen);
    EXPECT_EQ(kFourThree, a.tile(0)->frame());
    EXPECT_EQ(kFourThree, a.area->rectImage);
    EXPECT_TRUE(a.area->landscapeMenuButton()->isHidden());
}

TEST(CutModeChange, ComposedPictureModesAndZoom) {
    Area a(16);
    a.live->entry.isLoginMode = 0;  // one composed picture
    a.area->bFirstViewModeHandle = false;
    a.area->displayMode = 4;
    EXPECT_TRUE(a.area->cutModeChange(12));
    EXPECT_EQ(16, a.area->displayMode);
    EXPECT_EQ(0, a.area->bBufferReady);
    EXPECT_TRUE(a.area->cutModeChange(8));
    EXPECT_EQ(9, a.area->displayMode);
    a.area->bBufferReady = 1;
    EXPECT_FALSE(a.area->cutModeChange(9)) << "same mode";
    EXPECT_EQ(1, a.area->bBufferReady) << "nothing changed";

    // Single: zoom is allowed and opened, on the main thread.
    EXPECT_TRUE(a.area->cutModeChange(1));
    EXPECT_FALSE(a.area->bScaleModeOpen) << "queued, not done in place";
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(a.area->bScaleModeEnable);
    EXPECT_TRUE(a.area->bScaleModeOpen);
    // The first status after a reset applies the zoom rule even for the same mode.
    a.area->bFirstViewModeHandle = true;
    a.area->displayMode = 4;
    EXPECT_FALSE(a.area->cutModeChange(4));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(a.area->bScaleModeOpen);
    EXPECT_FALSE(a.area->bScaleModeEnable);
    EXPECT_FALSE(a.area->bFirstViewModeHandle);

    a.live->hasEntry = false;
    EXPECT_TRUE(a.area->cutModeChange(6)) << "no device: YES";
    EXPECT_EQ(4, a.area->displayMode);
}

// A stream thread reports composed-picture modes while the main loop switches layouts: every
// shared value is read and written under the area's rules (run under both sanitizers).
TEST(CutModeChange, FromAStreamThreadWhileTheMainLoopSwitches) {
    Area a(16);
    a.build(4, 0xF);
    a.live->groupCurrentIndex = 0;
    std::atomic<bool> done{false};
    std::thread stream([&] {
        static constexpr int kCounts[] = {1, 4, 8, 12, 16, 36, 6};
        for (int i = 0; i < 1000; ++i) a.area->cutModeChange(kCounts[i % 7]);
        done = true;
    });
    static constexpr int kModes[] = {1, 4, 9, 16};
    static constexpr uint32_t kMasks[] = {0x1, 0xF, 0x1FF, 0xFFFF};
    int round = 0;
    while (!done) {
        int k = round++ % 4;
        a.live->mask = kMasks[k];
        a.area->updateGroupMode(kModes[k]);
        kit::RunLoop::main().runUntilIdle();
    }
    stream.join();
    a.settle(2);
    int mode = a.area->displayMode;
    EXPECT_TRUE(mode == 1 || mode == 2 || mode == 4 || mode == 6 || mode == 9 || mode == 16 || mode == 36) << mode;
}

TEST(VideoLayout, AreaDestroyedWithTimersAndDelayedCallsPending) {
    kit::TestClock clock;
    auto records = std::make_unique<_tagVIDEOCHANNELS[]>(kVideoChannelCount);
    initVideoChannels(records.get(), kVideoChannelCount);
    auto live = std::make_shared<area_test::AreaLive>();
    live->entry.videoSupportCH = 4;
    live->entry.isLoginMode = 2;
    live->mode = 2;
    {
        auto area = std::make_shared<VideoView>(kit::Rect{0, 0, 320, 400}, records.get(), VideoEnvironment{});
        area->setLiveView(live);
        area->displayMode = 4;
        area->UpdateSubLayer(nullptr);
        area->ShowPTZIcon(7, 55, false);  // hide and switch timers
        area->switchAudioOut(true);
        area->ButtonTouchDown(101);       // speaker timer
        area->updateRecStatus(true, 0);   // record timer
        area->updateGroupMode(1);         // delayed title, animation and icon work
        area->cutModeChange(4);           // a queued zoom change
    }
    clock.advance(std::chrono::seconds(5));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(0, live->count("audioOutActionSwitch:NO")) << "nothing ran on the area after it went";
}

TEST(VideoLayout, ClearGroupResourceEndsTheGroup) {
    Area a(0, true, 7);
    a.build(4, 0xF);
    a.records[1].osdStatus = kOsdConnectFailed;
    a.area->updateGroupIcon(true);
    ASSERT_NE(nullptr, a.area->statusIcon(1));
    a.area->clearGroupResource();
    EXPECT_EQ(0, a.area->groupCount());
    EXPECT_FALSE(a.area->bInitGroupView);
    EXPECT_EQ(nullptr, a.area->getBackScrollView());
    EXPECT_EQ(1, a.area->displayMode);
    EXPECT_EQ(nullptr, a.area->statusIcon(1));
}

}  // namespace
