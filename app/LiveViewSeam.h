// What the application core uses of the live view (LiveViewLink) and of the tablet's root
// controller (TabletRootLink), and what the live view uses of the home screen and the device
// session (LiveViewHost). The live view, the tablet root and the home screen implement them;
// every operation has a harmless default so a test overrides only what it looks at.
//
// Threads: unless a comment says otherwise, LiveViewLink's operations run on the main thread;
// the getters of plain state may be called from any thread (implementations keep them atomic).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/AppPushNotify.h"
#include "app/LiveInfo.h"
#include "decode/view/VideoSeams.h"
#include "kit/Color.h"
#include "live/client/live_client.h"
#include "stream/legacy/StreamInterfaces.h"

class AddrItem;
class MultiItem;
class MultiSubItem;
class LoginTileLink;
namespace app {
class WebPageSnapshotLink;
}
namespace kit {
class AlertController;
}

class LiveViewLink {
public:
    virtual ~LiveViewLink() = default;

    // --- Creation and set-up (before each new login).
    // Clears the per-login flags of the view; the live state records are left alone.
    virtual void externInit() {}
    // index 0 resets all 16 live state records, n only record n - 1.
    virtual void resetLiveInfo(int index) {}
    // Prepares the display for a new login. `subItem`: the login's multi-device tile, null for
    // one device. Posted to the main thread by the login thread, not waited for.
    virtual void viewLiveInitDisplay2(const std::shared_ptr<MultiSubItem>& subItem) {}
    // The same for the session of a tablet tile: the tile's first layout.
    virtual void viewLiveInitDisplayForTile(const std::shared_ptr<LoginTileLink>& tile) {}
    // Starts the view's timers (flag 1 after a fresh login).
    virtual void createTimer(int flag) {}

    // --- State shared with the session.
    virtual std::shared_ptr<AddrItem> curAddrItem() const { return nullptr; }
    virtual void setCurAddrItem(std::shared_ptr<AddrItem> item) {}
    virtual std::shared_ptr<MultiItem> curMultiItem() const { return nullptr; }
    virtual void setCurMultiItem(std::shared_ptr<MultiItem> item) {}
    virtual std::shared_ptr<MultiSubItem> curSubItem() const { return nullptr; }
    // Login threads of a multi-device view that still run. Any thread.
    virtual int multiLoginThreadCount() const { return 0; }
    virtual void setMultiLoginThreadCount(int count) {}
    // YES while the relogin worker runs. Any thread.
    virtual bool getReloginStatus() const { return false; }
    // Any thread (the tunnel callbacks write them too).
    virtual bool bCloseView() const { return false; }
    virtual void setBCloseView(bool value) {}
    virtual bool bReadyShow() const { return false; }
    virtual void setBReadyShow(bool value) {}
    virtual bool bViewAppear() const { return false; }
    virtual void setBAutoClose(bool value) {}
    virtual bool bRTSPPlaybackMode() const { return false; }
    virtual void setBRTSPPlaybackMode(bool value) {}
    virtual bool bLayoutReady() const { return false; }
    // Rebuilds the layout for a device that changed behind its entry. Main thread.
    virtual void resetLayout() {}
    virtual int thermalProfileIndex() const { return 0; }
    virtual void setThermalProfileIndex(int index) {}
    // YES while a PTZ scroll runs: zoom and focus over the serial line are refused then.
    virtual bool isPTZScrolling() const { return false; }
    virtual bool bInfoPanelShow() const { return false; }
    virtual bool bDownloadPercent() const { return false; }
    // The nine sub-screens that can cover the live view.
    virtual bool bOpenAdvance() const { return false; }
    virtual bool bOpenIVS() const { return false; }
    virtual bool bOpenScenario() const { return false; }
    virtual bool bOpenPushCH() const { return false; }
    virtual bool bOpenSystemInfo() const { return false; }
    virtual bool bOpenSystemLog() const { return false; }
    virtual bool bOpenFace() const { return false; }
    virtual bool bOpenWiFiNVRAdd() const { return false; }
    virtual bool bOpenMoreInfo() const { return false; }

    // --- The live state (pCurrentLiveInfo). Any thread.
    // Record ch - 1 (ch 1..16), held locked while the caller uses it; empty outside 1..16 or
    // when the view keeps no records.
    virtual app::LiveCHRef liveInfoRecord(int ch) { return {}; }
    // Stores a session reply into record ch - 1: kind 0 login reply (ZKV::_tagZKV_LOGINCGI*),
    // kind 3 recorder data (ZKV::_tagZKV_DVRDATA*) or a camera's PTZ address (int16_t*),
    // kind -1 a recorder text (const char*). Other kinds are ignored.
    virtual void setLiveInfo(int kind, const std::shared_ptr<AddrItem>& obj, const void* data, int ch) {}

    // --- Commands: the live view's dispatcher (command 2 switches channel, params = index).
    virtual void sendDeviceCommand(int cmd, int params, int from, bool vibration, bool seq, bool autoMove) {}

