/*
 * Builds the navigation bar's buttons and titles, and decides what a tap on them does. Four lookup
 * functions turn a screen's class name into a NavClickAction, and run carries that action out on
 * the screen. Builders that wire a tap send it through the matching yeq_nav...Clicked handler, so
 * the class is looked up at tap time; the others return a button whose tap the caller must
 * connect. Class names are compared as exact text, so renaming a screen class silently moves it to
 * the default action.
 */
#include "app/OemAppearance.h"

#include <algorithm>
#include <cmath>

#include "kit/Font.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/Screen.h"

namespace {

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (n == name) return true;
    return false;
}

}  // namespace

// Unlisted classes fall back to popping the screen, while the other three lookups fall back to
// Nothing. A BrowserViewController is special only with view type 1; with 0 it pops like the rest.
NavClickAction navLeftClickAction(std::string_view c, int browserViewType) {
    if (isOneOf(c, {"DetailTableViewController", "ScenarioEditViewController"})) return NavClickAction::CancelWithLeftItem;
    if (c == "AccountTableViewController") return NavClickAction::CancelWithNull;
    if (c == "BrowserViewController" && browserViewType == 1) return NavClickAction::BrowserNavLeft;
    if (c == "PBTimelineSearchViewController") return NavClickAction::BackAction;
    return NavClickAction::PopAnimated;
}

// The same class can act differently per button: DeviceNetworkViewController gives AddTo here but
// ApplyWithNull in navApplyClickAction.
NavClickAction navRightClickAction(std::string_view c) {
    if (c == "AddressbookViewController") return NavClickAction::ExportCheck;
    if (isOneOf(c, {"SearchViewController", "ScenarioViewController"})) return NavClickAction::Reload;
    if (isOneOf(c, {"SearchDetailViewController", "DeviceNetworkViewController"})) return NavClickAction::AddTo;
    if (c == "PushlogViewController") return NavClickAction::RemoveAllLogs;
    return NavClickAction::Nothing;
}

// The suffix tells which bar item applyAction receives: the right one, the left one or null. An
// applyAction that uses its argument has to accept what its class is given here.
NavClickAction navApplyClickAction(std::string_view c) {
    if (c == "DetailTableViewController") return NavClickAction::ApplyWithRightItem;
    if (c == "ScenarioEditViewController") return NavClickAction::ApplyWithLeftItem;
    if (isOneOf(c, {"AccountTableViewController", "PushCHTableViewController", "DeviceNetworkViewController"}))
        return NavClickAction::ApplyWithNull;
    return NavClickAction::Nothing;
}

NavClickAction navCancelClickAction(std::string_view c) {
    if (c == "DetailTableViewController") return NavClickAction::CancelWithLeftItem;
    if (c == "PushCHTableViewController") return NavClickAction::CloseWithLeftItem;
    return NavClickAction::Nothing;
}

