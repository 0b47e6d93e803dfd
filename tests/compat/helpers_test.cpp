/*
 * Pins down a set of C-style helpers: a tokenizer, two Base64 variants, resolution and capability
 * lookups, a linked list of audio buffers, mu-law decoding, calendar arithmetic, rounding and
 * password rules. Most tests run a table of cases through one function and stream the failing case
 * into the message. Where a result can be derived a second way, the test does so: id sets are
 * parsed from text, mu-law samples come from a formula and dates from timegm. The time zone test
 * changes TZ for the whole process and must put it back before later tests run.
 */
#include "compat/helpers.h"

#include "compat/Base64.h"
#include "compat/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// ----------------------------------------------------------------------------------------------
// next_token

std::vector<std::string> allTokens(std::string text, const char* separators) {
    // The text comes in by value because next_token writes NULs into it. Tokens are copied out at
    // once, since the pointers lead into that local string.
    std::vector<std::string> tokens;
    char* state = nullptr;
    for (char* t = next_token(text.data(), separators, &state); t; t = next_token(nullptr, separators, &state))
        tokens.emplace_back(t);
    // A finished scan leaves the state null, even when it found no token at all, as with "" or
    // ",,,".
    EXPECT_EQ(state, nullptr);
    return tokens;
}

TEST(NextToken, SplitsAsTheContractSays) {
    struct Case {
        const char* name;
        const char* text;
        const char* separators;
        std::vector<std::string> tokens;
    };
    // Separators at the start, at the end or in runs produce no empty tokens, so ",,a,,b," gives
    // just a and b. With an empty separator set nothing can end a token, and the whole text comes
    // back as one.
    const Case cases[] = {
        {"runs and ends ignored", ",,a,,b,", ",", {"a", "b"}},
        {"empty text", "", ",", {}},
        {"only separators", ",,,", ",", {}},
        {"no separator in text", "abc", ",", {"abc"}},
        {"several separators", "k=v&x=1", "=&", {"k", "v", "x", "1"}},
        {"mixed runs", " a \r\n b\n", " \r\n", {"a", "b"}},
        {"empty separator set", "a,b c", "", {"a,b c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(allTokens(c.text, c.separators), c.tokens) << c.name;
}

TEST(NextToken, OverwritesTheEndingSeparatorAndKeepsThePositionInState) {
    char text[] = "ab,,cd";
    char* state = nullptr;
    char* first = next_token(text, ",", &state);
    EXPECT_EQ(first, text);
    EXPECT_EQ(text[2], '\0');
    EXPECT_EQ(text[3], ',');  // only the separator that ends the token is changed
    // In "ab,,cd" the comma at index 2 became the NUL, so the state points one past it, at index
    // 3. The next call skips the comma found there and returns index 4.
    EXPECT_EQ(state, text + 3);
    char* second = next_token(nullptr, ",", &state);
    EXPECT_EQ(second, text + 4);
    // "cd" ends at the string's own NUL, not at a separator. The state turns null right away, so
    // the following call returns null instead of reading past the array.
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(next_token(nullptr, ",", &state), nullptr);
}

TEST(NextToken, NullTextWithNullStateYieldsNull) {
    char* state = nullptr;
    EXPECT_EQ(next_token(nullptr, ",", &state), nullptr);
    EXPECT_EQ(state, nullptr);
}

// The position lives in the caller's state pointer, which is what lets two scans alternate. A
// position hidden inside the function, as strtok keeps it, would mix up a and b here.
TEST(NextToken, ScansOfDifferentStringsInterleave) {
    char a[] = "1,2,3";
    char b[] = "x y";
    char* sa = nullptr;
    char* sb = nullptr;
    EXPECT_STREQ(next_token(a, ",", &sa), "1");
    EXPECT_STREQ(next_token(b, " ", &sb), "x");
    EXPECT_STREQ(next_token(nullptr, ",", &sa), "2");
    EXPECT_STREQ(next_token(nullptr, " ", &sb), "y");
    EXPECT_STREQ(next_token(nullptr, ",", &sa), "3");
    EXPECT_EQ(next_token(nullptr, " ", &sb), nullptr);
}

// ----------------------------------------------------------------------------------------------
// URL-safe Base64

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-";

std::string encode(const std::string& bytes) {
    // The buffer has the exact size: four characters for each started group of three bytes, plus
    // the NUL. Four bytes need 4 * ((4 + 2) / 3) + 1 = 9. The '#' filler is not in the alphabet,
    // so a position the encoder skipped would show up in the comparison.
    std::vector<char> out(4 * ((bytes.size() + 2) / 3) + 1, '#');
    EXPECT_EQ(safe_base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                 out.data(), int(out.size())),
              1);
    return out.data();
}

// Decoded bytes, or "<-1>" for a refusal.
std::string decode(const char* text, int capacity = 256) {
    // One byte is allocated even for capacity 0, so that out.data() points at real storage, while
    // the decoder is still told the true capacity.
    std::vector<unsigned char> out(capacity > 0 ? capacity : 1);
    int n = safe_base64_decode(text, out.data(), capacity);
    if (n < 0) return "<" + std::to_string(n) + ">";
    return std::string(out.begin(), out.begin() + n);
}

TEST(SafeBase64, EncodesKnownVectors) {
    struct Case {
        // A std::string carries its length, which the cases made of NUL bytes need; a plain C
        // string would end at the first of them.
        std::string bytes;
        const char* text;
    };
    // The bytes FB FF show the two special characters and the padding: their bits split into
    // 111110, 111111 and 1111 filled up with 00, that is 62, 63 and 60, or '*', '-' and '8'. One
    // '_' completes the group of four.
    const Case cases[] = {
        {"", ""},
        {std::string(1, '\0'), "AA__"},
        {std::string(2, '\0'), "AAA_"},
        {std::string(3, '\0'), "AAAA"},
        {"Man", "TWFu"},
        {"Ma", "TWE_"},
        {"M", "TQ__"},
        {"\xFB\xFF", "*-8_"},
        {"\xFB\xEF\xBE", "****"},
        {"\xFF\xFF\xFF", "----"},
        {"key=a b&c", "a2V5PWEgYiZj"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.bytes), c.text);
        EXPECT_EQ(decode(c.text), c.bytes) << c.text;
    }
}

TEST(SafeBase64, EncodeRefusesADestinationWithoutRoomForTheNul) {
    // The lengths leave remainders of 0, 1 and 2 after division by three. Length 0 counts too: its
    // text is empty, but the NUL still needs one byte, so capacity 0 is refused and capacity 1
    // accepted.
    for (int length : {0, 1, 2, 3, 4, 10}) {
        const std::string bytes(length, 'x');
        const int exact = 4 * ((length + 2) / 3);
        // The array has one cell more than the first call is told about, so a write just past the
        // stated size would replace a '#'.
        std::vector<char> out(exact + 1, '#');
        EXPECT_EQ(safe_base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), length, out.data(), exact), 0)
            << length;
        EXPECT_EQ(std::string(out.begin(), out.end()), std::string(exact + 1, '#')) << "nothing written";
        EXPECT_EQ(safe_base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), length, out.data(), exact + 1),
                  1);
        EXPECT_EQ(out[exact], '\0');
    }
}

