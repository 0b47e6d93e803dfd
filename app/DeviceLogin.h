// The live login of the home screen (AddressbookViewController): the tap that pushes the live
// view and starts the login threads, the login thread that reaches the device and reads its
// login, disk, firmware, capability, title and machine data, and the completion that saves the
// entry and tells the live view how it went. The home screen owns one beside its DeviceSession
// and forwards these names to it.
//
// Threads. doLoginAction, doDLLogin, doMultiLogin, finishWaitLiveThread and finishLoginThread
// run on the main thread (finishWaitLiveThread and the login of an RTSP playback also on the
// playback host's thread); waitLiveThreadEnd and loginThread run on the session's workers,
// which the session joins at its destruction, so the DeviceLogin must outlive its session's
// workers (the home screen destroys the session first). Several login threads run at once:
// one per device of a multi-device view and one per tablet tile.
//
// Every wait of the login polls with the periods below and gives up after a bound: a flag that
// never clears fails the login (or the hand-off) instead of holding its thread for ever.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/LoginHost.h"
#include "compat/Clock.h"
#include "device/CGIRecords.h"
#include "live/client/live_client.h"

#include "app/LiveStreamStart.h"
#include "app/PlaybackSeam.h"

class AddrItem;
class DeviceSession;
class DefaultAccountFlow;
class FirmwareUpgrade;
class LiveViewLink;
class LoginReplies;
class LoginSideTasks;
class MultiItem;
class MultiSubItem;

using AddrItemPtr = std::shared_ptr<AddrItem>;

// The login thread's argument: what is logged in.
struct LoginArg {
    enum class Kind { Single, Tile, RTSPPlayback, SubItem };
    Kind kind = Kind::Single;
    std::shared_ptr<LoginTileLink> tile;
    std::shared_ptr<RTSPPBInfo> pbInfo;
    std::shared_ptr<MultiSubItem> subItem;

    static LoginArg single() { return {}; }
    static LoginArg forTile(std::shared_ptr<LoginTileLink> t) { return {Kind::Tile, std::move(t), nullptr, nullptr}; }
    static LoginArg forPlayback(std::shared_ptr<RTSPPBInfo> p) {
        return {Kind::RTSPPlayback, nullptr, std::move(p), nullptr};
    }
    static LoginArg forSubItem(std::shared_ptr<MultiSubItem> s) {
        return {Kind::SubItem, nullptr, nullptr, std::move(s)};
    }
};

// The argument of waitLiveThreadEnd / finishWaitLiveThread: a single-device login (both
// empty), a multi-device view, or an RTSP playback.
struct LiveHandOff {
    std::shared_ptr<MultiItem> multi;
    std::shared_ptr<RTSPPBInfo> pbInfo;
};

