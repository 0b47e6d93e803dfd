// Push registration: tells a device to push video events or status messages to this phone (or to
// stop), which channels the phone watches, removes a device from the push server's table and
// registers the notification tone there. Every request is one CGICommand on a worker thread of
// the registrar; the registrar joins its workers when it goes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/PushSeam.h"
#include "compat/Clock.h"

class AddrItem;
namespace ZKV {
struct _tagZKV_CGIInfo;
}

namespace cloud {

// The operations of pushNotifyRelateCGI.
enum PushKind : int {
    kPushWatchReport = 0,   // the channels this phone watches live (device)
    kPushVideo = 1,         // video push on or off (device)
    kPushRemoveDevice = 3,  // remove the device from the push server
    kPushStatus = 4,        // status push on or off (device)
    kPushTone = 5,          // register the notification tone (push server)
};

// The parameter of an operation: `on` and `first` (first watch report after a login) with the
// channel mask for the watch report, `on` for the switches, `mac` for the removal.
struct PushParam {
    bool on = false;
    bool first = false;
    uint32_t channel = 0;
    std::string mac;
};

// A push-server key longer than this is refused.
constexpr size_t kPushKeyMax = 32;

class PushRegistrar final : public PushRegistration {
public:
    struct Config {
        // The push server: "host" or "host:port" (port 80 when none); empty: none is set, and
        // what needs it fails with a logged reason.
        std::string pushServer;
        // The application's notifySnd setting (sound with video push); unset: on.
        std::function<bool()> soundOn;
        // The cloud account's name for entries of the cloud kinds; unset: none.
        std::function<std::string()> cloudAccount;
    };

    explicit PushRegistrar(Config config);
    // Ends the token waits and joins every worker (their requests end by their own time-outs).
    ~PushRegistrar() override;
    PushRegistrar(const PushRegistrar&) = delete;
    PushRegistrar& operator=(const PushRegistrar&) = delete;

    // --- PushRegistration (main thread)
    void unRegServerPush(const std::shared_ptr<AddrItem>& entry) override;
    void removePushNotifyDB(const std::string& mac) override;
    // Any thread: the token the platform delivered (32 bytes; other sizes are ignored).
    void deliverDeviceToken(const std::vector<uint8_t>& token) override;
    void updatePushAudio(std::function<void(int)> done) override;
    void iphoneConnect(const std::shared_ptr<AddrItem>& entry, uint16_t displayedChannels) override;
    int pushNotifyRelateCGI(int kind, AddrItem* entry, bool on) override;
    int getPushNotifySupportFromServer(const std::shared_ptr<AddrItem>& entry, int* verdict, bool on,
                                       const PushLoginRead& read) override;
    void removePushNotifyDB(const AppPushNotify& notification, std::function<void()> done) override;

    // --- The request layer. Each blocks the calling worker thread.
    // 1 success; -10 no memory; -22 no token after waiting 10 s; -23 the key exchange failed;
    // otherwise the device request's result. `sms` is the push server as "host:port" that came
    // with a notification (removal only), or null.
    int pushNotifyRelateCGI(int kind, AddrItem* entry, const PushParam& param, const char* sms = nullptr);
    // Video push "on" again for each entry that has it on (a cloud entry reached through the
    // connect race first needs a successful login read). Results are ignored.
    void updateServerPushNotifyThread(const std::vector<std::shared_ptr<AddrItem>>& entries,
                                      const PushLoginRead& read) override;
    // Switches the copy's pushes off on the device; when that fails (or for cloud kinds) the
    // device is removed from the push server instead.
    void unRegServerPushThread(AddrItem& copy);
    // The watch report for `entry` with the live view's displayed-channel mask: START once after
    // each login (resetBadgeNum 0, then set), ON afterwards.
    int iphoneConnect(AddrItem& entry, uint16_t displayedChannels);
    // The tone registration (kind 5).
    int updatePushAudio();

    // The entry copy unRegServerPush works on: only the fields the unregistration reads.
    static std::shared_ptr<AddrItem> copyForUnregister(const AddrItem& entry);

    // Starts `work` on a worker of the registrar.
    void startWorker(std::function<void()> work);

private:
    // Removal of `mac` from the push server (`server` "host:port"; empty: the configured one) on
    // a worker; `done` then runs there.
    void removeFromPushServer(const std::string& mac, const std::string& server, std::function<void()> done);
    std::optional<std::array<uint8_t, 32>> waitForToken();
    int keyExchange(ZKV::_tagZKV_CGIInfo& info);

    Config config_;
    std::mutex mutex_;
    compat::CondVar changed_;
    std::optional<std::array<uint8_t, 32>> token_;
    bool stopping_ = false;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex workersMutex_;
    std::list<Worker> workers_;
};

// The SessionID of the push server: the first 10 bytes of MD5(name + key), upper-case hex.
std::string pushSessionID(const std::string& name, const std::string& key);

// "host[:port]" split; the host ends at the first colon; no port: `defaultPort`. False when the
// host is empty or the port is not 1..65535.
bool splitServer(const std::string& server, const std::string& defaultPort, std::string& host, std::string& port);

}  // namespace cloud
