// The address-book exchange file: what the writer puts in it (checked by xmllint too), what the
// reader takes back on the same device, another device and another platform, the merge into a
// real database, and the documents the reader refuses (entity bombs, external entities).
#include <gtest/gtest.h>

#include <atomic>

#include "app/ExchangeFile.h"
#include "app/FileUtilities.h"
#include "store_fixture.h"

namespace {

using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

// Makes a ticked entry with a fresh key, so a test has to clear chkExport to leave it out. The
// password holds both an apostrophe and double quotes, which makes the writer's attribute escaping
// matter wherever passwords are exported.
std::shared_ptr<AddrItem> device(const std::string& name, uint8_t kind, const std::string& address) {
    auto e = std::make_shared<AddrItem>();
    e->setUuid(GetUUID());
    e->setName(name);
    e->deviceKind = kind;
    e->setIpAddress(address);
    e->setPort("8080");
    e->setUserName("admin");
    e->setPassword("it's \"secret\"");
    e->chkExport = 1;
    return e;
}

std::shared_ptr<GroupItem> folder(const std::string& name, const std::string& parent, int32_t index) {
    auto g = std::make_shared<GroupItem>();
    g->uuid = GetUUID();
    g->name = name;
    g->groupID = parent;
    g->groupIndex = index;
    g->chkExport = 1;
    return g;
}

// The book written: at the root a rich device and a folder (with a cloud-identifier entry and
// a device); an unticked folder whose ticked device must not be written.
struct Book {
    std::vector<std::shared_ptr<GroupItem>> groups;
    std::shared_ptr<AddrItem> door, camera, cloud, hidden;
    Book() {
        auto root = folder("root", "", 0);
        root->uuid = app::kRootGroupUUID;
        auto shop = folder("Shop's <back> & \"yard\"", app::kRootGroupUUID, 2);
        auto off = folder("Unticked", app::kRootGroupUUID, 3);
        // The folder is left out while the device inside keeps its tick from device(), so the
        // writer has to let the folder decide.
        off->chkExport = 0;
        door = device("Bob's door <1> & \"2\"", 0, "10.0.0.1");
        // These values differ from what another device gets on import (avOption 3 becomes 1,
        // profileMode 2 and resolution 7 become 0), so the round trip can tell kept settings from
        // reset ones.
        door->avOption = 3, door->audioSupportCH = 1, door->audioActiveCH = 1;
        door->webServerID = 98, door->supportIndepLogin = 1;
        door->setMacAddress("00:11:22:33:44:55");
        door->setDeviceName("DVR-4");
        door->setStaticType("motion");
        door->setUserEncrypt("U1"), door->setPasswordEncrypt("P1");
        door->profileMode = 2, door->resolution = 7, door->quality = 3;
        door->sortIndex = 1, door->groupIndex = 1;
        camera = device("Camera", 0, "10.0.0.2");
        camera->sortIndex = 2, camera->groupIndex = 1;
        camera->setGroupID(shop->uuid);
        cloud = device("Cloud", 3, "CLOUD-ID-1");
        cloud->sortIndex = 3, cloud->groupIndex = 2;
        cloud->setGroupID(shop->uuid);
        hidden = device("Hidden", 0, "10.0.0.9");
        hidden->setGroupID(off->uuid);
        root->subItems = {door, shop, off};
        shop->subItems = {camera, cloud};
        off->subItems = {hidden};
        groups = {root, shop, off};
    }
};

std::string newKey() { return GetUUID(); }

struct Aborts : MyXMLParserDelegate {
    int count = 0;
    void parserAbort() override { ++count; }
};

class ExchangeTest : public testsupport::StoreTest {};

TEST_F(ExchangeTest, WriterPutsTheTickedTreeIntoAValidDocument) {
    Book book;
    XMLCompose compose;
    const std::string path = home.file("book.xml");
    ASSERT_TRUE(compose.composeDocument(path, book.groups, std::string("token-1"), false));
    // Exit status 0 means xmllint could parse the file, an opinion independent of the project's
    // own reader.
    EXPECT_EQ(run("xmllint --noout " + path), 0);
    const std::string text = readFile(path);
    EXPECT_NE(text.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), std::string::npos) << text;
    EXPECT_NE(text.find("<vistamoor version=\"2\">"), std::string::npos);
    EXPECT_NE(text.find("platform=\"iPhone\" scheme=\"vistamoor-plus\" tokenId=\"token-1\""), std::string::npos);
    // 65793 is 65536 + 256 + 1, so three values of 1 share the number, each in a byte of its own.
    EXPECT_NE(text.find("audio=\"65793\""), std::string::npos) << "audio on, one channel, channel 1";
    // 65634 is 65536 + 98: the server number stays in the low bits and the login flag sits at bit
    // 16.
    EXPECT_NE(text.find("serverID=\"65634\""), std::string::npos) << "98 with the one-by-one login bit";
    EXPECT_NE(text.find("misc=\"static_type=motion\""), std::string::npos);
    EXPECT_NE(text.find("userencrypt=\"U1\" pwdencrypt=\"P1\""), std::string::npos);
    EXPECT_EQ(text.find("password="), std::string::npos) << "without passwords the attribute is left out";
    EXPECT_EQ(text.find("Hidden"), std::string::npos) << "a ticked device in an unticked folder";

