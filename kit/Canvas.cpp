#include "kit/Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compat/Log.h"
#include "kit/detail/Fonts.h"
#include "kit/detail/ImageData.h"

namespace kit {

namespace {

cairo_matrix_t toCairo(const AffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }

Rect surfaceBounds(cairo_t* cr) {
    cairo_surface_t* s = cairo_get_target(cr);
    if (cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE)
        return {0, 0, double(cairo_image_surface_get_width(s)), double(cairo_image_surface_get_height(s))};
    return {-1e9, -1e9, 2e9, 2e9};
}

}  // namespace

Canvas::Canvas(_cairo* cr, bool swapRedBlue) : cr_(cr), swapRB_(swapRedBlue) {
    state_.deviceClip = surfaceBounds(cr_);
    stack_.reserve(32);
}

Canvas::~Canvas() {
    if (scratchSurface_) cairo_surface_destroy(scratchSurface_);
}

void Canvas::save() {
    cairo_save(cr_);
    stack_.push_back(state_);
}

void Canvas::restore() {
    if (stack_.empty()) return;
    cairo_restore(cr_);
    state_ = stack_.back();
    stack_.pop_back();
}

void Canvas::reset(const AffineTransform& base) {
    while (!groupAlpha_.empty()) endGroup(1);
    while (!stack_.empty()) restore();
    cairo_reset_clip(cr_);
    cairo_matrix_t m = toCairo(base);
    cairo_set_matrix(cr_, &m);
    state_ = State{};
    state_.deviceClip = surfaceBounds(cr_);
}

void Canvas::translate(double dx, double dy) { cairo_translate(cr_, dx, dy); }
void Canvas::scale(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void Canvas::rotate(double radians) { cairo_rotate(cr_, radians); }

void Canvas::concat(const AffineTransform& t) {
    cairo_matrix_t m = toCairo(t);
    cairo_transform(cr_, &m);
}

AffineTransform Canvas::transform() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void Canvas::clipToRect(const Rect& r) {
    AffineTransform t = transform();
    if (t.b == 0 && t.c == 0) state_.deviceClip = state_.deviceClip.intersection(t.apply(r));
    else state_.clipIsRect = false;
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_clip(cr_);
}

void Canvas::clipToRoundedRect(const Rect& r, double radius) {
    if (radius <= 0) return clipToRect(r);
    state_.clipIsRect = false;
    cairo_new_path(cr_);
    addRoundedRect(r, radius);
    cairo_clip(cr_);
}

Rect Canvas::clipBounds() const {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

void Canvas::multiplyAlpha(double alpha) { state_.alpha *= std::clamp(alpha, 0.0, 1.0); }

void Canvas::beginGroup() {
    save();
    cairo_push_group(cr_);
    groupAlpha_.push_back(state_.alpha);
    state_.alpha = 1;
}

void Canvas::endGroup(double alpha) {
    if (groupAlpha_.empty()) return;
    double outer = groupAlpha_.back();
    groupAlpha_.pop_back();
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, std::clamp(alpha, 0.0, 1.0) * outer);
    restore();
}

void Canvas::setColor(Color c) {
    double a = std::clamp(c.a, 0.0, 1.0) * state_.alpha;
    if (swapRB_) cairo_set_source_rgba(cr_, c.b, c.g, c.r, a);
    else cairo_set_source_rgba(cr_, c.r, c.g, c.b, a);
}

void Canvas::fillRect(const Rect& r, Color c) {
    if (c.isClear()) return;
    setColor(c);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_fill(cr_);
}

void Canvas::clearRect(const Rect& r) {
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void Canvas::strokeRect(const Rect& r, Color c, double width) {
    if (c.isClear() || width <= 0) return;
    setColor(c);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_set_line_width(cr_, width);
    cairo_stroke(cr_);
}

void Canvas::fillRoundedRect(const Rect& r, double radius, Color c) {
    if (c.isClear()) return;
    setColor(c);
    cairo_new_path(cr_);
    addRoundedRect(r, radius);
    cairo_fill(cr_);
}

void Canvas::strokeRoundedRect(const Rect& r, double radius, Color c, double width) {
    if (c.isClear() || width <= 0) return;
    setColor(c);
    cairo_new_path(cr_);
    addRoundedRect(r, radius);
    cairo_set_line_width(cr_, width);
    cairo_stroke(cr_);
}

void Canvas::fillEllipse(const Rect& r, Color c) {
    setColor(c);
    cairo_new_path(cr_);
    addEllipse(r);
    cairo_fill(cr_);
}

void Canvas::strokeEllipse(const Rect& r, Color c, double width) {
    setColor(c);
    cairo_new_path(cr_);
    addEllipse(r);
    cairo_set_line_width(cr_, width);
    cairo_stroke(cr_);
}

void Canvas::drawLine(Point a, Point b, Color c, double width, LineCap cap) {
    setColor(c);
    cairo_new_path(cr_);
    cairo_move_to(cr_, a.x, a.y);
    cairo_line_to(cr_, b.x, b.y);
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
    cairo_stroke(cr_);
}

void Canvas::drawShadow(const Rect& r, double radius, Color c, double blur) {
    if (c.isClear()) return;
    int steps = std::clamp(int(blur), 1, 8);
    Color layer = c.withAlpha(c.a / steps);
    for (int i = steps; i >= 1; --i) {
        double grow = blur * i / steps;
        fillRoundedRect(r.insetBy(-grow / 2, -grow / 2), radius + grow / 2, layer);
    }
}

void Canvas::fillLinearGradient(const Rect& r, Point start, Point end, const std::vector<Color>& colors) {
    if (colors.empty()) return;
    cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (size_t i = 0; i < colors.size(); ++i) {
        const Color& c = colors[i];
        double off = colors.size() == 1 ? 0 : double(i) / double(colors.size() - 1);
        double a = c.a * state_.alpha;
        if (swapRB_) cairo_pattern_add_color_stop_rgba(p, off, c.b, c.g, c.r, a);
        else cairo_pattern_add_color_stop_rgba(p, off, c.r, c.g, c.b, a);
    }
    cairo_set_source(cr_, p);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_fill(cr_);
    cairo_pattern_destroy(p);
}

void Canvas::beginPath() { cairo_new_path(cr_); }
void Canvas::moveTo(Point p) { cairo_move_to(cr_, p.x, p.y); }
void Canvas::lineTo(Point p) { cairo_line_to(cr_, p.x, p.y); }
void Canvas::curveTo(Point c1, Point c2, Point p) { cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, p.x, p.y); }

void Canvas::arc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    // Clockwise on screen (y down) is the drawing library's positive direction.
    if (clockwise) cairo_arc(cr_, center.x, center.y, radius, startAngle, endAngle);
    else cairo_arc_negative(cr_, center.x, center.y, radius, startAngle, endAngle);
}

void Canvas::addRect(const Rect& r) { cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height()); }

