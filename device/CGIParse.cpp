// ParseCGIData: the status test of a reply body, the choice of case, the split into lines
// and the dispatch of each line to the parser of the request's category and action.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "device/CGICommand.h"
#include "device/CGIParse.h"
#include "device/CGIParseUtil.h"

using namespace ZKV;
using namespace device;

namespace {

// The limit includes the terminating zero, so the longest key or value that passes has 2047
// characters.
constexpr size_t kScratch = 2048;  // key and value buffers; longer keys or values are skipped

bool inList(int value, std::initializer_list<int> list) {
    for (int v : list)
        if (v == value) return true;
    return false;
}

// The whole-line handlers use this to step over blank lines and the leading status lines. The
// match covers the entire line, so "0 " with a trailing blank still counts as data.
bool isStatusLine(std::string_view line) { return line.empty() || line == "0" || equalsNoCase(line, "ok"); }

// Lines of `text` split at "\n", each without a trailing "\r".
std::vector<std::string_view> replyLines(std::string_view text, char separator = '\n') {
    // The views refer to the caller's text, so that string has to stay alive and unchanged for as
    // long as the lines are used.
    auto lines = splitAll(text, separator);
    for (auto& l : lines)
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return lines;
}

// Cuts "key=value" into the two scratch buffers; false when the line is not one or a part
// does not fit.
bool splitKeyValue(std::string_view line, char* key, char* value) {
    // The cut is at the first "=", so "a=b=c" gives the key "a" and the value "b=c". An empty key
    // or an empty value is accepted.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view k = line.substr(0, eq), v = line.substr(eq + 1);
    // Both sizes are tested before either copy, so a rejected line leaves the buffers as they
    // were.
    if (k.size() >= kScratch || v.size() >= kScratch) return false;
    std::memcpy(key, k.data(), k.size());
    key[k.size()] = '\0';
    std::memcpy(value, v.data(), v.size());
    value[v.size()] = '\0';
    return true;
}

// Used where a record is seen only as void*: the number goes into its first four bytes, and a null
// record is ignored.
void setFirstInt(void* record, int32_t value) {
    if (record) std::memcpy(record, &value, sizeof value);
}

// What the loop does after a key=value pair.
enum class Step { Next, Stop, Return };
// The value counts only with Step::Return, when ParseCGIData hands it straight to its caller.
// Step::Stop ends just the loop, and the closing steps behind it still run.
struct PairResult {
    Step step = Step::Next;
    int value = 0;
};

// The list a reply builds in the caller's head pointer (the record).
struct ReplyList {
    // Besides marking where to append, the tail is passed to several parsers as the node that the
    // next pair may belong to.
    void* tail = nullptr;
    // Kept apart from the tail because a first pair that produced no node also leaves the tail
    // null, yet must not be taken for the first one again.
    bool called = false;
    int index = 0;  // running item number of the Wi-Fi scan and the device search
};

// Tail-linked lists: a new node goes behind the tail and becomes the tail; the first becomes
// the head. With `firstNullEnds`, a reply whose first pair names no node ends the loop.
template <class Node> Step linkTail(void* record, ReplyList& list, Node* made, bool firstNullEnds) {
    // Read before the flag is set, since the null test below needs to know whether this was the
    // first pair. Callers check record for null beforehand, because the first node is written
    // through it.
    const bool first = !list.called;
    list.called = true;
    // A null node leaves the list unchanged. It stops the loop only on the first pair and only
    // with firstNullEnds; otherwise the next pair is tried.
    if (!made) return first && firstNullEnds ? Step::Stop : Step::Next;
    if (list.tail) static_cast<Node*>(list.tail)->pNext = made;
    else *static_cast<Node**>(record) = made;
    list.tail = made;
    return Step::Next;
}

// Head-held lists: the first call's result is the head (none ends the loop); later calls get
// the head and append. A later call that answers a chain of its own (a second list heading)
// has it freed: the first one is kept.
template <class Node, class Parse, class Free>
Step linkHead(void* record, ReplyList& list, Parse parse, Free freeChain) {
    // Here record is the address of the caller's head pointer, so it must not be null.
    Node** head = static_cast<Node**>(record);
    if (!list.called) {
        list.called = true;
        // A null head tells the parser that no list exists yet.
        Node* made = parse(static_cast<Node*>(nullptr));
        if (!made) return Step::Stop;
        *head = made;
        return Step::Next;
    }
    if (Node* extra = parse(*head)) freeChain(extra);
    return Step::Next;
}

// Turns a parser's true into the end of the loop. ParseCGIData then goes on to its closing steps
// and does not return the flag.
PairResult stopWhen(bool yes) { return {yes ? Step::Stop : Step::Next, 0}; }

// The Config.cgi replies (category 3) by action.
PairResult configPair(CGICommand& cmd, int action, const char* k, const char* v, void* record, ReplyList& list) {
    // The action alone decides what record is cast to, so the caller has to pass the type that
    // belongs to it. An action without a case ignores its pairs. Actions 80 and 83 are taken as
    // whole lines in ParseCGIData and do not arrive here.
    switch (action) {
    case 3: case 8: cmd.ParseConfigCGI_DVR(k, v, record); break;
    case 6: cmd.ParseConfigCGI_CAMERA(k, v, static_cast<_tagZKV_CameraSystem*>(record)); break;
    case 26: cmd.ParseConfigCGI_SNTP(k, v, static_cast<_tagSNTP*>(record)); break;
    case 45: cmd.ParseConfigCGI_DVRCAMERA(k, v, static_cast<_tagDVRCamera*>(record)); break;
    case 49:
        // linkHead writes through record without a test of its own.
        if (!record) break;
        return {linkHead<_tagZKV_StringLinkList>(
                    record, list, [&](_tagZKV_StringLinkList* head) { return cmd.ParseConfigCGI_EmailAddr(k, v, head); },
                    freeStringLinkList),
                0};
    case 52: cmd.ParseConfigCGI_DVRDETECTION(k, v, static_cast<uint8_t*>(record)); break;
    case 54: cmd.ParseConfigCGI_FR(k, v, static_cast<_tagZKV_FR*>(record)); break;
    case 64: cmd.ParseConfigCGI_CAMERADETECTION(k, v, static_cast<char**>(record)); break;
    case 66: return stopWhen(cmd.ParseConfigCGI_NVRRecord(k, v, static_cast<_tagZKV_WIFINVRMisc*>(record)));
    case 70: cmd.ParserConfigCGI_LPR(k, v, static_cast<_tagZKV_LPR*>(record)); break;
    case 74: cmd.ParserConfigCGI_EXTERNAL(k, v, static_cast<_tagZKV_LPR*>(record)); break;
    case 75: cmd.ParserConfigCGI_REREDIZI(k, v, static_cast<_tagZKV_LPR*>(record)); break;
    case 87: cmd.ParserConfigCGI_EXTERNAL_FACE(k, v, static_cast<_tagZKV_FR*>(record)); break;
    case 88: case 89: cmd.ParserConfigCGI_Screen(k, v, static_cast<char**>(record)); break;
    // This parser gets no record. ParseCGIData clears four fields of parameter.cmd before the loop
    // and looks at autoMoveOn after it.
    case 90: return stopWhen(cmd.ParserConfigCGI_Account(k, v));
    case 91: return stopWhen(cmd.ParserConfigCGI_ThermalGuardTemperature(k, v, static_cast<int32_t*>(record)));
    case 95: cmd.ParserConfigCGI_REREDIZI_SECURITY(k, v, static_cast<_tagZKV_Capability*>(record)); break;
    case 96: return stopWhen(cmd.ParserConfigCGI_Vendor(k, v, static_cast<char*>(record)));
    default: break;
    }
    return {};
}

// The scenario rule replies (category 29 action 0) by the block's command index and type.
PairResult rulePair(CGICommand& cmd, const char* k, const char* v, void* record, ReplyList& list) {
    if (!record) return {};
    const auto& rule = cmd.cmdInfo.parameter.rule_info;
    // One category and action covers replies of several shapes, so the request's cmdIdx and type
    // choose the parser. Both must still hold the values of the request when its reply is parsed.
    switch (rule.cmdIdx) {
    case 1:
        if (rule.type == 1)
            return {linkTail(record, list, cmd.ParseRuleListCGI(k, v, static_cast<_tagZKV_RuleItem*>(list.tail)), true), 0};
        if (rule.type == 4)
            return {linkTail(record, list, cmd.ParseRuleTimerCGI(k, v, static_cast<_tagZKV_RuleTimer*>(list.tail)), true), 0};
        break;
    case 2:
        if (rule.type == 1)
            return {linkTail(record, list,
                             cmd.ParseRuleTemplateCGI(k, v, static_cast<_tagZKV_RuleTemplate*>(list.tail)), true),
                    0};
        if (rule.type == 2 || rule.type == 3)
            return {linkHead<_tagZKV_RuleEventOrAction>(
                        record, list,
                        [&](_tagZKV_RuleEventOrAction* head) { return cmd.ParseRuleEventOrActionCGI(k, v, head); },
                        freeRuleEventOrActions),
                    0};
        break;
    // For indexes 3 and 4 record is the item itself and not the address of a head pointer, so
    // nothing is linked.
    case 3:
        if (rule.type == 1) cmd.ParseRuleTemplateItemCGI(k, v, static_cast<_tagZKV_RuleTemplate*>(record));
        else if (rule.type == 2 || rule.type == 3)
            cmd.ParseRulePropertyCGI(k, v, static_cast<_tagZKV_RuleEventOrAction*>(record));
        break;
    case 4: cmd.ParseRuleItemValueCGI(k, v, static_cast<_tagZKV_RuleItem*>(record)); break;
    default: break;
    }
    return {};
}

// Every key=value pair of a reply that no whole-line handler took.
PairResult dispatchPair(CGICommand& cmd, const char* k, const char* v, void* record, ReplyList& list) {
    const int cat = cmd.cmdInfo.iCGICatagoryID;
    const int action = cmd.cmdInfo.iCGIActionID;
    switch (cat) {
    case 0: cmd.ParseLoginCGI(k, v, static_cast<_tagZKV_LOGINCGI*>(record)); break;
    case 1: cmd.ParseMachineCGI(k, v, static_cast<_tagZKV_MACHINECGI*>(record)); break;
    case 3: return configPair(cmd, action, k, v, record, list);
    case 5:
        // The first "notification" pair settles the result as 1 or 0 and ends parsing. Other keys
        // are passed over, and a reply without this one runs on to the final return of 1.
        if (action == 11 && std::strcmp(k, "notification") == 0) return {Step::Return, cmd.ParseNotifyCGI_BADGE(k, v) ? 1 : 0};
        break;
    case 8:
        if (action == 15 || action == 16) {
            // A false result abandons the remaining lines and makes the whole reply count as
            // failed, although earlier pairs have already been handed to the parser.
            if (!cmd.ParseNetworkBKCGI_Normal(k, v, record)) return {Step::Return, 0};
        } else if (action == 36) {
            cmd.ParseNetworkBKCGI_HDD(k, v, static_cast<_tagZKV_HDDList*>(record));
        } else if (action == 51) {
            cmd.ParseNetworkBKCGI_FileSize(k, v, static_cast<char**>(record));
        } else if (action == 100) {
            cmd.ParseNetworkBKCGI_RecordLog(k, v, static_cast<char*>(record));
        }
        break;
    case 10:
        if (action == 0) cmd.ParseCapabilityCGI(k, v, static_cast<_tagZKV_Capability*>(record));
        break;
    case 12: cmd.ParseGetKeyCGI(k, v, static_cast<char*>(record)); break;
    case 13: cmd.ParseStatusCGI(k, v, static_cast<_tagZKV_Capability*>(record)); break;
    case 15:
        // This parser is not given the tail, so every node it returns is linked as an entry of its
        // own.
        if (action == 0 && record) return {linkTail(record, list, cmd.ParseIOCGI_Alarmout(k, v), false), 0};
        break;
    case 18: cmd.ParseHACGI(k, v, static_cast<_tagZKV_HomeCtrl*>(record)); break;
    case 22: cmd.ParseFirmwareCGI(k, v, static_cast<_tagZKV_UpGradeFW*>(record)); break;
    case 27:
        if (action == 0) cmd.ParseFactoryCGI_Get(k, v, record);
        break;
    case 28:
        if (action == 50) cmd.ParseNVRCGI(k, v, static_cast<_tagZKV_NVRHDDInfo*>(record));
        break;
    case 29:
        if (action == 0) return rulePair(cmd, k, v, record, list);
        break;
    case 31: cmd.ParseAlarmSystemCGI(k, v, static_cast<int32_t*>(record)); break;
    case 34:
        if (record)
            return {linkTail(record, list, cmd.ParseDoorCGI_List(k, v, static_cast<_tagZKV_DoorItem*>(list.tail)), false), 0};
        break;
    // Actions 13, 50 and 63 fill one record, while 17 builds a list. Its item number has to
    // survive from pair to pair, which is why it lives in list.index.
    case 35:
        if (action == 13) cmd.ParseWiFiCGI_GetWiFi(k, v, static_cast<_tagZKV_WiFiSSIDInfo*>(record));
        else if (action == 50) cmd.ParseWiFiCGI_GetSSID(k, v, static_cast<_tagZKV_WiFiSSIDInfo*>(record));
        else if (action == 63) cmd.ParseWiFiCGI_Connect(k, v, static_cast<_tagZKV_CGIRet*>(record));
        else if (action == 17 && record)
            return {linkTail(record, list,
                             cmd.ParseWiFiCGI_GetScan(k, v, &list.index, static_cast<_tagZKV_ScanItem*>(list.tail)),
                             false),
                    0};
        break;
    case 38:
        if (record)
            return {linkTail(record, list,
                             cmd.ParseSearchCGI(k, v, &list.index, static_cast<_tagZKV_ScanItem*>(list.tail)), false),
                    0};
        break;
    case 39: cmd.ParseLastFirmwareCGI(k, v, static_cast<_tagZKV_LastFirmware*>(record)); break;
    case 40:
        if (action == 0) cmd.ParseHDDCGI_GetCleanInfo(k, v, static_cast<char**>(record));
        break;
    default: break;
    }
    return {};
}

}  // namespace

