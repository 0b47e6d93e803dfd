// Arbitrary bytes as a scanned QR text: a parsed entry keeps the rules of its form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/home/QRCodeText.h"

// Aborts when an entry that parseQRCodeText accepts breaks a rule; a newline in the text decides
// which of two rule sets applies, and rejected text passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entry = home::parseQRCodeText(text);
    if (!entry) return 0;
    if (entry->deviceKind != 0 && entry->deviceKind != 3) std::abort();
    for (const std::string* field :
         {&entry->name, &entry->address, &entry->port, &entry->userName, &entry->password, &entry->macAddress})
        if (field->find('\0') != std::string::npos) std::abort();
    if (entry->address.empty()) std::abort();
    if (text.find('\n') != std::string_view::npos) {
        if (entry->name.empty() || entry->address.empty() || entry->password.empty()) std::abort();
    } else {
        if (entry->deviceKind != 3 || entry->name != "New Item") std::abort();
        // With no colon in it, macAddress may hold at most two characters: "AB" passes, "ABC"
        // aborts.
        if (entry->macAddress.find(':') == std::string::npos && entry->macAddress.size() > 2) std::abort();
        // Past 31 characters, the scanned text itself must contain a colon somewhere.
        if (entry->macAddress.size() > 31 && text.find(':') == std::string_view::npos) std::abort();
    }
    return 0;
}
