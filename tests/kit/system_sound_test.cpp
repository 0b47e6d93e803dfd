// System sounds through the null backend: the WAV's length, what was asked to play, and the
// completion after the last play on the program clock; a file that is no WAV makes no sound.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "kit/RunLoop.h"
#include "kit/SystemSound.h"
#include "kit/TestClock.h"

namespace {

namespace fs = std::filesystem;

// A mono 16-bit WAV of `samples` samples at 8000 Hz.
void writeWav(const fs::path& path, uint32_t samples) {
    // Integers go out in the host's byte order, which matches the WAV format on a little-endian
    // machine.
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = samples * 2;
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4000 samples make 8000 data bytes, a size of
    // 8036 and a file of 8044 bytes.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    // The cast wraps the product at 65536: sample 66 is 65802, stored as 266.
    for (uint32_t i = 0; i < samples; ++i) u16(uint16_t(i * 997));
}

class SystemSoundTest : public ::testing::Test {
protected:
    SystemSoundTest() {
        kit::SystemSound::useNullBackend(true);
        // The played list is static, so plays from an earlier test would upset the checks on its
        // size.
        kit::SystemSound::clearPlayed();
        fs::create_directories(dir);
    }
    ~SystemSoundTest() override {
        fs::remove_all(dir);
        // Member destruction follows this body, so leftover work on the main loop runs while the
        // test clock still exists.
        kit::RunLoop::main().runUntilIdle();
    }
    kit::TestClock clock;
    // The process id keeps test processes running side by side out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("vm_sound_" + std::to_string(::getpid()));
};

TEST_F(SystemSoundTest, PlaysTheAskedTimesThenCompletesOnce) {
    writeWav(dir / "pva3.wav", 4000);  // half a second
    auto sound = kit::SystemSound::create((dir / "pva3.wav").string());
    ASSERT_TRUE(sound);
    EXPECT_DOUBLE_EQ(sound->seconds(), 0.5);
    int completions = 0;
    sound->play(3, [&] { ++completions; });
    // One play call makes one entry, however many repeats it asks for.
    ASSERT_EQ(kit::SystemSound::played().size(), 1u);
    EXPECT_EQ(kit::SystemSound::played()[0].path, (dir / "pva3.wav").string());
    EXPECT_EQ(kit::SystemSound::played()[0].times, 3);
    clock.advance(std::chrono::milliseconds(1400));
    EXPECT_EQ(completions, 0) << "three plays last 1.5 s";
    EXPECT_TRUE(sound->isPlaying());
    // The clock now stands at 1.6 s, past the 1.5 s that three plays of 0.5 s take.
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(sound->isPlaying());
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(completions, 1);
}

// Replacing, stopping and destroying must each drop the pending completion. The tone lasts 1 s, so
// advancing 2 s would reveal one that was left behind.
TEST_F(SystemSoundTest, AStoppedOrReplacedPlayDoesNotComplete) {
    writeWav(dir / "tone.wav", 8000);
    auto sound = kit::SystemSound::create((dir / "tone.wav").string());
    ASSERT_TRUE(sound);
    int first = 0, second = 0;
    sound->play(1, [&] { ++first; });
    sound->play(1, [&] { ++second; });
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    sound->play(1, [&] { ++first; });
    sound->stop();
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(first, 0);
    sound->play(1, [&] { ++first; });
    sound.reset();  // destroyed while playing
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(first, 0);
}

TEST_F(SystemSoundTest, AFileThatIsNoWaveMakesNoSound) {
    // Starts with the right four letters, so a check of that tag alone would not be enough to
    // refuse it.
    std::ofstream(dir / "bad.wav") << "RIFF but not really";
    EXPECT_FALSE(kit::SystemSound::create((dir / "bad.wav").string()));
    EXPECT_FALSE(kit::SystemSound::create((dir / "missing.wav").string()));
    EXPECT_TRUE(kit::SystemSound::played().empty());
}

}  // namespace
