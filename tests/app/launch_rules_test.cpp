// The launch's pure decisions and the command line.
#include <gtest/gtest.h>

#include "app/AppOptions.h"
#include "app/AppPaths.h"
#include "app/LaunchRules.h"
#include "kit/Screen.h"

namespace {

using namespace std::chrono_literals;

// At version 16 the region is dropped ("sr-Latn-RS" gives "sr") and Chinese is sorted into two
// scripts, with plain "zh" and "zh-TW" both giving "zh-Hant". At version 8 "zh-TW" stays whole,
// while "en-GB" still becomes "en". Letter case is passed through, so "EN" stays "EN".
TEST(PreferredLanguage, FromTheFirstEntry) {
    struct Case {
        const char* entry;
        double version;
        const char* lang;
        bool accountModify;
    } cases[] = {
        {"zh-Hant-TW", 16, "zh-Hant", true}, {"zh-Hans-CN", 16, "zh-Hans", false}, {"zh-TW", 16, "zh-Hant", true},
        {"zh", 16, "zh-Hant", true},         {"en-GB", 16, "en", true},            {"EN", 16, "EN", true},
        {"sr-Latn-RS", 16, "sr", false},     {"de", 16, "de", false},              {"", 16, "", false},
        {"zh-TW", 8, "zh-TW", false},        {"ZH-HK", 8, "ZH-HK", false},         {"en-GB", 8, "en", true},
        {"fr", 8, "fr", false},
    };
    for (const auto& c : cases) {
        // The second function is given the result of the first, not the raw entry. That is why
        // "zh-TW" allows account changes at version 16, as "zh-Hant", but not at version 8, where
        // it stays "zh-TW".
        const std::string lang = app::preferredLanguage(c.entry, c.version);
        EXPECT_EQ(lang, c.lang) << c.entry << " @" << c.version;
        EXPECT_EQ(app::isAccountModifyLanguage(lang), c.accountModify) << c.entry;
    }
    // Letter case doesn't matter here, but the region does: "he" alone is not taken as right to
    // left.
    EXPECT_TRUE(app::isRightToLeftEntry("he-IL"));
    EXPECT_TRUE(app::isRightToLeftEntry("AR-il"));
    EXPECT_FALSE(app::isRightToLeftEntry("he"));
}

// The expected scales follow width / 320. For 390 that is 1.21875; less 0.05 and cut to two places
// it gives 1.16, where rounding would give 1.17. At 336 the plain quotient 1.05 is expected, with
// nothing taken off.
TEST(ScreenMetrics, MediaScale) {
    struct Case {
        double width;
        float scale;
    } cases[] = {{320, 1.0f}, {336, 1.05f}, {375, 1.12f}, {390, 1.16f}, {414, 1.24f}, {820, 2.51f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(app::mediaScale(c.width), c.scale) << c.width;
}

// On phones plusWidthIncrease is the width beyond 320, so 375 gives 55 and 414 gives 94; on the
// tablet it is 0 however wide the window. A bare "phone" or "tablet" brings its own default size.
TEST(ScreenMetrics, PhoneAndTablet) {
    struct Case {
        const char* option;
        float w, h;
        int plus;
        bool notch, sixStyle, pad;
        float status, bottom;
    } cases[] = {
        {"phone:375x667@2", 375, 667, 55, false, false, false, 20, 0},
        {"phone", 390, 844, 70, true, true, false, 47, 34},
        {"phone:414x896@3", 414, 896, 94, true, true, false, 47, 34},
        {"tablet", 820, 1180, 0, false, false, true, 24, 20},
    };
    for (const auto& c : cases) {
        kit::ScreenFacts facts;
        // An assertion rather than an expectation, since the screen configured from these facts
        // would mean nothing if the option had not been parsed.
        ASSERT_TRUE(kit::parseScreenOption(c.option, facts));
        kit::Screen screen;
        screen.configure(facts);
        const app::ScreenMetrics m = app::screenMetrics(screen);
        EXPECT_EQ(m.wWindow, c.w) << c.option;
        EXPECT_EQ(m.hWindow, c.h) << c.option;
        EXPECT_EQ(m.plusWidthIncrease, c.plus) << c.option;
        EXPECT_EQ(m.isIphoneX, c.notch) << c.option;
        EXPECT_EQ(m.isIPhone6Style, c.sixStyle) << c.option;
        EXPECT_EQ(m.isPadModel, c.pad) << c.option;
        EXPECT_EQ(m.fStatusHeight, c.status) << c.option;
        EXPECT_EQ(m.bottomPadding, c.bottom) << c.option;
    }
}

// The limits follow from the total number of ticks. The upgrade is cancelled from the halfway tick
// (64 / 2 = 32, 34 / 2 = 17) and the download from ten ticks before the end (64 - 10 = 54, 34 - 10
// = 24). The cases sit on both sides of each limit.
TEST(Countdown, Schedule) {
    EXPECT_EQ(app::countdownTicks(false), 64);
    EXPECT_EQ(app::countdownTicks(true), 34);
    struct Case {
        bool pad;
        int tick;
        bool upgrade, download;
    } cases[] = {
        {false, 1, false, false}, {false, 31, false, false}, {false, 32, true, false}, {false, 53, true, false},
        {false, 54, true, true},  {false, 64, true, true},   {true, 16, false, false}, {true, 17, true, false},
        {true, 23, true, false},  {true, 24, true, true},
    };
    // The actions are a state rather than a one-time signal: past its limit a flag is true on
    // later ticks too, so a caller can see the same cancel asked for repeatedly.
    for (const auto& c : cases) {
        const auto a = app::countdownTickActions(c.tick, app::countdownTicks(c.pad));
        EXPECT_EQ(a.cancelUpgrade, c.upgrade) << c.pad << " tick " << c.tick;
        EXPECT_EQ(a.cancelDownload, c.download) << c.pad << " tick " << c.tick;
    }
    // The limit of 600 seconds is inclusive. The millisecond case shows that an absence just short
    // of it is not rounded up.
    EXPECT_FALSE(app::isLongAbsence(599s));
    EXPECT_FALSE(app::isLongAbsence(599999ms));
    EXPECT_TRUE(app::isLongAbsence(600s));
}

// The device name is percent-encoded as a query value: a space becomes %20, not a plus sign, while
// '-' and '.' stay. Left as they are, '&' and '#' would end the value early.
TEST(BackgroundFetch, PingURLAndReply) {
    EXPECT_EQ(app::pingURL("https://h", "Anna's phone"), "https://h/cgi-bin/Ping.cgi?device=Anna%27s%20phone");
    EXPECT_EQ(app::pingURL("https://h", "desk-1.lan"), "https://h/cgi-bin/Ping.cgi?device=desk-1.lan");
    EXPECT_EQ(app::pingURL("https://h", "a&b=c#d"), "https://h/cgi-bin/Ping.cgi?device=a%26b%3Dc%23d");
    // A sync needs a first line of exactly "-200" and at least six pieces between newlines. A
    // closing newline counts, because it leaves an empty sixth piece. With "\r\n" the first line
    // is "-200\r" and no longer matches.
    struct Case {
        const char* body;
        bool sync;
    } cases[] = {{"-200\n1\n2\n3\n4\n5", true}, {"-200\n1\n2\n3\n4\n", true}, {"-200\n1\n2\n3\n4", false},
                 {"200\n1\n2\n3\n4\n5", false}, {"-200\r\n1\n2\n3\n4\n5", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(app::pingAsksForSync(c.body), c.sync) << c.body;
}

TEST(AppOptions, CommandLine) {
    // Refused command lines have no check to run, so theirs is null. An option with an empty value
    // is refused just like one whose value is missing.
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::function<bool(const app::AppOptions&)> check;
    } cases[] = {
        {{}, true, [](const app::AppOptions& o) { return o.home.empty() && !o.screen && !o.headless; }},
        {{"--home", "/x", "--headless"}, true, [](const app::AppOptions& o) { return o.home == "/x" && o.headless; }},
        {{"--screen", "tablet"}, true, [](const app::AppOptions& o) { return o.screen && o.screen->idiom == kit::Idiom::Tablet; }},
        {{"--url", "BrowserUrl=x&IP=1", "--source-app", "com.a.b", "--notification", "/n.json"}, true,
         [](const app::AppOptions& o) {
             return o.url == "BrowserUrl=x&IP=1" && o.sourceApplication == "com.a.b" && o.notificationFile == "/n.json";
         }},
        {{"--help"}, true, [](const app::AppOptions& o) { return o.help; }},
        {{"--screen", "watch"}, false, nullptr},
        {{"--home"}, false, nullptr},
        {{"--home", ""}, false, nullptr},
        {{"--bogus"}, false, nullptr},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto o = app::parseAppOptions(c.args, error);
        EXPECT_EQ(o.has_value(), c.ok) << testing::PrintToString(c.args);
        // The check may run only on a parsed result, because calling an empty std::function
        // throws. A refused command line has to leave a reason in error instead.
        if (o) {
            EXPECT_TRUE(c.check(*o)) << testing::PrintToString(c.args);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(AppPaths, DataFolder) {
    // The first text that isn't empty wins: the option, then the environment's folder, then a
    // fixed path below the user's home. Empty stands for "not given".
    EXPECT_EQ(app::resolveHome("/opt", "/env", "/home/u"), "/opt");
    EXPECT_EQ(app::resolveHome("", "/env", "/home/u"), "/env");
    EXPECT_EQ(app::resolveHome("", "", "/home/u"), "/home/u/.local/share/vistamoor");
    // Trailing slashes are dropped before the subfolders are added, so the paths hold no doubled
    // slash.
    const auto p = app::AppPaths::under("/data//");
    EXPECT_EQ(p.documents, "/data/Documents");
    EXPECT_EQ(p.temporary, "/data/tmp");
    EXPECT_EQ(p.document("data.sqlite3"), "/data/Documents/data.sqlite3");
    // Only the whole names "." and ".." are refused, which is why "..a" passes. Any slash rules a
    // name out, since it would then name more than one step of a path.
    struct Case {
        const char* name;
        bool plain;
    } cases[] = {{"a.png", true}, {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"..a", true}};
    for (const auto& c : cases) EXPECT_EQ(app::isPlainName(c.name), c.plain) << c.name;
}

}  // namespace
