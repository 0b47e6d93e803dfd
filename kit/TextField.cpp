/*
 * Implements a single-line text field and a search bar built on top of it. Typed input reaches
 * insertText, deleteBackward or handleKey, and what changes the text goes through replace, which
 * asks the delegate, edits the bytes, moves the caret and then announces the change; setText skips
 * all of that. Composition text is held apart from the committed text and joined to it only while
 * drawing. layoutSubviews places the side views and the clear button, and textRect reads their
 * frames, so layout has to come before drawing. The search bar hears its field through a delegate
 * bridge and control actions and passes events on to its own delegate.
 */
#include "kit/TextField.h"

#include <algorithm>

#include "kit/Canvas.h"
#include "kit/Localized.h"
#include "kit/NotificationCenter.h"
#include "kit/Screen.h"

namespace kit {

namespace {

// UTF-8 bytes after the first of a character have the top bits 10. In "é", bytes C3 A9, A9 & C0 is
// 80, so only the second byte counts as a continuation.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Steps back one byte, then over continuation bytes to the character's first byte. In "aé" (3
// bytes) position 3 goes to 2, a continuation, and ends at 1.
size_t previousBoundary(const std::string& s, size_t pos) {
    if (pos == 0) return 0;
    size_t p = std::min(pos, s.size()) - 1;
    while (p > 0 && continuation(s[p])) --p;
    return p;
}

// The end of the string counts as a boundary, so a position at or past it yields the size.
size_t nextBoundary(const std::string& s, size_t pos) {
    if (pos >= s.size()) return s.size();
    size_t p = pos + 1;
    while (p < s.size() && continuation(s[p])) ++p;
    return p;
}

// Moves `pos` back onto the start of a character.
size_t snap(const std::string& s, size_t pos) {
    // The end is a valid position but has no byte to test, hence the second bound in the loop.
    pos = std::min(pos, s.size());
    while (pos > 0 && pos < s.size() && continuation(s[pos])) --pos;
    return pos;
}

// Counts first bytes only, so a character of several bytes counts once.
size_t characters(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += !continuation(c);
    return n;
}

}  // namespace

// The height depends on device kind and orientation, both read at the time of the call; the
// rectangle spans the screen's width along its bottom edge.
Rect keyboardFrame() {
    Rect screen = Screen::main().bounds();
    double h = Screen::main().isTablet() ? (isLandscape(Screen::main().orientation()) ? 398 : 313)
                                         : (isLandscape(Screen::main().orientation()) ? 209 : 291);
    return {0, screen.height() - h, screen.width(), h};
}

TextField::TextField() : TextField(Rect{0, 0, 200, 34}) {}

TextField::TextField(const Rect& frame) : Control(frame) { setContentHorizontalAlignment(HorizontalAlignment::Left); }

void TextField::setText(std::string text) {
    text_ = std::move(text);
    // Must follow the move, since the caret goes to the end of the new text.
    selection_ = {text_.size(), 0};
    setNeedsDisplay();
    // Layout is needed as well as drawing because the clear button's visibility depends on whether
    // the text is empty.
    setNeedsLayout();
}

void TextField::setPlaceholder(std::string p) {
    placeholder_ = std::move(p);
    setNeedsDisplay();
}

void TextField::setFont(const Font& f) {
    font_ = f;
    setNeedsDisplay();
}

void TextField::setTextColor(Color c) {
    textColor_ = c;
    setNeedsDisplay();
}

void TextField::setBorderStyle(BorderStyle b) {
    border_ = b;
    // Only RoundedRect brings its own background; the other styles set the current colour again
    // and so leave it as it is.
    setBackgroundColor(b == BorderStyle::RoundedRect ? Color::white() : backgroundColor());
    setNeedsDisplay();
}

void TextField::setLeftView(std::shared_ptr<View> v, ViewMode mode) {
    // The old view leaves the hierarchy before the pointer is overwritten; passing null just
    // removes it.
    if (left_) left_->removeFromSuperview();
    left_ = std::move(v);
    leftMode_ = mode;
    if (left_) addSubview(left_);
    setNeedsLayout();
}

void TextField::setRightView(std::shared_ptr<View> v, ViewMode mode) {
    if (right_) right_->removeFromSuperview();
    right_ = std::move(v);
    rightMode_ = mode;
    if (right_) addSubview(right_);
    setNeedsLayout();
}

// Both ends are moved back to character starts, so a range never splits a character. In "aé", {0,
// 2} ends inside "é" and becomes {0, 1}. The delegate is told even if the selection stays the
// same.
void TextField::setSelectedRange(TextRange r) {
    size_t loc = snap(text_, r.location);
    size_t end = snap(text_, r.location + r.length);
    // If location + length wraps around, the end can land before the start; the length is then 0.
    selection_ = {loc, end >= loc ? end - loc : 0};
    if (auto d = delegate_.lock()) d->textFieldDidChangeSelection(*this);
    setNeedsDisplay();
}

// Leaves the committed text alone and asks no delegate; an input method commits through
// insertText.
void TextField::setMarkedText(std::string text) {
    marked_ = std::move(text);
    setNeedsDisplay();
}

void TextField::unmarkText() {
    marked_.clear();
    setNeedsDisplay();
}

std::string textReplacing(const std::string& text, TextRange range, const std::string& replacement) {
    // The start is clamped first because the length allowed depends on it. For "abc", {2, 5} and
    // "X", the start is 2, the length becomes 1 and the result is "abX".
    const size_t at = std::min(range.location, text.size());
    const size_t length = std::min(range.length, text.size() - at);
    std::string out = text;
    out.replace(at, length, replacement);
    return out;
}

bool TextField::replace(TextRange range, const std::string& with) {
    // The delegate, actions and observers run foreign code that may drop the last owner, so the
    // field holds itself until the end. This needs the field to be owned by a shared_ptr.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock(); d && !d->shouldChangeCharacters(*this, range, with)) return false;
    text_.replace(range.location, range.length, with);
    // The caret lands after the inserted bytes: putting "X" over {1, 2} in "abcd" gives "aXd" with
    // the caret at 2. It is set before the announcements, so listeners read the new state.
    selection_ = {range.location + with.size(), 0};
    setNeedsDisplay();
    sendActions(EditingChanged);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidChange, this);
    return true;
}

