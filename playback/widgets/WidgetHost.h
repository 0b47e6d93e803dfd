// What the playback widget kit reaches outside itself: the playback library's shared state
// (`UtilityPB`) with its host objects and the playback container screen. The library and the
// screens implement these; until they land, tests install their own.
#pragma once

#include <memory>
#include <optional>

#include "kit/Image.h"

namespace kit {
class View;
}

// The playback container screen as the widget kit sees it.
class PBTimelineSearchViewController {
public:
    virtual ~PBTimelineSearchViewController() = default;
    // Its root view, or null while it has none. Its user-interaction flag gates every scroll
    // event of the endless scroller.
    virtual kit::View* view() const = 0;
    // True from the start of an interface rotation until it has finished.
    virtual bool isDeviceRotating() const { return false; }
};

// `UtilityPB` and the answers of its datasource and delegate, as far as the widgets ask.
// Every request is optional: the defaults are the library's fallbacks.
class PlaybackWidgetHost {
public:
    virtual ~PlaybackWidgetHost() = default;
    // `pbTimelineSearchViewController` of the current `pbTimelineSearch`, or null.
    virtual PBTimelineSearchViewController* pbTimelineSearchViewController() { return nullptr; }
    // The datasource's `imageForPBTimelineSearch:imageID:`; null when unanswered.
    virtual kit::Image imageForPBTimelineSearch(int imageID) { return {}; }
    // The delegate's `iPhoneXLayout:`; none when there is no delegate or it does not answer.
    virtual std::optional<bool> iPhoneXLayout() { return std::nullopt; }
    virtual bool is16CutMode() const { return false; }
    virtual bool isRTSPPlayback() const { return false; }
    // `UtilityBase`'s picture-fill flag: stretch pictures when set, fit them when clear.
    virtual bool pictureFill() const { return false; }
};

// Main thread. The host the widgets ask; none until the playback library installs one.
PlaybackWidgetHost* playbackWidgetHost();
void setPlaybackWidgetHost(std::shared_ptr<PlaybackWidgetHost> host);

// The host's picture `id`, null without a host.
kit::Image hostPicture(int id);

// Host picture ids the widgets use.
namespace hostimage {
inline constexpr int kAudioOff = 18, kAudioOn = 19, kReload = 60, kTimeLabelBackground = 65, kAudioSelect = 68;
inline constexpr int kTimeSelect = 42;
}

// The gate of the endless scroller's events: a container screen with a root view that takes
// touches, the scroller's zoom scale exactly 1 or 1.01 (single precision) and no zoom under way.
bool playbackScrollGateOpen(double zoomScale, bool zooming);
