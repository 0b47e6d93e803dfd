/*
 * Cuts the byte stream of a recorder into single picture and sound frames. Bytes enter through
 * feed, which undoes the pair swap and chunk heads of the packet framings and appends to buffer_;
 * next then looks for a frame start at start_, lets a tag parser read the head, and copies the
 * frame out once its end is known. The framings share buffer_, start_ and resume_, and consume is
 * what moves the front. Oversized frames are passed over without being gathered, and a fatal error
 * stops the assembler for good.
 */
#include "stream/readers/ZKVAssembly.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "decode/H264Common.h"
#include "decode/H265Parser.h"
#include "decode/playback_codecs.h"
#include "stream/readers/ZkvRecord.h"
#include "stream/readers/ZKVSocket.h"

namespace ZKV {
namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// nextPacket takes C0 to CF as sound and D0 to EF as a picture.
bool packetId(uint8_t id) { return id >= 0xC0 && id <= 0xEF; }
bool mpeg4Id(uint8_t id) { return id <= 0x0F || (id >= 0xB0 && id <= 0xBF); }

// Start codes are found by their 01 byte (memchr), then the zeros in front of it are checked:
// frames are megabytes long and a byte-by-byte walk costs more than everything else of a frame.

// The first `00 00 01 <id>` at or after `from` whose id passes `accept`; npos when none.
template <class Accept> size_t findStart(std::span<const uint8_t> b, size_t from, Accept accept) {
    const uint8_t* d = b.data();
    // The 01 of a start code at i is at i + 2, and its id at i + 3 must be there.
    for (size_t one = from + 2; one + 1 < b.size();) {
        // The last byte is left out of the search because a 01 there has no id behind it yet.
        const auto* p = static_cast<const uint8_t*>(std::memchr(d + one, 1, b.size() - 1 - one));
        if (!p) break;
        one = size_t(p - d);
        if (d[one - 1] == 0 && d[one - 2] == 0 && accept(d[one + 1])) return one - 2;
        ++one;
    }
    return std::string::npos;
}
// Finds 00 00 00 01 and returns the index of its first zero. The 01 may be the last byte held, so
// callers check i + 4 before they read the unit's type.
size_t find4(std::span<const uint8_t> b, size_t from) {
    const uint8_t* d = b.data();
    for (size_t one = from + 3; one < b.size();) {
        const auto* p = static_cast<const uint8_t*>(std::memchr(d + one, 1, b.size() - one));
        if (!p) break;
        one = size_t(p - d);
        if (d[one - 1] == 0 && d[one - 2] == 0 && d[one - 3] == 0) return one - 3;
        ++one;
    }
    return std::string::npos;
}

// A user-data block that opens a frame: a time or an audio tag.
size_t findUserDataTag(std::span<const uint8_t> b, size_t from) {
    for (size_t i = findStart(b, from, [](uint8_t id) { return id == 0xB2; }); i != std::string::npos;
         i = findStart(b, i + 4, [](uint8_t id) { return id == 0xB2; })) {
        // The tag is cut off by the end of the bytes, and no later block could fit either. Callers
        // keep these bytes and look again when more have come.
        if (i + 6 > b.size()) return std::string::npos;
        const uint16_t tag = be16(&b[i + 4]);
        if (tag == 0x0F01 || tag == 0x0F06 || tag == 0x0F09) return i;
    }
    return std::string::npos;
}
// Start of a unit of type 1E or 1F. A start code whose type byte has not arrived is not reported,
// which is why searches resume 4 bytes before the end.
size_t findPrivateUnit(std::span<const uint8_t> b, size_t from) {
    for (size_t i = find4(b, from); i != std::string::npos; i = find4(b, i + 4))
        if (i + 4 < b.size() && (b[i + 4] == 0x1E || b[i + 4] == 0x1F)) return i;
    return std::string::npos;
}

// A frame's bytes in the storage of the frame `out` held before: a caller that hands the same
// frame in again (the download readers do) allocates only while its frames grow.
std::vector<uint8_t> bytesInto(AssembledFrame& out, const uint8_t* p, size_t n) {
    std::vector<uint8_t> bytes = std::move(out.data);
    bytes.assign(p, p + n);
    return bytes;
}

// Device time of a tag: date, ms since the devices' origin. False for a time of 0.
bool deviceTime(uint32_t seconds, uint32_t micro, SYSTEMTIMERec* date, uint32_t* ms) {
    if (seconds == 0 || int32_t(seconds) < 0) return false;
    H264DeviceTime(seconds, micro, date, ms);
    return true;
}

// A log text: the source line, the channel (not known to the assembler: 0) where the format
// names one, and a value, which formats print as an unsigned long.
std::string text(const char* format, unsigned line, unsigned long value = 0) {
    char out[160];
    // The extra 0 fills the channel's place, so that the value lands on the format's %lu and not
    // on CH%d. A format that prints no value ignores the argument left over.
    if (std::strstr(format, "CH%d")) std::snprintf(out, sizeof out, format, int(line), 0, value);
    else std::snprintf(out, sizeof out, format, int(line), value);
    return out;
}

}  // namespace

// The numbers do not mean the same for each codec: MPEG-4 types are the coding type plus 1, so 3
// is a B picture there, while for H.264 type 3 counts as a key frame.
bool AssembledFrame::isKey() const {
    if (!video) return false;
    switch (codec) {
    case kCodecMjpeg: return true;
    case kCodecMpeg4: return frameType == 1;
    case kCodecH264: return frameType == 1 || frameType == 3;
    case kCodecH265: return frameType == 1;
    default: return false;
    }
}

// --- Packet helpers.

int ZKV_IsFrameHead(const uint8_t* d) {
    const uint32_t v = be32(d);
    switch (v) {
    case 0xFFD8FFE0: case 0xFFD8FFDB: case 0xFFD8FFC4: case 0xFFD8FFC0: case 0xFFD8FFFE: return 1;
    default: break;
    }
    if (d[0] == 0 && d[1] == 0 && d[2] == 1) return 1;
    if (v == 1) return 1;
    // A packet start whose last two bytes are exchanged: 00 00 01 C0 swapped in pairs reads 00 00
    // C0 01.
    return d[0] == 0 && d[1] == 0 && packetId(d[2]) && d[3] == 1 ? 1 : 0;
}

// Needs 27 bytes because the length stands at 24 to 26. It counts the whole packet with its
// header. Returns 0 for a wrong start and writes nothing then; each output may be null.
int ZKVa_GetFrameLen(const uint8_t* data, int length, uint32_t* packetLength, uint32_t* second, int* kind) {
    if (!data || length < 27) return 0;
    const uint8_t id = data[3];
    if (data[0] != 0 || data[1] != 0 || data[2] != 1 || !(mpeg4Id(id) || packetId(id))) return 0;
    auto packed = [&](const uint8_t* p) {
        // A 22-bit number in 3 bytes: 7 bits, 4 bits, a skipped bit 3, then 3 and 8 bits. Bytes 00
        // 14 20 give 1 << 11 | 4 << 8 | 32 = 3104, and the largest value is 4194303.
        return uint32_t(p[0] & 0x7F) << 15 | uint32_t(p[1] >> 4) << 11 | uint32_t(p[1] & 7) << 8 | p[2];
    };
    if (packetLength) *packetLength = packed(data + 24);
    if (second) *second = packed(data + 21);
    if (kind) *kind = id >= 0xC0 && id <= 0xCF ? 1 : 0;
    return 1;
}

