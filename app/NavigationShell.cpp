/*
 * Decides how screens rotate and who styles the status bar, and supplies small helpers shared by
 * screens. The navigation controller gathers a fresh ShellFacts for each question and passes it to
 * plain functions that hold the rules, so those can be run without a controller. Their tests go
 * from special cases to the device default, so the order matters. The picker functions work
 * through a completion block that must have been stored on the screen beforehand.
 */
#include "app/NavigationShell.h"

#include <cmath>
#include <cstdlib>

#include "compat/Log.h"
#include "kit/Control.h"
#include "kit/Localized.h"
#include "kit/Render.h"
#include "kit/Screen.h"

namespace {

// Compares whole names, so a screen's className() must equal the listed text exactly.
bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (n == name) return true;
    return false;
}

unsigned plainMask(bool tablet) { return tablet ? kit::Orientations::Landscape : kit::Orientations::Portrait; }

}  // namespace

// Before the home screen exists only the device default applies: landscape on a tablet, portrait
// on a phone.
unsigned shellSupportedOrientations(const ShellFacts& f) {
    if (!f.homeExists) return plainMask(f.tablet);
    // Tested before the device type, so a live view that does not permit rotation is portrait on a
    // tablet too.
    if (f.topIsLiveView) return f.livePermitsRotation ? kit::Orientations::All : kit::Orientations::Portrait;
    if (isOneOf(f.topClass, {"PeopleCountingViewController", "PBTimelineSearchViewController", "TSAssetsViewController",
                             "GalleryViewController"}))
        return kit::Orientations::All;
    // These screens are held in whatever orientation the device has now; the default serves when
    // it is unknown.
    if (isOneOf(f.topClass, {"PreviewViewController", "DLTimeTableViewController"}))
        return f.current ? kit::orientationMask(*f.current) : plainMask(f.tablet);
    return plainMask(f.tablet);
}

// Rotation is allowed unless the top screen vetoes it: a live view while animating, or the static
// top view while the network is busy.
bool shellShouldAutorotate(const ShellFacts& f) {
    if (!f.homeExists) return true;
    if (f.topIsLiveView && f.liveAnimating) return false;
    if (f.topIsStaticTopView && f.networkBusy) return false;
    return true;
}

// The timeline search screen keeps the current orientation on both device types, so it is tested
// before the phone's fixed portrait. A tablet held in portrait gets LandscapeRight.
kit::Orientation shellPreferredOrientation(const ShellFacts& f) {
    // True only when `current` is set, which the dereference in the last return relies on.
    bool landscapeNow = f.current && kit::isLandscape(*f.current);
    if (f.topClass == "PBTimelineSearchViewController" && f.current) return *f.current;
    if (!f.tablet) return kit::Orientation::Portrait;
    // The tablet's rule names both landscapes; one of them has to be given.
    return landscapeNow ? *f.current : kit::Orientation::LandscapeRight;
}

StatusBarSource shellStatusBarStyleSource(const ShellFacts& f) {
    if (f.tablet) return StatusBarSource::TabletShell;
    // Looks at the first screen of the stack, not the top one, so the choice holds however many
    // screens are pushed above it.
    if (f.firstClass == "DetailTableViewController") return StatusBarSource::TopScreen;
    return StatusBarSource::HomeScreen;
}

// ---- the navigation controller ----

MyNavigationController::MyNavigationController(ShellHost& host, std::shared_ptr<kit::ViewController> root)
    : kit::NavigationController(std::move(root)), host_(host) {}

void MyNavigationController::viewDidLoad() {
    interactivePopGestureRecognizer()->delegate = this;
    delegate = this;
}

void MyNavigationController::pushViewController(std::shared_ptr<kit::ViewController> vc, bool animated) {
    // Nothing turns the back swipe on again.
    interactivePopGestureRecognizer()->setEnabled(false);
    kit::NavigationController::pushViewController(std::move(vc), animated);
}

