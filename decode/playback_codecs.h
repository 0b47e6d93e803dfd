// The playback engine's own decoder layer and clip converter over FFmpeg.
//
// PB_DecoderContext is a plain decoder context the caller owns (zero-filled before first use):
// pictures are written top-down and fitted into a wanted box, the aspect ratio kept on request.
// CJPEGDecoder, CH264Decoder (H.264 or H.265) and CMPEG4Decoder open and close such contexts
// under one named process-wide lock per family. Two probes read a picture size or a packetised
// frame's time without decoding. ZKVPB_ConverterContext writes a clip as a ".mov" or ".mp4"
// file that starts at a key frame and splits on long timestamp gaps.
#pragma once

#include <cstdarg>
#include <cstdint>

struct AVCodecContext;
struct AVCodec;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Picture kinds of the playback engine (CJPEGDecoder::Decode and the like).
enum PBPictureKind : int {
    kPictureBgr24 = 0,
    kPictureRgba = 1,
    kPictureRgb24 = 2,
    kPictureBgra = 3,
};

// Flags of PB_Decoder_Decode.
enum PBDecodeFlag : int {
    kPBFieldSource = 0x01,  // a two-field frame is shown from its woven fields
    kPBHalfPicture = 0x04,  // a one-picture frame is shown from its lower half, rows woven
    kPBDrain = 0x40,        // feed empty packets for a held-back picture
};

struct PB_DecoderContext {
    AVCodecContext* codecContext;
    const AVCodec* codec;
    AVFrame* decoded;
    AVFrame* scaled;       // output size, decoder format
    AVFrame* interleaved;  // output size, decoder format: the scaled rows woven
    AVFrame* field;        // source size, decoder format: two fields woven
    AVFrame* output;       // describes the caller's buffer during one call
    AVPacket* packet;
    int32_t sourceWidth, sourceHeight;
    int32_t pixelFormat;  // of the output
    int32_t wantedWidth, wantedHeight, keepAspect;
    int32_t bytesPerPixel;
    int32_t m_nInited;
    int32_t outputFormat, videoType;
    int32_t fieldCountdown;
    int32_t outputWidth, outputHeight;
    uint8_t lastFlags;
    int32_t decodedFormat;        // what the buffers and scalers were made for
    SwsContext* scaler;           // decoder format -> output format, or -> decoder format at output size
    SwsContext* converter;        // decoder format -> output format at output size
    int32_t scalerSourceHeight;   // rows the scaler was made for
    int32_t fed;                  // 1 once given a packet: a decoder given nothing needs no reopening
};

// 1 opened; -1 no context, type (1..4) or format (1..8) out of range; -3 no decoder; -5 no
// codec context; -6 the decoder did not open; -7, -9, -10, -11 a frame was not allocated.
int PB_Decoder_Init(PB_DecoderContext* ctx, int type, int outputFormat);
// 1 closed; -1 absent or not open.
int PB_Decoder_Free(PB_DecoderContext* ctx);
// Reopens with the stored type and a new output format; -1 for a missing context, a format
// outside 1..8 or no stored type; else as PB_Decoder_Init.
int PB_Decoder_Reset(PB_DecoderContext* ctx, int outputFormat);
// Decodes one frame (one picture, or two fields one after the other) into `output`, which must
// hold the wanted width x height x 4 bytes and the output size x bytes per pixel. 1 picture
// written (or a second field gave none); 0 no picture yet; -1 bad call; -2 reopening failed;
// -3 the decoder rejected the data (the context has been reopened); -4/-5 scaling; -7/-9
// colour conversion.
int PB_Decoder_Decode(PB_DecoderContext* ctx, int outputFormat, const uint8_t* data, unsigned long length,
                      int wantedWidth, int wantedHeight, uint8_t flags, uint16_t* sourceWidth, uint16_t* sourceHeight,
                      uint16_t* outputWidth, uint16_t* outputHeight, uint8_t* output, uint8_t keepAspect);
// The size a source picture is shown at within a wanted box (no box: the source size).
void PB_Decoder_FitSize(int sourceWidth, int sourceHeight, int wantedWidth, int wantedHeight, int keepAspect,
                        int* outWidth, int* outHeight);
// Output format of a picture kind: 0 -> 2, 1 -> 4, 2 -> 1, 3 -> 3; any other kind 0.
int PB_Decoder_FormatOfKind(int kind);

// Arguments shared by the three decoder classes: `flagsWord` carries the flags in its low byte
// and the keep-aspect flag in its second byte.
class CJPEGDecoder {
public:
    CJPEGDecoder();
    ~CJPEGDecoder();
    CJPEGDecoder(const CJPEGDecoder&) = delete;
    CJPEGDecoder& operator=(const CJPEGDecoder&) = delete;
    int Decode(int kind, const uint8_t* data, unsigned long length, uint8_t* output, int wantedWidth,
               int wantedHeight, uint16_t* sourceWidth, uint16_t* sourceHeight, uint16_t* outputWidth,
               uint16_t* outputHeight, uint32_t flagsWord);

private:
    PB_DecoderContext m_ctx{};
};
int DeleteJPEGDecoder(CJPEGDecoder** decoder);