TEST(SafeBase64, ValueOfEveryCharacter) {
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        // strchr also finds the terminating NUL, which would give character 0 the value 64, so it
        // is handled apart. The pad '_' is not in the alphabet and must yield -1 like any foreign
        // character.
        const char* at = c ? std::strchr(kAlphabet, ch) : nullptr;
        EXPECT_EQ(safe_base64_value(ch), at ? int(at - kAlphabet) : -1) << c;
    }
}

// Standard Base64 both ways; a malformed text decodes to nothing.
TEST(StandardBase64, RoundTripsAndRefusesMalformedText) {
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"caf\xc3\xa9 & more", "Y2Fmw6kgJiBtb3Jl"},
                 {std::string("\0\xff", 2), "AP8="}};
    for (const Case& c : cases) {
        EXPECT_EQ(compat::base64Encode(c.bytes), c.text);
        EXPECT_EQ(compat::base64Decode(c.text), c.bytes) << c.text;
    }
    // This decoder is stricter than safe_base64_decode: missing padding, a foreign character or a
    // trailing newline spoils the whole text. The empty result is also what "" decodes to, so a
    // caller cannot tell the two apart by the result alone.
    for (const char* bad : {"Zg=", "Zg", "!!!!", "Zm9v\n", "Z===="}) {
        EXPECT_EQ(compat::base64Decode(bad), "") << bad;
    }
}

TEST(SafeBase64, DecodesOneGroup) {
    struct Case {
        const char* group;
        std::vector<unsigned char> bytes;
    };
    // Two leading characters hold 12 bits and give one byte, three give two and four give three; a
    // single one holds 6 bits and gives none. Pads count only at the end of a group: "TW=u" starts
    // with two good characters but yields nothing, because a valid one follows the gap.
    const Case cases[] = {
        {"TWFu", {'M', 'a', 'n'}}, {"TWE_", {'M', 'a'}}, {"AA__", {0}}, {"A___", {}},
        {"____", {}},              {"A_AA", {}},         {"A_A_", {}}, {"TW=u", {}},
    };
    for (const Case& c : cases) {
        unsigned char out[3] = {0xEE, 0xEE, 0xEE};
        const int n = safe_base64_decode_quad(c.group, out);
        EXPECT_EQ(std::vector<unsigned char>(out, out + n), c.bytes) << c.group;
        for (int i = n; i < 3; ++i) EXPECT_EQ(out[i], 0xEE) << c.group << " wrote past its bytes";
    }
}

TEST(SafeBase64, DecodeSkipsForeignCharactersAndStopsAtTheFirstShortGroup) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    // The pad '_' keeps its place in a group, while other characters outside the alphabet are
    // dropped before grouping. If '_' were dropped as well, "A_AA" would turn into "AAA" and
    // decode to two zero bytes instead of nothing.
    const Case cases[] = {
        {"AA__", std::string(1, '\0')},
        {"A_AA", ""},
        {"TW\r\nFu", "Man"},
        {"TW Fu\nTW E_", "ManMa"},
        {"TWE=", "Ma"},               // '=' is skipped, the appended pads finish the group
        {"TWFuT", "Man"},             // a lone trailing character yields nothing
        {"TWE_TWFu", "Ma"},           // nothing after a padded group is read
        {"TWFuA_AATWFu", "Man"},      // a misplaced pad ends decoding
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.text), c.bytes) << c.text;
}

TEST(SafeBase64, DecodeRefusesBytesBeyondTheCapacity) {
    // The capacity is measured against the bytes produced, not three per group: "TWFuTWE_" gives 3
    // + 2 = 5 bytes, so 5 is enough and 4 is not.
    EXPECT_EQ(decode("TWFuTWE_", 5), "ManMa");
    EXPECT_EQ(decode("TWFuTWE_", 4), "<-1>");
    EXPECT_EQ(decode("TWFu", 2), "<-1>");
    EXPECT_EQ(decode("", 0), "");

    // The bytes that fitted stay; nothing lands past the capacity.
    unsigned char out[6] = {0, 0, 0, 0, 0xEE, 0xEE};
    // The first group fills bytes 0 to 2, and the second would need bytes 3 to 5 with only byte 3
    // allowed. Byte 3 is left unchecked because it lies within the capacity, and its content after
    // a refusal is not fixed here.
    EXPECT_EQ(safe_base64_decode("TWFuTWFu", out, 4), -1);
    EXPECT_EQ(std::string(out, out + 3), "Man");
    EXPECT_EQ(out[4], 0xEE);
}

TEST(SafeBase64, RoundTripsEveryLengthAndByte) {
    std::string bytes;
    // 151 is odd, so i * 151 + 7 runs through all 256 byte values in the first 256 steps (7, 158,
    // 53, ...) before it repeats.
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>((i * 151 + 7) & 0xFF));
    for (size_t length = 0; length <= bytes.size(); ++length) {
        const std::string source = bytes.substr(0, length);
        const std::string text = encode(source);
        ASSERT_EQ(text.size(), 4 * ((length + 2) / 3));
        ASSERT_EQ(text.find_first_not_of(std::string(kAlphabet) + "_"), std::string::npos);
        // The capacity equals the source length, so the decoder has to manage without any spare
        // room.
        ASSERT_EQ(decode(text.c_str(), int(length)), source) << length;
    }
}

