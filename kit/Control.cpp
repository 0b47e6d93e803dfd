/*
 * Turns touches into control events, keeps the enabled, selected and highlighted state, and shows
 * pictures and buttons accordingly. A control follows one touch by its id from touch down to
 * release or cancel, updates its highlight on the way, and then runs the actions registered for
 * the resulting event bits. A changed state ends in stateDidChange(), which Button answers with
 * refresh(): it copies the title, colour and picture for the new state into its label and image
 * view. Button layout then measures those two subviews, so they must be refreshed before they are
 * placed. Image views show a still picture or step through frames on a repeating timer.
 */
#include "kit/Control.h"

#include <algorithm>
#include <cmath>

#include "kit/Canvas.h"
#include "kit/Timer.h"
#include "kit/detail/Presented.h"

namespace kit {

// ---- control ----

int Control::addAction(unsigned events, Action action) {
    // Ids count up from 1 and a removed one is not handed out again, so a stale id can't remove
    // someone else's action.
    int id = nextId_++;
    actions_.push_back({id, events, std::move(action)});
    return id;
}

void Control::removeAction(int id) {
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [id](const Entry& e) { return e.id == id; }),
                   actions_.end());
}

void Control::removeActions(unsigned events) {
    // Only the given bits are cleared. An action added for TouchDown and TouchUpInside (0x41)
    // stays with 0x40 after TouchDown is removed; the entry is erased once no bit is left.
    for (auto& e : actions_) e.events &= ~events;
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](const Entry& e) { return e.events == 0; }),
                   actions_.end());
}

bool Control::hasActions(unsigned events) const {
    return std::any_of(actions_.begin(), actions_.end(), [events](const Entry& e) { return e.events & events; });
}

void Control::sendActions(unsigned events) {
    // An action may release the last outside owner of this control; this reference keeps it alive
    // until the loop ends. The control must therefore be owned by a shared_ptr.
    auto keep = shared_from_this();
    std::vector<Entry> copy = actions_;  // an action may add or remove actions
    // Working from the copy, an action removed during the loop still runs this time and an added
    // one waits for the next send. Each entry is called once per send, even when several of its
    // bits match.
    for (auto& e : copy)
        if (e.events & events) e.action(*this);
}

// The bits combine: a control both highlighted and selected answers 1 | 4 = 5, which is the key
// Button looks up first.
unsigned Control::state() const {
    unsigned s = StateNormal;
    if (highlighted_) s |= StateHighlighted;
    if (!enabled_) s |= StateDisabled;
    if (selected_) s |= StateSelected;
    return s;
}

void Control::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    // Written directly and not through setHighlighted(), so stateDidChange() runs once for both
    // changes. A touch under way stays tracked, but touchesEnded() sends no event for it while the
    // control is disabled.
    if (!on) highlighted_ = false;
    stateDidChange();
}

void Control::setSelected(bool on) {
    if (on == selected_) return;
    selected_ = on;
    stateDidChange();
}

void Control::setHighlighted(bool on) {
    if (on == highlighted_) return;
    highlighted_ = on;
    stateDidChange();
}

void Control::setContentHorizontalAlignment(HorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
}

void Control::setContentVerticalAlignment(VerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
}

