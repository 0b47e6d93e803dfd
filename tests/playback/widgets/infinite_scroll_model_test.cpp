// The endless scroller's rules against a plain scroller: start layout, rotations when
// boundaries are passed, catch-up on long jumps, re-centring, snapping, the deceleration that a
// new drag interrupts, and the gate of the playback container.
#include <gtest/gtest.h>

#include <functional>

#include "ScrollerTestRig.h"
#include "WidgetTestHost.h"

namespace {

using widgettest::ScopedHost;
using widgettest::ScrollerRig;
// Expected offsets are written relative to this centre. A view is 1024 wide here, so a freshly
// laid out scroller sits at C with its boundaries half a view away, at C - 512 and C + 512.
constexpr double C = InfiniteScrollModel::kCentreH;

// One row of the table: act drives a freshly built rig, and the remaining fields describe the
// state the model and the scroller must be in afterwards.
struct ScrollCase {
    const char* name;
    int pageStyle;
    std::function<void(ScrollerRig&)> act;
    double prev, next, offsetX;
    int swaps;
    std::array<int, 3> order;  // content view ids, left to right
};

class InfiniteScrollRules : public ::testing::TestWithParam<ScrollCase> {
protected:
    // The host has to be in place before a rig is driven, because the model ignores scrolling
    // without one. As a fixture member it is built before the test body and outlives the rig made
    // there.
    ScopedHost host;
};

TEST_P(InfiniteScrollRules, EndsAtTheTablesBoundariesOffsetAndOrder) {
    const ScrollCase& c = GetParam();
    ScrollerRig rig(c.pageStyle);
    c.act(rig);
    // The row's double is narrowed to float before the exact comparison, so rounding at the size
    // of C cannot make a correct boundary look wrong. The offset below is compared as a double.
    EXPECT_EQ(rig.model.prevBoundary(), float(c.prev));
    EXPECT_EQ(rig.model.nextBoundary(), float(c.next));
    EXPECT_EQ(rig.scroller.offset.x, c.offsetX);
    EXPECT_EQ(rig.log.swaps, c.swaps);
    EXPECT_EQ((std::array<int, 3>{rig.model.contentViewAt(0), rig.model.contentViewAt(1), rig.model.contentViewAt(2)}),
              c.order);
}

// A drag of -600 ends at C - 600 and passes C - 512, so both boundaries move back one length and
// the right view goes to the front: {0, 1, 2} becomes {2, 0, 1}. Releasing then re-centres: C -
// 600 lies 936 past the boundary C - 1536, and 936 past C - 512 is C + 424. A release at C - 212
// lies 300 past a boundary that has not moved, so its offset stays.
const ScrollCase kScrollCases[] = {
    {"Start", 0, [](ScrollerRig&) {}, C - 512, C + 512, C, 0, {0, 1, 2}},
    {"DragBack600RotatesOnce", 0, [](ScrollerRig& r) { r.dragBy(-600, 6, false); }, C - 1536, C - 512, C - 600, 1,
     {2, 0, 1}},
    {"DragForward600RotatesOnce", 0, [](ScrollerRig& r) { r.dragBy(600, 6, false); }, C + 512, C + 1536, C + 600, 1,
     {1, 2, 0}},
    {"DragWithinBoundariesKeepsTheViews", 0, [](ScrollerRig& r) { r.dragBy(-500, 5, false); }, C - 512, C + 512,
     C - 500, 0, {0, 1, 2}},
    {"MarkedJumpThreeViewsForward", 0,
     [](ScrollerRig& r) {
         // The mark lets one jump catch up over several views. From C - 512 the offset goes to C +
         // 3072, passing C + 512, C + 1536 and C + 2560, hence three swaps and boundaries at 2.5
         // and 3.5 lengths. Three rotations of three views restore the starting order. The next
         // row makes the same jump without the mark and gets no swap.
         r.model.enterScrollingProc();
         r.model.setContentOffsetFromPrevBoundary(512 + 3 * 1024, false);
         r.model.leaveScrollingProc();
     },
     C + 2.5 * 1024, C + 3.5 * 1024, C + 3 * 1024, 3, {0, 1, 2}},
    {"UnmarkedJumpMovesNothing", 0, [](ScrollerRig& r) { r.model.setContentOffsetFromPrevBoundary(512 + 3 * 1024, false); },
     C - 512, C + 512, C + 3 * 1024, 0, {0, 1, 2}},
    {"ReleaseAfterAdragBackRecentres", 0, [](ScrollerRig& r) { r.dragBy(-600); }, C - 512, C + 512, C + 424, 1,
     {2, 0, 1}},
    {"ReleaseWithoutRotationRecentresInPlace", 0, [](ScrollerRig& r) { r.dragBy(-212, 4); }, C - 512, C + 512,
     C - 512 + 300, 0, {0, 1, 2}},
    {"OffsetWithoutAnimatedSwapsOnceWithoutAMark", 0,
     [](ScrollerRig& r) {
         // With this flag set, the jump needs no enterScrollingProc mark to rotate the views. The
         // offset becomes C - 512 + 1124 = C + 612, which is past C + 512, so one swap follows.
         r.model.setIsOffsetWithoutAnimated(true);
         r.model.setContentOffsetFromPrevBoundary(1024 + 100, false);
     },
     C + 512, C + 1536, C + 612, 1, {1, 2, 0}},
    {"PagingStartsOnTheCentrePage", 1, [](ScrollerRig&) {}, 0, 0, 1024, 0, {0, 1, 2}},
    {"PagingTurnToTheLastPageRotatesAndRecentres", 1,
     [](ScrollerRig& r) {
         // A paging scroller has three pages at 0, 1024 and 2048 and rests on the middle one. Once
         // the glide to 2048 ends, the order turns to {1, 2, 0} and the offset returns to 1024, so
         // view 2 is still the one on show.
         r.model.scrollViewWillBeginDragging();
         r.scroller.setContentOffset({2048, 0});
         r.model.scrollViewDidEndDragging(true);
         r.model.scrollViewWillBeginDecelerating();
         r.model.scrollViewDidEndDecelerating();
     },
     0, 0, 1024, 1, {1, 2, 0}},
    {"PagingTurnToTheFirstPageRotatesBack", 1,
     [](ScrollerRig& r) {
         // Passing false means no deceleration follows, so the end of the drag itself has to
         // rotate and re-centre. View 0 was on show at offset 0 and ends up in the middle of {2,
         // 0, 1}.
         r.model.scrollViewWillBeginDragging();
         r.scroller.setContentOffset({0, 0});
         r.model.scrollViewDidEndDragging(false);
     },
     0, 0, 1024, 1, {2, 0, 1}},
};

// The row's name becomes part of the test's name, so names must be unique and hold nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, InfiniteScrollRules, ::testing::ValuesIn(kScrollCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InfiniteScrollModel, ADragBackPlacesTheFormerRightViewOneLengthBeforeTheNewCentre) {
    ScopedHost host;
    ScrollerRig rig;
    rig.dragBy(-600, 6, false);
    // View 0 already lay at C - 1024 and keeps its place as the new centre. A rotation moves just
    // the view at the far end, here view 2 from C + 1024 to C - 2048.
    EXPECT_EQ(rig.scroller.frames[0], (kit::Rect{C - 1024, 0, 1024, 300}));  // former left, now centre
    EXPECT_EQ(rig.scroller.frames[2], (kit::Rect{C - 2048, 0, 1024, 300}));
    EXPECT_EQ(rig.scroller.content, (kit::Size{InfiniteScrollModel::kLengthH, 300}));
    // The drag was made without a release, so the model must still count itself as scrolling.
    EXPECT_TRUE(rig.model.scrolling());
}

