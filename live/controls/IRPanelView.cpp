/*
 * Lays out one button per mode value in a centred row and sends the tapped value to the host as a
 * device command. The mode value doubles as button tag and command parameter, so the two can't
 * drift apart.
 */
#include "live/controls/IRPanelView.h"

#include "compat/Log.h"
#include "kit/Image.h"

namespace livecontrols {

namespace {

constexpr int kActionIR = 21;

const char* imageOf(int mode) {
    switch (mode) {
    case 0: return "IR_off";
    case 5: return "IR_Normal";
    case 10: return "IR_Enhence";
    // Other mode values get a generic icon but still send their own value.
    default: return "ircontrol";
    }
}

}  // namespace

IRPanelView::IRPanelView(const kit::Rect& frame, std::vector<int> modes) : kit::View(frame) {
    const double mid = frame.width() / 2;
    // Three modes in a width of 320 give centres at 91, 160 and 229. The count becomes a double
    // before 1 is subtracted, so an empty list doesn't wrap around.
    const double first = mid - (double(modes.size()) - 1) / 2 * kSpacing;
    for (size_t i = 0; i < modes.size(); ++i) {
        const int tag = modes[i];
        auto b = kit::make<kit::Button>(kit::Rect{0, 0, kButtonSize, kButtonSize});
        b->setTag(tag);
        b->setImage(kit::Image::named(imageOf(tag)));
        b->setCenter({first + double(i) * kSpacing, frame.height() / 2});
        b->addAction(kit::TouchUpInside, [this, tag](kit::Control&) { buttonClicked(tag); });
        addSubview(b);
        buttons_.push_back(std::move(b));
    }
}

IRPanelView::~IRPanelView() { vm_log("IRPanelView dealloc"); }

kit::Button* IRPanelView::button(int tag) {
    // If a mode value was given twice, the first button is returned.
    for (auto& b : buttons_)
        if (b->tag() == tag) return b.get();
    return nullptr;
}

void IRPanelView::buttonClicked(int tag) {
    if (auto host = parentView_.lock()) host->sendDeviceCommand(kActionIR, tag);
}

}  // namespace livecontrols
