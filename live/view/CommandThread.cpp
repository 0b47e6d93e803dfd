/*
 * Turns one live command into a filled CGI request block and reads its outcome. fillCommandRequest
 * clears the block, chooses category and action, has the case for the action set its fields, and
 * ends with commonFields for address, login and profile. The marks it returns say whether to send
 * and which follow-ups apply. attachOwnedTexts then points the block at text held in those marks,
 * and after a successful send stateAfterSuccess derives the state change from the same command and
 * block. These functions keep nothing between calls; WorkerCount is the part shared by threads,
 * with its count under its own lock.
 */
#include "live/view/CommandThread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "device/CGICommand.h"
#include "device/ProductTables.h"

namespace liveview {

namespace {

constexpr uint16_t kNVR = 98;

bool inSet(int value, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), value) != set.end(); }
// Zoom, focus, the straight directions and the diagonals.
bool sMove(int p) { return inSet(p, {30, 31, 32, 33, 54, 55, 57, 58, 67, 68, 69, 70}); }
bool sCGI(int p) { return sMove(p) || p == 47; }
// The sMove set without 30 to 33, so joystick mode is not chosen for zoom or focus.
bool sJoystick(int p) { return inSet(p, {54, 55, 57, 58, 67, 68, 69, 70}); }

// Cuts text that does not fit and terminates the field: a 16-byte field takes at most 15
// characters. N comes from the array type, so the target must be a real array and not a pointer.
template <size_t N>
void copyField(char (&to)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

// There is no range check. Indexes come from ChannelFlag, whose highest number is 55, inside the
// 60 entries; a new flag of 60 or more needs a larger array.
uint8_t flag(const CommandFacts& f, int n) { return f.flags[n]; }

// 2 for a picture of at least 640 x 480, else 1.
uint8_t eptzSize(const CommandFacts& f) { return f.pictureWidth >= 640 && f.pictureHeight > 479 ? 2 : 1; }

bool nvrOrHybrid(const CommandFacts& f) { return f.webServerID == kNVR || f.hybrid; }

// Fills a picture click and chooses its way to the device: category 4 when the click is addressed
// directly, category 2 when it goes out over the serial line. The serial way also needs the device
// ID, baud rate and picture size, which the direct way leaves at zero.
void fillPictureClick(const CmdParamsObj& c, const CommandFacts& f, bool clickMark, ZKV::_tagZKV_CGIInfo& info) {
    auto& p = info.parameter.ptz_info;
    const int channel = f.channelIndex + 1;
    // A plain action 5 arrives with clickMark false and so sends dptz 0; a click converted from a
    // gesture sends 1 when digital PTZ is both supported and on.
    p.dptz = clickMark && flag(f, kFlagDPTZ) == 1 && flag(f, kFlagDPTZOn) == 1 ? 1 : 0;
    if (flag(f, kFlagEPTZ) == 0) {
        p.eptz = 0;
    } else if (flag(f, kFlagEPTZOn) != 0) {
        p.eptz = eptzSize(f);
        p.roi = 1;
    } else {
        p.eptz = flag(f, kFlagHotPoint) ? 0 : eptzSize(f);
        p.roi = 0;
    }
    p.directory = 0;
    bool serial;
    if (f.recorder) {
        // On a recorder the channel goes direct when it is not a video server and belongs to an
        // NVR, or to a hybrid with a nonzero source type. With webServerID 98, channelIndex 4 and
        // the video-server flag 0, the result is category 4 and subChannel 5; with that flag set
        // it is category 2.
        const bool direct = flag(f, kFlagVideoServer) == 0 &&
                            (f.webServerID == kNVR || (f.hybrid && flag(f, kFlagSourceType) != 0));
        serial = !direct;
        if (!serial) p.subChannel = channel;
    } else {
        serial = f.capValid && f.serialPTZ;
        if (!serial) p.subChannel = nvrOrHybrid(f) ? channel : 0;
    }
    info.iCGICatagoryID = serial ? 2 : 4;
    if (!serial) return;
    // Channels are 1-based here: a recorder gets channelIndex + 1, a single device is addressed as
    // 1.
    p.subChannel = f.recorder ? channel : 1;
    if (f.capValid) {
        p.deviceID = flag(f, kFlagDeviceID);
        p.baudRate = 0;
    } else {
        p.deviceID = f.dvrDeviceID;
        p.baudRate = f.dvrBaudRate;
    }
    p.imgWidth = f.pictureWidth;
    p.imgHeight = f.pictureHeight;
    (void)c;
}

// The PTZ fields and route of action 7; answers whether the stop follow-up is marked.
bool fillPTZ(const CmdParamsObj& c, const CommandFacts& f, ZKV::_tagZKV_CGIInfo& info, bool& cgiZoomStop) {
    auto& cmd = info.parameter.cmd;
    const int param = c.cmdIndex;
    info.iCGICatagoryID = 2;
    // An unset speed step (0) becomes 3, so the block does not carry speed 0.
    cmd.turbo = f.ptzSpeedStep == 0 ? 3 : f.ptzSpeedStep;
    cmd.gestureCmd = c.cmdGesture ? 1 : 0;
    if (f.presetSet && f.presetSetType != 0) cmd.presetSetType = f.presetSetType;
    bool joystickRule = false;
    if (f.recorder) {
        cmd.subChannel = f.channelIndex + 1;
        if (f.capValid) {
            cmd.deviceID = flag(f, kFlagDeviceID);
            const int type = flag(f, kFlagDeviceType);
            if (type == 30) {
                // For channel type 30 the device type sent is not 30 but 8, 11 or 18, and the stop
                // rules further down test that replaced value. A joystick direction or stop on a
                // hybrid becomes type 8 in joystick mode; everything else falls to 11 or 18 by
                // model.
                if (f.hybrid && (sJoystick(param) || param == 47)) {
                    cmd.deviceType = 8;
                    cmd.isDCCSDevice = 0;
                    cmd.joystickMode = 1;
                    joystickRule = true;
                } else if (!device::dccsType11Model().empty() && f.dccsDevice == device::dccsType11Model()) {
                    cmd.deviceType = 11;
                } else {
                    cmd.deviceType = 18;
                    cmd.isDCCSDevice = 1;
                    if (f.presetSet) cmd.presetSetType = 1;
                }
            } else {
                cmd.deviceType = type;
                const bool pressHoldDevice = f.webServerID == kNVR || (f.hybrid && flag(f, kFlagSourceType) == 1);
                if (pressHoldDevice && flag(f, kFlagPressHold) && sJoystick(param)) {
                    cmd.joystickMode = 1;
                    joystickRule = true;
                }
            }
        } else {
            cmd.deviceID = f.dvrDeviceID;
            cmd.deviceType = f.dvrDeviceType;
            cmd.baudRate = f.dvrBaudRate;
        }
    } else {
        cmd.deviceID = f.ptzAddress;
        cmd.deviceType = f.ptzProtocol;
        cmd.subChannel = f.capValid && f.serialPTZ ? 1 : 0;
        if (f.supportProfile && sJoystick(param)) {
            cmd.joystickMode = 1;
            joystickRule = true;
        }
    }
    if (c.cmdAutoMove) {
        cmd.autoMoveOn = 1;
        cmd.xSpeed = c.cmdXSpeed;
        cmd.ySpeed = c.cmdYSpeed;
    }
    // The level commands 311, 316 and 317 send the value stored for the channel, so the stored
    // flag has to be up to date before the request is filled.
    if (param == 311) cmd.value = flag(f, kFlagLEDLevel);
    if (param == 316) cmd.value = flag(f, kFlagShutterLevel);
    if (param == 317) cmd.value = flag(f, kFlagIRIntensity);
    // Electronic PTZ takes precedence over the digital zoom state: when it is supported and on,
    // dptzon is 1 whatever the digital flags say.
    if (flag(f, kFlagEPTZ) == 1 && flag(f, kFlagEPTZOn) == 1) {
        cmd.eptz = eptzSize(f);
        cmd.dptzon = 1;
    } else {
        cmd.eptz = 0;
        cmd.dptzon = flag(f, kFlagDPTZ) == 1 && flag(f, kFlagDPTZOn) == 1 ? 1 : 0;
    }
    if (nvrOrHybrid(f) && flag(f, kFlagVideoServer)) cmd.nvrVideoServer = 1;

    // The PTZ CGI of devices that have one: movements, auto pan, presets.
    const bool onvif = flag(f, kFlagONVIFPTZ) == 1;
    // Devices with a PTZ CGI, or an ONVIF channel, leave the serial way here with category 4.
    // Returning false means no serial stop follows; a zoom (30 or 31) on a channel that has ONVIF
    // alone sets cgiZoomStop instead. Auto pan (24) needs the device's own CGI, so on an
    // ONVIF-only channel it continues to the serial rules.
    if (f.ptzCGIValid || onvif) {
        if (sCGI(param) || (param == 24 && f.ptzCGIValid)) {
            info.iCGICatagoryID = 4;
            info.iCGIActionID = 1;
            cgiZoomStop = (param == 30 || param == 31) && !f.ptzCGIValid;
            return false;
        }
        if (param >= 0 && param <= 5) {
            info.iCGICatagoryID = 4;
            // Parameters 0 to 5 are presets on this way, action 98 to set one and 97 otherwise;
            // both keep the parameter as the command index.
            info.iCGIActionID = f.presetSet ? 98 : 97;
            cmd.commandIndex = param;
            return false;
        }
    }

    // Serial way: which movements the device does not stop by itself.
    if (param == 47) return true;
    // An automatic move is decided here alone: it is marked for a stop when the joystick rule
    // applies and the joystick is at rest. While the joystick is still moving, a stop would cut
    // the movement short.
    if (c.cmdAutoMove) return joystickRule && !f.joystickMoving;
    const int type = cmd.deviceType;
    if (type == 18 || type == 29) {
        // The diagonals 67 to 70 are left out for these recorder types, yet can still be marked by
        // the joystick rule below.
        if (f.recorder && inSet(param, {30, 31, 32, 33, 54, 55, 57, 58})) return true;
        if (!f.recorder && f.capValid && f.serialPTZ && sMove(param)) return true;
    }
    if (f.recorder && type == 32 && inSet(param, {30, 31, 32, 33})) return true;
    if (f.recorder && (type == 31 || type == 32) && inSet(param, {54, 55, 57, 58})) return true;
    if (joystickRule && !f.joystickMoving) return true;
    // The fallback for the remaining recorder types. Gestures get no mark here, nor do NVR
    // channels, or hybrid channels of source type 1, while digital PTZ is on. For example, type 5
    // with parameter 54 and no gesture is marked for a stop unless that exemption holds.
    if (f.recorder && !inSet(type, {18, 29, 31, 32}) && sMove(param) && !c.cmdGesture) {
        const bool dptz = flag(f, kFlagDPTZ) == 1 && flag(f, kFlagDPTZOn) == 1;
        const bool exempt = dptz && (f.webServerID == kNVR || (f.hybrid && flag(f, kFlagSourceType) == 1));
        if (!exempt) return true;
    }
    return false;
}

void fillAlarmOut(const CmdParamsObj& c, const CommandFacts& f, ZKV::_tagZKV_CGIInfo& info) {
    auto& cmd = info.parameter.cmd;
    const int param = c.cmdIndex;
    if (f.hasRelayList) {
        info.iCGIActionID = 1;
        // With a relay list the parameter packs two numbers: the low byte is the position in the
        // list and the rest is the value. 258 (0x102) means relay 2, value 1. A position past the
        // end leaves the relay fields at zero.
        const size_t position = size_t(param & 0xFF);
        if (position >= f.relays.size()) return;
        const RelayFact& relay = f.relays[position];
        if (strncasecmp(relay.kind.c_str(), "Local", 5) == 0) cmd.deviceType = 0;
        else if (strncasecmp(relay.kind.c_str(), "Camera", 6) == 0) cmd.deviceType = 1;
        else cmd.deviceType = 0;
        int channel = 0;
        // "CH3" gives subChannel 3; text that does not match leaves it at 0.
        if (std::sscanf(relay.channel.c_str(), "CH%d", &channel) == 1) cmd.subChannel = channel;
        cmd.value = param >> 8;
        return;
    }
    if (f.recorder) {
        info.isDVRServer = 1;
        cmd.subChannel = f.channelIndex + 1;
    }
    // A timed output passes the parameter on and adds a duration when the setting lies within 1 to
    // 30. Other outputs are switched, sending the opposite of the stored state. stateAfterSuccess
    // rebuilds this same condition from the block, so the two must change together.
    const bool timed = f.recorder && (f.webServerID != kNVR) && (!f.hybrid || flag(f, kFlagSourceType) == 0);
    if (timed) {
        cmd.value = param;
        if (f.alarmOutDuration >= 1 && f.alarmOutDuration <= 30) cmd.turbo = f.alarmOutDuration;
    } else {
        cmd.value = flag(f, kFlagAlarmOutOn) == 0 ? 1 : 0;
    }
}

void fillDoor(const CmdParamsObj& c, const CommandFacts& f, ZKV::_tagZKV_CGIInfo& info) {
    auto& cmd = info.parameter.cmd;
    // The command index packs a 1-based door entry and an operation: 2003 is operation 3 on door
    // entry 2, and 2000 is operation 0, the rename. An entry outside the list keeps the operation
    // but sets no door number.
    const int entry = c.cmdIndex / 1000;
    const int op = c.cmdIndex % 1000;
    if (entry < 1 || entry > int(f.doors.size())) {
        cmd.commandIndex = op;
        return;
    }
    const DoorFact& door = f.doors[size_t(entry - 1)];
    cmd.value = door.number;
    if (op == 0) {
        info.iCGIActionID = 38;
        // The title goes into the block as typed: the request engine percent-encodes it.
        copyField(info.parameter.DDNS.hostname, door.newTitle);
    } else {
        cmd.commandIndex = op;
    }
}

void commonFields(const CmdParamsObj& c, const CommandFacts& f, ZKV::_tagZKV_CGIInfo& info) {
    // The login address replaces the usual one only as a complete pair: valid LAN address, connect
    // method 2, nonempty address and a port of at least 1. Otherwise both fields come from the
    // entry, so address and port are not mixed.
    if (f.lanAddressValid && f.connectMethod == 2 && !f.loginIpAddress.empty() && f.loginPort >= 1) {
        copyField(info.chIPAddr, f.loginIpAddress);
        copyField(info.chPort, std::to_string(f.loginPort));
    } else {
        copyField(info.chIPAddr, f.ipAddress);
        copyField(info.chPort, f.port);
    }
    copyField(info.chUserName, f.userName);
    copyField(info.chPassword, f.password);
    info.connectMethod = f.connectMethod;
    info.nattMethod = f.nattMethod;
    info.wWebServerID = f.webServerID;
    info.deviceKind = f.deviceKind;
    info.bHybridDVR = f.hybrid ? 1 : 0;
    // Reads the channel number that the action's case wrote, so this function has to run after the
    // switch. The 1 to 64 check keeps the index inside sourceTypeOf; outside it the type stays 0
    // from the cleared block.
    const int sub = info.parameter.cmd.subChannel;
    if (f.hybrid && sub >= 1 && sub <= 64) info.bHybridSourceType = f.sourceTypeOf[sub - 1];
    copyField(info.chUUID, f.uuid);
    if (!f.serverIP.empty()) copyField(info.chNATTServerIP, f.serverIP);
    if (f.deviceKind == 3) copyField(info.chCloudAccount, "guest");
    else if (f.deviceKind != 0 && !f.cloudAccount.empty()) copyField(info.chCloudAccount, f.cloudAccount);
    if (f.webServerID == kNVR) info.nvrSource = uint8_t(f.streamPath);
    if (c.cmdActionID == 7 && c.cmdIndex == 308) info.parameter.cmd.value = flag(f, kFlagFaceOn) == 0 ? 1 : 0;
    // Later lines win: the entry's profile first, then a nonzero channel profile on an NVR or
    // hybrid, then 0 for action 22 on a channel without kFlagIDPTZ. With entry profile 2 and
    // channel profile 3 on an NVR, 3 is sent.
    uint8_t profile = 0;
    if (f.supportProfile) profile = uint8_t(f.profileIndex);
    if (nvrOrHybrid(f) && flag(f, kFlagProfile) != 0) profile = flag(f, kFlagProfile);
    if (c.cmdActionID == 22 && flag(f, kFlagIDPTZ) == 0) profile = 0;
    info.profileIndex = profile;
}

}  // namespace

