// The device list's name search: a name matches when it contains the typed text at any
// position, compared after Unicode case folding (ICU's full folding), so "ÉCOLE" finds
// "école" and "STRASSE" finds "Straße"; texts without case (CJK) match as they stand.
#pragma once

#include <string>
#include <string_view>

namespace home {

// The case-folded form of a UTF-8 text; invalid bytes become U+FFFD.
std::string foldCase(std::string_view text);
// Whether `name` contains the already folded `foldedText`.
bool nameContainsFolded(std::string_view name, std::string_view foldedText);

}  // namespace home
