// The settings row and the cloud configuration row: golden texts, the reader's rules and the
// writer's optional items.
#include <gtest/gtest.h>

#include "app/AppCloudInfo.h"
#include "app/AppSettings.h"

namespace {

// Compared character by character, so item order matters as well as values. The text ends without
// a semicolon, which is why each optional suffix below begins with one.
constexpr const char* kDefaultSettingsRow =
    "autologin=no;ptzgesture=yes;turbo=257;notifysound=yes;autolock=no;cache=200;seqtime=3;updateddbv1027=no;"
    "startup=0;rtspprotocol=0;agreement=no;sndduration=1;dlresolution=4;sndidx=0;pushaudio=pva1_1.wav;"
    "audiocommit=yes;addrmode=0;updateddbv1035=no;cache2=128;record=30;hwdecode=yes;private=no;fmupdatenotify=no;"
    "sortasc=no;easyddns=yes";

// The first member is false for a phone; the tablet case below passes true. Version 16.4 lies
// above the limit of 10 under which `hwdecode` is ignored.
const app::SettingsReadContext kPhone{false, 16.4};

// The versions 9.3 and 10 sit on either side of the hardware decoding limit, and 10 itself counts
// as supported.
TEST(AppSettings, DefaultRowIsTheGoldenText) {
    EXPECT_EQ(app::composeAppSettingsRow(AppSettingContent::defaults(16.4)), kDefaultSettingsRow);
    EXPECT_FALSE(AppSettingContent::defaults(9.3).hwDecode);
    EXPECT_TRUE(AppSettingContent::defaults(10).hwDecode);
}

// The wizard items appear when a MAC is set and the startup action is 2; with action 0 the same
// MAC is left out. The wizard mode is written together with the MAC, even when it is 0.
TEST(AppSettings, OptionalItemsAtTheEnd) {
    struct Case {
        const char* name;
        // Optional, because unset and empty differ: {} writes no item, while "" writes the key
        // with nothing after the equals sign.
        std::optional<std::string> loginUUID, wizardMac, skip;
        int startup;
        const char* suffix;
    } cases[] = {
        {"none", {}, {}, {}, 0, ""},
        {"login and wizard", "u", "m", {}, 2, ";loginuuid=u;wizardmac=m;wizardmode=0"},
        {"wizard without login", {}, "m", {}, 2, ";wizardmac=m;wizardmode=0"},
        {"wizard MAC outside the wizard", "u", "m", {}, 0, ";loginuuid=u"},
        {"login only", "u", {}, {}, 2, ";loginuuid=u"},
        {"empty login counts as set", "", {}, {}, 0, ";loginuuid="},
        {"skip version", {}, {}, "2.1", 0, ";skipversion=2.1"},
        {"empty skip version still written", {}, {}, "", 0, ";skipversion="},
        {"all", "u", "m", "3", 2, ";loginuuid=u;wizardmac=m;wizardmode=0;skipversion=3"},
    };
    for (const auto& c : cases) {
        AppSettingContent s = AppSettingContent::defaults(16);
        s.loginUUID = c.loginUUID;
        s.wizardMac = c.wizardMac;
        s.skipUpdateVersion = c.skip;
        s.startupAction = c.startup;
        const std::string row = app::composeAppSettingsRow(s);
        std::string expected = kDefaultSettingsRow;
        // The startup value lies in the middle of the row, so it is patched there and the suffix
        // goes at the end. For action 2 the nine characters "startup=0" become "startup=2".
        expected.replace(expected.find("startup=0"), 9, "startup=" + std::to_string(c.startup));
        EXPECT_EQ(row, expected + c.suffix) << c.name;
    }
}

// Starting from the defaults makes ignored items visible. An item without a value keeps its
// default, so "seqtime=" leaves 3, but "cache=abc" has a value that converts to 0 and replaces
// 200. In "Cache=50;cachex=60; cache=70" no key matches: one differs in case, one is longer and
// one starts with a blank.
TEST(AppSettings, ReadingARowAppliesItsRules) {
    struct Case {
        const char* name;
        const char* row;
        app::SettingsReadContext context;
        std::function<bool(const AppSettingContent&)> check;
        // The expected return value of the reader: 1 asks for the row to be written again. The old
        // form "turbo=5" becomes 256 + 5 = 261 and returns 1, while "turbo=261" already holds the
        // 256 and returns 0.
        int result = 0;
    } cases[] = {
        {"old turbo form gains its marker and asks for a rewrite", "turbo=5", kPhone,
         [](const AppSettingContent& s) { return s.turboStep == 261; }, 1},
        {"current turbo form kept", "turbo=261", kPhone, [](const AppSettingContent& s) { return s.turboStep == 261; }},
        {"autologin on a phone", "autologin=yes", kPhone, [](const AppSettingContent& s) { return s.autoLogin; }},
        {"autologin ignored on a tablet", "autologin=yes", {true, 16},
         [](const AppSettingContent& s) { return !s.autoLogin; }},
        {"hwdecode ignored below version 10", "hwdecode=yes", {false, 9},
         [](const AppSettingContent& s) { return !s.hwDecode; }},
        {"upper-case YES is no", "agreement=YES", kPhone, [](const AppSettingContent& s) { return !s.agreementShowed; }},
        {"value ends at a blank", "sortasc=yes \tmore", kPhone, [](const AppSettingContent& s) { return s.deviceSortByAsc; }},
        {"blanks before a value skipped", "sortasc=  yes", kPhone, [](const AppSettingContent& s) { return s.deviceSortByAsc; }},
        {"missing cache2 keeps its default", "cache=50", kPhone,
         [](const AppSettingContent& s) { return s.cacheSize == 50 && s.cacheSize2 == 128; }},
        {"keys compare exactly", "Cache=50;cachex=60; cache=70", kPhone,
         [](const AppSettingContent& s) { return s.cacheSize == 200; }},
        {"damaged items skipped, the rest applies", "=1;seqtime;seqtime=;record=45;;cache=abc", kPhone,
         [](const AppSettingContent& s) { return s.seqTime == 3 && s.recordDuration == 45 && s.cacheSize == 0; }},
        {"integer with trailing text", "seqtime=12abc", kPhone, [](const AppSettingContent& s) { return s.seqTime == 12; }},
        {"huge integer saturates", "seqtime=99999999999999999999", kPhone,
         [](const AppSettingContent& s) { return s.seqTime == 2147483647; }},
        {"optional texts", "loginuuid=U-1;wizardmac=00:11;wizardmode=3;skipversion=4.2", kPhone,
         [](const AppSettingContent& s) {
             // This row has no startup item, yet the wizard values are taken. The startup
             // condition belongs to the writer, not the reader.
             return s.loginUUID == "U-1" && s.wizardMac == "00:11" && s.wizardMode == 3 && s.skipUpdateVersion == "4.2";
         }},
        {"empty value skipped", "pushaudio=", kPhone, [](const AppSettingContent& s) { return s.pushAudioFile == "pva1_1.wav"; }},
    };
    for (const auto& c : cases) {
        // The defaults use the case's own system version. For version 9 hardware decoding starts
        // off, so the check shows that "hwdecode=yes" did not switch it on.
        AppSettingContent s = AppSettingContent::defaults(c.context.systemVersion);
        EXPECT_EQ(app::applyAppSettingsRow(c.row, s, c.context), c.result) << c.name;
        EXPECT_TRUE(c.check(s)) << c.name;
    }
    // Long keys and values are handled without limits of their own.
    AppSettingContent s;
    const std::string longValue(5000, 'v');
    // The unknown key of 5000 characters must be skipped without disturbing the item after it,
    // whose value is just as long.
    app::applyAppSettingsRow(std::string(5000, 'k') + "=1;pushaudio=" + longValue, s, kPhone);
    EXPECT_EQ(s.pushAudioFile, longValue);
}

TEST(AppSettings, RowRoundTrip) {
    AppSettingContent s = AppSettingContent::defaults(16);
    s.autoLogin = true;
    // 0x105 is 261, which already carries the 256 marker. A value without it would be changed on
    // reading and make the reader return 1 instead of the 0 expected below.
    s.turboStep = 0x105;
    s.cacheSize = 350;
    s.pushAudioFile = "tone2.wav";
    s.addrMode = 2;
    s.loginUUID = "A-B";
    // Needed for the wizard MAC and mode to reach the row at all; with another action they would
    // be lost in the round trip.
    s.startupAction = 2;
    s.wizardMac = "m";
    s.wizardMode = 4;
    s.skipUpdateVersion = "9.9";
    // Starts from plain defaults, so the changed values can arrive through the row alone.
    AppSettingContent back = AppSettingContent::defaults(16);
    EXPECT_EQ(app::applyAppSettingsRow(app::composeAppSettingsRow(s), back, kPhone), 0);
    EXPECT_EQ(app::composeAppSettingsRow(back), app::composeAppSettingsRow(s));
}

// Leading blanks and one sign are accepted, and conversion stops at the first character that is
// not a digit: "  -7x" gives -7. Text without digits gives 0. Values out of range stick at the
// nearest limit, so 2147483648 becomes 2147483647. The lowest value is spelled -2147483647 - 1
// because 2147483648 does not fit an int literal.
TEST(DecimalValue, StandardConversion) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"42", 42},   {"  -7x", -7},          {"+3", 3},           {"abc", 0},
                 {"", 0},      {"2147483648", 2147483647}, {"-2147483649", -2147483647 - 1}, {"-", 0}};
    for (const auto& c : cases) EXPECT_EQ(app::decimalValue(c.text), c.value) << c.text;
    // This is the exact lower limit and must convert without saturating, while the twenty nines
    // below exceed the upper limit and stop there.
    EXPECT_EQ(app::decimalValue64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(app::decimalValue64("99999999999999999999"), INT64_MAX);
}

