// The timeline position's rules: a scroll step takes the needle's time, a swap of the three
// day views moves the day, and a release over a recording starts playback after a pause that a
// newer release replaces. Dates are in the system time zone.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

#include "compat/Clock.h"
#include "kit/Color.h"
#include "playback/screens/TimeLineView.h"

namespace kit {
class PopTipView;
class Timer;
}

// A scroll step: at scales 0 and 1 the needle's hour, minute and second on the selected day
// (an hour past 23 — the needle beyond 24:00 — gives 23:59:59); at scale 2 only its second.
std::time_t pbScrolledDate(std::time_t selected, const _TimeLineInfos& needle, int layoutStyle);
// The day views swapped at scales 0 and 1: one day forwards or backwards across month and year
// ends, keeping hour and minute, seconds dropped.
std::time_t pbSwappedDate(std::time_t selected, bool forwards);
// The timeline fields of a moment (its local calendar fields and the days of its month).
_TimeLineInfos pbTimeLineInfosOf(std::time_t when);

// The time tip of a scroll step: the needle's time, blue over a recording, grey elsewhere.
inline constexpr kit::Color kPBTipOnBar = kit::Color::rgb255(131, 171, 229);
inline constexpr kit::Color kPBTipOffBar = kit::Color::rgb255(90, 90, 90);
void pbShowTimeInTip(kit::PopTipView& tip, std::time_t when, bool onBar);
// The tip as the timeline screen makes it: pointing down, clock digits of equal width.
std::shared_ptr<kit::PopTipView> pbMakeTimeTip();

// The delayed playback start after a release over a recording: one cancellable one-shot timer
// on the main loop; a newer release within the pause replaces the pending start.
class PBDelayedStart {
public:
    static constexpr compat::Nanos kPause = std::chrono::milliseconds(800);
    ~PBDelayedStart();
    void activate(std::function<void()> start);
    void release();
    bool pending() const;

private:
    std::shared_ptr<kit::Timer> timer_;
};

// A timeline reload asks for a playback start at most once per guard interval (the monotonic
// counter's 500,000 ticks, read as nanoseconds).
class PBReloadGuard {
public:
    static constexpr compat::Nanos kInterval = std::chrono::microseconds(500);
    // Whether a start may go now; remembers the time when it may.
    bool pass();

private:
    compat::Nanos last_{0};
};
