// The H.264 SPS and MPEG-4 VOL picture sizes, against streams made by ffmpeg (ffprobe's sizes
// are the answers) and hand-made headers for what encoders do not write.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "decode/H264Bitstream.h"
#include "tests/decode/BitstreamTestSupport.h"
#include "tests/decode/DecodeTestSupport.h"

using namespace bitstream_test;

namespace {

// Size of the first SPS of a buffer copied to the heap at its exact size, so that a read past
// its end is caught by the address sanitizer.
struct Size {
    // The -1 defaults are part of the check: cases that fail expect {0, -1, -1}, so a parser that
    // writes a size and then reports failure is caught.
    int result = -1, width = -1, height = -1;
};
Size spsSize(const Bytes& bytes) {
    // An empty input still gets a valid one-byte allocation, so the parser sees a real pointer
    // with length 0.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
    // Skipped for empty input, because data() of an empty vector may be null and memcpy must not
    // be given a null pointer.
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    Size s;
    s.result = GetH264SpsDimension(copy.get(), static_cast<int>(bytes.size()), &s.width, &s.height);
    return s;
}
// Does for the MPEG-4 parser what `spsSize` does for H.264, with the same exact-size copy and the
// same -1 defaults.
Size volSize(const Bytes& bytes) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    Size s;
    s.result = GetMpeg4VolDimension(copy.get(), static_cast<int>(bytes.size()), &s.width, &s.height);
    return s;
}

// ---- H.264 from ffmpeg ---------------------------------------------------------------------

struct EncodedCase {
    // Used in the stream's file name and as the test name, so it must be unique in its table and
    // made of letters, digits and underscores.
    const char* name;
    const char* size;
    const char* args;
};

// Several sizes are not multiples of 16 and so need cropping: 98x54 is coded as 7 x 4 macroblocks,
// 112x64. The 4:2:2 and 4:4:4 rows change the crop units, and the interlaced ones change the
// height of a map unit.
const EncodedCase kH264Streams[] = {
    {"baseline_176x144", "176x144", "-profile:v baseline"},
    {"main_cropped_98x54", "98x54", "-profile:v main"},
    {"high_1920x1080", "1920x1080", "-profile:v high"},
    {"high10_320x240", "320x240", "-pix_fmt yuv420p10le"},
    {"high422_322x182", "322x182", "-pix_fmt yuv422p"},
    {"high444_322x182", "322x182", "-pix_fmt yuv444p"},
    {"mbaff_320x240", "320x240", "-flags +ildct+ilme -x264-params interlaced=1"},
    {"mbaff_1920x1080", "1920x1080", "-flags +ildct+ilme -x264-params interlaced=1"},
    {"hrd_640x360", "640x360", "-b:v 500k -maxrate 500k -bufsize 1M -x264-params nal-hrd=cbr"},
};

class H264EncodedSize : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(H264EncodedSize, FirstSpsGivesTheSizeFfprobeReports) {
    const EncodedCase& c = GetParam();
    const Stream& s = stream(std::string("sps_") + c.name + ".264", c.size, 2,
                             std::string("-c:v libx264 -preset ultrafast ") + c.args + " -f h264", 8);
    ASSERT_FALSE(s.units.empty());
    ASSERT_GT(s.width, 0);
    // Only the first unit is handed over, so it has to carry the SPS in front of its picture.
    Size got = spsSize(s.units[0].data);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.width, s.width);
    EXPECT_EQ(got.height, s.height);
}

