/*
 * Rewrites RTP video payloads into start-code streams and judges what kind of picture a payload
 * opens. The two header handlers work in place: they reuse the bytes ahead of the payload for the
 * start code, and go to the caller's work vector when one packet holds several units, so their
 * result lives no longer than the packet buffer or that vector's content. ParserBitsHead then
 * reads such start-code data and hands H.265 to H265ToolLive, which keeps a scratch buffer between
 * calls. JpegSizePatch works separately, on a complete JPEG frame.
 */
#include "live/client/rtp_payload.h"

#include <algorithm>
#include <cstring>

#include "decode/H265Parser.h"

namespace live {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Writes a start code in front of `start` (the handlers always have the RTP header there).
const uint8_t* withStartCode(uint8_t* start) {
    std::memcpy(start - 4, kStartCode, 4);
    return start - 4;
}

// Aggregated units (16-bit size, then the unit, cut to the bytes that remain), each behind a
// start code, into the work area.
bool unpackAggregate(const uint8_t* p, size_t length, std::vector<uint8_t>& work, PayloadOut& out) {
    // The vector is reused, so a result from an earlier packet is gone from here on.
    work.clear();
    size_t at = 0;
    while (at + 2 <= length) {
        size_t size = be16(p + at);
        at += 2;
        // A size larger than what remains is cut. In 10 bytes, a unit of 3 leaves 5 bytes; if the
        // next size field says 8, just 3 bytes follow it, and the output is 4+3+4+3 = 14 bytes.
        size = std::min(size, length - at);
        if (size == 0) continue;
        work.insert(work.end(), kStartCode, kStartCode + 4);
        work.insert(work.end(), p + at, p + at + size);
        at += size;
    }
    if (work.empty()) return false;
    out.start = work.data();
    out.length = work.size();
    return true;
}

}  // namespace

bool H264ProcessSpecialHeader(uint8_t* p, size_t length, PayloadRoom room, PayloadOut& out) {
    out = PayloadOut{};
    // The start code needs four writable bytes ahead of the payload, since a unit may start at its
    // very first byte.
    if (length < 1 || room.front < 4 || !room.work) return false;
    const int type = p[0] & 0x1F;
    size_t skip = 0;
    switch (type) {
        case 24:  // STAP-A
        case 25:  // STAP-B (with its decoding order number)
            // STAP-A has one header byte; STAP-B adds a 16-bit decoding order number.
            skip = type == 24 ? 1 : 3;
            if (length < skip) return false;
            // Every aggregated unit gets its own start code, so that none hides behind another.
            if (!unpackAggregate(p + skip, length - skip, *room.work, out)) return false;
            out.begins = true;
            out.completes = false;
            return true;
        case 26:  // MTAP16
        case 27:  // MTAP24
            // Three bytes are the header and the decoding order base; the other 5 or 6 are the
            // first unit's size, order difference and 16- or 24-bit time offset. The output then
            // starts at that unit's own header.
            skip = type == 26 ? 3 + 5 : 3 + 6;
            if (length < skip) skip = 0;
            out.begins = true;
            out.completes = false;
            break;
        case 28:  // FU-A
        case 29: {  // FU-B, read as FU-A
            if (length < 2) return false;
            const uint8_t fu = p[1];
            out.completes = (fu & 0x40) != 0;
            if (fu & 0x80) {
                // Importance bits come from the indicator, the type from the FU header: 7C 85
                // gives 65, an IDR slice. It is stored in the second byte, and the start code then
                // covers the first, which is no longer needed.
                p[1] = static_cast<uint8_t>((p[0] & 0xE0) | (fu & 0x1F));  // the unit's own header
                skip = 1;
                out.begins = true;
            } else {
                // A later fragment loses both header bytes and gets no start code, so it joins
                // straight onto the bytes before it.
                skip = 2;
                out.begins = false;
            }
            break;
        }
        default:
            out.begins = true;
            out.completes = true;
            break;
    }
    uint8_t* start = p + skip;
    out.length = length - skip;
    out.start = out.begins ? withStartCode(start) : start;
    // The start code counts in the length: a first FU-A fragment of 1000 bytes comes out as 999 +
    // 4 = 1003.
    if (out.begins) out.length += 4;
    return true;
}

