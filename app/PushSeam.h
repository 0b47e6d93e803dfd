// What the address book asks of the push registration with devices and the push server
// (cloud::PushRegistrar; the stand-in of AppServices only logs what would be removed).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppPushNotify.h"

class AddrItem;

// The login read the push-support check asks for (readLoginCGI:withWaitPlayEnd:withSaveFlag:
// withRetData: of the home screen's replies): its result, and in `pushSupported` whether the
// reply lists video push among the device's capabilities. Blocks the calling worker.
using PushLoginRead =
    std::function<int(const std::shared_ptr<AddrItem>& entry, bool waitPlayEnd, bool save, bool* pushSupported)>;

class PushRegistration {
public:
    virtual ~PushRegistration() = default;
    // unRegServerPush: switches the entry's push notifications off on the device and at the
    // push server, in the background. Main thread.
    virtual void unRegServerPush(const std::shared_ptr<AddrItem>& entry) = 0;
    // removePushNotifyDBThread: removes the device with this MAC address from the push
    // server's registration, on a worker of its own (the caller does not wait). Main thread.
    virtual void removePushNotifyDB(const std::string& mac) = 0;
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

    // --- The push switches (blocking; the home screen's switch workers call them).
    // pushNotifyRelateCGI with kind 1 (video push) or 4 (status push) switching `on` or off for
    // the entry: 1 success, else the request layer's code. Without a registration: 0.
    virtual int pushNotifyRelateCGI(int kind, AddrItem* entry, bool on) { return 0; }
    // getPushNotifySupportFromServer:withAlert:withFlag: over `read`; `verdict` (status push
    // only) receives 1 or -30. 1 supported, -8 not supported, or the read's code.
    virtual int getPushNotifySupportFromServer(const std::shared_ptr<AddrItem>& entry, int* verdict, bool on,
                                               const PushLoginRead& read) {
        return 0;
    }
    // updateServerPushNotifyThread: video push "on" again for every entry of `entries` that has
    // it on; results are not shown. Blocks the calling worker.
    virtual void updateServerPushNotifyThread(const std::vector<std::shared_ptr<AddrItem>>& entries,
                                              const PushLoginRead& read) {}
    // removePushNotifyDBThread without a MAC: the device of `notification` (its MAC, and its
    // relaying push server when it came with one) leaves the push server's table in the
    // background; `done` then runs on the worker. Main thread.
    virtual void removePushNotifyDB(const AppPushNotify& notification, std::function<void()> done) {
        if (notification.macAddr) removePushNotifyDB(*notification.macAddr);
        if (done) done();
    }
};
