// The category helpers: Base64 with and without line breaks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "playback/widgets/Categories.h"

namespace {

// `base64 -w 64` of `bytes`, with CR LF line ends and no final line end.
std::string reference(const std::string& bytes) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "vm_base64_lines.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so the tool started below reads all of the bytes.
    std::ofstream(file, std::ios::binary) << bytes;
    std::string out;
    if (FILE* p = ::popen(("base64 -w 64 " + file.string()).c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    std::filesystem::remove(file);
    std::string crlf;
    for (char c : out) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The tool ends its last line with a line feed, which the loop above has made two characters,
    // so 48 bytes give 66 characters here and 64 after the cut. Empty input gives empty output,
    // which the size check leaves alone.
    if (crlf.size() >= 2) crlf.resize(crlf.size() - 2);
    return crlf;
}

TEST(Base64EncodeLines, MatchesTheBase64ToolForZeroToTwoHundredBytes) {
    std::string bytes;
    // The string grows at the end of each pass, so pass n encodes exactly n bytes. That covers
    // every remainder modulo three, hence each kind of padding, and output of up to five lines.
    for (int n = 0; n <= 200; ++n) {
        // Encoded text has an even length with or without CR LF pairs, so a 99 that was never
        // overwritten cannot pass for a right answer.
        size_t length = 99;
        const std::string lines = base64EncodeLines(bytes, true, &length);
        EXPECT_EQ(lines, reference(bytes)) << n;
        EXPECT_EQ(length, lines.size()) << n;
        std::string plain = lines;
        std::erase(plain, '\r');
        std::erase(plain, '\n');
        EXPECT_EQ(base64EncodeLines(bytes, false), plain) << n;
        // Since 37 is odd, the values 11, 48, 85 and so on do not repeat within 256 steps, so the
        // input also holds zero bytes and bytes above 127.
        bytes += char((n * 37 + 11) & 0xFF);
    }
}

TEST(Base64EncodeLines, EdgeLengths) {
    size_t length = 99;
    EXPECT_EQ(base64EncodeLines("", true, &length), "");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(base64EncodeLines("ab", false), "YWI=");
    // 48 bytes fill one line of 64 characters exactly, and no line break may follow it.
    EXPECT_EQ(base64EncodeLines(std::string(48, 'x'), true).size(), 64u);
    const std::string line49 = base64EncodeLines(std::string(49, 'x'), true, &length);
    // The 49th byte starts a second line: 64 characters, two for the break, then a padded group of
    // four make 70, with the padding at positions 68 and 69.
    EXPECT_EQ(length, 70u);
    EXPECT_EQ(line49.substr(64, 2), "\r\n");
    EXPECT_EQ(line49.substr(68), "==");
}

}  // namespace

namespace {

TEST(Categories, LanguageCode) {
    struct Case {
        std::vector<std::string> languages;
        const char* country;
        const char* code;
    } const cases[] = {
        {{"zh-HK", "en"}, "HK", "zh-Hant"}, {{"zh-HK"}, "", "zh-Hant"}, {{"zh-TW"}, "US", "zh-Hant"},
        {{"zh"}, "", "zh-Hant"},            {{"zh-Hans-CN"}, "CN", "zh-Hans"}, {{"zh-CN"}, "US", "zh-CN"}, {{"en-GB"}, "GB", "en"},
        {{"en-GB"}, "US", "en-GB"},         {{}, "US", ""},
    };
    // A region suffix goes when it equals the country, so en-GB becomes en in GB but stays whole
    // in US. The Hong Kong, Taiwan and bare zh entries give zh-Hant whatever the country, and an
    // empty list gives an empty code.
    for (const Case& c : cases) EXPECT_EQ(currentNuzoLanguageCode(c.languages, c.country), c.code) << c.code;
}

// Sets TZ for the test's scope.
struct ScopedTZ {
    std::string saved;
    bool had;
    explicit ScopedTZ(const char* tz) : had(std::getenv("TZ") != nullptr) {
        // The value is copied because the pointer from getenv may not survive the setenv call that
        // follows. The flag keeps an unset variable apart from an empty one, so the destructor can
        // put back either.
        if (had) saved = std::getenv("TZ");
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTZ() {
        if (had)
            ::setenv("TZ", saved.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
};

TEST(Categories, DateFromCalendarFieldsUnderTwoTimeZones) {
    using std::chrono::hours;
    const auto epoch = std::chrono::system_clock::from_time_t(0);
    // With the last argument true the fields are read as UTC, so the same instant must come out
    // under every zone.
    for (const char* tz : {"UTC0", "JST-9", "EST5"}) {
        ScopedTZ scoped(tz);
        EXPECT_EQ(dateWithYear(1970, 1, 1, 0, 0, 0, true), epoch) << tz;
        EXPECT_EQ(dateWithYear(2024, 1, 2, 3, 4, 5, true), std::chrono::system_clock::from_time_t(1704164645)) << tz;
    }
    {
        // POSIX zone strings count hours west of Greenwich, so JST-9 is nine hours ahead of UTC
        // and nine in the morning there is the epoch. EST5 below is five hours behind, so its
        // midnight falls five hours after the epoch.
        ScopedTZ scoped("JST-9");
        EXPECT_EQ(dateWithYear(1970, 1, 1, 9, 0, 0, false), epoch);
    }
    {
        ScopedTZ scoped("EST5");
        EXPECT_EQ(dateWithYear(1970, 1, 1, 0, 0, 0, false), epoch + hours(5));
    }
}

}  // namespace