    ASSERT_TRUE(compose.composeDocument(path, book.groups, std::nullopt, true));
    EXPECT_EQ(run("xmllint --noout " + path), 0);
    EXPECT_NE(readFile(path).find("password="), std::string::npos);
    EXPECT_EQ(readFile(path).find("tokenId"), std::string::npos);

    // Nothing ticked: the root, "data" and an empty "devices".
    for (const auto& g : book.groups) g->chkExport = 0;
    // The loop has unticked the root as well, so it is ticked again below. Camera and Cloud keep
    // their ticks but lie in a folder that is now unticked, which leaves nothing to write.
    book.door->chkExport = 0;
    book.groups.front()->chkExport = 1;
    ASSERT_TRUE(compose.composeDocument(path, book.groups, std::nullopt, true));
    EXPECT_EQ(run("xmllint --noout " + path), 0);
    EXPECT_NE(readFile(path).find("<devices/>"), std::string::npos) << readFile(path);
}

TEST_F(ExchangeTest, RoundTripsAsATable) {
    Book book;
    XMLCompose compose;
    const std::string written = *compose.composeText(book.groups, std::string("token-1"), true);
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = written;
        // The search goes on behind the inserted text, so it ends even if the replacement contains
        // the text searched for.
        for (size_t at = t.find(from); at != std::string::npos; at = t.find(from, at + to.size())) t.replace(at, from.size(), to);
        return t;
    };
    struct Case {
        const char* what;
        std::string document;
        std::optional<std::string> token;
        // sameDevice needs both a matching token and the iPhone platform: the Android document is
        // read with its own token-1 and still counts as foreign.
        bool sameDevice, iPhone;
    };
    const Case cases[] = {
        {"the same device", written, "token-1", true, true},
        {"another device", written, "token-2", false, true},
        {"another device without a token", written, std::nullopt, false, true},
        {"a foreign platform", replaced("platform=\"iPhone\"", "platform=\"Android\""), "token-1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto items = XMLParser::sharedInstance().parseXMLFromData(c.document, false, c.token, newKey);
        ASSERT_TRUE(items);
        EXPECT_EQ(items->bSameDevice, c.sameDevice);
        EXPECT_EQ(items->bIPhonePlatform, c.iPhone);
        EXPECT_EQ(items->version, 2) << "the root's version when \"data\" has none";
        // The root is not returned as a folder, and Unticked and Hidden were never written: of
        // three folders and four devices, one and three come back.
        ASSERT_EQ(items->folders.size(), 1u);
        ASSERT_EQ(items->devices.size(), 3u);
        const auto& door = items->devices[0];
        const auto& shop = items->folders[0];
        EXPECT_NE(door->uuid(), book.door->uuid()) << "imported items get new keys";
        EXPECT_EQ(door->name(), book.door->name()) << "quotes and markup characters intact";
        EXPECT_EQ(door->password(), book.door->password());
        EXPECT_EQ(shop->name, "Shop's <back> & \"yard\"");
        EXPECT_EQ(door->loginPort, 8080);
        EXPECT_EQ(door->macAddress(), "00:11:22:33:44:55");
        EXPECT_EQ(door->webServerID, 98);
        EXPECT_EQ(door->supportIndepLogin, 1);
        EXPECT_EQ(door->userEncrypt(), "U1");
        // Settings tied to the device survive only if it is the same one; otherwise avOption falls
        // back to 1 and the others checked here to zero or empty. The address, login and server
        // fields above are kept in every case.
        EXPECT_EQ(door->avOption, c.sameDevice ? 3 : 1);
        EXPECT_EQ(door->audioSupportCH, c.sameDevice ? 1 : 0);
        EXPECT_EQ(door->deviceName(), c.sameDevice ? "DVR-4" : "");
        EXPECT_EQ(door->staticType(), c.sameDevice ? "motion" : "");
        EXPECT_EQ(door->profileMode, c.sameDevice ? 2 : 0);
        EXPECT_EQ(door->resolution, c.sameDevice ? 7 : 0);
        // The camera must point at the key its folder has now, not at the one it was written with.
        EXPECT_EQ(items->devices[1]->groupID(), shop->uuid) << "the innermost open folder";
        EXPECT_EQ(items->devices[2]->deviceKind, 3);
        if (c.iPhone) {
            EXPECT_EQ(door->sortIndex, 1u);
            EXPECT_EQ(items->devices[2]->sortIndex, 3u);
            EXPECT_EQ(items->devices[2]->groupIndex, 2u);
            EXPECT_EQ(shop->groupIndex, 2);
        } else {
            // Counted in file order, folders and devices together; "index" ignored.
            EXPECT_EQ(door->groupIndex, 1u);
            EXPECT_EQ(shop->groupIndex, 2);
            // Camera was written with groupIndex 1 and Cloud with 2; here they count on from door
            // 1 and shop 2 to give 3 and 4.
            EXPECT_EQ(items->devices[1]->groupIndex, 3u);
            EXPECT_EQ(items->devices[2]->groupIndex, 4u);
            EXPECT_EQ(door->sortIndex, 0u);
        }
    }

    // A kind of 4 or more is read as 0; "version" of "data" wins over the root's.
    auto odd = XMLParser::sharedInstance().parseXMLFromData(
        replaced("kind=\"3\"", "kind=\"7\"").replace(written.find("<data "), 6, "<data version=\"1\" "), false,
        "token-1", newKey);
    // In the call above, the offset of the data element is looked up in the written text but used
    // in the changed copy. That works because "3" and "7" are equally long, so nothing moves.
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->devices[2]->deviceKind, 0);
    EXPECT_EQ(odd->version, 1);
    EXPECT_EQ(odd->devices[0]->resolution, 8) << "version 1 reads the resolution from the low four bits";
}

