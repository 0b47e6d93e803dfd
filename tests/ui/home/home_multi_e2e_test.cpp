// End to end, headless: a multi-device view of four simulated cameras (one devsim serving four
// device ports, each streaming its own still test picture) opened from the home screen's list of
// views, through the program's own login and live view. Each tile must show its own camera's
// picture, a tap on a tile opens it alone, a swipe pages to the next camera and the split panel
// brings the four tiles back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "app/MultiItem.h"
#include "app/NATTReports.h"
#include "compat/Log.h"
#include "decode/view/VideoChannels.h"
#include "decode/view/VideoView.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "live/controls/DropMenuView.h"
#include "live/controls/InformationPanelView.h"
#include "live/controls/LivePanelView.h"
#include "live/controls/PanelState.h"
#include "live/view/LivePager.h"
#include "live/view/VideoViewController.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/DevSim.h"
#include "tests/ui/home/home_live_support.h"

using homelive::Program;
using homelive::pumpUntil;
using namespace std::chrono_literals;

namespace {

constexpr int kCameras = 4;
// Still pictures that differ from each other everywhere a camera could be mistaken for another.
const char* const kPictures[kCameras] = {"smptebars", "rgbtestsrc", "yuvtestsrc", "colorspectrum"};

std::string uuidOf(int camera) { return "5D3C0A10-0000-4000-8000-0000000CA00" + std::to_string(camera + 1); }

// Camera n's clip: two seconds of its picture, as a device sends it (no B-frames, no SEI).
std::string cameraClip(int camera) {
    return decode_test::makeFile("camera.h264", std::string("-f lavfi -i ") + kPictures[camera] +
                                                    "=size=640x360:rate=25 -t 2 -c:v libx264 -preset ultrafast "
                                                    "-profile:v baseline -g 25 -bf 0 -pix_fmt yuv420p "
                                                    "-bsf:v 'filter_units=remove_types=6|9' -f h264");
}

std::map<std::string, std::string> cameraFiles() {
    std::map<std::string, std::string> files;
    for (int n = 0; n < kCameras; ++n) {
        const std::vector<uint8_t> bytes = decode_test::readFile(cameraClip(n));
        files["cam" + std::to_string(n + 1) + ".h264"] = std::string(bytes.begin(), bytes.end());
    }
    return files;
}

// A data folder past the first-start pages that lists the multi-device views (addrmode 2): the
// four cameras, and one view "Four cameras" of their channel 1, in that order.
void writeAddressBook(const apptest::TempDir& dir, const testsupport::DevSim& sim) {
    std::filesystem::create_directories(dir / "Documents");
    std::string sql =
        "CREATE TABLE APPSETTINGS (FIELD_TEXT TEXT);"
        "INSERT INTO APPSETTINGS VALUES ('updateddbv1027=yes;updateddbv1035=yes;agreement=yes;private=yes;"
        "addrmode=2;startup=0;hwdecode=no');"
        "CREATE TABLE ADDRESSBOOK2 (FIELD_UUID TEXT PRIMARY KEY, FIELD_GROUPID TEXT, FILELD_MODIFYTIME INTEGER, "
        "FILELD_SORTTIME INTEGER, FIELD_DELETE INTEGER, FIELD_KIND INTEGER, FIELD_NAME TEXT, FIELD_IP TEXT, "
        "FIELD_PORT INTEGER, FIELD_USERNAME TEXT, FIELD_PASSWORD TEXT, FIELD_AUDIO INTEGER, FIELD_STATIC INTEGER, "
        "FIELD_RESOLUTION INTEGER, FIELD_QUALITY INTEGER, FIELD_SERVERID INTEGER, FIELD_FUNCEVENT INTEGER, "
        "FIELD_MAC TEXT, FIELD_PUSHNOTIFY INTEGER, FIELD_PUSHMESSAGE INTEGER, FIELD_SORTINDEX INTEGER, "
        "FILED_DEVNAME TEXT, FIELD_PARAM TEXT, FIELD_STATUS INTEGER);"
        "CREATE TABLE ADDRESSMULTI (FIELD_UUID TEXT PRIMARY KEY, FIELD_NAME TEXT, FIELD_ITEMID TEXT, "
        "FILELD_ORDER INTEGER);";
    std::string tiles;
    for (int n = 0; n < kCameras; ++n) {
        sql += "INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, FIELD_PORT, "
               "FIELD_USERNAME, FIELD_PASSWORD, FIELD_SORTINDEX) VALUES ('" +
               uuidOf(n) + "', 0, 0, 'Camera " + std::to_string(n + 1) + "', '127.0.0.1', " +
               std::to_string(sim.port("cam" + std::to_string(n + 1))) + ", 'admin', 'admin123', " +
               std::to_string(n + 1) + ");";
        tiles += (n ? ";" : "") + uuidOf(n) + ":1:0";
    }
    sql += "INSERT INTO ADDRESSMULTI VALUES ('5D3C0A10-0000-4000-8000-0000000CA0FF', 'Four cameras', '" + tiles +
           "', 1);";
    ASSERT_EQ(apptest::sqlite(dir / "Documents/data.sqlite3", sql), "");
}

// ffmpeg's decode of camera `camera`'s first picture, scaled to `width` x `height` as the
// decoder scales a tile's picture (RGBA rows).
std::vector<uint8_t> referencePicture(int camera, int width, int height) {
    const auto pictures = decode_test::ffmpegPictures(
        cameraClip(camera), "rgba", width, height, 4,
        "scale=" + std::to_string(width) + ":" + std::to_string(height) + ",trim=end_frame=1");
    return pictures.empty() ? std::vector<uint8_t>{} : pictures.front();
}

// The picture a tile shows (the decoded picture it was handed, whatever its place in the tile)
// against camera `camera`'s.
double tilePSNR(const kit::Image& shown, int camera) {
    return decode_test::psnr(shown.toRGBA(), referencePicture(camera, shown.pixelWidth(), shown.pixelHeight()), 4);
}

std::string camerasScenario() { return homelive::readText(std::string(VM_DEVSIM_SCENARIOS "/cameras-4.json")); }

// The four cameras, camera 3 reporting a viewing time of one minute at login.
std::string limitedCameraScenario() {
    std::string scenario = camerasScenario();
    const size_t from = scenario.find("\"camera\": {");
    const size_t to = scenario.find(",\n  \"cam1_rtsp\"");
    if (from == std::string::npos || to == std::string::npos) return {};
    std::string limited = scenario.substr(from, to - from);
    limited.replace(0, std::string("\"camera\"").size(), "\"camera_limited\"");
    const std::string pal = "\"Video-System=PAL\"]";
    const size_t at = limited.find(pal);
    if (at == std::string::npos) return {};
    limited.replace(at, pal.size(), "\"Video-System=PAL\", \"Life-Time=1 min\"]");
    scenario.insert(to, ",\n  " + limited);
    const std::string cam3 = "\"section\": \"camera\", \"rtsp\": \"cam3_rtsp\"";
    const size_t listener = scenario.find(cam3);
    if (listener == std::string::npos) return {};
    scenario.replace(listener, cam3.size(), "\"section\": \"camera_limited\", \"rtsp\": \"cam3_rtsp\"");
    return scenario;
}

class MultiViewLive : public testing::Test {
protected:
    explicit MultiViewLive(const std::string& scenario = camerasScenario()) : sim(scenario, cameraFiles()) {}
    void SetUp() override {
        ASSERT_TRUE(sim.ok()) << sim.error();
        writeAddressBook(dir, sim);
    }
    // Opens the view from the first row; the live view once each of the four tiles shows a
    // picture.
    VideoViewController* openView(Program& program) {
        EXPECT_EQ(program.home->multiList().size(), 1u);
        program.tapRow(0);
        VideoViewController* live = nullptr;
        const bool tiled = pumpUntil(
            [&] {
                live = dynamic_cast<VideoViewController*>(program.navigation->topViewController());
                if (!live || !live->myView || live->myView->groupCount() < kCameras) return false;
                for (int tile = 0; tile < kCameras; ++tile) {
                    auto* view = live->myView->getDVRIndepView(tile);
                    if (!view || view->contents().isNull()) return false;
                }
                return true;
            },
            15);
        std::string lines;
        for (const std::string& line : log.lines()) lines += line + "\n";
        EXPECT_TRUE(tiled) << "live view " << (live ? "pushed" : "not pushed") << ", tiles "
                           << (live && live->myView ? live->myView->groupCount() : -1) << "\n"
                           << sim.log() << lines;
        return tiled ? live : nullptr;
    }
    // Back to the list; every camera's session ends.
    void leave(Program& program) {
        program.navigation->popViewController(false);
        EXPECT_TRUE(pumpUntil(
            [&] {
                for (const auto& entry : program.home->list())
                    if (entry->loginState != 0) return false;
                return program.home->session().runningWorkers() == 0;
            },
            10));
    }

