// The LAN search screen: the devices found on the local network while the user edits an
// address-book entry, and the hand-over of the one chosen to the entry form (its parentView).
// A row of the family opens its network settings, a camera row the camera settings; a device
// with an active cloud account first asks for that account. Searches and commands run on a
// worker of the screen and report on the main thread.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/OemAppearance.h"
#include "app/PushAwareScreen.h"
#include "discovery/SearchDeviceController.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/TableView.h"
#include "kit/TextField.h"
#include "kit/Timer.h"
#include "kit/ViewController.h"

class DetailTableViewController;
class SearchViewController;

namespace kit {
class NavigationController;
}

// The screens a row opens: a device's network settings and a camera's settings.
class SearchRowScreens {
public:
    virtual ~SearchRowScreens() = default;
    // The network settings screen ("SearchDetailViewController…" layouts) for the selected row,
    // named by its type id or its device type. Until that screen exists: a sheet whose
    // "Add to" hands the row to the entry form.
    virtual void openNetworkSettings(SearchViewController& screen, const std::string& nibName, int typeId,
                                     const std::string& deviceType);
    // The camera settings screen ("DeviceNetworkViewController") for the selected row.
    virtual void openCameraSettings(SearchViewController& screen);
};

class SearchViewController final : public kit::ViewController,
                                   public kit::TableViewDataSource,
                                   public kit::TableViewDelegate,
                                   public OemNavActions,
                                   public PushAwareScreen {
public:
    // `parentView` (the entry form) may be none: the screen then lists devices but adds none.
    explicit SearchViewController(std::shared_ptr<DetailTableViewController> parentView);
    ~SearchViewController() override;
    std::string_view className() const override { return "SearchViewController"; }

    // --- Set by the opener before the screen shows.
    // The home screen's background search runs (the full search waits for it to end).
    std::function<bool()> homeSearchRunning;
    // The home screen is returning to its root (the screen then does nothing on appearing).
    std::function<bool()> homeReturningToRoot;
    // The busy view and the application's network-busy mark.
    std::function<void(bool)> showBusy;
    std::shared_ptr<SearchRowScreens> rowScreens = std::make_shared<SearchRowScreens>();
    bool isPad = false;

    // --- Read and set by the settings screens of a row.
    std::weak_ptr<DetailTableViewController> parentView;
    int selectRow = -1;
    bool bNeedReload = false, bReloadTable = false;
    SearchDeviceController* searchController() const { return searchController_.get(); }
    void getCloudAccount(std::string& account, std::string& pwd) const;

    // --- Actions.
    void reloadAction() override;                         // reloadAction:
    void addTo();                                         // addTo:
    void applyAction(kit::BarButtonItem* item) override;  // the cloud account's Apply
    void cancelAction(kit::BarButtonItem* item) override;
    void toolbarButtonClicked(int tag);

    // --- PushAwareScreen: refused while the screen's own alert shows; the top screen of the
    // navigation answers when it is not this one (the own alert closes first on "View").
    bool canHandlePushNotification() override;
    void handlePushNotification() override;
    void closeAlertView() override;

    // --- State for tests and the demo.
    int searchCount() const { return searchCount_; }
    bool isWorking() const { return working_.load(); }
    bool isAlertShow = false;
    std::shared_ptr<kit::AlertController> msgAlert;
    bool isCloudAccountShown() const;
    kit::TableView* table() const { return table_.get(); }
    kit::TextField* cloudAccountField() const { return cloudAccount_.get(); }
    kit::TextField* cloudPasswordField() const { return cloudPassword_.get(); }
    const SearchDeviceRecord* selectedRecord() const;

    // --- kit.
    void loadView() override;
    void viewWillAppear(bool animated) override;
    int numberOfRows(kit::TableView&, int) override { return searchCount_; }
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    double heightForRow(kit::TableView&, kit::IndexPath) override;
    void didSelectRow(kit::TableView& table, kit::IndexPath indexPath) override;
    void scrollViewWillBeginDragging(kit::ScrollView&) override { scrolling_ = true; }
    void scrollViewDidEndDragging(kit::ScrollView&, bool willDecelerate) override { scrolling_ = willDecelerate; }
    void scrollViewDidEndDecelerating(kit::ScrollView&) override { scrolling_ = false; }

    // The texts of a row: the address line and the kind line.
    std::string addressLine(int row) const;
    std::string kindLine(int row) const;

private:
    enum Action { kSearchAll = 0, kQueryOne = 1, kCloudCheck = 2 };
    void startWorker(Action action);
    void workerEnded(Action action, int result);
    void queryEnded(int result);
    void cloudCheckEnded(int result);
    void listModeButtons();
    void accountModeButtons();
    void showCloudAccount();
    void removeCloudAccount();
    void showAlert(const std::string& text);
    void copyToForm(bool isStatic, const char* ddns);
    PushAwareScreen* screenOnTop() const;

    std::unique_ptr<SearchDeviceController> searchController_;
    std::shared_ptr<kit::TableView> table_;
    std::shared_ptr<kit::View> cloudAccountView_;
    std::shared_ptr<kit::TextField> cloudAccount_, cloudPassword_;
    std::shared_ptr<kit::Label> lbCloudAccount_, lbCloudPassword_;
    std::shared_ptr<kit::Toolbar> cloudToolBar_;
    std::shared_ptr<kit::Timer> alertTimer_;
    int searchCount_ = 0;
    int searchResult_ = 0;
    SearchDeviceRecord detail_{};
    std::array<char, 32> chDeviceMAC_{};
    std::string chCloudAccount_, chCloudPassword_;
    bool scrolling_ = false, accountViewMoved_ = false;
    std::atomic<bool> working_{false};
    std::thread worker_;
};

namespace discovery {

// Opens the search screen on `nav` for the entry form `parentView` (none: a plain list from
// the home screen's menu). The side bar's "Local Network Search" entry calls this.
std::shared_ptr<SearchViewController> openSearchScreen(kit::NavigationController& nav,
                                                       std::shared_ptr<DetailTableViewController> parentView = nullptr);

}  // namespace discovery
