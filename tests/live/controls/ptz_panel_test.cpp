// The feature bar: which buttons a channel gets and in what order, what a click does, and
// press-and-hold with its stops on the test clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "live/controls/PTZPanel.h"

using namespace livecontrols;
using namespace std::chrono_literals;

namespace {

// A camera channel with a valid capability, shown alone by a supervisor with PTZ permitted.
PTZBarFacts camera(const std::function<void(PTZBarFacts&)>& change = nullptr) {
    // The baseline that the cases below vary. A case names just the facts that matter to it, and
    // the rest come from here or from the defaults of PTZBarFacts.
    PTZBarFacts f;
    f.hasEntry = true;
    f.hasRecord = true;
    f.channelIndex = 0;
    f.capValid = true;
    f.ptzFunctionPermit = true;
    f.webServerID = 60;
    // Runs last, so a case can override the baseline too, for example by clearing capValid or
    // setting channelIndex to -1. The check is needed because the default nullptr makes an empty
    // std::function, and calling one throws.
    if (change) change(f);
    return f;
}
// Builds on camera() with the flag and the text of the function list set together. A case that
// calls camera() directly leaves both at their defaults and drives the bar from the single row
// flags instead. Capturing by reference is fine because camera() calls the lambda before it
// returns.
PTZBarFacts withList(const std::string& list, const std::function<void(PTZBarFacts&)>& change = nullptr) {
    return camera([&](PTZBarFacts& f) {
        f.row[kRowFunctionList] = 1;
        f.functionList = list;
        // Applied after the list is in place, so a case can add flags next to its tokens.
        if (change) change(f);
    });
}

// Reduces a layout to its tags, so the order test says nothing about enabled, status or selected.
// Those looks are checked in ButtonLooks and in the panel tests.
std::vector<int> tagsOf(const PTZBarLayout& l) {
    std::vector<int> out;
    for (const auto& b : l.buttons) out.push_back(b.tag);
    return out;
}

}  // namespace

