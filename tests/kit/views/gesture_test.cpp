/*
 * Checks pan, tap, long-press, pinch and swipe recognisers by playing finger movements into a
 * window and recording what their handlers see. The finger driver shares the fixture's test clock,
 * so the duration given to a drag or wait decides velocities, double-tap delays and press times.
 * Recognisers sit on a view that fills the window, and several tests check how they compete with
 * one another or with a button's own touches.
 */
#include "kit/Gesture.h"

#include <gtest/gtest.h>

#include "kit/Control.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"

namespace {

using State = kit::GestureRecognizer::State;

// The target covers the window from the origin, so finger positions are also the target's own
// coordinates. fingers is declared last because it needs both window and clock.
struct Fixture : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 400, 800});
    std::shared_ptr<kit::View> target = kit::make<kit::View>(kit::Rect{0, 0, 400, 800});
    kit::SyntheticTouches fingers{*window, &clock};
    Fixture() {
        window->addSubview(target);
        window->makeKeyAndVisible();
    }
};

using PanRecognizer = Fixture;

TEST_F(PanRecognizer, ReportsTranslationAndVelocityFromSyntheticTouches) {
    std::vector<State> states;
    kit::Point lastTranslation, endVelocity;
    auto pan = std::make_shared<kit::PanGestureRecognizer>([&](kit::GestureRecognizer& g) {
        auto& p = static_cast<kit::PanGestureRecognizer&>(g);
        states.push_back(p.state());
        lastTranslation = p.translation(target.get());
        if (p.state() == State::Ended) endVelocity = p.velocity(target.get());
    });
    target->addGestureRecognizer(pan);
    // 200 points right and 50 down in 0.5 s, in ten even steps: 400 and 100 points a second.
    fingers.drag({100, 100}, {300, 150}, 0.5, 10);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), State::Began);
    EXPECT_EQ(states.back(), State::Ended);
    EXPECT_GE(std::count(states.begin(), states.end(), State::Changed), 5);
    // The full 200 points are reported, so the distance covered before the pan was recognised is
    // not lost.
    EXPECT_NEAR(lastTranslation.x, 200, 1e-6);
    EXPECT_NEAR(lastTranslation.y, 50, 1e-6);
    EXPECT_NEAR(endVelocity.x, 400, 1);
    EXPECT_NEAR(endVelocity.y, 100, 1);
    EXPECT_EQ(pan->state(), State::Possible);  // ready for the next one

    // A finger that rests before lifting has no speed left.
    states.clear();
    fingers.drag({100, 100}, {300, 100}, 0.5, 10, false);
    fingers.wait(0.3);
    fingers.up(0);
    // endVelocity still held about 400 from the first pan, so zero can only have come from this
    // one ending.
    EXPECT_EQ(endVelocity, (kit::Point{0, 0}));
    // A move shorter than the hysteresis is no pan.
    states.clear();
    fingers.drag({100, 100}, {105, 100}, 0.2, 2);
    EXPECT_TRUE(states.empty());
}

TEST_F(PanRecognizer, TranslationIsInTheAskingViewsCoordinates) {
    auto scaled = kit::make<kit::View>(kit::Rect{0, 0, 100, 100});
    scaled->setTransform(kit::AffineTransform::scale(2, 2));
    target->addSubview(scaled);
    kit::Point t;
    auto pan = std::make_shared<kit::PanGestureRecognizer>(
        [&](kit::GestureRecognizer& g) { t = static_cast<kit::PanGestureRecognizer&>(g).translation(scaled.get()); });
    target->addGestureRecognizer(pan);
    fingers.drag({50, 50}, {150, 50}, 0.2, 4);
    // The view is drawn at twice its size, so 100 points across the window are 50 of its own.
    EXPECT_NEAR(t.x, 50, 1e-6);
}

using Taps = Fixture;

