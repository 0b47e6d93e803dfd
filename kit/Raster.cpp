/*
 * Draws rectangles, scaled pictures and glyph masks into a 32-bit premultiplied bitmap, within a
 * clip box given in pixels. paintFor turns a colour into channel values in the bitmap's byte
 * order, which fillRect and blendMask lay down with source-over blending. blit samples a picture
 * instead, through pixman where its conditions hold and otherwise by its own loops. glyphMask
 * renders a glyph's coverage once and keeps it in a cache shared by all threads under a mutex, in
 * a form blendMask can colour.
 */
#include "kit/detail/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <pixman.h>

namespace kit::detail {

// Colour channels are multiplied by the final alpha here, because the blending below expects
// premultiplied values. Red 1 at alpha 0.5 gives 127.5, rounded to 128, the same as the alpha.
// Clamping keeps a channel from exceeding its alpha.
Paint paintFor(Color c, double alpha, bool swap) {
    double a = std::clamp(c.a * alpha, 0.0, 1.0);
    auto ch = [a](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * a * 255)); };
    // The bitmap's bytes are B, G, R, A unless the canvas exchanges red and blue.
    return swap ? Paint{ch(c.r), ch(c.g), ch(c.b), uint32_t(std::lround(a * 255))}
                : Paint{ch(c.b), ch(c.g), ch(c.r), uint32_t(std::lround(a * 255))};
}

namespace {

inline uint32_t mul255(uint32_t v, uint32_t f) { return (v * f + 127) / 255; }

// Source over: d = s + d * (1 - sa), all premultiplied; `cov` (0-255) scales the source.
inline void over(uint8_t* d, const Paint& p, uint32_t cov, bool opaque) {
    if (cov == 0) return;
    uint32_t a = cov == 255 ? p.a : mul255(p.a, cov);
    if (a == 255) {
        d[0] = uint8_t(p.c0), d[1] = uint8_t(p.c1), d[2] = uint8_t(p.c2), d[3] = 255;
        return;
    }
    // Half-transparent white (all 128) over a byte of 255 gives k = 127 and 128 + 127 = 255. The
    // min catches rounding that would otherwise wrap a byte round to near 0.
    uint32_t k = 255 - a;
    uint32_t c0 = cov == 255 ? p.c0 : mul255(p.c0, cov), c1 = cov == 255 ? p.c1 : mul255(p.c1, cov),
             c2 = cov == 255 ? p.c2 : mul255(p.c2, cov);
    d[0] = uint8_t(std::min(255u, c0 + mul255(d[0], k)));
    d[1] = uint8_t(std::min(255u, c1 + mul255(d[1], k)));
    d[2] = uint8_t(std::min(255u, c2 + mul255(d[2], k)));
    d[3] = opaque ? 255 : uint8_t(std::min(255u, a + mul255(d[3], k)));
}

// How much of pixel [i, i + 1) the span [lo, hi) covers, 0-255.
inline uint32_t coverage(int i, double lo, double hi) {
    // The length of the overlap is the coverage: pixel 2 under the span [2.25, 5) is covered by 3
    // - 2.25 = 0.75, which gives 191.
    double c = std::min(hi, double(i + 1)) - std::max(lo, double(i));
    return c <= 0 ? 0 : uint32_t(std::lround(std::min(1.0, c) * 255));
}

}  // namespace

