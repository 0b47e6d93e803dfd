// Inside kit only: the pixels behind an Image and their drawing-library surfaces.
#pragma once

#include <cairo.h>

#include <bit>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/Image.h"

namespace kit {

static_assert(std::endian::native == std::endian::little, "pixel order assumes a little-endian machine");

struct Image::Data {
    int width = 0, height = 0;
    double scale = 1;
    bool opaque = false;
    std::string name;
    std::vector<uint8_t> pixels;  // premultiplied BGRA, stride width * 4 (empty when shared)
    // Someone else's pixels, kept alive by `owner` (Image::sharing).
    const uint8_t* sharedPixels = nullptr;
    std::shared_ptr<const void> owner;

    const uint8_t* bytes() const { return owner ? sharedPixels : pixels.data(); }
    size_t byteCount() const { return size_t(width) * size_t(height) * 4; }

    ~Data();

    // Surfaces over the pixels, made on first use and kept, so drawing the same picture again
    // allocates nothing. `swapped` is the red/blue-exchanged copy for canvases over RGBA memory.
    cairo_surface_t* surface(bool swapped) const;
    cairo_surface_t* tintedSurface(Color tint, bool swapped) const;

private:
    mutable std::mutex mutex_;
    mutable cairo_surface_t* surface_ = nullptr;
    mutable cairo_surface_t* swapped_ = nullptr;
    mutable std::vector<uint8_t> swappedPixels_;
    struct Tinted {
        Color tint;
        bool swapped;
        cairo_surface_t* surface;
        std::vector<uint8_t> pixels;
    };
    mutable std::vector<Tinted> tinted_;  // a few recent tints
};

namespace detail {

struct ImageFactory {
    static Image make(std::shared_ptr<Image::Data> d) { return Image(std::move(d)); }
};

// A new Image that takes `pixels` (premultiplied BGRA).
Image makeImage(int width, int height, double scale, std::vector<uint8_t> pixels, bool opaque, std::string name = {});

// Exchanges red and blue of `count` 4-byte pixels from `src` to `dst` (may be the same memory).
void swapRedBlue(const uint8_t* src, uint8_t* dst, size_t count);

}  // namespace detail
}  // namespace kit
