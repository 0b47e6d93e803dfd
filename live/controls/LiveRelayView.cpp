/*
 * Shows relay items as buttons on sideways pages. initView builds the buttons once from the host's
 * record; a tap only sends a command, and updateButtonStatus later sets the selected marks from
 * the reported status. The current page is level, changed by the arrows, by the end of a swipe or
 * by resetViewPos, and updateArrowButtonPos must follow each change because the arrows are
 * subviews of the scrolled content. removeButtons clears bInitView, after which initView can build
 * again.
 */
#include "live/controls/LiveRelayView.h"

#include <algorithm>
#include <cmath>

#include "compat/Log.h"
#include "kit/Image.h"

namespace livecontrols {

// A swipe that ends on a page makes it the current one.
class LiveRelayView::Delegate final : public kit::ScrollViewDelegate {
public:
    explicit Delegate(LiveRelayView& view) : view_(view) {}
    void scrollViewDidEndDragging(kit::ScrollView&, bool willDecelerate) override {
        // A drag that glides on is left to scrollViewDidEndDecelerating, so the page is read once
        // the content rests.
        if (!willDecelerate) view_.scrollEnded();
    }
    void scrollViewDidEndDecelerating(kit::ScrollView&) override { view_.scrollEnded(); }

private:
    // The view owns this object through delegate_, so a plain reference is enough and makes no
    // cycle.
    LiveRelayView& view_;
};

LiveRelayView::LiveRelayView(const kit::Rect& frame, std::weak_ptr<LiveRelayHost> parentView)
    : kit::ScrollView(frame), parentView_(std::move(parentView)), delegate_(std::make_shared<Delegate>(*this)) {
    setTag(kPanelId);
    pagingEnabled = true;
    bounces = true;
    showsHorizontalScrollIndicator = showsVerticalScrollIndicator = false;
    setClipsToBounds(true);
    setBackgroundColor(kit::Color::gray(0.12, 0.8));
    setDelegate(delegate_);
    auto arrow = [this](int tag, const char* image) {
        auto b = kit::make<kit::Button>(kit::Rect{0, 0, kRelayArrowWidth, bounds().height()});
        b->setTag(tag);
        b->setImage(kit::Image::named(image));
        b->addAction(kit::TouchUpInside, [this, tag](kit::Control&) { ButtonClicked(tag); });
        b->setHidden(true);
        addSubview(b);
        return b;
    };
    btn_left = arrow(kTagLeft, "arrow_left");
    btn_right = arrow(kTagRight, "arrow_right");
}

LiveRelayView::~LiveRelayView() {
    vm_log("LiveRelayView dealloc");
    removeButtons();
}

void LiveRelayView::initView() {
    auto host = parentView_.lock();
    if (bInitView || !host) return;
    const std::optional<RelayRecord> record = host->relayRecord();
    // bInitView is still false here, so a call made before the record exists can simply be
    // repeated later.
    if (!record) return;
    bInitView = true;
    arrButton_.clear();
    arrLabel_.clear();
    btnCount = int(record->items.size());
    level = 0;
    const double width = bounds().width();
    const bool paged = btnCount > kRelayItemsPerPage;
    // Done before updateArrowButtonPos, which can then hide the right arrow again for the page
    // shown. A list that exactly fills one page has no arrows.
    btn_left->setHidden(!paged);
    btn_right->setHidden(!paged);
    totalLevel = relayTotalLevel(btnCount);
    setContentSize({width * totalLevel, bounds().height()});
    updateArrowButtonPos();
    setContentOffset({width * level, 0});
    for (int i = 0; i < btnCount; ++i) {
        auto b = kit::make<kit::Button>(relayButtonFrame(i, width));
        // Tags start at 1, so item 0 has tag 1; ButtonClicked turns the tag back with tag - 1, and
        // the negative arrow tags cannot clash.
        b->setTag(i + 1);
        b->setImage(kit::Image::named("relay_alarmout_off"), kit::StateNormal);
        b->setImage(kit::Image::named("relay_alarmout_on"), kit::StateSelected);
        b->setImageEdgeInsets({0, 5, 10, 5});
        b->addAction(kit::TouchUpInside, [this, tag = i + 1](kit::Control&) { ButtonClicked(tag); });
        addSubview(b);
        arrButton_.push_back(b);
        auto label = kit::make<kit::Label>(relayLabelFrame(i, width));
        label->setText(record->items[size_t(i)].name);
        label->setTextAlignment(kit::TextAlignment::Center);
        label->setFont(kit::Font::named("Helvetica", 13));
        label->setTextColor(kit::Color::white());
        label->setNumberOfLines(1);
        label->setAdjustsFontSizeToFitWidth(true);
        label->setMinimumScaleFactor(0.5);
        label->setLineBreakMode(kit::LineBreakMode::TruncateTail);
        addSubview(label);
        arrLabel_.push_back(label);
    }
    // The arrows stay above the buttons of the page they sit on.
    bringSubviewToFront(btn_left.get());
    bringSubviewToFront(btn_right.get());
    updateButtonStatus();
}

void LiveRelayView::updateButtonStatus() {
    auto host = parentView_.lock();
    if (!bInitView || !host) return;
    const std::optional<RelayRecord> record = host->relayRecord();
    if (!record || record->items.empty()) return;
    std::vector<uint8_t> states;
    states.reserve(record->items.size());
    for (size_t i = 0; i < record->items.size(); ++i) {
        const RelayItem& item = record->items[i];
        const bool on = relayItemOn(item.kind, item.channel, record->status);
        // The record may have grown since the buttons were built. With 5 items and 4 buttons, four
        // marks are set but all five states are stored, keeping the stored list as long as the
        // record's.
        if (i < arrButton_.size()) arrButton_[i]->setSelected(on);
        states.push_back(on ? 1 : 0);
    }
    host->storeRelayStates(states);
}

void LiveRelayView::ButtonClicked(int tag) {
    // The arrows come before the host check, since paging needs no host. At either end level stays
    // put: with two pages, right on level 1 leaves it at 1.
    if (tag == kTagLeft || tag == kTagRight) {
        if (tag == kTagLeft && level >= 1) --level;
        if (tag == kTagRight && level + 1 < totalLevel) ++level;
        updateArrowButtonPos();
        setContentOffset({bounds().width() * level, 0}, 0.3);
        return;
    }
    auto host = parentView_.lock();
    if (!host || tag < 1) return;
    // The state is read from the live record: the one the device last reported.
    const std::optional<RelayRecord> record = host->relayRecord();
    // The list is read afresh and may be shorter than when the buttons were built, so the tag is
    // checked against its present length before it is used as an index.
    if (!record || size_t(tag) > record->items.size()) return;
    host->sendDeviceCommand(24, relaySwitchParameter(tag - 1, record->items[size_t(tag - 1)].state));
}

void LiveRelayView::updateArrowButtonPos() {
    const RelayArrows a = relayArrows(level, totalLevel, bounds().width(), bounds().height());
    btn_left->setFrame(a.left);
    btn_right->setFrame(a.right);
    // With a single page the arrow stays hidden as initView left it, whatever relayArrows answers.
    if (totalLevel > 1) btn_right->setHidden(a.rightHidden);
}

void LiveRelayView::resetViewPos() {
    setContentOffset({0, 0});
    level = 0;
    updateArrowButtonPos();
}

void LiveRelayView::scrollEnded() {
    const double width = bounds().width();
    if (width <= 0) return;
    // Rounds to the nearest page: width 320 and offset 500 give 1.56, so page 2, cut to 1 when
    // there are two pages. The clamp also catches offsets past the ends while bouncing, such as
    // -40, and max keeps its upper bound from falling below 0.
    level = std::clamp(int(std::lround(contentOffset().x / width)), 0, std::max(0, totalLevel - 1));
    updateArrowButtonPos();
}

void LiveRelayView::closeView() {
    auto host = parentView_.lock();
    // On a pad the buttons go, so the next initView builds them from a new record; elsewhere they
    // stay and initView returns at once.
    if (host && host->isPad()) removeButtons();
}

// Takes away the item buttons and labels but keeps the arrows, which the constructor makes only
// once. A second call, such as the destructor's after closeView, does nothing.
void LiveRelayView::removeButtons() {
    if (!bInitView) return;
    for (const auto& b : arrButton_) b->removeFromSuperview();
    for (const auto& l : arrLabel_) l->removeFromSuperview();
    arrButton_.clear();
    arrLabel_.clear();
    bInitView = false;
}

}  // namespace livecontrols
