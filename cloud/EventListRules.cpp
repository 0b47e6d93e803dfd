/*
 * Turns event masks, screen measures and event rows into the values the list screen shows or
 * sends. Nothing here keeps state between calls: a result depends on the arguments alone, apart
 * from the image check that the caller hands in. The mask functions test bits in a fixed order, so
 * a mask with several bits has one defined outcome. Playback windows go through seconds since
 * 1900, which lets a window cross midnight or a month's end without special cases.
 */
#include "cloud/EventListRules.h"

#include <cctype>
#include <cstdio>

#include "compat/helpers.h"
#include "device/CGIQueryUtil.h"

namespace events {

namespace {

std::string upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The second "-"-separated part of a device kind ("Human-HUMAN" gives "HUMAN"); empty when the
// kind has no "-".
std::string secondPart(const std::string& kind) {
    const size_t dash = kind.find('-');
    if (dash == std::string::npos) return {};
    const size_t end = kind.find('-', dash + 1);
    // A third part is cut off: "A-B-C" gives "B", and "A-" gives an empty text.
    return kind.substr(dash + 1, end == std::string::npos ? std::string::npos : end - dash - 1);
}

// The backup bit is not counted, so a mask of 9 (alarm and backup) counts as 1.
int countKinds(int mask) {
    int n = 0;
    for (int bit : {kMaskAll, kMaskAlarm, kMaskManual, kMaskMotion})
        if (mask & bit) ++n;
    return n;
}

void splitSeconds(int64_t seconds, int32_t out[6]) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Times before 1900 are clamped to 0. The helper counts years from 1900 and months from 0,
    // which the lines below turn back into calendar numbers.
    datetime_from_seconds_since_1900(seconds < 0 ? 0 : seconds, &y, &mo, &d, &h, &mi, &s);
    out[0] = y + 1900;
    out[1] = mo + 1;
    out[2] = d;
    out[3] = h;
    out[4] = mi;
    out[5] = s;
}

}  // namespace

// The order of the tests is the priority: mask 6 (manual and motion) opens with manual, and backup
// is reached only when none of the other four bits is set.
int eventTypeForMask(int mask) {
    if (mask & kMaskAll) return kTypeAll;
    if (mask & kMaskAlarm) return kTypeAlarm;
    if (mask & kMaskManual) return kTypeManual;
    if (mask & kMaskMotion) return kTypeMotion;
    if (mask & kMaskBackup) return kTypeBackup;
    return kTypeAlarm;
}

bool keepsRows(int mask) { return (mask & (kMaskAll | kMaskAlarm | kMaskManual | kMaskMotion)) != 0; }

std::vector<KindButton> kindButtons(int mask) {
    if ((mask & kMaskBackup) || countKinds(mask) <= 1) return {};
    static const KindButton all[] = {{kMaskAll, "all_w", kTypeAll},
                                     {kMaskAlarm, "er_w", kTypeAlarm},
                                     {kMaskManual, "mr_w", kTypeManual},
                                     {kMaskMotion, "mt_w", kTypeMotion}};
    std::vector<KindButton> out;
    for (const KindButton& b : all)
        if (mask & b.maskBit) out.push_back(b);
    return out;
}

// The first match wins, so the order matters. A phone 390 wide with a bottom inset gets 15;
// without the inset, and with a width increase of 70, it gets 14, while one 375 wide gets 12.
int pageCount(const EventListShape& s) {
    if (s.tablet) return 14;
    if (s.bottomInset > 0) return 15;
    if (s.plusWidthIncrease > 0) return s.width > 375 ? 14 : 12;
    if (s.height > 480) return 10;
    return 8;
}

double rowHeight(const EventListShape& s, bool aiKinds, double tableHeight, int pages) {
    // A table 700 high with 14 rows gives 50 points a row; a tablet gives up 10 points first. The
    // test for pages above 0 keeps the division from running on zero.
    if (aiKinds && pages > 0) return (s.tablet ? tableHeight - 10 : tableHeight) / pages;
    if (s.tablet) return 47.5;
    if (s.height <= 480) return 37.2;
    if (s.statusBarHeight > 20 && s.bottomInset > 0) return 44.2;
    if (s.statusBarHeight > 20) return 43.9;
    if (s.plusWidthIncrease <= 0) return 45.9;
    return s.width <= 375 ? 46.8 : 45.0;
}

const char* titleKey(int eventType) {
    switch (eventType) {
    case kTypeAlarm: return "Event";
    case kTypeManual: return "Manual";
    case kTypeMotion: return "Motion";
    case kTypeBackup: return "Backup";
    default: return "All";
    }
}

const char* headerKey(int eventType) {
    switch (eventType) {
    case kTypeAlarm: return "Alarm Record";
    case kTypeManual: return "Manual Record";
    case kTypeMotion: return "Motion Record";
    default: return "All Record";
    }
}

std::string listType(int eventType, bool aiKinds, const std::vector<std::string>& kinds,
                     const std::map<std::string, std::string>& chosen) {
    if (aiKinds) {
        std::string list;
        bool partial = false;
        for (const std::string& kind : kinds) {
            const auto it = chosen.find(kind);
            // A kind absent from the map counts as not chosen, just like one whose value is not
            // "1".
            if (it == chosen.end() || it->second != "1") {
                partial = true;
                continue;
            }
            if (kind.find('-') == std::string::npos) continue;
            const std::string part = upper(secondPart(kind));
            if (list.size() < 2)
                list = part;
            else
                list += "," + part;
        }
        // When none of the listed kinds is chosen this returns an empty text, not "All". A list of
        // 256 characters or more is replaced by "All" rather than cut in the middle of a kind.
        if (partial && list.size() < 256) return list;
        return "All";
    }
    switch (eventType) {
    case kTypeAlarm: return "PIR,Alarm";
    case kTypeManual: return "Manual";
    case kTypeMotion:
    case kTypeBackup: return "Motion";
    default: return "All";
    }
}

std::string allChannels(int n) { return device::query::channelList(n); }

std::string rowTimeText(const EventItem& e) {
    char text[64];
    std::snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", e.year, e.month, e.day, e.hour, e.minute,
                  e.second);
    return text;
}

std::string rowChannelText(const EventItem& e, int deviceChannels) {
    if (deviceChannels > 1 && playableChannel(e.channel)) return "CH" + std::to_string(e.channel);
    return "--";
}

std::string rowImageName(const std::string& event, const std::vector<std::string>& kinds,
                         bool (*exists)(const std::string&)) {
    const std::string name = lower(event);
    for (const std::string& kind : kinds) {
        if (kind.find('-') == std::string::npos || lower(secondPart(kind)) != name) continue;
        if (exists && exists(name)) return name;
        // The first kind that matches the name decides; later ones are not tried when its image
        // does not exist.
        break;
    }
    return "event_unknown";
}

PlayWindow playWindow(const EventItem& e, int deviceChannels) {
    PlayWindow w;
    w.channel = deviceChannels >= 2 ? e.channel : 0;
    const int64_t at = seconds_since_1900(e.year - 1900, e.month - 1, e.day, e.hour, e.minute, e.second);
    // An event at 23:59:00 starts at 23:58:57 and ends at 00:01:57 on the next day.
    splitSeconds(at - kPlayBefore, w.start);
    splitSeconds(at + kPlayAfter, w.end);
    return w;
}

}  // namespace events
