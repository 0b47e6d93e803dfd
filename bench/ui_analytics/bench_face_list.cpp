// A 1,000-person face list from the simulated face camera (answering at once), through the real
// request dispatcher: the time until the screen shows its first rows (configuration and list
// read), until every person's first photo was fetched, and the process's peak resident memory.
#include <benchmark/benchmark.h>


#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "bench/support/peak_memory.h"
#include "bench/support/screen_runs.h"
#include "bench/support/temp_dir.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "ui/analytics/FaceListViewController.h"

namespace {

// This count is used on both sides: scenario() writes this many persons, and the benchmark waits
// for exactly this many rows, so both follow when it changes.
constexpr int kPersons = 1000;

// Joins raw strings into the JSON that DevSim is built from. UIDs start at 1, and a comma goes
// before each person but the first; person 2, for instance, gets the name "Person 2" and the photo
// "2_0.jpg".
std::string scenario() {
    std::string persons, config = R"("VideoAnalytics.FR.Enable": "ON", "VideoAnalytics.FR.Display": "name")";
    for (int i = 1; i <= kPersons; ++i) {
        if (i > 1) persons += ",";
        const std::string id = std::to_string(i);
        persons += R"({"UID": )" + id + R"(, "Username": "Person )" + id +
                   R"(", "Card": 0, "List": "WHITE", "Similarity": 80, "Remarks": "", "Photo": [")" + id + "_0.jpg\"]}";
    }
    // The password in this block has to stay equal to the one the benchmark sets on its entry.
    return R"({"listeners": [{"name": "http", "protocol": "http"}],
               "http": {"auth": {"user": "admin", "password": "admin123"},
                        "face": {"config": {)" + config + R"(}, "persons": [)" + persons + "]}}}";
}

// Passes the screen's requests and tasks on to the shared DeviceSession, so they take the real
// dispatcher. It holds the session by reference, so the session must outlive each host; the folder
// path is its own copy.
class BenchHost final : public analytics::FaceListHost {
public:
    BenchHost(DeviceSession& session, std::string folder) : session_(session), folder_(std::move(folder)) {}
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& entry, void* in,
                         void* ret) override {
        return session_.normalCGIRequest(category, action, entry, in, ret);
    }
    void startTask(std::function<void()> work) override { session_.startTask(std::move(work)); }
    // The three paths lie under the folder given at construction. Every iteration passes the path
    // of its own TempDir, which keeps the files of one run apart from those of the next.
    std::string appFacePath() const override { return folder_ + "/face"; }
    std::string appFaceLogPath() const override { return folder_ + "/facelog"; }
    std::string appBackupTempPath() const override { return folder_ + "/temp"; }

private:
    DeviceSession& session_;
    std::string folder_;
};

void BM_ThousandPersonFaceList(benchmark::State& state) {
    compat::LogCapture quiet;
    testsupport::DevSim device(scenario());
    // SkipWithError only marks the run as failed and does not leave the function, hence the
    // return.
    if (!device.ok()) {
        state.SkipWithError(device.error().c_str());
        return;
    }
    // One session serves all iterations, so whatever it keeps carries over from run to run. It is
    // declared after the device and is therefore destroyed before it.
    DeviceSession session{std::make_shared<testsupport::TestHost>(), nullptr};
    double firstRows = 0, allPhotos = 0;
    for (auto _ : state) {
        // Making the folder, host, entry and screen stays outside the library's timing; the two
        // counters use their own clock, which starts after ResumeTiming.
        state.PauseTiming();
        benchsupport::TempDir folder;
        auto host = std::make_shared<BenchHost>(session, folder.path());
        auto entry = testsupport::makeEntry(0, "127.0.0.1", device.port());
        entry->setPassword("admin123");
        auto screen = kit::make<analytics::FaceListViewController>(host);
        screen->curItem = entry;
        screen->bFREvents = true;
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        (void)screen->view();  // loading the view starts the list load
        bool rows = false;
        // The load advances as this thread turns the main loop. The flag has to be set by the time
        // view() returns, otherwise the loop is passed over and the row check below reports the
        // error.
        while (screen->bListLoading) {
            benchsupport::turnMainLoop();
            // The latch takes the time only once, at the first turn that leaves the table with all
            // its rows; photos may still be on their way then.
            if (!rows && screen->rowCount() == kPersons) {
                rows = true;
                firstRows += benchsupport::msSince(start);
            }
        }
        allPhotos += benchsupport::msSince(start);
        if (screen->rowCount() != kPersons) state.SkipWithError("the list did not arrive");

        benchsupport::dropScreen(state, session, screen);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_rows_ms"] = firstRows / n;
    state.counters["all_photos_ms"] = allPhotos / n;
    // The peak belongs to the whole process, so it is not divided by the iterations, and it
    // includes whatever ran earlier in the same process.
    state.counters["peak_rss_kb"] = static_cast<double>(benchsupport::peakResidentKB());
}
BENCHMARK(BM_ThousandPersonFaceList)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

