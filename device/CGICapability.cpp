// The capability reply (Capability.cgi): whole-device and per-channel records and the
// image-settings menu tree of each channel.
#include <cstring>

#include "device/CGICommand.h"
#include "device/CGIParseUtil.h"
#include "device/ProductTables.h"

using namespace ZKV;
using namespace device;

namespace ZKV {

// With `withSiblings` false, just this node and the trees under it go; its `pNext` chain stays, so
// the caller must have taken the node out of its chain first. No pointer to a freed node is
// cleared here: the caller resets its own link. A null item does nothing.
void freeZirkItems(_tagZKV_ZirkItem* item, bool withSiblings) {
    // Iterative over siblings; depth is bounded by the key parts that built the tree.
    while (item) {
        // The link is read before the node is deleted, because the loop still needs it afterwards.
        _tagZKV_ZirkItem* next = item->pNext;
        freeZirkItems(item->pChild, true);
        freeZirkItems(item->pOption, true);
        delete[] item->pName;
        delete[] item->pLabel;
        delete[] item->pOptions;
        delete item;
        if (!withSiblings) break;
        item = next;
    }
}

// Frees what the record owns on the heap, not the record itself. The pointers are nulled after the
// deletes, so the record can be filled again or passed here a second time without a double delete.
void freeCapabilityRecord(_tagZKV_Capability* cap) {
    if (!cap) return;
    for (auto& ch : cap->ch) {
        freeZirkItems(ch.zirk.pItem);
        ch.zirk.pItem = nullptr;
        delete[] ch.pMobileIcon;
        delete[] ch.pMotionArea;
        delete[] ch.pMaskArea;
        ch.pMobileIcon = ch.pMotionArea = ch.pMaskArea = nullptr;
    }
    delete[] cap->pWiFiChannel;
    cap->pWiFiChannel = nullptr;
}

// Works like freeCapabilityRecord: the login record stays with its caller and its three heap
// buffers are freed and nulled.
void freeLoginRecord(_tagZKV_LOGINCGI* login) {
    if (!login) return;
    delete[] login->pNewCapabilities;
    delete[] login->pBrokenHDDList;
    delete[] login->pEventTypes;
    login->pNewCapabilities = login->pBrokenHDDList = login->pEventTypes = nullptr;
}

}  // namespace ZKV

namespace {

// Channel N of a key "<base>.ch<N>": N, or -1 when the key has no readable suffix.
// Answers 0 when the key is not `base` with or without a suffix.
int keyChannel(std::string_view key, std::string_view base, bool& matched) {
    // `matched` tells the two meanings of -1 apart: false means the key is a different one, true
    // means it is this key but names no channel number.
    matched = false;
    if (key.substr(0, base.size()) != base) return -1;
    std::string_view rest = key.substr(base.size());
    if (rest.empty()) {
        matched = true;
        return -1;
    }
    // Anything else after the base makes it another key, so a longer name that merely starts with
    // `base` is not claimed.
    if (rest.substr(0, 3) != ".ch") return -1;
    matched = true;
    rest.remove_prefix(3);
    // The key is already claimed here: ".ch" without a digit counts as a key without a suffix, and
    // the caller falls back to its default channel.
    if (rest.empty() || rest[0] < '0' || rest[0] > '9') return -1;
    // The cap keeps a huge number within int. The result is still far above 64, so the channel
    // lookup turns it down instead of meeting a wrapped value.
    return static_cast<int>(std::min<long long>(leadingNumber(rest), 1000000));
}

// Stores a channel's heap text, reusing the old buffer when it is long enough.
void storeChannelText(char*& slot, std::string_view value) {
    // The length of the old text stands for the buffer's size, as no capacity is kept. After
    // "abcdef" is overwritten with "xyz" the slot counts as 3 long, so a later 4-character text
    // takes the replaceHeapText path.
    if (slot && std::strlen(slot) >= value.size()) {
        // Clearing the old text first is what ends a shorter new one; a text of equal length
        // relies on the old terminator, which is not touched.
        std::memset(slot, 0, std::strlen(slot));
        std::memcpy(slot, value.data(), value.size());
        return;
    }
    replaceHeapText(slot, value);
}

uint8_t inputCount(std::string_view v) {
    // Counts are limited to the 64 channel records: "100" is stored as 64.
    uint8_t n = static_cast<uint8_t>(atoi32(v));
    return n > 64 ? 64 : n;
}

}  // namespace

