// Arbitrary bytes as the device-status service's reply, and as identifiers put into its request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/home/OnlineStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const home::UUIDStatusLine& line : home::parseUUIDStatusReply(text))
        if (line.id.size() > size || (line.server && line.server->size() > size)) std::abort();
    const std::string url = home::uuidStatusURL("status.test", home::splitIdentifiers(text));
    // The identifiers cannot add query parameters or break out of the address.
    if (url.find_first_of(" &#?\r\n", url.find("UUIDS=")) != std::string::npos) std::abort();
    return 0;
}
