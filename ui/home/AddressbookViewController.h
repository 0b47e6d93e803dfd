// The home screen: the root of the navigation stack. It owns the address book in memory (the
// store), the device session, the default-account warning and the tunnel reports, lists the
// address book, opens every other screen and does the clean-up when one of them returns.
//
// One class to the rest of the program, its code split by concern:
//   AddressbookViewController.cpp          construction, the host interfaces, the list
//   AddressbookViewController+Startup.cpp  initTable, viewDidLoad, the address-book load
//   AddressbookViewController+Edit.cpp     editor finish, removal, confirmed delete, reset
//   AddressbookViewController+Taps.cpp     row taps, mode buttons, playback of one entry
//   HomePrompts.cpp                        prompts, the alert and action-sheet dispatchers
//   HomeReturnDispatcher.cpp               viewWillAppearManual / viewDidAppearManual
//   AddressbookViewController+Push.cpp     incoming notifications (IncomingPush.h decides)
//   HomeStateModel.{h,cpp}                 the pure decisions, as tables
//
// Threads: everything runs on the main thread except the operations of the host interfaces
// that say otherwise (the session and the tunnel reports call from their workers), the state
// read through HomeScreenLink (atomics) and the worker bodies (`...Thread`), which hand back
// to the main thread with kit::runOnMain.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/AddressBookStore.h"
#include "app/CloudSync.h"
#include "app/DefaultAccount.h"
#include "app/DelegateServices.h"
#include "app/DeviceSession.h"
#include "app/ExchangeFile.h"
#include "app/HomeScreenSeam.h"
#include "app/PlaybackSeam.h"
#include "app/PushSeam.h"
#include "app/NATTReports.h"
#include "app/SearchDeviceRecord.h"
#include "app/SessionHost.h"
#include "app/SlotPools.h"
#include "kit/AlertController.h"
#include "kit/DocumentInteraction.h"
#include "kit/Image.h"
#include "kit/Inputs.h"
#include "kit/Location.h"
#include "kit/MailComposer.h"
#include "kit/TableView.h"
#include "kit/TextField.h"
#include "kit/Timer.h"
#include "kit/URLSession.h"
#include "kit/ViewController.h"
#include "ui/home/AddressbookCell.h"
#include "ui/home/DeviceList.h"
#include "ui/home/DownloadPlayFlow.h"
#include "ui/home/ExportTableViewController.h"
#include "ui/home/HomeStateModel.h"
#include "ui/home/OnlineStatus.h"
#include "ui/home/PlaybackHost.h"

class VistamoorAppDelegate;
class ActivityOverlay;
class PushAwareScreen;
class DetailTableLink;
class DetailFormHost;
class DetailTableViewController;
class DeviceLogin;
class LoginReplies;
class LoginHost;
class SideTasksHost;
class PreviewHost;
namespace decode {
class PlaybackHostLink;
class PBHWDecode;
}  // namespace decode
class AppSettingHost;
namespace cloud {
class BrowserViewController;
class BrowserLiveLink;
}  // namespace cloud
class PadRootHost;
class EventListViewController;
class DLOptionHost;
class AccountTableViewController;
class BKController;
namespace screens {
class PBTimelineSearchViewController;
}
class VideoViewController;
class PushlogViewController;
namespace analytics {
class ScenarioViewController;
}
namespace ZKV {
struct _tagZKV_RuleTemplate;
struct _tagZKV_RuleItem;
}  // namespace ZKV
namespace liveview {
struct SubScreenRequest;
}
namespace kit {
class Banner;
class BarButtonItem;
class PhotoLibrary;
class RefreshControl;
class SevenSwitch;
}

// The screens the home screen opens that live in folders above or beside it (the live view,
// the playback screens, the editor...). Each answers null while it does not exist yet; the
// home screen then stays where it is. Main thread.
class AddressbookScreens {
public:
    virtual ~AddressbookScreens() = default;
    // The phone's live view for the login of `item` (pushed by the home screen).
    virtual std::shared_ptr<kit::ViewController> makeLiveView(const std::shared_ptr<AddrItem>& item) { return nullptr; }
    // The entry editor (DetailTableViewController initWithFlag: YES) for the item in
    // curProcessItem / curEditGroupItem / curEditMultiItem; null: the program's settings form.
    virtual std::shared_ptr<kit::ViewController> makeEditor() { return nullptr; }
    // The live login of curLoginItem (doLoginAction:withNetworkCheck:); answers false when no
    // login is available, so the row stays as it was.
    virtual bool doLoginAction(bool withNetworkCheck, bool checkNetwork) { return false; }
    virtual void doMultiLogin(const std::shared_ptr<MultiItem>& view) {}
    virtual void doDLLogin() {}
    // Thread body of the firmware upgrade (autoUpgradeFWThread:); runs on a session worker.
    virtual void autoUpgradeFWThread(const std::shared_ptr<AddrItem>& item) {}
    // Thread body of a download playback (downloadPlayThread:); runs on a session worker.
    virtual void downloadPlayThread() {}
    // The web pages by view type: 0 information, 3 cloud login, 5 set-up wizard, 6 cloud
    // details, 8 buddy, 10 agreement, 11 privacy policy, 12 Wi-Fi QR code.
    virtual std::shared_ptr<kit::ViewController> makeWebPage(int viewType) { return nullptr; }
    // The gallery of the photo album of that name.
    virtual std::shared_ptr<kit::ViewController> makeGallery(const std::string& albumName) { return nullptr; }
    // The cloud-store device list (the choice list of kind 33).
    virtual std::shared_ptr<kit::ViewController> makeCloudDeviceList() { return nullptr; }
};

// The delegate's busy overlay is the home screen's: the program hands this to the delegate's
// services and points it at the home screen once that exists. Main thread.
class HomeActivityIndicator final : public ActivityIndicator {
public:
    void setHomeScreen(std::weak_ptr<class AddressbookViewController> home) { home_ = std::move(home); }
    void hideActivityView() override;
    void showActivityView(int style) override;

private:
    std::weak_ptr<class AddressbookViewController> home_;
};

