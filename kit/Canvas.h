// Drawing: a Canvas draws shapes, pictures, pixels and text onto a bitmap in points, through
// a current transform, clip and alpha that save()/restore() keep. BitmapContext is a bitmap
// to draw into: the caller's memory (a video tile's frame) or its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "kit/Color.h"
#include "kit/Geometry.h"
#include "kit/Image.h"
#include "kit/Text.h"

struct _cairo;
struct _cairo_surface;

namespace kit {

namespace detail {
struct Target;
struct Box;
}  // namespace detail

enum class FillRule { NonZero, EvenOdd };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
// Picture sampling: Fast is nearest pixel, Good is smoothed.
enum class Filter { Fast, Good };

class Canvas {
public:
    // Draws onto a drawing-library context it does not own (kit's own surfaces).
    Canvas(_cairo* cr, bool swapRedBlue);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void save();
    void restore();
    // Undoes every save, clip and alpha, and sets the transform to `base`.
    void reset(const AffineTransform& base = {});
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& t);
    AffineTransform transform() const;

    // Intersects the clip with a rectangle or a rounded rectangle.
    void clipToRect(const Rect& r);
    void clipToRoundedRect(const Rect& r, double radius);
    // The clip's bounding box in current coordinates.
    Rect clipBounds() const;

    // Multiplies everything drawn until restore() by `alpha`.
    void multiplyAlpha(double alpha);
    double alpha() const { return state_.alpha; }
    // Draws what follows until endGroup() as one picture, then puts it down at `alpha` (a
    // translucent view with subviews looks like one translucent picture).
    void beginGroup();
    void endGroup(double alpha);

    void fillRect(const Rect& r, Color c);
    void clearRect(const Rect& r);
    void strokeRect(const Rect& r, Color c, double width);
    void fillRoundedRect(const Rect& r, double radius, Color c);
    void strokeRoundedRect(const Rect& r, double radius, Color c, double width);
    void fillEllipse(const Rect& r, Color c);
    void strokeEllipse(const Rect& r, Color c, double width);
    void drawLine(Point a, Point b, Color c, double width, LineCap cap = LineCap::Butt);
    // A soft shadow under a rounded rectangle (blur approximated by stacked outlines).
    void drawShadow(const Rect& r, double radius, Color c, double blur);
    void fillLinearGradient(const Rect& r, Point start, Point end, const std::vector<Color>& colors);

    // Paths: built by the calls below, consumed by fillPath/strokePath.
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point c1, Point c2, Point p);
    void arc(Point center, double radius, double startAngle, double endAngle, bool clockwise = true);
    void addRect(const Rect& r);
    void addRoundedRect(const Rect& r, double radius);
    void addEllipse(const Rect& r);
    void closePath();
    void fillPath(Color c, FillRule rule = FillRule::NonZero, bool keepPath = false);
    void strokePath(Color c, double width, LineCap cap = LineCap::Butt, LineJoin join = LineJoin::Miter,
                    const std::vector<double>& dashes = {});

    // Draws the whole picture into `dest`, stretched. A template picture is drawn in `tint`.
    void drawImage(const Image& image, const Rect& dest, double alpha = 1, Filter filter = Filter::Good,
                   Color tint = Color::black());
    // Fills `r` with the picture repeated at its size in points, tiles aligned to the current
    // origin.
    void fillRectWithPattern(const Rect& r, const Image& pattern);
    // Draws the part `source` (points of the picture) into `dest`.
    void drawImagePart(const Image& image, const Rect& source, const Rect& dest, double alpha = 1,
                       Filter filter = Filter::Good);
    // Draws someone's pixels (a decoded frame) stretched into `dest`. Scaled straight into the
    // bitmap, without a copy, while the canvas is only translated and scaled and clipped to
    // rectangles; through the drawing library otherwise.
    void drawPixels(const PixelView& pixels, const Rect& dest, Filter filter = Filter::Good);

    // Text laid out beforehand, its first line's top-left at `origin`, each line placed in
    // `width` by `alignment`.
    void drawText(const TextLayout& layout, Point origin, double width, TextAlignment alignment,
                  Color shadowColor = Color::clear(), Point shadowOffset = {});
    // One-off text in a box (charts and overlays): laid out on every call.
    void drawText(std::string_view text, const Rect& box, const Font& font, Color color,
                  TextAlignment alignment = TextAlignment::Left, LineBreakMode mode = LineBreakMode::TruncateTail);

    _cairo* context() const { return cr_; }

private:
    struct State {
        double alpha = 1;
        bool clipIsRect = true;  // every clip so far was an axis-aligned rectangle
        Rect deviceClip;         // then: the clip in device pixels
    };
    void setColor(Color c);
    // The bitmap and the clip (device pixels) when drawing is axis-aligned into a plain bitmap
    // under a rectangular clip: then the pixel loops draw instead of the library.
    bool fastTarget(detail::Target& target, Rect& clip, AffineTransform& m) const;
    void markDirty(const Rect& device);

    _cairo* cr_;
    bool swapRB_;
    State state_;
    std::vector<State> stack_;
    std::vector<double> groupAlpha_;
    std::vector<uint8_t> scratch_;  // converted pixels for the library path, kept between calls
    _cairo_surface* scratchSurface_ = nullptr;
    std::vector<int32_t> columns_;  // scratch of the scaling loop, kept between calls
    TextLayout oneOff_;
};

class BitmapContext {
public:
    // Over the caller's memory, which must outlive the context: RGBA, BGRA, RGBX or BGRX,
    // premultiplied. Drawing lands directly in it.
    BitmapContext(uint8_t* data, int width, int height, int stride, PixelFormat format);
    // Its own memory, `size` points at `scale`, cleared (or white when opaque).
    BitmapContext(Size size, double scale, bool opaque = false);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    // A canvas in points (the scale already applied), its origin at the top-left.
    Canvas& canvas() { return *canvas_; }
    // A copy of what was drawn so far.
    Image makeImage() const;
    // Finishes pending drawing so that the memory holds it.
    void flush();
    // Clears the canvas state (transform, clip, alpha) back to how it started.
    void resetCanvas();

    uint8_t* data() const { return data_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    double scale() const { return scale_; }
    PixelFormat format() const { return format_; }
    bool isValid() const { return canvas_ != nullptr; }

private:
    void init();

    std::vector<uint8_t> own_;
    uint8_t* data_;
    int width_, height_, stride_;
    double scale_ = 1;
    PixelFormat format_;
    _cairo_surface* surface_ = nullptr;
    _cairo* cr_ = nullptr;
    std::unique_ptr<Canvas> canvas_;
};

}  // namespace kit
