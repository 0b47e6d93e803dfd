// Tablet tiles: the device data applied after login (permission flags, a recorder's titles,
// record mode and audio channels, a Wi-Fi recorder's add icon) and fingers on the tiles of the
// wall (drag and exchange, fly-back, taps, the select modes, shell animations), through the
// real live view, real tiles in a window, synthetic touches and the test clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/AddrItem.h"
#include "device/CGIReplyRecords.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/view/PadPermissionRules.h"
#include "live/view/ReloginSeam.h"
#include "tests/live/view/pad_test_support.h"

namespace liveviewtest {
namespace {

using liveview::PadDeviceFacts;
using liveview::PadPermissions;
using namespace std::chrono_literals;

// The flags that are on, by name, in a fixed order.
std::string on(const PadPermissions& p) {
    std::string out;
    // Names are joined by single blanks with none in front, so lrp and playback together give "lrp
    // playback". The order of the add calls below fixes the order in which every expected string
    // must list its flags.
    auto add = [&](bool flag, const char* name) {
        if (flag) out += (out.empty() ? "" : " ") + std::string(name);
    };
    add(p.setting, "setting");
    add(p.lrp, "lrp");
    add(p.playback, "playback");
    add(p.ivs, "ivs");
    add(p.scenario, "scenario");
    add(p.ptzOther, "ptzOther");
    add(p.cut, "cut");
    add(p.channel, "channel");
    add(p.streamPath, "streamPath");
    add(p.ptzFunction, "ptzFunction");
    add(p.speaker, "speaker");
    add(p.ha, "ha");
    return out;
}

TEST(PadPermissionRules, FlagsFromTheDeviceFacts) {
    // Each row changes a prepared set of facts and names the complete set of flags expected from
    // it; an empty string means that no flag may be on.
    struct Case {
        const char* what;
        std::function<void(PadDeviceFacts&)> facts;  // applied to a supervisor's camera with a capability
        const char* flags;
    };
    // Both fields go together: the text counts as the device's own icon list once it is marked as
    // reported, and then its words decide over the audio-out flag.
    auto icon = [](PadDeviceFacts& f, const char* text) {
        f.mobileIconReported = true;
        f.mobileIcon = text;
    };
    // Replaces the family 85 that every row starts from, so rows that call this and then set
    // webServerID again must keep that order.
    auto recorder = [](PadDeviceFacts& f) {
        f.recorder = true;
        f.webServerID = 40;
    };
    const Case cases[] = {
        {"a bare camera", [](PadDeviceFacts&) {}, "playback"},
        {"mobile advance", [](PadDeviceFacts& f) { f.mobileAdvance = true; }, "setting playback"},
        {"mobile advance, no capability",
         [](PadDeviceFacts& f) {
             f.mobileAdvance = true;
             f.capValid = false;
         },
         "playback"},
        {"plates", [](PadDeviceFacts& f) { f.lpr = true; }, "lrp playback"},
        {"plates, power user",
         [](PadDeviceFacts& f) {
             f.lpr = true;
             f.userLevel = 1;
         },
         "playback"},
        {"analytics, power user",
         [](PadDeviceFacts& f) {
             f.ivsSupport = true;
             f.userLevel = 1;
         },
         "playback ivs"},
        {"analytics, user", [](PadDeviceFacts& f) { f.ivsSupport = true, f.userLevel = 2; }, ""},
        {"family 98 is analytics", [](PadDeviceFacts& f) { f.webServerID = 98; }, "playback ivs"},
        {"analytics, OEM device", [](PadDeviceFacts& f) { f.ivsSupport = true, f.oemDevice = true; }, "playback"},
        {"scenario", [](PadDeviceFacts& f) { f.supportScenario = true; }, "playback scenario"},
        {"scenario, OEM device", [](PadDeviceFacts& f) { f.supportScenario = true, f.oemDevice = true; }, "playback"},
        {"other PTZ right, user", [](PadDeviceFacts& f) { f.otherPTZRight = 1, f.userLevel = 2; }, "ptzOther"},
        {"other PTZ right, guest", [](PadDeviceFacts& f) { f.otherPTZRight = 1, f.userLevel = 3; }, ""},
        {"doors", [](PadDeviceFacts& f) { f.doorList = true; }, "playback ptzOther"},
        {"doors, power user", [](PadDeviceFacts& f) { f.doorList = true, f.userLevel = 1; }, "playback"},
        {"recorder without the playback right", recorder, "cut channel"},
        {"recorder, playback right 3",
         [&](PadDeviceFacts& f) {
             // 3 has its lowest bit set and 2 in the next row does not; of the two, just the row
             // with 3 expects playback.
             recorder(f);
             f.playbackRight = 3;
         },
         "playback cut channel"},
        {"recorder, playback right 2",
         [&](PadDeviceFacts& f) {
             recorder(f);
             f.playbackRight = 2;
         },
         "cut channel"},
        {"recorder, one login per channel",
         [&](PadDeviceFacts& f) {
             // One login per channel costs the recorder the cut flag but leaves the channel flag,
             // in family 40 as well as in family 31.
             recorder(f);
             f.loginMode = 1;
         },
         "channel"},
        {"recorder of family 31", [&](PadDeviceFacts& f) { recorder(f), f.webServerID = 31; }, ""},
        {"recorder of family 31, one login per channel",
         [&](PadDeviceFacts& f) { recorder(f), f.webServerID = 31, f.loginMode = 1; }, "channel"},
        {"recorder with stream paths", [&](PadDeviceFacts& f) { recorder(f), f.supportStreamPath = true; },
         "cut channel streamPath"},
        {"recorder never gets camera PTZ, talk or home control",
         [&](PadDeviceFacts& f) {
             // Protocol 26, audio out and the home control page each switch on a flag for a camera
             // in other rows. Here all are set at once and the recorder still ends with its own
             // two flags.
             recorder(f);
             f.ptzProtocol = 26;
             f.capAudioOut = true;
             icon(f, "ha,audioout");
             f.haPageExists = true;
         },
         "cut channel"},
        {"camera with profiles", [](PadDeviceFacts& f) { f.supportProfile = true; }, "playback streamPath"},
        {"independent resolutions, no list", [](PadDeviceFacts& f) { f.resIndependent = true; }, "playback"},
        {"independent resolutions with a list", [](PadDeviceFacts& f) { f.resIndependent = true, f.resListEmpty = false; },
         "playback streamPath"},
        {"camera PTZ", [](PadDeviceFacts& f) { f.ptzProtocol = 26; }, "playback ptzFunction"},
        {"camera PTZ, guest", [](PadDeviceFacts& f) { f.ptzProtocol = 26, f.userLevel = 3; }, ""},
        {"video server, channel 1 marked", [](PadDeviceFacts& f) { f.capVideoServer = f.ch1VideoServer = true; },
         "playback ptzFunction"},
        {"video server with mobile icons",
         [&](PadDeviceFacts& f) {
             // With the video server flag set, the icon word "ptz" is enough for PTZ, while the
             // next row shows that protocol 26 alone is not.
             f.capVideoServer = true;
             icon(f, "ptz");
         },
         "playback ptzFunction"},
        {"video server, protocol 26 alone", [](PadDeviceFacts& f) { f.capVideoServer = true, f.ptzProtocol = 26; },
         "playback"},
        {"no capability, PTZ family, protocol 8",
         [](PadDeviceFacts& f) { f.capValid = false, f.webServerID = 24, f.ptzProtocol = 8; }, "playback ptzFunction"},
        {"no capability, PTZ family, protocol 27",
         [](PadDeviceFacts& f) { f.capValid = false, f.webServerID = 24, f.ptzProtocol = 27; }, "playback"},
        {"audio out", [](PadDeviceFacts& f) { f.capAudioOut = true; }, "playback speaker"},
        {"audio out, power user", [](PadDeviceFacts& f) { f.capAudioOut = true, f.userLevel = 1; }, "playback"},
        {"icons say audioout", [&](PadDeviceFacts& f) { icon(f, "ptz,audioout"); }, "playback speaker"},
        {"icons without audioout overrule the audio-out flag",
         [&](PadDeviceFacts& f) {
             icon(f, "ptz");
             f.capAudioOut = true;
         },
         "playback"},
        {"no capability, talking family", [](PadDeviceFacts& f) { f.capValid = false, f.webServerID = 23; },
         "playback speaker"},
        {"home control with its page",
         [&](PadDeviceFacts& f) {
             // The icon word and the existing page are both needed: the next row keeps the word,
             // drops the page and loses the flag.
             icon(f, "ha");
             f.haPageExists = true;
         },
         "playback ha"},
        {"home control, page missing", [&](PadDeviceFacts& f) { icon(f, "ha"); }, "playback"},
        {"home control, guest",
         [&](PadDeviceFacts& f) {
             icon(f, "ha");
             f.haPageExists = true;
             f.userLevel = 3;
         },
         ""},
        {"guest with everything",
         [&](PadDeviceFacts& f) {
             // Level 3 has to win over every other fact, so the row turns on everything that gives
             // a flag in the camera rows above, and even playback is expected to be gone.
             f.userLevel = 3;
             f.mobileAdvance = f.lpr = f.ivsSupport = f.supportScenario = f.capAudioOut = f.doorList = true;
             f.ptzProtocol = 26;
             f.otherPTZRight = 1;
             icon(f, "audioout,ha");
             f.haPageExists = true;
         },
         ""},
        {"lite camera, guest", [](PadDeviceFacts& f) { f.webServerID = 0xFFFD, f.userLevel = 3; },
         "ptzFunction speaker"},
        {"lite camera, icons without audioout",
         [&](PadDeviceFacts& f) {
             // This family keeps PTZ and talk whatever the icons say: "ptz" without "audioout"
             // would take the speaker from an ordinary camera. It gets no playback flag, though
             // the user here is a supervisor.
             f.webServerID = 0xFFFD;
             icon(f, "ptz");
         },
         "ptzFunction speaker"},
    };
    for (const Case& c : cases) {
        // Fresh facts for each row, so nothing a row sets can leak into the next one.
        PadDeviceFacts f;
        f.webServerID = 85;  // neither a PTZ nor a talking family
        f.capValid = true;
        // Runs after the defaults, which lets a row override the family or clear capValid.
        c.facts(f);
        // Comparing the whole string also catches a flag that is on but not expected, not just a
        // missing one.
        EXPECT_EQ(on(liveview::padPermissions(f)), c.flags) << c.what;
    }
}

TEST(PadPermissionRules, RecorderAudioChannels) {
    struct Case {
        uint16_t server;
        bool hybrid;
        int video, audio;
        uint32_t mask;
        const char* list;
    };
    // The mask has one bit per channel, so 8 channels give 0xFF. Family 98 and the hybrid recorder
    // follow the video count; the plain family 40 recorder follows the audio count, so 16 video
    // and 4 audio channels give 0xF. The 20 channels of family 98 come as a list with an empty
    // mask.
    const Case cases[] = {
        {98, false, 8, 0, 0xFF, ""},
        {98, false, 16, 0, 0xFFFF, ""},
        {98, false, 20, 4, 0, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"},
        {40, true, 4, 0, 0xF, ""},
        {40, false, 16, 4, 0xF, ""},
        {40, false, 16, 0, 0, ""},
        {40, false, 64, 40, 0xFFFFFFFF, ""},  // the mask holds 32
    };
    for (const Case& c : cases) {
        const auto audio = liveview::padRecorderAudioChannels(c.server, c.hybrid, c.video, c.audio);
        // Mask and list are both checked in every row, so a result that fills the two at once
        // fails.
        EXPECT_EQ(audio.mask, c.mask) << c.server << " " << c.video << " " << c.audio;
        EXPECT_EQ(audio.list, c.list) << c.server << " " << c.video << " " << c.audio;
    }
}

// The host as the session host too: it notes what the tile stores.
struct DataHost : RecordingHost, liveview::LiveSessionHost {
    void saveLoginCGIDB(const std::shared_ptr<AddrItem>& item) override { note("saveLoginCGIDB " + item->name()); }
    void writeDeviceChannelTitle(const std::shared_ptr<AddrItem>& item) override {
        note("writeDeviceChannelTitle " + item->name());
    }
};

// The live view, counting the relogins its tiles ask for.
class DataView : public VideoViewController {
public:
    using VideoViewController::VideoViewController;
    // Notes the tile's index and starts no login, so a tile that asked stays in the status it gave
    // itself and the tests can check it.
    void reloginForPad(const std::shared_ptr<MyPadVideoView>& tile) override { relogins.push_back(tile->splitIndex); }
    std::vector<int> relogins;
};

// The shell: its animation bits (bit 1 stays while fingers are on tiles) and the finger count.
struct ShellStandIn : liveview::PadShellLink {
    int padAnimation() const override { return bits; }
    // Clearing bit 1 is refused while a finger is counted, so a tile must lower the finger count
    // before it clears the bit. Done the other way round, the bit would stay set and the checks
    // for zero bits after a gesture would fail.
    void setAppAnimationStatus(int bit, bool on) override {
        if (on) bits |= bit;
        else if (!(bit == 1 && touches > 0)) bits &= ~bit;
    }
    int videoTouchCount() const override { return touches; }
    void setVideoTouchCount(int count) override { touches = count; }
    int bits = 0, touches = 0;
};

// The tablet live view with the harness as its wall and sixteen 256 x 192 tiles in a window.
struct PadData : ::testing::Test {
    // Members are destroyed in reverse order. The clock, the table, the wall and the shell are
    // passed on as plain pointers, so they stand before the view, the window and the fingers that
    // are given them.
    kit::TestClock clock;
    std::shared_ptr<DataHost> host = std::make_shared<DataHost>();
    DecodeTable table;
    PadWallHarness wall;
    ShellStandIn shell;
    std::shared_ptr<DataView> view;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 1024, 768});
    std::unique_ptr<kit::SyntheticTouches> fingers;

