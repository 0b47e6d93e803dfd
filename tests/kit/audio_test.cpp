// The audio queues' file backend on the manual clock: buffers cycle through the output and
// what played lands in the WAV file in order; the microphone file is delivered buffer by
// buffer at its own pace; status texts and the permission answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "compat/Clock.h"
#include "kit/Audio.h"
#include "tests/support/ClockSteps.h"

using namespace std::chrono_literals;

namespace {

// Advances in small steps rather than one jump, so buffers that fall due are handled in between
// and can be queued again.
void runClock(compat::ManualClock& clock, int steps, compat::Nanos step) {
    for (int i = 0; i < steps; ++i) testsupport::stepClock(clock, step);
}

// The process id in the name keeps test programs running side by side from writing to the same
// file.
std::string tempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()) + ".wav")).string();
}

// Selects the file backend for one test and clears both paths when it goes out of scope. It must
// be built before the queue is created.
struct FileBackend {
    explicit FileBackend(const std::string& out, const std::string& in = "") {
        kit::setAudioBackend(kit::AudioBackend::File);
        kit::setAudioFiles(out, in);
    }
    ~FileBackend() { kit::setAudioFiles("", ""); }
};

}  // namespace

TEST(AudioOutputFile, BuffersCycleAndWhatPlayedIsWrittenInOrder) {
    const std::string path = tempPath("vm-audio-out");
    FileBackend backend(path);
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    std::mutex lock;
    int16_t next = 0;
    int callbacks = 0;
    // Writes a rising 16-bit count, low byte first, that continues from buffer to buffer; a lost,
    // repeated or swapped buffer then shows as a wrong sample. It takes the lock itself, so the
    // callback must not hold it when calling in, as std::mutex cannot be locked twice by one
    // thread.
    auto fill = [&](kit::AudioBuffer* b) {
        std::lock_guard guard(lock);
        for (size_t i = 0; i + 1 < b->capacity(); i += 2, ++next) {
            b->data[i] = uint8_t(uint16_t(next));
            b->data[i + 1] = uint8_t(uint16_t(next) >> 8);
        }
        b->byteSize = b->capacity();
    };
    auto out = kit::AudioOutput::create([&](kit::AudioOutput& q, kit::AudioBuffer* b) {
        fill(b);
        {
            std::lock_guard guard(lock);
            ++callbacks;
        }
        EXPECT_EQ(q.enqueue(b), kit::kAudioOk);
    });
    ASSERT_TRUE(out);
    EXPECT_EQ(out->backend(), kit::AudioBackend::File);
    // Three buffers are queued before the start so that others are still waiting while one is
    // being refilled.
    for (int i = 0; i < 3; ++i) {
        kit::AudioBuffer* b = out->allocateBuffer(800);
        fill(b);
        ASSERT_EQ(out->enqueue(b), kit::kAudioOk);
    }
    // Its byteSize was never set, so it holds nothing to play.
    kit::AudioBuffer* empty = out->allocateBuffer(800);
    EXPECT_EQ(out->enqueue(empty), kit::kAudioBadBuffer) << "an empty buffer is refused";
    ASSERT_EQ(out->start(), kit::kAudioOk);
    runClock(clock, 100, 20ms);  // 2 s
    out->dispose();
    EXPECT_EQ(out->underruns(), 0u);
    // Two seconds at 16,000 bytes a second would be 32,000 bytes; the bound leaves room for the
    // last buffer. In 800-byte buffers that is about 40 callbacks, of which 35 are demanded below.
    EXPECT_GE(out->bytesPlayed(), 31'000u);
    auto samples = kit::readWav16(path);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size() * 2, out->bytesPlayed());
    // The count started at 0, so sample i must be i. About 16,000 samples stay below the int16_t
    // limit of 32,767.
    for (size_t i = 0; i < samples->size(); ++i) ASSERT_EQ((*samples)[i], int16_t(i)) << i;
    EXPECT_GE(callbacks, 35);
    std::filesystem::remove(path);
}