TEST(InfiniteScrollModel, RecentringKeepsThePictureInPlace) {
    ScopedHost host;
    ScrollerRig rig;
    rig.dragBy(-600, 6, false);
    // Taken before the release, because re-centring shifts offset and views together by 1024, from
    // C - 600 to C + 424. What lies under the left edge must not change, or the user would see a
    // jump.
    auto before = rig.underLeftEdge();
    kit::Point target = rig.scroller.offset;
    // Zero velocity and a target equal to the current offset describe a finger that lifts at rest.
    // With false in the next call no glide follows, so the re-centring is finished when that call
    // returns.
    rig.model.scrollViewWillEndDragging({}, &target);
    rig.model.scrollViewDidEndDragging(false);
    EXPECT_EQ(rig.underLeftEdge(), before);
    EXPECT_EQ(rig.scroller.offset.x, C + 424);
    EXPECT_FALSE(rig.model.scrolling());
    EXPECT_FALSE(rig.model.dragging());
    EXPECT_EQ(rig.log.messages.back(), "didEndDragging");
}

TEST(InfiniteScrollModel, SnappingToWholeViewLengths) {
    ScopedHost host;
    ScrollerRig rig(2);
    // These rows fit one rule: take the nearest whole length from C, then go one further in the
    // direction of a velocity that is not zero. C + 44 is nearest to C, but at -0.3 it goes to C -
    // 1024. Without velocity C + 2156 falls to C + 2048, and exact halves go away from C.
    struct Row {
        double velocity, target, snapped;
    } rows[] = {
        {0.3, C + 256, C + 1024}, {0, C - 44, C},        {-0.3, C + 44, C - 1024},
        {0, C + 2156, C + 2048},  {0, C + 512, C + 1024}, {0, C - 512, C - 1024},
    };
    for (const Row& r : rows) {
        kit::Point target{r.target, 0};
        rig.model.scrollViewWillEndDragging({r.velocity, 0}, &target);
        EXPECT_EQ(target, (kit::Point{r.snapped, 0})) << "target " << r.target - C << " velocity " << r.velocity;
    }
    ScrollerRig endless(0);
    kit::Point target{C + 256, 0};
    endless.model.scrollViewWillEndDragging({0.3, 0}, &target);
    EXPECT_EQ(target.x, C + 256) << "only snapping scrollers move the target";
}

