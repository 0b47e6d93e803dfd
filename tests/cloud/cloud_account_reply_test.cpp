// The account client's requests and replies as plain text: what each action sends, what the
// log may show of it, and what a reply means.
#include <gtest/gtest.h>

#include "cloud/CloudAccount.h"

namespace {

using cloud::AccountReply;
using cloud::AccountRequestFacts;

// Base input for the request tests: one set of values whatever the action, so a row differs only
// by its action and by what the test changes afterwards. The sid, token and postString are left
// unset here; a test that needs them sets them on its own copy.
AccountRequestFacts facts(int action) {
    AccountRequestFacts f;
    f.action = action;
    f.account = "ann lee";
    // Holds characters that would break or alter a query if sent raw, so a missing
    // percent-encoding shows up in the expected text.
    f.password = "a&#+%";
    f.phoneName = "Ann's phone";
    f.phoneModel = "Test 2";
    f.timeZone = "America/Port of Spain";
    // The sync row expects last_sync_time=90, ten less than this value, so changing it means
    // changing that row too.
    f.lastSyncTime = 100;
    f.uuid = "U1";
    f.actionValue = 1;
    return f;
}

TEST(CloudAccountRequest, EachActionsPathAndQuery) {
    // The space becomes %20 and a&#+% becomes a%26%23%2B%25. The verify row spells the same values
    // out because it sends them under u and p.
    const std::string cred = "&account_id=ann%20lee&password=a%26%23%2B%25";
    struct Case {
        const char* name;
        AccountRequestFacts facts;
        std::string query, method;
        bool reset;
    };
    AccountRequestFacts login = facts(1), tokened = facts(1), unlink = facts(2), sync = facts(3), update = facts(4),
                        check = facts(5), verify = facts(11);
    login.sid = "s1+";
    // An empty sid still asks for the login and is sent as "&sid=", whereas the plain facts(1) in
    // the captcha row yields the captcha page.
    tokened.sid = "";
    tokened.token = "ab cd";
    update.postString = check.postString = "&data=aXRlbQ==";
    // This text travels in the query as k, with + and = encoded to K%2BY%3D, and the request stays
    // a GET with an empty body.
    verify.postString = "K+Y=";
    unlink.token = "T";
    // The phone name is Base64 first and percent-encoded second: "Ann's phone" gives
    // QW5uJ3MgcGhvbmU=, whose padding then turns into %3D. The model gets "Apple " in front.
    // Parameter order matters, since the whole string is compared.
    const Case cases[] = {
        {"captcha", facts(1), "/cgi-bin/captcha.php", "GET", false},
        {"login", login,
         "/cgi-bin/pay.cgi?action=login_account" + cred +
             "&sid=s1%2B&phone_name=QW5uJ3MgcGhvbmU%3D&phone_type=iphone&env=distribute&app_id=com_korvel_vistamoor_plus"
             "&timezone=America%2FPort%20of%20Spain&phone_brand_model=Apple%20Test%202",
         "GET", false},
        {"login again, token, no sid", tokened,
         "/cgi-bin/pay.cgi?action=login_account" + cred +
             "&sid=&phone_token_id=ab%20cd&phone_name=QW5uJ3MgcGhvbmU%3D&phone_type=iphone&env=distribute"
             "&app_id=com_korvel_vistamoor_plus&timezone=America%2FPort%20of%20Spain&phone_brand_model=Apple%20Test%202",
         "GET", false},
        {"unlink", unlink, "/cgi-bin/pay.cgi?action=unlink_phone" + cred + "&phone_token_id=T", "GET", false},
        {"sync", sync,
         "/cgi-bin/addressbook.cgi?action=sync" + cred +
             "&sync_type=iPhone&last_sync_time=90&timezone=America%2FPort%20of%20Spain&version=1",
         "GET", false},
        {"update", update, "/cgi-bin/addressbook.cgi?action=update" + cred + "&sync_type=iPhone", "POST", false},
        {"check", check, "/cgi-bin/addressbook.cgi?action=check" + cred + "&sync_type=iPhone&version=1", "POST", false},
        {"device account", facts(6), "/cgi-bin/pay.cgi?action=get_device_account" + cred + "&UUID=U1", "GET", false},
        {"buddy", facts(7), "/cgi-bin/buddy.cgi?action=set_buddy_can_connect" + cred + "&UUID=U1&buddy_can_connect=1",
         "GET", false},
        {"verify code", verify, "/cgi-bin/get_verify.cgi?u=ann%20lee&p=a%26%23%2B%25&k=K%2BY%3D", "GET", true},
    };
    for (const Case& c : cases) {
        const auto r = cloud::accountRequest(c.facts);
        // Must be an ASSERT, because the result is dereferenced right below.
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->pathAndQuery, c.query) << c.name;
        EXPECT_EQ(r->method, c.method) << c.name;
        EXPECT_EQ(r->passwordReset, c.reset) << c.name;
        EXPECT_EQ(r->body, c.method == "POST" ? "&data=aXRlbQ==" : "") << c.name;
    }
    // Actions 4 and 5 have no postString here, and 0 and 8 match none of the actions in the table,
    // so no request is built.
    for (int action : {4, 5, 0, 8}) EXPECT_FALSE(cloud::accountRequest(facts(action))) << action;
}

