// What the live login asks of the home screen and of the delegate (LoginHost), answered by the
// screen. The login's worker threads call the operations marked "any thread"; the rest hop to
// the main thread through runOnMain.
#include <algorithm>

#include "app/LoginHost.h"
#include "app/VistamoorAppDelegate.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "ui/home/AddressbookViewController.h"

namespace {

class HomeLoginHost final : public LoginHost {
public:
    explicit HomeLoginHost(AddressbookViewController& screen, VistamoorAppDelegate& delegate)
        : screen_(screen), delegate_(delegate) {}

    void runOnMain(std::function<void()> fn, bool wait) override {
        if (wait)
            kit::RunLoop::main().postAndWait(std::move(fn));
        else
            kit::runOnMain(std::move(fn));
    }
    bool isPadModel() override { return delegate_.isPadModel; }
    void setIsNetworkBusy(bool busy) override { delegate_.isNetworkBusy = busy; }
    bool isResignActive() override { return delegate_.isResignActive; }
    bool isLaunchFromOther() override { return delegate_.isLaunchFromOther; }
    bool isPushNotifyLogin() override { return delegate_.isPushNotifyLogin; }
    void setIsPushNotifyLogin(bool on) override { delegate_.isPushNotifyLogin = on; }
    void setIsPushNotifyProcess(bool on) override { delegate_.isPushNotifyProcess = on; }
    void showActivityView(int kind, const std::shared_ptr<AddrItem>&) override { screen_.showActivityView(kind); }
    void hideActivityView() override { screen_.removeActivityView(); }
    std::string appBackupTempPath() override { return delegate_.appBackupTempPath; }
    std::string appPreviewTempPath() override { return delegate_.appPreviewTempPath; }
    void writeDeviceChannelTitle(const AddrItem& entry) override { delegate_.writeDeviceChannelTitle(entry); }
    std::string strOK() override { return screen_.strOK(); }
    std::string strCancel() override { return screen_.strCancel(); }
    int addrMode() override { return screen_.listMode(); }
    bool execSQL(const std::string& sql, const db::Params& params, bool backupFlag) override {
        return delegate_.execSQL(sql, params, backupFlag);
    }

    std::shared_ptr<LiveViewLink> createVideoController() override { return screen_.createLiveView(); }
    int iViewState() override { return screen_.iViewState(); }
    void setIViewState(int state) override { screen_.setIViewState(state); }
    void pushLiveView() override { screen_.showLiveView(); }
    void popLiveView() override {
        if (auto* nav = screen_.navigationController()) nav->popToRootViewController(true);
    }
    bool isLiveViewTop() override {
        auto* nav = screen_.navigationController();
        return nav && screen_.liveViewController && nav->topViewController() == screen_.liveViewController.get();
    }
    std::optional<std::vector<std::shared_ptr<AddrItem>>> shownList() override {
        std::vector<std::shared_ptr<AddrItem>> shown;
        for (const auto& row : screen_.currentRows())
            if (const auto* e = std::get_if<std::shared_ptr<AddrItem>>(&row)) shown.push_back(*e);
        return shown;
    }
    void selectRow(int row) override {
        if (screen_.table && row >= 0 && row < screen_.table->numberOfRows(0))
            screen_.table->selectRow(kit::IndexPath{0, row}, false, kit::TableView::ScrollPosition::None);
    }
    void deselectSelectedRow() override { screen_.ResetViewStatus(false); }
    void reloadTable() override { screen_.reloadTable(); }
    void handleAlertClick(int alertId, bool cancel) override { screen_.handleAlertClick(alertId, cancel); }
    void presentAlert(const std::string& title, const std::string& message,
                      std::vector<LoginAlertButton> buttons) override {
        std::vector<AccountWarningScreens::Button> converted;
        for (auto& b : buttons) converted.push_back({b.title, b.cancelStyle, std::move(b.action)});
        screen_.presentAlert(title, message, std::move(converted));
    }
    void DisplayUpgradeAlert(const std::shared_ptr<AddrItem>& item) override {
        screen_.bLoginUpgradeFWAlert = true;
        screen_.DisplayUpgradeAlert(item);
    }
    bool actionAlertShown() override { return screen_.actionAlertUp.load(); }

private:
    AddressbookViewController& screen_;
    VistamoorAppDelegate& delegate_;
};

}  // namespace

std::shared_ptr<LoginHost> AddressbookViewController::makeLoginHost() {
    return std::make_shared<HomeLoginHost>(*this, delegate_);
}

std::shared_ptr<LiveViewLink> AddressbookViewController::createLiveView() {
    auto item = curLoginItem();
    auto live = screens_->makeLiveView(item);
    std::lock_guard guard(liveLock_);
    liveViewController = live;
    liveLink_ = std::dynamic_pointer_cast<LiveViewLink>(live);
    return liveLink_;
}

void AddressbookViewController::showLiveView() {
    if (!liveViewController) return;
    liveMultiView_ = false;
    setIViewState(home::kStateLive);
    if (auto* nav = navigationController()) {
        if (nav->topViewController() != liveViewController.get()) nav->pushViewController(liveViewController, true);
    }
}
