// The dispatcher's routes and the command worker's requests as tables: (action, parameter,
// device, view state) → SET_PARAMETER lines, the EPTZ switch, a worker, or nothing; and
// (command, facts) → the request the engine builds from the filled block, with the follow-up
// marks and the state a success changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "device/CGIRequest.h"
#include "live/view/CommandDispatch.h"
#include "live/view/CommandThread.h"

using namespace liveview;

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

TEST(CommandDispatch, RoutesEachActionByTable) {
    struct Case {
        const char* name;
        DispatchInput in;
        DispatchRoute route;
        int channel;
        Lines lines;
    };
    auto in = [](int action, int params) {
        DispatchInput d;
        d.action = action;
        d.params = params;
        d.liveChannel = 1;
        d.channelRecord = true;
        return d;
    };
    DispatchInput resolution = in(44, 15);
    DispatchInput badResolution = in(44, 20);
    DispatchInput zeroResolution = in(44, 0);
    DispatchInput profile = in(43, 0);
    DispatchInput path = in(46, 0);
    path.streamPath = 1;
    path.currentChannel = 3;
    DispatchInput pathMulti = path;
    pathMulti.liveChannel = 5;
    pathMulti.streamPath = 2;
    DispatchInput noSub = in(43, 2);
    noSub.liveChannel = 0;
    DispatchInput frameOff = in(7, 1018);
    frameOff.frameCtrlFlag = true;
    frameOff.frameCtrlOff = true;
    frameOff.frameCtrlChannel = 1;
    DispatchInput frameOn = frameOff;
    frameOn.frameCtrlOff = false;
    DispatchInput frameNone = frameOff;
    frameNone.frameCtrlFlag = false;
    DispatchInput ptzNoRecord = in(7, 54);
    ptzNoRecord.channelRecord = false;
    DispatchInput eptz = in(7, 314);
    DispatchInput pinch = in(7, 30);
    pinch.gesture = true;
    pinch.channelEPTZ = true;
    DispatchInput pinchButton = pinch;
    pinchButton.gesture = false;
    DispatchInput rotating = in(44, 15);
    rotating.rotating = true;
    DispatchInput grid = in(44, 15);
    grid.tablet = true;
    DispatchInput tile = in(44, 15);
    tile.tablet = true;
    tile.tabletSingleTile = true;
    tile.liveChannel = 7;

    const Case cases[] = {
        {"44/15 resolution", resolution, DispatchRoute::SetParameter, 1, {{"resolution", "hd1080p"}}},
        {"44/20 unknown code", badResolution, DispatchRoute::Nothing, 0, {}},
        {"44/0 unknown code", zeroResolution, DispatchRoute::Nothing, 0, {}},
        {"43/0 profile", profile, DispatchRoute::SetParameter, 1, {{"profile", "1"}}},
        {"46 path 1", path, DispatchRoute::SetParameter, 1, {{"video_ch", "3"}, {"video_source", "PC"}}},
        {"46 multi sub item", pathMulti, DispatchRoute::SetParameter, 5, {{"video_ch", "3"}, {"video_source", "RECORD"}}},
        {"43 without a chosen sub item", noSub, DispatchRoute::Nothing, 0, {}},
        {"1018 while off", frameOff, DispatchRoute::SetParameter, 1, {{"FrameRateCtrl", "ON"}}},
        {"1018 while on", frameOn, DispatchRoute::SetParameter, 1, {{"FrameRateCtrl", "OFF"}}},
        {"1018 without frame control", frameNone, DispatchRoute::Nothing, 0, {}},
        {"7 without a channel record", ptzNoRecord, DispatchRoute::Nothing, 0, {}},
        {"7/314 EPTZ", eptz, DispatchRoute::EPTZ, 0, {}},
        {"pinch zoom on an EPTZ channel", pinch, DispatchRoute::EPTZ, 0, {}},
        {"zoom button on an EPTZ channel", pinchButton, DispatchRoute::CGI, 0, {}},
        {"7/54 move", in(7, 54), DispatchRoute::CGI, 0, {}},
        {"2 switch", in(2, 1018), DispatchRoute::Switch, 0, {}},
        {"21 IR", in(21, 5), DispatchRoute::CGI, 0, {}},
        {"57 door", in(57, 2003), DispatchRoute::CGI, 0, {}},
        {"rotating", rotating, DispatchRoute::Refused, 0, {}},
        {"tablet grid", grid, DispatchRoute::Ignored, 0, {}},
        {"tablet single tile", tile, DispatchRoute::SetParameter, 7, {{"resolution", "hd1080p"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DispatchPlan plan = planDeviceCommand(c.in);
        EXPECT_EQ(plan.route, c.route);
        EXPECT_EQ(plan.channel, c.channel);
        EXPECT_EQ(plan.lines, c.lines);
    }
}

TEST(CommandDispatch, SequenceStopsForAnyOtherCallEvenOneThatSendsNothing) {
    DispatchInput d;
    d.action = 44;
    d.params = 0;
    EXPECT_TRUE(planDeviceCommand(d).stopSequence);
    d.sequenceCall = true;
    EXPECT_FALSE(planDeviceCommand(d).stopSequence);
    d.sequenceCall = false;
    d.rotating = true;
    EXPECT_FALSE(planDeviceCommand(d).stopSequence);
}

TEST(CommandDispatch, FeedbackIcon) {
    struct Case {
        int action, params;
        bool gesture, autoMove, joystick, shows, iconGesture;
    } cases[] = {
        {7, 47, false, false, false, false, false},  // the stop shows none
        {7, 57, false, false, false, true, true},    // straight moves always count as gestures
        {7, 56, false, false, false, true, false},
        {7, 56, true, false, false, true, true},
        {7, 30, false, true, false, false, false},   // auto move
        {7, 30, false, false, true, false, false},   // joystick movement under way
        {21, 5, false, false, false, true, false},
        {94, 1029, false, false, false, false, false},
        {44, 15, true, false, false, true, true},
    };
    for (const Case& c : cases) {
        DispatchInput d;
        d.action = c.action;
        d.params = c.params;
        d.gesture = c.gesture;
        d.autoMove = c.autoMove;
        d.joystickMoving = c.joystick;
        d.channelRecord = true;
        const DispatchPlan plan = planDeviceCommand(d);
        EXPECT_EQ(plan.showIcon, c.shows) << c.action << "/" << c.params;
        if (c.shows) {
            EXPECT_EQ(plan.iconGesture, c.iconGesture) << c.action << "/" << c.params;
        }
    }
}

// ---------------------------------------------------------------------------------- requests

CommandFacts camera() {
    CommandFacts f;
    f.webServerID = 60;
    f.ipAddress = "192.0.2.10";
    f.port = "80";
    f.userName = "admin";
    f.password = "secret";
    f.uuid = "cam-uuid";
    f.channelIndex = 0;
    f.capValid = true;
    return f;
}

CommandFacts recorder() {
    CommandFacts f = camera();
    f.recorder = true;
    f.webServerID = 40;
    f.channelIndex = 2;
    return f;
}

std::string requestText(const ZKV::_tagZKV_CGIInfo& info) {
    std::string path, query;
    if (device::buildCGIPathQuery(info, nullptr, path, query) != 1) return "(none)";
    return path + "?" + query;
}

struct Filled {
    ZKV::_tagZKV_CGIInfo info{};
    CommandMarks marks;
};
Filled fill(int action, int params, const CommandFacts& facts, bool gesture = false, bool autoMove = false) {
    Filled out;
    CmdParamsObj c;
    c.cmdActionID = action;
    c.cmdIndex = params;
    c.cmdGesture = gesture;
    c.cmdAutoMove = autoMove;
    out.marks = fillCommandRequest(c, facts, false, out.info);
    return out;
}

TEST(CommandRequest, ExactRequestsOfTheCGIActions) {
    CommandFacts irAuto = camera();
    irAuto.flags[kFlagIRMode] = 0;
    CommandFacts armed = camera();
    armed.armed = true;
    CommandFacts dptzOff = camera();
    CommandFacts dptzProfile = camera();
    dptzProfile.supportProfile = true;
    dptzProfile.profileIndex = 2;
    dptzProfile.flags[kFlagIDPTZ] = 1;
    dptzProfile.flags[kFlagDPTZOn] = 1;
    CommandFacts doors = camera();
    doors.doors = {{3, ""}, {5, ""}};
    CommandFacts relays = camera();
    relays.hasRelayList = true;
    relays.relays = {{"Local", "CH1"}, {"Box", "CH2"}, {"camera", "CH3"}};
    CommandFacts timed = recorder();
    timed.alarmOutDuration = 10;
    CommandFacts nvr = recorder();
    nvr.webServerID = 98;
    nvr.flags[kFlagAlarmOutOn] = 1;
    CommandFacts presets = camera();
    presets.ptzCGIValid = true;

    struct Case {
        const char* name;
        int action, params;
        CommandFacts facts;
        std::string request;
    } cases[] = {
        {"IR intensity", 21, 5, camera(),
         "/cgi-bin/user/Config.cgi?action=set&Camera.General.IRControl.Value=0&Camera.General.IRIntensity.Value=5"},
        {"IR automatic", 21, 0, camera(), "/cgi-bin/user/Config.cgi?action=set&Camera.General.IRControl.Value=2"},
        {"IR switch from automatic", 21, 1, irAuto, "/cgi-bin/user/Config.cgi?action=set&Camera.General.IRControl.Value=2"},
        {"LED auto on", 25, 1, camera(), "/cgi-bin/user/Config.cgi?action=set&Camera.Led.Auto.Enable=ON"},
        {"LED auto off", 25, 0, camera(), "/cgi-bin/user/Config.cgi?action=set&Camera.Led.Auto.Enable=OFF"},
        {"focus zone", 29, 7, camera(), "/cgi-bin/user/Config.cgi?action=set&Camera.Focus.Zone.Location=7"},
        {"disarm", 94, 1029, armed, "/cgi-bin/user/Config.cgi?action=set&Notification.RereDizi.Device.Enable=OFF"},
        {"arm", 94, 1029, camera(), "/cgi-bin/user/Config.cgi?action=set&Notification.RereDizi.Device.Enable=ON"},
        {"digital PTZ on", 22, 307, dptzOff, "/cgi-bin/user/Config.cgi?action=set&Camera.DPTZ=ON"},
        {"digital PTZ of a profile", 22, 307, dptzProfile,
         "/cgi-bin/user/Config.cgi?action=set&Media.Profiles.Profile2.DPTZ=OFF"},
        {"manual record", 20, 300, camera(), "/cgi-bin/user/Config.cgi?action=set&Camera.Record.Manual.Enable=ON"},
        {"door 2 down", 57, 2003, doors, "/cgi-bin/supervisor/OverheadDoor.cgi?action=down&item=5"},
        {"door 1 up", 57, 1001, doors, "/cgi-bin/supervisor/OverheadDoor.cgi?action=up&item=3"},
        {"third relay on", 24, 0x102, relays,
         "/cgi-bin/user/IO.cgi?action=set&command=output&interface=camera&ch=3&value=1"},
        {"first relay off", 24, 0x000, relays,
         "/cgi-bin/user/IO.cgi?action=set&command=output&interface=local&ch=1&value=0"},
        {"recorder alarm output, timed", 24, 1, timed,
         "/cgi-bin/user/IO.cgi?action=set&command=output&number=1&value=1&ch=3&duration=10"},
        {"recorder 98 alarm output switches over", 24, 1, nvr,
         "/cgi-bin/user/IO.cgi?action=set&command=output&number=1&value=0&operate=redirect&nvr_channel=3&video_source=mobile"},
        {"preset recall", 7, 3, presets, "/cgi-bin/user/PTZ.cgi?action=goto_preset&num=4&channel=0"},
        {"recorder key 300", 19, 300, recorder(),
         "/cgi-bin/supervisor/DVR.cgi?action=avk&command=set&channel=3&name=ManualRecord10Min&value=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Filled f = fill(c.action, c.params, c.facts);
        EXPECT_TRUE(f.marks.send);
        EXPECT_EQ(requestText(f.info), c.request);
        EXPECT_STREQ(f.info.chIPAddr, c.facts.ipAddress.c_str());
        EXPECT_STREQ(f.info.chUserName, "admin");
    }
}

TEST(CommandRequest, PresetStoreWhilePresetSetAndPTZRoutes) {
    CommandFacts f = camera();
    f.ptzCGIValid = true;
    f.presetSet = true;
    Filled store = fill(7, 3, f);
    EXPECT_EQ(store.info.iCGICatagoryID, 4);
    EXPECT_EQ(store.info.iCGIActionID, 98);
    EXPECT_EQ(store.info.parameter.cmd.commandIndex, 3);

    // Press-and-hold zoom on a PTZ-CGI device: no automatic stop; the release sends it.
    Filled zoom = fill(7, 30, f);
    EXPECT_EQ(zoom.info.iCGICatagoryID, 4);
    EXPECT_EQ(zoom.info.iCGIActionID, 1);
    EXPECT_FALSE(zoom.marks.stop);
    EXPECT_FALSE(zoom.marks.cgiZoomStop);

    // ONVIF-only channel: zoom gets one stop after 0.2 s.
    CommandFacts onvif = camera();
    onvif.flags[kFlagONVIFPTZ] = 1;
    Filled onvifZoom = fill(7, 31, onvif);
    EXPECT_EQ(onvifZoom.info.iCGICatagoryID, 4);
    EXPECT_TRUE(onvifZoom.marks.cgiZoomStop);
    // Auto pan goes the CGI way only with ptzCGIValid.
    EXPECT_EQ(fill(7, 24, onvif).info.iCGICatagoryID, 2);
    EXPECT_EQ(fill(7, 24, f).info.iCGICatagoryID, 4);
}

TEST(CommandRequest, SerialPTZFieldsAndStopMarks) {
    struct Case {
        const char* name;
        CommandFacts facts;
        int params;
        bool gesture;
        int deviceType;
        bool stop;
    };
    CommandFacts pelcoRecorder = recorder();
    pelcoRecorder.flags[kFlagDeviceType] = 18;
    pelcoRecorder.flags[kFlagDeviceID] = 4;
    CommandFacts dccs = recorder();
    dccs.flags[kFlagDeviceType] = 30;
    CommandFacts hybridDCCS = dccs;
    hybridDCCS.hybrid = true;
    CommandFacts type31 = recorder();
    type31.flags[kFlagDeviceType] = 31;
    CommandFacts other = recorder();
    other.flags[kFlagDeviceType] = 11;
    CommandFacts pelcoCamera = camera();
    pelcoCamera.serialPTZ = true;
    pelcoCamera.ptzProtocol = 29;
    CommandFacts noCap = recorder();
    noCap.capValid = false;
    noCap.dvrDeviceType = 29;
    noCap.dvrDeviceID = 9;
    noCap.dvrBaudRate = 9600;
    const Case cases[] = {
        {"stop", recorder(), 47, false, 0, true},
        {"Pelco-D recorder left", pelcoRecorder, 54, false, 18, true},
        {"Pelco-D recorder diagonal", pelcoRecorder, 67, false, 18, false},
        {"DCCS channel", dccs, 54, false, 18, true},  // sent as Pelco-D frames
        {"hybrid DCCS joystick", hybridDCCS, 54, false, 8, true},
        {"type 31 right", type31, 55, false, 31, true},
        {"type 31 zoom", type31, 30, false, 31, false},
        {"other type from a button", other, 30, false, 11, true},
        {"other type from a gesture", other, 30, true, 11, false},
        {"Pelco-P camera diagonal", pelcoCamera, 70, false, 29, true},
        {"recorder without capability", noCap, 32, false, 29, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Filled f = fill(7, c.params, c.facts, c.gesture);
        EXPECT_EQ(f.info.iCGICatagoryID, 2);
        EXPECT_EQ(f.info.iCGIActionID, 7);
        EXPECT_EQ(f.info.parameter.cmd.commandIndex, c.params);
        if (c.deviceType) {
            EXPECT_EQ(f.info.parameter.cmd.deviceType, c.deviceType);
        }
        EXPECT_EQ(f.marks.stop, c.stop);
        EXPECT_EQ(f.info.parameter.cmd.turbo, 3);  // the speed step when none is set
    }
    Filled dccsFill = fill(7, 54, dccs);
    EXPECT_EQ(dccsFill.info.parameter.cmd.isDCCSDevice, 1);
    Filled table = fill(7, 32, noCap);
    EXPECT_EQ(table.info.parameter.cmd.deviceID, 9);
    EXPECT_EQ(table.info.parameter.cmd.baudRate, 9600);
    EXPECT_EQ(table.info.parameter.cmd.subChannel, 3);
}

TEST(CommandRequest, PreparationAndCommonFields) {
    // Layout codes of action 2 become 18, 19, 20.
    EXPECT_EQ(fill(2, 1019, recorder()).info.parameter.cmd.commandIndex, 19);
    EXPECT_EQ(fill(2, 1018, recorder()).info.iCGICatagoryID, 2);
    // A pinch click from a gesture becomes the picture click.
    Filled click = fill(7, 62, recorder(), true);
    EXPECT_TRUE(click.marks.click);
    EXPECT_EQ(click.info.iCGIActionID, 5);
    EXPECT_EQ(click.info.iCGICatagoryID, 2);
    EXPECT_EQ(click.info.parameter.ptz_info.subChannel, 3);
    // Without a channel record nothing is sent (result 0), except for 2, 24 and 57.
    CommandFacts none = camera();
    none.channelIndex = -1;
    Filled refused = fill(21, 5, none);
    EXPECT_FALSE(refused.marks.send);
    EXPECT_EQ(refused.marks.result, 0);
    EXPECT_TRUE(fill(57, 1001, none).marks.send);
    // The LAN address wins when the entry found one.
    CommandFacts lan = camera();
    lan.connectMethod = 2;
    lan.lanAddressValid = true;
    lan.loginIpAddress = "10.0.0.7";
    lan.loginPort = 8080;
    Filled viaLan = fill(25, 1, lan);
    EXPECT_STREQ(viaLan.info.chIPAddr, "10.0.0.7");
    EXPECT_STREQ(viaLan.info.chPort, "8080");
    lan.loginPort = 0;
    EXPECT_STREQ(fill(25, 1, lan).info.chIPAddr, "192.0.2.10");
    // Cloud account: "guest" for kind 3, the application's for other kinds.
    CommandFacts guest = camera();
    guest.deviceKind = 3;
    guest.cloudAccount = "me@example.org";
    EXPECT_STREQ(fill(25, 1, guest).info.chCloudAccount, "guest");
    guest.deviceKind = 1;
    EXPECT_STREQ(fill(25, 1, guest).info.chCloudAccount, "me@example.org");
    guest.deviceKind = 0;
    EXPECT_STREQ(fill(25, 1, guest).info.chCloudAccount, "");
}

// A door title with "&", "=", "#", "%" and a space reaches the device as one value.
TEST(CommandRequest, DoorTitleIsOneEncodedValue) {
    CommandFacts f = camera();
    f.doors = {{1, ""}, {4, "a&b=c#d%e f"}};
    Filled rename = fill(57, 2000, f);
    EXPECT_EQ(rename.info.iCGIActionID, 38);
    const std::string text = requestText(rename.info);
    const std::string prefix = "/cgi-bin/supervisor/OverheadDoor.cgi?action=edit&name=";
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    const std::string value = text.substr(prefix.size(), text.size() - prefix.size() - std::string("&item=4").size());
    EXPECT_EQ(text.substr(text.size() - 7), "&item=4") << text;
    for (char ch : {'&', '=', '#', ' '}) EXPECT_EQ(value.find(ch), std::string::npos) << text;
    EXPECT_NE(value.find("%25"), std::string::npos) << text;
}

TEST(CommandRequest, StateAfterSuccess) {
    struct Case {
        const char* name;
        int action, params;
        CommandFacts facts;
        int flag, value;
        bool toggle;
    };
    CommandFacts pan31 = recorder();
    pan31.flags[kFlagDeviceType] = 31;
    CommandFacts camera98 = camera();
    camera98.webServerID = 98;
    const Case cases[] = {
        {"IR intensity", 21, 10, camera(), kFlagIRMode, 0, false},
        {"IR automatic", 21, 0, camera(), kFlagIRMode, 2, false},
        {"digital PTZ", 22, 307, camera(), kFlagDPTZOn, 1, false},
        {"face detection", 7, 308, camera(), kFlagFaceOn, 0, true},
        {"auto pan of type 31", 7, 24, pan31, kFlagAutoPanOn, 0, true},
        {"smart zoom set", 7, 301, camera(), kFlagSmartZoom, 1, false},
        {"smart zoom switch", 7, 200, camera(), kFlagSmartZoom, 0, true},
        {"camera alarm output switches", 24, 313, camera(), kFlagAlarmOutOn, 0, true},
        {"timed recorder output keeps no state", 24, 1, recorder(), -1, 0, false},
        {"a plain move", 7, 54, camera(), -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdParamsObj cmd;
        cmd.cmdActionID = c.action;
        cmd.cmdIndex = c.params;
        ZKV::_tagZKV_CGIInfo info{};
        fillCommandRequest(cmd, c.facts, false, info);
        const StateChange s = stateAfterSuccess(cmd, info);
        EXPECT_EQ(s.flag, c.flag);
        if (c.flag >= 0) {
            EXPECT_EQ(s.toggle, c.toggle);
            if (!c.toggle) {
                EXPECT_EQ(s.value, c.value);
            }
        }
    }
    CmdParamsObj ir;
    ir.cmdActionID = 21;
    ir.cmdIndex = 10;
    ZKV::_tagZKV_CGIInfo info{};
    fillCommandRequest(ir, camera(), false, info);
    EXPECT_EQ(stateAfterSuccess(ir, info).flag2, kFlagIRIntensity);
    EXPECT_EQ(stateAfterSuccess(ir, info).value2, 10);
}

TEST(CommandRequest, FailureMessages) {
    EXPECT_EQ(commandFailureMessage(1, ""), "");
    EXPECT_EQ(commandFailureMessage(-10, ""), "");
    EXPECT_EQ(commandFailureMessage(-63, ""), "Forbidden!");
    EXPECT_EQ(commandFailureMessage(-18, "Busy now"), "Busy now");
    EXPECT_EQ(commandFailureMessage(-18, ""), "Command sending error!");
    EXPECT_EQ(commandFailureMessage(-27, ""), "This function is not supported when Push Video is on!");
    EXPECT_EQ(commandFailureMessage(-5, ""), "Command sending error!");
}

}  // namespace
