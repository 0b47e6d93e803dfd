/*
 * Runs a controller's life: it loads the view on first use, keeps the parent and child links,
 * passes appearance changes down the tree, and puts other controllers on screen and takes them
 * off. Presentation is recorded on the topmost parent: the presenter owns the presented
 * controller, which points back without owning. Showing and hiding both move through a begin step,
 * an optional animation and an end step, and the will and did callbacks come from those two steps.
 * Layout, drawing and animation are left to the view, window and animation code.
 */
#include "kit/ViewController.h"

#include <algorithm>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Bars.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/View.h"
#include "kit/Window.h"

namespace kit {

// ---- transition coordinator ----

void TransitionCoordinator::animateAlongside(std::function<void()> alongside, std::function<void()> completion) {
    // Empty functions are dropped here, so the run methods can call each entry without testing it.
    if (alongside) alongside_.push_back(std::move(alongside));
    if (completion) completions_.push_back(std::move(completion));
}

void TransitionCoordinator::runAlongside() {
    // The list is moved out first, so a block that registers another one doesn't disturb this
    // loop. The new block waits for a later run.
    auto blocks = std::move(alongside_);
    for (auto& b : blocks) b();
}

void TransitionCoordinator::runCompletions() {
    auto blocks = std::move(completions_);
    for (auto& b : blocks) b();
}

// ---- controller ----

ViewController::ViewController() = default;

// Views, children and a presented controller can be held elsewhere and outlive this object, so
// their plain pointers back to it are cleared. The view is detached only if it still names this
// controller, since another may have taken it over.
ViewController::~ViewController() {
    if (view_ && view_->viewController() == this) view_->attachController(nullptr);
    for (auto& c : children_) c->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
    if (presentationContainer_) presentationContainer_->removeFromSuperview();
}

// Loads on demand. While loadView() runs, loading_ makes a nested call return null instead of
// recursing. It is cleared before viewDidLoad(), which can therefore use view() normally. An
// override of loadView() that sets no view gets the plain default one.
const std::shared_ptr<View>& ViewController::view() {
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        if (!view_) ViewController::loadView();
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

// The old view is released from this controller before the new one is attached, so a replaced view
// doesn't keep pointing here. Passing null leaves no view, and the next view() call loads again.
void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ && view_->viewController() == this) view_->attachController(nullptr);
    view_ = std::move(view);
    if (view_) view_->attachController(this);
}

void ViewController::loadView() {
    auto v = make<View>(Screen::main().bounds());
    v->setBackgroundColor(Color::white());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setView(std::move(v));
}

// Reads view_ directly, so asking for the window never triggers loading.
Window* ViewController::window() const { return view_ ? view_->window() : nullptr; }

void ViewController::viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) {
    // Iterates over a copy because an override may add or remove children. Children and the
    // presented controller share one coordinator, so their animations join the same transition.
    auto children = children_;
    for (auto& c : children) c->viewWillTransitionToSize(size, coordinator);
    if (presented_) presented_->viewWillTransitionToSize(size, coordinator);
}

unsigned ViewController::supportedInterfaceOrientations() const {
    return Screen::main().isTablet() ? Orientations::All : Orientations::AllButUpsideDown;
}

void ViewController::setNeedsStatusBarAppearanceUpdate() { view_ ? view_->setNeedsDisplay() : void(); }

void ViewController::setTitle(std::string title) {
    title_ = std::move(title);
    // title_ is stored first because navigationItem() may create the item from it.
    navigationItem().setTitle(title_);
}

NavigationItem& ViewController::navigationItem() {
    if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
    return *navigationItem_;
}

NavigationController* ViewController::navigationController() const {
    // The search starts at the parent, so a navigation controller gets the one around it, not
    // itself. Presentation links are not followed.
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* n = dynamic_cast<NavigationController*>(p)) return n;
    return nullptr;
}

Responder* ViewController::nextResponder() const {
    if (view_ && view_->superview()) return view_->superview();
    return presenting_;
}

// ---- children ----

