/*
 * Checks how the values of the locale variables, passed in as plain arguments, become an ordered
 * list of language tags, and that the weekday names start on Sunday.
 */
#include "kit/Locale.h"

#include <gtest/gtest.h>

namespace {

TEST(Locale, PreferredLanguagesFromTheLocaleEnvironment) {
    // An empty text stands for a variable that is not set. LANGUAGE may hold several languages
    // separated by colons, and their order is kept: "he_IL:en" gives he-IL, then en. It counts
    // only when the locale itself is not neutral, so "de" under LANG=C gives nothing.
    struct Case {
        const char* name;
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::vector<std::string> expected;
    } cases[] = {
        {"LANG alone", "", "", "", "en_GB.UTF-8", {"en-GB"}},
        {"modifier dropped", "", "", "", "de_DE@euro", {"de-DE"}},
        {"LC_ALL wins over LANG", "", "zh_TW.UTF-8", "", "en_US.UTF-8", {"zh-TW"}},
        {"LC_MESSAGES before LANG", "", "", "fr_FR.UTF-8", "en_US.UTF-8", {"fr-FR"}},
        {"LANGUAGE list", "he_IL:en", "", "", "en_US.UTF-8", {"he-IL", "en"}},
        {"LANGUAGE ignored under the C locale", "de", "", "", "C", {}},
        {"neutral locale names no language", "", "", "", "POSIX", {}},
        {"C.UTF-8 is neutral too", "", "C.UTF-8", "", "", {}},
        {"nothing set", "", "", "", "", {}},
        {"empty LANGUAGE items skipped", "::sv_SE:", "", "", "en_US.UTF-8", {"sv-SE"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kit::languagesFromLocale(c.language, c.lcAll, c.lcMessages, c.lang), c.expected) << c.name;
}

// Day sections of a weekly schedule are titled by these, Sunday first.
TEST(Locale, StandaloneWeekdaySymbolsBeginOnSunday) {
    const std::array<std::string, 7> names = kit::standaloneWeekdaySymbols();
    EXPECT_EQ(names, (std::array<std::string, 7>{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                                                 "Saturday"}));
}

}  // namespace
