// The range screen's channel picker rules and its control layout as plain decisions: which
// buttons show, where the picture lies and whether it fills, for telephone and tablet in
// either orientation; and the channel switch that waits 0.8 s after a page turn so that only
// the last of several quick turns restarts the session.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compat/Clock.h"
#include "kit/Geometry.h"
#include "kit/RunLoop.h"

namespace kit {
class Timer;
}

struct PBEditPlayLayoutInput {
    bool tablet = false;
    double width = 0, height = 0;  // the view's bounds
    double toolbarHeight = 44;
    double bottomReserve = 0;      // the host's notched-phone padding
    double screenWidth = 0;        // as oriented
    int videoChannels = 1;
    int pbType = 1;                // 1..3
    bool settingPanelOpen = false;
    int landscapeArrangeRatio = 1;  // 1 fill in landscape, 0 fit
};

struct PBEditPlayLayout {
    bool landscape = false;
    // Shown (not hidden) state of the buttons that come and go.
    bool channelBtn = false, gravityBtn = false, closeBtn = false, settingPanelBtn = false, liveBtn = false;
    bool chBarItemEnabled = false;
    double ctrlBtnAlpha = 0;
    bool fillPicture = false;  // contents gravity resize, else resize-aspect
    kit::Rect picture;         // the picker and the reload overlay
    kit::Rect band;            // the timeline band
    kit::Rect timelineBackground;  // in the band
    kit::Rect indicator;           // in the band
};

PBEditPlayLayout pbEditPlayLayout(const PBEditPlayLayoutInput& in);

// The picker's data source for a device of `videoChannels` channels playing `channel`.
struct PBEditPlayPickerSource {
    int channelCount = 0;
    std::vector<std::string> titles;  // one title only when the channel item is disabled
    int singleChNum = 0;
    int deviceModel = 0;
};
PBEditPlayPickerSource pbEditPlayPickerSource(bool hasDevice, int videoChannels, bool isDvr, int channel,
                                              const std::vector<std::string>& titles);

// What resetContents hands the picker: the picture is cleared for one channel too (the flag
// set), so a restart never leaves the old channel's last picture behind.
struct PBPickerContents {
    int channel;
    bool setNilImage;
};
PBPickerContents pbResetContents(bool channelItemEnabled, int currentChannel);

// The channel switch of page turns: each turn cancels the pending switch and schedules a new
// one 0.8 s ahead on `loop`; when it fires, `restart` gets the first channel of the turned-to
// list. Main thread.
class PBChannelSwitch {
public:
    static constexpr compat::Nanos kDelay = std::chrono::milliseconds(800);
    using Restart = std::function<void(int channel)>;
    // Locks or unlocks the timeline band while a switch is pending.
    using Lock = std::function<void(bool locked)>;

    PBChannelSwitch(Restart restart, Lock lock, kit::RunLoop& loop = kit::RunLoop::main());
    ~PBChannelSwitch();
    PBChannelSwitch(const PBChannelSwitch&) = delete;
    PBChannelSwitch& operator=(const PBChannelSwitch&) = delete;

    // `channelInfiniteScrollView:didScrollChannelStrValue:`; an absent list is ignored.
    void pageTurned(const std::optional<std::string>& channels);
    // `releaseTimeForChannelSwitch`.
    void cancel();
    bool pending() const;
    const std::string& chStrVal() const { return chStrVal_; }

private:
    Restart restart_;
    Lock lock_;
    kit::RunLoop& loop_;
    std::shared_ptr<kit::Timer> timer_;
    std::string chStrVal_;
};

// The first channel of a channel list ("3,5" -> 3); 0 when there is none.
int pbFirstChannel(const std::string& channels);
