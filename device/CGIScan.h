// Reading numbers out of reply keys and values the way the devices' own formats describe them
// ("dvr.device.ch%d", "%d/%d/%d"), without sscanf: numbers saturate instead of overflowing and
// nothing is read past the text.
#pragma once

#include <cstdint>
#include <string_view>

#include "device/CGIParseUtil.h"

namespace device {

// Matches `text` against `format`, whose only conversion is "%d"; a blank in the format
// matches any run of blanks (or none), "%d" skips leading blanks and reads a signed decimal
// number (saturated to 32 bits), every other character must match itself. Answers the number
// of conversions made before the first mismatch, as sscanf does; `out` receives them.
inline int scanInts(std::string_view text, std::string_view format, int32_t* out, int capacity) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    size_t t = 0;
    int count = 0;
    for (size_t f = 0; f < format.size(); ++f) {
        char fc = format[f];
        if (isBlank(fc)) {
            while (t < text.size() && isBlank(text[t])) ++t;
            continue;
        }
        if (fc == '%' && f + 1 < format.size() && format[f + 1] == 'd') {
            ++f;
            while (t < text.size() && isBlank(text[t])) ++t;
            size_t start = t;
            if (t < text.size() && (text[t] == '+' || text[t] == '-')) ++t;
            size_t digits = t;
            while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
            if (t == digits) return count;
            if (count < capacity) out[count] = atoi32(text.substr(start, t - start));
            ++count;
            continue;
        }
        if (t >= text.size() || text[t] != fc) return count;
        ++t;
    }
    return count;
}

// One number by a format with one "%d": true and `value` set when it was read.
inline bool scanInt(std::string_view text, std::string_view format, int32_t& value) {
    return scanInts(text, format, &value, 1) == 1;
}

inline bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text before the first `sep` (all of it when there is none).
inline std::string_view beforeFirst(std::string_view text, char sep) { return text.substr(0, text.find(sep)); }

// Stores `value` into a heap text, reusing the old buffer in place when it already holds a
// text at least as long.
inline void storeHeapTextReusing(char*& slot, std::string_view value) {
    if (slot && std::strlen(slot) >= value.size()) {
        std::memcpy(slot, value.data(), value.size());
        slot[value.size()] = '\0';
        return;
    }
    replaceHeapText(slot, value);
}

}  // namespace device
