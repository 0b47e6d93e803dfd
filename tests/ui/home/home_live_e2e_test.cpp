// End to end, headless: the program's home screen over a temporary address book holding one
// recorder served by the simulated device (its CGI and RTSP streaming an ffmpeg-made clip). A
// tap on the device's row, given to the window as a click would be, logs in with the real
// login, the real live view is pushed and its tile 0 gets pictures: on the screen the program
// runs on (the picture laid out for that screen's size) and through the decoder the settings
// choose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "BuildPaths.h"
#include "app/AppServices.h"
#include "app/DeviceLogin.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/view/HardwareDecode.h"
#include "decode/view/VideoView.h"
#include "kit/Application.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/SyntheticTouches.h"
#include "kit/TableView.h"
#include "kit/Window.h"
#include "live/client/live_client.h"
#include "live/view/VideoViewController.h"
#include "decode/view/VideoChannels.h"
#include "tests/app/app_test_support.h"
#include "tests/support/DevSim.h"
#include "tests/ui/home/ProgramFixture.h"
#include "ui/home/AddressbookViewController.h"

using namespace std::chrono_literals;
using hometest::Program;
using hometest::pumpUntil;
using hometest::readText;

namespace kit {
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << "}";
}
}  // namespace kit

namespace {

// The bundled recorder, whose PLAY answer streams `clip` with the picture size extension. With
// `model`, its capability reply names a model, which puts it in a family that decodes in
// hardware; without, the family stays below those.
std::string recorderScenario(const std::string& clip, bool model) {
    std::string scenario = readText(std::string(VM_DEVSIM_SCENARIOS "/login-dvr.json"));
    const std::string device = R"("Device=DVR", )";
    const size_t named = scenario.find(device);
    if (named == std::string::npos) return {};
    if (model) scenario.insert(named + device.size(), R"("ID=hx4", )");

    const std::string play = R"({"expect": "*",)";
    const size_t at = scenario.find(play);
    if (at == std::string::npos) return {};
    scenario.insert(at + play.size(), R"( "stream": {"file": ")" + clip +
                                          R"(", "codec": "h264", "fps": 25, "frames": 250, "realtime": true,
        "extension": {"on": "all", "items": [{"item": "stream_info", "width": 320, "height": 240, "format": 1}]}},)");
    return scenario;
}

// A data folder past the first-start pages whose address book holds one device, "Simulated
// recorder", at `port` on loopback.
void writeAddressBook(const apptest::TempDir& dir, int port, bool hwDecode) {
    hometest::writeAddressBook(dir, {{"5D3C0A10-0000-4000-8000-00000000DE30", "Simulated recorder", port}}, hwDecode);
}

// A screen, the hardware-decoding setting, and where the layout puts the picture of a
// 320x240 stream: the video area in the window, the picture in the area, and the picture
// fitted to the landscape screen.
struct ScreenCase {
    const char* name;
    kit::ScreenFacts screen;
    bool hwDecode;
    bool model;  // the recorder names its model (a hardware-decoding family)
    kit::Rect area, portrait, landscape;
};

class HomeScreenLive : public testing::TestWithParam<ScreenCase> {
protected:
    ~HomeScreenLive() override { kit::Screen::main().configure(kit::phoneScreen()); }
};

}  // namespace

