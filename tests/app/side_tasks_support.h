// Test helpers of the login side tasks and the firmware tracking: a home screen whose answers
// a test sets and whose calls it records, folders of the delegate in a temporary folder, and a
// drive of the main loop (and of a manual clock) until a condition holds.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/FirmwareUpgrade.h"
#include "app/SideTasksHost.h"
#include "compat/Clock.h"
#include "kit/RunLoop.h"
#include "temp_dir.h"

namespace testsupport {

class SideHost : public SideTasksHost {
public:
    struct Journal {
        int type;
        std::string uuid;
        std::optional<std::string> text;
        bool add;
    };
    struct Alert {
        std::string title, message;
        std::function<void()> onOK;
    };

    explicit SideHost(const std::string& root) : root_(root) {
        for (const char* d : {"logo", "face", "HA", "Documents"}) std::filesystem::create_directories(root_ + "/" + d);
    }

    std::string appLOGOPath() override { return root_ + "/logo"; }
    std::string appFacePath() override { return root_ + "/face"; }
    std::string appHomeCtrlPath() override { return root_ + "/HA"; }
    std::string documentsPath() override { return root_ + "/Documents"; }
    void upDateAppLog(int type, const std::string& uuid, const std::optional<std::string>& text, bool add) override {
        std::lock_guard guard(lock);
        journal.push_back({type, uuid, text, add});
    }
    bool isOnWifi() override { return onWifi; }
    int addrMode() override { return mode; }
    void showActivityView(int kind, const std::shared_ptr<AddrItem>&) override { ++activityShows; }
    void hideActivityView() override { ++activityHides; }
    void setIsNetworkBusy(bool busy) override { networkBusy = busy; }
    void presentAlert(const std::string& title, const std::string& message, std::function<void()> onOK) override {
        std::lock_guard guard(lock);
        alerts.push_back({title, message, std::move(onOK)});
    }
    std::vector<std::shared_ptr<AddrItem>> list() override {
        std::lock_guard guard(lock);
        return entries;
    }
    std::shared_ptr<AddrItem> curLoginItem() override {
        std::lock_guard guard(lock);
        return current;
    }
    void setCurLoginItem(const std::shared_ptr<AddrItem>& item) override {
        std::lock_guard guard(lock);
        current = item;
    }
    void setBAlertShow(bool shown) override { alertShown = shown; }
    void removeAddrItem(const std::shared_ptr<AddrItem>& item, bool, bool) override {
        std::lock_guard guard(lock);
        removed.push_back(item);
        entries.erase(std::remove(entries.begin(), entries.end(), item), entries.end());
    }
    void reloadTable() override {
        std::lock_guard guard(lock);
        ++reloads;
        for (const auto& e : entries) {
            const app::UpGradeFWRow row = app::upGradeFWRow(*e);
            if (!row.present) continue;
            if (progress.empty() || progress.back() != row.iProgress) progress.push_back(row.iProgress);
            if (row.hasHDDInfo && (diskTexts.empty() || diskTexts.back() != row.diskText))
                diskTexts.push_back(row.diskText);
        }
    }
    void saveLoginCGIDB(const std::shared_ptr<AddrItem>&) override { ++saves; }
    void DisplayUpgradeAlert(const std::shared_ptr<AddrItem>& item) override {
        std::lock_guard guard(lock);
        upgradePrompts.push_back(item);
    }
    std::vector<SearchDeviceResult> searchLAN(int maxResults, int mode) override {
        ++searches;
        std::lock_guard guard(lock);
        searchArgs = {maxResults, mode};
        return found;
    }

    std::vector<std::string> alertMessages() {
        std::lock_guard guard(lock);
        std::vector<std::string> out;
        for (const auto& a : alerts) out.push_back(a.message);
        return out;
    }

    std::mutex lock;
    std::vector<Journal> journal;
    std::vector<Alert> alerts;
    std::vector<std::shared_ptr<AddrItem>> entries, removed, upgradePrompts;
    std::shared_ptr<AddrItem> current;
    std::vector<SearchDeviceResult> found;
    std::pair<int, int> searchArgs{0, 0};
    std::vector<int32_t> progress;       // the row's iProgress at each reload, repeats dropped
    std::vector<std::string> diskTexts;  // the row's disk text at each reload, repeats dropped
    std::atomic<bool> onWifi{true}, networkBusy{false}, alertShown{false};
    std::atomic<int> mode{0}, activityShows{0}, activityHides{0}, reloads{0}, saves{0}, searches{0};

private:
    std::string root_;
};

// Runs the main loop's work on this thread until `done` holds or `limit` of real time passed;
// with a manual clock, moves it on by `step` whenever some thread sleeps on it, so that paced
// polls run without real waiting. Answers done().
inline bool driveUntil(const std::function<bool()>& done, compat::ManualClock* clock = nullptr,
                       std::chrono::milliseconds limit = std::chrono::seconds(20),
                       compat::Nanos step = std::chrono::milliseconds(500)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        kit::RunLoop::main().runUntilIdle();
        if (done()) return true;
        if (clock && clock->waiterCount() > 0) {
            clock->advance(step);
            // Let the sleepers see the new time before moving it again: a sleeper whose
            // deadline has not come yet goes back to sleep, the others leave.
            for (int i = 0; i < 50 && clock->waiterCount() > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kit::RunLoop::main().runUntilIdle();
    return done();
}

// Names of the files below `folder`, relative, sorted.
inline std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(std::filesystem::relative(it->path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testsupport