INSTANTIATE_TEST_SUITE_P(Streams, H264EncodedSize, ::testing::ValuesIn(kH264Streams),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- H.264 hand-made SPS -------------------------------------------------------------------

struct Sps {
    // Profile 77 is not in `carriesChroma`, so by default no chroma or scaling fields are written;
    // a case that sets chroma or scaling must also change the profile.
    int profile = 77, level = 40;
    uint64_t id = 0;
    uint64_t chroma = 1;
    int separatePlanes = 0;
    bool scaling = false;         // every list present, with non-trivial deltas
    uint64_t pocType = 0;
    uint64_t cycle = 0;           // offset_for_ref_frame entries (poc type 1)
    // Stored as the stream has them, one less than the count: widthMbs 119 means 120 * 16 = 1920
    // pixels.
    uint64_t widthMbs = 0, heightUnits = 0;  // minus 1
    int frameMbsOnly = 1;
    // Left, right, top, bottom, in crop units rather than pixels. In 4:2:0 frames a unit is 2 x 2
    // pixels: 44 macroblocks are 704 wide, and crops of 1 and 3 leave 704 - 8 = 696. In 4:2:2 a
    // unit is one row high, and in 4:4:4 and monochrome it is a single pixel. Field coding doubles
    // the vertical unit, so 34 * 32 = 1088 less 2 * 4 gives 1080.
    uint64_t crop[4] = {0, 0, 0, 0};
    bool vui = false;
    uint64_t cpbCount = 1;        // CPB specifications of each HRD (vui only)
    int hugeWidthPrefix = 0;      // > 0: the width is a code with this many leading zeros
    bool truncateBeforeCrop = false;  // the unit ends after the width
};

// The profiles whose SPS has the chroma format, bit depth and scaling fields. Writer and parser
// must agree on this list, because a wrong answer shifts all the fields after it.
bool carriesChroma(int profile) {
    for (int p : {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135, 144})
        if (p == profile) return true;
    return false;
}

void writeHrd(BitWriter& w, uint64_t count) {
    // The count is stored minus one, so it must be at least 1; 0 would wrap around.
    w.ue(count - 1);
    w.u(4, 2);
    w.u(4, 3);
    // The written entries stop at 64 while the count field keeps the full value, so a huge count
    // cannot make the writer run on.
    for (uint64_t i = 0; i < count && i < 64; ++i) {
        w.ue(1000 + i);
        w.ue(2000 + i);
        // Alternates 0 and 1, so entry 1 has its flag set; the ffmpeg trace test looks for exactly
        // that.
        w.u(1, i & 1);
    }
    w.u(5, 23);
    w.u(5, 23);
    w.u(5, 23);
    w.u(5, 24);
}

// Writes the fields in stream order. None of them carries a marker of its own, so the reader finds
// the size only if it measures each field before it correctly.
Bytes spsUnit(const Sps& s) {
    BitWriter w;
    w.u(8, static_cast<uint64_t>(s.profile));
    w.u(8, 0);
    w.u(8, static_cast<uint64_t>(s.level));
    w.ue(s.id);
    if (carriesChroma(s.profile)) {
        w.ue(s.chroma);
        // Exists only with chroma format 3; written in other formats it would shift the rest by
        // one bit.
        if (s.chroma == 3) w.u(1, static_cast<uint64_t>(s.separatePlanes));
        w.ue(0);
        w.ue(0);
        w.u(1, 0);
        w.u(1, s.scaling);
        if (s.scaling) {
            // 4:4:4 has four more 8x8 lists than the other formats, 12 instead of 8.
            const int lists = s.chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                w.u(1, 1);
                // The first six lists are 4x4 with 16 entries, the others 8x8 with 64.
                const int size = i < 6 ? 16 : 64;
                // The running scale starts at 8 and goes 13, 11, 9, 14, 12, 10 and so on, never
                // reaching 0. A scale of 0 would end the list early for the reader, and the deltas
                // written after it would be taken for later fields.
                for (int j = 0; j < size; ++j) w.se(j % 3 == 0 ? 5 : -2);
            }
        }
    }
    w.ue(0);  // log2_max_frame_num_minus4
    w.ue(s.pocType);
    if (s.pocType == 0) {
        w.ue(2);
    } else if (s.pocType == 1) {
        w.u(1, 0);
        w.se(-3);
        w.se(7);
        w.ue(s.cycle);
        // Stops at 300 entries, so a count of 2^32 - 1 can be announced without being written out.
        // The values start at -100 and pass through 0, which exercises both signs.
        for (uint64_t i = 0; i < s.cycle && i < 300; ++i) w.se(static_cast<int64_t>(i) - 100);
    }
    w.ue(1);  // max_num_ref_frames
    w.u(1, 0);
    // The long form makes a code with more leading zeros than a 32-bit value can have, which `ue`
    // is not used for.
    if (s.hugeWidthPrefix > 0) w.longCode(s.hugeWidthPrefix, 12345);
    else w.ue(s.widthMbs);
    // Leaves without the stop bit, so that nothing after the width can be taken for a height.
    if (s.truncateBeforeCrop) return nal({0x67}, w.bytes());  // the height reads past the end
    w.ue(s.heightUnits);
    w.u(1, static_cast<uint64_t>(s.frameMbsOnly));
    // This flag is present only when frames may be field coded.
    if (!s.frameMbsOnly) w.u(1, 1);
    w.u(1, 1);  // direct_8x8_inference_flag
    // Derived from the offsets: four zeros write the flag as 0 and no offsets at all.
    bool cropping = s.crop[0] || s.crop[1] || s.crop[2] || s.crop[3];
    w.u(1, cropping);
    if (cropping)
        for (uint64_t c : s.crop) w.ue(c);
    w.u(1, s.vui);
    if (s.vui) {
        w.u(1, 1);  // aspect ratio: extended SAR
        // 255 announces an explicit aspect ratio, so two 16-bit values must follow, here 4:3.
        w.u(8, 255);
        w.u(16, 4);
        w.u(16, 3);
        w.u(1, 1);  // overscan
        w.u(1, 0);
        w.u(1, 1);  // video signal type with colour description
        w.u(3, 5);
        w.u(1, 0);
        w.u(1, 1);
        w.u(8, 1);
        w.u(8, 1);
        w.u(8, 1);
        w.u(1, 1);  // chroma location
        w.ue(1);
        w.ue(1);
        w.u(1, 1);  // timing
        w.u(32, 1);
        w.u(32, 50);
        w.u(1, 1);
        w.u(1, 1);  // NAL HRD
        // Both HRD blocks get the same count, so a case with too many entries already stops the
        // reader in this first one.
        writeHrd(w, s.cpbCount);
        w.u(1, 1);  // VCL HRD
        writeHrd(w, s.cpbCount);
        // Present only when at least one of the HRD blocks is, which holds here as both are
        // written.
        w.u(1, 0);  // low_delay_hrd_flag
        w.u(1, 0);  // pic_struct_present_flag
        w.u(1, 1);  // bitstream restriction
        w.u(1, 1);
        w.ue(0);
        w.ue(0);
        w.ue(16);
        w.ue(16);
        w.ue(0);
        // The last VUI field. The ffmpeg trace test checks its value, which comes out right only
        // if the whole VUI before it has the proper length.
        w.ue(1);
    }
    w.trailing();
    return nal({0x67}, w.bytes());
}

