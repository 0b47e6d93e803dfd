/*
 * Writes recordings as a main header, frame packets and matching index records, and parses these
 * structures back with their checks. LiveReader::Record appends a frame's packet to the recording,
 * then its index record to the index and group files; a refusal on the way cuts the packet and its
 * index record off again. Offsets, counters and the header image pass between calls in the writer
 * state inside the media record. EndRecord completes the head from that state, so it has to run
 * before NewRecordFile, which clears the image and the frame count for the next segment.
 */
#include "stream/readers/ZkvRecord.h"

#include <strings.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <vector>

#include "compat/Clock.h"
#include "stream/readers/ZKVReader.h"
#include "stream/readers/ZKVSocket.h"

namespace ZKV {
namespace {

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}
// Eight 16-bit fields, 16 bytes in all, with the day of week ahead of the day. getDate must list
// them in the same order.
void putDate(uint8_t* p, const SYSTEMTIMERec& d) {
    const int16_t f[8] = {d.wYear, d.wMonth, d.wDayOfWeek, d.wDay, d.wHour, d.wMinute, d.wSecond, d.wMilliseconds};
    for (int i = 0; i < 8; ++i) put16(p + 2 * i, uint16_t(f[i]));
}
SYSTEMTIMERec getDate(const uint8_t* p) {
    SYSTEMTIMERec d;
    int16_t* f[8] = {&d.wYear, &d.wMonth, &d.wDayOfWeek, &d.wDay, &d.wHour, &d.wMinute, &d.wSecond, &d.wMilliseconds};
    for (int i = 0; i < 8; ++i) *f[i] = int16_t(u16(p + 2 * i));
    return d;
}

// Item sizes of the packet header in flag order; 0 for bits that name no item.
size_t itemSize(uint32_t flag) {
    switch (flag) {
    case kPkFrameNumber: case kPkLength: case kPkTimestamp: case kPkMilliseconds: case kPkDate1900:
    case kPkPlaybackTime: return 4;
    case kPkWidth: case kPkHeight: case kPkMagic: case kPkHeaderLength: case kPkChecksum: return 2;
    case kPkChannel: case kPkReserved40: case kPkKind: case kPkConstant10: case kPkReserved800: case kPkTag0F07:
        return 1;
    case kPkReserved200: return 8;
    case kPkFrameInfo: return 40;
    case kPkReserved8000: return 16;
    // Without a size the place of the next item is unknown, so parseZkvPacketHeader rejects a
    // header that has such a bit set.
    default: return 0;
    }
}

// The writer works on the files' descriptors: appends go out at the descriptor's position, which
// stays at the file's end (a file's first record puts it there), and heads and counters are
// rewritten at their offsets without moving it. A frame costs one write per file and no seek, and
// every write reaches the file at once, so a failing one is known with the packet it belongs to.

// Takes the last `n` bytes appended back off.
void cutBack(FILE* f, off_t n) {
    const int fd = fileno(f);
    // Counts back from the append position, so it is right only while that position stands just
    // behind the bytes to remove.
    const off_t start = lseek(fd, 0, SEEK_CUR) - n;
    if (start < 0) return;
    if (ftruncate(fd, start) != 0) { /* a device file: nothing was kept anyway */ }
    // ftruncate leaves the position where it was; without this seek the next append would leave a
    // gap of zeros.
    lseek(fd, start, SEEK_SET);
}

// Appends every part in one write (more when the file takes less at a time). On a failure what
// was written is cut off again, so that a reader never meets half a packet; answers 0 or the
// error number.
int append(FILE* f, std::initializer_list<std::span<const uint8_t>> parts) {
    const int fd = fileno(f);
    iovec iov[4];
    int count = 0;
    // Empty parts are left out, so a frame without data adds no vector. Four vectors are the
    // limit, and a further part would be dropped.
    for (const auto& part : parts)
        if (!part.empty() && count < 4) iov[count++] = {const_cast<uint8_t*>(part.data()), part.size()};
    off_t done = 0;
    for (int k = 0; k < count;) {
        const ssize_t n = writev(fd, iov + k, count - k);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing yet reports no error becomes EIO, which also keeps the
            // loop from spinning.
            const int error = n < 0 ? errno : EIO;
            // Only the bytes of this call are removed; earlier packets stay.
            cutBack(f, done);
            return error;
        }
        done += n;
        // Past the parts written whole; the rest of one cut short goes next.
        for (size_t left = size_t(n); left > 0;) {
            // With parts of 60 and 1000 bytes and 100 written, the first is used up and the second
            // moves on by 40, leaving 960 for the next write.
            const size_t step = std::min(left, iov[k].iov_len);
            iov[k].iov_base = static_cast<uint8_t*>(iov[k].iov_base) + step;
            iov[k].iov_len -= step;
            left -= step;
            if (iov[k].iov_len == 0) ++k;
        }
    }
    return 0;
}

