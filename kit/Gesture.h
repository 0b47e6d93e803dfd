// Gesture recognisers: tap, double tap, long press, pan (and from a screen edge), pinch and
// swipe. A recogniser on a view sees the touches that land on the view or inside it before the
// view does; once it recognises, competing recognisers fail and (by default) the view's touches
// are cancelled. Actions run on the main thread at each state change that matters: once for a
// tap or swipe, at began/changed/ended for the continuous gestures.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "compat/Clock.h"
#include "kit/Event.h"
#include "kit/Geometry.h"

namespace kit {

class Timer;
class View;
class Window;
class GestureRecognizer;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer& recognizer, GestureRecognizer& other) { return false; }
    virtual bool shouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) { return true; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    static constexpr State Recognized = State::Ended;
    using Action = std::function<void(GestureRecognizer&)>;

    GestureRecognizer() = default;
    explicit GestureRecognizer(Action action) { addAction(std::move(action)); }
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    // Which kind of recogniser this is ("tap", "pan"...), for code that asks.
    virtual std::string_view kind() const = 0;

    void addAction(Action action) { actions_.push_back(std::move(action)); }
    void removeAllActions() { actions_.clear(); }

    State state() const { return state_; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    // Disabling one under way cancels it.
    void setEnabled(bool enabled);
    bool cancelsTouchesInView = true;
    bool delaysTouchesBegan = false;
    // Not owned; cleared by setting null. Must outlive its use here.
    GestureRecognizerDelegate* delegate = nullptr;

    // This one recognises only once `other` has failed (a single tap waiting for a double).
    void requireToFail(const std::shared_ptr<GestureRecognizer>& other);

    // The centroid of its touches (or where they were last) in `in`'s coordinates.
    Point location(const View* in) const;
    size_t numberOfTouches() const { return touches_.size(); }
    Point locationOfTouch(size_t index, const View* in) const;

    // Inside kit: the window's delivery of touches.
    void deliver(TouchPhase phase, const TouchSet& touches, const Event& event);
    void forgetTouch(const Touch* touch);
    void resetIfFinished();
    bool isTracking(const Touch* touch) const;
    bool isWaitingToRecognize() const { return pending_ != State::Possible; }

protected:
    virtual void touchesBegan(const TouchSet& touches, const Event& event) {}
    virtual void touchesMoved(const TouchSet& touches, const Event& event) {}
    virtual void touchesEnded(const TouchSet& touches, const Event& event) {}
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Back to Possible for the next gesture.
    virtual void reset();
    // Whether, with no finger down, it may still recognise (a tap waiting for the next tap).
    virtual bool canStillRecognize() const { return false; }

    // The state machine: recognising (Began, or Ended from Possible) may wait for recognisers
    // this one requires to fail, or be refused (the delegate, a competitor already under way).
    void setState(State s);
    const std::vector<Touch*>& touches() const { return touches_; }
    Point centroid() const;
    compat::Nanos lastTime() const { return lastTime_; }

private:
    friend class View;
    friend class Window;

    bool recognize(State s);
    void fail();
    void fireActions();
    bool simultaneousWith(GestureRecognizer& other);
    std::vector<std::shared_ptr<GestureRecognizer>> competitors() const;
    void otherFailed();

    View* view_ = nullptr;
    std::vector<Action> actions_;
    State state_ = State::Possible;
    State pending_ = State::Possible;  // a recognition waiting for required failures
    bool enabled_ = true;
    std::vector<Touch*> touches_;
    Point lastLocation_;
    compat::Nanos lastTime_{0};
    std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
    std::vector<std::weak_ptr<GestureRecognizer>> dependents_;  // those waiting on this one
    std::vector<std::weak_ptr<GestureRecognizer>> seen_;         // competitors met in this gesture
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    std::string_view kind() const override { return "tap"; }
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
    // Longest gap between taps, and the furthest a finger may wander.
    static constexpr double kMaxTapGap = 0.35;
    static constexpr double kMaxMovement = 10;

protected:
    void touchesBegan(const TouchSet& t, const Event& e) override;
    void touchesMoved(const TouchSet& t, const Event& e) override;
    void touchesEnded(const TouchSet& t, const Event& e) override;
    void reset() override;
    bool canStillRecognize() const override { return taps_ > 0; }

private:
    int taps_ = 0;
    int maxFingers_ = 0;
    Point firstTap_;
    std::shared_ptr<Timer> gapTimer_;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    std::string_view kind() const override { return "long press"; }
    double minimumPressDuration = 0.5;
    double allowableMovement = 10;
    int numberOfTouchesRequired = 1;

protected:
    void touchesBegan(const TouchSet& t, const Event& e) override;
    void touchesMoved(const TouchSet& t, const Event& e) override;
    void touchesEnded(const TouchSet& t, const Event& e) override;
    void reset() override;

private:
    Point start_;
    std::shared_ptr<Timer> timer_;
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    std::string_view kind() const override { return "pan"; }
    int minimumNumberOfTouches = 1;
    int maximumNumberOfTouches = 1000;
    // How far the fingers travel before a pan begins.
    static constexpr double kHysteresis = 10;

    // Movement since the touches landed (or since setTranslation), in `in`'s coordinates.
    Point translation(const View* in) const;
    void setTranslation(Point t, const View* in);
    // Points per second over the last 0.1 s of movement; zero once the fingers rested that long.
    Point velocity(const View* in) const;

protected:
    void touchesBegan(const TouchSet& t, const Event& e) override;
    void touchesMoved(const TouchSet& t, const Event& e) override;
    void touchesEnded(const TouchSet& t, const Event& e) override;
    void touchesCancelled(const TouchSet& t, const Event& e) override;
    void reset() override;
    // Whether a pan may begin after moving `delta` (window points) from where it landed.
    virtual bool canBeginWith(Point delta) const;
    Point start_;  // window points, the origin of translation

private:
    void sample(compat::Nanos time);
    void fingersChanged(Point before);
    struct Sample {
        compat::Nanos time;
        Point location;
    };
    std::deque<Sample> samples_;
};

class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
public:
    using PanGestureRecognizer::PanGestureRecognizer;
    std::string_view kind() const override { return "screen edge pan"; }
    // The platform's edge bits: top 1, left 2, bottom 4, right 8.
    unsigned edges = 2;
    static constexpr double kEdgeWidth = 20;

protected:
    void touchesBegan(const TouchSet& t, const Event& e) override;
};

class PinchGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    std::string_view kind() const override { return "pinch"; }
    double scale() const { return scale_; }
    void setScale(double s);
    // Scale per second.
    double velocity() const { return velocity_; }

protected:
    void touchesBegan(const TouchSet& t, const Event& e) override;
    void touchesMoved(const TouchSet& t, const Event& e) override;
    void touchesEnded(const TouchSet& t, const Event& e) override;
    void reset() override;

private:
    double spread() const;
    double startSpread_ = 0, base_ = 1, scale_ = 1, velocity_ = 0;
    compat::Nanos lastTime_{0};
};

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    std::string_view kind() const override { return "swipe"; }
    // The platform's direction bits.
    enum Direction : unsigned { Right = 1, Left = 2, Up = 4, Down = 8 };
    unsigned direction = Right;
    int numberOfTouchesRequired = 1;
    static constexpr double kMinDistance = 50;
    static constexpr double kMaxDuration = 0.5;

protected:
    void touchesBegan(const TouchSet& t, const Event& e) override;
    void touchesMoved(const TouchSet& t, const Event& e) override;
    void touchesEnded(const TouchSet& t, const Event& e) override;
    void reset() override;

private:
    Point start_;
    compat::Nanos startTime_{0};
};

}  // namespace kit