// --- Cloud configuration

TEST(AppCloudInfo, NewInstallationRowIsTheGoldenText) {
    AppCloudInfo cloud;
    // This flag starts true but has no item in the row; `firstSyncPrompt` is a different one.
    EXPECT_TRUE(cloud.firstSync);
    // With no account set, the C string is empty rather than null, so callers can read it without
    // a check.
    EXPECT_STREQ(cloud.pchAccount(), "");
    EXPECT_EQ(app::composeAppConfigRow(cloud),
              "firstprompt=no&needlink=no&linked=no&firstSyncPrompt=no&syncPassword=no&lastsynctime=0");
}

TEST(AppCloudInfo, AccountAndPasswordItemsOnlyWhenSet) {
    AppCloudInfo cloud;
    cloud.firstPrompt = true;
    cloud.account = "me@example.com";
    // The blank and the quote are expected in the row as they are: the writer does no escaping, so
    // the reader has to find the end of a value by itself.
    cloud.password = "a b'c";
    cloud.linked = true;
    cloud.lastSyncTime = 1700000000;
    EXPECT_EQ(app::composeAppConfigRow(cloud),
              "firstprompt=yes&account=me@example.com&password=a b'c&needlink=no&linked=yes&firstSyncPrompt=no&"
              "syncPassword=no&lastsynctime=1700000000");
}

