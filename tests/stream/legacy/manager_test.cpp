// The stream manager's own logic against scripted streams on a socket pair, on the manual
// clock: stalls, the one reconnection, its refusal, Close and a channel opened again, and the
// frame record the callbacks get. The device end to end is in client_test.cpp.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "stream/legacy/CStreamLive.h"
#include "tests/support/ClockSteps.h"

namespace {

using namespace std::chrono_literals;

// Waits (real time, bounded) until `done` holds.
template <class Pred> bool eventually(Pred done) {
    // At most 2000 waits of 5 ms, about ten seconds. It sleeps in real time because the program
    // clock moves only when a test steps it. The condition is tried once more after the loop, so a
    // late success still counts.
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
}

// What a test scripts of one stream and reads back from it. Every byte the test writes to
// `device` is one frame, described by `frame`.
struct Script {
    // fds[0] is the end the manager watches and the stream reads; it is non-blocking so that a
    // read with nothing there returns at once. fds[1] is the device's end and belongs to the test.
    Script() {
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    ~Script() {
        close(fds[0]);
        // A test that plays a hang-up closes this end itself and sets it to -1, which must not be
        // closed again.
        if (fds[1] >= 0) close(fds[1]);
    }
    // The bytes go out in a single write so that the reader can find several frames at once. A
    // failed ASSERT leaves only this function, not the test that called it.
    void send(int frames = 1) {
        const std::vector<char> bytes(size_t(frames), 'x');
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(frames));
    }

    int fds[2] = {-1, -1};
    int& device = fds[1];
    // Guards connectResults and frame, which the test changes while the manager's threads use
    // them. The counters are atomic and need no lock.
    std::mutex lock;
    std::deque<int> connectResults;  // then 1
    tagStreamFrameInfo frame = [] {
        tagStreamFrameInfo info;
        info.width = 640;
        info.height = 480;
        info.streamFormat = 3;
        return info;
    }();
    std::atomic<int> connects{0}, disconnects{0}, passes{0};
    std::atomic<bool> released{false};
};

// Plays the device's part for one Script, which it holds by reference, so the script has to
// outlive the stream. Bytes counted in Recv() become frames in GetFrame(), and the counters and
// the release flag tell the test what the manager did.
class ScriptedStream final : public IKorvelStream {
public:
    explicit ScriptedStream(Script& script) : script_(script) {}
    int QueryInterface(const StreamIID&, void**) override { return 0; }
    void Release() override {
        // Must come before the delete, since script_ is a member of the object that goes away.
        script_.released = true;
        delete this;
    }
    int GetVersion() override { return 1; }
    int IsVideoEnabled() override {
        ++script_.passes;  // once per pass of the reader that watches this stream
        return 1;
    }
    int IsAudioEnabled() override { return 0; }
    int IsH264() override { return 0; }
    int IsMPEG4() override { return 0; }
    int IsMJPEG() override { return 1; }
    int HasControlChannel() override { return 0; }
    int GetVideoSocket() override { return script_.fds[0]; }
    int GetAudioSocket() override { return 0; }
    int GetControlSocket() override { return 0; }
    void SetProxy(const char*) override {}
    int Connect(const char*, const char*, const char*) override {
        // Counted before the result is handed back, so a test that sees the new count cannot yet
        // assume that the manager has acted on the result.
        ++script_.connects;
        std::lock_guard guard(script_.lock);
        if (script_.connectResults.empty()) return 1;
        const int result = script_.connectResults.front();
        script_.connectResults.pop_front();
        return result;
    }
    int Disconnect() override {
        ++script_.disconnects;
        return 1;
    }
    int RecvControl() override { return 0; }
    int Recv(int socket) override {
        char bytes[256];
        const ssize_t got = read(socket, bytes, sizeof bytes);
        // Zero bytes means the device hung up and is reported as -7. A negative count, such as an
        // empty non-blocking socket gives, is no error and adds no frames.
        if (got == 0) return -7;
        if (got > 0) ready_ += int(got);
        return 1;
    }
    int Reserved17() override { return 1; }
    int SetRecvLength(int) override { return 1; }
    int GetFrame(const uint8_t** data, uint32_t* length, tagStreamFrameInfo* info) override {
        // Hands out one frame per call until the bytes counted so far are used up: after three
        // bytes, three calls return 1 and the fourth returns 0.
        if (ready_ == 0) return 0;
        --ready_;
        *data = picture_;
        *length = sizeof picture_;
        std::lock_guard guard(script_.lock);
        *info = script_.frame;
        return 1;
    }
    void SetChannel(int) override {}
    int Reserved21() override { return 1; }

private:
    Script& script_;
    int ready_ = 0;
    uint8_t picture_[4] = {0xFF, 0xD8, 0xFF, 0xD9};
};

// The scripts the factory hands out, in order.
std::mutex gScriptsLock;
// The factory is registered as a plain function and cannot carry state, so the scripts reach it
// through this queue. Each test starts with it emptied by SetUp().
std::deque<Script*> gScripts;
std::atomic<int> gMade{0};

IKorvelStream* scriptedFactory() {
    std::lock_guard guard(gScriptsLock);
    // With no script queued the factory gives null and gMade stays as it was, so gMade counts
    // streams really made.
    if (gScripts.empty()) return nullptr;
    Script* script = gScripts.front();
    gScripts.pop_front();
    ++gMade;
    return new ScriptedStream(*script);
}

// What the callbacks saw.
struct Seen {
    // Guards the lists and passesAtFrame, which the manager's threads fill. It is not recursive,
    // so codes() must not be called by a thread that already holds it.
    std::mutex lock;
    std::vector<tagStreamFrame> video;  // data pointers dangle after the call
    std::vector<std::vector<uint8_t>> audio;
    std::vector<std::pair<int, int>> statuses;  // channel, code
    std::atomic<int> videoCount{0};
    // The reader's pass count of a scripted stream as the last frame arrived.
    const std::atomic<int>* passes = nullptr;
    int passesAtFrame = 0;

