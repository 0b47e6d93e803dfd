// The home screen as host of the playback library: the library's every request for things that
// live outside it (the device's address, port, account and login reply, a connected socket,
// channels and titles, the clip record, texts and images) answered from the device being
// played and the current play type. An adapter owned by the home screen; what it reads of the
// home screen and the application goes through PlaybackHostEnv, so the answers are tables of
// play type and device facts.
//
// Threads: the device, connection, channel and clip answers are asked on the library's worker
// threads; they read the entry's guarded fields and the environment's thread-safe facts only.
// Texts, images and looks are asked on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/AddrItem.h"
#include "app/AppSettings.h"
#include "app/DeviceLogin.h"
#include "app/FileItem.h"
#include "playback/engine/ZKVPB.h"
#include "playback/engine/objects/HostProtocol.h"
#include "ui/home/CalendarListSwitch.h"

class TunnelLibrary;
namespace decode {
class PBHWDecode;
}

// The roads by which a playback was opened (the host's iPlayType).
enum PlayType : int {
    kPlayNone = 0,
    kPlayPush = 1,          // a pushed event window, downloaded and played
    kPlayEventList = 2,     // a download from the event list
    kPlayLocalFile = 3,     // a clip file received from another app
    kPlayLocalFile2 = 4,    // never set; answered as 3
    kPlayTimeline = 5,      // timeline or calendar playback of a device
    kPlayPushLog = 6,       // an entry of the push log
    kPlayTimeSearch = 7,    // a time search of the download option page
    kPlayEventSearch = 8,   // a time search of the event list's search page
};

// Types 1, 2, 6, 7, 8: one fixed window described by the clip record.
constexpr bool isEventClipPlayType(int type) { return type >= 0 && type < 32 && ((0x1C6u >> type) & 1u); }
// Types 3, 4: a local file; every device fact is withheld.
constexpr bool isLocalPlayType(int type) { return type == kPlayLocalFile || type == kPlayLocalFile2; }

