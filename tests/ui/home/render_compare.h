// Compares a picture drawn headless with its reviewed fixture in tests/ui/home/fixtures
// (VM_UPDATE_FIXTURES=1 rewrites the fixture from the drawing instead, for review).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BuildPaths.h"
#include "kit/Image.h"

namespace hometest {

// How many pixels of two pictures of one size differ by more than `tolerance` in a channel
// (all of them when the sizes differ).
inline size_t differingPixels(const kit::Image& a, const kit::Image& b, int tolerance) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight())
        return size_t(std::max(a.pixelWidth() * a.pixelHeight(), b.pixelWidth() * b.pixelHeight()));
    const std::vector<uint8_t> x = a.toRGBA(), y = b.toRGBA();
    size_t n = 0;
    for (size_t i = 0; i < x.size(); i += 4)
        for (size_t c = 0; c < 4; ++c)
            if (std::abs(int(x[i + c]) - int(y[i + c])) > tolerance) {
                ++n;
                break;
            }
    return n;
}

// `folder`: the fixtures' folder below the source tree.
inline void expectMatchesFixture(const kit::Image& drawn, const std::string& name,
                                 const char* folder = "tests/ui/home/fixtures") {
    namespace fs = std::filesystem;
    const fs::path fixture = fs::path(VM_SOURCE_DIR) / folder / name;
    if (const char* update = std::getenv("VM_UPDATE_FIXTURES"); update && *update) {
        fs::create_directories(fixture.parent_path());
        ASSERT_TRUE(drawn.savePNG(fixture.string()));
        GTEST_SKIP() << "fixture rewritten: review it before committing";
    }
    std::string error;
    kit::Image reviewed = kit::Image::load(fixture.string(), &error);
    ASSERT_FALSE(reviewed.isNull()) << error;
    ASSERT_EQ(drawn.pixelWidth(), reviewed.pixelWidth());
    ASSERT_EQ(drawn.pixelHeight(), reviewed.pixelHeight());
    const size_t far = differingPixels(drawn, reviewed, 48);
    const size_t pixels = size_t(drawn.pixelWidth()) * size_t(drawn.pixelHeight());
    const fs::path actual = fs::temp_directory_path() / ("actual_" + name);
    if (far > pixels / 500) drawn.savePNG(actual.string());
    EXPECT_LE(far, pixels / 500) << "pixels far off the reviewed picture; see " << actual;
}

}  // namespace hometest
