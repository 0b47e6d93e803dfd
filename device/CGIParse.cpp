// ParseCGIData: the status test of a reply body, the choice of case, the split into lines
// and the dispatch of each line to the parser of the request's category and action.
#include <cstring>

#include "device/CGICommand.h"
#include "device/CGIParse.h"
#include "device/CGIParseUtil.h"

using namespace ZKV;
using namespace device;

namespace {

constexpr size_t kScratch = 2048;  // key and value buffers; longer keys or values are skipped

bool inList(int value, std::initializer_list<int> list) {
    for (int v : list)
        if (v == value) return true;
    return false;
}

bool isStatusLine(std::string_view line) { return line.empty() || line == "0" || equalsNoCase(line, "ok"); }

// Lines of `text` split at "\n", each without a trailing "\r".
std::vector<std::string_view> replyLines(std::string_view text, char separator = '\n') {
    auto lines = splitAll(text, separator);
    for (auto& l : lines)
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return lines;
}

// Cuts "key=value" into the two scratch buffers; false when the line is not one or a part
// does not fit.
bool splitKeyValue(std::string_view line, char* key, char* value) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k.size() >= kScratch || v.size() >= kScratch) return false;
    std::memcpy(key, k.data(), k.size());
    key[k.size()] = '\0';
    std::memcpy(value, v.data(), v.size());
    value[v.size()] = '\0';
    return true;
}

void setFirstInt(void* record, int32_t value) {
    if (record) std::memcpy(record, &value, sizeof value);
}

}  // namespace

void device::appendRecordDays(const char flags[31], char* text, size_t size) {
    if (!text || size == 0) return;
    size_t used = strnlen(text, size);
    if (used == size) return;
    for (int d = 1; d <= 31; ++d) {
        if (flags[d - 1] != 1) continue;
        std::string item = (used == 0 ? "" : "&") + std::to_string(d);
        if (used + item.size() >= size) break;
        std::memcpy(text + used, item.data(), item.size() + 1);
        used += item.size();
    }
}

