// The address book's start-up load (1,000 entries, 50 folders, 20 multi-device views) and the
// renumbering of 1,000 entries, on a real database file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/AddrItemLayouts.h"
#include "app/AddressBookStore.h"
#include "app/AppDatabase.h"
#include "app/Database.h"
#include "bench/support/temp_dir.h"
#include "compat/Log.h"

namespace {

// Both benchmarks draw on one fixture that builds a temporary data folder, opens a database in it
// and fills the tables with generated rows whose keys and links follow from loop counters. The
// fixture outlives the stores made from it, and these share its database and host. The load
// benchmark makes a new store for each pass, while the renumbering one keeps a single store and
// rewrites the same rows again and again. Filling happens in the constructor, before the timed
// loops start.
constexpr int kEntries = 1000;
constexpr int kFolders = 50;
constexpr int kViews = 20;
constexpr int kTilesPerView = 9;

// The kind letter keeps folders, entries and views apart when their numbers are equal: uuidOf('f',
// 7) gives "f0000000-0000-4000-8000-000000000007". That is 36 characters and the terminator, so
// the buffer of 40 holds it.
std::string uuidOf(char kind, int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%c0000000-0000-4000-8000-%012d", kind, n);
    return text;
}

class BenchHost : public AddressBookStoreHost {};

// A data folder with the tables filled; removed with its content.
class Fixture {
public:
    Fixture() {
        home_ = benchsupport::makeTempDir();
        std::filesystem::create_directories(home_ + "/Documents");
        database = std::make_unique<app::AppDatabase>(app::AppPaths::under(home_));
        if (!database->open()) std::abort();
        database->stepSchemaVersion();
        AddrItemList scratch;
        newStore()->loadAddressbook2Table(scratch);  // creates the device table
        // Must follow the load above: fill() creates the group and view tables itself but inserts
        // into ADDRESSBOOK2 without creating it.
        fill();
    }
    ~Fixture() {
        // The database object goes first, so that its files are no longer in use when the folder
        // is removed.
        database.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    // Each call returns a separate store over the same database, owned by the caller, so a new one
    // has to read its lists from the tables again.
    std::unique_ptr<AddressBookStore> newStore() {
        return std::make_unique<AddressBookStore>(*database, host, home_ + "/Documents/Backup",
                                                  home_ + "/Documents/TempBk");
    }

    std::unique_ptr<app::AppDatabase> database;
    BenchHost host;

private:
    void fill() {
        std::vector<db::SqlStatement> rows;
        // The statements run in the order they are pushed, so the tables come before the rows that
        // go into them.
        rows.push_back({"CREATE TABLE IF NOT EXISTS ADDRESSGROUP (FIELD_UUID TEXT PRIMARY KEY, FIELD_NAME TEXT, "
                        "FIELD_GROUPID TEXT, FILELD_ORDER INTEGER, FILELD_MODIFYTIME INTEGER, FIELD_DELETE INTEGER)",
                        {}});
        rows.push_back({"CREATE TABLE IF NOT EXISTS ADDRESSMULTI (FIELD_UUID TEXT PRIMARY KEY, FIELD_NAME TEXT, "
                        "FIELD_ITEMID TEXT, FILELD_ORDER INTEGER)",
                        {}});
        rows.push_back({"INSERT INTO ADDRESSGROUP VALUES (?, 'Undefined', NULL, 0, 0, 0)", {app::kRootGroupUUID}});
        for (int f = 0; f < kFolders; ++f) {
            // Ten folders at the top, the rest nested one level below them.
            const std::string parent = f < 10 ? std::string(app::kRootGroupUUID) : uuidOf('f', f % 10);
            // Folder 37 goes under folder 7 with order 4; the ten top folders all get order 1.
            rows.push_back({"INSERT INTO ADDRESSGROUP VALUES (?, ?, ?, ?, 0, 0)",
                            {uuidOf('f', f), "folder " + std::to_string(f), parent, f / 10 + 1}});
        }
        for (int n = 0; n < kEntries; ++n) {
            AddrItem e;
            e.setUuid(uuidOf('e', n));
            e.setName("device " + std::to_string(n));
            e.sortIndex = static_cast<uint32_t>(kEntries - n);  // stored out of order
            // Entry 123 lands in folder 23 with group index 3 and sort index 877. The fields have
            // to be set before the row is built, because the pack functions below read them from
            // the entry.
            e.groupIndex = static_cast<uint32_t>(n / kFolders + 1);
            e.videoSupportCH = 16;
            e.setResList("1080p,720p,d1,cif");
            e.setChVideoFormat("h264");
            rows.push_back({"INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_GROUPID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, "
                            "FIELD_IP, FIELD_PORT, FIELD_USERNAME, FIELD_PASSWORD, FIELD_AUDIO, FIELD_RESOLUTION, "
                            "FIELD_QUALITY, FIELD_SERVERID, FIELD_PUSHNOTIFY, FIELD_SORTINDEX, FIELD_PARAM, FIELD_STATUS) "
                            "VALUES (?, ?, 0, 0, ?, ?, 80, 'admin', 'secret', ?, ?, ?, ?, ?, ?, ?, ?)",
                            {e.uuid(), uuidOf('f', n % kFolders), e.name(), "10.0." + std::to_string(n / 250) + "." +
                                 std::to_string(n % 250),
                             static_cast<long long>(app::packAudio(e)), static_cast<long long>(app::packResolution(e)),
                             static_cast<long long>(app::packQuality(e)), static_cast<long long>(app::packServerID(e)),
                             static_cast<long long>(app::packPushNotify(e)), static_cast<long long>(app::packSortIndex(e)),
                             app::packParam(e), static_cast<long long>(app::packStatus(e))}});
        }
        for (int v = 0; v < kViews; ++v) {
            std::string tiles;
            // Tiles are joined by semicolons as key:position:0, with positions from 1. The third
            // tile of view 1 shows entry 1 * 37 + 2 * 11 = 59 at position 3.
            for (int t = 0; t < kTilesPerView; ++t)
                tiles += (t ? ";" : "") + uuidOf('e', (v * 37 + t * 11) % kEntries) + ":" + std::to_string(t + 1) + ":0";
            rows.push_back({"INSERT INTO ADDRESSMULTI VALUES (?, ?, ?, ?)",
                            {uuidOf('m', v), "view " + std::to_string(v), tiles, v + 1}});
        }
        // Stops the program on a failed write, as timings over a partly filled database would mean
        // nothing.
        if (!database->execSQLBatch(rows, false)) std::abort();
    }

    std::string home_;
};

void BM_LoadAddressBook(benchmark::State& state) {
    compat::LogCapture quiet;
    Fixture fixture;
    for (auto _ : state) {
        // Made inside the loop so that each pass starts with empty lists; its construction and
        // destruction count in the time.
        auto store = fixture.newStore();
        store->loadAddressbookGroupTable();
        store->loadAddressbook2Table(store->list);
        store->loadAddressbookMultiTable();
        if (store->list.size() != kEntries || store->multiList.size() != kViews) state.SkipWithError("incomplete load");
        benchmark::DoNotOptimize(store->list.data());
    }
    state.counters["entries"] = kEntries;
}
BENCHMARK(BM_LoadAddressBook)->Unit(benchmark::kMillisecond);

// Every position changes at each pass (the list is reversed in between), so every row is written.
void BM_UpdateSortDB(benchmark::State& state) {
    compat::LogCapture quiet;
    Fixture fixture;
    auto store = fixture.newStore();
    store->loadAddressbook2Table(store->list);
    for (auto _ : state) {
        // With an even number of entries no element keeps its place; an odd kEntries would leave
        // the middle one where it was. The reversal itself is timed too.
        std::reverse(store->list.begin(), store->list.end());
        store->updateSortDB();
    }
    state.counters["entries"] = kEntries;
}
BENCHMARK(BM_UpdateSortDB)->Unit(benchmark::kMillisecond);

}  // namespace
