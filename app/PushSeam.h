// What the address book asks of the push registration with devices and the push server
// (cloud::PushRegistrar; the stand-in of AppServices only logs what would be removed).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    // The same for the device of a notification (removePushNotifyDBThread: without argument),
    // at the push server that relayed it (`server` "host:port"; empty: the configured one).
    // `done` runs on the worker once the push server answered, so that the caller can end its
    // busy state.
    virtual void removePushNotifyDB(const std::string& mac, const std::string& server, std::function<void()> done) {
        removePushNotifyDB(mac);
        if (done) done();
    }
    // The device token the platform delivered (didRegisterForRemoteNotificationsWithDeviceToken),
    // which every registration carries. Any thread.
    virtual void deliverDeviceToken(const std::vector<uint8_t>& token) {}
    // iphoneConnectCGIThread: the watch report of the device the live view shows (the channels
    // of `displayedChannels`), in the background; its result is not shown. Main thread.
    virtual void iphoneConnect(const std::shared_ptr<AddrItem>& entry, uint16_t displayedChannels) {}
    // updatePushAudioThread: registers the notification tone with the push server in the
    // background; `done` gets the result (1 success) on the worker. Main thread.
    virtual void updatePushAudio(std::function<void(int)> done) {
        if (done) done(0);
    }
};
