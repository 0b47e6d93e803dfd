/*
 * Decodes, creates, transforms and encodes pictures kept as premultiplied BGRA, four bytes a pixel
 * with no padding between rows. PNG goes through cairo and JPEG through libjpeg; new pixel buffers
 * end in detail::makeImage, while sharedImage wraps memory that someone else owns. Drawing uses
 * cairo surfaces that Data builds on first request and keeps under its mutex. Failures come back
 * as an empty Image, an empty vector or false, with the reason in the optional error string where
 * there is one.
 */
#include "kit/Image.h"

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "compat/Log.h"
#include "kit/SharedImage.h"
#include "kit/detail/ImageData.h"

namespace kit {

// ---- pixel data and its surfaces ----

Image::Data::~Data() {
    // The surfaces point into pixel memory without owning it, so they are released here, before
    // the members that hold the bytes are destroyed.
    if (surface_) cairo_surface_destroy(surface_);
    if (swapped_) cairo_surface_destroy(swapped_);
    for (auto& t : tinted_) cairo_surface_destroy(t.surface);
}

namespace {

// Wraps the memory without a copy, so the pixels must outlive the surface. Cairo's 32-bit formats
// are native-endian words, which is BGRA in memory on a little-endian machine; RGB24 makes it
// ignore the fourth byte.
cairo_surface_t* wrap(const uint8_t* pixels, int w, int h, bool opaque) {
    return cairo_image_surface_create_for_data(const_cast<uint8_t*>(pixels),
                                               opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h, w * 4);
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

// Builds each byte order once and returns the cached surface afterwards. The caller only borrows
// it: Data destroys it. The lock covers the first build, when two threads could ask at once.
cairo_surface_t* Image::Data::surface(bool swapped) const {
    std::lock_guard lock(mutex_);
    if (!swapped) {
        if (!surface_) surface_ = wrap(bytes(), width, height, opaque);
        return surface_;
    }
    if (!swapped_) {
        swappedPixels_.resize(byteCount());
        detail::swapRedBlue(bytes(), swappedPixels_.data(), byteCount() / 4);
        swapped_ = wrap(swappedPixels_.data(), width, height, opaque);
    }
    return swapped_;
}

// Keeps a small cache keyed by tint and byte order. At four entries the oldest is destroyed before
// a new one is made, so a returned surface is valid only until its entry is pushed out.
cairo_surface_t* Image::Data::tintedSurface(Color tint, bool swapped) const {
    std::lock_guard lock(mutex_);
    for (auto& t : tinted_)
        if (t.tint == tint && t.swapped == swapped) return t.surface;
    if (tinted_.size() >= 4) {
        cairo_surface_destroy(tinted_.front().surface);
        tinted_.erase(tinted_.begin());
    }
    Tinted t{tint, swapped, nullptr, std::vector<uint8_t>(byteCount())};
    double r = swapped ? tint.b : tint.r, b = swapped ? tint.r : tint.b;
    const uint8_t* pixels = bytes();
    for (size_t i = 0; i < t.pixels.size(); i += 4) {
        // Alpha runs from 0 to 255 and the tint from 0 to 1: a pixel alpha of 200 under pure red
        // at alpha 0.5 gives 100, stored as red 100 and alpha 100.
        double alpha = (opaque ? 255 : pixels[i + 3]) * tint.a;  // premultiplied colour = alpha * tint
        t.pixels[i + 0] = uint8_t(std::lround(alpha * b));
        t.pixels[i + 1] = uint8_t(std::lround(alpha * tint.g));
        t.pixels[i + 2] = uint8_t(std::lround(alpha * r));
        t.pixels[i + 3] = uint8_t(std::lround(alpha));
    }
    t.surface = wrap(t.pixels.data(), width, height, false);
    // Moving t hands over the vector's heap buffer, so the address held by the surface stays
    // valid.
    tinted_.push_back(std::move(t));
    return tinted_.back().surface;
}

namespace detail {

// Takes over the buffer, which must already hold width * height * 4 bytes of premultiplied BGRA. A
// scale that is not positive becomes 1, so size() does not divide by zero.
Image makeImage(int width, int height, double scale, std::vector<uint8_t> pixels, bool opaque, std::string name) {
    auto d = std::make_shared<Image::Data>();
    d->width = width;
    d->height = height;
    d->scale = scale > 0 ? scale : 1;
    d->opaque = opaque;
    d->pixels = std::move(pixels);
    d->name = std::move(name);
    return ImageFactory::make(std::move(d));
}

void swapRedBlue(const uint8_t* src, uint8_t* dst, size_t count) {
    for (size_t i = 0; i < count; ++i, src += 4, dst += 4) {
        uint8_t r = src[0], g = src[1], b = src[2], a = src[3];
        dst[0] = b, dst[1] = g, dst[2] = r, dst[3] = a;
    }
}

}  // namespace detail

// ---- construction ----

namespace {

// Adding 127 before the division rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100.
inline uint8_t premultiply(uint8_t c, uint8_t a) { return uint8_t((c * a + 127) / 255); }
// Reverses premultiply, less what rounding lost: 100 at alpha 128 gives 25564 / 128 = 199, not
// 200. The cap handles a colour larger than its alpha, and alpha 0 returns 0 instead of dividing
// by it.
inline uint8_t unpremultiply(uint8_t c, uint8_t a) { return a == 0 ? 0 : uint8_t(std::min(255, (c * 255 + a / 2) / a)); }

// Copies a cairo image surface of any format into premultiplied BGRA.
Image fromSurface(cairo_surface_t* s, double scale) {
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    cairo_format_t fmt = cairo_image_surface_get_format(s);
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    if (fmt == CAIRO_FORMAT_ARGB32 || fmt == CAIRO_FORMAT_RGB24) {
        // Flushing makes cairo finish pending drawing before its memory is read directly. Rows are
        // then copied one at a time, since the surface's stride may exceed w * 4.
        cairo_surface_flush(s);
        const uint8_t* src = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < h; ++y) {
            std::memcpy(&pixels[size_t(y) * w * 4], src + size_t(y) * stride, size_t(w) * 4);
            // The fourth byte of RGB24 is undefined, so it is set to 255 for pixel() and toRGBA(),
            // which read it as alpha.
            if (fmt == CAIRO_FORMAT_RGB24)
                for (int x = 0; x < w; ++x) pixels[(size_t(y) * w + x) * 4 + 3] = 255;
        }
        return detail::makeImage(w, h, scale, std::move(pixels), fmt == CAIRO_FORMAT_RGB24);
    }
    // Other formats are painted onto the zeroed buffer, which lets cairo convert them. The context
    // and surface are released before the buffer moves into the Image.
    cairo_surface_t* dst = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(dst);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(dst);
    return detail::makeImage(w, h, scale, std::move(pixels), false);
}

struct ByteReader {
    std::span<const uint8_t> bytes;
    size_t pos = 0;
};

// A request beyond the end fails as a whole, so a cut-off file becomes a read error. pos never
// passes the size, which keeps the subtraction from wrapping.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<ByteReader*>(closure);
    if (r->bytes.size() - r->pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

Image decodePNG(std::span<const uint8_t> bytes, std::string* error, double scale) {
    // The header's size is checked before the decoder allocates for it.
    if (bytes.size() >= 24) {
        // The signature takes 8 bytes and the first chunk's length and type 8 more, so the width
        // starts at 16 and the height at 20, both big-endian: 00 00 01 00 is 256.
        uint32_t w = uint32_t(bytes[16]) << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19];
        uint32_t h = uint32_t(bytes[20]) << 24 | bytes[21] << 16 | bytes[22] << 8 | bytes[23];
        if (w > uint32_t(Image::kMaxSide) || h > uint32_t(Image::kMaxSide) || uint64_t(w) * h > uint64_t(Image::kMaxPixels)) {
            setError(error, "PNG too large: " + std::to_string(w) + "x" + std::to_string(h));
            return {};
        }
    }
    ByteReader reader{bytes};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &reader);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        setError(error, std::string("PNG not readable: ") + cairo_status_to_string(cairo_surface_status(s)));
        cairo_surface_destroy(s);
        return {};
    }
    Image img = fromSurface(s, scale);
    cairo_surface_destroy(s);
    return img;
}

// libjpeg reports fatal errors through error_exit, which must not return: jump back.
struct JpegError {
    // mgr has to stay the first member: libjpeg hands back only a pointer to it, and jpegErrorExit
    // casts that to the whole JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void jpegSilence(j_common_ptr, int) {}

// Nothing with a destructor is touched between setjmp and a longjmp into it: the output
// buffer is sized by the caller, and a failure is described in `message`.
bool decodeJpegInto(std::span<const uint8_t> bytes, uint8_t* out, size_t outSize, int& w, int& h,
                    char (&message)[JMSG_LENGTH_MAX]) {
    jpeg_decompress_struct cinfo;
    JpegError jerr;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpegErrorExit;
    jerr.mgr.emit_message = jpegSilence;
    jerr.message[0] = 0;
    // Set before the first libjpeg call that can fail, jpeg_create_decompress included. On an
    // error control comes back here with a nonzero value; the text is copied out because jerr ends
    // with this frame.
    if (setjmp(jerr.jump)) {
        std::memcpy(message, jerr.message, sizeof message);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        std::snprintf(message, sizeof message, "CMYK pictures are not supported");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // jpeg_read_header picks a default output format, so this must come after it and before
    // jpeg_start_decompress. The alpha byte is filled with 255, which is why decodeJPEG marks the
    // result opaque.
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    w = int(cinfo.output_width);
    h = int(cinfo.output_height);
    // The caller sized the buffer from a separate header read, so the real output size is compared
    // before a row is written.
    if (outSize < size_t(cinfo.output_width) * cinfo.output_height * 4) {
        std::snprintf(message, sizeof message, "size differs from its header");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out + size_t(cinfo.output_scanline) * cinfo.output_width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Uses a decompressor of its own and drops it without decoding, so decodeJPEG can apply the limits
// before it allocates pixel memory.
bool jpegHeaderSize(std::span<const uint8_t> bytes, int& w, int& h) {
    jpeg_decompress_struct cinfo;
    JpegError jerr;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpegErrorExit;
    jerr.mgr.emit_message = jpegSilence;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    w = int(cinfo.image_width);
    h = int(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

Image decodeJPEG(std::span<const uint8_t> bytes, std::string* error, double scale) {
    int w = 0, h = 0;
    if (!jpegHeaderSize(bytes, w, h)) {
        setError(error, "JPEG not readable: bad header");
        return {};
    }
    if (w <= 0 || h <= 0 || w > Image::kMaxSide || h > Image::kMaxSide || int64_t(w) * h > Image::kMaxPixels) {
        setError(error, "JPEG not supported: " + std::to_string(w) + "x" + std::to_string(h));
        return {};
    }
    std::vector<uint8_t> pixels(size_t(w) * h * 4, 0);
    char message[JMSG_LENGTH_MAX] = {};
    int ow = 0, oh = 0;
    if (!decodeJpegInto(bytes, pixels.data(), pixels.size(), ow, oh, message)) {
        setError(error, std::string("JPEG not readable: ") + message);
        return {};
    }
    return detail::makeImage(ow, oh, scale, std::move(pixels), true);
}

}  // namespace

Image Image::blank(int pixelWidth, int pixelHeight, double scale, Color fill) {
    if (pixelWidth <= 0 || pixelHeight <= 0 || int64_t(pixelWidth) * pixelHeight > kMaxPixels) return {};
    std::vector<uint8_t> pixels(size_t(pixelWidth) * pixelHeight * 4);
    double a = std::clamp(fill.a, 0.0, 1.0);
    // Bytes go in as B, G, R, A, with the colour multiplied by alpha: pure red at alpha 0.5 gives
    // 127.5, rounded to 128, for both red and alpha.
    uint8_t px[4] = {uint8_t(std::lround(fill.b * a * 255)), uint8_t(std::lround(fill.g * a * 255)),
                     uint8_t(std::lround(fill.r * a * 255)), uint8_t(std::lround(a * 255))};
    for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], px, 4);
    return detail::makeImage(pixelWidth, pixelHeight, scale, std::move(pixels), px[3] == 255);
}

Image Image::fromPixels(const PixelView& v, double scale) {
    // stride is in bytes and may include padding after each row; one shorter than a row of pixels
    // is refused.
    if (!v.data || v.width <= 0 || v.height <= 0 || int64_t(v.width) * v.height > kMaxPixels ||
        v.stride < v.width * bytesPerPixel(v.format))
        return {};
    std::vector<uint8_t> pixels(size_t(v.width) * v.height * 4);
    bool opaque = v.format == PixelFormat::RGBX || v.format == PixelFormat::BGRX || v.format == PixelFormat::RGB24;
    for (int y = 0; y < v.height; ++y) {
        const uint8_t* s = v.data + size_t(y) * v.stride;
        uint8_t* d = &pixels[size_t(y) * v.width * 4];
        for (int x = 0; x < v.width; ++x, d += 4) {
            uint8_t r, g, b, a = 255;
            switch (v.format) {
                case PixelFormat::RGBA: r = s[0], g = s[1], b = s[2], a = s[3], s += 4; break;
                case PixelFormat::BGRA: b = s[0], g = s[1], r = s[2], a = s[3], s += 4; break;
                case PixelFormat::RGBX: r = s[0], g = s[1], b = s[2], s += 4; break;
                case PixelFormat::BGRX: b = s[0], g = s[1], r = s[2], s += 4; break;
                default: r = s[0], g = s[1], b = s[2], s += 3; break;
            }
            if (!opaque && !v.premultiplied) r = premultiply(r, a), g = premultiply(g, a), b = premultiply(b, a);
            // Premultiplied colour cannot exceed its alpha, so larger values are cut down: 200 at
            // alpha 100 becomes 100.
            if (!opaque && v.premultiplied) r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
            d[0] = b, d[1] = g, d[2] = r, d[3] = a;
        }
    }
    return detail::makeImage(v.width, v.height, scale, std::move(pixels), opaque);
}

Image sharedImage(const uint8_t* bgra, int pixelWidth, int pixelHeight, std::shared_ptr<const void> owner, bool opaque,
                  double scale) {
    // Copies nothing: owner keeps the memory alive, and a null one is refused. Rows must be packed
    // at pixelWidth * 4 bytes and already premultiplied. The pixels should not change afterwards,
    // because swapped and tinted surfaces are cached copies.
    if (!bgra || !owner || pixelWidth <= 0 || pixelHeight <= 0 ||
        int64_t(pixelWidth) * pixelHeight > Image::kMaxPixels)
        return {};
    auto d = std::make_shared<Image::Data>();
    d->width = pixelWidth;
    d->height = pixelHeight;
    d->scale = scale > 0 ? scale : 1;
    d->opaque = opaque;
    d->sharedPixels = bgra;
    d->owner = std::move(owner);
    return detail::ImageFactory::make(std::move(d));
}

Image Image::decode(std::span<const uint8_t> bytes, std::string* error, double scale) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The format is chosen by the leading bytes, not by a file name. Each test checks the length
    // first, which keeps short input from being read past its end.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return decodePNG(bytes, error, scale);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return decodeJPEG(bytes, error, scale);
    setError(error, bytes.empty() ? "empty picture" : "not a PNG or JPEG picture");
    return {};
}

Image Image::load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        setError(error, "cannot open " + path);
        return {};
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "name@2x.png" is a picture of two pixels per point.
    double scale = 1;
    size_t at = path.rfind('@');
    // Only a single digit from 1 to 4 followed by x counts: "@3x" gives 3, while "@5x" leaves the
    // scale at 1.
    if (at != std::string::npos && at + 2 < path.size() && path[at + 2] == 'x' && path[at + 1] >= '1' && path[at + 1] <= '4')
        scale = path[at + 1] - '0';
    std::string err;
    Image img = decode(bytes, &err, scale);
    if (!img) setError(error, path + ": " + err);
    return img;
}

// ---- facts ----

int Image::pixelWidth() const { return d_ ? d_->width : 0; }
int Image::pixelHeight() const { return d_ ? d_->height : 0; }
double Image::scale() const { return d_ ? d_->scale : 1; }
Size Image::size() const { return d_ ? Size{d_->width / d_->scale, d_->height / d_->scale} : Size{}; }
bool Image::isOpaque() const { return d_ && d_->opaque; }
const uint8_t* Image::bytes() const { return d_ ? d_->bytes() : nullptr; }

const std::string& Image::name() const {
    // name() returns a reference, so an empty Image needs a string that outlives the call.
    static const std::string none;
    return d_ ? d_->name : none;
}

Image Image::withRenderingMode(RenderingMode mode) const {
    Image copy = *this;
    copy.mode_ = mode;
    return copy;
}

RGBA8 Image::pixel(int x, int y) const {
    if (!d_ || x < 0 || y < 0 || x >= d_->width || y >= d_->height) return {};
    const uint8_t* p = d_->bytes() + (size_t(y) * d_->width + x) * 4;
    uint8_t a = p[3];
    return {unpremultiply(p[2], a), unpremultiply(p[1], a), unpremultiply(p[0], a), a};
}

// Returns straight alpha in R, G, B, A order; the colour of a fully transparent pixel comes out as
// 0.
std::vector<uint8_t> Image::toRGBA() const {
    std::vector<uint8_t> out;
    if (!d_) return out;
    out.resize(d_->byteCount());
    for (size_t i = 0; i < out.size(); i += 4) {
        const uint8_t* p = d_->bytes() + i;
        uint8_t a = p[3];
        out[i] = unpremultiply(p[2], a), out[i + 1] = unpremultiply(p[1], a), out[i + 2] = unpremultiply(p[0], a);
        out[i + 3] = a;
    }
    return out;
}

// ---- encoding ----

namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::vector<uint8_t> Image::encodePNG(std::string* error) const {
    std::vector<uint8_t> out;
    if (!d_) {
        setError(error, "no picture");
        return out;
    }
    cairo_surface_t* s = d_->surface(false);
    cairo_status_t st = cairo_surface_write_to_png_stream(s, appendBytes, &out);
    if (st != CAIRO_STATUS_SUCCESS) {
        setError(error, std::string("PNG encoding failed: ") + cairo_status_to_string(st));
        // savePNG takes an empty result as failure, so partial output must not remain.
        out.clear();
    }
    return out;
}

namespace {

bool encodeJpegRows(const Image::Data& d, int quality, unsigned char** buffer, unsigned long* size,
                    char (&message)[JMSG_LENGTH_MAX]) {
    jpeg_compress_struct cinfo;
    JpegError jerr;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpegErrorExit;
    jerr.mgr.emit_message = jpegSilence;
    jerr.message[0] = 0;
    const uint8_t* pixels = d.bytes();
    if (setjmp(jerr.jump)) {
        std::memcpy(message, jerr.message, sizeof message);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // With a null buffer and zero size libjpeg allocates the output itself and grows it as needed.
    // Both variables have their final values only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = JDIMENSION(d.width);
    cinfo.image_height = JDIMENSION(d.height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;  // premultiplied colour is the picture over black
    // The defaults depend on in_color_space, so it is set first; the quality follows because
    // jpeg_set_defaults resets the tables.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels + size_t(cinfo.next_scanline) * cinfo.image_width * 4);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::vector<uint8_t> Image::encodeJPEG(double quality, std::string* error) const {
    std::vector<uint8_t> out;
    if (!d_) {
        setError(error, "no picture");
        return out;
    }
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    int q = std::clamp(int(std::lround(quality * 100)), 1, 100);
    if (encodeJpegRows(*d_, q, &buffer, &size, message)) out.assign(buffer, buffer + size);
    else setError(error, std::string("JPEG encoding failed: ") + message);
    // libjpeg allocated this with malloc. It may still be null after an early failure, which free
    // accepts.
    std::free(buffer);
    return out;
}

bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
    // The temporary file sits next to the target so that rename stays within one file system and
    // replaces the target in one step. The process id keeps two processes from sharing a
    // temporary.
    std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        setError(error, "cannot write " + tmp + ": " + std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fflush hands stdio's buffer to the kernel and fsync pushes it to disk, so the data is there
    // before the rename. ok stands last in each condition so that the call runs even after a
    // failure, and the file gets closed.
    ok = (std::fflush(f) == 0) && ok;
    ok = (::fsync(::fileno(f)) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        setError(error, "cannot write " + path + ": " + std::strerror(errno));
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

bool Image::savePNG(const std::string& path, std::string* error) const {
    std::vector<uint8_t> bytes = encodePNG(error);
    return !bytes.empty() && writeFileAtomically(path, bytes, error);
}

bool Image::saveJPEG(const std::string& path, double quality, std::string* error) const {
    std::vector<uint8_t> bytes = encodeJPEG(quality, error);
    return !bytes.empty() && writeFileAtomically(path, bytes, error);
}

// ---- derived pictures ----

Image Image::scaled(Size size, double scale) const {
    if (!d_ || size.width <= 0 || size.height <= 0) return {};
    if (scale <= 0) scale = d_->scale;
    // At least one pixel each way: 0.2 points at scale 1 rounds to 0 and becomes 1.
    int w = std::max(1, int(std::lround(size.width * scale))), h = std::max(1, int(std::lround(size.height * scale)));
    if (int64_t(w) * h > kMaxPixels) return {};
    std::vector<uint8_t> pixels(size_t(w) * h * 4, 0);
    cairo_surface_t* dst = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(dst);
    // The factors come from the rounded pixel size, so the picture covers the target exactly.
    cairo_scale(cr, double(w) / d_->width, double(h) / d_->height);
    cairo_set_source_surface(cr, d_->surface(false), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Repeats the border pixels outward; without it the filter would blend the edges with
    // transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(dst);
    // makeImage is told the result is opaque, so any alpha that filtering or rounding changed is
    // put back to 255.
    if (d_->opaque)
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    Image out = detail::makeImage(w, h, scale, std::move(pixels), d_->opaque, d_->name);
    out.mode_ = mode_;
    return out;
}

Image Image::cropped(const Rect& rect) const {
    if (!d_) return {};
    Rect px{rect.x() * d_->scale, rect.y() * d_->scale, rect.width() * d_->scale, rect.height() * d_->scale};
    Rect clip = px.intersection(Rect{0, 0, double(d_->width), double(d_->height)});
    // Each edge is rounded by itself, so crops that share an edge meet there. From x 10.3 with
    // width 5 at scale 2, the edges 20.6 and 30.6 become 21 and 31, ten pixels.
    int x0 = int(std::lround(clip.minX())), y0 = int(std::lround(clip.minY()));
    int x1 = int(std::lround(clip.maxX())), y1 = int(std::lround(clip.maxY()));
    if (x1 <= x0 || y1 <= y0) return {};
    int w = x1 - x0, h = y1 - y0;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(&pixels[size_t(y) * w * 4], d_->bytes() + (size_t(y0 + y) * d_->width + x0) * 4, size_t(w) * 4);
    Image out = detail::makeImage(w, h, d_->scale, std::move(pixels), d_->opaque, d_->name);
    out.mode_ = mode_;
    return out;
}

Image Image::tinted(Color tint) const {
    if (!d_) return {};
    // The cached surface is only borrowed; fromSurface copies its pixels, so a later eviction does
    // not affect the result. Name and rendering mode are not carried over.
    cairo_surface_t* s = d_->tintedSurface(tint, false);
    return fromSurface(s, d_->scale);
}

// Uses the smaller ratio, so all of the content fits. Content of 200x100 in a 100x100 box at the
// origin gets min(0.5, 1), thus 100x50 placed at (0, 25). Empty content has no ratio and gives a
// zero-size rectangle at the centre.
Rect aspectFitRect(Size content, const Rect& box) {
    if (content.width <= 0 || content.height <= 0) return {box.midX(), box.midY(), 0, 0};
    double s = std::min(box.width() / content.width, box.height() / content.height);
    double w = content.width * s, h = content.height * s;
    return {box.midX() - w / 2, box.midY() - h / 2, w, h};
}

// Uses the larger ratio, so the box is covered and the content may stick out: 200x100 in the same
// 100x100 box keeps its size and starts at x -50. Empty content gives the box itself.
Rect aspectFillRect(Size content, const Rect& box) {
    if (content.width <= 0 || content.height <= 0) return box;
    double s = std::max(box.width() / content.width, box.height() / content.height);
    double w = content.width * s, h = content.height * s;
    return {box.midX() - w / 2, box.midY() - h / 2, w, h};
}

}  // namespace kit
