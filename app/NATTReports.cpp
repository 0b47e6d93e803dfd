/*
 * Turns the tunnel library's status and line-drop calls into stored quota figures and screen
 * actions. A C callback takes the installed instance, which picks a holder by device id and screen
 * state, runs the status rules on it and then applies the time and quota. Whatever the screens
 * must do is posted to the main run loop with its data captured, so that it outlives the library's
 * call. The two reports meet in the holder's code and remaining time: status reports write them,
 * and a later line drop reads them to choose its alert text or to decide on a disconnect.
 */
#include "app/NATTReports.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "app/AddrItem.h"
#include "app/AppCloudInfo.h"
#include "app/ErrorTexts.h"
#include "compat/Clock.h"
#include "kit/RunLoop.h"

namespace {

// Guards gReports, which library threads read while another thread may be replacing it.
std::mutex gReportsLock;
std::shared_ptr<NATTReports> gReports;

// Returns a copy of the pointer, so the lock covers only the copy and an instance replaced during
// a callback lives until that callback returns.
std::shared_ptr<NATTReports> installedReports() {
    std::lock_guard guard(gReportsLock);
    return gReports;
}

// Once a holder has code 1, 2 or 3, the step functions record no further status over it.
bool settled(int code) { return code == 1 || code == 2 || code == 3; }

// A null item counts as not tunnelled, so callers need no check of their own.
bool byTunnel(const AddrItemPtr& item) { return item && item->connectMethod == 3; }

// A remaining time of 0 stands for a reset holder and does not count by itself. With code 0, a
// remaining time of 15 is nearly out, while 16 and 0 are not.
bool nearlyOut(int code, uint64_t remaining) { return code == 1 || code == 2 || (remaining >= 1 && remaining <= 15); }

int32_t wallSeconds() {
    return static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(compat::clock().wallNow().time_since_epoch()).count());
}

// The result points into `holders`, so the vector must stay alive and unchanged while it is used.
// The first match wins; null means none.
const NATTScreens::Holder* findHolder(const std::vector<NATTScreens::Holder>& holders, const std::string& id) {
    for (const auto& h : holders)
        if (h.item && h.item->uuid() == id) return &h;
    return nullptr;
}

}  // namespace

namespace app {

// A settled or unchanged code gives an empty step, so the report goes straight on to the time
// update. In playback a new status is stored and the report ends there, without an alert.
StatusStep accountStatusStep(int code, int status, bool playbackState) {
    StatusStep step;
    if (settled(code) || code == status) return step;
    step.record = true;
    if (playbackState) {
        step.stop = true;
        return step;
    }
    // From code 0, status 3 is recorded, raises the alert and still lets the time through; status
    // 2 stops the report and leaves the code at 0.
    step.record = status != 2;
    step.stop = status == 1 || status == 2;
    step.alertOwnerQuota = status == 3;
    return step;
}

// Unlike the account rule this never asks for an alert, and a report without an account stops on
// every path.
StatusStep holderStatusStep(int code, int status, bool hasAccount) {
    StatusStep step;
    if (settled(code) || code == status) {
        step.stop = !hasAccount;
        return step;
    }
    step.record = status != 2;
    step.stop = status == 1 || status == 2 || !hasAccount;
    return step;
}

// From a current time of 0, a report of 600 is stored, shown and answered with true. A following
// 590 changes the current time only, leaving the displayed 600 and its timestamp alone.
template <class Holder> bool applyQuotaReport(Holder& h, uint64_t remainingTime, uint64_t remainingQuota, int32_t now) {
    // The first report after a reset (remaining time 0) is shown; later ones only update the
    // current time. Reports of one holder may come from several library threads at once: the
    // exchange lets exactly one of them be the first.
    bool changed = false;
    uint64_t seen = 0;
    if (remainingTime != 0 && h.currentRemainingTime.compare_exchange_strong(seen, remainingTime)) {
        h.displayRemainingTime = remainingTime;
        h.lastUpdateTime = now;
        // A failed exchange loads the current value into `seen`. For a report of 0 the exchange is
        // not tried and `seen` stays 0, hence the second test; storing that 0 makes the next
        // non-zero report a first one again.
        changed = true;
    } else if (seen != 0 || h.currentRemainingTime != 0) {
        h.currentRemainingTime = remainingTime;
    }
    if (h.currentRemainingQuota != remainingQuota) h.currentRemainingQuota = remainingQuota;
    return changed;
}

// The header only declares the template, so the holder types that other sources may use are
// instantiated here.
template bool applyQuotaReport<AppCloudInfo>(AppCloudInfo&, uint64_t, uint64_t, int32_t);
template bool applyQuotaReport<NATTQuotaState>(NATTQuotaState&, uint64_t, uint64_t, int32_t);

// Code 3, or the 0 passed when there is no cloud account, gives -59.
int lineDropErrorCode(int nattRetCode) { return nattRetCode == 1 ? -37 : nattRetCode == 2 ? -35 : -59; }

}  // namespace app