// The phone's name goes as Base64 of at most 255 bytes, cut before a character.
TEST(CloudAccountRequest, PhoneNameIsCutAtACharacter) {
    AccountRequestFacts f = facts(1);
    // With a sid the request is the login, which carries phone_name; the captcha request has no
    // query at all.
    f.sid = "s";
    f.phoneName = std::string(254, 'a') + "\xC3\xA9";  // 256 bytes; the last character would be split
    const std::string query = cloud::accountRequest(f)->pathAndQuery;
    // 12 is the length of "&phone_name=", so the position is that of the value's first character.
    const size_t at = query.find("&phone_name=") + 12;
    const std::string name = query.substr(at, query.find('&', at) - at);
    // 254 bytes are 84 full groups and 2 bytes over, giving 85 * 4 = 340 characters with one "=";
    // its %3D adds two. A cut at 255 bytes would give 340 and no padding.
    EXPECT_EQ(name.size(), 342u) << "Base64 of 254 bytes, its \"=\" encoded";
    EXPECT_EQ(name.substr(name.size() - 6), "YWE%3D");
}

TEST(CloudAccountRequest, LogShowsNoSecret) {
    // Values are masked by parameter name while the names stay readable. A "password" without "="
    // has no value to mask, and action, env and UUID pass unchanged.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/cgi-bin/captcha.php", "/cgi-bin/captcha.php"},
        {"/cgi-bin/pay.cgi?action=login_account&account_id=a%20b&password=x%26&sid=1&phone_token_id=t&phone_name=n&env=e",
         "/cgi-bin/pay.cgi?action=login_account&account_id=***&password=***&sid=***&phone_token_id=***&phone_name=***&env=e"},
        {"/cgi-bin/get_verify.cgi?u=a&p=b&k=c", "/cgi-bin/get_verify.cgi?u=***&p=***&k=***"},
        {"/x?password&UUID=U1", "/x?password&UUID=U1"},
    };
    for (const auto& c : cases) EXPECT_EQ(cloud::redactedForLog(c.in), c.out) << c.in;
}

TEST(CloudAccountReply, Table) {
    struct Case {
        const char* name;
        std::string text;
        int action;
        bool stepOne;
        int result;
        bool accepted;
        std::optional<std::string> captcha, nick, code, user, password;
    };
    const std::nullopt_t none = std::nullopt;
    // The first line is the result: empty text gives -1, a non-number 0, and a huge number stops
    // at 2147483647. Acceptance needs OK in either case on the second line, ended by a newline.
    // Action 6 turns the result into -1 unless both name and password came, though the reply stays
    // accepted; a value keeps any later "=", as in s'3=x. Action 11 takes the first line as the
    // code and reports it even when the result is -1.
    const Case cases[] = {
        {"sid page", "<input name=\"sid\" VALUE=\"ab12\">", 1, true, 0, false, "ab12", none, none, none, none},
        {"sid without value=", "<input name=\"sid\">", 1, true, -1, false, none, none, none, none, none},
        {"value= without quotes", "sid value=ab12", 1, true, -1, false, none, none, none, none, none},
        {"value= with one quote", "sid value=\"ab12", 1, true, -1, false, none, none, none, none, none},
        {"login", "0\nOK\nNickName=Ann\n", 1, false, 0, true, none, "Ann", none, none, none},
        {"login without nickname", "0\nok\nother=1\n", 1, false, 0, true, none, none, none, none, none},
        {"two lines only", "0\nOK", 3, false, 0, false, none, none, none, none, none},
        {"wrong password", "-3\nPassword error\n", 3, false, -3, false, none, none, none, none, none},
        {"wrong account", "-2", 1, false, -2, false, none, none, none, none, none},
        {"empty", "", 3, false, -1, false, none, none, none, none, none},
        {"not a number", "busy\n", 2, false, 0, false, none, none, none, none, none},
        {"huge number", "99999999999999\n", 2, false, 2147483647, false, none, none, none, none, none},
        {"code", "123456\n", 11, false, 0, false, none, none, "123456", none, none},
        {"no such key", "000000\n", 11, false, -1, false, none, none, "000000", none, none},
        {"error line", "Error: expired\n", 11, false, -1, false, none, none, "Error: expired", none, none},
        {"device account", "0\nOK\nuser_name=root\nuser_password=s'3=x\n", 6, false, 0, true, none, none, none, "root", "s'3=x"},
        {"name alone", "0\nOK\nUSER_NAME=root\n", 6, false, -1, true, none, none, none, "root", none},
        {"password alone", "0\nOK\nuser_password=p\n", 6, false, -1, true, none, none, none, none, "p"},
        {"unlink", "0\nOK\n", 2, false, 0, true, none, none, none, none, none},
    };
    for (const Case& c : cases) {
        const AccountReply r = cloud::parseAccountReply(c.text, c.action, c.stepOne);
        EXPECT_EQ(r.cgiRetValue, c.result) << c.name;
        EXPECT_EQ(r.accepted, c.accepted) << c.name;
        // These fields are optionals, so a row's none also checks that the parser left the field
        // unset, not merely empty.
        EXPECT_EQ(r.captcha, c.captcha) << c.name;
        EXPECT_EQ(r.nickName, c.nick) << c.name;
        EXPECT_EQ(r.verifyCode, c.code) << c.name;
        EXPECT_EQ(r.userName, c.user) << c.name;
        EXPECT_EQ(r.userPassword, c.password) << c.name;
    }
}

TEST(CloudAccountReply, VerifyCodeHeadNeverReadsPastTheCode) {
    // The head is at most six characters, not bytes: two accented letters and 1234 make six
    // characters in eight bytes. That literal is written in two pieces because a hex escape would
    // otherwise take in the digits after it.
    const struct {
        const char* code;
        const char* head;
    } cases[] = {{"4711ABCD", "4711AB"}, {"42", "42"}, {"", ""}, {"\xC3\xA9\xC3\xA9" "1234567", "\xC3\xA9\xC3\xA9" "1234"}};
    for (const auto& c : cases) EXPECT_EQ(cloud::verifyCodeHead(c.code), c.head) << c.code;
}

}  // namespace
