#include "ui/settings/PlateEntry.h"

#include <openssl/evp.h>

#include <utility>
#include <vector>

namespace settings {

namespace {

// The plain-text pairs and where they go.
constexpr std::pair<std::string_view, std::string PlateEntry::*> kFields[] = {
    {"UID", &PlateEntry::uid},     {"Username", &PlateEntry::userName}, {"Plate", &PlateEntry::plate},
    {"List", &PlateEntry::list},   {"Daily", &PlateEntry::daily},       {"WDay", &PlateEntry::weekDays},
    {"ValidTime", &PlateEntry::validTime},
};

}  // namespace

std::string decodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0 || text.size() > (1u << 20)) return {};
    std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0) return {};
    // The block decoder counts padding as zero bytes.
    size_t length = size_t(n);
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && length > 0; --i) --length;
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

PlateEntry parsePlateEntry(std::string_view text) {
    PlateEntry entry;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t end = text.find('&', from);
        const std::string_view pair = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        from = end == std::string_view::npos ? text.size() + 1 : end + 1;
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = pair.substr(0, eq), value = pair.substr(eq + 1);
        if (key == "Remarks") {
            if (!value.empty()) entry.remarks = decodeBase64(value);
            continue;
        }
        if (value.find('=') != std::string_view::npos) continue;  // only Remarks may carry more "="
        for (const auto& [name, field] : kFields)
            if (key == name) entry.*field = value;
    }
    return entry;
}

}  // namespace settings
