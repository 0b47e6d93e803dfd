/*
 * Reads QR codes from a grey frame with one zbar scanner, which the constructor makes and the
 * destructor frees, while the zbar image wrapped around the pixels lasts for a single call.
 */
#include <zbar.h>

#include "kit/CameraCapture.h"

namespace kit {

using namespace zbar;

ImageDetector::ImageDetector() : scanner_(zbar_image_scanner_create()) {
    auto* s = static_cast<zbar_image_scanner_t*>(scanner_);
    // Everything is switched off first and QR codes back on after; the other way round, QR codes
    // would be off too.
    zbar_image_scanner_set_config(s, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(s, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
}

ImageDetector::~ImageDetector() { zbar_image_scanner_destroy(static_cast<zbar_image_scanner_t*>(scanner_)); }

std::vector<std::string> ImageDetector::detectQRCodes(const GrayFrame& frame) {
    std::vector<std::string> texts;
    // One byte per pixel is needed, so a shorter buffer yields no texts.
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() < static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height))
        return texts;
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height));
    // Without a cleanup handler zbar does not free the pixels; they stay the frame's.
    zbar_image_set_data(image, frame.pixels.data(), frame.pixels.size(), nullptr);
    if (zbar_scan_image(static_cast<zbar_image_scanner_t*>(scanner_), image) > 0) {
        for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s)) {
            if (zbar_symbol_get_type(s) != ZBAR_QRCODE) continue;
            const char* data = zbar_symbol_get_data(s);
            const unsigned length = zbar_symbol_get_data_length(s);
            if (data && length) texts.emplace_back(data, length);
        }
    }
    zbar_image_destroy(image);
    return texts;
}

}  // namespace kit
