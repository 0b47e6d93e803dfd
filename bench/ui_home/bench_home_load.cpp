// The home screen's start: loading an address book of 1,000 devices, 100 folders and 50
// multi-device views from the database (the screen's creation runs the whole load, the QR
// check, the renumbering and the folder write-back), and listing every row of each list mode.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/VistamoorAppDelegate.h"
#include "bench/support/temp_dir.h"
#include "compat/Log.h"
#include "kit/Application.h"
#include "kit/RunLoop.h"
#include "ui/home/AddressbookViewController.h"

namespace {

namespace fs = std::filesystem;

using benchsupport::makeTempDir;

// 1,000 devices spread over 100 folders (10 each, the folders under the root), 50 views of
// four channels each; written by the sqlite3 tool.
void writeAddressBook(const std::string& database) {
    // The script lies beside the database, whose folder must already exist; the benchmark creates
    // it before calling this.
    const std::string script = database + ".sql";
    // The unnamed stream is destroyed at the end of this statement, so the script is flushed and
    // closed before sqlite3 reads it. Device i goes to folder (i - 1) / 10 + 1: devices 1 to 10 to
    // folder 1, device 1000 to folder 100. The sort index 1001 - i runs against the insertion
    // order, 1000 for the first device and 1 for the last. View i holds devices i to i + 3, so
    // view 50 ends at device 53 and every view refers to devices that exist.
    std::ofstream(script) << R"SQL(
CREATE TABLE ADDRESSBOOK2 (FIELD_UUID TEXT PRIMARY KEY, FIELD_GROUPID TEXT, FILELD_MODIFYTIME INTEGER, FILELD_SORTTIME INTEGER, FIELD_DELETE INTEGER, FIELD_KIND INTEGER, FIELD_NAME TEXT, FIELD_IP TEXT, FIELD_PORT INTEGER, FIELD_USERNAME TEXT, FIELD_PASSWORD TEXT, FIELD_AUDIO INTEGER, FIELD_STATIC INTEGER, FIELD_RESOLUTION INTEGER, FIELD_QUALITY INTEGER, FIELD_SERVERID INTEGER, FIELD_FUNCEVENT INTEGER, FIELD_MAC TEXT, FIELD_PUSHNOTIFY INTEGER, FIELD_PUSHMESSAGE INTEGER, FIELD_SORTINDEX INTEGER, FILED_DEVNAME TEXT, FIELD_PARAM TEXT, FIELD_STATUS INTEGER);
CREATE TABLE ADDRESSGROUP (FIELD_UUID TEXT PRIMARY KEY, FIELD_NAME TEXT, FIELD_GROUPID TEXT, FILELD_ORDER INTEGER, FILELD_MODIFYTIME INTEGER, FIELD_DELETE INTEGER);
CREATE TABLE ADDRESSMULTI (FIELD_UUID TEXT PRIMARY KEY, FIELD_NAME TEXT, FIELD_ITEMID TEXT, FILELD_ORDER INTEGER);
CREATE TABLE APPSETTINGS (FIELD_TEXT TEXT);
INSERT INTO APPSETTINGS VALUES ('updateddbv1027=yes;updateddbv1035=yes;agreement=yes;private=yes');
INSERT INTO ADDRESSGROUP VALUES ('aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa', 'Undefined', NULL, 0, 1, 0);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
  INSERT INTO ADDRESSGROUP SELECT printf('f0000000-0000-0000-0000-%012d', i), 'Folder ' || i,
    'aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa', i, 1, 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
  INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_GROUPID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, FIELD_PORT,
    FIELD_USERNAME, FIELD_PASSWORD, FIELD_SORTINDEX)
  SELECT printf('d0000000-0000-0000-0000-%012d', i), printf('f0000000-0000-0000-0000-%012d', (i - 1) / 10 + 1),
    0, 0, 'Device ' || i, '10.0.' || (i / 250) || '.' || (i % 250), 80, 'admin', 'pw', 1001 - i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
  INSERT INTO ADDRESSMULTI SELECT printf('e0000000-0000-0000-0000-%012d', i), 'View ' || i,
    printf('d0000000-0000-0000-0000-%012d:1:2;d0000000-0000-0000-0000-%012d:2:0;d0000000-0000-0000-0000-%012d:3:0;d0000000-0000-0000-0000-%012d:4:1',
           i, i + 1, i + 2, i + 3), i FROM n;
)SQL";
    const std::string command = "sqlite3 -batch '" + database + "' < '" + script + "'";
    // Ends the process, since without the tables there would be no address book to measure.
    if (std::system(command.c_str()) != 0) std::abort();
    fs::remove(script);
}

