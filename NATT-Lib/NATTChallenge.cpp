// The built-in peer-check rule. The rule real devices use is shared with their firmware and is not
// known here; this one stands in for it until a deployment plugs in the real rule
// (NATT_SetChallengeRule). The simulated devices under tools/natsim compute the same rule.
// Kept free of the rest of the library so a test device can link this one file.
#include <cstdio>

#include "NATT-Lib/NATT.h"
#include "compat/md5.h"

extern "C" uint32_t NATT_DefaultChallengeAnswer(uint32_t challenge, const char* peerId) {
    // First 32 bits of MD5("<challenge as 8 hex digits>:<peer id>").
    char text[128];
    std::snprintf(text, sizeof text, "%08x:%.100s", challenge, peerId ? peerId : "");
    char hex[33];
    md5_hex_lower(hex, text);
    uint32_t answer = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = hex[i];
        answer = answer << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return answer;
}
