// Random (version 4) UUIDs as text.
#pragma once

#include <string>

namespace kit {

// Any thread. A new random UUID, upper-case and hyphenated ("8-4-4-4-12" hex digits).
std::string makeUUIDString();

}  // namespace kit
