// Fingers for tests: taps, drags, long presses and pinches sent to a window as the window
// backend would send them. With a TestClock, waiting moves the clock (timers of long presses
// and double taps fire); without one, only the touches' time stamps move.
#pragma once

#include <map>
#include <vector>

#include "compat/Clock.h"
#include "kit/Event.h"
#include "kit/Geometry.h"

namespace kit {

class TestClock;
class Window;

class SyntheticTouches {
public:
    explicit SyntheticTouches(Window& window, TestClock* clock = nullptr);

    void down(int finger, Point p);
    void move(int finger, Point p);
    void up(int finger);
    void cancel(int finger);
    void wait(double seconds);

    void tap(Point p);
    void doubleTap(Point p);
    void longPress(Point p, double seconds = 0.6);
    // One finger from `from` to `to` in `steps` equal moves over `duration`, then lifted
    // (unless `lift` is false).
    void drag(Point from, Point to, double duration = 0.3, int steps = 10, bool lift = true);
    // Two fingers about `center`, horizontally `fromSpread` apart, moving to `toSpread`.
    void pinch(Point center, double fromSpread, double toSpread, double duration = 0.3, int steps = 10);

    compat::Nanos now() const;

private:
    void send(std::vector<TouchInput> inputs);
    Window& window_;
    TestClock* clock_;
    compat::Nanos offset_{0};
    std::map<int, Point> fingers_;
};

}  // namespace kit
