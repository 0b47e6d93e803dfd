/*
 * Turns plain values into what the face and plate screen draws and asks for. The table's height
 * feeds the log paging, whose page count then becomes the listNum of the log query. Numbers
 * arriving as text go through one strict parser, so a malformed timestamp or event ID falls back
 * to an empty text or a zero instead of a half-read value. The clock helpers pass SYSTEMTIMERec
 * records between the device reply, the query and the label. No state is kept between calls.
 */
#include "ui/analytics/FaceListRules.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "kit/Localized.h"
#include "ui/analytics/EntryText.h"

namespace analytics {

// With a view of 812, a status bar of 20 and a bottom inset of 34 on a phone, the toolbar becomes
// 61 and the status part 52, which leaves 812 - 52 - 44 - 61 - 30 = 625. The bare 44 in the result
// is the navigation bar.
double faceTableHeight(const FaceScreenShape& s) {
    double status = s.statusBarHeight, toolbar = 44;
    // Tall-screen phones: the home indicator's inset is shared by the two bars.
    if (!s.tablet && s.bottomInset > 0) {
        toolbar += s.bottomInset / 2;
        status += s.bottomInset / 2 + 15;
    }
    return s.viewHeight - status - 44 - toolbar - kFaceHeaderHeight;
}

// Adds rows until one is no higher than the mode's largest. A face table of 625 starts at 5 rows
// of 125, still has 69.4 at 9 rows, and stops at 10 rows of 62.5, so the rows fill the table
// exactly.
FaceLogPaging faceLogPaging(double tableHeight, bool lprMode, int start) {
    const double largest = lprMode ? kPlateRowHeight : kFaceRowHeight;
    FaceLogPaging p;
    // The count is a divisor below, so it must be at least 1.
    p.pageCount = start < 1 ? 1 : start;
    // Without a height the division would give rows of zero or negative height; the start count
    // and the largest row are used instead.
    if (tableHeight <= 0) {
        p.logCellHeight = largest;
        return p;
    }
    while (tableHeight / p.pageCount > largest) ++p.pageCount;
    p.logCellHeight = tableHeight / p.pageCount;
    return p;
}

namespace {

// Accepts the text only when all of it is one decimal number that fits 64 bits. "12a", " 5", "+5"
// and "" give none; "-5" is read.
std::optional<int64_t> number(std::string_view text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    if (r.ec != std::errc() || r.ptr != end || text.empty()) return std::nullopt;
    return value;
}

bool equalsNoCase(std::string_view a, std::string_view b) { return sameKey(a, b); }

}  // namespace

// "0" gives "1970-01-01 00:00:00". A number too large for a calendar year gives "" as well.
std::string faceLogTimeText(std::string_view timestamp) {
    const auto seconds = number(timestamp);
    if (!seconds) return {};
    const time_t t = static_cast<time_t>(*seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

kit::Color faceLogNameColor(std::string_view list) {
    if (equalsNoCase(list, "WHITE")) return {0, 0.667, 0, 1};
    if (equalsNoCase(list, "BLACK")) return {0.878, 0, 0, 1};
    return kit::Color::darkGray();
}

// The match is exact, unlike the list names above, which ignore case.
std::string faceLogEventIcon(std::string_view eventType) {
    return eventType == "Card" ? "face_ic_card.png" : "face_ic_face.png";
}

// frEnabled counts only for the face header in config mode. The plate log is the one combination
// without a detail button.
FaceHeaderTexts faceHeaderTexts(bool lprMode, bool configMode, bool frEnabled) {
    FaceHeaderTexts h;
    if (configMode) {
        h.columns = lprMode ? std::vector<std::string>{kit::localized("Name"), kit::localized("License Plate")}
                            : std::vector<std::string>{kit::localized("Face Recognition"),
                                                       kit::localized(frEnabled ? "ON" : "OFF")};
        h.detailButton = true;
    } else if (lprMode) {
        h.columns = {kit::localized("Time"), kit::localized("Name"), kit::localized("License Plate")};
    } else {
        h.columns = {kit::localized("Face Recognition Log")};
        h.detailButton = true;
    }
    return h;
}

SYSTEMTIMERec timeOfSeconds(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    std::tm tm{};
    SYSTEMTIMERec r;
    if (!localtime_r(&t, &tm)) return r;
    // tm counts years from 1900 and months from 0, while the record holds the calendar values.
    r.wYear = static_cast<int16_t>(tm.tm_year + 1900);
    r.wMonth = static_cast<int16_t>(tm.tm_mon + 1);
    r.wDayOfWeek = static_cast<int16_t>(tm.tm_wday);
    r.wDay = static_cast<int16_t>(tm.tm_mday);
    r.wHour = static_cast<int16_t>(tm.tm_hour);
    r.wMinute = static_cast<int16_t>(tm.tm_min);
    r.wSecond = static_cast<int16_t>(tm.tm_sec);
    return r;
}

int64_t secondsOfTime(const SYSTEMTIMERec& t) {
    std::tm tm{};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

std::string faceSearchTimeText(int64_t seconds) {
    const SYSTEMTIMERec t = timeOfSeconds(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

bool faceLogNeedsClock(const FaceLogQueryState& s) { return !s.isReloadWithTime && s.queryAction == 0; }

// A timed reload sends directory 2 with either the start time (action 0) or the cursor; otherwise
// the action itself is the directory. Fields not set stay zero.
ZKV::_tagZKV_REQ_EventLog faceLogQuery(const FaceLogQueryState& s) {
    ZKV::_tagZKV_REQ_EventLog q{};
    // listNum is one byte: without the clamp a count of 300 would wrap to 44.
    q.listNum = static_cast<uint8_t>(s.pageCount < 0 ? 0 : s.pageCount > 255 ? 255 : s.pageCount);
    const auto cursor = [&] {
        // The record's event ID has 32 bits, so an ID that is no number or lies outside that range
        // is sent as 0 instead of being cut.
        const auto id = number(s.lastEventID);
        q.eventID = id && *id >= INT32_MIN && *id <= INT32_MAX ? static_cast<int32_t>(*id) : 0;
    };
    if (s.isReloadWithTime) {
        q.directory = 2;
        if (s.queryAction == 0) {
            const SYSTEMTIMERec t = timeOfSeconds(s.startTime);
            q.year = static_cast<uint16_t>(t.wYear);
            q.month = static_cast<uint16_t>(t.wMonth);
            q.day = static_cast<uint16_t>(t.wDay);
            q.hour = static_cast<uint16_t>(t.wHour);
            q.minute = static_cast<uint16_t>(t.wMinute);
            q.second = static_cast<uint16_t>(t.wSecond);
            // Here startTime is a mark that the date fields are filled, not a count of seconds.
            q.startTime = 1;
        } else {
            cursor();
        }
    } else {
        q.directory = static_cast<uint8_t>(s.queryAction);
        if (s.queryAction == 2) cursor();
        // A plain first page is the newest entries, unfiltered.
        if (s.queryAction == 0) return q;
    }
    // One byte is left out so that the zeroed end of the array still terminates the text; a longer
    // filter is cut.
    const size_t n = std::min(s.filter.size(), sizeof q.chArray - 1);
    std::memcpy(q.chArray, s.filter.data(), n);
    return q;
}

std::optional<SYSTEMTIMERec> parseDeviceClock(std::string_view reply) {
    // The reply may hold several lines; the clock is the last one that reads.
    const std::string text(reply);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // "%*s" skips the word between date and time and is not counted, so six is a full reading, as
    // in "2024/3/5 Tue 10:20:30".
    if (std::sscanf(text.c_str(), "%d/%d/%d %*s %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
    // Second 60 leaves room for a leap second. The limits also ensure that the narrowing to 16
    // bits below loses nothing.
    if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        s < 0 || s > 60)
        return std::nullopt;
    SYSTEMTIMERec t;
    t.wYear = static_cast<int16_t>(y);
    t.wMonth = static_cast<int16_t>(mo);
    t.wDay = static_cast<int16_t>(d);
    t.wHour = static_cast<int16_t>(h);
    t.wMinute = static_cast<int16_t>(mi);
    t.wSecond = static_cast<int16_t>(s);
    return t;
}

// Keeps the entries' order. An empty text matches each entry that has a "Plate" value.
std::vector<std::string> filterPlates(const std::vector<std::string>& entries, std::string_view text) {
    std::vector<std::string> out;
    for (const std::string& e : entries) {
        const auto plate = entryValue(e, "Plate");
        if (plate && plate->find(text) != std::string::npos) out.push_back(e);
    }
    return out;
}

// The prefix takes 10 bytes, so 21 more make 31 and leave one for the terminator. The size is in
// bytes, not characters.
bool logNameFits(std::string_view name) { return name.size() <= kMaxLogNameLength; }

// An empty UID counts as missing, because it is what the delete command needs; an empty name still
// gives a question.
std::optional<DeletePrompt> deletePrompt(std::string_view entry) {
    const auto uid = entryValue(entry, "UID");
    const auto name = entryValue(entry, "Username");
    if (!uid || uid->empty() || !name) return std::nullopt;
    return DeletePrompt{*uid, kit::localized("Delete this item") + "(" + *name + ")?"};
}

}  // namespace analytics
