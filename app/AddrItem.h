// One device of the address book: what the user entered, how the device is reached, what it
// reported about itself at login, the user's per-device choices and the working state of the
// current login and live session.
//
// Threads. The main thread and the session's worker threads (login, CGI, race, snapshot,
// online-check, download, preview) all read and write an entry. So that no access is a data
// race:
// - every number and flag is a std::atomic named as the field is named everywhere else; one
//   read or write is whole, but a group of fields read together (say, the packing of one
//   column) may mix values from before and after a concurrent write;
// - texts, lists, byte buffers and owned records are private and reached through a getter and
//   a setter (`name()` / `setName()`) that take the entry's own mutex. Getters answer copies;
//   records are answered as shared snapshots. A title table is never changed in place: copy
//   it, change the copy, set it.
// Who writes what: the main thread (store, editors, account synchronisation, which hops to the
// main thread) writes identity, address, credentials and the user's choices; the session's
// threads write the device facts, the connection and tunnel fields and the live-session state,
// one login at a time per entry (`lockGetConnect`, `bLoginThreadRun`); the race record belongs
// to the connect race (see ConSocket.h); `lockSnapshotSync` guards the preview image files.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/ConSocket.h"

struct live_login_info;  // live/client/live_client.h

// Records of the device session that an entry holds, in the namespace of the device records
// (device/CGIRecords.h). They are plain records: whoever allocates one hands it to the entry
// with a deleter that frees what it points to (ZKV::freeCapabilityRecord for the capability
// record), so that the entry's last reference frees it whole.
namespace ZKV {
struct _tagZKV_Capability;  // device/CGIRecords.h
struct _tagZKV_UpGradeFW;   // device/CGIReplyRecords.h; app::newUpGradeFWRecord allocates one
}  // namespace ZKV

namespace app {

// One channel's row of the title table: 92 bytes, as the device's title reply lays it out.
struct _tagDVRCamera {
    uint32_t changed;   // 1: the title changed or is new
    char title[64];     // zero-terminated, at most 63 bytes
    int32_t values[6];  // the further numbers of the title reply
};
static_assert(sizeof(_tagDVRCamera) == 92);

constexpr int kDVRCameraRows = 64;
// The title table of an entry: row n - 1 is channel n.
using DVRCameraTable = std::array<_tagDVRCamera, kDVRCameraRows>;

// A new table with every field zero.
std::shared_ptr<DVRCameraTable> newDVRCameraTable();

constexpr size_t kFormatTextCapacity = 32;  // the four per-channel format texts: 31 bytes + NUL

}  // namespace app

// Declares a text (or other guarded) property: getter `name()`, setter `setName()`.
#define ADDRITEM_GUARDED(Type, name, Setter)                                   \
public:                                                                        \
    Type name() const {                                                        \
        std::lock_guard guard_(fieldsLock_);                                   \
        return name##_;                                                        \
    }                                                                          \
    void Setter(Type value) {                                                  \
        std::lock_guard guard_(fieldsLock_);                                   \
        name##_ = std::move(value);                                            \
    }                                                                          \
                                                                               \
private:                                                                       \
    Type name##_{};                                                            \
                                                                               \
public:

class AddrItem {
public:
    AddrItem();
    ~AddrItem();
    // An entry has no copy: copying one field by field belongs to the device-settings screen.
    AddrItem(const AddrItem&) = delete;
    AddrItem& operator=(const AddrItem&) = delete;

    // --- Identity, kind and place in the address book
    ADDRITEM_GUARDED(std::string, uuid, setUuid)
    ADDRITEM_GUARDED(std::string, name, setName)
    std::atomic<uint8_t> deviceKind{0};  // 0 address, 1 account, 2 shared, 3 cloud identifier in ipAddress
    ADDRITEM_GUARDED(std::string, groupID, setGroupID)
    std::atomic<uint32_t> groupIndex{0};
    std::atomic<uint32_t> sortIndex{0};
    std::atomic<uint32_t> modifyTime{0};
    std::atomic<uint32_t> sortTime{0};
    std::atomic<uint8_t> deleteFlag{0};
    std::atomic<int32_t> addrID{0};
    std::atomic<uint8_t> chkExport{0};

