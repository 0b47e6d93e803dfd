// The H.265 parser: picture sizes and frame-type codes of x265 streams against ffprobe, and
// hand-made units for the transitions, the chroma formats and hostile payloads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "compat/Log.h"
#include "decode/H265Parser.h"
#include "tests/decode/BitstreamTestSupport.h"

using namespace bitstream_test;

namespace {

// The result starts at -7, an answer no test here expects, so a probe that left it unset could not
// pass for a real one.
struct Probe {
    int result = -7;
    H265FrameInfo info{};
};

// Probes a heap copy of exactly the buffer's size with a fresh tool.
Probe probe(const Bytes& bytes) {
    // An empty buffer still gets one byte, so the tool receives a real pointer together with a
    // length of zero. For other sizes the allocation ends exactly where the data does, which lets
    // a memory checker catch a read past the end.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    H265Tool tool;
    Probe p;
    p.result = tool.ProbeFrame(copy.get(), static_cast<int>(bytes.size()), &p.info);
    return p;
}

// The fields of a hand-made SPS. The defaults describe a 1920x1088 coded picture shown as
// 1920x1080: in 4:2:0 a bottom offset of 4 counts pairs of rows, so 1088 - 4 * 2 = 1080.
struct Sps {
    uint64_t id = 0;
    int maxSubLayersMinus1 = 0;
    bool subLayerProfiles = false, subLayerLevels = false;
    uint64_t chroma = 1;
    // Written only when chroma is 3, since the syntax has this flag for no other format.
    int separatePlanes = 0;
    uint64_t width = 1920, height = 1088;
    bool window = true;
    // In the order left, right, top, bottom, counted in chroma units rather than in luma samples.
    uint64_t offsets[4] = {0, 0, 0, 4};
    // Ends the unit straight after the width, without a height or trailing bits.
    bool truncateAfterWidth = false;
};

// Writes the 88 bits of one profile block without its level byte. The general profile and the
// profile of a sub-layer have the same layout, so spsUnit uses this for both.
void writeProfile(BitWriter& w) {
    w.u(2, 0);
    w.u(1, 0);
    w.u(5, 1);
    w.u(32, 0x60000000);
    w.u(4, 0x9);
    w.u(32, 0);
    w.u(12, 0);
}

// Builds a whole SPS unit with its two header bytes but no start code; annexB adds that. The order
// of the writes is the bitstream syntax itself, so a field moved or resized here shifts everything
// after it.
Bytes spsUnit(const Sps& s) {
    BitWriter w;
    w.u(4, 0);
    w.u(3, static_cast<uint64_t>(s.maxSubLayersMinus1));
    w.u(1, 1);
    writeProfile(w);
    w.u(8, 120);
    // The presence flags of all sub-layers come first, and their profiles and levels follow in a
    // second loop.
    for (int i = 0; i < s.maxSubLayersMinus1; ++i) {
        w.u(1, s.subLayerProfiles);
        w.u(1, s.subLayerLevels);
    }
    // Padding brings the flags to 16 bits whenever there is a sub-layer: one sub-layer gives 2 + 7
    // * 2, six give 12 + 2 * 2. Without it the id and the sizes would be read from the wrong bits.
    if (s.maxSubLayersMinus1 > 0)
        for (int i = s.maxSubLayersMinus1; i < 8; ++i) w.u(2, 0);
    // Each sub-layer adds 88 bits for a profile and 8 for a level, each only if its flag was set
    // above. The parser has to skip exactly this much to reach the id.
    for (int i = 0; i < s.maxSubLayersMinus1; ++i) {
        if (s.subLayerProfiles) writeProfile(w);
        if (s.subLayerLevels) w.u(8, 90);
    }
    w.ue(s.id);
    w.ue(s.chroma);
    if (s.chroma == 3) w.u(1, static_cast<uint64_t>(s.separatePlanes));
    w.ue(s.width);
    if (s.truncateAfterWidth) return nal({0x42, 0x01}, w.bytes());  // the height reads past the end
    w.ue(s.height);
    w.u(1, s.window);
    if (s.window)
        for (uint64_t o : s.offsets) w.ue(o);
    w.ue(0);  // bit_depth_luma_minus8 and on: not read, but there as in a real SPS
    w.ue(0);
    w.ue(4);
    w.trailing();
    return nal({0x42, 0x01}, w.bytes());
}

// Starts from the default SPS and applies the edits in order. The edits are plain function
// pointers, so the lambdas passed in cannot capture anything.
Sps sps(std::initializer_list<void (*)(Sps&)> edits) {
    Sps s;
    for (auto edit : edits) edit(s);
    return s;
}

// In these units the type sits in bits 1 to 6 of the first byte, so a header byte of 0x26 gives
// 0x26 >> 1 = 19, IDR_W_RADL. None has a start code.
const Bytes kVps = {0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0x01, 0x60};
const Bytes kPps = {0x44, 0x01, 0xC1, 0x72, 0xB4, 0x62, 0x40};
const Bytes kIdrWRadl = {0x26, 0x01, 0xAF, 0x06, 0xB8};
const Bytes kIdrNLp = {0x28, 0x01, 0xAF, 0x06, 0xB8};
const Bytes kCra = {0x2A, 0x01, 0xAF, 0x06, 0xB8};
const Bytes kTrailR = {0x02, 0x01, 0xD0, 0x2A, 0x99};
const Bytes kAud = {0x46, 0x01, 0x50};
const Bytes kFiller = {0x4C, 0x01, 0xFF, 0xFF, 0x80};
const Bytes kSei = {0x4E, 0x01, 0x05, 0x02, 0x11, 0x22, 0x80};
// A header with no payload, which is the shortest unit the probe accepts.
const Bytes kEos = {0x48, 0x01};

// The same offsets crop differently by chroma format. A bottom offset of 4 removes 8 rows in 4:2:0
// but 4 in the other formats; a right offset of 4 removes 8 columns in 4:2:2. With 1, 2, 3, 4 in
// 4:2:0 the picture is 1920 - 2 * (1 + 2) = 1914 by 1088 - 2 * (3 + 4) = 1074.
TEST(H265Probe, SpsSizesByChromaFormat) {
    struct Case {
        const char* name;
        Sps sps;
        int width, height;
    } cases[] = {
        {"4:2:0", Sps{}, 1920, 1080},
        {"4:2:2", sps({[](Sps& s) { s.chroma = 2; }}), 1920, 1084},
        {"4:4:4", sps({[](Sps& s) { s.chroma = 3; }}), 1920, 1084},
        {"4:4:4 planes", sps({[](Sps& s) { s.chroma = 3; s.separatePlanes = 1; }}), 1920, 1084},
        {"monochrome", sps({[](Sps& s) { s.chroma = 0; s.offsets[0] = 3; }}), 1917, 1084},
        {"4:2:0 all sides", sps({[](Sps& s) { s.offsets[0] = 1; s.offsets[1] = 2; s.offsets[2] = 3; s.offsets[3] = 4; }}),
         1914, 1074},
        {"4:2:2 width", sps({[](Sps& s) { s.chroma = 2; s.offsets[1] = 4; s.offsets[3] = 0; }}), 1912, 1088},
        {"no window", sps({[](Sps& s) { s.window = false; }}), 1920, 1088},
        {"seven sub-layers with profiles and levels",
         sps({[](Sps& s) { s.maxSubLayersMinus1 = 6; s.subLayerProfiles = true; s.subLayerLevels = true; }}), 1920, 1080},
        {"two sub-layers, levels only", sps({[](Sps& s) { s.maxSubLayersMinus1 = 1; s.subLayerLevels = true; }}), 1920,
         1080},
        {"id 31", sps({[](Sps& s) { s.id = 31; }}), 1920, 1080},
    };
    for (const Case& c : cases) {
        Probe p = probe(annexB({spsUnit(c.sps)}));
        EXPECT_EQ(p.result, 1) << c.name;
        EXPECT_EQ(p.info.frameType, kH265FrameSps) << c.name;
        EXPECT_EQ(p.info.width, c.width) << c.name;
        EXPECT_EQ(p.info.height, c.height) << c.name;
    }
}

// A refused SPS is passed over rather than reported: the probe still answers 1 and keeps the type
// the VPS gave it.
TEST(H265Probe, UnusableSpsLeavesTheSizeUnset) {
    // The ids start one past the last valid one, 31. A bottom offset of 544 crops 544 * 2 = 1088
    // rows, the whole picture, and the values near 2^32 would wrap if they were doubled or
    // narrowed to 32 bits carelessly.
    const Sps cases[] = {
        sps({[](Sps& s) { s.id = 32; }}),
        sps({[](Sps& s) { s.id = 0xFFFFFFFFull; }}),
        sps({[](Sps& s) { s.chroma = 4; }}),
        sps({[](Sps& s) { s.width = 0; }}),
        sps({[](Sps& s) { s.width = 0xFFFFFFFEull; }}),
        sps({[](Sps& s) { s.height = 40000; }}),
        sps({[](Sps& s) { s.offsets[3] = 544; }}),
        sps({[](Sps& s) { s.offsets[0] = 0xFFFFFFFFull; }}),
        sps({[](Sps& s) { s.truncateAfterWidth = true; }}),
    };
    for (const Sps& s : cases) {
        // The VPS in front gives the type a known value, so an SPS wrongly accepted would show in
        // the type as well as in the size.
        Probe p = probe(annexB({kVps, spsUnit(s), kPps}));
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.info.frameType, kH265FrameVps);
        EXPECT_EQ(p.info.width, 0);
        EXPECT_EQ(p.info.height, 0);
    }
}

