/*
 * Turns a byte stream that arrives in arbitrary pieces into whole frames. KorvelAssemble moves
 * bytes from the receive buffer to the frame buffer, at first only as many as the header parser
 * asks for, then the rest of the unit, and checks the data before handing it out. Progress is kept
 * in KorvelFrameState, so a call may stop anywhere and the next one goes on after the caller has
 * refilled the receive buffer. After a bad unit it tries candidate headers one byte further at a
 * time until one is believable. The delivered frame points into the frame buffer, so it must be
 * used before the next call.
 */
#include "stream/legacy/KorvelFraming.h"

#include <cstring>

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
// Puts the first byte highest, so that start patterns can be compared in the order in which they
// appear in the stream.
uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Unpacks bit fields from the lowest up: 6 bits of seconds, 6 of minutes, 5 of hours, 5 of day, 4
// of month and 6 of years since 2000. The low part 0x7209 is 07:08:09. Ranges are not checked, so
// a second of 63 can come out.
SYSTEMTIMERec unpackTime(uint32_t v) {
    SYSTEMTIMERec t;
    t.wSecond = static_cast<int16_t>(v & 0x3F);
    t.wMinute = static_cast<int16_t>((v >> 6) & 0x3F);
    t.wHour = static_cast<int16_t>((v >> 12) & 0x1F);
    t.wDay = static_cast<int16_t>((v >> 17) & 0x1F);
    t.wMonth = static_cast<int16_t>((v >> 22) & 0xF);
    t.wYear = static_cast<int16_t>(2000 + (v >> 26));
    return t;
}

// Walks a header whose bytes may not all have arrived: each field is checked against what has
// before it is read, and the first one missing says how many bytes the header needs.
class HeaderCursor {
public:
    HeaderCursor(const uint8_t* bytes, uint32_t available) : bytes_(bytes), available_(available) {}
    // The next `size` bytes, or null when they have not all arrived (then needed() says how many).
    const uint8_t* field(uint32_t size) {
        // After the first missing field every later call gives null and needed_ keeps its value. A
        // parser can therefore run on through its remaining fields and test isShort() once at the
        // end.
        if (short_) return nullptr;
        // offset_ never passes available_, so the subtraction cannot wrap, whereas adding `size`
        // to the offset could.
        if (size > available_ - offset_) {
            short_ = true;
            needed_ = offset_ + size;
            return nullptr;
        }
        const uint8_t* p = bytes_ + offset_;
        offset_ += size;
        return p;
    }
    bool isShort() const { return short_; }
    uint32_t needed() const { return needed_; }
    uint32_t offset() const { return offset_; }

private:
    const uint8_t* bytes_;
    uint32_t available_;
    uint32_t offset_ = 0;
    uint32_t needed_ = 0;
    bool short_ = false;
};

// Reads a four-byte flag word and then the fields it announces, in a fixed order. Flags 0x21 mean
// 4 + 4 + 4 = 12 header bytes; with only 4 there the parser asks for 8, and then for 12.
KorvelHeaderParse parseOld(HeaderCursor& c, KorvelUnitHeader& u) {
    const uint8_t* p = c.field(4);
    if (!p) return KorvelHeaderParse::Short;
    const uint32_t flags = le32(p);
    u.flags = flags;
    // The flag is tested before field() is called, because the call itself consumes bytes; an
    // absent field must not move the cursor.
    if ((flags & 0x1) && (p = c.field(4))) {
        u.dataLength = le32(p);
        u.hasLength = true;
    }
    if ((flags & 0x2) && (p = c.field(16))) std::memcpy(u.block, p, 16);
    // The value is not used, but its two bytes must be stepped over or all later fields would be
    // read from the wrong place.
    if (flags & 0x4) c.field(2);
    if ((flags & 0x8) && (p = c.field(1))) u.valueE = p[0];
    if ((flags & 0x10) && (p = c.field(1))) {
        u.hasQuality = true;
        u.quality = p[0];
    }
    // One count is 5 milliseconds, so 200 becomes 1000. The product wraps at 32 bits.
    if ((flags & 0x20) && (p = c.field(4))) u.timeCounterMs = le32(p) * 5;
    if ((flags & 0x40) && (p = c.field(1))) u.valueD = p[0];
    if ((flags & 0x80) && (p = c.field(2))) u.valueA = le16(p);
    if ((flags & 0x100) && (p = c.field(2))) u.valueB = le16(p);
    if (flags & 0x200) c.field(2);
    if ((flags & 0x800) && (p = c.field(1))) u.valueF = p[0];
    if ((flags & 0x2000) && (p = c.field(4))) {
        u.hasTime = true;
        u.time = unpackTime(le32(p));
    }
    if (c.isShort()) return KorvelHeaderParse::Short;
    // Flag 0x1000 has no bytes of its own; the bit itself is the value.
    u.attribute = (flags >> 12) & 1;
    u.headerLength = c.offset();
    // The old form counts a unit's total in 16 bits: a longer one is no unit of this form.
    const uint64_t total = static_cast<uint64_t>(u.dataLength) + u.headerLength;
    if (total > 0xFFFF) return KorvelHeaderParse::Bad;
    u.total = static_cast<uint32_t>(total);
    return KorvelHeaderParse::Done;
}

