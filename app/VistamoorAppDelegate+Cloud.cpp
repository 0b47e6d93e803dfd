// The application delegate's device records in the cloud record store: the cloud list, its
// fetch, and the upload and deletion of one entry.
#include "app/AddrItem.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"

namespace {

// The activity view's styles: fetching the list, and an upload or deletion.
constexpr int kCloudFetchActivity = 10;
constexpr int kCloudSyncActivity = 12;

}  // namespace

void VistamoorAppDelegate::fetchCloudData(bool quiet) {
    if (!quiet) services_.activity->showActivityView(kCloudFetchActivity);
    std::weak_ptr<int> alive = alive_;
    services_.cloudRecords->fetchDevices(
        [this, alive, quiet](std::optional<CloudRecordStorage::Entries> entries, const std::string& error) {
            if (!alive.lock()) return;
            if (!quiet) services_.activity->hideActivityView();
            if (!error.empty()) {
                vm_log("fetchCloudData: %s", error.c_str());
                return;
            }
            if (entries && !entries->empty())
                iCloudDevices = std::move(*entries);
            else
                iCloudDevices.reset();
            if (!quiet)
                if (auto view = cloudManagerView.lock()) view->reloadCloudDevices();
        });
}

int VistamoorAppDelegate::checkDeviceInCloud(const std::string& uuid) const {
    if (!isICloudValid || !iCloudDevices) return -1;
    for (size_t i = 0; i < iCloudDevices->size(); ++i)
        if ((*iCloudDevices)[i] && (*iCloudDevices)[i]->uuid() == uuid) return int(i);
    return -1;
}

namespace {

// The result goes to the list screen, which hides the activity view; without one the view is
// hidden here, so it cannot stay up for good.
void reportCloudSync(const std::weak_ptr<CloudRecordsView>& view, ActivityIndicator& activity, bool ok) {
    if (auto v = view.lock())
        v->showiCloudSyncResult(ok);
    else
        activity.hideActivityView();
}

}  // namespace

void VistamoorAppDelegate::writeDeviceToiCloud(const std::shared_ptr<AddrItem>& entry) {
    if (!entry) return;
    services_.activity->showActivityView(kCloudSyncActivity);
    std::weak_ptr<int> alive = alive_;
    services_.cloudRecords->writeDevice(*entry, [this, alive](const std::string& error) {
        if (!alive.lock()) return;
        if (!error.empty()) vm_log("writeDeviceToiCloud: %s", error.c_str());
        reportCloudSync(cloudManagerView, *services_.activity, error.empty());
    });
}

void VistamoorAppDelegate::removeDeviceFromiCloud(const std::shared_ptr<AddrItem>& entry) {
    if (!entry) return;
    services_.activity->showActivityView(kCloudSyncActivity);
    std::weak_ptr<int> alive = alive_;
    const std::string uuid = entry->uuid();
    services_.cloudRecords->removeDevice(uuid, [this, alive, uuid](const std::string& error) {
        if (!alive.lock()) return;
        if (!error.empty()) {
            vm_log("removeDeviceFromiCloud: %s", error.c_str());
        } else if (const int index = checkDeviceInCloud(uuid); index >= 0) {
            iCloudDevices->erase(iCloudDevices->begin() + index);
        }
        reportCloudSync(cloudManagerView, *services_.activity, error.empty());
    });
}
