#include "kit/Render.h"

#include <cmath>
#include <optional>

#include "kit/Canvas.h"
#include "kit/Screen.h"
#include "kit/View.h"
#include "kit/Window.h"

namespace kit {

namespace {

// Whether `inner` lies wholly inside `outer`.
bool within(const Rect& inner, const Rect& outer) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
           inner.maxY() <= outer.maxY();
}

// Walks the tree in drawing order as drawTree does; `area` and `visible` (what clipping
// ancestors let show) are in the superview's bounds coordinates. Views under a transform or a
// fade are not looked into: what they paint is not a plain opaque rectangle.
void findCover(View& view, const Rect& area, const Rect& visible, View*& cover) {
    if (view.isHidden() || view.presentedAlpha() < 1 || !view.presentedTransform().isIdentity()) return;
    Rect b = view.presentedBounds();
    Point c = view.presentedCenter();
    Rect f{c.x - b.width() / 2, c.y - b.height() / 2, b.width(), b.height()};
    if (!f.intersects(area)) return;
    if (view.cornerRadius() <= 0 && view.presentedBackgroundColor().a >= 1 && within(area, f.intersection(visible)))
        cover = &view;
    const double dx = -f.x() + b.x(), dy = -f.y() + b.y();
    Rect shown = visible.offsetBy(dx, dy);
    if (view.clipsToBounds()) shown = shown.intersection(b);
    for (const auto& sub : view.subviews()) findCover(*sub, area.offsetBy(dx, dy), shown, cover);
}

// The part of `local` (its view's background) that an opaque picture drawn into `shown` hides
// on whole device pixels, or an empty rectangle. Pixels the picture covers only in part keep the
// background beneath: its edge pixels are drawn over it. Unscaled in alpha and unrotated only.
Rect pictureInterior(const Canvas& canvas, const Image& img, const Rect& shown, const Rect& local) {
    if (img.isNull() || !img.isOpaque() || img.isTemplate() || canvas.alpha() < 1) return {};
    const AffineTransform m = canvas.transform();
    if (m.b != 0 || m.c != 0 || m.a <= 0 || m.d <= 0) return {};
    const Rect dev = m.apply(shown.intersection(local));
    if (dev.isEmpty()) return {};
    auto inward = [](double v, bool up) {
        const double r = std::round(v);
        return std::abs(v - r) < 1e-6 ? r : up ? std::ceil(v) : std::floor(v);
    };
    const double x0 = inward(dev.minX(), true), x1 = inward(dev.maxX(), false);
    const double y0 = inward(dev.minY(), true), y1 = inward(dev.maxY(), false);
    if (x1 <= x0 || y1 <= y0) return {};
    return {(x0 - m.tx) / m.a, (y0 - m.ty) / m.d, (x1 - x0) / m.a, (y1 - y0) / m.d};
}

// Fills `local` but for `hole` (inside it): up to four bands whose inner edges lie on whole
// pixels, so they meet the hole without a seam. A live picture's view is mostly its picture:
// the full fill beneath it cost as much again as drawing it.
void fillAround(Canvas& canvas, const Rect& local, const Rect& hole, Color color) {
    if (hole.isEmpty()) {
        canvas.fillRect(local, color);
        return;
    }
    const Rect bands[] = {
        {local.minX(), local.minY(), local.width(), hole.minY() - local.minY()},
        {local.minX(), hole.maxY(), local.width(), local.maxY() - hole.maxY()},
        {local.minX(), hole.minY(), hole.minX() - local.minX(), hole.height()},
        {hole.maxX(), hole.minY(), local.maxX() - hole.maxX(), hole.height()},
    };
    for (const Rect& band : bands)
        if (band.width() > 1e-9 && band.height() > 1e-9) canvas.fillRect(band, color);
}

// `beneath`: while it points at a view not yet reached, nothing is painted (that view hides it).
void drawTree(Canvas& canvas, View& view, const Rect* visibleInSuper, View** beneath) {
    double alpha = view.presentedAlpha();
    if (view.isHidden() || alpha <= 0.001) return;
    if (*beneath == &view) *beneath = nullptr;
    const bool paints = *beneath == nullptr;
    Rect b = view.presentedBounds();
    Point c = view.presentedCenter();
    AffineTransform t = view.presentedTransform();
    // Views wholly outside what their superview shows are skipped.
    Rect f{c.x - b.width() / 2, c.y - b.height() / 2, b.width(), b.height()};
    bool plain = t.isIdentity();
    if (visibleInSuper && plain) {
        double grow = view.shadow().opacity > 0 ? view.shadow().radius + 4 + std::abs(view.shadow().offset.x) +
                                                      std::abs(view.shadow().offset.y)
                                                : 0;
        if (!f.insetBy(-grow, -grow).intersects(*visibleInSuper)) return;
    }
    canvas.save();
    canvas.translate(c.x, c.y);
    if (!t.isIdentity()) canvas.concat(t);
    canvas.translate(-b.width() / 2, -b.height() / 2);
    bool group = alpha < 1 && !view.subviews().empty();
    if (group) canvas.beginGroup();
    else canvas.multiplyAlpha(alpha);

    Rect local{0, 0, b.width(), b.height()};
    double radius = view.cornerRadius();
    const View::Shadow& sh = view.shadow();
    if (paints && sh.opacity > 0)
        canvas.drawShadow(local.offsetBy(sh.offset.x, sh.offset.y), radius, sh.color.withAlpha(sh.color.a * sh.opacity),
                          sh.radius);
    const Image& img = view.contents();
    const Rect shown = img.isNull() ? Rect{} : contentRect(view.contentsGravity(), img.size(), local);
    Color bg = view.presentedBackgroundColor();
    if (paints && !bg.isClear()) {
        if (radius > 0) canvas.fillRoundedRect(local, radius, bg);
        else fillAround(canvas, local, pictureInterior(canvas, img, shown, local), bg);
    }
    if (const Image& pattern = view.backgroundPattern(); paints && !pattern.isNull()) {
        canvas.save();
        if (radius > 0) canvas.clipToRoundedRect(local, radius);
        canvas.fillRectWithPattern(local, pattern);
        canvas.restore();
    }
    if (paints && !img.isNull()) {
        canvas.save();
        if (radius > 0 && view.clipsToBounds()) canvas.clipToRoundedRect(local, radius);
        canvas.clipToRect(local);
        canvas.drawImage(img, shown, 1, Filter::Good, view.tintColor());
        canvas.restore();
    }

    canvas.save();
    if (view.clipsToBounds()) {
        if (radius > 0) canvas.clipToRoundedRect(local, radius);
        else canvas.clipToRect(local);
    }
    canvas.translate(-b.x(), -b.y());
    if (paints) view.draw(canvas, b);
    if (!view.subviews().empty()) {
        // What of this view can show, in its bounds' coordinates.
        std::optional<Rect> visible;
        if (visibleInSuper && plain) visible = visibleInSuper->offsetBy(-f.x() + b.x(), -f.y() + b.y());
        if (view.clipsToBounds()) visible = visible ? visible->intersection(b) : b;
        const auto& subs = view.subviews();
        for (size_t i = 0; i < subs.size(); ++i) drawTree(canvas, *subs[i], visible ? &*visible : nullptr, beneath);
    }
    canvas.restore();

    // Drawn over the subviews: by now the covering view may have been reached.
    if (*beneath == nullptr && view.borderWidth() > 0) {
        double w = view.borderWidth();
        Rect inner = local.insetBy(w / 2, w / 2);
        if (radius > 0) canvas.strokeRoundedRect(inner, std::max(0.0, radius - w / 2), view.borderColor(), w);
        else canvas.strokeRect(inner, view.borderColor(), w);
    }
    if (group) canvas.endGroup(alpha);
    canvas.restore();
}

}  // namespace

