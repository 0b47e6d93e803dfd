// Notification payloads, the acceptance rules and launch requests.
#include <gtest/gtest.h>

#include "app/AppPushNotify.h"

namespace {

// A stand-in for the strings table: known keys get a text, others answer themselves.
std::string testLocalize(std::string_view key) {
    // The placeholder takes the first entry of loc-args. When a payload has none, it stays in the
    // text as it is.
    if (key == "Motion detected") return "Motion on %@";
    if (key == "Disk full") return "The disk is full";
    // Mixes three kinds of sequence: the doubled percent sign becomes a single one, the
    // placeholder takes the argument, and the rest must come out unchanged. With the argument A
    // the result is "100% sure, %d%s%n A".
    if (key == "Percent") return "100%% sure, %d%s%n %@";
    return std::string(key);
}

// Applies a payload on top of an existing record and returns the result. Passing an earlier record
// shows which fields carry over; leaving it out starts from the defaults. A text that does not
// parse fails the test and leaves the record as it was.
AppPushNotify parse(const char* text, AppPushNotify start = {}) {
    auto payload = app::parsePayloadText(text);
    EXPECT_TRUE(payload) << text;
    if (payload) app::parseNotification(*payload, start, &testLocalize);
    return start;
}

// Letter case is ignored but the whole value must match, so a trailing blank or an added digit is
// enough to miss. Every value without a match falls back to 2, the same code as Message, so code 2
// alone does not prove that a message came in.
TEST(Notification, PlayValuesGiveActions) {
    struct Case {
        const char* play;
        int action;
    } cases[] = {{"Live", 0},         {"LIVE", 0},          {"DownloadPlayBack", 1}, {"Message", 2},
                 {"Upgrade", 3},      {"Cloud-ONLINE", 4},  {"cloud-offline", 5},    {"cloud-sync", 6},
                 {"Cloud-SYNC2", 2},  {"", 2},              {"Live ", 2}};
    for (const auto& c : cases) EXPECT_EQ(app::actionForPlayValue(c.play), c.action) << c.play;
}

// Keys match in any letter case, numbers may arrive as text, and unknown members are passed over.
TEST(Notification, PayloadFields) {
    const auto n = parse(R"({"MAC":"00:11:22:33:44:55","channel":"3","KIND":"force","SERVER":"1700000000123",
                            "PLAY":"DownloadPlayBack","guard":"FORCE_OFF","Version":"2.1.7",
                            "ServerFrom":"push.example:8080","unknown":{"x":1}})");
    EXPECT_EQ(n.macAddr, "00:11:22:33:44:55");
    EXPECT_EQ(n.channel, 3);
    EXPECT_TRUE(n.forceShow);
    EXPECT_TRUE(n.forceOff);
    // The value is far beyond 32 bits, so the field and the conversion from text both need a
    // 64-bit type.
    EXPECT_EQ(n.lServerTime, 1700000000123);
    EXPECT_EQ(n.action, 1);
    EXPECT_EQ(n.fwVersion, "2.1.7");
    // ServerFrom is split at the colon: "push.example:8080" gives the host here and the port
    // below.
    EXPECT_EQ(n.smsServer, "push.example");
    EXPECT_EQ(n.smsPort, 8080);
}

// Without a colon only the host is replaced and the port stays what the record held: 80 in a new
// record, 9000 in the earlier one. What follows a second colon is dropped, so "h:81:extra" gives
// 81.
TEST(Notification, ServerFromWithoutAPortKeepsThePort) {
    EXPECT_EQ(parse(R"({"ServerFrom":"host"})").smsPort, 80) << "a new record";
    AppPushNotify earlier;
    earlier.smsPort = 9000;
    const auto n = parse(R"({"ServerFrom":"host"})", earlier);
    EXPECT_EQ(n.smsServer, "host");
    EXPECT_EQ(n.smsPort, 9000);
    EXPECT_EQ(parse(R"({"ServerFrom":"h:81:extra"})").smsPort, 81);
}

TEST(Notification, ARecordIsReusedAndSomeFieldsAreClearedEachTime) {
    AppPushNotify n = parse(R"({"MAC":"m","PLAY":"Message","SERVER":55,"ServerFrom":"s","KIND":"FORCE",
                               "aps":{"alert":{"loc-key":"Disk full"}},"CHANNEL":4})");
    EXPECT_EQ(n.lServerTime, 55);
    // A message without "SERVER" keeps the time; the per-payload texts and flags are cleared.
    n = parse(R"({"PLAY":"Message"})", n);
    EXPECT_EQ(n.lServerTime, 55);
    EXPECT_FALSE(n.macAddr);
    EXPECT_FALSE(n.smsServer);
    EXPECT_FALSE(n.pushMsg);
    EXPECT_FALSE(n.forceShow);
    EXPECT_EQ(n.channel, 4) << "kept until a payload sets it";
    EXPECT_EQ(n.alertMsg, "The disk is full") << "kept until a payload sets it";
    // Any other action without "SERVER" zeroes it.
    n = parse(R"({"PLAY":"Live"})", n);
    // The 55 survived two Message payloads and is lost here, because Live is another action and
    // brings no SERVER.
    EXPECT_EQ(n.lServerTime, 0);
}