void TextField::insertText(std::string_view text) {
    if (!isEditing()) return;
    // Committed text takes the place of the composition, so it is dropped first; otherwise both
    // would be drawn.
    marked_.clear();
    replace(selection_, std::string(text));
}

void TextField::deleteBackward() {
    if (!isEditing()) return;
    // A composition takes the key first: its last character goes and the committed text stays,
    // without asking the delegate.
    if (hasMarkedText()) {
        marked_.erase(previousBoundary(marked_, marked_.size()));
        setNeedsDisplay();
        return;
    }
    if (selection_.length > 0) {
        replace(selection_, "");
        return;
    }
    if (selection_.location == 0) return;
    // Removes one whole character, not one byte: in "aé" with the caret at 3 the range is {1, 2}.
    size_t from = previousBoundary(text_, selection_.location);
    replace({from, selection_.location - from}, "");
}

void TextField::handleKey(Key key) {
    if (!isEditing()) return;
    auto keep = shared_from_this();
    switch (key) {
        case Key::Backspace: deleteBackward(); break;
        case Key::Return: {
            auto d = delegate_.lock();
            // Without a delegate the answer counts as yes. The key inserts nothing into the text.
            if (!d || d->textFieldShouldReturn(*this)) sendActions(EditingDidEndOnExit);
            break;
        }
        // An arrow first collapses a selection to its side, as desktop fields do.
        case Key::Left:
            setSelectedRange({selection_.length > 0 ? selection_.location : previousBoundary(text_, selection_.location), 0});
            break;
        case Key::Right: {
            const size_t end = selection_.location + selection_.length;
            setSelectedRange({selection_.length > 0 ? end : nextBoundary(text_, end), 0});
            break;
        }
        case Key::Home: setSelectedRange({0, 0}); break;
        case Key::End: setSelectedRange({text_.size(), 0}); break;
        case Key::SelectAll: selectAll(); break;
        default: break;
    }
}

