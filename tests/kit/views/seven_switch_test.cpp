// The animated switch: one value-changed event per change made by touch (also while its knob
// is still moving), none from code, the knob's pictures and its press.
#include <gtest/gtest.h>

#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "kit/SevenSwitch.h"

namespace {

using namespace std::chrono_literals;

struct SwitchFixture : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
    kit::SyntheticTouches fingers{*window, &clock};
    std::shared_ptr<kit::SevenSwitch> sw = kit::make<kit::SevenSwitch>(kit::Rect{20, 20, 50, 30});
    // Holds the value read at the moment of each event, so a test sees the number of events as
    // well as what a listener would have read.
    std::vector<bool> events;
    SwitchFixture() {
        window->addSubview(sw);
        window->makeKeyAndVisible();
        sw->addAction(kit::ValueChanged, [this](kit::Control& c) { events.push_back(static_cast<kit::SevenSwitch&>(c).isOn()); });
    }
    // Points on the switch by x in its own coordinates (its middle is at 25).
    kit::Point at(double x) { return sw->convertPointTo({x, 15}, nullptr); }
};

TEST_F(SwitchFixture, TouchesChangeTheValueOnceOrNotAtAll) {
    // One gesture and its outcome. The path decides it by sides of the middle at 25: {10, 14, 20}
    // never crosses and acts as a tap, {10, 40, 12} crosses and returns for no change, and {10,
    // 40, 12, 44} crosses three times yet gives one event, because only the value at release
    // counts.
    struct Case {
        const char* what;
        bool start;
        std::vector<double> path;  // first: where the finger goes down; then its moves
        bool cancel;
        bool end;
        int events;
    };
    const Case cases[] = {
        {"tap turns on", false, {25}, false, true, 1},
        {"tap turns off", true, {25}, false, false, 1},
        {"move without crossing toggles", false, {10, 14, 20}, false, true, 1},
        {"slide across", false, {10, 30, 45}, false, true, 1},
        {"slide across from on", true, {40, 20, 5}, false, false, 1},
        {"slide across and back", false, {10, 40, 12}, false, false, 0},
        {"back and forth, ends under the finger", false, {10, 40, 12, 44}, false, true, 1},
        {"cancelled", false, {10, 40}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sw->setOn(c.start);
        // Lets the knob settle after setOn before the finger goes down; the log is then emptied so
        // that the previous case's events do not count.
        clock.advance(1s);
        events.clear();
        fingers.down(1, at(c.path[0]));
        for (size_t i = 1; i < c.path.size(); ++i) {
            clock.advance(50ms);
            fingers.move(1, at(c.path[i]));
        }
        if (c.cancel)
            fingers.cancel(1);
        else
            fingers.up(1);
        // Value and event are checked before the clock moves again: both are settled at release,
        // while the knob may still be travelling.
        EXPECT_EQ(sw->isOn(), c.end);
        EXPECT_EQ(events.size(), size_t(c.events));
        // Calling back() on an empty vector is undefined, so the cases that expect no event must
        // skip it.
        if (c.events) {
            EXPECT_EQ(events.back(), c.end) << "the event reports the new value";
        }
        clock.advance(1s);
        EXPECT_FALSE(sw->isAnimating());
        // The drawn side is compared only after a second of clock time, when the animation has
        // ended.
        EXPECT_EQ(sw->currentVisualValue(), c.end) << "the knob rests on the value's side";
        EXPECT_EQ(sw->thumbImageView().image().name(), c.end ? "pushvideo_on" : "pushvideo_off");
    }
}

TEST_F(SwitchFixture, TapsWhileTheKnobMovesEachChangeItOnce) {
    const kit::Point middle = at(25);
    fingers.tap(middle);
    // The clock has not moved since the tap, so the knob has only just started.
    EXPECT_TRUE(sw->isAnimating());
    clock.advance(100ms);
    fingers.tap(middle);
    clock.advance(50ms);
    fingers.tap(middle);
    // A tap flips the current value, wherever the knob is drawn: off becomes on, off, then on
    // again.
    EXPECT_EQ(events, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(sw->isOn());
    clock.advance(1s);
    EXPECT_FALSE(sw->isAnimating());
    // On the on side the knob starts at 1 + 20 = 21 and, being 27 wide, ends at 48, one point
    // short of the track's end at 49.
    EXPECT_EQ(sw->knob().frame().x(), sw->background().frame().x() + 20);
    EXPECT_EQ(sw->thumbImageView().image().name(), "pushvideo_on");

    sw->setOn(false);
    sw->setOn(true, true);
    clock.advance(1s);
    // The three events come from the taps; neither the plain nor the animated setOn added one.
    EXPECT_EQ(events.size(), 3u) << "values set in code send nothing";
}

TEST_F(SwitchFixture, TheKnobStretchesWhilePressedAndShowsItsModesPicture) {
    const kit::Rect track = sw->background().frame();
    // The track is the 50 by 30 frame less 1 point left and right and half a point above and
    // below.
    EXPECT_EQ(track, (kit::Rect{1, 0.5, 48, 29}));
    // One point inside the track on the off side: x 1 + 1, y 0.5 + 1, and 29 - 2 = 27 high.
    EXPECT_EQ(sw->knob().frame(), (kit::Rect{2, 1.5, 27, 27}));
    fingers.down(1, at(25));
    // The press widens the knob by 5 points. The new frame can be read at once, without advancing
    // the clock.
    EXPECT_EQ(sw->knob().frame().width(), 32);
    EXPECT_EQ(sw->background().backgroundColor(), (kit::Color{0.07, 0.81, 0.88, 1})) << "filled while pressed";
    clock.advance(50ms);
    fingers.move(1, at(45));
    // The wide knob keeps its one-point gap at the far end: x is 1 + 48 - 33 = 16, and 16 + 32 =
    // 48.
    EXPECT_EQ(sw->knob().frame(), (kit::Rect{track.x() + 48 - 33, 1.5, 32, 27}));
    fingers.up(1);
    EXPECT_EQ(sw->knob().frame(), (kit::Rect{track.x() + 20, 1.5, 27, 27})) << "27 wide again on release";
    EXPECT_EQ(sw->background().borderColor(), (kit::Color{0.07, 0.81, 0.88, 1}));
    sw->setOn(false);
    EXPECT_EQ(sw->background().backgroundColor(), kit::Color::clear());
    EXPECT_EQ(sw->background().borderColor(), (kit::Color{0.89, 0.89, 0.91, 1}));

    struct Case {
        int32_t mode;
        bool on;
        const char* picture;
    };
    // In modes 0 to 2 both values are covered. Mode 5 shows the same off picture as mode 2.
    const Case pictures[] = {
        {0, true, "pushvideo_on"},   {0, false, "pushvideo_off"}, {1, true, "pushstatus_on"},
        {1, false, "pushstatus_off"}, {2, true, "led_manual"},     {2, false, "led_auto"},
        {5, false, "led_auto"},
    };
    for (const Case& c : pictures) {
        sw->mode = c.mode;
        sw->setOn(c.on);
        EXPECT_EQ(sw->thumbImageView().image().name(), c.picture) << "mode " << c.mode << " on " << c.on;
        // The free function and the switch must name the same picture for the same mode and value.
        EXPECT_EQ(kit::sevenSwitchPicture(c.mode, c.on), c.picture);
    }
    auto plain = kit::make<kit::SevenSwitch>();
    // Without a frame given, the switch takes its own size of 50 by 30.
    EXPECT_EQ(plain->frame(), (kit::Rect{0, 0, 50, 30}));
    plain->setIsRounded(false);
    EXPECT_EQ(plain->knob().cornerRadius(), 2);
}

}  // namespace