    void SetUp() override {
        host->pad = true;
        // Drops lines captured before this test. Taking the lines also empties them, which the
        // audio test relies on when it expects a single new line each time.
        takeLines();
        view = std::make_shared<DataView>(host, table.records.get());
        LiveClientCalls calls;
        // Parameters the view sends to a device end up in the captured lines instead of going to a
        // live client.
        calls.setParameter = &captureSetParameter;
        view->setLiveClientCalls(calls);
        view->setPadWall(&wall);
        wall.shellLink = &shell;
        // Four columns of 256 and four rows of 192 fill the 1024 x 768 window exactly. Tile 6, for
        // example, is in column 2 and row 1, at (512, 192).
        for (int i = 0; i < 16; ++i) {
            kit::Rect frame{double(i % 4) * 256, double(i / 4) * 192, 256, 192};
            auto tile = MyPadVideoView::create(frame, tabletEnvironment(), view, view);
            // A tile's splitIndex equals its slot in the wall's grid. Drags must change the two
            // together, and the recorded wall steps and relogins name tiles by this index.
            tile->splitIndex = i;
            wall.grid[i] = tile;
            window->addSubview(tile);
        }
        window->makeKeyAndVisible();
        // Lets work queued while the window and tiles were set up finish before the first touch.
        kit::RunLoop::main().runUntilIdle();
        fingers = std::make_unique<kit::SyntheticTouches>(*window, &clock);
    }
    void TearDown() override {
        // The fingers refer to the window and the clock, so they go first.
        fingers.reset();
        for (auto& tile : wall.grid) tile->removeFromSuperview();
        // The view loses its plain pointer to the wall before the grid is emptied, and the last
        // run of the loop then handles leftover work while the fixture's members still exist.
        view->setPadWall(nullptr);
        wall.grid = {};
        kit::RunLoop::main().runUntilIdle();
    }
    std::shared_ptr<MyPadVideoView> tile(int i) const { return wall.grid[i]; }
    // Grid cell i's centre.
    static kit::Point cell(int i) { return {double(i % 4) * 256 + 128, double(i / 4) * 192 + 96}; }
    // An entry logged into tile i on login channel `loginCH`, the tile in `status`.
    std::shared_ptr<AddrItem> logIn(int i, int loginCH, int status, uint8_t recorder = 0) {
        auto item = makeDevice("Dev" + std::to_string(i), recorder);
        item->loginCH = uint8_t(loginCH);
        tile(i)->setPCurItem(item);
        tile(i)->setIViewStatus(status);
        return item;
    }
    // Reading the steps does not clear them: later checks in the same test count from its start,
    // so a size of 1 after an earlier read means that nothing was added.
    std::vector<std::string> wallSteps() { return wall.taken(); }
};

// Three updates of one tile: with queries pending, after they finished, and once more with nothing
// new. The first may apply what the login itself delivered but must leave the flags, modes and
// titles alone.
TEST_F(PadData, PendingQueriesLeaveTheFlagsThenARecorderGetsItsModes) {
    auto item = logIn(0, 2, 2, 1);
    // Family 98 brings the analytics flag and, with four video channels, the audio mask 0xF
    // checked at the end.
    item->webServerID = 98;
    // Any value but 1 would do for the cut flag, which a recorder with one login per channel does
    // not get.
    item->isLoginMode = 2;
    item->videoSupportCH = 4;
    item->avOption = 3;
    item->deviceKind = 2;
    item->shareTime = 600;
    item->bLoginUpdateDB = 1;
    item->bShowTitle = 1;
    // A value other than zero means that queries are still running; setting it to 0 further down
    // is what lets the second update go on.
    item->cgiAction = 0x80;
    auto titles = app::newDVRCameraTable();
    (*titles)[2].changed = 1;
    (*titles)[9].changed = 1;  // beyond the four channels: does not count, cleared all the same
    item->setPDVRCamera(titles);
    view->liveInfoRecord(2)->liveBytes[0] = 1;  // the playback right
    auto t = tile(0);

    t->updateInfoFromCGIData();
    // The login data is stored already while the queries are pending. The later updates must not
    // store it again, as the full list of notes shows.
    EXPECT_EQ(host->taken(), std::vector<std::string>{"saveLoginCGIDB Dev0"});
    EXPECT_TRUE(t->isRecordEnable);
    EXPECT_TRUE(t->isAudioOn);
    EXPECT_EQ(t->displayRemainingTime, 600u);
    EXPECT_GT(t->lastUpdateTime, 0);
    EXPECT_FALSE(t->isCutEnable || t->isChannelEnable || t->isPlaybackEnable || t->isIVSEnable);
    EXPECT_EQ(t->recordMode, 0);
    EXPECT_EQ(t->audioCHMask, 0u);
    EXPECT_FALSE(view->liveInfoRecord(2)->bDVRLayout);

    // The queries finished: the rules, the pan flag, the titles and the recorder's modes.
    item->cgiAction = 0;
    t->updateInfoFromCGIData();
    EXPECT_TRUE(t->isCutEnable && t->isChannelEnable && t->isPlaybackEnable && t->isIVSEnable);
    EXPECT_FALSE(t->isPTZFunctionPermit || t->isSpeakerEnable || t->isSettingEnable);
    EXPECT_TRUE(view->liveInfoRecord(2)->bDVRLayout);
    // The pan flag goes to the record of the entry's own login channel and leaves the neighbouring
    // one as it was.
    EXPECT_FALSE(view->liveInfoRecord(1)->bDVRLayout);
    EXPECT_EQ(host->taken(),
              (std::vector<std::string>{"saveLoginCGIDB Dev0", "writeDeviceChannelTitle Dev0"}));
    for (const auto& row : *item->pDVRCamera()) EXPECT_EQ(row.changed, 0u);
    EXPECT_EQ(t->recordMode, 2);
    EXPECT_EQ(t->audioCHMask, 0xFu);

    // Nothing changed since: the titles are not stored again.
    t->updateInfoFromCGIData();
    // The notes add up over the test, so two in total means that the third update wrote nothing.
    EXPECT_EQ(host->taken().size(), 2u);
}

TEST_F(PadData, CameraFlagsFollowItsCapabilityAndProfile) {
    const std::string page = ::testing::TempDir() + "pad_data_ha.htm";
    // The home control flag needs a page that exists on disk. The temporary stream closes at the
    // end of this statement, so the file is complete before the tile looks for it.
    std::ofstream(page) << "<html></html>";
    auto item = logIn(3, 5, 2);
    item->webServerID = 83;
    item->avOption = 1;
    item->supportProfile = 1;
    item->profileIndex = 2;
    item->setHaWebPath(page);
    {
        // The block ends the use of the record before the update, which reads the same one.
        auto record = view->liveInfoRecord(5);
        auto& cap = record->capability;
        cap.bValid = 1;
        cap.bVideoServer = 1;
        cap.bMobileAdvance = 1;
        cap.audioOutputs = 1;
        auto& row = cap.ch[0];
        row.bMobileIcon = 1;
        // The record keeps just a pointer to this text, so the array is static to outlive the
        // block.
        static char icons[] = "ptz,ha";
        row.pMobileIcon = icons;
        row.bIDPTZ = 1;
        // Profiles count from 1 and this array from 0, so profileIndex 2 picks entry 1. That entry
        // must end up in bDPTZOn.
        row.dptzState[1] = 1;
    }
    auto t = tile(3);
    t->updateInfoFromCGIData();
    EXPECT_FALSE(t->isAudioOn);
    EXPECT_TRUE(t->bScaleModeEnable);
    EXPECT_TRUE(t->isPTZFunctionPermit && t->isHAEnable && t->isSettingEnable && t->isSupportStreamPath);
    EXPECT_EQ(t->presetSetType, 2);
    EXPECT_FALSE(t->isSpeakerEnable);  // icons without "audioout" despite the audio output
    EXPECT_FALSE(t->isCutEnable || t->isRecordEnable);
    {
        auto record = view->liveInfoRecord(5);
        EXPECT_EQ(record->capability.ch[0].bDPTZOn, 1);  // profile 2's digital PTZ
        // The text belongs to the test and not to the record, so the pointer is taken out again.
        record->capability.ch[0].pMobileIcon = nullptr;
    }
    std::remove(page.c_str());
}

TEST_F(PadData, WiFiRecorderShowsOneAddIconOnTheFirstListedLostChannel) {
    auto item = logIn(0, 1, 2, 1);
    item->webServerID = 40;
    item->isLoginMode = 2;
    item->videoSupportCH = 4;
    item->bWiFiNVR = 1;
    auto t = tile(0);
    t->setPCurItem(item);
    // Four cells showing channels 1 to 4, one bit each; UpdateSubLayer then builds the group views
    // that carry the icons.
    t->displayCHMask = 0xF;
    t->displayMode = 4;
    t->UpdateSubLayer(t->padEntry());
    ASSERT_NE(t->getDVRIndepView(3), nullptr);
    t->getDVRIndepView(0)->setIconView(decode::kIconAddChannel);  // an old icon goes
    // The order matters, since the first listed channel that is also lost wins. With "2,4" lost,
    // CH1 is passed over as not lost, CHx has no number, and CH4 comes before CH2, so the icon
    // belongs on view 3.
    static char free[] = "CH1,CHx,CH4,CH2";
    {
        auto record = view->liveInfoRecord(1);
        std::snprintf(record->vlossList, sizeof record->vlossList, "2,4");
        record->capability.pWiFiChannel = free;
    }
    auto icons = [&] {
        std::vector<int> out;
        for (int i = 0; i < 4; ++i) out.push_back(t->getDVRIndepView(i)->getIconStatus());
        return out;
    };
    t->handleWiFiNVRIcon();
    EXPECT_EQ(icons(), (std::vector<int>{0, 0, 0, decode::kIconAddChannel}));

    // A user below the supervisor, or no lost channel, gets none.
    t->getDVRIndepView(3)->resetIconView();
    item->userLevelID = 1;
    t->handleWiFiNVRIcon();
    // Back to the supervisor level, so that the next call has the empty loss list as its one
    // reason to show no icon.
    item->userLevelID = 0;
    view->liveInfoRecord(1)->vlossList[0] = '\0';
    t->handleWiFiNVRIcon();
    EXPECT_EQ(icons(), (std::vector<int>{0, 0, 0, 0}));
    view->liveInfoRecord(1)->capability.pWiFiChannel = nullptr;
}

// ------------------------------------------------------------------------------- touches

TEST_F(PadData, DraggedOntoAnotherTileTheyExchangeAndTheReleasedTileFliesToItsNewPlace) {
    auto a = tile(0), b = tile(1);
    // The finger count, bit 1 and the thick border come with the touch itself, before any
    // movement.
    fingers->down(0, cell(0));
    EXPECT_TRUE(a->isCurrViewSelected);
    EXPECT_EQ(shell.touches, 1);
    EXPECT_EQ(shell.bits, 1);
    EXPECT_EQ(a->borderWidth(), 2);
    // Halfway: still over its own cell.
    fingers->move(0, {cell(0).x + 100, cell(0).y});
    EXPECT_EQ(a->center().x, cell(0).x + 100);
    EXPECT_TRUE(a->isMoveHideSubView);
    EXPECT_TRUE(wallSteps().empty());
    // Over tile 1: they exchange places, tile 1 moving to tile 0's cell.
    fingers->move(0, {cell(1).x + 10, cell(1).y});
    EXPECT_EQ(wallSteps(), std::vector<std::string>{"exChangeViewPos 0 1"});
    EXPECT_EQ(a->splitIndex, 1);
    EXPECT_EQ(b->splitIndex, 0);
    EXPECT_EQ(wall.grid[0], b);
    EXPECT_EQ(wall.grid[1], a);
    EXPECT_EQ(b->center(), cell(0));
    // The dragged tile stays under the finger; its new cell is just remembered here as the place
    // to fly to.
    EXPECT_EQ(a->standbyCenter, cell(1));
    // Released off its cell's centre: it flies there in 0.5 s, then lets go of the shell.
    fingers->up(0);
    EXPECT_TRUE(a->isCurrViewAnimated);
    EXPECT_EQ(shell.touches, 0);
    // center() holds the end of the flight at once, while presentedCenter() shows where the tile
    // is on the way. The half-time check below therefore reads the latter.
    EXPECT_EQ(a->center(), cell(1));
    clock.advance(250ms);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_GT(a->presentedCenter().x, cell(1).x);
    EXPECT_TRUE(a->isCurrViewAnimated && a->isCurrViewSelected);
    // 250 and 350 ms make 600 ms, past the end of the 0.5 s flight; the border, the selection and
    // the shell's bit are released then and not at the finger's lift.
    clock.advance(350ms);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(a->isCurrViewAnimated || a->isCurrViewSelected);
    EXPECT_EQ(a->presentedCenter(), cell(1));
    EXPECT_EQ(a->borderWidth(), 0.5);
    EXPECT_EQ(shell.bits, 0);
    EXPECT_TRUE(wall.taken().size() == 1);  // no tap: the tile did not open alone
}

TEST_F(PadData, ACancelledDragFliesBackAndATouchOnAFlyingTileIsRefused) {
    auto a = tile(5);
    fingers->down(0, cell(5));
    // The point (424, 318) is still inside cell 5, so there is no exchange and the tile has to
    // return to where it started.
    fingers->move(0, {cell(5).x + 40, cell(5).y + 30});
    fingers->cancel(0);
    EXPECT_TRUE(a->isCurrViewAnimated);
    EXPECT_EQ(a->center(), cell(5));
    EXPECT_EQ(shell.touches, 0);
    // A finger on it while it flies changes nothing.
    fingers->down(1, {cell(5).x + 20, cell(5).y});
    fingers->up(1);
    EXPECT_EQ(shell.touches, 0);
    clock.advance(600ms);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(a->isCurrViewAnimated || a->isCurrViewSelected);
    EXPECT_EQ(a->presentedCenter(), cell(5));
}

TEST_F(PadData, ATapOpensAStreamingTileAloneOrLogsAWaitingTileInAgain) {
    logIn(2, 3, 2);
    // The two rectangles differ so that the check can tell which one was used: the full one here,
    // where the kept ratio is not asked for.
    tile(2)->rectImageLandscape_full = {0, 0, 1024, 704};
    tile(2)->rectImageLandscape_ratio = {43, 0, 938, 704};
    fingers->tap(cell(2));
    EXPECT_EQ(wallSteps(), std::vector<std::string>{"switchToLevel1 2"});
    EXPECT_EQ(tile(2)->rectImage, tile(2)->rectImageLandscape_full);
    EXPECT_FALSE(tile(2)->isCurrViewSelected);
    EXPECT_EQ(shell.bits, 0);

    // A tile waiting for a new login logs in again, once, on the grid or shown alone.
    wall.level = 0;
    wall.singleView.reset();
    logIn(6, 4, 6);
    // A countdown in progress must be dropped by the tap, which is why it starts above zero.
    tile(6)->currentRemainingTime = 30;
    fingers->wait(1);
    fingers->tap(cell(6));
    // Moving from 6 to 7 takes the tile out of the waiting status, so it no longer counts as
    // waiting for a login.
    EXPECT_EQ(tile(6)->iViewStatus(), 7);
    EXPECT_EQ(view->relogins, std::vector<int>{6});
    EXPECT_EQ(tile(6)->currentRemainingTime, 0u);
    EXPECT_TRUE(tile(6)->bShowLoading);

    logIn(9, 5, 6);
    wall.level = 1;
    wall.singleView = tile(9);
    fingers->wait(1);
    fingers->tap(cell(9));
    EXPECT_EQ(tile(9)->iViewStatus(), 7);
    EXPECT_EQ(view->relogins, (std::vector<int>{6, 9}));
    // At level 1 the other tiles do not react; a streaming single tile keeps the touches to
    // the area.
    logIn(10, 6, 6);
    fingers->wait(1);
    fingers->tap(cell(10));
    tile(9)->showMyActivityIndicator(false);
    tile(9)->setIViewStatus(2);
    fingers->wait(1);
    fingers->tap(cell(9));
    EXPECT_EQ(view->relogins.size(), 2u);
    // The one step is the opening of tile 2 at the start of the test, so the tap on the streaming
    // single tile added none.
    EXPECT_EQ(wallSteps().size(), 1u);
    EXPECT_EQ(shell.touches, 0);
}

TEST_F(PadData, TheKeptRatioAndAFingerStillDownMakeNoTap) {
    logIn(0, 1, 2);
    logIn(1, 2, 2);
    wall.ratio = true;
    tile(1)->rectImageLandscape_ratio = {43, 0, 938, 704};
    // Two fingers on two tiles: the first lifted is no tap while the other is still down.
    fingers->down(0, cell(0));
    fingers->down(1, cell(1));
    EXPECT_EQ(shell.touches, 2);
    // One finger is still counted after this lift, so tile 0 must not open although the finger
    // never moved.
    fingers->up(0);
    EXPECT_TRUE(wallSteps().empty());
    // With the last finger gone the lift counts as a tap, and the tile under that finger opens, in
    // the ratio rectangle this time.
    fingers->up(1);
    EXPECT_EQ(wallSteps(), std::vector<std::string>{"switchToLevel1 1"});
    EXPECT_EQ(tile(1)->rectImage, tile(1)->rectImageLandscape_ratio);
    clock.advance(600ms);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(tile(0)->isCurrViewSelected || tile(0)->isCurrViewAnimated);
    EXPECT_EQ(shell.bits, 0);
}

TEST_F(PadData, ShellAnimationsTwoAndFourIgnoreTouches) {
    logIn(4, 1, 2);
    logIn(7, 2, 6);
    // Bits 2 and 4 are tried alone and together. Tile 4 would open on a tap and tile 7 would
    // follow the drag if the touches were let through.
    for (int bits : {2, 4, 6}) {
        shell.bits = bits;
        fingers->tap(cell(4));
        fingers->drag(cell(7), cell(8));
        fingers->wait(1);
        EXPECT_TRUE(wallSteps().empty()) << bits;
        EXPECT_TRUE(view->relogins.empty()) << bits;
        EXPECT_EQ(shell.touches, 0) << bits;
        EXPECT_EQ(tile(7)->center(), cell(7)) << bits;
        EXPECT_FALSE(tile(7)->isCurrViewSelected) << bits;
    }
    // Bit 1 (a tile being dragged) does not block another.
    shell.bits = 1;
    fingers->tap(cell(4));
    EXPECT_EQ(wallSteps(), std::vector<std::string>{"switchToLevel1 4"});
}

TEST_F(PadData, AudioSelectTapsChooseTheAudioTileAndItsChannel) {
    auto item = logIn(3, 2, 2, 1);
    item->webServerID = 40;
    item->audioActiveCH = 0;
    auto t = tile(3);
    // Bit 2 stands for channel 3, counting channels from 1 and bits from 0.
    t->audioCHMask = 0x4;  // channel 3
    wall.audioSelect = true;
    // A tile without audio is not chosen.
    fingers->tap(cell(3));
    EXPECT_EQ(wall.getAudioView(), nullptr);
    t->isAudioEnable = true;
    fingers->wait(1);
    fingers->tap(cell(3));
    EXPECT_EQ(wall.getAudioView(), t);
    // The 2 is the tile's login channel and "3" the channel taken from the mask, as the entry had
    // no active channel yet.
    EXPECT_EQ(takeLines(), std::vector<Line>{(Line{2, "audio_ch", "3"})});
    EXPECT_EQ(item->audioActiveCH, 3);
    // Tapped again: no longer the audio tile.
    fingers->wait(1);
    // The same tap switches off what it switched on, which also leaves no audio tile for the list
    // case below.
    fingers->tap(cell(3));
    EXPECT_EQ(wall.getAudioView(), nullptr);
    // A recorder with a channel list and no active channel takes the list's first.
    item->audioActiveCH = 0;
    // An empty mask makes the tile fall back on its list, where "7,9" gives 7. The active channel
    // was reset as well, or the 3 chosen before could be used again.
    t->audioCHMask = 0;
    t->setAudioCHStr("7,9");
    fingers->wait(1);
    fingers->tap(cell(3));
    EXPECT_EQ(takeLines(), std::vector<Line>{(Line{2, "audio_ch", "7"})});
    EXPECT_FALSE(t->isCurrViewSelected);
    EXPECT_EQ(shell.touches, 0);
}

}  // namespace
}  // namespace liveviewtest
