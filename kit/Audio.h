// Sound in and out as the live view and talk use it: an output queue and an input queue of
// linear PCM, 8,000 Hz, signed 16-bit, one channel, each cycling buffers that its owner allocates
// and enqueues, with a callback on the queue's own thread; and the audio session (category,
// activation, microphone permission).
//
// Two backends. The device backend plays and records through SDL2 audio (PulseAudio, PipeWire
// or ALSA underneath). The file backend writes what plays to a WAV file and reads the
// microphone from one, both paced by the program clock, so tests on a manual clock run in
// microseconds; CI and the unattended demo use it, and the program falls back to it, with a
// logged reason, when no audio device opens. VISTAMOOR_AUDIO=file picks it; VISTAMOOR_AUDIO_OUT
// and VISTAMOOR_AUDIO_IN name its files (no output file: the sound is counted and dropped; no
// input file: the microphone hears silence).
//
// Threads: every operation may be called from any thread. A callback must not dispose of its
// own queue; dispose() and the destructor wait for a running callback to return, so the owner
// must not hold, while disposing, a lock the callback takes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

constexpr int kAudioSampleRate = 8000;
constexpr int kAudioBytesPerFrame = 2;

// One buffer of a queue; the queue owns it. `byteSize` is the part of `data` that holds sound.
struct AudioBuffer {
    std::vector<uint8_t> data;
    size_t byteSize = 0;
    size_t capacity() const { return data.size(); }
};

// Status codes (0 success), printable as the platform's four-character codes.
enum AudioStatus : int32_t {
    kAudioOk = 0,
    kAudioNoDevice = 0x21646576,     // '!dev'
    kAudioBadBuffer = 0x21627566,    // '!buf'
    kAudioNotRunning = 0x2172756e,   // '!run'
    kAudioEnqueueFail = 0x21656e71,  // '!enq'
};
// "'abcd'" when all four bytes print, else the decimal value below 200,000, else "0x%x".
std::string audioStatusText(int32_t status);

enum class AudioBackend { Device, File };
// The backend new queues use: VISTAMOOR_AUDIO ("file" or "device") unless set here; the
// device backend by default.
AudioBackend audioBackend();
void setAudioBackend(AudioBackend backend);
// The file backend's files ("" for none); VISTAMOOR_AUDIO_OUT / VISTAMOOR_AUDIO_IN until set.
void setAudioFiles(const std::string& outputWav, const std::string& inputWav);

class AudioQueueCore;

class AudioOutput {
public:
    // Runs on the queue's thread when a buffer has been played; the buffer is free again.
    using Callback = std::function<void(AudioOutput&, AudioBuffer*)>;
    // A stopped output queue, or null with `status` set. Falls back to the file backend when
    // the device does not open.
    static std::unique_ptr<AudioOutput> create(Callback callback, int32_t* status = nullptr);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    AudioBuffer* allocateBuffer(size_t capacity);
    // Queues a buffer to play after the ones queued before; an empty buffer is refused.
    int32_t enqueue(AudioBuffer* buffer);
    int32_t start();
    // Stops at once; queued buffers are dropped without callbacks.
    int32_t stop();
    int32_t flush() { return kAudioOk; }
    void setVolume(float volume);
    // Stops, waits for a running callback, and releases the buffers. Idempotent.
    void dispose();
    AudioBackend backend() const;

    // Bytes played so far, and the times the device found nothing queued while running.
    uint64_t bytesPlayed() const;
    uint64_t underruns() const;

    // File backend, for tests: the next `count` enqueues fail.
    static void failNextEnqueues(int count);

private:
    AudioOutput() = default;
    std::unique_ptr<AudioQueueCore> core_;
};

class AudioInput {
public:
    // Runs on the queue's thread with a buffer filled with `byteSize` bytes of microphone sound;
    // the owner enqueues it again to go on receiving.
    using Callback = std::function<void(AudioInput&, AudioBuffer*)>;
    static std::unique_ptr<AudioInput> create(Callback callback, int32_t* status = nullptr);
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    AudioBuffer* allocateBuffer(size_t capacity);
    int32_t enqueue(AudioBuffer* buffer);
    int32_t start();
    int32_t stop();
    void dispose();
    void setVolume(float) {}
    // The format read back from the queue, and its largest packet.
    int bytesPerFrame() const { return kAudioBytesPerFrame; }
    int maximumOutputPacketSize() const { return kAudioBytesPerFrame; }
    AudioBackend backend() const;

private:
    AudioInput() = default;
    std::unique_ptr<AudioQueueCore> core_;
};

class AudioSession {
public:
    enum class Category { Playback, Record };
    enum class Permission { Undetermined, Restricted, Denied, Granted };
    static AudioSession& shared();

    void setCategory(Category category);
    Category category() const;
    void setActive(bool active);
    bool isActive() const;

    // Granted unless fixed here or by VISTAMOOR_MIC_PERMISSION ("denied", "restricted",
    // "undetermined", "granted").
    Permission recordPermission() const;
    void setRecordPermission(std::optional<Permission> fixed);
    // Answers on another thread (never the caller's).
    void requestRecordPermission(std::function<void(Permission)> answer);

private:
    AudioSession() = default;
    std::atomic<int> category_{0};
    std::atomic<bool> active_{false};
    std::atomic<int> fixed_{-1};
};

// A WAV file of 16-bit mono PCM: its samples, or nothing when it is no such file.
std::optional<std::vector<int16_t>> readWav16(const std::string& path, int* sampleRate = nullptr);
bool writeWav16(const std::string& path, const std::vector<int16_t>& samples, int sampleRate = kAudioSampleRate);

}  // namespace kit
