// The device list's costs: filling one row cell, and listing 1,000 entries (a reload of the
// table, its first screen of cells, and a scroll through every row to the end).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "kit/TestClock.h"
#include "kit/Window.h"
#include "ui/home/AddressbookCell.h"
#include "ui/home/DeviceList.h"

namespace {

struct BenchHost : DeviceListHost {
    AddressBookStore* addressBookStore() override { return nullptr; }
    ListMetrics metrics() override {
        ListMetrics m;
        m.wWindow = 390, m.hWindow = 844, m.fStatusHeight = 47, m.isIphoneX = true;
        return m;
    }
};

std::shared_ptr<AddrItem> makeEntry(int n) {
    auto e = std::make_shared<AddrItem>();
    e->setName("Camera " + std::to_string(n));
    e->setUuid("e0000000-0000-4000-8000-" + std::to_string(100000000000 + n));
    e->supportArm = n % 3 == 0;
    e->armValue = n % 2;
    e->pushNotify = n % 2;
    e->fwMark = n % 7 == 0;
    return e;
}

void BM_FillOneCell(benchmark::State& state) {
    BenchHost host;
    auto cell = std::make_shared<CustomCell>(kit::TableViewCell::Style::Default, DeviceList::kCellIdentifier, host);
    auto a = makeEntry(1), b = makeEntry(21);
    int row = 0;
    for (auto _ : state) {
        cell->initCellWithTag(row, (row & 1) ? a : b);
        ++row;
    }
}
BENCHMARK(BM_FillOneCell);

// The list's host over a plain in-memory list (the store itself is measured by the store's
// benchmark): rows come from the filter, which holds every entry.
struct ListingHost : BenchHost {
    ListItems rows;
    bool isFiltered() override { return true; }
    ListItems* filterArray() override { return &rows; }
};

void BM_List1000Entries(benchmark::State& state) {
    kit::TestClock clock;
    ListingHost host;
    for (int n = 0; n < 1000; ++n) host.rows.push_back(makeEntry(n));
    auto list = std::make_shared<DeviceList>(host);
    auto window = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
    auto table = kit::make<kit::TableView>(kit::Rect{0, 0, 390, 844});
    window->addSubview(table);
    window->makeKeyAndVisible();
    list->setTables(table, nullptr);
    for (auto _ : state) {
        table->setContentOffset({0, 0});
        table->reloadData();
        table->layoutIfNeeded();
        const double end = table->contentSize().height - table->bounds().height();
        for (double y = 0; y < end; y += 400) {
            table->setContentOffset({0, y});
            table->layoutIfNeeded();
        }
        benchmark::DoNotOptimize(table->visibleCells().size());
    }
    state.counters["cells made"] = double(table->cellsCreated());
}
BENCHMARK(BM_List1000Entries)->Unit(benchmark::kMillisecond);

}  // namespace
