// Named notifications within the process: a poster announces an event by name, and every
// observer registered for that name (and, if it asked, for that sender) is called at once.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by address only
    std::any userInfo;
};

class NotificationCenter;

// An observer's registration; destroying it removes the observer. Move-only.
class Observation {
public:
    Observation() = default;
    Observation(Observation&& other) noexcept = default;
    Observation& operator=(Observation&& other) noexcept;
    ~Observation() { remove(); }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;

    // Any thread; idempotent. Once it returns, the observer is not called again, and a call
    // under way on another thread has finished (one on this thread, the caller's own, goes on).
    void remove();
    bool isActive() const { return entry_ != nullptr; }

private:
    friend class NotificationCenter;
    struct Entry;
    struct CenterState;
    Observation(std::weak_ptr<CenterState> center, std::shared_ptr<Entry> entry)
        : center_(std::move(center)), entry_(std::move(entry)) {}

    std::weak_ptr<CenterState> center_;  // the observation may outlive its centre
    std::shared_ptr<Entry> entry_;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre; never destroyed.
    static NotificationCenter& defaultCenter();

    // Any thread. Calls `callback` for each later post of `name` whose object is `object`, or
    // of any object when `object` is null. Observing lasts as long as the returned Observation.
    [[nodiscard]] Observation addObserver(std::string name, Callback callback, const void* object = nullptr);

    // Any thread. Calls the matching observers synchronously on this thread, in the order they
    // were added, without holding the centre's lock; one removed meanwhile is skipped.
    void post(std::string_view name, const void* object = nullptr, std::any userInfo = {});

private:
    std::shared_ptr<Observation::CenterState> state_;
};

}  // namespace kit