    // Whether the camera of `listener` saw its session torn down (waited for, bounded).
    bool sessionEnds(const std::string& listener) {
        return pumpUntil(
            [&] {
                for (const std::string& request : sim.captured(listener, "rtsp"))
                    if (request.starts_with("TEARDOWN")) return true;
                return false;
            },
            15);
    }
    apptest::TempDir dir;
    testsupport::DevSim sim;
    compat::LogCapture log;
};

class MultiViewLimited : public MultiViewLive {
protected:
    MultiViewLimited() : MultiViewLive(limitedCameraScenario()) {}
};

}  // namespace

TEST_F(MultiViewLive, EachTileShowsItsOwnCamerasPicture) {
    Program program(dir);
    VideoViewController* live = openView(program);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->navigationItem().title(), "Four cameras");
    EXPECT_EQ(live->currentDisplayMode(), 4);
    for (int tile = 0; tile < kCameras; ++tile) {
        SCOPED_TRACE("tile " + std::to_string(tile));
        const kit::Image shown = live->myView->getDVRIndepView(tile)->contents();
        for (int camera = 0; camera < kCameras; ++camera) {
            const double db = tilePSNR(shown, camera);
            if (camera == tile) EXPECT_GE(db, 30) << "camera " << camera;
            else EXPECT_LT(db, 20) << "camera " << camera;
        }
    }
    leave(program);
}

