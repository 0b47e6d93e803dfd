// The default-account warning's account form: "Modify" opens it in mode 0 over the home screen;
// its Apply and Cancel go to the warning's account change.
#include "app/AppSettings.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "kit/NavigationController.h"
#include "live/view/BKController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/settings/AccountTableViewController.h"

// Null when no form was opened or the form is already gone, since the home screen keeps just a
// weak reference.
std::shared_ptr<AccountTableLink> AddressbookViewController::accountScreen() {
    return accountModifyViewController.lock();
}

void AddressbookViewController::openAccountScreen() {
    auto form = kit::make<AccountTableViewController>(0);
    // Set before the form is shown, so that its Apply and Cancel have the account change to go to.
    form->accountFlow = account_.get();
    if (auto root = tabletRoot()) {
        const AppColor c = delegate_.appCustom ? delegate_.appCustom->mainTopBarColor : AppCustomInfo{}.mainTopBarColor;
        if (!form->initForPad(root, {c.red, c.green, c.blue, c.alpha})) {
            vm_log_warning("AddressbookViewController: the account form could not open");
            return;
        }
    } else if (auto* nav = navigationController()) {
        nav->pushViewController(form, true);
    } else {
        return;
    }
    // Reached after a successful open; the failure paths return earlier and leave the previous
    // reference as it was.
    accountModifyViewController = form;
    vm_log("AddressbookViewController: account form opened");
}

void AddressbookViewController::popAccountScreen() {
    auto form = accountModifyViewController.lock();
    accountModifyViewController.reset();
    auto* nav = navigationController();
    // Popped only while the form is the top screen, so a screen above it is not closed by mistake.
    // The reference is dropped in either case.
    if (form && nav && nav->topViewController() == form.get()) nav->popViewController(false);
}
