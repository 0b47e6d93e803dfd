// Shared helpers of the application tests: a temporary data folder, the sqlite3 command-line
// tool as an independent reader and writer of database files, and recording stand-ins for the
// neighbouring subsystems.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/AppServices.h"
#include "app/HomeScreenSeam.h"
#include "app/LiveViewSeam.h"
#include "app/QRScannerSeam.h"
#include "kit/RunLoop.h"

namespace apptest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    // mkdtemp overwrites the six X characters in place, so it needs a writable string and not a
    // constant. If it fails, the exception leaves the constructor and the destructor does not run,
    // so there is no folder to remove.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vm-app-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // Gives the owner full rights back first, because a test may have made the folder read-only
    // and its files could then not be deleted. Both calls report through ec, as an exception must
    // not leave a destructor.
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Creates missing parent folders and replaces any earlier content. The stream is a temporary that
// closes at the end of the statement, so the bytes can be read back as soon as the function
// returns.
inline void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A missing file reads as an empty string, just like an empty one; check for existence separately
// where the difference matters.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The existence checks come first because two missing files would otherwise compare as equal.
inline bool sameBytes(const std::string& a, const std::string& b) {
    return fs::exists(a) && fs::exists(b) && readFile(a) == readFile(b);
}

// Runs SQL through the sqlite3 tool; answers its standard output (rows as "a|b" lines).
inline std::string sqlite(const std::string& database, const std::string& sql) {
    // The SQL travels through a file, so quotes and line breaks in it need no escaping for the
    // shell. The database path is put between single quotes and must not contain one itself.
    const std::string script = database + ".sql";
    writeFile(script, sql);
    // Error output joins the answer, so a failing statement shows up as unexpected text in the
    // comparison.
    const std::string command = "sqlite3 '" + database + "' < '" + script + "' 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    std::error_code ec;
    fs::remove(script, ec);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // Only line ends at the very end are cut: "a|b\nc|d\n" comes back as two rows without the last
    // break.
    return out;
}

