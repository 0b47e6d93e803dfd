// The legacy stream library's runtime: events, threads, timers, URL splitting, text helpers
// and the TCP helpers against a loopback peer.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "compat/Clock.h"
#include "stream/legacy/StreamRuntime.h"
#include "tests/support/LoopbackListener.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Listener;

// A new event is made for each case, so nothing carries over between manual and auto.
// Create(manual, false) must leave the event unset, which the zero wait shows by timing out
// instead of blocking. A successful wait then leaves a manual event at state 1 and takes an auto
// event back to 0.
TEST(StreamEventTest, ManualStaysSetAutoClearsAndAZeroWaitOnlyLooks) {
    struct Case {
        bool manual;
        int stateAfter;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        StreamEvent event;
        EXPECT_EQ(event.Set(), kStreamNotCreated) << "before Create";
        ASSERT_EQ(event.Create(c.manual, false), kStreamOk);
        EXPECT_EQ(event.TimedWait(0), kStreamTimedOut);
        event.Set();
        EXPECT_EQ(event.TimedWait(1000), kStreamOk) << "a set event answers at once";
        // Read only after the successful wait, because that wait is what clears an auto event.
        EXPECT_EQ(event.state(), c.stateAfter) << "manual " << c.manual;
    }
}

// The waits count their time-out on the manual clock, so the 5000 ms pass only as the test
// advances it.
TEST(StreamEventTest, TimedWaitFollowsTheProgramClockAndWakesOnSet) {
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    StreamEvent event;
    event.Create(false, false);

    // The waiter overwrites this 1 with the wait's answer, so a 1 read later is taken to mean that
    // the wait has not returned.
    std::atomic<int> result{1};
    std::thread waiter([&] { result = event.TimedWait(5000); });
    while (clock.waiterCount() == 0) std::this_thread::yield();
    // The loop above holds the clock until the waiter is registered. Advancing earlier would move
    // time before the deadline is set, and 4999 + 1 ms would no longer reach it.
    clock.advance(4999ms);
    // Real time, not program time: it gives a waiter that woke too early the chance to store its
    // result before the check.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(result.load(), 1) << "still waiting 1 ms before its time-out";
    clock.advance(1ms);
    waiter.join();
    EXPECT_EQ(result.load(), kStreamTimedOut);

    // Set comes only once the main thread is registered as waiting, so this covers waking a
    // blocked wait. The clock stands still here, so the 60 s cannot run out and only Set can end
    // the wait.
    std::thread setter([&] {
        while (clock.waiterCount() == 0) std::this_thread::yield();
        event.Set();
    });
    EXPECT_EQ(event.TimedWait(60'000), kStreamOk);
    setter.join();
    EXPECT_EQ(event.state(), 0);
}

TEST(StreamThreadTest, RunsItsEntryAndEveryJoinerReturnsOnceItEnds) {
    StreamEvent release;
    // Once set, a manual event stays set, so the entry gets past Wait whether it arrives before or
    // after Set.
    release.Create(true, false);
    struct Shared {
        StreamEvent* release;
        std::atomic<int> runs{0};
    } shared{&release};
    StreamThread thread;
    // A refused Create answers 0 and must leave the object usable, since the next call on it has
    // to succeed.
    EXPECT_EQ(thread.Create(nullptr, nullptr), 0);
    ASSERT_EQ(thread.Create(
                  [](void* p) {
                      // The entry is a plain function pointer, so the lambda captures nothing and
                      // gets its data through the void pointer. The data must outlive the thread,
                      // which the joins below ensure.
                      auto* s = static_cast<Shared*>(p);
                      ++s->runs;
                      s->release->Wait();
                  },
                  &shared),
              1);
    EXPECT_TRUE(thread.IsRunning());
    // Two threads join the same object. Either Join may begin before or after the entry ends, and
    // both must return.
    std::thread first([&] { thread.Join(); });
    std::thread second([&] { thread.Join(); });
    release.Set();
    first.join();
    second.join();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(shared.runs.load(), 1);
    EXPECT_EQ(thread.SetPriority(4), 1) << "a thread that ended";
    EXPECT_EQ(thread.SetPriority(5), 1) << "not running: nothing to set";
}

TEST(StreamTimerTest, IntervalPassedOncePerIntervalAfterTheFirstCall) {
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    StreamTimer timer;
    timer.Init();
    std::vector<int> passedAt;
    for (int ms = 0; ms <= 3500; ms += 100) {
        // Asked before the clock moves, so the recorded value is the time passed since the loop
        // began. The call at 0 only starts the first interval, and at 3500 the fourth is half
        // done.
        if (timer.IntervalPassed(1000)) passedAt.push_back(ms);
        clock.advance(100ms);
    }
    EXPECT_EQ(passedAt, (std::vector<int>{1000, 2000, 3000}));
    // The loop leaves the clock 3600 ms on. Passing true restarts the count, so the next reading
    // is 250 and not 3850.
    timer.Elapsed(true);
    clock.advance(250ms);
    EXPECT_EQ(timer.Elapsed(false), 250u);
}

TEST(StreamUrlTest, SplitsHostPortAndPath) {
    struct Case {
        const char* url;
        int result;
        const char* host;
        int port;
        const char* rest;
    };
    // The longest host accepted has 99 characters. The strings are named because the cases keep
    // pointers into them.
    const std::string longHost(100, 'h');
    const std::string justShort(99, 'h');
    const std::string longUrl = "avhttp://" + longHost + "/x";
    const std::string shortUrl = "avhttp://" + justShort + "/x";
    // The colon in "admin:pw@" must not be taken for the one before the port. Without a port the
    // answer is 80, and a given one must be a number from 1 to 65535.
    const Case cases[] = {
        {"avhttp://admin:pw@192.168.1.9:8080/x", 1, "192.168.1.9", 8080, "/x"},
        {"avhttp://camera.local/live", 1, "camera.local", 80, "/live"},
        {"avhttp://10.0.0.1", 1, "10.0.0.1", 80, ""},
        {"avhttp://10.0.0.1:0/x", 0, "", 0, ""},
        {"avhttp://10.0.0.1:65536/x", 0, "", 0, ""},
        {"avhttp://10.0.0.1:65535", 1, "10.0.0.1", 65535, ""},
        {"avhttp://10.0.0.1:port/x", 0, "", 0, ""},
        {"avhttp:10.0.0.1/x", 0, "", 0, ""},
        {longUrl.c_str(), 0, "", 0, ""},
        {shortUrl.c_str(), 1, justShort.c_str(), 80, "/x"},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = 0;
        size_t rest = 0;
        const std::string_view url(c.url);
        ASSERT_EQ(SplitStreamUrl(url, &host, &port, &rest), c.result) << c.url;
        if (c.result != 1) continue;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(url.substr(rest), c.rest) << c.url;
    }
    EXPECT_EQ(SplitStreamUrl("avhttp://h:81/p", nullptr, nullptr, nullptr), 1) << "out arguments may be null";
}

TEST(StreamTextTest, EncodingsVersionsAndMacTexts) {
    EXPECT_EQ(Base64Encode("a"), "YQ==");
    EXPECT_EQ(Base64Encode("admin:secret"), "YWUkaM59x0YpbvG0");
    // The result can be empty of any value, so it must be tested before its text is used.
    EXPECT_FALSE(Base64Encode(""));
    EXPECT_FALSE(Base64Encode("p\xc3\xa4ss")) << "bytes above 127";

    // 1 means the second version is higher, 2 the first, 0 that they are equal, and -1 that a text
    // has the wrong length.
    EXPECT_EQ(CompareVersion4("1035", "1046"), 1);
    EXPECT_EQ(CompareVersion4("1046", "1035"), 2);
    EXPECT_EQ(CompareVersion4("1035", "1035"), 0);
    EXPECT_EQ(CompareVersion4("1035", "103"), -1);

    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xEF};
    for (const char* text : {"00:1a:2B:c3:D4:ef", "001A2BC3D4EF"}) {
        // Filled with 9 so that a byte the parser leaves untouched shows up.
        uint8_t bytes[6] = {9, 9, 9, 9, 9, 9};
        HexTextToBytes(text, bytes, sizeof bytes, ':');
        EXPECT_EQ(std::memcmp(bytes, mac, 6), 0) << text;
    }
    uint8_t shortMac[6] = {9, 9, 9, 9, 9, 9};
    HexTextToBytes("AB:CD", shortMac, sizeof shortMac, ':');
    EXPECT_EQ(shortMac[1], 0xCD);
    EXPECT_EQ(shortMac[2], 0) << "the rest is zeroed";

    // Both answers are non-zero, so the result must be compared and not used as a yes or no.
    EXPECT_EQ(IsDottedNumber("192.168.0.1"), 2);
    EXPECT_EQ(IsDottedNumber("camera1"), 1);
    // An array, because the text is changed in place. The length 7 covers "Content" and leaves the
    // rest as it was.
    char text[] = "Content-Length: 5";
    UpperCaseInPlace(text, 7);
    EXPECT_STREQ(text, "CONTENT-Length: 5");
    const uint8_t be[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(ReadBE32(be), 0x12345678u);
    EXPECT_EQ(ReadBE16(be + 2), 0x5678);
}

TEST(StreamSocketTest, ConnectsSendsAndReceivesOverLoopback) {
    Listener listener;
    int slot = 0;
    ASSERT_EQ(TcpConnect(&slot, "127.0.0.1", listener.port, 1, 5), 1);
    EXPECT_GT(slot, 0);
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);

    const std::string request(200'000, 'r');  // more than the socket buffers take at once
    std::string received;
    // The peer has to read while SendAll is still sending, or both sides would stall on full
    // buffers. It replies only after the whole request, and `received` is looked at only after the
    // join.
    std::thread reader([&] {
        char buffer[65536];
        while (received.size() < request.size()) {
            const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received.append(buffer, static_cast<size_t>(n));
        }
        send(peer, "reply", 5, 0);
    });
    EXPECT_EQ(SendAll(slot, request.data(), static_cast<int>(request.size()), 5), static_cast<int>(request.size()));
    char reply[16] = {};
    // Answers with the 5 bytes that arrived and does not wait to fill the 16.
    EXPECT_EQ(RecvSome(slot, reply, sizeof reply, 5), 5);
    reader.join();
    EXPECT_EQ(received, request);
    close(peer);
    // An orderly close gives 0, the same answer as a time-out in the next test, so the result
    // alone cannot tell them apart.
    EXPECT_EQ(RecvSome(slot, reply, sizeof reply, 5), 0) << "closed by the peer";
    CloseSocketSlot(&slot);
    EXPECT_EQ(slot, 0);
}

TEST(StreamSocketTest, RefusalsAndTimeOutsAnswerZero) {
    int slot = 0;
    int closedPort = 0;
    {
        // The port of a listener that is gone at the end of this block is one where nothing
        // listens.
        Listener gone;
        closedPort = gone.port;
    }
    EXPECT_EQ(TcpConnect(&slot, "127.0.0.1", closedPort, 1, 5), 0);
    EXPECT_EQ(slot, 0) << "a failed connect leaves no socket";
    EXPECT_EQ(TcpConnect(&slot, "", 80, 1, 5), 0);

    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    Listener listener;
    ASSERT_EQ(TcpConnect(&slot, "127.0.0.1", listener.port, 1, 5), 1);
    std::atomic<bool> done{false};
    // Moves the program clock 1 s about every 5 ms, so the 3 s time-out ends quickly. Without it
    // the manual clock would stand still during the receive.
    std::thread mover([&] {
        while (!done) {
            clock.advance(1s);
            std::this_thread::sleep_for(5ms);
        }
    });
    char buffer[8];
    EXPECT_EQ(RecvSome(slot, buffer, sizeof buffer, 3), 0) << "nothing within 3 s of the program clock";
    done = true;
    // Joined before the clock it refers to goes out of scope.
    mover.join();
    CloseSocketSlot(&slot);
}

}  // namespace