int sendWithRequestEngine(ZKV::_tagZKV_CGIInfo& info, std::string& reply) {
    CGICommand command;
    reply.clear();
    // A serial write is the one command whose refusal carries a text (the reply's second line);
    // the engine reads the out record of every other category as a reply record of its own, so
    // those get none.
    const bool refusalText = info.iCGICatagoryID == 2 && info.iCGIActionID == 7;
    char* text = nullptr;
    const int result = command.Socket_Request(&info, refusalText ? &text : nullptr, nullptr);
    // The text is copied before its array is released here; delete[] on null does nothing, so a
    // request without refusal text takes the same path.
    if (text) reply = text;
    delete[] text;
    return result;
}

int remoteKeyOf(int parameter) {
    switch (parameter) {
    case 1018: return 18;
    case 1019: return 19;
    case 1020: return 20;
    default: return parameter;
    }
}

CommandMarks fillCommandRequest(CmdParamsObj& c, const CommandFacts& f, bool clickPass, ZKV::_tagZKV_CGIInfo& info) {
    CommandMarks marks;
    // Many branches set only the fields they need and count on zero for the rest, so the clearing
    // must come before anything is written to the block.
    std::memset(&info, 0, sizeof info);
    // Changes the caller's command. Filling it a second time is harmless, since 1018 becomes 18
    // and 18 stays 18.
    if (c.cmdActionID == 2) c.cmdIndex = remoteKeyOf(c.cmdIndex);
    int action = c.cmdActionID;
    // The first pass of a gesture with parameter 62 is sent as a picture click. Only the local
    // action changes: the command still says 7, so a call with clickPass set sends it as a PTZ
    // command.
    if (action == 7 && c.cmdIndex == 62 && c.cmdGesture && !clickPass) {
        action = 5;
        marks.click = true;
    }
    // Set before the switch because fillPTZ returns false on the CGI way; the "or" in case 7 keeps
    // this mark for command 47.
    if (action == 7 && c.cmdIndex == 47) marks.stop = true;
    // All actions but 2, 24 and 57 need a channel shown; without one they end here with result 0
    // and nothing to send.
    if (action != 2 && action != 24 && action != 57 && f.channelIndex < 0) {
        marks.send = false;
        marks.result = 0;
        return marks;
    }
    info.iCGIActionID = action;
    auto& cmd = info.parameter.cmd;
    const bool redirect = nvrOrHybrid(f);
    const int channel = f.channelIndex + 1;
    const int param = c.cmdIndex;
    switch (action) {
    case 2:
        info.iCGICatagoryID = 2;
        cmd.commandIndex = param;
        cmd.deviceID = f.ptzAddress;
        cmd.deviceType = f.ptzProtocol;
        break;
    case 5:
        fillPictureClick(c, f, marks.click, info);
        break;
    case 7:
        cmd.commandIndex = param;
        marks.stop = fillPTZ(c, f, info, marks.cgiZoomStop) || marks.stop;
        break;
    case 19:
        info.iCGICatagoryID = 9;
        cmd.commandIndex = param;
        cmd.subChannel = channel;
        if (param == 300) cmd.value = 1;
        if (param == 302) cmd.value = flag(f, kFlagIRMode) != 0 ? 0 : 2;
        break;
    case 20:
        info.iCGICatagoryID = 3;
        if (redirect) cmd.subChannel = channel;
        break;
    case 21:
        info.iCGICatagoryID = 3;
        // Parameters 5 and 10 travel in turbo with value 0, and stateAfterSuccess stores them as
        // the IR intensity. Parameter 0 sends value 2, and other values switch between 0 and 2 by
        // the stored mode.
        if (param == 5 || param == 10) {
            cmd.value = 0;
            cmd.turbo = param;
        } else if (param == 0) {
            cmd.value = 2;
        } else {
            cmd.value = flag(f, kFlagIRMode) != 0 ? 0 : 2;
        }
        if (redirect) cmd.subChannel = channel;
        break;
    case 22:
        info.iCGICatagoryID = 3;
        cmd.value = flag(f, kFlagDPTZOn) == 0 ? 1 : 0;
        if (redirect) cmd.subChannel = channel;
        break;
    case 24:
        info.iCGICatagoryID = 15;
        fillAlarmOut(c, f, info);
        break;
    case 25:
        info.iCGICatagoryID = 3;
        cmd.value = param;
        if (redirect) cmd.subChannel = channel;
        break;
    case 29:
        info.iCGICatagoryID = 3;
        cmd.commandIndex = param;
        if (redirect) cmd.subChannel = channel;
        break;
    case 47:
        info.iCGICatagoryID = 9;
        info.parameter.Zirk.subChannel = channel;
        // The item pointer is tested but not followed, because the tree may have been replaced
        // since; code and value come from the copies in the command. Without an item, a reset text
        // turns the request into action 48.
        if (c.pZirkItem) {
            marks.zirkCode = c.zirkCode;
            info.parameter.Zirk.value = c.zirkValue;
        } else if (c.pData) {
            info.iCGIActionID = 48;
            marks.zirkCode = *c.pData;
        }
        break;
    case 57:
        info.iCGICatagoryID = 34;
        fillDoor(c, f, info);
        break;
    case 94:
        info.iCGICatagoryID = 3;
        cmd.value = f.armed ? 0 : 1;
        break;
    default:
        marks.send = false;
        marks.result = 0;
        return marks;
    }
    commonFields(c, f, info);
    return marks;
}

