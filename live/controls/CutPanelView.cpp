/*
 * Shows the split layouts on offer as a row or column of buttons and turns a tap into a host call.
 * initLayout gets the list from splitButtons and can be called again, as it clears the panel
 * first. A tap carries the button's tag through splitTap, which decides between sending a layout,
 * starting the sequence and doing nothing.
 */
#include "live/controls/CutPanelView.h"

#include "compat/Log.h"
#include "kit/Control.h"
#include "kit/Image.h"

namespace livecontrols {

namespace {

constexpr double kButton = 44;
constexpr double kPitch = 53;

}  // namespace

CutPanelView::CutPanelView(const kit::Rect& frame, std::weak_ptr<CutPanelHost> host)
    : kit::View(frame), host_(std::move(host)) {}

CutPanelView::~CutPanelView() { vm_log("CutPanelView dealloc"); }

void CutPanelView::initLayout(const SplitInput& in) {
    while (!subviews().empty()) subviews().back()->removeFromSuperview();
    const bool portrait = in.portrait;
    setBackgroundColor(portrait ? kit::Color::white() : kit::Color::gray(0.12));
    const kit::Color tint = portrait ? kit::Color::black() : kit::Color::white();
    const std::vector<SplitButton> layouts = splitButtons(in);
    for (size_t k = 0; k < layouts.size(); ++k) {
        // For k = 1 this is 53: the first button ends at 49, the line sits at 53 and the second
        // button starts at 58.
        const double at = kPitch * double(k);
        if (k > 0 && !in.currentWiFiNVR) {
            auto line = kit::make<kit::View>(portrait ? kit::Rect{at, 18, 1, 24} : kit::Rect{13, at, 26, 2});
            line->setBackgroundColor(kit::Color::gray(0.75));
            // Keeps the line from taking touches.
            line->setUserInteractionEnabled(false);
            addSubview(line);
        }
        auto button = kit::make<kit::Button>(portrait ? kit::Rect{5 + at, 8, kButton, kButton}
                                                      : kit::Rect{4, 5 + at, kButton, kButton});
        const int tag = layouts[k].tag;
        button->setTag(tag);
        button->setImage(kit::Image::named(layouts[k].image).withRenderingMode(kit::Image::RenderingMode::Template));
        button->setTintColor(tint);
        // The tag is copied, because layouts ends with this call while the action lives on with
        // the button.
        button->addAction(kit::TouchUpInside, [this, tag](kit::Control&) { ButtonClicked(tag); });
        addSubview(button);
    }
}

// Reads the tags back in layout order; the cast skips the separator lines, which are plain views.
std::vector<int> CutPanelView::tags() const {
    std::vector<int> out;
    for (const auto& v : subviews())
        if (dynamic_cast<kit::Button*>(v.get())) out.push_back(v->tag());
    return out;
}

void CutPanelView::ButtonClicked(int tag) {
    auto host = host_.lock();
    if (!host || host->bAnimation()) return;
    // The two-channel state is asked at the tap, not remembered from the layout.
    const SplitTap tap = splitTap(tag, host->phoneWiFiNVRTwoChannels());
    switch (tap.kind) {
    case SplitTap::StartSequence: host->startSequence(true); break;
    case SplitTap::Nothing: break;
    case SplitTap::Send:
        host->setPushNotifyCmd(false);
        host->sendSplit(tap.params);
        break;
    }
}

}  // namespace livecontrols