TEST(InfiniteScrollModel, VerticalScrollerUsesItsOwnCentreAndHeight) {
    ScopedHost host;
    // The second argument 0 makes the rig vertical. The length is now the height of 300, so the
    // boundaries lie 150 from the centre and the first view starts 300 above it.
    ScrollerRig rig(0, 0);
    constexpr double V = InfiniteScrollModel::kCentreV;
    EXPECT_EQ(rig.scroller.offset, (kit::Point{0, V}));
    EXPECT_EQ(rig.model.prevBoundary(), float(V - 150));
    EXPECT_EQ(rig.scroller.content, (kit::Size{1024, InfiniteScrollModel::kLengthV}));
    EXPECT_EQ(rig.scroller.frames[0], (kit::Rect{0, V - 300, 1024, 300}));
}

TEST(InfiniteScrollModel, AnInterruptedDecelerationDoesNotRecentre) {
    ScopedHost host;
    ScrollerRig rig;
    rig.model.scrollViewWillBeginDragging();
    rig.scroller.setContentOffset({C + 300, 0});
    rig.model.scrollViewDidEndDragging(true);
    rig.model.scrollViewWillBeginDecelerating();
    rig.scroller.setContentOffset({C + 400, 0});
    // A new drag lands mid-glide, then the old glide's end arrives.
    rig.model.scrollViewWillBeginDragging();
    // Clearing the log here means that whatever it holds after the next call came from the late
    // end of the old glide.
    rig.log.messages.clear();
    // The new drag has taken over, so this end belongs to nothing current. If it were honoured,
    // the model would report the end of scrolling while the finger is still down.
    rig.model.scrollViewDidEndDecelerating();
    EXPECT_TRUE(rig.log.messages.empty());
    EXPECT_TRUE(rig.model.scrolling());
    EXPECT_EQ(rig.scroller.offset.x, C + 400);
    // The new drag's own deceleration ends normally and re-centres.
    rig.model.scrollViewDidEndDragging(true);
    rig.model.scrollViewWillBeginDecelerating();
    rig.model.scrollViewDidEndDecelerating();
    EXPECT_FALSE(rig.model.scrolling());
    EXPECT_EQ(rig.log.messages.back(), "didEndDecelerating");
}

TEST(InfiniteScrollModel, MessagesComeInTheRulesOrder) {
    ScopedHost host;
    ScrollerRig rig;
    rig.model.scrollViewWillBeginDragging();
    rig.scroller.setContentOffset({C + 10, 0});
    kit::Point target{C + 50, 0};
    rig.model.scrollViewWillEndDragging({0.1, 0}, &target);
    rig.model.scrollViewDidEndDragging(true);
    rig.model.scrollViewWillBeginDecelerating();
    rig.scroller.setContentOffset(target);
    rig.model.scrollViewDidEndDecelerating();
    // Each offset change yields one didScroll, the first during the drag and the second during the
    // glide. Delegates can rely on didEndDragging coming before willBeginDecelerating, and on
    // didEndDecelerating coming last.
    EXPECT_EQ(rig.log.messages,
              (std::vector<std::string>{"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging+decelerate",
                                        "willBeginDecelerating", "didScroll", "didEndDecelerating"}));
    // C + 50 is inside the boundaries, so nothing rotated and re-centring leaves the offset as it
    // was.
    EXPECT_EQ(rig.scroller.offset.x, C + 50);
}

struct GateCase {
    const char* name;
    // Takes both host and rig because some conditions of the gate live in the playback container
    // and others in the scroller.
    std::function<void(ScopedHost&, ScrollerRig&)> close;
};

class InfiniteScrollGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(InfiniteScrollGate, AClosedGateChangesAndSendsNothing) {
    ScopedHost host;
    ScrollerRig rig;
    // The gate is closed after the rig has been laid out, so the starting boundaries and order
    // already exist and any change to them shows up below.
    GetParam().close(host, rig);
    rig.dragBy(-600);
    rig.model.enterScrollingProc();
    // Marked and far beyond C + 512, this jump would rotate the views if the gate were open. The
    // calls around it try the drag and both ways in which a movement can end.
    rig.scroller.setContentOffset({C + 3000, 0});
    rig.model.scrollViewDidEndDecelerating();
    rig.model.scrollViewDidEndScrollingAnimation();
    EXPECT_EQ(rig.log.swaps, 0);
    EXPECT_TRUE(rig.log.messages.empty());
    EXPECT_EQ(rig.model.prevBoundary(), float(C - 512));
    EXPECT_EQ(rig.model.contentViewAt(1), 1);
    EXPECT_FALSE(rig.model.scrolling());
    EXPECT_FALSE(rig.model.dragging());
}

