/*
 * Shows a dimmed cover with a spinner and status text, and keeps it matched to the window.
 * showActivityView turns the message kind into a style and a layout through two functions that
 * touch no overlay state, then applies both to one view tree that is built on first use and reused
 * afterwards. isActiveShow marks a cover on display and isActiveDelayShow one still waiting for
 * the home screen; hiding clears both. A waiting show comes back through reShowActivityView, which
 * a timer on the main run loop calls.
 */
#include "app/ActivityOverlay.h"

#include "compat/Log.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "kit/Window.h"

ActivityTexts ActivityTexts::localizedDefaults() {
    // The values fill the struct by position, so their order must follow the declaration in the
    // header; the last one, "Logout...", lands in strUnload.
    return {kit::localized("Loading..."),  kit::localized("Sending..."), kit::localized("Verifying..."),
            kit::localized("Connecting..."), kit::localized("Saving..."),  kit::localized("Scanning..."),
            kit::localized("Setting..."),    kit::localized("Processing..."), kit::localized("Logout...")};
}

ActivityKindStyle activityKindStyle(int kind, const ActivityTexts& t, bool withLogo, bool special) {
    const kit::Color grey = kit::Color::lightGray(), white = kit::Color::white();
    // A logo wins over special loading: its backdrop is fully black, otherwise 0.3 for special
    // loading and 0.7 for the rest.
    double plain = withLogo ? 1.0 : special ? 0.3 : 0.7;  // kinds 0 and 3
    switch (kind) {
        case 0: return {true, plain, special ? std::string() : t.strLoad, false, grey};
        case 1: return {true, 0.3, t.strSend, false, white};
        case 2: return {true, 0.7, t.strVerify, false, grey};
        case 3: return {true, plain, t.strUnload, false, grey};
        case 4: return {true, 0.7, t.strSend, false, grey};
        case 5: return {true, 0.7, t.strConnect, false, grey};
        case 6: return {true, 0.7, t.strSave, false, grey};
        case 7: return {true, 0.7, t.strScan, false, grey};
        case 8: return {true, 0.7, t.strSetting, false, grey};
        case 9: return {true, 0.7, t.strSend, false, white};
        case 10: return {true, 0.3, t.strLoad, false, white};
        case 11: return {true, 0.95, t.strLoad, false, grey};
        case 12: return {true, 0.3, t.strProcessing, false, white};
        case 13: return {true, 0.7, std::string(), true, grey};
        // With known false, showActivityView skips the whole style, so the cover keeps the dimming
        // and text it had.
        default: return {false, 0, std::string(), false, grey};
    }
}

ActivityLayout activityLayout(const ActivityLayoutInput& in) {
    const double W = in.window.width, H = in.window.height;
    auto pair = [](double sx, double sy, double lx, double ly, double labelWidth = 100) {
        return ActivityLayout{std::nullopt, {sx, sy, 32, 32}, {lx, ly, labelWidth, 32}};
    };
    // Kinds 5 and 13 are tested first, so their centred layout holds even with a logo or the event
    // list. Kind 5 gets a wider label: in a 320-point window the spinner spans x 94 to 126 and the
    // label 130 to 250.
    if (in.kind == 5) return pair(W / 2 - 66, H / 2 - 16, W / 2 - 30, H / 2 - 16, 120);
    if (in.kind == 13) return pair(W / 2 - 16, H / 2 - 16, W / 2 - 34, H / 2 - 16);
    if (in.logo) return pair(W / 2 - 66, H - 64, W / 2 - 34, H - 64);
    if (in.eventList) {
        if (in.tablet) {
            // The list panel of the tablet's event screen; its height follows the shorter side.
            double shorter = std::min(W, H);
            kit::Rect o{0, 71, 320, shorter - 64};
            double cx = o.width() / 2, cy = o.height() / 2;
            return {o, {cx - 64 - 16, cy - 16, 32, 32}, {cx - 50, cy - 16, 100, 32}};
        }
        // The overlay starts below the bars, and taking off top / 2 puts the spinner back on the
        // window's middle. For H = 568 and top = 64 the height is 504 and cy is 252 - 32 = 220,
        // which is 284 in the window, half of 568.
        double top = in.notchedPhone ? in.statusBarHeight + 44 : 64;
        kit::Rect o{0, top, W, H - top};
        double cx = o.width() / 2, cy = o.height() / 2 - top / 2;
        return {o, {cx - 48 - 16, cy - 16, 32, 32}, {cx + 16 - 50, cy - 16, 100, 32}};
    }
    // The zero-sized label leaves the spinner alone in the centre.
    if (in.specialLoading) return {std::nullopt, {W / 2 - 16, H / 2 - 16, 32, 32}, {W / 2 - 34, H / 2 - 16, 0, 0}};
    return pair(W / 2 - 66, H / 2 - 16, W / 2 - 34, H / 2 - 16);
}