TEST_F(Taps, SingleWaitsForDoubleToFailAndLongPressFiresOnTheClock) {
    int singles = 0, doubles = 0;
    std::vector<State> press;
    auto single = std::make_shared<kit::TapGestureRecognizer>([&](kit::GestureRecognizer&) { ++singles; });
    auto dbl = std::make_shared<kit::TapGestureRecognizer>([&](kit::GestureRecognizer&) { ++doubles; });
    dbl->numberOfTapsRequired = 2;
    // Without this, the first tap of a double tap would count as a single at once.
    single->requireToFail(dbl);
    auto lp = std::make_shared<kit::LongPressGestureRecognizer>([&](kit::GestureRecognizer& g) { press.push_back(g.state()); });
    target->addGestureRecognizer(single);
    target->addGestureRecognizer(dbl);
    target->addGestureRecognizer(lp);

    fingers.tap({10, 10});
    EXPECT_EQ(singles, 0);  // still waiting: a second tap may come
    fingers.wait(0.4);
    EXPECT_EQ(singles, 1);
    EXPECT_EQ(doubles, 0);

    fingers.doubleTap({10, 10});
    fingers.wait(0.5);
    // Still 1, from the earlier lone tap: once the double tap succeeds, the waiting single is
    // dropped.
    EXPECT_EQ(singles, 1);
    EXPECT_EQ(doubles, 1);

    fingers.down(0, {10, 10});
    fingers.wait(0.4);
    // Nothing at 0.4 s and Began by 0.6 s, with the finger still down: the press fires on time
    // passing, not on a touch event.
    EXPECT_TRUE(press.empty());
    fingers.wait(0.2);
    ASSERT_EQ(press.size(), 1u);
    EXPECT_EQ(press[0], State::Began);
    fingers.up(0);
    EXPECT_EQ(press.back(), State::Ended);
    fingers.wait(0.5);
    EXPECT_EQ(singles, 1);  // the long press took the touch from the taps
}

TEST_F(Taps, ARecogniserCancelsTheViewsTouchesAndTheButtonSeesTouchCancel) {
    auto button = kit::make<kit::Button>(kit::Rect{0, 0, 200, 200});
    target->addSubview(button);
    std::vector<unsigned> events;
    button->addAction(kit::AllTouchEvents, [&](kit::Control& c) { events.push_back(c.isHighlighted()); });
    int upInside = 0, cancelled = 0;
    button->addAction(kit::TouchUpInside, [&](kit::Control&) { ++upInside; });
    button->addAction(kit::TouchCancel, [&](kit::Control&) { ++cancelled; });
    auto pan = std::make_shared<kit::PanGestureRecognizer>();
    target->addGestureRecognizer(pan);
    fingers.tap({50, 50});
    EXPECT_EQ(upInside, 1);
    // The drag ends at (150, 150), still inside the 200-point button, so a plain release there
    // would have raised TouchUpInside. The pan, though it has no handler, takes the touch and the
    // button gets TouchCancel instead.
    fingers.drag({50, 50}, {150, 150}, 0.2, 5);
    EXPECT_EQ(upInside, 1);
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(button->isHighlighted());
}

using Pinch = Fixture;

TEST_F(Pinch, ScaleFollowsTheFingersAndSwipeNeedsItsDirection) {
    double scale = 0;
    auto pinch = std::make_shared<kit::PinchGestureRecognizer>(
        [&](kit::GestureRecognizer& g) { scale = static_cast<kit::PinchGestureRecognizer&>(g).scale(); });
    target->addGestureRecognizer(pinch);
    fingers.pinch({200, 400}, 100, 250, 0.3, 6);
    // The fingers go from 100 to 250 points apart: 250 / 100 = 2.5.
    EXPECT_NEAR(scale, 2.5, 1e-6);
    target->removeGestureRecognizer(pinch.get());

    int swipes = 0;
    auto swipe = std::make_shared<kit::SwipeGestureRecognizer>([&](kit::GestureRecognizer&) { ++swipes; });
    swipe->direction = kit::SwipeGestureRecognizer::Left;
    target->addGestureRecognizer(swipe);
    fingers.drag({300, 400}, {100, 400}, 0.2, 4);
    EXPECT_EQ(swipes, 1);
    fingers.drag({100, 400}, {300, 400}, 0.2, 4);  // wrong way
    // The same path as the swipe that counted, but at about 67 points a second instead of 1000.
    fingers.drag({300, 400}, {100, 400}, 3.0, 10);  // too slow
    EXPECT_EQ(swipes, 1);
}

}  // namespace
