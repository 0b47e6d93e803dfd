// The face and plate screen as the live view opens it: the home screen serves its device
// requests, workers, activity view and alerts, and pushes the download time page in the
// screen's log modes.
#include <atomic>
#include <memory>
#include <string>

#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "kit/NavigationController.h"
#include "live/view/SubScreens.h"
#include "live/view/VideoViewController.h"
#include "ui/analytics/FaceListViewController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/DLTimeTableViewController.h"

namespace {

class HomeFaceListHost final : public analytics::FaceListHost {
public:
    HomeFaceListHost(AddressbookViewController& home, std::weak_ptr<std::atomic<bool>> alive, bool pad,
                     std::string facePath, std::string faceLogPath, std::string tempPath)
        : home_(home),
          session_(home.session()),
          alive_(std::move(alive)),
          pad_(pad),
          facePath_(std::move(facePath)),
          faceLogPath_(std::move(faceLogPath)),
          tempPath_(std::move(tempPath)) {}

    // On the session's worker: the session outlives its workers.
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& entry, void* in, void* ret) override {
        return session_.normalCGIRequest(category, action, entry, in, ret);
    }
    void startTask(std::function<void()> work) override {
        if (live()) session_.startTask(std::move(work));
    }
    void showActivityView(int kind) override {
        if (live()) home_.showActivityView(kind);
    }
    void hideActivityView() override {
        if (live()) home_.removeActivityView();
    }
    void setIsNetworkBusy(bool busy) override {
        if (live()) home_.setIsNetworkBusy(busy);
    }
    bool isPad() const override { return pad_; }
    // Over the home screen's presenter (the tablet shell's on tablets).
    void presentAlert(kit::ViewController&, std::shared_ptr<kit::AlertController> alert) override {
        if (live()) home_.presentAlert(std::move(alert));
    }
    std::string strOK() const override { return live() ? home_.strOK() : "OK"; }
    // The folders are the delegate's, fixed at start-up.
    std::string appFacePath() const override { return facePath_; }
    std::string appFaceLogPath() const override { return faceLogPath_; }
    std::string appBackupTempPath() const override { return tempPath_; }
    bool bReturnRoot() const override { return live() && home_.bReturnRoot; }

    bool openLogTimePage(analytics::FaceListViewController& screen, LogTimeMode mode) override {
        auto* nav = screen.navigationController();
        if (!live() || !nav) return false;
        auto page = std::make_shared<DLTimeTableViewController>();
        page->isTimeSearch = true;
        page->isFaceLog = mode == LogTimeMode::FaceLogSearch;
        page->isLprLog = mode == LogTimeMode::PlateLogSearch;
        page->isFaceLogConfig = mode == LogTimeMode::FaceLogSettings;
        // The screen stays under the page it pushes.
        page->faceListView = &screen;
        page->curItem = screen.curItem;
        if (mode != LogTimeMode::PlateLogSearch) page->initFRInfo(screen.frConfig);
        // The settings page's Apply is code 10 while the screen knows the page.
        screen.logSettingCtrl.reset();
        if (mode == LogTimeMode::FaceLogSettings) screen.logSettingCtrl = page;
        nav->pushViewController(page, true);
        return true;
    }

private:
    bool live() const {
        auto alive = alive_.lock();
        return alive && *alive;
    }
    AddressbookViewController& home_;
    DeviceSession& session_;
    std::weak_ptr<std::atomic<bool>> alive_;
    const bool pad_;
    const std::string facePath_, faceLogPath_, tempPath_;
};

}  // namespace

std::shared_ptr<kit::ViewController> AddressbookViewController::makeFaceListScreen(
    const liveview::SubScreenRequest& request, std::weak_ptr<VideoViewController> parent) {
    if (!request.entry) return nullptr;
    auto host = std::make_shared<HomeFaceListHost>(*this, alive_, isPad(), delegate_.appFacePath,
                                                   delegate_.appFaceLogPath, delegate_.appBackupTempPath);
    auto screen = kit::make<analytics::FaceListViewController>(host);
    screen->parentView = std::move(parent);
    screen->curItem = request.entry;
    screen->bLPRMode = request.lprMode;
    screen->bFREvents = request.frEvents;
    screen->bAlarmOutSupport = request.alarmOutSupport;
    return screen;
}
