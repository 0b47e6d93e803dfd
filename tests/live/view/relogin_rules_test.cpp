// The relogin's paths, channel lists and masks as tables, and the relogin worker's queue with a
// host that records what it is asked to do.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/MultiItem.h"
#include "live/view/ReloginObj.h"
#include "live/view/ReloginRules.h"

using namespace liveview;

// Each row fixes one rule of precedence. Face detection drops the audio prefix even with audio
// code 3, giving video/profile3, while resolution 3 adds "/mobile" to an NVR path and 7 leaves it
// bare.
TEST(ReloginRules, StreamPaths) {
    struct Case {
        const char* name;
        StreamPathEntry e;
        bool face;
        int audio, videoCH;
        // The path in use before the relogin. Most rows pass "x" to show that it has no influence;
        // it matters to the independent-resolution rows, where only its last part is replaced, and
        // to other devices, which keep it whole.
        const char* current;
        const char* path;
    } cases[] = {
        {"profile device", {.supportProfile = true, .profileIndex = 2}, false, 1, 1, "x", "video/profile2"},
        {"profile device with audio", {.supportProfile = true, .profileIndex = 2}, false, 3, 1, "x", "video_audio/profile2"},
        {"profile device detecting faces", {.supportProfile = true, .profileIndex = 2}, true, 3, 1, "x", "video/profile3"},
        {"NVR mobile stream", {.webServerID = 98, .resolution = 3}, false, 1, 4, "x", "video/ch4/mobile"},
        {"NVR full stream", {.webServerID = 98, .resolution = 7}, false, 1, 4, "x", "video/ch4"},
        {"NVR with audio of its own channel", {.webServerID = 98, .resolution = 3}, false, 3, 4, "x", "video_audio/ch4_ch4/mobile"},
        {"NVR with an audio channel", {.webServerID = 98, .resolution = 7, .audioActiveCH = 2}, false, 3, 4, "x",
         "video_audio/ch4_ch2"},
        {"independent resolution", {.resIndependent = true, .resolution = 15}, false, 1, 1, "live/main/vga",
         "live/main/hd1080p"},
        {"independent resolution already named", {.resIndependent = true, .resolution = 15}, false, 1, 1,
         "live/hd1080p", "live/hd1080p"},
        {"other devices keep the path", {.webServerID = 40}, false, 3, 1, "h264/ch1", "h264/ch1"},
    };
    for (const Case& c : cases) EXPECT_EQ(reloginStreamPath(c.e, c.face, c.audio, c.videoCH, c.current), c.path) << c.name;
}

// Mask bits count from 0 and channel numbers from 1, so bit 8 becomes channel 9. In single mode
// the recorded channels come first, in rising order, and the channel shown goes last.
TEST(ReloginRules, ChannelListsAboveSixteenChannels) {
    EXPECT_EQ(composeSingleModeChannels(0, 5), "5");
    EXPECT_EQ(composeSingleModeChannels((1ull << 1) | (1ull << 8), 5), "2 9 5");
    EXPECT_EQ(composeSingleModeChannels((1ull << 4) | (1ull << 8), 5), "5 9") << "the channel shown is recorded";
    // The top bit of the mask is channel 64, which is why the constants are unsigned 64-bit:
    // shifting a plain int this far is undefined.
    EXPECT_EQ(composeSingleModeChannels(1ull << 63, 17), "64 17");

    // The split's list arrives with commas and leaves with spaces; recorded channels that it lacks
    // are appended.
    EXPECT_EQ(composeCutModeChannels("17,18,19,20", 0), "17 18 19 20");
    EXPECT_EQ(composeCutModeChannels("17,18,19,20", (1ull << 17) | (1ull << 1)), "17 18 19 20 2")
        << "channel 18 is listed, 2 is recorded";
    EXPECT_EQ(composeCutModeChannels("17,18", 1ull << 0), "17 18 1") << "1 is not 17's digit";
    // With an empty split list the separator before the appended channel remains, so the result
    // starts with a space.
    EXPECT_EQ(composeCutModeChannels("", 1ull << 4), " 5");
}

