// The home screen as the host of the application settings page, and the import through the
// document picker.
#include <filesystem>

#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/AppSettingTableViewController.h"

namespace {

class HomeSettingHost final : public AppSettingHost {
public:
    HomeSettingHost(AddressbookViewController& home, VistamoorAppDelegate& delegate,
                    std::shared_ptr<AddressbookScreens> screens, std::weak_ptr<std::atomic<bool>> alive)
        : home_(home), delegate_(delegate), screens_(std::move(screens)), alive_(std::move(alive)) {}

    AppSettingContent* settings() override { return delegate_.appSettings.get(); }
    AppCloudInfo* cloud() override { return delegate_.myCloud.get(); }
    bool writeAppSettings(bool backupFlag) override { return delegate_.writeAppSettings(backupFlag); }
    bool writeAppConfig() override { return delegate_.writeAppConfig(1, true); }
    bool isPad() override { return home_.isPad(); }
    bool hasPushToken() override { return delegate_.tokenLen > 0; }
    bool isNetworkReachable() override {
        return !delegate_.services().network || delegate_.services().network->isCloudAvailable();
    }
    bool bManualResort() override { return live() && home_.bManualResort; }
    void setBUpdateAllPushNotify(bool on) override {
        if (live()) home_.bUpdateAllPushNotify = on;
    }
    void updateServerPushNotify() override { vm_log("AppSettingTableViewController: no push registration in this program yet"); }
    void resetFMUpdateStatus() override {
        if (live()) home_.resetFMUpdateStatus();
    }
    void changePacerCache(int32_t ms) override {
        if (live()) home_.changePacerCache(ms);
    }
    void resortDeviceListByName() override {
        if (live()) home_.resortDeviceListByName();
    }
    void updatePushAudio() override {
        vm_log("AppSettingTableViewController: no tone upload to devices in this program yet");
        if (AppSettingContent* s = settings()) s->audioCommitThreadRun = false;
    }
    void remvoeAllEasyDeviceNetwork() override {
        if (live()) home_.remvoeAllEasyDeviceNetwork();
    }
    void resetFilterStatus() override {
        if (live()) home_.resetFilterStatus();
    }
    void writePlaybackOptions(AddrItem& item) override {
        if (live()) home_.writeAddrItremDB(item, 11);
    }
    std::shared_ptr<kit::ViewController> makeWebPage(int32_t viewType) override {
        return screens_ ? screens_->makeWebPage(viewType) : nullptr;
    }
    bool displayQRCodeScanView() override {
        if (!live() || !delegate_.qrScannerFactory || !home_.appSettingController) return false;
        delegate_.displayQRCodeScanView(home_.appSettingController, false, true);
        return true;
    }

private:
    bool live() const {
        auto a = alive_.lock();
        return a && *a;
    }
    AddressbookViewController& home_;
    VistamoorAppDelegate& delegate_;
    std::shared_ptr<AddressbookScreens> screens_;
    std::weak_ptr<std::atomic<bool>> alive_;
};

}  // namespace

std::shared_ptr<AppSettingHost> AddressbookViewController::makeSettingHost() {
    return std::make_shared<HomeSettingHost>(*this, delegate_, screens_, alive_);
}

// The settings page was left: its values go into the settings record.
void AddressbookViewController::applySettingsPage() {
    if (auto page = std::dynamic_pointer_cast<AppSettingTableViewController>(appSettingController)) page->applyAction();
    appSettingController.reset();
}

void AddressbookViewController::openDocumentPicker() {
    bDocImportAction = true;
    auto picker = screens_->makeDocumentPicker({"xml"}, [this, alive = alive_](const std::optional<std::string>& url) {
        if (!*alive) return;
        if (url)
            documentPicked(*url);
        else
            bDocImportAction = false;
    });
    if (!picker) {
        vm_log_warning("AddressbookViewController: the document picker is not part of this program yet");
        bDocImportAction = false;
        return;
    }
    kit::ViewController* presenter = navigationController() ? static_cast<kit::ViewController*>(navigationController()) : this;
    presenter->present(picker, true);
}

// The picked file: a local file whose name ends in "xml" is imported after the user agrees.
void AddressbookViewController::documentPicked(const std::string& url) {
    std::error_code ec;
    const bool local = url.size() > 5 && device::equalsNoCase(std::string_view(url).substr(0, 5), "file:");
    const bool xml = url.size() >= 3 && device::equalsNoCase(std::string_view(url).substr(url.size() - 3), "xml");
    std::string path = local ? url.substr(5) : std::string();
    if (path.rfind("//", 0) == 0) path = path.substr(2);
    if (!local || !xml || !std::filesystem::is_regular_file(path, ec)) {
        delegate_.clearInboxPath();
        bDocImportAction = false;
        return;
    }
    showActivityView(0);
    kit::RunLoop::main().postDelayed(std::chrono::milliseconds(500), [this, alive = alive_, url] {
        if (*alive) delegate_.doDownloadThread(url);
    });
}

void AddressbookViewController::handleImportFileEnd() { bDocImportAction = false; }
