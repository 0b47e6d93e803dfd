/*
 * Fills sixteen bytes from the kernel's random source, or the library's device if that fails, and
 * spells them as a 36-character UUID.
 */
#include "kit/UUID.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <random>

namespace kit {

std::string makeUUIDString() {
    uint8_t bytes[16];
    size_t got = 0;
    // A call may return fewer bytes than asked or be interrupted by a signal, so the loop resumes
    // after those already filled.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += size_t(n);
        } else if (n < 0 && errno != EINTR) {
            // No kernel randomness (a very old kernel): fall back to the library's device.
            std::random_device device;
            for (auto& b : bytes) b = uint8_t(device());
            got = sizeof bytes;
        }
    }
    // Only the high nibble is fixed: 0xFF becomes 0x4F.
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace kit
