#include "kit/Render.h"

#include <cmath>
#include <optional>

#include "kit/Canvas.h"
#include "kit/Screen.h"
#include "kit/View.h"
#include "kit/Window.h"

namespace kit {

namespace {

void drawTree(Canvas& canvas, View& view, const Rect* visibleInSuper) {
    double alpha = view.presentedAlpha();
    if (view.isHidden() || alpha <= 0.001) return;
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
    if (sh.opacity > 0)
        canvas.drawShadow(local.offsetBy(sh.offset.x, sh.offset.y), radius, sh.color.withAlpha(sh.color.a * sh.opacity),
                          sh.radius);
    Color bg = view.presentedBackgroundColor();
    if (!bg.isClear()) {
        if (radius > 0) canvas.fillRoundedRect(local, radius, bg);
        else canvas.fillRect(local, bg);
    }
    if (const Image& pattern = view.backgroundPattern(); !pattern.isNull()) {
        canvas.save();
        if (radius > 0) canvas.clipToRoundedRect(local, radius);
        canvas.fillRectWithPattern(local, pattern);
        canvas.restore();
    }
    if (const Image& img = view.contents(); !img.isNull()) {
        canvas.save();
        if (radius > 0 && view.clipsToBounds()) canvas.clipToRoundedRect(local, radius);
        canvas.clipToRect(local);
        canvas.drawImage(img, contentRect(view.contentsGravity(), img.size(), local), 1, Filter::Good, view.tintColor());
        canvas.restore();
    }

    canvas.save();
    if (view.clipsToBounds()) {
        if (radius > 0) canvas.clipToRoundedRect(local, radius);
        else canvas.clipToRect(local);
    }
    canvas.translate(-b.x(), -b.y());
    view.draw(canvas, b);
    if (!view.subviews().empty()) {
        // What of this view can show, in its bounds' coordinates.
        std::optional<Rect> visible;
        if (visibleInSuper && plain) visible = visibleInSuper->offsetBy(-f.x() + b.x(), -f.y() + b.y());
        if (view.clipsToBounds()) visible = visible ? visible->intersection(b) : b;
        const auto& subs = view.subviews();
        for (size_t i = 0; i < subs.size(); ++i) drawTree(canvas, *subs[i], visible ? &*visible : nullptr);
    }
    canvas.restore();

    if (view.borderWidth() > 0) {
        double w = view.borderWidth();
        Rect inner = local.insetBy(w / 2, w / 2);
        if (radius > 0) canvas.strokeRoundedRect(inner, std::max(0.0, radius - w / 2), view.borderColor(), w);
        else canvas.strokeRect(inner, view.borderColor(), w);
    }
    if (group) canvas.endGroup(alpha);
    canvas.restore();
}

}  // namespace

void renderView(Canvas& canvas, View& view) {
    view.layoutIfNeeded();
    Rect f = view.presentedFrame();
    // The frame's origin sits at the canvas origin.
    canvas.save();
    canvas.translate(-f.x(), -f.y());
    drawTree(canvas, view, &f);
    canvas.restore();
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