// Launches the app on the given home folder and takes it down again. The database has to be
// written before this is constructed, and the object must stay alive as long as any screen made
// from its delegate.
struct LaunchedDelegate {
    explicit LaunchedDelegate(const std::string& home) {
        VistamoorAppDelegate::Config config;
        config.paths = app::AppPaths::under(home);
        config.preferredLanguages = std::vector<std::string>{"en-US"};
        // The delegate gets null services, and the application is then built around it, so it has
        // to exist first.
        delegate = std::make_unique<VistamoorAppDelegate>(config, AppServices::nullServices());
        application = std::make_unique<kit::Application>(*delegate);
        application->launch({});
        // Runs the work that the launch left on the main loop, so that it does not fall into the
        // first timed iteration.
        kit::RunLoop::main().runUntilIdle();
    }
    ~LaunchedDelegate() {
        // Termination comes first, while the delegate still exists. The last turn of the main loop
        // runs what the teardown queued.
        application->terminate();
        delegate.reset();
        application.reset();
        kit::RunLoop::main().runUntilIdle();
    }
    std::unique_ptr<VistamoorAppDelegate> delegate;
    std::unique_ptr<kit::Application> application;
};

void BM_HomeScreenLoadAndList(benchmark::State& state) {
    compat::LogCapture quiet;
    const std::string home = makeTempDir();
    fs::create_directories(home + "/Documents");
    writeAddressBook(home + "/Documents/data.sqlite3");
    // Launched once outside the loop, so the launch is not timed. The database is not written anew
    // either: later iterations load it as the earlier ones left it.
    LaunchedDelegate launched(home);
    size_t rows = 0;
    for (auto _ : state) {
        // Creating the screen runs the whole load, so this line is the main part of what "load"
        // means here.
        auto screen = kit::make<AddressbookViewController>(*launched.delegate);
        screen->view();
        for (int mode : {0, 1, 2}) {
            screen->addrSegmentAction(mode);
            // Mode 1 is listed twice: the first pass lists its rows and then selects row 0, and
            // the second lists what the selection leads to. The other modes take one pass.
            for (int folder = 0; folder < (mode == 1 ? 2 : 1); ++folder) {
                const int n = screen->deviceList->numberOfRows(*screen->table, 0);
                // Each row's cell is really built; DoNotOptimize keeps the compiler from dropping
                // the unused result.
                for (int r = 0; r < n; ++r) benchmark::DoNotOptimize(screen->deviceList->cellForRow(*screen->table, {0, r}));
                rows += size_t(n);
                // The check on n avoids selecting row 0 of an empty table.
                if (mode == 1 && folder == 0 && n > 0) screen->didSelectRow(*screen->table, 0);
            }
        }
        // These are the numbers of devices and views that writeAddressBook inserts; change them
        // together.
        if (screen->list().size() != 1000 || screen->multiList().size() != 50) state.SkipWithError("not loaded");
        // The timer is never paused in this loop, so destroying the screen and running what it
        // leaves queued count towards each iteration.
        screen.reset();
        kit::RunLoop::main().runUntilIdle();
    }
    // rows adds up over all iterations, and kAvgIterations divides it by their number, giving the
    // rows listed per screen.
    state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
    fs::remove_all(home);
}
// No iteration count is set, so the library chooses one from the time a run takes.
BENCHMARK(BM_HomeScreenLoadAndList)->Unit(benchmark::kMillisecond);

}  // namespace
