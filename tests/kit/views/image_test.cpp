/*
 * Exercises the picture type by taking pixels through its encoders and decoders, its scaling and
 * cropping, and bitmap drawing, then comparing the results pixel by pixel. Small hand-made
 * pictures with known bytes serve the exact checks. JPEG and the bilinear scaler are lossy or free
 * to round, so there the tests bound the error instead. Tests that touch the disk work in a
 * per-process temporary folder that is deleted when the test ends. The video scaling test also
 * runs the ffmpeg command line tool to get its reference picture.
 */
#include "kit/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "kit/Canvas.h"

namespace {

namespace fs = std::filesystem;

// A picture with every kind of pixel a round trip must keep: opaque colours, translucent ones
// and fully transparent ones.
kit::Image testPicture() {
    // The vector dies on return, so the image that is returned must not depend on this memory.
    std::vector<uint8_t> rgba;
    const int w = 7, h = 5;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Column 0 is transparent, column 1 half transparent and the other five opaque. The
            // colour formulas stay within a byte: at most 6 * 36 = 216, 4 * 60 = 240 and 200 - 0 =
            // 200.
            uint8_t a = x == 0 ? 0 : x == 1 ? 128 : 255;
            rgba.insert(rgba.end(), {uint8_t(x * 36), uint8_t(y * 60), uint8_t(200 - x * 20), a});
        }
    // The final false says the colours are not multiplied by alpha. Column 0 shows why that
    // matters: it has blue 200 at alpha 0, which premultiplied data could not hold.
    return kit::Image::fromPixels({rgba.data(), w, h, w * 4, kit::PixelFormat::RGBA, false});
}

// Makes a folder on construction and deletes it with its contents on destruction, also when an
// ASSERT leaves the test early. The name depends on the process id alone, so two of these alive at
// once in one process would share the folder, and the first to go would delete it for both.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("kit_image_test_" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

TEST(Image, PngRoundTripKeepsEveryPixelIncludingAlpha) {
    TempDir dir;
    kit::Image original = testPicture();
    std::string path = (dir.path / "p.png").string();
    std::string error;
    ASSERT_TRUE(original.savePNG(path, &error)) << error;
    kit::Image back = kit::Image::load(path, &error);
    ASSERT_FALSE(back.isNull()) << error;
    ASSERT_EQ(back.pixelWidth(), 7);
    ASSERT_EQ(back.pixelHeight(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            kit::RGBA8 a = original.pixel(x, y), b = back.pixel(x, y);
            // Alpha must match exactly even where colours may not, since premultiplying changes
            // the colour channels only.
            EXPECT_EQ(a.a, b.a) << x << "," << y;
            // Multiplying by an alpha of 255/255 loses nothing, so opaque pixels must be equal.
            // Pixels with alpha 0 get no colour check, because their colour is multiplied away.
            if (a.a == 255) {
                EXPECT_EQ(a, b) << x << "," << y;
            } else if (a.a > 0) {  // premultiplied storage rounds translucent colours a little
                EXPECT_NEAR(a.r, b.r, 2);
                EXPECT_NEAR(a.g, b.g, 2);
                EXPECT_NEAR(a.b, b.b, 2);
            }
        }
    // Saving must not leave a temporary file with this process's suffix beside the finished
    // picture.
    EXPECT_FALSE(fs::exists(path + ".tmp-" + std::to_string(::getpid())));
}

TEST(Image, JpegRoundTripStaysCloseAndDropsAlpha) {
    TempDir dir;
    // A smooth opaque picture: JPEG keeps it within a few levels.
    kit::BitmapContext ctx({64, 48}, 1, true);
    // The gradient runs from corner to corner, so neighbouring pixels differ little and there are
    // no sharp edges for JPEG to smear.
    ctx.canvas().fillLinearGradient({0, 0, 64, 48}, {0, 0}, {64, 48}, {kit::Color::rgb255(200, 40, 20), kit::Color::rgb255(20, 90, 220)});
    kit::Image original = ctx.makeImage();
    std::string path = (dir.path / "p.jpg").string();
    std::string error;
    ASSERT_TRUE(original.saveJPEG(path, 0.9, &error)) << error;
    kit::Image back = kit::Image::load(path, &error);
    ASSERT_FALSE(back.isNull()) << error;
    // JPEG stores no alpha, so the loaded picture has to report itself opaque, and each pixel is
    // checked for alpha 255 below.
    EXPECT_TRUE(back.isOpaque());
    ASSERT_EQ(back.pixelWidth(), 64);
    ASSERT_EQ(back.pixelHeight(), 48);
    double worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            kit::RGBA8 a = original.pixel(x, y), b = back.pixel(x, y);
            // Multiplying by 1.0 makes each difference a double like worst, since std::max over a
            // braced list needs one type for all its values.
            worst = std::max({worst, std::abs(a.r - b.r) * 1.0, std::abs(a.g - b.g) * 1.0, std::abs(a.b - b.b) * 1.0});
            EXPECT_EQ(b.a, 255);
        }
    // One limit on the largest error of any channel gives a single failure instead of one for each
    // pixel.
    EXPECT_LT(worst, 12);
    // Lower quality, fewer bytes.
    EXPECT_LT(original.encodeJPEG(0.3).size(), original.encodeJPEG(1.0).size());
}

