// The device list drawn headless and compared with its reviewed pictures (fixtures/*.png;
// VM_UPDATE_FIXTURES=1 rewrites them from the current drawing).
#include <gtest/gtest.h>

#include "kit/Render.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "list_test_support.h"
#include "render_compare.h"
#include "ui/home/DevicePictures.h"

namespace {

using listtest::entry;

// Draws `host`'s filtered rows in a 320 x `height` window and compares them with the fixture.
void expectListMatchesFixture(listtest::ListHost& host, double height, const std::string& name) {
    auto list = std::make_shared<DeviceList>(host);
    auto window = kit::make<kit::Window>(kit::Rect{0, 0, 320, height});
    auto table = kit::make<kit::TableView>(kit::Rect{0, 0, 320, height});
    window->addSubview(table);
    window->setBackgroundColor(kit::Color::white());
    window->makeKeyAndVisible();
    list->setTables(table, nullptr);
    table->reloadData();
    window->layoutIfNeeded();
    kit::Image drawn = kit::renderToImage(*window, 1);
    ASSERT_EQ(drawn.pixelWidth(), 320);
    hometest::expectMatchesFixture(drawn, name);
}

TEST(ListRender, TheListMatchesItsReviewedPicture) {
    kit::TestClock clock;
    listtest::ListHost host;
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
    expectListMatchesFixture(host, 300, "device_list.png");
}

// The rows with the home screen's device pictures: local devices by the name they report, the
// account's own and shared devices by their online and share state.
TEST(ListRender, DevicePicturesMatchTheirReviewedPicture) {
    kit::TestClock clock;
    struct PictureHost : listtest::ListHost {
        kit::Image getImageFromDevice(const AddrItem& e) override {
            return kit::Image::named(devicePictureName(devicePictureFacts(e)));
        }
    } host;
    auto local = [](const std::string& title, const std::string& reported) {
        auto e = entry(title);
        e->setDeviceName(reported);
        return e;
    };
    auto cloud = [](const std::string& title, uint8_t kind, uint8_t online, uint8_t share, uint8_t model) {
        auto e = entry(title);
        e->deviceKind = kind, e->isOnline = online, e->isShareOn = share, e->isShareBuddyOn = share;
        e->shareNumber = share ? 2 : 0;
        e->cloudModel = model;
        return e;
    };
    host.filtered = true;
    host.filter = {local("Gate camera", "IPCAM-FIX-2"), local("Hall dome", "ipcam dome"),
                   local("Store recorder", "NVR-16"), local("Old encoder", "Video Server 4"),
                   cloud("Own recorder, online", 1, 1, 0, 1), cloud("Own dome, offline", 1, 0, 0, 2),
                   cloud("Shared with a buddy, online", 2, 1, 1, 3), cloud("From a buddy, offline", 2, 0, 0, 2)};
    expectListMatchesFixture(host, 480, "device_pictures.png");
}

}  // namespace
