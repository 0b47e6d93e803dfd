// The split the live view showed, restored from the host's list; the split buttons a device
// offers; and where released clip handles land, including a head dropped far past the tail.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "playback/screens/PBTimelineRules.h"

namespace {

// Checks plain functions that take values and return values, so no view, recorder or main loop is
// needed. Larger sets of cases are tables: a loop passes each row to the function, compares the
// result with the row's last fields, and streams the row's inputs so that a failing row can be
// found. The split, button and handle tests share no state, and the clip tests share only the base
// time kT0, so rows and tests can be added or reordered freely.
struct SplitCase {
    const char* list;  // nullptr: the host has no list
    int attached;
    std::optional<PBGridSwitch> expected;
};

// The first number is the kind of split, chosen by how many entries the list has: 1 gives 1, 4
// gives 3, 6 gives 4, 8 or 9 give 5, 16 gives 7, and 2 or 5 entries give no split. The second is
// the channel itself for a single entry, otherwise the page counted from 0: "17,18,19,20" is page
// (17 - 1) / 4 = 4. Without a list the attached count picks the kind and the page is -1.
const SplitCase kSplitCases[] = {
    {"5", 0, PBGridSwitch{1, 5}},
    {"12", 0, PBGridSwitch{1, 12}},
    {"1,2,3,4", 0, PBGridSwitch{3, 0}},
    {"5,6,7,8", 0, PBGridSwitch{3, 1}},
    {"9,10,11,12", 0, PBGridSwitch{3, 2}},
    {"13,14,15,16", 0, PBGridSwitch{3, 3}},
    {"17,18,19,20", 0, PBGridSwitch{3, 4}},
    {"33,34,35,36", 0, PBGridSwitch{3, 8}},
    {"61,62,63,64", 0, PBGridSwitch{3, 15}},
    {"2,3,4,5", 0, PBGridSwitch{3, 0}},
    {"1,2,3,4,5,6", 0, PBGridSwitch{4, 0}},
    {"7,8,9,10,11,12", 0, PBGridSwitch{4, 1}},
    {"13,14,15,16,17,18", 0, PBGridSwitch{4, 2}},
    {"55,56,57,58,59,60", 0, PBGridSwitch{4, 9}},
    {"13,14,15,16,*,*", 0, PBGridSwitch{4, 2}},
    {"61,62,63,64,*,*", 0, PBGridSwitch{4, 10}},
    {"7,8,9,10,*,*", 0, PBGridSwitch{4, 1}},
    {"1,2,3,4,5,6,7,8", 0, PBGridSwitch{5, 0}},
    {"1,2,3,4,5,6,7,8,9", 0, PBGridSwitch{5, 0}},
    {"10,11,12,13,14,15,16,17,18", 0, PBGridSwitch{5, 1}},
    {"55,56,57,58,59,60,61,62,63", 0, PBGridSwitch{5, 6}},
    {"64,*,*,*,*,*,*,*,*", 0, PBGridSwitch{5, 7}},
    {"37,38,39,40,*,*,*,*,*", 0, PBGridSwitch{5, 1}},
    {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0, PBGridSwitch{7, 0}},
    {"17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32", 0, PBGridSwitch{7, 1}},
    {"49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64", 0, PBGridSwitch{7, 3}},
    {"1,2", 0, std::nullopt},
    {"1,2,3,4,5", 0, std::nullopt},
    {nullptr, 1, PBGridSwitch{3, -1}},
    {nullptr, 4, PBGridSwitch{3, -1}},
    {nullptr, 5, PBGridSwitch{4, -1}},
    {nullptr, 7, PBGridSwitch{5, -1}},
    {nullptr, 9, PBGridSwitch{5, -1}},
    {nullptr, 10, PBGridSwitch{7, -1}},
};

TEST(SplitRestore, EveryRowOfTheTable) {
    for (const SplitCase& c : kSplitCases) {
        // A null pointer has to become an empty optional here, because building a string_view from
        // null is undefined.
        const auto list = c.list ? std::optional<std::string_view>(c.list) : std::nullopt;
        EXPECT_EQ(pbRestoredSplit(list, c.attached), c.expected) << (c.list ? c.list : "no list") << " / " << c.attached;
    }
}

TEST(SplitRestore, PrefixesNeedTheirCommaAndHugeChannelsSaturate) {
    // "53," is not "5,"; "130," is not "13,".
    EXPECT_EQ(pbRestoredSplit("53,54,55,56", 0), (PBGridSwitch{3, 13}));
    // 130 begins no page of four, so the page falls back to 0, as it does for "2,3,4,5" in the
    // table.
    EXPECT_EQ(pbRestoredSplit("130,131,132,133", 0), (PBGridSwitch{3, 0}));
    // The number does not fit an int and has to stop at the largest one instead of wrapping.
    EXPECT_EQ(pbRestoredSplit("99999999999999", 0), (PBGridSwitch{1, 2147483647}));
    EXPECT_EQ(pbRestoredSplit("*", 0), (PBGridSwitch{1, 0}));
}

// With dvr set and noCGI clear the channel count decides: 4 channels hide all four buttons, 5 keep
// only 2x2, 8 hide only 4x4, 16 hide none. In the other rows the count plays no part: 2x2 is left
// empty and the rest are hidden. An empty optional does not equal false, so the two answers cannot
// be confused.
TEST(SplitButtons, ByChannelsKindAndDownloadPlayback) {
    struct Case {
        int channels;
        bool dvr, noCGI;
        std::optional<bool> h2x2, h2x3, h3x3, h4x4;
    };
    const Case cases[] = {
        {4, true, false, true, true, true, true},
        {5, true, false, false, true, true, true},
        {5, false, false, std::nullopt, true, true, true},
        {5, true, true, std::nullopt, true, true, true},
        {8, true, false, false, false, false, true},
        {16, true, false, false, false, false, false},
        {16, true, true, std::nullopt, true, true, true},
        {16, false, false, std::nullopt, true, true, true},
    };
    for (const Case& c : cases) {
        const PBSplitButtons b = pbSplitButtons(c.channels, c.dvr, c.noCGI);
        // The inputs are streamed without separators, so a failure in the row with 5 channels, dvr
        // set and noCGI clear ends in "510".
        EXPECT_EQ(b.hidden2x2, c.h2x2) << c.channels << c.dvr << c.noCGI;
        EXPECT_EQ(b.hidden2x3, c.h2x3) << c.channels << c.dvr << c.noCGI;
        EXPECT_EQ(b.hidden3x3, c.h3x3) << c.channels << c.dvr << c.noCGI;
        EXPECT_EQ(b.hidden4x4, c.h4x4) << c.channels << c.dvr << c.noCGI;
    }
}

TEST(ClipHandles, SnapToTheCalibrationAndStayInTheHolder) {
    // Style 0 snaps to whole intervals: 44 / 30 is 1.47, which rounds to 1 and gives 30.
    EXPECT_DOUBLE_EQ(pbSnappedHandleX(44, 30, 0), 30);
    EXPECT_DOUBLE_EQ(pbSnappedHandleX(45, 30, 0), 60);  // a half rounds up
    EXPECT_DOUBLE_EQ(pbSnappedHandleX(60, 30, 0), 60);
    // The step is 30 / 60 = 0.5 here, and 10.3 / 0.5 = 20.6 rounds to 21 steps, or 10.5.
    EXPECT_DOUBLE_EQ(pbSnappedHandleX(10.3, 30, 1), 10.5);
    EXPECT_DOUBLE_EQ(pbSnappedHandleX(10.2, 30, 1), 10);  // style 1: a sixtieth of the interval
    EXPECT_DOUBLE_EQ(pbSnappedHandleX(10.2, 0, 0), 10.2);   // no calibration: unchanged
    // The holder spans x from 20 to 320. The handle's centre, not its edge, is held to that span,
    // so half a handle may stick out.
    const kit::Rect holder{20, 0, 300, 40};
    EXPECT_DOUBLE_EQ(pbClampedHandleCentre(5, holder), 20);
    EXPECT_DOUBLE_EQ(pbClampedHandleCentre(400, holder), 320);
    EXPECT_DOUBLE_EQ(pbClampedHandleCentre(100, holder), 100);
}

constexpr double kT0 = 1704153600;  // a timeline time

TEST(ClipHandles, ReleasedHandlesKeepTheClipWithinLimits) {
    struct Case {
        const char* what;
        bool head;  // which handle is released
        PBClipRange before;
        // The position before the release matters too: a tail let go 30 s before the head
        // collapses onto it when it came from 10 s before, but changes places with it when it came
        // from 50 s after.
        double released, previous;
        PBClipRange after;
    };
    // In a swap the handle that stayed put takes the other role and the 180 s limit is measured
    // from it. In the last row the head at 500 becomes the tail, the tail let go at 100 becomes
    // the head and is pulled up to 500 - 180 = 320, and the old tail at 600 is dropped.
    const Case cases[] = {
        {"tail 200 s after head", false, {kT0, kT0 + 100}, kT0 + 200, kT0 + 150, {kT0, kT0 + 180}},
        {"tail 100 s after head", false, {kT0, kT0 + 50}, kT0 + 100, kT0 + 90, {kT0, kT0 + 100}},
        {"tail 30 s before head", false, {kT0, kT0 + 50}, kT0 - 30, kT0 - 10, {kT0, kT0}},
        {"tail moved far, 30 s before head", false, {kT0, kT0 + 50}, kT0 - 30, kT0 + 50, {kT0 - 30, kT0}},
        {"tail 500 s before head", false, {kT0, kT0 + 50}, kT0 - 500, kT0 - 480, {kT0 - 180, kT0}},
        {"head 30 s after tail", true, {kT0, kT0 + 100}, kT0 + 130, kT0 + 110, {kT0 + 100, kT0 + 100}},
        {"head 60 s after tail", true, {kT0, kT0 + 100}, kT0 + 160, kT0 + 110, {kT0 + 100, kT0 + 100}},
        {"head 200 s before tail", true, {kT0, kT0 + 300}, kT0 + 100, kT0 + 90, {kT0 + 120, kT0 + 300}},
        {"head 90 s before tail", true, {kT0, kT0 + 300}, kT0 + 210, kT0 + 200, {kT0 + 210, kT0 + 300}},
        // Unswapped head far past the tail: the tail becomes the head, the limit holds.
        {"head 90 s after tail", true, {kT0, kT0 + 100}, kT0 + 190, kT0 + 170, {kT0 + 100, kT0 + 190}},
        {"head 400 s after tail", true, {kT0, kT0 + 100}, kT0 + 500, kT0 + 480, {kT0 + 100, kT0 + 280}},
        {"tail 400 s before head", false, {kT0 + 500, kT0 + 600}, kT0 + 100, kT0 + 130, {kT0 + 320, kT0 + 500}},
    };
    for (const Case& c : cases) {
        const PBClipRange after = c.head ? pbReleasedHead(c.before, c.released, c.previous)
                                         : pbReleasedTail(c.before, c.released, c.previous);
        EXPECT_EQ(after, c.after) << c.what << ": " << after.head - kT0 << " .. " << after.tail - kT0;
        // These two checks hold for every row whatever it expects, so a row with a wrong
        // expectation cannot slip past the limits.
        EXPECT_LE(after.head, after.tail) << c.what;
        EXPECT_LE(after.tail - after.head, pb_clip::kMaxSeconds) << c.what;
    }
}

TEST(ClipHandles, TipTextHasABlankAtBothEnds) {
    EXPECT_EQ(pbHandleTipText(TimeLineView::timeLineInfosFromTimeInterval(kT0 + 3 * 3600 + 4 * 60 + 5)),
              " 2024/01/02 03:04:05 ");
}

}  // namespace
