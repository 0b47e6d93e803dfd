// The bottom bar's enable and image rules, the split layouts by channel count and the talk
// channel list, as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/controls/BarRules.h"

using namespace livecontrols;

namespace {

// Fields not set here keep BarDevice's defaults, so cases built on this helper also depend on
// those defaults.
BarDevice multi(int subItems) {
    BarDevice d;
    d.multiView = true;
    d.subItemCount = subItems;
    return d;
}
// With recorder left out, an id alone stands for a plain camera. The multi-view flag is not
// touched, so its default has to mean a single device for these cases to hold.
BarDevice single(int webServerID, bool recorder = false) {
    BarDevice d;
    d.webServerID = webServerID;
    d.recorder = recorder;
    return d;
}

// Each special device below starts from a helper device and changes one field. Its row can then be
// read against the plain "camera" or "recorder" row, and the flag that differs belongs to that one
// field.
TEST(BarRules, FirstLayoutEnablesButtonsByDevice) {
    struct Case {
        const char* name;
        BarDevice device;
        BarEnables want;  // snapshot, record, split, channel, audio, ptz
    };
    // Against the plain camera, a full disk turns off recording only; snapshot and audio stay
    // enabled.
    BarDevice diskFull = single(40);
    diskFull.bDiskFull = true;
    // Id 0xFFFD appears twice: untouched it may record, and with the permission cleared it loses
    // only the record button. The default of bPermitRecord must therefore allow recording.
    BarDevice liteDenied = single(0xFFFD);
    liteDenied.bPermitRecord = false;
    // Login mode 1 takes only the split button from a recorder; the channel button stays enabled.
    BarDevice recorderMode1 = single(50, true);
    recorderMode1.isLoginMode = 1;
    BarDevice noAudio = single(40);
    noAudio.avOption = 1;
    BarDevice permitted = single(40);
    permitted.bPTZFunctionPermit = true;
    // The same frame-rate flag is set on a recorder and on a camera. It enables the sixth button
    // for id 50 as a recorder and changes nothing for camera 40, so the flag counts only together
    // with the recorder flag.
    BarDevice recorderFrameRate = single(50, true);
    recorderFrameRate.frameRateCtrl = true;
    BarDevice cameraFrameRate = single(40);
    cameraFrameRate.frameRateCtrl = true;
    const Case cases[] = {
        {"multi view of one", multi(1), {true, true, false, false, false, false}},
        {"multi view of four", multi(4), {true, true, true, true, false, false}},
        {"camera", single(40), {true, true, false, false, true, false}},
        {"jpeg-stream device", single(5), {true, false, false, false, true, false}},
        {"id 3 is not jpeg-stream", single(3), {true, true, false, false, true, false}},
        {"id 16 is jpeg-stream", single(16), {true, false, false, false, true, false}},
        {"full disk", diskFull, {true, false, false, false, true, false}},
        {"lite camera may record", single(0xFFFD), {true, true, false, false, true, false}},
        {"lite camera may not record", liteDenied, {true, false, false, false, true, false}},
        {"recorder", single(50, true), {true, true, true, true, true, false}},
        {"recorder logging in per tile", recorderMode1, {true, true, false, true, true, false}},
        {"recorder id 31", single(31, true), {true, true, false, false, true, false}},
        {"no audio option", noAudio, {true, true, false, false, false, false}},
        {"ptz permitted", permitted, {true, true, false, false, true, true}},
        {"recorder frame-rate control", recorderFrameRate, {true, true, true, true, true, true}},
        {"camera frame-rate flag is not a recorder's", cameraFrameRate, {true, true, false, false, true, false}},
    };
    // One comparison covers all six flags, so the trace with the case name is what tells which row
    // failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(initialBarEnables(c.device), c.want);
    }
}

TEST(BarRules, RecordAndChannelImagesByMode) {
    // The names are compared as text because comparing the pointers would only compare addresses.
    // The unknown modes 3 and -1 are checked for a real null pointer instead, which callers have
    // to handle.
    EXPECT_STREQ(recordImage(0), "live_record");
    EXPECT_STREQ(recordImage(1), "live_record_r");
    EXPECT_STREQ(recordImage(2), "live_record_g");
    EXPECT_EQ(recordImage(3), nullptr);  // keeps the old image
    EXPECT_EQ(recordImage(-1), nullptr);
    const struct {
        int mode;
        const char *normal, *selected;
    } channel[] = {{0, "live_ch", "live_ch_g"}, {1, "live_mic", "live_mic_g"}, {2, "speaker_b", "speaker_b"}};
    // Mode 2 uses one picture for both states, so a selected button looks the same as a normal one
    // there.
    for (const auto& c : channel) {
        EXPECT_STREQ(channelImages(c.mode).normal, c.normal);
        EXPECT_STREQ(channelImages(c.mode).selected, c.selected);
    }
}

