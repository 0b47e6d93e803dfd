// What the reply records own, and how it is freed. Chains are walked iteratively; only the
// sub-items of a rule event (one level, as the replies build them) recurse.
#include "device/CGIReplyRecords.h"

#include <initializer_list>

namespace ZKV {

namespace {

// The next pointer is read before the node goes, because it lives inside the node. The callback
// frees only what the node owns and must not delete the node itself. The head is passed by value,
// so the caller's own pointer still holds the old address afterwards.
template <class Node, class FreeNode> void freeChain(Node* head, FreeNode freeNode) {
    while (head) {
        Node* next = head->pNext;
        freeNode(head);
        delete head;
        head = next;
    }
}

// Taken by reference so the record's own pointer becomes null; freeing the same record twice then
// does nothing, since delete[] accepts null.
void freeText(char*& text) {
    delete[] text;
    text = nullptr;
}

}  // namespace

// Frees the three texts but not the record, which may therefore be a local variable or a member of
// another object.
void freeCGIRetRecord(_tagZKV_CGIRet* ret) {
    if (!ret) return;
    freeText(ret->pData);
    freeText(ret->pRetText);
    freeText(ret->pMacAddr);
}

void freeStringLinkList(_tagZKV_StringLinkList* head) {
    freeChain(head, [](_tagZKV_StringLinkList* n) { delete[] n->pText; });
}

void freeLEDRecord(_tagZKV_LED* led) {
    if (!led) return;
    freeText(led->pLEDModuleList);
    freeText(led->pLEDModule);
    freeText(led->pLEDIPAddr);
    freeText(led->pLEDActionList);
    freeText(led->pLEDAction);
}

void freeFRRecord(_tagZKV_FR* fr) {
    if (!fr) return;
    // The list function cannot reset this pointer, so it is nulled on the next line; otherwise a
    // second call would walk freed nodes.
    freeStringLinkList(fr->pHttpData);
    fr->pHttpData = nullptr;
    freeLEDRecord(&fr->ledData);
}

void freeLPRRecord(_tagZKV_LPR* lpr) {
    if (!lpr) return;
    freeText(lpr->pRereDiziID);
    freeText(lpr->pRereDiziToken);
    freeText(lpr->pRereDiziUrl);
    freeStringLinkList(lpr->pHttpData);
    lpr->pHttpData = nullptr;
    freeLEDRecord(&lpr->ledData);
}

void freeRuleKeyValues(_tagZKV_RuleKeyValue* head) {
    freeChain(head, [](_tagZKV_RuleKeyValue* n) {
        delete[] n->pKey;
        delete[] n->pValue;
    });
}

void freeRuleProperties(_tagZKV_RuleProperty* head) {
    freeChain(head, [](_tagZKV_RuleProperty* n) {
        delete[] n->pName;
        delete[] n->pKind;
        delete[] n->pText;
    });
}

void freeRuleMiscItems(_tagZKV_RuleMiscItem* head) {
    freeChain(head, [](_tagZKV_RuleMiscItem* n) {
        delete[] n->pName;
        freeRuleKeyValues(n->pValueList);
    });
}

// An item's pDefine is not freed here: it points at a part in a template's pPartList, which
// freeRuleTemplates releases.
void freeRuleItems(_tagZKV_RuleItem* head) {
    freeChain(head, [](_tagZKV_RuleItem* n) {
        delete[] n->pName;
        freeRuleKeyValues(n->pKeyValue);
        freeRuleKeyValues(n->pItemValue);
        freeRuleMiscItems(n->pMiscItem);
    });
}

void freeRuleTimers(_tagZKV_RuleTimer* head) {
    freeChain(head, [](_tagZKV_RuleTimer* n) {
        delete[] n->pName;
        delete[] n->pStyle;
        // The days are stored inside the timer node, so only their texts and segment chains are
        // freed. A segment has nothing of its own to release, hence the empty callback.
        for (auto& d : n->day) {
            delete[] d.pDay;
            freeChain(d.pSegment, [](_tagZKV_RuleTimeSegment*) {});
        }
    });
}

void freeRuleTemplates(_tagZKV_RuleTemplate* head) {
    freeChain(head, [](_tagZKV_RuleTemplate* n) {
        delete[] n->pName;
        freeRuleKeyValues(n->pPartList);
        freeRuleKeyValues(n->pItem);
    });
}

void freeRuleEventOrActions(_tagZKV_RuleEventOrAction* head) {
    freeChain(head, [](_tagZKV_RuleEventOrAction* n) {
        delete[] n->pName;
        // Siblings are handled by the loop, so the recursion depth follows the nesting and not the
        // length of the list.
        freeRuleEventOrActions(n->pChild);
        freeRuleProperties(n->pProperty);
    });
}

void freeLastFirmwareRecord(_tagZKV_LastFirmware* last) {
    if (!last) return;
    freeText(last->pStatus);
    freeText(last->pVersion);
    freeText(last->pTime);
}

void freeUpGradeFWRecord(_tagZKV_UpGradeFW* fw) {
    if (!fw) return;
    // The last-firmware record is embedded by value, so only its texts are released; pHDDInfo is a
    // separate allocation and is deleted whole.
    freeLastFirmwareRecord(&fw->lastFirmware);
    delete fw->pHDDInfo;
    fw->pHDDInfo = nullptr;
}

void freeAlarmItems(_tagZKV_AlarmItem* head) {
    freeChain(head, [](_tagZKV_AlarmItem* n) { delete[] n->pName; });
}

void freeDoorItems(_tagZKV_DoorItem* head) {
    freeChain(head, [](_tagZKV_DoorItem* n) {
        // The loop deletes through copies of the pointers. The fields need no reset, because
        // freeChain deletes the node straight after.
        for (char* t : {n->pName, n->pID, n->pSpare, n->pUpTitle, n->pStopTitle, n->pDownTitle, n->pOpenTitle})
            delete[] t;
    });
}

void freeScanItems(_tagZKV_ScanItem* head) {
    freeChain(head, [](_tagZKV_ScanItem* n) {
        for (char* t : {n->pName, n->pType, n->pVendor, n->pIP, n->pPort, n->pIPType, n->pMac, n->pNetmask,
                        n->pGateway, n->pDns})
            delete[] t;
    });
}

void freeWiFiSSIDRecord(_tagZKV_WiFiSSIDInfo* info) {
    if (!info) return;
    freeText(info->pMode);
    freeText(info->pSSID);
    freeText(info->pPWD);
    freeText(info->pStSSID);
    freeText(info->pStPWD);
}

}  // namespace ZKV
