/*
 * Keeps a stack of view controllers and shows the last one in a container view, with a navigation
 * bar and a toolbar laid over it. Pushing, popping and replacing the stack edit stack_ first; if
 * the view is loaded and the top changes, transition() then swaps the views, with or without a
 * slide. transitioning_ is set for that whole time, and a change asked for meanwhile goes into
 * queued_, from which runQueued() takes the oldest once the transition has finished. Layout sets
 * the bar frames before the content, because the content's frame and scroll insets are computed
 * from them.
 */
#include "kit/NavigationController.h"

#include <algorithm>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Screen.h"
#include "kit/ScrollView.h"
#include "kit/Window.h"

namespace kit {

namespace {

// The navigation controller's own view: lays out bars and content when its size changes.
class NavigationView : public View {
public:
    explicit NavigationView(NavigationController* nav) : View(Screen::main().bounds()), nav_(nav) {}
    void layoutSubviews() override {
        if (nav_) nav_->layoutContent();
    }
    // Raw back pointer, cleared by the controller's destructor; layoutSubviews() tests it for
    // null.
    NavigationController* nav_;
};

}  // namespace

// Only pops when there is something to pop back to and nothing else is moving.
struct NavigationController::PopGestureRules : GestureRecognizerDelegate {
    explicit PopGestureRules(NavigationController* n) : nav(n) {}
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override {
        return nav->stack_.size() > 1 && !nav->transitioning_;
    }
    NavigationController* nav;
};

NavigationController::NavigationController() = default;

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) {
        addChild(root);
        stack_.push_back(root);
        root->didMoveToParent(this);
    }
}

// The view is shared and may outlive the controller, so its back pointer is cut here. The cast
// allows for a view that is not a NavigationView.
NavigationController::~NavigationController() {
    if (auto* v = dynamic_cast<NavigationView*>(isViewLoaded() ? view().get() : nullptr)) v->nav_ = nullptr;
}

void NavigationController::loadView() {
    auto v = make<NavigationView>(this);
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    v->setClipsToBounds(true);
    setView(v);
    // navigationBar() and toolbar() are called to create the bars, which the lines below
    // dereference. The hidden flags may have been set before the bars existed, so they are applied
    // here.
    navigationBar();
    toolbar();
    toolbar_->setHidden(toolbarHidden_);
    bar_->setHidden(barHidden_);
    v->addSubview(bar_);
    v->addSubview(toolbar_);
    popGesture_ = interactivePopGestureRecognizer();
    v->addGestureRecognizer(popGesture_);
    if (ViewController* top = topViewController()) {
        placeContent(*top);
        // Index 0 puts the content behind both bars, so a translucent bar has something beneath
        // it.
        v->insertSubview(top->view(), 0);
    }
    updateBar();
}

NavigationBar& NavigationController::navigationBar() {
    if (!bar_) {
        bar_ = make<NavigationBar>();
        bar_->onBack = [this] { backRequested(); };
    }
    return *bar_;
}

// The bar's back button and the edge swipe both come through here, so the top controller can
// refuse either with shouldPopOnBack(). A direct popViewController() call doesn't ask it.
void NavigationController::backRequested() {
    ViewController* top = topViewController();
    if (top && !top->shouldPopOnBack()) return;
    popViewController(true);
}

Toolbar& NavigationController::toolbar() {
    if (!toolbar_) toolbar_ = make<Toolbar>();
    return *toolbar_;
}

// Creates the recognizer on first use. The views don't follow the finger: the handler acts only
// when the pan ends, and pops if it went beyond a third of the width or is faster than 500. At
// width 320, a drag of 110 pops at any speed, while a drag of 40 pops only at a velocity above
// 500.
const std::shared_ptr<ScreenEdgePanGestureRecognizer>& NavigationController::interactivePopGestureRecognizer() {
    if (!popGesture_) {
        popRules_ = std::make_unique<PopGestureRules>(this);
        popGesture_ = std::make_shared<ScreenEdgePanGestureRecognizer>([this](GestureRecognizer& g) {
            if (g.state() != GestureRecognizer::State::Ended) return;
            auto& pan = static_cast<PanGestureRecognizer&>(g);
            double w = isViewLoaded() ? view()->bounds().width() : Screen::main().bounds().width();
            if (pan.translation(nullptr).x > w / 3 || pan.velocity(nullptr).x > 500) backRequested();
        });
        popGesture_->edges = 2;
        // The delegate is handed over as a raw pointer; popRules_ owns the object and has to live
        // as long as the recognizer can call it.
        popGesture_->delegate = popRules_.get();
    }
    return popGesture_;
}

