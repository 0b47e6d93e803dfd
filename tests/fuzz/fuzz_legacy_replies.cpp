// Fuzzes the legacy stream's login and device-information reply parsers. Input: one byte of
// session facts (server identified, model group A place, RETR allowed), then the reply text.
#include <cstddef>
#include <cstdint>

#include "stream/legacy/KorvelSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t facts = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    tagStreamSession session;
    session.serverIdentified = facts & 1;
    int format = 3;
    KorvelParseLoginReply(session, &format, text, size - 1);
    KorvelModel model = KorvelLookupModel(session.productId, session.productIdMinor);
    model.groupA = static_cast<int>((facts >> 1) & 3) - 1;
    KorvelParseDeviceInfoReply(session, text, size - 1, model, (facts >> 3) & 1);
    return 0;
}
