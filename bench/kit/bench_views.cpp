// Drawing costs of the view layer: a 200-row table laid out and drawn to a phone-sized canvas,
// a table scrolled a frame at a time, a 1920x1080 frame drawn into each tile of a 4x4 grid, and
// one live tile's redraw (an opaque 640x360 picture in a 390x219 view).
// Allocations are counted inside the timed part; the grid must need none after warm-up.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "bench/support/count_allocations.h"
#include "kit/Canvas.h"
#include "kit/Render.h"
#include "kit/TableView.h"
#include "kit/Window.h"

namespace {

struct Rows : kit::TableViewDataSource {
    int numberOfRows(kit::TableView&, int) override { return 200; }
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& t, kit::IndexPath ip) override {
        auto cell = t.dequeueReusableCell("row");
        if (!cell) cell = kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Subtitle, "row");
        cell->textLabel().setText("Camera " + std::to_string(ip.row + 1));
        cell->detailTextLabel().setText("192.168.1." + std::to_string(ip.row % 250 + 2) + "  online");
        cell->setAccessoryType(kit::TableViewCell::Accessory::DisclosureIndicator);
        return cell;
    }
};

struct TableScene {
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
    std::shared_ptr<kit::TableView> table = kit::make<kit::TableView>(kit::Rect{0, 0, 390, 844});
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    TableScene() {
        window->addSubview(table);
        window->makeKeyAndVisible();
        table->setDataSource(rows);
        table->layoutIfNeeded();
    }
};

// The whole table: asked for its rows again, laid out, drawn.
void BM_TableLayoutAndRender(benchmark::State& state) {
    double scale = double(state.range(0));
    TableScene scene;
    kit::BitmapContext ctx({390, 844}, scale, true);
    long allocs = 0;
    for (auto _ : state) {
        allocations = 0;
        CountAllocations count;
        scene.table->reloadData();
        scene.table->layoutIfNeeded();
        ctx.resetCanvas();
        kit::renderView(ctx.canvas(), *scene.window);
        allocs += allocations;
    }
    state.counters["allocs/frame"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
    state.SetLabel("200 rows, 390x844 points at scale " + std::to_string(int(scale)));
}
BENCHMARK(BM_TableLayoutAndRender)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// One frame of scrolling: the offset moves, rows come and go through the reuse pool, all drawn.
void BM_TableScrollFrame(benchmark::State& state) {
    TableScene scene;
    kit::BitmapContext ctx({390, 844}, 1, true);
    double y = 0, maxY = scene.table->maxContentOffset().y;
    long allocs = 0;
    for (auto _ : state) {
        y = y + 7 > maxY ? 0 : y + 7;
        allocations = 0;
        CountAllocations count;
        scene.table->setContentOffset({0, y});
        ctx.resetCanvas();
        kit::renderView(ctx.canvas(), *scene.window);
        allocs += allocations;
    }
    state.counters["allocs/frame"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TableScrollFrame)->Unit(benchmark::kMillisecond);

// Drawing alone: nothing changed but the picture is wanted again (an animation elsewhere).
void BM_TableRedraw(benchmark::State& state) {
    TableScene scene;
    kit::BitmapContext ctx({390, 844}, 3, true);
    for (int i = 0; i < 3; ++i) {
        ctx.resetCanvas();
        kit::renderView(ctx.canvas(), *scene.window);
    }
    long allocs = 0;
    for (auto _ : state) {
        allocations = 0;
        {
            CountAllocations count;
            ctx.resetCanvas();
            kit::renderView(ctx.canvas(), *scene.window);
        }
        allocs += allocations;
    }
    state.counters["allocs/frame"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
    if (const char* out = std::getenv("VM_BENCH_DUMP")) ctx.makeImage().savePNG(out);
}
BENCHMARK(BM_TableRedraw)->Unit(benchmark::kMillisecond);

// A decoded 1920x1080 RGBA frame drawn into each of 16 tiles of a 1920x1080 screen bitmap.
void BM_VideoGrid16(benchmark::State& state) {
    const int fw = 1920, fh = 1080;
    std::vector<uint8_t> frame(size_t(fw) * fh * 4);
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            uint8_t* p = &frame[(size_t(y) * fw + x) * 4];
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y), p[3] = 255;
        }
    kit::BitmapContext screen({1920, 1080}, 1, true);
    kit::PixelView pixels{frame.data(), fw, fh, fw * 4, kit::PixelFormat::RGBA};
    kit::Filter filter = state.range(0) ? kit::Filter::Good : kit::Filter::Fast;
    auto drawFrame = [&] {
        kit::Canvas& c = screen.canvas();
        for (int i = 0; i < 16; ++i) {
            kit::Rect tile{(i % 4) * 480.0, (i / 4) * 270.0, 480, 270};
            c.save();
            c.clipToRect(tile);
            c.drawPixels(pixels, tile.insetBy(1, 1), filter);
            c.strokeRect(tile.insetBy(0.5, 0.5), kit::Color::gray(0.3), 1);
            c.restore();
        }
    };
    for (int i = 0; i < 3; ++i) drawFrame();  // warm-up: the drawing library's pools fill
    long allocs = 0;
    for (auto _ : state) {
        allocations = 0;
        {
            CountAllocations count;
            drawFrame();
        }
        allocs += allocations;
        benchmark::DoNotOptimize(screen.data());
    }
    state.counters["allocs/frame"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(filter == kit::Filter::Good ? "bilinear" : "nearest");
    if (allocs != 0) state.SkipWithError("drawing a frame allocated memory after warm-up");
}
BENCHMARK(BM_VideoGrid16)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// What the window does for each picture of one live tile: only the tile's area is drawn, from
// the view that hides everything beneath it.
void BM_LiveTileRedraw(benchmark::State& state) {
    auto window = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
    window->setBackgroundColor(kit::Color::white());
    const kit::Rect tile{0, 80, 390, 219};
    auto video = kit::make<kit::View>(tile);
    video->setBackgroundColor(kit::Color::black());
    kit::BitmapContext picture({640, 360}, 1, true);
    picture.canvas().fillLinearGradient({0, 0, 640, 360}, {0, 0}, {640, 360}, {kit::Color::blue(), kit::Color::green()});
    video->setContents(picture.makeImage());
    video->setContentsGravity(kit::ContentMode::ScaleToFill);
    window->addSubview(video);
    window->makeKeyAndVisible();
    kit::BitmapContext screen({390, 844}, 1, true);
    for (auto _ : state) {
        kit::Canvas& c = screen.canvas();
        c.reset();
        c.clipToRect(tile);
        kit::renderView(c, *window, kit::opaqueCover(*window, tile));
        benchmark::DoNotOptimize(screen.data());
    }
}
BENCHMARK(BM_LiveTileRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