struct SpsCase {
    const char* name;
    Sps sps;
    Size expected;
};

// Starts from the defaults and applies the edits in order, so a table row states only what makes
// its case special. The edits are function pointers, so the lambdas must not capture.
Sps sps(std::initializer_list<void (*)(Sps&)> edits) {
    Sps s;
    for (auto edit : edits) edit(s);
    return s;
}

// The failing rows lie just past a limit or far beyond it. CropLeavesNothing has 2 * 16 = 32
// pixels and cuts 16 * 2 = 32 of them. WiderThanAnyPicture asks for 4097 macroblocks, 65552
// pixels. HugeWidthCode would overflow 32 bits when multiplied by 16. OffsetCycleBeyond255 is the
// neighbour of the accepted row with 255 offsets.
const SpsCase kSpsCases[] = {
    {"Progressive1080CropsFourChromaRows",
     sps({[](Sps& s) { s.widthMbs = 119; s.heightUnits = 67; s.crop[3] = 4; }}), {1, 1920, 1080}},
    {"FieldCoded1080CropsInFieldPairs",  // 34 map units of 32 lines; the standard's crop unit is 4
     sps({[](Sps& s) { s.widthMbs = 119; s.heightUnits = 33; s.frameMbsOnly = 0; s.crop[3] = 2; }}), {1, 1920, 1080}},
    {"AllCropSides",
     sps({[](Sps& s) { s.widthMbs = 43; s.heightUnits = 35; s.crop[0] = 1; s.crop[1] = 3; s.crop[2] = 2; s.crop[3] = 4; }}),
     {1, 696, 564}},
    {"PocType1WithOffsetsAndFullVui",
     sps({[](Sps& s) { s.pocType = 1; s.cycle = 3; s.vui = true; s.cpbCount = 2; s.widthMbs = 39; s.heightUnits = 29; }}),
     {1, 640, 480}},
    {"PocType1With255Offsets",
     sps({[](Sps& s) { s.pocType = 1; s.cycle = 255; s.widthMbs = 21; s.heightUnits = 17; }}), {1, 352, 288}},
    {"HighProfileScalingLists",
     sps({[](Sps& s) { s.profile = 100; s.scaling = true; s.widthMbs = 79; s.heightUnits = 44; }}), {1, 1280, 720}},
    {"High444TwelveScalingListsAndUnitCrop",
     sps({[](Sps& s) { s.profile = 244; s.chroma = 3; s.scaling = true; s.widthMbs = 20; s.heightUnits = 11; s.crop[1] = 14; s.crop[3] = 10; }}),
     {1, 322, 182}},
    {"SeparateColourPlanesCropInLumaUnits",
     sps({[](Sps& s) { s.profile = 244; s.chroma = 3; s.separatePlanes = 1; s.widthMbs = 20; s.heightUnits = 11; s.crop[1] = 14; }}),
     {1, 322, 192}},
    {"High422CropsWholeRows",
     sps({[](Sps& s) { s.profile = 122; s.chroma = 2; s.widthMbs = 20; s.heightUnits = 11; s.crop[1] = 7; s.crop[3] = 10; }}),
     {1, 322, 182}},
    {"Monochrome",
     sps({[](Sps& s) { s.profile = 100; s.chroma = 0; s.widthMbs = 9; s.heightUnits = 9; s.crop[1] = 3; }}), {1, 157, 160}},
    {"ManyHrdEntriesKeepTheSize",  // beyond the 32 the record holds: the VUI stops, the size stays
     sps({[](Sps& s) { s.vui = true; s.cpbCount = 40; s.widthMbs = 19; s.heightUnits = 14; }}), {1, 320, 240}},
    {"ProfileAndLevelZeroNeedEmulationPrevention",
     sps({[](Sps& s) { s.profile = 0; s.level = 0; s.widthMbs = 10; s.heightUnits = 8; }}), {1, 176, 144}},
    {"TruncatedBeforeCropping", sps({[](Sps& s) { s.truncateBeforeCrop = true; s.widthMbs = 10; }}), {0, -1, -1}},
    {"HugeWidthCode", sps({[](Sps& s) { s.widthMbs = 0xFFFFFFFEull; }}), {0, -1, -1}},
    {"CodeLongerThan32Bits", sps({[](Sps& s) { s.hugeWidthPrefix = 40; }}), {0, -1, -1}},
    {"WiderThanAnyPicture", sps({[](Sps& s) { s.widthMbs = 4096; }}), {0, -1, -1}},
    {"CropLeavesNothing", sps({[](Sps& s) { s.widthMbs = 1; s.crop[1] = 16; }}), {0, -1, -1}},
    {"HugeCrop", sps({[](Sps& s) { s.widthMbs = 10; s.crop[0] = 0xFFFFFFFFull; }}), {0, -1, -1}},
    {"OffsetCycleBeyond255", sps({[](Sps& s) { s.pocType = 1; s.cycle = 256; }}), {0, -1, -1}},
    {"SpsIdBeyond31", sps({[](Sps& s) { s.id = 32; }}), {0, -1, -1}},
    {"ChromaFormatBeyond3", sps({[](Sps& s) { s.profile = 100; s.chroma = 4; }}), {0, -1, -1}},
};