// Waits in real time for `done`, running the main loop's ready work meanwhile (the test thread
// stands in for the main thread). Bounded, so a stuck case fails instead of hanging.
template <class Pred> bool pumpUntil(Pred done) {
    // Up to 10000 rounds with a pause of 1 ms, so a stuck case ends after ten seconds or somewhat
    // more. The ready work runs before each check, since it is often what makes the condition
    // true. The condition is asked many times and should have no side effects.
    for (int i = 0; i < 10000; ++i) {
        kit::RunLoop::main().runUntilIdle();
        if (done()) {
            kit::RunLoop::main().runUntilIdle();  // work queued just before `done` turned true
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last round after the limit, so the answer reflects work that became ready during the
    // final pause.
    kit::RunLoop::main().runUntilIdle();
    return done();
}

class RecordingLiveView : public LiveViewLink {
public:
    std::atomic<int> inBackground{0};
    void handleAppInBackGround() override { ++inBackground; }
};

// Most notices end up as text in calls, where their order can be checked; a few calls set or bump
// a member of their own instead and leave no entry there.
class RecordingHomeScreen : public HomeScreenLink {
public:
    // Mutable because the const readers seen and count have to lock it as well.
    mutable std::mutex mutex;
    std::vector<std::string> calls;  // main-thread notices, in order
    std::atomic<int32_t> viewState{0};
    std::atomic<bool> cancelUpgrade{false};
    // Bumped by cancelAppDownload, which adds nothing to calls.
    std::atomic<int> cancelDownloads{0};
    std::atomic<bool> docInteraction{false};
    // Empty until a test sets it, so videoController answers null by default, as if no live view
    // were open.
    std::shared_ptr<RecordingLiveView> live;
    bool lastLongAbsence = false;

    void note(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    // Returns a copy made under the lock, so the caller can walk through it while further notices
    // arrive.
    std::vector<std::string> seen() const {
        std::lock_guard lock(mutex);
        return calls;
    }
    // Counts whole strings only: "handleBecomeActive" does not include the calls noted as
    // "handleBecomeActive+snapshot".
    int count(const std::string& call) const {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    void stopNetworkTimer() override { note("stopNetworkTimer"); }
    void handleAppResginActive() override { note("handleAppResginActive"); }
    void handleResignActive() override { note("handleResignActive"); }
    // The snapshot flag becomes part of the noted text, while the absence flag is kept aside and
    // shows the latest call only.
    void handleBecomeActive(bool longAbsence, bool withSnapshot) override {
        lastLongAbsence = longAbsence;
        note(withSnapshot ? "handleBecomeActive+snapshot" : "handleBecomeActive");
    }
    void cancelAppDownload() override { ++cancelDownloads; }
    void handleWebInBackGround() override { note("handleWebInBackGround"); }
    void handleAppInBackGround() override { note("handleAppInBackGround"); }
    void releasePlayFileItem() override { note("releasePlayFileItem"); }
    void loadAddressbookGroupTable() override { note("loadAddressbookGroupTable"); }
    void pushNotification() override { note("pushNotification"); }
    void failToRegisterForRemoteNotification() override { note("failToRegisterForRemoteNotification"); }
    bool bDocInterActionStatus() const override { return docInteraction; }
    void clearLaunchLoginItem() override { note("clearLaunchLoginItem"); }
    int32_t iViewState() const override { return viewState; }
    void setBCancelUpGradeFW(bool cancel) override { cancelUpgrade = cancel; }
    std::shared_ptr<LiveViewLink> videoController() const override { return live; }
    // The file name follows after one space, so a search in calls needs the full text, such as
    // "importAction a.zip".
    void importAction(const std::string& fileName) override { note("importAction " + fileName); }
    void handleImportFileEnd() override { note("handleImportFileEnd"); }
    void playAction() override { note("playAction"); }
    void playChannelChoose() override { note("playChannelChoose"); }
};

class RecordingTunnel : public TunnelLibrary {
public:
    // The resolver mode starts at -1, so a test can tell that setResolverMode was not called from
    // a call with mode 0.
    std::atomic<int> inits{0}, resolverMode{-1}, closeAlls{0};
    std::atomic<void*> user{nullptr};
    int initLib(int, void* u) override {
        ++inits;
        user = u;
        return 1;
    }
    int setResolverMode(int mode) override {
        resolverMode = mode;
        return 1;
    }
    int closeAll() override {
        ++closeAlls;
        return 1;
    }
};

class ScriptedHttp : public HttpClient {
public:
    Reply reply;
    std::vector<std::string> urls;
    // Calls done before get returns, on the caller's thread, so a test needs no waiting. The same
    // reply answers each request until the test changes it.
    void get(const std::string& url, compat::Nanos, bool, std::function<void(const Reply&)> done) override {
        urls.push_back(url);
        done(reply);
    }
};

class RecordingCloud : public CloudAccountEngine, public CloudRecordStorage {
public:
    std::vector<std::pair<int, bool>> actions;
    bool storageAvailable = true;
    void doCloudAction(int action, bool withActivity) override { actions.emplace_back(action, withActivity); }
    // Answers at once with whatever storageAvailable holds at that moment.
    void accountStatus(std::function<void(bool)> done) override { done(storageAvailable); }
};

class RecordingSound : public NotificationSound {
public:
    int vibrations = 0;
    std::vector<std::string> played;
    std::function<void()> finished;
    bool canPlay = true;
    void vibrate() override { ++vibrations; }
    // Keeps the end-of-sound callback in finished instead of calling it, so the test decides when
    // the sound is over. A second play replaces the callback of the first. With canPlay false
    // nothing is recorded and done is dropped.
    bool play(const std::string& name, std::function<void()> done) override {
        if (!canPlay) return false;
        played.push_back(name);
        finished = std::move(done);
        return true;
    }
};

class FixedNetwork : public NetworkStatusService {
public:
    bool cloudAvailable = true;
    bool cellularAlertShown = false, cellularAlertCancelled = false;
    int inits = 0, ssidUpdates = 0, changesCleared = 0;
    void initNetworkDetect() override { ++inits; }
    void updateSSIDWhenActive() override { ++ssidUpdates; }
    bool isCloudAvailable() override { return cloudAvailable; }
    // Notes a cancel only if the test has declared the alert as shown, which keeps a needless call
    // apart from a real one.
    void cancelCellularAlertIfShown() override {
        if (cellularAlertShown) cellularAlertCancelled = true;
    }
    void clearNetworkChanged() override { ++changesCleared; }
};

class RecordingScanner : public QRScannerLink {
public:
    int cancels = 0;
    void cancel() override { ++cancels; }
};

}  // namespace apptest
