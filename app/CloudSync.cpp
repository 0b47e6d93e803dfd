/*
 * Turns the service's reply text into typed lines, and address-book entries into request text. A
 * reply is cut at line feeds, each line at its first "=", and the value at "&"; the results keep
 * the reply's order. In the other direction each changed or removed entry gives one line, and the
 * joined lines are wrapped in Base64 for posting. The functions share no state, so the only order
 * that matters is lines first, body afterwards.
 */
#include "app/CloudSync.h"

#include "app/AddrItem.h"
#include "compat/md5.h"
#include "device/CGIParseUtil.h"
#include "device/CGIRequest.h"

namespace app {

using device::containsNoCase;
using device::equalsNoCase;

namespace {

// The fields are copied, so they outlive the reply text that the views point into.
std::vector<std::string> fieldsOf(std::string_view value) {
    std::vector<std::string> out;
    for (std::string_view f : device::splitAll(value, '&')) out.emplace_back(f);
    return out;
}

// Reads an optional sign and the leading digits: "12x" gives 12, and text without digits gives 0.
// Digits stop being taken once the value reaches 2^40, which keeps the multiplication by ten far
// from overflowing 64 bits.
int64_t integerOf(std::string_view t) {
    int64_t v = 0;
    bool negative = false;
    size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9' && v < (int64_t(1) << 40); ++i) v = v * 10 + (t[i] - '0');
    return negative ? -v : v;
}

bool carriesSeparator(const std::string& text) { return text.find_first_of("&\r\n") != std::string::npos; }

}  // namespace

std::vector<CloudReplyLine> parseCloudSyncReply(std::string_view reply) {
    std::vector<CloudReplyLine> out;
    for (std::string_view line : device::splitAll(reply, '\n')) {
        if (line.empty() || line == "0" || equalsNoCase(line, "OK")) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq), rest = line.substr(eq + 1);
        if (equalsNoCase(key, "info")) {
            // Only the part before a second "=" counts: "info=1700&ab=x" yields the fields "1700"
            // and "ab".
            const std::vector<std::string> f = fieldsOf(rest.substr(0, rest.find('=')));
            CloudInfoLine info;
            info.serverTime = f.empty() ? 0 : integerOf(f[0]);
            // An empty digest stays unset, so a caller sees it as not given; the nickname is taken
            // even when empty. Field 2 is not used.
            if (f.size() > 1 && !f[1].empty()) info.digest = f[1];
            if (f.size() > 3) info.nickName = f[3];
            out.emplace_back(std::move(info));
        } else if (key.find("item.") != std::string_view::npos) {
            // The UUID lies between the first and second dot, or runs to the end of the key:
            // "item.AB12" and "item.AB12.x" both give "AB12".
            const size_t first = key.find('.');
            const size_t second = key.find('.', first + 1);
            CloudItemLine item;
            item.uuid = std::string(key.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                                          : second - first - 1));
            item.fields = fieldsOf(rest);  // everything after the first "=": a name may hold "="
            out.emplace_back(std::move(item));
        } else if (key.find("group.") != std::string_view::npos || key.find("order.") != std::string_view::npos) {
            continue;
        } else if (key.find("status.on") != std::string_view::npos) {
            CloudStatusLine status;
            for (std::string& id : fieldsOf(rest.substr(0, rest.find('='))))
                if (!id.empty()) status.online.push_back(std::move(id));
            out.emplace_back(std::move(status));
        }
    }
    return out;
}

uint8_t cloudLevelOf(std::string_view word) {
    if (equalsNoCase(word, "SUPERVISOR")) return 1;
    if (equalsNoCase(word, "POWER USER")) return 2;
    if (equalsNoCase(word, "USER")) return 3;
    if (equalsNoCase(word, "GUEST")) return 4;
    return 0;
}

const char* cloudLevelWord(uint8_t level) {
    switch (level) {
    case 1: return "SUPERVISOR";
    case 2: return "POWER USER";
    case 3: return "USER";
    default: return "GUEST";
    }
}

std::optional<std::string> cloudUpdateLine(const AddrItem& e) {
    const std::string texts[] = {e.uuid(),       e.name(),       e.userName(),   e.password(),
                                 e.ipAddress(),  e.port(),       e.macAddress(), e.deviceName(),
                                 e.serverIP()};
    for (const std::string& t : texts)
        if (carriesSeparator(t)) return std::nullopt;
    // Packs three values into one number: the active channel in the low bits, 256 for avOption 3,
    // the supported channel from bit 16. Active 1, supported 2 and avOption 3 give 1 + 131072 +
    // 256 = 131329.
    const uint32_t audio =
        uint32_t(e.audioActiveCH) + (uint32_t(e.audioSupportCH) << 16) + (e.avOption == 3 ? 256u : 0u);
    std::string line = "item." + texts[0] + "=" + (e.deviceKind == 1 ? "c" : "b");
    // Fields are known by position alone, so the order of the calls below is the format: the type
    // letter is field 0, the name field 1, the cloud model field 18.
    auto add = [&line](const std::string& field) { line += "&" + field; };
    for (int i = 1; i <= 6; ++i) add(texts[i]);
    add(std::to_string(unsigned(e.webServerID)));
    add(std::to_string(audio));
    add(std::to_string(unsigned(e.quality)));
    add(e.resolution == 7 ? "1" : "0");
    add(texts[7]);
    add(texts[8]);
    add(std::to_string(unsigned(e.isShareOn)));
    add(std::to_string(int(e.shareNumber)));
    add(std::to_string(int(e.shareTime)));
    add(std::to_string(unsigned(e.isShareBuddyOn)));
    add(cloudLevelWord(e.userCloudLevel));
    add(std::to_string(unsigned(e.cloudModel)));
    return line + "&\n";
}

std::string cloudDeletionLine(std::string_view uuid) { return "item." + std::string(uuid) + "=d\n"; }

std::string cloudPostBody(std::string_view lines) { return "&data=" + device::base64Encode(lines); }

std::string cloudCheckLines(const std::vector<CheckEntry>& list) {
    std::string text = "item_list=";
    for (size_t i = 0; i < list.size(); ++i) {
        const CheckEntry& e = list[i];
        if ((e.kind != 1 && e.kind != 2) || e.deleted) continue;
        text += e.uuid;
        // The separator depends on the position in the whole list, not on what follows: A and then
        // a deleted B give "item_list=A&".
        if (i + 1 != list.size()) text += "&";
    }
    return text + "\n";
}

// The order of the UUIDs changes the digest, so the caller must pass them already sorted.
std::string cloudListDigest(const std::vector<std::string>& sortedUUIDs) {
    std::string all;
    for (const std::string& id : sortedUUIDs) all += id;
    char out[33] = {};
    md5_hex_lower(out, all.c_str());
    return out;
}

}  // namespace app