TEST_F(ExchangeTest, HostileDocumentsAreRefused) {
    // Each entity repeats the one before it many times, so a few short lines grow by that factor
    // at every level once the title is expanded. The reader has to refuse the document rather than
    // build the text.
    const std::string bomb = R"(<?xml version="1.0"?>
<!DOCTYPE vistamoor [
 <!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">
 <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
 <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
 <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
 <!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
]>
<vistamoor><data platform="iPhone"/><devices><device kind="0" title="&e;" ipAddress="1.2.3.4" port="80" user="u"><detail/></device></devices></vistamoor>
)";
    // The file really exists, so a refusal of the external entity cannot be put down to a missing
    // target.
    writeFile(home.file("secret.txt"), "top secret");
    const std::string external = R"(<?xml version="1.0"?>
<!DOCTYPE vistamoor [<!ENTITY x SYSTEM "file://)" + home.file("secret.txt") + R"(">]>
<vistamoor><devices><device kind="0" title="&x;"><detail/></device></devices></vistamoor>)";
    const std::string remoteDtd = R"(<?xml version="1.0"?>
<!DOCTYPE vistamoor SYSTEM "http://127.0.0.1:9/x.dtd"><vistamoor/>)";
    // Within the size limit, yet beyond what an address book holds.
    auto devices = [](size_t count, size_t nameBytes) {
        std::string d = "<vistamoor><devices>";
        for (size_t i = 0; i < count; ++i)
            d += "<device kind=\"0\" title=\"" + std::string(nameBytes, 'n') + "\" ipAddress=\"10.0.0.1\"/>";
        return d + "</devices></vistamoor>";
    };
    // The limits are tested from both sides: exactly kMaxItems entries and a name of exactly
    // kMaxValueBytes are taken, and one more of either is refused in the table below. Without
    // these two checks a reader that refuses everything would pass.
    const std::string most = devices(XMLParser::kMaxItems, 8);
    ASSERT_TRUE(XMLParser::sharedInstance().parseXMLFromData(most, false, std::nullopt, newKey)) << "the most taken";
    ASSERT_TRUE(XMLParser::sharedInstance().parseXMLFromData(devices(1, XMLParser::kMaxValueBytes), false,
                                                             std::nullopt, newKey));
    struct Case {
        const char* what;
        std::string document;
    };
    const Case cases[] = {
        {"one item too many", devices(XMLParser::kMaxItems + 1, 8)},
        {"50,000 empty entries", devices(50000, 0)},
        {"a name one byte too long", devices(1, XMLParser::kMaxValueBytes + 1)},
        {"a 9 MB name", devices(1, 9 << 20)},
        {"an entity bomb", bomb},
        {"an external entity", external},
        {"an external DTD", remoteDtd},
        {"an undeclared entity", R"(<vistamoor><devices><device title="&x;"/></devices></vistamoor>)"},
        {"another root", R"(<addressbook><devices/></addressbook>)"},
        {"malformed", R"(<vistamoor><devices><device title="a"></devices></vistamoor>)"},
        {"truncated", R"(<vistamoor><devices><device title="a")"},
        {"empty", ""},
        {"not UTF-8", std::string("<vistamoor><devices><device title=\"\xff\xfe\"/></devices></vistamoor>")},
    };
    XMLParser& parser = XMLParser::sharedInstance();
    for (const Case& c : cases) {
        Aborts aborts;
        // The parser is a shared instance that outlives this local counter. The pointer is
        // therefore cleared at the end of each round, before aborts goes away, or a later abort
        // could be reported to a dead object.
        parser.xmlDelegate = &aborts;
        EXPECT_FALSE(parser.parseXMLFromData(c.document, false, std::nullopt, newKey)) << c.what;
        EXPECT_EQ(aborts.count, 1) << c.what;
        parser.xmlDelegate = nullptr;
    }
}

