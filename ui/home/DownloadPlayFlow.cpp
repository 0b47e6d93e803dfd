/*
 * Prepares an item for playback or a timeline search, blocking the calling thread, and then
 * decides what follows. runDownloadPlay hands one request to a Worker, which waits for earlier
 * playback, probes, logs in and opens the tunnel as the road asks, and may build a clip record.
 * The outcome is left in hostResult, and the shared item is updated along the way. finishPlan,
 * which only reads its arguments, turns that code into a screen, an alert or a tunnel to close.
 */
#include "ui/home/DownloadPlayFlow.h"

#include <cstdio>

#include "compat/Clock.h"
#include "compat/Log.h"

namespace {

using namespace dlflow;
using namespace std::chrono_literals;

constexpr int kConnectTunnel = 3;
constexpr int kTunnelRefusedForAllowance = 41;

// Fractions are dropped, so a difference can overstate the time spent: from 10.9 to 11.0 counts as
// 1 second.
int64_t wholeSeconds() { return std::chrono::duration_cast<std::chrono::seconds>(compat::now()).count(); }

// Polls `busy` at the limit's period; false when it is still busy after the last poll.
template <class Busy> bool waitWhile(const app::login::PollLimit& limit, Busy busy) {
    // With polls = 3 this checks up to four times and sleeps three times; polls = 0 means a single
    // check and no sleep.
    for (int polls = 0; busy(); ++polls) {
        if (polls >= limit.polls) return false;
        compat::sleepFor(limit.period);
    }
    return true;
}

class Worker {
public:
    Worker(DownloadPlayEnv& env, const DownloadPlayRoad& road, const AddrItemPtr& item, const DownloadPlayLimits& limits)
        : env_(env), road_(road), item_(item), limits_(limits) {
        // Starts from the road's code because a timeline run on an already connected item can
        // reach the kLoginNeeded test before a step has written a result.
        result_.hostResult = road.hostResult;
    }

    DownloadPlayResult run(const DLParam* window, int32_t dbFileID) {
        std::optional<int64_t> started;
        if (road_.downloadSleep) started = wholeSeconds();
        prepare(window, dbFileID);
        // Early returns from prepare pass through here too, so a quick failure is padded just like
        // a success.
        if (started) compat::sleepFor(minimumDurationPause(wholeSeconds() - *started));
        return result_;
    }

private:
    void prepare(const DLParam* window, int32_t dbFileID) {
        if (road_.refCntInit && !waitForPreviousPlayback()) {
            vm_log_warning("downloadPlayThread: the previous playback did not end in time");
            result_.hostResult = kStillPlaying;
            return;
        }
        AddrItem& item = *item_;
        // Only an entry of kind 0 without a family id is probed. A probe that decides the outcome
        // ends the run before any login.
        if (road_.timeline && item.webServerID == 0 && item.deviceKind == 0 && probeLiteCamera()) return;
        if (road_.pushLogin || road_.timeline || road_.playType == 6) {
            if (item.connectMethod == 0) {
                if (!loginStep()) return;
            } else if (item.permissionStatus == 0) {
                result_.hostResult = kNoPermission;
                return;
            }
        }
        if (road_.timeline) {
            if (item.connectMethod == kConnectTunnel && !env_.openTunnel(item_)) tunnelFailed();
            // A failed tunnel does not end the timeline road, so kNoPermission can still replace
            // its code. Items that were connected beforehand had their permission checked above;
            // this check covers one that has just logged in.
            if (result_.hostResult == kLoginNeeded)
                loginStep();
            else if (item.permissionStatus == 0)
                result_.hostResult = kNoPermission;
            return;
        }
        // Timeline roads have already returned, so only the other roads wait for the address-book
        // sync.
        if (!waitWhile(limits_.cloudSync, [&] { return env_.cloudSyncProcess(); })) {
            vm_log_warning("downloadPlayThread: the address-book sync did not end in time");
            result_.hostResult = kStillPlaying;
            return;
        }
        if ((road_.playType == 6 || road_.playType == 1) && item.connectMethod == kConnectTunnel &&
            !env_.openTunnel(item_)) {
            tunnelFailed();
            return;
        }
        if (!road_.launchFromOther && window) makeClipRecord(*window, dbFileID);
        result_.hostResult = kOK;
    }