void TextField::clear() {
    if (auto d = delegate_.lock(); d && !d->textFieldShouldClear(*this)) return;
    // While editing, clearing is an ordinary edit: the delegate is also asked
    // shouldChangeCharacters and listeners hear of it. Otherwise the text is emptied silently.
    if (isEditing()) replace({0, text_.size()}, "");
    else setText("");
}

bool TextField::canResignFirstResponder() const {
    auto d = delegate_.lock();
    return !d || d->textFieldShouldEndEditing(const_cast<TextField&>(*this));
}

void TextField::endTracking(const Touch* touch, const Event*) {
    // Only a touch that ends inside the field starts editing, and a field already editing is left
    // alone so its caret does not jump to the end.
    if (!touch || !bounds().contains(touch->location(this)) || isEditing()) return;
    if (auto d = delegate_.lock(); d && !d->textFieldShouldBeginEditing(*this)) return;
    becomeFirstResponder();
}

void TextField::didBecomeFirstResponder() {
    auto keep = shared_from_this();
    selection_ = {text_.size(), 0};
    setNeedsDisplay();
    setNeedsLayout();
    sendActions(EditingDidBegin);
    if (auto d = delegate_.lock()) d->textFieldDidBeginEditing(*this);
    // Both notifications go out back to back, without waiting for the duration they carry.
    KeyboardInfo info{keyboardFrame(), 0.25};
    NotificationCenter::defaultCenter().post(kKeyboardWillShow, this, info);
    NotificationCenter::defaultCenter().post(kKeyboardDidShow, this, info);
}

void TextField::didResignFirstResponder() {
    auto keep = shared_from_this();
    // Composition text not yet committed is discarded, not added to the text.
    marked_.clear();
    setNeedsDisplay();
    setNeedsLayout();
    sendActions(EditingDidEnd);
    if (auto d = delegate_.lock()) d->textFieldDidEndEditing(*this);
    KeyboardInfo info{keyboardFrame(), 0.25};
    // Focus passing straight to another field keeps the keyboard up.
    if (dynamic_cast<TextField*>(Responder::firstResponder())) return;
    NotificationCenter::defaultCenter().post(kKeyboardWillHide, this, info);
    NotificationCenter::defaultCenter().post(kKeyboardDidHide, this, info);
}

std::string TextField::displayedPart(size_t from, size_t to) const {
    const std::string part = text_.substr(from, to - from);
    // A secure field draws one three-byte bullet per character, so offsets into the drawn string
    // differ from offsets into the text: "aé" has 3 bytes but draws as 6. Callers therefore
    // convert positions by taking the drawn part up to them.
    if (!secureTextEntry) return part;
    std::string out;
    for (size_t i = 0, n = characters(part); i < n; ++i) out += "\xE2\x97\x8F";
    return out;
}

std::string TextField::displayText() const { return displayedPart(0, text_.size()); }

namespace {

bool shows(TextField::ViewMode mode, bool editing) {
    switch (mode) {
        case TextField::ViewMode::Never: return false;
        case TextField::ViewMode::Always: return true;
        case TextField::ViewMode::WhileEditing: return editing;
        case TextField::ViewMode::UnlessEditing: return !editing;
    }
    return false;
}

}  // namespace

// A visible left view replaces the inset, so text begins at its right edge. On the right, a
// visible right view wins over the clear button. The width never drops below 0, even when the side
// views overlap.
Rect TextField::textRect() const {
    Rect b = bounds();
    double inset = border_ == BorderStyle::None ? 0 : 7;
    double left = inset, right = b.width() - inset;
    if (left_ && shows(leftMode_, isEditing())) left = left_->frame().maxX();
    if (right_ && shows(rightMode_, isEditing())) right = right_->frame().minX();
    else if (clearButton_ && !clearButton_->isHidden()) right = clearButton_->frame().minX();
    return {left, 0, std::max(0.0, right - left), b.height()};
}

