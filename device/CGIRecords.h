// Result records of the device replies that the session rests on: login, machine, capability
// with its per-channel records and the image-settings menu tree, and the small generic reply
// record. The caller owns a record, zero-fills it before the request and frees the heap texts
// and menu nodes it holds with the free functions below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZKV {

struct _tagZKV_LOGINCGI {
    uint8_t bRecorder;
    uint8_t bMobileNotSupport;
    uint8_t bPushVideoDirect;
    uint8_t bPAL;
    uint8_t bWizardAuto;
    uint8_t bSpare5;
    uint8_t bCovertUnlock;
    uint8_t downloadMethod;
    uint8_t bVlossImageSupport;
    uint8_t bRecordPathSupport;
    uint8_t bRecordStreamSupport;
    uint8_t bProductNameValid;
    uint8_t hddStatus;
    uint8_t bHybridDVR;
    uint8_t videoFmt;
    uint8_t bNattMethodOne;  // set by the caller
    uint8_t bSpare16;
    uint8_t bRateControlChange;
    uint8_t bRTSPPath;
    uint8_t defaultMultiStream;   // callers preset 3 (not reported)
    uint8_t defaultSingleStream;  // callers preset 3
    uint8_t bMultiStreamKnown;
    uint8_t bBuild20170511;
    uint8_t bNoSDCard;
    uint8_t pushNotifyMaxCH;
    uint8_t bAlarmOutControl;
    uint8_t bAudioMute;
    uint8_t bRTSPPlayback;
    uint8_t bWiFiNVR;
    uint8_t bBuild20190919;
    uint8_t bSpare30;
    uint8_t bOEMFlag;
    uint8_t bBuild20190101;
    uint8_t bBuild20220309;
    uint8_t bNotFoundPage;
    uint8_t bBuild20190101b;
    uint8_t bForbidden8MHQ;
    uint8_t appProfileMode;
    uint8_t bEncryptAuth;
    uint8_t bAISupport;
    uint8_t bDirectLogin;  // set by the caller: connect straight, not through the race
    uint8_t bSpare41;
    uint16_t wLogoChecksum;
    uint16_t wWebServerID;
    uint16_t wVideoInputs;
    uint16_t wAudioInputs;
    uint16_t wUserLevel;
    uint32_t vloss;
    int32_t lifeTime;
    int32_t hddProgress;
    char chUserLevel[32];
    char chProductID[32];
    char chMacAddress[32];
    char chCapability[32];
    char* pNewCapabilities;
    char chPropertiesOption[256];
    char chProductShortName[128];
    char chDownloadEvent[32];
    char chNewVersion[64];
    char chFirmwareVersion[64];
    char chLogoPath[128];
    char chOEMName[64];
    char chHDDDetail[128];
    char chVlossList[256];
    char* pBrokenHDDList;
    void* pAddrItem;  // set by the caller: a CGIEntry* that receives the raw reply
    char* pEventTypes;
};

struct _tagZKV_MACHINECGI {
    uint8_t videoFormats;  // bits: 1 H.264, 2 MPEG-4, 4 Motion JPEG
    uint8_t bDefaultMatch;
    uint8_t videoInputs;
    uint8_t audioInputs;
    uint8_t bInternet;
    uint8_t dccsMaxChannel;
    uint8_t resolutionClass;
    uint8_t defaultFormat;
};
static_assert(sizeof(_tagZKV_MACHINECGI) == 8);

// Generic reply: a number and texts (Wi-Fi connect, face record). The texts are heap copies
// that the caller frees (freeCGIRetRecord).
struct _tagZKV_CGIRet {
    int32_t port;
    int32_t iRetValue;
    char* pData;
    char* pRetText;
    char* pMacAddr;
};

// One node of a text list (mail addresses, HTTP push targets, face lists). Nodes are allocated
// zero-filled with new; pText is a heap copy owned by the node.
struct _tagZKV_StringLinkList {
    uint8_t bFlag;
    uint8_t bSpare[3];
    int32_t iValue;
    char* pText;
    _tagZKV_StringLinkList* pNext;
};

// One node of a channel's image-settings menu. Nodes are allocated zero-filled with new.
struct _tagZKV_ZirkItem {
    uint8_t type;  // 0 unset, 1 List, 2 Bar, 3 Button, 4 Switch, 5 Edit, 6 group
    uint8_t state[5];
    uint8_t state2[2];
    int32_t iValue;
    int32_t iDefault;
    char* pName;
    char* pLabel;
    char* pOptions;
    _tagZKV_ZirkItem* pNext;
    _tagZKV_ZirkItem* pChild;
    _tagZKV_ZirkItem* pParent;
    _tagZKV_ZirkItem* pOption;
};

struct _tagZKV_HomeCtrl {
    char chVersion[64];
    char chDownloadPath[128];
    char chAlignment[16];
    int32_t iWidth;
    int32_t iHeight;
};

struct _tagZKV_Profile {
    int32_t iCount;
    int32_t iSpare;
    struct {
        char chFormat[16];
        char chQuality[16];
        char chResolution[16];
    } row[8];
};

struct _tagZKV_FocusZone {
    uint8_t spare[2];
    uint8_t width;
    uint8_t height;
    uint8_t location;
};