class AddressbookViewController : public kit::ViewController,
                                  public HomeScreenLink,
                                  public SessionHost,
                                  public NATTScreens,
                                  public AccountWarningScreens,
                                  public AddressBookStoreHost,
                                  public DeviceListHost,
                                  public MyXMLParserDelegate,
                                  public ExportHost,
                                  public kit::DocumentInteraction::Delegate {
public:
    using ListRow = ListItem;

    // initWithNibName:bundle: — the delegate must be launched (its database open when there
    // is one) and outlive the screen. `screens` may be null.
    AddressbookViewController(VistamoorAppDelegate& delegate, std::shared_ptr<AddressbookScreens> screens = nullptr);
    ~AddressbookViewController() override;

    std::string_view className() const override { return "AddressbookViewController"; }

    // --- Life cycle (kit::ViewController).
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void didReceiveMemoryWarning() override;
    unsigned supportedInterfaceOrientations() const override;
    kit::StatusBarStyle preferredStatusBarStyle() const override;

    // --- Start-up (AddressbookViewController+Startup.cpp).
    void initTable();
    void handleQRCodeDeviceUUID(AddrItemList& entries);
    void getLOGOFilePath();
    // Tells the user once that a damaged database was replaced, and where it was kept.
    void showRecoveryNotice();
    void loadOldBackList();
    // bHasOldBackupData of an entry: it owns downloaded clips.
    bool hasOldBackupData(const AddrItem& entry) const;

    // --- State model.
    void ResetViewStatus(bool unused = false);
    void addrSegmentAction(int segment);
    void updateTableView(bool unused = false);
    void returnToGroupRoot();
    // Folder navigation (AddressbookViewController+Folders.cpp): the list slides to the content
    // of the (already changed) curShowGroupItem_, deeper from the right, back up from the left;
    // the bar follows at the end of the slide. The back button goes to the parent folder.
    void moveToNextLevel(bool fromRight);
    void folderSlideEnded();
    void returnParentNode();
    void resortDeviceListByName();
    void manageMultiItemAfterSort() {}

    // --- Side bar and tool bars (AddressbookViewController+SideBar.cpp). Main thread.
    // The bottom tool bar and the navigation bar's buttons (side bar, search).
    void loadBars();
    void updateToolbarButtons();
    void mainToolbarClicked(int tag);
    // 0 the side bar, 1 the pick tool bar.
    void loadToolbar(int code);
    void removeToolbar(int code);
    // The side-bar button: slides the side bar in or out (ignored while it moves).
    void modalViewAction();
    void animationLeftBarView(bool show, bool animate);
    void resetLeftBar(bool animate);
    void animationExportToobar(bool show);
    void LeftBarButtonClicked(int tag);
    kit::View* mainToolbarButton(int tag) const;
    std::shared_ptr<kit::View> mainToolBar, exportToolBar, leftBarView;
    std::shared_ptr<kit::BarButtonItem> aboutButton, searchButton, tempBarButton;
    bool bLeftBarShow = false;
    std::shared_ptr<kit::ViewController> appSettingController;
    std::shared_ptr<kit::ViewController> exportScreen;  // the export screen while it is up

    // --- Search filter (AddressbookViewController+Search.cpp). Main thread.
    void initSearchView();
    void switchSearchView();
    void resignSearchView() override;
    // searchBar:textDidChange:
    void searchTextDidChange(const std::string& text);
    std::shared_ptr<kit::TextField> searchBarView;
    bool bSearchBarShow = false;

    // --- Export and add-to-folder picks (AddressbookViewController+ExportPick.cpp).
    void exportButtonClicked();
    void exportCheckButtonAction();
    void exportAction();
    void cancelExportButtonClicked();
    void cancelExport();
    void clearAllExportStatus();
    void composeExportList();
    bool checkItemCanExport(const GroupItem& folder, int depth = 0) const;
    bool exportCheckNoItem() const;
    bool exportCheckAllItem() const;
    void updateExportButtonStatus();
    void setExportRightImageButton();
    void chkExportRelatingItems();
    void chkChildItems(GroupItem& folder, int depth = 0);
    void displayExportSheet();
    void handleDocActionResign();
    void enterGroupAddItemMode();
    void addItemsToGroupAction();
    // A row's check mark changed in a pick.
    void pickCheckChanged();
    bool bExportCheckAll = false;
    bool bDocInterAction = false, bDocInterActionOpen = false, bDocImportAction = false;
    bool bExitPBafterDocAction = false, bExitPBafterDocAction2 = false;
    bool bDocInterActionStatus() const override { return bDocInterAction; }

    // --- Mail and open-in for the export file (AddressbookViewController+Share.cpp).
    // The mail composer with the export file; with `checkSize`, a file over 2 MiB asks first
    // (alert 119).
    void openMailComposer(bool checkSize);
    void mailComposeFinished(kit::MailComposer::Result result);
    // Takes the composer down and removes the export file.
    void closeMailView();
    void removeExportFile();
    // The open-in menu for the export file, pointing at `view`; false when nothing can take it.
    bool presentExportOpenIn(kit::View& view);
    // handleQRCodeExport:withView: the same menu for another file (the preview's QR picture),
    // pointing at `view` (at the home screen's view on a tablet); false when no menu was shown.
    bool handleQRCodeExport(const std::string& path, kit::View& view);
    // The watch over the open-in menu: every second, until the menu is gone.
    void createDocTimer();
    void docActionTimer();
    void willPresentOpenInMenu(kit::DocumentInteraction&) override;
    void didDismissOpenInMenu(kit::DocumentInteraction&) override;
    void willBeginSendingToApplication(kit::DocumentInteraction&, const std::string& application) override;
    std::shared_ptr<kit::DocumentInteraction> docInteractionController;
    std::shared_ptr<kit::Timer> docActionTimer_;
    std::shared_ptr<kit::MailComposer> mailComposer;

    // --- Application state and network (AddressbookViewController+AppState.cpp).
    void handleNetworkChanged() override;
    void handleAppResginActive() override;
    void stopNetworkTimer() override;
    void handleBecomeActive(bool refresh, bool withSnapshot) override;
    void handleResignActive() override;
    void handleAppInBackGround() override;
    void handleWebInBackGround() override;
    void remvoeAllEasyDeviceNetwork();
    void resetFMUpdateStatus();
    // Reads the Wi-Fi name the tunnel-method cache is keyed by.
    void noteNetworkName();
    // The LAN search of the login's side tasks.
    void firstSearch();
    void reSearch();
    bool bNetworkPoolingTimer = false;
    std::shared_ptr<kit::Timer> networkPoolingTimer;

    // --- The settings page and the import (AddressbookViewController+Settings.cpp).
    std::shared_ptr<AppSettingHost> makeSettingHost();
    void applySettingsPage();
    // HomeScreenLink: the program ends; settings edited on a page not yet applied are written.
    void applyPendingSettings() override;
    bool isNetworkReachable() const;
    // Uploads a changed push tone to the devices (updatePushAudioThread).
    void updatePushAudioThread();
    std::weak_ptr<kit::ViewController> settingsApplying_;  // the page last applied
    // The running frame pacer's latency.
    void changePacerCache(int32_t ms);
    void openDocumentPicker();
    void documentPicked(const std::string& url);
    void handleImportFileEnd() override;

    // --- QR codes that add a device (AddressbookViewController+Editor.cpp).
    // A scanned text: a valid one waits in qrcodeProcessItem for the editor; a malformed one
    // is refused with an alert.
    void onQRCodeAddReturn(const std::string& text) override;
    // The scanner's manual-entry button: an empty identifier entry.
    void onQRCodeManualReturn() override;
    bool hasQRCodeProcessItem() const override { return qrcodeProcessItem != nullptr; }
    // The scanner's album button: a picture picker; the first QR code of the picture picked is
    // taken as a scanned text (AddressbookViewController+QRPicture.cpp).
    void onQRCodeShowImagePicker() override;
    void qrPicturePicked(const std::optional<kit::Image>& image);
    // The library the picker shows; null: the program's.
    kit::PhotoLibrary* pickerLibrary = nullptr;

    // --- The set-up wizard's result (AddressbookViewController+Wizard.cpp). The wizard page
    // hands its record over (a copy; its text pointer is not kept), then returns with state 15.
    void setPSearchInfo(const SearchDeviceRecord& record) override;
    // A new entry from the record, opened in the editor; the record is consumed either way.
    void addWizardNew();
    std::unique_ptr<SearchDeviceRecord> pSearchInfo;

    // --- Location permission (it gates the Wi-Fi name the wizard is given) and the icon badge
    // (AddressbookViewController+Wizard.cpp).
    void locationManagerDidChangeAuthorization(kit::LocationAuthorization status);
    void resetAppBadgeNumber();
    struct LocationDelegate final : kit::LocationManager::Delegate {
        explicit LocationDelegate(AddressbookViewController& home) : home(home) {}
        void didChangeAuthorization(kit::LocationManager&, kit::LocationAuthorization status) override {
            home.locationManagerDidChangeAuthorization(status);
        }
        AddressbookViewController& home;
    };
    LocationDelegate locationDelegate{*this};
    kit::LocationManager locationManager;
    std::shared_ptr<AddrItem> qrcodeProcessItem;

    // DeviceListHost: the cloud account's state for the list header and pull to refresh.
    CloudListState cloudState() override;

    // --- Return dispatcher (HomeReturnDispatcher.cpp).
    void viewWillAppearManual();
    void viewDidAppearManual();

    // --- Prompts and alerts (HomePrompts.cpp).
    void DisplayUpgradeAlert(const std::shared_ptr<AddrItem>& item);
    void DisplayStartupPrompt();
    void DisplayVersionPrompt(const std::optional<std::string>& text);
    // HomeScreenLink: the store offers `version` (alert 112: Update opens the store page, Skip
    // keeps the version in the settings).
    void newVersionUpdate(const std::string& version, const std::string& notes) override;
    void startAutoUpgradeFW(const std::shared_ptr<AddrItem>& item);
    // The answer to the firmware prompt the live view raised for `item` (its handleAutoUpgradeFW:
    // carried out here): accepted, the upgrade starts; declined, the version is skipped.
    void answerLiveUpgradePrompt(const std::shared_ptr<AddrItem>& item, bool accepted);
    void handleAlertClick(int alertId, bool cancel) override;
    void handleActionSheetClick(int sheetId, bool cancel, int otherButtonIndex);
    void handleExportFail(bool resume);
    // The playback screen under an export sheet goes on once the sheet's work ended.
    void resumePlaybackAfterSheet();
    // The playback screen under a home-screen alert takes up its own alerts again (states 11
    // with play types 1, 2, 6, 7, 8, 22 and 24).
    void endPlaybackAlerts();
    void closeMessageAlertView();
    void handleEmptyPassword(const std::shared_ptr<AddrItem>& item);

    // --- Entry edits and removal (AddressbookViewController+Edit.cpp).
    std::shared_ptr<AddrItem> handleEditAddrItemFinish();
    void removeAddrItemData(const std::shared_ptr<AddrItem>& item);
    void removeAddrItem(const std::shared_ptr<AddrItem>& item, bool updateDB, bool reloadTable);
    void handleRemoveItem(const std::shared_ptr<AddrItem>& item, bool loadTableFlag);
    void confirmDeleteSelected();
    void resetDeviceThread(const std::shared_ptr<AddrItem>& item);
    void finishResetDeviceThread(const std::shared_ptr<AddrItem>& item);

    // --- Row taps and device actions (AddressbookViewController+Taps.cpp).
    void didSelectRow(kit::TableView& table, int row) override;
    void EditButtonPressed();
    void PlayButtonPressed();
    void pushStatusButtonClicked();
    void pushLogButtonClicked();
    void rightButtonClicked(int cellRow);
    void rightButtonClicked(ETButton& sender) override { rightButtonClicked(int(sender.cellRow)); }
    void PlayButtonClicked(const std::shared_ptr<AddrItem>& item);
    void doLoginAction(bool withNetworkCheck, bool checkNetwork);

    // --- Adding entries and the settings form (AddressbookViewController+Editor.cpp).
    // The Add button (`withSender`) and the re-entry from its menu: a new entry, folder or
    // multi view in the editor.
    void InsertButtonPressed(bool withSender) override;
    // The files of an entry whose address changed on Save (help page, logo, faces, titles,
    // preview).
    void removeEntryFilesOfAddress(const std::shared_ptr<AddrItem>& item);

    // --- The live login's side (AddressbookViewController+Login.cpp).
    // What the login asks of this screen and of the delegate.
    std::shared_ptr<LoginHost> makeLoginHost();
    // What the login's side tasks and firmware upgrade ask of this screen.
    std::shared_ptr<SideTasksHost> makeSideTasksHost();
    // The live login, built with its parts beside the session.
    DeviceLogin& login() { return *loginPart(); }
    // Creates the live view for curLoginItem: the screens' factory's, else the real one.
    std::shared_ptr<LiveViewLink> createLiveView();
    // The program's one real live view, made at the first call.
    std::shared_ptr<VideoViewController> oneLiveView();
    // Enters view state 1 showing the live view created last: pushed on a phone; on a tablet
    // the root container already shows it.
    void showLiveView();
    // What the tablet's root container asks of this screen; `addressBook` is the navigation
    // controller holding it.
    std::shared_ptr<PadRootHost> makePadRootHost(std::shared_ptr<kit::ViewController> addressBook);
    // The tablet's root container, null on a phone.
    std::shared_ptr<BKController> tabletRoot() const;

    // --- Store operations, forwarded.
    AddressBookStore& store() { return *store_; }
    DeviceSession& session() { return *session_; }
    DefaultAccountFlow& accountFlow() { return *account_; }
    AddrItemList& list() { return store_->list; }
    // A copy of `list` for other threads: the main thread changes the list only under
    // listLock_, which the copy takes too. Any thread.
    AddrItemList listCopy() const;
    std::vector<std::shared_ptr<GroupItem>>& groupList() { return store_->groupList; }
    std::vector<std::shared_ptr<MultiItem>>& multiList() { return store_->multiList; }
    void writeAddrItremDB(AddrItem& entry, int mode) { store_->writeAddrItremDB(entry, mode); }
    void updateSortDB() { store_->updateSortDB(); }
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& obj, void* in, void* ret) {
        return session_->normalCGIRequest(category, action, obj, in, ret);
    }
    void closeNATTConnection(const std::shared_ptr<AddrItem>& item) { session_->closeNATTConnection(item); }
    void removeNATTFromDic(const std::string& key);

    // The rows the table shows now (filterArray when filtered, else by list mode).
    std::vector<ListRow> currentRows() const;
    std::shared_ptr<kit::TableView> table, table2;
    // The list's data source and delegate.
    std::shared_ptr<DeviceList> deviceList;
    std::shared_ptr<kit::SegmentedControl> segmentedControl;

    // --- HomeScreenLink.
    int32_t iViewState() const override { return iViewState_.load(); }
    int32_t iViewState() override { return iViewState_.load(); }
    void setIViewState(int32_t state) override { iViewState_.store(state); }
    void setBCancelUpGradeFW(bool cancel) override { bCancelUpGradeFW.store(cancel); }
    std::shared_ptr<LiveViewLink> videoController() const override;
    void clearLaunchLoginItem() override { launchLoginItem.reset(); }
    void loadAddressbookGroupTable() override { store_->loadAddressbookGroupTable(); }
    void releasePlayFileItem() override { store_->releasePlayFileItem(); }
    void DisplayDeviceSettingDenied(int kind) override;

    // --- SessionHost (worker threads).
    bool supportEasyDDNS() override;
    std::string pushAudioFile() override;
    int getNATTNetworkType(const std::string& id) override;
    void setNATTNetworkType(const std::string& id, int method) override;
    void updateStaticDB(const std::shared_ptr<AddrItem>& item) override;
    bool handleConnectionFail(const std::shared_ptr<AddrItem>& item) override;

    // --- NATTScreens and AccountWarningScreens.
    bool isPad() const override;
    AddrItemPtr curLoginItem() const override;
    void setCurLoginItem(const std::shared_ptr<AddrItem>& item);
    void presentAlert(const std::string& title, const std::string& message, std::vector<Button> buttons) override;
    void showActivityView(int kind) override;
    void removeActivityView() override;
    bool isActivityShown() const;
    bool execSQL(const std::string& sql, const db::Params& params, bool backupFlag) override;
    std::string strOK() const override;
    std::string strCancel() const override;
    std::string preferLang() const override;
    // The default-account warning's account form (mode 0): opened by its "Modify", pushed on a
    // phone, the root's account panel on a tablet (+Account.cpp).
    std::shared_ptr<AccountTableLink> accountScreen() override;
    void popAccountScreen() override;
    void openAccountScreen();
    std::weak_ptr<AccountTableViewController> accountModifyViewController;
    void handleNATTLineDrop(const std::string& message) override;
    void settingsOnNATTDroped() override;
    bool tabletRouteLineDrop(const std::string& id) override;
    AppCloudInfo* myCloud() const override;
    SingleView singleView() const override;
    std::vector<Holder> multiViewSubItems() override;
    void updateNATTInfo(const Holder* holder) override;
    void dropConnect(const Holder* holder) override;
    // Tablet (+PadRoot.cpp): the wall's tiles while one of them is connected; whether the live
    // view's information panel shows.
    std::vector<Holder> tabletTiles() override;
    bool tabletInfoPanelShown() const override;

    // --- AddressBookStoreHost.
    bool updatedDBV1035() const override;
    void reloadTable() override;

    // --- DeviceListHost.
    AddressBookStore* addressBookStore() override { return store_.get(); }
    std::shared_ptr<GroupItem> curShowGroupItem() override { return curShowGroupItem_; }
    bool isFiltered() override { return bIsFiltered; }
    ListItems* filterArray() override { return &filterArray_; }
    ListItems* exportList() override { return &exportList_; }
    int32_t addrMode() override { return listMode(); }
    ListMetrics metrics() override;
    void setIDelSelected(int32_t row) override { iDelSelected = row; }
    void setBAlertShow(bool shown) override { bAlertShow = shown; }
    void setBManualResort(bool manual) override { bManualResort = manual; }
    std::unique_lock<std::mutex> lockList() override { return std::unique_lock(listLock_); }
    void presentAlert(std::shared_ptr<kit::AlertController> alert) override { showAlert(std::move(alert)); }
    void resetFilterStatus() override;
    // A touch on a row's new-firmware mark: the version check of that row's entry.
    void checkDeviceFirmare(int64_t row) override;

    // --- Online status and device pictures (AddressbookViewController+OnlineStatus.cpp).
    // Main thread unless said otherwise.
    kit::Image getImageFromDevice(const AddrItem& entry) override;
    // The status request for every entry named by a cloud identifier.
    void syncDeviceOnlineStatus(int flag) override;
    // The check of one entry: kind 3 by the status service, kind 0 by an address check.
    void syncDeviceOnlineWith(const std::shared_ptr<AddrItem>& item);
    // The status request for "," joined identifiers. Without a device-status host nothing is
    // asked; while a request is out the identifiers wait and go out after it.
    void onlineUUIDCheckThread(const std::string& ids);
    bool checkSyncOnlineActionEnd(int flag) override;
    void syncOnlineActionEnd() { checkSyncOnlineActionEnd(1); }
    // SessionHost, any thread: the status request runs on the main thread.
    void onlineUUIDCheck(const std::string& id) override;
    // SessionHost, any thread: the delegate's isNetworkAvailable answers "reachable".
    bool isNetworkReachable() override;
    // SessionHost, any thread: the LAN search of the login's side tasks.
    bool bSearchThreadRun() override;
    std::vector<SearchDeviceResult> searchResults() override;
    bool bSyncUUIDStatus = false;    // a status request is out
    bool bSyncNormalStatus = false;  // address checks were started
    // Address checks running at once; the others wait their turn.
    static constexpr size_t kMaxAddressChecks = 8;

    // --- Exchange file (AddressbookViewController+Exchange.cpp). Main thread.
    // exportFile:withPwdFlag: — writes the ticked items (their folders ticked too) as the file
    // of that name in the temporary backup folder, kept in exportFilePath; on failure says so.
    bool exportFile(const std::string& fileName, bool withPassword) override;
    std::string exportFilePath;  // the file to offer for sending
    // HomeScreenLink: asks, then imports the delegate's emailFilePath.
    void importAction(const std::string& fileName) override;
    void importXMLFile();
    // Removes the received file at the delegate's emailFilePath (after either import answer).
    void deleteMailedFile();
    // MyXMLParserDelegate: the file was refused.
    void parserAbort() override;

    // --- Cloud address-book synchronisation (AddressbookViewController+CloudSync.cpp).
    // Starts an exchange (action 3) when the service is reachable, the account linked and none
    // runs. Main thread.
    void syncUpdateToServer(int withActivity, int manual) override;
    // A reply of action 3, 4 or 5 from the cloud engine, on any thread: applied on the main
    // thread, the caller waiting. The account's action tells the engine what follows.
    void syncAddressbookWithServer(const std::string& reply, int action) override;
    // Composes the update body of the changed and removed own and buddy entries into the
    // account's postString; sends it now or marks action 4. False when there is nothing.
    bool syncAddressItemToServer(bool sendNow);
    // The deletion lines of the rows marked removed.
    void queryDeleteItem(std::vector<std::string>& lines);
    int32_t itemDelSize = 0;
    // waitLastSyncEndThread: once no exchange runs, finishWaitLastSyncEndThread with `form`
    // (null: the pending account switch). The account's syncProcess belongs to the main thread,
    // so it is looked at there, every second on the program clock, instead of on a thread.
    void waitLastSyncEndThread(const std::shared_ptr<DetailTableLink>& form);
    // With a form: hides the busy view and lets the form go on (when it is still there).
    // Without: takes over the pending account and starts an exchange with the busy view.
    void finishWaitLastSyncEndThread(const std::weak_ptr<DetailTableLink>& form, bool withForm);
    // HomeScreenLink: the account was unlinked; its own and buddy entries go (busy ones are
    // marked), their push registrations too; the database is backed up once.
    void RemoveCloudDevice() override;
    void updateiCloudStatus() override;
    // The cloud-store device list (the choice list of kind 33) over the delegate's cloud list and
    // this screen's entries; the program's screens open it from the side bar.
    std::shared_ptr<kit::ViewController> makeCloudList();
    // Before another account: the account's entries go, the local ones and the folders are
    // marked changed so that the new account receives them.
    void reNewTable();
    // HomeScreenLink: reNewTable, then the pending account is taken over and an exchange starts,
    // after the running one when there is one.
    void syncWithNewAccount(bool withActivity) override;
    // checkItemIsLogin: the phone's live view shows the entry (as its device, or as a channel of
    // its multi-device view).
    bool checkItemIsLogin(const std::shared_ptr<AddrItem>& entry) const;

    // --- State (the names of the screen's fields).
    std::atomic<int32_t> iViewNextState{0};
    int32_t iViewDidAction = 0;
    std::weak_ptr<AddrItem> viewDidItem;
    bool bFirstAppear = false, bViewFirstAppear = false, bIPadHandlePrivacy = false;
    std::shared_ptr<AddrItem> curProcessItem, curPlayItem, curPushItem;
    std::shared_ptr<GroupItem> curEditGroupItem, curShowGroupItem_;
    std::shared_ptr<MultiItem> curEditMultiItem;
    bool bGroupEdit = false, bMultiEdit = false;
    bool bNeedReloadTable = false, bReturnRoot = false, bOpenMail = false, bPushContinue = false;
    bool bDLPlayback = false, bLoginUpdateDB = false, bDownloadSleep = false;
    std::atomic<int32_t> iPlayType{0};  // read by the playback library's threads
    int32_t iDelSelected = -1, iHistorySelected = -1, iShiftedCellRow = -1, iShiftingCellRow = -1;
    int32_t dbFileID = 1;
    std::atomic<bool> bAlertShow{false};
    bool bWizardAlert = false, bPushAlertShow = false, bPushNotifyMessage = false, bMessageAlertShow = false;
    bool bLoginUpgradeFWAlert = false, bVideoUpgradeFWAlert = false, bCheckUpgradeFWAlert = false;
    std::atomic<bool> bAutoUpgradeFW{false};
    std::optional<std::string> passwordInput;
    std::atomic<int32_t> iNetworkRet{1};
    bool isScrollingView = false, bIsFiltered = false, bNeedResetFilter = false;
    ListItems filterArray_;  // filterArray
    bool bCurrentRoot = true, bGroupMoving = false;
    std::vector<std::shared_ptr<GroupItem>> groupMoveList;
    ListItems exportList_;  // exportList
    int32_t iActionSheetForTopView = 0;
    bool bLeftbarAnimaiton = false, bTimelineSearch = false, bLiveToPlayback = false, bUpdateAllPushNotify = false;
    bool bManualResort = false, bInitLiveLib = false;
    int32_t livePushChannel = 0, iPBMode = 0;
    std::atomic<bool> bCancelUpGradeFW{false};
    std::vector<uint8_t> hddInfo;
    std::mutex lockLiveLogin;
    std::shared_ptr<kit::AlertController> actionAlert, messageAlert;
    std::atomic<bool> actionAlertUp{false};  // actionAlert is shown (read by the login's threads)
    bool editButtonSelected = false, playbackButtonSelected = false, pushStatusButtonSelected = false;
    bool playButtonsEnabled = true, insertButtonEnabled = true;
    std::shared_ptr<kit::ViewController> editController;
    std::shared_ptr<kit::ViewController> liveViewController;  // the live view pushed last
    std::shared_ptr<AddrItem> launchLoginItem;  // the entry a launching application asked for
    bool bCurrentPushOn = false, bPushMsgProcess = false;
    // The decoder and recorder slot pools (decSlotUsed, recSlotUsed with their locks).
    SlotPools slotPools;
    void freeSlot(int flag, int slot) { slotPools.freeSlot(flag == 1, slot); }

    // The alert shown last and not answered yet, or null; answerAlert presses its button of
    // that title (as a tap does, also when no window shows it).
    // Runs `fn` on the main thread (at once when called there) while this screen exists. Any thread.
    void onMain(std::function<void()> fn);

    kit::AlertController* presentedAlert() const;
    void answerAlert(const std::string& buttonTitle);

    // --- Playback (AddressbookViewController+Playback.cpp).
    // The playback library's host (datasource and delegate of every playback session).
    PlaybackHost& playbackHost();
    // The playback objects as the application core and the decoders reach them: the open
    // playback screen, the running timeline searches, the received clip's play.
    std::shared_ptr<PlaybackLink> playbackLink();
    std::shared_ptr<decode::PlaybackHostLink> playbackScreenHost();
    // The playback decoders drawn by hardware, made once; they draw into playbackScreenHost.
    decode::PBHWDecode& pbHWDecode();
    // playAction: (nil): the clip named by the delegate's emailFilePath, once no timeline
    // search runs (bounded: past it the error alert); playChannelChoose: its channel choice
    // (the choice list of kind 9, presented; the return to this screen plays the clip).
    void playAction() override;
    void playChannelChoose() override;
    void finishWaitTimeLineSearchEndThread(bool ended);
    DownloadPlayLimits playWaitLimits;  // playAction's wait for the running searches
    // The end of an RTSP playback on the live session (main thread): the logout of live
    // channel 1 under lockLiveLogin, then the slots and audio under the live view's
    // lockThreadSync; never both locks at once.
    void finishRTSPPlayback();
    // The start of one (the caller's thread, blocking; see PlaybackHostEnv::startRTSPPlayback).
    bool startRTSPPlayback(const std::shared_ptr<RTSPPBInfo>& info);
    // downloadPlayThread: on a session worker, then finishdownloadPlayThread on the main thread.
    void downloadPlayThread();
    void finishdownloadPlayThread(const DownloadPlayResult& result);
    DownloadPlayRoad currentPlayRoad() const;
    // downloadPlayAction:withObj: of the download roads (flag bit 0: a push).
    void downloadPlayAction(int flag, const std::shared_ptr<AddrItem>& item);
    std::shared_ptr<kit::ViewController> timeSearchView;  // the option page of an old recorder
    std::optional<DLParam> downloadParam;  // the download roads' window
    bool bPBTimelineSearchRefCntInit = false;
    int32_t pbCount = 0;  // playback screens opened since launch
    std::vector<std::string> eventTypeArray;
    int32_t listMode() const;  // addrMode of the settings
    std::shared_ptr<GroupItem> rootFolder() const;

