// QR codes made from bytes: the module matrix, and a picture of it at a chosen size. The bytes
// are encoded as they are (8-bit mode), so a UTF-8 text keeps every character.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Geometry.h"
#include "kit/Image.h"

namespace kit {

class QRCode {
public:
    // Error correction: about 7, 15, 25 and 30 % of the code may be lost.
    enum class CorrectionLevel { L, M, Q, H };
    // The level named by its letter ("L", "M", "Q", "H"); none for anything else.
    static std::optional<CorrectionLevel> correctionLevel(std::string_view letter);

    // Light modules around the code, as readers expect.
    static constexpr int kQuietZone = 4;

    // A null code and `error` set when the bytes are empty or too many for any version.
    static QRCode encode(std::span<const uint8_t> bytes, CorrectionLevel level, std::string* error = nullptr);
    static QRCode encode(std::string_view text, CorrectionLevel level, std::string* error = nullptr);

    QRCode() = default;  // the null code
    bool isNull() const { return width_ == 0; }
    explicit operator bool() const { return !isNull(); }

    int version() const { return version_; }
    // Modules a side, quiet zone not included.
    int width() const { return width_; }
    // A dark module; false outside the code (the quiet zone).
    bool isDark(int x, int y) const;

    // The code with its quiet zone drawn black on white filling `size` points at `scale` pixels
    // a point; each pixel takes the module under it, so edges stay sharp at any size. The two
    // sides scale separately. Null for a null code or an empty size.
    Image image(Size size, double scale = 1) const;

private:
    int version_ = 0;
    int width_ = 0;
    std::vector<uint8_t> modules_;  // width_ x width_, 1 dark
};

}  // namespace kit
