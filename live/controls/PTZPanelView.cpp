/*
 * Draws the bar that PTZPanel lays out as a paged scroll view, along the bottom on an upright
 * phone and down the right side otherwise. The panel decides the buttons; the view copies them,
 * either by building new ones (reload) or, while the tags are unchanged, by repainting them in
 * place (takeLooks). Touches go back to the panel as tags. Layout, arrows and down marker share
 * the orientation and page state: the arrows need the page count, and the marker needs buttons
 * already placed.
 */
#include "live/controls/PTZPanelView.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "kit/Color.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"

namespace livecontrols {

namespace {

// Room at each end of a page for its arrow.
constexpr double kArrowRoom = 16;
constexpr double kArrowSize = 16;
constexpr double kLineSize = 30;

// Base names of one button's pictures. ptzButtonImages adds the landscape suffix to the base,
// while the selected and disabled names serve both orientations as they stand.
struct ImageNames {
    const char* base;
    const char* selected;  // "" none
    const char* disabled;
};

// Built once, on first use. A tag without an entry gets no pictures at all, so a new button needs
// a row here as well as its tag.
const std::map<int, ImageNames>& imageTable() {
    static const std::map<int, ImageNames> t = {
        {kTagAutoPan, {"autopan", "", "autopan_g"}},
        {kTagZoomIn, {"zoomIn", "", "zoomIn_g"}},
        {kTagZoomOut, {"zoomOut", "", "zoomOut_g"}},
        {kTagFocusNear, {"focusNear", "", "focusNear_g"}},
        {kTagFocusFar, {"focusFar", "", "focusFar_g"}},
        {kTagAutoTracking, {"autoTracking", "", "autoTracking_g"}},
        {kTagSmartZoom, {"smartzoom", "", "smartzoom_g"}},
        {kTagRecord, {"manualrecord", "manualrecord_r", "manualrecord_g"}},
        {kTagSmartZoom10, {"smartzoom10", "", "smartzoom10_g"}},
        {kTagIR, {"ircontrol", "ircontrol_b", "ircontrol_g"}},
        {kTagDPTZ, {"dptz", "dptz_r", "dptz_g"}},
        {kTagFace, {"face", "face_r", "face_g"}},
        {kTagShutterPlus, {"shutterplus", "", "shutterplus_g"}},
        {kTagShutterMinus, {"shutterminus", "", "shutterminus_g"}},
        {kTagAlarmOut, {"alarmout", "alarmout_b", "alarmout_g"}},
        {kTagEPTZ, {"dptz", "dptz_r", "dptz_g"}},
        {kTagShutterLevel, {"shutterLevel", "shutterLevel_b", "shutterLevel_g"}},
        {kTagFocusAssist, {"focusAssist", "", "focusAssist_g"}},
        {kTagPreset, {"preset", "preset_b", "preset_g"}},
        {kTagLED, {"led", "led_b", "led_g"}},
        {kTagHome, {"homeAuto", "homeAuto_b", "homeAuto_g"}},
        {kTagFocusZone, {"focusZone", "focusZone_r", "focusZone_g"}},
        {kTagSwipe, {"ptz_swipe", "ptz_swipe_r", "ptz_swipe_g"}},
        {kTagStream, {"ptz_source", "ptz_source_b", "ptz_source_g"}},
        {kTagFrameCtrl, {"framerate", "framerate_r", ""}},
        {kTagColor, {"Color", "Color_b", "Color_g"}},
        {kTagDayNight, {"dn", "dn_b", "dn_g"}},
        {kTagImage, {"Image", "Image_b", "Image_g"}},
        {kTagNoise, {"Noise", "Noise_b", "Noise_g"}},
        {kTagLight, {"lighting_control", "lighting_control_b", ""}},
        {kTagOptical, {"optical", "optical_b", ""}},
        {kTagZirk, {"zirkSwitch", "zirkSwitch_b", ""}},
        {kTagZirkReset, {"zirkReset", "", ""}},
        {kTagRelay, {"relay", "relay_b", ""}},
        {kTagDoor, {"door", "door_b", ""}},
        {kTagSecurity, {"security_off", "security_on", ""}},
    };
    return t;
}

// Buttons whose status changes their pictures rather than selecting them.
bool statusInPictures(int tag) { return tag == kTagIR || tag == kTagAlarmOut || tag == kTagLED; }

// An empty name gives an empty image instead of a lookup by an empty name.
kit::Image named(const std::string& name) { return name.empty() ? kit::Image() : kit::Image::named(name); }

}  // namespace

// The shorter side is taken as the width, so the metrics come out the same however the device is
// held. On a phone 375 wide plusWidthIncrease is 55.
PTZBarMetrics ptzBarMetricsForScreen() {
    const kit::Screen& screen = kit::Screen::main();
    PTZBarMetrics m;
    m.tablet = screen.isTablet();
    m.windowWidth = std::min(screen.bounds().width(), screen.bounds().height());
    if (!m.tablet) m.plusWidthIncrease = int(m.windowWidth - 320);
    return m;
}

// A tablet fits 16 buttons on a single page; from 17 on each page holds 15, as setButtonPos then
// gives up room at both ends to the arrows. Phones get 6 at width 320, 7 at 375 and 8 at 414.
int ptzButtonsPerPage(const PTZBarMetrics& m, size_t buttonCount) {
    if (m.tablet) return buttonCount > 16 ? 15 : 16;
    if (m.plusWidthIncrease < 1) return 6;
    return m.windowWidth <= 375 ? 7 : 8;
}

// The steps run from general to special, each overriding the one before. LED with status in
// landscape ends as ledauto_w, ledauto_b and led_g. IR and alarm out with status use one picture
// for normal and selected, so selection does not hide the status.
PTZButtonImages ptzButtonImages(int tag, bool portrait, bool status) {
    auto it = imageTable().find(tag);
    if (it == imageTable().end()) return {};
    const ImageNames& n = it->second;
    const std::string wide = portrait ? "" : "_w";
    PTZButtonImages out{n.base + wide, n.selected, n.disabled};
    if (tag == kTagFace) out.normal = portrait ? "face_n" : "face_w";
    if (tag == kTagSecurity && !portrait) out.selected = "security_on_w";
    if (status && tag == kTagIR) out.normal = out.selected = "ircontrol_r";
    if (status && tag == kTagAlarmOut) out.normal = out.selected = "alarmout_r";
    if (status && tag == kTagLED) out = {"ledauto" + wide, "ledauto_b", n.disabled};
    return out;
}

// Marks the bar as dragged while the user scrolls it (clicks are ignored meanwhile) and follows
// the page it settles on.
class PTZPanelView::Delegate final : public kit::ScrollViewDelegate {
public:
    // Only stores the reference, which matters because the view creates its delegate while it is
    // itself still being constructed.
    explicit Delegate(PTZPanelView& view) : view_(view) {}
    void scrollViewWillBeginDragging(kit::ScrollView&) override { view_.panel_->isScrollingView = true; }
    void scrollViewDidEndDragging(kit::ScrollView&, bool willDecelerate) override {
        // When the bar still glides after the finger lifts, the end is reported by
        // scrollViewDidEndDecelerating; ending here would accept clicks on moving buttons and read
        // an unsettled offset.
        if (!willDecelerate) view_.scrollEnded();
    }
    void scrollViewDidEndDecelerating(kit::ScrollView&) override { view_.scrollEnded(); }
    void scrollViewDidEndScrollingAnimation(kit::ScrollView&) override { view_.scrollEnded(); }

private:
    PTZPanelView& view_;
};

PTZPanelView::PTZPanelView(std::shared_ptr<PTZPanel> panel, PTZBarMetrics metrics)
    : panel_(std::move(panel)), metrics_(metrics), delegate_(std::make_shared<Delegate>(*this)) {
    setTag(kPTZBarViewTag);
    pagingEnabled = true;
    canCancelContentTouches = false;
    bounces = false;
    showsHorizontalScrollIndicator = showsVerticalScrollIndicator = false;
    setClipsToBounds(true);
    setDelegate(delegate_);
    imgLast_ = kit::make<kit::ImageView>(kit::Rect{0, 0, kArrowSize, kArrowSize});
    imgNext_ = kit::make<kit::ImageView>(kit::Rect{0, 0, kArrowSize, kArrowSize});
    imgDownBlack_ = kit::make<kit::ImageView>(kit::Image::named("live_down_black"));
    // A tablet does not use the portrait layout; OnOrientationChange and makePanel keep to the
    // same rule.
    portrait_ = !metrics_.tablet;
}

PTZPanelView::~PTZPanelView() = default;

std::shared_ptr<PTZPanelView> PTZPanelView::makePanel(std::shared_ptr<PTZPanel> panel, bool portrait,
                                                      PTZBarMetrics metrics) {
    auto view = kit::make<PTZPanelView>(panel, metrics);
    // The orientation comes first because reload picks pictures and positions from portrait_.
    view->OnOrientationChange(portrait && !metrics.tablet);
    view->reload();
    std::weak_ptr<kit::View> weak = view;
    // The view owns the panel, so the callback holds the view weakly; a strong pointer would keep
    // both alive forever. There is one such slot per panel, and a second view made for the same
    // panel takes it over.
    panel->onRebuilt = [weak] {
        if (auto v = weak.lock()) static_cast<PTZPanelView&>(*v).reload();
    };
    return view;
}

// An upright phone gets a strip across the bottom of the area; everything else gets a column at
// the right edge over the full height, with a depth of its own on tablets.
kit::Rect PTZPanelView::frameIn(const kit::Rect& area, bool portrait, bool tablet) {
    if (portrait && !tablet) return {area.x(), area.maxY() - kPTZBarDepth, area.width(), kPTZBarDepth};
    const double depth = tablet ? kPTZPadBarDepth : kPTZBarDepth;
    return {area.maxX() - depth, area.y(), depth, area.height()};
}

// Depends on the current button count, so it may be relied on only after buttons_ has been filled
// completely.
int PTZPanelView::perPage() const { return ptzButtonsPerPage(metrics_, buttons_.size()); }

double PTZPanelView::pageLength() const { return portrait_ ? bounds().width() : bounds().height(); }

// The pointer is borrowed from buttons_ and ends with the next freeResource; null when the bar
// does not show the tag.
kit::Button* PTZPanelView::button(int tag) const {
    for (const auto& b : buttons_)
        if (b->tag() == tag) return b.get();
    return nullptr;
}

// openPanelButtons_ is left alone on purpose of the selection: buttons built afterwards look
// themselves up there in applyLook and come back selected.
void PTZPanelView::freeResource() {
    for (const auto& b : buttons_) b->removeFromSuperview();
    for (const auto& l : lines_) l->removeFromSuperview();
    buttons_.clear();
    lines_.clear();
    imgLast_->removeFromSuperview();
    imgNext_->removeFromSuperview();
}

std::shared_ptr<kit::Button> PTZPanelView::createButton(const PTZButton& b) {
    auto button = kit::make<kit::Button>(kit::Rect{0, 8, kPTZButtonSize, kPTZButtonSize});
    button->setTag(b.tag);
    button->adjustsImageWhenHighlighted = false;
    std::weak_ptr<PTZPanel> panel = panel_;
    auto on = [panel](void (PTZPanel::*op)(int)) {
        return [panel, op](kit::Control& c) {
            if (auto p = panel.lock()) ((*p).*op)(c.tag());
        };
    };
    // The kind of touch handling is fixed when the button is made; a repaint of its looks does not
    // change it. A held press can end inside, outside or by cancellation, and all three go to the
    // panel so that it learns of the end.
    if (panel_->holdsOnPress(b.tag)) {
        button->addAction(kit::TouchDown, on(&PTZPanel::ButtonTouchDown));
        button->addAction(kit::TouchUpInside, on(&PTZPanel::ButtonTouchUp));
        button->addAction(kit::TouchUpOutside, on(&PTZPanel::ButtonTouchUpOut));
        button->addAction(kit::TouchCancel, on(&PTZPanel::ButtonTouchCancel));
    } else {
        // The click may change looks (swipe, selections): take them from the panel after it.
        std::weak_ptr<kit::View> self = weak_from_this();
        button->addAction(kit::TouchUpInside, [panel, self](kit::Control& c) {
            if (auto p = panel.lock()) p->ButtonClicked(c.tag());
            if (auto v = self.lock()) static_cast<PTZPanelView&>(*v).refreshLooks();
        });
    }
    applyLook(*button, b);
    addSubview(button);
    return button;
}

void PTZPanelView::applyLook(kit::Button& button, const PTZButton& b) const {
    const PTZButtonImages images = ptzButtonImages(b.tag, portrait_, b.status);
    button.setImage(named(images.normal), kit::StateNormal);
    button.setImage(named(images.selected), kit::StateSelected);
    // The combined state is set as well, so that a selected button keeps its selected picture
    // while a finger is on it.
    button.setImage(named(images.selected), kit::StateSelected | kit::StateHighlighted);
    button.setImage(named(images.disabled), kit::StateDisabled);
    button.setEnabled(b.enabled);
    // Three sources add up to the selection: the layout's own mark, a status that has no picture
    // of its own (swipe and face, for example), and an open panel. An IR status therefore changes
    // the picture without selecting the button.
    button.setSelected(b.selected || (b.status && !statusInPictures(b.tag)) || openPanelButtons_.count(b.tag) != 0);
}

// The tag is remembered even if the bar does not show it now, so a button that appears in a later
// rebuild starts out selected.
void PTZPanelView::selectButton(int tag, bool flag) {
    if (flag) openPanelButtons_.insert(tag);
    else openPanelButtons_.erase(tag);
    if (kit::Button* b = button(tag)) b->setSelected(flag);
    updateDownImageStatus();
}

// Sets the whole group at once: tags of kDownMarkerOrder that are not in the set are deselected,
// and tags outside that order are ignored.
void PTZPanelView::selectPanelButtons(const std::set<int>& tags) {
    for (int tag : kDownMarkerOrder) {
        const bool on = tags.count(tag) != 0;
        if (on) openPanelButtons_.insert(tag);
        else openPanelButtons_.erase(tag);
        if (kit::Button* b = button(tag)) b->setSelected(on);
    }
    updateDownImageStatus();
}

void PTZPanelView::updateDownImageStatus() {
    kit::Button* open = nullptr;
    // Only one marker exists, so the first button in kDownMarkerOrder that is both enabled and
    // selected gets it.
    for (int tag : kDownMarkerOrder) {
        kit::Button* b = button(tag);
        if (b && b->isEnabled() && b->isSelected()) {
            open = b;
            break;
        }
    }
    // The marker is placed in the superview's coordinates and does not scroll with the buttons, so
    // the offset is subtracted: a centre at 400 with the bar scrolled by 375 lands 25 from the
    // bar's left edge.
    const kit::Point offset = contentOffset();
    if (!portrait_) {
        if (open) imgDownBlack_->setCenter({frame().x() + 8, frame().y() + open->center().y - offset.y});
        return;
    }
    kit::View* host = superview();
    if (!open || !host) {
        if (showArrow_) imgDownBlack_->removeFromSuperview();
        showArrow_ = false;
        return;
    }
    imgDownBlack_->setCenter({frame().x() + open->center().x - offset.x, frame().y() + 8});
    // showArrow_ records whether the marker has been added, so that it is added once and removed
    // only after that.
    if (!showArrow_) host->addSubview(imgDownBlack_);
    showArrow_ = true;
}

// All buttons must exist before setButtonPos, which derives the page size from their number. The
// marker comes last because it reads the final centres and the reset offset.
void PTZPanelView::reload() {
    freeResource();
    for (const PTZButton& b : panel_->buttons()) buttons_.push_back(createButton(b));
    addSubview(imgLast_);
    addSubview(imgNext_);
    setButtonPos(true);
    resetViewPos();
    updateDownImageStatus();
}

// Repaints only if the tags match in number and order, since looks are paired by index; otherwise
// it changes nothing and returns false. The size is compared first because std::equal would
// otherwise read past the end of a shorter buttons_.
bool PTZPanelView::takeLooks() {
    const auto& now = panel_->buttons();
    const bool sameTags = now.size() == buttons_.size() &&
                          std::equal(now.begin(), now.end(), buttons_.begin(),
                                     [](const PTZButton& b, const auto& button) { return b.tag == button->tag(); });
    if (sameTags)
        for (size_t i = 0; i < now.size(); ++i) applyLook(*buttons_[i], now[i]);
    return sameTags;
}

void PTZPanelView::refreshLooks() {
    if (takeLooks()) return;
    // New buttons: made on the next turn of the main loop, not under the click of a button that
    // the rebuild removes.
    std::weak_ptr<kit::View> weak = weak_from_this();
    // The view may be gone by then, hence the weak pointer. reload reads the panel's buttons at
    // that moment, not those seen now.
    kit::RunLoop::main().post([weak] {
        if (auto v = weak.lock()) static_cast<PTZPanelView&>(*v).reload();
    });
}

// Goes back to the first page, because an offset along the old axis means nothing on the new one.
// The looks are taken again for the other set of pictures, and the separators are rebuilt because
// their picture also depends on the direction.
void PTZPanelView::OnOrientationChange(bool portrait) {
    resetViewPos();
    portrait_ = portrait && !metrics_.tablet;
    setBackgroundColor(portrait_ ? kit::Color::white() : kit::Color::gray(0.12));
    imgLast_->setImage(kit::Image::named(portrait_ ? "arrow_left" : "arrow_up"));
    imgNext_->setImage(kit::Image::named(portrait_ ? "arrow_right" : "arrow_down"));
    takeLooks();
    setButtonPos(true);
    updateDownImageStatus();
}

void PTZPanelView::resetViewPos() {
    setContentOffset({0, 0}, false);
    level_ = 0;
    updateArrowButtonPos();
}

// Places the buttons again only when the size differs from that of the last placement, so that
// other layout passes do not rebuild the separators.
void PTZPanelView::layoutSubviews() {
    kit::ScrollView::layoutSubviews();
    if (bounds().size.width != laidOutFor_.width || bounds().size.height != laidOutFor_.height) setButtonPos(true);
}

void PTZPanelView::setButtonPos(bool withLines) {
    laidOutFor_ = bounds().size;
    const double length = pageLength(), depth = portrait_ ? bounds().height() : bounds().width();
    const int n = int(buttons_.size()), page = perPage();
    // Rounds up: 10 buttons at 7 a page make (10 + 6) / 7 = 2 pages. An empty bar still counts as
    // one page, which keeps the upper bound of the clamp in scrollEnded from falling below 0.
    totalLevel_ = std::max(1, (n + page - 1) / page);
    const bool paged = totalLevel_ > 1;
    const double room = paged ? kArrowRoom : 0;
    // With length 375, two pages and 7 buttons a page, a slot is (375 - 32) / 7 = 49. The max
    // covers a bar that has no size yet, where the arrow room would make the slot negative.
    const double slot = std::max(0.0, (length - 2 * room) / page);
    const double across = std::max(0.0, (depth - kPTZButtonSize) / 2);
    // Places a square of `size` centred at `along` on the bar's axis.
    auto place = [&](double along, double size) {
        const double a = along - size / 2, b = (depth - size) / 2;
        return portrait_ ? kit::Rect{a, b, size, size} : kit::Rect{b, a, size, size};
    };
    for (int i = 0; i < n; ++i) {
        // Each page starts at a full multiple of the length. With the numbers above, button 8 is
        // the second on page 1 and is centred at 375 + 16 + 49 * 1.5 = 464.5.
        const double along = (i / page) * length + room + slot * (i % page + 0.5);
        kit::Rect r = place(along, kPTZButtonSize);
        // Replaces the cross position from place, which would be negative on a bar thinner than a
        // button; `across` stops at 0.
        if (portrait_) r.origin.y = across; else r.origin.x = across;
        buttons_[i]->setFrame(r);
    }
    if (withLines) {
        for (const auto& l : lines_) l->removeFromSuperview();
        lines_.clear();
        const kit::Image line = kit::Image::named(portrait_ ? "secondbar_line" : "secondbar_line2");
        for (int i = 0; i + 1 < n && i < kPTZMaxSeparators; ++i) {
            auto view = kit::make<kit::ImageView>(line);
            view->setTag(kPTZSeparatorTag + i);
            view->setFrame(place((i / page) * length + room + slot * (i % page + 1), kLineSize));
            // A separator after the last button of a page would stand between two pages, so it is
            // hidden. It is still created, which keeps the separator tags in step with the button
            // index.
            view->setHidden(i % page == page - 1);
            addSubview(view);
            lines_.push_back(view);
        }
    }
    scrollEnabled = paged;
    // Counts whole pages, so a partly filled last page can still be scrolled fully into view.
    setContentSize(portrait_ ? kit::Size{length * totalLevel_, depth} : kit::Size{depth, length * totalLevel_});
    updateArrowButtonPos();
}

// The arrows lie in the scrolled content and have to be moved to the page on show. On page 1 of
// length 375 they start at 375 and 734. The first page hides the back arrow and the last the
// forward one, so a single page shows neither.
void PTZPanelView::updateArrowButtonPos() {
    const double length = pageLength(), depth = portrait_ ? bounds().height() : bounds().width();
    const double start = level_ * length, end = start + length;
    const double mid = (depth - kArrowSize) / 2, edge = (kArrowRoom - kArrowSize) / 2;
    if (portrait_) {
        imgLast_->setFrame({start + edge, mid, kArrowSize, kArrowSize});
        imgNext_->setFrame({end - kArrowRoom + edge, mid, kArrowSize, kArrowSize});
    } else {
        imgLast_->setFrame({mid, start + edge, kArrowSize, kArrowSize});
        imgNext_->setFrame({mid, end - kArrowRoom + edge, kArrowSize, kArrowSize});
    }
    imgLast_->setHidden(level_ == 0);
    imgNext_->setHidden(level_ >= totalLevel_ - 1);
}

void PTZPanelView::scrollEnded() {
    panel_->isScrollingView = false;
    const double length = pageLength();
    const double offset = portrait_ ? contentOffset().x : contentOffset().y;
    // Rounds to the nearest page: an offset of 380 with length 375 is page 1. The clamp keeps an
    // offset beyond the ends on an existing page, and a bar without size avoids the division.
    level_ = length > 0 ? std::clamp(int(std::lround(offset / length)), 0, totalLevel_ - 1) : 0;
    updateArrowButtonPos();
    updateDownImageStatus();
}

}  // namespace livecontrols
