// The navigation shell: the one navigation controller every phone screen is shown in, with its
// rotation and status-bar rules, and the small screens and helpers many screens share (image
// helpers, segmented-control styling, the centred button, the per-screen completion block, the
// picker completion, the table data-source guard).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Bars.h"
#include "kit/Inputs.h"
#include "kit/NavigationController.h"
#include "kit/ScrollView.h"

// ---- rotation and status-bar rules, as plain decisions ----

// What the rules look at about the screen on top of the stack.
struct ShellFacts {
    bool homeExists = false;            // the delegate's addrView
    bool tablet = false;                // isPadModel
    bool topIsLiveView = false;         // the home screen's videoController
    bool livePermitsRotation = false;   // its bPermitRotate
    bool liveAnimating = false;         // its bAnimation
    bool topIsStaticTopView = false;    // the delegate's staticTopView
    bool networkBusy = false;           // isNetworkBusy
    std::string topClass;               // class name of the top screen
    std::string firstClass;             // class name of the stack's first screen
    std::optional<kit::Orientation> current;  // unknown when not set
};

unsigned shellSupportedOrientations(const ShellFacts& f);
bool shellShouldAutorotate(const ShellFacts& f);
kit::Orientation shellPreferredOrientation(const ShellFacts& f);

enum class StatusBarSource { TabletShell, TopScreen, HomeScreen };
StatusBarSource shellStatusBarStyleSource(const ShellFacts& f);

// ---- the navigation controller ----

// What the shell asks of the application delegate.
class ShellHost {
public:
    virtual ~ShellHost() = default;
    virtual kit::ViewController* homeScreen() = 0;     // addrView, null before it exists
    virtual kit::ViewController* liveView() = 0;       // the home screen's live view, if any
    virtual bool livePermitsRotation() = 0;
    virtual bool liveIsAnimating() = 0;
    virtual kit::ViewController* staticTopView() = 0;
    virtual bool isNetworkBusy() = 0;
    virtual bool isPadModel() = 0;
    virtual kit::ViewController* tabletShell() = 0;    // bkController
};

class MyNavigationController : public kit::NavigationController,
                               private kit::NavigationControllerDelegate,
                               private kit::GestureRecognizerDelegate {
public:
    // `host` must outlive the controller.
    MyNavigationController(ShellHost& host, std::shared_ptr<kit::ViewController> root = nullptr);
    std::string_view className() const override { return "MyNavigationController"; }

    void viewDidLoad() override;
    // Turns the back swipe off for good, then pushes.
    void pushViewController(std::shared_ptr<kit::ViewController> vc, bool animated) override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
    kit::Orientation preferredInterfaceOrientationForPresentation() const override;
    kit::ViewController* childViewControllerForStatusBarStyle() const override;
    kit::ViewController* childViewControllerForStatusBarHidden() const override;

    ShellFacts facts() const;

private:
    ShellHost& host_;
};

// A navigation bar as wide as the window, as high as a bar is.
class CustomNavigationBar : public kit::NavigationBar {
public:
    kit::Size sizeThatFits(kit::Size size) const override;
};

// ---- small screens ----

class ForcePortrait : public kit::ViewController {
public:
    std::string_view className() const override { return "ForcePortrait"; }
    unsigned supportedInterfaceOrientations() const override { return kit::Orientations::Portrait; }
    kit::Orientation preferredInterfaceOrientationForPresentation() const override { return kit::Orientation::Portrait; }
};

class MailCompose : public kit::ViewController {
public:
    std::string_view className() const override { return "MailCompose"; }
    unsigned supportedInterfaceOrientations() const override { return kit::Orientations::All; }
    kit::Orientation preferredInterfaceOrientationForPresentation() const override { return kit::Orientation(orient_); }
    int64_t orient() const { return orient_; }
    void setOrient(int64_t o) { orient_ = o; }

private:
    int64_t orient_ = int64_t(kit::Orientation::Portrait);
};

// The image scroller: three pictures in a paged strip with a page control kept in step.
class TestBedViewController : public kit::ViewController, public kit::ScrollViewDelegate {
public:
    static constexpr double kPageWidth = 320, kPageHeight = 284;
    std::string_view className() const override { return "TestBedViewController"; }
    void viewDidLoad() override;
    void scrollViewDidScroll(kit::ScrollView& s) override;

    kit::ScrollView& scroller() { return *scroll_; }
    kit::PageControl& pageControl() { return *pages_; }

private:
    std::shared_ptr<kit::ScrollView> scroll_;
    std::shared_ptr<kit::PageControl> pages_;
};

// ---- interface helpers ----

// Puts the title under the image, `spacing` apart, both centred.
void centerButtonImageAndTextWithSpacing(kit::Button& button, double spacing);
// `image` drawn into a bitmap of `size` points at the screen's scale.
kit::Image imageWithImage(const kit::Image& image, kit::Size size);
// What `view` shows, as a picture of its size.
kit::Image imageFromLayer(kit::View& view);
// The flat look of segmented controls from system version 13 on: style 1 has white selected
// titles, style 0 the program's top-bar colour. Before version 13, nothing changes.
void ensureiOS12Style(kit::SegmentedControl& control, int style, kit::Color mainTopBarColor);

// The one completion block a screen keeps (for the picker it presents).
struct PickedItem {
    kit::Image picture;    // a picked picture, as taken
    std::string movieURL;  // a picked movie's file
};
using ScreenCompletion = std::function<void(bool ok, const PickedItem* item)>;
void setCompletionBlock(kit::ViewController& screen, ScreenCompletion block);
ScreenCompletion completionBlock(kit::ViewController& screen);

// The picker's answers, handled for the screen that presented it: the picker is dismissed, and
// the screen's block gets the item (not for media types other than pictures and movies).
struct PickerInfo {
    std::string mediaType;  // "public.image", "public.movie", ...
    kit::Image originalImage;
    std::string mediaURL;
};
void imagePickerControllerDidCancel(kit::ViewController& screen, kit::ViewController& picker);
void imagePickerDidFinishPicking(kit::ViewController& screen, kit::ViewController& picker, const PickerInfo& info);

// A data source asked about a table it does not own: a programming error that stops the
// program, as the platform's assertion would.
void requireOwnTable(const kit::View* asked, const kit::View* own);