// The first byte selects the length form: 1 has a 16-bit length, 2 has two skipped bytes and a
// 32-bit length. The fixed part up to and including the flags is therefore 8 or 12 bytes, and the
// optional fields follow in the order read here.
KorvelHeaderParse parseNew(HeaderCursor& c, KorvelUnitHeader& u) {
    const uint8_t* p = c.field(2);
    if (!p) return KorvelHeaderParse::Short;
    if (p[1] != 0 || (p[0] != 1 && p[0] != 2)) return KorvelHeaderParse::Bad;
    if (p[0] == 1) {
        if ((p = c.field(2))) u.dataLength = le16(p);
    } else {
        c.field(2);
        if ((p = c.field(4))) u.dataLength = le32(p);
    }
    if ((p = c.field(1))) {
        u.valueD = p[0] & 0x0F;
        u.nibbleHigh = p[0] >> 4;
    }
    if ((p = c.field(1))) u.nibbleLow = p[0] & 0x0F;
    p = c.field(2);
    // Any shortage in the fixed part ends up here too, since the cursor stays short. The flags
    // must be present before the optional fields can be known.
    if (!p) return KorvelHeaderParse::Short;
    const uint32_t flags = le16(p);
    u.flags = flags;
    u.hasLength = true;
    if ((flags & 0x2) && (p = c.field(2))) u.valueB = le16(p);
    if ((flags & 0x4) && (p = c.field(2))) u.valueA = le16(p);
    if ((flags & 0x8) && (p = c.field(2))) u.valueC = le16(p);
    if ((flags & 0x10) && (p = c.field(2))) u.sequence = le16(p);
    if ((flags & 0x20) && (p = c.field(4))) u.timeCounterMs = le32(p) * 5;
    if ((flags & 0x40) && (p = c.field(4))) {
        u.hasTime = true;
        u.time = unpackTime(le32(p));
    }
    if ((flags & 0x80) && (p = c.field(16))) std::memcpy(u.block, p, 16);
    if ((flags & 0x100) && (p = c.field(1))) {
        u.hasQuality = true;
        // Only 3 is changed, to 0; every other value is kept.
        u.quality = p[0] == 1 ? 1 : p[0] == 2 ? 2 : p[0] == 3 ? 0 : p[0];
    }
    if ((flags & 0x200) && (p = c.field(2))) u.valueG = le16(p);
    if ((flags & 0x400) && (p = c.field(2))) u.valueH = le16(p);
    // The extension has a four-byte head, with its kind, a data count and 16 bits of flags,
    // followed by the data.
    if ((flags & 0x2000) && (p = c.field(4))) {
        const uint8_t kind = p[0];
        const uint8_t n = p[1];
        const uint16_t extensionFlags = le16(p + 2);
        const uint8_t* data = c.field(n);
        // With a count of 0 the pointer is valid but has no byte behind it, hence the test of `n`
        // before data[0] is read. The attribute below comes from the head, so it is taken even
        // then.
        if (data && n > 0 && (extensionFlags & 1)) {
            if (kind == 0x89) u.extensionValue = data[0];
            if (kind == 0x32) u.valueE = data[0];
        }
        if (data && kind == 0x32) u.attribute = (extensionFlags >> 2) & 1;
    }
    // Byte 1 and the 16-bit value at byte 2 are two lengths that are skipped together: 2 and 6
    // skip 8 bytes after the head.
    if ((flags & 0x4000) && (p = c.field(4))) c.field(static_cast<uint32_t>(p[1]) + le16(p + 2));
    if ((flags & 0x8000) && (p = c.field(1))) c.field(p[0]);
    if (c.isShort()) return KorvelHeaderParse::Short;
    u.headerLength = c.offset();
    const uint64_t total = static_cast<uint64_t>(u.dataLength) + u.headerLength;
    // Held at the largest value instead of wrapping: a length of 0xFFFFFFFC with an 8-byte header
    // would otherwise count as 4 and pass the size test in KorvelAssemble.
    u.total = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
    return KorvelHeaderParse::Done;
}

