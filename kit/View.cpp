/*
 * Keeps the tree of views with its geometry, look, hit testing and layout. A view's place is its
 * centre, bounds and transform; frames and conversions are worked out from these, chaining the
 * maps to each superview up to the root. Setters store a value and mark the display, or one
 * rectangle of it, as dirty. Layout marks climb the tree and queue one pass on the main loop,
 * which walks down the marked branches. Superviews own subviews but are pointed back to by raw
 * pointers, so both sides must change together. The dirty state is atomic or under a mutex; the
 * tree has no lock.
 */
#include "kit/View.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

#include "compat/Log.h"
#include "kit/Gesture.h"
#include "kit/RunLoop.h"
#include "kit/ViewController.h"
#include "kit/Window.h"
#include "kit/detail/Presented.h"

namespace kit {

namespace detail {

namespace {
std::atomic<uint64_t> generation{1};
bool rightToLeft = false;
}  // namespace

// Relaxed order makes the count itself exact but publishes no other writes; a reader on another
// thread can't rely on it to see the view's new state.
void markDisplayDirty() { generation.fetch_add(1, std::memory_order_relaxed); }
uint64_t displayGeneration() { return generation.load(std::memory_order_relaxed); }

namespace {
std::mutex dirtyMutex;
Rect dirtyRect;  // screen points marked by markDrawingDirty, not yet drawn
}  // namespace

void markDrawingDirty(const View& changed, bool staysInside) { markDrawingDirty(changed, staysInside, changed.bounds()); }

void markDrawingDirty(const View& changed, bool staysInside, const Rect& part) {
    // Off screen it changes nothing shown; putting it on screen marks everything anyway.
    if (!changed.window()) return;
    // A change that may reach past the view's rectangle can't be bounded here, so it counts as a
    // change of the whole display.
    if (!staysInside) {
        markDisplayDirty();
        return;
    }
    // Windows are drawn with their origin at the screen's; a point of edge takes in the
    // anti-aliased border around the picture.
    Rect r = changed.convertRectTo(part, nullptr).insetBy(-1, -1);
    if (r.isEmpty()) return;
    std::lock_guard lock(dirtyMutex);
    // An empty rectangle means nothing is marked, so the first mark replaces it. Later ones grow a
    // single rectangle, which also takes in the space between two distant marks.
    dirtyRect = dirtyRect.isEmpty() ? r : dirtyRect.unionWith(r);
}

Rect takeDirtyRect() {
    std::lock_guard lock(dirtyMutex);
    // Taking and clearing under one lock means a mark made meanwhile lands either in this result
    // or in the next, and is not lost.
    return std::exchange(dirtyRect, Rect{});
}

// With these modes contentRect stays within its box. Aspect fill and the unscaled placements can
// reach beyond it.
bool keepsInside(ContentMode mode) {
    return mode == ContentMode::ScaleToFill || mode == ContentMode::ScaleAspectFit;
}

// One layout pass per turn of the main loop, over every window, when something is marked.
void scheduleLayoutPass() {
    static bool scheduled = false;
    if (scheduled) return;
    scheduled = true;
    RunLoop::main().post([] {
        // Cleared before the layouts run, so that a mark made during the pass queues another one
        // instead of being swallowed.
        scheduled = false;
        for (Window* w : Window::allWindows()) w->layoutIfNeeded();
    });
}

}  // namespace detail

Rect contentRect(ContentMode mode, Size c, const Rect& box) {
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return box;
        case ContentMode::ScaleAspectFit: return aspectFitRect(c, box);
        case ContentMode::ScaleAspectFill: return aspectFillRect(c, box);
        // The picture keeps its own size and may stick out: 100 x 50 centred in a 40 x 40 box at
        // the origin starts at x = 20 - 50 = -30, y = 20 - 25 = -5.
        case ContentMode::Center: return {box.midX() - c.width / 2, box.midY() - c.height / 2, c.width, c.height};
        case ContentMode::Top: return {box.midX() - c.width / 2, box.minY(), c.width, c.height};
        case ContentMode::Bottom: return {box.midX() - c.width / 2, box.maxY() - c.height, c.width, c.height};
        case ContentMode::Left: return {box.minX(), box.midY() - c.height / 2, c.width, c.height};
        case ContentMode::Right: return {box.maxX() - c.width, box.midY() - c.height / 2, c.width, c.height};
        case ContentMode::TopLeft: return {box.minX(), box.minY(), c.width, c.height};
        case ContentMode::TopRight: return {box.maxX() - c.width, box.minY(), c.width, c.height};
        case ContentMode::BottomLeft: return {box.minX(), box.maxY() - c.height, c.width, c.height};
        case ContentMode::BottomRight: return {box.maxX() - c.width, box.maxY() - c.height, c.width, c.height};
    }
    // Reached only by a value outside the enumeration.
    return box;
}

