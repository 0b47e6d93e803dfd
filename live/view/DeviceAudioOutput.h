// The device audio output: decoded packets go into a fixed pool of nodes (the audio packet
// list) and one output queue of three buffers plays them. The queue's callback refills a
// buffer with whole packets from the pool, or with silence when none wait, so buffers always
// stay in circulation. A full pool drops packets instead of growing, which bounds the delay.
//
// Threads: the producer (the stream thread) and the consumer (the queue's thread) meet only
// under the pool lock, a leaf. open/close run on any thread; close disposes of the queue
// without holding the pool lock, so the caller may hold the view's audioPacketQueueLock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "compat/helpers.h"
#include "live/view/LiveAudioOutput.h"

namespace kit {
class AudioOutput;
struct AudioBuffer;
}

namespace liveview {

// What decides the queue's buffer size and the pool.
struct AudioPoolInput {
    int packetBytes = 0;          // audioPacketSize: 2 x the encoded frame length
    bool amr = false;             // an AMR decoder is held
    bool pad = false;
    bool nvrOrHybridShown = false;  // the single device shown is a recorder (98) or hybrid
    bool nvrCurrent = false;      // the current item is a recorder (98)
    bool liteCurrent = false;     // the current item is a lightweight camera
    bool liteSubItem = false;     // a multi-view tile of a lightweight camera
};
struct AudioPoolPlan {
    int bufferBytes = 0;
    int nodes = 0;
    int nodeBytes = 0;
};
AudioPoolPlan audioPoolPlan(const AudioPoolInput& in);

inline constexpr int kAmrFrameLimit = 33;  // longer AMR packets are not one frame
inline constexpr int kAmrPcmBytes = 320;   // the 160 samples of one AMR frame

// One received packet as 8 kHz s16 little-endian samples: an AMR packet (its mode request byte,
// then one frame) through the output's decoder when it holds one, else mu-law. False when the
// packet cannot be played (empty, or AMR longer than one frame).
bool packetPcm(LiveAudioOutput& output, const uint8_t* data, size_t length, std::vector<uint8_t>& pcm);

class DeviceAudioOutput : public LiveAudioOutput {
public:
    DeviceAudioOutput();
    ~DeviceAudioOutput() override;

    // The device traits of the next open (the view sets them before it opens).
    void setTraits(const AudioPoolInput& traits);
    bool open(int packetBytes, bool amr) override;
    void close() override;
    bool isOpen() const override { return open_.load(); }
    bool hasAmrDecoder() const override { return amrDecoder_ != nullptr; }
    bool decodeAmr(const uint8_t* data, size_t length, int16_t* samples160) override;
    Queued enqueue(const uint8_t* pcm, size_t bytes) override;

    AudioPoolPlan plan() const;
    // Failed opens enter the discard state (the queue did not open).
    bool openFailed() const { return openFailed_.load(); }
    // Counters: buffers filled with silence because no packet waited; packets dropped.
    uint64_t silentBuffers() const { return silentBuffers_.load(); }
    uint64_t droppedPackets() const { return droppedPackets_.load(); }
    // Packets waiting in the pool for the queue's callback.
    int pooledPackets() const;

    // fillAudioBuffer: refills one buffer on the queue's thread.
    void fillAudioBuffer(kit::AudioOutput& queue, kit::AudioBuffer* buffer);

private:
    mutable std::mutex poolLock_;  // the pool and the plan; a leaf
    compat::_List* pool_ = nullptr;
    AudioPoolInput traits_;
    AudioPoolPlan plan_;
    std::unique_ptr<kit::AudioOutput> queue_;  // set and reset by open/close only
    std::mutex queueLock_;                      // serialises open and close
    std::atomic<bool> open_{false}, openFailed_{false};
    std::atomic<uint64_t> silentBuffers_{0}, droppedPackets_{0};
    void* amrDecoder_ = nullptr;  // one for the output's life
};

}  // namespace liveview
