// Location services, as far as the program needs them: the user's permission, which on a phone
// gates reading the Wi-Fi network's name. There is no position on this system: location updates
// never come. The permission is kept for the run; setAuthorizationStatus() stands in for the
// system's settings page.
#pragma once

#include <memory>

namespace kit {

enum class LocationAuthorization : int {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    AuthorizedAlways = 3,
    AuthorizedWhenInUse = 4,
};

class LocationManager {
public:
    // Main thread.
    struct Delegate {
        virtual ~Delegate() = default;
        virtual void didChangeAuthorization(LocationManager&, LocationAuthorization) {}
    };

    LocationManager();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    // Any thread.
    static LocationAuthorization authorizationStatus();
    // Main thread. Records another status; every manager's delegate is told on the next turn of
    // the main loop.
    static void setAuthorizationStatus(LocationAuthorization status);

    // Main thread. While not determined, the permission is granted for use while the program
    // is in use (there is no one to ask) and the delegate told on the next turn of the main
    // loop; otherwise the recorded status stands and nothing is told.
    void requestWhenInUseAuthorization();

    // Not owned.
    Delegate* delegate = nullptr;

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kit
