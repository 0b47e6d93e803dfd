// Arbitrary bytes as the push-log service's key reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cloud/PushLogReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string session = cloud::pushLogSessionID(text.substr(0, size / 4), text.substr(size / 4));
    // A usable reply always gives the Base64 of 32 hex digits; anything else gives nothing.
    if (!session.empty() && session.size() != 44) std::abort();
    return 0;
}
