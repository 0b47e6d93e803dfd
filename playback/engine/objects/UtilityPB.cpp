#include "playback/engine/objects/UtilityPB.h"

#include <array>

#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "playback/engine/objects/DeviceInfo.h"

namespace {

std::mutex gStateMutex;
std::unique_ptr<UtilityPB> gUtilityPB;

struct CommonState {
    bool initialised = false;
    std::shared_ptr<kit::AlertController> connectionAlert;  // main thread only
};
CommonState gCommon;

}  // namespace

// ---- UtilityPB ----

void UtilityPB::globalInit() {
    std::lock_guard lock(gStateMutex);
    if (!gUtilityPB) {
        gUtilityPB = std::make_unique<UtilityPB>();
        gUtilityPB->pbStreamLoading = false;
    }
}

void UtilityPB::globalRelease() {
    std::lock_guard lock(gStateMutex);
    gUtilityPB.reset();
}

UtilityPB& UtilityPB::shared() {
    std::lock_guard lock(gStateMutex);
    if (!gUtilityPB) gUtilityPB = std::make_unique<UtilityPB>();
    return *gUtilityPB;
}

bool UtilityPB::exists() {
    std::lock_guard lock(gStateMutex);
    return gUtilityPB != nullptr;
}

int UtilityPB::socketForConnect() {
    std::optional<int> fd = datasource ? datasource->socketForConnect() : std::nullopt;
    return fd.value_or(PBHostFallback::kSocket);
}

int UtilityPB::OEMStyle() {
    std::optional<int> style = datasource ? datasource->OEMStyle(pbTimelineSearch) : std::nullopt;
    return style.value_or(PBHostFallback::kOEMStyle);
}

std::optional<std::string> UtilityPB::loginCGIData() {
    if (!datasource) return std::nullopt;
    return datasource->loginCGIData(pbTimelineSearch).value_or(std::nullopt);
}

std::optional<std::string> UtilityPB::getSpecifiedStringForPB(int code) {
    if (!datasource) return std::nullopt;
    return datasource->getSpecifiedStringForPB(code).value_or(std::nullopt);
}

std::optional<std::string> UtilityPB::localizedAlertString(int alertID) {
    if (!datasource) return std::nullopt;
    return datasource->localizedAlertStringForPBTimelineSearch(pbTimelineSearch, alertID);
}

bool UtilityPB::isRetryForAlertID(int alertID) {
    if (!datasource) return PBHostFallback::kRetry;
    return datasource->isRetryForAlertID(alertID).value_or(PBHostFallback::kRetry);
}

bool UtilityPB::checkPlaybackViewIsUnderProcessing() {
    if (!datasource) return PBHostFallback::kUnderProcessing;
    return datasource->checkPlaybackViewIsUnderProcessing(pbTimelineSearch).value_or(PBHostFallback::kUnderProcessing);
}

PBLibraryValues& pbLibraryValues() {
    static PBLibraryValues values;
    return values;
}

// ---- UtilityCommon ----

void UtilityCommon::globalInit() { gCommon.initialised = true; }

void UtilityCommon::globalRelease() {
    globalReleaseAlertViews();
    gCommon.initialised = false;
}

std::optional<std::string> UtilityCommon::connectionAlertText(int code, const DeviceInfo* deviceInfo) {
    if (pbLibraryValues().externalAlert || !deviceInfo) return std::nullopt;
    // code -> alert id, and whether "!" follows the text
    struct Row {
        int code, alertID;
        bool bang;
    };
    static constexpr std::array<Row, 12> kRows{{{-1, kPBAlertCommandError, true},
                                                {-6, kPBAlertCommandError, true},
                                                {-8, kPBAlertNotSupported, true},
                                                {-20, kPBAlertUndefined, true},
                                                {-21, kPBAlertDeviceNotSupported, true},
                                                {-24, kPBAlertNetwork, true},
                                                {-26, kPBAlertUserLevel, true},
                                                {-4, kPBAlertVideoFormat, false},
                                                {-41, kPBAlertCheckCard, false},
                                                {-54, kPBAlertCheckCard, false},
                                                {-63, kPBAlertForbidden, false},
                                                {-2, kPBAlertWrongUser, true}}};
    UtilityPB& state = UtilityPB::shared();
    auto alertText = [&](int id) { return state.localizedAlertString(id).value_or(""); };
    if (code == -53) return kit::localized("SDCard Error") + "!";
    for (const Row& row : kRows) {
        if (row.code != code) continue;
        if (code == -2) {
            if (deviceInfo->isCloudItem) return std::nullopt;
            // The user name tells which account was refused; the password is never shown.
            return "(" + deviceInfo->username() + ")" + alertText(row.alertID) + "!";
        }
        return alertText(row.alertID) + (row.bang ? "!" : "");
    }
    return std::nullopt;
}

void UtilityCommon::showConnectionAlertView(int code, const DeviceInfo* deviceInfo) {
    std::optional<std::string> text = connectionAlertText(code, deviceInfo);
    if (!text) return;
    // Never waits for the main thread: it may itself be waiting for the record search.
    kit::runOnMain([t = *text] { showConnectAlertViewThread(t); });
}

void UtilityCommon::showConnectAlertViewThread(const std::string& text) {
    if (gCommon.connectionAlert) {
        std::shared_ptr<kit::AlertController> old = std::move(gCommon.connectionAlert);
        old->dismiss(false);
    }
    UtilityPB& state = UtilityPB::shared();
    if (state.externalAlertStatus && state.externalAlertStatus()) return;
    kit::ViewController* top = state.topViewController ? state.topViewController() : nullptr;
    if (!top) return;
    kit::ViewController* from = top;
    if (state.isPad) {
        std::optional<kit::ViewController*> root =
            state.datasource ? state.datasource->padRootViewController() : std::nullopt;
        if (!root || !*root) return;
        from = *root;
    }
    auto alert = std::make_shared<kit::AlertController>("", text);
    std::weak_ptr<kit::AlertController> weak = alert;
    alert->addAction(kit::AlertAction::create(
        state.localizedAlertString(kPBAlertOK).value_or("OK"), kit::AlertAction::Style::Default, [weak](kit::AlertAction&) {
            if (gCommon.connectionAlert == weak.lock()) gCommon.connectionAlert.reset();
            UtilityPB& s = UtilityPB::shared();
            if (!pbLibraryValues().leavePlayback || s.checkPlaybackViewIsUnderProcessing()) return;
            kit::ViewController* topNow = s.topViewController ? s.topViewController() : nullptr;
            if (kit::NavigationController* nav = topNow ? topNow->navigationController() : nullptr)
                nav->popViewController(true);
        }));
    gCommon.connectionAlert = alert;
    from->present(alert, true);
}

void UtilityCommon::globalReleaseAlertViews() {
    vm_log("globalReleaseAlertViews.....>>\n");
    if (gCommon.connectionAlert) {
        std::shared_ptr<kit::AlertController> alert = std::move(gCommon.connectionAlert);
        alert->dismiss(false);
    }
}

std::shared_ptr<kit::AlertController> UtilityCommon::connectionAlert() { return gCommon.connectionAlert; }

kit::Size UtilityCommon::pbResolutionSizeFromValue(int index) {
    static constexpr std::array<kit::Size, 7> kSizes{
        {{2592, 1944}, {2560, 2048}, {2048, 1536}, {1920, 1080}, {1280, 1024}, {1280, 720}, {800, 600}}};
    if (index < 0 || index >= int(kSizes.size())) return {0, 0};
    return kSizes[size_t(index)];
}
