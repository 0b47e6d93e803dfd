/*
 * Carries settings from one address-book entry to another and puts an entry back to its starting
 * values. A copy moves the connection data first, then the listed device fields, and last either
 * the learnt login data or the channel title table. The title step comes after the device fields
 * because the destination's videoSupportCH decides how many rows it handles. Changed titles are
 * marked, passed to the write callback and then unmarked. Stored title tables are shared and
 * const, so a change to one is made on a fresh copy that replaces the stored pointer.
 */
#include "app/AddrItemFields.h"

#include <algorithm>

#include "app/LoginSideTasks.h"

// The device data of an entry: what a login, capability or machine read sets. copyAddrItem
// copies each of them; resetAddrItem sets each to 0 unless the reset gives it another value.
// (forbidden8MHQ, an accessor pair, is handled beside the list.)
#define VM_ADDRITEM_DEVICE_DATA(X)                                                                               \
    X(audioActiveCH) X(audioSupportCH) X(avOption) X(b35XKind) X(bCapValid) X(bHybridDVR)                      \
    X(hybridLikeNVRStreamPath) X(supportRTSPPB) X(bMobileRes) X(bNeedCompose2Field) X(bNotSupport)              \
    X(bSkipCGILogin) X(bSupportMultiLogin) X(bVideoTimestamp) X(connectMethod) X(indepLogin) X(isAudioSupport) \
    X(isDVRServer) X(isGetIP) X(isGetIPValid) X(isSupportSystemNotify) X(ivsSupport) X(loginPort) X(nattMethod) \
    X(nattUsingMethod) X(profileIndex) X(quality) X(resIndependent) X(resolution) X(serverSpecialType)          \
    X(streamPath) X(supportIndepLogin) X(supportProfile) X(profileMode) X(supportStreamPath) X(videoFMT)        \
    X(videoMode) X(videoSupportCH) X(webServerID) X(wProductShortName) X(bShowTitle) X(bRTSPPath)                \
    X(bFrameCtrlFlag) X(bFrameCtrlOff) X(supportScenario) X(ipcamNoSDCard) X(supportArm) X(armValue)           \
    X(supportAudioMute) X(bWiFiNVR) X(fwMark) X(fwSkip) X(downloadSizeValid) X(layoutSyncDevice) X(ptzCGIValid) \
    X(bOEMDevice) X(supportEditDoor) X(pbOptionMask) X(bEncryptAuth) X(supportAIFunc)

// Further state the reset clears: the entry's place in the lists, its push and login state.
// bLoginThreadRun and bPreviewThreadRun are not among them: they mark workers that run now,
// and clearing them under a running worker would let a second one start.
#define VM_ADDRITEM_RESET_ZERO(X)                                                                          \
    X(accountRemind) X(bLoginUpdateDB) X(addrID) X(pushNotify) X(loginState) X(resetBadgeNum) X(isInitEvent) \
    X(isLoginMode) X(isNeedDisplayOSD) X(isNeedDrawBoardline) X(pushMethod) X(systemNotify) X(modifyTime)    \
    X(sortTime) X(isUpgradeFW) X(rtspProtocol) X(userLevelID) X(isLOGODownload) X(chkExport) X(dlResolution) \
    X(indepLoginRefCount) X(cgiResolution) X(permissionDenyFor) X(onlineCheckTime)

