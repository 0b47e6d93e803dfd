// Fuzzes the lightweight cameras' replies: the 200 reply of each command (tags, quoted values,
// port range, user-id lines) and the status mapping. Input: 1 byte choosing the command, 2
// bytes of status, then the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device/KorvelLite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static constexpr int kCommands[] = {device::kLiteLogin, device::kLiteMediaStreamConfig, device::kLiteZoomTele,
                                        device::kLiteSystemVersion, device::kLiteUserID, 7};
    const int command = kCommands[data[0] % std::size(kCommands)];
    const long status = static_cast<long>(data[1]) << 8 | data[2];
    const std::string_view body(reinterpret_cast<const char*>(data + 3), size - 3);
    device::LiteEffect effect;
    const int result = device::liteReply200(command, body, effect);
    if (result != 1 && (effect.loginData || effect.rtspPort || effect.permitRecord)) __builtin_trap();
    if (effect.rtspPort && (*effect.rtspPort < 2 || *effect.rtspPort > 65535)) __builtin_trap();
    device::liteReplyStatus(command, status);
    for (size_t limit : {0, 1, 21, 201}) {
        auto value = device::liteQuotedValue(body, "VideoPort", limit);
        if (value && (value->empty() || value->size() >= limit)) __builtin_trap();
    }
    return 0;
}
