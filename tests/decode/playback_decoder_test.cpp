// The playback decoder layer against ffmpeg's own decoding and fast-bilinear scaling of clips it
// made at test time; the family locks on a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/PlaybackInternal.h"
#include "decode/playback_codecs.h"
#include "tests/decode/DecodeTestSupport.h"

namespace {

using decode_test::Clip;

// With keep set, a picture takes the shape 352 : 240 unless its size has one of its own: 320 * 240
// / 352 = 218.18 gives 218 rows. When the height is the limit, 200 * 352 / 240 = 293 becomes 292,
// because results are made even. Without a wanted size the source size is used, but a wide field
// picture such as 1000x300 has its height doubled.
TEST(PlaybackFitSize, Table) {
    struct Case {
        // Source size, wanted size and whether to keep the aspect; the next row is the size
        // expected back.
        int sw, sh, ww, wh, keep;
        int w, h;
    };
    const Case cases[] = {
        {704, 240, 320, 240, 1, 320, 218},   // 352 : 240, the height fitting the width
        {640, 480, 320, 320, 1, 320, 240},   // 640 : 480
        {1280, 720, 0, 0, 1, 1280, 720},     // no wanted size
        {1000, 300, 0, 0, 0, 1000, 600},     // wide: height doubled
        {176, 144, 320, 240, 0, 320, 240},   // no aspect kept
        {320, 240, 320, 240, 1, 320, 240},   // the source is the wanted size
        {1280, 720, 640, 480, 1, 640, 360},  // 1280 : 720
        {1280, 480, 640, 480, 1, 640, 480},  // a field picture counts twice as high: 1280 : 960
        {176, 144, 320, 240, 1, 320, 218},   // an unusual size is shown as 352 : 240
        {352, 288, 400, 200, 1, 292, 200},   // f = 293 fits the width; odd widths lose 1
        {175, 143, 0, 0, 0, 174, 142},       // odd sizes lose 1
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        PB_Decoder_FitSize(c.sw, c.sh, c.ww, c.wh, c.keep, &w, &h);
        EXPECT_EQ(w, c.w) << c.sw << "x" << c.sh << " in " << c.ww << "x" << c.wh << " keep " << c.keep;
        EXPECT_EQ(h, c.h) << c.sw << "x" << c.sh << " in " << c.ww << "x" << c.wh << " keep " << c.keep;
    }
}

// Kinds 0 to 3 map to the formats 2, 4, 1 and 3. Values on either side of that range give 0, which
// PB_Decoder_Reset refuses as a format.
TEST(PlaybackFormatOfKind, Table) {
    const int expected[] = {2, 4, 1, 3, 0, 0, 0, 0, 0, 0, 0};
    for (int kind = 0; kind <= 10; ++kind) EXPECT_EQ(PB_Decoder_FormatOfKind(kind), expected[kind]) << kind;
    EXPECT_EQ(PB_Decoder_FormatOfKind(-1), 0);
}

// One decoder of the family that plays a codec.
struct AnyDecoder {
    // Exactly one of the three pointers is set, and decode picks the decoder by testing them. The
    // JPEG decoder is owned by its unique_ptr; the other two belong to their Create and Delete
    // functions.
    std::unique_ptr<CJPEGDecoder> jpeg;
    CH264Decoder* h264 = nullptr;
    CMPEG4Decoder* mpeg4 = nullptr;

    // Any name other than mjpeg and mpeg4 ends in the H.264 class, whose second argument switches
    // it to H.265.
    explicit AnyDecoder(const std::string& codec) {
        if (codec == "mjpeg") jpeg = std::make_unique<CJPEGDecoder>();
        else if (codec == "mpeg4") CreateMPEG4Decoder(&mpeg4);
        else CreateH264Decoder(&h264, codec == "h265");
    }
    // Both calls are made whichever decoder exists, so they rely on Delete accepting a pointer
    // that is still null.
    ~AnyDecoder() {
        DeleteH264Decoder(&h264);
        DeleteMPEG4Decoder(&mpeg4);
    }
    // A copy would hold the same raw pointers and delete them a second time.
    AnyDecoder(const AnyDecoder&) = delete;
    AnyDecoder& operator=(const AnyDecoder&) = delete;