// The block borrows the characters of marks.zirkCode. Moving a std::string can move short text
// with it, so the marks must stay in place and alive until the send returns.
void attachOwnedTexts(CommandMarks& marks, ZKV::_tagZKV_CGIInfo& info) {
    info.parameter.Zirk.pCode = info.iCGICatagoryID == 9 ? marks.zirkCode.data() : nullptr;
}

void WorkerCount::enter() {
    std::lock_guard guard(lock_);
    ++running_;
}

// Must pair with one enter; the call that brings the count to zero wakes the waiters.
void WorkerCount::leave() {
    std::lock_guard guard(lock_);
    if (--running_ == 0) idle_.notify_all();
}

int WorkerCount::running() const {
    std::lock_guard guard(lock_);
    return running_;
}

// Returns at once when the count is already zero, so a worker has to be entered before anyone
// waits for it.
bool WorkerCount::waitIdle(std::chrono::nanoseconds limit) {
    std::unique_lock guard(lock_);
    return idle_.waitFor(guard, limit, [this] { return running_ == 0; });
}

// Edits a block that has already been filled, so address, device type, channel and category stay
// those of the movement being stopped.
void makeStopRequest(ZKV::_tagZKV_CGIInfo& info) {
    info.parameter.cmd.commandIndex = 47;
    info.parameter.cmd.turbo = 1;
    info.parameter.cmd.presetSetType = 0;
}

