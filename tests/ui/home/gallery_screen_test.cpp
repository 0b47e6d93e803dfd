// The gallery's grid and pager, headless: drawn and compared with a reviewed picture, driven
// with synthetic touches on the test clock; and the pager's arithmetic as tables.
#include <gtest/gtest.h>

#include <set>

#include "gallery_fixture.h"
#include "kit/Audio.h"
#include "kit/Bars.h"
#include "kit/MediaPlayer.h"
#include "kit/NavigationController.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "render_compare.h"
#include "ui/home/GalleryViewController.h"
#include "ui/home/TSAssetsViewController.h"

namespace {

using gallerytest::AlbumFixture;

// Checks the gallery's screens at two levels: the pure functions for times, frames, page ranges
// and zoom as tables, and the grid with its pager in a window that is never shown on a real
// display. The GalleryScreen fixture builds the window, presents the grid and captures the pager
// the grid asks for. Its tests send touches or call the screen's methods, then settle the main
// loop and look at the result. Delays run on the test clock, so a test must advance it before
// delayed work can happen.
TEST(GalleryGrid, RunningTimesRoundToWholeSecondsAndShowHoursOnlyPastTheHour) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "00:00"}, {59.4, "00:59"}, {59.5, "01:00"}, {3599.4, "59:59"}, {3599.5, "01:00:00"},
                 {3725, "01:02:05"}, {36000, "10:00:00"}};
    // Rounding comes before the split into fields: 59.5 becomes 60 and so "01:00", and 3599.5
    // becomes 3600, which already gets an hours field. 3725 is 3600 + 2 * 60 + 5.
    for (const auto& c : cases) EXPECT_EQ(timeFormatted(c.seconds), c.text) << c.seconds;
}

TEST(GalleryGrid, CellGeometryScalesOnPhonesAndIsFixedOnTablets) {
    // Both get the factor 1.5. The phone cell is 117 wide, and its thumbnail leaves 3 points on
    // each side, 117 - 6 = 111. The running time starts at the middle, 58.5, and ends at 58.5 +
    // 52.5 = 111.
    const AssetCellGeometry phone = assetCellGeometry(false, 1.5), pad = assetCellGeometry(true, 1.5);
    EXPECT_EQ(phone.cell.width, 117);
    EXPECT_EQ(phone.thumbnail, (kit::Rect{3, 3, 111, 111}));
    EXPECT_EQ(phone.movieMark, (kit::Rect{7, 97, 16, 16}));
    EXPECT_EQ(phone.movieLabel, (kit::Rect{58.5, 95, 52.5, 20}));
    EXPECT_EQ(phone.selectMark, (kit::Rect{87, 87, 22, 22}));
    EXPECT_EQ(phone.header.height, 24);
    EXPECT_EQ(pad.cell.width, 120);
    EXPECT_EQ(pad.header.height, 40);
}