TEST(BarRules, AudioButtonStyle) {
    // The base input is a camera with listening on and no capability data, which gives the single,
    // selected button (the "other family" row). The variants copy it or one another and change a
    // little each time, so a change here shifts many rows at once.
    auto camera = [] {
        AudioButtonInput in;
        in.hasDevice = true;
        in.webServerID = 40;
        in.hasChannelRecord = true;
        in.enabled = true;
        in.bAudioOn = true;
        return in;
    };
    struct Case {
        const char* name;
        AudioButtonInput in;
        bool applies, single, selected;
    };
    AudioButtonInput none = camera();
    none.hasDevice = false;
    AudioButtonInput recorder = camera();
    recorder.recorder = true;
    // The lite pair differs only in the enabled flag: enabled gives the panel style, disabled
    // falls back to the single button, unselected.
    AudioButtonInput liteOn = camera();
    liteOn.webServerID = 0xFFFD;
    AudioButtonInput liteOff = liteOn;
    liteOff.enabled = false;
    // With both the capability and its function list marked valid, the word "audioout" in the list
    // decides. Taking it out turns the panel into the single button, while capAudioOut keeps its
    // default in both cases.
    AudioButtonInput listOut = camera();
    listOut.capValid = listOut.functionListValid = true;
    listOut.functionList = "ptz,audioout,led";
    AudioButtonInput listNoOut = listOut;
    listNoOut.functionList = "ptz,led";
    // Here the function list is not marked valid, so the output channel count decides: 1 gives the
    // panel and 0 the single button.
    AudioButtonInput capChannel = camera();
    capChannel.capValid = true;
    capChannel.capAudioOut = 1;
    AudioButtonInput capNoChannel = capChannel;
    capNoChannel.capAudioOut = 0;
    // Without capability data the device id decides, and 79 gets the panel where 40 does not. The
    // guest and noRecord inputs copy this one and each break one further condition, which is
    // enough to bring back the single button.
    AudioButtonInput knownTalker = camera();
    knownTalker.webServerID = 79;
    AudioButtonInput guest = knownTalker;
    guest.userLevelID = 2;
    AudioButtonInput noRecord = knownTalker;
    noRecord.hasChannelRecord = false;
    AudioButtonInput listenOff = camera();
    listenOff.bAudioOn = false;
    AudioButtonInput disabled = camera();
    disabled.enabled = false;
    const Case cases[] = {
        {"no device entry", none, false, false, false},
        {"recorder: panel", recorder, true, false, false},
        {"lite enabled: panel", liteOn, true, false, false},
        {"lite disabled: single", liteOff, true, true, false},
        {"function list with audioout", listOut, true, false, false},
        {"function list without audioout", listNoOut, true, true, true},
        {"output channel in capability", capChannel, true, false, false},
        {"no output channel", capNoChannel, true, true, true},
        {"talking family without capability", knownTalker, true, false, false},
        {"other family without capability", camera(), true, true, true},
        {"guest user", guest, true, true, true},
        {"no channel record", noRecord, true, true, true},
        {"listening off", listenOff, true, true, false},
        {"disabled", disabled, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioButtonStyle s = audioButtonStyle(c.in);
        EXPECT_EQ(s.applies, c.applies);
        EXPECT_EQ(s.single, c.single);
        EXPECT_EQ(s.selected, c.selected);
        // Only the input without a device entry stops here; when the style does not apply, its
        // images and inset carry no expectation.
        if (!s.applies) continue;
        // The single button has its own picture and an inset of -2, the panel button an inset of
        // 0, so picture and inset have to change together.
        EXPECT_STREQ(s.images.normal, c.single ? "live_audio2" : "live_audio");
        EXPECT_EQ(s.imageInset, c.single ? -2 : 0);
    }
}

// Keeps the order of the buttons, so the layout tables check their sequence as well as their
// presence, and leaves the image names to the test that sets orientation and device kind.
std::vector<int> tags(const std::vector<SplitButton>& buttons) {
    std::vector<int> out;
    for (const SplitButton& b : buttons) out.push_back(b.tag);
    return out;
}

// In these rows tag 200 appears only in login mode 2 and above four channels, and tag 66 is
// missing in mode 0. For example, 9 channels in mode 1 give 1018, 1019 and 66, without 200.
TEST(SplitPanel, LayoutsByChannelCount) {
    struct Case {
        int channels;
        int loginMode;
        std::vector<int> want;
        bool byKey = false;  // the recorder composes its split itself and switches by remote key
    } cases[] = {
        {0, 2, {1018, 66}},
        {4, 2, {1018, 66}},
        {5, 2, {1018, 200, 66}},
        {6, 1, {1018, 66}},
        {8, 2, {1018, 200, 1019, 66}},
        {9, 1, {1018, 1019, 66}},
        {12, 2, {1018, 200, 1019, 203, 66}},
        {16, 2, {1018, 200, 1019, 1020, 66}},
        {16, 0, {1018, 1019, 1020}},
        {20, 2, {1018, 200, 1019, 203, 1020, 66}},
        {20, 1, {1018, 1019, 203, 1020, 66}},
        // Remote keys exist for 4, 9 and 16 tiles only.
        {12, 0, {1018, 1019}, true},
        {20, 0, {1018, 1019, 1020}, true},
        {12, 0, {1018, 1019, 203}},
    };
    // The final row repeats 12 channels in mode 0 without the key flag, so the loss of 203 in the
    // earlier row can come only from that flag.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        SCOPED_TRACE(c.loginMode);
        SplitInput in;
        in.hasCurrentEntry = true;
        in.currentVideoSupportCH = c.channels;
        in.currentLoginMode = c.loginMode;
        in.layoutsByKey = c.byKey;
        EXPECT_EQ(tags(splitButtons(in)), c.want);
    }
}

