// A kit::ScrollView's events handed to a scroller model that answers the same messages (the
// endless and the item scroller's rules).
#pragma once

#include "kit/ScrollView.h"

// A model's port whose scroller operations go to the kit::ScrollView `scroller()` names.
template <class Port>
class KitScrollerPort : public Port {
public:
    // The visible size, not the content size.
    kit::Size scrollerSize() const override { return scroller().bounds().size; }
    kit::Point contentOffset() const override { return scroller().contentOffset(); }
    void setContentOffset(kit::Point p) override { scroller().setContentOffset(p); }
    void setContentOffsetAnimated(kit::Point p) override { scroller().setContentOffset(p, true); }
    void setContentSize(kit::Size s) override { scroller().setContentSize(s); }

protected:
    // Asked at each operation rather than stored, so a port can be built before its scroller, as
    // InfiniteScrollView does; it must exist by the first operation.
    virtual kit::ScrollView& scroller() const = 0;
};

// Models need no common base class: calls are matched by name at compile time, so a model has to
// offer all seven messages. The scroll view argument is dropped because a model reaches its
// scroller through its port.
template <class Model>
class ModelScrollEvents : public kit::ScrollViewDelegate {
public:
    void scrollViewDidScroll(kit::ScrollView&) override { eventModel().scrollViewDidScroll(); }
    void scrollViewWillBeginDragging(kit::ScrollView&) override { eventModel().scrollViewWillBeginDragging(); }
    // The target pointer is passed on as it came, so a landing point the model writes there goes
    // back to the scroller.
    void scrollViewWillEndDragging(kit::ScrollView&, kit::Point velocity, kit::Point* target) override {
        eventModel().scrollViewWillEndDragging(velocity, target);
    }
    void scrollViewDidEndDragging(kit::ScrollView&, bool decelerate) override {
        eventModel().scrollViewDidEndDragging(decelerate);
    }
    void scrollViewWillBeginDecelerating(kit::ScrollView&) override { eventModel().scrollViewWillBeginDecelerating(); }
    void scrollViewDidEndDecelerating(kit::ScrollView&) override { eventModel().scrollViewDidEndDecelerating(); }
    void scrollViewDidEndScrollingAnimation(kit::ScrollView&) override {
        eventModel().scrollViewDidEndScrollingAnimation();
    }

protected:
    virtual Model& eventModel() = 0;
};