void TextField::layoutSubviews() {
    Rect b = bounds();
    if (left_) {
        left_->setHidden(!shows(leftMode_, isEditing()));
        Size s = left_->frame().size;
        left_->setFrame({0, (b.height() - s.height) / 2, s.width, s.height});
    }
    if (right_) {
        right_->setHidden(!shows(rightMode_, isEditing()));
        Size s = right_->frame().size;
        right_->setFrame({b.width() - s.width, (b.height() - s.height) / 2, s.width, s.height});
    }
    // Reads the right view's hidden state, so it has to come after the block that sets it.
    bool wantClear = shows(clearButtonMode, isEditing()) && !text_.empty() && !(right_ && !right_->isHidden());
    // The button is made the first time it is wanted and afterwards only hidden or shown.
    if (wantClear && !clearButton_) {
        clearButton_ = make<Button>(Button::Type::Close);
        clearButton_->setTintColor(Color::gray(0.7));
        clearButton_->addAction(TouchUpInside, [this](Control&) { clear(); });
        addSubview(clearButton_);
    }
    if (clearButton_) {
        clearButton_->setHidden(!wantClear);
        clearButton_->setFrame({b.width() - 30, (b.height() - 30) / 2, 30, 30});
    }
}

void TextField::draw(Canvas& canvas, const Rect&) {
    Rect b = bounds();
    switch (border_) {
        // Each inset is half the stroke width, which keeps the whole line within the bounds.
        case BorderStyle::RoundedRect: canvas.strokeRoundedRect(b.insetBy(0.25, 0.25), 5, Color::gray(0.8), 0.5); break;
        case BorderStyle::Line: canvas.strokeRect(b.insetBy(0.5, 0.5), Color::black(), 1); break;
        case BorderStyle::Bezel: canvas.strokeRect(b.insetBy(0.5, 0.5), Color::gray(0.6), 1); break;
        case BorderStyle::None: break;
    }
    Rect tr = textRect();
    canvas.save();
    canvas.clipToRect(tr);
    std::string shown = displayText();
    double lineH = metrics(font_).lineHeight;
    double y = tr.midY() - lineH / 2;
    if (shown.empty() && marked_.empty()) {
        if (!placeholder_.empty()) canvas.drawText(placeholder_, tr, font_, placeholderColor, textAlignment, LineBreakMode::TruncateTail);
    } else {
        // Caret position in the shown text.
        const std::string before = displayedPart(0, selection_.location);
        std::string whole = shown;
        // The insertion point is measured in drawn bytes, which keeps it right for bullets too.
        // With "abcd", the caret at 2 and "X" being composed, the line reads "abXcd" and the caret
        // follows the "X".
        whole.insert(before.size(), marked_);
        double caretX = textWidth(before + marked_, font_);
        double width = textWidth(whole, font_);
        double x = tr.x();
        if (textAlignment == TextAlignment::Center) x += (tr.width() - width) / 2;
        else if (textAlignment == TextAlignment::Right) x += tr.width() - width;
        // Keep the caret in sight when the text is wider than the field.
        if (isEditing() && x + caretX > tr.maxX() - 2) x = tr.maxX() - 2 - caretX;
        // During composition the highlight gives way to the caret and underline.
        const bool selecting = isEditing() && selection_.length > 0 && marked_.empty();
        if (selecting) {
            const std::string selected = displayedPart(selection_.location, selection_.location + selection_.length);
            const double from = x + textWidth(before, font_);
            canvas.fillRect({from, y, textWidth(selected, font_), lineH}, tintColor().withAlpha(0.25));
        }
        // Alignment is already part of x, so the text is drawn from the left.
        canvas.drawText(whole, {x, tr.y(), std::max(width + 2, tr.width()), tr.height()}, font_, textColor_,
                        TextAlignment::Left, LineBreakMode::Clip);
        if (!marked_.empty()) {
            double mx = x + textWidth(before, font_);
            canvas.drawLine({mx, y + lineH}, {mx + textWidth(marked_, font_), y + lineH}, textColor_, 1);
        }
        if (isEditing() && !selecting) canvas.fillRect({x + caretX, y + 2, 2, lineH - 4}, tintColor());
    }
    // The branch for empty text draws at most the placeholder, so the caret is added here.
    if (isEditing() && shown.empty() && marked_.empty()) canvas.fillRect({tr.x(), y + 2, 2, lineH - 4}, tintColor());
    canvas.restore();
}

