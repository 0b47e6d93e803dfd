// The login-time queries against the simulated device: the live view's query worker asks
// through a real device session, and the requests the device captured are compared with the
// sequence the entry's query bits and user level call for, in order.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "app/MultiItem.h"
#include "app/SnapshotLoop.h"
#include "compat/Clock.h"
#include "kit/RunLoop.h"
#include "live/view/LoginQueryRules.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"
#include "tests/app/session_support.h"
#include "tests/live/view/live_view_support.h"
#include "tests/support/DevSim.h"

using namespace std::chrono_literals;

namespace {

// The live view's host with the session's request dispatcher behind it; it records what the
// queries handed to the session's other services.
class QueryHost : public liveviewtest::RecordingHost, public liveview::LiveSessionHost {
public:
    QueryHost() : session(std::make_shared<testsupport::TestHost>(), nullptr) {}
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& item, void* in, void* ret) override {
        return session.normalCGIRequest(category, action, item, in, ret);
    }
    bool handleDVRTitle(const std::shared_ptr<AddrItem>& item, std::shared_ptr<app::DVRCameraTable> titles) override {
        note("titles " + std::string((*titles)[0].title));
        return true;
    }
    void displayHDDInfo(const std::string& text) override { note("hdd " + text); }
    void saveLoginCGIDB(const std::shared_ptr<AddrItem>&) override { note("saveLoginCGIDB"); }
    void updateAudioDB(const std::shared_ptr<AddrItem>&, int mode) override { note("updateAudioDB " + std::to_string(mode)); }
    void writeDeviceChannelTitle(const std::shared_ptr<AddrItem>&) override { note("writeDeviceChannelTitle"); }
    void startLoginThread(const std::shared_ptr<AddrItem>& item, const std::shared_ptr<MultiSubItem>&) override {
        note("loginThread " + item->name());
    }
    bool fmUpdateNotify() const override { return false; }
    bool exchangeVideoUpgradeFWAlert(bool shown) override { return std::exchange(upgradeAlert, shown); }
    void displayUpgradeAlert(const std::shared_ptr<AddrItem>& item) override {
        note("upgradeAlert " + std::string(item->pUpGradeFW()->chTargetVersion));
    }
    void showActivityView() override {}

    DeviceSession session;
    bool upgradeAlert = false;
};

std::string scenario() { return testsupport::readFile(VM_DEVSIM_SCENARIOS "/live-queries.json"); }

// The entry's address and account are the simulator's.
void reachDevSim(AddrItem& entry, const testsupport::DevSim& device) {
    entry.setIpAddress("127.0.0.1");
    entry.setPort(std::to_string(device.port()));
    entry.setUserName("admin");
    entry.setPassword("admin123");
}

// Runs the main loop (at most 10 s) until a worker's finishing hid the activity view.
bool runUntilActivityHidden(liveviewtest::RecordingHost& host) {
    const auto deadline = compat::now() + 10s;
    auto hidden = [&] {
        for (const auto& s : host.taken())
            if (s == "hideActivityView") return true;
        return false;
    };
    while (!hidden() && compat::now() < deadline) {
        kit::RunLoop::main().runUntilIdle();
        compat::sleepFor(5ms);
    }
    return hidden();
}

// The scenario with login-reply lines replaced ("Key=" prefix -> whole line, "" removes it) and
// lines added.
std::string withLogin(std::string text, const std::vector<std::pair<std::string, std::string>>& lines) {
    for (const auto& [key, line] : lines) {
        const std::string quoted = "\"" + key;
        const size_t at = key.empty() ? std::string::npos : text.find(quoted);
        if (at != std::string::npos) {
            const size_t end = text.find('"', at + 1);
            text.replace(at, end - at + 1, line.empty() ? "\"X-None=1\"" : "\"" + line + "\"");
        } else {
            const std::string anchor = "\"NewCapabilities=";
            const size_t place = text.find(anchor);
            text.insert(place, "\"" + line + "\", ");
        }
    }
    return text;
}

