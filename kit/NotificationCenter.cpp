/*
 * Delivers named notifications to registered callbacks on the posting thread. The centre's lock
 * guards the map of names, and each entry's own lock guards its removed flag and the list of
 * threads now calling it. post copies the matching entries under the first lock, then marks itself
 * in each entry around the callback; remove takes the entry out of the map, then waits on those
 * marks. The two locks are never held together, and neither is held during a callback, so a
 * callback may add, remove or post.
 */
#include "kit/NotificationCenter.h"

#include <algorithm>
#include <map>
#include <thread>

#include "compat/Clock.h"

namespace kit {

struct Observation::Entry {
    Entry(std::string n, NotificationCenter::Callback c, const void* o)
        : name(std::move(n)), callback(std::move(c)), object(o) {}

    const std::string name;
    const NotificationCenter::Callback callback;  // freed with the entry, never while it runs
    const void* const object;

    std::mutex mutex;
    compat::CondVar callsEnded;
    bool removed = false;
    // A thread appears once per call, so a callback that posts its own name again is listed twice.
    std::vector<std::thread::id> callers;  // threads inside the callback now
};

struct Observation::CenterState {
    std::mutex mutex;
    // std::less<> lets post look up a string_view without building a string.
    std::map<std::string, std::vector<std::shared_ptr<Entry>>, std::less<>> byName;
};

Observation& Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // The old registration ends first, which may wait for its callback on another thread.
        remove();
        center_ = std::move(other.center_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void Observation::remove() {
    if (!entry_) return;
    // Emptying entry_ makes a second remove return at once.
    std::shared_ptr<Entry> entry = std::move(entry_);
    if (auto center = center_.lock()) {
        std::lock_guard lock(center->mutex);
        auto found = center->byName.find(entry->name);
        if (found != center->byName.end()) {
            auto& list = found->second;
            list.erase(std::remove(list.begin(), list.end(), entry), list.end());
            if (list.empty()) center->byName.erase(found);
        }
    }
    center_.reset();
    // Like a stop callback: wait out calls on other threads, so the observer's owner may go
    // once this returns; a call on this thread is the caller itself and cannot be waited for.
    const auto me = std::this_thread::get_id();
    std::unique_lock lock(entry->mutex);
    entry->removed = true;
    // With threads A and B inside the callback and A removing, this waits until only A is listed.
    // A caller must not hold a lock that the callback needs, or the wait cannot end.
    entry->callsEnded.wait(lock, [&] {
        return std::all_of(entry->callers.begin(), entry->callers.end(), [&](auto id) { return id == me; });
    });
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<Observation::CenterState>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter;  // never destroyed: observers may post at exit
    return *center;
}

Observation NotificationCenter::addObserver(std::string name, Callback callback, const void* object) {
    // An empty callback yields an inactive Observation and registers nothing.
    if (!callback) return {};
    auto entry = std::make_shared<Observation::Entry>(std::move(name), std::move(callback), object);
    {
        std::lock_guard lock(state_->mutex);
        state_->byName[entry->name].push_back(entry);
    }
    return Observation(state_, std::move(entry));
}

void NotificationCenter::post(std::string_view name, const void* object, std::any userInfo) {
    // These shared pointers keep an entry and its callback alive even if the callback removes its
    // own observation.
    std::vector<std::shared_ptr<Observation::Entry>> targets;
    {
        std::lock_guard lock(state_->mutex);
        auto found = state_->byName.find(name);
        if (found == state_->byName.end()) return;
        for (const auto& entry : found->second)
            if (!entry->object || entry->object == object) targets.push_back(entry);
    }
    if (targets.empty()) return;
    const Notification notification{std::string(name), object, std::move(userInfo)};
    const auto me = std::this_thread::get_id();
    for (const auto& entry : targets) {
        {
            std::lock_guard lock(entry->mutex);
            // Checked under the same lock that adds the caller, so remove either stops this call
            // or sees it and waits.
            if (entry->removed) continue;
            entry->callers.push_back(me);
        }
        // Ends the call from a destructor, so a callback that throws does not leave remove waiting
        // for ever.
        struct EndCall {
            Observation::Entry& entry;
            std::thread::id me;
            ~EndCall() {
                std::lock_guard lock(entry.mutex);
                // Erases a single occurrence, leaving the marks of outer calls on this thread.
                entry.callers.erase(std::find(entry.callers.begin(), entry.callers.end(), me));
                entry.callsEnded.notify_all();
            }
        } endCall{*entry, me};
        entry->callback(notification);
    }
}

}  // namespace kit
