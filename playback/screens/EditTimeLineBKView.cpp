/*
 * Places two handles and the frame between them at the bottom of the view and turns touches into
 * handle moves. A touch that begins on a handle is bound to it by id, with the finger's distance
 * from the handle's centre; moves look the id up, shift that handle and stretch the frame, and the
 * end of the touch drops the binding. The owner can place the handles too, through the same
 * positioning and frame update. Positions are kept nowhere but in the views' frames.
 */
#include "playback/screens/EditTimeLineBKView.h"

#include <algorithm>
#include <utility>

#include "playback/engine/objects/UtilityPB.h"
#include "playback/widgets/WidgetHost.h"

namespace {

// The frame is one point taller than the handles; all three stand on the same bottom line, so only
// its top edge rises above them.
constexpr double kHandleWidth = 30, kHandleHeight = 40, kBorderHeight = 41;

// Height to leave free under the handles; 0 before globalInit, without a delegate or when the
// delegate gives no value.
double bottomReserve(kit::View* view) {
    if (!UtilityPB::exists() || !UtilityPB::shared().delegate) return 0;
    return UtilityPB::shared().delegate->iPhoneXBottomReserve(view).value_or(0);
}

// Later subviews are drawn over earlier ones, so the larger index is the handle on top. A view
// that is not a child gets 0.
size_t indexIn(const kit::View& parent, const kit::View* child) {
    const auto& subs = parent.subviews();
    for (size_t i = 0; i < subs.size(); ++i)
        if (subs[i].get() == child) return i;
    return 0;
}

}  // namespace

// The frame runs from centre to centre: in a view 320 wide the centres are at 15 and 305 and the
// frame is 290 wide. All three start with alpha 0, so tracks() refuses touches until showEditViews
// is called.
EditTimeLineBKView::EditTimeLineBKView(const kit::Rect& frame, EditTimeLineBKViewDelegate* delegate)
    : CustomizedView(frame, 1), delegate_(delegate) {
    const double H = bounds().height(), W = bounds().width(), R = bottomReserve(this);
    auto handle = [&](double x, unsigned mask) {
        auto view = kit::make<CustomizedView>(kit::Rect{x, H - kHandleHeight - R, kHandleWidth, kHandleHeight}, 0);
        view->setBackgroundColor(kit::Color::clear());
        view->setExclusiveTouch(true);
        view->setAutoresizingMask(mask | kit::FlexibleTopMargin | kit::FlexibleBottomMargin);
        view->setAlpha(0);
        return view;
    };
    head_ = handle(0, kit::FlexibleRightMargin);
    tail_ = handle(W - kHandleWidth, kit::FlexibleLeftMargin);
    const double x0 = head_->frame().midX(), x1 = tail_->frame().midX();
    border_ = kit::make<CustomizedView>(kit::Rect{x0, H - kBorderHeight - R, x1 - x0, kBorderHeight}, 0);
    border_->setBackgroundColor(kit::Color::clear());
    border_->setBorder(2, kit::Color::rgb255(253, 131, 8, 0.9));
    border_->setUserInteractionEnabled(false);
    border_->setAutoresizingMask(kit::FlexibleMargins);
    border_->setAlpha(0);
    headPass_ = kit::make<kit::View>(kit::Rect{0, 8, 20, 32});
    tailPass_ = kit::make<kit::View>(kit::Rect{0, 8, 20, 32});
    for (auto& pass : {headPass_, tailPass_}) {
        pass->setBackgroundColor(kit::Color::clear());
        pass->setAutoresizingMask(kit::FlexibleSize);
    }
    head_->addSubview(headPass_);
    tail_->addSubview(tailPass_);
    // Added first so that the frame lies below both handles. The tail, added last, starts above
    // the head.
    addSubview(border_);
    addSubview(head_);
    addSubview(tail_);
}

// x is the handle's centre, not its left edge: x = 100 with a width of 30 puts the origin at 85.
// Nothing limits x to the view's bounds.
void EditTimeLineBKView::setHandleX(kit::View& handle, double x) {
    kit::Rect f = handle.frame();
    f.origin.x = x - f.width() / 2;
    handle.setFrame(f);
}

void EditTimeLineBKView::setHeadEditViewX(double x) {
    if (!head_) return;
    setHandleX(*head_, x);
    updateBorderEditView();
}

void EditTimeLineBKView::setTailEditViewX(double x) {
    if (!tail_) return;
    setHandleX(*tail_, x);
    updateBorderEditView();
}

kit::Point EditTimeLineBKView::headEditViewCenter() const {
    return head_ ? kit::Point{head_->frame().midX(), head_->frame().midY()} : kit::Point{};
}

kit::Point EditTimeLineBKView::tailEditViewCenter() const {
    return tail_ ? kit::Point{tail_->frame().midX(), tail_->frame().midY()} : kit::Point{};
}

kit::Rect EditTimeLineBKView::borderEditViewFrame() const { return border_ ? border_->frame() : kit::Rect{}; }

void EditTimeLineBKView::showEditViews() {
    for (auto* v : {head_.get(), tail_.get(), border_.get()}) v->setAlpha(0.75);
}

void EditTimeLineBKView::hideEditViews() {
    for (auto* v : {head_.get(), tail_.get(), border_.get()}) v->setAlpha(0);
}

void EditTimeLineBKView::enableEditViews() {
    head_->setUserInteractionEnabled(true);
    tail_->setUserInteractionEnabled(true);
}

