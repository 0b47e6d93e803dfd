/*
 * Splits the text of one plate entry into fields and decodes its remarks. parsePlateEntry walks
 * the pairs once: plain values are copied through a key table, while Remarks goes to
 * decodeRemarks, which picks the Base64 alphabet from the characters present. A malformed pair is
 * passed over without a report.
 */
#include "ui/settings/PlateEntry.h"

#include <utility>
#include <vector>

#include "compat/Base64.h"
#include "compat/helpers.h"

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

std::string decodeRemarks(std::string_view text) {
    if (text.find_first_of("*-_") == std::string_view::npos) return decodeBase64(text);
    // The variant: whole groups of its alphabet, padded with "_"; anything else is refused
    // rather than skipped, as the standard reading refuses it.
    if (text.size() % 4 != 0) return {};
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // "_" counts as padding only at the end: "QQ__" has two pads, but in "QQ_A" it is not one.
        const bool pad = c == '_' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '_');
        if (!pad && safe_base64_value(c) < 0) return {};
    }
    // Four characters give at most three bytes, plus one spare; 8 characters reserve 7. The count
    // returned by the decoder then sets the real length.
    std::string out(text.size() / 4 * 3 + 1, '\0');
    const std::string copy(text);
    const int n = safe_base64_decode(copy.c_str(), reinterpret_cast<unsigned char*>(out.data()), int(out.size()));
    if (n < 0) return {};
    out.resize(size_t(n));
    return out;
}

PlateEntry parsePlateEntry(std::string_view text) {
    PlateEntry entry;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t end = text.find('&', from);
        const std::string_view pair = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        // Stepping past the size ends the loop: "UID=3&Plate=A" has 13 characters, so `from` goes
        // 0, 6, 14.
        from = end == std::string_view::npos ? text.size() + 1 : end + 1;
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = pair.substr(0, eq), value = pair.substr(eq + 1);
        if (key == "Remarks") {
            if (!value.empty()) entry.remarks = decodeRemarks(value);
            continue;
        }
        if (value.find('=') != std::string_view::npos) continue;  // only Remarks may carry more "="
        // A repeated key overwrites the earlier value, even with an empty one.
        for (const auto& [name, field] : kFields)
            if (key == name) entry.*field = value;
    }
    return entry;
}

}  // namespace settings
