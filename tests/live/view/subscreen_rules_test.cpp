// Channel validity, the multi-device record button, the Wi-Fi NVR add icon, the playback channel
// strings and the lines of playback inside the live session, as tables.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "live/view/RTSPPlayback.h"
#include "live/view/SubScreenRules.h"

using namespace liveview;

namespace {

// All zeros means no channel lost or blocked, empty lists, the covert lock still on and list mode
// off, so a test sets only what its case needs.
app::_tagZKV_LiveCH blankRecord() {
    app::_tagZKV_LiveCH r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// Channel n is bit n-1 of a mask, or a whole number in a comma list: 33 is lost by "20,33". The
// tile's marks are judged as well: unlocking lifts the covert mark alone, so a channel that is
// also oversize or denied is still refused. Channel 40 with masks only is past what they mark and
// stays valid.
TEST(ChannelValidity, ByMarksMasksAndLists) {
    app::_tagZKV_LiveCH masks = blankRecord();
    masks.vlossMask = 1u << 1;    // channel 2 lost
    masks.blockedMask = 1u << 2;  // channel 3 denied
    app::_tagZKV_LiveCH unlocked = masks;
    unlocked.bCovertUnlock = 1;
    app::_tagZKV_LiveCH lists = blankRecord();
    lists.listMode = 2;
    std::strcpy(lists.vlossList, "20,33");
    std::strcpy(lists.blockedList, "40");
    lists.vlossMask = 1;  // masks are not read in list mode
    struct Case {
        const char* name;
        const app::_tagZKV_LiveCH* record;
        int channel;
        uint8_t marks;
        bool want;
    } cases[] = {
        {"plain", &masks, 1, 0, true},
        {"lost", &masks, 2, 0, false},
        {"denied", &masks, 3, 0, false},
        {"oversize", &masks, 1, kMarkTooLarge, false},
        {"covert, locked", &masks, 1, kMarkCovert, false},
        {"covert, unlocked", &unlocked, 1, kMarkCovert, true},
        {"covert, unlocked, oversize", &unlocked, 1, kMarkCovert | kMarkTooLarge, false},
        {"covert, unlocked, denied", &unlocked, 3, kMarkCovert, false},
        {"list: lost", &lists, 33, 0, false},
        {"list: denied", &lists, 40, 0, false},
        {"list: mask ignored", &lists, 1, 0, true},
        {"beyond 16 without lists", &masks, 40, 0, true},
    };
    for (const Case& c : cases) EXPECT_EQ(channelValid(*c.record, c.channel, c.marks), c.want) << c.name;
}

// The start is a logged-in H.264 camera, and each case changes a few facts in its own copy. Format
// 4 needs the hardware decoder and 3 is refused. Marks count for a recorder but not for a camera:
// kMarkTooLarge leaves the camera's button enabled.
TEST(ChannelValidity, MultiDeviceRecordButton) {
    MultiRecordFacts h264;
    h264.logined = true;
    h264.streamFormat = 1;
    auto with = [&](auto change) {
        MultiRecordFacts f = h264;
        change(f);
        return f;
    };
    struct Case {
        const char* name;
        MultiRecordFacts f;
        bool want;
    } cases[] = {
        {"camera H.264", h264, true},
        {"not logged in", with([](auto& f) { f.logined = false; }), false},
        {"H.265 without hardware", with([](auto& f) { f.streamFormat = 4; }), false},
        {"H.265 with hardware", with([](auto& f) { f.streamFormat = 4; f.hardwareH265 = true; }), true},
        {"MJPEG", with([](auto& f) { f.streamFormat = 3; }), false},
        {"recorder channel lost", with([](auto& f) { f.recorder = true; }), false},
        {"recorder usable", with([](auto& f) { f.recorder = f.channelUsable = true; }), true},
        {"recorder sub failed", with([](auto& f) { f.recorder = f.channelUsable = true; f.marks = kMarkSubFailed; }), false},
        {"recorder covert locked", with([](auto& f) { f.recorder = f.channelUsable = true; f.marks = kMarkCovert; }), false},
        {"recorder covert unlocked",
         with([](auto& f) { f.recorder = f.channelUsable = f.covertUnlock = true; f.marks = kMarkCovert; }), true},
        {"camera marks ignored", with([](auto& f) { f.marks = kMarkTooLarge; }), true},
        {"lite without permission", with([](auto& f) { f.liteCamera = true; f.permitRecord = false; }), false},
    };
    for (const Case& c : cases) EXPECT_EQ(multiSingleRecordEnabled(c.f), c.want) << c.name;
}

// The first list names free channels as CHn, the second holds the lost channel numbers. CH2 is
// free but not in "5,7", so CH5 wins. CH0 is skipped even though 0 stands in the second list,
// which leaves the result 0 free to mean no icon.
TEST(ChannelValidity, OneAddCameraIcon) {
    EXPECT_EQ(wifiNVRAddChannel("CH2,CH5,CH7", "5,7"), 5);  // the first free channel that is also lost
    EXPECT_EQ(wifiNVRAddChannel("CH2,CH5", "3"), 0);
    EXPECT_EQ(wifiNVRAddChannel("", "3"), 0);
    EXPECT_EQ(wifiNVRAddChannel("CH0,CHx,CH,CH3", "0,3"), 3);  // bad entries are skipped
}

// Not every channel count has a string: 1 and 10 give no value, which is not the same as an empty
// string.
TEST(PlaybackChannels, AllChannelsByCount) {
    EXPECT_EQ(cgiPlayCHStr(1), std::nullopt);
    EXPECT_EQ(cgiPlayCHStr(2), "1,2");
    EXPECT_EQ(cgiPlayCHStr(9), "1,2,3,4,5,6,7,8,9");
    EXPECT_EQ(cgiPlayCHStr(10), std::nullopt);
    EXPECT_EQ(cgiPlayCHStr(16), "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
    EXPECT_EQ(cgiPlayCHStr(18), "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18");
}

// The mask comes in two forms. As bits, 0xF0 is bits 4 to 7 and gives channels 5 to 8. As layout
// << 16 plus a page number, (4u << 16) + 9 is page 9 of four tiles, which starts at 8 * 4 + 1 =
// 33. Tiles past the last channel become stars: 0xFC0 with 8 channels keeps 7 and 8 and fills
// four.
TEST(PlaybackChannels, ShownChannelsByLayout) {
    const auto all36 = cgiPlayCHStr(36), all4 = cgiPlayCHStr(4), all8 = cgiPlayCHStr(8), all16 = cgiPlayCHStr(16);
    struct Case {
        const char* name;
        int mode;
        // 0xFF80 with nine tiles does not follow the bits: its lowest is bit 7, channel 8, yet the
        // result starts at 10, the first channel of the second page of nine.
        uint32_t mask;
        int channels;
        int cur;
        std::optional<std::string> all;
        // Eight channels on the first page of nine come back as they are, without a star for the
        // ninth tile.
        std::optional<std::string> want;
    } cases[] = {
        {"single", 1, 0, 16, 5, all16, "5"},
        {"single, channel unknown", 1, 0, 16, 0, all16, "1"},
        {"quad page 2", 4, 0xF0, 16, 0, all16, "5,6,7,8"},
        {"quad page 8", 4, 0xF0000000, 36, 0, all36, "29,30,31,32"},
        {"quad page 9", 4, (4u << 16) + 9, 36, 0, all36, "33,34,35,36"},
        {"quad of a 4-channel device", 4, 0xF, 4, 0, all4, "1,2,3,4"},
        {"quad first page", 4, 0xF, 8, 0, all8, "1,2,3,4"},
        {"six 0xFC0 of 8", 6, 0xFC0, 8, 0, all8, "7,8,*,*,*,*"},
        {"six 0xFC0 of 9", 6, 0xFC0, 9, 0, cgiPlayCHStr(9), "7,8,9,*,*,*"},
        {"six 0xFC0 of 16", 6, 0xFC0, 16, 0, all16, "7,8,9,10,11,12"},
        {"six 0x3F000 of 16", 6, 0x3F000, 16, 0, all16, "13,14,15,16,*,*"},
        {"six 0x3F000 of 36", 6, 0x3F000, 36, 0, all36, "13,14,15,16,17,18"},
        {"six page 11", 6, (6u << 16) + 11, 64, 0, cgiPlayCHStr(64), "61,62,63,64,*,*"},
        {"nine 0xFF80", 9, 0xFF80, 16, 0, all16, "10,11,12,13,14,15,16,*,*"},
        {"nine page 8", 9, (9u << 16) + 8, 64, 0, cgiPlayCHStr(64), "64,*,*,*,*,*,*,*,*"},
        {"nine first page of 8", 9, 0x1FF, 8, 0, all8, all8},
        {"sixteen page 3 of 36", 16, (16u << 16) + 3, 36, 0, all36, "33,34,35,36,*,*,*,*,*,*,*,*,*,*,*,*"},
        {"sixteen page 3 of 64", 16, (16u << 16) + 3, 64, 0, cgiPlayCHStr(64),
         "33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48"},
        {"sixteen of 16", 16, 0xFFFF, 16, 0, all16, all16},
        {"unknown layout, no string", 12, 0xFFF, 10, 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cgiPlayShowCHStr(c.mode, c.mask, c.channels, c.cur, c.all), c.want) << c.name;
}

}  // namespace

// ------------------------------------------------------------------ playback in the live session

namespace {

RTSPPBInfo request(uint8_t action, std::string videoCH = "", uint8_t audio = 0, std::string playtime = "") {
    RTSPPBInfo r;
    r.actionID = action;
    r.videoCH = std::move(videoCH);
    r.audioCH = audio;
    r.playtime = std::move(playtime);
    return r;
}

using Lines = liveview::ParameterLines;

// The state s runs through the whole test: planned commands change it and later checks depend on
// what earlier ones left, so their order matters.
TEST(RTSPPlaybackLines, ControlRequests) {
    liveview::RTSPPlaybackInfo s;
    auto plan = liveview::planRTSPPlaybackCommand(request(2, "", 0, "2024/3/5 10:20:30"), s, 0);
    EXPECT_EQ(plan.lines, (Lines{{"playback_ctrl", "seek\nyear:2024\nmonth:3\nday:5\nhour:10\nmin:20\nsec:30"}}));
    EXPECT_TRUE(plan.playAfterSeek);
    EXPECT_FALSE(s.seekBack);  // forward from a clock at zero
    // The clock now stands at 11:00:00, later than the 10:20:30 asked for, so the seek goes back.
    // The plan also moves the clock to the target, which the hour shows.
    s.year = 2024, s.month = 3, s.day = 5, s.hour = 11;
    plan = liveview::planRTSPPlaybackCommand(request(2, "", 0, "2024/3/5 10:20:30"), s, 0);
    EXPECT_TRUE(s.seekBack);
    EXPECT_EQ(s.hour, 10);
    s.seekInProgress = true;  // the host's own seek: no play of ours
    EXPECT_FALSE(liveview::planRTSPPlaybackCommand(request(2, "", 0, "2024/3/5 10:20:30"), s, 0).playAfterSeek);
    s.seekInProgress = false;
    // A time without six numbers sends nothing.
    EXPECT_TRUE(liveview::planRTSPPlaybackCommand(request(2, "", 0, "2024/3/5 10:20"), s, 0).lines.empty());
    EXPECT_TRUE(liveview::planRTSPPlaybackCommand(request(2, "", 0, ""), s, 0).lines.empty());

    EXPECT_EQ(liveview::planRTSPPlaybackCommand(request(5), s, 0).lines, (Lines{{"playback_ctrl", "pause"}}));
    EXPECT_TRUE(s.paused);
    EXPECT_EQ(liveview::planRTSPPlaybackCommand(request(4), s, 0).lines, (Lines{{"playback_ctrl", "play"}}));
    EXPECT_FALSE(s.paused);
    EXPECT_EQ(liveview::planRTSPPlaybackCommand(request(6), s, 0).lines, (Lines{{"playback_ctrl", "ff"}}));
    EXPECT_EQ(liveview::planRTSPPlaybackCommand(request(7), s, 0).lines, (Lines{{"playback_ctrl", "rew"}}));
    RTSPPBInfo source = request(3);
    // recordPath 1 picks the record source, which is sent as a second line and kept in s for later
    // commands.
    source.recordPath = 1;
    EXPECT_EQ(liveview::planRTSPPlaybackCommand(source, s, 0).lines, (Lines{{"playback_ctrl", "source"}, {"source", "record"}}));
    EXPECT_TRUE(s.recordSource);

    // Audio channel 2 twice sends once.
    plan = liveview::planRTSPPlaybackCommand(request(9, "", 2), s, 0);
    EXPECT_EQ(plan.lines, (Lines{{"playback_ctrl", "channel_change"}, {"audio", "2"}}));
    EXPECT_TRUE(plan.closeAudio);
    EXPECT_TRUE(liveview::planRTSPPlaybackCommand(request(9, "", 2), s, 0).lines.empty());

    // One tile shown whose channel has no video: a pause still goes, a seek does not.
    s.noVideoList = "3,4";
    // The last argument is the one channel shown. 3 is in the list "3,4", so its seek is dropped;
    // 5 is not, so the rewind below goes out.
    EXPECT_FALSE(liveview::planRTSPPlaybackCommand(request(5), s, 3).lines.empty());
    EXPECT_TRUE(liveview::planRTSPPlaybackCommand(request(2, "", 0, "2024/3/5 10:20:30"), s, 3).lines.empty());
    EXPECT_FALSE(liveview::planRTSPPlaybackCommand(request(7), s, 5).lines.empty());
}

// Commas in the request become semicolons in the line. At normal speed action 8 also names the
// source, and the control word then ends in &source. With recordSource set, the single channel 3
// gets the record source, while the pair 3 and 4 gets pc.
TEST(RTSPPlaybackLines, ChannelChanges) {
    liveview::RTSPPlaybackInfo s;
    auto plan = liveview::planRTSPPlaybackCommand(request(8, "1,2"), s, 0);
    EXPECT_EQ(plan.lines, (Lines{{"playback_ctrl", "channel_change&source"}, {"video", "1;2"}, {"source", "pc"}}));
    EXPECT_EQ(plan.shownChannels, (std::vector<int>{1, 2}));
    EXPECT_TRUE(liveview::planRTSPPlaybackCommand(request(8, "2,1"), s, 0).lines.empty());  // same channels

    s.recordSource = true;
    EXPECT_EQ(liveview::planRTSPPlaybackCommand(request(8, "3"), s, 0).lines,
              (Lines{{"playback_ctrl", "channel_change&source"}, {"video", "3"}, {"source", "record"}}));
    EXPECT_EQ(liveview::planRTSPPlaybackCommand(request(8, "3,4"), s, 0).lines,  // from one channel to two
              (Lines{{"playback_ctrl", "channel_change&source"}, {"video", "3;4"}, {"source", "pc"}}));
    // Action 11 changes picture and sound in one command and names no source, even at normal
    // speed.
    EXPECT_EQ(liveview::planRTSPPlaybackCommand(request(11, "5,6", 5), s, 0).lines,
              (Lines{{"playback_ctrl", "channel_change"}, {"video", "5;6"}, {"audio", "5"}}));
    s.speed = 2;  // not at normal speed: no source
    s.recordSource = false;
    EXPECT_EQ(liveview::planRTSPPlaybackCommand(request(8, "7"), s, 0).lines,
              (Lines{{"playback_ctrl", "channel_change"}, {"video", "7"}}));
    s.paused = true;
    EXPECT_EQ(liveview::planRTSPPlaybackCommand(request(10, "7"), s, 0).lines,  // sent even unchanged
              (Lines{{"playback_ctrl", "channel_change&play"}, {"video", "7"}}));
    EXPECT_FALSE(s.paused);

    // These codes become the action numbers planned above: 49 rewinds, 51 pauses, 53 plays and 50
    // runs fast forward. 5 is an action number but not a code, so it gives 0.
    EXPECT_EQ(liveview::transportAction(49), 7);
    EXPECT_EQ(liveview::transportAction(51), 5);
    EXPECT_EQ(liveview::transportAction(53), 4);
    EXPECT_EQ(liveview::transportAction(50), 6);
    EXPECT_EQ(liveview::transportAction(5), 0);
}

}  // namespace

namespace {

using Time = std::array<int16_t, 6>;

// Builds a frame that carries a play position. Its channel texts are left unset, so a test adds
// them where it needs them.
PlaybackFrameFacts pbFrame(int speed, Time time, int sub = 1) {
    PlaybackFrameFacts f;
    f.status = true;
    f.subChannel = sub;
    f.speed = speed;
    f.time = time;
    f.streamFormat = 1;
    return f;
}

}  // namespace

// The interval is 1000 ms divided by the speed, rounded down: 1000 / 16 = 62.5 gives 62 and 1000 /
// 32 gives 31. Reverse shares it from -4 on, while -1 and -2 have 0. A speed that is no step of
// the table, such as 3, has code -1 and interval 0.
TEST(PlaybackReport, SpeedCodesAndIntervals) {
    const std::vector<std::tuple<int, int, int>> table{
        // speed, code, ms between position updates
        {0, 2, 0},    {1, 1, 1000},  {2, 6, 500},   {4, 7, 250},   {8, 8, 125},    {16, 9, 62},   {32, 21, 31},
        {-1, 17, 0},  {-2, 12, 0},   {-4, 13, 250}, {-8, 14, 125}, {-16, 15, 62},  {-32, 22, 31}, {3, -1, 0},
    };
    for (const auto& [speed, code, interval] : table) {
        EXPECT_EQ(playbackSpeedCode(speed), code) << speed;
        EXPECT_EQ(playbackReportInterval(speed), interval) << speed;
    }
}

// One state is fed frames with a hand-set clock in milliseconds, so each check builds on the ones
// before. accept is passed by reference, and the report of an unchanged time uses it up.
TEST(PlaybackReport, PositionFollowsTheFramesAtTheirPace) {
    PlaybackReportState s;
    bool accept = false;
    const Time t0{2024, 3, 5, 10, 20, 30}, t1{2024, 3, 5, 10, 20, 31}, t2{2024, 3, 5, 10, 20, 32};

    // The first frame: new time base, speed and position, all in one report.
    PlaybackReportStep step = playbackReport(s, pbFrame(1, t0), 10'000, false, accept);
    ASSERT_TRUE(step.report);
    EXPECT_EQ(step.record.updates, kReportPosition | kReportSpeed);
    EXPECT_EQ(step.record.channel, -1);
    EXPECT_EQ(step.record.timeBase, 90000);
    EXPECT_EQ(step.record.speedCode, 1);
    EXPECT_EQ(step.record.position, t0);
    EXPECT_TRUE(step.positionMoved);

    // Within the second nothing is reported; after it a later time is.
    EXPECT_FALSE(playbackReport(s, pbFrame(1, t1), 10'500, false, accept).report);
    // Exactly 1000 ms after the last report is enough at speed 1; 500 ms was not.
    step = playbackReport(s, pbFrame(1, t1), 11'000, false, accept);
    EXPECT_TRUE(step.report);
    EXPECT_EQ(step.record.updates, kReportPosition);
    EXPECT_EQ(step.record.position, t1);

    // While the host seeks, or with an all-zero time, the position stands.
    EXPECT_FALSE(playbackReport(s, pbFrame(1, t2), 12'000, true, accept).report);
    EXPECT_FALSE(playbackReport(s, pbFrame(1, Time{}), 13'000, false, accept).report);

    // The same time again: once after a control request asked for it, else after a 3 s stall.
    accept = true;
    EXPECT_TRUE(playbackReport(s, pbFrame(1, t1), 14'000, false, accept).report);
    EXPECT_FALSE(accept) << "the request's one report was used";
    EXPECT_FALSE(playbackReport(s, pbFrame(1, t1), 15'000, false, accept).report);  // the stall starts
    // The stall counts from 15'000 and must last longer than 3000 ms: 18'000 is just 3000 and
    // stays silent, 18'001 passes. The pace limit above, by contrast, includes its end.
    EXPECT_FALSE(playbackReport(s, pbFrame(1, t1), 18'000, false, accept).report);
    EXPECT_TRUE(playbackReport(s, pbFrame(1, t1), 18'001, false, accept).report);

    // Reverse: only earlier times move the position; the speed change is reported at once.
    step = playbackReport(s, pbFrame(-4, t2), 18'100, false, accept);
    EXPECT_TRUE(step.report);
    EXPECT_EQ(step.record.updates, kReportSpeed);
    EXPECT_EQ(step.record.speedCode, 13);
    step = playbackReport(s, pbFrame(-4, t0), 18'400, false, accept);
    EXPECT_EQ(step.record.updates, kReportPosition);
    EXPECT_EQ(step.record.position, t0);

    // A frame without a play position leaves the report alone.
    PlaybackFrameFacts plain = pbFrame(8, t2);
    plain.status = false;
    EXPECT_FALSE(playbackReport(s, plain, 20'000, false, accept).report);
    EXPECT_EQ(s.lastSpeed, -4);
}

TEST(PlaybackReport, AChannelWithoutVideoRunsTheClockTimer) {
    PlaybackReportState s;
    bool accept = false;
    const Time t0{2024, 3, 5, 10, 20, 30}, t1{2024, 3, 5, 10, 20, 40};
    // Makes speed 1 and t0 known, so the steps below report only what changes.
    playbackReport(s, pbFrame(1, t0, 2), 1'000, false, accept);

    // Channel 2 is named without video (lock list): the clock timer stands in for its frames.
    PlaybackFrameFacts lost = pbFrame(1, t1, 2);
    lost.channelTexts = true;
    lost.lossText = "1";
    lost.lockText = "2,3";
    PlaybackReportStep step = playbackReport(s, lost, 5'000, false, accept);
    EXPECT_TRUE(step.startClock);
    EXPECT_FALSE(step.report) << "the timer reports the position itself";
    EXPECT_FALSE(step.positionMoved);
    // A speed change still goes out, marked for the channel without video.
    lost.speed = 2;
    step = playbackReport(s, lost, 5'100, false, accept);
    EXPECT_TRUE(step.report);
    EXPECT_EQ(step.record.updates, kReportSpeed | kReportNoVideo);
    // Back to speed 1, so that the report at 8'000 holds a position and no speed change.
    lost.speed = 1;
    playbackReport(s, lost, 5'200, false, accept);
    EXPECT_EQ(s.lockList, "2,3");
    EXPECT_FALSE(playbackReport(s, lost, 7'000, false, accept).startClock) << "started once";

    // Its video is back: the timer stops and the frames drive the position again.
    PlaybackFrameFacts back = pbFrame(1, t1, 2);
    back.channelTexts = true;
    back.channelNumber = 2;
    step = playbackReport(s, back, 8'000, false, accept);
    EXPECT_TRUE(step.stopClock);
    EXPECT_EQ(step.record.updates, kReportPosition);
    EXPECT_EQ(step.record.position, t1);

    // At normal speed with channel texts only the channel the device names moves the position.
    back.subChannel = 3;
    back.time = {2024, 3, 5, 10, 20, 50};
    EXPECT_FALSE(playbackReport(s, back, 10'000, false, accept).report);
    back.channelMask = 0x4;  // channel 3 in the mask
    EXPECT_TRUE(playbackReport(s, back, 10'000, false, accept).report);
}
