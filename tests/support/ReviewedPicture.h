// A drawing compared with its reviewed picture under tests/.../fixtures. With VM_UPDATE_FIXTURES
// set, the picture is rewritten from the drawing instead (review it before committing).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/Image.h"

namespace testsupport {

struct PictureCheck {
    bool rewritten = false;
    std::string mismatch;  // empty when the drawing matches
};

// Matches when the sizes agree, the mean channel difference is at most 1 and at most 0.2 % of
// the pixels are off by more than 48 in a channel. A mismatch leaves the drawing beside the
// temporary folder's "<name>_actual.png" and names it.
inline PictureCheck checkReviewedPicture(const kit::Image& drawn, const std::filesystem::path& fixture) {
    namespace fs = std::filesystem;
    PictureCheck check;
    if (const char* update = std::getenv("VM_UPDATE_FIXTURES"); update && *update) {
        fs::create_directories(fixture.parent_path());
        check.rewritten = drawn.savePNG(fixture.string());
        if (!check.rewritten) check.mismatch = "could not write " + fixture.string();
        return check;
    }
    std::string error;
    const kit::Image reviewed = kit::Image::load(fixture.string(), &error);
    if (reviewed.isNull()) {
        check.mismatch = "no reviewed picture " + fixture.string() + ": " + error;
        return check;
    }
    double sum = 0;
    size_t far = 0, n = 0;
    const bool sameSize = drawn.pixelWidth() == reviewed.pixelWidth() && drawn.pixelHeight() == reviewed.pixelHeight();
    for (int y = 0; sameSize && y < drawn.pixelHeight(); ++y)
        for (int x = 0; x < drawn.pixelWidth(); ++x, ++n) {
            const kit::RGBA8 p = drawn.pixel(x, y), q = reviewed.pixel(x, y);
            const int worst = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
            sum += worst;
            far += worst > 48;
        }
    if (sameSize && n > 0 && sum / double(n) <= 1.0 && double(far) / double(n) <= 0.002) return check;
    const fs::path actual = fs::temp_directory_path() / (fixture.stem().string() + "_actual.png");
    drawn.savePNG(actual.string());
    check.mismatch = sameSize ? "differs from " + fixture.string() + "; see " + actual.string()
                              : "size differs from " + fixture.string() + "; see " + actual.string();
    return check;
}

}  // namespace testsupport
