// CGICommand: one device command over HTTP/1.1 on a raw socket. The caller fills a request
// block, calls Socket_Request once on a worker thread and reads its result record; the object
// is not reused. The engine reaches the address-book entry and the rest of the program only
// through the two narrow interfaces below, so it builds and tests without them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/CGIInfo.h"
#include "device/CGIReplyScratch.h"
#include "device/CGIRecords.h"
#include "device/CGIReplyRecords.h"

// The engine's view of an address-book entry and of the connect race that serves it. The
// entry implements it; every operation is called on the request's worker thread.
class CGIEntry {
public:
    virtual ~CGIEntry() = default;

    virtual uint8_t deviceKind() const = 0;
    virtual bool isUpgradeFW() const { return false; }
    virtual uint8_t connectMethod() const = 0;
    virtual void setConnectMethod(uint8_t method) = 0;
    // The LAN address a search by MAC address found (isGetIPValid, loginIpAddress, loginPort).
    virtual bool isGetIPValid() const { return false; }
    virtual std::string loginIpAddress() const { return {}; }
    virtual int loginPort() const { return 0; }
    // True while any race worker of the entry (tunnel, LAN, direct) still runs.
    virtual bool raceWorkersRunning() const { return false; }
    // Keeps a copy of a long login reply, replacing the one held before (pLoginCGIData).
    virtual void setLoginCGIData(std::string_view reply) {}

    // The address and account as entered, and the account in the enciphered form of the
    // lightweight cameras, which also report the entry's RTSP port and record permission.
    virtual std::string ipAddress() const { return {}; }
    virtual std::string port() const { return {}; }
    virtual std::string userName() const { return {}; }
    virtual std::string password() const { return {}; }
    virtual std::string userEncrypt() const { return {}; }
    virtual std::string passwordEncrypt() const { return {}; }
    virtual void setRtspPort(int port) {}
    virtual void setBPermitRecord(bool permit) {}

    // The connect race of the entry. Sockets returned belong to the caller.
    virtual int getSocketStatus() { return 0; }
    virtual bool createSocketWithThread() { return false; }
    virtual bool createSocketForAutoFWWithThread() { return false; }
    // Waits for the winner; `conDirect` null waits for the tunnel only.
    virtual int waitSocketSema(bool* conDirect) { return -1; }
    virtual int waitAutoFWSocket() { return -1; }
    virtual void closeNoUseConnect() {}
    // Synchronous direct-then-LAN connect, no threads.
    virtual int createSocketFromDirectIP() = 0;
};

// Program-wide services the engine calls: the tunnel library and its registry, the cloud
// account, the push token and the activity overlay. The defaults do nothing: no tunnel, no
// account. The application installs its own at start-up.
class CGIServices {
public:
    virtual ~CGIServices() = default;

    virtual bool isNattClosing(const std::string& id) { return false; }
    virtual void registerNATTLogin(const std::string& id) {}
    virtual void unRegisterNATTLogin(const std::string& id) {}
    virtual int getNATTNetworkType(const std::string& id) { return 3; }
    virtual void setNATTNetworkType(const std::string& id, int method) {}
    // Opens or reuses the tunnel; 1 with *socket and *kind set, 0 on failure. `server` is a
    // 256-byte buffer holding the hint on entry and the server used on return.
    virtual int NATT_Connect(int* socket, const char* id, int port, int* kind, const char* account,
                             const char* password, const char* token, char* server, int method) {
        return 0;
    }
    virtual int NATT_GetStatus(const char* id) { return 0; }
    // Credentials for the tunnel service: the guest account for entries of kind 3, else the
    // cloud account when both parts are set, else empty.
    virtual void tunnelCredentials(uint8_t deviceKind, std::string& account, std::string& password) {}
    virtual std::string tokenIDStr() { return {}; }
    // Reads and clears the delegate's isPushNotifyRemove flag.
    virtual bool takePushNotifyRemove() { return false; }
    // The live view is scrolling PTZ: serial zoom and focus steps are dropped meanwhile.
    virtual bool isPTZScrolling() { return false; }
    // The notification tone setting (pushAudioFile) sent with push registrations.
    virtual std::string pushAudioFile() { return {}; }
    virtual void hideActivityView() {}
};

// The services in force (the do-nothing set until one is installed). Safe from any thread.
std::shared_ptr<CGIServices> cgiServices();
void setCGIServices(std::shared_ptr<CGIServices> services);  // null restores the defaults

class CGICommand {
public:
    CGICommand();
    ~CGICommand();
    CGICommand(const CGICommand&) = delete;
    CGICommand& operator=(const CGICommand&) = delete;

    // The value with "%" and the reserved marks percent-encoded, "%" first. Besides the
    // device's own thirteen, "&", "#", "?" and space are encoded too, so a value can never
    // add query parameters or cut the request line.
    static std::string stringWithURLEncode(std::string_view text);

    // Carries out one request. `returnData` is the category's result record or null; `addrItem`
    // the entry (its race supplies the socket) or null (connect by the block). Answers the
    // result code, or for an accepted talk request the open socket, which the caller owns.
    int Socket_Request(ZKV::_tagZKV_CGIInfo* info, void* returnData, CGIEntry* addrItem);

