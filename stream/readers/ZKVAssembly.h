// Frame assembly of the recorded streams recorders send after a download request, in each of
// their framings, and the tag parsers those framings use. The assembler is pure: it takes the
// bytes as they arrive (any split) and hands out whole frames; ComposeImageFrame of the download
// readers feeds it from the download socket and fills the media record from its frames.
//
// Every length read from the stream is checked against the bytes present and the frame limits
// before it is used; a stream that breaks them gives an error text, never a read past a buffer.
// A video frame longer than kMaxVideoFrame is dropped, and so are the pictures up to the next key
// frame (they need it); the download goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "decode/SystemTimeRec.h"

class H264Common;
class H265Tool;

namespace ZKV {

// Key pictures of a high-quality 4K or 8-megapixel recording reach 1-3 MB.
constexpr uint32_t kMaxVideoFrame = 8 * 1024 * 1024 - 1;
constexpr uint32_t kMaxAudioFrame = 8195;
// A download read takes what the socket holds, up to this much: the assembler takes any split,
// and small reads cost a system call per couple of kilobytes.
constexpr size_t kDownloadReadSize = 65536;
constexpr size_t kMaxChunk = kMaxVideoFrame + 13;  // a chunk may carry the longest frame's packet

enum class Framing : uint8_t {
    Packets,         // ZKVDWReader1: PES-like packets, byte pairs exchanged on the wire
    ChunkedPackets,  // ZKVbDWReader: the same inside length-prefixed chunks
    H264Tags,        // ZKVeDWReader: H.264 with private tag units (00 00 00 01 1E/1F)
    RtpExtension,    // ZKVNasDWReader: FF FE tag items in front of every frame
    UserData,        // ZKVdDWReader: MPEG-4 with user-data tags (00 00 01 B2)
    PrivateUnits,    // ZKVNewDWReader_v1: private units 00 00 00 01 1E/1F in front of every frame
};

// Codec codes of the media record (videoCodec).
enum : uint8_t { kCodecMpeg4 = 0, kCodecMjpeg = 1, kCodecH264 = 2, kCodecH265 = 3, kCodecNone = 0xFF };

struct AssembledFrame {
    bool video = true;
    uint8_t frameType = 0;  // 1 I (key), 2 P, 3 H.264 parameter sets seen last (key)
    uint8_t codec = kCodecNone;
    uint8_t audioKind = 0;  // for audio frames whose framing names it
    uint32_t timestamp = 0;  // ms
    SYSTEMTIMERec date{};
    bool dateValid = false;
    bool hasStreamValue = false;
    uint32_t streamValue = 0;  // the 0x0F07 word; its low 7 bits are recorded
    uint16_t width = 0, height = 0;
    // Server-time mode: the server part of a picture's unit, for the frame information block
    // (its status, and the date the block keeps beside the frame date).
    bool serverPart = false;
    uint8_t status = 0;
    SYSTEMTIMERec infoDate{};
    std::vector<uint8_t> data;
    // Whether recording may start at this frame.
    bool isKey() const;
};

// The record ParserRTPExHeadOverRTSP fills (40 bytes, zeroed by the caller).
struct RTPExTagRecord {
    SYSTEMTIMERec date;
    uint32_t frameKind;
    uint32_t streamValue;
    uint32_t deviceTime;
    uint32_t frameLength;
    uint16_t width, height;
    uint16_t extensionLength;
    uint8_t dateValid;
    uint8_t pad;
};
static_assert(sizeof(RTPExTagRecord) == 40, "the tag record is 40 bytes");

// The RTP-extension tag items at the start of `data`; always 1 (the caller judges the record:
// a frame length of 0 means the frame is unusable).
int ZKV_ParseRtpExTags(const uint8_t* data, int length, RTPExTagRecord* record);

// Frame-start test shared by the readers (first 4 bytes).
int ZKV_IsFrameHead(const uint8_t* data);
// Packet length (offsets 24-26) and the second value (21-23) of a packet; kind 0 video, 1 audio.
int ZKVa_GetFrameLen(const uint8_t* data, int length, uint32_t* packetLength, uint32_t* second, int* kind);
// PTS (DTS when both) of a packet, low 32 bits, and for video the device date of bytes 27-31.
int ZKVa_GetTimestamp(const uint8_t* data, int length, uint32_t* timestamp, SYSTEMTIMERec* date);
// 1 when `data` opens with an MPEG-4 start code and holds a video object or picture start;
// `codingType` (0 I, 1 P, 2 B, 3 S) when a picture start was found.
int ZKV_GetMP4Info(const uint8_t* data, int length, int* foundVop, int* codingType);

// MPEG-4 user-data tags at the start of `data` (at least 1,024 bytes, opening with an MPEG-4
// start code): the offset where the parse ended (the audio data, or the byte after the picture
// start code), 0 when too short, not a start code or no frame found. `frameLength` is set for
// audio, `headerLength` to the end offset.
int ZKV_ParseUserDataTags(const uint8_t* data, int length, uint8_t* frameType, int* foundVo, uint32_t* frameLength,
                          uint32_t* headerLength, int* isVideo, SYSTEMTIMERec* date, uint32_t* deviceTime);

// What a private unit (00 00 00 01 1E/1F, tag 0x0F07 video, 0x0F06/0x0F0C/0x0F14 audio) says.
struct NewDWTags {
    bool video = true;
    uint8_t frameType = 0;       // 1 key, 2 other
    uint8_t codec = kCodecNone;  // video
    uint8_t channel = 0;
    uint16_t width = 0, height = 0;
    uint32_t frameLength = 0;    // audio
    uint32_t deviceTime = 0;     // ms
    uint32_t frameTimestamp = 0; // ms, the frame's own clock
    SYSTEMTIMERec date{};        // the device's date
    // Server-time mode: the server part behind the header, when it was read.
    bool serverPart = false;
    uint8_t status = 0;
    SYSTEMTIMERec serverDate{};
    uint8_t audioParams[8] = {};
};
// The private unit at the start of `data`: its header length (> 0), 0 when there is no usable
// unit (too short, no start, a time of 0, or in server-time mode a picture unit whose status is
// 0 or 19: a status report, not a frame), -1 when the unit is refused (frame type or codec
// unknown, audio format not 3).
int ZKV_ParseNewDWTags(const uint8_t* data, int length, bool serverTime, NewDWTags* tags);

class FrameAssembler {
public:
    // `codec`: the codec the device announced (the packetised and user-data framings carry
    // none of their own).
    FrameAssembler(Framing framing, uint8_t codec);
    ~FrameAssembler();
    FrameAssembler(const FrameAssembler&) = delete;
    FrameAssembler& operator=(const FrameAssembler&) = delete;