// Edges at fractions of a pixel are softened: a pixel's coverage is its row's share times its
// column's share. For x from 1.5 to 4.25, x0 = 1, x1 = 5, ix0 = 2 and ix1 = 4, so columns 2 and 3
// are whole, column 1 gets 128 and column 4 gets 64.
void fillRect(const Target& t, const Rect& r, const Box& clip, const Paint& p) {
    if (p.a == 0 || r.isEmpty()) return;
    int x0 = std::max(clip.x0, int(std::floor(r.minX()))), x1 = std::min(clip.x1, int(std::ceil(r.maxX())));
    int y0 = std::max(clip.y0, int(std::floor(r.minY()))), y1 = std::min(clip.y1, int(std::ceil(r.maxY())));
    if (x1 <= x0 || y1 <= y0) return;
    // Inner columns are fully covered; only the two edge columns are partial.
    int ix0 = std::max(x0, int(std::ceil(r.minX()))), ix1 = std::min(x1, int(std::floor(r.maxX())));
    for (int y = y0; y < y1; ++y) {
        uint32_t cy = coverage(y, r.minY(), r.maxY());
        if (cy == 0) continue;
        uint8_t* row = t.base + size_t(y) * t.stride;
        for (int x = x0; x < std::min(ix0, x1); ++x) over(row + x * 4, p, mul255(cy, coverage(x, r.minX(), r.maxX())), t.opaque);
        // A fully covered row of opaque colour needs no blending. The pixel is packed with c0
        // lowest, which lands first in memory on a little-endian machine. Five pixels are 20
        // bytes: done goes 4, 8, 16, 20, and n never exceeds done, so the copies do not overlap.
        if (cy == 255 && p.a == 255 && ix1 > ix0) {
            // One pixel, then doubling copies: the C library's wide stores do the rest.
            uint32_t px = p.c0 | p.c1 << 8 | p.c2 << 16 | 255u << 24;
            uint8_t* d = row + size_t(ix0) * 4;
            size_t total = size_t(ix1 - ix0) * 4, done = 4;
            std::memcpy(d, &px, 4);
            while (done < total) {
                size_t n = std::min(done, total - done);
                std::memcpy(d + done, d, n);
                done += n;
            }
        } else {
            for (int x = ix0; x < ix1; ++x) over(row + x * 4, p, cy, t.opaque);
        }
        // Starting at the larger of the two keeps a rectangle inside one column from being drawn
        // twice: x from 1.25 to 1.75 gives ix0 = 2 and ix1 = 1, and the first loop has already
        // drawn column 1.
        for (int x = std::max(ix1, ix0); x < x1; ++x) over(row + x * 4, p, mul255(cy, coverage(x, r.minX(), r.maxX())), t.opaque);
    }
}

namespace {

// Bilinear scaling through the drawing library's pixel engine, whose SIMD loops take a fraction
// of the time of the loop below (a live picture scaled into its view is most of a frame's
// drawing). Only the plain case: full opacity, the bitmap's own byte order, whole-pixel box.
bool blitBilinearSimd(const Target& t, const Source& s, const Rect& dev, int x0, int y0, int x1, int y1) {
    // False sends blit on to its own loop. These pixman formats are 32-bit words with blue in the
    // lowest byte, and rows must be whole words, so exchanged channels or other strides do not
    // fit.
    if (s.swap || s.stride % 4 != 0 || t.stride % 4 != 0) return false;
    // Row pointers must be 4-byte aligned for the library's 32-bit pixels.
    if (reinterpret_cast<uintptr_t>(s.data) % 4 != 0 || reinterpret_cast<uintptr_t>(t.base) % 4 != 0) return false;
    pixman_image_t* src = pixman_image_create_bits(s.alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, s.width, s.height,
                                                   reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(s.data)), s.stride);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, t.width, t.height,
                                                   reinterpret_cast<uint32_t*>(t.base), t.stride);
    bool done = false;
    if (src && dst) {
        // Destination pixel X maps to source (X - dev.minX) * scale; the library samples at
        // pixel centres and clamps at the edges, as the loop below does.
        const double sx = s.width / dev.width(), sy = s.height / dev.height();
        pixman_transform_t m;
        pixman_transform_init_identity(&m);
        m.matrix[0][0] = pixman_double_to_fixed(sx);
        m.matrix[0][2] = pixman_double_to_fixed(-dev.minX() * sx);
        m.matrix[1][1] = pixman_double_to_fixed(sy);
        m.matrix[1][2] = pixman_double_to_fixed(-dev.minY() * sy);
        pixman_image_set_transform(src, &m);
        pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
        // Source and destination both start at x0, y0, since the transform takes destination
        // coordinates. For 100 source pixels drawn 50 wide at dev.minX = 10, sx is 2 and the
        // offset -20, so the pixel centre 10.5 maps to 1.0. A source without alpha is copied,
        // which spares the blend.
        pixman_image_composite32(s.alpha ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, src, nullptr, dst, x0, y0, 0, 0, x0, y0,
                                 x1 - x0, y1 - y0);
        done = true;
    }
    if (src) pixman_image_unref(src);
    if (dst) pixman_image_unref(dst);
    return done;
}

}  // namespace

