/*
 * Draws shapes, pictures, pixels and text onto a cairo surface by one of two routes: pixel loops
 * that write straight into bitmap memory, or cairo calls. Drawing calls that have both routes ask
 * fastTarget() first, which allows direct writing only for an upright transform, a rectangular
 * clip and no open group. State is kept twice, in cairo's own stack and in state_/stack_, and
 * save() and restore() must move both together. Alpha lives only in state_, so it is multiplied
 * into the colour or paint of each draw. BitmapContext wraps memory in a surface, owns the cairo
 * context and lends it to a Canvas whose red and blue are swapped when the memory holds red first.
 */
#include "kit/Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compat/Log.h"
#include "kit/detail/Fonts.h"
#include "kit/detail/ImageData.h"
#include "kit/detail/Raster.h"

namespace kit {

namespace {

// Field order matters: cairo's struct runs xx, yx, xy, yy, x0, y0, so x' = a*x + c*y + tx and y' =
// b*x + d*y + ty. transform() reads the fields back in the same order.
cairo_matrix_t toCairo(const AffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }

// Gives the starting device clip. A target that is not an image has no size to ask for here, so it
// gets a square from -1e9 to 1e9 that leaves later intersections unchanged in practice.
Rect surfaceBounds(cairo_t* cr) {
    cairo_surface_t* s = cairo_get_target(cr);
    if (cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE)
        return {0, 0, double(cairo_image_surface_get_width(s)), double(cairo_image_surface_get_height(s))};
    return {-1e9, -1e9, 2e9, 2e9};
}

}  // namespace

// The tracked clip starts as the whole surface. A clip already set on `cr` is not read, so the
// direct pixel route would not know of it.
Canvas::Canvas(_cairo* cr, bool swapRedBlue) : cr_(cr), swapRB_(swapRedBlue) {
    state_.deviceClip = surfaceBounds(cr_);
    stack_.reserve(32);
}

// The surface points into scratch_, so it is released here, before the vector's memory goes with
// the other members. cr_ is only borrowed and stays alive.
Canvas::~Canvas() {
    if (scratchSurface_) cairo_surface_destroy(scratchSurface_);
}

void Canvas::save() {
    cairo_save(cr_);
    stack_.push_back(state_);
}

// An unmatched call returns before it touches cairo, because a cairo_restore() without its
// cairo_save() would put the context into a lasting error state.
void Canvas::restore() {
    if (stack_.empty()) return;
    cairo_restore(cr_);
    state_ = stack_.back();
    stack_.pop_back();
}

// Groups are closed first because each endGroup() also does the restore() that belongs to its
// beginGroup(); emptying the save stack first would break that nesting. Closing at 1 still puts
// what the group holds onto the bitmap. The remaining saves follow, then the clip and matrix that
// were set outside any save.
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

// `t` is applied to coordinates before the transform already in place, so it works in the current,
// already moved or scaled, space.
void Canvas::concat(const AffineTransform& t) {
    cairo_matrix_t m = toCairo(t);
    cairo_transform(cr_, &m);
}

AffineTransform Canvas::transform() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// Keeps state_.deviceClip in step with cairo's clip. At scale 2 without offset, {10, 10, 50, 20}
// becomes {20, 20, 100, 40} in device pixels and is intersected with what was there. Under a
// rotation or skew the result is no upright rectangle, so clipIsRect goes false and deviceClip is
// no longer consulted until a restore() or reset() brings a rectangular state back.
void Canvas::clipToRect(const Rect& r) {
    AffineTransform t = transform();
    if (t.b == 0 && t.c == 0) state_.deviceClip = state_.deviceClip.intersection(t.apply(r));
    else state_.clipIsRect = false;
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_clip(cr_);
}

// A radius of zero or less takes the plain rectangle, which keeps the direct pixel route open.
// Rounded corners close it until the state is restored.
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

// The clamp means that nested calls can only lower the alpha: 0.5 and then 0.5 gives 0.25, and a
// value above 1 changes nothing.
void Canvas::multiplyAlpha(double alpha) { state_.alpha *= std::clamp(alpha, 0.0, 1.0); }

// The alpha in force is set aside in groupAlpha_ and the contents are drawn from 1, otherwise it
// would be applied to each shape and again to the finished group. save() comes before the push, so
// saves made inside the group must be restored before endGroup() for both stacks to match.
void Canvas::beginGroup() {
    save();
    cairo_push_group(cr_);
    groupAlpha_.push_back(state_.alpha);
    state_.alpha = 1;
}

// Paints the finished group at its own alpha times the one set aside: endGroup(0.8) inside an
// outer 0.5 paints at 0.4. The final restore() pairs with the save() in beginGroup() and brings
// the outer alpha and cairo source back.
void Canvas::endGroup(double alpha) {
    if (groupAlpha_.empty()) return;
    double outer = groupAlpha_.back();
    groupAlpha_.pop_back();
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, std::clamp(alpha, 0.0, 1.0) * outer);
    restore();
}