// A null `screens` is replaced by the base class with its default answers, so screens_ is never
// null. The session is kept by reference and must outlive this object.
NATTReports::NATTReports(DeviceSession& session, std::shared_ptr<NATTScreens> screens)
    : session_(session), screens_(screens ? std::move(screens) : std::make_shared<NATTScreens>()) {}

void NATTReports::runOnMain(std::function<void()> fn) { kit::RunLoop::main().post(std::move(fn)); }

// Records the status before looking at the account, so a report without an account can still
// change the code. True means a first remaining time was stored and the caller may refresh the
// info panel.
template <class Holder>
bool NATTReports::applyHolder(Holder& h, const char* account, uint64_t time, uint64_t quota, int status,
                              bool accountHolder, bool playback) {
    const bool hasAccount = account && account[0];
    const app::StatusStep step = accountHolder ? app::accountStatusStep(h.nattRetCode, status, playback)
                                               : app::holderStatusStep(h.nattRetCode, status, hasAccount);
    if (step.record) h.nattRetCode = static_cast<uint8_t>(status);
    // Tasks capture the screens pointer rather than `this`, so they can run after this object is
    // gone.
    if (step.alertOwnerQuota) runOnMain([screens = screens_] { screens->alertSelfQuota(); });
    if (step.stop || !hasAccount) return false;
    AppCloudInfo* cloud = screens_->myCloud();
    // The return above guarantees a non-null account for strcmp. The flag is only ever set here;
    // another account does not clear it.
    if (cloud && std::strcmp(account, cloud->pchAccount()) == 0) h.isOwnQuatoAccount = true;
    return app::applyQuotaReport(h, time, quota, wallSeconds());
}

int NATTReports::statusCallback(const char* account, const char* deviceId, uint64_t remainingTime,
                                uint64_t remainingQuota, int status) {
    const int state = screens_->iViewState();
    if (!screens_->isPad() && (state == 14 || state == 7)) return 0;
    const std::string id = deviceId ? deviceId : "";
    const std::string current = session_.currentNATTID();

    // The current device is matched first, on tablets too, so its report goes to the cloud account
    // and not to a tile. An empty current id matches nothing.
    if (deviceId && !current.empty() && id == current) {
        AppCloudInfo* cloud = screens_->myCloud();
        if (!cloud) return 0;
        const int play = screens_->iPlayType();
        const bool playback = state == 24 || state == 12 || (state == 11 && (play == 1 || play == 2 || play == 6));
        if (!applyHolder(*cloud, account, remainingTime, remainingQuota, status, true, playback)) return 0;
        // The view is read after the figures are stored; a null holder tells updateNATTInfo that
        // the single view is meant.
        const NATTScreens::SingleView view = screens_->singleView();
        if (view.exists && !view.multiView && view.bReadyShow && byTunnel(view.curAddrItem) &&
            !view.parentDLPlayback && view.bInfoPanelShow)
            runOnMain([screens = screens_] { screens->updateNATTInfo(nullptr); });
        return 0;
    }

    if (screens_->isPad()) {
        if (!deviceId) return 0;
        // `tile` points into this list, so the posted task captures both to keep the pointer valid
        // until it runs.
        auto tiles = std::make_shared<std::vector<NATTScreens::Holder>>(screens_->tabletTiles());
        const NATTScreens::Holder* tile = findHolder(*tiles, id);
        if (!tile || !byTunnel(tile->item) || !tile->quota) return 0;
        if (applyHolder(*tile->quota, account, remainingTime, remainingQuota, status, false, false) &&
            screens_->tabletInfoPanelShown() && tile->current)
            runOnMain([screens = screens_, tiles, tile] { screens->updateNATTInfo(tile); });
        return 0;
    }

    if (state != 1 || !deviceId) return 0;
    const NATTScreens::SingleView view = screens_->singleView();
    if (!view.exists || !view.multiView) return 0;
    auto subs = std::make_shared<std::vector<NATTScreens::Holder>>(screens_->multiViewSubItems());
    const NATTScreens::Holder* sub = findHolder(*subs, id);
    if (!sub || !byTunnel(sub->item) || !sub->quota) return 0;
    if (applyHolder(*sub->quota, account, remainingTime, remainingQuota, status, false, false) && sub->current)
        runOnMain([screens = screens_, subs, sub] { screens->updateNATTInfo(sub); });
    return 0;
}

