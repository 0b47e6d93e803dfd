// The parts of a playback session its two source files share.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "compat/Clock.h"
#include "kit/Image.h"
#include "playback/engine/ZKVPB.h"
#include "playback/engine/objects/PlayBack.h"
#include "playback/engine/objects/QueueThread.h"

// The engine handle and the callbacks' target. The engine's user pointer is this record, not the
// session: a session released while an engine thread would not stop leaves the engine here,
// pointing to no session, so a late callback finds nothing to call.
struct PlayBack::Engine {
    ZKVPB_HANDLE handle;
    std::shared_mutex ownerMutex;  // callbacks read `owner` shared; the session clears it
    PlayBack* owner = nullptr;
    ~Engine();
};

// The play-control requests of one session on the play-control queue thread.
struct PlayBack::Control {
    mutable std::mutex mutex;
    compat::CondVar cv;
    int queued = 0;   // posted, not started (a cancel takes them back)
    int running = 0;  // started, not returned
    bool closed_ = false;  // released: no request starts any more
    bool isClosed() const {
        std::lock_guard lock(mutex);
        return closed_;
    }
};

struct PlayBack::Thumbnails {
    mutable std::mutex namesMutex;
    std::string dir, tag, ch, width, height;
    void setNames(std::string d, std::string c, std::string w, std::string h) {
        std::lock_guard lock(namesMutex);
        dir = std::move(d), ch = std::move(c), width = std::move(w), height = std::move(h);
    }
    void setTag(std::string t) {
        std::lock_guard lock(namesMutex);
        tag = std::move(t);
    }

    mutable std::mutex pathMutex;
    std::map<std::string, std::string> paths;
    mutable std::mutex cacheMutex;
    std::map<std::string, kit::Image> cache;
    std::unique_ptr<QueueThread> queue;  // "com.thumbnail.loadfile": loads the files one by one
};
