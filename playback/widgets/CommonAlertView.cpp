/*
 * Builds an alert from optional parts and runs it in a window of its own. The constructor measures
 * the texts, gives only sizes to layoutCommonAlert and places the views in the rectangles it
 * returns. show() fades the alert in; a press reaches the delegate through btnDown, and
 * hideWithClickedButtonIndex takes the alert away and ends in releaseWindow. isAnimated_ keeps
 * animated shows and hides from overlapping, and bkWindow_ is held from show() to releaseWindow(),
 * so a later show() starts with a fresh window.
 */
#include "playback/widgets/CommonAlertView.h"

#include <algorithm>

#include "kit/Animation.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "playback/widgets/WidgetHost.h"

namespace {

constexpr double kMinWidth = 300, kButtonHeight = 38, kTimeButtonSide = 30, kLine = 0.5;
constexpr kit::Color kButtonTitle = kit::Color::rgb255(0, 122, 255);

std::shared_ptr<kit::Label> makeLabel(const std::string& text, double fontSize) {
    auto label = kit::make<kit::Label>(kit::Rect{}, text);
    label->setBackgroundColor(kit::Color::clear());
    label->setTextColor(kit::Color::black());
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setLineBreakMode(kit::LineBreakMode::WordWrap);
    label->setNumberOfLines(0);
    label->setFont(kit::Font::named("Helvetica", fontSize));
    return label;
}

kit::Size fitted(const kit::Label& label, double width) {
    const kit::Size s = label.sizeThatFits({width, 10000});
    return {std::min(s.width, width), s.height};
}

}  // namespace

double commonAlertWidth(const std::optional<kit::Size>& extend) {
    return extend && extend->width > kMinWidth ? extend->width + 20 : kMinWidth;
}

// Stacks the parts downwards; y is the bottom of the last one placed, or 0 while there is none.
// With R = 20, a title 20 high spans 10 to 30, a message 30 high spans 60 to 90, and two buttons
// span 110 to 148, which makes the alert 151 high.
CommonAlertLayout layoutCommonAlert(const CommonAlertMetrics& m) {
    CommonAlertLayout L;
    const double W = commonAlertWidth(m.extend), R = m.reserved;
    L.width = W;
    auto separator = [&](double y) { L.separators.push_back({0, y + R / 2, W, kLine}); };
    auto below = [&](double y) { return y == 0 ? 10 : y + R; };
    double y = 0;
    if (m.title) {
        L.title = {(W - m.title->width) / 2, 10, m.title->width, m.title->height};
        y = m.title->height + 10;
    }
    if (m.message) {
        const double my = m.title ? y + R + 10 : 10;
        L.message = {(W - m.message->width) / 2, my, m.message->width, m.message->height};
        L.timeButton = {L.message.maxX() + 20, my + (m.message->height - kTimeButtonSide) / 2, kTimeButtonSide,
                        kTimeButtonSide};
        y = L.message.maxY();
    }
    if (m.extend) {
        // The line normally goes above the extend view, if anything is there to separate; with
        // removeBoundaryLine it goes below the view instead.
        if (!m.removeBoundaryLine && y != 0) separator(y);
        L.extend = {(W - m.extend->width) / 2, below(y), m.extend->width, m.extend->height};
        y = L.extend.maxY();
        if (m.removeBoundaryLine) separator(y);
    }
    // Slot 0 is kept even without a cancel button, so these rectangles share their indexes with
    // buttonArray_.
    L.buttons.assign(size_t(1 + m.otherButtons), kit::Rect{});
    std::vector<int> order;
    if (m.hasCancel) order.push_back(0);
    for (int i = 1; i <= m.otherButtons; ++i) order.push_back(i);
    // Exactly two buttons share a row, the lower index on the left. At a width of 300 each is 130
    // wide, at x = 10 and x = 160, with the upright line at 150.
    if (order.size() == 2) {
        const double lineY = y + R / 2, by = below(y), bw = (W - 40) / 2;
        separator(y);
        L.buttons[size_t(order[0])] = {10, by, bw, kButtonHeight};
        L.buttons[size_t(order[1])] = {bw + 30, by, bw, kButtonHeight};
        // The line reaches 10 points below the buttons but the alert ends 3 points below them; the
        // clipping set in the constructor cuts off the rest.
        L.separators.push_back({W / 2, lineY, kLine, by + kButtonHeight + 10 - lineY});
        y = by + kButtonHeight;
    } else {
        // From three buttons on, cancel moves to the bottom: 0, 1, 2 becomes 1, 2, 0. A lone
        // button just takes the full width.
        if (order.size() >= 3 && m.hasCancel) std::rotate(order.begin(), order.begin() + 1, order.end());
        for (int index : order) {
            separator(y);
            L.buttons[size_t(index)] = {10, below(y), W - 20, kButtonHeight};
            y = L.buttons[size_t(index)].maxY();
        }
    }
    L.height = y + 3;
    return L;
}

