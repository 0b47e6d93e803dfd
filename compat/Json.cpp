/*
 * Turns JSON text into a JsonValue tree and back. The parser is a recursive descent over one
 * shared position: value() looks at the next byte and hands over to object(), array(), string() or
 * number(), which on success leave the position just past what they read, while a false answer
 * runs straight back up to run(), which drops the partial result. The writer walks the tree
 * recursively and appends to one string. Both sides check strings with utf8Sequence, and both use
 * JsonValue's integer form for whole numbers, so 1500 and 1.5e3 end up as the same value.
 */
#include "compat/Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace compat {

namespace {

// Answers whether v can be kept as an int64_t without loss; out is written just when it can. The
// range test is negated so that NaN, for which both comparisons are false, is refused, and 2^63
// itself is left out because the largest int64_t is 2^63 - 1.
bool integralInRange(double v, int64_t* out) {
    // Doubles in [-2^63, 2^63) convert exactly when integral.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return false;
    if (std::trunc(v) != v) return false;
    *out = static_cast<int64_t>(v);
    return true;
}

// --- UTF-8

// Length of the valid UTF-8 sequence at `s` (1..4), or 0 when the bytes there are not one.
size_t utf8Sequence(const unsigned char* s, size_t avail) {
    const unsigned char c = s[0];
    if (c < 0x80) return 1;
    size_t n;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (avail < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    static const uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The shortest form is required: C0 80 decodes to 0, below the two-byte minimum of 0x80, and
    // is refused. Surrogates and values above 0x10FFFF are no characters either.
    if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// --- Parser

class Parser {
public:
    Parser(std::string_view text, const JsonLimits& limits) : text_(text), limits_(limits) {}

    std::optional<JsonValue> run(JsonError* error) {
        JsonValue result;
        bool ok = false;
        if (text_.size() > limits_.maxBytes) {
            fail(0, "text too large");
        } else {
            skipSpace();
            ok = value(0, result);
            if (ok) {
                skipSpace();
                if (pos_ != text_.size()) {
                    fail(pos_, "text after the value");
                    ok = false;
                }
            }
        }
        if (!ok) {
            if (error) *error = error_;
            return std::nullopt;
        }
        return std::optional<JsonValue>(std::move(result));
    }

private:
    void fail(size_t at, const char* message) {
        if (error_.message.empty()) error_ = JsonError{at, message};
    }
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
    }
    bool literal(std::string_view word) {
        // pos_ is at most the text's size, as substr requires, and substr shortens at the end of
        // the text, so a word cut off there does not match. The position moves on a match alone,
        // which lets value() report where the word began.
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // Each parsing step answers whether it succeeded and fills `out` when it did.
    bool value(int depth, JsonValue& out) {
        if (atEnd()) {
            fail(pos_, "value expected");
            return false;
        }
        switch (peek()) {
        // The depth rises here, and object() and array() pass theirs on unchanged, so it counts
        // open containers: with maxDepth 1, [1] is accepted and [[1]] fails at its second bracket.
        case '{': return object(depth + 1, out);
        case '[': return array(depth + 1, out);
        case '"': {
            std::string s;
            if (!string(s)) return false;
            out = JsonValue(std::move(s));
            return true;
        }
        case 't':
            if (literal("true")) {
                out = JsonValue(true);
                return true;
            }
            break;
        case 'f':
            if (literal("false")) {
                out = JsonValue(false);
                return true;
            }
            break;
        case 'n':
            if (literal("null")) {
                out = JsonValue(nullptr);
                return true;
            }
            break;
        default:
            if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number(out);
        }
        fail(pos_, "value expected");
        return false;
    }

    bool object(int depth, JsonValue& out) {
        // Tested before the brace is consumed, so the error points at it; the limit also bounds
        // the recursion, and with it the stack.
        if (depth > limits_.maxDepth) {
            fail(pos_, "nested too deeply");
            return false;
        }
        ++pos_;  // '{'
        JsonObject members;
        skipSpace();
        // The empty object is handled apart, because the loop demands a member each time round; so
        // {"a":1,} fails at the closing brace with "member name expected".
        if (!atEnd() && peek() == '}') {
            ++pos_;
            out = JsonValue(std::move(members));
            return true;
        }
        for (;;) {
            skipSpace();
            if (atEnd() || peek() != '"') {
                fail(pos_, "member name expected");
                return false;
            }
            std::string key;
            if (!string(key)) return false;
            skipSpace();
            if (atEnd() || peek() != ':') {
                fail(pos_, "':' expected");
                return false;
            }
            ++pos_;
            skipSpace();
            JsonValue v;
            if (!value(depth, v)) return false;
            members.insert_or_assign(std::move(key), std::move(v));
            skipSpace();
            if (atEnd()) break;
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                out = JsonValue(std::move(members));
                return true;
            }
            break;
        }
        fail(pos_, "',' or '}' expected");
        return false;
    }

    bool array(int depth, JsonValue& out) {
        if (depth > limits_.maxDepth) {
            fail(pos_, "nested too deeply");
            return false;
        }
        ++pos_;  // '['
        JsonArray elements;
        skipSpace();
        if (!atEnd() && peek() == ']') {
            ++pos_;
            out = JsonValue(std::move(elements));
            return true;
        }
        for (;;) {
            skipSpace();
            JsonValue v;
            // With [1,] the loop comes back here and value() refuses the closing bracket, so a
            // trailing comma is an error.
            if (!value(depth, v)) return false;
            elements.push_back(std::move(v));
            skipSpace();
            if (atEnd()) break;
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                out = JsonValue(std::move(elements));
                return true;
            }
            break;
        }
        fail(pos_, "',' or ']' expected");
        return false;
    }

    bool hex4(uint32_t& out) {
        // pos_ does not exceed the size, so the unsigned subtraction cannot wrap.
        if (text_.size() - pos_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_ + i];
            uint32_t d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            // 20AC builds up as 0x2, 0x20, 0x20A, 0x20AC.
            out = out * 16 + d;
        }
        pos_ += 4;
        return true;
    }