    // The size, if wanted, receives four values: source width, source height, output width and
    // output height. The flags carry the keep-aspect switch in bit 8.
    int decode(int kind, const std::vector<uint8_t>& frame, std::vector<uint8_t>& out, int ww, int wh, uint32_t flags,
               uint16_t* size = nullptr) {
        uint16_t s[4] = {};
        // A caller who does not ask for the sizes gets a local array, so the decoders here are
        // always given valid addresses.
        uint16_t* o = size ? size : s;
        if (jpeg) return jpeg->Decode(kind, frame.data(), frame.size(), out.data(), ww, wh, &o[0], &o[1], &o[2], &o[3], flags);
        if (mpeg4) return mpeg4->Decode(kind, frame.data(), frame.size(), out.data(), ww, wh, &o[0], &o[1], &o[2], &o[3], flags);
        return h264->Decode(kind, frame.data(), frame.size(), out.data(), ww, wh, &o[0], &o[1], &o[2], &o[3], flags);
    }
};

// Ties together the three names of one pixel layout: the kind passed to Decode, the format number
// used by PB_Decoder_Init and psnr, and ffmpeg's name. The first two must agree with
// PB_Decoder_FormatOfKind.
struct KindFormat {
    int kind;
    int outputFormat;
    const char* ffmpegName;
    int bpp;
};
constexpr KindFormat kKinds[] = {
    {0, 2, "bgr24", 3}, {1, 4, "rgba", 4}, {2, 1, "rgb24", 3}, {3, 3, "bgra", 4},
};

struct PictureCase {
    std::string codec;
    int wantedWidth, wantedHeight, keepAspect;
};
// GoogleTest finds this by its name and parameter type and uses it to print the case when a test
// fails.
void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.codec << " in " << c.wantedWidth << "x" << c.wantedHeight << (c.keepAspect ? " keeping aspect" : "");
}

class PlaybackPictures : public testing::TestWithParam<PictureCase> {};

