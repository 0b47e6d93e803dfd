// The range screen's temporary folders in Documents: "Thumbnail" (the running session's
// thumbnails) and "Transcode" (cut clips, one folder per export). Their removal runs on one
// serial file-manager queue shared by every range view, so a session can wait for an earlier
// view's clean-up before it writes, and never loses its new files to it.
#pragma once

#include <filesystem>

#include "kit/OperationQueue.h"

class PBEditPlayFiles {
public:
    // The class-wide queue ("com.pbeditview.filemanager").
    static PBEditPlayFiles& shared();
    PBEditPlayFiles();

    static std::filesystem::path thumbnailDir(const std::filesystem::path& documents);

    // Queues, without waiting, the removal of "Thumbnail" and of every export folder of
    // "Transcode" not in flight (the view's tear-down).
    void clearTemporaryDirectories(const std::filesystem::path& documents);
    // Returns once every removal queued before it has finished (before a session starts and
    // before a cut starts).
    void waitClearTemporaryDirectories();
    // Any work, in order with the removals (tests).
    void post(std::function<void()> work);

private:
    kit::OperationQueue queue_;
};