unsigned ExtendViewController::supportedInterfaceOrientations() const {
    const auto& windows = kit::Window::allWindows();
    if (!windows.empty() && windows.front()->rootViewController())
        return windows.front()->rootViewController()->supportedInterfaceOrientations();
    return kit::ViewController::supportedInterfaceOrientations();
}

CommonAlertView::CommonAlertView(std::optional<std::string> title, std::optional<std::string> message,
                                 CommonAlertViewDelegate* delegate, CommonAlertViewDataSource* dataSource, int tag,
                                 std::optional<std::string> cancelButtonTitle,
                                 std::vector<std::string> otherButtonTitles)
    : CustomizedView(kit::Rect{}, 0), viewDelegate_(delegate), viewDataSource_(dataSource) {
    setTag(tag);
    CommonAlertMetrics m;
    // The data source is called while the alert is still being built: labels are null, there are
    // no buttons, and shared_from_this() can't be used yet. It has to come first because the
    // extend view's width decides how wide the texts may run.
    if (viewDataSource_) {
        extendView_ = viewDataSource_->viewOnCommonAlertView(*this);
        m.reserved = viewDataSource_->reservedInnerHeightForCommonAlertView(*this).value_or(20);
        m.removeBoundaryLine = viewDataSource_->removeBoundaryLineOfExtendViewForCommonAlertView(*this);
    }
    if (extendView_) m.extend = extendView_->frame().size;
    const double contentWidth = commonAlertWidth(m.extend) - 20;
    if (title) {
        titleLabel_ = makeLabel(*title, 16);
        m.title = fitted(*titleLabel_, contentWidth);
    }
    if (message) {
        messageLabel_ = makeLabel(*message, 14);
        m.message = fitted(*messageLabel_, contentWidth);
        timeButton_ = kit::make<kit::Button>();
        timeButton_->setBorder(2, kit::Color::gray(0.5));
        timeButton_->setCornerRadius(6);
        timeButton_->setImage(hostPicture(hostimage::kTimeSelect));
        timeButton_->addAction(kit::ControlEvent::TouchUpInside, [this](kit::Control&) { timeSelect(); });
    }
    // The handlers capture a bare `this` because the alert owns its buttons; a shared pointer here
    // would make a cycle that keeps both alive.
    auto makeButton = [this](const std::string& text) {
        auto b = kit::make<kit::Button>();
        b->setTitle(text);
        b->setTitleColor(kButtonTitle);
        b->addAction(kit::ControlEvent::TouchDown, [this](kit::Control& c) { btnDown(c); });
        return b;
    };
    m.hasCancel = cancelButtonTitle.has_value();
    if (cancelButtonTitle) {
        buttonArray_.push_back(makeButton(*cancelButtonTitle));
        buttonArray_.back()->titleLabel().setFont(kit::Font::boldSystem(18));
    } else {
        buttonArray_.push_back(nullptr);  // other buttons keep indexes 1..n
    }
    for (const std::string& other : otherButtonTitles) buttonArray_.push_back(makeButton(other));
    m.otherButtons = int(otherButtonTitles.size());

    const CommonAlertLayout L = layoutCommonAlert(m);
    if (titleLabel_) {
        titleLabel_->setFrame(L.title);
        addSubview(titleLabel_);
    }
    if (messageLabel_) {
        messageLabel_->setFrame(L.message);
        addSubview(messageLabel_);
        timeButton_->setFrame(L.timeButton);
        addSubview(timeButton_);
    }
    for (const kit::Rect& line : L.separators) {
        auto v = kit::make<kit::View>(line);
        v->setBackgroundColor(kit::Color::lightGray());
        bundaryViewArray_.push_back(v);
        addSubview(v);
    }
    for (size_t i = 0; i < buttonArray_.size(); ++i)
        if (buttonArray_[i]) {
            buttonArray_[i]->setFrame(L.buttons[i]);
            addSubview(buttonArray_[i]);
        }
    if (extendView_) {
        extendView_->setFrame(L.extend);
        addSubview(extendView_);
    }
    setFrame({0, 0, L.width, L.height});
    setBackgroundColor(kit::Color::rgb255(255, 255, 255, 0.9));
    setCornerRadius(10);
    setClipsToBounds(true);
    setAutoresizingMask(kit::FlexibleMargins);
}