// A tap opens one tile alone, a swipe to the left pages to the next camera, and the split panel's
// four-tile layout brings every tile back: each step shows the right camera's picture.
TEST_F(MultiViewLive, ATapOpensOneTileASwipePagesAndTheSplitPanelReturns) {
    Program program(dir);
    VideoViewController* live = openView(program);
    ASSERT_TRUE(live);
    decode::VideoView& area = *live->myView;
    // Whether a tile shows in the video area on the screen (the tiles lie on a paged strip).
    auto onScreen = [&](int tile) {
        auto* view = area.getDVRIndepView(tile);
        const kit::Rect shown = area.convertRectTo(area.bounds(), nullptr);
        return view && !view->isHidden() && view->convertRectTo(view->bounds(), nullptr).intersects(shown);
    };
    // Tile `tile` alone on the screen, showing its picture at its own size (no longer cut for a
    // tile of the split).
    auto aloneWithPicture = [&](int tile) {
        return pumpUntil(
            [&] {
                if (live->currentDisplayMode() != 1 || live->curSingleIndex != tile || !onScreen(tile)) return false;
                if (area.getDVRIndepView(tile)->contents().pixelWidth() != 640) return false;
                for (int other = 0; other < kCameras; ++other)
                    if (other != tile && onScreen(other)) return false;
                return true;
            },
            10);
    };

    ASSERT_TRUE(program.tapOn(*area.getDVRIndepView(1)));
    ASSERT_TRUE(aloneWithPicture(1)) << "tiles " << live->currentDisplayMode() << ", alone " << live->curSingleIndex;
    EXPECT_GE(tilePSNR(area.getDVRIndepView(1)->contents(), 1), 30);
    // Only the tile shown is decoded.
    for (int tile : {0, 2, 3}) {
        EXPECT_EQ(live->records()[tile].status, 0) << "tile " << tile;
        EXPECT_EQ(live->records()[tile].decSlot, -1) << "tile " << tile;
    }

    {
        const kit::Rect r = area.getDVRIndepView(1)->convertRectTo(area.getDVRIndepView(1)->bounds(), nullptr);
        kit::SyntheticTouches fingers(*program.window);
        fingers.drag({r.midX() + 60, r.midY()}, {r.midX() - 60, r.midY()}, 0.2, 8);
    }
    ASSERT_TRUE(aloneWithPicture(2)) << "tiles " << live->currentDisplayMode() << ", alone " << live->curSingleIndex;
    EXPECT_GE(tilePSNR(area.getDVRIndepView(2)->contents(), 2), 30);

    ASSERT_TRUE(program.tapOn(*live->livePanel->button(livecontrols::kBarSplit)));
    ASSERT_TRUE(pumpUntil([&] { return live->toolbar(livecontrols::kPanelSplit) && !live->bAnimation(); }, 5));
    kit::View* four = live->toolbar(livecontrols::kPanelSplit)->viewWithTag(liveview::kLayout4);
    ASSERT_TRUE(four);
    ASSERT_TRUE(program.tapOn(*four));
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (live->currentDisplayMode() != 4) return false;
            for (int tile = 0; tile < kCameras; ++tile)
                if (!onScreen(tile) || area.getDVRIndepView(tile)->contents().pixelWidth() != 390) return false;
            return true;
        },
        10))
        << "tiles " << live->currentDisplayMode();
    for (int tile = 0; tile < kCameras; ++tile)
        EXPECT_GE(tilePSNR(area.getDVRIndepView(tile)->contents(), tile), 30) << "tile " << tile;
    leave(program);
}

