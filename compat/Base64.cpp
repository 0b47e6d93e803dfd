/*
 * Encodes bytes to padded Base64 by hand and decodes through OpenSSL's block decoder, correcting
 * its length for padding. Both work on whole texts in memory and keep no state.
 */
#include "compat/Base64.h"

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace compat {

std::string base64Encode(std::string_view bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to uint8_t stop bytes from 0x80 up being sign-extended and spoiling the
        // neighbouring bits.
        uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                     static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left, padded with zero bits: the single byte "M" gives "TQ==", and
        // "Ma" gives "TWE=".
        uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
        if (rest == 2) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64Decode(std::string_view text) {
    // Base64 comes in groups of four characters. The upper limit also keeps the size well within
    // the int passed below.
    if (text.empty() || text.size() % 4 != 0 || text.size() > (1u << 20)) return {};
    std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0) return {};
    // The block decoder counts padding as zero bytes.
    size_t length = size_t(n);
    // "TQ==" decodes to a count of 3, and its two "=" bring that down to the one real byte.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && length > 0; --i) --length;
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

}  // namespace compat
