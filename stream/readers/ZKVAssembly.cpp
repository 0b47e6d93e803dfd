#include "stream/readers/ZKVAssembly.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "decode/H264Common.h"
#include "decode/H265Parser.h"
#include "decode/playback_codecs.h"
#include "stream/readers/ZKVSocket.h"

namespace ZKV {
namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool packetId(uint8_t id) { return id >= 0xC0 && id <= 0xEF; }
bool mpeg4Id(uint8_t id) { return id <= 0x0F || (id >= 0xB0 && id <= 0xBF); }

// The first `00 00 01 <id>` at or after `from` whose id passes `accept`; npos when none.
template <class Accept> size_t findStart(std::span<const uint8_t> b, size_t from, Accept accept) {
    for (size_t i = from; i + 4 <= b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && accept(b[i + 3])) return i;
    return std::string::npos;
}
size_t find4(std::span<const uint8_t> b, size_t from) {
    for (size_t i = from; i + 4 <= b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1) return i;
    return std::string::npos;
}

// Device time of a tag: date, ms since the devices' origin. False for a time of 0.
bool deviceTime(uint32_t seconds, uint32_t micro, SYSTEMTIMERec* date, uint32_t* ms) {
    if (seconds == 0 || int32_t(seconds) < 0) return false;
    H264DeviceTime(seconds, micro, date, ms);
    return true;
}

std::string text(const char* format, unsigned a, unsigned b = 0) {
    char line[160];
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}

}  // namespace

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
    return d[0] == 0 && d[1] == 0 && packetId(d[2]) && d[3] == 1 ? 1 : 0;
}

int ZKVa_GetFrameLen(const uint8_t* data, int length, uint32_t* packetLength, uint32_t* second, int* kind) {
    if (!data || length < 27) return 0;
    const uint8_t id = data[3];
    if (data[0] != 0 || data[1] != 0 || data[2] != 1 || !(mpeg4Id(id) || packetId(id))) return 0;
    auto packed = [&](const uint8_t* p) {
        return uint32_t(p[0] & 0x7F) << 15 | uint32_t(p[1] >> 4) << 11 | uint32_t(p[1] & 7) << 8 | p[2];
    };
    if (packetLength) *packetLength = packed(data + 24);
    if (second) *second = packed(data + 21);
    if (kind) *kind = id >= 0xC0 && id <= 0xCF ? 1 : 0;
    return 1;
}

