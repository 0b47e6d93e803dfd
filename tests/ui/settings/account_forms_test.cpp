// The account and device-option forms' rules as tables (account, durations, RereDizi, log
// entries, Base64 in either alphabet, the HTTP notification command), and the factory-account
// form on a window handing its account to the warning's account change.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "app/AddrItem.h"
#include "app/DefaultAccount.h"
#include "app/DeviceSession.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Window.h"
#include "account_form_support.h"
#include "tests/app/session_support.h"
#include "ui/settings/AccountFormRules.h"
#include "ui/settings/AccountTableViewController.h"
#include "ui/settings/CheckListController.h"

namespace {

using namespace settings;

// Each row gives the four arguments of checkAccountChange and the alert it must return, where
// nullopt means the change may go on. The user is judged first, then the password, then the
// confirmation. So "admin" as the user under the strict rules gets the user name's alert, while
// "abcdef" with the password "admin" gets the password's. Only without the strict rules does the
// factory pair reach its own "Invalid data!".
TEST(AccountFormRules, AccountChecksInOrder) {
    const std::string user = std::string("The <") + "Username" + "> is invalid!";
    const std::string pwd = "The <Password> is invalid!", confirm = "The <Confirm Password> is invalid!";
    struct Case {
        const char* what;
        bool strict;
        std::string user, password, confirm;
        std::optional<std::string> alert;
    } cases[] = {
        {"one letter passes without the strict rules", false, "a", "p", "p", std::nullopt},
        {"empty user", false, "", "p", "p", user},
        {"32 characters", false, std::string(32, 'u'), "p", "p", user},
        {"five letters refused when strict", true, "abcde", "Passw0rd!", "Passw0rd!", user},
        {"six letters accepted when strict", true, "abcdef", "Passw0rd!", "Passw0rd!", std::nullopt},
        {"the factory user refused in any case", true, "AdMiN", "Passw0rd!", "Passw0rd!", user},
        {"the factory user passes without the strict rules", false, "admin", "other", "other", std::nullopt},
        {"the factory word as user and password", false, "admin", "admin", "admin", "Invalid data!"},
        {"a weak password when strict", true, "abcdef", "password", "password", pwd},
        {"the factory word as a password is only a weak one", true, "abcdef", "admin", "admin", pwd},
        {"empty confirmation", false, "user", "p", "", confirm},
        {"different confirmation", true, "abcdef", "Passw0rd.", "Passw0rd,", "Password do not match!"},
    };
    // The row's text goes into the failure message, because every row fails on this same line.
    for (const Case& c : cases)
        EXPECT_EQ(checkAccountChange(c.user, c.password, c.confirm, c.strict), c.alert) << c.what;
}

// The candidate is the whole text the field would hold after the edit, and the replacement is only
// the piece put in. Return is let through before the length counts: the row with 40 characters
// passes because its replacement is a line break, while 32 characters with an ordinary letter are
// refused. The accented letter in the paste row is two bytes outside ASCII and is refused even by
// the ordinary set.
TEST(AccountFormRules, AccountTyping) {
    struct Case {
        const char* what;
        std::string candidate, replacement;
        bool strict, allowed;
    } cases[] = {
        {"letters", "ab", "b", true, true},
        {"'?' outside the strict set", "a?", "?", true, false},
        {"'?' in the ordinary set", "a?", "?", false, true},
        {"a paste is checked whole", "ab\xC3\xA9", "b\xC3\xA9", false, false},
        {"31 characters", std::string(31, 'x'), "x", false, true},
        {"32 characters", std::string(32, 'x'), "x", false, false},
        {"Return", std::string(40, 'x'), "\n", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(accountTypingAllowed(c.candidate, c.replacement, c.strict), c.allowed) << c.what;
}

// Typing and applying are separate questions. An empty field must be allowed while the user edits,
// yet it gives no value to apply, and "00012" likewise can be typed but not applied. The upper
// bound is 1800 for both. The twenty-digit text doesn't fit even a 64-bit integer, so it has to be
// refused rather than wrapped into the range.
TEST(AccountFormRules, Durations) {
    struct Case {
        std::string text;
        bool typed;
        std::optional<int> applied;
    } cases[] = {
        {"0", true, 0},        {"1800", true, 1800},  {"1801", false, std::nullopt}, {"", true, std::nullopt},
        {"-1", false, std::nullopt}, {"-", false, std::nullopt}, {"00012", true, std::nullopt}, {"7a", false, std::nullopt},
        {"99999999999999999999", false, std::nullopt},
    };
    for (const Case& c : cases) {
        // The text itself labels the failure; for the empty row the label is empty too.
        EXPECT_EQ(durationTypingAllowed(c.text), c.typed) << c.text;
        EXPECT_EQ(durationValue(c.text), c.applied) << c.text;
    }
    // The command number comes first, then the two arguments in the order they are passed, joined
    // by '&'.
    EXPECT_EQ(alarmOutCommand(1, 0), "16&1&0");
    // The four arguments land in the text in the order they are passed: door state, door duration,
    // exit state, sensor state. Two neighbours swapped in the call would still compile where their
    // types agree, so the whole text is compared.
    EXPECT_EQ(accessControlCommand("N.C.", 30, "Low", "OFF"),
              "24&Misc.External.AccessControl.Door.Active=N.C.&Misc.External.AccessControl.Door.Duration=30"
              "&Misc.External.AccessControl.Exit.Active=Low&Misc.External.AccessControl.Sensor.Active=OFF");
    // The segment is found whatever the case of the value, so "n.c." selects the same segment as
    // the "N.C." written in the command above. An empty value falls back to the first segment.
    EXPECT_EQ(doorSegment("n.c."), 1);
    EXPECT_EQ(doorSegment(""), 0);
    EXPECT_EQ(exitSegment("HIGH"), 1);
    EXPECT_EQ(exitSegment("low"), 0);
    // A word that is neither high nor low selects the third segment, unlike the door, whose empty
    // value selects the first.
    EXPECT_EQ(exitSegment("whatever"), 2);
}

// The three fields are checked and stored one after the other, and the first refusal stops the
// run. With a bad ID the new URL "u" is therefore already in the record, while the ID and token
// keep their old values. Empty input isn't a refusal: it clears the record's field, and the
// command still names the key with nothing after the '='.
TEST(AccountFormRules, RereDiziChecksStoreWhatPassedAndNeverSendABadToken) {
    struct Case {
        const char* what;
        std::string url, id, token;
        std::optional<std::string> alert;
        // What the record must hold afterwards, also for the rows that end in an alert.
        RereDizi stored;
        std::string command;  // when sent
    } cases[] = {
        {"all empty: sent empty, absent in the record", "", "", "", std::nullopt, {},
         "17&Notification.RereDizi.Device.URL=&Notification.RereDizi.Device.ID=&Notification.RereDizi.Device.Token="},
        {"all set", "https://n.example.net/x", "dev-2", "a.b:c/d", std::nullopt,
         {"https://n.example.net/x", "dev-2", "a.b:c/d"},
         "17&Notification.RereDizi.Device.URL=https://n.example.net/x&Notification.RereDizi.Device.ID=dev-2"
         "&Notification.RereDizi.Device.Token=a.b:c/d"},
        {"129-character URL", std::string(129, 'u'), "x", "y", "The <URL> is invalid!", {"old", "old-id", "old-tok"}, ""},
        {"bad ID keeps the new URL", "u", "dev 2", "y", "The <Device ID> is invalid!", {"u", "old-id", "old-tok"}, ""},
        {"65-character ID", "u", std::string(65, 'i'), "y", "The <Device ID> is invalid!", {"u", "old-id", "old-tok"}, ""},
        {"token off its pattern is not sent", "u", "i", "tok en", "The <Device Token> is invalid!",
         {"u", "i", "old-tok"}, ""},
        {"513-character token", "u", "i", std::string(513, 't'), "The <Device Token> is invalid!", {"u", "i", "old-tok"}, ""},
    };
    for (const Case& c : cases) {
        // The record starts with old values in every row, so a field left alone can be told from
        // one that was overwritten or cleared.
        RereDizi stored{"old", "old-id", "old-tok"};
        EXPECT_EQ(applyRereDizi(c.url, c.id, c.token, stored), c.alert) << c.what;
        EXPECT_EQ(stored.url, c.stored.url) << c.what;
        EXPECT_EQ(stored.id, c.stored.id) << c.what;
        EXPECT_EQ(stored.token, c.stored.token) << c.what;
        // The command is built from the stored record, not from the typed text, and only after all
        // three checks passed. Rows with an alert leave their command empty, and it is never
        // compared.
        if (!c.alert) EXPECT_EQ(rereDiziCommand(stored), c.command) << c.what;
    }
    // The characters '&' and '=' are refused while typing because they separate the keys and
    // values of the command, so a value holding one would be read as a further field.
    EXPECT_FALSE(rereDiziTypingAllowed(1001, "a&b"));
    EXPECT_FALSE(rereDiziTypingAllowed(1001, "a=b"));
    // Field 2 stops at 64 characters, the bound the ID check above uses, and field 102 stops at
    // 512, the token's bound. Typing and applying have to agree on these numbers, or a text could
    // be typed that is then refused.
    EXPECT_TRUE(rereDiziTypingAllowed(2, std::string(64, 'i')));
    EXPECT_FALSE(rereDiziTypingAllowed(2, std::string(65, 'i')));
    EXPECT_TRUE(rereDiziTypingAllowed(102, std::string(512, 't')));
    EXPECT_FALSE(rereDiziTypingAllowed(102, std::string(513, 't')));
}

// An entry is cut at '&' and each part at '='. A part counts only when it gives exactly a key and
// a value, so "Name=a=b" leaves the name empty instead of storing "a". Times are written in UTC: 0
// becomes 1970-01-01 00:00:00, and a number that can't be read leaves the time empty.
TEST(AccountFormRules, LogEntries) {
    struct Case {
        const char* what;
        std::string text;
        bool face;
        // In the rows the members stand in this order: name, time, plate, card, list, whether
        // there is a photo, whether it is a card event.
        LogEntry expected;
    } cases[] = {
        {"plate", "EventID=1&Timestamp=1765965600&Name=Carl&Plate=AB123&List=WHITE&Photo=p1.jpg", false,
         {"Carl", "2025-12-17 10:00:00", "AB123", "", "WHITE", true, false}},
        {"keys in lower case", "timestamp=0&name=Ann&plate=X1&list=black", false,
         {"Ann", "1970-01-01 00:00:00", "X1", "", "black", false, false}},
        {"face card event, its photo under PhotoF", "Name=Bo&Card=1001&EventType=card&PhotoF=b.jpg&Photo=s.jpg", true,
         {"Bo", "", "", "1001", "", true, true}},
        {"a face entry with only the small photo has none", "Name=Bo&Photo=s.jpg", true, {"Bo", "", "", "", "", false, false}},
        {"parts that do not split in two are skipped", "Name&Name=a=b&=&Plate=P&&List=", false,
         {"", "", "P", "", "", false, false}},
        {"a timestamp that is no number", "Timestamp=12ab&Timestamp=99999999999999999999", false, {}},
    };
    for (const Case& c : cases) {
        // The flag decides which key counts as the photo: Photo for plate entries, PhotoF for face
        // entries.
        const LogEntry e = parseLogEntry(c.text, c.face);
        EXPECT_EQ(e.name, c.expected.name) << c.what;
        EXPECT_EQ(e.time, c.expected.time) << c.what;
        EXPECT_EQ(e.plate, c.expected.plate) << c.what;
        EXPECT_EQ(e.card, c.expected.card) << c.what;
        EXPECT_EQ(e.list, c.expected.list) << c.what;
        EXPECT_EQ(e.hasPhoto, c.expected.hasPhoto) << c.what;
        EXPECT_EQ(e.cardEvent, c.expected.cardEvent) << c.what;
    }
}

// The variant writes '*' for '+', '-' for '/' and '_' for the pad '='. Either alphabet is
// accepted, but a text that mixes them, such as one with both '*' and '/', is refused, as are a
// missing pad and a space. Empty text is valid and gives empty bytes, which is not the same as
// nullopt.
TEST(AccountFormRules, Base64InEitherAlphabet) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"YSsvPWI=", "a+/=b"},          // standard
        {"YSsvPWI_", "a+/=b"},          // the variant's pad
        {"*-*-*v4_", "\xfb\xff\xbf\xfa\xfe"},  // the variant's alphabet and pad
        {"aGk=", "hi"},
        {"aGk", std::nullopt},          // standard without its pad
        {"YS*/PWI=", std::nullopt},     // both alphabets at once
        {"YS s", std::nullopt},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeEitherBase64(c.text), c.bytes) << c.text;
    // What the encoder writes must come back unchanged through the decoder. The inputs include
    // lengths with and without a pad, the empty string and bytes that aren't valid UTF-8.
    for (const std::string bytes : {"a+/=b", "", "\xff\xfe\xfd", "x+y/z=w Ünïcode"})
        EXPECT_EQ(decodeEitherBase64(encodeBase64Variant(bytes)), bytes) << bytes;
    // The 24 bits of these three bytes split into the six-bit values 62, 63, 62, 63, the two
    // places where the alphabets differ, so the result shows both replaced characters and no pad.
    EXPECT_EQ(encodeBase64Variant("\xfb\xff\xbf"), "*-*-");
}

