// The face and plate screen's decisions over plain data: how many log rows fill the table, the
// rows' and header's texts and colours, the log query made from the screen's state, the device
// clock's reading and the plate search. Pure functions; the screen calls them on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/SystemTimeRec.h"
#include "device/CGIInfo.h"
#include "kit/Color.h"

namespace analytics {

// Row heights in points: list rows (and the largest log row) by mode, the one section header.
constexpr double kFaceRowHeight = 66, kPlateRowHeight = 46, kFaceHeaderHeight = 30;
// The log page starts at this many entries and grows until the rows fit the table.
constexpr int kFirstLogPageCount = 5;
// Longest face-log name filter: "&username=" and the name share a 32-byte query field.
constexpr size_t kMaxLogNameLength = 21;

// What the table's height depends on (points).
struct FaceScreenShape {
    double viewHeight = 0;
    double statusBarHeight = 20;
    double bottomInset = 0;  // non-zero on tall-screen phones
    bool tablet = false;
};
// The view height less the status bar, the navigation bar, the toolbar and the section header.
double faceTableHeight(const FaceScreenShape& shape);

struct FaceLogPaging {
    int pageCount = kFirstLogPageCount;
    double logCellHeight = 0;
};
// The smallest page count from `start` up whose rows are not higher than the largest log row.
FaceLogPaging faceLogPaging(double tableHeight, bool lprMode, int start = kFirstLogPageCount);

// "Timestamp" (seconds since 1970) in UTC as "%d-%02d-%02d %02d:%02d:%02d"; "" when the value
// is not a number.
std::string faceLogTimeText(std::string_view timestamp);

// The name's colour in log rows by "List": green for "WHITE", red for "BLACK" (any case), else
// dark grey.
kit::Color faceLogNameColor(std::string_view list);

// The log row's event icon: "face_ic_card.png" for a card event, else "face_ic_face.png".
std::string faceLogEventIcon(std::string_view eventType);

// Section header texts: left and right in list view; the columns (plate) or title (face) in
// log view.
struct FaceHeaderTexts {
    std::vector<std::string> columns;  // localised
    bool detailButton = false;         // the header has the detail button
};
FaceHeaderTexts faceHeaderTexts(bool lprMode, bool configMode, bool frEnabled);
// Plate log columns' shares of the width.
constexpr double kPlateLogColumns[3] = {0.45, 0.35, 0.20};

// The screen's state that decides a log query.
struct FaceLogQueryState {
    int pageCount = kFirstLogPageCount;
    int queryAction = 0;  // 0 first page, 2 next page
    bool isReloadWithTime = false;
    int64_t startTime = 0;  // seconds since 1970 (local wall clock of the device)
    std::string lastEventID;  // "EventID" of the last loaded entry
    std::string filter;       // plate (plate mode) or name (face mode); "" none
};
// The zeroed query record filled as the log load asks: listNum, directory, the start time or
// the cursor, and the filter (at most 255 characters) unless the load is a plain first page.
ZKV::_tagZKV_REQ_EventLog faceLogQuery(const FaceLogQueryState& state);
// Whether a plain first page needs the device clock first.
bool faceLogNeedsClock(const FaceLogQueryState& state);

// The device clock reply read as "%d/%d/%d %*s %d:%d:%d": year, month, day, hour, minute,
// second (all six needed, in range); none otherwise.
std::optional<SYSTEMTIMERec> parseDeviceClock(std::string_view reply);
// A time record's fields as seconds since 1970, read as UTC wall clock.
int64_t secondsOfTime(const SYSTEMTIMERec& t);
// Seconds since 1970 as a time record (UTC wall clock).
SYSTEMTIMERec timeOfSeconds(int64_t seconds);
// The search start shown in the display label: "%d/%02d/%02d %02d:%02d:%02d".
std::string faceSearchTimeText(int64_t seconds);

// Plate entries whose first "Plate" value contains `text` (case-sensitive).
std::vector<std::string> filterPlates(const std::vector<std::string>& entries, std::string_view text);

// Whether a face-log name filter fits its query field.
bool logNameFits(std::string_view name);

// The swipe-delete question: localised "Delete this item" then "(<name>)?"; the UID to send.
struct DeletePrompt {
    std::string uid;
    std::string question;
};
// None when the entry lacks a "UID" or a "Username".
std::optional<DeletePrompt> deletePrompt(std::string_view entry);

}  // namespace analytics
