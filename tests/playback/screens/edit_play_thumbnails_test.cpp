// The range screen's thumbnail strip on the test clock: the display link applies at most one
// change per tick, the first entry for a second wins, seconds that leave the strip lose their
// entries, unrecorded seconds get no spinner, and the queue never holds more than 4 x 15.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

#include "kit/TestClock.h"
#include "playback/screens/PBEditPlayThumbnails.h"

namespace {

// The three colour channels are equal, so the first byte of the pixels is enough to tell which
// picture was applied.
kit::Image picture(uint8_t shade) { return kit::Image::blank(4, 3, 1, kit::Color::rgb255(shade, shade, shade)); }

// The order of the members matters: the link uses the queue, the list and the loop, so it is
// declared last, built after them and destroyed before them.
struct Link {
    kit::TestClock clock;
    kit::RunLoop loop;
    PBDisplayQueue queue;
    std::vector<PBDisplayEntry> applied;
    PBThumbnailDisplayLink link{queue, [this](const PBDisplayEntry& e) { applied.push_back(e); }, loop};

    void tick(int n = 1) {
        // Each refresh is advanced and drained separately, so n ticks are n distinct refreshes and
        // not one jump over n frames.
        for (int i = 0; i < n; ++i) {
            clock.advance(PBThumbnailDisplayLink::kFrame);
            loop.runUntilIdle();
        }
    }
};

const std::vector<PBRecordedInterval> kRecorded = {{1000, 1010, false}, {1020, 1040, false}};

// Playback ends at 1030, inside the recorded interval 1020-1040, so this range has seconds that
// are recorded but not playable. The intervals are held by pointer and must outlive the range;
// kRecorded lasts for the whole program.
PBThumbnailStrip::Range range() {
    PBThumbnailStrip::Range r;
    r.spanStart = 990;
    r.spanEnd = 1050;
    r.playStart = 1000;
    r.playEnd = 1030;
    r.intervals = &kRecorded;
    return r;
}

}  // namespace

TEST(EditPlayDisplayQueue, OneChangePerTickInSecondOrder) {
    Link t;
    ASSERT_TRUE(t.queue.enqueue({PBDisplayType::PlayImage, 1005, picture(9)}));
    ASSERT_TRUE(t.queue.enqueue({PBDisplayType::Image, 1005, picture(1)}));
    ASSERT_TRUE(t.queue.enqueue({PBDisplayType::Loading, 1005, {}}));
    ASSERT_TRUE(t.queue.enqueue({PBDisplayType::None, 1001, {}}));
    t.loop.runUntilIdle();
    EXPECT_TRUE(t.applied.empty()) << "nothing before the first refresh";
    // The entries went in backwards. Second 1001 comes out first, then 1005 in the order spinner,
    // picture, play picture.
    const PBDisplayType expected[] = {PBDisplayType::None, PBDisplayType::Loading, PBDisplayType::Image,
                                      PBDisplayType::PlayImage};
    for (size_t i = 0; i < 4; ++i) {
        t.tick();
        ASSERT_EQ(t.applied.size(), i + 1);
        EXPECT_EQ(t.applied[i].type, expected[i]);
    }
    t.tick(3);
    EXPECT_EQ(t.applied.size(), 4u);
    // Four ticks with work and three without make 7, so a refresh counts even when the queue is
    // empty.
    EXPECT_EQ(t.link.ticks(), 7u);
}

TEST(EditPlayDisplayQueue, FirstEntryForASecondWins) {
    Link t;
    EXPECT_TRUE(t.queue.enqueue({PBDisplayType::Image, 1003.2, picture(10)}));
    // Both 1003.2 and 1003.9 belong to second 1003, so the later picture is refused and shade 10
    // stays.
    EXPECT_FALSE(t.queue.enqueue({PBDisplayType::Image, 1003.9, picture(200)}));
    t.tick(2);
    ASSERT_EQ(t.applied.size(), 1u);
    EXPECT_EQ(t.applied[0].image.toRGBA()[0], 10);
}

TEST(EditPlayDisplayQueue, BadEntriesAndTheBoundAreRefused) {
    PBDisplayQueue q;
    EXPECT_FALSE(q.enqueue({PBDisplayType(7), 1000, {}}));
    EXPECT_FALSE(q.enqueue({PBDisplayType(-1), 1000, {}}));
    EXPECT_FALSE(q.enqueue({PBDisplayType::None, -1, {}}));
    EXPECT_FALSE(q.enqueue({PBDisplayType::None, std::numeric_limits<double>::quiet_NaN(), {}}));
    // This offers 400 entries. With a bound of 4 x 15, seconds 0 to 14 fill the queue and the rest
    // are refused; removing second 3 then frees its four types, leaving 56.
    for (int s = 0; s < 100; ++s)
        for (int type = 0; type < 4; ++type) q.enqueue({PBDisplayType(type), double(s), {}});
    EXPECT_EQ(q.pending(), PBDisplayQueue::kMaxPending);
    q.remove(3);
    EXPECT_EQ(q.pending(), PBDisplayQueue::kMaxPending - 4);
}

