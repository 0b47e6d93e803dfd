// The application delegate's network status: one reachability monitor of the internet
// connection and the answers the rest of the program asks of it (is the network reachable, is
// the path Wi-Fi, may cloud requests be tried, which network is this), plus noticing a move to
// another network and the once-per-run warning that cellular data is off for the program.
//
// Main thread, except the probe request's completion, which only sets the two probe flags.
// What the home screen does (alerts, reconnecting) is reached through Hooks, so the delegate
// wires it once the home screen exists.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/NotificationCenter.h"
#include "kit/Reachability.h"
#include "kit/RunLoop.h"
#include "kit/WiFiInfo.h"

// The delegate's isNetworkAvailable answer. The codes are the program's own and are compared
// by callers: 0 is the good case, so test against kNetworkAvailable, never as a bool.
enum NetworkAvailability : int {
    kNetworkAvailable = 0,           // reachable and no connection to bring up (or no monitor yet)
    kNetworkNotReachable = 1,
    kNetworkConnectionRequired = 2,  // reachable once a connection is brought up
};

// The delegate's isWifiAvailable answer; 0 is again the good case.
enum WifiPath : int {
    kOnWifi = 0,  // the path is Wi-Fi (or there is no monitor yet)
    kNotOnWifi = 1,
};

// A cellular provider's facts, as a phone reports them.
struct CarrierInfo {
    std::string mobileNetworkCode;  // empty when not known
    std::string radioAccessTechnology;
};

// fetchCarrierInfo's text: "<code>_<technology>", the code "Unknown Network Code" when empty.
// Nothing without a provider or without a technology.
std::optional<std::string> carrierText(const std::optional<CarrierInfo>& carrier);

class NetworkStatus {
public:
    struct Hooks {
        // Whether the home screen (the delegate's addrView) exists.
        std::function<bool()> homeScreenExists;
        // The home screen's handleNetworkChanged.
        std::function<void()> handleNetworkChanged;
        // The home screen's DisplayDeviceSettingDenied: (kind 4: cellular data is off).
        std::function<void(int kind)> displayDeviceSettingDenied;
        // doURLConnection: one request for `url`; `done` runs (any thread) when it ends, whatever
        // the outcome. Default: a cache-ignoring GET on the shared URL session.
        std::function<void(const std::string& url, std::function<void()> done)> doURLConnection;
        // The Wi-Fi interfaces and their networks. Default: kit::WiFiInfo.
        std::function<std::vector<kit::WiFiInterface>()> wifiInterfaces;
        // The cellular provider. Default: none (no cellular data on this platform).
        std::function<std::optional<CarrierInfo>()> carrierInfo;
    };

    explicit NetworkStatus(Hooks hooks = {});
    // Cancels a scheduled warning; a probe under way finishes on its own.
    ~NetworkStatus();
    NetworkStatus(const NetworkStatus&) = delete;
    NetworkStatus& operator=(const NetworkStatus&) = delete;

    // Start-up: observes the monitor's change notification with reachabilityChanged, then
    // (initNetworkDetect, once) creates the monitor of the internet connection (or takes
    // `monitor`), starts its notifications and runs updateReachability.
    void initNetworkDetect(std::shared_ptr<kit::Reachability> monitor = nullptr);
    const std::shared_ptr<kit::Reachability>& internetReach() const { return internetReach_; }

    // isNetworkAvailable.
    NetworkAvailability networkAvailability();
    // isWifiAvailable.
    WifiPath wifiPath();
    // Cloud requests may be tried: no monitor yet, or the status is not "not reachable".
    bool isCloudAvailable();
    // The network's identity: on Wi-Fi the access point's hardware address, on cellular the
    // carrier text, otherwise (and without a monitor) nothing.
    std::optional<std::string> getNetworkType();
    // The Wi-Fi network name.
    std::optional<std::string> fetchSSIDInfo() { return getWifiSsid(false); }
    // false: the network name; true: the access point's hardware address.
    std::optional<std::string> getWifiSsid(bool accessPointAddress);
    std::optional<std::string> fetchCarrierInfo();

    void updateNetworkSSID();
    void updateSSIDWhenActive();
    void updateReachability();
    void reachabilityChanged(const kit::Notification& notification);
    void showCellularAlert();

    // The probe flags are set from the probe's completion thread.
    bool isURLProcess() const { return probe_->running.load(); }
    bool isURLDone() const { return probe_->done.load(); }

    bool isShowCellularAlert = false;    // the warning has been scheduled once
    bool isCancelCellularAlert = false;  // the user declined it (set by the home screen)
    std::optional<std::string> networkSSID;
    bool isNetworkChanged = false;       // read and cleared by the home screen
    // Any well-known public web server answering plain HTTP serves as the probe.
    std::string probeURL = "http://www.example.com/";

private:
    struct Probe {
        std::atomic<bool> running{false};
        std::atomic<bool> done{false};
    };
    // Steps 4 and 5 of a change: compares the identity with the one noted.
    void noteNetworkIdentity(const char* logPrefix);

    Hooks hooks_;
    std::shared_ptr<kit::Reachability> internetReach_;
    kit::Observation observation_;
    std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
    kit::RunLoop::TaskId pendingAlert_ = 0;
};