// ----------------------------------------------------------------------------------------------
// Resolutions

TEST(Resolution, NamesAndCodes) {
    // The order is the contract: codes start at 1, so the name at index i belongs to code i + 1.
    // Inserting a name in the middle would shift the codes after it.
    const char* upper[] = {"QQVGA", "QCIF", "CGA", "QVGA", "CIF", "4CGA", "VGA", "4CIF", "D1", "HD720P",
                           "WXGA", "SXVGA", "SXGA", "UXGA", "HD1080P", "QXGA", "5MP", "960H", "4MP"};
    for (int code = 1; code <= 19; ++code) {
        std::string lower = upper[code - 1];
        // The cast to unsigned char matters because tolower is undefined for negative values other
        // than EOF.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_STREQ(resolution_name_upper(code), upper[code - 1]);
        EXPECT_STREQ(resolution_name_lower(code), lower.c_str());
        EXPECT_EQ(resolution_code_from_name(lower.c_str()), code);
        if (lower != upper[code - 1]) {
            EXPECT_EQ(resolution_code_from_name(upper[code - 1]), 0) << "case-sensitive";
        }
    }
    for (int code : {0, -1, 20, INT_MAX}) {
        EXPECT_EQ(resolution_name_upper(code), nullptr);
        EXPECT_EQ(resolution_name_lower(code), nullptr);
    }
    // These short forms are extra spellings for codes 10 and 15. They work for looking up a code,
    // but the name functions return the "hd" forms.
    EXPECT_EQ(resolution_code_from_name("720p"), 10);
    EXPECT_EQ(resolution_code_from_name("1080p"), 15);
    // A name has to match as a whole and in lower case, so the trailing space in "vga " and the
    // capital in "720P" are enough to fail. Unknown names and null give 0, which is not a valid
    // code.
    for (const char* unknown : {"", "720P", "hd", "vga ", "1080i", "8mp"}) EXPECT_EQ(resolution_code_from_name(unknown), 0);
    EXPECT_EQ(resolution_code_from_name(nullptr), 0);
}

