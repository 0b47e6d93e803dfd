// The device-status service's request and reply, and the result of one address check: the
// pure parts of the home screen's online status (AddressbookViewController+OnlineStatus.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace home {

// The request address: "https://<host>/cgi-bin/GetUUIDStatus.cgi?action=get_uuid_status&UUIDS="
// and the identifiers, each percent-encoded, joined with ",". Empty when `host` is.
std::string uuidStatusURL(std::string_view host, const std::vector<std::string>& ids);

// The identifiers of a "," joined list, empty pieces left out.
std::vector<std::string> splitIdentifiers(std::string_view joined);

// One counting line of the reply: "list.N=<id>&<flag>[&<server>]".
struct UUIDStatusLine {
    std::string id;
    uint8_t online = 0;  // the low 8 bits of the flag
    std::optional<std::string> server;
    friend bool operator==(const UUIDStatusLine&, const UUIDStatusLine&) = default;
};

// The counting lines of a reply, in order. Lines that are empty, "0" or "OK", without "=",
// whose key lacks "list." or is exactly "list.count", or whose value has fewer than two
// fields are skipped; a flag that is not a decimal number skips its line too.
std::vector<UUIDStatusLine> parseUUIDStatusReply(std::string_view reply);

// What one address check found, applied to the entry on the main thread. Unset: unchanged.
struct AddressCheckOutcome {
    std::optional<uint8_t> isOnline;
    std::optional<uint16_t> webServerID;
    std::optional<uint8_t> isDVRServer;
    friend bool operator==(const AddressCheckOutcome&, const AddressCheckOutcome&) = default;
};

// The lightweight camera's answer R, for an entry that was online or not and whose family code
// was `webServerID`: the outcome so far, and whether the device path must follow (R neither
// 1, -2 nor 0).
struct LiteCheck {
    AddressCheckOutcome outcome;
    bool tryDevicePath = false;
};
LiteCheck liteCheckOutcome(int result, bool wasOnline, uint16_t webServerID);

// The device path's login result and the reply's recorder flag, on top of `outcome`.
void deviceCheckOutcome(int result, uint8_t bRecorder, AddressCheckOutcome& outcome);

}  // namespace home