    // --- Address and credentials
    ADDRITEM_GUARDED(std::string, ipAddress, setIpAddress)
    ADDRITEM_GUARDED(std::string, port, setPort)
    ADDRITEM_GUARDED(std::string, loginIpAddress, setLoginIpAddress)
    std::atomic<int32_t> loginPort{0};
    std::atomic<bool> isGetIP{false};
    std::atomic<bool> isGetIPValid{false};
    ADDRITEM_GUARDED(std::string, userName, setUserName)
    ADDRITEM_GUARDED(std::string, password, setPassword)
    ADDRITEM_GUARDED(std::string, userEncrypt, setUserEncrypt)
    ADDRITEM_GUARDED(std::string, passwordEncrypt, setPasswordEncrypt)
    ADDRITEM_GUARDED(std::string, macAddress, setMacAddress)
    ADDRITEM_GUARDED(std::string, deviceName, setDeviceName)
    ADDRITEM_GUARDED(std::string, serverIP, setServerIP)
    std::atomic<int32_t> rtspPort{0};

    // --- Connection and tunnel
    std::atomic<uint8_t> connectMethod{0};    // 0 race, 1 direct, 2 LAN by MAC, 3 tunnel
    std::atomic<uint8_t> nattMethod{3};       // 1 relay, 2 peer-to-peer, 3 not known
    std::atomic<uint8_t> nattUsingMethod{3};
    // Allocated by construction, freed by destruction; valid as long as the entry.
    app::_tagConSocket* pConnectInfo() const { return pConnectInfo_.get(); }
    std::mutex lockGetConnect;  // held by the login sequence around obtaining the connection
    std::atomic<int32_t> iNetworkRet{0};
    std::atomic<int32_t> iArmNetworkRet{0};
    std::atomic<int32_t> rtspProtocol{0};
    std::atomic<int32_t> rtspHandShakeRet{0};  // 0 waiting, 1 done, -1 failed
    // The halves of the RTSP-over-HTTP tunnel: 0 until answered, 1 answered, -1 retry over HTTP.
    std::atomic<int32_t> postTunnelRet{0};
    std::atomic<int8_t> getTunnelRet{0};
    std::atomic<uint8_t> cloudPBTConnecting{0};
    std::atomic<uint8_t> noCloseNATTofPBT{0};
    std::atomic<uint8_t> isOnline{0};
    std::atomic<double> onlineCheckTime{0};

    // --- Account and sharing
    std::atomic<uint8_t> userCloudLevel{0};
    std::atomic<uint8_t> cloudModel{0};
    std::atomic<uint8_t> isShareOn{0};
    std::atomic<uint8_t> isShareBuddyOn{0};
    std::atomic<int32_t> shareNumber{0};
    std::atomic<int32_t> shareTime{0};
    std::atomic<uint8_t> accountRemind{0};

