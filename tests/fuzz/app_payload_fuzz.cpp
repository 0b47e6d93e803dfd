// Arbitrary bytes as a remote-notification payload: the JSON reader with its limits, the
// payload parser into a reused record, the message test and the message-argument substitution.
// Each must end without touching memory it does not own; a payload's texts never act as a
// format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/AppPushNotify.h"
#include "compat/Json.h"

namespace {

std::string echoKey(std::string_view key) { return std::string(key); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static AppPushNotify reused;  // fields left by one payload meet the next, as in the program
    if (auto payload = app::parsePayloadText(text)) {
        app::parseNotification(*payload, reused, &echoKey);
        (void)app::msgNotifyInfo(*payload);
        // The description reads back as the same payload. It may be longer than the text it
        // came from (numbers are written in full), so it is read without the payload's size limit.
        const std::string description = app::payloadDescription(*payload);
        compat::JsonLimits limits;
        limits.maxDepth = app::kMaxPayloadDepth;
        const auto back = compat::parseJson(description, limits);
        if (!back || !(*back == *payload)) std::abort();
        if (app::payloadDescription(*back) != description) std::abort();  // canonical: a fixed point
        if (reused.action < 0 || reused.action > 6) std::abort();
    }
    // The same bytes as a message and its argument, split in the middle.
    const std::string out = app::substituteMessageArgument(text.substr(0, size / 2), text.substr(size / 2));
    if (out.size() > size / 2 + (size - size / 2) * (size / 2 + 1)) std::abort();
    return 0;
}
