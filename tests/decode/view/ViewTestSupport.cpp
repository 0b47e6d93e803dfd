/*
 * Builds and takes down the four-tile area, runs the main loop for tests that wait on other
 * threads, compares pictures and makes clips shaped like a device's stream. The area is built with
 * its device entry switched off for a moment, then laid out by hand, and its destructor drains
 * pending work before the members go. Clips are encoded on first request and kept for the whole
 * process behind a lock, so tests share them and must not change them.
 */
#include "tests/decode/view/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "compat/Clock.h"
#include "tests/decode/BitstreamTestSupport.h"
#include "tests/decode/DecodeTestSupport.h"

#include "kit/RunLoop.h"

namespace view_test {

TiledArea::TiledArea(decode::VideoEnvironment env) {
    window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
    holder = kit::make<CatchingView>(kit::Rect{0, 0, 320, 480});
    decode::initVideoChannels(records.get(), decode::kVideoChannelCount);
    previews = decode_test::tempDir() + "/tiles-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Previews left by an earlier run would otherwise be found by this one.
    std::filesystem::remove_all(previews);
    env.appPreviewTempPath = previews;
    area = std::make_shared<decode::VideoView>(kit::Rect{0, 0, 320, 240}, records.get(), env);
    area->setLiveView(live);
    window->addSubview(holder);
    holder->addSubview(area);
    window->makeKeyAndVisible();
    area->displayMode = 4;
    live->hasEntry = false;  // tiles are built for a multi-device view
    area->UpdateSubLayer(nullptr);
    live->hasEntry = true;
    for (int i = 0; i < area->groupCount(); ++i) {
        // Two columns, filled row by row: tile 3 lands at 160, 120. Tile 4 would start at y = 240,
        // below the area, and is hidden.
        tile(i)->setFrame({double(i % 2) * 160, double(i / 2) * 120, 160, 120});
        tile(i)->setHidden(i >= 4);
    }
    live->entry.videoSupportCH = 4;
}

TiledArea::~TiledArea() {
    // Stops the source of new work before draining what is queued, while the area and its live
    // view still exist.
    area->stopShowRecTimer();
    kit::RunLoop::main().runUntilIdle();
    area->snapshots().waitIdle();
}

// Real time, not the program's clock: the wait is for other threads, and under a test's manual
// clock the program's sleep would never end.
bool runMainUntil(const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    while (!done()) {
        // The deadline is looked at only when the loop had nothing to run, so work in progress
        // isn't cut short. `done` is asked once more at the end, as another thread may have met it
        // meanwhile.
        if (kit::RunLoop::main().runUntilIdle() == 0) {
            if (std::chrono::steady_clock::now() > end) return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

double meanDifference(const kit::Image& a, const std::vector<uint8_t>& rgba, int width, int height) {
    if (a.pixelWidth() != width || a.pixelHeight() != height) return -1;
    std::vector<uint8_t> mine = a.toRGBA();
    double sum = 0;
    // `rgba` needs at least width * height * 4 bytes. Alpha, the fourth byte, is left out, and the
    // sum is shared over three channels: red off by 30 everywhere gives 10.
    for (size_t i = 0; i < mine.size(); ++i)
        if (i % 4 != 3) sum += std::abs(int(mine[i]) - int(rgba[i]));
    return sum / (double(width) * height * 3);
}

const DeviceClip& deviceClip(bool h265, int width, int height) {
    using bitstream_test::Bytes;
    static std::mutex lock;
    static std::map<std::string, DeviceClip> clips;
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string name = std::string(h265 ? "device_h265_" : "device_h264_") + size;
    std::lock_guard guard(lock);
    // Map entries don't move when others are added, so the returned reference stays valid. The
    // lock is held while encoding, so a second caller waits for the finished clip.
    auto [it, made] = clips.try_emplace(name);
    if (!made) return it->second;
    const bitstream_test::Stream& stream =
        h265 ? bitstream_test::stream(name + ".hevc", size, 8,
                                      "-c:v libx265 -preset ultrafast -pix_fmt yuv420p -x265-params "
                                      "bframes=0:keyint=4:min-keyint=4:open-gop=0:log-level=error "
                                      "-bsf:v 'filter_units=remove_types=35|39|40' -f hevc",
                                      12)
             : bitstream_test::stream(name + ".h264", size, 8,
                                      decode_test::encoderArgs("h264") + " -bsf:v 'filter_units=remove_types=6|9'", 8);
    it->second.width = width;
    it->second.height = height;
    for (const auto& unit : stream.units) {
        std::vector<Bytes> nals = bitstream_test::splitUnits(unit.data);
        if (h265)
            for (Bytes& nal : nals)
                if (nal[0] == 0x28) nal[0] = 0x26;  // IDR_N_LP -> IDR_W_RADL
        it->second.units.push_back({bitstream_test::annexB(nals), unit.key});
    }
    return it->second;
}

}  // namespace view_test