// Decodes a whole clip in each of the four kinds and compares every picture with ffmpeg's scaling
// of the same clip to the same size.
TEST_P(PlaybackPictures, EqualFfmpegsScalingInEveryKind) {
    const PictureCase& p = GetParam();
    const Clip& c = decode_test::deviceClip(p.codec);
    int w = 0, h = 0;
    // The expected size comes from the code under test; the FitSize table checks that function by
    // itself.
    PB_Decoder_FitSize(c.width, c.height, p.wantedWidth, p.wantedHeight, p.keepAspect, &w, &h);
    const std::string filter = "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=fast_bilinear";
    for (const KindFormat& k : kKinds) {
        SCOPED_TRACE(k.ffmpegName);
        auto reference = decode_test::ffmpegPictures(c.path, k.ffmpegName, w, h, k.bpp, filter);
        ASSERT_EQ(reference.size(), c.units.size());
        // A new decoder for each kind starts again at the clip's first unit, with nothing left
        // over from the kind before.
        AnyDecoder d(p.codec);
        // The picture can be smaller than the wanted box, and the decoder may clear the whole box,
        // so the buffer holds the larger of the two. With no wanted size the second term is 0 and
        // the picture decides.
        const size_t room = std::max(static_cast<size_t>(w) * h * k.bpp,
                                     static_cast<size_t>(p.wantedWidth) * p.wantedHeight * 4);
        for (size_t i = 0; i < c.units.size(); ++i) {
            // The buffer is refilled for every frame, so a picture that was not written cannot
            // pass as the one before it.
            std::vector<uint8_t> out(room, 0xAB);
            uint16_t size[4] = {};
            ASSERT_EQ(d.decode(k.kind, c.units[i].data, out, p.wantedWidth, p.wantedHeight,
                               static_cast<uint32_t>(p.keepAspect) << 8, size),
                      1)
                << i;
            EXPECT_EQ(size[0], c.width);
            EXPECT_EQ(size[1], c.height);
            EXPECT_EQ(size[2], w);
            EXPECT_EQ(size[3], h);
            // Drops what lies behind the picture, so that both sides have the same length.
            out.resize(static_cast<size_t>(w) * h * k.bpp);
            // A threshold of 45 dB allows small rounding differences but not a shifted, swapped or
            // missing picture.
            EXPECT_GE(decode_test::psnr(out, reference[i], k.outputFormat), 45.0) << "frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, PlaybackPictures,
    testing::Values(PictureCase{"h264", 0, 0, 0}, PictureCase{"h264", 320, 240, 1}, PictureCase{"h265", 320, 240, 0},
                    PictureCase{"h265", 0, 0, 1}, PictureCase{"mpeg4", 320, 240, 1}, PictureCase{"mpeg4", 100, 60, 0},
                    PictureCase{"mjpeg", 320, 240, 0}, PictureCase{"mjpeg", 640, 480, 1}),
    [](const testing::TestParamInfo<PictureCase>& info) {
        // Gives names such as h264_320x240_keep. The suffix keeps two cases apart that differ only
        // in the aspect setting.
        return info.param.codec + "_" + std::to_string(info.param.wantedWidth) + "x" +
               std::to_string(info.param.wantedHeight) + (info.param.keepAspect ? "_keep" : "");
    });

// Such a picture loses its last 8 rows instead of being scaled down, so the reference is cropped
// from the top with the remaining rows unchanged.
TEST(PlaybackDecoder, Height1088IsReportedAs1080) {
    const Clip& c = decode_test::clip("h264", 64, 1088, 2);
    auto reference = decode_test::ffmpegPictures(c.path, "bgr24", 64, 1080, 3, "crop=64:1080:0:0");
    ASSERT_EQ(reference.size(), 2u);
    AnyDecoder d("h264");
    // Room for all 1088 rows, although only 1080 are expected.
    std::vector<uint8_t> out(64u * 1088u * 3u);
    uint16_t size[4] = {};
    ASSERT_EQ(d.decode(0, c.units[0].data, out, 0, 0, 0, size), 1);
    EXPECT_EQ(size[1], 1080);
    EXPECT_EQ(size[3], 1080);
    out.resize(reference[0].size());
    EXPECT_GE(decode_test::psnr(out, reference[0], 2), 45.0);
}

TEST(PlaybackDecoder, KindChangeReopensTheContextAndClearsTheBuffer) {
    const Clip& c = decode_test::clip("mjpeg");
    // The picture in a 320x240 box with its aspect kept: 320 * 240 / 352 gives 218 rows.
    const std::string filter = "scale=320:218:flags=fast_bilinear";
    auto rgba = decode_test::ffmpegPictures(c.path, "rgba", 320, 218, 4, filter);
    ASSERT_GE(rgba.size(), 2u);
    CJPEGDecoder d;
    std::vector<uint8_t> out(320u * 240u * 4u, 0xAB);
    uint16_t s[4] = {};
    const uint32_t keep = 1u << 8;
    ASSERT_EQ(d.Decode(0, c.units[0].data.data(), c.units[0].data.size(), out.data(), 320, 240, &s[0], &s[1], &s[2],
                       &s[3], keep),
              1);
    // Filled again after the first decode, so zeros found at the end can only come from the second
    // call.
    std::fill(out.begin(), out.end(), 0xAB);
    // Capturing starts after the first decode, so an opening message seen below belongs to the
    // change of kind.
    compat::LogCapture capture;
    ASSERT_EQ(d.Decode(1, c.units[1].data.data(), c.units[1].data.size(), out.data(), 320, 240, &s[0], &s[1], &s[2],
                       &s[3], keep),
              1);
    EXPECT_TRUE(capture.contains("PB_Decoder_Init() in!(new)(type:3)"));
    // The picture takes 279040 of the 307200 bytes. The other 28160 are the 22 unused rows at the
    // bottom of the box.
    const size_t picture = 320u * 218u * 4u;
    EXPECT_GE(decode_test::psnr(std::vector<uint8_t>(out.begin(), out.begin() + picture), rgba[1], 4), 45.0);
    // The rows below the picture were cleared on reopening.
    EXPECT_TRUE(std::all_of(out.begin() + picture, out.end(), [](uint8_t b) { return b == 0; }));
}

TEST(PlaybackDecoder, ADecoderOpensOnceForItsFirstPictureAndReopensForANewBox) {
    // Its first box used to reopen the decoder just opened (a thread per core each time).
    const Clip& c = decode_test::clip("h264");
    compat::LogCapture capture;
    // Counts the openings logged so far. The log keeps growing over the loop, so each kind
    // compares with the count taken before its decoder was made.
    auto opened = [&] {
        const auto lines = capture.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("PB_Decoder_Init() in!(new)") != std::string::npos; });
    };
    for (int kind : {0, 1, 2, 3}) {  // the kind it was opened for, and three others
        SCOPED_TRACE(kind);
        // Taken before the constructor runs, so an opening made there counts as well.
        const auto before = opened();
        AnyDecoder d("h264");
        std::vector<uint8_t> out(176u * 144u * 4u);
        ASSERT_EQ(d.decode(kind, c.units[0].data, out, 176, 144, 0), 1);
        // Construction and first picture together may open the context once, whichever of the two
        // does it.
        EXPECT_EQ(opened() - before, 1);
        ASSERT_EQ(d.decode(kind, c.units[0].data, out, 88, 72, 0), 1);
        // The same kind in a box of another size has to open it once more.
        EXPECT_EQ(opened() - before, 2);
    }
}

