/*
 * Keeps texts, fields and actions as plain data and lays the whole alert out from them in build(),
 * which runs when the view loads and again when a setter or an add changes a loaded alert.
 * willBePresented picks between popover and full-screen cover, and loadView prepares the matching
 * root view before it calls build(). A tapped button goes to chooseAction, which dismisses the
 * alert first and runs the handler afterwards. Enabling an action reaches its button through the
 * changed_ hook that build() installs.
 */
#include "kit/AlertController.h"

#include <algorithm>

#include "compat/Log.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/Screen.h"

namespace kit {

std::shared_ptr<AlertAction> AlertAction::create(std::string title, Style style, Handler handler) {
    return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
}

void AlertAction::setEnabled(bool on) {
    enabled_ = on;
    // Before the view is built there is no hook; the stored flag is then read when the button is
    // made.
    if (changed_) changed_();
}

namespace {

// The dimmed cover under an alert; a tap on it outside an action sheet cancels the sheet.
class AlertCover : public View {
public:
    explicit AlertCover(std::function<void()> onTap) : View(Screen::main().bounds()), onTap_(std::move(onTap)) {}
    // The empty overrides end these touches at the cover instead of running the base class's
    // handling.
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet&, const Event&) override {
        if (onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

}  // namespace

AlertController::AlertController(std::string title, std::string message, Style style)
    : alertTitle_(std::move(title)), message_(std::move(message)), style_(style) {
    modalPresentationStyle = ModalPresentationStyle::OverFullScreen;
    modalTransitionStyle = ModalTransitionStyle::CrossDissolve;
}

void AlertController::setAlertTitle(std::string t) {
    alertTitle_ = std::move(t);
    if (isViewLoaded()) build();
}

void AlertController::setMessage(std::string m) {
    message_ = std::move(m);
    if (isViewLoaded()) build();
}

void AlertController::setAttributedTitle(AttributedText t) {
    attributedTitle_ = std::move(t);
    if (isViewLoaded()) build();
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
    if (!action) return;
    // The layout sets aside a single cancel action, so a second one must not get into the list. A
    // null action was turned away above, which lets build() use null to mean that there is no
    // cancel.
    if (action->style() == AlertAction::Style::Cancel &&
        std::any_of(actions_.begin(), actions_.end(), [](auto& a) { return a->style() == AlertAction::Style::Cancel; })) {
        vm_log_warning("???AlertController: a second cancel action \"%s\" is refused", action->title().c_str());
        return;
    }
    actions_.push_back(std::move(action));
    if (isViewLoaded()) build();
}

void AlertController::addTextField(std::function<void(TextField&)> configure) {
    if (style_ != Style::Alert) {
        vm_log_warning("???AlertController: text fields belong to alerts, not action sheets");
        return;
    }
    auto f = make<TextField>(Rect{0, 0, kAlertWidth - 32, 30});
    f->setBorderStyle(TextField::BorderStyle::RoundedRect);
    f->setFont(Font::system(13));
    // Runs after the defaults, so the caller can override border and font, and before the field is
    // first laid out. The frame is not the caller's to choose: build() sets it each time.
    if (configure) configure(*f);
    fields_.push_back(std::move(f));
    if (isViewLoaded()) build();
}

bool AlertController::asPopover() const {
    // The source view is held weakly, so this turns false once that view is gone. The cast is
    // there because popoverPresentation() is not const.
    return style_ == Style::ActionSheet && Screen::main().isTablet() &&
           const_cast<AlertController*>(this)->popoverPresentation().sourceView.lock() != nullptr;
}

void AlertController::willBePresented() {
    // Decided at presentation rather than in the constructor, since the source view can be set in
    // between.
    modalPresentationStyle = asPopover() ? ModalPresentationStyle::Popover : ModalPresentationStyle::OverFullScreen;
    // A tap beside the popover is the cancel action.
    if (asPopover() && !popoverPresentation().didDismiss) {
        // A didDismiss set by the caller is left alone. The weak pointer keeps the alert from
        // owning itself through its own presentation settings.
        std::weak_ptr<ViewController> weak = weak_from_this();
        popoverPresentation().didDismiss = [weak] {
            auto self = std::static_pointer_cast<AlertController>(weak.lock());
            if (!self) return;
            // The handler is called directly, without the dismissal that chooseAction would start.
            for (auto& a : self->actions_)
                if (a->style() == AlertAction::Style::Cancel && a->handler()) a->handler()(*a);
        };
    }
}

void AlertController::loadView() {
    if (asPopover()) {
        // Here the box is the root view itself, and it must exist before build(), which empties it
        // instead of making one.
        box_ = make<View>();
        setView(box_);
        build();
        return;
    }
    auto cover = make<AlertCover>([this] {
        // A tap on the cover does nothing for an alert, which needs a button, or for a sheet
        // without a cancel action.
        if (style_ != Style::ActionSheet) return;
        for (auto& a : actions_)
            if (a->style() == AlertAction::Style::Cancel) chooseAction(*a);
    });
    cover->setBackgroundColor(Color::gray(0, 0.4));
    cover->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // The view has to be set first, because build() centres the box in its bounds.
    setView(cover);
    build();
}

Button* AlertController::buttonFor(const AlertAction& action) const {
    // Matched by address, not by title. A rebuild replaces the buttons, so the returned pointer
    // should not be kept across a change to the alert.
    for (auto& [a, b] : buttons_)
        if (a == &action) return b.get();
    return nullptr;
}

void AlertController::build() {
    const bool sheet = style_ == Style::ActionSheet;
    const bool popover = asPopover();
    const Rect screen = Screen::main().bounds();
    // A sheet leaves 8 at each side up to a width of 400: a 375 wide screen gives 359, and from
    // 416 on it stays at 400.
    const double W = sheet ? (popover ? 304 : std::min(screen.width() - 16, 400.0)) : kAlertWidth;
    const double buttonH = sheet ? 57 : 44;
    if (!popover) {
        if (box_) box_->removeFromSuperview();
        if (cancelBox_) cancelBox_->removeFromSuperview();
        box_ = make<View>();
    } else {
        // Loops over a copy of the list, as removing a view changes the original.
        for (auto s = box_->subviews(); auto& v : s) v->removeFromSuperview();
    }
    cancelBox_.reset();
    buttons_.clear();
    box_->setBackgroundColor(Color::gray(0.97, 0.98));
    box_->setCornerRadius(13);
    box_->setClipsToBounds(true);

    // Running height of the content, which ends as the height of the box. An alert with only a
    // message 16 high and two actions comes to 20 + 16 + 4 + 12 + 44 = 96.
    double y = 0;
    bool hasText = !alertTitle_.empty() || !message_.empty() || attributedTitle_;
    if (hasText) y += sheet ? 14 : 20;
    auto addLabel = [&](std::shared_ptr<Label> l) {
        l->setNumberOfLines(0);
        l->setTextAlignment(TextAlignment::Center);
        Size s = l->sizeThatFits({W - 32, 0});
        l->setFrame({16, y, W - 32, s.height});
        box_->addSubview(l);
        y += s.height + 4;
    };
    if (attributedTitle_ || !alertTitle_.empty()) {
        auto t = make<Label>();
        t->setFont(sheet ? Font::boldSystem(13) : Font::boldSystem(17));
        t->setTextColor(sheet ? Color::gray(0.55) : Color::black());
        if (attributedTitle_) t->setAttributedText(*attributedTitle_);
        else t->setText(alertTitle_);
        addLabel(t);
    }
    if (!message_.empty()) {
        auto m = make<Label>();
        m->setFont(Font::system(13));
        m->setTextColor(sheet ? Color::gray(0.55) : Color::black());
        m->setText(message_);
        addLabel(m);
    }
    if (hasText) y += sheet ? 10 : 12;
    for (auto& f : fields_) {
        f->setFrame({16, y, W - 32, 30});
        box_->addSubview(f);
        y += 38;
    }

    auto makeButton = [&](const std::shared_ptr<AlertAction>& a, const Rect& frame, View& into) {
        auto b = make<Button>(frame, Button::Type::System);
        b->setTitle(a->title());
        // Taken together the two cancel tests make the cancel button bold in both styles; a
        // preferred action is bold as well.
        bool bold = (!sheet && a->style() == AlertAction::Style::Cancel) || a == preferredAction ||
                    (sheet && a->style() == AlertAction::Style::Cancel);
        b->titleLabel().setFont(bold ? Font::boldSystem(sheet ? 20 : 17) : Font::system(sheet ? 20 : 17));
        if (a->style() == AlertAction::Style::Destructive) b->setTitleColor(Color::systemRed());
        b->setEnabled(a->isEnabled());
        std::weak_ptr<AlertAction> weak = a;
        b->addAction(TouchUpInside, [this, weak](Control&) {
            if (auto act = weak.lock()) chooseAction(*act);
        });
        std::weak_ptr<Button> weakButton = b;
        // Action and button refer to each other weakly, so neither keeps the other alive. Each
        // build overwrites the hook, which then drives the newest button.
        a->changed_ = [weak, weakButton] {
            auto act = weak.lock();
            auto btn = weakButton.lock();
            if (act && btn) btn->setEnabled(act->isEnabled());
        };
        auto line = make<View>(Rect{frame.x(), frame.y(), frame.width(), 0.5});
        line->setBackgroundColor(Color::gray(0.8));
        into.addSubview(b);
        into.addSubview(line);
        buttons_.push_back({a.get(), b});
    };

    std::vector<std::shared_ptr<AlertAction>> list = actions_;
    std::shared_ptr<AlertAction> cancel;
    for (auto& a : actions_)
        if (a->style() == AlertAction::Style::Cancel) cancel = a;
    // Text fields force the stacked layout even for two actions.
    if (!sheet && list.size() == 2 && fields_.empty()) {
        // Two actions sit side by side, the cancel one on the left.
        if (cancel && list[1] == cancel) std::swap(list[0], list[1]);
        makeButton(list[0], {0, y, W / 2, buttonH}, *box_);
        makeButton(list[1], {W / 2, y, W / 2, buttonH}, *box_);
        auto split = make<View>(Rect{W / 2, y, 0.5, buttonH});
        split->setBackgroundColor(Color::gray(0.8));
        box_->addSubview(split);
        y += buttonH;
    } else {
        // The cancel action leaves the list here. An alert gets it back as the last row, a sheet
        // gives it a box of its own below, and a popover shows no button for it, since a tap
        // beside the popover does its work.
        list.erase(std::remove(list.begin(), list.end(), cancel), list.end());
        if (cancel && !sheet) list.push_back(cancel);  // last in an alert
        for (auto& a : list) {
            makeButton(a, {0, y, W, buttonH}, *box_);
            y += buttonH;
        }
    }
    box_->setFrame({0, 0, W, y});
    if (popover) {
        // The popover's place is not decided here; only the wanted size is passed on.
        preferredContentSize = {W, y};
        return;
    }
    View& root = *view();
    Rect r = root.bounds();
    if (sheet) {
        // Laid out upwards from the bottom. With a height of 800 and an inset of 34 this is 758:
        // the cancel box spans 701 to 758, and the main box ends at 693, leaving a gap of 8.
        double bottom = r.height() - Screen::main().safeAreaInsets().bottom - 8;
        if (cancel) {
            cancelBox_ = make<View>(Rect{(r.width() - W) / 2, bottom - buttonH, W, buttonH});
            cancelBox_->setBackgroundColor(Color::white());
            cancelBox_->setCornerRadius(13);
            cancelBox_->setClipsToBounds(true);
            cancelBox_->setAutoresizingMask(FlexibleTopMargin | FlexibleLeftMargin | FlexibleRightMargin);
            makeButton(cancel, {0, 0, W, buttonH}, *cancelBox_);
            root.addSubview(cancelBox_);
            bottom -= buttonH + 8;
        }
        box_->setFrame({(r.width() - W) / 2, bottom - y, W, y});
        box_->setAutoresizingMask(FlexibleTopMargin | FlexibleLeftMargin | FlexibleRightMargin);
    } else {
        // A height of 480 lifts the box by 80; from 600 on the lift stays at 100.
        double lift = fields_.empty() ? 0 : std::min(100.0, r.height() / 6);  // room for the keyboard
        box_->setFrame({(r.width() - W) / 2, (r.height() - y) / 2 - lift, W, y});
        box_->setAutoresizingMask(FlexibleMargins);
    }
    root.addSubview(box_);
}

void AlertController::viewDidAppear(bool) {
    if (!fields_.empty()) fields_.front()->becomeFirstResponder();
}

bool AlertController::chooseAction(std::string_view title) {
    // The first action with this title decides: if it is disabled the answer is false, even when a
    // later one shares the title.
    for (auto& a : actions_)
        if (a->title() == title) return chooseAction(*a);
    return false;
}

bool AlertController::chooseAction(const AlertAction& action) {
    std::shared_ptr<AlertAction> chosen;
    for (auto& a : actions_)
        if (a.get() == &action) chosen = a;
    // choosing_ turns away a second tap while the dismissal is still under way.
    if (!chosen || !chosen->isEnabled() || choosing_) return false;
    choosing_ = true;
    // The closure owns both alert and action, so they last until the handler has run even if the
    // presenter drops its pointer meanwhile.
    auto self = std::static_pointer_cast<AlertController>(shared_from_this());
    auto run = [self, chosen] {
        // Cleared before the handler runs, so that the handler finds the alert ready for another
        // choice.
        self->choosing_ = false;
        if (chosen->handler()) chosen->handler()(*chosen);
    };
    if (Responder* r = Responder::firstResponder(); r && dynamic_cast<TextField*>(r)) r->resignFirstResponder();
    // As the completion of the dismissal, the handler runs once the alert is closed. An alert that
    // is not presented has nothing to close and runs it at once.
    if (presentingViewController()) dismiss(true, run);
    else run();
    // True means the choice was accepted; the handler may still be waiting for the dismissal to
    // end.
    return true;
}

}  // namespace kit
