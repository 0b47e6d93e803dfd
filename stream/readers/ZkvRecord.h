// Recording files: the packets of a ".zkv" segment, the 36-byte index records of its ".idx"
// and of the recording's ".grp", and the checks a reader makes before it trusts any of them.
// Little-endian throughout. The writer itself is LiveReader::Record / NewRecordFile /
// EndRecord (ZKVReader.h); what it keeps between calls is ZkvWriterState.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "decode/SystemTimeRec.h"
#include "stream/readers/ZkvHeader.h"

namespace ZKV {

// Results of the writer beside 1 (written) and 0 (no ".zkv" given).
enum : int {
    kRecordWriteError = -1,  // the file system refused a write; nothing of the frame was kept
    kRecordDiskFull = -2,    // the same, because the volume is full
};

// A CGI-download recording moves on to a new segment at this size.
constexpr uint64_t kZkvSegmentBytes = 31457280;
constexpr uint32_t kZkvWrapPoint90k = 47721858;  // the 32-bit 90 kHz clock range in ms
constexpr uint16_t kZkvHeaderVersion = 44;
constexpr size_t kZkvIndexRecordSize = 36;
constexpr size_t PB_MAX_H2_SIZE = 104;  // the most a reader takes for a packet header
constexpr char kZkvGroupVersion[] = "Version=ZKV.0.0.0.2,Verify=0xffffffff";
constexpr size_t kZkvGroupHeadSize = 12 + sizeof kZkvGroupVersion - 1;  // 49

// Packet kinds (offset of the kind item) and the codes the index gives them.
enum ZkvPacketKind : uint8_t {
    kZkvKindMpeg4 = 1,
    kZkvKindMjpeg = 2,
    kZkvKindAudioDefault = 3,
    kZkvKindMpeg4First = 4,  // MPEG-4 of a protocol class 1 device, first packet of a file
    kZkvKindUlaw = 6,
    kZkvKindPcm = 7,
    kZkvKindH264 = 8,
    kZkvKindAudio9 = 9,
    kZkvKindPcm16 = 10,
    kZkvKindPcm16_2 = 11,
    kZkvKindH265 = 12,
};
enum : uint32_t { kZkvTypeKey = 0x1001, kZkvTypeOther = 0x1002 };
// `frameType` 1 or 3 is a key frame, 2 another picture.
uint32_t zkvIndexTypeCode(uint8_t kind, uint8_t frameType);

// Packet header items.
enum ZkvPacketFlag : uint32_t {
    kPkFrameNumber = 0x1,
    kPkLength = 0x2,
    kPkWidth = 0x4,
    kPkHeight = 0x8,
    kPkTimestamp = 0x10,
    kPkChannel = 0x20,
    kPkReserved40 = 0x40,
    kPkKind = 0x80,
    kPkMilliseconds = 0x100,
    kPkReserved200 = 0x200,
    kPkConstant10 = 0x400,
    kPkReserved800 = 0x800,
    kPkTag0F07 = 0x1000,
    kPkDate1900 = 0x2000,
    kPkFrameInfo = 0x4000,
    kPkReserved8000 = 0x8000,
    kPkPlaybackTime = 0x10000,
    kPkMagic = 0x20000000,
    kPkHeaderLength = 0x40000000,
    kPkChecksum = 0x80000000,
};

struct ZkvPacketHeader {
    uint32_t flags = 0;
    uint32_t frameNumber = 0;
    uint32_t length = 0;  // frame bytes behind the header
    uint16_t width = 0, height = 0;
    uint32_t timestamp = 0;
    uint8_t channel = 0;
    uint8_t kind = 0;
    std::optional<uint16_t> milliseconds;  // absent when missing or 1000 or more
    uint8_t tag0F07 = 0;
    uint32_t date1900 = 0;  // 0: no date
    uint8_t frameInfo[40] = {};
    uint32_t playbackTimestamp = 0;
    size_t size = 0;  // header bytes including the trailing FF FF
    bool isVideo() const { return flags & kPkWidth; }
};
// The packet header at the start of `bytes` (at most PB_MAX_H2_SIZE are looked at); nullopt
// when it is no sound header: wrong magic, checksum or length, an item past the bytes, an
// unknown flag, or no FF FF behind it.
std::optional<ZkvPacketHeader> parseZkvPacketHeader(std::span<const uint8_t> bytes);

struct ZkvIndexRecord {
    uint32_t segment = 0;
    uint32_t number = 0;  // frame number in ".idx", running record number in ".grp"
    uint32_t offset = 0;
    uint32_t typeCode = 0;
    SYSTEMTIMERec date{};
    uint8_t channel = 0;
};
void encodeZkvIndexRecord(const ZkvIndexRecord& record, uint8_t out[kZkvIndexRecordSize]);
ZkvIndexRecord decodeZkvIndexRecord(const uint8_t in[kZkvIndexRecordSize]);

// The reader's stream class of a product tag (1..7), 0 for a tag no reader accepts.
int zkvStreamClass(const std::string& productTag);

// What a reader takes from a segment's head before it reads packets.
struct ZkvFileHead {
    ZkvMainHeader header;
    int streamClass = 0;
    uint32_t wrapPoint = 0;
    size_t firstPacket = 0;  // header length + 2
};
// nullopt with `error` set when the file is not usable: too short, wrong magic, unknown tag,
// no FF FF at the header length.
std::optional<ZkvFileHead> checkZkvFileHead(std::span<const uint8_t> bytes, std::string* error = nullptr);

struct ZkvGroupHead {
    uint32_t records = 0;
    uint32_t segments = 0;
    std::string version;
    size_t recordsOffset = 0;  // the text length + 12
};
// The ".grp" head at the file's current position. nullopt when it is cut short, its text is
// longer than 256 bytes, or it does not read "Version=...,Verify=0xffffffff".
std::optional<ZkvGroupHead> LoadGRPHead1(FILE* grp);
std::optional<ZkvGroupHead> LoadGRPHead1(std::span<const uint8_t> bytes);

// Writer state kept in the media record: per recording, and (cleared by NewRecordFile) per file.
struct ZkvWriterState {
    uint32_t recordNumber;
    uint32_t segment;
    uint32_t duration;
    uint32_t frameCount;
    uint32_t nextOffset;
    uint64_t fileBytes;
    uint16_t headerLength;  // 80 plus the extension block
    uint8_t header[kZkvMainHeaderSize];
};

// Rewrites the end timestamp and frame count (offsets 44 and 48) of the segment's main header in
// place (the writer's appends go on at the end): 1, or a kRecord... failure.
int zkvUpdateHeadCounters(FILE* zkv, uint32_t endTimestamp, uint32_t frameCount);

// What a write failure means for the caller: kRecordDiskFull for a full volume or quota.
int zkvWriteFailure(int error);

}  // namespace ZKV
