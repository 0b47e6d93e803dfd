/*
 * Captures 16-bit PCM from an audio queue, encodes it to mu-law in the queue's callback and hands
 * the frames over through a ring of slots. One semaphore counts free slots for the callback, the
 * other filled slots for the reader, and each side moves only its own index. The order is
 * setFormat(), start(), pairs of waitFrame() and giveBack(), then stop() before release().
 */
#include "live/controls/TalkRecorder.h"

#include <algorithm>
#include <cstdio>

#include "compat/Log.h"
#include "compat/helpers.h"
#include "kit/Audio.h"

namespace livecontrols {

namespace {
constexpr double kBufferSeconds = 0.1;
}

TalkRecorder::TalkRecorder() = default;

TalkRecorder::~TalkRecorder() {
    // stop() disposes of the queue, whose callback uses the slots and semaphores that release()
    // frees.
    stop();
    release();
}

std::string TalkRecorder::errorLine(const char* operation, int32_t status) {
    return std::string("Error: ") + operation + " (" + kit::audioStatusText(status) + ")\n";
}

void TalkRecorder::setFormat(int count) {
    // At least one buffer, because the ring indexes are taken modulo this count.
    count_ = std::clamp(count, 1, kMaxBuffers);
    // ceil(8000 x 0.1) frames of 2 bytes.
    const int frames = int(kit::kAudioSampleRate * kBufferSeconds + 0.999);
    bufferBytes_ = size_t(frames) * kit::kAudioBytesPerFrame;
    formatSet_ = true;
}

bool TalkRecorder::start() {
    release();
    // release() has just cleared formatSet_, so the size is worked out afresh with the buffer
    // count kept from before.
    if (!formatSet_) setFormat(count_);
    int32_t status = 0;
    queue_ = kit::AudioInput::create([this](kit::AudioInput& q, kit::AudioBuffer* b) { inputCallback(q, b); }, &status);
    if (!queue_) {
        std::fputs(errorLine("AudioQueueNewInput failed", status).c_str(), stdout);
        return false;
    }
    queue_->setVolume(1.0f);
    if (queue_->bytesPerFrame() == 0) {
        // No bytes per frame: the packets of 0.1 s times the largest packet.
        const int packets = std::max(1, int(kit::kAudioSampleRate * kBufferSeconds));
        bufferBytes_ = size_t(packets) * size_t(queue_->maximumOutputPacketSize());
    }
    // A 1600-byte buffer needs 800 mu-law bytes, so 5 slots hold 0.5 s of sound and 20 hold 2 s.
    mulaw_.assign(size_t(count_), std::vector<uint8_t>((bufferBytes_ + 1) / 2, 0xFF));
    lengths_.assign(size_t(count_), 0);
    writeIndex_ = readIndex_ = 0;
    freeSlots_ = std::make_unique<compat::Semaphore>(uint32_t(count_));
    filledSlots_ = std::make_unique<compat::Semaphore>(0);
    allocated_ = true;
    for (int i = 0; i < count_; ++i) {
        kit::AudioBuffer* b = queue_->allocateBuffer(bufferBytes_);
        if (const int32_t s = queue_->enqueue(b); s != kit::kAudioOk) {
            std::fputs(errorLine("AudioQueueEnqueueBuffer failed", s).c_str(), stdout);
            queue_.reset();
            return false;
        }
    }
    // Set before the queue starts: a callback that finds it false returns without giving its
    // buffer back to the queue.
    running_.store(true);
    if (const int32_t s = queue_->start(); s != kit::kAudioOk) {
        std::fputs(errorLine("AudioQueueStart failed", s).c_str(), stdout);
        running_.store(false);
        queue_.reset();
        return false;
    }
    return true;
}

void TalkRecorder::inputCallback(kit::AudioInput& queue, kit::AudioBuffer* buffer) {
    if (!running_.load() || buffer->byteSize == 0) return;
    // A free slot, waiting in bounded steps so that a stop is seen.
    while (!freeSlots_->waitFor(std::chrono::milliseconds(200))) {
        if (!running_.load()) return;
    }
    if (!running_.load()) return;
    std::vector<uint8_t>& out = mulaw_[size_t(writeIndex_)];
    const size_t samples = std::min(buffer->byteSize / 2, out.size());
    for (size_t i = 0; i < samples; ++i) {
        // Samples arrive low byte first: bytes 0x34 0x12 make 0x1234.
        const int16_t s = int16_t(buffer->data[2 * i] | (buffer->data[2 * i + 1] << 8));
        out[i] = linear_to_ulaw(s);
    }
    lengths_[size_t(writeIndex_)] = samples;
    writeIndex_ = (writeIndex_ + 1) % count_;
    // Posted only once the samples and length are stored, so the woken reader finds a complete
    // slot.
    filledSlots_->post();
    if (running_.load()) queue.enqueue(buffer);
}

void TalkRecorder::stop() {
    // The exchange makes a repeated stop harmless, and it comes before the posts below so that a
    // woken callback sees false and returns without writing a slot.
    if (!running_.exchange(false)) return;
    if (freeSlots_) {
        for (int i = 0; i < count_; ++i) freeSlots_->post();  // wakes a waiting callback
    }
    if (queue_) {
        queue_->stop();
        queue_->dispose();
        queue_.reset();
    }
}

void TalkRecorder::release() {
    if (allocated_) {
        mulaw_.clear();
        lengths_.clear();
        freeSlots_.reset();
        filledSlots_.reset();
        allocated_ = false;
    }
    formatSet_ = false;
}

// The pointer leads into the ring and the slot stays taken until giveBack(), so the data must be
// used or copied before that. After a timeout nothing is held and giveBack() must not be called.
bool TalkRecorder::waitFrame(compat::Nanos timeout, const uint8_t** data, size_t* length) {
    if (!allocated_ || !filledSlots_->waitFor(timeout)) return false;
    *data = mulaw_[size_t(readIndex_)].data();
    *length = lengths_[size_t(readIndex_)];
    return true;
}

void TalkRecorder::giveBack() {
    if (!allocated_) return;
    // The index moves before the slot is posted as free, once for each successful waitFrame(),
    // which keeps the reader in step with the callback.
    readIndex_ = (readIndex_ + 1) % count_;
    freeSlots_->post();
}

}  // namespace livecontrols