// The type is carried from unit to unit, so the order of units matters as much as their kinds. An
// IDR_W_RADL gives 10 right after a stream's SPS but 1 without an SPS or as a second segment,
// while IDR_N_LP and CRA give 2 even after an SPS. A type of 6 means that no unit has set one.
TEST(H265Probe, FrameTypeTransitions) {
    const Bytes sps1080 = spsUnit(Sps{});
    struct Case {
        const char* name;
        Bytes stream;
        // The result is 1 when the buffer was walked to its end, 0 when no usable unit was found
        // or a filler unit stopped the walk, and -1 for a forbidden byte sequence.
        int result, type, width, height;
    } cases[] = {
        {"key frame", annexB({kVps, sps1080, kPps, kIdrWRadl}), 1, 10, 1920, 1080},
        {"key frame with SEI and AUD", annexB({kAud, kVps, sps1080, kPps, kSei, kIdrWRadl}), 1, 10, 1920, 1080},
        {"key frame without SPS", annexB({kVps, kPps, kIdrWRadl}), 1, 1, 0, 0},
        {"second IDR segment", annexB({kVps, sps1080, kPps, kIdrWRadl, kIdrWRadl}), 1, 1, 1920, 1080},
        {"TRAIL_R alone", annexB({kTrailR}), 1, 2, 0, 0},
        {"IDR_N_LP", annexB({kVps, sps1080, kPps, kIdrNLp}), 1, 2, 1920, 1080},
        {"CRA", annexB({kVps, sps1080, kPps, kCra}), 1, 2, 1920, 1080},
        {"PPS then VPS", annexB({kPps, kVps}), 1, 7, 0, 0},
        {"lone PPS", annexB({kPps}), 1, 9, 0, 0},
        {"PPS after SPS", annexB({sps1080, kPps}), 1, 8, 1920, 1080},
        {"end of sequence", annexB({kTrailR, kEos}), 1, 2, 0, 0},
        {"filler after SPS", annexB({sps1080, kFiller, kIdrWRadl}), 0, 8, 1920, 1080},
        {"three-byte start codes", Bytes{0, 0, 1} + sps1080 + Bytes{0, 0, 1} + kIdrWRadl, 1, 10, 1920, 1080},
        {"no start code", Bytes{0x42, 0x01, 0x01, 0x02, 0x03, 0x04}, 0, 6, 0, 0},
        {"start code with nothing after it", Bytes{0x11, 0x22, 0x33, 0, 0, 1}, 0, 6, 0, 0},
        {"units of under two bytes", Bytes{0, 0, 1, 0x42, 0, 0, 1, 0x40, 0, 0, 1}, 0, 6, 0, 0},
        {"empty", Bytes{}, 0, 6, 0, 0},
        {"00 00 02 in a payload", annexB({Bytes{0x02, 0x01, 0xD0, 0x00, 0x00, 0x02, 0x11}}), -1, 6, 0, 0},
        {"00 00 03 04 in a payload", annexB({Bytes{0x02, 0x01, 0xD0, 0x00, 0x00, 0x03, 0x04}}), -1, 6, 0, 0},
        {"bad unit after an SPS", annexB({sps1080, Bytes{0x44, 0x01, 0x00, 0x00, 0x03, 0x09}}), -1, 8, 1920, 1080},
    };
    // Type and size are compared for failing rows too, because what was learned before the stop
    // must remain: an SPS followed by a bad unit still reports 1920x1080.
    for (const Case& c : cases) {
        Probe p = probe(c.stream);
        EXPECT_EQ(p.result, c.result) << c.name;
        EXPECT_EQ(p.info.frameType, c.type) << c.name;
        EXPECT_EQ(p.info.width, c.width) << c.name;
        EXPECT_EQ(p.info.height, c.height) << c.name;
    }
}

