// The endless scroller driven through kit::ScrollView by synthetic pans: it ends where the plain
// model ends for the same drag, and the strip it shows matches its reviewed picture.
#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "ScrollerTestRig.h"
#include "WidgetTestHost.h"
#include "kit/Label.h"
#include "kit/Render.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "playback/widgets/InfiniteScrollView.h"
#include "tests/support/ReviewedPicture.h"

namespace {

using kit::Rect;
constexpr double C = InfiniteScrollModel::kCentreH;

// Three day views around a selected day, as the timeline fills them.
class Days : public InfiniteScrollDataSource, public InfiniteScrollDelegate {
public:
    int swaps = 0, layouts = 0;
    // Supplies views for type 0 alone, so a request for another layer gets null. The position
    // indexes both tables unchecked and must be 0, 1 or 2.
    std::shared_ptr<kit::View> layerViewAtPos(InfiniteScrollView&, int position, const Rect& bounds, int type) override {
        if (type != 0) return nullptr;
        static constexpr kit::Color kColors[3] = {kit::Color::rgb255(190, 90, 70), kit::Color::rgb255(80, 150, 90),
                                                  kit::Color::rgb255(70, 100, 190)};
        static constexpr const char* kNames[3] = {"yesterday", "today", "tomorrow"};
        auto day = kit::make<kit::View>(bounds);
        day->setBackgroundColor(kColors[position]);
        auto label = kit::make<kit::Label>(Rect{20, 10, 300, 40}, kNames[position]);
        label->setFont(kit::Font::boldSystem(28));
        label->setTextColor(kit::Color::white());
        day->addSubview(label);
        // Marks hours 0 to 24, with every sixth one taller. At a height of 120, hour 6 starts at y
        // = 92 and shows 28, while hour 7 starts at 108 and shows 12, the rest of its 28 lying
        // below the view's edge.
        for (int hour = 0; hour <= 24; ++hour) {
            auto tick = kit::make<kit::View>(Rect{hour * bounds.width() / 24, bounds.height() - (hour % 6 ? 12 : 28), 2, 28});
            tick->setBackgroundColor(kit::Color::white());
            day->addSubview(tick);
        }
        return day;
    }
    // Counted so that expectSameAs can compare it with the swaps the plain rig logged.
    void infiniteScrollViewContentViewsSwapped(InfiniteScrollView&) override { ++swaps; }
    void infiniteScrollViewlayoutSubViews(InfiniteScrollView&) override { ++layouts; }
};

// The order of the members matters. The touches are built from the window and the clock, and the
// scroller is given plain pointers to days, so days is declared before the window and scroller
// that keep it in use and is destroyed after them.
struct KitScroller : ::testing::Test {
    widgettest::ScopedHost host;
    kit::TestClock clock;
    Days days;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(Rect{0, 0, 1024, 120});
    kit::SyntheticTouches fingers{*window, &clock};
    std::shared_ptr<InfiniteScrollView> scroller;

