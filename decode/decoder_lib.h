// Decoder and converter slots over FFmpeg.
//
// Decoder slots (0..255) turn one compressed video frame (MPEG-4 Part 2, H.264, Motion JPEG,
// H.265) into an RGB picture in a buffer the caller owns. Converter slots (0..255) write a
// live recording as a ".mov" or ".mp4" file: video packets stored as they come, G.711 / PCM
// audio encoded as AAC. Results are integers: 1 success, 0 nothing done, negative failures;
// -999 always means a slot number outside 0..255.
//
// Threads: every entry point takes its slot's own lock, so frames, opens and closes of one slot
// from several threads are serialised, and different slots run in parallel.
#pragma once

#include <cstdint>

// Video types of Decoder_Init.
enum DecoderVideoType : int {
    kDecoderMpeg4 = 1,
    kDecoderH264 = 2,
    kDecoderMjpeg = 3,
    kDecoderH265 = 4,
};

// Output formats of Decoder_Init (byte order in memory; 16-bit ones little-endian).
enum DecoderOutputFormat : int {
    kOutputRgb24 = 1,
    kOutputBgr24 = 2,
    kOutputBgra = 3,
    kOutputRgba = 4,
    kOutputRgb565 = 5,
    kOutputBgr565 = 6,
    kOutputRgb555 = 7,
    kOutputBgr555 = 8,
};

// Flags of Decoder_DecodeFrame.
enum DecoderFlag : int {
    kDecodeOneField = 0x01,    // with 0x04: field work on the decoded picture
    kDecodeFields = 0x04,      // two fields: interleave (without 0x01) or line-double (with 0x01)
    kDecodeMirrored = 0x08,    // rows top-down, each row mirrored
    kDecodeTopDown = 0x10,     // rows top-down (alone: the scaler writes into the caller's buffer)
    kDecodeRotated180 = 0x20,  // rows bottom-up, each row mirrored
    kDecodeDrain = 0x40,       // ask for a held-back picture (slice threads hold none back)
};

// Results of Decoder_DecodeFrame.
enum DecoderResult : int {
    kDecodeWritten = 1,
    kDecodeNoPicture = 0,
    kDecodeBadCall = -1,
    kDecodeRejected = -2,
    kDecodeNoSecondField = -3,
    kDecodeBufferTooSmall = -4,
    kDecodeNoScaler = -5,
    kDecodeScaleFailed = -6,
    kSlotOutOfRange = -999,
};

inline constexpr int kDecoderSlots = 256;
inline constexpr int kConverterSlots = 256;

// Opens a decoder slot for a video type (1..4) and an output format (1..8); the decoder runs
// `threadCount` slice threads (at least one). An open slot is closed and opened afresh.
// 1 opened; -1 bad type or format or the decoder cannot be opened (the slot stays closed).
int32_t Decoder_Init(int32_t slot, int32_t videoType, int32_t outputFormat, int32_t threadCount);

// Closes a decoder slot: 1; -1 when it is not open.
int32_t Decoder_UnInit(int32_t slot);

// Decodes one frame (one access unit, or two coded fields one after the other) and writes the
// picture into `output`, which holds `outputSize` bytes; it must hold output width x output
// height x bytes per pixel, else nothing is written and the result is -4 (the sizes are still
// reported, so the caller can grow its buffer). The output size is the wanted size when both
// wanted values are above 0, else the source size. `outWidth` / `outHeight` (optional)
// receive the source size: decoded width, and decoded height (1088 shown as 1080) times the
// number of fields.
int32_t Decoder_DecodeFrame(int32_t slot, const uint8_t* data, int32_t length, int32_t wantedWidth,
                            int32_t wantedHeight, int32_t flags, int32_t* outWidth, int32_t* outHeight,
                            uint8_t* output, int64_t outputSize);

// Stream type codes of converter slots and their frames.
enum ConverterStreamType : int {
    kStreamMpeg4 = 1,
    kStreamMjpeg = 2,
    kStreamAudio3 = 3,
    kStreamMpeg4Like = 4,  // ZKV_STREAM_TYPE_MPEG4LIKE_VIDEO
    kStreamEpsonJpeg = 5,  // ZKV_STREAM_TYPE_EPSON_JPEG_VIDEO
    kStreamMulaw = 6,
    kStreamPcmU8 = 7,
    kStreamH264 = 8,
    kStreamAudio9 = 9,
    kStreamPcm16Be = 10,
    kStreamPcm16Le = 11,
    kStreamH265 = 12,
};

// Frame flags of Converter_WriteFrame marking a video key frame.
inline constexpr int32_t kConverterKeyFrame = 0x1001;

// Opens a converter slot on `outFile` (".mov" or ".mp4", at most 511 bytes) and writes the file
// header. `firstFrame` is a key frame of `videoType` that carries its parameter sets. A split
// size (MB) of 0 means no size limit, a disk limit (MB) of 0 no free-space test.
int32_t Converter_Init(int32_t slot, const uint8_t* firstFrame, int32_t length, int32_t videoType,
                       int32_t audioType, int32_t splitSizeMB, const char* outFile, int32_t diskLimitMB);

// Writes one frame. `frameFlags` 0x1001 marks a video key frame; width and height are the
// picture size of a video frame. When the call starts a new file, the result is 2 and
// `*finishedName` (optional) points at the finished file's name, which stays readable until
// the slot's next split.
int32_t Converter_WriteFrame(int32_t slot, const uint8_t* data, int32_t length, int32_t frameType,
                             uint32_t timestampMs, int32_t width, int32_t height, int32_t frameFlags,
                             const char** finishedName);

// Writes the trailer and closes the slot. `nameOut` (optional, at least 512 bytes) receives
// the current file name. 1 closed; 0 not open.
int32_t Converter_Close(int32_t slot, char* nameOut);

// 1 when the file system of `path` has more than `limitMB` MB free, else 0 (with a log line).
int32_t CheckDiskFree(const char* path, int32_t limitMB);