TEST(Resolution, CodeFromSize) {
    struct Case {
        int width, height, code;
    };
    // How much the height matters depends on the width. Width 176 ignores it (176x0 is 2), 320 and
    // 640 split into ranges (320x200 is 3, 320x228 is 4), and 1280 needs a listed height, so
    // 1280x1080 gives 0. Widths 944 to 976 give 18 at the heights tried, while 984 gives 0.
    const Case cases[] = {
        {160, 120, 1},  {160, 128, 0},   {176, 144, 2},   {176, 0, 2},     {320, 228, 4},    {320, 240, 4},
        {320, 200, 3},  {320, 180, 3},   {352, 288, 5},   {640, 400, 6},   {640, 480, 7},    {640, 360, 7},
        {704, 576, 8},  {720, 576, 9},   {1280, 720, 10}, {1280, 800, 11}, {1280, 960, 12},  {1280, 1024, 13},
        {1280, 1080, 0}, {1600, 1200, 14}, {1600, 900, 0}, {1920, 1080, 15}, {1920, 1088, 15}, {2048, 1536, 16},
        {2592, 1944, 17}, {2592, 1520, 19}, {944, 576, 18}, {952, 1, 18},   {960, 1080, 18},  {968, 576, 18},
        {976, 480, 18}, {984, 576, 0},   {0, 0, 0},       {-1, -1, 0},     {3840, 2160, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolution_code_from_size(c.width, c.height), c.code) << c.width << "x" << c.height;
}

TEST(Resolution, ListContains) {
    struct Case {
        int code;
        const char* list;
        int expected;
    };
    // Entries are compared as whole names: "qvga,svga" does not contain code 7, although a
    // substring search would find "vga" in it. Either spelling of a code matches, so both "720p"
    // and "hd720p" satisfy code 10. Empty entries are passed over, and a null list or an unknown
    // code gives 0.
    const Case cases[] = {
        {10, "vga,720p", 1},      {10, "hd720p", 1},     {10, "vga,d1", 0},      {15, "1080P", 0},
        {15, "cif,1080p", 1},     {15, "hd1080p", 1},    {15, "720p", 0},        {7, ",,vga,", 1},
        {7, "qvga,svga", 0},      {7, "VGA", 0},         {18, "960h", 1},        {0, "vga", 0},
        {20, "vga", 0},           {7, "", 0},            {7, nullptr, 0},        {9, "d1,4cif", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolution_list_contains(c.code, c.list), c.expected) << c.code << " in " << (c.list ? c.list : "null");

    // The caller's list is left as it was.
    const char list[] = "cif,vga";
    // A next_token scan run directly on the argument would write a NUL over the comma and leave
    // just "cif", so the function has to work on something other than the caller's characters.
    EXPECT_EQ(resolution_list_contains(7, list), 1);
    EXPECT_STREQ(list, "cif,vga");
}

// ----------------------------------------------------------------------------------------------
// Capability predicates. The expected sets are written as the id lists are published
// ("7, 8, 9, 18-21, ..., 0xFFFE") and parsed here, so a mistyped run in the tables shows up.

std::set<unsigned> parseIds(const char* text) {
    // Each comma-separated item is one id or an inclusive range, so "18-21" adds 18, 19, 20 and
    // 21. Base 0 lets stoul read both decimal and 0x numbers, and it skips the blank after a
    // comma. A range written backwards adds nothing.
    std::set<unsigned> ids;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t dash = item.find('-');
        const unsigned first = std::stoul(item.substr(0, dash), nullptr, 0);
        const unsigned last = dash == std::string::npos ? first : std::stoul(item.substr(dash + 1), nullptr, 0);
        for (unsigned id = first; id <= last; ++id) ids.insert(id);
    }
    return ids;
}

// Every id up to 300 plus the high ones that matter.
std::vector<unsigned> idsToCheck() {
    std::vector<unsigned> ids;
    for (unsigned id = 0; id <= 300; ++id) ids.push_back(id);
    // The ids next to 0xFFFE tell a single listed id from an open-ended range, and those above
    // 0x7FFF would turn negative if a lookup handled them as signed 16-bit values.
    for (unsigned id : {1000u, 0x7FFFu, 0xFFFCu, 0xFFFDu, 0xFFFEu, 0xFFFFu}) ids.push_back(id);
    return ids;
}

TEST(ServerCapabilities, PredicatesMatchTheirIdSets) {
    struct Case {
        const char* name;
        int (*predicate)(uint16_t);
        const char* ids;
    };
    const Case cases[] = {
        {"live_channel_path", server_live_channel_path, "39, 40, 46, 47, 52, 53"},
        {"login_mode2", server_login_mode2, "45, 61, 70, 78, 93"},
        {"is_dvr", server_is_dvr,
         "7, 8, 9, 18-21, 26-31, 34, 36, 37, 39-53, 55, 56, 57, 61, 66, 68, 70, 75, 76, 78, 80, 81, 85, 86, 88, 93, "
         "96, 97, 0xFFFE"},
        {"is_jpeg_stream", server_is_jpeg_stream, "1, 2, 4-16"},
        {"is_jpeg_dvr", server_is_jpeg_dvr, "7, 8, 9, 16"},
        {"vga_resolutions", server_vga_resolutions, "22, 23, 58, 69, 71-74"},
        {"has_audio", server_has_audio,
         "18, 19, 21, 23, 24, 25, 27-30, 32, 34, 35, 38, 42-45, 48-51, 55, 56, 61, 66, 68, 70, 80, 81, 83, 85, 93, "
         "0xFFFE"},
        {"camera_ptz", server_camera_ptz, "24, 25, 33, 58, 60, 64, 67, 69, 71-74, 79, 82, 83, 84"},
        {"default_h264", server_default_h264, "32-35, 38, 41-45, 48-51, 55-85, 93"},
        {"ptz_reduced", server_ptz_reduced, "33, 58, 60, 64, 72, 79"},
        {"display_osd", server_display_osd, "66, 68, 75, 76, 80, 81"},
        {"multi_login", server_multi_login, "48, 49, 55, 56, 66, 68, 75, 76, 80, 81, 85"},
        {"not_supported", server_not_supported, "0-0xFFFF"},  // inverted below: no id is refused
        {"is_ipcam", server_is_ipcam, "22, 23, 32, 33, 35, 58, 59, 60, 62-65, 69, 71-74, 77, 79"},
        {"is_dome", server_is_dome, "24, 25, 67, 82, 83, 84"},
        {"has_talk", server_has_talk, "23, 32, 35, 79, 83"},
        {"has_timestamp", server_has_timestamp, "32, 33, 35, 48-0xFFFF"},
    };
    for (const Case& c : cases) {
        const std::set<unsigned> members = parseIds(c.ids);
        const bool inverted = c.predicate == server_not_supported;
        for (unsigned id : idsToCheck()) {
            // The predicates must return exactly 1 or 0; another nonzero value for a member fails
            // as well.
            const int expected = members.count(id) && !inverted ? 1 : 0;
            ASSERT_EQ(c.predicate(static_cast<uint16_t>(id)), expected) << c.name << " of " << id;
        }
    }
}

TEST(ServerCapabilities, ValueTablesMatchTheirIdSets) {
    struct Row {
        int value;
        const char* ids;
    };
    struct Case {
        const char* name;
        int (*lookup)(uint16_t);
        // The value expected for an id that appears in no row. It differs by table: an unlisted id
        // still has one video channel, but no audio channel.
        int fallback;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"family",
         server_family,
         0,
         {{1, "1, 4, 5, 6"}, {2, "2, 7, 8, 9, 14, 15, 16"}, {3, "3, 10-13"},
          {4, "39, 40, 45, 46, 47, 52, 53, 61, 70, 78, 93"}}},
        {"video_channels",
         server_video_channels,
         1,
         {{16, "9, 18, 30, 39, 47, 49, 52, 55, 66, 75, 80, 0xFFFE"},
          {8, "8, 19, 26, 28, 40, 46, 48, 53, 56, 68, 76, 81, 85"},
          {4, "7, 16, 20, 21, 27, 29, 31, 34, 36, 37, 38, 41-45, 50, 51, 57, 61, 70, 78, 93"}}},
        {"audio_channels",
         server_audio_channels,
         0,
         {{4, "18, 19, 27, 28, 30, 34, 38, 44, 45, 48, 49, 51, 61, 66, 68, 70, 80, 81, 93, 0xFFFE"},
          {2, "2, 29, 85"},
          {1, "1, 4, 5, 6, 21, 23, 24, 25, 32, 35, 42, 43, 50, 55, 56, 57, 83"}}},
        {"jpeg_decode_mode", server_jpeg_decode_mode, 6, {{3, "1, 2, 4-9, 14, 15, 16"}}},
    };
    for (const Case& c : cases) {
        for (unsigned id : idsToCheck()) {
            int expected = c.fallback;
            // The last matching row would win, so the id lists within one table must not overlap;
            // otherwise a typing mistake could hide behind a later row.
            for (const Row& row : c.rows)
                if (parseIds(row.ids).count(id)) expected = row.value;
            ASSERT_EQ(c.lookup(static_cast<uint16_t>(id)), expected) << c.name << " of " << id;
        }
    }
}

TEST(ServerCapabilities, PublishedSpotValues) {
    EXPECT_EQ(server_has_timestamp(0xFFFE), 1);
    EXPECT_EQ(server_has_timestamp(0xFFFD), 1);
    // 0xFFFE is listed as a single id for server_is_dvr, so its neighbour is out. For
    // server_has_timestamp both lie in the range that runs from 48 to the top.
    EXPECT_EQ(server_is_dvr(0xFFFD), 0);
    EXPECT_EQ(server_video_channels(0xFFFE), 16);
    EXPECT_EQ(server_video_channels(94), 1);
    EXPECT_EQ(server_family(0), 0);
    EXPECT_EQ(server_jpeg_decode_mode(0), 6);
    EXPECT_EQ(server_jpeg_decode_mode(0xFFFE), 6);
}