// Nothing is cached, so each rotation or status-bar question sees the host's state at that moment.
ShellFacts MyNavigationController::facts() const {
    ShellFacts f;
    f.homeExists = host_.homeScreen() != nullptr;
    f.tablet = host_.isPadModel();
    kit::ViewController* top = topViewController();
    // Without the test of `top`, an empty stack and an absent live view would both be null and
    // count as a match.
    f.topIsLiveView = top && top == host_.liveView();
    f.livePermitsRotation = host_.livePermitsRotation();
    f.liveAnimating = host_.liveIsAnimating();
    f.topIsStaticTopView = top && top == host_.staticTopView();
    f.networkBusy = host_.isNetworkBusy();
    if (top) f.topClass = std::string(top->className());
    if (!viewControllers().empty()) f.firstClass = std::string(viewControllers().front()->className());
    f.current = kit::Screen::main().orientation();
    return f;
}

bool MyNavigationController::shouldAutorotate() const { return shellShouldAutorotate(facts()); }
unsigned MyNavigationController::supportedInterfaceOrientations() const { return shellSupportedOrientations(facts()); }

kit::Orientation MyNavigationController::preferredInterfaceOrientationForPresentation() const {
    return shellPreferredOrientation(facts());
}

kit::ViewController* MyNavigationController::childViewControllerForStatusBarStyle() const {
    switch (shellStatusBarStyleSource(facts())) {
        case StatusBarSource::TabletShell: return host_.tabletShell();
        case StatusBarSource::TopScreen: return topViewController();
        case StatusBarSource::HomeScreen: return host_.homeScreen();
    }
    return nullptr;
}

kit::ViewController* MyNavigationController::childViewControllerForStatusBarHidden() const { return topViewController(); }

// Only the height comes from the base class; the proposed width is replaced by the screen's.
kit::Size CustomNavigationBar::sizeThatFits(kit::Size size) const {
    return {kit::Screen::main().bounds().width(), kit::NavigationBar::sizeThatFits(size).height};
}

// ---- the image scroller ----

void TestBedViewController::viewDidLoad() {
    setTitle(kit::localized("Image Scroller"));
    view()->setBackgroundColor(kit::Color::white());
    // The strip starts below the safe area and the navigation bar, and the page control sits
    // directly under it.
    double top = kit::Screen::main().safeAreaInsets().top + kit::NavigationBar::kHeight;
    scroll_ = kit::make<kit::ScrollView>(kit::Rect{0, top, kPageWidth, kPageHeight});
    scroll_->pagingEnabled = true;
    scroll_->showsHorizontalScrollIndicator = false;
    for (int i = 1; i <= 3; ++i) {
        // The files are numbered from 1 but positions start at 0, so image1 to image3 lie at x =
        // 0, 320 and 640 in a strip 960 wide.
        auto picture = kit::make<kit::ImageView>(kit::Rect{kPageWidth * (i - 1), 0, kPageWidth, kPageHeight});
        picture->setImage(kit::Image::named("image" + std::to_string(i) + ".png"));
        picture->setContentMode(kit::ContentMode::ScaleAspectFill);
        picture->setClipsToBounds(true);
        scroll_->addSubview(picture);
    }
    scroll_->setContentSize({kPageWidth * 3, kPageHeight});
    // shared_from_this needs the screen to be owned by a shared_ptr already. The scroll callback
    // uses pages_, so the strip must not be moved before the page control below exists.
    scroll_->setDelegate(std::dynamic_pointer_cast<kit::ScrollViewDelegate>(shared_from_this()));
    pages_ = kit::make<kit::PageControl>(kit::Rect{0, top + kPageHeight, kPageWidth, 37});
    pages_->setNumberOfPages(3);
    pages_->pageIndicatorTintColor = kit::Color::lightGray();
    pages_->currentPageIndicatorTintColor = kit::Color::darkGray();
    // A tap on the control scrolls the strip; the scroll callback then sets the page from the
    // offset, which closes the loop.
    pages_->addAction(kit::ValueChanged, [this](kit::Control&) {
        scroll_->setContentOffset({pages_->currentPage() * kPageWidth, 0}, 0.3);
    });
    view()->addSubview(scroll_);
    view()->addSubview(pages_);
}

