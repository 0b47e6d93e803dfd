/*
 * Drives the network status through simulated monitors and checks its answers, its change reports,
 * its connection probe and its cellular warning. The fixture's hooks feed in Wi-Fi interfaces and
 * carrier data and record what the status reports back, so no test depends on the real network. A
 * test normally starts with a set of flags, alters the inputs, then posts a change and runs the
 * main loop before looking at the counters. The warning test also replaces the clock, because that
 * alert is delayed.
 */
#include "app/NetworkStatus.h"

#include <gtest/gtest.h>

#include <thread>

#include "compat/Log.h"
#include "kit/TestClock.h"
#include "tests/kit/test_peers.h"

namespace {

using namespace std::chrono_literals;
using kit::ReachabilityFlags;

// The sets differ by position: the second flag is set only where a connection is required, the
// third only for the two cellular sets. kCellularBlocked differs from kOffline in the third flag
// alone, and that is enough to bring up the cellular warning.
constexpr ReachabilityFlags kOffline{false, false, false};
constexpr ReachabilityFlags kWifi{true, false, false};
constexpr ReachabilityFlags kCellular{true, false, true};
constexpr ReachabilityFlags kNeedsConnection{true, true, false};
constexpr ReachabilityFlags kCellularBlocked{false, false, true};

kit::WiFiInterface wlan(const char* ssid, const char* bssid) {
    return kit::WiFiInterface{3, "wlan0", kit::WiFiNetwork{ssid, bssid}};
}

// The delegate's side of the network status, with the home screen and the probe recorded.
struct Fixture {
    std::vector<kit::WiFiInterface> wifi;
    std::optional<CarrierInfo> carrier;
    bool homeScreen = true;
    int networkChanges = 0;
    std::vector<int> deniedAlerts;
    std::vector<std::function<void()>> probes;  // completions of the probes started
    // Declared last so that everything its hooks touch is built before it and outlives it.
    NetworkStatus status;

    // The hooks read the fixture's members at the time of the call, so a test can swap the
    // interfaces, carrier or home screen state after construction and the next query sees the new
    // values.
    Fixture()
        : status(NetworkStatus::Hooks{
              [this] { return homeScreen; },
              [this] { ++networkChanges; },
              [this](int kind) { deniedAlerts.push_back(kind); },
              [this](const std::string&, std::function<void()> done) { probes.push_back(std::move(done)); },
              [this] { return wifi; },
              [this] { return carrier; },
          }) {}

