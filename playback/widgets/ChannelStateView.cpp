/*
 * Builds one cell of a channel grid as three stacked layers: a black back, a centre holding the
 * picture tile and its audio icon, and a front with the add, delete and audio overlays.
 * updateCHState decides which overlay shows and whether the front takes touches; attaching and
 * detaching a channel both run through it. A touch goes from the front's hitTest to one button,
 * whose click climbs from overlay to front layer to cell and then to the grid in
 * channelDynamicalView. Overlays are switched by alpha, and hitTest reads that alpha, so what is
 * drawn and what is touched stay in step.
 */
#include "playback/widgets/ChannelStateView.h"

#include <cmath>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "playback/widgets/WidgetHost.h"

namespace {

constexpr double kPressedAlpha = 0.75, kPressedScale = 0.85;
constexpr double kGlyphLength = 18;
// The horizontal and vertical run of a diagonal stroke 18 long, so the cross's arms match the
// plus's in length.
constexpr double kHalfDiagonal = 12.727922061357855;  // 18 / sqrt 2

// Uses the size of the bounds and ignores their origin: a side of 30 in 100 by 60 gives x 35, y
// 15. A side larger than the bounds gives a negative origin, still centred.
kit::Rect centredSquare(const kit::Rect& bounds, double side) {
    return {(bounds.width() - side) / 2, (bounds.height() - side) / 2, side, side};
}

// The darkened backdrop of an overlay, added to it; it takes no touches.
std::shared_ptr<kit::View> addBackdrop(kit::View& overlay) {
    auto v = kit::make<kit::View>(overlay.bounds());
    v->setBackgroundColor(kit::Color::black().withAlpha(0.75));
    v->setUserInteractionEnabled(false);
    v->setAutoresizingMask(kit::FlexibleSize);
    overlay.addSubview(v);
    return v;
}

// An overlay's round button, centred and kept centred as the overlay resizes.
template <class Button, class Owner>
std::shared_ptr<Button> addCentredButton(kit::View& overlay, Owner* owner) {
    // The size is fixed here; the flexible margins then move the button without stretching it,
    // which keeps the corner radius set in its constructor right.
    auto button = kit::make<Button>(centredSquare(overlay.bounds(), ChannelRoundButton::kSide), owner);
    button->setBackgroundColor(kit::Color::clear());
    button->setAutoresizingMask(kit::FlexibleMargins);
    overlay.addSubview(button);
    return button;
}

void showPressed(kit::View& v) {
    v.setAlpha(kPressedAlpha);
    v.setTransform(kit::AffineTransform::scale(kPressedScale, kPressedScale));
}

// Sets identity and full opacity instead of restoring earlier values, so a button given its own
// transform or alpha would lose it after a press.
void showReleased(kit::View& v) {
    v.setTransform(kit::AffineTransform::identity());
    v.setAlpha(1);
}

}  // namespace

// ---- buttons ----

ChannelRoundButton::ChannelRoundButton(const kit::Rect& frame, double borderWidth) : kit::View(frame) {
    // Half the width gives a circle only for a square frame, and it is not recomputed on a later
    // resize.
    setCornerRadius(frame.width() / 2);
    setBorder(borderWidth, kit::Color::lightGray());
}

void ChannelRoundButton::layoutSubviews() {
    // Layout passes that leave the size alone skip the redraw; a press changes the transform, not
    // this size.
    if (bounds().size == drawnSize_) return;
    drawnSize_ = bounds().size;
    drawThreadRect(*this, bounds());
}

void ChannelRoundButton::press() { showPressed(*this); }
void ChannelRoundButton::release() { showReleased(*this); }

ChannelAddView::ChannelAddView(const kit::Rect& frame, ChannelAddViewDelegate* d) : ChannelRoundButton(frame, 3), delegate(d) {}

