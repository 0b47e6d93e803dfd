/*
 * Turns the block of tagged status items that a device sends into the status fields of a frame, in
 * three steps. ParserRTPExHeadOverRTSP resets a DeviceStatusRecord and fills it item by item,
 * TakeStatusSnapshot condenses that record into a StatusSnapshot, and FillFrameStatus copies the
 * snapshot into a frame's properties. The steps must run in that order; they share no state beyond
 * the objects the caller passes in. Two facts steer the later steps: text mode (value 2) keeps
 * channel lists as text instead of bit masks, and a playback position replaces most of the live
 * status.
 */
#include "live/client/status_extension.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "compat/helpers.h"
#include "live/client/live_log.h"

namespace live {
namespace {

using ZKV::SYSTEMTIMERec;

// Reads byte by byte, so p needs no alignment: 0x0F, 0x02 gives 0x0F02. The caller checks that the
// bytes exist.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// Gives UTC, not local time. A time that gmtime_r cannot convert comes back as all zeros.
SYSTEMTIMERec brokenDownUtc(int64_t seconds, uint32_t micros) {
    SYSTEMTIMERec t{};
    std::time_t s = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&s, &tm)) return t;
    t.wYear = static_cast<int16_t>(tm.tm_year + 1900);
    t.wMonth = static_cast<int16_t>(tm.tm_mon + 1);
    // The day of the week is not filled in; 0 here does not mean Sunday.
    t.wDayOfWeek = 0;
    t.wDay = static_cast<int16_t>(tm.tm_mday);
    t.wHour = static_cast<int16_t>(tm.tm_hour);
    t.wMinute = static_cast<int16_t>(tm.tm_min);
    t.wSecond = static_cast<int16_t>(tm.tm_sec);
    // Whole seconds in micros are dropped, not carried: 1234567 gives 234 milliseconds.
    t.wMilliseconds = static_cast<int16_t>(micros / 1000 % 1000);
    return t;
}

// Cuts the text to the buffer and zeroes the rest. The zeroing matters because FillFrameStatus
// copies whole buffers, which would otherwise carry the tail of an older, longer text.
void copyText(char (&to)[kStatusTextSize], const char* from) {
    const size_t n = strnlen(from, kStatusTextSize - 1);
    std::memcpy(to, from, n);
    std::memset(to + n, 0, kStatusTextSize - n);
}

// Reads "KEY:%[^;]" from the start of a token (which holds no ';'): the key must begin the
// token exactly and at least one character must follow. False also for a value too long.
bool readKeyValue(const char* token, const char* key, char (&out)[kStatusTextSize]) {
    size_t keyLength = std::strlen(key);
    // Equal over keyLength characters means that the token is at least that long, so reading
    // token[keyLength] stays inside it. The comparison minds case, unlike the key search in
    // parseStatusTexts.
    if (std::strncmp(token, key, keyLength) != 0 || token[keyLength] != ':') return false;
    const char* value = token + keyLength + 1;
    size_t length = std::strlen(value);
    if (length == 0 || length >= kStatusTextSize) return false;
    // The extra byte is the terminator, which the length check above left room for.
    std::memcpy(out, value, length + 1);
    return true;
}

// Removes one comma at most: "1,2," becomes "1,2" and "1,2,," becomes "1,2,".
void dropTrailingComma(char* text) {
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == ',') text[length - 1] = '\0';
}