    std::vector<int> codes(int channel) {
        std::lock_guard guard(lock);
        std::vector<int> out;
        for (auto [ch, code] : statuses)
            if (ch == channel) out.push_back(code);
        return out;
    }
    // The callbacks capture nothing and find their way back through `user`, so this object must
    // outlive the manager that calls them.
    tagStreamCallbacks callbacks() {
        tagStreamCallbacks c;
        c.video = [](int, const tagStreamFrame* f, void* user) {
            auto* self = static_cast<Seen*>(user);
            std::lock_guard guard(self->lock);
            self->video.push_back(*f);
            // Recorded before videoCount goes up. A test that has seen the new count can then read
            // passesAtFrame without taking the lock.
            if (self->passes) self->passesAtFrame = *self->passes;
            ++self->videoCount;
        };
        c.audio = [](int, const tagStreamAudioFrame* f, void* user) {
            auto* self = static_cast<Seen*>(user);
            std::lock_guard guard(self->lock);
            // Copies the bytes during the call, because the data pointer is not to be used
            // afterwards.
            self->audio.emplace_back(f->data, f->data + f->length);
        };
        c.status = [](int channel, int code, int value, void* user) {
            auto* self = static_cast<Seen*>(user);
            std::lock_guard guard(self->lock);
            EXPECT_EQ(value, 0);
            self->statuses.emplace_back(channel, code);
        };
        c.user = this;
        return c;
    }
};

tagStreamClientParams params(const char* url) {
    tagStreamClientParams p{};
    std::snprintf(p.url, sizeof p.url, "%s", url);
    std::snprintf(p.userName, sizeof p.userName, "admin");
    return p;
}

class StreamManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard guard(gScriptsLock);
        gScripts.clear();
        gMade = 0;
        // Only the HTTP kind gets a factory, which is what lets the test of refused URLs see -8
        // for the RTSP kind.
        live_.adapter().Register({kStreamKindHttp, "", "", &scriptedFactory});
    }
    int open(int channel, Script& script, const char* url = "avhttp://127.0.0.1:8080/") {
        {
            std::lock_guard guard(gScriptsLock);
            // Queued before Open(), which calls the factory. If Open() refuses the URL earlier,
            // the script stays in the queue.
            gScripts.push_back(&script);
        }
        const tagStreamCallbacks callbacks = seen_.callbacks();
        return live_.Open(channel, params(url), &callbacks);
    }
    // One second of the program clock: the connect thread makes its visit and the reader (while
    // it serves `script`) its pass.
    void oneSecond(Script& script) {
        // Taken before the clock moves, so the wait is for a pass that comes after it. A status on
        // channel 1 also ends the wait, since the passes of a dropped stream stop.
        const int passes = script.passes;
        testsupport::stepClock(clock_, 1s);
        ASSERT_TRUE(eventually([&] { return script.passes > passes || !seen_.codes(1).empty(); }));
    }
    // Opens channel 1, lets one frame through (which restarts the stall timers) and leaves the
    // channel silent for ten seconds: the stream is dropped.
    void openAndStall(Script& script) {
        ASSERT_EQ(open(1, script), 1);
        seen_.passes = &script.passes;
        script.send();
        ASSERT_TRUE(eventually([&] { return seen_.videoCount == 1; }));
        // The clock may only move once the pass that read the frame is over. The count passes
        // passesAtFrame when the reader starts its next pass; a step taken sooner could restart
        // the stall timer at a later second and shift the ten-second limit.
        ASSERT_TRUE(eventually([&] { return script.passes > seen_.passesAtFrame; }))
            << "the pass that read the frame ended";
        // Nine steps must stay silent and the tenth, after the loop, must bring both codes, so a
        // limit that is one second short fails here.
        for (int s = 1; s < 10; ++s) {
            oneSecond(script);
            ASSERT_TRUE(seen_.codes(1).empty()) << "after " << s << " s";
        }
        oneSecond(script);
        ASSERT_TRUE(eventually([&] { return seen_.codes(1).size() == 2; }));
        EXPECT_EQ(seen_.codes(1), (std::vector<int>{kStreamStatusNoData, kStreamStatusDropped}))
            << "-5 at 10 s and -2 in the same pass";
    }

    // A script lives as long as the test, so it outlives the manager that may still hold its stream.
    Script& newScript() { return scripts_.emplace_back(); }

    compat::ManualClock clock_;
    // Stands before live_ so that the manager's threads meet the manual clock from their start.
    compat::ScopedClock scoped_{clock_};
    Seen seen_;
    // A deque does not move its elements when it grows at the end, so the references newScript()
    // gave out stay valid.
    std::deque<Script> scripts_;
    // Declared last and so destroyed first, while the clock, the callbacks' target and the scripts
    // still exist.
    CStreamLive live_;
};

