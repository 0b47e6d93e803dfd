// The payload handlers of the video sources, the frame-start test, the frame kinds and the JPEG
// header, as tables over hand-made payloads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "live/client/rtp_payload.h"

using namespace live;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
// The four-byte Annex B start code that the handlers are expected to put in front of a unit,
// whatever form it arrived in.
const Bytes kStart = {0, 0, 0, 1};

// A payload behind `front` bytes of room, as the composer holds it behind the RTP header.
struct Packet {
    // The room in front is filled with 0xEE, so a result that starts too early shows up as wrong
    // bytes.
    explicit Packet(const Bytes& payload, size_t front = 16) : room(front), buffer(front, 0xEE) {
        buffer.insert(buffer.end(), payload.begin(), payload.end());
    }
    // Points into the buffer, so a result that refers to the payload has to be copied while the
    // Packet is alive.
    uint8_t* payload() { return buffer.data() + room; }
    size_t length() const { return buffer.size() - room; }
    size_t room;
    Bytes buffer;
};

// Copies the result out, because start is a bare pointer into memory that the next handler call or
// the end of the Packet can change.
Bytes out(const PayloadOut& o) { return Bytes(o.start, o.start + o.length); }

using Handler = bool (*)(uint8_t*, size_t, PayloadRoom, PayloadOut&);

// One row for a handler that needs no state between packets; the JPEG handler also takes a
// JpegState and has its own test. The last three fields are compared only when ok is true.
struct HandlerCase {
    const char* name;
    Handler handler;
    Bytes payload;
    bool ok;
    Bytes result;
    // Whether the payload holds the beginning and the end of a unit or group. An H.264 aggregation
    // packet is expected to leave completes false, while the H.265 one sets it.
    bool begins, completes;
};

TEST(PayloadHandlers, H264AndH265) {
    const Bytes sps = {0x67, 0x42, 0x00, 0x1E}, pps = {0x68, 0xCE, 0x38}, idr = {0x65, 0x88, 0x84, 0x00};
    const Bytes vps5 = {0x40, 0x01, 0x0C}, sps5 = {0x42, 0x01, 0x01}, pps5 = {0x44, 0x01, 0xC1};
    // The big-endian 16-bit length in front of each aggregated unit. The high byte is fixed at 0,
    // so a unit has to stay below 256 bytes.
    auto size = [](const Bytes& unit) { return Bytes{0, static_cast<uint8_t>(unit.size())}; };
    // A first fragment has its NAL header rebuilt. For H.264, the top three bits of 0x7C and the
    // low five of 0x85 give 0x65. For H.265, type 19 from the low six bits of 0x93 goes into bits
    // 1 to 6 of the first byte, giving 0x26. Bit 0x80 of the fragment header marks the start and
    // 0x40 the end. The aggregation cut short announces 9 bytes but has 4, and those 4 are kept.
    const HandlerCase cases[] = {
        {"single NAL unit", H264ProcessSpecialHeader, idr, true, cat({kStart, idr}), true, true},
        {"FU-A start", H264ProcessSpecialHeader, {0x7C, 0x85, 0xAA, 0xBB}, true, cat({kStart, {0x65, 0xAA, 0xBB}}), true,
         false},
        {"FU-A middle", H264ProcessSpecialHeader, {0x7C, 0x05, 0xCC}, true, {0xCC}, false, false},
        {"FU-A end", H264ProcessSpecialHeader, {0x7C, 0x45, 0xDD}, true, {0xDD}, false, true},
        {"FU-A of one byte", H264ProcessSpecialHeader, {0x7C}, false, {}, false, false},
        {"STAP-A with SPS and PPS", H264ProcessSpecialHeader, cat({{0x18}, size(sps), sps, size(pps), pps}), true,
         cat({kStart, sps, kStart, pps}), true, false},
        // Every unit of an aggregation packet keeps its own start code, the slice too.
        {"STAP-A with SPS, PPS and an IDR slice", H264ProcessSpecialHeader,
         cat({{0x18}, size(sps), sps, size(pps), pps, size(idr), idr}), true, cat({kStart, sps, kStart, pps, kStart, idr}),
         true, false},
        {"STAP-A cut short", H264ProcessSpecialHeader, cat({{0x18}, {0, 9}, sps}), true, cat({kStart, sps}), true, false},
        {"empty H.264 payload", H264ProcessSpecialHeader, {}, false, {}, false, false},
        {"H.265 single unit", H265ProcessSpecialHeader, {0x26, 0x01, 0xAF}, true, cat({kStart, {0x26, 0x01, 0xAF}}), true,
         true},
        {"H.265 FU start", H265ProcessSpecialHeader, {0x62, 0x01, 0x93, 0xAF}, true, cat({kStart, {0x26, 0x01, 0xAF}}),
         true, false},
        {"H.265 FU end", H265ProcessSpecialHeader, {0x62, 0x01, 0x53, 0xBE}, true, {0xBE}, false, true},
        {"H.265 aggregation of VPS, SPS, PPS", H265ProcessSpecialHeader,
         cat({{0x60, 0x01}, size(vps5), vps5, size(sps5), sps5, size(pps5), pps5}), true,
         cat({kStart, vps5, kStart, sps5, kStart, pps5}), true, true},
        {"H.265 of one byte", H265ProcessSpecialHeader, {0x26}, false, {}, false, false},
        {"H.265 FU of two bytes", H265ProcessSpecialHeader, {0x62, 0x01}, false, {}, false, false},
    };
    std::vector<uint8_t> work;
    work.reserve(4096);
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row, since the handler gets a writable pointer and the room before
        // it, and may build its result in place.
        Packet p(c.payload);
        PayloadOut o;
        // Stops at the first wrong answer, because the output is not meaningful to compare after a
        // refusal.
        ASSERT_EQ(c.handler(p.payload(), p.length(), PayloadRoom{p.room, &work}, o), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(out(o), c.result);
        EXPECT_EQ(o.begins, c.begins);
        EXPECT_EQ(o.completes, c.completes);
    }
}

