/*
 * Plays a device's live audio by passing PCM through a pool of nodes between the packet side and
 * the output queue's callback. packetPcm decodes a packet to 16-bit samples, enqueue copies them
 * into a node, and fillAudioBuffer packs waiting nodes into each buffer the queue hands back. open
 * sizes and builds both queue and pool, and close stops the queue before it destroys the pool.
 * queueLock_ serialises open and close; poolLock_ guards the pool and is taken inside queueLock_,
 * an order that must be kept.
 */
#include "live/view/DeviceAudioOutput.h"

#include <opencore-amrnb/interf_dec.h>

#include <algorithm>
#include <cstring>

#include "compat/Log.h"
#include "kit/Audio.h"

namespace liveview {

namespace {
constexpr int kAmrBufferBytes = 4800;
constexpr int kAmrPacketBytes = 320;
constexpr int kLargeBufferBytes = 4096;
constexpr int kMinBufferBytes = 800;
constexpr int kQueueBuffers = 3;

// Sets the full size as well as zero samples, so the buffer plays for its whole length and then
// comes back to the callback.
void fillSilence(kit::AudioBuffer* buffer) {
    std::fill(buffer->data.begin(), buffer->data.end(), 0);
    buffer->byteSize = buffer->capacity();
}
}  // namespace

AudioPoolPlan audioPoolPlan(const AudioPoolInput& in) {
    AudioPoolPlan plan;
    if (in.amr) plan.bufferBytes = kAmrBufferBytes;
    else if (in.pad || in.nvrOrHybridShown) plan.bufferBytes = kLargeBufferBytes;
    else plan.bufferBytes = std::max(in.packetBytes, kMinBufferBytes);

    // The node count starts as the number of packets that fit in three output buffers: AMR gives 3
    // * 4800 / 320 = 45. A packet size of 0 gives 0 instead of dividing by it.
    const int p = in.amr ? kAmrPacketBytes : in.packetBytes;
    int d = p > 0 ? (3 * plan.bufferBytes) / p : 0;
    if (!in.amr && in.liteCurrent) d = 5;
    const int e = in.packetBytes;
    // Small packets get a minimum number of nodes. A 640-byte packet with an 800-byte buffer gives
    // 2400 / 640 = 3, raised to 7; at 320 bytes with a 4096-byte buffer the result is 38 and
    // stands. From 1000 bytes up there is no minimum.
    if (e <= 499 && d < 8) plan.nodes = 8;
    else if (e <= 799 && d < 7) plan.nodes = 7;
    else if (d < 5 && e < 1000) plan.nodes = 5;
    else plan.nodes = d;
    if (in.liteSubItem) plan.nodes = 8;
    // Otherwise a node holds exactly one packet of the announced size, and enqueue answers
    // TooLarge for anything longer.
    plan.nodeBytes = (in.amr || in.nvrCurrent) ? plan.bufferBytes : in.packetBytes;
    return plan;
}

DeviceAudioOutput::DeviceAudioOutput() = default;

DeviceAudioOutput::~DeviceAudioOutput() {
    close();
    if (amrDecoder_) Decoder_Interface_exit(amrDecoder_);
}

// Takes effect at the next open; a pool already built keeps its plan.
void DeviceAudioOutput::setTraits(const AudioPoolInput& traits) {
    std::lock_guard guard(poolLock_);
    traits_ = traits;
}

AudioPoolPlan DeviceAudioOutput::plan() const {
    std::lock_guard guard(poolLock_);
    return plan_;
}

bool DeviceAudioOutput::open(int packetBytes, bool amr) {
    std::lock_guard serial(queueLock_);
    // A second open while playing succeeds without rebuilding anything, so a new packet size needs
    // a close first.
    if (open_.load()) return true;
    vm_log("AudioOpen:");
    auto& session = kit::AudioSession::shared();
    session.setActive(false);
    session.setCategory(kit::AudioSession::Category::Playback);
    session.setActive(true);
    // The decoder is kept when the output closes and is released by the destructor, so reopening
    // reuses it.
    if (amr && !amrDecoder_) amrDecoder_ = Decoder_Interface_init();

    AudioPoolInput in;
    {
        std::lock_guard guard(poolLock_);
        in = traits_;
    }
    in.amr = amrDecoder_ != nullptr;
    // The packets of an AMR stream are decoded frames of 160 samples; `packetBytes` is theirs.
    in.packetBytes = packetBytes;
    const AudioPoolPlan plan = audioPoolPlan(in);

    int32_t status = 0;
    auto queue = kit::AudioOutput::create(
        [this](kit::AudioOutput& q, kit::AudioBuffer* b) { fillAudioBuffer(q, b); }, &status);
    bool ok = queue != nullptr;
    if (ok) {
        queue->setVolume(1.0f);
        // The buffers are queued with silence before the start, because the callback receives a
        // buffer only after the queue has played it.
        for (int i = 0; ok && i < kQueueBuffers; ++i) {
            kit::AudioBuffer* b = queue->allocateBuffer(size_t(plan.bufferBytes));
            fillSilence(b);
            ok = queue->enqueue(b) == kit::kAudioOk;
        }
    }
    // On failure the queue is still a local, so no member holds it and open_ stays false.
    if (!ok) {
        vm_log_warning("AudioOpen: the output queue did not open (%s)", kit::audioStatusText(status).c_str());
        openFailed_.store(true);
        return false;
    }
    {
        std::lock_guard guard(poolLock_);
        plan_ = plan;
        pool_ = buffer_queue_create();
        for (int i = 0; i < plan.nodes; ++i) buffer_queue_add(pool_, plan.nodeBytes);
        if (pool_) {
            pool_->cur = nullptr;
            pool_->count = 0;
        }
    }
    queue_ = std::move(queue);
    // Set once queue and pool are in place, since enqueue refuses packets until then; the start
    // comes last because the callback may run from that moment.
    open_.store(true);
    queue_->start();
    return true;
}

void DeviceAudioOutput::close() {
    std::lock_guard serial(queueLock_);
    // Clearing the flag first makes enqueue refuse new packets while the queue is being stopped. A
    // second close finds neither flag nor queue and returns.
    if (!open_.exchange(false) && !queue_) return;
    vm_log("AudioClose");
    if (queue_) {
        // Stops and waits for a running callback; the pool lock is not held meanwhile.
        queue_->stop();
        queue_->dispose();
        queue_.reset();
    }
    std::lock_guard guard(poolLock_);
    buffer_queue_destroy(pool_);
    pool_ = nullptr;
}

bool packetPcm(LiveAudioOutput& output, const uint8_t* data, size_t length, std::vector<uint8_t>& pcm) {
    if (!data || length == 0) return false;
    if (output.hasAmrDecoder()) {
        if (length > size_t(kAmrFrameLimit)) return false;
        int16_t samples[160];
        // The first byte of the packet is skipped and the rest goes to the decoder; a packet of
        // one byte leaves nothing to decode and is refused.
        if (!output.decodeAmr(data + 1, length - 1, samples)) return false;
        pcm.resize(kAmrPcmBytes);
        for (int i = 0; i < 160; ++i) {
            pcm[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
            pcm[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
        }
        return true;
    }
    // Each mu-law byte becomes one 16-bit sample stored low byte first, so 160 bytes in give 320
    // bytes out.
    pcm.resize(2 * length);
    for (size_t i = 0; i < length; ++i) {
        const int16_t sample = ulaw_to_linear(data[i]);
        pcm[2 * i] = static_cast<uint8_t>(sample & 0xFF);
        pcm[2 * i + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
    }
    return true;
}

bool DeviceAudioOutput::decodeAmr(const uint8_t* data, size_t length, int16_t* samples160) {
    if (!amrDecoder_ || !data || length == 0) return false;
    // The decoder reads as many bytes as the frame header names: a short frame is padded.
    uint8_t frame[64] = {};
    std::memcpy(frame, data, std::min(length, sizeof frame));
    Decoder_Interface_Decode(amrDecoder_, frame, samples160, 0);
    return true;
}

// Reuses the node at the head of the pool for the new packet and puts it back at the end. cur
// marks the oldest packet not yet played, and count says how many wait from there on.
LiveAudioOutput::Queued DeviceAudioOutput::enqueue(const uint8_t* pcm, size_t bytes) {
    std::lock_guard guard(poolLock_);
    if (!pool_ || !open_.load()) return Queued::NoBuffer;
    // Refuses the new packet when every node is waiting; otherwise the node taken next would be
    // one not yet played.
    if (pool_->count >= pool_->capacity) {
        droppedPackets_.fetch_add(1);
        return Queued::Full;
    }
    // Checks the node about to be popped, as the copy below has no limit of its own.
    if (pool_->head && bytes > size_t(pool_->head->capsize)) return Queued::TooLarge;
    compat::_Node* node = buffer_queue_pop(pool_);
    if (!node) return Queued::NoBuffer;
    std::memcpy(node->data, pcm, bytes);
    node->length = int32_t(bytes);
    buffer_queue_push(pool_, node);
    if (!pool_->cur) pool_->cur = node;
    ++pool_->count;
    return Queued::Ok;
}

int DeviceAudioOutput::pooledPackets() const {
    std::lock_guard guard(poolLock_);
    return pool_ ? int(pool_->count) : 0;
}

// Runs as the queue's callback and must hand the buffer back each time. Packets are copied whole:
// with an 800-byte buffer and 320-byte packets two fit (640), and the third, which would reach
// 960, waits for the next call.
void DeviceAudioOutput::fillAudioBuffer(kit::AudioOutput& queue, kit::AudioBuffer* buffer) {
    buffer->byteSize = 0;
    {
        std::lock_guard guard(poolLock_);
        if (pool_ && pool_->cur) {
            while (pool_->cur && pool_->count > 0) {
                compat::_Node* node = pool_->cur;
                const size_t size = size_t(node->length);
                if (size > buffer->capacity()) {
                    // A packet larger than the buffer can never be copied: dropped, so that it
                    // does not hold the pool up.
                    pool_->cur = node->next;
                    --pool_->count;
                    droppedPackets_.fetch_add(1);
                    continue;
                }
                if (buffer->byteSize + size > buffer->capacity()) break;
                std::memcpy(buffer->data.data() + buffer->byteSize, node->data, size);
                buffer->byteSize += size;
                pool_->cur = node->next;
                --pool_->count;
            }
            // With cur null, the next enqueue makes its own node the new starting point.
            if (pool_->count == 0) pool_->cur = nullptr;
        }
    }
    // A buffer left without data would leave circulation (three such stall playback): it
    // plays silence instead.
    if (buffer->byteSize == 0) {
        fillSilence(buffer);
        silentBuffers_.fetch_add(1);
    }
    // Done after the pool lock is released, so enqueue on the packet side is not held up by the
    // queue. If the buffer is refused, it is offered once more with silence.
    if (const int32_t s = queue.enqueue(buffer); s != kit::kAudioOk) {
        vm_log("Error enqueuing audio buffer: %d", s);
        fillSilence(buffer);
        queue.enqueue(buffer);
    }
}

}  // namespace liveview
