// Picture decoding for the photo library's requests: JPEG through libjpeg, PNG through Cairo,
// scaling through Cairo.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <cairo.h>
#include <jpeglib.h>

#include "kit/PhotoLibrary.h"

namespace kit {

namespace {

constexpr int kMaximumSide = 16384;
constexpr int64_t kMaximumPixels = int64_t(64) << 20;  // a 64-megapixel picture, 256 MiB decoded

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(error->jump, 1);
}

void ignoreJpegMessage(j_common_ptr) {}

// Decodes into `pixels` (Cairo's premultiplied native ARGB, opaque here). Only C objects live
// between setjmp and longjmp; the vector is sized before.
bool decodeJpeg(const std::vector<uint8_t>& data, int& width, int& height, std::vector<uint32_t>& pixels) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    error.manager.output_message = ignoreJpegMessage;
    std::vector<uint8_t> row;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0 ||
        info.image_width > kMaximumSide || info.image_height > kMaximumSide ||
        int64_t(info.image_width) * info.image_height > kMaximumPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = int(info.output_width);
    height = int(info.output_height);
    if (info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    pixels.assign(size_t(width) * size_t(height), 0);
    row.resize(size_t(width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        const JDIMENSION y = info.output_scanline;
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        uint32_t* out = pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            out[x] = 0xFF000000u | uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

struct PngSource {
    const std::vector<uint8_t>* data;
    size_t offset;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
    auto* source = static_cast<PngSource*>(closure);
    if (source->data->size() - source->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, source->data->data() + source->offset, length);
    source->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// Fits width x height inside the target, never enlarging; 0 x 0 keeps the size.
void fitSize(int width, int height, int targetWidth, int targetHeight, int& outWidth, int& outHeight) {
    outWidth = width;
    outHeight = height;
    if (targetWidth <= 0 || targetHeight <= 0 || (width <= targetWidth && height <= targetHeight)) return;
    const double scale = std::min(double(targetWidth) / width, double(targetHeight) / height);
    outWidth = std::max(1, int(width * scale + 0.5));
    outHeight = std::max(1, int(height * scale + 0.5));
}

}  // namespace

std::optional<PhotoPicture> decodePicture(const std::vector<uint8_t>& data, int targetWidth, int targetHeight) {
    cairo_surface_t* source = nullptr;
    std::vector<uint32_t> jpegPixels;
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8) {
        int width = 0, height = 0;
        if (!decodeJpeg(data, width, height, jpegPixels)) return std::nullopt;
        source = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(jpegPixels.data()),
                                                     CAIRO_FORMAT_ARGB32, width, height, width * 4);
    } else {
        PngSource png{&data, 0};
        source = cairo_image_surface_create_from_png_stream(readPng, &png);
    }
    if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(source);
        return std::nullopt;
    }
    const int width = cairo_image_surface_get_width(source);
    const int height = cairo_image_surface_get_height(source);
    if (width <= 0 || height <= 0 || width > kMaximumSide || height > kMaximumSide ||
        int64_t(width) * height > kMaximumPixels) {
        cairo_surface_destroy(source);
        return std::nullopt;
    }
    int outWidth = 0, outHeight = 0;
    fitSize(width, height, targetWidth, targetHeight, outWidth, outHeight);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, outWidth, outHeight);
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, double(outWidth) / width, double(outHeight) / height);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_flush(target);
    if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(target);
        return std::nullopt;
    }

    PhotoPicture picture;
    picture.width = outWidth;
    picture.height = outHeight;
    picture.rgba.resize(size_t(outWidth) * size_t(outHeight) * 4);
    const unsigned char* base = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    for (int y = 0; y < outHeight; ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(base + size_t(y) * size_t(stride));
        uint8_t* out = picture.rgba.data() + size_t(y) * size_t(outWidth) * 4;
        for (int x = 0; x < outWidth; ++x) {
            const uint32_t p = in[x];
            const uint32_t a = p >> 24;
            auto straight = [a](uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
            out[4 * x] = uint8_t(straight((p >> 16) & 0xFF));
            out[4 * x + 1] = uint8_t(straight((p >> 8) & 0xFF));
            out[4 * x + 2] = uint8_t(straight(p & 0xFF));
            out[4 * x + 3] = uint8_t(a);
        }
    }
    cairo_surface_destroy(target);
    return picture;
}

}  // namespace kit