bool H265ProcessSpecialHeader(uint8_t* p, size_t length, PayloadRoom room, PayloadOut& out) {
    out = PayloadOut{};
    if (length < 2 || room.front < 4 || !room.work) return false;
    const int type = (p[0] >> 1) & 0x3F;
    size_t skip = 0;
    if (type == 49) {  // FU
        if (length < 3) return false;
        const uint8_t fu = p[2];
        out.completes = (fu & 0x40) != 0;
        if (fu & 0x80) {
            // Keeps the outer bits of the first header byte and puts the FU type between them: 62
            // 01 93 becomes 26 01, type 19. The second byte must be saved before p[1] is
            // overwritten.
            const uint8_t first = static_cast<uint8_t>((p[0] & 0x81) | (fu & 0x3F) << 1);
            const uint8_t second = p[1];
            p[1] = first;
            p[2] = second;
            skip = 1;
            out.begins = true;
        } else {
            // Two bytes of unit header and one FU header byte go; the first fragment already
            // carried the rebuilt header.
            skip = 3;
            out.begins = false;
        }
    } else if (type == 48) {  // aggregation packet
        if (!unpackAggregate(p + 2, length - 2, *room.work, out)) return false;
        out.begins = out.completes = true;
        return true;
    } else {
        out.begins = out.completes = true;
    }
    uint8_t* start = p + skip;
    out.length = length - skip;
    out.start = out.begins ? withStartCode(start) : start;
    if (out.begins) out.length += 4;
    return true;
}

bool IsFrameStart(const uint8_t* d, size_t length) {
    // Too short for the four-byte patterns below, so just the three-byte start code can match.
    if (length < 4) return length >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1;
    if (d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF &&
        (d[3] == 0xC0 || d[3] == 0xC4 || d[3] == 0xDB || d[3] == 0xE0 || d[3] == 0xFE))
        return true;
    if (d[0] == 0 && d[1] == 0 && d[2] == 1) return true;
    if (d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1) return true;
    const int nibble = d[2] >> 4;
    return d[0] == 0 && d[1] == 0 && (nibble == 0xC || nibble == 0xD || nibble == 0xE) && d[3] == 1;
}

H265ToolLive::H265ToolLive() : m_Parser(h265_parser_new()) {}
H265ToolLive::~H265ToolLive() { h265_parser_free(m_Parser); }

// Walks the units up to the first picture, which decides the kind. VPS, SPS, PPS, IDR runs through
// 7, 8, 8 and ends at 10, since a PPS does not replace an earlier kind. On false, kind may hold
// what was found so far, so the result has to be checked first.
bool H265ToolLive::Classify(const uint8_t* d, size_t length, int& kind) {
    kind = kKindNothing;
    // The parser takes lengths as int, so a larger one could not be passed on.
    if (length > static_cast<size_t>(INT32_MAX)) return false;
    // Start codes: the unit after each runs to the next one or to the end.
    auto nextStart = [&](size_t from, size_t& unit) {
        for (size_t i = from; i + 3 <= length; ++i) {
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
                unit = i + 3;
                return true;
            }
        }
        return false;
    };
    size_t unit = 0;
    if (!nextStart(0, unit)) return false;
    while (true) {
        size_t next = 0;
        bool more = nextStart(unit, next);
        size_t end = more ? next - 3 : length;
        // A four-byte start code leaves its leading zero with the unit before.
        if (more && end > unit && d[end - 1] == 0) --end;
        // A unit shorter than its two-byte header is passed over.
        if (end >= unit + 2) {
            const int type = (d[unit] >> 1) & 0x3F;
            if (type != 1 && type != 19 && type != 20) {
                int unitLength = static_cast<int>(end - unit);
                if (m_Unit.size() < static_cast<size_t>(unitLength)) m_Unit.resize(unitLength);
                int limit = unitLength;
                int capacity = unitLength;
                // Just the success of unescaping matters; the output is scratch. Without a parser
                // the test is left out and the classification goes on.
                if (m_Parser && h265_unescape_nal(2, d + unit, &limit, m_Unit.data(), &capacity) < 0) return false;
            }
            if ((type >= 0 && type <= 9) || (type >= 16 && type <= 21)) {
                // IDR_W_RADL and IDR_N_LP (an IDR without leading pictures) are both key pictures.
                if (type == 19 || type == 20) kind = kind == kKindSPS ? kKindKeyAfterSPS : kKindKey;
                else kind = kKindOther;
                return true;
            }
            if (type == 32) kind = kKindVPS;
            else if (type == 33) kind = kKindSPS;
            else if (type == 34 && kind == kKindNothing) kind = kKindPPS;
            else if (type == 38) return false;
        }
        if (!more) return true;
        unit = next;
    }
}