// What the host reads of the home screen and the application. Each answers a harmless default.
class PlaybackHostEnv {
public:
    virtual ~PlaybackHostEnv() = default;
    // iPlayType. Any thread.
    virtual int playType() const { return kPlayNone; }
    // curLoginItem: the device being played. Any thread.
    virtual AddrItemPtr curLoginItem() const { return nullptr; }
    // playFileItem: the current clip record; setting it releases the previous one. Any thread.
    virtual std::shared_ptr<FileItem> playFileItem() const { return nullptr; }
    virtual void setPlayFileItem(std::shared_ptr<FileItem>) {}
    // addBackupDB: writes the clip record to the clip table. Any thread.
    virtual void addBackupDB(FileItem&) {}
    // The application's emailFileCHMask, isLaunchFromOther, appBackupTempPath and the home
    // screen's dbFileID.
    virtual uint32_t emailFileCHMask() const { return 0; }
    virtual bool isLaunchFromOther() const { return false; }
    virtual std::string appBackupTempPath() const { return {}; }
    virtual int32_t dbFileID() const { return 1; }
    virtual bool isPad() const { return false; }
    virtual bool isResignActive() const { return false; }
    virtual bool isPhotoAlbumDenied() const { return false; }
    virtual bool isIphoneX() const { return false; }
    virtual float bottomPadding() const { return 0; }
    // The tunnel library, for the local port of a tunnelled device; null: none.
    virtual TunnelLibrary* tunnel() const { return nullptr; }
    // A connected TCP socket (live_setupSocket); negative on failure.
    virtual int connectSocket(const std::string& host, int port) const;
    // The cloud account: the refresh of one device's account (actionItem + action 6, no
    // activity view), whether it still runs, and its result.
    virtual void askCloudAboutEntry(const AddrItemPtr&) {}
    virtual bool cloudSyncProcess() const { return false; }
    virtual int32_t cloudCgiRetValue() const { return -1; }
    // The live view's two event-channel lists, read under its lockThreadSync; none while there is
    // no live view.
    virtual std::optional<std::pair<std::string, std::string>> liveEventChannelLists() const { return {}; }
    // The application's isNetworkBusy.
    virtual bool isNetworkBusy() const { return false; }
    // The calendar/list switch's reach into the home screen: the play type and timeline screen
    // it sets, and the application's activity view while the event list comes and goes.
    virtual void setPlayType(int) {}
    virtual void setTimelineScreen(std::shared_ptr<kit::ViewController>) {}
    virtual bool activityViewUp() const { return false; }
    virtual void reShowActivityViewForEventList() {}
    virtual void hideActivityViewForTempForEventList() {}
    // The application's activity view: shown with a kind, hidden; the live view's RTSP playback
    // mode (bRTSPPlaybackMode).
    virtual void showActivityView(int kind) {}
    virtual void hideActivityView() {}
    virtual bool liveInRTSPPlaybackMode() const { return false; }
    // The playback decoders drawn by hardware, made once at the first ask; null without them.
    virtual decode::PBHWDecode* hardwareDecoder() { return nullptr; }
    // RTSP playback on the live session. The start (caller's thread, blocking): the live view
    // made on the main thread when there is none and given the device, then the live login in
    // playback mode; true when the playback stream is up.
    virtual bool startRTSPPlayback(const std::shared_ptr<RTSPPBInfo>&) { return false; }
    // finishRTSPPlayback, run on the main thread and waited for.
    virtual void finishRTSPPlayback() {}
    // The live view's sendRTSPPlaybackCommand (main thread, not waited for) and, after a seek,
    // its sendRTSPPlaybackPlay 1 s later.
    virtual void sendRTSPPlaybackCommand(const RTSPPBInfo&) {}
    virtual void playAfterSeek() {}
    // The playback screens' navigation bar look: the application's top-bar colour, white title.
    virtual void applyPlaybackBarLook() {}
    // The colours the bars are painted with.
    virtual AppCustomInfo barColors() const { return {}; }
    // The close button of a tablet's playback screen (main thread); `screenView` is the closed
    // session's container view, null when the library names none.
    virtual void closePlaybackScreen(kit::View* /*screenView*/) {}
    // The tablet's side (main thread). The root container, over which the library's alerts show;
    // null on a phone.
    virtual kit::ViewController* padRoot() const { return nullptr; }
    // Where the calendar's play places the play view: `parent` gets the root's view, the answer is
    // its right zone. A downloaded event clip still showing leaves first.
    virtual std::optional<kit::Rect> padPlayArea(kit::View** /*parent*/) { return std::nullopt; }
    // The side panel: the address book turns out of the screen or back; the rectangle left for
    // the playback.
    virtual std::optional<kit::Rect> flipPadAddressBook() { return std::nullopt; }
    // The live button on a tablet: `screenView` (the playback's container view) leaves and the
    // live view logs in to the device.
    virtual void leavePadPlaybackForLive(kit::View* /*screenView*/) {}
    // The timeline playback finished: the event list's right item is usable again.
    virtual void padPlaybackFinished() {}
    // closeNATTConnection: the device's tunnel (main thread).
    virtual void closeNATTConnection(const AddrItem&) {}
    // The live button of a playback screen on a phone: back to the home screen, which opens live
    // view on its return when `openLive` (main thread).
    virtual void leavePlaybackForLive(bool /*openLive*/) {}
    // The download time page for the timeline screen's clip: the range text and the channel and
    // resolution ("%d:%d"); false when no page could open.
    virtual bool pushDownloadTimePage(const std::string& /*range*/, const std::string& /*info*/) { return false; }
    // The channel grid over the calendar (layout type 1) or the timeline screen (2: a channel to
    // add, 3: the channel to play) with the current channel list ("1,3"); false when none opened.
    virtual bool pushChannelGrid(const std::string& /*channels*/, int /*layoutType*/) { return false; }
    // The application settings page of the played device's playback options (type 2).
    virtual bool pushPlaybackOptionPage() { return false; }
    // The library's transcoded clips for a file action (the clip export).
    virtual void exportClips(const std::string& dir, const std::vector<std::string>& prefixes,
                             std::chrono::system_clock::time_point start, int fileAction) {}
};