// The menu and the information panel speak of the tile shown alone: over the split the menu
// button is off; a tile alone turns it on, with Playback offered for that camera, and the
// panel shows the tile's device, channel, picture size, frame rate and firmware; the split again
// closes the menu and turns the button off.
TEST_F(MultiViewLive, TheTileShownAloneDrivesTheMenuAndTheInformationPanel) {
    Program program(dir);
    VideoViewController* live = openView(program);
    ASSERT_TRUE(live);
    auto menuButton = live->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(menuButton);
    EXPECT_FALSE(menuButton->isEnabled()) << "no tile is shown alone";

    ASSERT_TRUE(program.tapOn(*live->myView->getDVRIndepView(1)));
    ASSERT_TRUE(pumpUntil([&] { return live->currentDisplayMode() == 1 && menuButton->isEnabled(); }, 10));
    ASSERT_TRUE(program.tapOn(*menuButton->view()));
    ASSERT_TRUE(pumpUntil([&] { return live->bDropViewShow(); }, 5));
    EXPECT_TRUE(live->dropView->model().enabled(livecontrols::kDropPlayback));
    EXPECT_TRUE(live->dropView->model().enabled(livecontrols::kDropInfo));

    ASSERT_TRUE(program.tapOn(live->dropView->button(livecontrols::kDropInfo)));
    ASSERT_TRUE(pumpUntil([&] { return live->bInfoPanelShow(); }, 5));
    auto panel = live->infoPanel;
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->lbName().text(), "Camera 2");
    EXPECT_EQ(panel->rowValue(1), "127.0.0.1(CH1)");
    EXPECT_EQ(panel->rowValue(4), "OFF");
    EXPECT_EQ(panel->rowValue(8), "1.2.0");
    EXPECT_TRUE(panel->btnSystemLog().isHidden()) << "a multi-device view offers no system log";
    // The size its slot decodes, and the frame rate of the tile, once counted.
    EXPECT_TRUE(pumpUntil([&] { return panel->rowValue(2) == "640*360"; }, 5)) << panel->rowValue(2);
    // The rate counts whole seconds of pictures: a loaded machine takes its time to show them.
    EXPECT_TRUE(pumpUntil([&] { return std::atoi(panel->rowValue(5).c_str()) > 0; }, 30)) << panel->rowValue(5);

    ASSERT_TRUE(program.tapOn(*live->livePanel->button(livecontrols::kBarSplit)));
    ASSERT_TRUE(pumpUntil([&] { return live->toolbar(livecontrols::kPanelSplit) && !live->bAnimation(); }, 5));
    ASSERT_TRUE(program.tapOn(*live->toolbar(livecontrols::kPanelSplit)->viewWithTag(liveview::kLayout4)));
    ASSERT_TRUE(pumpUntil([&] { return live->currentDisplayMode() == 4; }, 10));
    EXPECT_FALSE(live->bDropViewShow());
    EXPECT_FALSE(live->bInfoPanelShow());
    EXPECT_FALSE(menuButton->isEnabled());
    leave(program);
}