    // Received bytes, as they came off the wire.
    void feed(std::span<const uint8_t> bytes);
    // The stream ended in order: what is held may be completed by the end.
    void finish() { ended_ = true; }
    bool ended() const { return ended_; }

    enum Result { kStatus = 2, kFrame = 1, kNeedMore = 0, kNoStart = -1, kFatal = -2, kBroken = -3 };
    // The next frame into `out`. kNoStart drops what cannot start a frame (error() tells);
    // kFatal: the stream broke a rule it cannot recover from (error() tells; the assembler
    // then refuses everything); kBroken: the same for a unit header that cannot be parsed, which
    // ends the download without blaming the connection. kStatus (server-time private units): the
    // recorder sent a status (0 or 19) instead of a picture; `out` holds its status and frame
    // date, no data, and the unit is gone.
    Result next(AssembledFrame& out);
    const std::string& error() const { return error_; }
    size_t buffered() const { return buffer_.size() - start_; }
    Framing framing() const { return framing_; }
    // Private units: the tag layout of DownloadMethod 3 (else the H.264 tag parser's), and the
    // server part behind each header.
    void setPrivateUnits(bool newTags, bool serverTime) { newTags_ = newTags, serverTime_ = serverTime; }
    // User data: audio of protocol-class-4 devices is gathered to whole frames of up to 1,024 bytes.
    void setGatherAudio(bool gather) { gatherAudio_ = gather; }
    // A frame for the caller to hand to next() each time: it stays until the next call, so its
    // bytes can be used where they are, and its storage is reused.
    AssembledFrame& frameSlot() { return slot_; }

private:
    Result fatal(std::string text, Result kind = kFatal);
    Result noStart(std::string text, size_t keep);
    Result nextOfFraming(AssembledFrame& out);
    // A video frame over the limit at the buffer's start: its `length` bytes are dropped (npos: its
    // end is not known yet, so what is held goes and the bytes up to the next frame start follow).
    Result dropLong(size_t length);
    // Drops what remains of a frame over the limit; false while it lasts.
    bool leftLong();
    void consume(size_t n);
    void feedSwapped(std::span<const uint8_t> bytes);
    Result nextPacket(AssembledFrame& out);
    Result nextH264(AssembledFrame& out);
    Result nextRtpExtension(AssembledFrame& out);
    Result nextUserData(AssembledFrame& out);
    // Drops what precedes the frame start at `at` (npos: none seen) and waits for `collect`
    // bytes from it: kFrame once they are here (or the stream ended).
    Result toStart(size_t at, size_t collect, const char* error, size_t keep);
    // Where a video frame found at the buffer's start ends (`frameEnd` npos: not seen yet):
    // kNeedMore while it may still grow, kNoStart when it was dropped as too long.
    Result videoEnd(size_t& frameEnd, size_t have);
    // Hands out the frame of `frameEnd` bytes at the buffer's start / the `length` audio bytes
    // behind a `header`.
    Result takeVideo(AssembledFrame& f, size_t frameEnd, AssembledFrame& out);
    Result takeAudio(AssembledFrame& f, size_t header, uint32_t length, AssembledFrame& out);
    Result nextPrivateUnit(AssembledFrame& out);

    Framing framing_;
    uint8_t codec_;
    bool ended_ = false;
    bool broken_ = false;
    Result brokenResult_ = kFatal;
    std::string error_;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    // Pair exchange across feeds: a byte waiting for its partner.
    int pendingByte_ = -1;
    // Chunk transport.
    uint8_t chunkHead_[8] = {};
    size_t chunkHeadHave_ = 0;
    uint32_t chunkLeft_ = 0;
    bool inChunk_ = false;
    // Offset (from the frame at the front) before which the searches for the next frame's start
    // found nothing; later reads only look at what came after.
    size_t resume_ = 0;
    bool newTags_ = false;
    bool serverTime_ = false;
    bool gatherAudio_ = false;
    // A frame over the limit: its bytes still to drop, or (unknown length) dropping up to the next
    // frame start; then the pictures up to the next key frame.
    size_t skip_ = 0;
    bool skipToStart_ = false;
    bool awaitKey_ = false;
    std::unique_ptr<H264Common> h264_;
    std::unique_ptr<H265Tool> h265_;
    AssembledFrame slot_;
};

}  // namespace ZKV
