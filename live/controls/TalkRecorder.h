// The talk recorder: the microphone's input queue, turned into G.711 mu-law in the input
// callback and handed to the talk sender through a ring of N buffers and two counting
// semaphores (free slots, filled slots). Each start rebuilds the ring.
//
// Threads: start/stop/release on the main thread under the sender's mLockAudioThread; the
// input callback on the queue's thread; waitFrame/giveBack on the sender thread, also under
// mLockAudioThread. Every wait is bounded.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compat/Clock.h"
#include "compat/Semaphore.h"

namespace kit {
class AudioInput;
struct AudioBuffer;
}

namespace livecontrols {

class TalkRecorder {
public:
    static constexpr int kMaxBuffers = 20;
    TalkRecorder();
    ~TalkRecorder();
    TalkRecorder(const TalkRecorder&) = delete;
    TalkRecorder& operator=(const TalkRecorder&) = delete;

    // 8 kHz s16 mono, 0.1 s buffers: 1,600 bytes. `count` is clamped to 1..20.
    void setFormat(int count);
    int bufferCount() const { return count_; }
    size_t bufferBytes() const { return bufferBytes_; }

    // Starts the microphone with a fresh ring; false (logged) when the queue did not start.
    bool start();
    // Stops and disposes of the queue; wakes a callback waiting for a free slot.
    void stop();
    // Frees the ring; clears the format.
    void release();
    bool running() const { return running_.load(); }

    // Sender side: a filled frame within `timeout`, else false. The frame stays the sender's
    // until giveBack().
    bool waitFrame(compat::Nanos timeout, const uint8_t** data, size_t* length);
    void giveBack();

    // "Error: %s (%s)\n" with the operation and the status as the platform prints it.
    static std::string errorLine(const char* operation, int32_t status);

private:
    void inputCallback(kit::AudioInput& queue, kit::AudioBuffer* buffer);

    std::unique_ptr<kit::AudioInput> queue_;
    std::vector<std::vector<uint8_t>> mulaw_;
    std::vector<size_t> lengths_;
    std::unique_ptr<compat::Semaphore> freeSlots_, filledSlots_;
    int writeIndex_ = 0, readIndex_ = 0, count_ = 5;
    size_t bufferBytes_ = 0;
    std::atomic<bool> running_{false};
    bool formatSet_ = false, allocated_ = false;
};

}  // namespace livecontrols
