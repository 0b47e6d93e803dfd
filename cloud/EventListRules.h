// The device event list's rules: which kinds a mask offers and which the list opens with, the
// page size and row heights by screen, the list type sent for the chosen kinds, the texts of
// rows, titles and headers, and the playback window around an event. Pure functions, so each
// rule is tested as a table; the screen calls them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace events {

// The kind bits of a mask (the opener's eventMask).
constexpr int kMaskAlarm = 1, kMaskManual = 2, kMaskMotion = 4, kMaskBackup = 8, kMaskAll = 0x10;
// eventType: the kind shown.
constexpr int kTypeAlarm = 0, kTypeManual = 1, kTypeMotion = 2, kTypeBackup = 3, kTypeAll = 4;
// A playback from the list starts this long before the event and ends this long after it.
constexpr int64_t kPlayBefore = 3, kPlayAfter = 177;
// The options page of an event without a channel covers this many seconds from the event.
constexpr int64_t kOptionSeconds = 180;
// Longest channel list and list type the query record holds (its fields keep a NUL).
constexpr size_t kMaxListText = 255;

// The kind the list opens with: all, else alarm, manual, motion, backup, else alarm.
int eventTypeForMask(int mask);
// The mask keeps rows at all (any of all, alarm, manual, motion).
bool keepsRows(int mask);

// One toolbar button: its kind, its image and the kind it chooses.
struct KindButton {
    int maskBit;
    const char* image;
    int eventType;
};
// The toolbar's buttons in order; none when the toolbar is hidden (the backup bit, or at most
// one of the other kinds).
std::vector<KindButton> kindButtons(int mask);

// The screen as the size rules see it (points).
struct EventListShape {
    bool tablet = false;
    double width = 390, height = 844;  // the window
    double bottomInset = 0, statusBarHeight = 20;
    double plusWidthIncrease = 0;      // the extra width of wider phones over 320 points
};
int pageCount(const EventListShape& shape);
// Row height: on devices with AI kinds the table shares its height among the page's rows.
double rowHeight(const EventListShape& shape, bool aiKinds, double tableHeight, int pageCount);

// The screen title ("Event", "Manual", "Motion", "Backup", "All") and the calendar mode's
// section header ("Alarm Record", ...) of a kind, as keys of the localised texts.
const char* titleKey(int eventType);
const char* headerKey(int eventType);

// The list type (chEventList) of a query. Devices with AI kinds send the chosen kinds'
// upper-cased second "-"-parts joined by ",", or "All" when every kind (or none is listed) is
// chosen; other devices send their kind's word.
std::string listType(int eventType, bool aiKinds, const std::vector<std::string>& eventTypeArr,
                     const std::map<std::string, std::string>& dicEventType);
// "1 2 ... n": every channel of a device with n channels.
std::string allChannels(int n);

// One row of the list.
struct EventItem {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0, channel = 0;
    uint32_t eventID = 0, chID = 0, retID = 0;
    std::string event, comment;
};
std::string rowTimeText(const EventItem& item);
// "CH<n>" on a device with more than one channel for channels 1-64, else "--".
std::string rowChannelText(const EventItem& item, int deviceChannels);
// On devices with AI kinds: the image of a row's event, its lower-cased name when the name is
// the second "-"-part of one of the device's kinds (ignoring case) and `exists` knows it;
// otherwise "event_unknown".
std::string rowImageName(const std::string& event, const std::vector<std::string>& eventTypeArr,
                         bool (*exists)(const std::string& name));
// The row channel is one a playback can start on.
constexpr bool playableChannel(int channel) { return channel >= 1 && channel <= 64; }

// The playback window of a row: the channel (0 on single-channel devices), and the start and
// end (year, month, day, hour, minute, second) 3 s before and 177 s after the event.
struct PlayWindow {
    uint8_t channel = 0;
    int32_t start[6] = {};
    int32_t end[6] = {};
};
PlayWindow playWindow(const EventItem& item, int deviceChannels);

}  // namespace events