TEST_F(StreamManagerTest, AStallDropsTheStreamWhichReconnectsWithinASecond) {
    Script& script = newScript();
    openAndStall(script);
    EXPECT_EQ(script.disconnects, 1);
    // The connect thread may already have reconnected during the tenth second. The clock is
    // stepped again only if it has not.
    if (script.connects == 1) testsupport::stepClock(clock_, 1s);
    ASSERT_TRUE(eventually([&] { return script.connects == 2; })) << "one reconnection within a second";

    // Back in the active map: frames flow again and the stream stays.
    script.send();
    ASSERT_TRUE(eventually([&] { return seen_.videoCount == 2; }));
    EXPECT_EQ(seen_.codes(1).size(), 2u);
    EXPECT_FALSE(script.released);
}

TEST_F(StreamManagerTest, ARefusedReconnectionReportsMinus4AndReleasesTheStream) {
    Script& script = newScript();
    // The first result serves Open() and the second the reconnection. A further attempt would find
    // the queue empty and succeed, which the count of connects below would show.
    script.connectResults = {1, -2};
    openAndStall(script);
    if (script.connects == 1) testsupport::stepClock(clock_, 1s);
    ASSERT_TRUE(eventually([&] { return script.connects == 2; }));
    // The refusal is acted on only at the connect thread's next visit, and that cannot come while
    // the clock stands still.
    EXPECT_FALSE(script.released);
    testsupport::stepClock(clock_, 1s);  // the connect thread's next visit
    ASSERT_TRUE(eventually([&] { return seen_.codes(1).size() == 3; }));
    EXPECT_EQ(seen_.codes(1).back(), kStreamStatusReconnectFailed);
    EXPECT_TRUE(eventually([&] { return script.released.load(); }));
    EXPECT_EQ(script.connects, 2) << "one reconnection only";
    EXPECT_EQ(live_.Close(1), 0) << "the channel's stream is gone";
}