// Draws a plus from two strokes crossing at the middle: with a side of 30, the horizontal one runs
// from x 6 to 24 at y 15.
void ChannelAddView::drawInternalRect(kit::Canvas& canvas, const kit::Rect&) {
    const double w = bounds().width(), h = bounds().height();
    canvas.drawLine({(w - kGlyphLength) / 2, h / 2}, {(w + kGlyphLength) / 2, h / 2}, strokeColor(), 2);
    canvas.drawLine({w / 2, (h - kGlyphLength) / 2}, {w / 2, (h + kGlyphLength) / 2}, strokeColor(), 2);
}

void ChannelAddView::touchesBegan(const kit::TouchSet&, const kit::Event&) {
    if (!isHidden()) press();
}

void ChannelAddView::touchesEnded(const kit::TouchSet& touches, const kit::Event&) {
    if (isHidden()) return;
    release();
    if (touches.empty()) return;
    // The negative inset grows the bounds on each side, so a finger lifting slightly outside still
    // counts. The check is needed because the front layer's hitTest hands this button touches from
    // anywhere in the cell.
    const kit::Rect reach = bounds().insetBy(-kClickTolerance, -kClickTolerance);
    if (reach.contains(touches.front()->location(this)) && delegate) delegate->didClickChannelAddView(*this);
}

ChannelDeleteView::ChannelDeleteView(const kit::Rect& frame, ChannelSubView* owner) : ChannelRoundButton(frame, 3), owner_(owner) {}

// Finds the corner gap along the diagonal, then turns it into an equal x and y offset. For 30 by
// 30 the diagonal is about 42.43, d is (42.43 - 18) / 2 = 12.21 and e is 8.64, so each stroke
// spans 8.64 to 21.36. The cross is centred only in a square.
void ChannelDeleteView::drawInternalRect(kit::Canvas& canvas, const kit::Rect&) {
    const double w = bounds().width(), h = bounds().height();
    const float d = (std::sqrt(float(w * w + h * h)) - float(kGlyphLength)) / 2;
    const double e = std::sqrt(double(d) * d / 2);
    canvas.drawLine({e, e}, {e + kHalfDiagonal, e + kHalfDiagonal}, strokeColor(), 2);
    canvas.drawLine({w - e, e}, {w - e - kHalfDiagonal, e + kHalfDiagonal}, strokeColor(), 2);
}

void ChannelDeleteView::touchesBegan(const kit::TouchSet&, const kit::Event&) { press(); }

void ChannelDeleteView::touchesEnded(const kit::TouchSet& touches, const kit::Event& event) {
    kit::View::touchesEnded(touches, event);  // the overlay toggles its selection first
    release();
    // No distance is tested here, unlike the add button: lifting the finger anywhere counts,
    // provided the button still sits in its owner.
    if (owner_ && superview() == owner_) owner_->didClickChannelDeleteView(*this);
}

ChannelSubView::ChannelSubView(const kit::Rect& frame, ChannelAddViewDelegate* d) : kit::View(frame), delegate(d) {
    // The backdrop goes in first so that the button lies above it.
    bkView_ = addBackdrop(*this);
    channelDeleteView_ = addCentredButton<ChannelDeleteView>(*this, this);
}

void ChannelSubView::touchesEnded(const kit::TouchSet&, const kit::Event&) { selected_ = !selected_; }

void ChannelSubView::didClickChannelDeleteView(kit::View& button) {
    if (delegate) delegate->didClickChannelDeleteView(button);
}

ChannelAudioSelectView::ChannelAudioSelectView(const kit::Rect& frame, ChannelAudioView* owner)
    : kit::View(frame), channelAudioView(owner) {
    setContents(hostPicture(hostimage::kAudioOff));
    setCornerRadius(frame.width() / 2);
    setBorder(1, kit::Color::lightGray());
}

// Changes the flag and picture without telling the grid; touchesEnded does that separately. Code
// can therefore reset the button, as removeChannel does, without causing an audio selection.
void ChannelAudioSelectView::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    setContents(hostPicture(selected ? hostimage::kAudioOn : hostimage::kAudioOff));
}

