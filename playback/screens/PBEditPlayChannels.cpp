/*
 * Computes the range screen's frames and button states from plain numbers, prepares what the
 * channel picker shows, and delays the restart after a page turn. The layout and picker functions
 * depend on their arguments alone. The channel switch holds state: the last list turned to and one
 * timer, which a further turn replaces before it can fire.
 */
#include "playback/screens/PBEditPlayChannels.h"

#include <cstdlib>

#include "kit/Timer.h"

namespace {

constexpr double kBandBaseHeight = 78;
constexpr double kTimelineWidth = 1024;
constexpr double kPhoneTopBars = 64;

}  // namespace

PBEditPlayLayout pbEditPlayLayout(const PBEditPlayLayoutInput& in) {
    PBEditPlayLayout out;
    const double w = in.width, h = in.height;
    // A square view counts as portrait.
    out.landscape = w > h;
    out.chBarItemEnabled = out.channelBtn = in.videoChannels >= 2;
    out.gravityBtn = out.landscape;
    out.closeBtn = in.tablet;
    out.settingPanelBtn = in.tablet && in.pbType != 3;
    out.liveBtn = in.pbType == 3;
    if (out.landscape) out.ctrlBtnAlpha = (in.tablet && !in.settingPanelOpen) ? 0 : 0.7;
    out.fillPicture = out.landscape && in.landscapeArrangeRatio == 1;

    // The band grows by the reserve. On an upright phone of 375 x 812 with reserve 34 it is 112
    // high and starts at 700, leaving the picture 636 below the top bars.
    const double band = kBandBaseHeight + in.bottomReserve;
    if (in.tablet && !in.settingPanelOpen)
        out.picture = {0, in.toolbarHeight, w, h - in.toolbarHeight - band - in.bottomReserve};
    else if (!in.tablet && !out.landscape)
        out.picture = {0, kPhoneTopBars, w, h - kPhoneTopBars - band};
    else
        out.picture = {0, 0, w, h};
    out.band = {0, h - band, w, band};
    // The background is centred on the view and may hang over both sides: with width 375 and b
    // 1024 in portrait, x is -323.5 and the width 1022.
    const double b = (in.tablet && in.screenWidth > kTimelineWidth) ? in.screenWidth : kTimelineWidth;
    const double u = out.landscape ? 3 : 2;
    out.timelineBackground = {(w - b) / 2 + u / 2, band - in.bottomReserve - 40.5, b - u, 39.5};
    out.indicator = {(w - 5) / 2, band - in.bottomReserve - 44, 5, 44};
    return out;
}

PBEditPlayPickerSource pbEditPlayPickerSource(bool hasDevice, int videoChannels, bool isDvr, int channel,
                                              const std::vector<std::string>& titles) {
    PBEditPlayPickerSource s;
    const bool itemEnabled = videoChannels >= 2;
    if (hasDevice) s.channelCount = itemEnabled ? videoChannels : 1;
    s.titles = titles;
    if (!itemEnabled && !titles.empty()) {
        // Channels count from 1 and titles from 0, so channel 3 takes titles[2]; a channel outside
        // the titles falls back to the first.
        const size_t i = (channel >= 1 && size_t(channel) <= titles.size()) ? size_t(channel - 1) : 0;
        s.titles = {titles[i]};
    }
    s.singleChNum = isDvr ? channel : 0;
    s.deviceModel = isDvr ? 1 : 0;
    return s;
}

PBPickerContents pbResetContents(bool channelItemEnabled, int currentChannel) {
    return {channelItemEnabled ? currentChannel : 1, true};
}

int pbFirstChannel(const std::string& channels) {
    const size_t comma = channels.find(',');
    const std::string first = channels.substr(0, comma);
    // Nine digits at most keep atoi within int; a longer or non-digit first item gives 0.
    if (first.empty() || first.size() > 9) return 0;
    for (char c : first)
        if (c < '0' || c > '9') return 0;
    return std::atoi(first.c_str());
}

PBChannelSwitch::PBChannelSwitch(Restart restart, Lock lock, kit::RunLoop& loop)
    : restart_(std::move(restart)), lock_(std::move(lock)), loop_(loop) {}

// The timer's callback captures `this`, so a pending timer must not outlive the object.
PBChannelSwitch::~PBChannelSwitch() { cancel(); }

void PBChannelSwitch::pageTurned(const std::optional<std::string>& channels) {
    if (!channels) return;
    // Stored before the delay because the callback reads the member when it fires: turns to "3,4"
    // and then "5,6" restart once, with 5.
    chStrVal_ = *channels;
    cancel();
    if (lock_) lock_(true);
    timer_ = kit::Timer::scheduled(
        kDelay, false,
        [this](kit::Timer&) {
            // Cleared first, so pending() is already false when the callbacks run and a page turn
            // made from `restart_` can schedule afresh.
            timer_.reset();
            if (lock_) lock_(false);
            if (restart_) restart_(pbFirstChannel(chStrVal_));
        },
        loop_);
}

// Does not call `lock_`, so the band keeps the lock state it was last given.
void PBChannelSwitch::cancel() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

bool PBChannelSwitch::pending() const { return timer_ && timer_->isValid(); }
