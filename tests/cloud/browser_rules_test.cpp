// The web-page screen's plain rules: page addresses, the account pages' parameter text, what
// of an address may be logged, and the page-driven toolbar's widths.
#include <gtest/gtest.h>

#include "cloud/BrowserPageRules.h"

using namespace cloud;

TEST(BrowserPageRules, DeviceConfigPageLeavesPortEightyOut) {
    struct Case {
        const char* name;
        const char* address;
        int port;
        const char* url;
    } cases[] = {
        {"port 80", "10.1.2.3", 80, "http://10.1.2.3/nobody/mlogin.htm?spinner=no&random=7"},
        {"other port", "10.1.2.3", 8080, "http://10.1.2.3:8080/nobody/mlogin.htm?spinner=no&random=7"},
        {"tunnel", "127.0.0.1", 40123, "http://127.0.0.1:40123/nobody/mlogin.htm?spinner=no&random=7"},
        {"host name", "dvr.example", 81, "http://dvr.example:81/nobody/mlogin.htm?spinner=no&random=7"},
    };
    for (const Case& c : cases) EXPECT_EQ(deviceConfigURL(c.address, c.port, 7), c.url) << c.name;
}

// Types 6 and 8 carry account, password, language and number. Type 9 puts "c" or "b" and the
// entry's id before the number, and a further "1" only for a cloud entry with the switch on:
// "ann&pw&en&c&U-1&1&42".
TEST(BrowserPageRules, AccountPageParameterByTypeAndEntry) {
    struct Case {
        const char* name;
        int type;
        bool cloudEntry, addBuddy;
        const char* text;
    } cases[] = {
        {"account centre", 6, false, false, "ann&pw&en&42"},
        {"buddy list", 8, true, true, "ann&pw&en&42"},
        {"sharing a cloud entry", 9, true, false, "ann&pw&en&c&U-1&42"},
        {"sharing a cloud entry, switch turned on", 9, true, true, "ann&pw&en&c&U-1&1&42"},
        {"sharing another entry", 9, false, false, "ann&pw&en&b&U-1&42"},
        {"another entry has no buddy field", 9, false, true, "ann&pw&en&b&U-1&42"},
    };
    for (const Case& c : cases) {
        AccountPageFacts f{c.type, "ann", "pw", "en", c.cloudEntry, "U-1", c.addBuddy, 42};
        EXPECT_EQ(accountPageParameter(f), c.text) << c.name;
    }
}

TEST(BrowserPageRules, LoggedAddressKeepsNoQuery) {
    EXPECT_EQ(addressWithoutQuery("https://a.example/web/buddy/index.htm?random=YW5u"),
              "https://a.example/web/buddy/index.htm");
    EXPECT_EQ(addressWithoutQuery("http://h/p#frag?x"), "http://h/p");
    EXPECT_EQ(addressWithoutQuery("file:///r/agree.html"), "file:///r/agree.html");
}

// Tablet widths are 400 shared out and cut to whole points: 400 / 3 gives 133. The other devices
// do not all divide evenly: five on Phone give 65, four on WidePhone 102. Counts outside one to
// five give 0, which the toolbar takes as natural width.
TEST(BrowserPageRules, ToolbarItemWidthsByCountAndDevice) {
    using D = ToolbarDevice;
    struct Case {
        int buttons;
        D device;
        double width;
    } cases[] = {
        {1, D::Tablet, 400}, {2, D::Phone, 160},           {3, D::WidePhoneNarrow, 125}, {4, D::WidePhone, 102},
        {5, D::Tablet, 80},  {5, D::Phone, 65},            {3, D::Tablet, 133},          {1, D::WidePhone, 414},
        {6, D::Phone, 0},    {0, D::Tablet, 0},            {6, D::WidePhone, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toolbarItemWidth(c.buttons, c.device), c.width) << c.buttons << " buttons, device " << int(c.device);
}