// An opaque visible bar takes its room away from the content, while the content runs under a
// translucent one. With height 568, an opaque bar ending at 64 and an opaque toolbar starting at
// 524, the result starts at 64 and is 460 high; with a translucent bar it starts at 0 and is 524
// high.
Rect NavigationController::contentFrame() const {
    Rect b = isViewLoaded() ? view_->bounds() : Screen::main().bounds();
    double top = 0, bottom = b.height();
    if (!barHidden_ && bar_ && !bar_->isTranslucent()) top = bar_->frame().maxY();
    if (!toolbarHidden_ && toolbar_ && toolbar_->barTintColor().a >= 1) bottom = toolbar_->frame().minY();
    return {0, top, b.width(), bottom - top};
}

EdgeInsets NavigationController::barInsets() const {
    // contentFrame already reaches under a bar only where the bar is translucent.
    Rect f = contentFrame();
    EdgeInsets e;
    // For a bar ending at 64, content starting at 0 gives a top inset of 64, and content starting
    // at 64 gives 0.
    if (!barHidden_ && bar_) e.top = std::max(0.0, bar_->frame().maxY() - f.minY());
    if (!toolbarHidden_ && toolbar_) e.bottom = std::max(0.0, f.maxY() - toolbar_->frame().minY());
    return e;
}

// Sizes the controller's view and, unless it opts out, passes the bars' overlap to a scroll view.
// Only the view itself or its first subview is considered.
void NavigationController::placeContent(ViewController& vc) {
    const auto& v = vc.view();
    v->setFrame(contentFrame());
    if (!vc.automaticallyAdjustsScrollViewInsets) return;
    auto* scroll = dynamic_cast<ScrollView*>(v.get());
    if (!scroll && !v->subviews().empty()) scroll = dynamic_cast<ScrollView*>(v->subviews().front().get());
    if (!scroll) return;
    // The scroll view may not fill the screen's view yet; the bars' room is measured on it.
    EdgeInsets e = barInsets();
    if (scroll != v.get()) {
        Rect f = scroll->frame();
        Rect b = v->bounds();
        // Only the part of the bar that reaches the scroll view counts: an inset of 64 with the
        // scroll view starting at 20 leaves 44.
        e.top = std::max(0.0, e.top - (f.minY() - b.minY()));
        e.bottom = std::max(0.0, e.bottom - (b.maxY() - f.maxY()));
    }
    scroll->setBarContentInset(e);
}

void NavigationController::layoutContent() {
    if (!isViewLoaded()) return;
    Rect b = view_->bounds();
    Screen& s = Screen::main();
    bool statusHidden = view_->window() && view_->window()->statusBarHidden();
    double top = statusHidden ? 0 : s.safeAreaInsets().top;
    // When this controller isn't the window's root and its view already starts lower down, the bar
    // sits at the view's own top edge, without the status bar's room.
    if (view_->window() && view_->window()->rootViewController() != this && view_->frame().y() > 0) top = 0;
    bar_->setFrame({0, top, b.width(), NavigationBar::kHeight});
    double bottomInset = s.safeAreaInsets().bottom;
    toolbar_->setFrame({0, b.height() - Toolbar::kHeight - bottomInset, b.width(), Toolbar::kHeight});
    // During a transition the animation owns the content's position, so it is left alone; the
    // transition's end asks for a new layout.
    if (ViewController* t = topViewController(); t && !transitioning_) placeContent(*t);
}

// Empty during a transition, because transition() itself sends the appearance calls to both
// controllers.
std::vector<ViewController*> NavigationController::appearanceChildren() const {
    if (stack_.empty() || transitioning_) return {};
    return {stack_.back().get()};
}

// A controller presented from here wins over the stack's top, and the chain of presentations is
// followed to its end.
ViewController* NavigationController::visibleViewController() const {
    ViewController* v = topViewController();
    if (presentedViewController()) v = presentedViewController();
    while (v && v->presentedViewController()) v = v->presentedViewController();
    return v;
}

void NavigationController::updateBar() {
    if (!bar_) return;
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& vc : stack_) {
        vc->navigationItem();
        items.push_back(vc->navigationItem_);
    }
    bar_->setItems(std::move(items));
    if (toolbar_ && !stack_.empty()) toolbar_->setItems(stack_.back()->toolbarItems);
}

void NavigationController::runQueued() {
    if (queued_.empty() || transitioning_) return;
    // The entry is taken out before it runs: an unanimated change finishes at once and calls
    // runQueued() again from inside next(), which must not find the same entry.
    auto next = std::move(queued_.front());
    queued_.erase(queued_.begin());
    next();
}