void device::appendRecordDays(const char flags[31], char* text, size_t size) {
    if (!text || size == 0) return;
    // The length search is bounded by size, so a buffer without a terminating zero is noticed and
    // left alone.
    size_t used = strnlen(text, size);
    if (used == size) return;
    for (int d = 1; d <= 31; ++d) {
        // flags[0] stands for day 1. Only the number 1 marks a day; the character '1' does not.
        if (flags[d - 1] != 1) continue;
        // The separator depends on what the text already holds: flags for days 3 and 15 turn an
        // empty text into "3&15", and a text "2" into "2&3&15".
        std::string item = (used == 0 ? "" : "&") + std::to_string(d);
        // An item goes in whole or not at all, with room kept for the zero. With size 5, "3&15"
        // takes 4 characters and fits; a further "&20" would need 7, so the list ends there.
        if (used + item.size() >= size) break;
        std::memcpy(text + used, item.data(), item.size() + 1);
        used += item.size();
    }
}

// Returns 1 once the lines have been worked through, 0 for an empty reply or a failed status test,
// and for a few requests a number read from the reply. The type of record must match the category
// and action, because it is cast without a check.
int CGICommand::ParseCGIData(void* record) {
    if (!recString || recString->empty()) return 0;
    replyScratch_.begin();
    // The destructor clears the scratch on each of the many return paths below, so a new early
    // return needs no cleanup of its own.
    struct ScratchOff {
        ReplyScratch& s;
        ~ScratchOff() { s.clear(); }
    } scratchOff{replyScratch_};
    const std::string& reply = *recString;
    const int cat = cmdInfo.iCGICatagoryID;
    const int action = cmdInfo.iCGIActionID;

    if (cat == 42) {
        for (auto line : replyLines(reply)) {
            // Both tags must stand on the same line. Without such a line the reply goes on to the
            // ordinary status test.
            if (containsNoCase(line, "<uid>") && containsNoCase(line, "</uid>")) {
                setFirstInt(record, 1);
                return 1;
            }
        }
    }
    const std::string lower = lowerCopy(reply);

    // This runs before the status test because that test may return first. A body "5\r\nwrong"
    // stores 5 and "wrong" in the record, and then the function returns 0 as the window holds no
    // '0'.
    if (cat == 35 && action == 63 && record) {
        auto lines = replyLines(reply);
        if (lines.size() >= 2) {
            auto* ret = static_cast<_tagZKV_CGIRet*>(record);
            ret->iRetValue = atoi32(lines[0]);
            replaceHeapText(ret->pRetText, lines[1]);
        }
    }

    // The status lines "0" and "OK" at the start of the body.
    if (cat != 0 && !(cat == 10 && action == 45)) {
        const size_t length = lower.size();
        std::string_view window;
        // In a body of at most five characters these actions and categories count as successful
        // whatever the text says.
        if (length <= 5) {
            if (inList(action, {2, 4, 5, 7, 30, 32, 33, 35, 38, 39, 40}) || inList(cat, {6, 8, 11, 14, 16, 21, 24, 27}))
                return 1;
            // The subtraction cannot wrap, since an empty reply has already returned.
            window = std::string_view(lower).substr(0, length - 1);
        } else {
            // Five characters are just enough for "0\r\nok", the lower-cased start of a reply with
            // "\r\n" line ends.
            window = std::string_view(lower).substr(0, 5);
        }
        // Without a '0' in the window the reply reports a failure. Most requests then give 0; the
        // cases below pass on the number or text the device sent.
        if (window.find('0') == std::string_view::npos) {
            if (cat == 2 && action == 7) {
                auto lines = replyLines(reply);
                if (record && lines.size() >= 2) replaceHeapText(*static_cast<char**>(record), lines[1]);
                return atoi32(lines[0]);
            }
            if (cat == 15 && action == 0) return atoi32(replyLines(lower)[0]);
            if (cat == 32 && action == 0) {
                // The number is written below as raw bytes at offset 4. The assertion stops the
                // build if iRetValue moves away from there.
                static_assert(offsetof(_tagZKV_CGIRet, iRetValue) == sizeof(int32_t));
                if (record) {
                    int32_t n = atoi32(replyLines(lower)[0]);
                    std::memcpy(static_cast<char*>(record) + sizeof(int32_t), &n, sizeof n);
                }
                return 0;
            }
            return 0;
        }
        if (window.find("ok") == std::string_view::npos) return 0;
        // For these the status is the whole answer and the lines stay unparsed. The list of
        // actions applies to any category that gets here, so a new command that returns data under
        // one of these numbers would lose it.
        if (inList(action, {2, 4, 5, 7, 23, 30, 32, 35, 38, 39, 40}) || (cat == 27 && action != 0) ||
            (cat == 40 && inList(action, {33, 39, 40})) || (cat == 39 && inList(action, {14, 30})))
            return 1;
    }
    // This request skipped the status test above, so a "[channel" heading is what marks its reply
    // as usable.
    if (cat == 10 && action == 45 && !contains(lower, "[channel")) return 0;

    // Parsers outside this list see keys and values in lower case. In category 3, "Name=Front"
    // reaches action 3 as "name=front" but action 54 unchanged. A new parser that needs the
    // original spelling has to be added here.
    const bool asReceived =
        cat == 28 || (cat != 10 && action == 45) || ((cat == 15 || cat == 40) && action == 0) ||
        ((cat == 25 || cat == 34) && action == 37) || (cat == 41 && (action == 17 || action == 37)) ||
        inList(cat, {29, 37, 38, 39}) || (cat == 32 && inList(action, {0, 17, 37, 58, 59})) ||
        (cat == 35 && inList(action, {13, 17, 37, 50})) ||
        (cat == 3 && inList(action, {54, 70, 75, 80, 83, 87, 90, 91, 95, 96}));
    // The view points into reply or lower, and both live until the function returns.
    const std::string_view text = asReceived ? std::string_view(reply) : std::string_view(lower);

    auto lines = replyLines(text);
    if (cat == 0) {
        // A login reply may come as a single line with its pairs separated by ";".
        if (lines.size() == 1) lines = replyLines(text, ';');
        // A page of four or more lines that mentions f404.jpg but no product name is taken for a
        // not-found page and not for a login answer.
        if (lines.size() >= 4 && !containsNoCase(reply, "product-name=") && contains(reply, "f404.jpg")) {
            if (record) static_cast<_tagZKV_LOGINCGI*>(record)->bNotFoundPage = 1;
            return 0;
        }
        // The lines in use are lower-cased for this category, so the level is read again from the
        // reply as received.
        if (record && contains(reply, "User-Level=")) {
            for (auto line : replyLines(reply)) {
                auto parts = splitAll(line, '=');
                if (parts.size() >= 2 && equalsNoCase(parts[0], "User-Level")) {
                    // An empty level, or one above 31 characters, leaves the field as it was. The
                    // search ends at the first User-Level line either way.
                    if (!parts[1].empty() && parts[1].size() <= 31)
                        storeText(static_cast<_tagZKV_LOGINCGI*>(record)->chUserLevel, parts[1]);
                    break;
                }
            }
        }
    }
    if (cat == 3 && action == 90) {
        // These request fields must start at zero: an autoMoveOn still at 1 from before would set
        // the record to 1 after the loop.
        auto& c = cmdInfo.parameter.cmd;
        c.autoMoveOn = 0;
        c.commandIndex = c.value = c.turbo = 0;
    }
    // appendRecordDays reads its day flags from this buffer after the loop. Flags left from an
    // earlier reply would be listed as recorded days.
    if (cat == 8 && action == 100) std::memset(chTempData, 0, sizeof chTempData);

    // One pair of buffers serves all lines, so a parser has to copy whatever it wants to keep
    // beyond its call.
    std::unique_ptr<char[]> key(new char[kScratch]), value(new char[kScratch]);
    int section = 0;  // the "[channel N]" section of a capability redirect reply
    ReplyList list;
    for (auto line : lines) {
        // Each whole-line form below ends in continue, so its lines never reach dispatchPair.
        if (cat == 10 && action == 45) {
            if (line.find('=') == std::string_view::npos) {
                // The offset 8 is the length of "[channel". Capping the number at 1000 keeps the
                // cast to int in range.
                if (size_t at = line.find("[channel"); at != std::string_view::npos)
                    section = static_cast<int>(std::min<long long>(leadingNumber(line.substr(at + 8)), 1000));
                else if (contains(line, "[/channel"))
                    section = 0;
            } else if (section >= 1 && splitKeyValue(line, key.get(), value.get())) {
                // Pairs before the first heading or after a closing one find section 0 and are
                // dropped.
                ParseCapabilityCGIRedirect(key.get(), value.get(), section,
                                           static_cast<_tagZKV_Capability*>(record));
            }
            continue;
        }
        if (cat == 3 && (action == 80 || action == 83)) {
            if (!isStatusLine(line)) ParserConfigCGI_Notification(line, record);
            continue;
        }
        if (cat == 8 && action == 17) {
            // Unlike most of its neighbours, this form hands over blank and status lines too.
            ParseNetworkBKCGI_Log(line, static_cast<_tagZKV_EventLogList*>(record));
            continue;
        }
        if (cat == 16 && action == 0) {
            if (!isStatusLine(line)) ParseTimeCGI_Get(line, static_cast<char**>(record));
            continue;
        }
        // The answer is one text. Each further line that is not a status line replaces the one
        // before, so the last one stays.
        if ((cat == 16 && action == 26) || (cat == 35 && action == 37)) {
            if (!isStatusLine(line) && record) replaceHeapText(*static_cast<char**>(record), line);
            continue;
        }
        if (cat == 25 && action == 37) {
            if (!isStatusLine(line)) ParsePwdGrpCGI(line, static_cast<_tagZKV_Account*>(record));
            continue;
        }
        if (cat == 28 && action == 51) {
            if (!isStatusLine(line)) ParseNVRCGI2(line, static_cast<_tagZKV_HDDPHYInfo*>(record));
            continue;
        }
        if (cat == 30) {
            if (!isStatusLine(line)) ParseLOGCGI_Log(line, static_cast<_tagZKV_EventLogList*>(record));
            continue;
        }
        if ((cat == 32 || cat == 41) && (action == 0 || action == 17 || action == 37)) {
            // A face or plate entry is one line of "&"-separated fields.
            const size_t fields = static_cast<size_t>(std::count(line.begin(), line.end(), '&')) + 1;
            // Lines with too few fields are dropped before a parser sees them. "a&b&c" has three
            // fields and fails even the limit of 4 for action 17; the other two actions need six,
            // that is five "&".
            if (isStatusLine(line) || fields < (action == 17 ? 4u : 6u)) continue;
            if (action == 0) ParseFACECGI_Get(line, static_cast<_tagZKV_CGIRet*>(record));
            else ParseFACECGI_List(line, static_cast<_tagZKV_StringLinkList**>(record));
            continue;
        }
        if (cat == 32 && (action == 58 || action == 59)) {
            // The key is compared with its case, which works because these two actions are parsed
            // as received. If several UID lines come, the last one stays.
            if (splitKeyValue(line, key.get(), value.get()) && std::strcmp(key.get(), "UID") == 0)
                setFirstInt(record, atoi32(value.get()));
            continue;
        }
        // Status lines, headings and other lines without "=" drop out here.
        if (!splitKeyValue(line, key.get(), value.get())) continue;
        const PairResult r = dispatchPair(*this, key.get(), value.get(), record, list);
        // This leaves at once and skips the closing steps below, while Stop still runs them.
        if (r.step == Step::Return) return r.value;
        if (r.step == Step::Stop) break;
    }

    if (cat == 3) {
        // The record is written only when the flag is 1, so the caller has to preset it to tell
        // the other outcome.
        if (action == 90 && cmdInfo.parameter.cmd.autoMoveOn == 1) setFirstInt(record, 1);
        return 1;
    }
    if (cat == 8 && action == 100 && cmdInfo.parameter.eventCount_info.timeType <= 1 && record)
        appendRecordDays(chTempData, static_cast<char*>(record), kRecordDayTextSize);
    // A second pass over the reply as received, because the loop above worked on lower-cased text.
    // It comes after the loop so that wZirkChannels is tested once the reply's own pairs have been
    // handed over.
    if (cat == 10 && action == 0 && record) {
        auto* cap = static_cast<_tagZKV_Capability*>(record);
        const int sub = cmdInfo.parameter.cmd.subChannel;
        // Channel 1 is bit 0. For channel 3 the word is shifted right by 2, so 0x0004 passes and
        // 0x0003 does not. The range test comes first and keeps the shift between 0 and 15.
        if (sub >= 1 && sub <= 16 && (cap->wZirkChannels >> (sub - 1) & 1)) {
            for (auto line : replyLines(reply)) {
                if (!splitKeyValue(line, key.get(), value.get())) continue;
                if (std::strncmp(key.get(), "Zirk.CH", 7) == 0) ParseCapabilityCGI2(key.get(), value.get(), cap);
            }
        }
    }
    // Also reached when no line was recognised, so 1 means that the reply was accepted and not
    // that the record was filled.
    return 1;
}
