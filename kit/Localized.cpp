/*
 * Parses a strings file into a key-to-text table and answers lookups from it. The first
 * localized() call runs loadEnglish(), which finds the file through resourcePath(), reads it whole
 * and hands it to parseStrings(); later calls only search the finished table. StringsParser goes
 * through the text with one shared position, pos_, which its reading methods move past what they
 * accept. When an entry fails, parse() sets the position anew from where that entry began, so the
 * readers can stop anywhere.
 */
#include "kit/Localized.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "BuildPaths.h"
#include "compat/Log.h"

namespace kit {
namespace {

// Appends one code point as one to four bytes: U+00E9 gives C3 A9, U+20AC gives E2 82 AC and
// U+1F600 gives F0 9F 98 80. Surrogate halves are not checked here; readUnicodeEscape() replaces
// them beforehand.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class StringsParser {
public:
    explicit StringsParser(std::string_view text) : s_(text) {
        // Skips a UTF-8 byte order mark, which would otherwise make the first entry malformed.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    }

    StringsTable parse() {
        StringsTable table;
        for (;;) {
            skipTrivia();
            if (pos_ >= s_.size()) break;
            // Remembered because a failed readEntry() may have stopped lines further on.
            const size_t start = pos_;
            std::string key;
            std::string value;
            if (readEntry(key, value)) {
                table.entries[std::move(key)] = std::move(value);
                continue;
            }
            table.skippedLines.push_back(static_cast<int>(std::count(s_.begin(), s_.begin() + start, '\n')) + 1);
            const size_t newline = s_.find('\n', start);
            pos_ = newline == std::string_view::npos ? s_.size() : newline + 1;
        }
        return table;
    }

private:
    // `"key" = "value";`, or `"key";` which stands for the key itself.
    bool readEntry(std::string& key, std::string& value) {
        if (!readQuoted(key)) return false;
        skipTrivia();
        if (accept(';')) {
            value = key;
            return true;
        }
        if (!accept('=')) return false;
        skipTrivia();
        if (!readQuoted(value)) return false;
        skipTrivia();
        return accept(';');
    }

    bool accept(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    void skipTrivia() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (s_.substr(pos_, 2) == "//") {
                const size_t newline = s_.find('\n', pos_);
                pos_ = newline == std::string_view::npos ? s_.size() : newline + 1;
            } else if (s_.substr(pos_, 2) == "/*") {
                const size_t end = s_.find("*/", pos_ + 2);
                // An unclosed comment takes the rest of the text.
                pos_ = end == std::string_view::npos ? s_.size() : end + 2;
            } else {
                return;
            }
        }
    }

    // Up to four hex digits after \U; answers -1 when there are none.
    long readHex4() {
        // Reading ends early at the first character that is no hex digit, so "41" before a closing
        // quote gives 0x41.
        long value = 0;
        int digits = 0;
        while (digits < 4 && pos_ < s_.size() && hexValue(s_[pos_]) >= 0) {
            value = value * 16 + hexValue(s_[pos_++]);
            ++digits;
        }
        return digits ? value : -1;
    }

    void readUnicodeEscape(std::string& out) {
        const long unit = readHex4();
        if (unit < 0) {
            out += 'U';
            return;
        }
        // A high half followed by another escape may form one character: D83D and DE00 give
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && s_.substr(pos_, 2) == "\\U") {
            const size_t back = pos_;
            pos_ += 2;
            const long low = readHex4();
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                    (static_cast<char32_t>(low) - 0xDC00));
                return;
            }
            // Not a pair: step back so that readQuoted() reads the second escape in its own right.
            pos_ = back;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            appendUtf8(out, 0xFFFD);  // a lone surrogate half is not a character
        else
            appendUtf8(out, static_cast<char32_t>(unit));
    }

    // A double-quoted string on one line, escapes resolved. An unterminated one fails at the
    // line's end, so it cannot swallow the entries after it.
    bool readQuoted(std::string& out) {
        if (!accept('"')) return false;
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '"') return true;
            if (c == '\n') return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) return false;
            const char e = s_[pos_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'U':
                case 'u': readUnicodeEscape(out); break;
                case '\n': return false;
                default: out += e; break;  // \" \\ \' and any other character stand for themselves
            }
        }
        return false;
    }

    std::string_view s_;
    size_t pos_ = 0;
};

StringsTable loadEnglish() {
    const std::string path = resourcePath("strings/en.strings");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        vm_log_warning("Localized: cannot read %s; texts fall back to their keys", path.c_str());
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The parser only views this temporary text; the table holds its own strings, so nothing
    // refers to the text after the call.
    StringsTable table = parseStrings(text.str());
    for (int line : table.skippedLines) vm_log_warning("Localized: %s:%d: malformed entry skipped", path.c_str(), line);
    return table;
}

}  // namespace

StringsTable parseStrings(std::string_view text) { return StringsParser(text).parse(); }

std::string resourcePath(std::string_view relative) {
    const char* overridden = std::getenv("VISTAMOOR_RESOURCES");
    std::string path = overridden && *overridden ? overridden : VM_RESOURCE_DIR;
    // An empty `relative` gives the folder itself, with no slash added.
    if (!relative.empty()) {
        if (path.empty() || path.back() != '/') path += '/';
        path += relative;
    }
    return path;
}

std::string localized(std::string_view key) {
    // Initialising a local static is thread-safe and the table is const afterwards, so concurrent
    // lookups need no lock. An unreadable file leaves it empty for the rest of the run.
    static const StringsTable table = loadEnglish();
    auto found = table.entries.find(std::string(key));
    return found == table.entries.end() ? std::string(key) : found->second;
}

}  // namespace kit
