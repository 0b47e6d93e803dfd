// Two-way talk against the simulated device: the request and its account, the 0xFF filler and
// its pace, a WAV microphone tone that ffmpeg decodes back, a slow reader, a dropped connection
// and a refusal. The program clock is a manual one; the device's reads run in real time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "compat/helpers.h"
#include "device/CGIInfo.h"
#include "kit/Audio.h"
#include "live/controls/SpeakController.h"
#include "tests/support/ClockSteps.h"
#include "tests/support/DevSim.h"

using namespace std::chrono_literals;
using livecontrols::SpeakController;
using livecontrols::TalkTarget;

namespace {

// The live view as talk sees it: posts queue up until the test (the main thread) pumps them.
struct TestHost : livecontrols::TalkHost {
    // Guards the queue only, since functions can be posted from the sender's thread while the test
    // thread pumps. The other members have no lock.
    std::mutex lock;
    std::vector<std::function<void()>> posted;
    std::vector<std::string> alerts;
    int speakerCommands = 0;
    std::vector<bool> buttonStates;
    void postToMain(std::function<void()> fn) override {
        std::lock_guard guard(lock);
        posted.push_back(std::move(fn));
    }
    void showTalkAlert(const std::string& message) override { alerts.push_back(message); }
    void speakerCommand() override { ++speakerCommands; }
    void updateAudioButtonWithSpeakerStatus(bool on) override { buttonStates.push_back(on); }
    void pump() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard guard(lock);
            // The queue is swapped out under the lock and run after the lock is released. A
            // function may thus post again without a deadlock, and what it posts waits for the
            // next pump.
            now.swap(posted);
        }
        for (auto& fn : now) fn();
    }
};

std::string route(const std::string& path, const std::string& rest) {
    // The rest is pasted into the JSON object unescaped, so it has to be a valid list of members
    // without a comma at either end.
    return R"({"path": ")" + path + R"(", )" + rest + "}";
}

std::string scenario(const std::vector<std::string>& routes) {
    std::string list;
    // The comma goes in front of each route but the first, because JSON allows none after the
    // last.
    for (const auto& r : routes) list += (list.empty() ? "" : ",") + r;
    return R"({"http": {"auth": {"user": "admin", "password": "1234"}, "routes": [)" + list + "]}}";
}

// In a raw string the \n stays two characters, which the JSON reader turns into the line break.
// The connection is held open after the answer so that the audio can follow on it.
const char* kAccept = R"("body": "0\nOK\n", "keep_open": true, "keep_open_timeout": 20)";

TalkTarget targetFor(int port, uint16_t server = 0) {
    TalkTarget t;
    t.address = "127.0.0.1";
    t.port = std::to_string(port);
    t.userName = "admin";
    t.password = "1234";
    t.webServerID = server;
    t.connectMethod = 1;
    return t;
}

// Waits in real time (bounded) for `done`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // Uses the steady clock directly, not the program clock: that one stands still until the test
    // moves it, so a limit measured on it would never run out.
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    // One last try after the limit, for a condition that came true during the final sleep.
    return done();
}

// The number of wakers is 1 while only the sender runs; the tests pass 2 for the steps during
// which the microphone is on as well.
void step(compat::ManualClock& clock, compat::Nanos by, int wakers = 1) { testsupport::stepClock(clock, by, wakers); }

// The order of the members matters: the manual clock is put in place before the controller exists,
// and on destruction the controller goes first, while the host and the clock it uses are still
// there.
struct Talk {
    compat::ManualClock clock;
    compat::ScopedClock scoped{clock};
    TestHost host;
    std::unique_ptr<SpeakController> talk = std::make_unique<SpeakController>(&host);

    bool connected() {
        // An open socket is not enough: the clock must also have a waiter, or the first steps
        // could pass before the sender has begun to wait for them.
        return eventually([&] { return talk->socketID() > 0 && clock.waiterCount() > 0; });
    }
    // Runs a main-thread call that may wait for the sender (which waits on the manual clock
    // while it holds mLockAudioThread), moving the clock until it returns.
    void whileClockRuns(const std::function<void()>& fn) {
        // Written by the helper thread and read by the loop below, so it has to be atomic.
        std::atomic<bool> done{false};
        std::thread caller([&] {
            fn();
            done = true;
        });
        eventually([&] {
            // Small steps keep the program time added to a test low, and the clock is left alone
            // once the call has returned.
            if (!done) clock.advance(10ms);
            return done.load();
        });
        // The thread refers to locals of this function, so it must be joined before they go. The
        // join waits for the call even when the limit above has passed.
        caller.join();
    }
    // Stops the talk and runs the sender's end on the "main thread".
    void finish() {
        whileClockRuns([&] { talk->stopRecord(); });
        eventually([&] {
            // Both are needed in each round: the clock lets the sender reach its end, and the pump
            // runs what it posted, after which the talk no longer counts as recording.
            clock.advance(100ms);
            host.pump();
            return !talk->isRecording();
        });
    }
};