TEST(Notification, AlertTexts) {
    // In the raw strings \n is a JSON escape that the parser turns into a line break, while in the
    // expected texts the C++ compiler does so. Both sides therefore compare real line breaks.
    struct Case {
        const char* name;
        const char* payload;
        // The text to display. Only the first line of loc-key is looked up and at most four lines
        // are kept: "Disk full" and a, b, c, d become "The disk is full" and a, b, c.
        std::optional<std::string> alert;
        // Holds loc-key as it came, with all its lines and before any lookup or argument. It stays
        // empty when the alert is plain text or absent.
        std::optional<std::string> pushMsg;
    } cases[] = {
        {"plain alert text", R"({"aps":{"alert":"Door opened %n %s"}})", "Door opened %n %s", {}},
        {"one line localised", R"({"aps":{"alert":{"loc-key":"Disk full"}}})", "The disk is full", "Disk full"},
        {"three lines", R"({"aps":{"alert":{"loc-key":"Disk full\nCam 1\n12:00"}}})", "The disk is full\nCam 1\n12:00",
         "Disk full\nCam 1\n12:00"},
        {"lines after the fourth dropped", R"({"aps":{"alert":{"loc-key":"Disk full\na\nb\nc\nd"}}})",
         "The disk is full\na\nb\nc", "Disk full\na\nb\nc\nd"},
        {"argument put in", R"({"aps":{"alert":{"loc-key":"Motion detected","loc-args":["Gate"]}}})", "Motion on Gate",
         "Motion detected"},
        {"argument order does not matter", R"({"aps":{"alert":{"loc-args":["Gate", "x"],"loc-key":"Motion detected"}}})",
         "Motion on Gate", "Motion detected"},
        {"no argument: the text as it is", R"({"aps":{"alert":{"loc-key":"Motion detected"}}})", "Motion on %@",
         "Motion detected"},
        {"format sequences from outside stay literal",
         R"({"aps":{"alert":{"loc-key":"%n%n%s%x %@","loc-args":["%n"]}}})", "%n%n%s%x %n", "%n%n%s%x %@"},
        {"a localised text with other sequences", R"({"aps":{"alert":{"loc-key":"Percent","loc-args":["A"]}}})",
         "100% sure, %d%s%n A", "Percent"},
        {"aps without alert", R"({"aps":{"sound":"x"}})", {}, {}},
        {"alert of another type", R"({"aps":{"alert":5}})", {}, {}},
        {"aps not an object", R"({"aps":"x"})", {}, {}},
    };
    for (const auto& c : cases) {
        // Each case starts from a new record, so an empty alert means that this payload set none,
        // not that an older one was cleared.
        const auto n = parse(c.payload);
        EXPECT_EQ(n.alertMsg, c.alert) << c.name;
        EXPECT_EQ(n.pushMsg, c.pushMsg) << c.name;
    }
}

// A member of the wrong type leaves its field at the default instead of rejecting the payload. For
// PLAY that means 2, the code for a value without a match.
TEST(Notification, ValuesOfUnexpectedTypesDoNotFail) {
    const auto n = parse(R"({"MAC":null,"CHANNEL":[1],"SERVER":{"a":1},"PLAY":7,"KIND":true,"ServerFrom":1.5})");
    EXPECT_FALSE(n.macAddr);
    EXPECT_EQ(n.channel, 0);
    EXPECT_EQ(n.lServerTime, 0);
    EXPECT_EQ(n.action, 2);
    EXPECT_FALSE(n.forceShow);
    // The channel is limited to the largest int instead of wrapping. The huge negative server time
    // is there to show that an out-of-range number does not stop the parse.
    EXPECT_EQ(parse(R"({"CHANNEL":99999999999,"SERVER":-1e30})").channel, 2147483647);
}