void ViewController::addChild(std::shared_ptr<ViewController> child) {
    // Null, this controller itself and an existing child are ignored, so a child is listed once. A
    // child of another parent leaves that one first, with its didMoveToParent(nullptr) call. Views
    // are not touched here.
    if (!child || child.get() == this || child->parent_ == this) return;
    if (child->parent_) child->removeFromParent();
    child->willMoveToParent(this);
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void ViewController::removeFromParent() {
    if (!parent_) return;
    // The parent's list may hold the last reference; without this one, the erase could destroy the
    // object before the lines below finish.
    auto keep = shared_from_this();
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
    parent_ = nullptr;
    didMoveToParent(nullptr);
}

// ---- appearance ----

std::vector<ViewController*> ViewController::appearanceChildren() const {
    // Picks children whose view is already loaded and sits inside this one's. Using view_ instead
    // of view() keeps an appearance change from loading views that are not in use.
    std::vector<ViewController*> out;
    for (auto& c : children_)
        if (c->view_ && view_ && c->view_->isDescendantOf(view_.get())) out.push_back(c.get());
    return out;
}

// Starts a move to shown or hidden; a repeat in the same direction is ignored. Reversing midway is
// allowed: Appearing followed by a call with false becomes Disappearing, and the end step then
// reports viewDidDisappear() without viewDidAppear(). The controller must be owned by a
// shared_ptr.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    auto keep = shared_from_this();
    appearanceAnimated_ = animated;
    if (appearing) {
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
        // The state changes before the callback, so a nested call in the same direction from
        // inside it returns early.
        appearance_ = Appearance::Appearing;
        view();
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
        appearance_ = Appearance::Disappearing;
        viewWillDisappear(animated);
    }
    for (ViewController* c : appearanceChildren()) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    auto keep = shared_from_this();
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        // Nothing was begun, so an extra end call is harmless and doesn't reach the children.
        return;
    }
    for (ViewController* c : appearanceChildren())
        if (c->appearance_ == Appearance::Appearing || c->appearance_ == Appearance::Disappearing)
            c->endAppearanceTransition();
}

// ---- presentation ----

namespace {

// A presentation asked for by a nested child belongs to the root of its parent chain, so every
// controller in that chain finds the same presented_.
ViewController* contextOf(ViewController* vc) {
    while (vc->parent()) vc = vc->parent();
    return vc;
}

// The view that holds a presented controller: dims what is under it and, for popovers, closes
// on a tap outside.
class PresentationContainer : public View {
public:
    // The presented controller holds this container, so a strong reference back would form a cycle
    // and keep both alive.
    PresentationContainer(const Rect& frame, std::weak_ptr<ViewController> presented)
        : View(frame), presented_(std::move(presented)) {}

    void touchesEnded(const TouchSet&, const Event&) override {
        auto vc = presented_.lock();
        // This tests the requested style, so a popover shown as OverFullScreen on a phone closes
        // by tap too.
        if (!vc || vc->modalPresentationStyle != ModalPresentationStyle::Popover || vc->isBeingDismissed()) return;
        auto& pop = vc->popoverPresentation();
        if (pop.shouldDismiss && !pop.shouldDismiss()) return;
        // Copied so the completion doesn't reach back into the popover settings. It runs only
        // after a dismissal started here, not after a direct dismiss() call.
        auto didDismiss = pop.didDismiss;
        vc->dismiss(true, [didDismiss] {
            if (didDismiss) didDismiss();
        });
    }
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}

private:
    std::weak_ptr<ViewController> presented_;
};

// The popover's frame next to `source` (window points) for a content size, and the arrow used.
Rect placePopover(const Rect& window, const Rect& source, Size size, unsigned permitted, unsigned& arrow) {
    // The gap is used twice: as the margin to the window edges and as the distance from the
    // source.
    const double gap = 10;
    Rect area = window.insetBy(gap, gap);
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // requires. With a window 320 wide and a popover 320 wide, the limits are 10 and max(10, -10)
    // = 10, so x is 10.
    auto clampX = [&](double x) { return std::clamp(x, area.minX(), std::max(area.minX(), area.maxX() - size.width)); };
    auto clampY = [&](double y) { return std::clamp(y, area.minY(), std::max(area.minY(), area.maxY() - size.height)); };
    // Listed by preference: below, above, right, left of the source; the arrow points back at it.
    // Only the direction away from the source must fit, the other axis is clamped. In a 1024x768
    // window, a 320x480 popover under a source ending at y 144 needs 144 + 10 + 480 = 634, within
    // 758, so it goes at y 154.
    struct Option {
        unsigned arrow;
        bool fits;
        Rect frame;
    } options[] = {
        {ArrowUp, source.maxY() + gap + size.height <= area.maxY(),
         {clampX(source.midX() - size.width / 2), source.maxY() + gap, size.width, size.height}},
        {ArrowDown, source.minY() - gap - size.height >= area.minY(),
         {clampX(source.midX() - size.width / 2), source.minY() - gap - size.height, size.width, size.height}},
        {ArrowLeft, source.maxX() + gap + size.width <= area.maxX(),
         {source.maxX() + gap, clampY(source.midY() - size.height / 2), size.width, size.height}},
        {ArrowRight, source.minX() - gap - size.width >= area.minX(),
         {source.minX() - gap - size.width, clampY(source.midY() - size.height / 2), size.width, size.height}},
    };
    for (auto& o : options)
        if ((permitted & o.arrow) && o.fits) {
            arrow = o.arrow;
            return o.frame;
        }
    // No permitted side has room: the popover is centred and has no arrow.
    arrow = 0;
    return {clampX(window.midX() - size.width / 2), clampY(window.midY() - size.height / 2), size.width, size.height};
}

}  // namespace

