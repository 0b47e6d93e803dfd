// The live screen: opens for one device or a multi-device view, keeps the live state of up to
// 16 devices, receives video, audio and session events from the live client through its stream
// callbacks, and on leaving logs everything out and releases its resources in a fixed order.
// The session creates one and keeps it; the application core reaches it as LiveViewLink, the
// video area as decode::VideoViewControllerLink.
//
// Threads and locks.
// - The main thread runs every operation unless a comment says otherwise.
// - The live client's event-loop thread (or the pacer's compose thread) runs the stream
//   callbacks. They take lockThreadSync for their work and test bReadyShow / bCloseView first.
// - A stream thread never waits for the main thread: everything it needs there is posted
//   without waiting (postToMain), and the audio output is driven from the stream thread
//   directly, since it guards itself. So the main thread may take lockThreadSync at any time.
// - Lock order: lockThreadSync, then the host's lockLiveLogin or audioPacketQueueLock, then the
//   live state's own lock (a leaf). The main thread never holds lockThreadSync while it waits
//   for another thread.
// - Flags read by the stream threads are atomics; curAddrItem / curMultiItem are read through
//   getters that copy the pointer under itemsLock_.
#pragma once

#include <array>
#include <map>
#include <chrono>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/AddrItem.h"
#include "app/LiveInfo.h"
#include "app/LiveViewSeam.h"
#include "decode/view/VideoChannels.h"
#include "decode/view/VideoSeams.h"
#include "kit/ViewController.h"
#include "live/client/live_client.h"
#include "live/view/FrameRules.h"
#include "live/view/CommandThread.h"
#include "live/view/LiveAudioOutput.h"
#include "live/view/LivePager.h"
#include "live/view/LivePanels.h"
#include "live/view/PadSeams.h"
#include "live/view/RTSPPlayback.h"
#include "live/view/SubScreens.h"
#include "live/controls/PTZPanel.h"
#include "live/controls/SpeakController.h"
#include "live/controls/CHPanelView.h"
#include "live/controls/CutPanelView.h"
#include "live/controls/DropMenuRules.h"
#include "live/controls/LivePanelFactory.h"
#include "live/controls/LivePanelView.h"
#include "live/controls/PanelState.h"
#include "live/controls/TouchGesture.h"
#include "kit/OperationQueue.h"
#include "kit/WebView.h"

namespace kit {
class Banner;
}

class AddrItem;
class MultiItem;
class MultiSubItem;
class LivePanelViewForPad;
class BKController;
struct NATTQuotaState;

namespace decode {
class VideoView;
struct InitialLayout;
}
namespace kit {
class AlertController;
class Label;
class Timer;
}
namespace ZKV {
struct _tagZKV_BITSTREAM_PROPERTIES;
}
namespace liveview {
class LiveSessionHost;
struct MultiRecordFacts;
struct StatusView;
}
namespace livecontrols {
class InformationPanelView;
class DropMenuView;
class LedPanelView;
class AudioPanelView;
class YEQLiveDoorView;
class LiveRelayView;
class YEQLivePresetView;
struct LedPanelFacts;
struct AudioPanelFacts;
struct AudioChannelFacts;
}
class ReloginObj;

// The live client's entry points as the live view calls them; tests wrap them to watch the
// order of calls. Defaults are the real functions.
struct LiveClientCalls {
    int (*login)(live_login_info*, live_callbacks*) = &Live_Login;
    int (*logout)(int channel, int manualFree) = &Live_Logout;
    int (*setParameter)(int, const char (*)[32], const char (*)[256], int) = &Live_SetParameter;
};

// What the live view uses of its relogin worker.
class ReloginControl {
public:
    virtual ~ReloginControl() = default;
    virtual void stopRelogin() {}
    virtual bool bReloginThreadRun() const { return false; }
};

// The stream callbacks (live_callbacks slots). `user_data` is the view's callback token
// (VideoViewController::callbackToken()); a token whose view is gone drops the call.
int GetBitstream(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame, void* user_data);
int GetBitstreamForTimeCtrl(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame, void* user_data);
int GetAudioBitstream(int channel, live_audio_frame* frame, void* user_data);
int CallError(int channel, int event, void* data, void* user_data);

// The RTSP status of a failed login request -> the session's result code (iNetworkRet).
int rtspStatusToNetworkRet(int status);

namespace liveview {
// The first layout a device gets when the live view first appears, before any login reply:
// only devices that skip the CGI login have one (a camera one picture, some recorders their
// channels one by one).
enum class FirstAppearanceLayout { None, Single, PerChannel };
FirstAppearanceLayout firstAppearanceLayout(const AddrItem& item);
// The phone's video area in a view of `viewHeight`: the width of the window, between the
// navigation bar (64, or status bar + 44 on notched phones) and the 55-point bottom bar (plus
// half the bottom inset on notched phones).
kit::Rect phoneVideoArea(const decode::VideoEnvironment& env, double viewHeight);
// Sends "key: value" lines (four at the most) on live channel `channel`.
void sendParameters(const LiveClientCalls& calls, int channel, const std::vector<std::pair<std::string, std::string>>& kv);
// The drop menu's entries (1 playback, 2 information, 4 settings, 8 IVS, 16 scenario) of a
// device shown alone.
int dropMenuMask(bool cgiAction, int userLevel, bool recorder, int downloadMethod, bool advance, bool ivs,
                 bool scenario, bool oem);
// The entry and a live record as the video area reads them.
decode::DeviceEntry deviceEntryOf(const AddrItem& item);
void fillLiveState(const app::_tagZKV_LiveCH& record, decode::LiveState& state);
// A frame of channel `sub` against the channel the device's record shows: the record's current
// channel follows it; YES when the frame is not for the channels shown (`mask`, or the record's
// channel list above 16 channels).
bool frameChannelFiltered(app::_tagZKV_LiveCH& record, const AddrItem& item, bool perChannel, bool single,
                          uint32_t mask, int sub);
}  // namespace liveview

// Both interfaces name the device shown `curAddrItem`, with different answers; these two
// layers route each to a name of its own.
class LiveViewLinkLayer : public LiveViewLink {
public:
    std::shared_ptr<AddrItem> curAddrItem() const final { return liveCurAddrItem(); }
    virtual std::shared_ptr<AddrItem> liveCurAddrItem() const = 0;
};
class VideoAreaLinkLayer : public decode::VideoViewControllerLink {
public:
    std::shared_ptr<const decode::DeviceEntry> curAddrItem() const final { return videoCurAddrItem(); }
    virtual std::shared_ptr<const decode::DeviceEntry> videoCurAddrItem() const = 0;
};

class PadLiveWall;

