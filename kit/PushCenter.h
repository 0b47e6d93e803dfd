// The push service of this system. There is no platform push on Linux, so the service is local:
// the device token is 32 random bytes made once and kept in a 0600 file of the program's home
// folder, and notifications arrive as files dropped into an inbox folder, each delivered once to
// the application (deliverRemoteNotification).
//
// Inbox convention: a writer creates its file under a name starting with "." (e.g.
// ".alert.json.tmp"), writes it whole, then renames it into place under a name without the dot.
// Dot files are never read, so a half-written payload is never delivered. Files are taken in
// name order; a delivered file is removed. A file that cannot be a payload (too large, not UTF-8
// text, not a regular file) is moved into the inbox's "rejected" folder, kept for a look.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compat/Clock.h"

namespace kit {

class Application;
class Timer;

class PushCenter {
public:
    static constexpr size_t kTokenBytes = 32;
    // Larger files are no notification payload.
    static constexpr size_t kMaxPayloadBytes = 64 * 1024;
    static constexpr compat::Nanos kDefaultPollInterval = std::chrono::seconds(1);

    // The token file and the inbox under `home` (the program's data folder): "push-token" and
    // "PushInbox". `app` must outlive the centre.
    PushCenter(Application& app, const std::filesystem::path& home);
    ~PushCenter();
    PushCenter(const PushCenter&) = delete;
    PushCenter& operator=(const PushCenter&) = delete;

    const std::filesystem::path& tokenFile() const { return tokenFile_; }
    const std::filesystem::path& inbox() const { return inbox_; }

    // Main thread. Makes this centre answer the application's registerForRemoteNotifications.
    void install();

    // Main thread. Asks the host for authorisation (kAuthorizationBadge | Sound | Alert bits);
    // `completion` gets the answer at once.
    void requestAuthorization(unsigned options, std::function<void(bool granted, const std::string& error)> completion);

    // Main thread. Reads the kept token, or makes and keeps one; the application then gets it
    // (deliverDeviceToken) or, when the file cannot be read or written or holds no token, the
    // reason (deliverRegistrationError). Both are delivered by a post to the main run loop.
    void registerForRemoteNotifications();

    // Any thread. The kept token, made when there is none; nothing (and `error` set) on failure.
    std::optional<std::vector<uint8_t>> loadOrCreateToken(std::string* error = nullptr) const;

    // Main thread. Looks at the inbox every `interval` of the program clock (a run-loop timer);
    // the first look comes at once. Creates the inbox (0700) when missing.
    void startWatchingInbox(compat::Nanos interval = kDefaultPollInterval);
    void stopWatchingInbox();
    // Main thread. Delivers the payloads in the inbox now; answers how many were delivered.
    size_t pollInbox();

    // Main thread. Clears the number on the program's icon.
    void resetBadge();

    // Any thread. Drops `payload` into the inbox under `name` (no dot first, no '/') the way
    // every writer must: a dot name first, renamed into place. False when the name is not
    // allowed or the file cannot be written.
    bool dropPayload(const std::string& name, const std::string& payload, std::string* error = nullptr) const;

private:
    // Moves a file that is no payload aside; false when it cannot be moved.
    bool reject(const std::filesystem::path& file, const std::string& why);

    Application& app_;
    std::filesystem::path tokenFile_;
    std::filesystem::path inbox_;
    std::shared_ptr<Timer> timer_;
    // Files (device, inode) delivered or rejected that could not leave the inbox: not looked
    // at again while the program runs.
    std::set<std::pair<uint64_t, uint64_t>> passed_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kit
