// A small JSON value with a bounded parser and a writer (RFC 8259). Used for the files and
// replies the program reads and writes as JSON; no outside library is involved.
//
// Parsing never trusts its input: depth and size are limited, strings must be valid UTF-8
// (escapes included, surrogates paired), numbers must be finite, and the whole text must be
// one value (surrounding white space allowed). A failure answers no value and says where.
// The writer always produces valid JSON: bytes that are not valid UTF-8 in a string are
// written as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace compat {

class JsonValue;
using JsonArray = std::vector<JsonValue>;
// Keys in byte order; a key given twice in a text keeps its last value.
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

class JsonValue {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : data_(b) {}
    JsonValue(int v) : data_(Number{static_cast<double>(v), v, true}) {}
    JsonValue(int64_t v) : data_(Number{static_cast<double>(v), v, true}) {}
    JsonValue(double v);
    JsonValue(const char* s) : data_(std::string(s)) {}
    JsonValue(std::string s) : data_(std::move(s)) {}
    JsonValue(std::string_view s) : data_(std::string(s)) {}
    JsonValue(JsonArray a) : data_(std::move(a)) {}
    JsonValue(JsonObject o) : data_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }

    // Each answers null when the value is of another kind.
    const bool* asBool() const { return std::get_if<bool>(&data_); }
    const std::string* asString() const { return std::get_if<std::string>(&data_); }
    const JsonArray* asArray() const { return std::get_if<JsonArray>(&data_); }
    JsonArray* asArray() { return std::get_if<JsonArray>(&data_); }
    const JsonObject* asObject() const { return std::get_if<JsonObject>(&data_); }
    JsonObject* asObject() { return std::get_if<JsonObject>(&data_); }
    std::optional<double> asDouble() const;
    // The number when it is integral and fits 64 bits.
    std::optional<int64_t> asInt64() const;

    // Member of an object, or null when this is no object or has no such member.
    const JsonValue* find(std::string_view key) const;

    bool operator==(const JsonValue& other) const;

private:
    struct Number {
        double value;
        int64_t integer;   // exact value when `isInteger`
        bool isInteger;
        bool operator==(const Number& o) const { return value == o.value; }
    };
    std::variant<std::nullptr_t, bool, Number, std::string, JsonArray, JsonObject> data_{nullptr};
};

struct JsonLimits {
    size_t maxBytes = 16u << 20;  // whole text
    int maxDepth = 64;            // nesting of arrays and objects
};

struct JsonError {
    size_t offset = 0;  // byte offset of the fault
    std::string message;
};

// The value of `text`, or nothing (with `error` filled when given).
std::optional<JsonValue> parseJson(std::string_view text, const JsonLimits& limits = {}, JsonError* error = nullptr);

// Compact when `indent` is 0; otherwise one member or element a line, indented by `indent`
// spaces a level, with "key" : value members (a final newline is not added).
//
// The compact form is canonical, so equal values give equal texts and a text can stand for its
// value in comparisons: no blanks; members in key byte order, each key once; numbers in their
// shortest exact form, integral ones below 2^63 in magnitude as plain integers ("1.5e3" is
// "1500", "-0" is "0"); strings as UTF-8 with only the escapes JSON requires (control
// characters as \b \f \n \r \t or \u00XX).
std::string writeJson(const JsonValue& value, int indent = 0);

}  // namespace compat