    // Expects pos_ on the opening quote and appends the decoded text to out; on failure out may
    // hold part of it, which the callers drop. A missing closing quote is reported at the opening
    // one, as the end of the text would say little about where the string began.
    bool string(std::string& out) {
        const size_t start = pos_;
        ++pos_;  // '"'
        for (;;) {
            if (atEnd()) {
                fail(start, "unterminated string");
                return false;
            }
            const unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) {
                fail(pos_, "control character in string");
                return false;
            }
            if (c == '\\') {
                ++pos_;
                if (atEnd()) {
                    fail(start, "unterminated string");
                    return false;
                }
                const char e = peek();
                ++pos_;
                switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t cp;
                    if (!hex4(cp)) {
                        fail(pos_, "bad \\u escape");
                        return false;
                    }
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        uint32_t low;
                        // The order of the tests matters: low is read after hex4 has filled it. A
                        // high half must be followed at once by an escaped low half.
                        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                            fail(pos_, "unpaired surrogate");
                            return false;
                        }
                        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        fail(pos_, "unpaired surrogate");
                        return false;
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    fail(pos_ - 1, "bad escape");
                    return false;
                }
                continue;
            }
            const size_t n = utf8Sequence(reinterpret_cast<const unsigned char*>(text_.data()) + pos_,
                                          text_.size() - pos_);
            if (n == 0) {
                fail(pos_, "invalid UTF-8");
                return false;
            }
            out.append(text_.data() + pos_, n);
            pos_ += n;
        }
    }

    // Checks the JSON grammar by hand first, since from_chars would accept forms that JSON
    // forbids, such as 01 or "1."; the text passed on is exactly what was matched.
    bool number(JsonValue& out) {
        const size_t start = pos_;
        if (peek() == '-') ++pos_;
        auto digits = [&] {
            const size_t from = pos_;
            while (!atEnd() && peek() >= '0' && peek() <= '9') ++pos_;
            return pos_ - from;
        };
        if (atEnd()) {
            fail(start, "bad number");
            return false;
        }
        // A leading zero stands alone: for the text 01 this yields 0, and run() then reports the 1
        // as text after the value.
        if (peek() == '0') {
            ++pos_;
        } else if (digits() == 0) {
            fail(start, "bad number");
            return false;
        }
        bool integral = true;
        if (!atEnd() && peek() == '.') {
            ++pos_;
            integral = false;
            if (digits() == 0) {
                fail(start, "bad number");
                return false;
            }
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            integral = false;
            if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
            if (digits() == 0) {
                fail(start, "bad number");
                return false;
            }
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        // Integers go through int64_t to keep digits a double would lose, as in 9007199254740993.
        // One that overflows, such as 9223372036854775808, falls through and becomes a double.
        if (integral) {
            int64_t i;
            auto r = std::from_chars(first, last, i);
            if (r.ec == std::errc() && r.ptr == last) {
                out = JsonValue(i);
                return true;
            }
        }
        double d;
        auto r = std::from_chars(first, last, d);
        // 1e400 is beyond a double's range and is refused rather than turned into infinity.
        if (r.ec != std::errc() || r.ptr != last || !std::isfinite(d)) {
            fail(start, "number out of range");
            return false;
        }
        out = JsonValue(d);
        return true;
    }

    std::string_view text_;
    const JsonLimits& limits_;
    size_t pos_ = 0;
    JsonError error_;
};

