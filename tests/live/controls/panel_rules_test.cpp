// The information texts, drop-menu entries, audio panel buttons and LED modes, as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/controls/AudioPanelRules.h"
#include "live/controls/DropMenuRules.h"
#include "live/controls/InfoPanelRules.h"
#include "live/controls/LedPanelRules.h"

using namespace livecontrols;

namespace {

// ------------------------------------------------------------------ information panel

TEST(InfoPanelRules, PictureSizesAndTimes) {
    // The height of 240 is doubled for the panel's line, while 720 stays as it is. The tile text
    // below prints the same 704 by 240 unchanged.
    EXPECT_EQ(infoResolutionText(704, 240), "704*480");  // one field of an interlaced picture
    EXPECT_EQ(infoResolutionText(1280, 720), "1280*720");
    EXPECT_EQ(infoResolutionText(0, 720), "Unknown");
    EXPECT_EQ(infoResolutionText(640, 0), "Unknown");
    EXPECT_EQ(infoTileResolutionText(704, 240), "704*240");
    EXPECT_EQ(infoTileResolutionText(-1, 240), "Unknown");

    // Hours appear only from 3600 seconds on, so 3599 is still "59:59". They are not folded into
    // days: 360000 / 3600 gives a three-digit "100".
    const struct {
        uint64_t seconds;
        const char* text;
    } times[] = {{0, "00:00"}, {59, "00:59"}, {3599, "59:59"}, {3600, "01:00:00"}, {86399, "23:59:59"}, {360000, "100:00:00"}};
    for (const auto& t : times) EXPECT_EQ(remainingTimeText(t.seconds), t.text) << t.seconds;

    EXPECT_EQ(infoServerTimeText({true, 2026, 3, 7, 9, 5, 1}), "2026/03/07 09:05:01");
    // The leading flag decides alone; with false, the otherwise good date is ignored.
    EXPECT_EQ(infoServerTimeText({false, 2026, 3, 7, 9, 5, 1}), "Unknown");
    EXPECT_EQ(infoQualityText(0), "BEST");
    EXPECT_EQ(infoQualityText(3), "BASIC");
    // No value is different from the text "Unknown": it tells the caller to leave the line alone,
    // so an unknown quality must not be turned into a string.
    EXPECT_EQ(infoQualityText(15), std::nullopt);  // unknown: the line stays
    EXPECT_EQ(infoAddressText("10.0.0.5", 3), "10.0.0.5(CH3)");
    EXPECT_EQ(infoAddressText("10.0.0.5", 0), "10.0.0.5");
}

TEST(InfoPanelRules, RowsByKindOfEntry) {
    // Relay and p2p differ only in the third number, so the differing rows below come from that
    // field alone. The shared entries start with 2 and carry 600 as their last number.
    const InfoEntry byAddress{0, 0, 0, 0}, relay{1, 3, 1, 0}, p2p{1, 3, 0, 0}, sharedP2P{2, 0, 0, 600},
        sharedRelay{2, 3, 1, 600};
    struct Case {
        const char* name;
        InfoEntry entry;
        uint64_t holderTime;
        InfoTitles want;
        bool row1;
    } cases[] = {
        {"address", byAddress, 0, {"IP Address", "Unknown", "Resolution", "Unknown", true, false}, true},
        {"relay", relay, 0, {"Remaining Time", "Unknown", "Resolution", "Unknown", true, false}, true},
        {"p2p", p2p, 0, {"IP Address", "Unknown", "Connection Type", "P2P", false, false}, false},
        {"shared p2p, no time yet", sharedP2P, 0, {"Remaining Time", "Unknown", "Connection Type", "P2P", false, true}, true},
        {"shared p2p, counting", sharedP2P, 42, {"Remaining Time", "Unknown", "Connection Type", "P2P", false, false}, true},
        {"shared relay", sharedRelay, 0, {"Remaining Time", "Unknown", "Resolution", "Unknown", true, false}, true},
    };
    // The holder time matters only for the shared p2p pair in this table: going from 0 to 42
    // clears the last flag and leaves the titles as they are. infoRow1Visible does not receive it,
    // so the countdown cannot change whether row 1 shows.
    for (const Case& c : cases) {
        EXPECT_EQ(infoItemTitles(c.entry, c.holderTime), c.want) << c.name;
        EXPECT_EQ(infoRow1Visible(c.entry), c.row1) << c.name;
    }
}

TEST(InfoPanelRules, RelayCountdownLine) {
    const InfoEntry relay{1, 3, 1, 0}, p2p{1, 3, 0, 0}, shared{2, 0, 0, 600};
    // An entry without a countdown gives no value at all, whereas a relay whose time is not
    // reported gives "--".
    EXPECT_EQ(infoRemainingText(p2p, 100, 100), std::nullopt);
    EXPECT_EQ(infoRemainingText(relay, 0, 100), "--");   // no relay time reported
    EXPECT_EQ(infoRemainingText(relay, -1, 100), "--");
    EXPECT_EQ(infoRemainingText(relay, 3600, 3600), "01:00:00");
    // The third argument is what gets printed; the second only tells whether a relay time was
    // reported. With 3600 reported and 3599 left, the line reads "59:59".
    EXPECT_EQ(infoRemainingText(relay, 3600, 3599), "59:59");  // counted down by the view's timer
    EXPECT_EQ(infoRemainingText(shared, 0, 600), "10:00");     // a share counts without the relay
}

TEST(InfoPanelRules, SingleDeviceChannelLine) {
    // The rows cover the channel's three sources: the number itself (7), the other channel value
    // (12) and the first item of the list (33 out of "33,34", although the number is 65). With the
    // flag false, no channel is shown, whatever the rest holds.
    struct Case {
        SubChannelInput in;
        SubChannelText want;
    } cases[] = {
        {{"10.0.0.5", true, 7, 0, 0, ""}, {"10.0.0.5(CH7)", "7"}},
        {{"10.0.0.5", true, 0, 1, 12, ""}, {"10.0.0.5(CH12)", "12"}},
        {{"10.0.0.5", true, 65, 2, 0, "33,34"}, {"10.0.0.5(CH33)", "33"}},
        {{"10.0.0.5", false, 7, 2, 0, "33,34"}, {"10.0.0.5", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(infoSubChannelText(c.in), c.want) << c.want.text;
}

// ------------------------------------------------------------------ drop menu

TEST(DropMenuRules, MaskDecidesEntriesAndColumnFive) {
    DropMenuModel m;
    m.initButtonStatus(2);  // a guest on a recorder: Information only
    // Runs over all six tags, so a mask bit that enabled a second entry would fail here too.
    for (int tag = 1; tag <= 6; ++tag) EXPECT_EQ(m.enabled(tag), tag == kDropInfo) << tag;
    // Visible and enabled are separate: Scenario is disabled by this mask but still holds the
    // fifth column, since Face is off.
    EXPECT_TRUE(m.visible(kDropScenario));
    EXPECT_FALSE(m.visible(kDropFace));

    m.initButtonStatus(1 | 2 | 4 | 8 | 16 | 32);
    EXPECT_TRUE(m.enabled(kDropScenario));
    EXPECT_TRUE(m.visible(kDropFace));
    EXPECT_FALSE(m.visible(kDropScenario));  // Face takes the fifth column even with Scenario on
    // Switching Face off after the login hands the column back to Scenario without another
    // initButtonStatus.
    m.updateFaceEnable(false);
    EXPECT_TRUE(m.visible(kDropScenario));

    // Changes caption and image together. The mode lives in the model until initButtonStatus
    // clears it, so that call has to come first for a new device and the LPR switch after it.
    m.updateIVStoLPR();
    EXPECT_TRUE(m.lprMode());
    EXPECT_STREQ(m.ivsCaption(), "LPR");
    EXPECT_STREQ(m.ivsImage(), "live_lpr");
    m.initButtonStatus(8);  // the next device: back to IVS
    EXPECT_FALSE(m.lprMode());
    EXPECT_STREQ(m.ivsImage(), "live_ivs");

    const kit::Color on = dropLabelColor(true), off = dropLabelColor(false);
    // Green is enough to tell the two colours apart: 0.56 when enabled and 0.784 when not.
    EXPECT_DOUBLE_EQ(on.g, 0.56);
    EXPECT_DOUBLE_EQ(off.g, 0.784);
}

TEST(DropMenuRules, TapsAndTheListEachEntryOpens) {
    // The lpr flag is crossed with the tag because it changes only the IVS entry, which then opens
    // a list instead of the IVS page. Tag 9 belongs to no entry and must give a default DropTap.
    struct Case {
        int tag;
        bool lpr;
        DropTap want;
    } cases[] = {
        {kDropPlayback, false, {DropTap::Playback, false, false}},
        {kDropIVS, false, {DropTap::OpenIVS, false, false}},
        {kDropIVS, true, {DropTap::OpenList, false, true}},
        {kDropInfo, false, {DropTap::ToggleInfo, false, false}},
        {kDropSetting, false, {DropTap::OpenSetting, true, false}},
        {kDropScenario, false, {DropTap::OpenScenario, true, false}},
        // With Face and LPR both on, the Face entry still opens faces.
        {kDropFace, true, {DropTap::OpenList, true, false}},
        {kDropFace, false, {DropTap::OpenList, true, false}},
        {9, false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(dropMenuTap(c.tag, c.lpr), c.want) << c.tag << " lpr " << c.lpr;
}

TEST(DropMenuRules, EnablesAfterTheLoginQueries) {
    // The supervisor, power user and guest rows share all facts but the first number, so they show
    // what the user level alone takes away: six entries are left at level 0, two at level 1 and
    // none at level 3.
    struct Case {
        const char* name;
        DropLoginFacts f;
        DropLoginEnables want;
    } cases[] = {
        {"supervisor camera, all", {0, false, 0, true, true, true, false, true, true}, {true, true, true, true, true, true}},
        {"recorder method 2", {0, true, 2, true, true, true, false, true, true}, {false, true, true, true, false, false}},
        {"recorder method 3", {0, true, 3, false, false, false, false, false, false}, {true, false, false, false, false, false}},
        {"power user", {1, false, 0, true, true, true, false, true, true}, {true, false, true, false, false, false}},
        {"guest", {3, false, 0, true, true, true, false, true, true}, {false, false, false, false, false, false}},
        {"oem", {0, false, 0, true, true, true, true, false, false}, {true, true, false, false, false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(dropLoginEnables(c.f), c.want) << c.name;
}

// ------------------------------------------------------------------ audio panel

TEST(AudioPanelRules, ButtonsPerDeviceKind) {
    AudioPanelFacts camera;
    camera.talkEntry = true;
    camera.webServerID = 40;
    // Each variant copies an earlier one and changes as little as possible, so a differing result
    // points at the changed facts.
    AudioPanelFacts talker = camera;
    talker.capValid = true;
    talker.functionListValid = true;
    // The talk button comes from the "audioout" item, found here behind another item of the list.
    talker.functionList = "ptz,audioout";
    // User level 2 loses the talk button even though the camera's capability still lists it.
    AudioPanelFacts guestTalker = talker;
    guestTalker.userLevelID = 2;
    AudioPanelFacts lite;
    lite.talkEntry = true;
    lite.webServerID = 0xFFFD;
    lite.avOption = 3;
    AudioPanelFacts liteMuted = lite;
    liteMuted.avOption = 1;
    AudioPanelFacts familyTalk = camera;
    familyTalk.webServerID = 83;  // no capability: by family
    // Video and audio counts differ on purpose: this device gets 8 buttons from the video count,
    // all disabled until their state is known. The dvr copy changes only webServerID and gets 4
    // from the audio count, enabled at once.
    AudioPanelFacts nvr;
    nvr.hasEntry = true;
    nvr.webServerID = 98;
    nvr.videoSupportCH = 8;
    nvr.audioSupportCH = 4;
    AudioPanelFacts dvr = nvr;
    dvr.webServerID = 50;
    AudioPanelFacts multi;
    multi.multiView = true;
    multi.subItemCount = 3;
    // One state per sub-item, handed through to the buttons in the same order.
    multi.subAudio = {true, false, true};
    struct Case {
        const char* name;
        AudioPanelFacts f;
        AudioPanelButtons want;
    } cases[] = {
        {"camera without talk", camera, {false, 0, {}, false}},
        {"camera with audioout", talker, {true, 0, {}, false}},
        {"guest on a talking camera", guestTalker, {false, 0, {}, false}},
        {"lite, avOption 3", lite, {true, 0, {}, false}},
        {"lite, avOption 1", liteMuted, {false, 0, {}, false}},
        {"family 83", familyTalk, {true, 0, {}, false}},
        {"nvr: per channel, disabled first", nvr, {false, 8, std::vector<bool>(8, false), true}},
        {"dvr: audio channels", dvr, {false, 4, std::vector<bool>(4, true), false}},
        {"multi-device view", multi, {false, 3, {true, false, true}, false}},
        {"no entry", AudioPanelFacts{}, {false, 0, {}, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(audioPanelButtons(c.f), c.want) << c.name;
}

TEST(AudioPanelRules, RecorderChannelAvailability) {
    AudioChannelFacts base;
    // Comma and semicolon both separate items, so channel 3 reads the 1 after the semicolon.
    // Channel 4 reads "x" and counts as off, and channel 5 has no item.
    base.perChannelList = "1,0;1,x";
    struct Case {
        const char* name;
        // The status rows change a copy of base and mostly ask for channel 1, which the list
        // allows, so an off result comes from the changed fact. The hybrid rows ask for 4 and 5,
        // where the list gives no 1 and audioSupportCH decides.
        AudioChannelFacts f;
        int n;
        bool want;
    } cases[] = {
        {"listed 1", base, 1, true},
        {"listed 0", base, 2, false},
        {"after ';'", base, 3, true},
        {"not a number", base, 4, false},
        {"beyond the list", base, 5, false},
        {"lost", [&] { auto f = base; f.lost = true; return f; }(), 1, false},
        {"denied", [&] { auto f = base; f.denied = true; return f; }(), 1, false},
        {"too large", [&] { auto f = base; f.osdStatus = 4; return f; }(), 1, false},
        {"covert, locked", [&] { auto f = base; f.covert = true; return f; }(), 1, false},
        {"covert, unlocked", [&] { auto f = base; f.covert = f.covertUnlock = true; return f; }(), 1, true},
        {"hybrid fallback", [&] { auto f = base; f.hybridDVR = true; f.audioSupportCH = 4; return f; }(), 4, true},
        {"hybrid beyond", [&] { auto f = base; f.hybridDVR = true; f.audioSupportCH = 4; return f; }(), 5, false},
        {"channel 0", base, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(nvrAudioChannelEnabled(c.f, c.n), c.want) << c.name;
}

TEST(AudioPanelRules, ListeningOffKeepsAndOnRestoresChannelButtons) {
    AudioChannelStates s({true, false, true, true});
    s.select(3);
    EXPECT_EQ(s.curIndex(), 3);
    // Keeps the present states aside before disabling all channels. The second call must not save
    // again, or the all-off states would replace the kept ones and listenOn would have nothing to
    // restore.
    s.listenOff();
    for (int ch = 1; ch <= 4; ++ch) EXPECT_FALSE(s.enabled(ch)) << ch;
    s.listenOff();  // twice off keeps the first states
    // Restoring and highlighting are separate: all four states come back, but channel 2 was
    // disabled from the start, so the index becomes 0 and does not stay at 3.
    s.listenOn(2);  // the active channel is disabled: no highlight
    EXPECT_EQ(std::vector<bool>({s.enabled(1), s.enabled(2), s.enabled(3), s.enabled(4)}),
              std::vector<bool>({true, false, true, true}));
    EXPECT_EQ(s.curIndex(), 0);
    s.listenOn(4);
    EXPECT_EQ(s.curIndex(), 4);
    // An index beyond the channels clears the highlight instead of keeping channel 4.
    s.select(65);
    EXPECT_EQ(s.curIndex(), 0);
    s.select(2, true);  // a multi-device sub-entry with audio on is highlighted even disabled
    EXPECT_EQ(s.curIndex(), 2);

    // Accepted indexes are 1 to 16; the checks sit on both edges.
    EXPECT_FALSE(multiAudioIndexAccepted(0));
    EXPECT_FALSE(multiAudioIndexAccepted(17));
    EXPECT_TRUE(multiAudioIndexAccepted(16));

    // The mask is tried first, then the list, then channel 1. Bits count from 0 and channels from
    // 1: 4 is bit 2, so channel 3. 0x10000 is bit 16, which is not looked at, so the result falls
    // through to 1.
    EXPECT_EQ(tabletAudioChannel(4, ""), 3);  // only bit 2 set
    EXPECT_EQ(tabletAudioChannel(0x10000, ""), 1);  // beyond the first 16 bits
    EXPECT_EQ(tabletAudioChannel(0, "5,6"), 5);
    EXPECT_EQ(tabletAudioChannel(0, ""), 1);
}

// ------------------------------------------------------------------ LED panel

TEST(LedPanelRules, ControlsOfEachMode) {
    LedDevice plain;
    LedDevice nvr{98, 2, 0, ""};
    LedDevice hybrid{50, 0, 1, ""};
    LedDevice lite{0xFFFD, 0, 0, "1080p,720p"};
    const LedModeLayout level = ledModeLayout(kLedLevel, plain);
    // Slider, switch and segments are independent flags of one layout, so the absent control is
    // checked along with the present ones.
    EXPECT_TRUE(level.slider && level.ledSwitch && !level.segments);
    EXPECT_EQ(level.sliderMax, 100);
    EXPECT_EQ(level.leftImage, "led_off");
    const LedModeLayout shutter = ledModeLayout(kLedShutter, plain);
    EXPECT_TRUE(shutter.slider && !shutter.ledSwitch);
    // The shutter slider has only the positions 0 to 2, unlike the 0 to 100 of the level mode.
    EXPECT_EQ(shutter.sliderMax, 2);
    EXPECT_EQ(shutter.rightImage, "shutter_max");
    EXPECT_TRUE(ledModeLayout(kLedIR, plain).irButtons);
    // The device picks the titles: "Live Stream" is there for the nvr, and the hybrid also gets
    // three segments. The plain device has two, so segment 1 means something else there, which the
    // stream path rules below have to allow for.
    EXPECT_EQ(ledModeLayout(kLedStreamPath, nvr).titles, (std::vector<std::string>{"Sub Stream", "Live Stream", "Record Stream"}));
    EXPECT_EQ(ledModeLayout(kLedStreamPath, hybrid).titles.size(), 3u);
    EXPECT_EQ(ledModeLayout(kLedStreamPath, lite).titles, (std::vector<std::string>{"LQ", "HQ"}));
    EXPECT_EQ(ledModeLayout(kLedStreamPath, plain).titles, (std::vector<std::string>{"Sub Stream", "Record Stream"}));
    const LedModeLayout presets = ledModeLayout(kLedPresets, plain);
    EXPECT_TRUE(presets.momentary);
    EXPECT_EQ(presets.titles, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(ledModeLayout(kLedAlarmOutDuration, plain).images.back(), "alarmout-00s");
    // The titles come from the device's own list "1080p,720p", in upper case and in the same
    // order; a device without a list gets no segments.
    EXPECT_EQ(ledModeLayout(kLedResolution, lite).titles, (std::vector<std::string>{"1080P", "720P"}));
    EXPECT_TRUE(ledModeLayout(kLedResolution, plain).titles.empty());
}

TEST(LedPanelRules, StoredValuesAndSegments) {
    // The want pair is the segment to show and, if the stored value does not fit, the value to
    // store in its place. With three segments 7 becomes 1; with two, 1 has no segment and becomes
    // 0.
    struct Path {
        int stored;
        bool three;
        PathSegment want;
    } paths[] = {
        {0, true, {0, std::nullopt}}, {1, true, {1, std::nullopt}}, {2, true, {2, std::nullopt}}, {7, true, {1, 1}},
        {0, false, {0, std::nullopt}}, {2, false, {1, std::nullopt}}, {1, false, {0, 0}},  // corrected and stored
    };
    for (const Path& p : paths) EXPECT_EQ(streamPathSegment(p.stored, p.three), p.want) << p.stored << p.three;
    EXPECT_EQ(streamPathFromSegment(1, true), 1);
    // With two segments the second one stands for stored value 2, not 1, so the segment number
    // cannot be stored directly.
    EXPECT_EQ(streamPathFromSegment(1, false), 2);
    EXPECT_EQ(streamPathFromSegment(2, true), 2);
    EXPECT_EQ(streamPathFromSegment(0, false), 0);

    const int durations[] = {3, 5, 10, 20, 30, 255};
    // Checks both directions for each segment, so the two tables cannot drift apart: segment 2
    // gives 10, and 10 gives segment 2.
    for (int seg = 0; seg < 6; ++seg) {
        EXPECT_EQ(alarmOutDurationForSegment(seg), durations[seg]);
        EXPECT_EQ(segmentForAlarmOutDuration(durations[seg]), seg);
    }
    // -1 means no match in both directions: segment 6 is past the end, and 7 is not one of the six
    // durations.
    EXPECT_EQ(alarmOutDurationForSegment(6), -1);
    EXPECT_EQ(segmentForAlarmOutDuration(7), -1);
    EXPECT_STREQ(alarmOutImage(2, true), "alarmout-10s-p");
    // Outside the range the result is a null pointer and not an empty name, so a caller has to
    // test it before use.
    EXPECT_EQ(alarmOutImage(-1, false), nullptr);

    // 0 stands for "not set" and gives the default of 5; other values, such as 7, are used as they
    // are.
    EXPECT_EQ(irEnhanceThreshold(0), 5);
    EXPECT_EQ(irEnhanceThreshold(7), 7);
    // Off wins over the level. Otherwise the level must be strictly above the threshold to count
    // as enhanced: 10 against 5 does, 5 against 5 does not.
    EXPECT_EQ(irHighlightTag(true, 10, 5), kIROffTag);
    EXPECT_EQ(irHighlightTag(false, 10, 5), kIREnhancedTag);
    EXPECT_EQ(irHighlightTag(false, 5, 5), kIRNormalTag);
    // The arguments are threshold, choice and present level, in that order, unlike irHighlightTag,
    // which takes the threshold last. A warning is due only when the choice crosses the threshold
    // from at or below it to above.
    EXPECT_TRUE(irAlertNeeded(5, 10, 5));    // normal to enhanced: warn
    EXPECT_FALSE(irAlertNeeded(5, 10, 10));  // already above the threshold
    EXPECT_FALSE(irAlertNeeded(10, 10, 0));  // the choice is not above the threshold
}

}  // namespace
