// The host protocol of the playback library: everything the library asks of the application
// that embeds it (the datasource) and everything it tells it (the delegate). The library owns
// neither object.
//
// Every request is optional for the host: a request the host does not answer returns no value
// (std::nullopt, or false for the delegate's notices), and the library then uses the fallback
// stated in `PBHostFallback` below or beside the caller. The defaults here answer nothing, so a
// host overrides only what it answers. Requests named ...ForPBTimelineSearch take the current
// session (null while none is open).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/Geometry.h"
#include "kit/Image.h"

namespace kit {
class BarButtonItem;
class NavigationItem;
class View;
class ViewController;
}  // namespace kit

class PBTimelineSearch;  // the library's entry object
struct RTSPPBInfo;

class PBTimelineSearchDataSource {
public:
    using Session = PBTimelineSearch*;
    using Date = std::chrono::system_clock::time_point;
    // The library's shared state stops pointing at a host that goes (UtilityPB::forgetHost);
    // a host forgets itself first thing in its own destructor, before its members go.
    virtual ~PBTimelineSearchDataSource();

    // Device description.
    virtual std::optional<int> channelCountForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<std::string> channelStrValForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<int> channelForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<bool> isIPCAMForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<bool> isIPCAMNoSDCard(Session) { return {}; }
    virtual std::optional<bool> isNVRForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<int> serverIDForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<std::string> ipForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<int> portForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<std::string> usernameForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<std::string> passwordForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<std::string> supportAudioChStrValForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<bool> showLiveButtonForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<bool> supportRecordStream(Session) { return {}; }
    virtual std::optional<std::vector<std::string>> chTitlesForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<std::string> testIPForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<int> testPortForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<std::string> testUsernameForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<std::string> testPasswordForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<bool> testNotSupportCGIDownloadPBForPBTimelineSearch(Session) { return {}; }

    // Connection.
    // A freshly connected stream socket to the device for one request; negative: none. The
    // library closes it.
    virtual std::optional<int> socketForConnect() { return {}; }
    // A complete HTTP login reply to use instead of a network login; an answered empty value
    // (nullopt inside) means "log in over the network".
    virtual std::optional<std::optional<std::string>> loginCGIData(Session) { return {}; }
    // After a failure with alert 1, 2 or 10: whether the host has new values ready to retry.
    // May block the asking thread while the user decides.
    virtual std::optional<bool> isRetryForAlertID(int) { return {}; }
    virtual std::optional<int> OEMStyle(Session) { return {}; }
    virtual std::optional<bool> getSpecifiedFlagForPB(int) { return {}; }
    virtual std::optional<std::optional<std::string>> getSpecifiedStringForPB(int) { return {}; }
    virtual std::optional<bool> checkPlaybackViewIsUnderProcessing(Session) { return {}; }
    virtual std::optional<int> resolutionForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<int> preferedDLFileOptionForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<int> testTranscodeMaxFileSizeForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<double> testPBSleepTimeIntervalForPBTimelineSearch(Session) { return {}; }

    // Presentation.
    virtual std::optional<std::string> localizedAlertStringForPBTimelineSearch(Session, int /*alertID*/) { return {}; }
    virtual std::optional<kit::Image> imageForPBTimelineSearch(Session, int /*imageID*/) { return {}; }
    virtual std::optional<double> timeBarRatioForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<kit::ViewController*> padRootViewController() { return {}; }
    virtual bool setPBNavTitle(kit::NavigationItem*) { return false; }
    virtual bool yeqNavLeftbarItem(kit::ViewController*) { return false; }
    virtual std::optional<kit::BarButtonItem*> yeqNavCHButton(kit::ViewController*, int /*type*/) { return {}; }
    virtual std::optional<kit::Rect> clickedSettingPanelButtonForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<kit::Rect> clickedCGIPlaybackPlayButtonForPBTimelineSearch(Session, kit::View** /*parent*/) {
        return {};
    }
    virtual std::optional<bool> PhotoAlbumAccessDenied() { return {}; }
    virtual std::optional<void*> getHardwareDecodeInfoCallback(kit::ViewController*) { return {}; }
    virtual std::optional<void*> getMainUIContext(kit::ViewController*) { return {}; }

    // Downloads and RTSP playback.
    virtual std::optional<std::string> downloadFilePathForPBTimelineSearch(Session, Date /*start*/, Date /*end*/,
                                                                           int /*chNum*/) {
        return {};
    }
    virtual std::optional<std::string> pbDLStartTimeForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<std::string> pbDLEndTimeForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<std::string> pbDLFilePathForPBTimelineSearch(Session) { return {}; }
    virtual std::optional<bool> rtspPlaybackCommand(const RTSPPBInfo&) { return {}; }
    virtual std::optional<int> rtspPlaybackState() { return {}; }
    virtual bool seekProcessStatus(const std::string&) { return false; }
    virtual std::optional<std::string> channelStrValForRtspPB() { return {}; }
    virtual bool setChannelStrValForRtspPB(const std::string&) { return false; }
    virtual bool handleAudioInit() { return false; }
};

