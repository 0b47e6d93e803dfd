// Standard Base64 (RFC 4648: "+", "/" and "=" padding, no line breaks) of any bytes: the
// encoding of the devices' Basic credentials, the RTSP tunnel and the relayed requests.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace compat {

std::string base64Encode(std::string_view bytes);
// The bytes of a padded Base64 text; empty for an empty, malformed or over-long (1 MiB) text.
std::string base64Decode(std::string_view text);

}  // namespace compat
