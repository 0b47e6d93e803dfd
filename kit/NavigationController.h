// A stack of screens with a navigation bar: push slides a screen in from the right, pop slides
// it back out. The top screen's navigation item fills the bar; the bar's back button and a
// swipe from the left edge pop.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "kit/Bars.h"
#include "kit/Gesture.h"
#include "kit/ViewController.h"

namespace kit {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController& nav, ViewController& vc, bool animated) {}
    virtual void didShowViewController(NavigationController& nav, ViewController& vc, bool animated) {}
};

class NavigationController : public ViewController {
public:
    static constexpr double kTransitionDuration = 0.35;

    NavigationController();
    explicit NavigationController(std::shared_ptr<ViewController> root);
    ~NavigationController() override;

    std::string_view className() const override { return "NavigationController"; }
    void loadView() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    // A controller already in a stack is refused. Pushes and pops asked for while a transition
    // runs wait for it to end.
    virtual void pushViewController(std::shared_ptr<ViewController> vc, bool animated);
    virtual std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* vc, bool animated);
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    // The top controller, or what it presents.
    ViewController* visibleViewController() const;
    bool isTransitioning() const { return transitioning_; }

    NavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    Toolbar& toolbar();
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated);
    // The swipe from the left edge that pops.
    const std::shared_ptr<ScreenEdgePanGestureRecognizer>& interactivePopGestureRecognizer();

    // Not owned; must outlive its use here (a controller may be its own delegate).
    NavigationControllerDelegate* delegate = nullptr;

    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;
    Orientation preferredInterfaceOrientationForPresentation() const override;
    ViewController* childViewControllerForStatusBarStyle() const override { return topViewController(); }
    ViewController* childViewControllerForStatusBarHidden() const override { return topViewController(); }

    // The frame a child's view gets: under the bars where they are translucent.
    Rect contentFrame() const;
    // The room the translucent bars take over the content frame: what `vc`'s scroll view gets
    // as its bar inset (see ViewController::automaticallyAdjustsScrollViewInsets).
    EdgeInsets barInsets() const;
    // Inside kit: lays out the bars and the top view.
    void layoutContent();

protected:
    std::vector<ViewController*> appearanceChildren() const override;

private:
    void transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to, bool push, bool animated,
                    std::function<void()> done);
    void updateBar();
    // The user's back: the top screen may keep itself.
    void backRequested();
    void runQueued();
    // Puts `vc`'s view at the content frame, its scroll view inset clear of the bars.
    void placeContent(ViewController& vc);

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Toolbar> toolbar_;
    std::shared_ptr<ScreenEdgePanGestureRecognizer> popGesture_;
    struct PopGestureRules;
    std::unique_ptr<PopGestureRules> popRules_;
    bool barHidden_ = false, toolbarHidden_ = true;
    bool transitioning_ = false;
    std::vector<std::function<void()>> queued_;
};

}  // namespace kit
