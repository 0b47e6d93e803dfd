// Pacing and speed feedback of download-control downloads: the pure rules, and the download
// thread against devsim's recorder keeping to them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "playback/engine/DownloadPacing.h"
#include "playback/engine/SessionLink.h"
#include "playback/engine/ZKVPBEngine.h"
#include "stream/readers/ZkvRecord.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/DevSim.h"

namespace {

using ZKVPB::PacingLeadMs;
using ZKVPB::PacingSleepMs;

// Two tables check two pure functions. The first maps a play mode and a channel count to the lead,
// in milliseconds, that a download may have over the picture shown; 0 marks a mode without pacing.
// The second checks the sleep worked out from it: frame time minus shown time minus lead, held
// between 0 and 300.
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
    // The rows use one channel. Mode 1 allows 1200 ms, so a frame at 11300 with 10000 shown sleeps
    // 11300 - 10000 - 1200 = 100, and one at 20000 is 8800 past the lead and is cut to 300. The
    // times are unsigned: a frame at 9000, behind the picture at 10000, must give 0 and not a
    // wrapped difference that lands on the cap.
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
        // The step at i = 0 sets the reference, so i = 21 is the 21st rise, at a lead of 10000 +
        // 21 * 100 = 12100; 12100 / 2000 is 6 in whole numbers, sent as -6.
        for (int i = 0; i < 22 && sent.empty(); ++i, lead += 100) sent = f.step(lead);
        EXPECT_EQ(sent, std::vector<int>{-6}) << "at a lead of 12,100 ms";
    }
    {
        // A shrinking lead: the 16th fall sends +min(L / 2000, 20).
        ZKVPB::SpeedFeedback f;
        std::vector<int> sent;
        int64_t lead = 19000;
        int steps = 0;
        // The 16th fall is the call at steps = 16, where the lead is 19000 - 1600 = 17400 and
        // 17400 / 2000 gives 8. The loop header raises steps once more before it sees the send,
        // hence 17 below.
        for (; steps < 20 && sent.empty(); ++steps, lead -= 100) sent = f.step(lead);
        EXPECT_EQ(steps, 17) << "the first lead only sets the reference";
        EXPECT_EQ(sent, std::vector<int>{8});
    }
    {
        // Small changes wear the trend down one step at a time.
        ZKVPB::SpeedFeedback f;
        // Fifteen leads from 5000 to 6400 are 14 rises, short of the 21 that send. Holding 6400
        // for 30 more frames must stay silent too: the trend already built up may not fire late.
        for (int i = 0; i < 15; ++i) EXPECT_TRUE(f.step(5000 + 100 * i).empty());
        for (int i = 0; i < 30; ++i) EXPECT_TRUE(f.step(6400).empty()) << i;
    }
    {
        // A steady lead of 25 s: every 20th frame sends -10; one under 1 s: every 10th sends +3.
        ZKVPB::SpeedFeedback far, near;
        int farSends = 0, nearSends = 0;
        for (int i = 0; i < 40; ++i) {
            // A steady lead has fixed steps of its own: the trend's formula would give 12 at
            // 25000, yet -10 is expected. Forty calls make 40 / 20 = 2 sends for the far lead and
            // 40 / 10 = 4 for the near one.
            for (int v : far.step(25000)) farSends += v == -10;
            for (int v : near.step(500)) nearSends += v == 3;
        }
        EXPECT_EQ(farSends, 2);
        EXPECT_EQ(nearSends, 4);
    }
}