// Notices to the host and pages it pushes. Each answers whether the host took it (false: not
// answered, nothing happened).
class PBTimelineSearchDelegate {
public:
    using Session = PBTimelineSearch*;
    using Date = std::chrono::system_clock::time_point;
    virtual ~PBTimelineSearchDelegate() = default;

    virtual bool willTerminatePBTimelineSearch(Session, void* /*importContext*/) { return false; }
    virtual bool showPBLoading(bool) { return false; }
    virtual bool willDownloadFileForPBTimelineSearch(Session) { return false; }
    virtual bool cancelDownloadFileForPBTimelineSearch(Session) { return false; }
    virtual bool availablePBFileForPBTimelineSearch(Session) { return false; }
    virtual bool videoNbrOfSources(Session, int) { return false; }
    // Transcoded clip files are ready for the file action; the answer is the host's object.
    virtual std::optional<void*> didTranscodeFileInDir(Session, const std::string& /*dir*/,
                                                       const std::vector<std::string>& /*prefixFileNames*/,
                                                       Date /*start*/, Date /*end*/, int /*fileAction*/) {
        return {};
    }
    virtual bool pushExternalCHLayoutWithCHStrVal(Session, const std::string&, int /*fromPBLayoutType*/) {
        return false;
    }
    virtual bool pushExternalTimeLayoutWithTimeStrVal(Session, const std::string&, const std::string& /*info*/) {
        return false;
    }
    virtual bool pbPushExternalOptionLayout(Session) { return false; }
    virtual bool clickedDownButtonLiveForPBTimelineSearch(Session) { return false; }
    virtual bool clickedCloseButtonForPBTimelineSearch(Session) { return false; }
    virtual bool clickedDownButtonDoneForPBTimelineSearch(Session) { return false; }
    virtual bool finishedCGIPlayback(Session) { return false; }
    virtual bool calendarViewWillAppear() { return false; }
    virtual bool calendarViewDidAppear() { return false; }
    virtual bool calendarViewWillDisappear() { return false; }
    virtual bool calendarViewDidDisappear() { return false; }
    virtual std::optional<bool> iPhoneXLayout(kit::View*) { return {}; }
    virtual std::optional<float> iPhoneXBottomReserve(kit::View*) { return {}; }
    virtual bool resetHardwareDecoder() { return false; }
};

// What the library uses when the host does not answer (or there is no host).
namespace PBHostFallback {
inline constexpr int kSocket = -1;          // socketForConnect: no socket, the request fails with -1
inline constexpr int kOEMStyle = 0;         // OEMStyle:
inline constexpr bool kRetry = false;       // isRetryForAlertID:: no retry
inline constexpr bool kFlag = false;        // getSpecifiedFlagForPB:
inline constexpr bool kUnderProcessing = false;  // checkPlaybackViewIsUnderProcessing:
inline constexpr int kResolutionIndex = 6;  // resolutionForPBTimelineSearch: 800 x 600 stays
inline constexpr int kMaxTranscodeFileSize = 0;
inline constexpr double kSleepInterval = 0;  // testPBSleepTimeInterval...: no pause
}  // namespace PBHostFallback

// Alert ids the library asks `localizedAlertStringForPBTimelineSearch:alertID:` for.
enum PBAlertID : int {
    kPBAlertWrongUser = 1, kPBAlertNetwork = 2, kPBAlertCommandError = 3, kPBAlertUserLevel = 4,
    kPBAlertNotSupported = 5, kPBAlertServerBusy = 6, kPBAlertNoRecord = 7, kPBAlertDownloadFailed = 10,
    kPBAlertDownloading = 12, kPBAlertLiveTitle = 16, kPBAlertExportRange = 17, kPBAlertResolutionLow = 18,
    kPBAlertResolutionHigh = 19, kPBAlertMail = 20, kPBAlertOtherApp = 21, kPBAlertPhotoAlbum = 22,
    kPBAlertCancel = 23, kPBAlertTranscoding = 24, kPBAlertOK = 27, kPBAlertMailSize = 28, kPBAlertForbidden = 29,
    kPBAlertUndefined = 30, kPBAlertDeviceNotSupported = 31, kPBAlertStorage = 32, kPBAlertCheckCard = 33,
    kPBAlertVideoFormat = 34,
};
