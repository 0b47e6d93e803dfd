// The device status of live frames read against the live record: fields stored, tile marks and
// the exact refreshers asked for, from fixture frames; an unchanged status asks for nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "live/client/frame_record.h"
#include "live/view/StatusRules.h"

using namespace liveview;
using Frame = ZKV::_tagZKV_BITSTREAM_PROPERTIES;

namespace {

// A zeroed live record as a new login leaves it, a recorder entry and a single-device view.
struct Fixture {
    // The record and `v` outlive a call to run(): what one frame stores there is what the next is
    // compared with, so a second run() on one fixture plays the device's next frame.
    std::unique_ptr<app::_tagZKV_LiveCH> rec = std::make_unique<app::_tagZKV_LiveCH>();
    Frame f{};
    StatusEntry e;
    StatusView v;
    Fixture() {
        // Clears the raw bytes, overriding any default member initialiser, so the record type has
        // to stay trivially copyable: a member that owns memory would be corrupted here.
        std::memset(rec.get(), 0, sizeof *rec);
        e.isDVRServer = true;
        e.webServerID = 90;
        e.videoSupportCH = 16;
        // 1920x1080 lies under the oversize limit, so tests that expect a tile's `osd` to be 0 are
        // not disturbed by that mark.
        f.wWidth = 1920;
        f.wHeight = 1080;
        f.bStreamFlag = 1;  // the device's clock needs no setting
        f.bMultiSubChannel = 1;
    }
    StatusOutcome run() { return interpretStatus(f, *rec, e, v); }
    // Takes only 256-byte arrays, by reference, so `sizeof to` is the real size; longer text is
    // cut to 255 characters and still terminated.
    void text(char (&to)[256], const char* s) { std::snprintf(to, sizeof to, "%s", s); }
};

// Turns a refresher mask into readable names by bit position, so the table must keep the bit order
// of the kRefresh constants. Mask 0x5 gives "PTZPanelStatus PlaybackPanelStatus", from bits 0 and
// 2.
std::string names(uint32_t posts) {
    static const char* const all[] = {"PTZPanelStatus", "LiveSubChannel", "PlaybackPanelStatus",
                                      "FrameRateCtrlStatus", "FrameRateCtrlStatusDB", "LiveAlarmOut",
                                      "LiveAlarmOutRelay", "LiveManualRecord", "LiveCamInfo", "DPTZRelateStatus2",
                                      "LiveIRControl", "FaceStatus", "LiveLED", "HAStatus", "LiveResolution",
                                      "LiveQuality", "LiveOnlineUser", "SyncServerTime", "LiveServerTime",
                                      "DVRCHStatus", "DVRCHStatus2", "NVRAudioStatus", "DVRStatusIcon",
                                      "NVREPTZStatus", "MultiEPTZStatus"};
    std::string out;
    // The shift binds before `&`, so this tests bit i alone. Bits past the end of the table yield
    // no name, hence the checks for "nothing posted" compare the mask with 0 and print the names
    // only as a message.
    for (size_t i = 0; i < std::size(all); ++i)
        if (posts >> i & 1) out += std::string(out.empty() ? "" : " ") + all[i];
    return out;
}

}  // namespace

TEST(StatusRules, FirstFrameCountsUnchangedFramePostsNothing) {
    Fixture x;
    x.f.bStreamLevel = 1;
    x.f.bStreamType = 3;
    x.f.bTextMode = 0;
    x.f.wVLossBits = 0x2;
    const StatusOutcome first = x.run();
    // Comparing the whole string also fails on an extra named refresher, which testing single bits
    // would not. The names come in bit order, not in the order they were posted.
    EXPECT_EQ(names(first.posts), "PTZPanelStatus LiveResolution LiveQuality LiveOnlineUser DVRCHStatus");
    EXPECT_EQ(x.rec->videoWidth, 1920);
    EXPECT_EQ(x.rec->quality, 1);
    EXPECT_EQ(x.rec->onlineUsers, 3);
    EXPECT_EQ(x.rec->vlossMask, 0x2);
    for (int i = 0; i < 3; ++i) {
        const StatusOutcome again = x.run();
        EXPECT_EQ(again.posts, 0u) << names(again.posts);
        EXPECT_FALSE(again.marksChanged);
        EXPECT_FALSE(again.drop);
    }
}

