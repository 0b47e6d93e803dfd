// A pulled list for the pull bands' tests: a 320 x 480 window holding a scroll view with 1000
// points of content, the band `Band` attached to it, and the list's owner forwarding the scroll
// view's calls to the band, as a screen does.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "kit/ScrollView.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"

namespace pulltest {

// The owner of a pulled list: the scroll view's delegate, forwarding to the band.
template <class Band>
struct Owner : kit::ScrollViewDelegate {
    Band* control = nullptr;
    void scrollViewDidScroll(kit::ScrollView& s) override { control->scrollViewDidScroll(s); }
    void scrollViewWillEndDragging(kit::ScrollView& s, kit::Point, kit::Point* target) override {
        control->scrollViewWillEndDragging(s, target);
    }
};

template <class Band>
struct PullBandFixture : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
    std::shared_ptr<kit::ScrollView> scroll = kit::make<kit::ScrollView>(kit::Rect{0, 0, 320, 480});
    std::shared_ptr<Band> control;
    std::shared_ptr<Owner<Band>> owner = std::make_shared<Owner<Band>>();
    kit::SyntheticTouches fingers{*window, &clock};
    int triggered = 0, actions = 0;
    explicit PullBandFixture(std::shared_ptr<Band> band = kit::make<Band>()) : control(std::move(band)) {
        window->addSubview(scroll);
        window->makeKeyAndVisible();
        scroll->setContentSize({320, 1000});
        scroll->alwaysBounceVertical = true;
        owner->control = control.get();
        scroll->setDelegate(owner);
        control->attachTo(*scroll);
        control->onTriggered = [this](Band&) { ++triggered; };
        control->addAction(kit::ValueChanged, [this](kit::Control&) { ++actions; });
    }
};

}  // namespace pulltest
