// A view's background pattern: a picture repeated across its bounds from the top-left corner, at
// the picture's size in points, over the background colour and clipped to its corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kit/Render.h"
#include "kit/View.h"

namespace {

// 2 x 2 points: red, green / blue, white.
kit::Image checker(double scale) {
    // The side is in pixels, so the picture measures 2 x 2 points at either scale: scale 1 gives 2
    // x 2 pixels and scale 2 gives 4 x 4.
    const int side = int(2 * scale);
    std::vector<uint8_t> px(size_t(side * side * 4));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // The lower half adds 2 and the right half adds 1. At scale 2 the side is 4, so pixel
            // (3, 1) gives 0 * 2 + 1 = cell 1, green.
            const int cell = (y >= side / 2) * 2 + (x >= side / 2);
            static constexpr uint8_t kColors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            uint8_t* p = &px[size_t((y * side + x) * 4)];
            p[0] = kColors[cell][0], p[1] = kColors[cell][1], p[2] = kColors[cell][2], p[3] = 255;
        }
    return kit::Image::fromPixels({px.data(), side, side, side * 4, kit::PixelFormat::RGBA, false}, scale);
}

TEST(BackgroundPattern, RepeatsThePictureAcrossTheView) {
    const kit::RGBA8 red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
    for (double patternScale : {1.0, 2.0}) {
        auto v = kit::make<kit::View>(kit::Rect{0, 0, 9, 5});
        // Both sides are odd, so the last column and the last row hold only half a repeat of the
        // 2-point picture. The probe at (8, 4) lands there and must be red, since 8 and 4 are both
        // even.
        v->setBackgroundColor(kit::Color::black());
        v->setBackgroundPattern(checker(patternScale));
        kit::Image drawn = kit::renderToImage(*v, 1);
        struct Probe {
            int x, y;
            kit::RGBA8 colour;
        } probes[] = {{0, 0, red}, {1, 0, green}, {2, 0, red}, {0, 1, blue}, {3, 1, white}, {8, 4, red}, {7, 3, white}};
        for (const Probe& p : probes) {
            const kit::RGBA8 got = drawn.pixel(p.x, p.y);
            // The channel that is furthest off decides, with a little slack for resampling.
            const int off = std::max({std::abs(got.r - p.colour.r), std::abs(got.g - p.colour.g), std::abs(got.b - p.colour.b)});
            EXPECT_LE(off, 12) << "(" << p.x << "," << p.y << ") at pattern scale " << patternScale;
        }
    }
    auto v = kit::make<kit::View>(kit::Rect{0, 0, 4, 4});
    v->setBackgroundColor(kit::Color::black());
    v->setBackgroundPattern(checker(1));
    // An empty image takes the pattern away again, and the black background alone is left. With
    // the checker still set, pixel (1, 1) would be white.
    v->setBackgroundPattern({});
    EXPECT_EQ(kit::renderToImage(*v, 1).pixel(1, 1), (kit::RGBA8{0, 0, 0, 255}));
}

TEST(BackgroundPattern, KeepsInsideRoundedCorners) {
    auto v = kit::make<kit::View>(kit::Rect{0, 0, 20, 20});
    v->setBackgroundPattern(checker(1));
    v->setCornerRadius(8);
    kit::Image drawn = kit::renderToImage(*v, 1);
    // The pixel's middle lies about 10.6 points from the arc's centre at (8, 8), beyond the radius
    // of 8, so nothing may be painted there.
    EXPECT_EQ(drawn.pixel(0, 0).a, 0);
    EXPECT_EQ(drawn.pixel(10, 10).a, 255);
}

}  // namespace
