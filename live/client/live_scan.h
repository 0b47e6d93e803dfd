// A bounded reader of the scanf-style patterns in which RTSP header values and SDP lines are
// described ("m=%s %hu RTP/AVP %u", "a=rtpmap: %u %[^/]/%u"). Unlike sscanf it writes only
// into std::string and checked integers, so no input can overflow a buffer, and a number out
// of its type's range fails the conversion instead of wrapping.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace live {

// One conversion target: %s and %[...] fill a string, %u/%hu/%d/%hhu an integer, %g/%f a double.
// A null pointer is a suppressed conversion (%*s); it is not counted.
using ScanTarget = std::variant<std::string*, uint32_t*, uint16_t*, uint8_t*, int32_t*, double*>;

// Reads `text` with `pattern` as sscanf would, within these rules: whitespace in the pattern
// skips any whitespace (also none); %s, numbers and %g skip leading whitespace, %[ does not;
// %s and %[ need at least one character; other characters must match exactly. Stops at the
// first mismatch. Returns the number of targets filled, in order; a pattern "matches" when that
// equals the number of targets. Each %-conversion takes the next target, of its own kind.
int scan(std::string_view text, std::string_view pattern, std::initializer_list<ScanTarget> targets);

// True when scan() filled every target.
bool scanAll(std::string_view text, std::string_view pattern, std::initializer_list<ScanTarget> targets);

// Case-insensitive comparisons of ASCII text.
bool equalsNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view text, std::string_view prefix);

}  // namespace live
