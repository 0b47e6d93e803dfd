// QR codes drawn by the kit must read back, byte for byte, with zbarimg (binary output: its
// default guesses a character set and mangles UTF-8).
#include <gtest/gtest.h>

#include "kit/QRCode.h"
#include "test_peers.h"

namespace {

namespace fs = std::filesystem;
using kit::QRCode;
using testpeers::readAll;
using testpeers::shell;
using testpeers::TempDir;

// The exit status is ignored on purpose of the comparison that follows: if nothing can be read,
// the redirection still leaves an empty file, which equals none of the expected texts.
std::string zbarBinary(const TempDir& dir, const fs::path& file) {
    const fs::path out = dir / "zbar.bin";
    shell("zbarimg -q --raw -Sbinary '" + file.string() + "' > '" + out.string() + "' 2>/dev/null");
    return readAll(out);
}

TEST(QRCode, PicturesReadBackExactlyAtEveryLevelAndShape) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        QRCode::CorrectionLevel level;
        // Requested size in points, drawn at the default scale, so the pixel counts below equal
        // it. Wide shapes are included because the code itself is square and must be fitted in.
        kit::Size size;
    };
    const std::vector<Case> cases = {
        {"entry text", "Hall\n192.168.1.20\n80\nadmin\nsecret\n00:11:22:33:44:55", QRCode::CorrectionLevel::M, {300, 300}},
        {"non-ASCII name", "Tor Süd 北门\n10.0.0.1\n80\nadmin\npw\n", QRCode::CorrectionLevel::M, {355, 355}},
        {"one byte, low level", "x", QRCode::CorrectionLevel::L, {100, 100}},
        {"high level, wide picture", "WIFI:S:Gate;T:WPA;P:p@ss;;", QRCode::CorrectionLevel::H, {400, 250}},
        {"bytes beyond ASCII", std::string("\xff\xfe\x01 raw", 7), QRCode::CorrectionLevel::Q, {200, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const QRCode code = QRCode::encode(c.text, c.level, &error);
        ASSERT_FALSE(code.isNull()) << error;
        // A code of version v has 17 + 4v modules on each side: 21 for version 1, 177 for version
        // 40.
        EXPECT_EQ(code.width(), 17 + 4 * code.version());
        const kit::Image image = code.image(c.size);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixelWidth(), int(c.size.width));
        EXPECT_EQ(image.pixelHeight(), int(c.size.height));
        const fs::path png = dir / "code.png";
        ASSERT_TRUE(image.savePNG(png.string(), &error)) << error;
        EXPECT_EQ(zbarBinary(dir, png), c.text);
    }
}

TEST(QRCode, ModulesAreCrispBlackOnWhiteWithAQuietZone) {
    const QRCode code = QRCode::encode("Gate", QRCode::CorrectionLevel::M);
    ASSERT_FALSE(code.isNull());
    const int total = code.width() + 2 * QRCode::kQuietZone;
    // A whole number of pixels per module lets the loop below find the module of a pixel by
    // integer division.
    const int modulePixels = 5;
    const kit::Image image = code.image({double(total * modulePixels), double(total * modulePixels)});
    ASSERT_FALSE(image.isNull());
    int mismatches = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const kit::RGBA8 p = image.pixel(x, y);
            // With 5 pixels per module, pixels 0 to 4 map to module -kQuietZone, which lies
            // outside the code. isDark answers false there, so the border is expected to be white.
            const bool dark = code.isDark(x / modulePixels - QRCode::kQuietZone, y / modulePixels - QRCode::kQuietZone);
            const uint8_t want = dark ? 0 : 255;
            // Mismatches are counted, not asserted one by one, so a shifted picture gives one
            // failure and not thousands.
            if (p.r != want || p.g != want || p.b != want || p.a != 255) ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
    // The finder pattern's corner module is dark; the quiet zone around it light.
    EXPECT_TRUE(code.isDark(0, 0));
    EXPECT_FALSE(code.isDark(-1, 0));
    EXPECT_FALSE(code.isDark(code.width(), 0));
    // A point size at twice the pixels keeps the modules at the same places in pixels.
    const kit::Image sharp = code.image({double(total), double(total)}, 2);
    // Scale multiplies the pixels while size() stays in points: total points at scale 2 give 2 *
    // total pixels.
    EXPECT_EQ(sharp.pixelWidth(), total * 2);
    EXPECT_DOUBLE_EQ(sharp.size().width, total);
}

TEST(QRCode, RefusesWhatNoCodeCanHold) {
    std::string error;
    EXPECT_TRUE(QRCode::encode("", QRCode::CorrectionLevel::M, &error).isNull());
    EXPECT_FALSE(error.empty());
    // Cleared so that the next check cannot pass on the message left by the empty text.
    error.clear();
    // Version 40 at level H holds 1273 bytes.
    EXPECT_TRUE(QRCode::encode(std::string(1274, 'a'), QRCode::CorrectionLevel::H, &error).isNull());
    EXPECT_FALSE(error.empty());
    // One byte less than the refused text, so the pair fixes the limit exactly.
    EXPECT_FALSE(QRCode::encode(std::string(1273, 'a'), QRCode::CorrectionLevel::H).isNull());
    // Drawing gives a null image, not a failure, for a default-made code and for a size with a
    // zero side.
    EXPECT_TRUE(QRCode().image({100, 100}).isNull());
    EXPECT_TRUE(QRCode::encode("a", QRCode::CorrectionLevel::L).image({0, 100}).isNull());

    EXPECT_EQ(QRCode::correctionLevel("M"), QRCode::CorrectionLevel::M);
    EXPECT_EQ(QRCode::correctionLevel("H"), QRCode::CorrectionLevel::H);
    // Level names are case-sensitive, and an unknown one gives nullopt instead of a default level.
    EXPECT_EQ(QRCode::correctionLevel("m"), std::nullopt);
    EXPECT_EQ(QRCode::correctionLevel(""), std::nullopt);
}

}  // namespace
