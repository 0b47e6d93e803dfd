// End to end, headless: the program's home screen over a temporary address book holding one
// recorder served by the simulated device (its CGI and RTSP streaming an ffmpeg-made clip). A
// tap on the device's row, given to the window as a click would be, logs in with the real
// login, the real live view is pushed and its tile 0 gets pictures: on the screen the program
// runs on (the picture laid out for that screen's size) and through the decoder the settings
// choose. Then what the live view asks of the home screen and the application on that road,
// answered by the program's own objects: the background, the busy marks, the PTZ speed.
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
#include "ui/home/AddressbookViewController.h"

using namespace std::chrono_literals;

namespace kit {
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << "}";
}
}  // namespace kit

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Two seconds of ffmpeg's test picture of `size` at 25 frames a second, as a device sends it:
// no SEI or access-unit delimiters. (The encoder's long SEI between the PPS and the IDR slice
// lies beyond the hardware decoder's search window for the slice, which keeps such a stream in
// software.)
bool makeClip(const std::string& path, const std::string& size) {
    return std::system(("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=" + size +
                        ":rate=25 -t 2 -c:v libx264 -preset ultrafast -profile:v baseline -g 25 -bf 0 "
                        "-pix_fmt yuv420p -bsf:v 'filter_units=remove_types=6|9' -f h264 '" +
                        path + "'")
                           .c_str()) == 0;
}

// `scenario` whose PLAY answer streams `clip` with the picture size extension; "" when it has
// no PLAY step.
std::string withStream(std::string scenario, const std::string& clip) {
    const std::string play = R"({"expect": "*",)";
    const size_t at = scenario.find(play);
    if (at == std::string::npos) return {};
    scenario.insert(at + play.size(), R"( "stream": {"file": ")" + clip +
                                          R"(", "codec": "h264", "fps": 25, "frames": 250, "realtime": true,
        "extension": {"on": "all", "items": [{"item": "stream_info", "width": 320, "height": 240, "format": 1}]}},)");
    return scenario;
}

// The bundled recorder, streaming `clip`. With `model`, its capability reply names a model,
// which puts it in a family that decodes in hardware; without, the family stays below those.
std::string recorderScenario(const std::string& clip, bool model) {
    std::string scenario = readText(std::string(VM_DEVSIM_SCENARIOS "/login-dvr.json"));
    const std::string device = R"("Device=DVR", )";
    const size_t named = scenario.find(device);
    if (named == std::string::npos) return {};
    if (model) scenario.insert(named + device.size(), R"("ID=hx4", )");
    return withStream(scenario, clip);
}

// A data folder past the first-start pages whose address book holds one device, "Simulated
// recorder", at `port` on loopback; `settings` adds items to the settings row.
void writeAddressBook(const apptest::TempDir& dir, int port, bool hwDecode, const std::string& settings = "") {
    std::filesystem::create_directories(dir / "Documents");
    ASSERT_EQ(apptest::sqlite(dir / "Documents/data.sqlite3",
                              "CREATE TABLE APPSETTINGS (FIELD_TEXT TEXT);"
                              "INSERT INTO APPSETTINGS VALUES ('updateddbv1027=yes;updateddbv1035=yes;agreement=yes;"
                              "private=yes;addrmode=0;startup=0;hwdecode=" +
                                  std::string(hwDecode ? "yes" : "no") + settings + "');"
                              "CREATE TABLE ADDRESSBOOK2 (FIELD_UUID TEXT PRIMARY KEY, FIELD_GROUPID TEXT, "
                              "FILELD_MODIFYTIME INTEGER, FILELD_SORTTIME INTEGER, FIELD_DELETE INTEGER, FIELD_KIND "
                              "INTEGER, FIELD_NAME TEXT, FIELD_IP TEXT, FIELD_PORT INTEGER, FIELD_USERNAME TEXT, "
                              "FIELD_PASSWORD TEXT, FIELD_AUDIO INTEGER, FIELD_STATIC INTEGER, FIELD_RESOLUTION "
                              "INTEGER, FIELD_QUALITY INTEGER, FIELD_SERVERID INTEGER, FIELD_FUNCEVENT INTEGER, "
                              "FIELD_MAC TEXT, FIELD_PUSHNOTIFY INTEGER, FIELD_PUSHMESSAGE INTEGER, FIELD_SORTINDEX "
                              "INTEGER, FILED_DEVNAME TEXT, FIELD_PARAM TEXT, FIELD_STATUS INTEGER);"
                              "INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, "
                              "FIELD_PORT, FIELD_USERNAME, FIELD_PASSWORD, FIELD_SORTINDEX) VALUES "
                              "('5D3C0A10-0000-4000-8000-00000000DE30', 0, 0, 'Simulated recorder', '127.0.0.1', " +
                                  std::to_string(port) + ", 'admin', 'admin123', 1);"),
              "");
}

