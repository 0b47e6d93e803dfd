/*
 * Turns bytes into a QR code's module matrix with the qrencode library and draws that matrix as an
 * image. encode turns away empty and oversized input, then copies the library's result into the
 * object, so no library memory outlives the call. image reads the matrix through isDark, whose
 * false answer outside the code supplies the white quiet zone. A failed encoding gives the null
 * code, from which image returns a null image.
 */
#include "kit/QRCode.h"

#include <qrencode.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace kit {

namespace {

QRecLevel toLibraryLevel(QRCode::CorrectionLevel level) {
    switch (level) {
        case QRCode::CorrectionLevel::L: return QR_ECLEVEL_L;
        case QRCode::CorrectionLevel::M: return QR_ECLEVEL_M;
        case QRCode::CorrectionLevel::Q: return QR_ECLEVEL_Q;
        case QRCode::CorrectionLevel::H: return QR_ECLEVEL_H;
    }
    // Reached only by a value outside the enum, such as one cast from an integer.
    return QR_ECLEVEL_M;
}

}  // namespace

std::optional<QRCode::CorrectionLevel> QRCode::correctionLevel(std::string_view letter) {
    if (letter == "L") return CorrectionLevel::L;
    if (letter == "M") return CorrectionLevel::M;
    if (letter == "Q") return CorrectionLevel::Q;
    if (letter == "H") return CorrectionLevel::H;
    return std::nullopt;
}

QRCode QRCode::encode(std::string_view text, CorrectionLevel level, std::string* error) {
    return encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), level, error);
}

QRCode QRCode::encode(std::span<const uint8_t> bytes, CorrectionLevel level, std::string* error) {
    if (bytes.empty()) {
        if (error) *error = "nothing to encode";
        return {};
    }
    // The library takes an int length; anything near that is far beyond a code's capacity anyway.
    if (bytes.size() > 8192) {
        if (error) *error = "too much data for a QR code";
        return {};
    }
    // Version 0: the smallest version that holds the data.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), bytes.data(), 0, toLibraryLevel(level)), &QRcode_free);
    if (!code) {
        if (error) *error = errno == ERANGE ? "too much data for a QR code" : std::strerror(errno);
        return {};
    }
    QRCode out;
    out.version_ = code->version;
    out.width_ = code->width;
    out.modules_.resize(size_t(code->width) * code->width);
    // The library keeps further flags in the upper bits of each byte; the lowest bit alone says
    // dark.
    for (size_t i = 0; i < out.modules_.size(); ++i) out.modules_[i] = code->data[i] & 1;
    return out;
}

bool QRCode::isDark(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= width_) return false;
    return modules_[size_t(y) * width_ + x] != 0;
}

Image QRCode::image(Size size, double scale) const {
    if (isNull() || !(scale > 0)) return {};
    const int pw = int(std::lround(size.width * scale));
    const int ph = int(std::lround(size.height * scale));
    if (pw <= 0 || ph <= 0 || pw > Image::kMaxSide || ph > Image::kMaxSide) return {};
    const int total = width_ + 2 * kQuietZone;
    // The module under each column and row, quiet zone included.
    std::vector<int> column(static_cast<size_t>(pw)), row(static_cast<size_t>(ph));
    // Pixel x belongs to module x * total / pw, shifted so that the quiet zone before the code is
    // negative. With 21 modules total is 29; at 290 pixels, x = 39 gives 3 - 4 = -1 (quiet) and x
    // = 40 gives 0, the first module. The product is taken in 64 bits so that it cannot overflow.
    for (int x = 0; x < pw; ++x) column[size_t(x)] = int(int64_t(x) * total / pw) - kQuietZone;
    for (int y = 0; y < ph; ++y) row[size_t(y)] = int(int64_t(y) * total / ph) - kQuietZone;
    std::vector<uint8_t> pixels(size_t(pw) * ph * 3);
    uint8_t* p = pixels.data();
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x, p += 3) {
            const uint8_t v = isDark(column[size_t(x)], row[size_t(y)]) ? 0 : 255;
            p[0] = p[1] = p[2] = v;
        }
    PixelView view;
    view.data = pixels.data();
    view.width = pw;
    view.height = ph;
    view.stride = pw * 3;
    view.format = PixelFormat::RGB24;
    return Image::fromPixels(view, scale);
}

}  // namespace kit