TEST(ReloginRules, ChannelMasksAndAudio) {
    // A split larger than the device is cut to the channels that exist: two channels give 0b11,
    // and eight in a 9-split give 255.
    EXPECT_EQ(tileSplitChannelMask(4, 2, 0x1, 0), 3);
    EXPECT_EQ(tileSplitChannelMask(9, 8, 0x1, 0), 255);
    EXPECT_EQ(splitChannelMask(9, 8, 0xF, 0), 255);
    // With 16 channels the two masks are combined: 0xF0 and 0x100 give 0x1F0.
    EXPECT_EQ(splitChannelMask(4, 16, 0xF0, 0x100), 0x1F0);
    EXPECT_EQ(splitChannelMask(4, 2, 0x3, 0), 3) << "the phone has no 2-channel special case";
    // Channel 1 is bit 0, so 0x6 becomes 0x7.
    EXPECT_EQ(singleChannelMask(0x6, 1), 0x7);
    EXPECT_EQ(singleChannelMask(0x6, 0), 0x6) << "an NVR's channel 0 adds no bit";
    // Either flag alone is enough for code 3, the code that selects the video_audio paths in the
    // table above.
    EXPECT_EQ(reloginAudioCode(false, false), 1);
    EXPECT_EQ(reloginAudioCode(true, false), 3);
    EXPECT_EQ(reloginAudioCode(false, true), 3);
    EXPECT_EQ(addLoginDisplayChannel("", 3), "3");
    EXPECT_EQ(addLoginDisplayChannel("1 2", 3), "1 2 3");
}

// The "video_ch" list a login sends keeps the recording channels in the stream.
TEST(ReloginRules, RecordingChannelsStayInTheChannelList) {
    struct Case {
        const char* list;
        uint32_t recordCHMask;
        // Bit n stands for channel n + 1, as elsewhere: 0b10001 is channels 1 and 5, so the list
        // "2 5" gains only the 1.
        uint64_t recordingTiles;
        const char* kept;
    } cases[] = {
        {"1", 0b11, 0b11, "1 2"},        // channel 2 records too
        {"2 1", 0b1, 0b1, "1 2"},        // rewritten in order
        {"1 2", 0b11, 0b11, "1 2"},      // exactly the recording ones: unchanged
        {"2 1", 0b11, 0b11, "2 1"},      // the same set in another order stands
        {"5", 0, 0, "5"},                // nothing records
        {"2 5", 0, 0b10001, "2 5 1"},    // more than 16 channels: recording tiles appended
        {"3", 0, uint64_t(1) << 40, "3 41"},
    };
    for (const Case& c : cases) {
        // handleRecordCH edits the string in place, so each row works on its own copy.
        std::string list = c.list;
        handleRecordCH(list, c.recordCHMask, c.recordingTiles);
        EXPECT_EQ(list, c.kept) << c.list;
    }
}

namespace {

// Records each relogin; the first one can be held until the test lets it go.
class RecordingHost : public ReloginWorkerHost {
public:
    // Runs on the worker's thread. The call is recorded before it waits, so a test can see that it
    // has started while it is still held. Waiting releases the mutex, so a second overlapping call
    // could enter and raise maxInside_. A null target is recorded as 0.
    void reloginOne(const std::shared_ptr<MultiSubItem>& target, const std::atomic<bool>&) override {
        std::unique_lock lock(mutex_);
        ++inside_;
        maxInside_ = std::max(maxInside_, inside_);
        order_.push_back(target ? target->subCH.load() : 0);
        changed_.notify_all();
        changed_.wait(lock, [&] { return !hold_; });
        --inside_;
    }
    void hold(bool on) {
        std::lock_guard lock(mutex_);
        hold_ = on;
        changed_.notify_all();
    }
    // Counts calls begun since the host was made, not calls finished; returns false if the count
    // isn't reached within five seconds.
    bool waitForCalls(size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return order_.size() >= n; });
    }
    std::vector<int> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }
    int maxInside() {
        std::lock_guard lock(mutex_);
        return maxInside_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_ = false;
    int inside_ = 0, maxInside_ = 0;
    std::vector<int> order_;
};

std::shared_ptr<MultiSubItem> tile(int subCH) {
    auto t = std::make_shared<MultiSubItem>();
    t->subCH = uint8_t(subCH);
    return t;
}

// Polls for at most 500 × 10 ms, about five seconds, then joins the worker before reading the flag
// again.
bool waitIdle(ReloginObj& r) {
    for (int i = 0; i < 500 && r.bReloginThreadRun; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    r.joinWorker();
    return !r.bReloginThreadRun;
}

}  // namespace