TEST(SplitPanel, SourceOfTheChannelCountAndImages) {
    SplitInput wifi;
    wifi.hasCurrentEntry = true;
    wifi.currentVideoSupportCH = 2;
    wifi.currentLoginMode = 2;
    // This flag leaves a single button. Login mode 2 alone would also add 66, as the 4-channel row
    // of the layout table shows.
    wifi.currentWiFiNVR = true;
    EXPECT_EQ(splitButtons(wifi), (std::vector<SplitButton>{{1018, "2ch"}}));
    // The changes add up: the phone is turned to landscape first, then the landscape device stops
    // being a phone. The tag stays 1018 and only the image changes.
    wifi.portrait = false;
    EXPECT_EQ(splitButtons(wifi), (std::vector<SplitButton>{{1018, "2ch2"}}));
    wifi.phone = false;
    EXPECT_EQ(splitButtons(wifi), (std::vector<SplitButton>{{1018, "4ch"}}));

    // The tags match the 12-channel, mode 2 row of the layout table; this case adds the landscape
    // pictures.
    SplitInput landscape;
    landscape.portrait = false;
    landscape.hasCurrentEntry = true;
    landscape.currentVideoSupportCH = 12;
    landscape.currentLoginMode = 2;
    EXPECT_EQ(splitButtons(landscape), (std::vector<SplitButton>{{1018, "4ch"},
                                                                 {200, "6ch2"},
                                                                 {1019, "9ch"},
                                                                 {203, "12ch2"},
                                                                 {66, "full_sequence"}}));

    // The tablet's tile entry wins and never offers the sequence.
    SplitInput tablet = landscape;
    // The copy still holds the current entry with 12 channels in mode 2. The given entry with 9
    // channels in mode 0 replaces it, so 200, 203 and 66 all disappear.
    tablet.phone = false;
    tablet.entryGiven = true;
    tablet.entryVideoSupportCH = 9;
    tablet.entryLoginMode = 0;
    EXPECT_EQ(tags(splitButtons(tablet)), (std::vector<int>{1018, 1019}));

    // A multi-device view counts sub-entries when it scrolls layouts, tiles otherwise.
    SplitInput view;
    // The two counts differ on purpose so the result shows which one was used: 4 gives only 1018,
    // while 7 also gives 200 and 1019.
    view.multiView = true;
    view.subItemCount = 7;
    view.groupCount = 4;
    EXPECT_EQ(tags(splitButtons(view)), (std::vector<int>{1018}));
    view.bScrollBack = true;
    EXPECT_EQ(tags(splitButtons(view)), (std::vector<int>{1018, 200, 1019}));
}