// Items 0x0F02 (with RECORD) and 0x0F22 (without it).
void parseStatusTexts(const uint8_t* value, size_t length, bool withRecord, DeviceStatusRecord& r) {
    if (length == 0) return;
    char text[4096];
    // The value is read-only and has no terminator, so the tokens are cut from a local copy. Text
    // beyond 4095 bytes is ignored.
    size_t n = length < sizeof text ? length : sizeof text - 1;
    std::memcpy(text, value, n);
    text[n] = '\0';
    struct Key {
        const char* name;
        StatusText* target;  // null: CHANNEL (text only) or FrameRateCtrl
        bool trimComma;
    };
    // The order counts: keys are compared as prefixes and the first match ends the search. With
    // ALARM_OUT first, an ALARM_OUT_CAMERA token would stop there and then fail for want of a ':'
    // after the key.
    const Key keys[] = {
        {"ALARM_OUT_CAMERA", &r.alarmOutCamera, true},
        {"ALARM_OUT", &r.alarmOut, true},
        {"VLOSS", &r.vloss, true},
        {"VCOVER", &r.vcover, true},
        {"RECORD", &r.record, false},
        {"CHANNEL", nullptr, true},
        {"DENY_CH", &r.denyCh, true},
        {"FrameRateCtrl", nullptr, false},
    };
    char* state = nullptr;
    for (char* token = next_token(text, ";", &state); token; token = next_token(nullptr, ";", &state)) {
        for (const Key& key : keys) {
            if (strncasecmp(token, key.name, std::strlen(key.name)) != 0) continue;
            // Leaves the key loop, so in item 0x0F22 a RECORD token changes nothing, not even a
            // record text from an earlier item.
            if (!withRecord && key.target == &r.record) break;  // not a key of this item
            char valueText[kStatusTextSize];
            bool read = readKeyValue(token, key.name, valueText);
            if (read && key.trimComma) dropTrailingComma(valueText);
            if (key.target) {
                // The last token for a key wins, even a bad one: "VLOSS:" without a value clears
                // what an earlier VLOSS token had set.
                key.target->present = read;
                if (read) copyText(key.target->text, valueText);
                else key.target->text[0] = '\0';
            } else if (std::strcmp(key.name, "CHANNEL") == 0) {
                // Unlike the keys with a target, a bad CHANNEL token keeps the earlier text.
                if (read) copyText(r.szChannel, valueText);
            } else {
                r.bFrameRateCtrl = read;
                // Two flags keep "absent" apart from "off": "FrameRateCtrl:0" sets the first and
                // clears the second, "FrameRateCtrl:1" sets both.
                r.bFrameRateCtrlOn = read && std::strtol(valueText, nullptr, 10) == 1;
            }
            break;
        }
    }
}

// Item 0x0F13: "KEY=value" tokens.
void parseCameraControls(const uint8_t* value, size_t length, DeviceStatusRecord& r) {
    if (length == 0) return;
    char text[4096];
    size_t n = length < sizeof text ? length : sizeof text - 1;
    std::memcpy(text, value, n);
    text[n] = '\0';
    enum Kind { OnWord, Format, Level, Shutter, Intensity, HA };
    struct Key {
        const char* name;
        uint16_t bit;
        Kind kind;
        const char* on;
    };
    // Each control owns one bit, used in wControlChanged to say that it was reported and, for the
    // on/off controls, in wControlState to hold its state.
    static const Key keys[] = {
        {"DPTZ=", 0x0001, OnWord, "ON"},         {"IRControl=", 0x0002, OnWord, "AUTO"},
        {"FaceDetect=", 0x0004, OnWord, "ON"},   {"SmartZoom=", 0x0008, OnWord, "ON"},
        {"StreamFormat=", 0x0010, Format, nullptr}, {"LEDLevel=", 0x0080, Level, nullptr},
        {"AlarmOut=", 0x0040, OnWord, "ON"},     {"LEDAuto=", 0x0100, OnWord, "ON"},
        {"ShutterLevel=", 0x0200, Shutter, nullptr}, {"HA=", 0x0400, HA, nullptr},
        {"IRIntensity=", 0x0800, Intensity, nullptr},
    };
    char* state = nullptr;
    for (char* token = next_token(text, ";", &state); token; token = next_token(nullptr, ";", &state)) {
        for (const Key& key : keys) {
            // The first row whose name occurs anywhere in the token decides, and the search ends
            // there whether or not the token can be used. A token with an empty value, such as
            // "DPTZ=", therefore sets nothing.
            if (!std::strstr(token, key.name)) continue;
            size_t keyLength = std::strlen(key.name);
            // The pattern reads from the token's start: a key found later in it gives nothing.
            if (std::strncmp(token, key.name, keyLength) != 0 || token[keyLength] == '\0') break;
            const char* v = token + keyLength;
            switch (key.kind) {
                case OnWord:
                    // "IRControl=AUTO" sets 0x0002 in both words; any other value sets it in
                    // wControlChanged and clears it in wControlState. The word must match exactly,
                    // case included.
                    r.wControlChanged |= key.bit;
                    if (std::strcmp(v, key.on) == 0) r.wControlState |= key.bit;
                    else r.wControlState &= static_cast<uint16_t>(~key.bit);
                    break;
                case Format: {
                    r.wControlChanged |= key.bit;
                    static const char* const kFormats[] = {"MPEG4", "MJPG", "H264", "MULTI"};
                    // The code is the position in the list, so "H264" gives 2. The order is part
                    // of the meaning, and a word not in the list leaves the old code.
                    for (int code = 0; code < 4; ++code)
                        if (std::strcmp(v, kFormats[code]) == 0) r.bCtrlStreamFormat = static_cast<uint8_t>(code);
                    break;
                }
                case Level:
                    r.wControlChanged |= key.bit;
                    // Text without digits gives 0, and only the low eight bits are kept: 300
                    // becomes 44. The two levels below are read the same way.
                    r.bLedLevel = static_cast<uint8_t>(std::strtol(v, nullptr, 10));
                    break;
                case Shutter:
                    r.wControlChanged |= key.bit;
                    r.bShutterLevel = static_cast<uint8_t>(std::strtol(v, nullptr, 10));
                    break;
                case Intensity:
                    r.wControlChanged |= key.bit;
                    r.bIRIntensity = static_cast<uint8_t>(std::strtol(v, nullptr, 10));
                    break;
                case HA:
                    // Only the exact word "Changed" sets the bit. No other value clears it, and
                    // wControlState is not touched.
                    if (std::strcmp(v, "Changed") == 0) r.wControlChanged |= key.bit;
                    break;
            }
            break;
        }
    }
}

