/*
 * Reads the "&"-separated name and value pairs of a device's reply. framedReplyOutcome judges a
 * command through lastSegmentValue, while pppoeAccountFrom walks the segments itself because it
 * needs two values in one pass and matches names in exact letter case.
 */
#include "discovery/SearchDetailReplies.h"

#include <strings.h>

namespace discovery {

namespace {

bool containsNoCase(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    for (size_t at = 0; at + needle.size() <= haystack.size(); ++at)
        if (strncasecmp(haystack.data() + at, needle.data(), needle.size()) == 0) return true;
    return false;
}

}  // namespace

// Later matches overwrite earlier ones: "ResultCode=1&resultcode=0" gives "0" for "ResultCode".
// The value starts after the first "=", so "Reason=a=b" gives "a=b", and a matching segment
// without "=" gives an empty text, not none.
std::optional<std::string> lastSegmentValue(std::string_view body, std::string_view key) {
    std::optional<std::string> value;
    size_t at = 0;
    while (at <= body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view segment = body.substr(at, end - at);
        if (containsNoCase(segment, key)) {
            const size_t eq = segment.find('=');
            value = eq == std::string_view::npos ? std::string() : std::string(segment.substr(eq + 1));
        }
        // After the last segment this steps past the end of the body, which ends the loop.
        at = end + 1;
    }
    return value;
}

FramedReplyOutcome framedReplyOutcome(int result, std::string_view reply) {
    if (result != 1) return {};
    const auto code = lastSegmentValue(reply, "ResultCode");
    const auto reason = lastSegmentValue(reply, "Reason");
    if (!code || !reason) return {};
    if (strcasecmp(code->c_str(), "0") == 0 && strcasecmp(reason->c_str(), "Operation Success") == 0)
        return {true, std::nullopt};
    // Both pairs are present here, so the device's own reason can be shown.
    return {false, reason};
}

std::optional<std::pair<std::string, std::string>> pppoeAccountFrom(std::string_view reply) {
    if (reply.find("PPPOE_Username") == std::string_view::npos) return std::nullopt;
    std::pair<std::string, std::string> account;
    size_t at = 0;
    while (at <= reply.size()) {
        size_t end = reply.find('&', at);
        if (end == std::string_view::npos) end = reply.size();
        const std::string_view segment = reply.substr(at, end - at);
        const size_t eq = segment.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view key = segment.substr(0, eq);
            // A longer value is cut to 63 characters, not rejected.
            const std::string value(segment.substr(eq + 1, 63));
            if (key.find("PPPOE_Username") != std::string_view::npos) account.first = value;
            if (key.find("PPPOE_Password") != std::string_view::npos) account.second = value;
        }
        at = end + 1;
    }
    return account;
}

}  // namespace discovery
