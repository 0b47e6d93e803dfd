/*
 * Shrinks a live picture, saves it as a JPEG and lets a callback tidy the folder, either directly
 * or on a background thread. Queued jobs pass through one deque, and one thread writes them in
 * order of arrival. The deque and the busy and stop flags are shared under a single mutex, which
 * is released while a picture is written.
 */
#include "decode/view/PreviewSnapshot.h"

#include <system_error>

namespace decode {

kit::Size previewSnapshotSize(kit::Size size) {
    double w = size.width, h = size.height;
    if (w <= 900) return size;
    while (w > 900) {
        w /= 2;
        h /= 2;
    }
    // Reached only by pictures wider than 900: 1920x1080 becomes 480x270, while 1080x1920 becomes
    // 540x960 and then 540x480.
    if (size.height > size.width) h /= 2;
    return {w, h};
}

std::string previewFileName(const std::string& uuid, long long seconds, int channel) {
    return uuid + "_" + std::to_string(seconds) + "_" + std::to_string(channel) + ".jpg";
}

bool snapshotDue(bool forced, double lastSnapshot, double now, double interval) {
    return forced || now - lastSnapshot >= interval;
}

bool writePreviewSnapshot(const kit::Image& image, const std::filesystem::path& previewRoot, const std::string& uuid,
                          long long seconds, int channel, const PreviewSnapshotWriter::Cleanup& cleanup) {
    if (image.isNull() || uuid.empty()) return false;
    std::filesystem::path folder = previewRoot / "preview";
    std::error_code ec;
    // The error code keeps this call from throwing; a folder that could not be made shows up as a
    // failed save below.
    std::filesystem::create_directories(folder, ec);
    kit::Image picture = image;
    kit::Size size = previewSnapshotSize({double(image.pixelWidth()), double(image.pixelHeight())});
    if (size.width != image.pixelWidth() || size.height != image.pixelHeight()) picture = image.scaled(size, 1);
    // saveJPEG writes a temporary file beside the target and renames it.
    if (!picture.saveJPEG((folder / previewFileName(uuid, seconds, channel)).string(), 0.9)) return false;
    if (cleanup) cleanup(folder, uuid, channel);
    return true;
}

PreviewSnapshotWriter::~PreviewSnapshotWriter() {
    {
        // Set under the lock so that the thread cannot test its wait condition, miss the change
        // and then sleep through the notify.
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void PreviewSnapshotWriter::save(kit::Image image, std::filesystem::path previewRoot, std::string uuid,
                                 long long seconds, int channel, Cleanup cleanup) {
    std::lock_guard guard(lock_);
    if (stop_) return;
    jobs_.push_back({std::move(image), std::move(previewRoot), std::move(uuid), seconds, channel, std::move(cleanup)});
    // The thread starts with the first job, so a writer that is never used has none to join.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void PreviewSnapshotWriter::waitIdle() {
    std::unique_lock guard(lock_);
    // An empty queue is not enough, because the job being written has already left it.
    idle_.wait(guard, [&] { return jobs_.empty() && !busy_; });
}

void PreviewSnapshotWriter::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [&] { return stop_ || !jobs_.empty(); });
        // Stopping alone does not end the loop: jobs still queued are written first.
        if (jobs_.empty()) break;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        guard.unlock();
        writePreviewSnapshot(job.image, job.root, job.uuid, job.seconds, job.channel, job.cleanup);
        guard.lock();
        busy_ = false;
        if (jobs_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

}  // namespace decode