// The device's HTTP values as a lookup.
std::function<std::optional<std::string>(const std::string&)> values(std::map<std::string, std::string> kv) {
    // The map is captured by copy because the returned function outlives the parameter; a
    // reference would dangle. A missing key gives nullopt, which the form can tell from a key with
    // an empty value.
    return [kv](const std::string& key) -> std::optional<std::string> {
        const auto it = kv.find(key);
        return it == kv.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

// Each row loads a fresh edit from this one set of device values, changes it as a user would and
// compares the command built from it. The post data arrives in standard Base64, "YSsvPWI=", and
// leaves in the variant, "YSsvPWI_". The missing password is sent as an empty value. Plate events
// use command 19 and the LPRAlias keys, face events command 21 and the FRAlias keys.
TEST(AccountFormRules, HttpCommands) {
    const std::map<std::string, std::string> device = {
        {"Notification.HTTP.MethodList", "GET;POST"},
        {"Notification.HTTP.Method", "post"},
        {"Notification.HTTP.PostData", "YSsvPWI="},
        {"Notification.HTTP.URL", "http://192.0.2.7/ev"},
        {"Notification.HTTP.Username", "u"},
        {"Notification.HTTP.LPRAlias.AliasList", "LicensePlate;Plate;Time"},
        {"Notification.HTTP.LPRAlias.Parameters", "LicensePlate;Time"},
        {"Notification.HTTP.LPRAlias.LicensePlate", "lp"},
        {"Notification.HTTP.LPRAlias.Time", " t "},
        {"Notification.HTTP.FRAlias.Parameters", "Name"},
    };
    struct Case {
        const char* what;
        bool face;
        // The edit made between loading and building; left empty when the device's values go out
        // as they came.
        std::function<void(HttpEdit&)> change;
        // Exactly one of the two is filled in each row, and a refused edit must leave the command
        // empty. A command of "*" stands for any text that isn't empty.
        std::string command, error;
    } cases[] = {
        {"POST (any case) with its data and aliases, values trimmed", false, {},
         "19&action=set&Notification.HTTP.Method=post&Notification.HTTP.PostData=YSsvPWI_"
         "&Notification.HTTP.URL=http://192.0.2.7/ev&Notification.HTTP.Username=u&Notification.HTTP.Password="
         "&Notification.HTTP.LPRAlias.Parameters=LicensePlate;Time&Notification.HTTP.LPRAlias.LicensePlate=lp"
         "&Notification.HTTP.LPRAlias.Time=t",
         ""},
        {"GET sends no post data; no aliases, an empty list", false,
         [](HttpEdit& e) {
             // With GET the loaded post data stays in the edit but is left out of the command.
             e.editMethod = "GET";
             e.removeAlias(0);
             // The first removal moved Time up to index 0, so the same index now takes the last
             // alias away.
             e.removeAlias(0);
         },
         "19&action=set&Notification.HTTP.Method=GET&Notification.HTTP.URL=http://192.0.2.7/ev"
         "&Notification.HTTP.Username=u&Notification.HTTP.Password=&Notification.HTTP.LPRAlias.Parameters=",
         ""},
        {"POST without data carries an empty value", false, [](HttpEdit& e) { e.editPostData.reset(); },
         "19&action=set&Notification.HTTP.Method=post&Notification.HTTP.PostData=&Notification.HTTP.URL=http://192.0.2.7/ev"
         "&Notification.HTTP.Username=u&Notification.HTTP.Password=&Notification.HTTP.LPRAlias.Parameters=LicensePlate;Time"
         "&Notification.HTTP.LPRAlias.LicensePlate=lp&Notification.HTTP.LPRAlias.Time=t",
         ""},
        {"766 bytes of post data go", false, [](HttpEdit& e) { e.editPostData = std::string(766, 'd'); }, "*", ""},
        {"767 bytes are refused", false, [](HttpEdit& e) { e.editPostData = std::string(767, 'd'); }, "",
         "The <POST Data> is invalid!"},
        {"an alias of three spaces", false, [](HttpEdit& e) { e.dicEditAlias["Time"] = "   "; }, "",
         "The <Time> is invalid!"},
        {"an alias without a value", true, {}, "", "The <Name> is invalid!"},
        {"face events: an alias added and typed", true,
         [](HttpEdit& e) {
             // Without a method the command carries neither the method nor the post data, though
             // the device reported both.
             e.editMethod.reset();
             e.httpAliasParams.reset();
             // Appending has to work from an absent list, which then holds just "Name" with no
             // leading separator.
             e.appendAlias("Name");
             // Without this value the edit would be refused, as in the row before, because a
             // chosen alias must have one.
             e.dicEditAlias["Name"] = "who";
         },
         "21&action=set&Notification.HTTP.URL=http://192.0.2.7/ev&Notification.HTTP.Username=u"
         "&Notification.HTTP.Password=&Notification.HTTP.FRAlias.Parameters=Name&Notification.HTTP.FRAlias.Name=who",
         ""},
    };
    for (const Case& c : cases) {
        HttpEdit edit;
        edit.load(c.face, values(device));
        // Calling an empty std::function throws, and some rows have no change.
        if (c.change) c.change(edit);
        const HttpCommand built = httpCommand(edit);
        EXPECT_EQ(built.error, c.error) << c.what;
        // The row with 766 bytes checks only that the limit lets the data through, since its
        // encoded text is too long to be spelled out here.
        if (c.command == "*") EXPECT_FALSE(built.command.empty()) << c.what;
        else EXPECT_EQ(built.command, c.command) << c.what;
    }
}

// "Plate" is also the tail of "LicensePlate", so removal has to work on whole entries. Cutting the
// text "Plate" out of "LicensePlate;Plate;Time" would damage the first entry instead of leaving
// "LicensePlate;Time". An index past the end changes nothing.
TEST(AccountFormRules, RemovingAnAliasLeavesTheOthersWhole) {
    struct Case {
        std::string chosen;
        size_t removed;
        std::optional<std::string> left;
    } cases[] = {
        {"LicensePlate;Plate;Time", 1, "LicensePlate;Time"},
        {"Plate;LicensePlate", 0, "LicensePlate"},
        {"Plate", 0, std::nullopt},
        {"A;B", 0, std::nullopt},  // what is left is shorter than two characters
        {"A;B", 5, "A;B"},
    };
    for (const Case& c : cases) {
        HttpEdit edit;
        edit.httpAliasParams = c.chosen;
        // Every chosen alias gets a value, so the check below can see that removal takes the value
        // along with the name.
        for (const std::string& alias : edit.chosen()) edit.dicEditAlias[alias] = alias + "-value";
        // The name is read before the removal, since the index names another entry or none
        // afterwards. For an index past the end it stays empty, and no alias has an empty name.
        const std::string gone = c.removed < edit.chosen().size() ? edit.chosen()[c.removed] : "";
        edit.removeAlias(c.removed);
        EXPECT_EQ(edit.httpAliasParams, c.left) << c.chosen;
        EXPECT_EQ(edit.dicEditAlias.count(gone), 0u) << c.chosen;
    }
    // An edit without a method has four sections; choosing POST adds a fifth, as the form's test
    // below shows.
    EXPECT_EQ(httpSections(HttpEdit{}).size(), 4u);
    // The rules go by the field's number: 1000 takes '=' and '&', 1001 refuses '='. The length
    // bounds differ as well, with 32 characters too many for 2000 and 129 too many for 1000.
    EXPECT_TRUE(httpTypingAllowed(1000, "a=b&c", "=b&c"));
    EXPECT_FALSE(httpTypingAllowed(1001, "a=b", "="));
    EXPECT_FALSE(httpTypingAllowed(2000, std::string(32, 'v'), "v"));
    EXPECT_FALSE(httpTypingAllowed(1000, std::string(129, 'v'), "v"));
}

// --- The forms on a window.

using FormOnWindow = accounttest::FormWindow;

// The whole path on a window: the fields are typed into, Apply checks them, and an accepted
// account goes through the flow into the session's pending account. A refused one shows its alert
// and must leave the pending account empty.
TEST_F(FormOnWindow, FactoryAccountFormHandsTheAccountToTheChange) {
    auto host = std::make_shared<testsupport::TestHost>();
    DeviceSession session(host, nullptr);
    // Declared after the session it works on, so it is destroyed first.
    DefaultAccountFlow flow(session, std::make_shared<AccountWarningScreens>());
    struct Case {
        const char* what;
        bool strict;
        std::string user, password, confirm;
        std::string alert;  // empty: handed over
    } cases[] = {
        {"one letter", false, "a", "p", "p", ""},
        {"five letters when strict", true, "abcde", "Passw0rd!", "Passw0rd!", "The <Username> is invalid!"},
        {"six letters when strict", true, "abcdef", "Passw0rd!", "Passw0rd!", ""},
        {"the factory word as user when strict", true, "ADMIN", "Passw0rd!", "Passw0rd!", "The <Username> is invalid!"},
        {"confirmation differs", false, "owner", "pw1", "pw2", "Password do not match!"},
    };
    for (const Case& c : cases) {
        // Cleared for each row, otherwise a refused row would find the account accepted by an
        // earlier one.
        session.setPendingAccount({});
        auto form = kit::make<AccountTableViewController>(0);
        form->accountFlow = &flow;
        show(form);
        // The strict rules come from the entry's flag. Rows without them set no entry at all,
        // which the form must cope with.
        if (c.strict) {
            auto item = std::make_shared<AddrItem>();
            item->bEncryptAuth = 1;
            form->setCurItem(item);
            // The entry adds the section with the tips, so the layout is brought up to date before
            // the fields are typed into.
            window->layoutIfNeeded();
        }
        EXPECT_EQ(form->numberOfSections(*form->table()), c.strict ? 2 : 1) << c.what << ": the tips show when strict";
        // The helper returns what the field holds afterwards, so equality means that nothing was
        // refused while typing. Even "abcde" and "ADMIN" can be typed under the strict rules; only
        // Apply turns them down.
        EXPECT_EQ(type(*form, 1000, c.user), c.user) << c.what;
        EXPECT_EQ(type(*form, 1001, c.password), c.password) << c.what;
        EXPECT_EQ(type(*form, 1002, c.confirm), c.confirm) << c.what;
        form->applyAction();
        EXPECT_EQ(alertText(*form), c.alert) << c.what;
        const app::PendingAccount pending = session.pendingAccount();
        EXPECT_EQ(std::string(pending.chActModifyUser), c.alert.empty() ? c.user : "") << c.what;
        EXPECT_EQ(std::string(pending.chActModifyPwd), c.alert.empty() ? c.password : "") << c.what;
        form->closeAlertView();
        // Handing over the account can leave workers running. The loop gives them about two
        // seconds at most, 2000 rounds of one millisecond, and keeps the main run loop going
        // meanwhile so that work posted to it gets done. The next row then starts with nothing
        // left over.
        for (int i = 0; i < 2000 && session.runningWorkers() > 0; ++i) {
            kit::RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One more run for what a worker posted just before it ended.
        kit::RunLoop::main().runUntilIdle();
    }
}

// A refused edit leaves the field as it was, so the helper returns the earlier "abc" and not the
// new text. The same "a?b" passes before the entry is set and fails after it, which shows that the
// rules are looked up at each edit and not fixed when the form opens.
TEST_F(FormOnWindow, FactoryAccountFieldsRefuseWhatTheDeviceRefuses) {
    auto form = kit::make<AccountTableViewController>(0);
    show(form);
    EXPECT_EQ(type(*form, 1000, "a?b"), "a?b") << "'?' is allowed without the strict rules";
    auto item = std::make_shared<AddrItem>();
    item->bEncryptAuth = 1;
    form->setCurItem(item);
    window->layoutIfNeeded();
    EXPECT_EQ(type(*form, 1000, "abc"), "abc");
    EXPECT_EQ(type(*form, 1000, "a?b"), "abc") << "and refused with them";
    // One character over the limit of 31, so the earlier text stays here as well.
    EXPECT_EQ(type(*form, 1000, std::string(32, 'u')), "abc");
    // The tips name the factory user the device refuses.
    auto tips = form->cellForRow(*form->table(), {1, 0});
    std::vector<std::string> lines;
    // The tips are recognised by their leading star, which leaves out other labels and views in
    // the cell.
    for (const auto& v : tips->contentView().subviews())
        if (auto* label = dynamic_cast<kit::Label*>(v.get()); label && label->text().starts_with("*"))
            lines.push_back(label->text());
    // Stops the test here if a line is missing, because the next checks index into the list.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "*Username must be at least 6 characters long excluding 'admin'.");
    EXPECT_EQ(lines[2], "*Special character: .,_~!@$%^[]*+=()");
    // Cancel marks the entry and ends the change.
    form->cancelAction();
    EXPECT_TRUE(item->bCancelLogin);
}

// Two choice lists work on the same form but write at different moments: the method list when it
// leaves the screen, the alias list at the tap. The expected values follow the edit step by step,
// so the order of the calls matters.
TEST_F(FormOnWindow, HttpChoiceListsEditTheForm) {
    auto form = kit::make<AccountTableViewController>(5);
    show(form);
    // As the device would have answered.
    form->httpEdit.httpMethodList = "GET;POST;PUT";
    form->httpEdit.editMethod = "put";
    form->httpEdit.httpAliasList = "LicensePlate;Plate;Time";
    form->httpEdit.httpAliasParams = "Plate";
    // The values were put straight into the edit, so the table has to be told to build its rows
    // again.
    form->table()->reloadData();
    // Three methods: a text and a detail button instead of the segments.
    auto method = form->cellForRow(*form->table(), {0, 0});
    EXPECT_EQ(method->detailTextLabel().text(), "put");
    ASSERT_TRUE(method->accessoryView());

    auto methods = kit::make<CheckListController>();
    methods->dataKind = 26;
    methods->accountParentView = form;
    // Asking for the view loads it, and that reads the entries and the current choice from the
    // form; the kind and the form must be set before.
    methods->view();
    EXPECT_EQ(methods->entries(), (std::vector<std::string>{"GET", "POST", "PUT"}));
    EXPECT_EQ(methods->lastIndex, 2) << "the current method, in any case";
    methods->selectRow(1);
    EXPECT_EQ(form->curHttpMethod(), "put") << "written on leaving";
    methods->viewWillDisappear(false);
    EXPECT_EQ(form->curHttpMethod(), "POST");
    // One section more than the four of an edit without POST.
    EXPECT_EQ(form->numberOfSections(*form->table()), 5) << "POST Data appears";

    auto aliases = kit::make<CheckListController>();
    aliases->dataKind = 29;
    aliases->accountParentView = form;
    aliases->view();
    // Only aliases not yet chosen are offered: the device's three without "Plate".
    EXPECT_EQ(aliases->entries(), (std::vector<std::string>{"LicensePlate", "Time"}));
    aliases->selectRow(1);
    // Row 1 of the offered list is Time, and it is added at the end without waiting for the list
    // to leave.
    EXPECT_EQ(form->httpEdit.httpAliasParams, "Plate;Time");
    // One offered alias left: the add button appends it at once.
    form->aliasAddAction();
    EXPECT_EQ(form->httpEdit.httpAliasParams, "Plate;Time;LicensePlate");
    // The button's number counts from 3000, so this one removes index 0, which is "Plate".
    form->aliasRemoveAction(3000);
    EXPECT_EQ(form->httpEdit.httpAliasParams, "Time;LicensePlate");
}

// The current value is matched to its row whatever its case, while the text written is the entry's
// own spelling: "scrollup" marks row 1, and a tap on row 0 writes "ScrollLeft". For the intervals
// the rows go up in steps of 50, so 150 marks row 2 and row 9 writes 500.
TEST(OptionChoiceLists, ConfigurationValuesAreWrittenOnLeaving) {
    struct Owner : CheckListOptionOwner {
        std::optional<unsigned> faceInterval() override { return 150; }
        void setTimeInterval(int v) override { written = std::to_string(v); }
        std::string lprLevel() override { return "middle"; }
        void setLPRLevel(const std::string& v) override { written = v; }
        std::string ledActionList() override { return "ScrollLeft;ScrollUp;Static"; }
        std::string getLedActionValue() override { return "scrollup"; }
        void setLedActionValue(const std::string& v) override { written = v; }
        std::string getCurrentList() override { return "BLACK"; }
        void setCurrentList(const std::string& v) override { written = v; }
        // All four setters write here, the interval as text, so one table can check every kind.
        std::string written;
    };
    struct Case {
        int kind;
        std::vector<std::string> entries;
        int marked, tap;
        std::string written;
    } cases[] = {
        {24, {"50", "100", "150", "200", "250", "300", "350", "400", "450", "500"}, 2, 9, "500"},
        {25, {"NORMAL", "MIDDLE", "HIGH"}, 1, 2, "HIGH"},
        {30, {"ScrollLeft", "ScrollUp", "Static"}, 1, 0, "ScrollLeft"},
        {31, {"White", "Black", "Visitor"}, 1, 2, "Visitor"},
    };
    for (const Case& c : cases) {
        auto owner = std::make_shared<Owner>();
        auto list = kit::make<CheckListController>();
        list->dataKind = c.kind;
        list->optionParentView = owner;
        list->view();
        EXPECT_EQ(list->entries(), c.entries) << c.kind;
        EXPECT_EQ(list->lastIndex, c.marked) << c.kind;
        list->selectRow(c.tap);
        // The owner is new for each row, so an empty text proves that the tap alone wrote nothing.
        EXPECT_EQ(owner->written, "") << c.kind << ": nothing until the list leaves";
        list->viewWillDisappear(false);
        EXPECT_EQ(owner->written, c.written) << c.kind;
    }
    // The LED actions' own titles.
    auto list = kit::make<CheckListController>();
    list->dataKind = 30;
    list->optionParentView = std::make_shared<Owner>();
    list->view();
    // The title is spaced for reading, while the value written stays "ScrollLeft".
    EXPECT_EQ(list->cellForRow(*list->table(), {0, 0})->textLabel().text(), "Scroll Left");
    // Without a list, nothing is offered and nothing is written.
    auto empty = kit::make<CheckListController>();
    // The plain owner's defaults report no actions, so the list has no rows and leaving it must
    // cope with no choice.
    auto owner = std::make_shared<CheckListOptionOwner>();
    empty->dataKind = 30;
    empty->optionParentView = owner;
    empty->view();
    EXPECT_TRUE(empty->entries().empty());
    empty->viewWillDisappear(false);
}

}  // namespace
