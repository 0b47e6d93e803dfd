/*
 * Checks the custom navigation bar from the click to the look. A screen's class name is mapped to
 * an action for the left, right, apply and cancel buttons, and a click handler then runs that
 * action on the screen or pops it. The setter functions build the buttons and titles and attach
 * them to the navigation item, so a test that clicks sets up its buttons first. The look is
 * checked by sizes, frames and the number of subviews.
 */
#include "app/OemAppearance.h"

#include <gtest/gtest.h>

#include "kit/TestClock.h"
#include "kit/Window.h"

namespace {

using A = NavClickAction;

// The last row is a name without a rule of its own and shows the defaults: the left button pops
// and the other three do nothing.
TEST(OemClicks, EachButtonGoesToTheScreensAction) {
    struct Case {
        const char* screen;
        // Given to the left button's function alone. It matters for the browser, where 1 goes to
        // the browser's own action and 0 pops the screen.
        int viewType;
        A left, right, apply, cancel;
    } cases[] = {
        {"DetailTableViewController", 0, A::CancelWithLeftItem, A::Nothing, A::ApplyWithRightItem, A::CancelWithLeftItem},
        {"ScenarioEditViewController", 0, A::CancelWithLeftItem, A::Nothing, A::ApplyWithLeftItem, A::Nothing},
        {"AccountTableViewController", 0, A::CancelWithNull, A::Nothing, A::ApplyWithNull, A::Nothing},
        {"BrowserViewController", 1, A::BrowserNavLeft, A::Nothing, A::Nothing, A::Nothing},
        {"BrowserViewController", 0, A::PopAnimated, A::Nothing, A::Nothing, A::Nothing},
        {"PBTimelineSearchViewController", 0, A::BackAction, A::Nothing, A::Nothing, A::Nothing},
        {"AddressbookViewController", 0, A::PopAnimated, A::ExportCheck, A::Nothing, A::Nothing},
        {"SearchViewController", 0, A::PopAnimated, A::Reload, A::Nothing, A::Nothing},
        {"ScenarioViewController", 0, A::PopAnimated, A::Reload, A::Nothing, A::Nothing},
        {"SearchDetailViewController", 0, A::PopAnimated, A::AddTo, A::Nothing, A::Nothing},
        {"DeviceNetworkViewController", 0, A::PopAnimated, A::AddTo, A::ApplyWithNull, A::Nothing},
        {"PushlogViewController", 0, A::PopAnimated, A::RemoveAllLogs, A::Nothing, A::Nothing},
        {"PushCHTableViewController", 0, A::PopAnimated, A::Nothing, A::ApplyWithNull, A::CloseWithLeftItem},
        {"AnyOtherViewController", 0, A::PopAnimated, A::Nothing, A::Nothing, A::Nothing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(navLeftClickAction(c.screen, c.viewType), c.left) << c.screen;
        EXPECT_EQ(navRightClickAction(c.screen), c.right) << c.screen;
        EXPECT_EQ(navApplyClickAction(c.screen), c.apply) << c.screen;
        EXPECT_EQ(navCancelClickAction(c.screen), c.cancel) << c.screen;
    }
}

// Answers with a class name that has rules for apply and cancel, and notes whether an item or null
// came in, since some actions pass a button item and others pass null.
struct Detail : kit::ViewController, OemNavActions {
    std::string_view className() const override { return "DetailTableViewController"; }
    std::vector<std::string> calls;
    void cancelAction(kit::BarButtonItem* item) override { calls.push_back(item ? "cancel item" : "cancel null"); }
    void applyAction(kit::BarButtonItem* item) override { calls.push_back(item ? "apply item" : "apply null"); }
};

TEST(OemClicks, HandlersRunTheActionOnTheScreenOrPop) {
    kit::TestClock clock;
    auto root = kit::make<kit::ViewController>();
    auto detail = std::make_shared<Detail>();
    auto other = kit::make<kit::ViewController>();
    auto nav = std::make_shared<kit::NavigationController>(root);
    auto window = kit::make<kit::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(detail, false);
    // Both buttons are set before the clicks, so the handlers have a bar item to pass on; the
    // record below expects "item" and not "null".
    yeq_setNavApplyButton(*detail);
    yeq_setNavCancelButton(*detail);
    EXPECT_EQ(yeq_navApplyButtonClicked(*detail), A::ApplyWithRightItem);
    EXPECT_EQ(yeq_navCancelButtonClicked(*detail), A::CancelWithLeftItem);
    EXPECT_EQ(detail->calls, (std::vector<std::string>{"apply item", "cancel item"}));
    nav->pushViewController(other, false);
    // This screen has no class rule and none of the action methods, so the click has to pop it.
    yeq_navLeftButtonClicked(*other);
    // The pop is animated, so the clock moves on before the top screen is checked.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(nav->topViewController(), detail.get());
}

TEST(OemLook, ButtonsAndTitlesHaveTheirSizesAndPictures) {
    auto screen = kit::make<kit::ViewController>();
    auto left = yeq_setMainNavLeftButton(*screen, false);
    EXPECT_EQ(left->bounds().size, (kit::Size{46, 46}));
    ASSERT_EQ(left->subviews().size(), 3u);  // its own image and title, and the picture
    auto* picture = dynamic_cast<kit::ImageView*>(left->subviews().back().get());
    ASSERT_NE(picture, nullptr);
    // The picture is larger than its 46 point button and reaches from -5 to 47 in both directions.
    EXPECT_EQ(picture->frame(), (kit::Rect{-5, -5, 52, 52}));
    EXPECT_EQ(picture->image().name(), "yeq_goback");
    EXPECT_EQ(screen->navigationItem().leftBarButtonItem()->customView(), left);

    auto apply = yeq_setNavApplyButton(*screen);
    EXPECT_EQ(apply->title(), "Apply");
    EXPECT_EQ(apply->borderWidth(), 1);
    EXPECT_EQ(apply->cornerRadius(), 10);
    EXPECT_EQ(apply->tintColor(), kThemeGrey);

    for (int kind : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(yeq_setPBNavRightButton(kind)->subviews().size(), 3u) << kind;
    EXPECT_EQ(yeq_setPBNavRightButton(4)->bounds().size, (kit::Size{40, 40}));
    // An unknown kind still gets a button, but with just its own image and title and no added
    // picture.
    EXPECT_EQ(yeq_setPBNavRightButton(9)->subviews().size(), 2u);

    yeq_setNavTitle(*screen, "Devices");
    auto* title = dynamic_cast<kit::Label*>(screen->navigationItem().titleView().get());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textColor(), kThemeGrey);
    EXPECT_EQ(title->bounds().height(), 25);

    auto b = kit::make<kit::Button>(kit::Rect{10, 10, 100, 40});
    yeq_updateButtonStyle(*b, 0);
    // The style insets the button by 5 at each side and grows it by 5 above and below: 10 + 5 =
    // 15, 100 - 10 = 90, 10 - 5 = 5, 40 + 10 = 50. The centre stays at (60, 30).
    EXPECT_EQ(b->frame(), (kit::Rect{15, 5, 90, 50}));
}

}  // namespace
