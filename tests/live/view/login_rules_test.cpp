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

// The video-setting request's bytes: resolution code, use-resolution, independent and hybrid
// flags, by device kind; nothing for a shared multi-view login of a device streaming like an NVR.
TEST(LoginReplies, VideoSettingRequest) {
    struct Case {
        const char* name;
        VideoSettingFacts facts;
        bool sent;
        int resolution;
        uint8_t useResolution, independent, hybrid;
    };
    auto facts = [](auto change) {
        VideoSettingFacts f;
        f.resolutionList = true;
        f.resolution = 3;
        f.quality = 1;
        f.streamFormat = 1;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"camera with a list", facts([](auto&) {}), true, 3, 1, 0, 0},
        {"NVR, large", facts([](auto& f) { f.nvr = true; }), true, 9, 0, 0, 0},
        {"NVR, small (4)", facts([](auto& f) { f.nvr = true; f.resolution = 4; }), true, 5, 0, 0, 0},
        {"guest, small (5)", facts([](auto& f) { f.guest = true; f.resolution = 5; }), true, 5, 0, 0, 0},
        {"no list, no resolution", facts([](auto& f) { f.resolutionList = false; f.resolution = 0; }), true, 0, 1, 0, 0},
        {"profile device", facts([](auto& f) { f.profile = true; }), true, 9, 0, 0, 0},
        {"independent", facts([](auto& f) { f.independent = true; }), true, 3, 1, 1, 0},
        {"hybrid", facts([](auto& f) { f.hybrid = true; }), true, 9, 0, 0, 1},
        {"like NVR", facts([](auto& f) { f.likeNVRStream = true; }), true, 9, 0, 0, 0},
        {"like NVR, shared multi-view", facts([](auto& f) { f.likeNVRStream = f.sharedMultiLogin = true; }), false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        app::ResolutionRequest r{};
        EXPECT_EQ(videoSettingRequest(c.facts, r), c.sent) << c.name;
        if (!c.sent) continue;
        EXPECT_EQ(r.resolution, c.resolution) << c.name;
        EXPECT_EQ(r.quality, 1) << c.name;
        EXPECT_EQ(r.videoFormat, 1) << c.name;
        EXPECT_EQ(r.onlyQuality, c.useResolution) << c.name;
        EXPECT_EQ(r.unused, c.independent) << c.name;
        EXPECT_EQ(r.onlyResolution, c.hybrid) << c.name;
    }
}

}  // namespace