// Runs the main loop until `done` or `seconds` have passed.
bool pumpUntil(const std::function<bool()>& done, int seconds) {
    const auto deadline = compat::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (compat::now() > deadline) return false;
        kit::RunLoop::main().runUntilIdle();
        compat::sleepFor(5ms);
    }
    return true;
}

// The program as its main() builds it over the data folder `dir`: the delegate launched, the
// home screen in a navigation controller, in the key window. Ends the way the program does.
struct Program {
    std::unique_ptr<VistamoorAppDelegate> delegate;
    std::unique_ptr<kit::Application> app;
    std::shared_ptr<AddressbookViewController> home;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;

    explicit Program(const apptest::TempDir& dir) {
        VistamoorAppDelegate::Config config;
        config.paths = app::AppPaths::under(dir.path());
        config.preferredLanguages = std::vector<std::string>{"en-US"};
        config.deviceName = "Test phone";
        config.toneFolder = dir / "sounds";
        delegate = std::make_unique<VistamoorAppDelegate>(config, AppServices::nullServices());
        app = std::make_unique<kit::Application>(*delegate);
        app->launch({});
        kit::RunLoop::main().runUntilIdle();
        home = kit::make<AddressbookViewController>(*delegate);
        navigation = std::make_shared<kit::NavigationController>(home);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        kit::RunLoop::main().runUntilIdle();
    }
    ~Program() {
        window->setRootViewController(nullptr);
        navigation.reset();
        window.reset();
        home.reset();
        kit::RunLoop::main().runUntilIdle();
        delegate.reset();
        app.reset();
        kit::RunLoop::main().runUntilIdle();
    }

    // A finger on a row of the list, given to the window as the window backend gives a click:
    // the row shows below the navigation bar and the tap reaches the table through hit testing.
    void tapRow(int index) {
        kit::TableView& table = *home->table;
        table.layoutIfNeeded();
        const kit::Rect row = table.convertRectTo(table.rectForRow({0, index}), nullptr);
        kit::NavigationBar& bar = navigation->navigationBar();
        ASSERT_GE(row.minY(), bar.convertRectTo(bar.bounds(), nullptr).maxY()) << "the row is not under the bar";
        kit::SyntheticTouches fingers(*window);
        fingers.tap({120, row.midY()});
    }
};

// The program's live view on top once `ready` holds for it, or null after `seconds`.
VideoViewController* liveViewWhen(Program& program, const std::function<bool(VideoViewController&)>& ready,
                                  int seconds = 10) {
    VideoViewController* live = nullptr;
    const bool shown = pumpUntil(
        [&] {
            live = dynamic_cast<VideoViewController*>(program.navigation->topViewController());
            return live && live->myView && ready(*live);
        },
        seconds);
    return shown ? live : nullptr;
}

// The live view once it has the device's first picture.
VideoViewController* shownLiveView(Program& program) {
    return liveViewWhen(program, [](VideoViewController& v) { return v.myView->bGetFirstImage; });
}

