// The pure rules of the settings form as tables: the checks of a page in the order of its
// fields, the editing rules of the account fields, the device type label, the Optional rows
// and the sections of each page by opener, and the QR text.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/AddrItem.h"
#include "ui/settings/EntryRules.h"
#include "ui/settings/PlateEntry.h"

namespace {

using settings::Row;

// One row of the entry check table. A row with several wrong fields names only the alert that must
// win, which is how the order of the checks is pinned.
struct CheckCase {
    const char* what;
    // In brace order: the entry kind, name, address, port, user name and password. For kind 3 the
    // address slot holds the UUID, and its alert says "UUID" instead of "IP Address".
    settings::EntryFields fields;
    // UUIDs already in the device list, compared with the address slot of a kind 3 entry. The
    // comparison is case-sensitive: "abcd-1234" passes beside a stored "ABCD-1234".
    std::vector<std::string> kind3;
    std::string alert;        // empty: valid
    // An empty string here means the address is not compared, not that the form clears it.
    std::string addressAfter;  // the address the form keeps
};

TEST(EntryRules, ChecksReportTheFirstFailingFieldInThePagesOrder) {
    // One character over the limit of 31, so this name fails even though it is not empty. Paired
    // with port "12a" it shows that the name's alert is reported before the port's.
    const std::string name32(32, 'n');
    // The address is checked twice for kind 0: its length in field order, its pattern only after
    // the password. So "bad host!" with an empty password reports the password, and with "pw" it
    // reports the address. Kind 3 skips both the prefix stripping and the pattern, as "ABCD-1234"
    // has no dot and passes. Kinds 1 and 2 check the name alone, so their other fields may be
    // empty.
    const std::vector<CheckCase> cases = {
        {"valid address entry", {0, "Gate", "10.0.0.1", "80", "admin", "pw"}, {}, "", "10.0.0.1"},
        {"http:// is stripped", {0, "Gate", "http://cam.example.com", "80", "admin", "pw"}, {}, "", "cam.example.com"},
        {"https:// is stripped", {0, "Gate", "HTTPS://10.0.0.1", "80", "admin", "pw"}, {}, "", "10.0.0.1"},
        {"port with a letter", {0, "Gate", "10.0.0.1", "12a", "admin", "pw"}, {}, "The <Port> is invalid!", "10.0.0.1"},
        {"name first, port wrong too", {0, name32, "10.0.0.1", "12a", "admin", "pw"}, {}, "The <Name> is invalid!", ""},
        {"empty name", {0, "", "10.0.0.1", "80", "admin", "pw"}, {}, "The <Name> is invalid!", ""},
        {"empty address", {0, "Gate", "", "80", "admin", "pw"}, {}, "The <IP Address> is invalid!", ""},
        {"address of 64", {0, "Gate", std::string(64, 'a'), "80", "admin", "pw"}, {}, "The <IP Address> is invalid!", ""},
        {"empty port", {0, "Gate", "10.0.0.1", "", "admin", "pw"}, {}, "The <Port> is invalid!", ""},
        {"port of 8 digits", {0, "Gate", "10.0.0.1", "12345678", "admin", "pw"}, {}, "The <Port> is invalid!", ""},
        {"port 70000 passes (1 to 7 digits)", {0, "Gate", "10.0.0.1", "70000", "admin", "pw"}, {}, "", "10.0.0.1"},
        {"empty user", {0, "Gate", "10.0.0.1", "80", "", "pw"}, {}, "The <Username> is invalid!", ""},
        {"password of 32", {0, "Gate", "10.0.0.1", "80", "admin", std::string(32, 'p')}, {}, "The <Password> is invalid!", ""},
        {"pattern checked last", {0, "Gate", "bad host!", "80", "admin", "pw"}, {}, "The <IP Address> is invalid!", ""},
        {"password before pattern", {0, "Gate", "bad host!", "80", "admin", ""}, {}, "The <Password> is invalid!", ""},
        {"UUID entry", {3, "Cloud", "ABCD-1234", "80", "admin", "pw"}, {"OTHER"}, "", "ABCD-1234"},
        {"empty UUID", {3, "Cloud", "", "80", "admin", "pw"}, {}, "The <UUID> is invalid!", ""},
        {"UUID keeps http://", {3, "Cloud", "http://x", "80", "admin", "pw"}, {}, "", "http://x"},
        {"duplicate UUID", {3, "Cloud", "ABCD-1234", "80", "admin", "pw"}, {"ABCD-1234"},
         "The device already exists in device list!", ""},
        {"UUID in other case", {3, "Cloud", "abcd-1234", "80", "admin", "pw"}, {"ABCD-1234"}, "", "abcd-1234"},
        {"cloud entry: name only", {1, "Shared", "", "", "", ""}, {}, "", ""},
        {"cloud entry without name", {2, "", "", "", "", ""}, {}, "The <Name> is invalid!", ""},
    };
    for (const auto& c : cases) {
        settings::EntryFields fields = c.fields;
        const settings::CheckResult result = settings::checkEntry(fields, c.kind3);
        EXPECT_EQ(result.valid, c.alert.empty()) << c.what;
        // The alert text is compared only for a failed check; for a valid row the line above has
        // already tied the empty alert to the result.
        if (!result.valid) {
            EXPECT_EQ(result.alertText(), c.alert) << c.what;
        }
        if (!c.addressAfter.empty()) {
            EXPECT_EQ(fields.address, c.addressAfter) << c.what;
        }
    }
}

TEST(EntryRules, FolderAndMultiViewNamesAreOneTo31Characters) {
    EXPECT_TRUE(settings::checkName("Shop").valid);
    EXPECT_TRUE(settings::checkName(std::string(31, 'x')).valid);
    EXPECT_EQ(settings::checkName("").alertText(), "The <Name> is invalid!");
    EXPECT_EQ(settings::checkName(std::string(32, 'x')).alertText(), "The <Name> is invalid!");
    // Characters, not bytes: 31 two-byte letters fit.
    std::string umlauts;
    // Each letter is the two bytes C3 A4, so the name is 62 bytes long. A limit counted in bytes
    // would refuse it.
    for (int i = 0; i < 31; ++i) umlauts += "\xC3\xA4";
    EXPECT_TRUE(settings::checkName(umlauts).valid);
    // A failure that carries neither a field nor a message of its own falls back to the general
    // text.
    const settings::CheckResult bare{false, "", ""};
    EXPECT_EQ(bare.alertText(), "Invalid data!");
}

TEST(EntryRules, AddressPatternTakesDottedAddressesAndHostNames) {
    for (const char* good : {"10.0.0.1", "255.255.255.255", "cam.example.com", "my-dvr.ddns_x.net", "1.2.3.999"})
        EXPECT_TRUE(settings::validateIPString(good)) << good;
    // At least one dot is required, which is why "localhost" fails, and the parts between dots may
    // not be empty, as in "cam..example" and ".example.com".
    for (const char* bad : {"", "localhost", "cam..example", ".example.com", "cam example.com", "cam/x.com"})
        EXPECT_FALSE(settings::validateIPString(bad)) << bad;
}

TEST(EntryRules, AccountFieldsCheckEveryInsertedCharacter) {
    struct Case {
        const char* what;
        std::string text;
        // The start and the length of the text being replaced; a length of 0 is a plain insertion
        // at that position.
        kit::TextRange range;
        std::string replacement;
        bool allowed;
    };
    // The limit applies to the text after the edit: old length, less the replaced part, plus the
    // new text. With 31 characters present, replacing one gives 31 - 1 + 1 = 31 and is allowed,
    // while inserting one gives 32 and is refused. A lone line feed passes although it is a
    // control character, because that is what the return key sends; "\x01" inside a paste refuses
    // the whole paste.
    const std::vector<Case> cases = {
        {"letter", "ab", {2, 0}, "c", true},
        {"punctuation", "", {0, 0}, "~!@#$%^[]?*-+=();:/_\\,.", true},
        {"space", "ab", {2, 0}, " ", false},
        {"pasted control character", "", {0, 0}, "ab\x01", false},
        {"paste valid at first, bad later", "x", {1, 0}, "a\"b", false},
        {"quote", "", {0, 0}, "'", false},
        {"return key", "ab", {2, 0}, "\n", true},
        {"31 characters", std::string(30, 'a'), {30, 0}, "b", true},
        {"32 characters", std::string(31, 'a'), {31, 0}, "b", false},
        {"replacing keeps the length", std::string(31, 'a'), {0, 1}, "b", true},
        {"deleting", "abc", {1, 1}, "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings::accountChangeAllowed(c.text, c.range, c.replacement), c.allowed) << c.what;
    EXPECT_FALSE(settings::cloudNameChangeAllowed("a&b"));
    EXPECT_TRUE(settings::cloudNameChangeAllowed("ab"));
}

TEST(EntryRules, DeviceTypeLabelByNameOrWebServerId) {
    // Ids follow no numeric grouping: 84 is a dome camera, 85 an 8 channel recorder and 86
    // unknown. Each id therefore needs its own row here, and one without a label gives "Unknown".
    const std::vector<std::pair<uint16_t, std::string>> cases = {
        {0xFFFD, "KORVEL-ITS"}, {1, "Video Server"},     {3, "Video Server"},     {4, "Unknown"},
        {7, "DVR (4 CH)"},      {8, "DVR (8 CH)"},       {40, "DVR (8 CH)"},      {85, "DVR (8 CH)"},
        {9, "DVR (16 CH)"},     {66, "DVR (16 CH)"},     {0xFFFE, "DVR (16 CH)"}, {22, "IP CAMERA(FIX)"},
        {61, "DVR (4 CH)"},     {79, "IP CAMERA(FIX)"},  {24, "IP CAMERA(DOME)"}, {84, "IP CAMERA(DOME)"},
        {98, "NVR"},            {54, "Unknown"},         {0, "Unknown"},          {86, "Unknown"},
        {17, "Unknown"},        {16, "DVR (4 CH)"},
    };
    for (const auto& [id, label] : cases) EXPECT_EQ(settings::deviceTypeLabel("", id), label) << id;
    // A device name takes precedence over the id and is shown in upper case; id 98 alone would
    // give "NVR".
    EXPECT_EQ(settings::deviceTypeLabel("nvr-1600", 98), "NVR-1600");
}

// The Optional rows and the sections of the entry page, by opener and device.
TEST(EntryRules, PageLayoutsByOpenerAndDevice) {
    struct Case {
        const char* what;
        uint8_t kind;
        // The flag does not bring the Local Network Search by itself: both cloud rows pass true
        // and still expect no such section.
        bool openSearch;
        // Sets the capabilities the row is about on a fresh item whose kind is already filled in.
        std::function<void(AddrItem&)> device;
        std::vector<std::vector<Row>> sections;
        // Either one header per section or empty, which leaves the headers unchecked.
        std::vector<std::string> headers;
    };
    // The first section for kinds 0 and 3. Kinds 1 and 2 show the title alone there.
    const std::vector<Row> required = {Row::Title, Row::Address, Row::Port, Row::Username, Row::Password};
    const std::vector<Case> cases = {
        {"new entry", 0, true, [](AddrItem&) {},
         {required, {Row::DeviceType}, {Row::Audio, Row::Quality}, {Row::LocalSearch}},
         {"REQUIRED", "", "Optional", ""}},
        {"UUID entry: no Local Network Search", 3, false, [](AddrItem&) {},
         {required, {Row::DeviceType}, {Row::Audio, Row::Quality}},
         {"REQUIRED", "", "Optional"}},
        {"account cloud entry", 1, true, [](AddrItem&) {},
         {{Row::Title}, {Row::DeviceType}, {Row::Audio, Row::Quality}, {Row::Share, Row::Details}},
         {"Required", "", "Optional", "Buddy"}},
        {"shared cloud entry", 2, true, [](AddrItem&) {},
         {{Row::Title}, {Row::DeviceType}, {Row::Audio, Row::Quality}, {Row::Details}},
         {"Required", "", "Optional", "Buddy"}},
        {"lite camera", 0, true, [](AddrItem& e) { e.webServerID = 0xFFFD; },
         {required, {Row::DeviceType}, {Row::Resolution}, {Row::LocalSearch}}, {}},
        {"NVR id 98 with two stream paths", 0, true,
         [](AddrItem& e) {
             // Two stream paths add the Resolution row ahead of StreamPath. The next case, without
             // this value, keeps StreamPath and loses only Resolution.
             e.webServerID = 98;
             e.supportStreamPath = 2;
         },
         {required, {Row::DeviceType}, {Row::Audio, Row::Resolution, Row::StreamPath, Row::ChannelTitle},
          {Row::LocalSearch}},
         {}},
        {"NVR id 98", 0, true, [](AddrItem& e) { e.webServerID = 98; },
         {required, {Row::DeviceType}, {Row::Audio, Row::StreamPath, Row::ChannelTitle}, {Row::LocalSearch}}, {}},
        {"hybrid recorder id 54: no title row", 0, true,
         [](AddrItem& e) {
             // Compared with the id 66 case below, this one leaves the resolution unset and has
             // neither a Resolution nor a ChannelTitle row.
             e.webServerID = 54, e.isDVRServer = 1, e.bHybridDVR = 1, e.supportStreamPath = 1;
         },
         {required, {Row::DeviceType}, {Row::Audio, Row::StreamPath}, {Row::LocalSearch}}, {}},
        {"hybrid recorder id 66: title row last", 0, true,
         [](AddrItem& e) {
             e.webServerID = 66, e.isDVRServer = 1, e.bHybridDVR = 1, e.supportStreamPath = 1, e.resolution = 4;
         },
         {required, {Row::DeviceType}, {Row::Audio, Row::Resolution, Row::StreamPath, Row::ChannelTitle},
          {Row::LocalSearch}},
         {}},
        {"recorder with independent login", 0, true,
         [](AddrItem& e) {
             // Without the hybrid flag the recorder keeps Quality, and the login row goes between
             // it and the channel titles.
             e.webServerID = 66, e.isDVRServer = 1, e.supportIndepLogin = 1, e.videoSupportCH = 16;
         },
         {required, {Row::DeviceType}, {Row::Audio, Row::Quality, Row::IndepLogin, Row::ChannelTitle},
          {Row::LocalSearch}},
         {}},
        {"camera with its own resolution list", 0, true,
         [](AddrItem& e) {
             // The camera's own list adds Resolution after Quality instead of replacing it, and
             // the stream path support brings no StreamPath row here.
             e.webServerID = 22, e.resIndependent = 1, e.supportStreamPath = 1;
             e.setResList("1080p,720p");
         },
         {required, {Row::DeviceType}, {Row::Audio, Row::Quality, Row::Resolution}, {Row::LocalSearch}}, {}},
        {"profile device", 0, true,
         [](AddrItem& e) {
             // Profile support leaves only Audio and Quality: the StreamPath row is gone despite
             // supportStreamPath, and so is the ChannelTitle row that the other id 66 recorders
             // show.
             e.webServerID = 66, e.isDVRServer = 1, e.supportProfile = 1, e.supportStreamPath = 1;
         },
         {required, {Row::DeviceType}, {Row::Audio, Row::Quality}, {Row::LocalSearch}}, {}},
    };
    for (const auto& c : cases) {
        AddrItem e;
        e.deviceKind = c.kind;
        c.device(e);
        const settings::PageLayout page = settings::entryLayout(e, c.openSearch);
        // Must stop the test on a mismatch, since the loop below indexes the expected sections by
        // the page's own size.
        ASSERT_EQ(page.size(), c.sections.size()) << c.what;
        for (size_t s = 0; s < page.size(); ++s) {
            EXPECT_EQ(page[s].rows, c.sections[s]) << c.what << " section " << s;
            if (!c.headers.empty()) {
                EXPECT_EQ(page[s].header, c.headers[s]) << c.what << " section " << s;
            }
        }
        // The QR header belongs to the kinds whose first section holds an address and a login, 0
        // and 3.
        EXPECT_EQ(page[0].qrHeader, c.kind == 0 || c.kind == 3) << c.what;
    }
}

TEST(EntryRules, FolderAndMultiViewPages) {
    EXPECT_EQ(settings::folderLayout().at(0).rows, std::vector<Row>{Row::Title});
    const auto empty = settings::multiViewLayout(0);
    EXPECT_EQ(empty.at(0).rows, (std::vector<Row>{Row::Title, Row::MultiChannelTitle}));
    // With no channels a placeholder row stands under the header, so the section still has two
    // rows; otherwise there is one row per channel.
    EXPECT_EQ(empty.at(1).rows, (std::vector<Row>{Row::ItemsHeader, Row::Empty}));
    EXPECT_EQ(settings::multiViewLayout(3).at(1).rows,
              (std::vector<Row>{Row::ItemsHeader, Row::Channel, Row::Channel, Row::Channel}));
}

TEST(EntryRules, QRTextIsSixLinesEndingWithTheMACAddress) {
    AddrItem e;
    e.setName("Gate");
    e.setIpAddress("10.0.0.1");
    e.setPort("80");
    e.setUserName("admin");
    e.setPassword("pw");
    // The line break before the MAC address is written even when there is none, so the text keeps
    // six lines and the last is empty.
    EXPECT_EQ(settings::qrCodeString(e), "Gate\n10.0.0.1\n80\nadmin\npw\n") << "no MAC: a newline after the password";
    e.setMacAddress("00:11:22:33:44:55");
    EXPECT_EQ(settings::qrCodeString(e), "Gate\n10.0.0.1\n80\nadmin\npw\n00:11:22:33:44:55");
}

// What goes to the lite encryption page and what comes back: "\" becomes "&" first (the page's
// rule), the quotes and line ends that remain cannot end the literal.
TEST(EntryRules, LiteInputStatementsAndAnswers) {
    // The order of the two steps matters. If the quotes were escaped first, the added backslashes
    // would themselves turn into "&" and leave the quotes bare.
    const struct {
        const char* what;
        std::string text, statement;
    } inputs[] = {
        {"plain", "admin", "password='admin';"},
        {"every backslash", "a\\b\\", "password='a&b&';"},
        {"quotes and a line feed", "it's \"x\"\n", "password='it\\'s \\\"x\\\"\\n';"},
    };
    // The first argument becomes the name of the variable that the statement assigns.
    for (const auto& c : inputs) EXPECT_EQ(settings::liteInputStatement("password", c.text), c.statement) << c.what;

    using Opt = std::optional<std::string>;
    // The position decides, not the name: the first component gives the user and the second the
    // password. A missing value is nullopt, while "u=" gives an empty string, so the two must stay
    // distinct. In "u=1=9" only the part between the first two "=" counts.
    const struct {
        const char* what;
        std::string answer;
        Opt user, password;
    } answers[] = {
        {"two components", "username=AB12&password=CD34", "AB12", "CD34"},
        {"names not checked", "x=1&y=2", "1", "2"},
        {"second field of a component", "u=1=9&p=2", "1", "2"},
        {"extra components ignored", "u=1&p=2&q=3", "1", "2"},
        {"no \"&\": nothing", "username=AB12", std::nullopt, std::nullopt},
        {"component without \"=\"", "username&password=CD34", std::nullopt, "CD34"},
        {"empty value", "u=&p=2", "", "2"},
    };
    for (const auto& c : answers) {
        const settings::LiteResult r = settings::parseLiteResult(c.answer);
        EXPECT_EQ(r.userEncrypt, c.user) << c.what;
        EXPECT_EQ(r.passwordEncrypt, c.password) << c.what;
    }
}

// Pairs are separated by "&" and matched by key. Values with colons, dashes, commas or spaces
// arrive unchanged, and only Remarks is decoded.
TEST(PlateEntry, DeviceLinesAreReadPairByPair) {
    // "Gate ü" in Base64 has padding, so its pair holds more than one "=".
    const auto e = settings::parsePlateEntry(
        "UID=7&Username=Ann&Plate=AB123&List=BLACK&Daily=08:00:00-18:00:00&WDay=1,2&ValidTime=2027-12-31 23:59:59"
        "&Remarks=R2F0ZSDDvA==");
    EXPECT_EQ(e.uid, "7");
    EXPECT_EQ(e.userName, "Ann");
    EXPECT_EQ(e.plate, "AB123");
    EXPECT_EQ(e.list, "BLACK");
    EXPECT_EQ(e.daily, "08:00:00-18:00:00");
    EXPECT_EQ(e.weekDays, "1,2");
    EXPECT_EQ(e.validTime, "2027-12-31 23:59:59");
    // The decoded text is seven UTF-8 bytes, the last two being the "ü".
    EXPECT_EQ(e.remarks, "Gate \xC3\xBC");
    EXPECT_EQ(settings::parsePlateEntry("Remarks=QQ==&Plate=X").remarks, "A") << "padding kept whole";
    EXPECT_EQ(settings::parsePlateEntry("Remarks=&Plate=X").remarks, "") << "an empty value is skipped";
    // Input that must leave both fields empty: pairs without a key or a value, characters outside
    // the Base64 alphabet, a group with too little padding, and a second "=" in a value other than
    // Remarks.
    for (const char* hostile : {"", "&&&", "=", "Remarks=!!!!", "Remarks=QQ=", "Plate", "UID=1=2&Plate=Z"}) {
        const auto h = settings::parsePlateEntry(hostile);
        EXPECT_EQ(h.remarks, "") << hostile;
        EXPECT_EQ(h.uid, "") << hostile;
    }
    // A malformed pair is dropped on its own; reading goes on with the next one.
    EXPECT_EQ(settings::parsePlateEntry("UID=1=2&Plate=Z").plate, "Z");
}

}  // namespace