// Handles one key/value pair of the reply per call. The result is false just for a null argument;
// a key that nobody recognises still gives true. Each branch returns as soon as it has claimed its
// key, so an exact key must be tested before a looser match that would also take it.
bool CGICommand::ParseCapabilityCGI(const char* key, const char* value, _tagZKV_Capability* cap) {
    if (!cap || !key || !value) return false;
    // Set before the key is looked at, so even an unrecognised pair marks the record as valid.
    cap->bValid = 1;
    const std::string_view k(key), v(value);
    const int sub = cmdInfo.parameter.cmd.subChannel;
    bool perChannel = false;
    int c = 0;
    // Decides whether the reply describes a single channel. `sub` is 1-based and `c` is 0-based:
    // sub-channel 3 writes to ch[2] and leaves most whole-device fields alone. Otherwise `c` stays
    // 0 and ch[0] takes the channel values that come without a suffix.
    if (cmdInfo.bHybridDVR == 1) {
        if (sub >= 1) {
            perChannel = true;
            c = sub - 1;
        }
    } else if (cmdInfo.wWebServerID == 98 && sub >= 1) {
        perChannel = true;
        c = sub - 1;
    }
    // The record of a 0-based channel index, or null outside 1..64.
    auto channel = [&](int index) -> _tagZKV_CapabilityCH* {
        return index >= 0 && index < 64 ? &cap->ch[index] : nullptr;
    };
    // Channel chosen by a key with an optional ".ch<N>" suffix.
    auto suffixed = [&](std::string_view base, bool suffixAlways, bool& matched) -> _tagZKV_CapabilityCH* {
        // In a whole-device reply "capability.ptz.ch5" goes to ch[4]. In a per-channel reply the
        // suffix is ignored and `c` is used, unless `suffixAlways` is set. ".ch0" or a number
        // above 64 gives null.
        int n = keyChannel(k, base, matched);
        if (!matched) return nullptr;
        if (n < 0 || (perChannel && !suffixAlways)) return channel(c);
        return channel(n - 1);
    };
    // Rewritten by each suffixed() call. The branches test `m`, not the pointer, because a claimed
    // key with an out-of-range channel gives null and must still end the parse there.
    bool m = false;

    if (k == "device") {
        if (!perChannel) {
            if (v == "ipcam") {
                cap->bRecorder = cap->bVideoServer = 0;
                cap->ch[0].deviceCode = 26;
            } else if (v == "dvr" || v == "nvr") {
                // The recorder and video server flags are written as a pair, so a later "device"
                // value cannot leave both set.
                cap->bRecorder = 1;
                cap->bVideoServer = 0;
            } else if (v == "video server") {
                cap->bRecorder = 0;
                cap->bVideoServer = 1;
            }
        } else if (auto* ch = channel(c)) {
            if (v == "ipcam") ch->deviceCode = 26;
            else if (v == "video server") ch->bVideoServer = 1;
        }
        return true;
    }
    if (k == "devicename") {
        if (!perChannel) storeText(cap->chDeviceName, v);
        return true;
    }
    if (k == "id" || k == "networkid") {
        if (!perChannel) {
            // A lookup result of 0 is stored as 65534, so wProductID is not 0 once an id has been
            // read for the whole device.
            uint16_t code = lookupProductCode(productIDMinorTable(), v);
            cap->wProductID = code ? code : 65534;
        }
        return true;
    }
    if (k == "deviceid") {
        uint8_t n = static_cast<uint8_t>(atoi32(v));
        if (!perChannel) {
            cap->bDeviceIDValid = 1;
            cap->deviceID = n;
            cap->ch[0].deviceID = n;
        } else if (auto* ch = channel(c); ch && !ch->bVideoServer) {
            ch->deviceID = n;
        }
        return true;
    }
    if (k == "user-level") {
        if (perChannel)
            if (auto* ch = channel(c)) {
                if (v == "supervisor") ch->userLevel = 0;
                else if (v == "power user") ch->userLevel = 1;
                else if (v == "user") ch->userLevel = 2;
                else if (v == "guest") ch->userLevel = 3;
            }
        return true;
    }
    if (k == "capability.peripherals") {
        if (hasToken(v, "reredizisecurity")) cap->bRereDiziSecurity = 1;
        return true;
    }
    if (auto* ch = suffixed("capability.ptz", false, m); m) {
        if (!ch) return true;
        // Tokens set flags and none clears one, so abilities from several replies add up until the
        // record is reset elsewhere. "idptz" implies "dptz" and sets both.
        for (auto t : tokens(v, ",;")) {
            if (t == "pan") ch->bPan = 1;
            else if (t == "tilt") ch->bTilt = 1;
            else if (t == "focus") ch->bFocus = 1;
            else if (t == "autotracking") ch->bAutoTracking = 1;
            else if (t == "autopan") ch->bAutoPan = 1;
            else if (t == "preset") ch->bPreset = 1;
            else if (t == "hotpoint") ch->bHotPoint = 1;
            else if (t == "zoom") ch->bZoom = 1;
            else if (t == "sz_10") ch->bSZ10 = 1;
            else if (t == "smartzoom") ch->bSmartZoomPTZ = 1;
            else if (t == "dptz") ch->bDPTZ = 1;
            else if (t == "idptz") ch->bDPTZ = ch->bIDPTZ = 1;
            else if (t == "eptz") ch->bEPTZ = 1;
            else if (t == "automove") ch->bAutoMove = 1;
        }
        return true;
    }
    if (auto* ch = suffixed("capability.devicetype", false, m); m) {
        if (!ch) return true;
        // These codes are what the "capability.protocol" branch below tests, so the device type
        // must be parsed before the protocol.
        if (v == "camera") ch->deviceCode = 0;
        else if (v == "ptz") ch->deviceCode = 11;
        else if (v == "dccs") ch->deviceCode = 30;
        return true;
    }
    if (auto* ch = suffixed("capability.dccsdevice", false, m); m) {
        // A text longer than 15 characters is dropped whole rather than cut, and the old one
        // stays.
        if (ch && v.size() <= 15) storeText(ch->chDCCSDevice, v);
        return true;
    }
    if (auto* ch = suffixed("capability.protocol", false, m); m) {
        if (!ch) return true;
        // Refines the code set by the device type: "ptz" stored 11, and "p-d" then turns it into
        // 18. For code 30 the device code stays and the protocol goes to its own field. With any
        // other code the protocol is dropped.
        if (ch->deviceCode == 11) {
            if (v == "p-d") ch->deviceCode = 18;
            else if (v == "p-p") ch->deviceCode = 29;
            else if (v == "krvptz") ch->deviceCode = 28;
            else if (v == "s-e") ch->deviceCode = 31;
            else if (v == "s-t") ch->deviceCode = 32;
        } else if (ch->deviceCode == 30) {
            if (v == "normal") ch->dccsProtocol = 11;
            else if (v == "p-d") ch->dccsProtocol = 18;
            else if (v == "p-p") ch->dccsProtocol = 29;
        }
        return true;
    }
    if (auto* ch = suffixed("capability.deviceid", false, m); m) {
        if (ch) ch->deviceID = static_cast<uint8_t>(atoi32(v));
        return true;
    }
    // The bare key was answered above, so this sees longer ones: "capability.peripherals.ch5" goes
    // to ch[4], in a per-channel reply too. Without a readable number the default channel is used.
    if (contains(k, "capability.peripherals")) {
        int n = -1;
        size_t at = k.find(".ch");
        if (at != std::string_view::npos && at + 3 < k.size() && k[at + 3] >= '0' && k[at + 3] <= '9')
            n = static_cast<int>(std::min<long long>(leadingNumber(k.substr(at + 3)), 1000000));
        auto* ch = channel(n < 0 ? c : n - 1);
        if (!ch) return true;
        for (auto t : tokens(v, ",;")) {
            if (t == "ircontrol") ch->bIRControl = 1;
            else if (t == "led") ch->bLED = 1;
            else if (t == "alarmout") ch->bAlarmOut = ch->bAlarmOutPort = 1;
            else if (t == "audioout") cap->audioOutputs = 1;
        }
        return true;
    }
    if (auto* ch = suffixed("capability.ircontrol", true, m); m) {
        // Every value other than "auto" is stored as 2.
        if (ch) ch->irMode = v == "auto" ? 0 : 2;
        return true;
    }
    if (auto* ch = suffixed("capability.video.sourcetype", true, m); m) {
        if (!ch) return true;
        if (v == "analog") ch->sourceType = 0;
        else if (v == "ip") ch->sourceType = 1;
        // The mark is cleared even when the value is neither "analog" nor "ip" and sourceType
        // keeps its old value.
        ch->bSourceMark = 0;
        return true;
    }
    if (k == "capability.function") {
        for (auto t : tokens(v, ",;")) {
            if (t == "profile" && !perChannel) cap->bProfile = 1;
            // Null when the sub-channel is above 64. The device-wide profile flag above does not
            // depend on it.
            auto* ch = channel(c);
            if (!ch) continue;
            if (t == "profile") ch->bFuncProfile = 1;
            else if (t == "manualrecord") ch->bManualRecord = 1;
            else if (t == "alarmoutmanual") ch->bAlarmOut = 1;
            else if (t == "vafr") ch->bVAFR = 1;
            else if (t == "frevents") ch->bFREvents = 1;
            else if (t == "lpr") ch->bLPR = 1;
        }
        return true;
    }
    if (k == "capability.audio.formatlist") {
        // Works together with "capability.audio.format" below, which fills the field just when it
        // is empty: "amr" in the list wins whichever of the two keys comes first.
        if (!perChannel && hasToken(v, "amr")) storeText(cap->chAudioFormat, "amr");
        return true;
    }
    if (k == "capability.video.resolution") {
        if (!perChannel) {
            // The order of the tests decides, not the order in the text: "cif,vga" gives 2. The
            // full list is stored below in either case.
            if (contains(v, "vga")) cap->resolutionClass = 2;
            else if (contains(v, "cga")) cap->resolutionClass = 3;
            else if (contains(v, "cif")) cap->resolutionClass = 1;
        }
        storeText(cap->chResolutionList, v);
        return true;
    }
    if (k == "capability.audio.input.channellist") return storeText(cap->chAudioInList, v), true;
    if (k == "capability.audio.output.channellist") return storeText(cap->chAudioOutList, v), true;
    if (k == "capability.zirk.channels") {
        // The value is read as hexadecimal and kept to 16 bits. While deniedZirk is set, the old
        // value stays.
        if (!cmdInfo.deniedZirk) cap->wZirkChannels = static_cast<uint16_t>(leadingHex(v));
        return true;
    }
    if (k == "ha.version") return storeText(cap->homeCtrl.chVersion, v), true;
    if (k == "ha.mainhtml.downloadpath") return storeText(cap->homeCtrl.chDownloadPath, v), true;
    if (k == "ha.mainhtml.alignment") return storeText(cap->homeCtrl.chAlignment, v), true;
    if (k == "ha.mainhtml.width") return cap->homeCtrl.iWidth = atoi32(v), true;
    if (k == "ha.mainhtml.height") return cap->homeCtrl.iHeight = atoi32(v), true;
    if (k == "capability.video.profile.count") return cap->profile.iCount = atoi32(v), true;
    // The prefix is 24 characters long, so k[24] is the first one after it.
    // "capability.video.profile2.format" fills row[1].chFormat, while the ".count" key has a dot
    // there and does not match.
    if (k.substr(0, 24) == "capability.video.profile" && k.size() > 24 && k[24] >= '0' && k[24] <= '9') {
        std::string_view rest = k.substr(24);
        long long n = leadingNumber(rest);
        size_t dot = rest.find('.');
        // Rows are 1 to 8. A bad row, a missing field or a value over 15 characters is dropped,
        // yet the key counts as handled.
        if (n < 1 || n > 8 || v.size() > 15 || dot == std::string_view::npos) return true;
        std::string_view field = rest.substr(dot);
        auto& row = cap->profile.row[n - 1];
        if (field == ".format") storeText(row.chFormat, v);
        else if (field == ".quality") storeText(row.chQuality, v);
        else if (field == ".resolution") storeText(row.chResolution, v);
        return true;
    }
    // In a per-channel reply these keys skip the block, match nothing in the chain below and
    // change nothing.
    if (!perChannel) {
        if (k == "capability.video.input.channel") return cap->videoInputs = inputCount(v), true;
        if (k == "capability.audio.input.channel") return cap->audioInputs = inputCount(v), true;
        if (k == "capability.audio.output.channel") return cap->audioOutputs = static_cast<uint8_t>(atoi32(v)), true;
        if (k == "capability.video.mobileresolution") {
            cap->bMobileResolution = 1;
            storeText(cap->chMobileRes, v);
            return true;
        }
        if (k == "capability.video.timestamp") return cap->bTimestamp = v == "yes" ? 1 : 0, true;
        if (k == "capability.audio.output.size") {
            if (v == "short") cap->bShortAudioOutput = 1;
            return true;
        }
        if (k == "capability.mobile.advance") return cap->bMobileAdvance = v == "yes" ? 1 : 0, true;
        if (k == "capability.video.format") return storeText(cap->chVideoFormat, v), true;
        if (k == "capability.video.mobileformat") return storeText(cap->chMobileFormat, v), true;
        if (k == "capability.audio.format") {
            if (!cap->chAudioFormat[0]) storeText(cap->chAudioFormat, v);
            return true;
        }
    }
    // The remaining keys carry no channel of their own here and go to the default one.
    auto* ch = channel(c);
    if (!ch) return true;
    if (k == "capability.smartzoom") ch->bSmartZoom = v == "on" ? 1 : 0;
    else if (k == "capability.irintensity.enhance") { if (!v.empty()) ch->irEnhance = static_cast<uint8_t>(atoi32(v)); }
    else if (k == "capability.irintensity.max") { if (!v.empty()) ch->irMax = static_cast<uint8_t>(atoi32(v)); }
    else if (k == "capability.irintensity.min") { if (!v.empty()) ch->irMin = static_cast<uint8_t>(atoi32(v)); }
    else if (k == "capability.ivs") { if (contains(v, "face detection")) ch->bFaceDetectIVS = 1; }
    else if (k == "capability.facedetect") ch->bFaceDetect = v == "on" ? 1 : 0;
    else if (k == "capability.dptz") ch->bDPTZOn = v == "on" ? 1 : 0;
    else if (k == "capability.camera") { if (contains(v, "slowshutter")) ch->bSlowShutter = 1; }
    else if (k == "capability.mobile.icon") {
        ch->bMobileIcon = 1;
        storeChannelText(ch->pMobileIcon, v);
    } else if (k == "capability.video.motionarea") {
        storeChannelText(ch->pMotionArea, v);
    } else if (k == "capability.focus.zone.range") {
        size_t x = v.find('x');
        // Both sides of the 'x' must have text: "16x12" gives width 16 and height 12, while "16x"
        // leaves the old zone in place.
        if (x != std::string_view::npos && x > 0 && x + 1 < v.size()) {
            ch->focusZone.width = static_cast<uint8_t>(atoi32(v.substr(0, x)));
            ch->focusZone.height = static_cast<uint8_t>(atoi32(v.substr(x + 1)));
        }
    } else if (k == "capability.focus.zone.location") {
        ch->focusZone.location = static_cast<uint8_t>(atoi32(v));
    } else if (contains(k, "capability.video.thermal")) {
        // "profile3" stores 3. A value without a digit right after the word is ignored.
        if (v.substr(0, 7) == "profile" && v.size() > 7 && v[7] >= '0' && v[7] <= '9')
            ch->thermalProfile = static_cast<uint8_t>(atoi32(v.substr(7)));
    }
    return true;
}