// Climbs from button to overlay, front layer, cell and grid, and does nothing if a link is null.
// The grid comes from channelDynamicalView, not from the grid_ pointer given to the cell's
// constructor.
void ChannelAudioSelectView::setValueFrontToBack(bool flag) {
    ChannelFrontStateView* front = channelAudioView ? channelAudioView->channelFrontStateView : nullptr;
    ChannelStateView* cell = front ? front->channelStateView : nullptr;
    ChannelCellGrid* grid = cell ? cell->channelDynamicalView : nullptr;
    if (grid) grid->setAudioSelection(flag, this);
}

// A hidden button (a channel without audio) still receives the overlay's touches; it ignores
// them, so such a channel cannot be chosen for audio.
void ChannelAudioSelectView::touchesBegan(const kit::TouchSet&, const kit::Event&) {
    if (!isHidden()) showPressed(*this);
}

void ChannelAudioSelectView::touchesEnded(const kit::TouchSet&, const kit::Event&) {
    if (isHidden()) return;
    showReleased(*this);
    // The new state is set before the grid is told, so the grid can read it from the button it
    // receives.
    setSelected(!selected_);
    setValueFrontToBack(true);
}

ChannelAudioView::ChannelAudioView(const kit::Rect& frame, ChannelFrontStateView* front)
    : kit::View(frame), channelFrontStateView(front) {
    bkView_ = addBackdrop(*this);
    select_ = addCentredButton<ChannelAudioSelectView>(*this, this);
}

void ChannelAudioView::layoutSubviews() { select_->setCenter({bounds().width() / 2, bounds().height() / 2}); }

AudioView::AudioView(const kit::Rect& frame) : kit::View(frame) { setContents(hostPicture(hostimage::kAudioSelect)); }

// ---- front layer ----

ChannelFrontStateView::ChannelFrontStateView(const kit::Rect& frame, bool valid) : kit::View(frame) {
    add_ = kit::make<ChannelAddView>(centredSquare(bounds(), ChannelRoundButton::kSide), this);
    add_->setAutoresizingMask(kit::FlexibleMargins);
    // Hiding leaves the alpha alone, so hitTest can still return this button in an invalid cell;
    // its touch handlers then ignore the touch.
    add_->setHidden(!valid);
    sub_ = kit::make<ChannelSubView>(kit::Rect{{}, bounds().size}, this);
    audio_ = kit::make<ChannelAudioView>(kit::Rect{{}, bounds().size}, this);
    for (kit::View* overlay : {static_cast<kit::View*>(sub_.get()), static_cast<kit::View*>(audio_.get())}) {
        overlay->setAutoresizingMask(kit::FlexibleMargins);
        // Both overlays start transparent, which keeps hitTest from choosing them until a state
        // shows them.
        overlay->setAlpha(0);
    }
    addSubview(add_);
    addSubview(sub_);
    addSubview(audio_);
}

void ChannelFrontStateView::layoutSubviews() {
    sub_->setFrame({{}, bounds().size});
    audio_->setFrame({{}, bounds().size});
}

// Picks a target by which overlay is opaque, not by where the finger is, so the whole cell acts as
// the button's touch area. Add wins over delete, and delete over audio; an overlay left visible
// would take the touches of those after it.
kit::View* ChannelFrontStateView::hitTest(kit::Point p, const kit::Event* event) {
    // With interaction off, as in states 1 and 5, the layer declines the touch and leaves it to
    // the views beneath.
    if (isHidden() || !isUserInteractionEnabled() || alpha() < 0.01 || !pointInside(p, event)) return nullptr;
    if (add_->alpha() != 0) return add_.get();
    if (sub_->alpha() != 0) return &sub_->channelDeleteView();
    if (audio_->alpha() != 0) return &audio_->channelAudioSelectView();
    return kit::View::hitTest(p, event);
}

