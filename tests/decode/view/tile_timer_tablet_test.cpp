// The record blink and countdown on the test clock, the tile's move animation, the tablet tile's
// reset and layer rules, the zoom view's title, marks and pan, and the resets' calls into the cut
// sizes and the command icon.
#include <gtest/gtest.h>

#include <filesystem>

#include "decode/view/VideoView.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/RunLoop.h"
#include "kit/ScrollView.h"
#include "kit/TestClock.h"
#include "kit/Timer.h"
#include "kit/Window.h"
#include "tests/decode/view/ViewTestSupport.h"

using namespace decode;
using view_test::FakeLiveView;
using view_test::FakePadTile;

namespace {

constexpr auto kHalfSecond = std::chrono::milliseconds(500);

struct TileArea : view_test::TiledArea {
    using TiledArea::TiledArea;
    // One call covers exactly one blink period, so the timer fires once for each tick.
    void tick() { clock.advance(kHalfSecond); }
};

TEST(RecordBlink, MultiChannelTicksBlinkAndCountDown) {
    VideoEnvironment env;
    // The half second on top of the configured 1 s gives three ticks of 0.5 s before a tile's
    // recording is stopped.
    env.recordDuration = 1;  // each tile records 1.5 s
    TileArea a(env);
    a.live->mode = 2;
    for (int i : {0, 2}) {
        a.records[i].record = 1;
        a.tile(i)->showRecImageView(true);
        EXPECT_FLOAT_EQ(1.5f, a.tile(i)->iRecLeftTime);
    }
    a.tile(2)->setHidden(true);  // recording, but off the page: counts down, does not blink
    a.area->startShowRecTimer();
    // A second timer would flip the image twice per period, and the alternating pattern checked
    // below would be lost.
    a.area->startShowRecTimer();  // already running: one timer
    EXPECT_TRUE(a.area->bShowRecTimerRun);

    // Stopping 1 ms short proves nothing fires early. Each later tick then ends 1 ms before the
    // following firing, at 999, 1499, 1999 and 2499 ms, and still takes in exactly one.
    a.clock.advance(std::chrono::milliseconds(499));
    EXPECT_FALSE(a.area->bShowGroupRecStatus) << "first tick after 0.5 s";
    std::vector<bool> shown;
    for (int n = 0; n < 4; ++n) {
        a.tick();
        shown.push_back(!a.tile(0)->recImage().isHidden());
    }
    EXPECT_EQ((std::vector<bool>{true, false, true, false}), shown);
    EXPECT_FALSE(a.tile(2)->recImage().isHidden()) << "a hidden tile keeps its image as it was";
    // 1.5 s: the third tick stops each; the live view turns recording off in answer.
    EXPECT_EQ((std::vector<int>{0, 2, 0, 2}), a.live->stopped);

    // Zoom open or record select: no blink.
    a.area->bShowSelectMode = true;
    // Two ticks are needed, since a single one could fall on the dark half of the blink and pass
    // by chance.
    for (int n = 0; n < 2; ++n) {
        a.tick();
        EXPECT_TRUE(a.tile(0)->recImage().isHidden()) << n;
    }
    a.area->bShowSelectMode = false;

    // A reset stops the timer and hides the mark.
    a.area->ResetContext(false, false);
    EXPECT_FALSE(a.area->bShowRecTimerRun);
    // The earlier ticks kept adding stop requests, so an unchanged count after two more ticks
    // shows that the countdown has ended, not merely the blinking.
    size_t before = a.live->stopped.size();
    a.tick();
    a.tick();
    EXPECT_EQ(before, a.live->stopped.size());
}

TEST(RecordBlink, SingleChannelCountdownAndResets) {
    TileArea a;
    a.live->mode = 0;
    a.area->rectImage = {0, 0, 320, 240};
    // A single channel counts down in the area's own iRecLeftTime, not in a tile's: 1 s is two
    // ticks, and only the second one stops the recording.
    a.area->iRecLeftTime = 1;
    a.area->startShowRecTimer();
    a.tick();
    ASSERT_FALSE(a.area->recordMark()->isHidden());
    // The mark's centre lies 14 in from the right and bottom of rectImage: 320 - 14 = 306 and 240
    // - 14 = 226.
    EXPECT_EQ((kit::Point{306, 226}), a.area->recordMark()->center());
    EXPECT_TRUE(a.live->stopped.empty());
    a.tick();
    EXPECT_EQ(std::vector<int>{0}, a.live->stopped) << "0 s left: the recording stops";

    struct Row {
        const char* name;
        int webServerId;
        bool relogin;
        bool keepsRunning;
    } rows[] = {
        {"login", 0, false, false},
        {"relogin", 0, true, false},
        {"relogin of a lightweight camera", kLightweightCameraServerId, true, true},
    };
    for (const Row& r : rows) {
        a.live->entry.webServerId = r.webServerId;
        // Started afresh in each row, because the reset of the row before may have stopped it. The
        // tick gives the mark a chance to show, so that hiding it is a real change.
        a.area->startShowRecTimer();
        a.tick();
        // Relogin alone does not keep the timer, as the second row shows. It survives only when
        // the entry is also a lightweight camera.
        a.area->ResetContext(false, r.relogin);
        EXPECT_EQ(r.keepsRunning, a.area->bShowRecTimerRun) << r.name;
        EXPECT_EQ(r.keepsRunning, !a.area->recordMark()->isHidden()) << r.name;
        a.area->stopShowRecTimer();
    }
}

TEST(TabletTile, ResetContextForPadAndLayerRules) {
    VideoEnvironment env;
    env.isPad = true;
    env.hwDecode = true;
    TileArea a(env);
    auto pad = std::make_shared<FakePadTile>();
    a.area->setPadTile(pad);
    a.area->bHwDecode = true;
    // The failure flag, like the running timer and bHwDecode, is set beforehand so that the reset
    // has something to clear.
    a.area->getHWDecoder()->decodeFail = true;
    a.area->startShowRecTimer();
    a.tick();
    a.area->ResetContextForPad();
    EXPECT_FALSE(a.area->bShowRecTimerRun);
    EXPECT_TRUE(a.area->recordMark()->isHidden());
    EXPECT_FALSE(a.area->bHwDecode);
    EXPECT_FALSE(a.area->getHWDecoder()->decodeFail);

    // The tile's record is the tablet tile's own; its decoder learns the tablet tile.
    _tagVIDEOCHANNELS own;
    own.decImageWidth = 100;
    own.decImageHeight = 80;
    VideoDisplayView* tile = a.tile(0);
    tile->setSubCHInfo(&own);
    // The tile refers to this very record, not to a copy. The rows below rely on that when they
    // change own.decImageWidth and expect the tile to react.
    EXPECT_EQ(&own, &tile->record());
    // The decoder's reference has to be locked first, so it does not keep the tablet tile alive;
    // the local pad does that here.
    EXPECT_EQ(pad, tile->getHWDecoder()->padView.lock());

    a.area->rectImageLandscape_ratio = {10, 0, 300, 240};
    a.area->rectImageLandscape_full = {0, 0, 320, 240};
    struct Row {
        const char* name;
        int level, displayMode;
        bool ratio;
        int pictureWidth;
        kit::ContentMode gravity;
        // An empty rectangle means that setLayerGravity leaves rectImage alone, as it does in the
        // grid and in a split. Otherwise one of the two landscape rectangles set above is taken,
        // according to the ratio flag.
        kit::Rect rectImage;
    } rows[] = {
        {"grid", 0, 1, true, 100, kit::ContentMode::ScaleToFill, {}},
        {"alone, ratio, picture smaller", 1, 1, true, 100, kit::ContentMode::Center, {10, 0, 300, 240}},
        {"alone, ratio, picture wider", 1, 1, true, 200, kit::ContentMode::ScaleAspectFit, {10, 0, 300, 240}},
        {"alone, filling", 1, 1, false, 100, kit::ContentMode::ScaleToFill, {0, 0, 320, 240}},
        {"alone, split, ratio", 1, 4, true, 100, kit::ContentMode::ScaleToFill, {}},
    };
    for (const Row& r : rows) {
        a.live->level = r.level;
        a.live->ratio = r.ratio;
        a.area->displayMode = r.displayMode;
        own.decImageWidth = int16_t(r.pictureWidth);
        // Cleared for each row, or a rectangle left from the row before would pass for one set by
        // this call.
        a.area->rectImage = {};
        tile->setLayerGravity();
        EXPECT_EQ(r.gravity, tile->contentsGravity()) << r.name;
        EXPECT_EQ(r.rectImage, a.area->rectImage) << r.name;
    }

    // The add icon is half size in the grid, natural size in the single view.
    tile->setIconView(kIconAddChannel);
    kit::Size half = tile->iconView()->frame().size;
    tile->setIconViewSize(true);
    kit::Size natural = tile->iconView()->frame().size;
    EXPECT_DOUBLE_EQ(natural.width / 2, half.width);
    EXPECT_EQ((kit::Point{80, 60}), tile->iconView()->center());
    // With the tablet tile as the live view's single one, setIconView picks the natural size by
    // itself, without a call to setIconViewSize.
    a.live->single = pad;
    tile->setIconView(kIconAddChannel);
    EXPECT_EQ(natural, tile->iconView()->frame().size);
}

TEST(TabletTile, TitleAndSnapshotFollowTheTabletTile) {
    VideoEnvironment env;
    env.isPad = true;
    TileArea a(env);
    auto pad = std::make_shared<FakePadTile>();
    pad->entry.uuid = "pad-entry";
    a.area->setPadTile(pad);
    a.live->hasEntry = false;  // the tablet tile's entry rules, not the live view's
    VideoDisplayView* tile = a.tile(1);
    tile->setTitle("Yard");
    _tagVIDEOCHANNELS& rec = a.records[1];
    // UpdateView is handed these buffers directly, so they must exist before the first call; the
    // test stops here if they could not be allocated.
    ASSERT_TRUE(reallocRawBuffers(rec, 32, 24, true));
    a.live->titleShow = false;
    tile->UpdateView(0, &rec.rawBuffer[0]);
    EXPECT_TRUE(tile->titleLabel().isHidden()) << "the panel hides titles";
    // Hiding titles affects the label only: the picture is drawn all the same.
    EXPECT_FALSE(tile->contents().isNull());
    a.live->titleShow = true;
    tile->UpdateView(1, &rec.rawBuffer[1]);
    EXPECT_FALSE(tile->titleLabel().isHidden());

    // The preview is the tablet tile's entry's, for the tile's channel.
    a.area->snapshots().waitIdle();
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(a.previews) / "preview"))
        names.push_back(e.path().filename());
    // Two pictures were shown but one preview is expected. Its name starts with the entry's uuid
    // and ends with the channel counted from 1, so tile 1 gives "_2".
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ(0u, names[0].rfind("pad-entry_", 0)) << names[0];
    EXPECT_TRUE(names[0].ends_with("_2.jpg")) << names[0];
}

