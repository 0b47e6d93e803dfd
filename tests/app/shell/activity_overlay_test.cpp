/*
 * Tests the waiting cover from two sides. Table tests feed a kind and some flags to the pure
 * functions activityKindStyle and activityLayout and compare the style and frames that come back.
 * The fixture tests then drive an ActivityOverlay on a window, with a fake host answering its
 * questions about the home screen, the device and special loading. Delayed shows run on a test
 * clock, so a test must advance it before a waiting cover can appear. The screen is shared by the
 * whole process, so the fixture saves its settings and puts them back.
 */
#include "app/ActivityOverlay.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"

namespace {

using namespace std::chrono_literals;
using kit::Rect;

// The position of a text is not the number of its kind: kind 3 gets the last one, "Logout...", and
// kinds 4 and 9 share "Sending..." with kind 1.
ActivityTexts texts() {
    return {"Loading...", "Sending...", "Verifying...", "Connecting...", "Saving...", "Scanning...", "Setting...",
            "Processing...", "Logout..."};
}

// The flags act separately on kind 0: a logo makes the cover opaque and special loading removes
// the text, so with both set the result is alpha 1.0 and an empty text. Kind 3 differs, since
// special loading dims it to 0.3 but leaves "Logout..." in place.
TEST(ActivityKinds, EachKindHasItsCoverTextAndColour) {
    const kit::Color grey = kit::Color::lightGray(), white = kit::Color::white();
    struct Case {
        int kind;
        bool logo, special;
        double alpha;
        std::string text;
        bool hidden;
        kit::Color colour;
        // Defaults to true so that just the two rows outside the range 0 to 13 have to spell it
        // out.
        bool known = true;
    } cases[] = {
        {0, false, false, 0.7, "Loading...", false, grey},
        {0, true, false, 1.0, "Loading...", false, grey},
        {0, false, true, 0.3, "", false, grey},
        {0, true, true, 1.0, "", false, grey},
        {1, false, false, 0.3, "Sending...", false, white},
        {2, false, false, 0.7, "Verifying...", false, grey},
        {3, false, false, 0.7, "Logout...", false, grey},
        {3, true, false, 1.0, "Logout...", false, grey},
        {3, false, true, 0.3, "Logout...", false, grey},
        {4, false, false, 0.7, "Sending...", false, grey},
        {5, false, false, 0.7, "Connecting...", false, grey},
        {6, false, false, 0.7, "Saving...", false, grey},
        {7, false, false, 0.7, "Scanning...", false, grey},
        {8, false, false, 0.7, "Setting...", false, grey},
        {9, false, false, 0.7, "Sending...", false, white},
        {10, false, false, 0.3, "Loading...", false, white},
        {11, false, false, 0.95, "Loading...", false, grey},
        {12, false, false, 0.3, "Processing...", false, white},
        {13, false, false, 0.7, "", true, grey},
        {14, false, false, 0, "", false, grey, false},
        {-1, false, false, 0, "", false, grey, false},
    };
    for (const auto& c : cases) {
        ActivityKindStyle s = activityKindStyle(c.kind, texts(), c.logo, c.special);
        std::string name = "kind " + std::to_string(c.kind) + (c.logo ? " logo" : "") + (c.special ? " special" : "");
        EXPECT_EQ(s.known, c.known) << name;
        // For an unknown kind the flag is the whole contract, so the other values in those rows
        // are fillers and are not compared.
        if (!c.known) continue;
        EXPECT_DOUBLE_EQ(s.alpha, c.alpha) << name;
        EXPECT_EQ(s.text, c.text) << name;
        EXPECT_EQ(s.labelHidden, c.hidden) << name;
        EXPECT_EQ(s.textColor, c.colour) << name;
    }
}

// On the 390 by 844 phone the centre is (195, 422). The pair starts 66 left of it and 16 above, so
// the spinner is at 129, 406, and the label begins where the 32 wide spinner ends, at 161. A
// spinner alone sits at 195 - 16 = 179. With a logo the pair moves to 844 - 64 = 780.
TEST(ActivityKinds, SpinnerAndLabelGoWhereTheKindSays) {
    const kit::Size phone{390, 844}, landscape{844, 390};
    struct Case {
        const char* name;
        // Filled by position, so the order of the fields matters: the rows set the logo third, the
        // event list fourth, special loading fifth, the tablet sixth and the notch seventh. In the
        // phone rows the last number plus 44 is the top of the cover: 47 + 44 = 91 and 20 + 44 =
        // 64.
        ActivityLayoutInput in;
        // Empty when the layout gives the cover no frame of its own. With the event list on a
        // phone, the spinner is placed inside the lowered cover yet stays centred on the screen:
        // 406 - 91 = 315. The tablet row centres it in the cover instead: 756 / 2 - 16 = 362.
        std::optional<Rect> overlay;
        Rect spinner, label;
    } cases[] = {
        {"standard pair", {phone, 0}, {}, {129, 406, 32, 32}, {161, 406, 100, 32}},
        {"kind 5: wider label", {phone, 5}, {}, {129, 406, 32, 32}, {165, 406, 120, 32}},
        {"kind 13: spinner alone, centred", {phone, 13}, {}, {179, 406, 32, 32}, {161, 406, 100, 32}},
        {"logo: pair near the bottom", {phone, 0, true}, {}, {129, 780, 32, 32}, {161, 780, 100, 32}},
        {"special loading: centred, no label", {phone, 0, false, false, true}, {}, {179, 406, 32, 32}, {161, 406, 0, 0}},
        {"landscape: same offsets on the turned sides", {landscape, 0}, {}, {356, 179, 32, 32}, {388, 179, 100, 32}},
        {"event list, notched phone", {phone, 0, false, true, false, false, true, 47}, Rect{0, 91, 390, 753},
         {131, 315, 32, 32}, {161, 315, 100, 32}},
        {"event list, older phone", {{375, 667}, 0, false, true, false, false, false, 20}, Rect{0, 64, 375, 603},
         {123.5, 253.5, 32, 32}, {153.5, 253.5, 100, 32}},
        {"event list, tablet", {{1180, 820}, 0, false, true, false, true}, Rect{0, 71, 320, 756}, {80, 362, 32, 32},
         {110, 362, 100, 32}},
    };
    for (const auto& c : cases) {
        ActivityLayout l = activityLayout(c.in);
        EXPECT_EQ(l.overlay, c.overlay) << c.name;
        EXPECT_EQ(l.spinner, c.spinner) << c.name;
        EXPECT_EQ(l.label, c.label) << c.name;
    }
}

// The defaults describe a notched phone whose home screen is up, so a test changes just the answer
// it is about. The overlay asks again during its life, which lets a test flip an answer between
// two steps. The window is borrowed from the fixture.
struct Host : ActivityHost {
    kit::Window* win = nullptr;
    bool homeAppeared = true, special = false, notched = true;
    kit::Window* window() override { return win; }
    bool homeScreenHasAppeared() override { return homeAppeared; }
    bool isSpecialLoading() override { return special; }
    bool isNotchedPhone() override { return notched; }
};

struct OverlayFixture : ::testing::Test {
    // Declared first and so destroyed last, after the overlay whose waiting shows depend on it.
    kit::TestClock clock;
    // Read while the members are being initialised, before the constructor body replaces the
    // settings with those of the phone.
    kit::ScreenFacts saved = kit::Screen::main().facts();
    std::shared_ptr<kit::Window> window;
    Host host;
    std::unique_ptr<ActivityOverlay> overlay;
    // The screen is configured before the window is made because the tests expect frames for 390
    // by 844. The host gets its window before the overlay is built on it.
    OverlayFixture() {
        kit::Screen::main().configure(kit::phoneScreen());
        window = kit::make<kit::Window>();
        window->makeKeyAndVisible();
        host.win = window.get();
        overlay = std::make_unique<ActivityOverlay>(host, texts());
    }
    ~OverlayFixture() override {
        // Dropped by hand so that it goes while the window, the host and the phone settings are
        // still in place.
        overlay.reset();
        kit::Screen::main().configure(saved);
    }
    // Looks at the view tree and not at the overlay's own flag. A cover that is merely hidden
    // still counts, because it keeps its superview.
    bool onScreen() const { return overlay->activityView && overlay->activityView->superview() == window.get(); }
};

using Overlay = OverlayFixture;

TEST_F(Overlay, ASecondShowKeepsTheFirstKindsText) {
    overlay->showActivityView(5);
    ASSERT_TRUE(overlay->isActivityViewShow());
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(overlay->label()->text(), "Connecting...");
    EXPECT_TRUE(overlay->spinner()->isAnimating());
    // Kind 12 would bring "Processing..." at alpha 0.3. While a cover is up the call changes
    // neither, so kind 5 keeps its text and its 0.7 until a hide makes room for the next show.
    overlay->showActivityView(12);
    EXPECT_EQ(overlay->label()->text(), "Connecting...");
    EXPECT_EQ(overlay->activityView->backgroundColor().a, 0.7);
    overlay->hideActivityView();
    EXPECT_FALSE(overlay->isActivityViewShow());
    EXPECT_FALSE(onScreen());
    EXPECT_FALSE(overlay->spinner()->isAnimating());
    overlay->showActivityView(12);
    EXPECT_EQ(overlay->label()->text(), "Processing...");
}

TEST_F(Overlay, AShowBeforeTheHomeScreenWaitsHalfASecondAndAHideCancelsIt) {
    host.homeAppeared = false;
    overlay->showActivityView(2);
    EXPECT_TRUE(overlay->isActiveDelayShow);
    EXPECT_FALSE(overlay->isActivityViewShow());
    // The host's new answer alone shows nothing; the cover waits for its timer, which is due at
    // 400 + 100 = 500 ms.
    host.homeAppeared = true;
    clock.advance(400ms);
    EXPECT_FALSE(onScreen());
    clock.advance(100ms);
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(overlay->label()->text(), "Verifying...");
    EXPECT_FALSE(overlay->isActiveDelayShow);
    overlay->hideActivityView();

    host.homeAppeared = false;
    overlay->showActivityView(6);
    overlay->hideActivityView();  // not shown: only the pending show goes
    EXPECT_FALSE(overlay->isActiveDelayShow);
    host.homeAppeared = true;
    // Twice the waiting time, with the home screen now present, so a show that had survived the
    // hide would have appeared by now.
    clock.advance(1s);
    EXPECT_FALSE(onScreen());
    EXPECT_FALSE(overlay->isActivityViewShow());
}

TEST_F(Overlay, AShowStillWaitingAfterHalfASecondIsNotLost) {
    host.homeAppeared = false;
    overlay->showActivityView(4);
    clock.advance(600ms);  // the home screen is still not there: the show waits again
    EXPECT_TRUE(overlay->isActiveDelayShow);
    host.homeAppeared = true;
    // The clock now stands at 1200 ms, past a second wait of half a second counted from the first
    // attempt at 500 ms.
    clock.advance(600ms);
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(overlay->label()->text(), "Sending...");
}

TEST_F(Overlay, SpecialLoadingShowsACentredSpinnerWithoutText) {
    host.special = true;
    overlay->showActivityView(0);
    EXPECT_EQ(overlay->activityView->backgroundColor().a, 0.3);
    EXPECT_EQ(overlay->label()->text(), "");
    EXPECT_EQ(overlay->spinner()->frame(), (Rect{179, 406, 32, 32}));
    EXPECT_EQ(overlay->label()->frame().size, (kit::Size{0, 0}));
}

TEST_F(Overlay, AnEntrysLogoIsShownOpaqueWithThePairNearTheBottom) {
    // The process id in the name keeps test processes that run side by side out of each other's
    // directory.
    auto dir = std::filesystem::temp_directory_path() / ("overlay_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string logo = (dir / "logo.png").string();
    ASSERT_TRUE(kit::Image::blank(40, 20, 1, kit::Color::red()).savePNG(logo));
    ActivityRequester entry{ActivityRequester::Kind::Entry, false, logo};
    // These are the two kinds that have a logo row in the style table above.
    for (int kind : {0, 3}) {
        overlay->showActivityView(kind, entry);
        EXPECT_FALSE(overlay->activityView->image().isNull()) << kind;
        EXPECT_EQ(overlay->activityView->backgroundColor().a, 1.0) << kind;
        EXPECT_EQ(overlay->spinner()->frame().y(), 844 - 64) << kind;
        EXPECT_EQ(overlay->label()->frame().y(), 844 - 64) << kind;
        overlay->hideActivityView();
    }
    // Taken after a hide: the loaded picture outlives the cover, and the next show compares
    // against it by shared pixels, which a fresh load of the same file would not have.
    kit::Image first = overlay->imgActivity;
    overlay->showActivityView(0, entry);
    EXPECT_TRUE(overlay->imgActivity.sharesPixelsWith(first));  // same path: not loaded again
    overlay->hideActivityView();
    // Still downloading, or a file that is not a picture: no logo, the usual cover.
    overlay->showActivityView(0, {ActivityRequester::Kind::Entry, true, logo});
    // The path is the one just loaded, so the downloading flag must win over the picture that is
    // still kept.
    EXPECT_TRUE(overlay->activityView->image().isNull());
    EXPECT_EQ(overlay->activityView->backgroundColor().a, 0.7);
    overlay->hideActivityView();
    std::filesystem::remove_all(dir);
}

// A temporary hide only sets the view hidden. The overlay still counts as shown, which is what
// lets reShowActivityView bring back the same cover without a new show.
TEST_F(Overlay, HideForAMomentKeepsItShownAndTheEventListBringsItBack) {
    ActivityRequester events;
    events.kind = ActivityRequester::Kind::EventList;
    overlay->showActivityView(0, events);
    EXPECT_EQ(overlay->activityView->frame(), (Rect{0, 91, 390, 753}));
    overlay->hideActivityViewForTemp(ActivityRequester{});  // not the event list, nothing pending: stays
    EXPECT_FALSE(overlay->activityView->isHidden());
    overlay->hideActivityViewForTemp(events);
    EXPECT_TRUE(overlay->activityView->isHidden());
    EXPECT_TRUE(overlay->isActivityViewShow());
    overlay->reShowActivityView(events);
    EXPECT_FALSE(overlay->activityView->isHidden());
}

// The button stays in the window throughout, below the cover. The count goes 1, 1, 2: the middle
// tap lands on the cover and must not reach the button.
TEST_F(Overlay, ItCoversTheScreenAndTakesItsTouches) {
    auto button = kit::make<kit::Button>(Rect{100, 100, 100, 100});
    int taps = 0;
    button->addAction(kit::TouchUpInside, [&](kit::Control&) { ++taps; });
    window->addSubview(button);
    kit::SyntheticTouches fingers(*window, &clock);
    fingers.tap({150, 150});
    EXPECT_EQ(taps, 1);
    overlay->showActivityView(1);
    fingers.tap({150, 150});
    EXPECT_EQ(taps, 1);
    overlay->hideActivityView();
    fingers.tap({150, 150});
    EXPECT_EQ(taps, 2);
}

TEST_F(Overlay, RotationLaysItOutAgainOnTheTurnedWindow) {
    overlay->showActivityView(0);
    kit::Screen::main().setOrientation(kit::Orientation::LandscapeLeft);
    // The window is resized by hand before the overlay is told, because the new layout is expected
    // to follow the turned window: 844 / 2 - 66 = 356 and 390 / 2 - 16 = 179.
    window->setFrame(kit::Screen::main().bounds());
    overlay->rotateActivityView();
    EXPECT_EQ(overlay->activityView->frame(), (Rect{0, 0, 844, 390}));
    EXPECT_EQ(overlay->spinner()->frame(), (Rect{844 / 2 - 66, 390 / 2 - 16, 32, 32}));
    EXPECT_EQ(overlay->label()->frame(), (Rect{844 / 2 - 34, 390 / 2 - 16, 100, 32}));
    EXPECT_EQ(overlay->progress_orientation, kit::Orientation::LandscapeLeft);
    overlay->hideActivityView();
    overlay->rotateActivityView();  // not shown: nothing moves
    EXPECT_EQ(overlay->activityView->frame(), (Rect{0, 0, 844, 390}));
}

}  // namespace
