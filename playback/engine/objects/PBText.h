// Text helpers of the record search: fixed char fields, and the number readings of the
// devices' replies ("%d", "%x").
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace pbtext {

// A fixed, NUL-terminated field as text (stops at the field's end when unterminated).
template <size_t N> std::string cString(const char (&field)[N]) { return std::string(field, strnlen(field, N)); }

// Copies `text` into a fixed field, cut to fit, always terminated.
template <size_t N> void copy(char (&field)[N], std::string_view text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

std::string lower(std::string_view text);
// Pieces between separators (an empty text gives one empty piece).
std::vector<std::string_view> split(std::string_view text, char separator);
// As "%d": blanks, a sign, digits; out-of-range values saturate. False when no digit came.
bool scanInt(std::string_view text, int* out);
// As "%x" (an optional "0x"); 0 when nothing reads, saturating.
unsigned long scanHex(std::string_view text);

}  // namespace pbtext