    // --- The lightweight cameras' HTTP interface (device/KorvelLite.h). Both block the calling
    // thread, read the entry's address and account and write what the reply reports.
    // Waits for the reply at most 15 s.
    static int httpRequestForKorvelLiteBlock(CGIEntry* addrItem, int command, std::string_view param);
    // A data task with a bounded wait: 8 s, then the task is cancelled and at most 8 s more.
    // Also answers the HTTP status of a user-id probe whose reply holds no id. Calls may overlap.
    static int httpRequestForKorvelLite(CGIEntry* addrItem, int command, std::string_view param);

    int handleSocket(ZKV::_tagZKV_CGIInfo* info, CGIEntry* addrItem, bool* conDirect);
    int handleSocket2(ZKV::_tagZKV_CGIInfo* info, CGIEntry* addrItem);
    bool connectToNATTAction(ZKV::_tagZKV_CGIInfo* info, int nattMethod, int* retSocket);
    void waitConnectThreadEnd(CGIEntry* addrItem);

    // --- Reply parsing. recString holds the body; cmdInfo the request block.
    int ParseCGIData(void* record);
    void ParseLoginCGI(const char* key, const char* value, ZKV::_tagZKV_LOGINCGI* record);
    void ParseMachineCGI(const char* key, const char* value, ZKV::_tagZKV_MACHINECGI* record);
    bool ParseCapabilityCGI(const char* key, const char* value, ZKV::_tagZKV_Capability* record);
    void ParseCapabilityCGIRedirect(const char* key, const char* value, int ch, ZKV::_tagZKV_Capability* record);
    bool ParseCapabilityCGI2(const char* key, const char* value, ZKV::_tagZKV_Capability* record);
    void ParseZirkItem(const std::vector<std::string>& parts, size_t index, const char* value,
                       ZKV::_tagZKV_ZirkItem* item);
    ZKV::_tagZKV_ZirkItem* RecursiveFindParent(ZKV::_tagZKV_ZirkItem* first, const std::vector<std::string>& parts,
                                               size_t* index);
    ZKV::_tagZKV_ZirkItem* RecursiveFindItem(ZKV::_tagZKV_ZirkItem* first, const std::vector<std::string>& parts,
                                             size_t* index);

    // Config.cgi replies: recorder, camera, time, mail, detection, account and vendor. The
    // DVR parser takes a _tagZKV_DVRDATA for action 3 and an int32 guard state for action 8.
    void ParseConfigCGI_DVR(const char* key, const char* value, void* record);
    void ParseConfigCGI_DVRCAMERA(const char* key, const char* value, ZKV::_tagDVRCamera* record);
    void ParseConfigCGI_DVRDETECTION(const char* key, const char* value, uint8_t* switches64);
    void ParseConfigCGI_CAMERA(const char* key, const char* value, ZKV::_tagZKV_CameraSystem* record);
    void ParseConfigCGI_SNTP(const char* key, const char* value, ZKV::_tagSNTP* record);
    // Answers the new node when `head` is null, else appends it and answers null.
    ZKV::_tagZKV_StringLinkList* ParseConfigCGI_EmailAddr(const char* key, const char* value,
                                                          ZKV::_tagZKV_StringLinkList* head);
    void ParseConfigCGI_CAMERADETECTION(const char* key, const char* value, char** mask);
    bool ParseConfigCGI_NVRRecord(const char* key, const char* value, ZKV::_tagZKV_WIFINVRMisc* record);
    void ParserConfigCGI_Screen(const char* key, const char* value, char** channels);
    // State in cmdInfo.parameter.cmd (cleared by the dispatcher); YES ends the reply's loop.
    bool ParserConfigCGI_Account(const char* key, const char* value);
    bool ParserConfigCGI_ThermalGuardTemperature(const char* key, const char* value, int32_t* temperature);
    // `vendor` holds kCameraVendorSize bytes.
    bool ParserConfigCGI_Vendor(const char* key, const char* value, char* vendor);

    // Analytics replies.
    void ParseConfigCGI_FR(const char* key, const char* value, ZKV::_tagZKV_FR* record);
    void ParserConfigCGI_LPR(const char* key, const char* value, ZKV::_tagZKV_LPR* record);
    void ParserConfigCGI_EXTERNAL(const char* key, const char* value, ZKV::_tagZKV_LPR* record);
    void ParserConfigCGI_EXTERNAL_FACE(const char* key, const char* value, ZKV::_tagZKV_FR* record);
    void ParserConfigCGI_REREDIZI(const char* key, const char* value, ZKV::_tagZKV_LPR* record);
    void ParserConfigCGI_REREDIZI_SECURITY(const char* key, const char* value, ZKV::_tagZKV_Capability* record);
    // `record` is a _tagZKV_LPR for Config action 80 and a _tagZKV_FR for action 83.
    void ParserConfigCGI_Notification(std::string_view line, void* record);
    void ParseFACECGI_List(std::string_view line, ZKV::_tagZKV_StringLinkList** head);
    void ParseFACECGI_Get(std::string_view line, ZKV::_tagZKV_CGIRet* record);