// Each row gives the facts and the exact tags expected, in order, so an extra button fails as much
// as a missing one. In "z+,s-,s+" the tokens give 30, 310 and 309 in list order, and swipe (1011)
// is put in front of them although no token names it.
TEST(PTZBar, ButtonsInOrder) {
    struct Case {
        const char* name;
        PTZBarFacts facts;
        std::vector<int> tags;
    };
    const Case cases[] = {
        {"shutter level wins over s+ and s-", withList("s+,s-,shutterlevel"), {316}},
        {"s- and s+ in list order; a zoom token brings swipe", withList("z+,s-,s+"), {1011, 30, 310, 309}},
        {"alarm out gives way to the relay list", withList("alarmout,preset", [](auto& f) { f.relayList = true; }),
         {1027, 1000}},
        {"alarm out from the list", withList("alarmout"), {313}},
        {"irintensity adds no button", withList("ircontrol,irintensity,led"), {302, 1003}},
        {"IR barred for a user", withList("ircontrol,led", [](auto& f) { f.userLevel = 1; }), {1003}},
        {"IR on an NVR follows its barred flag", withList("ircontrol", [](auto& f) { f.userLevel = 1; f.webServerID = 98; }),
         {302}},
        {"unknown tokens ignored", withList("nonsense,,sz_10,dsz,eptz,focusassist"), {1011, 301, 200, 314, 318}},
        {"guest gets no PTZ and no relay", withList("preset", [](auto& f) { f.userLevel = 3; f.relayList = true; }), {}},
        {"no channel gives no PTZ", withList("preset", [](auto& f) { f.channelIndex = -1; }), {}},
        {"split view gives no PTZ", withList("preset", [](auto& f) { f.singleMode = false; }), {}},
        {"door and security for a supervisor",
         withList("preset", [](auto& f) { f.doors = f.securitySupported = true; }), {1029, 1028, 1000}},
        {"no door or security for a user",
         withList("preset", [](auto& f) { f.doors = f.securitySupported = true; f.userLevel = 1; }), {1000}},
        {"flag order with digital PTZ",
         camera([](auto& f) {
             // The flags are set in an order unlike the expected one, which shows that the bar
             // uses its own fixed order. Zoom (31, 30) appears although kRowZoom is not set:
             // digital PTZ brings it. Note that flags put 31 before 30, while the list "z+,z-"
             // gives 30 before 31.
             for (int flag : {kRowDPTZ, kRowManualRecord, kRowIRControl, kRowPreset, kRowFocus, kRowAlarmOut})
                 f.row[flag] = 1;
         }),
         {300, 302, 307, 31, 30, 1000, 32, 33, 313}},
        {"flag order without digital PTZ",
         camera([](auto& f) {
             // Without digital PTZ the fixed order is a different one: record (300) moves from the
             // front to a place after preset, and focus (32, 33) comes before preset (1000) rather
             // than after it.
             for (int flag : {kRowZoom, kRowFocus, kRowPreset, kRowManualRecord, kRowLED, kRowShutter}) f.row[flag] = 1;
         }),
         {31, 30, 32, 33, 1000, 300, 1003, 310, 309}},
        {"image settings for a supervisor", withList("preset", [](auto& f) { f.imageSettingsNamed = true; }),
         {1000, 1025}},
        {"no image settings on an OEM device",
         withList("preset", [](auto& f) { f.imageSettingsNamed = f.oem = true; }), {1000}},
        {"recorder without capability",
         camera([](auto& f) { f.capValid = false; f.recorder = true; f.dvrLayout = true; f.listMode = 1; }),
         {1011, 31, 30, 32, 33, 80, 1000}},
        {"lightweight camera on a phone",
         camera([](auto& f) { f.capValid = false; f.webServerID = kLiteServerId; f.liteLoginData = true; }),
         {1017, 30, 31, 310, 309, 32, 33, 1000}},
        {"lightweight camera on a tablet",
         camera([](auto& f) {
             // The same camera as in the phone case with the tablet fact added. The eight buttons
             // are the same, but preset (1000) moves from the end to the place right after the
             // stream button (1017).
             f.capValid = false;
             f.webServerID = kLiteServerId;
             f.liteLoginData = f.tablet = true;
         }),
         {1017, 1000, 30, 31, 310, 309, 32, 33}},
        {"frame control of a multi view of one device",
         camera([](auto& f) {
             // With singleMode false, a preset list gave an empty bar in an earlier row. Here the
             // multi-view facts still bring one button, 1018.
             f.multiView = true;
             f.singleMode = false;
             f.allSameDevice = f.firstSubLoggedIn = f.frameCtrlFlag = true;
         }),
         {1018}},
        {"stream button for profiles", withList("preset", [](auto& f) { f.supportProfile = true; }), {1017, 1000}},
        {"swipe from the list", withList("z+,z-", [](auto& f) { f.row[kRowPTZ] = 1; }), {1011, 30, 31}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the printed name
    // tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(tagsOf(ptzBarLayout(c.facts)), c.tags) << c.name;
}

// Checks how the buttons look for given facts. The layout l is replaced for each group, so a
// button is looked up again with find() after every assignment and no pointer is kept across one.
TEST(PTZBar, ButtonLooks) {
    // facedetect on a channel whose face state is 3 is disabled; vafr is not.
    auto l = ptzBarLayout(withList("facedetect", [](auto& f) { f.row[kRowFaceState] = 3; }));
    ASSERT_TRUE(l.find(308));
    EXPECT_FALSE(l.find(308)->enabled);
    // The token vafr leads to the same tag 308 as facedetect, with the same face state 3, but the
    // button stays enabled. Its status comes from kRowFaceOn.
    l = ptzBarLayout(withList("vafr", [](auto& f) { f.row[kRowFaceState] = 3; f.row[kRowFaceOn] = 1; }));
    EXPECT_TRUE(l.find(308)->enabled);
    EXPECT_TRUE(l.find(308)->status);
    // Zoom follows the zoom flag, a zoom token or digital PTZ on.
    l = ptzBarLayout(withList("dptz,z+"));
    // Neither the zoom flag nor digital PTZ on is set here, so the z+ token alone enables the
    // button.
    EXPECT_TRUE(l.find(30)->enabled);
    l = ptzBarLayout(camera([](auto& f) { f.row[kRowDPTZ] = 1; }));
    // Digital PTZ exists but is off and there is no zoom flag, so the button is on the bar but
    // disabled.
    EXPECT_FALSE(l.find(30)->enabled);
    l = ptzBarLayout(camera([](auto& f) { f.row[kRowDPTZ] = f.row[kRowDPTZOn] = 1; }));
    EXPECT_TRUE(l.find(30)->enabled);
    // The door panel kept open shows the door selected; armed security selected.
    l = ptzBarLayout(withList("", [](auto& f) { f.doors = f.doorPanelOpen = f.securitySupported = f.armed = true; }));
    EXPECT_TRUE(l.find(1028)->selected);
    EXPECT_TRUE(l.find(1029)->selected);
    // IR on when not off, LED on when automatic, the stream button off while recording.
    l = ptzBarLayout(withList("ircontrol,led", [](auto& f) {
        // No IR row is set, so the lit IR button comes from the off flag being absent. The stream
        // button needs supportProfile to be on the bar at all, and channelRecording then disables
        // it without removing it.
        f.row[kRowLEDAuto] = 1;
        f.supportProfile = f.channelRecording = true;
    }));
    EXPECT_TRUE(l.find(302)->status);
    EXPECT_TRUE(l.find(1003)->status);
    EXPECT_FALSE(l.find(1017)->enabled);
    // A recorder's alarm out shows the local output bit; an NVR's the channel flag.
    l = ptzBarLayout(camera([](auto& f) {
        f.recorder = true;
        f.row[kRowAlarmOut] = 1;
        f.localAlarmOut = true;
    }));
    EXPECT_TRUE(l.find(313)->status);
    l = ptzBarLayout(camera([](auto& f) {
        f.recorder = true;
        f.webServerID = 98;
        f.row[kRowAlarmOut] = 1;
        f.localAlarmOut = true;
    }));
    // The local output bit is still set, as in the group before. Only webServerID differs, so the
    // dark button shows that an NVR does not take its status from that bit.
    EXPECT_FALSE(l.find(313)->status);
    // Digital PTZ on the list: swipe follows digital PTZ on; no PTZ turns swipe off.
    l = ptzBarLayout(withList("dptz", [](auto& f) { f.swipeOn = true; }));
    ASSERT_TRUE(l.find(1011));
    // Enabled and status are independent: digital PTZ is not on, so the button is disabled, yet it
    // shows as lit because swipeOn is set.
    EXPECT_FALSE(l.find(1011)->enabled);
    EXPECT_TRUE(l.find(1011)->status);
    // For a guest the layout reports through swipeCleared that swipe has to go off. The facts
    // passed in are a temporary, so the result is the one place where this can be told.
    EXPECT_TRUE(ptzBarLayout(withList("dptz", [](auto& f) { f.userLevel = 3; })).swipeCleared);
}

// Maps a clicked tag and the facts to what the bar should do, without a host. The same tag can
// lead to different actions: record (300) sends action 20 on a camera, 19 on a recorder channel of
// type 30, and nothing on a recorder channel of type 18.
TEST(PTZBar, Clicks) {
    struct Case {
        const char* name;
        int tag;
        PTZBarFacts facts;
        bool irIntensity;
        PTZClick::Kind kind;
        int a, b;  // (action, parameter) or (panel, mode)
        bool closeFirst;
    };
    // A recorder channel whose type sits in the flag row. The types used here (0, 18 and 30) fit
    // the byte they are cast to.
    auto recorder = [](int type) {
        return camera([type](auto& f) {
            f.recorder = true;
            f.row[kRowType] = uint8_t(type);
        });
    };
    const auto lite = camera([](auto& f) { f.webServerID = kLiteServerId; });
    // In the command rows the parameter equals the clicked tag, except for record by action 7,
    // which sends 312 instead of 300. closeFirst is true just for the IR and alarm-out commands.
    // The hybrid IP channel is a recorder, yet its IR click gives action 21 like a camera, not 19.
    const Case cases[] = {
        {"preset", 1000, camera(), false, PTZClick::Panel, 900, 4, false},
        {"preset, lightweight camera", 1000, lite, false, PTZClick::Panel, 3000, 0, false},
        {"record on a recorder channel of type 30", 300, recorder(30), false, PTZClick::Command, 19, 300, false},
        {"record on another recorder channel", 300, recorder(18), false, PTZClick::None, 0, 0, false},
        {"record by action 7", 300, camera([](auto& f) { f.row[kRowRecordBy7] = 1; }), false, PTZClick::Command, 7, 312,
         false},
        {"record on a camera", 300, camera(), false, PTZClick::Command, 20, 300, false},
        {"IR with intensities", 302, camera(), true, PTZClick::Panel, 900, 2, false},
        {"IR on a camera", 302, camera(), false, PTZClick::Command, 21, 302, true},
        {"IR on a recorder channel of type 30", 302, recorder(30), false, PTZClick::Command, 19, 302, true},
        {"IR on a hybrid IP channel", 302,
         camera([](auto& f) { f.recorder = f.hybrid = true; f.row[kRowHybridDirect] = 1; }), false,
         PTZClick::Command, 21, 302, true},
        {"alarm out on a camera", 313, camera(), false, PTZClick::Command, 24, 313, true},
        {"alarm out on a recorder", 313, recorder(0), false, PTZClick::Panel, 900, 5, false},
        {"stream of a profile camera", 1017, camera([](auto& f) { f.supportProfile = true; }), false,
         PTZClick::Panel, 900, 6, false},
        {"stream of a recorder", 1017, camera([](auto& f) { f.recorder = true; f.supportStreamPath = 1; }), false,
         PTZClick::Panel, 900, 3, false},
        {"digital PTZ", 307, camera(), false, PTZClick::Command, 22, 307, false},
        {"security", 1029, camera(), false, PTZClick::Command, 94, 1029, false},
        {"relay", 1027, camera(), false, PTZClick::Panel, 2600, 0, false},
        {"door", 1028, camera(), false, PTZClick::Panel, 2700, 0, false},
        {"Day&Night", 1020, camera(), false, PTZClick::Panel, 2100, 0, false},
        {"Image Enhance", 1021, camera(), false, PTZClick::Panel, 2100, 5, false},
        {"auto pan", 24, camera(), false, PTZClick::Command, 7, 24, false},
        {"frame control", 1018, camera(), false, PTZClick::Command, 7, 1018, false},
    };
    for (const Case& c : cases) {
        const PTZClick click = ptzClick(c.tag, c.facts, c.irIntensity);
        EXPECT_EQ(click.kind, c.kind) << c.name;
        // The expected kind picks which pair to compare: panel and mode for a panel click,
        // otherwise action and parameter. A None row expects 0 and 0, so a click that does nothing
        // must also leave those two fields at zero.
        const auto got = c.kind == PTZClick::Panel ? std::make_pair(click.panel, click.mode)
                                                   : std::make_pair(click.action, click.param);
        EXPECT_EQ(got, std::make_pair(c.a, c.b)) << c.name;
        EXPECT_EQ(click.closeThirdFirst, c.closeFirst) << c.name;
    }
    // The first argument is the clicked tag, the second the third panel that is open. Preset
    // (1000) leaves the door panel 2700 open but not the image-settings menu 2100, which the
    // image-settings button 1019 does keep.
    EXPECT_TRUE(keepsThirdPanel(1000, 2700));
    EXPECT_FALSE(keepsThirdPanel(1000, 2100));
    EXPECT_TRUE(keepsThirdPanel(1019, 2100));
    EXPECT_FALSE(keepsThirdPanel(30, 900));
    // The text before the ampersand becomes the command and the number after it the preset.
    // Setting a preset adds a flag element, going to one does not.
    EXPECT_EQ(litePresetText("setpreset&3"), "<xml><cmd>setpreset</cmd><preset>3</preset><flag>1</flag></xml>");
    EXPECT_EQ(litePresetText("gotopreset&12"), "<xml><cmd>gotopreset</cmd><preset>12</preset></xml>");
}

namespace {

// The live view as the bar sees it: facts set by the test, everything the bar asks recorded.
class RecordingPanelHost : public PTZPanelHost {
public:
    // Returns a copy of the current facts, so a test can change them between two calls and the bar
    // sees the change the next time it asks.
    PTZBarFacts ptzBarFacts() const override { return facts; }
    void sendDeviceCommand(int action, int param) override {
        // Joined as action/parameter, so sending action 7 with parameter 30 is recorded as "7/30".
        // Texts for lightweight cameras go into the same vector, which keeps the order between
        // both kinds.
        sent.push_back(std::to_string(action) + "/" + std::to_string(param));
    }
    void sendKorvelLitePtzCmd(const std::string& text) override { sent.push_back(text); }
    int thirdPanel() const override { return open; }
    void removeThirdPanel(bool) override {
        // Records the id before it is reset. A close with nothing open is recorded as "close 0",
        // which is why some tests leave the close steps out before comparing.
        steps.push_back("close " + std::to_string(open));
        open = 0;
    }
    void toggleThirdPanel(int id, int mode) override {
        steps.push_back("panel " + std::to_string(id) + "/" + std::to_string(mode));
        // Always opens: unlike what the name suggests, a second call with the same id does not
        // close the panel here.
        open = id;
    }
    // The setters write back into facts, so the next click starts from the new state. Without
    // that, a second click on swipe would again find it off.
    void setPTZSwipeOn(bool on) override { facts.swipeOn = on; }
    void setScaleModeOpen(bool on) override { steps.push_back(on ? "scale open" : "scale close"); }
    void setFocusZoneOn(bool on) override { facts.focusZoneOn = on; }
    void setAutoMoveOn(bool on) override { facts.row[kRowAutoMoveOn] = on; }
    // Logs the value held at the time of the call, so the bar must set the flag before it asks for
    // the update. The auto-move update works the same way.
    void updateLiveFocusZone() override { steps.push_back(facts.focusZoneOn ? "focus zone on" : "focus zone off"); }
    void updateLiveAutoMove() override { steps.push_back(facts.row[kRowAutoMoveOn] ? "auto move on" : "auto move off"); }
    void showNVRDPTZAlert() override { steps.push_back("digital PTZ notice"); }
    // Written in tenths as an integer: 0.1 seconds becomes "animation 1".
    void setPanelAnimationTime(float seconds) override { steps.push_back("animation " + std::to_string(int(seconds * 10))); }

    // ptzCGIValid has to be set for the press-and-hold tests: without it zoom is not held and a
    // press sends nothing.
    PTZBarFacts facts = withList("z+,z-,focusnear,focusfar,preset", [](auto& f) { f.ptzCGIValid = true; });
    int open = 0;
    std::vector<std::string> sent, steps;
};

struct Bar {
    // Declared before the panel because members are initialized in order and the panel is built
    // from this host.
    std::shared_ptr<RecordingPanelHost> host = std::make_shared<RecordingPanelHost>();
    std::shared_ptr<PTZPanel> panel = std::make_shared<PTZPanel>(host);
    // Hands over what was sent and empties the record, so each expectation covers only the time
    // since the previous check.
    std::vector<std::string> sent() { return std::exchange(host->sent, {}); }
};

}  // namespace

// The stop, command 47, is sent twice after a release inside the button: at 100 ms and again at
// 200 ms. The last advance of one second shows that no third one follows.
TEST(PTZBar, ZoomReleasedInsideStopsTwiceATenthApart) {
    // Declared before the bar and therefore destroyed after it. The delayed stops run when the
    // test advances this clock.
    kit::TestClock clock;
    Bar bar;
    ASSERT_TRUE(bar.panel->holdsOnPress(30));
    bar.panel->ButtonTouchDown(30);
    bar.panel->ButtonTouchDown(30);  // a second press while holding sends nothing
    EXPECT_EQ(bar.sent(), std::vector<std::string>{"7/30"});
    bar.panel->ButtonTouchUp(30);
    // Drains the main loop without moving the clock. Still nothing is sent, so the first stop
    // really waits for its time and is not merely posted.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(bar.sent().empty());
    clock.advance(100ms);
    EXPECT_EQ(bar.sent(), std::vector<std::string>{"7/47"});
    clock.advance(100ms);
    EXPECT_EQ(bar.sent(), std::vector<std::string>{"7/47"});
    clock.advance(1s);
    EXPECT_TRUE(bar.sent().empty());
}

// Released outside, the pair of stops comes a tenth earlier than inside: at 0 ms and 100 ms. The
// cancel in between adds no stop and does not drop the one still pending.
TEST(PTZBar, ZoomReleasedOutsideStopsAtOnce) {
    kit::TestClock clock;
    Bar bar;
    bar.panel->ButtonTouchDown(31);
    bar.panel->ButtonTouchUpOut(31);
    EXPECT_EQ(bar.sent(), (std::vector<std::string>{"7/31", "7/47"}));
    bar.panel->ButtonTouchCancel(31);  // idle: no stop
    clock.advance(100ms);
    EXPECT_EQ(bar.sent(), std::vector<std::string>{"7/47"});
}

TEST(PTZBar, LightweightCameraHoldsFocusAndIrisAndStopsOnce) {
    kit::TestClock clock;
    Bar bar;
    bar.host->facts.webServerID = kLiteServerId;
    // Zoom, focus and iris are all held on a lightweight camera. The two advances per button cover
    // 200 ms, long enough for the second stop another camera would get, so a single "stop" per
    // button shows that it is left out.
    for (int tag : {30, 32, 309}) {
        ASSERT_TRUE(bar.panel->holdsOnPress(tag)) << tag;
        bar.panel->ButtonTouchDown(tag);
        bar.panel->ButtonTouchUp(tag);
        clock.advance(100ms);
        clock.advance(100ms);
    }
    EXPECT_EQ(bar.sent(), (std::vector<std::string>{"zoomtele", "stop", "FocusNearAutoOff", "stop", "IrisCloseAutoOff",
                                                    "stop"}));
    bar.panel->presetCmd("setpreset&2");
    EXPECT_EQ(bar.sent(), std::vector<std::string>{"<xml><cmd>setpreset</cmd><preset>2</preset><flag>1</flag></xml>"});
}

TEST(PTZBar, FocusOnAPTZCGIDeviceIsAClick) {
    Bar bar;
    // Focus is not held on this device, so its command goes out with ButtonClicked and no stop
    // follows.
    EXPECT_FALSE(bar.panel->holdsOnPress(32));
    ASSERT_TRUE(bar.panel->UpdateButtonPosition());
    bar.panel->ButtonClicked(32);
    EXPECT_EQ(bar.sent(), std::vector<std::string>{"7/32"});
    // Changed without rebuilding the bar: holdsOnPress asks for the facts anew, and a press on a
    // button that is no longer held sends nothing.
    bar.host->facts.ptzCGIValid = false;
    EXPECT_FALSE(bar.panel->holdsOnPress(30));
    bar.panel->ButtonTouchDown(30);
    EXPECT_TRUE(bar.sent().empty());
}

// A rebuild closes an open third panel unless it is the door panel: 2700 survives, while 2100 is
// closed and open returns to 0.
TEST(PTZBar, RebuildKeepsTheDoorPanelAndClicksOpenPanels) {
    Bar bar;
    bar.host->facts.doors = true;
    bar.host->open = 2700;
    ASSERT_TRUE(bar.panel->UpdateButtonPosition());
    EXPECT_EQ(bar.host->open, 2700);
    EXPECT_EQ(bar.panel->tags(), (std::vector<int>{1028, 1011, 30, 31, 32, 33, 1000}));
    EXPECT_TRUE(bar.panel->layout().find(1028)->selected);
    bar.panel->ButtonClicked(1000);  // the door panel stays while the preset panel opens
    EXPECT_EQ(bar.host->open, 900);
    bar.host->open = 2100;
    bar.panel->UpdateButtonPosition();
    EXPECT_EQ(bar.host->open, 0);
    // Clicks are ignored while the bar scrolls, and without a channel while PTZ is valid.
    bar.panel->isScrollingView = true;
    // Both ignored clicks, this one and the one without a channel, are covered by the single check
    // at the end. ptzCGIValid is still set from the default facts, which the second one relies on.
    bar.panel->ButtonClicked(30);
    bar.panel->isScrollingView = false;
    bar.host->facts.channelIndex = -1;
    bar.panel->ButtonClicked(30);
    EXPECT_TRUE(bar.sent().empty());
}

TEST(PTZBar, SwipeSwitchesThePictureZoom) {
    Bar bar;
    bar.host->facts.row[kRowPTZ] = 1;
    ASSERT_TRUE(bar.panel->UpdateButtonPosition());
    ASSERT_TRUE(bar.panel->layout().find(1011));
    // Drops what the rebuild recorded, so that the final comparison holds just the steps of the
    // two clicks.
    bar.host->steps.clear();
    bar.panel->ButtonClicked(1011);
    EXPECT_TRUE(bar.host->facts.swipeOn);
    EXPECT_TRUE(bar.panel->layout().find(1011)->status);
    bar.panel->ButtonClicked(1011);
    EXPECT_FALSE(bar.host->facts.swipeOn);
    // Swipe and the picture zoom exclude each other: switching swipe on closes scale mode,
    // switching it off opens it again. Each click also asks to close the third panel, recorded as
    // 0 because none is open.
    EXPECT_EQ(bar.host->steps, (std::vector<std::string>{"close 0", "scale close", "close 0", "scale open"}));
}

TEST(PTZBar, ImageSettingsRowByItemNames) {
    struct Case {
        const char* name;
        PTZBarFacts facts;
        std::vector<PTZButton> row;
    };
    // Seven names in mixed case give six buttons: Exposure has none. The reset button 1026 comes
    // first in every expected row, even for a user or with no items.
    const std::vector<std::string> all = {"Color", "image enhance", "Exposure", "DAY&NIGHT", "Optical",
                                          "Noise Reduction", "Lighting Control"};
    const Case cases[] = {
        {"known names in list order, any case; others none",
         camera([&](auto& f) { f.imageSettingsItems = all; }),
         {{1026, false}, {1019}, {1021}, {1020}, {1024}, {1022}, {1023}}},
        {"reset enabled once settings were changed",
         camera([](auto& f) { f.imageSettingsItems = {"Optical"}; f.imageSettingsChanged = true; }),
         {{1026, true}, {1024}}},
        {"only the reset for a user", camera([&](auto& f) { f.imageSettingsItems = all; f.userLevel = 1; }),
         {{1026, false}}},
        {"no tree: only the reset", camera(), {{1026, false}}},
    };
    // Compares whole buttons, not just tags, so an item such as {1019} also requires the remaining
    // fields to have their defaults.
    for (const Case& c : cases) EXPECT_EQ(imageSettingsRow(c.facts), c.row) << c.name;
}

TEST(PTZBar, ImageSettingsRowExpandsAndCollapses) {
    Bar bar;
    bar.host->facts.imageSettingsNamed = true;
    bar.host->facts.imageSettingsItems = {"Day&Night", "Color"};
    ASSERT_TRUE(bar.panel->UpdateButtonPosition());
    const std::vector<int> collapsed = bar.panel->tags();
    // The switch is the last button, so the expanded row is expected directly behind it.
    ASSERT_EQ(collapsed.back(), 1025);
    auto expanded = collapsed;
    // Reset first, then the items in the order of the facts: Day&Night is 1020 and Color is 1019.
    expanded.insert(expanded.end(), {1026, 1020, 1019});

    bar.panel->ButtonClicked(1025);
    EXPECT_TRUE(bar.panel->bZirkExpand());
    EXPECT_EQ(bar.panel->tags(), expanded);
    EXPECT_TRUE(bar.panel->layout().find(1025)->selected);
    bar.panel->ButtonClicked(1019);  // a button of the row keeps it and opens its menu
    EXPECT_EQ(bar.host->open, 2100);
    EXPECT_EQ(bar.panel->tags(), expanded);
    bar.panel->ButtonClicked(1025);
    EXPECT_FALSE(bar.panel->bZirkExpand());
    EXPECT_EQ(bar.panel->tags(), collapsed);
    EXPECT_FALSE(bar.panel->layout().find(1025)->selected);

    // Any other click, and a rebuild, collapse it.
    bar.panel->ButtonClicked(1025);
    bar.panel->ButtonClicked(1000);
    EXPECT_EQ(bar.panel->tags(), collapsed);
    bar.panel->ButtonClicked(1025);
    bar.panel->UpdateButtonPosition();
    EXPECT_FALSE(bar.panel->bZirkExpand());
    EXPECT_EQ(bar.panel->tags(), collapsed);
    bar.panel->hideZirk();  // collapsed already: nothing to take off
    EXPECT_EQ(bar.panel->tags(), collapsed);
}

// Swipe brings auto move where the channel has it; swipe off ends auto move and focus zone.
// Focus zone excludes digital PTZ (switched off on the device) and picks swipe.
TEST(PTZBar, FocusZoneSwipeAndAutoMove) {
    Bar bar;
    // Replaces all the facts of the host, including the ptzCGIValid set by default, with a channel
    // that has zoom tokens, digital PTZ, focus zone and auto move.
    bar.host->facts = withList("z+,z-,dptz,focuszone", [](auto& f) {
        f.row[kRowAutoMove] = 1;
        f.focusZoneSupported = true;
    });
    ASSERT_TRUE(bar.panel->UpdateButtonPosition());
    for (int tag : {1011, 307, 1007}) ASSERT_TRUE(bar.panel->layout().find(tag)) << tag;
    auto dptzEnabled = [&] { return bar.panel->layout().find(307)->enabled; };
    // The steps build on each other: each click starts from the swipe, focus-zone and auto-move
    // state the previous one left, so their order cannot be changed freely.
    struct Step {
        const char* name;
        int tag;
        std::vector<std::string> steps, sent;
        bool swipeOn, focusZoneOn, autoMoveOn, dptzEnabled;
    } steps[] = {
        {"swipe on: auto move on", 1011, {"scale close", "auto move on"}, {}, true, false, true, true},
        {"focus zone on: auto move off", 1007, {"auto move off", "focus zone on"}, {}, true, true, false, false},
        {"swipe off: focus zone off", 1011, {"scale open", "focus zone off"}, {}, false, false, false, true},
        {"focus zone on: swipe picks it", 1007, {"scale close", "focus zone on"}, {}, true, true, false, false},
        {"focus zone off: swipe stays for zoom", 1007, {"focus zone off"}, {}, true, false, false, true},
    };
    for (const Step& st : steps) {
        bar.host->steps.clear();
        bar.panel->ButtonClicked(st.tag);
        std::vector<std::string> seen;
        // Leaves out steps that begin with "close ". The test is for a prefix, so "scale close"
        // stays in the comparison.
        for (const auto& s : bar.host->steps)
            if (s.rfind("close ", 0) != 0) seen.push_back(s);
        EXPECT_EQ(seen, st.steps) << st.name;
        EXPECT_EQ(bar.sent(), st.sent) << st.name;
        EXPECT_EQ(bar.host->facts.swipeOn, st.swipeOn) << st.name;
        EXPECT_EQ(bar.host->facts.focusZoneOn, st.focusZoneOn) << st.name;
        EXPECT_EQ(bar.host->facts.row[kRowAutoMoveOn] != 0, st.autoMoveOn) << st.name;
        EXPECT_EQ(dptzEnabled(), st.dptzEnabled) << st.name;
    }
    // With digital PTZ on, focus zone switches it off on the device first.
    bar.host->facts.row[kRowDPTZOn] = 1;
    bar.panel->ButtonClicked(1007);
    // Sent as action 22, the one for digital PTZ, but with the clicked focus-zone tag as parameter
    // instead of 307.
    EXPECT_EQ(bar.sent(), std::vector<std::string>{"22/1007"});
    // Focus zone off on a channel with nothing else to steer: swipe goes off and disabled.
    bar.host->facts.row[kRowDPTZOn] = 0;
    // The z+ and z- tokens are still in the list, but with these flags cleared they do not keep
    // swipe on. The swipe button stays on the bar, disabled.
    bar.host->facts.row[kRowZoom] = 0;
    bar.host->facts.row[kRowAutoMove] = 0;
    bar.panel->ButtonClicked(1007);
    EXPECT_FALSE(bar.host->facts.swipeOn);
    EXPECT_FALSE(bar.panel->layout().find(1011)->enabled);
}

TEST(PTZBar, DigitalPTZStateOnItsButtons) {
    struct Case {
        const char* name;
        PTZBarFacts facts;
        bool zoomEnabled, focusZoneEnabled, notice;
    };
    auto flags = [](bool on, bool opticalZoom) {
        return camera([=](auto& f) {
            f.row[kRowDPTZ] = 1;
            f.row[kRowZoom] = opticalZoom;
            f.row[kRowDPTZOn] = on;
        });
    };
    auto list = [](bool on, bool opticalZoom) {
        return withList("dptz,z+,z-,focuszone", [=](auto& f) {
            f.row[kRowDPTZOn] = on;
            f.row[kRowZoom] = opticalZoom;
            f.focusZoneSupported = true;
        });
    };
    const Case cases[] = {
        {"flags, on: zoom follows digital PTZ", flags(true, false), true, true, true},
        {"flags, off: zoom off", flags(false, false), false, true, false},
        {"flags, optical zoom stays", flags(false, true), true, true, false},
        {"list, on: zoom on, focus zone off", list(true, false), true, false, true},
        {"list, off: zoom by its flag, focus zone on", list(false, false), false, true, false},
    };
    for (const Case& c : cases) {
        Bar bar;
        bar.host->facts = c.facts;
        // Builds the bar with digital PTZ off and optical zoom on, then swaps in the facts of the
        // case without a rebuild. What is checked afterwards is thus the work of
        // updateDPTZRelateStatus2. The result can differ from a fresh layout: there a z+ token is
        // enough to enable zoom, here the list case with both flags off expects it disabled.
        bar.host->facts.row[kRowDPTZOn] = 0;
        bar.host->facts.row[kRowZoom] = 1;
        ASSERT_TRUE(bar.panel->UpdateButtonPosition()) << c.name;
        bar.host->facts = c.facts;
        bar.host->steps.clear();
        bar.panel->updateDPTZRelateStatus2();
        const PTZBarLayout& l = bar.panel->layout();
        ASSERT_TRUE(l.find(307) && l.find(30) && l.find(31)) << c.name;
        EXPECT_EQ(l.find(307)->selected, c.facts.row[kRowDPTZOn] != 0) << c.name;
        // Requires the digital PTZ button to be enabled for the flag cases only; with a function
        // list either state passes.
        EXPECT_TRUE(l.find(307)->enabled || c.facts.row[kRowFunctionList]) << c.name;
        EXPECT_EQ(l.find(30)->enabled, c.zoomEnabled) << c.name;
        EXPECT_EQ(l.find(31)->enabled, c.zoomEnabled) << c.name;
        // The flag cases have no focus-zone button, so their focusZoneEnabled value is not
        // compared.
        if (l.find(1007)) {
            EXPECT_EQ(l.find(1007)->enabled, c.focusZoneEnabled) << c.name;
        }
        // True when the notice is the one and only step recorded. The two cases with digital PTZ
        // on expect that.
        EXPECT_EQ(bar.host->steps == std::vector<std::string>{"digital PTZ notice"}, c.notice) << c.name;
    }
}

// The stream button opened for the user with a short animation, only while it is enabled.
TEST(PTZBar, StreamSourcePanelOpensFromItsButton) {
    for (bool recording : {false, true}) {
        Bar bar;
        bar.host->facts.supportProfile = true;
        bar.host->facts.channelRecording = recording;
        ASSERT_TRUE(bar.panel->UpdateButtonPosition());
        ASSERT_TRUE(bar.panel->layout().find(kTagStream));
        bar.host->steps.clear();
        bar.panel->showStreamSourcePanel();
        // The animation time has to be set before the panel opens. 900/6 is the same panel and
        // mode that a click on the stream button of a profile camera gives.
        const std::vector<std::string> opened{"animation 1", "panel 900/6"};
        std::vector<std::string> seen;
        for (const auto& st : bar.host->steps)
            if (st.rfind("close ", 0) != 0) seen.push_back(st);
        // While the channel records, the stream button is disabled and neither step may appear,
        // not even the animation time.
        EXPECT_EQ(seen, recording ? std::vector<std::string>{} : opened) << "recording " << recording;
    }
}