ActivityOverlay::ActivityOverlay(ActivityHost& host, ActivityTexts texts) : host_(host), texts_(std::move(texts)) {}

ActivityOverlay::~ActivityOverlay() {
    *alive_ = false;
    if (activityView) activityView->removeFromSuperview();
}

kit::Rect ActivityOverlay::windowBounds() {
    kit::Window* w = host_.window();
    return w ? w->bounds() : kit::Screen::main().bounds();
}

// Null until initActivityView has run; place() and showActivityView use the result unchecked, so
// the view must exist before them.
kit::ActivityIndicator* ActivityOverlay::spinner() const {
    return activityView ? activityView->viewWithTagAs<kit::ActivityIndicator>(kSpinnerTag) : nullptr;
}

kit::Label* ActivityOverlay::label() const {
    return activityView ? activityView->viewWithTagAs<kit::Label>(kLabelTag) : nullptr;
}

// Builds the view without adding it to a window; showActivityView does that. The tags set here are
// how spinner() and label() find their views later.
void ActivityOverlay::initActivityView() {
    kit::Rect b = windowBounds();
    activityView = kit::make<kit::ImageView>(b);
    activityView->setBackgroundColor(kit::Color::black().withAlpha(0.7));
    activityView->setUserInteractionEnabled(true);  // the screens below get no touches
    activityView->setContentMode(kit::ContentMode::ScaleAspectFit);
    activityView->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    const double W = b.width(), H = b.height();
    auto spin = kit::make<kit::ActivityIndicator>(kit::ActivityIndicator::Style::White);
    spin->setTag(kSpinnerTag);
    spin->setFrame({W / 2 - 66, H / 2 - 16, 32, 32});
    spin->setAutoresizingMask(kit::FlexibleMargins);
    auto text = kit::make<kit::Label>(kit::Rect{W / 2 - 34, H / 2 - 16, 100, 32});
    text->setTag(kLabelTag);
    text->setTextAlignment(kit::TextAlignment::Center);
    text->setBackgroundColor(kit::Color::clear());
    text->setTextColor(kit::Color::lightGray());
    text->setText(texts_.strLoad);
    activityView->addSubview(spin);
    activityView->addSubview(text);
}

void ActivityOverlay::place(const ActivityLayout& layout) {
    if (layout.overlay) activityView->setFrame(*layout.overlay);
    spinner()->setFrame(layout.spinner);
    label()->setFrame(layout.label);
}

