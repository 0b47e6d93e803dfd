// The modal lock: touches outside the exclusive view stop at the modal view, and only the
// scroll views it froze get their scrolling back.
#include <gtest/gtest.h>

#include "kit/Screen.h"
#include "kit/ScrollView.h"
#include "kit/Window.h"
#include "playback/widgets/ModalView.h"

namespace {

// The views are nested as outer, frozenBefore, inner, list, with below as a second child of outer.
// Locking to list therefore meets three scroll views on the way up, one of which is already off.
struct ModalFixture : ::testing::Test {
    // Read before the constructor's body changes the shared main screen, so the destructor can put
    // it back for later tests.
    kit::ScreenFacts saved = kit::Screen::main().facts();
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>();
    std::shared_ptr<kit::ScrollView> outer = kit::make<kit::ScrollView>();
    std::shared_ptr<kit::ScrollView> frozenBefore = kit::make<kit::ScrollView>();
    std::shared_ptr<kit::ScrollView> inner = kit::make<kit::ScrollView>();
    std::shared_ptr<kit::View> list = kit::make<kit::View>();
    std::shared_ptr<kit::View> below = kit::make<kit::View>();
    ModalFixture() {
        kit::Screen::main().configure(kit::phoneScreen());
        window->setFrame(kit::Screen::main().bounds());
        window->makeKeyAndVisible();
        outer->setFrame({0, 0, 300, 500});
        frozenBefore->setFrame({0, 0, 300, 400});
        frozenBefore->scrollEnabled = false;
        inner->setFrame({0, 0, 300, 300});
        list->setFrame({10, 10, 100, 40});
        below->setFrame({0, 450, 300, 40});
        window->addSubview(outer);
        outer->addSubview(frozenBefore);
        outer->addSubview(below);
        frozenBefore->addSubview(inner);
        inner->addSubview(list);
    }
    ~ModalFixture() override {
        // Ends the modal state even when an assertion left the test early. The state is shared, so
        // it would otherwise reach the next test.
        ModalView::stopModal();
        kit::Screen::main().configure(saved);
    }
};

TEST_F(ModalFixture, OutsideTouchesAreCaughtAndOnlyFrozenScrollViewsThaw) {
    // Checks the touch targets before the lock. The point (20, 20) lies in list, and (20, 460)
    // lies in below, beneath the 400 high frozenBefore.
    EXPECT_EQ(window->hitTest({20, 20}, nullptr), list.get());
    EXPECT_EQ(window->hitTest({20, 460}, nullptr), below.get());

    enableModal(*list);
    ModalView* modal = ModalView::current();
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->superview(), window.get());
    EXPECT_EQ(window->hitTest({20, 20}, nullptr), list.get()) << "the exclusive view still takes touches";
    EXPECT_EQ(window->hitTest({20, 460}, nullptr), modal) << "anything else is caught";
    EXPECT_FALSE(outer->scrollEnabled);
    EXPECT_FALSE(inner->scrollEnabled);

    // A start while locked is ignored and does not move the lock to below. The later stop
    // therefore still thaws the scroll views frozen for list.
    ModalView::startModal(below.get());
    EXPECT_EQ(ModalView::current(), modal) << "one modal state at a time";

    disableModal();
    EXPECT_EQ(ModalView::current(), nullptr);
    EXPECT_TRUE(outer->scrollEnabled);
    EXPECT_TRUE(inner->scrollEnabled);
    EXPECT_FALSE(frozenBefore->scrollEnabled) << "a scroll view it did not freeze stays as it was";
    EXPECT_EQ(window->hitTest({20, 460}, nullptr), below.get());
    ModalView::stopModal();  // harmless twice
}

}  // namespace