// While looking for a unit boundary, a candidate header must look like one a device sends: no
// flag bits that no field answers to, and not so long that, were it false, the bytes it pulls in
// would hide the real boundary.
constexpr uint32_t kResyncHeaderLimit = 256;
// These masks must follow the parsers. A flag handled there but missing here would still be read
// in normal running, yet its units would be rejected during a resync. In the old form 0x400 and
// everything above 0x2000 are unknown.
constexpr uint32_t kOldFlagsKnown = 0x3BFF;
constexpr uint32_t kNewFlagsKnown = 0xE7FE;

bool plausibleCandidate(const uint8_t* bytes, uint32_t have, bool newFormat, KorvelHeaderParse parse,
                        uint32_t needed) {
    if (parse == KorvelHeaderParse::Short && needed > kResyncHeaderLimit) return false;
    // The flags are judged as soon as their bytes are in, even if the header is still incomplete,
    // so a false candidate is dropped without waiting for more input. In the new form they lie at
    // byte 6 or 10, depending on the length form.
    if (!newFormat && have >= 4 && (le32(bytes) & ~kOldFlagsKnown)) return false;
    if (newFormat && have >= 2 && bytes[0] == 1 && have >= 8 && (le16(bytes + 6) & ~kNewFlagsKnown)) return false;
    if (newFormat && have >= 2 && bytes[0] == 2 && have >= 12 && (le16(bytes + 10) & ~kNewFlagsKnown)) return false;
    return true;
}

// Drops the candidate's first byte and looks again from the next one.
void slideResync(KorvelFrameState& st) {
    ++st.resyncStart;
    // Bytes after the candidate stay where they are and are tried again. When none are left, both
    // positions return to 0 and the search goes on with fresh input.
    if (st.resyncStart >= st.unitOffset) st.resyncStart = st.unitOffset = 0;
}

// Bytes from `keepFrom` on stay as candidates. A bad header passes 1, since the real one may begin
// inside the bytes already read; a call made when unitOffset is already 0 keeps nothing.
void startResync(KorvelFrameState& st, uint32_t keepFrom) {
    st.resync = true;
    st.phase = 0;
    st.wanted = 0;
    st.resyncStart = keepFrom;
    if (keepFrom >= st.unitOffset) st.resyncStart = st.unitOffset = 0;
}

}  // namespace

KorvelHeaderParse KorvelParseUnitHeader(const uint8_t* bytes, uint32_t available, bool newFormat,
                                        KorvelUnitHeader& unit, uint32_t* needed) {
    // Parsing starts from the earlier unit's values so that fields the header lacks persist, while
    // the three "has" marks speak for this unit alone. The copy replaces `unit` only on Done, so a
    // short header can be parsed again from the same starting values.
    KorvelUnitHeader parsed = unit;
    parsed.hasQuality = false;
    parsed.hasTime = false;
    parsed.hasLength = false;
    HeaderCursor cursor(bytes, available);
    const KorvelHeaderParse result = newFormat ? parseNew(cursor, parsed) : parseOld(cursor, parsed);
    if (result == KorvelHeaderParse::Short && needed) *needed = cursor.needed();
    if (result == KorvelHeaderParse::Done) unit = parsed;
    return result;
}

bool KorvelIsFrameStart(const uint8_t* data, uint32_t length) {
    if (length < 4) return false;
    const uint32_t v = be32(data);
    switch (v) {
        case 0xFFD8FFE0:
        case 0xFFD8FFDB:
        case 0xFFD8FFC4:
        case 0xFFD8FFC0:
        case 0xFFD8FFFE:
        case 0x00000001:
            return true;
        default:
            break;
    }
    // Accepts 00 00 01 followed by any byte.
    if ((v & 0xFFFFFF00) == 0x00000100) return true;
    const uint32_t third = (v >> 8) & 0xF0;
    // The mask leaves out the third byte, which is judged by its high half alone: 00 00 D5 01
    // passes because 0xD5 gives 0xD0.
    return (v & 0xFFFF00FF) == 0x00000001 && (third == 0xC0 || third == 0xD0 || third == 0xE0);
}

