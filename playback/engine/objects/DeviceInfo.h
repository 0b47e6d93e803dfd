// The playback library's model of one device connection: address, credentials, what the login
// said, disk counts, and the record queries the timeline and calendar ask through its
// `CGICommand_iPhone` client. The queries run on the record-search queue thread and hold
// `cgiSync` for their whole run, so queries of one device never overlap. The session object
// makes it shared: the screen controller and its jobs keep it past the session's end.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "playback/engine/objects/CGICommand_iPhone.h"

// A record query's arguments and results (the query dictionary of the screens). The output
// lists are appended to only when present.
struct EventRecordQuery {
    int event_rec_year = 0, event_rec_month = 0, event_rec_day = 0;
    int event_rec_alertflag = 0;  // 1: the minute query shows connection alerts
    // Days: the day masks of channels 1..64.
    std::optional<std::vector<int32_t>> event_rec_dates;
    // Minutes: for each hour 0..23, the 64 word-A values (minutes 0..31, minute m at bit 31 - m)
    // and then the 64 word-B values (minutes 30..59, minute m at bit 61 - m): 48 lists.
    std::optional<std::vector<std::vector<uint32_t>>> event_rec_mins;
};

class DeviceInfo : public std::enable_shared_from_this<DeviceInfo> {
public:
    DeviceInfo() = default;
    ~DeviceInfo();
    DeviceInfo(const DeviceInfo&) = delete;
    DeviceInfo& operator=(const DeviceInfo&) = delete;

    // Text properties; setters copy. Read and written under the model's lock.
    std::string ipaddress() const;
    std::string port() const;
    std::string username() const;
    std::string passwd() const;
    void setIpaddress(std::string v);
    void setPort(std::string v);
    void setUsername(std::string v);
    void setPasswd(std::string v);

    bool isDvr = false;
    bool isOldDVR = false, isOldDVR2 = false, isCloudItem = false;  // nothing sets these
    std::atomic<bool> isSupportCGIDownloadPB{false}, isSupportRecordStream{false};
    std::atomic<int> userLevel{0}, downloadMethod{0};
    bool isRecordStreamKey = false, isShowLiveBarButtonItem = false;
    int webServerID = -1;
    int videoChCount = 0;
    int pbTimelineSearchCHNum = 0;
    std::string pbTimelineSearchCHStrVal, supportAudioChStrVal;
    bool testNotSupportCGIDownloadPB = false, isIPCAMNOCard = false;
    std::atomic<int> activeHDDNum{0}, totalHDDCnt{0};
    std::atomic<bool> isCGIRetry{false};

    // -1 or -2 while a failed request's retry step asks the observer; 0 otherwise. Setting it
    // calls the observer at once on the setting thread (the entry object asks the host whether
    // to retry, stores new values and sets isCGIRetry). The observer is set before the model is
    // shared; `clearCgiErrorCodeObserver` (any thread) waits for a call that is under way, so the
    // observer's owner may go right after it.
    int cgiErrorCode() const { return cgiErrorCode_; }
    void setCgiErrorCode(int code);
    std::function<void(DeviceInfo&, int code)> cgiErrorCodeObserver;
    void clearCgiErrorCodeObserver();

    // Creates the client once.
    CGICommand_iPhone& initCGICommand();
    CGICommand_iPhone* cgiCmd() const { return cgiCmd_.get(); }

    // Logs in when needed, then asks for the recorded days of the query's month; appends the
    // 64 day masks. YES only when the query succeeded.
    bool daysEventRecordWithObj(EventRecordQuery* query);
    // Logs in when needed, then asks for the recorded minutes of the query's day; appends the
    // 48 minute lists and, for some OEM styles, hands the event minute text through `extra`.
    bool minsEventRecordWithObj(EventRecordQuery* query, std::optional<std::string>* extra);
    // Asks for the disk counts (no login); stores them in activeHDDNum and totalHDDCnt.
    void hddInfoThread();

    bool isInitLogin() const { return isInitLogin_; }
    // The request block as the last query left it (for tests and the session object).
    _tagZKV_PBCGIInfo cgiInfo() const;

private:
    void copyConnectionToBlock();
    // Returns the login's status (1 when already logged in). `forMinutes` selects the minute
    // query's download rule.
    int loginIfNeeded(bool forMinutes);

    mutable std::mutex textMutex_;
    std::string ipaddress_, port_, username_, passwd_;
    std::atomic<int> cgiErrorCode_{0};
    bool isInitLogin_ = false;
    _tagZKV_PBCGIInfo cgiInfo_;
    std::recursive_mutex cgiSync_;
    std::mutex cmdMutex_;
    std::unique_ptr<CGICommand_iPhone> cgiCmd_;
    std::recursive_mutex observerMutex_;
};

// The model kept by its users: shared when a shared_ptr owns it (the session object's), else
// unowned (a model its caller keeps alive longer than every user, as tests' fixtures do).
std::shared_ptr<DeviceInfo> pbSharedDeviceInfo(DeviceInfo& model);

// The two 32-bit minute words of one hour text (see EventRecordQuery::event_rec_mins).
struct PBMinuteWords {
    uint32_t a, b;
};
PBMinuteWords pbMinuteWords(const char* hourText);
// A digit's value as the record search counts it: 1-9 and a-f are 1..15, anything else 0.
int pbHourDigitValue(char c);