class GalleryScreen : public testing::Test {
protected:
    // Brings the grid up over the given library and returns once the visible thumbnails are there.
    // Nothing is animated, so the test clock has not moved when a test begins its own timing.
    void open(kit::PhotoLibrary& library) {
        root = std::make_shared<kit::ViewController>();
        window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        TSAssetsViewController::Services services;
        services.library = &library;
        // The fixture keeps its own reference to the pager, which lets tests look inside it but
        // also keeps it alive after it has been popped.
        services.makePager = [this](const GalleryDay& day, int row) -> std::shared_ptr<kit::ViewController> {
            pager = GalleryViewController::make(day, size_t(row));
            return pager;
        };
        grid = std::make_shared<TSAssetsViewController>(services);
        // The album name has to be known before the view is loaded below.
        grid->configureWithAlbumName("Vistamoor");
        navigation = std::make_shared<kit::NavigationController>(grid);
        root->present(navigation, false);
        (void)grid->view();
        settle();
        // Every thumbnail has arrived (a video's is its first picture).
        ASSERT_TRUE(testpeers::eventually([&] {
            kit::RunLoop::main().runUntilIdle();
            for (auto* cell : grid->collectionView->visibleCells())
                if (!static_cast<AssetCell*>(cell)->thumbnailImageView->image()) return false;
            return true;
        }));
        // The pictures came after the first layout, so lay out once more before a test draws or
        // touches the grid.
        settle();
    }
    // Runs the work that is due now and then lays out. It does not move the clock, so delayed work
    // stays pending.
    void settle() {
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    // Gives null when there is no such cell or it is of another type.
    AssetCell* cellAt(int section, int row) {
        return dynamic_cast<AssetCell*>(grid->collectionView->cellForItem({section, row}));
    }
    // In window coordinates, which the synthetic touches need. The cell must exist: the result of
    // cellAt is used unchecked.
    kit::Point centreOf(int section, int row) {
        auto* cell = cellAt(section, row);
        return cell->convertPointTo({cell->bounds().midX(), cell->bounds().midY()}, window.get());
    }
    // Takes the screens off the window and runs what they have queued while the members still
    // exist; they are destroyed only after this body. The window is null if a test never called
    // open.
    ~GalleryScreen() override {
        if (window) window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }

    // Declared first and so destroyed last: the screens below go while the test clock is still in
    // place.
    kit::TestClock clock;
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<TSAssetsViewController> grid;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<GalleryViewController> pager;
};

TEST_F(GalleryScreen, TheGridMatchesItsReviewedPicture) {
    open(AlbumFixture::shared().library());
    ASSERT_EQ(grid->collectionView->numberOfSections(), 4);
    auto* clip = cellAt(0, 1);
    ASSERT_TRUE(clip);
    EXPECT_FALSE(clip->movieMarkImageView->isHidden());
    EXPECT_EQ(clip->movieDurationLabelView->text(), "00:03");
    EXPECT_TRUE(cellAt(0, 0)->movieMarkImageView->isHidden());
    ASSERT_TRUE(navigation->topViewController() == grid.get());
    EXPECT_TRUE(grid->navigationItem().rightBarButtonItem()) << "Select: the album holds deletable items";
    // Drawn last, so that a wrong label or mark is first reported by name and not only as
    // differing pixels.
    hometest::expectMatchesFixture(kit::renderToImage(*window, 1), "gallery_grid.png");
}

TEST_F(GalleryScreen, SelectModeCountsMarksInTheTitleAndLeavingItClearsThem) {
    open(AlbumFixture::shared().library());
    kit::SyntheticTouches fingers(*window, &clock);
    grid->onSelectPressed();
    EXPECT_TRUE(grid->isEditMode());
    EXPECT_EQ(grid->navigationItem().title(), "Select Items");
    // Taken once and checked through the whole test: the button must be enabled and disabled in
    // place as the marks change, not replaced by a new one.
    auto remove = grid->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(remove);
    EXPECT_FALSE(remove->isEnabled());
    fingers.tap(centreOf(0, 0));
    fingers.tap(centreOf(1, 0));
    settle();
    EXPECT_EQ(grid->navigationItem().title(), "2 Items Selected");
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_FALSE(cellAt(0, 0)->selImageView->isHidden());
    // A second tap on a marked cell takes its mark away.
    fingers.tap(centreOf(1, 0));
    fingers.tap(centreOf(0, 0));
    settle();
    EXPECT_EQ(grid->navigationItem().title(), "Select Items") << "back to no marks";
    EXPECT_FALSE(remove->isEnabled());
    // One mark is left set on purpose, so that Cancel has something to clear.
    fingers.tap(centreOf(0, 1));
    settle();
    grid->onCancelPressed();
    settle();
    EXPECT_FALSE(grid->isEditMode());
    EXPECT_EQ(grid->selCount, 0);
    // The marks live on the items, not on the cells, so items that are off screen are checked too.
    for (const auto& day : grid->assetsManager->fetchedAssets())
        for (const auto& item : day) EXPECT_FALSE(item->selected);
    EXPECT_TRUE(cellAt(0, 1)->selImageView->isHidden()) << "the grid was reloaded";
    EXPECT_EQ(navigation->topViewController(), grid.get()) << "taps in Select mode open nothing";
}

TEST_F(GalleryScreen, SelectOnAnEmptyAlbumIsIgnored) {
    gallerytest::ScratchAlbum empty;
    open(empty.library());
    EXPECT_FALSE(grid->navigationItem().rightBarButtonItem());
    // Called directly, as there is no button to press: the method itself must refuse when there is
    // nothing to select.
    grid->onSelectPressed();
    EXPECT_FALSE(grid->isEditMode());
}

TEST_F(GalleryScreen, ATapOpensThePagerJustAfterTheLiftAndNotWhileScrolling) {
    open(AlbumFixture::shared().library());
    kit::SyntheticTouches fingers(*window, &clock);
    grid->scrollViewWillBeginDragging(*grid->collectionView);
    fingers.tap(centreOf(0, 0));
    // Longer than the 10 ms that are enough to open the pager below, so the tap was ignored and is
    // not merely late.
    clock.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(navigation->topViewController(), grid.get()) << "a tap while scrolling opens nothing";
    grid->scrollViewDidEndDragging(*grid->collectionView, false);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(grid->navigationItem().hidesBackButton()) << "back 0.1 s after the scrolling ended";

    const kit::Point p = centreOf(0, 1);
    // Down and up are sent one by one, so that the state at the lift can be checked before the
    // clock moves.
    fingers.down(0, p);
    fingers.up(0);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(navigation->topViewController(), grid.get()) << "not yet at the lift";
    clock.advance(std::chrono::milliseconds(10));
    settle();
    ASSERT_TRUE(pager);
    EXPECT_EQ(navigation->topViewController(), pager.get());
    // Indexes count from 0 and the title from 1, so row 1 of a day with two items reads "2 of 2".
    EXPECT_EQ(pager->selectedIndex, 1u);
    EXPECT_EQ(pager->navigationItem().title(), "2 of 2");
    EXPECT_EQ(grid->sectionName, "2024-3-7");
}

TEST_F(GalleryScreen, ThePagerHidesItsBarsAfterFiveSecondsAndEmptiesTheCachesWhenItGoes) {
    open(AlbumFixture::shared().library());
    grid->openGalleryView(1, 0);
    settle();
    ASSERT_TRUE(pager);
    EXPECT_EQ(pager->navigationItem().title(), "1 of 1");
    // The picture is loaded while the test clock stands still, so this wait uses up none of the
    // five seconds.
    ASSERT_TRUE(testpeers::eventually([&] {
        kit::RunLoop::main().runUntilIdle();
        auto* page = pager->visiblePageForIndex(0);
        return page && page->image();
    }));
    auto* shown = pager->visiblePageForIndex(0);
    EXPECT_EQ(shown->currentLoadingImageType(), gallery::kImageFullScreen);
    settle();
    // The 4:3 picture fits the page's width, centred vertically.
    const kit::Rect fitted = shown->imageScrollView->imageView->frame();
    // For a page 320 wide the picture is 320 * 3 / 4 = 240 high; one point of rounding is allowed.
    EXPECT_NEAR(fitted.width(), shown->bounds().width(), 1);
    EXPECT_NEAR(fitted.height(), shown->bounds().width() * 3 / 4, 1);
    EXPECT_NEAR(fitted.midY(), shown->bounds().height() / 2, 1);
    // Makes the check for zero at the end mean something: there was a picture to drop.
    EXPECT_GT(ASGalleryAssetBase::fullScreenImageCache().count(), 0u);
    EXPECT_FALSE(pager->hideControls);
    // Checks both sides of the limit: still shown at 4.9 s, hidden at 5.1 s.
    clock.advance(std::chrono::milliseconds(4900));
    EXPECT_FALSE(pager->hideControls);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(pager->hideControls);
    pager->singleTap();
    EXPECT_FALSE(pager->hideControls) << "a tap shows them again";
    pager->scrollViewWillBeginDragging(*pager->pagingScrollView);
    EXPECT_TRUE(pager->hideControls) << "a drag hides them at once";
    clock.advance(std::chrono::seconds(1));  // the bars' fade ends
    navigation->popViewController(false);
    settle();
    // Drops the fixture's own reference as well; otherwise the pager would outlive its pop.
    pager.reset();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(ASGalleryAssetBase::fullScreenImageCache().count(), 0u);
    EXPECT_EQ(ASGalleryAssetBase::previewImageCache().count(), 0u);
}

TEST_F(GalleryScreen, PlayingAVideoLocksSwipingUntilThePlayerCloses) {
    kit::setAudioBackend(kit::AudioBackend::File);
    kit::setAudioFiles("", "");
    open(AlbumFixture::shared().library());
    grid->openGalleryView(0, 1);  // today's clip
    clock.advance(std::chrono::seconds(1));  // the push ends
    settle();
    ASSERT_TRUE(pager);
    auto* page = pager->visiblePageForIndex(1);
    ASSERT_TRUE(page && page->playButton) << "a video page has its play button";
    page->playButton->sendActions(kit::TouchUpInside);
    clock.advance(std::chrono::seconds(1));  // the player's presentation
    settle();
    EXPECT_TRUE(pager->playBackStarted);
    EXPECT_FALSE(pager->pagingScrollView->scrollEnabled) << "no swiping while it plays";
    EXPECT_TRUE(pager->hideControls);
    // Presented by the pager, which the navigation controller stands in for.
    auto* player = dynamic_cast<kit::MediaPlayerViewController*>(navigation->presentedViewController());
    ASSERT_TRUE(player);
    // Closed from the player's side without telling the pager, which must notice it by itself to
    // unlock swiping.
    player->dismiss(false);
    clock.advance(std::chrono::seconds(1));
    settle();
    EXPECT_FALSE(pager->playBackStarted);
    EXPECT_TRUE(pager->pagingScrollView->scrollEnabled) << "the pager heard the player close";

    // The program goes to the background while a video plays: the player goes at once, the
    // pager 0.3 s after it is back.
    page->playButton->sendActions(kit::TouchUpInside);
    clock.advance(std::chrono::seconds(1));
    settle();
    ASSERT_TRUE(navigation->presentedViewController());
    // Only settle follows, without moving the clock, so the player must go at once while the pager
    // is still on top.
    grid->closeSelf();
    settle();
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_EQ(navigation->topViewController(), pager.get());
    // 250 ms is short of the 0.3 s delay; the further 100 ms below make 350 and pass it.
    clock.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(navigation->topViewController(), pager.get());
    clock.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_EQ(navigation->topViewController(), grid.get());
}

// ---- the pager's arithmetic

TEST(GalleryPager, TilingKeepsAtMostFivePagesAndPreloadsTheNeighbours) {
    const double w = 360;  // a 320-point screen plus the two gaps
    // Ranges include both ends, and a last page of -1 means none. The plan lists pairs of page and
    // picture kind in loading order: the visible pages, then the neighbour before, then the one
    // after. The kept range reaches three pages past the visible ones and is cut to the list, so
    // page 5 of ten keeps 2 to 8.
    const struct {
        const char* name;
        double offset;
        size_t count;
        pager::PageRange visible, kept;
        std::vector<std::pair<long, int>> plan;
    } cases[] = {
        {"first of ten", 0, 10, {0, 0}, {0, 3}, {{0, 2}, {1, 2}}},
        {"middle of ten", 5 * w, 10, {5, 5}, {2, 8}, {{5, 2}, {4, 2}, {6, 2}}},
        {"between two pages", 5.5 * w, 10, {5, 6}, {2, 9}, {{5, 2}, {6, 2}, {4, 2}, {7, 2}}},
        {"last of three", 2 * w, 3, {2, 2}, {0, 2}, {{2, 2}, {1, 2}}},
        {"empty list", 0, 0, {0, -1}, {0, -1}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // At offset 1800 the view ends at 2160, exactly where page 6 begins, and page 6 does not
        // count as visible. At 1980 it covers parts of pages 5 and 6.
        const auto v = pager::visiblePages({c.offset, 0, w, 480}, c.count);
        EXPECT_EQ(v.first, c.visible.first);
        EXPECT_EQ(v.last, c.visible.last);
        if (c.count > 0) {
            const auto kept = pager::keptPages(v, 1, c.count);
            EXPECT_EQ(kept.first, c.kept.first);
            EXPECT_EQ(kept.last, c.kept.last);
        }
        EXPECT_EQ(pager::preloadPlan(v, c.count, 2, 1, 1), c.plan);
    }
    // Two neighbours each way, the second as a preview only.
    EXPECT_EQ(pager::preloadPlan({5, 5}, 10, 2, 1, 2),
              (std::vector<std::pair<long, int>>{{5, 2}, {4, 2}, {6, 2}, {3, 1}, {7, 1}}));
}

class PlainItem : public ASGalleryAssetBase {
public:
    std::string identity() const override { return "plain"; }
    bool isVideo() const override { return false; }
    double duration() const override { return 0; }
};

// Gives the same item at each of its ten places, so the test is about pages and not about
// pictures.
class TenItems : public ASGalleryViewController {
public:
    size_t numberOfAssets() const override { return 10; }
    std::shared_ptr<ASGalleryAssetBase> assetAtIndex(size_t) const override { return item; }
    std::shared_ptr<PlainItem> item = std::make_shared<PlainItem>();
};

TEST(GalleryPager, SwipingThroughTenItemsKeepsFivePagesAtMostAndReusesThem) {
    kit::TestClock clock;
    auto pagerScreen = std::make_shared<TenItems>();
    (void)pagerScreen->view();
    // Called by hand, as no window or navigation controller does it here.
    pagerScreen->viewWillAppear(false);
    auto& scroll = *pagerScreen->pagingScrollView;
    const double w = scroll.bounds().width();
    size_t most = 0;
    // Collects the distinct page objects seen over the whole swipe. Without reuse, ten items would
    // need at least ten of them.
    std::set<ASGalleryPage*> made;
    for (int i = 0; i < 10; ++i) {
        scroll.setContentOffset({w * i, 0});
        pagerScreen->tilePagesWithMaxImageType(2, false);
        most = std::max(most, pagerScreen->visiblePages.size());
        for (const auto& page : pagerScreen->visiblePages) made.insert(page.get());
        EXPECT_EQ(pagerScreen->selectedIndex, size_t(i));
        ASSERT_TRUE(pagerScreen->visiblePageForIndex(size_t(i)));
    }
    EXPECT_LE(most, 5u);
    EXPECT_LE(made.size(), 6u) << "pages leaving the window are reused";
}

TEST(GalleryPager, FramesLeaveAGapEachSideOfAPage) {
    // The scroll view is 20 points wider than the screen on each side: 320 + 40 = 360. Page 3 then
    // starts at 3 * 360 + 20 = 1100 and is 360 - 40 = 320 wide, and four pages need 4 * 360 =
    // 1440.
    EXPECT_EQ(pager::frameForPagingScrollView({0, 0, 320, 480}, false, 320, 480), (kit::Rect{-20, 0, 360, 480}));
    EXPECT_EQ(pager::frameForPagingScrollView({0, 0, 480, 320}, true, 320, 480), (kit::Rect{-20, 0, 520, 320}));
    EXPECT_EQ(pager::frameForPageAtIndex({0, 0, 360, 480}, 3), (kit::Rect{1100, 0, 320, 480}));
    EXPECT_EQ(pager::contentSizeForPagingScrollView({0, 0, 360, 480}, 4), (kit::Size{1440, 480}));
}

TEST(GalleryPager, TheKindLadderClimbsOneKindPerPictureAndStepsDownWithoutReloading) {
    // A load of 0 means nothing to load: wanting 1 from 2 only lowers the current kind. Wanting 3
    // from 0 takes two calls, first kind 2 and then, from 2, kind 3, so something is shown before
    // the large picture arrives.
    const struct {
        int wanted, from;
        pager::LadderStep step;
    } cases[] = {
        {1, 0, {2, 2, false}},  // a preview wish still loads a full-screen picture
        {2, 0, {2, 2, false}},
        {3, 0, {2, 2, false}},  // then, when it arrives, kind 3
        {3, 2, {3, 3, false}},
        {2, 3, {2, 2, false}},
        {1, 2, {1, 0, false}},  // keeps the picture
        {0, 1, {0, 0, true}},   // clears it
        {2, 2, {2, 0, false}},
    };
    for (const auto& c : cases) {
        const auto s = pager::kindLadder(c.wanted, c.from);
        EXPECT_EQ(s.current, c.step.current) << c.wanted << " from " << c.from;
        EXPECT_EQ(s.load, c.step.load) << c.wanted << " from " << c.from;
        EXPECT_EQ(s.clearPicture, c.step.clearPicture) << c.wanted << " from " << c.from;
    }
}

TEST(GalleryPager, ZoomFitsPicturesAllowsTwoPointSevenTimesAndFillsForVideos) {
    // The minimum is the smaller of the two side ratios: 320 / 4000 = 0.08 against 480 / 3000 =
    // 0.16. For a picture the maximum is 2.7 times that, 0.216. For a video it is the larger
    // ratio, which fills the page: 480 / 480 = 1.0 in the second row, 480 / 640 = 0.75 in the
    // third.
    const struct {
        kit::Size bounds, image;
        bool video;
        double minimum, maximum;
    } cases[] = {
        {{320, 480}, {4000, 3000}, false, 0.08, 0.216},
        {{320, 480}, {640, 480}, true, 0.5, 1.0},
        {{480, 320}, {640, 480}, true, 2.0 / 3, 0.75},
    };
    for (const auto& c : cases) {
        const auto z = pager::zoomScales(c.bounds, c.image, c.video);
        EXPECT_NEAR(z.minimum, c.minimum, 1e-9);
        EXPECT_NEAR(z.maximum, c.maximum, 1e-9);
    }
    // At scale 2 the visible part is 160 by 240, centred on the point: 100 - 80 = 20 and 100 - 120
    // = -20. The rectangle is not cut to the picture's edge.
    EXPECT_EQ(pager::zoomRectForScale({320, 480}, 2.0f, {100, 100}), (kit::Rect{20, -20, 160, 240}));
}

TEST(GalleryPager, ASizeChangeKeepsThePageTheFractionAndTheZoomedPoint) {
    EXPECT_EQ(pager::pagePositionBeforeRotation(3.25 * 360, 360), (std::pair<long, double>{3, 0.25}));
    // Pulled past the first page: the page stays at 0 while the fraction keeps its sign, -36 / 360
    // = -0.1.
    EXPECT_EQ(pager::pagePositionBeforeRotation(-36, 360), (std::pair<long, double>{0, -0.1}));
    // The comparison has a small tolerance, so a scale that is off by rounding still counts as
    // fitted; 0 is the sign to fit again.
    EXPECT_EQ(pager::scaleToRestoreAfterRotation(0.5 + 1e-9, 0.5), 0) << "fitted: fit again";
    EXPECT_EQ(pager::scaleToRestoreAfterRotation(1.0, 0.5), 1.0);
    // Puts the point back in the middle: 500 - 320 / 2 = 340 and 400 - 480 / 2 = 160. For the
    // point 10, 10 both results would be negative, so they become 0.
    EXPECT_EQ(pager::restoredOffset({500, 400}, {320, 480}, {2000, 1500}), (kit::Point{340, 160}));
    EXPECT_EQ(pager::restoredOffset({10, 10}, {320, 480}, {2000, 1500}), (kit::Point{0, 0})) << "clamped";
}

}  // namespace