// --- Writer

void writeString(std::string& out, const std::string& s) {
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            switch (c) {
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
            }
            ++i;
        } else {
            // A broken sequence is replaced byte by byte: E2 82 at the end of the string gives two
            // replacement characters, because 82 alone starts nothing either.
            const size_t n = utf8Sequence(p + i, s.size() - i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid sequence
                ++i;
            } else {
                out.append(s, i, n);
                i += n;
            }
        }
    }
    out += '"';
}

void newline(std::string& out, int indent, int level) {
    out += '\n';
    out.append(static_cast<size_t>(indent) * static_cast<size_t>(level), ' ');
}

void write(std::string& out, const JsonValue& v, int indent, int level) {
    // kind() is the variant's index cast to Kind, so the enumerators must stay in the order of the
    // alternatives in data_.
    switch (v.kind()) {
    case JsonValue::Kind::Null: out += "null"; break;
    case JsonValue::Kind::Bool: out += *v.asBool() ? "true" : "false"; break;
    case JsonValue::Kind::Number: {
        char buf[40];
        std::to_chars_result r;
        // The integer form comes first, so 1500.0 is written 1500. For the rest, to_chars without
        // a precision gives the shortest text that reads back as the same double, which fits in 40
        // bytes.
        if (auto i = v.asInt64())
            r = std::to_chars(buf, buf + sizeof buf, *i);
        else
            r = std::to_chars(buf, buf + sizeof buf, *v.asDouble());
        out.append(buf, r.ptr);
        break;
    }
    case JsonValue::Kind::String: writeString(out, *v.asString()); break;
    case JsonValue::Kind::Array: {
        const JsonArray& a = *v.asArray();
        out += '[';
        for (size_t i = 0; i < a.size(); ++i) {
            if (i) out += ',';
            if (indent) newline(out, indent, level + 1);
            write(out, a[i], indent, level + 1);
        }
        // An empty array stays [] in the indented form too; otherwise the closing bracket goes on
        // a new line at the array's own level.
        if (indent && !a.empty()) newline(out, indent, level);
        out += ']';
        break;
    }
    case JsonValue::Kind::Object: {
        const JsonObject& o = *v.asObject();
        out += '{';
        bool first = true;
        for (const auto& [key, member] : o) {
            if (!first) out += ',';
            first = false;
            if (indent) newline(out, indent, level + 1);
            writeString(out, key);
            out += indent ? " : " : ":";
            write(out, member, indent, level + 1);
        }
        if (indent && !o.empty()) newline(out, indent, level);
        out += '}';
        break;
    }
    }
}

}  // namespace

JsonValue::JsonValue(double v) {
    // Non-finite numbers have no JSON form: they are kept as null.
    if (!std::isfinite(v)) return;
    // When v is not whole or is too large, i stays 0 and is ignored because the flag is false.
    // -0.0 counts as whole and gets the integer 0, so its sign is dropped.
    int64_t i = 0;
    const bool integral = integralInRange(v, &i);
    data_ = Number{v, i, integral};
}

std::optional<double> JsonValue::asDouble() const {
    if (const auto* n = std::get_if<Number>(&data_)) return n->isInteger ? static_cast<double>(n->integer) : n->value;
    return std::nullopt;
}

std::optional<int64_t> JsonValue::asInt64() const {
    if (const auto* n = std::get_if<Number>(&data_); n && n->isInteger) return n->integer;
    return std::nullopt;
}

const JsonValue* JsonValue::find(std::string_view key) const {
    const JsonObject* o = asObject();
    if (!o) return nullptr;
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}

bool JsonValue::operator==(const JsonValue& other) const {
    // Two integers are compared exactly: 9007199254740993 and 9007199254740992 differ, though as
    // doubles both are the latter. If either lacks an integer form, both are compared as doubles.
    // Arrays and objects compare their elements with this same operator, so the rule holds for
    // nested numbers too.
    if (kind() == Kind::Number && other.kind() == Kind::Number) {
        auto a = asInt64(), b = other.asInt64();
        if (a && b) return *a == *b;
        return *asDouble() == *other.asDouble();
    }
    return data_ == other.data_;
}

std::optional<JsonValue> parseJson(std::string_view text, const JsonLimits& limits, JsonError* error) {
    return Parser(text, limits).run(error);
}

std::string writeJson(const JsonValue& value, int indent) {
    std::string out;
    // A negative indent counts as 0, the compact form; it would otherwise become a huge count of
    // spaces once cast to size_t in newline().
    write(out, value, indent < 0 ? 0 : indent, 0);
    return out;
}

}  // namespace compat
