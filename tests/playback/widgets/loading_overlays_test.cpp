// The loading overlay from the main thread and from worker threads in any interleaving, its
// background effects, and the reload button's pressed look and click.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "WidgetTestHost.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "playback/widgets/LoadingOverlays.h"

namespace {

using kit::Rect;

// Counts the direct children that are loading overlays. dynamic_cast gives null for a view of
// another type, which adds nothing.
int overlaysIn(const kit::View& parent) {
    int n = 0;
    for (const auto& v : parent.subviews()) n += dynamic_cast<LoadingView*>(v.get()) != nullptr;
    return n;
}

int indicatorsIn(const kit::View& overlay) {
    int n = 0;
    for (const auto& v : overlay.subviews()) n += dynamic_cast<kit::ActivityIndicator*>(v.get()) != nullptr;
    return n;
}

// The test thread is the main loop's, as the screens' thread is.
struct LoadingViewTest : ::testing::Test {
    // Draining the loop first keeps work that an earlier test left queued from running in the
    // middle of this one.
    LoadingViewTest() { kit::RunLoop::main().runUntilIdle(); }
};

TEST_F(LoadingViewTest, StartTwiceShowsOneAndStopGivesTheParentBack) {
    auto parent = kit::make<kit::View>(Rect{0, 0, 320, 240});
    auto loading = kit::make<LoadingView>();
    // Without a parent there is nothing to cover, so the start is refused and the overlay stays
    // stopped.
    loading->startLoadingWithin(nullptr, {0, 0, 100, 100}, 0);
    EXPECT_FALSE(loading->isStart());
    loading->stopLoading();  // not shown: nothing
    loading->startLoadingWithin(parent, {110, 70, 100, 100}, 2);
    // A second start while shown is ignored. The frame and the grey indicator checked below are
    // still those of the first call.
    loading->startLoadingWithin(parent, {0, 0, 10, 10}, 0);
    EXPECT_TRUE(loading->isStart());
    EXPECT_EQ(overlaysIn(*parent), 1);
    EXPECT_EQ(indicatorsIn(*loading), 1);
    EXPECT_EQ(loading->frame(), (Rect{110, 70, 100, 100}));
    EXPECT_TRUE(loading->activityIndicatorView()->isAnimating());
    EXPECT_EQ(loading->activityIndicatorView()->style(), kit::ActivityIndicator::Style::Gray);
    EXPECT_FALSE(parent->isUserInteractionEnabled());
    loading->stopLoading();
    EXPECT_FALSE(loading->isStart());
    EXPECT_EQ(overlaysIn(*parent), 0);
    // Stopping discards the indicator, so a pointer to it must not be kept beyond stopLoading.
    EXPECT_EQ(loading->activityIndicatorView(), nullptr);
    EXPECT_TRUE(parent->isUserInteractionEnabled());
}

TEST_F(LoadingViewTest, BackgroundEffectsComeAndGo) {
    // The rows treat bkStyle as bits: 1 softens the parent, 2 dims it and 3 does both. Whether the
    // parent still takes touches depends on isNotLockParentView and not on the style.
    struct Case {
        int bkStyle;
        bool notLock, dimmed, softened, parentTouches;
    } cases[] = {{3, false, true, true, false}, {2, true, true, false, true}, {1, false, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bkStyle);
        auto parent = kit::make<kit::View>(Rect{0, 0, 320, 240});
        auto loading = kit::make<LoadingView>();
        loading->bkStyle = c.bkStyle;
        loading->isNotLockParentView = c.notLock;
        loading->startLoadingWithin(parent, {110, 70, 100, 100}, 0);
        EXPECT_EQ(loading->transparentView() != nullptr, c.dimmed);
        if (c.dimmed) {
            // Asserted rather than expected, because the next line indexes the first child. The
            // two children are the dimming view and, above it, the overlay.
            ASSERT_EQ(parent->subviews().size(), 2u);
            EXPECT_EQ(parent->subviews()[0].get(), loading->transparentView()) << "just below the overlay";
            EXPECT_EQ(loading->transparentView()->alpha(), 0.5);
            EXPECT_EQ(loading->transparentView()->frame(), parent->bounds());
        }
        EXPECT_EQ(loading->parentSoftened(), c.softened);
        EXPECT_EQ(parent->isUserInteractionEnabled(), c.parentTouches);
        loading->stopLoading();
        // Stopping must undo each effect that the start applied, including the dimming view, which
        // is a separate child of the parent.
        EXPECT_TRUE(parent->subviews().empty());
        EXPECT_FALSE(loading->parentSoftened());
        EXPECT_TRUE(parent->isUserInteractionEnabled());
    }
}

TEST_F(LoadingViewTest, MainThreadAndEightWorkersStartingAndStopping) {
    auto parent = kit::make<kit::View>(Rect{0, 0, 320, 240});
    auto loading = kit::make<LoadingView>();
    loading->isNotLockParentView = false;
    loading->bkStyle = LoadingView::kDim;
    kit::RunLoop& main = kit::RunLoop::main();
    // Set to 8 before a thread exists, so the loop below cannot end early because a worker has not
    // started yet.
    std::atomic<int> running{8};
    std::vector<std::thread> workers;
    // The worker number is captured by value because the loop variable changes. The rest is
    // captured by reference, which holds because the threads are joined before those locals go
    // away.
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 40; ++i) {
                // Neighbouring workers are out of step: at i = 0 the even ones start while the odd
                // ones stop, so opposite requests compete throughout.
                if ((i + w) % 2 == 0)
                    loading->startLoadingWithin(parent, {0, 0, 50, 50}, 0);
                else
                    loading->stopLoading();
            }
            --running;
        });
    int most = 0, mostIndicators = 0;
    for (int turn = 0; running > 0; ++turn) {
        // The main thread starts on turns 0, 3, 6 and stops on turns 0, 5, 10, so its own calls
        // mix with the workers' in changing order. Running the loop on each turn carries out what
        // has been queued there.
        if (turn % 3 == 0) loading->startLoadingWithin(parent, {0, 0, 50, 50}, 0);
        if (turn % 5 == 0) loading->stopLoading();
        main.runUntilIdle();
        most = std::max(most, overlaysIn(*parent));
        mostIndicators = std::max(mostIndicators, indicatorsIn(*loading));
        // At most the overlay and its dimming view may be present. A third child would mean that
        // two starts both took effect.
        EXPECT_LE(parent->subviews().size(), 2u);
        std::this_thread::yield();
    }
    for (auto& t : workers) t.join();
    // Requests may still be queued when the last worker ends, so the loop is drained once more
    // before the totals are judged.
    main.runUntilIdle();
    EXPECT_EQ(most, 1);
    EXPECT_EQ(mostIndicators, 1);
    // Whether the last request to take effect was a start or a stop depends on timing. This stop
    // brings the overlay to a known state before the parent is checked.
    loading->stopLoading();
    EXPECT_TRUE(parent->subviews().empty());
    EXPECT_TRUE(parent->isUserInteractionEnabled());
    EXPECT_FALSE(loading->isStart());
}

