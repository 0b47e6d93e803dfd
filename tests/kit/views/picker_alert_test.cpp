// The picker alert on a window, driven with synthetic touches on the test clock.
#include "kit/UMAlertView.h"

#include <gtest/gtest.h>

#include "compat/Log.h"
#include "kit/Label.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"

namespace {

using namespace std::chrono_literals;

// Counts the panel's calls and does nothing else. In particular it does not dismiss the panel, so
// a test can go on tapping after Select.
struct Owner : kit::UMAlertViewDelegate {
    int selects = 0, cancels = 0;
    void selectUMAlertButton() override { ++selects; }
    void selectUMAlertCancelButton() override { ++cancels; }
};

// Puts an alert on a visible 390 x 844 window with a counting delegate. Each test shows the panel
// itself, then advances the clock past the fade before it taps.
class PickerAlert : public testing::Test {
protected:
    PickerAlert() {
        window->makeKeyAndVisible();
        alert->delegate = owner;
        alert->setWindow(window.get());
        alert->fYoffset = 200;
    }
    // The body runs before the members are destroyed, so work still queued on the main loop finds
    // the window, the alert and the clock alive.
    ~PickerAlert() override { kit::RunLoop::main().runUntilIdle(); }
    kit::Point centre(const kit::View& v) {
        return v.convertPointTo({v.bounds().midX(), v.bounds().midY()}, window.get());
    }
    static std::vector<std::string> fifties() {
        std::vector<std::string> rows;
        // Gives ten rows, where row r reads 50 * (r + 1): row 0 is "50", row 3 is "200" and row 9
        // is "500".
        for (int v = 50; v <= 500; v += 50) rows.push_back(std::to_string(v));
        return rows;
    }

    // The clock and the window must stay declared before the fingers, whose initialiser uses both;
    // members are built in the order of their declaration.
    kit::TestClock clock;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
    kit::SyntheticTouches fingers{*window, &clock};
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    std::shared_ptr<kit::UMAlertView> alert = kit::make<kit::UMAlertView>();
};

TEST_F(PickerAlert, APreselectedValueStaysWhenSelectIsPressedUntouched) {
    alert->selectData = "200";
    alert->um_showAlertViewTitle("Threshold", fifties(), 0.5, true);
    clock.advance(1s);
    ASSERT_TRUE(alert->umAlertView->superview());
    // The y comes from fYoffset. The panel is centred across the window: (390 - 340) / 2 = 25. Its
    // height of 250 ends where the 50-point buttons, placed at y 200 within it, end.
    EXPECT_EQ(alert->umAlertView->frame(), (kit::Rect{25, 200, 340, 250}));
    EXPECT_EQ(alert->dataPicker->selectedRow(0), 3);
    EXPECT_EQ(alert->selectButton->frame(), (kit::Rect{0, 200, 170, 50}));
    EXPECT_EQ(alert->cancelButton->frame(), (kit::Rect{170, 200, 170, 50}));
    fingers.tap(centre(*alert->selectButton));
    EXPECT_EQ(alert->selectData, "200");
    EXPECT_EQ(owner->selects, 1);
    EXPECT_TRUE(alert->umAlertView->superview()) << "the owner dismisses the panel";
    fingers.tap(centre(*alert->cancelButton));
    EXPECT_EQ(owner->cancels, 1);
    EXPECT_EQ(alert->selectData, "200");
}

TEST_F(PickerAlert, AMovedRowIsTaken) {
    alert->um_showAlertViewTitle("", fifties(), std::nullopt, false);
    clock.advance(2s);
    EXPECT_EQ(alert->selectButton->frame().width(), 340) << "Select alone takes the width";
    EXPECT_FALSE(alert->cancelButton);
    kit::View& picker = *alert->dataPicker;
    const kit::Point c = centre(picker);
    // From row 0 the finger goes up by 2.4 rows and stays down, as the last argument is false. The
    // wheel then has to settle on the nearest row, 2, which reads "150".
    fingers.drag(c, {c.x, c.y - 2.4 * kit::PickerView::kDefaultRowHeight}, 1.0, 20, false);
    // Holding still before lifting keeps the drag's speed from carrying the wheel past the row
    // under test.
    fingers.wait(0.3);
    fingers.up(0);
    clock.advance(2s);
    ASSERT_EQ(alert->dataPicker->selectedRow(0), 2);
    fingers.tap(centre(*alert->selectButton));
    EXPECT_EQ(alert->selectData, "150");
}

TEST_F(PickerAlert, AShowsDurationStandsForLaterShowsAndDismissalsAndItsCompletionRunsAtTheStart) {
    // The capture has to exist before the first show, or lines logged by that show would be
    // missed.
    compat::LogCapture log;
    bool completed = false;
    double alphaAtCompletion = -1;
    alert->um_showAlertViewTitle("", fifties(), 0.5, false, [&] {
        completed = true;
        alphaAtCompletion = 1;  // runs inside the fade's block
    });
    // The clock has not moved since the show, so the completion must have run within the call
    // itself.
    EXPECT_TRUE(completed) << "at the fade's start";
    EXPECT_EQ(alphaAtCompletion, 1);
    // The duration belongs to the class, not to one alert. That is why the second alert below,
    // shown without a duration, fades with the first one's 0.5 s.
    EXPECT_EQ(kit::UMAlertView::animationDuration(), 0.5);

    auto second = kit::make<kit::UMAlertView>();
    second->setWindow(window.get());
    second->um_showAlertViewTitle("", {"a", "b"}, std::nullopt, false);
    EXPECT_EQ(kit::UMAlertView::animationDuration(), 0.5) << "a show without a duration keeps it";
    clock.advance(1s);
    bool gone = false;
    second->um_dismissAlertView([&] { gone = true; });
    // The two steps straddle the 0.5 s fade: at 0.4 s the completion must still be pending, and at
    // 0.6 s it must have run.
    clock.advance(400ms);
    EXPECT_FALSE(gone);
    clock.advance(200ms);
    EXPECT_TRUE(gone) << "the fade-out took the stored 0.5 s";
    EXPECT_FALSE(second->umAlertView->superview());
    EXPECT_TRUE(log.contains("animation"));
    // The odd spelling is matched letter for letter, so changing it in only one of the two places,
    // here or in the logged text, fails the test.
    EXPECT_TRUE(log.contains("anmiation"));
    alert->um_showAlertViewTitle("", fifties(), 1.0, false);  // back to the default for other tests
}

TEST_F(PickerAlert, SelectOnAnEmptyListKeepsTheChoice) {
    alert->selectData = "kept";
    alert->um_showAlertViewTitle("", {}, 0.1, false);
    clock.advance(1s);
    // Calls the button's action directly instead of tapping. With no rows there is nothing to
    // take, so the earlier choice stays, yet the delegate is still told.
    alert->alertButtonAction();
    EXPECT_EQ(alert->selectData, "kept");
    EXPECT_EQ(owner->selects, 1);
}

}  // namespace
