// Pictures: RGBA pixels with a scale (pixels per point), loaded from and saved to PNG and JPEG,
// scaled, cropped and drawn. An Image is a cheap handle to shared, immutable pixels; copying it
// shares them, so it may be handed between threads freely.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Color.h"
#include "kit/Geometry.h"

namespace kit {

namespace detail {
struct ImageFactory;
}

// Byte order of 4-byte pixels in memory; RGB24 is three bytes a pixel with no alpha.
enum class PixelFormat { RGBA, BGRA, RGBX, BGRX, RGB24 };

inline int bytesPerPixel(PixelFormat f) { return f == PixelFormat::RGB24 ? 3 : 4; }

// Pixels someone else owns, for as long as the call that takes them.
struct PixelView {
    const uint8_t* data = nullptr;
    int width = 0, height = 0;
    int stride = 0;  // bytes from one row to the next
    PixelFormat format = PixelFormat::RGBA;
    bool premultiplied = true;  // for the formats with alpha
};

struct RGBA8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const RGBA8&, const RGBA8&) = default;
};

class Image {
public:
    // How a picture takes a tint: template pictures are drawn as their alpha in the tint colour.
    enum class RenderingMode { Automatic, Original, Template };

    // Pictures larger than this (a side, or pixels in all) are refused when decoded: a hostile
    // file must not make the program allocate gigabytes.
    static constexpr int kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = int64_t(64) << 20;

    Image() = default;  // the null picture
    bool isNull() const { return !d_; }
    explicit operator bool() const { return d_ != nullptr; }

    // A picture of `pixelWidth` x `pixelHeight` filled with `fill`.
    static Image blank(int pixelWidth, int pixelHeight, double scale = 1, Color fill = Color::clear());
    // Copies and converts `pixels`.
    static Image fromPixels(const PixelView& pixels, double scale = 1);
    // PNG or JPEG, told apart by their signatures. A null picture and `error` set on failure.
    static Image decode(std::span<const uint8_t> bytes, std::string* error = nullptr, double scale = 1);
    static Image load(const std::string& path, std::string* error = nullptr);
    // A picture by resource name: a file resources/images/<name> (or <name>.png), else one of the
    // generated icons. Null, with one log line per name, when there is neither. Cached.
    static Image named(std::string_view name);

    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const;
    // Size in points: pixels divided by the scale.
    Size size() const;
    bool isOpaque() const;
    const std::string& name() const;
    RenderingMode renderingMode() const { return mode_; }
    Image withRenderingMode(RenderingMode mode) const;
    bool isTemplate() const { return mode_ == RenderingMode::Template; }

    // Premultiplied BGRA rows (the drawing library's native order), stride pixelWidth() * 4.
    const uint8_t* bytes() const;
    int stride() const { return pixelWidth() * 4; }
    // One pixel, not premultiplied; zeros outside the picture.
    RGBA8 pixel(int x, int y) const;
    // All pixels as RGBA rows, not premultiplied.
    std::vector<uint8_t> toRGBA() const;

    std::vector<uint8_t> encodePNG(std::string* error = nullptr) const;
    // `quality` from 0 to 1, as the screens give it (0.9). Alpha is dropped (over black).
    std::vector<uint8_t> encodeJPEG(double quality, std::string* error = nullptr) const;
    // Written to a temporary name beside `path` and renamed, so a reader never sees half a file.
    bool savePNG(const std::string& path, std::string* error = nullptr) const;
    bool saveJPEG(const std::string& path, double quality, std::string* error = nullptr) const;

    // Redrawn to `size` points at `scale` pixels per point (0: this picture's scale).
    Image scaled(Size size, double scale = 0) const;
    // The part inside `rect` (points of this picture), clipped to it; null when nothing is left.
    Image cropped(const Rect& rect) const;
    // The picture's alpha filled with `tint`.
    Image tinted(Color tint) const;

    // Same pixels (not just equal ones).
    bool sharesPixelsWith(const Image& o) const { return d_ == o.d_; }

    struct Data;
    const std::shared_ptr<Data>& data() const { return d_; }

private:
    friend struct detail::ImageFactory;
    explicit Image(std::shared_ptr<Data> d) : d_(std::move(d)) {}
    std::shared_ptr<Data> d_;
    RenderingMode mode_ = RenderingMode::Automatic;
};

// The largest rectangle of `content`'s aspect inside `box` (fit) or covering it (fill), centred.
Rect aspectFitRect(Size content, const Rect& box);
Rect aspectFillRect(Size content, const Rect& box);

// Writes `bytes` to `path` through a temporary file and a rename.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string* error = nullptr);

}  // namespace kit
