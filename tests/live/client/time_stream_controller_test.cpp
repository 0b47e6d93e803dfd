// The frame pacer on the test clock: device time stamps become delivery times after the cache
// delay, time jumps restart the pacing, split modes do not run out of buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "live/client/frame_composer.h"
#include "live/client/time_stream_controller.h"

using live::TimeStreamController;
using namespace std::chrono_literals;

namespace {

struct Delivery {
    int channel;
    uint64_t pace;
    uint64_t at;  // wall ms of the program clock when the host got it
    uint32_t timeStamp;
    int sub;
    uint8_t queueDepth;
};

uint64_t wallMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(compat::clock().wallNow().time_since_epoch()).count());
}

// A pacer on a manual clock, with a host that records what it gets.
class Pacer : public ::testing::Test {
protected:
    compat::ManualClock clock_;
    compat::ScopedClock scoped_{clock_};
    std::mutex mutex_;
    std::vector<Delivery> delivered_;
    std::vector<int> events_;
    std::unique_ptr<TimeStreamController> pacer_;
    std::atomic<bool> stopped_{false};  // the pacer was stopped: nobody waits on the clock any more
    std::vector<uint8_t> bytes_ = std::vector<uint8_t>(2000, 0x5A);

    static int onVideo(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* f, void* user) {
        auto* self = static_cast<Pacer*>(user);
        std::lock_guard lock(self->mutex_);
        self->delivered_.push_back(
            Delivery{channel, f->pace_time, wallMs(), f->dwTimeStamp, f->bMultiSubChannel, f->queue_depth});
        return 0;
    }
    static int onEvent(int channel, int code, void* data, void* user) {
        auto* self = static_cast<Pacer*>(user);
        std::lock_guard lock(self->mutex_);
        self->events_.push_back(code);
        return 0;
    }

    void make(int cacheMs) {
        live_callbacks host{};
        host.video = onVideo;
        host.on_event = onEvent;
        host.user_data = this;
        pacer_ = std::make_unique<TimeStreamController>();
        pacer_->init(&host, cacheMs);
        ASSERT_TRUE(pacer_->memInitOK());
    }

    void TearDown() override { pacer_.reset(); }

    // What the live client's event loop does with a frame.
    void feed(int channel, uint32_t timeStamp, int sub = 0, uint32_t length = 1000) {
        ZKV::_tagZKV_BITSTREAM_PROPERTIES f{};
        if (length > bytes_.size()) bytes_.resize(length, 0x5A);
        f.pData = bytes_.data();
        f.dwFrameLen = length;
        f.dwTimeStamp = timeStamp;
        f.bMultiSubChannel = static_cast<uint8_t>(sub);
        live_callbacks cb{};
        pacer_->getCallback(&cb);
        cb.video(channel, &f, cb.user_data);
    }