// cairo believes that the bitmap is in its own channel order. For memory with red first the two
// channels change places here, so that the bytes cairo writes come out right.
void Canvas::setColor(Color c) {
    double a = std::clamp(c.a, 0.0, 1.0) * state_.alpha;
    if (swapRB_) cairo_set_source_rgba(cr_, c.b, c.g, c.r, a);
    else cairo_set_source_rgba(cr_, c.r, c.g, c.b, a);
}

// Fills the three outputs and returns true only if writing straight into the bitmap gives what the
// transform and clip ask for. On false the outputs may be partly set and must not be used. After
// writing, the caller has to report the changed area through markDirty().
bool Canvas::fastTarget(detail::Target& t, Rect& clip, AffineTransform& m) const {
    // Inside a group cairo_get_target() still returns the bitmap underneath, so direct writes
    // would land there and bypass the group.
    if (!state_.clipIsRect || !groupAlpha_.empty()) return false;
    m = transform();
    // Rotation, skew, mirroring and zero scale are left to cairo. The pixel loops handle only a
    // positive scale and an offset.
    if (m.b != 0 || m.c != 0 || m.a <= 0 || m.d <= 0) return false;
    cairo_surface_t* target = cairo_get_target(cr_);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    cairo_format_t fmt = cairo_image_surface_get_format(target);
    if (fmt != CAIRO_FORMAT_ARGB32 && fmt != CAIRO_FORMAT_RGB24) return false;
    double ox, oy;
    // A device offset would shift cairo's coordinates against the memory, so that pixel (0, 0) was
    // no longer the first one in the data.
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (ox != 0 || oy != 0) return false;
    // cairo must finish pending work before its memory is read or written directly. It comes after
    // the checks, so a refused request costs no flush.
    cairo_surface_flush(target);
    t.base = cairo_image_surface_get_data(target);
    t.stride = cairo_image_surface_get_stride(target);
    t.width = cairo_image_surface_get_width(target);
    t.height = cairo_image_surface_get_height(target);
    t.opaque = fmt == CAIRO_FORMAT_RGB24;
    clip = state_.deviceClip.intersection({0, 0, double(t.width), double(t.height)});
    return true;
}

namespace {

// Pixels whose centres lie in `r`.
detail::Box centreBox(const Rect& r) {
    // Bounds are half open: a span from 1.5 to 3.5 gives 1 to 3, the pixels with centres 1.5 and
    // 2.5. Centre 3.5 belongs to the next span, so touching rectangles never share a pixel.
    return {int(std::ceil(r.minX() - 0.5)), int(std::ceil(r.minY() - 0.5)), int(std::ceil(r.maxX() - 0.5)),
            int(std::ceil(r.maxY() - 0.5))};
}

// Pixels `r` touches at all.
detail::Box outerBox(const Rect& r) {
    // The same span from 1.5 to 3.5 gives 1 to 4 here, pixels 1, 2 and 3, because partly covered
    // pixels count too.
    return {int(std::floor(r.minX())), int(std::floor(r.minY())), int(std::ceil(r.maxX())), int(std::ceil(r.maxY()))};
}

}  // namespace

