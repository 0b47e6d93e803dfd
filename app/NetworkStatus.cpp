/*
 * Answers reachability questions from one monitor and turns its change notifications into effects.
 * Before initNetworkDetect installs that monitor, the availability queries give their good answers
 * and the network has no identity. A change runs updateReachability, which may start a probe
 * request or schedule the cellular warning. Once a home screen exists, the change also compares
 * the network's identity with networkSSID and reports a difference through the hooks.
 */
#include "app/NetworkStatus.h"

#include "compat/Log.h"
#include "kit/URLSession.h"

namespace {

using namespace std::chrono_literals;

const char* orNull(const std::optional<std::string>& text) { return text ? text->c_str() : "(null)"; }

// The result is ignored, so `done` means only that the attempt ended: a failed request reports it
// too.
void defaultURLConnection(const std::string& url, std::function<void()> done) {
    // The session keeps no cache, so there is none to clear before the probe.
    kit::URLRequest request;
    request.url = url;
    request.cachePolicy = kit::URLCachePolicy::ReloadIgnoringLocalCacheData;
    kit::URLSession::shared().dataTask(request, [done = std::move(done)](const kit::URLResult&) { done(); })->resume();
}

}  // namespace

std::optional<std::string> carrierText(const std::optional<CarrierInfo>& carrier) {
    // The technology decides: a known network code alone still gives nothing.
    if (!carrier || carrier->radioAccessTechnology.empty()) return std::nullopt;
    const std::string code = carrier->mobileNetworkCode.empty() ? "Unknown Network Code" : carrier->mobileNetworkCode;
    return code + "_" + carrier->radioAccessTechnology;
}

// The three home-screen hooks get no default, so each is tested before it is called; calling an
// empty std::function throws.
NetworkStatus::NetworkStatus(Hooks hooks) : hooks_(std::move(hooks)) {
    if (!hooks_.doURLConnection) hooks_.doURLConnection = defaultURLConnection;
    if (!hooks_.wifiInterfaces) hooks_.wifiInterfaces = [] { return kit::WiFiInfo::supportedInterfaces(); };
    if (!hooks_.carrierInfo) hooks_.carrierInfo = [] { return std::optional<CarrierInfo>(); };
}

// The delayed warning and the observer both capture a bare `this`, so they must be withdrawn here.
NetworkStatus::~NetworkStatus() {
    if (pendingAlert_) kit::RunLoop::main().cancel(pendingAlert_);
    observation_.remove();
    if (internetReach_) internetReach_->stopNotifier();
}

void NetworkStatus::initNetworkDetect(std::shared_ptr<kit::Reachability> monitor) {
    if (internetReach_) return;
    // Observing comes before startNotifier, so a change posted as soon as the monitor starts is
    // not missed.
    observation_ = kit::NotificationCenter::defaultCenter().addObserver(
        std::string(kit::kReachabilityChangedNotification),
        [this](const kit::Notification& notification) { reachabilityChanged(notification); });
    internetReach_ = monitor ? std::move(monitor) : kit::Reachability::forInternetConnection();
    if (!internetReach_->startNotifier()) vm_log_warning("???initNetworkDetect: network changes cannot be watched");
    updateReachability();
}

// Reachability is tested first: an unreachable path that also requires a connection gives 1, not
// 2.
NetworkAvailability NetworkStatus::networkAvailability() {
    if (!internetReach_) return kNetworkAvailable;
    const kit::ReachabilityFlags flags = internetReach_->flags();
    if (!flags.reachable) return kNetworkNotReachable;
    return flags.connectionRequired ? kNetworkConnectionRequired : kNetworkAvailable;
}

// kNotOnWifi covers having no network too, so it does not imply cellular.
WifiPath NetworkStatus::wifiPath() {
    if (!internetReach_) return kOnWifi;
    return internetReach_->currentReachabilityStatus() == kit::ReachabilityStatus::ReachableViaWiFi ? kOnWifi
                                                                                                     : kNotOnWifi;
}

bool NetworkStatus::isCloudAvailable() {
    return !internetReach_ || internetReach_->currentReachabilityStatus() != kit::ReachabilityStatus::NotReachable;
}