void Canvas::addRoundedRect(const Rect& r, double radius) {
    double rad = std::min({radius, r.width() / 2, r.height() / 2});
    if (rad <= 0) return addRect(r);
    const double pi = M_PI;
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, r.maxX() - rad, r.minY() + rad, rad, -pi / 2, 0);
    cairo_arc(cr_, r.maxX() - rad, r.maxY() - rad, rad, 0, pi / 2);
    cairo_arc(cr_, r.minX() + rad, r.maxY() - rad, rad, pi / 2, pi);
    cairo_arc(cr_, r.minX() + rad, r.minY() + rad, rad, pi, 3 * pi / 2);
    cairo_close_path(cr_);
}

void Canvas::addEllipse(const Rect& r) {
    if (r.isEmpty()) return;
    cairo_save(cr_);
    cairo_translate(cr_, r.midX(), r.midY());
    cairo_scale(cr_, r.width() / 2, r.height() / 2);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr_);
    cairo_restore(cr_);
}

void Canvas::closePath() { cairo_close_path(cr_); }

void Canvas::fillPath(Color c, FillRule rule, bool keepPath) {
    setColor(c);
    cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (keepPath) cairo_fill_preserve(cr_);
    else cairo_fill(cr_);
}

void Canvas::strokePath(Color c, double width, LineCap cap, LineJoin join, const std::vector<double>& dashes) {
    setColor(c);
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
    cairo_set_dash(cr_, dashes.data(), int(dashes.size()), 0);
    cairo_stroke(cr_);
    if (!dashes.empty()) cairo_set_dash(cr_, nullptr, 0, 0);
}

