// End to end, headless: the program's home screen over a temporary address book holding one
// recorder served by the simulated device (its CGI and RTSP streaming an ffmpeg-made clip). A
// tap on the device's row, given to the window as a click would be, logs in with the real
// login, the real live view is pushed and its tile 0 gets pictures.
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
#include "decode/view/VideoView.h"
#include "kit/Application.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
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

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bundled recorder, whose PLAY answer streams `clip` with the picture size extension.
std::string recorderScenario(const std::string& clip) {
    std::string scenario = readText(std::string(VM_DEVSIM_SCENARIOS "/login-dvr.json"));
    const std::string play = R"({"expect": "*",)";
    const size_t at = scenario.find(play);
    if (at == std::string::npos) return {};
    scenario.insert(at + play.size(), R"( "stream": {"file": ")" + clip +
                                          R"(", "codec": "h264", "fps": 25, "frames": 250, "realtime": true,
        "extension": {"on": "all", "items": [{"item": "stream_info", "width": 320, "height": 240, "format": 1}]}},)");
    return scenario;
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

}  // namespace

TEST(HomeScreenLive, TappingADeviceRowLogsInAndShowsItsPictures) {
    apptest::TempDir dir;
    const std::string clip = dir / "clip.h264";
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -t 2 "
                           "-c:v libx264 -preset ultrafast -profile:v baseline -g 25 -bf 0 -pix_fmt yuv420p -f h264 '" +
                           clip + "'")
                              .c_str()),
              0);
    testsupport::DevSim device(recorderScenario(clip));
    ASSERT_TRUE(device.ok()) << device.error();

    // The address book: settings past the first-start pages and the one recorder.
    std::filesystem::create_directories(dir / "Documents");
    ASSERT_EQ(apptest::sqlite(dir / "Documents/data.sqlite3",
                              "CREATE TABLE APPSETTINGS (FIELD_TEXT TEXT);"
                              "INSERT INTO APPSETTINGS VALUES ('updateddbv1027=yes;updateddbv1035=yes;agreement=yes;"
                              "private=yes;addrmode=0;startup=0');"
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
                                  std::to_string(device.port()) + ", 'admin', 'admin123', 1);"),
              "");

    compat::LogCapture log;
    VistamoorAppDelegate::Config config;
    config.paths = app::AppPaths::under(dir.path());
    config.preferredLanguages = std::vector<std::string>{"en-US"};
    config.deviceName = "Test phone";
    config.toneFolder = dir / "sounds";
    auto delegate = std::make_unique<VistamoorAppDelegate>(config, AppServices::nullServices());
    auto app = std::make_unique<kit::Application>(*delegate);
    app->launch({});
    kit::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(delegate->isDBOpened());

    auto home = kit::make<AddressbookViewController>(*delegate);
    auto navigation = std::make_shared<kit::NavigationController>(home);
    auto window = kit::make<kit::Window>();
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    kit::RunLoop::main().runUntilIdle();
    ASSERT_EQ(home->list().size(), 1u);
    ASSERT_TRUE(home->table);
    ASSERT_EQ(home->table->numberOfRows(0), 1);

    // A finger on the row, given to the window as the window backend gives a click: the row
    // shows below the navigation bar and the tap reaches the table through hit testing.
    kit::TableView& table = *home->table;
    table.layoutIfNeeded();
    const kit::Rect row = table.convertRectTo(table.rectForRow({0, 0}), nullptr);
    kit::NavigationBar& bar = navigation->navigationBar();
    ASSERT_GE(row.minY(), bar.convertRectTo(bar.bounds(), nullptr).maxY()) << "the row is not under the bar";
    kit::SyntheticTouches fingers(*window);
    fingers.tap({120, row.midY()});

    VideoViewController* live = nullptr;
    const bool shown = pumpUntil(
        [&] {
            live = dynamic_cast<VideoViewController*>(navigation->topViewController());
            return live && live->myView && live->myView->bGetFirstImage && !live->myView->contents().isNull();
        },
        8);
    std::string lines;
    for (const std::string& line : log.lines()) lines += line + "\n";
    ASSERT_TRUE(shown) << "live view " << (live ? "pushed" : "not pushed") << "\n" << device.log() << lines;
    EXPECT_EQ(home->iViewState(), 1) << "the home screen is in its live state";
    auto entry = home->list().front();
    EXPECT_EQ(entry->loginState, 5) << "the stream plays";
    EXPECT_FALSE(device.captured("http", "rtsp").empty());
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("admin123"), std::string::npos) << line;

    // Back to the list; the stream ends before the screen winds down.
    navigation->popToRootViewController(false);
    Live_Logout(1, 0);
    pumpUntil([] { return decode::g_video_ctl[0].logoutEnd == 1; }, 5);
    pumpUntil([&] { return !home->login().bLoginThreadRun && home->session().runningWorkers() == 0; }, 5);
    window->setRootViewController(nullptr);
    navigation.reset();
    window.reset();
    home.reset();
    kit::RunLoop::main().runUntilIdle();
    delegate.reset();
    app.reset();
    kit::RunLoop::main().runUntilIdle();
}
