// Arbitrary bytes as the account service's synchronisation reply, and as the texts of an entry
// put into the update body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/AddrItem.h"
#include "app/CloudSync.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const app::CloudReplyLine& line : app::parseCloudSyncReply(text)) {
        if (const auto* item = std::get_if<app::CloudItemLine>(&line); item && item->uuid.size() > size) std::abort();
        (void)app::cloudLevelOf(text);
    }
    AddrItem entry;
    entry.deviceKind = 1;
    entry.setName(std::string(text));
    entry.setPassword(std::string(text.substr(size / 2)));
    if (const auto line = app::cloudUpdateLine(entry)) {
        // One line, whose fields cannot be shifted by the entry's texts.
        if (line->find('\n') != line->size() - 1) std::abort();
        size_t separators = 0;
        for (char c : *line) separators += c == '&';
        if (separators != 19) std::abort();
    }
    return 0;
}
