/*
 * Works out the moment the timeline stands at and paces the playback starts that follow. The date
 * functions split a moment into calendar fields, change a few and build a moment again, so
 * untouched fields carry over. PBDelayedStart keeps a pending timer and PBReloadGuard the time of
 * the last start it let through.
 */
#include "playback/screens/PBTimelinePosition.h"

#include <cstdio>

#include "kit/PopTipView.h"
#include "kit/Timer.h"
#include "playback/screens/PBRecordCache.h"

std::time_t pbScrolledDate(std::time_t selected, const _TimeLineInfos& needle, int layoutStyle) {
    PBCivil c = pbCivil(selected);
    if (layoutStyle == 2) {
        c.second = needle.sec;
    } else if (needle.hour > 23) {
        c.hour = 23;
        c.minute = 59;
        c.second = 59;
    } else {
        c.hour = needle.hour;
        c.minute = needle.min;
        c.second = needle.sec;
    }
    return pbMoment(c);
}

_TimeLineInfos pbTimeLineInfosOf(std::time_t when) {
    const PBCivil c = pbCivil(when);
    return {c.hour, c.minute, c.second, c.day, pbDaysInMonth(c.year, c.month), c.month, c.year};
}

std::time_t pbSwappedDate(std::time_t selected, bool forwards) {
    PBCivil c = pbCivil(selected);
    if (forwards) {
        // The day is tested against the old month's length: 31 January gives day 32, then 1
        // February.
        if (++c.day > pbDaysInMonth(c.year, c.month)) {
            c.day = 1;
            if (++c.month > 12) {
                c.month = 1;
                ++c.year;
            }
        }
    } else if (--c.day < 1) {
        if (--c.month < 1) {
            c.month = 12;
            --c.year;
        }
        // Read after the month has moved back, so 1 March 2023 gives 28 February.
        c.day = pbDaysInMonth(c.year, c.month);
    }
    c.second = 0;
    return pbMoment(c);
}

PBDelayedStart::~PBDelayedStart() { release(); }

void PBDelayedStart::activate(std::function<void()> start) {
    release();
    // The callback owns `start` and nothing of this object; only release() stops it early.
    timer_ = kit::Timer::scheduled(kPause, false, [start = std::move(start)](kit::Timer&) { start(); });
}

void PBDelayedStart::release() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

// The callback does not reset `timer_`, so a set pointer alone does not mean a start is pending.
bool PBDelayedStart::pending() const { return timer_ && timer_->isValid(); }

bool PBReloadGuard::pass() {
    const compat::Nanos now = compat::now();
    // A refused call leaves `last_` alone, so steady calls still pass once the interval since the
    // last pass is over.
    if (now - last_ <= kInterval) return false;
    last_ = now;
    return true;
}

void pbShowTimeInTip(kit::PopTipView& tip, std::time_t when, bool onBar) {
    const PBCivil c = pbCivil(when);
    char text[48];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d ", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    tip.setMessage(text);
    tip.setTextColor(onBar ? kPBTipOnBar : kPBTipOffBar);
}

std::shared_ptr<kit::PopTipView> pbMakeTimeTip() {
    auto tip = kit::make<kit::PopTipView>(" 0000/00/00 00:00:00 ");
    tip->setBubbleColor(kit::Color::gray(1, 0.9));
    tip->setBorderColor(kit::Color::clear());
    tip->setPreferredDirection(kit::PopTipView::Direction::Down);
    tip->setPopAnimation(true);
    tip->setFont(kit::Font::monospacedDigit(17));
    return tip;
}