void blit(const Target& t, const Source& s, const Rect& dev, const Box& clip, bool bilinear, double alpha,
          std::vector<int32_t>& columns) {
    // Pixels whose centres lie inside the rectangle.
    int x0 = std::max(clip.x0, int(std::ceil(dev.minX() - 0.5))), x1 = std::min(clip.x1, int(std::ceil(dev.maxX() - 0.5)));
    // Rounding by centres makes rectangles that share an edge meet without gap or overlap: an edge
    // at 10.5 makes pixel 10 the first of the right one and leaves it out of the left one.
    int y0 = std::max(clip.y0, int(std::ceil(dev.minY() - 0.5))), y1 = std::min(clip.y1, int(std::ceil(dev.maxY() - 0.5)));
    if (x1 <= x0 || y1 <= y0 || s.width <= 0 || s.height <= 0) return;
    const double sx = s.width / dev.width(), sy = s.height / dev.height();
    const uint32_t fade = uint32_t(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));
    if (bilinear && fade == 255 && blitBilinearSimd(t, s, dev, x0, y0, x1, y1)) return;
    const int n = x1 - x0;
    // Per column: the two source columns (byte offsets) and the weight of the second.
    columns.resize(size_t(n) * 3);
    for (int i = 0; i < n; ++i) {
        // The half taken off makes weights count from source pixel centres. With 4 source columns
        // over 8 pixels from 0, sx is 0.5 and pixel 3 yields 3.5 * 0.5 - 0.5 = 1.25, stored as
        // offsets 4 and 8 with weight 64.
        double fx = (x0 + i + 0.5 - dev.minX()) * sx - (bilinear ? 0.5 : 0);
        if (!bilinear) {
            int c = std::clamp(int(fx), 0, s.width - 1);
            columns[size_t(i) * 3] = columns[size_t(i) * 3 + 1] = c * 4;
            columns[size_t(i) * 3 + 2] = 0;
            continue;
        }
        fx = std::clamp(fx, 0.0, double(s.width - 1));
        int a = int(fx), b = std::min(a + 1, s.width - 1);
        columns[size_t(i) * 3] = a * 4;
        columns[size_t(i) * 3 + 1] = b * 4;
        columns[size_t(i) * 3 + 2] = int32_t((fx - a) * 256);
    }
    const int i0 = s.swap ? 2 : 0, i2 = s.swap ? 0 : 2;
    if (!bilinear && fade == 255) {
        // Nearest: one four-byte load and store a pixel (a blend only where it is translucent).
        for (int y = y0; y < y1; ++y) {
            double fy = std::clamp((y + 0.5 - dev.minY()) * sy, 0.0, double(s.height - 1));
            const uint8_t* src = s.data + size_t(int(fy)) * s.stride;
            uint32_t* d = reinterpret_cast<uint32_t*>(t.base + size_t(y) * t.stride) + x0;
            const int32_t* col = columns.data();
            for (int i = 0; i < n; ++i, col += 3) {
                uint32_t v;
                std::memcpy(&v, src + col[0], 4);
                // Exchanges the lowest and third bytes and leaves green and alpha: 0xFF112233
                // becomes 0xFF332211.
                if (s.swap) v = (v & 0xFF00FF00u) | (v << 16 & 0x00FF0000u) | (v >> 16 & 0x000000FFu);
                uint32_t a = s.alpha ? v >> 24 : 255;
                if (a == 255) {
                    d[i] = v | 0xFF000000u;
                } else if (a > 0) {
                    Paint p{v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF, a};
                    over(reinterpret_cast<uint8_t*>(d + i), p, 255, t.opaque);
                }
            }
        }
        return;
    }
    // Handles bilinear scaling that pixman did not take, and faded pictures, nearest ones
    // included.
    for (int y = y0; y < y1; ++y) {
        double fy = (y + 0.5 - dev.minY()) * sy - (bilinear ? 0.5 : 0);
        fy = std::clamp(fy, 0.0, double(s.height - 1));
        int ya = bilinear ? int(fy) : std::min(int(fy), s.height - 1);
        int yb = bilinear ? std::min(ya + 1, s.height - 1) : ya;
        uint32_t wy = bilinear ? uint32_t((fy - ya) * 256) : 0;
        const uint8_t* ra = s.data + size_t(ya) * s.stride;
        const uint8_t* rb = s.data + size_t(yb) * s.stride;
        uint8_t* d = t.base + size_t(y) * t.stride + size_t(x0) * 4;
        const int32_t* col = columns.data();
        for (int i = 0; i < n; ++i, d += 4, col += 3) {
            const uint8_t *p00 = ra + col[0], *p01 = ra + col[1], *p10 = rb + col[0], *p11 = rb + col[1];
            uint32_t wx = uint32_t(col[2]);
            // The four weights add up to 256 * 256 = 65536, so the shift by 16 divides by their
            // sum, and 32768 makes it round. Even 255 * 65536 plus that fits in 32 bits.
            uint32_t w00 = (256 - wx) * (256 - wy), w01 = wx * (256 - wy), w10 = (256 - wx) * wy, w11 = wx * wy;
            auto mix = [&](int c) { return (p00[c] * w00 + p01[c] * w01 + p10[c] * w10 + p11[c] * w11 + 32768) >> 16; };
            uint32_t c0 = mix(i0), c1 = mix(1), c2 = mix(i2), a = s.alpha ? mix(3) : 255;
            // All four channels fade together because the colours are premultiplied; fading alpha
            // alone would leave them too bright.
            if (fade != 255) c0 = mul255(c0, fade), c1 = mul255(c1, fade), c2 = mul255(c2, fade), a = mul255(a, fade);
            if (a >= 255) {
                d[0] = uint8_t(c0), d[1] = uint8_t(c1), d[2] = uint8_t(c2), d[3] = 255;
            } else if (a > 0) {
                uint32_t k = 255 - a;
                d[0] = uint8_t(std::min(255u, c0 + mul255(d[0], k)));
                d[1] = uint8_t(std::min(255u, c1 + mul255(d[1], k)));
                d[2] = uint8_t(std::min(255u, c2 + mul255(d[2], k)));
                d[3] = t.opaque ? 255 : uint8_t(std::min(255u, a + mul255(d[3], k)));
            }
        }
    }
}

