// Serial.cgi (category 2) and PTZ.cgi (category 4): pan, tilt, zoom and focus.
#include "compat/Log.h"
#include "device/CGIQueries.h"
#include "device/CGIQueryUtil.h"
#include "device/PTZFrame.h"

namespace device {
namespace {

using namespace query;
using ZKV::_tagZKV_CGIInfo;
using ZKV::_tagZKV_PTZFrame;

// Builds the queries that move a camera, either as raw head frames carried by Serial.cgi or as
// named commands of PTZ.cgi. On the serial side a frame structure is filled from the block, one of
// several builders turns it into data text, and that text is wrapped with the port, channel, baud
// rate and routing. The PTZ.cgi side needs no frame and writes its commands and coordinates as
// text. Both entry points empty the query first, and each refusal returns before the query is
// written.
constexpr int kNoRequest = -5;
// Kept apart from -5 so that the caller can tell a step dropped during a scroll from a command
// that could not be built.
constexpr int kPTZScrolling = -60;

bool isOneOf(int value, std::initializer_list<int> set) {
    for (int v : set)
        if (v == value) return true;
    return false;
}

// The codes are zoom in, zoom out, focus in and focus out, in that order, as kNamed spells them.
bool isZoomOrFocus(int command) { return command >= 30 && command <= 33; }

// Serial.cgi action 2: a frame for the device's own serial port.
int deviceCommand(const _tagZKV_CGIInfo& info, std::string& q) {
    const auto& c = info.parameter.cmd;
    // The braces zero the fields not set here, so the builder sees no preset flag, speeds or
    // parameter for this command.
    _tagZKV_PTZFrame frame{};
    frame.protocol = c.deviceType;
    frame.command = c.commandIndex;
    frame.address = c.deviceID;
    std::string data;
    if (!ptz_template_frame(frame, data)) {
        vm_log_warning("??DVR command fail, id=%d, type=%d, cmd=%d", c.deviceID, c.deviceType, c.commandIndex);
        return kNoRequest;
    }
    q = "action=write&device=MASTER&data=" + data;
    return 1;
}

// Serial.cgi action 5: zoom to a point over the serial line.
int pointZoom(const _tagZKV_CGIInfo& info, std::string& q) {
    const auto& z = info.parameter.ptz_info;
    // Each form below names this channel, as "channel" or as "nvr_channel", and both count from 1.
    if (z.subChannel < 1) {
        vm_log_warning("??PTZ command fail, channel=%d", z.subChannel);
        return kNoRequest;
    }
    // Scales the touched point from the view's size to the image's size: 160 in a view 320 wide
    // becomes 352 in an image 704 wide. The product is formed in 64 bits so that it cannot
    // overflow before the division, and a zero view size gives 0 instead of dividing by it.
    const int x = z.width ? static_cast<int>(static_cast<long long>(z.xCoord) * z.imgWidth / z.width) : 0;
    const int y = z.height ? static_cast<int>(static_cast<long long>(z.yCoord) * z.imgHeight / z.height) : 0;
    std::string frame;
    if (!ptz_point_zoom_frame(x, y, z.imgWidth, z.imgHeight, frame, z.deviceID)) return kNoRequest;
    const int b = z.baudRate, ch = z.subChannel;
    const bool hybrid = info.bHybridDVR == 1;
    // A camera behind the recorder is addressed as its own channel 1, while the recorder's channel
    // travels in nvr_channel. The two kinds of recorder differ only in the video_source word.
    if ((hybrid && info.bHybridSourceType == 1) || (!hybrid && info.wWebServerID == 98)) {
        std::string data = frame;
        if (info.profileIndex != 0) data += fmt("&profile=%d", info.profileIndex);
        const std::string baud = b >= 1 ? fmt("&baudrate=%d", b) : std::string();
        q = "action=write&device=SLAVE&channel=1" + baud + "&data=" + data +
            (hybrid ? fmt("&operate=redirect&nvr_channel=%d&video_path=direct", ch)
                    : fmt("&operate=redirect&nvr_channel=%d&video_source=%s&video_path=direct", ch,
                          videoSourceWord(info)));
        return 1;
    }
    q = b >= 1 ? fmt("action=write&device=SLAVE&channel=%d&baudrate=%d&data=", ch, b)
               : fmt("action=write&device=SLAVE&channel=%d&data=", ch);
    q += frame;
    return 1;
}

// Serial.cgi action 7: a PTZ command over the serial line.
int serialCommand(const _tagZKV_CGIInfo& info, const QueryEnvironment& env, std::string& q) {
    const auto& c = info.parameter.cmd;
    const int command = c.commandIndex;
    const int protocol = c.deviceType;
    const bool hybrid = info.bHybridDVR == 1;
    // On a hybrid recorder the source type alone decides, so channel 0 has no special meaning
    // there. Otherwise server ID 98 or channel 0 takes this route.
    const bool relayOrMaster = hybrid ? info.bHybridSourceType == 1 : (info.wWebServerID == 98 || c.subChannel == 0);

    _tagZKV_PTZFrame frame{};
    frame.protocol = protocol;
    frame.command = command;
    frame.address = c.deviceID;
    frame.joystick = c.joystickMode;
    frame.panSpeed = c.xSpeed;
    frame.tiltSpeed = c.ySpeed;
    // The parameter comes from turbo for zoom, focus, the eight directions and 318, from value for
    // four extended commands, and is 1 otherwise.
    if (isOneOf(command, {30, 31, 32, 33, 54, 55, 57, 58, 67, 68, 69, 70, 318}))
        frame.param = c.turbo;
    else if (isOneOf(command, {308, 311, 316, 317}))
        frame.param = c.value;
    else
        frame.param = 1;

    std::string data;
    bool built = false;
    // Codes 0 to 15 are the presets. Set types 1, 2 and 3 raise the preset flag; any other type
    // leaves it at zero.
    if (command >= 0 && command <= 15) {
        if (c.presetSetType == 1 || c.presetSetType == 3) frame.presetFlag = 1;
        if (c.presetSetType == 2) {
            // The maker's own set-preset frame first; other protocols set it with their template.
            frame.presetFlag = 1;
            // If this fails, the flag stays raised and the choice below runs: presets are in
            // neither command list, so the protocol picks the table or the template builder.
            built = ptz_extended_frame(frame, data) == 1;
        }
    }
    if (!built) {
        // The order of these tests decides the builder. Extended commands come first, then moves
        // with autoMoveOn, and only then the protocol: command 54 on protocol 31 uses the move
        // frame with autoMoveOn set, but the table frame without it.
        if (isOneOf(command, {62, 63, 80, 200, 301, 308, 309, 310, 311, 312, 316, 317, 318}) ||
            ((command == 30 || command == 31) && c.gestureCmd == 1)) {
            built = ptz_extended_frame(frame, data) == 1;
        } else if (isOneOf(command, {47, 54, 55, 57, 58, 67, 68, 69, 70}) && c.autoMoveOn != 0) {
            built = ptz_move_frame(frame, data) == 1;
        } else if (protocol == 31 || protocol == 32) {
            built = ptz_table_frame(frame, data) == 1;
        } else {
            built = ptz_template_frame(frame, data) == 1;
            if (!built) vm_log_warning("??PTZ command fail, id=%d, type=%d, cmd=%d", c.deviceID, protocol, command);
        }
    }
    // A zoom or focus step during a PTZ scroll would fight the scroll: drop it, whatever the builder said.
    if (isZoomOrFocus(command) && env.ptzScrolling) {
        vm_log("??? cancel ptz command cause of ptz scroll");
        return kPTZScrolling;
    }
    // A builder that wrote no frame sends nothing (no empty or earlier data).
    if (!built || data.empty()) return kNoRequest;

    const int b = c.baudRate, ch = c.subChannel;
    // Decided by the protocol alone, whichever builder produced the data.
    const bool bypass = protocol == 31 || protocol == 32;
    const char* verb = bypass ? "bypass" : "write";
    const bool limit = command == 62 || command == 63;
    if (relayOrMaster) {
        // With nvrVideoServer set the frame goes to channel 1 of the camera behind the recorder.
        // Otherwise it goes to the device's own port, always with "write" and without a baud rate.
        if ((info.wWebServerID == 98 || hybrid) && c.nvrVideoServer != 0) {
            if (b >= 1)
                q = fmt("action=%s%s&device=SLAVE&channel=1&baudrate=%d&data=", verb, limit ? "&instruct=limit" : "", b);
            else
                q = fmt("action=%s&device=SLAVE&channel=1&data=", verb);
        } else {
            q = "action=write&device=MASTER&data=";
        }
        q += data;
    } else {
        // Channel 0 of a plain device has already taken the other route, so this stops negative
        // channels and a channel 0 on a hybrid recorder.
        if (ch < 1) return kNoRequest;
        if (b >= 1) {
            // The limit mark wins over the move mark, and the bypass protocols never get the move
            // mark.
            const char* instruct = limit ? "&instruct=limit" : (!bypass && c.joystickMode == 1) ? "&instruct=move" : "";
            q = fmt("action=%s%s&device=SLAVE&channel=%d&baudrate=%d&data=", verb, instruct, ch, b);
        } else {
            // Without a baud rate the limit commands take the forms of the other commands.
            const char* instruct = (!bypass && c.joystickMode == 1) ? "&instruct=move" : "";
            q = fmt("action=%s%s&device=SLAVE&channel=%d&data=", verb, instruct, ch);
        }
        q += data;
        if (c.isDCCSDevice == 1 && c.joystickMode == 0) {
            // Excludes the stop frame below: a command carries either the protocol name or a
            // second frame.
            q += "&protocol=P-D";
        } else if ((protocol == 29 || protocol == 18) && c.autoMoveOn == 0 && c.joystickMode == 0 &&
                   isOneOf(command, {30, 31, 32, 33, 54, 55, 57, 58})) {
            // Copies the frame to keep its protocol and address, then makes it a stop (47) and
            // clears what belonged to the move. It travels with the move as data2; if the template
            // cannot build it, the move is sent alone. The diagonal moves get no such stop.
            _tagZKV_PTZFrame stop = frame;
            stop.command = 47;
            stop.presetFlag = 0;
            stop.param = 1;
            std::string stopFrame;
            if (ptz_template_frame(stop, stopFrame)) q += "&data2=" + stopFrame;
        }
    }
    if (c.eptz == 1) q += "&eptz=QVGA";
    else if (c.eptz == 2) q += "&eptz=VGA";
    if (info.profileIndex != 0) q += fmt("&profile=%d", info.profileIndex);
    // Added after the frame for either route above, and here the real channel number is sent even
    // when the earlier part says channel=1.
    if (info.wWebServerID == 98)
        q += fmt("&operate=redirect&nvr_channel=%d&video_source=%s&video_path=direct", ch, videoSourceWord(info));
    else if (isHybridIP(info))
        q += fmt("&operate=redirect&nvr_channel=%d&video_path=direct", ch);
    return 1;
}

struct Named {
    int code;
    // Used as a format with the channel as its one argument, so each entry must contain exactly
    // one %d and no other percent sign.
    const char* query;
};
constexpr Named kNamed[] = {
    {24, "action=auto_pan&channel=%d"},
    {30, "action=zoom_in&channel=%d"},
    {31, "action=zoom_out&channel=%d"},
    {32, "action=focus_in&channel=%d"},
    {33, "action=focus_out&channel=%d"},
    {47, "action=stop&channel=%d"},
    {54, "action=left&speed_x=120&channel=%d"},
    {55, "action=up&speed_y=120&channel=%d"},
    {57, "action=down&speed_y=120&channel=%d"},
    {58, "action=right&speed_x=120&channel=%d"},
    {67, "action=up_left&speed_x=120&speed_y=120&channel=%d"},
    {68, "action=up_right&speed_x=120&speed_y=120&channel=%d"},
    {69, "action=down_left&speed_x=120&speed_y=120&channel=%d"},
    {70, "action=down_right&speed_x=120&speed_y=120&channel=%d"},
    {319, "action=menu_entry&channel=%d"},
    {320, "action=enter&channel=%d"},
    {321, "action=menu_exit&channel=%d"},
};

// PTZ.cgi action 5: zoom to a point or an area of the picture.
int areaZoom(const _tagZKV_CGIInfo& info, std::string& q) {
    const auto& z = info.parameter.ptz_info;
    const bool admitted = info.bHybridDVR == 1 ? info.bHybridSourceType == 1
                                               : (info.wWebServerID == 98 || z.subChannel == 0);
    if (!admitted) return kNoRequest;
    const char* word = z.eptz != 0 ? "eptz" : "coordinates";
    // The point is sent unscaled together with the view's size, unlike in pointZoom: point 100,50
    // in a 320 by 240 view gives "PointX=100&PointY=50&Resolution=320x240".
    q = fmt("action=set&info=%s&PointX=%d&PointY=%d&Resolution=%dx%d", word, z.xCoord, z.yCoord, z.width, z.height);
    // The sign gives the direction: positive zooms in, negative zooms out. At zero both the width
    // and the direction are left out.
    if (z.directory >= 1) q += fmt("&ZoomWidth=%d&Direction=zoom_in", z.zoomWidth);
    else if (z.directory < 0) q += fmt("&ZoomWidth=%d&Direction=zoom_out", z.zoomWidth);
    if (z.dptz != 0) q += "&preset_type=zoom_max";
    if (z.eptz != 0) {
        q += z.roi == 1 ? "&ROI=1" : "&ROI=0";
        if (z.eptz == 1) q += "&eptz=QVGA";
        else if (z.eptz == 2) q += "&eptz=VGA";
    }
    if (info.profileIndex != 0) q += fmt("&Profile=%d", info.profileIndex);
    q += suffixB(info, info.parameter.cmd.subChannel);
    return 1;
}

}  // namespace

int serialQuery(const _tagZKV_CGIInfo& info, const QueryEnvironment& env, std::string& q) {
    q.clear();
    switch (info.iCGIActionID) {
    case 2: return deviceCommand(info, q);
    case 5: return pointZoom(info, q);
    case 7: return serialCommand(info, env, q);
    // Other actions answer 1 with an empty query, so they are not reported as a failure.
    default: return 1;
    }
}

int ptzQuery(const _tagZKV_CGIInfo& info, std::string& q) {
    q.clear();
    const auto& c = info.parameter.cmd;
    switch (info.iCGIActionID) {
    case 1:
        for (const auto& n : kNamed) {
            // A code that is not in the table leaves the query empty and still answers 1.
            if (n.code == c.commandIndex) {
                q = fmt(n.query, c.subChannel);
                break;
            }
        }
        return 1;
    case 5: return areaZoom(info, q);
    // Presets count from 0 in the block but from 1 in the query: index 0 is sent as num=1.
    case 97: q = fmt("action=goto_preset&num=%d&channel=%d", c.commandIndex + 1, c.subChannel); return 1;
    case 98: q = fmt("action=set_preset&num=%d&channel=%d", c.commandIndex + 1, c.subChannel); return 1;
    default: return 1;
    }
}

}  // namespace device