class H264HandMadeSps : public ::testing::TestWithParam<SpsCase> {};

TEST_P(H264HandMadeSps, Size) {
    const SpsCase& c = GetParam();
    Size got = spsSize(annexB({spsUnit(c.sps)}));
    // The result comes first, but the size is compared in failing cases too, where it must still
    // be -1.
    EXPECT_EQ(got.result, c.expected.result);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
}

INSTANTIATE_TEST_SUITE_P(Cases, H264HandMadeSps, ::testing::ValuesIn(kSpsCases),
                         [](const auto& info) { return std::string(info.param.name); });

Sps sizeOnly(uint64_t widthMbs, uint64_t heightUnits) {
    Sps s;
    s.widthMbs = widthMbs;
    s.heightUnits = heightUnits;
    return s;
}

TEST(H264SpsDimension, HandMadeUnitsAreStandardConformantForFfmpeg) {
    // ffmpeg's own header reader agrees with the writer of the table above.
    Sps s = sizeOnly(43, 35);
    s.profile = 100;
    s.scaling = true;
    s.pocType = 1;
    s.cycle = 3;
    s.vui = true;
    s.cpbCount = 2;
    // Three units on the right remove 6 pixels, which gives the 698 checked at the end.
    s.crop[1] = 3;
    Bytes stream = annexB({spsUnit(s)});
    std::string path = decode_test::tempDir() + "/handmade_sps.264";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(stream.data(), 1, stream.size(), f);
    std::fclose(f);
    // The trace_headers filter makes ffmpeg log each header field it parses, with its name and
    // value, while the stream is only copied.
    std::string trace = decode_test::run("ffmpeg -hide_banner -i " + path + " -c copy -bsf:v trace_headers -f null -", true);
    // Finds the first line with the name between spaces, so a longer name containing it does not
    // match, and returns what follows "= " on that line. A line ending in "= 3" gives "3".
    auto field = [&trace](const std::string& name) {
        auto at = trace.find(" " + name + " ");
        // Returned as a value, so a field that is absent fails the comparison with a readable
        // message.
        if (at == std::string::npos) return std::string("missing");
        auto end = trace.find('\n', at);
        return trace.substr(trace.rfind('=', end) + 2, end - trace.rfind('=', end) - 2);
    };
    // The fields checked lie further and further into the unit. A wrong length anywhere before
    // them would shift the bits and change or lose them.
    EXPECT_EQ(field("frame_crop_right_offset"), "3") << trace;
    EXPECT_EQ(field("cbr_flag[1]"), "1");
    EXPECT_EQ(field("max_dec_frame_buffering"), "1");
    EXPECT_EQ(field("rbsp_stop_one_bit"), "1");
    EXPECT_EQ(spsSize(stream).width, 698);
}

