// Text entry: a text field, and a search bar built on one. A field takes the keyboard when
// tapped; text arrives through Window::sendText / sendKey (the window backend's keyboard, or
// a test). Positions and ranges are byte offsets in the UTF-8 text, always on character
// boundaries. Becoming and leaving first responder posts the keyboard notifications below.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/Control.h"

namespace kit {

class TextField;

// Notification names; the user info is a KeyboardInfo.
inline constexpr const char* kKeyboardWillShow = "KeyboardWillShow";
inline constexpr const char* kKeyboardDidShow = "KeyboardDidShow";
inline constexpr const char* kKeyboardWillHide = "KeyboardWillHide";
inline constexpr const char* kKeyboardDidHide = "KeyboardDidHide";
// Posted with the field as object after its text changed by typing.
inline constexpr const char* kTextFieldTextDidChange = "TextFieldTextDidChange";

struct KeyboardInfo {
    Rect endFrame;  // window points
    double duration = 0.25;
};
// Where the on-screen keyboard would be, for the screen now.
Rect keyboardFrame();

struct TextRange {
    size_t location = 0, length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};
// The text a change would leave: `replacement` in place of `range` (clamped to the text), as a
// delegate's shouldChangeCharacters weighs it.
std::string textReplacing(const std::string& text, TextRange range, const std::string& replacement);

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField& field) { return true; }
    virtual void textFieldDidBeginEditing(TextField& field) {}
    virtual bool textFieldShouldEndEditing(TextField& field) { return true; }
    virtual void textFieldDidEndEditing(TextField& field) {}
    // Whether `replacement` may replace `range`; a field limiting its length answers here.
    virtual bool shouldChangeCharacters(TextField& field, TextRange range, const std::string& replacement) { return true; }
    virtual bool textFieldShouldReturn(TextField& field) { return true; }
    virtual bool textFieldShouldClear(TextField& field) { return true; }
    virtual void textFieldDidChangeSelection(TextField& field) {}
};

class TextField : public Control {
public:
    enum class BorderStyle { None, Line, Bezel, RoundedRect };
    enum class KeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, EmailAddress, DecimalPad };
    enum class ReturnKey { Default, Go, Join, Next, Search, Send, Done };
    enum class ViewMode { Never, WhileEditing, UnlessEditing, Always };

    TextField();
    explicit TextField(const Rect& frame);

    const std::string& text() const { return text_; }
    // Setting by code tells no delegate and sends no editing-changed.
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p);
    const Font& font() const { return font_; }
    void setFont(const Font& f);
    Color textColor() const { return textColor_; }
    void setTextColor(Color c);
    Color placeholderColor = Color::gray(0.7);
    TextAlignment textAlignment = TextAlignment::Left;
    BorderStyle borderStyle() const { return border_; }
    void setBorderStyle(BorderStyle b);
    bool secureTextEntry = false;
    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKey returnKeyType = ReturnKey::Default;
    bool autocorrection = true, autocapitalization = true, spellChecking = true;
    ViewMode clearButtonMode = ViewMode::Never;
    std::shared_ptr<View> inputAccessoryView;
    void setLeftView(std::shared_ptr<View> v, ViewMode mode = ViewMode::Always);
    void setRightView(std::shared_ptr<View> v, ViewMode mode = ViewMode::Always);
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }

    bool isEditing() const { return isFirstResponder(); }
    TextRange selectedRange() const { return selection_; }
    // A selection is shown highlighted; typing replaces it, Backspace deletes it.
    void setSelectedRange(TextRange r);
    void selectAll() { setSelectedRange({0, text_.size()}); }
    // Composition (an input method's text not yet committed), shown underlined at the caret.
    const std::string& markedText() const { return marked_; }
    bool hasMarkedText() const { return !marked_.empty(); }
    void setMarkedText(std::string text);
    void unmarkText();

    // Typing: replaces the selection, asking the delegate first.
    void insertText(std::string_view text) override;
    void handleKey(Key key) override;
    void deleteBackward();
    // The clear button's work.
    void clear();

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool canResignFirstResponder() const override;
    // The text as drawn: bullets when secure.
    std::string displayText() const;
    Rect textRect() const;

    void layoutSubviews() override;
    void draw(Canvas& canvas, const Rect& rect) override;

protected:
    void endTracking(const Touch* touch, const Event* event) override;
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    bool replace(TextRange range, const std::string& with);
    // The text of bytes [from, to) as drawn.
    std::string displayedPart(size_t from, size_t to) const;
    std::string text_, placeholder_, marked_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    BorderStyle border_ = BorderStyle::None;
    TextRange selection_;
    std::weak_ptr<TextFieldDelegate> delegate_;
    std::shared_ptr<View> left_, right_;
    ViewMode leftMode_ = ViewMode::Always, rightMode_ = ViewMode::Always;
    std::shared_ptr<Button> clearButton_;
};

class SearchBar;

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar& bar) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar& bar) {}
    virtual void searchBarTextDidEndEditing(SearchBar& bar) {}
    virtual void searchBarTextDidChange(SearchBar& bar, const std::string& text) {}
    virtual void searchBarSearchButtonClicked(SearchBar& bar) {}
    virtual void searchBarCancelButtonClicked(SearchBar& bar) {}
};

class SearchBar : public View {
public:
    SearchBar();
    explicit SearchBar(const Rect& frame);
    const std::string& text() const { return field_->text(); }
    void setText(std::string t) { field_->setText(std::move(t)); }
    void setPlaceholder(std::string p) { field_->setPlaceholder(std::move(p)); }
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool on, bool animated = false);
    void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }
    TextField& searchField() { return *field_; }
    Button& cancelButton() { return *cancel_; }
    Color barTintColor = Color::gray(0.79);
    void layoutSubviews() override;
    void draw(Canvas& canvas, const Rect& rect) override;
    Size sizeThatFits(Size s) const override { return {s.width > 0 ? s.width : bounds().width(), 56}; }

private:
    struct Bridge;
    void init();
    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    std::shared_ptr<Bridge> bridge_;
    std::weak_ptr<SearchBarDelegate> delegate_;
    bool showsCancel_ = false;
};

}  // namespace kit
