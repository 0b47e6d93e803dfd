#include "app/MediaSaver.h"

#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "compat/Clock.h"
#include "compat/FolderHold.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct MediaSaver::State {
    State(kit::PhotoLibrary& l, fs::path documents, Hooks h, std::string title)
        : library(l), documentsPath(std::move(documents)), hooks(std::move(h)), albumTitle(std::move(title)) {}

    kit::PhotoLibrary& library;
    const fs::path documentsPath;
    const Hooks hooks;
    const std::string albumTitle;

    std::mutex lockMediaQueue;  // guards the queue, the running flag and stopping
    std::deque<std::string> mediaQueue;
    bool isMediaSaveThreadRun = false;
    uint64_t saverGeneration = 0;  // numbers the saver threads started
    bool stopping = false;

    std::mutex countMutex;  // guards mediaProcessCount, for the saver's waits
    compat::CondVar countChanged;
    int mediaProcessCount = 0;

    std::mutex fileNameMutex;
    std::optional<std::string> pMediaFileName;

    std::mutex threadsMutex;
    std::vector<std::thread> threads;  // saver threads, joined once ended

    void saveMedia(const std::shared_ptr<State>& self, const std::variant<MediaPicture, fs::path>& media,
                   SaveCompletion done = nullptr) {
        {
            std::lock_guard lock(countMutex);
            ++mediaProcessCount;
        }
        auto completion = [self, done = std::move(done)](bool ok, const std::string& error, const std::string&) {
            self->saved(ok, error);
            if (done) done(ok, error);
        };
        if (const auto* picture = std::get_if<MediaPicture>(&media))
            library.saveImageData(picture->encoded, albumTitle, completion);
        else
            library.saveVideoFile(std::get<fs::path>(media), albumTitle, completion);
    }

    // The library's completion, on its thread. The count drops only once the completion's work
    // is done: whoever sees the save counted out (the saver thread, and through it the overlay's
    // hiding) also sees its log line and the removed "Transcode" folder.
    void saved(bool ok, const std::string& error) {
        if (ok) {
            vm_log("OK");
        } else {
            vm_log("%s", error.c_str());
            vm_log_error("%s: Failed to add the asset to the custom photo album: %s", "saveMedia", error.c_str());
        }
        std::lock_guard lock(countMutex);
        // The folder goes with the last save under way; the lock keeps a new save from
        // starting in between.
        if (mediaProcessCount <= 1) {
            // A clip folder still held (being mailed or shared) stays.
            compat::removeFoldersNotHeld(documentsPath / "Transcode");
        }
        --mediaProcessCount;
        countChanged.notify_all();
    }

    void saverThread(const std::shared_ptr<State>& self, uint64_t generation) {
        for (;;) {
            {
                // Waits in 0.2 s steps while a save is under way; a completion wakes it early.
                std::unique_lock lock(countMutex);
                while (mediaProcessCount > 0 && !isStopping()) countChanged.waitFor(lock, 200ms);
            }
            std::optional<std::string> path;
            {
                std::lock_guard lock(lockMediaQueue);
                // The flag is cleared under the lock that guards the queue: a path queued from
                // here on finds no saver thread and starts one, so none is left behind.
                if (mediaQueue.empty() || stopping) {
                    isMediaSaveThreadRun = false;
                } else {
                    path = std::move(mediaQueue.front());
                    mediaQueue.pop_front();
                }
            }
            if (!path) break;
            saveMedia(self, fs::path(*path));
        }
        kit::RunLoop::main().post([self, generation] {
            // A saver started after this one keeps the overlay up and hides it when it ends.
            bool latest;
            {
                std::lock_guard lock(self->lockMediaQueue);
                latest = !self->isMediaSaveThreadRun && self->saverGeneration == generation;
            }
            if (latest && self->hooks.hideActivityView) self->hooks.hideActivityView();
        });
        if (hooks.saverThreadEnding) hooks.saverThreadEnding();
    }

    bool isStopping() {
        std::lock_guard lock(lockMediaQueue);
        return stopping;
    }
};

MediaSaver::MediaSaver(kit::PhotoLibrary& library, fs::path documentsPath, Hooks hooks, std::string albumTitle)
    : state_(std::make_shared<State>(library, std::move(documentsPath), std::move(hooks), std::move(albumTitle))) {}

MediaSaver::~MediaSaver() {
    {
        std::lock_guard lock(state_->lockMediaQueue);
        state_->stopping = true;
        if (!state_->mediaQueue.empty())
            vm_log_error("???MediaSaver: %zu queued files not saved", state_->mediaQueue.size());
    }
    {
        std::lock_guard lock(state_->countMutex);
        state_->countChanged.notify_all();
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(state_->threadsMutex);
        threads.swap(state_->threads);
    }
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

void MediaSaver::saveMedia(const std::variant<MediaPicture, fs::path>& media, SaveCompletion done) {
    state_->saveMedia(state_, media, std::move(done));
}

void MediaSaver::saveMediaWithThread(const std::string& path) {
    uint64_t start = 0;
    {
        std::lock_guard lock(state_->lockMediaQueue);
        if (state_->stopping) return;
        state_->mediaQueue.push_back(path);
        if (!state_->isMediaSaveThreadRun) {
            state_->isMediaSaveThreadRun = true;
            start = ++state_->saverGeneration;
        }
    }
    if (start) startSaverThread(start);
    kit::runOnMain([state = state_] {
        if (state->hooks.showActivityView) state->hooks.showActivityView(6);
    });
}

void MediaSaver::startSaverThread(uint64_t generation) {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(state_->threadsMutex);
        // Earlier saver threads have ended or are ending; join them, except the caller's own
        // (a path queued from a saver thread's last moments).
        for (auto it = state_->threads.begin(); it != state_->threads.end();) {
            if (it->get_id() != std::this_thread::get_id()) {
                ended.push_back(std::move(*it));
                it = state_->threads.erase(it);
            } else {
                ++it;
            }
        }
        state_->threads.emplace_back([state = state_, generation] { state->saverThread(state, generation); });
    }
    for (auto& t : ended) t.join();
}

void MediaSaver::saveMediaFromOtherThread() {
    std::optional<std::string> name;
    {
        std::lock_guard lock(state_->fileNameMutex);
        name.swap(state_->pMediaFileName);
    }
    if (name) saveMedia(fs::path(*name));
}

void MediaSaver::setPMediaFileName(const char* fileName) {
    std::lock_guard lock(state_->fileNameMutex);
    if (fileName)
        state_->pMediaFileName = std::string(fileName);
    else
        state_->pMediaFileName.reset();
}

int MediaSaver::mediaProcessCount() const {
    std::lock_guard lock(state_->countMutex);
    return state_->mediaProcessCount;
}

bool MediaSaver::isMediaSaveThreadRun() const {
    std::lock_guard lock(state_->lockMediaQueue);
    return state_->isMediaSaveThreadRun;
}
