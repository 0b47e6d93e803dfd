// A live command that is not carried on the RTSP session becomes one device CGI request sent by
// a worker. The decisions are pure functions over plain facts (CommandFacts), gathered by the
// worker from the entry and the live state under the live state's lock: which category and
// action, which fields of the request block, which follow-ups (stops, the second pass of a
// picture click), which per-channel state a success changes and which message a result shows.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compat/Clock.h"
#include "device/CGIInfo.h"
#include "device/CGIRecords.h"

namespace liveview {

// One command handed from the dispatcher to its worker. It owns the reset text `pData`; the
// image-settings item belongs to the channel's settings tree.
struct CmdParamsObj {
    bool cmdGesture = false;
    bool cmdAutoMove = false;
    uint16_t cmdXSpeed = 0, cmdYSpeed = 0;
    int autoMoveIndex = 0;
    int cmdActionID = 0;
    int cmdIndex = 0;
    ZKV::_tagZKV_ZirkItem* pZirkItem = nullptr;  // not owned
    // The item's code and value when it was changed: the worker sends these, never reading the
    // tree, which a capability reply may replace meanwhile.
    std::string zirkCode;
    int zirkValue = 0;
    std::optional<std::string> pData;
};

// Sends one request block on the worker's thread; answers the result code and leaves the
// device's refusal text (if any) in `reply`.
using CommandSender = std::function<int(ZKV::_tagZKV_CGIInfo& info, std::string& reply)>;
// The request engine: a fresh CGICommand per request.
int sendWithRequestEngine(ZKV::_tagZKV_CGIInfo& info, std::string& reply);

// One relay of the device's relay list.
struct RelayFact {
    std::string kind;     // "Local…", "Camera…" or another box
    std::string channel;  // "CH%d"
};
// One door of the device's door list.
struct DoorFact {
    int number = 0;
    std::string newTitle;  // the title being given (rename)
};

// What a command worker reads of the entry, the device record and the channel record.
struct CommandFacts {
    // Entry.
    uint16_t webServerID = 0;
    bool recorder = false;  // isDVRServer
    bool hybrid = false;    // bHybridDVR
    bool jpegStream = false;
    std::string ipAddress, port, loginIpAddress, userName, password, uuid, serverIP, cloudAccount;
    int loginPort = 0;
    bool lanAddressValid = false;  // connected over the LAN with a found address (isGetIPValid)
    uint8_t connectMethod = 0, nattMethod = 0, deviceKind = 0;
    int streamPath = 0;
    bool supportProfile = false;
    int profileIndex = 0;
    bool ptzCGIValid = false;
    int alarmOutDuration = 0;
    int ptzSpeedStep = 0;  // the application's PTZ speed setting
    // Controller.
    bool presetSet = false;
    int presetSetType = 0;
    bool joystickMoving = false;  // bJoystickCmd
    // Device record.
    int16_t ptzAddress = 0, ptzProtocol = 0;
    bool armed = false;
    bool hasRelayList = false;
    std::vector<RelayFact> relays;
    std::vector<DoorFact> doors;
    // Channel record of the channel shown: index 0.. or -1 without one.
    int channelIndex = -1;
    bool capValid = false;
    bool serialPTZ = false;  // the capability's serial-PTZ flag
    uint8_t flags[60] = {};  // the channel row's flags by their numbers
    std::string dccsDevice;
    int dvrDeviceID = 0, dvrDeviceType = 0, dvrBaudRate = 0;  // the recorder's device table
    int pictureWidth = 0, pictureHeight = 0;  // the channel's picture
    uint8_t sourceTypeOf[64] = {};            // hybrid source type per channel
};

// The channel-row flags the worker reads and writes, by their numbers.
enum ChannelFlag : int {
    kFlagVideoServer = 1, kFlagDeviceType = 2, kFlagDeviceID = 3, kFlagSecondProtocol = 4, kFlagHotPoint = 11,
    kFlagSmartZoom = 15, kFlagIRMode = 20, kFlagIRIntensity = 21, kFlagFaceOn = 26, kFlagDPTZ = 27,
    kFlagDPTZOn = 28, kFlagEPTZ = 29, kFlagLEDAuto = 32, kFlagLEDLevel = 33, kFlagAlarmOutOn = 35,
    kFlagEPTZOn = 37, kFlagShutterLevel = 40, kFlagAutoPanOn = 41, kFlagIDPTZ = 44, kFlagProfile = 45,
    kFlagSourceType = 47, kFlagPressHold = 48, kFlagONVIFPTZ = 55,
};

// Marks the filling leaves for the sending steps.
struct CommandMarks {
    std::string zirkCode;      // the image-settings code or reset text the block points at
    bool click = false;        // picture click: second pass or EPTZ after success
    bool stop = false;         // serial stop follow-up
    bool cgiZoomStop = false;  // PTZ-CGI zoom on an ONVIF-only channel: one stop after 0.2 s
    bool send = true;          // false: nothing is sent (result in `result`)
    int result = 1;
};

// The key of a remote-key command (action 2): the layout codes 1018, 1019 and 1020 are keys 18,
// 19 and 20; other parameters are keys as they are.
int remoteKeyOf(int parameter);

// Fills `info` for `command` (preparation steps 2, 5, 6, the action's fields and the common
// fields). `command` may be changed (action 2's layout codes, a gesture's click).
CommandMarks fillCommandRequest(CmdParamsObj& command, const CommandFacts& facts, bool clickPass,
                                ZKV::_tagZKV_CGIInfo& info);

// Points the block at the texts `marks` holds (call after the marks are in their final place).
void attachOwnedTexts(CommandMarks& marks, ZKV::_tagZKV_CGIInfo& info);

// The stop request that follows a serial movement: the same block with command 47, turbo 1,
// no preset type.
void makeStopRequest(ZKV::_tagZKV_CGIInfo& info);

// The per-channel state a successful request changes (written under the live state's lock).
struct StateChange {
    int flag = -1;      // channel-row flag, -1 none
    int value = 0;      // new value, or
    bool toggle = false;
    int flag2 = -1, value2 = 0;  // a second flag (IR intensity)
    bool armedToggle = false;
    bool focusZone = false;      // focus-zone location = value
    int doorRenamed = 0;         // door entry (1-based) whose title becomes its new title
};
StateChange stateAfterSuccess(const CmdParamsObj& command, const ZKV::_tagZKV_CGIInfo& info);

// The message finishCmdThread shows for a failed result ("" for none); the device text for -18.
std::string commandFailureMessage(int result, const std::string& deviceText);

// The command workers that still run. Shared between the view and its workers, so a worker
// that outlives the view still has it to leave.
class WorkerCount {
public:
    void enter();
    void leave();
    int running() const;
    // Waits at most `limit` on the one clock until no worker runs; true when none does.
    bool waitIdle(std::chrono::nanoseconds limit);

private:
    mutable std::mutex lock_;
    compat::CondVar idle_;
    int running_ = 0;
};

}  // namespace liveview