TEST(EditPlayStrip, TimesFollowTheCentreLineAndTheHeldHandle) {
    EXPECT_FALSE(PBThumbnailStrip::timesAtCentre(std::nullopt, 0, 160, 5));
    // Half width 160 on 5-point seconds: r = 0; an offset 3 points into a second is past half.
    auto t = PBThumbnailStrip::timesAtCentre(1000, 100, 160, 5);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->front(), 993);
    EXPECT_EQ((*t)[7], 1000);
    EXPECT_EQ(t->back(), 1007);
    EXPECT_EQ(PBThumbnailStrip::timesAtCentre(1000, 103, 160, 5)->front(), 994);
    EXPECT_EQ(PBThumbnailStrip::timesAtCentre(1000, 103, 160, 0)->front(), 993) << "no calibration, no shift";
    // The handle rounds the same way: 502 is 2 points into a 5-point second and stays, 503 is 3
    // points in and moves on by one.
    EXPECT_EQ(PBThumbnailStrip::timesAtHandle(1000, 502, 5).front(), 993);
    EXPECT_EQ(PBThumbnailStrip::timesAtHandle(1000, 503, 5).front(), 994);
}

TEST(EditPlayStrip, UnrecordedSecondsGetNoSpinnerAndRecordedOnesAFetch) {
    PBDisplayQueue q;
    PBThumbnailStrip strip(q);
    std::vector<double> fetched;
    // 1003..1017: 1003-1010 recorded and playable, 1011-1019 not recorded.
    strip.assign(*PBThumbnailStrip::timesAtCentre(1010, 0, 160, 5), range(), [&](double s) { fetched.push_back(s); });
    // Seconds 1003 to 1010 make 8 fetches, so the end of a recorded interval counts as recorded.
    EXPECT_EQ(fetched.size(), 8u);
    while (auto e = q.dequeue()) {
        const bool recorded = e->interval <= 1010;
        EXPECT_EQ(e->type, recorded ? PBDisplayType::Loading : PBDisplayType::None) << e->interval;
    }
    // Recorded but past the playable range: no spinner either, yet fetched.
    fetched.clear();
    strip.assign(*PBThumbnailStrip::timesAtCentre(1034, 0, 160, 5), range(), [&](double s) { fetched.push_back(s); });
    EXPECT_TRUE(std::count(fetched.begin(), fetched.end(), 1035.0));
    while (auto e = q.dequeue()) {
        // Second 1030 is included, so the end of the playable range is exclusive, unlike the end
        // of a recorded interval.
        if (e->interval >= 1030) {
            EXPECT_EQ(e->type, PBDisplayType::None) << e->interval;
        }
    }
}

TEST(EditPlayStrip, SecondsOffTheStripAreDropped) {
    PBDisplayQueue q;
    PBThumbnailStrip strip(q);
    strip.assign(*PBThumbnailStrip::timesAtCentre(1010, 0, 160, 5), range(), {});
    EXPECT_TRUE(strip.thumbnailArrived(1004, picture(1)));
    // Seven seconds on: 1003..1009 leave the strip with their pending entries.
    strip.assign(*PBThumbnailStrip::timesAtCentre(1017, 0, 160, 5), range(), {});
    EXPECT_FALSE(strip.thumbnailArrived(1004, picture(2))) << "a late picture for a second gone";
    while (auto e = q.dequeue()) EXPECT_GE(e->interval, 1010) << int(e->type);
    EXPECT_TRUE(strip.thumbnailArrived(1012, picture(3)));
    EXPECT_FALSE(strip.thumbnailArrived(1012, kit::Image()));
}

TEST(EditPlayStrip, AFastDragKeepsTheQueueWithinItsBound) {
    Link t;
    PBThumbnailStrip strip(t.queue);
    PBThumbnailStrip::Range r = range();
    // One interval covers everything, so each second entering the strip is recorded and playable
    // and brings as much work as it can.
    std::vector<PBRecordedInterval> all = {{0, 1e6, false}};
    r.intervals = &all;
    r.spanStart = 0;
    r.spanEnd = 1e6;
    r.playStart = 0;
    r.playEnd = 1e6;
    for (int step = 0; step < 400; ++step) {
        // Three new seconds enter per step while one change is applied per tick, so the backlog
        // grows faster than it drains and presses on the bound.
        const double centre = 1000 + step * 3;
        strip.assign(*PBThumbnailStrip::timesAtCentre(centre, 0, 160, 5), r, [&](double s) {
            // The picture arrives from inside assign, so the strip must already accept the new
            // seconds when it asks for them. Going through int64_t keeps the value in range, as
            // converting a double above 255 straight to uint8_t is undefined.
            strip.thumbnailArrived(s, picture(uint8_t(int64_t(s) % 256)));
        });
        t.tick();
        ASSERT_LE(t.queue.pending(), PBDisplayQueue::kMaxPending);
    }
    EXPECT_LE(t.queue.highWater(), PBDisplayQueue::kMaxPending);
    EXPECT_EQ(t.applied.size(), 400u) << "one change on every tick with work pending";
}

TEST(EditPlayDisplayThread, OpensAndClosesWithThumbnailsFlowing) {
    for (int round = 0; round < 200; ++round) {
        PBDisplayQueue q;
        std::atomic<int> applied{0};
        // The callback runs on the display thread while this one reads the count, hence the
        // atomic. The link lives in an inner scope so that it is gone before its thread stops and
        // before the queue and the counter are destroyed.
        PBDisplayThread thread;
        {
            PBThumbnailDisplayLink link(q, [&](const PBDisplayEntry&) { ++applied; }, thread.loop());
            for (int s = 0; s < 15; ++s) q.enqueue({PBDisplayType::Image, double(1000 + s), picture(uint8_t(s))});
            // Once stop returns no callback may still be running, so the count read next is final
            // even though another entry is queued. How many of the 15 were applied by then depends
            // on timing and is not checked.
            link.stop();
            const int after = applied.load();
            q.enqueue({PBDisplayType::Image, 2000, picture(1)});
            EXPECT_EQ(applied.load(), after) << "no change after stop";
        }
        thread.stop();
    }
}