    // The layout is forced here so that the content views and the starting offset exist before a
    // test reads them.
    void make(int pageStyle) {
        scroller = InfiniteScrollView::create(Rect{0, 0, 1024, 120}, 1, pageStyle, &days, &days, 100);
        window->addSubview(scroller);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    double offset() const { return scroller->mainScrollView().contentOffset().x; }
    std::array<int, 3> order() const {
        const InfiniteScrollModel& m = scroller->model();
        return {m.contentViewAt(0), m.contentViewAt(1), m.contentViewAt(2)};
    }
    // The rig must have been made with the same page style and driven through the same movement.
    // Its height differs from the window's 120, which has no effect on horizontal offsets or
    // boundaries.
    void expectSameAs(const widgettest::ScrollerRig& rig) {
        EXPECT_EQ(offset(), rig.scroller.offset.x);
        EXPECT_EQ(scroller->model().prevBoundary(), rig.model.prevBoundary());
        EXPECT_EQ(scroller->model().nextBoundary(), rig.model.nextBoundary());
        EXPECT_EQ(order(), (std::array<int, 3>{rig.model.contentViewAt(0), rig.model.contentViewAt(1), rig.model.contentViewAt(2)}));
        EXPECT_EQ(days.swaps, rig.log.swaps);
    }
};

TEST_F(KitScroller, CreationRefusesBadArguments) {
    // The direction 2 is refused, and so is a null delegate or a null data source in the lines
    // below. Each call spoils one argument and keeps the others valid.
    EXPECT_EQ(InfiniteScrollView::create(Rect{0, 0, 100, 100}, 2, 0, &days, &days, 0), nullptr);
    EXPECT_EQ(InfiniteScrollView::create(Rect{0, 0, 100, 100}, 1, 0, &days, nullptr, 0), nullptr);
    EXPECT_EQ(InfiniteScrollView::create(Rect{0, 0, 100, 100}, 1, 0, nullptr, &days, 0), nullptr);
    make(0);
    EXPECT_EQ(offset(), C);
    EXPECT_EQ(scroller->mainScrollView().decelerationRate, kit::ScrollView::kDecelerationFast);
    EXPECT_FALSE(scroller->mainScrollView().bounces);
    EXPECT_GT(days.layouts, 0);
    // Type 1 is null because the data source supplied no such view, and index 3 is null because
    // there are three positions, 0 to 2.
    EXPECT_EQ(scroller->layerViewAtIndex(1, 1), nullptr);
    EXPECT_EQ(scroller->layerViewAtIndex(3, 0), nullptr);
}

TEST_F(KitScroller, ASlowDragBackEndsWhereThePlainModelEnds) {
    make(0);
    // Kept from before the drag to show that rotating moves the existing view to the middle
    // instead of building a new one.
    kit::View* formerLeft = scroller->layerViewAtIndex(0, 0);
    // The finger moves 600 to the right, which lowers the offset by 600. The last argument keeps
    // the finger down so that the pause before lifting can remove its speed.
    fingers.drag({200, 60}, {800, 60}, 0.6, 20, false);
    fingers.wait(0.3);  // at rest: no speed at release, so no glide
    fingers.up(0);
    clock.advance(std::chrono::seconds(2));

    widgettest::ScrollerRig rig;
    rig.dragBy(-600);
    expectSameAs(rig);
    EXPECT_EQ(offset(), C + 424);
    EXPECT_EQ(scroller->layerViewAtIndex(1, 0), formerLeft);
    EXPECT_FALSE(scroller->model().scrolling());

    const auto check = testsupport::checkReviewedPicture(
        kit::renderToImage(*window, 1), std::filesystem::path(VM_SOURCE_DIR) / "tests/playback/widgets/fixtures/timeline_strip.png");
    // A picture that was just written would match itself, so the test is skipped rather than
    // passed until someone has looked at it.
    if (check.rewritten) GTEST_SKIP() << "fixture rewritten: review it before committing";
    EXPECT_EQ(check.mismatch, "");
}

TEST_F(KitScroller, AFlickOnASnappingScrollerEndsOnTheNextDay) {
    make(2);
    // Moving the finger 300 to the left raises the offset to C + 300, and lifting it while still
    // moving gives the release a forward speed.
    fingers.drag({700, 60}, {400, 60}, 0.3, 10);
    clock.advance(std::chrono::seconds(3));

    widgettest::ScrollerRig rig(2);
    rig.model.scrollViewWillBeginDragging();
    rig.scroller.setContentOffset({C + 300, 0});
    // C + 400 is nearest to C, but the forward velocity snaps it one length on to C + 1024. That
    // passes C + 512 once, and re-centring brings the offset back to C with the order {1, 2, 0}.
    kit::Point target{C + 400, 0};
    rig.model.scrollViewWillEndDragging({1, 0}, &target);
    rig.model.scrollViewDidEndDragging(true);
    rig.model.scrollViewWillBeginDecelerating();
    rig.scroller.setContentOffset(target);
    rig.model.scrollViewDidEndDecelerating();
    expectSameAs(rig);
    EXPECT_EQ(offset(), C);
    EXPECT_EQ(order(), (std::array<int, 3>{1, 2, 0}));
}

TEST_F(KitScroller, AClosedGateLeavesTheViewsAlone) {
    make(0);
    // Closed before the first touch, so the whole drag meets a shut gate. It is the drag that
    // rotates the views once in the test above.
    host->container.root->setUserInteractionEnabled(false);
    fingers.drag({200, 60}, {800, 60}, 0.6, 20);
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(days.swaps, 0);
    EXPECT_EQ(order(), (std::array<int, 3>{0, 1, 2}));
    EXPECT_EQ(scroller->model().prevBoundary(), float(C - 512));
}

TEST_F(KitScroller, PagingScrollerTurnsAPageAndComesBackToTheMiddle) {
    make(1);
    EXPECT_EQ(offset(), 1024);
    EXPECT_TRUE(scroller->mainScrollView().pagingEnabled);
    fingers.drag({800, 60}, {200, 60}, 0.2, 10);
    clock.advance(std::chrono::seconds(2));
    // The offset is 1024 both before and after the turn, so it cannot prove that a page was
    // turned. The swap count and the order do.
    EXPECT_EQ(offset(), 1024);
    EXPECT_EQ(days.swaps, 1);
    EXPECT_EQ(order(), (std::array<int, 3>{1, 2, 0}));
}

}  // namespace