    bool waitForPreviousPlayback() {
        if (road_.continuedPush)
            return waitWhile(limits_.playbackEnd, [&] {
                const bool busy = env_.isRestartActionProcess();
                if (busy) vm_log("downloadPlayThread: isRestartActionProcess=YES");
                return busy;
            });
        vm_log("downloadPlayThread: timelineSearchRefCnt=%d", env_.timelineSearchRefCnt());
        if (road_.calendarOpen && road_.playType == 2) {
            // One remaining reference is accepted here, where the other roads wait for zero; a
            // fixed pause follows once the count has dropped.
            if (!waitWhile(limits_.playbackEnd, [&] { return env_.timelineSearchRefCnt() > 1; })) return false;
            compat::sleepFor(1500ms);
            return true;
        }
        return waitWhile(limits_.playbackEnd, [&] { return env_.timelineSearchRefCnt() > 0; });
    }

    // True when the probe decided the road.
    bool probeLiteCamera() {
        AddrItem& item = *item_;
        const int probe = item.userEncrypt().empty() ? env_.liteProbe(item_, 42, {}) : env_.liteProbe(item_, 0, "");
        if (probe == 1 || probe == -2) {
            // 0xFFFD is 65533, the id the picture rules show as type_ipcam for a local entry
            // without a name. Being non-zero, it also keeps later runs from probing again.
            if (probe == 1) item.webServerID = 0xFFFD;
            item.isOnline = 1;
            env_.saveLoginCGIDB(item_);
            result_.needReload = true;
            if (probe == 1 && item.streamPath == 3) item.streamPath = 2;
            item.iNetworkRet = result_.hostResult = probe == 1 ? kNotSupported : -2;
            return true;
        }
        // 0 ends the run as well. Codes other than 1, 0 and -2 decide nothing, and the run goes on
        // to the login.
        if (probe == 0) {
            item.iNetworkRet = result_.hostResult = 0;
            return true;
        }
        return false;
    }

    void tunnelFailed() {
        result_.hostResult = env_.tunnelStatus(item_) == kTunnelRefusedForAllowance ? kTunnelAllowance : 0;
    }

    // The login and, on the timeline road, the old-DVR check, the event log and the titles.
    bool loginStep() {
        AddrItem& item = *item_;
        // Cleared before the login so that the text tested further down cannot be left over from
        // an earlier one.
        env_.clearEventTypeText();
        result_.hostResult = env_.login(item_);
        if (result_.hostResult != kOK) {
            // Back to 0 so that the next run logs in again instead of taking the item as
            // connected.
            item.connectMethod = 0;
            return false;
        }
        if (!road_.timeline) return true;
        // An old DVR does not stop the step: its event log is still queried, since finishPlan may
        // open the event list for it.
        if (item.isDVRServer == 1 && item.webServerID <= 60) result_.hostResult = kOldDVR;
        if (env_.eventTypeText().find("none") != std::string::npos) {
            item.iNetworkRet = kNotSupported;
        } else if (item.videoSupportCH > 0) {
            int32_t entries = 0;
            const int query = env_.eventLogQuery(item_, entries);
            // Running out of memory goes to hostResult and skips the titles. Other query codes are
            // kept in the item's iNetworkRet and leave hostResult alone.
            if (query == kOutOfMemory) {
                result_.hostResult = kOutOfMemory;
                return true;
            }
            item.iNetworkRet = query == -6 ? kNoEventLog : query;
            if (query == kOK && entries >= 1) result_.eventTypes = {"Manual", "Alarm", "Timer", "Motion", "PIR"};
        } else {
            item.iNetworkRet = kNoEventLog;
        }
        if (item.isDVRServer == 1 && !item.pDVRCamera() && item.userLevelID != 3) env_.readTitles(item_);
        return true;
    }

    void makeClipRecord(const DLParam& w, int32_t dbFileID) {
        char name[256], event[64];
        const std::string uuid = item_->uuid();
        // 5 March 2024, 14:07:09 with uuid AB and file 12 gives 20240305140709_AB_12.zkv. A longer
        // name is cut to 255 characters.
        std::snprintf(name, sizeof name, "%d%02d%02d%02d%02d%02d_%s_%d.zkv", w.start[0], w.start[1], w.start[2],
                      w.start[3], w.start[4], w.start[5], uuid.c_str(), dbFileID);
        std::snprintf(event, sizeof event, "%d/%02d/%02d %02d:%02d:%02d", w.start[0], w.start[1], w.start[2],
                      w.start[3], w.start[4], w.start[5]);
        auto clip = std::make_shared<FileItem>();
        clip->setFilename(name);
        clip->setTmEvent(event);
        if (w.endValid == 1) {
            std::snprintf(event, sizeof event, "%d/%02d/%02d %02d:%02d:%02d", w.end[0], w.end[1], w.end[2], w.end[3],
                          w.end[4], w.end[5]);
            clip->setTmEventEnd(event);
            clip->endTimeValid = true;
        }
        clip->channel = w.channel;
        clip->setAddrUUID(uuid);
        result_.clip = clip;
    }

