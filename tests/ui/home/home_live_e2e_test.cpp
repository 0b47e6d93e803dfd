// End to end, headless: the program's home screen over a temporary address book holding one
// recorder served by the simulated device (its CGI and RTSP streaming an ffmpeg-made clip). A
// tap on the device's row, given to the window as a click would be, logs in with the real
// login, the real live view is pushed and its tile 0 gets pictures: on the screen the program
// runs on (the picture laid out for that screen's size) and through the decoder the settings
// choose. Then what the live view asks of the home screen and the application on that road,
// answered by the program's own objects: the background, the busy marks, the PTZ speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "BuildPaths.h"
#include "app/AppServices.h"
#include "app/DeviceLogin.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/view/HardwareDecode.h"
#include "decode/view/VideoView.h"
#include "kit/Animation.h"
#include "kit/Application.h"
#include "kit/Control.h"
#include "kit/HostEvents.h"
#include "kit/NavigationController.h"
#include "kit/Render.h"
#include "kit/PhotoLibrary.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/SyntheticTouches.h"
#include "kit/TableView.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/client/live_client.h"
#include "live/controls/LivePanelView.h"
#include "live/controls/PTZPanelRules.h"
#include "live/controls/PTZPanelView.h"
#include "live/view/VideoViewController.h"
#include "decode/view/VideoChannels.h"
#include "tests/app/app_test_support.h"
#include "tests/support/DevSim.h"
#include "tests/support/StderrCapture.h"
#include "tests/ui/home/bar_look_support.h"
#include "tests/ui/home/home_live_support.h"
#include "ui/home/AddressbookViewController.h"

using namespace std::chrono_literals;

namespace kit {
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << "}";
}
}  // namespace kit

using homelive::Program;
using homelive::pumpUntil;
using homelive::readText;

namespace {

// `scenario` whose PLAY answer streams `frames` frames of `clip` (`width` x `height`) in real
// time with the picture size extension; "" when it has no PLAY step.
std::string withStream(std::string scenario, const std::string& clip, int width, int height, int frames) {
    const std::string play = R"({"expect": "*",)";
    const size_t at = scenario.find(play);
    if (at == std::string::npos) return {};
    scenario.insert(at + play.size(),
                    R"( "stream": {"file": ")" + clip + R"(", "codec": "h264", "fps": 25, "frames": )" +
                        std::to_string(frames) +
                        R"(, "realtime": true, "extension": {"on": "all", "items": [{"item": "stream_info", "width": )" +
                        std::to_string(width) + R"(, "height": )" + std::to_string(height) + R"(, "format": 1}]}},)");
    return scenario;
}

// The bundled recorder, whose PLAY answer streams the 320x240 `clip`. With `model`, its
// capability reply names a model, which puts it in a family that decodes in hardware; without,
// the family stays below those.
std::string recorderScenario(const std::string& clip, bool model) {
    std::string scenario = readText(std::string(VM_DEVSIM_SCENARIOS "/login-dvr.json"));
    const std::string device = R"("Device=DVR", )";
    const size_t named = scenario.find(device);
    if (named == std::string::npos) return {};
    if (model) scenario.insert(named + device.size(), R"("ID=hx4", )");
    return withStream(scenario, clip, 320, 240, 250);
}

// A data folder past the first-start pages whose address book holds one device, "Simulated
// recorder", at `port` on loopback; `settings` adds items to the settings row.
void writeAddressBook(const apptest::TempDir& dir, int port, bool hwDecode, const std::string& settings = "") {
    homelive::writeAddressBook(dir, {{"5D3C0A10-0000-4000-8000-00000000DE30", "Simulated recorder", port}}, hwDecode,
                               settings);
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
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -t 2 "
                           "-c:v libx264 -preset ultrafast -profile:v baseline -g 25 -bf 0 -pix_fmt yuv420p "
                           "-bsf:v 'filter_units=remove_types=6|9' -f h264 '" +
                           clip + "'")
                              .c_str()),
              0);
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

// What a user running the program in a terminal sees of a normal live start and its end at the
// default level: a handful of lines at most, none with a reply of the device (its MAC address).
TEST(HomeScreenLiveLog, ANormalLiveStartIsQuietAtTheDefaultLevel) {
    apptest::TempDir dir;
    const std::string clip = dir / "clip.h264";
    ASSERT_TRUE(homelive::makeClip(clip, "testsrc", 320, 240, 2));
    testsupport::DevSim device(recorderScenario(clip, false));
    ASSERT_TRUE(device.ok()) << device.error();
    writeAddressBook(dir, device.port(), false);

    const compat::LogLevel threshold = compat::setLogThreshold(compat::kDefaultLogThreshold);
    bool shown = false;
    std::string printed;
    {
        testsupport::StderrCapture err;
        {
            Program program(dir);
            program.tapRow(0);
            shown = pumpUntil(
                [&] {
                    auto* live = dynamic_cast<VideoViewController*>(program.navigation->topViewController());
                    return live && live->myView && live->myView->bGetFirstImage;
                },
                8);
            program.navigation->popToRootViewController(false);
            Live_Logout(1, 0);
            pumpUntil([] { return decode::g_video_ctl[0].logoutEnd == 1; }, 5);
            pumpUntil(
                [&] { return !program.home->login().bLoginThreadRun && program.home->session().runningWorkers() == 0; },
                5);
        }
        printed = err.text();
    }
    compat::setLogThreshold(threshold);
    ASSERT_TRUE(shown) << printed;
    EXPECT_LE(std::count(printed.begin(), printed.end(), '\n'), 5) << printed;
    for (const char* reply : {"00:11:22:33:44:66", "MAC-Address", "HTTP/1."})
        EXPECT_EQ(printed.find(reply), std::string::npos) << reply << " in:\n" << printed;
}