// ---- pictures ----

void Canvas::drawImage(const Image& image, const Rect& dest, double alpha, Filter filter, Color tint) {
    if (image.isNull() || dest.isEmpty()) return;
    const Image::Data& d = *image.data();
    cairo_surface_t* s = image.isTemplate() ? d.tintedSurface(tint, swapRB_) : d.surface(swapRB_);
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, dest.x(), dest.y(), dest.width(), dest.height());
    cairo_clip(cr_);
    cairo_translate(cr_, dest.x(), dest.y());
    cairo_scale(cr_, dest.width() / d.width, dest.height() / d.height);
    cairo_set_source_surface(cr_, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), filter == Filter::Fast ? CAIRO_FILTER_FAST : CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr_, std::clamp(alpha, 0.0, 1.0) * state_.alpha);
    cairo_restore(cr_);
}

void Canvas::drawImagePart(const Image& image, const Rect& source, const Rect& dest, double alpha, Filter filter) {
    if (image.isNull() || dest.isEmpty() || source.isEmpty()) return;
    const Image::Data& d = *image.data();
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, dest.x(), dest.y(), dest.width(), dest.height());
    cairo_clip(cr_);
    double sx = dest.width() / (source.width() * d.scale), sy = dest.height() / (source.height() * d.scale);
    cairo_translate(cr_, dest.x(), dest.y());
    cairo_scale(cr_, sx, sy);
    cairo_translate(cr_, -source.x() * d.scale, -source.y() * d.scale);
    cairo_set_source_surface(cr_, d.surface(swapRB_), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), filter == Filter::Fast ? CAIRO_FILTER_FAST : CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr_, std::clamp(alpha, 0.0, 1.0) * state_.alpha);
    cairo_restore(cr_);
}

namespace {

bool hasRedFirst(PixelFormat f) { return f == PixelFormat::RGBA || f == PixelFormat::RGBX || f == PixelFormat::RGB24; }
bool hasAlpha(PixelFormat f) { return f == PixelFormat::RGBA || f == PixelFormat::BGRA; }

// One destination pixel from a source pixel: `swap` exchanges bytes 0 and 2.
inline void putPixel(uint8_t* d, uint32_t b0, uint32_t b1, uint32_t b2, uint32_t a, bool swap, bool opaqueDest) {
    if (swap) std::swap(b0, b2);
    if (a >= 255) {
        d[0] = uint8_t(b0), d[1] = uint8_t(b1), d[2] = uint8_t(b2), d[3] = 255;
    } else if (a > 0) {  // source over, premultiplied
        uint32_t k = 255 - a;
        d[0] = uint8_t(b0 + (d[0] * k + 127) / 255);
        d[1] = uint8_t(b1 + (d[1] * k + 127) / 255);
        d[2] = uint8_t(b2 + (d[2] * k + 127) / 255);
        d[3] = opaqueDest ? 255 : uint8_t(a + (d[3] * k + 127) / 255);
    }
}

}  // namespace

