// The web-page screen's snapshot loop: a worker that fetches one JPEG picture after another
// from a device (a recorder channel by channel, 1 to 4, then a pause; a camera picture by
// picture with a pause between), writes each into a file of its own and tells the web-page
// screen on the main thread. Two pictures are kept per channel; older ones are deleted.
#pragma once

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "compat/Clock.h"

namespace ZKV {
struct _tagZKV_CGIInfo;
}

namespace app {

// The request description of the web page: "&"-separated fields, 0 unused, 1 address, 2 port,
// 3 user name, 4 password, optional 5 equal to "1" for a recorder.
struct SnapshotRequest {
    std::string address, port, user, password;
    bool recorder = false;
};
// Nothing when the description has fewer than five fields or a field longer than the request
// block holds (63, 7, 31 and 31 bytes).
std::optional<SnapshotRequest> parseSnapshotRequest(std::string_view description);

// What the web-page screen is told (its own screen implements it). Main thread.
class WebPageSnapshotLink {
public:
    virtual ~WebPageSnapshotLink() = default;
    virtual void updateSnapshotImage() {}
    virtual void updateSnapshotImageDVR(const std::string& fileName) {}
    virtual void finishSnapshotThread() {}
    // The cloud synchronisation added the device with this MAC address while the page shows the
    // Wi-Fi set-up: the page ends it.
    virtual void wifiEndWithMac(const std::string& mac) {}
    // A notification that the address book changed arrived while the page is in front.
    virtual void wifiCloudSyncResult() {}
    // A tunnel dropped while the page is in front (its id is the session's droppedWebNATTID).
    virtual void onNATTDroped() {}
    // The location permission became granted: the page is given the Wi-Fi network's name.
    virtual void setWebWiFiSSID() {}
    // The live view read its device's access point (network name and password), or failed.
    virtual void finishGetSSIDCGIThread(const std::optional<std::pair<std::string, std::string>>& apInfo) {}
};

class SnapshotLoop {
public:
    // Sends the picture request of `block` and writes the picture into `file`; answers the
    // request's result (1 success). Runs on the loop's worker.
    using Fetch = std::function<int(ZKV::_tagZKV_CGIInfo& block, FILE* file)>;
    // Main thread: a picture is there (camera: no name; recorder: its file name), and the end.
    struct Reports {
        std::function<void(const std::string& fileName)> picture;
        std::function<void()> finished;
    };
    static constexpr int kRecorderChannels = 4;
    static constexpr compat::Nanos kPause = std::chrono::seconds(1);  // twice between rounds

    SnapshotLoop(Fetch fetch, Reports reports);
    // Stops the loop and waits for its worker.
    ~SnapshotLoop();
    SnapshotLoop(const SnapshotLoop&) = delete;
    SnapshotLoop& operator=(const SnapshotLoop&) = delete;

    // startSnapshot: starts the loop over `description` writing into `folder`; false (nothing
    // started) while a loop runs. A description that does not fit ends the loop at once.
    bool start(const std::string& description, const std::string& folder);
    // Any thread: the loop ends after the request under way, or at once within a pause.
    void stop();
    // Waits for the worker (after the end was reported, or to end it with stop()).
    void join();
    bool running() const { return running_; }
    // The newest camera picture's name (snapshotFile); empty in recorder mode.
    std::string snapshotFile() const;

private:
    void run(std::optional<SnapshotRequest> request, std::string folder);
    bool pause();  // false when stopped during it
    void keepTwo(int channel, const std::string& path);

    Fetch fetch_;
    Reports reports_;
    std::thread worker_;
    std::atomic<bool> running_{false};
    mutable std::mutex lock_;
    compat::CondVar wake_;
    bool stop_ = false;
    std::string snapshotFile_;
    std::map<int, std::deque<std::string>> kept_;  // worker only
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace app
