/*
 * Owns the window and the controllers shown in it, and answers the questions that the navigation
 * controller asks its host. Construction puts a white placeholder on the stack, setHomeScreen
 * replaces it, and show picks the window's root, so both setters come before show. The live-view
 * answers are worked out from the top of the stack at the moment of asking, so there is no copy to
 * keep in step.
 */
#include "app/MainInterface.h"

#include "app/LiveViewSeam.h"
#include "app/VistamoorAppDelegate.h"
#include "kit/Animation.h"
#include "kit/Screen.h"

MainInterface::MainInterface()
    : window_(kit::make<kit::Window>()),
      navigation_(std::make_shared<MyNavigationController>(static_cast<ShellHost&>(*this), std::make_shared<kit::ViewController>())) {
    navigation_->viewControllers().front()->view()->setBackgroundColor(kit::Color::white());
}

MainInterface::~MainInterface() {
    // The controllers ask this host while they are torn down; they go first.
    if (window_) window_->setRootViewController(nullptr);
    tabletShell_.reset();
    navigation_.reset();
    window_.reset();
    // Released last, so that homeScreen() still answers while the navigation goes.
    home_.reset();
}

void MainInterface::setHomeScreen(std::shared_ptr<kit::ViewController> home) {
    home_ = home;
    navigation_->setViewControllers({std::move(home)}, false);
}

bool MainInterface::isPadModel() { return kit::Screen::main().isTablet(); }

void MainInterface::show() {
    if (tabletShell_) window_->setRootViewController(tabletShell_);
    else window_->setRootViewController(navigation_);
    window_->makeKeyAndVisible();
    if (!tabletShell_) return;
    // The tablet's container shows in landscape only: a screen held upright turns before the
    // first frame, without animating.
    const bool animating = kit::animationsEnabled();
    kit::setAnimationsEnabled(false);
    window_->updateOrientationIfNeeded();
    kit::setAnimationsEnabled(animating);
}

kit::ViewController* MainInterface::liveView() {
    // The destructor empties navigation_, and a question may still come after that.
    kit::ViewController* top = navigation_ ? navigation_->topViewController() : nullptr;
    // The cast is just a test; a null or other top screen gives null.
    return dynamic_cast<LiveViewLink*>(top) ? top : nullptr;
}

bool MainInterface::livePermitsRotation() {
    auto* live = dynamic_cast<LiveViewLink*>(liveView());
    return live && live->permitsRotation();
}

bool MainInterface::liveIsAnimating() {
    auto* live = dynamic_cast<LiveViewLink*>(liveView());
    return live && live->isAnimating();
}

kit::ViewController* MainInterface::staticTopView() {
    // The lock lasts for this expression, so the pointer is valid only while another owner keeps
    // the screen.
    return delegate_ ? delegate_->staticTopView.lock().get() : nullptr;
}

bool MainInterface::isNetworkBusy() { return delegate_ && delegate_->isNetworkBusy; }