// The header bytes 0x2C, 0x52 and 0x60 carry the types 22, 41 and 48. Such units are logged and
// passed over, and the TRAIL_R behind them still sets the type.
TEST(H265Probe, ReservedAndUnspecifiedUnitsAreNoted) {
    compat::LogCapture log;
    Probe p = probe(annexB({Bytes{0x2C, 0x01, 0x80}, Bytes{0x52, 0x01, 0x80}, Bytes{0x60, 0x01, 0x80}, kTrailR}));
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.info.frameType, 2);
    const std::vector<std::string> expected = {"Note: found reserved VCL NAL unit.", "Note: found reserved NAL unit.",
                                               "Note: found unspecified NAL unit."};
    std::vector<std::string> lines = log.lines();
    // This has to stop the test on a mismatch, since the loop below indexes three lines.
    ASSERT_EQ(lines.size(), 3u);
    // Only the start of each line is compared, so the log may add details after it.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i].substr(0, expected[i].size()), expected[i]);
}

TEST(H265Parser, SpsTableIsIndexedById) {
    h265_parser* parser = h265_parser_new();
    // A new parser already points at entry 0 before anything was parsed.
    ASSERT_EQ(parser->sps, &parser->sps_table[0]);
    // Takes the path of a real unit: skip the two header bytes, strip the prevention bytes, then
    // parse from a bit reader over the bytes that remain.
    auto parse = [parser](const Sps& s) {
        Bytes unit = spsUnit(s);
        Bytes payload(unit.size());
        // Unescaping never lengthens the data, so a buffer as large as the unit is enough. Both
        // values are passed by address because the call changes them.
        int length = static_cast<int>(unit.size()), capacity = length;
        int n = h265_unescape_nal(2, unit.data(), &length, payload.data(), &capacity);
        h264_bitreader br;
        h264_bitreader_init(&br, payload.data(), static_cast<size_t>(n));
        return h265_parse_sps(parser, &br);
    };
    EXPECT_EQ(parse(sps({[](Sps& s) { s.id = 5; s.width = 640; s.height = 480; s.window = false; }})), 1);
    EXPECT_EQ(parser->sps, &parser->sps_table[5]);
    EXPECT_EQ(parser->sps->pic_width_in_luma_samples, 640);
    EXPECT_EQ(parser->nal.parsed, parser->sps);
    // A refused id answers 0 and leaves the current entry where it was.
    EXPECT_EQ(parse(sps({[](Sps& s) { s.id = 40; }})), 0);
    EXPECT_EQ(parser->sps, &parser->sps_table[5]);
    EXPECT_EQ(parse(Sps{}), 1);
    EXPECT_EQ(parser->sps, &parser->sps_table[0]);
    // Parsing id 0 moved the pointer but left entry 5 intact, so several parameter sets can live
    // side by side.
    EXPECT_EQ(parser->sps_table[5].pic_height_in_luma_samples, 480);
    EXPECT_EQ(parser->sps_table[0].conf_win_bottom_offset, 4);

    // The top three bits of 0xB7 are 101, which gives the picture type 5. The reader must then
    // stand at the end of the byte.
    Bytes aud = {0xB7};
    h264_bitreader br;
    h264_bitreader_init(&br, aud.data(), aud.size());
    h265_parse_aud(parser, &br);
    EXPECT_EQ(parser->pic_type, 5);
    EXPECT_EQ(br.p, br.end);
    h265_parser_free(parser);
}