int CGICommand::ParseCGIData(void* record) {
    if (!recString || recString->empty()) return 0;
    const std::string& reply = *recString;
    const int cat = cmdInfo.iCGICatagoryID;
    const int action = cmdInfo.iCGIActionID;

    if (cat == 42) {
        for (auto line : replyLines(reply)) {
            if (containsNoCase(line, "<uid>") && containsNoCase(line, "</uid>")) {
                setFirstInt(record, 1);
                return 1;
            }
        }
    }
    const std::string lower = lowerCopy(reply);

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
        if (length <= 5) {
            if (inList(action, {2, 4, 5, 7, 30, 32, 33, 35, 38, 39, 40}) || inList(cat, {6, 8, 11, 14, 16, 21, 24, 27}))
                return 1;
            window = std::string_view(lower).substr(0, length - 1);
        } else {
            window = std::string_view(lower).substr(0, 5);
        }
        if (window.find('0') == std::string_view::npos) {
            if (cat == 2 && action == 7) {
                auto lines = replyLines(reply);
                if (record && lines.size() >= 2) replaceHeapText(*static_cast<char**>(record), lines[1]);
                return atoi32(lines[0]);
            }
            if (cat == 15 && action == 0) return atoi32(replyLines(lower)[0]);
            if (cat == 32 && action == 0) {
                if (record) {
                    int32_t n = atoi32(replyLines(lower)[0]);
                    std::memcpy(static_cast<char*>(record) + sizeof(int32_t), &n, sizeof n);
                }
                return 0;
            }
            return 0;
        }
        if (window.find("ok") == std::string_view::npos) return 0;
        if (inList(action, {2, 4, 5, 7, 23, 30, 32, 35, 38, 39, 40}) || (cat == 27 && action != 0) ||
            (cat == 40 && inList(action, {33, 39, 40})) || (cat == 39 && inList(action, {14, 30})))
            return 1;
    }
    if (cat == 10 && action == 45 && !contains(lower, "[channel")) return 0;

    const bool asReceived =
        cat == 28 || (cat != 10 && action == 45) || ((cat == 15 || cat == 40) && action == 0) ||
        ((cat == 25 || cat == 34) && action == 37) || (cat == 41 && (action == 17 || action == 37)) ||
        inList(cat, {29, 37, 38, 39}) || (cat == 32 && inList(action, {0, 17, 37, 58, 59})) ||
        (cat == 35 && inList(action, {13, 17, 37, 50})) ||
        (cat == 3 && inList(action, {54, 70, 75, 80, 83, 87, 90, 91, 95, 96}));
    const std::string_view text = asReceived ? std::string_view(reply) : std::string_view(lower);

    auto lines = replyLines(text);
    if (cat == 0) {
        if (lines.size() == 1) lines = replyLines(text, ';');
        if (lines.size() >= 4 && !containsNoCase(reply, "product-name=") && contains(reply, "f404.jpg")) {
            if (record) static_cast<_tagZKV_LOGINCGI*>(record)->bNotFoundPage = 1;
            return 0;
        }
        if (record && contains(reply, "User-Level=")) {
            for (auto line : replyLines(reply)) {
                auto parts = splitAll(line, '=');
                if (parts.size() >= 2 && equalsNoCase(parts[0], "User-Level")) {
                    if (!parts[1].empty() && parts[1].size() <= 31)
                        storeText(static_cast<_tagZKV_LOGINCGI*>(record)->chUserLevel, parts[1]);
                    break;
                }
            }
        }
    }
    if (cat == 3 && action == 90) {
        auto& c = cmdInfo.parameter.cmd;
        c.autoMoveOn = 0;
        c.commandIndex = c.value = c.turbo = 0;
    }
    if (cat == 8 && action == 100) std::memset(chTempData, 0, sizeof chTempData);

    std::unique_ptr<char[]> key(new char[kScratch]), value(new char[kScratch]);
    int section = 0;  // the "[channel N]" section of a capability redirect reply
    for (auto line : lines) {
        if (cat == 10 && action == 45) {
            if (line.find('=') == std::string_view::npos) {
                if (size_t at = line.find("[channel"); at != std::string_view::npos)
                    section = static_cast<int>(std::min<long long>(leadingNumber(line.substr(at + 8)), 1000));
                else if (contains(line, "[/channel"))
                    section = 0;
            } else if (section >= 1 && splitKeyValue(line, key.get(), value.get())) {
                ParseCapabilityCGIRedirect(key.get(), value.get(), section,
                                           static_cast<_tagZKV_Capability*>(record));
            }
            continue;
        }
        if ((cat == 16 && action == 26) || (cat == 35 && action == 37)) {
            if (!isStatusLine(line) && record) replaceHeapText(*static_cast<char**>(record), line);
            continue;
        }
        if (cat == 32 && (action == 58 || action == 59)) {
            if (splitKeyValue(line, key.get(), value.get()) && std::strcmp(key.get(), "UID") == 0)
                setFirstInt(record, atoi32(value.get()));
            continue;
        }
        if (!splitKeyValue(line, key.get(), value.get())) continue;
        switch (cat) {
        case 0: ParseLoginCGI(key.get(), value.get(), static_cast<_tagZKV_LOGINCGI*>(record)); break;
        case 1: ParseMachineCGI(key.get(), value.get(), static_cast<_tagZKV_MACHINECGI*>(record)); break;
        case 10:
            if (action == 0) ParseCapabilityCGI(key.get(), value.get(), static_cast<_tagZKV_Capability*>(record));
            break;
        default: break;  // the parsers of the other replies join here as they are built
        }
    }

    if (cat == 3) {
        if (action == 90 && cmdInfo.parameter.cmd.autoMoveOn == 1) setFirstInt(record, 1);
        return 1;
    }
    if (cat == 8 && action == 100 && cmdInfo.parameter.eventCount_info.timeType <= 1 && record)
        appendRecordDays(chTempData, static_cast<char*>(record), kRecordDayTextSize);
    if (cat == 10 && action == 0 && record) {
        auto* cap = static_cast<_tagZKV_Capability*>(record);
        const int sub = cmdInfo.parameter.cmd.subChannel;
        if (sub >= 1 && sub <= 16 && (cap->wZirkChannels >> (sub - 1) & 1)) {
            for (auto line : replyLines(reply)) {
                if (!splitKeyValue(line, key.get(), value.get())) continue;
                if (std::strncmp(key.get(), "Zirk.CH", 7) == 0) ParseCapabilityCGI2(key.get(), value.get(), cap);
            }
        }
    }
    return 1;
}