namespace {

// Two seconds of ffmpeg's test picture of `size` ("WxH") as a device sends it, written to `name`
// in `dir`; "" when ffmpeg fails.
std::string deviceClip(const apptest::TempDir& dir, const std::string& name, const std::string& size) {
    const std::string clip = dir / name;
    const size_t x = size.find('x');
    return homelive::makeClip(clip, "testsrc", std::stoi(size.substr(0, x)), std::stoi(size.substr(x + 1)), 2) ? clip
                                                                                                                : "";
}

// The bundled 4-channel recorder that logs in once for all its channels (each frame names its
// channel), every channel streaming two seconds of ffmpeg's test picture made in `dir`; "" when
// ffmpeg fails.
std::string perChannelRecorderScenario(const apptest::TempDir& dir) {
    const std::string clip = deviceClip(dir, "clip.h264", "640x360");
    return clip.empty() ? "" : homelive::perChannelRecorderScenario({clip});
}

// The first row's per-channel recorder opened, its four tiles laid out and the bottom bar's
// Channel panel open: its live view, or null.
VideoViewController* openChannelPanel(Program& program) {
    program.tapRow(0);
    VideoViewController* live = nullptr;
    const bool tiled = pumpUntil(
        [&] {
            live = dynamic_cast<VideoViewController*>(program.navigation->topViewController());
            return live && live->myView && live->myView->groupCount() == 4 && live->livePanel &&
                   live->livePanel->button(livecontrols::kBarChannel)->isEnabled();
        },
        10);
    if (!tiled) return nullptr;
    if (!program.tapOn(*live->livePanel->button(livecontrols::kBarChannel))) return nullptr;
    return pumpUntil([&] { return live->chPanel() && !live->bAnimation(); }, 5) ? live : nullptr;
}

// The per-channel recorder on the simulated device, in the address book of `dir`.
class HomeScreenLiveAgain : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(device.ok()) << device.error();
        writeAddressBook(dir, device.port(), false);
    }
    // Taps the recorder's row and waits until its live view is on top and `ready` holds; null
    // when that does not come.
    VideoViewController* openLive(Program& program, const std::function<bool(VideoViewController&)>& ready) {
        program.tapRow(0);
        VideoViewController* live = nullptr;
        const bool shown = pumpUntil(
            [&] {
                live = dynamic_cast<VideoViewController*>(program.navigation->topViewController());
                return live && live->myView && live->livePanel && ready(*live);
            },
            60);
        return shown ? live : nullptr;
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
    VideoViewController* live = openChannelPanel(program);
    ASSERT_TRUE(live);
    auto panel = live->chPanel();
    ASSERT_EQ(panel->chCount, 4);
    ASSERT_TRUE(pumpUntil([&] { return panel->button(2)->isEnabled(); }, 5));
    device.clearCaptured();
    ASSERT_TRUE(program.tapOn(*panel->button(2)));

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

// The 4-channel recorder, each channel a still picture of its own with its number burnt in (as
// the demo's); the clips go to `clips` and ffmpeg's decode of each to `pictures`. "" when ffmpeg
// fails.
std::string numberedChannelsScenario(const apptest::TempDir& dir, std::vector<std::string>& clips,
                                     std::vector<std::string>& pictures) {
    const char* sources[] = {"smptebars=", "rgbtestsrc=", "color=c=0x2050c0:", "color=c=0xc08020:"};
    std::string inputs, filters, outputs, decode = "ffmpeg -hide_banner -loglevel error -y";
    std::string scenario = readText(std::string(VM_DEVSIM_SCENARIOS "/login-nvr.json"));
    for (int n = 1; n <= 4; ++n) {
        const std::string ch = std::to_string(n);
        clips.push_back(dir / ("ch" + ch + ".h264"));
        pictures.push_back(dir / ("ch" + ch + ".png"));
        inputs += " -f lavfi -i '" + std::string(sources[n - 1]) + "size=640x360:rate=25'";
        filters += (n > 1 ? ";" : "") + std::string("[") + std::to_string(n - 1) + ":v]drawtext=text='CH " + ch +
                   "':fontsize=96:fontcolor=white:box=1:boxcolor=black@0.6:x=40:y=40[v" + ch + "]";
        outputs += " -map '[v" + ch + "]' -t 1 -c:v libx264 -preset ultrafast -profile:v baseline -g 25 -bf 0 "
                   "-pix_fmt yuv420p -bsf:v 'filter_units=remove_types=6|9' -f h264 '" + clips.back() + "'";
        decode += " -i '" + clips.back() + "'";
        const std::string file = "\"nvr-ch" + ch + ".h264\"";
        const size_t at = scenario.find(file);
        if (at == std::string::npos) return {};
        scenario.replace(at, file.size(), "\"" + clips.back() + "\"");
    }
    for (int n = 0; n < 4; ++n) decode += " -map " + std::to_string(n) + ":v -frames:v 1 '" + pictures[size_t(n)] + "'";
    const std::string make = "ffmpeg -hide_banner -loglevel error" + inputs + " -filter_complex \"" + filters + "\"" + outputs;
    if (std::system(make.c_str()) != 0 || std::system(decode.c_str()) != 0) return {};
    const std::string frames = R"("frames": 0)";
    const size_t at = scenario.find(frames);
    if (at == std::string::npos) return {};
    scenario.replace(at, frames.size(), R"("frames": 3000)");
    return scenario;
}

// The frontmost view showing a picture (layer contents, or an image view's image) under window
// point `p`: a tile, or the zoom view over it, wherever the layout put them.
const kit::View* pictureAt(const kit::View& v, kit::Point p) {
    if (v.isHidden() || v.alpha() <= 0) return nullptr;
    const auto& subs = v.subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (const kit::View* found = pictureAt(**it, p)) return found;
    if (!v.bounds().contains(v.convertPointFrom(p, nullptr))) return nullptr;
    if (!v.contents().isNull()) return &v;
    if (auto* image = dynamic_cast<const kit::ImageView*>(&v); image && !image->image().isNull()) return &v;
    return nullptr;
}

// PSNR of two pictures of one size averaged over 8x8 blocks, so that the screen's and the
// reference's half-pixel and filter differences do not count; a different picture still scores
// far below 30 dB.
double blockPSNR(const kit::Image& a, const kit::Image& b) {
    constexpr int kBlock = 8;
    const int w = a.pixelWidth() / kBlock, h = a.pixelHeight() / kBlock;
    if (w < 1 || h < 1 || b.pixelWidth() != a.pixelWidth() || b.pixelHeight() != a.pixelHeight()) return 0;
    const std::vector<uint8_t> pa = a.toRGBA(), pb = b.toRGBA();
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double da = 0, db = 0;
                for (int dy = 0; dy < kBlock; ++dy)
                    for (int dx = 0; dx < kBlock; ++dx) {
                        const size_t i = (size_t(y * kBlock + dy) * a.pixelWidth() + size_t(x * kBlock + dx)) * 4 + c;
                        da += pa[i];
                        db += pb[i];
                    }
                const double d = (da - db) / (kBlock * kBlock);
                sum += d * d;
            }
    const double mse = sum / (double(w) * h * 3);
    return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class HomeScreenChannels : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(device.ok()) << device.error();
        writeAddressBook(dir, device.port(), false);
    }
    apptest::TempDir dir;
    std::vector<std::string> clips, pictures;  // ffmpeg's decode of each channel's clip
    testsupport::DevSim device{numberedChannelsScenario(dir, clips, pictures)};
    compat::LogCapture log;
};