// Back on the list with the device's stream ended and the session's workers done.
bool leftLiveView(Program& program) {
    program.navigation->popToRootViewController(false);
    auto entry = program.home->list().front();
    return pumpUntil(
        [&] {
            return entry->loginState == 0 && !program.home->login().bLoginThreadRun &&
                   program.home->session().runningWorkers() == 0;
        },
        10);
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
    const std::string clip = dir / "clip.h264";
    ASSERT_TRUE(makeClip(clip, "320x240"));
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
    if (!makeClip(clip, "640x360")) return {};
    std::string scenario = readText(std::string(VM_DEVSIM_SCENARIOS "/login-nvr.json"));
    for (int n = 1; n <= 4; ++n) {
        const std::string file = "\"nvr-ch" + std::to_string(n) + ".h264\"";
        const size_t at = scenario.find(file);
        if (at == std::string::npos) return {};
        scenario.replace(at, file.size(), "\"" + clip + "\"");
    }
    const std::string frames = R"("frames": 0)";
    const size_t at = scenario.find(frames);
    if (at == std::string::npos) return {};
    scenario.replace(at, frames.size(), R"("frames": 3000)");
    return scenario;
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
    VideoViewController* live = liveViewWhen(program, [](VideoViewController& v) {
        return v.myView->groupCount() == 4 && v.livePanel && v.livePanel->button(livecontrols::kBarChannel)->isEnabled();
    });
    ASSERT_TRUE(live);
    // A finger on a view's middle, as the window receives it, once nothing covers it (the busy
    // overlay of the login-time queries takes the touches meanwhile).
    auto tapOn = [&](kit::View& v) {
        const kit::Point p = v.convertPointTo(v.bounds().center(), nullptr);
        ASSERT_TRUE(pumpUntil(
            [&] {
                for (kit::View* h = program.window->hitTest(p, nullptr); h; h = h->superview())
                    if (h == &v) return true;
                return false;
            },
            10));
        kit::SyntheticTouches fingers(*program.window);
        fingers.tap(p);
    };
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

namespace {

// The bundled PTZ dome streaming `clip`: a Pelco-D head at address 1 behind its serial port,
// whose answers to the serial commands come `replyMs` late.
std::string ptzDomeScenario(const std::string& clip, int replyMs) {
    std::string scenario = readText(std::string(VM_DEVSIM_SCENARIOS "/login-ipcam-ptz.json"));
    const std::string capability = R"("Capability.Video.Resolution=VGA",)";
    const std::string routes = R"("routes": [)";
    const size_t head = scenario.find(capability), route = scenario.find(routes);
    if (head == std::string::npos || route == std::string::npos) return {};
    scenario.insert(head + capability.size(),
                    R"( "Capability.DeviceType=PTZ", "Capability.Protocol=P-D", "Capability.DeviceID=1",)");
    scenario.insert(route + routes.size(), R"({"path": "/cgi-bin/user/Serial.cgi", "delay_ms": )" +
                                               std::to_string(replyMs) + R"(, "body_lines": ["0", "OK"]},)");
    return withStream(scenario, clip);
}

}  // namespace

// The application entering the background while the live view plays: the next frame closes the
// view, which also stops naming its device for the tunnel's relay reports.
TEST(HomeScreenLiveHost, EnteringTheBackgroundClosesTheLiveViewAtItsNextFrame) {
    apptest::TempDir dir;
    const std::string clip = dir / "clip.h264";
    ASSERT_TRUE(makeClip(clip, "320x240"));
    testsupport::DevSim device(recorderScenario(clip, false));
    ASSERT_TRUE(device.ok()) << device.error();
    writeAddressBook(dir, device.port(), false);
    Program program(dir);
    program.tapRow(0);
    VideoViewController* live = shownLiveView(program);
    ASSERT_TRUE(live) << device.log();
    auto entry = program.home->list().front();
    // As the relogin of a tunnelled device names it.
    program.home->session().setCurrentNATTID(entry->uuid());

    ASSERT_TRUE(program.app->enterBackground());
    EXPECT_TRUE(pumpUntil([&] { return program.navigation->topViewController() == program.home.get(); }, 5))
        << "the frames went on into the view in the background";
    EXPECT_TRUE(live->bCloseView());
    EXPECT_EQ(program.home->session().currentNATTID(), "");
    ASSERT_TRUE(program.app->becomeActive());
    EXPECT_TRUE(leftLiveView(program));
}

// A PTZ move from the live view: the serial command the dome receives carries the speed step
// of the application's settings, and the network-busy mark stands while the command runs.
TEST(HomeScreenLiveHost, APTZMoveCarriesTheSettingsSpeedWhileTheNetworkIsMarkedBusy) {
    apptest::TempDir dir;
    const std::string clip = dir / "clip.h264";
    ASSERT_TRUE(makeClip(clip, "320x240"));
    testsupport::DevSim device(ptzDomeScenario(clip, 500));
    ASSERT_TRUE(device.ok()) << device.error();
    writeAddressBook(dir, device.port(), false, ";turbo=261");  // step 5
    Program program(dir);
    program.tapRow(0);
    VideoViewController* live = shownLiveView(program);
    ASSERT_TRUE(live) << device.log();
    ASSERT_TRUE(pumpUntil([&] { return live->commandsInFlight() == 0 && !program.delegate->isNetworkBusy; }, 10));
    device.clearCaptured();

    live->sendDeviceCommand(7, 30, 0, false, false, false);  // zoom in
    auto serial = [&] {
        std::vector<std::string> sent;
        for (const std::string& r : device.captured())
            if (r.find("/Serial.cgi?") != std::string::npos) sent.push_back(r.substr(0, r.find(" HTTP/")));
        return sent;
    };
    ASSERT_TRUE(pumpUntil([&] { return !serial().empty(); }, 5)) << device.log();
    EXPECT_TRUE(program.delegate->isNetworkBusy) << "the command's answer is still awaited";
    ASSERT_TRUE(pumpUntil([&] { return live->commandsInFlight() == 0; }, 10)) << device.log();
    EXPECT_FALSE(program.delegate->isNetworkBusy);
    const std::vector<std::string> sent = serial();
    ASSERT_FALSE(sent.empty());
    // Pelco-D zoom in for address 1, the speed in the byte before the frame's end mark 23.
    EXPECT_EQ(sent.front(), "GET /cgi-bin/user/Serial.cgi?action=write&device=MASTER&data="
                            "07%20FF%2001%2000%2020%2000%2000%2021%2005%2023%20&profile=3")
        << testing::PrintToString(sent);
    EXPECT_TRUE(leftLiveView(program));
}

// The login's busy view covers the live view as it first lays out the recorder's four tiles:
// the tiles show no spinners of their own beneath it.
TEST_F(HomeScreenLiveAgain, UnderTheBusyViewTheFirstLayoutShowsNoTileSpinners) {
    Program program(dir);
    program.tapRow(0);
    VideoViewController* live =
        liveViewWhen(program, [](VideoViewController& v) { return v.bLayoutReady() && v.myView->groupCount() == 4; });
    ASSERT_TRUE(live);
    EXPECT_FALSE(live->tileSpinnersShown);
    EXPECT_TRUE(leftLiveView(program));
}

namespace {

// The people-counting report is not part of the program: this stand-in answers its request as
// the home screen's would, with the entry as the device of the running analytics request.
class CountingReport final : public liveview::SubScreenHost {
public:
    explicit CountingReport(AddressbookViewController& home) : home_(home) {}
    bool countingCGIRequest(const std::shared_ptr<AddrItem>& entry, std::weak_ptr<VideoViewController>,
                            std::function<void(std::shared_ptr<kit::ViewController>, std::string)> done) override {
        home_.curProcessItem = entry;
        done(std::make_shared<kit::ViewController>(), "");
        return true;
    }

private:
    AddressbookViewController& home_;
};

}  // namespace

// Back from the people-counting report opened from the live view: the home screen forgets the
// device of its analytics request.
TEST_F(HomeScreenLiveAgain, BackFromTheCountingReportForgetsTheAnalyticsDevice) {
    Program program(dir);
    program.tapRow(0);
    VideoViewController* live = shownLiveView(program);
    ASSERT_TRUE(live);
    live->setSubScreenHost(std::make_shared<CountingReport>(*program.home));
    ASSERT_TRUE(pumpUntil([&] { return live->openIVSView(); }, 10));
    EXPECT_TRUE(live->bOpenIVS());
    EXPECT_EQ(program.home->curProcessItem, program.home->list().front());
    ASSERT_TRUE(pumpUntil([&] { return program.navigation->topViewController() != live; }, 5));
    program.navigation->popViewController(false);
    ASSERT_TRUE(pumpUntil([&] { return program.navigation->topViewController() == live; }, 5));
    EXPECT_EQ(program.home->curProcessItem, nullptr);
    // The stream the report stopped is back before the view is left.
    auto entry = program.home->list().front();
    EXPECT_TRUE(pumpUntil([&] { return entry->loginState == 5 && !live->getReloginStatus(); }, 10));
    EXPECT_TRUE(leftLiveView(program));
}
