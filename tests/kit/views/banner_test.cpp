// The notice banner: shown over every view at the top of its window, gone after its time on the
// program clock, and a newer notice replaces the text and starts the time anew.
#include "kit/Banner.h"

#include <gtest/gtest.h>

#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/Window.h"

namespace {

using namespace std::chrono_literals;

TEST(Banner, ShowsOverTheWindowAndLeavesAfterItsTime) {
    kit::TestClock clock;
    auto window = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
    window->makeKeyAndVisible();
    auto screen = kit::make<kit::View>(window->bounds());
    window->addSubview(screen);
    auto banner = kit::make<kit::Banner>();

    banner->show(*window, "Front door is online", 3s);
    ASSERT_TRUE(banner->isShowing());
    EXPECT_EQ(window->subviews().back().get(), banner.get()) << "over the screens";
    EXPECT_EQ(banner->text(), "Front door is online");
    EXPECT_EQ(banner->frame().size.width, 390);
    EXPECT_LT(banner->frame().origin.y, 100);

    // A view added later still lies under a banner shown again.
    clock.advance(2s);
    window->addSubview(kit::make<kit::View>(window->bounds()));
    banner->show(*window, "Front door is offline", 3s);
    EXPECT_EQ(window->subviews().back().get(), banner.get());
    EXPECT_EQ(banner->text(), "Front door is offline");
    clock.advance(2s);
    EXPECT_TRUE(banner->isShowing()) << "the second notice has its own three seconds";
    clock.advance(1500ms);
    EXPECT_FALSE(banner->isShowing());

    banner->show(*window, "again", 3s);
    banner->hide();
    EXPECT_FALSE(banner->isShowing());
    clock.advance(5s);
    EXPECT_FALSE(banner->isShowing());
}

}  // namespace