TEST(H264SpsDimension, FindsTheSpsBehindOtherUnitsAndShortStartCodes) {
    Bytes aud = {0x09, 0xF0};
    Bytes sei = {0x06, 0x05, 0x01, 0x00, 0x80};
    Bytes sps = spsUnit(sizeOnly(21, 17));
    // The SPS is third, behind three-byte start codes, and the next start code has four bytes. The
    // reader has to skip units by type and end the SPS where the PPS begins.
    Bytes stream = Bytes{0, 0, 1} + aud + Bytes{0, 0, 1} + sei + Bytes{0, 0, 1} + sps + Bytes{0, 0, 0, 1, 0x68, 0xCE};
    Size got = spsSize(stream);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.width, 352);
    EXPECT_EQ(got.height, 288);
}

// The first SPS breaks off after its width. The search must go on to the second and report 22 * 16
// = 352, not the first one's 176.
TEST(H264SpsDimension, SkipsAnUnusableSpsForTheNextOne) {
    Sps broken = sizeOnly(10, 8);
    broken.truncateBeforeCrop = true;
    Size got = spsSize(annexB({spsUnit(broken), spsUnit(sizeOnly(21, 17))}));
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.width, 352);
}

TEST(H264SpsDimension, NothingForBuffersWithoutAnSps) {
    // Covers no start code, a start code with nothing behind it, an SPS cut after its header or
    // profile byte, and streams with other unit types only. With the exact-size copy in `spsSize`,
    // a read past any of these ends is noticed.
    const Bytes cases[] = {
        {},
        {0},
        {0, 0, 1},
        {0, 0, 0, 1},
        {0, 0, 0, 1, 0x67},  // the SPS header at the very end
        {0, 0, 1, 0x67, 0x4D},
        annexB({{0x68, 0xCE, 0x38, 0x80}, {0x65, 0x88, 0x84}}),
        Bytes(200, 0x00),
        Bytes(200, 0xFF),
    };
    for (const Bytes& b : cases) {
        Size got = spsSize(b);
        EXPECT_EQ(got.result, 0) << b.size() << " bytes";
        EXPECT_EQ(got.width, -1);
    }
}

