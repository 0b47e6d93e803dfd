// The script bridge's defaults of the web-page screen's host: the running program, reached
// through its application delegate.
#include "app/SearchDeviceRecord.h"
#include "app/SnapshotLoop.h"
#include "app/VistamoorAppDelegate.h"
#include "cloud/BrowserHost.h"
#include "kit/Application.h"
#include "kit/NavigationController.h"
#include "kit/ViewController.h"

namespace cloud {

namespace {
constexpr int32_t kHomeStateWizardDevice = 15;
}

bool BrowserHost::writeCloudConfig() {
    auto* app = appDelegate();
    return app && app->writeAppConfig(1, true);
}

bool BrowserHost::isCloudAvailable() {
    auto* app = appDelegate();
    return app && app->services().network && app->services().network->isCloudAvailable();
}

bool BrowserHost::isPad() {
    auto* app = appDelegate();
    return app && app->isPadModel;
}

void BrowserHost::syncWithNewAccount(bool withActivity) {
    if (auto* app = appDelegate())
        if (auto home = app->addrView()) home->syncWithNewAccount(withActivity);
}

void BrowserHost::continueWithSetupDevice(const SearchDeviceRecord& record) {
    auto* app = appDelegate();
    auto home = app ? app->addrView() : nullptr;
    if (!home) return;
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
    app->setWebPageScreen(std::move(page));
    app->startSnapshot(description);
}

bool BrowserHost::isSnapshotRunning() {
    auto* app = appDelegate();
    return app && app->isSnapshotThreadRun;
}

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

void BrowserHost::exitProcess(int status) {
    if (auto* app = kit::Application::shared()) app->exitProcess(status);
}

// ---- (setup)

void BrowserHost::setIsNetworkBusy(bool busy) {
    if (auto* app = appDelegate()) app->isNetworkBusy = busy;
}

// ---- (tunnel)

}  // namespace cloud
