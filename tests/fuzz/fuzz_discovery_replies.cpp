// Arbitrary datagrams as discovery replies: the legacy and framed readers, the body pairs,
// command 12's content split and the camera attributes. Fields stay terminated and in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "discovery/SearchDeviceController.h"
#include "discovery/SearchProtocol.h"

namespace {
// N comes from the array itself, so a plain pointer won't compile here. strnlen returns N when it
// meets no NUL, so a 16-byte field passes with at most 15 characters.
template <size_t N> void terminated(const char (&field)[N]) {
    if (strnlen(field, N) >= N) std::abort();
}
void check(const SearchDeviceRecord& r) {
    terminated(r.ip);
    terminated(r.mac);
    terminated(r.netmask);
    terminated(r.gateway);
    terminated(r.dns);
    terminated(r.networkType);
    terminated(r.ddns);
    terminated(r.deviceType);
    terminated(r.cloudLoginName);
    terminated(r.title);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace discovery;
    SearchDeviceRecord r{};
    fillFromLegacyReply(r, data, size);
    check(r);
    // The framed reply is written over whatever the legacy reader left in the same record, so the
    // second check also covers fields filled twice.
    if (isFramed(data, size)) {
        SearchFrameHeader h;
        std::string_view body;
        if (readFrame(data, size, h, body) == FrameCheck::ok) {
            // The body is a view into the datagram, not a copy, so its end may touch the input's
            // end but not pass it.
            if (body.data() + body.size() > reinterpret_cast<const char*>(data) + size) std::abort();
            fillFromFramedReply(r, h, body);
            check(r);
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A second zeroed record keeps values from the earlier readers out of this check.
    SearchDeviceRecord pairs{};
    applyBodyPairs(pairs, text);
    check(pairs);
    std::string content;
    const int result = commandContent(text, content);
    if (result < 0 || result > 2 || content.size() > size) std::abort();
    if (xmlAttribute(text, "Msg_code").size() > 31) std::abort();
    (void)quotedValue(text, "IPAddress");
    (void)bodyValue(text, "Port");
    return 0;
}
