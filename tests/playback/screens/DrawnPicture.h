// Where a screen draws a recording of one flat colour: the bounding box of the pixels of that
// colour in what `root` renders, in points of `root`. Empty when none is drawn.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>

#include "kit/Render.h"
#include "kit/View.h"
#include "tests/decode/DecodeTestSupport.h"

namespace pbtest {

constexpr std::array<int, 3> kLime{0, 255, 0};

// A 16:9 recording of flat lime: 640x360 (a size the decoder has no aspect rule for), four
// seconds at 25 frames a second.
inline const decode_test::Clip& limeWideClip() {
    static const decode_test::Clip clip = [] {
        decode_test::Clip c;
        c.width = 640;
        c.height = 360;
        c.path = decode_test::makeFile("lime-640x360.h264",
                                       "-f lavfi -i color=c=lime:s=640x360:r=25:d=4 " + decode_test::encoderArgs("h264"));
        return c;
    }();
    return clip;
}

inline kit::Rect drawnColourRect(kit::View& root, std::array<int, 3> colour, int tolerance = 40) {
    const kit::Image drawn = kit::renderToImage(root, 1);
    const auto rgba = drawn.toRGBA();
    const int w = drawn.pixelWidth(), h = drawn.pixelHeight();
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            if (std::abs(p[0] - colour[0]) > tolerance || std::abs(p[1] - colour[1]) > tolerance ||
                std::abs(p[2] - colour[2]) > tolerance)
                continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return {};
    const double sx = root.bounds().width() / w, sy = root.bounds().height() / h;
    return {x0 * sx, y0 * sy, (x1 - x0 + 1) * sx, (y1 - y0 + 1) * sy};
}

// Width over height of a rectangle, 0 when it is empty.
inline double aspectOf(const kit::Rect& r) { return r.isEmpty() ? 0 : r.width() / r.height(); }

}  // namespace pbtest
