// Remote notifications, the push token, launch requests, the notification tone and the date
// helpers.
#include "app/VistamoorAppDelegate.h"
#include "compat/CivilTime.h"
#include "compat/Log.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"

namespace {

// Wraps kit::localized in a function with the exact signature whose address parseNotification can
// pass on.
std::string localizeKey(std::string_view key) { return kit::localized(key); }

}  // namespace

void VistamoorAppDelegate::parseNotification(const compat::JsonValue& payload) {
    // The record is created once and then reused, so each parse writes into the object left by the
    // previous notification.
    if (!appNotification) appNotification = std::make_unique<AppPushNotify>();
    app::parseNotification(payload, *appNotification, &localizeKey);
}

bool VistamoorAppDelegate::parseLaunchInfo(std::string_view url) {
    // Without a launchInfo object there is nowhere to put the parts, so the address is refused.
    // BacktoLaunch resets the object, and after that this returns false until a new one is set.
    if (!launchInfo) return false;
    if (!app::parseLaunchInfo(url, *launchInfo)) return false;
    isLaunchFromOther = true;
    return true;
}

void VistamoorAppDelegate::BacktoLaunch() {
    if (!isLaunchFromOther || !launchInfo) return;
    // The address is built before the reset because it is read from launchInfo. With the object
    // gone, a second call stops at the first check and opens nothing.
    const std::string address = app::backToLaunchAddress(*launchInfo);
    if (auto home = addrView()) home->clearLaunchLoginItem();
    launchInfo.reset();
    if (auto* application = kit::Application::shared()) application->openURL(address);
}

void VistamoorAppDelegate::didReceiveRemoteNotification(kit::Application&, const std::string& payloadText,
                                                        std::function<void(kit::BackgroundFetchResult)> completion) {
    struct Done {  // every exit answers "new data"
        std::function<void(kit::BackgroundFetchResult)> completion;
        ~Done() {
            if (completion) completion(kit::BackgroundFetchResult::NewData);
        }
    } done{std::move(completion)};

    const auto payload = app::parsePayloadText(payloadText);
    if (!payload) {
        vm_log_warning("???didReceiveRemoteNotification: the payload is not a JSON object");
        return;
    }
    const std::string description = app::payloadDescription(*payload);
    // The gate works on notifyRate, which lasts between calls and whose isFirstNotify is set again
    // by didEnterBackground. Duplicates and notifications that come too soon end here, before any
    // state of the home screen is touched.
    switch (app::gateNotification(notifyRate, description, app::msgNotifyInfo(*payload), compat::now())) {
        case app::NotifyGate::Duplicate:
            vm_log("??? didReceiveRemoteNotification receive same with last push info");
            return;
        case app::NotifyGate::TooSoon:
            vm_log("???didReceiveRemoteNotification cancel:\n%s", description.c_str());
            return;
        case app::NotifyGate::Accepted: break;
    }
    vm_log("didReceiveRemoteNotification(%d):\n%s", kit::RunLoop::main().isCurrent() ? 1 : 0, description.c_str());

    // Without a home screen there is nobody to take the notification (and nobody to clear the
    // busy flag afterwards).
    auto home = addrView();
    auto root = bkController();
    app::NotifyTarget target;
    // The target collects what homeScreenCanTake judges by. padAnimation can be true only on a
    // tablet that has a root controller.
    target.isPad = isPadModel;
    target.padAnimation = isPadModel && root && root->padAnimation();
    if (home) {
        target.viewState = home->iViewState();
        target.docInteraction = home->bDocInterActionStatus();
    }
    // Any one of these drops the notification for good, as nothing is queued. The test comes
    // before parseNotification, so appNotification still describes the one being handled while
    // isPushNotifyProcess is set.
    if (payload->asObject()->empty() || isPushNotifyRemove || isPushNotifyProcess || isNetworkBusy ||
        isLaunchFromOther || !home || !app::homeScreenCanTake(target))
        return;

    parseNotification(*payload);
    // During the tablet's animation only action 6 goes through. The action is known only after
    // parsing, so this cannot join the test above.
    if (target.padAnimation && appNotification->action != 6) return;

    // Only action 2 sounds a tone, and not while another is playing. A missing settings object or
    // a refused file just logs, and the notification still reaches the home screen.
    if (appNotification->action == 2 && !isSndPlaying) {
        services_.sound->vibrate();
        std::weak_ptr<int> alive = alive_;
        const bool playing = appSettings && services_.sound->play(appSettings->pushAudioFile, [this, alive] {
            // The tone may end on another thread or after the delegate has gone, so the callback
            // moves to the main thread and checks alive_ there before it touches anything.
            kit::runOnMain([this, alive] {
                if (alive.lock()) stopMsgAudio();
            });
        });
        if (playing)
            isSndPlaying = true;
        else
            vm_log("Error occurred assigning system sound! soundID=%u", 0u);
    }
    // Set before the call, so that if the home screen clears the flag within pushNotification it
    // stays cleared.
    isPushNotifyProcess = true;
    home->pushNotification();
}

void VistamoorAppDelegate::didRegisterForRemoteNotifications(kit::Application&, const std::vector<uint8_t>& token) {
    if (tokenIDStr) return;  // the first token of a run is kept
    tokenID = token;
    tokenLen = static_cast<int32_t>(token.size());
    tokenIDStr = app::tokenText(token);
    // The push service is optional and receives the raw bytes, not the text form. As later tokens
    // return at the top, it is given one token per run.
    if (services_.push) services_.push->deliverDeviceToken(token);
    // The token identifies this phone to the push service: its length is logged, not its text.
    vm_log("didRegisterForRemoteNotificationsWithDeviceToken: %d bytes", tokenLen);
}

void VistamoorAppDelegate::didFailToRegisterForRemoteNotifications(kit::Application&, const std::string& error) {
    vm_log_warning("Error in registration. Error:%s", error.c_str());
    if (auto home = addrView()) home->failToRegisterForRemoteNotification();
}

void VistamoorAppDelegate::audioFileHandle() {
    if (!appSettings) return;
    // The name comes from the database: only a plain file name of the tone folder counts.
    const std::string& name = appSettings->pushAudioFile;
    // A configured folder replaces the bundled one for this check.
    const std::string folder = config_.toneFolder.empty() ? kit::resourcePath("sounds") : config_.toneFolder;
    if (app::isPlainName(name) && app::pathExists(folder + "/" + name)) return;
    // File, duration and index change together so that the stored choice stays consistent, and
    // they are written at once so that the next start finds a usable tone.
    appSettings->pushAudioFile = "pva1_1.wav";
    appSettings->soundDuration = 1;
    appSettings->soundIndex = 0;
    writeAppSettings(false);
}

void VistamoorAppDelegate::ParseDate(std::time_t date, int& year, int& month, int& day, int& hour, int& minute,
                                     int& second) const {
    // The fields are in the device's local time zone. tm counts years from 1900 and months from 0,
    // so a tm_year of 100 with a tm_mon of 0 gives year 2000, month 1.
    std::tm tm{};
    localtime_r(&date, &tm);
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
    hour = tm.tm_hour;
    minute = tm.tm_min;
    second = tm.tm_sec;
}

std::time_t VistamoorAppDelegate::ComposeDate(int year, int month, int day, int hour, int minute, int second) const {
    return compat::composeTime(year, month, day, hour, minute, second, false);
}