std::optional<std::string> NetworkStatus::getNetworkType() {
    if (!internetReach_) return std::nullopt;
    switch (internetReach_->currentReachabilityStatus()) {
    case kit::ReachabilityStatus::ReachableViaWiFi: return getWifiSsid(true);
    case kit::ReachabilityStatus::ReachableViaWWAN: return fetchCarrierInfo();
    default: return std::nullopt;
    }
}

std::optional<std::string> NetworkStatus::getWifiSsid(bool accessPointAddress) {
    vm_log("getWifiSsid");
    // Reading the network name needs no location permission here, unlike on a phone.
    const auto interfaces = hooks_.wifiInterfaces();
    if (interfaces.empty()) {
        vm_log("getWifiSsid abort");
        return std::nullopt;
    }
    // The last interface with a network wins: with networks A, none, B the answer is B.
    std::optional<std::string> answer;
    for (const auto& wifi : interfaces) {
        if (!wifi.network) continue;
        vm_log("network info -> {BSSID = %s; SSID = %s; interface = %s}", wifi.network->bssid.c_str(),
               wifi.network->ssid.c_str(), wifi.name.c_str());
        answer = accessPointAddress ? wifi.network->bssid : wifi.network->ssid;
    }
    return answer;
}

std::optional<std::string> NetworkStatus::fetchCarrierInfo() { return carrierText(hooks_.carrierInfo()); }

// Notes the current identity silently: isNetworkChanged stays as it is and no hook runs.
void NetworkStatus::updateNetworkSSID() { networkSSID = getNetworkType(); }

void NetworkStatus::updateReachability() {
    if (!internetReach_) return;
    if (internetReach_->connectionRequired() && !probe_->running) {
        // Set before the hook is called, because `done` may run at once and its false must not be
        // overwritten.
        probe_->running = true;
        // The lambda shares ownership of the flags instead of capturing `this`, so it may run
        // after this object is destroyed.
        hooks_.doURLConnection(probeURL, [probe = probe_] {
            probe->done = true;
            probe->running = false;
        });
        return;
    }
    if (internetReach_->currentReachabilityStatus() == kit::ReachabilityStatus::NotReachable &&
        internetReach_->alertFlag() && !isShowCellularAlert) {
        vm_log("isShowCellularAlert");
        isShowCellularAlert = true;
        pendingAlert_ = kit::RunLoop::main().postDelayed(1s, [this] {
            // The task has fired, so the destructor has nothing left to cancel.
            pendingAlert_ = 0;
            showCellularAlert();
        });
    }
}

void NetworkStatus::showCellularAlert() {
    // Tested when the delay ends, so a refusal made during that second still suppresses the
    // warning.
    if (hooks_.homeScreenExists && hooks_.homeScreenExists() && !isCancelCellularAlert &&
        hooks_.displayDeviceSettingDenied)
        hooks_.displayDeviceSettingDenied(4);
}

void NetworkStatus::reachabilityChanged(const kit::Notification& notification) {
    // The observer names no sender, so changes from other monitors are filtered out here.
    if (!internetReach_ || notification.object != internetReach_.get()) return;
    vm_log("reachabilityChanged enter：%d", kit::RunLoop::main().isCurrent() ? 1 : 0);
    updateReachability();
    // Leaving before the comparison keeps networkSSID as it was, so a later call can still detect
    // the change.
    if (!hooks_.homeScreenExists || !hooks_.homeScreenExists()) return;
    noteNetworkIdentity("reachabilityChanged enter");
}

void NetworkStatus::updateSSIDWhenActive() { noteNetworkIdentity("updateSSIDWhenActive"); }

void NetworkStatus::noteNetworkIdentity(const char* logPrefix) {
    const std::optional<std::string> identity = getNetworkType();
    if (identity == networkSSID) return;  // both absent, or both present and equal
    vm_log("%s：old = %s, new = %s", logPrefix, orNull(networkSSID), orNull(identity));
    // The flag and the identity are updated before the hook, so the home screen reads the new
    // state. Losing network A and regaining it counts as two changes.
    isNetworkChanged = true;
    networkSSID = identity;
    if (hooks_.handleNetworkChanged) hooks_.handleNetworkChanged();
}
