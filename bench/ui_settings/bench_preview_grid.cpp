// The channel preview grid filling from a warm cache: a 16-channel grid is built on a window
// and each channel's cached snapshot (ffmpeg-made 480 x 270 JPEGs, the size large pictures are
// stored at) is delivered to it, as the capture's first pass does before any request. One
// iteration is the screen's build, the deliveries and a layout pass.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/temp_dir.h"
#include "app/AddrItem.h"
#include "app/PreviewHost.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Window.h"
#include "ui/settings/PreviewViewController.h"

namespace {

namespace fs = std::filesystem;

// No network: the screen starts no capture, the benchmark delivers the cache itself.
class OfflineHost : public PreviewHost {
public:
    int normalCGIRequest(int, int, const std::shared_ptr<AddrItem>&, void*, void*) override { return -1; }
    void startTask(std::function<void()>) override {}
    int isNetworkAvailable() override { return 1; }
};

constexpr int kChannels = 16;

void BM_SixteenChannelGridFromWarmCache(benchmark::State& state) {
    kit::Screen::main().configure(kit::phoneScreen());
    benchsupport::TempDir dir;
    const std::string uuid = "BENCH-GRID";
    const fs::path first = fs::path(dir.path()) / (uuid + "_1800000000_1.jpg");
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=480x270 -frames:v 1 -q:v 3 '" +
                                first.string() + "'";
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("ffmpeg could not make the snapshot");
        return;
    }
    std::vector<std::string> files{first.string()};
    for (int channel = 2; channel <= kChannels; ++channel) {
        const fs::path copy = fs::path(dir.path()) / (uuid + "_1800000000_" + std::to_string(channel) + ".jpg");
        fs::copy_file(first, copy, fs::copy_options::overwrite_existing);
        files.push_back(copy.string());
    }
    auto device = std::make_shared<AddrItem>();
    device->setUuid(uuid);
    device->setName("Recorder");
    device->videoSupportCH = kChannels;
    auto host = std::make_shared<OfflineHost>();
    auto window = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
    auto root = std::make_shared<kit::ViewController>();
    auto navigation = std::make_shared<kit::NavigationController>(root);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();

    for (auto _ : state) {
        auto grid = kit::make<PreviewViewController>(host);
        grid->mode = 2;
        grid->curItem = device;
        grid->multiCHCount = kChannels;
        grid->shotCHArr = {1};
        navigation->pushViewController(grid, false);
        for (const auto& file : files) grid->updateCaptureImage(file);
        window->layoutIfNeeded();
        kit::RunLoop::main().runUntilIdle();
        benchmark::DoNotOptimize(grid->tiles().back()->image());
        state.PauseTiming();
        navigation->popViewController(false);
        kit::RunLoop::main().runUntilIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SixteenChannelGridFromWarmCache)->Unit(benchmark::kMillisecond);

}  // namespace