// The bundled PTZ dome, its PLAY answer streaming two seconds of ffmpeg's test picture made in
// `dir` again and again; "" when ffmpeg fails.
std::string domeScenario(const apptest::TempDir& dir) {
    const std::string clip = deviceClip(dir, "dome.h264", "640x480");
    if (clip.empty()) return {};
    return withStream(readText(std::string(VM_DEVSIM_SCENARIOS "/login-ipcam-ptz.json")), clip, 640, 480, 3000);
}

// The dome on the simulated device, in the address book of `dir`, opened from the home screen.
class HomeScreenDome : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(device.ok()) << device.error();
        writeAddressBook(dir, device.port(), false);
        program.emplace(dir);
        program->tapRow(0);
        ASSERT_TRUE(pumpUntil(
            [&] {
                live = dynamic_cast<VideoViewController*>(program->navigation->topViewController());
                return live && live->myView && live->myView->bGetFirstImage && live->livePanel &&
                       live->livePanel->isButtonEnabled(livecontrols::kBarPTZ);
            },
            10))
            << "live view " << (live ? "pushed" : "not pushed") << ", first picture "
            << (live && live->myView && live->myView->bGetFirstImage) << ", PTZ permitted "
            << (live && live->bPTZFunctionPermit) << "\n"
            << device.log();
    }
    void TearDown() override {
        if (kit::Screen::main().orientation() != kit::Orientation::Portrait)
            program->window->deviceDidRotate(kit::Orientation::Portrait);
        program->navigation->popViewController(false);
        auto entry = program->home->list().front();
        EXPECT_TRUE(pumpUntil([&] { return entry->loginState == 0 && program->home->session().runningWorkers() == 0; }, 10));
    }
    // A touch at `p` lands on `v` or inside it.
    bool reaches(kit::Point p, const kit::View& v) {
        for (kit::View* h = program->window->hitTest(p, nullptr); h; h = h->superview())
            if (h == &v) return true;
        return false;
    }

    std::string logText() const {
        std::string lines;
        for (const std::string& line : log.lines()) lines += line + "\n";
        return lines;
    }

    apptest::TempDir dir;
    testsupport::DevSim device{domeScenario(dir)};
    compat::LogCapture log;
    std::optional<Program> program;
    VideoViewController* live = nullptr;
};

}  // namespace

