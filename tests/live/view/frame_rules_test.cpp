// The decisions of the live video frame callback, as tables.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "live/client/frame_record.h"
#include "live/view/FrameRules.h"

using namespace liveview;
using Frame = ZKV::_tagZKV_BITSTREAM_PROPERTIES;

// Checks the frame callback's decisions one function at a time, with plain values in place of a
// decoder, a screen or a device. A test lists inputs with the expected result, runs the rows
// through the function and names the row that fails. The functions for frame rate and relay time
// change the object they are given, so the order of calls or a fresh object per row matters there.
// The last test also changes the time zone of the whole process and has to put it back.
TEST(FrameRules, DisplayHeightAndSizeLimit) {
    struct Case {
        int w, h, shown;
        bool tooLarge;
    } cases[] = {
        {704, 240, 480, false},     // two fields side by side
        {1280, 1440, 720, false},   // two fields stacked
        {720, 1280, 1280, false},   // a portrait picture of 720 columns is a picture
        {1920, 1080, 1080, false},  {3840, 2160, 2160, false}, {4096, 2160, 2160, true},
        {3840, 2176, 2176, false},  {3841, 2176, 2176, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(frameDisplayHeight(c.w, c.h), c.shown);
        // The limit is tested on the height as shown, not as coded, just as the two functions are
        // chained here. At the same height of 2176, a width of 3840 passes and 3841 does not.
        EXPECT_EQ(frameTooLarge(c.w, frameDisplayHeight(c.w, c.h)), c.tooLarge);
    }
}

TEST(FrameRules, HardwareOrSoftware) {
    // A choice for which hardware wins. The rows copy it and change only what their name says, so
    // a wrong result points at the rule for that field.
    HardwareChoice base{.webServerID = 90, .width = 1920, .height = 1080, .hwDecodeSetting = true,
                        .streamFormat = kFormatH264, .h265Hardware = false, .fieldKind = 0};
    struct Case {
        const char* name;
        HardwareChoice c;
        bool hardware;
    } cases[] = {
        {"newer device, H.264", base, true},
        {"older device", [&] { auto c = base; c.webServerID = 84; return c; }(), false},
        {"setting off", [&] { auto c = base; c.hwDecodeSetting = false; return c; }(), false},
        {"2560 wide H.264", [&] { auto c = base; c.width = 2560; c.height = 1440; return c; }(), false},
        {"two fields in one frame", [&] { auto c = base; c.fieldKind = 1; return c; }(), false},
        {"wide as two pictures", [&] { auto c = base; c.width = 2160; return c; }(), false},
        {"H.265 without hardware", [&] { auto c = base; c.streamFormat = kFormatH265; return c; }(), false},
        {"H.265 with hardware", [&] { auto c = base; c.streamFormat = kFormatH265; c.h265Hardware = true; return c; }(), true},
        {"MPEG-4", [&] { auto c = base; c.streamFormat = kFormatMpeg4; return c; }(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(wantsHardwareDecode(c.c), c.hardware) << c.name;

    // The four pairs of the two flags. The first tells whether hardware is in use, the second
    // whether it has to be given up: true, true falls back, while false, true never starts it.
    EXPECT_EQ(hardwareStep(true, false), HardwareStep::Keep);
    EXPECT_EQ(hardwareStep(true, true), HardwareStep::FallBack);
    EXPECT_EQ(hardwareStep(false, false), HardwareStep::Start);
    EXPECT_EQ(hardwareStep(false, true), HardwareStep::StaySoftware);
}

TEST(FrameRules, DecoderTypeAndFlags) {
    EXPECT_EQ(decoderTypeFor(kFormatH264), 2);
    EXPECT_EQ(decoderTypeFor(kFormatMpeg4), 1);
    EXPECT_EQ(decoderTypeFor(kFormatH265), 4);
    EXPECT_EQ(decoderTypeFor(kFormatMjpeg), 3);
    // A format of 0 gets the same decoder type as MJPEG instead of an error.
    EXPECT_EQ(decoderTypeFor(0), 3);
    // Field kind 1 gives 0x55 for both servers, while kind 3 depends on the server: 0x50 for 90
    // but 0x51 for 10. Kind 0 stays at 0x50.
    struct Case {
        int fieldKind, server, flags;
    } cases[] = {{1, 90, 0x55}, {1, 10, 0x55}, {3, 90, 0x50}, {3, 10, 0x51}, {0, 10, 0x50}, {0, 85, 0x50}};
    for (const Case& c : cases) EXPECT_EQ(liveDecodeFlags(c.fieldKind, c.server), c.flags) << c.fieldKind << "/" << c.server;
}

TEST(FrameRules, SplitReduction) {
    struct Case {
        // The screen width is shared among the columns, 2 for 4 tiles, 3 for 9 and 4 for 16; the
        // output is as wide as two columns and its height keeps the picture's shape. Both sides
        // come out even: 104.6 gives 104, and in the last check 320 * 505 / 1000 = 161.6 gives
        // 162.
        double screen;
        int tiles, w, h;
        PictureSize out;
    } cases[] = {
        {375, 4, 1920, 1080, {374, 210}},   // column 187.5 -> 187, doubled; 374 * 1080 / 1920 = 210
        {375, 1, 1920, 1080, {1920, 1080}},  // single picture: no reduction
        {375, 2, 1920, 1080, {1920, 1080}},  // two tiles: no reduction
        {375, 9, 704, 480, {250, 170}},      // 250 * 480 / 704 = 170.45 -> 170
        {375, 16, 1280, 720, {186, 104}},    // column 93.75 -> 93; 186 * 720 / 1280 = 104.6 -> 104
        {375, 4, 352, 240, {352, 240}},      // narrower than the column pair: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tiles) + " tiles, " + std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(splitOutputSize(c.screen, c.tiles, c.w, c.h), c.out);
    }
    // An odd height is made even.
    EXPECT_EQ(splitOutputSize(320, 4, 1000, 505), (PictureSize{320, 162}));
}

TEST(FrameRules, BlankPictureRules) {
    struct Case {
        const char* name;
        // Fields a row leaves out keep their defaults, so it shows just what decides. Going by the
        // row names, osdStatus 1 is loss and 2 is covert.
        BlankChoice c;
        bool blank;
    } cases[] = {
        {"playback always decodes", {.rtspPlayback = true, .subChannel = 1, .osdStatus = 1}, false},
        {"text status decodes", {.statusKind = 2, .webServerID = 98, .osdStatus = 1}, false},
        {"NVR loss", {.webServerID = 98, .osdStatus = 1}, true},
        {"NVR covert hidden", {.webServerID = 98, .osdStatus = 2}, true},
        {"NVR covert unlocked", {.webServerID = 98, .osdStatus = 2, .covertUnlock = true}, false},
        {"NVR covert, device draws loss", {.webServerID = 98, .osdStatus = 2, .vlossImage = true}, false},
        {"per-channel loss", {.isLoginMode = 2, .subChannel = 3, .osdStatus = 1}, true},
        {"per-channel clear", {.isLoginMode = 1, .subChannel = 3}, false},
        {"composite picture", {.subChannel = 0, .osdStatus = 3}, false},
        {"status flag bit 6", {.subChannel = 2, .osdStatus = 2, .statusFlags = 0x40}, false},
        {"recorder covert hidden", {.subChannel = 2, .osdStatus = 2}, true},
        {"recorder loss alone decodes", {.subChannel = 2, .osdStatus = 1}, false},
    };
    // The same status has different results: loss blanks the picture for web server ID 98 and in
    // login mode 2, but a recorder's channel with loss alone is still decoded. The row "recorder
    // covert hidden" is the case the callback test draws as opaque black.
    for (const Case& c : cases) EXPECT_EQ(showsBlankPicture(c.c), c.blank) << c.name;
}

TEST(FrameRules, FrameRateCountsPerSecondRoundsUpAndCaps) {
    FrameRate r;
    // This frame is itself counted, so the 24 that follow bring the count to 25.
    EXPECT_FALSE(countFrame(r, 100, 1));  // a new second with nothing counted yet
    for (int i = 0; i < 24; ++i) EXPECT_FALSE(countFrame(r, 100, 1));
    EXPECT_EQ(r.iFrameRate, 25);
    // The first frame of a new second closes the old one: its 25 becomes the displayed rate, and
    // this frame starts the new count at 1. True tells the caller that the displayed rate has
    // changed.
    EXPECT_TRUE(countFrame(r, 101, 1));
    EXPECT_EQ(r.iDispFrameRate, 25);
    EXPECT_EQ(r.iFrameRate, 1);
    // One frame is already counted for second 101, so 24 more make 25 again, equal to the rate on
    // display.
    for (int i = 0; i < 24; ++i) countFrame(r, 101, 1);
    EXPECT_FALSE(countFrame(r, 102, 1)) << "the same rate is not posted again";

    // A per-channel device's 25 frames over 4 live tiles: 6.25 shows as 7.
    FrameRate split{.lSeconds = 5, .iFrameRate = 25};
    // The stored second is 5, so a frame in second 6 ends it at once, and the prepared count of 25
    // is divided by the 4 tiles.
    EXPECT_TRUE(countFrame(split, 6, 4));
    EXPECT_EQ(split.iDispFrameRate, 7);
    FrameRate fast{.lSeconds = 5, .iFrameRate = 60};
    countFrame(fast, 6, 1);
    // 60 frames in a second are shown as 30, the cap.
    EXPECT_EQ(fast.iDispFrameRate, 30);
}

TEST(FrameRules, ChannelFilters) {
    // Per-channel session, single picture on channel 3.
    EXPECT_FALSE(perChannelFilter(true, 3, 3, false).drop);
    EXPECT_TRUE(perChannelFilter(true, 3, 4, false).drop);
    EXPECT_FALSE(perChannelFilter(true, 0, 4, false).drop) << "channel not known yet";
    // With the first argument false, an unknown channel no longer lets the frame through; only the
    // last argument does, as the next line shows.
    EXPECT_TRUE(perChannelFilter(false, 0, 4, false).drop);
    EXPECT_FALSE(perChannelFilter(false, 0, 4, true).drop);

    struct Case {
        bool single;
        int cur, sub;
        // A curChannel of -1 leaves the current channel as it is, 0 forgets it and another number
        // makes that channel current.
        ChannelFilter out;
    } cases[] = {
        {false, 5, 2, {true, -1}},  // split takes composite frames only
        {false, 5, 0, {false, 0}},  // and forgets the channel
        {true, 5, 2, {true, -1}},
        {true, 5, 5, {false, -1}},
        {true, 0, 7, {false, 7}},  // the first channel seen becomes current
    };
    for (const Case& c : cases) {
        ChannelFilter f = compositeFilter(c.single, c.cur, c.sub);
        // The message runs the inputs together: 052 is split, current channel 5, frame from
        // channel 2.
        EXPECT_EQ(f.drop, c.out.drop) << c.single << c.cur << c.sub;
        EXPECT_EQ(f.curChannel, c.out.curChannel) << c.single << c.cur << c.sub;
    }
}

TEST(FrameRules, RecordingTypesStampsAndNames) {
    EXPECT_EQ(recordVideoTypeFor(kFormatH264, 0), 8);
    EXPECT_EQ(recordVideoTypeFor(kFormatH265, 0), 12);
    // For MPEG-4 the second argument picks the type: 1 gives 4 and 2 gives 1.
    EXPECT_EQ(recordVideoTypeFor(kFormatMpeg4, 1), 4);
    EXPECT_EQ(recordVideoTypeFor(kFormatMpeg4, 2), 1);
    EXPECT_EQ(recordVideoTypeFor(kFormatMjpeg, 1), 2);

    struct Case {
        // t and last are the device's stamps for this frame and the one before, written is the
        // last stamp put into the recording. Normally the new stamp is written + (t - last), so
        // 100 + 40 = 140. The values are unsigned: 4000 - 5000 would wrap to a huge number, so a
        // clock that ran back needs the one-interval rule.
        uint32_t t, last, written;
        int rate;
        RecordStamp out;
    } cases[] = {
        {5040, 5000, 100, 25, {140, false}},     // keeps the device's spacing
        {4000, 5000, 100, 25, {140, true}},      // ran back: one interval at 25/s
        {15001, 5000, 100, 20, {150, true}},     // jumped more than 10 s ahead
        {15000, 5000, 100, 20, {10100, false}},  // exactly 10 s ahead is kept
        {4000, 5000, 100, 0, {133, true}},       // no rate known: 33 ms
    };
    for (const Case& c : cases) {
        RecordStamp s = recordWriteStamp(c.t, c.last, c.written, c.rate);
        EXPECT_EQ(s.stamp, c.out.stamp) << c.t;
        EXPECT_EQ(s.jumped, c.out.jumped) << c.t;
    }

    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December. With tm_isdst at -1, mktime
    // finds out by itself whether summer time applies.
    t.tm_year = 2026 - 1900, t.tm_mon = 11, t.tm_mday = 4, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7, t.tm_isdst = -1;
    // mktime reads the fields as local time and the name shows local time again, so the expected
    // text does not depend on the machine's zone.
    EXPECT_EQ(recordFileName("/tmp/TempBk", std::mktime(&t), "dev-1", 3), "/tmp/TempBk/20261204_090507_dev-1_3.mov");
}

// The relay or share time the information panel shows runs down with the frames: a holder never
// set starts at the share time; then the seconds since the last count are taken off, never
// below what remains.
TEST(FrameRules, RelayTimeCountsDownWithTheFrames) {
    // Just the two members the countdown touches; the function accepts a type of the test's own
    // that has them.
    struct Holder {
        std::atomic<int32_t> lastUpdateTime{0};
        std::atomic<uint64_t> displayRemainingTime{0};
    };
    struct Case {
        const char* name;
        // 0 means never set. In the first row the 77 on display is therefore dropped and replaced
        // by the share time of 600.
        int32_t last;
        uint64_t shown;
        int64_t now;
        // True only when seconds were taken off. The first row changes both values and still
        // expects false.
        bool moved;
        int32_t lastAfter;
        uint64_t shownAfter;
    } cases[] = {
        {"first frame starts at the share time", 0, 77, 1000, false, 1000, 600},
        {"seconds since the last count", 990, 100, 1000, true, 1000, 90},
        {"the same second", 1000, 100, 1000, false, 1000, 100},
        {"a clock gone back", 1005, 100, 1000, false, 1005, 100},
        {"fewer left than passed", 990, 5, 1000, false, 990, 5},
        {"down to zero", 990, 10, 1000, true, 1000, 0},
    };
    for (const Case& c : cases) {
        // A new holder for each row, because the call writes to it.
        Holder h;
        h.lastUpdateTime = c.last;
        h.displayRemainingTime = c.shown;
        // With 990 as the last count and 1000 as now, 10 seconds are due: 100 becomes 90 and 10
        // becomes 0. With only 5 left nothing is taken and the last count stays at 990, so those
        // seconds are not marked as counted.
        EXPECT_EQ(liveview::countDownRelayTime(h, 600, c.now), c.moved) << c.name;
        EXPECT_EQ(h.lastUpdateTime, c.lastAfter) << c.name;
        EXPECT_EQ(h.displayRemainingTime, c.shownAfter) << c.name;
    }
}

// The latency probe's send stamp: the device time a frame carries (UTC) as wall-clock
// microseconds, independent of the local time zone; none without a device time.
TEST(FrameRules, DeviceTimeAsSendStamp) {
    struct Case {
        bool present;
        // The third number is the day of the week, before the day of the month: 2026, 12, 4, 17 is
        // Thursday, 17 December 2026.
        ZKV::SYSTEMTIMERec t;
        int64_t us;
    } cases[] = {
        {true, {2026, 12, 4, 17, 11, 13, 23, 456}, 1797506003456000},
        {true, {2024, 2, 4, 29, 23, 59, 59, 999}, 1709251199999000},  // a leap day's last millisecond
        {true, {2000, 1, 6, 1, 0, 0, 0, 0}, 946684800000000},
        {false, {2026, 12, 4, 17, 11, 13, 23, 456}, 0},
    };
    const char* zone = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards zone serves
    // only to tell an unset variable from an empty one.
    const std::string saved = zone ? zone : "";
    ::setenv("TZ", "America/New_York", 1);  // a zone far from UTC, with summer time
    ::tzset();
    for (const Case& c : cases) {
        Frame f{};
        f.bDeviceTime = c.present;
        f.stDeviceTime = c.t;
        // A failed EXPECT does not leave the test, so the zone below is restored even then. An
        // ASSERT here would skip that and leave later tests in New York time.
        EXPECT_EQ(frameSentUs(f), c.us) << c.t.wYear << "-" << c.t.wMonth << "-" << c.t.wDay;
    }
    if (zone) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}
