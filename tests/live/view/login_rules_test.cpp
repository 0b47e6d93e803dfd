// Two login-time replies as the live view reads them: the free channels of a Wi-Fi recorder
// after a camera is removed, and the preset kind of a channel.
#include <gtest/gtest.h>

#include "live/view/LoginQueryRules.h"

using namespace liveview;

namespace {

// Each row inserts one channel into a comma-separated list that is already in ascending order. The
// rows cover a place in the middle, at the end, in an empty list and at the front. A channel
// already listed leaves the text as it was, so no duplicate appears.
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

// The second argument matters where the type is 30: with 18 or 29 behind it the result is 1, as
// for those types themselves, and with 0 it falls back to 2.
TEST(LoginReplies, PresetKindOfAChannel) {
    EXPECT_EQ(presetSetTypeFor(31, 0, false), 3);
    EXPECT_EQ(presetSetTypeFor(32, 0, false), 3);
    EXPECT_EQ(presetSetTypeFor(30, 18, false), 1);
    EXPECT_EQ(presetSetTypeFor(30, 29, false), 1);
    EXPECT_EQ(presetSetTypeFor(30, 0, false), 2);
    EXPECT_EQ(presetSetTypeFor(18, 0, false), 1);
    EXPECT_EQ(presetSetTypeFor(29, 0, false), 1);
    EXPECT_EQ(presetSetTypeFor(11, 0, false), 2);
    // Type 0 names no protocol, so the flag decides: 2 when set, otherwise kPresetUnchanged, which
    // tells the caller to keep what it has.
    EXPECT_EQ(presetSetTypeFor(0, 0, true), 2);
    EXPECT_EQ(presetSetTypeFor(0, 0, false), kPresetUnchanged);
}

// PTZ of a channel whose camera was asked about: refusals first, then the preset kind from the
// capability row or, without a capability, from the recorder's device table.
TEST(LoginReplies, ChannelPTZDecision) {
    struct Case {
        const char* name;
        ChannelPTZFacts facts;
        bool refused;
        int preset;
        bool unsupported;
    };
    // The baseline is a recorder channel with a valid capability of type 18, which is accepted
    // with preset 1. The row's change is applied last, so it can override a default, and a row
    // states only what sets it apart.
    auto facts = [](auto change) {
        ChannelPTZFacts f;
        f.recorder = true;
        f.capValid = true;
        f.type = 18;
        change(f);
        return f;
    };
    // Most rows pair up to show one condition at work: state 3 refuses on an NVR but not on
    // another recorder, and video loss refuses a recorder channel but not a camera. The table rows
    // clear capValid, so the baseline type 18 no longer counts. Table type 0 then gives preset 2
    // with the unsupported mark, while capability type 0 leaves the preset unchanged and unmarked.
    const Case cases[] = {
        {"Pelco-D channel", facts([](auto&) {}), false, 1, false},
        {"guest", facts([](auto& f) { f.guest = true; }), true, kPresetUnchanged, false},
        {"video loss", facts([](auto& f) { f.videoLoss = true; }), true, kPresetUnchanged, false},
        {"covered", facts([](auto& f) { f.covered = true; }), true, kPresetUnchanged, false},
        {"covered, covert unlocked", facts([](auto& f) { f.covered = f.covertUnlock = true; }), false, 1, false},
        {"camera with video loss", facts([](auto& f) { f.recorder = false; f.videoLoss = true; }), false, 1, false},
        {"NVR camera state 3", facts([](auto& f) { f.nvr = true; f.cameraState = 3; }), true, kPresetUnchanged, false},
        {"recorder camera state 3", facts([](auto& f) { f.cameraState = 3; }), false, 1, false},
        {"protocol 31", facts([](auto& f) { f.type = 31; }), false, 3, false},
        {"30 over Pelco-D", facts([](auto& f) { f.type = 30; f.secondProtocol = 18; }), false, 1, false},
        {"type 0 with functions", facts([](auto& f) { f.type = 0; f.nvrWithFunctions = true; }), false, 2, false},
        {"type 0", facts([](auto& f) { f.type = 0; }), false, kPresetUnchanged, false},
        {"table Pelco-P", facts([](auto& f) { f.capValid = false; f.dvrPTZType = 29; }), false, 1, false},
        {"table type 11", facts([](auto& f) { f.capValid = false; f.dvrPTZType = 11; }), false, 2, false},
        {"table type 0", facts([](auto& f) { f.capValid = false; f.dvrPTZType = 0; }), false, 2, true},
    };
    for (const Case& c : cases) {
        const ChannelPTZDecision d = channelPTZDecision(c.facts);
        EXPECT_EQ(d.refused, c.refused) << c.name;
        EXPECT_EQ(d.presetSetType, c.preset) << c.name;
        EXPECT_EQ(d.unsupportedType, c.unsupported) << c.name;
    }
}

// The comparison ignores case but takes the whole word: "onvif" counts as ONVIF, "ONVIF2" does
// not. ONVIF itself also carries the other-maker mark, so the two marks are not exclusive.
TEST(LoginReplies, VendorMarks) {
    struct Case {
        const char* vendor;
        bool onvif, other;
    } cases[] = {{"ONVIF", true, true}, {"onvif", true, true}, {"KORVEL", false, false}, {"Acme", false, true},
                 {"ONVIF2", false, true}};
    for (const Case& c : cases) {
        const VendorMarks m = vendorMarks(c.vendor);
        EXPECT_EQ(m.onvif, c.onvif) << c.vendor;
        EXPECT_EQ(m.otherMaker, c.other) << c.vendor;
    }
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
    // The baseline resolution 3 goes out as it is for a plain camera, with use-resolution 1. For
    // NVR, guest, profile, hybrid and NVR-like devices it becomes a coarse code with
    // use-resolution 0: 3 turns into 9, while 4 and 5 turn into 5.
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
        // A fresh request for each row keeps bytes of the previous row from satisfying a check.
        app::ResolutionRequest r{};
        EXPECT_EQ(videoSettingRequest(c.facts, r), c.sent) << c.name;
        // When nothing is sent only the return value counts; the remaining columns of such a row
        // are fillers.
        if (!c.sent) continue;
        EXPECT_EQ(r.resolution, c.resolution) << c.name;
        EXPECT_EQ(r.quality, 1) << c.name;
        EXPECT_EQ(r.videoFormat, 1) << c.name;
        // The field names differ from what is put in them here: onlyQuality carries
        // use-resolution, unused the independent flag and onlyResolution the hybrid flag.
        EXPECT_EQ(r.onlyQuality, c.useResolution) << c.name;
        EXPECT_EQ(r.unused, c.independent) << c.name;
        EXPECT_EQ(r.onlyResolution, c.hybrid) << c.name;
    }
}

}  // namespace