    // Moves the clock 1 ms at a time, giving the compose thread its turn after each step. With
    // `due` (frames that must have been delivered by a wall time) it also waits, in real time
    // and bounded, for those: a loaded machine then cannot make a release look late.
    void advance(int ms, const std::function<size_t(uint64_t)>& due = {}) {
        for (int i = 0; i < ms; ++i) {
            clock_.advance(1ms);
            std::this_thread::sleep_for(150us);
            auto until = std::chrono::steady_clock::now() + 2s;
            while (!stopped_ && clock_.waiterCount() == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(50us);
            if (!due) continue;
            const size_t want = due(wallMs());
            until = std::chrono::steady_clock::now() + 1s;
            while (!stopped_ && deliveredCount() < want && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(50us);
        }
    }

    size_t deliveredCount() {
        std::lock_guard lock(mutex_);
        return delivered_.size();
    }

    // Waits (real time) until the compose thread has taken the frames into its queues.
    bool queuedEventually(int channel, int count) {
        auto until = std::chrono::steady_clock::now() + 2s;
        while (pacer_->getQueueNum(channel) != count) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    std::vector<Delivery> delivered() {
        std::lock_guard lock(mutex_);
        return delivered_;
    }

    // Feeds on a thread of its own, so that a pacer that runs out of buffers shows up as a
    // failure rather than a hang: stopping the pacer ends a wait for a buffer.
    bool feedsWithin(std::function<void()> feeding, std::chrono::seconds limit) {
        std::promise<void> finished;
        auto done = finished.get_future();
        std::thread feeder([&] {
            feeding();
            finished.set_value();
        });
        const bool ok = done.wait_for(limit) == std::future_status::ready;
        if (!ok) {
            stopped_ = true;
            pacer_->stop();
        }
        feeder.join();
        return ok;
    }
};

// How late the compose thread may see the clock it is woken by (it runs in real time beside it).
constexpr uint64_t kLag = 25;

TEST_F(Pacer, FortyMillisecondStepsAreReleasedFortyMillisecondsApartAfterTheStartDelay) {
    make(1000);
    pacer_->attach(1, 0, 0, 0);
    const uint64_t start = wallMs();
    constexpr int kFrames = 60;
    int fed = 0;
    auto due = [&](uint64_t now) { return now < start + 1000 ? 0 : std::min<size_t>(fed, (now - start - 1000) / 40 + 1); };
    for (int i = 0; i < kFrames; ++i) {
        feed(1, 5000 + 40 * static_cast<uint32_t>(i));
        ++fed;
        advance(40, due);
    }
    advance(1100, due);
    std::vector<Delivery> d = delivered();
    ASSERT_EQ(d.size(), static_cast<size_t>(kFrames));
    // The first frame is due one cache later; each one 40 ms after the one before.
    EXPECT_EQ(d[0].pace, start + 1000);
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d[i].timeStamp, 5000u + 40 * static_cast<uint32_t>(i));
        EXPECT_EQ(d[i].pace, start + 1000 + 40 * static_cast<uint64_t>(i));
        EXPECT_GE(d[i].at, d[i].pace) << "released early";
        EXPECT_LE(d[i].at, d[i].pace + kLag) << "released late";
    }
    EXPECT_EQ(pacer_->getQueueNum(1), 0);
    EXPECT_EQ(pacer_->getQueueNum(0), 0);
}

TEST_F(Pacer, AFifteenSecondJumpFlushesTheQueueAndRestartsAfterTheStartDelay) {
    make(1000);
    pacer_->attach(2, 0, 0, 0);
    const uint64_t start = wallMs();
    int fed = 0;
    // Frames are due one cache after the first, 40 ms apart.
    auto dueFrom = [&](uint64_t first, int count, uint64_t now) {
        return now < first + 1000 ? 0 : std::min<size_t>(count, (now - first - 1000) / 40 + 1);
    };
    for (int i = 0; i < 40; ++i) {
        feed(2, 40 + 40 * static_cast<uint32_t>(i));  // 0 would mean "no time stamp"
        ++fed;
        advance(40, [&](uint64_t now) { return dueFrom(start, fed, now); });
    }
    // 1.6 s in: frames of the last second are still waiting.
    const size_t before = delivered().size();
    ASSERT_GT(pacer_->getQueueNum(2), 20);
    const uint64_t jumpAt = wallMs();
    const uint32_t jumped = 40 * 40 + 15000;
    fed = 0;
    // The jump flushes the 40 frames before it and the jumped one.
    auto afterJump = [&](uint64_t now) { return 40 + std::max<size_t>(1, dueFrom(jumpAt, fed, now)); };
    for (int i = 0; i < 40; ++i) {
        feed(2, jumped + 40 * static_cast<uint32_t>(i));
        ++fed;
        advance(40, afterJump);
    }
    advance(1100, afterJump);
    std::vector<Delivery> d = delivered();
    ASSERT_EQ(d.size(), 80u);
    // What waited when the jump came goes out at once, the jumped frame with it.
    for (size_t i = before; i <= 40; ++i) EXPECT_LE(d[i].at, jumpAt + kLag) << "frame " << i << " was not flushed";
    // The jumped frame restarts the pacing one start delay later, and the others follow it.
    EXPECT_EQ(d[40].timeStamp, jumped);
    EXPECT_EQ(d[40].pace, jumpAt + 1000);
    for (size_t i = 41; i < 80; ++i) {
        EXPECT_EQ(d[i].pace, d[40].pace + 40 * (i - 40)) << "frame " << i;
        EXPECT_GE(d[i].at, d[i].pace);
        EXPECT_LE(d[i].at, d[i].pace + kLag);
    }
}

TEST_F(Pacer, AThousandSplitModeFramesDoNotExhaustTheBuffers) {
    make(200);
    pacer_->attach(3, 1, 0, 0);  // four sub-channels
    // Sub-channels 0..4 in turn: 0 is the combined stream's own, which no sub-channel serves.
    const bool ok = feedsWithin(
        [&] {
            uint32_t ts[5] = {};
            for (int i = 0; i < 1000; ++i) {
                const int sub = i % 5;
                feed(3, ts[sub] += 40, sub);
                advance(8);
            }
        },
        30s);
    ASSERT_TRUE(ok) << "the stream callback blocked: compose buffers ran out";
    advance(400);
    std::vector<Delivery> d = delivered();
    EXPECT_EQ(d.size(), 800u);  // every frame of sub-channels 1..4
    for (const Delivery& x : d) EXPECT_NE(x.sub, 0);
    EXPECT_EQ(pacer_->getQueueNum(3), 0);
}

TEST_F(Pacer, FramesOfUnknownSubChannelsAndDetachedChannelsAreDropped) {
    make(500);
    pacer_->attach(4, 1, 0, 0);
    {
        compat::LogCapture log;
        feed(4, 40, 5);  // cut mode 1 has four sub-channels
        EXPECT_TRUE(log.contains("??Render(CH4): cancel 1"));
    }
    feed(5, 40);  // never attached
    advance(600);
    EXPECT_TRUE(delivered().empty());

    // Channel 32 like any other: frames queued when it is detached are dropped, not delivered.
    pacer_->attach(32, 0, 0, 0);
    feed(32, 40);
    feed(32, 80);
    EXPECT_TRUE(queuedEventually(32, 2));
    pacer_->unAttach(32);
    feed(32, 120);
    advance(600);
    EXPECT_TRUE(delivered().empty());
    EXPECT_EQ(pacer_->getQueueNum(32), 0);
}

TEST_F(Pacer, AFrameWithoutAPoolBlockIsReportedAndItsBufferReturned) {
    make(60000);  // nothing is due while the test runs
    pacer_->attach(6, 0, 0, 0);
    feed(6, 40);
    feed(6, 80, 0, live::kMaxVideoFrameBufferSize + 1);  // above the largest pool class
    {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(events_, std::vector<int>{ZKV_CALLBACK_NO_MEMORY});
    }
    // The other 199 buffers are all still there.
    EXPECT_TRUE(feedsWithin(
        [&] {
            for (int i = 0; i < 199; ++i) feed(6, 120 + 40 * static_cast<uint32_t>(i));
        },
        10s));
    EXPECT_TRUE(queuedEventually(6, 200)) << pacer_->getQueueNum(6);
}

TEST(PacerTables, SplitModesAndPoolClasses) {
    struct Mode {
        int cutMode, largest, delay;
    } modes[] = {{0, 16, 1200}, {1, 4, 300}, {2, 6, 200}, {3, 8, 150}, {4, 9, 133},
                 {5, 12, 100},  {6, 16, 75}, {7, 36, 300}, {8, 64, 300}, {9, 4, 300}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.cutMode);
        EXPECT_EQ(live::PacerLargestSubChannel(m.cutMode), m.largest);
        EXPECT_EQ(live::PacerStartDelay(m.cutMode, 1200), m.delay);
    }
    struct Request {
        size_t size, lands;
    } requests[] = {{1, 128},           {128, 128},          {129, 256},         {897, 1024},
                    {15 * 1024 + 1, 16 * 1024}, {20 * 1024 + 1, 25 * 1024}, {600 * 1024, 600 * 1024},
                    {600 * 1024 + 1, 800 * 1024}, {2 * 1024 * 1024 + 1, 3 * 1024 * 1024},
                    {live::kMaxVideoFrameBufferSize, live::kMaxVideoFrameBufferSize},
                    {live::kMaxVideoFrameBufferSize + 1, 0}};
    for (const Request& r : requests) EXPECT_EQ(live::size_class_pool::classSize(r.size), r.lands) << r.size;

    live::size_class_pool pool;
    ASSERT_TRUE(pool.ok());
    uint8_t* a = pool.get(100 * 1024);
    ASSERT_NE(a, nullptr);
    pool.release(a);
    EXPECT_EQ(pool.get(90 * 1024 + 1), a) << "a released block is used again";
    EXPECT_EQ(pool.get(live::kMaxVideoFrameBufferSize + 1), nullptr);
    // A 4K key picture's block.
    uint8_t* large = pool.get(1536 * 1024 + 1);
    ASSERT_NE(large, nullptr);
    std::memset(large, 0x5A, 2 * 1024 * 1024);
    pool.release(large);
}

}  // namespace
