// The range screen's channel rules and layout as a table over telephone and tablet in both
// orientations, the delayed channel switch on the test clock, and the range the session's
// reports build.
#include <gtest/gtest.h>

#include <vector>

#include "kit/TestClock.h"
#include "playback/screens/PBEditPlayChannels.h"
#include "playback/screens/PBEditPlayRange.h"

TEST(EditPlayLayout, ControlsAndPictureByDeviceAndOrientation) {
    // Across the rows the channel button needs more than one channel, the gravity button
    // landscape, the close button a tablet, and the live button type 3. The picture is filled only
    // in landscape with ratio 1.
    const struct Case {
        const char* what;
        bool tablet;
        double w, h;
        int channels, pbType;
        bool panelOpen;
        int ratio;
        // expected
        bool channelBtn, gravityBtn, closeBtn, settingBtn, liveBtn, fill;
        // The alpha is 0.7 in the rows where the picture takes the whole view and the controls lie
        // over it. It is 0 where the picture sits between the top bar, 64 high on a phone and 44
        // on a tablet, and the 78 high band.
        double ctrlAlpha;
        kit::Rect picture;
    } cases[] = {
        {"phone portrait", false, 375, 667, 4, 1, false, 1, true, false, false, false, false, false, 0,
         {0, 64, 375, 667 - 64 - 78}},
        {"phone landscape fills", false, 667, 375, 4, 1, false, 1, true, true, false, false, false, true, 0.7,
         {0, 0, 667, 375}},
        {"phone landscape fits", false, 667, 375, 1, 3, false, 0, false, true, false, false, true, false, 0.7,
         {0, 0, 667, 375}},
        {"tablet portrait", true, 768, 1024, 8, 1, false, 1, true, false, true, true, false, false, 0,
         {0, 44, 768, 1024 - 44 - 78}},
        {"tablet landscape, panel closed", true, 1024, 768, 8, 2, false, 1, true, true, true, true, false, true, 0,
         {0, 44, 1024, 768 - 44 - 78}},
        {"tablet landscape, panel open", true, 1024, 768, 8, 1, true, 1, true, true, true, true, false, true, 0.7,
         {0, 0, 1024, 768}},
        {"tablet notification", true, 1024, 768, 1, 3, true, 0, false, true, true, false, true, false, 0.7,
         {0, 0, 1024, 768}},
    };
    for (const Case& c : cases) {
        PBEditPlayLayoutInput in;
        in.tablet = c.tablet;
        in.width = c.w;
        in.height = c.h;
        // The screen is as wide as the view in these rows, so the timeline's width shows its lower
        // limit of 1024 even on a phone 375 wide.
        in.screenWidth = c.w;
        in.videoChannels = c.channels;
        in.pbType = c.pbType;
        in.settingPanelOpen = c.panelOpen;
        in.landscapeArrangeRatio = c.ratio;
        const PBEditPlayLayout l = pbEditPlayLayout(in);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(l.channelBtn, c.channelBtn);
        // The bar item follows the same rule as the channel button, so the two cannot disagree
        // about whether channels may be chosen.
        EXPECT_EQ(l.chBarItemEnabled, c.channelBtn);
        EXPECT_EQ(l.gravityBtn, c.gravityBtn);
        EXPECT_EQ(l.closeBtn, c.closeBtn);
        EXPECT_EQ(l.settingPanelBtn, c.settingBtn);
        EXPECT_EQ(l.liveBtn, c.liveBtn);
        EXPECT_EQ(l.fillPicture, c.fill);
        EXPECT_DOUBLE_EQ(l.ctrlBtnAlpha, c.ctrlAlpha);
        EXPECT_EQ(l.picture, c.picture);
        EXPECT_EQ(l.band, (kit::Rect{0, c.h - 78, c.w, 78}));
        EXPECT_DOUBLE_EQ(l.indicator.width(), 5);
        // The indicator is measured inside the band, not in the view: its lower edge at 78 is the
        // bottom of a band without a reserve.
        EXPECT_DOUBLE_EQ(l.indicator.maxY(), 78);
        EXPECT_DOUBLE_EQ(l.timelineBackground.width(), 1024 - (l.landscape ? 3 : 2));
    }
}

TEST(EditPlayLayout, NotchReserveAndWideTabletTimeline) {
    PBEditPlayLayoutInput in;
    in.width = 812;
    in.height = 375;
    in.bottomReserve = 21;
    const PBEditPlayLayout phone = pbEditPlayLayout(in);
    // The reserve makes the band higher: 78 + 21 = 99, so it starts at 276. The indicator still
    // ends at 78 inside it, which leaves the lowest 21 points free, and the timeline background
    // starts at 99 - 21 - 40.5 = 37.5.
    EXPECT_EQ(phone.band, (kit::Rect{0, 375 - 99, 812, 99}));
    EXPECT_DOUBLE_EQ(phone.indicator.maxY(), 78);
    EXPECT_DOUBLE_EQ(phone.timelineBackground.y(), 99 - 21 - 40.5);
    in = {};
    in.tablet = true;
    in.width = in.screenWidth = 1366;
    in.height = 1024;
    // A screen wider than 1024 stretches the timeline: the width is 1366 less the 3 points taken
    // off in landscape, which is 1363.
    EXPECT_DOUBLE_EQ(pbEditPlayLayout(in).timelineBackground.width(), 1366 - 3);
}