    std::shared_ptr<kit::Reachability> start(ReachabilityFlags flags) {
        auto monitor = kit::Reachability::simulated(flags);
        status.initNetworkDetect(monitor);
        return monitor;
    }
    // A change as the monitor reports it, delivered on the main loop.
    void change(const std::shared_ptr<kit::Reachability>& monitor, ReachabilityFlags flags) {
        // The flags must be in place before the notification goes out, since the handler looks at
        // the monitor's state. Running the loop until idle makes the outcome readable as soon as
        // change() returns.
        monitor->simulate(flags);
        kit::NotificationCenter::defaultCenter().post(kit::kReachabilityChangedNotification, monitor.get());
        kit::RunLoop::main().runUntilIdle();
    }
};

TEST(NetworkStatus, AnswersKeepTheirCodesForEachKindOfPath) {
    // The three answers are listed separately because none follows from another: cellular is
    // available and has cloud but is not Wi-Fi, while a required connection has its own
    // availability code and no cloud. Before a monitor exists the answers are those of Wi-Fi.
    struct Case {
        const char* what;
        std::optional<ReachabilityFlags> flags;  // nothing: before start-up made the monitor
        NetworkAvailability available;
        WifiPath wifi;
        bool cloud;
    } cases[] = {
        {"no monitor yet", std::nullopt, kNetworkAvailable, kOnWifi, true},
        {"Wi-Fi", kWifi, kNetworkAvailable, kOnWifi, true},
        {"cellular", kCellular, kNetworkAvailable, kNotOnWifi, true},
        {"not reachable", kOffline, kNetworkNotReachable, kNotOnWifi, false},
        {"connection required", kNeedsConnection, kNetworkConnectionRequired, kNotOnWifi, false},
    };
    compat::LogCapture log;
    for (const auto& c : cases) {
        Fixture f;
        if (c.flags) f.start(*c.flags);
        EXPECT_EQ(f.status.networkAvailability(), c.available) << c.what;
        EXPECT_EQ(f.status.wifiPath(), c.wifi) << c.what;
        EXPECT_EQ(f.status.isCloudAvailable(), c.cloud) << c.what;
    }
}

TEST(NetworkStatus, IdentityIsTheAccessPointOnWifiAndTheCarrierOnCellular) {
    compat::LogCapture log;
    Fixture f;
    f.wifi = {wlan("Home", "aa:aa:aa:aa:aa:01")};
    f.carrier = CarrierInfo{"01", "LTE"};
    EXPECT_EQ(f.status.getNetworkType(), std::nullopt) << "no monitor yet";
    auto monitor = f.start(kWifi);
    EXPECT_EQ(f.status.getNetworkType(), "aa:aa:aa:aa:aa:01");
    EXPECT_EQ(f.status.fetchSSIDInfo(), "Home");
    monitor->simulate(kCellular);
    EXPECT_EQ(f.status.getNetworkType(), "01_LTE");
    // The interface list and the carrier are still filled in here, so the empty answer comes from
    // the monitor's flags and not from missing data.
    monitor->simulate(kOffline);
    EXPECT_EQ(f.status.getNetworkType(), std::nullopt);

    // The first interface has no network and has to be skipped, not taken as the end of the
    // search.
    f.wifi = {kit::WiFiInterface{4, "wlan1", std::nullopt}, wlan("Other", "aa:aa:aa:aa:aa:02")};
    EXPECT_EQ(f.status.getWifiSsid(false), "Other") << "the interface with a network answers";
    f.wifi.clear();
    EXPECT_EQ(f.status.getWifiSsid(true), std::nullopt);
    EXPECT_TRUE(log.contains("getWifiSsid abort"));
}

TEST(NetworkStatus, AChangeOfNetworkIdentityIsReportedOnce) {
    // The first step of each case only sets the baseline; its changed value is not read, as the
    // loop starts at step 1.
    struct Step {
        ReachabilityFlags flags;
        std::vector<kit::WiFiInterface> wifi;
        bool changed;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"another access point with the same network name",
         {{kWifi, {wlan("Home", "aa:aa:aa:aa:aa:01")}, false}, {kWifi, {wlan("Home", "aa:aa:aa:aa:aa:02")}, true}}},
        {"the same access point", {{kWifi, {wlan("Home", "aa:aa:aa:aa:aa:01")}, false},
                                   {kWifi, {wlan("Home", "aa:aa:aa:aa:aa:01")}, false}}},
        {"going offline from Wi-Fi, then staying offline",
         {{kWifi, {wlan("Home", "aa:aa:aa:aa:aa:01")}, false}, {kOffline, {}, true}, {kOffline, {}, false}}},
        {"coming back", {{kOffline, {}, false}, {kWifi, {wlan("Home", "aa:aa:aa:aa:aa:01")}, true}}},
    };
    compat::LogCapture log;
    for (const auto& c : cases) {
        Fixture f;
        f.wifi = c.steps[0].wifi;
        auto monitor = f.start(c.steps[0].flags);
        // Records the baseline identity. Without it the first comparison would be against no
        // identity, and even an unchanged access point would count as a change.
        f.status.updateNetworkSSID();
        for (size_t i = 1; i < c.steps.size(); ++i) {
            const int before = f.networkChanges;
            // Reset by hand before each step, so that a true value left from an earlier step can't
            // pass for this one.
            f.status.isNetworkChanged = false;
            // The interfaces are swapped before the change is delivered, because the handler
            // compares the identity it finds at that moment. With bssid ending 01 and then 02
            // under the same name, one change is reported.
            f.wifi = c.steps[i].wifi;
            f.change(monitor, c.steps[i].flags);
            EXPECT_EQ(f.networkChanges - before, c.steps[i].changed ? 1 : 0) << c.what << " step " << i;
            EXPECT_EQ(f.status.isNetworkChanged, c.steps[i].changed) << c.what << " step " << i;
            // The stored identity must follow even when it becomes empty; that is why staying
            // offline afterwards is no further change.
            EXPECT_EQ(f.status.networkSSID, f.status.getNetworkType()) << c.what << " step " << i;
        }
    }
}