void ViewController::present(std::shared_ptr<ViewController> vc, bool animated, std::function<void()> completion) {
    if (!vc) return;
    // Called before the style is read, so the controller can still choose it here. It also runs
    // when one of the checks below then refuses the presentation.
    vc->willBePresented();
    ViewController* context = contextOf(this);
    // Presenting over a presented controller goes through the top of the chain.
    if (context->presented_) {
        vm_log_warning("???present: %.*s is already presenting %.*s; %.*s not shown", int(context->className().size()),
                       context->className().data(), int(context->presented_->className().size()),
                       context->presented_->className().data(), int(vc->className().size()), vc->className().data());
        return;
    }
    if (vc->presenting_ || vc->parent_ || vc.get() == context) {
        vm_log_warning("???present: %.*s is already on screen", int(vc->className().size()), vc->className().data());
        return;
    }
    Window* win = context->window();
    if (!win) {
        vm_log_warning("???present: %.*s is not in a window; %.*s not shown", int(context->className().size()),
                       context->className().data(), int(vc->className().size()), vc->className().data());
        return;
    }
    auto keepSelf = context->shared_from_this();
    context->presented_ = vc;
    vc->presenting_ = context;
    bool phone = Screen::main().idiom() == Idiom::Phone;
    ModalPresentationStyle style = vc->modalPresentationStyle;
    // Phones have no sheets or popovers. Sheets become FullScreen, which hides the presenter;
    // popovers become OverFullScreen, which leaves it showing. Only the local style changes, not
    // the controller's property.
    if (phone && (style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::PageSheet ||
                  style == ModalPresentationStyle::Popover))
        style = style == ModalPresentationStyle::Popover ? ModalPresentationStyle::OverFullScreen
                                                         : ModalPresentationStyle::FullScreen;

    Rect wb = win->bounds();
    auto container = make<PresentationContainer>(wb, vc);
    container->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Loading happens before the sizes are read, so viewDidLoad() can still set
    // preferredContentSize.
    const auto& v = vc->view();
    Rect frame = wb;
    if (style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::PageSheet) {
        Size s = vc->preferredContentSize.width > 0 ? vc->preferredContentSize : Size{540, 620};
        // A page sheet ignores the preferred size. In a 768x1024 window it is 704x984, placed at x
        // 32 and y 20.
        if (style == ModalPresentationStyle::PageSheet) s = {std::min(704.0, wb.width()), wb.height() - 40};
        frame = {wb.midX() - s.width / 2, std::max(20.0, wb.midY() - s.height / 2), s.width, s.height};
        container->setBackgroundColor(Color::gray(0, 0.4));
        v->setAutoresizingMask(FlexibleMargins);
        v->setCornerRadius(10);
        v->setClipsToBounds(true);
    } else if (style == ModalPresentationStyle::Popover) {
        Size s = vc->preferredContentSize.width > 0 ? vc->preferredContentSize : Size{320, 480};
        auto& pop = vc->popover_;
        Rect source = pop.sourceRect;
        if (auto sv = pop.sourceView.lock()) source = sv->convertRectTo(pop.sourceRect, nullptr);
        else source = {wb.midX(), wb.midY(), 0, 0};
        frame = placePopover(wb, source, s, pop.permittedArrowDirections, pop.arrowDirection);
        v->setCornerRadius(13);
        v->setClipsToBounds(true);
        v->setShadow({Color::black(), 0.3, 12, {0, 4}});
    } else {
        v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    }
    v->setFrame(frame);
    container->addSubview(v);
    win->addSubview(container);
    vc->presentationContainer_ = container;
    vc->beingPresented_ = true;
    // Set only when the presenter is fully hidden. Under other styles it stays visible and gets no
    // appearance callbacks.
    vc->covered_ = style == ModalPresentationStyle::FullScreen ? context : nullptr;
    vc->beginAppearanceTransition(true, animated);
    if (vc->covered_) vc->covered_->beginAppearanceTransition(false, animated);
    // Lays out now, so the animation starts from finished content.
    container->layoutIfNeeded();

    auto done = [vc, completion](bool) { vc->finishPresent(true, completion); };
    // Without animation, the completion runs before present() returns.
    if (!animated || !animationsEnabled()) return vc->finishPresent(false, completion);
    bool fade = vc->modalTransitionStyle == ModalTransitionStyle::CrossDissolve ||
                style == ModalPresentationStyle::Popover || style == ModalPresentationStyle::OverFullScreen;
    if (fade) {
        performWithoutAnimation([&] { container->setAlpha(0); });
        animate(0.3, [&] { container->setAlpha(1); }, done);
    } else {
        // The starting place is one window height below the final one: at height 667, the centre
        // goes from y 1000.5 to 333.5.
        performWithoutAnimation([&] { v->setCenter({frame.midX(), frame.midY() + wb.height()}); });
        animate(0.3, [&] { v->setCenter({frame.midX(), frame.midY()}); }, done, {0, AnimationCurve::EaseOut});
    }
}

