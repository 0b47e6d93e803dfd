// Decoder slots against ffmpeg's own decoding and conversion of clips it made at test time.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "compat/Log.h"
#include "decode/decoder_lib.h"
#include "tests/decode/DecodeTestSupport.h"

namespace {

using decode_test::Clip;

// One output format the slots can write. ffmpegName serves twice: as the pixel format of the
// reference conversion and as the tail of the parameterized test name, so it has to stay within
// letters, digits and underscores, which is what GoogleTest accepts there.
struct Format {
    int code;
    const char* ffmpegName;
    int bytesPerPixel;
};
constexpr Format kFormats[] = {
    {kOutputRgb24, "rgb24", 3},     {kOutputBgr24, "bgr24", 3},       {kOutputBgra, "bgra", 4},
    {kOutputRgba, "rgba", 4},       {kOutputRgb565, "rgb565le", 2},   {kOutputBgr565, "bgr565le", 2},
    {kOutputRgb555, "rgb555le", 2}, {kOutputBgr555, "bgr555le", 2},
};

// Ties the flags given to Decoder_DecodeFrame to the two flips that `oriented` must apply to
// ffmpeg's top-down picture to get the expected bytes.
struct Orientation {
    int flags;
    bool bottomUp;
    bool mirrored;
    const char* name;
};
// The last two rows set two bits at once to pin which one counts: 0x18 must give the same layout
// as plain 0x10, with no mirroring, and 0x28 the same layout as plain 0x20.
constexpr Orientation kOrientations[] = {
    {0x50, false, false, "direct top-down (0x50)"},
    {0x10, false, false, "direct top-down (0x10)"},
    {0x00, true, false, "bottom-up (0x00)"},
    {0x40, true, false, "bottom-up with drain (0x40)"},
    {0x20, true, true, "turned 180 degrees (0x20)"},
    {0x08, false, true, "mirrored (0x08)"},
    {0x18, false, false, "0x10 wins over 0x08"},
    {0x28, true, true, "0x20 wins over 0x08"},
};

int decoderType(const Clip& c) { return decode_tool::decoderTypeFor(c.streamType); }

using decode_test::ffmpegPictures;

// A top-down picture laid out as an orientation asks.
std::vector<uint8_t> oriented(const std::vector<uint8_t>& top, int width, int height, int bpp, bool bottomUp,
                              bool mirrored) {
    // The input must hold exactly width * height * bpp bytes without row padding, since both
    // buffers are addressed by the same packed row length.
    std::vector<uint8_t> out(top.size());
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(bpp);
    for (int y = 0; y < height; ++y) {
        // With height 4 and bottomUp, output rows 0, 1, 2, 3 are taken from source rows 3, 2, 1,
        // 0.
        const uint8_t* from = &top[static_cast<size_t>(bottomUp ? height - 1 - y : y) * row];
        uint8_t* to = &out[static_cast<size_t>(y) * row];
        // Mirroring reverses whole pixels, not bytes: with width 4, output pixel 0 is source pixel
        // 3, and its bpp bytes keep their order. Reversing bytes would swap the colour channels as
        // well.
        for (int x = 0; x < width; ++x)
            std::memcpy(to + static_cast<size_t>(x) * bpp,
                        from + static_cast<size_t>(mirrored ? width - 1 - x : x) * bpp, static_cast<size_t>(bpp));
    }
    return out;
}

// Decodes every buffer through a slot; returns the pictures written.
struct Decoded {
    // Holds an entry only for a buffer that returned kDecodeWritten, so an index here matches a
    // buffer index only when each earlier buffer gave a picture. Callers compare the count first.
    std::vector<std::vector<uint8_t>> pictures;
    // One entry per buffer, in input order, whatever the outcome.
    std::vector<int> results;
    // The size reported by the latest call that set it; 0 if none did.
    int width = 0, height = 0;
};
// The caller opens the slot beforehand and closes it afterwards. The slot is left open here, so a
// test can call this several times on one decoder or mix it with direct calls.
Decoded decodeAll(int slot, const std::vector<std::vector<uint8_t>>& buffers, int flags, size_t pictureBytes,
                  int wantedWidth = 0, int wantedHeight = 0) {
    Decoded d;
    for (const auto& b : buffers) {
        // A new buffer for each call, filled with 0xAB, so that a byte the decoder leaves
        // unwritten differs from the reference instead of showing the right value left by an
        // earlier picture.
        std::vector<uint8_t> out(pictureBytes, 0xAB);
        int ret = Decoder_DecodeFrame(slot, b.data(), static_cast<int32_t>(b.size()), wantedWidth, wantedHeight, flags,
                                      &d.width, &d.height, out.data(), static_cast<int64_t>(out.size()));
        d.results.push_back(ret);
        if (ret == kDecodeWritten) d.pictures.push_back(std::move(out));
    }
    return d;
}

// Gives one buffer per unit, the form `decodeAll` takes, for tests that feed a clip unchanged.
std::vector<std::vector<uint8_t>> buffersOf(const Clip& c) {
    std::vector<std::vector<uint8_t>> b;
    for (const auto& u : c.units) b.push_back(u.data);
    return b;
}

// --- Every codec into every output format and orientation.

struct OutputCase {
    std::string codec;
    Format format;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would be shown as a dump of raw bytes.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.codec << " into " << c.format.ffmpegName; }

class DecoderOutput : public testing::TestWithParam<OutputCase> {};

// ffmpeg converts the clip once per format, and the picture expected for each orientation is
// derived from that by `oriented`. The slot is opened and closed once per orientation, so each
// pass starts at the first unit with a new decoder.
TEST_P(DecoderOutput, MatchesFfmpegInEveryOrientation) {
    const OutputCase& p = GetParam();
    const Clip& c = decode_test::clip(p.codec);
    ASSERT_FALSE(c.units.empty());
    const int bpp = p.format.bytesPerPixel;
    auto reference = ffmpegPictures(c.path, p.format.ffmpegName, c.width, c.height, bpp);
    // The comparison by index below relies on one picture per unit.
    ASSERT_EQ(reference.size(), c.units.size());
    const size_t bytes = reference[0].size();
    int exact = 0, total = 0;
    for (const Orientation& o : kOrientations) {
        SCOPED_TRACE(o.name);
        const int slot = 3;
        ASSERT_EQ(Decoder_Init(slot, decoderType(c), p.format.code, 1), 1);
        Decoded d = decodeAll(slot, buffersOf(c), o.flags, bytes);
        // Closed before the assertions that follow, because a failing ASSERT leaves the test at
        // once and would otherwise leave the slot open.
        EXPECT_EQ(Decoder_UnInit(slot), 1);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        // Must stop the test rather than just report, since the loop below indexes d.pictures by
        // the reference count.
        ASSERT_EQ(d.pictures.size(), reference.size());
        for (size_t i = 0; i < reference.size(); ++i) {
            auto expected = oriented(reference[i], c.width, c.height, bpp, o.bottomUp, o.mirrored);
            double db = decode_test::psnr(d.pictures[i], expected, p.format.code);
            // The decoder's colour conversion may differ slightly from ffmpeg's, so a PSNR of 45
            // dB is enough here; equal bytes are not demanded.
            EXPECT_GE(db, 45.0) << "picture " << i;
            // PSNR is infinite when there is no error at all, so this counts the pictures that
            // match byte for byte.
            exact += std::isinf(db) ? 1 : 0;
            ++total;
        }
    }
    // These counts go to the test report only and do not decide whether the test passes.
    RecordProperty("exact_pictures", exact);
    RecordProperty("pictures", total);
}

// Four codecs times the eight rows of kFormats gives 32 cases, and each one runs through the whole
// of kOrientations. A row added to kFormats is picked up here by itself.
std::vector<OutputCase> outputCases() {
    std::vector<OutputCase> cases;
    for (const char* codec : {"h264", "h265", "mpeg4", "mjpeg"})
        for (const Format& f : kFormats) cases.push_back({codec, f});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllCodecsAndFormats, DecoderOutput, testing::ValuesIn(outputCases()),
                         [](const testing::TestParamInfo<OutputCase>& info) {
                             // Gives names such as h264_rgb565le; the underscore is the only
                             // separator GoogleTest allows in them.
                             return info.param.codec + "_" + info.param.format.ffmpegName;
                         });

// A width that is not a multiple of 8 must be written whole by the direct top-down flag too.
TEST(DecoderSlot, TopDownWritesEveryColumnOfAnUnalignedWidth) {
    // 322 is 40 * 8 + 2, so a copy working in steps of 8 pixels would leave the last two columns
    // of each row unwritten.
    const Clip& c = decode_test::clip("h264", 322, 182, 3);
    ASSERT_FALSE(c.units.empty());
    auto reference = ffmpegPictures(c.path, "rgba", c.width, c.height, 4);
    ASSERT_EQ(reference.size(), c.units.size());
    ASSERT_EQ(Decoder_Init(5, kDecoderH264, kOutputRgba, 1), 1);
    Decoded d = decodeAll(5, buffersOf(c), 0x10, reference[0].size());
    EXPECT_EQ(Decoder_UnInit(5), 1);
    ASSERT_EQ(d.pictures.size(), reference.size());
    // Compared byte for byte: two missing columns out of 322 are a small part of the picture, and
    // here a single leftover 0xAB already fails.
    for (size_t i = 0; i < reference.size(); ++i) EXPECT_TRUE(d.pictures[i] == reference[i]) << "picture " << i;
}

TEST(DecoderSlot, WantedSizeScalesAndReportsTheSourceSize) {
    const Clip& c = decode_test::clip("h264");
    // Lets ffmpeg scale to the same 88 x 72 with its fast bilinear scaler, so that the two results
    // are close enough for the PSNR limit.
    auto reference = ffmpegPictures(c.path, "rgba", 88, 72, 4, "scale=88:72:flags=fast_bilinear");
    ASSERT_EQ(reference.size(), c.units.size());
    ASSERT_EQ(Decoder_Init(4, kDecoderH264, kOutputRgba, 1), 1);
    // Source size first, then 88 x 72: the buffers follow the wanted size, the reported size
    // stays the source size.
    std::vector<uint8_t> big(static_cast<size_t>(c.width) * c.height * 4);
    int w = 0, h = 0;
    // A wanted size of 0 x 0 means the source size, which is why the buffer is sized from the
    // clip.
    ASSERT_EQ(Decoder_DecodeFrame(4, c.units[0].data.data(), static_cast<int32_t>(c.units[0].data.size()), 0, 0, 0x50,
                                  &w, &h, big.data(), static_cast<int64_t>(big.size())),
              1);
    std::vector<std::vector<uint8_t>> rest;
    // Unit 0 has already gone through the slot, so the rest starts at unit 1 and picture i below
    // belongs to reference i + 1.
    for (size_t i = 1; i < c.units.size(); ++i) rest.push_back(c.units[i].data);
    // Each buffer has room for 88 * 72 * 4 = 25344 bytes only, so a picture written at any larger
    // size would not fit.
    Decoded d = decodeAll(4, rest, 0x50, reference[0].size(), 88, 72);
    EXPECT_EQ(Decoder_UnInit(4), 1);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    ASSERT_EQ(d.pictures.size(), reference.size() - 1);
    for (size_t i = 0; i < d.pictures.size(); ++i)
        EXPECT_GE(decode_test::psnr(d.pictures[i], reference[i + 1], kOutputRgba), 45.0) << "picture " << i + 1;
}

// --- Two fields in one buffer, and the 1088-row rule.

using decode_test::FieldClip;
using decode_test::fieldClip;

// Checks the clip rather than the decoder: the other field tests depend on the units at 2, 4, 6
// and 8 starting this way.
TEST(DecoderFields, SecondFieldStartsWithANonReferenceSlice) {
    const FieldClip& f = fieldClip();
    ASSERT_EQ(f.clip.units.size(), 9u);
    ASSERT_EQ(f.reference.size(), 9u);
    // A four-byte start code, then the NAL header 0x01: nal_ref_idc 0 and type 1, a slice of a
    // non-IDR picture that is not used for reference.
    const uint8_t header[] = {0, 0, 0, 1, 1};
    for (size_t i = 2; i < 9; i += 2) EXPECT_EQ(std::memcmp(f.clip.units[i].data.data(), header, 5), 0) << i;
}

// Expected pictures of the two-field buffers: rows of the first field and of the second,
// as `rowOf(t)` says: {field, row} for output row t.
template <class RowOf>
std::vector<uint8_t> fieldPicture(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second, int width,
                                  int height, RowOf rowOf) {
    // Three bytes per pixel: this helper works for RGB24 pictures only.
    const size_t row = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> out(row * static_cast<size_t>(height));
    for (int t = 0; t < height; ++t) {
        // rowOf may name a row only within the chosen source picture; nothing here checks the
        // range.
        auto [field, r] = rowOf(t);
        const auto& from = field == 0 ? first : second;
        std::memcpy(&out[static_cast<size_t>(t) * row], &from[static_cast<size_t>(r) * row], row);
    }
    return out;
}

// One flag combination and how the two fields of a buffer must then appear in the output.
struct FieldCase {
    int flags;
    bool lineDoubled;  // with 0x01: the first field shown on every row pair
    const char* name;
};

TEST(DecoderFields, InterleavedOrLineDoubledAsTheFlagsSay) {
    const FieldClip& f = fieldClip();
    ASSERT_EQ(f.buffers.size(), 5u);
    ASSERT_EQ(f.reference.size(), 9u);
    // Both cases expect full-height pictures. They differ in whether the second field is shown at
    // all.
    const FieldCase cases[] = {
        {0x14, false, "0x14: fields woven in the copy"},
        {0x55, true, "0x55: first field line-doubled"},
    };
    for (const FieldCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        ASSERT_EQ(Decoder_Init(5, kDecoderH264, kOutputRgb24, 1), 1);
        // Room for a full 176 x 144 RGB24 frame, 76032 bytes, although each field has only 72
        // rows.
        Decoded d = decodeAll(5, f.buffers, fc.flags, 176u * 144u * 3u);
        EXPECT_EQ(Decoder_UnInit(5), 1);
        EXPECT_EQ(d.width, 176);
        EXPECT_EQ(d.height, 144);  // twice the field height
        // Four pictures are expected from the five buffers. They are compared with references 0 to
        // 7 in pairs; reference 8 is not compared.
        ASSERT_EQ(d.pictures.size(), 4u);
        for (size_t k = 0; k < 4; ++k) {
            const auto& first = f.reference[2 * k];
            const auto& second = f.reference[2 * k + 1];
            // Woven, output rows 0, 1, 2, 3 come from first row 0, second row 0, first row 1,
            // second row 1. Line-doubled, they come from first rows 0, 0, 1, 1, and the second
            // field does not appear.
            auto expected = fieldPicture(first, second, 176, 144, [&](int t) {
                return fc.lineDoubled ? std::pair{0, t / 2} : std::pair{t % 2, t / 2};
            });
            EXPECT_GE(decode_test::psnr(d.pictures[k], expected, kOutputRgb24), 45.0) << "pair " << k;
        }
    }
}

TEST(DecoderFields, OnePictureWithFieldWorkIsWovenFromItsHalves) {
    const Clip c = decode_test::greyClip();
    ASSERT_FALSE(c.units.empty());
    auto reference = ffmpegPictures(c.path, "rgb24", c.width, c.height, 3);
    ASSERT_EQ(Decoder_Init(6, kDecoderH264, kOutputRgb24, 1), 1);
    Decoded d = decodeAll(6, buffersOf(c), 0x15, reference[0].size());
    EXPECT_EQ(Decoder_UnInit(6), 1);
    ASSERT_EQ(d.pictures.size(), reference.size());
    // Rounded up, so that an odd height gives its extra row to the upper half. With height 5, half
    // is 3: output rows 0, 2, 4 take source rows 0, 1, 2, and rows 1, 3 take source rows 3, 4.
    const int half = (c.height + 1) / 2;
    for (size_t i = 0; i < reference.size(); ++i) {
        // Both arguments are the same picture and the field number stays 0, so only the row order
        // changes.
        auto expected = fieldPicture(reference[i], reference[i], c.width, c.height,
                                     [&](int t) { return std::pair{0, t % 2 == 0 ? t / 2 : half + t / 2}; });
        EXPECT_GE(decode_test::psnr(d.pictures[i], expected, kOutputRgb24), 45.0) << i;
    }
}

// Two single-field calls use up the search for a second field. After them, even a buffer that does
// hold two fields has to be handled as one picture of field height.
TEST(DecoderFields, DetectionStopsAfterTwoFramesWithoutASecondField) {
    const FieldClip& f = fieldClip();
    ASSERT_EQ(f.clip.units.size(), 9u);
    const auto& u = f.clip.units;
    ASSERT_EQ(Decoder_Init(5, kDecoderH264, kOutputRgb24, 1), 1);
    std::vector<uint8_t> out(176u * 144u * 3u);
    int w = 0, h = 0;
    for (int i : {0, 1}) {
        int ret = Decoder_DecodeFrame(5, u[i].data.data(), static_cast<int32_t>(u[i].data.size()), 0, 0, 0x50, &w, &h,
                                      out.data(), static_cast<int64_t>(out.size()));
        // Written and no picture yet are both fine here; these calls only have to count as frames
        // without a second field.
        EXPECT_GE(ret, 0);
    }
    // B1 alone (its match is at position 0), then P4|B3 joined: no longer scanned.
    std::vector<uint8_t> joined = u[3].data;
    // The same kind of two-field buffer that the slot would split while it is still searching.
    joined.insert(joined.end(), u[4].data.begin(), u[4].data.end());
    // The cast gives both list elements one pointer type; &joined alone would be a pointer to
    // non-const and the element type could not be deduced.
    for (const std::vector<uint8_t>* b : {&u[2].data, static_cast<const std::vector<uint8_t>*>(&joined)}) {
        // Cleared so that the check below sees the height reported by this call and not by an
        // earlier one.
        h = 0;
        int ret = Decoder_DecodeFrame(5, b->data(), static_cast<int32_t>(b->size()), 0, 0, 0x50, &w, &h, out.data(),
                                      static_cast<int64_t>(out.size()));
        EXPECT_NE(ret, kDecodeNoSecondField);
        if (ret == kDecodeWritten) {
            // 72 is the height of a single field; 144 would mean that the slot had still joined
            // two.
            EXPECT_EQ(h, 72);
        }
    }
    EXPECT_EQ(Decoder_UnInit(5), 1);
}

TEST(DecoderFields, SecondFieldWithoutAPictureGivesMinus3AndTheSlotGoesOn) {
    const Clip& c = decode_test::clip("h264");
    ASSERT_EQ(Decoder_Init(8, kDecoderH264, kOutputRgba, 1), 1);
    // Twice the picture height, so the call cannot fail for lack of room before it reaches the
    // missing second field.
    std::vector<uint8_t> out(static_cast<size_t>(c.width) * c.height * 2 * 4, 0xAB);  // room for two fields
    std::vector<uint8_t> b = c.units[0].data;
    // A start code and the header of a non-reference slice with no slice data behind it: enough to
    // look like a second field, but with nothing to decode.
    const uint8_t emptyField[] = {0, 0, 0, 1, 1};
    b.insert(b.end(), emptyField, emptyField + 5);
    int w = 0, h = 0;
    EXPECT_EQ(Decoder_DecodeFrame(8, b.data(), static_cast<int32_t>(b.size()), 0, 0, 0x10, &w, &h, out.data(),
                                  static_cast<int64_t>(out.size())),
              kDecodeNoSecondField);
    // The next ordinary unit must decode as usual and at the plain clip height, so the failed pair
    // leaves no field state behind.
    EXPECT_EQ(Decoder_DecodeFrame(8, c.units[1].data.data(), static_cast<int32_t>(c.units[1].data.size()), 0, 0, 0x10,
                                  &w, &h, out.data(), static_cast<int64_t>(out.size())),
              kDecodeWritten);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(Decoder_UnInit(8), 1);
}

TEST(DecoderSlot, Height1088IsShownAs1080) {
    const Clip& c = decode_test::clip("h264", 64, 1088, 2);
    ASSERT_EQ(c.units.size(), 2u);
    // The reference keeps the top 1080 rows, so the eight rows dropped are those at the bottom.
    auto reference = ffmpegPictures(c.path, "rgba", 64, 1080, 4, "crop=64:1080:0:0");
    ASSERT_EQ(reference.size(), 2u);
    ASSERT_EQ(Decoder_Init(9, kDecoderH264, kOutputRgba, 1), 1);
    // Both passes use the same open slot, and the clip simply starts again. The bottom-up pass
    // also shows that the flip begins at row 1079; starting at row 1087 would shift the picture by
    // eight rows.
    for (int flags : {0x50, 0x00}) {
        Decoded d = decodeAll(9, buffersOf(c), flags, 64u * 1080u * 4u);  // exactly 1080 rows of room
        EXPECT_EQ(d.width, 64);
        EXPECT_EQ(d.height, 1080);
        ASSERT_EQ(d.pictures.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            auto expected = oriented(reference[i], 64, 1080, 4, flags == 0x00, false);
            EXPECT_GE(decode_test::psnr(d.pictures[i], expected, kOutputRgba), 45.0);
        }
    }
    EXPECT_EQ(Decoder_UnInit(9), 1);
}

TEST(DecoderSlot, UndersizedBufferIsRefusedAndUntouched) {
    const Clip& c = decode_test::clip("h264");
    const size_t needed = static_cast<size_t>(c.width) * c.height * 4;
    // Top-down, bottom-up and turned output all have to make the size check before writing.
    for (int flags : {0x50, 0x00, 0x20}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(Decoder_Init(10, kDecoderH264, kOutputRgba, 1), 1);
        // One byte short, the closest size that still has to be refused.
        std::vector<uint8_t> out(needed - 1, 0xAB);
        int w = 0, h = 0;
        EXPECT_EQ(Decoder_DecodeFrame(10, c.units[0].data.data(), static_cast<int32_t>(c.units[0].data.size()), 0, 0,
                                      flags, &w, &h, out.data(), static_cast<int64_t>(out.size())),
                  kDecodeBufferTooSmall);
        // The size is reported even on refusal, so a caller can learn from it how large a buffer
        // to provide.
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // An unchanged fill shows that not even a partial picture was written.
        EXPECT_EQ(out, std::vector<uint8_t>(needed - 1, 0xAB));
        // A wanted size larger than the buffer is refused too.
        std::vector<uint8_t> exact(needed);
        // The buffer fits the source size exactly, but twice the width needs twice the bytes, so
        // the check has to use the wanted size.
        EXPECT_EQ(Decoder_DecodeFrame(10, c.units[1].data.data(), static_cast<int32_t>(c.units[1].data.size()),
                                      c.width * 2, c.height, flags, &w, &h, exact.data(),
                                      static_cast<int64_t>(exact.size())),
                  kDecodeBufferTooSmall);
        EXPECT_EQ(Decoder_UnInit(10), 1);
    }
}

// --- Slot rules.

struct SlotRule {
    const char* name;
    // A plain function pointer; the lambdas in the table convert to it because they capture
    // nothing.
    int (*call)();
    int expected;
};

// Global because lambdas without captures cannot reach local buffers. It holds a start code and an
// IDR slice header; the remaining bytes are zero.
uint8_t gSomeBytes[16] = {0, 0, 0, 1, 0x65};
uint8_t gOut[64];

// The rows run in order and share slots, so their order matters. The refused Inits on slot 20 must
// leave it closed for the two rows that follow. Slot 255 is opened, given bad arguments, opened
// again without a close between, then closed twice, the second time with -1.
const SlotRule kSlotRules[] = {
    {"Init slot -1", [] { return Decoder_Init(-1, 2, 4, 1); }, kSlotOutOfRange},
    {"Init slot 256", [] { return Decoder_Init(256, 2, 4, 1); }, kSlotOutOfRange},
    {"UnInit slot -1", [] { return Decoder_UnInit(-1); }, kSlotOutOfRange},
    {"UnInit slot 256", [] { return Decoder_UnInit(256); }, kSlotOutOfRange},
    {"Decode slot -1", [] { return Decoder_DecodeFrame(-1, gSomeBytes, 16, 0, 0, 0x50, nullptr, nullptr, gOut, 64); },
     kSlotOutOfRange},
    {"Decode slot 256", [] { return Decoder_DecodeFrame(256, gSomeBytes, 16, 0, 0, 0x50, nullptr, nullptr, gOut, 64); },
     kSlotOutOfRange},
    {"Init type 0", [] { return Decoder_Init(20, 0, 4, 1); }, -1},
    {"Init type 5", [] { return Decoder_Init(20, 5, 4, 1); }, -1},
    {"Init format 0", [] { return Decoder_Init(20, 2, 0, 1); }, -1},
    {"Init format 9", [] { return Decoder_Init(20, 2, 9, 1); }, -1},
    {"Init format 10", [] { return Decoder_Init(20, 2, 10, 1); }, -1},
    {"slot stays closed: UnInit", [] { return Decoder_UnInit(20); }, -1},
    {"slot stays closed: Decode", [] { return Decoder_DecodeFrame(20, gSomeBytes, 16, 0, 0, 0x50, nullptr, nullptr, gOut, 64); },
     -1},
    {"Init slot 255", [] { return Decoder_Init(255, 1, 1, 2); }, 1},
    {"Decode without data", [] { return Decoder_DecodeFrame(255, nullptr, 16, 0, 0, 0x50, nullptr, nullptr, gOut, 64); },
     -1},
    {"Decode length 0", [] { return Decoder_DecodeFrame(255, gSomeBytes, 0, 0, 0, 0x50, nullptr, nullptr, gOut, 64); }, -1},
    {"Decode without output",
     [] { return Decoder_DecodeFrame(255, gSomeBytes, 16, 0, 0, 0x50, nullptr, nullptr, nullptr, 64); }, -1},
    {"Init an open slot afresh", [] { return Decoder_Init(255, 2, 4, 1); }, 1},
    {"UnInit slot 255", [] { return Decoder_UnInit(255); }, 1},
    {"UnInit twice", [] { return Decoder_UnInit(255); }, -1},
};

TEST(DecoderSlot, RulesTable) {
    // One loop in one test keeps the table order; separate tests could be filtered or shuffled and
    // would break the rows that build on earlier ones.
    for (const SlotRule& rule : kSlotRules) EXPECT_EQ(rule.call(), rule.expected) << rule.name;
}

TEST(DecoderSlot, AllSlotsOpenDecodeAndClose) {
    const Clip& c = decode_test::clip("h264");
    std::vector<uint8_t> out(static_cast<size_t>(c.width) * c.height * 4);
    // All slots are open at once before the first decode, so that slots sharing state by mistake
    // would disturb each other.
    for (int slot = 0; slot < kDecoderSlots; ++slot) ASSERT_EQ(Decoder_Init(slot, kDecoderH264, kOutputRgba, 1), 1);
    for (int slot = 0; slot < kDecoderSlots; ++slot) {
        // Bottom-up, so every slot sets up a buffer of its own too.
        int ret = Decoder_DecodeFrame(slot, c.units[0].data.data(), static_cast<int32_t>(c.units[0].data.size()), 0, 0,
                                      0x00, nullptr, nullptr, out.data(), static_cast<int64_t>(out.size()));
        // The size pointers were null, so this also shows that a caller may leave them out.
        EXPECT_EQ(ret, 1) << slot;
    }
    for (int slot = 0; slot < kDecoderSlots; ++slot) EXPECT_EQ(Decoder_UnInit(slot), 1) << slot;
    // A second pass after all are closed: each slot must now report that it is not open.
    for (int slot = 0; slot < kDecoderSlots; ++slot) EXPECT_EQ(Decoder_UnInit(slot), -1) << slot;
}

TEST(DecoderSlot, LogsItsEntryAndFfmpegMessages) {
    // Has to exist before Decoder_Init, or the entry line would not be captured.
    compat::LogCapture capture;
    ASSERT_EQ(Decoder_Init(11, kDecoderH264, kOutputRgba, 2), 1);
    // The text has the numeric codes, so it also pins kDecoderH264 to 2 and kOutputRgba to 4.
    EXPECT_TRUE(capture.contains("Decoder_Init in with slot:11, type:2, fmt:4, thrcnt:2"));
    // Starts like an IDR slice, but this decoder has seen no parameter sets, so FFmpeg has
    // something to complain about.
    std::vector<uint8_t> junk = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xff, 0xff, 0xff, 0xff, 0x12, 0x34};
    std::vector<uint8_t> out(64);
    int ret = Decoder_DecodeFrame(11, junk.data(), static_cast<int32_t>(junk.size()), 0, 0, 0x50, nullptr, nullptr,
                                  out.data(), static_cast<int64_t>(out.size()));
    // Either outcome will do, because this test is about the log.
    EXPECT_TRUE(ret == kDecodeRejected || ret == kDecodeNoPicture) << ret;
    EXPECT_TRUE(capture.contains("[FFMPEG] ")) << "decoder complaints go through the log";
    EXPECT_EQ(Decoder_UnInit(11), 1);
}

