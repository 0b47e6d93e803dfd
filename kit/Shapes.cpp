/*
 * Records outlines as lists of steps and replays them onto a canvas when a view draws. Each Path
 * call appends one operation with its numbers in a fixed order, and addTo() reads them back in
 * that same order, so the two must change together. The shape view replays its path once for the
 * fill and once for the stroke; the gradient view scales unit points to its bounds.
 */
#include "kit/Shapes.h"

namespace kit {

Path& Path::moveTo(Point p) {
    ops_.push_back({Op::Move, {p.x, p.y}});
    return *this;
}
Path& Path::lineTo(Point p) {
    ops_.push_back({Op::Line, {p.x, p.y}});
    return *this;
}
Path& Path::curveTo(Point c1, Point c2, Point p) {
    ops_.push_back({Op::Curve, {c1.x, c1.y, c2.x, c2.y, p.x, p.y}});
    return *this;
}
Path& Path::arc(Point c, double r, double a0, double a1, bool clockwise) {
    // The direction goes into the operation, since the five numbers already hold centre, radius
    // and angles.
    ops_.push_back({clockwise ? Op::Arc : Op::ArcCcw, {c.x, c.y, r, a0, a1}});
    return *this;
}
Path& Path::addRect(const Rect& r) {
    ops_.push_back({Op::Rect, {r.x(), r.y(), r.width(), r.height()}});
    return *this;
}
Path& Path::addRoundedRect(const Rect& r, double radius) {
    ops_.push_back({Op::RoundedRect, {r.x(), r.y(), r.width(), r.height(), radius}});
    return *this;
}
Path& Path::addEllipse(const Rect& r) {
    ops_.push_back({Op::Ellipse, {r.x(), r.y(), r.width(), r.height()}});
    return *this;
}
Path& Path::close() {
    ops_.push_back({Op::Close, {}});
    return *this;
}

void Path::addTo(Canvas& c) const {
    for (const Step& s : ops_) {
        const double* v = s.v;
        switch (s.op) {
            case Op::Move: c.moveTo({v[0], v[1]}); break;
            case Op::Line: c.lineTo({v[0], v[1]}); break;
            case Op::Curve: c.curveTo({v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}); break;
            case Op::Arc: c.arc({v[0], v[1]}, v[2], v[3], v[4], true); break;
            case Op::ArcCcw: c.arc({v[0], v[1]}, v[2], v[3], v[4], false); break;
            case Op::Rect: c.addRect({v[0], v[1], v[2], v[3]}); break;
            case Op::RoundedRect: c.addRoundedRect({v[0], v[1], v[2], v[3]}, v[4]); break;
            case Op::Ellipse: c.addEllipse({v[0], v[1], v[2], v[3]}); break;
            case Op::Close: c.closePath(); break;
        }
    }
}

void ShapeView::setPath(Path p) {
    path_ = std::move(p);
    // A new path asks for a redraw; assigning a public field such as fillColor does not, so the
    // caller must.
    setNeedsDisplay();
}

void ShapeView::draw(Canvas& canvas, const Rect&) {
    if (path_.empty()) return;
    if (!fillColor.isClear()) {
        canvas.beginPath();
        path_.addTo(canvas);
        canvas.fillPath(fillColor, fillRule);
    }
    // Stroked after the fill, so the line lies over the fill's edge. A width of 0 draws no line.
    if (!strokeColor.isClear() && lineWidth > 0) {
        canvas.beginPath();
        path_.addTo(canvas);
        canvas.strokePath(strokeColor, lineWidth, lineCap, lineJoin, lineDashPattern);
    }
}

void GradientView::draw(Canvas& canvas, const Rect&) {
    Rect b = bounds();
    // For bounds of 100 x 40 at the origin the default points become (50, 0) and (50, 40).
    canvas.fillLinearGradient(b, {b.x() + startPoint.x * b.width(), b.y() + startPoint.y * b.height()},
                              {b.x() + endPoint.x * b.width(), b.y() + endPoint.y * b.height()}, colors);
}

}  // namespace kit
