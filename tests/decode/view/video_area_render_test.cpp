// The area drawn to pictures and compared with reviewed ones (golden/area_*.png;
// VM_UPDATE_GOLDEN=1 rewrites them from the current drawing): splits of 4, 9 and 16 both ways,
// the strip's second page, a single view with its title and REC mark, the talk button and a PTZ
// icon. Each tile shows its channel number burnt into its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "BuildPaths.h"
#include "kit/Render.h"
#include "decode/view/VideoLayoutRules.h"
#include "tests/decode/view/AreaFixture.h"

using namespace decode;
using area_test::Area;

namespace {

void expectMatches(decode::VideoView& area, const std::string& name) {
    kit::Image drawn = kit::renderToImage(area, 1);
    std::string path = std::string(VM_SOURCE_DIR "/tests/decode/view/golden/area_") + name + ".png";
    if (std::getenv("VM_UPDATE_GOLDEN")) {
        ASSERT_TRUE(drawn.savePNG(path)) << path;
    }
    kit::Image golden = kit::Image::load(path);
    ASSERT_FALSE(golden.isNull()) << path;
    ASSERT_EQ(drawn.pixelWidth(), golden.pixelWidth()) << name;
    ASSERT_EQ(drawn.pixelHeight(), golden.pixelHeight()) << name;
    std::vector<uint8_t> a = drawn.toRGBA(), b = golden.toRGBA();
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    EXPECT_LE(worst, 2) << name;
}

TEST(AreaPictures, SplitsBothWays) {
    struct Row {
        const char* name;
        int mode;
        uint32_t mask;
        bool portrait;
    } rows[] = {
        {"split4_portrait", 4, 0xF, true},     {"split9_portrait", 9, 0x1FF, true},
        {"split16_portrait", 16, 0xFFFF, true}, {"split4_landscape", 4, 0xF0, false},
        {"split9_landscape", 9, 0xFF80, false}, {"split16_landscape", 16, 0xFFFF, false},
    };
    for (const Row& r : rows) {
        Area a(16);
        a.build(r.mode, r.mask);
        a.area->updateGroupMode(r.mode);
        if (!r.portrait) {
            a.area->setFrame({0, 0, 480, 320});
            a.area->OnOrientationChange(false, true);
        }
        a.settle(1.5);
        expectMatches(*a.area, r.name);
    }
}

TEST(AreaPictures, StripSecondPage) {
    Area a(0, true, 7);
    a.build(4, 0xF);
    a.live->state.pageToShow = 1;
    a.area->setScrollViewOffset(false);
    expectMatches(*a.area, "strip_page2");
}

TEST(AreaPictures, SingleViewTitleRecMarkTalkAndPtzIcon) {
    Area a(16);
    a.build(4, 0xF);
    a.live->groupCurrentIndex = 0;
    a.records[0].decImageWidth = 1920;
    a.records[0].decImageHeight = 1080;
    a.area->updateGroupMode(1);
    a.settle(1.5);
    a.tile(0)->setContents(area_test::channelPicture(1, 320, 180));
    a.live->entry.isLoginMode = 0;
    a.area->updateRecStatus(true, 0);
    expectMatches(*a.area, "single_title_rec");

    a.area->switchAudioOut(true);
    expectMatches(*a.area, "single_talk");
    a.area->switchAudioOut(false);
    a.area->ShowPTZIcon(7, 68, true);
    expectMatches(*a.area, "single_ptz_rightup");
}

// Both buffers of channel record i hold `picture`, as the decoder leaves its pictures.
void decodedPictures(Area& a, int i, const kit::Image& picture) {
    const int w = picture.pixelWidth(), h = picture.pixelHeight();
    _tagVIDEOCHANNELS& rec = a.records[i];
    rec.decImageWidth = int16_t(w);
    rec.decImageHeight = int16_t(h);
    rec.imageWidth = int16_t(w);
    rec.imageHeight = int16_t(h);
    ASSERT_TRUE(reallocRawBuffers(rec, w, h, true));
    for (PictureBuffer& buffer : rec.rawBuffer) std::copy(picture.bytes(), picture.bytes() + size_t(w) * h * 4, buffer.data());
}

// A w x h picture of one green.
kit::Image greenPicture(int w, int h) {
    kit::BitmapContext context({double(w), double(h)}, 1, true);
    context.canvas().fillRect({0, 0, double(w), double(h)}, {0.25, 0.8, 0.15, 1});
    return context.makeImage();
}

// Draws tile i's latest picture as the stream's posting does (a rotation's skips included).
void drawTile(Area& a, int i) {
    for (int n = 0; n < 3; ++n) {
        a.area->bBufferReady = 1;
        a.area->UpdateViewLayer(a.tile(i));
    }
}

// The bounds of the picture's pixels inside `r` of a rendering of the area (points = pixels).
kit::Rect pictureBounds(const kit::Image& drawn, const kit::Rect& r) {
    std::vector<uint8_t> px = drawn.toRGBA();
    const int w = drawn.pixelWidth();
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (int y = std::max(0, int(r.minY())); y < std::min(drawn.pixelHeight(), int(std::ceil(r.maxY()))); ++y)
        for (int x = std::max(0, int(r.minX())); x < std::min(w, int(std::ceil(r.maxX()))); ++x) {
            const uint8_t* p = &px[(size_t(y) * w + x) * 4];
            if (p[1] > 150 && p[0] < 100 && p[2] < 100) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        }
    if (x1 < 0) return {};
    return {double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

// To whole pixels: the scaled picture's edge pixels blend with the bar.
void expectLandsIn(const kit::Rect& bounds, const kit::Rect& expected, const std::string& what) {
    EXPECT_NEAR(bounds.minX(), expected.minX(), 2) << what;
    EXPECT_NEAR(bounds.minY(), expected.minY(), 2) << what;
    EXPECT_NEAR(bounds.maxX(), expected.maxX(), 2) << what;
    EXPECT_NEAR(bounds.maxY(), expected.maxY(), 2) << what;
}

// A picture drawn through the area lands where its shape puts it: 16:9 and 4:3 pictures in the
// split tiles and alone in landscape keep their shape with black bars around them, the portrait
// single view is as before, and only the user's landscape fill choice fills the box.
TEST(AreaPictures, PicturesKeepTheirShapeInTheirTiles) {
    const kit::Rect landscape{0, 0, 480, 320};
    struct Row {
        const char* name;
        int w, h;
        bool portrait, fill;  // fill: the user switched landscape to fill the screen
        int single;           // the channel shown alone, or -1 for the 2 x 2 split
        kit::Rect alone;      // where the picture shown alone lands
    } rows[] = {
        {"split 16:9 portrait", 320, 180, true, false, -1, {}},
        {"split 4:3 portrait", 320, 240, true, false, -1, {}},
        {"split 16:9 landscape", 320, 180, false, false, -1, {}},
        {"split 4:3 landscape", 320, 240, false, false, -1, {}},
        {"split 16:9 landscape, filling by choice", 320, 180, false, true, -1, {}},
        {"16:9 alone in portrait", 320, 180, true, false, 1, {0, 110, 320, 180}},
        {"16:9 alone in landscape", 320, 180, false, false, 1, {0, 25, 480, 270}},
        {"4:3 alone in landscape", 320, 240, false, false, 1, {80 / 3.0, 0, 1280 / 3.0, 320}},
        {"16:9 alone in landscape, filling by choice", 320, 180, false, true, 1, landscape},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Area a(4);
        a.live->entry.bShowTitle = 0;  // the bars stay plain
        a.build(4, 0xF);
        a.area->updateGroupMode(4);
        for (int i = 0; i < 4; ++i) decodedPictures(a, i, greenPicture(r.w, r.h));
        if (r.single >= 0) a.showSingle(r.single);
        if (!r.portrait) {
            if (r.fill) a.area->switchLandScapeRatio();
            a.area->setFrame(landscape);
            a.area->OnOrientationChange(false, true);
            a.settle(1.5);
        }
        for (int i = 0; i < 4; ++i)
            if (!a.tile(i)->isHidden()) drawTile(a, i);
        kit::Image drawn = kit::renderToImage(*a.area, 1);
        if (r.single >= 0) {
            expectLandsIn(pictureBounds(drawn, a.area->bounds()), r.alone, "alone");
            continue;
        }
        kit::Rect R = a.area->getCurrentRect(4);
        for (int i = 0; i < 4; ++i) {
            kit::Rect cell = layoutCell(R, 4, r.portrait, i);
            kit::Rect expected = drawnPictureRect({double(r.w), double(r.h)}, cell, r.portrait, !r.fill);
            expectLandsIn(pictureBounds(drawn, cell), expected, "tile " + std::to_string(i));
        }
    }
}

// The marks over 16:9 pictures: in the split the titles, a tile's "rec" image and a status icon
// keep to their tiles (titles and "rec" in the bar under the picture); alone in landscape the
// REC mark and a PTZ arrow keep to the picture.
TEST(AreaPictures, MarksOverWidePictures) {
    Area a(4);
    a.build(4, 0xF);
    a.area->updateGroupMode(4);
    for (int i = 0; i < 4; ++i) decodedPictures(a, i, area_test::channelPicture(i + 1, 320, 180));
    for (int i = 0; i < 4; ++i) drawTile(a, i);
    a.tile(1)->showRecImageView(true);
    a.records[3].osdStatus = kOsdVideoLoss;
    a.area->updateGroupIcon(true);
    expectMatches(*a.area, "split4_wide_marks");

    a.records[3].osdStatus = 0;
    a.area->updateGroupIcon(false);
    a.showSingle(0);
    a.area->setFrame({0, 0, 480, 320});
    a.area->OnOrientationChange(false, true);
    a.settle(1.5);
    drawTile(a, 0);
    a.live->entry.isLoginMode = 0;
    a.area->updateRecStatus(true, 0);
    a.area->ShowPTZIcon(7, 68, true);
    expectMatches(*a.area, "single_wide_landscape_marks");
}

}  // namespace