TEST(AudioOutputFile, AFailedEnqueueLeavesAnUnderrun) {
    FileBackend backend("");
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    // The callback does not queue the buffer again, so the output must run dry after it.
    auto out = kit::AudioOutput::create([](kit::AudioOutput&, kit::AudioBuffer*) {});
    ASSERT_TRUE(out);
    kit::AudioBuffer* b = out->allocateBuffer(320);
    b->byteSize = 320;
    // Only the next enqueue fails; the same buffer is then accepted on the second try, so a
    // failure does not use it up.
    kit::AudioOutput::failNextEnqueues(1);
    EXPECT_EQ(out->enqueue(b), kit::kAudioEnqueueFail);
    ASSERT_EQ(out->enqueue(b), kit::kAudioOk);
    out->start();
    // The 320 bytes last 20 ms and the clock moves 60 ms, which leaves time for at least one
    // underrun.
    runClock(clock, 3, 20ms);
    out->dispose();
    EXPECT_EQ(out->bytesPlayed(), 320u);
    EXPECT_GE(out->underruns(), 1u);
}

TEST(AudioInputFile, DeliversTheFileBufferByBufferAtItsPace) {
    const std::string path = tempPath("vm-audio-in");
    std::vector<int16_t> tone(1200);
    // The values rise by 7 from -4000 to 4393 without repeating, so a shifted sample cannot match
    // by chance.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(i * 7 - 4000);
    ASSERT_TRUE(kit::writeWav16(path, tone));
    FileBackend backend("", path);
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    std::mutex lock;
    std::vector<int16_t> heard;
    std::vector<compat::Nanos> times;
    auto in = kit::AudioInput::create([&](kit::AudioInput& q, kit::AudioBuffer* b) {
        {
            std::lock_guard guard(lock);
            for (size_t i = 0; i + 1 < b->byteSize; i += 2) heard.push_back(int16_t(b->data[i] | (b->data[i + 1] << 8)));
            times.push_back(compat::now());
        }
        q.enqueue(b);
    });
    ASSERT_TRUE(in);
    // Each buffer holds 1600 bytes, 800 samples or 0.1 s. The 1200-sample file therefore ends
    // halfway through the second one.
    for (int i = 0; i < 3; ++i) in->enqueue(in->allocateBuffer(1600));
    const compat::Nanos start = compat::now();
    in->start();
    runClock(clock, 10, 100ms);
    in->stop();
    in->dispose();
    std::lock_guard guard(lock);
    ASSERT_GE(heard.size(), 1600u);
    // The file starts over at its end: heard sample 1200 must equal tone sample 0. The 1600
    // samples demanded above make sure this point is reached.
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], tone[i % tone.size()]) << i;
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i] - start, 100ms * (i + 1)) << "one buffer per 0.1 s";
    std::filesystem::remove(path);
}

// A status whose four bytes are printable shows as quoted characters; others show as a decimal
// number or, as in the last case, in hex.
TEST(AudioStatus, PrintsAsFourCharacterCodesOrNumbers) {
    struct Case {
        int32_t status;
        const char* text;
    } cases[] = {{kit::kAudioNoDevice, "'!dev'"}, {-50, "-50"}, {199'999, "199999"}, {0x00ff0102, "0xff0102"}};
    for (const auto& c : cases) EXPECT_EQ(kit::audioStatusText(c.status), c.text);
}

TEST(AudioSession, PermissionIsAnsweredOnAnotherThread) {
    auto& session = kit::AudioSession::shared();
    for (auto fixed : {kit::AudioSession::Permission::Granted, kit::AudioSession::Permission::Denied}) {
        session.setRecordPermission(fixed);
        std::atomic<int> answer{-1};
        std::atomic<bool> otherThread{false};
        const auto caller = std::this_thread::get_id();
        session.requestRecordPermission([&](kit::AudioSession::Permission p) {
            // Stored before the answer, because the waiting loop stops as soon as the answer is
            // set and the flag is read right after.
            otherThread = std::this_thread::get_id() != caller;
            answer = int(p);
        });
        // Waits in real time, up to about 5 s, and falls through to a failed check if no answer
        // comes.
        for (int i = 0; i < 5000 && answer < 0; ++i) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(answer, int(fixed));
        EXPECT_TRUE(otherThread);
    }
    // The session is shared by the process, so the fixed answer is taken back for later tests.
    session.setRecordPermission(std::nullopt);
    session.setCategory(kit::AudioSession::Category::Record);
    EXPECT_EQ(session.category(), kit::AudioSession::Category::Record);
}