// Overwrites `bytes` at `offset`; the append position stays. 0 or the error number.
int rewrite(FILE* f, off_t offset, std::span<const uint8_t> bytes) {
    const int fd = fileno(f);
    for (size_t done = 0; done < bytes.size();) {
        // pwrite takes its own offset and leaves the descriptor's position alone, which is what
        // lets heads be updated between appends.
        const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, offset + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += size_t(n);
    }
    return 0;
}

// A file's first record: appends from its end on, each write reaching the file at once.
void startAppending(FILE* f) {
    // Unbuffered, so that stdio holds back no data while the writes go straight to the descriptor.
    std::setvbuf(f, nullptr, _IONBF, 0);
    lseek(fileno(f), 0, SEEK_END);
}

// Comparing four characters takes in the terminator: "NVR" matches, "NVR4" does not.
bool nvrClass(const MediaDataRec& r) { return std::strncmp(r.productId, "NVR", 4) == 0 || r.DownloadMethod == 3; }

// The tag is what zkvStreamClass reads back: "QRA" gives stream class 5, "QRDK" 2, "QRCK" 1 and
// "QRB" 6. The fourth byte of a three-letter tag stays zero from the cleared header.
const char* productTag(int protocolClass) {
    switch (protocolClass) {
    case 1: return "QRA";
    case 2: return "QRDK";
    case 3: return "QRCK";
    default: return "QRB";
    }
}

// The NVR test comes before the codec. After it the codec and the presence of audio choose the
// number, and codec 0 also depends on the protocol class: with audio, class 1 gives 5 and the
// others 4.
uint8_t streamFormat(const MediaDataRec& r, int protocolClass) {
    if (nvrClass(r)) return 9;
    const bool audio = r.audioSources >= 1;
    switch (r.videoCodec) {
    case 1: return audio ? 3 : 0;
    case 0: return protocolClass == 1 ? (audio ? 5 : 2) : (audio ? 4 : 1);
    case 2: return audio ? 8 : 7;
    case 3: return audio ? 11 : 10;
    default: return 0;
    }
}

// Under protocol class 1 the packet that opens a file gets its own kind for codec 0.
// zkvIndexTypeCode treats both kinds alike.
uint8_t videoKind(const MediaDataRec& r, int protocolClass, bool firstOfFile) {
    switch (r.videoCodec) {
    case 0: return protocolClass == 1 && firstOfFile ? kZkvKindMpeg4First : kZkvKindMpeg4;
    case 1: return kZkvKindMjpeg;
    case 2: return kZkvKindH264;
    case 3: return kZkvKindH265;
    default: return 0;
    }
}

// The first four dot-separated parts of the address, each a decimal byte (0 when not a number).
void addressBytes(const char* address, uint8_t out[4]) {
    std::memset(out, 0, 4);
    const char* p = address;
    for (int i = 0; i < 4 && p && *p; ++i) {
        // strtoul stops at the dot, so no part needs copying out. A number above 255 keeps its low
        // byte.
        out[i] = uint8_t(std::strtoul(p, nullptr, 10));
        p = std::strchr(p, '.');
        if (p) ++p;
    }
}