// The second argument changes what is sent for 1018 to 1021. Tag 66 starts the sequence instead of
// sending a code, and a tag without a button, such as 204, does nothing.
TEST(SplitPanel, TapSendsTheCutCode) {
    EXPECT_EQ(splitTap(1018, false), (SplitTap{SplitTap::Send, 1018}));
    EXPECT_EQ(splitTap(1018, true), (SplitTap{SplitTap::Send, 1021}));
    EXPECT_EQ(splitTap(203, false), (SplitTap{SplitTap::Send, 203}));
    EXPECT_EQ(splitTap(66, false), (SplitTap{SplitTap::StartSequence}));
    EXPECT_EQ(splitTap(204, false), (SplitTap{SplitTap::Nothing}));
}

// The flag records a whole "local" entry in either case; "locals" does not count. Numbers keep
// their list order and stop at the first other character, so "3a" gives 3. Zero, negative, empty
// and wordy entries are dropped, and a number too large for an int becomes 2147483647.
TEST(ChannelPanel, TalkChannelList) {
    struct Case {
        const char* list;
        TalkChannels want;
    } cases[] = {
        {"local,1,x,0,3", {true, {1, 3}}},
        {"LOCAL", {true, {}}},
        {"", {false, {}}},
        {"2,,7", {false, {2, 7}}},
        {"-4,5", {false, {5}}},
        {"3a,locals,local", {true, {3}}},
        {"99999999999,1", {false, {2147483647, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(parseTalkChannels(c.list), c.want);
    }
}

// Every page holds what fits the window and starts at its own edge; the last button of a full
// page stays inside it.
TEST(ChannelPanel, PagesByWindowWidth) {
    // At width 320 a page holds 6 buttons, so 7 need 2 pages. Stepping 52 from the gap of 6 puts
    // the sixth at 266, and its far edge at 310 is still inside. No buttons still count as one
    // page.
    struct Case {
        int buttons;
        double width;
        int perPage, pages;
        double gap, pitch;
    } cases[] = {
        {4, 320, 6, 1, 6, 52},  {6, 320, 6, 1, 6, 52},  {7, 320, 6, 2, 6, 52},  {16, 320, 6, 3, 6, 52},
        {7, 375, 7, 1, 7, 52},  {8, 375, 7, 2, 7, 52},  {8, 390, 8, 1, 8, 48},  {17, 414, 8, 3, 8, 50},
        {0, 390, 8, 1, 8, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.buttons) + " buttons, width " + std::to_string(c.width));
        const ChannelPaging p = channelPaging(c.buttons, c.width, c.width);
        EXPECT_EQ(p.perPage, c.perPage);
        EXPECT_EQ(p.totalLevel, c.pages);
        EXPECT_EQ(p.gap, c.gap);
        EXPECT_EQ(p.pitch, c.pitch);
        // This has to end the test on a mismatch, because the loop below indexes the positions by
        // button number.
        ASSERT_EQ(int(p.along.size()), c.buttons);
        for (int i = 0; i < c.buttons; ++i) {
            // The integer division comes first and gives the page number: at width 320 button 7 is
            // on page 7 / 6 = 1, which starts at 320. The 44 added below is the button's extent.
            const double page = (i / p.perPage) * c.width;
            EXPECT_GE(p.along[i], page + p.gap) << i;
            EXPECT_LE(p.along[i] + 44, page + c.width) << i;
        }
    }
    // With the last argument set, a wide window holds 16 buttons on a page.
    EXPECT_EQ(channelPaging(20, 1024, 1024, true).perPage, 16);
}

// Levels count from 0, so the last of 3 pages is level 2. Positions run along the whole scrolled
// content: at width 320, level 1 has the previous arrow at 320 + 5 = 325 and the next one at 640 -
// 15 = 625.
TEST(ChannelPanel, ArrowsByLevel) {
    struct Case {
        int level, pages;
        ChannelArrows want;
    } cases[] = {
        {0, 1, {-15, -15}},   // one page: both out of view
        {0, 3, {-15, 305}},   // first page: previous out of view
        {1, 3, {325, 625}},
        {2, 3, {645, 625}},   // last page: next inside the page before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " of " + std::to_string(c.pages));
        EXPECT_EQ(channelArrows(c.level, c.pages, 320), c.want);
    }
}

}  // namespace
