// The face screen against the simulated face camera: a host over the real device session whose
// workers the test joins, folders of its own, and doubles for the forms not built yet.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "compat/Clock.h"
#include "kit/AlertController.h"
#include "kit/NavigationController.h"
#include "kit/Window.h"
#include "kit/RunLoop.h"
#include "tests/app/app_test_support.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "ui/analytics/FaceListViewController.h"

namespace facetest {

namespace fs = std::filesystem;
using analytics::FaceListViewController;

// Stands in for the application around the face screen. Requests go through a real DeviceSession
// and each background task gets a thread of its own, while activity, busy and alert calls are only
// recorded for the test to read.
class FaceHost : public analytics::FaceListHost {
public:
    explicit FaceHost(std::string root)
        : session(std::make_shared<testsupport::TestHost>(), nullptr), root_(std::move(root)) {}
    // A std::thread destroyed while still joinable ends the program, so the workers are joined
    // here, before the session and the list they use go away.
    ~FaceHost() override { join(); }

    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& entry, void* in,
                         void* ret) override {
        return session.normalCGIRequest(category, action, entry, in, ret);
    }
    void startTask(std::function<void()> work) override {
        // The lock lets a task be started from another thread while join() is taking the list.
        std::lock_guard guard(lock_);
        workers_.emplace_back(std::move(work));
    }
    void showActivityView(int) override { ++activityShown; }
    void hideActivityView() override { ++activityHidden; }
    void setIsNetworkBusy(bool busy) override { busyMarks.push_back(busy); }
    void presentAlert(kit::ViewController&, std::shared_ptr<kit::AlertController> alert) override {
        // Keeps the text and drops the alert, so no button of it is ever chosen here. A test that
        // must answer alerts needs a subclass that holds on to them.
        alerts.push_back(alert->message());
    }
    std::string appFacePath() const override { return root_ + "/face"; }
    std::string appFaceLogPath() const override { return root_ + "/facelog"; }
    std::string appBackupTempPath() const override { return root_ + "/temp"; }

    void join() {
        std::vector<std::thread> workers;
        {
            // The list is swapped out under the lock and joined outside it: a worker calling
            // startTask() while it is being joined would otherwise wait for lock_ forever. A
            // thread started after the swap stays in workers_ for the next join().
            std::lock_guard guard(lock_);
            workers.swap(workers_);
        }
        for (auto& t : workers) t.join();
    }

    DeviceSession session;
    // Main thread.
    int activityShown = 0, activityHidden = 0;
    // Holds each call in order, so a test can see the whole sequence and not just the last state.
    std::vector<bool> busyMarks;
    std::vector<std::string> alerts;

private:
    std::string root_;
    std::mutex lock_;
    std::vector<std::thread> workers_;
};

// The person editor as the channel sees it (main thread only).
class EditorDouble : public FaceListViewController::FaceDetailEditor {
public:
    std::string currentPersonText() const override { return current; }
    int getImageCount() const override { return shown; }
    void setCurrentPersonText(const std::string& entry) override { current = entry; }
    // Writes the same field as setCurrentPersonText(), so a test sees the resulting text but not
    // which of the two calls set it.
    void setPCurItem(const std::string& entry) override { current = entry; }
    void setPTempItem(const std::string& entry) override { temp = entry; }
    void refreshImageView(const std::string& name) override { refreshed.push_back(name); }
    std::vector<std::string> newImageArray() const override { return newImages; }
    // The counter goes up even when the array was already empty, so it tells calls and not cleared
    // images.
    void clearNewImageArray() override { newImages.clear(); ++newImagesCleared; }
    // The answer is whatever the test put in updateAnswer beforehand; the argument has no
    // influence on it.
    bool handleUpdateOK(const std::string&) override { return updateAnswer; }
    void handleDelPhotoOK() override { ++photoDeletes; }

    std::string current, temp;
    int shown = 0, newImagesCleared = 0, photoDeletes = 0;
    bool updateAnswer = false;
    std::vector<std::string> refreshed, newImages;
};

// Counts the outcomes reported to a capture screen, so a test can tell one success from two, or
// from a failure.
class CaptureDouble : public FaceListViewController::FaceCaptureScreen {
public:
    void handleSuccessCGI() override { ++successes; }
    void handleFailCGI() override { ++failures; }
    int successes = 0, failures = 0;
};

