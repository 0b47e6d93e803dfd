/*
 * Runs the removal of the temporary folders on one serial queue, so clean-ups keep their order
 * across views and a caller can wait for those already queued.
 */
#include "playback/screens/PBEditPlayFiles.h"

#include <future>
#include <system_error>

#include "playback/screens/PBEditPlayCut.h"

namespace fs = std::filesystem;

PBEditPlayFiles& PBEditPlayFiles::shared() {
    static PBEditPlayFiles* files = new PBEditPlayFiles;  // views clean up until the program ends
    return *files;
}

PBEditPlayFiles::PBEditPlayFiles() : queue_("com.pbeditview.filemanager") {}

fs::path PBEditPlayFiles::thumbnailDir(const fs::path& documents) { return documents / "Thumbnail"; }

void PBEditPlayFiles::clearTemporaryDirectories(const fs::path& documents) {
    queue_.addOperation([documents] {
        std::error_code ec;
        if (fs::exists(thumbnailDir(documents), ec)) fs::remove_all(thumbnailDir(documents), ec);
        TranscodeExports::shared().clearIdle(documents);
    });
}

// A marker operation goes in behind the queued removals, and the caller blocks until it runs. Work
// on the queue itself must not call this: the marker would wait behind its own caller for good.
void PBEditPlayFiles::waitClearTemporaryDirectories() {
    std::promise<void> reached;
    std::future<void> done = reached.get_future();
    queue_.addOperation([&reached] { reached.set_value(); });
    done.wait();
}

void PBEditPlayFiles::post(std::function<void()> work) { queue_.addOperation(std::move(work)); }