TEST(PayloadHandlers, AFragmentedUnitBecomesOneUnitWithOneStartCode) {
    std::vector<uint8_t> work;
    Bytes unit;
    bool completes = false;
    // Start, middle and end of one unit of type 1. The header 0x61 comes from 0x60 of the first
    // byte and 1 of the second, and it must appear once, so the later fragments contribute their
    // data bytes alone.
    for (Bytes fragment : {Bytes{0x7C, 0x81, 1, 2}, Bytes{0x7C, 0x01, 3, 4}, Bytes{0x7C, 0x41, 5}}) {
        Packet p(fragment);
        PayloadOut o;
        ASSERT_TRUE(H264ProcessSpecialHeader(p.payload(), p.length(), PayloadRoom{p.room, &work}, o));
        // Copied here because p, which the result may point into, ends with this pass of the loop.
        Bytes piece = out(o);
        unit.insert(unit.end(), piece.begin(), piece.end());
        completes = o.completes;
    }
    EXPECT_EQ(unit, (Bytes{0, 0, 0, 1, 0x61, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(completes);
}

// The eight-byte RTP/JPEG main header: a zero, the 24-bit fragment offset, type, Q, and the size
// in units of 8 pixels. Width 40 therefore means 320, and offset 500 is written as 0, 1, 0xF4.
Bytes jpegMain(uint32_t offset, int type, int q, int width8, int height8) {
    return {0, static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset),
            static_cast<uint8_t>(type), static_cast<uint8_t>(q), static_cast<uint8_t>(width8), static_cast<uint8_t>(height8)};
}

// The offset of a marker (FF xx) in a JPEG header, or npos.
size_t marker(const Bytes& jpeg, uint8_t code) {
    // Comparing i + 1 with the size keeps an empty vector out of the loop, where size() - 1 would
    // wrap round. The scan takes the first match and does not step from segment to segment.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
    return std::string::npos;
}

TEST(PayloadHandlers, JpegHeaderIsRebuiltInFrontOfTheFirstFragment) {
    std::vector<uint8_t> work;
    JpegState state;
    const Bytes scan = {0x12, 0x34, 0x56};
    // Offset 0 makes this the first fragment, so the room in front has to hold the whole rebuilt
    // JPEG header. The later fragment below gets by with the default 16 bytes.
    Packet first(cat({jpegMain(0, 1, 50, 40, 30), scan}), kJpegHeaderRoom + 16);
    PayloadOut o;
    ASSERT_TRUE(JPEGProcessSpecialHeader(first.payload(), first.length(), PayloadRoom{first.room, &work}, state, o));
    Bytes jpeg = out(o);
    ASSERT_GT(jpeg.size(), 600u);
    EXPECT_EQ(Bytes(jpeg.begin(), jpeg.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xE0}));
    EXPECT_TRUE(IsFrameStart(jpeg.data(), jpeg.size()));
    EXPECT_EQ(Bytes(jpeg.end() - 3, jpeg.end()), scan);
    // SOF0: height 240, width 320; odd type: 4:2:0 sampling.
    size_t sof = marker(jpeg, 0xC0);
    // Must stop here when the marker is missing, since npos plus an offset would wrap to a small
    // index.
    ASSERT_NE(sof, std::string::npos);
    // Counted from the 0xFF: two bytes of marker, two of length and one of precision, then height
    // at 5 and width at 7. Offset 11 is the sampling byte of the first component.
    EXPECT_EQ(jpeg[sof + 5] << 8 | jpeg[sof + 6], 240);
    EXPECT_EQ(jpeg[sof + 7] << 8 | jpeg[sof + 8], 320);
    EXPECT_EQ(jpeg[sof + 11], 0x22);
    // Q 50 leaves the base tables as they are (zig-zag order): 16 11 12 14 ... and 17 18 18 24.
    size_t dqt = marker(jpeg, 0xDB);
    ASSERT_NE(dqt, std::string::npos);
    EXPECT_EQ(Bytes(jpeg.begin() + dqt + 5, jpeg.begin() + dqt + 9), (Bytes{16, 11, 12, 14}));
    // Both tables share one DQT segment. The first has its id at 4 and its 64 values from 5 to 68;
    // the second has its id at 69, so its values start at 70.
    EXPECT_EQ(Bytes(jpeg.begin() + dqt + 70, jpeg.begin() + dqt + 74), (Bytes{17, 18, 18, 24}));
    EXPECT_EQ(marker(jpeg, 0xDD), std::string::npos) << "no restart interval, no DRI";
    EXPECT_FALSE(state.sawZeroSize);

    // Later fragments lose their headers only.
    Packet later(cat({jpegMain(500, 1, 50, 40, 30), scan}));
    ASSERT_TRUE(JPEGProcessSpecialHeader(later.payload(), later.length(), PayloadRoom{later.room, &work}, state, o));
    EXPECT_EQ(out(o), scan);

    // A width byte of 0 stands for 2048; a restart header gives a DRI.
    Packet wide(cat({jpegMain(0, 65, 50, 0, 30), {0, 8, 0xFF, 0xFF}, scan}), kJpegHeaderRoom + 16);
    // Type 65 is type 1 plus 64, which says that a four-byte restart header follows the main
    // header. Its first two bytes, 0 and 8, are the interval looked for in the DRI.
    ASSERT_TRUE(JPEGProcessSpecialHeader(wide.payload(), wide.length(), PayloadRoom{wide.room, &work}, state, o));
    jpeg = out(o);
    sof = marker(jpeg, 0xC0);
    EXPECT_EQ(jpeg[sof + 7] << 8 | jpeg[sof + 8], 2048);
    // The same state goes through the whole test, and the flag was still false after the 320 x 240
    // frame, so it was this width of 0 that set it.
    EXPECT_TRUE(state.sawZeroSize);
    size_t dri = marker(jpeg, 0xDD);
    ASSERT_NE(dri, std::string::npos);
    EXPECT_EQ(jpeg[dri + 5], 8);

    // Tables in the packet (Q 255); a header too short for them fails.
    Bytes tables(128, 7);
    // The four bytes after the main header announce 128 bytes of tables, two of 64. The value 7
    // occurs at the start of neither base table, so finding it proves that the packet's own tables
    // were used.
    Packet withTables(cat({jpegMain(0, 1, 255, 40, 30), {0, 0, 0, 128}, tables, scan}), kJpegHeaderRoom + 16);
    ASSERT_TRUE(JPEGProcessSpecialHeader(withTables.payload(), withTables.length(),
                                         PayloadRoom{withTables.room, &work}, state, o));
    jpeg = out(o);
    dqt = marker(jpeg, 0xDB);
    EXPECT_EQ(jpeg[dqt + 5], 7);
    EXPECT_EQ(Bytes(jpeg.end() - 3, jpeg.end()), scan);
    // Announces 128 table bytes but carries 10, so the handler has to refuse it before copying any
    // tables.
    Packet cut(cat({jpegMain(0, 1, 255, 40, 30), {0, 0, 0, 128}, Bytes(10, 7)}), kJpegHeaderRoom + 16);
    EXPECT_FALSE(JPEGProcessSpecialHeader(cut.payload(), cut.length(), PayloadRoom{cut.room, &work}, state, o));
    Packet tiny(Bytes{0, 0, 0});
    EXPECT_FALSE(JPEGProcessSpecialHeader(tiny.payload(), tiny.length(), PayloadRoom{tiny.room, &work}, state, o));
}

TEST(PayloadHandlers, JpegTablesFollowTheQuality) {
    uint8_t t[128];
    MakeJpegTables(50, t);
    EXPECT_EQ(t[0], 16);
    MakeJpegTables(25, t);  // scale 200
    // Below 50 the scale is 5000 / Q, so 25 gives 200 and the first entry becomes (16 x 200 + 50)
    // / 100 = 32.
    EXPECT_EQ(t[0], 32);
    MakeJpegTables(99, t);  // scale 2: (16 x 2 + 50) / 100
    // The integer division 82 / 100 gives 0, which is raised to 1 because a quantizer step must
    // not be 0.
    EXPECT_EQ(t[0], 1);
    MakeJpegTables(1, t);   // scale 5000, clamped to 255
    EXPECT_EQ(t[0], 255);
}

TEST(PayloadHandlers, JpegSizePatchFromTheTrailer) {
    // A bare SOF0 at index 2 that says 16 x 16. With the 20-byte trailer the frame is 35 bytes
    // long, so the width is read at 27 and the height at 29.
    Bytes frame = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0, 16, 0, 16, 3, 0, 0, 0};
    Bytes trailer(20, 0);
    trailer[0] = 0xFF;
    trailer[1] = 0xE0;
    trailer[12] = 0x07;  // width 1920, 8 bytes from the end
    trailer[13] = 0x80;
    trailer[14] = 0x04;  // height 1080, 6 bytes from the end
    trailer[15] = 0x38;
    frame.insert(frame.end(), trailer.begin(), trailer.end());
    uint16_t w = 0, h = 0;
    ASSERT_TRUE(JpegSizePatch(frame.data(), frame.size(), w, h));
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    // Index 2 is where the SOF0 begins and 5 is the offset of the height within it. The patch
    // writes into the frame itself as well as into h and w.
    EXPECT_EQ(frame[5 + 2] << 8 | frame[6 + 2], 1080);
    EXPECT_EQ(frame[7 + 2] << 8 | frame[8 + 2], 1920);
    // The high byte turns 0x0780 into 0xFF80, which is 65408.
    frame[frame.size() - 8] = 0xFF;  // a width above 10000 changes nothing
    EXPECT_FALSE(JpegSizePatch(frame.data(), frame.size(), w, h));
    EXPECT_FALSE(JpegSizePatch(frame.data(), 10, w, h));
}

