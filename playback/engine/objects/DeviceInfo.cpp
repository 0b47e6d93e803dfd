/*
 * Runs the login, record and disk queries of one device over a single request block and turns the
 * replies into day masks, minute words and disk counts. A query takes cgiSync_, makes sure the
 * client exists, copies the current connection texts into the block and fills in its request; the
 * two record queries also log in first. The lock stays held across the network calls, so a second
 * query waits for the first. The text properties, the client's creation and the error observer
 * have locks of their own, so reading an address does not wait for a query.
 */
#include "playback/engine/objects/DeviceInfo.h"

#include <algorithm>
#include <array>

#include "playback/engine/objects/PBText.h"
#include "playback/engine/objects/UtilityPB.h"

namespace {

// Statuses that show the connection alert.
bool inAlertSet(int status) {
    // The size must match the list: a larger one would pad with zeros and make status 0 match.
    // Callers test kPermissionDenied and kForbidden themselves.
    static constexpr std::array<int, 12> kSet{-54, -53, -41, -26, -24, -21, -20, -8, -6, -4, -2, -1};
    return std::find(kSet.begin(), kSet.end(), status) != kSet.end();
}

// Mirrors four bits, since a digit holds its earliest minute in bit 0 while the words put it
// highest: 1 becomes 8, and 12 becomes 3.
int reverseNibble(int v) { return (v & 1) << 3 | (v & 2) << 1 | (v & 4) >> 1 | (v & 8) >> 3; }

}  // namespace