TEST_F(StreamManagerTest, CloseFindsOnlyOpenChannelsAndTheReaderReleasesTheStream) {
    Script& script = newScript();
    EXPECT_EQ(live_.Close(7), 0) << "nothing open yet";
    ASSERT_EQ(open(1, script), 1);
    EXPECT_EQ(live_.Close(2), 0);
    EXPECT_EQ(live_.Close(1), 1);
    // Close() only takes the channel out; the release follows on the reader's thread, so it has to
    // be waited for.
    EXPECT_TRUE(eventually([&] { return script.released.load(); }));
    EXPECT_EQ(live_.Close(1), 0) << "closed streams are gone";
    // A channel closed by its user reports no status, neither a stall nor a drop.
    EXPECT_TRUE(seen_.codes(1).empty());
}

TEST_F(StreamManagerTest, FramesAlreadyReadAreNotDeliveredOnceTheChannelIsClosed) {
    // The first callback closes its channel (on the reader thread, which holds the recursive
    // active-map lock); the two frames read with it must not follow.
    struct Closer {
        CStreamLive* live;
        std::atomic<int> calls{0};
    } closer{&live_};
    tagStreamCallbacks callbacks;
    callbacks.video = [](int channel, const tagStreamFrame*, void* user) {
        auto* c = static_cast<Closer*>(user);
        ++c->calls;
        c->live->Close(channel);
    };
    callbacks.user = &closer;
    Script& script = newScript();
    {
        std::lock_guard guard(gScriptsLock);
        gScripts.push_back(&script);
    }
    ASSERT_EQ(live_.Open(1, params("avhttp://127.0.0.1/"), &callbacks), 1);
    // Three bytes in one write become three ready frames in one Recv(), so two are still waiting
    // when the first callback closes the channel.
    script.send(3);
    // Waiting for the release also keeps `closer` in place until the reader has finished with the
    // stream; it is a local and goes before the manager does.
    ASSERT_TRUE(eventually([&] { return script.released.load(); }));
    EXPECT_EQ(closer.calls, 1);
}