struct Player : ReloadViewDelegate {
    // The button asks this before it reports a click, so turning it off stands for a delegate that
    // does not handle clicks.
    bool answers = true;
    std::vector<ReloadView*> clicks;
    bool answersDidClickReloadView() const override { return answers; }
    void didClickReloadView(ReloadView& button) override { clicks.push_back(&button); }
};

TEST(ReloadOverlay, PressedLookAndClickThroughTheBackdrop) {
    widgettest::ScopedHost host;
    kit::TestClock clock;
    Player player;
    auto window = kit::make<kit::Window>(Rect{0, 0, 320, 240});
    auto cover = kit::make<ReloadBKView>(Rect{0, 0, 320, 240}, &player);
    window->addSubview(cover);
    window->makeKeyAndVisible();
    kit::SyntheticTouches fingers(*window, &clock);
    ReloadView& button = cover->reloadView();
    // The button is centred in the cover: (320 - 60) / 2 = 130 and (240 - 60) / 2 = 90.
    EXPECT_EQ(button.frame(), (Rect{130, 90, 60, 60}));
    EXPECT_EQ(widgettest::hostImageId(button.contents()), 60);

    // This point is the centre of the button, so it stays inside while the button is shrunk to
    // 0.85.
    fingers.down(1, {160, 120});
    EXPECT_EQ(button.alpha(), ReloadView::kPressedAlpha);
    EXPECT_EQ(button.transform(), kit::AffineTransform::scale(0.85, 0.85));
    fingers.up(1);
    EXPECT_EQ(button.alpha(), 1);
    EXPECT_TRUE(button.transform().isIdentity());
    EXPECT_EQ(player.clicks, (std::vector<ReloadView*>{&button}));

    player.answers = false;
    fingers.tap({160, 120});
    // Still the one click from before: the second tap was not passed on.
    EXPECT_EQ(player.clicks.size(), 1u);
}

}  // namespace
