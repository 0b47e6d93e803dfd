/*
 * Turns scripted finger movements into touch batches for a window. The one-finger gestures are
 * built from down(), move(), up() and wait(), while pinch() sends its own batches of two touches;
 * all go through send(), which stamps the touches and runs the main loop until idle before
 * returning. fingers_ holds where each finger last was, which is how up() and cancel() know their
 * point.
 */
#include "kit/SyntheticTouches.h"

#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/Window.h"

namespace kit {

SyntheticTouches::SyntheticTouches(Window& window, TestClock* clock) : window_(window), clock_(clock) {}

// offset_ stays zero with a test clock, as wait() then moves the clock instead.
compat::Nanos SyntheticTouches::now() const { return compat::now() + offset_; }

void SyntheticTouches::send(std::vector<TouchInput> inputs) {
    for (auto& i : inputs) i.time = now();
    window_.handleTouches(inputs);
    RunLoop::main().runUntilIdle();
}

void SyntheticTouches::wait(double seconds) {
    compat::Nanos d(int64_t(seconds * 1e9));
    if (clock_) clock_->advance(d);
    else offset_ += d;
    RunLoop::main().runUntilIdle();
}

void SyntheticTouches::down(int finger, Point p) {
    fingers_[finger] = p;
    send({{uint64_t(finger) + 1, TouchPhase::Began, p, {}}});
}

void SyntheticTouches::move(int finger, Point p) {
    fingers_[finger] = p;
    send({{uint64_t(finger) + 1, TouchPhase::Moved, p, {}}});
}

void SyntheticTouches::up(int finger) {
    Point p = fingers_[finger];
    fingers_.erase(finger);
    send({{uint64_t(finger) + 1, TouchPhase::Ended, p, {}}});
}

void SyntheticTouches::cancel(int finger) {
    Point p = fingers_[finger];
    fingers_.erase(finger);
    send({{uint64_t(finger) + 1, TouchPhase::Cancelled, p, {}}});
}

void SyntheticTouches::tap(Point p) {
    down(0, p);
    wait(0.05);
    up(0);
}

void SyntheticTouches::doubleTap(Point p) {
    tap(p);
    wait(0.1);
    tap(p);
}

void SyntheticTouches::longPress(Point p, double seconds) {
    down(0, p);
    wait(seconds);
    up(0);
}

void SyntheticTouches::drag(Point from, Point to, double duration, int steps, bool lift) {
    // At least one step, because the duration and the way are divided by it.
    if (steps < 1) steps = 1;
    down(0, from);
    for (int i = 1; i <= steps; ++i) {
        wait(duration / steps);
        // Ends at exactly 1, so the last move lands on `to`: from 0 to 100 in 10 steps goes 10, 20
        // and on to 100.
        double t = double(i) / steps;
        move(0, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    // A finger left down can go on with move(0, ...) or up(0).
    if (lift) up(0);
}

void SyntheticTouches::pinch(Point center, double fromSpread, double toSpread, double duration, int steps) {
    if (steps < 1) steps = 1;
    auto at = [&](double spread) {
        return std::pair<Point, Point>{{center.x - spread / 2, center.y}, {center.x + spread / 2, center.y}};
    };
    auto [a0, b0] = at(fromSpread);
    fingers_[0] = a0, fingers_[1] = b0;
    // Both fingers travel in one batch, with the ids 1 and 2 that down() would give fingers 0 and
    // 1.
    send({{1, TouchPhase::Began, a0, {}}, {2, TouchPhase::Began, b0, {}}});
    for (int i = 1; i <= steps; ++i) {
        wait(duration / steps);
        auto [a, b] = at(fromSpread + (toSpread - fromSpread) * double(i) / steps);
        fingers_[0] = a, fingers_[1] = b;
        send({{1, TouchPhase::Moved, a, {}}, {2, TouchPhase::Moved, b, {}}});
    }
    send({{1, TouchPhase::Ended, fingers_[0], {}}, {2, TouchPhase::Ended, fingers_[1], {}}});
    fingers_.erase(0);
    fingers_.erase(1);
}

}  // namespace kit