TEST(Notification, PayloadTextLimits) {
    EXPECT_FALSE(app::parsePayloadText("not json"));
    EXPECT_FALSE(app::parsePayloadText("[1,2]")) << "an array is no payload";
    EXPECT_FALSE(app::parsePayloadText("{\"a\":\"\xff\"}")) << "invalid UTF-8";
    EXPECT_FALSE(app::parsePayloadText(std::string(app::kMaxPayloadBytes + 1, ' ')));
    // Twenty arrays inside the object are too deep and ten are accepted, so the limit on nesting
    // lies between the two.
    std::string deep(20, '[');
    deep = "{\"a\":" + deep + std::string(20, ']') + "}";
    EXPECT_FALSE(app::parsePayloadText(deep));
    std::string fine = "{\"a\":" + std::string(10, '[') + std::string(10, ']') + "}";
    EXPECT_TRUE(app::parsePayloadText(fine));
    // Brackets inside strings do not count as nesting.
    EXPECT_TRUE(app::parsePayloadText("{\"a\":\"" + std::string(100, '[') + "\\\"\"}"));
}

// Both the key and the value ignore letter case, but the value must match in full, and "Message"
// used as a key does not count.
TEST(Notification, MessageTest) {
    struct Case {
        const char* payload;
        bool message;
    } cases[] = {{R"({"PLAY":"Message"})", true},  {R"({"play":"MESSAGE"})", true}, {R"({"PLAY":"Live"})", false},
                 {R"({"PLAY":"Messages"})", false}, {R"({"Message":"PLAY"})", false}, {R"({})", false}};
    for (const auto& c : cases) EXPECT_EQ(app::msgNotifyInfo(*app::parsePayloadText(c.payload)), c.message) << c.payload;
}

TEST(Notification, DescriptionIsCanonical) {
    // Each pair is one payload written two ways: the descriptions must be equal, so the second
    // is dropped as a repeat of the first.
    struct Case {
        const char* name;
        const char* first;
        const char* second;
    } cases[] = {
        {"member order and spacing", R"({ "b" : 1, "a":2 })", R"({"a":2,"b":1})"},
        {"nested member order", R"({"aps":{"alert":"x","badge":1}})", R"({"aps":{"badge":1,"alert":"x"}})"},
        {"escapes", R"({"MAC":"A\/B"})", R"({"MAC":"A/B"})"},
        {"number spelling", R"({"SERVER":1.5e3,"n":-0})", R"({"SERVER":1500,"n":0})"},
        {"a repeated member keeps its last value", R"({"PLAY":"Live","PLAY":"Message"})", R"({"PLAY":"Message"})"},
    };
    // Dropping repeats relies on equal descriptions, so they must depend on the parsed values and
    // not on the spelling: 1.5e3 and 1500 come out the same, and so do -0 and 0.
    for (const Case& c : cases)
        EXPECT_EQ(app::payloadDescription(*app::parsePayloadText(c.first)),
                  app::payloadDescription(*app::parsePayloadText(c.second)))
            << c.name;
    // Members are sorted at every depth, here a before b and c before d, while array elements keep
    // their order because it carries meaning. Blanks go, and the accented letter is written as its
    // two UTF-8 bytes, not as an escape.
    EXPECT_EQ(app::payloadDescription(*app::parsePayloadText(R"({ "b" : [1, {"d":true,"c":null}], "a":"é" })")),
              "{\"a\":\"\xC3\xA9\",\"b\":[1,{\"c\":null,\"d\":true}]}");
    EXPECT_NE(app::payloadDescription(*app::parsePayloadText(R"({"CHANNEL":1})")),
              app::payloadDescription(*app::parsePayloadText(R"({"CHANNEL":"1"})")))
        << "a number and a text are different payloads";
}

TEST(NotificationGate, DuplicateAndRateRules) {
    using namespace std::chrono_literals;
    // The steps share one state, so each expected result depends on the rows before it and the
    // rows can't be reordered on their own.
    struct Step {
        const char* name;
        const char* description;
        bool message;
        // The times need not rise from row to row. D comes at 302.5 s after a row at 310 s, which
        // shows that a dropped notification doesn't move the start of the interval.
        compat::Nanos at;
        app::NotifyGate gate;
    } steps[] = {
        {"first after launch", "A", false, 100s, app::NotifyGate::Accepted},
        {"same payload again", "A", false, 200s, app::NotifyGate::Duplicate},
        {"different, long after", "B", false, 300s, app::NotifyGate::Accepted},
        {"2.4 s later", "C", false, 302400ms, app::NotifyGate::TooSoon},
        {"the dropped one became the last", "C", false, 310s, app::NotifyGate::Duplicate},
        {"2.5 s after the last accepted", "D", false, 302500ms, app::NotifyGate::Accepted},
        {"a message 0.1 s later", "M1", true, 302600ms, app::NotifyGate::Accepted},
        {"another message 0.1 s later", "M2", true, 302700ms, app::NotifyGate::Accepted},
        {"an event 2.4 s after the message", "E", false, 305100ms, app::NotifyGate::TooSoon},
    };
    // Remembers the last description and the last accepted time separately. C is dropped at 302.4
    // s, 2.4 s after B, yet it becomes the last description and is a duplicate at 310 s. D is then
    // measured from B at 300 s and passes at exactly 2.5 s.
    app::NotifyRateState state;
    // Messages skip the interval but still restart it: M2 is accepted at 302.7 s, only 0.1 s after
    // M1, so E at 305.1 s is 2.4 s later and too soon.
    for (const auto& s : steps) EXPECT_EQ(app::gateNotification(state, s.description, s.message, s.at), s.gate) << s.name;
    // After a stay in the background the first one passes again.
    state.isFirstNotify = true;
    EXPECT_EQ(app::gateNotification(state, "F", false, 305200ms), app::NotifyGate::Accepted);
}

