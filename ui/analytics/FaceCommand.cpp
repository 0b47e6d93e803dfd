/*
 * Turns face and plate command codes into device requests, composes the settings strings and reads
 * poll replies. A command string's leading number gives the code, and the code indexes a table
 * with one request per mode. The composing functions share one field order and one joiner, so a
 * shortened face command can be filled up by position. Nothing is sent from here and no state is
 * kept between calls.
 */
#include "ui/analytics/FaceCommand.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "ui/analytics/EntryText.h"

namespace analytics {

namespace {

using FI = FaceInput;
using FR = FaceReply;

// The initialisers below go in the order category, action, input, reply, reread code. What a row
// leaves out keeps its default: {32, 61} sends no command string, expects no record and rereads
// nothing.
struct Row {
    FaceRequest face;
    FaceRequest plate;
};

// One row per code: the face-mode and the plate-mode request.
const Row kRequests[kFaceCommandCount] = {
    /* 0 */ {{3, 55, FI::Command}, {3, 72, FI::Command}},
    /* 1 */ {{32, 40, FI::Command}, {41, 40, FI::Command}},
    /* 2 */ {{32, 38, FI::Command}, {32, 38, FI::Command}},
    /* 3 */ {{32, 56, FI::Command}, {32, 56, FI::Command}},
    /* 4 */ {{32, 39, FI::Command}, {32, 39, FI::Command}},
    /* 5 */ {{32, 58, FI::Command, FR::UID}, {32, 58, FI::Command, FR::UID}},
    /* 6 */ {{32, 59, FI::Command, FR::UID}, {32, 59, FI::Command, FR::UID}},
    /* 7 */ {{32, 60, FI::Command}, {32, 60, FI::Command}},
    /* 8 */ {{32, 61}, {32, 61}},
    /* 9 */ {{32, 33}, {41, 33}},
    /* 10 */ {{3, 71, FI::Command}, {3, 72, FI::Command}},
    /* 11 */ {{41, 38, FI::Command}, {41, 38, FI::Command}},
    /* 12 */ {{41, 58, FI::Command}, {41, 58, FI::Command}},
    /* 13 */ {{3, 73, FI::Command}, {3, 73, FI::Command}},
    /* 14 */ {{3, 87, FI::None, FR::Face}, {3, 74, FI::None, FR::Plate}},
    /* 15 */ {{3, 75, FI::None, FR::Plate}, {3, 75, FI::None, FR::Plate}},
    /* 16 */ {{3, 76, FI::Command}, {3, 76, FI::Command}},
    /* 17 */ {{3, 77, FI::Command}, {3, 77, FI::Command}},
    /* 18 */ {{3, 80, FI::None, FR::Plate}, {3, 80, FI::None, FR::Plate}},
    /* 19 */ {{3, 81, FI::Command, FR::None, 18}, {3, 81, FI::Command, FR::None, 18}},
    /* 20 */ {{3, 83, FI::None, FR::Face}, {3, 83, FI::None, FR::Face}},
    /* 21 */ {{3, 84, FI::Command, FR::None, 20}, {3, 84, FI::Command, FR::None, 20}},
    /* 22 */ {{3, 85, FI::Command}, {3, 85, FI::Command}},
    /* 23 */ {{3, 86, FI::Command}, {3, 86, FI::Command}},
    /* 24 */ {{3, 93, FI::Command}, {3, 93, FI::Command}},
};

std::string flag(uint8_t on) { return on ? "1" : "0"; }

// strnlen stops at the field's size, so a field filled to its last byte without a terminator is
// read correctly.
std::string upperOrNone(const char* text, size_t size) {
    std::string value(text, strnlen(text, size));
    if (value.empty()) return "NONE";
    for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return value;
}

std::string join(const std::vector<std::string>& fields) {
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) text += '&';
        text += fields[i];
    }
    return text;
}

// The position of each of the 17 fields is the format: completeFaceSetCommand fills gaps by index,
// so a field moved or inserted here changes what a short command is completed with.
std::vector<std::string> faceSetFields(const ZKV::_tagZKV_FR& c) {
    return {"0",
            flag(c.bEnable),
            upperOrNone(c.display, sizeof c.display),
            std::to_string(c.interval),
            flag(c.bLEDEnable),
            flag(c.bWhitePush),
            flag(c.bWhiteAccessCtrl),
            flag(c.bWhiteHTTP),
            flag(c.bWhiteRecord),
            flag(c.bBlackPush),
            flag(c.bBlackAccessCtrl),
            flag(c.bBlackHTTP),
            flag(c.bBlackRecord),
            flag(c.bVisitorPush),
            flag(c.bVisitorAccessCtrl),
            flag(c.bVisitorHTTP),
            flag(c.bVisitorRecord)};
}

}  // namespace