class CH264Decoder {
public:
    explicit CH264Decoder(bool h265);
    ~CH264Decoder();
    CH264Decoder(const CH264Decoder&) = delete;
    CH264Decoder& operator=(const CH264Decoder&) = delete;
    // As CJPEGDecoder::Decode; -12 until the stream starts with its parameter sets (VPS for
    // H.265, SPS for H.264), and 0 for missing data or buffer.
    int Decode(int kind, const uint8_t* data, unsigned long length, uint8_t* output, int wantedWidth,
               int wantedHeight, uint16_t* sourceWidth, uint16_t* sourceHeight, uint16_t* outputWidth,
               uint16_t* outputHeight, uint32_t flagsWord);
    int openResult() const { return m_openResult; }

private:
    bool m_h265;
    bool m_started = false;
    int m_openResult = 0;
    PB_DecoderContext m_ctx{};
};
// 1 made; 0 when `*decoder` is already set.
int CreateH264Decoder(CH264Decoder** decoder, int h265);
// 1 destroyed and cleared; 0 when empty.
int DeleteH264Decoder(CH264Decoder** decoder);

class CMPEG4Decoder {
public:
    CMPEG4Decoder();
    ~CMPEG4Decoder();
    CMPEG4Decoder(const CMPEG4Decoder&) = delete;
    CMPEG4Decoder& operator=(const CMPEG4Decoder&) = delete;
    // As CJPEGDecoder::Decode, under the MPEG-4 lock; 0 when the lock is not had in time.
    int Decode(int kind, const uint8_t* data, unsigned long length, uint8_t* output, int wantedWidth,
               int wantedHeight, uint16_t* sourceWidth, uint16_t* sourceHeight, uint16_t* outputWidth,
               uint16_t* outputHeight, uint32_t flagsWord);

private:
    PB_DecoderContext m_ctx{};
};
int CreateMPEG4Decoder(CMPEG4Decoder** decoder);
int DeleteMPEG4Decoder(CMPEG4Decoder** decoder);

// Picture size from a frame's headers. Stream type 1 (MPEG-4 VOL), 8 (H.264 SPS) and 12 (H.265
// SPS): 1 found, 0 not; type 2 (JPEG): 1, -3 not a JPEG, -2 no baseline frame header; other types -1.
int GetDimensionFromBitstream(int streamType, const uint8_t* data, int length, int* width, int* height);

// Kind 1 (packetised stream): the frame's time (DTS when present, else PTS; low 32 bits) and,
// when `width` and `height` are given, the size of the JPEG it carries. Kind 2 (plain JPEG):
// its size. 1 found, 0 not found.
int ZKV_GetJPEGInfo(int kind, const uint8_t* data, int length, uint32_t* time, int* width, int* height);

// --- Clip converter

inline constexpr int kClipNameCapacity = 257;  // 256 characters and the terminating NUL

namespace decode {
struct ConverterSlot;
}

// Owned and zero-filled by the caller, one per clip. Filled in before ZKVPB_Converter_Init:
// OutFile, nBaseLength (length of OutFile less 4), nVideoType, nAudioType, nSplitSizeMB.
struct ZKVPB_ConverterContext {
    char OutFile[kClipNameCapacity];
    int32_t nBaseLength;
    int32_t nVideoType;
    int32_t nAudioType;
    int32_t nSplitSizeMB;
    int32_t nFileIndex;                     // of the current file; kept across splits
    char FinishedFile[kClipNameCapacity];  // the file a split (result 2) finished
    decode::ConverterSlot* state;           // the open file; null when closed
    double audioClock;                      // ms of mu-law audio written to this file
};

// Opens the context's file on its first (key) frame. 1 opened (or already open); -1 bad
// context or input; -2 not ".mov"/".mp4"; -3 Motion JPEG into ".mp4"; other negatives as the
// converter slots.
int ZKVPB_Converter_Init(ZKVPB_ConverterContext* ctx, const uint8_t* frame, int length);
// 1 written; 2 written as the first frame of a new file (the finished one is in FinishedFile);
// 0 dropped; negative failures as the converter slots.
int ZKVPB_Converter_WriteFrame(ZKVPB_ConverterContext* ctx, const uint8_t* data, int length, int frameType,
                               uint32_t timestampMs, int width, int height, int frameFlags);
// Finishes the file: true when one was open.
bool ZKVPB_Converter_Close(ZKVPB_ConverterContext* ctx);

// FFmpeg's log lines of the clip converter, as the converter slots print them.
void ZKVPB_Converter_LogHook(void* avClass, int level, const char* fmt, va_list args);
