#include "ui/home/QRCodeText.h"

#include <vector>

#include "app/NewItemNames.h"
#include "device/CGIParseUtil.h"

namespace home {

namespace {

std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(at, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Scanners hand over what the code holds: line ends of another system and the NUL padding of
// a fixed-size buffer are not part of a field.
std::string_view trimEnd(std::string_view field) {
    while (!field.empty() && (field.back() == '\r' || field.back() == '\0')) field.remove_suffix(1);
    return field;
}

}  // namespace

std::string formatQRMac(std::string_view value) {
    if (value.find(':') != std::string_view::npos) return std::string(value);
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        out += value[i];
        if (i % 2 == 1 && i + 1 < value.size()) out += ':';
    }
    return out;
}

std::optional<QRCodeEntry> parseQRCodeText(std::string_view text) {
    QRCodeEntry entry;
    text = trimEnd(text);
    // A NUL inside would cut the field short wherever it is stored.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    if (text.find('\n') != std::string_view::npos) {
        auto lines = split(text, '\n');
        if (lines.size() != 6) return std::nullopt;
        for (auto& line : lines) line = trimEnd(line);
        for (size_t i = 0; i < 5; ++i)
            if (lines[i].empty()) return std::nullopt;
        entry.name = lines[0];
        entry.address = lines[1];
        entry.port = lines[2];
        entry.userName = lines[3];
        entry.password = lines[4];
        entry.macAddress = lines[5];
        entry.deviceKind = entry.address.find('.') != std::string::npos ? 0 : 3;
        return entry;
    }
    const auto parts = split(text, '&');
    if (parts.size() != 3) return std::nullopt;
    std::optional<std::string_view> uuid, port, mac;
    for (std::string_view part : parts) {
        const auto kv = split(part, '=');
        if (kv.size() != 2) return std::nullopt;
        if (device::equalsNoCase(kv[0], "uuid")) uuid = kv[1];
        else if (device::equalsNoCase(kv[0], "port")) port = kv[1];
        else if (device::equalsNoCase(kv[0], "mac")) mac = kv[1];
    }
    if (!uuid || !port || !mac || uuid->empty()) return std::nullopt;
    // The formatted address must fit the 32-byte buffer the devices' records keep it in.
    if (mac->find(':') == std::string_view::npos && mac->size() > kMaxQRMacLength) return std::nullopt;
    entry.name = app::kNewItemName;
    entry.address = *uuid;
    entry.port = *port;
    entry.macAddress = formatQRMac(*mac);
    entry.deviceKind = 3;
    return entry;
}

}  // namespace home