int KorvelScanPicture(int format, const uint8_t* data, uint32_t length, KorvelFrameState& state) {
    if (format == 2) {
        uint32_t i = 0;
        while (i + 4 <= length) {
            const uint32_t code = be32(data + i);
            // The four-byte window moves on by one byte until it holds a start code, then skips
            // the whole code.
            if (code >= 0x100 && code <= 0x1FF) {
                if (code == 0x1B6 && i + 4 < length) {
                    // The top two bits after the VOP start code are the coding type, and 00 is
                    // intra: 0x10 gives 1, 0x50 gives 2. A start code that ends the data has no
                    // such byte and does not count.
                    state.codingType = data[i + 4] < 64 ? 1 : 2;
                    return 1;
                }
                i += 4;
            } else {
                ++i;
            }
        }
        return 0;
    }
    if (format == 3) {
        // The marker's size fields end 9 bytes after its first byte: never read past the frame.
        for (uint32_t i = 0; i + 9 <= length; ++i) {
            if (data[i] == 0xFF && data[i + 1] == 0xC0) {
                // After the two marker bytes come a two-byte length and a one-byte precision, so
                // the height is at offset 5 and the width at 7, high byte first: 01 20 is 288.
                state.height = static_cast<uint16_t>((data[i + 5] << 8) | data[i + 6]);
                state.width = static_cast<uint16_t>((data[i + 7] << 8) | data[i + 8]);
                return 1;
            }
        }
        return 0;
    }
    return 1;
}

uint32_t KorvelTakeBytes(KorvelFrameState& st, uint8_t* out, uint32_t wanted) {
    if (st.fill > KorvelFrameState::kReceiveCapacity || st.readPosition < 0 || st.readPosition > st.fill) {
        st.fill = st.readPosition = 0;  // never trust a broken count with the buffer
        return 0;
    }
    const uint32_t left = static_cast<uint32_t>(st.fill - st.readPosition);
    const uint32_t n = wanted < left ? wanted : left;
    if (n > 0) std::memcpy(out, st.receive + st.readPosition, n);
    st.readPosition += static_cast<int>(n);
    // Winding back to 0 once all is taken makes the whole receive buffer free again.
    if (st.readPosition >= st.fill) st.fill = st.readPosition = 0;
    return n;
}