// Channel 1 alone, then channel 2 alone, from the channel panel: the screen shows channel 2's
// picture where the single view shows its picture.
TEST_F(HomeScreenChannels, ChannelOneAloneThenChannelTwoAloneShowsChannelTwo) {
    ASSERT_EQ(pictures.size(), 4u);
    Program program(dir);
    VideoViewController* live = openChannelPanel(program);
    ASSERT_TRUE(live);
    auto panel = live->chPanel();

    std::vector<kit::Image> references;
    for (const std::string& png : pictures) references.push_back(kit::Image::load(png));
    // The screen's picture at the video area's middle, against each channel's reference scaled
    // to where the screen shows it.
    std::vector<double> scores;
    auto scoreScreen = [&] {
        scores.assign(references.size(), 0);
        const kit::Point middle = live->backView->convertPointTo(live->backView->bounds().center(), nullptr);
        const kit::View* shown = pictureAt(*program.window, middle);
        if (!shown) return;
        const kit::Image& picture = shown->contents().isNull()
                                        ? static_cast<const kit::ImageView*>(shown)->image()
                                        : shown->contents();
        const kit::ContentMode mode = shown->contents().isNull() ? shown->contentMode() : shown->contentsGravity();
        kit::Rect at = shown->convertRectTo(kit::contentRect(mode, picture.size(), shown->bounds()), nullptr);
        // Whole pixels inside the picture, clear of its edges.
        const double x = std::ceil(at.x()) + 2, y = std::ceil(at.y()) + 2;
        const kit::Rect inner{x, y, std::floor(at.maxX()) - 2 - x, std::floor(at.maxY()) - 2 - y};
        const kit::Image screen = kit::renderToImage(*program.window, 1).cropped(inner);
        for (size_t n = 0; n < references.size(); ++n) {
            const kit::Image placed = references[n].scaled(at.size, 1);
            scores[n] = blockPSNR(screen, placed.cropped({inner.x() - at.x(), inner.y() - at.y(), inner.width(),
                                                          inner.height()}));
        }
    };
    auto describe = [&] {
        std::string text;
        for (size_t n = 0; n < scores.size(); ++n) text += " CH" + std::to_string(n + 1) + " " + std::to_string(scores[n]);
        return text;
    };
    for (int channel : {1, 2}) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        ASSERT_TRUE(pumpUntil([&] { return panel->button(channel)->isEnabled(); }, 5));
        ASSERT_TRUE(program.tapOn(*panel->button(channel)));
        const bool shown = pumpUntil(
            [&] {
                if (kit::Animator::runningCount() != 0 || live->currentDisplayMode() != 1) return false;
                scoreScreen();
                return scores[size_t(channel - 1)] >= 30;
            },
            10);
        EXPECT_TRUE(shown) << "block PSNR of the screen's picture:" << describe();
        EXPECT_EQ(panel->selectedChannel(), channel) << "the channel panel marks the channel shown";
        for (size_t n = 0; n < scores.size(); ++n) {
            if (int(n) == channel - 1) continue;
            EXPECT_LT(scores[n], 20) << "the check tells the channels apart:" << describe();
        }
    }
    program.navigation->popViewController(false);
    auto entry = program.home->list().front();
    EXPECT_TRUE(pumpUntil([&] { return entry->loginState == 0 && program.home->session().runningWorkers() == 0; }, 10));
}

