// What the device session (the connect race, the tunnel registry, the request dispatcher and
// the default-account warning) uses of the rest of the home screen, of the application
// delegate and of the neighbouring subsystems. The home screen supplies the real one; every
// operation has a harmless default so a test overrides only what it looks at.
//
// Unless a comment says otherwise, operations are called on the session's worker threads and
// must be safe there; an operation that changes screens or the database hops to the main
// thread itself and returns without waiting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AddrItem;
class CGICommand;

namespace ZKV {
struct _tagZKV_Capability;
struct _tagZKV_CGIInfo;
}  // namespace ZKV

// One result of the last LAN search (the leading fields of its SearchDeviceRecord).
struct SearchDeviceResult {
    std::string address;
    std::string mac;
    int32_t port = 0;
};

class SessionHost {
public:
    virtual ~SessionHost() = default;

    // --- The application delegate.
    // isWifiAvailable answers "on Wi-Fi".
    virtual bool isOnWifi() { return true; }
    // isNetworkAvailable answers "reachable".
    virtual bool isNetworkReachable() { return true; }
    // The application setting supportEasyDDNS: entries of the account are also tried directly.
    virtual bool supportEasyDDNS() { return true; }
    // The cloud account's name and password when both are set; otherwise both empty.
    virtual void cloudAccount(std::string& account, std::string& password) {}
    virtual std::string tokenIDStr() { return {}; }
    // The notification tone setting (pushAudioFile) that push registrations carry.
    virtual std::string pushAudioFile() { return {}; }
    // The tunnel service's guest account (name and password alike) for entries named by a
    // cloud identifier. A setting of the program, not a secret of the device.
    virtual std::string guestAccount() { return "guest"; }

    // --- The home screen.
    // The per-network cache of tunnel methods (2 peer-to-peer, 1 relay, 3 not known); setting
    // 3 removes the identifier's entry.
    virtual int getNATTNetworkType(const std::string& id) { return 3; }
    virtual void setNATTNetworkType(const std::string& id, int method) {}
    // Saves the entry's row (updateStaticDB:).
    virtual void updateStaticDB(const std::shared_ptr<AddrItem>& item) {}
    // The cloud address-book synchronisation, after a failed tunnel to an account entry.
    virtual void syncCloudAction() {}
    // The online query of an entry named by a cloud identifier (onlineUUIDCheckThread:).
    virtual void onlineUUIDCheck(const std::string& id) {}
    // handleConnectionFail: a LAN search directed at the entry's MAC address; true when it
    // stored a new loginIpAddress and loginPort. Blocks for the search.
    virtual bool handleConnectionFail(const std::shared_ptr<AddrItem>& item) { return false; }
    // The home-automation follow-up of a capability reply (handleHAWebPage:withCap:...), on the
    // request's thread.
    virtual void handleHAWebPage(const std::shared_ptr<AddrItem>& item, ZKV::_tagZKV_Capability* cap,
                                 CGICommand* command, ZKV::_tagZKV_CGIInfo* info) {}

    // --- The LAN search.
    // bSearchThreadRun: a LAN search runs now; its results are only read while none runs.
    virtual bool bSearchThreadRun() { return false; }
    virtual std::vector<SearchDeviceResult> searchResults() { return {}; }
};