TEST(PlaybackDecoder, BadCallsAnswerMinus1) {
    PB_DecoderContext ctx{};
    uint8_t byte = 0;
    std::vector<uint8_t> out(16);
    EXPECT_EQ(PB_Decoder_Decode(nullptr, 2, &byte, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, out.data(), 0), -1);
    compat::LogCapture capture;
    // A zeroed context counts as not open, and the log names the flag that says so.
    EXPECT_EQ(PB_Decoder_Decode(&ctx, 2, &byte, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, out.data(), 0), -1);
    EXPECT_TRUE(capture.contains("lpstDecoder->m_nInited=0"));
    // The codec type comes before the output format. Here the type is out of range, and on the
    // next line the format is.
    EXPECT_EQ(PB_Decoder_Init(&ctx, 5, 2), -1);
    EXPECT_EQ(PB_Decoder_Init(&ctx, 2, 9), -1);
    EXPECT_EQ(PB_Decoder_Free(&ctx), -1);
    EXPECT_EQ(PB_Decoder_Reset(&ctx, 2), -1);  // no stored type
    // From here the context is open, so each refusal below is due to its one bad argument: no
    // frame, no bytes, no destination.
    ASSERT_EQ(PB_Decoder_Init(&ctx, 2, 2), 1);
    EXPECT_EQ(PB_Decoder_Decode(&ctx, 2, nullptr, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, out.data(), 0), -1);
    EXPECT_EQ(PB_Decoder_Decode(&ctx, 2, &byte, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, out.data(), 0), -1);
    EXPECT_EQ(PB_Decoder_Decode(&ctx, 2, &byte, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0), -1);
    // The refused format leaves the context usable, as the reset after it and the single
    // successful Free show.
    EXPECT_EQ(PB_Decoder_Reset(&ctx, 0), -1);
    EXPECT_EQ(PB_Decoder_Reset(&ctx, 4), 1);
    EXPECT_EQ(PB_Decoder_Free(&ctx), 1);
    // Free marks the context as closed, so a second call is refused instead of releasing things
    // twice.
    EXPECT_EQ(PB_Decoder_Free(&ctx), -1);
}

// --- Start rules

TEST(PlaybackStart, StreamsWaitForTheirParameterSets) {
    for (const std::string codec : {"h264", "h265"}) {
        SCOPED_TRACE(codec);
        const Clip& c = decode_test::deviceClip(codec);
        AnyDecoder d(codec);
        std::vector<uint8_t> out(static_cast<size_t>(c.width) * c.height * 3);
        // A unit without parameter sets gives -12, and it gives -12 again on the next call, so the
        // refusal does not change the waiting state.
        EXPECT_EQ(d.decode(0, c.units[1].data, out, 0, 0, 0), -12);  // a P frame first
        EXPECT_EQ(d.decode(0, c.units[2].data, out, 0, 0, 0), -12);
        // Unit 3 is never fed. From unit 4 on every call must return a picture, with no gap after
        // the start.
        for (size_t i = 4; i < c.units.size(); ++i) EXPECT_EQ(d.decode(0, c.units[i].data, out, 0, 0, 0), 1) << i;
    }
}