// Expects stack_ to be already changed and `to` to be its new top. `from` may be null, as on the
// first push. `done` runs after the views are swapped and carries the caller's parent bookkeeping.
void NavigationController::transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                                      bool push, bool animated, std::function<void()> done) {
    // Held by the finish callback, so the controller survives until the animation ends. This
    // requires it to be owned by a shared_ptr.
    auto keep = std::static_pointer_cast<NavigationController>(shared_from_this());
    transitioning_ = true;
    // Read once, so the begin and end appearance calls stay paired even if the state changes
    // during the slide.
    bool onScreen = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
    if (delegate) delegate->willShowViewController(*this, *to, animated);
    const auto& container = view();
    Rect frame = contentFrame();
    const auto& toView = to->view();
    placeContent(*to);
    if (from && from->isViewLoaded() && from->view()->superview() == container.get()) {
        // A pushed view covers the old one; on a pop the new view lies beneath and is uncovered.
        // Either way it stays below the bars, as the old view did.
        if (push) container->insertSubviewAbove(toView, from->view().get());
        else container->insertSubviewBelow(toView, from->view().get());
    } else {
        container->insertSubviewBelow(toView, bar_.get());
    }
    // Set before the appearance calls and cleared after the closing ones, so both controllers can
    // tell a push or pop from other appearances.
    to->movingToParent_ = push;
    if (from) from->movingFromParent_ = !push;
    if (onScreen) {
        if (from) from->beginAppearanceTransition(false, animated);
        to->beginAppearanceTransition(true, animated);
    }
    updateBar();
    auto finish = [keep, from, to, onScreen, animated, done, frame](bool) {
        if (from && from != to && from->isViewLoaded() && from->view()->superview() == keep->view().get()) {
            from->view()->removeFromSuperview();
            // The slide left this view off centre; its frame is restored in case the controller is
            // shown again.
            from->view()->setFrame(frame);
        }
        if (onScreen) {
            if (from) from->endAppearanceTransition();
            to->endAppearanceTransition();
        }
        to->movingToParent_ = false;
        if (from) from->movingFromParent_ = false;
        // Cleared before done() and the delegate run, so a change they ask for starts at once
        // instead of being queued.
        keep->transitioning_ = false;
        if (done) done();
        if (keep->delegate) keep->delegate->didShowViewController(*keep, *to, animated);
        if (Window* w = keep->window()) w->updateOrientationIfNeeded();
        keep->view()->setNeedsLayout();
        keep->runQueued();
    };
    // With nothing to animate, finish runs synchronously and the whole change is complete on
    // return.
    if (!animated || !from || !window() || !animationsEnabled()) return finish(true);
    double w = frame.width();
    const auto& fromView = from->view();
    Point c{frame.midX(), frame.midY()};
    // The start position is set without animation. At width 320, a push brings the new view in
    // from 320 to the right while the old one moves 96 left; a pop starts the new view 96 to the
    // left and sends the old one 320 right.
    performWithoutAnimation([&] { toView->setCenter({c.x + (push ? w : -w * 0.3), c.y}); });
    animate(kTransitionDuration, [&] {
        toView->setCenter(c);
        fromView->setCenter({c.x + (push ? -w * 0.3 : w), c.y});
    }, finish);
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> vc, bool animated) {
    if (!vc) return;
    if (transitioning_) {
        // Replays through the public method, so the checks below run against the stack as it is
        // then. The captured pointer keeps the controller alive while it waits.
        queued_.push_back([this, vc, animated] { pushViewController(vc, animated); });
        return;
    }
    if (std::find(stack_.begin(), stack_.end(), vc) != stack_.end() || vc->parent() || vc->presentingViewController()) {
        vm_log_warning("???push: %.*s is already shown", int(vc->className().size()), vc->className().data());
        return;
    }
    std::shared_ptr<ViewController> from = stack_.empty() ? nullptr : stack_.back();
    addChild(vc);
    stack_.push_back(vc);
    // Without a view only the stack changes; loadView() later places whichever controller is on
    // top.
    if (!isViewLoaded()) {
        vc->didMoveToParent(this);
        return;
    }
    transition(from, vc, true, animated, [this, vc] { vc->didMoveToParent(this); });
}

// Returns the popped controller, or null when only the root is left or when the pop was merely
// queued.
std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    if (transitioning_) {
        queued_.push_back([this, animated] { popViewController(animated); });
        return nullptr;
    }
    if (stack_.size() <= 1) return nullptr;
    auto vc = stack_.back();
    vc->willMoveToParent(nullptr);
    stack_.pop_back();
    if (!isViewLoaded()) {
        vc->removeFromParent();
        return vc;
    }
    // stack_ was shortened above, so its back is now the controller to reveal. The popped one
    // leaves its parent only when the transition is over.
    transition(vc, stack_.back(), false, animated, [vc] { vc->removeFromParent(); });
    return vc;
}

