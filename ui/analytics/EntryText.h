// Analytics entry texts: one device reply line of key=value pairs joined by "&", whose keys
// compare without regard to case (persons, plates, face and plate log events). Parts that do
// not split into exactly one key and one value are skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace analytics {

using EntryPair = std::pair<std::string_view, std::string_view>;

// The text's pairs in order; views into `text`.
std::vector<EntryPair> entryPairs(std::string_view text);
// The value of the first pair whose key equals `key` ignoring case; none when absent.
std::optional<std::string> entryValue(std::string_view text, std::string_view key);
bool sameKey(std::string_view a, std::string_view b);
// A fixed text field of a device record, up to its terminator or its end.
std::string fieldText(const char* field, size_t size);
// ASCII upper case.
std::string upper(std::string_view text);
// `value` split at `separator`, empty parts kept.
std::vector<std::string> splitText(std::string_view value, char separator);

}  // namespace analytics
