// Two login-time replies as the live view reads them: the free channels of a Wi-Fi recorder
// after a camera is removed, and the preset kind of a channel.
#include <gtest/gtest.h>

#include "live/view/LoginQueryRules.h"

using namespace liveview;

namespace {

TEST(LoginReplies, FreeChannelInsertion) {
    struct Case {
        const char* list;
        int channel;
        const char* after;
    } cases[] = {
        {"CH2,CH9", 7, "CH2,CH7,CH9"}, {"CH2,CH5", 7, "CH2,CH5,CH7"}, {"", 7, "CH7"},
        {"CH8", 7, "CH7,CH8"},         {"CH2,CH7", 7, "CH2,CH7"},     {"CH10,CH12", 11, "CH10,CH11,CH12"},
    };
    for (const Case& c : cases) EXPECT_EQ(insertFreeChannel(c.list, c.channel), c.after) << c.list;
}

TEST(LoginReplies, PresetKindOfAChannel) {
    EXPECT_EQ(presetSetTypeFor(31, 0, false), 3);
    EXPECT_EQ(presetSetTypeFor(32, 0, false), 3);
    EXPECT_EQ(presetSetTypeFor(30, 18, false), 1);
    EXPECT_EQ(presetSetTypeFor(30, 29, false), 1);
    EXPECT_EQ(presetSetTypeFor(30, 0, false), 2);
    EXPECT_EQ(presetSetTypeFor(18, 0, false), 1);
    EXPECT_EQ(presetSetTypeFor(29, 0, false), 1);
    EXPECT_EQ(presetSetTypeFor(11, 0, false), 2);
    EXPECT_EQ(presetSetTypeFor(0, 0, true), 2);
    EXPECT_EQ(presetSetTypeFor(0, 0, false), kPresetUnchanged);
}

}  // namespace
