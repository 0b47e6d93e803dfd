// The request texts of the web pages' script bridge, as tables: alerts, toolbar, spinner, title,
// resource files, web actions, the cloud login result, the set-up result, QR texts, picture
// chunks, the recorder channel of a picture and the cloud state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cloud/WebBridgeRequests.h"
#include "compat/Base64.h"

namespace {

using Strings = std::vector<std::string>;

TEST(WebBridgeRequests, AlertDefinitions) {
    // Tabs split the text into message, titles and callbacks, and "&" splits the two lists. Fewer
    // than three parts make a plain alert. Four buttons are usable and five are not, though the
    // five are still parsed; a list of callbacks shorter than the titles does not make the alert
    // unusable.
    struct Case {
        std::string text;
        bool plain, usable;
        std::string message;
        Strings titles, callbacks;
    } cases[] = {
        {"Hello", true, true, "Hello", {}, {}},
        {"Hello\tOK", true, true, "Hello", {}, {}},  // two parts: still the plain alert
        {"Sure?\tNo\tcbNo", false, true, "Sure?", {"No"}, {"cbNo"}},
        {"Pick\tA&B&C&D\ta&b&c&d", false, true, "Pick", {"A", "B", "C", "D"}, {"a", "b", "c", "d"}},
        {"Pick\tA&B&C&D&E\ta&b&c&d&e", false, false, "Pick", {"A", "B", "C", "D", "E"}, {"a", "b", "c", "d", "e"}},
        {"Pick\tA&B\ta", false, true, "Pick", {"A", "B"}, {"a"}},
        {"", true, true, "", {}, {}},
    };
    for (const Case& c : cases) {
        const cloud::WebAlertRequest r = cloud::parseWebAlert(c.text);
        EXPECT_EQ(r.plain, c.plain) << c.text;
        EXPECT_EQ(r.usable(), c.usable) << c.text;
        EXPECT_EQ(r.message, c.message) << c.text;
        EXPECT_EQ(r.titles, c.titles) << c.text;
        EXPECT_EQ(r.callbacks, c.callbacks) << c.text;
    }
}

TEST(WebBridgeRequests, ToolbarSpinnerAndTitle) {
    // A title and a command without any "&" give no toolbar either, although the tab is there.
    EXPECT_FALSE(cloud::parseWebToolbar("a\tb"));
    EXPECT_FALSE(cloud::parseWebToolbar("Save&Back")) << "no command part";
    const auto toolbar = cloud::parseWebToolbar("Save&Back\tsave&back");
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(toolbar->titles, (Strings{"Save", "Back"}));
    EXPECT_EQ(toolbar->commands, (Strings{"save", "back"}));

    // The first field must be exactly "yes", in any case; "yes " with a space hides the spinner.
    // The second field picks the kind, also in any case, and 13 stands for "Waiting" and for a
    // missing text.
    struct Spinner {
        const char* text;
        bool show;
        int kind;
    } spinners[] = {{"yes&Loading", true, 0}, {"YES&connecting", true, 5}, {"yes&Saving", true, 6},
                    {"yes&Scanning", true, 7}, {"yes&Setting", true, 8},    {"yes&Waiting", true, 13},
                    {"yes", true, 13},         {"no&Loading", false, 13},   {"yes &Loading", false, 13}};
    for (const Spinner& s : spinners) {
        const auto r = cloud::parseWebSpinner(s.text);
        EXPECT_EQ(r.show, s.show) << s.text;
        // The kind matters only for a spinner that is shown, so the 13 in the hidden rows is not
        // compared.
        if (s.show) {
            EXPECT_EQ(r.kind, s.kind) << s.text;
        }
    }

    // The fields are split by line breaks, and a text without one changes nothing. Only an exact
    // "0" hides the back button, so "00" does not. The third field counts only when there are
    // exactly three: a fourth one switches the tablet flag off again.
    struct Title {
        const char* text;
        bool changes, hideBack, hideOnTablet;
        const char* title;
    } titles[] = {{"Network", false, false, false, ""},
                  {"0\nNetwork", true, true, false, "Network"},
                  {"1\nVideo", true, false, false, "Video"},
                  {"00\nVideo", true, false, false, "Video"},
                  {"1\nVideo\n1", true, false, true, "Video"},
                  {"1\nVideo\n1\nx", true, false, false, "Video"}};
    for (const Title& t : titles) {
        const auto r = cloud::parseAdvancedTitle(t.text);
        EXPECT_EQ(r.changes, t.changes) << t.text;
        EXPECT_EQ(r.hideBack, t.hideBack) << t.text;
        EXPECT_EQ(r.hideBackOnTablet, t.hideOnTablet) << t.text;
        EXPECT_EQ(r.title, t.title) << t.text;
    }
}

TEST(WebBridgeRequests, ConfigFilesGoOutAsEscapedBase64Lines) {
    const auto files = cloud::parseConfigFileList("page.js&style.CSS&noext&a.b.js&../x.js&sub/x.js&.js");
    // The three are page.js, style.CSS and a.b.js. A name without an extension, a name with a
    // slash and an extension without a name are left out, while the rest keep their order.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name + "|" + files[0].extension, "page|js");
    EXPECT_EQ(files[1].name + "|" + files[1].extension, "style|CSS");
    EXPECT_EQ(files[2].name + "|" + files[2].extension, "a|b") << "name and extension are the first two parts";

    const std::string bytes(100, 'x');  // 136 Base64 characters: lines of 64, 64 and 8
    const std::string flat = compat::base64Encode(bytes);
    // The breaks are the four characters \r\n spelled out, not real line ends, because a real one
    // would end the quoted string in the page's script.
    const std::string expected =
        flat.substr(0, 64) + "\\r\\n" + flat.substr(64, 64) + "\\r\\n" + flat.substr(128);
    // The extension decides between setJsStr and setCssStr, and its case does not matter.
    EXPECT_EQ(cloud::configFileScript({"page", "JS"}, bytes), "setJsStr('" + expected + "')");
    EXPECT_EQ(cloud::configFileScript({"style", "css"}, bytes), "setCssStr('" + expected + "')");
    // 48 bytes make exactly 64 characters, one full line, which is where a stray break would show
    // up.
    EXPECT_EQ(cloud::configFileScript({"style", "css"}, std::string(48, 'x')),
              "setCssStr('" + compat::base64Encode(std::string(48, 'x')) + "')")
        << "no line break after the last line";
}

TEST(WebBridgeRequests, WebActionsByTheirFirstField) {
    // The action must match as a whole, in any case: "Sync2" is not Sync, and
    // "DirectToNuzoWizardOff" is not taken for the shorter action it begins with. A leading space
    // also makes it unknown.
    struct Case {
        const char* text;
        cloud::WebActionKind kind;
        // Counts the action field itself, so an action without arguments has 1 part. The text is
        // split even when the action is unknown.
        size_t parts;
    } cases[] = {
        {"action=Finish", cloud::WebActionKind::Finish, 1},
        {"ACTION=closeapp&SwitchAdHoc", cloud::WebActionKind::CloseApp, 2},
        {"action=SaveWifiStatus&SwitchInternet&00:11&UseWired", cloud::WebActionKind::SaveWifiStatus, 4},
        {"action=DirectToNuzoWizardOff", cloud::WebActionKind::DirectToNuzoWizardOff, 1},
        {"action=DirectToNuzoWizard&a=1&b=2", cloud::WebActionKind::DirectToNuzoWizard, 3},
        {"action=ChangeCloudPwd&pw", cloud::WebActionKind::ChangeCloudPwd, 2},
        {"action=Sync&Back", cloud::WebActionKind::Sync, 2},
        {"action=OpenQRCodeScan", cloud::WebActionKind::OpenQRCodeScan, 1},
        {"action=Sync2", cloud::WebActionKind::None, 1},
        {" action=Finish", cloud::WebActionKind::None, 1},
    };
    for (const Case& c : cases) {
        const auto a = cloud::parseWebAction(c.text);
        EXPECT_EQ(a.kind, c.kind) << c.text;
        EXPECT_EQ(a.parts.size(), c.parts) << c.text;
    }
    // Each field that equals the action is removed, the repeated one further on as well; the
    // others keep their order and their "&".
    EXPECT_EQ(cloud::webActionPayload("action=DirectToNuzoWizard&ssid=home&K:1;x&action=DirectToNuzoWizard&y"),
              "ssid=home&K:1;x&y");
}

// The rows below fill this by position, so the order of the fields must not change. The defaults
// describe an app that has never logged in.
struct Account {
    std::optional<std::string> account, password, curAccount, curPassword, nickName;
    bool logined = false, linked = false, needLink = true;
};

TEST(WebBridgeRequests, CloudLoginResultsAppliedInFieldOrder) {
    // The fields take effect from left to right, so a name counts only once the status has been
    // read as yes. The first account is stored as the main one and is not overwritten by later
    // logins, which go into curAccount and curPassword. Status=no clears the two flags, asks for
    // linking again and leaves the stored account alone.
    struct Case {
        const char* name;
        Account before;
        const char* text;
        Account after;
        // True when a login changes who is logged in. Names are compared without regard to case,
        // so ANN after ann is the same user.
        bool needSync;
        // Follows the name from this reply, even where account keeps the older one, and is empty
        // when no name was taken.
        std::string pchAccount;
    } cases[] = {
        {"first login links and takes the name",
         {},
         "Status=yes&UserName=ann&Password=pw1&NickName=Ann",
         {"ann", "pw1", std::nullopt, std::nullopt, "Ann", true, true, false},
         true,
         "ann"},
        {"another account becomes the current one",
         {"ann", "pw1", std::nullopt, std::nullopt, std::nullopt, true, true, false},
         "Status=yes&UserName=bob&Password=pw2",
         {"ann", "pw1", "bob", "pw2", std::nullopt, true, true, false},
         true,
         "bob"},
        {"the same name in another case needs no sync",
         {"ann", "pw1", std::nullopt, std::nullopt, std::nullopt, true, true, false},
         "Status=yes&UserName=ANN&Password=pw1",
         {"ann", "pw1", "ANN", "pw1", std::nullopt, true, true, false},
         false,
         "ANN"},
        {"a name before the status is ignored",
         {},
         "UserName=eve&Status=yes",
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, true, false},
         true,
         ""},
        {"a failed login unlinks",
         {"ann", "pw1", std::nullopt, std::nullopt, std::nullopt, true, true, false},
         "Status=no&UserName=bob",
         {"ann", "pw1", std::nullopt, std::nullopt, std::nullopt, false, false, true},
         false,
         ""},
        {"keys are found inside longer field names",
         {},
         "LoginStatus=YES&MyUserName=zed",
         {"zed", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, true, false},
         true,
         "zed"},
    };
    for (const Case& c : cases) {
        // Each row starts from a new object, and only the account, the password and the three
        // flags are copied from before. The other fields of before are unset in all rows.
        AppCloudInfo cloud;
        cloud.account = c.before.account;
        cloud.password = c.before.password;
        cloud.logined = c.before.logined;
        cloud.linked = c.before.linked;
        cloud.needLink = c.before.needLink;
        EXPECT_EQ(cloud::applyCloudLoginStatus(c.text, cloud), c.needSync) << c.name;
        EXPECT_EQ(cloud.account, c.after.account) << c.name;
        EXPECT_EQ(cloud.password, c.after.password) << c.name;
        EXPECT_EQ(cloud.curAccount, c.after.curAccount) << c.name;
        EXPECT_EQ(cloud.curPassword, c.after.curPassword) << c.name;
        EXPECT_EQ(cloud.nickName, c.after.nickName) << c.name;
        EXPECT_EQ(cloud.logined, c.after.logined) << c.name;
        EXPECT_EQ(cloud.linked, c.after.linked) << c.name;
        EXPECT_EQ(cloud.needLink, c.after.needLink) << c.name;
        EXPECT_EQ(std::string(cloud.pchAccount()), c.pchAccount) << c.name;
    }
    AppCloudInfo cloud;
    // An overlong name is left out of the buffer as a whole rather than cut, while account keeps
    // all 128 characters.
    cloud::applyCloudLoginStatus("Status=yes&UserName=" + std::string(128, 'n'), cloud);
    EXPECT_EQ(cloud.account->size(), 128u);
    EXPECT_STREQ(cloud.pchAccount(), "") << "a name of 128 characters is not copied into the text buffer";
}