TEST(NotificationGate, WhoCanTakeIt) {
    struct Case {
        const char* name;
        // As the row names show, the values are tablet, animating, page number and document sheet
        // open. Page 14 on an animating tablet is accepted even with the sheet flag set, while the
        // sheet flag alone is enough to refuse on a phone.
        app::NotifyTarget target;
        bool take;
    } cases[] = {
        {"phone list", {false, false, 0, false}, true},
        {"media gallery", {false, false, 29, false}, false},
        {"check-list page", {false, false, 41, false}, false},
        {"document sheet open", {false, false, 0, true}, false},
        {"tablet animating, web page shown", {true, true, 14, true}, true},
        {"tablet animating, list shown", {true, true, 0, false}, false},
        {"tablet at rest", {true, false, 0, false}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(app::homeScreenCanTake(c.target), c.take) << c.name;
}

// --- Launch requests

TEST(LaunchRequest, Fields) {
    // One request covers both forms of time: PlayTime has padded numbers and an escaped blank,
    // EndTime has a one-digit month and day and a plain blank. Both must give whole dates.
    AppLaunchInfo info;
    ASSERT_TRUE(app::parseLaunchInfo("vistamoor://x?BrowserUrl=caller://back&IP=10.0.0.5&PORT=8080&username=admin&"
                                     "password=p w'd&method=playback&CH=3&PlayTime=2024-01-02%2003:04:05&"
                                     "EndTime=2024-1-2 3:14:15",
                                     info));
    EXPECT_EQ(info.launchUrl, "caller://back");
    EXPECT_EQ(info.ipAddr, "10.0.0.5");
    EXPECT_EQ(info.port, 8080);
    EXPECT_EQ(info.userName, "admin");
    EXPECT_EQ(info.password, "p w'd");
    EXPECT_EQ(info.action, 1);
    EXPECT_EQ(info.channel, 3);
    // The st_ fields come from PlayTime and the et_ fields from EndTime.
    EXPECT_EQ((std::vector<int>{info.st_year, info.st_month, info.st_day, info.st_hour, info.st_minute, info.st_second}),
              (std::vector<int>{2024, 1, 2, 3, 4, 5}));
    EXPECT_EQ((std::vector<int>{info.et_year, info.et_month, info.et_day, info.et_hour, info.et_minute, info.et_second}),
              (std::vector<int>{2024, 1, 2, 3, 14, 15}));
}

TEST(LaunchRequest, Rules) {
    struct Case {
        const char* name;
        const char* url;
        // Parsing succeeds only if the first part holds BrowserUrl. An empty value is still
        // accepted there, but the key in a later part is not.
        bool parsed;
        // Also run when parsing fails, to prove that a rejected request leaves the record
        // untouched. The "password=xIP=9" case shows that keys are looked for inside a part and in
        // a fixed order: IP is found first, takes the 9, and the password stays empty.
        std::function<bool(const AppLaunchInfo&)> check;
    } cases[] = {
        {"no BrowserUrl in the first part", "x://a&BrowserUrl=b&IP=1", false,
         [](const AppLaunchInfo& i) { return i.launchUrl.empty() && i.ipAddr.empty(); }},
        {"key letter case ignored", "browserurl=b&ip=1.2.3.4&Method=PLAYBACK", true,
         [](const AppLaunchInfo& i) { return i.launchUrl == "b" && i.ipAddr == "1.2.3.4" && i.action == 1; }},
        {"live by default", "BrowserUrl=b&method=live", true, [](const AppLaunchInfo& i) { return i.action == 0; }},
        {"parts without a key ignored", "BrowserUrl=b&junk&&=", true, [](const AppLaunchInfo& i) { return i.launchUrl == "b"; }},
        {"first key in the order wins", "BrowserUrl=b&password=xIP=9", true,
         [](const AppLaunchInfo& i) { return i.ipAddr == "9" && i.password.empty(); }},
        {"a partial time leaves zeros", "BrowserUrl=b&PlayTime=2024-05", true, [](const AppLaunchInfo& i) {
             // Reading stops where the text ends, so "2024-05" fills the year and month and leaves
             // the rest at zero. In the same way the broken escape ends a time after its day.
             return i.st_year == 2024 && i.st_month == 5 && i.st_day == 0 && i.st_hour == 0 && i.st_second == 0;
         }},
        {"an unreadable time is all zeros", "BrowserUrl=b&EndTime=soon", true,
         [](const AppLaunchInfo& i) { return i.et_year == 0 && i.et_second == 0; }},
        {"escaped blanks in a time", "BrowserUrl=b&PlayTime=2024-01-02%20%2003:04:05", true,
         [](const AppLaunchInfo& i) { return i.st_day == 2 && i.st_hour == 3 && i.st_second == 5; }},
        {"broken escapes stay", "BrowserUrl=b&PlayTime=2024-01-02%2 03:04:05", true,
         [](const AppLaunchInfo& i) { return i.st_day == 2 && i.st_hour == 0; }},
        {"no further parts", "BrowserUrl=", true, [](const AppLaunchInfo& i) { return i.launchUrl.empty(); }},
    };
    for (const auto& c : cases) {
        // A new record for each case, so that zeros and empty texts come from this request and not
        // from the one before.
        AppLaunchInfo info;
        EXPECT_EQ(app::parseLaunchInfo(c.url, info), c.parsed) << c.name;
        EXPECT_TRUE(c.check(info)) << c.name;
    }
}

// A file counts as an exchange file only with both the file scheme and an avz or xml ending, in
// any letter case. The very short inputs make sure that a text shorter than the scheme or without
// an ending is simply refused.
TEST(LaunchRequest, ExchangeFilesAndCallerNames) {
    struct Case {
        const char* url;
        bool exchange;
    } cases[] = {{"file:///inbox/book.avz", true}, {"FILE:///inbox/book.XML", true}, {"file:///inbox/book.zip", false},
                 {"http://x/book.xml", false},       {"file:", false},                   {"fi", false}};
    for (const auto& c : cases) EXPECT_EQ(app::isExchangeFileURL(c.url), c.exchange) << c.url;
    // Takes what follows the last dot: the whole name if there is no dot, and nothing if the dot
    // comes last.
    EXPECT_EQ(app::launchNameOf("com.example.viewer"), "viewer");
    EXPECT_EQ(app::launchNameOf("viewer"), "viewer");
    EXPECT_EQ(app::launchNameOf("com.example."), "");
}

// Actions 0, 1 and 3 open something by themselves. Action 2 is also the fallback for unknown PLAY
// values, so it needs a device address to open anything, whereas action 4 doesn't open even with
// one.
TEST(LaunchRequest, LaunchNotificationOpensSomething) {
    struct Case {
        int action;
        bool mac;
        bool open;
    } cases[] = {{0, false, true}, {1, false, true}, {3, false, true}, {2, false, false},
                 {2, true, true},  {4, true, false}, {6, false, false}};
    for (const auto& c : cases) {
        AppPushNotify n;
        n.action = c.action;
        // Only the presence of the address matters here, so the text itself can be anything.
        if (c.mac) n.macAddr = "m";
        EXPECT_EQ(app::isPushNotifyOpen(n), c.open) << c.action << c.mac;
    }
}

TEST(PushToken, TextForm) {
    std::vector<uint8_t> token(32);
    // Steps of 9 give bytes below and above 16, which checks the leading zero: 0, 9, 18 and 27
    // become 00, 09, 12 and 1b. From index 29 the product passes 255 and the cast keeps the low
    // byte.
    for (size_t i = 0; i < token.size(); ++i) token[i] = static_cast<uint8_t>(i * 9);
    const std::string text = app::tokenText(token);
    // Each byte takes two digits and the commas stand only between bytes: 32 * 2 + 31 = 95. For
    // 100 bytes the same sum gives 200 + 99 = 299.
    EXPECT_EQ(text.size(), 95u);
    EXPECT_EQ(text.substr(0, 12), "00,09,12,1b,");
    EXPECT_EQ(app::tokenText({}), "");
    EXPECT_EQ(app::tokenText(std::vector<uint8_t>(100, 0xAB)).size(), 299u) << "no fixed buffer to overrun";
}

}  // namespace