// Each row breaks a single condition and leaves the others intact, so a failing row names the
// check that no longer holds.
const GateCase kGateCases[] = {
    {"NoHost", [](ScopedHost&, ScrollerRig&) { setPlaybackWidgetHost(nullptr); }},
    {"NoContainer", [](ScopedHost& h, ScrollerRig&) { h->hasContainer = false; }},
    {"NoRootView", [](ScopedHost& h, ScrollerRig&) { h->container.hasView = false; }},
    {"InteractionOff", [](ScopedHost& h, ScrollerRig&) { h->container.root->setUserInteractionEnabled(false); }},
    {"Zoomed", [](ScopedHost&, ScrollerRig& r) { r.scroller.zoom = 1.5; }},
    {"ZoomGestureUnderWay", [](ScopedHost&, ScrollerRig& r) { r.scroller.zooming = true; }},
};

INSTANTIATE_TEST_SUITE_P(Table, InfiniteScrollGate, ::testing::ValuesIn(kGateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InfiniteScrollModel, TheGateLetsTheMarkerScaleThrough) {
    ScopedHost host;
    ScrollerRig rig;
    // The float 1.01f widened to double is slightly less than the double 1.01. The gate lets the
    // first through and refuses the second, so the scale must keep its float origin.
    rig.scroller.zoom = double(1.01f);
    rig.dragBy(-600, 6, false);
    EXPECT_EQ(rig.log.swaps, 1);
    rig.scroller.zoom = 1.01;  // the double value is not the marker
    // This drag would cross further boundaries with the gate open. The count staying at 1 shows it
    // was refused.
    rig.dragBy(-2000, 6, false);
    EXPECT_EQ(rig.log.swaps, 1);
}

TEST(InfiniteScrollModel, PageStylesAndQueries) {
    ScopedHost host;
    ScrollerRig rig;
    rig.model.setPageStyle(3);
    EXPECT_FALSE(rig.model.pagingEnabled());
    EXPECT_FALSE(rig.model.decelerationPagingEnabled());
    rig.model.setPageStyle(2);
    EXPECT_TRUE(rig.model.decelerationPagingEnabled());
    EXPECT_FALSE(rig.model.pagingEnabled());
    EXPECT_EQ(rig.model.getContentLengthBetweenBoundaries(), 1024);
    EXPECT_EQ(rig.model.getContentOffsetBetweenBoundaries(), 512);
    // The difference is added to the previous boundary: C - 512 + 100 = C - 412. The next query
    // goes the other way, C - (C - 512) = 512, and ignores the y of 7.
    EXPECT_EQ(rig.model.getContentOffsetBetweenBoundariesWithDiff(100), (kit::Point{C - 412, 0}));
    EXPECT_EQ(rig.model.getDiffBetweenBoundariesWithContentOffset({C, 7}), 512);
    rig.model.scrollViewWillBeginDragging();
    // Measured from where the drag began, which the call above recorded as C. A horizontal
    // scroller drops the y of 99.
    rig.model.setContentOffsetFromBeginDragging({-30, 99}, false);
    EXPECT_EQ(rig.scroller.offset, (kit::Point{C - 30, 0}));

    // Paging has a strip of three pages, 3 * 1024 = 3072, and no boundaries, so the boundary
    // queries answer zero.
    ScrollerRig paging(1);
    EXPECT_EQ(paging.model.getContentOffsetBetweenBoundaries(), 0);
    EXPECT_EQ(paging.model.getContentOffsetBetweenBoundariesWithDiff(100), (kit::Point{}));
    EXPECT_EQ(paging.scroller.content, (kit::Size{3072, 300}));
    paging.model.setContentOffsetFromPrevBoundary(5, false);
    EXPECT_EQ(paging.scroller.offset.x, 1024) << "endless layout only";
}

// Catching up moves the boundaries one view length at a time. With a length of zero such steps
// would never reach C + 5000, so a mistake here would show as a hang rather than a failed check.
TEST(InfiniteScrollModel, AZeroLengthScrollerNeverSpins) {
    ScopedHost host;
    ScrollerRig rig;
    rig.scroller.size = {0, 0};
    rig.model.layoutContentViews();
    rig.model.enterScrollingProc();
    rig.scroller.setContentOffset({C + 5000, 0});
    EXPECT_EQ(rig.log.swaps, 0);
}

}  // namespace
