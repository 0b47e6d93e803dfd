// Text and byte helpers of the legacy stream library.
#include <cctype>
#include <charconv>
#include <cstring>

#include "compat/Base64.h"
#include "stream/legacy/StreamRuntime.h"

namespace {
constexpr size_t kHostLimit = 100;  // a host of this many characters or more is refused
}

int SplitStreamUrl(std::string_view url, std::string* host, int* port, size_t* rest) {
    const size_t slashes = url.find("//");
    if (slashes == std::string_view::npos) return 0;
    size_t start = slashes + 2;
    // A user part ("user:password@") before the path is skipped.
    const size_t path = url.find('/', start);
    const size_t at = url.find('@', start);
    if (at != std::string_view::npos && (path == std::string_view::npos || at < path)) start = at + 1;
    size_t end = url.find_first_of(":/", start);
    if (end == std::string_view::npos) end = url.size();
    if (end - start >= kHostLimit) return 0;
    int number = 80;
    size_t after = end;
    if (end < url.size() && url[end] == ':') {
        const char* first = url.data() + end + 1;
        const char* last = url.data() + url.size();
        auto [stop, error] = std::from_chars(first, last, number);
        // With no digit behind the colon from_chars sets an error, so "cam:/live" is refused.
        if (error != std::errc() || number < 1 || number > 65535) return 0;
        after = static_cast<size_t>(stop - url.data());
    }
    if (host) host->assign(url.substr(start, end - start));
    if (port) *port = number;
    if (rest) *rest = after;
    return 1;
}

std::optional<std::string> Base64Encode(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (unsigned char c : text)
        if (c > 127) return std::nullopt;
    return compat::base64Encode(text);
}

void UpperCaseInPlace(char* buffer, size_t length) {
    for (size_t i = 0; i < length; ++i) buffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(buffer[i])));
}

uint32_t ReadBE32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

uint16_t ReadBE16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

// Two digits make one byte: '1' is held in high, then 'A' writes 1 << 4 | 10 = 1A. Bytes the text
// does not reach stay 0, and a last digit without a partner is dropped.
void HexTextToBytes(std::string_view text, uint8_t* bytes, size_t size, char separator) {
    std::memset(bytes, 0, size);
    auto digit = [](char c) -> int {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    size_t written = 0;
    int high = -1;
    for (char c : text) {
        if (written >= size) break;
        if (c == separator) continue;
        const int value = digit(c);
        if (value < 0) break;  // not a MAC text past this point
        if (high < 0) {
            high = value;
        } else {
            bytes[written++] = static_cast<uint8_t>(high << 4 | value);
            high = -1;
        }
    }
}

// Compares character by character: 0 for equal, 1 when a is lower, 2 when a is higher, -1 when
// either is not 4 long. "1203" against "1210" differs at the third character and gives 1.
int CompareVersion4(std::string_view a, std::string_view b) {
    if (a.size() != 4 || b.size() != 4) return -1;
    for (size_t i = 0; i < 4; ++i) {
        if (a[i] < b[i]) return 1;
        if (a[i] > b[i]) return 2;
    }
    return 0;
}

// Returns 2 for digits and dots, which includes empty text, and 1 for anything else.
int IsDottedNumber(std::string_view text) {
    for (char c : text)
        if (c != '.' && (c < '0' || c > '9')) return 1;
    return 2;
}