// Copies as many bytes as both sides hold; TakeStatusSnapshot later picks its fields from
// abStreamInfo by position. Bytes the item does not reach keep the zero from the parser's reset.
void parseStreamInfo(const uint8_t* v, size_t length, DeviceStatusRecord& r, int channel) {
    for (size_t i = 0; i < sizeof r.abStreamInfo && i < length; ++i) r.abStreamInfo[i] = v[i];
    // Width and height overlap the copied bytes: 0x07, 0x80 at positions 1 and 2 gives a width of
    // 1920.
    if (length >= 3) r.wWidth = be16(v + 1);
    if (length >= 5) r.wHeight = be16(v + 3);
    // A short item has no byte 6, which becomes bStreamFlag; it then counts as 1, not as 0.
    if (length < 7) r.abStreamInfo[6] = 1;
    // Only logged: the value stays in abStreamInfo and goes on to the snapshot.
    if (length > 10 && v[10] >= 65)
        live_log(1, "???#%d ParserRTPExHeadOverRTSP: nMultiSubChannel=%d, error. \n", channel, v[10]);
}

// Byte 1 is the state and bytes 2 to 5 the time in seconds. From ten bytes on, dwValue comes from
// bytes 6 to 9; a shorter item gives byte 0 instead.
void parsePlaybackStatus(const uint8_t* v, size_t length, DeviceStatusRecord& r) {
    if (length < 6) return;
    ZKV::_tagPLAYBACK_STATUS& s = r.stPlaybackStatus;
    // Starts afresh, so a second item of this type leaves nothing of the first.
    s = ZKV::_tagPLAYBACK_STATUS{};
    r.bPlaybackStatus = true;
    s.bPresent = 1;
    s.bState = v[1];
    s.bFlags = length > 6 ? 1 : 0;
    s.dwValue = length >= 10 ? be32(v + 6) : v[0];
    int32_t seconds = static_cast<int32_t>(be32(v + 2));
    // Read as signed, so 0 and values from 0x80000000 up count as no time and stTime stays zero.
    if (seconds > 0) s.stTime = brokenDownUtc(seconds, 0);
}

// Bytes 0 to 3 are the state, 4 to 7 the time in seconds, and 12 to 15 two optional 16-bit values;
// bytes 8 to 11 are not read. The second value may be missing while bPlaybackPosExt is still set.
void parsePlaybackPosition(const uint8_t* v, size_t length, DeviceStatusRecord& r) {
    if (length < 8) return;
    r.bPlaybackPos = true;
    r.nPlaybackState = static_cast<int32_t>(be32(v));
    int32_t seconds = static_cast<int32_t>(be32(v + 4));
    if (seconds > 0) r.stPlaybackTime = brokenDownUtc(seconds, 0);
    if (length >= 14) {
        r.bPlaybackPosExt = true;
        r.wPlaybackPos1 = be16(v + 12);
        if (length >= 16) r.wPlaybackPos2 = be16(v + 14);
    }
}

