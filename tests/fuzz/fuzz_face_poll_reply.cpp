// Arbitrary poll replies: the first byte picks creating or not and the photos shown, the next
// line is the awaited UID, the rest the reply line; a photo taken is a name of the reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/analytics/FaceCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool creating = data[0] & 1;
    const int shown = data[0] >> 1;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t newline = rest.find('\n');
    const std::string_view uid = rest.substr(0, newline);
    const std::string_view line = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    const std::string_view current = line.substr(0, line.size() / 2);
    const analytics::PollReading reading = analytics::readPollReply(line, uid, creating, shown, current);
    if (reading.photo) {
        if (!reading.personFound || reading.photo->empty()) std::abort();
        if (line.find(*reading.photo) == std::string_view::npos) std::abort();
    }
    (void)analytics::faceCommandCode(line);
    return 0;
}
