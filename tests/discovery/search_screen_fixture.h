// The search screen, headless, over a new entry's form in a phone-sized window, listing the
// simulated devices of a network namespace (lan_fixture.h). The test clock drives its waits.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include "app/AddrItem.h"
#include "discovery/SearchViewController.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "tests/discovery/lan_fixture.h"
#include "tests/ui/settings/form_support.h"

namespace discovery_test {

class SearchScreenTest : public LanTest {
protected:
    // Starts `deviceList` (a JSON list, see lan_fixture.h) and opens the screen on its search.
    void openOn(const std::string& deviceList) {
        devices(deviceList);
        clock = std::make_unique<kit::TestClock>();
        host = std::make_shared<formtest::RecordingHost>();
        host->stored = std::make_shared<AddrItem>();
        form = formtest::openForm(host, true);
        window = kit::make<kit::Window>(kit::Rect{0, 0, 375, 667});
        nav = std::make_shared<kit::NavigationController>(form);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        screen = discovery::openSearchScreen(*nav, form);
        (void)screen->view();
        settle();
    }
    void TearDown() override {
        if (window) window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
        screen.reset();
        nav.reset();
        form.reset();
        window.reset();
        clock.reset();
        LanTest::TearDown();
    }
    // Moves the test clock on until `working` answers false (bounded); by default until the
    // search screen's worker has reported.
    void settle(std::function<bool()> working = nullptr) {
        if (!working) working = [this] { return screen->isWorking(); };
        for (int i = 0; i < 600 && (working() || i == 0); ++i) {
            clock->advance(std::chrono::milliseconds(100));
            kit::RunLoop::main().runUntilIdle();
            usleep(5000);
        }
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
        ASSERT_FALSE(working());
    }
    int rowOf(const std::string& ip) {
        for (int i = 0; i < screen->searchCount(); ++i)
            if (screen->addressLine(i).rfind(ip, 0) == 0) return i;
        return -1;
    }
    void tap(int row) {
        ASSERT_GE(row, 0);
        screen->table()->selectRow(kit::IndexPath{0, row}, false, kit::TableView::ScrollPosition::None);
        screen->didSelectRow(*screen->table(), {0, row});
        kit::RunLoop::main().runUntilIdle();
    }

    std::unique_ptr<kit::TestClock> clock;
    std::shared_ptr<formtest::RecordingHost> host;
    std::shared_ptr<DetailTableViewController> form;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> nav;
    std::shared_ptr<SearchViewController> screen;
};

}  // namespace discovery_test