bool Canvas::fastPixelsPath(const PixelView& px, const Rect& dest, Filter filter) {
    if (!state_.clipIsRect || !groupAlpha_.empty() || state_.alpha < 1 || px.format == PixelFormat::RGB24) return false;
    if (hasAlpha(px.format) && !px.premultiplied) return false;
    AffineTransform t = transform();
    if (t.b != 0 || t.c != 0 || t.a <= 0 || t.d <= 0) return false;
    cairo_surface_t* target = cairo_get_target(cr_);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    cairo_format_t fmt = cairo_image_surface_get_format(target);
    if (fmt != CAIRO_FORMAT_ARGB32 && fmt != CAIRO_FORMAT_RGB24) return false;
    double ox, oy;
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (ox != 0 || oy != 0) return false;

    Rect dev = t.apply(dest);
    Rect visible = dev.intersection(state_.deviceClip).intersection(surfaceBounds(cr_));
    if (visible.isEmpty()) return true;
    int x0 = int(std::ceil(visible.minX() - 0.5)), x1 = int(std::ceil(visible.maxX() - 0.5));
    int y0 = int(std::ceil(visible.minY() - 0.5)), y1 = int(std::ceil(visible.maxY() - 0.5));
    if (x1 <= x0 || y1 <= y0) return true;

    cairo_surface_flush(target);
    uint8_t* base = cairo_image_surface_get_data(target);
    const int dstStride = cairo_image_surface_get_stride(target);
    const bool swap = hasRedFirst(px.format) != swapRB_;
    const bool alpha = hasAlpha(px.format);
    const bool opaqueDest = fmt == CAIRO_FORMAT_RGB24;
    const double sx = px.width / dev.width(), sy = px.height / dev.height();

    if (filter == Filter::Fast) {
        for (int y = y0; y < y1; ++y) {
            int syi = std::clamp(int((y + 0.5 - dev.minY()) * sy), 0, px.height - 1);
            const uint8_t* srow = px.data + size_t(syi) * px.stride;
            uint8_t* d = base + size_t(y) * dstStride + size_t(x0) * 4;
            for (int x = x0; x < x1; ++x, d += 4) {
                int sxi = std::clamp(int((x + 0.5 - dev.minX()) * sx), 0, px.width - 1);
                const uint8_t* s = srow + size_t(sxi) * 4;
                putPixel(d, s[0], s[1], s[2], alpha ? s[3] : 255, swap, opaqueDest);
            }
        }
    } else {
        // Bilinear in 8-bit fixed point: two rows, two columns, weights summing to 256.
        for (int y = y0; y < y1; ++y) {
            double fy = std::clamp((y + 0.5 - dev.minY()) * sy - 0.5, 0.0, double(px.height - 1));
            int ya = int(fy), yb = std::min(ya + 1, px.height - 1);
            uint32_t wy = uint32_t((fy - ya) * 256);
            const uint8_t* ra = px.data + size_t(ya) * px.stride;
            const uint8_t* rb = px.data + size_t(yb) * px.stride;
            uint8_t* d = base + size_t(y) * dstStride + size_t(x0) * 4;
            double fx = (x0 + 0.5 - dev.minX()) * sx - 0.5;
            for (int x = x0; x < x1; ++x, d += 4, fx += sx) {
                double cx = std::clamp(fx, 0.0, double(px.width - 1));
                int xa = int(cx), xb = std::min(xa + 1, px.width - 1);
                uint32_t wx = uint32_t((cx - xa) * 256);
                const uint8_t *p00 = ra + size_t(xa) * 4, *p01 = ra + size_t(xb) * 4;
                const uint8_t *p10 = rb + size_t(xa) * 4, *p11 = rb + size_t(xb) * 4;
                uint32_t w00 = (256 - wx) * (256 - wy), w01 = wx * (256 - wy), w10 = (256 - wx) * wy, w11 = wx * wy;
                auto mix = [&](int c) { return (p00[c] * w00 + p01[c] * w01 + p10[c] * w10 + p11[c] * w11 + 32768) >> 16; };
                putPixel(d, mix(0), mix(1), mix(2), alpha ? mix(3) : 255, swap, opaqueDest);
            }
        }
    }
    cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
    return true;
}

