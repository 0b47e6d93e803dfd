// Where the live view's audio callback hands decoded sound: the device audio output with its
// packet list (DeviceAudioOutput), or a null sink that drops the packets, counting what it was
// given (a view handed no output).
//
// Threads: every operation may be called from the stream thread and the main thread at once;
// implementations guard themselves with a leaf lock (nothing else is taken or waited for while
// it is held), so the audio callback can call them while it holds the view's lockThreadSync.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

class LiveAudioOutput {
public:
    virtual ~LiveAudioOutput() = default;

    enum class Queued { Ok, Full, TooLarge, NoBuffer };

    // AudioOpen: builds the output for packets of `packetBytes` bytes of PCM, with an AMR
    // decoder when `amr`. True when the output is open afterwards.
    virtual bool open(int packetBytes, bool amr) { return false; }
    // AudioClose: stops and releases the output; safe when closed.
    virtual void close() {}
    virtual bool isOpen() const { return false; }
    virtual bool hasAmrDecoder() const { return false; }
    // Decodes one AMR frame (without its first byte) into 160 samples; false on failure.
    virtual bool decodeAmr(const uint8_t* data, size_t length, int16_t* samples160) { return false; }
    // Appends one packet of 16-bit little-endian PCM to the packet list.
    virtual Queued enqueue(const uint8_t* pcm, size_t bytes) { return Queued::NoBuffer; }
};

// The sink of a view handed no output: opens and closes, keeps nothing.
class NullAudioOutput : public LiveAudioOutput {
public:
    bool open(int packetBytes, bool amr) override {
        std::lock_guard guard(lock_);
        open_ = true;
        packetBytes_ = packetBytes;
        opens.fetch_add(1);
        return true;
    }
    void close() override {
        std::lock_guard guard(lock_);
        if (open_) closes.fetch_add(1);
        open_ = false;
    }
    bool isOpen() const override {
        std::lock_guard guard(lock_);
        return open_;
    }
    Queued enqueue(const uint8_t* pcm, size_t bytes) override {
        std::lock_guard guard(lock_);
        if (!open_) return Queued::NoBuffer;
        if (packetBytes_ > 0 && bytes > static_cast<size_t>(packetBytes_)) return Queued::TooLarge;
        packets.fetch_add(1);
        bytesQueued.fetch_add(bytes);
        return Queued::Ok;
    }

    std::atomic<int> opens{0}, closes{0};
    std::atomic<uint64_t> packets{0}, bytesQueued{0};

private:
    mutable std::mutex lock_;
    bool open_ = false;
    int packetBytes_ = 0;
};