namespace {

std::string probeVideo(const std::string& path, const std::string& entries) {
    std::string out;
    if (FILE* pipe = popen(("ffprobe -v error -select_streams v:0 -show_entries " + entries + " -of csv=p=0 '" + path +
                            "' 2>&1")
                               .c_str(),
                           "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

// The user's 10-s recording limit on the per-channel recorder: the bottom bar's Record starts
// the record selection, a tap on tile 2 records it, OK leaves the selection with the button in
// its recording state; tile 2 blinks its REC mark (and no other tile does) until the limit ends
// the recording 10.5 s on, when the button goes idle and the file reaches the album.
TEST_F(HomeScreenLiveAgain, TheRecordingLimitEndsTileTwosRecording) {
    // The program's photo library in the test's folder unless a test before opened it (it lives
    // as long as the process, in the process's temporary folder); the user allowed access.
    kit::PhotoLibrary::setSharedRoot(dir / "Photos");
    kit::PhotoLibrary& library = kit::PhotoLibrary::shared();
    library.setAuthorizationStatus(kit::PhotoAuthorizationStatus::Authorized);
    auto albumAssets = [&library] {
        auto album = library.albumWithTitle("Vistamoor");
        return album ? library.assetsInAlbum(album->localIdentifier) : std::vector<kit::PhotoAsset>{};
    };
    const size_t assetsBefore = albumAssets().size();
    ASSERT_EQ(apptest::sqlite(dir / "Documents/data.sqlite3",
                              "UPDATE APPSETTINGS SET FIELD_TEXT = FIELD_TEXT || ';record=10';"),
              "");
    Program program(dir);
    VideoViewController* live = openLive(program, [](VideoViewController& v) {
        if (v.myView->groupCount() != 4) return false;
        for (int tile = 0; tile < 4; ++tile)
            if (v.myView->getDVRIndepView(tile)->contents().isNull()) return false;
        return v.livePanel->button(livecontrols::kBarRecord)->isEnabled() && v.workersRunning() == 0;
    });
    ASSERT_TRUE(live);
    ASSERT_EQ(live->recordMode(), 2) << "each channel of the recorder records on its own";
    ASSERT_EQ(live->myView->environment().recordDuration, 10);
    kit::Button& record = *live->livePanel->button(livecontrols::kBarRecord);
    decode::VideoDisplayView* tiles[4];
    for (int i = 0; i < 4; ++i) tiles[i] = live->myView->getDVRIndepView(i);

    // From here the program's time is the test's; the device streams on in real time.
    std::optional<kit::TestClock> testClock(std::in_place);
    kit::TestClock& clock = *testClock;
    ASSERT_TRUE(program.tapOn(record, &clock));
    ASSERT_TRUE(live->livePanel->recSelectMode());
    EXPECT_EQ(record.image().name(), "live_record_g");
    ASSERT_EQ(tiles[1]->getIconStatus(), decode::kIconRecordSelect);
    ASSERT_TRUE(program.tapOn(*tiles[1], &clock));
    ASSERT_EQ(decode::g_video_ctl[1].record, 1) << "the tap on tile 2 records it";
    const compat::Nanos started = clock.now();
    ASSERT_TRUE(live->recordPanel);
    ASSERT_TRUE(program.tapOn(*live->recordPanel->viewWithTag(2), &clock));
    EXPECT_FALSE(live->livePanel->recSelectMode());
    EXPECT_EQ(record.image().name(), "live_record_r") << "the button shows the recording";
    EXPECT_EQ(decode::g_video_ctl[1].record, 1) << "OK keeps the recording the tap started";
    // The program's time follows real time in small steps, as the device streams in real time:
    // the frame pacer hands the device's frames on by it and the record timer counts by it.
    int samples = 0, markShown = 0;
    bool otherTileMarked = false, buttonLeftRecording = false;
    while (decode::g_video_ctl[1].record == 1 && clock.now() - started < 15s) {
        std::this_thread::sleep_for(20ms);
        clock.advance(20ms);
        kit::RunLoop::main().runUntilIdle();
        if (decode::g_video_ctl[1].record != 1) break;
        ++samples;
        if (!tiles[1]->recImage().isHidden()) ++markShown;
        for (int other : {0, 2, 3}) otherTileMarked = otherTileMarked || !tiles[other]->recImage().isHidden();
        buttonLeftRecording = buttonLeftRecording || record.image().name() != "live_record_r";
    }
    const double seconds = std::chrono::duration<double>(clock.now() - started).count();
    EXPECT_EQ(decode::g_video_ctl[1].record, 0) << "the limit did not end the recording";
    EXPECT_NEAR(seconds, 10, 1) << "on the test clock";
    EXPECT_GT(markShown, samples / 3) << "tile 2's REC mark blinks, " << markShown << " of " << samples;
    EXPECT_LT(markShown, samples) << "tile 2's REC mark blinks";
    EXPECT_FALSE(otherTileMarked) << "only tile 2 records";
    EXPECT_FALSE(buttonLeftRecording) << "the button showed the recording throughout";
    EXPECT_EQ(record.image().name(), "live_record") << "the button is idle again";
    EXPECT_TRUE(tiles[1]->recImage().isHidden());
    testClock.reset();

    // The finished file reaches the album; ffprobe reads it.
    std::vector<kit::PhotoAsset> assets;
    ASSERT_TRUE(pumpUntil(
        [&] {
            assets = albumAssets();
            return assets.size() > assetsBefore;
        },
        20));
    ASSERT_EQ(assets.size(), assetsBefore + 1);
    EXPECT_EQ(assets.back().mediaType, kit::PhotoMediaType::Video);
    const std::string file = library.pathOf(assets.back()).string();
    EXPECT_EQ(probeVideo(file, "stream=codec_name,width,height"), "h264,640,360");
    // Most of the recording is in the file. (Its length is the device's time, which the pacer
    // may hand on faster than the program's clock when it catches up with a lag.)
    const double duration = std::atof(probeVideo(file, "stream=duration").c_str());
    std::printf("recorded %.3f s of tile 2\n", duration);
    EXPECT_GT(duration, 5) << file;

    program.navigation->popViewController(false);
    auto entry = program.home->list().front();
    EXPECT_TRUE(pumpUntil([&] { return entry->loginState == 0 && program.home->session().runningWorkers() == 0; }, 10));
}

namespace {

// Rendered window pictures (one pixel per point): whether a band is all black, a bar beside a
// picture, or mostly lit, a picture.
bool isBlack(const kit::Image& shot, const kit::Rect& r) {
    const std::vector<uint8_t> px = shot.toRGBA();
    for (int y = int(std::ceil(r.minY())); y < int(r.maxY()); ++y)
        for (int x = int(std::ceil(r.minX())); x < int(r.maxX()); ++x) {
            const uint8_t* p = &px[(size_t(y) * shot.pixelWidth() + x) * 4];
            if (std::max({p[0], p[1], p[2]}) > 40) return false;
        }
    return true;
}
bool isLit(const kit::Image& shot, const kit::Rect& r) {
    const std::vector<uint8_t> px = shot.toRGBA();
    int lit = 0, all = 0;
    for (int y = int(std::ceil(r.minY())); y < int(r.maxY()); ++y)
        for (int x = int(std::ceil(r.minX())); x < int(r.maxX()); ++x, ++all) {
            const uint8_t* p = &px[(size_t(y) * shot.pixelWidth() + x) * 4];
            lit += std::max({p[0], p[1], p[2]}) > 100;
        }
    return all > 0 && lit * 2 > all;
}

// Tile i's 640x360 picture keeps its shape in the window's rendering: black bars above and
// below it inside the tile, its own pixels between them. (ffmpeg's test picture starts with a
// black column: the lit band is taken right of it.)
std::string tileShape(decode::VideoView& area, int i, const kit::Image& shot) {
    decode::VideoDisplayView* tile = area.getDVRIndepView(i);
    if (!tile) return "no tile";
    const kit::Rect box = tile->convertRectTo(tile->bounds(), nullptr);
    const kit::Rect picture = decode::drawnPictureRect({640, 360}, box, area.bPortraitOrientation, area.bLandScapeRatio);
    const double x0 = box.minX() + box.width() / 5, x1 = box.maxX() - 3;
    if (picture.minY() - box.minY() < 8) return "no bar in " + std::to_string(box.width()) + "x" + std::to_string(box.height());
    if (!isBlack(shot, {x0, box.minY() + 2, x1 - x0, picture.minY() - box.minY() - 4})) return "no bar above the picture";
    if (!isLit(shot, {x0, picture.minY() + 2, x1 - x0, 6})) return "the picture does not start under the bar";
    return "";
}

}  // namespace

// The recorder's four 16:9 channels in the 2 x 2 split keep their shape, in portrait and turned
// to landscape, where the split is the 4:3 grid in the middle of the screen.
TEST_F(HomeScreenLiveAgain, SplitTilesKeepTheShapeOfTheirPictures) {
    Program program(dir);
    VideoViewController* live = program.openLive([](VideoViewController& v) {
        if (v.myView->groupCount() != 4 || !v.permitsRotation()) return false;
        for (int tile = 0; tile < 4; ++tile)
            if (v.myView->getDVRIndepView(tile)->contents().isNull()) return false;
        return true;
    });
    ASSERT_TRUE(live);
    decode::VideoView& area = *live->myView;
    auto shapes = [&] {
        const kit::Image shot = kit::renderToImage(*program.window, 1);
        std::string wrong;
        for (int i = 0; i < 4; ++i)
            if (std::string s = tileShape(area, i, shot); !s.empty()) wrong += "tile " + std::to_string(i) + ": " + s + "; ";
        return wrong;
    };
    std::string wrong;
    EXPECT_TRUE(pumpUntil([&] { return (wrong = shapes()).empty(); }, 5)) << "portrait: " << wrong;

    ASSERT_TRUE(program.window->deviceDidRotate(kit::Orientation::LandscapeLeft));
    ASSERT_TRUE(pumpUntil([&] { return !live->bRotating && !area.bPortraitOrientation; }, 5));
    EXPECT_TRUE(pumpUntil([&] { return (wrong = shapes()).empty(); }, 5)) << "landscape: " << wrong;
    const kit::Image shot = kit::renderToImage(*program.window, 1);
    const kit::Rect grid = area.convertRectTo(area.getCurrentRect(4), nullptr);
    EXPECT_TRUE(isBlack(shot, {grid.maxX() + 2, 2, shot.pixelWidth() - grid.maxX() - 4, shot.pixelHeight() - 4.0}))
        << "black at the side of the grid";

    EXPECT_TRUE(program.closeLive());
}

// The recorder's one 4:3 picture turned to landscape keeps its shape: pillared by black bars,
// not stretched over the whole screen.
TEST(HomeScreenLiveLandscape, TheSinglePictureKeepsItsShape) {
    apptest::TempDir dir;
    const std::string clip = dir / "clip.h264";
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -t 4 "
                           "-c:v libx264 -preset ultrafast -g 25 -bf 0 -pix_fmt yuv420p "
                           "-bsf:v 'filter_units=remove_types=6|9' -f h264 '" + clip + "'")
                              .c_str()),
              0);
    testsupport::DevSim device(recorderScenario(clip, false));
    ASSERT_TRUE(device.ok()) << device.error();
    writeAddressBook(dir, device.port(), false);
    Program program(dir);
    VideoViewController* live =
        program.openLive([](VideoViewController& v) { return v.myView->bGetFirstImage && v.permitsRotation(); });
    ASSERT_TRUE(live);
    decode::VideoView& area = *live->myView;
    ASSERT_TRUE(program.window->deviceDidRotate(kit::Orientation::LandscapeLeft));
    ASSERT_TRUE(pumpUntil([&] { return !live->bRotating && !area.bPortraitOrientation; }, 5));
    // 520 x 390 in the middle of the 844 x 390 screen; ffmpeg's picture ends in a white column.
    EXPECT_EQ(area.rectImage, (kit::Rect{162, 0, 520, 390}));
    auto pillared = [&] {
        const kit::Image shot = kit::renderToImage(*program.window, 1);
        return isBlack(shot, {686, 2, 156, 386}) && isLit(shot, {620, 40, 58, 100});
    };
    EXPECT_TRUE(pumpUntil(pillared, 5)) << "black at the right of the picture, the picture's white column left of it";

    EXPECT_TRUE(program.closeLive());
}

// With the PTZ bar's swipe on, fingers on the dome's picture steer it and the picture shows what
// each gesture sent: a drag turns it while the finger is down (its arrow showing the way), a
// pinch zooms (its icon in the middle), a double tap zooms at the point tapped (its icon there).
TEST_F(HomeScreenDome, FingersOnThePictureSteerTheDomeAndShowTheirIcons) {
    ASSERT_TRUE(program->tapOn(*live->livePanel->button(livecontrols::kBarPTZ)));
    livecontrols::PTZPanelView* bar = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            bar = dynamic_cast<livecontrols::PTZPanelView*>(live->ptzPanel.get());
            return bar && live->getSecondPanel() == livecontrols::kPanelPTZ && !live->bAnimation() &&
                   bar->button(livecontrols::kTagSwipe);
        },
        5));
    ASSERT_TRUE(program->tapOn(*bar->button(livecontrols::kTagSwipe)));
    ASSERT_TRUE(pumpUntil([&] { return live->bPTZSwipeOn(); }, 5));

    decode::VideoView& area = *live->myView;
    auto shows = [&](const char* icon) {
        return area.imgPtzCmd && area.imgPtzCmd->superview() == &area &&
               area.imgPtzCmd->image().name() == decode::overlayIcon(icon).name();
    };
    auto serialCommands = [&] {
        size_t n = 0;
        for (const std::string& request : device.captured())
            n += request.find("/cgi-bin/user/Serial.cgi") != std::string::npos;
        return n;
    };
    const kit::Rect picture = area.convertRectTo(area.rectImage, nullptr);
    kit::SyntheticTouches fingers(*program->window);
    device.clearCaptured();
    fingers.drag({picture.midX() - 40, picture.midY()}, {picture.midX() + 40, picture.midY()}, 0.3, 10, false);
    ASSERT_TRUE(pumpUntil([&] { return serialCommands() >= 1; }, 5)) << device.log() << logText();
    EXPECT_TRUE(shows("left")) << "a drag to the right turns the dome left";
    fingers.up(0);
    ASSERT_TRUE(pumpUntil([&] { return serialCommands() >= 2; }, 5)) << "the stop";

    fingers.pinch({picture.midX(), picture.midY()}, 40, 200);
    ASSERT_TRUE(pumpUntil([&] { return shows("zoom_in"); }, 5)) << logText();
    EXPECT_EQ(area.imgPtzCmd->center(), (kit::Point{area.center().x, area.bounds().height() / 2}));

    const kit::Point tapped{picture.x() + 60, picture.y() + 50};
    fingers.doubleTap(tapped);
    ASSERT_TRUE(pumpUntil([&] { return shows("zoomAnimation1"); }, 5)) << logText();
    EXPECT_EQ(area.imgPtzCmd->center(), area.convertPointFrom(tapped, nullptr)) << "at the point tapped";
    EXPECT_TRUE(pumpUntil([&] { return serialCommands() >= 4; }, 5)) << "the zoom and the zoom at the point";
}

