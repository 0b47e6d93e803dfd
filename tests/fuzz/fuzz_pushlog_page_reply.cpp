// Arbitrary bytes as the push-log service's page and clear replies, in every step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cloud/PushLogReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int step = cloud::kPushLogFirstPage; step <= cloud::kPushLogClear; ++step) {
        const cloud::PushLogReply reply = cloud::decodePushLogReply(text, step);
        // Every entry takes at least twelve separators of the reply; names fit their 254 bytes.
        if (reply.entries.size() * 12 > size) std::abort();
        for (const auto& e : reply.entries) {
            if (e.machineName.size() > 254 || e.message.size() > 254) std::abort();
            const cloud::PushLogPlayWindow w = cloud::pushLogPlayWindow(e.serverTime, e.channel);
            if (w.channel == 0) std::abort();
            (void)cloud::pushLogTimeText(e.serverTime);
        }
        if (reply.retryKey && (step != cloud::kPushLogNextPage || !reply.entries.empty())) std::abort();
        if (reply.removeOK && step != cloud::kPushLogClear) std::abort();
    }
    return 0;
}
