// The playback screens' alert: its layout as a table, the reviewed look, and presentation, button
// presses by tag, indexes without a cancel button, dismissal and the key window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "tests/support/ReviewedPicture.h"
#include "WidgetTestHost.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "playback/widgets/CommonAlertView.h"

namespace {

using kit::Rect;
using kit::Size;

// Holds the expected result of one layoutCommonAlert call. The rectangles in buttons stand in
// button index order, so slot 0 belongs to the cancel button and is an empty Rect when there is
// none. Whole vectors are compared, so a missing or extra rectangle fails as well.
struct LayoutCase {
    const char* name;
    CommonAlertMetrics metrics;
    double width, height;
    std::vector<Rect> buttons;
    std::vector<Rect> separators;
};

// A part passed as nullopt is absent from the alert. The first three arguments share one type, so
// swapping title, message and extend still compiles.
CommonAlertMetrics metrics(std::optional<Size> title, std::optional<Size> message, std::optional<Size> extend,
                           bool cancel, int others, bool removeLine = false) {
    CommonAlertMetrics m;
    m.title = title;
    m.message = message;
    m.extend = extend;
    m.hasCancel = cancel;
    m.otherButtons = others;
    m.removeBoundaryLine = removeLine;
    return m;
}

TEST(CommonAlertLayoutTable, WidthSeparatorsAndButtons) {
    const Size title{200, 20}, message{150, 17}, wide{360, 100}, narrow{200, 50};
    // Every height here is the last button's top plus 38 plus 3: 50 gives 91, 166 gives 207. Side
    // by side, 10 + 130 + 20 + 130 + 10 fills the 300 width; stacked buttons are 58 apart. A 20
    // high title puts its line at 40, and a 50 high extend view moves the next line down by 70.
    // With the boundary line moved, both lines fall on 110.
    const LayoutCase cases[] = {
        {"title, cancel and one other side by side", metrics(title, std::nullopt, std::nullopt, true, 1), 300, 91,
         {{10, 50, 130, 38}, {160, 50, 130, 38}},
         {{0, 40, 300, 0.5}, {150, 40, 0.5, 58}}},
        {"no cancel: the two others side by side from index 1", metrics(title, std::nullopt, std::nullopt, false, 2),
         300, 91, {{}, {10, 50, 130, 38}, {160, 50, 130, 38}},
         {{0, 40, 300, 0.5}, {150, 40, 0.5, 58}}},
        {"three buttons stacked, cancel last", metrics(title, std::nullopt, std::nullopt, true, 2), 300, 207,
         {{10, 166, 280, 38}, {10, 50, 280, 38}, {10, 108, 280, 38}},
         {{0, 40, 300, 0.5}, {0, 98, 300, 0.5}, {0, 156, 300, 0.5}}},
        {"a 360 extend view makes it 380 wide", metrics(std::nullopt, std::nullopt, wide, true, 0), 380, 171,
         {{10, 130, 360, 38}}, {{0, 120, 380, 0.5}}},
        {"message under the title, extend below it", metrics(title, message, narrow, true, 0), 300, 208,
         {{10, 167, 280, 38}}, {{0, 87, 300, 0.5}, {0, 157, 300, 0.5}}},
        {"boundary line moved below the extend view", metrics(title, std::nullopt, narrow, true, 0, true), 300, 161,
         {{10, 120, 280, 38}}, {{0, 110, 300, 0.5}, {0, 110, 300, 0.5}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CommonAlertLayout L = layoutCommonAlert(c.metrics);
        // Exact equality works for these doubles because the expected values are whole numbers or
        // halves, which binary floating point holds without rounding.
        EXPECT_EQ(L.width, c.width);
        EXPECT_EQ(L.height, c.height);
        EXPECT_EQ(L.buttons, c.buttons);
        EXPECT_EQ(L.separators, c.separators);
    }
    const CommonAlertLayout withMessage = layoutCommonAlert(metrics(title, message, std::nullopt, false, 0));
    // The message is centred, (300 - 150) / 2 = 75. The time button starts 20 to the right of its
    // end, 225 + 20, and shares its middle line: 60 + 8.5 equals 53.5 + 15.
    EXPECT_EQ(withMessage.message, (Rect{75, 60, 150, 17}));
    EXPECT_EQ(withMessage.timeButton, (Rect{245, 53.5, 30, 30}));
}

// Plays both partners of the alert and writes the callbacks into one log, so a test can compare
// their order across both roles.
struct Screen : CommonAlertViewDelegate, CommonAlertViewDataSource {
    std::vector<std::string> log;
    bool allow = true, timeSelect = false;
    std::shared_ptr<kit::View> extend;
    // Leaves no log entry, so a refused press is recognised by the absence of a "clicked" line.
    bool commonAlertViewWillClickedButtonAtIndex(CommonAlertView&, int) override { return allow; }
    void commonAlertViewClickedButtonAtIndex(CommonAlertView&, int i) override { log.push_back("clicked " + std::to_string(i)); }
    void commonAlertViewWillDismissWithButtonIndex(CommonAlertView&, int i) override {
        log.push_back("will dismiss " + std::to_string(i));
    }
    void commonAlertViewDidDismissWithButtonIndex(CommonAlertView&, int i) override {
        log.push_back("did dismiss " + std::to_string(i));
    }
    void willPresentCommonAlertView(CommonAlertView&) override { log.push_back("will present"); }
    void didPresentCommonAlertView(CommonAlertView&) override { log.push_back("did present"); }
    // Tells the alert whether the time step is taken at all; while it is false, pressing the time
    // button must not close the alert.
    bool handlesPushTimeSelectLayout() const override { return timeSelect; }
    void commonAlertViewPushTimeSelectLayout(CommonAlertView&, const std::string& m) override { log.push_back("time " + m); }
    std::shared_ptr<kit::View> viewOnCommonAlertView(CommonAlertView&) override { return extend; }
};

struct AlertFixture : ::testing::Test {
    widgettest::ScopedHost host;
    kit::TestClock clock;
    Screen screen;
    // The size fixes the expected alert centre: half of 390 by 844 is 195, 422.
    std::shared_ptr<kit::Window> main = kit::make<kit::Window>(Rect{0, 0, 390, 844});
    AlertFixture() { main->makeKeyAndVisible(); }
    // The body of a destructor runs before the members are destroyed, so work still queued on the
    // run loop finishes while screen and main exist.
    ~AlertFixture() override { kit::RunLoop::main().runUntilIdle(); }
    void run(int ms) {
        widgettest::stepFrames(clock, ms);
    }
    // Hands over the address of screen as both delegate and data source. The fixture member
    // outlives an alert that is local to a test body.
    std::shared_ptr<CommonAlertView> alert(int tag, std::optional<std::string> cancel, std::vector<std::string> others,
                                           std::optional<std::string> message = std::nullopt) {
        return kit::make<CommonAlertView>("Title", message, &screen, &screen, tag, cancel, others);
    }
    // The alert's buttons act on TouchDown, unlike the time button, which is driven with
    // TouchUpInside. The index must name an existing button, since button(0) is null in an alert
    // without cancel.
    static void press(CommonAlertView& a, int index) { a.button(index)->sendActions(unsigned(kit::ControlEvent::TouchDown)); }
};

TEST_F(AlertFixture, ShownOnceInItsOwnWindowThenTheMainWindowIsKeyAgain) {
    auto a = alert(201, "Cancel", {"OK"});
    a->show();
    // Asked again before the presentation has finished; the log must still hold a single "will
    // present".
    a->show();
    EXPECT_EQ(a->bkWindow()->windowLevel(), kit::Window::kLevelAlert);
    EXPECT_EQ(kit::Window::keyWindow(), a->bkWindow());
    EXPECT_EQ(a->bkWindow()->rootViewController()->view()->backgroundColor(), kit::Color::clear())
        << "the screen shows around the alert";
    // The alert counts as visible only once the presentation has run, although its window is
    // already key.
    EXPECT_FALSE(a->visible());
    run(350);
    EXPECT_TRUE(a->visible());
    a->show();
    EXPECT_EQ(screen.log, (std::vector<std::string>{"will present", "did present"}));
    EXPECT_EQ(a->center(), (kit::Point{195, 422}));

    // With tag 201 both presses, cancel included, only report a click. No dismissal follows, so
    // the owner has to start it.
    press(*a, 1);
    press(*a, 0);
    run(200);
    EXPECT_TRUE(a->visible()) << "tag 201 stays until its owner dismisses it";
    // The alert has just buttons 0 and 1, so index 5 is ignored and leaves no dismissal in the
    // log.
    a->dismissWithClickedButtonIndex(5, true);
    EXPECT_TRUE(a->visible());
    a->dismissWithClickedButtonIndex(1, true);
    // The key window changes back as soon as the dismissal starts, while the alert itself goes
    // away only after the animation.
    EXPECT_EQ(kit::Window::keyWindow(), main.get());
    run(150);
    EXPECT_FALSE(a->visible());
    // Once dismissed, the tag reads 1, the index passed to the dismissal, and no longer 201. Code
    // that tells alerts apart by tag has to do so earlier.
    EXPECT_EQ(a->tag(), 1);
    EXPECT_EQ(a->bkWindow(), nullptr);
    EXPECT_EQ(screen.log, (std::vector<std::string>{"will present", "did present", "clicked 1", "clicked 0",
                                                     "will dismiss 1", "did dismiss 1"}));
}

TEST_F(AlertFixture, TagTwoHundredTwoFadesOutOnAPress) {
    auto a = alert(202, std::nullopt, {"Cut", "Download"}, "2026/12/15 03:00:00 - 03:10:00");
    // Index 0 stays reserved for cancel even when there is none, so the other buttons keep
    // counting from 1.
    EXPECT_EQ(a->button(0), nullptr);
    a->show();
    run(350);
    press(*a, 1);  // the first other button is index 1
    // The alpha that was set drops to 0 at the press, while the presented alpha follows the fade,
    // so only the latter shows progress.
    EXPECT_EQ(a->alpha(), 0);
    EXPECT_GT(a->presentedAlpha(), 0.5) << "still fading";
    EXPECT_TRUE(a->visible());
    run(50);
    EXPECT_TRUE(a->visible());
    run(100);
    EXPECT_FALSE(a->visible());
    EXPECT_EQ(a->getDownloadTime(), "2026/12/15 03:00:00 - 03:10:00");
    // Here "will dismiss" comes before "clicked", because the press itself starts the fade; "did
    // dismiss" waits for its end.
    EXPECT_EQ(screen.log, (std::vector<std::string>{"will present", "did present", "will dismiss 1", "clicked 1",
                                                     "did dismiss 1"}));
}

TEST_F(AlertFixture, RefusedPressAndTheTimeButton) {
    auto a = alert(202, "Cancel", {"OK"}, "03:00");
    a->show();
    run(350);
    // A refusal stops the press before the fade begins, so the alert stays and nothing is logged.
    screen.allow = false;
    press(*a, 1);
    EXPECT_TRUE(a->visible());
    screen.allow = true;
    a->timeButton()->sendActions(unsigned(kit::ControlEvent::TouchUpInside));
    EXPECT_TRUE(a->visible()) << "nobody takes the time step";
    screen.timeSelect = true;
    a->timeButton()->sendActions(unsigned(kit::ControlEvent::TouchUpInside));
    // The time step closes the alert at once, with no frames run. The log shows "did dismiss 0"
    // without a "will dismiss", and the time message follows the dismissal.
    EXPECT_FALSE(a->visible());
    EXPECT_EQ(kit::Window::keyWindow(), main.get());
    EXPECT_EQ(screen.log, (std::vector<std::string>{"will present", "did present", "did dismiss 0", "time 03:00"}));
}

TEST_F(AlertFixture, MatchesTheReviewedLook) {
    auto sheet = kit::make<kit::View>(Rect{0, 0, 720, 320});
    sheet->setBackgroundColor(kit::Color::rgb255(60, 60, 60));
    auto two = kit::make<CommonAlertView>("Manual download", "03:00 - 03:10", &screen, &screen, 202,
                                          "Cancel", std::vector<std::string>{"Download"});
    // Set between the two constructions, so the first alert is built while the data source still
    // returns null.
    screen.extend = kit::make<kit::View>(Rect{0, 0, 280, 40});
    screen.extend->setBackgroundColor(kit::Color::rgb255(210, 230, 250));
    auto stacked = kit::make<CommonAlertView>("Resolution", std::nullopt, &screen, &screen, 201, "Cancel",
                                              std::vector<std::string>{"High", "Low"});
    // Neither alert is shown in a window of its own; both are moved apart and drawn on one sheet,
    // so a single picture covers the two layouts.
    two->setFrame(two->frame().offsetBy(20, 20));
    stacked->setFrame(stacked->frame().offsetBy(380, 10));
    sheet->addSubview(two);
    sheet->addSubview(stacked);
    sheet->layoutIfNeeded();
    kit::RunLoop::main().runUntilIdle();
    const auto check = testsupport::checkReviewedPicture(
        kit::renderToImage(*sheet, 1), std::filesystem::path(VM_SOURCE_DIR) / "tests/playback/widgets/fixtures/common_alerts.png");
    // GTEST_SKIP leaves the test here, so a picture that was just written is not reported as a
    // match with itself.
    if (check.rewritten) GTEST_SKIP() << "fixture rewritten: review it before committing";
    EXPECT_EQ(check.mismatch, "");
}

}  // namespace