TEST_F(ExchangeTest, MergeAppendsAfterTheBookInOneWrite) {
    open();
    // The rows are written before the store loads its tables, so the list in memory starts with
    // both entries. Their sort positions 7 and 8 fix where the merge has to go on.
    ASSERT_EQ(sqlite(
                  "CREATE TABLE IF NOT EXISTS ADDRESSGROUP (FIELD_UUID TEXT PRIMARY KEY, FIELD_NAME TEXT, FIELD_GROUPID "
                  "TEXT, FILELD_ORDER INTEGER, FILELD_MODIFYTIME INTEGER, FIELD_DELETE INTEGER);"
                  "INSERT INTO ADDRESSGROUP VALUES ('aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa', 'root', '', 0, 0, 0);"
                  "INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, FIELD_PORT, "
                  "FIELD_SORTINDEX) VALUES ('e1000000-0000-4000-8000-000000000001', 0, 0, 'Existing', '10.9.9.9', 80, 7), "
                  "('e2000000-0000-4000-8000-000000000002', 0, 3, 'Existing cloud', 'CLOUD-ID-1', 0, 8);"),
              "");
    store->loadAddressbookGroupTable();
    ASSERT_TRUE(store->loadAddressbook2Table(store->list));
    ASSERT_EQ(store->list.size(), 2u);

    Book book;
    book.cloud->setIpAddress("CLOUD-ID-2");
    const std::string written = *XMLCompose().composeText(book.groups, std::string("token-1"), true);
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        // token-2 makes the book come from another device, and newKey gives fresh keys on each
        // pass, so the second pass cannot be recognised as a repeat by key.
        auto items = XMLParser::sharedInstance().parseXMLFromData(written, false, std::string("token-2"), newKey);
        ASSERT_TRUE(items);
        const AddressBookStore::ImportResult result = store->importXMLItems(*items);
        EXPECT_TRUE(result.added);
        // identifiers lists the cloud identifiers newly added: one on the first pass, none on the
        // second, since CLOUD-ID-2 is in the book by then.
        EXPECT_EQ(result.identifiers, pass == 1 ? std::vector<std::string>{"CLOUD-ID-2"} : std::vector<std::string>{});
    }
    // Each pass adds the address entries again (new keys); the cloud identifier only once.
    EXPECT_EQ(sqlite("SELECT FIELD_NAME, FIELD_KIND, FIELD_SORTINDEX & 65535, FIELD_PASSWORD FROM ADDRESSBOOK2 "
                     "ORDER BY FIELD_SORTINDEX & 65535, FIELD_NAME;"),
              "Existing|0|7|\nExisting cloud|3|8|\n"
              "Bob's door <1> & \"2\"|0|9|it's \"secret\"\nCamera|0|10|it's \"secret\"\nCloud|3|11|it's \"secret\"\n"
              "Bob's door <1> & \"2\"|0|12|it's \"secret\"\nCamera|0|13|it's \"secret\"");
    // Folders are not matched by name, so each pass adds a Shop folder of its own. The doubled
    // apostrophe is SQL quoting for a single one.
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM ADDRESSGROUP WHERE FIELD_NAME = 'Shop''s <back> & \"yard\"';"), "2");
    // Two entries at the start, three from the first pass and two from the second; the list in
    // memory has to follow the table.
    EXPECT_EQ(store->list.size(), 7u);
}

}  // namespace
