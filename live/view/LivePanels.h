// The panels of the live screen as the live view drives them (PTZ bar, bottom bar, drop menu,
// door, audio and information panels, the home-automation view) and the web pages it hands
// results to. Until a panel lands the view answers "no panel" for it: each accessor returns
// null, and the view keeps the state a panel would show in LiveBarState so that the panel reads
// it when it comes. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

// The Wi-Fi NVR set-up page (the web-view controller of the settings): the access-point data
// of the recorder, or nothing on failure.
class BrowserLink {
public:
    virtual ~BrowserLink() = default;
    virtual void finishGetSSIDCGIThread(const std::optional<std::pair<std::string, std::string>>& apInfo) {}
};

// The PTZ bar (second panel 4).
class PTZBarLink {
public:
    virtual ~PTZBarLink() = default;
    // Lays the bar's buttons out for the device shown; NO when it has none to show.
    virtual bool UpdateButtonPosition() { return false; }
    virtual void initStatus(bool reset) {}
    virtual void setPtzButtonStatus() {}
};

// The audio channel panel (second panel 1900).
class AudioChannelPanelLink {
public:
    virtual ~AudioChannelPanelLink() = default;
    // Its NVR buttons follow the capability asked again.
    virtual void updateNVRAudioButtonStatus() {}
};

// The bottom bar's buttons (1 snapshot, 3 record, 5 split, 7 channel, 9 audio, 11 PTZ), the
// record mode and the drop menu's entries (1 playback, 2 information, 4 settings, 8 IVS,
// 16 scenario), as the view last set them.
struct LiveBarState {
    bool snapshot = false, record = false, split = false, channel = false, audio = false, ptz = false;
    // The device shown may record (the bar's recordEnable): what enableRecord gives back.
    bool recordEnable = false;
    int recordMode = 0;       // 0 single, 1 one tile, 2 per tile
    int channelButtonMode = 0;  // 1: the channel button switches talk
    int dropMask = 0;
    bool dropEnabled = true;          // the menu button (changeDropStatus)
    std::optional<bool> dropPlayback;  // the playback entry as the channel shown allows, once set
    bool audioSingleImage = false;
    bool audioTalkImage = false;
    bool audioSelected = false;
};