TEST(FrameKinds, FrameStartAndKinds) {
    // The pattern has to begin at the first byte: the last row holds 00 00 01 from index 1 and is
    // no frame start.
    const std::pair<Bytes, bool> starts[] = {
        {{0xFF, 0xD8, 0xFF, 0xDB}, true}, {{0xFF, 0xD8, 0xFF, 0xD9}, false}, {{0, 0, 1, 0x65}, true},
        {{0, 0, 0, 1}, true},             {{0, 0, 0xC3, 1}, true},           {{0, 0, 0xB3, 1}, false},
        {{0x65, 0, 0, 1}, false},
    };
    for (const auto& [bytes, expected] : starts) EXPECT_EQ(IsFrameStart(bytes.data(), bytes.size()), expected);

    // The kind depends on the NAL or VOP type. H.264 keeps it in the low five bits, so 0x65 is 5
    // and 0x67 is 7; H.265 in bits 1 to 6, so 0x26 is 19 and 0x42 is 33. For MPEG-4 the top two
    // bits after 0xB6 decide: 0x10 gives 0, an I-VOP, and 0x50 gives 1, a P-VOP. An SPS before an
    // IDR makes an H.264 frame kKindSequence, whereas H.265 has kKindKeyAfterSPS for that.
    struct Case {
        const char* name;
        uint8_t format;
        Bytes payload;
        bool ok;
        int kind;
    } cases[] = {
        {"H.264 IDR", kFormatH264, {0, 0, 0, 1, 0x65, 0x88}, true, kKindKey},
        {"H.264 P slice", kFormatH264, {0, 0, 1, 0x41, 0x9A}, true, kKindOther},
        {"H.264 SPS first", kFormatH264, {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x65, 0}, true, kKindSequence},
        {"H.264 SEI and PPS only", kFormatH264, {0, 0, 1, 0x06, 5, 0, 0, 1, 0x68, 0xCE, 0}, true, kKindParameters},
        {"H.264 SEI then IDR", kFormatH264, {0, 0, 1, 0x06, 5, 0, 0, 1, 0x65, 0x88, 0}, true, kKindKey},
        {"H.264 without start code", kFormatH264, {0x65, 0x88, 0x84}, false, kKindNothing},
        {"MPEG-4 I-VOP", kFormatMPEG4, {0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB6, 0x10}, true, kKindKey},
        {"MPEG-4 P-VOP", kFormatMPEG4, {0, 0, 1, 0xB6, 0x50}, true, kKindOther},
        {"MPEG-4 without VOP", kFormatMPEG4, {0, 0, 1, 0xB0, 1}, false, kKindNothing},
        {"H.265 VPS SPS PPS", kFormatH265, {0, 0, 1, 0x40, 1, 0, 0, 1, 0x42, 1, 0, 0, 1, 0x44, 1}, true, kKindSPS},
        {"H.265 SPS then IDR", kFormatH265, {0, 0, 1, 0x42, 1, 0, 0, 1, 0x26, 1, 0xAF}, true, kKindKeyAfterSPS},
        {"H.265 IDR_W_RADL", kFormatH265, {0, 0, 0, 1, 0x26, 1, 0xAF}, true, kKindKey},
        {"H.265 IDR_N_LP", kFormatH265, {0, 0, 0, 1, 0x28, 1, 0xAF}, true, kKindKey},
        {"H.265 CRA", kFormatH265, {0, 0, 0, 1, 0x2A, 1, 0xAF}, true, kKindOther},
        {"H.265 PPS alone", kFormatH265, {0, 0, 1, 0x44, 1, 0xC1}, true, kKindPPS},
        {"H.265 filler", kFormatH265, {0, 0, 1, 0x4C, 1, 0xFF}, false, kKindNothing},
        {"H.265 unit that fails to unescape", kFormatH265, {0, 0, 1, 0x40, 1, 0, 0, 0, 5}, false, kKindNothing},
        {"H.265 without start code", kFormatH265, {0x26, 1, 0xAF}, false, kKindNothing},
    };
    // One object serves the whole table and the JPEG calls after it, so a row's answer must not
    // depend on what earlier rows left in it.
    H265ToolLive h265;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int kind = 0;
        EXPECT_EQ(ParserBitsHead(c.format, c.payload.data(), c.payload.size(), h265, kind), c.ok);
        // The kind is compared only after success; kKindNothing in the failing rows merely fills
        // the field.
        if (c.ok) {
            EXPECT_EQ(kind, c.kind);
        }
    }
    // Motion JPEG needs its SOF0 and leaves the kind alone.
    int kind = 0;
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17};
    EXPECT_TRUE(ParserBitsHead(kFormatMJPEG, jpeg.data(), jpeg.size(), h265, kind));
    EXPECT_EQ(kind, 0);
    // A length of 2 leaves just FF D8 in view, so the SOF0 that follows is not found and the frame
    // is refused.
    EXPECT_FALSE(ParserBitsHead(kFormatMJPEG, jpeg.data(), 2, h265, kind));
}

}  // namespace