// The two results are separate. `cutMode` is the layout that fits the list, given even when it is
// already shown (four channels while four are shown give 4), or 0 for no cut. The sub-channel
// refresh is posted only when the layout has to change, and a per-channel login gets it with
// `cutMode` 0.
TEST(StatusRules, ChannelListLayoutCounts) {
    struct Case {
        const char* name;
        int form;
        const char* text;       // form 2
        uint8_t list[16];       // form 1
        int displayMode;
        int loginMode;
        int cutMode;
        bool subChannel;
    } cases[] = {
        {"one entry while one shown", 2, "1", {}, 1, 0, 1, false},
        {"one to four entries flips", 2, "1,2,3,4", {}, 1, 0, 4, true},
        {"four while four shown", 2, "5,6,7,8", {}, 4, 0, 4, false},
        {"back to one flips", 2, "3", {}, 4, 0, 1, true},
        {"five entries change nothing", 2, "1,2,3,4,5", {}, 1, 0, 0, false},
        {"36 in text form", 2, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,"
                              "32,33,34,35,36", {}, 1, 0, 36, true},
        {"empty entries skipped", 2, "1,,2,,3,,4", {}, 1, 0, 4, true},
        {"per-channel login flips without a cut", 2, "1,2,3,4", {}, 1, 2, 0, true},
        {"form 1 list of four", 1, "", {1, 2, 3, 4}, 1, 0, 4, true},
        {"form 1 list of five", 1, "", {1, 2, 3, 4, 5}, 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture x;
        x.f.bTextMode = uint8_t(c.form);
        x.text(x.f.szChannel, c.text);
        // All 16 bytes are copied for both forms. The unused ones are 0 and do not count as
        // channels: {1, 2, 3, 4} followed by twelve zeros is a list of four.
        std::memcpy(x.f.abChannelList, c.list, 16);
        x.v.displayMode = c.displayMode;
        x.e.isLoginMode = c.loginMode;
        const StatusOutcome out = x.run();
        EXPECT_EQ(out.cutMode, c.cutMode);
        EXPECT_EQ(bool(out.posts & kRefreshLiveSubChannel), c.subChannel);
        // The record keeps the text exactly as received: "1,,2,,3,,4" is stored with its empty
        // entries although it counts as four channels.
        if (c.form == 2) {
            EXPECT_STREQ(x.rec->channelList, c.text);
        }
    }
}

TEST(StatusRules, SwitchInProgressDropsFramesOfTheOldSet) {
    Fixture x;
    x.f.bTextMode = 1;
    const uint8_t oldSet[16] = {1, 2, 3, 4}, newSet[16] = {5, 6, 7, 8};
    std::memcpy(x.f.abChannelList, oldSet, 16);
    // Run once before the switch starts, so that the old set is already known and the frames below
    // count as unchanged.
    x.run();
    // Each dropped frame of the old set takes one off the count, so three frames leave 147. The
    // count thus bounds how long a device that never changes its set can hold the picture back.
    x.rec->swipeCount = 150;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(x.run().drop);
    EXPECT_EQ(x.rec->swipeCount, 147);
    std::memcpy(x.f.abChannelList, newSet, 16);
    const StatusOutcome first = x.run();
    EXPECT_TRUE(first.drop);  // the first frame of the new set is the last one dropped
    EXPECT_EQ(x.rec->swipeCount, 0);
    EXPECT_TRUE(first.clearSwipeOnCut);
    EXPECT_FALSE(x.run().drop);
}

TEST(StatusRules, FrameRateControl) {
    Fixture x;
    x.v.bFrameCtrlOff = true;
    x.f.bFrameRateCtrl = 1;
    x.f.bFrameRateCtrlOn = 1;
    // `bFrameCtrlOff` is the inverse of the frame's `bFrameRateCtrlOn`: it starts true, the frame
    // says on, so it turns false and both the button and the stored row are refreshed.
    StatusOutcome out = x.run();
    EXPECT_FALSE(x.v.bFrameCtrlOff);
    EXPECT_TRUE(out.frameCtrlChanged);
    EXPECT_EQ(out.posts & (kRefreshFrameRateCtrlStatus | kRefreshFrameRateCtrlStatusDB),
              kRefreshFrameRateCtrlStatus | kRefreshFrameRateCtrlStatusDB);
    out = x.run();  // the same value again writes nothing
    EXPECT_FALSE(out.frameCtrlChanged);
    EXPECT_FALSE(out.posts & kRefreshFrameRateCtrlStatusDB);
    x.f.bFrameRateCtrlOn = 0;
    x.v.hasTile = true;  // a tile that is not the single one: the store only
    out = x.run();
    EXPECT_TRUE(x.v.bFrameCtrlOff);
    EXPECT_EQ(out.posts & (kRefreshFrameRateCtrlStatus | kRefreshFrameRateCtrlStatusDB), kRefreshFrameRateCtrlStatusDB);
    // Each argument has its own bit range: 2 stays in the low bits, 3 becomes 3 * 256 = 768, 16
    // moves up by 16 bits, and the last two are single flags at bits 24 and 25. The zero adds
    // nothing. The sum is 0x03100332.
    EXPECT_EQ(packedQualityField(2, 1, 1, 0, 3, 16, 1, 1), 2 + 16 + 32 + 768 + 16 * 65536 + (1 << 24) + (1 << 25));
}

// The panel refresh is posted when the permission changes either way, and also when it stays
// granted but the command channel moves, as in the covert case with unlock, where the channel goes
// from 0 to 1. A user who had no permission and gets none causes no post.
TEST(StatusRules, PtzPermission) {
    struct Case {
        const char* name;
        int form;
        int userLevel;
        int ptzChannel;
        const char* deny;
        const char* cover;
        uint16_t coverBits;
        bool covertUnlock;
        bool permitBefore;
        bool permitAfter;
        bool posted;
        int cmdChannel;
    } cases[] = {
        {"full rights on channel 1", 0, 0, 1, "", "", 0, false, false, true, true, 1},
        {"level 3 never", 0, 3, 1, "", "", 0, false, false, false, false, 1},
        {"level 3 withdraws", 2, 3, 1, "", "", 0, false, true, false, true, 0},
        {"bit 7 withdraws at once", 0, 0, 0x81, "", "", 0, false, true, false, true, 0},
        {"bit 7 while clear posts nothing", 0, 0, 0x81, "", "", 0, false, false, false, false, 0},
        {"form 2 denied channel withdraws", 2, 0, 1, "1,3", "", 0, false, true, false, true, 1},
        {"form 2 covert with unlock stays", 2, 0, 1, "", "1", 0, true, true, true, true, 1},
        {"covert without unlock withdraws", 0, 0, 1, "", "", 0x1, false, true, false, true, 1},
        {"already permitted, same channel", 0, 0, 0, "", "", 0, false, true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture x;
        x.f.bTextMode = uint8_t(c.form);
        x.e.userLevelID = c.userLevel;
        x.f.bStreamAttr = uint8_t(c.ptzChannel);
        x.text(x.f.szDenyCh, c.deny);
        x.text(x.f.szVCover, c.cover);
        x.f.wVCoverBits = c.coverBits;
        x.rec->bCovertUnlock = c.covertUnlock;
        x.v.ptzPermit = c.permitBefore;
        // Starts non-zero so that the reset to 0 that goes with each posted change can be seen.
        x.v.presetSetType = 2;
        const StatusOutcome out = x.run();
        EXPECT_EQ(x.v.ptzPermit, c.permitAfter);
        EXPECT_EQ(bool(out.posts & kRefreshPTZPanelStatus), c.posted);
        if (c.posted) {
            EXPECT_EQ(x.v.presetSetType, 0);
        }
        EXPECT_EQ(x.rec->cmdChannel, c.cmdChannel);
    }
    // Recorders whose stream is opened per channel follow the frame's channel.
    Fixture x;
    // `bStreamAttr` stays 0 here, so the 3 can only come from `bMultiSubChannel`.
    x.e.webServerID = 46;
    x.f.bMultiSubChannel = 3;
    EXPECT_TRUE(x.run().posts & kRefreshPTZPanelStatus);
    EXPECT_EQ(x.rec->cmdChannel, 3);
    EXPECT_FALSE(x.run().posts & kRefreshPTZPanelStatus);
    // While the sequence timer runs, the command channel still follows the frame, from 3 to 4, but
    // the panel is not refreshed.
    x.v.seqTimerRun = true;
    x.f.bMultiSubChannel = 4;
    EXPECT_FALSE(x.run().posts & kRefreshPTZPanelStatus);
    EXPECT_EQ(x.rec->cmdChannel, 4);
}

TEST(StatusRules, ChannelSwitchesOfACamera) {
    Fixture x;
    x.e.isDVRServer = false;
    x.v.ptzPermit = true;
    // Digital PTZ of the profile on: flag 28, the PTZ bar's refresh.
    x.f.wControlChanged = 0x1;
    // `wControlChanged` selects which bits of `wControlState` are read, and the state bit gives
    // the value. A state bit of 0 under a set change bit therefore means "off", not "no news".
    x.f.wControlState = 0x1;
    StatusOutcome out = x.run();
    EXPECT_EQ(x.rec->capability.ch[0].bDPTZOn, 1);
    EXPECT_TRUE(out.posts & kRefreshDPTZRelateStatus2);
    EXPECT_FALSE(x.run().posts & kRefreshDPTZRelateStatus2);
    // IR auto is flag 20 = 0, not auto 2; the LED level is kept while the LED panel edits it.
    x.f.wControlChanged = 0x2 | 0x80;
    x.f.wControlState = 0;
    x.f.bLedLevel = 7;
    // These three fields together describe the LED panel being open, so the 7 in the frame must
    // not overwrite the level the user is setting. Once `thirdPanel` is 0 the next identical frame
    // stores it.
    x.v.thirdPanel = 900;
    x.v.ledPanelPresent = true;
    x.v.thirdPanelMode = 0;
    out = x.run();
    EXPECT_EQ(x.rec->capability.ch[0].irMode, 2);
    EXPECT_TRUE(out.posts & kRefreshLiveIRControl);
    EXPECT_EQ(x.rec->capability.ch[0].ledLevel, 0);
    x.v.thirdPanel = 0;
    x.run();
    EXPECT_EQ(x.rec->capability.ch[0].ledLevel, 7);
    // "HA=Changed" in every frame of a burst refreshes once.
    int refreshes = 0;
    x.f.wControlChanged = 0x400;
    for (int i = 0; i < 10; ++i) refreshes += (x.run().posts & kRefreshHAStatus) ? 1 : 0;
    EXPECT_EQ(refreshes, 1);
    // One frame without the bit ends the burst, which lets the next set bit refresh again.
    x.f.wControlChanged = 0;
    x.run();
    x.f.wControlChanged = 0x400;
    EXPECT_TRUE(x.run().posts & kRefreshHAStatus);  // a new burst
    // Without PTZ permission nothing is stored.
    x.v.ptzPermit = false;
    x.f.wControlChanged = 0x100;
    x.f.wControlState = 0x100;
    x.run();
    EXPECT_EQ(x.rec->capability.ch[0].bLEDAuto, 0);
}

TEST(StatusRules, OversizeMark) {
    struct Case {
        int w, h;
        bool over;
    } cases[] = {{4096, 2160, true}, {3840, 2160, false}, {3869, 2160, true}, {1920, 1080, false}};
    // The sizes close in on the limit: at height 2160 a width of 3840 is still allowed and 3869 is
    // not.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Fixture x;
        x.f.wWidth = uint16_t(c.w);
        x.f.wHeight = uint16_t(c.h);
        const StatusOutcome out = x.run();
        EXPECT_EQ(bool(x.v.osd[0] & 0x04), c.over);
        EXPECT_EQ(bool(out.posts & kRefreshDVRCHStatus), c.over);
    }
}

TEST(StatusRules, DeviceTimeAndClockSync) {
    Fixture x;
    x.v.infoPanelShow = true;
    x.f.bDeviceTime = 1;
    x.f.stDeviceTime = {2026, 12, 0, 15, 4, 5, 6, 0};
    EXPECT_TRUE(x.run().posts & kRefreshLiveServerTime);
    EXPECT_EQ(x.rec->bTimeValid, 1);
    EXPECT_FALSE(x.run().posts & kRefreshLiveServerTime);
    // Month 13 makes the time invalid. The loss of a valid time is posted once, the repeat is
    // silent, and the return to month 12 is posted again.
    x.f.stDeviceTime.wMonth = 13;
    EXPECT_TRUE(x.run().posts & kRefreshLiveServerTime);
    EXPECT_EQ(x.rec->bTimeValid, 0);
    EXPECT_FALSE(x.run().posts & kRefreshLiveServerTime);
    x.f.stDeviceTime.wMonth = 12;
    EXPECT_TRUE(x.run().posts & kRefreshLiveServerTime);

    struct Case {
        const char* name;
        int family, level;
        bool synced;
    } cases[] = {{"full rights", 90, 0, true}, {"lite camera", kLiteServerFamily, 0, false},
                 {"lower rights", 90, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture y;
        y.e.webServerID = c.family;
        y.e.userLevelID = c.level;
        // The fixture sets this flag to 1, which keeps the sync request out of the other tests; 0
        // asks for it, subject to family and user level.
        y.f.bStreamFlag = 0;
        EXPECT_EQ(bool(y.run().posts & kRefreshSyncServerTime), c.synced);
        EXPECT_FALSE(y.run().posts & kRefreshSyncServerTime);  // once per live record
    }
}

TEST(StatusRules, LossAndCoverMarks) {
    // A per-channel recorder login in masks: loss of channel 2 marks tile 2.
    Fixture x;
    x.e.isLoginMode = 2;
    x.e.videoSupportCH = 4;
    x.v.displayMode = 4;
    x.v.displayCHMask = 0xF;
    // Bit n - 1 stands for channel n, so 0x2 is channel 2, whose mark is in `osd[1]`. One of the
    // four tiles is lost, leaving a `liveTileCount` of 3.
    x.f.wVLossBits = 0x2;
    StatusOutcome out = x.run();
    EXPECT_EQ(x.v.osd[1], 0x01);
    EXPECT_EQ(x.v.osd[0], 0);
    EXPECT_TRUE(out.marksChanged);
    EXPECT_EQ(x.rec->liveTileCount, 3);
    EXPECT_TRUE(out.posts & kRefreshDVRStatusIcon);
    x.f.wVLossBits = 0;
    x.run();
    EXPECT_EQ(x.v.osd[1], 0);
    EXPECT_EQ(x.rec->liveTileCount, 4);

    // A 64-channel NVR in form 2 seen in a multi-device view: the covert channel gets the cover
    // mark, not the loss mark.
    Fixture n;
    n.e.webServerID = kNvrServerFamily;
    n.e.videoSupportCH = 64;
    n.f.bTextMode = 2;
    // Channel 40 does not fit the 16-bit masks, so form 2 names it in text.
    n.text(n.f.szVCover, "40");
    n.f.bMultiSubChannel = 40;
    n.v.index = 1;
    n.v.displayMode = 4;
    const StatusSubSlot slots[] = {{1, 40}, {2, 41}};
    // The view is given only a pointer, so `slots` must live as long as run() is called on `n`.
    // Channel 40 is marked in `osd[1]` and channel 41 in `osd[2]`.
    n.v.subSlots = slots;
    n.v.subSlotCount = 2;
    out = n.run();
    EXPECT_EQ(n.v.osd[1], 0x02);
    EXPECT_EQ(n.v.osd[2], 0);
    EXPECT_EQ(out.posts & (kRefreshDVRStatusIcon | kRefreshDVRCHStatus2), kRefreshDVRStatusIcon | kRefreshDVRCHStatus2);
    EXPECT_STREQ(n.rec->covertList, "40");
    EXPECT_EQ(n.run().posts, 0u);
    // A changed loss list alone redraws the marks too.
    n.text(n.f.szVLoss, "41");
    n.run();
    EXPECT_EQ(n.v.osd[2], 0x01);
}

TEST(StatusRules, ManualRecordAndNvrDigitalPtz) {
    Fixture x;
    x.e.webServerID = kNvrServerFamily;
    x.f.bMultiSubChannel = 2;
    x.rec->cmdChannel = 2;
    x.f.bStreamAttr = 2;
    x.rec->capability.ch[1].bManualRecord = 1;
    x.f.bItem15Count = 1;
    x.f.abItem15[0][0] = 1;
    // Bit 7 says the value is valid and bit 0 is the switch, so 0x81 means "on". Channel 2 is row
    // `ch[1]`.
    x.f.bItem16Value = 0x81;
    StatusOutcome out = x.run();
    EXPECT_EQ(x.rec->bRecStatusValid, 1);
    EXPECT_EQ(x.rec->capability.ch[1].bManualRecordOn, 1);
    EXPECT_EQ(x.rec->capability.ch[1].bSpare37, 1);
    EXPECT_TRUE(out.posts & kRefreshLiveManualRecord);
    EXPECT_TRUE(out.posts & kRefreshNVREPTZStatus);
    out = x.run();
    EXPECT_FALSE(out.posts & (kRefreshLiveManualRecord | kRefreshNVREPTZStatus));
    x.f.bItem16Value = 0x00;  // not valid: kept
    x.run();
    EXPECT_EQ(x.rec->capability.ch[1].bSpare37, 1);
    // With no entries the record status is no longer valid, and that change is posted as well.
    x.f.bItem15Count = 0;
    EXPECT_TRUE(x.run().posts & kRefreshLiveManualRecord);
    EXPECT_EQ(x.rec->bRecStatusValid, 0);
}

TEST(StatusRules, ChannelsAbove64AndIndexBeyondTouchNoRow) {
    Fixture x;
    x.e.webServerID = kNvrServerFamily;
    // Used unchecked, channel 200 would index row 199. Both items carry "on" values, so a write to
    // any existing row would show in the loop below.
    x.f.bMultiSubChannel = 200;
    x.f.bItem16Value = 0x81;
    x.f.bItem15Count = 1;
    x.f.abItem15[0][0] = 1;
    x.run();
    for (const auto& row : x.rec->capability.ch) {
        EXPECT_EQ(row.bSpare37, 0);
        EXPECT_EQ(row.bManualRecordOn, 0);
    }
    EXPECT_EQ(x.v.osd[0], 0);  // the oversize slot of an out-of-range channel is slot 0
}
