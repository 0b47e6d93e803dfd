// The texts of the cloud address-book synchronisation: the service's reply read into lines, the
// update body (changed and removed own and buddy entries), the check body and the list digest.
// Pure functions; the home screen applies the reply (AddressbookViewController+CloudSync.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class AddrItem;

namespace app {

struct CloudInfoLine {
    int64_t serverTime = 0;
    std::optional<std::string> digest;  // the service's list digest, when given
    std::optional<std::string> nickName;
};
struct CloudStatusLine {
    std::vector<std::string> online;  // UUIDs of the online own and buddy entries
};
struct CloudItemLine {
    std::string uuid;
    std::vector<std::string> fields;  // field 0: "c", "b" or "d"
};
using CloudReplyLine = std::variant<CloudInfoLine, CloudStatusLine, CloudItemLine>;

// The lines of a reply that take part, in order; the others are skipped.
std::vector<CloudReplyLine> parseCloudSyncReply(std::string_view reply);

// "SUPERVISOR" 1, "POWER USER" 2, "USER" 3, "GUEST" 4 (letter case ignored); 0 for another word.
uint8_t cloudLevelOf(std::string_view word);
// The word of a level: 1 "SUPERVISOR", 2 "POWER USER", 3 "USER", any other "GUEST".
const char* cloudLevelWord(uint8_t level);

// The update line of a changed own or buddy entry ("item.<uuid>=c&...&" and a line feed), or
// nothing when a text of it holds "&", "\r" or "\n", which would shift the fields.
std::optional<std::string> cloudUpdateLine(const AddrItem& entry);
// The line of a removed row: "item.<uuid>=d" and a line feed.
std::string cloudDeletionLine(std::string_view uuid);
// "&data=" and the lines in Base64.
std::string cloudPostBody(std::string_view lines);

// One entry of the list as the check body sees it.
struct CheckEntry {
    std::string uuid;
    uint8_t kind = 0;
    bool deleted = false;  // deleteFlag
};
// "item_list=" and the UUIDs of the own and buddy entries not marked deleted, each followed by
// "&" unless it is the last entry of the whole list, then a line feed.
std::string cloudCheckLines(const std::vector<CheckEntry>& list);

// The list digest: MD5 of the concatenated UUIDs, 32 lower-case hex digits.
std::string cloudListDigest(const std::vector<std::string>& sortedUUIDs);

}  // namespace app