    // --- Device family and capabilities
    std::atomic<uint16_t> webServerID{0};
    std::atomic<uint16_t> wProductShortName{0};
    std::atomic<uint8_t> serverSpecialType{0};
    std::atomic<uint8_t> isDVRServer{0};
    std::atomic<uint8_t> bHybridDVR{0};
    std::atomic<uint8_t> bWiFiNVR{0};
    std::atomic<uint8_t> bVornKind{0};
    std::atomic<uint8_t> b35XKind{0};
    std::atomic<bool> bOEMDevice{false};
    std::atomic<uint8_t> bNotSupport{0};
    bool forbidden8MHQ() const { return forbidden8MHQ_; }
    // Setting it forces `dlResolution` to 0.
    void setForbidden8MHQ(bool value);
    std::atomic<uint8_t> videoSupportCH{1};
    std::atomic<uint8_t> audioSupportCH{0};
    std::atomic<uint8_t> isAudioSupport{1};
    std::atomic<uint8_t> supportAudioMute{0};
    std::atomic<uint8_t> videoFMT{255};  // 1 H.264, 2 MPEG-4, 3 Motion JPEG, 255 not known
    std::atomic<uint8_t> videoMode{0};
    std::atomic<uint8_t> bNeedCompose2Field{0};
    std::atomic<uint8_t> bVideoTimestamp{0};
    std::atomic<uint8_t> bCapValid{0};
    std::atomic<uint8_t> bMobileRes{0};
    ADDRITEM_GUARDED(std::string, resList, setResList)
    std::atomic<uint8_t> supportStreamPath{0};
    std::atomic<uint8_t> hybridLikeNVRStreamPath{0};
    std::atomic<uint8_t> bRTSPPath{0};
    std::atomic<uint8_t> supportRTSPPB{0};
    std::atomic<uint8_t> bRecordStreamSupport{0};
    std::atomic<uint8_t> bDownloadMethod{0};
    std::atomic<uint8_t> downloadSizeValid{0};
    std::atomic<uint8_t> supportProfile{0};
    std::atomic<uint8_t> profileMode{0};
    std::atomic<uint8_t> resIndependent{0};
    std::atomic<uint8_t> supportIndepLogin{0};
    std::atomic<uint8_t> bSupportMultiLogin{0};
    std::atomic<uint8_t> bSkipCGILogin{0};
    std::atomic<uint8_t> bFrameCtrlFlag{0};
    std::atomic<uint8_t> ivsSupport{0};
    std::atomic<uint8_t> supportScenario{0};
    std::atomic<uint8_t> supportAIFunc{0};
    std::atomic<uint8_t> supportArm{0};
    std::atomic<uint8_t> ipcamNoSDCard{0};
    std::atomic<uint8_t> bPushNotifyMaxCH{0};
    std::atomic<uint8_t> isSupportSystemNotify{0};
    std::atomic<uint8_t> ptzCGIValid{0};
    std::atomic<uint8_t> bRuleTextHandle{0};
    std::atomic<uint8_t> bEncryptAuth{0};
    std::atomic<uint8_t> supportEditDoor{0};
    std::atomic<uint8_t> permitDoor{255};  // 255 not known
    std::atomic<uint8_t> userLevelID{0};
    ADDRITEM_GUARDED(std::string, userLevelStr, setUserLevelStr)
    std::atomic<uint8_t> permissionStatus{255};  // 255 not checked
    std::atomic<uint8_t> permissionDenyFor{0};
    std::atomic<bool> bPermitRecord{true};
    ADDRITEM_GUARDED(std::vector<std::string>, eventTypeArr, setEventTypeArr)
    ADDRITEM_GUARDED(std::shared_ptr<ZKV::_tagZKV_Capability>, pCapCGIData, setPCapCGIData)
    // Body of the last login reply; empty when none.
    ADDRITEM_GUARDED(std::string, pLoginCGIData, setPLoginCGIData)
    // The four per-channel format texts hold at most 31 bytes; longer values are cut.
    std::string chVideoFormat() const;
    std::string chMobileFormat() const;
    std::string chAudioFormat() const;
    std::string chMobileRes() const;
    void setChVideoFormat(std::string_view value);
    void setChMobileFormat(std::string_view value);
    void setChAudioFormat(std::string_view value);
    void setChMobileRes(std::string_view value);

    // --- Per-device choices of the user
    std::atomic<uint8_t> avOption{1};  // 1 video only, 3 video with audio
    std::atomic<uint8_t> audioActiveCH{1};
    std::atomic<uint8_t> quality{2};
    std::atomic<uint8_t> resolution{0};
    std::atomic<uint8_t> streamPath{3};
    std::atomic<uint8_t> profileIndex{3};
    std::atomic<uint8_t> dlResolution{0};
    std::atomic<uint8_t> cgiResolution{0};
    std::atomic<uint8_t> indepLogin{0};
    std::atomic<uint8_t> bFrameCtrlOff{1};
    std::atomic<uint8_t> bShowTitle{0};
    std::atomic<int32_t> pushNotify{0};
    std::atomic<uint8_t> pushMethod{0};
    std::atomic<uint8_t> systemNotify{0};
    std::atomic<int32_t> isGuard{-1};
    ADDRITEM_GUARDED(std::string, staticType, setStaticType)
    std::atomic<uint32_t> staticCH{1};
    std::atomic<uint8_t> isInitEvent{0};
    std::atomic<uint32_t> eventCH{65535};
    std::atomic<uint8_t> alarmOutDuration{3};
    std::atomic<uint8_t> layoutSyncDevice{0};
    std::atomic<uint8_t> pbOptionMask{0};
    std::atomic<uint8_t> armValue{0};
    std::atomic<uint8_t> armCmdValue{0};
    std::atomic<uint32_t> ivsCH{1};