int ZKVa_GetTimestamp(const uint8_t* data, int length, uint32_t* timestamp, SYSTEMTIMERec* date) {
    if (!data || length < 19 || data[0] != 0 || data[1] != 0 || data[2] != 1 || !packetId(data[3])) return 0;
    // The two top bits tell which times the packet header carries: 2 for a presentation time
    // alone, 3 for a decoding time behind it. With 3 the second one, at byte 14, is read, hence
    // the minimum of 19 bytes.
    const int flags = data[7] >> 6;
    if (flags != 2 && flags != 3) return 0;
    const uint8_t* p = data + (flags == 3 ? 14 : 9);
    if (timestamp)
        *timestamp = uint32_t(p[0] & 0x06) << 29 | uint32_t(p[1]) << 22 | uint32_t(p[2] & 0xFE) << 14 |
                     uint32_t(p[3]) << 7 | uint32_t(p[4]) >> 1;
    // The date is packed in bytes 27 to 31 of a picture packet. b[3] = 97 and b[4] = 85 in hex
    // give minute 7 << 2 | 2 = 30 and second 5. The fields are not checked for range here;
    // nextPacket does that with ZKV_CheckSystemTime.
    if (date && data[3] >= 0xD0 && length >= 32) {
        const uint8_t* b = data + 27;
        date->wYear = int16_t(2000 + (b[1] >> 2) + ((b[0] & 0x10) ? 128 : 0));
        date->wMonth = int16_t((b[1] & 3) << 2 | b[2] >> 6);
        date->wDay = int16_t((b[2] >> 1) & 0x1F);
        date->wHour = int16_t((b[2] & 1) << 4 | b[3] >> 4);
        date->wMinute = int16_t((b[3] & 0xF) << 2 | b[4] >> 6);
        date->wSecond = int16_t(b[4] & 0x3F);
    }
    return 1;
}

// Returns 1 when a picture start (B6) is found, and also when there is just an object start (00),
// with foundVop 0 and codingType untouched. Callers must therefore look at foundVop before they
// use the coding type.
int ZKV_GetMP4Info(const uint8_t* data, int length, int* foundVop, int* codingType) {
    if (!data || length < 4 || data[0] != 0 || data[1] != 0 || data[2] != 1 || !mpeg4Id(data[3])) return 0;
    const std::span<const uint8_t> b(data, size_t(length));
    bool objectStart = false;
    for (size_t i = findStart(b, 0, [](uint8_t) { return true; }); i != std::string::npos;
         i = findStart(b, i + 3, [](uint8_t) { return true; })) {
        if (b[i + 3] == 0x00) objectStart = true;
        if (b[i + 3] == 0xB6 && i + 4 < b.size()) {
            if (foundVop) *foundVop = 1;
            if (codingType) *codingType = b[i + 4] >> 6;
            return 1;
        }
    }
    if (foundVop) *foundVop = 0;
    return objectStart ? 1 : 0;
}

// Walks items of FF FE, a 2-byte length, a 2-byte tag and data. The return value is 1 in every
// case, so callers judge by the record; a frameLength of 0 means that no usable frame tag was
// read. The record must come in zeroed, as extensionLength steers the loop from its first pass.
int ZKV_ParseRtpExTags(const uint8_t* data, int length, RTPExTagRecord* r) {
    if (!data || !r) return 1;
    int at = 0;
    auto timeAt = [&](const uint8_t* p) {
        if (!deviceTime(be32(p), be32(p + 4), &r->date, &r->deviceTime)) return false;
        r->dateValid = 1;
        return true;
    };
    while (true) {
        // Tag 0F0B tells how long all items are together. Stopping there keeps frame data that
        // happens to begin with FF FE from being read as a tag.
        if (r->extensionLength != 0 && at >= r->extensionLength) break;
        if (length - at < 5) {
            if (length - at >= 2 && data[at] == 0xFF && data[at + 1] == 0xFE)
                ZKV_NoLog("??#%d ParserRTPExHeadOverRTSP: It confused to get the RTP header. \n", __LINE__);
            break;
        }
        const uint8_t* p = data + at;
        if (p[0] != 0xFF || p[1] != 0xFE) break;
        const int itemLength = be16(p + 2);
        if (length - at < 6) break;
        const uint16_t tag = be16(p + 4);
        // An item must hold what its tag reads; one cut short by the buffer ends the parse.
        auto has = [&](int n) { return at + n <= length; };
        // The item length counts everything behind the FF FE, its own two bytes included: the
        // 12-byte item 0F0B has length 10.
        int step = itemLength + 2;
        switch (tag) {
        case 0x0F01:
            if (!has(14)) return 1;
            if (!timeAt(p + 6)) {
                ZKV_Log("???#%d ParserRTPExHeadOverRTSP: ParserRTPHeadOverRTSP() error. \n", __LINE__);
                return 1;
            }
            break;
        case 0x0F06: r->frameKind = 7; break;
        case 0x0F07: case 0x0F1A:
            if (!has(19)) return 1;
            r->streamValue = le16(p + 7);
            // A bad time does not end the parse here, but frameKind keeps its value, and with 0
            // nextRtpExtension goes by the first bytes of the data.
            if (!timeAt(p + 11))
                ZKV_Log("???#%d ParserRTPExHeadOverRTSP: ParserRTPHeadOverRTSP() error. \n", __LINE__);
            else
                r->frameKind = tag == 0x0F07 ? 8 : 12;
            break;
        case 0x0F09: r->frameKind = 9; break;
        case 0x0F0B:
            if (!has(12)) return 1;
            // This length is measured from the first FF FE, so it is also the offset of the frame
            // data behind the tags.
            r->extensionLength = be16(p + 6);
            r->frameLength = be32(p + 8);
            break;
        case 0x0F0C: r->frameKind = 6; break;
        case 0x0F0D:
            if (!has(8)) return 1;
            r->streamValue = le16(p + 6);
            break;
        case 0x0F1C:
            if (!has(10)) return 1;
            r->width = be16(p + 6);
            r->height = be16(p + 8);
            break;
        case 0x0F00: case 0x0F02: case 0x0F03: case 0x0F04: case 0x0F05: case 0x0F08: case 0x0F0A: case 0x0F0E: break;
        // The length of an unknown item is not used. Just its 6-byte head is passed, and the parse
        // ends unless another FF FE follows directly.
        default: step = 6; break;
        }
        if (step < 6) step = 6;  // an item length below its own head would never move on
        at += step;
    }
    return 1;
}

