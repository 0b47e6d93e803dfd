/*
 * Feeds texts to the parser of .strings tables, looks keys up in the English table the program
 * uses, and checks where resource files are sought. The parser never gives up on a bad text: it
 * drops the lines it cannot read, reports their numbers and goes on. A lookup that finds nothing
 * answers with the key.
 */
#include "kit/Localized.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BuildPaths.h"

namespace {

struct ParseCase {
    const char* name;
    std::string text;
    std::map<std::string, std::string> entries;
    // Line numbers count from 1.
    std::vector<int> skippedLines;
};

TEST(ParseStrings, Table) {
    // Among the garbage lines, 1, 3 and 4 are reported while the entries on 2 and 5 are kept. An
    // unclosed block comment takes the rest of the text with it and is not reported as skipped.
    const ParseCase cases[] = {
        {"plain", R"("OK" = "OK";)", {{"OK", "OK"}}, {}},
        {"empty text", "", {}, {}},
        {"spacing and an entry over lines", "  \"a\"\n\t=\n  \"b\"  ;\n\"c\"=\"d\";", {{"a", "b"}, {"c", "d"}}, {}},
        {"comments", "/* header\n \"x\" = \"y\";\n*/\n\"a\" = \"b\"; // trailing \"p\" = \"q\";\n// \"z\" = \"w\";\n"
                     "\"c\" /* inside */ = \"d\";",
         {{"a", "b"}, {"c", "d"}}, {}},
        {"escapes", R"("k" = "say \"hi\"\\ a\nb\tc\'";)", {{"k", "say \"hi\"\\ a\nb\tc'"}}, {}},
        {"unicode escapes", R"("u" = "caf\U00e9 \U00E9 \U4E2D";)", {{"u", "caf\xC3\xA9 \xC3\xA9 \xE4\xB8\xAD"}}, {}},
        {"surrogate pair", R"("e" = "\UD83D\UDE00";)", {{"e", "\xF0\x9F\x98\x80"}}, {}},
        {"lone surrogate becomes U+FFFD", R"("s" = "\UD83Dx";)", {{"s", "\xEF\xBF\xBDx"}}, {}},
        {"\\U without digits keeps the letter", R"("v" = "\Uzz";)", {{"v", "Uzz"}}, {}},
        {"UTF-8 text and byte order mark", "\xEF\xBB\xBF\"Jan.\" = \"1\xE6\x9C\x88\";", {{"Jan.", "1\xE6\x9C\x88"}}, {}},
        {"key alone stands for itself", R"("Close";)", {{"Close", "Close"}}, {}},
        {"later duplicate wins", "\"a\" = \"1\";\n\"a\" = \"2\";", {{"a", "2"}}, {}},
        {"missing semicolon drops only that line", "\"a\" = \"b\"\n\"c\" = \"d\";", {{"c", "d"}}, {1}},
        {"unterminated quote stops at the line end", "\"a\" = \"b;\n\"c\" = \"d\";", {{"c", "d"}}, {1}},
        {"garbage lines", "hello\n\"c\" = \"d\";\n= ;\n\"e\" = ;\n\"f\" = \"g\";", {{"c", "d"}, {"f", "g"}},
         {1, 3, 4}},
        {"unquoted key", "key = \"v\";\n\"k\" = \"v\";", {{"k", "v"}}, {1}},
        {"backslash at the very end", "\"a\" = \"b\\", {}, {1}},
        {"unterminated block comment ends the file", "\"a\" = \"b\"; /* open\n\"c\" = \"d\";", {{"a", "b"}}, {}},
        {"empty key and value", R"("" = "";)", {{"", ""}}, {}},
    };
    for (const auto& c : cases) {
        const kit::StringsTable table = kit::parseStrings(c.text);
        // Copied into an ordered map so that it can be compared with the expected entries.
        const std::map<std::string, std::string> entries(table.entries.begin(), table.entries.end());
        EXPECT_EQ(entries, c.entries) << c.name;
        EXPECT_EQ(table.skippedLines, c.skippedLines) << c.name;
    }
}

TEST(ParseStrings, ArbitraryBytesNeverCrash) {
    std::string text;
    // The factor is odd, so every byte value comes up 16 times in the 4096, quotes, backslashes
    // and line breaks included. Each byte is the one before plus 239 modulo 256, so a slash, 47,
    // is followed by 30 and never by an asterisk; no open comment can swallow the entry added
    // below.
    for (int i = 0; i < 4096; ++i) text += static_cast<char>((i * 7919 + 13) % 256);
    text += "\n\"after\" = \"noise\";\n";
    EXPECT_EQ(kit::parseStrings(text).entries.at("after"), "noise");
    // Cuts the text at each place, within the escape, the quotes and the comments. It is 32
    // characters long, and substr limits larger counts to the whole text.
    for (size_t cut = 0; cut <= 40; ++cut)
        kit::parseStrings(std::string_view("\"a\" = \"b\\U00e9\\\"c\"; /* x */ // y").substr(0, cut));
}

TEST(Localized, LooksUpTheEnglishTableAndAnswersUnknownKeysThemselves) {
    // The key differs from its text, so this passes only if the table was really read; a missing
    // table would give back "List2".
    EXPECT_EQ(kit::localized("List2"), "List");
    EXPECT_EQ(kit::localized("No such key here"), "No such key here");
    EXPECT_EQ(kit::localized(""), "");
}

TEST(Localized, FirstUseFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes its own element, so no lock is
    // needed.
    std::vector<std::string> results(8);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = kit::localized("Active2"); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "Active");
}

TEST(ResourcePath, EnvironmentNamesAnotherFolder) {
    ::unsetenv("VISTAMOOR_RESOURCES");
    EXPECT_EQ(kit::resourcePath("strings/en.strings"), std::string(VM_RESOURCE_DIR) + "/strings/en.strings");
    ::setenv("VISTAMOOR_RESOURCES", "/opt/vm-res/", 1);
    // The slash at the end of the variable must not be doubled in the path.
    EXPECT_EQ(kit::resourcePath("strings/en.strings"), "/opt/vm-res/strings/en.strings");
    ::setenv("VISTAMOOR_RESOURCES", "", 1);  // empty means unset
    EXPECT_EQ(kit::resourcePath("icons"), std::string(VM_RESOURCE_DIR) + "/icons");
    ::unsetenv("VISTAMOOR_RESOURCES");
}

}  // namespace