void ChannelFrontStateView::hideCHSubViews() {
    // The selection is cleared along with the alpha, so the overlay is unselected when it next
    // appears.
    sub_->setAlpha(0);
    sub_->setSelectState(false);
}

void ChannelFrontStateView::showCHAudioView() {
    audio_->channelAudioSelectView().setHidden(false);
    audio_->setAlpha(1);
}

// The same dark overlay as for audio selection, but with its button hidden. hitTest still returns
// that button, which ignores the touch, so the cell is dimmed and cannot be selected.
void ChannelFrontStateView::showCHAudioViewBK() {
    audio_->channelAudioSelectView().setHidden(true);
    audio_->setAlpha(1);
}

void ChannelFrontStateView::didClickChannelAddView(kit::View& button) {
    if (channelStateView && superview() == channelStateView) channelStateView->didClickChannelAddView(button);
}

void ChannelFrontStateView::didClickChannelDeleteView(kit::View& button) {
    if (channelStateView && superview() == channelStateView) channelStateView->didClickChannelDeleteView(button);
}

// ---- the cell ----

std::shared_ptr<ChannelStateView> ChannelStateView::create(const kit::Rect& frame, ChannelCellGrid* grid, bool valid) {
    // attachCHNum uses the grid without a null test, so a cell is refused here when there is none.
    if (!grid) return nullptr;
    return kit::make<ChannelStateView>(frame, grid, valid);
}

ChannelStateView::ChannelStateView(const kit::Rect& frame, ChannelCellGrid* grid, bool valid) : kit::View(frame), grid_(grid) {
    setBorder(1, kit::Color::lightGray());
    setClipsToBounds(true);
    PlaybackWidgetHost* host = playbackWidgetHost();
    // Without a host the picture keeps its proportions.
    setContentsGravity(host && host->pictureFill() ? kit::ContentMode::ScaleToFill : kit::ContentMode::ScaleAspectFit);
    setBackgroundColor(kit::Color::black().withAlpha(0.5));
    setAutoresizingMask(kit::AutoresizeNone);
    tap_ = std::make_shared<kit::TapGestureRecognizer>([this](kit::GestureRecognizer&) { tapChannelStateView(); });
    // The delegate filters single taps through shouldReceiveTouch; the double-tap recognizer gets
    // none, so the cell's state does not hold it back. Neither is attached here: the
    // change...Enable methods do that.
    tap_->delegate = this;
    doubleTap_ = std::make_shared<kit::TapGestureRecognizer>([this](kit::GestureRecognizer&) { doubleTapView(); });
    doubleTap_->numberOfTapsRequired = 2;

    const kit::Rect inside{{}, bounds().size};
    back_ = kit::make<kit::View>(inside);
    back_->setBackgroundColor(kit::Color::black());
    centre_ = kit::make<kit::View>(inside);
    front_ = kit::make<ChannelFrontStateView>(inside, valid);
    front_->channelStateView = this;
    for (kit::View* layer : {back_.get(), centre_.get(), static_cast<kit::View*>(front_.get())})
        layer->setAutoresizingMask(kit::FlexibleSize);
    // The order of adding is the stacking order, so the front layer must come last to cover the
    // tile.
    addSubview(back_);
    addSubview(centre_);
    addSubview(front_);
}

ChannelStateView::~ChannelStateView() {
    vm_log("ChannelStateView -- dealloc");
    // The recognizer is shared and may outlive the cell, so its pointer back is cleared.
    tap_->delegate = nullptr;
}

void ChannelStateView::layoutSubviews() {
    const kit::Rect inside{{}, bounds().size};
    back_->setFrame(inside);
    centre_->setFrame(inside);
    front_->setFrame(inside);
    // Puts the 30 by 30 icon 4 from the top and right edges: at width 200 it spans x 166 to 196.
    // It must follow the centre layer's new frame, whose width it reads.
    if (audioView_) audioView_->setFrame({centre_->bounds().width() - 34, 4, 30, 30});
}

