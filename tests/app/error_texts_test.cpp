/*
 * Checks the sentences chosen for error codes and for unsupported device kinds. Codes in the table
 * have fixed texts whether or not an entry is given; the others tried fall back to a sentence
 * naming the entry's address or its name, depending on deviceKind. Refusal texts exist for kinds
 * one to four.
 */
#include <gtest/gtest.h>

#include "app/AddrItem.h"
#include "app/ErrorTexts.h"

TEST(ErrorTexts, CodesWithTextsOfTheirOwn) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {-2, "The user is wrong or the authority is insufficient!"},
        {-20, "Undefine error happened!"},
        {-34, "Upgrading device firmware... Please try later."},
        {-36, "Upgrading device firmware... Please try later."},
        {-35, "Data allowance is used up!"},
        {-37, "Time is up!"},
        {-59, "Connection is dropped!"},
        {-63, "Forbidden!"},
        {-64, "Forbidden!"},
        {-104, "Get RTSP port failed!"},
    };
    auto item = std::make_shared<AddrItem>();
    item->deviceKind = 1;
    // Each code is asked with an entry and with none, so a text of its own must neither depend on
    // the entry nor touch a null one.
    for (const Case& c : cases) {
        EXPECT_EQ(app::errTOString(c.code, item.get()), c.text) << c.code;
        EXPECT_EQ(app::errTOString(c.code, nullptr), c.text) << c.code;
    }
}

TEST(ErrorTexts, FallbackNamesTheAddressOrTheEntry) {
    auto item = std::make_shared<AddrItem>();
    item->setIpAddress("192.0.2.7");
    item->setPort("8080");
    item->setName("Gate %s %@ %n");
    item->deviceKind = 0;
    EXPECT_EQ(app::errTOString(-99, item.get()), "(192.0.2.7:8080)The IP address is not accessible!");
    // With no entry both address and port come out empty, which leaves just the colon in the
    // brackets.
    EXPECT_EQ(app::errTOString(-1, nullptr), "(:)The IP address is not accessible!");
    // The name is put in as it is, never read as a format.
    item->deviceKind = 2;
    EXPECT_EQ(app::errTOString(-99, item.get()), "Gate %s %@ %n is not accessible!");
}

TEST(ErrorTexts, RefusalTextsOnlyForKindsOneToFour) {
    EXPECT_FALSE(app::permissionDeviceString(0));
    EXPECT_FALSE(app::permissionDeviceString(5));
    for (int kind = 1; kind <= 4; ++kind) {
        auto text = app::permissionDeviceString(kind);
        ASSERT_TRUE(text);
        // rfind from position 0 can match at the start alone, so this is a prefix check.
        EXPECT_EQ(text->rfind("The APP does not support your DVR model. Please download ", 0), 0u);
        EXPECT_TRUE(text->ends_with(" in APP Store."));
    }
    EXPECT_NE(*app::permissionDeviceString(1), *app::permissionDeviceString(2));
}