// --- The assembler.

FrameAssembler::FrameAssembler(Framing framing, uint8_t codec) : framing_(framing), codec_(codec) {}
FrameAssembler::~FrameAssembler() = default;

// Ends the work for good: the held bytes are dropped, feed ignores what comes later, and next
// repeats this same result.
FrameAssembler::Result FrameAssembler::fatal(std::string message, Result kind) {
    error_ = std::move(message);
    broken_ = true;
    brokenResult_ = kind;
    buffer_.clear();
    start_ = resume_ = 0;
    return kind;
}

// Drops bytes that hold no frame start. The last keep bytes stay, since a start code may be cut by
// the end of the read: 3 of them can begin a 4-byte code. After the end of the stream nothing can
// complete it, so all go.
FrameAssembler::Result FrameAssembler::noStart(std::string message, size_t keep) {
    error_ = std::move(message);
    const size_t have = buffered();
    consume(have > keep && !ended_ ? have - keep : have);
    return kNoStart;
}

void FrameAssembler::consume(size_t n) {
    // resume_ is an offset from start_, so it is void as soon as the front moves. A call with 0
    // must leave it alone: the framings call consume(at) on each retry, with at 0 while a frame is
    // still growing.
    if (n > 0) resume_ = 0;
    start_ += std::min(n, buffered());
    // The consumed front is given back once it outweighs what is still held.
    if (start_ > 65536 && start_ * 2 > buffer_.size()) {
        // This moves the bytes still held, so pointers and spans into buffer_ must not be used
        // after consume.
        buffer_.erase(buffer_.begin(), buffer_.begin() + long(start_));
        start_ = 0;
    }
}

// The stream carries each pair of bytes exchanged. A read of 11 22 33 appends 22 11 and holds 33
// in pendingByte_; when 44 comes next, 44 33 is appended. A pendingByte_ of -1 means that none is
// held, as a byte may itself be 0.
void FrameAssembler::feedSwapped(std::span<const uint8_t> bytes) {
    // Every byte is put back in order exactly once, whatever the split of the reads.
    if (bytes.empty()) return;
    if (pendingByte_ >= 0) {
        buffer_.push_back(bytes[0]);
        buffer_.push_back(uint8_t(pendingByte_));
        pendingByte_ = -1;
        bytes = bytes.subspan(1);
    }
    // Copied in whole, then exchanged in place.
    const size_t even = bytes.size() & ~size_t(1);
    const size_t at = buffer_.size();
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + long(even));
    uint8_t* d = buffer_.data() + at;
    for (size_t i = 0; i < even; i += 2) std::swap(d[i], d[i + 1]);
    if (even < bytes.size()) pendingByte_ = bytes.back();
}

// Adds bytes in the form that next can parse. In ChunkedPackets each chunk has a little-endian
// length in front that is not pair-swapped itself, and a read may end at any point of it.
void FrameAssembler::feed(std::span<const uint8_t> bytes) {
    if (broken_) return;
    switch (framing_) {
    case Framing::Packets: feedSwapped(bytes); break;
    case Framing::ChunkedPackets:
        while (!bytes.empty() && !broken_) {
            if (!inChunk_) {
                const size_t n = std::min(bytes.size(), sizeof chunkHead_ - chunkHeadHave_);
                // The head is gathered over as many calls as it takes; chunkHeadHave_ counts the
                // bytes already there.
                std::memcpy(chunkHead_ + chunkHeadHave_, bytes.data(), n);
                chunkHeadHave_ += n;
                bytes = bytes.subspan(n);
                if (chunkHeadHave_ < sizeof chunkHead_) break;
                chunkHeadHave_ = 0;
                chunkLeft_ = uint32_t(chunkHead_[0]) | uint32_t(chunkHead_[1]) << 8 | uint32_t(chunkHead_[2]) << 16 |
                             uint32_t(chunkHead_[3]) << 24;
                if (chunkLeft_ > kMaxChunk) {
                    fatal(text("???#%d ZKV: chunk of %lu bytes is larger than the receive area. \n", __LINE__, chunkLeft_));
                    return;
                }
                // An empty chunk has no data, so the next byte begins another head.
                inChunk_ = chunkLeft_ > 0;
                // Pairs do not reach across chunks, so no byte may be carried into the new one.
                pendingByte_ = -1;
                continue;
            }
            const size_t n = std::min<size_t>(bytes.size(), chunkLeft_);
            feedSwapped(bytes.first(n));
            bytes = bytes.subspan(n);
            chunkLeft_ -= uint32_t(n);
            if (chunkLeft_ == 0) {
                // An odd chunk's last byte has no partner: it stands as sent.
                if (pendingByte_ >= 0) buffer_.push_back(uint8_t(pendingByte_));
                pendingByte_ = -1;
                inChunk_ = false;
            }
        }
        break;
    default: buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); break;
    }
}

// Hands out the next frame. kFrame fills out; kNeedMore asks for more bytes; kNoStart puts a
// message in error_ after bytes were dropped, and the caller may go on calling. On other results
// out must not be used as a frame, since its storage may already be taken.
FrameAssembler::Result FrameAssembler::next(AssembledFrame& out) {
    while (true) {
        if (broken_) return brokenResult_;
        // The rest of a dropped frame must be gone before a framing looks at the buffer, or its
        // data would be read as a head.
        if (!leftLong()) return kNeedMore;
        const Result r = nextOfFraming(out);
        // Pictures after a dropped frame need it: they go up to the next key frame; sound stays.
        if (r != kFrame || !out.video || !awaitKey_) return r;
        if (out.isKey()) {
            awaitKey_ = false;
            return r;
        }
    }
}

// Gives up a frame that is too large. With a known length, skip_ counts off its bytes as they
// arrive; with npos, everything is dropped up to the next frame start. Either way awaitKey_ holds
// back pictures until a key frame.
FrameAssembler::Result FrameAssembler::dropLong(size_t length) {
    error_ = text("??#%d ZKV CH%d: frame len is overflow, dwFrameLen = %lu, drop frame. \n", __LINE__,
                  length == std::string::npos ? buffered() : length);
    awaitKey_ = true;
    if (length == std::string::npos) {
        // The last bytes may hold the start of the next frame.
        constexpr size_t kKeep = 8;
        consume(buffered() > kKeep ? buffered() - kKeep : 0);
        skipToStart_ = true;
    } else {
        skip_ = length;
        // Takes off what is already here; the rest follows on later calls of next.
        leftLong();
    }
    return kNoStart;
}

