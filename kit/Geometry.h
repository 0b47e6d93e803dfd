// Plain geometry in points, as every screen lays itself out.
#pragma once

#include <algorithm>
#include <cmath>

namespace kit {

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }
};

// Straight-line distance, so it is never negative and does not depend on the order of the points.
inline double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct Size {
    double width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// An origin and a size, with nothing normalised: a negative width or height is stored as given and
// makes the rectangle empty.
struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    // Half-open: the left and top edges belong to the rectangle, the right and bottom ones do not.
    // Of two rectangles meeting at x = 10, a point at x = 10 is therefore only in the right-hand
    // one.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    // Sharing just an edge or a corner is no intersection, as the overlap then has no area.
    bool intersects(const Rect& o) const { return !intersection(o).isEmpty(); }
    // Takes dx off both sides, so the width shrinks by twice dx: 100 wide inset by 10 leaves 80.
    // Negative values grow the rectangle; an inset beyond half the width gives a negative width,
    // which isEmpty reports.
    Rect insetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy}; }
    Rect inset(const EdgeInsets& e) const {
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom};
    }
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    Rect intersection(const Rect& o) const {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // Without overlap the result is the zero rectangle at the origin, not one placed where the
        // two came closest.
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // The smallest rectangle holding both; an empty one does not count.
    Rect unionWith(const Rect& o) const {
        // Skipping empty ones keeps a default Rect from dragging the union to (0, 0), so a union
        // can be built up starting from Rect(). If both are empty, `o` is returned.
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
        double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A 2-D affine map: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    // A positive angle turns +x towards +y: a quarter turn takes (1, 0) to (0, 1), up to rounding.
    static AffineTransform rotation(double radians) {
        double s = std::sin(radians), co = std::cos(radians);
        return {co, s, -s, co, 0, 0};
    }
    // Compares exactly, so a map that comes back to identity with rounding error does not count.
    bool isIdentity() const { return *this == AffineTransform{}; }
    // This map followed by `o`.
    AffineTransform concat(const AffineTransform& o) const {
        // Order matters: scale(2, 2) followed by translation(10, 0) takes x = 1 to 12, the other
        // way round to 22.
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d,
                tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
    }
    AffineTransform inverted() const {
        double det = a * d - b * c;
        // A map that flattens the plane has no inverse and comes back unchanged. Otherwise scale 2
        // with tx 10 inverts to scale 0.5 with tx -5.
        if (det == 0) return *this;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The bounding box of the mapped rectangle.
    Rect apply(const Rect& r) const {
        // All four corners are needed, since a rotation can make any of them the extreme one. A 10
        // by 20 rectangle at the origin, turned a quarter, gets the box from (-20, 0) sized 20 by
        // 10.
        Point p[4] = {apply(r.origin), apply(Point{r.maxX(), r.minY()}), apply(Point{r.minX(), r.maxY()}),
                      apply(Point{r.maxX(), r.maxY()})};
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (const Point& q : p) {
            x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace kit
