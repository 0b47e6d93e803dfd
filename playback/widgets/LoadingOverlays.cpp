/*
 * Two overlays live here. The loading overlay splits each request in two: the caller's thread
 * records the wanted state under the mutex, then sync() on the main thread compares it with what
 * is shown and adds or removes the views. The reload overlay passes clicks outwards: the button
 * reports a finished touch to the dark layer, which hands it to its own delegate.
 */
#include "playback/widgets/LoadingOverlays.h"

#include <algorithm>

#include "kit/RunLoop.h"
#include "playback/widgets/WidgetHost.h"

LoadingView::LoadingView() { setUserInteractionEnabled(false); }

LoadingView::~LoadingView() {
    // Still in a parent it could not be destroyed; only the parent's state is left to restore.
    if (auto parent = shownParent_.lock()) {
        parent->setUserInteractionEnabled(true);
        if (transparent_) transparent_->removeFromSuperview();
    }
}

// Tells what was last asked for, not what is on screen; the two differ until sync() has run.
bool LoadingView::isStart() const {
    std::lock_guard lock(mutex_);
    return isStart_;
}

// Waiting on the main thread for its own queue would never end, hence the inline call there.
// Elsewhere the caller blocks until the work is done, which keeps the captured this valid.
void LoadingView::runOnMainAndWait() {
    kit::RunLoop& main = kit::RunLoop::main();
    if (main.isCurrent())
        sync();
    else
        main.postAndWait([this] { sync(); });
}

void LoadingView::startLoadingWithin(const std::shared_ptr<kit::View>& parent, const kit::Rect& frame, int style) {
    if (!parent) return;
    {
        std::lock_guard lock(mutex_);
        // A second start while one is in force changes nothing: the first parent, frame and style
        // stay.
        if (isStart_) return;
        parentView_ = parent;
        frame_ = frame;
        loadingStyle_ = style;
        isStart_ = true;
    }
    // Not under the lock: the main thread may be waiting for it in a stop of its own.
    runOnMainAndWait();
}

void LoadingView::stopLoading() {
    {
        std::lock_guard lock(mutex_);
        if (!isStart_) return;
        isStart_ = false;
    }
    runOnMainAndWait();
}

// Acts only where wanted and shown differ. If a stop overtakes a start before the main thread gets
// to either, both runs find nothing wanted and nothing shown, and the overlay never appears. The
// state is copied under the lock and the lock released before any view is touched.
void LoadingView::sync() {
    bool want;
    std::shared_ptr<kit::View> parent;
    kit::Rect frame;
    int style;
    {
        std::lock_guard lock(mutex_);
        want = isStart_;
        parent = parentView_.lock();
        frame = frame_;
        style = loadingStyle_;
    }
    const bool shown = indicator_ != nullptr;
    if (want && !shown && parent) {
        setFrame(frame);
        setBackgroundColor(kit::Color::clear());
        setUserInteractionEnabled(false);
        setAutoresizingMask(kit::FlexibleSize | kit::FlexibleMargins);
        // An out-of-range style is pulled to the nearest end: -1 becomes 0, and anything past
        // Large becomes Large.
        const int last = int(kit::ActivityIndicator::Style::Large);
        indicator_ = kit::make<kit::ActivityIndicator>(kit::ActivityIndicator::Style(std::clamp(style, 0, last)));
        indicator_->setFrame({{}, bounds().size});
        indicator_->setAutoresizingMask(kit::FlexibleMargins);
        indicator_->startAnimating();
        addSubview(indicator_);
        parent->addSubview(std::static_pointer_cast<kit::View>(shared_from_this()));
        parent->setUserInteractionEnabled(isNotLockParentView);
        // Kept apart from parentView_, which a new start may overwrite before the old parent has
        // been given its touches back.
        shownParent_ = parent;
        // Has to follow addSubview, since the dimming view is inserted below this one in the same
        // parent.
        if (bkStyle != 0) backgroundEffect(true, *parent);
    } else if (!want && shown) {
        auto self = shared_from_this();  // the parent held the last reference
        removeFromSuperview();
        indicator_->removeFromSuperview();
        indicator_->stopAnimating();
        indicator_.reset();
        if (auto was = shownParent_.lock()) {
            if (bkStyle != 0) backgroundEffect(false, *was);
            was->setUserInteractionEnabled(true);
        }
        shownParent_.reset();
        std::lock_guard lock(mutex_);
        // Another thread may have started again since the state was copied; its new parent must
        // then survive for the sync() that follows.
        if (!isStart_) parentView_.reset();
    }
}

// Style 3 sets both bits, so it softens and dims. The bits are read again when hiding, so bkStyle
// must stay the same while the overlay is shown or its effect is not undone.
void LoadingView::backgroundEffect(bool on, kit::View& parent) {
    if (bkStyle & kSoften) softened_ = on;
    if (!(bkStyle & kDim)) return;
    if (on) {
        transparent_ = kit::make<kit::View>(parent.bounds());
        transparent_->setBackgroundColor(kit::Color::black());
        transparent_->setAlpha(0.5);
        transparent_->setUserInteractionEnabled(false);
        transparent_->setAutoresizingMask(kit::FlexibleSize);
        parent.insertSubviewBelow(transparent_, this);
    } else if (transparent_) {
        transparent_->removeFromSuperview();
        transparent_.reset();
    }
}

ReloadView::ReloadView(const kit::Rect& frame, ReloadViewDelegate* delegate) : kit::View(frame), delegate(delegate) {
    setContents(hostPicture(hostimage::kReload));
}

void ReloadView::touchesBegan(const kit::TouchSet& touches, const kit::Event& event) {
    kit::View::touchesBegan(touches, event);
    setAlpha(kPressedAlpha);
    setTransform(kit::AffineTransform::scale(kPressedScale, kPressedScale));
}

void ReloadView::touchesEnded(const kit::TouchSet& touches, const kit::Event& event) {
    kit::View::touchesEnded(touches, event);
    setTransform(kit::AffineTransform::identity());
    setAlpha(1);
    // Called last, with the normal look already restored, so nothing here touches the button after
    // the delegate has run.
    if (delegate && delegate->answersDidClickReloadView()) delegate->didClickReloadView(*this);
}

ReloadBKView::ReloadBKView(const kit::Rect& frame, ReloadViewDelegate* delegate) : kit::View(frame), delegate(delegate) {
    backdrop_ = kit::make<kit::View>(kit::Rect{{}, bounds().size});
    backdrop_->setBackgroundColor(kit::Color::black());
    backdrop_->setAlpha(0.75);
    backdrop_->setAutoresizingMask(kit::FlexibleSize);
    addSubview(backdrop_);
    // The button reports to this layer, not straight to the outer delegate. In a 300 x 180 layer
    // the 60-wide button lands at (120, 60), and the flexible margins keep it centred on resizing.
    reload_ = kit::make<ReloadView>(
        kit::Rect{(bounds().width() - kButtonSide) / 2, (bounds().height() - kButtonSide) / 2, kButtonSide, kButtonSide},
        this);
    reload_->setBackgroundColor(kit::Color::clear());
    reload_->setAutoresizingMask(kit::FlexibleMargins);
    addSubview(reload_);
}

void ReloadBKView::didClickReloadView(ReloadView& button) {
    if (delegate && delegate->answersDidClickReloadView()) delegate->didClickReloadView(button);
}
