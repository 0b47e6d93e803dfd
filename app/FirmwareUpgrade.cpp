/*
 * Follows a device's firmware upgrade, version check or disk cleaning on a worker thread, which
 * polls the device, keeps the entry's upgrade record current and has the main thread redraw the
 * list. checkDeviceFirmare starts a check (mode 14); when its end offers an upgrade,
 * handleFinishChceckUpgradeFW goes on with the same record in mode 30. Each tracking ends by
 * posting finishAutoUpgradeFWThread to the main thread, which reports and drops the record.
 * Progress fields are shared under upGradeFWLock; tasksLock_ guards the task count and the stop
 * flag. A separate task sets the device's clock.
 */
#include "app/FirmwareUpgrade.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include "app/LoginSideTasks.h"
#include "compat/Log.h"
#include "device/CGICommand.h"
#include "device/CGIQueryUtil.h"
#include "device/CGIRecords.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"

using namespace ZKV;
using namespace std::chrono_literals;

namespace app {

namespace {

using device::query::field;

// Copies at most N - 1 bytes and always terminates: 40 bytes into a char[32] keep the first 31.
// The text must not overlap the target, since memcpy is used.
template <size_t N> void storeText(char (&target)[N], std::string_view text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

// The exchange takes the descriptor out in one step, so two callers can never close the same
// number twice.
void closeField(std::atomic<int32_t>& fd) {
    const int s = fd.exchange(-1);
    if (s >= 0) ::close(s);
}

int32_t truncated(double value) {
    // NaN would pass through clamp unchanged, and converting it to an integer is undefined.
    if (!(value == value)) return 0;  // NaN
    value = std::clamp(value, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(value);
}

}  // namespace

std::shared_ptr<_tagZKV_UpGradeFW> newUpGradeFWRecord() {
    auto* record = new (std::nothrow) _tagZKV_UpGradeFW();
    if (!record) return nullptr;
    // Runs when the last holder lets go, on whichever thread that is. The record's own contents go
    // first, then the race record with its three sockets, then the record itself.
    return std::shared_ptr<_tagZKV_UpGradeFW>(record, [](_tagZKV_UpGradeFW* r) {
        freeUpGradeFWRecord(r);
        if (_tagConSocket* cs = r->pConSocket) {
            closeField(cs->localSocket);
            closeField(cs->nattSocket);
            closeField(cs->directSocket);
            delete cs;
        }
        delete r;
    });
}

// Sixteen mutexes serve all records, chosen by address; dividing by the alignment drops low bits
// that are always zero. Two records may share a mutex, so never hold the locks of two records at
// once.
std::mutex& upGradeFWLock(const _tagZKV_UpGradeFW* record) {
    static std::array<std::mutex, 16> locks;
    return locks[(reinterpret_cast<uintptr_t>(record) / alignof(_tagZKV_UpGradeFW)) % locks.size()];
}

// A copy for drawing a row, taken under the record's lock, so the caller needs neither the lock
// nor the record afterwards. Without a record, `present` keeps its default.
UpGradeFWRow upGradeFWRow(const AddrItem& item) {
    UpGradeFWRow row;
    std::shared_ptr<_tagZKV_UpGradeFW> record = item.pUpGradeFW();
    if (!record) return row;
    std::lock_guard guard(upGradeFWLock(record.get()));
    row.present = true;
    row.iProgress = record->iProgress;
    if (record->pHDDInfo) {
        row.hasHDDInfo = true;
        row.diskText = std::string(field(record->pHDDInfo->chDiskText));
    }
    return row;
}

// Works out iProgress during installation. With `half` the download percentage P fills the first
// 50 points and the installation the rest; otherwise the installation alone spans 0 to 100. The
// caller holds the record's lock.
void computeInstallProgress(_tagZKV_UpGradeFW& fw, bool half) {
    const double P = fw.iPercent, V = fw.iItemValue;
    if (fw.iTotal >= 1) {
        const int32_t T = fw.iTotal, I = fw.iIndex;
        // iIndex counts from 1; outside 1 to iTotal the old progress stays.
        if (I < 1 || I > T) return;
        // Each item gets an equal share. For item 2 of 4 at value 40, S is 25 and Q is 10: 35 in
        // full scale, or 50 + 12.5 + 5 = 67 with `half` and P at 100.
        const double S = 100.0 / T;
        const double Q = fw.iItemValue / T;
        fw.iProgress = truncated(half ? 0.5 * P + 0.5 * (I - 1) * S + 0.5 * Q : (I - 1) * S + Q);
        return;
    }
    // Without an item count, a change of item name marks a new stage worth 25 points. The first
    // name is merely remembered, so the base does not move for it. Base 25 and value 40 give 25 +
    // 10 = 35.
    if (field(fw.chLastItemName).empty()) {
        storeText(fw.chLastItemName, field(fw.chItemName));
    } else if (field(fw.chLastItemName) != field(fw.chItemName)) {
        fw.iStageBase = truncated(double(fw.iStageBase) + 25);
        storeText(fw.chLastItemName, field(fw.chItemName));
    }
    fw.iProgress = truncated(half ? 0.5 * P + 0.5 * fw.iStageBase + 0.125 * V : fw.iStageBase + 0.25 * V);
}

// Turns the device's status text into the next move of a mode 30 or 31 tracking. The results feed
// finishReport: -100 ends without an alert, -101 reports a failure. A text containing "Finish"
// ends with no result of its own, so the last request's result stands. Other texts ask for a
// redraw; null leaves the defaults.
LastFirmwareStep lastFirmwareStep(const char* status) {
    LastFirmwareStep step;
    if (!status) return step;
    const std::string_view s(status);
    if (s == "LastFirmwareAvailable" || s == "IsLastFirmware") {
        step.end = PassEnd::end;
        step.result = -100;
    } else if (s == "CheckFail" || s == "DownloadFail") {
        step.end = PassEnd::end;
        step.result = -101;
    } else if (s.find("Finish") != std::string_view::npos) {
        step.end = PassEnd::end;
    } else {
        step.redraw = true;
    }
    return step;
}

DiskCleanStep diskCleanStep(int hddStatus, const std::string& hddDetail, int hddProgress, uint16_t webServerID,
                            const _tagZKV_NVRHDDInfo* disks) {
    DiskCleanStep step;
    switch (hddStatus) {
    case 0:
    case 1: step.end = PassEnd::end; break;
    case 3: step.text = "Progress"; break;
    case 4: step.text = "Formatting"; break;
    case 5: step.text = "Scanning"; break;
    case 6:
    case 7: {
        // No text is set until the disk and a progress of at least 1 are known, so the caller
        // leaves the earlier text on display.
        if (hddDetail.empty() || hddProgress < 1) break;
        std::string name = hddDetail;
        if (webServerID == 98 && disks) {
            // Clamped to the array, so that a wrong count cannot lead the loop past its end.
            const int rows = std::clamp(disks->iCount, 0, int(std::size(disks->row)));
            for (int i = 0; i < rows; ++i) {
                if (field(disks->row[i].chID) == hddDetail) {
                    name = std::string(field(disks->row[i].chName));
                    break;
                }
            }
        }
        // Status 6 with detail "1" at 40 gives "Format HDD1 40%". For web server 98 the detail is
        // an id, replaced by the name of the matching row, or shown as it is when no row matches.
        const char* format = hddStatus == 6 ? (webServerID == 98 ? "Format %s %d%%" : "Format HDD%s %d%%")
                                            : (webServerID == 98 ? "Scan %s %d%%" : "Scan HDD%s %d%%");
        char text[256];
        std::snprintf(text, sizeof text, format, name.c_str(), hddProgress);
        step.text = text;
        break;
    }
    default: break;
    }
    return step;
}

// Decides what the user is told at the end of a tracking, without touching the screen:
// finishAutoUpgradeFWThread carries it out. Records whose bLastFirmware is not 1, and modes other
// than 14, 30 and 31, yield a report with nothing set.
FinishReport finishReport(const _tagZKV_UpGradeFW& fw) {
    FinishReport report;
    if (fw.bLastFirmware != 1) return report;
    if (fw.iUpgradeMode == 30 || fw.iUpgradeMode == 31) {
        report.clearMarks = true;
        report.clearCurLoginItem = true;
        switch (fw.iResult) {
        case 1:
            report.alert = true;
            report.messageKey = "The device firmware has been upgraded successfully and is booting.\nPlease try again later!";
            break;
        case -101:
            report.alert = true;
            report.messageKey = "Upgrade firmware failed!";
            break;
        // These two end without an alert, but the marks and the current entry are still cleared.
        case -100:
        case -1: break;
        default:
            report.alert = true;
            report.messageKey = "An exception occured... Please try later.";
            break;
        }
        return report;
    }
    if (fw.iUpgradeMode != 14) return report;
    report.endsCheck = true;
    const char* status = fw.lastFirmware.pStatus;
    if (fw.iResult == 1 && status &&
        (std::strcmp(status, "LastFirmwareAvailable") == 0 || std::strstr(status, "Download"))) {
        // Returns before clearCurLoginItem is set: handleFinishChceckUpgradeFW finds the entry
        // through the host's current login item when the user answers.
        report.offer = true;
        return report;
    }
    report.alert = true;
    report.clearCurLoginItem = true;
    if (fw.iResult != 1) {
        report.messageKey = "Failed to get information... Please try later.";
    } else if (!status) {
        // the alert without a message
    } else if (std::strcmp(status, "IsLastFirmware") == 0) {
        report.messageKey = "Your firmware version is the latest.";
        report.clearMarks = true;
    } else if (std::strcmp(status, "CheckFail") == 0) {
        report.messageKey = "Failed to check version with server... Please try later.";
    } else {
        report.messageKey = "Upgrading device firmware... Please try later.";
        report.clearMarks = true;
    }
    return report;
}

std::string autoUpgradeStatusKey(const _tagZKV_UpGradeFW* fw) {
    return fw && fw->pHDDInfo ? "Clearing device HDD... Please try later." : "Upgrading device firmware... Please try later.";
}

// Shifts the time by the offset and splits it as if it were UTC, which gives the device's local
// clock whatever zone this phone is in: second 0 with an offset of 540 minutes is 1970-01-01
// 09:00:00. tm counts years from 1900 and months from 0, hence the additions.
DeviceClock deviceClock(int64_t utcSeconds, int32_t gmtOffsetMinutes) {
    const std::time_t t = static_cast<std::time_t>(utcSeconds + int64_t(gmtOffsetMinutes) * 60);
    std::tm parts{};
    gmtime_r(&t, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

}  // namespace app

namespace {

constexpr auto kPausePart = 1s;
// The end of a tracking waits for the upgrade race's worker, whose steps are bounded (see
// ConnectRaceFW.cpp); the record is shared with the worker, so giving up is safe.
constexpr int kRaceEndPolls = 90;
constexpr auto kRedrawWait = 10s;

// Fills the block of a request of this object from the entry, as the dispatcher does, with no
// web-server id.
void fillBlock(_tagZKV_CGIInfo& block, int category, int action, const AddrItemPtr& item, DeviceSession& session) {
    app::DispatchContext context;
    context.guestAccount = session.host().guestAccount();
    // The cloud account is looked up for device kinds 1 and 2; the password that comes with it is
    // not passed on.
    if (item->deviceKind == 1 || item->deviceKind == 2) {
        std::string password;
        session.host().cloudAccount(context.cloudAccount, password);
    }
    // The block is filled more than once, so what an earlier fill left is released before being
    // overwritten.
    app::freeRequestBlock(block);
    block = _tagZKV_CGIInfo{};
    app::fillRequestBlock(block, category, action, item, nullptr, nullptr, context);
    block.wWebServerID = 0;
}

// One request on a fresh command object (a command answers one request).
int send(_tagZKV_CGIInfo& block, int category, int action, void* record, CGIEntry* entry) {
    std::unique_ptr<CGICommand> command(new (std::nothrow) CGICommand());
    // -10 stands for no memory; callers go on after 1 and treat other results as failures.
    if (!command) return -10;
    block.iCGICatagoryID = category;
    block.iCGIActionID = action;
    return command->Socket_Request(&block, record, entry);
}

struct LoginRecordDeleter {
    void operator()(_tagZKV_LOGINCGI* login) const {
        freeLoginRecord(login);
        delete login;
    }
};

}  // namespace

// A null host is replaced by a plain SideTasksHost, so host_ can be used without a check.
FirmwareUpgrade::FirmwareUpgrade(DeviceSession& session, std::shared_ptr<SideTasksHost> host,
                                 LoginSideTasks& sideTasks)
    : session_(session), host_(host ? std::move(host) : std::make_shared<SideTasksHost>()), sideTasks_(sideTasks) {}

// Tasks use this object's members, so destruction waits until the last has ended. Setting
// stopping_ and notifying cuts short their pauses and redraw waits; a request already under way
// must return first.
FirmwareUpgrade::~FirmwareUpgrade() {
    std::unique_lock lock(tasksLock_);
    stopping_ = true;
    tasksChanged_.notify_all();
    tasksChanged_.wait(lock, [&] { return tasks_ == 0; });
}

void FirmwareUpgrade::startTask(std::function<void()> fn) {
    {
        std::lock_guard guard(tasksLock_);
        // Counted before the task is handed over, so that the destructor also waits for one that
        // has not begun.
        ++tasks_;
    }
    session_.startTask([this, fn = std::move(fn)] {
        fn();
        // The lock is held through the notify: the destructor cannot see zero and destroy the
        // condition while it is still in use.
        std::lock_guard guard(tasksLock_);
        --tasks_;
        tasksChanged_.notify_all();
    });
}

// Takes tasksLock_ itself, so call it with that lock free.
bool FirmwareUpgrade::stopRequested(const AddrItem& item) const {
    if (item.deleteFlag == 1 || bCancelUpGradeFW) return true;
    std::lock_guard guard(tasksLock_);
    return stopping_;
}

// True when the full time passed, false as soon as the object is being destroyed.
bool FirmwareUpgrade::pause(compat::Nanos d) {
    std::unique_lock lock(tasksLock_);
    return !tasksChanged_.waitFor(lock, d, [&] { return stopping_; });
}

// Callable from the worker; the list itself is touched on the main thread. Must not be called with
// a record's lock held, as the redraw may need it while this waits.
void FirmwareUpgrade::redraw(const AddrItemPtr& item, bool wait) {
    // Shared with the posted block, which may run after this function has given up waiting.
    auto done = std::make_shared<bool>(false);  // under tasksLock_
    // alive_ expires with the object, so a block that runs later returns before touching `this`.
    kit::RunLoop::main().post([this, item, wait, done, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        refreshTableViewItem(item);
        if (!wait) return;
        std::lock_guard guard(tasksLock_);
        *done = true;
        tasksChanged_.notify_all();
    });
    if (!wait) return;
    // Waits for the main thread, but not for ever: a main thread that is stuck (or that is
    // destroying this object) must not hold the tracking.
    std::unique_lock lock(tasksLock_);
    if (!tasksChanged_.waitFor(lock, kRedrawWait, [&] { return *done || stopping_; }))
        vm_log_warning("??? autoUpgradeFWThread: the list was not redrawn in time");
}

void FirmwareUpgrade::startAutoUpgradeFWThread(const AddrItemPtr& item) {
    startTask([this, item] { autoUpgradeFWThread(item); });
}

// One whole tracking: set up the request block and perhaps a connection race, send the mode's
// start requests, then poll until an end, a failure or a stop. Every way out calls finish(), which
// alone leads to the clean-up on the main thread.
void FirmwareUpgrade::autoUpgradeFWThread(const AddrItemPtr& item) {
    // A holder of its own: the record stays valid here even if the main thread gives the entry
    // another one.
    std::shared_ptr<_tagZKV_UpGradeFW> record = item->pUpGradeFW();
    auto finish = [&] {
        item->fwUpgrding = false;
        kit::RunLoop::main().post([this, item, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) finishAutoUpgradeFWThread(item);
        });
    };
    std::unique_ptr<_tagZKV_CGIInfo> block(new (std::nothrow) _tagZKV_CGIInfo());
    if (!record || !block) {
        vm_log_warning("??? autoUpgradeFWThread: no upgrade record or no memory");
        finish();
        return;
    }
    std::mutex& recordLock = app::upGradeFWLock(record.get());
    const bool last = record->bLastFirmware == 1;
    const int mode = record->iUpgradeMode;
    const int category = last ? 39 : 22;

    // The start requests hand the entry to the engine when no way to the device is chosen yet;
    // it then races through the upgrade race (its record lives in the upgrade record).
    std::unique_ptr<CGIEntry> entry;
    bool raceRecord = false;
    // For an entry that already has a connection method, no race is set up and the requests go
    // without an engine entry.
    if (item->connectMethod == 0) {
        if (!record->pConSocket) record->pConSocket = new (std::nothrow) app::_tagConSocket();
        if (!record->pConSocket) {
            vm_log_warning("??? autoUpgradeFWThread: no memory for the race record");
            finish();
            return;
        }
        raceRecord = true;
        entry = session_.cgiEntry(item);
    }
    fillBlock(*block, category, 0, item, session_);
    // Mode 14 draws nothing in the list; checkDeviceFirmare has put up the activity view instead.
    if (mode != 14) redraw(item, false);

    // Start requests.
    int start = 1;
    bool downloadPhase = false;
    bool diskClean = false;
    std::unique_ptr<_tagZKV_LOGINCGI, LoginRecordDeleter> login;
    bool offerAtOnce = false;
    if (mode == 14 || mode == 30) {
        if (mode == 14) {
            // The check first reads the current status. If it contains "Download" there is
            // something to offer at once and the polling is skipped; otherwise action 14 asks for
            // a new check, whose outcome the loop awaits.
            start = send(*block, category, 0, &record->lastFirmware, entry.get());
            if (last) record->iResult = start;
            if (start == 1) {
                const char* status = record->lastFirmware.pStatus;
                if (status && std::strstr(status, "Download")) {
                    offerAtOnce = true;
                } else {
                    if (record->lastFirmware.pTime) record->lastFirmware.bCheckTime = 1;
                    start = send(*block, category, 14, nullptr, nullptr);
                }
            }
        } else {
            start = send(*block, category, 30, nullptr, entry.get());
        }
        // The second request's result replaces the first's. With offerAtOnce the first's 1 stays,
        // which finishReport needs for the offer.
        if (last && !offerAtOnce) record->iResult = start;
        downloadPhase = category == 22;
    } else if (mode == 42) {
        login.reset(new (std::nothrow) _tagZKV_LOGINCGI());
        if (!login) {
            start = -10;
        } else {
            // pHDDInfo also tells the rest of the program that this is a disk cleaning: the row
            // shows its text and autoUpgradeStatusKey picks the matching message. If it cannot be
            // allocated the tracking goes on without a text.
            std::lock_guard guard(recordLock);
            if (!record->pHDDInfo) record->pHDDInfo = new (std::nothrow) _tagZKV_NVRHDDInfo();
            if (record->pHDDInfo) app::storeText(record->pHDDInfo->chDiskText, "Progress");
        }
        diskClean = true;
    } else {
        downloadPhase = mode != 0;
    }

    int64_t startSeconds = 0;
    if (!offerAtOnce && start == 1) {
        if (mode != 14) redraw(item, false);
        // The race may have chosen a way to the device meanwhile: requests follow it.
        fillBlock(*block, category, 0, item, session_);
        // Start of the 30 s limit of a version check.
        startSeconds = std::chrono::duration_cast<std::chrono::seconds>(compat::now()).count();
    }

    int32_t previousProgress = 0;
    bool previousFailed = false;
    while (!offerAtOnce && start == 1 && !stopRequested(*item)) {
        // Request.
        int result;
        if (diskClean) {
            *login = _tagZKV_LOGINCGI{};
            login->defaultMultiStream = 3;
            login->defaultSingleStream = 3;
            // The login answer carries the disk status, detail and progress, so a cleaning is
            // followed by repeated logins.
            result = send(*block, 0, 0, login.get(), nullptr);
        } else if (category == 39) {
            result = send(*block, 39, 0, &record->lastFirmware, nullptr);
            record->iResult = result;
        } else {
            // The request works on a copy, so that the record's lock is not held during network
            // traffic and rows can still be drawn. The pointers are cleared in the copy because
            // the record goes on owning what they refer to.
            _tagZKV_UpGradeFW scratch;
            {
                std::lock_guard guard(recordLock);
                scratch = *record;
            }
            scratch.pConSocket = nullptr;
            scratch.pHDDInfo = nullptr;
            scratch.lastFirmware = {};
            result = send(*block, 22, downloadPhase ? 31 : 0, &scratch, nullptr);
            // Just the progress fields come back. iStageBase and chLastItemName, kept from pass to
            // pass by computeInstallProgress, are left alone.
            std::lock_guard guard(recordLock);
            record->iTotal = scratch.iTotal;
            record->iIndex = scratch.iIndex;
            record->iPercent = scratch.iPercent;
            record->iProgress = scratch.iProgress;
            record->iItemValue = scratch.iItemValue;
            std::memcpy(record->chItemName, scratch.chItemName, sizeof scratch.chItemName);
        }
        // The request may have taken long, so a deletion or cancel is noticed before its answer is
        // used.
        if (stopRequested(*item)) break;

        app::PassEnd end = app::PassEnd::pause;
        if (result != 1) {
            // An install or download survives one failed request and repeats it at once; a second
            // failure in a row ends the tracking. Disk cleaning and category 39 end on the first.
            if (diskClean || last || previousFailed) break;
            previousFailed = true;
            continue;
        }
        if (diskClean) {
            const app::DiskCleanStep step = app::diskCleanStep(login->hddStatus, std::string(app::field(login->chHDDDetail)),
                                                               login->hddProgress, item->webServerID, record->pHDDInfo);
            end = step.end;
            if (step.text) {
                {
                    std::lock_guard guard(recordLock);
                    if (record->pHDDInfo) app::storeText(record->pHDDInfo->chDiskText, *step.text);
                }
                if (login->hddStatus >= 3 && login->hddStatus <= 5) vm_log("chHDDNo=%s", step.text->c_str());
                redraw(item, false);
            }
        } else if (category == 39 && (mode == 30 || mode == 31)) {
            const app::LastFirmwareStep step = app::lastFirmwareStep(record->lastFirmware.pStatus);
            if (step.result) record->iResult = *step.result;
            // Waits for the redraw, so the next request does not overwrite lastFirmware before the
            // list has shown this status, unless the wait runs out.
            if (step.redraw) redraw(item, true);
            end = step.end;
        } else if (category == 39 && mode == 14) {
            // The check is over when the time has changed; iResult is then still 1 and
            // finishReport judges the status text. After more than 30 s it becomes -101, which is
            // reported as a failure to get information.
            if (record->lastFirmware.bTimeChanged == 1) {
                end = app::PassEnd::end;
            } else if (std::chrono::duration_cast<std::chrono::seconds>(compat::now()).count() - startSeconds > 30) {
                record->iResult = -101;
                end = app::PassEnd::end;
            } else {
                if (!pause(kPausePart)) break;
                // Polls again after this single second, skipping the longer pause at the end of
                // the loop.
                end = app::PassEnd::again;
            }
        } else if (category == 39) {
            end = app::PassEnd::pause;
        } else if (downloadPhase && record->iPercent == -1) {
            end = app::PassEnd::end;
        } else {
            bool changed = false;
            int32_t progress;
            {
                std::lock_guard guard(recordLock);
                // Once 100 is reached the value is left alone. Mode 0 has no download phase, so
                // the installation takes the whole scale; other modes give it the upper half.
                if (!downloadPhase && record->iProgress != 100) app::computeInstallProgress(*record, mode != 0);
                progress = record->iProgress;
                if (progress != previousProgress) {
                    previousProgress = progress;
                    // Looked at when the progress has changed: at 100 percent the download is
                    // complete and the next pass asks for the installation's state instead.
                    if (downloadPhase) downloadPhase = record->iPercent != 100;
                    changed = true;
                }
            }
            if (changed) {
                redraw(item, false);
                // Unchanged progress neither redraws nor ends the tracking; it just leads to the
                // pause.
                end = progress == 100 ? app::PassEnd::end : app::PassEnd::pause;
            }
        }

        if (end == app::PassEnd::end) break;
        if (end == app::PassEnd::again) continue;
        // Pause: two 1-s sleeps, so that a deletion is noticed within a second.
        if (stopRequested(*item)) break;
        if (!pause(kPausePart)) break;
        if (item->deleteFlag == 1 || !pause(kPausePart)) break;
        // Reached after a successful pass, so failures count again from zero.
        previousFailed = false;
    }

    // End.
    login.reset();
    app::freeRequestBlock(*block);
    block.reset();
    if (raceRecord) {
        const app::_tagConSocket* cs = record->pConSocket;
        // Up to 90 s for the race's worker to end, before the engine entry is released and the
        // finish is posted.
        for (int poll = 0; cs->bNattRun && poll < kRaceEndPolls; ++poll) compat::sleepFor(1s);
        if (cs->bNattRun) vm_log_warning("??? autoUpgradeFWThread: the upgrade's connect worker still runs");
    }
    entry.reset();
    finish();
}

// Runs on the main thread after the worker's last use of the entry. An offer leaves early and
// keeps the record; otherwise the marks, the alert and the current entry are dealt with, the
// record is dropped, and an entry deleted meanwhile is finally removed.
void FirmwareUpgrade::finishAutoUpgradeFWThread(const AddrItemPtr& item) {
    item->isUpgradeFW = 0;
    session_.closeNATTAlwaysThread(item);
    std::shared_ptr<_tagZKV_UpGradeFW> record = item->pUpGradeFW();
    if (record && record->bLastFirmware == 1) {
        const app::FinishReport report = app::finishReport(*record);
        if (report.endsCheck) {
            host_->setIsNetworkBusy(false);
            host_->hideActivityView();
        }
        if (report.offer) {
            // Copied into the record's own field, so that the version on offer outlasts later
            // changes to lastFirmware.
            if (const char* version = record->lastFirmware.pVersion) app::storeText(record->chTargetVersion, version);
            bCheckUpgradeFWAlert = true;
            // Posted rather than called, so the alert opens after this function has returned.
            kit::RunLoop::main().post([this, item, alive = std::weak_ptr<bool>(alive_)] {
                if (alive.lock()) host_->DisplayUpgradeAlert(item);
            });
            return;
        }
        if (report.clearMarks) {
            item->fwMark = 0;
            item->fwSkip = 0;
            host_->saveLoginCGIDB(item);
            host_->reloadTable();
        }
        if (report.alert)
            host_->presentAlert({}, report.messageKey.empty() ? std::string() : kit::localized(report.messageKey), {});
        if (report.clearCurLoginItem) host_->setCurLoginItem(nullptr);
    }
    // Lets go of the entry's hold; the record is freed once nobody else holds it.
    item->setPUpGradeFW(nullptr);

    if (item->deleteFlag != 1) {
        refreshTableViewItem(item);
        return;
    }
    if (host_->iViewState() == 3) host_->hideActivityView();
    if (item->isLOGODownload) return;  // the logo download's own finish removes the entry
    // The files go before the entry, whose paths are needed to find them.
    if (!item->logoFilePath().empty()) sideTasks_.removeLOGOPathFile(item);
    sideTasks_.removeFacePathFile(item);
    host_->removeAddrItem(item, true, true);
    host_->updateExportButtonStatus();
}

void FirmwareUpgrade::refreshTableViewItem(const AddrItemPtr& item) {
    // Reloading would disturb a table being edited, and in another view state the list is not
    // redrawn. An entry no longer listed needs no reload.
    if (host_->isTableEditing() || host_->iViewState() != 0) return;
    const std::vector<AddrItemPtr> list = host_->list();
    if (std::find(list.begin(), list.end(), item) != list.end()) host_->reloadTable();
}

void FirmwareUpgrade::openAutoUpgradeStatusAlert(const AddrItemPtr& item) {
    std::shared_ptr<_tagZKV_UpGradeFW> record = item->pUpGradeFW();
    host_->presentAlert({}, kit::localized(app::autoUpgradeStatusKey(record.get())), {});
}

void FirmwareUpgrade::checkDeviceFirmare(int index) {
    if (host_->addrMode() != 0) return;
    const std::vector<AddrItemPtr> list = host_->list();
    if (index < 0 || size_t(index) >= list.size() || !list[size_t(index)]) return;
    const AddrItemPtr& item = list[size_t(index)];
    // A fresh record: one still held by an earlier tracking is freed by its last holder.
    std::shared_ptr<_tagZKV_UpGradeFW> record = app::newUpGradeFWRecord();
    if (!record) return;
    // Both fields are set before the worker starts, because it reads them once at its beginning.
    // The busy mark and the activity view set below are taken down by the finish when endsCheck is
    // set.
    record->bLastFirmware = 1;
    record->iUpgradeMode = 14;
    item->setPUpGradeFW(record);
    host_->setIsNetworkBusy(true);
    host_->showActivityView(0, nullptr);
    host_->setCurLoginItem(item);
    startAutoUpgradeFWThread(item);
}

void FirmwareUpgrade::handleFinishChceckUpgradeFW(bool accepted) {
    const AddrItemPtr item = host_->curLoginItem();
    bCheckUpgradeFWAlert = false;
    if (!item) return;
    std::shared_ptr<_tagZKV_UpGradeFW> record = item->pUpGradeFW();
    if (accepted && record) {
        item->isUpgradeFW = 1;
        // The same record goes on: bLastFirmware is still 1, so the upgrade uses category 39 as
        // the check did.
        record->iUpgradeMode = 30;
        startAutoUpgradeFWThread(item);
        return;
    }
    // Declined, or the record is gone: this does the clean-up that the finish left out when it
    // made the offer.
    item->setPUpGradeFW(nullptr);
    host_->setCurLoginItem(nullptr);
}

void FirmwareUpgrade::startSyncServerTimeThread(const AddrItemPtr& item) {
    startTask([this, item] { syncServerTimeThread(item); });
}

// Asks the device for its offset from GMT, then sends it this phone's time shifted by that offset.
// If the first request fails, the device's clock is left as it is.
void FirmwareUpgrade::syncServerTimeThread(const AddrItemPtr& item) {
    std::unique_ptr<_tagZKV_CGIInfo> block(new (std::nothrow) _tagZKV_CGIInfo());
    if (!block) return;
    fillBlock(*block, 3, 26, item, session_);
    _tagSNTP sntp{};
    if (send(*block, 3, 26, &sntp, nullptr) == 1) {
        // The wall clock is needed here; the 30 s limit above uses compat::now() instead.
        const int64_t utc =
            std::chrono::duration_cast<std::chrono::seconds>(compat::clock().wallNow().time_since_epoch()).count();
        const app::DeviceClock clock = app::deviceClock(utc, sntp.gmtOffset);
        // Filled anew for the second request, since the time goes into the block's parameters,
        // which fillBlock resets.
        fillBlock(*block, 16, 1, item, session_);
        auto& t = block->parameter.time_info;
        t.year = clock.year;
        t.month = clock.month;
        t.day = clock.day;
        t.hour = clock.hour;
        t.minute = clock.minute;
        t.second = clock.second;
        send(*block, 16, 1, nullptr, nullptr);
    }
    app::freeRequestBlock(*block);
}
