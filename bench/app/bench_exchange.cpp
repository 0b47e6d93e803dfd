// The address book's exchange file and cloud texts at size:
// - writing the exchange file of 1,000 ticked entries (the export);
// - reading a 500-entry exchange file and merging it into a book of 1,000 entries (one write),
//   and a 1,000-entry file into an empty book (the import);
// - reading the account service's sync reply for a 1,000-entry book.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/AddressBookStore.h"
#include "app/AppDatabase.h"
#include "app/CloudSync.h"
#include "app/ExchangeFile.h"
#include "bench/support/temp_dir.h"
#include "compat/Log.h"

namespace {

class BenchHost : public AddressBookStoreHost {};

std::string key(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "E0000000-0000-4000-8000-%012d", n);
    return text;
}

// A book of `entries` ticked devices under the root folder, written as an exchange file.
std::string exchangeFile(int entries) {
    auto root = std::make_shared<GroupItem>();
    root->uuid = app::kRootGroupUUID;
    for (int i = 0; i < entries; ++i) {
        auto e = std::make_shared<AddrItem>();
        e->setUuid(key(i));
        e->setName("Camera " + std::to_string(i) + " at the back's door");
        e->setIpAddress("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250));
        e->setPort("80");
        e->setUserName("admin");
        e->setPassword("secret");
        e->setMacAddress("00:11:22:33:44:55");
        e->sortIndex = uint32_t(i + 1);
        e->chkExport = 1;
        root->subItems.push_back(e);
    }
    return *XMLCompose().composeText({root}, std::string("token"), true);
}

void BM_Export1000(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(exchangeFile(1000));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Export1000)->Unit(benchmark::kMillisecond);

// Reads a file of `fileEntries` entries and merges it into a book of `bookEntries` others.
void importInto(benchmark::State& state, int fileEntries, int bookEntries) {
    compat::LogCapture quiet;
    const std::string file = exchangeFile(fileEntries);
    int keys = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string home = benchsupport::makeTempDir();
        std::filesystem::create_directories(home + "/Documents");
        auto database = std::make_unique<app::AppDatabase>(app::AppPaths::under(home));
        if (!database->open()) std::abort();
        database->stepSchemaVersion();
        BenchHost host;
        AddressBookStore store(*database, host, home + "/Documents/Backup", home + "/Documents/TempBk");
        AddrItemList scratch;
        store.loadAddressbook2Table(scratch);
        for (int i = 0; i < bookEntries; ++i) {
            auto e = std::make_shared<AddrItem>();
            e->setUuid(key(100000 + i));
            e->sortIndex = uint32_t(i + 1);
            store.list.push_back(e);
        }
        state.ResumeTiming();

        auto items = XMLParser::sharedInstance().parseXMLFromData(file, false, std::string("other"),
                                                                  [&keys] { return key(1000000 + ++keys); });
        if (!items || store.importXMLItems(*items).identifiers.size() != 0) std::abort();

        state.PauseTiming();
        database.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * fileEntries);
}

void BM_Import500IntoBookOf1000(benchmark::State& state) { importInto(state, 500, 1000); }
BENCHMARK(BM_Import500IntoBookOf1000)->Unit(benchmark::kMillisecond);
void BM_Import1000IntoEmptyBook(benchmark::State& state) { importInto(state, 1000, 0); }
BENCHMARK(BM_Import1000IntoEmptyBook)->Unit(benchmark::kMillisecond);

void BM_SyncReplyOf1000(benchmark::State& state) {
    std::string reply = "0\nOK\ninfo=1800000000&0123456789abcdef0123456789abcdef&&Nick\n";
    std::string online = "status.on=";
    for (int i = 0; i < 1000; ++i) {
        reply += "item." + key(i) + "=c&Camera " + std::to_string(i) +
                 "&admin&pw&10.0.0.1&80&00:11:22:33:44:55&98&65793&3&1&NVR-8&relay.example&1&2&100&1&SUPERVISOR&1&\n";
        online += key(i) + "&";
    }
    reply += online + "\n";
    for (auto _ : state) benchmark::DoNotOptimize(app::parseCloudSyncReply(reply));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.size()));
}
BENCHMARK(BM_SyncReplyOf1000)->Unit(benchmark::kMicrosecond);

}  // namespace
