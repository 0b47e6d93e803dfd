// The record-search client of the playback library: one HTTP/CGI request per socket that the
// host opens (`socketForConnect`), so direct addresses and tunnels look the same. It logs in,
// asks a recorder for its recorded days and minutes, its disks and its event minutes, and
// parses the key=value replies into plain records.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

class DeviceInfo;

struct _tagZKV_REQ_EventRecord {
    int32_t timeType = 0;  // 1 days of a month, 2 minutes of a day
    int32_t year = 0, month = 0, day = 0;
    int32_t channel = 0;  // number of channels to ask for
};

// The request block. Both parameters are used together by the event query (its type text,
// date and channel count), so they are not a union.
struct _tagZKV_PBCGIInfo {
    enum Category : int32_t { kLogin = 0, kNetworkBk = 1, kEvent = 2 };
    enum Action : int32_t { kRecord = 1, kHDD = 2 };
    int32_t iCGICatagoryID = 0;
    int32_t iCGIActionID = 0;
    char chIPAddr[64] = {};
    char chPort[8] = {};
    char chUserName[32] = {};
    char chPassword[32] = {};
    uint16_t wWebServerID = 0;  // > 60 selects the power folder
    uint8_t iVideoFmt = 255;     // 255 before login; 1 H.264, 2 MPEG-4, 3 MJPEG
    uint8_t connectMethod = 0, nattRelay = 0, tracelog = 0;
    struct {
        _tagZKV_REQ_EventRecord eventRecord_info;
        char chExtra[128] = {};
    } parameter;
};

struct _tagZKV_PBLoginInfo {
    uint8_t recordStream = 0;   // "recordstreamsupport" or "recordpathsupport" is "yes"
    uint16_t userLevel = 0;     // 0 supervisor, 1 power user, 2 user, 3 guest
    int32_t downloadMethod = 0;
    std::optional<std::string> cannedReply;  // a whole HTTP reply standing for the device's
};

constexpr int kPBRecordChannels = 64;
constexpr int kPBHourTextSize = 20;  // up to 15 hex digits, four minutes each

struct _tagZKV_PBRecordCH {
    uint32_t dayMask;  // bit d-1: day d has recordings
    char hours[24][kPBHourTextSize];
};

struct _tagZKV_PBRecordInfo {
    int32_t valid;
    _tagZKV_PBRecordCH ch[kPBRecordChannels];  // channel 1 first
};

struct _tagZKV_PBHDDInfo {
    int32_t active;
    int32_t hdd;
};

// Event minute text: 1447 characters of '0' or '1'; character m is '1' when minute m holds an event.
constexpr size_t kPBEventMinuteTextSize = 1447;

// Where a request's result goes: a login record (category 0), a record or disk record
// (category 1), the event minute text (category 2, left empty when no minute is marked).
using PBReturnData = std::variant<std::monostate, _tagZKV_PBLoginInfo*, _tagZKV_PBRecordInfo*, _tagZKV_PBHDDInfo*,
                                  std::optional<std::string>*>;

// Statuses of Socket_Request.
namespace PBStatus {
inline constexpr int kOK = 1, kRefused = 0, kError = -1, kIllegalUser = -2, kNoChannels = -5, kIO = -6,
                     kNoLineEnd = -7, kFail = -20, kForbidden = -26, kUnavailable = -28, kPermissionDenied = -63;
}

// The size of the reply buffer of a request; a longer reply is an error.
size_t pbReplyCapacity(const _tagZKV_PBCGIInfo& info);

class CGICommand_iPhone {
public:
    explicit CGICommand_iPhone(DeviceInfo* deviceInfo = nullptr) : deviceInfo(deviceInfo) {}
    ~CGICommand_iPhone() { waitForSyncObj(); }
    CGICommand_iPhone(const CGICommand_iPhone&) = delete;
    CGICommand_iPhone& operator=(const CGICommand_iPhone&) = delete;

    // Sends one request on a socket from the host and parses the reply into `returnData`.
    // A login whose record holds a canned reply uses no socket. Ends with the retry step, which
    // may resend once with the address or credentials the device model's observer supplied.
    // Requests of one client never overlap.
    int Socket_Request(_tagZKV_PBCGIInfo& info, PBReturnData returnData);

    // The request text of `info` as it goes on the wire (exposed for the golden tests).
    std::string requestText(const _tagZKV_PBCGIInfo& info, int oemStyle) const;

    // Reads the status line of a whole reply and, on 200 OK, parses its body into `returnData`
    // with the request block of the last request (`cmdInfo`). Answers the status; sets `direct`
    // for statuses that skip the retry step.
    int handleReply(std::string_view reply, _tagZKV_PBCGIInfo& info, PBReturnData returnData, bool* direct = nullptr);

    // Body parsing: 1 accepted, 0 not.
    int ParseCGIData(std::string_view body, PBReturnData returnData);

    // Waits for a running request to end.
    void waitForSyncObj() { std::lock_guard lock(syncObj); }

    _tagZKV_PBCGIInfo cmdInfo;  // copy of the block of the running request
    DeviceInfo* deviceInfo;     // not owned

private:
    int request(_tagZKV_PBCGIInfo& info, PBReturnData returnData, bool mayRetry);
    int Retry_Socket_Request(_tagZKV_PBCGIInfo& info, PBReturnData returnData, int errorCode, bool mayRetry);
    void ParseLoginCGI(std::string_view key, std::string_view value, _tagZKV_PBLoginInfo* login);
    void ParseNetworkBKCGI_Normal(std::string_view key, std::string_view value, PBReturnData returnData);
    void ParseEventCGI(std::string_view key, std::string_view value, std::string& minutes);

    std::recursive_mutex syncObj;
};
