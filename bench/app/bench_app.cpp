// The program's start-up and its database write path:
// - launch to settings read: a delegate's whole launch sequence (no screens) against a data
//   folder from an earlier run, and against an empty one;
// - execSQL with and without the backup copy on a database of 1,000 device rows.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/AppDatabase.h"
#include "app/VistamoorAppDelegate.h"
#include "bench/support/temp_dir.h"
#include "compat/Log.h"
#include "kit/Application.h"
#include "kit/RunLoop.h"

namespace {

namespace fs = std::filesystem;

using benchsupport::makeTempDir;

// Console lines are dropped rather than printed or kept.
struct QuietLog {
    QuietLog() : capture(std::make_unique<compat::LogCapture>()) {}
    std::unique_ptr<compat::LogCapture> capture;
};


void BM_LaunchToSettingsRead(benchmark::State& state) {
    const bool fresh = state.range(0) == 0;
    const std::string home = makeTempDir();
    {
        // A data folder as an earlier run left it.
        QuietLog quiet;
        VistamoorAppDelegate::Config config;
        config.paths = app::AppPaths::under(home);
        VistamoorAppDelegate delegate(std::move(config), AppServices::nullServices());
        kit::Application application(delegate);
        application.launch();
        kit::RunLoop::main().runUntilIdle();
        application.terminate();
    }
    for (auto _ : state) {
        state.PauseTiming();
        QuietLog quiet;
        if (fresh) fs::remove_all(home + "/Documents");
        state.ResumeTiming();

        VistamoorAppDelegate::Config config;
        config.paths = app::AppPaths::under(home);
        config.preferredLanguages = std::vector<std::string>{"en-US"};
        VistamoorAppDelegate delegate(std::move(config), AppServices::nullServices());
        kit::Application application(delegate);
        application.launch();
        benchmark::DoNotOptimize(delegate.appSettings->cacheSize);

        state.PauseTiming();
        kit::RunLoop::main().runUntilIdle();
        application.terminate();
        state.ResumeTiming();
    }
    fs::remove_all(home);
    state.SetLabel(fresh ? "empty data folder" : "existing data folder");
}
BENCHMARK(BM_LaunchToSettingsRead)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A table shaped like the device table: a key and 30 columns of short texts and numbers.
void fillDevices(app::AppDatabase& database, int rows) {
    std::string create = "CREATE TABLE ADDRESSBOOK2 (FIELD_UUID TEXT PRIMARY KEY";
    std::string insert = "INSERT INTO ADDRESSBOOK2 VALUES (?";
    for (int c = 0; c < 30; ++c) {
        create += ", C" + std::to_string(c) + (c % 2 ? " INTEGER" : " TEXT");
        insert += ", ?";
    }
    create += ")";
    insert += ")";
    database.execSQL(create, false);
    std::vector<db::SqlStatement> batch;
    for (int r = 0; r < rows; ++r) {
        db::Params values{"device-" + std::to_string(r)};
        for (int c = 0; c < 30; ++c) {
            if (c % 2)
                values.emplace_back(r * 31 + c);
            else
                values.emplace_back("text value " + std::to_string(r) + "/" + std::to_string(c));
        }
        batch.push_back({insert, std::move(values)});
    }
    database.execSQLBatch(batch, false);
}

void BM_ExecSQL(benchmark::State& state) {
    const bool backup = state.range(0) != 0;
    const std::string home = makeTempDir();
    QuietLog quiet;
    {
        const auto paths = app::AppPaths::under(home);
        fs::create_directories(paths.documents);
        app::AppDatabase database(paths);
        database.open();
        fillDevices(database, 1000);
        int i = 0;
        for (auto _ : state) {
            const bool ok = database.execSQL("UPDATE ADDRESSBOOK2 SET C1=? WHERE FIELD_UUID=?",
                                             {i, "device-" + std::to_string(i % 1000)}, backup);
            if (!ok) state.SkipWithError("write failed");
            ++i;
        }
        state.counters["database bytes"] = static_cast<double>(fs::file_size(database.dataFilePath()));
    }
    fs::remove_all(home);
    state.SetLabel(backup ? "with backup copy" : "without backup");
}
BENCHMARK(BM_ExecSQL)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