void creationDate(uint8_t* out) {
    const std::time_t now = std::chrono::system_clock::to_time_t(compat::clock().wallNow());
    std::tm tm{};
    // The reentrant form fills a local tm, so threads that record at the same time share no
    // buffer.
    localtime_r(&now, &tm);
    SYSTEMTIMERec d;
    d.wYear = int16_t(tm.tm_year + 1900);
    d.wMonth = int16_t(tm.tm_mon);
    d.wDayOfWeek = int16_t(tm.tm_wday);
    d.wDay = int16_t(tm.tm_mday);
    d.wHour = int16_t(tm.tm_hour);
    d.wMinute = int16_t(tm.tm_min);
    d.wSecond = int16_t(tm.tm_sec);
    putDate(out, d);
}

// The main header image and its extension block of the file's first packet.
size_t buildMainHeader(const MediaDataRec& r, ZkvWriterState& s, uint8_t ext[16]) {
    const int protocolClass = ZKV_GetDeviceProtocol(r.deviceKind);
    uint8_t* h = s.header;
    // Clearing also leaves the end time and frame count (bytes 44-51) at 0 until EndRecord or
    // zkvUpdateHeadCounters fills them in.
    std::memset(h, 0, kZkvMainHeaderSize);
    put16(h, kZkvMagic);
    std::memcpy(h + 4, productTag(protocolClass), std::strlen(productTag(protocolClass)));
    if (r.frameDateValid) putDate(h + 8, r.frameDate);
    creationDate(h + 24);
    put32(h + 40, nvrClass(r) ? r.nvrTimeStamp : r.dwImageCurrTimeStamp);
    addressBytes(r.address, h + 52);
    put16(h + 56, kZkvHeaderVersion);
    h[58] = streamFormat(r, protocolClass);
    h[59] = 1;
    // A name of 16 characters fills the field without a terminator; the header parser stops at 16
    // bytes for that reason.
    std::memcpy(h + 60, r.userName, strnlen(r.userName, 16));
    uint32_t flags = kZkvExtWrapPoint;
    std::memset(ext, 0, 16);
    put32(ext, protocolClass == 1 ? kZkvWrapPoint90k : 0xFFFFFFFFu);
    // The wrap point's four bytes and the four zero bytes after it.
    size_t length = 8;
    // Channel 0 is expressed by leaving the item out. When present it has to come last, as its
    // flag is the highest one set here.
    if (r.recordChannel != 0) {
        flags |= kZkvExtChannel;
        ext[length++] = r.recordChannel;
    }
    put32(h + 76, flags);
    // 88 without the channel item and 89 with it; the closing FF FF is not counted.
    s.headerLength = uint16_t(kZkvMainHeaderSize + length);
    put16(h + 2, s.headerLength);
    return length;
}