namespace {

// Null means the followed touch is not part of this event, and the handlers then ignore the event.
Touch* find(const TouchSet& set, uint64_t id) {
    for (Touch* t : set)
        if (t->id == id) return t;
    return nullptr;
}

}  // namespace

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
    if (!enabled_ || tracking_) return;
    // The set must hold at least one touch. When several begin together, only the first is
    // followed.
    Touch* t = touches.front();
    auto keep = shared_from_this();
    trackedTouch_ = t->id;
    // Answering false turns off the continue, end and cancel hooks for this touch, but its drag
    // and up events are still sent because trackedTouch_ keeps its id.
    tracking_ = beginTracking(*t, event);
    inside_ = true;
    setHighlighted(true);
    sendActions(TouchDown | (t->tapCount > 1 ? unsigned(TouchDownRepeat) : 0u));
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
    Touch* t = find(touches, trackedTouch_);
    if (!t || !enabled_) return;
    auto keep = shared_from_this();
    // The slop widens the bounds on all four sides: a 100 by 40 control at origin 0, 0 counts
    // touches from x -70 to 170 and y -70 to 110 as inside.
    bool inside = bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(t->location(this));
    unsigned events = inside ? TouchDragInside : TouchDragOutside;
    // Enter and exit are added only on the move that crosses the widened edge, so this comparison
    // must come before inside_ is updated.
    if (inside != inside_) events |= inside ? TouchDragEnter : TouchDragExit;
    inside_ = inside;
    setHighlighted(inside);
    // Once this answers false the hook is not called again for the touch, though the drag events
    // go on.
    if (tracking_) tracking_ = continueTracking(*t, event);
    sendActions(events);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
    Touch* t = find(touches, trackedTouch_);
    if (!t) return;
    auto keep = shared_from_this();
    // Worked out afresh from where the finger lifted, as it may have moved since the last move
    // event.
    bool inside = bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(t->location(this));
    if (tracking_) endTracking(t, &event);
    // Tracking and highlight are cleared before the actions run, so an action sees the control at
    // rest and may change its state without having it overwritten here.
    tracking_ = false;
    trackedTouch_ = 0;
    setHighlighted(false);
    if (enabled_) sendActions(inside ? (TouchUpInside | PrimaryActionTriggered) : TouchUpOutside);
    // Cleared after the actions, so during them isTouchInside() still answers for the last touch
    // down or move.
    inside_ = false;
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (!find(touches, trackedTouch_)) return;
    auto keep = shared_from_this();
    if (tracking_) cancelTracking(&event);
    tracking_ = false;
    trackedTouch_ = 0;
    inside_ = false;
    setHighlighted(false);
    // Sent even when the control was disabled during the touch, unlike the up events, so an action
    // that started something on touch down can still end it.
    sendActions(TouchCancel);
}

// ---- image view ----

ImageView::ImageView(Image image) {
    // A picture placed inside a control, as in Button, must not take the touches meant for that
    // control.
    setUserInteractionEnabled(false);
    // The size has to be read before the image is moved from below.
    Size s = image.size();
    setFrame({0, 0, s.width, s.height});
    image_ = std::move(image);
}

ImageView::~ImageView() {
    // Stops the timer along with the view, instead of at its next tick, when the callback would
    // find its weak pointer empty.
    if (timer_) timer_->invalidate();
}

void ImageView::setImage(Image image) {
    // A new picture of the same size (a video's next one) changes only this view's rectangle.
    const bool sameSize = !image_.isNull() && !image.isNull() && image_.size() == image.size();
    image_ = std::move(image);
    // Equal sizes fill the same rectangle, so redrawing it covers the old picture too. Otherwise
    // the old picture may reach beyond the new one, and the whole view is redrawn.
    if (sameSize)
        detail::markDrawingDirty(*this, clipsToBounds() || detail::keepsInside(contentMode()),
                                 contentRect(contentMode(), image_.size(), bounds()).intersection(bounds()));
    else setNeedsDisplay();
}

void ImageView::setHighlightedImage(Image image) {
    highlightedImage_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool on) {
    highlighted_ = on;
    setNeedsDisplay();
}

void ImageView::setAnimationImages(std::vector<Image> images, double duration, int repeatCount) {
    // Stop first: the timer callback indexes frames_, which is about to be replaced. The new
    // frames wait for startAnimating().
    stopAnimating();
    frames_ = std::move(images);
    // Four pictures over 2 seconds get 0.5 seconds each. An empty list gives 0, which
    // startAnimating() refuses.
    frameDuration_ = frames_.empty() ? 0 : duration / double(frames_.size());
    repeatCount_ = repeatCount;
}

