// The script bridge's defaults of the web-page screen's host: the running program, reached
// through its application delegate.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>

#include "app/AppPushNotify.h"
#include "app/DelegateServices.h"
#include "app/SearchDeviceRecord.h"
#include "app/SnapshotLoop.h"
#include "app/VistamoorAppDelegate.h"
#include "cloud/BrowserHost.h"
#include "kit/Application.h"
#include "kit/NavigationController.h"
#include "kit/Reachability.h"
#include "kit/ViewController.h"

namespace cloud {

namespace {
constexpr int32_t kHomeStateWizardDevice = 15;
}

// False stands both for a failed write and for a missing delegate.
bool BrowserHost::writeCloudConfig() {
    auto* app = appDelegate();
    return app && app->writeAppConfig(1, true);
}

// The network service may be absent even with a delegate, so both are tested before it is asked.
bool BrowserHost::isCloudAvailable() {
    auto* app = appDelegate();
    return app && app->services().network && app->services().network->isCloudAvailable();
}

bool BrowserHost::isPad() {
    auto* app = appDelegate();
    return app && app->isPadModel;
}

// Without a delegate or a home screen the request is dropped and the caller is not told.
void BrowserHost::syncWithNewAccount(bool withActivity) {
    if (auto* app = appDelegate())
        if (auto home = app->addrView()) home->syncWithNewAccount(withActivity);
}

void BrowserHost::continueWithSetupDevice(const SearchDeviceRecord& record) {
    auto* app = appDelegate();
    auto home = app ? app->addrView() : nullptr;
    if (!home) return;
    // The record is stored before the view state changes, so it is already in place for whatever
    // the new state sets off.
    home->setPSearchInfo(record);
    home->setIViewState(kHomeStateWizardDevice);
}

void BrowserHost::doCloudAction(int action) {
    if (auto* app = appDelegate(); app && app->services().cloudEngine)
        app->services().cloudEngine->doCloudAction(action, false);
}

void BrowserHost::startSnapshot(std::weak_ptr<app::WebPageSnapshotLink> page, const std::string& description) {
    auto* app = appDelegate();
    if (!app) return;
    // The page is registered before the loop starts, so that the first picture already has a
    // listener. The link is weak and does not keep a closed screen alive.
    app->setWebPageScreen(std::move(page));
    app->startSnapshot(description);
}

bool BrowserHost::isSnapshotRunning() {
    auto* app = appDelegate();
    return app && app->isSnapshotThreadRun;
}

// An empty name also stands for a missing delegate; the screen's updateSnapshotImage() then shows
// nothing.
std::string BrowserHost::snapshotFile() {
    auto* app = appDelegate();
    return app ? app->snapshotFile : std::string();
}

std::string BrowserHost::snapshotFolder() {
    auto* app = appDelegate();
    return app ? app->snapshotFolder : std::string();
}

void BrowserHost::openQRCodeScanner(const std::shared_ptr<kit::ViewController>& requester) {
    // The camera permission is known at once here: the delegate reports a denied one through
    // the home screen and opens nothing.
    if (auto* app = appDelegate()) app->displayQRCodeScanView(requester, false);
}

// The requester may be null, since scanViewRemoved() passes a locked weak pointer. The bar is then
// left alone, but the delegate's scanner reference and in-use mark are still cleared.
void BrowserHost::qrCodeScannerClosed(const std::shared_ptr<kit::ViewController>& requester) {
    if (requester) {
        if (auto* nav = requester->navigationController()) nav->setNavigationBarHidden(false, false);
        requester->setNeedsStatusBarAppearanceUpdate();
    }
    auto* app = appDelegate();
    if (!app) return;
    app->setScanViewCtrl({});
    app->isQRCodeScanUse = false;
}

// Goes through the shared application object and not the delegate. Without one the call simply
// returns, so callers must not count on the program having ended.
void BrowserHost::exitProcess(int status) {
    if (auto* app = kit::Application::shared()) app->exitProcess(status);
}

// ---- (setup)

void BrowserHost::setIsNetworkBusy(bool busy) {
    if (auto* app = appDelegate()) app->isNetworkBusy = busy;
}

// ---- (tunnel)

std::string BrowserHost::droppedWebNATTID() { return {}; }
DeviceSession* BrowserHost::deviceSession() { return nullptr; }
std::shared_ptr<AddrItem> BrowserHost::addrItemFromUUID(const std::string&) { return nullptr; }

std::optional<std::array<uint8_t, 4>> BrowserHost::wifiGateway() {
    // Any local-network path counts as the Wi-Fi one here (kit/Reachability.h).
    const std::string gateway = kit::Reachability::forInternetConnection()->currentPath().gateway;
    in_addr address{};
    // An empty, malformed or IPv6 gateway text gives no value, as inet_pton is asked for AF_INET
    // only.
    if (gateway.empty() || inet_pton(AF_INET, gateway.c_str(), &address) != 1) return std::nullopt;
    const auto* b = reinterpret_cast<const uint8_t*>(&address.s_addr);
    return std::array<uint8_t, 4>{b[0], b[1], b[2], b[3]};
}

bool BrowserHost::isOnWiFi() {
    return kit::Reachability::forInternetConnection()->currentReachabilityStatus() ==
           kit::ReachabilityStatus::ReachableViaWiFi;
}

std::optional<std::string> BrowserHost::fetchSSIDInfo() {
    auto* app = appDelegate();
    if (!app || !app->services().network) return std::nullopt;
    // The name is refreshed first, so the one read next is not left over from an earlier network.
    app->services().network->updateNetworkSSID();
    return app->services().network->networkSSID();
}

void BrowserHost::displayDeviceSettingDenied(int kind) {
    if (auto* app = appDelegate())
        if (auto home = app->addrView()) home->DisplayDeviceSettingDenied(kind);
}

// Splits at the first colon, so a password may contain more of them: "user:pa:ss" gives "user" and
// "pa:ss". Without a colon the whole text is the user name and the password is empty. Each half is
// cut to 31 characters.
std::pair<std::string, std::string> BrowserHost::cameraAPAccount() {
    // "user:password"; the cameras' own factory account unless the installation says otherwise.
    const char* value = std::getenv("VISTAMOOR_CAMERA_AP_ACCOUNT");
    // A variable that is set but empty counts as unset.
    std::string account = value && *value ? value : "admin:admin";
    const size_t colon = account.find(':');
    if (colon == std::string::npos) return {account.substr(0, 31), {}};
    // A colon at the very end is fine: substr at exactly the text's length returns an empty
    // password and does not throw.
    return {account.substr(0, std::min<size_t>(colon, 31)), account.substr(colon + 1, 31)};
}

bool BrowserHost::askLiveViewForAccessPoint() { return false; }

BrowserHost::CurrentNotification BrowserHost::currentNotification() {
    CurrentNotification out;
    auto* app = appDelegate();
    // Without a notification both fields are empty, just as when the notification lacks them, so
    // callers cannot tell the two cases apart.
    if (!app || !app->appNotification) return out;
    out.mac = app->appNotification->macAddr.value_or(std::string());
    out.message = app->appNotification->alertMsg.value_or(std::string());
    return out;
}

}  // namespace cloud
