// The program's main interface: the application window, the phone's navigation controller and,
// on tablets, the root container that holds it beside the live view. The home screen becomes
// the navigation's first screen when it exists; until then the stack starts with an empty
// screen.
#pragma once

#include <memory>

#include "app/NavigationShell.h"
#include "kit/Window.h"

class VistamoorAppDelegate;

class MainInterface final : private ShellHost {
public:
    MainInterface();
    ~MainInterface() override;
    MainInterface(const MainInterface&) = delete;
    MainInterface& operator=(const MainInterface&) = delete;

    kit::Window& window() { return *window_; }
    MyNavigationController& navigationController() { return *navigation_; }

    // The end of the launch: the tablet's root container, or on a phone the navigation, becomes
    // the window's root and the window is made key and visible.
    void show();
    // The tablet's root container (before show()).
    void setTabletShell(std::shared_ptr<kit::ViewController> shell) { tabletShell_ = std::move(shell); }
    // The home screen becomes the navigation's first screen (before show()).
    void setHomeScreen(std::shared_ptr<kit::ViewController> home);
    // The delegate whose staticTopView and isNetworkBusy the rotation rules read; it outlives
    // the interface.
    void setDelegate(VistamoorAppDelegate* delegate) { delegate_ = delegate; }

private:
    kit::ViewController* homeScreen() override { return home_.get(); }
    // The live view when it is the navigation's top screen.
    kit::ViewController* liveView() override;
    bool livePermitsRotation() override;
    bool liveIsAnimating() override;
    kit::ViewController* staticTopView() override;
    bool isNetworkBusy() override;
    bool isPadModel() override;
    kit::ViewController* tabletShell() override { return tabletShell_.get(); }

    std::shared_ptr<kit::Window> window_;
    std::shared_ptr<MyNavigationController> navigation_;
    std::shared_ptr<kit::ViewController> home_;
    std::shared_ptr<kit::ViewController> tabletShell_;
    VistamoorAppDelegate* delegate_ = nullptr;
};