// ---- search bar ----

struct SearchBar::Bridge : TextFieldDelegate {
    // The bar owns the bridge, so the pointer back is a plain one; a shared_ptr would form a
    // cycle.
    explicit Bridge(SearchBar* b) : bar(b) {}
    bool textFieldShouldBeginEditing(TextField&) override {
        auto d = bar->delegate_.lock();
        return !d || d->searchBarShouldBeginEditing(*bar);
    }
    void textFieldDidBeginEditing(TextField&) override {
        if (auto d = bar->delegate_.lock()) d->searchBarTextDidBeginEditing(*bar);
    }
    void textFieldDidEndEditing(TextField&) override {
        if (auto d = bar->delegate_.lock()) d->searchBarTextDidEndEditing(*bar);
    }
    bool textFieldShouldReturn(TextField& f) override {
        if (auto d = bar->delegate_.lock()) d->searchBarSearchButtonClicked(*bar);
        // Answering no keeps the field from sending EditingDidEndOnExit; the Return key only
        // reports a search.
        return false;
    }
    SearchBar* bar;
};

SearchBar::SearchBar() : SearchBar(Rect{0, 0, 320, 56}) {}

SearchBar::SearchBar(const Rect& frame) : View(frame) { init(); }

void SearchBar::init() {
    bridge_ = std::make_shared<Bridge>(this);
    field_ = make<TextField>();
    field_->setBorderStyle(TextField::BorderStyle::RoundedRect);
    field_->setBackgroundColor(Color::white());
    field_->returnKeyType = TextField::ReturnKey::Search;
    field_->clearButtonMode = TextField::ViewMode::WhileEditing;
    // The field holds its delegate weakly; bridge_ is what keeps the bridge alive.
    field_->setDelegate(bridge_);
    // Fires for edits made through replace; setText on the bar does not reach the delegate.
    field_->addAction(EditingChanged, [this](Control&) {
        if (auto d = delegate_.lock()) d->searchBarTextDidChange(*this, field_->text());
    });
    auto glass = make<ImageView>(Image::named("kit_search").withRenderingMode(Image::RenderingMode::Template));
    glass->setTintColor(Color::gray(0.55));
    glass->setContentMode(ContentMode::ScaleAspectFit);
    // The frame is wider than it is high and the image is fitted inside it, which leaves room at
    // the sides; the text begins at 28.
    glass->setFrame({0, 0, 28, 18});
    field_->setLeftView(glass);
    cancel_ = make<Button>(Button::Type::System);
    cancel_->setTitle(localized("Cancel"));
    cancel_->titleLabel().setFont(Font::system(17));
    cancel_->addAction(TouchUpInside, [this](Control&) {
        if (auto d = delegate_.lock()) d->searchBarCancelButtonClicked(*this);
    });
    // Matches showsCancel_, which starts out false.
    cancel_->setHidden(true);
    addSubview(field_);
    addSubview(cancel_);
}

void SearchBar::setShowsCancelButton(bool on, bool) {
    showsCancel_ = on;
    cancel_->setHidden(!on);
    setNeedsLayout();
}

void SearchBar::layoutSubviews() {
    Rect b = bounds();
    double right = b.width() - 8;
    if (showsCancel_) {
        // The button is placed first because the field takes what is left. In a bar 320 wide with
        // w at 60, the button starts at 252 and the field runs from 8 to 244; without the button
        // it runs to 312.
        double w = cancel_->sizeThatFits({}).width + 8;
        cancel_->setFrame({b.width() - 8 - w, (b.height() - 30) / 2, w, 30});
        right = cancel_->frame().minX() - 8;
    }
    field_->setFrame({8, (b.height() - 36) / 2, std::max(0.0, right - 8), 36});
}

void SearchBar::draw(Canvas& canvas, const Rect&) { canvas.fillRect(bounds(), barTintColor); }

}  // namespace kit
