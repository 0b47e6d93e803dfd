// Pacing and speed feedback of download-control downloads, as pure rules.
#include <gtest/gtest.h>

#include <vector>

#include "playback/engine/DownloadPacing.h"

namespace {

using ZKVPB::PacingLeadMs;
using ZKVPB::PacingSleepMs;

TEST(DownloadPacing, LeadByPlayModeAndTheSleepCappedAt300) {
    struct Case {
        int mode, channels;
        uint32_t lead;
    };
    const Case leads[] = {{1, 4, 1200},   {6, 4, 4800},   {12, 4, 4800},  {7, 1, 9600}, {13, 1, 9600},
                          {8, 1, 19200},  {14, 1, 19200}, {9, 1, 38400},  {15, 1, 38400}, {10, 4, 300},
                          {11, 9, 300},   {16, 4, 600},   {17, 1, 2400},  {18, 1, 2400}, {2, 4, 0},
                          {0, 4, 0},      {19, 4, 0}};
    for (const Case& c : leads) EXPECT_EQ(PacingLeadMs(c.mode, c.channels), c.lead) << c.mode;
    struct Sleep {
        const char* what;
        int mode;
        uint32_t frame, shown, sleep;
    };
    const Sleep sleeps[] = {
        {"nothing shown yet", 1, 50000, 0, 0},
        {"within the lead", 1, 11200, 10000, 0},
        {"100 ms past the lead", 1, 11300, 10000, 100},
        {"far past the lead: capped", 1, 20000, 10000, 300},
        {"behind the picture shown", 1, 9000, 10000, 0},
        {"a mode without lead", 2, 20000, 10000, 0},
    };
    for (const Sleep& s : sleeps) EXPECT_EQ(PacingSleepMs(s.mode, 1, s.frame, s.shown), s.sleep) << s.what;
}

TEST(DownloadPacing, SpeedFeedbackSlowsAGrowingLeadAndSpeedsUpAShrinkingOne) {
    {
        // A lead growing by 100 ms a frame from 10 s: the 21st rise sends -min(L / 2000, 20).
        ZKVPB::SpeedFeedback f;
        std::vector<int> sent;
        int64_t lead = 10000;
        for (int i = 0; i < 22 && sent.empty(); ++i, lead += 100) sent = f.step(lead);
        EXPECT_EQ(sent, std::vector<int>{-6}) << "at a lead of 12,100 ms";
    }
    {
        // A shrinking lead: the 16th fall sends +min(L / 2000, 20).
        ZKVPB::SpeedFeedback f;
        std::vector<int> sent;
        int64_t lead = 19000;
        int steps = 0;
        for (; steps < 20 && sent.empty(); ++steps, lead -= 100) sent = f.step(lead);
        EXPECT_EQ(steps, 17) << "the first lead only sets the reference";
        EXPECT_EQ(sent, std::vector<int>{8});
    }
    {
        // Small changes wear the trend down one step at a time.
        ZKVPB::SpeedFeedback f;
        for (int i = 0; i < 15; ++i) EXPECT_TRUE(f.step(5000 + 100 * i).empty());
        for (int i = 0; i < 30; ++i) EXPECT_TRUE(f.step(6400).empty()) << i;
    }
    {
        // A steady lead of 25 s: every 20th frame sends -10; one under 1 s: every 10th sends +3.
        ZKVPB::SpeedFeedback far, near;
        int farSends = 0, nearSends = 0;
        for (int i = 0; i < 40; ++i) {
            for (int v : far.step(25000)) farSends += v == -10;
            for (int v : near.step(500)) nearSends += v == 3;
        }
        EXPECT_EQ(farSends, 2);
        EXPECT_EQ(nearSends, 4);
    }
}

}  // namespace
