// A playback session's sound through the audio output's file backend on the manual clock:
// nothing before four full buffers, what plays is the PCM given (ffmpeg's decode of a µ-law
// tone), running dry keeps the partly filled buffer, running full drops the block and resets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "compat/Clock.h"
#include "kit/Audio.h"
#include "playback/engine/objects/PlayBackAudio.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/ClockSteps.h"

using namespace std::chrono_literals;

namespace {

// ffmpeg's 16-bit decode of two seconds of a µ-law tone.
const std::vector<uint8_t>& pcm() {
    static const std::vector<uint8_t> bytes = [] {
        const std::string ulaw =
            decode_test::makeFile("tone2.ulaw", "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 2 -f mulaw");
        return decode_test::readFile(
            decode_test::makeFile("tone2.s16", "-f mulaw -ar 8000 -ac 1 -i " + ulaw + " -f s16le -acodec pcm_s16le"));
    }();
    return bytes;
}

std::vector<uint8_t> wavBytes(const std::string& path) {
    auto samples = kit::readWav16(path);
    std::vector<uint8_t> out;
    if (!samples) return out;
    for (int16_t s : *samples) out.push_back(uint8_t(uint16_t(s))), out.push_back(uint8_t(uint16_t(s) >> 8));
    return out;
}

class SessionSound : public ::testing::Test {
protected:
    void SetUp() override {
        path = decode_test::tempDir() + "/sound-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
        kit::setAudioBackend(kit::AudioBackend::File);
        kit::setAudioFiles(path, "");
        ASSERT_EQ(pcm().size(), 32000u);
    }
    void TearDown() override { kit::setAudioFiles("", ""); }

    // Moves the clock on in 20 ms steps, each a turn of the playing output's loop.
    void play(compat::Nanos span) {
        for (auto t = 0ns; t < span; t += 20ms) testsupport::stepClock(clock, 20ms);
    }
    // Moves the clock on while the output is stopped (it sleeps off the clock then).
    void idle(compat::Nanos span) { clock.advance(span); }
    void append(size_t from, size_t count) { audio.procAudioStream(pcm().data() + from, count); }

    compat::ManualClock clock;
    compat::ScopedClock scoped{clock};
    std::string path;
    PlayBackAudio audio;
};

TEST_F(SessionSound, SetUpDescribesMonoAndRefusesOtherLayouts) {
    struct Case {
        std::optional<std::vector<int>> params;
        bool ok;
    } const cases[] = {
        {std::nullopt, false},
        {std::vector<int>{1, 16}, false},
        {std::vector<int>{2, 16, 8000}, false},
        {std::vector<int>{1, 8, 8000}, false},
        {std::vector<int>{1, 16, 16000}, false},
        {std::vector<int>{1, 16, 8000}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audio.initAudio(c.params), c.ok);
        EXPECT_EQ(audio.getAudioInitState(), c.ok);
    }
    const auto d = audio.audioSBD();
    EXPECT_EQ(d.sampleRate, 8000);
    EXPECT_EQ(d.channelsPerFrame, 1);
    EXPECT_EQ(d.bytesPerFrame, 2);
    EXPECT_EQ(d.bytesPerPacket, 2);
    EXPECT_EQ(d.framesPerPacket, 1);
    EXPECT_EQ(d.bitsPerChannel, 16);
    EXPECT_FALSE(d.packedEightBit);
}

TEST_F(SessionSound, NothingPlaysBeforeFourBuffersThenThePcmAsGiven) {
    ASSERT_TRUE(audio.initAudio(std::vector<int>{1, 16, 8000}));
    append(0, 15999);
    idle(2s);
    EXPECT_TRUE(wavBytes(path).empty()) << "nothing before 16,000 bytes";
    EXPECT_EQ(audio.queuedCount(), 3);
    append(15999, 1);
    append(16000, 16000);
    play(3s);
    audio.releaseAudio();
    const auto played = wavBytes(path);
    ASSERT_EQ(played.size(), 32000u);
    EXPECT_TRUE(played == pcm()) << "what plays is ffmpeg's decode of the µ-law";
}

TEST_F(SessionSound, RunningDryKeepsThePartialBuffer) {
    ASSERT_TRUE(audio.initAudio(std::vector<int>{1, 16, 8000}));
    append(0, 17000);  // four full buffers and 1,000 bytes of the fifth
    play(2s);
    EXPECT_EQ(audio.getAudioPlayState(), PlayBackAudio::kRanDry);
    EXPECT_TRUE(audio.getForceSyncAudioState());
    append(17000, 15000);  // the reset keeps the 1,000 bytes in front of these
    EXPECT_EQ(audio.getAudioPlayState(), PlayBackAudio::kNormal);
    EXPECT_FALSE(audio.getForceSyncAudioState());
    play(2s);
    audio.releaseAudio();
    EXPECT_TRUE(wavBytes(path) == pcm()) << "no byte lost across the underrun";
}

TEST_F(SessionSound, RunningFullDropsTheBlockAndResets) {
    ASSERT_TRUE(audio.initAudio(std::vector<int>{1, 16, 8000}));
    append(0, 32000);  // all eight buffers queued, none played yet
    EXPECT_EQ(audio.queuedCount(), 8);
    append(0, 2000);
    EXPECT_EQ(audio.getAudioPlayState(), PlayBackAudio::kNormal) << "reset at once";
    EXPECT_EQ(audio.queuedCount(), 0);
    idle(2s);
    EXPECT_TRUE(wavBytes(path).empty()) << "the queued buffers were dropped";
    append(0, 16000);
    play(3s);
    audio.releaseAudio();
    const auto played = wavBytes(path);
    ASSERT_EQ(played.size(), 16000u) << "only what came after the reset";
    EXPECT_TRUE(std::equal(played.begin(), played.end(), pcm().begin()));
}

TEST_F(SessionSound, CallbacksRunWhereThePosterSays) {
    std::mutex lock;
    std::vector<std::function<void()>> posted;
    PlayBackAudio posting([&](std::function<void()> fn) {
        std::lock_guard guard(lock);
        posted.push_back(std::move(fn));
    });
    ASSERT_TRUE(posting.initAudio(std::vector<int>{1, 16, 8000}));
    posting.procAudioStream(pcm().data(), 16000);
    play(2s);
    std::unique_lock guard(lock);
    EXPECT_EQ(posting.getAudioPlayState(), PlayBackAudio::kNormal) << "nothing handled off the owner's loop";
    EXPECT_EQ(posted.size(), 4u);
    for (auto& fn : posted) fn();
    EXPECT_EQ(posting.getAudioPlayState(), PlayBackAudio::kRanDry);
    guard.unlock();
    posting.releaseAudio();
    posting.setAudioOnState(true);
    guard.lock();
    posted.back()();  // a reset queued after release does nothing
    EXPECT_TRUE(posting.getAudioOnState());
}

}  // namespace
