/*
 * Runs the state machine shared by the gesture recognisers and the touch handling of each kind.
 * deliver records the touches and passes them to the subclass, which calls setState once it has
 * decided; recognize then settles whether it may go ahead, must wait for another recogniser, or
 * fails. Touches that end stay in touches_ while the handler runs and leave through forgetTouch,
 * after which resetIfFinished prepares for the next gesture. Recognisers refer to one another by
 * weak pointers, and calls that run actions keep the recogniser alive meanwhile.
 */
#include "kit/Gesture.h"

#include <algorithm>
#include <cmath>

#include "kit/Timer.h"
#include "kit/View.h"
#include "kit/Window.h"

namespace kit {

namespace {

compat::Nanos seconds(double s) { return compat::Nanos(int64_t(s * 1e9)); }
double toSeconds(compat::Nanos d) { return double(d.count()) / 1e9; }

}  // namespace

GestureRecognizer::~GestureRecognizer() = default;

// Disabling a recogniser under way reports Cancelled to its actions; one still in Possible fails
// silently, which also releases those waiting on it.
void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled) return;
    if (state_ == State::Began || state_ == State::Changed) setState(State::Cancelled);
    else if (state_ == State::Possible) fail();
}

// The link is stored on both sides: recognize reads requiredToFail_, and fail wakes dependents_.
// Null and the recogniser itself are ignored, as waiting on itself could never end.
void GestureRecognizer::requireToFail(const std::shared_ptr<GestureRecognizer>& other) {
    if (!other || other.get() == this) return;
    requiredToFail_.push_back(other);
    other->dependents_.push_back(weak_from_this());
}

Point GestureRecognizer::centroid() const {
    // With no finger down, the last known place stands in, so an action fired by a timer after the
    // lift still gets a location.
    if (touches_.empty()) return lastLocation_;
    Point sum;
    for (const Touch* t : touches_) sum = sum + t->windowLocation;
    return sum * (1.0 / double(touches_.size()));
}

Point GestureRecognizer::location(const View* in) const {
    Point p = centroid();
    return in ? in->convertPointFrom(p, nullptr) : p;
}

Point GestureRecognizer::locationOfTouch(size_t index, const View* in) const {
    if (index >= touches_.size()) return location(in);
    return touches_[index]->location(in);
}

bool GestureRecognizer::isTracking(const Touch* touch) const {
    return std::find(touches_.begin(), touches_.end(), touch) != touches_.end();
}

// Takes touches in before calling the handler, so numberOfTouches and centroid already include new
// fingers in touchesBegan. A recogniser that has ended, failed or been cancelled goes on tracking
// its touches, but its handlers stay quiet until reset.
void GestureRecognizer::deliver(TouchPhase phase, const TouchSet& set, const Event& event) {
    if (!enabled_) return;
    auto keep = shared_from_this();
    if (!set.empty()) lastTime_ = set.front()->timestamp;
    if (phase == TouchPhase::Began) {
        for (Touch* t : set)
            if (!isTracking(t)) touches_.push_back(t);
        for (Touch* t : set)
            for (auto& w : t->recognizers)
                if (auto r = w.lock(); r && r.get() != this) seen_.push_back(r);
    }
    lastLocation_ = centroid();
    bool active = state_ == State::Possible || state_ == State::Began || state_ == State::Changed;
    if (!active) return;
    switch (phase) {
        case TouchPhase::Began: touchesBegan(set, event); break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary: touchesMoved(set, event); break;
        case TouchPhase::Ended: touchesEnded(set, event); break;
        case TouchPhase::Cancelled: touchesCancelled(set, event); break;
    }
}

void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    if (state_ == State::Began || state_ == State::Changed) setState(State::Cancelled);
    else if (state_ == State::Possible) fail();
}

void GestureRecognizer::forgetTouch(const Touch* touch) {
    auto it = std::find(touches_.begin(), touches_.end(), touch);
    if (it == touches_.end()) return;
    // Saved for the case that this was the last finger; if others remain, their centroid replaces
    // it.
    lastLocation_ = touch->windowLocation;
    touches_.erase(it);
    if (!touches_.empty()) lastLocation_ = centroid();
}

