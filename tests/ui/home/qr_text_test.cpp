// The QR texts that add a device, as a table; then the home screen keeping a scanned entry for
// the editor and refusing a malformed one.
#include <gtest/gtest.h>

#include <string_view>

#include "HomeScreenFixture.h"
#include "ui/home/QRCodeText.h"

namespace {

using namespace std::string_view_literals;

TEST(QRCodeText, LineAndKeyForms) {
    struct Case {
        std::string_view text;
        bool ok;
        int kind;
        const char* address;
        const char* mac;
    };
    const Case cases[] = {
        {"Gate\n10.0.0.5\n80\nadmin\npw\n00:11:22:33:44:55", true, 0, "10.0.0.5", "00:11:22:33:44:55"},
        {"Gate\nDEVICE-ID-1\n80\nadmin\npw\n", true, 3, "DEVICE-ID-1", ""},
        {"Gate\n10.0.0.5\n80\nadmin\n\nmac", false, 0, "", ""},              // empty password
        {"Gate\n10.0.0.5\n80\nadmin\npw", false, 0, "", ""},                // five lines
        {"Gate\n10.0.0.5\n80\nadmin\npw\nm\nextra", false, 0, "", ""},      // seven lines
        {"uuid=ABC&port=8000&mac=001122334455", true, 3, "ABC", "00:11:22:33:44:55"},
        {"MAC=abc&Port=1&UUID=X", true, 3, "X", "ab:c"},                    // any case and order
        {"uuid=X&port=1&mac=00:11", true, 3, "X", "00:11"},                 // kept as it stands
        {"uuid=X&port=1&mac=123456789012345678901", true, 3, "X", "12:34:56:78:90:12:34:56:78:90:1"},
        {"uuid=X&port=1&mac=1234567890123456789012", false, 0, "", ""},     // 22 characters
        {"uuid=X&port=1&mac=1&extra=2", false, 0, "", ""},                  // a fourth part
        {"uuid=X&port=1", false, 0, "", ""},
        {"uuid=X&port=1&uuid=Y", false, 0, "", ""},                         // mac missing
        {"uuid=X=Y&port=1&mac=1", false, 0, "", ""},
        {"", false, 0, "", ""},
        // Line ends of another system and a buffer's NUL padding are not part of the fields.
        {"Gate\r\n10.0.0.5\r\n80\r\nadmin\r\npw\r\n00:11:22:33:44:55\r\0\0"sv, true, 0, "10.0.0.5",
         "00:11:22:33:44:55"},
        {"uuid=ABC&port=8000&mac=001122334455\r\0"sv, true, 3, "ABC", "00:11:22:33:44:55"},
        {"Gate\n10.0.0.5\n80\nadmin\n\r\nm", false, 0, "", ""},             // a password of "\r" is empty
        {"uuid=AB\0C&port=8000&mac=1"sv, false, 0, "", ""},                 // a NUL inside
        {"uuid=&port=8000&mac=001122334455", false, 0, "", ""},             // no identifier
    };
    for (const Case& c : cases) {
        const auto entry = home::parseQRCodeText(c.text);
        ASSERT_EQ(entry.has_value(), c.ok) << c.text;
        if (!entry) continue;
        EXPECT_EQ(entry->deviceKind, c.kind) << c.text;
        EXPECT_EQ(entry->address, c.address) << c.text;
        EXPECT_EQ(entry->macAddress, c.mac) << c.text;
        for (const std::string* field : {&entry->name, &entry->port, &entry->userName, &entry->password})
            EXPECT_EQ(field->find_first_of("\r\0"sv), std::string::npos) << c.text;
        if (c.kind == 3 && c.text.find('\n') == std::string_view::npos) {
            EXPECT_EQ(entry->name, "New Item");
            EXPECT_EQ(entry->userName, "");
        }
    }
}

using QRHomeTest = hometest::HomeScreenTest;

TEST_F(QRHomeTest, ScannedEntryWaitsForTheEditor) {
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    openScreen();
    home->onQRCodeAddReturn("not a code");
    EXPECT_FALSE(home->qrcodeProcessItem);
    ASSERT_TRUE(home->presentedAlert());
    EXPECT_EQ(home->presentedAlert()->message(), "QR Code format does not match!");
    home->answerAlert(home->strOK());

    home->onQRCodeAddReturn("Gate\n10.0.0.5\n8080\nadmin\npw\n");
    ASSERT_TRUE(home->qrcodeProcessItem);
    const auto scanned = home->qrcodeProcessItem;
    EXPECT_EQ(scanned->port(), "8080");
    EXPECT_EQ(scanned->sortIndex.load(), 1u);
    home->InsertButtonPressed(false);
    EXPECT_EQ(home->curProcessItem, scanned) << "the editor opens on the scanned entry";
    EXPECT_FALSE(home->qrcodeProcessItem);
    EXPECT_EQ(home->iViewState(), home::kStateEditorNew);
}

}  // namespace