TEST_F(StreamManagerTest, OpeningAChannelAgainReleasesTheStreamItReplaces) {
    Script& first = newScript();
    Script& second = newScript();
    Script& third = newScript();
    ASSERT_EQ(open(1, first), 1);
    ASSERT_EQ(open(1, second), 1);
    EXPECT_TRUE(eventually([&] { return first.released.load(); })) << "the replaced stream is released";
    second.send();
    ASSERT_TRUE(eventually([&] { return seen_.videoCount == 1; }));
    // The write still succeeds, because the script and not the released stream owns the other end
    // of the socket pair.
    first.send();  // the old stream is no longer read
    second.send();
    ASSERT_TRUE(eventually([&] { return seen_.videoCount == 2; }));
    // Gives a wrongly delivered frame time to arrive, since an absence cannot be waited for.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(seen_.videoCount, 2);

    // A dropped stream waiting for its reconnection is replaced as well, and not reconnected.
    {
        // Takes both locks together, so no order between them can deadlock with the manager's
        // threads. Clearing the codes starts the count afresh, and the queued -2 would make a
        // reconnection that should not happen show up as a refusal.
        std::scoped_lock guard(seen_.lock, second.lock);
        seen_.statuses.clear();
        second.connectResults = {-2};
    }
    for (int s = 0; s < 10 && seen_.codes(1).size() < 2; ++s) oneSecond(second);
    ASSERT_TRUE(eventually([&] { return seen_.codes(1).size() == 2; }));
    ASSERT_EQ(open(1, third), 1);
    EXPECT_TRUE(eventually([&] { return second.released.load(); }));
    // Two seconds, because a refused reconnection needs one visit for the attempt and another to
    // report it.
    testsupport::stepClock(clock_, 1s);
    testsupport::stepClock(clock_, 1s);
    EXPECT_EQ(seen_.codes(1).size(), 2u) << "no -4 for a replaced stream";
    EXPECT_FALSE(third.released);
    EXPECT_EQ(live_.Close(1), 1);
    EXPECT_TRUE(eventually([&] { return third.released.load(); }));
}

TEST_F(StreamManagerTest, OpenRefusesUrlsWithoutAStreamAndStreamsThatDoNotConnect) {
    struct Case {
        const char* url;
        int result;
        int made;
    };
    // The order of the checks shows in the codes: a kind without a factory gives -8 and a URL that
    // cannot be used gives -3, both before a stream is made. Only the last row reaches Connect().
    const Case cases[] = {
        {"rtsphttp://127.0.0.1/", -8, 0},  // the RTSP kind has no factory
        {"rtpu://127.0.0.1/", -8, 0},
        {"http://127.0.0.1/", -3, 0},
        {"avhttp:127.0.0.1", -3, 0},
        {"avhttp://", -3, 0},
        {"avhttp://127.0.0.1:0/", -3, 0},
        {"avhttp://127.0.0.1/", -2, 1},  // scripted to refuse
    };
    for (const Case& c : cases) {
        Script& script = newScript();
        // Set for each row, so a URL that wrongly got through would end in -2 instead of the code
        // expected for it.
        script.connectResults = {-2};
        gMade = 0;
        EXPECT_EQ(open(3, script, c.url), c.result) << c.url;
        EXPECT_EQ(gMade, c.made) << c.url;
        if (c.made) {
            // Checked without waiting: the release has to be done by the time Open() returns.
            EXPECT_TRUE(script.released) << c.url << ": a stream that did not connect is released";
        }
        EXPECT_EQ(live_.Close(3), 0) << c.url;
        std::lock_guard guard(gScriptsLock);
        // A refused URL leaves its script in the queue, and the next row's factory call would be
        // handed that one instead of its own.
        gScripts.clear();
    }
}