// `ch` is 1-based. Sets the IVS flag when the token is there and does not clear it when it is
// missing.
void CGICommand::ParseCapabilityCGIRedirect(const char* key, const char* value, int ch, _tagZKV_Capability* cap) {
    if (!cap || !key || !value || ch < 1 || ch > 64) return;
    if (std::string_view(key) == "capability.function" && hasToken(value, "ivs")) cap->ch[ch - 1].bIVS = 1;
}

// ---------------------------------------------------------------------------------------------
// Image-settings menu.

namespace {

_tagZKV_ZirkItem* newZirkItem(std::string_view name) {
    // The braces zero the node: no links, no options and type 0, which means its definition has
    // not been read yet. The name is a heap copy that freeZirkItems deletes.
    auto* item = new _tagZKV_ZirkItem{};
    item->pName = heapCopy(name);
    return item;
}

_tagZKV_ZirkItem* findSibling(_tagZKV_ZirkItem* first, const std::string& name) {
    // Names match exactly, case included. Among siblings with the same name the first from `first`
    // on is found, which is why the searches below can pass a later start to reach the next one.
    for (auto* n = first; n; n = n->pNext)
        if (n->pName && name == n->pName) return n;
    return nullptr;
}

// The empty link at the end of a sibling chain.
_tagZKV_ZirkItem** chainEnd(_tagZKV_ZirkItem*& head) {
    // Giving back the link itself, not the last node, lets callers append to an empty chain and a
    // filled one in the same way. `head` is a reference so that the caller's own pointer is the
    // one written.
    _tagZKV_ZirkItem** slot = &head;
    while (*slot) slot = &(*slot)->pNext;
    return slot;
}

}  // namespace