int pbHourDigitValue(char c) {
    if (c >= '1' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Digit j covers minutes 4j to 4j+3. The text "1" gives a = 0x80000000, which is minute 0 alone.
// The length is bounded, so the text needs no terminator, and digits past its end count as no
// recording.
PBMinuteWords pbMinuteWords(const char* hourText) {
    const size_t len = strnlen(hourText, kPBHourTextSize);
    auto digit = [&](size_t j) { return uint32_t(reverseNibble(j < len ? pbHourDigitValue(hourText[j]) : 0)); };
    PBMinuteWords w{0, 0};
    for (size_t j = 0; j < 7; ++j) w.a += digit(j) << (28 - 4 * j);
    w.a += digit(7);
    // Digit 7 covers minutes 28 to 31 and goes into both words. The shift drops its upper two
    // bits: 'c' mirrors to 3, giving b = 0xC0000000.
    w.b += digit(7) << 30;  // its low two bits: minutes 30 and 31
    for (size_t j = 8; j < 15; ++j) w.b += digit(j) << (26 - 4 * (j - 8));
    return w;
}

DeviceInfo::~DeviceInfo() {
    // Waits for a running query.
    std::lock_guard lock(cgiSync_);
}

// The copy is made under the lock, so a caller never holds a reference to text that a setter is
// replacing.
std::string DeviceInfo::ipaddress() const {
    std::lock_guard lock(textMutex_);
    return ipaddress_;
}
std::string DeviceInfo::port() const {
    std::lock_guard lock(textMutex_);
    return port_;
}
std::string DeviceInfo::username() const {
    std::lock_guard lock(textMutex_);
    return username_;
}
std::string DeviceInfo::passwd() const {
    std::lock_guard lock(textMutex_);
    return passwd_;
}
void DeviceInfo::setIpaddress(std::string v) {
    std::lock_guard lock(textMutex_);
    ipaddress_ = std::move(v);
}
void DeviceInfo::setPort(std::string v) {
    std::lock_guard lock(textMutex_);
    port_ = std::move(v);
}
void DeviceInfo::setUsername(std::string v) {
    std::lock_guard lock(textMutex_);
    username_ = std::move(v);
}
void DeviceInfo::setPasswd(std::string v) {
    std::lock_guard lock(textMutex_);
    passwd_ = std::move(v);
}

void DeviceInfo::setCgiErrorCode(int code) {
    // Stored before the call, so the observer can already read the new code from the model. The
    // observer's lock is recursive, so it may set a code again from inside the call.
    cgiErrorCode_ = code;
    std::lock_guard lock(observerMutex_);
    if (cgiErrorCodeObserver) cgiErrorCodeObserver(*this, code);
}

std::shared_ptr<DeviceInfo> pbSharedDeviceInfo(DeviceInfo& model) {
    if (auto owned = model.weak_from_this().lock()) return owned;
    // Aliases an empty owner: the pointer is usable but has no use count and does not keep the
    // model alive.
    return std::shared_ptr<DeviceInfo>(std::shared_ptr<DeviceInfo>{}, &model);
}

void DeviceInfo::clearCgiErrorCodeObserver() {
    std::lock_guard lock(observerMutex_);
    cgiErrorCodeObserver = nullptr;
}

CGICommand_iPhone& DeviceInfo::initCGICommand() {
    // Without the lock, two first calls could each build a client and one would destroy the
    // other's.
    std::lock_guard lock(cmdMutex_);
    if (!cgiCmd_) cgiCmd_ = std::make_unique<CGICommand_iPhone>(this);
    return *cgiCmd_;
}

_tagZKV_PBCGIInfo DeviceInfo::cgiInfo() const {
    std::lock_guard lock(const_cast<std::recursive_mutex&>(cgiSync_));
    return cgiInfo_;
}

void DeviceInfo::copyConnectionToBlock() {
    pbtext::copy(cgiInfo_.chIPAddr, ipaddress());
    pbtext::copy(cgiInfo_.chPort, port());
    pbtext::copy(cgiInfo_.chUserName, username());
    pbtext::copy(cgiInfo_.chPassword, passwd());
}

// Needs cgiSync_ held and the client created, because it writes the block and uses cgiCmd_
// directly. A failed login leaves isInitLogin_ false, so the next record query tries again.
int DeviceInfo::loginIfNeeded(bool forMinutes) {
    if (isInitLogin_) return PBStatus::kOK;
    _tagZKV_PBLoginInfo login;
    cgiInfo_.iVideoFmt = 255;
    cgiInfo_.iCGICatagoryID = _tagZKV_PBCGIInfo::kLogin;
    login.cannedReply = UtilityPB::shared().loginCGIData();
    const int status = cgiCmd_->Socket_Request(cgiInfo_, &login);
    if (status != PBStatus::kOK) return status;
    userLevel = login.userLevel;
    downloadMethod = login.downloadMethod;
    // Download method 2 passes for the day query but not for the minute query. Only the call that
    // logs in gets this far; later ones return at the top.
    const bool method = forMinutes ? login.downloadMethod == 1 || login.downloadMethod == 3 : login.downloadMethod >= 1;
    isSupportCGIDownloadPB = method && login.userLevel < 2 && isDvr;
    isSupportRecordStream = login.recordStream != 0;
    isInitLogin_ = true;
    return status;
}

bool DeviceInfo::daysEventRecordWithObj(EventRecordQuery* query) {
    if (!query) return false;
    std::lock_guard lock(cgiSync_);
    initCGICommand();
    copyConnectionToBlock();
    int status = loginIfNeeded(false);
    if (status != PBStatus::kOK) {
        if (status == PBStatus::kPermissionDenied) pbLibraryValues().leavePlayback = true;
        if (inAlertSet(status) || status == PBStatus::kPermissionDenied)
            UtilityCommon::showConnectionAlertView(status, this);
        return false;
    }
    cgiInfo_.iCGICatagoryID = _tagZKV_PBCGIInfo::kNetworkBk;
    cgiInfo_.iCGIActionID = _tagZKV_PBCGIInfo::kRecord;
    cgiInfo_.wWebServerID = uint16_t(webServerID);
    _tagZKV_REQ_EventRecord& rec = cgiInfo_.parameter.eventRecord_info;
    // Type 1 asks for days, type 2 below for minutes. The day is written back as it stood.
    rec = {1, query->event_rec_year, query->event_rec_month, rec.day, videoChCount};
    auto record = std::make_unique<_tagZKV_PBRecordInfo>();
    status = cgiCmd_->Socket_Request(cgiInfo_, record.get());
    if (status == PBStatus::kOK) {
        // Appends one mask for every channel entry of the reply, whatever videoChCount is, and
        // does not clear what the list already held.
        if (query->event_rec_dates)
            for (const _tagZKV_PBRecordCH& ch : record->ch) query->event_rec_dates->push_back(int32_t(ch.dayMask));
    } else if (status == PBStatus::kForbidden || status == PBStatus::kPermissionDenied) {
        pbLibraryValues().leavePlayback = true;
        UtilityCommon::showConnectionAlertView(status, this);
    } else if (inAlertSet(status)) {
        UtilityCommon::showConnectionAlertView(status, this);
    }
    return status == PBStatus::kOK;
}

bool DeviceInfo::minsEventRecordWithObj(EventRecordQuery* query, std::optional<std::string>* extra) {
    if (!query) return false;
    std::lock_guard lock(cgiSync_);
    initCGICommand();
    copyConnectionToBlock();
    // The flag silences only the alerts; a login refused for permission still sets leavePlayback.
    const bool alerts = query->event_rec_alertflag == 1;
    auto alert = [&](int status) {
        if (alerts && (inAlertSet(status) || status == PBStatus::kPermissionDenied))
            UtilityCommon::showConnectionAlertView(status, this);
    };
    int status = loginIfNeeded(true);
    if (status != PBStatus::kOK) {
        if (status == PBStatus::kPermissionDenied) pbLibraryValues().leavePlayback = true;
        alert(status);
        return false;
    }
    cgiInfo_.iCGICatagoryID = _tagZKV_PBCGIInfo::kNetworkBk;
    cgiInfo_.iCGIActionID = _tagZKV_PBCGIInfo::kRecord;
    cgiInfo_.wWebServerID = uint16_t(webServerID);
    cgiInfo_.parameter.eventRecord_info = {2, query->event_rec_year, query->event_rec_month, query->event_rec_day,
                                           videoChCount};
    auto record = std::make_unique<_tagZKV_PBRecordInfo>();
    status = cgiCmd_->Socket_Request(cgiInfo_, record.get());
    if (status == PBStatus::kOK) {
        if (query->event_rec_mins) {
            for (int hour = 0; hour < 24; ++hour) {
                std::vector<uint32_t> a, b;
                for (const _tagZKV_PBRecordCH& ch : record->ch) {
                    PBMinuteWords w = pbMinuteWords(ch.hours[hour]);
                    a.push_back(w.a);
                    b.push_back(w.b);
                }
                // Hour h lands in lists 2h and 2h+1, counted from where this call began appending.
                // Hour 5 of the fourth channel is entry 3 of lists 10 and 11.
                query->event_rec_mins->push_back(std::move(a));
                query->event_rec_mins->push_back(std::move(b));
            }
        }
        UtilityPB& state = UtilityPB::shared();
        const int style = state.OEMStyle();
        // Styles 2, 4 and above ask for the event types; without a string the event query is
        // skipped and the minute result stands.
        std::optional<std::string> eventTypes = style >= 2 && style != 3 ? state.getSpecifiedStringForPB(1) : std::nullopt;
        if (eventTypes) {
            // The event query's result becomes the minute query's: devices rely on a failed
            // event query turning the whole query into a failure.
            cgiInfo_.iCGICatagoryID = _tagZKV_PBCGIInfo::kEvent;
            cgiInfo_.iCGIActionID = 0;
            pbtext::copy(cgiInfo_.parameter.chExtra, *eventTypes);
            std::optional<std::string> minutes;
            // The minute lists are already appended here, so a failure now returns false with
            // those lists filled. `extra` keeps its old value unless text arrives.
            status = cgiCmd_->Socket_Request(cgiInfo_, &minutes);
            if (status == PBStatus::kOK && minutes && extra) *extra = std::move(minutes);
        }
    }
    alert(status);
    return status == PBStatus::kOK;
}

// Sends its request without logging in. On failure the counts keep their previous values.
void DeviceInfo::hddInfoThread() {
    // The block is shared with the record queries, which may run on another thread.
    std::lock_guard lock(cgiSync_);
    copyConnectionToBlock();
    initCGICommand();
    cgiInfo_.iCGICatagoryID = _tagZKV_PBCGIInfo::kNetworkBk;
    cgiInfo_.iCGIActionID = _tagZKV_PBCGIInfo::kHDD;
    _tagZKV_PBHDDInfo hdd{};
    const int status = cgiCmd_->Socket_Request(cgiInfo_, &hdd);
    if (status == PBStatus::kOK) {
        activeHDDNum = hdd.active;
        totalHDDCnt = hdd.hdd;
    } else if (inAlertSet(status) || status == PBStatus::kPermissionDenied) {
        UtilityCommon::showConnectionAlertView(status, this);
    }
}