struct QueryCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> login;  // login reply changes
    uint16_t bits;
    std::function<void(AddrItem&)> entry;
    std::vector<std::string> requests;  // each a prefix of the captured target, in order
    std::vector<std::string> steps;     // what the host saw (in order, among others)
    std::function<void(const AddrItem&, VideoViewController&)> check;
};

class LoginQueries : public testing::TestWithParam<QueryCase> {};

// The recorder of these tests at the simulator, with query bits `bits`, shown by `view`.
std::shared_ptr<AddrItem> showRecorder(VideoViewController& view, const testsupport::DevSim& device, uint16_t bits,
                                       const std::function<void(AddrItem&)>& adjust = nullptr) {
    auto entry = std::make_shared<AddrItem>();
    entry->setUuid("5D3C0A10-0000-4000-8000-00000000DE31");
    entry->setName("Recorder");
    reachDevSim(*entry, device);
    entry->setMacAddress("00:11:22:33:44:66");
    entry->webServerID = 60;
    entry->isDVRServer = 1;
    entry->videoSupportCH = 4;
    if (adjust) adjust(*entry);
    entry->cgiAction = bits;
    view.setCurAddrItem(entry);
    view.setBReadyShow(true);
    return entry;
}

// Starts the query worker and runs the main loop (at most 10 s) until it has finished.
bool runQueries(VideoViewController& view, const AddrItem& entry) {
    view.maybeStartCGIThread(nullptr);
    if (!entry.bCGIThreadRun) return false;
    const auto deadline = compat::now() + 10s;
    while (entry.bCGIThreadRun && compat::now() < deadline) {
        kit::RunLoop::main().runUntilIdle();
        compat::sleepFor(5ms);
    }
    return !entry.bCGIThreadRun;
}

}  // namespace

TEST_P(LoginQueries, RequestsInOrderAndTheirResults) {
    const QueryCase& c = GetParam();
    testsupport::DevSim device(withLogin(scenario(), c.login));
    ASSERT_TRUE(device.ok()) << device.error();
    auto host = std::make_shared<QueryHost>();
    auto view = std::make_shared<VideoViewController>(host);
    auto entry = showRecorder(*view, device, c.bits, c.entry);
    view->liveInfoRecord(1)->streamFormat = 1;  // H.264, as the stream reported

    ASSERT_TRUE(runQueries(*view, *entry)) << device.log();
    EXPECT_EQ(entry->cgiAction, 0);

    std::vector<std::string> got;
    for (const auto& r : device.captured()) got.push_back(liveviewtest::target(r));
    ASSERT_EQ(got.size(), c.requests.size()) << testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].substr(0, c.requests[i].size()), c.requests[i]) << "request " << i;

    const auto steps = host->taken();
    size_t at = 0;
    for (const auto& want : c.steps) {
        while (at < steps.size() && steps[at].rfind(want, 0) != 0) ++at;
        EXPECT_LT(at, steps.size()) << "missing " << want << " in " << testing::PrintToString(steps);
    }
    if (c.check) c.check(*entry, *view);
    view->waitCommandsIdle(5s);
}

const char* const kLogin = "/Login.cgi?Username=admin&Password=admin123";
const char* const kCapability = "/cgi-bin/nobody/Capability.cgi?action=get";
const char* const kRecorderData = "/cgi-bin/user/Config.cgi?action=get&category=DVR.Device.*,DVR.Misc.Interface.*";
const char* const kTitles = "/cgi-bin/user/Config.cgi?action=get&category=DVR.Camera.*";
const char* const kStatus = "/cgi-bin/nobody/Status.cgi?action=get";
const char* const kAlarmOut = "/cgi-bin/user/IO.cgi?action=get&command=capacity";
const char* const kDoor = "/cgi-bin/supervisor/OverheadDoor.cgi?action=list";
constexpr uint16_t kRecorderBits = 0x1 | 0x2 | 0x8 | 0x10 | 0x40;