// Finds the item that a definition key describes, starting at p[*index]. On success *index is the
// position of the item's own name, so its label, kind and number follow from *index + 1. In
// "Zirk.CH1.Video.Red.Label.Bar.50" the search goes from 2 (Video, a submenu) to 3 (Red). On null
// the index may have moved and means nothing.
_tagZKV_ZirkItem* CGICommand::RecursiveFindItem(_tagZKV_ZirkItem* first, const std::vector<std::string>& p,
                                                size_t* index) {
    size_t& i = *index;
    for (;;) {
        if (i >= p.size()) return nullptr;
        _tagZKV_ZirkItem* n = findSibling(first, p[i]);
        if (!n) return nullptr;
        // At least two parts must follow the name. This also keeps p[i + 1] and p[i + 2] below
        // within bounds.
        if (p.size() <= i + 2) return nullptr;
        // Type 6 is the submenu mark that ParseCapabilityCGI2 puts on a parent, and the names go
        // on among its children.
        if (n->type == 6) {
            ++i;
            first = n->pChild;
            continue;
        }
        // Without options to descend into, the item itself is the one being defined.
        if (n->type != 1 || !n->pOptions || !n->pOption) return n;
        _tagZKV_ZirkItem* option = findSibling(n->pOption, p[i + 1]);
        if (!option) {
            // The part after the name is not one of this list's options. `i` stays, so the search
            // goes on for a later sibling of the same name.
            first = n->pNext;
            continue;
        }
        _tagZKV_ZirkItem* child = findSibling(option->pChild, p[i + 2]);
        if (!child) return nullptr;
        // Skips the list's name and the option's, so p[i] is now the child's name.
        i += 2;
        if (child->type == 1 && child->pOptions && std::strchr(child->pOptions, '#')) {
            // The child is itself a list with options. Starting at the child, with p[i] its name,
            // makes the next round find it again and go through its options.
            first = child;
            continue;
        }
        return child;
    }
}