// Tells cairo which pixels changed behind its back, so that it drops anything it cached about
// them. The area is rounded outwards so that partly covered edge pixels are included.
void Canvas::markDirty(const Rect& d) {
    detail::Box b = outerBox(d);
    if (b.empty()) return;
    cairo_surface_mark_dirty_rectangle(cairo_get_target(cr_), b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
}

void Canvas::fillRect(const Rect& r, Color c) {
    if (c.isClear() || r.isEmpty()) return;
    detail::Target t;
    Rect clip;
    AffineTransform m;
    if (fastTarget(t, clip, m)) {
        Rect dev = m.apply(r).intersection(clip);
        if (dev.isEmpty()) return;
        // `dev` is already cut to the clip and keeps its fractions, so the box can take in each
        // pixel the clip touches. centreBox() would leave out an edge pixel whose centre lies
        // outside the clip.
        detail::fillRect(t, dev, outerBox(clip), detail::paintFor(c, state_.alpha, swapRB_));
        markDirty(dev);
        return;
    }
    setColor(c);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_fill(cr_);
}

// The CLEAR operator erases to nothing instead of painting, so state_.alpha plays no part. Plain
// cairo_save() is enough, since only the operator has to be put back and state_ does not change.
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
    detail::Target t;
    Rect clip;
    AffineTransform m;
    if (fastTarget(t, clip, m)) {
        // Four bands that meet at the corners without overlapping (translucent colours stay even).
        double h = width / 2;
        fillRect({r.minX() - h, r.minY() - h, r.width() + width, width}, c);
        fillRect({r.minX() - h, r.maxY() - h, r.width() + width, width}, c);
        fillRect({r.minX() - h, r.minY() + h, width, r.height() - width}, c);
        fillRect({r.maxX() - h, r.minY() + h, width, r.height() - width}, c);
        return;
    }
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

// Level and upright lines go through fillRect() and so can use the direct route. With square caps,
// two equal points give a square of side `width`. Round caps and slanted lines are stroked by
// cairo.
void Canvas::drawLine(Point a, Point b, Color c, double width, LineCap cap) {
    if (cap != LineCap::Round && (a.x == b.x || a.y == b.y)) {
        // Straight along an axis: a thin rectangle (square caps reach half the width further).
        double ext = cap == LineCap::Square ? width / 2 : 0;
        if (a.y == b.y)
            return fillRect({std::min(a.x, b.x) - ext, a.y - width / 2, std::abs(b.x - a.x) + 2 * ext, width}, c);
        return fillRect({a.x - width / 2, std::min(a.y, b.y) - ext, width, std::abs(b.y - a.y) + 2 * ext}, c);
    }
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

// Stacks one to eight rounded rectangles, largest first, each with an equal share of the alpha.
// Blur 4 gives four layers reaching 2, 1.5, 1 and 0.5 beyond each side, so the edge fades in
// steps. Layers blend over one another instead of adding up: with full alpha the middle reaches 1
// - 0.75^4, about 0.68.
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
        // Stops are spread evenly: three colours sit at 0, 0.5 and 1. A single colour is handled
        // apart, as the division would otherwise be 0 by 0.
        double off = colors.size() == 1 ? 0 : double(i) / double(colors.size() - 1);
        double a = c.a * state_.alpha;
        if (swapRB_) cairo_pattern_add_color_stop_rgba(p, off, c.b, c.g, c.r, a);
        else cairo_pattern_add_color_stop_rgba(p, off, c.r, c.g, c.b, a);
    }
    cairo_set_source(cr_, p);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_fill(cr_);
    // cairo_set_source() took its own reference, so this drops only the one from the creation.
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

// The radius is cut to half the shorter side so that the corner arcs cannot cross: 15 on a 100 by
// 20 rectangle becomes 10.
void Canvas::addRoundedRect(const Rect& r, double radius) {
    double rad = std::min({radius, r.width() / 2, r.height() / 2});
    if (rad <= 0) return addRect(r);
    const double pi = M_PI;
    // Starts a fresh outline, so that no line is drawn from the last point of an earlier shape.
    // The straight sides need no calls of their own, because cairo_arc() joins the current point
    // to the start of its arc.
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, r.maxX() - rad, r.minY() + rad, rad, -pi / 2, 0);
    cairo_arc(cr_, r.maxX() - rad, r.maxY() - rad, rad, 0, pi / 2);
    cairo_arc(cr_, r.minX() + rad, r.maxY() - rad, rad, pi / 2, pi);
    cairo_arc(cr_, r.minX() + rad, r.minY() + rad, rad, pi, 3 * pi / 2);
    cairo_close_path(cr_);
}

