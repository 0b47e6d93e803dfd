/*
 * Picks the record a request's reply is to be stored in and ties it to the functions that dump and
 * free it. makeRecord chooses by category and action and passes category 3 to configRecord, 8 to
 * backupRecord and 29 to ruleRecord. ReplyRecord keeps the choice behind the Impl interface: get()
 * hands out the address to fill, dump() reads what is there, and destruction frees what was
 * attached. A request that is not listed has no record, so get() gives null and dump() an empty
 * text.
 */
#include "device/CGIReplyHolder.h"

#include <cstring>

#include "device/CGIRecordDump.h"
#include "device/CGIReplyDump.h"
#include "device/CGIReplyRecords.h"
#include "device/CGIScan.h"

namespace device {

using namespace ZKV;

struct ReplyRecord::Impl {
    virtual ~Impl() = default;
    // The type is lost here, so whoever fills the record must assume the same type that makeRecord
    // chose for that category and action; change both together.
    virtual void* get() = 0;
    virtual std::string dump() const = 0;
};

namespace {

// Owns one T with its dump and free functions. Where T is itself a pointer, as for lists and heap
// text, get() gives the address of that pointer, so the filler can set the head.
template <class T, class Dump, class Free> struct Held : ReplyRecord::Impl {
    std::unique_ptr<T> value = std::make_unique<T>();  // value-initialised: zero-filled
    Dump dumpFn;
    Free freeFn;
    Held(Dump d, Free f) : dumpFn(d), freeFn(f) {}
    // Runs before the member `value` is destroyed, so what hangs from the record is released while
    // the record still exists.
    ~Held() override { freeFn(*value); }
    void* get() override { return value.get(); }
    std::string dump() const override { return dumpFn(*value); }
};

// T is named by the caller and the two lambda types are deduced, since they have no names to
// write.
template <class T, class Dump, class Free> std::unique_ptr<Held<T, Dump, Free>> held(Dump d, Free f) {
    return std::make_unique<Held<T, Dump, Free>>(d, f);
}
// For records that own nothing beyond their own bytes. A record with pointers to heap memory needs
// held() with its free function, or that memory leaks.
template <class T, class Dump> auto plain(Dump d) {
    return held<T>(d, [](T&) {});
}

// A null pointer gives no text at all, an empty string gives "text=" and a line break, so the two
// can be told apart.
std::string textDump(const char* text) { return text ? std::string("text=") + text + "\n" : std::string(); }
// strnlen stops at N, so a buffer filled to the last byte without a terminator is not read past
// its end.
template <size_t N> std::string fixedTextDump(const char (&text)[N]) {
    return "text=" + std::string(text, strnlen(text, N)) + "\n";
}
// Zero is written too, so "value=0" also appears when nothing was stored.
std::string numberDump(int32_t n) { return "value=" + std::to_string(n) + "\n"; }

auto heapText() {
    // The text is released with delete[], so the filler must allocate it with new[]. An unset
    // pointer stays null, which delete[] accepts.
    return held<char*>([](char* const& t) { return textDump(t); }, [](char*& t) { delete[] t; });
}
auto number() { return plain<int32_t>([](const int32_t& n) { return numberDump(n); }); }

// The struct lets a fixed array be held like any other record. Its address is also that of the
// first character, so get() can be used as a char pointer.
template <size_t N> struct Buffer {
    char text[N];
};
template <size_t N> auto buffer() {
    return plain<Buffer<N>>([](const Buffer<N>& b) { return b.text[0] ? fixedTextDump(b.text) : std::string(); });
}

struct Switches {
    uint8_t on[64];
};

// A minute query's flags: pre-filled with '0' as the timeline does; the dump lists the
// minutes marked '1'.
struct MinuteFlags {
    // The extra byte is the terminator: only the slots are set to '0', and this one keeps the zero
    // it was created with.
    char text[kRecordMinuteSlots + 1];
};

// A record that is one node the caller made (a rule, template or event the editor asks
// about), held as a one-node chain so the reply's additions are freed with it.
template <class Chain> struct FirstNode : ReplyRecord::Impl {
    std::unique_ptr<Chain> chain;
    explicit FirstNode(std::unique_ptr<Chain> c) : chain(std::move(c)) {}
    // Gives the node itself, whereas Held would give the address of the head pointer. The node
    // must therefore be in place before the chain is wrapped.
    void* get() override { return *chain->value; }
    std::string dump() const override { return chain->dump(); }
};
template <class Chain> std::unique_ptr<ReplyRecord::Impl> firstNode(std::unique_ptr<Chain> chain) {
    return std::make_unique<FirstNode<Chain>>(std::move(chain));
}

// Several actions share one record type. get() then points to an int32_t for number(), a char* for
// heapText() and the struct itself for most others.
std::unique_ptr<ReplyRecord::Impl> configRecord(int action) {
    switch (action) {
    case 3: return plain<_tagZKV_DVRDATA>([](const auto& r) { return dumpDVRData(r); });
    case 8: case 90: case 91: return number();
    case 6: return plain<_tagZKV_CameraSystem>([](const auto& r) { return dumpCameraSystem(r); });
    case 26: return plain<_tagSNTP>([](const auto& r) { return dumpSNTP(r); });
    case 45: return plain<_tagDVRCamera>([](const auto& r) { return dumpCameraTitles(r); });
    case 49:
        return held<_tagZKV_StringLinkList*>([](const auto& head) { return dumpStringList(head); },
                                             [](auto& head) { freeStringLinkList(head); });
    case 52: return plain<Switches>([](const Switches& s) { return dumpDetectionSwitches(s.on); });
    case 54: case 83: case 87:
        // An FR record can have a pHttpData list attached, so it needs its own free function; the
        // LPR record below is the same case.
        return held<_tagZKV_FR>([](const auto& r) { return dumpFR(r); }, [](auto& r) { freeFRRecord(&r); });
    case 64: case 88: case 89: return heapText();
    case 66: return plain<_tagZKV_WIFINVRMisc>([](const auto& r) { return dumpWiFiNVRMisc(r); });
    case 70: case 74: case 75: case 80:
        return held<_tagZKV_LPR>([](const auto& r) { return dumpLPR(r); }, [](auto& r) { freeLPRRecord(&r); });
    case 95:
        return held<_tagZKV_Capability>([](const auto& r) { return dumpCapabilityRecord(r); },
                                        [](auto& r) { freeCapabilityRecord(&r); });
    case 96: return buffer<kCameraVendorSize>();
    default: return nullptr;
    }
}

// Command 1 and 2 start from an empty chain that the reply fills. Command 3 and 4 start from one
// node that carries the request's own identifiers, wrapped so that get() gives that node.
std::unique_ptr<ReplyRecord::Impl> ruleRecord(const _tagZKV_RuleCommand& rule) {
    // Kept as lambdas so that a record is created only on the branch that returns it.
    auto items = [] {
        return held<_tagZKV_RuleItem*>([](const auto& head) { return dumpRuleItems(head); },
                                       [](auto& head) { freeRuleItems(head); });
    };
    auto templates = [] {
        return held<_tagZKV_RuleTemplate*>([](const auto& head) { return dumpRuleTemplates(head); },
                                           [](auto& head) { freeRuleTemplates(head); });
    };
    auto events = [] {
        return held<_tagZKV_RuleEventOrAction*>([](const auto& head) { return dumpRuleEventOrActions(head); },
                                                [](auto& head) { freeRuleEventOrActions(head); });
    };
    switch (rule.cmdIdx) {
    case 1:
        if (rule.type == 1) return items();
        if (rule.type == 4)
            return held<_tagZKV_RuleTimer*>([](const auto& head) { return dumpRuleTimers(head); },
                                            [](auto& head) { freeRuleTimers(head); });
        return nullptr;
    case 2:
        if (rule.type == 1) return templates();
        if (rule.type == 2 || rule.type == 3) return events();
        return nullptr;
    case 3:
        if (rule.type == 1) {
            // The template the editor asks about, as a one-node chain.
            auto r = templates();
            // The braces zero the node, so its pNext is null and the chain ends there until the
            // reply adds to it.
            auto* node = new _tagZKV_RuleTemplate{};
            node->index = rule.templateIdx;
            *r->value = node;
            return firstNode(std::move(r));
        }
        if (rule.type == 2 || rule.type == 3) {
            auto r = events();
            auto* node = new _tagZKV_RuleEventOrAction{};
            // The node gets its own copy of the name and does not point into the request. A null
            // name becomes an empty text.
            node->pName = heapCopy(rule.pName ? rule.pName : "");
            *r->value = node;
            return firstNode(std::move(r));
        }
        return nullptr;
    case 4: {
        auto r = items();
        auto* node = new _tagZKV_RuleItem{};
        // Command 4 does not look at `type`: the template and rule indexes alone identify the
        // item.
        node->templateIdx = rule.templateIdx;
        node->ruleIdx = rule.ruleIdx;
        *r->value = node;
        return firstNode(std::move(r));
    }
    default: return nullptr;
    }
}

std::unique_ptr<ReplyRecord::Impl> backupRecord(const _tagZKV_CGIInfo& info) {
    switch (info.iCGIActionID) {
    case 15: return plain<_tagZKV_RecordMap>([](const auto& r) { return dumpRecordMap(r); });
    case 16: return plain<_tagZKV_EventTypeList>([](const auto& r) { return dumpEventTypeList(r); });
    case 17: return plain<_tagZKV_EventLogList>([](const auto& r) { return dumpEventLogList(r); });
    case 36: return plain<_tagZKV_HDDList>([](const auto& r) { return dumpHDDList(r); });
    case 51: return heapText();
    case 100:
        // One action has two layouts: timeType up to 1 gets a text buffer, a higher one gets the
        // minute flags, so the filler must test the same field.
        if (info.parameter.eventCount_info.timeType <= 1) return buffer<kRecordDayTextSize>();
        {
            auto r = plain<MinuteFlags>([](const MinuteFlags& m) {
                std::string list;
                // Lists the slot numbers, counted from 0: flags '1' at 0 and 5 give "minutes=0,5".
                // With none set there is no line.
                for (size_t i = 0; i < kRecordMinuteSlots; ++i)
                    if (m.text[i] == '1') list += (list.empty() ? "" : ",") + std::to_string(i);
                return list.empty() ? std::string() : "minutes=" + list + "\n";
            });
            // The flags are the character '0' and not zero bytes, so the text has its full length
            // before any reply arrives.
            std::memset(r->value->text, '0', kRecordMinuteSlots);
            return r;
        }
    default: return nullptr;
    }
}

std::unique_ptr<ReplyRecord::Impl> makeRecord(const _tagZKV_CGIInfo& info) {
    const int action = info.iCGIActionID;
    auto capability = [] {
        return held<_tagZKV_Capability>([](const auto& r) { return dumpCapabilityRecord(r); },
                                        [](auto& r) { freeCapabilityRecord(&r); });
    };
    auto textList = [] {
        return held<_tagZKV_StringLinkList*>([](const auto& head) { return dumpStringList(head); },
                                             [](auto& head) { freeStringLinkList(head); });
    };
    auto cgiRet = [] {
        return held<_tagZKV_CGIRet>([](const auto& r) { return dumpCGIRet(r); }, [](auto& r) { freeCGIRetRecord(&r); });
    };
    auto scanList = [] {
        return held<_tagZKV_ScanItem*>([](const auto& head) { return dumpScanItems(head); },
                                       [](auto& head) { freeScanItems(head); });
    };
    switch (info.iCGICatagoryID) {
    // The login record does not start out all zero: both stream defaults are set to 3 before it is
    // handed out and keep that value unless they are overwritten.
    case 0: {
        auto r = held<_tagZKV_LOGINCGI>([](const auto& l) { return dumpLoginRecord(l); },
                                        [](auto& l) { freeLoginRecord(&l); });
        r->value->defaultMultiStream = r->value->defaultSingleStream = 3;
        return r;
    }
    case 1: return plain<_tagZKV_MACHINECGI>([](const auto& m) { return dumpMachineRecord(m); });
    case 2: return action == 7 ? heapText() : nullptr;
    case 3: return configRecord(action);
    case 8: return backupRecord(info);
    // Categories 10 and 13 use the same record for any action; category 3 reaches it only with
    // action 95.
    case 10: return capability();
    case 12: return buffer<kGetKeySize>();
    case 13: return capability();
    case 15:
        if (action != 0) return nullptr;
        return held<_tagZKV_AlarmItem*>([](const auto& head) { return dumpAlarmItems(head); },
                                        [](auto& head) { freeAlarmItems(head); });
    case 16: return action == 0 || action == 26 ? heapText() : nullptr;
    case 18: return plain<_tagZKV_HomeCtrl>([](const auto& r) { return dumpHomeCtrl(r); });
    // The action is not looked at. The record contains a firmware record with heap texts, hence
    // the free function.
    case 22:
        return held<_tagZKV_UpGradeFW>([](const auto& r) { return dumpUpGradeFW(r); },
                                       [](auto& r) { freeUpGradeFWRecord(&r); });
    case 25: return action == 37 ? plain<_tagZKV_Account>([](const auto& r) { return dumpAccount(r); }) : nullptr;
    case 28:
        if (action == 50) return plain<_tagZKV_NVRHDDInfo>([](const auto& r) { return dumpNVRHDDInfo(r); });
        if (action == 51) return plain<_tagZKV_HDDPHYInfo>([](const auto& r) { return dumpHDDPHYInfo(r); });
        return nullptr;
    case 29: return action == 0 ? ruleRecord(info.parameter.rule_info) : nullptr;
    case 30: return plain<_tagZKV_EventLogList>([](const auto& r) { return dumpEventLogList(r); });
    case 31: return number();
    // Both categories share one table. An action outside it, such as 39, has no record, so the
    // caller must expect null from get().
    case 32: case 41:
        if (action == 0) return cgiRet();
        if (action == 17 || action == 37) return textList();
        if (action == 58 || action == 59) return number();
        return nullptr;
    case 34:
        return held<_tagZKV_DoorItem*>([](const auto& head) { return dumpDoorItems(head); },
                                       [](auto& head) { freeDoorItems(head); });
    case 35:
        if (action == 13 || action == 50)
            return held<_tagZKV_WiFiSSIDInfo>([](const auto& r) { return dumpWiFiSSID(r); },
                                              [](auto& r) { freeWiFiSSIDRecord(&r); });
        // Gives the same list type as category 38, so one dump and one free function serve both.
        if (action == 17) return scanList();
        if (action == 37) return heapText();
        if (action == 63) return cgiRet();
        return nullptr;
    case 38: return scanList();
    case 39:
        return held<_tagZKV_LastFirmware>([](const auto& r) { return dumpLastFirmware(r); },
                                          [](auto& r) { freeLastFirmwareRecord(&r); });
    case 40: return action == 0 ? heapText() : nullptr;
    case 42: return number();
    default: return nullptr;
    }
}

}  // namespace

// The choice is made once, here; changing the request afterwards does not change the record.
ReplyRecord::ReplyRecord(const _tagZKV_CGIInfo& info) : impl_(makeRecord(info)) {}
// Defined here, where Impl is a complete type, because deleting it needs the full definition.
ReplyRecord::~ReplyRecord() = default;

// The pointer stays owned by this object and must not be used after it is destroyed. It is
// writable although the method is const, since filling the record does not change which record is
// held.
void* ReplyRecord::get() const { return impl_ ? impl_->get() : nullptr; }
std::string ReplyRecord::dump() const { return impl_ ? impl_->dump() : std::string(); }

}  // namespace device