// With A, B, C, D and target A, B and C are dropped silently, D slides away to reveal A, and B, C,
// D are returned. The result is empty if the target is missing or already on top, or if the pop
// was queued.
std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* target,
                                                                                        bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [target](auto& v) { return v.get() == target; });
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    if (transitioning_) {
        queued_.push_back([this, target, animated] { popToViewController(target, animated); });
        return {};
    }
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    auto top = popped.back();
    // The ones between leave without appearing.
    for (size_t i = 0; i + 1 < popped.size(); ++i) {
        popped[i]->willMoveToParent(nullptr);
        if (popped[i]->isViewLoaded()) popped[i]->view()->removeFromSuperview();
        popped[i]->removeFromParent();
    }
    top->willMoveToParent(nullptr);
    if (!isViewLoaded()) {
        top->removeFromParent();
        return popped;
    }
    transition(top, stack_.back(), false, animated, [top] { top->removeFromParent(); });
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

// Replaces the whole stack, with at most one transition, from the old top to the new. Controllers
// in both stacks keep their parent; the old top is spared at first because its view is still
// needed for the slide.
void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    if (transitioning_) {
        queued_.push_back([this, controllers, animated] { setViewControllers(controllers, animated); });
        return;
    }
    std::shared_ptr<ViewController> oldTop = stack_.empty() ? nullptr : stack_.back();
    std::vector<std::shared_ptr<ViewController>> old = std::move(stack_);
    stack_.clear();
    for (auto& vc : controllers) {
        // Null entries are skipped, and of duplicates the first one stays.
        if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) continue;
        stack_.push_back(vc);
    }
    for (auto& vc : old)
        if (std::find(stack_.begin(), stack_.end(), vc) == stack_.end() && vc != oldTop) {
            vc->willMoveToParent(nullptr);
            if (vc->isViewLoaded()) vc->view()->removeFromSuperview();
            vc->removeFromParent();
        }
    for (auto& vc : stack_)
        if (vc->parent() != this) {
            addChild(vc);
            vc->didMoveToParent(this);
        }
    std::shared_ptr<ViewController> newTop = stack_.empty() ? nullptr : stack_.back();
    bool oldStays = oldTop && std::find(stack_.begin(), stack_.end(), oldTop) != stack_.end();
    auto removeOld = [oldTop, oldStays] {
        if (oldTop && !oldStays) {
            oldTop->willMoveToParent(nullptr);
            oldTop->removeFromParent();
        }
    };
    // No transition is needed without a view, with an unchanged top or with an empty new stack. In
    // the last case the old top's view is taken out directly.
    if (!isViewLoaded() || newTop == oldTop || !newTop) {
        if (!newTop && oldTop && isViewLoaded()) oldTop->view()->removeFromSuperview();
        removeOld();
        updateBar();
        return;
    }
    // The direction depends on whether the new top was in the old stack: going from A, B to A, C
    // is a push, going from A, B to A is a pop.
    bool push = std::find(old.begin(), old.end(), newTop) == old.end();
    transition(oldTop, newTop, push, animated, removeOld);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    barHidden_ = hidden;
    // Before the bar exists the flag alone is kept, and loadView() applies it.
    if (!bar_) return;
    bar_->setHidden(hidden);
    if (isViewLoaded()) {
        view()->setNeedsLayout();
        // Forces the pending layout inside the animation block, so the frame changes it makes are
        // animated.
        if (animated && window()) animate(0.2, [&] { view()->layoutIfNeeded(); });
    }
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
    toolbarHidden_ = hidden;
    if (!toolbar_) return;
    toolbar_->setHidden(hidden);
    if (isViewLoaded()) view()->setNeedsLayout();
}

// The top controller decides on rotation, which is why the end of a transition has the window
// check its orientation again.
unsigned NavigationController::supportedInterfaceOrientations() const {
    ViewController* top = topViewController();
    return top ? top->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

bool NavigationController::shouldAutorotate() const {
    ViewController* top = topViewController();
    return top ? top->shouldAutorotate() : true;
}

Orientation NavigationController::preferredInterfaceOrientationForPresentation() const {
    ViewController* top = topViewController();
    return top ? top->preferredInterfaceOrientationForPresentation() : Orientation::Portrait;
}

}  // namespace kit
