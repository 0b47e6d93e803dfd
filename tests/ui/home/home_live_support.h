// The whole program headless for end-to-end tests of the home screen: the delegate launched
// over a data folder, the home screen in a navigation controller in the key window, ended the
// way the program ends; an address book of devices served by the simulated device; fingers
// given to the window as the window backend gives clicks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BuildPaths.h"
#include "app/AppServices.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Clock.h"
#include "compat/Json.h"
#include "kit/Application.h"
#include "kit/NavigationController.h"
#include "kit/PhotoLibrary.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TableView.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/view/VideoViewController.h"
#include "tests/app/app_test_support.h"
#include "ui/home/AddressbookViewController.h"

namespace homelive {

inline std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the main loop until `done` or `seconds` have passed. The bound is real time: the
// simulated devices run in real time, also while a test clock holds the program's time.
inline bool pumpUntil(const std::function<bool()>& done, int seconds) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        kit::RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The program's photo library in a folder of the test binary's own, the user letting the
// program in as the launch's request does outside tests. A test file registers it once:
// testing::AddGlobalTestEnvironment(new homelive::PhotoFolder).
class PhotoFolder : public testing::Environment {
public:
    void SetUp() override {
        kit::PhotoLibrary::setSharedRoot(dir.path() + "/Photos");
        kit::PhotoLibrary::shared().setAuthorizationStatus(kit::PhotoAuthorizationStatus::Authorized);
    }
    apptest::TempDir dir;
};

// The assets of the product's album, oldest first (none without the album).
inline std::vector<kit::PhotoAsset> albumAssets() {
    kit::PhotoLibrary& library = kit::PhotoLibrary::shared();
    auto album = library.albumWithTitle("Vistamoor");
    return album ? library.assetsInAlbum(album->localIdentifier) : std::vector<kit::PhotoAsset>{};
}

// A device-like H.264 clip of ffmpeg's `source` picture (a lavfi source, its options after a
// colon allowed): recorders send no SEI or access-unit delimiters. (The encoder's long SEI
// between the PPS and the IDR slice lies beyond the hardware decoder's search window for the
// slice, which keeps such a stream in software.) False when ffmpeg fails.
inline bool makeClip(const std::string& path, const std::string& source, int width, int height, int seconds) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const char* joint = source.find('=') == std::string::npos ? "=" : ":";
    return std::system(("ffmpeg -hide_banner -loglevel error -f lavfi -i " + source + joint + "size=" + size +
                        ":rate=25 -t " + std::to_string(seconds) +
                        " -c:v libx264 -preset ultrafast -profile:v baseline -g 25 -bf 0 -pix_fmt yuv420p "
                        "-bsf:v 'filter_units=remove_types=6|9' -f h264 '" +
                        path + "'")
                           .c_str()) == 0;
}

// The bundled scenario `name` (tools/devsim/scenarios) as a JSON value; null when unreadable.
inline compat::JsonValue bundledScenario(const std::string& name) {
    auto value = compat::parseJson(readText(std::string(VM_DEVSIM_SCENARIOS "/") + name));
    return value ? *value : compat::JsonValue{};
}

// The first RTSP step of `scenario` that answers PLAY (or any request), or null.
inline compat::JsonObject* playStep(compat::JsonValue& scenario) {
    auto* root = scenario.asObject();
    if (!root || !root->count("rtsp")) return nullptr;
    auto* steps = (*root)["rtsp"].asObject() ? (*(*root)["rtsp"].asObject())["steps"].asArray() : nullptr;
    if (!steps) return nullptr;
    for (auto& step : *steps) {
        const auto* expect = step.find("expect");
        if (expect && expect->asString() && (*expect->asString() == "PLAY" || *expect->asString() == "*"))
            return step.asObject();
    }
    return nullptr;
}

// A camera or recorder whose PLAY answer streams `clip` (width x height) as one picture, in real
// time, `frames` frames.
inline std::string singleStreamScenario(const std::string& bundled, const std::string& clip, int width, int height,
                                        int frames = 25 * 120) {
    compat::JsonValue scenario = bundledScenario(bundled);
    compat::JsonObject* play = playStep(scenario);
    if (!play) return {};
    (*play)["stream"] = compat::JsonObject{
        {"file", clip},
        {"codec", "h264"},
        {"fps", 25},
        {"frames", frames},
        {"realtime", true},
        {"extension", compat::JsonObject{{"on", "all"},
                                         {"items", compat::JsonArray{compat::JsonObject{
                                                       {"item", "stream_info"}, {"width", width}, {"height", height},
                                                       {"format", 1}}}}}}};
    return compat::writeJson(scenario);
}

// The bundled 4-channel recorder that logs in once for all its channels (each frame names its
// channel), every channel streaming `clips[n - 1]` (one clip for all when only one is given).
inline std::string perChannelRecorderScenario(const std::vector<std::string>& clips) {
    compat::JsonValue scenario = bundledScenario("login-nvr.json");
    compat::JsonObject* play = nullptr;
    if (auto* root = scenario.asObject(); root && root->count("rtsp"))
        if (auto* steps = (*(*root)["rtsp"].asObject())["steps"].asArray())
            for (auto& step : *steps)
                if (step.find("stream")) play = step.asObject();
    if (!play || clips.empty()) return {};
    auto& stream = *(*play)["stream"].asObject();
    stream["frames"] = 25 * 120;
    auto* channels = stream["channels"].asArray();
    if (!channels) return {};
    for (size_t n = 0; n < channels->size(); ++n)
        (*(*channels)[n].asObject())["file"] = clips[std::min(n, clips.size() - 1)];
    return compat::writeJson(scenario);
}

