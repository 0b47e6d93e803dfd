// The program's main interface asks the delegate which screen refuses to turn while the
// network is busy (staticTopView, isNetworkBusy).
#include <gtest/gtest.h>

#include "app/MainInterface.h"
#include "app/VistamoorAppDelegate.h"
#include "kit/RunLoop.h"
#include "tests/app/app_test_support.h"

namespace {

// Goes through the real delegate and navigation controller, so it covers the path by which the two
// delegate fields reach shouldAutorotate.
TEST(MainInterface, TheTopScreenTheDelegateNamesDoesNotTurnWhileTheNetworkIsBusy) {
    apptest::TempDir dir;
    VistamoorAppDelegate::Config config;
    config.paths = app::AppPaths::under(dir.path());
    config.preferredLanguages = std::vector<std::string>{"en-US"};
    config.toneFolder = dir / "sounds";
    VistamoorAppDelegate delegate(config, AppServices::nullServices());
    {
        // The inner scope destroys the interface before the delegate it points to.
        MainInterface interface;
        interface.setDelegate(&delegate);
        interface.setHomeScreen(std::make_shared<kit::ViewController>());
        interface.show();
        auto top = std::make_shared<kit::ViewController>();
        interface.navigationController().pushViewController(top, false);
        auto& nav = interface.navigationController();
        struct Case {
            // Turning is refused in just one of the four combinations, when the pushed screen is
            // named and the network is busy.
            bool named, busy, turns;
        } const cases[] = {{false, false, true}, {false, true, true}, {true, false, true}, {true, true, false}};
        for (const Case& c : cases) {
            delegate.staticTopView = c.named ? top : nullptr;
            delegate.isNetworkBusy = c.busy;
            EXPECT_EQ(nav.shouldAutorotate(), c.turns) << c.named << c.busy;
        }
        // Both fields are cleared while the interface still exists, so it is torn down with no
        // screen held still.
        delegate.staticTopView.reset();
        delegate.isNetworkBusy = false;
    }
    // Runs what is still queued while the delegate and the temporary directory exist.
    kit::RunLoop::main().runUntilIdle();
}

}  // namespace
