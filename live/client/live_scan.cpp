/*
 * Matches text against scanf-like patterns without sscanf. scan() walks the pattern once while a
 * Cursor walks the text; number conversions go through the read helpers, which check the range
 * before anything is stored, and %[ sets are parsed into a CharSet on the spot. The first mismatch
 * ends the scan, but targets filled before it keep their new values, so callers must look at the
 * count before using them. The comparison helpers at the end fold only the letters A to Z and do
 * not depend on the locale.
 */
#include "live/client/live_scan.h"

#include <charconv>
#include <limits>
#include <vector>

namespace live {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A reading position in the text. The read helpers move it past a number on success; on failure
// they put it back to where the number would start, after any skipped whitespace.
struct Cursor {
    std::string_view s;
    size_t i = 0;
    bool atEnd() const { return i >= s.size(); }
    void skipSpace() {
        while (i < s.size() && isSpace(s[i])) ++i;
    }
};

// Reads an unsigned decimal number (an optional '+', then digits) no larger than `max`.
bool readUnsigned(Cursor& c, uint64_t max, uint64_t& out) {
    c.skipSpace();
    size_t start = c.i;
    if (c.i < c.s.size() && c.s[c.i] == '+') ++c.i;
    size_t digits = c.i;
    uint64_t v = 0;
    while (c.i < c.s.size() && c.s[c.i] >= '0' && c.s[c.i] <= '9') {
        v = v * 10 + static_cast<uint64_t>(c.s[c.i] - '0');
        // Tested after each digit, so `v` is at most `max` before the next multiplication and
        // cannot overflow 64 bits with the 32-bit limits used here. Example: "70000" with max
        // 65535 fails at the fifth digit, and the cursor returns to the 7.
        if (v > max) {
            c.i = start;
            return false;
        }
        ++c.i;
    }
    if (c.i == digits) {
        c.i = start;
        return false;
    }
    out = v;
    return true;
}

bool readSigned(Cursor& c, int32_t& out) {
    c.skipSpace();
    size_t start = c.i;
    bool negative = false;
    if (c.i < c.s.size() && (c.s[c.i] == '+' || c.s[c.i] == '-')) negative = c.s[c.i++] == '-';
    uint64_t v = 0;
    Cursor rest{c.s, c.i};
    // A digit must follow the sign directly. Without this test readUnsigned would skip spaces or
    // take a second '+', and "- 5" or "-+5" would pass as -5.
    if (rest.atEnd() || rest.s[rest.i] < '0' || rest.s[rest.i] > '9' ||
        !readUnsigned(rest, negative ? 2147483648ULL : 2147483647ULL, v)) {
        c.i = start;
        return false;
    }
    c.i = rest.i;
    // The negative limit is one larger so that -2147483648 can be read; the sign is applied in 64
    // bits because 2147483648 does not fit an int32_t.
    out = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
    return true;
}

bool readDouble(Cursor& c, double& out) {
    c.skipSpace();
    size_t start = c.i;
    // std::from_chars accepts neither leading whitespace nor a '+', so both are skipped first. It
    // stops at the first character that is not part of the number: "12.5abc" gives 12.5 and leaves
    // the cursor at 'a'.
    if (c.i < c.s.size() && c.s[c.i] == '+') ++c.i;
    const char* first = c.s.data() + c.i;
    const char* last = c.s.data() + c.s.size();
    double v = 0;
    auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
    if (ec != std::errc() || ptr == first) {
        c.i = start;
        return false;
    }
    c.i = static_cast<size_t>(ptr - c.s.data());
    out = v;
    return true;
}

// A %[...] set: `negated` inverts membership of the listed characters (ranges a-z allowed).
struct CharSet {
    bool negated = false;
    std::vector<std::pair<char, char>> ranges;
    bool contains(char ch) const {
        bool in = false;
        for (auto [lo, hi] : ranges)
            if (ch >= lo && ch <= hi) in = true;
        // For "^/" the only range is '/' to '/', so "H264/90000" is accepted up to the slash.
        return in != negated;
    }
};

// Parses the set after "%[" starting at pattern[p]; leaves p after the closing ']'.
bool parseSet(std::string_view pattern, size_t& p, CharSet& set) {
    if (p < pattern.size() && pattern[p] == '^') {
        set.negated = true;
        ++p;
    }
    bool first = true;
    while (p < pattern.size()) {
        char ch = pattern[p];
        // A ']' in first place, also right after '^', is a member of the set and does not close
        // it. A '-' just before the closing ']' likewise stands for itself. False means that the
        // set was never closed.
        if (ch == ']' && !first) {
            ++p;
            return true;
        }
        first = false;
        if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
            set.ranges.emplace_back(ch, pattern[p + 2]);
            p += 3;
        } else {
            set.ranges.emplace_back(ch, ch);
            ++p;
        }
    }
    return false;
}

}  // namespace

