/*
 * Keeps one permission status for the whole program and tells the managers' delegates about
 * changes. Managers stay registered in a locked list for their lifetime. Notices are posted to the
 * main loop, each with a share of the manager's alive_ flag, which outlives the manager and keeps
 * a late notice from touching it.
 */
#include "kit/Location.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "kit/RunLoop.h"

namespace kit {

namespace {

std::atomic<LocationAuthorization> status{LocationAuthorization::NotDetermined};
std::mutex managersLock;
std::vector<LocationManager*> managers;

}  // namespace

LocationManager::LocationManager() {
    std::lock_guard lock(managersLock);
    managers.push_back(this);
}

LocationManager::~LocationManager() {
    *alive_ = false;
    std::lock_guard lock(managersLock);
    managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
}

LocationAuthorization LocationManager::authorizationStatus() { return status.load(); }

void LocationManager::setAuthorizationStatus(LocationAuthorization s) {
    status = s;
    std::vector<std::pair<LocationManager*, std::shared_ptr<bool>>> told;
    {
        std::lock_guard lock(managersLock);
        for (LocationManager* m : managers) told.emplace_back(m, m->alive_);
    }
    // The delegate is looked up when the task runs, so one cleared meanwhile is not called.
    for (const auto& entry : told)
        RunLoop::main().post([manager = entry.first, alive = entry.second, s] {
            if (*alive && manager->delegate) manager->delegate->didChangeAuthorization(*manager, s);
        });
}

void LocationManager::requestWhenInUseAuthorization() {
    LocationAuthorization expected = LocationAuthorization::NotDetermined;
    // Succeeds only from NotDetermined, so a repeated request changes nothing; the notice goes to
    // this manager's delegate alone.
    if (!status.compare_exchange_strong(expected, LocationAuthorization::AuthorizedWhenInUse)) return;
    RunLoop::main().post([this, alive = alive_] {
        if (*alive && delegate) delegate->didChangeAuthorization(*this, LocationAuthorization::AuthorizedWhenInUse);
    });
}

}  // namespace kit
