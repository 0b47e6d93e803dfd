// Picture decoding for the photo library's requests, over kit::Image.
#include <algorithm>

#include "kit/Image.h"
#include "kit/PhotoLibrary.h"

namespace kit {

namespace {

// Fits width x height inside the target, never enlarging; 0 x 0 keeps the size.
void fitSize(int width, int height, int targetWidth, int targetHeight, int& outWidth, int& outHeight) {
    outWidth = width;
    outHeight = height;
    // One target side at or below zero is enough to keep the full size, and a picture already
    // inside the target is left alone.
    if (targetWidth <= 0 || targetHeight <= 0 || (width <= targetWidth && height <= targetHeight)) return;
    // The smaller ratio wins so that both sides fit: 4000 x 3000 into 200 x 200 gives min(0.05,
    // 0.067) = 0.05, hence 200 x 150.
    const double scale = std::min(double(targetWidth) / width, double(targetHeight) / height);
    // Rounds to the nearest pixel, with a floor of 1 so a thin picture keeps both sides: 1000 x 1
    // into 100 x 100 would otherwise get height int(0.6) = 0.
    outWidth = std::max(1, int(width * scale + 0.5));
    outHeight = std::max(1, int(height * scale + 0.5));
}

}  // namespace

std::optional<PhotoPicture> decodePicture(const std::vector<uint8_t>& data, int targetWidth, int targetHeight) {
    Image image = Image::decode(data);
    if (image.isNull()) return std::nullopt;
    int width = 0, height = 0;
    fitSize(image.pixelWidth(), image.pixelHeight(), targetWidth, targetHeight, width, height);
    if (width != image.pixelWidth() || height != image.pixelHeight()) {
        image = image.scaled({double(width), double(height)}, 1);
        if (image.isNull()) return std::nullopt;
    }
    PhotoPicture picture;
    picture.width = image.pixelWidth();
    picture.height = image.pixelHeight();
    picture.rgba = image.toRGBA();
    return picture;
}

}  // namespace kit