// Decoding may start at a unit that follows a four-byte start code and passes the codec's checks;
// other units are skipped. An H.264 type is the low five bits, 0x67 & 0x1F = 7 for an SPS, and an
// H.265 type is bits 1 to 6, 0x40 >> 1 = 32 for a VPS. A leading stray byte moves the offset to 1,
// and a skipped eight-byte unit moves it to 8.
TEST(PlaybackStart, DecodeStartTable) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool h265;
        // The position of the start code itself, or -1 when no unit qualifies.
        int offset;
        bool parameterSets;
        const char* name;
    };
    const Case cases[] = {
        {{0, 0, 0, 1, 0x67, 0x42, 0, 0x1E}, false, 0, true, "H.264 SPS"},
        {{9, 0, 0, 0, 1, 0x41, 0x9A, 1, 2}, false, 1, false, "H.264 P slice after a byte"},
        {{0, 0, 0, 1, 0x7E, 1, 2, 3, 0, 0, 0, 1, 0x68, 1, 2, 3}, false, 8, false, "bits 1..4 all set skipped"},
        {{0, 0, 0, 1, 0x67, 0, 0, 0, 0, 0, 0, 1, 0x65, 0, 0, 1}, false, 8, false, "three zero bytes skipped"},
        {{0, 0, 0, 1, 0x67, 0x42, 0}, false, -1, false, "cut short"},
        {{0, 0, 0, 1, 0x40, 1, 0x0C, 1}, true, 0, true, "H.265 VPS"},
        {{0, 0, 0, 1, 0x42, 1, 1, 1, 0, 0, 0, 1, 0x02, 1, 0xD0, 0}, true, 8, false, "H.265 SPS skipped, TRAIL_R"},
        {{0, 0, 0, 1, 0x26, 1, 0xAF, 0}, true, -1, false, "H.265 IDR alone"},
        {{0, 0, 1, 0x40, 1, 0x0C, 1, 0}, true, -1, false, "3-byte start code"},
    };
    for (const Case& c : cases) {
        // An exact-size copy, so a read past the end is caught.
        auto copy = std::make_unique<uint8_t[]>(c.bytes.size());
        std::memcpy(copy.get(), c.bytes.data(), c.bytes.size());
        decode::DecodeStart s = decode::findDecodeStart(copy.get(), static_cast<int>(c.bytes.size()), c.h265);
        EXPECT_EQ(s.offset, c.offset) << c.name;
        EXPECT_EQ(s.parameterSets, c.parameterSets) << c.name;
    }
}

TEST(PlaybackStart, RejectedDataAnswersMinus3AndTheNextKeyFrameDecodes) {
    const Clip& c = decode_test::clip("mjpeg");
    CJPEGDecoder d;
    std::vector<uint8_t> out(static_cast<size_t>(c.width) * c.height * 3);
    uint16_t s[4] = {};
    std::vector<uint8_t> bad(c.units[0].data.begin(), c.units[0].data.begin() + 40);  // a JPEG cut in its tables
    // Made after the decoder, so the opening message of its constructor is not captured.
    compat::LogCapture capture;
    // The failing call reopens the context before it returns -3, so the caller can simply pass the
    // next frame.
    EXPECT_EQ(d.Decode(0, bad.data(), bad.size(), out.data(), 0, 0, &s[0], &s[1], &s[2], &s[3], 0), -3);
    EXPECT_TRUE(capture.contains("PB_Decoder_Init() in!(new)(type:3)"));  // reopened
    auto reference = decode_test::ffmpegPictures(c.path, "bgr24", c.width, c.height, 3);
    EXPECT_EQ(d.Decode(0, c.units[1].data.data(), c.units[1].data.size(), out.data(), 0, 0, &s[0], &s[1], &s[2], &s[3],
                       0),
              1);
    EXPECT_GE(decode_test::psnr(out, reference[1], 2), 45.0);
}

// --- Two fields

// Row `t` of the expected picture comes from picture `field` (0 first, 1 second) row `r`.
std::vector<uint8_t> rowsOf(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second, int width,
                            int height, const std::function<std::pair<int, int>(int)>& rowOf) {
    // Rows are taken as three bytes per pixel, so this fits the rgb24 pictures of the field tests
    // only.
    const size_t row = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> out(row * static_cast<size_t>(height));
    for (int t = 0; t < height; ++t) {
        // The callback names a source picture and a row in it. For t = 5, an answer of {0, 2}
        // copies row 2 of the first picture to row 5 of the output.
        auto [field, r] = rowOf(t);
        std::memcpy(&out[static_cast<size_t>(t) * row], &(field == 0 ? first : second)[static_cast<size_t>(r) * row], row);
    }
    return out;
}