int KorvelAssemble(KorvelFrameState& st, KorvelFrameBuffer& buffer, bool newHeader, int streamFormat,
                   uint8_t* sessionQuality) {
    constexpr uint32_t kCapacity = KorvelFrameBuffer::kCapacity;
    // Cleared at the start so that a return without a frame cannot be taken for a repeat of the
    // last one.
    st.frameReady = false;
    for (;;) {
        if (st.phase == 0) {
            const uint32_t start = st.resync ? st.resyncStart : 0;
            const uint32_t have = st.unitOffset - start;
            // A copy is parsed, and st.unit is replaced only once the header is accepted; a
            // rejected candidate leaves no values behind.
            KorvelUnitHeader unit = st.unit;
            uint32_t needed = 0;
            const KorvelHeaderParse parse = KorvelParseUnitHeader(buffer.data + start, have, newHeader, unit, &needed);
            bool fits = parse == KorvelHeaderParse::Done && unit.total <= kCapacity && unit.dataLength <= KorvelFrameBuffer::kMaxFrame;
            if (st.resync && parse == KorvelHeaderParse::Done && unit.headerLength > kResyncHeaderLimit) fits = false;
            if (st.resync && parse == KorvelHeaderParse::Done && fits) {
                // A candidate must carry its own length, begin a frame, and not end before the
                // bytes already looked at.
                needed = unit.headerLength + 4;
                // More bytes than the unit's total can be present because they were kept from an
                // earlier candidate. Accepting such a unit would make the unsigned count of wanted
                // bytes below wrap.
                if (!unit.hasLength || unit.dataLength < 4 || have > unit.total) {
                    fits = false;
                } else if (have >= needed) {
                    fits = KorvelIsFrameStart(buffer.data + start + unit.headerLength, 4);
                }
            }
            if (st.resync && !plausibleCandidate(buffer.data + start, have, newHeader, parse, needed)) {
                slideResync(st);
                continue;
            }
            // During a resync a complete header is not enough: with 12 header bytes, 16 must be in
            // before the start of the data can be judged.
            const bool wantMore = parse == KorvelHeaderParse::Short || (st.resync && fits && have < needed);
            if (wantMore) {
                if (needed > kCapacity) {
                    // A header longer than the buffer: no unit this framing can hold.
                    if (!st.resync) {
                        startResync(st, 1);
                        return -5;
                    }
                    slideResync(st);
                    continue;
                }
                // Sliding moves the start without moving the bytes, so the candidate can reach the
                // end of the buffer. It is brought to the front, where it has room.
                if (start + needed > kCapacity) {
                    std::memmove(buffer.data, buffer.data + start, have);
                    st.unitOffset = have;
                    st.resyncStart = 0;
                    continue;
                }
                // Takes only what the header is known to lack, so normal reading does not run past
                // it. The next round parses again from the start, as new flags may announce more
                // fields.
                const uint32_t got = KorvelTakeBytes(st, buffer.data + st.unitOffset, start + needed - st.unitOffset);
                if (got == 0) return 1;
                st.unitOffset += got;
                continue;
            }
            if (parse == KorvelHeaderParse::Bad || !fits) {
                if (st.resync) {
                    slideResync(st);
                    continue;
                }
                // The error is reported once, when the search starts; candidates that fail during
                // the search are passed over silently.
                startResync(st, 1);
                return parse == KorvelHeaderParse::Bad ? -4 : -5;
            }
            if (st.resync) {
                // The data phase and the frame pointer both count from the front of the buffer, so
                // an accepted candidate has to be moved there.
                std::memmove(buffer.data, buffer.data + start, have);
                st.unitOffset = have;
                st.resync = false;
                st.resyncStart = 0;
            }
            st.unit = unit;
            if (unit.hasQuality && sessionQuality) *sessionQuality = unit.quality;
            st.phase = 1;
            st.wanted = unit.total - st.unitOffset;
        }

        // Nothing is wanted when the unit has no data or the resync already read all of it; the
        // unit is then finished at once.
        if (st.wanted > 0) {
            const uint32_t got = KorvelTakeBytes(st, buffer.data + st.unitOffset, st.wanted);
            if (got == 0) return 1;
            st.unitOffset += got;
            st.wanted -= got;
            if (st.wanted > 0) continue;
        }

        // The whole unit is in.
        const KorvelUnitHeader& u = st.unit;
        // A previous number of 0 counts as none, so a first unit numbered 7 gives 7 and 7, and a
        // following 8 gives 7 and 8.
        st.previousSequence = st.previousSequence != 0 ? st.currentSequence : u.sequence;
        st.currentSequence = u.sequence;
        // The reading state is reset before the data is judged, so that each way out below begins
        // with a new header. The unit's bytes remain readable until the loop takes more input.
        st.unitOffset = 0;
        st.phase = 0;
        st.wanted = 0;
        const uint8_t* data = buffer.data + u.headerLength;
        buffer.assembled = u.dataLength;
        static constexpr uint8_t kSkipMark[12] = {0, 0, 1, 0xB2, 0, 0, 0, 0, 0, 0, 0, 0};
        // A unit that opens with this mark advances the frame counter and the times but is not
        // handed out, and its picture is not scanned.
        st.skip = u.dataLength >= sizeof kSkipMark && std::memcmp(data, kSkipMark, sizeof kSkipMark) == 0;
        // The unit was read in full, so the next header should follow directly; it is dropped
        // without an error or a resync.
        if (!KorvelIsFrameStart(data, u.dataLength)) {
            buffer.assembled = 0;
            continue;
        }
        if (!st.skip && !KorvelScanPicture(streamFormat, data, u.dataLength, st)) {
            buffer.assembled = 0;
            startResync(st, 0);
            return -4;
        }
        st.frameData = data;
        st.frameLength = buffer.assembled;
        if (st.frameCounter > 0) {
            st.previousTime = st.currentTime;
            st.currentTime = u.timeCounterMs;
            // The distance is taken without a sign, so a counter that goes back from 1000 to 960
            // gives 40 and not a huge unsigned number.
            st.timeDifference = st.currentTime > st.previousTime ? st.currentTime - st.previousTime
                                                                 : st.previousTime - st.currentTime;
        } else {
            st.previousTime = st.currentTime = u.timeCounterMs;
            st.timeDifference = 0;
        }
        ++st.frameCounter;
        buffer.assembled = 0;
        if (!st.skip) {
            st.frameReady = true;
            return 1;
        }
    }
}
