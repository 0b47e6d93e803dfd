// The playback widgets on the main thread:
//  - CellPictures: 16 grid cells each handed 25 fps 1280x720 pictures through setContents, the
//    way a 16-channel playback feeds them. Counters: p50/p95 of the main thread's cost per
//    picture (us) and allocations after the warm-up (should be 0: the picture is shared, not
//    copied). Compare with bench_video_area's DrawSixteenTiles of the same run, which draws.
//  - ScrollerSteps: 10,000 steps of the endless timeline, 200 points each (a rotation about
//    every fifth step), with the allocations they make (should be 0).
//  - SwipingChannelPages: channel pages of 16 tiles (32 channels, 4x4) swiped one page a second
//    while every tile of the centre page gets a 1280x720 picture 25 times a second. One
//    iteration is one 40 ms tick: the scroll step, the 16 pictures and the layout pass. Counters:
//    p50/p95 of the main thread's cost per tick (us), and of the ticks that turn the page.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "bench/support/count_allocations.h"
#include "kit/Window.h"
#include "playback/widgets/ChannelPages.h"
#include "playback/widgets/ChannelStateView.h"
#include "playback/widgets/InfiniteScrollModel.h"
#include "playback/widgets/WidgetHost.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Container : PBTimelineSearchViewController {
    std::shared_ptr<kit::View> root = kit::make<kit::View>(kit::Rect{0, 0, 10, 10});
    kit::View* view() const override { return root.get(); }
};

struct Host : PlaybackWidgetHost {
    Container container;
    PBTimelineSearchViewController* pbTimelineSearchViewController() override { return &container; }
};

struct Grid : ChannelCellGrid {
    std::shared_ptr<kit::View> view = kit::make<kit::View>(kit::Rect{0, 0, 1024, 768});
    kit::View* gridView() override { return view.get(); }
    int channelSwitchType() const override { return 7; }
};

kit::Image frame720(uint8_t shade) { return kit::Image::blank(1280, 720, 1, kit::Color::gray(shade / 255.0)); }