// The offset is the number of leading bytes to skip, and stoppedAt is what length must hold
// afterwards. A prevention byte at the very end is dropped and not counted as consumed: 9 0 0 3
// gives three bytes and stops at 3. Removed bytes take no room either, so five source bytes with
// one 03 among them fit a capacity of 4.
TEST(H265Unescape, Table) {
    struct Case {
        const char* name;
        Bytes src;
        int offset, capacity;
        int result, stoppedAt;
        Bytes out;
    } cases[] = {
        {"plain", {1, 2, 3, 4}, 0, 8, 4, 4, {1, 2, 3, 4}},
        {"from offset 2", {0x40, 0x01, 5, 6}, 2, 8, 2, 4, {5, 6}},
        {"prevention bytes", {0, 0, 3, 1, 0, 0, 3, 0, 7}, 0, 16, 7, 9, {0, 0, 1, 0, 0, 0, 7}},
        {"prevention before 03", {0, 0, 3, 3}, 0, 8, 3, 4, {0, 0, 3}},
        {"trailing prevention byte", {9, 0, 0, 3}, 0, 8, 3, 3, {9, 0, 0}},
        {"offset at the end", {1, 2}, 2, 8, 0, 2, {}},
        {"offset past the end", {1, 2}, 5, 8, 0, 2, {}},
        {"00 00 00", {0, 0, 0, 5}, 0, 8, -1, 4, {}},
        {"00 00 01", {7, 0, 0, 1}, 0, 8, -1, 4, {}},
        {"00 00 02", {0, 0, 2}, 0, 8, -1, 3, {}},
        {"00 00 03 04", {0, 0, 3, 4}, 0, 8, -1, 4, {}},
        {"full destination", {1, 2, 3, 4}, 0, 3, -1, 4, {}},
        {"exactly full", {1, 0, 0, 3, 2}, 0, 4, 4, 5, {1, 0, 0, 2}},
    };
    for (const Case& c : cases) {
        // The vector has exactly the stated capacity, so a write beyond it leaves the allocation.
        Bytes dst(static_cast<size_t>(c.capacity), 0xEE);
        int length = static_cast<int>(c.src.size()), capacity = c.capacity;
        int r = h265_unescape_nal(c.offset, c.src.data(), &length, dst.data(), &capacity);
        EXPECT_EQ(r, c.result) << c.name;
        // After a failure neither the lengths nor the output are compared, so those columns mean
        // nothing in the -1 rows.
        if (r < 0) continue;
        EXPECT_EQ(length, c.stoppedAt) << c.name;
        // On success capacity comes back as the number of bytes written. It is not compared when
        // nothing was written, as with an offset at or past the end.
        if (r > 0) { EXPECT_EQ(capacity, r) << c.name; }
        EXPECT_EQ(Bytes(dst.begin(), dst.begin() + r), c.out) << c.name;
    }
}