TEST(MoveAnimation, SuspendsDrawingUntilItEnds) {
    TileArea a;
    VideoDisplayView* tile = a.tile(1);
    tile->setTitle("Gate");
    tile->showTitle();
    a.records[1].iconView = kit::make<kit::View>(kit::Rect{0, 0, 10, 10});
    // With this flag set and the tile at alpha 0, the end of the animation has something to
    // restore, which the last two checks look for.
    a.area->bRecoverVideoViewAlpha = true;
    tile->setAlpha(0);
    _tagVIDEOCHANNELS& rec = a.records[1];
    ASSERT_TRUE(reallocRawBuffers(rec, 32, 24, true));

    kit::Rect target{0, 0, 320, 240};
    tile->animationViewPos3(target);
    EXPECT_TRUE(tile->bAnimation);
    // The frame is already the target when the call returns; only bAnimation tells that the move
    // is still going on.
    EXPECT_EQ(target, tile->frame());
    EXPECT_TRUE(tile->titleLabel().isHidden());
    EXPECT_TRUE(a.records[1].iconView->isHidden());
    EXPECT_FALSE(tile->UpdateView(0, &rec.rawBuffer[0]).has_value());
    EXPECT_TRUE(tile->contents().isNull()) << "nothing drawn while it moves";

    // The two steps put the end of the animation between 400 and 600 ms without tying the test to
    // an exact length.
    a.clock.advance(std::chrono::milliseconds(400));
    EXPECT_TRUE(tile->bAnimation);
    a.clock.advance(std::chrono::milliseconds(200));
    // Work queued on the main thread must run before the checks, since the clock alone may not
    // deliver the end of the animation.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(tile->bAnimation);
    EXPECT_FALSE(tile->titleLabel().isHidden());
    // The title is laid out again for the enlarged tile: 5 in from each side, so 320 - 10 = 310
    // wide, and on the bottom 18 points.
    EXPECT_EQ((kit::Rect{5, 240 - 18, 310, 18}), tile->titleLabel().frame());
    EXPECT_FALSE(a.records[1].iconView->isHidden());
    EXPECT_FALSE(a.area->bRecoverVideoViewAlpha);
    EXPECT_DOUBLE_EQ(1, tile->alpha()) << "the area recovered its tiles' alpha";
}

