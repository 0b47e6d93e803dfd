/*
 * Drives a refresh band through synthetic pulls on a list and through calls in code, and checks
 * its state, its callbacks and the list's top inset. The fixture's owner passes the scroll view's
 * calls on to the band, so a drag arms it and lifting the finger triggers it. While refreshing,
 * the band's height is added to the top inset, which holds the list open until endRefreshing takes
 * it away. The clock has to advance before a resting offset is read, because the list moves there
 * over time.
 */
#include "kit/RefreshControl.h"

#include <gtest/gtest.h>

#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "pull_band_fixture.h"

namespace {

using namespace std::chrono_literals;

using RefreshFixture = pulltest::PullBandFixture<kit::RefreshControl>;

TEST_F(RefreshFixture, AFarPullTriggersOnceAndKeepsTheBandUntilEnded) {
    EXPECT_EQ(control->frame(), (kit::Rect{0, -60, 320, 60}));
    EXPECT_EQ(control->scrollView(), scroll.get());
    // The last argument leaves the finger down, so the armed state can be seen before the release
    // that triggers.
    fingers.drag({160, 100}, {160, 460}, 0.5, 20, false);
    EXPECT_TRUE(control->isArmed());
    fingers.up(0);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(control->isRefreshing());
    EXPECT_TRUE(control->indicator().isAnimating());
    EXPECT_EQ(scroll->contentInset().top, kit::RefreshControl::kHeight);
    clock.advance(1s);
    EXPECT_EQ(scroll->contentOffset().y, -kit::RefreshControl::kHeight) << "rests showing the band";

    fingers.drag({160, 100}, {160, 460}, 0.5, 20);  // pulling again while refreshing does nothing
    EXPECT_EQ(triggered, 1);
    control->endRefreshing();
    clock.advance(1s);
    EXPECT_FALSE(control->isRefreshing());
    EXPECT_FALSE(control->indicator().isAnimating());
    EXPECT_EQ(scroll->contentInset().top, 0);
    EXPECT_EQ(scroll->contentOffset().y, 0);
}

TEST_F(RefreshFixture, AShortPullOrABeginInCodeDoesNotTrigger) {
    // The finger moves only 40 points, too little to uncover the 60-point band.
    fingers.drag({160, 100}, {160, 140}, 0.5, 10);
    clock.advance(1s);
    EXPECT_EQ(triggered, 0);
    EXPECT_FALSE(control->isRefreshing());

    control->setAttributedTitle(kit::AttributedText("Pull to refresh", {}));
    control->setTintColor(kit::Color::systemRed());
    control->beginRefreshing();
    // Beginning twice must leave the inset at 60, not 120.
    control->beginRefreshing();
    EXPECT_TRUE(control->isRefreshing());
    EXPECT_EQ(triggered, 0);
    EXPECT_EQ(scroll->contentInset().top, kit::RefreshControl::kHeight) << "added once";
    EXPECT_EQ(control->attributedTitle().plainText(), "Pull to refresh");
    EXPECT_EQ(control->indicator().color(), kit::Color::systemRed());
    // The title label's visibility is read only after a layout pass, since the title was set after
    // the band was attached.
    control->layoutIfNeeded();
    EXPECT_FALSE(control->titleLabel().isHidden());
    control->endRefreshing();
    // A second end must not take the height off again, which would leave the inset at -60.
    control->endRefreshing();
    EXPECT_EQ(scroll->contentInset().top, 0);
}

// A list's refresh header: a band of its own height.
struct RefreshControlBand : pulltest::PullBandFixture<kit::RefreshControl> {
    // The band is built with its height and handed to the base constructor, because that
    // constructor already attaches it to the list.
    RefreshControlBand() : PullBandFixture(kit::make<kit::RefreshControl>(46)) {}
};

// A lower band (a list's refresh header): its height is what the pull rests on, and its state
// goes idle, pulling (a release would trigger), loading, idle.
TEST_F(RefreshControlBand, LowerBandStates) {
    EXPECT_EQ(control->frame(), (kit::Rect{0, -46, 320, 46}));
    EXPECT_EQ(control->state(), kit::RefreshControl::State::Idle);
    fingers.drag({160, 100}, {160, 460}, 0.5, 20, false);
    EXPECT_EQ(control->state(), kit::RefreshControl::State::Pulling);
    fingers.up(0);
    EXPECT_EQ(control->state(), kit::RefreshControl::State::Loading);
    EXPECT_EQ(scroll->contentInset().top, 46);
    clock.advance(1s);
    EXPECT_EQ(scroll->contentOffset().y, -46);
    control->endRefreshing();
    clock.advance(1s);
    EXPECT_EQ(control->state(), kit::RefreshControl::State::Idle);
    EXPECT_EQ(scroll->contentInset().top, 0);
}

}  // namespace
