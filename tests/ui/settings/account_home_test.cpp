// The default-account warning of the home screen: its "Modify" opens the account form over the
// home screen, whose Apply hands the account to the change and whose Cancel ends the warning.
#include <gtest/gtest.h>

#include "app/DefaultAccount.h"
#include "kit/AlertController.h"
#include "kit/NavigationController.h"
#include "kit/Window.h"
#include "tests/ui/home/HomeScreenFixture.h"
#include "tests/ui/home/tablet_root_support.h"
#include "ui/settings/AccountTableViewController.h"

namespace {

// Brings the home screen to the point where the warning's button has been tapped. Tests show the
// warning, run the loop so the alert appears, tap it, and let the animations end before they look
// at the navigation.
class AccountWarning : public hometest::HomeScreenTest {
protected:
    // Taps the button titled `title` of the alert shown over the home screen.
    bool tapAlert(const std::string& title, kit::ViewController* presenter = nullptr) {
        // On a phone the navigation presents the alert; the tablet test passes its root instead.
        if (!presenter) presenter = navigation.get();
        auto* alert = dynamic_cast<kit::AlertController*>(presenter->presentedViewController());
        if (!alert) return false;
        for (const auto& action : alert->actions()) {
            if (action->title() != title) continue;
            // Keeps the action alive, since dismissing may release the alert that owns it. The
            // alert goes first so that the handler can present a screen of its own, and the loop
            // isn't resumed afterwards.
            auto held = action;
            alert->dismiss(false);
            if (held->handler()) held->handler()(*held);
            kit::RunLoop::main().runUntilIdle();
            return true;
        }
        return false;
    }
    // Lets the navigation's animations end.
    void settle() {
        // Two seconds of test time in four steps, so an animation started by the end of another
        // gets time too.
        for (int i = 0; i < 4; ++i) clock.advance(std::chrono::milliseconds(500));
        kit::RunLoop::main().runUntilIdle();
    }
    AccountTableViewController* form() {
        return dynamic_cast<AccountTableViewController*>(navigation->topViewController());
    }
};

// Runs once for each kind of device. The form gets the entry only with enciphered authentication,
// so only then can Cancel mark that entry; the warning ends in both cases.
TEST_F(AccountWarning, ModifyOpensTheFactoryAccountForm) {
    launch();
    openScreen();
    for (const bool encrypted : {false, true}) {
        auto entry = std::make_shared<AddrItem>();
        entry->setUserName("admin");
        entry->setPassword("vovad");
        entry->bEncryptAuth = encrypted ? 1 : 0;
        home->accountFlow().DisplayDefaultAccountAlert(entry);
        kit::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(tapAlert("Modify")) << encrypted;
        settle();
        ASSERT_TRUE(form()) << encrypted;
        EXPECT_EQ(form()->iMode, 0);
        EXPECT_EQ(form()->curItem, encrypted ? entry : nullptr) << "set only on a device with enciphered authentication";
        // Both sides are compared as the link type, the form seen through its base.
        EXPECT_EQ(home->accountScreen().get(), static_cast<AccountTableLink*>(form()));
        EXPECT_TRUE(home->accountFlow().actionAlert);

        form()->cancelAction();
        settle();
        EXPECT_EQ(navigation->topViewController(), home.get()) << "Cancel leaves the form";
        EXPECT_FALSE(home->accountFlow().actionAlert) << "and ends the warning";
        EXPECT_EQ(bool(entry->bCancelLogin), encrypted);
        EXPECT_FALSE(home->accountScreen());
    }
}

// A tablet shows the form as the root's account panel; its Cancel takes the panel away.
TEST_F(AccountWarning, OnATabletTheFormIsTheRootsAccountPanel) {
    // Set before the launch and kept to the end of the test, so the whole run sees a tablet.
    hometest::TabletScreen tablet;
    launch();
    openScreen();
    hometest::TabletRoot shell(*home, navigation, *window, *delegate);
    const auto& root = shell.root;
    auto entry = std::make_shared<AddrItem>();
    entry->setUserName("admin");
    entry->setPassword("vovad");
    home->accountFlow().DisplayDefaultAccountAlert(entry);
    kit::RunLoop::main().runUntilIdle();
    // Here the root presents the alert, so it is looked for there.
    ASSERT_TRUE(tapAlert("Modify", root.get()));
    settle();
    auto form = std::dynamic_pointer_cast<AccountTableViewController>(root->panelSlot(liveview::padroot::kPanelAccount));
    ASSERT_TRUE(form);
    EXPECT_EQ(navigation->topViewController(), home.get()) << "not pushed";
    EXPECT_EQ(root->padDisplayStatus(), liveview::padroot::kPanelAccount);
    EXPECT_EQ(home->accountScreen(), form);

    form->cancelAction();
    settle();
    EXPECT_EQ(root->padDisplayStatus(), liveview::padroot::kPanelNone);
    // The slot has to be emptied as well as hidden, or the root would keep the old form.
    EXPECT_FALSE(root->panelSlot(liveview::padroot::kPanelAccount));
    EXPECT_FALSE(home->accountFlow().actionAlert);
}

}  // namespace
