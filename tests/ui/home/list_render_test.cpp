// The device list drawn headless and compared with its reviewed picture
// (fixtures/device_list.png; VM_UPDATE_FIXTURES=1 rewrites it from the current drawing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "BuildPaths.h"
#include "kit/Render.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "list_test_support.h"

namespace {

namespace fs = std::filesystem;
using listtest::entry;

TEST(ListRender, TheListMatchesItsReviewedPicture) {
    kit::TestClock clock;
    listtest::ListHost host;
    AddrItemList rows;
    auto door = entry("Front door");
    door->pushNotify = 1, door->supportArm = 1, door->armValue = 1;
    auto nvr = listtest::upgradingEntry("Cleaning disk 1", "Warehouse NVR");
    auto lobby = entry("Lobby camera with a rather long name");
    lobby->fwMark = 1;
    auto lite = entry("Garage");
    lite->webServerID = 0xFFFD;
    host.filtered = true;
    host.filter = {door, nvr, lobby, lite};
    host.store = nullptr;

    auto list = std::make_shared<DeviceList>(host);
    auto window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 300});
    auto table = kit::make<kit::TableView>(kit::Rect{0, 0, 320, 300});
    window->addSubview(table);
    window->setBackgroundColor(kit::Color::white());
    window->makeKeyAndVisible();
    list->setTables(table, nullptr);
    table->reloadData();
    window->layoutIfNeeded();
    kit::Image drawn = kit::renderToImage(*window, 1);
    ASSERT_EQ(drawn.pixelWidth(), 320);

    const fs::path fixture = fs::path(VM_SOURCE_DIR "/tests/ui/home/fixtures") / "device_list.png";
    if (const char* update = std::getenv("VM_UPDATE_FIXTURES"); update && *update) {
        fs::create_directories(fixture.parent_path());
        ASSERT_TRUE(drawn.savePNG(fixture.string()));
        GTEST_SKIP() << "fixture rewritten: review it before committing";
    }
    std::string error;
    kit::Image reviewed = kit::Image::load(fixture.string(), &error);
    ASSERT_FALSE(reviewed.isNull()) << error;
    ASSERT_EQ(drawn.pixelHeight(), reviewed.pixelHeight());
    const std::vector<uint8_t> a = drawn.toRGBA(), b = reviewed.toRGBA();
    size_t far = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        for (size_t c = 0; c < 4; ++c)
            if (std::abs(int(a[i + c]) - int(b[i + c])) > 48) {
                ++far;
                break;
            }
    const fs::path actual = fs::temp_directory_path() / "device_list_actual.png";
    if (far > a.size() / 4 / 500) drawn.savePNG(actual.string());
    EXPECT_LE(far, a.size() / 4 / 500) << "pixels far off the reviewed picture; see " << actual;
}

}  // namespace
