// What the address book asks of the push registration with devices and the push server. The
// registration itself is a later part of the program; until it exists the stand-in of
// AppServices only logs what would be removed.
#pragma once

#include <memory>
#include <string>

class AddrItem;

class PushRegistration {
public:
    virtual ~PushRegistration() = default;
    // unRegServerPush: switches the entry's push notifications off on the device and at the
    // push server, in the background. Main thread.
    virtual void unRegServerPush(const std::shared_ptr<AddrItem>& entry) = 0;
    // removePushNotifyDBThread: removes the device with this MAC address from the push
    // server's registration, on a worker of its own (the caller does not wait). Main thread.
    virtual void removePushNotifyDB(const std::string& mac) = 0;
};
