// Arbitrary reply bodies as a found device's answers to its network settings: the segment
// reader, the "ResultCode"/"Reason" outcome and the PPPoE account. Values stay within the body
// and the account within its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "discovery/SearchDetailReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace discovery;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (const std::string_view key : {"ResultCode", "Reason", "", "&", "="}) {
        if (const auto value = lastSegmentValue(body, key); value && value->size() > size) std::abort();
    }
    for (const int result : {0, 1}) {
        const FramedReplyOutcome outcome = framedReplyOutcome(result, body);
        if (result == 0 && (outcome.accepted || outcome.reason)) std::abort();
        if (outcome.accepted && outcome.reason) std::abort();
    }
    if (const auto account = pppoeAccountFrom(body)) {
        if (account->first.size() > 63 || account->second.size() > 63) std::abort();
        if (body.find("PPPOE_Username") == std::string_view::npos) std::abort();
    }
    return 0;
}