void TestBedViewController::scrollViewDidScroll(kit::ScrollView& s) {
    // The cast drops the fraction: offsets 320 and 500 both give page 1, and 640 gives page 2.
    pages_->setCurrentPage(int(s.contentOffset().x / kPageWidth));
}

// ---- helpers ----

void centerButtonImageAndTextWithSpacing(kit::Button& button, double spacing) {
    kit::Size image = button.imageView().image().size();
    kit::Size title = button.titleLabel().sizeThatFits({});
    // Each part is shifted by the other's size. With a 40 by 30 image, a 60 by 16 title and
    // spacing 6, the title insets are {0, -40, -36, 0} and the image insets {-22, 0, 0, -60}.
    button.setTitleEdgeInsets({0, -image.width, -(image.height + spacing), 0});
    button.setImageEdgeInsets({-(title.height + spacing), 0, 0, -title.width});
}

kit::Image imageWithImage(const kit::Image& image, kit::Size size) { return image.scaled(size, kit::Screen::main().scale()); }

kit::Image imageFromLayer(kit::View& view) { return kit::renderToImage(view, kit::Screen::main().scale()); }

void ensureiOS12Style(kit::SegmentedControl& control, int style, kit::Color mainTopBarColor) {
    const std::string& version = kit::Screen::main().systemVersion();
    // atoi stops at the first dot, so "13.4" gives 13; text without a leading number gives 0 and
    // leaves the control unchanged.
    int major = std::atoi(version.c_str());
    if (major < 13) return;
    // One tint serves as the selected segment's fill, the normal title colour and the border, so
    // selected titles need a different colour to stay readable.
    kit::Color tint = control.tintColor();
    control.selectedSegmentTintColor = tint;
    control.setTitleTextAttributes(tint, std::nullopt, kit::StateNormal);
    control.setTitleTextAttributes(style == 1 ? kit::Color::white() : mainTopBarColor, std::nullopt, kit::StateSelected);
    control.setBorder(1, tint);
}

namespace {
const std::string kCompletionKey = "completionBlock";
}

// A screen has one slot under this key, so a new block replaces the previous one.
void setCompletionBlock(kit::ViewController& screen, ScreenCompletion block) {
    screen.associated(kCompletionKey) = std::move(block);
}

ScreenCompletion completionBlock(kit::ViewController& screen) {
    if (!screen.hasAssociated(kCompletionKey)) return {};
    // The cast must name the exact type that was stored; the pointer form gives null on a mismatch
    // instead of throwing. The caller receives a copy, which stays valid if the block replaces
    // itself while running.
    auto* block = std::any_cast<ScreenCompletion>(&screen.associated(kCompletionKey));
    return block ? *block : ScreenCompletion{};
}

// Cancelling calls the block with false and a null item, so a block must check `ok` before using
// the item.
void imagePickerControllerDidCancel(kit::ViewController& screen, kit::ViewController& picker) {
    picker.dismiss(true);
    if (auto block = completionBlock(screen)) block(false, nullptr);
}

void imagePickerDidFinishPicking(kit::ViewController& screen, kit::ViewController& picker, const PickerInfo& info) {
    picker.dismiss(true);
    auto block = completionBlock(screen);
    if (!block) return;
    // The item lives only for the duration of the call, so a block must copy what it wants to
    // keep. Only the field for the picked media type is filled.
    PickedItem item;
    if (info.mediaType == "public.image") {
        item.picture = info.originalImage;
        block(true, &item);
    } else if (info.mediaType == "public.movie") {
        item.movieURL = info.mediaURL;
        block(true, &item);
    }
}

// Compares identity, not content. The message is logged first because abort does not return.
void requireOwnTable(const kit::View* asked, const kit::View* own) {
    if (asked == own) return;
    vm_log("Some exception message for unexpected tableView");
    std::abort();
}
