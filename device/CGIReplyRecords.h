// Result records of the device's configuration, analytics, rule, log, recording-search,
// status, disk, firmware, account, output, door, Wi-Fi and search replies. The caller owns a
// record, zero-fills it before the request (unless a field says otherwise) and frees what it
// holds with the free function given beside it. Texts in fixed arrays are NUL-terminated;
// pointer texts are heap copies (new[]) that belong to the record: a text pointer handed to a
// parser holds null or such a text, and a new value frees the old one. Lists are linked
// through pNext and their nodes allocated zero-filled with new; a list's head pointer must be
// null before the request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/CGIRecords.h"
#include "device/CGIRuleRecords.h"

// The connect-race record (app/ConSocket.h) that a firmware-upgrade record points to; the
// device library only carries the pointer.
namespace app {
struct _tagConSocket;
}  // namespace app

namespace ZKV {

// ---------------------------------------------------------------------------------------------
// Config.cgi: recorder, camera, time, mail, detection, account and vendor.

struct _tagDaylightSaving {
    int32_t iFlag;
    char chText[3][32];
    int32_t iValue[10];
};

// The recorder part of a device's live state; only hostID is written by the replies, the rest
// is layout that the live view copies whole.
struct _tagDVRMisc {
    char chText1[32];
    char chText2[32];
    char chText3[4];
    int32_t hostID;
    int32_t iMisc1;
    int32_t iGroup[8];
    int32_t iMisc2[2];
    _tagDaylightSaving daylight;
    int32_t iPair[2];
    int32_t iTail[4];
};

struct _tagDVRDeviceRow {
    uint32_t uSpare;
    int32_t deviceCode;  // 0 camera, 11 PTZ, 18 Pelco-D, 28, 29 Pelco-P, 31, 32
    char chName[32];
    int32_t deviceID;
    int32_t iSpare;
    int32_t baudRate;
    char chSpare[16];
};

struct _tagDVRDevice {
    int32_t count;
    uint32_t uSpare;
    _tagDVRDeviceRow row[64];  // row n-1 is channel n
};

// Config action 3.
struct _tagZKV_DVRDATA {
    _tagDVRMisc misc;
    _tagDVRDevice device;
};

// Config action 6.
struct _tagZKV_CameraSystem {
    char chTitle[32];
    uint8_t bSpare[8];
    int32_t iID;
    int32_t iSpare;
};

// One row of the channel-title table (92 bytes).
struct _tagDVRCameraRow {
    uint32_t changed;  // maintained by the caller
    char chTitle[64];
    int32_t iSpare[6];
};
static_assert(sizeof(_tagDVRCameraRow) == 92);

// Config action 45: the channel-title table, row n-1 for channel n.
struct _tagDVRCamera {
    _tagDVRCameraRow row[64];
};

// Config action 26. Each pair holds the same value after a reply: the settings form keeps one
// as the device's value and edits the other.
struct _tagSNTP {
    uint32_t gmt;
    uint32_t gmtCurrent;
    int32_t gmtOffset;
    int32_t gmtOffsetCurrent;
    uint8_t bFlag;
    uint8_t bSpare[3];
    char chText[128];
};

struct _tagZKV_WIFINVRMiscCH {
    uint8_t bMotionAreaEnable;
};

// Config action 66.
struct _tagZKV_WIFINVRMisc {
    uint8_t isReady;
    uint8_t isRecordAudio;
    uint8_t isDaylightEnable;
    uint8_t reserved;
    char daylightStart[32];
    char daylightEnd[32];
    char adjustTime[32];
    _tagZKV_WIFINVRMiscCH ch[64];
};

// Config action 96: the caller's vendor buffer holds at least this many bytes.
constexpr size_t kCameraVendorSize = 128;

// ---------------------------------------------------------------------------------------------
// Analytics: face recognition and licence plates.

struct _tagZKV_LED {
    uint32_t ledPort;
    uint32_t ledStartX;
    uint32_t ledStartY;
    uint32_t ledWidth;
    uint32_t ledHeight;
    uint32_t ledPlaySpeed;
    uint32_t ledStaySeconds;
    char* pLEDModuleList;
    char* pLEDModule;
    char* pLEDIPAddr;
    char* pLEDActionList;
    char* pLEDAction;
};

struct _tagZKV_FR {
    uint8_t bEnable;
    uint8_t bLEDEnable;
    uint8_t maxPhoto;
    uint8_t bWhiteMask;  // bit 2: the device offers HTTP, bit 8: recording
    uint8_t bWhitePush;
    uint8_t bWhiteHTTP;
    uint8_t bWhiteRecord;
    uint8_t bWhiteAlarmout;
    uint8_t bWhiteAccessCtrl;
    uint8_t bBlackMask;
    uint8_t bBlackPush;
    uint8_t bBlackHTTP;
    uint8_t bBlackRecord;
    uint8_t bBlackAlarmout;
    uint8_t bBlackAccessCtrl;
    uint8_t bVisitorMask;
    uint8_t bVisitorPush;
    uint8_t bVisitorHTTP;
    uint8_t bVisitorRecord;
    uint8_t bVisitorAlarmout;
    uint8_t bVisitorAccessCtrl;
    uint8_t logEnable;
    uint8_t audioEnable;
    uint8_t bGetHttp;
    uint8_t bGetAlarmOut;
    uint8_t bGetAccessControl;
    uint8_t bAlarmoutActive;
    uint8_t bReserve;
    uint16_t maxUser;
    uint16_t interval;
    uint16_t wAlarmoutDuration;
    uint16_t wDoorDuration;
    uint16_t wReserve;
    uint32_t duration;
    uint32_t width;
    uint32_t height;
    char displaylist[64];
    char display[64];
    char vertex[32];
    char doorActive[16];
    char exitActive[16];
    char sensorActive[16];
    _tagZKV_StringLinkList* pHttpData;
    _tagZKV_LED ledData;
};

struct _tagZKV_LPR {
    uint8_t bEnable;
    uint8_t bLEDEnable;
    uint8_t bWhiteMask;
    uint8_t bWhitePush;
    uint8_t bWhiteAlarmout;
    uint8_t bWhiteRereDizi;
    uint8_t bWhiteHTTP;
    uint8_t bBlackMask;
    uint8_t bBlackPush;
    uint8_t bBlackAlarmout;
    uint8_t bBlackRereDizi;
    uint8_t bBlackHTTP;
    uint8_t bVisitorMask;
    uint8_t bVisitorPush;
    uint8_t bVisitorAlarmout;
    uint8_t bVisitorRereDizi;
    uint8_t bVisitorHTTP;
    uint8_t bGetAlarmOut;
    uint8_t bAlarmoutActive;
    uint8_t bGetRereDizi;
    uint8_t bGetHttp;
    uint8_t bReserve;
    uint16_t wAlarmoutDuration;
    uint16_t wReserve;
    uint32_t width;
    uint32_t height;
    char displaylist[64];
    char display[64];
    char level[16];
    char vertex[32];
    char* pRereDiziID;
    char* pRereDiziToken;
    char* pRereDiziUrl;
    _tagZKV_StringLinkList* pHttpData;
    _tagZKV_LED ledData;
};

// ---------------------------------------------------------------------------------------------
// Rule.cgi: scenario rules (rules, timers, key/value pairs and properties are in
// CGIRuleRecords.h). Every node is allocated zero-filled; the scenario editor owns and frees the
// chains.

struct _tagZKV_RuleTemplate {
    uint8_t index;
    uint8_t maxNum;
    uint8_t bSpare[2];
    char* pName;
    // The template's parts, split from its text by the scenario editor (owned): pKey the part
    // key without "#" ("E1"), pValue the part's text ("label,#E1"). A rule item's pDefine
    // points at one of them.
    _tagZKV_RuleKeyValue* pPartList;
    _tagZKV_RuleKeyValue* pItem;
    _tagZKV_RuleTemplate* pNext;
};

struct _tagZKV_RuleEventOrAction {
    uint8_t bFlag;
    uint8_t bSpare[3];
    char* pName;
    _tagZKV_RuleEventOrAction* pNext;   // next sibling
    _tagZKV_RuleEventOrAction* pChild;  // first sub-item
    _tagZKV_RuleProperty* pProperty;
};

// ---------------------------------------------------------------------------------------------
// Event search (NetworkBk.cgi action 17) and system log (Log.cgi): one page of entries.

struct _tagZKV_NVRHDDInfo;
struct _tagZKV_HDDPHYInfo;

struct _tagZKV_EventLogEntry {
    char chText[128];
    char chDetail[128];
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t channel;
    int32_t iCode;  // system events of code 29 only, for the screen's own texts
    int32_t iSub;
    int32_t iValue;
};

constexpr int kEventLogPageSize = 20;

struct _tagZKV_EventLogList {
    int32_t eventID;  // cursor of the event search
    int32_t count;    // entries filled, at most kEventLogPageSize
    _tagZKV_EventLogEntry entry[kEventLogPageSize];
    const _tagZKV_NVRHDDInfo* pHDDName;  // set by the caller to name disks; may be null; not owned
    const _tagZKV_HDDPHYInfo* pHDDPhy;   // likewise
};

// ---------------------------------------------------------------------------------------------
// NetworkBk.cgi recording searches.

// Action 15: one count per month, day or hour of the period the query named, per channel.
struct _tagZKV_RecordMap {
    int32_t bValid;
    int32_t value[64][31];
};

// Action 16.
struct _tagZKV_EventTypeList {
    int32_t count;
    char entry[32][32];
};

// Action 36.
struct _tagZKV_HDDList {
    int32_t active;
    int32_t hdd[255];
    int32_t count;
};

// Action 100 of a minute query ("record_min"): the caller's flag buffer holds at least this
// many bytes, one per minute of the day; the parser writes '1' where a minute was recorded
// and leaves every other byte (and everything past the buffer) alone.
constexpr size_t kRecordMinuteSlots = 1440;

// ---------------------------------------------------------------------------------------------
// Status, disks, firmware and accounts.

struct _tagZKV_LastFirmware {
    uint8_t bCheckTime;    // set by the caller once a time is stored
    uint8_t bTimeChanged;  // set by the reply when the time differs
    uint8_t bSpare[6];
    char* pStatus;
    char* pVersion;
    char* pTime;
};

struct _tagZKV_NVRHDDInfo {
    char chDiskText[128];  // written by the login sequence
    int32_t iCount;
    struct {
        char chName[32];  // display name
        char chID[32];    // identifier
    } row[20];
};
static_assert(sizeof(_tagZKV_NVRHDDInfo) == 1412);

struct _tagZKV_HDDPHYInfo {
    uint8_t bSpare[4];
    int32_t iTotalNum;  // disks announced, at most 20
    struct {
        int32_t iIndex;
        char chName[32];
        char chID[32];
        char chType[32];
        char chStatus[32];
        char chSize[32];
        char chFree[32];
    } row[20];  // row N is disk "hdd" N
};


// Firmware-upgrade record of an address-book entry.
struct _tagZKV_UpGradeFW {
    uint8_t bLastFirmware;
    int32_t iUpgradeMode;
    int32_t iTotal;
    int32_t iIndex;
    int32_t iProgress;
    int32_t iStageBase;
    int32_t iPercent;
    int32_t iItemValue;
    int32_t iResult;
    char chLastItemName[128];
    char chItemName[128];
    char chTargetVersion[128];
    app::_tagConSocket* pConSocket;  // owned; freed with the record by whoever allocated it
    _tagZKV_NVRHDDInfo* pHDDInfo;  // owned
    _tagZKV_LastFirmware lastFirmware;
};
static_assert(sizeof(void*) != 8 || sizeof(_tagZKV_UpGradeFW) == 472);

constexpr int kAccountRows = 30;

// PwdGrp.cgi user list.
struct _tagZKV_Account {
    int32_t iCount;  // users stored
    int32_t iIndex;  // row of the last user stored
    struct {
        char chUser[32];
        char chGroup[32];
        char chLifetime[32];
        int32_t iLevel;  // 0 supervisor, 1 power user, 2 user, 3 guest
    } row[kAccountRows];
};

// GetKey.cgi: the caller's key buffer holds this many bytes; a longer key is cut.
constexpr size_t kGetKeySize = 256;

// ---------------------------------------------------------------------------------------------
// Relay outputs, doors, Wi-Fi and device search.

struct _tagZKV_AlarmItem {
    uint8_t bFlag;
    uint8_t bSpare[3];
    char chInterface[16];  // "Local", "Camera" or another box
    char chChannel[8];     // "CH" and the channel number
    char* pName;
    _tagZKV_AlarmItem* pNext;
};

struct _tagZKV_DoorItem {
    uint8_t doorIndex;
    uint8_t videoChannel;
    uint8_t upPicture;
    uint8_t stopPicture;
    uint8_t downPicture;
    uint8_t openPicture;
    uint8_t bSpare[2];
    int32_t iSpare1;
    int32_t iSpare2;
    char* pName;
    char* pID;
    char* pSpare;
    char* pUpTitle;
    char* pStopTitle;
    char* pDownTitle;
    char* pOpenTitle;
    _tagZKV_DoorItem* pNext;
};

// A Wi-Fi network (name, encryption, signal percent in the first three) or a found device.
struct _tagZKV_ScanItem {
    char* pName;
    char* pType;
    char* pVendor;
    char* pIP;
    char* pPort;
    char* pIPType;
    char* pMac;
    char* pNetmask;
    char* pGateway;
    char* pDns;
    _tagZKV_ScanItem* pNext;
};

struct _tagZKV_WiFiSSIDInfo {
    uint8_t stMode;
    uint8_t reserve[3];
    char* pMode;
    char* pSSID;
    char* pPWD;
    char* pStSSID;
    char* pStPWD;
};

// ---------------------------------------------------------------------------------------------
// Free functions. Each frees what the record or chain holds; the ones taking a record null its
// pointers so it can be reused, the chain ones free the nodes too. Null is accepted.

void freeFRRecord(_tagZKV_FR* fr);
void freeLPRRecord(_tagZKV_LPR* lpr);
void freeLEDRecord(_tagZKV_LED* led);
void freeRuleKeyValues(_tagZKV_RuleKeyValue* head);
void freeRuleProperties(_tagZKV_RuleProperty* head);
void freeRuleMiscItems(_tagZKV_RuleMiscItem* head);
void freeRuleItems(_tagZKV_RuleItem* head);
void freeRuleTimers(_tagZKV_RuleTimer* head);
void freeRuleTemplates(_tagZKV_RuleTemplate* head);
void freeRuleEventOrActions(_tagZKV_RuleEventOrAction* head);
void freeLastFirmwareRecord(_tagZKV_LastFirmware* last);
// Frees the last-firmware texts and the disk list; pConSocket is left to the owner (app::newUpGradeFWRecord).
void freeUpGradeFWRecord(_tagZKV_UpGradeFW* fw);
void freeAlarmItems(_tagZKV_AlarmItem* head);
void freeDoorItems(_tagZKV_DoorItem* head);
void freeScanItems(_tagZKV_ScanItem* head);
void freeWiFiSSIDRecord(_tagZKV_WiFiSSIDInfo* info);

}  // namespace ZKV
