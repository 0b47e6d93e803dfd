/*
 * Builds the request paths of the push log and turns its text replies into plain structures. The
 * key from pushLogKey is meant for both the key request and pushLogSessionID, whose result the
 * page and clear paths carry. decodePushLogReply splits a reply into lines, picks out status,
 * count and entry lines, and hands the fields of an entry to entryOf. The time functions turn an
 * entry's serverTime into UTC text or a playback window. Nothing is kept between calls.
 */
#include "cloud/PushLogReplies.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "compat/Base64.h"
#include "compat/helpers.h"
#include "compat/md5.h"
#include "device/CGIParseUtil.h"
#include "device/CGIReply.h"

namespace cloud {

using device::equalsNoCase;

namespace {

std::string escapedSpaces(std::string text) {
    // The search goes on three characters later, past the inserted %20; "a b" becomes "a%20b".
    // Other reserved characters are left as they are.
    for (size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at + 3)) text.replace(at, 1, "%20");
    return text;
}

// Numbers of the reply: leading digits, as strtoull reads them (0 when none).
uint64_t number(std::string_view text) { return std::strtoull(std::string(text).c_str(), nullptr, 10); }

// The app's URL-safe Base64 of a name or message, into at most 254 bytes of UTF-8; empty when it
// does not decode.
std::string appBase64Text(std::string_view field) {
    unsigned char bytes[255] = {};
    const int n = safe_base64_decode(std::string(field).c_str(), bytes, 254);
    if (n <= 0) return {};
    std::string text(reinterpret_cast<const char*>(bytes), size_t(n));
    return device::validUTF8(text) ? text : std::string();
}

// The caller must pass at least 13 fields, since index 12 is read without a check.
PushLogEntry entryOf(const std::vector<std::string_view>& f) {
    PushLogEntry e;
    e.serID = number(f[0]);
    e.macAddr = std::string(f[1]);
    e.badgeNumber = static_cast<uint32_t>(number(f[2]));
    e.machineName = appBase64Text(f[3]);
    e.message = appBase64Text(f[5]);
    e.serverTime = number(f[9]);
    e.playMethod = std::string(f[11]);
    e.channel = static_cast<uint32_t>(number(f[12]));
    return e;
}

bool utcFields(int64_t seconds, int32_t out[6]) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return false;
    const int32_t fields[6] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    std::copy(std::begin(fields), std::end(fields), out);
    return true;
}

}  // namespace

std::string pushLogKey(long randomValue) {
    // The remainder of a negative value is folded in so the key keeps its nine digits.
    long r = randomValue % 900000000L;
    // A value of -1 leaves the remainder -1, becomes 899999999 here and gives the key 999999999.
    if (r < 0) r += 900000000L;
    return std::to_string(r + 100000000L);
}

std::string pushLogSessionID(std::string_view key, std::string_view reply) {
    if (reply.empty() || reply.size() > 63 || !device::validUTF8(reply)) return {};
    const std::string_view line = reply.substr(0, reply.find_first_of("\r\n"));
    const std::string text = std::string(key) + "_" + std::string(line);
    char hex[33];
    md5_hex_lower(hex, text.c_str());
    std::string session = compat::base64Encode(std::string_view(hex, 32));
    // Base64 of 32 digits is 44 characters, well inside this limit.
    return session.size() <= 127 ? session : std::string();
}

std::string pushLogKeyPath(std::string_view key) {
    return escapedSpaces("/cgi-bin/GetKey.cgi?KEY=" + std::string(key));
}

std::string pushLogPagePath(int requestCount, std::string_view token, std::string_view serial,
                            std::string_view session) {
    return escapedSpaces("/cgi-bin/smslog.cgi?action=get_log&page_size=" + std::to_string(requestCount) +
                         "&token_id=" + std::string(token) + "&serid=" + std::string(serial) +
                         "&SESSIONID=" + std::string(session) + "&app_id=" + kPushLogAppID);
}

std::string pushLogClearPath(std::string_view token, std::string_view session) {
    return escapedSpaces("/cgi-bin/smslog.cgi?action=clear_log&token_id=" + std::string(token) +
                         "&SESSIONID=" + std::string(session) + "&app_id=" + kPushLogAppID);
}

PushLogReply decodePushLogReply(std::string_view text, int step) {
    PushLogReply reply;
    if (!device::validUTF8(text)) return reply;
    std::vector<std::string_view> lines;
    for (size_t from = 0; from <= text.size();) {
        size_t at = text.find('\n', from);
        if (at == std::string_view::npos) at = text.size();
        // Empty lines are dropped; a last line without a line break is still taken, because the
        // end of the text stands in for one.
        if (at > from) lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    // Checked before any line is decoded, so an expired session yields retryKey alone and no
    // entries.
    if (step == kPushLogNextPage && lines.size() >= 2 && lines[0] == "-4" &&
        lines[1].find("session expire") != std::string_view::npos) {
        reply.retryKey = true;
        return reply;
    }
    for (std::string_view line : lines) {
        if (equalsNoCase(line, "0") || equalsNoCase(line, "OK")) {
            if (step == kPushLogClear) reply.removeOK = true;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key.find('&') != std::string_view::npos) continue;
        if (equalsNoCase(key, "list.count")) {
            const long count = std::strtol(std::string(value).c_str(), nullptr, 10);
            // Clamped before the cast so that a huge count cannot wrap: where long has 64 bits,
            // 3000000000 becomes 2147483647.
            reply.loadCount = static_cast<int32_t>(std::clamp<long>(count, INT32_MIN, INT32_MAX));
            // A count below 1, or one without digits, ends the decoding; entry lines after it are
            // not read.
            if (reply.loadCount < 1) break;
            continue;
        }
        if (key.find("list.") == std::string_view::npos || value.find('&') == std::string_view::npos) continue;
        const auto fields = device::splitAll(value, '&');
        // entryOf reads up to index 12, so a shorter line is skipped. entries can therefore hold
        // fewer items than loadCount says.
        if (fields.size() < 13) continue;
        reply.entries.push_back(entryOf(fields));
    }
    return reply;
}

bool isDownloadPlayBack(std::string_view playMethod) { return equalsNoCase(playMethod, kPushLogDownloadPlayBack); }

std::string pushLogTimeText(uint64_t serverTime) {
    int32_t f[6] = {};
    // utcFields writes nothing when it fails, so such a time keeps the zeroes and prints as
    // 0/00/00 00:00:00.
    utcFields(static_cast<int64_t>(serverTime), f);
    char text[80];
    std::snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", f[0], f[1], f[2], f[3], f[4], f[5]);
    return text;
}

PushLogPlayWindow pushLogPlayWindow(uint64_t serverTime, uint32_t channel) {
    PushLogPlayWindow w;
    w.channel = channel == 0 ? 1 : channel;
    // Signed, so a time below 3 goes before 1970 instead of wrapping. For serverTime 1000 the
    // window runs from second 997 to 1177, that is 00:16:37 to 00:19:37.
    const int64_t start = static_cast<int64_t>(serverTime) - 3;
    utcFields(start, w.start);
    utcFields(static_cast<int64_t>(static_cast<uint64_t>(start) + 180), w.end);
    return w;
}

}  // namespace cloud