void CellPictures(benchmark::State& state) {
    setPlaybackWidgetHost(std::make_shared<Host>());
    Grid grid;
    auto window = kit::make<kit::Window>(kit::Rect{0, 0, 1024, 768});
    window->addSubview(grid.view);
    window->makeKeyAndVisible();
    std::vector<std::shared_ptr<ChannelStateView>> cells;
    for (int i = 0; i < 16; ++i) {
        auto cell = ChannelStateView::create({double(i % 4) * 256, double(i / 4) * 192, 256, 192}, &grid, true);
        grid.view->addSubview(cell);
        cell->attachCHNum(i + 1, false);
        cells.push_back(cell);
    }
    window->layoutIfNeeded();
    const std::array<kit::Image, 2> frames{frame720(40), frame720(200)};
    for (int warm = 0; warm < 4; ++warm)
        for (auto& cell : cells) cell->setContents(frames[size_t(warm % 2)]);

    std::vector<double> costs;
    costs.reserve(1 << 20);
    long allocated = 0;
    size_t n = 0;
    for (auto _ : state) {
        // One 40 ms tick of 25 fps: every cell gets its next picture.
        const kit::Image& picture = frames[n++ % 2];
        allocations = 0;
        {
            CountAllocations count;
            for (auto& cell : cells) {
                auto t0 = Clock::now();
                cell->setContents(picture);
                if (costs.size() < costs.capacity())
                    costs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        }
        allocated += allocations;
    }
    std::sort(costs.begin(), costs.end());
    state.counters["p50_us"] = costs[costs.size() / 2];
    state.counters["p95_us"] = costs[costs.size() * 95 / 100];
    state.counters["allocations_after_warmup"] = double(allocated);
    state.counters["pictures_per_s"] = benchmark::Counter(double(state.iterations()) * 16, benchmark::Counter::kIsRate);
    setPlaybackWidgetHost(nullptr);
}
BENCHMARK(CellPictures)->Unit(benchmark::kMicrosecond);

struct Port : InfiniteScrollPort {
    kit::Point offset;
    std::array<kit::Rect, 3> frames{};
    InfiniteScrollModel* model = nullptr;
    kit::Size scrollerSize() const override { return {1024, 120}; }
    kit::Point contentOffset() const override { return offset; }
    void setContentOffset(kit::Point p) override {
        offset = p;
        if (model) model->scrollViewDidScroll();
    }
    void setContentSize(kit::Size) override {}
    void setContentViewFrame(int id, const kit::Rect& f) override { frames[size_t(id)] = f; }
};

struct Swaps : InfiniteScrollListener {
    long swaps = 0;
    void contentViewsSwapped() override { ++swaps; }
};

void ScrollerSteps(benchmark::State& state) {
    setPlaybackWidgetHost(std::make_shared<Host>());
    Port port;
    InfiniteScrollModel model(1, port);
    Swaps swaps;
    model.setListener(&swaps);
    model.layoutContentViews();
    port.model = &model;
    long allocated = 0;
    for (auto _ : state) {
        allocations = 0;
        {
            CountAllocations count;
            model.scrollViewWillBeginDragging();
            // Forward 1,000 steps and back again, within the content area.
            for (int step = 1; step <= 10000; ++step) {
                const int k = step % 2000;
                port.setContentOffset({InfiniteScrollModel::kCentreH + (k < 1000 ? k : 2000 - k) * 200.0, 0});
            }
            model.scrollViewDidEndDragging(false);
        }
        allocated += allocations;
    }
    state.counters["allocations"] = double(allocated);
    state.counters["rotations_per_run"] = double(swaps.swaps) / double(state.iterations());
    state.counters["steps_per_s"] = benchmark::Counter(double(state.iterations()) * 10000, benchmark::Counter::kIsRate);
    setPlaybackWidgetHost(nullptr);
}
BENCHMARK(ScrollerSteps)->Unit(benchmark::kMicrosecond);

struct ThirtyTwoChannels : ChannelInfiniteScrollDataSource, ChannelInfiniteScrollDelegate {
    std::optional<int> channelCountForChannelInfiniteScrollView(ChannelInfiniteScrollView&) override { return 32; }
    std::optional<int> channelMaxSwitchTypeForChannelInfiniteScrollView(ChannelInfiniteScrollView&) override { return 7; }
};

void SwipingChannelPages(benchmark::State& state) {
    setPlaybackWidgetHost(std::make_shared<Host>());
    ThirtyTwoChannels device;
    auto window = kit::make<kit::Window>(kit::Rect{0, 0, 1024, 768});
    auto pages = ChannelInfiniteScrollView::create({0, 0, 1024, 768}, &device, &device);
    window->addSubview(pages);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    InfiniteScrollModel& model = pages->channelInfiniteScrollView().model();
    kit::ScrollView& scroller = pages->channelInfiniteScrollView().mainScrollView();
    const std::array<kit::Image, 2> frames{frame720(40), frame720(200)};
    constexpr int kTicksPerSwipe = 25;

    std::vector<double> costs, turnCosts;
    costs.reserve(1 << 20);
    turnCosts.reserve(1 << 16);
    long tick = 0, turns = 0;
    double start = 0;
    int shownStart = pages->page(1)->currSwitchStartIndex();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int step = int(tick % kTicksPerSwipe);
        if (step == 0) {
            start = scroller.contentOffset().x;
            model.scrollViewWillBeginDragging();
        }
        scroller.setContentOffset({start + 1024.0 * (step + 1) / kTicksPerSwipe, 0});
        if (step == kTicksPerSwipe - 1) model.scrollViewDidEndDragging(false);  // the page turns
        ChannelSwitchView* centre = pages->page(1);
        if (const int now = centre->currSwitchStartIndex(); now != shownStart) {
            shownStart = now;
            ++turns;
        }
        for (ChannelView* tile : centre->visibleViews())
            pages->setCenterContents(frames[size_t(tick % 2)], tile->tag(), false);
        window->layoutIfNeeded();
        const double cost = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        if (costs.size() < costs.capacity()) costs.push_back(cost);
        if (step == kTicksPerSwipe - 1 && turnCosts.size() < turnCosts.capacity()) turnCosts.push_back(cost);
        ++tick;
    }
    std::sort(costs.begin(), costs.end());
    state.counters["p50_us"] = costs[costs.size() / 2];
    state.counters["p95_us"] = costs[costs.size() * 95 / 100];
    std::sort(turnCosts.begin(), turnCosts.end());
    state.counters["turn_p50_us"] = turnCosts[turnCosts.size() / 2];  // the ticks that turn the page
    state.counters["turn_p95_us"] = turnCosts[turnCosts.size() * 95 / 100];
    state.counters["page_turns"] = double(turns);
    state.counters["swipes"] = double(tick / kTicksPerSwipe);
    setPlaybackWidgetHost(nullptr);
}
BENCHMARK(SwipingChannelPages)->Unit(benchmark::kMicrosecond);

}  // namespace