TEST(ServerCapabilities, PtzTypesAndProductCodes) {
    const std::set<int> supported = {8, 11, 18, 26, 28, 29};
    // Going up to 300 catches a lookup that cuts the type down to a byte: 264 is 256 + 8 and would
    // then pass as the supported type 8.
    for (int type = -2; type <= 300; ++type) EXPECT_EQ(ptz_type_supported(type), int(supported.count(type))) << type;
    for (int c = -128; c < 128; ++c)
        EXPECT_EQ(product_code_is_cga(static_cast<char>(c)), c == 'M' || c == 'A' ? 1 : 0) << c;
}

// ----------------------------------------------------------------------------------------------
// Audio packet list

using compat::_List;
using compat::_Node;

// Follows the next pointers without any locking, so it may run only while no other thread uses the
// list. It relies on the last node having a null next; a cycle would keep it running until memory
// is gone.
std::vector<_Node*> nodesOf(const _List* list) {
    std::vector<_Node*> nodes;
    for (_Node* n = list->head; n; n = n->next) nodes.push_back(n);
    return nodes;
}

// Lets a unique_ptr destroy the list even when an ASSERT leaves the test early. A popped node can
// no longer be reached from the head, so the tests push such nodes back before the list goes away.
struct ListDeleter {
    void operator()(_List* l) const { buffer_queue_destroy(l); }
};
using ListPtr = std::unique_ptr<_List, ListDeleter>;

TEST(BufferQueue, CreateAddAndDestroy) {
    ListPtr list(buffer_queue_create());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->head, nullptr);
    EXPECT_EQ(list->tail, nullptr);
    EXPECT_EQ(list->cur, nullptr);
    EXPECT_EQ(list->capacity, 0);
    EXPECT_EQ(list->count, 0);

    // Size 0 is a valid request and still gets a non-null data pointer, as checked below. A
    // negative size or a null list is refused with 0, and the refusals leave the capacity at 3.
    for (int size : {320, 640, 0}) EXPECT_EQ(buffer_queue_add(list.get(), size), 1);
    EXPECT_EQ(buffer_queue_add(list.get(), -1), 0);
    EXPECT_EQ(buffer_queue_add(nullptr, 16), 0);
    EXPECT_EQ(list->capacity, 3);
    const std::vector<_Node*> nodes = nodesOf(list.get());
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(list->tail, nodes[2]);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const int size = i == 0 ? 320 : i == 1 ? 640 : 0;
        EXPECT_EQ(nodes[i]->length, size);
        EXPECT_EQ(nodes[i]->capsize, size);
        ASSERT_NE(nodes[i]->data, nullptr);
        if (size) std::memset(nodes[i]->data, 0x55, size);  // the whole buffer is ours (ASan checks)
    }
}

TEST(BufferQueue, PopAndPushCycleNodesLeavingTheTailStaleWhenEmpty) {
    ListPtr list(buffer_queue_create());
    for (int i = 0; i < 2; ++i) buffer_queue_add(list.get(), 8);
    // 0x1 is not a usable address, so code that followed cur would most likely crash here instead
    // of passing unnoticed.
    list->cur = reinterpret_cast<_Node*>(0x1);  // the user's fields are never read or written
    list->count = 7;
    const std::vector<_Node*> nodes = nodesOf(list.get());

    _Node* a = buffer_queue_pop(list.get());
    EXPECT_EQ(a, nodes[0]);
    // A popped node must not keep its link. If it did, pushing it back later would drag its old
    // successors along behind it.
    EXPECT_EQ(a->next, nullptr);
    _Node* b = buffer_queue_pop(list.get());
    EXPECT_EQ(b, nodes[1]);
    EXPECT_EQ(buffer_queue_pop(list.get()), nullptr);
    EXPECT_EQ(list->head, nullptr);
    EXPECT_EQ(list->tail, b) << "the tail still names the last node taken";

    // The list is empty, but its tail still names b. A push that trusted the tail would make b its
    // own successor and leave the head null, so an empty head has to decide that the list starts
    // anew.
    EXPECT_EQ(buffer_queue_push(list.get(), b), 1);
    EXPECT_EQ(list->head, b);
    EXPECT_EQ(list->tail, b);
    EXPECT_EQ(buffer_queue_push(list.get(), a), 1);
    EXPECT_EQ(nodesOf(list.get()), (std::vector<_Node*>{b, a}));
    EXPECT_EQ(list->tail, a);
    EXPECT_EQ(list->capacity, 2) << "push does not count";
    EXPECT_EQ(list->cur, reinterpret_cast<_Node*>(0x1));
    EXPECT_EQ(list->count, 7);
    list->cur = nullptr;
}

TEST(BufferQueue, FreeHead) {
    ListPtr list(buffer_queue_create());
    buffer_queue_add(list.get(), 4);
    buffer_queue_add(list.get(), 4);
    _Node* second = nodesOf(list.get())[1];
    EXPECT_EQ(buffer_queue_free_head(list.get()), 1);
    EXPECT_EQ(list->head, second);
    EXPECT_EQ(buffer_queue_free_head(list.get()), 1);
    // An empty list gives 0, so a loop can free nodes until the result is 0.
    EXPECT_EQ(buffer_queue_free_head(list.get()), 0);
    EXPECT_EQ(list->head, nullptr);
    // A push after the last node was freed starts afresh; the stale tail is not touched.
    EXPECT_EQ(buffer_queue_add(list.get(), 4), 1);
    EXPECT_EQ(list->head, list->tail);
}

TEST(BufferQueue, PushWithoutATailWalksFromTheHead) {
    ListPtr list(buffer_queue_create());
    buffer_queue_add(list.get(), 4);
    buffer_queue_add(list.get(), 4);
    _Node* extra = buffer_queue_pop(list.get());
    // One node is still linked from the head, so this is a list with content but without a tail,
    // unlike the empty list with a stale tail tested above.
    list->tail = nullptr;
    EXPECT_EQ(buffer_queue_push(list.get(), extra), 1);
    EXPECT_EQ(nodesOf(list.get()).back(), extra);
    // As the tail stays null, a later push has to walk the whole list again. The result is right,
    // but the cost grows with the length.
    EXPECT_EQ(list->tail, nullptr) << "the tail is left as it is";
}

