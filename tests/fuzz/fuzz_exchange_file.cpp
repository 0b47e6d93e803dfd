// Arbitrary bytes as an exchange file handed to the program, read on this device and on
// another (the device-only values follow the token).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/ExchangeFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    int keys = 0;
    auto newKey = [&keys] { return "key-" + std::to_string(++keys); };
    for (const char* token : {"token-1", ""}) {
        auto items = XMLParser::sharedInstance().parseXMLFromData(text, false, std::string(token), newKey);
        if (!items) continue;
        if (items->folders.size() + items->devices.size() > XMLParser::kMaxItems) std::abort();
        for (const auto& e : items->devices)
            if (e->deviceKind > 3 || e->name().size() > XMLParser::kMaxValueBytes) std::abort();
        if (items->bSameDevice && !items->bIPhonePlatform) std::abort();
    }
    return 0;
}