// The screen with the list's table and time-page answers it does not need here.
class TestFaceList : public FaceListViewController {
public:
    using FaceListViewController::FaceListViewController;
    // With no rows reported, a table that goes by this count has no reason to ask cellForRow() for
    // a cell, which is why that one can return null.
    int numberOfRows(kit::TableView&, int) override { return 0; }
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView&, kit::IndexPath) override { return nullptr; }
    std::optional<int64_t> startTime() const override { return std::nullopt; }
    void setStartTime(int64_t) override {}
    SYSTEMTIMERec getTimeInfo() const override { return {}; }
    void setTimeInfo(const SYSTEMTIMERec&) override {}
    std::string getLogName() const override { return {}; }
    void setLogName(const std::string&) override {}
    std::string getLogPlate() const override { return {}; }
    void setLogPlate(const std::string&) override {}
    void setIsSearchAction(bool) override {}
};

// "path?query" of a captured request.
inline std::string target(const std::string& request) {
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, which gives "/a?b=1". Without any
    // space npos + 1 wraps to 0 and the whole text comes back; with one space the rest after it
    // does.
    const size_t space = request.find(' ');
    const size_t end = request.find(' ', space + 1);
    return request.substr(space + 1, end - space - 1);
}

// Keeps the order of captured(), so a test can also check which request came first.
inline std::vector<std::string> targets(const testsupport::DevSim& sim) {
    std::vector<std::string> seen;
    for (const std::string& r : sim.captured()) seen.push_back(target(r));
    return seen;
}

// Counts the strings that hold the text, not its occurrences: a request containing it twice adds
// 1.
inline size_t countContaining(const std::vector<std::string>& seen, const std::string& text) {
    size_t n = 0;
    for (const auto& s : seen) n += s.find(text) != std::string::npos;
    return n;
}

// The simulated face camera's entry, at its HTTP listener's port.
inline std::shared_ptr<AddrItem> faceCameraEntry(int port) {
    auto item = std::make_shared<AddrItem>();
    // facePhoto() below spells out this same identifier as the folder name, so the two must change
    // together.
    item->setUuid("face-camera-1");
    item->setIpAddress("127.0.0.1");
    item->setPort(std::to_string(port));
    item->setUserName("admin");
    item->setPassword("admin123");
    return item;
}

// `screen` pushed over a root of a navigation stack shown in `window`; the stack.
inline std::shared_ptr<kit::NavigationController> showInWindow(kit::Window& window,
                                                               const std::shared_ptr<kit::ViewController>& screen) {
    // An empty controller forms the bottom of the stack and the screen is pushed once the window
    // is visible, without animation.
    auto navigation = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
    window.setRootViewController(navigation);
    window.makeKeyAndVisible();
    navigation->pushViewController(screen, false);
    return navigation;
}

// The face screen of one simulated camera.
struct FaceScreen {
    // Members are built in the order they are declared: the folder first, because the host takes
    // its path, then the host, because the screen takes it.
    explicit FaceScreen(const testsupport::DevSim& sim, bool plate = false)
        : host(std::make_shared<FaceHost>(dir.path())), screen(std::make_shared<TestFaceList>(host)) {
        screen->curItem = faceCameraEntry(sim.port());
        screen->bLPRMode = plate;
        screen->prepareFaceFolders();
    }
    // Joining first means no worker can post anything more; the loop then runs what they did post
    // while the screen still exists. The screen goes next, and the host and the folder follow as
    // members.
    ~FaceScreen() {
        host->join();
        kit::RunLoop::main().runUntilIdle();
        screen.reset();
    }

    // Runs the main loop until `done` holds (real time, bounded). With `clock`, a worker that
    // waits on it is moved on by the poll interval.
    bool pumpUntil(const std::function<bool()>& done, compat::ManualClock* clock = nullptr) {
        using namespace std::chrono_literals;
        // 30000 rounds of at least 1 ms give a limit of 30 seconds or more. The loop is emptied
        // before `done` is asked, so results already posted by workers are counted.
        for (int i = 0; i < 30000; ++i) {
            kit::RunLoop::main().runUntilIdle();
            if (done()) return true;
            // Time moves only when a worker is really waiting on the clock. Advancing earlier
            // would spend the interval before the worker began its wait.
            if (clock && clock->waiterCount() > 0) clock->advance(500ms);
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Sends a command and waits until its finish ran.
    bool run(const std::string& command, compat::ManualClock* clock = nullptr) {
        // The wait relies on bNetworkAction being set when this call returns; otherwise the first
        // check would already pass. A true result says that the command finished, not that it
        // succeeded.
        screen->applyWithCmdString(command);
        return pumpUntil([this] { return !screen->bNetworkAction; }, clock);
    }

    std::string facePhoto(const std::string& name) const { return host->appFacePath() + "/face-camera-1/" + name; }

    // Declared first so that it is destroyed last, after the screen and the host that use paths
    // inside it.
    apptest::TempDir dir;
    std::shared_ptr<FaceHost> host;
    std::shared_ptr<FaceListViewController> screen;
};

}  // namespace facetest