// In landscape the zoomed picture of the dome leaves the landscape menu button on top of it.
TEST_F(HomeScreenDome, TheLandscapeMenuButtonStaysOverTheZoomedPicture) {
    decode::VideoView& area = *live->myView;
    ASSERT_TRUE(pumpUntil([&] { return area.bLoadScrollView; }, 5)) << "a camera opens zoomed";
    ASSERT_TRUE(program->window->deviceDidRotate(kit::Orientation::LandscapeLeft));
    kit::Button* menu = area.landscapeMenuButton();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(pumpUntil([&] { return !menu->isHidden() && area.bLoadScrollView && !live->bRotating; }, 5));
    // A few more pictures through the rebuilt zoom view.
    const auto until = compat::now() + std::chrono::milliseconds(300);
    pumpUntil([&] { return compat::now() > until; }, 1);
    EXPECT_TRUE(reaches(menu->convertPointTo(menu->bounds().center(), nullptr), *menu));
}

namespace {

// The bundled PTZ dome: a Pelco-D head at address 1 behind its serial port, whose answers to
// the serial commands come `replyMs` late.
std::string ptzDomeScenario(const apptest::TempDir& dir, int replyMs) {
    std::string scenario = domeScenario(dir);
    const std::string capability = R"("Capability.Video.Resolution=VGA",)";
    const std::string routes = R"("routes": [)";
    const size_t head = scenario.find(capability);
    if (head == std::string::npos || scenario.find(routes) == std::string::npos) return {};
    scenario.insert(head + capability.size(),
                    R"( "Capability.DeviceType=PTZ", "Capability.Protocol=P-D", "Capability.DeviceID=1",)");
    const size_t routeAt = scenario.find(routes);
    scenario.insert(routeAt + routes.size(), R"({"path": "/cgi-bin/user/Serial.cgi", "delay_ms": )" +
                                                 std::to_string(replyMs) + R"(, "body_lines": ["0", "OK"]},)");
    return scenario;
}

bool firstPicture(VideoViewController& v) { return v.myView->bGetFirstImage; }

// The recorder streaming a 320x240 clip, the one device of the address book in `dir`.
struct PlainRecorder {
    explicit PlainRecorder(const apptest::TempDir& dir)
        : clip(deviceClip(dir, "clip.h264", "320x240")), device(recorderScenario(clip, false)) {
        if (ready()) writeAddressBook(dir, device.port(), false);
    }
    bool ready() const { return !clip.empty() && device.ok(); }
    std::string clip;
    testsupport::DevSim device;
};

}  // namespace

