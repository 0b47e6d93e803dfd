/*
 * Turns reply records into lines of text without changing or freeing them. Each public function
 * builds its own Dump, sets `prefix` to the row or node at hand and lets the field macros append
 * to `out`, which it returns. Linked lists are followed along pNext to the null end, so a null
 * head gives an empty text. The lines come in the order the fields are written here, and since
 * expected dumps are compared with them, moving a field changes the result.
 */
#include "device/CGIReplyDump.h"

#include "device/DumpWriter.h"

#include <cstring>

namespace device {
namespace {

using namespace ZKV;

// Adds the two chain forms to the writer. Every node gives one line under the current prefix, in
// chain order, so equal keys show up as repeated lines.
struct Dump : DumpWriter {
    void pairs(const char* name, const _tagZKV_RuleKeyValue* kv) {
        // A missing key or value is written as "(null)", which keeps it apart from an empty one:
        // key "a" without a value gives "pKeyValue=a=(null)".
        for (; kv; kv = kv->pNext)
            out += prefix + name + "=" + (kv->pKey ? kv->pKey : "(null)") + "=" + (kv->pValue ? kv->pValue : "(null)") + "\n";
    }
    void strings(const char* name, const _tagZKV_StringLinkList* node) {
        for (; node; node = node->pNext) out += prefix + name + "=" + (node->pText ? node->pText : "(null)") + "\n";
    }
};

// The prefix of row or node `i` (0-based) under `outer`.
std::string at(const std::string& outer, const char* name, int i) {
    // Index 0 becomes 1 in the text: outer "[2]." with name "pProperty" and i = 0 gives
    // "[2].pProperty[1].".
    return outer + name + "[" + std::to_string(i + 1) + "].";
}

// These macros need a Dump named `d` and a record named `r` in scope, which is why the loops below
// bind `r` first. The field's own name becomes the label, so renaming a struct field changes the
// dump.
#define NUM(f) d.num(#f, r.f)
#define TEXT(f) d.text(#f, r.f)
#define PTR(f) d.ptr(#f, r.f)

void led(Dump& d, const _tagZKV_LED& r) {
    const std::string outer = d.prefix;
    // The nested record shares the caller's writer, so its prefix is extended here and put back at
    // the end; otherwise later fields would also carry "ledData.".
    d.prefix += "ledData.";
    NUM(ledPort); NUM(ledStartX); NUM(ledStartY); NUM(ledWidth); NUM(ledHeight); NUM(ledPlaySpeed);
    NUM(ledStaySeconds); PTR(pLEDModuleList); PTR(pLEDModule); PTR(pLEDIPAddr); PTR(pLEDActionList); PTR(pLEDAction);
    d.prefix = outer;
}

// Writes a chain and, by recursion, the chains below it. The prefix holds the path: the first
// child of the second node is "[2].pChild[1].". The recursion is as deep as the nesting, and a
// chain that loops back on itself would never end.
void eventOrActions(Dump& d, const _tagZKV_RuleEventOrAction* node) {
    const std::string outer = d.prefix;
    for (int i = 0; node; node = node->pNext, ++i) {
        d.prefix = outer + "[" + std::to_string(i + 1) + "].";
        const auto& r = *node;
        NUM(bFlag); PTR(pName);
        int p = 0;
        for (const auto* prop = r.pProperty; prop; prop = prop->pNext, ++p) {
            // The braces fill the base's members in order, an empty first one and then the prefix,
            // so reordering DumpWriter's members would break this line and the one for the child.
            Dump pd{{{}, at(d.prefix, "pProperty", p)}};
            const auto& q = *prop;
            pd.num("iValue", q.iValue);
            pd.ptr("pName", q.pName);
            pd.ptr("pKind", q.pKind);
            pd.ptr("pText", q.pText);
            // The property was written to its own buffer under a longer prefix; appending it here
            // keeps its lines between this node's fields and its children.
            d.out += pd.out;
        }
        if (r.pChild) {
            // No dot follows "pChild", because the call below adds "[1]." and so on to whatever
            // prefix it is given.
            Dump child{{{}, d.prefix + "pChild"}};
            eventOrActions(child, r.pChild);
            d.out += child.out;
        }
    }
    d.prefix = outer;
}

}  // namespace

std::string dumpDVRData(const _tagZKV_DVRDATA& dvr) {
    Dump d;
    d.num("hostID", dvr.misc.hostID);
    d.num("count", dvr.device.count);
    // All 64 rows are visited whatever `count` says, so a filled row beyond the count still shows.
    for (int i = 0; i < 64; ++i) {
        const auto& r = dvr.device.row[i];
        d.prefix = at("", "ch", i);
        NUM(deviceCode); TEXT(chName); NUM(deviceID); NUM(baudRate);
    }
    return d.out;
}

std::string dumpCameraSystem(const _tagZKV_CameraSystem& r) {
    Dump d;
    TEXT(chTitle); NUM(iID);
    return d.out;
}

std::string dumpCameraTitles(const _tagDVRCamera& table) {
    Dump d;
    for (int i = 0; i < 64; ++i) {
        const auto& r = table.row[i];
        d.prefix = at("", "ch", i);
        NUM(changed); TEXT(chTitle);
    }
    return d.out;
}

std::string dumpSNTP(const _tagSNTP& r) {
    Dump d;
    NUM(gmt); NUM(gmtCurrent); NUM(gmtOffset); NUM(gmtOffsetCurrent); NUM(bFlag); TEXT(chText);
    return d.out;
}

// The reference to an array of 64 makes the length part of the type, so the loop bound cannot
// disagree with what a caller passes. Switch 0 is written as "ch[1].guard".
std::string dumpDetectionSwitches(const uint8_t (&switches)[64]) {
    Dump d;
    for (int i = 0; i < 64; ++i) {
        d.prefix = at("", "ch", i);
        d.num("guard", switches[i]);
    }
    return d.out;
}

std::string dumpWiFiNVRMisc(const _tagZKV_WIFINVRMisc& r) {
    Dump d;
    // These fields belong to the whole record and must come before the loop, which leaves the
    // prefix at the last channel.
    NUM(isReady); NUM(isRecordAudio); NUM(isDaylightEnable); TEXT(daylightStart); TEXT(daylightEnd); TEXT(adjustTime);
    for (int i = 0; i < 64; ++i) {
        d.prefix = at("", "ch", i);
        d.num("bMotionAreaEnable", r.ch[i].bMotionAreaEnable);
    }
    return d.out;
}

std::string dumpStringList(const _tagZKV_StringLinkList* head) {
    Dump d;
    for (int i = 0; head; head = head->pNext, ++i) {
        const auto& r = *head;
        // The number is the node's place in the chain and not a value it holds, so removing a node
        // renumbers those after it.
        d.prefix = "[" + std::to_string(i + 1) + "].";
        NUM(bFlag); NUM(iValue); PTR(pText);
    }
    return d.out;
}

std::string dumpFR(const _tagZKV_FR& r) {
    Dump d;
    NUM(bEnable); NUM(bLEDEnable); NUM(maxPhoto); NUM(bWhiteMask); NUM(bWhitePush); NUM(bWhiteHTTP); NUM(bWhiteRecord);
    NUM(bWhiteAlarmout); NUM(bWhiteAccessCtrl); NUM(bBlackMask); NUM(bBlackPush); NUM(bBlackHTTP); NUM(bBlackRecord);
    NUM(bBlackAlarmout); NUM(bBlackAccessCtrl); NUM(bVisitorMask); NUM(bVisitorPush); NUM(bVisitorHTTP);
    NUM(bVisitorRecord); NUM(bVisitorAlarmout); NUM(bVisitorAccessCtrl); NUM(logEnable); NUM(audioEnable);
    NUM(bGetHttp); NUM(bGetAlarmOut); NUM(bGetAccessControl); NUM(bAlarmoutActive); NUM(maxUser); NUM(interval);
    NUM(wAlarmoutDuration); NUM(wDoorDuration); NUM(duration); NUM(width); NUM(height); TEXT(displaylist);
    TEXT(display); TEXT(vertex); TEXT(doorActive); TEXT(exitActive); TEXT(sensorActive);
    // Gives one "pHttpData=" line per node. It stands outside the LED part, so it carries no
    // prefix.
    d.strings("pHttpData", r.pHttpData);
    led(d, r.ledData);
    return d.out;
}

std::string dumpLPR(const _tagZKV_LPR& r) {
    Dump d;
    NUM(bEnable); NUM(bLEDEnable); NUM(bWhiteMask); NUM(bWhitePush); NUM(bWhiteAlarmout); NUM(bWhiteRereDizi);
    NUM(bWhiteHTTP); NUM(bBlackMask); NUM(bBlackPush); NUM(bBlackAlarmout); NUM(bBlackRereDizi); NUM(bBlackHTTP);
    NUM(bVisitorMask); NUM(bVisitorPush); NUM(bVisitorAlarmout); NUM(bVisitorRereDizi); NUM(bVisitorHTTP);
    NUM(bGetAlarmOut); NUM(bAlarmoutActive); NUM(bGetRereDizi); NUM(bGetHttp); NUM(wAlarmoutDuration); NUM(width);
    // The token goes through d.secret and not PTR, as pPWD and pStPWD do in dumpWiFiSSID; a new
    // field of that kind belongs on the same path.
    NUM(height); TEXT(displaylist); TEXT(display); TEXT(level); TEXT(vertex); PTR(pRereDiziID); d.secret("pRereDiziToken", r.pRereDiziToken);
    PTR(pRereDiziUrl);
    d.strings("pHttpData", r.pHttpData);
    led(d, r.ledData);
    return d.out;
}

std::string dumpCGIRet(const _tagZKV_CGIRet& r) {
    Dump d;
    NUM(port); NUM(iRetValue); PTR(pData); PTR(pRetText); PTR(pMacAddr);
    return d.out;
}

std::string dumpRuleItems(const _tagZKV_RuleItem* node) {
    Dump d;
    for (int i = 0; node; node = node->pNext, ++i) {
        const auto& r = *node;
        d.prefix = "[" + std::to_string(i + 1) + "].";
        NUM(bEnable); NUM(bDeletable); NUM(ruleIdx); NUM(templateIdx); NUM(bMultiEvent); NUM(bBuiltIn); NUM(ruleValue);
        PTR(pName);
        // Both chains keep the node's prefix, so a pair reads "[1].pKeyValue=key=value" and can be
        // told from one in pItemValue.
        d.pairs("pKeyValue", r.pKeyValue);
        d.pairs("pItemValue", r.pItemValue);
    }
    return d.out;
}

std::string dumpRuleTimers(const _tagZKV_RuleTimer* node) {
    Dump d;
    for (int i = 0; node; node = node->pNext, ++i) {
        const auto& r = *node;
        d.prefix = "[" + std::to_string(i + 1) + "].";
        NUM(index); NUM(bEnable); NUM(bDeletable); PTR(pName); PTR(pStyle);
        // Days count from 0, as D0 to D6. A day without text gives no line, while an empty text
        // still gives "[1].D3=".
        for (int day = 0; day < 7; ++day)
            if (r.day[day].pDay) d.out += d.prefix + "D" + std::to_string(day) + "=" + r.day[day].pDay + "\n";
    }
    return d.out;
}

std::string dumpRuleTemplates(const _tagZKV_RuleTemplate* node) {
    Dump d;
    for (int i = 0; node; node = node->pNext, ++i) {
        const auto& r = *node;
        d.prefix = "[" + std::to_string(i + 1) + "].";
        NUM(index); NUM(maxNum); PTR(pName);
        d.pairs("pPartList", r.pPartList);
        d.pairs("pItem", r.pItem);
    }
    return d.out;
}

std::string dumpRuleEventOrActions(const _tagZKV_RuleEventOrAction* head) {
    Dump d;
    // The writer starts with an empty prefix, so top nodes are "[1].", "[2]." and so on.
    eventOrActions(d, head);
    return d.out;
}

std::string dumpEventLogList(const _tagZKV_EventLogList& page) {
    Dump d;
    d.num("eventID", page.eventID);
    d.num("count", page.count);
    // The second bound keeps to the entries in use, the first keeps a count larger than the page
    // from reading past the array. The count line above shows the number as it was stored.
    for (int i = 0; i < kEventLogPageSize && i < page.count; ++i) {
        const auto& r = page.entry[i];
        d.prefix = at("", "entry", i);
        TEXT(chText); TEXT(chDetail);
        // Built by hand, so the line appears even when every part is 0, and the parts are not
        // padded: "2024/3/5 7:4:9".
        d.out += d.prefix + "time=" + std::to_string(r.year) + "/" + std::to_string(r.month) + "/" +
                 std::to_string(r.day) + " " + std::to_string(r.hour) + ":" + std::to_string(r.minute) + ":" +
                 std::to_string(r.second) + "\n";
        NUM(channel); NUM(iCode); NUM(iSub); NUM(iValue);
    }
    return d.out;
}

std::string dumpRecordMap(const _tagZKV_RecordMap& r) {
    Dump d;
    NUM(bValid);
    for (int c = 0; c < 64; ++c) {
        // Finds the last value that is not 0, so trailing zeros are dropped and an empty channel
        // gives no line. Values 0, 2, 0, 1 followed by zeros give "ch[1]=0,2,0,1"; the zeros
        // before the last value stay, as they hold the positions.
        int last = -1;
        for (int i = 0; i < 31; ++i)
            if (r.value[c][i]) last = i;
        if (last < 0) continue;
        std::string row = "ch[" + std::to_string(c + 1) + "]=";
        for (int i = 0; i <= last; ++i) row += (i ? "," : "") + std::to_string(r.value[c][i]);
        d.out += row + "\n";
    }
    return d.out;
}

std::string dumpEventTypeList(const _tagZKV_EventTypeList& r) {
    Dump d;
    NUM(count);
    // `count` is checked against the array's 32 entries, as it may be larger.
    for (int i = 0; i < 32 && i < r.count; ++i) {
        d.prefix = at("", "entry", i);
        d.text("text", r.entry[i]);
    }
    return d.out;
}

std::string dumpHDDList(const _tagZKV_HDDList& r) {
    Dump d;
    NUM(active); NUM(count);
    // Written directly and not through NUM, so a disk whose value is 0 still has its line and the
    // list shows every entry within the count.
    for (int i = 0; i < 255 && i < r.count; ++i) d.out += "hdd[" + std::to_string(i + 1) + "]=" + std::to_string(r.hdd[i]) + "\n";
    return d.out;
}

std::string dumpLastFirmware(const _tagZKV_LastFirmware& r) {
    Dump d;
    NUM(bCheckTime); NUM(bTimeChanged); PTR(pStatus); PTR(pVersion); PTR(pTime);
    return d.out;
}

std::string dumpUpGradeFW(const _tagZKV_UpGradeFW& r) {
    Dump d;
    NUM(bLastFirmware); NUM(iUpgradeMode); NUM(iTotal); NUM(iIndex); NUM(iProgress); NUM(iStageBase); NUM(iPercent);
    NUM(iItemValue); NUM(iResult); TEXT(chLastItemName); TEXT(chItemName); TEXT(chTargetVersion);
    std::string last = dumpLastFirmware(r.lastFirmware);
    // Puts "lastFirmware." before each line of the nested dump, so "pVersion=2.1" becomes
    // "lastFirmware.pVersion=2.1". This relies on the nested dump ending in a line break: without
    // one `end` would be npos, `start` would wrap to 0 and the loop would not end.
    for (size_t start = 0; start < last.size();) {
        size_t end = last.find('\n', start);
        d.out += "lastFirmware." + last.substr(start, end - start + 1);
        start = end + 1;
    }
    return d.out;
}

std::string dumpAccount(const _tagZKV_Account& account) {
    Dump d;
    d.num("iCount", account.iCount);
    d.num("iIndex", account.iIndex);
    // Every row is visited and `iCount` is only reported, so rows past the count are seen as well.
    for (int i = 0; i < kAccountRows; ++i) {
        const auto& r = account.row[i];
        d.prefix = at("", "row", i);
        TEXT(chUser); TEXT(chGroup); TEXT(chLifetime); NUM(iLevel);
    }
    return d.out;
}

std::string dumpNVRHDDInfo(const _tagZKV_NVRHDDInfo& info) {
    Dump d;
    d.text("chDiskText", info.chDiskText);
    d.num("iCount", info.iCount);
    for (int i = 0; i < 20; ++i) {
        const auto& r = info.row[i];
        d.prefix = at("", "row", i);
        TEXT(chName); TEXT(chID);
    }
    return d.out;
}

std::string dumpHDDPHYInfo(const _tagZKV_HDDPHYInfo& info) {
    Dump d;
    d.num("iTotalNum", info.iTotalNum);
    for (int i = 0; i < 20; ++i) {
        const auto& r = info.row[i];
        // These rows count from 0: the first is "hdd0.", whereas dumpHDDList calls its first
        // "hdd[1]".
        d.prefix = "hdd" + std::to_string(i) + ".";
        NUM(iIndex); TEXT(chName); TEXT(chID); TEXT(chType); TEXT(chStatus); TEXT(chSize); TEXT(chFree);
    }
    return d.out;
}

std::string dumpAlarmItems(const _tagZKV_AlarmItem* node) {
    Dump d;
    for (int i = 0; node; node = node->pNext, ++i) {
        const auto& r = *node;
        d.prefix = "[" + std::to_string(i + 1) + "].";
        TEXT(chInterface); TEXT(chChannel); PTR(pName);
    }
    return d.out;
}

std::string dumpDoorItems(const _tagZKV_DoorItem* node) {
    Dump d;
    for (int i = 0; node; node = node->pNext, ++i) {
        const auto& r = *node;
        d.prefix = "[" + std::to_string(i + 1) + "].";
        NUM(doorIndex); NUM(videoChannel); NUM(upPicture); NUM(stopPicture); NUM(downPicture); NUM(openPicture);
        PTR(pName); PTR(pID); PTR(pUpTitle); PTR(pStopTitle); PTR(pDownTitle); PTR(pOpenTitle);
    }
    return d.out;
}

// Each node starts with a fixed "item" line, so the number of such lines equals the length of the
// chain.
std::string dumpScanItems(const _tagZKV_ScanItem* node) {
    Dump d;
    for (int i = 0; node; node = node->pNext, ++i) {
        const auto& r = *node;
        d.prefix = "[" + std::to_string(i + 1) + "].";
        // An item the reply made but filled nothing into still shows in the list.
        d.out += d.prefix + "item\n";
        PTR(pName); PTR(pType); PTR(pVendor); PTR(pIP); PTR(pPort); PTR(pIPType); PTR(pMac); PTR(pNetmask);
        PTR(pGateway); PTR(pDns);
    }
    return d.out;
}

std::string dumpWiFiSSID(const _tagZKV_WiFiSSIDInfo& r) {
    Dump d;
    NUM(stMode); PTR(pMode); PTR(pSSID); d.secret("pPWD", r.pPWD); PTR(pStSSID); d.secret("pStPWD", r.pStPWD);
    return d.out;
}

std::string dumpHomeCtrl(const _tagZKV_HomeCtrl& r) {
    Dump d;
    TEXT(chVersion); TEXT(chDownloadPath); TEXT(chAlignment); NUM(iWidth); NUM(iHeight);
    return d.out;
}

}  // namespace device
