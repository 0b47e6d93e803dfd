// The range view without a device: its seconds timeline fed by the session's range reports,
// the needle's time and bubble, the snapping of a released timeline and handle, the handles'
// limits, and the view's deafness after preRelease.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/RunLoop.h"
#include "playback/engine/objects/UtilityBase.h"
#include "playback/screens/PBEditPlayView.h"
#include "tests/playback/engine/objects/PBTestHost.h"

namespace {

// A double, as the view's times are. Whole seconds of this size are exact in a double, so the
// tests compare them with EXPECT_EQ.
constexpr double kStart = 1704164645;  // 2024-01-02 03:04:05 UTC

// The date fields stay 0, since this stands for a length and not for a moment: lengthOf(0, 1, 0)
// is one minute.
SYSTEMTIMERec lengthOf(int hour, int minute, int second) {
    SYSTEMTIMERec r{};
    r.wHour = int16_t(hour), r.wMinute = int16_t(minute), r.wSecond = int16_t(second);
    return r;
}

// No session is opened: the tests call the view's reporting methods themselves, on the main
// thread, in the order they want to examine.
class RangeView : public ::testing::Test {
protected:
    void SetUp() override {
        kit::RunLoop::main().runUntilIdle();
        UtilityBase::globalInit();
        host.alertTexts = {{kPBAlertNoRecord, "No record data!"}, {kPBAlertDownloadFailed, "Download failed!"}};
        view = makeView();
    }
    // Apart from SetUp so that a test can replace its view with a fresh one.
    static std::shared_ptr<screens::PBEditPlayView> makeView() {
        auto v = kit::make<screens::PBEditPlayView>(kit::Rect{0, 0, 800, 600});
        v->initSubViews();
        v->layoutIfNeeded();
        return v;
    }
    void TearDown() override {
        // A test may have called preRelease already, so the view has to bear a second call.
        view->preRelease();
        view.reset();
        kit::RunLoop::main().runUntilIdle();
    }
    // The session's reports of a recording of [start, start + 10] and [start + 20, start + 30].
    void reportTwoIntervals() {
        // The start comes first, as text without leading zeros, and is the same moment as kStart.
        // The two intervals leave the seconds between + 10 and + 20 without record.
        view->setBKPlaybackInfoTimeText("2024/1/2 3:4:5");
        view->updatePBValidTimes({int64_t(kStart), int64_t(kStart) + 10});
        view->updatePBValidTimes({int64_t(kStart) + 20, int64_t(kStart) + 30});
        kit::RunLoop::main().runUntilIdle();  // the strip's redraw notice
    }