// Goes on passing over a dropped frame and returns true once parsing may go on. With skip_ 5000000
// and 2000000 bytes held, all of them go, 3000000 remain and the answer is false.
bool FrameAssembler::leftLong() {
    if (skip_ > 0) {
        const size_t n = std::min(skip_, buffered());
        consume(n);
        skip_ -= n;
        return skip_ == 0;
    }
    if (!skipToStart_) return true;
    const std::span<const uint8_t> b(buffer_.data() + start_, buffered());
    const size_t at = framing_ == Framing::UserData ? findUserDataTag(b, 0) : findPrivateUnit(b, 0);
    if (at == std::string::npos) {
        constexpr size_t kKeep = 8;
        consume(b.size() > kKeep && !ended_ ? b.size() - kKeep : b.size());
        return false;
    }
    // The start found stays at the front, as the framing looks for it again.
    consume(at);
    skipToStart_ = false;
    return true;
}

FrameAssembler::Result FrameAssembler::nextOfFraming(AssembledFrame& out) {
    switch (framing_) {
    case Framing::Packets: case Framing::ChunkedPackets: return nextPacket(out);
    case Framing::H264Tags: return nextH264(out);
    case Framing::RtpExtension: return nextRtpExtension(out);
    case Framing::UserData: return nextUserData(out);
    case Framing::PrivateUnits: return nextPrivateUnit(out);
    }
    return kFatal;
}

// Takes one packet of the form 00 00 01 id, whose own header gives its length, so no following
// packet is needed to find its end. Packets whose payload starts no frame are passed over within
// the loop.
FrameAssembler::Result FrameAssembler::nextPacket(AssembledFrame& out) {
    while (true) {
        const std::span<const uint8_t> b(buffer_.data() + start_, buffered());
        const size_t at = findStart(b, 0, packetId);
        if (at == std::string::npos) {
            if (ended_ && b.size() < 4) {
                consume(b.size());  // the pad byte of an odd stream, or less than a start code
                return kNeedMore;
            }
            // Without a start, up to 1023 bytes are left waiting before they are reported as
            // noise.
            if (b.size() >= 1024 || (ended_ && !b.empty()))
                return noStart(text("???#%d ZKV CH%d: ZKVDWReader1.ComposeImageFrame(), error. \n", __LINE__), 3);
            return kNeedMore;
        }
        consume(at);
        const std::span<const uint8_t> p(buffer_.data() + start_, buffered());
        const bool video = p.size() >= 4 && p[3] >= 0xD0;
        // 32 bytes cover the length at 24 and the packed date that ends at byte 31.
        if (p.size() < 32) {
            if (ended_) return noStart(text("???#%d ZKV: the stream ended inside a packet header. \n", __LINE__), 0);
            return kNeedMore;
        }
        // Sound keeps its packet header in the data handed out, so its header length is 0. A
        // picture's header is cut off: 32 bytes, or 104 when the low 7 bits of byte 20 are 53 hex.
        const uint32_t headerLength = video ? ((p[20] & 0x7F) == 0x53 ? 104 : 32) : 0;
        uint32_t packetLength = 0;
        if (!ZKVa_GetFrameLen(p.data(), int(p.size()), &packetLength, nullptr, nullptr))
            return fatal(text("???#%d ZKV CH%d: ZKVa_GetFrameLen error. \n", __LINE__));
        // Without this check the subtraction below would wrap for a length below the header's.
        if (packetLength < std::max<uint32_t>(headerLength, 32))
            return fatal(text("???#%d ZKV: packet length %lu is shorter than its header. \n", __LINE__, packetLength));
        const uint32_t frameLength = packetLength - headerLength;
        if (!video && frameLength > kMaxAudioFrame)
            return fatal(text("???#%d ZKV CH%d: frame len is overflow, dwFrameLen = %lu. \n", __LINE__, frameLength));
        // The length is known, so the packet can be counted off even though most of it may not
        // have arrived.
        if (video && frameLength > kMaxVideoFrame) return dropLong(packetLength);
        if (p.size() < packetLength) {
            if (ended_) return noStart(text("???#%d ZKV: the stream ended inside a packet. \n", __LINE__), 0);
            return kNeedMore;
        }
        AssembledFrame f;
        f.video = video;
        f.codec = video ? codec_ : uint8_t(kCodecNone);
        uint32_t t = 0;
        if (video && codec_ == kCodecMjpeg) {
            if (!ZKV_GetJPEGInfo(1, p.data(), int(packetLength), &t, nullptr, nullptr))
                return fatal(text("???#%d ZKV CH%d: ZKV_GetJPEGInfo error. \n", __LINE__));
        } else {
            // The date is filled for pictures alone, which is why dateValid asks for video too. An
            // MJPEG picture has its time read by ZKV_GetJPEGInfo and gets no date here.
            if (!ZKVa_GetTimestamp(p.data(), int(packetLength), &t, &f.date))
                return fatal(text("???#%d ZKV CH%d: ZKVa_GetTimestamp error. \n", __LINE__));
            f.dateValid = video && ZKV_CheckSystemTime(&f.date);
        }
        // From 90 kHz to milliseconds: 900000 becomes 10000. The 32-bit count wraps, so the result
        // starts again at 0 after 47721858 ms, about 13 hours.
        f.timestamp = t / 90;
        const uint8_t* payload = p.data() + headerLength;
        // ZKV_IsFrameHead reads 4 bytes, so shorter payloads must be sorted out first.
        if (frameLength < 4 || !ZKV_IsFrameHead(payload)) {
            consume(packetLength);  // a payload that starts no frame is dropped
            continue;
        }
        if (video) {
            if (codec_ == kCodecMjpeg) {
                // A JPEG picture passes: it is a whole frame and a key frame by itself.
                if (payload[0] != 0xFF || payload[1] != 0xD8)
                    return fatal(text("???#%d ZKV CH%d: ZKV_GetJPEGInfo error. \n", __LINE__));
                f.frameType = 1;
                int w = 0, h = 0;
                // If the size can't be read the frame still goes out, with width and height left
                // as they were.
                if (GetDimensionFromBitstream(2, payload, int(frameLength), &w, &h) == 1) {
                    f.width = uint16_t(w);
                    f.height = uint16_t(h);
                }
            } else {
                int vop = 0, coding = 0;
                if (!ZKV_GetMP4Info(payload, int(frameLength), &vop, &coding))
                    return fatal(text("???#%d ZKV CH%d: ZKV_GetMP4Info error. \n", __LINE__));
                // Coding type 0 becomes 1, the key frame. An object start without a picture start
                // is given type 2, so it can't pass as a key frame.
                f.frameType = vop ? uint8_t(coding + 1) : 2;
                int w = 0, h = 0;
                if (GetDimensionFromBitstream(1, payload, int(frameLength), &w, &h) == 1) {
                    f.width = uint16_t(w);
                    f.height = uint16_t(h);
                }
            }
        }
        // The copy must come before consume, which may move the buffer, and f goes into out last
        // because its data reuses out's storage.
        f.data = bytesInto(out, payload, frameLength);
        consume(packetLength);
        out = std::move(f);
        return kFrame;
    }
}