// The packet header of the record's current frame into `out` (room for PB_MAX_H2_SIZE); its size.
size_t buildPacketHeader(const MediaDataRec& r, const ZkvWriterState& s, bool video, uint8_t kind, uint8_t* out) {
    const bool serverTime = r.serverTimeMode != 0;
    // A tag whose low seven bits are 0 is left out, and its flag with it.
    const uint8_t tag = uint8_t(r.tag0F07 & 0x7F);
    uint32_t flags = kPkFrameNumber | kPkLength | kPkTimestamp | kPkChannel | kPkKind | kPkMilliseconds | kPkDate1900 |
                     kPkPlaybackTime | kPkMagic | kPkHeaderLength | kPkChecksum;
    if (video) flags |= kPkWidth | kPkHeight | kPkConstant10 | (tag ? uint32_t(kPkTag0F07) : 0u);
    if (serverTime) flags |= kPkFrameInfo;
    const uint32_t frameLength = video ? r.dwImageStrmLen : r.dwAudioStrmLen;
    uint32_t date[2] = {0, 0};
    if (r.frameDateValid) ZKV_SystemTimeToSeconds1900(&r.frameDate, date);
    // Milliseconds outside 0-999 are written as 0; the parser ignores such values as well.
    const uint16_t ms = r.frameDateValid && r.frameDate.wMilliseconds >= 0 && r.frameDate.wMilliseconds < 1000
                            ? uint16_t(r.frameDate.wMilliseconds)
                            : 0;
    // The first four bytes are kept free for the flags. Items must follow in rising flag order and
    // agree with the flags set above, because the parser finds them by walking the bits upwards.
    size_t n = 4;
    auto p32 = [&](uint32_t v) { put32(out + n, v), n += 4; };
    auto p16 = [&](uint32_t v) { put16(out + n, v), n += 2; };
    auto p8 = [&](uint8_t v) { out[n++] = v; };
    p32(s.frameCount);
    p32(frameLength);
    if (video) {
        p16(r.width);
        p16(r.height);
    }
    p32(video ? r.dwImageCurrTimeStamp : r.dwAudioCurrTimeStamp);
    p8(r.recordChannel);
    p8(kind);
    p32(ms);
    if (video) p8(10);
    if (video && tag) p8(tag);
    p32(date[1]);
    if (serverTime) {
        std::memcpy(out + n, r.frameInfo, 40);
        n += 40;
    }
    p32(r.playbackTimeStamp);
    p16(kZkvMagic);
    // The argument is taken before n moves. An audio packet without frame info has 32 bytes at
    // this point, so it stores 36, and the finished header with FF FF is 38 bytes.
    p16(uint32_t(n + 4));  // the length up to and including the checksum (this item and it)
    // The flags go in before the sum is taken, since the checksum covers them too.
    put32(out, flags);
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += out[i];
    p16(sum & 0xFFFF);
    out[n++] = 0xFF;
    out[n++] = 0xFF;
    return n;
}

}  // namespace

// For video kinds the frame type decides: 1 and 3 are key frames, 2 is another frame, the rest
// give 0. For audio kinds the code follows from the kind alone.
uint32_t zkvIndexTypeCode(uint8_t kind, uint8_t frameType) {
    switch (kind) {
    case kZkvKindMpeg4: case kZkvKindMpeg4First: case kZkvKindH264: case kZkvKindH265:
        if (frameType == 1 || frameType == 3) return kZkvTypeKey;
        return frameType == 2 ? uint32_t(kZkvTypeOther) : 0u;
    case kZkvKindAudioDefault: return 0x8000;
    case kZkvKindUlaw: return 0x8001;
    case kZkvKindPcm: return 0x8002;
    case kZkvKindAudio9: return 0x8004;
    case kZkvKindPcm16: return 0x8008;
    case kZkvKindPcm16_2: return 0x8010;
    default: return 0;
    }
}

void encodeZkvIndexRecord(const ZkvIndexRecord& record, uint8_t out[kZkvIndexRecordSize]) {
    // The two bytes between the date, which ends at 31, and the channel at 34 stay zero, as does
    // what follows the channel.
    std::memset(out, 0, kZkvIndexRecordSize);
    put32(out, record.segment);
    put32(out + 4, record.number);
    put32(out + 8, record.offset);
    put32(out + 12, record.typeCode);
    putDate(out + 16, record.date);
    out[34] = record.channel;
}

ZkvIndexRecord decodeZkvIndexRecord(const uint8_t in[kZkvIndexRecordSize]) {
    ZkvIndexRecord r;
    r.segment = u32(in);
    r.number = u32(in + 4);
    r.offset = u32(in + 8);
    r.typeCode = u32(in + 12);
    r.date = getDate(in + 16);
    r.channel = in[34];
    return r;
}