private:
    class ActivityHostImpl;
    struct LoginParts;  // the login with its parts and their hosts (+Login.cpp)
    struct LoginPartsDeleter {
        void operator()(LoginParts* parts) const;
    };
    std::unique_ptr<LoginParts, LoginPartsDeleter> makeLoginParts();
    // Frees the login's workers waiting for the main thread (the destructor waits for them).
    void releaseLoginWaits();
    // The program's screens: the logins go to the DeviceLogin, the live view is the real one.
    std::shared_ptr<AddressbookScreens> makeProgramScreens();
    DeviceLogin* loginPart();
    // Shows `alert` over the home screen (kept as the last alert when no window shows it).
    void showAlert(std::shared_ptr<kit::AlertController> alert);
    void showSimpleAlert(const std::string& title, const std::string& message);
    void deselectSelectedRow();
    void openEditor();
    // The settings form (in its own navigation controller) for the object being edited.
    std::shared_ptr<kit::ViewController> makeDetailForm();
    // What the settings form asks of the home screen (the entry editor's and the rule page's).
    std::shared_ptr<DetailFormHost> detailFormHost();
    void showInsertMenu();
    LoginReplies& loginReplies();
    void toggleModeButton(int32_t modeState, bool& buttonSelected);
    // `dropPush`: a device that pushes to this phone is unregistered (unRegServerPush).
    void deleteEntryFromDatabase(const std::shared_ptr<AddrItem>& item, bool dropPush);
    void removeDeletedWhenIdle(const std::shared_ptr<AddrItem>& item, bool reloadTable);
    void pushLiveView(const std::shared_ptr<AddrItem>& item);
    void runReturnEffects(const home::ReturnStep& step, int32_t state, const std::shared_ptr<AddrItem>& entry);
    bool startupChecks();
    bool notificationStartup();
    bool pendingNotificationLogin(int32_t returnedState, const std::shared_ptr<AddrItem>& returned);
    std::vector<home::ScanEntry> scanEntries() const;
    std::shared_ptr<AddrItem> returnedEntry(int32_t state) const;
    void closeChannelDecoders();
    void beginUpgrade(const std::shared_ptr<AddrItem>& item);
    // The firmware check's prompt answered (handleFinishChceckUpgradeFW: of the login's part).
    void answerCheckUpgradePrompt(bool accepted);
    void applyEmptyPassword();
    void followNotification();
    void upgradeNotifiedDevice();
    std::shared_ptr<AddrItem> lookForItemWithMac(const std::string& mac) const;
    std::shared_ptr<AddrItem> entryAtRow(int row) const;

    // Cloud synchronisation (+CloudSync.cpp).
    void applyCloudReply(const std::string& reply, int action);
    void applyCloudItem(const app::CloudItemLine& line, bool& refresh);
    bool isCloudEntryBusy(const std::shared_ptr<AddrItem>& entry) const;
    std::string localCloudDigest() const;
    // Takes over the pending account (curAccount) when it differs, forgets it and starts an
    // exchange.
    void applyPendingAccount(bool withActivity);
    // The entry's home-automation folder, logo and face files.
    void removeEntryFiles(const AddrItem& item);

    // Bars, picks, search (+SideBar.cpp, +ExportPick.cpp, +Search.cpp).
    bool isMainProgram() const;
    void openScreen(std::shared_ptr<kit::ViewController> screen, int32_t state, const char* what);
    // The local media gallery of the product album; closed (closeSelf) when the program goes to
    // the background. See AddressbookViewController+Gallery.cpp.
    std::shared_ptr<kit::ViewController> makeGalleryScreen();
    void closeGallery();
    // The product's album, made once per run before the gallery or a download needs it.
    void createAlbumOnce();
    bool bCreateAlbum = false;
    bool itemExportable(const ListItem& item) const;
    const ListItems& pickList() const;
    static void setCheck(const ListItem& item, bool on);
    void checkFolderChain(std::shared_ptr<GroupItem> folder);
    ListItems filterSource() const;
    void networkPoolingTimerFired();
    void updatePickConfirmButton();

    // Online status (+OnlineStatus.cpp).
    kit::URLSession& statusSession();
    void applyUUIDStatus(const kit::URLResult& result);
    void startAddressChecks();
    void onlineCheckThread(DeviceSession& session, const std::shared_ptr<AddrItem>& item);
    void finishOnlineCheck(const std::shared_ptr<AddrItem>& item, const home::AddressCheckOutcome& outcome);
    void endOnlineCheckThread(const std::shared_ptr<AddrItem>& item);

    VistamoorAppDelegate& delegate_;
    std::shared_ptr<AddressbookScreens> screens_;
    std::atomic<int32_t> iViewState_{0};
    std::unique_ptr<AddressBookStore> store_;
    mutable std::mutex listLock_;  // held by the main thread's changes of store_->list
    std::unique_ptr<DeviceSession> session_;
    std::unique_ptr<DefaultAccountFlow> account_;
    std::unique_ptr<LoginParts, LoginPartsDeleter> login_;
    std::shared_ptr<NATTReports> reports_;
    std::unique_ptr<ActivityHostImpl> activityHost_;
    std::unique_ptr<ActivityOverlay> activity_;
    std::atomic<bool> easyDDNS_{true};
    // The tone setting as the request workers read it: taken on the main thread at start and
    // whenever a tone registration starts (every tone change starts one).
    void takePushAudioFile();
    std::mutex pushAudioLock_;
    std::string pushAudioFile_;
    std::set<std::string> oldBackupEntries_;
    mutable std::mutex liveLock_;
    std::shared_ptr<LiveViewLink> liveLink_;
    bool liveMultiView_ = false;                 // the live view shows a multi-device view
    std::shared_ptr<MultiItem> liveMultiItem_;   // its view (videoController.curMultiItem)
    mutable std::mutex curLoginLock_;
    std::shared_ptr<AddrItem> curLoginItem_;
    // The tunnel method per device and Wi-Fi name ("p2p" or "relay"), and the Wi-Fi name.
    mutable std::mutex dicNATTLock;
    std::map<std::string, std::map<std::string, std::string>> dicNATTNetwork;
    std::optional<std::string> wifiName_;
    // Entries the export marking appended to the root folder (taken out when the pick ends).
    std::vector<std::shared_ptr<AddrItem>> rootAppended_;
    std::shared_ptr<kit::AlertController> lastAlert_;
    // Cleared first when the screen goes; the live view's stream threads read it too.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    bool cgiServicesInstalled_ = false;
    // Online status: the status service's session (made at the first request), identifiers
    // asked while a request was out, entries waiting for an address check, checks running.
    std::unique_ptr<kit::URLSession> statusSession_;
    std::vector<std::string> pendingUUIDs_;
    std::deque<std::shared_ptr<AddrItem>> addressChecks_;
    size_t addressChecksRunning_ = 0;
    std::string offeredVersion_;  // the store version of the last offer
    class HomePlaybackEnv;
    class HomeDownloadPlayEnv;
    class HomeOptionHost;
    class HomeClipChannels;
    class HomeClipExportEnv;
    struct PlaybackParts;
    std::shared_ptr<PlaybackParts> playback_;  // made at the first need
    // The close button of a tablet's playback screen (the library's close hook).
    void closePadPlayback(kit::View* screenView);
    // The rest of the tablet's playback (+PadPlayback.cpp): the root's play mode (on: the wall's
    // sessions close), the play area and side panel the library asks for, the live button and
    // its login 0.2 s later, and the end of a timeline playback.
    void enterPadPlayMode();
    void removePadPlayView(kit::View* view);
    void showInPadPlayArea(const std::shared_ptr<screens::PBTimelineSearchViewController>& container);
    // A download road's playback shown in the play area (the calendar holds a timeline's).
    std::shared_ptr<kit::ViewController> padPlayScreen_;
    void leavePadPlayMode();
    std::optional<kit::Rect> padPlayArea(kit::View** parent);
    std::optional<kit::Rect> flipPadAddressBook();
    void showPadAddressBook();
    void eventListBackFromClip();
    void leavePadPlaybackForLive(kit::View* screenView);
    void handlePlayToLive();
    void padPlaybackFinished();
    // The calendar screen pushed over the home screen, with its timeline container (the
    // navigation stack owns them).
    void pushCalendarScreen(const std::shared_ptr<AddrItem>& item);
    std::weak_ptr<kit::ViewController> pbCalendarScreen;
    // The range screen (a type-1 container) pushed over the home screen for a time-search range.
    void pushTimelineContainer(const std::shared_ptr<AddrItem>& item, int pbType);
    std::weak_ptr<kit::ViewController> pbTimelineContainer;

    // The push log (+PushLog.cpp): the screen the Push Log button pushes (state 25), the home
    // screen as its host, and what the download playback tells it.
