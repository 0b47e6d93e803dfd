// Percent-encoding of URL query values: RFC 3986 unreserved characters (and any of `alsoPlain`)
// stay, every other byte becomes %XX with upper-case digits. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace compat {

std::string percentEncode(std::string_view text, std::string_view alsoPlain = {});

}  // namespace compat
