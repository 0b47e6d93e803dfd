// Pull-to-load: a control under the last row of a scroll view that the user pulls up past a
// distance and lets go to load more (its ValueChanged actions and `onTriggered` run); the owner
// ends it when the page arrived. The owner places it under the content at every layout pass
// (`placeUnderContent`) and, as the scroll view's delegate, forwards the two scroll events below.
// While loading it keeps its band shown by adding its height to the bottom inset. A hidden
// control never triggers.
#pragma once

#include <functional>
#include <memory>

#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/RefreshControl.h"
#include "kit/ScrollView.h"

namespace kit {

class LoadMoreControl : public PullBand {
public:
    static constexpr double kHeight = 46;
    // How far past the bottom of the content the view must be pulled to trigger.
    static constexpr double kTriggerDistance = 46;

    LoadMoreControl();
    ~LoadMoreControl() override;

    // Main thread. Puts the control under the content of `scrollView` (held weakly).
    void attachTo(ScrollView& scrollView);
    // Under the last row, or at the bottom of the visible area when the content is shorter.
    void placeUnderContent();

    bool isLoading() const { return loading_; }
    void beginLoading();
    void loadingFinished();

    // Forwarded by the scroll view's delegate.
    void scrollViewDidScroll(ScrollView& scrollView);
    void scrollViewWillEndDragging(ScrollView& scrollView, Point* target);
    bool isArmed() const { return armed_; }

    std::function<void(LoadMoreControl&)> onTriggered;

    void layoutSubviews() override;

private:
    // The offset at which the bottom of the content (or of the control's place) shows.
    double bottomOffset(const ScrollView& scrollView) const;

    bool loading_ = false, armed_ = false;
};

}  // namespace kit