TEST(PlaybackFields, TwoFieldFramesShowTheRowsTheFlagsSay) {
    // Chroma rows are woven like luma rows, so colour would not survive the weave.
    const decode_test::FieldClip& f = decode_test::fieldClip(true);
    ASSERT_EQ(f.buffers.size(), 5u);
    // The second field alone, stretched over both fields' height.
    auto stretched = decode_test::ffmpegPictures(f.clip.path, "rgb24", 176, 144, 3, "scale=176:144:flags=fast_bilinear");
    ASSERT_EQ(stretched.size(), 9u);
    // With two fields in a frame only 0x01 changes the expected picture; 0x04 must make no
    // difference.
    for (int flags : {0x00, 0x01, 0x04, 0x05}) {
        SCOPED_TRACE(flags);
        PB_DecoderContext ctx{};
        ASSERT_EQ(PB_Decoder_Init(&ctx, 2, 1), 1);
        std::vector<std::vector<uint8_t>> pictures;
        for (const auto& b : f.buffers) {
            // Exact-size copies: neither the frame nor the picture may be read or written past.
            std::vector<uint8_t> frame(b);
            std::vector<uint8_t> out(176u * 144u * 3u, 0xAB);
            uint16_t s[4] = {};
            int ret = PB_Decoder_Decode(&ctx, 1, frame.data(), frame.size(), 0, 0, static_cast<uint8_t>(flags), &s[0],
                                        &s[1], &s[2], &s[3], out.data(), 0);
            // A call may succeed without a picture, so 0 is accepted here and the number of
            // pictures is checked after the loop.
            ASSERT_GE(ret, 0);
            // Sizes are not checked for the first buffer, and a picture returned for it is not
            // collected. The element is recognised by its address.
            if (&b != &f.buffers[0]) {
                EXPECT_EQ(s[1], 144);
                EXPECT_EQ(s[3], 144);
            }
            if (ret == 1 && &b != &f.buffers[0]) pictures.push_back(out);
        }
        EXPECT_EQ(PB_Decoder_Free(&ctx), 1);
        // The four remaining buffers must each give a picture, or the pairing below would slip.
        ASSERT_EQ(pictures.size(), 4u);
        for (size_t k = 0; k < 4; ++k) {
            // Picture k belongs to the reference fields 2k and 2k + 1, so four pictures use the
            // first eight references.
            const auto& first = f.reference[2 * k];
            const auto& second = f.reference[2 * k + 1];
            // With 0x01 the odd rows come from the first field and the even rows from the second:
            // row 5 is row 2 of the first, row 4 is row 2 of the second. Without it only the
            // second field is shown, stretched to the full height.
            std::vector<uint8_t> expected =
                (flags & 0x01) ? rowsOf(first, second, 176, 144, [](int t) { return std::pair{t % 2 == 1 ? 0 : 1, t / 2}; })
                               : stretched[2 * k + 1];
            EXPECT_GE(decode_test::psnr(pictures[k], expected, 1), 45.0) << "pair " << k;
        }
    }
}

TEST(PlaybackFields, OnePictureFramesShowTheRowsTheFlagsSay) {
    const Clip c = decode_test::greyClip();
    ASSERT_FALSE(c.units.empty());
    auto whole = decode_test::ffmpegPictures(c.path, "rgb24", 176, 144, 3);
    // The lower half scaled in the decoder's format, then converted: the two passes of 0x04.
    auto lower = decode_test::ffmpegPictures(c.path, "rgb24", 176, 144, 3,
                                             "crop=176:72:0:72,scale=176:144:flags=fast_bilinear,format=yuv420p");
    ASSERT_EQ(whole.size(), 4u);
    ASSERT_EQ(lower.size(), 4u);
    // Only 0x04 by itself changes a frame that holds one picture; with 0x01 set as well the whole
    // picture is expected again. In the woven case row 2 comes from scaled row 1 and row 3 from
    // row 72 + 1 = 73.
    for (int flags : {0x00, 0x01, 0x04, 0x05}) {
        SCOPED_TRACE(flags);
        PB_DecoderContext ctx{};
        ASSERT_EQ(PB_Decoder_Init(&ctx, 2, 1), 1);
        for (size_t i = 0; i < c.units.size(); ++i) {
            std::vector<uint8_t> out(176u * 144u * 3u, 0xAB);
            // The four size pointers may be null, and the picture is still delivered.
            ASSERT_EQ(PB_Decoder_Decode(&ctx, 1, c.units[i].data.data(), c.units[i].data.size(), 0, 0,
                                        static_cast<uint8_t>(flags), nullptr, nullptr, nullptr, nullptr, out.data(), 0),
                      1);
            // 0x04 alone: the lower half, its rows woven (first half of the rows to the even rows).
            std::vector<uint8_t> expected =
                flags == 0x04 ? rowsOf(lower[i], lower[i], 176, 144,
                                       [](int t) { return std::pair{0, t % 2 == 0 ? t / 2 : 72 + t / 2}; })
                              : whole[i];
            EXPECT_GE(decode_test::psnr(out, expected, 1), 45.0) << i;
        }
        EXPECT_EQ(PB_Decoder_Free(&ctx), 1);
    }
}