TEST_F(StreamManagerTest, FramesReachTheCallbacksAsTheRecord) {
    struct Case {
        const char* name;
        int32_t format;
        int32_t quality;
        uint8_t expectedQuality;
        bool hasTime;
    };
    // Quality codes 1 to 4 become the indexes 0 to 3, and the unknown 9 falls back to 2, the index
    // of "normal". Format 4 goes to the audio callback instead of the video one.
    const Case cases[] = {
        {"best", 3, 1, 0, true}, {"high", 1, 2, 1, false}, {"normal", 2, 3, 2, false},
        {"basic", 3, 4, 3, false}, {"unknown quality", 3, 9, 2, false}, {"audio", 4, 0, 0, false},
    };
    Script& script = newScript();
    ASSERT_EQ(open(5, script), 1);
    int videos = 0;
    for (const Case& c : cases) {
        {
            std::lock_guard guard(script.lock);
            script.frame = tagStreamFrameInfo{};
            script.frame.width = 704;
            script.frame.height = 576;
            script.frame.streamFormat = c.format;
            script.frame.qualityCode = c.quality;
            script.frame.hasTime = c.hasTime ? 1 : 0;
            // The time is filled in for each row, also where hasTime is 0, so the zero year and
            // second expected below prove that it is held back and not merely absent.
            script.frame.time = SYSTEMTIMERec{2015, 6, 0, 30, 12, 34, 56, 0};
            script.frame.valueA = 11;
            script.frame.valueB = 12;
            script.frame.valueC = 13;
            script.frame.valueD = 3;
        }
        script.send();
        if (c.format == 4) {
            ASSERT_TRUE(eventually([&] {
                std::lock_guard guard(seen_.lock);
                return seen_.audio.size() == 1;
            }));
            std::lock_guard guard(seen_.lock);
            EXPECT_EQ(seen_.audio[0], (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
            // An audio frame does not raise videoCount, so `videos` must stay as it is for the
            // rows and the burst that follow.
            continue;
        }
        ++videos;
        ASSERT_TRUE(eventually([&] { return seen_.videoCount == videos; })) << c.name;
        std::lock_guard guard(seen_.lock);
        const tagStreamFrame& f = seen_.video.back();
        EXPECT_EQ(f.length, 4u);
        EXPECT_EQ(f.width, 704);
        EXPECT_EQ(f.height, 576);
        EXPECT_EQ(f.status, 0u);
        EXPECT_EQ(f.valueA, 11);
        EXPECT_EQ(f.valueB, 12);
        EXPECT_EQ(f.valueC, 13);
        EXPECT_EQ(f.videoMarker, 1);
        EXPECT_EQ(f.onlineUserCount, 3);
        EXPECT_EQ(f.qualityIndex, c.expectedQuality) << c.name;
        EXPECT_EQ(f.timePresent, c.hasTime ? 1 : 0) << c.name;
        EXPECT_EQ(f.deviceTime.wYear, c.hasTime ? 2015 : 0) << c.name;
        EXPECT_EQ(f.deviceTime.wSecond, c.hasTime ? 56 : 0) << c.name;
    }

    // Several frames read at once all arrive.
    {
        std::lock_guard guard(script.lock);
        // The last row left the format at 4, which would send the five frames below to the audio
        // callback.
        script.frame.streamFormat = 3;
    }
    script.send(5);
    EXPECT_TRUE(eventually([&] { return seen_.videoCount == videos + 5; }));
}

TEST_F(StreamManagerTest, AStreamWhoseDeviceHungUpIsDroppedAfterTheStall) {
    Script& script = newScript();
    ASSERT_EQ(open(1, script), 1);
    script.send();
    ASSERT_TRUE(eventually([&] { return seen_.videoCount == 1; }));
    close(script.device);
    script.device = -1;
    // The ended socket is no longer watched: the reader waits out its second instead of spinning.
    const int passes = script.passes;
    std::this_thread::sleep_for(100ms);
    // An ended socket stays readable, so a reader that kept watching it would run through many
    // passes in these 100 ms. Two are allowed for passes already under way.
    EXPECT_LE(script.passes - passes, 2);
    // Steps up to twelve seconds and stops at the second code. It does not wait for a pass after
    // each step as oneSecond() does, so it leaves two seconds of slack beyond the ten-second
    // limit.
    for (int s = 0; s < 12 && seen_.codes(1).size() < 2; ++s) {
        testsupport::stepClock(clock_, 1s);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(eventually([&] { return seen_.codes(1).size() == 2; }));
    EXPECT_EQ(seen_.codes(1), (std::vector<int>{kStreamStatusNoData, kStreamStatusDropped}));
}

}  // namespace
