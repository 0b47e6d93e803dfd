/*
 * Moves view animations, value-driven animators and keyframes along a hand-advanced clock and
 * compares what a view's model holds with what it presents. Where motion is expected, the view
 * first joins a visible window; without a window the change shows at once and only the completion
 * waits for the run loop. Values in mid-flight are compared with a tolerance or as inequalities,
 * end values exactly.
 */
#include "kit/Animation.h"

#include <gtest/gtest.h>

#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/Window.h"

namespace {

using namespace std::chrono_literals;

TEST(Animation, ReachesItsEndStateWhenTheTestClockPassesItsDuration) {
    kit::TestClock clock;
    kit::Window window;
    window.makeKeyAndVisible();
    auto v = kit::make<kit::View>(kit::Rect{0, 0, 100, 100});
    window.addSubview(v);
    int completions = 0;
    bool finishedFlag = false;
    kit::animate(0.5, [&] {
        v->setAlpha(0);
        v->setFrame({200, 0, 100, 100});
    }, [&](bool finished) {
        ++completions;
        finishedFlag = finished;
    }, {0, kit::AnimationCurve::Linear});

    // The model holds the end values at once; the screen moves there over time.
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_EQ(v->frame().x(), 200);
    EXPECT_EQ(v->presentedAlpha(), 1);
    // Half of 0.5 s on a linear curve: alpha is 1 - 0.5 = 0.5 and x is 200 * 0.5 = 100.
    clock.advance(250ms);
    EXPECT_NEAR(v->presentedAlpha(), 0.5, 0.05);
    EXPECT_NEAR(v->presentedFrame().x(), 100, 10);
    EXPECT_EQ(completions, 0);
    // 250 + 300 = 550 ms passes the 500 ms duration, so the completion has run, and only once.
    clock.advance(300ms);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(finishedFlag);
    EXPECT_EQ(v->presentedAlpha(), 0);
    EXPECT_EQ(v->presentedFrame().x(), 200);
    EXPECT_FALSE(v->isAnimating());
    EXPECT_EQ(kit::Animator::runningCount(), 0u);
}

TEST(Animation, WithoutAWindowChangesAreImmediateAndCompletionComesNextTurn) {
    auto v = kit::make<kit::View>(kit::Rect{0, 0, 10, 10});
    bool done = false;
    kit::animate(1.0, [&] { v->setAlpha(0.25); }, [&](bool finished) { done = finished; });
    EXPECT_EQ(v->presentedAlpha(), 0.25);
    EXPECT_FALSE(done);
    // The completion is not called from inside animate(), even when nothing has to move; it needs
    // a turn of the main run loop.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(done);
}

TEST(Animation, ALaterAnimationOfTheSamePropertyTakesOverFromWhatIsShown) {
    kit::TestClock clock;
    kit::Window window;
    window.makeKeyAndVisible();
    auto v = kit::make<kit::View>(kit::Rect{0, 0, 10, 10});
    window.addSubview(v);
    std::vector<bool> results;
    kit::animate(1.0, [&] { v->setAlpha(0); }, [&](bool f) { results.push_back(f); }, {0, kit::AnimationCurve::Linear});
    clock.advance(500ms);
    double mid = v->presentedAlpha();
    // Starts from about 0.5, the alpha shown at half time, and not from the model's 0.
    kit::animate(1.0, [&] { v->setAlpha(1); }, [&](bool f) { results.push_back(f); }, {0, kit::AnimationCurve::Linear});
    EXPECT_NEAR(v->presentedAlpha(), mid, 0.02);  // no jump back to 0
    clock.advance(1100ms);
    // The replaced animation still completes, with false, and does so before its successor reports
    // true.
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    EXPECT_EQ(v->presentedAlpha(), 1);
}

TEST(Animation, DrivenValuesAndKeyframesEndWhereTheyShould) {
    kit::TestClock clock;
    kit::Window window;
    window.makeKeyAndVisible();
    auto v = kit::make<kit::View>(kit::Rect{0, 0, 10, 10});
    window.addSubview(v);
    std::vector<double> steps;
    bool done = false;
    kit::Animator::run(0.2, kit::AnimationCurve::EaseOut, [&](double t) { steps.push_back(t); }, [&](bool f) { done = f; });
    kit::animateKeyframes(*v, kit::KeyframeProperty::Scale, {0.3, 1.2, 1.0}, 0.3);
    clock.advance(150ms);
    EXPECT_NE(v->presentedTransform(), kit::AffineTransform{});
    // 350 ms in total is past both the 0.2 s animator and the 0.3 s keyframes.
    clock.advance(200ms);
    EXPECT_TRUE(done);
    ASSERT_FALSE(steps.empty());
    // The last step is exactly 1 although the clock overshoots the duration.
    EXPECT_EQ(steps.back(), 1);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(v->presentedTransform(), kit::AffineTransform{});  // keyframes leave the model alone
    EXPECT_EQ(v->transform(), kit::AffineTransform{});
}

}  // namespace