// The code is used directly as the index, so the table's rows must stay in code order.
std::optional<FaceRequest> faceCommandRequest(int code, bool plateMode) {
    if (code < 0 || code >= kFaceCommandCount) return std::nullopt;
    return plateMode ? kRequests[code].plate : kRequests[code].face;
}

int faceCommandCode(std::string_view command) {
    // Without a "&" the find gives npos and the whole command is the field.
    const std::string_view field = command.substr(0, command.find('&'));
    int code = -1;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), code);
    // The number must fill the field: "10&1" gives 10, while "5x", " 5", an empty field, 25 and a
    // number too large for int all give -1.
    if (ec != std::errc() || end != field.data() + field.size() || code < 0 || code >= kFaceCommandCount) return -1;
    return code;
}

std::string faceSetCommand(const ZKV::_tagZKV_FR& config) { return join(faceSetFields(config)); }

// Also 17 fields, but with the level where the face form has the interval, and the LED flag last
// instead of fifth.
std::string plateSetCommand(const ZKV::_tagZKV_LPR& c) {
    return join({"0", flag(c.bEnable), upperOrNone(c.display, sizeof c.display), upperOrNone(c.level, sizeof c.level),
                 flag(c.bWhitePush), flag(c.bWhiteAlarmout), flag(c.bWhiteRereDizi), flag(c.bWhiteHTTP),
                 flag(c.bBlackPush), flag(c.bBlackAlarmout), flag(c.bBlackRereDizi), flag(c.bBlackHTTP),
                 flag(c.bVisitorPush), flag(c.bVisitorAlarmout), flag(c.bVisitorRereDizi), flag(c.bVisitorHTTP),
                 flag(c.bLEDEnable)});
}

std::string faceLogSetCommand(const ZKV::_tagZKV_FR& config) { return "10&" + flag(config.audioEnable); }

// Expects a code 0 command and does not check it. "0&1&NONE" has three fields, so fields 3 to 16
// come from config; the fields already given are kept, and a command of 17 or more is unchanged.
std::string completeFaceSetCommand(std::string_view command, const ZKV::_tagZKV_FR& config) {
    std::vector<std::string> fields = splitText(command, '&');
    const std::vector<std::string> full = faceSetFields(config);
    for (size_t i = fields.size(); i < full.size(); ++i) fields.push_back(full[i]);
    return join(fields);
}

PollReading readPollReply(std::string_view line, std::string_view awaitedUID, bool creating, int shownImages,
                          std::string_view currentPerson) {
    PollReading reading;
    bool inPerson = false;
    for (const auto& [key, value] : entryPairs(line)) {
        if (sameKey(key, "UID")) {
            // A UID pair starts a person's section, which lasts until the next UID pair. Keys
            // ignore case, but the UID's value must match exactly.
            inPerson = value == awaitedUID;
            reading.personFound = reading.personFound || inPerson;
            continue;
        }
        if (!inPerson || !sameKey(key, "Photo")) continue;
        const std::vector<std::string> names = splitText(value, ',');
        // An editor that shows one image goes on with "a.jpg,b.jpg", while one that shows two
        // skips it. A negative count is taken as 0.
        if (!creating && names.size() <= static_cast<size_t>(shownImages < 0 ? 0 : shownImages)) continue;
        for (const std::string& name : names) {
            // An empty Photo value splits into one empty name, which must not be taken for a
            // photo.
            if (name.empty()) continue;
            // This is a plain substring search, so a name counts as shown wherever it occurs in
            // currentPerson.
            if (creating || currentPerson.find(name) == std::string_view::npos) {
                reading.photo = name;
                return reading;
            }
        }
    }
    return reading;
}

std::string faceCommandFailureText(int code, int errID) {
    // The specific messages belong to codes 4 to 6 alone. Code 7 polls as well, but gets the
    // general text even for the same errID.
    if (code >= 4 && code <= 6) {
        switch (errID) {
        case -97: return "Image size is too large.";
        case -96: return "No faces detected.";
        case -51: return "The storage space is not enough.";
        case -49: return "It exceed maximum of active number.";
        default: break;
        }
    }
    return "Command sending error!";
}

}  // namespace analytics
