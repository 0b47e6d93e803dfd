// The command dispatcher's decisions as a pure function: which way each (action, parameter)
// goes (SET_PARAMETER lines on a live channel, the digital-zoom switch, the channel switch, a
// CGI command on a worker, or nothing), and whether the feedback icon shows. The controller
// gathers the facts (DispatchInput) under lockThreadSync and carries the plan out.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace liveview {

// Action ids of the live controls.
enum CommandAction : int {
    kActionSwitch = 2,        // channel, page or layout
    kActionPictureClick = 5,
    kActionPTZ = 7,
    kActionRecorderKey = 19,
    kActionManualRecord = 20,
    kActionIR = 21,
    kActionDigitalPTZ = 22,
    kActionAlarmOut = 24,
    kActionLEDAuto = 25,
    kActionFocusZone = 29,
    kActionProfile = 43,
    kActionResolution = 44,
    kActionStreamPath = 46,
    kActionImageSettings = 47,
    kActionDoor = 57,
    kActionArm = 94,
};
inline constexpr int kPTZStop = 47;
inline constexpr int kPTZFrameRateCtrl = 1018;
inline constexpr int kPTZEPTZ = 314;

struct DispatchInput {
    int action = 0, params = 0;
    bool gesture = false, autoMove = false;
    bool joystickMoving = false;  // bJoystickCmd
    bool rotating = false;
    bool sequenceCall = false;
    bool tablet = false;
    bool tabletSingleTile = false;  // padDisplayLevel 1 with a single tile
    // Action 7 (other than 1018): a current item with a channel record at index >= 0.
    bool channelRecord = false;
    bool channelEPTZ = false;  // the channel's EPTZ-supported flag
    // Actions 43, 44 and 46: the live channel of the item shown (the sub item at curSingleIndex
    // in a multi-device view), 0 when there is none.
    int liveChannel = 0;
    int currentChannel = 0;  // 46: the device record's current channel, 0 without single view
    int streamPath = 0;      // 46: the item's (or sub item's) stream path
    // 7/1018: the device whose frame-rate control switches, resolved by the controller.
    bool frameCtrlFlag = false;
    bool frameCtrlOff = false;
    int frameCtrlChannel = 0;
};

enum class DispatchRoute {
    Refused,       // rotating: nothing changes
    Ignored,       // tablet grid: nothing but the sequence stop
    Nothing,       // sends nothing
    SetParameter,  // `lines` on live channel `channel`
    EPTZ,          // handleEPTZCommand
    Switch,        // action 2: channel and split switching
    CGI,           // a command worker
};

struct DispatchPlan {
    DispatchRoute route = DispatchRoute::Nothing;
    bool stopSequence = false;
    bool showIcon = false;
    bool iconGesture = false;
    int channel = 0;
    std::vector<std::pair<std::string, std::string>> lines;
};

// Whether (action, parameter) shows the feedback icon on the picture at all.
bool commandHasIcon(int action, int params);
// The stream-path names of action 46 ("MOBILE", "PC", "RECORD"), null for other values.
const char* streamPathName(int path);

DispatchPlan planDeviceCommand(const DispatchInput& in);

}  // namespace liveview