public:
    std::shared_ptr<PushlogViewController> pushLogController;
    void openPushLog();

private:
    class HomePushLogHost;
    std::shared_ptr<HomePushLogHost> pushLogHost_;
    // The end of a download playback on the main thread: a push-log play that opens marks the
    // push log (view state 1) before its screen is pushed, then hands it the play view
    // (tablets); one that failed frees its row.
    void pushLogPlaybackOpening(int playType);
    void pushLogPlaybackFinished(int playType, bool opened);

    // --- The device event list (+EventList.cpp): the screen the event-log request, the play
    // button's road and the calendar's List segment open (state 9, or 24 inside the calendar),
    // the home screen as its host, and what the download playback tells it.
public:
    std::shared_ptr<EventListViewController> eventListController;
    // Creates the list of curProcessItem with the filter `mask`; it becomes the calendar's list.
    std::shared_ptr<EventListViewController> makeEventList(int mask);
    // The list of the entry: state 9, pushed over the home screen.
    void openEventList();
    // eventLogCGIRequestThread: — the entry's login on a worker, then the list of its kinds.
    void eventLogCGIRequestThread(const std::shared_ptr<AddrItem>& item);
    // The option page host of the download pages.
    DLOptionHost& downloadOptionHost();

private:
    class HomeEventListHost;
    std::shared_ptr<HomeEventListHost> eventListHost_;
    void finishEventLogCGIRequestThread(const std::shared_ptr<AddrItem>& item, int result);
    // A download playback of the list is opening (view state 5, isPlayback).
    void eventListPlaybackOpening(int playType);

    // --- Incoming notifications (AddressbookViewController+Push.cpp). Main thread.