View::View() = default;

View::View(const Rect& frame) { setFrame(frame); }

View::~View() {
    // Subviews and recognizers are shared and may outlive this view; their raw pointers back to it
    // would dangle.
    for (auto& s : subviews_) s->superview_ = nullptr;
    for (auto& r : recognizers_) r->view_ = nullptr;
}

// ---- geometry ----

Rect View::frame() const {
    // Laid around the origin so that the transform turns and scales about the centre. The bounds
    // origin plays no part: a 20 x 10 view centred at (50, 40) has the frame (40, 35, 20, 10).
    Rect local{-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(), bounds_.height()};
    if (transform_.isIdentity()) return local.offsetBy(center_.x, center_.y);
    return transform_.apply(local).offsetBy(center_.x, center_.y);
}

// The size goes into the bounds as given, without undoing the transform. For a view with a
// transform, set centre and bounds instead, as applyAutoresizing does.
void View::setFrame(const Rect& f) {
    Size old = bounds_.size;
    Point c{f.midX(), f.midY()};
    if (c != center_) {
        // willChange has to run while the old value is still in place and didChange after the new
        // one is stored; the other setters with this pair keep the same order.
        detail::willChange(*this, detail::Prop::Center);
        center_ = c;
        detail::didChange(*this, detail::Prop::Center);
    }
    if (f.size != old) {
        detail::willChange(*this, detail::Prop::Bounds);
        bounds_.size = f.size;
        detail::didChange(*this, detail::Prop::Bounds);
        // Runs after the new size is stored, because resizing the subviews compares the old size
        // with bounds_.
        setBoundsSize(old);
    }
    detail::markDisplayDirty();
}

void View::setBounds(const Rect& b) {
    if (b == bounds_) return;
    Size old = bounds_.size;
    detail::willChange(*this, detail::Prop::Bounds);
    bounds_ = b;
    detail::didChange(*this, detail::Prop::Bounds);
    // A change of origin alone scrolls the content: toSuperview takes the origin into account, so
    // the subviews shift without being resized or marked for layout.
    if (b.size != old) setBoundsSize(old);
    detail::markDisplayDirty();
}

void View::setCenter(Point c) {
    if (c == center_) return;
    detail::willChange(*this, detail::Prop::Center);
    center_ = c;
    detail::didChange(*this, detail::Prop::Center);
    detail::markDisplayDirty();
}

void View::setTransform(const AffineTransform& t) {
    if (t == transform_) return;
    detail::willChange(*this, detail::Prop::Transform);
    transform_ = t;
    detail::didChange(*this, detail::Prop::Transform);
    detail::markDisplayDirty();
}

// Subviews are resized by their masks at once, not in the later layout pass, so layoutSubviews
// already finds them adjusted.
void View::setBoundsSize(Size oldSize) {
    setNeedsLayout();
    if (autoresizesSubviews_) resizeSubviews(oldSize);
}

void View::resizeSubviews(Size oldSize) {
    // A subview with an empty mask keeps its frame.
    for (auto& s : subviews_)
        if (s->autoresizingMask_) s->applyAutoresizing(oldSize, bounds_.size);
}

namespace {

// Shares a change of the superview's length among the flexible parts of one axis (the margin
// before, the length, the margin after) in proportion to their sizes.
void distribute(double delta, bool flexBefore, bool flexLength, bool flexAfter, double before, double length,
                double after, double& newBefore, double& newLength) {
    newBefore = before, newLength = length;
    int count = int(flexBefore) + int(flexLength) + int(flexAfter);
    if (count == 0 || delta == 0) return;
    // A superview growing from 100 to 140 around a margin of 20, a length of 60 and a margin of
    // 20, with length and last margin flexible: the sum is 80, the length gains 40 * 60 / 80 = 30
    // and the margin gets the other 10. If the flexible parts are all zero, they share equally.
    double sum = (flexBefore ? before : 0) + (flexLength ? length : 0) + (flexAfter ? after : 0);
    auto share = [&](double part) { return sum > 0 ? delta * part / sum : delta / count; };
    if (flexBefore) newBefore += share(before);
    // Shrinking stops at zero length. The margin after is not returned, being whatever remains.
    if (flexLength) newLength = std::max(0.0, length + share(length));
}

}  // namespace

