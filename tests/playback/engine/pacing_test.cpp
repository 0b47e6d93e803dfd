// The pins' timing rules and the device play-mode table, case by case.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "playback/engine/ZKVPacing.h"
#include "playback/engine/ZKVPlayMode.h"

using namespace ZKVPB;

// Each row runs one frame through paceFrame from a given state and checks both the delay and the
// state left for the next frame.
TEST(Pacing, OneFrameTable) {
    struct Case {
        const char* what;
        // The values are the debt, the last delay and the resync flag, in that order.
        PacingState before;
        // In order: interval, speed, whether the status counts, status, whether the sound leads,
        // divisor, time since the previous frame, and drift. Values left out of a row take their
        // defaults.
        PacingInput in;
        int64_t delay, debtAfter, lastAfter;
    };
    // Lateness is the elapsed time less the last delay: with 40 and 55 the frame is 15 late, so 40
    // becomes 25. In the row above 10,000, 3000 - (0 - 9000) = 12000 gives 100. A debt of -100
    // with interval 40 waits 0 and carries -60, but with resync set nothing is carried. The status
    // divisions round up, 41 / 4 to 11, except status 17, which rounds 20.5 down.
    const std::vector<Case> cases = {
        {"first frame after resync: the interval", {0, 0, true}, {40}, 40, 0, 40},
        {"steady 25 fps, on time", {0, 40, false}, {40, 0, false, 0, false, 0, 40}, 40, 0, 40},
        {"late by 15 ms: shorter wait", {0, 40, false}, {40, 0, false, 0, false, 0, 55}, 25, 0, 25},
        {"late beyond the next frame: 0", {0, 40, false}, {40, 0, false, 0, false, 0, 500}, 0, 0, 0},
        {"a long pause between frames, normal speed: 3000 cap", {0, 0, false}, {9000}, 3000, 0, 3000},
        {"a long pause at speed 1 is not capped, then halved", {0, 0, false}, {9000, 1}, 4500, 0, 4500},
        {"above 10,000 becomes 100", {0, 9000, false}, {3000, 0, false, 0, false, 0, 0}, 100, 0, 100},
        {"debt absorbed by the interval", {-15, 0, false}, {40}, 25, 0, 25},
        {"debt larger than the interval: carried", {-100, 0, false}, {40}, 0, -60, 0},
        {"positive debt lengthens", {300, 0, false}, {40}, 340, 0, 340},
        {"resync forgets the debt", {-100, 70, true}, {40}, 0, 0, 0},
        {"speed 1 halves", {0, 0, false}, {40, 1}, 20, 0, 20},
        {"speed 2 quarters", {0, 0, false}, {40, 2}, 10, 0, 10},
        {"speed 3 eighths", {0, 0, false}, {40, 3}, 5, 0, 5},
        {"speed 4 sixteenths", {0, 0, false}, {40, 4}, 2, 0, 2},
        {"speed ignored when the sound leads", {0, 0, false}, {40, 2, false, 0, true}, 40, 0, 40},
        {"status 6: ceil(h/4)", {0, 0, false}, {41, 0, true, 6}, 11, 0, 11},
        {"status 13: ceil(h/8)", {0, 0, false}, {41, 0, true, 13}, 6, 0, 6},
        {"status 8: ceil(h/16)", {0, 0, false}, {41, 0, true, 8}, 3, 0, 3},
        {"status 15: ceil(h/32)", {0, 0, false}, {41, 0, true, 15}, 2, 0, 2},
        {"status 10: 4h", {0, 0, false}, {40, 0, true, 10}, 160, 0, 160},
        {"status 11: 8h", {0, 0, false}, {40, 0, true, 11}, 320, 0, 320},
        {"status 16: 2h", {0, 0, false}, {40, 0, true, 16}, 80, 0, 80},
        {"status 17: h/2", {0, 0, false}, {41, 0, true, 17}, 20, 0, 20},
        {"status 1 leaves it", {0, 0, false}, {41, 4, true, 1}, 41, 0, 41},
        {"divisor 2: /3", {0, 0, false}, {40, 0, false, 0, false, 2}, 13, 0, 13},
        {"divisor 4: /10", {0, 0, false}, {40, 0, false, 0, false, 4}, 4, 0, 4},
        {"divisor 8: /20", {0, 0, false}, {40, 0, false, 0, false, 8}, 2, 0, 2},
        {"divisor 9: unchanged", {0, 0, false}, {40, 0, false, 0, false, 9}, 40, 0, 40},
        {"drift shortens", {0, 0, false}, {40, 0, false, 0, false, 0, 0, 30}, 10, 0, 10},
        {"drift never makes it negative", {0, 0, false}, {20, 0, false, 0, false, 0, 0, 30}, 0, 0, 0},
        {"negative drift lengthens", {0, 0, false}, {40, 0, false, 0, false, 0, 0, -30}, 70, 0, 70},
    };
    for (const Case& c : cases) {
        // paceFrame changes the state it is given, so each row works on a copy.
        PacingState s = c.before;
        const PacingResult r = paceFrame(s, c.in);
        EXPECT_TRUE(r.paced) << c.what;
        EXPECT_EQ(r.delay, c.delay) << c.what;
        EXPECT_EQ(s.debt, c.debtAfter) << c.what;
        EXPECT_EQ(s.lastDelay, c.lastAfter) << c.what;
        // A paced frame uses up the resync request, also in the rows that start with it set.
        EXPECT_FALSE(s.resync) << c.what;
    }
    PacingState s{-5, 33, true};
    // No interval means no pacing: the debt of -5 and the pending resync wait for the next frame
    // that has one.
    EXPECT_FALSE(paceFrame(s, {0}).paced) << "an interval of 0 leaves everything";
    EXPECT_EQ(s.debt, -5);
    EXPECT_TRUE(s.resync);
}

