// The timeline's multi-channel playback control against a play view whose session open blocks
// on a latch: a stop during a start acts after it, the main thread never waits for a worker,
// and any interleaving of start, stop, switch, audio and release ends with the start token
// back, the counter at 0 and the release reported once nothing is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "kit/RunLoop.h"
#include "tests/playback/screens/MainLoopWait.h"
#include "playback/engine/objects/QueueThread.h"
#include "playback/screens/PBMultiCHControl.h"

namespace {

using namespace std::chrono_literals;

// Opens when the test says so; every open waits on it.
class Latch {
public:
    // Lets through the threads held in wait() and those still to come, until close().
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    // A thread that open() has woken looks at open_ again under the lock, so a close() that gets
    // in before it holds it once more.
    void close() {
        std::lock_guard lock(m_);
        open_ = false;
    }
    void wait() {
        std::unique_lock lock(m_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    // Asked again and again by a test that has closed the latch, to know that a worker has really
    // reached the open before it goes on.
    bool someoneWaits() {
        std::lock_guard lock(m_);
        return waiting_ > 0;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    // Open at first, so a test that does not close it is never held up.
    bool open_ = true;
    int waiting_ = 0;
};

// Stands in for the play view and writes its calls to a list in the order they come. The tests
// compare that list to see which jobs ran and in what order.
class Player : public PBMultiCHPlayer {
public:
    bool initPlayBackMultiCH(const std::string& channels, std::time_t start, std::time_t end, int type) override {
        // Logged before the latch and "opened" after it, so a list that ends with "open ..." means
        // the session is still opening. The second number is the length of the window in seconds.
        log("open " + channels + " " + std::to_string(end - start) + " " + std::to_string(type));
        latch.wait();
        log("opened");
        // Read after the wait, so a test may still decide the outcome while the open is held.
        return openOK.load();
    }
    void deallocPlayBack() override { log("dealloc"); }
    int errCode() const override { return openOK.load() ? 1 : -18; }
    int switchChannel(const std::string& channels, int audio) override {
        log("switch " + channels + " " + std::to_string(audio));
        // A single channel gives its number and a list gives 0: "2" returns 2, "2,4" returns 0.
        // The control's selected channel is checked against this.
        return channels.find(',') == std::string::npos ? std::stoi(channels) : 0;
    }
    void switchAudioChannel(int flags) override { log("audio " + std::to_string(flags)); }
    // Not logged, so it does not appear in the expected lists; it only checks that the call comes
    // on the main thread.
    void resetSubViews() override { EXPECT_TRUE(kit::RunLoop::main().isCurrent()); }
    void errCodeProcShow(int code) override { log("error shown " + std::to_string(code)); }
    void enablePlaybackStateThread() override { log("playing"); }

    // Calls come from the worker and from the main thread, so the list is written and copied under
    // the lock.
    void log(const std::string& s) {
        std::lock_guard lock(m_);
        calls.push_back(s);
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(m_);
        return calls;
    }

    Latch latch;
    std::atomic<bool> openOK{true};

private:
    std::mutex m_;
    std::vector<std::string> calls;
};

// Answers the control's questions from fields the test sets, and counts what the control reports
// back. disappearing is atomic so that it can be read off the main thread.
class Host : public PBMultiCHHost {
public:
    bool recordUnderCursor() override { return underCursor; }
    bool viewWillDisappearFlag() const override { return disappearing.load(); }
    bool isDownloading() const override { return downloading; }
    std::optional<std::time_t> selectedDate() const override { return std::time_t(1709460000); }
    std::string startChannels() override { return "1,3"; }
    void btnAudio(bool) override { ++audioButton; }
    void releasePBMultiCHFinished() override {
        EXPECT_TRUE(kit::RunLoop::main().isCurrent());
        ++released;
    }
    bool underCursor = true;
    std::atomic<bool> disappearing{false};
    bool downloading = false;
    int audioButton = 0;
    int released = 0;
};

// The control works on the queue thread and against the fake player and host. They are declared
// before it and so outlive it.
class MultiCHControl : public ::testing::Test {
protected:
    void SetUp() override {
        thread = QueueThread::initWithPriority(0.5);
        thread->start();
        make();
    }
    void TearDown() override {
        // Opened first, because a worker held at the latch would keep the release from ever being
        // reported.
        player.latch.open();
        if (control && !control->released()) control->releasePBMultiCHProc();
        // The control may go only after it has reported the release, and before the thread whose
        // pointer it was given.
        EXPECT_TRUE(runMainUntil([&] { return host.released > 0; }));
        control.reset();
        thread.reset();
        kit::RunLoop::main().runUntilIdle();
    }
    // A released control is not used again, so the random test calls this to get the next one.
    void make() {
        control = std::make_unique<PBMultiCHControl>(lock, thread.get(), host);
        control->setPlayer(&player);
    }
    bool settled() {
        // Nothing queued or running, the one start token back, and the session not marked as
        // occupied.
        return control->idle() && control->startTokens() == 1 && !control->playbackOccupiedFlag();
    }

    Host host;
    Player player;
    std::mutex lock;
    std::unique_ptr<QueueThread> thread;
    std::unique_ptr<PBMultiCHControl> control;
};

TEST_F(MultiCHControl, StartOpensTheChannelsForThePlaybackWindowAndGivesTheTokenBack) {
    EXPECT_EQ(control->startPBMultiCH(), 1);
    // The audio button is waited for as well, so that the start's last step on the main thread is
    // covered by the checks.
    ASSERT_TRUE(runMainUntil([&] { return settled() && host.audioButton == 1; }));
    // The old session is closed before the new one opens, and the window is 180 seconds from the
    // host's selected date.
    EXPECT_EQ(player.taken(), (std::vector<std::string>{"dealloc", "open 1,3 180 1", "opened", "playing"}));
    EXPECT_EQ(control->getThreadCnt(), 0);
}

TEST_F(MultiCHControl, NothingStartsWithoutARecordOrWhileTheScreenGoes) {
    // Without a record the start answers 0, and with the screen going -1. In both cases the player
    // is not touched and the token stays, or settled() below would fail.
    host.underCursor = false;
    EXPECT_EQ(control->startPBMultiCH(), 0);
    host.underCursor = true;
    host.disappearing = true;
    EXPECT_EQ(control->startPBMultiCH(), -1);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(player.taken().empty());
    EXPECT_TRUE(settled());
}

TEST_F(MultiCHControl, AStopDuringAStartActsAfterItWithoutHoldingTheMainThread) {
    player.latch.close();
    ASSERT_EQ(control->startPBMultiCH(), 1);
    // Ensures that the stop falls inside the start: from here the worker is held in the open.
    ASSERT_TRUE(runMainUntil([&] { return player.latch.someoneWaits(); }));
    control->stopPBMultiCH();  // returns at once: the start is still opening
    control->stopPBMultiCH();  // the same stop
    // The main loop keeps serving while the stop waits.
    bool served = false;
    kit::RunLoop::main().post([&] { served = true; });
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(served);
    // The start still has the token and the stop has not run, so the list has only the start's own
    // dealloc.
    EXPECT_EQ(control->startTokens(), 0u);
    EXPECT_EQ(player.taken(), (std::vector<std::string>{"dealloc", "open 1,3 180 1"}));
    player.latch.open();
    ASSERT_TRUE(runMainUntil([&] { return settled(); }));
    // Start job ended, then the stop job ran, then the token came back.
    EXPECT_EQ(player.taken(), (std::vector<std::string>{"dealloc", "open 1,3 180 1", "opened", "playing", "dealloc"}));
    EXPECT_EQ(host.audioButton, 0);  // the stop took the session over before the audio set-up
}

TEST_F(MultiCHControl, AFailedOpenShowsTheErrorAndFreesTheToken) {
    player.openOK = false;
    ASSERT_EQ(control->startPBMultiCH(), 1);
    ASSERT_TRUE(runMainUntil([&] { return settled(); }));
    const auto calls = player.taken();
    // The open fails with the player's -18, which has to reach the view as it is.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "error shown -18"), calls.end());
    EXPECT_EQ(control->startPBMultiCH(), 1);  // the next start can take the token
    // A start logs at least three more calls, dealloc, open and opened. Waiting for them makes
    // sure that the second start ran and was not merely accepted.
    ASSERT_TRUE(runMainUntil([&] { return settled() && player.taken().size() > calls.size() + 2; }));
}

// An export's download holds the session until it ends: a start asked for meanwhile, or one that
// was waiting for the token when the download began, does not replace it.
TEST_F(MultiCHControl, StartsGiveWayToAnExportsDownload) {
    player.latch.close();
    ASSERT_EQ(control->startPBMultiCH(), 1);
    ASSERT_TRUE(runMainUntil([&] { return player.latch.someoneWaits(); }));
    // Accepted, since the download has not begun; it has to be dropped later, when the token comes
    // free.
    ASSERT_EQ(control->startPBMultiCH(), 1);  // waits for the token
    // Set before the download is asked for, so that both the waiting start and the new one below
    // find it.
    host.downloading = true;
    std::optional<bool> opened;
    control->downloadPBMultiCH("1", 1709460000, 1709460060, [&](bool ok, int) { opened = ok; });
    EXPECT_EQ(control->startPBMultiCH(), -1);
    player.latch.open();
    ASSERT_TRUE(runMainUntil([&] { return opened.has_value() && settled(); }));
    EXPECT_TRUE(*opened);
    const auto calls = player.taken();
    ASSERT_FALSE(calls.empty());
    // A playback start would have logged "playing" after its open. The last call is therefore the
    // download's, and the count below shows that the waiting start never opened.
    EXPECT_EQ(calls.back(), "opened") << testing::PrintToString(calls);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open 1,3 180 1"), 1) << testing::PrintToString(calls);
}

TEST_F(MultiCHControl, SwitchesPassTheAudioChoice) {
    struct Case {
        const char* name;
        bool mute;
        int audioCh;
        std::optional<std::string> channels;
        const char* expected;
    };
    // The second number in the log is the audio choice: the set channel, or -1 when the switch is
    // muted. Without a list the switch takes the second argument, here 1,3.
    const Case cases[] = {
        {"plain switch", false, 0, std::string("2,4"), "switch 2,4 0"},
        {"after deleting the audio cell: muted once", true, 0, std::string("2"), "switch 2 -1"},
        {"no list: the current one", false, 0, std::nullopt, "switch 1,3 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control->setMuteAudioWithDelAction(c.mute);
        control->setAudioChIndex(c.audioCh);
        control->switchPBMultiCH(c.channels, "1,3");
        ASSERT_TRUE(runMainUntil([&] { return control->idle(); }));
        EXPECT_EQ(player.taken().back(), c.expected);
    }
    control->switchPBMultiCH(std::string("2"), "1,3");
    ASSERT_TRUE(runMainUntil([&] { return control->idle(); }));
    EXPECT_EQ(player.taken().back(), "switch 2 0");  // the muting lasted one switch
    // The selected channel is the value the player returned for the single channel 2.
    EXPECT_EQ(control->currSelectedVideoCH(), 2u);
    control->switchAudioCH(3);
    ASSERT_TRUE(runMainUntil([&] { return control->idle(); }));
    EXPECT_EQ(player.taken().back(), "audio 3");
}

TEST_F(MultiCHControl, AQueuedSwitchAndAudioMoveBothRunOnlyTheirOwnKindIsSuperseded) {
    struct Case {
        const char* name;
        std::vector<std::string> requests;  // "switch N" or "audio N", queued behind a blocked start
        std::vector<std::string> ran;
    };
    // A request replaces a queued one of its own kind and goes to the end of the queue, while the
    // other kind keeps its place. In the third case switch 3 is dropped and switch 1,3 runs after
    // the audio move.
    const Case cases[] = {
        {"the enlarged cell's sound, then the cell", {"audio 3", "switch 3"}, {"audio 3", "switch 3 0"}},
        {"the cell, then its sound", {"switch 3", "audio 3"}, {"switch 3 0", "audio 3"}},
        {"a newer switch drops the queued one", {"switch 3", "audio 3", "switch 1,3"}, {"audio 3", "switch 1,3 0"}},
        {"a newer audio move drops the queued one", {"audio 3", "switch 3", "audio 1"}, {"switch 3 0", "audio 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.latch.close();
        control->startPBMultiCH();
        ASSERT_TRUE(runMainUntil([&] { return player.latch.someoneWaits(); }));
        // The blocked start is already in the list, so only what comes after this point belongs to
        // the requests.
        const size_t before = player.taken().size();
        for (const std::string& r : c.requests) {
            // What follows the first blank: "switch 1,3" gives "1,3".
            const std::string arg = r.substr(r.find(' ') + 1);
            if (r.starts_with("audio")) {
                control->switchAudioCH(std::stoi(arg));
            } else {
                control->switchPBMultiCH(arg, "1,3");
            }
        }
        player.latch.open();
        ASSERT_TRUE(runMainUntil([&] { return settled(); }));
        std::vector<std::string> ran;
        const std::vector<std::string> taken = player.taken();
        for (size_t i = before; i < taken.size(); ++i)
            if (taken[i].starts_with("switch") || taken[i].starts_with("audio")) ran.push_back(taken[i]);
        EXPECT_EQ(ran, c.ran);
    }
}

TEST_F(MultiCHControl, ReleaseDuringAStartWaitsForItAndReportsOnce) {
    player.latch.close();
    ASSERT_EQ(control->startPBMultiCH(), 1);
    ASSERT_TRUE(runMainUntil([&] { return player.latch.someoneWaits(); }));
    // The stop and the two releases all wait for the held open; the release must still be reported
    // once.
    control->stopPBMultiCH();
    control->releasePBMultiCHProc();
    control->releasePBMultiCHProc();
    EXPECT_EQ(control->startPBMultiCH(), -1);
    kit::RunLoop::main().runUntilIdle();
    // The start has not ended, so there is something left to wait for and no report yet.
    EXPECT_EQ(host.released, 0);
    player.latch.open();
    ASSERT_TRUE(runMainUntil([&] { return host.released > 0 && settled(); }));
    // Gives a second report, were one posted, the chance to run before the count.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(host.released, 1);
}

// Watches the main thread's calls. One that waited for a worker held at the closed latch would
// never return: after a limit no loaded machine reaches, the watchdog opens the latch, so the
// call ends and is counted; one that still does not return ends the test program with a message
// rather than hanging it.
class Watchdog {
public:
    // thread_ is the last member, so the mutex, the condition and the flags exist before run()
    // uses them.
    explicit Watchdog(Latch& latch) : latch_(latch), thread_([this] { run(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // Marks the start and the end of a call for run(). f itself runs without the lock, or the
    // watchdog could not time it.
    template <class F> void call(F&& f) {
        {
            std::lock_guard lock(m_);
            ++calls_;
            inCall_ = true;
        }
        cv_.notify_all();
        f();
        {
            std::lock_guard lock(m_);
            inCall_ = false;
        }
        cv_.notify_all();
    }
    int stuck() {
        std::lock_guard lock(m_);
        return stuck_;
    }

private:
    void run() {
        std::unique_lock lock(m_);
        while (!stop_) {
            cv_.wait(lock, [&] { return stop_ || inCall_; });
            const uint64_t call = calls_;
            // calls_ is compared too because the next call may begin before this thread wakes: it
            // would then see inCall_ still true, but for another call.
            auto ended = [&] { return stop_ || !inCall_ || calls_ != call; };
            if (!cv_.waitFor(lock, 20s, ended)) {
                // The time ran out with the same call still going. Opening the latch frees a
                // worker held there, so the call can end, and the test fails later on the count
                // instead of hanging.
                ++stuck_;
                latch_.open();
                if (!cv_.waitFor(lock, 20s, ended)) {
                    // The worker it waits for needs the main thread in turn.
                    std::fprintf(stderr, "a main-thread call waits for a worker that waits for the main thread\n");
                    std::abort();
                }
            }
        }
    }

    Latch& latch_;
    std::mutex m_;
    compat::CondVar cv_;
    bool stop_ = false, inCall_ = false;
    uint64_t calls_ = 0;
    int stuck_ = 0;
    std::thread thread_;
};

// Random interleavings: after each the token is back, the counter 0, nothing waits, and no
// main-thread call waits for a worker.
TEST_F(MultiCHControl, RandomInterleavingsEndSettled) {
    // A fixed seed gives the same steps in each run; what still varies is how the threads
    // interleave.
    std::mt19937 random(46);
    Watchdog watchdog(player.latch);
    auto timed = [&](auto&& call) { watchdog.call(call); };
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        for (int step = 0; step < 8; ++step) {
            switch (random() % 7) {
            case 0: timed([&] { control->startPBMultiCH(); }); break;
            case 1: timed([&] { control->stopPBMultiCH(); }); break;
            case 2: timed([&] { control->switchPBMultiCH(std::string(random() % 2 ? "2" : "1,2"), "1,3"); }); break;
            case 3: timed([&] { control->switchAudioCH(int(random() % 4)); }); break;
            // Closing and opening the latch are not timed, as they do not go through the control.
            case 4: player.latch.close(); break;
            case 5: player.latch.open(); break;
            default: timed([&] { kit::RunLoop::main().runUntilIdle(); }); break;
            }
        }
        if (random() % 2) timed([&] { control->releasePBMultiCHProc(); });
        // Whatever the steps left, the latch has to be open before the waits below, or a held
        // worker would keep the control from settling.
        player.latch.open();
        // A round that ended in a release waits for its report and then goes on with a new
        // control. The host's count is set back so that the next report can be told from this one.
        if (control->released()) {
            ASSERT_TRUE(runMainUntil([&] { return host.released > 0 && settled(); })) << control->describe();
            host.released = 0;
            control.reset();
            make();
        } else {
            ASSERT_TRUE(runMainUntil([&] { return settled(); })) << control->describe();
        }
        EXPECT_EQ(control->getThreadCnt(), 0);
    }
    EXPECT_EQ(watchdog.stuck(), 0) << "a main-thread call waited for a worker held at the latch";
}

}  // namespace