TEST(WebBridgeRequests, SetUpResults) {
    using Kind = cloud::WebSettingStatus::Kind;
    // The first field tells cloud from device and the third says whether it worked. Without "OK"
    // in third place, C gives CloudOther and N gives Pending, also when that field is missing.
    struct Case {
        const char* text;
        Kind kind;
    } cases[] = {{"C&x&OK", Kind::CloudOK},  {"c&x&ok", Kind::CloudOK}, {"C&x&NO", Kind::CloudOther},
                 {"C", Kind::CloudOther},    {"N&x&NO", Kind::Pending}, {"N", Kind::Pending},
                 {"N&x&OK", Kind::Device}};
    for (const Case& c : cases) EXPECT_EQ(cloud::parseSettingStatus(c.text).kind, c.kind) << c.text;

    // After the three leading fields come the network type, command, type id, address, port, user,
    // password, MAC and DDNS name, in that order.
    auto r = cloud::parseSettingStatus("N&x&OK&DHCP&1&7&192.168.1.9&8080&admin&pw&00:11:22:33:44:55&my.ddns");
    ASSERT_EQ(r.kind, Kind::Device);
    EXPECT_STREQ(r.record.networkType, "DHCP");
    EXPECT_EQ(r.record.command, 1);
    EXPECT_EQ(r.record.typeId, 7);
    EXPECT_STREQ(r.record.ip, "192.168.1.9");
    EXPECT_EQ(r.record.port, 8080);
    EXPECT_STREQ(r.record.user, "admin");
    EXPECT_STREQ(r.record.password, "pw");
    EXPECT_STREQ(r.record.mac, "00:11:22:33:44:55");
    EXPECT_STREQ(r.record.ddns, "my.ddns");
    EXPECT_EQ(r.record.text, nullptr);

    // A value that does not fit leaves its field empty instead of cut short, and the result is
    // still a Device. The last field is present here but is not taken, because the command is 2.
    r = cloud::parseSettingStatus("N&x&OK&STATIC&2&7&" + std::string(40, '1') + "&80&u&p&m&ignored");
    EXPECT_STREQ(r.record.ip, "") << "too long for its field";
    EXPECT_STREQ(r.record.ddns, "") << "only command 1 carries a DDNS name";
    r = cloud::parseSettingStatus("N&x&OK&STATIC");
    EXPECT_EQ(r.kind, Kind::Device);
    EXPECT_STREQ(r.record.mac, "") << "missing fields read as empty";
}