// Finds the node that the names of an "Items" key are to be added under; the last part of `p` is
// that word. In "Zirk.CH1.Video.WB.#Manual.Items", Video is passed through, WB is a list and the
// option "#Manual" is the result. Null means that some name on the way is unknown.
_tagZKV_ZirkItem* CGICommand::RecursiveFindParent(_tagZKV_ZirkItem* first, const std::vector<std::string>& p,
                                                  size_t* index) {
    size_t& i = *index;
    for (;;) {
        if (i >= p.size()) return nullptr;
        _tagZKV_ZirkItem* n = findSibling(first, p[i]);
        if (!n) return nullptr;
        // Just the closing word is left after this name, so this node is the parent.
        if (p.size() <= i + 2) return n;
        // Any kind but a list is descended into, not just type 6 as in RecursiveFindItem.
        if (n->type != 1) {
            ++i;
            first = n->pChild;
            continue;
        }
        if (!n->pOption) return nullptr;
        _tagZKV_ZirkItem* option = findSibling(n->pOption, p[i + 1]);
        if (!option) {
            first = n->pNext;
            continue;
        }
        // The option's name is the last one before the closing word, so the new items belong to
        // the option.
        if (p.size() <= i + 3) return option;
        if (!option->pChild) return nullptr;
        i += 2;
        first = option->pChild;
    }
}