std::string captured(const testsupport::DevSim& sim, size_t streams, const char* kind = "stream") {
    std::vector<std::string> got;
    // The wanted stream is counted from 1. It shows up some real time after the talk ends, so this
    // waits for it; when it doesn't come in time the result is an empty string, which the callers'
    // size checks reject.
    eventually([&] { return (got = sim.captured("http", kind)).size() >= streams; });
    return got.size() >= streams ? got[streams - 1] : std::string();
}

std::vector<int16_t> ffmpegDecodeMulaw(const std::string& bytes) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string in = (dir / ("vm-talk-" + std::to_string(::getpid()) + ".ul")).string();
    const std::string out = (dir / ("vm-talk-" + std::to_string(::getpid()) + ".s16")).string();
    std::ofstream(in, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    // The raw bytes have no header, so the format, rate and single channel must be given. -y
    // overwrites an old output file instead of asking, which would hang the test.
    const std::string cmd = "ffmpeg -loglevel error -y -f mulaw -ar 8000 -ac 1 -i " + in + " -f s16le " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // ffmpeg writes two bytes for each mu-law byte, so the number of samples equals the number of
    // bytes put in.
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return samples;
}

// One quantisation step of mu-law around the code `byte`.
int quantStep(uint8_t byte) { return 1 << ((((~byte) >> 4) & 7) + 3); }

struct MicFile {
    std::string path = (std::filesystem::temp_directory_path() / ("vm-mic-" + std::to_string(::getpid()) + ".wav")).string();
    std::vector<int16_t> tone;
    MicFile() {
        // 400 Hz around a level that never encodes as 0xFF, so the filler stands apart.
        for (int i = 0; i < 8000; ++i) tone.push_back(int16_t(3000 + 2000 * std::sin(2 * M_PI * 400 * i / 8000.0)));
        kit::writeWav16(path, tone);
        kit::setAudioBackend(kit::AudioBackend::File);
        // Only the second path, the microphone, is set. The destructor clears it before it removes
        // the file, so later tests are not left with a path to nothing.
        kit::setAudioFiles("", path);
    }
    ~MicFile() {
        kit::setAudioFiles("", "");
        std::filesystem::remove(path);
    }
};

}  // namespace

TEST(TalkMuLaw, StandardCodesOfG711) {
    struct Case {
        int16_t sample;
        uint8_t code;
    } cases[] = {{0, 0xFF}, {-1, 0x7F}, {32767, 0x80}, {-32768, 0x00}, {1000, 0xCE}, {-1000, 0x4E}};
    for (const auto& c : cases) EXPECT_EQ(linear_to_ulaw(c.sample), c.code) << c.sample;
    // The counter is an int because an int16_t could not pass 32767 to end the loop. The step of 7
    // samples every segment without trying all 65,536 values.
    for (int v = -32768; v <= 32767; v += 7) {
        const uint8_t code = linear_to_ulaw(int16_t(v));
        // Mu-law clips beyond 32635, so the input is clamped before it is compared. For 1000 the
        // code is 0xCE, in segment 3, so an error of up to 64 is allowed.
        ASSERT_LE(std::abs(ulaw_to_linear(code) - std::clamp(v, -32635, 32635)), quantStep(code)) << v;
    }
}