    // Scenario rule replies. The list parsers take the current tail (null at first) and answer
    // a new node or null; the event parser takes the head held so far.
    ZKV::_tagZKV_RuleItem* ParseRuleListCGI(const char* key, const char* value, ZKV::_tagZKV_RuleItem* tail);
    ZKV::_tagZKV_RuleTimer* ParseRuleTimerCGI(const char* key, const char* value, ZKV::_tagZKV_RuleTimer* tail);
    ZKV::_tagZKV_RuleTemplate* ParseRuleTemplateCGI(const char* key, const char* value,
                                                    ZKV::_tagZKV_RuleTemplate* tail);
    ZKV::_tagZKV_RuleEventOrAction* ParseRuleEventOrActionCGI(const char* key, const char* value,
                                                              ZKV::_tagZKV_RuleEventOrAction* head);
    void ParseRuleTemplateItemCGI(const char* key, const char* value, ZKV::_tagZKV_RuleTemplate* record);
    void ParseRulePropertyCGI(const char* key, const char* value, ZKV::_tagZKV_RuleEventOrAction* record);
    void ParseRuleItemValueCGI(const char* key, const char* value, ZKV::_tagZKV_RuleItem* record);

    // Event search and system log lines.
    bool ParseNetworkBKCGI_Log(std::string_view line, ZKV::_tagZKV_EventLogList* page);
    bool ParseLOGCGI_Log(std::string_view line, ZKV::_tagZKV_EventLogList* page);

    // Recording searches. Normal takes a _tagZKV_RecordMap (action 15) or a
    // _tagZKV_EventTypeList (action 16); RecordLog the caller's day text or minute flags.
    bool ParseNetworkBKCGI_Normal(const char* key, const char* value, void* record);
    bool ParseNetworkBKCGI_HDD(const char* key, const char* value, ZKV::_tagZKV_HDDList* record);
    void ParseNetworkBKCGI_FileSize(const char* key, const char* value, char** size);
    void ParseNetworkBKCGI_RecordLog(const char* key, const char* value, char* flags);

    // Status, disks, firmware and accounts.
    bool ParseStatusCGI(const char* key, const char* value, ZKV::_tagZKV_Capability* record);
    // `buffer` holds kGetKeySize bytes.
    bool ParseGetKeyCGI(const char* key, const char* value, char* buffer);
    bool ParseHACGI(const char* key, const char* value, ZKV::_tagZKV_HomeCtrl* record);
    bool ParseFirmwareCGI(const char* key, const char* value, ZKV::_tagZKV_UpGradeFW* record);
    void ParseLastFirmwareCGI(const char* key, const char* value, ZKV::_tagZKV_LastFirmware* record);
    void ParsePwdGrpCGI(std::string_view line, ZKV::_tagZKV_Account* record);
    void ParseNVRCGI(const char* key, const char* value, ZKV::_tagZKV_NVRHDDInfo* record);
    void ParseNVRCGI2(std::string_view line, ZKV::_tagZKV_HDDPHYInfo* record);
    void ParseFactoryCGI_Get(const char* key, const char* value, void* record);
    void ParseHDDCGI_GetCleanInfo(const char* key, const char* value, char** status);

    // Relay outputs, doors, Wi-Fi, device search, arm state, clock and badge.
    ZKV::_tagZKV_AlarmItem* ParseIOCGI_Alarmout(const char* key, const char* value);
    ZKV::_tagZKV_DoorItem* ParseDoorCGI_List(const char* key, const char* value, ZKV::_tagZKV_DoorItem* tail);
    ZKV::_tagZKV_ScanItem* ParseWiFiCGI_GetScan(const char* key, const char* value, int* index,
                                                ZKV::_tagZKV_ScanItem* tail);
    ZKV::_tagZKV_ScanItem* ParseSearchCGI(const char* key, const char* value, int* index,
                                          ZKV::_tagZKV_ScanItem* tail);
    void ParseWiFiCGI_GetWiFi(const char* key, const char* value, ZKV::_tagZKV_WiFiSSIDInfo* record);
    void ParseWiFiCGI_GetSSID(const char* key, const char* value, ZKV::_tagZKV_WiFiSSIDInfo* record);
    void ParseWiFiCGI_Connect(const char* key, const char* value, ZKV::_tagZKV_CGIRet* record);
    void ParseAlarmSystemCGI(const char* key, const char* value, int32_t* armed);
    void ParseTimeCGI_Get(std::string_view line, char** time);
    bool ParseNotifyCGI_BADGE(const char* key, const char* value);

    ZKV::_tagZKV_CGIInfo cmdInfo;
    char chStream[10240];
    char chTempData[31];
    std::optional<std::string> recString;

private:
    struct Attempt;
    device::ReplyScratch replyScratch_;  // on during ParseCGIData only
    int runAttempt(Attempt& a, ZKV::_tagZKV_CGIInfo* info, void* returnData, CGIEntry* addrItem);
    int finish(int result, CGIEntry* addrItem, bool conDirect);
};