INSTANTIATE_TEST_SUITE_P(
    Entries, LoginQueries,
    testing::Values(
        // Every query of a recorder, in order; the door is refused (-63).
        QueryCase{"RecorderSupervisor", {}, kRecorderBits, [](AddrItem& e) { e.bShowTitle = 1; },
                  {kLogin, std::string(kCapability) + "&channel=1%202%203%204", kRecorderData, kTitles, kStatus, kAlarmOut, kDoor},
                  {"titles Front door", "writeDeviceChannelTitle"},
                  [](const AddrItem& e, VideoViewController& view) {
                      EXPECT_EQ(e.permitDoor, 0);
                      EXPECT_EQ(e.userLevelID, 0);
                      EXPECT_EQ(e.supportScenario, 1);  // bit 15 of "0,0,80,0"
                      auto record = view.liveInfoRecord(1);
                      EXPECT_EQ(record->capability.bValid, 1);
                  }},
        // A guest gets the login reply and the capability only, and no door.
        QueryCase{"Guest", {{"User-Level=", "User-Level=GUEST"}}, kRecorderBits, nullptr,
                  {kLogin, std::string(kCapability) + "&channel=1%202%203%204"}, {},
                  [](const AddrItem& e, VideoViewController&) {
                      EXPECT_EQ(e.userLevelID, 3);
                      EXPECT_EQ(e.permitDoor, 0);
                  }},
        // Another device behind the address: no further query, a full login follows.
        QueryCase{"ChangedMacAddress", {{"MAC-Address=", "MAC-Address=00:11:22:33:44:77"}}, kRecorderBits, nullptr,
                  {kLogin}, {"loginThread Recorder"},
                  [](const AddrItem& e, VideoViewController&) {
                      EXPECT_FALSE(e.bNeedFullRelogin);
                      EXPECT_EQ(e.bLoginUpdateDB, 1);
                  }},
        // A PTZ camera of an old family: no capability, its PTZ data instead.
        QueryCase{"CameraWithPTZ", {}, 0x1 | 0x2 | 0x8,
                  [](AddrItem& e) {
                      e.isDVRServer = 0;
                      e.webServerID = 24;
                  },
                  {kLogin, "/cgi-bin/user/Config.cgi?action=get&category=Camera.System.*", kStatus, kAlarmOut}, {},
                  nullptr},
        // An NVR's capability asks no channels; its video setting goes out with resolution code 9.
        QueryCase{"NVRVideoSetting", {{"AlarmOutControl=", ""}}, 0x1 | 0x4,
                  [](AddrItem& e) {
                      e.webServerID = 98;
                      e.resolution = 3;
                      e.quality = 1;
                  },
                  {kLogin, std::string(kCapability) + "&remote=2", "/cgi-bin/user/Config.cgi?action=set&Video.I0.H264.Resolution=4CIF"}, {}, nullptr},
        // A Wi-Fi recorder's supervisor: its free channels, then the capability.
        QueryCase{"WiFiNVR", {{"Product-ID-Minor=", "Product-ID-Minor=mt7628"}, {"AlarmOutControl=", ""}}, 0x1 | 0x80,
                  nullptr, {kLogin, "/cgi-bin/supervisor/WIFI.cgi?action=getFreeCH", std::string(kCapability)}, {},
                  [](const AddrItem& e, VideoViewController& view) {
                      EXPECT_EQ(e.bWiFiNVR, 1);
                      auto record = view.liveInfoRecord(1);
                      ASSERT_TRUE(record->capability.pWiFiChannel);
                      EXPECT_STREQ(record->capability.pWiFiChannel, "CH2,CH9");
                  }},
        // Damaged disks, a "P" release announced with notices off, and mute support.
        QueryCase{"DisksFirmwareAndMute",
                  {{"AlarmOutControl=", ""}, {"", "BrokenHDDList=hdd1&hdd3&"}, {"", "New-Version=2.5.0-P1"},
                   {"", "AudioMuteSupport=YES"}},
                  0x1, nullptr, {kLogin, std::string(kCapability)},
                  {"updateAudioDB 10", "hdd Recorder\nHDD(HDD1,HDD3) is damaged", "saveLoginCGIDB", "upgradeAlert 2.5.0-p1"},
                  [](const AddrItem& e, VideoViewController&) {
                      EXPECT_EQ(e.supportAudioMute, 1);
                      EXPECT_EQ(e.fwMark, 1);
                      EXPECT_EQ(e.chNewVersion(), "2.5.0-p1");  // the reply parser lowers it
                  }}),
    [](const testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

// The Wi-Fi recorder's camera removal: one Config.cgi set naming channel 7 in all ten places;
// on success the channel joins the free channels in order and the result is reported.
TEST(WiFiNVRRequests, RemovingACameraFreesItsChannel) {
    testsupport::DevSim device(scenario());
    ASSERT_TRUE(device.ok()) << device.error();
    auto host = std::make_shared<QueryHost>();
    auto view = std::make_shared<VideoViewController>(host);
    auto entry = std::make_shared<AddrItem>();
    entry->setName("Wi-Fi recorder");
    reachDevSim(*entry, device);
    entry->isDVRServer = 1;
    entry->bWiFiNVR = 1;
    view->setCurAddrItem(entry);
    {
        auto record = view->liveInfoRecord(1);
        record->capability.pWiFiChannel = new char[8];
        std::strcpy(record->capability.pWiFiChannel, "CH2,CH9");
    }
    view->startWiFiNVRRequest(3, 7);
    ASSERT_TRUE(runUntilActivityHidden(*host));
    const auto requests = device.captured();
    ASSERT_EQ(requests.size(), 1u);
    const std::string query = liveviewtest::target(requests[0]);
    EXPECT_EQ(query.substr(0, query.find('?')), "/cgi-bin/user/Config.cgi");
    size_t places = 0;
    for (size_t at = query.find("CH7."); at != std::string::npos; at = query.find("CH7.", at + 1)) ++places;
    EXPECT_EQ(places, 10u) << query;
    EXPECT_NE(query.find("NVR.Stream.Live.CH7.DependOnRecord=YES"), std::string::npos) << query;
    EXPECT_STREQ(view->liveInfoRecord(1)->capability.pWiFiChannel, "CH2,CH7,CH9");
    EXPECT_TRUE(view->bBaseAlertShow);
    view->waitCommandsIdle(5s);
}

// The access point read for a set-up page: the page in front hears the name and password.
TEST(WiFiNVRRequests, TheAccessPointReachesTheWebPageInFront) {
    testsupport::DevSim device(R"({"http": {"routes": [{"path": "/cgi-bin/supervisor/WIFI.cgi", "action": "getAPInfo",
        "body_lines": ["0", "OK", "Network.WIFI.AP.SSID=Cam AP", "Network.WIFI.AP.Password=pw 1"]}]}})");
    ASSERT_TRUE(device.ok()) << device.error();
    struct Page : app::WebPageSnapshotLink {
        std::vector<std::optional<std::pair<std::string, std::string>>> answers;
        void finishGetSSIDCGIThread(const std::optional<std::pair<std::string, std::string>>& ap) override {
            answers.push_back(ap);
        }
    };
    struct PageHost : QueryHost {
        std::shared_ptr<Page> page = std::make_shared<Page>();
        std::shared_ptr<app::WebPageSnapshotLink> webPageInFront() override { return page; }
    };
    auto host = std::make_shared<PageHost>();
    auto view = std::make_shared<VideoViewController>(host);
    auto entry = std::make_shared<AddrItem>();
    entry->setName("Camera");
    reachDevSim(*entry, device);
    view->setCurAddrItem(entry);
    view->startWiFiNVRRequest(35, 0);
    for (int i = 0; i < 1000 && host->page->answers.empty(); ++i) {
        kit::RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(host->page->answers.size(), 1u);
    EXPECT_EQ(host->page->answers[0], std::make_pair(std::string("Cam AP"), std::string("pw 1")));
    EXPECT_EQ(liveviewtest::target(device.captured().at(0)), "/cgi-bin/supervisor/WIFI.cgi?action=getAPInfo");
    view->waitCommandsIdle(5s);
}

