// The tunnel library's two reports, relay allowance (status) and line drop, routed to the
// holder that shows the device: the cloud account for the current device, a tile of the tablet
// live panel, or a sub-item of a multi-device view. The callbacks run on the library's threads;
// the quota fields of a holder are written there (they are atomics), everything else goes to
// the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/DeviceSession.h"
#include "app/NATTQuota.h"

class AppCloudInfo;

// What the reports need of the screens (live view, tablet shell, home screen, web pages).
// Questions are asked on the library's thread; actions are called on the main thread.
class NATTScreens {
public:
    virtual ~NATTScreens() = default;

    struct Holder {
        AddrItemPtr item;          // the tile's pCurItem or the sub-item's childItem
        NATTQuotaState* quota = nullptr;  // lives as long as the screens
        bool current = false;      // the panel's single view / the live view's curSubItem
    };
    // The phone live view showing one device.
    struct SingleView {
        bool exists = false;
        bool multiView = false;  // shows a multi-device view instead
        AddrItemPtr curAddrItem;
        bool bReadyShow = false, bCloseView = false, bInfoPanelShow = false;
        bool parentDLPlayback = false;  // the home screen is in download playback
        bool downloadFinished = false;  // bDownloadPercent is 100
        bool extraPageOpen = false;     // one of the live view's extra pages is open
    };

    virtual bool isPad() const { return false; }
    virtual bool homeScreenExists() const { return true; }
    virtual int iViewState() const { return 0; }
    virtual int iPlayType() const { return 0; }
    virtual AppCloudInfo* myCloud() const { return nullptr; }
    virtual SingleView singleView() const { return {}; }
    // The home screen's curLoginItem.
    virtual AddrItemPtr curLoginItem() const { return nullptr; }
    // The tablet panel's 16 tiles, after padLogoutButtonEnable; empty when it stays disabled.
    virtual std::vector<Holder> tabletTiles() { return {}; }
    virtual bool tabletInfoPanelShown() const { return false; }
    // The multi-device view's sub-items (phone, live view in state 1).
    virtual std::vector<Holder> multiViewSubItems() { return {}; }
    // Tablet line drop, steps 2.1 to 2.3: answers true when a web page or playback took the
    // report (stop), false when the live view gets it.
    virtual bool tabletRouteLineDrop(const std::string& id) { return false; }

    // Actions, main thread.
    virtual void alertSelfQuota() {}
    virtual void updateNATTInfo(const Holder* holder) {}
    virtual void dropConnect(const Holder* holder) {}
    virtual void closeLiveView() {}
    virtual void settingsOnNATTDroped() {}
    // The home screen's reaction to a dropped tunnel; `message` is its alert text.
    virtual void handleNATTLineDrop(const std::string& message) {}
};

namespace app {

// The quota-holder rules of a status report, as plain data: what the holder records and
// whether the report goes on to the remaining-time update.
struct StatusStep {
    bool record = false;  // store the status as the holder's code
    bool stop = false;
    bool alertOwnerQuota = false;
};
// The cloud account of the current device; `playbackState` is true in the playback screens.
StatusStep accountStatusStep(int code, int status, bool playbackState);
// A tile or sub-item; `hasAccount` is whether the report names an account.
StatusStep holderStatusStep(int code, int status, bool hasAccount);
// Applies the remaining time and quota of a report; answers whether a change is to be shown.
template <class Holder>
bool applyQuotaReport(Holder& h, uint64_t remainingTime, uint64_t remainingQuota, int32_t now);
// The alert code of a line drop by the account's code: -37, -35 or -59.
int lineDropErrorCode(int nattRetCode);

}  // namespace app

// Routes the reports of one home screen. The library's callbacks reach the instance installed
// with installNATTReports.
class NATTReports {
public:
    NATTReports(DeviceSession& session, std::shared_ptr<NATTScreens> screens);

    int statusCallback(const char* account, const char* deviceId, uint64_t remainingTime, uint64_t remainingQuota,
                       int status);
    int lineDropCallback(const char* deviceId);

private:
    template <class Holder> bool applyHolder(Holder& h, const char* account, uint64_t time, uint64_t quota, int status,
                                             bool accountHolder, bool playback);
    void runOnMain(std::function<void()> fn);
    void lineDropLiveView(const std::string& id);

    DeviceSession& session_;
    std::shared_ptr<NATTScreens> screens_;
};

// The reports go to `reports` until it is replaced or cleared (null). Any thread.
void installNATTReports(std::shared_ptr<NATTReports> reports);

// The callbacks handed to the tunnel library; `user` is the application delegate. Both answer 0.
extern "C" int NATT_StatusCallback(void* user, const char* account, const char* deviceId, uint64_t remainingTime,
                                   uint64_t remainingQuota, uint64_t third, int status);
extern "C" int NATT_LineDropCallback(void* user, const char* deviceId);
