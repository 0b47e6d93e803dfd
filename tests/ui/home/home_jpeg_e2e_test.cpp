// End to end, headless: the home screen over an address book holding the simulated legacy
// recorder (a JPEG-stream device streaming an ffmpeg-made Motion JPEG clip). A tap on its row
// logs in with the real login; the live view shows the device's pictures through the real
// legacy stream library, as ffmpeg decodes them; the login asked for QVGA pictures; a remote key
// reaches the device's bus; Back stops the stream, and the road can be taken again.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/AddrItem.h"
#include "compat/Json.h"
#include "compat/helpers.h"
#include "decode/decoder_lib.h"
#include "decode/view/VideoChannels.h"
#include "decode/view/VideoView.h"
#include "kit/RunLoop.h"
#include "live/view/JpegStreamController.h"
#include "live/view/VideoViewController.h"
#include "tests/app/app_test_support.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/DevSim.h"
#include "tests/ui/home/home_live_support.h"
#include "ui/home/AddressbookViewController.h"

using homelive::Program;
using homelive::pumpUntil;

namespace {

const decode_test::Clip& jpegClip() { return decode_test::clip("mjpeg", 320, 240, 8); }

// The bundled legacy recorder, streaming the clip in real time, with a keypad master on its bus.
std::string legacyScenario() {
    compat::JsonValue scenario = homelive::bundledScenario("legacy.json");
    auto* root = scenario.asObject();
    if (!root) return {};
    auto* legacy = (*root)["legacy"].asObject();
    if (!legacy) return {};
    (*legacy)["stream"] = compat::JsonObject{{"source", "clip.mjpeg"}, {"fps", 25}};
    (*legacy)["masters"] = compat::JsonArray{compat::JsonObject{{"id", 2}, {"type", 23}}};
    return compat::writeJson(scenario);
}

std::map<std::string, std::string> clipFiles() {
    const std::vector<uint8_t> bytes = decode_test::readFile(jpegClip().path);
    return {{"clip.mjpeg", std::string(bytes.begin(), bytes.end())}};
}

// The picture the view drew last (the buffer the callback finished before its current one).
std::vector<uint8_t> shownPicture(int& width, int& height) {
    decode::_tagVIDEOCHANNELS& slot = decode::g_video_ctl[0];
    const int shown = slot.pushBufferIndex ^ 1;
    std::lock_guard buffer(slot.rawBufferLock[shown]);
    const decode::PictureBuffer& picture = slot.rawBuffer[shown];
    if (!picture) return {};
    width = picture.width;
    height = picture.height;
    return {picture.data(), picture.data() + size_t(picture.width) * picture.height * 4};
}

TEST(HomeJpegDevice, LegacyRecorderShowsItsPicturesAndTakesKeys) {
    testsupport::DevSim sim(legacyScenario(), clipFiles());
    ASSERT_TRUE(sim.ok()) << sim.error();
    apptest::TempDir dir;
    homelive::writeAddressBook(dir, {{"5D3C0A10-0000-4000-8000-00000000EE01", "Legacy recorder", sim.port("legacy")}}, false);
    // The entry knows its device family (a JPEG-stream recorder), as one added by its model does.
    ASSERT_EQ(apptest::sqlite(dir / "Documents/data.sqlite3", "UPDATE ADDRESSBOOK2 SET FIELD_SERVERID=8;"), "");
    Program program(dir);
    auto entry = program.home->list().front();

    VideoViewController* live = program.openLive([](VideoViewController& v) {
        return v.myView->bGetFirstImage && v.jpegStreamController() != nullptr;
    });
    ASSERT_NE(live, nullptr) << sim.log();
    EXPECT_TRUE(server_is_jpeg_stream(entry->webServerID)) << "server id " << entry->webServerID;

    // Each picture on the screen is one of the clip's, as ffmpeg decodes it.
    const auto expected = decode_test::ffmpegPictures(jpegClip().path, "bgra", 320, 240, 4);
    ASSERT_EQ(expected.size(), 8u);
    int width = 0, height = 0;
    std::vector<uint8_t> picture;
    ASSERT_TRUE(pumpUntil([&] { return !(picture = shownPicture(width, height)).empty(); }, 10));
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 240);
    double best = 0;
    for (const auto& e : expected) best = std::max(best, decode_test::psnr(picture, e, decode::kPictureDecoderOutput));
    EXPECT_GE(best, 40.0);

    // The login asked for QVGA at the entry's quality.
    EXPECT_TRUE(pumpUntil([&] { return !sim.captured("legacy", "setresolution-query").empty(); }, 10)) << sim.log();
    EXPECT_EQ(sim.captured("legacy", "setresolution-query"), std::vector<std::string>{"Cookie=5A3C9D01&RES=1"});

    // A remote key goes to the device's bus as its data byte.
    sim.clearCaptured();
    live->sendDeviceCommand(2, 3, 0, false, false, false);
    ASSERT_TRUE(pumpUntil([&] { return !sim.captured("legacy", "rs485cmd-body").empty(); }, 10)) << sim.log();
    EXPECT_EQ(uint8_t(sim.captured("legacy", "rs485cmd-body")[0][1]), 0x3a);

    // Back mid-stream, a few times: each leaves the stream stopped and the entry logged out.
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(program.closeLive()) << "pass " << pass;
        EXPECT_EQ(live->jpegStreamController(), nullptr) << "pass " << pass;
        live = program.openLive([](VideoViewController& v) {
            return v.myView->bGetFirstImage && v.jpegStreamController() != nullptr;
        });
        ASSERT_NE(live, nullptr) << "pass " << pass << "\n" << sim.log();
    }
    ASSERT_TRUE(program.closeLive());
}

}  // namespace
