// The request block of one device command: what the caller fills before handing it to a
// CGICommand. A plain record copied by value; it owns nothing (every pointer and open file in
// it belongs to the caller), except that the engine allocates WebData.outData when the caller
// left it null for a category-26 download, and the caller frees it.
#pragma once

#include <cstdint>
#include <cstdio>

namespace ZKV {

struct _tagZKV_RuleItem;   // scenario-rule records, defined with the rule replies
struct _tagZKV_RuleTimer;

struct _tagZKV_RuleCommand {
    uint8_t cmdIdx;
    uint8_t type;
    uint8_t templateIdx;
    uint8_t ruleIdx;
    uint8_t timerIdx;
    uint8_t status;
    uint8_t firstLoad;
    uint8_t audioOn;
    char* pName;
    _tagZKV_RuleItem* pRuleItem;
    _tagZKV_RuleTimer* pTimeItem;
    void* obj;
};

struct _tagZKV_REQ_EventCounting {
    int32_t timeType;  // 0 month, 1 day, else hour
    int32_t year;
    int32_t month;
    int32_t day;
    char chStr[256];        // channel list
    char chEventList[256];  // item list
};

struct _tagZKV_REQ_EventLog {
    uint8_t directory;  // 0 latest, 1 backward, 2 forward
    uint8_t startTime;  // the six time fields are set
    uint8_t listNum;
    uint8_t aiFlag;
    uint16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    int32_t eventID;
    char chArray[256];
    char chEventList[256];
};

struct _tagZKV_CGIParameter {
    struct {
        int32_t commandIndex;
        int32_t deviceID;
        int32_t deviceType;
        int32_t subChannel;  // 1-based
        int32_t turbo;
        int32_t baudRate;
        int32_t gestureCmd;
        int32_t presetSetType;
        int32_t value;
        uint16_t xSpeed;
        uint16_t ySpeed;
        uint8_t isDCCSDevice;
        uint8_t eptz;
        uint8_t nvrVideoServer;
        uint8_t autoMoveOn;
        uint8_t dptzon;
        uint8_t joystickMode;
        uint8_t privateValue;
        uint8_t reserve;
    } cmd;
    struct {
        int32_t resolution;
        int32_t quality;
        uint8_t videoFmt;
        uint8_t videoMode;
        uint8_t onlyQua;
        uint8_t mobilePath;
        uint8_t onlyRes;
        uint8_t reserve[3];
    } Res_Qua;
    struct {
        int32_t subChannel;
        int32_t width;
        int32_t height;
        int32_t imgWidth;
        int32_t imgHeight;
        int32_t zoomWidth;
        int32_t xCoord;
        int32_t yCoord;
        int32_t directory;
        int32_t deviceID;
        int32_t baudRate;
        uint8_t dptz;
        uint8_t eptz;
        uint8_t roi;
        uint8_t reserve;
        char data2[128];
    } ptz_info;
    struct {
        uint8_t actionSwitch;
        uint8_t sndSwitch;
        uint8_t method;
        uint8_t resetBadgeNum;
        uint8_t removeNotifyDevice;
        uint8_t alertMessage;
        uint8_t userLevelID;
        uint8_t keyKind;
        int32_t channel;
        uint8_t tokenID[32];
        char name[132];
        char session[64];
        char smsserver[128];
    } notify_info;
    struct {
        int32_t year;
        int32_t month;
        int32_t day;
        int32_t hour;
        int32_t minute;
        int32_t second;
    } time_info;
    struct {
        char path[128];
        FILE* fp;
    } HAInfo;
    struct {
        FILE* fp;
        uint8_t previewMode;
        uint8_t d1Preview;  // 2 profile 2, 1 D1, else CIF
        uint8_t reserve[2];
    } VideoCGI;
    struct {
        int32_t fd;
        char cloudUser[64];
        char cloudPwd[64];
        char devTitle[32];
    } CloudSetup;
    struct {
        char hostname[128];
    } DDNS;
    struct {
        char path[128];
        FILE* fp;
    } LOGOInfo;
    struct {
        char chUserName[32];
        char chPassword[32];
    } Account;
    struct {
        char* inData;
        char* outData;
    } WebData;
    struct {
        int32_t subChannel;
        int32_t value;
        char* pCode;
    } Zirk;
    _tagZKV_RuleCommand rule_info;
    _tagZKV_REQ_EventCounting eventCount_info;
    _tagZKV_REQ_EventLog eventLog_info;
    char* pData;
};

struct _tagZKV_CGIInfo {
    int32_t iCGICatagoryID;  // 0..42
    int32_t iCGIActionID;
    int32_t nattCode;        // out: '2' relay, '0' peer-to-peer
    char chIPAddr[64];
    char chUUID[64];
    char chPort[8];
    char chUserName[32];
    char chPassword[32];
    char chNATTServerIP[64];
    char chCloudAccount[128];
    uint16_t wWebServerID;  // 98 recorder reached by redirect, 65533 lightweight camera
    uint8_t connectMethod;  // 0 race, 1 direct, 2 LAN, 3 tunnel
    uint8_t nattMethod;     // 1 relay, 2 peer-to-peer, 3 either
    uint8_t tracelog;
    uint8_t deviceKind;
    uint8_t nvrSource;      // 1 live, 2 recording, else mobile
    uint8_t snapshotCH;
    uint8_t profileIndex;
    uint8_t isDVRServer;
    uint8_t bHybridDVR;
    uint8_t bHybridSourceType;
    uint8_t videoFmt;
    uint8_t videoSupportCH;
    uint8_t reserve;
    bool nattRet;
    bool nattMethodUpdated;
    bool deniedZirk;
    _tagZKV_CGIParameter parameter;
};

}  // namespace ZKV
