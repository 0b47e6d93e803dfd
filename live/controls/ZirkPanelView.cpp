/*
 * Shows one category of a settings tree as a stack of pages and edits single values in a picker
 * container laid over the live view. initMode finds the category's item and createView pushes its
 * page; goNext adds pages and goLast takes the top one off once its fade has ended.
 * togglePickerView opens the container for pEditItem, so that must be set first; ButtonClicked
 * then writes the chosen value into the item and tells the top page. Items are raw pointers into
 * the host's tree, so treeStillShown has to pass before a button touches them. initStatus must run
 * once the panel is owned by a shared_ptr.
 */
#include "live/controls/ZirkPanelView.h"

#include <algorithm>
#include <any>

#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "kit/Animation.h"
#include "kit/Font.h"
#include "kit/Localized.h"
#include "live/controls/ZirkItemView.h"

namespace livecontrols {

namespace {

constexpr int kZirkPanelTag = 2100;
constexpr double kZirkPickerWidth = 320, kZirkListPickerHeight = 250, kZirkEditPickerHeight = 150;
const kit::Color kZirkPanelGrey = kit::Color::gray(0.12);

}  // namespace

// Builds the picker container but adds it to no view. The list picker and the number field both
// live in it for good, and togglePickerView hides whichever the item's type doesn't need.
ZirkPanelView::ZirkPanelView(const kit::Rect& frame) : kit::View(frame) {
    pickView_ = kit::make<kit::View>(kit::Rect{0, 0, kZirkPickerWidth, kZirkListPickerHeight});
    pickerTitle_ = kit::make<kit::Label>(kit::Rect{10, 5, kZirkPickerWidth - 20, 30});
    pickerTitle_->setTextAlignment(kit::TextAlignment::Center);
    pickerTitle_->setTextColor(kit::Color::white());
    pickerTitle_->setFont(kit::Font::named("Helvetica", 16));
    picker_ = kit::make<kit::PickerView>(kit::Rect{0, 35, kZirkPickerWidth, 180});
    pickerEdit_ = kit::make<kit::TextField>(kit::Rect{60, 45, 200, 34});
    pickerEdit_->keyboardType = kit::TextField::KeyboardType::NumberPad;
    pickerEdit_->setBorderStyle(kit::TextField::BorderStyle::RoundedRect);
    pickerEdit_->textAlignment = kit::TextAlignment::Center;
    pickerLabel_ = kit::make<kit::Label>(kit::Rect{60, 82, 200, 24});
    pickerLabel_->setTextAlignment(kit::TextAlignment::Center);
    pickerLabel_->setTextColor(kit::Color::lightGray());
    pickerOK_ = kit::make<kit::Button>(kit::Rect{0, 0, 80, 30});
    pickerCancel_ = kit::make<kit::Button>(kit::Rect{0, 0, 80, 30});
    pickerOK_->setTag(kPickerOKTag);
    pickerCancel_->setTag(kPickerCancelTag);
    for (auto& b : {pickerOK_, pickerCancel_}) {
        // The action carries the tag by value, so both buttons share one handler and ButtonClicked
        // tells them apart by number.
        const int tag = b->tag();
        b->setTitleColor(kit::Color::white());
        b->setTitleColor(kit::Color::gray(0.45), kit::StateDisabled);
        b->addAction(kit::TouchUpInside, [this, tag](kit::Control&) { ButtonClicked(tag); });
    }
    // The casts give the braced list a single element type; without them the loop could not deduce
    // one from labels, buttons and fields.
    for (auto v : {std::static_pointer_cast<kit::View>(pickerTitle_), std::static_pointer_cast<kit::View>(picker_),
                   std::static_pointer_cast<kit::View>(pickerEdit_), std::static_pointer_cast<kit::View>(pickerLabel_),
                   std::static_pointer_cast<kit::View>(pickerOK_), std::static_pointer_cast<kit::View>(pickerCancel_)})
        pickView_->addSubview(v);
}

// The container hangs in the live view, not in the panel, so it would stay on screen unless
// removed here. The keyboard observers hold a raw `this` and go first.
ZirkPanelView::~ZirkPanelView() {
    keyboardShow_.remove();
    keyboardHide_.remove();
    if (pickerEdit_->isFirstResponder()) pickerEdit_->resignFirstResponder();
    pickView_->removeFromSuperview();
    vm_log("ZirkPanelView dealloc");
}

void ZirkPanelView::setParentView(std::weak_ptr<ZirkPanelHost> host) { parentView_ = std::move(host); }

// Completes what the constructor can't: shared_from_this needs an owning shared_ptr, which doesn't
// exist during construction.
void ZirkPanelView::initStatus(bool pad) {
    setTag(kZirkPanelTag);
    if (pad) setFrame({0, 0, kPadWidth, kHeight});
    setBackgroundColor(kZirkPanelGrey);
    pickView_->setBackgroundColor(kZirkPanelGrey);
    pickerOK_->setTitle(kit::localized("OK"));
    pickerCancel_->setTitle(kit::localized("Cancel"));
    // The panel is the picker's source and its number field's judge; it lives as long as they do.
    auto self = std::static_pointer_cast<ZirkPanelView>(shared_from_this());
    picker_->setDataSource(std::weak_ptr<kit::PickerViewDataSource>(self));
    picker_->setDelegate(std::weak_ptr<kit::PickerViewDelegate>(self));
    pickerEdit_->setDelegate(std::weak_ptr<kit::TextFieldDelegate>(self));
    viewArr_.clear();
    bShowPicker = false;
    pickView_->removeFromSuperview();
}

// Re-seats the panel for portrait only; a turn to landscape leaves the frame as it is. With a
// window height of 480, no inset and a panel 60 high, y becomes 480 - 55 - 60 - 60 = 305.
void ZirkPanelView::OnOrientationChange(bool portrait) {
    if (!portrait) return;
    auto host = parentView_.lock();
    const ZirkLayoutFacts f = host ? host->zirkLayoutFacts() : ZirkLayoutFacts{};
    const double h = bounds().height();
    setFrame({0, f.windowHeight - 55 - 60 - h - f.halfBottomInset, bounds().width(), h});
}

// Old pages are dropped first, since they may point at items of another tree. On false the panel
// is left with no pages.
bool ZirkPanelView::initMode(int category) {
    resetView();
    mode = category;
    auto host = parentView_.lock();
    ZirkItem* root = host ? host->zirkRoot() : nullptr;
    // Remembered before the lookup; treeStillShown later compares the host's current root with
    // this address.
    openedRoot_ = root;
    ZirkItem* item = findZirkCategory(root, category);
    if (!item) {
        vm_log("ZirkPanelView initMode: category %d has nothing to show", category);
        return false;
    }
    return createView(true, item);
}

// Works out where the panel goes for a page of this size, without moving anything. Portrait rests
// it above the bottom bars; landscape puts it left of the right edge, centred on the arrow.
kit::Rect ZirkPanelView::resetFrameBySubView(const kit::View& page) const {
    auto host = parentView_.lock();
    const ZirkLayoutFacts f = host ? host->zirkLayoutFacts() : ZirkLayoutFacts{};
    const double w = page.bounds().width(), h = page.bounds().height();
    if (f.portrait) return {0, f.windowHeight - 55 - 60 - h - f.halfBottomInset, w, h};
    double y = f.arrowCenterY - h / 2;
    // Keeps the page inside the landscape height. With the arrow at 300, a page 100 high and a
    // limit of 320, y starts at 250, the bottom would be 350, and y is pulled back to 220.
    if (y < 0) y = 0;
    else if (y + h > f.landscapeLimit) y = f.landscapeLimit - h;
    return {f.hWindow - 52 - w, y, w, h};
}

// Pushes a page for `item`. A page whose initView fails is discarded before it reaches the view or
// the stack, so false means that nothing changed.
bool ZirkPanelView::createView(bool root, ZirkItem* item) {
    auto page = kit::make<ZirkItemView>(kit::Rect{0, 0, bounds().width(), bounds().height()});
    page->setHosts(parentView_, this);
    if (!page->initView(root, item)) return false;
    const kit::Rect frame = resetFrameBySubView(*page);
    addSubview(page);
    // The first page has nothing to fade from, so the panel takes its frame at once.
    if (viewArr_.empty()) {
        viewArr_.push_back(page);
        setFrame(frame);
        return true;
    }
    ZirkItemView* previous = viewArr_.back().get();
    // Pushed before the fade starts, so topPage() already gives the new page while it runs.
    viewArr_.push_back(page);
    animatePages(previous, page.get(), frame, nullptr);
    return true;
}

// Goes back one page; the root page is never popped. The leaving page stays on the stack until the
// fade ends, and the captured `top` keeps it alive until then.
void ZirkPanelView::goLast() {
    if (viewArr_.size() <= 1) return;
    std::shared_ptr<ZirkItemView> top = viewArr_.back();
    ZirkItemView* below = viewArr_[viewArr_.size() - 2].get();
    std::weak_ptr<kit::View> weak = weak_from_this();
    animatePages(top.get(), below, resetFrameBySubView(*below), [this, weak, top] {
        if (weak.expired()) return;
        top->clearView();
        top->removeFromSuperview();
        // Looked up again rather than popped from the back, because resetView may have emptied the
        // stack during the fade.
        auto it = std::find(viewArr_.begin(), viewArr_.end(), top);
        if (it != viewArr_.end()) viewArr_.erase(it);
    });
}

// Cross-fades two pages while the panel changes its frame. Touches are off and the animation mark
// is on from here to the completion, which undoes both before it runs `done`.
void ZirkPanelView::animatePages(ZirkItemView* from, ZirkItemView* to, const kit::Rect& frame,
                                 std::function<void()> done) {
    auto host = parentView_.lock();
    // Without a host the fade still runs, with 0.3 as its duration and no touches to block.
    const double duration = host ? host->fAniDuration() : 0.3;
    if (host) {
        host->setBAnimation(true);
        host->setTouchesEnabled(false);
    }
    std::weak_ptr<ZirkPanelHost> weakHost = parentView_;
    kit::animate(
        duration,
        [this, from, to, frame] {
            from->setAlpha(0);
            to->setAlpha(1);
            setFrame(frame);
        },
        [weakHost, done = std::move(done)](bool) {
            if (auto h = weakHost.lock()) {
                h->setBAnimation(false);
                h->setTouchesEnabled(true);
            }
            if (done) done();
        });
}

// Empties the panel at once, without animation. The picker closes first because it edits an item
// of these pages.
void ZirkPanelView::resetView() {
    closePickerView();
    for (auto& page : viewArr_) {
        page->clearView();
        page->removeFromSuperview();
    }
    viewArr_.clear();
}

// Starts or stops following the keyboard. It is on just while the number field is up, so other
// text fields' keyboards don't move the container.
void ZirkPanelView::observeKeyboard(bool on) {
    if (!on) {
        keyboardShow_.remove();
        keyboardHide_.remove();
        return;
    }
    std::weak_ptr<kit::View> weak = weak_from_this();
    auto& center = kit::NotificationCenter::defaultCenter();
    keyboardShow_ = center.addObserver(kit::kKeyboardWillShow, [this, weak](const kit::Notification& n) {
        if (weak.expired()) return;
        // The pointer form of any_cast yields null for another payload type instead of throwing,
        // so such a notification is ignored.
        if (const auto* info = std::any_cast<kit::KeyboardInfo>(&n.userInfo)) keyboardWillShow(*info);
    });
    keyboardHide_ = center.addObserver(kit::kKeyboardWillHide, [this, weak](const kit::Notification&) {
        if (!weak.expired()) keyboardWillHide();
    });
}

// Opens or closes the picker, whichever bShowPicker says is due; the flag itself flips only when
// the fade completes. Closing works without pEditItem, opening doesn't.
void ZirkPanelView::togglePickerView() {
    auto host = parentView_.lock();
    if (!host) return;
    const bool opening = !bShowPicker;
    if (opening && !pEditItem) return;
    // Comes after both early returns: once touches are off, only the completion below turns them
    // on again.
    host->setBAnimation(true);
    host->setTouchesEnabled(false);
    const ZirkLayoutFacts f = host->zirkLayoutFacts();
    std::shared_ptr<kit::View> live = host->liveView();
    if (opening) {
        pickViewStyle = pEditItem->type;
        pickerTitle_->setText(kit::localized(zirkShownName(zirkName(*pEditItem))));
        if (pickViewStyle == kZirkList) {
            pickOptions_ = parseZirkOptions(zirkOptionText(*pEditItem));
            picker_->reloadAllComponents();
            const int row = zirkOptionIndex(pickOptions_, pEditItem->iValue);
            // The row is -1 when the item's value is in none of the options; the picker's
            // selection is then left alone.
            if (row >= 0) picker_->selectRow(row, 0, false);
            if (!f.portrait) {
                pickView_->setBounds({0, 0, kZirkPickerWidth, kZirkListPickerHeight});
                pickView_->setCenter(f.liveCenter);
            } else {
                // Sits on the panel's top edge but no higher than 64. A panel at y 305 gives 305 -
                // 250 = 55, which is raised to 64.
                double y = frame().y() - kZirkListPickerHeight;
                if (y < 20 + 44) y = 64;
                pickView_->setFrame({(f.windowWidth - kZirkPickerWidth) / 2, y, kZirkPickerWidth, kZirkListPickerHeight});
            }
            pickerCancel_->setCenter({50, 234});
            pickerOK_->setCenter({270, 234});
            pickerOK_->setEnabled(true);
            pickerEdit_->setHidden(true);
            pickerLabel_->setHidden(true);
            picker_->setHidden(false);
        } else {
            // An option text without a minimum and maximum falls back on a default ZirkRange.
            const ZirkRange range = zirkRange(zirkOptionText(*pEditItem)).value_or(ZirkRange{});
            pickerEdit_->setText(std::to_string(pEditItem->iValue));
            pickerLabel_->setText(std::to_string(range.min) + "~" + std::to_string(range.max));
            pickEditMin = range.min;
            pickEditMax = range.max;
            pickerCancel_->setCenter({50, 134});
            pickerOK_->setCenter({270, 134});
            // The number shown at first is the present value, so OK stays off until
            // shouldChangeCharacters sees an edit that gives a number in range.
            pickerOK_->setEnabled(false);
            pickerEdit_->setHidden(false);
            pickerLabel_->setHidden(false);
            picker_->setHidden(true);
            // Lifts the field above the live view's centre: 57 without an inset, and (115 + 17) /
            // 2 = 66 with a half inset of 17.
            const double above = f.halfBottomInset > 0 ? (115 + f.halfBottomInset) / 2 : 57;
            pickView_->setBounds({0, 0, kZirkPickerWidth, kZirkEditPickerHeight});
            pickView_->setCenter({f.liveCenter.x, f.liveCenter.y - above});
            // Observing starts before the completion makes the field first responder, so the
            // keyboard's first notification is caught.
            observeKeyboard(true);
        }
        pickView_->setAlpha(0);
        // Not added to the panel itself, which dims to 0.1 and takes no touches while the picker
        // is open.
        if (live) live->addSubview(pickView_);
        else if (auto* parent = superview()) parent->addSubview(pickView_);
    } else {
        if (editorShown()) {
            observeKeyboard(false);
            pickerEdit_->resignFirstResponder();
        }
    }
    std::weak_ptr<kit::View> weak = weak_from_this();
    std::weak_ptr<ZirkPanelHost> weakHost = parentView_;
    kit::animate(
        host->fAniDuration(),
        [this, opening] {
            pickView_->setAlpha(opening ? 0.95 : 0);
            // The panel comes back to 0.8, not to full opacity; closePickerView restores the same
            // value.
            setAlpha(opening ? 0.1 : 0.8);
        },
        [this, weak, weakHost, opening](bool) {
            // The host is restored before the panel is checked, so the live view gets its touches
            // back even if the panel has gone meanwhile.
            if (auto h = weakHost.lock()) {
                h->setBAnimation(false);
                h->setTouchesEnabled(true);
            }
            if (weak.expired()) return;
            bShowPicker = !bShowPicker;
            if (opening && editorShown()) pickerEdit_->becomeFirstResponder();
            if (!opening) pickView_->removeFromSuperview();
        });
    setUserInteractionEnabled(!opening);
}

// Closes an open picker at once, with no fade and no need of a host, so resetView and
// treeStillShown can use it while the menu is being taken down.
void ZirkPanelView::closePickerView() {
    if (!bShowPicker) return;
    if (editorShown()) {
        observeKeyboard(false);
        pickerEdit_->resignFirstResponder();
    }
    pickView_->removeFromSuperview();
    setAlpha(0.8);
    setUserInteractionEnabled(true);
    bShowPicker = false;
}

// Compares addresses only and reads nothing from the old tree, which may be freed. It is also
// false when the host has gone or no root was recorded.
bool ZirkPanelView::treeStillShown() {
    auto host = parentView_.lock();
    // A new tree is parsed before the old one is freed, so its first item never takes the old
    // one's address.
    if (host && openedRoot_ && host->zirkRoot() == openedRoot_) return true;
    vm_log("ZirkPanelView: the channel's settings tree was replaced; the menu closes");
    // The pages stay until the live view removes the panel: a control of theirs is calling.
    pEditItem = nullptr;
    // The picker is put away first, as closing the panel may end its use.
    closePickerView();
    if (host) host->closeZirkPanel();
    return false;
}

// Handles OK and Cancel; both end by toggling the picker shut. When the tree was replaced it
// returns early, the picker being closed already.
void ZirkPanelView::ButtonClicked(int tag) {
    if (tag != kPickerOKTag && tag != kPickerCancelTag) return;
    if (!treeStillShown()) return;
    ZirkItemView* page = topPage();
    if (tag == kPickerOKTag && pEditItem && page) {
        if (pickViewStyle == kZirkEdit) {
            const std::string text = pickerEdit_->text();
            // OK is enabled only for a number in range; a stray call changes nothing otherwise.
            if (zirkNumberFieldChange(text, pickEditMin, pickEditMax).okEnabled) {
                pEditItem->iValue = device::atoi32(text);
                page->updateEditValueChanged(pEditItem, text);
            }
        } else if (pickViewStyle == kZirkList) {
            const int row = picker_->selectedRow(0);
            // Only an option of exactly a name and a value counts, and choosing the value already
            // set sends no change to the page.
            if (row >= 0 && size_t(row) < pickOptions_.size() && pickOptions_[size_t(row)].parts == 2 &&
                pickOptions_[size_t(row)].value != pEditItem->iValue) {
                pEditItem->iValue = pickOptions_[size_t(row)].value;
                // The name is cut at ';' but keeps its menu mark, unlike the title shown in the
                // picker.
                page->updateListValueChanged(pEditItem, zirkNameCut(pickOptions_[size_t(row)].name));
            }
        }
    }
    togglePickerView();
}

// Puts the container's bottom edge on the keyboard's top: for a height of 480, a keyboard of 216
// and a container of 150, y is 114.
void ZirkPanelView::keyboardWillShow(const kit::KeyboardInfo& info) {
    auto host = parentView_.lock();
    const ZirkLayoutFacts f = host ? host->zirkLayoutFacts() : ZirkLayoutFacts{};
    const double height = f.portrait ? f.windowHeight : f.landscapeLimit;
    const kit::Rect r = pickView_->frame();
    pickView_->setFrame({r.x(), height - info.endFrame.height() - r.height(), r.width(), r.height()});
}

void ZirkPanelView::doneWithNumberPad() { pickerEdit_->resignFirstResponder(); }

int ZirkPanelView::numberOfRows(kit::PickerView&, int) { return int(pickOptions_.size()); }

std::string ZirkPanelView::titleForRow(kit::PickerView&, int row, int) {
    if (row < 0 || size_t(row) >= pickOptions_.size()) return {};
    return kit::localized(zirkShownName(pickOptions_[size_t(row)].name));
}

kit::AttributedText ZirkPanelView::attributedTitleForRow(kit::PickerView& picker, int row, int component) {
    kit::TextAttributes white;
    white.color = kit::Color::white();
    return kit::AttributedText(titleForRow(picker, row, component), white);
}

// Builds the text the edit would produce and judges that, as the field still holds the old one.
// Replacing 5 characters from position 1 of "12" with "7" is clamped to one and gives "17".
bool ZirkPanelView::shouldChangeCharacters(kit::TextField& field, kit::TextRange range, const std::string& replacement) {
    std::string text = field.text();
    if (range.location > text.size()) return false;
    text.replace(range.location, std::min(range.length, text.size() - range.location), replacement);
    const ZirkNumberCheck check = zirkNumberFieldChange(text, pickEditMin, pickEditMax);
    if (!check.accepted) return false;
    // Accepted and confirmable differ: in 10~50 a typed "1" is let in as the start of 10 to 19,
    // yet OK stays off. A refused edit leaves the button alone, since the text stays too.
    pickerOK_->setEnabled(check.okEnabled);
    return true;
}

}  // namespace livecontrols