TEST(Talk, RequestCarriesTheTransmitQueryAndTheAccount) {
    // A channel other than 0 is added to the query for server 98. Server 0xFFFD has separate start
    // and end addresses, so two requests are expected there and one in the other cases.
    struct Case {
        uint16_t server;
        uint8_t channel;
        const char* start;
        const char* end;  // the close request a lightweight camera gets at the end
    } cases[] = {
        {0, 0, "GET /cgi-bin/supervisor/Audio.cgi?action=transmit&mode=mono&sample_bits=8&sample_rate=8000 HTTP/1.1", nullptr},
        {98, 3, "GET /cgi-bin/supervisor/Audio.cgi?action=transmit&mode=mono&sample_bits=8&sample_rate=8000&channel=3 HTTP/1.1", nullptr},
        {0xFFFD, 0, "GET /cgi-bin/supervisor/Audio_start.cgi?action=transmit&mode=mono&sample_bits=8&sample_rate=8000 HTTP/1.1",
         "GET /cgi-bin/supervisor/Audio_end.cgi?action=close HTTP/1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        testsupport::DevSim sim(scenario({route("/cgi-bin/supervisor/Audio.cgi", kAccept),
                                          route("/cgi-bin/supervisor/Audio_start.cgi", kAccept),
                                          route("/cgi-bin/supervisor/Audio_end.cgi", R"("body": "0\nOK\n")")}));
        ASSERT_TRUE(sim.ok()) << sim.error();
        Talk t;
        TalkTarget target = targetFor(sim.port(), c.server);
        target.channel = c.channel;
        // The shortened password doesn't match the simulator's account, so this test looks only at
        // the requests and not at the audio.
        target.password = std::string(40, 'p');  // longer than its field: cut, never overflowing
        ZKV::_tagZKV_CGIInfo info{};
        t.talk->record(target, true);
        t.talk->fillRequest(info, true);
        // One byte less than the field, as the last one is kept for the terminator.
        EXPECT_EQ(std::string(info.chPassword).size(), sizeof info.chPassword - 1);
        t.finish();
        ASSERT_TRUE(sim.waitForCaptured(c.end ? 2 : 1));
        const auto reqs = sim.captured();
        // Compares the request line alone, up to the first line break; the headers are searched
        // separately because their order doesn't matter.
        EXPECT_EQ(reqs[0].substr(0, reqs[0].find("\r\n")), c.start);
        EXPECT_NE(reqs[0].find("Connection: Keep-Alive\r\n"), std::string::npos);
        EXPECT_NE(reqs[0].find("Authorization: Basic "), std::string::npos);
        if (c.end) {
            EXPECT_EQ(reqs[1].substr(0, reqs[1].find("\r\n")), c.end);
        }
    }
}