// Reads label, kind and number from p[i], p[i + 1] and p[i + 2], and the options from `value`. The
// label is stored before the rest is checked, so a short key or an unknown kind still renames the
// item and leaves its type alone.
void CGICommand::ParseZirkItem(const std::vector<std::string>& p, size_t i, const char* value, _tagZKV_ZirkItem* item) {
    if (!item || i >= p.size()) return;
    replaceHeapText(item->pLabel, p[i]);
    if (i + 1 >= p.size()) return;
    static const char* const kKinds[] = {"List", "Bar", "Button", "Switch", "Edit"};
    uint8_t type = 0;
    for (uint8_t t = 0; t < 5; ++t)
        if (equalsNoCase(p[i + 1], kKinds[t])) type = static_cast<uint8_t>(t + 1);
    if (!type) return;
    item->type = type;
    if (i + 2 >= p.size()) {
        // A known kind without a number puts the item back to the undefined state.
        item->type = 0;
        return;
    }
    item->iValue = item->iDefault = atoi32(p[i + 2]);
    // A part after the number also makes the definition unusable: the type goes back to 0 and the
    // options are not stored, though the number already is.
    if (p.size() > i + 3) {
        item->type = 0;
        return;
    }
    std::string_view v = value ? value : "";
    replaceHeapText(item->pOptions, v);
    // Option nodes are built for lists with a '#' entry; other items keep their options as plain
    // text.
    if (item->type != 1 || v.find('#') == std::string_view::npos) return;
    _tagZKV_ZirkItem** end = chainEnd(item->pOption);
    for (auto element : splitAll(v, ',')) {
        // The name ends at the first ':' or ';'. "Auto,#Manual:2" gives one node named "#Manual";
        // the '#' stays, since the keys are matched against it, and "Auto" remains in the text
        // alone.
        std::string_view name = element.substr(0, element.find(':'));
        name = name.substr(0, name.find(';'));
        if (name.empty() || name[0] != '#') continue;
        auto* option = newZirkItem(name);
        option->pParent = item;
        *end = option;
        end = &option->pNext;
    }
}

