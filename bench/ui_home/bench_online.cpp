// 1,000 address checks: the home screen checks every device of a 1,000-entry book by a login
// request to the simulated device (one recorder, answering at once), at most kMaxAddressChecks
// at a time. Reports the wall time and the peak of the process's open descriptors.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "BuildPaths.h"
#include "app/VistamoorAppDelegate.h"
#include "bench/support/temp_dir.h"
#include "compat/Log.h"
#include "kit/Application.h"
#include "kit/RunLoop.h"
#include "tests/support/DevSim.h"
#include "tests/support/ProcessUse.h"
#include "ui/home/AddressbookViewController.h"

namespace {

namespace fs = std::filesystem;

void writeBook(const std::string& database, int port) {
    const std::string script = database + ".sql";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // sqlite3 reads the script.
    std::ofstream(script) << "CREATE TABLE ADDRESSBOOK2 (FIELD_UUID TEXT PRIMARY KEY, FIELD_GROUPID TEXT, "
                             "FILELD_MODIFYTIME INTEGER, FILELD_SORTTIME INTEGER, FIELD_DELETE INTEGER, FIELD_KIND "
                             "INTEGER, FIELD_NAME TEXT, FIELD_IP TEXT, FIELD_PORT INTEGER, FIELD_USERNAME TEXT, "
                             "FIELD_PASSWORD TEXT, FIELD_AUDIO INTEGER, FIELD_STATIC INTEGER, FIELD_RESOLUTION INTEGER, "
                             "FIELD_QUALITY INTEGER, FIELD_SERVERID INTEGER, FIELD_FUNCEVENT INTEGER, FIELD_MAC TEXT, "
                             "FIELD_PUSHNOTIFY INTEGER, FIELD_PUSHMESSAGE INTEGER, FIELD_SORTINDEX INTEGER, FILED_DEVNAME "
                             "TEXT, FIELD_PARAM TEXT, FIELD_STATUS INTEGER);\n"
                             "CREATE TABLE APPSETTINGS (FIELD_TEXT TEXT);\n"
                             "INSERT INTO APPSETTINGS VALUES ('updateddbv1027=yes;updateddbv1035=yes;agreement=yes;"
                             "private=yes');\n"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)\n"
                             "  INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, "
                             "FIELD_PORT, FIELD_USERNAME, FIELD_PASSWORD, FIELD_SERVERID, FIELD_SORTINDEX)\n"
                             "  SELECT printf('d0000000-0000-0000-0000-%012d', i), 0, 0, 'Device ' || i, '127.0.0.1', "
                          << port << ", 'admin', 'admin123', 98, i FROM n;\n";
    // Needs the sqlite3 command on the PATH. Both paths are single-quoted for the shell and so
    // must not contain a single quote themselves.
    if (std::system(("sqlite3 -batch '" + database + "' < '" + script + "'").c_str()) != 0) std::abort();
    fs::remove(script);
}

void BM_ThousandAddressChecks(benchmark::State& state) {
    compat::LogCapture quiet;
    std::ifstream scenario(VM_DEVSIM_SCENARIOS "/login-dvr.json");
    testsupport::DevSim device(std::string(std::istreambuf_iterator<char>(scenario), {}));
    if (!device.ok()) {
        state.SkipWithError(device.error().c_str());
        return;
    }
    // Declared outside the loop, so the counter reports the highest value over all iterations, not
    // that of the last one.
    size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string home = benchsupport::makeTempDir();
        fs::create_directories(home + "/Documents");
        writeBook(home + "/Documents/data.sqlite3", device.port());
        VistamoorAppDelegate::Config config;
        config.paths = app::AppPaths::under(home);
        config.preferredLanguages = std::vector<std::string>{"en-US"};
        auto delegate = std::make_unique<VistamoorAppDelegate>(config, AppServices::nullServices());
        auto application = std::make_unique<kit::Application>(*delegate);
        application->launch({});
        // Runs what the launch queued, so that start-up work does not fall into the timed part.
        kit::RunLoop::main().runUntilIdle();
        auto screen = kit::make<AddressbookViewController>(*delegate);
        (void)screen->view();  // viewDidLoad installs the request services
        kit::RunLoop::main().runUntilIdle();
        // The baseline is taken once the application and the view exist, so their descriptors and
        // the simulated device's are not counted as extra.
        const size_t before = testsupport::openDescriptorCount();
        state.ResumeTiming();

        for (const auto& entry : screen->listCopy()) screen->syncDeviceOnlineWith(entry);
        // The main run loop advances only through these calls, so work posted to it waits for the
        // next pass. The peak is a sample per pass: a rise that ends between two samples is not
        // seen.
        while (!screen->checkSyncOnlineActionEnd(0)) {
            kit::RunLoop::main().runUntilIdle();
            peak = std::max(peak, testsupport::openDescriptorCount() - before);
            // Avoids a busy spin, at the price of at least 200 microseconds of wall time per pass.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }

        state.PauseTiming();
        // The screen was built on *delegate and goes while that still exists.
        screen.reset();
        application->terminate();
        delegate.reset();
        application.reset();
        // Work queued by the teardown runs before its home folder is deleted.
        kit::RunLoop::main().runUntilIdle();
        std::error_code ignored;
        fs::remove_all(home, ignored);
        // The library expects a running timer when the next pass, or the end of the loop, pauses
        // it.
        state.ResumeTiming();
    }
    state.counters["peak_extra_descriptors"] = double(peak);
    state.SetItemsProcessed(state.iterations() * 1000);
}
// Real time, because the loop sleeps between passes and CPU time would leave that waiting out.
BENCHMARK(BM_ThousandAddressChecks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
