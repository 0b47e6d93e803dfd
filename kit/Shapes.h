// Paths and the views that draw them: shapes (filled and stroked outlines, the even-odd rule
// for masks with holes) and gradients.
#pragma once

#include <vector>

#include "kit/Canvas.h"
#include "kit/View.h"

namespace kit {

// An outline recorded once and drawn any number of times.
class Path {
public:
    Path& moveTo(Point p);
    Path& lineTo(Point p);
    Path& curveTo(Point c1, Point c2, Point p);
    // Angles in radians, clockwise on screen.
    Path& arc(Point center, double radius, double startAngle, double endAngle, bool clockwise = true);
    Path& addRect(const Rect& r);
    Path& addRoundedRect(const Rect& r, double radius);
    Path& addEllipse(const Rect& r);
    Path& close();
    bool empty() const { return ops_.empty(); }
    // Replays the outline onto the canvas's current path.
    void addTo(Canvas& canvas) const;

private:
    enum class Op { Move, Line, Curve, Arc, ArcCcw, Rect, RoundedRect, Ellipse, Close };
    struct Step {
        Op op;
        double v[6];
    };
    std::vector<Step> ops_;
};

class ShapeView : public View {
public:
    ShapeView() { setUserInteractionEnabled(false); }
    explicit ShapeView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

    const Path& path() const { return path_; }
    void setPath(Path p);
    Color fillColor = Color::black();
    FillRule fillRule = FillRule::NonZero;
    Color strokeColor = Color::clear();
    double lineWidth = 1;
    LineCap lineCap = LineCap::Butt;
    LineJoin lineJoin = LineJoin::Miter;
    std::vector<double> lineDashPattern;

    void draw(Canvas& canvas, const Rect& rect) override;

private:
    Path path_;
};

class GradientView : public View {
public:
    GradientView() { setUserInteractionEnabled(false); }
    explicit GradientView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

    std::vector<Color> colors;
    // In unit coordinates of the bounds: (0.5, 0) to (0.5, 1) runs top to bottom.
    Point startPoint{0.5, 0}, endPoint{0.5, 1};
    void draw(Canvas& canvas, const Rect& rect) override;
};

}  // namespace kit
