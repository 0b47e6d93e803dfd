// Serial PTZ frames: the bytes a device writes to the serial line of a PTZ head, built here as
// hexadecimal text for the data parameter of Serial.cgi. Five builders (protocol templates,
// extended functions, zoom to a point, the table-driven protocols 31 and 32, continuous move)
// and the template table they share. Pure functions over constant tables; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ZKV {

// What the query builder asks of a frame builder. Every field not set is 0.
struct _tagZKV_PTZFrame {
    int32_t protocol;    // channel device code: 8, 11, 26, 28 D0 frames; 18, 25 Pelco-D; 29 Pelco-P; 24; 27; 31; 32
    int32_t command;     // 0..15 presets 1..16, 24 auto pan, 30..33 zoom/focus, 47 stop, 54.. moves, extended codes
    int32_t presetFlag;  // 1 set the preset, 0 go to it
    int32_t address;     // PTZ address; outside 1..255 it is sent as 0
    int32_t param;       // speed byte after a template frame; the value of the commands 308..318
    int32_t joystick;    // 1 for a continuous move from the joystick
    uint16_t panSpeed;
    uint16_t tiltSpeed;
};

}  // namespace ZKV

namespace device {

// The template of (protocol, command): tokens "0x.." separated by spaces; empty when the protocol
// has no frame for the command (or either is outside the table, 0..29 and 0..127).
std::string_view ptz_template(int protocol, int command);

// Each builder clears `out` first, and answers 1 only when it wrote a frame: a caller never
// sends a frame it did not get. Bytes are two hexadecimal digits; values above a byte are
// clamped (speeds) or cut to their low 8 bits (the value of the commands 308..318).

// From the protocol template; every byte followed by a space, then the speed byte and the end
// byte 23 (32 after a preset template). 0 when the protocol has no frame for the command.
int ptz_template_frame(const ZKV::_tagZKV_PTZFrame& frame, std::string& out);
// The fixed frames of the extended functions (62, 63, 80, 200, 301, 308..318, and 30 and 31 as
// gestures) and the maker's set-preset frame. 0 when the protocol has none for the command.
int ptz_extended_frame(const ZKV::_tagZKV_PTZFrame& frame, std::string& out);
// Zoom to the cell of a 16 x 12 grid holding (x, y) on a w x h picture. Always 1.
int ptz_point_zoom_frame(int x, int y, int w, int h, std::string& out, int address);
// Protocols 31 ("s-e") and 32 ("s-t"): a table row and a complemented-sum checksum. 0 when
// the protocol or the command has no row.
int ptz_table_frame(const ZKV::_tagZKV_PTZFrame& frame, std::string& out);
// Continuous move with pan and tilt speeds (stop and the eight moves). 0 for other commands.
int ptz_move_frame(const ZKV::_tagZKV_PTZFrame& frame, std::string& out);

}  // namespace device
