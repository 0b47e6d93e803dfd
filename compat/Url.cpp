/*
 * Encodes byte by byte, so a multi-byte UTF-8 character becomes several %XX groups.
 */
#include "compat/Url.h"

namespace compat {

std::string percentEncode(std::string_view text, std::string_view alsoPlain) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that bytes from 0x80 up give valid table indexes: 0xE9 splits into 14 and 9,
    // written %E9.
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || alsoPlain.find(char(c)) != std::string_view::npos;
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace compat
