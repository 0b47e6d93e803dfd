/*
 * Builds one page of a settings tree as rows of caption and control, and carries the user's
 * changes back to the items. initView takes the page's item; layoutUIObject then builds the
 * header, sizes the page and calls addRow per row, which tags each view and writes the tag into
 * the item. Events go the other way: a handler finds the item by tag, and send passes it to the
 * host, while paging and the picker belong to the parent view. setHosts must come first, since
 * layout reads the host's facts and the handlers do nothing without a parent view.
 */
#include "live/controls/ZirkItemView.h"

#include <algorithm>
#include <cmath>

#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "kit/Font.h"
#include "kit/Image.h"
#include "kit/Localized.h"
#include "live/controls/ZirkPanelView.h"

namespace livecontrols {

namespace {

constexpr double kZirkRowHeight = 40;
const kit::Color kZirkCaptionGrey = kit::Color::gray(0.75);
const kit::Color kZirkControlGrey = kit::Color::gray(0.93);

kit::Font zirkFont(double size) { return kit::Font::named("Helvetica", size); }

// Widths by the page's width: up to 320, up to 375, wider.
double zirkByWidth(double w, double narrow, double middle, double wide) {
    // Both limits belong to the narrower class: 320 takes the first value, 321 and 375 the second,
    // 376 the third.
    return w <= 320 ? narrow : w <= 375 ? middle : wide;
}

// The lookup key is the name as zirkShownName returns it; the back button bypasses this helper to
// keep the stored form.
std::string zirkTitle(std::string_view name) { return kit::localized(zirkShownName(name)); }

std::shared_ptr<kit::Label> zirkCentredLabel(const kit::Rect& frame, std::string text, double size) {
    auto label = kit::make<kit::Label>(frame, std::move(text));
    label->setFont(zirkFont(size));
    label->setTextColor(kZirkControlGrey);
    label->setTextAlignment(kit::TextAlignment::Center);
    return label;
}

}  // namespace

ZirkItemView::ZirkItemView(const kit::Rect& frame) : kit::View(frame) {}

ZirkItemView::~ZirkItemView() { vm_log("ZirkItemView ( %p ) dealloc", static_cast<void*>(this)); }

void ZirkItemView::setHosts(std::weak_ptr<ZirkPanelHost> videoViewCtrl, ZirkPanelView* parentView) {
    videoViewCtrl_ = std::move(videoViewCtrl);
    // The parent is a bare pointer, so it has to outlive this page or be replaced through another
    // setHosts. The host is weak and is locked at each use.
    parentView_ = parentView;
}

// Returns false when the item has no rows, in which case no view is built. A page below the root
// starts fully transparent, and raising its alpha is left to the code that shows it.
bool ZirkItemView::initView(bool root, ZirkItem* item) {
    setBackgroundColor(kit::Color::clear());
    if (!root) setAlpha(0);
    bRoot = root;
    pCurItem = item;
    // This forgets the old row views without taking them off the screen, so a page that is already
    // built needs clearView before another initView.
    objArr_.clear();
    curTag = kFirstTag;
    return layoutUIObject();
}

bool ZirkItemView::layoutUIObject() {
    const std::vector<ZirkItem*> rows = zirkPageItems(pCurItem);
    if (rows.empty()) return false;
    auto host = videoViewCtrl_.lock();
    const ZirkLayoutFacts facts = host ? host->zirkLayoutFacts() : ZirkLayoutFacts{};
    const double w = bounds().width();

    // top is where the first row begins and added is the height needed besides the rows. The root
    // has 5 points above and 5 below, 10 in all; the header moves the first row to 45, and 45 + 5
    // gives 50.
    double top = 5, added = 10;
    // Below the root pCurItem must be a real item, as the header reads its name and its parent.
    if (!bRoot) {
        btnBack_ = kit::make<kit::Button>(kit::Rect{zirkByWidth(w, 0, 5, 10), 2, 100, 30});
        btnBack_->setTag(kBackTag);
        btnBack_->setImage(kit::Image::named("arrow_left"));
        btnBack_->setImageEdgeInsets({5, 0, 5, 5});
        // The parent's name as stored, "#" and all: it names the way back.
        const ZirkItem* parent = pCurItem->pParent;
        btnBack_->setTitle(parent && parent->pName ? kit::localized(parent->pName) : kit::localized("Back"));
        btnBack_->setTitleColor(kit::Color::lightGray());
        btnBack_->titleLabel().setFont(zirkFont(14));
        btnBack_->titleLabel().setAdjustsFontSizeToFitWidth(true);
        btnBack_->titleLabel().setMinimumScaleFactor(0.5);
        btnBack_->setContentHorizontalAlignment(kit::HorizontalAlignment::Left);
        btnBack_->addAction(kit::TouchUpInside, [this](kit::Control&) { ButtonClicked(kBackTag); });
        addSubview(btnBack_);
        lbTitle_ = kit::make<kit::Label>(kit::Rect{zirkByWidth(w, 102, 130, 150), 2, 120, 30}, zirkTitle(zirkName(*pCurItem)));
        lbTitle_->setNumberOfLines(1);
        lbTitle_->setTextAlignment(kit::TextAlignment::Center);
        lbTitle_->setFont(zirkFont(16));
        lbTitle_->setTextColor(kit::Color::white());
        lbTitle_->setAdjustsFontSizeToFitWidth(true);
        addSubview(lbTitle_);
        imgTopLine_ = kit::make<kit::ImageView>(kit::Image::named("secondbar_line2"));
        imgTopLine_->setFrame({30, 34, 260, 2});
        addSubview(imgTopLine_);
        top = 45;
        added = 50;
    }
    const double content = double(rows.size()) * kZirkRowHeight + added;
    // In portrait 179 points and half the bottom inset come off the window height. A height of 667
    // without inset leaves 488: ten rows below the root need 10 * 40 + 50 = 450 and fit, eleven
    // need 490 and are cut to 488.
    const double available = facts.portrait ? facts.windowHeight - 20 - 44 - 55 - 60 - facts.halfBottomInset
                                            : facts.landscapeLimit;
    const double height = std::max(0.0, std::min(content, available));
    // The page sets its own height here and keeps its origin and width, so the final size is known
    // only after initView.
    setFrame({frame().x(), frame().y(), w, height});

    // Rows sit 5 pt into the scroll view, which begins 5 pt above the first row.
    const double scrollTop = top - 5;
    scrollView_ = kit::make<kit::ScrollView>(kit::Rect{0, scrollTop, w, std::max(0.0, height - scrollTop)});
    scrollView_->pagingEnabled = false;
    scrollView_->showsHorizontalScrollIndicator = false;
    scrollView_->setContentSize({w, double(rows.size()) * kZirkRowHeight + 10});
    // Scrolling is on only if the page was cut short. Three rows below the root give a page of 170
    // and a scroll view of 170 - 40 = 130, exactly the content height of 3 * 40 + 10.
    scrollView_->scrollEnabled = scrollView_->contentSize().height > scrollView_->bounds().height();
    addSubview(scrollView_);
    for (size_t i = 0; i < rows.size(); ++i) addRow(*rows[i], int(i));
    return true;
}

// Needs scrollView_ to exist, as the row's views go into it. The item keeps its tags as uint8_t,
// so a page's tags must stay within 255: a larger one would be cut to its low byte and no longer
// match its view. A switch row takes four tags, the most of the types here.
void ZirkItemView::addRow(ZirkItem& item, int row) {
    auto host = videoViewCtrl_.lock();
    const kit::Color bar = host ? host->zirkLayoutFacts().barColor : ZirkLayoutFacts{}.barColor;
    const double w = bounds().width();
    const double y = 5 + kZirkRowHeight * row;
    const double captionX = w > 320 ? 20 : 15;
    const double captionW = zirkByWidth(w, 105, 125, 140);
    auto caption = kit::make<kit::Label>(kit::Rect{captionX, y, captionW, 30}, zirkTitle(zirkName(item)));
    caption->setNumberOfLines(1);
    caption->setTextAlignment(kit::TextAlignment::Left);
    caption->setFont(zirkFont(16));
    caption->setTextColor(kZirkCaptionGrey);
    caption->setTag(nextTag());
    labelTag(item) = uint8_t(caption->tag());
    scrollView_->addSubview(caption);
    objArr_.push_back(caption);

    // At width 375 the caption spans 20 to 145, the control 155 to 335 and a list's second button
    // 340 to 370. At 320 that button ends exactly at the page's edge: 125 + 160 + 5 + 30.
    const double x = captionX + captionW + (w <= 320 ? 5 : 10);
    const double controlW = zirkByWidth(w, 160, 180, 200);
    const std::string_view options = zirkOptionText(item);
    // slot is a tag field of the item itself. Which field is passed decides what a tap means
    // later: ButtonClicked compares the tag with auxTag to tell a list's two buttons apart.
    auto addButton = [&](const kit::Rect& frame, uint8_t& slot) {
        auto b = kit::make<kit::Button>(frame);
        const int tag = nextTag();
        b->setTag(tag);
        slot = uint8_t(tag);
        b->setTitleColor(kZirkControlGrey);
        b->titleLabel().setFont(zirkFont(16));
        b->addAction(kit::TouchUpInside, [this, tag](kit::Control&) { ButtonClicked(tag); });
        scrollView_->addSubview(b);
        objArr_.push_back(b);
        return b;
    };

    switch (item.type) {
    case kZirkList: {
        auto list = addButton({x, y, controlW, 30}, controlTag(item));
        list->setBackgroundImage(kit::Image::named("zirk_list"));
        list->setTitleEdgeInsets({0, 6, 0, 30});
        list->setContentHorizontalAlignment(kit::HorizontalAlignment::Left);
        const auto choices = parseZirkOptions(options);
        const int index = zirkOptionIndex(choices, item.iValue);
        // A value that matches none of the options gives a negative index; the empty name stands
        // in so that choices is not indexed with it.
        const std::string name = index >= 0 ? choices[size_t(index)].name : std::string();
        list->setTitle(zirkTitle(name));
        auto more = addButton({x + controlW + 5, y, 30, 30}, auxTag(item));
        more->setImage(kit::Image::named("zirk_more"));
        // The button is built even when hidden, so that updateListValueChanged can reveal it once
        // a choice that opens a menu is picked.
        more->setHidden(!zirkOpensMenu(name));
        break;
    }
    case kZirkBar: {
        const double sliderW = zirkByWidth(w, 155, 180, 200);
        auto slider = kit::make<kit::Slider>(kit::Rect{x, y, sliderW, 30});
        const int tag = nextTag();
        slider->setTag(tag);
        controlTag(item) = uint8_t(tag);
        const ZirkRange range = zirkRange(options).value_or(ZirkRange{});
        slider->minimumValue = range.min;
        // A reversed range collapses to its lower limit instead of running backwards: 10 to 3
        // becomes 10 to 10.
        slider->maximumValue = std::max(range.min, range.max);
        slider->setValue(item.iValue);
        slider->minimumTrackTintColor = bar;
        // Continuous changes keep the number label in step during a drag; the command itself waits
        // for the touch to end inside the slider.
        slider->continuous = true;
        slider->addAction(kit::ValueChanged, [this](kit::Control& c) { SliderDraging(static_cast<kit::Slider&>(c)); });
        slider->addAction(kit::TouchUpInside, [this](kit::Control& c) { SliderTouchUpIn(static_cast<kit::Slider&>(c)); });
        scrollView_->addSubview(slider);
        objArr_.push_back(slider);
        auto value = zirkCentredLabel({x + sliderW, y, 36, 30}, std::to_string(item.iValue), 15);
        value->setTag(nextTag());
        auxTag(item) = uint8_t(value->tag());
        scrollView_->addSubview(value);
        objArr_.push_back(value);
        break;
    }
    case kZirkButton: {
        auto b = addButton({x, y + 1, controlW, 28}, controlTag(item));
        b->setBackgroundImage(kit::Image::named("zirk_button"));
        b->setBackgroundImage(kit::Image::named("zirk_button_d"), kit::StateHighlighted);
        const auto caption = zirkButton(options);
        b->setTitle(caption ? zirkTitle(caption->name) : std::string());
        break;
    }
    case kZirkSwitch: {
        const auto states = zirkSwitchStates(options);
        // Without a readable pair of states the row keeps its caption and gets no control.
        if (!states) break;
        auto off = zirkCentredLabel({x, y, 70, 30}, zirkTitle(states->off.name), 15);
        off->setTag(nextTag());
        auxTag(item) = uint8_t(off->tag());
        scrollView_->addSubview(off);
        objArr_.push_back(off);
        auto control = kit::make<kit::Switch>(kit::Point{x + 72, y});
        const int tag = nextTag();
        control->setTag(tag);
        controlTag(item) = uint8_t(tag);
        control->onTintColor = bar;
        // Any value other than the on state's shows as off, including one that matches neither
        // state.
        control->setOn(item.iValue == states->on.value);
        control->addAction(kit::ValueChanged, [this](kit::Control& c) { zirkSwitched(static_cast<kit::Switch&>(c)); });
        scrollView_->addSubview(control);
        objArr_.push_back(control);
        auto on = zirkCentredLabel({x + 72 + kit::Switch::kWidth, y, 70, 30}, zirkTitle(states->on.name), 15);
        on->setTag(nextTag());
        aux2Tag(item) = uint8_t(on->tag());
        scrollView_->addSubview(on);
        objArr_.push_back(on);
        break;
    }
    case kZirkEdit: {
        // Nothing is typed in the row: this is a button that opens the parent's picker, and
        // updateEditValueChanged later writes the new text on it.
        auto b = addButton({x, y + 1, controlW, 28}, controlTag(item));
        b->setBackgroundImage(kit::Image::named("zirk_edit"));
        b->setTitleEdgeInsets({0, 6, 0, 0});
        b->setContentHorizontalAlignment(kit::HorizontalAlignment::Left);
        b->setTitle(std::to_string(item.iValue));
        break;
    }
    case kZirkGroup: {
        auto b = addButton({x, y, controlW, 30}, controlTag(item));
        b->setImage(kit::Image::named("zirk_group"));
        break;
    }
    // An item of another type shows as a caption alone.
    default: break;
    }
}

ZirkItem* ZirkItemView::validItem(int tag) { return validZirkItem(pCurItem, tag); }

void ZirkItemView::send(ZirkItem* item) {
    // With the host gone the command is dropped silently, while the item keeps its new value.
    if (auto host = videoViewCtrl_.lock()) host->sendZirkCommand(item);
}

void ZirkItemView::ButtonClicked(int tag) {
    // Back is handled before the tree check, so the user can leave a page whose tree is no longer
    // shown.
    if (tag == kBackTag) {
        if (parentView_) parentView_->goLast();
        return;
    }
    // Items are raw pointers into the tree, so whether that tree is still shown is asked before
    // validItem follows them. The slider and switch handlers keep the same order.
    if (!parentView_ || !parentView_->treeStillShown()) return;
    ZirkItem* item = validItem(tag);
    if (!item) return;
    switch (item->type) {
    case kZirkList:
        // The second button of a list opens the menu of the current choice, if it has one; the
        // list button itself falls through to the picker, as an edit row does.
        if (tag == auxTag(*item)) {
            if (ZirkItem* menu = zirkOptionMenu(item)) parentView_->goNext(menu);
            break;
        }
        [[fallthrough]];
    case kZirkEdit:
        // A tap while the picker is open is ignored, as it would otherwise swap pEditItem under
        // the choice being made. The item is set before the toggle so the picker opens with it in
        // place.
        if (parentView_->isShowPicker()) break;
        parentView_->pEditItem = item;
        parentView_->togglePickerView();
        break;
    case kZirkGroup: parentView_->goNext(item); break;
    case kZirkButton:
        // The options must have at least two parts before the button's value counts; with fewer, a
        // tap changes and sends nothing.
        if (const auto b = zirkButton(zirkOptionText(*item)); b && b->parts >= 2) {
            item->iValue = b->value;
            send(item);
        }
        break;
    default: break;
    }
}

void ZirkItemView::SliderDraging(kit::Slider& slider) {
    if (!parentView_ || !parentView_->treeStillShown()) return;
    ZirkItem* item = validItem(slider.tag());
    if (!item) return;
    // Only the label follows the drag; iValue keeps the old value, which SliderTouchUpIn needs for
    // its comparison.
    if (auto* label = viewWithTagAs<kit::Label>(auxTag(*item)))
        label->setText(std::to_string(int(std::trunc(slider.value()))));
}

void ZirkItemView::SliderTouchUpIn(kit::Slider& slider) {
    if (!parentView_ || !parentView_->treeStillShown()) return;
    ZirkItem* item = validItem(slider.tag());
    if (!item) return;
    // Truncated just as the label is, so the value sent is the one shown: 7.9 gives 7. A slider
    // moved from 5 to 5.8 still means 5 and sends nothing.
    const int value = int(std::trunc(slider.value()));
    if (value == item->iValue) return;
    item->iValue = value;
    send(item);
}

void ZirkItemView::zirkSwitched(kit::Switch& control) {
    if (!parentView_ || !parentView_->treeStillShown()) return;
    ZirkItem* item = validItem(control.tag());
    if (!item) return;
    const auto states = zirkSwitchStates(zirkOptionText(*item));
    if (!states) return;
    // The values come from the item's options, so on and off need not be 1 and 0.
    const int value = control.isOn() ? states->on.value : states->off.value;
    if (value == item->iValue) return;
    item->iValue = value;
    send(item);
}

// The new value must already be in the item, since only the title is passed and the item is sent
// as it stands. If its views are not on this page, the command still goes out and no title
// changes.
void ZirkItemView::updateListValueChanged(ZirkItem* item, const std::string& title) {
    if (!item) return;
    send(item);
    if (auto* list = viewWithTagAs<kit::Button>(controlTag(*item))) list->setTitle(zirkTitle(title));
    if (auto* more = viewWithTagAs<kit::Button>(auxTag(*item))) more->setHidden(!zirkOpensMenu(title));
}

void ZirkItemView::updateEditValueChanged(ZirkItem* item, const std::string& title) {
    if (!item) return;
    send(item);
    // Unlike a list's title, this text is shown as given, without localisation.
    if (auto* edit = viewWithTagAs<kit::Button>(controlTag(*item))) edit->setTitle(title);
}

// Takes the page's views down so that initView can build again; pCurItem and the tags stored in
// the items stay. The row views are tracked in objArr_, the header and the scroll view in their
// own members, and on a root page the header members may be null, hence the check.
void ZirkItemView::clearView() {
    for (auto& v : objArr_) v->removeFromSuperview();
    objArr_.clear();
    for (auto* v : {static_cast<kit::View*>(btnBack_.get()), static_cast<kit::View*>(lbTitle_.get()),
                    static_cast<kit::View*>(imgTopLine_.get()), static_cast<kit::View*>(scrollView_.get())})
        if (v) v->removeFromSuperview();
    btnBack_.reset();
    lbTitle_.reset();
    imgTopLine_.reset();
    scrollView_.reset();
}

}  // namespace livecontrols
