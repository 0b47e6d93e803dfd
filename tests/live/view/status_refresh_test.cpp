// The refreshers the live view runs outside the frames' own buttons: a recorder channel's camera
// asked for once when PTZ is granted, the digital-PTZ notice once per entry, and the screen
// after a command the device took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "compat/Log.h"
#include "frame_test_host.h"
#include "app/DeviceSession.h"
#include "kit/Banner.h"
#include "kit/Window.h"
#include "live/client/frame_record.h"
#include "live/controls/PTZPanel.h"
#include "live/view/StatusRules.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/decode/view/ViewTestSupport.h"

using frame_test::LiveScreen;
using frame_test::runMainUntil;
using frame_test::testFolder;
using namespace livecontrols;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<AddrItem> recorderEntry(LiveScreen& screen, int webServerID) {
    auto item = std::make_shared<AddrItem>();
    item->setUuid("rec-" + std::to_string(webServerID));
    item->webServerID = uint16_t(webServerID);
    item->isDVRServer = 1;
    item->videoSupportCH = 4;
    item->loginState = 2;
    screen.view->setCurAddrItem(item);
    screen.view->setBReadyShow(true);
    return item;
}

void feedChannel(LiveScreen& screen, int channel, int frames) {
    const auto& clip = view_test::deviceClip(false, 176, 144);
    static uint32_t stamp = 0;
    for (int i = 0; i < frames; ++i) {
        auto f = frame_test::clipFrame(clip.units[size_t(i) % clip.units.size()], stamp += 40, 176, 144);
        f.bMultiSubChannel = uint8_t(channel);
        f.bStreamAttr = uint8_t(channel);
        GetBitstream(1, &f, screen.view->callbackToken());
    }
    kit::RunLoop::main().runUntilIdle();
}

// Notes the device requests the view makes (category/action); every one fails.
struct RequestHost : frame_test::TestHost {
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>&, void*, void*) override {
        std::lock_guard guard(savedLock);
        requests.push_back(std::to_string(category) + "/" + std::to_string(action));
        return 0;
    }
    std::vector<std::string> taken() {
        std::lock_guard guard(savedLock);
        return std::exchange(requests, {});
    }
    std::vector<std::string> requests;
};

}  // namespace

// Granted PTZ on an NVR channel whose camera is not known yet: the camera is asked for (once
// per channel and login), then the bar is built for it.
TEST(StatusRefresh, GrantedPTZAsksForARecorderChannelsCameraOnce) {
    compat::LogCapture quiet;
    auto host = std::make_shared<RequestHost>();
    LiveScreen screen(testFolder("status-refresh-type"), {0, 0, 480, 270}, host);
    recorderEntry(screen, liveview::kNvrServerFamily);
    feedChannel(screen, 2, 3);
    ASSERT_TRUE(screen.view->bPTZFunctionPermit);
    ASSERT_TRUE(screen.view->waitCommandsIdle(20s));
    kit::RunLoop::main().runUntilIdle();
    {
        auto record = screen.view->liveInfoRecord(1);
        EXPECT_EQ(record->cmdChannel, 2);
        EXPECT_EQ(record->capability.ch[1].bSpare0, 1) << "channel 2 marked asked for";
        EXPECT_EQ(record->capability.ch[0].bSpare0, 0);
    }
    // The camera's maker, then its capability (the device refuses; nothing more is asked).
    EXPECT_EQ(host->taken(), (std::vector<std::string>{"3/96", "10/0"}));
    // Another grant for the same channel asks nothing more.
    screen.view->updatePTZPanelStatus();
    ASSERT_TRUE(screen.view->waitCommandsIdle(20s));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(host->taken().empty());
}

