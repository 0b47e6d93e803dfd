// Small text helpers of the reply parsers. Every copy is bounded by its destination.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace device {

// The decimal number at the start of `text` (after blanks, with a sign), as C's atoi reads it,
// but saturating instead of overflowing. 0 when there is none.
inline long long leadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < 1000000000000LL) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}
// atoi: the number cut to 32 bits the way a C int conversion of a saturated value would be.
inline int32_t atoi32(std::string_view text) {
    long long v = leadingNumber(text);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Hexadecimal number at the start (an optional "0x"), saturating at 32 bits.
inline uint32_t leadingHex(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) break;
        v = v * 16 + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(v);
}

// Stores `value` into the fixed field when it fits with its terminator; otherwise the field
// keeps its content. Answers whether it stored.
template <size_t N> bool storeText(char (&dest)[N], std::string_view value) {
    if (value.size() >= N) return false;
    // An empty view may carry a null pointer, which memcpy must never see.
    if (!value.empty()) std::memcpy(dest, value.data(), value.size());
    dest[value.size()] = '\0';
    return true;
}

// A heap copy (new[]), NUL-terminated; the record's owner frees it with delete[].
inline char* heapCopy(std::string_view value) {
    char* p = new char[value.size() + 1];
    if (!value.empty()) std::memcpy(p, value.data(), value.size());
    p[value.size()] = '\0';
    return p;
}
inline void replaceHeapText(char*& slot, std::string_view value) {
    delete[] slot;
    slot = heapCopy(value);
}

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string lowerCopy(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}
inline bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}
inline bool containsNoCase(std::string_view hay, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > hay.size()) return false;
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (equalsNoCase(hay.substr(i, needle.size()), needle)) return true;
    return false;
}
inline bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Every piece between separators, empty ones included (a text without the separator is one
// piece).
inline std::vector<std::string_view> splitAll(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t pos = text.find(sep, start);
        if (pos == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

// Tokens separated by runs of any of `separators` (empty tokens never occur), like next_token.
inline std::vector<std::string_view> tokens(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && separators.find(text[i]) != std::string_view::npos) ++i;
        size_t start = i;
        while (i < text.size() && separators.find(text[i]) == std::string_view::npos) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}
inline bool hasToken(std::string_view list, std::string_view token) {
    for (auto t : tokens(list, ",;"))
        if (t == token) return true;
    return false;
}

// Space-separated word `n` (from 0), at most 127 characters, or empty.
inline std::string_view word(std::string_view text, size_t n) {
    auto w = tokens(text, " ");
    if (n >= w.size()) return {};
    return w[n].substr(0, 127);
}

}  // namespace device
