// The home screen's decisions about an incoming notification, as pure functions over plain
// inputs: which road a notification takes, whether an event alert may be shown over the screen
// in front, which entry "View" opens, and the window a pushed recording plays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/home/DownloadRules.h"

namespace home {

// --- The road of a notification (pushNotification).
enum class PushRoute {
    Ignore,         // dropped: flag cleared, nothing shown
    OnlineStatus,   // 4, 5: the entry's online mark and the banner
    CloudSync,      // 6: the account's address book changed
    StatusMessage,  // 2
    Firmware,       // 3
    Event,          // 0, 1 and any other value
};
struct PushGate {
    int32_t action = 0;
    int32_t state = 0;         // iViewState
    bool isPad = false;
    bool alertShown = false;   // bAlertShow
    bool mailOpen = false;     // the mail composer is up
    bool docImport = false;    // a document import runs
    bool hasMac = false;
};
PushRoute pushRoute(const PushGate& gate);

// --- Whether an event alert may be shown over the state in front.
enum class EventAsk {
    None,      // no alert
    Show,      // the alert path
    LiveView,  // alert when the live view's canHandlePushNotification answers YES
    Editor,    // alert when the entry editor's answers YES (it closes its message alert first)
    Settings,  // alert when the settings screen's answers YES
    PushLog,   // alert when the push log's answers YES
    Gallery,   // alert when the gallery's answers YES
};
struct EventAlertInput {
    int32_t state = 0;
    bool isPad = false;
    bool pushAlertShown = false;   // bPushAlertShow
    bool homeVisible = true;       // the home screen is the navigation's visible screen
    bool pushNotifyLogin = false;  // isPushNotifyLogin
    bool hasLiveView = false;
    bool hasEditor = false;
    bool hasProcessItem = false;   // curProcessItem
    bool activityShown = false;    // the delegate's activity view
};
struct EventAlertPlan {
    EventAsk ask = EventAsk::None;
    bool closeStatusAlert = false;    // a shown status-message push alert is closed first
    bool closeMessageAlert = false;   // and the home screen's message alert
    bool leaveEditMode = false;       // edit mode without an editor is left (state 0)
    bool resetToList = false;         // a selection mode is left (state 0)
    bool beginExternalAlert = false;  // the playback screen holds its own alerts
    friend bool operator==(const EventAlertPlan&, const EventAlertPlan&) = default;
};
EventAlertPlan eventAlertPlan(const EventAlertInput& in);

// States in which the playback search screen holds its alerts for one of the home screen's
// (states 22, 24, 12, and 11 with play types 1, 2, 6, 7, 8).
bool pushAlertPausesPlayback(int32_t state, int32_t playType);

// --- "View": which entry opens. Entries in list order; the walk runs from the last to the first.
struct PushViewEntry {
    std::string mac;
    uint8_t kind = 0;             // deviceKind
    int32_t pushNotify = 0;
    bool upgradingOrDeleted = false;
};
struct PushViewChoice {
    int chosen = -1;       // the entry that opens, -1 none
    bool stop = false;     // an entry with push on is upgrading or deleted: nothing opens
    int lowestMatch = -1;  // the lowest-index entry with the MAC, -1 none
    friend bool operator==(const PushViewChoice&, const PushViewChoice&) = default;
};
PushViewChoice pushViewChoice(const std::vector<PushViewEntry>& entries, std::string_view mac);

// Whether a text names "Armed by" or "Disarmed by" (any letter case): the device's arm state
// changed and is read again.
bool armStateMessage(std::string_view message);

// --- The window of a pushed recording: from 5 s before the event to 180 s after that start,
// as UTC calendar fields, on the notified channel.
DLParam pushPlaybackWindow(int64_t serverTime, int32_t channel);

}  // namespace home