// --- Locks

TEST(PlaybackLocks, ThreadsFirstUsingANameAtOnceShareOneEvent) {
    // The address makes a clash with a name already in use unlikely, so the threads below are the
    // first to open this event.
    const std::string name = "Event_Global_Lock_test_" + std::to_string(reinterpret_cast<uintptr_t>(&name));
    std::vector<HANDLE> got(8);
    // Holds the threads back until all eight exist, so that they reach the first opening at nearly
    // the same time.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            // Each thread writes only its own element, so the vector needs no lock.
            got[i] = decode::openFamilyLock(name.c_str());
        });
    go = true;
    for (auto& t : threads) t.join();
    // The set drops equal handles, so a size of 1 means that all threads got the same event.
    EXPECT_EQ(std::set<HANDLE>(got.begin(), got.end()).size(), 1u);
    ASSERT_NE(got[0], nullptr);
    // Auto-reset and signalled: the first wait takes it, the second finds it taken.
    EXPECT_EQ(WaitForSingleObject(got[0], 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(got[0], 0), WAIT_TIMEOUT);
    // Signals the event again, since the successful wait above consumed its signal.
    SetEvent(got[0]);
    // Each of the eight openings gets its own close, even though the handle values are equal.
    for (HANDLE h : got) CloseHandle(h);
}

// Runs `work` on a thread while the family's lock is held by the test, and checks that it stays
// blocked until just before the time-out and ends when the clock reaches it.
void expectBlockedUntilTimeout(const char* lockName, DWORD timeoutMs, const std::function<void()>& work) {
    // The manual clock has to be in place before the thread starts waiting, because the time-out
    // is measured on it.
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    HANDLE lock = decode::openFamilyLock(lockName);
    // Takes the lock with a zero time-out, so a lock left taken by someone else fails the test at
    // once instead of hanging it.
    ASSERT_EQ(WaitForSingleObject(lock, 0), WAIT_OBJECT_0);
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    while (clock.waiterCount() == 0) std::this_thread::yield();
    // The loop above has seen a waiter on the clock. Advancing earlier could move the time before
    // the wait had begun, and the time-out would then come late or not at all.
    clock.advance(std::chrono::milliseconds(timeoutMs - 1));
    EXPECT_FALSE(done);
    clock.advance(std::chrono::milliseconds(1));
    // Joining first makes sure that the work has finished and that its results can be read by the
    // caller.
    t.join();
    EXPECT_TRUE(done);
    // Gives the lock back; without this the next user of the family would wait for it in vain.
    SetEvent(lock);
    CloseHandle(lock);
}

