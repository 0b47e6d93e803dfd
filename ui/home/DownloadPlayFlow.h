// Opening a playback from the home screen: the worker that gets the device ready (the previous
// playback wound down, the lightweight-camera probe, the tunnel, a login, the event-log and
// title queries, the clip record) and the plan of the completion on the main thread (which
// screen to open, which alert to show). The worker's waits are bounded: a playback that never
// winds down, or a cloud sync that never ends, ends the road with the error alert.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AddrItem.h"
#include "app/DeviceLogin.h"
#include "app/FileItem.h"
#include "ui/home/DownloadRules.h"

// Host results of the flow (iNetworkRet of the home screen) beside the session's codes.
namespace dlflow {
constexpr int kOK = 1;
constexpr int kLoginNeeded = -50;
constexpr int kNoPermission = -64;
constexpr int kNotSupported = -62;
constexpr int kOldDVR = -8;
constexpr int kTunnelAllowance = -35;
constexpr int kOutOfMemory = -10;
constexpr int kNoEventLog = -20;
constexpr int kStillPlaying = -51;  // a previous playback or sync did not end in time ("Download failed!")
}  // namespace dlflow

// What the worker uses of the session, the cloud and the playback library. Any thread.
class DownloadPlayEnv {
public:
    virtual ~DownloadPlayEnv() = default;
    // +[PBTimelineSearchRefCnt timelineSearchRefCnt].
    virtual int32_t timelineSearchRefCnt() { return 0; }
    // The open timeline screen's isRestartActionProcess (continued push).
    virtual bool isRestartActionProcess() { return false; }
    // httpRequestForKorvelLite:withCommand:withParam:.
    virtual int liteProbe(const AddrItemPtr&, int command, const std::string& param) { return -1; }
    // saveLoginCGIDB: on the main thread, waited for.
    virtual void saveLoginCGIDB(const AddrItemPtr&) {}
    // readLoginCGI:withWaitPlayEnd:NO withSaveFlag:YES withRetData:nil.
    virtual int login(const AddrItemPtr&) { return -1; }
    // connectToNATTAction:withRetSocket: with no socket wanted; NATT_GetStatus of the device.
    virtual bool openTunnel(const AddrItemPtr&) { return false; }
    virtual int tunnelStatus(const AddrItemPtr&) { return -1; }
    // The cloud's address-book sync is running.
    virtual bool cloudSyncProcess() { return false; }
    // The session's event-type text of the login reply, and its reset.
    virtual std::string eventTypeText() { return {}; }
    virtual void clearEventTypeText() {}
    // The event-log query (category 8, action 16): its result, and the number of entries.
    virtual int eventLogQuery(const AddrItemPtr&, int32_t& entries) { return -1; }
    // The title query (category 3, action 45) into the entry's table; its result.
    virtual int readTitles(const AddrItemPtr&) { return -1; }
};

// How the flow was opened.
struct DownloadPlayRoad {
    bool timeline = false;        // the play button (bTimelineSearch)
    int playType = 0;             // the opener's play type (download roads)
    bool pushLogin = false;       // isPushNotifyLogin
    bool continuedPush = false;   // bPushContinue
    bool downloadSleep = false;   // bDownloadSleep: the road lasts at least 2 s
    bool refCntInit = false;      // bPBTimelineSearchRefCntInit
    bool calendarOpen = false;
    bool eventListHeld = false;   // an event list kept from an earlier visit
    bool launchFromOther = false;
    int hostResult = 0;           // the entry's result code (-50 on the timeline road)
};

struct DownloadPlayResult {
    int hostResult = 0;
    std::vector<std::string> eventTypes;  // eventTypeArray, set when the event log has entries
    std::shared_ptr<FileItem> clip;       // the new clip record of a download road
    bool needReload = false;              // bNeedReloadTable
};

struct DownloadPlayLimits {
    app::login::PollLimit playbackEnd{std::chrono::seconds(1), 120};
    app::login::PollLimit cloudSync{std::chrono::seconds(1), 120};
};

// The worker (downloadPlayThread:). Runs on a session worker; blocks on the waits.
DownloadPlayResult runDownloadPlay(DownloadPlayEnv& env, const DownloadPlayRoad& road, const AddrItemPtr& item,
                                   const DLParam* window, int32_t dbFileID, const DownloadPlayLimits& limits = {});

namespace dlflow {

// The event list's filter of a device: 16 for AI devices, else the tokens "er" 1, "mr" 2,
// "mt" 4, "all" 16 of the event-type text ORed; none matched: 7, or 0 when the text says "none".
int eventListFilterMask(bool supportAI, const std::string& eventTypes);
// The play channel list a device without one gets.
std::string defaultPlayChannels(bool supportRTSPPB, int videoChannels);
// The pause that makes a road last at least 2 s, from the whole seconds it took.
compat::Nanos minimumDurationPause(int64_t elapsedSeconds);

// What the completion does.
enum class Screen { None, Calendar, TimelineSearch, EventList, OptionPage, LiveLogin };
struct FinishPlan {
    Screen screen = Screen::None;
    int viewState = -1;     // -1: unchanged
    int playType = -1;      // -1: unchanged
    bool memoryWarning = false;
    bool resetPush = false;            // -64: the device's push settings
    bool closeTunnel = false;          // closeNATTAlwaysThread:
    bool makeEventList = false;        // step 3
    std::optional<int> alertCode;      // the session's text of this code
    std::optional<std::string> alertKey;  // a localised text
};
FinishPlan finishPlan(const DownloadPlayRoad& road, int hostResult, int deviceResult, const AddrItem& item);

// The 50-screen rule: the count before this screen; true when the program must exit when it
// next goes to the background.
constexpr bool mustExitAfterScreen(int countBefore) { return countBefore >= 50; }
// The download roads that play their window in the range screen: a pushed event's recording
// (1), the event list's (2), the push log's (6) and the time-search page's (7, 8); the
// container's playback type is 3 for a pushed recording and 1 for the others.
constexpr bool playsInRangeScreen(int playType) {
    return playType == 1 || playType == 2 || playType == 6 || playType == 7 || playType == 8;
}
constexpr int rangeContainerType(int playType) { return playType == 1 ? 3 : 1; }

}  // namespace dlflow
