// The whole program headless for the live-view tests of the home screen: the delegate launched
// over a data folder, the home screen in a navigation controller in the key window, ended the
// way the program ends; fingers given to the window as the window backend gives clicks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "app/AppServices.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Clock.h"
#include "kit/Application.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TableView.h"
#include "kit/Window.h"
#include "live/view/VideoViewController.h"
#include "tests/app/app_test_support.h"
#include "ui/home/AddressbookViewController.h"

namespace homelive {

inline std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the main loop until `done` or `seconds` have passed. The bound is real time: the
// simulated devices run in real time, also while a test clock holds the program's time.
inline bool pumpUntil(const std::function<bool()>& done, int seconds) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        kit::RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The program as its main() builds it over the data folder `dir`: the delegate launched, the
// home screen in a navigation controller, in the key window. Ends the way the program does.
struct Program {
    std::unique_ptr<VistamoorAppDelegate> delegate;
    std::unique_ptr<kit::Application> app;
    std::shared_ptr<AddressbookViewController> home;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;

    explicit Program(const apptest::TempDir& dir) {
        VistamoorAppDelegate::Config config;
        config.paths = app::AppPaths::under(dir.path());
        config.preferredLanguages = std::vector<std::string>{"en-US"};
        config.deviceName = "Test phone";
        config.toneFolder = dir / "sounds";
        delegate = std::make_unique<VistamoorAppDelegate>(config, AppServices::nullServices());
        app = std::make_unique<kit::Application>(*delegate);
        app->launch({});
        kit::RunLoop::main().runUntilIdle();
        home = kit::make<AddressbookViewController>(*delegate);
        navigation = std::make_shared<kit::NavigationController>(home);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        kit::RunLoop::main().runUntilIdle();
    }
    ~Program() {
        window->setRootViewController(nullptr);
        navigation.reset();
        window.reset();
        home.reset();
        kit::RunLoop::main().runUntilIdle();
        delegate.reset();
        app.reset();
        kit::RunLoop::main().runUntilIdle();
    }

    // A finger on a row of the list, given to the window as the window backend gives a click:
    // the row shows below the navigation bar and the tap reaches the table through hit testing.
    void tapRow(int index) {
        kit::TableView& table = *home->table;
        table.layoutIfNeeded();
        const kit::Rect row = table.convertRectTo(table.rectForRow({0, index}), nullptr);
        kit::NavigationBar& bar = navigation->navigationBar();
        ASSERT_GE(row.minY(), bar.convertRectTo(bar.bounds(), nullptr).maxY()) << "the row is not under the bar";
        kit::SyntheticTouches fingers(*window);
        fingers.tap({120, row.midY()});
    }

    // A finger on a view's middle, as the window receives it, once nothing covers it (a busy
    // overlay takes the touches meanwhile).
    void tapOn(kit::View& v, kit::TestClock* clock = nullptr) {
        const kit::Point p = v.convertPointTo(v.bounds().center(), nullptr);
        ASSERT_TRUE(pumpUntil(
            [&] {
                for (kit::View* h = window->hitTest(p, nullptr); h; h = h->superview())
                    if (h == &v) return true;
                return false;
            },
            10))
            << "the view stays covered";
        kit::SyntheticTouches fingers(*window, clock);
        fingers.tap(p);
    }

    // Taps the first row and waits until the live view it pushes is `ready`: that view, or null.
    VideoViewController* openLive(const std::function<bool(VideoViewController&)>& ready) {
        tapRow(0);
        VideoViewController* live = nullptr;
        auto shown = [&] {
            live = dynamic_cast<VideoViewController*>(navigation->topViewController());
            return live && live->myView && ready(*live);
        };
        return pumpUntil(shown, 10) ? live : nullptr;
    }
    // Back to the list in portrait; answers whether the device's session ended.
    bool closeLive() {
        window->deviceDidRotate(kit::Orientation::Portrait);
        navigation->popViewController(false);
        auto entry = home->list().front();
        return pumpUntil([&] { return entry->loginState == 0 && home->session().runningWorkers() == 0; }, 10);
    }
};

}  // namespace homelive
