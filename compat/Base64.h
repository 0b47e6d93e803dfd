// Standard Base64 (RFC 4648: "+", "/" and "=" padding, no line breaks) of any bytes: the
// encoding of the devices' Basic credentials, the RTSP tunnel and the relayed requests.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace compat {

std::string base64Encode(std::string_view bytes);

}  // namespace compat
