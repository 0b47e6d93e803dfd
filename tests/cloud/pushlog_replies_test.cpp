// The push log's key, session id, request paths and reply decoding. The session ids are checked
// against what `md5sum` and `base64` make of the same text, so the check does not repeat the
// client's own code.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/PushLogReplies.h"
#include "tests/kit/test_peers.h"

namespace {

using namespace cloud;

// printf %s writes the text without a newline, so md5sum hashes exactly these bytes. cut keeps the
// 32 hex digits and drops the file name column, tr removes the line end so that base64 does not
// encode it, and -w0 keeps the result on one line. The text sits inside single quotes, so it must
// not contain one itself.
std::string shellSession(const std::string& text) {
    return testpeers::shellOutput("printf %s '" + text + "' | md5sum | cut -c1-32 | tr -d '\\n' | base64 -w0");
}

TEST(PushLogReplies, TheKeyIsAlwaysNineDigits) {
    const struct {
        // The key is the remainder by 900000000, brought to zero or above, plus 100000000. For
        // example 1804289383 leaves 4289383, which gives 104289383, and -1 wraps to 899999999,
        // which gives 999999999.
        long random;
        // Null where the value depends on how wide long is on the platform; such rows check only
        // the length and the lower bound.
        const char* key;
    } cases[] = {{0, "100000000"},         {1, "100000001"},         {899999999, "999999999"},
                 {900000000, "100000000"}, {1804289383, "104289383"}, {-1, "999999999"},
                 {LONG_MAX, nullptr},      {LONG_MIN, nullptr}};
    for (const auto& c : cases) {
        const std::string key = pushLogKey(c.random);
        ASSERT_EQ(key.size(), 9u) << c.random;
        // This compares text, which agrees with the numeric order only because both sides have
        // nine digits; the size check above has to come first.
        EXPECT_GE(key, "100000000") << c.random;
        if (c.key) {
            EXPECT_EQ(key, c.key) << c.random;
        }
    }
}

TEST(PushLogReplies, TheSessionIdIsTheBase64OfTheLowerHexDigestOfKeyAndReply) {
    const struct {
        const char* key;
        std::string reply;
        // Only the first line of the reply counts, without its CR or LF. A reply that is just a
        // line end still makes a session, from the key and "_" alone.
        std::string hashed;  // what the reply contributes
    } cases[] = {
        {"123456789", "42f59acac7bd", "42f59acac7bd"},
        {"100000000", "abc\nignored", "abc"},
        {"999999999", "line\r\n", "line"},
        {"555555555", std::string(63, 'x'), std::string(63, 'x')},
        {"123123123", "\n", ""},
    };
    for (const auto& c : cases) {
        const std::string session = pushLogSessionID(c.key, c.reply);
        // 32 hex digits are ten groups of three bytes plus two left over, so Base64 gives 40 + 4 =
        // 44 characters, the last one "=".
        EXPECT_EQ(session.size(), 44u) << c.reply;
        EXPECT_EQ(session, shellSession(std::string(c.key) + "_" + c.hashed)) << c.reply;
    }
    // An empty reply, one of 64 bytes and one that is not UTF-8 give no session at all. The table
    // above accepts 63 bytes, so the limit lies exactly between the two.
    for (const std::string& unusable : {std::string(), std::string(64, 'x'), std::string("\xff\xfe")})
        EXPECT_EQ(pushLogSessionID("123456789", unusable), "") << unusable.size();
}

TEST(PushLogReplies, RequestPathsCarryTheirFieldsWithSpacesEscaped) {
    EXPECT_EQ(pushLogKeyPath("123456789"), "/cgi-bin/GetKey.cgi?KEY=123456789");
    // Only the space is rewritten: the comma in the token and the "=" that ends the session id go
    // out as they are.
    EXPECT_EQ(pushLogPagePath(100, "ab,cd", "0", "S1="),
              "/cgi-bin/smslog.cgi?action=get_log&page_size=100&token_id=ab,cd&serid=0&SESSIONID=S1=&"
              "app_id=com_korvel_vistamoor_plus");
    EXPECT_EQ(pushLogPagePath(100, "a b", "77", "S"),
              "/cgi-bin/smslog.cgi?action=get_log&page_size=100&token_id=a%20b&serid=77&SESSIONID=S&"
              "app_id=com_korvel_vistamoor_plus");
    EXPECT_EQ(pushLogClearPath("t  k", "S2"),
              "/cgi-bin/smslog.cgi?action=clear_log&token_id=t%20%20k&SESSIONID=S2&app_id=com_korvel_vistamoor_plus");
}

// "Gate 1" and "Motion ü" in the app's URL-safe Base64 ("*" "-" for "+" "/", "_" for "=").
const char* kGate = "R2F0ZSAx";
const char* kMotion = "TW90aW9uIMO8";

// Builds the 13 fields of an entry, split by "&". Counted from 0, the serial is field 0, the MAC
// 1, the badge 2, the name 3, the message 5, the time 9, the method 11 and the channel 12. The "x"
// fields are fillers whose values no test looks at.
std::string entry(const std::string& serid, const std::string& name, const std::string& method,
                  const std::string& channel) {
    return serid + "&00:11:22:33:44:55&3&" + name + "&x&" + kMotion + "&x&x&x&1709802000&x&" + method + "&" + channel;
}

TEST(PushLogReplies, PageRepliesGiveTheirEntriesInOrder) {
    // The first serial is the largest unsigned 64-bit value, so a parser that goes through a
    // signed type would fail here.
    const std::string text = "0\nOK\n\nlist.count=3\nlist.1=" + entry("18446744073709551615", kGate, "DownloadPlayBack", "2") +
                             "\nlist.2=" + entry("41", "!!!!", "Live", "0") +
                             "\nlist.3=1&2&3\n"  // too short
                             "a&b=1&2&3&4&5&6&7&8&9&10&11&12&13\n"  // key with "&"
                             "list.4=" + entry("40", std::string(400, 'Q'), "x", "1") + "\n";
    const PushLogReply r = decodePushLogReply(text, kPushLogFirstPage);
    EXPECT_EQ(r.loadCount, 3);
    EXPECT_FALSE(r.removeOK);
    EXPECT_FALSE(r.retryKey);
    // The three are list.1, list.2 and list.4. A line that is too short or has a bad key is passed
    // over without ending the reply.
    ASSERT_EQ(r.entries.size(), 3u);
    const PushLogEntry& first = r.entries[0];
    EXPECT_EQ(first.serID, 18446744073709551615ull);
    EXPECT_EQ(first.macAddr, "00:11:22:33:44:55");
    EXPECT_EQ(first.badgeNumber, 3u);
    EXPECT_EQ(first.machineName, "Gate 1");
    EXPECT_EQ(first.message, "Motion \xc3\xbc");
    EXPECT_EQ(first.serverTime, 1709802000u);
    EXPECT_EQ(first.playMethod, "DownloadPlayBack");
    EXPECT_EQ(first.channel, 2u);
    EXPECT_EQ(r.entries[1].serID, 41u);
    EXPECT_EQ(r.entries[1].machineName, "") << "a name that does not decode stays empty";
    // 400 Base64 characters decode to 300 bytes. The entry itself is kept and only its name is
    // dropped.
    EXPECT_EQ(r.entries[2].machineName, "") << "more than 254 bytes";
}

TEST(PushLogReplies, DecodingStopsAndMarksByStep) {
    const std::string one = "list.1=" + entry("9", kGate, "DownloadPlayBack", "1");
    // Lines are read in order, so position matters: a count of 0 or below drops the entries after
    // it but keeps those before it. An expired session ends the reply and asks for a new key only
    // on a next page, and only when both the code and the reason match.
    const struct {
        const char* name;
        std::string text;
        int step;
        size_t entries;
        bool retry, removed;
    } cases[] = {
        {"count 0 ends the reply", "0\nOK\nlist.count=0\n" + one + "\n", kPushLogFirstPage, 0, false, false},
        {"count after the entry", one + "\nLIST.COUNT=-1\n" + one + "\n", kPushLogNextPage, 1, false, false},
        {"expired next page", "-4\nsession expire\n" + one + "\n", kPushLogNextPage, 0, true, false},
        {"expired mark on a first page is only skipped", "-4\nsession expire\n" + one + "\n", kPushLogFirstPage, 1,
         false, false},
        {"-4 with another reason", "-4\nbad token\n" + one + "\n", kPushLogNextPage, 1, false, false},
        {"clear done", "0\nok\n", kPushLogClear, 0, false, true},
        {"clear refused", "-1\nFailed\n", kPushLogClear, 0, false, false},
        {"not UTF-8", "0\nOK\n\xff" + one + "\n", kPushLogFirstPage, 0, false, false},
        {"empty", "", kPushLogNextPage, 0, false, false},
    };
    for (const auto& c : cases) {
        const PushLogReply r = decodePushLogReply(c.text, c.step);
        EXPECT_EQ(r.entries.size(), c.entries) << c.name;
        EXPECT_EQ(r.retryKey, c.retry) << c.name;
        EXPECT_EQ(r.removeOK, c.removed) << c.name;
    }
}

TEST(PushLogReplies, PlayMethodAndPlaybackWindow) {
    for (const char* yes : {"DownloadPlayBack", "downloadplayback", "DOWNLOADPLAYBACK"}) EXPECT_TRUE(isDownloadPlayBack(yes));
    // The trailing space and the shortened name show that the whole text has to match; only the
    // case is ignored.
    for (const char* no : {"", "Live", "DownloadPlayBack ", "DownloadPlay"}) EXPECT_FALSE(isDownloadPlayBack(no));

    // 2024-03-07 09:00:00 UTC.
    const PushLogPlayWindow w = pushLogPlayWindow(1709802000, 0);
    EXPECT_EQ(w.channel, 1u) << "channel 0 plays channel 1";
    // The window opens 3 seconds before the entry's time and closes 177 seconds after it, three
    // minutes in all.
    EXPECT_EQ(std::vector<int32_t>(w.start, w.start + 6), (std::vector<int32_t>{2024, 3, 7, 8, 59, 57}));
    EXPECT_EQ(std::vector<int32_t>(w.end, w.end + 6), (std::vector<int32_t>{2024, 3, 7, 9, 2, 57}));
    EXPECT_EQ(pushLogPlayWindow(1709802000, 5).channel, 5u);
    EXPECT_EQ(pushLogTimeText(1709802000), "2024/03/07 09:00:00");
}

}  // namespace