void ImageView::startAnimating() {
    // A call while already running is ignored and does not restart the sequence.
    if (frames_.empty() || frameDuration_ <= 0 || timer_) return;
    frame_ = 0;
    shown_ = 0;
    // The callback holds the view weakly, since a strong pointer in a timer that the view itself
    // owns would keep both alive.
    std::weak_ptr<View> weak = weak_from_this();
    timer_ = Timer::scheduled(compat::Nanos(int64_t(frameDuration_ * 1e9)), true, [weak](Timer& t) {
        auto self = std::static_pointer_cast<ImageView>(weak.lock());
        if (!self) return t.invalidate();
        self->frame_ = (self->frame_ + 1) % self->frames_.size();
        // A round counts when the frame wraps to 0: three frames with a repeat count of 2 stop on
        // the sixth tick. A repeat count of 0 skips the counting.
        if (self->frame_ == 0 && self->repeatCount_ > 0 && ++self->shown_ >= self->repeatCount_) self->stopAnimating();
        self->setNeedsDisplay();
    });
    setNeedsDisplay();
}

void ImageView::stopAnimating() {
    if (timer_) timer_->invalidate();
    // displayedImage() and isAnimatingImages() test this pointer, so resetting it is what brings
    // the still picture back.
    timer_.reset();
    frame_ = 0;
    setNeedsDisplay();
}

// A running animation wins over the highlighted picture, which wins over the plain one.
const Image& ImageView::displayedImage() const {
    if (timer_ && !frames_.empty()) return frames_[frame_ % frames_.size()];
    if (highlighted_ && !highlightedImage_.isNull()) return highlightedImage_;
    return image_;
}

void ImageView::draw(Canvas& canvas, const Rect&) {
    const Image& img = displayedImage();
    if (img.isNull()) return;
    Rect b = bounds();
    Rect r = contentRect(contentMode(), img.size(), b);
    // The 0.01 allows for rounding, so a picture that just fits on the right and bottom is not
    // clipped.
    bool spills = !b.contains(r.origin) || r.maxX() > b.maxX() + 0.01 || r.maxY() > b.maxY() + 0.01;
    if (spills && clipsToBounds()) {
        canvas.save();
        canvas.clipToRect(b);
    }
    canvas.drawImage(img, r, 1, Filter::Good, tintColor());
    // Must test the same condition as the save above, or the canvas states no longer pair up.
    if (spills && clipsToBounds()) canvas.restore();
}

// ---- button ----

Button::Button(Type type) : Button(Rect{}, type) {}

Button::Button(const Rect& frame, Type type) : Control(frame), type_(type) {
    // Both subviews must exist before any setImage() below, because that calls refresh(), which
    // uses them.
    titleLabel_ = make<Label>();
    titleLabel_->setFont(type == Type::System ? Font::system(15) : Font::system(15));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
    imageView_ = make<ImageView>();
    imageView_->setContentMode(ContentMode::Center);
    addSubview(imageView_);
    addSubview(titleLabel_);
    // Only Custom gets a colour of its own; the other types have no entry and fall through to the
    // tint in titleColor().
    if (type == Type::Custom) titleColors_[StateNormal] = Color::white();
    if (type == Type::DetailDisclosure || type == Type::InfoLight) {
        setImage(Image::named("kit_info").withRenderingMode(Image::RenderingMode::Template));
        // Only an empty frame takes the default size; a frame given by the caller is kept.
        if (frame.isEmpty()) setFrame({frame.x(), frame.y(), 22, 22});
    } else if (type == Type::ContactAdd) {
        setImage(Image::named("kit_add").withRenderingMode(Image::RenderingMode::Template));
        if (frame.isEmpty()) setFrame({frame.x(), frame.y(), 22, 22});
    } else if (type == Type::Close) {
        setImage(Image::named("kit_close").withRenderingMode(Image::RenderingMode::Template));
        if (frame.isEmpty()) setFrame({frame.x(), frame.y(), 30, 30});
    }
    // Custom and System buttons have not gone through setImage() above, so the subviews get their
    // first contents here.
    refresh();
}