TEST(H264SpsDimension, LongOffsetCycleIsReadQuickly) {
    // A code for 2^32 - 1 entries must end the parse rather than loop over them.
    Sps s;
    s.pocType = 1;
    // The writer puts out 300 offsets at most, so the unit is short while its count claims over
    // four thousand million.
    s.cycle = 0xFFFFFFFFull;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(spsSize(annexB({spsUnit(s)})).result, 0);
    // The limit is generous on purpose: a parser that refuses the count needs hardly any time,
    // while one that loops over it would take far longer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// ---- Bit reader ----------------------------------------------------------------------------

TEST(H264BitReader, ReadsCodesAndReadsZerosPastTheEnd) {
    BitWriter w;
    w.u(3, 5);
    w.ue(0);
    w.ue(6);
    w.se(-4);
    w.se(3);
    // The largest value with 31 leading zeros: the code stores the value plus one, 0xFFFFFFFF,
    // which just fits in 32 bits.
    w.ue(0xFFFFFFFEull);
    Bytes b = w.bytes();
    h264_bitreader br;
    h264_bitreader_init(&br, b.data(), b.size());
    EXPECT_EQ(h264_read_u(&br, 3), 5u);
    EXPECT_EQ(h264_read_ue(&br), 0u);
    EXPECT_EQ(h264_read_ue(&br), 6u);
    EXPECT_EQ(h264_read_se(&br), -4);
    EXPECT_EQ(h264_read_se(&br), 3);
    EXPECT_EQ(h264_read_ue(&br), 0xFFFFFFFEu);
    // Reading the last code to its final bit must not count as an overrun yet.
    EXPECT_FALSE(br.overrun);
    // The codes take 3 + 1 + 5 + 7 + 5 + 63 = 84 bits, so four padding bits remain in the eleventh
    // byte. Skipping them puts the reader exactly at the end.
    h264_skip_to_byte(&br);
    EXPECT_EQ(h264_read_u(&br, 32), 0u);
    EXPECT_TRUE(br.overrun);
    // The position stays at the end and does not move past it, however many bits are asked for.
    EXPECT_EQ(br.p, br.end);
    // A prefix of zeros running off the end ends at 32 and reads all-ones.
    h264_bitreader_init(&br, nullptr, 0);
    EXPECT_EQ(h264_read_ue(&br), 0xFFFFFFFFu);
    EXPECT_TRUE(br.overrun);
    Bytes zeros(8, 0);
    // 64 zero bits, so here the prefix is stopped by its limit of 32 and not by the end of the
    // data.
    h264_bitreader_init(&br, zeros.data(), zeros.size());
    EXPECT_EQ(h264_read_ue(&br), 0xFFFFFFFFu);
    h264_bitreader_init(&br, zeros.data(), zeros.size());
    // The same all-ones code would map to +2^31, one more than an int32_t holds, so the result is
    // held at INT32_MAX.
    EXPECT_EQ(h264_read_se(&br), INT32_MAX);
}

TEST(H264Unescape, DropsPreventionBytesAndStopsAtAStartCode) {
    // A 3 is dropped only after two zeros, at the very end of the input too, while a 3 after a
    // single zero stays. In the third case the copy stops at 00 00 01 but has already put out the
    // two zeros that belong to it.
    struct Case {
        Bytes in, out;
    } cases[] = {
        {{0x11, 0, 0, 3, 1, 0x22}, {0x11, 0, 0, 1, 0x22}},
        {{0, 0, 3, 0, 0, 3}, {0, 0, 0, 0}},
        {{0x11, 0, 0, 1, 0x22}, {0x11, 0, 0}},
        {{0, 3, 0, 3}, {0, 3, 0, 3}},
    };
    for (const Case& c : cases) {
        // The input size is enough for the output, because unescaping only removes bytes; the
        // returned length then trims it.
        Bytes out(c.in.size());
        out.resize(h264_unescape_nal(c.in.data(), c.in.size(), out.data()));
        EXPECT_EQ(out, c.out);
    }
}

// ---- MPEG-4 VOL ----------------------------------------------------------------------------

const EncodedCase kMpeg4Streams[] = {
    {"mpeg4_176x144", "176x144", "-c:v mpeg4"},
    {"mpeg4_704x576", "704x576", "-c:v mpeg4"},
    {"mpeg4_wide_par_720x480", "720x480", "-c:v mpeg4 -aspect 16:9"},
    {"mpeg4_odd_size_322x178", "322x178", "-c:v mpeg4"},
    {"xvid_352x288", "352x288", "-c:v libxvid"},
    {"xvid_vbv_640x480", "640x480", "-c:v libxvid -b:v 800k -maxrate 1M -bufsize 2M"},
};

class Mpeg4EncodedSize : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(Mpeg4EncodedSize, FirstVolGivesTheSizeFfprobeReports) {
    const EncodedCase& c = GetParam();
    const Stream& s = stream(std::string("vol_") + c.name + ".m4v", c.size, 2, std::string(c.args) + " -f m4v", 1);
    ASSERT_FALSE(s.units.empty());
    ASSERT_GT(s.width, 0);
    // As with H.264, the first unit alone must contain the layer header.
    Size got = volSize(s.units[0].data);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.width, s.width);
    EXPECT_EQ(got.height, s.height);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg4EncodedSize, ::testing::ValuesIn(kMpeg4Streams),
                         [](const auto& info) { return std::string(info.param.name); });

