// Controllers: each manages one screen's view, created on first use (loadView, then
// viewDidLoad), and is told when it appears and disappears, lays out and turns. Controllers
// present others modally (full screen, sheets, popovers, alerts) and hold child controllers.
// Held by std::shared_ptr; make one with kit::make<MyController>().
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Event.h"
#include "kit/Geometry.h"
#include "kit/Screen.h"

namespace kit {

class View;
class Window;
class NavigationController;
class NavigationItem;
class BarButtonItem;

// The platform's orientation mask bits (one bit per orientation value).
namespace Orientations {
inline constexpr unsigned Portrait = 2, PortraitUpsideDown = 4, LandscapeRight = 8, LandscapeLeft = 16;
inline constexpr unsigned Landscape = 24, AllButUpsideDown = 26, All = 30;
}  // namespace Orientations
inline unsigned orientationMask(Orientation o) { return 1u << int(o); }

enum class StatusBarStyle { Default, LightContent, DarkContent };
enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet, OverFullScreen, OverCurrentContext, Popover };
enum class ModalTransitionStyle { CoverVertical, CrossDissolve, FlipHorizontal };
enum PopoverArrow : unsigned { ArrowUp = 1, ArrowDown = 2, ArrowLeft = 4, ArrowRight = 8, ArrowAny = 15 };

// Where a popover points, and what it asks before going.
struct PopoverPresentation {
    std::weak_ptr<View> sourceView;
    Rect sourceRect;
    unsigned permittedArrowDirections = ArrowAny;
    unsigned arrowDirection = 0;  // the one chosen when shown
    std::function<bool()> shouldDismiss;  // for a tap outside; dismisses when unset
    std::function<void()> didDismiss;     // after a tap outside dismissed it
};

// Given to controllers as the window changes size: blocks to run with the change's animation
// and after it.
class TransitionCoordinator {
public:
    explicit TransitionCoordinator(double duration) : duration_(duration) {}
    void animateAlongside(std::function<void()> alongside, std::function<void()> completion = {});
    double duration() const { return duration_; }

    // Inside kit: runs the collected blocks.
    void runAlongside();
    void runCompletions();

private:
    double duration_;
    std::vector<std::function<void()>> alongside_, completions_;
};

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The class's name, for code that asks what a controller is ("AddressbookViewController").
    virtual std::string_view className() const { return "ViewController"; }

    // ---- the view ----
    // Loads the view on first use.
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);
    // Makes the view; the default is a plain view of the screen's size.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // The window is about to become `size`; the default passes it on to children and the
    // presented controller.
    virtual void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator);
    virtual void didReceiveMemoryWarning() {}
    Window* window() const;

    // ---- rotation and status bar ----
    virtual unsigned supportedInterfaceOrientations() const;
    virtual bool shouldAutorotate() const { return true; }
    virtual Orientation preferredInterfaceOrientationForPresentation() const { return Orientation::Portrait; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual ViewController* childViewControllerForStatusBarStyle() const { return nullptr; }
    virtual ViewController* childViewControllerForStatusBarHidden() const { return nullptr; }
    void setNeedsStatusBarAppearanceUpdate();

    // ---- title and bars ----
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    NavigationItem& navigationItem();
    // Asked by the navigation controller when the user goes back from this screen (the bar's
    // back button or the edge swipe); false keeps the screen, which then leaves by itself.
    virtual bool shouldPopOnBack() { return true; }
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems;
    // The navigation controller this is in (itself or an ancestor's).
    NavigationController* navigationController() const;
    // Whether a navigation controller showing this screen under its translucent bars insets the
    // screen's scroll view (the view itself, or else its first subview) by the bars' room.
    bool automaticallyAdjustsScrollViewInsets = true;

    // ---- children ----
    ViewController* parent() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    // As the platform does: addChild tells the child willMoveToParent(this); the container adds
    // the child's view and then calls child->didMoveToParent(this). Removing is the mirror.
    void addChild(std::shared_ptr<ViewController> child);
    void removeFromParent();
    virtual void willMoveToParent(ViewController* parent) {}
    virtual void didMoveToParent(ViewController* parent) {}

    // ---- modal presentation ----
    // Shows `vc` over this controller's screen. Refused (logged) while this already presents
    // one or when this controller's view is in no window.
    void present(std::shared_ptr<ViewController> vc, bool animated, std::function<void()> completion = {});
    // Dismisses what this controller presents or, when it presents nothing, this controller.
    void dismiss(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const { return presenting_; }
    ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle modalTransitionStyle = ModalTransitionStyle::CoverVertical;
    Size preferredContentSize;
    PopoverPresentation& popoverPresentation() { return popover_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isMovingToParent() const { return movingToParent_; }
    bool isMovingFromParent() const { return movingFromParent_; }

    // ---- appearance (containers drive their children with these) ----
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return appearance_; }
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // Values kept on behalf of others (a completion block a category gives a screen).
    std::any& associated(const std::string& key) { return associated_[key]; }
    bool hasAssociated(const std::string& key) const { return associated_.count(key) != 0; }

    Responder* nextResponder() const override;

protected:
    // Told first thing when presented: the last chance to choose the presentation style.
    virtual void willBePresented() {}
    // The children whose appearance follows this controller's; the default is every child
    // whose view is inside this controller's view.
    virtual std::vector<ViewController*> appearanceChildren() const;

private:
    friend class NavigationController;
    friend class Window;
    friend class AlertController;
    friend struct Presentation;

    void finishPresent(bool animated, std::function<void()> completion);
    void removePresentation();
    void dismissChainNow();

    std::shared_ptr<View> view_;
    bool loading_ = false;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    std::shared_ptr<View> presentationContainer_;  // the view holding this presented controller
    ViewController* covered_ = nullptr;           // what a full-screen presentation hides
    PopoverPresentation popover_;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
    bool beingPresented_ = false, beingDismissed_ = false, movingToParent_ = false, movingFromParent_ = false;
    bool inTransition_ = false;
    std::map<std::string, std::any> associated_;
};

}  // namespace kit
