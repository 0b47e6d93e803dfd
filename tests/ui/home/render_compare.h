// Compares a picture drawn headless with its reviewed fixture in tests/ui/home/fixtures
// (VM_UPDATE_FIXTURES=1 rewrites the fixture from the drawing instead, for review).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BuildPaths.h"
#include "kit/Image.h"

namespace hometest {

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
    const std::vector<uint8_t> a = drawn.toRGBA(), b = reviewed.toRGBA();
    size_t far = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        for (size_t c = 0; c < 4; ++c)
            if (std::abs(int(a[i + c]) - int(b[i + c])) > 48) {
                ++far;
                break;
            }
    const fs::path actual = fs::temp_directory_path() / ("actual_" + name);
    if (far > a.size() / 4 / 500) drawn.savePNG(actual.string());
    EXPECT_LE(far, a.size() / 4 / 500) << "pixels far off the reviewed picture; see " << actual;
}

}  // namespace hometest