// Shows that the error does not build up over many frames, which the single-frame table cannot.
TEST(Pacing, TwentyFiveFramesASecondStayOnTheClock) {
    // The thread sleeps the delay and takes ~3 ms for the decode: delays settle to keep 40 ms.
    PacingState s{0, 0, true};
    int64_t delay = paceFrame(s, {40}).delay;
    for (int i = 0; i < 50; ++i) {
        // The first pass has last delay 40 and elapsed 43, so 40 - 3 = 37. From then on 37 and 40
        // are again 3 apart, and the delay stays at 37.
        delay = paceFrame(s, {40, 0, false, 0, false, 0, delay + 3}).delay;
        EXPECT_EQ(delay, 37);
    }
}

// The correction changes once per shown second, by the whole tenths of a second that the elapsed
// time differs from 1000 ms, and stays within -30 to 30.
TEST(Pacing, DriftCorrection) {
    DriftState d;
    EXPECT_TRUE(updateDrift(d, 7, 0)) << "first shown second: the stopwatch starts";
    EXPECT_FALSE(d.firstFrame);
    EXPECT_EQ(d.lastSecond, 7);
    EXPECT_TRUE(updateDrift(d, 8, 999));
    EXPECT_EQ(d.correction, 0) << "within a tenth of a second of 1000 ms";
    EXPECT_FALSE(updateDrift(d, 8, 500)) << "same second changes nothing";
    struct Step {
        int second;
        int64_t elapsed, correction;
    };
    // The steps build on each other, so their order matters. 1250 adds 2, 900 takes 1 away, 5000
    // would add 40 to 1 and stops at 30, 0 takes 10 away to give 20, and -5000 stops at -30. 1099
    // is still less than a whole tenth, while 1100 adds 1.
    const std::vector<Step> steps = {
        {9, 1000, 0}, {10, 1250, 2}, {11, 900, 1}, {12, 5000, 30}, {13, 9000, 30}, {14, 0, 20},
        {15, -5000, -30}, {16, 1099, -30}, {17, 1100, -29},
    };
    for (const Step& st : steps) {
        EXPECT_TRUE(updateDrift(d, st.second, st.elapsed));
        EXPECT_EQ(d.correction, st.correction) << "second " << st.second;
        EXPECT_GE(d.correction, -30);
        EXPECT_LE(d.correction, 30);
    }
    // The fields are the last second, the first-frame flag and the correction. A last second of 0
    // counts as cleared, so the 7000 ms are ignored and the correction stays 4.
    DriftState cleared{0, false, 4};
    EXPECT_FALSE(updateDrift(cleared, 3, 7000)) << "a cleared second is only stored";
    EXPECT_EQ(cleared.lastSecond, 3);
    EXPECT_EQ(cleared.correction, 4);
}