void EditTimeLineBKView::disableEditViews() {
    head_->setUserInteractionEnabled(false);
    tail_->setUserInteractionEnabled(false);
}

// The state remembers which picture is set (0 none yet, 1 normal, 2 outside), so repeated calls
// during a drag do not ask the host again.
void EditTimeLineBKView::setHeadEditViewBKNormal() {
    if (headState_ == 1) return;
    if (head_) head_->setContents(hostPicture(kNormalImage));
    headState_ = 1;
}

void EditTimeLineBKView::setTailEditViewBKNormal() {
    if (tailState_ == 1) return;
    if (tail_) tail_->setContents(hostPicture(kNormalImage));
    tailState_ = 1;
}

void EditTimeLineBKView::setHeadEditViewBKOutside() {
    if (headState_ == 2) return;
    if (head_) {
        head_->setContents(hostPicture(kHeadOutsideImage));
        // Raises the handle so the other one does not cover its picture; it then also wins a touch
        // where the two overlap.
        bringSubviewToFront(head_.get());
    }
    headState_ = 2;
}

void EditTimeLineBKView::setTailEditViewBKOutside() {
    if (tailState_ == 2) return;
    if (tail_) {
        tail_->setContents(hostPicture(kTailOutsideImage));
        bringSubviewToFront(tail_.get());
    }
    tailState_ = 2;
}

void EditTimeLineBKView::updateBorderEditView() {
    if (!head_ || !tail_ || !border_) return;
    const double x0 = head_->frame().midX(), x1 = tail_->frame().midX();
    kit::Rect f = border_->frame();
    f.origin.x = x0;
    f.size.width = x1 - x0;
    border_->setFrame(f);
}

// Exchanges the roles, not the positions: with the head's centre at 200 and the tail's at 150, the
// view at 150 becomes the head. The touch ids go along, so a finger keeps dragging the same view.
// Equal centres are left alone.
void EditTimeLineBKView::checkEditViewsSwap() {
    if (!head_ || !tail_ || head_->frame().midX() <= tail_->frame().midX()) return;
    std::swap(headTouch_, tailTouch_);
    std::swap(head_, tail_);
    if (delegate_) delegate_->swapHeadEditView(this, head_.get(), tail_.get());
}

bool EditTimeLineBKView::tracks(const kit::View& handle) {
    return handle.alpha() > 0 && handle.isUserInteractionEnabled();
}

void EditTimeLineBKView::touchesBegan(const kit::TouchSet& touches, const kit::Event& event) {
    if (!head_ || !tail_ || touches.empty()) return;
    const kit::Touch* touch = touches.front();
    const kit::Point p = touch->location(this);
    const bool inHead = tracks(*head_) && head_->frame().contains(p);
    const bool inTail = tracks(*tail_) && tail_->frame().contains(p);
    bool takeHead = inHead;
    if (inHead && inTail) takeHead = indexIn(*this, head_.get()) > indexIn(*this, tail_.get());
    else if (!inHead && !inTail) return;
    if (takeHead) {
        headTouch_ = touch->id;
        // The grab offset stops the handle from jumping under the finger: a touch at 112 on a
        // handle centred at 105 gives 7, and a move to 150 then puts the centre at 143.
        headCenterOffset_ = p.x - head_->frame().midX();
        bringSubviewToFront(head_.get());
        if (delegate_) delegate_->beganHeadEditView(this, head_.get());
    } else {
        tailTouch_ = touch->id;
        tailCenterOffset_ = p.x - tail_->frame().midX();
        bringSubviewToFront(tail_.get());
        if (delegate_) delegate_->beganTailEditView(this, tail_.get());
    }
}

void EditTimeLineBKView::touchesMoved(const kit::TouchSet& touches, const kit::Event& event) {
    if (!head_ || !tail_ || touches.empty()) return;
    const kit::Touch* touch = touches.front();
    const double x = touch->location(this).x;
    // Roles are settled before the ids are compared, from the positions the previous move left, so
    // the delegate hears of an exchange before the next move.
    checkEditViewsSwap();
    if (headTouch_ == touch->id) {
        setHandleX(*head_, x - headCenterOffset_);
        if (delegate_) delegate_->movedHeadEditView(this, head_.get());
    } else if (tailTouch_ == touch->id) {
        setHandleX(*tail_, x - tailCenterOffset_);
        if (delegate_) delegate_->movedTailEditView(this, tail_.get());
    }
    updateBorderEditView();
}

void EditTimeLineBKView::touchesEnded(const kit::TouchSet& touches, const kit::Event& event) {
    // Goes through the whole set, since two fingers can hold both handles and lift together.
    for (const kit::Touch* touch : touches) {
        if (headTouch_ == touch->id) {
            headTouch_.reset();
            headCenterOffset_ = 0;
            if (delegate_) delegate_->endedHeadEditView(this, head_.get());
        } else if (tailTouch_ == touch->id) {
            tailTouch_.reset();
            tailCenterOffset_ = 0;
            if (delegate_) delegate_->endedTailEditView(this, tail_.get());
        }
    }
}

// A cancelled drag (a call coming in, a gesture taking the finger) ends like a lifted finger, so
// no handle stays held by a touch that will never move again.
void EditTimeLineBKView::touchesCancelled(const kit::TouchSet& touches, const kit::Event& event) {
    touchesEnded(touches, event);
}