// The live view of the simulated recorder, playing its clip.
class HomeScreenLivePlaying : public ::testing::Test {
protected:
    void SetUp() override {
        recorder = std::make_unique<PlainRecorder>(dir);
        ASSERT_TRUE(recorder->ready()) << recorder->device.error();
        program = std::make_unique<Program>(dir);
        live = program->openLive(firstPicture);
        ASSERT_TRUE(live) << recorder->device.log();
    }

    apptest::TempDir dir;
    std::unique_ptr<PlainRecorder> recorder;
    std::unique_ptr<Program> program;
    VideoViewController* live = nullptr;
};

// The application entering the background while the live view plays: the next frame closes the
// view, which also stops naming its device for the tunnel's relay reports.
TEST_F(HomeScreenLivePlaying, EnteringTheBackgroundClosesTheLiveViewAtItsNextFrame) {
    auto entry = program->home->list().front();
    // As the relogin of a tunnelled device names it.
    program->home->session().setCurrentNATTID(entry->uuid());

    ASSERT_TRUE(program->app->enterBackground());
    EXPECT_TRUE(pumpUntil([&] { return program->navigation->topViewController() == program->home.get(); }, 5))
        << "the frames went on into the view in the background";
    EXPECT_TRUE(live->bCloseView());
    EXPECT_EQ(program->home->session().currentNATTID(), "");
    ASSERT_TRUE(program->app->becomeActive());
    EXPECT_TRUE(program->closeLive());
}

