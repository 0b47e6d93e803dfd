// Small helpers the playback kit, the playback library and the playback screens share.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Base64 (standard alphabet, "=" padding) of `bytes`. With `lineBreaks`, CR LF follows every
// 64 output characters (48 input bytes) except after the last line, as `base64 -w 64` writes
// it with CR LF. `outLength`, when given, receives the length of the text.
std::string base64EncodeLines(std::string_view bytes, bool lineBreaks, size_t* outLength = nullptr);