// The notice that an NVR's record-stream digital PTZ acts on the recorder: once per entry, and
// only for that stream of an NVR.
TEST(StatusRefresh, DigitalPTZNoticeOncePerEntry) {
    compat::LogCapture quiet;
    LiveScreen screen(testFolder("status-refresh-notice"));
    auto window = kit::make<kit::Window>(kit::Rect{0, 0, 480, 320});
    window->addSubview(screen.view->view());
    struct Case {
        const char* name;
        int webServerID, streamPath;
        bool shown;
    } cases[] = {
        {"NVR, record stream", liveview::kNvrServerFamily, 2, true},
        {"NVR, live stream", liveview::kNvrServerFamily, 1, false},
        {"other recorder", 90, 2, false},
    };
    for (const Case& c : cases) {
        auto item = recorderEntry(screen, c.webServerID);
        item->streamPath = uint8_t(c.streamPath);
        if (screen.view->dptzBanner) screen.view->dptzBanner->hide();
        screen.view->showNVRDPTZAlert();
        const bool shown = screen.view->dptzBanner && screen.view->dptzBanner->isShowing();
        EXPECT_EQ(shown, c.shown) << c.name;
        if (!shown) continue;
        EXPECT_EQ(screen.view->dptzBanner->text(),
                  "DPTZ Operations are not independent from the remote site, and they may be recorded to the "
                  "recorder.");
        screen.view->dptzBanner->hide();
        screen.view->showNVRDPTZAlert();
        EXPECT_FALSE(screen.view->dptzBanner->isShowing()) << c.name << ": a second time";
    }
    screen.view->view()->removeFromSuperview();
}

// What a command the device took changes on screen and in the channel's row.
TEST(StatusRefresh, CommandsTakenRefreshTheChannelsState) {
    compat::LogCapture quiet;
    LiveScreen screen(testFolder("status-refresh-commands"));
    auto item = std::make_shared<AddrItem>();
    item->setUuid("cam-1");
    item->webServerID = 60;
    item->loginState = 2;
    screen.view->setCurAddrItem(item);
    screen.view->setBReadyShow(true);
    screen.view->setCommandSender([](ZKV::_tagZKV_CGIInfo&, std::string&) { return 1; });
    screen.view->bPTZFunctionPermit = true;
    {
        auto record = screen.view->liveInfoRecord(1);
        record->capability.bValid = 1;
        record->capability.bRereDiziSecurity = 1;
        ZKV::_tagZKV_CapabilityCH& row = record->capability.ch[0];
        row.bDPTZ = 1;
        row.bSmartZoom = 1;
        row.bFaceDetect = 1;
        row.focusZone.spare[1] = 1;
    }
    auto bar = screen.view->featureBar();
    ASSERT_TRUE(bar->UpdateButtonPosition());
    auto run = [&](int action, int param) {
        screen.view->sendDeviceCommand(action, param, 0, false, false, false);
        ASSERT_TRUE(screen.view->waitCommandsIdle(20s));
        kit::RunLoop::main().runUntilIdle();
    };
    // Digital PTZ on: smart zoom, face detection and focus zone end; its button shows it.
    run(22, 307);
    {
        auto record = screen.view->liveInfoRecord(1);
        const ZKV::_tagZKV_CapabilityCH& row = record->capability.ch[0];
        EXPECT_EQ(row.bDPTZOn, 1);
        EXPECT_EQ(row.bSmartZoom, 0);
        EXPECT_EQ(row.bFaceDetect, 0);
        EXPECT_EQ(row.focusZone.spare[1], 0);
    }
    ASSERT_TRUE(bar->layout().find(kTagDPTZ));
    EXPECT_TRUE(bar->layout().find(kTagDPTZ)->selected);
    // Arming: the security button follows the device record.
    ASSERT_TRUE(bar->layout().find(kTagSecurity));
    run(94, 1029);
    EXPECT_TRUE(bar->layout().find(kTagSecurity)->selected);
    run(94, 1029);
    EXPECT_FALSE(bar->layout().find(kTagSecurity)->selected);
    EXPECT_TRUE(screen.view->commandMessages.empty()) << testing::PrintToString(screen.view->commandMessages);
}

namespace {

// A thermal camera as the login-time queries see it: the login reply and the capability answer
// (profile 2 is the thermal one), the colour bar's bytes on request 36/0.
struct ThermalHost : RequestHost {
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& item, void* in,
                         void* ret) override {
        RequestHost::normalCGIRequest(category, action, item, in, ret);
        if (category == 0 && action == 0) return 1;
        if (category == 10 && action == 0) {
            auto* cap = static_cast<ZKV::_tagZKV_Capability*>(ret);
            cap->bValid = 1;
            cap->ch[0].thermalProfile = 2;
            return 1;
        }
        if (category == 36) return std::fputs("JPEG colour bar", static_cast<FILE*>(in)) >= 0 ? 1 : 0;
        return 0;
    }
};

}  // namespace