CommonAlertView::~CommonAlertView() {
    if (bkWindow_) bkWindow_->setHidden(true);
}

kit::Button* CommonAlertView::button(int index) const {
    if (index < 0 || index >= int(buttonArray_.size())) return nullptr;
    return buttonArray_[size_t(index)].get();
}

void CommonAlertView::show() {
    if (bkWindow_ || isAnimated_) return;
    const auto& windows = kit::Window::allWindows();
    // Taken before the alert's own window is made, so it can't be that one. Hiding makes this
    // window key again; the pointer doesn't own it.
    mainWindow_ = windows.empty() ? nullptr : windows.front();
    const kit::Rect frame = mainWindow_ ? mainWindow_->frame() : kit::Screen::main().bounds();
    bkWindow_ = kit::make<kit::Window>(frame);
    bkWindow_->setBackgroundColor(kit::Color::clear());
    bkWindow_->setRootViewController(std::make_shared<ExtendViewController>());
    bkWindow_->setWindowLevel(kit::Window::kLevelAlert);
    bkWindow_->makeKeyAndVisible();
    kit::View& root = *bkWindow_->rootViewController()->view();
    // The screen stays visible around the alert (a plain controller's view is white).
    root.setBackgroundColor(kit::Color::clear());
    setCenter({root.bounds().midX(), root.bounds().midY()});
    root.addSubview(std::static_pointer_cast<kit::View>(shared_from_this()));
    setAlpha(0);
    if (viewDelegate_) viewDelegate_->willPresentCommonAlertView(*this);
    isAnimated_ = true;
    setUserInteractionEnabled(false);
    // If the alert is destroyed during the fade, the completion finds the weak pointer empty and
    // touches nothing.
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::animate(kShowDuration, [this] { setAlpha(1); }, [this, weak](bool) {
        if (!weak.lock()) return;
        setUserInteractionEnabled(true);
        isAnimated_ = false;
        visible_ = true;
        if (viewDelegate_) viewDelegate_->didPresentCommonAlertView(*this);
    });
}

// The delegate may first refuse the press, which stops everything; then an alert with tag 202
// starts to hide, and last the click is reported. Hiding has replaced the tag by then, so during
// that report tag() gives the button index, not 202.
void CommonAlertView::btnDown(kit::Control& pressed) {
    if (buttonArray_.empty()) return;
    int index = -1;
    for (size_t i = 0; i < buttonArray_.size(); ++i)
        if (buttonArray_[i].get() == &pressed) index = int(i);
    if (index < 0) return;
    if (viewDelegate_ && !viewDelegate_->commonAlertViewWillClickedButtonAtIndex(*this, index)) return;
    if (tag() == 202) hideWithClickedButtonIndex(index, true);
    if (viewDelegate_) viewDelegate_->commonAlertViewClickedButtonAtIndex(*this, index);
}

// Hiding without animation completes inside the call, so the delegate gets didDismiss with index 0
// before the time-select call. Without a delegate that takes this step the alert stays open.
void CommonAlertView::timeSelect() {
    if (!viewDelegate_ || !viewDelegate_->handlesPushTimeSelectLayout()) return;
    hideWithClickedButtonIndex(0, false);
    viewDelegate_->commonAlertViewPushTimeSelectLayout(*this, getDownloadTime().value_or(""));
}