// Takes valid files, damages them in different ways and expects each decode to give a null image
// together with a message.
TEST(Image, BadInputIsRefusedWithAReason) {
    kit::Image good = testPicture();
    std::vector<uint8_t> png = good.encodePNG();
    std::vector<uint8_t> jpg = kit::Image::blank(32, 32, 1, kit::Color::red()).encodeJPEG(0.8);
    // The cases below index and slice these bytes, so an encoder that failed must stop the test
    // here.
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpg.empty());
    std::vector<uint8_t> hugePng = png;  // header claims 60000 x 60000
    // A PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte
    // type, so the width is at bytes 16 to 19 and the height at 20 to 23, high byte first. 00 00
    // EA 60 is 60000.
    hugePng[16] = 0, hugePng[17] = 0, hugePng[18] = 0xEA, hugePng[19] = 0x60;
    hugePng[20] = 0, hugePng[21] = 0, hugePng[22] = 0xEA, hugePng[23] = 0x60;
    std::vector<uint8_t> vastPng = png;  // 4,000,000,000 x 4,000,000,000: the area overflows 64 bits
    // EE 6B 28 00 is 4,000,000,000. Squared, that is 1.6e19, past the signed 64-bit limit of about
    // 9.2e18, and at four bytes a pixel it passes the unsigned limit too.
    vastPng[16] = 0xEE, vastPng[17] = 0x6B, vastPng[18] = 0x28, vastPng[19] = 0x00;
    // Copies the four width bytes over the height. The two ranges touch but do not overlap.
    std::copy(vastPng.begin() + 16, vastPng.begin() + 20, vastPng.begin() + 20);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"png cut in half", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2))},
        {"png signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
        {"png claiming a huge size", hugePng},
        {"png claiming a vast size", vastPng},
        {"jpeg cut short", std::vector<uint8_t>(jpg.begin(), jpg.begin() + 20)},
        {"jpeg start marker only", {0xFF, 0xD8, 0xFF}},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so a message left by one case cannot satisfy the check of
        // the next.
        std::string error;
        kit::Image img = kit::Image::decode(c.bytes, &error);
        EXPECT_TRUE(img.isNull()) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    std::string error;
    EXPECT_TRUE(kit::Image::load("/nonexistent/picture.png", &error).isNull());
    // A file that cannot be opened gets its own message, distinct from a decoding failure.
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(Image, ScaleCropAndPixelFormats) {
    kit::Image red = kit::Image::blank(40, 20, 2, kit::Color::red());
    // 40 x 20 pixels at scale 2 measure 20 x 10 in points: size() is in points, pixelWidth() in
    // pixels.
    EXPECT_EQ(red.size(), (kit::Size{20, 10}));
    kit::Image half = red.scaled({10, 5}, 1);
    EXPECT_EQ(half.pixelWidth(), 10);
    // A pixel in the middle of one flat colour must come through the scaling unchanged.
    EXPECT_EQ(half.pixel(5, 2), (kit::RGBA8{255, 0, 0, 255}));

    // The rectangle asks for rows 1 to 10 but the picture ends at row 4, so four rows remain.
    // Columns 2 to 4 fit whole.
    kit::Image part = testPicture().cropped({2, 1, 3, 10});  // clipped to the picture
    ASSERT_FALSE(part.isNull());
    EXPECT_EQ(part.pixelWidth(), 3);
    EXPECT_EQ(part.pixelHeight(), 4);
    EXPECT_EQ(part.pixel(0, 0), testPicture().pixel(2, 1));
    // A rectangle wholly outside the picture gives a null image.
    EXPECT_TRUE(testPicture().cropped({10, 10, 5, 5}).isNull());

    // The same colour in two layouts: blue first with alpha, and red first without. Both must read
    // back as red 30, green 20, blue 10, with alpha 255 supplied for the 24-bit form.
    const uint8_t bgra[] = {10, 20, 30, 255};
    const uint8_t rgb[] = {30, 20, 10};
    kit::Image a = kit::Image::fromPixels({bgra, 1, 1, 4, kit::PixelFormat::BGRA});
    kit::Image b = kit::Image::fromPixels({rgb, 1, 1, 3, kit::PixelFormat::RGB24});
    EXPECT_EQ(a.pixel(0, 0), (kit::RGBA8{30, 20, 10, 255}));
    EXPECT_EQ(b.pixel(0, 0), a.pixel(0, 0));
    // One BGRA pixel needs four bytes, so a row stride of two is refused with a null image.
    EXPECT_TRUE(kit::Image::fromPixels({bgra, 1, 1, 2, kit::PixelFormat::BGRA}).isNull());  // stride too short
}

TEST(BitmapContext, DrawsIntoTheCallersRgbaMemoryInItsByteOrder) {
    std::vector<uint8_t> rgba(4 * 4 * 4, 0);
    {
        kit::BitmapContext ctx(rgba.data(), 4, 4, 16, kit::PixelFormat::RGBA);
        ctx.canvas().fillRect({0, 0, 2, 4}, kit::Color::rgb255(255, 0, 0));
        ctx.canvas().fillRect({2, 0, 2, 4}, kit::Color::rgb255(0, 0, 255));
        // Flushed before the buffer is read, and the enclosing block ends the context first, so
        // the checks below see finished drawing.
        ctx.flush();
        kit::Image img = ctx.makeImage();
        EXPECT_EQ(img.pixel(0, 0), (kit::RGBA8{255, 0, 0, 255}));
        EXPECT_EQ(img.pixel(3, 3), (kit::RGBA8{0, 0, 255, 255}));
    }
    EXPECT_EQ(rgba[0], 255);   // R first
    EXPECT_EQ(rgba[2], 0);
    EXPECT_EQ(rgba[3], 255);
    // Pixel 3 of the first row starts at byte 3 * 4 = 12, and its blue byte is the third one, at
    // index 14.
    EXPECT_EQ(rgba[12 + 2], 255);  // pixel 3: blue third
}

TEST(BitmapContext, PixelsAreScaledIntoTheirRectangleWithoutTouchingOthers) {
    // A 2x2 RGBA frame stretched into the right half of a BGRA canvas.
    const uint8_t frame[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    kit::BitmapContext ctx({8, 4}, 1);
    ctx.canvas().fillRect({0, 0, 8, 4}, kit::Color::black());
    // Doubling the frame gives each source pixel a 2x2 block, so the four corners of the right
    // half must show red, green, blue and white unmixed.
    ctx.canvas().drawPixels({frame, 2, 2, 8, kit::PixelFormat::RGBA}, {4, 0, 4, 4}, kit::Filter::Fast);
    kit::Image img = ctx.makeImage();
    EXPECT_EQ(img.pixel(0, 0), (kit::RGBA8{0, 0, 0, 255}));
    // Column 3 borders the picture, so this catches drawing that spills over its left edge.
    EXPECT_EQ(img.pixel(3, 3), (kit::RGBA8{0, 0, 0, 255}));
    EXPECT_EQ(img.pixel(4, 0), (kit::RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(img.pixel(7, 0), (kit::RGBA8{0, 255, 0, 255}));
    EXPECT_EQ(img.pixel(4, 3), (kit::RGBA8{0, 0, 255, 255}));
    EXPECT_EQ(img.pixel(7, 3), (kit::RGBA8{255, 255, 255, 255}));
    // Rotated canvas: the drawing library's path gives the same colours.
    kit::BitmapContext rot({4, 4}, 1);
    rot.canvas().translate(4, 0);
    // With the shift by 4 this takes (x, y) to (4 - y, x). The middle of the frame's red corner
    // area, (0.5, 0.5), lands at (3.5, 0.5), which is pixel (3, 0).
    rot.canvas().rotate(M_PI / 2);
    rot.canvas().drawPixels({frame, 2, 2, 8, kit::PixelFormat::RGBA}, {0, 0, 4, 4}, kit::Filter::Fast);
    kit::Image r = rot.makeImage();
    EXPECT_EQ(r.pixel(3, 0), (kit::RGBA8{255, 0, 0, 255}));
}

// A live picture scaled into its view (640x360 into 390x292, the one-tile case) against FFmpeg's
// own bilinear scale of the same frame, through each way a picture reaches a canvas, at the
// canvas origin and inside a larger canvas, and redrawn only in part (a partial redraw must
// give the same pixels where it draws and leave the rest alone).
TEST(BitmapContext, AScaledVideoPictureStaysCloseToFfmpegsBilinearScale) {
    TempDir dir;
    const int sw = 640, sh = 360, dw = 390, dh = 292;
    const std::string src = (dir.path / "frame.bgra").string(), ref = (dir.path / "scaled.bgra").string();
    // The first command writes one raw test frame and the second scales that file. Joined by &&,
    // they give 0 only if both succeed, so a machine without ffmpeg fails here.
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25 -frames:v 1 "
                           "-pix_fmt bgra -f rawvideo '" + src + "' && ffmpeg -loglevel error -y -f rawvideo "
                           "-pix_fmt bgra -s 640x360 -i '" + src + "' -vf scale=390:292:flags=bilinear "
                           "-pix_fmt bgra -f rawvideo '" + ref + "'").c_str()),
              0);
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be read gives an empty vector, which the size checks below catch.
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<uint8_t> frame = read(src), expected = read(ref);
    // Raw frames have no header, so the exact byte count shows that one frame of four-byte pixels
    // was written.
    ASSERT_EQ(frame.size(), size_t(sw * sh * 4));
    ASSERT_EQ(expected.size(), size_t(dw * dh * 4));
    const kit::Image opaque = kit::Image::fromPixels({frame.data(), sw, sh, sw * 4, kit::PixelFormat::BGRX});
    const kit::Image withAlpha = kit::Image::fromPixels({frame.data(), sw, sh, sw * 4, kit::PixelFormat::BGRA, true});

    enum class Way { PixelsOpaque, PixelsPremultiplied, Image, ImageWithAlpha };
    struct Case {
        const char* name;
        Way way;
        int x, y;  // where the picture goes in a canvas 20 pixels larger each way
        // In canvas coordinates. The one clip used covers columns 113 to 233 and rows 57 to 139,
        // well inside the picture placed at (13, 7).
        std::optional<kit::Rect> clip;
    };
    const Case cases[] = {
        {"opaque pixels", Way::PixelsOpaque, 0, 0, std::nullopt},
        {"premultiplied pixels", Way::PixelsPremultiplied, 0, 0, std::nullopt},
        {"image (a view's contents)", Way::Image, 0, 0, std::nullopt},
        {"image with alpha bytes (a decoded picture's copy)", Way::ImageWithAlpha, 0, 0, std::nullopt},
        {"image inside the canvas", Way::Image, 13, 7, std::nullopt},
        {"image, partial redraw", Way::ImageWithAlpha, 13, 7, kit::Rect{113, 57, 121, 83}},
    };
    const int cw = dw + 20, ch = dh + 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every byte starts as 0x5A, a marker that lets the comparison spot writes outside the
        // area meant to be drawn.
        std::vector<uint8_t> canvas(size_t(cw) * ch * 4, 0x5A);
        {
            kit::BitmapContext ctx(canvas.data(), cw, ch, cw * 4, kit::PixelFormat::BGRX);
            if (c.clip) ctx.canvas().clipToRect(*c.clip);
            const kit::Rect dest{double(c.x), double(c.y), double(dw), double(dh)};
            if (c.way == Way::Image || c.way == Way::ImageWithAlpha)
                ctx.canvas().drawImage(c.way == Way::Image ? opaque : withAlpha, dest, 1, kit::Filter::Good);
            else
                ctx.canvas().drawPixels({frame.data(), sw, sh, sw * 4,
                                         c.way == Way::PixelsOpaque ? kit::PixelFormat::BGRX : kit::PixelFormat::BGRA,
                                         true},
                                        dest, kit::Filter::Good);
            ctx.flush();
        }
        double squares = 0;
        size_t compared = 0, strayed = 0;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const uint8_t* got = &canvas[(size_t(y) * cw + x) * 4];
                const bool inPicture = x >= c.x && x < c.x + dw && y >= c.y && y < c.y + dh;
                // Tests pixel centres, so the clip's whole-number edges never fall on a tested
                // point.
                const bool drawn = inPicture && (!c.clip || c.clip->contains(kit::Point{x + 0.5, y + 0.5}));
                if (!drawn) {
                    // Only the three colour bytes count, because the fourth byte of BGRX carries
                    // no colour.
                    strayed += got[0] != 0x5A || got[1] != 0x5A || got[2] != 0x5A;
                    continue;
                }
                // The reference holds just the picture, so the picture's position in the canvas is
                // subtracted first.
                const uint8_t* want = &expected[(size_t(y - c.y) * dw + (x - c.x)) * 4];
                for (int k = 0; k < 3; ++k) squares += (double(got[k]) - want[k]) * (double(got[k]) - want[k]);
                compared += 3;
            }
        EXPECT_EQ(strayed, 0u);
        ASSERT_GT(compared, 0u);
        // About 34 dB; half a pixel off gives 24, nearest-pixel sampling 27, red and blue swapped 5.
        const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squares / double(compared), 1e-9));
        EXPECT_GE(psnr, 32.0);
    }
}

TEST(Image, NamedIconsAreGeneratedAndUnknownNamesAreNull) {
    kit::Image back = kit::Image::named("kit_back");
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.name(), "kit_back");
    EXPECT_GT(back.size().width, 0);
    // A second lookup must share pixels with the first, which shows the icon was not built again.
    EXPECT_TRUE(kit::Image::named("kit_back").sharesPixelsWith(back));  // cached
    EXPECT_TRUE(kit::Image::named("no such picture").isNull());
    EXPECT_FALSE(kit::Image::named("image2.png").isNull());
}

}  // namespace
