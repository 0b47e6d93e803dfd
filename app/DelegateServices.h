// The application-wide services the delegate starts and calls during launch and the
// lifecycle: the activity overlay, the network status, the notification tone, the version
// check and the photo library. Each is its own small interface so that its real
// implementation replaces the stand-in without touching the launch code.
#pragma once

#include <functional>
#include <string>

class ActivityIndicator {
public:
    virtual ~ActivityIndicator() = default;
    // Main thread.
    virtual void hideActivityView() = 0;
};

class NetworkStatus {
public:
    virtual ~NetworkStatus() = default;
    // Main thread. Creates the reachability monitor, starts its change notices and reads the
    // status once.
    virtual void initNetworkDetect() = 0;
    // Main thread, on each change notice.
    virtual void reachabilityChanged() = 0;
    // Main thread, 0.2 s after a return to the foreground.
    virtual void updateSSIDWhenActive() = 0;
    // Any thread.
    virtual bool isCloudAvailable() const = 0;
};

class NotificationSound {
public:
    virtual ~NotificationSound() = default;
    virtual void vibrate() = 0;
    // Plays the named tone of the program's resources; `finished` runs once when it has played.
    // Answers false when the tone cannot be made into a sound.
    virtual bool play(const std::string& resourceName, std::function<void()> finished) = 0;
};

class VersionCheck {
public:
    virtual ~VersionCheck() = default;
    // Starts the store's version lookup on a thread of its own. Main thread.
    virtual void requestForVersion() = 0;
};

class PhotoLibraryAccess {
public:
    virtual ~PhotoLibraryAccess() = default;
    // Asks for the photo library's authorisation. Main thread.
    virtual void requestAuth() = 0;
};
