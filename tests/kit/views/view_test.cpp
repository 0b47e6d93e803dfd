/*
 * Checks how a view derives its frame, shares out a parent's growth, keeps its place in the tree,
 * converts points, picks hit targets and schedules layout. The tests build small trees by hand,
 * and only the layout test needs a window and the main run loop. Expected values are worked out
 * from the rectangles in each test, so changing a rectangle means working its numbers out again.
 */
#include "kit/View.h"

#include <gtest/gtest.h>

#include "kit/RunLoop.h"
#include "kit/Window.h"

namespace {

using kit::Rect;

TEST(View, FrameBoundsAndCentreAgree) {
    auto v = kit::make<kit::View>(Rect{10, 20, 100, 50});
    EXPECT_EQ(v->center(), (kit::Point{60, 45}));
    EXPECT_EQ(v->bounds(), (Rect{0, 0, 100, 50}));
    v->setCenter({100, 100});
    EXPECT_EQ(v->frame(), (Rect{50, 75, 100, 50}));
    // The view scales about its centre, which stays at (100, 100): 100 x 50 becomes 200 x 100, so
    // the origin is 100 - 100 = 0 and 100 - 50 = 50. The bounds keep the size before the
    // transform.
    v->setTransform(kit::AffineTransform::scale(2, 2));
    EXPECT_EQ(v->frame(), (Rect{0, 50, 200, 100}));
    EXPECT_EQ(v->bounds().size, (kit::Size{100, 50}));
}

// Growth along an axis is split among the flexible parts in proportion to their old sizes. With
// everything flexible, 20 + 60 + 20 across gains 100 and becomes 40 + 120 + 40.
TEST(View, AutoresizingSharesTheChangeAmongFlexibleParts) {
    struct Case {
        const char* name;
        unsigned mask;
        Rect expected;  // child starts at (20, 10, 60, 30) in a 100 x 50 parent grown to 200 x 100
    } cases[] = {
        {"none", kit::AutoresizeNone, {20, 10, 60, 30}},
        {"flexible width", kit::FlexibleWidth, {20, 10, 160, 30}},
        {"flexible size", kit::FlexibleWidth | kit::FlexibleHeight, {20, 10, 160, 80}},
        {"right margin", kit::FlexibleRightMargin, {20, 10, 60, 30}},
        {"left margin", kit::FlexibleLeftMargin, {120, 10, 60, 30}},
        {"all margins (45) keep it centred", kit::FlexibleMargins, {70, 35, 60, 30}},
        {"everything (63)", 63, {40, 20, 120, 60}},
    };
    for (const auto& c : cases) {
        auto parent = kit::make<kit::View>(Rect{0, 0, 100, 50});
        auto child = kit::make<kit::View>(Rect{20, 10, 60, 30});
        child->setAutoresizingMask(c.mask);
        // The child must be attached before the parent grows, since the parent's change of size is
        // what moves it.
        parent->addSubview(child);
        parent->setFrame({0, 0, 200, 100});
        Rect f = child->frame();
        EXPECT_NEAR(f.x(), c.expected.x(), 1e-9) << c.name;
        EXPECT_NEAR(f.y(), c.expected.y(), 1e-9) << c.name;
        EXPECT_NEAR(f.width(), c.expected.width(), 1e-9) << c.name;
        EXPECT_NEAR(f.height(), c.expected.height(), 1e-9) << c.name;
    }
}

TEST(View, TreeOrderTagsAndConversion) {
    auto root = kit::make<kit::View>(Rect{0, 0, 300, 300});
    auto a = kit::make<kit::View>(Rect{10, 10, 100, 100});
    auto b = kit::make<kit::View>(Rect{20, 30, 50, 50});
    auto c = kit::make<kit::View>(Rect{0, 0, 10, 10});
    b->setTag(7);
    root->addSubview(a);
    a->addSubview(b);
    root->addSubview(c);
    EXPECT_EQ(root->viewWithTag(7), b.get());
    // Each step up adds the view's origin: (1, 2) in b is (21, 32) in a and (31, 42) in root.
    EXPECT_EQ(root->convertPointFrom({1, 2}, b.get()), (kit::Point{31, 42}));
    EXPECT_EQ(b->convertPointFrom({31, 42}, root.get()), (kit::Point{1, 2}));
    // A bounds origin is subtracted on the way up, so b's corner lands at 30 - 5 + 10 = 35 down.
    a->setBounds({0, 5, 100, 100});  // scrolled by 5
    EXPECT_EQ(root->convertPointFrom({0, 0}, b.get()), (kit::Point{30, 35}));

    root->bringSubviewToFront(a.get());
    EXPECT_EQ(root->subviews().back(), a);
    root->sendSubviewToBack(a.get());
    EXPECT_EQ(root->subviews().front(), a);
    c->addSubview(a);  // moving keeps one parent
    EXPECT_EQ(a->superview(), c.get());
    EXPECT_EQ(root->subviews().size(), 1u);
    // The line before put a under c, so c under a would close a loop; c stays where it was.
    a->addSubview(c);  // a cycle is refused
    EXPECT_EQ(c->superview(), root.get());
}

TEST(View, HitTestSkipsHiddenAndUntouchableViews) {
    auto root = kit::make<kit::View>(Rect{0, 0, 100, 100});
    auto under = kit::make<kit::View>(Rect{0, 0, 100, 100});
    auto over = kit::make<kit::View>(Rect{0, 0, 50, 50});
    root->addSubview(under);
    root->addSubview(over);
    // Both views contain the point, and the one added later lies in front.
    EXPECT_EQ(root->hitTest({10, 10}, nullptr), over.get());
    EXPECT_EQ(root->hitTest({60, 60}, nullptr), under.get());
    over->setHidden(true);
    EXPECT_EQ(root->hitTest({10, 10}, nullptr), under.get());
    over->setHidden(false);
    over->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({10, 10}, nullptr), under.get());
    EXPECT_EQ(root->hitTest({200, 10}, nullptr), nullptr);
}

