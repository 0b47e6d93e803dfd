// Texts exchanged with the web pages' script bridge: the escaping of texts put into script
// literals and the parsers of the pages' request texts.
#pragma once

#include <string>
#include <string_view>

namespace cloud {

// A text made safe inside a '...' or "..." script literal: backslash, both quotes, line feed,
// carriage return and form feed are escaped (in that order), and so are the other control
// characters and the line separators U+2028 / U+2029, which end a literal too.
std::string addBackslashes(std::string_view text);

// ---- (bridge) parsers below this line

}  // namespace cloud