TEST(ZoomView, TitleMarkAndPanOnFirstBuild) {
    TileArea a;
    a.area->displayMode = 1;
    a.area->bPortraitOrientation = true;
    a.area->rectImage = {0, 40, 320, 180};
    a.live->groupCurrentIndex = 1;
    a.live->mode = 2;
    a.live->state.switchFlag = true;
    a.live->state.chMapKind = 1;
    a.live->entry.videoSupportCH = 4;
    VideoDisplayView* tile = a.tile(1);
    tile->setTitle("Gate");
    _tagVIDEOCHANNELS& rec = a.records[1];
    rec.status = 1;
    rec.record = 1;
    rec.imageWidth = 32;
    rec.imageHeight = 24;
    ASSERT_TRUE(reallocRawBuffers(rec, 32, 24, true));
    a.area->bBufferReady = 1;
    // Zoom has to be open before the layer update, which is the call that then builds the scroll
    // view, its title and the record mark.
    a.area->setScaleModeOpen(true);
    a.area->UpdateViewLayer(tile);
    ASSERT_TRUE(a.area->bLoadScrollView);
    ASSERT_NE(nullptr, a.area->singleTitle());
    EXPECT_EQ("Gate", a.area->singleTitle()->text());
    // The title is placed against rectImage, not the whole area: the picture ends at 40 + 180 =
    // 220 and the title starts 22 above that.
    EXPECT_EQ((kit::Rect{5, 40 + 180 - 22, 310, 20}), a.area->singleTitle()->frame());
    EXPECT_TRUE(a.area->bShowCHTitle);
    EXPECT_TRUE(a.area->bDisplayRecIcon) << "record mode 2 and the tile records";
    EXPECT_FALSE(a.area->recordMark()->isHidden());
    EXPECT_TRUE(a.area->panGestureEnabled());

    // Discarding the zoom view takes its title off.
    a.area->switchScaleMode(false);
    // The label itself outlives the zoom view and is only detached, so it can still be asked for
    // its superview.
    EXPECT_EQ(nullptr, a.area->singleTitle()->superview());
    EXPECT_FALSE(a.area->bShowCHTitle);

    // Remove mode in zoom: the zoom picture is dimmed instead of the tile, and restored.
    a.area->UpdateViewLayer(tile);
    ASSERT_TRUE(a.area->bLoadScrollView);
    tile->setIconView(kIconRemove);
    EXPECT_DOUBLE_EQ(1, tile->alpha());
    EXPECT_DOUBLE_EQ(0.2, a.area->scaleView()->alpha());
    tile->resetIconView();
    EXPECT_DOUBLE_EQ(1, a.area->scaleView()->alpha());
}

