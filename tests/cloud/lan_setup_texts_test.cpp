// The set-up pages' LAN texts as tables: the found-device line, the set-up command a page asks
// for, and every answer built from a device's reply.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cloud/LanSetupTexts.h"
#include "device/CGIParseUtil.h"
#include "discovery/SearchProtocol.h"

namespace {

using cloud::parseSearchDeviceSetting;
using cloud::searchDeviceLine;

SearchDeviceRecord framedDevice() {
    SearchDeviceRecord r{};
    r.framed = 1;
    copyField(r.ip, "10.0.0.9");
    r.port = 8080;
    copyField(r.deviceType, "NVR");
    copyField(r.mac, "00:11:22:33:44:55");
    copyField(r.netmask, "255.255.255.0");
    copyField(r.gateway, "10.0.0.1");
    copyField(r.dns, "8.8.8.8");
    copyField(r.networkType, "PPPoE");
    copyField(r.ddns, "cam.example.org");
    copyField(r.title, "Hall");
    r.cloud = 1;
    r.option = 1;
    r.wireless = 1;
    return r;
}

// Each row compares the complete line, so a moved or dropped field shows up at once. The order is
// marker, ip, port, type id, type name, mac, netmask, gateway, dns, user, password, network type,
// ddns, title and four closing numbers.
TEST(LanSetupTexts, DeviceLines) {
    // framed stays 0 here, which turns the leading marker from C to N. The port also stays 0 and
    // comes out as an empty field, not as "0".
    SearchDeviceRecord legacy{};
    copyField(legacy.ip, "10.0.0.7");
    // 256 + 17 = 273 appears in the line as the number. deviceType is empty, so "IPCAM (PTZ DOME)"
    // has to come from the id.
    legacy.typeId = 256 + 17;
    copyField(legacy.mac, "00:11:22:00:00:01");
    copyField(legacy.networkType, "STATIC");
    legacy.option = 1;
    // option is still 1 in this copy, yet the expected line has 0 in the last field but one. The
    // network type text is what makes the difference, since framedDevice() with PPPoE gives 1
    // there.
    SearchDeviceRecord magic = framedDevice();
    copyField(magic.networkType, "KORVEL-v1000");
    SearchDeviceRecord hostile = framedDevice();
    // Holds both kinds of quote, a backslash and a line feed. In the expected line each of these
    // becomes a two-character escape, the line feed for instance a backslash and an n, so the text
    // can stand inside a quoted script string.
    copyField(hostile.title, "it's \"odd\" \\ x\n</script>");

    struct Case {
        const char* name;
        SearchDeviceRecord record;
        // Without a value the last field of the line follows the record's own wireless. A value
        // overrides it: 2 gives 0 and 1 gives 1, although wireless is 1 in both rows.
        std::optional<uint8_t> wifiDevice;
        std::string line;
    } cases[] = {
        {"framed, from a search", framedDevice(), std::nullopt,
         "C&10.0.0.9&8080&0&NVR&00:11:22:33:44:55&255.255.255.0&10.0.0.1&8.8.8.8&&&PPPoE&cam.example.org&Hall&1&0&1&1"},
        {"framed, queried without the Wi-Fi flag", framedDevice(), uint8_t(2),
         "C&10.0.0.9&8080&0&NVR&00:11:22:33:44:55&255.255.255.0&10.0.0.1&8.8.8.8&&&PPPoE&cam.example.org&Hall&1&0&1&0"},
        {"legacy: port 0 is empty, the type id names the device", legacy, std::nullopt,
         "N&10.0.0.7&&273&IPCAM (PTZ DOME)&00:11:22:00:00:01&&&&&&STATIC&&&0&0&1&0"},
        {"no network type: an empty PPPoE account is not offered", magic, uint8_t(1),
         "C&10.0.0.9&8080&0&NVR&00:11:22:33:44:55&255.255.255.0&10.0.0.1&8.8.8.8&&&KORVEL-v1000&cam.example.org&Hall&1&0&0&1"},
        {"every field escaped", hostile, std::nullopt,
         "C&10.0.0.9&8080&0&NVR&00:11:22:33:44:55&255.255.255.0&10.0.0.1&8.8.8.8&&&PPPoE&cam.example.org&"
         "it\\'s \\\"odd\\\" \\\\ x\\n</script>&1&0&1&1"},
    };
    for (const Case& c : cases) EXPECT_EQ(searchDeviceLine(c.record, c.wifiDevice), c.line) << c.name;
}

// Fills the text fields to their last usable character, so the line is about as long as a record
// can make it. A new or widened record field has to keep this test under kDeviceLineLimit.
TEST(LanSetupTexts, FullRecordsKeepEveryFieldWithinTheLimit) {
    SearchDeviceRecord r = framedDevice();
    // 31 characters are written and the byte after them stays zero from the record's
    // initialisation, so these fields still end properly. The three longer fields below are filled
    // by their own size less one for the same reason.
    for (char* field : {r.ip, r.mac, r.netmask, r.gateway, r.dns, r.user, r.password, r.deviceType})
        std::memset(field, 'x', 31);
    std::memset(r.networkType, 'n', sizeof r.networkType - 1);
    std::memset(r.ddns, 'd', sizeof r.ddns - 1);
    std::memset(r.title, 't', sizeof r.title - 1);
    // The widest numbers count too: this port takes 10 characters and the type id below takes 11
    // with its sign.
    r.port = 2147483647;
    r.typeId = -2147483647;
    const std::string line = searchDeviceLine(r);
    EXPECT_LE(line.size(), cloud::kDeviceLineLimit);
    // Staying under the limit is not enough, because a line cut short would pass that check as
    // well. 18 parts mean that the 17 separators are still there.
    EXPECT_EQ(device::splitAll(line, '&').size(), 18u);

    // A record whose fields lost their terminators is read within them.
    SearchDeviceRecord damaged;
    std::memset(&damaged, 'z', sizeof damaged);
    // The fill also overwrote this pointer, and it must not be followed as an address. The text
    // arrays keep their z bytes, with no terminator anywhere in them.
    damaged.text = nullptr;
    EXPECT_LE(searchDeviceLine(damaged).size(), cloud::kDeviceLineLimit);
}

// The answers wrap lines from searchDeviceLine, and the expected texts call that function too.
// This test therefore covers only the wrapping; DeviceLines covers what a line contains.
TEST(LanSetupTexts, SearchAnswers) {
    EXPECT_EQ(cloud::searchDeviceResultScript(nullptr, 0), "VistamoorSetSearchDeviceResult('');");
    const SearchDeviceRecord two[2] = {framedDevice(), framedDevice()};
    const std::string line = searchDeviceLine(two[0]);
    // With records the script uses double quotes, and a tab follows each line, the last one
    // included. With no records, as above, it is an empty single-quoted string without a tab.
    EXPECT_EQ(cloud::searchDeviceResultScript(two, 2), "VistamoorSetSearchDeviceResult(\"" + line + "\t" + line + "\t\");");

    // The count decides, not the pointer: with 0 records the array is ignored and the answer is
    // the single script with -999.
    EXPECT_EQ(cloud::queryDeviceScripts(two, 0, 1), (std::vector<std::string>{
                                                         "VistamoorSetSearchDeviceSettingResult('7\t-999\t');"}));
    // An empty title leaves out the second script, so only the result script remains.
    SearchDeviceRecord untitled = framedDevice();
    untitled.title[0] = 0;
    EXPECT_EQ(cloud::queryDeviceScripts(&untitled, 1, 1).size(), 1u);
    SearchDeviceRecord quoted = framedDevice();
    copyField(quoted.title, "Ann's \"cam\"");
    // The result script comes first and the title script second. The title is escaped in both,
    // once inside the line and once on its own. The 0 passed as the last argument is the Wi-Fi
    // value the line is built with.
    EXPECT_EQ(cloud::queryDeviceScripts(&quoted, 1, 0),
              (std::vector<std::string>{"VistamoorSetSearchDeviceSettingResult(\"7\t0\t" + searchDeviceLine(quoted, 0) + "\");",
                                        "VistamoorSetSearchDeviceTitle(\"Ann\\'s \\\"cam\\\"\");"}));
}

// The page sends a command number followed by fields in the order searchDeviceLine writes them,
// or, for the other commands, by a key field and free text. The rows cover both shapes and inputs
// that are too short.
TEST(LanSetupTexts, SetUpCommands) {
    // Mac, netmask, gateway, dns, user and password, the six fields in the middle of a device
    // line, shared by the rows that send one.
    const std::string line18 = "00:11:22:33:44:55&255.255.255.0&10.0.0.1&8.8.8.8&admin&pw";
    struct Case {
        const char* name;
        std::string text;
        // In these rows the action is 3 for a framed set or a command with a key field, 4 for a
        // legacy set, 2 for a framed query and 0 when there is nothing to send. A lower-case c
        // counts as framed, and a bare "2" falls back to the legacy 4.
        int command, action;
        const char* ip;
        const char* mac;
        const char* networkType;
        // Filled only for PPPoE, where the tab between the pairs becomes &: "u\tp" style input
        // ends as "u&p". The DHCP row sends "a\tb" in the same place and gets an empty ddns.
        const char* ddns;
        const char* title;
        // option doubles as the wait of command 12, so "Wait=5" gives 5. recordCommand can differ
        // from command: the framed query has command 7 but leaves 0 in the record.
        int port, option, recordCommand;
        // No value and an empty text are different results. "2" has no text at all, while
        // "10&MAC=AA" has one of length zero. The text starts after the first key field, so
        // "MAC=aa&MaC=aa&go" keeps "MaC=aa&go", and any later & stays part of it.
        std::optional<std::string> commandText;
        // Command 7 puts the address here and leaves record.mac empty; the set commands do the
        // reverse.
        std::string deviceMac;
        // Taken from the last field of the sent line, which is 1 in the framed query row. The
        // legacy query stops after the password and gets 0.
        int wifiDevice;
    } cases[] = {
        {"legacy static set", "2&N&10.0.0.9&8080&17&IPCAM&" + line18 + "&STATIC&host.example&Hall&0&0&0&0", 2, 4,
         "10.0.0.9", "00:11:22:33:44:55", "STATIC", "", "", 8080, 0, 2, std::nullopt, "", 0},
        {"framed PPPoE set: pairs joined by &, the title taken", "2&c&10.0.0.9&80&0&NVR&" + line18 +
         "&PPPOE&PPPoE_UserName=u\tPPPoE_Password=p&Hall", 2, 3, "10.0.0.9", "00:11:22:33:44:55", "PPPOE",
         "PPPoE_UserName=u&PPPoE_Password=p", "Hall", 80, 0, 2, std::nullopt, "", 0},
        {"pairs read only for PPPoE", "2&N&1.2.3.4&80&0&x&" + line18 + "&DHCP&a\tb", 2, 4, "1.2.3.4",
         "00:11:22:33:44:55", "DHCP", "", "", 80, 0, 2, std::nullopt, "", 0},
        {"framed query", "7&C&10.0.0.9&80&0&NVR&" + line18 + "&DHCP&&&1&0&0&1", 7, 2, "", "", "", "", "", 0, 0, 0,
         std::nullopt, "00:11:22:33:44:55", 1},
        {"legacy query: an empty legacy set", "7&N&10.0.0.9&80&0&NVR&" + line18, 7, 4, "", "", "", "", "", 0, 0, 7,
         std::nullopt, "00:11:22:33:44:55", 0},
        {"framed command with its text", "11&MAC=00:11:22:33:44:55&Username=me&Password=it's", 11, 3, "",
         "00:11:22:33:44:55", "", "", "", 0, 0, 11, std::string("Username=me&Password=it's"), "", 0},
        {"command 12 reads its wait first", "12&Wait=5&mac=AA:BB&GET /x?a=1&b=2", 12, 3, "", "AA:BB", "", "", "", 0,
         5, 12, std::string("GET /x?a=1&b=2"), "", 0},
        {"key field found without regard to case", "3&MAC=aa&MaC=aa&go", 3, 3, "", "aa", "", "", "", 0, 0, 3,
         std::string("MaC=aa&go"), "", 0},
        {"key field last: an empty text", "10&MAC=AA", 10, 3, "", "AA", "", "", "", 0, 0, 10, std::string(), "", 0},
        {"no fields after the command", "2", 2, 4, "", "", "", "", "", 0, 0, 2, std::nullopt, "", 0},
        {"no action", "4&C&x", 4, 0, "", "", "", "", "", 0, 0, 0, std::nullopt, "", 0},
        {"not a number", "set", 0, 0, "", "", "", "", "", 0, 0, 0, std::nullopt, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cloud::SearchDeviceSetting s = parseSearchDeviceSetting(c.text);
        EXPECT_EQ(s.command, c.command);
        EXPECT_EQ(s.action, c.action);
        EXPECT_STREQ(s.record.ip, c.ip);
        EXPECT_STREQ(s.record.mac, c.mac);
        EXPECT_STREQ(s.record.networkType, c.networkType);
        EXPECT_STREQ(s.record.ddns, c.ddns);
        EXPECT_STREQ(s.record.title, c.title);
        EXPECT_EQ(s.record.port, c.port);
        EXPECT_EQ(s.record.option, c.option);
        EXPECT_EQ(s.record.command, c.recordCommand);
        EXPECT_EQ(s.text, c.commandText);
        EXPECT_EQ(s.deviceMac, c.deviceMac);
        EXPECT_EQ(s.wifiDevice, c.wifiDevice);
        // The command text is handed back in s.text and the record's own pointer stays null, so
        // this test has nothing to release with freeRecordText.
        EXPECT_EQ(s.record.text, nullptr);
    }

    // Over-long values are cut to their fields and the text to its buffer.
    const std::string longText(2000, 'v');
    // The empty fields keep the positions right: the long texts land in ip, mac, user, password,
    // ddns and title, with netmask, gateway and dns left blank between them.
    const auto cut = parseSearchDeviceSetting("2&C&" + longText + "&1&0&x&" + longText + "&&&&" + longText + "&" +
                                              longText + "&PPPOE&" + longText + "&" + longText);
    EXPECT_EQ(std::strlen(cut.record.ip), 31u);
    EXPECT_EQ(std::strlen(cut.record.mac), 31u);
    EXPECT_EQ(std::strlen(cut.record.password), 31u);
    // The longer fields have their own limits, 127 here and 63 for the title, so one shared cut
    // length would fail.
    EXPECT_EQ(std::strlen(cut.record.ddns), 127u);
    EXPECT_EQ(std::strlen(cut.record.title), 63u);
    // Four empty fields stand for ip, port, type id and type name, which puts the long text at the
    // mac. deviceMac is a std::string but is still cut to 31 like the record field.
    EXPECT_EQ(parseSearchDeviceSetting("7&C&&&&&" + longText).deviceMac.size(), 31u);
    EXPECT_EQ(parseSearchDeviceSetting("9&MAC=1&" + longText).text->size(), cloud::kSetupTextLimit);
    // A cut never splits a character.
    std::string euros;
    // The euro sign takes three bytes in UTF-8, so the text is 600 bytes long and neither limit
    // falls on a character boundary by chance.
    for (int i = 0; i < 200; ++i) euros += "\xe2\x82\xac";
    // 510 bytes are 170 whole characters; one more would need 513.
    EXPECT_EQ(parseSearchDeviceSetting("9&MAC=1&" + euros).text->size(), 510u);
    // 30 bytes are ten characters. The 31st byte would be the first third of another one, so it is
    // given up.
    EXPECT_EQ(std::strlen(parseSearchDeviceSetting("2&N&" + euros).record.ip), 30u);
}

TEST(LanSetupTexts, LegacySetAnswers) {
    struct Kind {
        const char* networkType;
        // The spelling is matched exactly: "PPPOE" and "PPPoE" give kind 1, but "pppoe" gives 3
        // like an empty type. Kinds 0 to 2 use operation 26, and kind 3 falls back to operation 2.
        int kind, operation;
    } kinds[] = {{"STATIC", 0, 26}, {"PPPOE", 1, 26}, {"PPPoE", 1, 26}, {"DHCP", 2, 26},
                 {"static", 3, 2},  {"pppoe", 3, 2},  {"", 3, 2}};
    for (const Kind& k : kinds) {
        EXPECT_EQ(cloud::legacySetKind(k.networkType), k.kind) << k.networkType;
        EXPECT_EQ(cloud::legacySetOperation(k.kind), k.operation) << k.networkType;
    }

    struct Case {
        const char* name;
        int kind;
        bool succeeded;
        // For kinds 0 and 2 the mapping status 1 is reported as 0 and 0 as 1, while another value
        // such as 7 passes unchanged. Kinds 1 and 3 leave that field empty. On failure -35 is
        // passed on, and a result of 0 becomes -999 so that it cannot read as success.
        int result, portMapping;
        const char* fields;
    } cases[] = {
        {"static, mapping done", 0, true, 1, 1, "0\t0"},
        {"DHCP, no mapping within the wait", 2, true, 1, 0, "0\t1"},
        {"static, another mapping status passes on", 0, true, 1, 7, "0\t7"},
        {"PPPoE answers once", 1, true, 1, 0, "0\t"},
        {"no network type", 3, true, 1, 0, "0\t"},
        {"a wrong account", 0, false, -35, 0, "-35\t"},
        {"no network type, refused", 3, false, 0, 0, "-999\t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cloud::legacySetResultScript(2, c.kind, c.succeeded, c.result, c.portMapping),
                  std::string("VistamoorSetSearchDeviceSettingResult('2\t") + c.fields + "');")
            << c.name;
    // The early answer is the same text as a success without a mapping status: result 0 and an
    // empty last field.
    EXPECT_EQ(cloud::legacySetEarlyScript(2), "VistamoorSetSearchDeviceSettingResult('2\t0\t');");
}

// A reply is read as items separated by &, with the last ResultCode and the last Reason winning.
// Without a ResultCode item the answer is -999 and no reason, but "ResultCode" without = counts as
// an empty code and gives just the tab.
TEST(LanSetupTexts, FramedCommandAnswers) {
    struct Case {
        const char* name;
        int command;
        // When false, the body is ignored: the "no reply" row carries a good ResultCode and still
        // gives -999.
        bool succeeded;
        const char* body;           // ddns, or the content of command 12
        int form;                   // command 12: 2 with a header part, 1 plain
        // Command 10 differs from the rest: it answers 0, then user name and password, each with a
        // tab after it, and needs no ResultCode. If the account is missing, only "0" and one tab
        // remain.
        const char* fields;         // after "<command> TAB"
    } cases[] = {
        {"ResultCode and Reason", 2, true, "MAC=x&ResultCode=0&Reason=Operation Success", 0, "0\tOperation Success"},
        {"the last of each wins", 11, true, "Reason=a&ResultCode=1&ResultCode=2&Reason=b", 0, "2\tb"},
        {"an item naming both counts as Reason", 3, true, "ResultCodeReason=9", 0, "-999\t"},
        {"items without =", 8, true, "ResultCode&Reason", 0, "\t"},
        {"reply values escaped", 9, true, "ResultCode=1&Reason=it's \"no\"\n", 0, "1\tit\\'s \\\"no\\\"\\n"},
        {"no reply", 2, false, "ResultCode=0&Reason=OK", 0, "-999\t"},
        {"an empty reply", 6, true, "", 0, "-999\t"},
        {"PPPoE account", 10, true, "PPPOE_Username=ann&PPPOE_Password=s3'cret", 0, "0\tann\ts3\\'cret\t"},
        {"PPPoE account missing", 10, true, "ResultCode=0", 0, "0\t"},
        {"command 12 content, line feeds as &", 12, true, "line 1\nline \"2\"\n", 2, "0\tline 1&line \\\"2\\\"&"},
        {"command 12 plain reply", 12, true, "ResultCode=0&Reason=OK", 1, "0\tOK"},
        {"command 12 without content", 12, true, "", 2, "-999\t"},
    };
    for (const Case& c : cases) {
        SearchDeviceRecord r{};
        // Command 12 carries its reply in the record's separate text and its form in r.command.
        // The others carry it in the fixed ddns field.
        if (c.command == 12) {
            setRecordText(r, c.body);
            r.command = c.form;
        } else {
            copyField(r.ddns, c.body);
        }
        EXPECT_EQ(cloud::framedCommandScript(c.command, r, c.succeeded),
                  "VistamoorSetSearchDeviceSettingResult('" + std::to_string(c.command) + "\t" + c.fields + "');")
            << c.name;
        // Releases what setRecordText attached for command 12. For the other commands the pointer
        // is still null from the initialisation. The check above is an EXPECT, so a failing row
        // still gets here.
        freeRecordText(r);
    }
}

}  // namespace
