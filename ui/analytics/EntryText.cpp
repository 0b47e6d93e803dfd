/*
 * Cuts device reply text into parts and key=value pairs and compares keys without regard to case.
 * entryValue searches the pairs that entryPairs finds, using sameKey. The pairs are views, so the
 * text must outlive them, while entryValue and splitText give copies.
 */
#include "ui/analytics/EntryText.h"

#include <cctype>

namespace analytics {

// There is always at least one part: "a,,b" gives "a", "" and "b", and an empty value gives one
// empty part.
std::vector<std::string> splitText(std::string_view value, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = value.find(separator, start);
        parts.emplace_back(value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

std::vector<EntryPair> entryPairs(std::string_view text) {
    std::vector<EntryPair> pairs;
    size_t start = 0;
    // Ends because the last part sets end to the text's size, which moves start one past it.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        const size_t eq = part.find('=');
        // "a=b=c" gives three parts and "a" one: neither is a pair.
        if (eq != std::string_view::npos && part.find('=', eq + 1) == std::string_view::npos)
            pairs.emplace_back(part.substr(0, eq), part.substr(eq + 1));
        start = end + 1;
    }
    return pairs;
}

// The size bounds the scan, since a full field may have no terminator.
std::string fieldText(const char* field, size_t size) {
    size_t n = 0;
    while (n < size && field[n]) ++n;
    return std::string(field, n);
}

std::string upper(std::string_view text) {
    std::string out(text);
    // toupper is undefined for negative values, which a plain char above 127 can be, hence the
    // cast.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::optional<std::string> entryValue(std::string_view text, std::string_view key) {
    for (const auto& [k, v] : entryPairs(text))
        if (sameKey(k, key)) return std::string(v);
    return std::nullopt;
}

}  // namespace analytics