TEST(WebBridgeRequests, QRTextsForThePage) {
    // Text that is not made of fields goes through whole, with quotes and backslashes unchanged,
    // so nothing is escaped at this stage. Text made of fields gives only the MAC, here 00:11 and
    // not the later mac=22, and nothing at all when it has no such field.
    struct Case {
        const char* text;
        std::optional<std::string> value;
    } cases[] = {{"ABCDEF", "ABCDEF"},
                 {"id=1&MAC=00:11&mac=22", "00:11"},
                 {"id=1&name=x", std::nullopt},
                 {"", std::nullopt},
                 {"it's \"quoted\"\\", "it's \"quoted\"\\"}};
    for (const Case& c : cases) EXPECT_EQ(cloud::qrValueForPage(c.text), c.value) << c.text;
}

TEST(WebBridgeRequests, PictureChunksEndWithTheMark) {
    // A chunk holds at most 256 characters, so 600 becomes 256, 256 and 88. Empty text still gives
    // one script, which carries only the closing mark, and 512 gives two full chunks without an
    // empty third.
    struct Case {
        size_t length;
        std::vector<size_t> chunks;
    } cases[] = {{0, {0}}, {1, {1}}, {256, {256}}, {257, {256, 1}}, {512, {256, 256}}, {600, {256, 256, 88}}};
    for (const Case& c : cases) {
        std::string text;
        // The letters repeat every 26, which does not divide 256, so the chunks begin at different
        // letters (A, then W, then S) and a swapped or repeated chunk changes the joined text.
        for (size_t i = 0; i < c.length; ++i) text += char('A' + i % 26);
        const auto scripts = cloud::base64ImageScripts(text);
        ASSERT_EQ(scripts.size(), c.chunks.size()) << c.length;
        std::string joined;
        for (size_t i = 0; i < scripts.size(); ++i) {
            const bool last = i + 1 == scripts.size();
            const std::string head = "VistamoorBase64Image('", tail = last ? "$');" : "');";
            ASSERT_EQ(scripts[i].rfind(head, 0), 0u);
            ASSERT_EQ(scripts[i].substr(scripts[i].size() - tail.size()), tail) << c.length << " chunk " << i;
            const std::string chunk = scripts[i].substr(head.size(), scripts[i].size() - head.size() - tail.size());
            // This also catches a "$" on a chunk that is not the last: the shorter tail would
            // still match there, but the chunk would be one character too long.
            EXPECT_EQ(chunk.size(), c.chunks[i]) << c.length;
            joined += chunk;
        }
        EXPECT_EQ(joined, text);
    }
}

