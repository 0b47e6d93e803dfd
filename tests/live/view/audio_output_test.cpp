// The device audio output: the pool sizes as a table, and a mu-law stream played through the
// file backend at real-time pace on the manual clock, compared with ffmpeg's decode; failed
// enqueues and an empty pool keep the three buffers circulating.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "compat/Clock.h"
#include "compat/helpers.h"
#include "kit/Audio.h"
#include "live/view/DeviceAudioOutput.h"
#include "tests/support/ClockSteps.h"

using namespace std::chrono_literals;
using liveview::AudioPoolInput;
using liveview::AudioPoolPlan;

namespace {

// The process id keeps test processes running at the same time apart. Within one process the same
// name gives the same path, so callers add a suffix to tell their files apart.
std::string temp(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()))).string();
}

using testsupport::stepClock;

// Writes each decoded sample low byte first, so the result is twice as long as the input. The cast
// to unsigned before the shift keeps the sign out of the high byte: -2 becomes 0xFFFE and is
// stored as FE, FF.
std::vector<uint8_t> pcmOf(const uint8_t* ulaw, size_t n) {
    std::vector<uint8_t> pcm(2 * n);
    for (size_t i = 0; i < n; ++i) {
        const int16_t s = ulaw_to_linear(ulaw[i]);
        pcm[2 * i] = uint8_t(uint16_t(s));
        pcm[2 * i + 1] = uint8_t(uint16_t(s) >> 8);
    }
    return pcm;
}

// Declare this before the audio output in a test: locals are destroyed in reverse order, so the
// output goes while the manual clock is still installed. The member order matters too, since
// scoped refers to clock.
struct FileOutput {
    std::string wav = temp("vm-live-audio") + ".wav";
    compat::ManualClock clock;
    compat::ScopedClock scoped{clock};
    FileOutput() {
        kit::setAudioBackend(kit::AudioBackend::File);
        kit::setAudioFiles(wav, "");
    }
    ~FileOutput() {
        kit::setAudioFiles("", "");
        std::filesystem::remove(wav);
    }
};

}  // namespace

TEST(AudioPool, SizesByPacketDeviceAndCodec) {
    struct Case {
        const char* name;
        // Trailing fields left out of a row keep their defaults. The expected plan reads buffer
        // bytes, node count, node bytes. The count can depend on the packet size: the 4,096-byte
        // rows expect 38 nodes for 320-byte packets and 19 for 640, which is 12,160 bytes either
        // way.
        AudioPoolInput in;
        AudioPoolPlan plan;
    } cases[] = {
        {"320 phone camera", {320}, {800, 8, 320}},
        {"640", {640}, {800, 7, 640}},
        {"1,024", {1024}, {1024, 3, 1024}},
        {"AMR", {320, true}, {4800, 45, 4800}},
        {"tablet", {320, false, true}, {4096, 38, 320}},
        {"NVR shown alone", {320, false, false, true, true}, {4096, 38, 4096}},
        {"hybrid shown alone", {640, false, false, true, false}, {4096, 19, 640}},
        {"Lite, 320", {320, false, false, false, false, true}, {800, 8, 320}},
        {"Lite, 1,024", {1024, false, false, false, false, true}, {1024, 5, 1024}},
        {"Lite tile", {1024, false, false, false, false, false, true}, {1024, 8, 1024}},
        {"Lite with AMR", {320, true, false, false, false, true}, {4800, 45, 4800}},
    };
    for (const auto& c : cases) {
        const AudioPoolPlan p = liveview::audioPoolPlan(c.in);
        EXPECT_EQ(p.bufferBytes, c.plan.bufferBytes) << c.name;
        EXPECT_EQ(p.nodes, c.plan.nodes) << c.name;
        EXPECT_EQ(p.nodeBytes, c.plan.nodeBytes) << c.name;
    }
}