// Takes a frame that begins with a tag unit. The parser gets no more than the bytes up to the next
// tag unit, so the frame is held back until that unit has begun or the stream has ended.
FrameAssembler::Result FrameAssembler::nextH264(AssembledFrame& out) {
    constexpr size_t kCollect = 256;
    const std::span<const uint8_t> b(buffer_.data() + start_, buffered());
    if (const Result r = toStart(find4(b, 0), kCollect, "???#%d ZKV CH%d: ZKVeDWReader.ComposeImageFrame(), error. \n", 3);
        r != kFrame)
        return r;
    const std::span<const uint8_t> p(buffer_.data() + start_, buffered());
    // The tags and slices of this frame only: the parse stops at the next tag unit, so that
    // what follows in the same read cannot change the frame's type.
    size_t parseLength = p.size();
    // The search starts behind the frame's own start code, or at resume_ when earlier calls have
    // already gone through the front.
    for (size_t i = find4(p, std::max<size_t>(4, resume_)); i != std::string::npos; i = find4(p, i + 4)) {
        if (i + 4 < p.size() && (p[i + 4] == 0x1E || p[i + 4] == 0x1F)) {
            parseLength = i;
            break;
        }
    }
    if (parseLength == p.size() && !ended_) {
        // No tag unit starts before the last 4 bytes: the next look begins there.
        resume_ = p.size() > 4 ? p.size() - 4 : 0;
        return p.size() > kMaxVideoFrame + 64 ? dropLong(std::string::npos) : kNeedMore;
    }
    if (!h264_) h264_ = std::make_unique<H264Common>();
    AssembledFrame f;
    // audioLength starts at -1 so that a sound tag without a length can be told from one with
    // length 0.
    int w = 0, h = 0, audioLength = -1, isVideo = 0, offset = 0;
    uint16_t word = 2;
    const int end = h264_->ParseFrameTags(p.data(), int(parseLength), &w, &h, &f.frameType, &audioLength, &isVideo,
                                          &f.date, &f.timestamp, &word, &offset);
    if (end <= 0) {
        // The whole frame is here (up to the next tag unit) and holds no usable tag or slice.
        consume(4);
        error_ = text("???#%d ZKV CH%d: ZKVeDWReader.ComposeImageFrame(), error. \n", __LINE__);
        return kNoStart;
    }
    f.dateValid = true;
    f.hasStreamValue = true;
    f.streamValue = word;
    if (!isVideo) {
        if (audioLength < 0 || uint32_t(audioLength) > kMaxAudioFrame)
            return fatal(text("???#%d ZKV CH%d: frame len is overflow, dwFrameLen = %lu. \n", __LINE__,
                              uint32_t(audioLength)));
        f.video = false;
        return takeAudio(f, size_t(end), uint32_t(audioLength), out);
    }
    f.video = true;
    f.codec = kCodecH264;
    f.width = uint16_t(w);
    f.height = uint16_t(h);
    // Any 00 00 00 01 from end onward closes the picture, whatever its type. The search must start
    // at end and not at the front, where the codes of the frame's own tags are.
    size_t frameEnd = find4(p, size_t(end));
    if (const Result r = videoEnd(frameEnd, p.size()); r != kFrame) return r;
    return takeVideo(f, frameEnd, out);
}

// Brings the next start to the front and waits until collect bytes are held, so that the tags can
// be parsed whole. kFrame means "go on" here, not that a frame is ready. At the end of the stream
// a shorter rest is let through.
FrameAssembler::Result FrameAssembler::toStart(size_t at, size_t collect, const char* error, size_t keep) {
    if (at == std::string::npos) {
        // Noise: dropped once a read's worth holds no start, keeping what may begin one.
        if (buffered() >= std::max<size_t>(collect, 1024) || (ended_ && buffered() > 0))
            return noStart(text(error, __LINE__), keep);
        return kNeedMore;
    }
    consume(at);
    return buffered() < collect && !ended_ ? kNeedMore : kFrame;
}

// Settles where a picture ends; kFrame again means "go on". frameEnd comes in as the next start or
// npos, and npos becomes have once the stream has ended. A picture over the limit is dropped by
// its length if the end is known, else up to the next start.
FrameAssembler::Result FrameAssembler::videoEnd(size_t& frameEnd, size_t have) {
    // The frame ends where the next one starts; at an orderly end, at the end of the stream.
    if (frameEnd == std::string::npos) {
        if (!ended_) return have > kMaxVideoFrame ? dropLong(std::string::npos) : kNeedMore;
        frameEnd = have;
    }
    return frameEnd > kMaxVideoFrame ? dropLong(frameEnd) : kFrame;
}

// The data starts at the frame's own start code, so a picture keeps its tags, while takeAudio
// leaves them out.
FrameAssembler::Result FrameAssembler::takeVideo(AssembledFrame& f, size_t frameEnd, AssembledFrame& out) {
    const uint8_t* p = buffer_.data() + start_;
    f.data = bytesInto(out, p, frameEnd);
    consume(frameEnd);
    out = std::move(f);
    return kFrame;
}

// Sound ends by the length in its tag, so it goes out without waiting for the next start. While
// bytes are short nothing is consumed, and the next call parses the same head again.
FrameAssembler::Result FrameAssembler::takeAudio(AssembledFrame& f, size_t header, uint32_t length,
                                                 AssembledFrame& out) {
    if (length > kMaxAudioFrame)
        return fatal(text("???#%d ZKV CH%d: frame len is overflow, dwFrameLen = %lu. \n", __LINE__, length));
    if (buffered() < header + length) {
        if (ended_) return noStart(text("???#%d ZKV: the stream ended inside an audio frame. \n", __LINE__), 0);
        return kNeedMore;
    }
    const uint8_t* p = buffer_.data() + start_ + header;
    f.data = bytesInto(out, p, length);
    consume(header + length);
    out = std::move(f);
    return kFrame;
}

