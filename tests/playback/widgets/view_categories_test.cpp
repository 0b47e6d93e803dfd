// Inset shadows laid out from the edges and following a resize, the scale bounce on the test
// clock, the first-responder lookup and identity search.
#include <gtest/gtest.h>

#include "kit/Screen.h"
#include "kit/TestClock.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "playback/widgets/ViewCategories.h"

namespace {

using namespace std::chrono_literals;

// Gives the strip frames under their names, so a test compares them whatever order the strips are
// stacked in. The shadow is found by its tag: a view without a tagged shadow gives an empty map,
// and two strips with one name would show up as a single entry.
std::map<std::string, kit::Rect> stripFrames(kit::View& view) {
    std::map<std::string, kit::Rect> frames;
    if (kit::View* shadow = view.viewWithTag(kInsetShadowTag))
        for (const auto& sub : shadow->subviews())
            if (auto* strip = dynamic_cast<InsetShadowLayer*>(sub.get())) frames[strip->name()] = strip->frame();
    return frames;
}

TEST(InsetShadow, StripsAlongTheEdgesFollowAResize) {
    auto view = kit::make<kit::View>(kit::Rect{10, 10, 100, 60});
    updateInsetShadow(*view);  // none yet: nothing happens
    EXPECT_TRUE(view->subviews().empty());
    makeInsetShadow(*view);
    ASSERT_EQ(view->subviews().size(), 1u);
    kit::View* shadow = view->viewWithTag(kInsetShadowTag);
    ASSERT_NE(shadow, nullptr);
    EXPECT_FALSE(shadow->isUserInteractionEnabled());
    // The shadow's frame is in the coordinates of its parent: the view sits at (10, 10), yet the
    // shadow starts at (0, 0) and covers the view.
    EXPECT_EQ(shadow->frame(), (kit::Rect{0, 0, 100, 60}));
    // With the default thickness of 3, the bottom strip starts at 60 - 3 = 57 and the right one at
    // 100 - 3 = 97. The strips run the full length of their edges, so they overlap in the corners.
    EXPECT_EQ(stripFrames(*view), (std::map<std::string, kit::Rect>{{"top", {0, 0, 100, 3}},
                                                                     {"bottom", {0, 57, 100, 3}},
                                                                     {"left", {0, 0, 3, 60}},
                                                                     {"right", {97, 0, 3, 60}}}));
    // Of four strips, each put beneath the earlier ones, the one made second ends up at index 2.
    auto* bottom = dynamic_cast<InsetShadowLayer*>(shadow->subviews().at(2).get());
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->name(), "bottom") << "each new strip goes to the bottom";
    // The points are fractions of the strip with y growing downwards, so the gradient runs from
    // the outer edge, half opaque, to clear on the inner side.
    EXPECT_EQ(bottom->startPoint, (kit::Point{0.5, 1}));
    EXPECT_EQ(bottom->endPoint, (kit::Point{0.5, 0}));
    ASSERT_EQ(bottom->colors.size(), 2u);
    EXPECT_DOUBLE_EQ(bottom->colors[0].a, 0.5);
    EXPECT_EQ(bottom->colors[1], kit::Color::clear());

    view->setFrame({10, 10, 200, 90});
    updateInsetShadow(*view);
    // Laid out from the new size: 90 - 3 = 87 for the bottom, 200 - 3 = 197 for the right.
    EXPECT_EQ(stripFrames(*view)["bottom"], (kit::Rect{0, 87, 200, 3}));
    EXPECT_EQ(stripFrames(*view)["right"], (kit::Rect{197, 0, 3, 90}));
    EXPECT_EQ(stripFrames(*view)["top"], (kit::Rect{0, 0, 200, 3}));
}