TEST(BufferQueue, NullListIsHarmless) {
    EXPECT_EQ(buffer_queue_destroy(nullptr), 1);
    // A null list reports 1 while an empty one reports 0, so a result of 1 does not prove that a
    // node was freed. A loop that waits for 0 would not end on a null list.
    EXPECT_EQ(buffer_queue_free_head(nullptr), 1);
    EXPECT_EQ(buffer_queue_pop(nullptr), nullptr);
    _Node node{};
    // The push reports 1 although there was no list to take the node, so the node stays with the
    // caller; here it lives on the stack.
    EXPECT_EQ(buffer_queue_push(nullptr, &node), 1);
}

// Threads take nodes and put them back as the live audio output does; every node must survive
// exactly once.
TEST(BufferQueue, ConcurrentPopAndPushKeepEveryNode) {
    ListPtr list(buffer_queue_create());
    constexpr int kNodes = 6;
    for (int i = 0; i < kNodes; ++i) buffer_queue_add(list.get(), 16);
    const std::vector<_Node*> before = nodesOf(list.get());
    const std::set<_Node*> original(before.begin(), before.end());

    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) {
                _Node* n = buffer_queue_pop(list.get());
                // Each of the four threads holds at most one node, so at least two of the six
                // should remain on the list at any moment. The check keeps the loop from using a
                // null node should that ever change.
                if (!n) continue;
                ++taken;
                // The whole buffer is written while the node is off the list. If two threads were
                // handed the same node, their writes would collide where a thread sanitizer can
                // see it.
                std::memset(n->data, t, n->capsize);
                buffer_queue_push(list.get(), n);
            }
        });
    }
    // All threads must be finished before nodesOf walks the list, since that walk takes no lock.
    for (std::thread& t : threads) t.join();
    EXPECT_GT(taken.load(), 0);
    const std::vector<_Node*> after = nodesOf(list.get());
    // The count and the set work together: a node linked twice raises the count, and a lost or
    // foreign node changes the set.
    EXPECT_EQ(after.size(), size_t(kNodes));
    EXPECT_EQ(std::set<_Node*>(after.begin(), after.end()), original);
    EXPECT_EQ(list->tail, after.back());
    EXPECT_EQ(list->capacity, kNodes);
}

// ----------------------------------------------------------------------------------------------
// G.711 mu-law

// Reference decoder in the segment form: a code word is sign, 3-bit segment and 4-bit step,
// transmitted inverted. In 14-bit units the magnitude is (2 * step + 33) * 2^segment - 33; the
// 16-bit sample is that times four.
int muLawReference(unsigned char transmitted) {
    // For 0xEF the inverted code is 0x10: positive, segment 1, step 0. The magnitude is 33 * 2 -
    // 33 = 33, and four times that is 132. For 0x00 the code is 0xFF, with segment 7 and step 15:
    // 63 * 128 - 33 = 8031, which gives -32124.
    const unsigned code = 0xFFu ^ transmitted;
    const int sign = (code & 0x80) ? -1 : 1;
    const int segment = (code >> 4) & 7;
    const int step = code & 15;
    const int magnitude14 = (2 * step + 33) * (1 << segment) - 33;
    return sign * magnitude14 * 4;
}

TEST(MuLaw, EveryCodeMatchesTheSegmentFormula) {
    for (int b = 0; b < 256; ++b) EXPECT_EQ(ulaw_to_linear(static_cast<unsigned char>(b)), muLawReference(b)) << b;
}

TEST(MuLaw, EndPoints) {
    EXPECT_EQ(ulaw_to_linear(0x00), -32124);
    EXPECT_EQ(ulaw_to_linear(0x80), 32124);
    EXPECT_EQ(ulaw_to_linear(0xFF), 0);
    // 0x7F is the negative zero of the code. As an int it becomes plain 0, so two different bytes
    // share one sample.
    EXPECT_EQ(ulaw_to_linear(0x7F), 0);
    EXPECT_EQ(ulaw_to_linear(0xFE), 8);
    EXPECT_EQ(ulaw_to_linear(0xF0), 120);  // top of the first segment
    EXPECT_EQ(ulaw_to_linear(0xEF), 132);  // bottom of the second
}

// ----------------------------------------------------------------------------------------------
// Calendar