void View::applyAutoresizing(Size oldSuper, Size newSuper) {
    Rect f = frame();
    unsigned m = autoresizingMask_;
    double x, w, y, h;
    distribute(newSuper.width - oldSuper.width, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin,
               f.minX(), f.width(), oldSuper.width - f.maxX(), x, w);
    distribute(newSuper.height - oldSuper.height, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin,
               f.minY(), f.height(), oldSuper.height - f.maxY(), y, h);
    if (transform_.isIdentity()) {
        setFrame({x, y, w, h});
    } else {
        // setFrame would write the transformed size into the bounds. Here the centre moves to the
        // middle of the new rectangle and the bounds grow by as many points as the frame should.
        setCenter({x + w / 2, y + h / 2});
        setBounds({bounds_.origin, {bounds_.width() + (w - f.width()), bounds_.height() + (h - f.height())}});
    }
}

// Moves the centre of the bounds to the origin, applies the transform, then moves to center_. With
// bounds at (0, 100), size 200 x 400, and centre (100, 200), the point (0, 100) goes to (-100,
// -200) and then to (0, 0).
AffineTransform View::toSuperview() const {
    Rect b = bounds_;
    AffineTransform t = AffineTransform::translation(-b.x() - b.width() / 2, -b.y() - b.height() / 2);
    if (!transform_.isIdentity()) t = t.concat(transform_);
    return t.concat(AffineTransform::translation(center_.x, center_.y));
}

namespace {

// The map from `v`'s coordinates to those of its root (the window).
AffineTransform toRoot(const View* v) {
    // The root's own map is left out, so the result is in the root's coordinates; a null view or a
    // root gives the identity.
    AffineTransform t;
    for (; v && v->superview(); v = v->superview()) t = t.concat(v->toSuperview());
    return t;
}

}  // namespace

// Goes by way of the root, so both views must be in the same tree for the result to mean anything.
// A null `to` leaves the point in root coordinates.
Point View::convertPointTo(Point p, const View* to) const {
    Point inRoot = toRoot(this).apply(p);
    return to ? toRoot(to).inverted().apply(inRoot) : inRoot;
}

Point View::convertPointFrom(Point p, const View* from) const {
    Point inRoot = from ? toRoot(from).apply(p) : p;
    return toRoot(this).inverted().apply(inRoot);
}

Rect View::convertRectTo(const Rect& r, const View* to) const {
    // The maps are joined before being applied once; going through the root in two steps would box
    // a rotated rectangle twice and enlarge it.
    AffineTransform t = toRoot(this);
    if (to) t = t.concat(toRoot(to).inverted());
    return t.apply(r);
}

Rect View::convertRectFrom(const Rect& r, const View* from) const {
    AffineTransform t = from ? toRoot(from) : AffineTransform{};
    return t.concat(toRoot(this).inverted()).apply(r);
}

// ---- the tree ----

size_t View::indexOf(const View* v) const {
    for (size_t i = 0; i < subviews_.size(); ++i)
        if (subviews_[i].get() == v) return i;
    // Callers take SIZE_MAX as not found.
    return SIZE_MAX;
}

Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    // A plain view that is itself the root answers null, which also ends the recursion. A window
    // can therefore only come from a root whose type overrides this.
    return v == this ? nullptr : v->window();
}