// Example: "a=rtpmap:96 H264/90000" with "a=rtpmap: %u %[^/]/%u" fills 96, "H264" and 90000 and
// returns 3. The space after the colon in the pattern also matches no space at all.
int scan(std::string_view text, std::string_view pattern, std::initializer_list<ScanTarget> targets) {
    Cursor c{text};
    auto next = targets.begin();
    int filled = 0;
    size_t p = 0;
    while (p < pattern.size()) {
        char f = pattern[p];
        if (isSpace(f)) {
            c.skipSpace();
            ++p;
            continue;
        }
        if (f != '%') {
            if (c.atEnd() || c.s[c.i] != f) return filled;
            ++c.i;
            ++p;
            continue;
        }
        ++p;
        if (p < pattern.size() && pattern[p] == '%') {
            c.skipSpace();
            if (c.atEnd() || c.s[c.i] != '%') return filled;
            ++c.i;
            ++p;
            continue;
        }
        // A suppressed conversion must still match the text, but it takes no target and is not
        // counted.
        bool suppressed = p < pattern.size() && pattern[p] == '*';
        if (suppressed) ++p;
        int h = 0;
        while (p < pattern.size() && pattern[p] == 'h') {
            ++h;
            ++p;
        }
        if (p >= pattern.size()) return filled;
        char conv = pattern[p++];
        ScanTarget target = static_cast<std::string*>(nullptr);
        if (!suppressed) {
            if (next == targets.end()) return filled;
            target = *next++;
        }
        switch (conv) {
            case 's':
            case '[': {
                CharSet set;
                if (conv == '[') {
                    if (!parseSet(pattern, p, set)) return filled;
                } else {
                    c.skipSpace();
                }
                size_t start = c.i;
                while (!c.atEnd() && (conv == 's' ? !isSpace(c.s[c.i]) : set.contains(c.s[c.i]))) ++c.i;
                if (c.i == start) return filled;
                if (!suppressed) {
                    auto* out = std::get_if<std::string*>(&target);
                    // A target of another kind, or a null pointer, ends the scan uncounted
                    // although the text matched. The number conversions below do the same.
                    if (!out || !*out) return filled;
                    (*out)->assign(c.s.substr(start, c.i - start));
                    ++filled;
                }
                break;
            }
            case 'u': {
                uint64_t v = 0;
                // The count of 'h' sets both the limit and the required target: none is uint32_t,
                // one is uint16_t, two is uint8_t. So %hhu refuses 256, and %hu with a uint32_t
                // target ends the scan.
                uint64_t max = h == 0 ? std::numeric_limits<uint32_t>::max()
                                      : (h == 1 ? std::numeric_limits<uint16_t>::max() : std::numeric_limits<uint8_t>::max());
                if (!readUnsigned(c, max, v)) return filled;
                if (!suppressed) {
                    if (auto* o32 = std::get_if<uint32_t*>(&target); o32 && *o32 && h == 0) {
                        **o32 = static_cast<uint32_t>(v);
                    } else if (auto* o16 = std::get_if<uint16_t*>(&target); o16 && *o16 && h == 1) {
                        **o16 = static_cast<uint16_t>(v);
                    } else if (auto* o8 = std::get_if<uint8_t*>(&target); o8 && *o8 && h == 2) {
                        **o8 = static_cast<uint8_t>(v);
                    } else {
                        return filled;
                    }
                    ++filled;
                }
                break;
            }
            case 'd': {
                int32_t v = 0;
                if (!readSigned(c, v)) return filled;
                if (!suppressed) {
                    auto* out = std::get_if<int32_t*>(&target);
                    if (!out || !*out) return filled;
                    **out = v;
                    ++filled;
                }
                break;
            }
            case 'g':
            case 'f': {
                double v = 0;
                if (!readDouble(c, v)) return filled;
                if (!suppressed) {
                    auto* out = std::get_if<double*>(&target);
                    if (!out || !*out) return filled;
                    **out = v;
                    ++filled;
                }
                break;
            }
            default:
                return filled;
        }
    }
    return filled;
}

// Only the count is compared. Text left over, or pattern characters after the last conversion that
// did not match, do not make this false.
bool scanAll(std::string_view text, std::string_view pattern, std::initializer_list<ScanTarget> targets) {
    return scan(text, pattern, targets) == static_cast<int>(targets.size());
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    // The size test comes first so that substr yields exactly as many characters as the prefix
    // has. An empty prefix matches any text.
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace live