std::optional<ZkvPacketHeader> parseZkvPacketHeader(std::span<const uint8_t> bytes) {
    // A caller may pass a larger block with frame data in it; no header is longer than this limit.
    if (bytes.size() > PB_MAX_H2_SIZE) bytes = bytes.first(PB_MAX_H2_SIZE);
    if (bytes.size() < 4) return std::nullopt;
    const uint8_t* p = bytes.data();
    ZkvPacketHeader h;
    h.flags = u32(p);
    if (!(h.flags & kPkMagic)) return std::nullopt;
    size_t at = 4;
    uint32_t checksumAt = 0;
    // Visits the bits from lowest to highest; the shift past bit 31 gives 0 and ends the loop.
    for (uint32_t flag = 1; flag != 0; flag <<= 1) {
        if (!(h.flags & flag)) continue;
        const size_t size = itemSize(flag);
        if (size == 0 || at + size > bytes.size()) return std::nullopt;
        const uint8_t* v = p + at;
        switch (flag) {
        case kPkFrameNumber: h.frameNumber = u32(v); break;
        case kPkLength: h.length = u32(v); break;
        case kPkWidth: h.width = u16(v); break;
        case kPkHeight: h.height = u16(v); break;
        case kPkTimestamp: h.timestamp = u32(v); break;
        case kPkChannel: h.channel = v[0]; break;
        case kPkKind: h.kind = v[0]; break;
        case kPkMilliseconds:
            // A value out of range leaves the field at its default and does not fail the packet.
            if (u32(v) < 1000) h.milliseconds = uint16_t(u32(v));
            break;
        case kPkTag0F07: h.tag0F07 = v[0]; break;
        case kPkDate1900: h.date1900 = u32(v); break;
        case kPkFrameInfo: std::memcpy(h.frameInfo, v, 40); break;
        case kPkPlaybackTime: h.playbackTimestamp = u32(v); break;
        case kPkMagic:
            // The magic is accepted in either byte order.
            if (u16(v) != kZkvMagic && u16(v) != 0x4B5A) return std::nullopt;
            break;
        // Holds the length through the end of the checksum item, so it is compared with the cursor
        // after the walk, not with the place of the checksum.
        case kPkHeaderLength: checksumAt = u16(v); break;
        case kPkChecksum: {
            uint32_t sum = 0;
            // Sums what precedes the checksum, flags included, just as buildPacketHeader does.
            for (size_t i = 0; i < at; ++i) sum += p[i];
            if ((sum & 0xFFFF) != u16(v)) return std::nullopt;
            break;
        }
        default: break;
        }
        at += size;
    }
    if ((h.flags & kPkHeaderLength) && checksumAt != at) return std::nullopt;
    if (at + 2 > bytes.size() || p[at] != 0xFF || p[at + 1] != 0xFF) return std::nullopt;
    // Includes the closing FF FF, so the frame data starts this many bytes after the packet's
    // start.
    h.size = at + 2;
    return h;
}

int zkvStreamClass(const std::string& tag) {
    struct Row {
        const char* tag;
        int streamClass;
    };
    static constexpr Row kRows[] = {{"QRCL", 1}, {"QRCK", 1}, {"QRDK", 2}, {"QRFK", 3}, {"QRFL", 4},
                                    {"QRA", 5},  {"QRDL", 5}, {"QRB", 6},  {"QRG", 7}};
    // Length and letters must both agree, upper or lower case: "qrdl" gives 5, while "QRD" matches
    // no row and gives 0, which checkZkvFileHead refuses.
    for (const Row& row : kRows) {
        const size_t n = std::strlen(row.tag);
        // A three-letter tag is matched on its three letters only when the fourth is absent.
        if (tag.size() == n && strncasecmp(tag.c_str(), row.tag, n) == 0) return row.streamClass;
    }
    return 0;
}