void blendMask(const Target& t, const uint8_t* mask, int w, int h, int stride, int x, int y, const Box& clip,
               const Paint& p) {
    int x0 = std::max(x, clip.x0), x1 = std::min(x + w, clip.x1);
    int y0 = std::max(y, clip.y0), y1 = std::min(y + h, clip.y1);
    for (int yy = y0; yy < y1; ++yy) {
        // Skips the part of the mask that the clip cuts off: at x = -3 with clip.x0 = 0, m starts
        // at column 3.
        const uint8_t* m = mask + size_t(yy - y) * stride + (x0 - x);
        uint8_t* d = t.base + size_t(yy) * t.stride + size_t(x0) * 4;
        for (int xx = x0; xx < x1; ++xx, ++m, d += 4) {
            uint32_t cov = *m;
            if (cov == 0) continue;
            if (cov == 255 && p.a == 255) {
                d[0] = uint8_t(p.c0), d[1] = uint8_t(p.c1), d[2] = uint8_t(p.c2), d[3] = 255;
                continue;
            }
            over(d, p, cov, t.opaque);
        }
    }
}

namespace {

struct GlyphKey {
    cairo_scaled_font_t* font;
    unsigned long glyph;
    int phase;
    bool operator==(const GlyphKey& o) const { return font == o.font && glyph == o.glyph && phase == o.phase; }
};

struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const {
        return std::hash<const void*>()(k.font) ^ (std::hash<unsigned long>()(k.glyph) * 31) ^ size_t(k.phase) * 1000003;
    }
};

