// The local media gallery's costs: the peak memory of paging through 50 pictures of 12 MP; the
// first screen of thumbnails of a 500-item album; and our decode-and-scale of a 12-MP JPEG to
// thumbnail size against `djpeg -scale 1/8` on the same file in the same run (the ratio).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "../support/temp_dir.h"
#include "kit/NavigationController.h"
#include "kit/PhotoLibrary.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "ui/home/GalleryViewController.h"
#include "ui/home/TSAssetsViewController.h"
#include "bench/support/peak_memory.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A library under a temporary folder holding `count` copies of one ffmpeg-made picture.
struct Album {
    Album(const std::string& size, int count) {
        picture = fs::path(dir) / "picture.jpg";
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                                    " -frames:v 1 -q:v 3 '" + picture.string() + "'";
        if (std::system(command.c_str()) != 0) std::abort();
        library = std::make_unique<kit::PhotoLibrary>(fs::path(dir) / "Photos");
        std::promise<void> granted;
        library->requestAuthorization([&](kit::PhotoAuthorizationStatus) { granted.set_value(); });
        granted.get_future().get();
        const auto bytes = readBytes(picture);
        for (int i = 0; i < count; ++i) {
            std::promise<void> saved;
            library->saveImageData(bytes, "Vistamoor", [&](bool, const std::string&, const std::string&) { saved.set_value(); });
            saved.get_future().get();
        }
    }
    ~Album() {
        library.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string dir = benchsupport::makeTempDir();
    fs::path picture;
    std::unique_ptr<kit::PhotoLibrary> library;
};

template <class Pred> void runMainLoopUntil(Pred done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done() && std::chrono::steady_clock::now() < end) {
        kit::RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Swipes page by page through 50 pictures of 12 MP, each page waiting for its full-screen
// picture; reports the process's peak resident memory.
void BM_PagingFiftyTwelveMegapixelPictures(benchmark::State& state) {
    Album album("4000x3000", 50);
    TSAssetsManager manager(*album.library);
    manager.fetchAssetsWithAlbumName("Vistamoor", nullptr);
    GalleryDay day;
    for (const auto& d : manager.fetchedAssets()) day.insert(day.end(), d.begin(), d.end());
    const long before = benchsupport::peakResidentKB();
    for (auto _ : state) {
        auto pager = GalleryViewController::make(day, 0);
        (void)pager->view();
        pager->viewWillAppear(false);
        auto& scroll = *pager->pagingScrollView;
        for (size_t i = 0; i < day.size(); ++i) {
            scroll.setContentOffset({scroll.bounds().width() * double(i), 0});
            pager->tilePagesWithMaxImageType(gallery::kImageFullScreen, false);
            runMainLoopUntil([&] {
                auto* page = pager->visiblePageForIndex(i);
                return page && page->image();
            });
        }
        pager.reset();
        kit::RunLoop::main().runUntilIdle();
    }
    state.counters["peak_MB"] = double(benchsupport::peakResidentKB()) / 1024;
    state.counters["peak_before_MB"] = double(before) / 1024;
}
BENCHMARK(BM_PagingFiftyTwelveMegapixelPictures)->Unit(benchmark::kMillisecond)->Iterations(1);

// From opening the grid to every visible cell showing its thumbnail, over a 500-item album.
void BM_FirstScreenOfThumbnailsOf500Items(benchmark::State& state) {
    Album album("1280x960", 500);
    for (auto _ : state) {
        auto root = std::make_shared<kit::ViewController>();
        auto window = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        TSAssetsViewController::Services services;
        services.library = album.library.get();
        services.mediaScale = 390.0 / 320;
        auto grid = std::make_shared<TSAssetsViewController>(services);
        auto navigation = std::make_shared<kit::NavigationController>(grid);
        root->present(navigation, false);
        (void)grid->view();
        window->layoutIfNeeded();
        runMainLoopUntil([&] {
            window->layoutIfNeeded();
            auto cells = grid->collectionView->visibleCells();
            if (cells.empty()) return false;
            for (auto* cell : cells)
                if (!static_cast<AssetCell*>(cell)->thumbnailImageView->image()) return false;
            return true;
        });
        state.counters["cells"] = double(grid->collectionView->visibleCells().size());
        window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }
}
BENCHMARK(BM_FirstScreenOfThumbnailsOf500Items)->Unit(benchmark::kMillisecond)->Iterations(3);

// Our decode and scale of a 12-MP JPEG to a thumbnail's size, and djpeg's 1/8-scale decode of
// the same file timed alongside: "ratio" is ours over djpeg's (djpeg's time includes starting
// the process).
void BM_ThumbnailOfTwelveMegapixelJpegAgainstDjpeg(benchmark::State& state) {
    Album album("4000x3000", 0);
    const auto bytes = readBytes(album.picture);
    double ours = 0, theirs = 0;
    int runs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto picture = kit::decodePicture(bytes, 234, 234);
        benchmark::DoNotOptimize(picture);
        auto t1 = std::chrono::steady_clock::now();
        const std::string command = "djpeg -scale 1/8 '" + album.picture.string() + "' > /dev/null";
        if (std::system(command.c_str()) != 0) state.SkipWithError("djpeg failed");
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
        ++runs;
    }
    state.counters["ours_ms"] = ours / runs * 1000;
    state.counters["djpeg_ms"] = theirs / runs * 1000;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_ThumbnailOfTwelveMegapixelJpegAgainstDjpeg)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