class VideoViewController : public kit::ViewController,
                            public LiveViewLinkLayer,
                            public VideoAreaLinkLayer,
                            public liveview::PadLiveLink {
public:
    // initWithNibName:bundle: "LiveViewController". `records` is the decode table (g_video_ctl
    // on the phone), which outlives the view.
    explicit VideoViewController(std::shared_ptr<LiveViewHost> host,
                                 decode::_tagVIDEOCHANNELS* records = decode::g_video_ctl);
    ~VideoViewController() override;
    std::string_view className() const override { return "VideoViewController"; }

    // The live view that the stream callbacks reach through `token`, or null once it is gone.
    static std::shared_ptr<VideoViewController> fromToken(void* token);
    void* callbackToken() const { return token_; }
    // The live view whose callbacks were handed out last (the process-wide current live view
    // that the paced video callback reaches), or null.
    static std::shared_ptr<VideoViewController> currentLiveView();

    // ------------------------------------------------------------------ set-up and state
    void externInit() override;
    void resetLiveInfo(int index) override;
    void viewLiveInitDisplay2(const std::shared_ptr<MultiSubItem>& subItem) override;

    std::shared_ptr<AddrItem> liveCurAddrItem() const override;
    void setCurAddrItem(std::shared_ptr<AddrItem> item) override;
    std::shared_ptr<MultiItem> curMultiItem() const override;
    void setCurMultiItem(std::shared_ptr<MultiItem> item) override;
    std::shared_ptr<MultiSubItem> curSubItem() const override;
    int multiLoginThreadCount() const override { return multiLoginThreadCount_.load(); }
    void setMultiLoginThreadCount(int count) override { multiLoginThreadCount_.store(count); }
    bool getReloginStatus() const override;
    void stopRelogin();
    bool bCloseView() const override { return bCloseView_.load(); }
    void setBCloseView(bool value) override { bCloseView_.store(value); }
    bool bReadyShow() const override { return bReadyShow_.load(); }
    void setBReadyShow(bool value) override { bReadyShow_.store(value); }
    bool bViewAppear() const override { return bViewAppear_.load(); }
    void setBAutoClose(bool value) override { bAutoClose.store(value); }
    bool bRTSPPlaybackMode() const override { return bRTSPPlaybackMode_.load(); }
    void setBRTSPPlaybackMode(bool value) override;  // +RTSPPlayback.cpp
    bool bLayoutReady() const override { return bLayoutReady_.load(); }
    int thermalProfileIndex() const override { return thermalProfileIndex_.load(); }
    void setThermalProfileIndex(int index) override { thermalProfileIndex_.store(index); }
    bool bInfoPanelShow() const override { return bInfoPanelShow_.load(); }
    bool bDownloadPercent() const override { return bDownloadPercent_.load(); }
    bool bOpenAdvance() const override { return bOpenAdvance_.load(); }
    bool bOpenIVS() const override { return bOpenIVS_.load(); }
    bool bOpenScenario() const override { return bOpenScenario_.load(); }
    bool bOpenPushCH() const override { return bOpenPushCH_.load(); }
    bool bOpenSystemInfo() const override { return bOpenSystemInfo_.load(); }
    bool bOpenSystemLog() const override { return bOpenSystemLog_.load(); }
    bool bOpenFace() const override { return bOpenFace_.load(); }
    bool bOpenWiFiNVRAdd() const override { return bOpenWiFiNVRAdd_.load(); }
    bool bOpenMoreInfo() const override { return bOpenMoreInfo_.load(); }
    // Any of the nine sub-screens covers the view.
    bool anySubScreenOpen() const;

    // ------------------------------------------------------------------ live state
    app::LiveCHRef liveInfoRecord(int ch) override;
    // The whole block, locked while the guard lives.
    app::LiveInfoBlock::Locked pCurrentLiveInfo() const { return liveInfo_.lock(); }
    void setLiveInfo(int kind, const std::shared_ptr<AddrItem>& obj, const void* data, int ch) override;
    // The record of the device shown in single view and, through `channelIndex`, the 0-based
    // channel inside it; empty in every other case.
    app::LiveCHRef getCurrentCHInfo(int* channelIndex);
    // The device shown in single view, or null.
    std::shared_ptr<AddrItem> getCurrentAddrItem() const;
    int getCHIndexFromViewIndex(int viewIndex) const override;
    // `tile`: the tablet tile's device, or null (phone).
    int getGroupCurrentIndex(const std::shared_ptr<AddrItem>& tileItem) const;
    int getGroupCurrentIndex() const override { return getGroupCurrentIndex(nullptr); }
    // Tiles shown (1 = single): the tile view's, or `displayMode` while there is none.
    int currentDisplayMode() const;
    std::atomic<int> displayMode{1};
    // Tablet: the device of the wall's tile shown alone (padDisplayLevel 1), or null; whether
    // that tile shows one channel of its device.
    std::shared_ptr<AddrItem> padSingleTile(bool* tileSingleMode) const;
    // YES when any decode slot records.
    bool getRecordStatus() const override { return recordedChannels() != 0; }
    // The device shown alone has a PTZ of its own (a camera's, or a recorder channel's), by its
    // capability reply when valid, else by its family; YES also sets presetSetType to 2.
    bool isCameraPTZSupport();
    std::atomic<int> presetSetType{0};

    // ------------------------------------------------------------------ appearance and teardown
    void viewDidLoad() override;
    // Builds the screen once: on the phone the video area (backView, tag 14) holding the
    // hidden swap-animation view (tag 13) and myView, the PTZ bar parked below the screen, the
    // info label; on the tablet only the animation view.
    void initView();
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    // The phone layout when the screen shows: bar look, video area, PTZ bar, menu button, title.
    void viewLiveInitDisplay();
    // The first layout of a login (loginMode < 0: the device's own); once per login.
    void viewLiveInitCutMode(int loginMode);
    void initialRotate();
    // Leaves the live view on its own (bAutoClose), 0.5 s after it appeared.
    void autoClose();
    std::shared_ptr<kit::View> backView, animationView, ptzPanel;
    std::shared_ptr<kit::Label> liveInfo;
    std::atomic<uint8_t> nattFromAdvance{0};  // a tunnel relogin after a covering screen
    bool bNeedRelogin = false;  // the system-information screen changed what the stream needs
    bool bFirstAppear = false, bFirstLoad = false, bViewLiveCutInit = false;
    std::atomic<bool> bPermitRotate{false}, bJoystickCmd{false};
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void doViewWillDisappear();
    void closeLiveView(bool animated) override;
    void handleAppInBackGround() override;
    void dropConnect(const std::shared_ptr<MultiSubItem>& subItem) override;
    void closeSubConnect(const std::shared_ptr<MultiSubItem>& subItem);
    void freeChannelResource(int slot);
    void freeBufferForPause();
    void syncServerTime(const std::shared_ptr<AddrItem>& item) override;
    void handleAutoUpgradeFW(bool accepted) override;

    // ------------------------------------------------------------------ stream callbacks
    live_callbacks liveCallbacks(bool paced) const override;
    // The handling behind the static callbacks, on the stream thread.
    int handleAudio(int channel, const live_audio_frame& frame);
    int handleEvent(int channel, int event, void* data);
    // Event thread: an AMR or AAC session's audio codec, kept for its packets.
    void recordAudioCodec(const av_option_record& option);

    // Runs `fn` on the main thread later, not waiting; dropped when the view is gone by then.
    void postToMain(std::function<void(VideoViewController&)> fn);

    // ------------------------------------------------------------------ collaborators
    LiveViewHost& host() const { return *host_; }
    decode::_tagVIDEOCHANNELS* records() const { return records_; }
    void setLiveClientCalls(const LiveClientCalls& calls) { calls_ = calls; }
    const LiveClientCalls& liveClientCalls() const { return calls_; }
    void setAudioOutput(std::shared_ptr<LiveAudioOutput> output);
    std::shared_ptr<LiveAudioOutput> audioOutput() const;
    void setReloginObj(std::shared_ptr<ReloginControl> relogin);
    std::shared_ptr<ReloginControl> reloginObj() const;
    std::shared_ptr<decode::VideoView> myView;  // the phone's tile view
    // The session's reports of a tile (1 failed, 2 connecting) and its second title line go to
    // the video area.
    void updateMultiSubItemStatus(int index, int status) override;
    void updateMultiSubItemTitle(int index, const std::string& title) override;
    // The zoom scroll view (made at first use, main thread); myView handles its zoom ends.
    std::shared_ptr<decode::ScaleImageView> imgScrollView() const override;
    mutable std::shared_ptr<decode::ScaleImageView> imgScrollView_;

    // ------------------------------------------------------------------ decode::VideoViewControllerLink
    bool bScrollBack() const override { return bScrollBack_; }
    uint32_t displayCHMask() const override { return displayCHMask_.load(); }
    int recordCount() const override { return recordCount_.load(); }
    // Any thread: the shown device as the video area reads it (null for a multi-device view).
    std::shared_ptr<const decode::DeviceEntry> videoCurAddrItem() const override;
    bool hasCurMultiItem() const override;
    int curAnimationView() const override { return curAnimationView_.load(); }
    bool bFaceDetectMode() const override { return bFaceDetectMode_.load(); }
    // Main thread: a copy of the record of `slot` as the video area reads it, valid until the
    // next call for the same slot.
    const decode::LiveState* liveState(int slot) const override;

    // ------------------------------------------------------------------ more answers to the video area
    // (VideoViewController+Link.cpp) Main thread.
    // getCurrentCHInfo: as the area reads it: a copy valid until the next call; its channel index
    // and device.
    const decode::LiveState* getCurrentCHInfo() const override;
    int currentCHIndex() const override;
    std::shared_ptr<const decode::DeviceEntry> currentAddrEntry() const override;
    bool channelValid(const decode::MultiSubEntry* sub, int index) const override;
    bool audioOutMode() const override { return bAudioOutMode; }
    bool ptzFunctionPermit() const override { return bPTZFunctionPermit; }
    void setBPTZFunctionPermit(bool on) override { bPTZFunctionPermit = on; }
    bool joystickCmd() const override { return bJoystickCmd; }
    void setBJoystickCmd(bool on) override { bJoystickCmd = on; }
    void setBPushNotifyCmd(bool on) override { bPushNotifyCmd = on; }
    std::atomic<bool> bPushNotifyCmd{false};
    bool getViewOffset() const override { return bViewOffset; }
    bool getViewOffset2() const override { return bViewOffset2; }
    // Tiles on the paged strip hand the touches they do not keep to the view's own touch handling.
    kit::Responder* touchResponder() override { return this; }
    void presentViewController(std::shared_ptr<kit::ViewController> controller, bool animated) override;
    // Re-lays the area after its ratio switch, under lockThreadSync.
    void landscapeScaleChange() override;
    // Places the status tip (liveInfo) for the orientation, talk mode and screen.
    void viewUpdateInfoPos() override;
    // The menu button enabled (status non-zero, the playback entry as the channel shown allows)
    // or disabled with the drop menu closed at once; `item` is not read.
    void changeDropStatus(int status, int item) override;
    // PTZ not permitted: the bottom bar's PTZ button stays for the bar's other functions when one
    // applies, else it is disabled and an open PTZ bar closes.
    void disablePtzCommand() override;
    // Wi-Fi recorder: the add-camera icon on the first free channel that reports video loss.
    void updateWiFiNVRIcon() override;
    // After an empty channel changed: the add icon follows.
    void handleWiFiNVRStatusChange();
    void setWifiNVREditChannel(int channel) override { wifiNVREditChannel = uint8_t(channel); }
    std::atomic<uint8_t> wifiNVREditChannel{0};
    // Answers of the view's alerts: 304 removes the camera of wifiNVREditChannel unless
    // cancelled, 303 the IVS failure, 301 the LED panel's question; notification alerts are left
    // to the push handling.
    void handleAlertClick(int alertId, bool cancelClick) override;

    // ---- notifications (+Push.cpp). Main thread; phone only unless noted.
    bool canHandlePushNotification() override;
    void handlePushNotification(bool forced) override;
    void HandlePushUpgradeFW() override;
    // The first pictures of a recorder opened from a notification: its channel, then the
    // video view's transparency back.
    void PerformPushLiveSwitchCH();
    void PerformPushLiveRelayout();
    void PerformHideActivity();
    // Dismisses the view's one alert (log "VideoViewController CloseAlertView").
    void closeAlertView();
    // Tablet: the tile showing `item` is shown full size and switched to the notified channel
    // (at once, or 0.5 s after it was opened); NO when no tile shows the device.
    bool handlePushLive(const std::shared_ptr<AddrItem>& item) override;
    // A channel switch of a notification runs: a lone "video_ch" line is not sent then (the
    // login already opened that channel).
    std::atomic<bool> bPushCommand{false};
    // The notification alert answered (tags 300 and up; 301 without an LED panel).
    void answerNotificationAlert(bool cancelled);
    // Marks the next switch as the notification's and sends the channel command for it.
    void switchToPushChannel(int eventChannel);
    // Tablet: the full-size tile switched to `channel` (1-based).
    void switchToPushLiveChannel(int channel);
    // Stream thread, in the frame callback: `channel` of a Wi-Fi recorder without a camera (it
    // reports video loss and is a free channel) is drawn black, and back when it has one.
    void markWiFiNVRChannel(const AddrItem& item, int channel);

private:
    // getCurrentCHInfo:'s record, locked, and its channel index.
    app::LiveCHRef lockCurrentCH(int* channelIndex) const;
    mutable decode::LiveState currentState_;
    // A Wi-Fi recorder is shown to its supervisor: its free-channel and video-loss lists.
    bool wifiNVRShown(std::string* freeList, std::string* vlossList);
    std::atomic<uint64_t> wifiNVREmpty_{0};  // channels drawn black, bit n - 1 for channel n

public:
    // ------------------------------------------------------------------ state
    std::mutex lockThreadSync;
    std::mutex lockSnapshotSync;
    std::mutex lockWiFiNVRHandle;
    std::mutex audioPacketQueueLock;

    std::atomic<bool> bAutoClose{false};
    std::atomic<bool> bModifyAccountViewShow{false};
    std::atomic<bool> bReleaseView{false};
    std::atomic<bool> bAudioOn{false};
    std::atomic<bool> bAudioOpen{false};
    std::atomic<bool> bAudioShouldDiscard{false};
    std::atomic<bool> bAudioOutMode{false};
    std::atomic<bool> bSkipAudioCHStatus{false};
    std::atomic<bool> bNetworkChanged{false};
    std::atomic<bool> bRequestAccessMedia{false};
    std::atomic<bool> bLoginFailed{false};
    std::atomic<bool> bFirstRelogin{false};
    std::atomic<bool> bProcessCmd{false};
    std::atomic<int> iNetworkRet{1};
    std::atomic<int> curSingleIndex{0};
    std::atomic<int> audioPacketSize{0};
    std::atomic<int> audioPacketQueueSize{0};
    float fAniDuration = 0.3f;
    // The one alert the view shows at a time.
    bool bBaseAlertShow = false;
    std::shared_ptr<kit::AlertController> baseAlert;

    // Timers and their run flags (main thread).
    std::shared_ptr<kit::Timer> seqTimer, viewTimer, lifeTimer, pushTimer, hideTipTimer, haPoolingTimer,
        fontPoolingTimer;
    bool bSeqTimerRun = false, bTimerRun = false, bLifeTimeRun = false, bPushTimeRun = false,
         bHideTipTimerRun = false, bHaPoolingTimerRun = false, bFontPoolingTimerRun = false;
    // flag 0: the 1 s view timer (a relogin's watchdog); else the life timer of record 0.
    void createTimer(int flag) override;
    void viewTimerTick();
    void lifeTimerTick();
    void startLifeTimer(int seconds);
    // The one-shot push registration 0.5 s on, for a device with notifications on while the
    // application holds a token; never two.
    void startPushTimer();
    void pushTimerTick();
    static void invalidateTimer(std::shared_ptr<kit::Timer>& timer, bool& running);
    // The view's one alert with an OK button; `after` runs once it is answered. Not shown while
    // another is.
    void showBaseAlert(const std::string& message, std::function<void(VideoViewController&)> after);

    void setSubScreenFlag(int which, bool value);  // 0..8 in the order tested

    // ================================================================== channel selection and commands
    // The page shown (display mask) as a channel list, for the device shown (the tablet's single
    // tile); "" for a mask outside the page table.
    std::string cutModeToString(uint32_t mask) const override;
    // The channel count that decides the page of a mask (0 in a multi-device view).
    int maskDeviceChannels() const;
    void resetLayout() override;
    void updateSingleModeStatus() override;
    // A panel that is not open answers null; the Wi-Fi recorder's set-up page is the web page
    // in front; the bottom bar's state is in liveBar.
    // The feature bar (see VideoViewController+PTZ.cpp); tests may put their own in its place.
    virtual std::shared_ptr<PTZBarLink> ptzBar() const;
    virtual std::shared_ptr<BrowserLink> wifiNVRSetupPage() const;
    // The open audio panel (second panel 1900), or null.
    virtual std::shared_ptr<AudioChannelPanelLink> audioChannelPanel() const;
    // Opens or closes the drop menu (the menu button); see VideoViewController+Panels.cpp.
    virtual void toggleDropView();
    LiveBarState liveBar;
    bool bViewLiveCutInit2 = false;
    bool bViewOffset = false, bViewOffset2 = false;
    bool bScaleModeEnable = false;
    bool bDiskFull = false;
    bool tileSpinnersShown = false;  // the tiles' spinners were asked for by the first layout
    int iPTZTouchStatus = 0, iPushSwitchCH = 0;
    std::atomic<bool> bPTZFunctionPermit{false};

    // The dispatcher: every control's (action, parameter). Main thread.
    void sendDeviceCommand(int actionID, int params, int from, bool vibration, bool seq, bool autoMove) override;
    // Main thread: the end of a command worker (its result in iNetworkRet).
    void finishCmdThread(std::shared_ptr<liveview::CmdParamsObj> command);
    // Closes the view's one alert when it is up, without animation.
    void performDismissAlert();
    // The digital PTZ step of a channel (+StreamControl.cpp).
    virtual void handleEPTZCommand(int channelIndex, bool fromThread);
    // Action 2 (+Switch.cpp): a channel, page or layout; `gesture`: a finger on the strip chose it.
    virtual void switchCutModeCommand(int params, bool gesture);
    // While a second-level panel is open (portrait): the video area 30 points up, or back down.
    void animmationMoveView(bool up);
    // The door panel's page shows the door of `channel` (1-based).
    bool channelIsDoorContrl(int channel);
    // The entry's audio channel stored and marked on the audio panel.
    void updateNVRAudioSelect(const std::shared_ptr<AddrItem>& item);
    // The stream's audio channel is not followed for 10 s (a chosen one is on its way).
    void holdAudioCHStatus();
    // How action 2 with `target` reaches the device shown: its facts for switchUsesSession.
    static liveview::SwitchWayInput switchWay(const AddrItem& item, int viewFlag, int target);
    // The feedback icon of a command on the picture, at the last touch (VideoViewController+Touches.cpp).
    virtual void showPTZIcon(int action, int params, bool gesture);
    // The sender of the command workers' requests: the request engine, or a test's script
    // (null restores the engine).
    void setCommandSender(liveview::CommandSender sender);
    // Commands whose worker has not finished yet; bProcessCmd is set while it is above 0.
    int commandsInFlight() const { return commandsInFlight_.load(); }
    // Waits (bounded by the one clock) until no command worker runs; for teardown and tests.
    bool waitCommandsIdle(std::chrono::nanoseconds limit) { return workers_->waitIdle(limit); }
    // Worker thread: one command (cmdThread:); null takes iCmdActionID, iCmdIndex, bPTZGestureCmd.
    void cmdThread(std::shared_ptr<liveview::CmdParamsObj> command);
    std::atomic<int> iCmdActionID{0}, iCmdIndex{0};
    std::atomic<bool> bPTZGestureCmd{false}, bRotating{false}, bSkipEPTZStatus{false}, bPresetSet{false};
    std::atomic<uint16_t> xAMSpeed{0}, yAMSpeed{0};
    std::string cmdErrorMessage;  // main thread: the device's text of the last refusal
    // The messages finishCmdThread showed (alerts that were up already are not counted).
    std::vector<std::string> commandMessages;

    // ================================================================== device audio and talk
    // Sends "audio_ch" (0 mutes) on live channel `liveCH`.
    void muteAudio(int liveCH, int audioCH);
    // Applies bAudioOn: the device's audio channel on, or muted and the output closed.
    void audioSwitch();
    // Talk mode on (after the microphone permission) or off.
    void speakerCommand() override;
    void closeAudioOut() override;
    // The video view's talk switches: talk set up or ended; push-to-talk pressed or released.
    void audioOutSwitch(bool on) override;
    void audioOutActionSwitch(bool on) override;
    void updateAudioButtonWithSpeakerStatus(bool on);
    // Asks a running talk sender to stop (teardown).
    void stopTalk();
    // The talk sender, made on first use (audioOutController).
    std::shared_ptr<livecontrols::SpeakController> speakController();
    std::shared_ptr<livecontrols::SpeakController> audioOutController() const { return audioOutController_; }
    // Opens the talk connection: the request engine, or a test's (null restores the engine).
    void setTalkConnector(livecontrols::TalkConnector connector);

    // ================================================================== video frames and relogin
    // Members of the video frame callback and of the login outcome / relogin go here.
    void handleSuccessLoginMessage(const std::shared_ptr<MultiSubItem>& subItem);
    // The single device's stream came up: its audio, channel and source parameters.
    void chooseSingleStream(const std::shared_ptr<AddrItem>& item, bool muteOff);
    // The face-detect relogin failed: the capture screen is told.
    void handleFaceLoginFail();
    void handleReLoginMessage(const std::shared_ptr<MultiSubItem>& subItem);
    void handleAvOptionMessage(const std::shared_ptr<MultiSubItem>& subItem);
    void handleOkReloginMessage(const std::shared_ptr<MultiSubItem>& subItem) override;
    void handleFailReloginMessage(const std::shared_ptr<MultiSubItem>& subItem) override;
    // Main thread: the single device's relogin was stopped before its worker began it.
    void handleReloginNotRun();
    int handleVideo(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame, bool paced);

    // The session services of the frame callback and the relogin: the host's, when it offers
    // them (liveview::LiveSessionHost on the same object), else harmless defaults.
    liveview::LiveSessionHost& sessionHost() const;
    // The first picture of the single device (null) or of a multi-device tile was shown.
    void GetFirstFrameHandle(const std::shared_ptr<MultiSubItem>& subItem);
    // Starts a relogin of the single device (null) or of a tile; `full`: the whole login.
    void ReloginAction(const std::shared_ptr<MultiSubItem>& target, bool full);
    void resetMultiLoginStatus(const std::shared_ptr<MultiSubItem>& subItem, bool logout);
    // Channel lists of a shared session of more than 16 channels: the split shown, or one channel.
    std::string composeReloginCutModeCH() const;
    std::string composeReloginSingleModeCH(int subCH) const;
    void multiLoginAddLoginDisplayCH(const std::shared_ptr<AddrItem>& item, int channel);
    // A "video_ch" list rewritten so that the channels being recorded stay in the stream.
    void handleRecordCH(std::string& list) const;
    // The relogin queue and worker (made on first use); the single-login mode follows the view.
    ReloginObj& reloginWorker();
    void reloginForSingleMode(bool single);
    // Worker thread: one relogin of a tile, or of the single device (null).
    void reloginOne(const std::shared_ptr<MultiSubItem>& target, const std::atomic<bool>& stop);
    // Worker thread: the Live_Login of a relogin whose record is composed and its wait for the
    // handshake; true on success. `liteWait`: first wait for channel 1's last logout to end.
    bool reloginLogin(const std::shared_ptr<AddrItem>& item, live_login_info& info, int channelKey, int recordIndex,
                      bool liteWait, const std::atomic<bool>& stop);
    // Main thread: ends a recording the stream thread gave up (error, format change, channel).
    void cancelRecordOfSlot(int slot, bool otherChannel);
    // Main thread: shows the single view's frame rate.
    void updateLiveFrameRate();
    std::atomic<bool> bReloginForResolution{false};
    std::atomic<int> recErrIndex{-1};
    // Stream side of the single view: its first picture was handed on; its displayed rate.
    std::atomic<bool> bGetFirstImage_{false};
    std::atomic<int> iDispFrameRate_{0};

private:
    // Where a frame goes: the device, the multi-device tile (null for one device), the tile, the
    // decode slot and the live state record.
    struct FrameTarget {
        std::shared_ptr<AddrItem> item;
        std::shared_ptr<MultiSubItem> subItem;
        int tile = -1, slot = 0, recordIndex = 0;
        bool perChannel = false;  // one device whose session carries several channels
    };
    bool findFrameTarget(int channel, int subChannel, FrameTarget& target) const;
    void refuseFormat(const FrameTarget& target);
    void recordButtonFollowsFormat(const FrameTarget& target, int format);
    int countTileFrame(const FrameTarget& target);
    void countDownRelayTime(const FrameTarget& target);
    void recordFrame(const FrameTarget& target, const ZKV::_tagZKV_BITSTREAM_PROPERTIES& frame, int frameRate);
    std::vector<int> tilesOfTarget(const std::shared_ptr<MultiSubItem>& target) const;
    uint64_t recordedChannels() const;
    void stopViewTimer();
    std::shared_ptr<MultiSubItem> audioChannelOf(const std::shared_ptr<MultiSubItem>& target, bool currentOnly) const;
    void restoreAudioChannel(const std::shared_ptr<MultiSubItem>& target, bool currentOnly);
    liveview::FrameRate singleRate_;  // under lockThreadSync
    class ReloginLink;
    std::once_flag reloginOnce_;
    std::shared_ptr<ReloginLink> reloginLink_;

public:
    // ================================================================== end of that block

    // ================================================================== login-time queries
    // The first picture of the single device (null) or a tile is up: when the entry has query
    // bits and no query worker, marks it running and starts one 0.1 s later.
    void maybeStartCGIThread(const std::shared_ptr<MultiSubItem>& subItem);
    // startCGIThread: / cgiThread: (worker) / finishCGIThread: (main) for the single device
    // (null) or a multi-device tile.
    void startCGIThread(const std::shared_ptr<MultiSubItem>& subItem);
    void cgiThread(const std::shared_ptr<MultiSubItem>& subItem);
    void finishCGIThread(const std::shared_ptr<MultiSubItem>& subItem);
    // The Wi-Fi NVR screens' two requests on a query worker: 35 the access-point data (to the
    // set-up page), 3 the removal of the camera of `channel` (finisheRemoveDevice: follows).
    void startWiFiNVRRequest(int request, int channel);
    void finisheRemoveDevice(int result);
    // Query workers and command workers still running; for teardown and tests.
    int workersRunning() const { return workers_->running(); }

private:
    // What the query worker hands to finishCGIThread:.
    struct QueryOutcome {
        bool titlesChanged = false;
        std::optional<std::string> upgradeVersion;  // an upgrade to offer ("" while upgrading)
    };
    struct QueryTarget {
        std::shared_ptr<AddrItem> item;
        std::shared_ptr<MultiSubItem> sub;
        int channel = 0;  // live channel key: record channel - 1
        QueryOutcome outcome;
    };
    QueryOutcome queryOutcome_;  // main thread
    bool queryTarget(const std::shared_ptr<MultiSubItem>& sub, QueryTarget& target) const;
    // Runs `body` on a worker of its own that keeps the view alive and lets it go on the main
    // thread; counted in workers_ (command and query workers alike).
    void startViewWorker(std::function<void(VideoViewController&)> body);
    int queryRequest(const QueryTarget& target, int category, int action, void* in, void* ret);
    void runQueries(QueryTarget& target);
    bool queryLoginReply(QueryTarget& target);
    // Runs `fn` on the record's capability taken out of the record (not under the lock), then
    // puts it back; the alarm, door and free-channel parts stay in the record meanwhile.
    void withRecordCapability(int index, const std::function<void(ZKV::_tagZKV_Capability&)>& fn);

public:
    // ================================================================== channel queries
    // The capability asked again for the audio panel's NVR buttons (the phone form: the single
    // device); activity view and network mark on, then getDeviceCapThread: on a worker.
    void startGetDeviceCapThread();
    void getDeviceCapThread();
    void finishGetDeviceCapThread(int result);
    // The camera type, vendor and PTZ permission of a channel: `listChannel` >= 1 is the list
    // form (a settings screen's channel of the single device; its screen reads the data), else
    // the tile `sub`, else the single device's shown channel (cmdChannel).
    void startGetDeviceTypeThread(int listChannel, const std::shared_ptr<MultiSubItem>& sub);
    void getDeviceTypeThread(int listChannel, const std::shared_ptr<MultiSubItem>& sub);
    void finishGetDeviceTypeThread(int listChannel, const std::shared_ptr<MultiSubItem>& sub);

    // ================================================================== the feature bar
    // The login and the queries ask the bar to lay itself out again.
    void updatePTZButtonPosition() override;
    // The bar itself (its buttons, clicks and press-and-hold); made with the view's first use.
    std::shared_ptr<livecontrols::PTZPanel> featureBar() const;
    bool bPTZSwipeOn() const override { return ptzSwipeOn_; }
    void setBPTZSwipeOn(bool on) { ptzSwipeOn_ = on; }

private:
    class PTZLink;
    mutable std::once_flag ptzOnce_;
    mutable std::shared_ptr<PTZLink> ptzLink_;
    std::atomic<bool> ptzSwipeOn_{false};
    // What the bar reads of the view, the entry shown and its live state record.
    livecontrols::PTZBarFacts ptzBarFacts();

private:
    // The record and channel number a channel query works on; false when there is none.
    bool channelQueryTarget(int listChannel, const std::shared_ptr<MultiSubItem>& sub, QueryTarget& target,
                            int& channel) const;

public:

private:
    // The view after action 2 on a device whose channels come one by one: a layout shows the
    // page's tiles; a channel shows its tile alone (`current`: the channel shown alone, 1-based,
    // 0 none, -1 in a split).
    struct SwitchSubject;
    void showPerChannelLayout(const SwitchSubject& s, int tiles, uint32_t mask, int groupCount, int singleShown,
                              bool swipe);
    void showPerChannelSingle(const SwitchSubject& s, int t, uint32_t mask, int groupCount, int current, bool swipe,
                              bool gesture);
    void moveVideoForLayout(int target, int displayMode, int groupCount);
    // The swap animation of a swipe (curAnimationView 13), from the right for next, over the
    // phone's video area, or over the tablet's tile shown alone (`s`); NO when there is no area
    // to run it in.
    bool runChannelSwap(bool fromRight, const SwitchSubject* s = nullptr);
    void setNavigationTouches(bool enabled);
    void applyInitialLayout(const decode::InitialLayout& layout, bool spinners);
    void startCommandWorker(std::shared_ptr<liveview::CmdParamsObj> command);
    void stopTimers();
    void applyBarAppearance();
    void teardownSingle(const std::shared_ptr<AddrItem>& item);
    void teardownMulti(const std::shared_ptr<MultiItem>& multi);
    void resetVideoArea(bool groupWay);
    void removePanelsForNextVisit();
    void dropTile(MultiItem& multi, const std::shared_ptr<MultiSubItem>& target);
    void logoutChannel(int loginCH);
    // The tile holds no session any more: no channel, no record slot, not logged in.
    static void forgetTileSession(MultiSubItem& sub);
    void setLogoutEnd(int slot);
    std::shared_ptr<MultiSubItem> subItemForChannel(int channel) const;
    void closeAudioOutput();
    // Device audio back on after talk, unless a video-only phone device that can mute is shown.
    void restoreDeviceAudio();
    class TalkLink;
    std::shared_ptr<TalkLink> talkLink_;
    std::shared_ptr<livecontrols::SpeakController> audioOutController_;
    livecontrols::TalkConnector talkConnector_ = &livecontrols::connectWithRequestEngine;

    std::shared_ptr<LiveViewHost> host_;
    liveview::LiveSessionHost* session_ = nullptr;  // host_ as a session host, when it is one
    decode::_tagVIDEOCHANNELS* records_;
    void* token_ = nullptr;
    LiveClientCalls calls_;
    app::LiveInfoBlock liveInfo_;
    mutable std::array<decode::LiveState, app::kLiveInfoRecords> liveStates_;

    mutable std::mutex itemsLock_;  // curAddrItem_, curMultiItem_, entry_, audioOutput_, reloginObj_
    std::shared_ptr<AddrItem> curAddrItem_;
    std::shared_ptr<MultiItem> curMultiItem_;
    mutable std::shared_ptr<const decode::DeviceEntry> entry_;         // the last snapshot handed out
    mutable std::shared_ptr<const app::DVRCameraTable> entryTable_;  // the table its names come from
    std::shared_ptr<LiveAudioOutput> audioOutput_;
    std::shared_ptr<ReloginControl> reloginObj_;
    static constexpr int kFromCmdChannel = -1000;

    std::atomic<bool> bReadyShow_{false}, bCloseView_{false}, bViewAppear_{false}, bRTSPPlaybackMode_{false};
    std::atomic<bool> bLayoutReady_{false}, bInfoPanelShow_{false}, bDownloadPercent_{false};
    std::atomic<bool> bFaceDetectMode_{false};
    std::atomic<bool> bOpenAdvance_{false}, bOpenIVS_{false}, bOpenScenario_{false}, bOpenPushCH_{false},
        bOpenSystemInfo_{false}, bOpenSystemLog_{false}, bOpenFace_{false}, bOpenWiFiNVRAdd_{false},
        bOpenMoreInfo_{false};
    std::atomic<int> multiLoginThreadCount_{0};
    std::atomic<int> thermalProfileIndex_{0};
    std::atomic<uint32_t> displayCHMask_{0};
    std::atomic<int> recordCount_{0};
    std::atomic<int> curAnimationView_{0};
    bool bScrollBack_ = true;
    bool bViewDidInit_ = false;
    std::atomic<int> commandsInFlight_{0};
    std::shared_ptr<liveview::WorkerCount> workers_ = std::make_shared<liveview::WorkerCount>();
    mutable std::mutex commandLock_;  // commandSender_
    liveview::CommandSender commandSender_ = &liveview::sendWithRequestEngine;

public:
    // ================================================================== device status of the frames
    // Stream thread, inside the frame callback: the frame's status read into record
    // `recordIndex` (index -1 one device, else the multi-device tile); YES drops the frame.
    bool updateLiveStatus(const ZKV::_tagZKV_BITSTREAM_PROPERTIES& frame, int recordIndex, int index,
                          const std::shared_ptr<AddrItem>& item, const std::shared_ptr<MultiSubItem>& subItem,
                          MyPadVideoView* padView = nullptr);
    // Main thread: the refreshers one frame's status asked for (liveview::StatusRefresh bits).
    void applyStatusRefreshes(uint32_t posts, const std::shared_ptr<AddrItem>& item,
                              const std::shared_ptr<MultiSubItem>& subItem);
    // Main thread: the entry's FIELD_QUALITY rewritten after a frame-rate-control change.
    void updateFrameRateCtrlStatusDB(const std::shared_ptr<AddrItem>& item);
    // Refreshers run so far, by StatusRefresh bit (the panels that read the record when drawn
    // are only counted).
    int statusRefreshes(uint32_t refresh) const;
    std::array<std::atomic<int>, 32> statusRefreshCount{};

    // ================================================================== stream control
    // Main thread. Makes channel `channel` (1-based; in a multi-device view the sub item's
    // position) the live audio channel; `lockFlag`: close the previous output under
    // lockThreadSync.
    void audioCHCommand(int channel, bool lockFlag) override;
    // The Lite camera's other stream: logs out to log in again on the other path; YES when
    // started. handleKorvelLiteRelogin follows the logout.
    bool switchKorvelLiteResolution();
    void handleKorvelLiteRelogin();

    // ================================================================== recording of tiles
    // Main thread. Arms tile `index` (its file opens at the next key frame); a tile recording, or
    // whose last file is still closing, is left as it is.
    void startRecord(int index) override;
    void stopRecord(int index) override;
    // Every recording tile; quick (the caller holds lockThreadSync) without the view's marks.
    void stopAllRecord(bool quick);
    // Error stop with "Record is aborted!" (one alert at a time), and the quiet stop after frames
    // of another channel; both keep what was written.
    void cancelRecord(int index);
    void cancelRecord2(int index);
    // "<tile>&<text>": the tile's mark off and the text in the view's alert; "" the single mark.
    void updateRecordUIStatus(const std::string& message);
    std::atomic<uint32_t> recordCHMask_{0};
    std::vector<std::string> recordAlerts;  // the record alerts shown
    // lockThreadSync held: the tile's open file goes to a worker that closes it and saves it.
    void handOffStoppedRecording(int index);
    // How the device shown records, set with its first layout: 0 and 1 one stream (tile 0), 2
    // each tile on its own (record select). Main thread.
    uint8_t recordMode() const override { return uint8_t(liveBar.recordMode); }
    // The bottom bar's record button. disableRecord also drops a record selection and shows the
    // idle image; enableRecord enables it only for a device that may record (recordEnable).
    void disableRecord() override;
    void enableRecord();
    void disableKorvelLiteRecord() override;
    // Stream side: the format of the device shown can be recorded (its last answer).
    std::atomic<bool> bRecordButtonEnable{true};
    // A multi-device view showing one tile: the record button follows the tile's channel and stream.
    void updateMultiSingleRecord();
    // The page shown has a recording channel (the record masks); recordStatusValidFor36CH: for
    // devices of more than 16 channels, in single view the channel shown records.
    bool recordCHisDisplay() const;
    bool recordStatusValidFor36CH() const;
    // Per-channel streams after a switch: the record button follows the page (a swipe never
    // disables it) or the one channel `t` now shown.
    void updateRecordButtonForLayout(bool swipe);
    void updateRecordButtonForChannel(int t);

private:
    bool streamRecordable() const;  // the device shown may record its stream (switches)
    liveview::MultiRecordFacts multiRecordFacts(const MultiSubItem& sub, int index) const;
    void enableStreamButtonWhileRecording(bool enable);
    void recordButtonIdleWhenDone();
    void endRecording(int index);
    void saveRecordFile(int index);
    void closeRecordingFile(int recorderSlot);
    std::weak_ptr<VideoViewController> weakSelf();

public:
    // ================================================================== sub-screens (VideoViewController+SubScreens.cpp)
    // Openers answer NO, changing nothing, while the view closes or another sub-screen is open,
    // and when the host has no such screen. On the phone they stop the live stream first (it
    // comes back when the screen closes); the tablet's tile keeps streaming.
    void setSubScreenHost(std::shared_ptr<liveview::SubScreenHost> host);
    bool openAdvanceView();
    bool openIVSView();
    bool openScenario();
    void openSystemLog();
    // The per-channel push screen of the device shown (bOpenPushCH); its return path is
    // handlePushCHClose.
    bool openPushCH();
    void handlePushCHClose();
    // `lprMode`: the licence-plate list (the entry tapped decides), else faces.
    bool openFace(bool lprMode);
    void handleAdvanceClose();
    void handleIVSClose();
    void handleIVSFail();
    void handleScenarioClose();
    void handleSystemLogClose();
    void handleFaceClose(bool lprMode);
    void closeAdvance();
    void closeIVS();
    void closeScenario();
    void closePushCH();
    void closeSystemInfo();
    void closeSystemLog();
    void closeFace();
    void closeWiFiNVRAdd();
    // Face-detect mode for the capture screen `faceLive`: the device's live stream restarts on
    // its face profile, its pictures go to the screen, and the relogin's outcome is told to it
    // (handleLoginOK / handleLoginFail). closeFaceLiveStream ends the mode and the stream.
    void reloginForFace(std::shared_ptr<liveview::FaceLiveScreen> faceLive);
    void closeFaceLiveStream();
    std::shared_ptr<decode::FaceLiveLink> faceLiveView() const override { return faceLiveScreen_.lock(); }
    // The channels of the view go to the entry's cgiPlayCHStr (and cgiPlayShowCHStr over RTSP);
    // the phone then leaves for playback.
    void switchToPlayback(bool animated);
    void handleRTSPPlaybackDisplayChannel();
    std::shared_ptr<kit::ViewController> advanceController, scenarioRootController, sysLogController,
        faceListController, ivsController;
    // The capture screen while face-detect mode lasts (its owner is the navigation stack).
    std::weak_ptr<liveview::FaceLiveScreen> faceLiveScreen_;
    std::shared_ptr<kit::ViewController> pushCHController_;  // the per-channel push screen while open

    // ================================================================== panels (VideoViewController+Panels.cpp)
    // Row 1 of the information panel for relay and shared entries: the phone's single device
    // (null) reads the host's relay time.
    void updateNATTInfo(const std::shared_ptr<MultiSubItem>& subItem) override;
    std::string nattInfoText;  // the last row-1 text, for a panel opened later
    // The drop menu (tag 15) under the navigation bar and the information panel (tag 2) it
    // toggles. Closing the menu while both are shown closes the panel first.
    void closeDropView(bool animated) override;
    void toggleInfoPanel(bool closeDropAfter);
    bool bDropViewShow() const { return bDropViewShow_; }
    std::shared_ptr<livecontrols::DropMenuView> dropView;
    // The login-time queries are done: the menu's entries enabled again (only enabled).
    void enableDropEntriesAfterQueries();
    // Fills every line of the open information panel from the live record.
    void fillInfoPanel();
    // The open panel's row titles and places for the single device (its kind of connection).
    void retitleInfoPanel();
    // Row 5 of the open information panel: the displayed frame rate.
    void showInfoFrameRate();
    // The refreshers a frame's status asked for, applied to the open panels.
    void refreshOpenPanels(uint32_t posts);
    // The live info label: the device's own text (shown or hidden by its status), or for 5 s the
    // stream profile in use (the LED panel's profile change).
    void updateLiveCamInfo();
    void updateLiveCamInfo2(const std::shared_ptr<MultiSubItem>& sub);
    // What the LED and audio panels read of the entry shown and its live record.
    livecontrols::LedPanelFacts ledPanelFacts();
    livecontrols::AudioPanelFacts audioPanelFacts();
    // The bottom bar's talk test reads these facts of the device shown.
    livecontrols::AudioButtonInput talkButtonInput(bool enabled);
    // The LED panel (900) and audio panel (1900) while open, else null.
    std::shared_ptr<livecontrols::LedPanelView> ledPanel() const;
    std::shared_ptr<livecontrols::AudioPanelView> audioPanel() const;
    // Runs a LED panel mode switch that the panel state recorded.
    void switchLedMode(int mode);

    // ================================================================== playback in the live session (+RTSPPlayback.cpp)
    // Main thread: a playback control request as "playback_ctrl" lines on live channel 1.
    void sendRTSPPlaybackCommand(const RTSPPBInfo& request);
    void sendRTSPPlaybackPlay();
    // The first frame of a playback: the pending channels (action 11) or audio channel (9).
    void startRTSPPlayback();
    // The playback host that set the view in playback mode (its stop, the transport bar's 47).
    void setRTSPPlaybackHost(std::shared_ptr<liveview::RTSPPlaybackHost> host);
    // In playback mode the transport bar's tags (action 2) steer the playback: YES when taken.
    bool handleRTSPPlaybackTransport(int actionID, int params);
    // The end of a playback (the caller holds lockThreadSync): every slot's decoder closed and
    // given back, its pictures freed and its picture facts cleared; the live audio closed.
    void rtspPlaybackResetStatus();
    std::shared_ptr<livecontrols::InformationPanelView> infoPanel;  // while the panel is shown

private:
    bool subScreenFlag(int which) const;  // setSubScreenFlag's order
    bool beginSubScreen(int flag, std::shared_ptr<AddrItem>& entry);
    // Phone: pushed over the live view; tablet: a panel of the container.
    bool showSubScreen(liveview::SubScreen kind, const std::shared_ptr<kit::ViewController>& controller);
    void endSubScreen(int flag);
    void closeSubScreen(int flag, liveview::SubScreen kind, std::shared_ptr<kit::ViewController>& controller);
    void stopSingleStream(const std::shared_ptr<AddrItem>& entry);
    std::shared_ptr<liveview::SubScreenHost> subScreenHost_;
    std::atomic<bool> subScreenStoppedStream_{false};
    std::shared_ptr<liveview::RTSPPlaybackHost> rtspPlaybackHost_;
    class PanelLink;
    std::shared_ptr<PanelLink> panelLink_;
    // The drop menu, information, LED and audio panels registered in the factory.
    void registerControlPanels();
    bool bDropViewShow_ = false;
    bool menuAnimating_ = false;  // the drop menu slides or the information panel fades
    std::optional<livecontrols::DropLoginEnables> dropLoginEnables_;
    void showDropMenu(bool show, bool animated);
    void fillInfoPanelForTile(livecontrols::InformationPanelView& panel);
    void refreshTileRows(livecontrols::InformationPanelView& panel, const MultiSubItem& sub, uint32_t posts);
    // The multi-device view's sub item shown alone (curSingleIndex), or null.
    std::shared_ptr<MultiSubItem> singleSubItem() const;
    kit::Rect dropMenuFrame(bool shown);

public:
    // ================================================================== panels and the bottom bar
    // (VideoViewController+Toolbar.cpp) Main thread. Panels are made by id through livePanels();
    // an id without a real panel gets a stand-in.
    livecontrols::LivePanelFactory& livePanels() { return livePanels_; }
    void loadToolbar(int tag);
    void removeToolbar(int tag);
    // The panel of `tag` that loadToolbar: made and is still there, or null.
    std::shared_ptr<kit::View> toolbar(int tag) const;
    void toggleSecondPanel(int panel, bool animated) override;
    void toggleThirdPanel(int panel, int mode);
    void removeSecondPanel(bool animated) override;
    void removeThirdPanel(bool closeHAView);
    int getSecondPanel() const override { return panelState_.getSecondPanel(); }
    int getThirdPanel() const override { return panelState_.getThirdPanel(); }
    bool bAnimation() const { return panelState_.bAnimation(); }
    const livecontrols::PanelState& panelState() const { return panelState_; }
    void closeRecSelect(bool apply) override;
    void updateCHPanelButtonEnable(int index, bool enable) override;
    // The channel panel's buttons as last set (1-based), kept while no channel panel is open.
    bool chPanelButtonEnabled(int index) const;
    void updateLivePanelButtonEnable(int button, bool enable) override;
    bool isPTZScrolling() const override;
    // The bottom bar (tag 16), made with the screen; applyLiveBar shows liveBar on it.
    std::shared_ptr<livecontrols::LivePanelView> livePanel;
    // The record selection's confirm bar, directly above the bottom bar while the selection is on.
    std::shared_ptr<livecontrols::RecordPanelView> recordPanel;
    void toggleRecordPanel(bool on);
    void applyLiveBar();
    // The channel panel (1800) while open, else null; what it reads of the device shown; the
    // shown channel marked on it.
    std::shared_ptr<livecontrols::CHPanelView> chPanel() const;
    livecontrols::ChannelPanelFacts chPanelFacts();
    bool chButtonAvailable(int n);
    void markShownChannel();
    // To the open audio panel, else to the multi-device view.
    void updateMultiLoginAudioStatus(int index, bool flag);
    // The channel sequence (VideoViewController+Sequence.cpp): `single` steps through the
    // channels in single view. seqActionTimer runs one step.
    void startSequence(bool single);
    void seqActionTimer();
    bool bSingleSeq = false, bSeqFirstCH = false;
    // Runs what the touch handler gave out: dispatcher sends, auto-move steps on cmdQueue (one
    // command worker at a time, in order; counted with the other workers), lightweight-camera
    // words.
    void runGestureCalls(const std::vector<livecontrols::GestureCall>& calls);
    // Made on first use (main thread).
    kit::OperationQueue& cmdQueue();

private:
    class BarLink;
    class CutLink;
    class ChLink;
    std::shared_ptr<ChLink> chLink_;
    void installLivePanel(const decode::VideoEnvironment& env);
    void installPTZPanel();
    // The panels of this folder's own (the split panel) registered in the factory.
    void registerOwnPanels();
    livecontrols::SplitInput splitInput();
    std::shared_ptr<CutLink> cutLink_;
    std::unique_ptr<kit::OperationQueue> cmdQueue_;
    kit::Rect toolbarFrame(int tag);
    double barTop(const decode::VideoEnvironment& env);
    kit::Rect videoAreaFrame();
    // Runs the panel operations the panel state recorded.
    void runPanelOps();
    void showPanelState(bool animated, int closing);
    void runRecordSteps(const std::vector<livecontrols::RecordStep>& steps);
    livecontrols::RecordContext recordContext() const;
    livecontrols::PanelState panelState_;
    livecontrols::LivePanelFactory livePanels_;
    std::map<int, std::shared_ptr<kit::View>> toolbars_;
    std::shared_ptr<BarLink> barLink_;
    std::array<bool, 65> chPanelEnabled_{};

public:
    // ================================================================== snapshots
    // Main thread. Saves what the view shows to the album on a worker: each shown channel of a
    // device whose channels come one by one, each tile of a multi-device view, else the one
    // picture; channels with video loss, hidden covert channels and oversized pictures give
    // none. A run already under way is not started again.
    void snapshotAction() override;
    // Pictures the run has still to take.
    std::atomic<int> iSnapShotleftCount{0};
    std::atomic<bool> bSnapshotRun{false};

private:
    struct SnapshotPass {
        int tile = -1;         // tile of the video area; -1: the whole video area
        int recordIndex = -1;  // live state record of the pass's device, -1 none
        int channel = 0;       // the device's channel (1-based) for recorders, else 0
    };
    std::vector<SnapshotPass> snapshotPasses() const;
    std::vector<uint8_t> snapshotPicture(const SnapshotPass& pass) const;
    void snapshotThread(std::vector<SnapshotPass> passes);
    void finishSnapshotThread();

public:

    // ================================================================== touches on the video
    // (VideoViewController+Touches.cpp) Main thread, phone. The touches the tiles and the area's
    // recognisers pass on drive the touch state machine; its calls run through runGestureCalls.
    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesMoved(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesCancelled(const kit::TouchSet& touches, const kit::Event& event) override;
    // What the touch code reads now of the device, channel and tiles shown.
    livecontrols::GestureContext gestureContext();
    // Runs 1.0 s after a tap that may be a click (a second tap makes it a double tap).
    void handleSingleClick();
    const livecontrols::TouchGesture& touchGesture() const { return touchGesture_; }

private:
    // phase: 0 began, 1 moved, 2 ended, 3 cancelled.
    void feedGesture(int phase, const kit::TouchSet& touches, const kit::Event& event);
    bool touchOverPanel(const kit::TouchSet& touches);
    void runTouchCalls();
    livecontrols::TouchGesture touchGesture_{livecontrols::GestureContext{}};
    std::shared_ptr<kit::Timer> singleClickTimer_;

public:
    // ================================================================== rotation (+Rotation.cpp)
    // Main thread, phone. Every orientation; the status bar hides in landscape.
    unsigned supportedInterfaceOrientations() const override;
    bool prefersStatusBarHidden() const override;
    void viewWillTransitionToSize(kit::Size size, kit::TransitionCoordinator& coordinator) override;
    void viewWillRotate(kit::Size size);
    void viewWillAnimateRotate();
    void didRotate();
    // Landscape: slides the side bar (the bottom bar as a column) in or out.
    void toggleLivePanel() override;
    bool bLivePanelShow = false;  // the side bar is shown (landscape)
    bool permitsRotation() const override;
    bool isAnimating() const override;
    bool isLandscapeNow() const;

private:
    void layVideoOut(const kit::Rect& area);
    kit::Rect sideBarFrame(bool shown);
    kit::Rect sidePanelFrame(bool shown);
    static bool secondLevel(int tag);  // a panel of the bottom bar (8, 17, 1800, 1900)

public:
    // ================================================================== the playback clock (+RTSPPlayback.cpp)
    // Main thread. While playback inside the live stream brings no frames (bVlossOrVLock), the
    // shown time runs on by one second a second within the requested day.
    void createRtspTimer();
    void closeRtspTimer();
    void rtspPlayTimerTick();
    std::shared_ptr<kit::Timer> rtspPlayTimer;
    bool bRTSPPlayTimerRun = false;

private:
    // Playback frames (+Frame.cpp): the position report, under lockThreadSync; the first frame
    // of a playback is handled once.
    void reportPlaybackFrame(const ZKV::_tagZKV_BITSTREAM_PROPERTIES& frame);
    liveview::PlaybackReportState playbackReport_;
    std::atomic<bool> bPlaybackFirstFrame_{false};

public:
    // ================================================================== multi-device views (+Multi.cpp)
    // Main thread. The view's tiles as the video area reads them; an entry handed out stays valid
    // (and is refreshed in place) while the view shows the same multi-device view.
    const decode::MultiSubEntry* multiSubItem(int index) const override;
    int multiSubItemCount() const override;
    // Action 2 in a multi-device view, under the dispatcher's lockThreadSync.
    void switchMultiCutMode(int params, bool gesture);
    // The 2-s view timer of a multi-device view whose tiles have a limited viewing time.
    void createMultiViewTimer();

private:
    void sendMultiChannelSets(MultiItem& multi, int target, bool layout, uint32_t mask);
    void resetMultiAudioButton(bool enabled, bool singleImage);
    std::shared_ptr<const decode::DeviceEntry> subDeviceEntry(const std::shared_ptr<AddrItem>& item) const;
    mutable std::array<decode::MultiSubEntry, decode::kVideoChannelCount> subEntries_{};
    mutable std::map<const AddrItem*, std::shared_ptr<decode::DeviceEntry>> subDevices_;  // under itemsLock_

public:
    // ================================================================== tablet tiles (+Pad.cpp)
    std::mutex& padLockThreadSync() override { return lockThreadSync; }
    app::LiveCHRef liveRecord(int loginCH) override;
    LiveViewHost* padHost() const override { return host_.get(); }
    liveview::LiveSessionHost* padSessionHost() const override { return &sessionHost(); }
    // The wall of tiles (the tablet's live panel); null on the phone.
    // A wall set from outside (a test's stand-in) comes before the live view's own.
    liveview::PadWallLink* wall() const override {
        liveview::PadWallLink* set = padWall_.load();
        return set ? set : ownWall_.load();
    }
    void setPadWall(liveview::PadWallLink* wall) { padWall_.store(wall); }
    // The live view's own wall once initPadView built it (tablets), else null.
    PadLiveWall* padLiveWall() const;
    // initPadView: builds the wall of tiles in place of the phone's video area; once.
    void initPadView();
    void viewDidLayoutSubviews() override;
    // The tablet answers of the video area, from the wall.
    bool getTitleShowFlag() const override;
    int getCurrLevel() const override;
    std::shared_ptr<decode::PadTileLink> getSingleView() const override;
    bool getRatioStatus() const override;
    std::shared_ptr<decode::PadTileLink> getAudioView() const override;
    void setAudioView(std::shared_ptr<decode::PadTileLink> tile) override;

    // ---- tile sessions
    // The tile logged in on `loginCH`, or null. Any thread.
    std::shared_ptr<MyPadVideoView> getPadLoginView(int loginCH) const;
    void startPadLoginThread(const std::shared_ptr<MyPadVideoView>& tile) override;
    void reloginForPad(const std::shared_ptr<MyPadVideoView>& tile) override;
    int liveLogout(int loginCH, int manualFree) override;
    void setLiveParameter(int loginCH, const std::vector<std::pair<std::string, std::string>>& kv) override;
    int closePadTileScreens(bool all) override;
    void presentPadAlert(const std::string& title, const std::string& message) override;
    void writePadEntry(const std::shared_ptr<AddrItem>& item, int mode) override;
    void removeDeletedPadEntry(const std::shared_ptr<AddrItem>& item) override;
    // Event thread: hands a tablet's session event to its tile; true when it was the tablet's.
    bool handOffPadEvent(int channel, int event, void* data);
    // Relogin worker: one relogin of a tile.
    void reloginPadOne(const std::weak_ptr<MyPadVideoView>& tile, const std::atomic<bool>& stop);

    // ---- tile frames
    // Stream thread, under lockThreadSync: a video frame of a tablet tile's session (login
    // channel `channel`), outside playback.
    int handlePadVideo(int channel, const ZKV::_tagZKV_BITSTREAM_PROPERTIES& frame);
    // Main thread: the information panel's resolution for the tile shown alone.
    void padResolutionChanged(MyPadVideoView& tile);
    bool storeFrameFacts(int recordIndex, const AddrItem& item, const ZKV::_tagZKV_BITSTREAM_PROPERTIES& frame,
                         int shownHeight, bool playback);
    // What the status update reads of a tablet tile: whether it is the single tile shown large,
    // its layout and permission flags, and its own channel records for the marks.
    void padStatusView(MyPadVideoView& tile, liveview::StatusView& v, decode::_tagVIDEOCHANNELS*& marks) const;

    // ---- tile recording and audio (+PadRecord.cpp)
    void savePadRecordFile(int recSlot) override;
    void addPadRecordCount(int delta) override { recordCount_ += delta; }
    bool padDiskFull() const override { return bDiskFull; }
    void setPadDiskFull(bool on) override { bDiskFull = on; }
    bool padPTZPanelOpen() const override;
    void enablePadPTZStreamButton(bool on) override;
    void showPadRecordAlert(const std::string& message) override;

    // ---- tile device data and touches
    void padAudioCHCommand(const MyPadVideoView& tile, int channel, bool lockFlag) override;
    void padDeviceDataApplied(const MyPadVideoView& tile) override;

private:
    std::atomic<liveview::PadWallLink*> padWall_{nullptr};
    std::unique_ptr<PadLiveWall> padLiveWall_;
    std::atomic<liveview::PadWallLink*> ownWall_{nullptr};  // padLiveWall_ once built
    friend class PadLiveWall;

public:
    // ================================================================== tablet bottom bar
    // The bar along the bottom of the tablet's wall, made with the wall; null on a phone.
    // Main thread.
    std::shared_ptr<LivePanelViewForPad> padBottomBar() const { return padBottomBar_; }
    void setPadBottomBar(std::shared_ptr<LivePanelViewForPad> bar) { padBottomBar_ = std::move(bar); }

private:
    std::shared_ptr<LivePanelViewForPad> padBottomBar_;

public:
    // ================================================================== tablet: sub-screens and panels in the container
    // (+PadPanels.cpp) The screens opened over the live view are panels of the root container.
    // The root container (the delegate's bkController) on a tablet, else null.
    std::shared_ptr<BKController> padRoot() const;
    // dropConnect: of the tile shown alone: the screen covering it closes, the first one open in
    // the order advanced settings, analytics, rules, push channels, system log, system
    // information, face, Wi-Fi recorder add, more info.
    void closeCoveringSubScreen();
    // The more-info page is taken down with the advanced settings; alone it closes nothing.
    void closeMoreInfo() {}
    // A relay report changed the allowance `holder` of a tile: row 1 of the information panel
    // follows when that tile is the one shown alone.
    void updatePadNATTInfo(const NATTQuotaState* holder);

private:
    // Lays an opened screen over the container as its panel (in its own navigation controller,
    // at its panel's frame); false when the container takes none.
    bool showPadSubScreen(liveview::SubScreen kind, const std::shared_ptr<kit::ViewController>& controller);
    // Whether a screen could be laid over the container now (a container with no panel open).
    bool padRootTakesPanel() const;
    // The return path's tablet half: the bar's button deselected and the screen's panel closed
    // when it is still the open one (`controller`, or the container's slot for the screen).
    void endPadSubScreen(liveview::SubScreen kind, const std::shared_ptr<kit::ViewController>& controller);
    // The information panel's frame and lines on a tablet: the tile shown alone.
    kit::Rect padInfoPanelFrame(kit::Size panel);
    void fillInfoPanelForPadTile(livecontrols::InformationPanelView& panel);
    void refreshPadTileRows(livecontrols::InformationPanelView& panel, MyPadVideoView& tile, uint32_t posts);
    // The container's bit 64 while a panel of the live view moves.
    void setPadPanelAnimation(bool on);
    std::atomic<bool> padFaceLPR_{false};  // the face screen open is the licence-plate list

public:
    // ================================================================== tablet: playback from a tile

private:
    // (state of the above)

public:
    // ================================================================== tablet: controls of the single tile (PTZ, audio, channels, gestures)
    // The panels, the feature bar and the talk button act on the tile shown alone (padSingleView).
    // The video area the talk button and the feature bar's zoom belong to: the tile shown full
    // size on a tablet, myView on the phone.
    decode::VideoView* controlArea() const;
    // The panels' and the feature bar's questions answered for the tile shown full size.
    void padSplitInput(livecontrols::SplitInput& in);
    void padChannelPanelFacts(livecontrols::ChannelPanelFacts& f);
    bool padChannelAvailable(int n);
    void padAudioPanelFacts(livecontrols::AudioPanelFacts& f);
    // `list` holds the text the answer's per-channel list points into.
    livecontrols::AudioChannelFacts padAudioChannelFacts(int n, std::string& list);
    // Channel n's facts for the audio panel from a device, its OSD status and its live record
    // (null: none); `list` keeps the record's per-channel audio list the facts point into.
    static livecontrols::AudioChannelFacts audioChannelFacts(const AddrItem& item, int n, uint8_t osdStatus,
                                                             const app::_tagZKV_LiveCH* record, std::string& list);
    // The listen switch: the tile shown full size is the audio tile (on) or no tile is (off).
    bool padListening() const;
    void padListenSwitch(bool on);
    int padActiveAudioChannel() const;
    // The audio channel of the tile shown full size; the tile's own skip flag holds the
    // stream's reports off for 10 s on recorders with per-channel audio.
    void padSingleAudioCHCommand(int channel);
    void resetAudioStatusVariable(const std::shared_ptr<MyPadVideoView>& tile);
    void holdTileAudioCHStatus(const std::shared_ptr<MyPadVideoView>& tile);
    // Digital zoom of the tile shown full size, on its session; its own skip flag for 3 s.
    void padEPTZCommand(int channelIndex, bool fromThread);
    // The lightweight camera's stream switch: the tile shown full size logs in again on its
    // other stream; false when it cannot (recording, not live, unknown path).
    bool padSwitchLiteStream();
    void setViewTouches(bool on) override;
    // setPtzButtonStatus of the tablet: at level 1, the tile in single view with PTZ permitted,
    // a valid capability: the channel's auto move and focus zone go off and the feature bar
    // shows the channel's IR, LED, alarm-out, focus-zone, digital and electronic zoom states.
    void padPtzButtonStatus();

private:
    void registerPadPanelsOnce();
    bool padPanelsRegistered_ = false;

public:
    // ================================================================== tablet: live state and tile sessions
    // (VideoViewController+PadState.cpp) Main thread unless noted.
    // The wall's tile shown alone (level 1), or null. Any thread.
    std::shared_ptr<MyPadVideoView> padSingleView() const;
    // dropConnect: for a tablet tile whose tunnel dropped. A tile out of relay time or data, or
    // with 1 to 15 s of relay time left, closes itself (its lifeTimer); otherwise, shown alone,
    // it loses the screen that covers it.
    void dropConnectTile(const std::shared_ptr<MyPadVideoView>& tile);
    // A tile's session starts (its login thread): the tile lays itself out for its entry; the
    // record of an entry that draws its own video loss says so.
    void viewLiveInitDisplayForTile(const std::shared_ptr<LoginTileLink>& tile) override;
    // The tunnel's reports on the tablet: the wall's sixteen tiles in position order, each its
    // device's relay allowance holder (`single`: the tile shown alone), while one of them is
    // connected, else none (any thread); the tile holding `quota` had its tunnel dropped (main
    // thread; the pointer is only compared).
    struct TunnelTile {
        std::shared_ptr<AddrItem> item;
        NATTQuotaState* quota = nullptr;
        bool single = false;
    };
    std::vector<TunnelTile> padTunnelTiles() const;
    void dropConnectTunnelTile(const NATTQuotaState* quota);
    // The first open covering screen, in the order advanced, analytics, rules, push channels,
    // system log, system information, face, Wi-Fi recorder add, more info, taken down.
    void closeCoveringScreen();

private:
    // What action 2 switches: the phone's device in myView on live channel 1 and record 0, or
    // the tablet's tile shown alone with its own channel records, its login channel and record.
    struct SwitchSubject {
        std::shared_ptr<AddrItem> item;
        decode::VideoView* view = nullptr;
        decode::_tagVIDEOCHANNELS* slots = nullptr;
        std::shared_ptr<MyPadVideoView> tile;  // null on the phone
        int recordIndex = 0, liveChannel = 1;
    };
    // False when nothing is shown alone to switch.
    bool switchSubject(SwitchSubject& s) const;
    // The wall's tile holding `quota`, or null.
    std::shared_ptr<MyPadVideoView> tunnelTile(const NATTQuotaState* quota) const;
    // A layout key (4, 9 or 16 tiles) the device took by command worker: a device that switches
    // channels in its stream leaves the channel it showed alone ("video_ch" 0 on its session).
    void leaveSingleChannelAfterKey(int code);
    uint32_t subjectMask(const SwitchSubject& s) const;
    void setSubjectMask(const SwitchSubject& s, uint32_t mask);
    // Tile k of the subject stopped (its decoder or its buffers freed) or started.
    void stopSubjectSlot(const SwitchSubject& s, int k);
    void startSubjectSlot(const SwitchSubject& s, int k);
    // The device's stream may be recorded after a switch: H.264, H.265 decoded in hardware, or
    // a recorder that records whatever it streams.
    bool subjectRecordable(const SwitchSubject& s) const;
    // The tablet's record button after a switch: the bar's record mode follows the page or
    // channel `t` (-1: the page) and the tile's record function follows what may be recorded.
    void padRecordButtonAfterSwitch(const SwitchSubject& s, int t, bool swipe);

public:
    // ================================================================== tablet: the wall against devices

private:
    // (state of the above)

public:
    // ================================================================== relay, preset and talk panels
    // (VideoViewController+Relay.cpp)
    void registerRelayPanels();
    // The open relay panel (third panel 2600) and preset panel (3000), or null.
    std::shared_ptr<livecontrols::LiveRelayView> relayPanel() const;
    std::shared_ptr<livecontrols::YEQLivePresetView> presetPanel() const;
    // updateLiveAlarmOut: with the view itself: the open relay panel shows the device's status.
    void updateLiveAlarmOutForRelay();
    // A relay or preset panel closing (closeView).
    void closeRelayPanel(int tag);
    // The information panel's audio row, when shown: "ON" or "OFF" as the device audio is.
    void updateInfoAudioRow();
    // (relay)
private:
    class RelayLink;
    class PresetLink;
    std::shared_ptr<RelayLink> relayLink_;
    std::shared_ptr<PresetLink> presetLink_;
    // The audio callback's decoded packet, reused: no allocation per packet once it has grown.
    std::vector<uint8_t> audioPcm_;
    // The open third panel, its mode and whether the LED panel object exists, as the stream
    // thread's status interpreter reads them.
    std::atomic<int> shownThirdPanel_{0}, shownThirdMode_{0};
    std::atomic<bool> shownLedPanel_{false};

public:
    // ================================================================== image-settings menu
    // (VideoViewController+Zirk.cpp)
    void registerZirkPanel();
    // sendZirkCommand:withDataString: one change of `item` (marked changed, sent with the code and
    // value it has now), or with no item the reset text `data`, through a command worker.
    void sendZirkCommand(ZKV::_tagZKV_ZirkItem* item, const std::optional<std::string>& data);
    // The shown channel's capability row when its record and index exist, else null. Main thread.
    ZKV::_tagZKV_CapabilityCH* zirkChannelRow();
    // Whether the image-settings menu has a page for `category` of the shown channel (what its
    // initMode: answers), so that a NO keeps panel 2100 closed.
    bool zirkModeAccepted(int category);
    // The panel's mode step: the open menu shows `category`, or the panel closes on a NO.
    void switchZirkMode(int category);
    // The reset's finishing: on success the tree takes its defaults back and the bar's reset
    // button is disabled; the message follows the result.
    void finishZirkReset(int result);
    // The feature bar's EPTZ button (314) shows the shown channel's EPTZ state.
    void showEPTZButton();
    // The feature bar's reset confirmation ("Recover Zirk modification?", Yes and No).
    void presentZirkResetAlert(std::function<void(bool yes)> answer);

private:
    class ZirkLink;
    std::shared_ptr<ZirkLink> zirkLink_;
    // (zirk)

public:
    // ================================================================== door panel
    // (VideoViewController+Door.cpp)
    void registerDoorPanel();
    // The open door panel (third panel 2700), or null.
    std::shared_ptr<livecontrols::YEQLiveDoorView> doorPanel() const;
    // The end of the login-time queries: an open door panel builds its pages again.
    void finishQueriesForDoors();
    // The door rename of door `door` (0-based) failed on the device (the command worker's
    // failure path, on the main thread).
    void handleUpdateNameFailResult(int door);
    // The door panel has slid in: it prepares itself once.
    void doorPanelSlidIn();
    // The door name's conversion to a bitmap; empty: the font page (tests put a page double).
    std::function<void()> fontConversion;

private:
    class DoorLink;
    std::shared_ptr<DoorLink> doorLink_;
    bool doorSlidingIn_ = false;  // the door panel opens in the running panel animation
    // (door)

public:
    // ================================================================== web views of the live view
    // (VideoViewController+WebViews.cpp)
    // The end of the login-time queries: the home-automation page is set up.
    void finishQueriesForHA();
    // The home-automation strip (tag 11): the device's own page, polled while shown.
    void initHAView();
    void toggleHAView();
    void closeHAView();
    // The strip exists and its page finished its first load (its bar button may be enabled).
    bool getHALoadStatus() const { return haWebView && bHAViewCtrl && bHaWebFirstLoad; }
    void enableHAButton();
    void HAReInit();
    void haPoolTimer();
    void RefreshHAStatus();
    // Fades the strip in (0.5 s) or out (1.0 s); other tags do nothing.
    void switchLandscapePanel(bool show, int tag);
    // The lightweight camera's PTZ page: loaded once per single-device set-up, hidden.
    void ptzWebViewInit();
    void closePtzWeb();
    void sendKorvelLitePtzCmd(const std::string& verb);
    // The door name rendered into a bitmap font by the font page, for the door panel.
    void fontWebViewInit();
    void fontPoolTimer();
    void handleFontMsg(bool ok, const std::optional<std::string>& msg);
    // The view goes: every page and its polling ends.
    void closeWebViews();

    std::shared_ptr<kit::WebView> haWebView, ptzWebView, fontWebView;
    bool bHAViewCtrl = false, bHaWebFirstLoad = false, bHAViewShow = false, bPtzWebLoad = false;
    int webLeft = 0, webTop = 0, webWidth = 0, webHeight = 0;
    // A font page that gives no bitmap by then has failed (program clock).
    compat::Nanos fontPageLimit = std::chrono::seconds(10);

private:
    class WebPages;  // the pages' navigation delegate
    // The single device offers its home-automation page and it landed.
    bool haPageWanted();
    void haPageLoaded();
    void ptzPageLoaded();
    void fontPageLoaded();
    void webPageFailed(kit::WebView& page);
    std::shared_ptr<kit::WebView> makeHiddenPage(const char* resource, const kit::WebViewSettings& settings);
    std::shared_ptr<WebPages> webPages_;
    std::shared_ptr<kit::Timer> fontDeadline_;
    bool haPolling_ = false, fontPolling_ = false;  // a synchronous read runs the loop meanwhile
    // (web)

public:
    // ================================================================== JPEG-stream devices
    // (VideoViewController+Jpeg.cpp)
    // The legacy stream's callback record: GetJpegBitstream, GetJpegAudioBitstream and
    // JpegCallError with the view's token.
    tagStreamCallbacks jpegCallbacks() const override;
    // The frame callback of a JPEG-stream device (stream library threads): the frame record is
    // valid during the call only.
    static void GetJpegBitstream(int channel, const tagStreamFrame* frame, void* user_data);
    static void GetJpegAudioBitstream(int channel, const tagStreamAudioFrame* frame, void* user_data);
    static void JpegCallError(int channel, int code, int value, void* user_data);
    void handleJpegVideo(int channel, const tagStreamFrame& frame);
    // The frame's status into the device's live record (record of the tile's login, or the
    // first); called under lockThreadSync by the frame callback.
    void updateVarnexLiveStatus(const tagStreamFrame& frame, MyPadVideoView* padView);
    // The phone's JPEG stream (the login thread sets it, teardown stops it). Any thread.
    std::shared_ptr<class JpegStreamController> jpegStreamController() const;
    void setJpegStreamController(std::shared_ptr<class JpegStreamController> controller);
    // Stops the phone's JPEG stream and forgets it; returns once no callback of it runs.
    // Main thread, never under lockThreadSync (the callbacks take it).
    void stopJpegStream();

private:
    void handlePadJpegVideo(int channel, const tagStreamFrame& frame);
    // The tablet tile's frame rate, counted per frame; its refresh is posted. Answers the rate.
    int countPadTileFrame(const std::shared_ptr<MyPadVideoView>& tile, int divisor, bool alone);

    mutable std::mutex jpegStreamLock_;
    std::shared_ptr<class JpegStreamController> jpegStreamController_;  // under jpegStreamLock_
    // (jpeg)

public:
    // ================================================================== status refreshers
    // (VideoViewController+Status.cpp)
    // Main thread. The PTZ permission the frames decided: withdrawn, the bar's commands go; granted,
    // a recorder channel's camera is asked for once, else its PTZ facts apply at once.
    void updatePTZPanelStatus();
    // The bottom bar's remote-playback look follows the device's playback status.
    void updatePlaybackPanelStatus();
    // The frame-rate-control button follows the entry's bFrameCtrlOff (phone: the entry is saved).
    void updateFrameRateCtrlStatus(const std::shared_ptr<AddrItem>& item);
    // Buttons that show the shown channel's state (only with one channel shown and PTZ permitted):
    // alarm output 313 (and the LED panel's duration mode), IR 302 (and its intensity mode),
    // LED 1003 (and its level mode), manual record 300, face 308 enabled, focus zone 1007, auto
    // move, EPTZ 314 of a recorder channel.
    void updateLiveAlarmOut();
    void updateLiveIRControl();
    void updateLiveLED();
    void updateLiveManualRecord();
    void updateFaceStatus();
    void updateLiveFocusZone();
    void updateLiveAutoMove();
    void updateNVREPTZStatus();
    void updateMultiEPTZStatus(const std::shared_ptr<MultiSubItem>& sub);
    // The channel panel's loss, cover and deny marks (a multi-device view's device: `item`).
    void updateDVRCHStatus();
    void updateDVRCHStatus2(const std::shared_ptr<AddrItem>& item);
    // A recorder's audio channels changed: its capability is asked again for the audio panel.
    void updateNVRAudioStatus();
    // Digital PTZ of a recorder's record stream acts on the recorder too: said once per entry.
    void showNVRDPTZAlert();
    // The open information panel's firmware line from the device record.
    void updateFMVersion();
    // After the first frame: the entry's stream settings go to the device (on a worker).
    void updateResolution(const std::shared_ptr<AddrItem>& item);
    // The notice showNVRDPTZAlert puts over the window.
    std::shared_ptr<kit::Banner> dptzBanner;

    // finishCmdThread: what a command that the device took (result 1) or refused changes on
    // screen: the buttons and panels that show the state it switched; a failed level command
    // (7 with 311, 316 or 317) stops the open LED panel's repeating send.
    void refreshAfterCommand(int action, int params);
    void refreshAfterFailedCommand(int action, int params);

private:
    void updateResThread(const std::shared_ptr<AddrItem>& item);
    // Login-time queries: a thermal camera's colour bar into the backup folder.
    void queryThermalColorBar(const QueryTarget& t);
    // The shown channel's row flags and focus-zone bytes, when a per-channel refresher may act.
    struct ShownChannel {
        uint8_t flags[60] = {};
        uint8_t focusZoneOn = 0;
        bool recStatusValid = false;
        bool localAlarmOut = false;  // the channel's bit or entry of the recorder's own outputs
        int index = -1;
    };
    bool shownChannelForRefresh(ShownChannel& out);
    // The LED panel shows its values again when it is open in `mode`.
    void refreshLedPanel(int mode);

public:
    // (status)
};
