// The live view's timers on the test clock. The channel sequence: nothing with fewer than two
// channels that can show, the first step after 0.1 s from a split and after the dwell from single
// view, steps over channels in video loss, and one timer whatever the starts. The playback clock
// and the push registration.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/Timer.h"
#include "live_view_support.h"

using namespace liveviewtest;
using namespace std::chrono_literals;

namespace {

// Records the dispatcher calls instead of sending them.
class SequenceView : public VideoViewController {
public:
    using VideoViewController::VideoViewController;
    void sendDeviceCommand(int action, int params, int, bool, bool seq, bool) override {
        sent.push_back({action, params, seq});
    }
    struct Call {
        int action, params;
        bool seq;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> sent;
};

struct Sequence : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    DecodeTable table;
    std::shared_ptr<SequenceView> view;
    std::shared_ptr<AddrItem> item = makeDevice("Recorder", 1);

    // A device of `channels` channels; `lost` lists the 1-based channels in video loss.
    void SetUp() override { make(4, {2, 4}); }
    void make(int channels, std::vector<int> lost) {
        item->videoSupportCH = uint8_t(channels);
        for (int c = 0; c < decode::kVideoChannelCount; ++c) table[c].osdStatus = 0;
        for (int c : lost) table[c - 1].osdStatus = decode::kOsdVideoLoss;
        view = std::make_shared<SequenceView>(host, table.records.get());
        view->setCurAddrItem(item);
        view->externInit();
    }
    void TearDown() override {
        view->stopRelogin();
        kit::RunLoop::main().runUntilIdle();
    }
    // The channel the single view now shows, as the switch would record it.
    void shows(int channel) { view->pCurrentLiveInfo()->ch[0].curChannel = uint8_t(channel); }
    std::vector<int> take() {
        std::vector<int> params;
        for (const auto& c : view->sent) {
            EXPECT_EQ(c.action, 2);
            EXPECT_TRUE(c.seq);
            params.push_back(c.params);
        }
        view->sent.clear();
        return params;
    }
};

TEST_F(Sequence, FewerThanTwoChannelsThatShowStartNothing) {
    make(4, {1, 2, 4});
    view->startSequence(true);
    EXPECT_FALSE(view->bSeqTimerRun);
    make(0, {});
    view->startSequence(true);
    EXPECT_FALSE(view->bSeqTimerRun);
    // Covert counts as not showing too.
    make(2, {});
    table[1].osdStatus = decode::kOsdCovered;
    view->startSequence(true);
    EXPECT_FALSE(view->bSeqTimerRun);
}

TEST_F(Sequence, FromASplitChannelOneAfterATenthThenAlternates) {
    view->displayMode = 4;
    view->startSequence(true);
    ASSERT_TRUE(view->bSeqTimerRun);
    clock.advance(99ms);
    EXPECT_TRUE(take().empty());
    clock.advance(1ms);
    EXPECT_EQ(take(), std::vector<int>{0});
    shows(1);
    view->displayMode = 1;
    clock.advance(3499ms);  // seqTime 3: a dwell of 3.5 s
    EXPECT_TRUE(take().empty());
    clock.advance(1ms);
    EXPECT_EQ(take(), std::vector<int>{2});  // channel 2 is lost: channel 3
    shows(3);
    clock.advance(3500ms);
    EXPECT_EQ(take(), std::vector<int>{0});  // 4 is lost: round to 1
}

TEST_F(Sequence, FromSingleViewTheFirstStepWaitsTheDwell) {
    host->seq = 5;
    shows(1);
    view->startSequence(true);
    clock.advance(5499ms);
    EXPECT_TRUE(take().empty());
    clock.advance(1ms);
    EXPECT_EQ(take(), std::vector<int>{2});
}

TEST_F(Sequence, CovertChannelsOnlyWhenUnlocked) {
    make(3, {});
    table[1].osdStatus = decode::kOsdCovered;
    shows(1);
    view->startSequence(true);
    clock.advance(3500ms);
    EXPECT_EQ(take(), std::vector<int>{2});
    view->pCurrentLiveInfo()->ch[0].bCovertUnlock = 1;
    shows(1);
    clock.advance(3500ms);
    EXPECT_EQ(take(), std::vector<int>{1});
}

TEST_F(Sequence, RandomStartsAndStopsNeverLeaveTwoTimers) {
    std::mt19937 random(35);
    std::vector<std::shared_ptr<kit::Timer>> seen;  // every sequence timer made
    for (int i = 0; i < 1000; ++i) {
        switch (random() % 4) {
        case 0: view->startSequence(true); break;
        case 1: view->startSequence(false); break;
        case 2: VideoViewController::invalidateTimer(view->seqTimer, view->bSeqTimerRun); break;
        case 3: clock.advance(std::chrono::milliseconds(random() % 4000)); break;
        }
        if (view->seqTimer && (seen.empty() || seen.back() != view->seqTimer)) seen.push_back(view->seqTimer);
        int valid = 0;
        for (const auto& t : seen) valid += t->isValid();
        ASSERT_EQ(valid, view->bSeqTimerRun ? 1 : 0) << "step " << i;
    }
    take();
}

// The playback clock: one second a second while the stream brings no frames, on the requested
// day only; it stops at midnight.
struct PlaybackClock : Sequence {
    struct Screen : liveview::RTSPPlaybackHost {
        void updateRtspPlayTime(const std::string& time) override { shown.push_back(time); }
        std::vector<std::string> shown;
    };
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    void SetUp() override {
        Sequence::SetUp();
        view->setBRTSPPlaybackMode(true);
        view->setRTSPPlaybackHost(screen);
        liveview::g_rtsp_pb_info.with([](liveview::RTSPPlaybackInfo& s) {
            s = {};
            s.bVlossOrVLock = true;
            s.year = s.reqYear = 2024;
            s.month = s.reqMonth = 3;
            s.day = s.reqDay = 5;
            s.hour = 23;
            s.minute = 59;
            s.second = 58;
        });
    }
    void TearDown() override {
        view->closeRtspTimer();
        liveview::g_rtsp_pb_info.with([](liveview::RTSPPlaybackInfo& s) { s = {}; });
        Sequence::TearDown();
    }
};

TEST_F(PlaybackClock, RunsOnTheRequestedDayAndStopsAtMidnight) {
    view->createRtspTimer();
    view->createRtspTimer();  // running: not made again
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(screen->shown.empty());
    clock.advance(std::chrono::milliseconds(1));
    clock.advance(std::chrono::seconds(1));
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(screen->shown, (std::vector<std::string>{"2024/03/05 23:59:59", "2024/03/06 00:00:00"}));
    const auto s = liveview::g_rtsp_pb_info.get();
    EXPECT_EQ(std::tie(s.day, s.hour, s.minute, s.second), std::make_tuple(int16_t(6), int16_t(0), int16_t(0), int16_t(0)));
    // Frames again: the clock stops.
    view->closeRtspTimer();
    EXPECT_FALSE(view->bRTSPPlayTimerRun);
}

TEST_F(PlaybackClock, OnlyWhileTheStreamBringsNoFramesAndInPlayback) {
    liveview::g_rtsp_pb_info.with([](liveview::RTSPPlaybackInfo& s) { s.bVlossOrVLock = false; });
    view->createRtspTimer();
    EXPECT_FALSE(view->bRTSPPlayTimerRun);
    liveview::g_rtsp_pb_info.with([](liveview::RTSPPlaybackInfo& s) { s.bVlossOrVLock = true; });
    view->createRtspTimer();
    view->setBRTSPPlaybackMode(false);
    clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(screen->shown.empty());
}

TEST(PlayClock, AdvancesByTheCalendar) {
    struct Case {
        int y, mo, d, h, mi, s;
        const char* shown;  // "" none
    };
    const Case cases[] = {
        {2024, 2, 28, 23, 59, 59, "2024/02/29 00:00:00"},
        {2023, 12, 31, 10, 20, 30, "2023/12/31 10:20:31"},
        {2023, 2, 30, 0, 0, 0, ""},  // not a date
    };
    for (const Case& c : cases) {
        liveview::RTSPPlaybackInfo s;
        s.year = s.reqYear = int16_t(c.y);
        s.month = s.reqMonth = int16_t(c.mo);
        s.day = s.reqDay = int16_t(c.d);
        s.hour = int16_t(c.h);
        s.minute = int16_t(c.mi);
        s.second = int16_t(c.s);
        EXPECT_EQ(liveview::advancePlayClock(s), c.shown) << c.y << "/" << c.mo << "/" << c.d;
    }
    // Off the requested day nothing moves.
    liveview::RTSPPlaybackInfo off;
    off.year = 2024, off.month = 3, off.day = 6, off.reqYear = 2024, off.reqMonth = 3, off.reqDay = 5;
    EXPECT_EQ(liveview::advancePlayClock(off), "");
    EXPECT_EQ(off.second, 0);
}

// The push registration: once, half a second after the login of a device with notifications
// on while the application holds a token; a tunnel device's at its first picture instead.
TEST(PushTimer, RegistersOnceAfterTheLoginOrATunnelsFirstPicture) {
    struct PushHost : RecordingHost {
        bool hasPushToken() const override { return token; }
        void iphoneConnectCGIThread() override { ++registrations; }
        bool token = true;
        int registrations = 0;
    };
    struct Case {
        const char* name;
        int connectMethod, pushNotify;
        bool token, firstPicture;
        int want;
    } cases[] = {
        {"direct, video push", 0, 1, true, false, 1},
        {"direct, status push", 0, 2, true, false, 1},
        {"notifications off", 0, 0, true, false, 0},
        {"no token", 0, 1, false, false, 0},
        {"tunnel before its picture", 3, 1, true, false, 0},
        {"tunnel at its first picture", 3, 1, true, true, 1},
        {"direct: the first picture adds none", 0, 1, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::TestClock clock;
        auto host = std::make_shared<PushHost>();
        host->token = c.token;
        DecodeTable table;
        auto view = std::make_shared<VideoViewController>(host, table.records.get());
        auto item = makeDevice("Camera");
        item->connectMethod = uint8_t(c.connectMethod);
        item->pushNotify = c.pushNotify;
        view->setCurAddrItem(item);
        view->externInit();
        view->createTimer(1);
        view->createTimer(1);  // a second login completion makes no second timer
        if (c.firstPicture) view->GetFirstFrameHandle(nullptr);
        clock.advance(400ms);
        EXPECT_EQ(host->registrations, 0);
        clock.advance(200ms);
        EXPECT_EQ(host->registrations, c.want);
        EXPECT_FALSE(view->bPushTimeRun);
        clock.advance(60s);  // one-shot
        EXPECT_EQ(host->registrations, c.want);
        view->stopRelogin();
        kit::RunLoop::main().runUntilIdle();
    }
}

}  // namespace