// The login-time queries of a camera streaming its thermal profile fetch the colour bar into
// the backup folder and mark the record; another profile fetches nothing.
TEST(StatusRefresh, ThermalProfileFetchesTheColourBar) {
    compat::LogCapture quiet;
    for (int profile : {2, 1}) {
        auto host = std::make_shared<ThermalHost>();
        const auto folder = testFolder("status-refresh-thermal-" + std::to_string(profile));
        LiveScreen screen(folder, {0, 0, 480, 270}, host);
        auto item = std::make_shared<AddrItem>();
        item->setUuid("thermal");
        item->webServerID = 60;
        item->loginState = 2;
        item->supportProfile = 1;
        item->profileIndex = uint8_t(profile);
        item->cgiAction = 0x001;
        screen.view->setCurAddrItem(item);
        std::filesystem::remove(folder / "thermal_tb_0.jpg");
        screen.view->startCGIThread(nullptr);
        ASSERT_TRUE(screen.view->waitCommandsIdle(20s));
        kit::RunLoop::main().runUntilIdle();
        const auto requests = host->taken();
        const bool asked = std::find(requests.begin(), requests.end(), "36/0") != requests.end();
        EXPECT_EQ(asked, profile == 2) << testing::PrintToString(requests);
        EXPECT_EQ(std::filesystem::exists(folder / "thermal_tb_0.jpg"), profile == 2) << profile;
        if (profile == 2) {
            std::ifstream file(folder / "thermal_tb_0.jpg");
            std::stringstream bytes;
            bytes << file.rdbuf();
            EXPECT_EQ(bytes.str(), "JPEG colour bar");
        }
        EXPECT_EQ(screen.view->liveInfoRecord(1)->bThermalColorBar, profile == 2 ? 1 : 0);
    }
}

namespace {

// Keeps the stream settings handed with request 3/4.
struct SettingsHost : RequestHost {
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& item, void* in,
                         void* ret) override {
        if (category == 3 && action == 4 && in) {
            std::lock_guard guard(savedLock);
            settings.push_back(*static_cast<const app::ResolutionRequest*>(in));
        }
        return RequestHost::normalCGIRequest(category, action, item, in, ret);
    }
    std::vector<app::ResolutionRequest> settings;
};

}  // namespace

// After the first frame the entry's stream settings go to the device: resolution and quality,
// its format, video mode 4 and the resolution used; an entry without a resolution sends nothing.
TEST(StatusRefresh, StreamSettingsSentAfterTheFirstFrame) {
    compat::LogCapture quiet;
    auto host = std::make_shared<SettingsHost>();
    LiveScreen screen(testFolder("status-refresh-settings"), {0, 0, 480, 270}, host);
    auto item = std::make_shared<AddrItem>();
    item->setUuid("cam-settings");
    item->webServerID = 60;
    item->loginState = 2;
    item->quality = 1;
    item->videoFMT = 1;
    screen.view->setCurAddrItem(item);
    for (int resolution : {0, 7}) {
        item->resolution = uint8_t(resolution);
        screen.view->updateResolution(item);
        ASSERT_TRUE(screen.view->waitCommandsIdle(20s));
    }
    EXPECT_EQ(host->taken(), std::vector<std::string>{"3/4"});
    std::lock_guard guard(host->savedLock);
    ASSERT_EQ(host->settings.size(), 1u);
    const app::ResolutionRequest& r = host->settings[0];
    EXPECT_EQ(r.resolution, 7);
    EXPECT_EQ(r.quality, 1);
    EXPECT_EQ(r.videoFormat, 1);
    EXPECT_EQ(r.videoMode, 4);
    EXPECT_EQ(r.onlyQuality, 0);
    EXPECT_EQ(r.unused, 0);
    EXPECT_EQ(r.onlyResolution, 1);
}
