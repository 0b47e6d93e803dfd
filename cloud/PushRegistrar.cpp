/*
 * Registers and unregisters the app for push notifications, by requests to devices and to the push
 * server. Several calls start a worker thread that ends up in pushNotifyRelateCGI; there the
 * request is built, the device token awaited and the sending done. Requests to devices use the
 * entry's address and login, while those to the push server first run a key exchange that leaves a
 * session in the same request. The token and the stopping flag are shared under mutex_, the list
 * of threads under workersMutex_. Workers use the object itself, so the destructor wakes and joins
 * them.
 */
#include "cloud/PushRegistrar.h"

#include <cstring>
#include <random>

#include "app/AddrItem.h"
#include "app/AppPushNotify.h"
#include "app/ConSocket.h"
#include "compat/Log.h"
#include "compat/md5.h"
#include "device/CGICommand.h"
#include "device/CGIInfo.h"
#include "device/CGIReplyRecords.h"

namespace cloud {
namespace {

using ZKV::_tagZKV_CGIInfo;

// Failures found here, before the main request goes out; callers test for 1 as success.
// kKeyExchangeFailed is also returned for a push server address that cannot be used.
constexpr int kNoToken = -22;
constexpr int kKeyExchangeFailed = -23;
constexpr int kTokenLooks = 10;
constexpr auto kTokenLookInterval = std::chrono::seconds(1);

// Copies `text` into a fixed field when it fits with its NUL; otherwise leaves the field empty.
template <size_t N> void copyIfFits(char (&field)[N], const std::string& text) {
    // A longer text is not cut, since part of a host name or identifier would name something else.
    // The field is not written then, so it is empty only if it was zeroed before.
    if (text.size() < N) std::memcpy(field, text.c_str(), text.size() + 1);
}

// Copies at most `limit` bytes of `text` (and a NUL) into a fixed field.
template <size_t N> void copyCut(char (&field)[N], const std::string& text, size_t limit) {
    const size_t n = std::min({text.size(), limit, N - 1});
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

void copyNattMethod(const _tagZKV_CGIInfo& info, AddrItem& entry) {
    if (!info.nattMethodUpdated) return;
    entry.nattMethod = info.nattMethod;
    entry.nattUsingMethod = info.nattMethod;
}

int send(_tagZKV_CGIInfo& info, void* reply = nullptr) {
    CGICommand command;
    return command.Socket_Request(&info, reply, nullptr);
}

// The device's address: the LAN address the login learnt when the entry is reached on the LAN,
// else the address and port as entered.
void deviceAddress(const AddrItem& entry, _tagZKV_CGIInfo& info) {
    const std::string lan = entry.loginIpAddress();
    const int lanPort = entry.loginPort;
    // All four conditions must hold, or both address and port come from the entered values; the
    // two sources are not mixed. A valid LAN address with port 0 therefore falls back.
    if (entry.connectMethod == 2 && entry.isGetIPValid && !lan.empty() && lanPort > 0) {
        copyCut(info.chIPAddr, lan, sizeof info.chIPAddr - 1);
        copyCut(info.chPort, std::to_string(lanPort), sizeof info.chPort - 1);
    } else {
        copyCut(info.chIPAddr, entry.ipAddress(), sizeof info.chIPAddr - 1);
        copyCut(info.chPort, entry.port(), sizeof info.chPort - 1);
    }
    copyCut(info.chUserName, entry.userName(), sizeof info.chUserName - 1);
    copyCut(info.chPassword, entry.password(), sizeof info.chPassword - 1);
}

}  // namespace

std::string pushSessionID(const std::string& name, const std::string& key) {
    char hex[21] = {};
    md5_hex_upper((name + key).c_str(), hex, 10);
    return hex;
}

bool splitServer(const std::string& server, const std::string& defaultPort, std::string& host, std::string& port) {
    // "host:8080" gives host and 8080, "host" takes the default port, and "host:" fails on its
    // empty port. Only the first colon splits, so a second one lands in the port and is refused as
    // a non-digit.
    const size_t colon = server.find(':');
    host = server.substr(0, colon);
    port = colon == std::string::npos ? defaultPort : server.substr(colon + 1);
    if (host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // At most five digits get here, so stoi cannot overflow; 0 and 99999 are turned down by the
    // range.
    const int n = std::stoi(port);
    return n >= 1 && n <= 65535;
}

PushRegistrar::PushRegistrar(Config config) : config_(std::move(config)) {}

PushRegistrar::~PushRegistrar() {
    {
        // Set under the lock so that a thread about to wait for the token cannot miss it.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    std::lock_guard lock(workersMutex_);
    // The jobs hold a bare pointer to this object, so its members must stay until the threads have
    // ended. workersMutex_ is held meanwhile, so a job must not call startWorker at this stage.
    for (Worker& w : workers_)
        if (w.thread.joinable()) w.thread.join();
}

void PushRegistrar::deliverDeviceToken(const std::vector<uint8_t>& token) {
    // The size must match the 32 bytes copied into a request. A token of another size leaves an
    // earlier one in place.
    if (token.size() != 32) {
        vm_log_warning("??? push token of %zu bytes ignored", token.size());
        return;
    }
    {
        std::lock_guard lock(mutex_);
        token_.emplace();
        std::memcpy(token_->data(), token.data(), 32);
    }
    changed_.notify_all();
}

std::optional<std::array<uint8_t, 32>> PushRegistrar::waitForToken() {
    // deliverDeviceToken and the destructor both end a wait early; otherwise the caller is blocked
    // for about ten seconds and gets no token.
    std::unique_lock lock(mutex_);
    // A look now, then one a second, ten in all after the first.
    for (int look = 0; !token_ && !stopping_ && look < kTokenLooks; ++look)
        changed_.waitFor(lock, kTokenLookInterval, [&] { return token_ || stopping_; });
    return token_;
}

void PushRegistrar::startWorker(std::function<void()> work) {
    std::lock_guard lock(workersMutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        // Finished threads are joined on the next start, which keeps the list from growing with
        // each request. The flag is set after the job has returned, so this join hardly waits.
        if (*it->done) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(Worker{std::thread([work = std::move(work), done] {
                                  work();
                                  *done = true;
                              }),
                              done});
}

// The address and name must already be in the request, since the name is hashed into the session.
// The category and action are left at the key request's values, so the caller has to set its own
// before sending again.
int PushRegistrar::keyExchange(_tagZKV_CGIInfo& info) {
    auto& n = info.parameter.notify_info;
    info.iCGICatagoryID = 12;
    info.iCGIActionID = 0;
    char key[ZKV::kGetKeySize] = {};
    const int ret = send(info, key);
    const size_t length = strnlen(key, sizeof key);
    if (ret != 1 || length == 0) {
        vm_log_warning("??? push server gave no key (%d)", ret);
        return kKeyExchangeFailed;
    }
    if (length > kPushKeyMax) {
        // The server's key is held in 32 bytes: a longer one is no key of ours.
        vm_log_warning("??? push server key of %zu bytes refused", length);
        return kKeyExchangeFailed;
    }
    const std::string session = pushSessionID(std::string(n.name, strnlen(n.name, sizeof n.name)), key);
    copyIfFits(n.session, session);
    return 1;
}

int PushRegistrar::pushNotifyRelateCGI(int kind, AddrItem* entry, const PushParam& param, const char* sms) {
    auto holder = std::make_unique<_tagZKV_CGIInfo>();
    _tagZKV_CGIInfo& info = *holder;
    // Later code relies on these zeroes: text that does not fit leaves its field empty, and a
    // switch-off request just leaves actionSwitch alone.
    std::memset(&info, 0, sizeof info);
    auto& n = info.parameter.notify_info;

    if (entry) {
        info.connectMethod = entry->connectMethod;
        info.nattMethod = entry->nattMethod;
        info.deviceKind = entry->deviceKind;
        copyIfFits(info.chUUID, entry->uuid());
        const std::string server = entry->serverIP();
        if (!server.empty()) copyIfFits(info.chNATTServerIP, server);
        if (info.deviceKind == 3) copyIfFits(info.chCloudAccount, "guest");
        else if (info.deviceKind != 0 && config_.cloudAccount) copyIfFits(info.chCloudAccount, config_.cloudAccount());
    } else {
        info.connectMethod = 1;
    }
    if (kind == kPushWatchReport) {
        info.iCGICatagoryID = 6;
        info.iCGIActionID = 0;
    } else if (kind == kPushVideo || kind == kPushStatus) {
        info.iCGICatagoryID = 5;
        info.iCGIActionID = 10;
    }

    // This can block for about ten seconds, so the synchronous calls belong on a worker, not on
    // the main thread.
    const auto token = waitForToken();
    if (!token) {
        vm_log_warning("??? no push token: push request %d not sent", kind);
        return kNoToken;
    }
    std::memcpy(n.tokenID, token->data(), 32);

    if (kind == kPushRemoveDevice || kind == kPushTone) {
        std::string host, port;
        // Only a removal may go to the server named in sms; a tone change uses the configured
        // server even when sms is given.
        const bool fromNotification = kind == kPushRemoveDevice && sms && *sms;
        if (!splitServer(fromNotification ? sms : config_.pushServer, "80", host, port)) {
            vm_log_warning("??? no push server is set: push request %d not sent", kind);
            return kKeyExchangeFailed;
        }
        // Plain connections to the push server, whatever the entry's way to its device.
        info.connectMethod = 1;
        info.deviceKind = 0;
        copyIfFits(info.chIPAddr, host);
        copyIfFits(info.chPort, port);
        if (kind == kPushRemoveDevice) {
            n.removeNotifyDevice = fromNotification ? 1 : 0;
            copyCut(n.name, param.mac, 131);
        } else {
            // A tone change concerns no single device, so a random number serves as the name for
            // the key exchange.
            std::random_device random;
            copyIfFits(n.name, std::to_string(random()));
            n.keyKind = 1;
        }
        if (const int ret = keyExchange(info); ret != 1) return ret;
        info.iCGICatagoryID = kind == kPushRemoveDevice ? 11 : 24;
        info.iCGIActionID = 0;
        return send(info);
    }

    // Guards the dereference below: a device request needs an entry, and a kind not handled above
    // ends here.
    if (!entry || (kind != kPushWatchReport && kind != kPushVideo && kind != kPushStatus)) return -5;
    deviceAddress(*entry, info);
    n.method = entry->pushMethod;
    n.userLevelID = entry->userLevelID;
    if (kind == kPushWatchReport) {
        n.actionSwitch = param.on ? 1 : 0;
        n.resetBadgeNum = param.first ? 1 : 0;
        n.channel = static_cast<int32_t>(param.channel);
        return send(info);
    }

    copyCut(n.name, entry->name(), 128);
    if (param.on) {
        if (entry->pushMethod == 0 && (kind == kPushStatus || entry->isGuard == 0)) {
            // The device's own notification switches come first.
            _tagZKV_CGIInfo pre = info;
            // A copy keeps the preliminary category, action and command index out of the main
            // request. If this step does not give 1, the main request is not sent and that result
            // is returned.
            pre.iCGICatagoryID = 3;
            pre.iCGIActionID = kind == kPushStatus ? 28 : 9;
            if (kind == kPushVideo) pre.parameter.cmd.commandIndex = 1;
            const int ret = send(pre);
            if (ret != 1) return ret;
            copyNattMethod(pre, *entry);
        }
        n.actionSwitch = 1;
        n.sndSwitch = !config_.soundOn || config_.soundOn() ? 1 : 0;
    }
    if (kind == kPushStatus) n.alertMessage = 1;
    const int ret = send(info);
    if (ret == 1) copyNattMethod(info, *entry);
    return ret;
}

// The worker gets a separate entry, so the caller may change or drop the original at once.
std::shared_ptr<AddrItem> PushRegistrar::copyForUnregister(const AddrItem& entry) {
    auto copy = std::make_shared<AddrItem>();
    copy->setName(entry.name());
    copy->setUuid(entry.uuid());
    copy->isGetIPValid = entry.isGetIPValid.load();
    if (copy->isGetIPValid) {
        copy->setLoginIpAddress(entry.loginIpAddress());
        copy->loginPort = entry.loginPort.load();
    }
    copy->setIpAddress(entry.ipAddress());
    copy->setPort(entry.port());
    copy->setUserName(entry.userName());
    copy->setPassword(entry.password());
    copy->setMacAddress(entry.macAddress());
    if (const std::string server = entry.serverIP(); !server.empty()) copy->setServerIP(server);
    copy->deviceKind = entry.deviceKind.load();
    copy->pushMethod = entry.pushMethod.load();
    copy->connectMethod = entry.connectMethod.load();
    copy->nattMethod = entry.nattMethod.load();
    copy->pushNotify = entry.pushNotify.load();
    copy->systemNotify = entry.systemNotify.load();
    return copy;
}

void PushRegistrar::unRegServerPushThread(AddrItem& copy) {
    const bool video = copy.pushNotify != 0;
    const bool status = copy.systemNotify != 0;
    bool removeFromServer = false;
    if (copy.deviceKind == 0) {
        const PushParam off;
        bool failed = false;
        // Both switches are tried even when the first fails. If video succeeds and status fails,
        // the push server is still asked to remove the device.
        if (video && pushNotifyRelateCGI(kPushVideo, &copy, off) != 1) failed = true;
        if (status && pushNotifyRelateCGI(kPushStatus, &copy, off) != 1) failed = true;
        removeFromServer = failed;
    } else {
        // Other kinds are not contacted; a switch that was on is enough to go to the push server.
        removeFromServer = video || status;
    }
    const std::string mac = copy.macAddress();
    if (!removeFromServer || mac.empty()) return;
    PushParam removal;
    removal.mac = mac.substr(0, 31);
    const int ret = pushNotifyRelateCGI(kPushRemoveDevice, nullptr, removal);
    vm_log("unRegServerPushThread: removal from the push server %d", ret);
}

void PushRegistrar::unRegServerPush(const std::shared_ptr<AddrItem>& entry) {
    if (!entry) return;
    auto copy = copyForUnregister(*entry);
    startWorker([this, copy] { unRegServerPushThread(*copy); });
}

void PushRegistrar::removePushNotifyDB(const std::string& mac) { removeFromPushServer(mac, {}, nullptr); }

void PushRegistrar::removeFromPushServer(const std::string& mac, const std::string& server, std::function<void()> done) {
    PushParam removal;
    removal.mac = mac.substr(0, 31);
    startWorker([this, removal, server, done = std::move(done)] {
        const int ret =
            pushNotifyRelateCGI(kPushRemoveDevice, nullptr, removal, server.empty() ? nullptr : server.c_str());
        vm_log("removePushNotifyDBThread: %d", ret);
        if (done) done();
    });
}

int PushRegistrar::iphoneConnect(AddrItem& entry, uint16_t displayedChannels) {
    PushParam report;
    report.on = true;
    report.channel = displayedChannels;
    // The first report for an entry asks for a badge reset; the mark is set before sending, so
    // later reports carry first as false.
    if (entry.resetBadgeNum == 0) {
        report.first = true;
        entry.resetBadgeNum = 1;
    }
    return pushNotifyRelateCGI(kPushWatchReport, &entry, report);
}

void PushRegistrar::iphoneConnect(const std::shared_ptr<AddrItem>& entry, uint16_t displayedChannels) {
    if (!entry) return;
    startWorker([this, entry, displayedChannels] { iphoneConnect(*entry, displayedChannels); });
}

int PushRegistrar::updatePushAudio() { return pushNotifyRelateCGI(kPushTone, nullptr, PushParam{}); }

void PushRegistrar::updatePushAudio(std::function<void(int)> done) {
    startWorker([this, done = std::move(done)] {
        const int ret = updatePushAudio();
        if (done) done(ret);
    });
}

int PushRegistrar::pushNotifyRelateCGI(int kind, AddrItem* entry, bool on) {
    if (kind != kPushVideo && kind != kPushStatus) return -5;
    PushParam param;
    param.on = on;
    return pushNotifyRelateCGI(kind, entry, param);
}

int PushRegistrar::getPushNotifySupportFromServer(const std::shared_ptr<AddrItem>& entry, int* verdict, bool on,
                                                  const PushLoginRead& read) {
    if (!entry || !read) return 0;
    // The support question goes over the relay: a tunnel leg of this read must not try the
    // peer-to-peer method (the switch's completion forgets the mark again).
    if (entry->connectMethod == 0 || entry->connectMethod == 3)
        if (app::_tagConSocket* cs = entry->pConnectInfo()) cs->bForceRelay = 1;
    bool pushSupported = false;
    int ret = read(entry, true, true, &pushSupported);
    if (ret == -21) ret = 1;
    // When switching on, -64 goes back to the caller; when switching off it counts as done, with a
    // verdict of 1.
    if (ret == -64) {
        if (on) return ret;
        if (verdict) *verdict = 1;
        return 1;
    }
    if (ret != 1) return ret;
    // A caller that passes verdict asks about both kinds: support for either returns 1, and the
    // verdict tells whether system notifications are supported (1) or not (-30). Without it only
    // push support counts.
    if (verdict) {
        *verdict = entry->isSupportSystemNotify ? 1 : -30;
        return pushSupported || entry->isSupportSystemNotify ? 1 : -8;
    }
    if (!pushSupported) return -8;
    // Clears the condition that would make pushNotifyRelateCGI skip the device's own switch when
    // video push is turned on.
    entry->isGuard = 0;
    return 1;
}

void PushRegistrar::updateServerPushNotifyThread(const std::vector<std::shared_ptr<AddrItem>>& entries,
                                                 const PushLoginRead& read) {
    for (const auto& entry : entries) {
        {
            // Checked before each entry, so a shutdown need not wait for the whole list. The lock
            // is released before sending, because waitForToken takes the same mutex.
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        if (!entry || (entry->pushNotify != 1 && entry->pushNotify != 2)) continue;
        if (entry->deviceKind != 0 && entry->connectMethod == 0) {
            bool pushSupported = false;
            if (!read || read(entry, false, false, &pushSupported) != 1) continue;
        }
        PushParam on;
        on.on = true;
        const int ret = pushNotifyRelateCGI(kPushVideo, entry.get(), on);
        vm_log("updateServerPushNotifyThread: %s %d", entry->name().c_str(), ret);
    }
}

void PushRegistrar::removePushNotifyDB(const AppPushNotify& notification, std::function<void()> done) {
    // The push server that relayed the notification, when it named itself.
    std::string server;
    // Put together in the form splitServer takes apart, such as "host:8080". When the notification
    // names no server the text stays empty and the configured one is used.
    if (notification.smsServer && !notification.smsServer->empty())
        server = notification.smsServer->substr(0, 127) + ":" + std::to_string(notification.smsPort);
    removeFromPushServer(notification.macAddr.value_or(""), server, std::move(done));
}

}  // namespace cloud