TEST(WebBridgeRequests, RecorderChannelCloudStateAndClock) {
    // The channel is the number after the underscore, ended by "." or "-". Digits before the
    // underscore do not count, and a name without an ending or with anything but a number there
    // gives none.
    struct Channel {
        const char* name;
        std::optional<std::string> channel;
    } channels[] = {{"snapshot1234_3.jpg", "3"},
                    {"snapshot_2-Ab12Cd.jpg", "2"},
                    {"snapshot_3", std::nullopt},
                    {"snapshot.jpg", std::nullopt},
                    {"snapshot_x);alert(1.jpg", std::nullopt}};
    for (const Channel& c : channels) EXPECT_EQ(cloud::snapshotChannel(c.name), c.channel) << c.name;

    // The flags are tested from left to right: the first one set means logined, then the second
    // one unset means unavailable, then the third one set means logining. After that the fourth
    // decides between an error and logout, and the number picks the error: -2 the account, -3 the
    // password, -1 unknown.
    struct State {
        cloud::WebCloudFacts facts;
        const char* status;
    } states[] = {
        {{true, false, true, true, -2}, "logined"},       {{false, false, true, true, -2}, "unavailable"},
        {{false, true, true, true, -2}, "logining"},      {{false, true, false, true, -2}, "accounterror"},
        {{false, true, false, true, -3}, "passworderror"}, {{false, true, false, true, -1}, "unknownerror"},
        {{false, true, false, false, 0}, "logout"},
    };
    for (const State& s : states)
        EXPECT_EQ(cloud::cloudStatusScript(s.facts), std::string("cloudStatus='") + s.status + "';") << s.status;

    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 124 and 1 stand for February 2024. The
    // single digits show that each part is padded to two places.
    t.tm_year = 124;
    t.tm_mon = 1;
    t.tm_mday = 9;
    t.tm_hour = 7;
    t.tm_min = 5;
    t.tm_sec = 3;
    EXPECT_EQ(cloud::mobileSystemTimeScript(t), "VistamoorSetMobileSystemTime('date=2024/02/09 07:05:03')");
}

}  // namespace
