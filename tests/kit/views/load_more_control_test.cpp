/*
 * Drives the pull-up-to-load control with synthetic drags on a scroll view and a test clock. A far
 * enough pull fires once, and the bottom inset then keeps the band visible until the caller
 * reports the load finished.
 */
#include "kit/LoadMoreControl.h"

#include <gtest/gtest.h>

#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "pull_band_fixture.h"

namespace {

using namespace std::chrono_literals;

struct LoadMoreFixture : pulltest::PullBandFixture<kit::LoadMoreControl> {
    // Scrolls to the last row, then pulls up by `distance` and lets go.
    void pullUp(double distance) {
        // 1000 of content less the 480 visible puts the last row at the bottom edge.
        scroll->setContentOffset({0, 1000 - 480});
        fingers.drag({160, 400}, {160, 400 - distance}, 0.5, 20);
    }
};

TEST_F(LoadMoreFixture, SitsUnderTheLastRowOrAtTheBottomOfAShortList) {
    EXPECT_EQ(control->frame(), (kit::Rect{0, 1000, 320, kit::LoadMoreControl::kHeight}));
    EXPECT_EQ(control->scrollView(), scroll.get());
    scroll->setContentSize({320, 200});
    control->placeUnderContent();
    EXPECT_EQ(control->frame().y(), 480) << "a short list: under the visible area";
}

TEST_F(LoadMoreFixture, AFarPullUpTriggersOnceAndKeepsTheBandUntilFinished) {
    pullUp(200);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(control->isLoading());
    EXPECT_TRUE(control->indicator().isAnimating());
    EXPECT_EQ(scroll->contentInset().bottom, kit::LoadMoreControl::kHeight);
    clock.advance(1s);
    // The inset lengthens the scroll range by the band's height.
    EXPECT_EQ(scroll->contentOffset().y, 1000 - 480 + kit::LoadMoreControl::kHeight) << "rests showing the band";

    pullUp(200);  // pulling again while loading does nothing
    EXPECT_EQ(triggered, 1);

    // The content grows before loading ends, so the control is then expected at the new end, 1500.
    scroll->setContentSize({320, 1500});  // the next page arrived
    control->loadingFinished();
    EXPECT_FALSE(control->isLoading());
    EXPECT_FALSE(control->indicator().isAnimating());
    EXPECT_EQ(scroll->contentInset().bottom, 0);
    EXPECT_EQ(control->frame().y(), 1500);
}

TEST_F(LoadMoreFixture, AShortPullOrAHiddenControlDoesNotTrigger) {
    pullUp(20);
    clock.advance(1s);
    EXPECT_EQ(triggered, 0);
    EXPECT_FALSE(control->isLoading());

    control->setHidden(true);
    // The distance that triggered in the test above, so only being hidden can hold it back.
    pullUp(200);
    clock.advance(1s);
    EXPECT_EQ(triggered, 0);
    EXPECT_FALSE(control->isLoading());
}

}  // namespace
