// Touches and the responders that receive them. A touch keeps its identity from the finger's
// landing to its lifting; the window sends it first to the gesture recognisers of the view it
// landed on and of that view's ancestors, then to the view itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "compat/Clock.h"
#include "kit/Geometry.h"

namespace kit {

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
    uint64_t id = 0;
    TouchPhase phase = TouchPhase::Began;
    Point windowLocation, previousWindowLocation;
    Point startWindowLocation;
    int tapCount = 1;
    compat::Nanos timestamp{0};
    std::weak_ptr<View> view;  // the view it landed on
    Window* window = nullptr;
    std::vector<std::weak_ptr<GestureRecognizer>> recognizers;
    bool viewCancelled = false;  // a recogniser took it; the view has had touchesCancelled
    bool beganHeld = false;      // began is held back for a recogniser that delays it
    bool beganDelivered = false;

    // Location in `in`'s coordinates (the window's when null).
    Point location(const View* in) const;
    Point previousLocation(const View* in) const;
    View* hitView() const { return view.lock().get(); }
};

using TouchSet = std::vector<Touch*>;

struct Event {
    compat::Nanos timestamp{0};
    std::vector<Touch*> allTouches;  // every finger down, in any phase
};

// One finger's report from a backend or a test, in window points.
struct TouchInput {
    uint64_t id = 0;
    TouchPhase phase = TouchPhase::Began;
    Point location;
    compat::Nanos time{0};
};

// A keyboard key the text responders understand (characters arrive as text).
// SelectAll is the desktop's Ctrl+A.
enum class Key { Backspace, Return, Left, Right, Home, End, Escape, Tab, SelectAll };

class Responder {
public:
    virtual ~Responder();

    virtual Responder* nextResponder() const { return nullptr; }

    // Each passes the touches on to the next responder unless overridden.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    // Keyboard focus: one responder in the program has it.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const { return current_ == this; }
    static Responder* firstResponder() { return current_; }

    // Text input while first responder.
    virtual void insertText(std::string_view text) {}
    virtual void handleKey(Key key) {}

protected:
    // Told after focus came or went.
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}

private:
    static inline Responder* current_ = nullptr;
};

}  // namespace kit
