// The playback library's shared state: the current session, the host's datasource and
// delegate, the settings copied from the host and the library-wide values; the RTSP playback
// command handed to the host; and `UtilityCommon`, which turns a record-search status into the
// connection alert the user sees.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compat/RTSPPBInfo.h"
#include "kit/Color.h"
#include "kit/Geometry.h"
#include "playback/engine/objects/HostProtocol.h"

namespace kit {
class AlertController;
}
class DeviceInfo;

// The book-keeping of one buffer of the session's audio output queue (the buffer's user data).
// The available flag is shared by the queue's callback thread and the feeder: always through
// the accessors, under the record's lock.
struct AudioQueueBufInfo {
    size_t currPos = 0;    // fill position
    size_t bufSize = 0;    // capacity in bytes
    int currIndex = 0;     // the buffer's index in the queue
    std::condition_variable condition;

    bool getAvailableState() const {
        std::lock_guard lock(mutex);
        return isAvailable;
    }
    void setAvailableState(bool available) {
        {
            std::lock_guard lock(mutex);
            isAvailable = available;
        }
        condition.notify_all();
    }
    // Waits until the flag has the value `available`; false when `stop` ended the wait.
    bool waitForAvailableState(bool available, const std::atomic<bool>& stop) {
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return isAvailable == available || stop.load(); });
        return isAvailable == available;
    }

    mutable std::mutex mutex;

private:
    bool isAvailable = false;
};

// A formatter of device times: a pattern of the platform's letters (yyyy MM dd HH mm ss, single
// letters for unpadded numbers, anything else literal), read in UTC or in the system time zone.
// The library gives every such formatter the fixed locale "en_US" (UtilityPB::updateDFLocale),
// so the user's locale never changes the digits or the calendar a device sees.
struct PBDateFormatter {
    std::string dateFormat = "yyyy/MM/dd HH:mm:ss";
    std::string localeIdentifier;  // empty: the user's
    bool utc = false;

    std::string stringFromDate(std::time_t t) const;
    // Nothing for text that does not follow the pattern or names no valid date.
    std::optional<std::time_t> dateFromString(std::string_view text) const;
};

// The shared state. Written on the main thread when a session is created, read from every
// library thread.
class UtilityPB {
public:
    // Creates the singleton (pbStreamLoading NO); a second call keeps the first.
    static void globalInit();
    static void globalRelease();
    // The singleton; globalInit() first.
    static UtilityPB& shared();
    static bool exists();

    PBTimelineSearch* pbTimelineSearch = nullptr;     // not owned
    PBTimelineSearch* pbTimelineSearchCGI = nullptr;  // not owned
    // Not owned. Set and cleared under `hostMutex` (setHost, forgetHost); library threads read
    // the datasource through PBHostRef, so the host cannot go during a call.
    PBTimelineSearchDataSource* datasource = nullptr;
    PBTimelineSearchDelegate* delegate = nullptr;
    // Guards the two pointers and the count of calls under way, never a call itself: a call may
    // wait seconds for a device or the cloud while the main thread asks the host for a picture.
    std::mutex hostMutex;
    void setHost(PBTimelineSearchDataSource* ds, PBTimelineSearchDelegate* dg);
    // The host is going: the shared state stops pointing at it (if it still does), then waits
    // until the calls to it under way on other threads have returned. Any thread; no-op before
    // globalInit.
    static void forgetHost(const PBTimelineSearchDataSource* ds);
    // Calls to the host under way (PBHostRef objects alive), for tests.
    int hostCallsUnderWay();
    void* pbTimelineSearchContext = nullptr;
    // willTerminatePBTimelineSearch:importContext: to the host, once per session: from the
    // first play view that goes, or from the session itself when it goes before its play views
    // (they then find no host). Main thread.
    void willTerminate(PBTimelineSearch* session, void* importContext);
    PBTimelineSearch* terminatedSession = nullptr;  // told already; cleared by a new session
    std::string downloadFilePath;
    std::string localizedOKString, localizedCancelString;
    bool withCalendarFlag = false;
    std::atomic<bool> is16CutMode{false};
    std::atomic<bool> isRTSPPlayback{false};
    bool pbStreamLoading = false;
    int preferedDLFileOption = 0;
    int maxTranscodeFileSize = 0;
    kit::Color pbTimelineBarColor{};
    double pbTimelineBarRatio = 1.0;
    std::vector<std::string> pbChTitles;

