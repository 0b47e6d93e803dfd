// Saving recorded clips and snapshots into the product's album of the photo library, one at a
// time: screens and worker threads queue file paths, and one saver thread (alive only while
// the queue has work) saves each after the previous save has completed. The activity overlay
// says "Saving..." meanwhile; it is reached through Hooks, wired by the delegate.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "kit/PhotoLibrary.h"

// A picture to save: JPEG or PNG bytes.
struct MediaPicture {
    std::vector<uint8_t> encoded;
};

class MediaSaver {
public:
    struct Hooks {
        std::function<void(int kind)> showActivityView;  // main thread; kind 6 is "Saving..."
        std::function<void()> hideActivityView;          // main thread
        // Tests: runs on a saver thread that found the queue empty, just before it ends.
        std::function<void()> saverThreadEnding;
    };

    // `documentsPath` holds the "Transcode" folder of clips converted for saving, emptied once
    // no save is under way, but for export folders still held (compat::FolderHold). `library` must outlive the saver.
    MediaSaver(kit::PhotoLibrary& library, std::filesystem::path documentsPath, Hooks hooks = {},
               std::string albumTitle = "Vistamoor");
    // Stops taking paths from the queue and waits for the saver thread; saves already handed
    // to the library complete there.
    ~MediaSaver();
    MediaSaver(const MediaSaver&) = delete;
    MediaSaver& operator=(const MediaSaver&) = delete;

    // The outcome of one save, on the library's thread, once the save no longer counts in
    // mediaProcessCount; `error` says why a save failed.
    using SaveCompletion = std::function<void(bool ok, const std::string& error)>;

    // Any thread. Saves a picture, or the video at a file path, into the album; returns at once
    // and counts the save in mediaProcessCount until the library completes it.
    void saveMedia(const std::variant<MediaPicture, std::filesystem::path>& media, SaveCompletion done = nullptr);
    // Any thread. Queues the path and starts the saver thread when none runs.
    void saveMediaWithThread(const std::string& path);
    // Main thread. Saves the file left by setPMediaFileName, then forgets it.
    void saveMediaFromOtherThread();
    // Any thread. Keeps a copy of the name (a library thread's finished recording).
    void setPMediaFileName(const char* fileName);

    // Saves started and not yet completed.
    int mediaProcessCount() const;
    bool isMediaSaveThreadRun() const;

    struct State;

private:
    void startSaverThread(uint64_t generation);

    std::shared_ptr<State> state_;
};
