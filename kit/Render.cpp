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

// Whether an opaque picture drawn into `shown` hides all of `local` (its view's background):
// it must cover the whole rectangle on whole pixels, unscaled in alpha and unrotated, or the
// background's partly covered edge pixels would show.
bool pictureHidesBackground(const Canvas& canvas, const Image& img, const Rect& shown, const Rect& local) {
    if (img.isNull() || !img.isOpaque() || img.isTemplate() || canvas.alpha() < 1) return false;
    if (!within(local, shown)) return false;
    const AffineTransform m = canvas.transform();
    if (m.b != 0 || m.c != 0) return false;
    const Rect dev = m.apply(local);
    auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    return whole(dev.minX()) && whole(dev.minY()) && whole(dev.maxX()) && whole(dev.maxY());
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
    if (paints && !bg.isClear() && !(radius <= 0 && pictureHidesBackground(canvas, img, shown, local))) {
        if (radius > 0) canvas.fillRoundedRect(local, radius, bg);
        else canvas.fillRect(local, bg);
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
    drawTree(canvas, view, &f, &cover);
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
