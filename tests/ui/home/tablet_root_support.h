// The tablet's root container over a home screen under test: the screen is a tablet's while it
// lives, and the container, with the home screen's navigation in its left zone, is the window's
// root and the delegate's.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "app/VistamoorAppDelegate.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Window.h"
#include "live/view/BKController.h"
#include "live/view/VideoViewController.h"
#include "ui/home/AddressbookViewController.h"

namespace hometest {

// Before the launch: the screen a tablet's.
struct TabletScreen {
    TabletScreen() { kit::Screen::main().configure(kit::tabletScreen()); }
    ~TabletScreen() { kit::Screen::main().configure(saved); }
    kit::ScreenFacts saved = kit::Screen::main().facts();
};

struct TabletRoot {
    TabletRoot(AddressbookViewController& home, const std::shared_ptr<kit::NavigationController>& navigation,
               kit::Window& window, VistamoorAppDelegate& delegate)
        : window(window), root(std::make_shared<BKController>(home.makePadRootHost(navigation))) {
        delegate.setBkController(root);
        window.setRootViewController(root);
        kit::RunLoop::main().runUntilIdle();
        // The live view in the right zone builds its wall half a second after it shows.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (auto live = root->videoViewCtrl(); live && !live->padLiveWall();) {
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            kit::RunLoop::main().runUntilIdle();
        }
    }
    ~TabletRoot() {
        window.setRootViewController(nullptr);
        if (auto live = root->videoViewCtrl()) live->stopRelogin();
        kit::RunLoop::main().runUntilIdle();
    }
    kit::Window& window;
    std::shared_ptr<BKController> root;
};

}  // namespace hometest