struct CountingView : kit::View {
    using View::View;
    int layouts = 0;
    void layoutSubviews() override { ++layouts; }
};

TEST(View, LayoutRunsOnlyForMarkedViewsOncePerPass) {
    kit::Window window;
    auto a = kit::make<CountingView>(Rect{0, 0, 10, 10});
    auto b = kit::make<CountingView>(Rect{0, 0, 10, 10});
    window.addSubview(a);
    window.addSubview(b);
    window.makeKeyAndVisible();
    kit::RunLoop::main().runUntilIdle();
    // The counts are read after the first passes settle, so the test does not depend on how many
    // those take.
    int a0 = a->layouts, b0 = b->layouts;
    a->setNeedsLayout();
    a->setNeedsLayout();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(a->layouts, a0 + 1);
    EXPECT_EQ(b->layouts, b0);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(a->layouts, a0 + 1);  // nothing marked, nothing laid out
    b->setFrame({0, 0, 20, 20});     // a new size marks it
    window.layoutIfNeeded();
    EXPECT_EQ(b->layouts, b0 + 1);
    b->setFrame({5, 5, 20, 20});  // a move alone does not
    window.layoutIfNeeded();
    EXPECT_EQ(b->layouts, b0 + 1);
}

TEST(View, HiddenChangesAreReportedWithOldAndNewValues) {
    auto v = kit::make<kit::View>();
    std::vector<std::pair<bool, bool>> seen;
    v->onHiddenChanged = [&](bool o, bool n) { seen.push_back({o, n}); };
    v->setHidden(true);
    // Setting the value it already has reports nothing, hence two entries for three calls.
    v->setHidden(true);
    v->setHidden(false);
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}));
}

}  // namespace
