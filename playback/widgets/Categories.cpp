#include "playback/widgets/Categories.h"

#include "compat/Base64.h"

std::string base64EncodeLines(std::string_view bytes, bool lineBreaks, size_t* outLength) {
    constexpr size_t kLineBytes = 48;  // 64 output characters
    std::string out;
    if (!lineBreaks) {
        out = compat::base64Encode(bytes);
    } else {
        out.reserve((bytes.size() + 2) / 3 * 4 + bytes.size() / kLineBytes * 2);
        for (size_t at = 0; at < bytes.size(); at += kLineBytes) {
            if (at > 0) out += "\r\n";
            out += compat::base64Encode(bytes.substr(at, kLineBytes));
        }
    }
    if (outLength) *outLength = out.size();
    return out;
}
