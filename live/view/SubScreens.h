// The screens the live view opens over itself (advanced settings, people counting, scenario
// editor, system log, face and licence-plate lists) as the live view reaches them: they belong
// to other subsystems, so the view asks its SubScreenHost for each controller. Until a screen is
// built the host answers null, and the opener logs and stays on the live view.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "decode/view/VideoSeams.h"

class AddrItem;
class VideoViewController;
namespace kit {
class ViewController;
}

namespace liveview {

// The last two are never opened by the live view, only closed by it (the system-information
// screen has no controller). The push-channel screen opens from the information panel.
enum class SubScreen {
    Advance, MoreInfo, Scenario, SystemLog, Face, PeopleCounting,
    PushChannels, SystemInfo, WiFiNVRAdd,
};

// What the opener hands the screen's controller.
struct SubScreenRequest {
    SubScreen kind = SubScreen::Advance;
    std::shared_ptr<AddrItem> entry;
    // Advanced settings (BrowserViewController): view type 1; local configuration for OEM
    // devices and recorders.
    bool localConfig = false;
    // Face list: alarm output for face events, face-recognition events, licence-plate mode.
    bool alarmOutSupport = false;
    bool frEvents = false;
    bool lprMode = false;
};

// A screen over the live view with its own say on whether a notification's alert may show
// (the scenario editor's canHandlePushNotification).
class PushAwareScreen {
public:
    virtual ~PushAwareScreen() = default;
    virtual bool canHandlePushNotification() = 0;
};

// The face capture screen the live view feeds in face-detect mode: each picture of the device's
// live channel (as the video area hands it over instead of drawing it) and the outcome of the
// relogin that started the face-detect stream. Main thread.
class FaceLiveScreen : public decode::FaceLiveLink {
public:
    virtual void handleLoginOK() {}
    virtual void handleLoginFail() {}
};

class SubScreenHost {
public:
    virtual ~SubScreenHost() = default;
    // The controller of a screen, its back reference set to `parent`; null when that screen is
    // not available. Its close action calls the view's matching handle...Close.
    virtual std::shared_ptr<kit::ViewController> makeSubScreen(const SubScreenRequest& request,
                                                               std::weak_ptr<VideoViewController> parent) {
        return nullptr;
    }
    // The address book's people-counting request (countingCGIRequestThread:): runs on a worker
    // and reports on the main thread with the report screen and, on a phone, the screen pushed
    // above it; or null and the error text.
    virtual bool countingCGIRequest(
        const std::shared_ptr<AddrItem>& entry, std::weak_ptr<VideoViewController> parent,
        std::function<void(std::shared_ptr<kit::ViewController>, std::shared_ptr<kit::ViewController>, std::string)>
            done) {
        return false;
    }
    // The address book returns to its root after a sub-screen closes (setBReturnRoot:).
    virtual void setBReturnRoot(bool on) {}
    // The address book's next view state (24: playback of the entry).
    virtual void setIViewNextState(int state) {}
};

}  // namespace liveview