void View::insertSubview(std::shared_ptr<View> view, size_t index) {
    // The descendant test also holds for the view itself and keeps the tree free of cycles, which
    // would make every walk up the superviews endless.
    if (!view || view.get() == this || isDescendantOf(view.get())) {
        vm_log_warning("???View: refused to add a view inside itself");
        return;
    }
    // Both windows are read before anything moves, since window() follows the superview pointers.
    Window* oldWindow = view->window();
    Window* newWindow = window();
    if (view->superview_ == this) {
        size_t at = indexOf(view.get());
        // Only the order changes, so no callbacks run and no layout is marked. The index applies
        // to the list after the removal, which insertSubviewAbove allows for.
        subviews_.erase(subviews_.begin() + long(at));
        subviews_.insert(subviews_.begin() + long(std::min(index, subviews_.size())), std::move(view));
        detail::markDisplayDirty();
        return;
    }
    std::shared_ptr<View> keep = view;  // removal from the old superview must not free it
    view->willMoveToSuperview(this);
    // The "will" calls come while the view still hangs in its old place; the "did" calls below
    // wait until it is linked in, so that window() already gives the new answer.
    if (oldWindow != newWindow) view->moveToWindow(oldWindow, newWindow);  // will...
    if (view->superview_) {
        View* old = view->superview_;
        old->willRemoveSubview(view.get());
        old->subviews_.erase(old->subviews_.begin() + long(old->indexOf(view.get())));
        old->setNeedsLayout();
    }
    view->superview_ = this;
    subviews_.insert(subviews_.begin() + long(std::min(index, subviews_.size())), keep);
    if (oldWindow != newWindow) {
        // ...and did.
        std::function<void(View&)> did = [&](View& v) {
            v.didMoveToWindow();
            for (auto& s : v.subviews_) did(*s);
        };
        did(*view);
    }
    view->didMoveToSuperview();
    didAddSubview(view.get());
    // Marks made while the view was detached climbed no further than its own root, so the new
    // ancestors have to be told now.
    if (view->needsLayout_ || view->childNeedsLayout_) view->markAncestorsForLayout();
    setNeedsLayout();
    detail::markDisplayDirty();
}

// Goes through the whole branch before the tree changes. Each view that loses its window gives up
// the focus if it has it.
void View::moveToWindow(Window* from, Window* to) {
    willMoveToWindow(to);
    if (!to) {
        // A touch's view or focus leaving the screen.
        if (Responder::firstResponder() && (Responder::firstResponder() == this)) resignFirstResponder();
    }
    for (auto& s : subviews_) s->moveToWindow(from, to);
}

void View::addSubview(std::shared_ptr<View> view) { insertSubview(std::move(view), SIZE_MAX); }

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    size_t i = indexOf(sibling);
    insertSubview(std::move(view), i == SIZE_MAX ? 0 : i);
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    size_t i = indexOf(sibling);
    // Taking the view out first moves a sibling behind it down by one. For [V, A, S] and V above
    // S: i drops from 2 to 1, V goes in at 2, and the result is [A, S, V].
    if (view && view->superview_ == this && i != SIZE_MAX && indexOf(view.get()) < i) --i;
    insertSubview(std::move(view), i == SIZE_MAX ? SIZE_MAX : i + 1);
}

void View::removeFromSuperview() {
    View* sup = superview_;
    if (!sup) return;
    // The superview's list may hold the last reference, and the callbacks after the erase still
    // need the object.
    std::shared_ptr<View> keep = shared_from_this();
    Window* oldWindow = window();
    sup->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    if (oldWindow) moveToWindow(oldWindow, nullptr);
    sup->subviews_.erase(sup->subviews_.begin() + long(sup->indexOf(this)));
    // Cleared before the "did" calls, so that window() answers null in them.
    superview_ = nullptr;
    if (oldWindow) {
        std::function<void(View&)> did = [&](View& v) {
            v.didMoveToWindow();
            for (auto& s : v.subviews_) did(*s);
        };
        did(*this);
    }
    didMoveToSuperview();
    sup->setNeedsLayout();
    detail::markDisplayDirty();
}

void View::bringSubviewToFront(const View* v) {
    size_t i = indexOf(v);
    // The last subview is the front one, as hitTest assumes. An unknown view or one already in
    // front changes nothing.
    if (i == SIZE_MAX || i + 1 == subviews_.size()) return;
    auto keep = subviews_[i];
    subviews_.erase(subviews_.begin() + long(i));
    subviews_.push_back(std::move(keep));
    detail::markDisplayDirty();
}

void View::sendSubviewToBack(const View* v) {
    size_t i = indexOf(v);
    if (i == SIZE_MAX || i == 0) return;
    auto keep = subviews_[i];
    subviews_.erase(subviews_.begin() + long(i));
    subviews_.insert(subviews_.begin(), std::move(keep));
    detail::markDisplayDirty();
}

void View::exchangeSubviews(size_t a, size_t b) {
    if (a >= subviews_.size() || b >= subviews_.size()) return;
    std::swap(subviews_[a], subviews_[b]);
    detail::markDisplayDirty();
}

bool View::isDescendantOf(const View* v) const {
    // Starts at this view, so a view counts as its own descendant.
    for (const View* p = this; p; p = p->superview_)
        if (p == v) return true;
    return false;
}

