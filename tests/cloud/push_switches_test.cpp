// The push switches' part of the registration (the support check over a login read, the
// re-registration of every entry with video push on, the removal for the current notification)
// against the simulated device and push server, and the channel push screen's rows.
#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AddrItem.h"
#include "app/AppPushNotify.h"
#include "app/ConSocket.h"
#include "cloud/PushCHTableViewController.h"
#include "cloud/PushRegistrar.h"
#include "kit/RunLoop.h"
#include "kit/SevenSwitch.h"
#include "tests/support/DevSim.h"

namespace {

// Two push servers on separate listeners, with different keys, next to the device. Captures are
// kept per listener, so a test can tell which server was asked.
const char* kDeviceAndServer = R"({
  "listeners": [{"name": "http", "protocol": "http"}, {"name": "push", "protocol": "push"},
                {"name": "relay", "protocol": "push"}],
  "http": {"auth": {"user": "admin", "password": "admin123"}, "push": {},
           "routes": [{"path": "/cgi-bin/user/Config.cgi", "body_lines": ["0", "OK"]}]},
  "push": {"key": "q7k2lm9x"},
  "relay": {"key": "r3l4y"}
})";

std::vector<uint8_t> token() { return std::vector<uint8_t>(32, 0x11); }

// The default connectMethod of 2 keeps an entry out of the login read before re-registration;
// tests that want that read pass 0 with a cloud kind.
std::shared_ptr<AddrItem> entry(int port, const std::string& name, int32_t pushNotify, uint8_t kind = 0,
                                uint8_t connectMethod = 2) {
    auto e = std::make_shared<AddrItem>();
    e->setName(name);
    e->setIpAddress("127.0.0.1");
    e->setPort(std::to_string(port));
    e->setUserName("admin");
    e->setPassword("admin123");
    e->setMacAddress("00:1A:2B:3C:4D:5E");
    e->pushNotify = pushNotify;
    e->pushMethod = 1;  // the device's own notifier: its requests name the machine in clear
    e->deviceKind = kind;
    e->connectMethod = connectMethod;
    return e;
}

// Cuts "GET /cgi-bin/GetKey.cgi?MAC=x HTTP/1.1" to "/cgi-bin/GetKey.cgi". It counts on a query
// being there, since without a question mark the rest of the request would be kept.
std::vector<std::string> paths(const testsupport::DevSim& sim, const std::string& listener) {
    std::vector<std::string> out;
    for (const std::string& r : sim.captured(listener)) {
        const size_t start = r.find(' ') + 1;
        out.push_back(r.substr(start, r.find_first_of("?", start) - start));
    }
    return out;
}