TEST_P(HomeScreenLive, TappingADeviceRowLogsInAndShowsItsPictures) {
    const ScreenCase& c = GetParam();
    kit::Screen::main().configure(c.screen);
    apptest::TempDir dir;
    // A device-like clip: recorders send no SEI or access-unit delimiters. (The encoder's
    // long SEI between the PPS and the IDR slice lies beyond the hardware decoder's search
    // window for the slice, which keeps such a stream in software.)
    const std::string clip = dir / "clip.h264";
    ASSERT_TRUE(hometest::makeClip(clip, "testsrc", 320, 240, 2));
    testsupport::DevSim device(recorderScenario(clip, c.model));
    ASSERT_TRUE(device.ok()) << device.error();

    // The address book: settings past the first-start pages and the one recorder.
    writeAddressBook(dir, device.port(), c.hwDecode);

    compat::LogCapture log;
    Program program(dir);
    ASSERT_TRUE(program.delegate->isDBOpened());
    auto& home = program.home;
    auto& navigation = program.navigation;
    ASSERT_EQ(home->list().size(), 1u);
    ASSERT_TRUE(home->table);
    ASSERT_EQ(home->table->numberOfRows(0), 1);
    program.tapRow(0);

    VideoViewController* live = nullptr;
    const bool shown = pumpUntil(
        [&] {
            live = dynamic_cast<VideoViewController*>(navigation->topViewController());
            if (!live || !live->myView) return false;
            return live->myView->bGetFirstImage && !live->myView->contents().isNull();
        },
        8);
    std::string lines;
    for (const std::string& line : log.lines()) lines += line + "\n";
    ASSERT_TRUE(shown) << "live view " << (live ? "pushed" : "not pushed") << ", family "
                       << home->list().front()->webServerID << ", hardware setting "
                       << (live && live->myView && live->myView->environment().hwDecode) << "\n"
                       << device.log() << lines;
    EXPECT_EQ(home->iViewState(), 1) << "the home screen is in its live state";

    // The video area and the picture are laid out for this screen, from the settings the
    // program handed the view.
    decode::VideoView& area = *live->myView;
    pumpUntil([&] { return area.rectImagePortrait.height() > 0; }, 2);
    EXPECT_EQ(area.environment().wWindow, c.screen.portraitSize.width);
    EXPECT_EQ(area.environment().hWindow, c.screen.portraitSize.height);
    EXPECT_EQ(area.convertRectTo(area.bounds(), nullptr), c.area);
    EXPECT_EQ(area.rectImagePortrait, c.portrait);
    EXPECT_EQ(area.rectImageLandscape_ratio, c.landscape);
    EXPECT_EQ(live->navigationItem().title(), "Simulated recorder");
    // The hardware-decoding setting reached the view and chose the decoder: the area's hardware
    // decoder for a family that decodes in hardware with the setting on, else a software slot.
    EXPECT_EQ(area.environment().hwDecode, c.hwDecode);
    auto entry = home->list().front();
    EXPECT_EQ(entry->webServerID, c.model ? 65534 : 0);
    const decode::HardwareDecode& hardware = *area.getHWDecoder();
    if (c.hwDecode && c.model) {
        EXPECT_TRUE(area.bHwDecode.load());
        EXPECT_TRUE(hardware.hasSession());
        EXPECT_EQ(hardware.sessionsCreated(), 1);
        EXPECT_FALSE(hardware.decodeFail.load());
        EXPECT_EQ(decode::g_video_ctl[0].decSlot, -1) << "no software decoder slot is held";
        EXPECT_FALSE(log.contains("Decoder_Init")) << "the pictures shown came from the hardware decoder";
    } else {
        EXPECT_FALSE(area.bHwDecode.load());
        EXPECT_EQ(hardware.sessionsCreated(), 0);
        EXPECT_GE(decode::g_video_ctl[0].decSlot, 0) << "a software decoder slot is held";
    }
    EXPECT_EQ(entry->loginState, 5) << "the stream plays";
    EXPECT_FALSE(device.captured("http", "rtsp").empty());
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("admin123"), std::string::npos) << line;

    // Back to the list; the stream ends before the screen winds down.
    navigation->popToRootViewController(false);
    Live_Logout(1, 0);
    pumpUntil([] { return decode::g_video_ctl[0].logoutEnd == 1; }, 5);
    pumpUntil([&] { return !home->login().bLoginThreadRun && home->session().runningWorkers() == 0; }, 5);
}

// The layout's rectangles. Phone 390x844 with its notch: the area lies between the bar (status 47
// + 44) and the 55-point bottom bar with half the 34-point inset; the picture is 4:3 at the
// window's width, centred in it. A 375x667 phone without a notch: bar 64, bottom bar 55; its
// recorder names no model, so it stays in software with the setting on.
static kit::ScreenFacts phone375x667() {
    kit::ScreenFacts f;
    kit::parseScreenOption("phone:375x667@2", f);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, HomeScreenLive,
    testing::Values(ScreenCase{"PhoneHardwareSetting", kit::phoneScreen(), true, true, {0, 91, 390, 681},
                               {0, 194.25, 390, 292.5}, {162, 0, 520, 390}},
                    ScreenCase{"PhoneSoftwareSetting", kit::phoneScreen(), false, true, {0, 91, 390, 681},
                               {0, 194.25, 390, 292.5}, {162, 0, 520, 390}},
                    ScreenCase{"SmallPhone", phone375x667(), true, false, {0, 64, 375, 548}, {0, 133.375, 375, 281.25},
                               {(667 - 500) / 2.0, 0, 500, 375}}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

namespace {

// The bundled 4-channel recorder that logs in once for all its channels (each frame names its
// channel), every channel streaming two seconds of ffmpeg's test picture made in `dir`; "" when
// ffmpeg fails.
std::string perChannelRecorderScenario(const apptest::TempDir& dir) {
    const std::string clip = dir / "clip.h264";
    if (!hometest::makeClip(clip, "testsrc", 640, 360, 2)) return {};
    return hometest::perChannelRecorderScenario({clip});
}

// The per-channel recorder on the simulated device, in the address book of `dir`.
class HomeScreenLiveAgain : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(device.ok()) << device.error();
        writeAddressBook(dir, device.port(), false);
    }
    apptest::TempDir dir;
    testsupport::DevSim device{perChannelRecorderScenario(dir)};
    compat::LogCapture log;
};

}  // namespace

