/*
 * Feeds JSON text to compat::parseJson and checks the value that comes back, mostly by writing it
 * out again with compat::writeJson and comparing strings. Accepted text is tested for its exact
 * compact form, for equality between different spellings and for surviving a trip through the
 * indented form. Refused text is tested through the empty result together with the JsonError
 * filled in beside it. The remaining tests set JsonLimits, or build values by hand so that the
 * writer meets input no parse would give it.
 */
#include "compat/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using compat::JsonValue;

// A parsed value is checked against its compact text, then against itself after a trip through the
// indented form. Some inputs are meant to change on the way: -0 is written as 0, 1.5e3 as 1500, an
// escaped slash as a plain one, and a repeated key keeps its last value.
TEST(Json, ParsesAndWritesBackCompactly) {
    struct Case {
        const char* text;
        const char* compact;
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so this case fails if integers
    // pass through floating point. The surrogate pair d83d de00 must join into one four-byte UTF-8
    // character.
    const Case cases[] = {
        {"null", "null"},
        {" true ", "true"},
        {"[false, 0, -0, 12, -7]", "[false,0,0,12,-7]"},
        {"1.5e3", "1500"},
        {"0.25", "0.25"},
        {"-1.25E-2", "-0.0125"},
        {"9007199254740993", "9007199254740993"},
        {"\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", "\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\""},
        {"\"\\u00e9\\u4e2d\\ud83d\\ude00\"", "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\""},
        {"\"\\u0001\"", "\"\\u0001\""},
        {"{\"b\":1,\"a\":[{}, []],\"b\":2}", "{\"a\":[{},[]],\"b\":2}"},
        {"{}", "{}"},
    };
    for (const Case& c : cases) {
        auto v = compat::parseJson(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(compat::writeJson(*v), c.compact) << c.text;
        // The indented text is compared as a parsed value, not as a string, so this loop stays
        // independent of the layout that PrettyFormIsOneMemberALine fixes.
        auto again = compat::parseJson(compat::writeJson(*v, 2));
        ASSERT_TRUE(again) << c.text;
        EXPECT_EQ(*again, *v) << c.text;
    }
}

TEST(Json, CompactFormIsCanonical) {
    // Each pair spells one value two ways; both must be written as `canonical`.
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        const char* canonical;
    };
    // Keys sort by their UTF-8 bytes: Z is 0x5A, z is 0x7A and the accented letter starts with
    // 0xC3, hence that order. 1e19 lies above the largest signed 64-bit integer,
    // 9223372036854775807, so even its plain digits are written back in exponent form.
    const Case cases[] = {
        {"member order and blanks", "{ \"b\" : 1 ,\n\t\"a\" : 2 }", "{\"a\":2,\"b\":1}", "{\"a\":2,\"b\":1}"},
        {"nested member order", "[{\"y\":{\"q\":1,\"p\":2},\"x\":0}]", "[{\"x\":0,\"y\":{\"p\":2,\"q\":1}}]",
         "[{\"x\":0,\"y\":{\"p\":2,\"q\":1}}]"},
        {"key byte order", "{\"\\u00e9\":1,\"z\":2,\"Z\":3}", "{\"Z\":3,\"z\":2,\"\xC3\xA9\":1}",
         "{\"Z\":3,\"z\":2,\"\xC3\xA9\":1}"},
        {"repeated key", "{\"a\":1,\"a\":2}", "{\"a\":2}", "{\"a\":2}"},
        {"escaped and plain text", "\"\\u0041\\/\\u00e9\\u001F\"", "\"A/\xC3\xA9\\u001f\"", "\"A/\xC3\xA9\\u001f\""},
        {"integral spellings", "[1.0, 1e2, 100.00, -0.0, 2E+1]", "[1,100,100,0,20]", "[1,100,100,0,20]"},
        {"fraction spellings", "[0.50, 5e-1, 1.25E2]", "[0.5,0.5,125]", "[0.5,0.5,125]"},
        {"beyond 64 bits", "1e19", "10000000000000000000", "1e+19"},
    };
    for (const Case& c : cases) {
        auto a = compat::parseJson(c.first), b = compat::parseJson(c.second);
        ASSERT_TRUE(a && b) << c.name;
        EXPECT_EQ(*a, *b) << c.name;
        EXPECT_EQ(compat::writeJson(*a), c.canonical) << c.name;
        EXPECT_EQ(compat::writeJson(*b), c.canonical) << c.name;
    }
}

TEST(Json, RefusesMalformedText) {
    struct Case {
        const char* name;
        // A std::string carries its length, which the NUL case needs: its four bytes are [1] and a
        // zero. As a C string it would end at the zero and turn into valid JSON.
        std::string text;
    };
    // Among the UTF-8 cases, c0 af is a two-byte spelling of the slash, which fits in one byte,
    // and ed a0 80 encodes the surrogate U+D800. 1e400 is well formed but exceeds the range of a
    // double.
    const Case cases[] = {
        {"empty", ""},
        {"only blanks", "  "},
        {"unterminated object", "{\"a\":1"},
        {"unterminated string", "\"abc"},
        {"trailing comma", "[1,]"},
        {"missing colon", "{\"a\" 1}"},
        {"bare word", "nul"},
        {"leading zero", "01"},
        {"lone minus", "-"},
        {"dot without digits", "1."},
        {"exponent without digits", "1e"},
        {"huge number", "1e400"},
        {"text after the value", "{} {}"},
        {"raw control character", "\"a\nb\""},
        {"bad escape", "\"\\x\""},
        {"short unicode escape", "\"\\u12\""},
        {"lone high surrogate", "\"\\ud800\""},
        {"lone low surrogate", "\"\\udc00\""},
        {"invalid UTF-8", "\"\xff\""},
        {"overlong UTF-8", "\"\xc0\xaf\""},
        {"UTF-8 surrogate", "\"\xed\xa0\x80\""},
        {"truncated UTF-8", "\"\xe4\xb8\""},
        {"non-string key", "{1:2}"},
        {"single quotes", "['a']"},
        {"NUL byte", std::string("[1]\0", 4)},
    };
    for (const Case& c : cases) {
        // A fresh error for each case keeps a message left by an earlier refusal from satisfying
        // the check below.
        compat::JsonError error;
        EXPECT_FALSE(compat::parseJson(c.text, {}, &error)) << c.name;
        EXPECT_FALSE(error.message.empty()) << c.name;
    }
}

TEST(Json, LimitsDepthAndSize) {
    compat::JsonLimits limits;
    // The limit counts nested arrays and objects, not the scalar inside: four brackets around 1
    // pass, while five brackets or five nested objects fail.
    limits.maxDepth = 4;
    EXPECT_TRUE(compat::parseJson("[[[[1]]]]", limits));
    EXPECT_FALSE(compat::parseJson("[[[[[1]]]]]", limits));
    EXPECT_FALSE(compat::parseJson("{\"a\":{\"a\":{\"a\":{\"a\":{}}}}}", limits));
    // The default depth limit holds against a deeply nested text without exhausting the stack.
    EXPECT_FALSE(compat::parseJson(std::string(100000, '[')));
    // Resetting the limits restores the default depth, so the size alone decides here: [1,2,3] has
    // 7 bytes and passes under 8, [1,2,3,4] has 9 and fails.
    limits = {};
    limits.maxBytes = 8;
    EXPECT_TRUE(compat::parseJson("[1,2,3]", limits));
    compat::JsonError error;
    EXPECT_FALSE(compat::parseJson("[1,2,3,4]", limits, &error));
    EXPECT_EQ(error.message, "text too large");
}

TEST(Json, ReportsWhereTheFaultIs) {
    compat::JsonError error;
    EXPECT_FALSE(compat::parseJson("[1, x]", {}, &error));
    // Offsets count bytes from zero: the bracket is 0, the digit 1, the comma 2, the blank 3 and
    // the x 4.
    EXPECT_EQ(error.offset, 4u);
}

TEST(Json, WriterAlwaysProducesValidJson) {
    // Values built by hand can hold what JSON cannot. Stray bytes in keys and strings must come
    // out as U+FFFD (EF BF BD) and NaN as null. The lowest 64-bit integer is spelled as a
    // subtraction because 9223372036854775808 does not fit a signed literal.
    compat::JsonObject o{{"bad\xff", JsonValue(std::string("a\xc3"))},
                         {"nan", JsonValue(std::nan(""))},
                         {"big", JsonValue(int64_t{-9223372036854775807LL - 1})}};
    const std::string text = compat::writeJson(JsonValue(o), 2);
    auto back = compat::parseJson(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back->find("bad\xEF\xBF\xBD")->asString(), "a\xEF\xBF\xBD");
    EXPECT_TRUE(back->find("nan")->isNull());
    EXPECT_EQ(*back->find("big")->asInt64(), -9223372036854775807LL - 1);
}

TEST(Json, PrettyFormIsOneMemberALine) {
    compat::JsonObject inner{{"ch1", "A"}, {"ch3", "C"}};
    const std::string text = compat::writeJson(JsonValue(compat::JsonObject{{"item_x", JsonValue(inner)}}), 2);
    // Each level indents by the two blanks passed to writeJson, a blank stands on both sides of
    // the colon, and no newline follows the last brace.
    EXPECT_EQ(text, "{\n  \"item_x\" : {\n    \"ch1\" : \"A\",\n    \"ch3\" : \"C\"\n  }\n}");
}

TEST(Json, Accessors) {
    auto v = compat::parseJson(R"({"n": 3, "d": 2.5, "s": "x", "a": [true]})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->find("n")->asInt64(), 3);
    // A number with a fraction has no integer form, so asInt64 comes back empty instead of
    // rounding 2.5.
    EXPECT_FALSE(v->find("d")->asInt64());
    EXPECT_EQ(v->find("d")->asDouble(), 2.5);
    EXPECT_EQ(v->find("s")->asDouble(), std::nullopt);
    EXPECT_EQ(v->find("missing"), nullptr);
    // Looking up a member in something that is not an object gives a null pointer, the same answer
    // as for a missing key.
    EXPECT_EQ(v->find("s")->find("x"), nullptr);
    EXPECT_TRUE(*v->find("a")->asArray()->at(0).asBool());
}

}  // namespace