struct Vol {
    int shape = 0;
    int verid = 0;  // 0: no object layer identifier
    bool extendedPar = false;
    bool vbv = false;
    // Ticks per second. With fixedRate it also sets the bit length of the increment that follows.
    uint32_t resolution = 25;
    bool fixedRate = false;
    int width = 704, height = 576;
};

// Writes the fields in stream order, as `spsUnit` does. The optional parts in front of the size
// change its bit position, which is what the cases use to test the reader.
Bytes volUnit(const Vol& v) {
    BitWriter w;
    w.u(1, 0);
    w.u(8, 1);
    w.u(1, v.verid != 0);
    if (v.verid) {
        w.u(4, static_cast<uint64_t>(v.verid));
        w.u(3, 1);
    }
    // 15 announces an explicit pixel aspect ratio, here 12:11 in two bytes; other codes have
    // nothing after them.
    w.u(4, v.extendedPar ? 15 : 1);
    if (v.extendedPar) {
        w.u(8, 12);
        w.u(8, 11);
    }
    w.u(1, v.vbv);
    if (v.vbv) {
        w.u(2, 1);
        w.u(1, 1);
        w.u(1, 1);
        // The one-bit entries are marker bits and must be 1. The others take the low bits of
        // 0x155, so 3 bits give 5. The block is 79 bits long, which moves the size off any byte
        // boundary.
        for (int bits : {15, 1, 15, 1, 15, 1, 3, 11, 1, 15, 1}) w.u(bits, bits == 1 ? 1 : 0x155 & ((1u << bits) - 1));
    }
    w.u(2, static_cast<uint64_t>(v.shape));
    // The extension exists only for grayscale layers whose version is not 1; without an identifier
    // the version counts as 1, so nothing is written.
    if (v.shape == 3 && v.verid != 0 && v.verid != 1) w.u(4, 0);
    w.u(1, 1);
    w.u(16, v.resolution);
    w.u(1, 1);
    w.u(1, v.fixedRate);
    if (v.fixedRate) {
        // The smallest length, at least 1, with 2^bits >= resolution: 25 gives 5, 30000 gives 15
        // because 2^14 = 16384 is too small, and both 0 and 1 give 1.
        int bits = 1;
        while ((1u << bits) < v.resolution) ++bits;
        w.u(bits, (1u << bits) - 1);  // all ones: a misread length shifts the size
    }
    // Only rectangular layers carry a size. The marker bits around the two 13-bit numbers are part
    // of the syntax and must be 1.
    if (v.shape == 0) {
        w.u(1, 1);
        w.u(13, static_cast<uint64_t>(v.width));
        w.u(1, 1);
        w.u(13, static_cast<uint64_t>(v.height));
        w.u(1, 1);
    }
    w.trailing();
    // 0x20 is the first of the layer start codes, which run to 0x2F; the cases replace this byte
    // to test both sides of the upper limit.
    return Bytes{0, 0, 1, 0x20} + w.bytes();
}