void renderView(Canvas& canvas, View& view) { renderView(canvas, view, nullptr); }

void renderView(Canvas& canvas, View& view, View* cover) {
    view.layoutIfNeeded();
    Rect f = view.presentedFrame();
    // The frame's origin sits at the canvas origin.
    canvas.save();
    canvas.translate(-f.x(), -f.y());
    // Views wholly outside the clip are not walked: a redraw of one live picture would
    // otherwise lay out and draw every bar, button and label of the window, clipped to nothing.
    const Rect visible = f.intersection(canvas.clipBounds());
    drawTree(canvas, view, &visible, &cover);
    canvas.restore();
}

View* opaqueCover(View& view, const Rect& area) {
    if (area.isEmpty()) return nullptr;
    view.layoutIfNeeded();
    Rect f = view.presentedFrame();
    View* cover = nullptr;
    findCover(view, area.offsetBy(f.x(), f.y()), f, cover);
    return cover;
}

Image renderToImage(View& view, double scale) {
    if (scale <= 0) scale = Screen::main().scale();
    view.layoutIfNeeded();
    Size size = view.bounds().size;
    if (size.width <= 0 || size.height <= 0) return {};
    BitmapContext ctx(size, scale);
    if (!ctx.isValid()) return {};
    renderView(ctx.canvas(), view);
    return ctx.makeImage();
}

bool renderToPNG(View& view, const std::string& path, double scale, std::string* error) {
    Image img = renderToImage(view, scale);
    if (img.isNull()) {
        if (error) *error = "nothing to draw: the view has no size";
        return false;
    }
    return img.savePNG(path, error);
}

Image renderScreen(double scale) {
    if (scale <= 0) scale = Screen::main().scale();
    Rect screen = Screen::main().bounds();
    BitmapContext ctx(screen.size, scale, true);
    if (!ctx.isValid()) return {};
    ctx.canvas().fillRect(screen, Color::black());
    for (Window* w : Window::visibleWindows()) {
        w->layoutIfNeeded();
        Rect f = w->presentedFrame();
        ctx.canvas().save();
        ctx.canvas().translate(f.x(), f.y());
        renderView(ctx.canvas(), *w);
        ctx.canvas().restore();
    }
    return ctx.makeImage();
}

bool renderScreenToPNG(const std::string& path, double scale, std::string* error) {
    Image img = renderScreen(scale);
    if (img.isNull()) {
        if (error) *error = "screen could not be drawn";
        return false;
    }
    return img.savePNG(path, error);
}

}  // namespace kit
