// Online status and device pictures of the home screen's rows.
//
// Entries named by a cloud identifier (kind 3) are asked about all at once through the
// device-status service; entries added by address (kind 0) are checked one by one by a login
// request on the session's workers, at most kMaxAddressChecks at a time. Every change of an
// entry, database write and reload happens on the main thread: the workers and the URL
// session's completion only hand their findings over.
#include "ui/home/AddressbookViewController.h"

#include <algorithm>

#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "device/CGICommand.h"
#include "device/CGIRecords.h"
#include "device/CGIParseUtil.h"
#include "ui/home/DevicePictures.h"
#include "ui/home/OnlineStatus.h"

namespace {
constexpr uint16_t kCheckRunning = 256;  // cgiAction while an address check of the entry runs
}

kit::Image AddressbookViewController::getImageFromDevice(const AddrItem& entry) {
    return kit::Image::named(devicePictureName(devicePictureFacts(entry)));
}

// --- Requests

void AddressbookViewController::syncDeviceOnlineStatus(int) {
    vm_log("AddressbookViewController: syncDeviceOnlineStatus");
    std::string ids;
    for (const auto& e : store_->list) {
        if (e->deviceKind != 3) continue;
        if (!ids.empty()) ids += ',';
        ids += e->ipAddress();
    }
    if (!ids.empty() && !bSyncUUIDStatus) onlineUUIDCheckThread(ids);
}

void AddressbookViewController::syncDeviceOnlineWith(const std::shared_ptr<AddrItem>& item) {
    if (!item) return;
    if (item->deviceKind == 3) {
        onlineUUIDCheckThread(item->ipAddress());
    } else if (item->deviceKind == 0) {
        if (item->cgiAction == kCheckRunning) return;  // its check is queued or runs
        item->cgiAction = kCheckRunning;
        bSyncNormalStatus = true;
        addressChecks_.push_back(item);
        startAddressChecks();
    }
}

void AddressbookViewController::onlineUUIDCheck(const std::string& id) {
    onMain([this, id] { onlineUUIDCheckThread(id); });
}

kit::URLSession& AddressbookViewController::statusSession() {
    if (!statusSession_) {
        kit::URLSessionConfiguration config;
        config.caFile = delegate_.config().cloudCAFile;
        config.maximumResponseBytes = size_t(4) << 20;
        statusSession_ = std::make_unique<kit::URLSession>(config);
    }
    return *statusSession_;
}

void AddressbookViewController::onlineUUIDCheckThread(const std::string& ids) {
    const std::string& host = delegate_.config().deviceStatusHost;
    if (host.empty()) return;  // no device-status service set: the flags stay as stored
    if (bSyncUUIDStatus) {
        // One request at a time; what is asked meanwhile goes out after it.
        for (std::string& id : home::splitIdentifiers(ids))
            if (std::find(pendingUUIDs_.begin(), pendingUUIDs_.end(), id) == pendingUUIDs_.end())
                pendingUUIDs_.push_back(std::move(id));
        return;
    }
    const std::vector<std::string> list = home::splitIdentifiers(ids);
    if (list.empty()) return;
    bSyncUUIDStatus = true;
    vm_log("onlineUUIDCheckThread:%s", ids.c_str());
    kit::URLRequest request;
    request.url = home::uuidStatusURL(host, list);
    // The session is destroyed (waiting for this completion) before the rest of the screen.
    auto task = statusSession().dataTask(std::move(request), [this, alive = alive_](const kit::URLResult& result) {
        if (*alive) onMain([this, result] { applyUUIDStatus(result); });
    });
    task->resume();
}

// --- The status reply (main thread)

void AddressbookViewController::applyUUIDStatus(const kit::URLResult& result) {
    if (result.error) {
        vm_log_warning("???onlineUUIDCheckThread: %s", result.error.message.c_str());
    } else if (result.response.statusCode != 200) {
        vm_log_warning("???onlineUUIDCheckThread: status %ld", result.response.statusCode);
    } else {
        const AddrItemList& list = store_->list;
        for (const auto& e : list)
            if (e->deviceKind == 3) e->setServerIP({});
        vm_log("onlineUUIDCheckThread: didReceiveData:%s", result.data.c_str());

        const bool searchIdle = !bSearchThreadRun();
        const std::vector<SearchDeviceResult> lan = searchIdle ? searchResults() : std::vector<SearchDeviceResult>{};
        const bool lanUsable = searchIdle && !lan.empty();
        std::vector<std::shared_ptr<AddrItem>> candidates;
        bool reload = false;
        for (const home::UUIDStatusLine& line : home::parseUUIDStatusReply(result.data)) {
            for (const auto& e : list) {
                if (e->deviceKind != 3 || e->ipAddress() != line.id) continue;
                if (line.online != e->isOnline) {
                    e->isOnline = line.online;
                    if (line.online != 0 || e->macAddress().empty() || !lanUsable) {
                        reload = true;
                        store_->updateItemStatusDB(*e, false, false);
                    } else if (std::find(candidates.begin(), candidates.end(), e) == candidates.end()) {
                        candidates.push_back(e);
                    }
                }
                if (line.server && e->serverIP() != *line.server) {
                    e->setServerIP(*line.server);
                    store_->updateStaticDB(*e);
                    removeNATTFromDic(e->ipAddress());
                }
            }
        }
        // An offline device that the last LAN search found by its MAC gets that address and is
        // not written offline.
        for (const auto& e : list) {
            if (e->deviceKind != 3 || e->isOnline != 0) continue;
            const std::string mac = e->macAddress();
            if (!mac.empty() && lanUsable) {
                for (const SearchDeviceResult& r : lan) {
                    if (!device::equalsNoCase(r.mac, mac)) continue;
                    if (e->loginIpAddress() != r.address) e->setLoginIpAddress(r.address);
                    if (e->loginPort != r.port) e->loginPort = r.port;
                    e->isGetIPValid = true;
                    break;
                }
                if (e->isGetIPValid) std::erase(candidates, e);
            }
            if (std::find(candidates.begin(), candidates.end(), e) != candidates.end()) {
                reload = true;
                store_->updateItemStatusDB(*e, false, false);
                std::erase(candidates, e);
            }
        }
        if (reload) reloadTable();
    }
    bSyncUUIDStatus = false;
    if (!pendingUUIDs_.empty()) {
        std::string ids;
        for (const std::string& id : pendingUUIDs_) ids += (ids.empty() ? "" : ",") + id;
        pendingUUIDs_.clear();
        onlineUUIDCheckThread(ids);
    }
    syncOnlineActionEnd();
}

