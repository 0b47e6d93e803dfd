// The item scroller's rules against a plain scroller: the wrapped band and its snaps, the stop
// and animate of a release against the snap, rotations of a small ring, the plain layout's
// offsets and index ties, and the view's container gate and animated removal.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "WidgetTestHost.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "playback/widgets/FiniteScrollView.h"

namespace {

using kit::Point;
using kit::Rect;
using kit::Size;
// The offset at which a wrapped scroller rests, with room on both sides. Expected positions are
// written relative to it.
constexpr double C = FiniteScrollModel::kCentreH;

// Implements the port with plain fields: what the model sets can be read back, and offset changes
// are passed on to the model as scroll steps.
class ItemScroller : public FiniteScrollPort {
public:
    Size size{300, 200};
    // The -1, -1 start marks that no animated scroll has been asked for.
    Point offset, animatedTo{-1, -1};
    Size content;
    std::map<int, Rect> frames;
    FiniteScrollModel* model = nullptr;
    bool touches = true;

    Size scrollerSize() const override { return size; }
    Point contentOffset() const override { return offset; }
    void setContentOffset(Point p) override {
        // An unchanged offset is no scroll step. This also ends the recursion when the model sets
        // the same offset again from within scrollViewDidScroll.
        if (p == offset) return;
        offset = p;
        // The pointer is still null while Rig constructs the model, so an offset set during
        // construction does not call back into a half-built object.
        if (model) model->scrollViewDidScroll();
    }
    // Jumps to the end at once and reports no completion, so a test has to call
    // scrollViewDidEndScrollingAnimation itself.
    void setContentOffsetAnimated(Point p) override {
        animatedTo = p;
        setContentOffset(p);
    }
    void setContentSize(Size s) override { content = s; }
    void setContainerFrame(int item, const Rect& f) override { frames[item] = f; }
    void setTakesTouches(bool on) override { touches = on; }
};

// Records which messages reach the listener and in what order. The argument of didEndDragging is
// dropped, so the log cannot tell whether a glide follows.
class Messages : public FiniteScrollListener {
public:
    std::vector<std::string> log;
    void willBeginDragging() override { log.push_back("willBeginDragging"); }
    void didEndDragging(bool) override { log.push_back("didEndDragging"); }
    void didEndDecelerating() override { log.push_back("didEndDecelerating"); }
    void didEndScrollingAnimation() override { log.push_back("didEndScrollingAnimation"); }
    void didRemoveItemIndex(int index) override { log.push_back("removed " + std::to_string(index)); }
};

// Wires the model to the plain scroller in both directions. Members are initialised in the order
// of declaration, so scroller must stay above model, which takes it in its constructor. A copied
// Rig would keep pointers into the old one.
struct Rig {
    ItemScroller scroller;
    Messages messages;
    FiniteScrollModel model;
    Rig(FiniteScrollOptions options, int count, Size item, Size scrollerSize = {300, 200})
        : scroller(withSize(scrollerSize)), model(options, std::vector<Size>(size_t(count), item), scroller) {
        scroller.model = &model;
        model.setListener(&messages);
    }
    // Sets the size before the model is constructed, since the model lays out its items from it.
    static ItemScroller withSize(Size s) {
        ItemScroller sc;
        sc.size = s;
        return sc;
    }
    // Splits the way into equal steps, as a finger would: from C to C + 30 the model sees C + 3, C
    // + 6 and so on. Boundaries are thus crossed one at a time and not in one jump.
    void moveTo(double x, int steps = 10) {
        const double from = scroller.offset.x;
        for (int i = 1; i <= steps; ++i) scroller.setContentOffset({from + (x - from) * i / steps, 0});
    }
};

// Paging, centred ends and wrapping together: each item rests in the middle of the scroller and
// the row has no end.
FiniteScrollOptions strip() {
    FiniteScrollOptions o;
    o.decelerationPaging = true;
    o.centeredBoundaryItems = true;
    o.wrapItems = true;
    return o;
}

TEST(FiniteScrollWrapped, FifteenItemBandStartsEightAheadAroundTheCentre) {
    Rig rig(strip(), 15, {100, 200});
    EXPECT_EQ(rig.scroller.offset.x, C);
    EXPECT_EQ(rig.scroller.content, (Size{FiniteScrollModel::kLengthH, 200}));
    // Fifteen items leave seven on each side of item 0. The leftmost is therefore 15 - 7 = 8,
    // which lies seven widths of 100 to the left of item 0 at C + 100.
    EXPECT_EQ(rig.scroller.frames[8].minX(), C - 700 + 100);
    EXPECT_EQ(rig.scroller.frames[0].minX(), C + 100);
    EXPECT_EQ(rig.scroller.frames[7].minX(), C + 100 + 7 * 100);
    // The current item changes half an item width, 50, to either side of the centre. The model
    // keeps the boundaries as float, so the expected values are rounded the same way.
    EXPECT_EQ(rig.model.prevBoundary(), float(C - 50));
    EXPECT_EQ(rig.model.nextBoundary(), float(C + 50));
    const std::vector<int> band = rig.model.centeredWrapItemIndexesFromLeftToRight();
    ASSERT_EQ(band.size(), 15u);
    EXPECT_EQ(band.front(), 8);
    EXPECT_EQ(band[7], 0);
    // The margin that centres a 100 wide item in a 300 wide scroller: (300 - 100) / 2.
    EXPECT_EQ(rig.model.centeredBoundaryItemOffset(), 100);
    EXPECT_EQ(rig.model.contentDistance(), -200);
}

TEST(FiniteScrollWrapped, ReleaseSnapsOneItemEitherWay) {
    struct Case {
        const char* name;
        // Only the side of the centre counts, not the distance: C + 1 already goes a full item
        // ahead, C itself counts as backwards, and C - 420 is still held to one item.
        double target, snapped;
    } cases[] = {{"beyond the centre", C + 1, C + 100}, {"at the centre", C, C - 100}, {"far back", C - 420, C - 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(strip(), 15, {100, 200});
        rig.model.scrollViewWillBeginDragging();
        // Touches on the scroller are refused from the start of a drag until the scroll has ended.
        EXPECT_FALSE(rig.scroller.touches);
        Point target{c.target, 0};
        rig.model.scrollViewWillEndDragging({0, 0}, &target);
        EXPECT_EQ(target.x, c.snapped);
        EXPECT_FALSE(rig.model.isPageContentOffset());
    }
}

TEST(FiniteScrollWrapped, ReleaseAgainstTheSnapStopsThenAnimatesWithoutDragEnd) {
    FiniteScrollOptions o = strip();
    o.scrollVelocity = true;
    Rig rig(o, 15, {100, 200});
    rig.model.scrollViewWillBeginDragging();
    rig.moveTo(C + 30);
    Point target{C + 10, 0};
    rig.model.scrollViewWillEndDragging({-0.5, 0}, &target);
    EXPECT_EQ(target.x, C + 30);  // stopped where it is
    EXPECT_TRUE(rig.model.isPageContentOffset());
    EXPECT_EQ(rig.model.pageContentOffset().x, C + 100);

    rig.model.scrollViewDidEndDragging(false);
    // The end of the drag starts the kept animation and clears it. The listener gets no
    // didEndDragging, because for it the scroll is still going on.
    EXPECT_EQ(rig.scroller.animatedTo.x, C + 100);
    EXPECT_FALSE(rig.model.isPageContentOffset());
    EXPECT_EQ(rig.messages.log, (std::vector<std::string>{"willBeginDragging"}));
    EXPECT_EQ(rig.model.scrollItemIndex(), 1);

    // The plain scroller sends no completion, so it is given by hand. Only this call tells the
    // listener, lets touches in again and re-centres.
    rig.model.scrollViewDidEndScrollingAnimation();
    EXPECT_EQ(rig.messages.log, (std::vector<std::string>{"willBeginDragging", "didEndScrollingAnimation"}));
    EXPECT_FALSE(rig.model.scrolling());
    EXPECT_TRUE(rig.scroller.touches);
    // Re-centred on the new item, so the next drag counts from there.
    EXPECT_EQ(rig.scroller.offset.x, C);
    EXPECT_EQ(rig.model.scrollItemIndex(), 1);
    // Item 1 now has the place item 0 had at the start, so the offset can return to C without a
    // visible change.
    EXPECT_EQ(rig.scroller.frames[1].minX(), C + 100);
}

// The same drag as before, but the velocity points towards the snap. The scroller's own glide can
// do the work, with its target moved from C + 60 to C + 100.
TEST(FiniteScrollWrapped, ReleaseWithTheSnapKeepsTheTargetAndTellsDragEnd) {
    FiniteScrollOptions o = strip();
    o.scrollVelocity = true;
    Rig rig(o, 15, {100, 200});
    rig.model.scrollViewWillBeginDragging();
    rig.moveTo(C + 30);
    Point target{C + 60, 0};
    rig.model.scrollViewWillEndDragging({0.5, 0}, &target);
    EXPECT_EQ(target.x, C + 100);
    rig.model.scrollViewDidEndDragging(true);
    // Plays the glide that the scroller would make towards the changed target.
    rig.moveTo(C + 100);
    rig.model.scrollViewDidEndDecelerating();
    EXPECT_EQ(rig.messages.log,
              (std::vector<std::string>{"willBeginDragging", "didEndDragging", "didEndDecelerating"}));
    EXPECT_EQ(rig.model.scrollItemIndex(), 1);
    EXPECT_EQ(rig.scroller.offset.x, C);
    // With the scroll over, no item is the base of a drag any more, which -1 stands for.
    EXPECT_EQ(rig.model.scrollingBaseItemIndex(), -1);
}

TEST(FiniteScrollWrapped, FourItemRingKeepsTwoBehindAndOneAhead) {
    FiniteScrollOptions o;
    o.wrapItems = true;
    {
        Rig rig(o, 4, {100, 200});
        // The row starts as 2, 3, 0, 1 from C - 200 to C + 100, with item 0 at the left edge since
        // the ends are not centred here.
        EXPECT_EQ(rig.scroller.frames[2].minX(), C - 200);
        rig.model.scrollViewWillBeginDragging();
        rig.moveTo(C + 100);
        // The move passes the boundary at half an item, so item 1 is current while the drag is
        // still on.
        EXPECT_EQ(rig.model.scrollItemIndex(), 1);
        // Item 2, three places behind item 1, went to the far end.
        EXPECT_EQ(rig.scroller.frames[2].minX(), C + 200);
        EXPECT_EQ(rig.scroller.frames[3].minX(), C - 100);
        // Only the item that went round gets a new frame, 400 or four widths away. The others
        // stay, as re-centring waits for the end of the scroll.
        EXPECT_EQ(rig.scroller.frames[0].minX(), C);
        EXPECT_EQ(rig.scroller.frames[1].minX(), C + 100);
    }
    {
        Rig rig(o, 4, {100, 200});
        rig.model.scrollViewWillBeginDragging();
        // Backwards it is item 1 that goes round: from C + 100 by 400 to C - 300.
        rig.moveTo(C - 100);
        EXPECT_EQ(rig.model.scrollItemIndex(), 3);
        // Item 1, two places ahead of item 3, went to the front.
        EXPECT_EQ(rig.scroller.frames[1].minX(), C - 300);
        EXPECT_EQ(rig.scroller.frames[2].minX(), C - 200);
        EXPECT_EQ(rig.scroller.frames[0].minX(), C);
    }
}

TEST(FiniteScrollPlain, FiveItemsOffsetsAndIndexTies) {
    FiniteScrollOptions h;
    Rig rig(h, 5, {100, 200});
    std::vector<double> offsets;
    for (const Point& p : rig.model.scrollContentOffsets()) offsets.push_back(p.x);
    // An item's offset is its left edge less the margin of 100 that centres it, but not below 0.
    // Items 0 and 1 therefore share offset 0, and item 4 gets 400 - 100 = 300.
    EXPECT_EQ(offsets, (std::vector<double>{0, 0, 100, 200, 300}));
    EXPECT_EQ(rig.model.scrollContentSize().width, 500);
    EXPECT_EQ(rig.model.maxContentOffset().x, 300);

    FiniteScrollOptions v;
    // Style 0 scrolls vertically. The vertical rig repeats the same sizes along the other axis, so
    // both can run through one table.
    v.scrollStyle = 0;
    Rig vertical(v, 5, {300, 100}, {300, 300});
    // The axes differ only in ties: halfway between two offsets, at 50 and 250, the horizontal
    // index takes the later item and the vertical one the earlier. Values outside the range, such
    // as -1 and 501, end at the first and last item.
    struct Case {
        double a;
        int horizontal, vertical;
    } cases[] = {{-1, 0, 0}, {20, 1, 1}, {60, 2, 2}, {50, 2, 1}, {250, 4, 3}, {300, 4, 4}, {501, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(rig.model.indexFromContentOffset({c.a, 0}), c.horizontal);
        EXPECT_EQ(vertical.model.indexFromContentOffset({0, c.a}), c.vertical);
    }
    EXPECT_EQ(rig.model.contentOffsetFromIndex(3).x, 200);
    // Index 5 is one past the last item and gives the zero point.
    EXPECT_EQ(rig.model.contentOffsetFromIndex(5), (Point{}));
}

TEST(FiniteScrollPlain, CentredEndsAndSnapToTheNearestItem) {
    FiniteScrollOptions o;
    o.centeredBoundaryItems = true;
    o.decelerationPaging = true;
    Rig rig(o, 5, {100, 200});
    // Inset 100 at both ends: every item has an offset of its own.
    std::vector<double> offsets;
    for (const Point& p : rig.model.scrollContentOffsets()) offsets.push_back(p.x);
    EXPECT_EQ(offsets, (std::vector<double>{0, 100, 200, 300, 400}));
    // Five items of 100 plus the margin of 100 at either end.
    EXPECT_EQ(rig.model.scrollContentSize().width, 700);
    rig.model.scrollViewWillBeginDragging();
    // 240 is nearer to 200 than to 300, and the forward velocity does not change that. Unlike the
    // wrapped row, this release may pass more than one item.
    Point target{240, 0};
    rig.model.scrollViewWillEndDragging({0.3, 0}, &target);
    EXPECT_EQ(target.x, 200);
    rig.model.scrollToItemIndex(3, false);
    EXPECT_EQ(rig.scroller.offset.x, 300);
    EXPECT_EQ(rig.model.scrollItemIndex(), 3);
}

// Plays data source and delegate in one object, so the same pointer is passed twice to create.
struct Items : FiniteScrollDataSource, FiniteScrollDelegate {
    int count = 4;
    bool wrap = true;
    std::vector<std::string> log;
    std::optional<int> numberOfViewsInFiniteScrollView(FiniteScrollView&) override { return count; }
    std::shared_ptr<kit::View> viewAtIndex(FiniteScrollView&, int index, const Rect& bounds) override {
        auto v = kit::make<kit::View>(Rect{0, 0, 100, bounds.height()});
        // The tag stays with the view, so after a removal it still tells which item the view was
        // made for: item 0 has tag 1, item 1 has tag 2.
        v->setTag(index + 1);
        return v;
    }
    std::optional<bool> wrapItemsInFiniteScrollView(FiniteScrollView&) override { return wrap; }
    std::optional<bool> centeredBoundaryItemsInFiniteScrollView(FiniteScrollView&) override { return true; }
    void didRemoveItemIndex(FiniteScrollView&, int index) override { log.push_back("removed " + std::to_string(index)); }
};

// create answers null when the style is above 1 or either partner is absent, so a caller has to
// check the result.
TEST(FiniteScrollViewTest, StyleAboveOneOrMissingPartnersGiveNoView) {
    Items items;
    EXPECT_EQ(FiniteScrollView::create({0, 0, 300, 200}, 2, true, &items, &items, 0, true), nullptr);
    EXPECT_EQ(FiniteScrollView::create({0, 0, 300, 200}, 1, true, nullptr, &items, 0, true), nullptr);
    EXPECT_EQ(FiniteScrollView::create({0, 0, 300, 200}, 1, true, &items, nullptr, 0, true), nullptr);
}

TEST(FiniteScrollViewTest, ScrollStepsWhileTheContainerRotatesChangeNothing) {
    widgettest::ScopedHost host;
    Items items;
    auto view = FiniteScrollView::create({0, 0, 300, 200}, 1, true, &items, &items, 0, true);
    ASSERT_NE(view, nullptr);
    // The item view sits in a container that the model moves, so the superview's frame is the one
    // to watch.
    const Rect before = view->currItemView()->superview()->frame();
    host->container.rotating = true;
    view->model().scrollViewWillBeginDragging();
    // This offset is well past the boundary at C + 50 and would change the item if the host's
    // container were not rotating.
    view->mainScrollView().setContentOffset({C + 250, 0});
    EXPECT_EQ(view->scrollItemIndex(), 0);
    EXPECT_EQ(view->currItemView()->superview()->frame(), before);
    host->container.rotating = false;
    // The ignored step left nothing behind: the boundaries still count from item 0, so C + 100
    // leads to item 1.
    view->mainScrollView().setContentOffset({C + 100, 0});
    EXPECT_EQ(view->scrollItemIndex(), 1);
    EXPECT_EQ(view->currItemView()->tag(), 2);
}

TEST(FiniteScrollViewTest, AnimatedRemovalRunsThreeTenthsAndRefusesASecond) {
    kit::TestClock clock;
    Items items;
    items.wrap = false;
    auto window = kit::make<kit::Window>(Rect{0, 0, 300, 200});
    auto view = FiniteScrollView::create({0, 0, 300, 200}, 1, true, &items, &items, 0, true);
    window->addSubview(view);
    window->makeKeyAndVisible();
    view->removeItemViewFromIndex(1, true);
    // The count drops and the delegate is told when the removal starts; only the movement of the
    // views takes time.
    EXPECT_EQ(view->scrollItemCount(), 3);
    EXPECT_EQ(items.log, (std::vector<std::string>{"removed 1"}));
    EXPECT_TRUE(view->isRemoveItemAnimated());
    view->removeItemViewFromIndex(0, true);  // refused while the first runs
    EXPECT_EQ(view->scrollItemCount(), 3);
    // The view made for item 2 has moved into slot 1, which its tag 3 shows.
    EXPECT_EQ(view->itemViewFromIndex(1)->tag(), 3);
    // Stepped a frame at a time, as a display would.
    auto run = [&](int ms) {
        widgettest::stepFrames(clock, ms);
    };
    // The animation lasts 300 ms: after 280 it must still run, and after 320 it must be over.
    run(280);
    EXPECT_TRUE(view->isRemoveItemAnimated());
    run(40);
    EXPECT_FALSE(view->isRemoveItemAnimated());
    // The block is lifted once the animation has ended, so this removal is accepted.
    view->removeItemViewFromIndex(0, false);
    EXPECT_EQ(view->scrollItemCount(), 2);
    // Two items of 100 remain, plus 100 of margin at either end.
    EXPECT_EQ(view->model().scrollContentSize().width, 400);
}

TEST(FiniteScrollViewTest, AFingerSwipeSettlesOnTheNextItem) {
    widgettest::ScopedHost host;
    kit::TestClock clock;
    Items items;
    auto window = kit::make<kit::Window>(Rect{0, 0, 300, 200});
    auto view = FiniteScrollView::create({0, 0, 300, 200}, 1, true, &items, &items, 0, true);
    window->addSubview(view);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    kit::SyntheticTouches fingers(*window, &clock);
    // The finger moves 80 points to the left, past the boundary at 50 but less than a whole item,
    // so the release has to do the rest.
    fingers.drag({250, 100}, {170, 100}, 0.2, 8);
    widgettest::stepFrames(clock, 1500);
    EXPECT_EQ(view->scrollItemIndex(), 1);
    EXPECT_EQ(view->currItemView()->tag(), 2);
    EXPECT_EQ(view->mainScrollView().contentOffset().x, C) << "re-centred";
    EXPECT_TRUE(view->mainScrollView().isUserInteractionEnabled());
    // The same swipe works again only because the first one ended with touches accepted and the
    // offset back at the centre.
    fingers.drag({250, 100}, {170, 100}, 0.2, 8);
    widgettest::stepFrames(clock, 1500);
    EXPECT_EQ(view->scrollItemIndex(), 2);
}

}  // namespace