// Converts the number and does not reinterpret its bits: 25 becomes 25.0. Above 2^24 a float can
// no longer hold every integer, so large values are rounded.
float floatOf(int32_t value) { return static_cast<float>(value); }

}  // namespace

// Walks items of the form FF FE, length, type, value, with all numbers big-endian. The length
// counts itself and the type but not the marker: length 12 means 8 value bytes and an item of 14
// bytes in all. The result is 1 on every path, so callers have to look at the flags in the record.
// The record is reset first, even for a null block.
int ParserRTPExHeadOverRTSP(const uint8_t* block, size_t length, DeviceStatusRecord& r, int channel) {
    r = DeviceStatusRecord{};
    if (!block) return 1;
    size_t offset = 0;
    // offset stays below length for a non-empty block, because a step to the end or past it
    // returns below; the subtraction cannot wrap.
    while (length - offset > 4) {
        // The limit comes from item 0x0F0B. It stops items that start at or beyond it, but does
        // not cut one that starts before it.
        if (r.wLengthLimit != 0 && offset >= r.wLengthLimit) break;
        const uint8_t* item = block + offset;
        if (item[0] != 0xFF || item[1] != 0xFE) break;
        // Five bytes pass the loop's test but do not hold the whole six-byte header.
        if (length - offset < 6) break;
        const size_t itemLength = be16(item + 2);
        const uint16_t type = be16(item + 4);
        // The value as far as the block holds it.
        const uint8_t* v = item + 6;
        // A length below 4 gives an empty value here; a plain subtraction would wrap to a huge
        // size.
        size_t valueLength = itemLength > 4 ? itemLength - 4 : 0;
        if (valueLength > length - offset - 6) valueLength = length - offset - 6;
        // At least two bytes further on even for length 0, so the walk always ends.
        size_t next = offset + 2 + itemLength;
        bool stop = false;
        switch (type) {
            case 0x0F00:
                parseStreamInfo(v, valueLength, r, channel);
                break;
            case 0x0F01: {
                // An item that is too short is skipped; this break leaves only the switch.
                if (valueLength < 8) break;
                int32_t seconds = static_cast<int32_t>(be32(v));
                if (seconds <= 0) {
                    live_log(1, "???#%d ParserRTPExHeadOverRTSP: ParserRTPHeadOverRTSP() error lTime=%lu. \n", channel,
                             static_cast<unsigned long>(static_cast<uint32_t>(seconds)));
                    // A bad time here ends the whole walk and keeps what earlier items gave. In
                    // item 0x0F07 it only drops that item.
                    stop = true;
                    break;
                }
                r.bDeviceTime = true;
                r.stDeviceTime = brokenDownUtc(seconds, be32(v + 4));
                break;
            }
            case 0x0F07: {
                if (valueLength < 13) break;
                // The same pair of seconds and microseconds as in item 0x0F01, but five bytes into
                // the value. Whichever valid time item comes last sets stDeviceTime.
                int32_t seconds = static_cast<int32_t>(be32(v + 5));
                if (seconds <= 0) {
                    live_log(1, "???#%d ParserRTPExHeadOverRTSP: ParserRTPHeadOverRTSP() error. \n", channel);
                    break;
                }
                r.bDeviceTime = true;
                r.stDeviceTime = brokenDownUtc(seconds, be32(v + 9));
                break;
            }
            case 0x0F02:
                parseStatusTexts(v, valueLength, true, r);
                break;
            case 0x0F22:
                parseStatusTexts(v, valueLength, false, r);
                // Set even when the item holds no usable text. It makes TakeStatusSnapshot keep
                // the lists as text.
                r.bTextMode = 2;
                break;
            case 0x0F04:
                // A text that does not fit with its terminator is left out whole, not cut.
                if (valueLength < kStatusTextSize) {
                    r.extText.present = true;
                    std::memcpy(r.extText.text, v, valueLength);
                    r.extText.text[valueLength] = '\0';
                }
                break;
            case 0x0F0B:
                if (valueLength >= 2) r.wLengthLimit = be16(v);
                break;
            case 0x0F12:
                parsePlaybackStatus(v, valueLength, r);
                break;
            case 0x0F13:
                parseCameraControls(v, valueLength, r);
                break;
            case 0x0F15: {
                if (valueLength < 1) break;
                r.bItem15Count = v[0];
                const size_t each = v[0];
                // Five groups of v[0] bytes follow the count; with a count of 2, group 3 starts at
                // v[7]. A count above 2 would run past a group's row, so then only the count is
                // stored.
                if (each <= 2 && valueLength >= 1 + 5 * each)
                    for (size_t e = 0; e < 5; ++e)
                        for (size_t b = 0; b < each; ++b) r.abItem15[e][b] = v[1 + e * each + b];
                break;
            }
            case 0x0F16:
                if (valueLength > 8) r.bItem16Value = v[8];
                break;
            case 0x0F17:
                if (valueLength >= 1) {
                    r.bItem17 = true;
                    r.bItem17Value = v[0];
                }
                break;
            case 0x0F1B:
                if (valueLength >= 8) {
                    r.bStatusValues = true;
                    r.fStatusValueA = floatOf(static_cast<int32_t>(be32(v)));
                    r.fStatusValueB = floatOf(static_cast<int32_t>(be32(v + 4)));
                }
                break;
            case 0x0F23:
                parsePlaybackPosition(v, valueLength, r);
                break;
            // These types are known but not read. Listing them makes the walk step over their
            // whole length; as unknown types, only their header would be skipped.
            case 0x0F03: case 0x0F05: case 0x0F06: case 0x0F08: case 0x0F09:
            case 0x0F0A: case 0x0F0C: case 0x0F0D: case 0x0F0F:
                break;
            default:
                // Unknown: only its header is stepped over; the next item must start right there.
                next = offset + 6;
                break;
        }
        if (stop) return 1;
        if (next >= length) return 1;
        offset = next;
    }
    size_t left = length - offset;
    // Two to four bytes that begin with the marker are a header cut off by the end of the block.
    // This is only logged.
    if (left >= 2 && left <= 4 && block[offset] == 0xFF && block[offset + 1] == 0xFE)
        live_log(1, "??#%d ParserRTPExHeadOverRTSP: It confused to get the RTP header. \n", channel);
    return 1;
}

