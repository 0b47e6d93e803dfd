/*
 * Copies PCM blocks into a ring of fixed-size buffers, hands each full one to the output and takes
 * it back once it has been played. The append path and the played callback share the buffer
 * records and state flags: the callback notes that sound ran out, and the next append does the
 * reset. Appends, resets, set-up and release hold op and take state inside it for short stretches,
 * in that order. initAudio must succeed before appends have any effect, and calling it again
 * replaces the output.
 */
#include "playback/engine/objects/PlayBackAudio.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "compat/Log.h"
#include "kit/Audio.h"
#include "playback/engine/objects/UtilityPB.h"

// `AudioQueueBufInfo` of each buffer.
struct BufInfo {
    kit::AudioBuffer* buffer = nullptr;
    // True while the buffer may be filled; false from the moment it is full until the output
    // reports it played or a reset takes all buffers back.
    bool isAvailable = true;
    size_t currPos = 0;
    size_t bufSize = 0;
    int currIndex = 0;
};

// Shared so that callbacks and posted jobs can hold it weakly: one that arrives after the owning
// PlayBackAudio is gone finds nothing to lock and does nothing. The op mutex is recursive because
// initAudio calls release, and procAudioStream calls resync, with it already held.
struct PlayBackAudio::Core : std::enable_shared_from_this<PlayBackAudio::Core> {
    Poster poster;
    // Whole operations (append, reset, set-up, release) one at a time; held while the output is
    // stopped, so never taken by the played-buffer callback.
    std::recursive_mutex op;
    // The states and buffer records, shared with the played-buffer callback.
    mutable std::mutex state;
    // Set and cleared with both op and state held, so holding either one is enough to read the
    // pointer.
    std::unique_ptr<kit::AudioOutput> queue;
    std::array<BufInfo, kBuffers> infos{};
    StreamDescription sbd;
    // Counts up without wrapping until a reset. The slot being filled is this modulo kBuffers, so
    // 13 means slot 5.
    int audioQueueBufIdx = 0;
    int audioPlayState = kNormal;
    bool isForceSyncAudio = false;
    bool isAudioInit = false;
    bool isAudioOn = false;

    void played(kit::AudioBuffer* buffer) {
        std::lock_guard lock(state);
        auto it = std::find_if(infos.begin(), infos.end(), [&](const BufInfo& i) { return i.buffer == buffer; });
        if (!buffer || it == infos.end()) return;  // released meanwhile
        it->isAvailable = true;
        // A free neighbour means nothing was queued behind the buffer just played: if slot 3
        // finishes while slot 4 is still being filled, sound has run dry. Slot 7 looks at slot 0.
        // The reset is left to the next append, because it needs op.
        const BufInfo& next = infos[size_t(it->currIndex + 1) % kBuffers];
        if (next.isAvailable && !isForceSyncAudio) {
            audioPlayState = kRanDry;
            isForceSyncAudio = true;
        }
    }

    void resync() {
        std::lock_guard hold(op);
        if (!queue) return;
        int wasState;
        {
            std::lock_guard lock(state);
            // Read before the stop, because a callback that runs while the output stops can change
            // audioPlayState. The state lock is let go for the stop so that such a callback can
            // take it.
            wasState = audioPlayState;
        }
        queue->stop();
        std::lock_guard lock(state);
        BufInfo& filling = infos[size_t(audioQueueBufIdx % kBuffers)];
        // Run dry with audioQueueBufIdx at 13 and 1500 bytes in slot 5, those bytes move to the
        // front of slot 0 and filling goes on at 1500. After any other state nothing is kept.
        const size_t kept = wasState == kRanDry ? filling.currPos : 0;
        std::vector<uint8_t> partial;
        if (kept) partial.assign(filling.buffer->data.begin(), filling.buffer->data.begin() + ptrdiff_t(kept));
        for (BufInfo& i : infos) {
            i.isAvailable = true;
            i.currPos = 0;
        }
        audioQueueBufIdx = 0;
        if (wasState == kRanDry) {
            std::copy(partial.begin(), partial.end(), infos[0].buffer->data.begin());
            infos[0].currPos = kept;
            audioPlayState = kNormal;
        } else if (wasState == kOverrun) {
            audioPlayState = kNormal;
        }
    }

