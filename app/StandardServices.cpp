/*
 * Adapts the program's networking, photo, HTTP and sound code to the service interfaces the
 * delegate calls. standardServices builds one adapter for each service and finishes the set with
 * withStandIns. Calls go from the delegate through an adapter to the library below, while network
 * events come back the other way, through hooks that look up the current home screen. The HTTP and
 * sound adapters report completion through the callback passed to them.
 */
#include "app/StandardServices.h"

#include <memory>

#include "app/AppPaths.h"
#include "app/NATTLibrary.h"
#include "app/NetworkStatus.h"
#include "app/PhotoLibraryManager.h"
#include "app/VistamoorAppDelegate.h"
#include "kit/Localized.h"
#include "kit/SystemSound.h"
#include "kit/URLSession.h"

namespace {

// Null when there is no delegate or it has no home screen, so callers test the result. The shared
// pointer keeps the screen alive for the length of the call made through it.
std::shared_ptr<HomeScreenLink> homeScreen() {
    VistamoorAppDelegate* d = appDelegate();
    return d ? d->addrView() : nullptr;
}

class StandardNetworkStatus final : public NetworkStatusService {
public:
    explicit StandardNetworkStatus(std::shared_ptr<kit::Reachability> monitor)
        : status_(hooks()), monitor_(std::move(monitor)) {}

    void initNetworkDetect() override { status_.initNetworkDetect(std::move(monitor_)); }
    void updateSSIDWhenActive() override { status_.updateSSIDWhenActive(); }
    bool isCloudAvailable() override { return status_.isCloudAvailable(); }
    // The login's threads ask too: the monitor is set once at start-up, before any login, and
    // answers fresh facts under its own lock.
    int isNetworkAvailable() override { return status_.networkAvailability(); }
    // The cancel mark is set only while an alert is shown. A request with no alert up therefore
    // leaves nothing behind that could cancel a later one.
    void cancelCellularAlertIfShown() override {
        if (status_.isShowCellularAlert) status_.isCancelCellularAlert = true;
    }
    void clearNetworkChanged() override { status_.isNetworkChanged = false; }
    std::optional<std::string> networkSSID() override { return status_.networkSSID; }
    void updateNetworkSSID() override { status_.updateNetworkSSID(); }

private:
    static NetworkStatus::Hooks hooks() {
        NetworkStatus::Hooks h;
        // The hooks capture nothing and look the screen up each time they run, so they can be
        // installed before a home screen exists and follow a change of screen.
        h.homeScreenExists = [] { return homeScreen() != nullptr; };
        h.handleNetworkChanged = [] {
            if (auto home = homeScreen()) home->handleNetworkChanged();
        };
        h.displayDeviceSettingDenied = [](int kind) {
            if (auto home = homeScreen()) home->DisplayDeviceSettingDenied(kind);
        };
        return h;
    }

    NetworkStatus status_;
    std::shared_ptr<kit::Reachability> monitor_;  // until initNetworkDetect hands it over
};

class StandardPhotoLibrary final : public PhotoLibraryAccess {
public:
    void requestAuth(PhotoAccessFlags& flags) override { SLPhotoManager::requestAuth(flags); }
};

class URLSessionHttp final : public HttpClient {
public:
    void get(const std::string& url, compat::Nanos timeout, bool ignoreCachedData,
             std::function<void(const Reply&)> done) override {
        kit::URLRequest request;
        request.url = url;
        request.timeoutInterval = timeout;
        if (ignoreCachedData) request.cachePolicy = kit::URLCachePolicy::ReloadIgnoringLocalCacheData;
        auto task = kit::URLSession::shared().dataTask(std::move(request), [done = std::move(done)](const kit::URLResult& r) {
            Reply reply;
            // This ok speaks for the transport alone: a 404 that arrives without an error gives ok
            // true with status 404. Callers must check status as well, as handleFetchReply does.
            reply.ok = !r.error;
            reply.error = r.error.message;
            reply.status = static_cast<int>(r.response.statusCode);
            reply.body = r.data;
            if (done) done(reply);
        });
        task->resume();
    }
};

// The tones of the program's resources ("sounds/<name>") through kit's system sounds.
class SystemToneSound final : public NotificationSound {
public:
    void vibrate() override {}
    bool play(const std::string& resourceName, std::function<void()> finished) override {
        // On either false return `finished` is dropped without being called, so the caller must
        // not count the tone as playing.
        if (!app::isPlainName(resourceName)) return false;
        // The new tone is created in a local first, so a file that cannot be opened leaves sound_
        // and the tone it holds untouched.
        auto sound = kit::SystemSound::create(kit::resourcePath("sounds/" + resourceName));
        if (!sound) return false;
        sound_ = std::move(sound);  // replaces the tone playing
        sound_->play(1, std::move(finished));
        return true;
    }

private:
    std::shared_ptr<kit::SystemSound> sound_;
};

}  // namespace

std::shared_ptr<NotificationSound> systemToneSound() { return std::make_shared<SystemToneSound>(); }

std::shared_ptr<NetworkStatusService> standardNetworkStatus(std::shared_ptr<kit::Reachability> monitor) {
    return std::make_shared<StandardNetworkStatus>(std::move(monitor));
}

AppServices standardServices() {
    AppServices s;
    s.tunnel = std::make_shared<NATTLibrary>();
    s.network = standardNetworkStatus();
    s.photoLibrary = std::make_shared<StandardPhotoLibrary>();
    s.http = std::make_shared<URLSessionHttp>();
    s.sound = systemToneSound();
    return s.withStandIns();
}