TEST(ReloginWorker, QueuedTilesRunInOrderOneAtATimeAndQueuedLaterJoinTheSameWorker) {
    RecordingHost host;
    // The worker calls the host through this pointer. Declared after the host, the relogin object
    // is destroyed before it.
    ReloginObj relogin(&host);
    // Single mode is the default and queues nothing, so the queue tests must switch it off first.
    relogin.bSingleLoginMode = false;
    // Holding before the start pins the worker inside tile 1, so tiles 2 and 3 are certain to be
    // queued behind it.
    host.hold(true);
    relogin.startRelogin(tile(1));
    ASSERT_TRUE(host.waitForCalls(1));
    relogin.startRelogin(tile(2));  // queued while the worker is busy with 1
    relogin.startRelogin(tile(3));
    EXPECT_TRUE(relogin.bReloginThreadRun);
    host.hold(false);
    ASSERT_TRUE(host.waitForCalls(3));
    ASSERT_TRUE(waitIdle(relogin));
    EXPECT_EQ(host.order(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(host.maxInside(), 1);
    EXPECT_EQ(relogin.queued(), 0u);

    // An empty queue ended the worker; a new target starts another.
    relogin.startRelogin(tile(4));
    // The count is cumulative: three earlier calls plus this one.
    ASSERT_TRUE(host.waitForCalls(4));
    EXPECT_TRUE(waitIdle(relogin));
}

TEST(ReloginWorker, SingleModeRelogsTheDeviceOnceAndStopEmptiesTheQueue) {
    RecordingHost host;
    {
        ReloginObj relogin(&host);
        relogin.startRelogin(tile(7));  // single mode queues nothing
        ASSERT_TRUE(host.waitForCalls(1));
        ASSERT_TRUE(waitIdle(relogin));
        // The 0 shows that the host received a null target, although tile 7 was passed in.
        EXPECT_EQ(host.order(), std::vector<int>{0});
        EXPECT_EQ(relogin.queued(), 0u);
    }
    RecordingHost held;
    ReloginObj relogin(&held);
    relogin.bSingleLoginMode = false;
    held.hold(true);
    relogin.startRelogin(tile(1));
    ASSERT_TRUE(held.waitForCalls(1));
    relogin.startRelogin(tile(2));
    // Stop comes while tile 1 is still held. Releasing the hold first could let the worker take
    // tile 2 before it saw the stop.
    relogin.stopRelogin();
    held.hold(false);
    ASSERT_TRUE(waitIdle(relogin));
    EXPECT_EQ(held.order(), std::vector<int>{1}) << "a stopped worker takes no further target";
    EXPECT_EQ(relogin.queued(), 0u);
}

// The single device's pass stopped before it began (here while full logins still run) is
// reported, so the view can end the device's relogin state; a pass that ran is not.
TEST(ReloginWorker, ASinglePassStoppedBeforeItBeganIsReported) {
    class Host : public RecordingHost {
    public:
        int multiLoginThreadCount() const override { return busy ? 1 : 0; }
        void reloginNotRun() override { ++notRun; }
        // Atomic because the test and the worker's thread both use these members without a lock.
        std::atomic<bool> busy{false};
        std::atomic<int> notRun{0};
    };
    Host waiting;
    // Must be set before the start, or the pass could begin and the case would not be tested.
    waiting.busy = true;
    {
        ReloginObj relogin(&waiting);
        relogin.startRelogin(std::shared_ptr<MultiSubItem>());
        relogin.stopRelogin();
        ASSERT_TRUE(waitIdle(relogin));
    }
    EXPECT_TRUE(waiting.order().empty());
    EXPECT_EQ(waiting.notRun.load(), 1);

    Host ran;
    ReloginObj relogin(&ran);
    relogin.startRelogin(std::shared_ptr<MultiSubItem>());
    // Makes sure the pass has begun before the stop, which separates this half from the one above.
    ASSERT_TRUE(ran.waitForCalls(1));
    relogin.stopRelogin();
    ASSERT_TRUE(waitIdle(relogin));
    EXPECT_EQ(ran.notRun.load(), 0);
}

TEST(ReloginWorker, TargetsQueuedWhileWorkersEndAreNeverLost) {
    RecordingHost host;
    ReloginObj relogin(&host);
    relogin.bSingleLoginMode = false;
    // The numbers stay below 256 because subCH is stored as a uint8_t.
    for (int i = 1; i <= 200; ++i) {
        relogin.startRelogin(tile(i % 250));
        // Yielding at every seventh target gives the worker a chance to drain the queue and end,
        // so later starts can land just as it finishes.
        if (i % 7 == 0) std::this_thread::yield();
    }
    ASSERT_TRUE(host.waitForCalls(200));
    EXPECT_TRUE(waitIdle(relogin));
    // waitForCalls accepts more than 200 calls, so the exact size also catches a target run twice.
    EXPECT_EQ(host.order().size(), 200u);
}