    // The view controller a phone presents the library's alerts from (the container screen's
    // top view controller); the container screen sets it. Null: no alert can be shown.
    std::function<kit::ViewController*()> topViewController;
    // Whether the current session shows an external alert (`getExternalAlertStatus`).
    std::function<bool()> externalAlertStatus;
    // Tablets present from the host's `padRootViewController`.
    bool isPad = false;

    // The host's answers, with the library's fallbacks when it does not answer.
    int socketForConnect();
    int OEMStyle();
    std::optional<std::string> loginCGIData();
    std::optional<std::string> getSpecifiedStringForPB(int code);
    std::optional<std::string> localizedAlertString(int alertID);
    bool isRetryForAlertID(int alertID);
    bool checkPlaybackViewIsUnderProcessing();

    // Gives the formatter the fixed locale "en_US".
    static void updateDFLocale(PBDateFormatter& formatter) { formatter.localeIdentifier = "en_US"; }

private:
    friend class PBHostRef;
    int hostCalls_ = 0;  // under hostMutex
    std::condition_variable hostIdle_;
};

// The host (the datasource) held for a few calls: it cannot be forgotten meanwhile, yet other
// threads reach it at once. Empty before globalInit or without a host. Never wait for the main
// thread while holding it off the main thread (the host's going waits for it there).
class PBHostRef {
public:
    PBHostRef();
    ~PBHostRef();
    PBHostRef(const PBHostRef&) = delete;
    PBHostRef& operator=(const PBHostRef&) = delete;
    explicit operator bool() const { return host_ != nullptr; }
    PBTimelineSearchDataSource* operator->() const { return host_; }
    PBTimelineSearchDataSource* get() const { return host_; }
    // The host's delegate, set with it; null without a host.
    PBTimelineSearchDelegate* delegate() const { return delegate_; }

private:
    std::shared_ptr<UtilityPB> state_;
    PBTimelineSearchDataSource* host_ = nullptr;
    PBTimelineSearchDelegate* delegate_ = nullptr;
};

// Library-wide values.
struct PBLibraryValues {
    std::atomic<double> layoutWidth{1024}, layoutHeight{768};
    std::atomic<double> screenWidth{320}, screenHeight{568};
    std::atomic<int> downloadResolutionIndex{6};
    std::atomic<int> playbackWindowSeconds{180};
    // No connection alert may appear (a host alert is over the playback, or the timeline leaves).
    std::atomic<bool> externalAlert{false};
    // The record search met a refusal; closing the connection alert leaves the playback.
    std::atomic<bool> leavePlayback{false};
};
PBLibraryValues& pbLibraryValues();
inline void beginExternalAlertView() { pbLibraryValues().externalAlert = true; }
inline void endExternalAlertView() { pbLibraryValues().externalAlert = false; }

class UtilityCommon {
public:
    static void globalInit();
    static void globalRelease();

    // The connection alert's text for a record-search status, or none when the status shows no
    // alert. The text never holds the password.
    static std::optional<std::string> connectionAlertText(int code, const DeviceInfo* deviceInfo);
    // Shows the connection alert for `code` (any thread; shown on the main thread).
    static void showConnectionAlertView(int code, const DeviceInfo* deviceInfo);
    // Presents `text` as the connection alert, replacing one still showing. Main thread only.
    static void showConnectAlertViewThread(const std::string& text);
    // Dismisses and forgets the library's alerts.
    static void globalReleaseAlertViews();
    // The alert showing now, or null.
    static std::shared_ptr<kit::AlertController> connectionAlert();

    // Download resolution index -> width x height; 0 x 0 outside 0..6.
    static kit::Size pbResolutionSizeFromValue(int index);
};
