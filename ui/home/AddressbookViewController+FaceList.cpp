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
#include "ui/analytics/FaceDetailViewController.h"
#include "ui/analytics/FaceListViewController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/settings/AccountTableViewController.h"
#include "ui/settings/CheckListController.h"
#include "ui/home/DLTimeTableViewController.h"
#include "ui/home/HomeScreenHost.h"
#include "ui/settings/DetailTableViewController.h"

namespace {

class HomeFaceListHost final : public HomeScreenHost<analytics::FaceListHost> {
public:
    HomeFaceListHost(AddressbookViewController& home, std::weak_ptr<std::atomic<bool>> alive, bool pad,
                     std::string facePath, std::string faceLogPath, std::string tempPath)
        : HomeScreenHost(home, std::move(alive), pad),
          facePath_(std::move(facePath)),
          faceLogPath_(std::move(faceLogPath)),
          tempPath_(std::move(tempPath)) {}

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

    // ---- (fcpages)
    // The settings form's face or plate configuration page over the screen, the form the
    // command channel works with until another opens.
    bool openConfigForm(analytics::FaceListViewController& screen) override {
        auto* nav = screen.navigationController();
        if (!live() || !nav) return false;
        auto form = home_.makeFacePage();
        form->setUpConfigPage(std::static_pointer_cast<analytics::FaceListViewController>(screen.shared_from_this()));
        nav->pushViewController(form, true);
        return true;
    }
    // The plate entry of list row `row` (in the rows shown: the search's while it filters), or a
    // new entry for -1.
    bool openPlateEntry(analytics::FaceListViewController& screen, int row) override {
        auto* nav = screen.navigationController();
        if (!live() || !nav || row >= screen.rowCount()) return false;
        auto form = home_.makeFacePage();
        form->setUpPlateEntry(std::static_pointer_cast<analytics::FaceListViewController>(screen.shared_from_this()),
                              row < 0 ? std::nullopt : std::optional<std::string>(screen.rowText(row)));
        nav->pushViewController(form, true);
        return true;
    }

    // ---- (acctforms)
    // The log entry's page: mode 4 for a plate, 8 for a face, with the entry text of the row.
    bool openLogItem(analytics::FaceListViewController& screen, int row) override {
        auto* nav = screen.navigationController();
        if (!live() || !nav || row < 0 || row >= screen.rowCount()) return false;
        auto page = kit::make<AccountTableViewController>(screen.bLPRMode ? 4 : 8);
        page->faceParentView = std::static_pointer_cast<analytics::FaceListViewController>(screen.shared_from_this());
        page->strLogItem = screen.rowText(row);
        screen.viewState = screen.bLPRMode ? 5 : 6;
        nav->pushViewController(page, true);
        return true;
    }

    // ---- (person)
    bool openPersonListChoice(analytics::FaceListViewController& screen,
                              std::shared_ptr<analytics::FaceDetailViewController> editor) override {
        auto* nav = screen.navigationController();
        if (!live() || !nav || !editor) return false;
        auto list = kit::make<CheckListController>();
        list->dataKind = 31;
        list->faceDetailParentView = editor;
        list->optionParentView = CheckListController::personListOption(editor);
        nav->pushViewController(list, true);
        return true;
    }
    bool openPersonHttpPage(analytics::FaceListViewController& screen) override {
        auto* nav = screen.navigationController();
        if (!live() || !nav) return false;
        auto page = kit::make<AccountTableViewController>(7);
        page->faceParentView = std::static_pointer_cast<analytics::FaceListViewController>(screen.shared_from_this());
        nav->pushViewController(page, true);
        return true;
    }

private:
    const std::string facePath_, faceLogPath_, tempPath_;
};

}  // namespace

std::shared_ptr<DetailTableViewController> AddressbookViewController::makeFacePage() {
    bGroupEdit = false;
    bMultiEdit = false;
    return kit::make<DetailTableViewController>(detailFormHost(), 0);
}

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