TEST(ResetCalls, CutSizesAndCommandIconFollowTheResets) {
    TileArea a;
    a.area->ResetContext(false, false);
    EXPECT_EQ(a.area->rectImagePortrait, a.area->rectImage);
    CutSizes expected = cutSizesFor(a.area->rectImage.size, true);
    EXPECT_EQ(expected.size4Cut, a.area->size4Cut);
    EXPECT_EQ(expected.size12Cut, a.area->size12Cut);

    for (bool relogin : {false, true}) {
        int fired = 0;
        // If the reset left both timers alone, the 3 s below would fire this one once and the
        // repeating one six times, so a count of 0 proves that both were stopped.
        a.area->cmdShowTimer = kit::Timer::scheduled(std::chrono::seconds(2), false, [&](kit::Timer&) { ++fired; });
        a.area->cmdSwitchTimer = kit::Timer::scheduled(kHalfSecond, true, [&](kit::Timer&) { ++fired; });
        a.area->bCmdShowTimerRun = a.area->bCmdSwitchTimerRun = true;
        a.area->bDrawHotPtMark = a.area->bSnapshotIndex = true;
        a.area->cmdImageIndex = 2;
        a.area->imgPtzCmd = kit::make<kit::ImageView>(kit::Rect{0, 0, 24, 24});
        a.area->addSubview(a.area->imgPtzCmd);
        a.area->ResetContext(false, relogin);
        a.clock.advance(std::chrono::seconds(3));
        EXPECT_EQ(0, fired) << relogin;
        EXPECT_FALSE(a.area->bCmdShowTimerRun || a.area->bCmdSwitchTimerRun || a.area->bDrawHotPtMark ||
                     a.area->bSnapshotIndex)
            << relogin;
        EXPECT_EQ(0, a.area->cmdImageIndex);
        // The area keeps its pointer to the icon; only the link to the superview is gone.
        EXPECT_EQ(nullptr, a.area->imgPtzCmd->superview());
    }

    // A new picture size in landscape: the cut sizes follow the new rectangle on the main thread.
    a.area->bPortraitOrientation = false;
    a.area->bLandScapeRatio = true;
    a.area->ImageInfo(1920, 1080, -1);
    // The new rectangle and cut sizes are set by work queued for the main thread, so reading them
    // before this would give the old values.
    kit::RunLoop::main().runUntilIdle();
    // CutSizes is filled by position, so the fields must stay in the order 2, 4, 6, 9, 12, 16.
    EXPECT_EQ(cutSizesFor(a.area->rectImage.size, false), (CutSizes{a.area->size2Cut, a.area->size4Cut, a.area->size6Cut,
                                                                     a.area->size9Cut, a.area->size12Cut,
                                                                     a.area->size16Cut}));
    EXPECT_EQ(a.area->rectImageLandscape_ratio, a.area->rectImage);
}

}  // namespace