// Tries the exact combination, then Selected, Highlighted, Disabled and Normal in turn. For state
// 5 with values for Normal, Highlighted and Selected, Selected wins. Null means not even Normal
// has a value.
template <class T> const T* Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
    auto it = m.find(state);
    if (it != m.end()) return &it->second;
    if (state & StateSelected) {
        if ((it = m.find(StateSelected)) != m.end()) return &it->second;
    }
    if (state & StateHighlighted) {
        if ((it = m.find(StateHighlighted)) != m.end()) return &it->second;
    }
    if (state & StateDisabled) {
        if ((it = m.find(StateDisabled)) != m.end()) return &it->second;
    }
    it = m.find(StateNormal);
    return it == m.end() ? nullptr : &it->second;
}

void Button::setTitle(std::string title, unsigned state) {
    titles_[state] = std::move(title);
    refresh();
}

std::string Button::title(unsigned state) const {
    const std::string* t = lookup(titles_, state);
    return t ? *t : std::string();
}

void Button::setTitleColor(Color color, unsigned state) {
    titleColors_[state] = color;
    refresh();
}

Color Button::titleColor(unsigned state) const {
    const Color* c = lookup(titleColors_, state);
    if (c) return *c;
    // Reached only without a Normal colour, as lookup() falls back to that first; a Custom
    // button's white therefore also serves when disabled.
    if (state & StateDisabled) return Color::gray(0.5, 0.6);
    return tintColor();
}

void Button::setImage(Image image, unsigned state) {
    // An empty image is an entry too: lookup() finds it before Normal's, so that state shows no
    // picture.
    images_[state] = std::move(image);
    refresh();
}

Image Button::image(unsigned state) const {
    const Image* i = lookup(images_, state);
    return i ? *i : Image();
}

void Button::setBackgroundImage(Image image, unsigned state) {
    backgrounds_[state] = std::move(image);
    refresh();
}

Image Button::backgroundImage(unsigned state) const {
    const Image* i = lookup(backgrounds_, state);
    return i ? *i : Image();
}