TEST(DownloadPacing, OnlyAPlayedChannelOfTheModeShownIsPaced) {
    struct Case {
        const char* what;
        ZKVPB::PacedFrame frame;
        uint32_t sleep;
    };
    // The picture shown is fixed at 10000, so a row's lead is its last argument minus 10000.
    auto frame = [](uint32_t methodVer, bool played, int mode, int shownMode, int channels, uint32_t t) {
        ZKVPB::PacedFrame f;
        f.methodVer = methodVer;
        f.channelPlayed = played;
        f.playMode = mode;
        f.shownMode = shownMode;
        f.channels = channels;
        f.frameTime = t;
        f.shownTime = 10000;
        return f;
    };
    // The first row sleeps 11400 - 10000 - 1200 = 200; the next two change one input each and must
    // drop to 0. The row with mode 6 over shown mode 1 is 10000 ms ahead and would reach the cap
    // if the modes agreed.
    const Case cases[] = {
        {"normal play, 200 ms past the lead", frame(2, true, 1, 1, 1, 11400), 200},
        {"DownloadMethodVer 1 steers by speed instead", frame(1, true, 1, 1, 1, 11400), 0},
        {"a channel not played", frame(2, false, 1, 1, 1, 11400), 0},
        {"the pin still shows the mode before", frame(2, true, 6, 1, 1, 20000), 0},
        {"fast forward: 4,800 ms lead", frame(2, true, 6, 6, 1, 14900), 100},
        {"slow play, 4 channels: 300 ms lead", frame(0, true, 10, 10, 4, 10350), 50},
        {"paused: no lead", frame(2, true, 2, 2, 1, 30000), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ZKVPB::DownloadPacingSleepMs(c.frame), c.sleep) << c.what;
}

// The video frame times of a recording, read back from its group index and first segment.
std::vector<uint32_t> recordedVideoTimes(const std::string& base) {
    std::vector<uint32_t> out;
    FILE* grp = std::fopen((base + ".grp").c_str(), "rb");
    FILE* zkv = std::fopen((base + ".zkv").c_str(), "rb");
    // A file that did not open gives an empty list, which the caller's check on the number of
    // times turns into a test failure.
    const auto head = grp ? ZKV::LoadGRPHead1(grp) : std::nullopt;
    if (head && zkv) {
        std::fseek(grp, long(head->recordsOffset), SEEK_SET);
        uint8_t bytes[ZKV::kZkvIndexRecordSize];
        // A read shorter than one whole record ends the walk. Each record's offset leads to a
        // packet header in the .zkv, and the header holds the time.
        while (std::fread(bytes, 1, sizeof bytes, grp) == sizeof bytes) {
            const ZKV::ZkvIndexRecord r = ZKV::decodeZkvIndexRecord(bytes);
            uint8_t header[ZKV::PB_MAX_H2_SIZE];
            std::fseek(zkv, long(r.offset), SEEK_SET);
            // The last packets may have fewer than PB_MAX_H2_SIZE bytes left in the file, so the
            // parser is given just the bytes that were read.
            const size_t got = std::fread(header, 1, sizeof header, zkv);
            const auto h = ZKV::parseZkvPacketHeader(std::span<const uint8_t>(header, got));
            if (h && h->isVideo()) out.push_back(h->timestamp);
        }
    }
    if (grp) std::fclose(grp);
    if (zkv) std::fclose(zkv);
    return out;
}

// Receives the session's messages through a static function, with the object itself passed as the
// user pointer. The flag is set by the callback and polled by the test, so both sides take the
// lock.
struct Ended {
    std::mutex lock;
    bool ended = false;
    static void message(int, int, const char* text, void* user) {
        auto* self = static_cast<Ended*>(user);
        std::lock_guard guard(self->lock);
        if (text && std::strstr(text, "Status=download_end")) self->ended = true;
    }
    bool done() {
        std::lock_guard guard(lock);
        return ended;
    }
};

// A download-control download whose pin shows a fixed picture: the thread sleeps exactly what
// the pacing rule gives for each recorded frame, or, with DownloadMethodVer 1, sends the speed
// changes the feedback gives instead of sleeping.
TEST(DownloadPacing, TheDownloadThreadKeepsToTheRules) {
    // At 10 pictures a second, 24 pictures give 23 rises of 100 ms, enough to get past the 21 that
    // a growing lead needs before the feedback sends.
    const auto& c = decode_test::clip("h264", 176, 144, 24);
    for (const int methodVer : {2, 1}) {
        SCOPED_TRACE(methodVer);
        testsupport::DevSim sim(
            R"({"listeners": [{"name": "http", "protocol": "device", "port": 0}], "http": {"routes": []},
              "recorder": {"user": "admin", "password": "admin123", "status_lines": false,
                "product": {"Product-Name": "NAS-8", "Product-ID": "NAS8"}, "video_sources": 8, "audio_sources": 0,
                "download_method_ver": )" + std::to_string(methodVer) + R"(,
                "download": {"form": "ok", "recording": {"framing": "rtp_ext", "codec": "h264", "video": ")" +
            c.path + R"(", "fps": 10, "start": 1704164645}}}})");
        ASSERT_TRUE(sim.ok()) << sim.error();
        const std::string dir = decode_test::tempDir() + "/pacing-" + std::to_string(methodVer);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Declared before the session, so it is destroyed after it and the callback's pointer
        // stays valid for the session's whole life.
        Ended ended;
        tagZKVPB_Init init{};
        init.messageCallback = &Ended::message;
        init.user = &ended;
        // Slot 17 (id 201): a session whose speed controls reach the device.
        CZKVcLoadPlayback session(17, 201, &init);
        // Must not be 0, which the rule takes as nothing shown yet and answers with no sleep. With
        // 1, the lead of a frame is its time minus 1.
        session.link->shownTime = 1;
        tagZKVPB_DL dl = enginetest::recorderBlock(sim.port());
        std::strncpy(dl.File, (dir + "/rec.zkv").c_str(), sizeof dl.File - 1);
        dl.HDDLimit = 1;
        dl.keepFile = 1;
        dl.downloadMethod = 1;
        dl.ch = "1";
        ASSERT_EQ(session.Run(&dl, 2), 1) << sim.log();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended.done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(ended.done());
        // Stop comes before the files and counters are read, so the download no longer changes
        // them.
        session.Stop();

        const auto times = recordedVideoTimes(dir + "/rec");
        ASSERT_GE(times.size(), 20u);
        uint64_t sleptMs = 0;
        uint32_t sleeps = 0;
        std::vector<int> sends;
        ZKVPB::SpeedFeedback feedback;
        // Replays the rules over the recorded times to get the expected totals. Mode, channels and
        // the played flag keep PacedFrame's defaults, so those must match what the session uses
        // for this download.
        for (const uint32_t t : times) {
            ZKVPB::PacedFrame f;
            f.methodVer = uint32_t(methodVer);
            f.frameTime = t;
            f.shownTime = 1;
            const uint32_t ms = ZKVPB::DownloadPacingSleepMs(f);
            sleptMs += ms;
            sleeps += ms != 0;
            if (methodVer == 1)
                for (int v : feedback.step(int64_t(t) - 1)) sends.push_back(v);
        }
        EXPECT_EQ(session.link->pacedMs.load(), sleptMs);
        EXPECT_EQ(session.link->pacedFrames.load(), sleeps);
        std::vector<int> sent;
        for (const std::string& request : sim.captured()) {
            const size_t at = request.find("Action=SpeedCtrl&adjust=");
            // The text searched for is 24 characters long, so the number starts at at + 24; atoi
            // reads the sign and digits and stops at whatever follows.
            if (at != std::string::npos) sent.push_back(std::atoi(request.c_str() + at + 24));
        }
        // Compares values and order. With DownloadMethodVer 2 the expected list is empty, so a
        // speed change sent there fails as well.
        EXPECT_EQ(sent, sends);
        if (methodVer == 1) EXPECT_FALSE(sent.empty()) << "the feedback steers the device";
        else EXPECT_GT(sleeps, 0u) << "a lead past the allowed one holds the download back";
        // A failed ASSERT returns before this line and leaves the recording in place for
        // inspection.
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