// A decode that times out can simply be repeated, but a constructor that times out leaves an
// object whose decodes answer -1.
TEST(PlaybackLocks, LockTimeoutsGiveZeroOrADecoderWithoutContext) {
    const Clip& mpeg4 = decode_test::clip("mpeg4");
    const Clip& h264 = decode_test::clip("h264");
    std::vector<uint8_t> out(static_cast<size_t>(176) * 144 * 3);
    {
        SCOPED_TRACE("MPEG-4 decode: 0 after 15000 ms");
        CMPEG4Decoder* d = nullptr;
        ASSERT_EQ(CreateMPEG4Decoder(&d), 1);
        // Starts with a value Decode is not expected to return, so the 0 below must come from the
        // call.
        int ret = 99;
        expectBlockedUntilTimeout(decode::kMpeg4LockName, 15000, [&] {
            ret = d->Decode(0, mpeg4.units[0].data.data(), mpeg4.units[0].data.size(), out.data(), 0, 0, nullptr,
                            nullptr, nullptr, nullptr, 0);
        });
        EXPECT_EQ(ret, 0);
        // The same decoder and frame work once the lock is free, so the time-out did no lasting
        // harm.
        EXPECT_EQ(d->Decode(0, mpeg4.units[0].data.data(), mpeg4.units[0].data.size(), out.data(), 0, 0, nullptr,
                            nullptr, nullptr, nullptr, 0),
                  1);
        EXPECT_EQ(DeleteMPEG4Decoder(&d), 1);
        // Delete clears the caller's pointer, which is why a repeated call finds nothing to delete
        // and answers 0.
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(DeleteMPEG4Decoder(&d), 0);
    }
    {
        SCOPED_TRACE("H.264 constructor: no open context after 5000 ms");
        CH264Decoder* d = nullptr;
        compat::LogCapture capture;
        expectBlockedUntilTimeout(decode::kH264LockName, 5000, [&] { CreateH264Decoder(&d, 0); });
        // The object exists in spite of the time-out; only its context was not opened.
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(capture.contains("PB_Decoder_Init() return 0 !!!!!!!!!!!!"));
        // Create refuses a pointer that is already set, so it neither replaces nor leaks the
        // existing decoder.
        EXPECT_EQ(CreateH264Decoder(&d, 0), 0);  // already made
        EXPECT_EQ(d->Decode(0, h264.units[0].data.data(), h264.units[0].data.size(), out.data(), 0, 0, nullptr, nullptr,
                            nullptr, nullptr, 0),
                  -1);
        // Deleting must work for a decoder that never got a context.
        EXPECT_EQ(DeleteH264Decoder(&d), 1);
    }
    {
        SCOPED_TRACE("JPEG constructor: no open context after 10000 ms");
        std::unique_ptr<CJPEGDecoder> d;
        // The pointer is set on the worker thread, and it can be read here because the helper has
        // joined that thread.
        expectBlockedUntilTimeout(decode::kJpegLockName, 10000, [&] { d = std::make_unique<CJPEGDecoder>(); });
        const Clip& mjpeg = decode_test::clip("mjpeg");
        EXPECT_EQ(d->Decode(0, mjpeg.units[0].data.data(), mjpeg.units[0].data.size(), out.data(), 0, 0, nullptr,
                            nullptr, nullptr, nullptr, 0),
                  -1);
        // The unique_ptr has to give up ownership first, or the decoder would be deleted again at
        // the end of the block.
        CJPEGDecoder* raw = d.release();
        EXPECT_EQ(DeleteJPEGDecoder(&raw), 1);
        EXPECT_EQ(raw, nullptr);
    }
}

TEST(PlaybackLocks, Mpeg4DecodesTakeTurns) {
    const Clip& c = decode_test::clip("mpeg4");
    auto reference = decode_test::ffmpegPictures(c.path, "bgr24", c.width, c.height, 3);
    constexpr int kThreads = 8;
    std::vector<CMPEG4Decoder*> decoders(kThreads, nullptr);
    // The decoders are made before the test takes the lock, so only the decodes below can be
    // waiting for it.
    for (auto& d : decoders) ASSERT_EQ(CreateMPEG4Decoder(&d), 1);

    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    HANDLE lock = decode::openFamilyLock(decode::kMpeg4LockName);
    ASSERT_EQ(WaitForSingleObject(lock, 0), WAIT_OBJECT_0);
    std::atomic<int> finished{0};
    // One counter per thread, written only by that thread and read after the join.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            std::vector<uint8_t> out(static_cast<size_t>(c.width) * c.height * 3);
            for (size_t f = 0; f < c.units.size(); ++f) {
                int ret = decoders[i]->Decode(0, c.units[f].data.data(), c.units[f].data.size(), out.data(), 0, 0,
                                              nullptr, nullptr, nullptr, nullptr, 0);
                // Both a refused call and a damaged picture count as a failure, so state mixed up
                // between decoders would show here.
                if (ret != 1 || decode_test::psnr(out, reference[f], 2) < 45.0) ++failures[i];
            }
            finished += 1;
        });
    // Every thread waits for the lock the test holds; none decodes meanwhile.
    while (clock.waiterCount() < kThreads) std::this_thread::yield();
    // All eight threads are waiting at this point, so none can have got through its clip.
    EXPECT_EQ(finished, 0);
    // One signal is enough: the event lets one waiter through, and each decode signals it again
    // when it ends. The clock stands still meanwhile, so the threads further back cannot time out.
    SetEvent(lock);
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[i], 0) << "thread " << i;
    for (auto& d : decoders) EXPECT_EQ(DeleteMPEG4Decoder(&d), 1);
    CloseHandle(lock);
}

}  // namespace
