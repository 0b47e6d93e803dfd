// Preview snapshots of live pictures: at most one a minute per channel (unless forced), scaled
// to at most 900 points wide, written as JPEG under a temporary name and renamed, after which the
// older previews of that entry's channel are removed. Encoding runs on the writer's own thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "kit/Image.h"

namespace decode {

// Halved (both sides) until at most 900 wide; a picture taller than wide has its height halved
// once more.
kit::Size previewSnapshotSize(kit::Size size);

// "<uuid>_<seconds>_<channel>.jpg"
std::string previewFileName(const std::string& uuid, long long seconds, int channel);

// Whether a snapshot is due: forced, or at least `interval` seconds since the last one.
bool snapshotDue(bool forced, double lastSnapshot, double now, double interval = 60);

class PreviewSnapshotWriter {
public:
    using Cleanup = std::function<void(const std::filesystem::path& folder, const std::string& uuid, int channel)>;

    PreviewSnapshotWriter() = default;
    // Writes what is queued, then stops.
    ~PreviewSnapshotWriter();
    PreviewSnapshotWriter(const PreviewSnapshotWriter&) = delete;
    PreviewSnapshotWriter& operator=(const PreviewSnapshotWriter&) = delete;

    // Any thread. Queues one snapshot to "<previewRoot>/preview/<name>".
    void save(kit::Image image, std::filesystem::path previewRoot, std::string uuid, long long seconds, int channel,
              Cleanup cleanup);
    // Returns once everything queued so far is written.
    void waitIdle();

private:
    struct Job {
        kit::Image image;
        std::filesystem::path root;
        std::string uuid;
        long long seconds = 0;
        int channel = 0;
        Cleanup cleanup;
    };
    void run();

    std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    bool busy_ = false, stop_ = false;
    std::thread thread_;
};

// Writes one snapshot now (the writer's job): false when the JPEG could not be written, in which
// case nothing is removed.
bool writePreviewSnapshot(const kit::Image& image, const std::filesystem::path& previewRoot, const std::string& uuid,
                          long long seconds, int channel, const PreviewSnapshotWriter::Cleanup& cleanup);

}  // namespace decode
