// The one converter behind the converter slots and the playback clip converter: a record per
// file being written, and its open / write / split / close steps. What differs between the two
// owners (who holds the record, the playback's stricter timestamp rules, the mu-law audio
// clock, the messages) is a policy; the owners keep their own checks and results of opening.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

namespace decode {

struct ConverterPolicy {
    size_t nameCapacity;         // bytes of a file name with its terminating NUL
    int32_t maxForwardGapMs;     // 0: no limit; else a longer forward step splits (key frame) or drops
    bool announceDrops;          // log why a frame is dropped and the timestamp repairs (playback)
    bool mulawClock;             // mu-law timestamps from the samples written (playback)
    bool announceHvc1;           // log the H.265 tag change for ".mov" (slots)
};
extern const ConverterPolicy kSlotPolicy;
extern const ConverterPolicy kPlaybackPolicy;

// Packet buffers of 4 KiB up to 64 MiB come from pools; larger ones are allocated each time.
constexpr int kPacketPoolSmallestBits = 12;
constexpr int kPacketPoolClasses = 15;

struct ConverterSlot {
    explicit ConverterSlot(const ConverterPolicy& p) : policy(&p) {}
    ConverterSlot(const ConverterSlot&) = delete;
    ConverterSlot& operator=(const ConverterSlot&) = delete;
    ~ConverterSlot();

    const ConverterPolicy* policy;
    std::string outFile;
    int videoType = 0, audioType = 0;
    int splitSizeMB = 0;
    int width = 0, height = 0;  // of the current file, from the probe
    int fileIndex = 0;
    int baseLength = 0;
    bool initialised = false;

    AVCodecContext* audioCodec = nullptr;
    AVStream* audioStream = nullptr;
    AVStream* videoStream = nullptr;
    AVFormatContext* output = nullptr;
    int64_t videoClock = 0;        // 1/100000 s
    int64_t audioSampleCount = 0;  // samples encoded into the file
    int64_t audioBytes = 0;
    AVPacket* packet = nullptr;
    // Memory for the video packets the muxer queues until its interleaving lets them out; one
    // pool per power-of-two size, kept across the files of the record.
    AVBufferPool* packetPools[kPacketPoolClasses] = {};
    bool videoStarted = false, audioStarted = false;
    uint32_t firstVideoTs = 0, nLastVideoTs = 0, firstAudioTs = 0, lastAudioTs = 0;
    int64_t videoPackets = 0;
    int64_t bytesWritten = 0;  // 64-bit: a recording may pass 2 GB
    bool timestampProblem = false;
    int fieldCountdown = 0, secondFieldOffset = 0;

    const AVCodec* AACcodec = nullptr;
    SwrContext* resampler = nullptr;
    AVFrame* audioFrame = nullptr;
    AVFrame* silentFrame = nullptr;
    AVAudioFifo* queue = nullptr;
    uint8_t** srcSamples = nullptr;
    uint8_t** dstSamples = nullptr;
    int64_t encoderInputPts = 0;
    bool audioEncoderStarted = false;
    int32_t nAVSyncOffset = 0;
    int32_t syncTarget = 0, syncApplied = 0;
    int32_t audioFrameMs = 0;
    double audioClock = 0;  // ms of mu-law audio in this file (playback)

    // Frees everything of the current file; the file itself must have been finished or
    // abandoned. Leaves the record's name, types, limits, index and base length.
    void releaseFile();
};

// What a split asks of the record's owner.
struct ConverterOwner {
    // Keeps the name of the file a split just finished.
    std::function<void(const std::string& finished)> finished;
    // Opens the record (its file finished) on `next` with `frame`; 1, or the failure.
    std::function<int(const std::string& next, const uint8_t* frame, int32_t length)> reopen;
};

// Opens the record's current file (outFile, types and sizes set): probe, streams, audio
// encoder, header. 1; on failure a negative result and the record is not initialised.
int openConverterFile(ConverterSlot& s, const uint8_t* frame, int32_t length);

// Finishes the current file. 1 written; -1 the file could not be finished (it is unusable).
int finishConverterFile(ConverterSlot& s);

// Writes one frame into an open record (`s` may be null or not open: -1). 1 written; 2 written
// as the first frame of a new file; 0 dropped; negative failures.
int writeConverterFrame(ConverterSlot* s, const ConverterOwner& owner, const uint8_t* data, int32_t length,
                        int32_t frameType, uint32_t timestampMs, int32_t width, int32_t height, int32_t frameFlags);

}  // namespace decode