// Both ways of hiding end here. Moving bkWindow_ into the task leaves the member null, which is
// what lets show() run again.
void CommonAlertView::releaseWindow() {
    removeFromSuperview();
    if (!bkWindow_) return;
    bkWindow_->setHidden(true);
    // The window may be delivering the touch that closed the alert: let it finish first.
    kit::RunLoop::main().post([window = std::move(bkWindow_)] {});
}

// Without animation the alert goes at once, even during a fade, and only didDismiss is sent. With
// animation a call during a fade is ignored; otherwise willDismiss comes first and didDismiss
// follows the fade. Either way didDismiss comes before the window is released.
void CommonAlertView::hideWithClickedButtonIndex(int index, bool animated) {
    if (!animated) {
        setAlpha(0);
        if (mainWindow_) mainWindow_->makeKeyAndVisible();
        mainWindow_ = nullptr;
        visible_ = false;
        if (viewDelegate_) viewDelegate_->commonAlertViewDidDismissWithButtonIndex(*this, index);
        return releaseWindow();
    }
    if (isAnimated_) return;
    if (mainWindow_) mainWindow_->makeKeyAndVisible();
    mainWindow_ = nullptr;
    if (viewDelegate_) viewDelegate_->commonAlertViewWillDismissWithButtonIndex(*this, index);
    // The completion reads the index back from the tag, so the tag given at construction is gone
    // from here on.
    setTag(index);
    isAnimated_ = true;
    setUserInteractionEnabled(false);
    // A strong reference, unlike in show(): the owner may drop the alert in a callback, yet it
    // must live until releaseWindow() has run.
    auto self = std::static_pointer_cast<CommonAlertView>(shared_from_this());
    kit::animate(kHideDuration, [this] { setAlpha(0); }, [self](bool) {
        self->setUserInteractionEnabled(true);
        self->isAnimated_ = false;
        self->visible_ = false;
        if (self->viewDelegate_) self->viewDelegate_->commonAlertViewDidDismissWithButtonIndex(*self, self->tag());
        self->releaseWindow();
    });
}

// The placeholder counts as an index: with two other buttons, 0 to 2 are accepted even without a
// cancel button, and 3 does nothing.
void CommonAlertView::dismissWithClickedButtonIndex(int index, bool animated) {
    if (index < 0 || index >= int(buttonArray_.size())) return;
    hideWithClickedButtonIndex(index, animated);
}

// Unlike btnDown, this doesn't ask the delegate for permission, and it hides the alert whatever
// its tag.
void CommonAlertView::btnCancelDown() {
    hideWithClickedButtonIndex(0, true);
    if (viewDelegate_) viewDelegate_->commonAlertViewClickedButtonAtIndex(*this, 0);
}

// Puts the alert aside without dismissing it: visible_ stays true, so makeKeyBKWindow() can bring
// it back.
void CommonAlertView::makeKeyMainWindow() {
    if (!visible_ || !bkWindow_ || !mainWindow_) return;
    bkWindow_->setHidden(true);
    mainWindow_->makeKeyAndVisible();
}

void CommonAlertView::makeKeyBKWindow() {
    if (!visible_ || !bkWindow_) return;
    bkWindow_->setHidden(false);
    bkWindow_->makeKeyAndVisible();
}

void CommonAlertView::setTitleText(const std::string& text) {
    if (titleLabel_) titleLabel_->setText(text);
}

// Only the title is placed again; everything below it keeps its frame. In an alert 300 wide, a
// title measured at 120 goes to x = 90.
void CommonAlertView::setTitleText(const std::string& text, kit::Size size) {
    if (!titleLabel_) return;
    titleLabel_->setText(text);
    const kit::Size s = titleLabel_->sizeThatFits(size);
    titleLabel_->setFrame({(bounds().width() - s.width) / 2, 10, s.width, s.height});
}

std::optional<std::string> CommonAlertView::getDownloadTime() const {
    if (!messageLabel_) return std::nullopt;
    return messageLabel_->text();
}