    // --- Live session state (not stored)
    std::atomic<uint8_t> loginState{0};
    std::atomic<uint8_t> isLoginMode{0};
    std::atomic<uint8_t> isNeedDisplayOSD{0};
    std::atomic<uint8_t> isNeedDrawBoardline{0};
    std::atomic<bool> isTimeStampControl{false};
    std::atomic<uint8_t> loginCH{0};
    std::atomic<uint8_t> dvrAudioCH{0};
    std::atomic<uint32_t> wDisplayCH{0};
    ADDRITEM_GUARDED(std::string, multiLoginCHStr, setMultiLoginCHStr)
    ADDRITEM_GUARDED(std::string, cgiPlayCHStr, setCgiPlayCHStr)
    ADDRITEM_GUARDED(std::string, cgiPlayShowCHStr, setCgiPlayShowCHStr)
    std::atomic<uint8_t> indepLoginRefCount{0};
    std::atomic<bool> bLoginThreadRun{false};
    std::atomic<bool> bCGIThreadRun{false};
    std::atomic<bool> bLoginActionEnd{false};
    std::atomic<bool> bCancelLogin{false};
    std::atomic<bool> bNeedFullRelogin{false};
    std::atomic<uint8_t> bLoginUpdateDB{0};
    std::atomic<bool> bMultiCmdSend{false};
    std::atomic<bool> bRecord{false};
    std::atomic<uint16_t> cgiAction{0};
    std::atomic<uint8_t> resetBadgeNum{0};
    std::atomic<uint8_t> showDPTZAlertMsg{0};
    std::atomic<uint8_t> updateRes{0};
    std::atomic<uint8_t> updateIndepLogin{0};
    // The live client's login record; the login sequence sets and clears it.
    ADDRITEM_GUARDED(std::shared_ptr<live_login_info>, pLoginStruct, setPLoginStruct)

    // --- Firmware, logo and home page
    std::atomic<uint8_t> isUpgradeFW{0};
    std::atomic<bool> fwUpgrding{false};
    std::atomic<uint8_t> fwMark{0};
    std::atomic<uint8_t> fwSkip{0};
    ADDRITEM_GUARDED(std::shared_ptr<ZKV::_tagZKV_UpGradeFW>, pUpGradeFW, setPUpGradeFW)
    ADDRITEM_GUARDED(std::string, chNewVersion, setChNewVersion)
    std::atomic<uint8_t> isLOGODownload{0};
    std::atomic<bool> bUpdateLogo{false};
    std::atomic<uint16_t> logoCheckSum{0};
    ADDRITEM_GUARDED(std::string, logoServerPath, setLogoServerPath)
    ADDRITEM_GUARDED(std::string, logoDownFilePath, setLogoDownFilePath)
    ADDRITEM_GUARDED(std::string, logoFilePath, setLogoFilePath)
    ADDRITEM_GUARDED(std::string, haWebPath, setHaWebPath)

    // --- Preview and channel titles
    std::atomic<bool> bPreviewThreadRun{false};
    std::mutex lockSnapshotSync;  // held while the entry's preview image files are moved or replaced
    ADDRITEM_GUARDED(std::shared_ptr<const app::DVRCameraTable>, pDVRCamera, setPDVRCamera)

private:
    mutable std::mutex fieldsLock_;
    std::atomic<bool> forbidden8MHQ_{false};
    std::unique_ptr<app::_tagConSocket> pConnectInfo_;
    std::string chVideoFormat_, chMobileFormat_, chAudioFormat_, chMobileRes_;
};

#undef ADDRITEM_GUARDED

namespace app {

// The identifier by which the tunnel and the online check know the entry: `uuid` for kinds 1
// and 2, `ipAddress` for kinds 0 and 3.
std::string tunnelIdentifier(const AddrItem& item);

}  // namespace app