namespace app::login {

// loginState of an entry. The live view's relogin runs in KORVEL_STATE_RELOGIN.
constexpr uint8_t KORVEL_STATE_NONE = 0;
constexpr uint8_t KORVEL_STATE_LOGIN = 1;
constexpr uint8_t KORVEL_STATE_CONNECTED = 2;
constexpr uint8_t KORVEL_STATE_RELOGIN = 4;
constexpr uint8_t KORVEL_STATE_PLAYING = 5;

// One wait of the login: its poll period and how many polls it may take.
struct PollLimit {
    compat::Nanos period;
    int polls;
};

// The login's own waits.
struct LoginLimits {
    PollLimit earlierSession{std::chrono::seconds(1), 120};  // waitLiveThreadEnd
    PollLimit pacerQueue{std::chrono::milliseconds(200), 150};
    PollLimit timeline{std::chrono::seconds(1), 120};
    PollLimit tunnelClosing{std::chrono::milliseconds(200), 51};
    PollLimit logo{std::chrono::milliseconds(500), 120};
    PollLimit prompt{std::chrono::seconds(1), 900};
    PollLimit raceThreads{std::chrono::seconds(1), 120};
    compat::Nanos permissionDeniedPause = std::chrono::seconds(1);
    compat::Nanos cleanDeclinedPause = std::chrono::seconds(1);
};

// Which way a login pass goes.
enum class LoginPath { Normal, SkipCGI };
LoginPath choosePath(uint16_t webServerID, uint8_t bSkipCGILogin, uint8_t bHybridDVR, uint8_t bRTSPPath);

// The firmware-notice fields of an entry.
struct FirmwareNotice {
    uint8_t fwMark = 0;
    uint8_t fwSkip = 0;
    bool fwUpgrding = false;
    bool bLoginUpdateDB = false;
    std::string chNewVersion;
};
// The new version the login announces: the reply's text, or empty when firmware notices are
// off and it is not a "P" release (its part after the last "-" begins with p or P).
std::string announcedVersion(const std::string& replyVersion, bool fmUpdateNotify);
// Applies an announced version (see announcedVersion) to the notice fields.
void applyFirmwareNotice(FirmwareNotice& notice, const std::string& newVersion);
// The same on the entry's own fields.
void applyFirmwareNotice(AddrItem& entry, const std::string& newVersion);

// What the disk status of the login reply asks for.
enum class DiskStep {
    GoOn,           // ready (or any code not below): the upgrade offer may follow
    Busy,           // 3..7, the login ends with -61
    BusyReadList,   // 3..7 on web-server id 98 at supervisor level: read the disk list first
    NeedsClean,     // 2: the clean prompt
};
DiskStep diskStep(uint8_t hddStatus, uint8_t userLevelID, uint16_t webServerID);

// The damaged-disk message of a brokenhddlist text: one trailing "&" dropped, upper case, "&"
// turned into ","; put into `format` (its one "%@") and joined to the entry's name with a
// line feed.
std::string brokenDiskMessage(const std::string& name, const std::string& brokenList, const std::string& format);

// The row of `entry` in the shown list, or -1.
int rowOfEntry(const std::vector<AddrItemPtr>& shown, const AddrItem* entry);

// FIELD_ITEMID of a multi-device view: "uuid:subCH:audio" items joined with ";" (audio 2 on
// and current, 1 on, 0 off).
std::string multiItemIDText(const MultiItem& view);

// g_live_uuid: the uuid of the device shown in single-device live view (at most 127 bytes;
// empty when none). Any thread.
std::string liveUUID();
void setLiveUUID(const std::string& uuid);

// Whether a failure code sends the entry back to the full connect race next time.
bool resetsConnectMethod(int code);

// What the completion does with a failure of a single-device or tile login.
enum class FailureReaction {
    StartUpgrade,        // -32 with a firmware-upgrade record: track the accepted upgrade
    MemoryWarning,       // -10
    Silent,              // -11, 0 (a quiet abort), or a cancelled login
    UnsupportedAlert,    // -21 (not launched by another application)
    Alert,               // any other code (with upgrade or clean tracking for -28, -36, -61)
};
FailureReaction failureReaction(int code, bool cancelled, bool launchedFromOther, bool hasUpgradeRecord);

// The mode word of the tracking a failure starts, or none: -28 gives 0, -36 gives 31, -61 with
// a disk list gives 42.
std::optional<int32_t> trackingModeForFailure(int code, bool recordHasDiskList);

}  // namespace app::login

class DeviceLogin {
public:
    DeviceLogin(DeviceSession& session, std::shared_ptr<LoginHost> host);
    ~DeviceLogin();
    DeviceLogin(const DeviceLogin&) = delete;
    DeviceLogin& operator=(const DeviceLogin&) = delete;

    // The parts of the home screen the login drives; any may be null (that step is then left
    // out). Set before the first login; they outlive the login's threads.
    struct Parts {
        LoginReplies* replies = nullptr;
        LiveStreamStart* streamStart = nullptr;
        LoginSideTasks* sideTasks = nullptr;
        FirmwareUpgrade* firmware = nullptr;
        DefaultAccountFlow* defaultAccount = nullptr;
    };
    void setParts(const Parts& parts);
    // The poll bounds (tests shorten them). Set before the first login.
    void setLimits(const app::login::LoginLimits& limits) { limits_ = limits; }
    const app::login::LoginLimits& limits() const { return limits_; }