// Takes a frame whose tags give the length of the data behind them. Tags begin with FF FE, either
// bare or behind a start code.
FrameAssembler::Result FrameAssembler::nextRtpExtension(AssembledFrame& out) {
    constexpr size_t kCollect = 256;
    const std::span<const uint8_t> b(buffer_.data() + start_, buffered());
    size_t at = std::string::npos, prefix = 0;
    // prefix is the number of bytes in front of the first FF FE: 0 when bare, 4 behind 00 00 01
    // B2, 5 behind 00 00 00 01 and a type byte. The earliest of the three forms wins.
    for (size_t i = 0; i + 2 <= b.size() && at == std::string::npos; ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xFE) at = i, prefix = 0;
        else if (i + 5 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xB2) at = i, prefix = 4;
        else if (i + 5 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1) at = i, prefix = 5;
    }
    if (at == std::string::npos) {
        if (b.size() >= 1024 || (ended_ && !b.empty()))
            return noStart(text("???#%d ZKV CH%d: _DWReader.ComposeImageFrame(), error. \n", __LINE__), 4);
        return kNeedMore;
    }
    consume(at);
    const std::span<const uint8_t> p(buffer_.data() + start_, buffered());
    if (p.size() < kCollect && !ended_) return kNeedMore;
    RTPExTagRecord tags{};
    ZKV_ParseRtpExTags(p.data() + prefix, int(p.size() - prefix), &tags);
    if (tags.frameLength == 0) {
        // Steps over the prefix and two more bytes, so that the same FF FE is not found again.
        consume(prefix + 2);
        error_ = text("???#%d ZKV CH%d: _DWReader.ComposeImageFrame(), error. \n", __LINE__);
        return kNoStart;
    }
    // With prefix 5, extensionLength 40 and frameLength 1000, the data starts at 45 and the frame
    // needs 1045 bytes.
    const size_t dataAt = prefix + tags.extensionLength;
    // Kinds 6, 7 and 9 are sound, 8 is H.264 and 12 is H.265. Kind 0 means that no tag named one.
    const bool audio = tags.frameKind == 6 || tags.frameKind == 7 || tags.frameKind == 9;
    if (audio && tags.frameLength > kMaxAudioFrame)
        return fatal(text("???#%d ZKV CH%d: frame len is overflow, dwFrameLen = %lu. \n", __LINE__, tags.frameLength));
    if (!audio && tags.frameLength > kMaxVideoFrame) return dropLong(dataAt + tags.frameLength);
    if (p.size() < dataAt + tags.frameLength) {
        if (ended_) return noStart(text("???#%d ZKV: the stream ended inside a frame. \n", __LINE__), 0);
        return kNeedMore;
    }
    AssembledFrame f;
    const uint32_t n = tags.frameLength;
    f.data = bytesInto(out, p.data() + dataAt, n);
    // The frame is classified from its copy: consuming may move the buffer's bytes.
    const uint8_t* d = f.data.data();
    f.date = tags.date;
    f.dateValid = tags.dateValid;
    f.timestamp = tags.deviceTime;
    // For the two kinds whose tag carries the value, 0 is a real value; otherwise 0 means that
    // there was none.
    f.hasStreamValue = tags.streamValue != 0 || tags.frameKind == 8 || tags.frameKind == 12;
    f.streamValue = tags.streamValue;
    consume(dataAt + n);
    // A frame refused after it was taken off: only the frame is lost.
    auto refuse = [&](const char* format) { error_ = text(format, __LINE__); };
    uint32_t kind = tags.frameKind;
    if (audio) {
        f.video = false;
        f.audioKind = uint8_t(kind);
    } else {
        // Without a kind, the type byte of the first unit decides: 1F leads to H.264, 7E to H.265.
        if (kind == 0 && n >= 5 && be32(d) == 1 && d[4] == 0x1F) kind = 8;
        if (kind == 0 && n >= 5 && be32(d) == 1 && d[4] == 0x7E) kind = 12;
        if (kind == 8) {
            if (!h264_) h264_ = std::make_unique<H264Common>();
            f.codec = kCodecH264;
            if (!h264_->GetSliceType(d, int(n), &f.frameType)) {
                refuse("???#%d ZKV CH%d: _DWReader.ComposeImageFrame(), error. \n");
                return kNoStart;
            }
        } else if (kind == 12) {
            f.codec = kCodecH265;
            const std::span<const uint8_t> s(d, n);
            // In H.265 the unit type is in bits 1 to 6 of this byte: 40 is type 32, a video
            // parameter set, taken as the mark of a key frame; 02 is type 1, an ordinary slice.
            // The first of them found decides.
            for (size_t i = find4(s, 0); i != std::string::npos && f.frameType == 0; i = find4(s, i + 4)) {
                if (i + 4 < n && d[i + 4] == 0x40) f.frameType = 1;
                if (i + 4 < n && d[i + 4] == 0x02) f.frameType = 2;
            }
            if (f.frameType == 0) {
                // Key pictures without a parameter set in front, and the other slice types.
                if (!h265_) h265_ = std::make_unique<H265Tool>();
                H265FrameInfo info{};
                if (h265_->ProbeFrame(d, int(n), &info) == 1)
                    f.frameType = info.frameType == kH265FrameIdr || info.frameType == kH265FrameIdrAfterSps ? 1
                                  : info.frameType == kH265FrameOther                                     ? 2
                                                                                                          : 0;
            }
            if (f.frameType == 0) {
                refuse("???#%d ZKV CH%d: _DWReader.ComposeImageFrame() for H265, error. \n");
                return kNoStart;
            }
        } else if (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && mpeg4Id(d[3])) {
            int vop = 0, coding = 0;
            if (!ZKV_GetMP4Info(d, int(n), &vop, &coding)) {
                refuse("???#%d ZKV CH%d: _DWReader.ComposeImageFrame(), error. \n");
                return kNoStart;
            }
            f.codec = kCodecMpeg4;
            f.frameType = vop ? uint8_t(coding + 1) : 2;
        } else if (n >= 2 && d[0] == 0xFF && d[1] == 0xD8) {
            // A bare JPEG: its size is in its own frame header.
            int w = 0, h = 0;
            if (GetDimensionFromBitstream(2, d, int(n), &w, &h) != 1) {
                refuse("???#%d ZKV CH%d: _DWReader.ComposeImageFrame(), error. \n");
                return kNoStart;
            }
            f.codec = kCodecMjpeg;
            f.frameType = 1;
            f.width = uint16_t(w);
            f.height = uint16_t(h);
        }
        // A size given in the tags replaces the one read from the JPEG header.
        if (tags.width && tags.height) {
            f.width = tags.width;
            f.height = tags.height;
        }
    }
    out = std::move(f);
    return kFrame;
}

}  // namespace ZKV

// --- MPEG-4 user-data tags and private units.