TEST(Talk, FillerOfFFThenEightThousandBytesASecond) {
    testsupport::DevSim sim(scenario({route("/cgi-bin/supervisor/Audio.cgi", kAccept)}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    Talk t;
    t.talk->record(targetFor(sim.port()), true);
    // 800 bytes are 100 ms at 8,000 bytes a second, the same length as one clock step in these
    // tests.
    EXPECT_EQ(t.talk->muteBufferSize(), 800);
    ASSERT_TRUE(t.connected());
    for (int i = 0; i < 100; ++i) step(t.clock, 100ms);  // 10 s
    t.finish();
    // The button is updated once in the whole talk, to off, when the end of the sender is pumped.
    EXPECT_EQ(t.host.buttonStates, std::vector<bool>{false});
    const std::string stream = captured(sim, 1);
    // 100 steps of 100 ms make 10 s, or 80,000 bytes. The margin of 4,000 is five frames of 800,
    // for those lost or gained at the start and the end.
    EXPECT_NEAR(double(stream.size()), 80'000.0, 4'000.0) << "8,000 B/s +- 5 % over 10 s";
    EXPECT_EQ(stream.find_first_not_of('\xFF'), std::string::npos);
}

TEST(Talk, MicrophoneToneDecodesBackAndTheReleaseRepeatsTheLastByte) {
    MicFile mic;
    testsupport::DevSim sim(scenario({route("/cgi-bin/supervisor/Audio.cgi", kAccept)}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    Talk t;
    t.talk->record(targetFor(sim.port()), true);
    ASSERT_TRUE(t.connected());
    step(t.clock, 100ms);
    step(t.clock, 100ms);  // one filler frame out
    t.talk->playRecord();
    EXPECT_EQ(kit::AudioSession::shared().category(), kit::AudioSession::Category::Record);
    // Two seconds of tone, about 16,000 bytes, so the one-second file is played through and begins
    // again.
    for (int i = 0; i < 20; ++i) step(t.clock, 100ms, 2);
    t.whileClockRuns([&] { t.talk->pauseRecord(); });
    EXPECT_EQ(kit::AudioSession::shared().category(), kit::AudioSession::Category::Playback);
    for (int i = 0; i < 6; ++i) step(t.clock, 100ms);
    t.finish();
    const std::string stream = captured(sim, 1);
    const size_t micStart = stream.find_first_not_of('\xFF');
    ASSERT_NE(micStart, std::string::npos);
    EXPECT_GE(micStart, 800u) << "the filler comes first";
    // The microphone may only take over between two frames of filler, never within one.
    EXPECT_EQ(micStart % 800, 0u);
    const char last = stream.back();
    // After the release the filler repeats the last microphone byte, so the tail is the final run
    // of equal bytes. The microphone's own last byte falls into that run, and the part compared
    // below is a little shorter than what was recorded.
    const size_t tailStart = stream.find_last_not_of(last) + 1;
    EXPECT_GE(stream.size() - tailStart, 800u) << "filler of the last byte after the release";
    ASSERT_GT(tailStart, micStart + 8000);
    const std::string micBytes = stream.substr(micStart, tailStart - micStart);
    const auto decoded = ffmpegDecodeMulaw(micBytes);
    ASSERT_EQ(decoded.size(), micBytes.size());
    // Sample i of the stream belongs to sample i modulo 8,000 of the tone. A lost or doubled byte
    // would shift all that follow and soon exceed the step allowed.
    for (size_t i = 0; i < decoded.size(); ++i)
        ASSERT_LE(std::abs(decoded[i] - mic.tone[i % mic.tone.size()]), quantStep(uint8_t(micBytes[i]))) << i;
}

TEST(Talk, ASlowReaderGetsEveryByteInOrder) {
    MicFile mic;
    testsupport::DevSim sim(scenario({route("/cgi-bin/supervisor/Audio.cgi",
                                            std::string(kAccept) + R"(, "read_chunk": 512, "read_delay_ms": 20)")}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    Talk t;
    t.talk->record(targetFor(sim.port()), true);
    ASSERT_TRUE(t.connected());
    t.talk->playRecord();
    // 40 steps of 800 bytes are sent as fast as the manual clock moves, while the device takes 512
    // bytes every 20 ms of real time. The sender therefore has to cope with partial writes.
    for (int i = 0; i < 40; ++i) step(t.clock, 100ms, 2);  // 32,000 bytes, far more than the socket holds
    t.whileClockRuns([&] { t.talk->pauseRecord(); });
    t.finish();
    const std::string stream = captured(sim, 1);
    const size_t micStart = stream.find_first_not_of('\xFF');
    ASSERT_NE(micStart, std::string::npos);
    std::string expected;
    // Encodes the tone again from its start, as long as the received part, so the bytes can be
    // compared exactly and without a tolerance.
    for (size_t i = 0; expected.size() + micStart < stream.size(); ++i)
        expected.push_back(char(linear_to_ulaw(mic.tone[i % mic.tone.size()])));
    const std::string got = stream.substr(micStart);
    // Leaves out the run of repeated bytes at the end, which is filler and not part of the tone.
    const size_t mic_len = got.find_last_not_of(got.back()) + 1;
    // At least 24,000 of the 32,000 bytes must have arrived, or a short but correct stream would
    // pass.
    ASSERT_GE(mic_len, 24'000u);
    EXPECT_EQ(got.substr(0, mic_len), expected.substr(0, mic_len)) << "no byte lost or reordered";
    EXPECT_GT(captured(sim, 1, "arrivals").size(), 40u);
}

TEST(Talk, ADroppedConnectionIsReopenedOnce) {
    testsupport::DevSim sim(scenario({route("/cgi-bin/supervisor/Audio.cgi",
        R"("responses": [{"body": "0\nOK\n", "keep_open": true, "drop_after_bytes": 1600},
                         {"body": "0\nOK\n", "keep_open": true, "keep_open_timeout": 20}])")}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    Talk t;
    t.talk->record(targetFor(sim.port()), true);
    ASSERT_TRUE(t.connected());
    for (int i = 0; i < 30 && sim.captured().size() < 2; ++i) {
        step(t.clock, 100ms);
        // The drop reaches the sender in real time, while the steps take almost none. The pause
        // lets it arrive before the 30 steps are used up.
        std::this_thread::sleep_for(5ms);
    }
    // Another second of talk, so the new connection has time for at least one whole frame.
    for (int i = 0; i < 10; ++i) step(t.clock, 100ms);
    t.finish();
    EXPECT_EQ(sim.captured().size(), 2u) << "one reopen";
    EXPECT_TRUE(t.host.alerts.empty());
    EXPECT_EQ(captured(sim, 1).size(), 1600u);
    EXPECT_GE(captured(sim, 2).size(), 800u) << "the talk goes on over the new connection";
}

TEST(Talk, ARefusalEndsTalkWithTheSendingError) {
    testsupport::DevSim sim(scenario({route("/cgi-bin/supervisor/Audio.cgi", R"("status": 401)")}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    Talk t;
    t.talk->record(targetFor(sim.port()), true);
    // The clock is not moved here: the refusal has to end the talk without waiting for a frame.
    // Pumping is still needed, since the end is posted to the main thread.
    ASSERT_TRUE(eventually([&] {
        t.host.pump();
        return !t.talk->isRecording();
    }));
    EXPECT_EQ(t.host.alerts, std::vector<std::string>{"Command sending error!"});
    // The speaker command is given once, to put the talk control back, and no audio stream may
    // have reached the device.
    EXPECT_EQ(t.host.speakerCommands, 1);
    EXPECT_FALSE(t.talk->bThreadRunning());
    EXPECT_TRUE(sim.captured("http", "stream").empty());
}