// The window minimised while the live view plays, as the desktop reports it: the application
// enters the background through kit's one mapping of the window's events, the live view closes
// at its next frame, and restoring the window makes the application active over the home screen.
TEST_F(HomeScreenLivePlaying, MinimisingTheWindowClosesTheLiveViewAndRestoringShowsTheHomeScreen) {
    auto entry = program->home->list().front();
    kit::deliverHostEvent(*program->app, kit::HostEvent::FocusLost);
    kit::deliverHostEvent(*program->app, kit::HostEvent::Minimized);
    EXPECT_EQ(program->app->state(), kit::ApplicationState::Background);
    EXPECT_TRUE(pumpUntil([&] { return program->navigation->topViewController() == program->home.get(); }, 5))
        << "the live view stayed up in the background";
    EXPECT_TRUE(live->bCloseView());

    kit::deliverHostEvent(*program->app, kit::HostEvent::Restored);
    kit::deliverHostEvent(*program->app, kit::HostEvent::FocusGained);
    EXPECT_EQ(program->app->state(), kit::ApplicationState::Active);
    EXPECT_FALSE(program->delegate->isResignActive);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(program->navigation->topViewController(), program->home.get());
    EXPECT_TRUE(pumpUntil([&] { return entry->loginState == 0 && program->home->session().runningWorkers() == 0; }, 20))
        << "the device's session ended";
}

// Back from the live view, whose bar has white items on the top-bar colour, the home screen's
// bar is as it was before: its colour, white items, a list-mode switch whose titles read.
TEST(HomeScreenLiveHost, TheHomeBarLooksAsBeforeAfterTheLiveView) {
    apptest::TempDir dir;
    PlainRecorder recorder(dir);
    ASSERT_TRUE(recorder.ready()) << recorder.device.error();
    testsupport::DevSim& device = recorder.device;
    Program program(dir);
    ASSERT_TRUE(program.delegate->appCustom);
    const homebar::BarLook before = homebar::barLook(*program.navigation, *program.home);
    EXPECT_EQ(before, homebar::homeLook(*program.delegate->appCustom));
    const kit::Image picture = homebar::barPicture(*program.navigation);

    ASSERT_TRUE(program.openLive(firstPicture)) << device.log();
    EXPECT_TRUE(program.closeLive());
    EXPECT_EQ(homebar::barLook(*program.navigation, *program.home), before);
    EXPECT_EQ(homebar::differingPixels(homebar::barPicture(*program.navigation), picture), 0u);
}

// A PTZ move from the live view: the serial command the dome receives carries the speed step
// of the application's settings, and the network-busy mark stands while the command runs.
TEST(HomeScreenLiveHost, APTZMoveCarriesTheSettingsSpeedWhileTheNetworkIsMarkedBusy) {
    apptest::TempDir dir;
    testsupport::DevSim device(ptzDomeScenario(dir, 500));
    ASSERT_TRUE(device.ok()) << device.error();
    writeAddressBook(dir, device.port(), false, ";turbo=261");  // step 5
    Program program(dir);
    VideoViewController* live = program.openLive(firstPicture);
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
    EXPECT_TRUE(program.closeLive());
}

// The login's busy view covers the live view as it first lays out the recorder's four tiles:
// the tiles show no spinners of their own beneath it.
TEST_F(HomeScreenLiveAgain, UnderTheBusyViewTheFirstLayoutShowsNoTileSpinners) {
    Program program(dir);
    VideoViewController* live =
        openLive(program, [](VideoViewController& v) { return v.bLayoutReady() && v.myView->groupCount() == 4; });
    ASSERT_TRUE(live);
    EXPECT_FALSE(live->tileSpinnersShown);
    EXPECT_TRUE(program.closeLive());
}

namespace {

// The people-counting report is not part of the program: this stand-in answers its request as
// the home screen's would, with the entry as the device of the running analytics request.
class CountingReport final : public liveview::SubScreenHost {
public:
    explicit CountingReport(AddressbookViewController& home) : home_(home) {}
    bool countingCGIRequest(const std::shared_ptr<AddrItem>& entry, std::weak_ptr<VideoViewController>,
                            std::function<void(std::shared_ptr<kit::ViewController>,
                                               std::shared_ptr<kit::ViewController>, std::string)>
                                done) override {
        home_.curProcessItem = entry;
        done(std::make_shared<kit::ViewController>(), nullptr, "");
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
    VideoViewController* live = openLive(program, firstPicture);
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
    EXPECT_TRUE(program.closeLive());
}
