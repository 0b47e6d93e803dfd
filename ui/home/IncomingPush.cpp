/*
 * Decides what an arriving push leads to, as plain answers the caller carries out. pushRoute sorts
 * it by action code and screen state, and eventAlertPlan picks who asks the user about an event
 * and what must be closed first. pushViewChoice finds the list entry for a MAC, and
 * pushPlaybackWindow derives the stretch of recording to play from the server time. Nothing is
 * kept between calls.
 */
#include "ui/home/IncomingPush.h"

#include <ctime>

#include "device/CGIParseUtil.h"
#include "ui/home/HomeStateModel.h"

namespace home {

PushRoute pushRoute(const PushGate& g) {
    // Actions 4, 5 and 6 are settled before the state and alert checks, so they get through on
    // screens that ignore other pushes. Moving them down would lose them there.
    if (g.action == 4 || g.action == 5) return g.hasMac ? PushRoute::OnlineStatus : PushRoute::Ignore;
    if (g.action == 6) return PushRoute::CloudSync;
    switch (g.state) {
    case kStateWizardPage:
    case kStateAgreement:
    case kStateExportPick:
    case kStateExportScreen:
    case kStateExportDone:
    case kStateAddToFolderPick:
    case kStatePrivacyPolicy:
        return PushRoute::Ignore;
    default:
        break;
    }
    if (g.alertShown || g.mailOpen || g.docImport) return PushRoute::Ignore;
    if (g.action == 2) return PushRoute::StatusMessage;
    if (g.action == 3) return g.isPad || !g.hasMac ? PushRoute::Ignore : PushRoute::Firmware;
    return PushRoute::Event;
}

EventAlertPlan eventAlertPlan(const EventAlertInput& in) {
    EventAlertPlan p;
    // The editor asks only when there is both an item in process and an open editor; otherwise the
    // general alert is used.
    auto editorOrShow = [&] { p.ask = in.hasProcessItem && in.hasEditor ? EventAsk::Editor : EventAsk::Show; };
    switch (in.state) {
    case kStateList:
        if (in.isPad) {
            p.ask = EventAsk::Show;
        } else if (in.pushAlertShown || in.homeVisible) {
            p.closeStatusAlert = p.closeMessageAlert = true;
            p.ask = EventAsk::Show;
        }
        break;
    case kStateLive:
        if (!in.pushNotifyLogin && in.hasLiveView) p.ask = EventAsk::LiveView;
        break;
    case kStateEditorNew:
        editorOrShow();
        break;
    case kStateEditMode:
        if (in.hasEditor) {
            editorOrShow();
        } else {
            // Edit mode without an editor is the list itself, so the mode is left along with the
            // open alerts.
            p.closeStatusAlert = p.closeMessageAlert = p.leaveEditMode = true;
            p.ask = EventAsk::Show;
        }
        break;
    case kStateInfoPage:
    case kStateEventList:
    case kStateAddToFolderPick:
        p.ask = EventAsk::Show;
        break;
    case kStateSettings:
        p.ask = EventAsk::Settings;
        break;
    case kStateClipPlayback:
    case 12:
    case kStateTimeline:
    case kStatePlaybackFromLive:
        // Set in state 11 for any play type, while pushAlertPausesPlayback also looks at the type.
        p.beginExternalAlert = true;
        p.ask = EventAsk::Show;
        break;
    case 13:
    case kStateWizardNewEntry:
    case 21:
        if (!in.activityShown) p.ask = EventAsk::Show;
        break;
    case kStatePushLog:
        p.ask = EventAsk::PushLog;
        break;
    case kStatePushStatusPick:
    case kStatePlayPick:
        p.closeStatusAlert = p.closeMessageAlert = p.resetToList = true;
        p.ask = EventAsk::Show;
        break;
    case kStateGallery:
        p.ask = EventAsk::Gallery;
        break;
    default:
        break;
    }
    return p;
}

bool pushAlertPausesPlayback(int32_t state, int32_t playType) {
    if (state == kStateTimeline || state == kStatePlaybackFromLive || state == 12) return true;
    return state == kStateClipPlayback &&
           (playType == 1 || playType == 2 || playType == 6 || playType == 7 || playType == 8);
}

// Walks from last to first. lowestMatch follows every match, even one with notices off. A kind
// other than 0 and 3 wins at once; otherwise the lowest candidate does: kind 0 matches at 4 and 1
// give 1. An empty MAC matches nothing.
PushViewChoice pushViewChoice(const std::vector<PushViewEntry>& entries, std::string_view mac) {
    PushViewChoice c;
    int candidate = -1;
    for (int i = int(entries.size()) - 1; i >= 0; --i) {
        const PushViewEntry& e = entries[size_t(i)];
        if (mac.empty() || !device::equalsNoCase(e.mac, mac)) continue;
        c.lowestMatch = i;
        if (e.pushNotify == 0) continue;
        // Gives up altogether, dropping a candidate found at a higher index, so chosen stays
        // unset.
        if (e.upgradingOrDeleted) {
            c.stop = true;
            return c;
        }
        if (e.kind != 0 && e.kind != 3) {
            c.chosen = i;
            return c;
        }
        candidate = i;
    }
    c.chosen = candidate;
    return c;
}

bool armStateMessage(std::string_view message) {
    return device::containsNoCase(message, "Armed by") || device::containsNoCase(message, "Disarmed by");
}

namespace {
void utcFields(int64_t seconds, int32_t (&out)[6]) {
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    out[0] = tm.tm_year + 1900;
    out[1] = tm.tm_mon + 1;
    out[2] = tm.tm_mday;
    out[3] = tm.tm_hour;
    out[4] = tm.tm_min;
    out[5] = tm.tm_sec;
}
}  // namespace

DLParam pushPlaybackWindow(int64_t serverTime, int32_t channel) {
    DLParam w;
    w.channel = uint8_t(channel);
    // The end is computed to be played to: marked valid, or the clip record would drop it.
    w.endValid = 1;
    // Starts 5 seconds early and lasts 180, ending 175 after the event: 1000 gives 995 to 1175, or
    // 00:16:35 to 00:19:35 UTC.
    const int64_t start = serverTime - 5;
    utcFields(start, w.start);
    utcFields(start + 180, w.end);
    return w;
}

}  // namespace home
