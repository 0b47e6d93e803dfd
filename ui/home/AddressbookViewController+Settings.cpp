// The home screen as the host of the application settings page, and the import through the
// document picker.
#include <cstdlib>
#include <filesystem>

#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "kit/DocumentInteraction.h"
#include "kit/DocumentPicker.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "live/view/BKController.h"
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
    bool closeTabletPanel(const std::shared_ptr<kit::ViewController>& page) override {
        auto root = home_.tabletRoot();
        return root && root->closePanel(page, [&home = home_, alive = alive_] {
                   if (alive.lock()) home.applySettingsPage();
               });
    }
    bool hasPushToken() override { return delegate_.tokenLen > 0; }
    bool isNetworkReachable() override { return home_.isNetworkReachable(); }
    bool bManualResort() override { return live() && home_.bManualResort; }
    void setBUpdateAllPushNotify(bool on) override {
        if (live()) home_.bUpdateAllPushNotify = on;
    }
    void updateServerPushNotify() override {
        if (live()) home_.updateServerPushNotify();
    }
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
        if (live())
            home_.updatePushAudioThread();
        else if (AppSettingContent* s = settings())
            s->audioCommitThreadRun = false;
    }
    void remvoeAllEasyDeviceNetwork() override {
        if (live()) home_.remvoeAllEasyDeviceNetwork();
    }
    void resetFilterStatus() override {
        if (live()) home_.resetFilterStatus();
    }
    void doCloudAction(int action, bool withActivity) override {
        if (const auto& engine = delegate_.services().cloudEngine)
            engine->doCloudAction(action, withActivity);
        else
            vm_log_warning("AppSettingTableViewController: no cloud account client; action %d not started", action);
    }
    void closeCloudTimer() override {
        if (const auto& engine = delegate_.services().cloudEngine) engine->closeCloudTimer();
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
    if (auto page = std::dynamic_pointer_cast<AppSettingTableViewController>(appSettingController)) {
        page->applyAction();
        settingsApplying_ = page;
    }
    appSettingController.reset();
}

// The program ends: a page still up, or one waiting for a tone upload, writes its values now.
void AddressbookViewController::applyPendingSettings() {
    if (auto page = std::dynamic_pointer_cast<AppSettingTableViewController>(appSettingController)) {
        page->applyNow();
        appSettingController.reset();
    } else if (auto waiting = std::dynamic_pointer_cast<AppSettingTableViewController>(settingsApplying_.lock());
               waiting && waiting->isApplyPending()) {
        waiting->applyNow();
    }
}

bool AddressbookViewController::isNetworkReachable() const {
    return !delegate_.services().network || delegate_.services().network->isCloudAvailable();
}

// updatePushAudioThread: the tone goes to the push server on the registration's worker; the
// settings change on the main thread (finishUpdatePushAudioThread): committed and written on
// success, and the run flag ends either way.
void AddressbookViewController::updatePushAudioThread() {
    takePushAudioFile();
    auto push = delegate_.services().push;
    if (!push) {
        if (AppSettingContent* s = delegate_.appSettings.get()) s->audioCommitThreadRun = false;
        return;
    }
    // The worker may end after the screen: it reaches the screen only through the main loop.
    push->updatePushAudio([this, alive = alive_](int result) {
        kit::runOnMain([this, alive, result] {
            if (!*alive) return;
            AppSettingContent* s = delegate_.appSettings.get();
            if (!s) return;
            if (result == 1) {
                s->audioCommit = true;
                s->needUpdateDB = true;
            }
            if (s->needUpdateDB) {
                delegate_.writeAppSettings(true);
                s->needUpdateDB = false;
            }
            s->audioCommitThreadRun = false;
        });
    });
}

// The chooser starts in the outbox, where the program's own exports and mails go, so that a
// book exported here is found again (the outbox may sit under a hidden folder).
void AddressbookViewController::openDocumentPicker() {
    bDocImportAction = true;
    std::string folder = kit::DocumentInteraction::outboxFolder().string();
    if (!kit::DocumentInteraction::ensureOutbox()) {
        const char* userHome = std::getenv("HOME");
        folder = userHome && *userHome ? userHome : delegate_.paths().documents;
    }
    auto picker = kit::DocumentPicker::make(folder, {"xml"}, [this, alive = alive_](const std::optional<std::string>& url) {
        if (!*alive) return;
        if (url)
            documentPicked(*url);
        else
            bDocImportAction = false;
    });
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
