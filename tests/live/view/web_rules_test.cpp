// Rules of the live view's web pages: where the home-automation strip goes, the camera address
// the page is handed, the statements the pages get and how their answers are read.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "live/view/WebViewRules.h"

using namespace liveview;

namespace {

TEST(WebRules, TheStripWaitsThenGoesWhereThePageSizeFits) {
    // The tablet's sides are given as 768 by 1024 but the strip is measured across the long one:
    // 1024 - 52 - 320 puts it at x 652.
    EXPECT_EQ(haInitialFrame({768, 1024, true}), kit::Rect(1024 - 52 - 320, 0, 320, 60));
    // A y of 480 equals the window's height, so the phone's strip starts just below the visible
    // area.
    EXPECT_EQ(haInitialFrame({320, 480, false}), kit::Rect(0, 480, 320, 60));

    // Both windows hold their short side first; the landscape rows below expect the sides swapped,
    // 480 across for the phone and 1024 for the tablet.
    const WebWindow phone{320, 480, false}, tablet{768, 1024, true};
    const struct {
        const char* what;
        // In the first row the bar's top is 360, so y is 360 - 50 = 310 and x is (320 - 200) / 2 =
        // 60.
        HAPlacement p;
        // No origin goes negative: the 1000 x 760 page would land at x 1024 - 52 - 1000 = -28 and
        // y (768 - 44 - 760) / 2 = -18, and both become 0.
        kit::Rect want;
    } cases[] = {
        {"phone portrait: centred above the PTZ bar", {phone, false, 0, 360, 200, 50}, {60, 310, 200, 50}},
        {"phone portrait, wider than the screen", {phone, false, 0, 360, 400, 60}, {0, 300, 400, 60}},
        {"phone landscape: centred", {phone, true, 0, 0, 300, 60}, {90, 130, 300, 60}},
        {"phone landscape, larger both ways", {phone, true, 0, 0, 500, 400}, {0, 0, 500, 400}},
        {"tablet landscape: left of the side bar, centred above the bottom bar",
         {tablet, true, 0, 0, 320, 60},
         {1024 - 52 - 320, (768 - 44 - 60) / 2, 320, 60}},
        {"tablet landscape with a bottom safe area", {tablet, true, 20, 0, 320, 60},
         {1024 - 52 - 320, (768 - 64 - 60) / 2, 320, 60}},
        {"tablet landscape, too wide and too tall", {tablet, true, 0, 0, 1000, 760}, {0, 0, 1000, 760}},
        {"tablet portrait: centred above the PTZ bar", {tablet, false, 0, 900, 320, 60}, {224, 840, 320, 60}},
    };
    for (const auto& c : cases) EXPECT_EQ(haStripFrame(c.p), c.want) << c.what;

    // Half of the 320 width comes off the side bar's edge, giving x 812, while the 400 comes back
    // unchanged as y.
    EXPECT_EQ(haTabletCentre(tablet, 320, 400), (kit::Point{1024 - 52 - 160, 400}));
}

TEST(WebRules, TheCameraAddressIsTheLoginAddressOnlyOverALanWithOne) {
    const struct {
        const char* what;
        // The first row meets every condition for the login address; each later row breaks just
        // one, so a dropped check shows up by name.
        HAEntry e;
        const char* want;
    } cases[] = {
        {"LAN with a login address", {2, true, "192.168.1.9", 8080, "cam.example", "80"}, "192.168.1.9:8080"},
        {"direct connection", {1, true, "192.168.1.9", 8080, "cam.example", "80"}, "cam.example:80"},
        {"LAN, address not valid", {2, false, "192.168.1.9", 8080, "cam.example", "80"}, "cam.example:80"},
        {"LAN, no login address", {2, true, "", 8080, "cam.example", "80"}, "cam.example:80"},
        {"LAN, no login port", {2, true, "192.168.1.9", 0, "cam.example", "80"}, "cam.example:80"},
    };
    for (const auto& c : cases) EXPECT_EQ(haCamURI(c.e), c.want) << c.what;
}

TEST(WebRules, UserTextIsEscapedInEveryStatement) {
    const std::string hostile = "a'b\"c\\d\ne";
    // The line break becomes a backslash and the letter n, since a raw one would end the script's
    // string literal.
    const std::string escaped = "a\\'b\\\"c\\\\d\\ne";
    EXPECT_EQ(haPageStatements("h:1", hostile, hostile),
              (std::vector<std::string>{"CamURI='h:1';", "CamUserName='" + escaped + "';",
                                        "CamPassword='" + escaped + "';"}));
    EXPECT_EQ(fontTitleStatement(hostile), "title='" + escaped + "';");
    // Unescaped, this verb would close the string and call x; escaped, it stays a single argument.
    EXPECT_EQ(litePtzStatement("up');x('"), "setPTZCmd('up\\');x(\\'');");
    // The last value, 0x1FF, is 511 and must come out as turbo 255; masking to a byte and capping
    // at 255 both give that, so this row does not tell them apart.
    const LitePageEntry lite{"10.0.0.2", "8'0", hostile, "p", 0x1FF};
    EXPECT_EQ(litePageStatements(lite),
              (std::vector<std::string>{"cmdInterval=50;", "cmdCount=5;", "ip='10.0.0.2';", "port='8\\'0';",
                                        "username='" + escaped + "';", "password='p';", "turbo=255;",
                                        "pullSubmanager=false;", "debug=false;"}));
    // Only the count is checked here: four statements against the nine of the full list.
    EXPECT_EQ(liteAccountStatements(lite).size(), 4u);
}

TEST(WebRules, PageAnswers) {
    const struct {
        // No answer at all is kept apart from an empty one, though both give the fallback size and
        // leave the page open.
        std::optional<std::string> answer;
        // The upper bound is inclusive: 10000 is taken, while 10001 falls back to the 320 passed
        // in below.
        int size;
        // Case is ignored but spaces are not trimmed, so "TRUE" closes and " true" does not.
        bool close;
    } cases[] = {
        {std::nullopt, 320, false}, {"", 320, false},     {"400", 400, false},  {"0", 320, false},
        {"-5", 320, false},         {"10001", 320, false}, {"10000", 10000, false}, {"4x", 320, false},
        {"true", 320, true},        {"TRUE", 320, true},  {"True", 320, true},  {" true", 320, false},
        {"truex", 320, false},      {"false", 320, false},
    };
    for (const auto& c : cases) {
        const std::string shown = c.answer ? "'" + *c.answer + "'" : "none";
        EXPECT_EQ(pageSizeAnswer(c.answer, 320), c.size) << shown;
        EXPECT_EQ(isCloseAnswer(c.answer), c.close) << shown;
    }
}

TEST(WebRules, FontAnswersBecomeBytesKeptToTheirLowBits) {
    using K = FontAnswer::Kind;
    const struct {
        std::optional<std::string> answer;
        K kind;
        // Each number keeps its low eight bits, so 300 = 256 + 44 gives 44, and even a number past
        // 64 bits wraps rather than failing.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {std::nullopt, K::Pending, {}},
        {"", K::Pending, {}},
        {"65,66,300", K::Bytes, {65, 66, 44}},
        {"0", K::Bytes, {0}},
        {" 1 , 2 ", K::Bytes, {1, 2}},
        {"18446744073709551617", K::Bytes, {1}},  // 2^64 + 1
        {"1,,2", K::Malformed, {}},
        {"1,", K::Malformed, {}},
        {"-1", K::Malformed, {}},
        {"1,x", K::Malformed, {}},
    };
    for (const auto& c : cases) {
        const FontAnswer a = parseFontAnswer(c.answer);
        EXPECT_EQ(a.kind, c.kind) << c.answer.value_or("none");
        // Bytes are compared for failures too: "1,x" must not hand back the 1 read before the
        // error.
        EXPECT_EQ(a.bytes, c.bytes) << c.answer.value_or("none");
    }
}

}  // namespace