    // --- Login entry and live-view hand-off (main thread).
    bool initialTimeController();
    void doLoginAction(bool selectRow, bool checkNetwork);
    void doDLLogin();
    void doMultiLogin(const std::shared_ptr<MultiItem>& multi);
    // The login's live view, made through the host when there is none yet (and the live
    // library started). Main thread.
    std::shared_ptr<LiveViewLink> initVideoViewController();
    // Worker body: waits until every earlier live session has wound down, then hands over.
    void waitLiveThreadEnd(const LiveHandOff& arg);
    // Pushes the live view and starts the login threads; for an RTSP playback runs the login
    // on this thread and answers its result (otherwise false).
    bool finishWaitLiveThread(const LiveHandOff& arg);
    // The direct address did not answer: asks the LAN search for the entry's current address.
    bool handleConnectionFail(const AddrItemPtr& item);
    bool isLocalSearchThreadRun();

    // --- Login sequence (worker thread, or the playback host's thread).
    // YES when at least one RTSP session of this run completed its handshake. Always ends by
    // handing the argument to finishLoginThread (on the main thread, or at once for playback).
    bool loginThread(const LoginArg& arg);

    // --- Login completion (main thread).
    void finishLoginThread(const LoginArg& arg);

    // --- State of the home screen that the login keeps.
    AddrItemPtr curLoginItem() const;
    void setCurLoginItem(const AddrItemPtr& item);
    std::shared_ptr<LiveViewLink> videoController() const;
    std::atomic<bool> bInitLiveLib{false};
    std::atomic<bool> bLoginThreadRun{false};
    std::atomic<bool> bDLPlayback{false};
    std::atomic<bool> bAutoUpgradeFW{false};
    std::atomic<bool> bLoginUpgradeFWAlert{false};
    std::atomic<bool> bNeedReloadTable{false};
    std::atomic<bool> bCreateAlbum{false};
    std::atomic<bool> bAlertShow{false};
    std::atomic<int32_t> livePushChannel{0};
    // Guards live logouts with each channel's logoutEnd flag.
    std::mutex lockLiveLogin;

    DeviceSession& session() const { return session_; }
    LoginHost& host() const { return *host_; }

private:
    struct Run;  // the login thread's records and flags

    void prepareLiveView();
    bool networkReady(const AddrItemPtr& entry);
    static bool pollWhile(const std::function<bool()>& busy, app::login::PollLimit limit);
    void startLoginTask(const LoginArg& arg);
    AddrItemPtr entryOf(const LoginArg& arg) const;
    // The live view, or an idle open one before the home screen has created it.
    std::shared_ptr<LiveViewLink> liveView() const;

    bool loginEntry(Run& run);
    void resetPass(Run& run);
    bool loginPass(Run& run);
    bool skipCGIPath(Run& run);
    bool tunnelSocket(Run& run);
    int readLogin(Run& run);
    bool normalPath(Run& run);
    void firmwareNotice(Run& run);
    void logo(Run& run);
    bool diskAndUpgrade(Run& run);
    bool prompt(Run& run);
    void capabilityAndTitles(Run& run);
    void capabilityFacts(Run& run, const ZKV::_tagZKV_Capability& cap);
    void thermalColorBar(Run& run);
    bool checksAfterReads(Run& run);
    bool defaultAccountCheck(Run& run);
    void waitRaceThreads(Run& run);
    void endOfThread(Run& run);

    void finishSuccess(const LoginArg& arg, const AddrItemPtr& entry, int startState);
    void finishSubItemClosed(const LoginArg& arg, const AddrItemPtr& entry);
    void finishSubItemOpen(const LoginArg& arg, const AddrItemPtr& entry);
    void finishFailure(const LoginArg& arg, const AddrItemPtr& entry, int startState);
    void finishMultiCount();
    void logoutSubItem(MultiSubItem& sub);

    DeviceSession& session_;
    std::shared_ptr<LoginHost> host_;
    LoginReplies* replies_ = nullptr;
    LiveStreamStart* streamStart_ = nullptr;
    LoginSideTasks* sideTasks_ = nullptr;
    FirmwareUpgrade* firmware_ = nullptr;
    DefaultAccountFlow* defaultAccount_ = nullptr;
    app::login::LoginLimits limits_;

    mutable std::mutex stateLock_;
    AddrItemPtr curLoginItem_;
    std::shared_ptr<LiveViewLink> videoController_;
};
