// A plain IR chooser: one button per IR mode, the mode value being the button's tag; a tap
// sends the IR command with that value through the live view's dispatcher. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "kit/Control.h"
#include "kit/View.h"
#include "live/controls/CustomSegmentedControl.h"

namespace livecontrols {

class IRPanelView : public kit::View {
public:
    static constexpr double kButtonSize = 44, kSpacing = 69;
    // Off, normal and enhanced intensity unless other mode values are given.
    explicit IRPanelView(const kit::Rect& frame, std::vector<int> modes = {0, 5, 10});
    ~IRPanelView() override;

    void setParentView(std::weak_ptr<CustomSegmentedHost> host) { parentView_ = std::move(host); }
    // The button of mode value `tag`, or null.
    kit::Button* button(int tag);
    void buttonClicked(int tag);

private:
    std::weak_ptr<CustomSegmentedHost> parentView_;
    std::vector<std::shared_ptr<kit::Button>> buttons_;
};

}  // namespace livecontrols