TEST(NetworkStatus, IgnoresOtherMonitorsAndWaitsForTheHomeScreen) {
    compat::LogCapture log;
    Fixture f;
    f.wifi = {wlan("Home", "aa:aa:aa:aa:aa:01")};
    auto monitor = f.start(kWifi);
    // Both monitors use the same notification name, so only the sender passed with it tells them
    // apart.
    auto stranger = kit::Reachability::simulated(kOffline);
    kit::NotificationCenter::defaultCenter().post(kit::kReachabilityChangedNotification, stranger.get());
    EXPECT_EQ(f.networkChanges, 0);
    f.homeScreen = false;
    f.change(monitor, kWifi);
    EXPECT_EQ(f.networkChanges, 0) << "no home screen: the identity is not compared";
    EXPECT_EQ(f.status.networkSSID, std::nullopt);
    f.status.updateSSIDWhenActive();  // the home screen's own call compares regardless
    // Going from no stored identity to the access point counts as a change, although the flags
    // have been the same since start-up.
    EXPECT_EQ(f.networkChanges, 1);
    EXPECT_EQ(f.status.networkSSID, "aa:aa:aa:aa:aa:01");
}

TEST(NetworkStatus, OneProbeAtATimeWhileAConnectionIsRequired) {
    compat::LogCapture log;
    Fixture f;
    auto monitor = f.start(kNeedsConnection);
    ASSERT_EQ(f.probes.size(), 1u) << "start-up evaluates the monitor";
    EXPECT_TRUE(f.status.isURLProcess());
    // Leaving the state and entering it again makes the requirement new, so only the probe still
    // running holds back a second one.
    f.change(monitor, kOffline);
    f.change(monitor, kNeedsConnection);
    EXPECT_EQ(f.probes.size(), 1u) << "no second probe while one runs";
    // Calling the stored completion is what ends a probe here. The join makes sure that it has
    // finished before the flags are read.
    std::thread(f.probes[0]).join();  // the probe ends on another thread
    EXPECT_FALSE(f.status.isURLProcess());
    EXPECT_TRUE(f.status.isURLDone());
    f.change(monitor, kOffline);
    f.change(monitor, kNeedsConnection);
    EXPECT_EQ(f.probes.size(), 2u);
}

TEST(NetworkStatus, TheDefaultProbeEndsEvenWhenTheRequestFails) {
    // With a proxy set, the request would go to the proxy, which might answer, instead of failing
    // on loopback.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
    compat::LogCapture log;
    NetworkStatus status;
    status.probeURL = "http://127.0.0.1:9/";  // the discard port: nobody answers on loopback
    // The address has to be set before this call, because start-up evaluates the monitor and
    // starts the probe at once.
    status.initNetworkDetect(kit::Reachability::simulated(kNeedsConnection));
    EXPECT_TRUE(testpeers::eventually([&] { return status.isURLDone(); }));
    EXPECT_FALSE(status.isURLProcess());
}

TEST(NetworkStatus, CellularWarningIsShownOnceAfterASecond) {
    compat::LogCapture log;
    kit::TestClock clock;
    Fixture f;
    auto monitor = f.start(kCellularBlocked);
    EXPECT_TRUE(f.status.isShowCellularAlert);
    EXPECT_TRUE(log.contains("isShowCellularAlert"));
    // 900 ms and then 100 ms place the alert at the full second: not yet there at 0.9 s, there at
    // 1.0 s.
    clock.advance(900ms);
    EXPECT_TRUE(f.deniedAlerts.empty());
    clock.advance(100ms);
    EXPECT_EQ(f.deniedAlerts, std::vector<int>{4});
    f.change(monitor, kOffline);
    f.change(monitor, kCellularBlocked);
    clock.advance(2s);
    EXPECT_EQ(f.deniedAlerts.size(), 1u) << "once per run";

    Fixture declined;
    declined.start(kCellularBlocked);
    // Set after the warning was scheduled but before the second is over, so the cancellation must
    // still count when the delay ends.
    declined.status.isCancelCellularAlert = true;
    clock.advance(2s);
    EXPECT_TRUE(declined.deniedAlerts.empty());
}

TEST(CarrierText, JoinsCodeAndTechnology) {
    EXPECT_EQ(carrierText(std::nullopt), std::nullopt);
    EXPECT_EQ(carrierText(CarrierInfo{"01", "LTE"}), "01_LTE");
    // The parts are treated differently: a missing code is replaced by a fixed text, while a
    // missing technology leaves no identity at all.
    EXPECT_EQ(carrierText(CarrierInfo{"", "NR"}), "Unknown Network Code_NR");
    EXPECT_EQ(carrierText(CarrierInfo{"01", ""}), std::nullopt);
}

}  // namespace