TEST(Calendar, DatetimeIsValid) {
    struct Case {
        int y, mo, d, h, mi, s, valid;
    };
    // The day is checked against 1 to 31 without regard to the month, which is why 31 February
    // passes. Years run from 0 to 9999, and second 60 is refused, so a leap second does not count
    // as valid.
    const Case cases[] = {
        {2024, 2, 31, 23, 59, 59, 1}, {0, 1, 1, 0, 0, 0, 1},      {9999, 12, 31, 0, 0, 0, 1},
        {10000, 1, 1, 0, 0, 0, 0},    {-1, 1, 1, 0, 0, 0, 0},     {2024, 0, 1, 0, 0, 0, 0},
        {2024, 13, 1, 0, 0, 0, 0},    {2024, 1, 0, 0, 0, 0, 0},   {2024, 1, 32, 0, 0, 0, 0},
        {2024, 1, 1, 24, 0, 0, 0},    {2024, 1, 1, 0, 60, 0, 0},  {2024, 1, 1, 0, 0, 60, 0},
        {2024, 1, 1, -1, 0, 0, 0},    {2024, 1, 1, 0, 0, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(datetime_is_valid(c.y, c.mo, c.d, c.h, c.mi, c.s), c.valid)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
}

TEST(Calendar, DatetimeCompareFirstDifferenceDecides) {
    struct Case {
        int a[6];
        int b[6];
        int expected;
    };
    const Case cases[] = {
        {{2024, 5, 1, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, 0},   {{2025, 1, 1, 0, 0, 0}, {2024, 12, 31, 23, 59, 59}, 1},
        {{2024, 4, 30, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, -1}, {{2024, 5, 1, 0, 0, 1}, {2024, 5, 1, 0, 0, 0}, 1},
        {{2024, 5, 1, 9, 0, 0}, {2024, 5, 1, 10, 0, 0}, -1}, {{2024, 5, 2, 0, 0, 0}, {2024, 5, 1, 23, 0, 0}, 1},
    };
    // Each pair is compared both ways round, and swapping the arguments must flip the sign. The
    // second case shows why the order of fields matters: 2025 beats 2024 although the other five
    // fields are smaller.
    for (const Case& c : cases) {
        EXPECT_EQ(datetime_compare(c.a[0], c.a[1], c.a[2], c.a[3], c.a[4], c.a[5], c.b[0], c.b[1], c.b[2], c.b[3],
                                   c.b[4], c.b[5]),
                  c.expected);
        EXPECT_EQ(datetime_compare(c.b[0], c.b[1], c.b[2], c.b[3], c.b[4], c.b[5], c.a[0], c.a[1], c.a[2], c.a[3],
                                   c.a[4], c.a[5]),
                  -c.expected);
    }
}

TEST(Calendar, DaysInMonth) {
    struct Case {
        int calendarYear, month, days;
    };
    // Months count from 0, so month 1 is February and 12 is already out of range and gives 0 days.
    // 1700 has a leap day, as in the Julian calendar, while 1800, 1900 and 2100 follow the
    // Gregorian century rule and have none.
    const Case cases[] = {
        {1900, 1, 28}, {2000, 1, 29}, {1700, 1, 29}, {2024, 1, 29}, {2023, 1, 28}, {2100, 1, 28},
        {1800, 1, 28}, {1752, 1, 29}, {1753, 1, 28}, {1600, 1, 29}, {2023, 0, 31}, {2023, 3, 30},
        {2023, 6, 31}, {2023, 7, 31}, {2023, 10, 30}, {2023, 11, 31}, {2023, 12, 0}, {2023, -1, 0},
    };
    // The function takes years counted from 1900, so 1700 is passed as -200.
    for (const Case& c : cases) EXPECT_EQ(days_in_month(c.calendarYear - 1900, c.month), c.days) << c.calendarYear << "/" << c.month;
}

TEST(Calendar, SecondsSince1900KnownValues) {
    EXPECT_EQ(seconds_since_1900(0, 0, 1, 0, 0, 0), 0);
    // 70 years of 365 days plus 17 leap days (1904 to 1968) make 25567 days, times 86400 seconds.
    EXPECT_EQ(seconds_since_1900(70, 0, 1, 0, 0, 0), 2208988800LL);  // the Unix epoch
    // 1 March is day 31 + 28 = 59, because 1900 is not a leap year.
    EXPECT_EQ(seconds_since_1900(0, 2, 1, 0, 0, 0), 86400LL * 59);
    EXPECT_EQ(seconds_since_1900(0, 0, 1, 1, 2, 3), 3723);
    // A negative year counts no whole years; its months still follow its own leap rule.
    EXPECT_EQ(seconds_since_1900(-1, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(seconds_since_1900(-200, 2, 1, 0, 0, 0), 86400LL * 60);  // 1700 is a leap year here

    int y, mo, d, h, mi, s;
    datetime_from_seconds_since_1900(86400LL * 59, &y, &mo, &d, &h, &mi, &s);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{0, 2, 1, 0, 0, 0}));
}

// Against the C library's own UTC conversion, day by day from 1900 to 2400, and back.
TEST(Calendar, MatchesTimegmAndRoundTrips) {
    constexpr int64_t kUnixEpochSince1900 = 2208988800LL;
    for (int64_t day = 0; day < 366LL * 500; day += 1) {
        // The time of day changes with the date as well. 7919 shares no factor with 86400, so each
        // second of the day turns up at least once over the 183000 days.
        const int64_t seconds = day * 86400 + (day * 7919) % 86400;
        int y, mo, d, h, mi, s;
        datetime_from_seconds_since_1900(seconds, &y, &mo, &d, &h, &mi, &s);
        ASSERT_EQ(seconds_since_1900(y, mo, d, h, mi, s), seconds) << day;

        std::tm parts{};
        // std::tm also counts years from 1900 and months from 0, so the fields go in unchanged.
        parts.tm_year = y;
        parts.tm_mon = mo;
        parts.tm_mday = d;
        parts.tm_hour = h;
        parts.tm_min = mi;
        parts.tm_sec = s;
        // timegm reads the fields as UTC; mktime would apply the time zone of the machine and
        // shift the result.
        ASSERT_EQ(int64_t(timegm(&parts)) + kUnixEpochSince1900, seconds) << y + 1900 << "-" << mo + 1 << "-" << d;
    }
}

TEST(Calendar, FarDatesEndQuickly) {
    int y, mo, d, h, mi, s;
    const int64_t endOf9999 = seconds_since_1900(8099, 11, 31, 23, 59, 59);
    datetime_from_seconds_since_1900(endOf9999, &y, &mo, &d, &h, &mi, &s);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{8099, 11, 31, 23, 59, 59}));
    // This many seconds is roughly 290 billion years, far beyond what the int year can hold, so
    // just the month is checked. A conversion that stepped through single years would not finish
    // in reasonable time.
    datetime_from_seconds_since_1900(std::numeric_limits<int64_t>::max(), &y, &mo, &d, &h, &mi, &s);
    EXPECT_GE(mo, 0);
    EXPECT_LE(mo, 11);
}

// current_utc_time: the UTC reading taken as local standard time.
TEST(Calendar, CurrentUtcTimeShiftsByTheStandardOffset) {
    struct Zone {
        const char* tz;
        int64_t standardOffsetEast;
    };
    // POSIX zone strings count hours west of Greenwich as positive, the opposite of
    // standardOffsetEast: "EST5" is -5 hours and "JST-9" is +9.
    const Zone zones[] = {{"UTC0", 0}, {"EST5EDT,M3.2.0,M11.1.0", -5 * 3600}, {"JST-9", 9 * 3600},
                          {"CET-1CEST,M3.5.0,M10.5.0/3", 3600}};
    const int64_t moments[] = {1705320000 /* 2024-01-15 12:00 UTC */, 1719835200 /* 2024-07-01 12:00 UTC */};

    const char* saved = std::getenv("TZ");
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    const std::string savedTz = saved ? saved : "";
    compat::ManualClock manual;
    compat::ScopedClock scoped(manual);
    for (const Zone& zone : zones) {
        setenv("TZ", zone.tz, 1);
        // Makes the C library take over the changed TZ.
        tzset();
        for (int64_t moment : moments) {
            manual.setWall(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(moment)));
            // The offset is the standard one in summer too. For the EST5EDT zone both the January
            // and the July moment are moved by 5 hours (1705320000 becomes 1705338000), although
            // daylight time in July is 4 hours behind UTC.
            EXPECT_EQ(current_utc_time(), moment - zone.standardOffsetEast) << zone.tz << " at " << moment;
        }
    }
    // An unset TZ has to be unset again, since an empty value is a setting of its own and need not
    // mean the machine's default zone.
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// ----------------------------------------------------------------------------------------------
// Rounding and distance

TEST(RoundHalfAway, Table) {
    struct Case {
        float value;
        int32_t expected;
    };
    // Halves move away from zero on both sides: -2.5 gives -3, where floor(x + 0.5) would give -2.
    // Values beyond the int32 range stop at its ends and NaN gives 0; a plain cast of any of these
    // would be undefined.
    const Case cases[] = {
        {2.5f, 3},    {-2.5f, -3}, {2.49f, 2},  {-2.49f, -2}, {0.5f, 1},      {-0.5f, -1},     {0.4999999f, 0},
        {0.0f, 0},    {-0.0f, 0},  {7.0f, 7},   {-7.75f, -8}, {1e10f, INT32_MAX}, {-1e10f, INT32_MIN},
        {std::numeric_limits<float>::infinity(), INT32_MAX}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(round_half_away(c.value), c.expected) << c.value;
}

TEST(PointDistance, Euclidean) {
    EXPECT_DOUBLE_EQ(point_distance(0, 0, 3, 4), 5.0);
    EXPECT_DOUBLE_EQ(point_distance(3, 4, 0, 0), 5.0);
    EXPECT_DOUBLE_EQ(point_distance(-1, -1, 2, 3), 5.0);
    EXPECT_DOUBLE_EQ(point_distance(1.5, 2.5, 1.5, 2.5), 0.0);
    // Squaring 1e200 overflows a double, so a bare sqrt(dx * dx + dy * dy) would return infinity
    // here.
    EXPECT_DOUBLE_EQ(point_distance(0, 0, 1e200, 1e200), std::sqrt(2.0) * 1e200);
}

// ----------------------------------------------------------------------------------------------
// Account-name and password syntax

TEST(PasswordSyntax, Levels) {
    struct Case {
        const char* text;
        int level;
        int expected;
    };
    // Level 0 asks for at least six characters, counted as letters and not as bytes, so five
    // umlauts in ten bytes fail. Level 1 also wants upper case, lower case, a digit and an
    // accepted special character; '#' is not one, '@' is. Other levels refuse even a text that
    // level 1 accepts.
    const Case cases[] = {
        {"", 0, 0},          {"abcde", 0, 0},       {"Ab1_x", 0, 0},       {"abcdef", 0, 1},
        {"ADMIN1", 0, 1},    {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6", 0, 0},  // five letters, ten bytes
        {"Abcdef1_", 1, 1},  {"Abcdef12", 1, 0},    {"abcdef1_", 1, 0},    {"ABCDEF1_", 1, 0},
        {"Abcdefg_", 1, 0},  {"Ab1_", 1, 0},        {"Admin1#x", 1, 0},    {"Admin1@x", 1, 1},
        {"Abcdef1_", 2, 0},  {"Abcdef1_", -1, 0},   {"abcdef", 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(check_password_syntax(c.text, c.level), c.expected) << c.text << " @" << c.level;
    EXPECT_EQ(check_password_syntax(nullptr, 0), 0);
}

TEST(PasswordSyntax, SpecialCharacterRule) {
    // "Abcdef1" has no special character of its own, so the appended one alone decides the result.
    // Note the sense: verify_syntax_string returns 0 for success, while check_password_syntax
    // returns 1.
    for (char c : std::string("][,.~!@$%^*+=();_"))
        EXPECT_EQ(verify_syntax_string((std::string("Abcdef1") + c).c_str(), 1 << 7), 0) << c;
    for (char c : std::string("#&-/?:'{}<>|\\\" `"))
        EXPECT_EQ(verify_syntax_string((std::string("Abcdef1") + c).c_str(), 1 << 7), 2209) << c;
}

TEST(PasswordSyntax, RulesApplyOnlyWhenTheirBitIsSet) {
    struct Case {
        const char* text;
        int rules;
        int expected;
    };
    // Bit 1 asks for the minimum length, bit 3 refuses "admin" in any case but not "admins", and
    // bits 4, 5 and 6 ask for upper case, lower case and a digit. Masks add up: 10 is 2 + 8, and
    // 242 is 128 + 64 + 32 + 16 + 2, so "abcdef" fails it for want of a capital, among others.
    const Case cases[] = {
        {"ab", 0, 0},           {"ab", 1 << 1, 2209},     {"ab", 1 << 2, 0},       {"ab", 1 << 0, 0},
        {"AdMiN", 1 << 3, 2209}, {"admins", 1 << 3, 0},   {"x", 1 << 4, 2209},     {"X", 1 << 4, 0},
        {"X", 1 << 5, 2209},    {"x", 1 << 5, 0},         {"x", 1 << 6, 2209},     {"x9", 1 << 6, 0},
        {"abc", 1 << 8, 0},     {"abc", 10, 2209},        {"abcdef", 242, 2209},   {"Abcdef1;", 242, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(verify_syntax_string(c.text, c.rules), c.expected) << c.text << " / " << c.rules;
}

}  // namespace
