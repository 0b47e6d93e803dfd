// The QR texts that add a device. Line form (what the entry editor shows as an entry's code):
// six lines, name, address, port, user name, password, MAC address; the first five not empty.
// Key form: "uuid=…&port=…&mac=…" in any order, keys in any case, the uuid not empty. Carriage
// returns and NULs ending a field are dropped; a NUL inside the text refuses it, as does
// anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace home {

struct QRCodeEntry {
    std::string name;  // "New Item" for the key form
    std::string address;
    std::string port;
    std::string userName, password;
    std::string macAddress;
    int32_t deviceKind = 0;  // 0 an address, 3 a cloud identifier
};

// The longest key-form MAC value: its formatted form fills a 32-byte buffer.
inline constexpr size_t kMaxQRMacLength = 21;

// "abcdef012345" → "ab:cd:ef:01:23:45"; a value holding ":" stays as it is; an odd last
// character stands alone ("abc" → "ab:c").
std::string formatQRMac(std::string_view value);

std::optional<QRCodeEntry> parseQRCodeText(std::string_view text);

}  // namespace home