// Draws a unit circle under a temporary scale of half the width and height. The path outlives
// cairo_restore(), while the scale does not, so a later stroke keeps an even line width all round.
// An empty rectangle adds nothing, which also avoids a zero scale that cairo cannot invert.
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
    // The dash pattern stays in the context, and the other stroking methods do not set one, so it
    // is cleared here to keep their lines solid.
    if (!dashes.empty()) cairo_set_dash(cr_, nullptr, 0, 0);
}

// ---- pictures ----

void Canvas::drawImage(const Image& image, const Rect& dest, double alpha, Filter filter, Color tint) {
    if (image.isNull() || dest.isEmpty()) return;
    const Image::Data& d = *image.data();
    detail::Target t;
    Rect clip;
    AffineTransform m;
    if (fastTarget(t, clip, m)) {
        // The direct route takes the picture in unswapped order and lets the blit loop exchange
        // red and blue. The cairo route below cannot do that while painting, so it asks for a
        // surface already in the right order.
        cairo_surface_t* src = image.isTemplate() ? d.tintedSurface(tint, false) : d.surface(false);
        detail::Source source{cairo_image_surface_get_data(src), d.width, d.height, d.width * 4,
                              image.isTemplate() || !d.opaque, swapRB_};
        // A 32 by 32 pixel picture drawn 16 points wide and high at scale 2 covers exactly 32
        // device pixels. It is then copied without smoothing if it starts on a whole pixel, while
        // a start at 20.5 keeps the smoothing.
        Rect dev = m.apply(dest);
        // Pixel for pixel on whole pixels: copied exactly.
        bool exact = std::abs(dev.width() - d.width) < 1e-6 && std::abs(dev.height() - d.height) < 1e-6 &&
                     dev.minX() == std::floor(dev.minX()) && dev.minY() == std::floor(dev.minY());
        detail::Box box = centreBox(clip);
        detail::blit(t, source, dev, box, filter == Filter::Good && !exact, alpha * state_.alpha, columns_);
        markDirty(dev.intersection(clip));
        return;
    }
    cairo_surface_t* s = image.isTemplate() ? d.tintedSurface(tint, swapRB_) : d.surface(swapRB_);
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, dest.x(), dest.y(), dest.width(), dest.height());
    // The paint below covers the whole clip, so this clip is what limits the picture to `dest`.
    cairo_clip(cr_);
    cairo_translate(cr_, dest.x(), dest.y());
    cairo_scale(cr_, dest.width() / d.width, dest.height() / d.height);
    cairo_set_source_surface(cr_, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), filter == Filter::Fast ? CAIRO_FILTER_FAST : CAIRO_FILTER_GOOD);
    // Smoothing at the border reads beyond the last pixel. Repeating the edge pixels keeps
    // transparent black from fading the rim.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr_, std::clamp(alpha, 0.0, 1.0) * state_.alpha);
    cairo_restore(cr_);
}

void Canvas::fillRectWithPattern(const Rect& r, const Image& pattern) {
    if (pattern.isNull() || r.isEmpty()) return;
    const Image::Data& d = *pattern.data();
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_clip(cr_);
    // Brings picture pixels to points: a tile 64 pixels wide at scale 2 repeats every 32 points.
    // The clip is set before this, while `r` is still in canvas units.
    cairo_scale(cr_, 1 / d.scale, 1 / d.scale);
    cairo_set_source_surface(cr_, d.surface(swapRB_), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_REPEAT);
    cairo_paint_with_alpha(cr_, state_.alpha);
    cairo_restore(cr_);
}