// One row of the address book: a device at `port` on loopback, account admin / admin123.
struct BookEntry {
    std::string uuid, name;
    int port = 0;
};

// A data folder past the first-start pages whose address book holds `entries`, in that order;
// `settings` adds items to the settings row.
inline void writeAddressBook(const apptest::TempDir& dir, const std::vector<BookEntry>& entries, bool hwDecode,
                             const std::string& settings = "") {
    std::filesystem::create_directories(dir / "Documents");
    std::string sql = "CREATE TABLE APPSETTINGS (FIELD_TEXT TEXT);"
                      "INSERT INTO APPSETTINGS VALUES ('updateddbv1027=yes;updateddbv1035=yes;agreement=yes;"
                      "private=yes;addrmode=0;startup=0;hwdecode=" +
                      std::string(hwDecode ? "yes" : "no") + settings +
                      "');"
                      "CREATE TABLE ADDRESSBOOK2 (FIELD_UUID TEXT PRIMARY KEY, FIELD_GROUPID TEXT, "
                      "FILELD_MODIFYTIME INTEGER, FILELD_SORTTIME INTEGER, FIELD_DELETE INTEGER, FIELD_KIND "
                      "INTEGER, FIELD_NAME TEXT, FIELD_IP TEXT, FIELD_PORT INTEGER, FIELD_USERNAME TEXT, "
                      "FIELD_PASSWORD TEXT, FIELD_AUDIO INTEGER, FIELD_STATIC INTEGER, FIELD_RESOLUTION "
                      "INTEGER, FIELD_QUALITY INTEGER, FIELD_SERVERID INTEGER, FIELD_FUNCEVENT INTEGER, "
                      "FIELD_MAC TEXT, FIELD_PUSHNOTIFY INTEGER, FIELD_PUSHMESSAGE INTEGER, FIELD_SORTINDEX "
                      "INTEGER, FILED_DEVNAME TEXT, FIELD_PARAM TEXT, FIELD_STATUS INTEGER);";
    int index = 1;
    for (const BookEntry& e : entries)
        sql += "INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, FIELD_PORT, "
               "FIELD_USERNAME, FIELD_PASSWORD, FIELD_SORTINDEX) VALUES ('" +
               e.uuid + "', 0, 0, '" + e.name + "', '127.0.0.1', " + std::to_string(e.port) + ", 'admin', 'admin123', " +
               std::to_string(index++) + ");";
    ASSERT_EQ(apptest::sqlite(dir / "Documents/data.sqlite3", sql), "");
}

// The program as its main() builds it over the data folder `dir`: the delegate launched, the
// home screen in a navigation controller, in the key window. Ends the way the program does.
struct Program {
    std::unique_ptr<VistamoorAppDelegate> delegate;
    std::unique_ptr<kit::Application> app;
    std::shared_ptr<AddressbookViewController> home;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;

    // `configure` changes the delegate's configuration before the launch, `services` its
    // services (null ones by default).
    explicit Program(const apptest::TempDir& dir,
                     const std::function<void(VistamoorAppDelegate::Config&)>& configure = {},
                     AppServices services = AppServices::nullServices()) {
        VistamoorAppDelegate::Config config;
        config.paths = app::AppPaths::under(dir.path());
        config.preferredLanguages = std::vector<std::string>{"en-US"};
        config.deviceName = "Test phone";
        config.toneFolder = dir / "sounds";
        if (configure) configure(config);
        delegate = std::make_unique<VistamoorAppDelegate>(config, std::move(services));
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
        // A screen change under way holds its screens until its animation ends.
        pumpUntil([&] { return !navigation->isTransitioning(); }, 5);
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

    // A finger on the middle of `v`, as the window receives it, once nothing covers it there (a
    // busy overlay takes the touches meanwhile); false when something still covers it after
    // `seconds`. With `clock`, the touch's times are that clock's.
    [[nodiscard]] bool tapOn(kit::View& v, kit::TestClock* clock = nullptr, int seconds = 10) {
        const kit::Point p = v.convertPointTo(v.bounds().center(), nullptr);
        const bool reachable = pumpUntil(
            [&] {
                for (kit::View* h = window->hitTest(p, nullptr); h; h = h->superview())
                    if (h == &v) return true;
                return false;
            },
            seconds);
        if (!reachable) return false;
        kit::SyntheticTouches fingers(*window, clock);
        fingers.tap(p);
        return true;
    }

    // Taps the first row and waits until the live view it pushes is `ready`: that view, or null.
    VideoViewController* openLive(const std::function<bool(VideoViewController&)>& ready) {
        tapRow(0);
        VideoViewController* live = nullptr;
        auto shown = [&] {
            live = dynamic_cast<VideoViewController*>(navigation->topViewController());
            return live && live->myView && ready(*live);
        };
        return pumpUntil(shown, 10) ? live : nullptr;
    }
    // Back to the list in portrait; answers whether the device's session ended.
    bool closeLive() {
        window->deviceDidRotate(kit::Orientation::Portrait);
        navigation->popViewController(false);
        auto entry = home->list().front();
        return pumpUntil([&] { return entry->loginState == 0 && home->session().runningWorkers() == 0; }, 20);
    }
};

}  // namespace homelive
