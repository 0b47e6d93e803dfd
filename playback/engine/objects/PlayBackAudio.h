// The sound of a playback session: the PCM blocks of the engine's audio pin go through an output
// queue of eight quarter-second buffers that starts once four are full. Running dry keeps the
// partly filled buffer and plays it first after the reset; running full drops the block and
// resets. Devices send mono 8 kHz 16-bit sound, the one layout the output plays; any other is
// refused at set-up.
//
// Threads: blocks arrive on the engine's audio thread; set-up and resets run on the owner's
// audio queue thread, whose run loop also receives the buffer-played callbacks (through the
// poster given at construction; without one they run on the output's own thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kit {
class AudioOutput;
struct AudioBuffer;
}  // namespace kit

class PlayBackAudio {
public:
    using Poster = std::function<void(std::function<void()>)>;
    static constexpr int kBuffers = 8;
    static constexpr int kStartAfter = 4;

    enum PlayState { kNormal = 0, kRanDry = 1, kOverrun = 2 };

    // `audioSBD`, the stream description of the blocks.
    struct StreamDescription {
        double sampleRate = 0;
        bool packedEightBit = false;  // else signed integer, packed
        int bytesPerPacket = 0, framesPerPacket = 0, bytesPerFrame = 0, channelsPerFrame = 1, bitsPerChannel = 0;
    };

    explicit PlayBackAudio(Poster poster = {});
    ~PlayBackAudio();  // releaseAudio
    PlayBackAudio(const PlayBackAudio&) = delete;
    PlayBackAudio& operator=(const PlayBackAudio&) = delete;

    // `initAudio:` with (channel count, bits per sample, sample rate); false without them, for a
    // layout other than mono 8 kHz 16-bit, or when the output does not open.
    bool initAudio(const std::optional<std::vector<int>>& params);
    // Appends PCM bytes; nothing without an output.
    void procAudioStream(const uint8_t* bytes, size_t count);
    void resyncAudio();
    void releaseAudio();

    int getAudioPlayState() const;
    void setAudioPlayState(int state);
    bool getForceSyncAudioState() const;
    void setForceSyncAudioState(bool on);
    bool getAudioInitState() const;
    void setAudioInitState(bool on);
    bool getAudioOnState() const;
    void setAudioOnState(bool on);

    StreamDescription audioSBD() const;
    bool hasQueue() const;
    // Buffers queued since the last reset (`audioQueueBufIdx`).
    int queuedCount() const;
    // Called by the output when a buffer has been played (`onAudioQueueOutput`).
    void onAudioQueueOutput(kit::AudioBuffer* buffer);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};