    void release() {
        std::lock_guard hold(op);
        if (!queue) return;
        queue->flush();
        queue->stop();
        queue->dispose();  // frees the buffers
        std::lock_guard lock(state);
        // With the records cleared, a late played call finds no match for a buffer that no longer
        // exists.
        infos = {};
        audioQueueBufIdx = 0;
        queue.reset();
    }
};

PlayBackAudio::PlayBackAudio(Poster poster) : core_(std::make_shared<Core>()) { core_->poster = std::move(poster); }

PlayBackAudio::~PlayBackAudio() { releaseAudio(); }

bool PlayBackAudio::initAudio(const std::optional<std::vector<int>>& params) {
    Core& c = *core_;
    std::lock_guard hold(c.op);
    if (!params || params->size() < 3) {
        std::lock_guard lock(c.state);
        c.isAudioInit = false;
        return false;
    }
    const int channels = (*params)[0], bits = (*params)[1], rate = (*params)[2];
    if (PBHostRef host; host) host->handleAudioInit();
    // The output plays one layout; a description of any other would be wrong, so it is refused.
    if (channels != 1 || bits != 16 || rate != kit::kAudioSampleRate) {
        vm_log_warning("[PB] audio: %d channel(s), %d bits, %d Hz cannot be played (mono %d Hz 16-bit only). \n",
                       channels, bits, rate, kit::kAudioSampleRate);
        std::lock_guard lock(c.state);
        c.isAudioInit = false;
        return false;
    }
    // Comes after the layout checks, so a refused layout leaves an earlier output in place, with
    // isAudioInit false.
    c.release();
    StreamDescription d;
    d.sampleRate = rate;
    d.packedEightBit = bits == 8;
    d.bytesPerPacket = channels * bits / 8;
    d.framesPerPacket = channels;
    d.bytesPerFrame = bits / 8;
    d.channelsPerFrame = 1;
    d.bitsPerChannel = bits;

    std::weak_ptr<Core> weak = core_;
    int32_t status = 0;
    auto queue = kit::AudioOutput::create(
        [weak](kit::AudioOutput&, kit::AudioBuffer* buffer) {
            auto core = weak.lock();
            if (!core) return;
            if (!core->poster) return core->played(buffer);
            // The played method compares the pointer and never reads through it, so this job may
            // run after release has freed the buffer.
            core->poster([weak, buffer] {
                if (auto c = weak.lock()) c->played(buffer);
            });
        },
        &status);
    if (!queue) {
        vm_log_warning("[PB] audio: no output queue (%s). \n", kit::audioStatusText(status).c_str());
        std::lock_guard lock(c.state);
        c.isAudioInit = false;
        return false;
    }
    queue->setVolume(1.0f);
    // A quarter of a second: 8000 samples x 2 bytes x 0.25 = 4000 bytes.
    const size_t size = size_t(d.sampleRate * d.bytesPerFrame * 0.25);
    // Built locally and published under the state lock once every buffer exists. If one cannot be
    // allocated, the new output is disposed of and the core stays without one.
    std::array<BufInfo, kBuffers> infos{};
    for (int i = 0; i < kBuffers; ++i) {
        kit::AudioBuffer* b = queue->allocateBuffer(size);
        if (!b) {
            queue->dispose();
            std::lock_guard lock(c.state);
            c.isAudioInit = false;
            return false;
        }
        infos[size_t(i)] = BufInfo{b, true, 0, size, i};
    }
    queue->setVolume(1.0f);
    std::lock_guard lock(c.state);
    c.queue = std::move(queue);
    c.infos = infos;
    c.sbd = d;
    c.audioQueueBufIdx = 0;
    c.isAudioInit = true;
    return true;
}