// State 0 offers the add button, 1 shows the bare tile, 2 the delete overlay, 3 audio selection, 4
// the dimmed audio overlay without its button, and 5 hides every overlay. Other numbers are stored
// but change no view.
void ChannelStateView::updateCHState(int state) {
    chState_ = state;
    ChannelFrontStateView& f = *front_;
    switch (state) {
        case 0:
            f.setUserInteractionEnabled(true);
            f.showCHAddView();
            f.hideCHSubViews();
            f.hideCHAudioViews();
            hideAudioView();
            break;
        case 1:
            f.setUserInteractionEnabled(false);
            f.hideCHAddViews();
            f.hideCHSubViews();
            f.hideCHAudioViews();
            showAudioView();
            break;
        case 2:
            f.setUserInteractionEnabled(true);
            f.showCHSubView();
            showAudioView();
            break;
        case 3:
            f.setUserInteractionEnabled(true);
            // Neither audio state hides the add or delete overlay here, and hitTest prefers those.
            // States 1 and 5 are the ones that clear them.
            f.showCHAudioView();
            hideAudioView();
            break;
        case 4:
            f.setUserInteractionEnabled(true);
            f.showCHAudioViewBK();
            hideAudioView();
            break;
        case 5:
            f.setUserInteractionEnabled(false);
            f.hideCHAddViews();
            f.hideCHSubViews();
            f.hideCHAudioViews();
            hideAudioView();
            break;
        default: break;
    }
}

// Ignores negative numbers and a cell that already has a tile, so a channel must be removed before
// another is attached. Channel 0 is accepted.
void ChannelStateView::attachCHNum(int ch, bool animated) {
    if (ch < 0 || channelView_ || !centre_) return;
    // Channel 5 gives "CH5", while channel 0 or a grid of switch type 1 gives no caption. A title
    // from the grid replaces either result.
    std::string caption = ch != 0 && grid_->channelSwitchType() != 1 ? "CH" + std::to_string(ch) : "";
    if (auto title = grid_->chStringFromChNum(ch)) caption = *title;

    channelView_ = kit::make<ChannelView>(kit::Rect{{}, centre_->bounds().size});
    channelView_->setBackgroundColor(kit::Color::black());
    channelView_->channelStateView = this;
    channelView_->setCHOsdString(caption);
    channelView_->setAutoresizingMask(kit::FlexibleSize);
    centre_->addSubview(channelView_);

    audioView_ = kit::make<AudioView>(kit::Rect{centre_->bounds().width() - 34, 4, 30, 30});
    audioView_->setBackgroundColor(kit::Color::clear());
    // Alpha marks whether the channel has the audio icon, while the hidden flag follows the cell's
    // state. The icon shows only when both allow it, so state changes do not lose the mark.
    audioView_->setAlpha(0);
    audioView_->setUserInteractionEnabled(false);
    audioView_->setAutoresizingMask(kit::FlexibleMargins);
    centre_->addSubview(audioView_);
    chNum_ = ch;

    if (!animated) return updateCHState(1);
    // Made transparent before the animation so that the fade has a start to rise from.
    channelView_->setAlpha(0);
    std::shared_ptr<ChannelView> tile = channelView_;
    kit::AnimationOptions ease;
    ease.curve = kit::AnimationCurve::EaseOut;
    kit::animate(kAttachFade, [this, tile] {
        tile->setAlpha(1);
        updateCHState(1);
    }, {}, ease);
}

// Leaves chState_ alone; detachCHAnimated sets the state before calling this.
void ChannelStateView::removeChannel() {
    if (channelView_) channelView_->removeFromSuperview();
    if (audioView_) audioView_->removeFromSuperview();
    channelView_.reset();
    audioView_.reset();
    front_->channelAudioView().channelAudioSelectView().setSelected(false);
    chNum_ = 0;
}

