// The pop-up tip: it points at a view from the preferred side when there is room there, stays
// inside the view it is shown in while its arrow keeps to the target, sizes itself to its message
// with digits of equal width, draws the arrow where it points and fades out before it leaves.
#include "kit/PopTipView.h"

#include <gtest/gtest.h>

#include "kit/Animation.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/Window.h"

namespace {

using namespace std::chrono_literals;
using Direction = kit::PopTipView::Direction;

TEST(PopTip, PointsAtTheTargetFromTheSideWithRoomAndStaysInside) {
    struct Case {
        const char* what;
        kit::Rect target;  // in the holder, which lies at (10, 20) in the container
        Direction preferred, expected;
    } const cases[] = {
        {"room above", {140, 150, 10, 20}, Direction::Down, Direction::Down},
        {"no room above", {140, 0, 10, 20}, Direction::Down, Direction::Up},
        {"room below", {140, 50, 10, 20}, Direction::Up, Direction::Up},
        {"no room below", {140, 150, 10, 20}, Direction::Up, Direction::Down},
        {"left edge", {-8, 150, 10, 20}, Direction::Down, Direction::Down},
        {"right edge", {285, 150, 10, 20}, Direction::Down, Direction::Down},
        {"either side", {140, 150, 10, 20}, Direction::Any, Direction::Down},
    };
    auto container = kit::make<kit::View>(kit::Rect{0, 0, 320, 200});
    auto holder = kit::make<kit::View>(kit::Rect{10, 20, 300, 180});
    container->addSubview(holder);
    for (const Case& c : cases) {
        auto target = kit::make<kit::View>(c.target);
        holder->addSubview(target);
        auto tip = kit::make<kit::PopTipView>(" 2024/03/03 10:15:00 ");
        tip->setPreferredDirection(c.preferred);
        tip->presentPointingAtView(*target, *container, false);
        EXPECT_EQ(tip->superview(), container.get()) << c.what;
        EXPECT_TRUE(tip->isPresented()) << c.what;
        EXPECT_EQ(tip->pointDirection(), c.expected) << c.what;
        const kit::Rect at = target->convertRectTo(target->bounds(), container.get());
        const kit::Rect f = tip->frame();
        EXPECT_GE(f.minX(), kit::PopTipView::kMargin) << c.what;
        EXPECT_LE(f.maxX(), 320 - kit::PopTipView::kMargin) << c.what;
        const kit::Point tipAt{f.minX() + tip->arrowTip().x, f.minY() + tip->arrowTip().y};
        EXPECT_EQ(tipAt.y, c.expected == Direction::Down ? at.minY() : at.maxY()) << c.what;
        // The arrow stays on the bubble's straight edge; inside it, on the target's middle.
        const double half = kit::PopTipView::kArrowWidth / 2 + kit::PopTipView::kCornerRadius;
        EXPECT_NEAR(tipAt.x, std::clamp(at.midX(), f.minX() + half, f.maxX() - half), 1e-9) << c.what;
        target->removeFromSuperview();
        tip->dismissAnimated(false);
        EXPECT_EQ(tip->superview(), nullptr) << c.what;
    }
}

TEST(PopTip, SizeFollowsTheMessageAndClockDigitsKeepItsWidth) {
    auto tip = kit::make<kit::PopTipView>(" 0000/00/00 00:00:00 ");
    tip->setFont(kit::Font::monospacedDigit(17));
    const double zeros = tip->sizeThatFits({}).width;
    tip->setMessage(" 1111/11/11 11:11:11 ");
    EXPECT_EQ(tip->sizeThatFits({}).width, zeros);
    tip->setMessage(" 1111/11/11 11:11:11 and more ");
    EXPECT_GT(tip->sizeThatFits({}).width, zeros);
    EXPECT_EQ(tip->sizeThatFits({}).height,
              std::ceil(kit::metrics(tip->font()).lineHeight) + 2 * kit::PopTipView::kPadding +
                  kit::PopTipView::kArrowHeight);
}

TEST(PopTip, DrawsTheBubbleAndTheArrowOnItsTarget) {
    auto container = kit::make<kit::View>(kit::Rect{0, 0, 200, 120});
    container->setBackgroundColor(kit::Color::black());
    auto target = kit::make<kit::View>(kit::Rect{40, 90, 10, 20});
    container->addSubview(target);
    auto tip = kit::make<kit::PopTipView>("12:34");
    tip->setBubbleColor(kit::Color::white());
    tip->presentPointingAtView(*target, *container, false);
    const kit::Image picture = kit::renderToImage(*container, 1);
    const std::vector<uint8_t> rgba = picture.toRGBA();
    auto red = [&](double x, double y) { return rgba[(size_t(y) * picture.pixelWidth() + size_t(x)) * 4]; };
    // Just above the target's middle: the arrow; beside the arrow's point: the background.
    EXPECT_GT(red(45, 88), 200);
    EXPECT_LT(red(45 + kit::PopTipView::kArrowWidth, 88), 50);
    // The bubble's corner region above the arrow is white too.
    const kit::Rect f = tip->frame();
    EXPECT_GT(red(f.minX() + 2, f.minY() + f.height() / 2), 200);
}

TEST(PopTip, FadesOutBeforeItLeavesAndStaysWhenShownAgainMeanwhile) {
    kit::TestClock clock;
    kit::Window window;
    window.makeKeyAndVisible();
    auto container = kit::make<kit::View>(kit::Rect{0, 0, 320, 200});
    window.addSubview(container);
    auto target = kit::make<kit::View>(kit::Rect{150, 150, 10, 20});
    container->addSubview(target);
    auto tip = kit::make<kit::PopTipView>("10:15:00");
    tip->presentPointingAtView(*target, *container, true);
    clock.advance(500ms);

    tip->dismissAnimated(true);
    EXPECT_FALSE(tip->isPresented());
    EXPECT_EQ(tip->superview(), container.get()) << "still fading";
    clock.advance(150ms);
    EXPECT_GT(tip->presentedAlpha(), 0.0);
    EXPECT_LT(tip->presentedAlpha(), 1.0);
    clock.advance(200ms);
    EXPECT_EQ(tip->superview(), nullptr);

    // Shown again during the fade: the fade is called off and the tip stays.
    tip->presentPointingAtView(*target, *container, true);
    clock.advance(500ms);
    tip->dismissAnimated(true);
    clock.advance(100ms);
    tip->presentPointingAtView(*target, *container, false);
    clock.advance(500ms);
    EXPECT_EQ(tip->superview(), container.get());
    EXPECT_TRUE(tip->isPresented());
    EXPECT_EQ(tip->presentedAlpha(), 1.0);

    // Without animation it leaves at once.
    tip->dismissAnimated(false);
    EXPECT_EQ(tip->superview(), nullptr);
    kit::RunLoop::main().runUntilIdle();
}

}  // namespace