void Canvas::drawPixels(const PixelView& px, const Rect& dest, Filter filter) {
    if (!px.data || px.width <= 0 || px.height <= 0 || px.stride < px.width * bytesPerPixel(px.format) || dest.isEmpty())
        return;
    if (fastPixelsPath(px, dest, filter)) return;
    // Through the library: convert into the kept scratch bitmap first.
    size_t need = size_t(px.width) * px.height * 4;
    if (scratch_.size() != need) scratch_.assign(need, 0);
    const bool swap = hasRedFirst(px.format) != swapRB_;
    for (int y = 0; y < px.height; ++y) {
        const uint8_t* s = px.data + size_t(y) * px.stride;
        uint8_t* d = &scratch_[size_t(y) * px.width * 4];
        for (int x = 0; x < px.width; ++x, d += 4) {
            uint32_t b0, b1, b2, a = 255;
            if (px.format == PixelFormat::RGB24) b0 = s[0], b1 = s[1], b2 = s[2], s += 3;
            else b0 = s[0], b1 = s[1], b2 = s[2], a = hasAlpha(px.format) ? s[3] : 255, s += 4;
            if (hasAlpha(px.format) && !px.premultiplied)
                b0 = (b0 * a + 127) / 255, b1 = (b1 * a + 127) / 255, b2 = (b2 * a + 127) / 255;
            if (swap) std::swap(b0, b2);
            d[0] = uint8_t(b0), d[1] = uint8_t(b1), d[2] = uint8_t(b2), d[3] = uint8_t(a);
        }
    }
    if (!scratchSurface_ || cairo_image_surface_get_data(scratchSurface_) != scratch_.data() ||
        cairo_image_surface_get_width(scratchSurface_) != px.width ||
        cairo_image_surface_get_height(scratchSurface_) != px.height) {
        if (scratchSurface_) cairo_surface_destroy(scratchSurface_);
        scratchSurface_ = cairo_image_surface_create_for_data(scratch_.data(), CAIRO_FORMAT_ARGB32, px.width,
                                                              px.height, px.width * 4);
    } else {
        cairo_surface_mark_dirty(scratchSurface_);
    }
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, dest.x(), dest.y(), dest.width(), dest.height());
    cairo_clip(cr_);
    cairo_translate(cr_, dest.x(), dest.y());
    cairo_scale(cr_, dest.width() / px.width, dest.height() / px.height);
    cairo_set_source_surface(cr_, scratchSurface_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), filter == Filter::Fast ? CAIRO_FILTER_FAST : CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr_, state_.alpha);
    cairo_restore(cr_);
}

// ---- text ----

void Canvas::drawText(const TextLayout& layout, Point origin, double width, TextAlignment alignment,
                      Color shadowColor, Point shadowOffset) {
    const auto& glyphs = layout.glyphs();
    const auto& segs = layout.segments();
    const auto& attrs = layout.attributes();
    auto pass = [&](bool shadow) {
        for (const auto& line : layout.lines()) {
            double x = origin.x;
            if (width > 0) {
                if (alignment == TextAlignment::Center) x += (width - line.width) / 2;
                else if (alignment == TextAlignment::Right) x += width - line.width;
            }
            double y = origin.y + line.baseline;
            if (shadow) x += shadowOffset.x, y += shadowOffset.y;
            cairo_save(cr_);
            cairo_translate(cr_, x, y);
            for (size_t s = line.segmentBegin; s < line.segmentEnd; ++s) {
                const auto& seg = segs[s];
                const TextAttributes& a = attrs[seg.run];
                auto* g = reinterpret_cast<const cairo_glyph_t*>(glyphs.data() + seg.glyphBegin);
                int n = int(seg.glyphEnd - seg.glyphBegin);
                cairo_set_scaled_font(cr_, detail::scaledFont(a.font));
                if (shadow) {
                    setColor(shadowColor);
                    cairo_show_glyphs(cr_, g, n);
                    continue;
                }
                if (a.strokeWidth == 0) {
                    setColor(a.color);
                    cairo_show_glyphs(cr_, g, n);
                    continue;
                }
                cairo_new_path(cr_);
                cairo_glyph_path(cr_, g, n);
                if (a.strokeWidth < 0) {
                    setColor(a.color);
                    cairo_fill_preserve(cr_);
                }
                setColor(a.strokeColor);
                cairo_set_line_width(cr_, std::abs(a.strokeWidth) / 100 * a.font.size);
                cairo_stroke(cr_);
            }
            cairo_restore(cr_);
        }
    };
    if (!shadowColor.isClear()) pass(true);
    pass(false);
}