namespace {

// A PTZ bar that accepts every layout, and a view that records what it disabled.
class AcceptingBar : public PTZBarLink {
public:
    bool UpdateButtonPosition() override { return true; }
    void initStatus(bool) override { ++resets; }
    void setPtzButtonStatus() override { ++buttons; }
    int resets = 0, buttons = 0;
};
class ChannelView : public VideoViewController {
public:
    using VideoViewController::VideoViewController;
    std::shared_ptr<PTZBarLink> ptzBar() const override { return bar; }
    void disablePtzCommand() override { ++disabled; }
    std::shared_ptr<AcceptingBar> bar = std::make_shared<AcceptingBar>();
    int disabled = 0;
};

// A recorder of web-server id 98 behind devsim, shown in single view on channel 2.
struct ChannelQueries {
    ChannelQueries() : device(scenario()) {
        entry->setName("NVR");
        reachDevSim(*entry, device);
        entry->isDVRServer = 1;
        entry->webServerID = 98;
        view->setCurAddrItem(entry);
        view->displayMode = 1;
        view->liveInfoRecord(1)->cmdChannel = 2;
    }
    // The worker's finishing ran; forgets what the host saw.
    bool finished() {
        const bool done = runUntilActivityHidden(*host);
        host->clear();
        return done;
    }
    std::vector<std::string> targets() {
        std::vector<std::string> got;
        for (const auto& r : device.captured()) got.push_back(liveviewtest::target(r));
        device.clearCaptured();
        return got;
    }