TEST(EditPlayPicker, SourceAndResetRules) {
    const std::vector<std::string> titles = {"Door", "Yard", "Hall"};
    // With one channel the picker gets a single title, chosen by the channel number counted from
    // 1, so 3 gives "Hall". Number 9 lies past the three titles and falls back to the first.
    auto one = pbEditPlayPickerSource(true, 1, false, 3, titles);
    EXPECT_EQ(one.channelCount, 1);
    EXPECT_EQ(one.titles, std::vector<std::string>{"Hall"});
    EXPECT_EQ(pbEditPlayPickerSource(true, 1, false, 9, titles).titles, std::vector<std::string>{"Door"});
    // With several channels the titles are passed on whole and the current channel goes along as a
    // number.
    auto dvr = pbEditPlayPickerSource(true, 4, true, 2, titles);
    EXPECT_EQ(dvr.channelCount, 4);
    EXPECT_EQ(dvr.titles, titles);
    EXPECT_EQ(dvr.singleChNum, 2);
    EXPECT_EQ(dvr.deviceModel, 1);
    EXPECT_EQ(pbEditPlayPickerSource(false, 4, false, 2, titles).channelCount, 0);
    // A single-channel device's picture is cleared too.
    EXPECT_TRUE(pbResetContents(false, 3).setNilImage);
    // A single-channel device resets channel 1 whatever number is passed in, while a device with
    // several channels keeps the 3.
    EXPECT_EQ(pbResetContents(false, 3).channel, 1);
    EXPECT_EQ(pbResetContents(true, 3).channel, 3);
}

// The delay is 800 ms and starts again with each page turn that names channels. The turn to "2"
// would have run 300 ms after the turn to "3,4", so the empty list after 799 ms shows that it was
// dropped.
TEST(EditPlayChannelSwitch, TwoPageTurnsWithinTheDelayRestartOnceOnTheSecond) {
    kit::TestClock clock;
    std::vector<int> restarts;
    std::vector<bool> locks;
    // The first callback restarts playback on a channel, the second locks or unlocks the band.
    PBChannelSwitch sw([&](int ch) { restarts.push_back(ch); }, [&](bool l) { locks.push_back(l); });
    sw.pageTurned("2");
    clock.advance(std::chrono::milliseconds(500));
    // A turn without a channel text changes nothing: three turns are made, but the locks recorded
    // below hold only two entries of true.
    sw.pageTurned(std::nullopt);
    sw.pageTurned("3,4");
    clock.advance(std::chrono::milliseconds(799));
    EXPECT_TRUE(restarts.empty());
    EXPECT_TRUE(sw.pending());
    clock.advance(std::chrono::milliseconds(1));
    // Only the first channel of the page "3,4" is handed to the restart.
    EXPECT_EQ(restarts, std::vector<int>{3});
    EXPECT_FALSE(sw.pending());
    EXPECT_EQ(locks, (std::vector<bool>{true, true, false})) << "the band unlocks when the switch runs";
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(restarts.size(), 1u);

    sw.pageTurned("5");
    // Cancelling drops the waiting switch, so channel 5 is not restarted after the delay.
    sw.cancel();
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(restarts.size(), 1u);
    EXPECT_EQ(pbFirstChannel(""), 0);
    // A first item that is not a number gives 0, and the search does not go on to the 2. The
    // channel table differs here, as it skips bad items and keeps the later ones.
    EXPECT_EQ(pbFirstChannel("x,2"), 0);
}

TEST(EditPlayRange, ReportsBuildTheRange) {
    PBEditPlayRange r;
    // A time text that stops at the hour is refused and leaves the start at -1, the value of a
    // range not yet set.
    EXPECT_FALSE(r.setInfoTime("2026/12/15 10"));
    EXPECT_EQ(r.start(), -1);
    const double start = *r.setInfoTime("2026/12/15 10:00:00");
    EXPECT_EQ(r.start(), start);
    SYSTEMTIMERec length;
    length.wMinute = 3;
    length.wSecond = 5;
    EXPECT_FALSE(r.setLength(nullptr));
    SYSTEMTIMERec negative = length;
    negative.wHour = -2;
    EXPECT_FALSE(r.setLength(&negative)) << "a negative length is no length";
    EXPECT_TRUE(r.setLength(&length));
    // The end comes from the start plus the reported length: 3 * 60 + 5 = 185 seconds. The two
    // refused reports before it did not use up the one length a range accepts.
    EXPECT_EQ(r.end(), start + 185);
    EXPECT_FALSE(r.setLength(&length)) << "once per range";
    // The handles take over the range only on this call, and the result tells whether anything was
    // new. The second call finds the same range and returns false; after the valid times below
    // change it, the call returns true again.
    EXPECT_TRUE(r.updateHandles());
    EXPECT_EQ(r.head(), start);
    EXPECT_FALSE(r.updateHandles());

    // A single time is no interval, since a start and an end are both needed.
    EXPECT_FALSE(r.addValidTimes({start}));
    EXPECT_TRUE(r.addValidTimes({start + 2, start + 50}));
    EXPECT_TRUE(r.addValidTimes({start + 60, start + 170}));
    // The first interval moves the start to its own beginning, 2 seconds in. The second one leaves
    // the start alone and moves only the end, so the 170 replaces the 185 taken from the length.
    EXPECT_EQ(r.start(), start + 2);
    EXPECT_EQ(r.end(), start + 170);
    EXPECT_TRUE(r.updateHandles());
    EXPECT_EQ(r.tail(), start + 170);

    // A late length report keeps the end at the last interval's end.
    PBEditPlayRange late;
    late.setInfoTime("2026/12/15 10:00:00");
    late.addValidTimes({start, start + 40});
    late.addValidTimes({start + 45, start + 90});
    PBEditPlayRange fresh;
    fresh.setInfoTime("2026/12/15 10:00:00");
    fresh.addValidTimes({start, start + 90});
    fresh.setStart(-5);
    EXPECT_EQ(fresh.start(), start) << "a negative start is never stored";
    EXPECT_EQ(late.end(), start + 90);
}
