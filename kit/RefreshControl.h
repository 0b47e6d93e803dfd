// Pull-to-refresh: a control at the top of a scroll view that the user pulls down past a
// distance and lets go to start a refresh (its ValueChanged actions and `onTriggered` run); the
// owner ends it when the work is done. While refreshing it keeps its band shown by adding its
// height to the scroll view's top inset. The owner, as the scroll view's delegate, forwards the
// two scroll events below; a release that triggers retargets the glide onto the band.
#pragma once

#include <functional>
#include <memory>

#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/ScrollView.h"

namespace kit {

// What the pull controls share: a band with a spinner and a title over an edge of a scroll view
// (held weakly), kept shown while working by adding its height to that edge's inset.
class PullBand : public Control {
public:
    ScrollView* scrollView() const;
    ActivityIndicator& indicator() const { return *indicator_; }
    Label& titleLabel() const { return *title_; }
    double bandHeight() const { return height_; }

protected:
    enum class Edge { Top, Bottom };
    PullBand(Rect frame, double height, Edge edge);
    // Adds (or takes back) the band's height to the scroll view's inset at the band's edge.
    void addBandInset();
    void removeBandInset();
    bool bandInsetAdded() const { return insetAdded_; }

    std::weak_ptr<View> scrollView_;
    std::shared_ptr<ActivityIndicator> indicator_;
    std::shared_ptr<Label> title_;
    double height_;

private:
    Edge edge_;
    bool insetAdded_ = false;
};

class RefreshControl : public PullBand {
public:
    static constexpr double kHeight = 60;
    // How far past its resting offset the content must be pulled to trigger.
    static constexpr double kTriggerDistance = 80;

    // `height`: the band's height (the refresh header of a list may be lower than kHeight).
    explicit RefreshControl(double height = kHeight);
    ~RefreshControl() override;

    // Main thread. Puts the control at the top of `scrollView` (held weakly).
    void attachTo(ScrollView& scrollView);

    bool isRefreshing() const { return refreshing_; }
    // Idle; pulled far enough that a release triggers; refreshing.
    enum class State { Idle, Pulling, Loading };
    State state() const { return refreshing_ ? State::Loading : armed_ ? State::Pulling : State::Idle; }
    // Programmatic: shows the spinning band without triggering.
    void beginRefreshing();
    void endRefreshing();

    const AttributedText& attributedTitle() const { return title_->attributedText(); }
    void setAttributedTitle(AttributedText title);
    // The spinner and plain title colour.
    void setTintColor(Color color);

    // Called when a pull triggers a refresh, after the ValueChanged actions.
    std::function<void(RefreshControl&)> onTriggered;

    // Forwarded by the scroll view's delegate.
    void scrollViewDidScroll(ScrollView& scrollView);
    void scrollViewWillEndDragging(ScrollView& scrollView, Point* target);
    // Whether a release now would trigger.
    bool isArmed() const { return armed_; }

    void layoutSubviews() override;

private:
    double restingOffset(const ScrollView& scrollView) const;

    bool refreshing_ = false, armed_ = false;
};

}  // namespace kit