View* View::viewWithTag(int tag) {
    // Depth first with this view included: with duplicate tags, the first match in subview order
    // wins.
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (View* found = s->viewWithTag(tag)) return found;
    return nullptr;
}

// ---- appearance ----

void View::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    if (hidden && Responder::firstResponder()) {
        // The focus may lie anywhere below this view, so the whole branch is covered.
        if (auto* v = dynamic_cast<View*>(Responder::firstResponder()); v && v->isDescendantOf(this)) v->resignFirstResponder();
    }
    detail::markDisplayDirty();
    // Called last, with the old and new value, and only for a real change, which is why !hidden is
    // the old value.
    if (onHiddenChanged) onHiddenChanged(!hidden, hidden);
}

void View::setAlpha(double alpha) {
    // Clamped before the comparison, so setting 1.5 on an opaque view counts as no change.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_) return;
    detail::willChange(*this, detail::Prop::Alpha);
    alpha_ = alpha;
    detail::didChange(*this, detail::Prop::Alpha);
    detail::markDisplayDirty();
}

void View::setBackgroundColor(Color c) {
    if (c == background_) return;
    detail::willChange(*this, detail::Prop::Background);
    background_ = c;
    detail::didChange(*this, detail::Prop::Background);
    detail::markDisplayDirty();
}

void View::setClipsToBounds(bool clips) {
    clips_ = clips;
    detail::markDisplayDirty();
}

Color View::tintColor() const {
    // The nearest view with a tint of its own decides, so a change here also shows in subviews
    // without one.
    for (const View* v = this; v; v = v->superview_)
        if (v->hasTint_) return v->tint_;
    return Color::systemBlue();
}

void View::setTintColor(Color c) {
    hasTint_ = true;
    tint_ = c;
    detail::markDisplayDirty();
}

void View::clearTintColor() {
    hasTint_ = false;
    detail::markDisplayDirty();
}

void View::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    setNeedsLayout();
    detail::markDisplayDirty();
}

void View::setCornerRadius(double r) {
    cornerRadius_ = std::max(0.0, r);
    detail::markDisplayDirty();
}

void View::setBorder(double width, Color color) {
    if (std::max(0.0, width) == borderWidth_ && color == borderColor_) return;
    borderWidth_ = std::max(0.0, width);
    borderColor_ = color;
    detail::markDisplayDirty();
}

void View::setShadow(const Shadow& s) {
    shadow_ = s;
    detail::markDisplayDirty();
}

void View::setContents(Image image) {
    // A new picture of the same size in the same place changes only this view's rectangle.
    const bool sameSize = !contents_.isNull() && !image.isNull() && contents_.size() == image.size();
    contents_ = std::move(image);
    // Only where the picture lies (a wide picture fitted into a tall view leaves the bands).
    if (sameSize)
        detail::markDrawingDirty(*this, clips_ || detail::keepsInside(contentsGravity_),
                                 contentRect(contentsGravity_, contents_.size(), bounds()).intersection(bounds()));
    else detail::markDisplayDirty();
}

void View::setBackgroundPattern(Image pattern) {
    pattern_ = std::move(pattern);
    detail::markDisplayDirty();
}

void View::setContentsGravity(ContentMode mode) {
    if (mode == contentsGravity_) return;
    contentsGravity_ = mode;
    detail::markDisplayDirty();
}

void View::setRightToLeft(bool on) {
    detail::rightToLeft = on;
    detail::markDisplayDirty();
}

// One flag for the whole process, not one for each view.
bool View::isRightToLeft() { return detail::rightToLeft; }

// ---- input ----

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> r) {
    if (!r) return;
    // A recognizer belongs to one view at a time. The old owner drops and resets it first, while
    // `r` keeps it alive; adding it to the same view again does nothing.
    if (r->view_ && r->view_ != this) r->view_->removeGestureRecognizer(r.get());
    if (r->view_ == this) return;
    r->view_ = this;
    recognizers_.push_back(std::move(r));
}

void View::removeGestureRecognizer(const GestureRecognizer* r) {
    for (size_t i = 0; i < recognizers_.size(); ++i) {
        if (recognizers_[i].get() != r) continue;
        // The list may hold the last reference, and reset() still needs the object.
        auto keep = recognizers_[i];
        recognizers_.erase(recognizers_.begin() + long(i));
        keep->view_ = nullptr;
        keep->reset();
        return;
    }
}