std::optional<ZkvFileHead> checkZkvFileHead(std::span<const uint8_t> bytes, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<ZkvFileHead> {
        if (error) *error = why;
        return std::nullopt;
    };
    auto header = parseZkvMainHeader(bytes);
    if (!header) return fail("recording file shorter than its 80-byte header");
    if (header->magic != kZkvMagic) return fail("not a recording file (magic)");
    ZkvFileHead head;
    head.streamClass = zkvStreamClass(header->productTag);
    if (head.streamClass == 0) return fail("recording file of an unknown product tag");
    // A stored length of 0 is taken as a header without an extension block.
    const size_t length = header->headerLength == 0 ? kZkvMainHeaderSize : header->headerLength;
    if (length < kZkvMainHeaderSize || length + 2 > bytes.size())
        return fail("recording file cut short in its header");
    if (bytes[length] != 0xFF || bytes[length + 1] != 0xFF) return fail("recording file header not closed by FF FF");
    // Below version 23 a stored wrap point is ignored even when present. The default then depends
    // on the stream class: the 90k value for class 5, all ones for the others.
    if (header->headerVersion < 23 || !header->wrapPoint)
        head.wrapPoint = head.streamClass == 5 ? kZkvWrapPoint90k : 0xFFFFFFFFu;
    else
        head.wrapPoint = *header->wrapPoint;
    // An extension block of 8 bytes gives length 88, so the first packet is at 90.
    head.firstPacket = length + 2;
    head.header = std::move(*header);
    return head;
}

std::optional<ZkvGroupHead> LoadGRPHead1(std::span<const uint8_t> bytes) {
    if (bytes.size() < 12) return std::nullopt;
    ZkvGroupHead head;
    head.records = u32(bytes.data());
    head.segments = u32(bytes.data() + 4);
    const uint32_t length = u32(bytes.data() + 8);
    // The version text must fit both the 256-byte limit and the bytes given; the FILE overload
    // sizes its buffer by the same limit.
    if (length > 256 || 12 + size_t(length) > bytes.size()) return std::nullopt;
    head.version.assign(reinterpret_cast<const char*>(bytes.data() + 12), length);
    char version[257] = {};
    unsigned verify = 0;
    // Takes the text up to the comma, skips that one character and reads the hexadecimal number;
    // both must be found. The width 256 leaves room for the terminator in the 257-byte buffer.
    if (std::sscanf(head.version.c_str(), "Version=%256[^,]%*cVerify=%x", version, &verify) != 2 ||
        verify != 0xffffffffu)
        return std::nullopt;
    head.recordsOffset = 12 + size_t(length);
    return head;
}

std::optional<ZkvGroupHead> LoadGRPHead1(FILE* grp) {
    if (!grp) return std::nullopt;
    uint8_t bytes[12 + 256];
    // The fixed 12 bytes are read first to learn the text's length. On success the stream is left
    // at the first record.
    const size_t n = std::fread(bytes, 1, 12, grp);
    if (n < 12) return std::nullopt;
    const uint32_t length = u32(bytes + 8);
    if (length > 256 || std::fread(bytes + 12, 1, length, grp) != length) return std::nullopt;
    return LoadGRPHead1(std::span<const uint8_t>(bytes, 12 + length));
}

int zkvUpdateHeadCounters(FILE* zkv, uint32_t endTimestamp, uint32_t frameCount) {
    if (!zkv) return kRecordWriteError;
    uint8_t counters[8];
    put32(counters, endTimestamp);
    put32(counters + 4, frameCount);
    // End time and frame count lie side by side at 44 and 48, so one write covers both. The append
    // position is kept, and recording can go on afterwards.
    const int error = rewrite(zkv, 44, counters);
    return error ? zkvWriteFailure(error) : 1;
}

// A used-up quota counts as a full disk, like a volume without space.
int zkvWriteFailure(int error) { return error == ENOSPC || error == EDQUOT ? kRecordDiskFull : kRecordWriteError; }

// --- The writer.