// Frames, closes and opens of one slot from two threads: each call sees the slot whole.
TEST(DecoderSlot, DecodeAndCloseFromTwoThreads) {
    const Clip& c = decode_test::clip("h264");
    const int slot = 12;
    ASSERT_EQ(Decoder_Init(slot, kDecoderH264, kOutputRgba, 1), 1);
    std::atomic<bool> stop{false};
    // Written by the decoder thread alone and read only after join, so it needs no lock.
    std::set<int> seen;
    std::thread decoder([&] {
        std::vector<uint8_t> out(static_cast<size_t>(c.width) * c.height * 4);
        // Ends after 300 frames at the latest, or as soon as the main thread has finished its
        // rounds.
        for (int i = 0; i < 300 && !stop; ++i) {
            const auto& u = c.units[static_cast<size_t>(i) % c.units.size()];
            seen.insert(Decoder_DecodeFrame(slot, u.data.data(), static_cast<int32_t>(u.data.size()), 0, 0,
                                            i % 2 ? 0x50 : 0x20, nullptr, nullptr, out.data(),
                                            static_cast<int64_t>(out.size())));
        }
    });
    // Each round closes and then opens, so the slot is open when the loop ends and the last UnInit
    // must return 1.
    for (int i = 0; i < 40; ++i) {
        Decoder_UnInit(slot);
        Decoder_Init(slot, kDecoderH264, kOutputRgba, 1);
    }
    stop = true;
    decoder.join();
    // A frame may meet the closed slot, which gives -1, or a new decoder in the middle of the
    // clip, so several results are allowed. Which of them occur depends on timing.
    for (int r : seen) EXPECT_TRUE(r == 1 || r == 0 || r == -1 || r == -2) << r;
    EXPECT_EQ(Decoder_UnInit(slot), 1);
}

}  // namespace