// An & ends a value when a known key and its equals sign follow. In
// "password=p&q=1&x&needlink=yes", q and x are not keys, so the password runs on to "p&q=1&x" and
// `needlink` starts the next item. The first equals sign after a key splits it from its value, so
// "password==" gives "=".
TEST(AppCloudInfo, ReadingARow) {
    struct Case {
        const char* name;
        const char* row;
        std::function<bool(const AppCloudInfo&)> check;
    } cases[] = {
        {"password with a space", "password=a b", [](const AppCloudInfo& c) { return c.password == "a b"; }},
        {"upper-case YES is no", "linked=YES", [](const AppCloudInfo& c) { return !c.linked; }},
        {"value ends at a line feed", "account=me\nrest", [](const AppCloudInfo& c) {
             // Reading a row also refreshes the bounded C string copy, so both forms of the
             // account must agree.
             return c.account == "me" && std::string(c.pchAccount()) == "me";
         }},
        {"no account item leaves it unset", "firstprompt=yes&linked=yes",
         [](const AppCloudInfo& c) { return !c.account && c.firstPrompt && c.linked; }},
        {"empty value skipped", "account=&linked=yes", [](const AppCloudInfo& c) { return !c.account && c.linked; }},
        {"an & inside the password stays in it", "password=p&q=1&x&needlink=yes",
         [](const AppCloudInfo& c) { return c.password == "p&q=1&x" && c.needLink; }},
        {"an = inside a value stays in it", "account=a=b&password==", [](const AppCloudInfo& c) {
             return c.account == "a=b" && c.password == "=";
         }},
        {"keys compare exactly", "Linked=yes&LASTSYNCTIME=5", [](const AppCloudInfo& c) {
             return !c.linked && c.lastSyncTime == 0;
         }},
        {"all items", "firstprompt=yes&account=x&password=y&needlink=yes&linked=yes&firstSyncPrompt=yes&syncPassword=yes&lastsynctime=77",
         [](const AppCloudInfo& c) {
             return c.firstPrompt && c.account == "x" && c.password == "y" && c.needLink && c.linked && c.firstSyncPrompt &&
                    c.syncPassword && c.lastSyncTime == 77;
         }},
    };
    for (const auto& c : cases) {
        // A new object for each case, so an account that reads as unset was really not set by the
        // row.
        AppCloudInfo cloud;
        app::applyAppConfigRow(c.row, cloud);
        EXPECT_TRUE(c.check(cloud)) << c.name;
    }
}