void Canvas::drawText(std::string_view text, const Rect& box, const Font& font, Color color, TextAlignment alignment,
                      LineBreakMode mode) {
    TextLayoutOptions o;
    o.width = box.width();
    o.lineBreak = mode;
    o.maxLines = mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharWrap ? 0 : 1;
    oneOff_.layout(AttributedText(std::string(text), TextAttributes{font, color}), o);
    save();
    clipToRect(box);
    drawText(oneOff_, {box.x(), box.y() + std::max(0.0, (box.height() - oneOff_.size().height) / 2)}, box.width(), alignment);
    restore();
}

// ---- bitmaps ----

BitmapContext::BitmapContext(uint8_t* data, int width, int height, int stride, PixelFormat format)
    : data_(data), width_(width), height_(height), stride_(stride), format_(format) {
    init();
}

BitmapContext::BitmapContext(Size size, double scale, bool opaque)
    : data_(nullptr), width_(std::max(1, int(std::lround(size.width * scale)))),
      height_(std::max(1, int(std::lround(size.height * scale)))), stride_(width_ * 4), scale_(scale > 0 ? scale : 1),
      format_(opaque ? PixelFormat::BGRX : PixelFormat::BGRA) {
    if (int64_t(width_) * height_ > Image::kMaxPixels) {
        vm_log("???BitmapContext: %dx%d is too large", width_, height_);
        width_ = height_ = 0;
        return;
    }
    own_.assign(size_t(stride_) * height_, 0);
    if (opaque) std::memset(own_.data(), 0xFF, own_.size());
    data_ = own_.data();
    init();
}

void BitmapContext::init() {
    if (!data_ || width_ <= 0 || height_ <= 0 || format_ == PixelFormat::RGB24 || stride_ < width_ * 4) {
        vm_log("???BitmapContext: unsupported bitmap %dx%d stride %d", width_, height_, stride_);
        return;
    }
    bool opaque = format_ == PixelFormat::RGBX || format_ == PixelFormat::BGRX;
    surface_ = cairo_image_surface_create_for_data(data_, opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width_,
                                                   height_, stride_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        vm_log("???BitmapContext: %s", cairo_status_to_string(cairo_surface_status(surface_)));
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        return;
    }
    cr_ = cairo_create(surface_);
    canvas_ = std::make_unique<Canvas>(cr_, hasRedFirst(format_));
    resetCanvas();
}

BitmapContext::~BitmapContext() {
    canvas_.reset();
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

void BitmapContext::resetCanvas() {
    if (canvas_) canvas_->reset(AffineTransform::scale(scale_, scale_));
}

void BitmapContext::flush() {
    if (surface_) cairo_surface_flush(surface_);
}

Image BitmapContext::makeImage() const {
    if (!surface_) return {};
    cairo_surface_flush(surface_);
    std::vector<uint8_t> pixels(size_t(width_) * height_ * 4);
    bool opaque = format_ == PixelFormat::RGBX || format_ == PixelFormat::BGRX;
    for (int y = 0; y < height_; ++y) {
        const uint8_t* s = data_ + size_t(y) * stride_;
        uint8_t* d = &pixels[size_t(y) * width_ * 4];
        if (hasRedFirst(format_)) detail::swapRedBlue(s, d, size_t(width_));
        else std::memcpy(d, s, size_t(width_) * 4);
        if (opaque)
            for (int x = 0; x < width_; ++x) d[x * 4 + 3] = 255;
    }
    return detail::makeImage(width_, height_, scale_, std::move(pixels), opaque);
}

}  // namespace kit