void ActivityOverlay::showActivityView(int kind, const ActivityRequester& object) {
    if (!activityView) initActivityView();
    // Stands before the isActiveShow test so that a repeated show also brings back a cover hidden
    // by hideActivityViewForTemp.
    if (activityView->isHidden()) activityView->setHidden(false);
    if (isActiveShow) return;  // a second show keeps the first one's kind and text

    kit::Orientation orientation = kit::Screen::main().orientation();
    // Only the kind is remembered and isActiveShow stays false. After 500 ms reShowActivityView
    // tries again, and waits another 500 ms if the home screen is still not there.
    if (!host_.homeScreenHasAppeared()) {
        activityEvent = kind;
        activityOrientation = orientation;
        isActiveDelayShow = true;
        // The task may run after the overlay is destroyed, so it checks this weak reference before
        // it touches the captured this.
        std::weak_ptr<bool> alive = alive_;
        kit::RunLoop::main().postDelayed(std::chrono::milliseconds(int(kDelayedShow * 1000)), [this, alive, object] {
            if (auto a = alive.lock(); a && *a) reShowActivityView(object);
        });
        return;
    }

    // The entry's logo, loaded again only when its path changed.
    showingLogo_ = false;
    if (object.kind == ActivityRequester::Kind::Entry && !object.downloadingLogo && !object.logoPath.empty()) {
        // The null test makes a logo that failed to load be tried again on the next show, even
        // with the same path.
        if (object.logoPath != imgActivityPath || imgActivity.isNull()) {
            std::string error;
            imgActivity = kit::Image::load(object.logoPath, &error);
            imgActivityPath = object.logoPath;
            if (imgActivity.isNull())
                vm_log_warning("???ActivityOverlay: logo %s not shown: %s", object.logoPath.c_str(), error.c_str());
        }
        showingLogo_ = !imgActivity.isNull();
    }
    activityView->setImage(showingLogo_ ? imgActivity : kit::Image());

    bool special = host_.isSpecialLoading();
    kit::Label* text = label();
    // Kind 13 hides the label, and an unknown kind would otherwise inherit that.
    text->setHidden(false);
    ActivityKindStyle style = activityKindStyle(kind, texts_, showingLogo_, special);
    if (style.known) {
        activityView->setBackgroundColor(kit::Color::black().withAlpha(style.alpha));
        text->setText(style.text);
        text->setTextColor(style.textColor);
        text->setHidden(style.labelHidden);
    }

    kit::Rect b = windowBounds();
    if (!progress_orientation || *progress_orientation != orientation) {
        progress_orientation = orientation;
        activityView->setFrame(b);
    }
    bool eventList = object.kind == ActivityRequester::Kind::EventList;
    ActivityLayoutInput in{b.size, kind, showingLogo_, eventList, special, kit::Screen::main().isTablet(),
                           host_.isNotchedPhone(), kit::Screen::main().statusBarHeight()};
    // Layouts outside the event list carry no overlay frame, so the cover is set to the window
    // here.
    if (!eventList) activityView->setFrame(b);
    place(activityLayout(in));

    if (kit::Window* w = host_.window()) w->addSubview(activityView);
    spinner()->startAnimating();
    isActiveShow = true;
}

// Either completes a waiting show with the remembered kind or, for the event list, uncovers a view
// hidden for a time. If hideActivityView ran during the wait, the flag is clear and the timer
// starts no show.
void ActivityOverlay::reShowActivityView(const ActivityRequester& object) {
    if (isActiveDelayShow) {
        // Cleared first: a show that has to wait again stays pending.
        isActiveDelayShow = false;
        showActivityView(activityEvent, object);
        return;
    }
    if (object.kind == ActivityRequester::Kind::EventList && activityView && activityView->isHidden())
        activityView->setHidden(false);
}

void ActivityOverlay::rotateActivityView() {
    if (!isActiveShow || !activityView) return;
    kit::Orientation orientation = kit::Screen::main().orientation();
    kit::Rect b = windowBounds();
    if (!progress_orientation || *progress_orientation != orientation) {
        progress_orientation = orientation;
        activityView->setFrame(b);
    }
    const double w = b.width(), h = b.height();  // already turned: x runs along the longer side in landscape
    if (!kit::isLandscape(orientation)) {
        // In portrait a logo keeps the pair near the lower edge: at h = 568, y is 504 with a logo
        // and 268 without. Landscape centres it either way.
        double y = showingLogo_ ? h - 64 : h / 2 - 16;
        place({std::nullopt, {w / 2 - 66, y, 32, 32}, {w / 2 - 34, y, 100, 32}});
    } else {
        place({std::nullopt, {w / 2 - 66, h / 2 - 16, 32, 32}, {w / 2 - 34, h / 2 - 16, 100, 32}});
    }
    activityView->setHidden(false);
}

// Leaves isActiveShow and the spinner as they are, so the operation still counts as shown and the
// view only has to be unhidden.
void ActivityOverlay::hideActivityViewForTemp(const ActivityRequester& object) {
    if (!activityView) return;
    if (isActiveDelayShow || object.kind == ActivityRequester::Kind::EventList) activityView->setHidden(true);
}

void ActivityOverlay::hideActivityView() {
    if (!activityView) return;
    // Cleared before the isActiveShow test, because a waiting show is not active yet and must
    // still be cancelled.
    isActiveDelayShow = false;
    if (!isActiveShow) return;
    spinner()->stopAnimating();
    activityView->removeFromSuperview();
    // Undoes the smaller event-list frame. The view is reused, and an event-list show of kind 5 or
    // 13 in an unchanged orientation does not set the frame itself.
    activityView->setFrame(windowBounds());
    isActiveShow = false;
}