// Session bookkeeping comes first and does not depend on the screen state. The routing then either
// ends the report or falls through to the live view.
int NATTReports::lineDropCallback(const char* deviceId) {
    const std::string id = deviceId ? deviceId : "";
    // The lists have their own lock, so the bookkeeping is done here rather than by waiting
    // for the main thread (which may itself be waiting for the library).
    if (screens_->homeScreenExists() && deviceId) session_.handleNATTLineDrop2(id);

    // The code is read and the text built on the calling thread, so the alert reflects the account
    // at the time of the drop.
    auto homeReaction = [this] {
        AppCloudInfo* cloud = screens_->myCloud();
        const int code = app::lineDropErrorCode(cloud ? cloud->nattRetCode.load() : 0);
        std::string message = app::errTOString(code, nullptr);
        runOnMain([screens = screens_, message] { screens->handleNATTLineDrop(message); });
    };

    if (screens_->isPad()) {
        if (screens_->tabletRouteLineDrop(id)) return 0;
    } else {
        const int state = screens_->iViewState();
        const int play = screens_->iPlayType();
        const std::string current = session_.currentNATTID();
        switch (state) {
        case 2:
        case 3:
        case 4:
        case 5: return 0;
        case 14:
            if (deviceId) {
                // Set before the reaction is posted, so the id is in place when the main thread
                // handles it.
                session_.setDroppedWebNATTID(id);
                homeReaction();
            }
            return 0;
        // The settings screen is told, and the break lets the live view below get the report as
        // well.
        case 7:
            runOnMain([screens = screens_] { screens->settingsOnNATTDroped(); });
            break;
        case 9:
            if (deviceId && id == current) homeReaction();
            return 0;
        case 12: homeReaction(); return 0;
        default:
            if (state == 24 || (state == 11 && (play == 1 || play == 2 || play == 6))) {
                if (deviceId && id == current && byTunnel(screens_->curLoginItem())) homeReaction();
                return 0;
            }
            break;
        }
    }
    lineDropLiveView(id);
    return 0;
}

// On a tablet any tunnelled tile is disconnected. On a phone the decision depends on how much
// allowance is left.
void NATTReports::lineDropLiveView(const std::string& id) {
    if (screens_->isPad()) {
        if (id.empty()) return;
        auto tiles = std::make_shared<std::vector<NATTScreens::Holder>>(screens_->tabletTiles());
        const NATTScreens::Holder* tile = findHolder(*tiles, id);
        if (tile && byTunnel(tile->item)) runOnMain([screens = screens_, tiles, tile] { screens->dropConnect(tile); });
        return;
    }
    const NATTScreens::SingleView view = screens_->singleView();
    if (!view.exists) return;
    if (!view.multiView) {
        const std::string current = session_.currentNATTID();
        if (current.empty() || id != current) return;
        const AddrItemPtr& item = view.curAddrItem;
        if (!item || item->isUpgradeFW || !view.bReadyShow || view.bCloseView) return;
        const int state = screens_->iViewState();
        if (view.parentDLPlayback && (view.downloadFinished || state == 12 || state == 22)) return;
        AppCloudInfo* cloud = screens_->myCloud();
        const int code = cloud ? cloud->nattRetCode.load() : 0;
        const uint64_t remaining = cloud ? cloud->currentRemainingTime.load() : 0;
        // Nearly out leads to a disconnect. With more left, say code 0 and 600 remaining, the view
        // is closed only if an extra page is open; otherwise nothing is posted.
        if (nearlyOut(code, remaining) && byTunnel(item))
            runOnMain([screens = screens_] { screens->dropConnect(nullptr); });
        else if (byTunnel(item) && view.extraPageOpen)
            runOnMain([screens = screens_] { screens->closeLiveView(); });
        return;
    }
    if (id.empty()) return;
    auto subs = std::make_shared<std::vector<NATTScreens::Holder>>(screens_->multiViewSubItems());
    const NATTScreens::Holder* sub = findHolder(*subs, id);
    if (!sub || !byTunnel(sub->item) || !sub->quota) return;
    // Sub-items use their own quota, not the account's; one with allowance left is not touched.
    if (nearlyOut(sub->quota->nattRetCode, sub->quota->currentRemainingTime))
        runOnMain([screens = screens_, subs, sub] { screens->dropConnect(sub); });
}

void installNATTReports(std::shared_ptr<NATTReports> reports) {
    std::lock_guard guard(gReportsLock);
    gReports = std::move(reports);
}

extern "C" int NATT_StatusCallback(void*, const char* account, const char* deviceId, uint64_t remainingTime,
                                   uint64_t remainingQuota, uint64_t, int status) {
    // With no instance installed the report is dropped, and the library still gets 0.
    if (auto reports = installedReports()) reports->statusCallback(account, deviceId, remainingTime, remainingQuota, status);
    return 0;
}

extern "C" int NATT_LineDropCallback(void*, const char* deviceId) {
    if (auto reports = installedReports()) reports->lineDropCallback(deviceId);
    return 0;
}