namespace {

// Returns the action chosen, not proof that it ran: a screen without OemNavActions, or a pop
// without a navigation controller, does nothing and still returns the same value.
NavClickAction run(kit::ViewController& screen, NavClickAction action) {
    // A cross-cast: it succeeds only when the screen's class derives from OemNavActions as well as
    // from ViewController, and gives null otherwise.
    auto* target = dynamic_cast<OemNavActions*>(&screen);
    kit::NavigationItem& item = screen.navigationItem();
    kit::BarButtonItem* left = item.leftBarButtonItem().get();
    kit::BarButtonItem* right = item.rightBarButtonItem().get();
    // Popping or closing may release the last other owner of the screen, so this reference keeps
    // it alive until run returns. The screen must therefore already be held by a shared_ptr.
    auto keep = screen.shared_from_this();
    switch (action) {
        // Handled apart from the actions below because it needs no OemNavActions, so plain screens
        // can go back too.
        case NavClickAction::PopAnimated:
            if (auto* nav = screen.navigationController()) nav->popViewController(true);
            break;
        case NavClickAction::Nothing: break;
        default:
            if (!target) break;
            switch (action) {
                case NavClickAction::CancelWithLeftItem: target->cancelAction(left); break;
                case NavClickAction::CancelWithNull: target->cancelAction(nullptr); break;
                case NavClickAction::BrowserNavLeft: target->navLeftButtonClicked(left); break;
                case NavClickAction::BackAction: target->backAction(); break;
                case NavClickAction::ExportCheck: target->exportCheckButtonAction(); break;
                case NavClickAction::Reload: target->reloadAction(); break;
                case NavClickAction::AddTo: target->addToAction(); break;
                case NavClickAction::RemoveAllLogs: target->removeAllLogAction(); break;
                case NavClickAction::ApplyWithRightItem: target->applyAction(right); break;
                case NavClickAction::ApplyWithLeftItem: target->applyAction(left); break;
                case NavClickAction::ApplyWithNull: target->applyAction(nullptr); break;
                case NavClickAction::CloseWithLeftItem: target->closeAction(left); break;
                default: break;
            }
    }
    return action;
}

// A screen without OemNavActions counts as type 0, which navLeftClickAction treats as an ordinary
// screen.
int viewTypeOf(kit::ViewController& screen) {
    auto* t = dynamic_cast<OemNavActions*>(&screen);
    return t ? t->viewType() : 0;
}

double windowWidth() { return kit::Screen::main().bounds().width(); }
double windowHeight() { return kit::Screen::main().bounds().height(); }

// The handlers reach the screen through a weak reference: the bar may outlive it.
template <class F> void onTap(kit::Button& b, kit::ViewController& screen, F handler) {
    std::weak_ptr<kit::ViewController> weak = screen.weak_from_this();
    b.addAction(kit::TouchUpInside, [weak, handler](kit::Control&) {
        // lock() gives null once the screen is gone, and the tap is then ignored; otherwise `s`
        // holds the screen while the handler runs.
        if (auto s = weak.lock()) handler(*s);
    });
}

// The font is 16 on screens narrower than 375 points and 20 from there up, and the width follows
// from it. A title measuring 50.3 gives 51 + 16 = 67, while one of 30 gives 46 and is raised to
// 60.
std::shared_ptr<kit::Button> borderedTextButton(const std::string& title) {
    const kit::Font font = kit::Font::named("HelveticaNeue-Medium", windowWidth() < 375 ? 16 : 20);
    // At least 60 points, wider when the (translated) title needs it.
    const double width = std::max(60.0, std::ceil(kit::textWidth(title, font)) + 16);
    auto b = kit::make<kit::Button>(kit::Rect{0, 0, width, 36}, kit::Button::Type::System);
    b->setTitle(title);
    b->titleLabel().setFont(font);
    b->setTintColor(kThemeGrey);
    b->setBorder(1, kThemeGrey);
    b->setCornerRadius(10);
    return b;
}

}  // namespace

NavClickAction yeq_navLeftButtonClicked(kit::ViewController& s) {
    return run(s, navLeftClickAction(s.className(), viewTypeOf(s)));
}
NavClickAction yeq_navRightButtonClicked(kit::ViewController& s) { return run(s, navRightClickAction(s.className())); }
NavClickAction yeq_navApplyButtonClicked(kit::ViewController& s) { return run(s, navApplyClickAction(s.className())); }
NavClickAction yeq_navCancelButtonClicked(kit::ViewController& s) { return run(s, navCancelClickAction(s.className())); }

// The picture is a subview rather than the button's own image, so its frame may be offset from the
// button or exceed it. No tap action is attached here.
std::shared_ptr<kit::Button> yeq_imageButton(const std::string& image, kit::Size size, const kit::Rect& pictureFrame,
                                             std::optional<kit::Color> tint) {
    auto b = kit::make<kit::Button>(kit::Rect{0, 0, size.width, size.height});
    kit::Image img = kit::Image::named(image);
    if (tint) img = img.withRenderingMode(kit::Image::RenderingMode::Template);
    auto picture = kit::make<kit::ImageView>(pictureFrame);
    picture->setImage(img);
    picture->setContentMode(kit::ContentMode::ScaleAspectFit);
    if (tint) picture->setTintColor(*tint);
    b->addSubview(picture);
    return b;
}