TEST(AppCloudInfo, RowRoundTripWithAwkwardTexts) {
    AppCloudInfo cloud;
    cloud.account = "we&ird=acc ount";
    // "&linkedx=1" begins like the real key `linked`, but the x makes it a different key, so it
    // must stay in the password. The final & meets the writer's own separator: the row holds
    // "&&needlink=no", and just the second & may end the value.
    cloud.password = "p'&linkedx=1&=&";
    cloud.syncPassword = true;
    AppCloudInfo back;
    app::applyAppConfigRow(app::composeAppConfigRow(cloud), back);
    EXPECT_EQ(back.account, cloud.account);
    EXPECT_EQ(back.password, cloud.password);
    // `syncPassword` comes after the password in the row, so this also shows that the items behind
    // the awkward text were still recognised.
    EXPECT_TRUE(back.syncPassword);
}

// The copy holds at most 127 bytes plus its terminator. With 126 letters and a two-byte character
// the text needs 128, and a plain cut at 127 would leave half a character, so the copy ends at
// 126.
TEST(AppCloudInfo, AccountCopyIsBoundedAndCutAtACharacter) {
    AppCloudInfo cloud;
    cloud.setPchAccount(std::string(200, 'a'));
    EXPECT_EQ(std::string(cloud.pchAccount()).size(), 127u);
    // 126 ASCII characters and a two-byte character: the character does not fit and is dropped whole.
    cloud.setPchAccount(std::string(126, 'a') + "\xC3\xA9");
    EXPECT_EQ(std::string(cloud.pchAccount()), std::string(126, 'a'));
    // Reading a row must keep the two forms apart: the account holds all 300 characters, and the
    // copy alone is shortened.
    app::applyAppConfigRow("account=" + std::string(300, 'z'), cloud);
    EXPECT_EQ(cloud.account->size(), 300u) << "the account itself is kept whole";
    EXPECT_EQ(std::string(cloud.pchAccount()).size(), 127u);
}

TEST(AppCloudInfo, ResetQuotaInfo) {
    AppCloudInfo cloud;
    // Each field first gets a value other than its cleared one, so the checks below prove that the
    // reset changed it.
    cloud.quotaAlert = cloud.quotaAlert0M = cloud.isOwnQuatoAccount = true;
    cloud.currentRemainingTime = 5;
    cloud.nattRetCode = 41;
    cloud.resetQuatoInfo();
    EXPECT_FALSE(cloud.quotaAlert);
    EXPECT_FALSE(cloud.quotaAlert0M);
    EXPECT_FALSE(cloud.isOwnQuatoAccount);
    EXPECT_EQ(cloud.currentRemainingTime, 0u);
    // The return code 41 is cleared along with the quota fields, so it must be read before the
    // reset if it is still needed.
    EXPECT_EQ(cloud.nattRetCode, 0);
}

}  // namespace