bool View::pointInside(Point p, const Event*) const {
    // The far edges are outside: with x from 0 to 100, 0 is in and 100 is not, so two views side
    // by side don't both claim their common edge.
    return p.x >= bounds_.minX() && p.x < bounds_.maxX() && p.y >= bounds_.minY() && p.y < bounds_.maxY();
}

View* View::hitTest(Point p, const Event* event) {
    // This view's test comes before its subviews', so a subview gets no hit where it sticks out of
    // a superview that rejects the point.
    if (hidden_ || !interaction_ || alpha_ < 0.01 || !pointInside(p, event)) return nullptr;
    // Walks from front to back, so the topmost of overlapping subviews wins; the view itself
    // answers only if none of them does.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* s = it->get();
        Point q = s->toSuperview().inverted().apply(p);
        if (View* hit = s->hitTest(q, event)) return hit;
    }
    return this;
}

bool View::endEditing(bool force) {
    Responder* r = Responder::firstResponder();
    auto* v = dynamic_cast<View*>(r);
    // No focus in this branch means there is nothing to end, which counts as success.
    if (!v || !v->isDescendantOf(this)) return true;
    if (!force && !v->canResignFirstResponder()) return false;
    // With force the answer is true even if the responder refuses.
    return v->resignFirstResponder() || force;
}

Responder* View::nextResponder() const {
    // A view with a controller hands on to it rather than to its superview.
    if (controller_) return controller_;
    return superview_;
}

// ---- layout ----

void View::markAncestorsForLayout() {
    // Stops at the first ancestor already marked, relying on the ones above it being marked too. A
    // detached branch queues no pass; insertSubview passes its marks on later.
    for (View* p = superview_; p && !p->childNeedsLayout_; p = p->superview_) p->childNeedsLayout_ = true;
    if (window()) detail::scheduleLayoutPass();
}

void View::setNeedsLayout() {
    needsLayout_ = true;
    markAncestorsForLayout();
}

void View::layoutIfNeeded() {
    // The platform lays out from the top: a marked ancestor goes first.
    View* top = this;
    // Only needsLayout_ counts: an ancestor that merely has marked children does not move the
    // starting point up.
    for (View* p = superview_; p; p = p->superview_)
        if (p->needsLayout_) top = p;
    top->layoutTree();
}

void View::layoutTree() {
    if (needsLayout_) {
        // Cleared first, so that a mark set again during layoutSubviews stays for a later pass.
        needsLayout_ = false;
        // Keeps the controller alive across the calls, any of which may drop its last reference.
        std::shared_ptr<ViewController> keep = controller_ ? controller_->shared_from_this() : nullptr;
        if (controller_) controller_->viewWillLayoutSubviews();
        layoutSubviews();
        if (controller_) controller_->viewDidLayoutSubviews();
    }
    // Tested after layoutSubviews, because resizing subviews there marks them, and they are then
    // laid out in this same walk.
    if (!childNeedsLayout_) return;
    childNeedsLayout_ = false;
    // Layout may add or remove subviews: walk a copy.
    std::vector<std::shared_ptr<View>> subs = subviews_;
    // A subview removed or moved elsewhere since the copy was made is passed over.
    for (auto& s : subs)
        if (s->superview_ == this && (s->needsLayout_ || s->childNeedsLayout_)) s->layoutTree();
}

void View::sizeToFit() {
    Size s = sizeThatFits(bounds_.size);
    Rect f = frame();
    // Keeps the frame's origin, so the centre moves when the size changes.
    setFrame({f.origin, s});
}

// Marks the whole display, not just this view's rectangle.
void View::setNeedsDisplay() { detail::markDisplayDirty(); }

// ---- what is shown ----

Point View::presentedCenter() const { return presented_ ? presented_->center : center_; }
// While presented_ exists its values are the ones shown; otherwise the stored ones are.
Rect View::presentedBounds() const { return presented_ ? presented_->bounds : bounds_; }
double View::presentedAlpha() const { return presented_ ? presented_->alpha : alpha_; }
AffineTransform View::presentedTransform() const { return presented_ ? presented_->transform : transform_; }
Color View::presentedBackgroundColor() const { return presented_ ? presented_->background : background_; }

// Built like frame(), but from the presented values, so the two differ while presented_ holds
// other ones.
Rect View::presentedFrame() const {
    Rect b = presentedBounds();
    Point c = presentedCenter();
    Rect local{-b.width() / 2, -b.height() / 2, b.width(), b.height()};
    return presentedTransform().apply(local).offsetBy(c.x, c.y);
}

}  // namespace kit