// The go-back picture is deliberately larger than its button: 52 points starting at -5 reach 47,
// so it overhangs a 46-point button by 5 on one side and 1 on the other.
std::shared_ptr<kit::Button> yeq_setMainNavLeftButton(kit::ViewController& screen, bool sidebar) {
    auto b = sidebar ? yeq_imageButton("yeq_sidebar", {36, 36}, {0, 0, 36, 36}, kit::Color::white())
                     : yeq_imageButton("yeq_goback", {46, 46}, {-5, -5, 52, 52}, kit::Color::white());
    screen.navigationItem().setLeftBarButtonItem(kit::BarButtonItem::withCustomView(b));
    return b;
}

std::shared_ptr<kit::Button> yeq_setMainNavRightButton(kit::ViewController& screen) {
    auto b = yeq_imageButton("thornbay_add", {46, 46}, {0, -7, 56, 56}, std::nullopt);
    screen.navigationItem().setRightBarButtonItem(kit::BarButtonItem::withCustomView(b));
    return b;
}

void yeq_setNavBackImage(kit::NavigationController& nav) {
    nav.navigationBar().setBackIndicatorImage(kit::Image::named("yeq_goback"));
    // Reaches only the controllers on the stack now; one pushed later is untouched until this runs
    // again.
    for (auto& vc : nav.viewControllers()) vc->navigationItem().setBackButtonTitle(std::string());
}

std::shared_ptr<kit::Button> yeq_replaceNavBackButton(kit::ViewController& screen) {
    bool white = screen.className() == "ExportTableViewController";
    auto b = kit::make<kit::Button>(kit::Rect{0, 0, 36, 36});
    kit::Image img = kit::Image::named("yeq_goback");
    if (white) {
        img = img.withRenderingMode(kit::Image::RenderingMode::Template);
        b->setTintColor(kit::Color::white());
    }
    b->setImage(img);
    // The second and last insets cancel out on screens taller than 480 points (-10 and 10); on
    // shorter ones the last is 0.
    b->setImageEdgeInsets({-5, -10, -5, windowHeight() <= 480 ? 0.0 : 10.0});
    // The tap does not always pop: on a ScenarioEditViewController, for instance, it calls
    // cancelAction with the left item.
    onTap(*b, screen, [](kit::ViewController& s) { yeq_navLeftButtonClicked(s); });
    screen.navigationItem().setLeftBarButtonItem(kit::BarButtonItem::withCustomView(b));
    return b;
}

// `checked` only selects the picture. To show a new state, call this again, which builds another
// button and replaces the right item.
std::shared_ptr<kit::Button> yeq_setExportRightImageButton(kit::ViewController& screen, bool checked) {
    auto b = yeq_imageButton(checked ? "yeq_export_check" : "yeq_export_uncheck", {36, 36}, {-8, -2, 36, 36},
                             kit::Color::white());
    onTap(*b, screen, [](kit::ViewController& s) { yeq_navRightButtonClicked(s); });
    screen.navigationItem().setRightBarButtonItem(kit::BarButtonItem::withCustomView(b));
    return b;
}

// The picture choice has to stay in step with navRightClickAction: trash box with RemoveAllLogs,
// reload with Reload. Any other class gets the addto_v7 picture, even one whose right action is
// Nothing.
std::shared_ptr<kit::Button> yeq_setNavRightImageButton(kit::ViewController& screen) {
    std::string_view c = screen.className();
    std::shared_ptr<kit::Button> b;
    if (c == "PushlogViewController") b = yeq_imageButton("ad_trashbox", {50, 50}, {15, -2, 50, 50}, kThemeGrey);
    else if (c == "SearchViewController" || c == "ScenarioViewController")
        b = yeq_imageButton("reload", {30, 30}, {0, 0, 30, 30}, kThemeGrey);
    else b = yeq_imageButton("addto_v7", {44, 44}, {0, 0, 44, 44}, kThemeGrey);
    onTap(*b, screen, [](kit::ViewController& s) { yeq_navRightButtonClicked(s); });
    screen.navigationItem().setRightBarButtonItem(kit::BarButtonItem::withCustomView(b));
    return b;
}