// Builds the menu tree step by step, and the order of the keys matters. "Zirk.CH3.Items" lists the
// top names of ch[2], a longer "Items" key lists the names under an existing node, and other keys
// define an item already listed. Keys that do not fit or name an unknown node are skipped, and the
// result is true in every case.
bool CGICommand::ParseCapabilityCGI2(const char* key, const char* value, _tagZKV_Capability* cap) {
    if (!cap || !key) return true;
    std::vector<std::string> parts;
    for (auto part : splitAll(key, '.')) parts.emplace_back(part);
    if (parts.size() < 3 || parts[0] != "Zirk" || parts[1].substr(0, 2) != "CH") return true;
    std::string_view number = std::string_view(parts[1]).substr(2);
    if (number.empty() || number[0] < '0' || number[0] > '9') return true;
    long long n = leadingNumber(number);
    if (n < 1 || n > 64) return true;
    // A reference, so that appending the first item below sets the channel's own root pointer.
    _tagZKV_ZirkItem*& root = cap->ch[n - 1].zirk.pItem;
    std::string_view v = value ? value : "";

    // A definition, not a list of names: the parts after the item's own name go to ParseZirkItem.
    if (!equalsNoCase(parts.back(), "items")) {
        size_t index = 2;
        _tagZKV_ZirkItem* node = RecursiveFindItem(root, parts, &index);
        if (node) ParseZirkItem(parts, index + 1, value, node);
        return true;
    }
    _tagZKV_ZirkItem* parent = nullptr;
    // With three parts there is no name between the channel and "Items", so the names go to the
    // root chain and the parent stays null.
    if (parts.size() >= 4) {
        size_t index = 2;
        parent = RecursiveFindParent(root, parts, &index);
        if (!parent) return true;
        // RecursiveFindItem goes into an item's children just for this type, so without the mark
        // the new items could not be defined later.
        parent->type = 6;
    }
    // New names go after those already there and keep the reply's order.
    _tagZKV_ZirkItem** end = chainEnd(parent ? parent->pChild : root);
    for (auto element : splitAll(v, ',')) {
        // Here just a ';' ends the name, and no '#' is needed. The type stays 0 until the item's
        // definition key arrives.
        auto* item = newZirkItem(element.substr(0, element.find(';')));
        item->pParent = parent;
        *end = item;
        end = &item->pNext;
    }
    return true;
}