// A finished recogniser stays finished until its last finger lifts, so a failed one cannot start
// again halfway through the same touch. A pending recognition must not be wiped while it waits.
void GestureRecognizer::resetIfFinished() {
    if (!touches_.empty() || pending_ != State::Possible) return;
    if (state_ == State::Ended || state_ == State::Cancelled || state_ == State::Failed) reset();
}

void GestureRecognizer::reset() {
    state_ = State::Possible;
    pending_ = State::Possible;
    seen_.clear();
}

std::vector<std::shared_ptr<GestureRecognizer>> GestureRecognizer::competitors() const {
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    auto add = [&](const std::shared_ptr<GestureRecognizer>& r) {
        if (r && r.get() != this && std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
    };
    for (const Touch* t : touches_)
        for (auto& w : t->recognizers) add(w.lock());
    for (auto& w : seen_) add(w.lock());
    return out;
}

// One delegate saying yes is enough, whichever of the two recognisers it belongs to.
bool GestureRecognizer::simultaneousWith(GestureRecognizer& other) {
    return (delegate && delegate->shouldRecognizeSimultaneously(*this, other)) ||
           (other.delegate && other.delegate->shouldRecognizeSimultaneously(other, *this));
}

void GestureRecognizer::fireActions() {
    auto keep = shared_from_this();
    auto actions = actions_;  // an action may change the list
    for (auto& a : actions) a(*this);
}

// Runs no actions. The state becomes Failed before the dependents are told, because they run
// recognize at once and look at it there. With no finger down nothing else would bring a reset, so
// it happens here.
void GestureRecognizer::fail() {
    if (state_ == State::Failed) return;
    auto keep = shared_from_this();
    state_ = State::Failed;
    pending_ = State::Possible;
    auto dependents = dependents_;
    for (auto& w : dependents)
        if (auto d = w.lock()) d->otherFailed();
    if (touches_.empty()) reset();
}

// Retries a held recognition. For a single tap requiring a double tap to fail: the lift leaves
// Ended in pending_, the double tap's gap timer fails it 0.35 s later, and the single tap fires
// then. The retry goes through recognize again, so it may be held once more by another
// requirement.
void GestureRecognizer::otherFailed() {
    if (pending_ == State::Possible) return;
    State want = pending_;
    pending_ = State::Possible;
    if (state_ == State::Possible) setState(want);
}

// Returns true once the state is taken. On false the recogniser has either failed or holds `s` in
// pending_ until a required one fails.
bool GestureRecognizer::recognize(State s) {
    // Those this one waits on: any that recognised makes this fail; any still open makes it wait.
    for (auto& w : requiredToFail_) {
        auto r = w.lock();
        // Required recognisers that are gone or attached to no view can't hold this one up.
        if (!r || !r->view_) continue;
        if (r->state_ == State::Began || r->state_ == State::Changed || r->state_ == State::Ended) {
            fail();
            return false;
        }
        // A required one in Possible blocks only if something is going on: fingers down, a
        // recognition held back, or a tap sequence unfinished. An idle one would otherwise block
        // for good.
        if (r->state_ == State::Possible && (r->numberOfTouches() > 0 || r->isWaitingToRecognize() || r->canStillRecognize())) {
            pending_ = s;
            return false;
        }
    }
    auto others = competitors();
    for (auto& o : others) {
        // The first to begin wins, unless a delegate lets both run.
        if ((o->state_ == State::Began || o->state_ == State::Changed) && !simultaneousWith(*o)) {
            fail();
            return false;
        }
    }
    if (delegate && !delegate->gestureRecognizerShouldBegin(*this)) {
        fail();
        return false;
    }
    // Set before the others are failed: their failure can wake recognisers waiting on them, which
    // run recognize and read this state.
    state_ = s;
    for (auto& o : others)
        if (o->state_ == State::Possible && !simultaneousWith(*o)) o->fail();
    auto dependents = dependents_;
    for (auto& w : dependents)
        if (auto d = w.lock(); d && d->state_ == State::Possible) d->fail();
    if (cancelsTouchesInView && view_)
        if (Window* win = view_->window()) win->cancelViewTouches(*this);
    return true;
}

void GestureRecognizer::setState(State s) {
    auto keep = shared_from_this();
    if (s == State::Failed) return fail();
    // Began, or Ended straight from Possible as taps and swipes do, has to pass recognize. Other
    // changes count only while a gesture is under way, so Changed or Cancelled from Possible does
    // nothing.
    bool recognition = s == State::Began || (s == State::Ended && state_ == State::Possible);
    if (recognition) {
        if (state_ != State::Possible || !recognize(s)) return;
        fireActions();
        if (s == State::Ended && touches_.empty()) reset();
        return;
    }
    if (state_ != State::Began && state_ != State::Changed) return;
    state_ = s;
    fireActions();
    if ((s == State::Ended || s == State::Cancelled) && touches_.empty()) reset();
}

// ---- tap ----

void TapGestureRecognizer::touchesBegan(const TouchSet& set, const Event&) {
    // The next tap came in time, so the timer must not fail the sequence while this finger is
    // down.
    if (gapTimer_) gapTimer_->invalidate(), gapTimer_.reset();
    // The most fingers down at once during this tap; they may land and lift one after another and
    // still count together.
    maxFingers_ = std::max(maxFingers_, int(numberOfTouches()));
    if (maxFingers_ > numberOfTouchesRequired) return setState(State::Failed);
    Point here = centroid();
    if (taps_ == 0) firstTap_ = here;
    else if (distance(here, firstTap_) > 4 * kMaxMovement) return setState(State::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& set, const Event&) {
    for (const Touch* t : set)
        if (distance(t->windowLocation, t->startWindowLocation) > kMaxMovement) return setState(State::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& set, const Event&) {
    if (numberOfTouches() > set.size()) return;  // wait for every finger to lift
    if (maxFingers_ != numberOfTouchesRequired) return setState(State::Failed);
    // Each tap of a sequence counts its fingers afresh, while taps_ carries on.
    maxFingers_ = 0;
    if (++taps_ >= numberOfTapsRequired) return setState(State::Ended);
    // A weak pointer, so a waiting timer does not keep a removed recogniser alive.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    gapTimer_ = Timer::scheduled(seconds(kMaxTapGap), false, [weak](Timer&) {
        auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
        if (self && self->state() == State::Possible) self->setState(State::Failed);
    });
}

void TapGestureRecognizer::reset() {
    GestureRecognizer::reset();
    taps_ = 0;
    maxFingers_ = 0;
    if (gapTimer_) gapTimer_->invalidate(), gapTimer_.reset();
}

// ---- long press ----

void LongPressGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
    // One finger too many fails a press still waiting and cancels one already recognised.
    if (int(numberOfTouches()) > numberOfTouchesRequired) {
        if (state() == State::Possible) return setState(State::Failed);
        return setState(State::Cancelled);
    }
    if (int(numberOfTouches()) < numberOfTouchesRequired || state() != State::Possible) return;
    start_ = centroid();
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    timer_ = Timer::scheduled(seconds(minimumPressDuration), false, [weak](Timer&) {
        auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
        // Checked again when the timer fires: the timer is stopped only in reset, so it can go off
        // after the press has failed with its finger still down.
        if (self && self->state() == State::Possible && int(self->numberOfTouches()) == self->numberOfTouchesRequired)
            self->setState(State::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
    if (state() == State::Possible) {
        if (distance(centroid(), start_) > allowableMovement) setState(State::Failed);
    } else {
        setState(State::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    if (state() == State::Possible) setState(State::Failed);
    else setState(State::Ended);
}

void LongPressGestureRecognizer::reset() {
    GestureRecognizer::reset();
    if (timer_) timer_->invalidate(), timer_.reset();
}

// ---- pan ----

namespace {

// A window-space movement seen in `in`'s coordinates (its scale and rotation).
Point vectorIn(Point windowVector, const View* in) {
    if (!in) return windowVector;
    // Converting two points and subtracting drops the view's offset and keeps its scale and
    // rotation.
    Point a = in->convertPointFrom({0, 0}, nullptr), b = in->convertPointFrom(windowVector, nullptr);
    return b - a;
}

}  // namespace

bool PanGestureRecognizer::canBeginWith(Point delta) const { return std::hypot(delta.x, delta.y) >= kHysteresis; }

// Two samples survive however old they are; velocity checks the age itself.
void PanGestureRecognizer::sample(compat::Nanos time) {
    samples_.push_back({time, centroid()});
    while (samples_.size() > 2 && samples_.front().time < time - seconds(0.1)) samples_.pop_front();
    while (samples_.size() > 16) samples_.pop_front();
}

void PanGestureRecognizer::fingersChanged(Point before) {
    // The centroid jumps when a finger lands or lifts; the translation must not.
    Point after = centroid();
    // Moving origin and samples by the same jump keeps translation and velocity steady. Start 100,
    // finger at 130, second finger landing at 230: the centroid jumps by 50 to 180, the start
    // moves to 150, and the translation stays 30.
    start_ = start_ + (after - before);
    for (auto& s : samples_) s.location = s.location + (after - before);
}

void PanGestureRecognizer::touchesBegan(const TouchSet& set, const Event& e) {
    if (numberOfTouches() == set.size()) {
        start_ = centroid();
        samples_.clear();
    } else {
        Point before{};
        size_t n = numberOfTouches() - set.size();
        // The new fingers are already in touches(), so the centroid from before they landed is
        // worked out from the others.
        for (const Touch* t : touches())
            if (std::find(set.begin(), set.end(), t) == set.end()) before = before + t->windowLocation * (1.0 / double(n));
        fingersChanged(before);
    }
    if (int(numberOfTouches()) > maximumNumberOfTouches) {
        if (state() == State::Possible) setState(State::Failed);
        return;
    }
    sample(e.timestamp);
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event& e) {
    sample(e.timestamp);
    if (state() == State::Possible) {
        if (int(numberOfTouches()) < minimumNumberOfTouches) return;
        // The start is not moved at Began, so the first translation reported already holds the
        // distance travelled to get there.
        if (canBeginWith(centroid() - start_)) setState(State::Began);
    } else {
        setState(State::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& set, const Event& e) {
    if (numberOfTouches() > set.size()) {
        // Fingers remain: carry on with them.
        Point before = centroid();
        std::vector<Touch*> rest;
        for (Touch* t : touches())
            if (std::find(set.begin(), set.end(), t) == set.end()) rest.push_back(t);
        Point after{};
        for (Touch* t : rest) after = after + t->windowLocation * (1.0 / double(rest.size()));
        start_ = start_ + (after - before);
        for (auto& s : samples_) s.location = s.location + (after - before);
        if (state() != State::Possible && int(rest.size()) < minimumNumberOfTouches) setState(State::Ended);
        return;
    }
    // Records the time of the lift. If the finger had rested for more than 0.1 s, velocity then
    // finds no earlier sample recent enough and gives zero.
    samples_.push_back({e.timestamp, centroid()});
    if (state() == State::Possible) setState(State::Failed);
    else setState(State::Ended);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet& set, const Event& e) {
    GestureRecognizer::touchesCancelled(set, e);
}

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    samples_.clear();
}

Point PanGestureRecognizer::translation(const View* in) const { return vectorIn(location(nullptr) - start_, in); }

void PanGestureRecognizer::setTranslation(Point t, const View* in) {
    // `t` in `in`'s coordinates: find the window vector that maps to it.
    Point unit = vectorIn({1, 0}, in), unitY = vectorIn({0, 1}, in);
    double det = unit.x * unitY.y - unitY.x * unit.y;
    Point w = det == 0 ? t : Point{(t.x * unitY.y - t.y * unitY.x) / det, (unit.x * t.y - unit.y * t.x) / det};
    start_ = location(nullptr) - w;
}

Point PanGestureRecognizer::velocity(const View* in) const {
    if (samples_.size() < 2) return {};
    const Sample& last = samples_.back();
    // The oldest sample within the last 0.1 s, against the newest.
    const Sample* first = nullptr;
    for (const auto& s : samples_)
        if (s.time >= last.time - seconds(0.1) && &s != &last) {
            first = &s;
            break;
        }
    if (!first) return {};
    // For example, 30 points in 0.05 s make 600 points per second. Samples with equal times give
    // zero rather than a division by zero.
    double dt = toSeconds(last.time - first->time);
    if (dt <= 0) return {};
    return vectorIn((last.location - first->location) * (1.0 / dt), in);
}

// ---- screen edge pan ----

void ScreenEdgePanGestureRecognizer::touchesBegan(const TouchSet& set, const Event& e) {
    // Only the first fingers to land are tested, and of those just the front one; fingers added
    // later may land anywhere. Without a window there are no bounds to test against.
    if (numberOfTouches() == set.size() && view() && view()->window()) {
        Rect b = view()->window()->bounds();
        Point p = set.front()->windowLocation;
        bool near = ((edges & 1) && p.y < b.minY() + kEdgeWidth) || ((edges & 2) && p.x < b.minX() + kEdgeWidth) ||
                    ((edges & 4) && p.y >= b.maxY() - kEdgeWidth) || ((edges & 8) && p.x >= b.maxX() - kEdgeWidth);
        if (!near) return setState(State::Failed);
    }
    PanGestureRecognizer::touchesBegan(set, e);
}

// ---- pinch ----

double PinchGestureRecognizer::spread() const {
    if (numberOfTouches() < 2) return 0;
    return distance(touches()[0]->windowLocation, touches()[1]->windowLocation);
}

// Restarts the measure from the present spread: if 100 to 150 gave 1.5, then after setScale(1) a
// spread of 180 gives 1.2.
void PinchGestureRecognizer::setScale(double s) {
    base_ = s;
    startSpread_ = spread();
    scale_ = s;
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&, const Event& e) {
    if (numberOfTouches() == 2) {
        startSpread_ = spread();
        base_ = scale_;
        lastTime_ = e.timestamp;
    } else if (numberOfTouches() > 2 && state() == State::Possible) {
        setState(State::Failed);
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, const Event& e) {
    // A start spread of zero, from fingers on one spot or not yet measured, would divide by zero.
    if (numberOfTouches() < 2 || startSpread_ <= 0) return;
    double now = base_ * spread() / startSpread_;
    double dt = toSeconds(e.timestamp - lastTime_);
    if (dt > 0) velocity_ = (now - scale_) / dt;
    lastTime_ = e.timestamp;
    scale_ = now;
    if (state() == State::Possible) {
        // The scale is updated before this test, so it already differs from its base when the
        // pinch begins: 100 to 105 points reports 1.05.
        if (std::abs(spread() - startSpread_) >= 5) setState(State::Began);
    } else {
        setState(State::Changed);
    }
}

void PinchGestureRecognizer::touchesEnded(const TouchSet& set, const Event&) {
    if (state() == State::Possible) {
        // One finger lifting before recognition leaves the pinch open, and a new second finger can
        // start it.
        if (numberOfTouches() <= set.size()) setState(State::Failed);
        return;
    }
    setState(State::Ended);
}

void PinchGestureRecognizer::reset() {
    GestureRecognizer::reset();
    scale_ = base_ = 1;
    velocity_ = 0;
    startSpread_ = 0;
}

// ---- swipe ----

void SwipeGestureRecognizer::touchesBegan(const TouchSet&, const Event& e) {
    // Each further finger restarts the origin and the clock, so distance and time are measured
    // from the last landing.
    if (int(numberOfTouches()) > numberOfTouchesRequired) return setState(State::Failed);
    start_ = centroid();
    startTime_ = e.timestamp;
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet&, const Event& e) {
    if (toSeconds(e.timestamp - startTime_) > kMaxDuration) return setState(State::Failed);
    if (int(numberOfTouches()) != numberOfTouchesRequired) return;
    Point d = centroid() - start_;
    double ax = std::abs(d.x), ay = std::abs(d.y);
    unsigned dir = ax >= ay ? (d.x > 0 ? Right : Left) : (d.y > 0 ? Down : Up);
    double along = std::max(ax, ay), across = std::min(ax, ay);
    // The movement must cover 50 points and stray sideways at most half as far: (60, 20) is a
    // swipe to the right, while (60, 40) is undecided and may still straighten out. Recognition
    // comes during the move, without waiting for the lift.
    if (along >= kMinDistance && across <= along / 2) {
        if (direction & dir) setState(State::Ended);
        else setState(State::Failed);
    }
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    if (state() == State::Possible) setState(State::Failed);
}

void SwipeGestureRecognizer::reset() { GestureRecognizer::reset(); }

}  // namespace kit