// --- Address checks

void AddressbookViewController::startAddressChecks() {
    while (addressChecksRunning_ < kMaxAddressChecks && !addressChecks_.empty()) {
        std::shared_ptr<AddrItem> item = std::move(addressChecks_.front());
        addressChecks_.pop_front();
        ++addressChecksRunning_;
        // The session waits for its workers when it is destroyed, after alive_ went false.
        DeviceSession& session = *session_;
        session.startTask([this, &session, item, alive = alive_] {
            if (*alive) onlineCheckThread(session, item);
        });
    }
}

// Session worker: asks the device, then hands what it found to the main thread.
void AddressbookViewController::onlineCheckThread(DeviceSession& session, const std::shared_ptr<AddrItem>& item) {
    home::AddressCheckOutcome outcome;
    if (item->deleteFlag != 1) {
        bool devicePath = true;
        const uint16_t family = item->webServerID;
        if (item->deviceKind == 0 && (family == 0 || family == 65533)) {
            const bool encrypted = !item->userEncrypt().empty();
            const auto entry = session.cgiEntry(item);
            const int r = CGICommand::httpRequestForKorvelLiteBlock(entry.get(), encrypted ? 0 : 42, {});
            const home::LiteCheck lite = home::liteCheckOutcome(r, item->isOnline != 0, family);
            outcome = lite.outcome;
            devicePath = lite.tryDevicePath;
        }
        if (devicePath) {
            ZKV::_tagZKV_LOGINCGI login{};
            const int r = session.normalCGIRequest(0, 0, item, nullptr, &login);
            session.closeNATTDirect(item);
            home::deviceCheckOutcome(r, login.bRecorder, outcome);
            ZKV::freeLoginRecord(&login);
        }
    }
    onMain([this, item, outcome] { finishOnlineCheck(item, outcome); });
}

void AddressbookViewController::finishOnlineCheck(const std::shared_ptr<AddrItem>& item,
                                                  const home::AddressCheckOutcome& outcome) {
    if (addressChecksRunning_ > 0) --addressChecksRunning_;
    if (item->deleteFlag != 1) {
        bool changed = false;
        if (outcome.isOnline && *outcome.isOnline != item->isOnline) item->isOnline = *outcome.isOnline, changed = true;
        if (outcome.webServerID && *outcome.webServerID != item->webServerID)
            item->webServerID = *outcome.webServerID, changed = true;
        if (outcome.isDVRServer && *outcome.isDVRServer != item->isDVRServer)
            item->isDVRServer = *outcome.isDVRServer, changed = true;
        if (changed) store_->updateItemStatusDB(*item, true, false);
    }
    if (item->cgiAction == kCheckRunning) item->cgiAction = 0;
    if (item->deleteFlag == 1) endOnlineCheckThread(item);
    startAddressChecks();
    syncOnlineActionEnd();
}

void AddressbookViewController::endOnlineCheckThread(const std::shared_ptr<AddrItem>& item) {
    if (item->deleteFlag != 1) return;
    if (iViewState() == 3) removeActivityView();
    removeAddrItem(item, true, true);
}

bool AddressbookViewController::checkSyncOnlineActionEnd(int flag) {
    if (bSyncUUIDStatus) return false;
    for (const auto& e : store_->list)
        if (e->cgiAction == kCheckRunning) return false;
    bSyncNormalStatus = false;
    if (!flag) return true;
    reloadTable();
    PullToRefreshControl* control = pullToRefreshManager();
    const bool syncing = delegate_.myCloud && delegate_.myCloud->syncProcess;
    if (control && control->isRefreshLoading() && !syncing && armSyncThreadCount() < 1)
        control->tableViewReloadFinishedAnimated(true);
    return true;
}
