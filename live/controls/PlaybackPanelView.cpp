/*
 * Builds the five transport buttons of the playback panel and lays them out in a row or a column.
 * initLayout creates the buttons and leaves placing and colouring to OnOrientationChange, which
 * can run again on each rotation. A tap goes through ButtonClicked to the host view, which sends
 * the button's tag as a device command.
 */
#include "live/controls/PlaybackPanelView.h"

#include "kit/Color.h"
#include "kit/Image.h"

namespace livecontrols {

namespace {
constexpr const char* kImages[5] = {"dvrRewind", "dvrPause", "dvrPlay", "dvrStop", "dvrFast"};
constexpr int kActionChannel = 2;  // the dispatcher's channel action; in playback mode, transport
}  // namespace

PlaybackPanelView::PlaybackPanelView(const kit::Rect& frame) : kit::View(frame) { setTag(kPanelId); }

// The first button's distance from the bar's start; a 390-point window gets 43.
double PlaybackPanelView::startOffset(double windowWidth) {
    if (windowWidth >= 414) return 63;
    if (windowWidth >= 375) return 43;
    return 18;
}

// Also null for a known tag whose button initLayout hasn't created yet.
kit::Button* PlaybackPanelView::button(int tag) {
    for (size_t i = 0; i < kTags.size(); ++i)
        if (kTags[i] == tag) return buttons_[i].get();
    return nullptr;
}

void PlaybackPanelView::initLayout(bool portrait, double windowWidth) {
    start_ = startOffset(windowWidth);
    for (size_t i = 0; i < kTags.size(); ++i) {
        // Existing buttons are kept, so a repeated call adds no duplicates and only moves them to
        // the new start offset.
        if (buttons_[i]) continue;
        auto b = kit::make<kit::Button>(kit::Rect{0, 0, kButton, kButton});
        const int tag = kTags[i];
        b->setTag(tag);
        b->setImage(kit::Image::named(kImages[i]).withRenderingMode(kit::Image::RenderingMode::Template));
        b->addAction(kit::TouchUpInside, [this, tag](kit::Control&) { ButtonClicked(tag); });
        addSubview(b);
        buttons_[i] = b;
    }
    bTimePickerShow = false;
    OnOrientationChange(portrait);
}

void PlaybackPanelView::OnOrientationChange(bool portrait) {
    // A white row under the picture in portrait; a dark column beside it in landscape.
    setBackgroundColor(portrait ? kit::Color::white() : kit::Color::gray(0.12));
    const kit::Color tint = portrait ? kit::Color::black() : kit::Color::white();
    for (size_t i = 0; i < buttons_.size(); ++i) {
        // Slots are empty until initLayout has run, so an earlier orientation change sets just the
        // background.
        if (!buttons_[i]) continue;
        const double along = start_ + kPitch * double(i);
        buttons_[i]->setFrame(portrait ? kit::Rect{along, 8, kButton, kButton} : kit::Rect{4, along, kButton, kButton});
        buttons_[i]->setTintColor(tint);
    }
}

void PlaybackPanelView::initStatus() { setBackgroundColor(kit::Color::white()); }

void PlaybackPanelView::ButtonClicked(int tag) {
    auto host = parentView_.lock();
    // The host is held weakly; once it is gone, taps do nothing.
    if (!host) return;
    host->setPushNotifyCmd(false);
    host->sendDeviceCommand(kActionChannel, tag);
}

}  // namespace livecontrols