void Canvas::drawImagePart(const Image& image, const Rect& source, const Rect& dest, double alpha, Filter filter) {
    if (image.isNull() || dest.isEmpty() || source.isEmpty()) return;
    const Image::Data& d = *image.data();
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, dest.x(), dest.y(), dest.width(), dest.height());
    cairo_clip(cr_);
    // `source` is in points, so it is multiplied by d.scale to reach pixels. With scale 2, a part
    // 20 points wide drawn 40 wide gives sx = 40 / 40 = 1, and a part starting at x = 10 is moved
    // back by 20 pixels.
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

}  // namespace

void Canvas::drawPixels(const PixelView& px, const Rect& dest, Filter filter) {
    // The stride counts bytes and must hold at least one full row, or the loops would read past
    // the row's end.
    if (!px.data || px.width <= 0 || px.height <= 0 || px.stride < px.width * bytesPerPixel(px.format) || dest.isEmpty())
        return;
    detail::Target t;
    Rect clip;
    AffineTransform m;
    bool premultipliedOrOpaque = !hasAlpha(px.format) || px.premultiplied;
    // The direct route takes four bytes per pixel with colours already multiplied by alpha.
    // Three-byte pixels and straight alpha need the conversion below. fastTarget() is asked last,
    // so its flush is not spent on formats that are refused anyway.
    if (px.format != PixelFormat::RGB24 && premultipliedOrOpaque && fastTarget(t, clip, m)) {
        Rect dev = m.apply(dest);
        detail::Source source{px.data, px.width, px.height, px.stride, hasAlpha(px.format),
                              hasRedFirst(px.format) != swapRB_};
        detail::blit(t, source, dev, centreBox(clip), filter == Filter::Good, state_.alpha, columns_);
        markDirty(dev.intersection(clip));
        return;
    }
    // Through the library: convert into the kept scratch bitmap first.
    size_t need = size_t(px.width) * px.height * 4;
    if (scratch_.size() != need) scratch_.assign(need, 0);
    // Compares the order of the pixels with that of the canvas: a swap is needed only if they
    // differ. RGBA on a canvas that is itself red first is taken as it is.
    const bool swap = hasRedFirst(px.format) != swapRB_;
    for (int y = 0; y < px.height; ++y) {
        const uint8_t* s = px.data + size_t(y) * px.stride;
        uint8_t* d = &scratch_[size_t(y) * px.width * 4];
        for (int x = 0; x < px.width; ++x, d += 4) {
            uint32_t b0, b1, b2, a = 255;
            if (px.format == PixelFormat::RGB24) b0 = s[0], b1 = s[1], b2 = s[2], s += 3;
            else b0 = s[0], b1 = s[1], b2 = s[2], a = hasAlpha(px.format) ? s[3] : 255, s += 4;
            // cairo expects colours multiplied by alpha. Adding 127 rounds to the nearest value:
            // 200 at alpha 128 gives (25600 + 127) / 255 = 100.
            if (hasAlpha(px.format) && !px.premultiplied)
                b0 = (b0 * a + 127) / 255, b1 = (b1 * a + 127) / 255, b2 = (b2 * a + 127) / 255;
            if (swap) std::swap(b0, b2);
            d[0] = uint8_t(b0), d[1] = uint8_t(b1), d[2] = uint8_t(b2), d[3] = uint8_t(a);
        }
    }
    // The kept surface fits only while the vector's memory and both sides are the same. The sides
    // need their own check, as 10 by 20 and 20 by 10 take equally many bytes and leave the vector
    // where it was. If the surface is reused, cairo must hear that its pixels changed.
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
    detail::Target t;
    Rect clip;
    AffineTransform m;
    // Glyphs from the cache straight into the bitmap when the canvas is only moved and evenly
    // scaled; the library draws the rest (strokes, turns, odd clips).
    const bool fast = fastTarget(t, clip, m) && m.a == m.d;
    const detail::Box box = fast ? centreBox(clip) : detail::Box{};
    Rect touched;
    // Runs over the lines once for shadows and once for the text, so that no shadow falls on a
    // neighbouring glyph. In the shadow pass, stroked text is drawn as plain filled glyphs.
    auto pass = [&](bool shadow) {
        for (const auto& line : layout.lines()) {
            double x = origin.x;
            if (width > 0) {
                // Alignment works line by line: a line of 60 in a width of 100 moves by 20 when
                // centred and by 40 when set right. A width of zero or less leaves each line at
                // origin.x.
                if (alignment == TextAlignment::Center) x += (width - line.width) / 2;
                else if (alignment == TextAlignment::Right) x += width - line.width;
            }
            double y = origin.y + line.baseline;
            if (shadow) x += shadowOffset.x, y += shadowOffset.y;
            for (size_t s = line.segmentBegin; s < line.segmentEnd; ++s) {
                const auto& seg = segs[s];
                const TextAttributes& a = attrs[seg.run];
                Color color = shadow ? shadowColor : a.color;
                if (fast && (shadow || a.strokeWidth == 0)) {
                    // Masks are made at device size, font size times scale, so they are blended
                    // without being resampled.
                    cairo_scaled_font_t* device = detail::scaledFont(a.font.face, a.font.size * m.a);
                    detail::Paint paint = detail::paintFor(color, state_.alpha, swapRB_);
                    // The baseline is rounded to a whole pixel row. Only the horizontal position
                    // keeps a fraction.
                    long iy = std::lround(m.ty + m.d * y);
                    bool drawn = true;
                    for (size_t g = seg.glyphBegin; g < seg.glyphEnd && drawn; ++g) {
                        double px = m.tx + m.a * (x + glyphs[g].x);
                        double ix = std::floor(px);
                        // Rounds the fraction to quarter pixels, which limits each glyph to four
                        // masks per size. 10.3 gives phase 1 at pixel 10, while 10.9 rounds up to
                        // phase 4 and so becomes phase 0 at pixel 11.
                        int phase = int((px - ix) * 4 + 0.5);
                        if (phase == 4) ix += 1, phase = 0;
                        const detail::GlyphMask* mask = detail::glyphMask(device, glyphs[g].index, phase);
                        if (!mask) {
                            drawn = false;
                            break;
                        }
                        if (mask->width == 0) continue;
                        int gx = int(ix) + mask->left, gy = int(iy) + mask->top;
                        detail::blendMask(t, mask->pixels.data(), mask->width, mask->height, mask->width, gx, gy, box, paint);
                        touched = touched.unionWith(Rect{double(gx), double(gy), double(mask->width), double(mask->height)});
                    }
                    if (drawn) continue;
                }
                cairo_save(cr_);
                cairo_translate(cr_, x, y);
                // The cast needs the layout's glyph struct to match cairo_glyph_t field for field:
                // index, x, y. Positions count from the line's start, which the translate above
                // has made the origin.
                auto* g = reinterpret_cast<const cairo_glyph_t*>(glyphs.data() + seg.glyphBegin);
                int n = int(seg.glyphEnd - seg.glyphBegin);
                cairo_set_scaled_font(cr_, detail::scaledFont(a.font));
                if (shadow || a.strokeWidth == 0) {
                    setColor(color);
                    cairo_show_glyphs(cr_, g, n);
                } else {
                    cairo_new_path(cr_);
                    cairo_glyph_path(cr_, g, n);
                    // The stroke width is a percentage of the font size, and its sign picks the
                    // style: -3 at size 20 fills the glyphs and adds a 0.6 point outline, while 3
                    // draws the outline alone.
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
        }
    };
    if (!shadowColor.isClear()) pass(true);
    pass(false);
    if (!touched.isEmpty()) markDirty(touched.intersection(clip));
}

// Lays out into oneOff_, which the next call overwrites. The wrapping modes pass 0 for maxLines
// and the others keep to one line. Text 16 high in a box of 40 starts 12 down; text taller than
// the box starts at its top and the clip cuts off the rest.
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

// Sides are rounded to whole pixels and kept at 1 or more: 10.5 points at scale 2 gives 21.
// stride_ is worked out from width_, so width_ must stay declared before it. A size over the limit
// allocates nothing and leaves the context without a canvas.
BitmapContext::BitmapContext(Size size, double scale, bool opaque)
    : data_(nullptr), width_(std::max(1, int(std::lround(size.width * scale)))),
      height_(std::max(1, int(std::lround(size.height * scale)))), stride_(width_ * 4), scale_(scale > 0 ? scale : 1),
      format_(opaque ? PixelFormat::BGRX : PixelFormat::BGRA) {
    if (int64_t(width_) * height_ > Image::kMaxPixels) {
        vm_log_warning("???BitmapContext: %dx%d is too large", width_, height_);
        width_ = height_ = 0;
        return;
    }
    own_.assign(size_t(stride_) * height_, 0);
    if (opaque) std::memset(own_.data(), 0xFF, own_.size());
    data_ = own_.data();
    init();
}

// On failure it logs and leaves canvas_ null, so callers must check isValid() before canvas(),
// which dereferences it unchecked. Three-byte pixels are refused because cairo's RGB24 also takes
// four bytes per pixel.
void BitmapContext::init() {
    if (!data_ || width_ <= 0 || height_ <= 0 || format_ == PixelFormat::RGB24 || stride_ < width_ * 4) {
        vm_log_warning("???BitmapContext: unsupported bitmap %dx%d stride %d", width_, height_, stride_);
        return;
    }
    bool opaque = format_ == PixelFormat::RGBX || format_ == PixelFormat::BGRX;
    surface_ = cairo_image_surface_create_for_data(data_, opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width_,
                                                   height_, stride_);
    // On failure cairo returns an error surface and not a null pointer, so the status has to be
    // asked. Clearing surface_ makes flush() and makeImage() do nothing afterwards.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        vm_log_warning("???BitmapContext: %s", cairo_status_to_string(cairo_surface_status(surface_)));
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        return;
    }
    cr_ = cairo_create(surface_);
    canvas_ = std::make_unique<Canvas>(cr_, hasRedFirst(format_));
    resetCanvas();
}

// Goes from user to used: the canvas draws through cr_, and cr_ draws on surface_. own_, which the
// surface may point into, is freed after this body has run.
BitmapContext::~BitmapContext() {
    canvas_.reset();
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

// The scale goes in as the base transform, so one unit on the canvas is scale_ pixels.
void BitmapContext::resetCanvas() {
    if (canvas_) canvas_->reset(AffineTransform::scale(scale_, scale_));
}

void BitmapContext::flush() {
    if (surface_) cairo_surface_flush(surface_);
}

// Packs the rows without their padding: at width 10 and stride 64, 40 bytes of each row are kept.
// Red-first memory is turned to blue first on the way. Without a surface the result is a default
// Image.
Image BitmapContext::makeImage() const {
    if (!surface_) return {};
    cairo_surface_flush(surface_);
    bool opaque = format_ == PixelFormat::RGBX || format_ == PixelFormat::BGRX;
    // Rows are appended, so the bytes are copied once and never cleared first (a live picture
    // is copied this way every frame).
    std::vector<uint8_t> pixels;
    pixels.reserve(size_t(width_) * height_ * 4);
    for (int y = 0; y < height_; ++y) {
        const uint8_t* s = data_ + size_t(y) * stride_;
        const size_t at = pixels.size();
        pixels.insert(pixels.end(), s, s + size_t(width_) * 4);
        // Taken after the insert, from an index, so that it points at the new row wherever the
        // vector's memory lies.
        uint8_t* d = pixels.data() + at;
        if (hasRedFirst(format_)) detail::swapRedBlue(d, d, size_t(width_));
        // The fourth byte of an opaque format carries no meaning in the bitmap, so it is set to
        // full alpha for the picture.
        if (opaque)
            for (int x = 0; x < width_; ++x) d[x * 4 + 3] = 255;
    }
    return detail::makeImage(width_, height_, scale_, std::move(pixels), opaque);
}

}  // namespace kit
