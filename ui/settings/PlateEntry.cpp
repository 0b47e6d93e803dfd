#include "ui/settings/PlateEntry.h"

#include <utility>
#include <vector>

#include "compat/Base64.h"

namespace settings {

namespace {

// The plain-text pairs and where they go.
constexpr std::pair<std::string_view, std::string PlateEntry::*> kFields[] = {
    {"UID", &PlateEntry::uid},     {"Username", &PlateEntry::userName}, {"Plate", &PlateEntry::plate},
    {"List", &PlateEntry::list},   {"Daily", &PlateEntry::daily},       {"WDay", &PlateEntry::weekDays},
    {"ValidTime", &PlateEntry::validTime},
};

}  // namespace

std::string decodeBase64(std::string_view text) { return compat::base64Decode(text); }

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