TEST(PushSupport, VerdictFromTheLoginRead) {
    struct Case {
        const char* name;
        int readResult;
        // Without a verdict pointer only video push counts, so supported status push still gives
        // -8. With one, either kind is enough for a result of 1, and the verdict reports status
        // push separately as 1 or -30.
        bool pushSupported, statusSupported, withVerdict, on;
        // A read result of -21 is treated as a login. -64 is returned when switching on, but
        // switching off with it gives 1, so a refused account does not keep push from being turned
        // off. Another failure such as -7 is returned unchanged.
        int result, verdict;  // verdict: -99 untouched
        // Only the two rows that find video push and ask for no verdict change it to 0; in the
        // others it keeps -1.
        int32_t isGuard;      // after the check (starts at -1)
    } cases[] = {
        {"video push supported clears the guard", 1, true, false, false, true, 1, -99, 0},
        {"video push not supported", 1, false, true, false, true, -8, -99, -1},
        {"old device answer counts as a login", -21, true, false, false, true, 1, -99, 0},
        {"status push supported", 1, false, true, true, true, 1, 1, -1},
        {"status push not supported, video is", 1, true, false, true, true, 1, -30, -1},
        {"neither push kind", 1, false, false, true, true, -8, -30, -1},
        {"refused account while switching on", -64, true, true, true, true, -64, -99, -1},
        {"refused account while switching off", -64, true, true, true, false, 1, 1, -1},
        {"connection failure is handed on", -7, true, true, false, true, -7, -99, -1},
    };
    cloud::PushRegistrar registrar({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = entry(1, "Front", 0, 0, 0);
        e->isSupportSystemNotify = c.statusSupported ? 1 : 0;
        bool asked = false;
        // Stands in for the login, so nothing is sent. It reports video push through the push
        // pointer, while status support is read from the entry itself.
        const PushLoginRead read = [&](const std::shared_ptr<AddrItem>& item, bool wait, bool save, bool* push) {
            // The read must be asked for this very entry, with waiting and saving both on. The
            // re-registration test further down expects both off.
            asked = item == e && wait && save;
            // The tunnel leg of this read may only use the relay.
            EXPECT_EQ(item->pConnectInfo()->bForceRelay, 1);
            *push = c.pushSupported;
            return c.readResult;
        };
        int verdict = -99;
        // A null pointer is passed when no verdict is wanted, so the -99 set above must survive.
        EXPECT_EQ(registrar.getPushNotifySupportFromServer(e, c.withVerdict ? &verdict : nullptr, c.on, read), c.result);
        EXPECT_TRUE(asked);
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(e->isGuard, c.isGuard);
    }
}

// Entries with pushNotify 0 are skipped, and 2 counts as on just like 1. The plain entries are
// registered without a read.
TEST(PushSupport, UpdateServerPushNotifyReRegistersEveryEntryWithVideoPushOn) {
    testsupport::DevSim sim(kDeviceAndServer);
    ASSERT_TRUE(sim.ok()) << sim.error();
    cloud::PushRegistrar registrar({});
    registrar.deliverDeviceToken(token());
    const int port = sim.port("http");
    // Kept in a variable so that the read below can recognise it by pointer and let just this one
    // fail.
    auto cloudDown = entry(port, "Cloud down", 1, 1, 0);
    const std::vector<std::shared_ptr<AddrItem>> entries = {
        entry(port, "Relay on", 1), entry(port, "Off", 0), entry(port, "Notifier on", 2), cloudDown,
        entry(port, "Cloud up", 1, 2, 0)};
    std::vector<std::string> read;
    registrar.updateServerPushNotifyThread(entries, [&](const std::shared_ptr<AddrItem>& e, bool wait, bool save, bool*) {
        read.push_back(e->name());
        EXPECT_FALSE(wait);
        EXPECT_FALSE(save);
        // A failed read drops the entry without stopping the run: "Cloud up", the last in the
        // list, is still registered.
        return e == cloudDown ? -7 : 1;
    });
    // Only cloud entries reached through the connect race are read first.
    EXPECT_EQ(read, (std::vector<std::string>{"Cloud down", "Cloud up"}));
    std::vector<std::string> names;
    for (const std::string& r : sim.captured("http")) {
        EXPECT_NE(r.find("action=ON"), std::string::npos);
        // 12 is the length of "MachineName=", so the position is that of the name itself, still
        // with %20 for the space.
        const size_t at = r.find("MachineName=") + 12;
        names.push_back(r.substr(at, r.find('&', at) - at));
    }
    // The requests follow the order of the list, so this comparison checks the order as well as
    // the selection.
    EXPECT_EQ(names, (std::vector<std::string>{"Relay%20on", "Notifier%20on", "Cloud%20up"}));
}

TEST(PushSupport, RemovalForTheCurrentNotificationGoesToItsPushServer) {
    testsupport::DevSim sim(kDeviceAndServer);
    ASSERT_TRUE(sim.ok()) << sim.error();
    cloud::PushRegistrar::Config config;
    config.pushServer = "127.0.0.1:" + std::to_string(sim.port("push"));
    cloud::PushRegistrar registrar(config);
    registrar.deliverDeviceToken(token());
    struct Case {
        const char* name;
        bool withServer;
        const char* listener;
        const char* path;
    } cases[] = {
        {"the relaying server that came with it", true, "relay", "/cgi-bin/RemoveNotifyDevice.cgi"},
        {"the configured server", false, "push", "/cgi-bin/PushNotifyDBRemove.cgi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearCaptured();
        AppPushNotify n;
        n.macAddr = "00:1A:2B:3C:4D:5E";
        // A notification that names its server is answered there. Without one the fields keep
        // their defaults and the configured server is used, with a different removal program.
        if (c.withServer) {
            n.smsServer = "127.0.0.1";
            n.smsPort = sim.port("relay");
        }
        // The removal runs in the background and calls back when done. The promise has to outlive
        // that callback, which is why the wait comes before the end of the loop body.
        std::promise<void> done;
        registrar.removePushNotifyDB(n, [&] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
        // The whole list is compared, so exactly one key request and one removal may reach this
        // listener.
        EXPECT_EQ(paths(sim, c.listener), (std::vector<std::string>{"/cgi-bin/GetKey.cgi", c.path}));
    }
}

// --- The channel push screen's rows, over a host that sends nothing.

class QuietHost final : public cloud::PushCHHost {
public:
    int normalCGIRequest(int, int, const std::shared_ptr<AddrItem>&, void*, void*) override { return 0; }
    // Drops the task without running it, so a request started by the screen never finishes. The
    // busy state checked in the last test depends on that.
    void startTask(std::function<void()>) override {}
    bool isPad() const override { return pad; }
    bool pad = false;
};

TEST(PushCHScreen, RowsPerChannelLimit) {
    struct Case {
        // The smaller of channels and max, where a max of 0 sets no limit: 16 and 8 give 8, 16 and
        // 0 give 16. 64 is the upper bound, so 200 channels still give 64 rows.
        int channels, max, rows;
    } cases[] = {{16, 8, 8}, {16, 0, 16}, {16, 16, 16}, {16, 17, 16}, {1, 0, 1}, {64, 0, 64}, {200, 0, 64}};
    auto host = std::make_shared<QuietHost>();
    for (const Case& c : cases) {
        auto e = std::make_shared<AddrItem>();
        e->videoSupportCH = uint8_t(c.channels);
        e->bPushNotifyMaxCH = uint8_t(c.max);
        auto screen = kit::make<cloud::PushCHTableViewController>(host, e);
        EXPECT_EQ(screen->rowCount(), c.rows) << c.channels << " channels, max " << c.max;
    }
}

TEST(PushCHScreen, TitlesSwitchesAndBusyState) {
    auto host = std::make_shared<QuietHost>();
    auto e = std::make_shared<AddrItem>();
    e->videoSupportCH = 4;
    auto titles = app::newDVRCameraTable();
    // Only the second channel gets a title. Row 0 has none and falls back to "CH1", counted from 1
    // while rows count from 0.
    std::snprintf((*titles)[1].title, sizeof(*titles)[1].title, "%s", "Yard");
    e->setPDVRCamera(titles);
    auto made = kit::make<cloud::PushCHTableViewController>(host, e);
    cloud::PushCHTableViewController& screen = *made;
    EXPECT_EQ(screen.rowTitle(0), "CH1");
    EXPECT_EQ(screen.rowTitle(1), "Yard");
    EXPECT_EQ(cloud::pushCHTitle(), "Push Notification");

    kit::SevenSwitch control;
    // 2 and 63 are valid rows. 64 and -1 lie just outside the 64 possible ones and must be
    // ignored, not written past the ends of pushValue.
    for (const int row : {2, 63, 64, -1}) {
        control.cellRow = row;
        control.setOn(true);
        screen.pushSwitched(control);
    }
    EXPECT_EQ(screen.pushValue[2], 1);
    EXPECT_EQ(screen.pushValue[63], 1);
    // Exactly two values are set, so the two rows outside the range did not change another
    // channel's value either.
    EXPECT_EQ(std::count(screen.pushValue.begin(), screen.pushValue.end(), 1), 2);

    EXPECT_TRUE(screen.canHandlePushNotification());
    // Starts a request that the quiet host never completes. While it is pending the screen refuses
    // push notifications.
    screen.applyAction(nullptr);
    EXPECT_FALSE(screen.canHandlePushNotification());
    // Closing while a request runs takes the busy state down.
    screen.closeSelf();
    EXPECT_TRUE(screen.bClose);
    EXPECT_TRUE(screen.canHandlePushNotification());
}

}  // namespace