    testsupport::DevSim device;
    std::shared_ptr<QueryHost> host = std::make_shared<QueryHost>();
    std::shared_ptr<ChannelView> view = std::make_shared<ChannelView>(host);
    std::shared_ptr<AddrItem> entry = std::make_shared<AddrItem>();
};

const char* const kVendor2 = "/cgi-bin/user/Config.cgi?action=get&category=NVR.Camera.CH2.Vendor";

}  // namespace

// The shown channel's camera: vendor, capability and status of channel 2; an ONVIF camera of
// another maker; a Pelco-D channel gets preset kind 1 and the PTZ bar.
TEST(ChannelQueries, ShownChannelCameraTypeAndPTZ) {
    ChannelQueries q;
    ASSERT_TRUE(q.device.ok()) << q.device.error();
    q.view->bPTZFunctionPermit = true;
    q.view->startGetDeviceTypeThread(0, nullptr);
    ASSERT_TRUE(q.finished()) << q.device.log();
    const auto got = q.targets();
    ASSERT_EQ(got.size(), 3u) << testing::PrintToString(got);
    EXPECT_EQ(got[0], kVendor2);
    EXPECT_EQ(got[1].substr(0, std::strlen(kCapability)), kCapability);
    EXPECT_EQ(got[2].substr(0, std::strlen(kStatus)), kStatus);
    {
        auto record = q.view->liveInfoRecord(1);
        const auto* flags = reinterpret_cast<const uint8_t*>(&record->capability.ch[1]);
        EXPECT_EQ(flags[55], 1);  // ONVIF
        EXPECT_EQ(flags[57], 1);  // another maker
        EXPECT_EQ(flags[46], 1);  // status asked
        EXPECT_EQ(record->capability.bValid, 1);
    }
    // The devsim capability names no channel type: type 0 without functions keeps the kind.
    EXPECT_EQ(q.view->presetSetType.load(), 0);
    EXPECT_EQ(q.view->bar->resets, 1);
    EXPECT_EQ(q.view->bar->buttons, 1);
    EXPECT_TRUE(q.view->liveBar.ptz);
    EXPECT_EQ(q.view->disabled, 0);

    // A guest: the same queries, then PTZ refused.
    q.entry->userLevelID = 3;
    q.view->startGetDeviceTypeThread(0, nullptr);
    ASSERT_TRUE(q.finished());
    EXPECT_EQ(q.targets().size(), 3u);
    EXPECT_FALSE(q.view->bPTZFunctionPermit);
    EXPECT_EQ(q.view->disabled, 1);
    q.view->waitCommandsIdle(5s);
}

