// End to end, headless: the whole program (home screen, login, the one live view it keeps)
// visits one simulated device after another in one run. Whatever the first visit leaves (its
// tiles, menus, panels, flags, permissions) must not reach the next: the second device opens as
// it does from a fresh start.
#include <gtest/gtest.h>

#include <ctime>

#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "kit/Render.h"
#include "kit/Screen.h"
#include "live/controls/BarRules.h"
#include "live/controls/DropMenuView.h"
#include "live/controls/LivePanelView.h"
#include "live/controls/PTZPanelRules.h"
#include "live/controls/PTZPanelView.h"
#include "live/controls/PanelState.h"
#include "live/view/VideoViewController.h"
#include "tests/support/DevSim.h"
#include "tests/ui/home/home_live_support.h"

using namespace homelive;

namespace {

const char* const kRecorderUUID = "5D3C0A10-0000-4000-8000-00000000DE98";
const char* const kCameraUUID = "5D3C0A10-0000-4000-8000-00000000DE99";
constexpr int kRecorderRow = 0, kCameraRow = 1;

std::string localTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &tm);
    return text;
}

// The 4-channel recorder whose channels come one by one, every channel red; it also keeps
// recordings of the last hours, so that its menu's Playback opens the calendar.
std::string recorderScenario(const std::string& clip) {
    auto value = compat::parseJson(perChannelRecorderScenario({clip}));
    if (!value) return {};
    auto& root = *value->asObject();
    (*(*root["listeners"].asArray())[0].asObject())["recorder"] = "rec";
    const std::time_t now = std::time(nullptr);
    compat::JsonObject channels;
    for (int n = 1; n <= 4; ++n)
        channels[std::to_string(n)] = compat::JsonObject{
            {"ranges", compat::JsonArray{compat::JsonArray{localTime(now - 3 * 3600), localTime(now - 600)}}}};
    root["rec"] = compat::JsonObject{
        {"user", "admin"},
        {"password", "admin123"},
        {"status_lines", true},
        {"product", compat::JsonObject{{"Product-Name", "NVR 4CH"}, {"Product-ID", "NVR"}, {"Product-ID-Minor", "nv4"},
                                       {"Firmware-Version", "3.1.0"}}},
        {"download_method", 1},
        {"login_extra", compat::JsonArray{"Video-NbrOfSources=4", "User-Level=SUPERVISOR"}},
        {"channels", channels}};
    return compat::writeJson(*value);
}

// A pixel of the picture's colour: the recorder's channels are red, the camera blue.
bool reddish(const kit::RGBA8& p) { return p.r > 150 && p.g < 90 && p.b < 90; }
bool bluish(const kit::RGBA8& p) { return p.b > 150 && p.r < 90 && p.g < 90; }