// The scale is turned round: the lowest known code gives the highest level, and 0 stands for any
// other code.
uint8_t MapStreamLevel(uint8_t code) {
    switch (code) {
        case 10: return 3;
        case 20: return 2;
        case 30: return 1;
        default: return 0;
    }
}

// The last character is bit 0, so "0101" gives 5. Text longer than 16 characters gives 0 as a
// whole.
uint16_t BitString16(const char* text) {
    size_t length = std::strlen(text);
    if (length < 1 || length > 16) return 0;
    uint16_t bits = 0;
    for (size_t i = 0; i < length; ++i)
        if (text[length - 1 - i] == '1') bits = static_cast<uint16_t>(bits | 1u << i);
    return bits;
}

// Reads from the right like BitString16 but has no length limit: positions wrap, so the 33rd
// character from the right falls on bit 0 again. The wrap also keeps the shift below 32.
uint32_t BitString32(const char* text) {
    size_t length = std::strlen(text);
    uint32_t bits = 0;
    for (size_t i = 0; i < length; ++i)
        if (text[length - 1 - i] == '1') bits |= 1u << (i % 32);
    return bits;
}

namespace {

// Calls each for every number between commas until it returns false. A token that is not a number
// counts as 0.
template <class Each>
void forEachNumber(const char* text, Each each) {
    char copy[kStatusTextSize];
    std::strncpy(copy, text, sizeof copy - 1);
    // strncpy writes no terminator when the text fills the buffer.
    copy[sizeof copy - 1] = '\0';
    char* state = nullptr;
    for (char* token = next_token(copy, ",", &state); token; token = next_token(nullptr, ",", &state))
        if (!each(std::strtol(token, nullptr, 10))) return;
}

}  // namespace