bool ParserBitsHead(uint8_t format, const uint8_t* d, size_t length, H265ToolLive& h265, int& kind) {
    if (format != kFormatMJPEG) kind = kKindNothing;
    switch (format) {
        case kFormatH264: {
            bool found = false;
            for (size_t i = 0; i + 4 <= length; ++i) {
                if (!(d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)) continue;
                found = true;
                // An IDR, a plain slice or an SPS settles the kind at once. SEI and PPS are noted
                // while the search continues, so a PPS followed by an IDR still gives a key
                // picture.
                switch (d[i + 3] & 0x1F) {
                    case 5: kind = kKindKey; return true;
                    case 1: kind = kKindOther; return true;
                    case 7: kind = kKindSequence; return true;
                    case 6:
                    case 8: kind = kKindParameters; break;
                    default: break;
                }
                // With the loop's own step this moves three bytes on, past the start code just
                // read.
                i += 2;
            }
            return found;
        }
        case kFormatMPEG4:
            for (size_t i = 0; i + 4 <= length; ++i) {
                if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB6) {
                    if (i + 4 >= length) return false;
                    // The top two bits after the VOP start code are the coding type, and 00 is an
                    // intra picture: 0x10 is a key, 0x50 is not.
                    kind = d[i + 4] < 0x40 ? kKindKey : kKindOther;
                    return true;
                }
            }
            return false;
        case kFormatMJPEG:
            for (size_t i = 0; i + 2 <= length; ++i)
                if (d[i] == 0xFF && d[i + 1] == 0xC0) return true;
            return false;
        case kFormatH265:
            return h265.Classify(d, length, kind);
        default:
            return false;
    }
}

bool JpegSizePatch(uint8_t* frame, size_t length, uint16_t& width, uint16_t& height) {
    if (length < 20 || frame[length - 20] != 0xFF || frame[length - 19] != 0xE0) return false;
    // For a frame of 1000 bytes the marker is at 980, the width at 992 and the height at 994.
    const uint16_t w = be16(frame + length - 8);
    const uint16_t h = be16(frame + length - 6);
    if (w > 10000 || h > 10000) return false;
    width = w;
    height = h;
    for (size_t i = 0; i + 9 <= length; ++i) {
        if (frame[i] == 0xFF && frame[i + 1] == 0xC0) {
            // SOF0 stores the height ahead of the width, the reverse of the trailer: 1920x1080 is
            // written as 04 38 07 80. The loop stops at the first SOF0, and without one the size
            // is still answered.
            frame[i + 5] = static_cast<uint8_t>(h >> 8);
            frame[i + 6] = static_cast<uint8_t>(h);
            frame[i + 7] = static_cast<uint8_t>(w >> 8);
            frame[i + 8] = static_cast<uint8_t>(w);
            break;
        }
    }
    return true;
}

}  // namespace live