class SecondDevice : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeClip(dir / "red.h264", "color=c=red", 640, 360, 2));
        ASSERT_TRUE(makeClip(dir / "blue.h264", "color=c=blue", 640, 360, 2));
        recorder = std::make_unique<testsupport::DevSim>(recorderScenario(dir / "red.h264"));
        camera = std::make_unique<testsupport::DevSim>(
            singleStreamScenario("login-ipcam-ptz.json", dir / "blue.h264", 640, 360));
        ASSERT_TRUE(recorder->ok()) << recorder->error();
        ASSERT_TRUE(camera->ok()) << camera->error();
        writeAddressBook(dir,
                         {{kRecorderUUID, "Simulated NVR", recorder->port()},
                          {kCameraUUID, "Simulated PTZ camera", camera->port()}},
                         false);
        program = std::make_unique<Program>(dir);
        ASSERT_EQ(program->home->list().size(), 2u);
    }
    void TearDown() override {
        if (program && program->navigation->viewControllers().size() > 1)
            program->navigation->popToRootViewController(false);
        if (program) pumpUntil([&] { return program->home->session().runningWorkers() == 0; }, 10);
        program.reset();
        kit::Screen::main().setOrientation(kit::Orientation::Portrait);
    }

    VideoViewController* liveOnTop() {
        return dynamic_cast<VideoViewController*>(program->navigation->topViewController());
    }
    std::string logText() {
        std::string lines;
        for (const std::string& line : log.lines()) lines += line + "\n";
        return lines;
    }

    // Taps the row and waits for the live view with its first picture and its login-time
    // queries done (the bottom bar and the menu then stand as the device leaves them).
    VideoViewController* open(int row) {
        program->tapRow(row);
        auto entry = program->home->list()[size_t(row)];
        VideoViewController* live = nullptr;
        const bool shown = pumpUntil(
            [&] {
                live = liveOnTop();
                return live && live->myView && live->myView->bGetFirstImage && entry->loginState == 5 &&
                       entry->cgiAction == 0 && !entry->bCGIThreadRun;
            },
            15);
        EXPECT_TRUE(shown) << "row " << row << "\n" << logText();
        return shown ? live : nullptr;
    }
    // The recorder with its four tiles drawn.
    VideoViewController* openRecorder() {
        VideoViewController* live = open(kRecorderRow);
        if (!live) return nullptr;
        const bool tiled = pumpUntil(
            [&] {
                if (live->myView->groupCount() != 4) return false;
                for (int tile = 0; tile < 4; ++tile)
                    if (live->myView->getDVRIndepView(tile)->contents().isNull()) return false;
                return true;
            },
            10);
        EXPECT_TRUE(tiled);
        return tiled ? live : nullptr;
    }
    // Back to the list, as the navigation bar's Back does, and the session wound down.
    void back() {
        program->navigation->popToRootViewController(false);
        auto& home = *program->home;
        ASSERT_TRUE(pumpUntil([&] { return home.iViewState() == 0 && home.session().runningWorkers() == 0; }, 10));
    }

    // Pixels of the picture's colours in the video area as the screen shows it.
    struct Colours {
        int red = 0, blue = 0;
    };
    Colours coloursOnScreen(VideoViewController& live) {
        const kit::Image screen = kit::renderScreen(1);
        const kit::Rect area = live.backView->convertRectTo(live.backView->bounds(), nullptr);
        Colours c;
        for (int y = int(area.minY()); y < int(area.maxY()); y += 2)
            for (int x = int(area.minX()); x < int(area.maxX()); x += 2) {
                const kit::RGBA8 p = screen.pixel(x, y);
                c.red += reddish(p);
                c.blue += bluish(p);
            }
        return c;
    }

    // The camera as it opens from a fresh start: its own picture alone under its title, no
    // menu down, and its PTZ: the bar opens and its buttons reach the camera. Back leaves it.
    void expectCameraAsFresh(VideoViewController& live) {
        EXPECT_EQ(live.navigationItem().title(), "Simulated PTZ camera");
        EXPECT_EQ(live.myView->groupCount(), 0) << "the recorder's tiles are gone";
        EXPECT_TRUE(pumpUntil(
            [&] {
                const Colours c = coloursOnScreen(live);
                return c.red == 0 && c.blue > 5000;
            },
            5))
            << "red " << coloursOnScreen(live).red << ", blue " << coloursOnScreen(live).blue;
        EXPECT_FALSE(live.bDropViewShow());
        EXPECT_TRUE(!live.dropView || !live.dropView->superview()) << "the menu is not left on the view";
        EXPECT_EQ(live.getSecondPanel(), livecontrols::kPanelNone);

        kit::Button* ptz = live.livePanel->button(livecontrols::kBarPTZ);
        ASSERT_TRUE(ptz);
        ASSERT_TRUE(ptz->isEnabled()) << "the camera's PTZ button";
        ASSERT_TRUE(program->tapOn(*ptz));
        ASSERT_TRUE(
            pumpUntil([&] { return live.getSecondPanel() == livecontrols::kPanelPTZ && !live.bAnimation(); }, 5));
        auto bar = std::dynamic_pointer_cast<livecontrols::PTZPanelView>(live.ptzPanel);
        ASSERT_TRUE(bar);
        kit::Button* autoPan = bar->button(livecontrols::kTagAutoPan);
        ASSERT_TRUE(autoPan && autoPan->isEnabled()) << "the bar offers the camera's auto pan";
        camera->clearCaptured();
        ASSERT_TRUE(program->tapOn(*autoPan));
        EXPECT_TRUE(camera->waitForCaptured(1)) << "the camera got no PTZ command";

        // Back is there to be tapped.
        kit::NavigationBar& navBar = program->navigation->navigationBar();
        ASSERT_TRUE(navBar.backButton());
        ASSERT_TRUE(program->tapOn(*navBar.backButton()));
        EXPECT_TRUE(pumpUntil(
            [&] { return program->home->iViewState() == 0 && !program->navigation->isTransitioning(); }, 5))
            << "Back did not leave";
    }

    apptest::TempDir dir;
    std::unique_ptr<testsupport::DevSim> recorder, camera;
    compat::LogCapture log;
    std::unique_ptr<Program> program;
};

}  // namespace

// The roads that reach a second device: straight Back, or through the recorder's playback
// (its menu's Playback, the calendar, Back). The recorder's four tiles and its menu must not
// stay over the camera, and the camera keeps its PTZ.
class SecondDeviceRoad : public SecondDevice, public testing::WithParamInterface<bool> {};

TEST_P(SecondDeviceRoad, TheCameraAfterTheRecorderShowsOnlyItselfWithItsPTZ) {
    const bool throughPlayback = GetParam();
    VideoViewController* live = openRecorder();
    ASSERT_TRUE(live);
    if (throughPlayback) {
        ASSERT_TRUE(program->tapOn(*program->navigation->navigationBar().itemViews().back()));  // the menu
        ASSERT_TRUE(pumpUntil([&] { return live->bDropViewShow() && !live->bAnimation(); }, 5));
        ASSERT_TRUE(program->tapOn(live->dropView->button(1)));  // Playback
        ASSERT_TRUE(pumpUntil(
            [&] {
                auto* top = program->navigation->topViewController();
                return top && top != live && top != program->home.get();
            },
            10))
            << "the playback screen did not open";
    }
    back();

    live = open(kCameraRow);
    ASSERT_TRUE(live);
    expectCameraAsFresh(*live);
}