struct _tagZKV_Zirk {
    uint8_t flag;
    uint8_t spare[3];
    _tagZKV_ZirkItem* pItem;  // first top-level node
};

struct _tagZKV_CapabilityCH {
    uint8_t bSpare0;
    uint8_t bVideoServer;
    uint8_t deviceCode;  // 0 camera, 11 PTZ, 18 Pelco-D, 26 IP camera, 28, 29, 30, 31, 32
    uint8_t deviceID;
    uint8_t dccsProtocol;
    uint8_t bPan;
    uint8_t bTilt;
    uint8_t bFocus;
    uint8_t bAutoTracking;
    uint8_t bAutoPan;
    uint8_t bPreset;
    uint8_t bHotPoint;
    uint8_t bZoom;
    uint8_t bSZ10;
    uint8_t bSmartZoomPTZ;
    uint8_t bSmartZoom;
    uint8_t bSpare16;
    uint8_t bManualRecord;
    uint8_t bManualRecordOn;
    uint8_t bIRControl;
    uint8_t irMode;
    uint8_t irIntensity;
    uint8_t irEnhance;
    uint8_t irMax;
    uint8_t irMin;
    uint8_t bFaceDetectIVS;
    uint8_t bFaceDetect;
    uint8_t bDPTZ;
    uint8_t bDPTZOn;
    uint8_t bEPTZ;
    uint8_t bSlowShutter;
    uint8_t bLED;
    uint8_t bLEDAuto;
    uint8_t ledLevel;
    uint8_t bAlarmOut;
    uint8_t bAlarmOutOn;
    uint8_t bMobileIcon;
    uint8_t bSpare37;
    uint8_t streamFormat;
    uint8_t userLevel;
    uint8_t shutterLevel;
    uint8_t bSpare41;
    uint8_t bAutoMove;
    uint8_t bSpare43;
    uint8_t bIDPTZ;
    uint8_t dptzIndex;
    uint8_t bSpare46;
    uint8_t sourceType;  // 0 analog, 1 IP
    uint8_t bFuncProfile;
    uint8_t bVAFR;
    uint8_t bFREvents;
    uint8_t thermalProfile;
    uint8_t bSpare52;
    uint8_t bLPR;
    uint8_t bAlarmOutPort;
    uint8_t bSpare55;
    uint8_t bIVS;
    uint8_t bSpare57;
    uint8_t bSourceMark;
    uint8_t bSpare59;
    int16_t spare60;
    uint8_t dptzState[8];
    char chDCCSDevice[16];
    _tagZKV_FocusZone focusZone;
    _tagZKV_Zirk zirk;
    char* pMobileIcon;
    char* pMotionArea;
    char* pMaskArea;
};

struct _tagZKV_AlarmItem;  // alarm-output and door lists, defined with their replies
struct _tagZKV_DoorItem;

struct _tagZKV_Capability {
    uint8_t bValid;
    uint8_t bRecorder;
    uint8_t bVideoServer;
    uint8_t videoInputs;
    uint8_t audioInputs;
    uint8_t audioOutputs;
    uint8_t resolutionClass;
    uint8_t bMobileResolution;
    uint8_t bTimestamp;
    uint8_t bUpgradingFW;
    uint8_t bDeviceIDValid;
    uint8_t bShortAudioOutput;
    uint8_t bMobileAdvance;
    uint8_t deviceID;
    uint8_t bProfile;
    uint8_t bSpare15;  // set by the caller: run the home-automation follow-up
    uint8_t bRereDiziSecurity;
    uint8_t bRereDiziEnable;
    uint8_t spare18[2];
    uint16_t wProductID;
    uint16_t wZirkChannels;  // bit n-1: channel n has an image-settings menu
    int32_t iSpare;
    char chDeviceName[32];
    char chVideoFormat[32];
    char chMobileFormat[32];
    char chAudioFormat[32];
    char chMobileRes[32];
    char chResolutionList[128];
    char chAudioInList[256];
    char chAudioOutList[256];
    _tagZKV_HomeCtrl homeCtrl;
    _tagZKV_Profile profile;
    _tagZKV_AlarmItem* pAlarmItem;
    _tagZKV_DoorItem* pDoorItem;
    char* pWiFiChannel;
    _tagZKV_CapabilityCH ch[64];
};

// Frees a menu subtree node by node: children, then options, then the texts, then the node;
// siblings too when `withSiblings`.
void freeZirkItems(_tagZKV_ZirkItem* item, bool withSiblings = true);
// Frees the heap texts and menu trees a capability record holds and nulls the pointers; the
// alarm and door lists are left to their own owners.
void freeCapabilityRecord(_tagZKV_Capability* cap);
// Frees the three heap texts of a login record and nulls them.
void freeLoginRecord(_tagZKV_LOGINCGI* login);
// Frees the three texts of a generic reply and nulls them.
void freeCGIRetRecord(_tagZKV_CGIRet* ret);
// Frees a text list node by node (texts, then nodes).
void freeStringLinkList(_tagZKV_StringLinkList* head);

}  // namespace ZKV

namespace ZKV {
// The caller's text buffer of a record-day query (NetworkBk.cgi action 100, month and day
// kinds) holds at least this many bytes; the day list never grows past it.
constexpr size_t kRecordDayTextSize = 128;
}  // namespace ZKV
