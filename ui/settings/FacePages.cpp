/*
 * Holds the rules behind the face, licence plate and LED settings pages: which rows a page shows,
 * which flag a row's switch edits, whether values are acceptable, and the command text that stores
 * them. LED data goes from the device record through ledValuesOf into editable values, then
 * through checkLed, and ledSetCommand compares the result with the same record so that just the
 * differences are sent. Plate entries start from newPlateEntry or existing values, are checked by
 * checkPlateEntry and turned into text by plateEntryCommand. The functions keep no state between
 * calls; typing rules are looser than the final checks, because half-typed text must be allowed.
 */
#include "ui/settings/FacePages.h"

#include <cstdio>
#include <cstring>

#include "compat/helpers.h"
#include "device/CGIParseUtil.h"
#include "kit/Localized.h"

using ZKV::_tagZKV_FR;
using ZKV::_tagZKV_LED;
using ZKV::_tagZKV_LPR;

namespace settings {

namespace {

// Indexed by the FaceList value in withLists, so the order must stay in step with that enum and
// with the kFlags tables below.
const char* const kListHeaders[] = {"White List", "Black List", "Visitor List"};

// Puts one section without a header first, then the same listRows under each of the three list
// headers. The loop casts 0, 1 and 2 to FaceList, so those values must be the white, black and
// visitor lists. Headers are stored as plain keys, not localised here.
FacePageLayout withLists(std::vector<FaceRow> first, std::vector<FaceRow> listRows) {
    FacePageLayout layout{{"", FaceList::None, std::move(first)}};
    for (int list = 0; list < 3; ++list) layout.push_back({kListHeaders[list], FaceList(list), listRows});
    return layout;
}

// Sets the key and leaves message empty, so the alert text is built later from the key by
// CheckResult::alertText.
CheckResult failedField(std::string fieldKey) {
    CheckResult r;
    r.valid = false;
    r.fieldKey = std::move(fieldKey);
    return r;
}

// "<X>" and "<Y>" stay as they are: the message is made here, not from a localised field name.
CheckResult failedVerbatim(std::string_view field) {
    // Fills message instead of fieldKey, so "X" gives "The <X> is invalid!" in English. A
    // translation without "%@" is returned unchanged.
    CheckResult r;
    r.valid = false;
    r.message = kit::localized("The %@ is invalid!");
    if (const size_t at = r.message.find("%@"); at != std::string::npos)
        r.message.replace(at, 2, "<" + std::string(field) + ">");
    return r;
}

// Both ends are included.
bool inRange(int value, int low, int high) { return value >= low && value <= high; }

// Accepts 1 to 9 ASCII digits and nothing else, so "080" gives 80 while "-1", "+5" and "" give no
// value. The limit of nine digits keeps the largest result at 999999999, which fits even a 32-bit
// long, so the loop cannot overflow.
std::optional<long> numberOf(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Tests ASCII ranges directly, so the result does not depend on the locale and bytes of multi-byte
// characters are refused.
bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool nameChars(std::string_view text) {
    for (char c : text)
        if (!isAlnum(c) && !std::strchr(":/-.", c)) return false;
    // Empty text is refused here and in plateChars, so callers that permit an empty field must
    // test for it first.
    return !text.empty();
}
bool plateChars(std::string_view text) {
    for (char c : text)
        if (!isAlnum(c)) return false;
    return !text.empty();
}

// Six numbers "%d:%d:%d-%d:%d:%d" with the start strictly before the end.
bool periodValid(const std::string& period) {
    int t[6];
    if (std::sscanf(period.c_str(), "%d:%d:%d-%d:%d:%d", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5]) != 6) return false;
    for (int i = 0; i < 3; ++i)
        if (t[i] != t[i + 3]) return t[i] < t[i + 3];
    return false;
}

// Changes ASCII letters only; other bytes pass through untouched.
std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

}  // namespace

FacePageLayout faceConfigLayout(bool alarmOutSupport) {
    std::vector<FaceRow> lists{FaceRow::Push, FaceRow::AccessControl, FaceRow::Http, FaceRow::Record};
    // Removes AccessControl by position, so it has to remain the second element of the list above.
    if (!alarmOutSupport) lists.erase(lists.begin() + 1);
    return withLists({FaceRow::Enable, FaceRow::Display, FaceRow::Interval, FaceRow::Region}, lists);
}

FacePageLayout plateConfigLayout(bool alarmOutSupport) {
    std::vector<FaceRow> lists{FaceRow::Push, FaceRow::AlarmOut, FaceRow::Http, FaceRow::RereDizi};
    // Drops AlarmOut, again by its position as second element.
    if (!alarmOutSupport) lists.erase(lists.begin() + 1);
    return withLists({FaceRow::Enable, FaceRow::Display, FaceRow::Region, FaceRow::Level, FaceRow::LedScroller}, lists);
}

FacePageLayout ledLayout() {
    return {{"", FaceList::None, {FaceRow::LedModule}},
            {"", FaceList::None,
             {FaceRow::LedServer, FaceRow::LedPort, FaceRow::LedX, FaceRow::LedY, FaceRow::LedWidth, FaceRow::LedHeight,
              FaceRow::LedAction, FaceRow::LedSpeed, FaceRow::LedStay}}};
}

FacePageLayout plateEntryLayout() {
    return {{"", FaceList::None,
             {FaceRow::EntryName, FaceRow::EntryPlate, FaceRow::EntryList, FaceRow::EntryValidTime, FaceRow::EntryDaily,
              FaceRow::EntryRemarks}}};
}

// Finds the byte in the record that a switch row edits, through a table of member pointers with
// one line per list. The pointer refers into r, so it is valid only while r lives, and writing
// through it changes the record. Null means that the row has no flag in that section.
uint8_t* faceListFlag(_tagZKV_FR& r, FaceList list, FaceRow row) {
    struct Flags {
        uint8_t _tagZKV_FR::*push, _tagZKV_FR::*access, _tagZKV_FR::*http, _tagZKV_FR::*record;
    };
    static constexpr Flags kFlags[] = {
        {&_tagZKV_FR::bWhitePush, &_tagZKV_FR::bWhiteAccessCtrl, &_tagZKV_FR::bWhiteHTTP, &_tagZKV_FR::bWhiteRecord},
        {&_tagZKV_FR::bBlackPush, &_tagZKV_FR::bBlackAccessCtrl, &_tagZKV_FR::bBlackHTTP, &_tagZKV_FR::bBlackRecord},
        {&_tagZKV_FR::bVisitorPush, &_tagZKV_FR::bVisitorAccessCtrl, &_tagZKV_FR::bVisitorHTTP,
         &_tagZKV_FR::bVisitorRecord},
    };
    // None has to be handled before the table is indexed, since kFlags has lines for the three
    // lists alone.
    if (list == FaceList::None) return row == FaceRow::Enable ? &r.bEnable : nullptr;
    const Flags& f = kFlags[int(list)];
    switch (row) {
    case FaceRow::Push: return &(r.*f.push);
    case FaceRow::AccessControl: return &(r.*f.access);
    case FaceRow::Http: return &(r.*f.http);
    case FaceRow::Record: return &(r.*f.record);
    default: return nullptr;
    }
}

// Works as faceListFlag does, for the plate record. Its section without a list has two switches,
// Enable and LedScroller, instead of one.
uint8_t* plateListFlag(_tagZKV_LPR& r, FaceList list, FaceRow row) {
    struct Flags {
        uint8_t _tagZKV_LPR::*push, _tagZKV_LPR::*alarm, _tagZKV_LPR::*http, _tagZKV_LPR::*rereDizi;
    };
    static constexpr Flags kFlags[] = {
        {&_tagZKV_LPR::bWhitePush, &_tagZKV_LPR::bWhiteAlarmout, &_tagZKV_LPR::bWhiteHTTP, &_tagZKV_LPR::bWhiteRereDizi},
        {&_tagZKV_LPR::bBlackPush, &_tagZKV_LPR::bBlackAlarmout, &_tagZKV_LPR::bBlackHTTP, &_tagZKV_LPR::bBlackRereDizi},
        {&_tagZKV_LPR::bVisitorPush, &_tagZKV_LPR::bVisitorAlarmout, &_tagZKV_LPR::bVisitorHTTP,
         &_tagZKV_LPR::bVisitorRereDizi},
    };
    if (list == FaceList::None) {
        if (row == FaceRow::Enable) return &r.bEnable;
        return row == FaceRow::LedScroller ? &r.bLEDEnable : nullptr;
    }
    const Flags& f = kFlags[int(list)];
    switch (row) {
    case FaceRow::Push: return &(r.*f.push);
    case FaceRow::AlarmOut: return &(r.*f.alarm);
    case FaceRow::Http: return &(r.*f.http);
    case FaceRow::RereDizi: return &(r.*f.rereDizi);
    default: return nullptr;
    }
}

// The labels are unlocalised keys. Several of them, such as "Server IP" and "License Plate", are
// also the field keys that checkLed and checkPlateEntry report, so a rename has to be made in both
// places.
std::string faceRowLabel(FaceRow row) {
    switch (row) {
    case FaceRow::Enable: return "Enable";
    case FaceRow::Display: return "OSD Display";
    case FaceRow::Interval: return "Detection Interval(msec)";
    case FaceRow::Region: return "Detection Region";
    case FaceRow::Level: return "Level";
    case FaceRow::LedScroller: return "LED Scroller";
    case FaceRow::Push: return "Push Notify";
    case FaceRow::AccessControl: return "Access Control";
    case FaceRow::AlarmOut: return "Alarm Out";
    case FaceRow::Http: return "HTTP Notify";
    case FaceRow::Record: return "Record";
    case FaceRow::RereDizi: return "RereDizi";
    case FaceRow::LedModule: return "Module";
    case FaceRow::LedServer: return "Server IP";
    case FaceRow::LedPort: return "Port";
    case FaceRow::LedX: return "X";
    case FaceRow::LedY: return "Y";
    case FaceRow::LedWidth: return "Width";
    case FaceRow::LedHeight: return "Height";
    case FaceRow::LedAction: return "Action";
    case FaceRow::LedSpeed: return "Play Speed";
    case FaceRow::LedStay: return "Stay Time(Seconds)";
    case FaceRow::EntryName: return "Name";
    case FaceRow::EntryPlate: return "License Plate";
    case FaceRow::EntryList: return "List2";
    case FaceRow::EntryValidTime: return "Effective End Time";
    case FaceRow::EntryDaily: return "Daily";
    case FaceRow::EntryRemarks: return "Remarks";
    }
    return {};
}

// Splits a comma-separated list and localises each item by its upper-case form: "name,age" looks
// up "NAME" and "AGE" and joins the results with a comma. Empty input shows the text for "NONE".
std::string displayItemsText(std::string_view display) {
    if (display.empty()) return kit::localized("NONE");
    std::string shown;
    const std::string items = upperCase(display);
    size_t from = 0;
    for (;;) {
        const size_t comma = items.find(',', from);
        const std::string item = items.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        // from is 0 only for the first item, which therefore gets no comma before it.
        shown += (from ? "," : "") + kit::localized(item);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return shown;
}

// Matches the known actions without regard to case; an unknown action is shown as the device gave
// it.
std::string ledActionText(std::string_view action) {
    if (device::equalsNoCase(action, "ScrollLeft")) return kit::localized("Scroll Left");
    if (device::equalsNoCase(action, "ScrollUp")) return kit::localized("Scroll Up");
    return std::string(action);
}

// The plate and face pages need separate tables because the same row differs between them: Http
// uses mode 5 and command "18" for plates, but 7 and "20" for faces. Rows without a settings
// button give no plan.
std::optional<SettingsButtonPlan> settingsButtonPlan(FaceRow row, bool plate, const _tagZKV_FR& face,
                                                     const _tagZKV_LPR& p) {
    // button, mode, viewState, read flag, command
    if (plate) {
        switch (row) {
        case FaceRow::AlarmOut: return SettingsButtonPlan{p.bGetAlarmOut == 1, 2, 21, "14"};
        case FaceRow::RereDizi: return SettingsButtonPlan{p.bGetRereDizi == 1, 3, 22, "15"};
        case FaceRow::Http: return SettingsButtonPlan{p.bGetHttp == 1, 5, 23, "18"};
        default: return std::nullopt;
        }
    }
    switch (row) {
    case FaceRow::AccessControl: return SettingsButtonPlan{face.bGetAccessControl == 1, 9, 28, "14"};
    case FaceRow::Http: return SettingsButtonPlan{face.bGetHttp == 1, 7, 23, "20"};
    default: return std::nullopt;
    }
}

// --- LED.

LedValues ledValuesOf(const _tagZKV_LED& r) {
    LedValues v;
    v.module = r.pLEDModule ? r.pLEDModule : "";
    // A null or empty address leaves the optional unset, which checkLed and ledSetCommand both
    // treat as "". The null tests on the strings are needed because a std::string cannot be built
    // from a null pointer.
    if (r.pLEDIPAddr && *r.pLEDIPAddr) v.ledIpAddr = r.pLEDIPAddr;
    v.ledAction = r.pLEDAction ? r.pLEDAction : "";
    // Numbers past an int are shown as they cannot be typed: out of every range.
    auto number = [](uint32_t n) { return n > 0x7FFFFFFFu ? 0x7FFFFFFF : int(n); };
    v.ledPort = number(r.ledPort);
    v.ledStartX = number(r.ledStartX);
    v.ledStartY = number(r.ledStartY);
    v.ledWidth = number(r.ledWidth);
    v.ledHeight = number(r.ledHeight);
    v.ledPlaySpeed = number(r.ledPlaySpeed);
    v.ledStaySeconds = number(r.ledStaySeconds);
    return v;
}

// Stops at the first failing field, so the order of the tests decides which one the user is told
// about. Positions may be 0, but port, width and height start at 1.
CheckResult checkLed(const LedValues& v) {
    const std::string address = v.ledIpAddr.value_or("");
    if (address.empty() || address.size() > 63 || !validateIPString(address)) return failedField("Server IP");
    if (!inRange(v.ledPort, 1, 65535)) return failedField("Port");
    if (!inRange(v.ledStartX, 0, 65535)) return failedVerbatim("X");
    if (!inRange(v.ledStartY, 0, 65535)) return failedVerbatim("Y");
    if (!inRange(v.ledWidth, 1, 65535)) return failedField("Width");
    if (!inRange(v.ledHeight, 1, 65535)) return failedField("Height");
    if (v.ledAction.empty()) return failedField("Action");
    if (!inRange(v.ledPlaySpeed, 1, 255)) return failedField("Play Speed");
    if (!inRange(v.ledStaySeconds, 1, 255)) return failedField("Stay Time(Seconds)");
    return {};
}

// Builds a set command from the fields that differ from the record. With module "A" and only the
// port changed from 5000 to 5001, it gives "23&action=set&Misc.LEDScroller.A.Port=5001". No
// command results when nothing changed or when the record names no module, as the module is part
// of each key.
std::optional<std::string> ledSetCommand(const LedValues& v, const _tagZKV_LED& r) {
    if (!r.pLEDModule || !*r.pLEDModule) return std::nullopt;
    const std::string prefix = std::string("&Misc.LEDScroller.") + r.pLEDModule;
    std::string pairs;
    auto text = [&](const char* key, const std::string& value, const char* stored) {
        // A null stored text counts as different, so the pair is sent even for an empty value.
        if (!stored || value != stored) pairs += prefix + "." + key + "=" + value;
    };
    auto number = [&](const char* key, int value, uint32_t stored) {
        // The sign is tested before the cast, because -1 would otherwise become 4294967295 and
        // could equal a stored number.
        if (value < 0 || uint32_t(value) != stored) pairs += prefix + "." + key + "=" + std::to_string(value);
    };
    text("IPAddress", v.ledIpAddr.value_or(""), r.pLEDIPAddr);
    number("Port", v.ledPort, r.ledPort);
    number("StartX", v.ledStartX, r.ledStartX);
    number("StartY", v.ledStartY, r.ledStartY);
    number("Width", v.ledWidth, r.ledWidth);
    number("Height", v.ledHeight, r.ledHeight);
    text("Action", v.ledAction, r.pLEDAction);
    number("PlaySpeed", v.ledPlaySpeed, r.ledPlaySpeed);
    number("StaySeconds", v.ledStaySeconds, r.ledStaySeconds);
    if (pairs.empty()) return std::nullopt;
    return "23&action=set" + pairs;
}

// Judges the text as it would be after the edit. Empty text passes so that a field can be cleared
// and retyped; checkLed refuses what is still wrong at the end.
bool ledChangeAllowed(int tag, std::string_view after) {
    if (after.empty()) return true;
    if (tag == kTagAddress) return after.size() <= 63;
    const std::optional<long> n = numberOf(after);
    switch (tag) {
    case kTagPort:
    case kTagLedWidth:
    case kTagLedHeight: return n && *n >= 1 && *n <= 65535;
    case kTagLedX:
    // No lower bound is needed, since numberOf yields no negative numbers.
    case kTagLedY: return n && *n <= 65535;
    case kTagLedSpeed:
    case kTagLedStay: return n && *n >= 1 && *n <= 255;
    default: return true;
    }
}

// --- Plate entry.

PlateEntryValues newPlateEntry(int currentYear) {
    PlateEntryValues v;
    v.list = "WHITE";
    v.weekDays = "0,1,2,3,4,5,6";
    v.period = "00:00:00-23:59:59";
    char valid[48];
    std::snprintf(valid, sizeof valid, "%02d-%02d-%02d %02d:%02d:%02d", currentYear + 1, 12, 31, 23, 59, 59);
    v.validTime = valid;
    return v;
}

CheckResult checkPlateEntry(const PlateEntryValues& v) {
    const size_t name = characterCount(v.user), plate = characterCount(v.plate);
    if (name >= 1 && name <= 31 && plate >= 4 && plate <= 7) {
        if (!nameChars(v.user)) return failedField("Name");
        if (!plateChars(v.plate)) return failedField("License Plate");
    } else {
        // Reached when either length is wrong. The name is blamed first; if its length is fine,
        // the plate must be the one outside 4 to 7 characters.
        return failedField(name == 0 || name > 31 ? "Name" : "License Plate");
    }
    if (!periodValid(v.period)) return failedField("Daily");
    if (characterCount(v.remarks) > 128) return failedField("Remarks");
    return {};
}

// Applies the limits of checkPlateEntry while typing, except the plate's minimum of 4, which could
// not be met at the first key.
bool plateEntryChangeAllowed(int tag, const std::string& text, kit::TextRange range, const std::string& replacement) {
    if (replacement == "\n") return true;
    if (range.location == 0 && range.length == 0) return true;
    const std::string after = replacedText(text, range, replacement);
    // Needed because nameChars and plateChars refuse empty text, which would prevent deleting the
    // last character.
    if (after.empty()) return true;
    switch (tag) {
    case kTagUser: return characterCount(after) <= 31 && nameChars(after);
    case kTagAddress: return characterCount(after) <= 7 && plateChars(after);
    case kTagName: return characterCount(after) <= 128;
    default: return true;
    }
}

// Returns base64 text, or an empty string for empty remarks or when the encoder reports failure.
// The buffer is read as a C string, so the encoder must end its output with a zero within 1024
// bytes.
std::string encodeRemarks(std::string_view remarks) {
    if (remarks.empty()) return {};
    char out[1024];
    if (!safe_base64_encode(reinterpret_cast<const unsigned char*>(remarks.data()), int(remarks.size()), out,
                            int(sizeof out)))
        return {};
    return out;
}

std::string plateEntryCommand(const PlateEntryValues& v, bool isNew) {
    // The uid is appended only in the update branch, as + binds tighter than the conditional; a
    // new entry is sent without one.
    std::string command = isNew ? "12&action=new" : "11&action=update&userID=" + v.uid;
    command += "&username=" + v.user + "&plate=" + v.plate + "&list=" + v.list + "&daily=" + v.period +
               "&valid_time=" + v.validTime + "&wday=" + v.weekDays + "&remarks=" + encodeRemarks(v.remarks);
    return command;
}

// Writes the entry as one list record, with key spellings that differ from the command's
// (ValidTime, not valid_time) and a closing "&". Remarks are encoded as in plateEntryCommand, so
// both forms carry the same text.
std::string plateEntryListText(const PlateEntryValues& v) {
    return "UID=" + v.uid + "&Username=" + v.user + "&Plate=" + v.plate + "&List=" + v.list + "&Daily=" + v.period +
           "&WDay=" + v.weekDays + "&ValidTime=" + v.validTime + "&Remarks=" + encodeRemarks(v.remarks) + "&";
}

}  // namespace settings