int ZKVa_GetTimestamp(const uint8_t* data, int length, uint32_t* timestamp, SYSTEMTIMERec* date) {
    if (!data || length < 19 || data[0] != 0 || data[1] != 0 || data[2] != 1 || !packetId(data[3])) return 0;
    const int flags = data[7] >> 6;
    if (flags != 2 && flags != 3) return 0;
    const uint8_t* p = data + (flags == 3 ? 14 : 9);
    if (timestamp)
        *timestamp = uint32_t(p[0] & 0x06) << 29 | uint32_t(p[1]) << 22 | uint32_t(p[2] & 0xFE) << 14 |
                     uint32_t(p[3]) << 7 | uint32_t(p[4]) >> 1;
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

int ZKV_ParseRtpExTags(const uint8_t* data, int length, RTPExTagRecord* r) {
    if (!data || !r) return 1;
    int at = 0;
    auto timeAt = [&](const uint8_t* p) {
        if (!deviceTime(be32(p), be32(p + 4), &r->date, &r->deviceTime)) return false;
        r->dateValid = 1;
        return true;
    };
    while (true) {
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
            if (!timeAt(p + 11))
                ZKV_Log("???#%d ParserRTPExHeadOverRTSP: ParserRTPHeadOverRTSP() error. \n", __LINE__);
            else
                r->frameKind = tag == 0x0F07 ? 8 : 12;
            break;
        case 0x0F09: r->frameKind = 9; break;
        case 0x0F0B:
            if (!has(12)) return 1;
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

FrameAssembler::Result FrameAssembler::fatal(std::string message) {
    error_ = std::move(message);
    broken_ = true;
    buffer_.clear();
    start_ = 0;
    return kFatal;
}

FrameAssembler::Result FrameAssembler::noStart(std::string message, size_t keep) {
    error_ = std::move(message);
    const size_t have = buffered();
    consume(have > keep && !ended_ ? have - keep : have);
    return kNoStart;
}

void FrameAssembler::consume(size_t n) {
    start_ += std::min(n, buffered());
    // The consumed front is given back once it outweighs what is still held.
    if (start_ > 65536 && start_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + long(start_));
        start_ = 0;
    }
}

void FrameAssembler::feedSwapped(std::span<const uint8_t> bytes) {
    // Every byte is put back in order exactly once, whatever the split of the reads.
    for (uint8_t b : bytes) {
        if (pendingByte_ < 0) {
            pendingByte_ = b;
        } else {
            buffer_.push_back(b);
            buffer_.push_back(uint8_t(pendingByte_));
            pendingByte_ = -1;
        }
    }
}

void FrameAssembler::feed(std::span<const uint8_t> bytes) {
    if (broken_) return;
    switch (framing_) {
    case Framing::Packets: feedSwapped(bytes); break;
    case Framing::ChunkedPackets:
        while (!bytes.empty() && !broken_) {
            if (!inChunk_) {
                const size_t n = std::min(bytes.size(), sizeof chunkHead_ - chunkHeadHave_);
                std::memcpy(chunkHead_ + chunkHeadHave_, bytes.data(), n);
                chunkHeadHave_ += n;
                bytes = bytes.subspan(n);
                if (chunkHeadHave_ < sizeof chunkHead_) break;
                chunkHeadHave_ = 0;
                chunkLeft_ = uint32_t(chunkHead_[0]) | uint32_t(chunkHead_[1]) << 8 | uint32_t(chunkHead_[2]) << 16 |
                             uint32_t(chunkHead_[3]) << 24;
                if (chunkLeft_ > kMaxChunk) {
                    fatal(text("???#%d ZKV: chunk of %u bytes is larger than the receive area. \n", __LINE__, chunkLeft_));
                    return;
                }
                inChunk_ = chunkLeft_ > 0;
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

FrameAssembler::Result FrameAssembler::next(AssembledFrame& out) {
    if (broken_) return kFatal;
    switch (framing_) {
    case Framing::Packets: case Framing::ChunkedPackets: return nextPacket(out);
    case Framing::H264Tags: return nextH264(out);
    case Framing::RtpExtension: return nextRtpExtension(out);
    }
    return kFatal;
}

FrameAssembler::Result FrameAssembler::nextPacket(AssembledFrame& out) {
    while (true) {
        const std::span<const uint8_t> b(buffer_.data() + start_, buffered());
        const size_t at = findStart(b, 0, packetId);
        if (at == std::string::npos) {
            if (ended_ && b.size() < 4) {
                consume(b.size());  // the pad byte of an odd stream, or less than a start code
                return kNeedMore;
            }
            if (b.size() >= 1024 || (ended_ && !b.empty()))
                return noStart(text("???#%d ZKV CH%d: ZKVDWReader1.ComposeImageFrame(), error. \n", __LINE__), 3);
            return kNeedMore;
        }
        consume(at);
        const std::span<const uint8_t> p(buffer_.data() + start_, buffered());
        const bool video = p.size() >= 4 && p[3] >= 0xD0;
        if (p.size() < 32) {
            if (ended_) return noStart(text("???#%d ZKV: the stream ended inside a packet header. \n", __LINE__), 0);
            return kNeedMore;
        }
        const uint32_t headerLength = video ? ((p[20] & 0x7F) == 0x53 ? 104 : 32) : 0;
        uint32_t packetLength = 0;
        if (!ZKVa_GetFrameLen(p.data(), int(p.size()), &packetLength, nullptr, nullptr))
            return fatal(text("???#%d ZKV CH%d: ZKVa_GetFrameLen error. \n", __LINE__));
        if (packetLength < std::max<uint32_t>(headerLength, 32))
            return fatal(text("???#%d ZKV: packet length %u is shorter than its header. \n", __LINE__, packetLength));
        const uint32_t frameLength = packetLength - headerLength;
        if (frameLength > (video ? kMaxVideoFrame : kMaxAudioFrame))
            return fatal(text("???#%d ZKV CH%d: frame len is overflow, dwFrameLen = %lu. \n", __LINE__, frameLength));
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
            if (!ZKVa_GetTimestamp(p.data(), int(packetLength), &t, &f.date))
                return fatal(text("???#%d ZKV CH%d: ZKVa_GetTimestamp error. \n", __LINE__));
            f.dateValid = video && ZKV_CheckSystemTime(&f.date);
        }
        f.timestamp = t / 90;
        const uint8_t* payload = p.data() + headerLength;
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
                if (GetDimensionFromBitstream(2, payload, int(frameLength), &w, &h) == 1) {
                    f.width = uint16_t(w);
                    f.height = uint16_t(h);
                }
            } else {
                int vop = 0, coding = 0;
                if (!ZKV_GetMP4Info(payload, int(frameLength), &vop, &coding))
                    return fatal(text("???#%d ZKV CH%d: ZKV_GetMP4Info error. \n", __LINE__));
                f.frameType = vop ? uint8_t(coding + 1) : 2;
                int w = 0, h = 0;
                if (GetDimensionFromBitstream(1, payload, int(frameLength), &w, &h) == 1) {
                    f.width = uint16_t(w);
                    f.height = uint16_t(h);
                }
            }
        }
        f.data.assign(payload, payload + frameLength);
        consume(packetLength);
        out = std::move(f);
        return kFrame;
    }
}

FrameAssembler::Result FrameAssembler::nextH264(AssembledFrame& out) {
    constexpr size_t kCollect = 256;
    const std::span<const uint8_t> b(buffer_.data() + start_, buffered());
    const size_t at = find4(b, 0);
    if (at == std::string::npos) {
        if (b.size() >= 1024 || (ended_ && !b.empty()))
            return noStart(text("???#%d ZKV CH%d: ZKVeDWReader.ComposeImageFrame(), error. \n", __LINE__), 3);
        return kNeedMore;
    }
    consume(at);
    const std::span<const uint8_t> p(buffer_.data() + start_, buffered());
    if (p.size() < kCollect && !ended_) return kNeedMore;
    // The tags and slices of this frame only: the parse stops at the next tag unit, so that
    // what follows in the same read cannot change the frame's type.
    size_t parseLength = p.size();
    for (size_t i = find4(p, 4); i != std::string::npos; i = find4(p, i + 4)) {
        if (i + 4 < p.size() && (p[i + 4] == 0x1E || p[i + 4] == 0x1F)) {
            parseLength = i;
            break;
        }
    }
    if (parseLength == p.size() && !ended_) {
        if (p.size() > kMaxVideoFrame + 64)
            return fatal(text("???#%d ZKV CH%d: frame len is overflow, dwFrameLen = %lu. \n", __LINE__, unsigned(p.size())));
        return kNeedMore;
    }
    if (!h264_) h264_ = std::make_unique<H264Common>();
    AssembledFrame f;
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
        if (p.size() < size_t(end) + size_t(audioLength)) {
            if (ended_) return noStart(text("???#%d ZKV: the stream ended inside an audio frame. \n", __LINE__), 0);
            return kNeedMore;
        }
        f.video = false;
        f.data.assign(p.begin() + end, p.begin() + end + audioLength);
        consume(size_t(end) + size_t(audioLength));
        out = std::move(f);
        return kFrame;
    }
    size_t frameEnd = find4(p, size_t(end));
    if (frameEnd == std::string::npos) {
        // The frame ends where the next one starts; at an orderly end, at the end of the stream.
        if (!ended_) {
            if (p.size() > kMaxVideoFrame)
                return fatal(text("???#%d ZKV CH%d: frame len is overflow, dwFrameLen = %lu. \n", __LINE__,
                                  unsigned(p.size())));
            return kNeedMore;
        }
        frameEnd = p.size();
    }
    if (frameEnd > kMaxVideoFrame)
        return fatal(text("???#%d ZKV CH%d: frame len is overflow, dwFrameLen = %lu. \n", __LINE__, unsigned(frameEnd)));
    f.video = true;
    f.codec = kCodecH264;
    f.width = uint16_t(w);
    f.height = uint16_t(h);
    f.data.assign(p.begin(), p.begin() + long(frameEnd));
    consume(frameEnd);
    out = std::move(f);
    return kFrame;
}

FrameAssembler::Result FrameAssembler::nextRtpExtension(AssembledFrame& out) {
    constexpr size_t kCollect = 256;
    const std::span<const uint8_t> b(buffer_.data() + start_, buffered());
    size_t at = std::string::npos, prefix = 0;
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
        consume(prefix + 2);
        error_ = text("???#%d ZKV CH%d: _DWReader.ComposeImageFrame(), error. \n", __LINE__);
        return kNoStart;
    }
    const size_t dataAt = prefix + tags.extensionLength;
    const bool audio = tags.frameKind == 6 || tags.frameKind == 7 || tags.frameKind == 9;
    if (tags.frameLength > (audio ? kMaxAudioFrame : kMaxVideoFrame))
        return fatal(text("???#%d ZKV CH%d: frame len is overflow, dwFrameLen = %lu. \n", __LINE__, tags.frameLength));
    if (p.size() < dataAt + tags.frameLength) {
        if (ended_) return noStart(text("???#%d ZKV: the stream ended inside a frame. \n", __LINE__), 0);
        return kNeedMore;
    }
    AssembledFrame f;
    const uint8_t* d = p.data() + dataAt;
    const uint32_t n = tags.frameLength;
    f.data.assign(d, d + n);
    f.date = tags.date;
    f.dateValid = tags.dateValid;
    f.timestamp = tags.deviceTime;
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
        if (tags.width && tags.height) {
            f.width = tags.width;
            f.height = tags.height;
        }
    }
    out = std::move(f);
    return kFrame;
}

}  // namespace ZKV