namespace ZKV {
namespace {

// The parsers need a minimum of bytes; at the stream's end a shorter rest is padded with zeros,
// which can make no start code.
std::span<const uint8_t> atLeast(std::span<const uint8_t> p, size_t n, std::vector<uint8_t>& padded) {
    if (p.size() >= n) return p;
    padded.assign(n, 0);
    std::memcpy(padded.data(), p.data(), p.size());
    return padded;
}

}  // namespace

// Reads the head of a frame and returns the offset behind it, or 0 when there is none yet. Sound
// ends at its own tag; a picture may have a time tag and other blocks first and ends at its B6
// code. The minimum of 1024 bytes is why nextUserData collects or pads that many.
int ZKV_ParseUserDataTags(const uint8_t* data, int length, uint8_t* frameType, int* foundVo, uint32_t* frameLength,
                          uint32_t* headerLength, int* isVideo, SYSTEMTIMERec* date, uint32_t* deviceTimeMs) {
    if (!data || length < 1024 || data[0] != 0 || data[1] != 0 || data[2] != 1 || !mpeg4Id(data[3])) return 0;
    const std::span<const uint8_t> b(data, size_t(length));
    bool timed = false;
    for (size_t i = findStart(b, 0, [](uint8_t) { return true; }); i != std::string::npos;
         i = findStart(b, i, [](uint8_t) { return true; })) {
        const size_t code = i + 3;
        switch (b[code]) {
        case 0xB2: {
            if (code + 3 > b.size()) return 0;
            const uint16_t tag = be16(&b[code + 1]);
            if (tag == 0x0F01) {
                // A second time tag belongs to the next frame: this one had no picture.
                if (timed || code + 11 > b.size()) return 0;
                if (!deviceTime(be32(&b[code + 3]), be32(&b[code + 7]), date, deviceTimeMs)) return 0;
                timed = true;
                // The head is not complete yet: the picture start must still follow.
                i = code + 11;
                continue;
            }
            if (tag == 0x0F06 || tag == 0x0F09) {
                // Sound behind a time tag is refused as a second time tag is. The tag holds the
                // length at code + 3 and the time at code + 7, and the sound begins at code + 15.
                if (timed || code + 15 > b.size()) return 0;
                if (!deviceTime(be32(&b[code + 7]), be32(&b[code + 11]), date, deviceTimeMs)) return 0;
                if (isVideo) *isVideo = 0;
                if (frameLength) *frameLength = be32(&b[code + 3]);
                if (headerLength) *headerLength = uint32_t(code + 15);
                return int(code + 15);
            }
            i = code + 1;
            continue;
        }
        case 0x00:
            if (foundVo) *foundVo = 1;
            i += 8;
            continue;
        case 0xB6:
            // The coding type is in the byte behind B6: 50 hex gives 1, so frame type 2. No time
            // tag is demanded, and without one the date keeps year 0.
            if (code + 1 >= b.size()) return 0;
            if (frameType) *frameType = uint8_t((b[code + 1] >> 6) + 1);
            if (isVideo) *isVideo = 1;
            if (headerLength) *headerLength = uint32_t(code + 1);
            return int(code + 1);
        default:
            i = code + 1;
            continue;
        }
    }
    return 0;
}

// Returns the length of the head with its 5 start bytes, 0 when it is incomplete or not usable,
// and -1 for a frame type, codec, extra length or sound form not handled. Fields already read stay
// in tags even then, and nextPrivateUnit relies on that for the server status.
int ZKV_ParseNewDWTags(const uint8_t* data, int length, bool serverTime, NewDWTags* tags) {
    if (!data || !tags || length < 64 || be32(data) != 1 || (data[4] != 0x1E && data[4] != 0x1F)) return 0;
    // Offsets below count from the tag, behind the start code and the type byte.
    const uint8_t* t = data + 5;
    const size_t n = size_t(length) - 5;
    const uint16_t tag = be16(t);
    if (tag == 0x0F07) {
        if (n < 39) return 0;
        tags->video = true;
        tags->frameType = (t[3] & 0x80) ? 1 : (t[3] & 0x40) ? 2 : 0;
        if (tags->frameType == 0) return -1;
        tags->width = be16(t + 10);
        tags->height = be16(t + 12);
        tags->channel = t[14];
        switch (t[18] & 0x0F) {
        case 0: tags->codec = kCodecH264; break;
        case 1: tags->codec = kCodecMjpeg; break;
        case 3: tags->codec = kCodecMpeg4; break;
        case 8: tags->codec = kCodecH265; break;
        default: tags->codec = kCodecNone; return -1;
        }
        if (!deviceTime(be32(t + 19), be32(t + 23), &tags->date, &tags->deviceTime)) return 0;
        tags->frameTimestamp = be32(t + 35);
        size_t end = 39;
        if (t[17] & 0x20) {
            if (n < 43) return 0;
            const uint32_t extra = be32(t + 39);
            // The limit also keeps 43 + extra from wrapping in 32 bits. An extra block of 20 bytes
            // puts end at 63.
            if (extra > kMaxVideoFrame) return -1;
            end = 43 + extra;
        }
        if (serverTime) {
            if (n < end + 10) return 0;
            tags->serverPart = true;
            tags->status = t[end];
            // The result is not tested: a time of 0 leaves the year at 0, and the caller then
            // marks the date as not valid.
            deviceTime(be32(t + end + 2), be32(t + end + 6), &tags->serverDate, nullptr);
            // These two states come without a picture. The 0 stops the parse, but status and
            // serverPart are already set, which is how nextPrivateUnit tells a report from a bad
            // head.
            if (tags->status == 0 || tags->status == 19) return 0;
            end += 10;
        }
        if (n < end) return 0;
        return int(5 + end);
    }
    if (tag == 0x0F06 || tag == 0x0F0C || tag == 0x0F14) {
        if (n < 38) return 0;
        tags->video = false;
        tags->channel = t[2];
        tags->frameLength = be32(t + 3);
        if (!deviceTime(be32(t + 7), be32(t + 11), &tags->date, &tags->deviceTime)) return 0;
        tags->frameTimestamp = be32(t + 23);
        // Sound with another value here is refused, as the caller labels everything that passes
        // with kZkvKindUlaw.
        if (t[27] != 3) return -1;
        std::memcpy(tags->audioParams, t + 29, sizeof tags->audioParams);
        return 5 + 38;
    }
    return 0;
}

// Takes a frame that begins with a user-data tag. Sound has its length in the tag, while a picture
// runs up to the next B2 block.
FrameAssembler::Result FrameAssembler::nextUserData(AssembledFrame& out) {
    constexpr size_t kCollect = 1024;
    const std::span<const uint8_t> b(buffer_.data() + start_, buffered());
    if (const Result r = toStart(findUserDataTag(b, 0), kCollect,
                                 "???#%d ZKV CH%d: ZKVdDWReader.ComposeImageFrame(), error. \n", 5);
        r != kFrame)
        return r;
    const std::span<const uint8_t> p(buffer_.data() + start_, buffered());
    std::vector<uint8_t> padded;
    const std::span<const uint8_t> q = atLeast(p, kCollect, padded);
    uint8_t type = 0;
    int vo = 0, isVideo = 0;
    uint32_t length = 0, head = 0, ms = 0;
    SYSTEMTIMERec date{};
    const int end = ZKV_ParseUserDataTags(q.data(), int(q.size()), &type, &vo, &length, &head, &isVideo, &date, &ms);
    // An end beyond p was found in the padding, so the real bytes do not hold the whole head.
    if (end <= 0 || size_t(end) > p.size()) {
        // The picture start may still be on its way, unless the next frame's tag is here.
        if (!ended_ && findUserDataTag(p, 4) == std::string::npos)
            return p.size() > kMaxVideoFrame ? dropLong(std::string::npos) : kNeedMore;
        consume(4);
        error_ = text("???#%d ZKV CH%d: ZKVdDWReader.ComposeImageFrame(), error. \n", __LINE__);
        return kNoStart;
    }
    AssembledFrame f;
    f.date = date;
    f.dateValid = date.wYear != 0;
    f.timestamp = ms;
    if (!isVideo) {
        // The tag's length is taken as one block, and as many whole blocks as fit into 1024 bytes
        // go out together: 160 gives 160 * 6 = 960. A length of 0 or above 1024 yields nothing.
        if (gatherAudio_) length = length <= 1024 && length > 0 ? length * (1024 / length) : 0;
        if (length == 0) {
            consume(size_t(end));  // nothing to hand out
            return kNeedMore;
        }
        f.video = false;
        return takeAudio(f, size_t(end), length, out);
    }
    // Any B2 block ends the picture, even one without a known tag. The search starts behind the
    // head because B2 blocks may stand in it.
    size_t frameEnd = findStart(p, std::max(size_t(end), resume_), [](uint8_t id) { return id == 0xB2; });
    // Nothing before the last 3 bytes starts the next frame: the next look begins there.
    if (frameEnd == std::string::npos) resume_ = p.size() > 3 ? p.size() - 3 : 0;
    if (const Result r = videoEnd(frameEnd, p.size()); r != kFrame) return r;
    if (frameEnd < 32) {
        consume(frameEnd);
        error_ = text("?#%d ZKV CH%d: nCurrFrameLen is too small, %#lx. \n", __LINE__, unsigned(frameEnd));
        return kNoStart;
    }
    f.video = true;
    f.codec = codec_;
    f.frameType = codec_ == kCodecMjpeg ? 1 : type;
    int w = 0, h = 0;
    if (GetDimensionFromBitstream(1, p.data(), int(frameEnd), &w, &h) == 1) {
        f.width = uint16_t(w);
        f.height = uint16_t(h);
    }
    return takeVideo(f, frameEnd, out);
}

// Takes a unit of type 1E or 1F with the tag parser that newTags_ selects. A head that can't be
// parsed may just be incomplete, so it is judged once the unit is whole.
FrameAssembler::Result FrameAssembler::nextPrivateUnit(AssembledFrame& out) {
    constexpr size_t kCollect = 256;
    const std::span<const uint8_t> b(buffer_.data() + start_, buffered());
    if (const Result r = toStart(findPrivateUnit(b, 0), kCollect,
                                 "???#%d ZKV CH%d: ZKVeDWReader.ComposeImageFrame(), error. \n", 4);
        r != kFrame)
        return r;
    const std::span<const uint8_t> p(buffer_.data() + start_, buffered());
    // The 5 bytes passed are this unit's start code and type.
    const size_t next = findPrivateUnit(p, std::max<size_t>(5, resume_));
    if (next == std::string::npos) resume_ = p.size() > 4 ? p.size() - 4 : 0;
    // The unit is whole once the next one starts or the stream has ended.
    const bool whole = next != std::string::npos || ended_;
    std::vector<uint8_t> padded;
    AssembledFrame f;
    int header = 0;
    uint32_t audioLength = 0;
    if (newTags_) {
        const std::span<const uint8_t> q = atLeast(p, 64, padded);
        NewDWTags tags;
        header = ZKV_ParseNewDWTags(q.data(), int(q.size()), serverTime_, &tags);
        // A head that reaches into the padding counts as not parsed.
        if (header > int(p.size())) header = 0;
        f.video = tags.video;
        f.codec = tags.video ? tags.codec : uint8_t(kCodecNone);
        f.frameType = tags.frameType;
        f.width = tags.width;
        f.height = tags.height;
        f.timestamp = tags.frameTimestamp;
        // The server's date is the frame's; the device's stays in the frame information block.
        f.serverPart = tags.serverPart;
        f.date = f.serverPart ? tags.serverDate : tags.date;
        if (f.serverPart) f.infoDate = tags.date;
        f.dateValid = f.date.wYear != 0;
        if (tags.video) f.hasStreamValue = true, f.streamValue = 0;
        else f.audioKind = kZkvKindUlaw;
        audioLength = tags.frameLength;
        f.status = tags.status;
    } else {
        // The tags and slices of this unit only: what follows cannot change the frame's type.
        const std::span<const uint8_t> q = atLeast(p.first(next == std::string::npos ? p.size() : next), 64, padded);
        if (!h264_) h264_ = std::make_unique<H264Common>();
        int w = 0, h = 0, length = -1, isVideo = 0, offset = 0, kind = 0;
        uint16_t word = 2;
        uint8_t channel = 0, status = 0;
        SYSTEMTIMERec second{};
        header = h264_->ParseFrameTagsEx(q.data(), int(q.size()), &w, &h, &f.frameType, &length, &isVideo, &f.date,
                                         &f.timestamp, &word, &channel, &status, serverTime_ ? 1 : 0, &second, &offset,
                                         &kind);
        if (header > int(p.size())) header = 0;
        f.video = isVideo != 0;
        f.codec = f.video ? uint8_t(kCodecH264) : uint8_t(kCodecNone);
        // The server part was read when its date was (a tag without one fails the parse); the
        // server's date is the frame's and the block's.
        f.serverPart = serverTime_ && second.wYear != 0;
        if (f.serverPart) f.date = f.infoDate = second;
        f.dateValid = f.date.wYear != 0;
        f.hasStreamValue = true;
        f.streamValue = word;
        if (!f.video) {
            // Sound without a length has no known end, so its head is treated as bad.
            if (length < 0) header = 0;
            audioLength = uint32_t(std::max(length, 0));
        }
        f.status = status;
    }
    // In server-time mode a picture whose status is 0 or 19 is a status report, not a frame.
    const bool statusReport = f.serverPart && (f.status == 0 || f.status == 19);
    // A status report also waits for the whole unit, as it is taken off up to unitEnd.
    if ((header <= 0 || statusReport) && !whole)
        return p.size() > kMaxVideoFrame ? dropLong(std::string::npos) : kNeedMore;
    const size_t unitEnd = next == std::string::npos ? p.size() : next;
    if (statusReport) {
        f.video = true;
        // Copying 0 bytes empties the data but keeps out's storage for the next frame.
        f.data = bytesInto(out, p.data(), 0);
        consume(unitEnd);
        error_ = text("#%d ZKV: ZKVNewDWReader_v1, server status %lu, no frame. \n", __LINE__, f.status);
        out = std::move(f);
        return kStatus;
    }
    if (header <= 0) {
        // Outside server-time mode a bad head ends the stream with kBroken; in that mode the one
        // unit is lost and the next is tried.
        if (!serverTime_)
            return fatal(text("???#%d ZKV CH%d: ZKVeDWReader.ComposeImageFrame(), error. \n", __LINE__), kBroken);
        consume(unitEnd);
        error_ = text("???#%d ZKV CH%d: ZKVNewDWReader_v1.ComposeImageFrame(), parse header error. \n", __LINE__);
        return kNoStart;
    }
    // Sound is taken by its length before any look for the next unit, so it need not wait for one.
    if (!f.video) return takeAudio(f, size_t(header), audioLength, out);
    // Searched again from behind the head, as next was looked for from byte 5 and may lie inside
    // the head's own data.
    size_t frameEnd = findPrivateUnit(p, std::max(size_t(header), resume_));
    if (const Result r = videoEnd(frameEnd, p.size()); r != kFrame) return r;
    return takeVideo(f, frameEnd, out);
}

}  // namespace ZKV