TEST(Pacing, SoundAgainstPictures) {
    // Up to 300 there is no wait, from 301 to 5000 the difference itself is the wait, and above
    // 5000 it falls to 100. Both edges are tested on each side.
    const std::vector<std::pair<int64_t, int64_t>> delays = {
        {-4000, 0}, {0, 0}, {300, 0}, {301, 301}, {2500, 2500}, {5000, 5000}, {5001, 100}, {60000, 100}};
    for (auto [diff, delay] : delays) EXPECT_EQ(audioDelayFor(diff), delay) << diff;

    // Carried from row to row, because steerVideo counts lags in a row through this reference.
    int lags = 0;
    struct Case {
        int64_t d, debt;
        bool drop;
        int lagsAfter;
    };
    // Above 1000 the excess becomes a negative debt: 1500 gives -500 and adds a lag. Exactly 1000
    // is still in range and resets the count. Below -1000 the debt is a fixed 300.
    const std::vector<Case> cases = {
        {1001, -1, false, 1}, {1500, -500, false, 2}, {1000, 0, false, 0}, {-1000, 0, false, 0},
        {-1001, 300, false, 0}, {0, 0, false, 0},
    };
    for (const Case& c : cases) {
        const Steering st = steerVideo(c.d, lags);
        EXPECT_EQ(st.debt, c.debt) << c.d;
        EXPECT_EQ(st.requestDrop, c.drop) << c.d;
        EXPECT_EQ(lags, c.lagsAfter) << c.d;
    }
    lags = 0;
    // The first six lags only add debt; the request to drop starts at the seventh and stays while
    // the lag lasts.
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(steerVideo(2000, lags).requestDrop, i >= 7) << "lag " << i;
    // One difference within range ends the run, so seven new lags are needed before another drop.
    EXPECT_FALSE(steerVideo(10, lags).requestDrop);
    EXPECT_EQ(lags, 0);
}