namespace app {

namespace {

template <class T>
void zero(std::atomic<T>& field) {
    field.store(T{});
}

// Finishes a title hand-over: if a row in use is marked, the titles are written out and a table
// without those marks is stored. With no table or no mark, neither the callback nor the setter
// runs.
void clearTitleMarks(AddrItem& item, const TitleHandOff& titles) {
    std::shared_ptr<const DVRCameraTable> table = item.pDVRCamera();
    if (!table) return;
    // The channel count comes from the device data and is capped at the table size, so the loops
    // stay inside the array. With videoSupportCH at 4, only rows 0 to 3 are examined and unmarked.
    const size_t rows = std::min<size_t>(item.videoSupportCH, kDVRCameraRows);
    const bool marked = std::any_of(table->begin(), table->begin() + std::ptrdiff_t(rows),
                                    [](const _tagDVRCamera& row) { return row.changed != 0; });
    if (!marked) return;
    // The callback runs while the marks are still set, so it can tell which rows changed.
    // Unmarking first would hide that from it.
    if (titles.writeTitles) titles.writeTitles(item);
    auto cleared = std::make_shared<DVRCameraTable>(*table);
    for (size_t i = 0; i < rows; ++i) (*cleared)[i].changed = 0;
    item.setPDVRCamera(std::move(cleared));
}

}  // namespace

// The caller gives up `table`: when the entry has none yet, this very object is marked and stored
// without a copy, so it must not be modified afterwards. A null table changes nothing and returns
// false.
bool takeDVRTitles(AddrItem& item, std::shared_ptr<DVRCameraTable> table) {
    if (!table) return false;
    const int rows = std::min<int>(item.videoSupportCH, kDVRCameraRows);
    if (std::shared_ptr<const DVRCameraTable> stored = item.pDVRCamera()) {
        // Anyone already holding the stored pointer keeps an unchanged table, because the merge
        // works on a copy.
        auto merged = std::make_shared<DVRCameraTable>(*stored);
        const bool changed = mergeDVRTitles(*merged, *table, rows);
        item.setPDVRCamera(merged);
        return changed;
    }
    for (int i = 0; i < rows; ++i) (*table)[size_t(i)].changed = 1;
    item.setPDVRCamera(std::move(table));
    return true;
}

void copyAddrItem(AddrItem& source, AddrItem& dest, bool initFlag, const TitleHandOff& titles) {
    dest.setName(source.name());
    const uint8_t kind = source.deviceKind;
    // Without initFlag, only kinds 0 and 3 pass on address, port, user name and password; for
    // another kind, such as 1, the destination keeps its own. The test uses the source's kind, not
    // the one the destination had before.
    if (initFlag || kind == 0 || kind == 3) {
        dest.setIpAddress(source.ipAddress());
        dest.setPort(source.port());
        dest.setUserName(source.userName());
        dest.setPassword(source.password());
    }
    dest.deviceKind = kind;
    dest.setUserEncrypt(source.userEncrypt());
    dest.setPasswordEncrypt(source.passwordEncrypt());
    dest.setMacAddress(source.macAddress());
    dest.setStaticType(source.staticType());
    dest.setDeviceName(source.deviceName());
    dest.setUserLevelStr(source.userLevelStr());

// Atomics cannot be assigned from one another, so each value is loaded and then stored. This pass
// must stay ahead of the title step below, which reads the copied videoSupportCH.
#define VM_COPY_FIELD(f) dest.f.store(source.f.load());
    VM_ADDRITEM_DEVICE_DATA(VM_COPY_FIELD)
#undef VM_COPY_FIELD
    // Setting the flag also clears dlResolution: only a change sets it.
    if (dest.forbidden8MHQ() != source.forbidden8MHQ()) dest.setForbidden8MHQ(source.forbidden8MHQ());

    if (initFlag) {
        // An empty server address, login address or resolution list in the source does not erase
        // the destination's. The four format texts below have no such test and are copied even
        // when empty.
        if (std::string ip = source.serverIP(); !ip.empty()) dest.setServerIP(std::move(ip));
        if (source.isGetIPValid) {
            if (std::string login = source.loginIpAddress(); !login.empty()) dest.setLoginIpAddress(std::move(login));
            dest.loginPort.store(source.loginPort.load());
        }
        if (std::string list = source.resList(); !list.empty()) dest.setResList(std::move(list));
        dest.setChVideoFormat(source.chVideoFormat());
        dest.setChMobileFormat(source.chMobileFormat());
        dest.setChAudioFormat(source.chAudioFormat());
        dest.setChMobileRes(source.chMobileRes());
    } else {
        if (std::shared_ptr<const DVRCameraTable> table = source.pDVRCamera()) {
            auto handed = std::make_shared<DVRCameraTable>(*table);
            // The handler's result is not used: clearTitleMarks looks at the rows themselves, so a
            // replacement handler has to set `changed` on each row that needs writing.
            if (titles.handleDVRTitle)
                titles.handleDVRTitle(dest, std::move(handed));
            else
                takeDVRTitles(dest, std::move(handed));
            source.setPDVRCamera(nullptr);
            clearTitleMarks(dest, titles);
        }
        dest.setPLoginCGIData(source.pLoginCGIData());
    }
    dest.permissionStatus.store(source.permissionStatus.load());
}

void clearFormatTexts(AddrItem& item) {
    item.setChVideoFormat({});
    item.setChMobileFormat({});
    item.setChAudioFormat({});
    item.setChMobileRes({});
}

// Works in two passes: the listed fields go to 0 first, then those with another starting value are
// set. With the passes swapped, videoSupportCH would end at 0 instead of 1. The title table is not
// touched here.
void resetAddrItem(AddrItem& item) {
#define VM_ZERO_FIELD(f) zero(item.f);
    VM_ADDRITEM_DEVICE_DATA(VM_ZERO_FIELD)
    VM_ADDRITEM_RESET_ZERO(VM_ZERO_FIELD)
#undef VM_ZERO_FIELD
    item.setForbidden8MHQ(false);

    item.setMacAddress({});
    item.setStaticType({});
    item.setDeviceName({});
    item.setLoginIpAddress({});
    item.setHaWebPath({});
    item.setServerIP({});
    item.setResList({});
    item.setCgiPlayCHStr({});
    item.setCgiPlayShowCHStr({});
    item.setUserLevelStr({});
    item.setUserEncrypt({});
    item.setPasswordEncrypt({});
    item.setEventTypeArr({});
    item.isGuard = -1;
    item.staticCH = 1;
    item.ivsCH = 1;
    item.eventCH = 0xFFFF;
    item.avOption = 1;
    item.isAudioSupport = 1;
    item.audioActiveCH = 1;
    item.audioSupportCH = 0;
    item.videoSupportCH = 1;
    // The Layout P word has two bits for this field and stores 255 as 0, which unpackPushNotify
    // reads as no stored format.
    item.videoFMT = 255;
    item.quality = 2;
    item.nattMethod = 3;
    item.nattUsingMethod = 3;
    item.streamPath = 3;
    item.profileIndex = 3;
    item.alarmOutDuration = 3;
    item.bFrameCtrlOff = 1;
    item.permitDoor = 255;
    item.permissionStatus = 255;
    clearFormatTexts(item);
    item.setPLoginCGIData({});
    item.setChNewVersion({});
    item.setPUpGradeFW(nullptr);
    item.setPLoginStruct(nullptr);
}

}  // namespace app
