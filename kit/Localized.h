// Localised texts by key, from the English strings table under resources/strings/.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kit {

// Any thread. The English text for `key`, or the key itself when the table has no entry. The
// table is read once, on first use.
std::string localized(std::string_view key);

// Any thread. `relative` under the resource folder: $VISTAMOOR_RESOURCES when set and not
// empty, else the resources folder the program was built with.
std::string resourcePath(std::string_view relative);

// The entries of a strings file, `"key" = "value";` each, with /* */ and // comments.
struct StringsTable {
    std::unordered_map<std::string, std::string> entries;  // a later duplicate wins
    std::vector<int> skippedLines;  // 1-based line of each malformed entry that was dropped
};

// Parses strings-file text (UTF-8). A malformed entry is dropped from where it starts to the
// end of that line, and parsing resumes on the next line, so one bad line costs only itself.
StringsTable parseStrings(std::string_view text);

}  // namespace kit