void ChannelStateView::detachCHAnimated(bool animated) {
    if (!channelView_) return;
    // A channel removed under the delete overlay leaves the cell in state 5, with no overlay; from
    // any other state the cell goes to 0 and offers the add button.
    const int next = chState_ == 2 ? 5 : 0;
    if (!animated) {
        updateCHState(next);
        return removeChannel();
    }
    std::shared_ptr<ChannelView> tile = channelView_;
    // The cell may be destroyed before the fade ends, so the completion holds it weakly and does
    // nothing if it is gone. The tile is held strongly, which keeps the comparison below valid.
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::AnimationOptions ease;
    ease.curve = kit::AnimationCurve::EaseOut;
    kit::animate(kAttachFade, [this, tile, next] {
        tile->setAlpha(0);
        updateCHState(next);
    }, [weak, tile](bool) {
        auto self = std::static_pointer_cast<ChannelStateView>(weak.lock());
        // A channel attached again during the fade keeps its new tile.
        if (self && self->channelView_ == tile) self->removeChannel();
    }, ease);
}

void ChannelStateView::setContents(kit::Image picture) {
    if (!channelView_) return;
    PlaybackWidgetHost* host = playbackWidgetHost();
    // In this mode a hidden cell drops the picture, so its tile keeps what it had.
    if (host && host->is16CutMode() && isHidden()) return;
    channelView_->setContents(std::move(picture));
}

void ChannelStateView::startZoomView() {
    if (channelView_) channelView_->startZoomView();
}

void ChannelStateView::stopZoomView() {
    if (channelView_) channelView_->stopZoomView();
}

void ChannelStateView::switchContentsGravity(kit::ContentMode gravity) {
    if (channelView_) channelView_->switchContentsGravity(gravity);
}

void ChannelStateView::handleRotate(bool after) {
    if (channelView_) channelView_->handleRotate(after);
}

void ChannelStateView::changeTapEnable(bool enable) {
    // Repeating the current setting returns early, so the recognizer is not added or removed
    // twice.
    if (enable == enableTap_) return;
    enableTap_ = enable;
    enable ? addGestureRecognizer(tap_) : removeGestureRecognizer(tap_.get());
}

void ChannelStateView::changeDoubleTapEnable(bool enable) {
    if (enable == enableDoubleTap_) return;
    enableDoubleTap_ = enable;
    enable ? addGestureRecognizer(doubleTap_) : removeGestureRecognizer(doubleTap_.get());
}

void ChannelStateView::tapChannelStateView() {
    // A single tap is passed on only while the cell sits directly in the grid's own view; a double
    // tap needs just the grid pointer.
    if (channelDynamicalView && superview() == channelDynamicalView->gridView()) channelDynamicalView->tapChannelStateView(*this);
}

void ChannelStateView::doubleTapView() {
    if (channelDynamicalView) channelDynamicalView->doubleTapChannelStateView(*this);
}

void ChannelStateView::didClickChannelAddView(kit::View& button) {
    if (channelDynamicalView) channelDynamicalView->channelStateViewDidClickChannelAddView(*this, button);
}

void ChannelStateView::didClickChannelDeleteView(kit::View& button) {
    if (channelDynamicalView) channelDynamicalView->channelStateViewDidClickChannelDeleteView(*this, button);
}

void ChannelStateView::showAudioView() {
    if (audioView_) audioView_->setHidden(false);
}

void ChannelStateView::hideAudioView() {
    if (audioView_) audioView_->setHidden(true);
}

void ChannelStateView::setAudioView() {
    if (audioView_) audioView_->setAlpha(1);
}

void ChannelStateView::resetAudioView() {
    if (audioView_) audioView_->setAlpha(0);
}

// Filters the single tap: states 0 and 2 to 4 leave touches to the overlay buttons, and state 5
// takes no tap either. Numbers above 5, which updateCHState stores without changing views, do
// allow it.
bool ChannelStateView::shouldReceiveTouch(kit::GestureRecognizer&, const kit::Touch&) { return chState_ == 1 || chState_ > 5; }
