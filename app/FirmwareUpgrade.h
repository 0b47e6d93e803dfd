// Tracking of a device that upgrades its firmware, is too busy for a login or cleans its disk:
// a worker polls the device and keeps a progress figure or a status text in the entry's
// firmware-upgrade record (pUpGradeFW) for the list row; a main-thread finish step reports the
// outcome and frees the record. A check mode asks the device for newer firmware and hands an
// offer to the home screen's upgrade prompt. Also the setting of a device's clock from ours.
//
// Modes (iUpgradeMode): 0 a busy device (installation progress only), 14 version check, 30
// start an upgrade and track it, 31 track an upgrade the device already runs, 42 a disk clean.
// bLastFirmware 1 drives the device through LastFirmware.cgi, 0 through Firmware.cgi.
//
// Threads: a tracking or clock-setting worker runs on the session's workers; the destructor
// stops trackings at their next pass and waits for them. The list row reads the record on the
// main thread through upGradeFWRow(), which takes the record's lock that the worker writes under.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "app/SideTasksHost.h"
#include "compat/Clock.h"
#include "device/CGIReplyRecords.h"

class LoginSideTasks;

namespace app {

// A zero-filled firmware-upgrade record whose last reference frees everything it points to:
// the last-firmware texts, the disk list and the upgrade's race record with any socket left in
// it. Starters of a tracking give the entry one (setPUpGradeFW) and set bLastFirmware,
// iUpgradeMode and, for an offer, chTargetVersion or pHDDInfo. Null when memory runs out.
std::shared_ptr<ZKV::_tagZKV_UpGradeFW> newUpGradeFWRecord();

// The lock under which the tracking writes the fields the list row shows (iProgress and the
// disk list's chDiskText). Any record, however allocated.
std::mutex& upGradeFWLock(const ZKV::_tagZKV_UpGradeFW* record);

// What the list row shows of an entry's record, read under its lock.
struct UpGradeFWRow {
    bool present = false;  // the entry has a record
    int32_t iProgress = 0;
    bool hasHDDInfo = false;
    std::string diskText;  // the disk list's chDiskText
};
UpGradeFWRow upGradeFWRow(const AddrItem& item);

// --- Pure decisions, tested as tables.

// How a pass of the tracking ends.
enum class PassEnd { pause, again, end };

// The installation progress (Firmware.cgi, "action=get&information=progress") of the record's
// reply fields: sets iProgress, and iStageBase and chLastItemName for devices that name their
// steps. `half`: the mode is not 0, so the download filled the first half of the bar.
void computeInstallProgress(ZKV::_tagZKV_UpGradeFW& fw, bool half);

// A LastFirmware status of modes 30 and 31: the pass's end and iResult (left when unchanged).
// `redraw`: the row is redrawn (waiting) before the pause.
struct LastFirmwareStep {
    PassEnd end = PassEnd::pause;
    std::optional<int32_t> result;
    bool redraw = false;
};
LastFirmwareStep lastFirmwareStep(const char* status);

// A disk-clean poll by the login reply's hddStatus: the pass's end and the row's new text.
struct DiskCleanStep {
    PassEnd end = PassEnd::pause;
    std::optional<std::string> text;  // set: the row shows it and is redrawn
};
DiskCleanStep diskCleanStep(int hddStatus, const std::string& hddDetail, int hddProgress, uint16_t webServerID,
                            const ZKV::_tagZKV_NVRHDDInfo* disks);

// What the finish step reports for a record with bLastFirmware 1. `offer`: the check found
// firmware to offer; the record stays for the prompt's answer.
struct FinishReport {
    bool alert = false;         // show an alert (its message may be empty)
    std::string messageKey;     // the localisation key of its message
    bool clearMarks = false;    // fwMark and fwSkip set to 0, saved, table reloaded
    bool offer = false;
    bool endsCheck = false;     // mode 14: isNetworkBusy cleared, activity view removed
    bool clearCurLoginItem = false;
};
FinishReport finishReport(const ZKV::_tagZKV_UpGradeFW& fw);

// The busy notice's localisation key for an entry under tracking.
std::string autoUpgradeStatusKey(const ZKV::_tagZKV_UpGradeFW* fw);

// The device's wall-clock time for the time-setting request: UTC seconds shifted by the
// device's "network.sntp.gmtoffset" minutes (east positive), broken into calendar fields.
struct DeviceClock {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
DeviceClock deviceClock(int64_t utcSeconds, int32_t gmtOffsetMinutes);

}  // namespace app

class FirmwareUpgrade {
public:
    FirmwareUpgrade(DeviceSession& session, std::shared_ptr<SideTasksHost> host, LoginSideTasks& sideTasks);
    // Stops every tracking at its next pass and waits for the workers this object started.
    ~FirmwareUpgrade();
    FirmwareUpgrade(const FirmwareUpgrade&) = delete;
    FirmwareUpgrade& operator=(const FirmwareUpgrade&) = delete;

    // Any thread: runs autoUpgradeFWThread with the entry on a worker (the detached thread).
    // The entry's record must be in place.
    void startAutoUpgradeFWThread(const AddrItemPtr& item);
    // Worker body: tracks the entry by its record's iUpgradeMode until an end, then clears
    // fwUpgrding and posts the finish step.
    void autoUpgradeFWThread(const AddrItemPtr& item);
    // Main thread: reports the outcome and frees the record (unless a check offers firmware).
    void finishAutoUpgradeFWThread(const AddrItemPtr& item);
    // Main thread: reloads the list when it shows the entry.
    void refreshTableViewItem(const AddrItemPtr& item);
    // Main thread: the "busy" notice when the user touches an entry under tracking.
    void openAutoUpgradeStatusAlert(const AddrItemPtr& item);
    // Main thread: starts the version check of the entry at `index` of the list.
    void checkDeviceFirmare(int index);
    // Main thread: the user's answer to the prompt opened by the check.
    void handleFinishChceckUpgradeFW(bool accepted);

    // Any thread: runs syncServerTimeThread with the entry on a worker.
    void startSyncServerTimeThread(const AddrItemPtr& item);
    // Worker body: sets the device's clock from ours, shifted by its time-zone offset.
    void syncServerTimeThread(const AddrItemPtr& item);

    // Set while the application runs in the background: every tracking stops at its next pass.
    std::atomic<bool> bCancelUpGradeFW{false};
    // The upgrade prompt on screen was opened by the version check.
    std::atomic<bool> bCheckUpgradeFWAlert{false};

private:
    struct Tracking;
    bool stopRequested(const AddrItem& item) const;
    // Sleeps `d` unless a stop comes first; answers false when stopped.
    bool pause(compat::Nanos d);
    void redraw(const AddrItemPtr& item, bool wait);
    void startTask(std::function<void()> fn);

    DeviceSession& session_;
    std::shared_ptr<SideTasksHost> host_;
    LoginSideTasks& sideTasks_;

    mutable std::mutex tasksLock_;
    compat::CondVar tasksChanged_;
    int tasks_ = 0;          // under tasksLock_
    bool stopping_ = false;  // under tasksLock_
    // Main-thread steps posted by workers run only while this object lives.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