INSTANTIATE_TEST_SUITE_P(Roads, SecondDeviceRoad, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ThroughPlayback" : "StraightBack");
                         });

namespace {

// What the camera's visit leaves open when the user goes Back.
enum class LeftOpen { PTZBarAndPresetPanel, MenuAndInformation, LandscapeSideBar };

}  // namespace

class NextDevicePanels : public SecondDevice, public testing::WithParamInterface<LeftOpen> {};

TEST_P(NextDevicePanels, TheNextDeviceShowsNoPanelOfTheLast) {
    VideoViewController* live = open(kCameraRow);
    ASSERT_TRUE(live);
    int thirdPanel = livecontrols::kPanelNone;
    switch (GetParam()) {
    case LeftOpen::PTZBarAndPresetPanel: {
        ASSERT_TRUE(program->tapOn(*live->livePanel->button(livecontrols::kBarPTZ)));
        ASSERT_TRUE(pumpUntil([&] { return live->getSecondPanel() == livecontrols::kPanelPTZ && !live->bAnimation(); }, 5));
        auto bar = std::dynamic_pointer_cast<livecontrols::PTZPanelView>(live->ptzPanel);
        ASSERT_TRUE(bar && bar->button(livecontrols::kTagPreset));
        ASSERT_TRUE(program->tapOn(*bar->button(livecontrols::kTagPreset)));
        ASSERT_TRUE(pumpUntil([&] { return live->getThirdPanel() != livecontrols::kPanelNone && !live->bAnimation(); }, 5));
        thirdPanel = live->getThirdPanel();
        ASSERT_TRUE(live->toolbar(thirdPanel));
        break;
    }
    case LeftOpen::MenuAndInformation:
        ASSERT_TRUE(program->tapOn(*program->navigation->navigationBar().itemViews().back()));
        ASSERT_TRUE(pumpUntil([&] { return live->bDropViewShow() && !live->bAnimation(); }, 5));
        ASSERT_TRUE(program->tapOn(live->dropView->button(livecontrols::kDropInfo)));
        ASSERT_TRUE(pumpUntil([&] { return live->bInfoPanelShow(); }, 5));
        break;
    case LeftOpen::LandscapeSideBar:
        ASSERT_TRUE(program->window->deviceDidRotate(kit::Orientation::LandscapeLeft));
        ASSERT_TRUE(pumpUntil([&] { return !live->myView->bPortraitOrientation; }, 5));
        live->toggleLivePanel();
        ASSERT_TRUE(pumpUntil([&] { return live->bLivePanelShow; }, 5));
        break;
    }
    back();
    if (GetParam() == LeftOpen::LandscapeSideBar) program->window->deviceDidRotate(kit::Orientation::Portrait);

    live = openRecorder();
    ASSERT_TRUE(live);
    EXPECT_EQ(live->getSecondPanel(), livecontrols::kPanelNone);
    EXPECT_EQ(live->getThirdPanel(), livecontrols::kPanelNone);
    if (thirdPanel) {
        EXPECT_FALSE(live->toolbar(thirdPanel)) << "the preset panel is gone";
    }
    EXPECT_EQ(live->ptzPanel->alpha(), 0) << "the PTZ bar is not shown";
    EXPECT_FALSE(live->bDropViewShow());
    EXPECT_TRUE(!live->dropView || !live->dropView->superview());
    EXPECT_FALSE(live->bInfoPanelShow());
    EXPECT_FALSE(live->infoPanel);
    EXPECT_FALSE(live->bLivePanelShow);
    EXPECT_TRUE(live->myView->bPortraitOrientation);
    EXPECT_TRUE(!live->myView->landscapeMenuButton() || live->myView->landscapeMenuButton()->isHidden());
    EXPECT_TRUE(program->navigation->navigationBar().isUserInteractionEnabled());
}

INSTANTIATE_TEST_SUITE_P(LeftOpen, NextDevicePanels,
                         testing::Values(LeftOpen::PTZBarAndPresetPanel, LeftOpen::MenuAndInformation,
                                         LeftOpen::LandscapeSideBar),
                         [](const testing::TestParamInfo<LeftOpen>& info) {
                             switch (info.param) {
                             case LeftOpen::PTZBarAndPresetPanel: return std::string("PTZBarAndPresetPanel");
                             case LeftOpen::MenuAndInformation: return std::string("MenuAndInformation");
                             case LeftOpen::LandscapeSideBar: return std::string("LandscapeSideBar");
                             }
                             return std::string();
                         });

// A drop reported while the home screen plays a downloaded recording closes that playback, not
// the live view that is not shown.
TEST_F(SecondDevice, ADropDuringADownloadedPlaybackClosesThePlayback) {
    VideoViewController* live = open(kCameraRow);
    ASSERT_TRUE(live);
    back();
    auto playback = kit::make<kit::ViewController>();
    program->navigation->pushViewController(playback, false);
    program->home->login().bDLPlayback = true;
    live->dropConnect(nullptr);
    EXPECT_TRUE(pumpUntil([&] { return program->navigation->topViewController() == program->home.get(); }, 5))
        << "the playback stays";
    program->home->login().bDLPlayback = false;
}