// The index counts from 1: count * percent / 100 rounded down, but at least 1. So 199 at 1% is
// 1.99 and gives 1, 200 gives 2, and 3 at 0% is raised from 0 to 1.
TEST(Pacing, PercentSeekIndex) {
    const std::vector<std::array<uint32_t, 3>> cases = {
        {3, 50, 1}, {3, 100, 3}, {3, 0, 1}, {1000, 0, 1}, {1000, 1, 10}, {1000, 50, 500}, {1000, 100, 1000},
        {4, 50, 2}, {199, 1, 1}, {200, 1, 2}, {7, 33, 2}};
    for (const auto& c : cases) EXPECT_EQ(percentSeekIndex(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

// Each row feeds a series of key codes to one state and checks the mode and the skip flag after
// each press.
TEST(PlayMode, PressSequences) {
    struct Case {
        const char* what;
        int startMode;
        int f;
        // As the row names show, 0 is play, 1 pause, 2 forward, 3 rewind, 4 seek, 5 slow, 7 speed
        // and 8 resolution.
        std::vector<int> codes;
        std::vector<int> modes;
        std::vector<bool> skips;
    };
    // Forward cycles through modes 6, 7, 8, 9 and back to 6. F decides which press skips: F 0 on
    // reaching 6, F 4 on 7, F 8 on 8 and F 16 on 9. The return from 9 to 6 skips for 4, 8 and 16
    // but not for 0.
    const std::vector<Case> cases = {
        {"forward five times from play, F 0", 1, 0, {2, 2, 2, 2, 2}, {6, 7, 8, 9, 6}, {1, 0, 0, 0, 0}},
        {"forward five times, F 4", 1, 4, {2, 2, 2, 2, 2}, {6, 7, 8, 9, 6}, {0, 1, 0, 0, 1}},
        {"forward five times, F 8", 1, 8, {2, 2, 2, 2, 2}, {6, 7, 8, 9, 6}, {0, 0, 1, 0, 1}},
        {"forward five times, F 16", 1, 16, {2, 2, 2, 2, 2}, {6, 7, 8, 9, 6}, {0, 0, 0, 1, 1}},
        {"rewind five times from play", 1, 0, {3, 3, 3, 3, 3}, {12, 13, 14, 15, 12}, {1, 1, 1, 1, 1}},
        {"pause, play", 1, 0, {1, 0}, {2, 1}, {0, 0}},
        {"pause twice resumes", 1, 0, {1, 1}, {2, 1}, {0, 0}},
        {"seek from any", 9, 0, {4}, {1}, {1}},
        {"slow, slower, slow again", 1, 0, {5, 5, 5}, {10, 11, 10}, {0, 0, 0}},
        {"slow while rewinding", 13, 0, {5}, {10}, {1}},
        {"slow while paused steps", 2, 0, {5}, {2}, {0}},
        {"slow from fast forward takes the hold flag (F 0)", 1, 0, {2, 5}, {6, 10}, {1, 1}},
        {"slow from fast forward without hold (F 8)", 1, 8, {2, 5}, {6, 10}, {0, 0}},
        {"forward from slow", 10, 4, {2}, {6}, {0}},
        {"forward from rewind", 14, 4, {2}, {6}, {1}},
        {"forward from an unknown mode", 17, 0, {2}, {1}, {0}},
        {"slow from an unknown mode", 17, 0, {5}, {1}, {0}},
        {"rewind then play skips (hold)", 1, 0, {3, 0}, {12, 1}, {1, 1}},
        {"speed and resolution keep the mode", 7, 0, {7, 8}, {7, 7}, {0, 0}},
    };
    for (const Case& c : cases) {
        // Made new for each row but kept between its presses, because the hold flag from one press
        // can make the next one skip, as in rewind then play.
        PlayModeState s;
        s.mode = c.startMode;
        for (size_t i = 0; i < c.codes.size(); ++i) {
            const PlayModeStep r = nextPlayMode(s, c.codes[i], c.f);
            EXPECT_EQ(r.mode, c.modes[i]) << c.what << " press " << i;
            EXPECT_EQ(r.needSkip, c.skips[i]) << c.what << " press " << i;
            // The mode returned and the mode stored must agree, since the next press starts from
            // the stored one.
            EXPECT_EQ(s.mode, r.mode);
        }
    }
}

// While paused, forward and rewind move one picture and leave the mode at 2. The presses share one
// state, so their order matters.
TEST(PlayMode, StepsWhilePaused) {
    PlayModeState s;
    s.mode = 1;
    EXPECT_EQ(nextPlayMode(s, kCodePause, 0).sessionControl, 1);
    PlayModeStep r = nextPlayMode(s, kCodeForward, 0);
    EXPECT_EQ(r.mode, 2);
    EXPECT_EQ(r.sessionControl, 2);
    EXPECT_TRUE(r.stepForward);
    // Stepping backward sets the backward flag and asks for a skip, which the next forward step
    // has to undo.
    r = nextPlayMode(s, kCodeRewind, 0);
    EXPECT_EQ(r.mode, 2);
    EXPECT_TRUE(r.stepBackward);
    EXPECT_TRUE(r.needSkip);
    EXPECT_TRUE(s.backward);
    r = nextPlayMode(s, kCodeForward, 0);
    EXPECT_FALSE(r.needSkip) << "a forward step after a backward one drops the hold flag";
    EXPECT_FALSE(s.hold);
    // A second pause resumes play in mode 1, and no backward state may be left over from the
    // steps.
    r = nextPlayMode(s, kCodePause, 0);
    EXPECT_EQ(r.mode, 1);
    EXPECT_FALSE(s.backward);
}