// A camera that reports a limited viewing time is counted down by the view's 2-s timer, by 2 s a
// tick, and its tile is dropped (its session ended, the tile marked failed) when the time is used
// up; the other cameras play on.
TEST_F(MultiViewLimited, ATileIsDroppedWhenItsViewingTimeIsUsedUp) {
    Program program(dir);
    VideoViewController* live = openView(program);
    ASSERT_TRUE(live);
    ASSERT_TRUE(pumpUntil([&] { return live->bTimerRun; }, 10)) << "the view timer runs for the limited camera";
    auto multi = live->curMultiItem();
    const auto limited = multi->subItems[2];
    const int loginCH = limited->loginCH;
    ASSERT_GE(loginCH, 1);
    auto remaining = [&] { return live->liveInfoRecord(loginCH)->remainTime; };
    {
        kit::TestClock clock;
        // Up to the view timer's next tick: it has run on real time since the view opened.
        const int start = remaining();
        for (int i = 0; i < 50 && remaining() == start; ++i) clock.advance(50ms);
        const int before = remaining();
        ASSERT_EQ(before, start - 2);
        ASSERT_GT(before, 2);
        ASSERT_EQ(before % 2, 0);
        clock.advance(1900ms);
        EXPECT_EQ(remaining(), before) << "no tick before 2 s";
        clock.advance(100ms);
        EXPECT_EQ(remaining(), before - 2);
        for (const auto& sub : multi->subItems) {
            if (sub == limited) continue;
            EXPECT_EQ(live->liveInfoRecord(sub->loginCH)->remainTime, 0);
        }
        // Down to 0, then the tick that drops it. The streams go on in real time meanwhile: a
        // moment of it after each tick lets their pictures arrive at the new time, or the live
        // client would find them silent for the whole minute and reconnect every camera.
        for (int left = before - 2; left > 0; left -= 2) {
            clock.advance(2s);
            const auto until = std::chrono::steady_clock::now() + 150ms;
            pumpUntil([&] { return std::chrono::steady_clock::now() > until; }, 1);
        }
        EXPECT_EQ(remaining(), 0);
        EXPECT_TRUE(limited->bLogined) << "dropped at the tick after the time is used up";
        clock.advance(2s);
    }
    EXPECT_FALSE(limited->bLogined);
    EXPECT_EQ(limited->loginCH, 0);
    auto camera3 = multi->subItems[2]->childItem.lock();
    ASSERT_TRUE(camera3);
    EXPECT_EQ(camera3->loginState, 0);
    EXPECT_TRUE(live->records()[2].osdStatus & 0x8) << "the tile shows its connection failed";
    EXPECT_TRUE(sessionEnds("cam3")) << "camera 3's session ends";
    for (int tile : {0, 1, 3}) EXPECT_TRUE(multi->subItems[size_t(tile)]->bLogined) << "tile " << tile;
    leave(program);
}

// The tunnel's reports find the tile of their device: a relay status report of the device of the
// tile shown alone fills the information panel's remaining time, and a dropped line of a device
// whose relay time is used up drops that tile only. (Camera 2 stands for a device reached by
// the relay: the reports come as the tunnel library delivers them.)
TEST_F(MultiViewLive, TheTunnelsReportsReachTheirTile) {
    Program program(dir);
    VideoViewController* live = openView(program);
    ASSERT_TRUE(live);
    ASSERT_TRUE(program.tapOn(*live->myView->getDVRIndepView(1)));
    auto menuButton = live->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(pumpUntil([&] { return live->currentDisplayMode() == 1 && menuButton->isEnabled(); }, 10));
    ASSERT_TRUE(program.tapOn(*menuButton->view()));
    ASSERT_TRUE(pumpUntil([&] { return live->bDropViewShow(); }, 5));
    ASSERT_TRUE(program.tapOn(live->dropView->button(livecontrols::kDropInfo)));
    ASSERT_TRUE(pumpUntil([&] { return live->bInfoPanelShow(); }, 5));

    auto multi = live->curMultiItem();
    const auto tile = multi->subItems[1];
    auto camera2 = tile->childItem.lock();
    ASSERT_TRUE(camera2);
    camera2->connectMethod = 3;
    camera2->nattUsingMethod = 1;
    NATT_StatusCallback(nullptr, "owner", camera2->uuid().c_str(), 3599, 1000, 0, 0);
    EXPECT_EQ(tile->displayRemainingTime, 3599u);
    EXPECT_TRUE(pumpUntil([&] { return live->infoPanel && live->infoPanel->rowValue(1) == "59:59"; }, 5))
        << live->infoPanel->rowValue(1);

    NATT_StatusCallback(nullptr, "owner", camera2->uuid().c_str(), 0, 0, 0, 1);  // time used up
    EXPECT_EQ(tile->nattRetCode, 1);
    NATT_LineDropCallback(nullptr, camera2->uuid().c_str());
    EXPECT_TRUE(pumpUntil([&] { return !tile->bLogined && camera2->loginState == 0; }, 5));
    EXPECT_TRUE(sessionEnds("cam2"))
        << "camera 2's session ends";
    for (int other : {0, 2, 3}) EXPECT_TRUE(multi->subItems[size_t(other)]->bLogined) << "tile " << other;
    leave(program);
}