public:
    // HomeScreenLink: the delegate stored a parsed notification and set isPushNotifyProcess.
    void pushNotification() override;
    void openPushNotifyAlert();
    void closePushAlertView();
    void closeOtherAlert();
    void switchOffPushNotification();
    // "View": opens what the notification points at; `fromClosedScreen` when a device screen
    // has just closed for it.
    void handlePushNotification(bool fromClosedScreen);
    void doPushNotifyDL();
    // The screen in front that answers for notifications (the navigation's top screen, or the
    // settings page and editor the home screen opened), or null.
    PushAwareScreen* pushAwareScreen(const std::shared_ptr<kit::ViewController>& screen) const;
    PushAwareScreen* frontPushAwareScreen() const;
    std::shared_ptr<kit::AlertController> pushAlert;
    std::shared_ptr<AddrItem> curPlayVideoItem;
    std::shared_ptr<kit::Banner> pushBanner;  // the online and offline notices

private:
    void pushOnlineStatus(const AppPushNotify& notify);
    void pushCloudSync(int32_t state);
    void pushStatusMessage(const AppPushNotify& notify);
    void pushFirmwareNotice(const AppPushNotify& notify);
    void pushEventNotice(const AppPushNotify& notify);
    // The event alert over the screen in front: a shown status-message alert is rebuilt, a shown
    // event alert takes the new text.
    void pushEventAlertPath(const AppPushNotify& notify);
    // Presents the push alert (status message: one Close button, alert 103; event: View and
    // Close, alert 101).
    void presentPushAlert(bool statusMessage);
    void schedulePushAlertRebuild();
    // The notified device leaves the push server (the busy view shows until it answered).
    void removeNotifiedDeviceFromPushServer();
    // Turns a device's push off without a switch: curPushItem, bCurrentPushOn NO, and
    // bPushMsgProcess for status push.
    void switchPushOffWithoutControl(const std::shared_ptr<AddrItem>& entry, bool statusPush);
    // Both push kinds off and their columns rewritten.
    void clearEntryPush(AddrItem& entry);
    std::shared_ptr<kit::Timer> pushAlertTimer_, cloudSyncTimer_;

