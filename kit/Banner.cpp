/*
 * Lays a text strip across the top of a window and takes it away again with a one-shot timer. A
 * show() while the banner is up reuses the view, lays it out afresh and replaces the pending
 * timer, which hide() and the destructor also cancel.
 */
#include "kit/Banner.h"

#include "kit/Screen.h"
#include "kit/Timer.h"
#include "kit/Window.h"

namespace kit {

Banner::Banner() {
    setBackgroundColor(Color::gray(0.1, 0.85));
    setUserInteractionEnabled(false);
    label_ = make<Label>();
    label_->setTextColor(Color::white());
    label_->setTextAlignment(TextAlignment::Center);
    label_->setNumberOfLines(1);
    addSubview(label_);
}

Banner::~Banner() {
    if (timer_) timer_->invalidate();
}

void Banner::show(Window& window, const std::string& text, compat::Nanos duration) {
    const Rect area = window.bounds();
    const double top = window.statusBarHidden() ? 0 : Screen::main().statusBarHeight();
    setFrame({0, top, area.size.width, kHeight});
    label_->setFrame({8, 0, area.size.width - 16, kHeight});
    label_->setText(text);
    if (superview() != &window) {
        removeFromSuperview();
        window.addSubview(shared_from_this());
    }
    window.bringSubviewToFront(this);
    // Left running, the timer of an earlier show() would hide the new text too soon.
    if (timer_) timer_->invalidate();
    // Held weakly, so a pending timer does not keep a dropped banner alive.
    std::weak_ptr<View> self = shared_from_this();
    timer_ = Timer::scheduled(duration, false, [self](Timer&) {
        if (auto view = std::static_pointer_cast<Banner>(self.lock())) view->hide();
    });
}

void Banner::hide() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    removeFromSuperview();
}

}  // namespace kit