// The list form of a settings screen: the first time vendor, capability and detection
// settings; once the type is known only the detection settings. No PTZ decision.
TEST(ChannelQueries, ListFormAsksDetectionOnceTheTypeIsKnown) {
    ChannelQueries q;
    ASSERT_TRUE(q.device.ok()) << q.device.error();
    q.view->startGetDeviceTypeThread(3, nullptr);
    ASSERT_TRUE(q.finished()) << q.device.log();
    const char* const kDetection3 = "/cgi-bin/user/Config.cgi?action=get&category=Camera.Detection.*&operate=redirect&nvr_channel=3";
    auto got = q.targets();
    ASSERT_EQ(got.size(), 3u) << testing::PrintToString(got);
    EXPECT_EQ(got[0], "/cgi-bin/user/Config.cgi?action=get&category=NVR.Camera.CH3.Vendor");
    EXPECT_EQ(got[2], kDetection3);
    {
        auto record = q.view->liveInfoRecord(1);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&record->capability.ch[2])[0], 1);
        ASSERT_NE(record->capability.ch[2].pMaskArea, nullptr);
        EXPECT_STREQ(record->capability.ch[2].pMaskArea, "ff00ff");
    }
    q.view->startGetDeviceTypeThread(3, nullptr);
    ASSERT_TRUE(q.finished());
    got = q.targets();
    ASSERT_EQ(got.size(), 1u) << testing::PrintToString(got);
    EXPECT_EQ(got[0], kDetection3);
    EXPECT_EQ(q.view->bar->resets, 0);
    q.view->waitCommandsIdle(5s);
}

// The capability asked again for the audio buttons: one request without channels.
TEST(ChannelQueries, CapabilityAgain) {
    ChannelQueries q;
    ASSERT_TRUE(q.device.ok()) << q.device.error();
    q.view->startGetDeviceCapThread();
    ASSERT_TRUE(q.finished()) << q.device.log();
    const auto got = q.targets();
    ASSERT_EQ(got.size(), 1u) << testing::PrintToString(got);
    EXPECT_EQ(got[0].substr(0, std::strlen(kCapability)), kCapability);
    EXPECT_EQ(q.view->iNetworkRet.load(), 1);
    EXPECT_EQ(q.view->liveInfoRecord(1)->capability.bValid, 1);
    q.view->waitCommandsIdle(5s);
}

// The first layout hides the video-loss marks only while the login reply query is still to
// come; the query then stores what the device says. Other pending queries leave alone what
// the login stored (a recorder that draws no loss picture keeps its marks).
TEST(LossMarks, HiddenOnlyUntilTheLoginReplyAnswers) {
    const struct {
        const char* name;
        uint16_t bits;
        std::vector<std::pair<std::string, std::string>> login;
        int afterLayout, afterQueries;
    } cases[] = {
        {"login data read at login, titles and door pending", 0x10 | 0x40, {}, 0, 0},
        {"login reply pending, the device draws no loss picture", 0x1 | 0x10 | 0x40, {}, 1, 0},
        {"login reply pending, the device draws its loss picture", 0x1, {{"", "VlossImageSupport=YES"}}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::DevSim device(withLogin(scenario(), c.login));
        ASSERT_TRUE(device.ok()) << device.error();
        auto host = std::make_shared<QueryHost>();
        auto view = std::make_shared<VideoViewController>(host);
        auto entry = showRecorder(*view, device, c.bits);
        // What the login stored when it read the login data itself: no loss picture.
        view->liveInfoRecord(1)->bVlossShown = 1;

        view->viewLiveInitDisplay2(nullptr);
        EXPECT_EQ(view->liveInfoRecord(1)->bVlossImage, c.afterLayout);

        ASSERT_TRUE(runQueries(*view, *entry)) << device.log();
        EXPECT_EQ(view->liveInfoRecord(1)->bVlossImage, c.afterQueries);
        EXPECT_EQ(view->liveInfoRecord(1)->bVlossShown, c.afterQueries == 0);
        view->waitCommandsIdle(5s);
    }
}