struct EncodedCase {
    // Used both in the stream's file name and as the test's suffix, so it has to be unique and
    // made of letters, digits and underscores.
    const char* name;
    const char* size;
    const char* pixelFormat;
    // Joined directly to the parameter list, so a value that is not empty must begin with a colon.
    const char* x265;  // more encoder parameters
};

// Coded sizes are multiples of at least 8, so 322x182 and 325x183 can only be right if the
// conformance window is applied. The odd size is possible because 4:4:4 has no halved chroma.
const EncodedCase kH265Streams[] = {
    {"main_176x144", "176x144", "yuv420p", ""},
    {"main_1920x1080", "1920x1080", "yuv420p", ""},
    {"window_322x182", "322x182", "yuv420p", ""},
    {"main422_322x182", "322x182", "yuv422p", ""},
    {"main444_325x183", "325x183", "yuv444p", ""},
    {"main10_640x360", "640x360", "yuv420p10le", ""},
    {"sub_layers_320x240", "320x240", "yuv420p", ":temporal-layers=1"},
};

class H265EncodedStream : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(H265EncodedStream, SizesAndFrameTypesMatchFfprobe) {
    const EncodedCase& c = GetParam();
    // Key frames carry their parameter sets; with leading pictures allowed x265 writes IDR_W_RADL
    // for every key frame but the first, which has none in front and is IDR_N_LP.
    const Stream& s = stream(std::string("probe_") + c.name + ".265", c.size, 12,
                             std::string("-c:v libx265 -preset ultrafast -pix_fmt ") + c.pixelFormat +
                                 " -x265-params log-level=error:repeat-headers=1:keyint=4:min-keyint=4:open-gop=0:"
                                 "bframes=2:radl=2" + c.x265 + " -f hevc",
                             12);
    ASSERT_GE(s.units.size(), 12u);
    ASSERT_GT(s.width, 0);
    std::string types = pictureTypesInFileOrder(s.path);
    // Units and picture types are matched by index, both in file order, so their counts must agree
    // before the loop.
    ASSERT_EQ(types.size(), s.units.size());
    int keyFrames = 0;
    for (size_t k = 0; k < s.units.size(); ++k) {
        // Each unit meets a fresh tool, so a key frame's size can come only from the SPS inside
        // that same unit.
        Probe p = probe(s.units[k].data);
        EXPECT_EQ(p.result, 1) << k;
        if (types[k] == 'I') {
            EXPECT_EQ(p.info.frameType, k == 0 ? kH265FrameOther : kH265FrameIdrAfterSps) << c.name << " frame " << k;
            EXPECT_EQ(p.info.width, s.width) << c.name;
            EXPECT_EQ(p.info.height, s.height) << c.name;
            ++keyFrames;
        } else {
            EXPECT_EQ(p.info.frameType, kH265FrameOther) << c.name << " frame " << k;
        }
    }
    EXPECT_EQ(keyFrames, 3);
    // What the clip cutter hands over: from the start code before the SPS to the one before the PPS.
    const Bytes& key = s.units[0].data;
    size_t from = 0, to = 0;
    // Looks for four-byte start codes and reads the header byte after them, which is why the loop
    // stops four bytes early. If a type occurs twice, the last one counts.
    for (size_t i = 0; i + 4 < key.size(); ++i) {
        if (key[i] == 0 && key[i + 1] == 0 && key[i + 2] == 0 && key[i + 3] == 1) {
            if (key[i + 4] == 0x42) from = i;
            if (key[i + 4] == 0x44) to = i;
        }
    }
    // Both positions start at 0, so this also fails when no PPS was found.
    ASSERT_LT(from, to);
    Probe sps = probe(Bytes(key.begin() + static_cast<ptrdiff_t>(from), key.begin() + static_cast<ptrdiff_t>(to)));
    EXPECT_EQ(sps.result, 1);
    EXPECT_EQ(sps.info.frameType, kH265FrameSps);
    EXPECT_EQ(sps.info.width, s.width);
    EXPECT_EQ(sps.info.height, s.height);
}

// GoogleTest builds the test names from this, so each failure names its stream.
INSTANTIATE_TEST_SUITE_P(Streams, H265EncodedStream, ::testing::ValuesIn(kH265Streams),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
