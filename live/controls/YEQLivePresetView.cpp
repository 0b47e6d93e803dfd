/*
 * Builds a one-row strip with a number field and four buttons and turns a tap into a command
 * string for the host. The constructor creates the controls and wires them to ButtonClicked;
 * initView must follow, since it gives the buttons titles and frames, installs the field's
 * delegate and, except on a pad, observes the keyboard. The keyboard handlers share rcNormal,
 * rcWithKeyboard and getKeyboardSize: the first show measures, later ones reuse the result, and
 * hiding returns to rcNormal. After closeView, initView has to run again before the strip follows
 * the keyboard once more.
 */
#include "live/controls/YEQLivePresetView.h"

#include <algorithm>
#include <any>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Localized.h"
#include "live/controls/PresetPanelRules.h"

namespace livecontrols {

namespace {

constexpr double kNarrowWidth = 320;
const kit::Color kBorder = kit::Color::rgb255(65, 105, 225);

kit::KeyboardInfo keyboardInfo(const kit::Notification& n) {
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so a
    // notification without this payload falls through to the kit's own keyboard frame.
    if (const auto* info = std::any_cast<kit::KeyboardInfo>(&n.userInfo)) return *info;
    return {kit::keyboardFrame(), 0.25};
}

}  // namespace

// The number field's filter and its Return key.
class YEQLivePresetView::FieldDelegate final : public kit::TextFieldDelegate {
public:
    explicit FieldDelegate(YEQLivePresetView& view) : view_(view) {}
    bool shouldChangeCharacters(kit::TextField& field, kit::TextRange range, const std::string& replacement) override {
        // Return ends editing; the line break itself never enters the number.
        if (replacement == "\n") {
            view_.doneClicked();
            return false;
        }
        // Builds the text as it would read after the edit, so the rule judges the whole number.
        // Both offsets are clamped: with "12", a range at 5 of length 3 becomes position 2 and
        // length 0, an append, where replace would throw for a position past the end.
        std::string result = field.text();
        const size_t at = std::min(range.location, result.size());
        result.replace(at, std::min(range.length, result.size() - at), replacement);
        return presetInputAccepted(result, replacement);
    }
    bool textFieldShouldReturn(kit::TextField&) override {
        view_.doneClicked();
        return false;
    }

private:
    YEQLivePresetView& view_;
};

YEQLivePresetView::YEQLivePresetView(const kit::Rect& frame, std::weak_ptr<LivePresetHost> parentView)
    : kit::ScrollView(frame), parentView_(std::move(parentView)), fieldDelegate_(std::make_shared<FieldDelegate>(*this)) {
    setTag(kPanelId);
    scrollEnabled = false;
    setBackgroundColor(kit::Color::white());
    txt_no = kit::make<kit::TextField>(kit::Rect{5, 12, 80, 36});
    txt_no->setBorderStyle(kit::TextField::BorderStyle::RoundedRect);
    txt_no->keyboardType = kit::TextField::KeyboardType::NumberPad;
    addSubview(txt_no);
    auto make = [this](int tag) {
        auto b = kit::make<kit::Button>(kit::Rect{});
        b->setTag(tag);
        b->addAction(kit::TouchUpInside, [this, tag](kit::Control&) { ButtonClicked(tag); });
        addSubview(b);
        return b;
    };
    btn_go = make(kTagGo);
    btn_set = make(kTagAdd);
    btn_del = make(kTagDel);
    btn_close = make(kTagQuit);
}

YEQLivePresetView::~YEQLivePresetView() {
    vm_log("YEQLivePresetView dealloc");
    // The observers capture a bare this, so they are let go while the object is still whole.
    keyboardObservations_.clear();
}

kit::Button& YEQLivePresetView::button(int tag) {
    switch (tag) {
    case kTagGo: return *btn_go;
    case kTagAdd: return *btn_set;
    case kTagDel: return *btn_del;
    default: return *btn_close;
    }
}

void YEQLivePresetView::initView() {
    auto host = parentView_.lock();
    const bool pad = host && host->isPad();
    if (pad) setFrame({0, 0, 414, 60});
    const std::pair<int, const char*> titles[] = {{kTagGo, "Go"}, {kTagAdd, "Add"}, {kTagDel, "Del"}, {kTagQuit, "Quit"}};
    // Laid out for a 320-point window; wider windows share the extra width among the five.
    const double extra = std::max(0.0, frame().width() - kNarrowWidth) / 5;
    // At width 414 extra is 94 / 5 = 18.8: the field is 98.8 wide, the buttons are 70.8 wide,
    // start at 110.8 and step by 75.8. The last one ends at 409, the same 5-point margin as at
    // width 320.
    txt_no->setFrame({5, 12, 80 + extra, 36});
    int slot = 0;
    for (const auto& [tag, key] : titles) {
        kit::Button& b = button(tag);
        b.setTitle(kit::localized(key));
        b.setTitleColor(kBorder);
        b.setBorderWidth(1);
        b.setBorderColor(kBorder);
        b.setCornerRadius(10);
        b.setFrame({92 + extra + slot * (57 + extra), 12, 52 + extra, 36});
        ++slot;
    }
    rcNormal = frame();
    txt_no->setTextColor(kit::Color::black());
    txt_no->setDelegate(fieldDelegate_);
    // The flag keeps a repeated initView from registering the observers twice. An expired host
    // counts as a phone.
    if (!pad && !bKeyboardNotify) {
        auto& center = kit::NotificationCenter::defaultCenter();
        keyboardObservations_.push_back(center.addObserver(
            kit::kKeyboardWillShow, [this](const kit::Notification& n) { keyboardWillShow(keyboardInfo(n)); }));
        keyboardObservations_.push_back(center.addObserver(
            kit::kKeyboardWillHide, [this](const kit::Notification& n) { keyboardWillHide(keyboardInfo(n)); }));
        bKeyboardNotify = true;
    }
    getKeyboardSize = false;
}

void YEQLivePresetView::ButtonClicked(int tag) {
    auto host = parentView_.lock();
    if (!host) return;
    if (tag == kTagQuit) {
        host->toggleThirdPanel(kPanelId, 0);
        return;
    }
    const PresetAction action = tag == kTagGo ? PresetAction::Go : tag == kTagAdd ? PresetAction::Add : PresetAction::Del;
    // When presetCommand yields nothing for the typed text, nothing is sent and the panel stays as
    // it is.
    if (auto command = presetCommand(action, txt_no->text())) host->presetCmd(*command);
}

void YEQLivePresetView::closeView() {
    // The observers go before endEditing, so the departing keyboard does not start
    // keyboardWillHide's animation; the frame is put back at once instead.
    if (bKeyboardNotify) {
        keyboardObservations_.clear();
        bKeyboardNotify = false;
        setFrame(rcNormal);
    }
    endEditing(true);
}

void YEQLivePresetView::doneClicked() { endEditing(true); }

void YEQLivePresetView::keyboardWillShow(const kit::KeyboardInfo& info) {
    // Measured once per initView: a show arriving while the strip is already raised would
    // otherwise record the raised frame as rcNormal, and hiding would no longer bring it down.
    if (!getKeyboardSize) {
        rcNormal = frame();
        rcWithKeyboard = rcNormal;
        // The keyboard's frame comes in window points; the panel's frame is its superview's.
        kit::View* parent = superview();
        rcKeyboard = parent ? parent->convertRectFrom(info.endFrame, nullptr) : info.endFrame;
        // A strip at y 500 with height 60 ends at 560; with the keyboard's top at 400 it moves to
        // y 340. One that already ends above the keyboard stays put.
        if (rcWithKeyboard.maxY() > rcKeyboard.minY()) rcWithKeyboard.origin.y = rcKeyboard.minY() - rcWithKeyboard.height();
        getKeyboardSize = true;
    }
    // No Return key is laid over the number pad: the kit's keyboard has its own.
    if (rcWithKeyboard.y() != rcNormal.y()) {
        const kit::Rect target = rcWithKeyboard;
        kit::animate(0.3, [this, target] { setFrame(target); });
    }
}

void YEQLivePresetView::keyboardWillHide(const kit::KeyboardInfo&) {
    const kit::Rect target = rcNormal;
    kit::animate(0.3, [this, target] { setFrame(target); });
}

}  // namespace livecontrols
