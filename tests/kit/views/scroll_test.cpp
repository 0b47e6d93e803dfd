/*
 * Synthetic fingers drag, flick and pinch on a hand-driven clock, and the checks read back
 * offsets, scale and the delegate's log. The fixture lays one scroll view over the whole window
 * and gives it a recording delegate, which can also steer it by naming a stop or the view to zoom.
 * A typical step sets size and offset, moves a finger, advances the clock until the motion ends,
 * then compares. Offsets and log carry over between the steps of a test. The popover test stands
 * apart: it turns the shared main screen into a tablet and puts it back.
 */
#include "kit/ScrollView.h"

#include <gtest/gtest.h>

#include "kit/AlertController.h"
#include "kit/Screen.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"

namespace {

using namespace std::chrono_literals;

struct Recorder : kit::ScrollViewDelegate {
    std::vector<std::string> calls;
    // Shared ownership keeps the raw pointer from viewForZooming valid. It is null until the zoom
    // test sets it, so the other tests offer no view to zoom.
    std::shared_ptr<kit::View> zoomed;
    std::optional<double> snapTo;  // a target the delegate forces
    void scrollViewWillBeginDragging(kit::ScrollView&) override { calls.push_back("willBeginDragging"); }
    void scrollViewWillEndDragging(kit::ScrollView&, kit::Point v, kit::Point* target) override {
        calls.push_back("willEndDragging");
        lastVelocity = v;
        // Only x is overwritten; y keeps the stop the scroll view proposed. A set snapTo redirects
        // the end of each drag until it is reset.
        if (snapTo) target->x = *snapTo;
    }
    void scrollViewDidEndDragging(kit::ScrollView&, bool decelerate) override {
        // The flag is folded into the text, so comparing the log checks both the order of the
        // calls and whether a glide followed.
        calls.push_back(decelerate ? "didEndDragging decelerating" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(kit::ScrollView&) override { calls.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(kit::ScrollView&) override { calls.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(kit::ScrollView&) override { calls.push_back("didEndScrollingAnimation"); }
    kit::View* viewForZooming(kit::ScrollView&) override { return zoomed.get(); }
    void scrollViewDidEndZooming(kit::ScrollView&, kit::View*, double scale) override {
        calls.push_back("didEndZooming");
        endScale = scale;
    }
    kit::Point lastVelocity;
    // Zero lies outside the zoom range used below (1 to 4), so a callback that never came cannot
    // match the final scale.
    double endScale = 0;
};

struct ScrollFixture : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
    std::shared_ptr<kit::ScrollView> scroll = kit::make<kit::ScrollView>(kit::Rect{0, 0, 320, 480});
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    // Members are built in the order declared, so the window and the clock must stay above this
    // line, which uses both.
    kit::SyntheticTouches fingers{*window, &clock};
    ScrollFixture() {
        window->addSubview(scroll);
        window->makeKeyAndVisible();
        scroll->setDelegate(rec);
    }
};

using Scrolling = ScrollFixture;

TEST_F(Scrolling, PagingSnapsToTheNextPageAndTellsTheDelegateInOrder) {
    // Three pages of 320 make 960 points, so the last page starts at 960 - 320 = 640.
    scroll->setContentSize({320 * 3, 480});
    scroll->pagingEnabled = true;
    // A quick flick left by a third of a page goes on to page 2.
    fingers.drag({250, 200}, {150, 200}, 0.1, 5);
    // The finger alone brings the offset to about 100, nearer to page start 0 than to 320. It is
    // the flick's speed that carries it on, and the glide needs clock time to finish.
    clock.advance(1s);
    EXPECT_EQ(scroll->contentOffset().x, 320);
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"willBeginDragging", "willEndDragging", "didEndDragging decelerating",
                                                    "willBeginDecelerating", "didEndDecelerating"}));
    // 100 points in 100 ms is about 1 per millisecond. The finger goes left, yet x is positive
    // because the offset grows.
    EXPECT_GT(rec->lastVelocity.x, 0.5);  // points per millisecond, the content's way
    // A slow drag of less than half a page springs back.
    rec->calls.clear();
    // The last argument leaves the finger down. Holding it still before lifting takes the speed
    // away, so only the distance counts: 320 + 100 = 420 is 1.31 pages, and the nearest page is
    // the one at 320.
    fingers.drag({250, 200}, {150, 200}, 1.0, 20, false);
    fingers.wait(0.3);
    fingers.up(0);
    clock.advance(1s);
    EXPECT_EQ(scroll->contentOffset().x, 320);
    // Never past the last page.
    for (int i = 0; i < 3; ++i) {
        fingers.drag({300, 200}, {20, 200}, 0.1, 5);
        clock.advance(1s);
    }
    // Starting from 320, three flicks of a page each would ask for 1280.
    EXPECT_EQ(scroll->contentOffset().x, 640);
}

TEST_F(Scrolling, GlidesWithinTheContentTheDelegateMayRetargetAndDragsRubberBand) {
    scroll->setContentSize({320, 4000});
    fingers.drag({100, 400}, {100, 100}, 0.15, 5);
    clock.advance(2s);
    double glided = scroll->contentOffset().y;
    // The finger travels 300 points, so anything above that comes from the glide. The upper limit
    // is 4000 - 480 = 3520.
    EXPECT_GT(glided, 300);  // further than the finger went
    EXPECT_LE(glided, scroll->maxContentOffset().y);
    EXPECT_FALSE(scroll->isDecelerating());
    // The delegate may choose where the glide stops (a calibration mark).
    scroll->setContentOffset({0, 0});
    // Sideways movement needs content wider than the view; at a width of 320 the largest x offset
    // would be 0.
    scroll->setContentSize({4000, 4000});
    rec->snapTo = 200;
    fingers.drag({300, 400}, {100, 400}, 0.15, 5);
    clock.advance(2s);
    // The drag itself covers 200 points, so stopping exactly there means the glide added nothing
    // beyond the delegate's target.
    EXPECT_EQ(scroll->contentOffset().x, 200);
    rec->snapTo.reset();
    scroll->setContentSize({320, 4000});

    // Pulled past the top, it gives half the distance and springs back on release.
    scroll->setContentOffset({0, 0});
    fingers.drag({100, 100}, {100, 300}, 0.5, 10, false);
    // Read while the finger is still down: 200 points of pull past the top give an offset of -100.
    // After release this value would already be on its way back to 0.
    EXPECT_NEAR(scroll->contentOffset().y, -100, 1);
    fingers.wait(0.3);
    fingers.up(0);
    clock.advance(1s);
    EXPECT_EQ(scroll->contentOffset().y, 0);

    // A horizontal scroller inside: the drag across its axis is left to this one.
    scroll->setContentOffset({0, 0});
    rec->snapTo.reset();
    auto strip = kit::make<kit::ScrollView>(kit::Rect{0, 0, 320, 100});
    strip->setContentSize({960, 100});
    scroll->addSubview(strip);
    // The finger starts at y 90, inside the strip's 100-point height, and moves straight up. The
    // strip's content is exactly as tall as its frame, so it has nowhere to go on that axis.
    fingers.drag({100, 90}, {100, 40}, 0.5, 10, false);
    EXPECT_GT(scroll->contentOffset().y, 20);
    EXPECT_EQ(strip->contentOffset().x, 0);
    fingers.up(0);
    clock.advance(2s);
}

TEST_F(Scrolling, AnimatedOffsetEndsOnTheClockAndZoomFollowsThePinch) {
    scroll->setContentSize({320, 4000});
    scroll->setContentOffset({0, 900}, true);
    // No clock time has passed since the animated call, so the offset must not have jumped to its
    // target yet.
    EXPECT_LT(scroll->contentOffset().y, 900);
    clock.advance(100ms);
    EXPECT_GT(scroll->contentOffset().y, 0);
    clock.advance(300ms);
    EXPECT_EQ(scroll->contentOffset().y, 900);
    EXPECT_EQ(rec->calls.back(), "didEndScrollingAnimation");

    // Content the size of the view makes the zoom arithmetic plain, and the old offset of 900
    // would lie outside it.
    scroll->setContentSize({320, 480});
    scroll->setContentOffset({0, 0});
    rec->zoomed = kit::make<kit::View>(kit::Rect{0, 0, 320, 480});
    scroll->addSubview(rec->zoomed);
    scroll->minimumZoomScale = 1;
    scroll->maximumZoomScale = 4;
    // The finger distance grows from 100 to 250, a ratio of 2.5, which is within the limits of 1
    // and 4. The content becomes 320 * 2.5 = 800 by 480 * 2.5 = 1200.
    fingers.pinch({160, 240}, 100, 250, 0.3, 6);
    EXPECT_NEAR(scroll->zoomScale(), 2.5, 1e-6);
    EXPECT_EQ(rec->endScale, scroll->zoomScale());
    EXPECT_EQ(scroll->contentSize(), (kit::Size{800, 1200}));
    EXPECT_EQ(rec->zoomed->frame(), (kit::Rect{0, 0, 800, 1200}));
    // The middle stays under the fingers.
    EXPECT_NEAR(scroll->contentOffset().x, 160 * 2.5 - 160, 1);
    scroll->setZoomScale(10);
    EXPECT_EQ(scroll->zoomScale(), 4);
    // The rect is in unscaled coordinates, so the whole 320 by 480 content fits the view at a
    // scale of exactly 1.
    scroll->zoomToRect({0, 0, 320, 480}, false);
    EXPECT_EQ(scroll->zoomScale(), 1);
    EXPECT_EQ(scroll->contentOffset(), (kit::Point{0, 0}));
}

TEST_F(Scrolling, ABarInsetAddsToTheContentInsetAndMovesOnlyContentResting) {
    scroll->setContentSize({320, 2000});
    scroll->setContentInset({10, 0, 5, 0});
    // With a top inset of 10 the content's start is at -10. Resting exactly there is the condition
    // for the bar to move it below.
    scroll->setContentOffset({0, -10});
    scroll->setBarContentInset({64, 0, 49, 0});
    // The parts add up edge by edge: 10 + 64 = 74 at the top, 5 + 49 = 54 at the bottom.
    EXPECT_EQ(scroll->adjustedContentInset(), (kit::EdgeInsets{74, 0, 54, 0}));
    EXPECT_EQ(scroll->contentInset(), (kit::EdgeInsets{10, 0, 5, 0})) << "the screen's own inset is kept";
    EXPECT_EQ(scroll->minContentOffset(), (kit::Point{0, -74}));
    EXPECT_EQ(scroll->maxContentOffset(), (kit::Point{0, 2000 + 54 - 480}));
    EXPECT_EQ(scroll->contentOffset().y, -74) << "content resting at its start moves clear of the bar";
    // This rect is in content coordinates: offset -74 plus the 74 covered at the top gives y 0,
    // and 480 - 128 leaves 352 in height.
    EXPECT_EQ(scroll->unobscuredBounds(), (kit::Rect{0, 0, 320, 480 - 74 - 54}));

    // Scrolled content keeps its place when the bar goes, and the start follows the bar.
    scroll->setContentOffset({0, 300});
    // Empty insets take away the bar's share only; the view's own 10 and 5 still count in the sums
    // that follow.
    scroll->setBarContentInset({});
    EXPECT_EQ(scroll->contentOffset().y, 300);
    scroll->setContentOffset({0, -10});
    scroll->setBarContentInset({64, 0, 0, 0});
    EXPECT_EQ(scroll->contentOffset().y, -74);

    // A rect is scrolled into the part the bars leave in view, and a drag down past the start
    // springs back to below the bar.
    scroll->scrollRectToVisible({0, 1000, 320, 40}, false);
    // The rect lies below the view, so its bottom edge is brought just above the bottom inset:
    // 1040 + 5 - 480 = 565.
    EXPECT_EQ(scroll->contentOffset().y, 1040 + 5 - 480);
    scroll->scrollRectToVisible({0, 200, 320, 40}, false);
    // Now the rect lies above the visible part, so its top edge goes just under the bar, at offset
    // 126.
    EXPECT_EQ(scroll->contentOffset().y, 200 - 74);
    scroll->setContentOffset({0, -74});
    fingers.drag({160, 200}, {160, 400}, 0.3, 6);
    clock.advance(2s);
    EXPECT_EQ(scroll->contentOffset().y, -74);
}

TEST(Popover, OnATabletItPointsAtItsSourceAndATapOutsideClosesIt) {
    kit::TestClock clock;
    // The main screen is shared by the whole process, so its facts are saved here and put back on
    // the last line. An ASSERT added in between would return early and skip that.
    kit::ScreenFacts saved = kit::Screen::main().facts();
    kit::Screen::main().configure(kit::tabletScreen());
    {
        auto window = kit::make<kit::Window>();
        auto root = kit::make<kit::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        auto source = kit::make<kit::View>(kit::Rect{100, 100, 40, 40});
        root->view()->addSubview(source);
        auto content = kit::make<kit::ViewController>();
        content->modalPresentationStyle = kit::ModalPresentationStyle::Popover;
        content->preferredContentSize = {300, 200};
        content->popoverPresentation().sourceView = source;
        content->popoverPresentation().sourceRect = source->bounds();
        bool closed = false;
        content->popoverPresentation().didDismiss = [&] { closed = true; };
        root->present(content, false);
        // A null target view means window coordinates, the same ones the fingers tap in.
        kit::Rect f = content->view()->convertRectTo(content->view()->bounds(), nullptr);
        EXPECT_EQ(f.size, (kit::Size{300, 200}));
        // The source ends at y 140, which leaves 10 points between it and the content.
        EXPECT_EQ(f.y(), 150);  // below the source, the arrow pointing up at it
        EXPECT_EQ(content->popoverPresentation().arrowDirection, unsigned(kit::ArrowUp));
        kit::SyntheticTouches fingers(*window, &clock);
        fingers.tap({f.midX(), f.midY()});  // inside: stays
        EXPECT_EQ(root->presentedViewController(), content.get());
        fingers.tap({700, 900});
        clock.advance(1s);
        EXPECT_TRUE(closed);
        EXPECT_EQ(root->presentedViewController(), nullptr);

        // An action sheet with a source is a popover there, without its cancel button.
        auto sheet = std::make_shared<kit::AlertController>("", "", kit::AlertController::Style::ActionSheet);
        int cancelled = 0;
        sheet->addAction(kit::AlertAction::create("Export"));
        sheet->addAction(kit::AlertAction::create("Cancel", kit::AlertAction::Style::Cancel,
                                                  [&](kit::AlertAction&) { ++cancelled; }));
        sheet->popoverPresentation().sourceView = source;
        root->present(sheet, false);
        // The test never sets this style; presenting the sheet with a source on a tablet does.
        EXPECT_EQ(sheet->modalPresentationStyle, kit::ModalPresentationStyle::Popover);
        EXPECT_EQ(sheet->buttonFor(*sheet->actions()[1]), nullptr);
        EXPECT_NE(sheet->buttonFor(*sheet->actions()[0]), nullptr);
        fingers.tap({700, 900});
        clock.advance(1s);
        // The cancel action has no button here, yet its handler still runs, once, when a tap
        // outside closes the sheet.
        EXPECT_EQ(cancelled, 1);
    }
    kit::Screen::main().configure(saved);
}

}  // namespace
