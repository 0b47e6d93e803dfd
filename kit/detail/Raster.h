// Inside kit only: pixel loops for the common drawing cases (solid rectangles, scaled pictures
// and glyphs on an axis-aligned canvas clipped to a rectangle), written straight into the
// bitmap. They allocate nothing and call nothing per pixel; the drawing library handles the
// rest (paths, rotations, non-rectangular clips).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "kit/Color.h"
#include "kit/Geometry.h"

namespace kit::detail {

struct Target {
    uint8_t* base = nullptr;
    int stride = 0, width = 0, height = 0;
    bool opaque = false;  // no alpha channel to keep (it stays 255)
};

// Integer pixel box [x0, x1) x [y0, y1).
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// A colour ready to write: premultiplied, 0-255, in the bitmap's byte order.
struct Paint {
    uint32_t c0 = 0, c1 = 0, c2 = 0, a = 0;
};
Paint paintFor(Color c, double alpha, bool swapRedBlue);

// Fills the device rectangle (fractional edges get partial coverage, as anti-aliasing does).
void fillRect(const Target& t, const Rect& device, const Box& clip, const Paint& p);

struct Source {
    const uint8_t* data = nullptr;
    int width = 0, height = 0, stride = 0;
    bool alpha = true;  // the fourth byte is alpha (premultiplied); otherwise opaque
    bool swap = false;  // exchange bytes 0 and 2 on the way
};
// Scales the source into the device rectangle: nearest pixel or bilinear. `alpha` fades it.
// `columns` is scratch memory kept by the caller between calls.
void blit(const Target& t, const Source& s, const Rect& device, const Box& clip, bool bilinear, double alpha,
          std::vector<int32_t>& columns);

// An A8 coverage mask drawn in `p` with its top-left at (x, y).
void blendMask(const Target& t, const uint8_t* mask, int width, int height, int stride, int x, int y, const Box& clip,
               const Paint& p);

// A glyph of a font at device size, rendered once at one of four horizontal sub-pixel phases.
struct GlyphMask {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0, left = 0, top = 0;  // top-left relative to the pen
};
// Any thread. Null when the cache is full (the caller falls back to the library). The mask
// stays valid for the program's life.
const GlyphMask* glyphMask(cairo_scaled_font_t* font, unsigned long glyph, int phase);

}  // namespace kit::detail