public:
    // --- The cloud account client (AddressbookViewController+CloudSync.cpp). Main thread.
    void cloudRefreshStarted(bool quiet) override;
    void cloudRefreshEnded() override;
    void hidePullRefresh() override;
    void refreshAppSettings() override;
    // SessionHost, any thread: the synchronisation starts on the main thread.
    void syncCloudAction() override;

public:
    // --- Push switches, arming and the list's pull-to-refresh (+PushSwitch.cpp). Main thread
    // unless said otherwise; the `...Thread` bodies run on session workers.
    // A cell's push switch; without a control: curPushItem to bCurrentPushOn (bPushMsgProcess
    // chooses status push).
    void pushSwitched(kit::SevenSwitch& sender) override;
    void pushSwitched();
    void switchPushNotfiyThread(DeviceSession& session, const std::shared_ptr<AddrItem>& item, bool status,
                                bool wanted);
    void finishSwitchPushNotifyThread(const std::shared_ptr<AddrItem>& item, bool status, bool wanted, int ret);
    // Rewrites the entry's two push columns (any thread: the database's write path locks).
    void updateItemPushStatus(const AddrItem& item);
    // Push off and unregistered, when it was on.
    void resetItemPushValue(const std::shared_ptr<AddrItem>& item);
    void failToRegisterForRemoteNotification() override;
    // updateServerPushNotifyThread on a session worker (while a push token exists).
    void updateServerPushNotify();
    // removePushNotifyDBThread without a MAC: the current notification's device.
    void removePushNotifyDBThread();
    void armSwitched(kit::SevenSwitch& sender) override;
    void switchArmThread(DeviceSession& session, const std::shared_ptr<AddrItem>& item);
    void finishSwitchArmThread(const std::shared_ptr<AddrItem>& item, int ret);
    // Starts the arm read of the entry on a session worker (AddressBookStoreHost too).
    void getAarmValueThread(const std::shared_ptr<AddrItem>& item) override;
    void finishGetArmValueThread(const std::shared_ptr<AddrItem>& item);
    void syncAllArmStatus() override;
    int32_t armSyncThreadCount() override { return armSyncThreadCount_; }
    PullToRefreshControl* pullToRefreshManager() override;
    void showPullRefresh(bool show) override;
    // Shown when the cloud account is linked and reachable, or an entry other than `except`
    // supports arming or is a QR entry.
    void refreshPullManagerDisplay(const std::shared_ptr<AddrItem>& except);
    void pullRefreshTriggered();
    bool isPullRefreshShown() const;
    kit::RefreshControl* pullRefreshControl() const;
    void closeWarningClicked() override;
    void setIsNetworkBusy(bool busy);
    // The per-channel push screen of `entry` over the live view `parent`.
    std::shared_ptr<kit::ViewController> makePushCHScreen(const std::shared_ptr<AddrItem>& entry,
                                                          std::weak_ptr<VideoViewController> parent);
    // The face and plate screen of the request's entry over the live view `parent`.
    std::shared_ptr<kit::ViewController> makeFaceListScreen(const liveview::SubScreenRequest& request,
                                                            std::weak_ptr<VideoViewController> parent);
    // The system log of `entry` over the live view `parent` (+SystemLog.cpp).
    std::shared_ptr<kit::ViewController> makeSystemLogScreen(const std::shared_ptr<AddrItem>& entry,
                                                             std::weak_ptr<VideoViewController> parent);
    // The scenario rules of `entry` over the live view `parent` (+Scenario.cpp).
    std::shared_ptr<kit::ViewController> makeScenarioScreen(const std::shared_ptr<AddrItem>& entry,
                                                            std::weak_ptr<VideoViewController> parent);
    // The settings form's rule page for the scenario screen `owner`: an existing `rule`, or a new
    // rule of `tmpl` (+RulePage.cpp). Clears the multi-view and folder editing flags.
    std::shared_ptr<kit::ViewController> makeRulePage(const std::shared_ptr<analytics::ScenarioViewController>& owner,
                                                      const ZKV::_tagZKV_RuleTemplate* tmpl,
                                                      ZKV::_tagZKV_RuleItem* rule, bool isNew);
    // The settings form for a page of the face screen (face, plate or LED configuration, plate
    // entry), not yet flagged (+FaceList.cpp). Clears the multi-view and folder editing flags.
    std::shared_ptr<DetailTableViewController> makeFacePage();
    // --- The channel preview screen's host (+Preview.cpp) (preview host)
    std::shared_ptr<PreviewHost> previewHost();
    // --- People counting (+Counting.cpp) (counting)
    // The year screen, and on a phone the month screen to push above it; or the error text.
    using CountingOpened = std::function<void(std::shared_ptr<kit::ViewController> year,
                                              std::shared_ptr<kit::ViewController> month, std::string error)>;
    // countingCGIRequestThread: the entry's counting capability on a session worker, then
    // finishCountingCGIRequestThread on the main thread. From the live view `parent`, `done`
    // gets the screens; from the home screen (no parent, no `done`) they open over it.
    void countingCGIRequestThread(const std::shared_ptr<AddrItem>& item, std::weak_ptr<VideoViewController> parent,
                                  CountingOpened done);
    void finishCountingCGIRequestThread(const std::shared_ptr<AddrItem>& item, int result,
                                        std::weak_ptr<VideoViewController> parent, const CountingOpened& done);
    // The capability query's answer: -26 kept, -6 read as -20, any other failure or an empty
    // event-type list as -8, else 1.
    static int countingCapabilityResult(int result, int32_t typeCount);
    // Busy marks, the device being opened and a fresh quota before an entry's query.
    void prepareEntryQuery(const std::shared_ptr<AddrItem>& item);
    bool bPushNotifyOn = false;
    std::atomic<bool> bSMSActionFlag{false}, bSMSMessageFlag{false};
    int32_t armSyncThreadCount_ = 0;

