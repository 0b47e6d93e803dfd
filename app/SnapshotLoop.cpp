/*
 * Runs a worker thread that repeatedly opens a new file, has the fetch callback fill it, and posts
 * the result to the main thread. The owner calls start, then stop and join; the stop flag and
 * newest camera name are shared under one lock, and stopping also wakes a pausing worker. A failed
 * file or request ends the loop, and the end is reported in every case.
 */
#include "app/SnapshotLoop.h"

#include <cstring>
#include <filesystem>
#include <memory>

#include "app/FileUtilities.h"
#include "compat/Log.h"
#include "device/CGIInfo.h"
#include "device/CGIParseUtil.h"
#include "kit/RunLoop.h"

namespace app {

namespace {

// Equality is refused too, since the terminating zero needs a byte: a 32-byte field takes at most
// 31 characters.
template <size_t N> bool copyField(char (&into)[N], const std::string& text) {
    if (text.size() >= N) return false;
    std::memcpy(into, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

std::optional<SnapshotRequest> parseSnapshotRequest(std::string_view description) {
    const std::vector<std::string_view> f = device::splitAll(description, '&');
    if (f.size() < 5) return std::nullopt;
    SnapshotRequest r{std::string(f[1]), std::string(f[2]), std::string(f[3]), std::string(f[4]),
                      f.size() > 5 && f[5] == "1"};
    if (r.address.size() > 63 || r.port.size() > 7 || r.user.size() > 31 || r.password.size() > 31) return std::nullopt;
    return r;
}

SnapshotLoop::SnapshotLoop(Fetch fetch, Reports reports) : fetch_(std::move(fetch)), reports_(std::move(reports)) {}

// Clearing the flag first turns reports still queued on the main loop into no-ops, because they
// hold their own reference to it.
SnapshotLoop::~SnapshotLoop() {
    *alive_ = false;
    stop();
    join();
}

bool SnapshotLoop::start(const std::string& description, const std::string& folder) {
    if (running_) return false;
    join();  // a loop that ended and reported
    {
        std::lock_guard guard(lock_);
        stop_ = false;
        snapshotFile_.clear();
    }
    running_ = true;
    // An unusable description still starts the worker, so the caller gets its finished report the
    // usual way.
    worker_ = std::thread([this, request = parseSnapshotRequest(description), folder] { run(request, folder); });
    return true;
}

void SnapshotLoop::stop() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
}

void SnapshotLoop::join() {
    // A thread cannot join itself, so a call from the worker returns without waiting.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

std::string SnapshotLoop::snapshotFile() const {
    std::lock_guard guard(lock_);
    return snapshotFile_;
}

bool SnapshotLoop::pause() {
    std::unique_lock guard(lock_);
    return !wake_.waitFor(guard, kPause, [this] { return stop_; });
}

// With a and b kept, adding c deletes a. The lists outlive a run, so a restarted loop also retires
// the earlier run's files.
void SnapshotLoop::keepTwo(int channel, const std::string& path) {
    std::deque<std::string>& files = kept_[channel];
    files.push_back(path);
    while (files.size() > 2) {
        std::error_code ec;
        std::filesystem::remove(files.front(), ec);
        files.pop_front();
    }
}

void SnapshotLoop::run(std::optional<SnapshotRequest> request, std::string folder) {
    auto block = std::make_unique<ZKV::_tagZKV_CGIInfo>();
    const bool fits = request && copyField(block->chIPAddr, request->address) && copyField(block->chPort, request->port) &&
                      copyField(block->chUserName, request->user) && copyField(block->chPassword, request->password);
    if (!fits) vm_log_warning("???snapshotThread: the request description does not fit; no pictures");
    block->iCGICatagoryID = 20;
    const bool recorder = fits && request->recorder;
    if (recorder) block->isDVRServer = 1;
    auto stopped = [this] {
        std::lock_guard guard(lock_);
        return stop_;
    };
    int channel = 1;
    while (fits && !stopped()) {
        block->snapshotCH = uint8_t(recorder ? channel : 0);
        std::filesystem::path path;
        FILE* file = openUniqueFile(folder, recorder ? "snapshot_" + std::to_string(channel) : "snapshot", ".jpg", path);
        if (!file) {
            vm_log_error("???snapshotThread: cannot write into %s", folder.c_str());
            break;
        }
        block->parameter.VideoCGI.fp = file;
        const int result = fetch_(*block, file);
        // Cleared before closing so the reused block never carries a closed file.
        block->parameter.VideoCGI.fp = nullptr;
        std::fclose(file);
        if (result != 1) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
            vm_log_warning("???snapshotThread: request failed (%d)", result);
            break;
        }
        keepTwo(recorder ? channel : 0, path.string());
        const std::string name = path.filename().string();
        if (!recorder) {
            std::lock_guard guard(lock_);
            snapshotFile_ = name;
        }
        // A picture fetched while stop was called stays on disk but is not reported.
        if (stopped()) break;
        kit::RunLoop::main().post([alive = alive_, report = reports_.picture, name = recorder ? name : std::string()] {
            if (*alive && report) report(name);
        });
        // A recorder goes straight on through channels 2, 3 and 4; at 5 it falls through, resets
        // to 1 and pauses. A camera pauses after each picture.
        if (recorder && ++channel <= kRecorderChannels) continue;
        channel = 1;
        if (!pause() || !pause()) break;
    }
    // Cleared before the report is posted, so the finished handler can call start again at once;
    // start then joins this thread.
    running_ = false;
    kit::RunLoop::main().post([alive = alive_, finished = reports_.finished] {
        if (*alive && finished) finished();
    });
}

}  // namespace app