TEST(InsetShadow, OneStripPerNamedEdge) {
    kit::View view(kit::Rect{0, 0, 50, 50});
    // A repeated name adds no second strip and "middle" names no edge, so three names leave one
    // strip.
    auto shadow = createShadowView(view, 5, kit::Color::white(), {"top", "top", "middle"});
    ASSERT_EQ(shadow->subviews().size(), 1u);
    EXPECT_EQ(shadow->tag(), 0) << "only makeInsetShadow tags it";
    auto sized = kit::make<kit::View>(kit::Rect{0, 0, 40, 20});
    // stripFrames needs the tag, so this half goes through makeInsetShadow. The right strip starts
    // at 40 - 4 = 36.
    makeInsetShadow(*sized, 4, kit::Color::black(), {"left", "right"});
    EXPECT_EQ(stripFrames(*sized), (std::map<std::string, kit::Rect>{{"left", {0, 0, 4, 20}}, {"right", {36, 0, 4, 20}}}));
}

TEST(ScaleBounce, GrowsPastFullSizeThenSettles) {
    kit::TestClock clock;
    // The main screen is shared by the whole test program, so its facts are kept here and put back
    // at the end.
    kit::ScreenFacts saved = kit::Screen::main().facts();
    kit::Screen::main().configure(kit::phoneScreen());
    auto window = kit::make<kit::Window>();
    window->setFrame(kit::Screen::main().bounds());
    window->makeKeyAndVisible();
    auto button = kit::make<kit::View>(kit::Rect{10, 10, 40, 40});
    window->addSubview(button);
    scaleBounceAnimation(*button);
    // The small starting scale is presented at once, before the clock has moved.
    EXPECT_NEAR(button->presentedTransform().a, 0.3, 1e-6);
    // Stepped frame by frame: the largest scale is 1.2, about 0.1125 s in.
    double largest = 0, when = 0;
    // Twelve steps of 1/60 s cover about 0.2 s, enough to pass the peak: 0.1125 s lies between
    // frames 6 and 7. The time tolerance of 0.03 s is a little under two frames.
    for (int frame = 1; frame <= 12; ++frame) {
        clock.advance(std::chrono::microseconds(1000000 / 60));
        // The strict comparison keeps the earliest frame that reached the largest scale.
        if (button->presentedTransform().a > largest) {
            largest = button->presentedTransform().a;
            when = frame / 60.0;
        }
    }
    EXPECT_NEAR(largest, 1.2, 0.03);
    EXPECT_NEAR(when, 0.1125, 0.03);  // the animation starts on the next frame
    clock.advance(1s);
    EXPECT_NEAR(button->presentedTransform().a, 1.0, 1e-6);
    EXPECT_FALSE(button->isAnimating());
    EXPECT_EQ(button->transform().a, 1.0) << "the view's own scale never changes";
    kit::Screen::main().configure(saved);
}

TEST(FirstResponder, TheFieldWithTheKeyboardOrNothing) {
    kit::TestClock clock;
    auto window = kit::make<kit::Window>();
    window->setFrame({0, 0, 320, 480});
    window->makeKeyAndVisible();
    EXPECT_EQ(currentFirstResponder(), nullptr);
    auto field = kit::make<kit::TextField>(kit::Rect{0, 0, 100, 30});
    window->addSubview(field);
    // Fatal on failure: without a focused field the lookup below would have nothing to find.
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(currentFirstResponder(), field.get());
    field->resignFirstResponder();
    EXPECT_EQ(currentFirstResponder(), nullptr) << "not the one an earlier call found";
}

TEST(EqualsObject, IdentityNotEquality) {
    // Two separate allocations with the same text, so a comparison by value would wrongly find b
    // in a list that holds just a.
    auto a = std::make_shared<std::string>("x");
    auto b = std::make_shared<std::string>("x");
    std::vector<std::shared_ptr<std::string>> list{a};
    EXPECT_TRUE(equalsObject(list, a.get()));
    EXPECT_FALSE(equalsObject(list, b.get())) << "equal text, another object";
    // The cast gives the null pointer an element type, which a bare nullptr lacks.
    EXPECT_FALSE(equalsObject(list, static_cast<std::string*>(nullptr)));
    EXPECT_FALSE(equalsObject(std::vector<std::shared_ptr<std::string>>{}, a.get()));
}

}  // namespace
