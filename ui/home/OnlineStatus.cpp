/*
 * Builds the status service's request address, reads its reply line by line, and turns the result
 * codes of a direct check into changes for one entry. The direct check has two stages:
 * liteCheckOutcome runs first, and when it sets tryDevicePath, deviceCheckOutcome writes over the
 * online mark it left. Nothing here does I/O or keeps state.
 */
#include "ui/home/OnlineStatus.h"

#include <charconv>

#include "device/CGIParseUtil.h"
#include "device/CGIRequest.h"

namespace home {

using device::containsNoCase;
using device::equalsNoCase;

namespace {
constexpr uint16_t kLiteCamera = 65533;
}

std::string uuidStatusURL(std::string_view host, const std::vector<std::string>& ids) {
    if (host.empty()) return {};
    std::string url = "https://";
    url += host;
    url += "/cgi-bin/GetUUIDStatus.cgi?action=get_uuid_status&UUIDS=";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) url += ',';
        // "," inside an identifier is encoded too, so it cannot split it into two.
        for (char c : device::urlQueryEncode(ids[i])) {
            if (c == ',')
                url += "%2C";
            else
                url += c;
        }
    }
    return url;
}

std::vector<std::string> splitIdentifiers(std::string_view joined) {
    std::vector<std::string> ids;
    for (std::string_view piece : device::splitAll(joined, ','))
        if (!piece.empty()) ids.emplace_back(piece);
    return ids;
}

std::vector<UUIDStatusLine> parseUUIDStatusReply(std::string_view reply) {
    std::vector<UUIDStatusLine> out;
    for (std::string_view line : device::splitAll(reply, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line == "0" || equalsNoCase(line, "OK")) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        // The key test ignores case but the exclusion of "list.count" does not; a count line has
        // no "&" and would fall at the field test anyway.
        if (!containsNoCase(key, "list.") || key == "list.count") continue;
        const std::vector<std::string_view> fields = device::splitAll(line.substr(eq + 1), '&');
        if (fields.size() < 2) continue;
        long flag = 0;
        const std::string_view f = fields[1];
        const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), flag);
        // Trailing text after the digits is accepted, so "1x" reads as 1; a number too large for
        // long skips the line.
        if (ec != std::errc() || end == f.data()) continue;
        UUIDStatusLine l;
        l.id = std::string(fields[0]);
        // Only the low byte survives: 257 becomes 1 and 256 becomes 0.
        l.online = static_cast<uint8_t>(flag & 0xFF);
        if (fields.size() >= 3) l.server = std::string(fields[2]);
        out.push_back(std::move(l));
    }
    return out;
}

LiteCheck liteCheckOutcome(int result, bool wasOnline, uint16_t webServerID) {
    LiteCheck c;
    if (result == 1 || result == -2) {
        if (!wasOnline) c.outcome.isOnline = 1;
        // Only an entry with family code 0 receives the camera code, so a family already known is
        // kept.
        if (result == 1 && webServerID == 0) c.outcome.webServerID = kLiteCamera;
        return c;
    }
    if (wasOnline) c.outcome.isOnline = 0;
    // Result 0 is final; another failing code, such as -1, leaves the verdict to the device path.
    c.tryDevicePath = result != 0;
    return c;
}

void deviceCheckOutcome(int result, uint8_t bRecorder, AddressCheckOutcome& outcome) {
    outcome.isOnline = (result == 1 || result == -2) ? 1 : 0;
    if (result == 1) outcome.isDVRServer = bRecorder;
}

}  // namespace home