// The counterpart of `sps` for layers: the defaults plus the edits, applied in order.
Vol vol(std::initializer_list<void (*)(Vol&)> edits) {
    Vol v;
    for (auto edit : edits) edit(v);
    return v;
}

TEST(Mpeg4VolDimension, HandMadeLayers) {
    // Each stream is built when the table is. Rows joining two layers check that one without a
    // rectangular size is passed over, while the same kind of layer alone gives no result.
    struct Case {
        const char* name;
        Bytes stream;
        Size expected;
    } cases[] = {
        {"plain", volUnit(Vol{}), {1, 704, 576}},
        {"identifier, PAR and VBV", volUnit(vol({[](Vol& v) { v.verid = 2; v.extendedPar = true; v.vbv = true; }})),
         {1, 704, 576}},
        {"fixed rate 30000: 15-bit increment",
         volUnit(vol({[](Vol& v) { v.fixedRate = true; v.resolution = 30000; v.width = 352; v.height = 240; }})),
         {1, 352, 240}},
        {"fixed rate 1: one-bit increment", volUnit(vol({[](Vol& v) { v.fixedRate = true; v.resolution = 1; }})),
         {1, 704, 576}},
        {"fixed rate 0", volUnit(vol({[](Vol& v) { v.fixedRate = true; v.resolution = 0; v.width = 320; }})),
         {1, 320, 576}},
        {"binary shape, then rectangular",
         volUnit(vol({[](Vol& v) { v.shape = 1; }})) + volUnit(vol({[](Vol& v) { v.width = 720; v.height = 480; }})),
         {1, 720, 480}},
        {"grayscale shape with extension, then rectangular",
         volUnit(vol({[](Vol& v) { v.shape = 3; v.verid = 2; }})) + volUnit(Vol{}), {1, 704, 576}},
        {"after a visual object sequence header",
         Bytes{0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0} + volUnit(vol({[](Vol& v) { v.width = 176; v.height = 144; }})),
         {1, 176, 144}},
        {"start code 0x2F", [] { Bytes b = volUnit(Vol{}); b[3] = 0x2F; return b; }(), {1, 704, 576}},
        {"only a non-rectangular layer", volUnit(vol({[](Vol& v) { v.shape = 2; }})), {0, -1, -1}},
        {"start code 0x30 is not a layer", [] { Bytes b = volUnit(Vol{}); b[3] = 0x30; return b; }(), {0, -1, -1}},
        {"layer cut before its height", [] { Bytes b = volUnit(Vol{}); b.resize(b.size() - 3); return b; }(), {0, -1, -1}},
        {"start code at the end", Bytes{0x12, 0x34, 0, 0, 1, 0x20}, {0, -1, -1}},
        {"empty", Bytes{}, {0, -1, -1}},
        {"three bytes", Bytes{0, 0, 1}, {0, -1, -1}},
    };
    for (const Case& c : cases) {
        Size got = volSize(c.stream);
        // The rows share one test, so the name in the message is what tells them apart, and a
        // failing row does not stop the later ones.
        EXPECT_EQ(got.result, c.expected.result) << c.name;
        EXPECT_EQ(got.width, c.expected.width) << c.name;
        EXPECT_EQ(got.height, c.expected.height) << c.name;
    }
}

}  // namespace