void PlayBackAudio::procAudioStream(const uint8_t* bytes, size_t count) {
    Core& c = *core_;
    std::lock_guard hold(c.op);
    if (!c.queue) return;
    bool force;
    {
        std::lock_guard lock(c.state);
        force = c.isForceSyncAudio;
    }
    if (force) {
        c.resync();
        std::lock_guard lock(c.state);
        // Cleared only after the reset: while it is set, played leaves audioPlayState alone, so
        // buffers handed back during the stop do not count as running dry again.
        c.isForceSyncAudio = false;
    }
    // Full buffers are queued after the state lock is let go: the output may hold its own lock
    // while it calls back, and the callback takes the state lock.
    std::vector<kit::AudioBuffer*> full;
    bool startNow = false, overrun = false;
    {
        std::lock_guard lock(c.state);
        BufInfo* b = &c.infos[size_t(c.audioQueueBufIdx % kBuffers)];
        if (!b->isAvailable) {
            c.audioPlayState = kOverrun;
            overrun = true;
        } else {
            size_t at = 0;
            while (at < count) {
                // A block may straddle buffers: with 3900 of 4000 bytes filled, a 320-byte block
                // completes this one with 100 and puts 220 into the next.
                const size_t n = std::min(count - at, b->bufSize - b->currPos);
                std::memcpy(b->buffer->data.data() + b->currPos, bytes + at, n);
                b->currPos += n;
                at += n;
                if (b->currPos < b->bufSize) break;
                b->buffer->byteSize = b->bufSize;
                b->isAvailable = false;
                b->currPos = 0;
                full.push_back(b->buffer);
                // Tested for equality because the counter climbs on past four; the start is thus
                // asked for once per reset.
                if (++c.audioQueueBufIdx == kStartAfter) startNow = true;
                b = &c.infos[size_t(c.audioQueueBufIdx % kBuffers)];
                if (!b->isAvailable) break;  // the rest of the block is dropped
            }
        }
    }
    if (overrun) {
        c.resync();
        return;
    }
    for (kit::AudioBuffer* buffer : full) {
        const int32_t queued = c.queue->enqueue(buffer);
        if (queued != kit::kAudioOk) vm_log("[PB] audio: enqueue %s. \n", kit::audioStatusText(queued).c_str());
    }
    if (startNow) c.queue->start();
}

void PlayBackAudio::resyncAudio() { core_->resync(); }
void PlayBackAudio::releaseAudio() { core_->release(); }
void PlayBackAudio::onAudioQueueOutput(kit::AudioBuffer* buffer) { core_->played(buffer); }

int PlayBackAudio::getAudioPlayState() const {
    std::lock_guard lock(core_->state);
    return core_->audioPlayState;
}
void PlayBackAudio::setAudioPlayState(int s) {
    std::lock_guard lock(core_->state);
    core_->audioPlayState = s;
}
bool PlayBackAudio::getForceSyncAudioState() const {
    std::lock_guard lock(core_->state);
    return core_->isForceSyncAudio;
}
void PlayBackAudio::setForceSyncAudioState(bool on) {
    std::lock_guard lock(core_->state);
    core_->isForceSyncAudio = on;
}
bool PlayBackAudio::getAudioInitState() const {
    std::lock_guard lock(core_->state);
    return core_->isAudioInit;
}
void PlayBackAudio::setAudioInitState(bool on) {
    std::lock_guard lock(core_->state);
    core_->isAudioInit = on;
}
bool PlayBackAudio::getAudioOnState() const {
    std::lock_guard lock(core_->state);
    return core_->isAudioOn;
}
void PlayBackAudio::setAudioOnState(bool on) {
    {
        std::lock_guard lock(core_->state);
        core_->isAudioOn = on;
    }
    // The state lock is released by now, since without a poster the reset runs right here and
    // takes it again. Switching on and switching off both reset the ring, so sound begins only
    // after four newly filled buffers.
    std::weak_ptr<Core> weak = core_;
    auto reset = [weak] {
        if (auto c = weak.lock()) c->resync();
    };
    if (core_->poster) core_->poster(reset);
    else reset();
}

PlayBackAudio::StreamDescription PlayBackAudio::audioSBD() const {
    std::lock_guard lock(core_->state);
    return core_->sbd;
}
bool PlayBackAudio::hasQueue() const {
    std::lock_guard lock(core_->state);
    return core_->queue != nullptr;
}
int PlayBackAudio::queuedCount() const {
    std::lock_guard lock(core_->state);
    return core_->audioQueueBufIdx;
}