void Button::setContentEdgeInsets(EdgeInsets e) {
    contentInsets_ = e;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(EdgeInsets e) {
    titleInsets_ = e;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(EdgeInsets e) {
    imageInsets_ = e;
    setNeedsLayout();
}

void Button::stateDidChange() { refresh(); }

namespace {

// Used by both refresh() and draw(), so the two agree on the colour. A pressed System button keeps
// a fifth of its alpha: 1 becomes 0.2.
Color shownTitleColor(const Button& b) {
    Color c = b.titleColor(b.state());
    if (b.buttonType() == Button::Type::System && b.isHighlighted()) c = c.withAlpha(c.a * 0.2);
    return c;
}

}  // namespace

void Button::refresh() {
    unsigned s = state();
    titleLabel_->setText(title(s));
    titleLabel_->setTextColor(shownTitleColor(*this));
    Image img = image(s);
    imageView_->setImage(img);
    double a = 1;
    if (isHighlighted() && (type_ == Type::System || adjustsImageWhenHighlighted)) a = type_ == Type::System ? 0.2 : 0.7;
    // Comes after the highlight case so that disabled wins when both hold.
    if (!isEnabled()) a = 0.5;
    imageView_->setAlpha(img.isNull() ? 1 : a);
    setNeedsLayout();
    setNeedsDisplay();
}

Size Button::titleSize() const {
    if (titleLabel_->text().empty()) return {};
    return titleLabel_->sizeThatFits({});
}

Size Button::imageSize() const { return imageView_->image().size(); }

Rect Button::place(const Rect& box, bool forImage) const {
    Size is = imageSize(), ts = titleSize();
    double groupW = is.width + ts.width;
    // The title gets at most the width the picture leaves, down to 0: in a box 100 wide with a 20
    // wide picture, a 120 wide title shrinks to 80.
    if (!forImage) ts.width = std::min(ts.width, std::max(0.0, box.width() - is.width));
    groupW = is.width + ts.width;
    double x;
    switch (contentHorizontalAlignment()) {
        case HorizontalAlignment::Left: x = box.minX(); break;
        case HorizontalAlignment::Right: x = box.maxX() - groupW; break;
        // Center and Fill both centre the pair: in a box 200 wide at x 0, a 20 wide picture and an
        // 80 wide title start at 50 and 70.
        default: x = box.midX() - groupW / 2; break;
    }
    Size s = forImage ? is : ts;
    if (!forImage) x += is.width;
    // Fill stretches only the title, from its place after the picture to the box's right edge.
    if (contentHorizontalAlignment() == HorizontalAlignment::Fill && !forImage) s.width = box.maxX() - x;
    double y;
    switch (contentVerticalAlignment()) {
        case VerticalAlignment::Top: y = box.minY(); break;
        case VerticalAlignment::Bottom: y = box.maxY() - s.height; break;
        case VerticalAlignment::Fill: y = box.minY(), s.height = box.height(); break;
        default: y = box.midY() - s.height / 2; break;
    }
    return {x, y, s.width, s.height};
}

void Button::centreImageAboveTitle(double imageGap, double titleGap) {
    const Size is = imageSize(), ts = titleSize();
    // Widening the box on one side moves its centre by half as much, so this relies on centred
    // alignment. With a 24 wide picture and a 60 wide title, the pair puts the picture 30 left of
    // centre; the right inset of -60 moves it back by 30.
    setImageEdgeInsets({-(ts.height + imageGap), 0, 0, -ts.width});
    setTitleEdgeInsets({0, -is.width, -(is.height + titleGap), 0});
}

// The content insets apply to both parts, then each part's own insets move it without affecting
// the other.
Rect Button::titleRect() const { return place(bounds().inset(contentInsets_).inset(titleInsets_), false); }
Rect Button::imageRect() const { return place(bounds().inset(contentInsets_).inset(imageInsets_), true); }

void Button::layoutSubviews() {
    titleLabel_->setFrame(titleRect());
    titleLabel_->setHidden(titleLabel_->text().empty());
    imageView_->setFrame(imageRect());
    imageView_->setHidden(imageView_->image().isNull());
}

// The offered size is ignored, and the title and image insets are not counted: the parts are
// measured side by side.
Size Button::sizeThatFits(Size) const {
    Size is = imageSize(), ts = titleSize();
    double w = is.width + ts.width + contentInsets_.left + contentInsets_.right;
    double h = std::max(is.height, ts.height) + contentInsets_.top + contentInsets_.bottom;
    Image bg = backgroundImage(StateNormal);
    if (!bg.isNull()) w = std::max(w, bg.size().width), h = std::max(h, bg.size().height);
    if (type_ == Type::System) w += 0, h = std::max(h, 30.0);
    // Rounded up so that a fractional title width is not cut short: 80.4 becomes 81.
    return {std::ceil(w), std::ceil(h)};
}

void Button::draw(Canvas& canvas, const Rect&) {
    // A title without its own colour takes the tint, which may come from an ancestor that got it
    // (or the button) after the last refresh: a bar item made before it joined its bar.
    if (const Color c = shownTitleColor(*this); c != titleLabel_->textColor()) titleLabel_->setTextColor(c);
    Image bg = backgroundImage(state());
    // A disabled button's picture is dimmed as its image is: a press would do nothing.
    if (!bg.isNull())
        canvas.drawImage(bg, bounds(), !isEnabled() ? 0.5 : isHighlighted() && adjustsImageWhenHighlighted ? 0.8 : 1);
    if (showsTouchWhenHighlighted && isHighlighted()) {
        Rect b = bounds();
        // The glow's radius is 40% of the shorter side: a 100 by 50 button gets a circle 40 across
        // at its centre.
        double r = std::min(b.width(), b.height()) * 0.4;
        canvas.fillEllipse({b.midX() - r, b.midY() - r, 2 * r, 2 * r}, Color::white().withAlpha(0.5));
    }
}

}  // namespace kit
