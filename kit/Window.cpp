/*
 * Implements windows as the roots of view trees, together with the default touch forwarding and
 * the first-responder slot they rely on. A batch of touch reports first updates the window's touch
 * table, then goes to the gesture recognisers and after them to the views, so that a recogniser
 * can hold back or take over a touch before a view sees it. Windows enter themselves in a shared
 * list, which yields the stacking order and lets a turn of the screen reach all of them. The
 * controller found by topFullScreenController rules orientation and status bar. The shared state
 * has no lock, so calls from several threads must not overlap.
 */
#include "kit/Window.h"

#include <algorithm>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Gesture.h"
#include "kit/Screen.h"

namespace kit {

// ---- touches and responders ----

Point Touch::location(const View* in) const { return in ? in->convertPointFrom(windowLocation, nullptr) : windowLocation; }

// Without a view the point is returned as stored, in window coordinates.
Point Touch::previousLocation(const View* in) const {
    return in ? in->convertPointFrom(previousWindowLocation, nullptr) : previousWindowLocation;
}

// A dying first responder only empties the slot, so that no dangling pointer stays behind. It is
// not asked for permission, and didResignFirstResponder is not called.
Responder::~Responder() {
    if (current_ == this) current_ = nullptr;
}

// The four defaults hand the touches to the next responder, so an event climbs until an override
// keeps it. Where nextResponder() answers null it is dropped.
void Responder::touchesBegan(const TouchSet& t, const Event& e) {
    if (Responder* n = nextResponder()) n->touchesBegan(t, e);
}
void Responder::touchesMoved(const TouchSet& t, const Event& e) {
    if (Responder* n = nextResponder()) n->touchesMoved(t, e);
}
void Responder::touchesEnded(const TouchSet& t, const Event& e) {
    if (Responder* n = nextResponder()) n->touchesEnded(t, e);
}
void Responder::touchesCancelled(const TouchSet& t, const Event& e) {
    if (Responder* n = nextResponder()) n->touchesCancelled(t, e);
}

// The current holder must give up the slot before this one takes it. If either side refuses, the
// answer is false and the holder stays. The slot is set before the hook runs, so
// didBecomeFirstResponder already finds itself in place.
bool Responder::becomeFirstResponder() {
    if (current_ == this) return true;
    if (!canBecomeFirstResponder()) return false;
    if (current_ && !current_->resignFirstResponder()) return false;
    current_ = this;
    didBecomeFirstResponder();
    return true;
}

// Answers true when this was not the first responder, since there is nothing to give up. The slot
// is emptied before the hook runs.
bool Responder::resignFirstResponder() {
    if (current_ != this) return true;
    if (!canResignFirstResponder()) return false;
    current_ = nullptr;
    didResignFirstResponder();
    return true;
}

// ---- windows ----

namespace {

// A static inside a function is built on first use, so it exists even for a window made during
// static initialisation. The pointers own nothing: the constructor adds them and the destructor
// must take them out.
std::vector<Window*>& registry() {
    static std::vector<Window*> windows;
    return windows;
}

Window* keyWindowPtr = nullptr;
// Grows with each makeKeyAndVisible, so a larger shownOrder_ means shown later. A window still at
// 0 was never shown that way and sorts below the others of its level.
uint64_t showCounter = 0;

}  // namespace

Window::Window() : Window(Screen::main().bounds()) {}

// Starting hidden matters to makeKeyAndVisible, which runs the root controller's appearance steps
// only for a hidden window.
Window::Window(const Rect& frame) : View(frame) {
    View::setHidden(true);
    registry().push_back(this);
}

// The root controller is shared and may outlive the window, so its view is detached here rather
// than left pointing at a dead superview.
Window::~Window() {
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
    if (keyWindowPtr == this) keyWindowPtr = nullptr;
    if (root_) root_->view_->removeFromSuperview();
}

// This is the live list, not a copy: making or destroying a window while looping over it
// invalidates the loop.
const std::vector<Window*>& Window::allWindows() { return registry(); }

std::vector<Window*> Window::visibleWindows() {
    std::vector<Window*> out;
    for (Window* w : registry())
        if (!w->isHidden()) out.push_back(w);
    // Level decides first, then the time of showing. Windows with (level, order) of (0, 7), (1000,
    // 2) and (0, 5) come out as (0, 5), (0, 7), (1000, 2). Full ties keep the order of creation.
    std::stable_sort(out.begin(), out.end(), [](Window* a, Window* b) {
        return a->level_ != b->level_ ? a->level_ < b->level_ : a->shownOrder_ < b->shownOrder_;
    });
    return out;
}

Window* Window::keyWindow() { return keyWindowPtr; }

void Window::makeKey() { keyWindowPtr = this; }
bool Window::isKeyWindow() const { return keyWindowPtr == this; }

void Window::setWindowLevel(double level) {
    level_ = level;
    detail::markDisplayDirty();
}

// For a window already visible this only makes it key and raises it among windows of its level.
// The appearance calls are limited to a root that is still Disappeared, so it isn't told twice
// that it appeared.
void Window::makeKeyAndVisible() {
    makeKey();
    shownOrder_ = ++showCounter;
    if (!isHidden()) return;
    setHidden(false);
    if (root_ && root_->appearance() == ViewController::Appearance::Disappeared) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
    layoutIfNeeded();
}

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
    if (vc == root_) return;
    if (root_) {
        // This copy keeps the old controller alive until its disappearance has ended. Its view is
        // removed between the begin and end calls, and `shown` is read before they change the
        // appearance.
        auto old = root_;
        bool shown = old->appearance() != ViewController::Appearance::Disappeared;
        if (shown) old->beginAppearanceTransition(false, false);
        old->view()->removeFromSuperview();
        if (shown) old->endAppearanceTransition();
    }
    root_ = std::move(vc);
    if (!root_) return;
    const auto& v = root_->view();
    v->setFrame(bounds());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Index 0 puts the root view beneath subviews the window already has. In a hidden window the
    // appearance calls wait for makeKeyAndVisible.
    insertSubview(v, 0);
    if (!isHidden()) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

// Presentations that don't cover the screen are passed over, but the walk goes on through them.
// With a form sheet over the root and a full-screen controller over the sheet, the last one rules;
// with the sheet alone the root rules, except on a phone, where sheets count as full screen. Null
// when there is no root.
ViewController* Window::topFullScreenController() const {
    ViewController* top = root_.get();
    bool phone = Screen::main().idiom() == Idiom::Phone;
    for (ViewController* p = top ? top->presentedViewController() : nullptr; p; p = p->presentedViewController()) {
        auto s = p->modalPresentationStyle;
        if (s == ModalPresentationStyle::FullScreen ||
            (phone && (s == ModalPresentationStyle::PageSheet || s == ModalPresentationStyle::FormSheet)))
            top = p;
    }
    return top;
}

// ---- input ----

void Window::handleTouches(const std::vector<TouchInput>& inputs) {
    if (inputs.empty()) return;
    // Handlers may drop the last outside reference to the window, so it holds itself until the
    // end. This requires the window to be owned by a shared_ptr; shared_from_this throws
    // otherwise.
    auto keepWindow = std::static_pointer_cast<Window>(shared_from_this());
    Event event;
    event.timestamp = inputs.front().time.count() ? inputs.front().time : compat::now();
    std::vector<std::shared_ptr<Touch>> batch;  // keeps ended touches alive through delivery
    // The whole batch is entered in the table before anything is delivered, so handlers see the
    // new state of all fingers, not just of those handled so far.
    for (const TouchInput& in : inputs) {
        auto it = touches_.find(in.id);
        if (in.phase == TouchPhase::Began) {
            if (it != touches_.end()) continue;  // a finger cannot land twice
            auto t = std::make_shared<Touch>();
            t->id = in.id;
            t->phase = TouchPhase::Began;
            t->windowLocation = t->previousWindowLocation = t->startWindowLocation = in.location;
            t->timestamp = event.timestamp;
            t->window = this;
            // The view is chosen once, at landing. Later reports don't hit-test again, so a finger
            // that slides off still belongs to it.
            View* hit = hitTest(in.location, &event);
            if (hit) {
                t->view = hit->shared_from_this();
                // A view that takes one finger at a time does not get a second.
                if (!hit->isMultipleTouchEnabled())
                    for (auto& [id, other] : touches_)
                        if (other->hitView() == hit && !other->viewCancelled) t->viewCancelled = true;
                // Climbing from the hit view upwards puts the recognisers of the deepest view
                // first, and delivery keeps that order.
                for (View* v = hit; v; v = v->superview())
                    for (auto& r : v->gestureRecognizers())
                        if (r->isEnabled() && (!r->delegate || r->delegate->shouldReceiveTouch(*r, *t)))
                            t->recognizers.push_back(r);
            }
            // Taps close in time and place count up.
            constexpr compat::Nanos kTapGap = std::chrono::milliseconds(350);
            // lastTap_ holds the time and place of the last lift; its initial time of -1 means
            // none yet. After a lift with count 1, a landing 300 ms later and 20 units away counts
            // 2, while one 400 ms later keeps the default count.
            if (lastTap_.time.count() >= 0 && event.timestamp - lastTap_.time <= kTapGap &&
                distance(lastTap_.location, in.location) <= 40)
                t->tapCount = lastTap_.count + 1;
            touches_[in.id] = t;
            batch.push_back(t);
        } else {
            // A report for a finger whose landing was not recorded is ignored.
            if (it == touches_.end()) continue;
            Touch& t = *it->second;
            t.phase = in.phase;
            t.previousWindowLocation = t.windowLocation;
            t.windowLocation = in.location;
            t.timestamp = event.timestamp;
            batch.push_back(it->second);
        }
    }
    if (batch.empty()) return;
    // Lifted fingers are still listed here, because they leave the table only after delivery.
    for (auto& [id, t] : touches_) event.allTouches.push_back(t.get());

    // Recognisers first, deepest view's first, each with its own touches by phase.
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    // A recogniser following several fingers is taken once and gets them together in one set. The
    // strong references keep it alive through the delivery and the cleanup below.
    for (auto& t : batch)
        for (auto& w : t->recognizers)
            if (auto r = w.lock(); r && std::find(recognizers.begin(), recognizers.end(), r) == recognizers.end())
                recognizers.push_back(r);
    // Landings go out before moves and lifts, whatever their order in the batch. Stationary isn't
    // among these phases, so such a touch is updated but not delivered.
    for (TouchPhase phase : {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended, TouchPhase::Cancelled}) {
        for (auto& r : recognizers) {
            TouchSet set;
            for (auto& t : batch)
                if (t->phase == phase && std::any_of(t->recognizers.begin(), t->recognizers.end(),
                                                     [&](auto& w) { return w.lock() == r; }))
                    set.push_back(t.get());
            if (!set.empty()) r->deliver(phase, set, event);
        }
    }

    // Then the views.
    for (TouchPhase phase : {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended, TouchPhase::Cancelled}) {
        std::vector<Touch*> set;
        for (auto& t : batch)
            if (t->phase == phase) set.push_back(t.get());
        if (!set.empty()) deliverToViews(phase, set, event);
    }

    // Lifted fingers leave.
    for (auto& t : batch) {
        if (t->phase != TouchPhase::Ended && t->phase != TouchPhase::Cancelled) continue;
        if (t->phase == TouchPhase::Ended) lastTap_ = {event.timestamp, t->windowLocation, t->tapCount};
        // Recognisers hold plain pointers to touches, so they must forget a lifted one before its
        // last reference goes. Only a real lift is recorded as a tap; a cancelled touch is not.
        for (auto& r : recognizers) r->forgetTouch(t.get());
        touches_.erase(t->id);
    }
    for (auto& r : recognizers) r->resetIfFinished();
}

void Window::deliverToViews(TouchPhase phase, const std::vector<Touch*>& touches, const Event& event) {
    // Reads the recognisers' states at the moment of the call, so a touch that was held at landing
    // can be free by the next report.
    auto delaying = [](const Touch* t) {
        for (auto& w : t->recognizers)
            if (auto r = w.lock(); r && r->delaysTouchesBegan && r->state() == GestureRecognizer::State::Possible)
                return true;
        return false;
    };
    // Group by view, keeping order.
    std::vector<std::pair<std::shared_ptr<View>, TouchSet>> groups;
    auto add = [&](const std::shared_ptr<View>& v, Touch* t) {
        for (auto& g : groups)
            if (g.first == v) return g.second.push_back(t);
        groups.push_back({v, {t}});
    };
    std::vector<std::pair<std::shared_ptr<View>, TouchSet>> heldBegans;
    for (Touch* t : touches) {
        auto v = t->view.lock();
        // A touch whose view has died, or that was taken from its view, ends here; its recognisers
        // have already been served.
        if (!v || t->viewCancelled) continue;
        if (phase == TouchPhase::Began) {
            if (delaying(t)) {
                t->beganHeld = true;
                continue;
            }
            t->beganDelivered = true;
            add(v, t);
            continue;
        }
        if (!t->beganDelivered && t->beganHeld && !delaying(t)) {
            // Whatever held the landing back has let go: the view gets it now.
            t->beganDelivered = true;
            t->beganHeld = false;
            // The phase is set to Began only for this call, so the view reads a consistent touch,
            // then put back. If a recogniser lets go on the lift itself, the view gets
            // touchesBegan and then touchesEnded from the same report.
            TouchPhase real = t->phase;
            t->phase = TouchPhase::Began;
            v->touchesBegan({t}, event);
            t->phase = real;
        }
        // A touch still held back is skipped, so a view gets no move, end or cancel without the
        // landing first.
        if (t->beganDelivered) add(v, t);
    }
    for (auto& [v, set] : groups) {
        switch (phase) {
            case TouchPhase::Began: v->touchesBegan(set, event); break;
            case TouchPhase::Moved:
            case TouchPhase::Stationary: v->touchesMoved(set, event); break;
            case TouchPhase::Ended: v->touchesEnded(set, event); break;
            case TouchPhase::Cancelled: v->touchesCancelled(set, event); break;
        }
    }
}

// Marks the recogniser's touches so that deliverToViews skips them from now on, and sends
// touchesCancelled to the views that had been told of the landing. A view whose landing was held
// back hears nothing.
void Window::cancelViewTouches(GestureRecognizer& recognizer) {
    std::vector<std::pair<std::shared_ptr<View>, TouchSet>> groups;
    for (Touch* t : recognizer.touches_) {
        if (t->viewCancelled) continue;
        t->viewCancelled = true;
        auto v = t->view.lock();
        if (!v || !t->beganDelivered) continue;
        bool placed = false;
        for (auto& g : groups)
            if (g.first == v) g.second.push_back(t), placed = true;
        if (!placed) groups.push_back({v, {t}});
    }
    Event event;
    event.timestamp = compat::now();
    for (auto& [id, t] : touches_) event.allTouches.push_back(t.get());
    for (auto& [v, set] : groups) {
        std::vector<TouchPhase> saved;
        // The real phases return after the call because handleTouches may still be working through
        // the same touches: it sorts them by phase and removes the lifted ones by it.
        for (Touch* t : set) saved.push_back(t->phase), t->phase = TouchPhase::Cancelled;
        v->touchesCancelled(set, event);
        for (size_t i = 0; i < set.size(); ++i) set[i]->phase = saved[i];
    }
}

void Window::cancelAllTouches() {
    std::vector<TouchInput> inputs;
    // The reports are gathered first because handleTouches erases from touches_. Going through it
    // also lets the recognisers learn of the cancellation.
    for (auto& [id, t] : touches_) inputs.push_back({id, TouchPhase::Cancelled, t->windowLocation, compat::now()});
    handleTouches(inputs);
}

void Window::sendText(std::string_view text) {
    // Without a first responder the text is dropped, as keys are below.
    if (Responder* r = Responder::firstResponder()) r->insertText(text);
}

void Window::sendKey(Key key) {
    if (Responder* r = Responder::firstResponder()) r->handleKey(key);
}

// ---- orientation ----

bool Window::deviceDidRotate(Orientation o) {
    ViewController* ctl = topFullScreenController();
    // Without a controller any orientation is accepted. The answer is also true when the screen
    // already stands that way, although turnTo then does nothing.
    if (ctl && (!ctl->shouldAutorotate() || !(ctl->supportedInterfaceOrientations() & orientationMask(o)))) return false;
    turnTo(o);
    return true;
}

void Window::updateOrientationIfNeeded() {
    ViewController* ctl = topFullScreenController();
    if (!ctl) return;
    unsigned mask = ctl->supportedInterfaceOrientations();
    Orientation now = Screen::main().orientation();
    // An empty mask offers nothing to turn to, so the screen stays as it is.
    if (mask == 0 || (mask & orientationMask(now))) return;
    Orientation pref = ctl->preferredInterfaceOrientationForPresentation();
    if (mask & orientationMask(pref)) return turnTo(pref);
    // Reached when the preferred orientation isn't supported either. With the screen in Portrait,
    // a mask of both landscapes and a preference for Portrait, the result is LandscapeRight.
    for (Orientation o : {Orientation::Portrait, Orientation::LandscapeRight, Orientation::LandscapeLeft,
                          Orientation::PortraitUpsideDown})
        if (mask & orientationMask(o)) return turnTo(o);
}

void Window::turnTo(Orientation o) {
    Screen& screen = Screen::main();
    if (screen.orientation() == o) return;
    ScreenFacts facts = screen.facts();
    facts.orientation = o;
    // A scratch Screen works out the new size, so controllers can be told of it while the real
    // screen still has the old one.
    Screen probe;
    probe.configure(facts);
    Size size = probe.bounds().size;
    auto coordinator = std::make_shared<TransitionCoordinator>(kRotationDuration);
    for (Window* w : allWindows())
        if (ViewController* r = w->rootViewController()) r->viewWillTransitionToSize(size, *coordinator);
    // Must come before the animation, whose block reads the new bounds from the screen.
    screen.setOrientation(o);
    animate(
        kRotationDuration,
        [&] {
            for (Window* w : allWindows()) w->setFrame(screen.bounds());
            coordinator->runAlongside();
        },
        [coordinator](bool) { coordinator->runCompletions(); });
    for (Window* w : allWindows()) w->layoutIfNeeded();
}

namespace {

const ViewController* statusBarChild(const ViewController* c, bool forHidden) {
    // The walk ends at a controller that names no child or names itself. The limit of 32 steps
    // stops it if children name each other in a circle.
    for (int guard = 0; c && guard < 32; ++guard) {
        const ViewController* next =
            forHidden ? c->childViewControllerForStatusBarHidden() : c->childViewControllerForStatusBarStyle();
        if (!next || next == c) break;
        c = next;
    }
    return c;
}

}  // namespace

bool Window::statusBarHidden() const {
    // With no controller the bar is shown.
    const ViewController* c = statusBarChild(topFullScreenController(), true);
    return c && c->prefersStatusBarHidden();
}

StatusBarStyle Window::statusBarStyle() const {
    const ViewController* c = statusBarChild(topFullScreenController(), false);
    return c ? c->preferredStatusBarStyle() : StatusBarStyle::Default;
}

}  // namespace kit