private:
    class HomePullToRefresh;
    std::shared_ptr<HomePullToRefresh> pullRefresh_;
    void startPushSwitch(const std::shared_ptr<AddrItem>& item, bool wanted);
    PushLoginRead pushLoginRead();
    std::optional<int> probeLiteForPush(DeviceSession& session, const std::shared_ptr<AddrItem>& item);
    void clearRelayOnlyMark(AddrItem& item);
    void showPushFailure(int ret, bool status, const AddrItem& item);
    void openAutoUpgradeStatusAlert(const std::shared_ptr<AddrItem>& item);

    // --- The web pages (+WebPage.cpp). Main thread.
public:
    // A web-page screen of that type, its creation done (initStatus: on a tablet the
    // information page and the wizard show themselves as a panel); it becomes webViewController.
    // `references` sets what the page needs before initStatus.
    std::shared_ptr<cloud::BrowserViewController> makeBrowserPage(
        int viewType, const std::function<void(cloud::BrowserViewController&)>& references = {});
    // A device's configuration page over the live view `live` (type 1).
    std::shared_ptr<kit::ViewController> makeAdvancePage(const std::shared_ptr<AddrItem>& entry, bool localConfig,
                                                         std::weak_ptr<VideoViewController> live);
    // Did-actions 20 and 38: the agreement and the privacy policy of the first start.
    void loadAgreementAction();
    void loadPrivatePolicyAction();
    // Both were accepted and went: the start-up goes on.
    void agrentmentFinishedForiOS13();
    // The program became active with the wizard page in front.
    void handleWebBecomeActive();
    // The web page opened last, while it lives.
    std::shared_ptr<cloud::BrowserViewController> webViewController() const { return webPage_.lock(); }

private:
    class HomeBrowserHost;
    void presentFirstStartPage(int viewType, int32_t state);
    std::shared_ptr<HomeBrowserHost> browserHost_;
    std::weak_ptr<cloud::BrowserViewController> webPage_;
    std::shared_ptr<cloud::BrowserLiveLink> advanceLink_;
};