void ViewController::finishPresent(bool, std::function<void()> completion) {
    auto keep = shared_from_this();
    endAppearanceTransition();
    if (covered_) covered_->endAppearanceTransition();
    // Cleared before the orientation check and completion, so both see a finished presentation.
    beingPresented_ = false;
    if (Window* w = window()) w->updateOrientationIfNeeded();
    if (completion) completion();
}

void ViewController::removePresentation() {
    if (presentationContainer_) presentationContainer_->removeFromSuperview();
    presentationContainer_.reset();
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    ViewController* ctx = contextOf(this);
    // What the context presents goes first; otherwise the context itself is dismissed by its
    // presenter. With A presenting B and B presenting C, a call on B or C removes C, while a call
    // on A removes both.
    ViewController* target = ctx->presented_ ? ctx : ctx->presenting_;
    if (!target || !target->presented_) {
        vm_log_warning("???dismiss: %.*s presents nothing and is not presented", int(className().size()),
                       className().data());
        return;
    }
    std::shared_ptr<ViewController> vc = target->presented_;
    // A second call during the animation does nothing, and its completion is not run.
    if (vc->beingDismissed_) return;
    auto keepTarget = target->shared_from_this();
    Window* win = vc->window();
    // Whatever is above goes first, at once.
    if (vc->presented_) vc->presented_->dismissChainNow();
    vc->beingDismissed_ = true;
    ViewController* covered = vc->covered_;
    vc->beginAppearanceTransition(false, animated);
    if (covered) covered->beginAppearanceTransition(true, animated);
    // The captured references keep both controllers alive until the animation ends. Links are
    // cleared before the did callbacks, so those can present something new.
    auto finish = [vc, keepTarget, covered, win, completion](bool) {
        vc->removePresentation();
        // The slot may already have been emptied or refilled, so it is cleared only if it still
        // holds this controller.
        if (keepTarget->presented_ == vc) keepTarget->presented_.reset();
        vc->presenting_ = nullptr;
        vc->covered_ = nullptr;
        vc->endAppearanceTransition();
        if (covered) covered->endAppearanceTransition();
        vc->beingDismissed_ = false;
        // The window may be gone by now, so its pointer is only compared with the live windows
        // before use.
        for (Window* w : Window::allWindows())
            if (w == win) w->updateOrientationIfNeeded();
        if (completion) completion();
    };
    if (!animated || !animationsEnabled() || !win) return finish(true);
    auto container = vc->presentationContainer_;
    const auto& v = vc->view();
    bool slide = vc->modalTransitionStyle == ModalTransitionStyle::CoverVertical &&
                 vc->modalPresentationStyle != ModalPresentationStyle::Popover &&
                 vc->modalPresentationStyle != ModalPresentationStyle::OverFullScreen;
    if (slide) {
        Point c = v->center();
        animate(0.3, [&] { v->setCenter({c.x, c.y + win->bounds().height()}); }, finish, {0, AnimationCurve::EaseIn});
    } else {
        animate(0.25, [&] { container->setAlpha(0); }, finish);
    }
}

// Removes the topmost controller first, then works down to this one, without animation or
// completions. Each covered presenter gets its appearance callbacks on the way.
void ViewController::dismissChainNow() {
    if (presented_) presented_->dismissChainNow();
    if (!presenting_) return;
    // Resetting the presenter's presented_ below may drop the last other reference while this
    // method still has work to do.
    auto keep = shared_from_this();
    ViewController* covered = covered_;
    beginAppearanceTransition(false, false);
    if (covered) covered->beginAppearanceTransition(true, false);
    removePresentation();
    presenting_->presented_.reset();
    presenting_ = nullptr;
    covered_ = nullptr;
    endAppearanceTransition();
    if (covered) covered->endAppearanceTransition();
}

}  // namespace kit