    // --- Relogin and close.
    // A relogin ended well / badly; `subItem` null for one device.
    virtual void handleOkReloginMessage(const std::shared_ptr<MultiSubItem>& subItem) {}
    virtual void handleFailReloginMessage(const std::shared_ptr<MultiSubItem>& subItem) {}
    // Leaves the live view (phone only).
    virtual void closeLiveView(bool animated) {}
    // Called directly from the background countdown's thread when the phone application has
    // stayed 16 s in the background: the view marks itself closed and queues its own closing
    // to the main thread. Must be safe to call from that thread.
    virtual void handleAppInBackGround() {}
    // When the view is ready to show, starts the session's device-time synchronisation.
    virtual void syncServerTime(const std::shared_ptr<AddrItem>& item) {}
    // The user's answer to the firmware-upgrade prompt opened from the live view.
    virtual void handleAutoUpgradeFW(bool accepted) {}
    // Redraws the remaining-time and quota display; `subItem` null for one device.
    virtual void updateNATTInfo(const std::shared_ptr<MultiSubItem>& subItem) {}
    // Ends the stream of the view (null) or of one multi-device tile after a drop.
    virtual void dropConnect(const std::shared_ptr<MultiSubItem>& subItem) {}

    // --- Panel and tile updates used by the login. Main thread.
    virtual void updateCHPanelButtonEnable(int index, bool enable) {}
    virtual void updateSingleModeStatus() {}
    virtual void disableKorvelLiteRecord() {}
    // ptzPanel UpdateButtonPosition.
    virtual void updatePTZButtonPosition() {}
    // livePanel updateButtonEnable:withEnable: (9 audio, 11 frame control).
    virtual void updateLivePanelButtonEnable(int button, bool enable) {}
    // myView: status 1 = failed tile, 2 = connecting.
    virtual void updateMultiSubItemStatus(int index, int status) {}
    virtual void updateMultiSubItemTitle(int index, const std::string& title) {}

    // --- The stream callbacks handed to Live_Login: video (GetBitstream, or
    // GetBitstreamForTimeCtrl when the frames go through the pacer), audio (GetAudioBitstream),
    // events (CallError), with the live view as user data. Any thread.
    virtual live_callbacks liveCallbacks(bool paced) const { return live_callbacks{}; }
    // The same for the legacy stream of a JPEG-stream device: GetJpegBitstream, its audio and
    // event callbacks. Any thread.
    virtual tagStreamCallbacks jpegCallbacks() const { return tagStreamCallbacks{}; }

    // --- Notifications, as the home screen's notification handling asks. Main thread.
    // YES when the notification's alert may be shown now (the view's own alert is closed then).
    virtual bool canHandlePushNotification() { return false; }
    // The user chose to view the notification: switches channel in place for the device shown,
    // else (or when `forced`) leaves the view for the home screen.
    virtual void handlePushNotification(bool forced) {}
    // The answer to one of the view's alerts (tags 300-304), from the home screen's dispatcher.
    virtual void handleAlertClick(int alertId, bool cancelClick) {}
    // An upgrade started from a notification: the view closes.
    virtual void HandlePushUpgradeFW() {}
    // Tablet: brings the tile showing `item` forward and switches it to the notified channel;
    // NO when no tile shows it.
    virtual bool handlePushLive(const std::shared_ptr<AddrItem>& item) { return false; }

    // --- What the navigation asks before it turns the screen. Main thread.
    // The view lets the screen turn (its bPermitRotate); a panel animation runs.
    virtual bool permitsRotation() const { return false; }
    virtual bool isAnimating() const { return false; }
};

// What the live view uses of the home screen, the device session and the application: the home
// screen supplies the real one.
class TabletRootLink;