// Channel n sets bit n-1: "1,3,16" gives 0x8005. Numbers outside 1 to 16 are ignored.
uint16_t ChannelListMask(const char* text) {
    uint16_t mask = 0;
    forEachNumber(text, [&](long n) {
        if (n >= 1 && n <= 16) mask = static_cast<uint16_t>(mask | 1u << (n - 1));
        return true;
    });
    return mask;
}

// Keeps the numbers in the order of the text and returns their count. Unlike ChannelListMask it
// does not check the range. Entries after the last number are not written, so the caller has to
// clear out beforehand.
int ChannelList(const char* text, uint8_t out[16]) {
    int count = 0;
    forEachNumber(text, [&](long n) {
        out[count++] = static_cast<uint8_t>(n);
        // Tested after the store, so the 16th number is the last and out[16] is never written.
        return count < 16;
    });
    return count;
}

// Converts a parsed record into the snapshot. sourceFormat is both input and output: it remembers
// the last known stream format between calls. The snapshot is not cleared, so fields that a call
// does not write, such as the size when video is false, keep their earlier values.
void TakeStatusSnapshot(const DeviceStatusRecord& r, bool video, uint8_t& sourceFormat, StatusSnapshot& snapshot,
                        int channel) {
    ZKV::_tagZKV_BITSTREAM_PROPERTIES& s = snapshot.fields;
    s.bStreamType = r.abStreamInfo[0];
    s.bMultiSubChannel = r.abStreamInfo[10];
    s.bStreamFlag = r.abStreamInfo[6];
    s.bDeviceTime = r.bDeviceTime ? 1 : 0;
    if (r.bDeviceTime) s.stDeviceTime = r.stDeviceTime;
    // The parser resets dwFrameTime and does not set it, so the caller has to store it after
    // parsing and before this call.
    s.dwTimeStamp = r.dwFrameTime;
    s.bTextMode = r.bTextMode == 2 ? 2 : 0;
    s.bPlaybackPos = r.bPlaybackPos ? 1 : 0;
    // Taken before bTextMode can be changed by the channel text below.
    const bool textMode = s.bTextMode == 2;

    if (video) {
        s.wWidth = r.wWidth;
        s.wHeight = r.wHeight;
        snapshot.bLevelCode = r.abStreamInfo[5];
        s.bStreamAttr = r.abStreamInfo[7];
        s.bFieldKind = r.abStreamInfo[9];
        uint8_t format = 0;
        switch (r.abStreamInfo[12]) {
            case 1: format = 1; break;
            case 2: format = 2; break;
            case 3: format = 3; break;
            case 14: format = 4; break;
            default: break;
        }
        // A code not listed above gives 0 and leaves the remembered format, so a header without a
        // known format does not erase it. The log line appears only on a change.
        if (format != 0 && format != sourceFormat) {
            live_log(1, "???#%d ParserRTPExHeadOverRTSP: load RTPHeader, bStreamFormat=%d. \n", channel,
                     r.abStreamInfo[12]);
            sourceFormat = format;
        }
        s.bStreamFormat = sourceFormat;
    }

    s.wChannelBits = 0;
    std::memset(s.abChannelList, 0, sizeof s.abChannelList);
    s.szChannel[0] = '\0';
    if (r.szChannel[0] != '\0') {
        // Outside text mode the shape decides. A text with a comma or under six characters is a
        // list of numbers: "12" means channel 12 and gives 0x0800. Anything else is a bit string:
        // "000101" gives 5. Mode 1 tells FillFrameStatus that abChannelList is filled too.
        if (textMode) {
            copyText(s.szChannel, r.szChannel);
        } else if (std::strlen(r.szChannel) < 6 || std::strchr(r.szChannel, ',')) {
            s.bTextMode = 1;
            s.wChannelBits = ChannelListMask(r.szChannel);
            ChannelList(r.szChannel, s.abChannelList);
        } else {
            s.bTextMode = 0;
            s.wChannelBits = BitString16(r.szChannel);
        }
    }

    if (!r.bPlaybackPos) {
        s.bFrameRateCtrl = r.bFrameRateCtrl ? 1 : 0;
        s.bFrameRateCtrlOn = r.bFrameRateCtrlOn ? 1 : 0;
        // The bits of a "0101" text (16 or 32 of them, by the field), or in text mode the text.
        auto bitsOrText = [&](const StatusText& t, auto& bits, char (&text)[kStatusTextSize]) {
            // Cleared first, so a text that is absent now leaves nothing from the previous
            // snapshot.
            bits = 0;
            text[0] = '\0';
            if (!t.present) return;
            if (textMode) copyText(text, t.text);
            else if constexpr (sizeof(bits) == sizeof(uint32_t)) bits = BitString32(t.text);
            else bits = BitString16(t.text);
        };
        bitsOrText(r.vloss, s.wVLossBits, s.szVLoss);
        bitsOrText(r.vcover, s.wVCoverBits, s.szVCover);
        bitsOrText(r.denyCh, s.wDenyChBits, s.szDenyCh);
        s.bRecord = r.record.present ? 1 : 0;
        // The record state has no text form, so it becomes bits even in text mode.
        s.wRecordBits = r.record.present ? BitString16(r.record.text) : 0;
        bitsOrText(r.alarmOut, s.dwAlarmOutBits, s.szAlarmOut);
        bitsOrText(r.alarmOutCamera, s.dwAlarmOutCameraBits, s.szAlarmOutCamera);
        s.bExtText = r.extText.present ? 1 : 0;
        copyText(s.szExtText, r.extText.present ? r.extText.text : "");
        s.bPlaybackStatus = r.bPlaybackStatus ? 1 : 0;
        s.stPlaybackStatus = r.bPlaybackStatus ? r.stPlaybackStatus : ZKV::_tagPLAYBACK_STATUS{};
        s.wControlChanged = r.wControlChanged;
        // Without a reported control the values are forced to zero, not carried over.
        const bool controls = r.wControlChanged != 0;
        s.wControlState = controls ? r.wControlState : 0;
        s.bLedLevel = controls ? r.bLedLevel : 0;
        s.bShutterLevel = controls ? r.bShutterLevel : 0;
        s.bCtrlStreamFormat = controls ? r.bCtrlStreamFormat : 0;
        s.bIRIntensity = controls ? r.bIRIntensity : 0;
        s.bItem15Count = r.bItem15Count;
        std::memcpy(s.abItem15, r.abItem15, sizeof s.abItem15);
        s.bItem17 = r.bItem17 ? 1 : 0;
        s.bItem17Value = r.bItem17Value;
        s.bItem16Value = r.bItem16Value;
        s.bStreamInfo13 = r.abStreamInfo[13];
        s.bStatusValues = r.bStatusValues ? 1 : 0;
        s.fStatusValueA = r.fStatusValueA;
        s.fStatusValueB = r.fStatusValueB;
    } else {
        s.nPlaybackState = r.nPlaybackState;
        s.stPlaybackTime = r.stPlaybackTime;
        s.bPlaybackPosExt = r.bPlaybackPosExt ? 1 : 0;
        // With a playback position these two fields carry the position values, not control bits;
        // bPlaybackPosExt tells the reader which meaning holds.
        s.wControlState = r.wPlaybackPos1;
        s.wControlChanged = r.wPlaybackPos2;
        copyText(s.szVLoss, r.vloss.present ? r.vloss.text : "");
        copyText(s.szVCover, r.vcover.present ? r.vcover.text : "");
    }
}