int LiveReader::Record(const char* path, FILE* zkv, FILE* idx, FILE* grp, MediaData* media) {
    if (!zkv || !media || !media->rec) return 0;
    MediaDataRec& r = *media->rec;
    ZkvWriterState& s = r.record;
    const bool video = r.frameIsVideo != 0;
    const uint32_t frameLength = video ? r.dwImageStrmLen : r.dwAudioStrmLen;
    const uint8_t* frame = video ? r.videoFrame : r.audioFrame;
    // An empty frame is allowed without a pointer and gives a packet that is just a header.
    if (frameLength > 0 && !frame) return kRecordWriteError;
    const int protocolClass = ZKV_GetDeviceProtocol(r.deviceKind);

    // Raised before anything is built, because the header carries this frame's number, starting at
    // 1. frameCount belongs to the file, while recordNumber runs on over the segments; undo lowers
    // both when a write fails.
    ++s.frameCount;
    ++s.recordNumber;
    auto undo = [&](int error) {
        --s.frameCount;
        --s.recordNumber;
        ZKV_Log("???#%d ZKV CH%d: Record %s: %s\n", __LINE__, r.channel, path ? path : "", std::strerror(error));
        return zkvWriteFailure(error);
    };
    if (s.frameCount == 1) {
        startAppending(zkv);
        if (idx) startAppending(idx);
        uint8_t ext[16];
        const size_t extLength = buildMainHeader(r, s, ext);
        static constexpr uint8_t kEnd[2] = {0xFF, 0xFF};
        if (const int error = append(zkv, {std::span<const uint8_t>(s.header, kZkvMainHeaderSize),
                                           std::span<const uint8_t>(ext, extLength), std::span<const uint8_t>(kEnd)}))
            return undo(error);
        // With an 8-byte extension block both values are 90: 80 + 8 + 2.
        s.fileBytes = kZkvMainHeaderSize + extLength + 2;
        s.nextOffset = s.headerLength + 2u;
    } else if (video) {
        // An interval above 30000 is taken for a jump and adds 33; one of 40 adds 40. The file's
        // first packet and audio packets add nothing.
        s.duration += r.nImageTimeStampItva > 30000 ? 33 : r.nImageTimeStampItva;
    }

    const uint8_t kind = video ? videoKind(r, protocolClass, s.frameCount == 1) : r.audioKind;
    uint8_t header[PB_MAX_H2_SIZE];
    const size_t headerSize = buildPacketHeader(r, s, video, kind, header);
    // The packet's start, kept for the index record; nextOffset itself moves on only after the
    // files have taken everything.
    const uint32_t offset = s.nextOffset;
    if (const int error = append(zkv, {std::span<const uint8_t>(header, headerSize),
                                       std::span<const uint8_t>(frame, frameLength)}))
        return undo(error);

    ZkvIndexRecord record;
    record.segment = s.segment;
    record.number = s.frameCount;
    record.offset = offset;
    record.typeCode = zkvIndexTypeCode(kind, r.frameType);
    // The frame type describes video, so audio is coded again with type 0.
    if (!video) record.typeCode = zkvIndexTypeCode(kind, 0);
    if (r.frameDateValid) record.date = r.frameDate;
    record.channel = r.recordChannel;
    uint8_t bytes[kZkvIndexRecordSize];
    encodeZkvIndexRecord(record, bytes);
    // An index that is refused takes the packet with it: nothing stays that the index misses,
    // and nothing is indexed that was not written.
    auto dropPacket = [&](int error) {
        cutBack(zkv, off_t(headerSize + frameLength));
        return undo(error);
    };
    if (idx) {
        if (const int error = append(idx, {std::span<const uint8_t>(bytes)})) return dropPacket(error);
    }
    // Undoes in reverse order: the index record first, then the packet and the counters.
    auto dropIndexed = [&](int error) {
        if (idx) cutBack(idx, off_t(kZkvIndexRecordSize));
        return dropPacket(error);
    };
    if (grp) {
        // The group's first record also creates its head, with 0 records and 1 segment until
        // NewRecordFile or EndRecord stores the real counts. The head is written at offset 0
        // without moving the position, hence the seek to the end after it.
        if (s.recordNumber <= 1) {
            uint8_t head[kZkvGroupHeadSize];
            put32(head, 0);
            put32(head + 4, 1);
            put32(head + 8, sizeof kZkvGroupVersion - 1);
            std::memcpy(head + 12, kZkvGroupVersion, sizeof kZkvGroupVersion - 1);
            if (const int error = rewrite(grp, 0, head)) return dropIndexed(error);
            startAppending(grp);
        }
        // The group file takes the same record under the running number. After 500 records in the
        // first segment, the next file's first frame is 1 in its index and 501 here.
        put32(bytes + 4, s.recordNumber);
        if (const int error = append(grp, {std::span<const uint8_t>(bytes)})) return dropIndexed(error);
    }
    // A 1000-byte video frame at 90 with a 43-byte header puts the next packet at 1133.
    s.nextOffset = offset + uint32_t(headerSize) + frameLength;
    s.fileBytes += headerSize + frameLength;
    return 1;
}