    PBTestHost host;
    std::shared_ptr<screens::PBEditPlayView> view;
};

TEST_F(RangeView, ReportsInAnyOrderEndAtTheLastIntervalsEnd) {
    struct Case {
        const char* name;
        bool lengthFirst;
    };
    for (const Case c : {Case{"length first", true}, Case{"length late", false}}) {
        SCOPED_TRACE(c.name);
        // The view in place is released before it is replaced, as TearDown only sees the last one.
        view->preRelease();
        view = makeView();
        view->setBKPlaybackInfoTimeText("2024/1/2 3:4:5");
        // The length alone would put the end at + 60. Both orders must give + 30, where the last
        // interval ends, so a length that comes late may not push the end out again.
        const SYSTEMTIMERec minute = lengthOf(0, 1, 0);
        if (c.lengthFirst) view->setEndTimeInterval(minute);
        view->updatePBValidTimes({int64_t(kStart), int64_t(kStart) + 10});
        view->updatePBValidTimes({int64_t(kStart) + 20, int64_t(kStart) + 30});
        if (!c.lengthFirst) view->setEndTimeInterval(minute);
        EXPECT_EQ(view->range().start(), kStart);
        EXPECT_EQ(view->range().end(), kStart + 30);
        EXPECT_EQ(view->range().head(), kStart);
        EXPECT_EQ(view->range().tail(), kStart + 30);
        EXPECT_EQ(view->timelineEditView()->endTimeInterval(), kStart + 30);
    }
}

TEST_F(RangeView, TheStripFollowsTheSecondsArithmetic) {
    reportTwoIntervals();
    auto* scroll = view->timelineScrollView();
    auto* strip = view->timelineEditView();
    // 5 points a second from 120 s before the start's minute; (minutes + 5) x 300 wide.
    EXPECT_EQ(strip->getIntervalCalibration(), 5);
    // kStart is 03:04:05, so its minute begins 5 s earlier and the strip begins at 03:02:00. The
    // range's start is then 125 s, or 625 points, into the strip, and its 30 s take 150 points.
    EXPECT_EQ(strip->baseTimeInterval(), kStart - 5 - 120);
    EXPECT_EQ(strip->bounds().width(), 5 * 300);
    EXPECT_EQ(strip->startTimeCalibrations(), 5 * (5 + 120));
    EXPECT_EQ(strip->timeRangeCalibrations(), 150);
    const double half = scroll->bounds().width() / 2;
    // At the smallest offset, 625 - half, the needle in the middle of the band stands at 625, the
    // range's start. The content's width less the band's full width, 2 x half, gives 775 - half,
    // which puts the needle at 775, the range's end.
    EXPECT_EQ(scroll->contentInset().left, half - 625);
    EXPECT_EQ(scroll->contentSize().width, half + 150 + 625);
    ASSERT_EQ(strip->barRects().size(), 2u) << "both intervals drawn once";
    // The last two lie past the range's end and on either side of a full minute after the start:
    // scrolling from code is not held to the recording. For + 59 the needle is at 5 x (59 + 125) =
    // 920.
    for (double t : {kStart, kStart + 7, kStart + 30, kStart + 59, kStart + 61}) {
        SCOPED_TRACE(t - kStart);
        view->scrollTimelineTo(t);
        EXPECT_EQ(view->centrePosition(), 5 * (t - (kStart - 5 - 120)));
        EXPECT_EQ(view->timeAtEditX(view->centrePosition()), t);
    }
    // Band and strip coordinates are each other's inverse.
    for (double x : {0.0, 123.0, 799.0})
        EXPECT_EQ(view->timelineBKXFromTimelineEditX(view->timelineEditXFromTimelineBKX(x)), x);
}

TEST_F(RangeView, TheBubbleShowsTheNeedlesTimeAndWhetherItIsRecorded) {
    reportTwoIntervals();
    // Scrolled before the drag begins, so the needle has a time when the bubble appears.
    view->scrollTimelineTo(kStart);
    view->timelineWillBeginDragging();
    EXPECT_FALSE(view->timeTipView()->isHidden());
    EXPECT_TRUE(view->isSnapshotMode());
    struct Case {
        double t;
        const char* text;
        bool recorded;
    };
    // + 3 and + 25 lie in the two intervals, + 15 in the gap. The bubble and selectedDate follow
    // the needle there too; the text's colour alone tells that nothing is recorded.
    for (const Case c : {Case{kStart + 3, " 2024/01/02 03:04:08 ", true}, Case{kStart + 15, " 2024/01/02 03:04:20 ", false},
                         Case{kStart + 25, " 2024/01/02 03:04:30 ", true}}) {
        SCOPED_TRACE(c.text);
        view->scrollTimelineTo(c.t);  // reports a scroll
        EXPECT_EQ(view->timeTipView()->text(), c.text);
        EXPECT_EQ(view->timeTipView()->textColor(),
                  c.recorded ? screens::PBEditPlayView::kTipOnBar : screens::PBEditPlayView::kTipOffBar);
        EXPECT_EQ(view->selectedDate(), c.t);
    }
    view->timelineDidEndDragging(false);
    EXPECT_TRUE(view->timeTipView()->isHidden());
    EXPECT_FALSE(view->isSnapshotMode());
}

TEST_F(RangeView, ReleasedTimelineLandsOnASecondMark) {
    reportTwoIntervals();
    const double half = view->timelineScrollView()->bounds().width() / 2;  // 512: 2 past a mark
    struct Case {
        double proposed, snapped;
    };
    // Left of zero (where the left inset puts the range's first seconds) too.
    for (const Case c : {Case{100, 98}, Case{100.4, 98}, Case{100.5, 103}, Case{-113, -112}, Case{-108.6, -107},
                         Case{-114.9, -117}}) {
        SCOPED_TRACE(c.proposed);
        const double got = view->snappedTimelineOffset(c.proposed);
        EXPECT_EQ(got, c.snapped);
        EXPECT_EQ(std::fmod(got + half, 5.0), 0) << "the needle stands on a mark";
        // Marks are 5 points apart, so the nearest is at most 2.5 away.
        EXPECT_LE(std::fabs(got - c.proposed), 2.5) << "the nearest one";
    }
}

TEST_F(RangeView, ReleasedHandlesKeepToThePlayableRange) {
    struct Case {
        const char* name;
        bool head;
        double t, expected;
    };
    const double start = 100, end = 200, head = 120, tail = 180;
    // The head is held between start and tail, the tail between head and end. A handle dragged
    // past the other stops on it, so head and tail can be equal but never cross.
    for (const Case c : {Case{"head inside", true, 150, 150}, Case{"head before the start", true, 90, start},
                         Case{"head past the tail lands on it", true, 190, tail},
                         Case{"tail inside", false, 130, 130}, Case{"tail before the head lands on it", false, 110, head},
                         Case{"tail past the end", false, 250, end}}) {
        SCOPED_TRACE(c.name);
        const double got = c.head ? screens::PBEditPlayView::limitHead(c.t, start, end, tail)
                                  : screens::PBEditPlayView::limitTail(c.t, start, end, head);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(RangeView, DraggedHandleSnapsAndShowsItsTime) {
    reportTwoIntervals();
    view->scrollTimelineTo(kStart + 15);
    view->enableEditMode(false);
    auto* band = view->timelineBKView();
    kit::View* tail = band->tailEditView();
    ASSERT_FALSE(tail->isHidden());
    // A released tail lands on the nearer mark at or past half a second, else on the second it
    // is in; dragged past the range's end it stays at the end.
    struct Case {
        double fromEnd;
        double expected;
    };
    // In seconds after kStart the tail is let go at 27.4, 27.6, 27.8 and 33. The first goes down
    // to 27, the next two go up to 28, and the last is cut to the range's end at 30.
    for (const Case c : {Case{-2.6, kStart + 27}, Case{-2.4, kStart + 28}, Case{-2.2, kStart + 28}, Case{+3, kStart + 30}}) {
        SCOPED_TRACE(c.fromEnd);
        // One second is 5 points on the strip, so -2.6 is 13 points left of the end. The result is
        // turned into the band's coordinates because the handle's centre is set in them.
        const double x = view->timelineBKXFromTimelineEditX(view->editXForTime(kStart + 30) + 5 * c.fromEnd);
        view->beganTailEditView(band, tail);
        // The view reads the handle's place when it is told of the move, so the centre has to be
        // set first.
        tail->setCenter({x, tail->center().y});
        view->movedTailEditView(band, tail);
        EXPECT_EQ(view->timeTipView()->textColor(), screens::PBEditPlayView::kTipHandle);
        view->endedTailEditView(band, tail);
        EXPECT_EQ(view->range().tail(), c.expected);
        kit::RunLoop::main().runUntilIdle();
    }
    // The thumbnails follow the held handle: its second is the strip's middle.
    view->beganTailEditView(band, tail);
    // The needle was left at + 15, so the middle item would show that second if the strip still
    // followed the needle.
    EXPECT_EQ(view->thumbnailStrip().itemSecond(PBDisplayQueue::kStripItems / 2), view->range().tail());
    view->endedTailEditView(band, tail);
}

TEST_F(RangeView, CallbacksAfterPreReleaseChangeNothing) {
    reportTwoIntervals();
    view->scrollTimelineTo(kStart + 5);
    const double offset = view->timelineScrollView()->contentOffset().x;
    // The calls below are ones a session could still make late. They carry a new day, a later
    // interval, a longer length, a picture, a progress and several errors, so a call that got
    // through would change a value checked at the end.
    view->preRelease();
    view->setBKPlaybackInfoTimeText("2024/1/3 3:4:5");
    view->updatePBValidTimes({int64_t(kStart) + 40, int64_t(kStart) + 50});
    view->setEndTimeInterval(lengthOf(1, 0, 0));
    view->updatePBPlayView({50, "2024/01/02 03:04:09", kit::Image::blank(4, 4, 1, kit::Color::red())});
    view->updateDownloadPos(80);
    view->updateSnapshotViewDisplayWithTimeInterval(kStart + 5);
    view->setErrCode(-16);
    view->errCodeProc();
    view->errRecData();
    view->errDiskSpaceProc();
    view->finishTranscode(std::string("FAIL"));
    // Work that the calls had posted would run here, before the checks.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(view->range().start(), kStart);
    // The interval up to + 50 was not taken, nor the length of an hour.
    EXPECT_EQ(view->range().end(), kStart + 30);
    EXPECT_EQ(view->range().intervals().size(), 2u);
    EXPECT_EQ(view->timelineScrollView()->contentOffset().x, offset);
    EXPECT_FALSE(view->contents());
    EXPECT_EQ(view->pbDownloadProgress(), 0);
    EXPECT_FALSE(view->errAlertView);
    EXPECT_FALSE(view->errRecDataAlertView);
    EXPECT_EQ(view->appliedDisplayEntries(), 0u);
}

}  // namespace
