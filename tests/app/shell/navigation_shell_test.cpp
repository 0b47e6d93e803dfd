/*
 * Checks how the navigation shell decides which way screens may turn, and a set of small interface
 * helpers. The rules are pure functions of a ShellFacts value, so tables can cover them without a
 * window. The fixture tests then put a MyNavigationController on a window, where the same kind of
 * facts come from a fake host and from the class name of the top screen, and try real turns,
 * pushes and swipes. Tests that change the shared screen settings save them first and restore them
 * at the end.
 */
#include "app/NavigationShell.h"

#include <gtest/gtest.h>

#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"

namespace {

using namespace std::chrono_literals;
using kit::Orientation;
namespace O = kit::Orientations;

// An empty class name or orientation stands for one that is not known, and the rules must cope
// with both.
ShellFacts screen(bool home, bool tablet, std::string top = {}, std::optional<Orientation> current = {}) {
    ShellFacts f;
    f.homeExists = home;
    f.tablet = tablet;
    f.topClass = std::move(top);
    f.current = current;
    return f;
}

// The live view is marked by its own flag as well as by its class name. Permission and animation
// are separate facts: the first decides the mask, the second whether a turn may start now.
ShellFacts live(bool tablet, bool permits, bool animating = false) {
    ShellFacts f = screen(true, tablet, "VideoViewController");
    f.topIsLiveView = true;
    f.livePermitsRotation = permits;
    f.liveAnimating = animating;
    return f;
}

// The two facts block turning only together, so they are set independently here.
ShellFacts staticTop(bool isStatic, bool busy) {
    ShellFacts f = screen(true, false, "FaceListViewController");
    f.topIsStaticTopView = isStatic;
    f.networkBusy = busy;
    return f;
}

TEST(ShellRules, SupportedOrientationMasks) {
    struct Case {
        const char* name;
        ShellFacts f;
        // One bit per orientation: 2 is upright, 4 upside down, 8 landscape right and 16 landscape
        // left. So 24 = 8 + 16 allows both landscapes and 30 = 2 + 4 + 8 + 16 allows all four. The
        // preview and the time table get the single bit of the current orientation; with none
        // known, the preview falls back to the default of the device, 2 or 24.
        unsigned mask;
    } cases[] = {
        {"no home screen yet, phone", screen(false, false), O::Portrait},
        {"no home screen yet, tablet", screen(false, true), O::Landscape},
        {"home screen on a phone stays upright", screen(true, false, "AddressbookViewController"), 2},
        {"ordinary screen on a tablet", screen(true, true, "AccountTableViewController"), 24},
        {"live view that permits rotation", live(false, true), 30},
        {"live view that does not", live(false, false), 2},
        {"live view on a tablet that does not", live(true, false), 2},
        {"people counting turns freely", screen(true, false, "PeopleCountingViewController"), 30},
        {"timeline search", screen(true, true, "PBTimelineSearchViewController"), 30},
        {"assets", screen(true, false, "TSAssetsViewController"), 30},
        {"gallery", screen(true, false, "GalleryViewController"), 30},
        {"preview keeps landscape right", screen(true, false, "PreviewViewController", Orientation::LandscapeRight), 8},
        {"preview keeps upside down", screen(true, false, "PreviewViewController", Orientation::PortraitUpsideDown), 4},
        {"time table keeps landscape left", screen(true, true, "DLTimeTableViewController", Orientation::LandscapeLeft), 16},
        {"preview, orientation unknown, phone", screen(true, false, "PreviewViewController"), 2},
        {"preview, orientation unknown, tablet", screen(true, true, "PreviewViewController"), 24},
    };
    for (const auto& c : cases) EXPECT_EQ(shellSupportedOrientations(c.f), c.mask) << c.name;
}

TEST(ShellRules, AutorotationPreferredOrientationAndStatusBar) {
    ShellFacts noHome = live(false, true, true);
    // Starts from an animating live view, which would refuse to turn, to show that a missing home
    // screen is decided first.
    noHome.homeExists = false;
    struct Rotate {
        const char* name;
        ShellFacts f;
        bool yes;
    } rotates[] = {
        {"no home screen", noHome, true},
        {"live view animating", live(false, true, true), false},
        {"live view still", live(false, true, false), true},
        {"busy on the static top view", staticTop(true, true), false},
        {"busy elsewhere", staticTop(false, true), true},
        {"static top view idle", staticTop(true, false), true},
    };
    for (const auto& c : rotates) EXPECT_EQ(shellShouldAutorotate(c.f), c.yes) << c.name;

    // A current orientation is kept if the screen supports it, otherwise the default applies:
    // upright on a phone, landscape right on a tablet. The timeline search supports all four, so
    // even a phone keeps landscape there.
    EXPECT_EQ(shellPreferredOrientation(screen(true, false, "", Orientation::LandscapeLeft)), Orientation::Portrait);
    EXPECT_EQ(shellPreferredOrientation(screen(true, true, "", Orientation::Portrait)), Orientation::LandscapeRight);
    EXPECT_EQ(shellPreferredOrientation(screen(true, true, "", Orientation::LandscapeLeft)), Orientation::LandscapeLeft);
    EXPECT_EQ(shellPreferredOrientation(screen(true, false, "PBTimelineSearchViewController", Orientation::LandscapeRight)),
              Orientation::LandscapeRight);

    ShellFacts bar = screen(true, false);
    EXPECT_EQ(shellStatusBarStyleSource(bar), StatusBarSource::HomeScreen);
    bar.firstClass = "DetailTableViewController";
    EXPECT_EQ(shellStatusBarStyleSource(bar), StatusBarSource::TopScreen);
    // The first screen is still the settings form, so this shows that the tablet rule outranks it.
    bar.tablet = true;
    EXPECT_EQ(shellStatusBarStyleSource(bar), StatusBarSource::TabletShell);
}

// The rules tell screens apart by class name, so a plain controller with a chosen name can stand
// in for a real screen. The returned view points into the object's own string and is valid as long
// as the object is.
struct Named : kit::ViewController {
    explicit Named(std::string n) : name(std::move(n)) {}
    std::string name;
    std::string_view className() const override { return name; }
};

// The pointers are borrowed, so a test must keep its screens alive while the controller may still
// ask. With no static top view, a busy network has nothing to hold still.
struct Host : ShellHost {
    kit::ViewController* home = nullptr;
    kit::ViewController* live = nullptr;
    bool permits = false, animating = false, busy = false;
    kit::ViewController* homeScreen() override { return home; }
    kit::ViewController* liveView() override { return live; }
    bool livePermitsRotation() override { return permits; }
    bool liveIsAnimating() override { return animating; }
    kit::ViewController* staticTopView() override { return nullptr; }
    bool isNetworkBusy() override { return busy; }
    bool isPadModel() override { return false; }
    kit::ViewController* tabletShell() override { return nullptr; }
};

struct ShellFixture : ::testing::Test {
    kit::TestClock clock;
    kit::ScreenFacts saved = kit::Screen::main().facts();
    // Declared before the controller that is built on it, so it is also destroyed after it.
    Host host;
    std::shared_ptr<Named> home = std::make_shared<Named>("AddressbookViewController");
    std::shared_ptr<MyNavigationController> nav;
    std::shared_ptr<kit::Window> window;
    ShellFixture() {
        kit::Screen::main().configure(kit::phoneScreen());
        // Set before the controller and the window exist, so that their first questions already
        // find a home screen.
        host.home = home.get();
        nav = std::make_shared<MyNavigationController>(host, home);
        window = kit::make<kit::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    ~ShellFixture() override { kit::Screen::main().configure(saved); }
};

using Shell = ShellFixture;

// Takes the conditions away one at a time: first the home screen allows just upright, then the
// live view has no permission, then it has permission but is animating. The turn succeeds once
// nothing is left to refuse it.
TEST_F(Shell, HomeAndOrdinaryScreensStayUprightAndTheLiveViewTurnsOnlyWhenAllowed) {
    EXPECT_FALSE(window->deviceDidRotate(Orientation::LandscapeLeft));
    auto live = std::make_shared<Named>("VideoViewController");
    host.live = live.get();
    nav->pushViewController(live, false);
    EXPECT_FALSE(window->deviceDidRotate(Orientation::LandscapeLeft));
    host.permits = true;
    host.animating = true;
    EXPECT_FALSE(window->deviceDidRotate(Orientation::LandscapeLeft));
    host.animating = false;
    EXPECT_TRUE(window->deviceDidRotate(Orientation::LandscapeLeft));
    clock.advance(1s);
    EXPECT_EQ(window->bounds().width(), 844);
    // Back on an ordinary screen, the screen stands up again.
    nav->popViewController(false);
    // No device rotation is reported here; the pop itself has to bring the screen back, since the
    // home screen does not support landscape.
    EXPECT_EQ(kit::Screen::main().orientation(), Orientation::Portrait);
}

TEST_F(Shell, PushingThePreviewWhileInLandscapeRightKeepsLandscapeRight) {
    auto gallery = std::make_shared<Named>("GalleryViewController");
    nav->pushViewController(gallery, false);
    // The gallery allows all four orientations, so it serves to get the phone into landscape
    // before the preview is pushed.
    ASSERT_TRUE(window->deviceDidRotate(Orientation::LandscapeRight));
    auto preview = std::make_shared<Named>("PreviewViewController");
    nav->pushViewController(preview, false);
    EXPECT_EQ(nav->supportedInterfaceOrientations(), 8u);
    EXPECT_EQ(kit::Screen::main().orientation(), Orientation::LandscapeRight);
    // The preview's mask is now the single bit 8, so turning the device upright has no effect.
    EXPECT_FALSE(window->deviceDidRotate(Orientation::Portrait));
}

TEST_F(Shell, TheBackSwipeDoesNotWorkAfterTheFirstPush) {
    auto detail = std::make_shared<Named>("DetailTableViewController");
    nav->pushViewController(detail, false);
    EXPECT_FALSE(nav->interactivePopGestureRecognizer()->isEnabled());
    kit::SyntheticTouches fingers(*window, &clock);
    // Starts 5 points from the left edge and covers 295 of the 390 points, far enough to pop the
    // screen if the gesture were enabled.
    fingers.drag({5, 400}, {300, 400}, 0.2, 8);
    clock.advance(1s);
    EXPECT_EQ(nav->topViewController(), detail.get());
    // The status bar follows the home screen unless a settings form is the first screen.
    EXPECT_EQ(nav->childViewControllerForStatusBarStyle(), home.get());
    // The two answers differ on purpose: the style comes from the home screen, whether the bar is
    // hidden from the top screen.
    EXPECT_EQ(nav->childViewControllerForStatusBarHidden(), detail.get());
}

TEST(ShellHelpers, CentredButtonInsetsFollowImageAndTitleSizes) {
    auto b = kit::make<kit::Button>(kit::Rect{0, 0, 80, 80});
    b->setImage(kit::Image::blank(30, 20, 1, kit::Color::red()));
    b->setTitle("Add");
    // Measured and not written as a number, because the size of the title depends on the font.
    kit::Size title = b->titleLabel().sizeThatFits({});
    centerButtonImageAndTextWithSpacing(*b, 6);
    // The title moves left by the image width, 30, and down by the image height plus the spacing,
    // 20 + 6 = 26. The image makes the opposite move by the size of the title, which brings both
    // to the middle at 80 / 2 = 40.
    EXPECT_EQ(b->titleEdgeInsets(), (kit::EdgeInsets{0, -30, -(20 + 6), 0}));
    EXPECT_EQ(b->imageEdgeInsets(), (kit::EdgeInsets{-(title.height + 6), 0, 0, -title.width}));
    b->layoutIfNeeded();
    // Both centred, the title under the picture with the spacing between.
    EXPECT_NEAR(b->imageRect().midX(), 40, 0.5);
    EXPECT_NEAR(b->titleRect().midX(), 40, 0.5);
    EXPECT_NEAR(b->titleRect().minY() - b->imageRect().maxY(), 6, 0.5);
}

TEST(ShellHelpers, SegmentedStyleFromVersion13On) {
    kit::ScreenFacts saved = kit::Screen::main().facts();
    kit::ScreenFacts f = saved;
    // The two versions lie on either side of the limit: 12.4 must leave the control alone and 13.0
    // must set both the selected tint and the border.
    for (auto [version, changes] : {std::pair{"12.4", false}, std::pair{"13.0", true}}) {
        f.systemVersion = version;
        kit::Screen::main().configure(f);
        kit::SegmentedControl seg({"a", "b"});
        seg.setTintColor(kit::Color::rgb255(54, 52, 51));
        ensureiOS12Style(seg, 1, kit::Color::blue());
        EXPECT_EQ(seg.selectedSegmentTintColor.has_value(), changes) << version;
        EXPECT_EQ(seg.borderWidth() == 1, changes) << version;
    }
    kit::Screen::main().configure(saved);
}

TEST(ShellHelpers, PickerCompletionGetsPicturesAndMoviesOnly) {
    kit::TestClock clock;
    auto screen = std::make_shared<Named>("SomeScreen");
    auto picker = std::make_shared<Named>("ImagePicker");
    std::vector<std::string> calls;
    // The block is attached to the screen and not to the picker, and it stays in place from one
    // call to the next.
    setCompletionBlock(*screen, [&](bool ok, const PickedItem* item) {
        calls.push_back(std::string(ok ? "yes" : "no") + (item ? (item->picture ? " picture" : " movie " + item->movieURL) : ""));
    });
    imagePickerDidFinishPicking(*screen, *picker, {"public.image", kit::Image::blank(2, 2), ""});
    imagePickerDidFinishPicking(*screen, *picker, {"public.movie", {}, "file:///m.mov"});
    imagePickerDidFinishPicking(*screen, *picker, {"public.audio", {}, ""});
    // Four calls leave three entries: the audio item is dropped without a report, and a cancel
    // reports "no" with a null item.
    imagePickerControllerDidCancel(*screen, *picker);
    EXPECT_EQ(calls, (std::vector<std::string>{"yes picture", "yes movie file:///m.mov", "no"}));
}

TEST(ShellHelpersDeathTest, ADataSourceAskedAboutAnotherTableStopsTheProgram) {
    auto mine = kit::make<kit::View>(), other = kit::make<kit::View>();
    // The matching pair has to return normally, otherwise the death below would prove nothing.
    requireOwnTable(mine.get(), mine.get());
    // The statement runs in a child process, so the test itself goes on. The empty pattern accepts
    // whatever is printed.
    EXPECT_DEATH(requireOwnTable(other.get(), mine.get()), "");
}

TEST(ShellScreens, TheImageScrollerKeepsItsPageControlInStep) {
    kit::TestClock clock;
    auto window = kit::make<kit::Window>();
    auto bed = std::make_shared<TestBedViewController>();
    window->setRootViewController(bed);
    window->makeKeyAndVisible();
    EXPECT_EQ(bed->title(), "Image Scroller");
    // Three pages of 320, so the offset 640 set next is page 640 / 320 = 2, counting from 0.
    EXPECT_EQ(bed->scroller().contentSize(), (kit::Size{960, 284}));
    bed->scroller().setContentOffset({640, 0});
    EXPECT_EQ(bed->pageControl().currentPage(), 2);
    kit::SyntheticTouches fingers(*window, &clock);
    // Given in window coordinates, which is what the synthetic touches need. The point is near the
    // left end of the control, where a tap steps one page back.
    kit::Point left = bed->pageControl().convertPointTo({20, 18}, nullptr);
    fingers.tap(left);
    EXPECT_EQ(bed->pageControl().currentPage(), 1);
    // The page number changes at once but the scroller gets there by animation, so its offset of
    // 320 is checked after the clock has moved.
    clock.advance(500ms);
    EXPECT_EQ(bed->scroller().contentOffset().x, 320);
}

}  // namespace