// Copies the snapshot into one frame. Many values are written only when their flag is set, so the
// frame keeps its old content otherwise and a reader must check the flag first.
void FillFrameStatus(const StatusSnapshot& snapshot, ZKV::_tagZKV_BITSTREAM_PROPERTIES& f) {
    const ZKV::_tagZKV_BITSTREAM_PROPERTIES& s = snapshot.fields;
    // Every frame.
    f.bDeviceTime = s.bDeviceTime;
    if (s.bDeviceTime) f.stDeviceTime = s.stDeviceTime;
    f.dwTimeStamp = s.dwTimeStamp;
    f.wWidth = s.wWidth;
    f.wHeight = s.wHeight;
    f.bTextMode = s.bTextMode;
    // Mode 2 fills the text and modes 0 and 1 the bits; the other field is left as it was.
    if (s.bTextMode != 2) f.wChannelBits = s.wChannelBits;
    else std::memcpy(f.szChannel, s.szChannel, sizeof f.szChannel);
    f.bFieldKind = s.bFieldKind;
    f.bStreamFlag = s.bStreamFlag;
    f.bMultiSubChannel = s.bMultiSubChannel;
    f.bStreamType = s.bStreamType;
    f.bStreamFormat = s.bStreamFormat;
    f.bPlaybackPos = s.bPlaybackPos;

    // A playback frame ends here: record, alarm and control fields are left untouched.
    if (s.bPlaybackPos) {
        f.stPlaybackTime = s.stPlaybackTime;
        f.nPlaybackState = s.nPlaybackState;
        f.bPlaybackPosExt = s.bPlaybackPosExt;
        // Here the two control fields hold the position values that TakeStatusSnapshot put there,
        // and both texts are copied whatever the text mode.
        if (s.bPlaybackPosExt) {
            f.wControlChanged = s.wControlChanged;
            f.wControlState = s.wControlState;
            std::memcpy(f.szVLoss, s.szVLoss, sizeof f.szVLoss);
            std::memcpy(f.szVCover, s.szVCover, sizeof f.szVCover);
        }
        return;
    }
    const bool text = s.bTextMode == 2;
    if (s.bStatusValues) {
        f.fStatusValueA = s.fStatusValueA;
        f.fStatusValueB = s.fStatusValueB;
    }
    f.bStatusValues = s.bStatusValues;
    if (text) {
        std::memcpy(f.szVLoss, s.szVLoss, sizeof f.szVLoss);
        std::memcpy(f.szVCover, s.szVCover, sizeof f.szVCover);
        std::memcpy(f.szDenyCh, s.szDenyCh, sizeof f.szDenyCh);
        std::memcpy(f.szAlarmOut, s.szAlarmOut, sizeof f.szAlarmOut);
        std::memcpy(f.szAlarmOutCamera, s.szAlarmOutCamera, sizeof f.szAlarmOutCamera);
    } else {
        f.wVLossBits = s.wVLossBits;
        f.wVCoverBits = s.wVCoverBits;
        f.wDenyChBits = s.wDenyChBits;
        f.dwAlarmOutBits = s.dwAlarmOutBits;
        f.dwAlarmOutCameraBits = s.dwAlarmOutCameraBits;
    }
    // Only mode 1 has a list; in mode 0 the channels are in wChannelBits alone.
    if (s.bTextMode == 1) std::memcpy(f.abChannelList, s.abChannelList, sizeof f.abChannelList);
    f.bRecord = s.bRecord;
    if (s.bRecord) f.wRecordBits = s.wRecordBits;
    f.wControlChanged = s.wControlChanged;
    // wControlChanged itself was copied above even when 0, which tells the reader to ignore the
    // fields set here.
    if (s.wControlChanged != 0) {
        f.wControlState = s.wControlState;
        f.bLedLevel = s.bLedLevel;
        f.bShutterLevel = s.bShutterLevel;
        f.bCtrlStreamFormat = s.bCtrlStreamFormat;
        f.bIRIntensity = s.bIRIntensity;
    }
    f.bFrameRateCtrl = s.bFrameRateCtrl;
    f.bFrameRateCtrlOn = s.bFrameRateCtrlOn;
    // The snapshot keeps the raw code; it is mapped only here, so playback frames do not get a
    // level.
    f.bStreamLevel = MapStreamLevel(snapshot.bLevelCode);
    f.bStreamAttr = s.bStreamAttr;
    f.bPlaybackStatus = s.bPlaybackStatus;
    if (s.bPlaybackStatus) f.stPlaybackStatus = s.stPlaybackStatus;
    f.bExtText = s.bExtText;
    if (s.bExtText) std::memcpy(f.szExtText, s.szExtText, sizeof f.szExtText);
    f.bItem15Count = s.bItem15Count;
    std::memcpy(f.abItem15, s.abItem15, sizeof f.abItem15);
    f.bItem17 = s.bItem17;
    if (s.bItem17) f.bItem17Value = s.bItem17Value;
    f.bItem16Value = s.bItem16Value;
    f.bStreamInfo13 = s.bStreamInfo13;
}

}  // namespace live
