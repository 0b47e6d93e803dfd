// The live state records: freeing, resetting, storing the session's replies, and the look-ups
// that find the record of the device shown.
#include "live/view/LiveInfo.h"

#include <cstring>
#include <string>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "compat/helpers.h"
#include "decode/view/TileTouchRules.h"
#include "decode/view/VideoView.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/VideoViewController.h"

namespace liveview {

namespace {

// N is deduced from the destination array, so the cut-off follows the field's own size: a 16-byte
// field takes at most 15 characters plus the terminator. Bytes after the terminator keep their old
// content.
template <size_t N>
void copyText(char (&to)[N], const char* from) {
    // The source may be a fixed record field without its terminator: stop at N - 1 bytes.
    const size_t length = strnlen(from, N - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

template <size_t N>
bool textEmpty(const char (&text)[N]) {
    return text[0] == '\0';
}

// Siblings are walked in a loop and nested chains go through recursiveRemoveZirkItem, so the stack
// grows with nesting depth and not with the length of a chain. pNext has to be read before the
// node is freed.
void freeZirkChain(ZKV::_tagZKV_ZirkItem* item) {
    while (item) {
        ZKV::_tagZKV_ZirkItem* next = item->pNext;
        recursiveRemoveZirkItem(item);
        item = next;
    }
}

}  // namespace

// pNext is not followed here: a caller that frees one node of a chain must have saved or relinked
// the rest first, as freeZirkChain does.
void recursiveRemoveZirkItem(ZKV::_tagZKV_ZirkItem* item) {
    if (!item) return;
    freeZirkChain(item->pChild);
    freeZirkChain(item->pOption);
    delete[] item->pName;
    delete[] item->pLabel;
    delete[] item->pOptions;
    delete item;
}

void recursiveRemoveAlarmItem(ZKV::_tagZKV_AlarmItem* item) {
    while (item) {
        ZKV::_tagZKV_AlarmItem* next = item->pNext;
        delete[] item->pName;
        delete item;
        item = next;
    }
}

// A text that was not set may be null, since delete[] on null does nothing. A new owned text in
// the node has to be added to this list or it leaks.
void recursiveRemoveDoorItem(ZKV::_tagZKV_DoorItem* item) {
    while (item) {
        ZKV::_tagZKV_DoorItem* next = item->pNext;
        for (char* text : {item->pName, item->pID, item->pSpare, item->pUpTitle, item->pDownTitle, item->pStopTitle,
                           item->pOpenTitle})
            delete[] text;
        delete item;
        item = next;
    }
}

// The owned pointers must be null or valid on entry, so a new record has to be zeroed before its
// first reset. Calling it twice is harmless because the first call leaves the pointers null.
void resetLiveCH(app::_tagZKV_LiveCH& record) {
    ZKV::_tagZKV_Capability& cap = record.capability;
    for (auto& row : cap.ch) {
        delete[] row.pMobileIcon;
        delete[] row.pMotionArea;
        delete[] row.pMaskArea;
        row.pMobileIcon = row.pMotionArea = row.pMaskArea = nullptr;
        freeZirkChain(row.zirk.pItem);
        row.zirk.pItem = nullptr;
    }
    recursiveRemoveAlarmItem(cap.pAlarmItem);
    cap.pAlarmItem = nullptr;
    recursiveRemoveDoorItem(cap.pDoorItem);
    cap.pDoorItem = nullptr;
    delete[] cap.pWiFiChannel;
    cap.pWiFiChannel = nullptr;
    delete[] record.dvrText;
    record.dvrText = nullptr;
    // This comes after the frees, because zeroing first would lose the pointers. It also means the
    // record must stay plain data, without members that have constructors.
    std::memset(&record, 0, sizeof record);
    // Set after the memset, which would otherwise wipe it.
    record.quality = 2;
}

// The data pointer is cast on the strength of kind and item.isDVRServer alone, so the caller must
// pass the structure that belongs to that pair.
void applyLiveInfo(int kind, const AddrItem& item, const void* data, app::_tagZKV_LiveCH& record) {
    if (!data) return;
    switch (kind) {
    case 0: {
        const auto& login = *static_cast<const ZKV::_tagZKV_LOGINCGI*>(data);
        record.bPAL = login.bPAL != 0;
        // Taken only while lifeTime is still 0, so a later login reply does not restart a
        // countdown that is running. After a reset the next reply sets it again.
        if (record.lifeTime == 0) {
            record.lifeTime = record.remainTime = login.lifeTime;
            // A non-zero share time replaces the login's own value for device kind 2, except with
            // connect method 3 and NATT method 1. With a login value of 300 and a share time of
            // 60, both lifeTime and remainTime become 60.
            const int32_t share = item.shareTime;
            if (item.deviceKind == 2 && share != 0 && !(item.connectMethod == 3 && item.nattUsingMethod == 1))
                record.lifeTime = record.remainTime = share;
        }
        // An empty text in the reply leaves the one stored by an earlier reply in place; the same
        // goes for the next two.
        if (!textEmpty(login.chFirmwareVersion)) copyText(record.firmwareVersion, login.chFirmwareVersion);
        if (!textEmpty(login.chOEMName)) copyText(record.oemName, login.chOEMName);
        if (!textEmpty(login.chVlossList)) copyText(record.vlossList, login.chVlossList);
        // For user levels other than 0 these flags keep their present value, which is 0 after a
        // reset, so covert channels stay locked. With the unlock flag set the mask is dropped as
        // well.
        if (item.userLevelID == 0) {
            record.bCovertUnlock = login.bCovertUnlock;
            record.bNewBuild = login.bBuild20170511;
            if (record.bCovertUnlock) record.covertMask = 0;
        }
        record.bVlossImage = login.bVlossImageSupport;
        record.bVlossShown = record.bVlossImage == 0 ? 1 : 0;
        record.downloadMethod = login.downloadMethod;
        record.bAlarmOutCtrl = login.bAlarmOutControl;
        record.bOEMDevice = login.bOEMFlag;
        break;
    }
    // The protocol number stored here is read later by isCameraPTZSupport: 26 marks a plain
    // camera, 27 a recorder. The recorder's host ID is narrowed to 16 bits for the address.
    case 3:
        if (item.isDVRServer == 1) {
            const auto& dvr = *static_cast<const ZKV::_tagZKV_DVRDATA*>(data);
            std::memcpy(&record.dvrData, &dvr, sizeof dvr);
            record.ptzAddress = static_cast<int16_t>(dvr.misc.hostID);
            record.ptzProtocol = 27;
        } else {
            record.ptzAddress = *static_cast<const int16_t*>(data);
            record.ptzProtocol = 26;
        }
        break;
    case -1: {
        if (item.isDVRServer != 1) break;
        const char* text = static_cast<const char*>(data);
        const size_t length = std::strlen(text);
        // The copy is complete before the old text is freed, so data may even point at the text
        // the record holds now.
        char* copy = new char[length + 1];
        std::memcpy(copy, text, length + 1);
        delete[] record.dvrText;
        record.dvrText = copy;
        break;
    }
    default:
        break;
    }
}


// In list mode 2 the channel is looked up in the text lists, otherwise in the 16-bit style masks:
// channel 3 tests bit value 4. Above channel 16 the bit is 0, so the masks bar nothing there.
// Channels below 1 return early, which also keeps the shift count from going negative.
bool channelBarred(const app::_tagZKV_LiveCH& record, int channel, uint8_t osdStatus) {
    if (channel < 1) return false;
    const bool lists = record.listMode == 2;
    const uint32_t bit = channel <= 16 ? 1u << (channel - 1) : 0;
    const bool vloss = lists ? decode::channelListHas(record.vlossList, channel) : (record.vlossMask & bit) != 0;
    const bool blocked = lists ? decode::channelListHas(record.blockedList, channel) : (record.blockedMask & bit) != 0;
    const bool covert = lists ? decode::channelListHas(record.covertList, channel) : (record.covertMask & bit) != 0;
    // The unlock flag lifts the covert bar only; the other three conditions hold regardless of it.
    return vloss || blocked || (osdStatus & decode::kOsdVideoOver) || (covert && !record.bCovertUnlock);
}

}  // namespace liveview

// ---------------------------------------------------------------------------------- the controller

void VideoViewController::resetLiveInfo(int index) {
    // The single index and the audio flag are reset for any index, even one that has no record.
    curSingleIndex = 0;
    bAudioOn = host_->isPad();
    auto block = liveInfo_.lock();
    // Index 0 resets every record; other values are 1-based, so index 3 resets record 2. The block
    // stays locked throughout, because the pointers are freed before they are cleared.
    if (index == 0) {
        for (auto& record : block->ch) liveview::resetLiveCH(record);
    } else if (auto* record = block.record(index - 1)) {
        liveview::resetLiveCH(*record);
    }
}

// Channels are 1-based and records 0-based, so ch 1 gives record 0. The result can be empty and
// has to be tested before use.
app::LiveCHRef VideoViewController::liveInfoRecord(int ch) { return liveInfo_.lockRecord(ch - 1); }

void VideoViewController::setLiveInfo(int kind, const std::shared_ptr<AddrItem>& obj, const void* data, int ch) {
    if (!obj) return;
    if (auto record = liveInfo_.lockRecord(ch - 1)) liveview::applyLiveInfo(kind, *obj, data, *record);
}

// The mode of myView wins when there is one; the controller's own value is the fallback.
int VideoViewController::currentDisplayMode() const { return myView ? myView->displayMode.load() : displayMode.load(); }

std::shared_ptr<AddrItem> VideoViewController::padSingleTile(bool* tileSingleMode) const {
    const std::shared_ptr<MyPadVideoView> tile = padSingleView();
    // Written even without a tile, as false, so the caller need not preset it.
    if (tileSingleMode) *tileSingleMode = tile && tile->displayMode == 1;
    return tile ? tile->pCurItem() : nullptr;
}

// The order matters: on a pad the single tile decides alone, then a single device, then the sub
// item shown in a multi-device view. A multi-device view showing several tiles has no current
// device and gives null.
std::shared_ptr<AddrItem> VideoViewController::getCurrentAddrItem() const {
    if (host_->isPad()) return padSingleTile(nullptr);
    if (auto item = liveCurAddrItem()) return item;
    if (auto multi = curMultiItem(); multi && currentDisplayMode() == 1) {
        // Read once into a local, so the range check and the access use the same value.
        const int index = curSingleIndex;
        if (index >= 0 && index < static_cast<int>(multi->subItems.size()))
            return multi->subItems[index]->childItem.lock();
    }
    return nullptr;
}

app::LiveCHRef VideoViewController::getCurrentCHInfo(int* channelIndex) { return lockCurrentCH(channelIndex); }

// Follows the same order as getCurrentAddrItem but answers with the locked record and a 0-based
// channel. channelIndex is written only on success.
app::LiveCHRef VideoViewController::lockCurrentCH(int* channelIndex) const {
    auto answer = [&](int recordIndex, int channel) -> app::LiveCHRef {
        app::LiveCHRef record = liveInfo_.lockRecord(recordIndex);
        if (!record) return {};
        // The marker asks for the channel held in the record itself, which can be read only once
        // the record is locked. cmdChannel is 1-based: 5 gives index 4, and 0 means no channel, so
        // the answer is empty.
        if (channel == kFromCmdChannel) {
            if (record->cmdChannel == 0) return {};
            channel = record->cmdChannel - 1;
        }
        if (channelIndex) *channelIndex = channel;
        return record;
    };
    if (host_->isPad()) {
        bool tileSingle = false;
        auto item = padSingleTile(&tileSingle);
        if (!item) return {};
        return answer(item->loginCH - 1, tileSingle && item->isDVRServer == 1 ? kFromCmdChannel : 0);
    }
    // A single device uses record 0. Its channel is 0 unless it is a recorder in single view.
    if (auto item = liveCurAddrItem())
        return answer(0, item->isDVRServer == 1 && currentDisplayMode() == 1 ? kFromCmdChannel : 0);
    auto multi = curMultiItem();
    if (!multi || currentDisplayMode() != 1) return {};
    const int index = curSingleIndex;
    if (index < 0 || index >= static_cast<int>(multi->subItems.size())) return {};
    const auto& sub = multi->subItems[index];
    auto device = sub->childItem.lock();
    if (!device) return {};
    // Both numbers are 1-based: refCH 3 with subCH 5 on a recorder gives record 2 and channel
    // index 4.
    return answer(sub->refCH - 1, device->isDVRServer == 1 ? sub->subCH - 1 : 0);
}

// An index outside the sub items falls through to the single-device answer: 0 with a device, -1
// without.
int VideoViewController::getCHIndexFromViewIndex(int viewIndex) const {
    if (auto multi = curMultiItem()) {
        if (viewIndex >= 0 && viewIndex < static_cast<int>(multi->subItems.size()))
            return multi->subItems[viewIndex]->refCH - 1;
    }
    return liveCurAddrItem() ? 0 : -1;
}

// In a multi-device view this is the sub item's index, otherwise the channel's. A curChannel of 0
// gives -1, the same answer as having no record.
int VideoViewController::getGroupCurrentIndex(const std::shared_ptr<AddrItem>& tileItem) const {
    if (curMultiItem()) return curSingleIndex;
    int recordIndex = 0;
    if (host_->isPad()) {
        auto item = tileItem ? tileItem : padSingleTile(nullptr);
        if (!item) return -1;
        recordIndex = item->loginCH - 1;
    }
    auto record = liveInfo_.lockRecord(recordIndex);
    return record ? record->curChannel - 1 : -1;
}

namespace {
// Takes up to all N characters, so a field filled to its last byte without a terminator is read in
// full and not beyond.
template <size_t N>
std::string boundedText(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}
}  // namespace

// Call it with the record locked. Everything is copied, so the state holds no pointer into the
// record.
void liveview::fillLiveState(const app::_tagZKV_LiveCH& record, decode::LiveState& state) {
    state.coverSuppress[0] = record.bCovertUnlock;
    state.switchFlag = record.bDVRLayout;
    state.chMapKind = record.listMode;
    std::memcpy(state.cellChannels, record.splitChannels, sizeof state.cellChannels);
    state.chListText = boundedText(record.channelList);
    state.currentChannel = record.curChannel;
    state.pageToShow = record.sixCutPage;
    state.vlossMask = record.vlossMask;
    state.coverMask = record.covertMask;
    state.denyMask = record.blockedMask;
    state.vlossText = boundedText(record.vlossList);
    state.coverText = boundedText(record.covertList);
    state.denyText = boundedText(record.blockedList);
    static_assert(sizeof(decode::FocusZone) == sizeof(ZKV::_tagZKV_FocusZone));
    const ZKV::_tagZKV_Capability& cap = record.capability;
    state.capValid = cap.bValid == 1;
    // The state's array sets the count, so cap.ch needs at least as many rows. The PTZ flag is
    // read by byte offset from the start of the row, so moving fields in that structure changes
    // what is read.
    for (size_t i = 0; i < state.focusZones.size(); ++i) {
        const ZKV::_tagZKV_CapabilityCH& row = cap.ch[i];
        std::memcpy(state.focusZones[i].data(), &row.focusZone, sizeof(decode::FocusZone));
        // Flag 48: the channel takes press-and-hold PTZ; flag 2: its device type (30 "dccs").
        state.chPTZ[i] = reinterpret_cast<const uint8_t*>(&row)[48];
        state.chFunction[i] = row.deviceCode;
    }
}

// The pointer leads to the controller's own copy for this slot, not to the record. The next call
// for the same slot overwrites it.
const decode::LiveState* VideoViewController::liveState(int slot) const {
    auto record = liveInfo_.lockRecord(slot);
    if (!record) return nullptr;
    decode::LiveState& state = liveStates_[slot];
    liveview::fillLiveState(*record, state);
    return &state;
}

// More than a query: it can update the digital-PTZ flag in the record and sets presetSetType when
// PTZ is supported. User level 3 is refused before the record is looked at.
bool VideoViewController::isCameraPTZSupport() {
    auto item = getCurrentAddrItem();
    if (!item || item->userLevelID == 3) return false;
    auto record = getCurrentCHInfo(nullptr);
    if (!record) return false;
    const ZKV::_tagZKV_Capability& cap = record->capability;
    bool supported = false;
    if (cap.bValid == 1) {
        ZKV::_tagZKV_CapabilityCH& row = record->capability.ch[0];
        // The stream profile number is 1-based and checked against the array size: dptzIndex 2
        // reads dptzState[1]. Support itself needs a device code or a non-empty icon text in row
        // 0.
        if (cap.bVideoServer == 1) {
            // The digital-PTZ state of a profile device follows its current stream profile.
            if (cap.bProfile == 1 && row.bIDPTZ && row.dptzIndex >= 1 && row.dptzIndex <= sizeof row.dptzState)
                row.bDPTZOn = row.dptzState[row.dptzIndex - 1];
            supported = row.deviceCode != 0 || (row.pMobileIcon && *row.pMobileIcon);
        } else {
            supported = record->ptzProtocol == 26;
        }
    } else {
        // Without a valid capability reply the answer rests on the web server ID, together with
        // the PTZ protocol except for the lightweight camera.
        const uint16_t server = item->webServerID;
        supported = (server_camera_ptz(server) && (record->ptzProtocol == 26 || record->ptzProtocol == 8)) ||
                    server == decode::kLightweightCameraServerId;
    }
    if (supported) presetSetType = 2;
    return supported;
}