int LiveReader::NewRecordFile(FILE* grp, MediaData* media) {
    if (!media || !media->rec) return 0;
    MediaDataRec& r = *media->rec;
    ZkvWriterState& s = r.record;
    // Recording is switched off here, and this function does not turn it on again.
    r.recordingEnabled = 0;
    s.frameCount = 0;
    s.nextOffset = 0;
    s.fileBytes = 0;
    s.headerLength = 0;
    std::memset(s.header, 0, sizeof s.header);
    // recordNumber is deliberately absent from the resets above, as the group numbers its records
    // across segments.
    ++s.segment;
    if (grp) {
        uint8_t head[8];
        put32(head, s.recordNumber);
        // Segments are numbered from 0, so the count is one more than the current number.
        put32(head + 4, s.segment + 1);
        if (const int error = rewrite(grp, 0, head)) return zkvWriteFailure(error);
    }
    return 1;
}

int LiveReader::EndRecord(FILE* zkv, FILE* grp, MediaData* media) {
    if (!zkv || !media || !media->rec) return 0;
    MediaDataRec& r = *media->rec;
    ZkvWriterState& s = r.record;
    int error = 0;
    // Without a frame no header image was built, so the recording is left alone; the group head is
    // still brought up to date.
    if (s.frameCount > 0) {
        put32(s.header + 44, nvrClass(r) ? r.nvrTimeStamp : r.dwImageCurrTimeStamp);
        put32(s.header + 48, s.frameCount);
        // Writes the full image again, with the end time and count just placed in it; the packets
        // behind it are not touched.
        error = rewrite(zkv, 0, s.header);
        // The extension items this writer sets: the wrap point becomes the last time before a
        // jump; the reserved, text and duration items are walked over or rewritten in place.
        const uint32_t flags = u32(s.header + 76);
        off_t at = off_t(kZkvMainHeaderSize);
        if (!error && (flags & kZkvExtWrapPoint)) {
            uint8_t item[8] = {};
            // Replaces the value that buildMainHeader stored when the file began.
            put32(item, r.lastPreJumpTimeStamp);
            error = rewrite(zkv, at, item);
            at += 8;
        }
        if (flags & kZkvExtReserved) at += 4;
        if (!error && (flags & kZkvExtText)) {
            uint8_t n[2] = {};
            // The text's length is known only from the file, so it is read there to find the item
            // behind it.
            if (pread(fileno(zkv), n, 2, at) != 2) error = EIO;
            at += 2 + u16(n);
        }
        if (!error && (flags & kZkvExtDuration)) {
            uint8_t item[4];
            put32(item, s.duration);
            error = rewrite(zkv, at, item);
        }
    }
    // Skipped after an error, so the group's counts are not advanced for a head that could not be
    // completed.
    if (!error && grp) {
        uint8_t head[8];
        put32(head, s.recordNumber);
        put32(head + 4, s.segment + 1);
        error = rewrite(grp, 0, head);
    }
    if (error) {
        ZKV_Log("???#%d ZKV CH%d: EndRecord: %s\n", __LINE__, r.channel, std::strerror(error));
        return zkvWriteFailure(error);
    }
    return 1;
}

}  // namespace ZKV