TEST(DeviceAudio, TenSecondsOfMuLawPlayAsFFmpegDecodesThem) {
    FileOutput f;
    // 10 s of a 300 Hz tone around a level that never decodes to 0, so silence stands apart.
    std::vector<uint8_t> ulaw(80'000);
    // The tone stays between 1000 and 7000.
    for (size_t i = 0; i < ulaw.size(); ++i)
        ulaw[i] = linear_to_ulaw(int16_t(4000 + 3000 * std::sin(2 * M_PI * 300 * double(i) / 8000)));
    uint64_t silentAfterStart = 0;
    {
        // The inner scope ends the output's life before the WAV file is read back.
        liveview::DeviceAudioOutput out;
        ASSERT_TRUE(out.open(320, false));
        EXPECT_EQ(out.plan().nodes, 8);
        // 80,000 bytes make 500 packets. Each 160-byte packet decodes to 320 bytes, the size
        // passed to open, and lasts 20 ms at 8 kHz, which is the clock step below.
        for (size_t at = 0; at < ulaw.size(); at += 160) {
            const auto pcm = pcmOf(ulaw.data() + at, 160);
            ASSERT_EQ(out.enqueue(pcm.data(), pcm.size()), LiveAudioOutput::Queued::Ok) << at;
            // The count is taken after ten packets (200 ms), so silence played while the stream
            // starts up is not held against it.
            if (at == 1600) silentAfterStart = out.silentBuffers();
            stepClock(f.clock, 20ms);
        }
        EXPECT_LE(out.silentBuffers() - silentAfterStart, 1u) << "no gaps at real-time pace";
        // Ten steps are 200 ms, more than the 160 ms that eight nodes of 20 ms can hold.
        for (int i = 0; i < 10; ++i) stepClock(f.clock, 20ms);  // the rest plays out
        EXPECT_EQ(out.droppedPackets(), 0u);
        out.close();
    }
    auto written = kit::readWav16(f.wav);
    ASSERT_TRUE(written);
    std::vector<int16_t> heard;
    for (int16_t s : *written)
        if (s != 0) heard.push_back(s);

    const std::string raw = temp("vm-live-audio") + ".ul", dec = temp("vm-live-audio") + ".s16";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before ffmpeg reads it.
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(ulaw.data()), std::streamsize(ulaw.size()));
    const std::string cmd = "ffmpeg -loglevel error -y -f mulaw -ar 8000 -ac 1 -i " + raw + " -f s16le " + dec;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dec, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> reference(bytes.size() / 2);
    // Copying the s16le bytes straight into int16_t assumes a little-endian host.
    std::memcpy(reference.data(), bytes.data(), reference.size() * 2);
    std::filesystem::remove(raw);
    std::filesystem::remove(dec);
    EXPECT_EQ(heard.size(), reference.size());
    EXPECT_TRUE(heard == reference) << "what played, less silence, is ffmpeg's decode";
}

TEST(DeviceAudio, FailedEnqueuesAndAnEmptyPoolKeepTheBuffersCirculating) {
    FileOutput f;
    liveview::DeviceAudioOutput out;
    ASSERT_TRUE(out.open(320, false));
    kit::AudioOutput::failNextEnqueues(3);  // each buffer's refill fails once
    for (int i = 0; i < 20; ++i) stepClock(f.clock, 20ms);  // nothing arrives: silence plays
    EXPECT_GE(out.silentBuffers(), 3u);
    std::vector<uint8_t> ulaw(160, linear_to_ulaw(1234));
    const auto pcm = pcmOf(ulaw.data(), ulaw.size());
    // 25 packets are more than the eight nodes of a 320-byte pool, so every enqueue can succeed
    // only if played buffers keep freeing nodes.
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(out.enqueue(pcm.data(), pcm.size()), LiveAudioOutput::Queued::Ok);
        stepClock(f.clock, 20ms);
    }
    for (int i = 0; i < 10; ++i) stepClock(f.clock, 20ms);
    out.close();
    auto written = kit::readWav16(f.wav);
    ASSERT_TRUE(written);
    size_t heard = 0;
    for (int16_t s : *written) heard += s != 0;
    // The constant level is not 0 after decoding, so each packet adds exactly 160 nonzero samples,
    // 4,000 in all.
    EXPECT_EQ(heard, 25u * 160) << "every packet after the failures played";
}

TEST(DeviceAudio, AFullPoolDropsAndAnOversizedPacketIsRefused) {
    FileOutput f;
    liveview::DeviceAudioOutput out;
    ASSERT_TRUE(out.open(640, false));
    // 640 bytes fill a node exactly, and 641 is the smallest size that no longer fits.
    std::vector<uint8_t> pcm(640, 1), big(641, 1);
    EXPECT_EQ(out.enqueue(big.data(), big.size()), LiveAudioOutput::Queued::TooLarge);
    // The clock is not stepped here, so no playback time passes to free a node, and the seven
    // nodes planned for 640-byte packets fill up.
    for (int i = 0; i < 7; ++i) ASSERT_EQ(out.enqueue(pcm.data(), pcm.size()), LiveAudioOutput::Queued::Ok);
    EXPECT_EQ(out.enqueue(pcm.data(), pcm.size()), LiveAudioOutput::Queued::Full);
    // Only the packet that met a full pool counts as dropped; the oversized one does not.
    EXPECT_EQ(out.droppedPackets(), 1u);
    out.close();
    EXPECT_EQ(out.enqueue(pcm.data(), pcm.size()), LiveAudioOutput::Queued::NoBuffer);
}