// The live view is made once and serves every later visit: opening the recorder, going back
// and opening it again lays its four channels out again, each tile with its pictures.
TEST_F(HomeScreenLiveAgain, APerChannelRecorderOpenedASecondTimeLaysOutItsTilesAgain) {
    Program program(dir);
    ASSERT_TRUE(program.delegate->isDBOpened());
    ASSERT_EQ(program.home->list().size(), 1u);
    std::weak_ptr<const void> first;  // the first visit's live view
    for (int visit = 1; visit <= 2; ++visit) {
        SCOPED_TRACE("visit " + std::to_string(visit));
        program.tapRow(0);
        VideoViewController* live = nullptr;
        const bool tiled = pumpUntil(
            [&] {
                live = dynamic_cast<VideoViewController*>(program.navigation->topViewController());
                if (!live || !live->myView || live->myView->groupCount() != 4) return false;
                for (int tile = 0; tile < 4; ++tile) {
                    auto* view = live->myView->getDVRIndepView(tile);
                    if (!view || view->contents().isNull()) return false;
                }
                return true;
            },
            10);
        std::string lines;
        for (const std::string& line : log.lines()) lines += line + "\n";
        ASSERT_TRUE(tiled) << "live view " << (live ? "pushed" : "not pushed") << ", tiles "
                           << (live && live->myView ? live->myView->groupCount() : -1) << "\n"
                           << lines;
        if (visit == 1) first = std::static_pointer_cast<const void>(live->shared_from_this());
        else EXPECT_EQ(first.lock().get(), live->shared_from_this().get()) << "the one live view serves every visit";

        // Back, as the navigation bar's back button does: the view closes its session.
        program.navigation->popViewController(false);
        auto entry = program.home->list().front();
        ASSERT_TRUE(pumpUntil(
            [&] {
                return program.home->iViewState() == 0 && entry->loginState == 0 && !program.home->login().bLoginThreadRun &&
                       program.home->session().runningWorkers() == 0;
            },
            10))
            << "state " << program.home->iViewState() << ", login state " << int(entry->loginState);
    }
}

// The bottom bar's Channel opens the channel panel over the recorder's four tiles; a tap on its
// channel 2 reaches the device as the session's channel change, the view shows that channel
// alone and the panel marks it.
TEST_F(HomeScreenLiveAgain, TheChannelPanelSwitchesTheRecorderToOneChannel) {
    Program program(dir);
    program.tapRow(0);
    VideoViewController* live = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            live = dynamic_cast<VideoViewController*>(program.navigation->topViewController());
            return live && live->myView && live->myView->groupCount() == 4 && live->livePanel &&
                   live->livePanel->button(livecontrols::kBarChannel)->isEnabled();
        },
        10));
    // A finger on a view's middle, as the window receives it, once nothing covers it (the busy
    // overlay of the login-time queries takes the touches meanwhile).
    auto tapOn = [&](kit::View& v) { ASSERT_TRUE(program.tapOn(v)); };
    tapOn(*live->livePanel->button(livecontrols::kBarChannel));
    ASSERT_TRUE(pumpUntil([&] { return live->chPanel() && !live->bAnimation(); }, 5));
    auto panel = live->chPanel();
    ASSERT_EQ(panel->chCount, 4);
    ASSERT_TRUE(pumpUntil([&] { return panel->button(2)->isEnabled(); }, 5));
    device.clearCaptured();
    tapOn(*panel->button(2));

    auto switched = [&] {
        for (const std::string& request : device.captured("http", "rtsp"))
            if (request.starts_with("SET_PARAMETER") && request.find("\r\nvideo_ch: 2\r\n") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(pumpUntil(switched, 5)) << device.log();
    EXPECT_TRUE(pumpUntil([&] { return live->currentDisplayMode() == 1 && panel->selectedChannel() == 2; }, 5))
        << "tiles " << live->currentDisplayMode() << ", marked " << panel->selectedChannel();
    EXPECT_EQ(live->liveInfoRecord(1)->curChannel, 2);
    program.navigation->popViewController(false);
    auto entry = program.home->list().front();
    EXPECT_TRUE(pumpUntil([&] { return entry->loginState == 0 && program.home->session().runningWorkers() == 0; }, 10));
}
