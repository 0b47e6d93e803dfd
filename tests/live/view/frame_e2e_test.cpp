// End to end, headless: a 1080p H.264 clip made by ffmpeg, streamed by the simulated device
// (tools/devsim, with the device-status extension that carries the picture size) on loopback,
// through the real live client into the live view's frame callback, decoded into tile 0 and
// drawn by the main loop. The first picture must match ffmpeg's decode of the same frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "decode/decoder_lib.h"
#include "frame_test_host.h"
#include "kit/Render.h"
#include "kit/VideoDecoderSession.h"
#include "live/client/frame_record.h"
#include "live/client/live_client.h"
#include "live_test_support.h"
#include "frame_device_scenario.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/DevSim.h"

using frame_test::LiveScreen;
using frame_test::runMainUntil;

namespace {

// Watches the frames on their way into the live view: counts them from the session's start and
// keeps a copy of the first picture the callback decodes, taken on the stream thread right after
// the decode, before the next frame can replace it.
struct FirstPicture {
    std::mutex lock;
    decode::_tagVIDEOCHANNELS* records = nullptr;
    int frames = 0;
    int index = -1;  // the frame of the session that made the first picture
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    bool taken() {
        std::lock_guard guard(lock);
        return index >= 0;
    }
};
// Null once the test is done: a frame already on its way when the logout ended still arrives.
std::atomic<FirstPicture*> g_first = nullptr;

int watchVideo(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame, void* user) {
    FirstPicture* watched = g_first;
    if (!watched) return 0;
    FirstPicture& fp = *watched;
    decode::_tagVIDEOCHANNELS& slot = fp.records[0];
    const uint8_t before = slot.pushBufferIndex;
    const int result = GetBitstream(channel, frame, user);
    std::lock_guard guard(fp.lock);
    const int index = fp.frames++;
    if (fp.index < 0 && slot.pushBufferIndex != before) {
        std::lock_guard buffer(slot.rawBufferLock[before]);
        const decode::PictureBuffer& picture = slot.rawBuffer[before];
        if (picture) {
            fp.width = picture.width;
            fp.height = picture.height;
            fp.rgba.assign(picture.data(), picture.data() + size_t(picture.width) * picture.height * 4);
            fp.index = index;
        }
    }
    return result;
}

// ffmpeg's own decode of frame `n` of a clip, as RGBA.
std::vector<uint8_t> ffmpegFrame(const std::string& clip, int n) {
    const std::string out = decode_test::tempDir() + "/frame" + std::to_string(n) + ".bgra";
    int status = -1;
    decode_test::run("ffmpeg -v error -y -i '" + clip + "' -vf 'select=eq(n\\," + std::to_string(n) +
                         ")' -vsync 0 -frames:v 1 -pix_fmt bgra -f rawvideo '" + out + "'",
                     true, &status);
    EXPECT_EQ(status, 0);
    return decode_test::readFile(out);
}

class LiveScreenEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }
};

TEST_F(LiveScreenEndToEnd, FirstPictureOfA1080pStreamMatchesFfmpegAndTheScreenIsDrawn) {
    const std::string clip = frame_test::clip1080p();
    testsupport::DevSim device(frame_test::deviceScenario(clip, 1920, 1080, 50));
    ASSERT_TRUE(device.ok()) << device.error();

    const std::filesystem::path folder = std::filesystem::path(decode_test::tempDir()) / "screen";
    std::filesystem::create_directories(folder);
    LiveScreen screen(folder);
    FirstPicture first;
    first.records = screen.records.get();
    g_first = &first;

    auto item = frame_test::streamingEntry(*screen.view, "1080p", device.port("rtsp"));
    auto info = item->pLoginStruct();

    live_callbacks callbacks = screen.view->liveCallbacks(false);
    callbacks.video = &watchVideo;
    ASSERT_EQ(Live_Login(info.get(), &callbacks), 1);

    ASSERT_TRUE(runMainUntil([&] { return first.taken() && item->loginState == 5 && screen.view->myView->bGetFirstImage; }, 120))
        << "frames seen: " << first.frames << ", login state " << int(item->loginState) << "\n" << device.log();
    EXPECT_TRUE(screen.view->bReadyShow()) << "the session's success made the view ready";
    EXPECT_EQ(screen.records[0].decImageWidth, 1920);
    EXPECT_EQ(screen.records[0].decImageHeight, 1080);

    // The picture as ffmpeg decodes the same frame of the clip.
    ASSERT_EQ(first.width, 1920);
    ASSERT_EQ(first.height, 1080);
    const std::vector<uint8_t> expected = ffmpegFrame(clip, first.index);
    ASSERT_EQ(expected.size(), first.rgba.size());
    EXPECT_GE(decode_test::psnr(first.rgba, expected, decode::kPictureDecoderOutput), 40.0) << "first picture was frame " << first.index;

    // A few more pictures reach the tile, then the screen is written.
    ASSERT_TRUE(runMainUntil([&] { return !screen.view->myView->contents().isNull(); }, 60));
    auto root = screen.view->view();
    root->setFrame({0, 0, 480, 270});
    root->addSubview(screen.view->myView);
    const std::string png = (folder / "live_screen.png").string();
    std::string error;
    ASSERT_TRUE(kit::renderToPNG(*root, png, 1, &error)) << error;
    kit::Image shot = kit::Image::load(png);
    ASSERT_EQ(shot.pixelWidth(), 480);
    // The test picture is colourful: the screen is not black.
    std::vector<uint8_t> pixels = shot.toRGBA();
    size_t lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] + pixels[i + 1] + pixels[i + 2] > 60;
    EXPECT_GT(lit, pixels.size() / 4 / 2);
    const char* keep = std::getenv("VM_LIVE_SCREENSHOT");
    if (keep && *keep) std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);

    EXPECT_EQ(Live_Logout(1, 0), 1);
    EXPECT_TRUE(runMainUntil([&] { return screen.records[0].logoutEnd == 1; }, 30));
    g_first = nullptr;
}

}  // namespace