struct GlyphCache {
    std::mutex mutex;
    std::unordered_map<GlyphKey, GlyphMask, GlyphKeyHash> masks;
};

GlyphCache& glyphCache() {
    static GlyphCache* c = new GlyphCache;  // used to the program's end, by any thread
    return *c;
}

// Nothing is evicted, so this limit is what bounds the cache. A new glyph past it gets null from
// glyphMask, which callers must handle.
constexpr size_t kMaxGlyphs = 32768;

}  // namespace

// Looks up or renders the glyph while holding the lock, so two threads never fill the same entry.
// The pointer remains usable after the lock is gone, because unordered_map keeps its elements in
// place when it grows.
const GlyphMask* glyphMask(cairo_scaled_font_t* font, unsigned long glyph, int phase) {
    GlyphCache& c = glyphCache();
    std::lock_guard lock(c.mutex);
    GlyphKey key{font, glyph, phase};
    auto it = c.masks.find(key);
    if (it != c.masks.end()) return &it->second;
    if (c.masks.size() >= kMaxGlyphs) return nullptr;
    cairo_glyph_t g{glyph, 0, 0};
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(font, &g, 1, &e);
    GlyphMask m;
    // The extents are measured without the phase, so spare pixels on each side leave room for that
    // shift and for soft edges. An x_bearing of 0.6 and a width of 5.2 give left = -1 and a mask
    // width of 6 + 2 + 1 = 9.
    m.left = int(std::floor(e.x_bearing)) - 1;
    m.top = int(std::floor(e.y_bearing)) - 1;
    m.width = std::max(1, int(std::ceil(e.x_bearing + e.width)) + 2 - m.left);
    m.height = std::max(1, int(std::ceil(e.y_bearing + e.height)) + 2 - m.top);
    if (e.width > 0 && e.height > 0 && m.width < 4096 && m.height < 4096) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, m.width, m.height);
        cairo_t* cr = cairo_create(s);
        cairo_set_scaled_font(cr, font);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        // Places the origin so that the mask's first column lies at left, plus phase quarters of a
        // pixel: left = -1 and phase 2 put it at 1.5.
        g.x = -m.left + phase / 4.0;
        g.y = -m.top;
        cairo_show_glyphs(cr, &g, 1);
        cairo_destroy(cr);
        cairo_surface_flush(s);
        int stride = cairo_image_surface_get_stride(s);
        const uint8_t* data = cairo_image_surface_get_data(s);
        // Cairo may pad its rows; the copy packs them, so the kept mask's stride is its width. It
        // must come before the surface is destroyed, which frees data.
        m.pixels.resize(size_t(m.width) * m.height);
        for (int y = 0; y < m.height; ++y)
            std::copy(data + size_t(y) * stride, data + size_t(y) * stride + m.width, m.pixels.begin() + long(y) * m.width);
        cairo_surface_destroy(s);
    } else {
        m.width = m.height = 0;  // a blank (a space)
    }
    return &c.masks.emplace(key, std::move(m)).first->second;
}

}  // namespace kit::detail