class LiveViewHost {
public:
    virtual ~LiveViewHost() = default;
    // The session's lock around every Live_Login and Live_Logout and the logoutEnd flags.
    virtual std::mutex& lockLiveLogin() {
        static std::mutex lock;
        return lock;
    }
    // The session closes the entry's tunnel in the background (closeNATTConnection:).
    virtual void closeNATTConnection(const std::shared_ptr<AddrItem>& item) {}
    // The web page in front (the home screen's state 14), or null. Main thread.
    virtual std::shared_ptr<app::WebPageSnapshotLink> webPageInFront() { return nullptr; }
    // Detaches a live channel from the frame pacer (unAttach:).
    virtual void unAttachPacer(int channel) {}
    virtual void setLivePushChannel(int channel) {}
    // Empties the session's relayStatusDeviceID.
    virtual void clearRelayStatusDeviceID() {}
    // Releases a decoder slot of the pool (freeSlot:withSlot: 1).
    virtual void freeDecoderSlot(int slot) {}
    // Posted to the main thread when the frame pacer runs out of buffers.
    virtual void handleMemoryWarning() {}
    // The relay service status of the application's cloud record (1 time used up, 2 data used
    // up) and its remaining time in seconds. Any thread.
    virtual int nattRetCode() const { return 0; }
    virtual uint64_t currentRemainingTime() const { return 0; }
    // The remaining time the relay line shows, counted from the last report.
    virtual uint64_t displayRemainingTime() const { return 0; }
    // Any thread.
    virtual bool isAppActive() const { return true; }
    virtual bool bDLPlayback() const { return false; }
    // Closes the downloaded recording's playback (closePlaybackView:). Main thread.
    virtual void closePlaybackView(bool animated) {}
    virtual bool bOpenMail() const { return false; }
    virtual bool isPad() const { return false; }
    // A recording file was finished: the application saves it to the album. Any thread; the
    // host hops to the main thread itself and does not wait.
    virtual void saveMedia(const std::string& path) {}
    // The converter finished a recording file on the stream thread and goes on in a new one:
    // the application saves it at once through its other-thread hand-off, outside the queue
    // (no "Saving..." while the recording runs). Any thread; the host does not wait.
    virtual void saveMediaFromOtherThread(const std::string& path) { saveMedia(path); }
    // Main thread.
    virtual void hideActivityView() {}
    virtual void popLiveView(bool animated) {}
    // The settings the live view builds its video area with: the program hands the
    // application's own (its screen, hardware decoding, recording duration, preview folder).
    virtual decode::VideoEnvironment videoEnvironment() const { return {}; }
    // The top bar's colour of the application's look (appCustom mainTopBarColor).
    virtual kit::Color mainTopBarColor() const { return {0, 0.56, 0.66, 1}; }
    // The live view lives in the tablet's root container instead of being pushed as on the
    // phone.
    virtual bool tabletShell() const { return false; }
    // Tablet: the root plays media (bkController bMediaPlay).
    virtual bool bMediaPlay() const { return false; }
    // Tablet: the root container (the delegate's bkController), null before it exists. Any thread.
    virtual std::shared_ptr<TabletRootLink> tabletRoot() const { return nullptr; }
    // isNetworkAvailable: 0 reachable, 1 not reachable, 2 a connection must be made first.
    virtual int isNetworkAvailable() const { return 0; }
    // Tablet: the address book's selected row is deselected.
    virtual void deselectAddressbook() {}
    // The session's device of a running analytics request is forgotten (curProcessItem nil).
    virtual void clearCurProcessItem() {}
    // After a launch by another application, returns to it (BacktoLaunch).
    virtual void backToLaunch() {}
    // Shows an alert of the live view while the view itself is not on screen.
    virtual void presentAlert(const std::shared_ptr<kit::AlertController>& alert) {}
    // The application's activity view is on screen (the first layout then shows no spinners).
    virtual bool activityViewShown() const { return false; }
    // The application's network-activity mark (setIsNetworkBusy:). Main thread.
    virtual void setIsNetworkBusy(bool busy) {}
    // The PTZ speed step of the application's settings (0: not set). Any thread.
    virtual int ptzSpeedStep() const { return 0; }
    // The channel sequence's dwell time of the application's settings, seconds. Main thread.
    virtual int seqTime() const { return 3; }
    // The application's cloud account name, empty without one. Any thread.
    virtual std::string cloudAccountName() const { return {}; }
    // A microphone permission request runs (the app's isRequestCameraAccess).
    virtual void setIsRequestCameraAccess(bool running) {}
    // The session's message that a device setting (3: the microphone) is denied.
    virtual void DisplayDeviceSettingDenied(int kind) {}
    // Snapshots. The user denied access to the photo library (main thread); a picture (JPEG
    // bytes) for the album, saved without waiting (any thread); saves started and not yet
    // completed (any thread).
    virtual bool isPhotoAlbumDenied() const { return false; }
    virtual void saveMediaPicture(std::vector<uint8_t> jpeg) {}
    virtual int mediaProcessCount() const { return 0; }
    // Push registration. The application holds a notification token (tokenLen above 0); the
    // home screen's iphoneConnectCGIThread: started on a worker for the device the live view
    // shows. Main thread.
    virtual bool hasPushToken() const { return false; }
    virtual void iphoneConnectCGIThread() {}
    // Notifications. A copy of the application's current notification (appNotification), none
    // before the first; its flags isPushNotifyLogin and isPushNotifyProcess; the home screen's
    // view state (1: the live view is on screen); the channel of the notification that opened
    // the live view (the session's livePushChannel, 0 none). Main thread.
    virtual std::optional<AppPushNotify> appNotification() const { return std::nullopt; }
    virtual void setIsPushNotifyLogin(bool on) {}
    virtual void setIsPushNotifyProcess(bool on) {}
    virtual int homeViewState() const { return 0; }
    virtual int livePushChannel() const { return 0; }
};

// The tablet's root container (BKController) as the application core sees it.
class TabletRootLink {
public:
    virtual ~TabletRootLink() = default;
    // The bits of the animations the root runs (0: none). Main thread.
    virtual int padAnimation() const { return 0; }
    // A gallery video plays full screen over the root. Main thread.
    virtual bool bMediaPlay() const { return false; }
};