class PlaybackHost : public PBTimelineSearchDataSource, public PBTimelineSearchDelegate {
public:
    using PollLimit = app::login::PollLimit;
    using Session = PBTimelineSearchDataSource::Session;
    using Date = PBTimelineSearchDataSource::Date;

    explicit PlaybackHost(PlaybackHostEnv& env, PollLimit cloudWait = {std::chrono::seconds(1), 60})
        : env_(env), cloudWait_(cloudWait), calendarList_(env) {}
    // The library's jobs may still ask: the shared state forgets this host, after a call under way.
    ~PlaybackHost() override;

    // --- Device and connection.
    std::optional<std::string> ipForPBTimelineSearch(Session) override;
    std::optional<int> portForPBTimelineSearch(Session) override;
    std::optional<int> socketForConnect() override;
    std::optional<std::string> usernameForPBTimelineSearch(Session) override;
    std::optional<std::string> passwordForPBTimelineSearch(Session) override;
    std::optional<int> serverIDForPBTimelineSearch(Session) override;
    std::optional<std::optional<std::string>> loginCGIData(Session) override;
    std::optional<bool> isIPCAMForPBTimelineSearch(Session) override;
    std::optional<bool> isNVRForPBTimelineSearch(Session) override;
    std::optional<bool> isIPCAMNoSDCard(Session) override;
    std::optional<int> resolutionForPBTimelineSearch(Session) override;
    // Waits for the cloud with the bound given at construction; NO after it.
    std::optional<bool> isRetryForAlertID(int alertID) override;

    // --- Channels.
    std::optional<int> channelCountForPBTimelineSearch(Session) override;
    std::optional<int> channelForPBTimelineSearch(Session) override;
    std::optional<std::string> channelStrValForPBTimelineSearch(Session) override;
    std::optional<std::string> supportAudioChStrValForPBTimelineSearch(Session) override;
    std::optional<std::vector<std::string>> chTitlesForPBTimelineSearch(Session) override;
    std::optional<std::string> channelStrValForRtspPB() override;
    bool setChannelStrValForRtspPB(const std::string&) override;
    bool videoNbrOfSources(Session, int sources) override;

    // --- Clip record.
    std::optional<std::string> downloadFilePathForPBTimelineSearch(Session, Date start, Date end, int chNum) override;
    bool willDownloadFileForPBTimelineSearch(Session) override;
    bool cancelDownloadFileForPBTimelineSearch(Session) override;
    bool availablePBFileForPBTimelineSearch(Session) override;
    std::optional<std::string> pbDLStartTimeForPBTimelineSearch(Session) override;
    std::optional<std::string> pbDLEndTimeForPBTimelineSearch(Session) override;
    std::optional<std::string> pbDLFilePathForPBTimelineSearch(Session) override;

    // --- RTSP playback on the live session.
    // Only a start that brought the stream up answers YES. An audio channel asked for before
    // the first playback frame is kept as the pending one (the first request wins), not sent.
    std::optional<bool> rtspPlaybackCommand(const RTSPPBInfo&) override;
    std::optional<int> rtspPlaybackState() override;
    bool seekProcessStatus(const std::string& status) override;
    // The live view's notice about the playback session (201 with 16: it dropped) to the
    // message callback of the record the last start copied.
    void notifyRTSPPlayback(int event, int status);

    // --- Flags and strings by code.
    std::optional<bool> getSpecifiedFlagForPB(int code) override;
    std::optional<std::optional<std::string>> getSpecifiedStringForPB(int code) override;