StateChange stateAfterSuccess(const CmdParamsObj& c, const ZKV::_tagZKV_CGIInfo& info) {
    StateChange s;
    const auto& cmd = info.parameter.cmd;
    // A relay-list output is recognised by category 15 with action 1 and mapped to -1, which
    // reaches the default case and changes no state.
    switch (info.iCGIActionID == 1 && info.iCGICatagoryID == 15 ? -1 : c.cmdActionID) {
    case 21:
        s.flag = kFlagIRMode;
        s.value = cmd.value;
        if (c.cmdIndex == 5 || c.cmdIndex == 10) {
            s.flag2 = kFlagIRIntensity;
            s.value2 = c.cmdIndex;
        }
        break;
    case 22: s.flag = kFlagDPTZOn, s.value = cmd.value; break;
    case 19:
        if (c.cmdIndex == 302) s.flag = kFlagIRMode, s.value = cmd.value;
        break;
    case 7:
        if (c.cmdIndex == 308) s.flag = kFlagFaceOn, s.toggle = true;
        else if (c.cmdIndex == 24 && (cmd.deviceType == 31 || cmd.deviceType == 32)) s.flag = kFlagAutoPanOn, s.toggle = true;
        else if (c.cmdIndex == 301) s.flag = kFlagSmartZoom, s.value = 1;
        else if (c.cmdIndex == 200) s.flag = kFlagSmartZoom, s.toggle = true;
        break;
    case 24: {
        // The switching path only: a timed output on an analogue recorder channel keeps no state.
        const bool timed = info.isDVRServer == 1 && info.wWebServerID != kNVR &&
                           (!info.bHybridDVR || info.bHybridSourceType == 0);
        if (!timed) s.flag = kFlagAlarmOutOn, s.toggle = true;
        break;
    }
    case 29: s.focusZone = true, s.value = c.cmdIndex; break;
    case 94: s.armedToggle = true; break;
    case 57:
        // Action 38 is set by fillDoor for a rename of a listed door, so index 2000 reports entry
        // 2 and other door operations report 0.
        if (info.iCGIActionID == 38) s.doorRenamed = c.cmdIndex / 1000;
        break;
    default: break;
    }
    return s;
}

std::string commandFailureMessage(int result, const std::string& deviceText) {
    switch (result) {
    // Success (1) and -10 give an empty text, which means no message.
    case 1:
    case -10: return {};
    case -63: return "Forbidden!";
    case -18: return deviceText.empty() ? "Command sending error!" : deviceText;
    case -27: return "This function is not supported when Push Video is on!";
    default: return "Command sending error!";
    }
}

}  // namespace liveview