// The button becomes the right item, so on a DetailTableViewController applyAction receives the
// very item that holds it.
std::shared_ptr<kit::Button> yeq_setNavApplyButton(kit::ViewController& screen) {
    auto b = borderedTextButton(kit::localized("Apply"));
    onTap(*b, screen, [](kit::ViewController& s) { yeq_navApplyButtonClicked(s); });
    screen.navigationItem().setRightBarButtonItem(kit::BarButtonItem::withCustomView(b));
    return b;
}

std::shared_ptr<kit::Button> yeq_setNavCancelButton(kit::ViewController& screen) {
    // Matches navCancelClickAction, where this class closes instead of cancelling.
    bool exit = screen.className() == "PushCHTableViewController";
    auto b = borderedTextButton(kit::localized(exit ? "Exit" : "Cancel"));
    onTap(*b, screen, [](kit::ViewController& s) { yeq_navCancelButtonClicked(s); });
    screen.navigationItem().setLeftBarButtonItem(kit::BarButtonItem::withCustomView(b));
    return b;
}

// Takes no screen, so the caller must place the button in a bar and connect its tap.
std::shared_ptr<kit::Button> yeq_setPBNavRightButton(int kind) {
    struct Spec {
        const char* image;
        kit::Size button;
        kit::Rect picture;
    };
    // The index is the kind. Neighbouring kinds share a picture and differ in its frame: kinds 0
    // and 1 show the same image at x -5 and 5.
    static const Spec specs[] = {
        {"yeq_pb_select_ch", {46, 46}, {-5, -2, 56, 46}},   {"yeq_pb_select_ch", {46, 46}, {5, -2, 56, 46}},
        {"yeq_pb_select_timer", {46, 46}, {10, -2, 56, 46}}, {"yeq_pb_select_timer", {46, 46}, {-5, -2, 56, 46}},
        {"yeq_pb_time_search", {40, 40}, {-5, -2, 50, 40}},  {"yeq_pb_time_search", {44, 44}, {2, -1, 53, 45}},
    };
    // Checked before indexing, so a negative kind or 6 and above never reads outside the table.
    if (kind < 0 || kind >= int(std::size(specs))) return kit::make<kit::Button>();
    const Spec& s = specs[kind];
    return yeq_imageButton(s.image, s.button, s.picture, std::nullopt);
}

void yeq_setNavTitle(kit::ViewController& screen, const std::string& title, bool white) {
    // Half the screen's width, for example 195 points of 390; a longer title is cut at its end.
    auto label = kit::make<kit::Label>(kit::Rect{0, 0, windowWidth() / 2, 25}, title);
    label->setNumberOfLines(1);
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setFont(kit::Font::boldSystem(22));
    label->setLineBreakMode(kit::LineBreakMode::TruncateTail);
    label->setTextColor(white ? kit::Color::white() : kThemeGrey);
    screen.navigationItem().setTitleView(label);
}

// The new frame is computed from the current one, so repeated calls add up. With flag 0, (10, 10,
// 100, 30) becomes (15, 5, 90, 40) and then (20, 0, 80, 50). Call it once for each layout of the
// button.
void yeq_updateButtonStyle(kit::Button& b, int flag) {
    b.setTintColor(kThemeGrey);
    b.setBorder(1, kThemeGrey);
    b.setCornerRadius(10);
    kit::Rect f = b.frame();
    switch (flag) {
        // Narrower by 10 and taller by 10 around the same centre.
        case 0: b.setFrame({f.x() + 5, f.y() - 5, f.width() - 10, f.height() + 10}); break;
        case 1:
            b.setContentHorizontalAlignment(kit::HorizontalAlignment::Center);
            // Moves the left edge to 3 whatever it was, and gives up 40 points of width: 200
            // becomes 160.
            b.setFrame({3, f.y(), f.width() - 40, f.height()});
            break;
        case 2:
            // Both branches set y to 2 and take 4 from the height. Above 400 points the x and
            // width are kept; otherwise the sides are inset too, so a 320 by 44 button becomes (3,
            // 2, 314, 40).
            if (windowWidth() > 400) b.setFrame({f.x(), 2, f.width(), f.height() - 4}), b.setContentHorizontalAlignment(kit::HorizontalAlignment::Center);
            else b.setFrame({3, 2, f.width() - 6, f.height() - 4});
            break;
        default: break;
    }
}
