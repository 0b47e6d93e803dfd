// The firmware-upgrade race: while a device upgrades, its stored address may stop answering
// (the request engine tries that one itself), so one worker looks for the device's LAN address
// by MAC and, failing that, opens the tunnel. The race record is the upgrade record's own
// pConSocket; the worker keeps the record alive, so a waiter that gives up (or a finish step
// that frees the record) never leaves the worker writing into freed memory.
//
// Hand-off: bNattRun is set by the starter and cleared by the worker's finish step, which runs
// at the end of the worker itself (not on the main thread) so that a busy main thread never
// holds up an upgrade's request. Socket fields are taken with an atomic exchange.
#include <unistd.h>

#include <chrono>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "compat/Log.h"
#include "device/CGIReplyRecords.h"
#include "live/client/live_socket.h"

namespace {

// The waiter polls once a second; the worker's steps are bounded (a directed LAN search, a
// 10 s connect, a tunnel connect of at most 58 s), so 90 polls cover them with room to spare.
constexpr auto kAutoFWPoll = std::chrono::seconds(1);
constexpr int kAutoFWWaitPolls = 90;

void closeField(std::atomic<int32_t>& field) {
    int fd = field.exchange(-1);
    if (fd >= 0) ::close(fd);
}

bool stillUpgrading(const AddrItem& item) { return item.deleteFlag == 0 && item.isUpgradeFW == 1; }

}  // namespace

bool DeviceSession::createSocketForAutoFWWithThread(const AddrItemPtr& item) {
    if (!stillUpgrading(*item)) return false;
    std::shared_ptr<ZKV::_tagZKV_UpGradeFW> record = item->pUpGradeFW();
    if (!record || !record->pConSocket) return false;
    app::_tagConSocket* cs = record->pConSocket;
    // One worker per record: a second start while the first still runs would share its fields.
    if (cs->bNattRun) return false;
    closeField(cs->nattSocket);
    closeField(cs->localSocket);
    closeField(cs->directSocket);
    cs->bNattRun = 1;
    cs->bLocalRun = 0;
    cs->bDirectRun = 0;
    startWorker([this, item, record] { autoFWWorker(item, record); });
    return true;
}

void DeviceSession::autoFWWorker(const AddrItemPtr& item, std::shared_ptr<ZKV::_tagZKV_UpGradeFW> record) {
    app::_tagConSocket* cs = record->pConSocket;
    if (stillUpgrading(*item)) {
        cs->localSocket = -1;
        if (host_->handleConnectionFail(item)) {
            std::string lan = item->loginIpAddress();
            if (lan.size() > 63) lan.resize(63);
            cs->localSocket = live_setupSocket(lan.c_str(), item->loginPort);
        }
        if (cs->localSocket < 0 && stillUpgrading(*item) && item->deviceKind != 0 && item->connectMethod == 0) {
            cs->nattKind = 0;
            cs->nattSocket = -1;
            int sock = -1;
            const bool connected = connectToNATTAction(item, &sock);
            cs->nattResult = connected ? 1 : 0;
            cs->nattSocket = connected ? sock : -1;
            if (!connected && sock >= 0) ::close(sock);
        }
    }

    // finishCreateSocketForAutoFWThread. An entry that stopped upgrading meanwhile has nobody
    // left to take a socket: what the worker got is closed too.
    const bool upgrading = stillUpgrading(*item);
    if (!upgrading || item->connectMethod == 1) {
        if (cs->localSocket >= 0) {
            closeField(cs->localSocket);
        } else if (cs->nattResult != 0 && cs->nattSocket >= 0) {
            closeField(cs->nattSocket);
            closeNATTAlwaysThread(item);
        }
    }
    cs->bNattRun = 0;
    notifyRace();
}

int DeviceSession::waitAutoFWSocket(const AddrItemPtr& item) {
    if (!stillUpgrading(*item)) return -1;
    std::shared_ptr<ZKV::_tagZKV_UpGradeFW> record = item->pUpGradeFW();
    if (!record || !record->pConSocket) return -1;
    app::_tagConSocket* cs = record->pConSocket;

    if (item->connectMethod == 1) {
        // The caller has its direct socket: what an ended worker left is not needed.
        if (!cs->bNattRun) {
            if (cs->localSocket >= 0) {
                closeField(cs->localSocket);
            } else if (cs->nattResult != 0 && cs->nattSocket >= 0) {
                closeField(cs->nattSocket);
                closeNATTDirect(item);
            }
        }
        return -1;
    }

    for (int poll = 0;; ++poll) {
        const uint64_t epoch = raceEpoch();
        if (!cs->bNattRun) break;
        if (poll == kAutoFWWaitPolls) {
            vm_log_warning("??? waitAutoFWSocket: the upgrade's connect worker still runs after %d s",
                           kAutoFWWaitPolls);
            return -1;
        }
        waitRaceChange(epoch, kAutoFWPoll);
    }
    int fd = cs->localSocket.exchange(-1);
    if (fd >= 0) {
        item->connectMethod = 2;
        return fd;
    }
    if (cs->nattResult != 0) {
        fd = cs->nattSocket.exchange(-1);
        if (fd >= 0) {
            item->connectMethod = 3;
            return fd;
        }
    }
    return -1;
}