    DownloadPlayEnv& env_;
    const DownloadPlayRoad& road_;
    AddrItemPtr item_;
    const DownloadPlayLimits& limits_;
    DownloadPlayResult result_;
};

}  // namespace

DownloadPlayResult runDownloadPlay(DownloadPlayEnv& env, const DownloadPlayRoad& road, const AddrItemPtr& item,
                                   const DLParam* window, int32_t dbFileID, const DownloadPlayLimits& limits) {
    // Without an item nothing runs, not even the minimum pause, and the result code is 0.
    if (!item) {
        DownloadPlayResult none;
        none.hostResult = 0;
        return none;
    }
    return Worker(env, road, item, limits).run(window, dbFileID);
}

namespace dlflow {

int eventListFilterMask(bool supportAI, const std::string& text) {
    if (supportAI) return 16;
    if (text.empty()) return 7;
    // The text er,mt gives 1 | 4 = 5. Unknown tokens add nothing; when no token counts, a text
    // containing none gives 0 and any other falls back to 7.
    int mask = 0;
    for (const auto& token : dlrules::splitCommas(text)) {
        if (token == "er") mask |= 1;
        else if (token == "mr") mask |= 2;
        else if (token == "mt") mask |= 4;
        else if (token == "all") mask |= 16;
    }
    if (mask) return mask;
    return text.find("none") != std::string::npos ? 0 : 7;
}

std::string defaultPlayChannels(bool supportRTSPPB, int n) {
    // Counts outside this set, such as 3 or 10, get channel 1 alone even when supportRTSPPB is
    // true.
    const bool listed = n == 2 || n == 4 || n == 6 || n == 8 || n == 9 || n == 12 || n >= 16;
    if (!supportRTSPPB || !listed) return "1";
    return dlrules::numberList(n);
}

// Tops up a short run: 0 counted seconds add two, 1 adds one, and longer runs add nothing.
compat::Nanos minimumDurationPause(int64_t elapsed) {
    if (elapsed <= 0) return 2s;
    if (elapsed == 1) return 1s;
    return 0s;
}

namespace {
// The listed codes reach the alert as numbers, -11 sets no alert, and everything else, 0 included,
// gets the general text.
void errorRule(FinishPlan& plan, int result) {
    switch (result) {
    case -64: case -39: case -38: case -37: case -35: case -24: case -2: plan.alertCode = result; break;
    case -11: break;
    default: plan.alertKey = "Download failed!"; break;
    }
}
}  // namespace

FinishPlan finishPlan(const DownloadPlayRoad& road, int host, int deviceResult, const AddrItem& item) {
    FinishPlan plan;
    plan.resetPush = host == kNoPermission;
    if (host == kOutOfMemory) {
        plan.memoryWarning = true;
        return plan;
    }
    // Host failures other than kNoPermission do not prevent this: an old DVR whose device result
    // is kOK still gets its event list, which is then the screen opened below.
    plan.makeEventList = road.timeline && host != kNoPermission && deviceResult == kOK;
    if (host == kOK) {
        if (road.timeline) {
            plan.screen = Screen::Calendar;
            plan.viewState = 24;
            plan.playType = 5;
        } else if (road.playType == 1 && item.isDVRServer == 0 && item.ipcamNoSDCard == 1) {
            plan.screen = Screen::LiveLogin;
        } else {
            plan.screen = Screen::TimelineSearch;
            plan.viewState = 11;
        }
        return plan;
    }
    if (road.timeline) {
        if (host == kOldDVR) {
            // A list already held serves as well as one made now; without either, the option page
            // opens. This branch returns before closeTunnel is set.
            const bool eventList = plan.makeEventList || road.eventListHeld;
            plan.screen = eventList ? Screen::EventList : Screen::OptionPage;
            plan.viewState = eventList ? 9 : 27;
            return plan;
        }
        plan.closeTunnel = true;
        if (host == kNotSupported)
            plan.alertKey = "Your device doesn't support this function!";
        else
            errorRule(plan, host);
        return plan;
    }
    // A continued push keeps its tunnel. Otherwise it is closed for the roads that had to pass the
    // login step.
    plan.closeTunnel = !road.continuedPush && (road.pushLogin || road.playType == 6);
    errorRule(plan, host);
    plan.playType = 0;
    return plan;
}

}  // namespace dlflow
