// The application-wide services the delegate starts and calls during launch and the
// lifecycle: the activity overlay, the network status, the notification tone, the version
// check and the photo library. Each is its own small interface so that its real
// implementation replaces the stand-in without touching the launch code.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/PhotoLibraryManager.h"

class ActivityIndicator {
public:
    virtual ~ActivityIndicator() = default;
    // Main thread.
    virtual void hideActivityView() = 0;
    // Main thread; `style` as the home screen's activity view takes it.
    virtual void showActivityView(int style) {}
};

class NetworkStatusService {
public:
    virtual ~NetworkStatusService() = default;
    // Main thread. Observes the reachability change notice, creates the monitor of the internet
    // connection, starts its notices and reads the status once.
    virtual void initNetworkDetect() = 0;
    // Main thread, 0.2 s after a return to the foreground.
    virtual void updateSSIDWhenActive() = 0;
    // Main thread.
    virtual bool isCloudAvailable() = 0;
    // isNetworkAvailable, any thread: 0 reachable (also before the monitor exists), 1 not
    // reachable, 2 reachable once a connection is brought up (NetworkAvailability's codes).
    virtual int isNetworkAvailable() { return 0; }
    // Main thread, on entering the background: a cellular-data warning already shown is not
    // shown again.
    virtual void cancelCellularAlertIfShown() = 0;
    // Main thread, at launch and on becoming active: the network change has been seen.
    virtual void clearNetworkChanged() = 0;
    // Main thread. The name of the network joined (none off Wi-Fi or without a monitor).
    virtual std::optional<std::string> networkSSID() { return std::nullopt; }
    // Main thread. Reads the network's name again, without reporting a change.
    virtual void updateNetworkSSID() {}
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
    // The store page of the version on offer; empty when none. Any thread.
    virtual std::string updateURL() const { return {}; }
};

class PhotoLibraryAccess {
public:
    virtual ~PhotoLibraryAccess() = default;
    // Asks for the photo library's authorisation, recording the request and the answer in
    // `flags` (the delegate's, which outlive the request). Main thread.
    virtual void requestAuth(PhotoAccessFlags& flags) = 0;
};