    // --- Texts, images and looks.
    std::optional<std::string> localizedAlertStringForPBTimelineSearch(Session, int alertID) override;
    std::optional<kit::Image> imageForPBTimelineSearch(Session, int imageID) override;
    std::optional<bool> showLiveButtonForPBTimelineSearch(Session) override;
    std::optional<double> timeBarRatioForPBTimelineSearch(Session) override { return 1.0; }
    std::optional<int> OEMStyle(Session) override { return 0; }
    std::optional<bool> iPhoneXLayout(kit::View*) override { return env_.isIphoneX(); }
    std::optional<float> iPhoneXBottomReserve(kit::View*) override;
    // The hardware decoders: the frame router hands playback channels' frames to them.
    std::optional<void*> getHardwareDecodeInfoCallback(kit::ViewController*) override;
    std::optional<void*> getMainUIContext(kit::ViewController*) override;
    bool resetHardwareDecoder() override;
    bool yeqNavLeftbarItem(kit::ViewController*) override { return true; }
    std::optional<kit::BarButtonItem*> yeqNavCHButton(kit::ViewController*, int) override { return nullptr; }
    std::optional<bool> PhotoAlbumAccessDenied() override { return env_.isPhotoAlbumDenied(); }
    // The bar's look, then the item's title: the device's name.
    bool setPBNavTitle(kit::NavigationItem* item) override;
    bool showPBLoading(bool show) override;
    bool clickedCloseButtonForPBTimelineSearch(Session session) override;
    // A playback's end: its device (the import context) ends its tunnel unless told to keep it.
    bool willTerminatePBTimelineSearch(Session, void* importContext) override;
    bool clickedDownButtonLiveForPBTimelineSearch(Session session) override;
    // The tablet's root container presents the library's alerts (nil on a phone).
    std::optional<kit::ViewController*> padRootViewController() override { return env_.padRoot(); }
    // Phones: the zero rectangle, `parent` untouched. Tablets: the root's right zone and view.
    std::optional<kit::Rect> clickedCGIPlaybackPlayButtonForPBTimelineSearch(Session, kit::View** parent) override;
    // Tablets only (a phone has no side panel and does not answer).
    std::optional<kit::Rect> clickedSettingPanelButtonForPBTimelineSearch(Session) override;
    bool finishedCGIPlayback(Session) override;
    // The playback's sound opens with the audio session playing (talk may have left it recording).
    bool handleAudioInit() override;

    // --- The calendar screen's Calendar/List switch and its event list.
    CalendarListSwitch& calendarList() { return calendarList_; }
    bool calendarViewWillAppear() override;
    bool calendarViewDidAppear() override;
    bool calendarViewWillDisappear() override;
    bool calendarViewDidDisappear() override { return true; }
    std::optional<bool> checkPlaybackViewIsUnderProcessing(Session) override;
    std::optional<void*> didTranscodeFileInDir(Session, const std::string& dir, const std::vector<std::string>& prefixes,
                                               Date start, Date, int fileAction) override {
        env_.exportClips(dir, prefixes, start, fileAction);
        return nullptr;
    }
    bool pushExternalTimeLayoutWithTimeStrVal(Session, const std::string& range, const std::string& info) override {
        return env_.pushDownloadTimePage(range, info);
    }
    bool pushExternalCHLayoutWithCHStrVal(Session, const std::string& channels, int fromPBLayoutType) override {
        return env_.pushChannelGrid(channels, fromPBLayoutType);
    }
    bool pbPushExternalOptionLayout(Session) override { return env_.pushPlaybackOptionPage(); }
    // The loading flag that showPBLoading: keeps.
    bool isPBLoading() const { return loading_.load(); }

    // The alert key and image name of an id; none for ids outside the tables.
    static std::optional<std::string> alertKey(int alertID);
    static std::optional<std::string> imageName(int imageID);

private:
    // The device, or null in the local group (every device fact withheld).
    AddrItemPtr deviceFacts() const;

    PlaybackHostEnv& env_;
    PollLimit cloudWait_;
    std::atomic<bool> loading_{false};
    // A copy, not the start command's pointer: the library may free its record first.
    std::mutex rtspLock_;
    ZKVPB::tagZKVPB_Init rtspCallbacks_{};
    CalendarListSwitch calendarList_;
};
