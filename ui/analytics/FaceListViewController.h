// The face and plate screen of one device: in face mode its face database and face-event log,
// in plate mode its licence-plate list and plate-event log, with the photos fetched from the
// device into a cache, and the one command channel through which every face and plate change
// reaches the device. The live view opens it for the device it shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ScreenHost.h"
#include "app/LogTimeSeam.h"
#include "compat/Clock.h"
#include "decode/SystemTimeRec.h"
#include "device/CGIRecords.h"
#include "device/CGIReplyRecords.h"
#include "kit/TableView.h"
#include "ui/analytics/FacePhotoCache.h"
#include "kit/ViewController.h"

class AddrItem;
class VideoViewController;
namespace kit {
class AlertController;
class BarButtonItem;
class Button;
class Label;
class LoadMoreControl;
class SearchBar;
class SegmentedControl;
}

namespace analytics {

class FaceListViewController;
class FaceDetailViewController;

// What the screen needs outside itself. Main thread unless said.
class FaceListHost : public ScreenHost {
public:
    // The delegate's folders: face photos (one sub-folder per device), face-log snapshots, and
    // downloads in progress. Any thread.
    virtual std::string appFacePath() const { return {}; }
    virtual std::string appFaceLogPath() const { return {}; }
    virtual std::string appBackupTempPath() const { return {}; }
    // The home screen is returning to its root (bReturnRoot).
    virtual bool bReturnRoot() const { return false; }

    // --- The list's own needs (list)
    // Pushes the download time page over the screen in one of its log modes (face log search,
    // plate log search, face log settings) with the screen as its parent; false when none.
    enum class LogTimeMode { FaceLogSearch, PlateLogSearch, FaceLogSettings };
    virtual bool openLogTimePage(FaceListViewController& screen, LogTimeMode mode) { return false; }
    // The settings forms the screen opens (their library builds on this one), pushed over the
    // screen; false when none. (fcpages) The face or plate configuration form of frConfig or
    // lprConfig; the plate entry of list row `row` (-1: a new entry).
    virtual bool openConfigForm(FaceListViewController& screen) { return false; }
    virtual bool openPlateEntry(FaceListViewController& screen, int row) { return false; }
    // (acctforms) The page of log row `row` (plate mode 4, face mode 8).
    virtual bool openLogItem(FaceListViewController& screen, int row) { return false; }
    // (person) additions below this line
    // The person editor's pages over the screen: the list choice of kind 31 for `editor`, and
    // the face HTTP notification form (mode 7) with the screen as its parent; false when none.
    virtual bool openPersonListChoice(FaceListViewController& screen, std::shared_ptr<FaceDetailViewController> editor) {
        return false;
    }
    virtual bool openPersonHttpPage(FaceListViewController& screen) { return false; }
    // --- The command channel's own needs (command)
};

class FaceListViewController : public kit::ViewController,
                               public kit::TableViewDataSource,
                               public kit::TableViewDelegate,
                               public DLTimeFaceParent {
public:
    explicit FaceListViewController(std::shared_ptr<FaceListHost> host);
    ~FaceListViewController() override;
    std::string_view className() const override { return "FaceListViewController"; }

    // Set by the opener before the screen shows.
    std::shared_ptr<AddrItem> curItem;
    std::weak_ptr<VideoViewController> parentView;
    bool bLPRMode = false, bFREvents = false, bAlarmOutSupport = false;

    // The device's face or plate configuration (zeroed when the screen loads, then read from
    // the device); the person or plate list and the last log page, chains of entry texts the
    // screen owns; the log entries loaded so far; the plate rows matching the search.
    ZKV::_tagZKV_FR frConfig{};
    ZKV::_tagZKV_LPR lprConfig{};
    ZKV::_tagZKV_StringLinkList* pList = nullptr;
    ZKV::_tagZKV_StringLinkList* pLog = nullptr;
    std::vector<std::string> items;
    std::vector<std::string> filterArray;
    bool isFiltered = false, bSearchBarShow = false;
    int iDelSelected = -1;
    // The person whose editor is being opened (a node of pList).
    ZKV::_tagZKV_StringLinkList* pCurItem = nullptr;
    // A command or list load is running; the last command succeeded; the list must be read
    // again / redrawn when the screen reappears.
    bool bNetworkAction = false, isReQuestOK = false, bNeedReloadList = false, bReloadTable = false;

    // Main-thread steps of the list that the cache and the command channel call
    // (FaceListViewController.cpp):
    // redraws the table in list view (a photo arrived);
    void reloadTableForImage();
    // redraws the table in whichever view shows;
    void redrawTable();
    // deletes row `row` of the table after its entry left pList (and filterArray), resetting
    // the table's editing state when the list became empty (resetEmptyTable);
    void deleteListRow(int row);
    // the device's log was cleared: the loaded rows go, the table redraws, Delete is disabled;
    void logsCleared();
    // face mode: strDisplay from frConfig's display, then a redraw.
    void updateConfigInfo();

    // --- The list and log screens (FaceListViewController.cpp) (list)
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // The list view is shown (segment "Config"); else the log view.
    bool bConfigMode = true;
    // Log paging: entries per page, 0 first page / 2 next page, the next load starts at
    // startTime(), the device's clock at the first page.
    int pageCount = 5;
    int queryAction = 0;
    bool isReloadWithTime = false;
    SYSTEMTIMERec queryTime{};
    // Log filters (empty: none) and the face configuration's display in upper case.
    std::string strFrLogName, strLprLogPlate, strDisplay;
    bool bListLoading = false, bLogLoading = false, isLogQueryOK = false, bLogLoad = false, bLogLoadEnd = false;
    // Which pushed screen returns: 1 time page or choice list, 2 person editor, 3 configuration
    // form or log settings, 4 plate entry, 5 / 6 plate / face log item page.
    int viewState = 0;
    bool isSearchAction = false;
    // The UID of the entry awaiting delete confirmation (iDelSelected is its row).
    std::string strDelUserID;
    double tableHeight = 0, logCellHeight = 66;
    // The one alert the screen shows at a time.
    std::shared_ptr<kit::AlertController> msgAlert;
    bool isAlertShow = false;

    // Actions: the title's segments (0 list, 1 log), the toolbar's Add / Reload / Delete, the
    // header's detail button, the search button (time page in log view, plate search bar in plate
    // list view), the tablet's close button.
    void segmentAction(int index);
    void addAction();
    void refreshAction();
    void editAction();
    void detailClick();
    void searchAction();
    // Opens the time page: with `fromSearchButton` a log search, else the face log settings.
    void timeAction(bool fromSearchButton);
    void closeAction();
    void closeAlertView();
    // YES: a first page (a new search); NO: the next page.
    void refreshLog(bool firstPage);
    // The plate search bar's text changed, its cancel button, its keyboard's search button.
    void searchTextChanged(const std::string& text);
    void searchCancel();
    void closeSearchBar();

    // Read by the forms and the editor.
    ZKV::_tagZKV_FR* getConfigInfo() { return &frConfig; }
    ZKV::_tagZKV_LPR* getLprConfigInfo() { return &lprConfig; }
    // The text after "<key>=" in the first line of the face HTTP list that has the key (any
    // case); none when absent.
    std::optional<std::string> getHttpValue(const std::string& key) const;
    int maxPhoto();
    // (person) The host, for the editor's pages; the person editor for list node `person` (none:
    // a new person), pushed over the screen.
    std::shared_ptr<FaceListHost> faceHost() const { return host_; }
    void openPersonEditor(const ZKV::_tagZKV_StringLinkList* person);

    // DLTimeFaceParent (the time page). A name filter longer than the query field holds is
    // ignored, so a search never sends a cut name.
    std::optional<int64_t> startTime() const override { return startTime_; }
    void setStartTime(int64_t seconds) override { startTime_ = seconds; }
    SYSTEMTIMERec getTimeInfo() const override { return queryTime; }
    void setTimeInfo(const SYSTEMTIMERec& time) override { queryTime = time; }
    std::string getLogName() const override { return strFrLogName; }
    void setLogName(const std::string& name) override;
    std::string getLogPlate() const override { return strLprLogPlate; }
    void setLogPlate(const std::string& plate) override { strLprLogPlate = plate; }
    void setIsSearchAction(bool on) override { isSearchAction = on; }
    void setViewState(int state) { viewState = state; }

    // The screen's views, for its owner and tests.
    kit::TableView* table() const { return table_.get(); }
    kit::SegmentedControl* segment() const { return segment_.get(); }
    kit::SearchBar* searchBar() const { return searchBar_.get(); }
    kit::LoadMoreControl* loadMoreControl() const { return loadMore_.get(); }
    kit::Button* addButton() const { return addButton_.get(); }
    kit::Button* reloadButton() const { return reloadButton_.get(); }
    kit::Button* deleteButton() const { return deleteButton_.get(); }
    kit::Label* displayLabel() const { return displayLabel_.get(); }
    // Rows shown: log entries, filtered plates or the list.
    int rowCount() const;
    // The entry text of a row in the view shown.
    std::string rowText(int row) const;

    // kit::TableViewDataSource / kit::TableViewDelegate
    int numberOfRows(kit::TableView&, int) override { return rowCount(); }
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath index) override;
    bool canEditRow(kit::TableView&, kit::IndexPath) override { return bConfigMode; }
    void commitEditingStyle(kit::TableView& table, kit::TableViewCell::EditingStyle style, kit::IndexPath index) override;
    double heightForRow(kit::TableView&, kit::IndexPath) override;
    double heightForHeader(kit::TableView&, int) override;
    std::shared_ptr<kit::View> viewForHeader(kit::TableView& table, int section) override;
    void didSelectRow(kit::TableView& table, kit::IndexPath index) override;
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    void scrollViewWillEndDragging(kit::ScrollView& scrollView, kit::Point velocity, kit::Point* target) override;

    // --- The face photo cache (FaceListViewController+Photos.cpp)
    // The device's folder of the cache (appFacePath/<uuid>) and a photo's file in it; "" when the
    // name is not a plain file name.
    std::string faceFolder() const;
    std::string facePhotoPath(const std::string& name) const;
    // A log snapshot's file in the face-log folder ("<timestamp>_<photo>"); "" when not plain.
    std::string faceLogPhotoPath(const std::string& timestamp, const std::string& photo) const;
    // Opening: the device's folder created and emptied, the face-log folder emptied.
    void prepareFaceFolders();
    // Worker bodies, run by the list's own workers: the list pre-fetch after the list arrived
    // (face mode; reloadTableForImage on the main thread as photos arrive) and the log pre-fetch
    // after a log page arrived (pLog).
    void prefetchListPhotos();
    void prefetchLogPhotos();
    // Start workers: the missing photos of pCurItem (then finishFRPhotoRequestThread opens the
    // person editor), a face log entry's large snapshot, a plate log entry's snapshot (then
    // finishFRLogPhotoRequestThread / finishLPRLogPhotoRequestThread hand the path on).
    void requestFRPhotoThread();
    void requestFRLargePhotoThread(const std::string& entry);
    void requestLPRPhotoThread(const std::string& entry);
    // (cache)
    // The log item page's snapshot fetch runs (face log / plate log).
    bool bLoadFrLogPhoto = false, bLoadLprLogPhoto = false;
    // The log item page waiting for a snapshot; none until that page is built.
    class FaceLogItemPage {
    public:
        virtual ~FaceLogItemPage() = default;
        // The snapshot's local path; none when it could not be fetched.
        virtual void finishQueryLogPhoto(const std::optional<std::string>& path) = 0;
    };
    std::weak_ptr<FaceLogItemPage> logItemView;
    // Main-thread ends of the fetches started above.
    void finishFRPhotoRequestThread();
    void finishFRLogPhotoRequestThread(const std::optional<std::string>& path);
    void finishLPRLogPhotoRequestThread(const std::optional<std::string>& path);

    // --- The command channel (FaceListViewController+Command.cpp)
    // Senders: a ready command string ("<code>&<field>&..."; nothing for an empty one); the
    // person editor's and capture screen's sender (code 8 cancels a running poll); codes 0 / 10
    // composed from a configuration record the forms or the log settings page edited.
    void applyWithCmdString(const std::string& command);
    void faceDataUpdate(const std::string& command);
    void applyWithCommand(const ZKV::_tagZKV_FR& config) override;
    void applyWithCommand(const ZKV::_tagZKV_LPR& config);
    // (command)
    // The forms that take part in a command, held weakly; a call on an absent one is skipped.
    // The person editor:
    class FaceDetailEditor {
    public:
        virtual ~FaceDetailEditor() = default;
        // The person shown, as its entry text ("" for a new person), and how many photos it shows.
        virtual std::string currentPersonText() const = 0;
        virtual int getImageCount() const = 0;
        // Codes 4 and 7: the person's text after the device added a photo; codes 5 and 6: the
        // person the device created (setPCurItem) or the temporary one of a capture (setPTempItem).
        virtual void setCurrentPersonText(const std::string& entry) = 0;
        virtual void setPCurItem(const std::string& entry) = 0;
        virtual void setPTempItem(const std::string& entry) = 0;
        // A new photo is in the cache.
        virtual void refreshImageView(const std::string& name) = 0;
        // The local photos a code 5 uploads (NewImageArray), and their release.
        virtual std::vector<std::string> newImageArray() const = 0;
        virtual void clearNewImageArray() = 0;
        virtual bool handleUpdateOK(const std::string& command) = 0;
        virtual void handleDelPhotoOK() = 0;
    };
    // The configuration or plate-entry form (and the notification and access-control pages it
    // opens); its records are its own copies of frConfig / lprConfig.
    class FaceConfigForm {
    public:
        virtual ~FaceConfigForm() = default;
        virtual ZKV::_tagZKV_FR* faceRecord() = 0;
        virtual ZKV::_tagZKV_LPR* plateRecord() = 0;
        virtual void closeView(bool applied) = 0;
        virtual std::string getLPREditUID() const = 0;
        virtual std::string composeLPRNewItem() const = 0;
        virtual void openAlarmOutSetting() = 0;
        virtual void openAccessControlSetting() = 0;
        virtual void openRereDiziSetting() = 0;
        virtual void openHttpSetting() = 0;
    };
    // The capture screen.
    class FaceCaptureScreen {
    public:
        virtual ~FaceCaptureScreen() = default;
        virtual void handleSuccessCGI() = 0;
        virtual void handleFailCGI() = 0;
    };
    std::weak_ptr<FaceDetailEditor> detailViewCtrl;
    std::weak_ptr<FaceConfigForm> configViewCtrl;
    std::weak_ptr<FaceCaptureScreen> liveFaceView;
    // The time page while it shows the face log settings: a face record applied then is its
    // code 10 (else the configuration form's code 0); code 10's success leaves it.
    std::weak_ptr<kit::ViewController> logSettingCtrl;
    // Error code of the last failed command (0 at the start of each).
    int errID = 0;
    // The user's stop of a running poll (code 8). The command's worker waits on it between
    // polls, so a stop is seen at once.
    struct QueryCancel {
        std::mutex lock;
        compat::CondVar changed;
        bool set = false;
    };
    std::shared_ptr<QueryCancel> bCancelQueryUUID = std::make_shared<QueryCancel>();
    // Main thread: the command's result applied to the screens that take part; a failure alert.
    void finishFaceCommandThread(const std::string& command);

protected:
    std::shared_ptr<FaceListHost> host_;

private:
    // --- (list private)
    struct SearchBridge;
    struct ListReply;
    struct LogReply;
    std::weak_ptr<FaceListViewController> weakSelf();
    std::shared_ptr<FaceListViewController> strongSelf();
    void buildToolbar();
    void layoutViews();
    void updateToolbar();
    void updateDeleteButton();
    void setBarsEnabled(bool on);
    void showRightButton(bool search);
    void showAlert(const std::string& message, const std::string& yes, const std::string& no,
                   std::function<void()> onYes, std::function<void()> onNo = {});
    void requestListThread(bool readConfig);
    void prevFinishFaceListRequestThread(bool ok);
    void finishFaceListRequestThread();
    void requestLogThread();
    void finishLogRequestThread(const std::string& pDeviceTime, bool clockFailed);
    void reloadListAfterEdit(bool plateForm);
    void resetEmptyTable();
    ZKV::_tagZKV_StringLinkList* listNode(int row) const;

    std::optional<int64_t> startTime_;
    bool firstAppear_ = true;
    std::shared_ptr<kit::TableView> table_;
    std::shared_ptr<kit::SegmentedControl> segment_;
    std::shared_ptr<kit::SearchBar> searchBar_;
    std::shared_ptr<SearchBridge> searchBridge_;
    std::shared_ptr<kit::LoadMoreControl> loadMore_;
    std::shared_ptr<kit::View> toolbar_;
    std::shared_ptr<kit::Button> addButton_, reloadButton_, deleteButton_;
    std::shared_ptr<kit::Label> displayLabel_;
    std::shared_ptr<kit::BarButtonItem> searchItem_, indicatorItem_, closeItem_;
    // --- (cache private)
    std::weak_ptr<FaceListViewController> weakScreen();
    // The dispatcher's picture GET for the screen's device.
    int requestPhoto(FILE* file, const std::string& requestPath);
    // Fetches `fetch` into `folder`; answers whether the file is in place.
    bool fetchPhoto(const PhotoFetch& fetch, const std::string& folder, IfPresent ifPresent, bool* opened = nullptr);
    // --- (command private)
    struct CommandRun;
    struct CommandResult;
    struct CommandWorker;
    // The sender's common part: busy marks, then the worker.
    void sendFaceCommand(std::string command);
    // Worker: the command's requests, polls and photo downloads.
    static void faceCommandThread(std::shared_ptr<CommandRun> run);
    // Main thread: a poll the user stopped releases the busy marks, without an alert.
    void cancelledFaceCommand();
    void applyFaceCommandResult(const std::string& command, CommandResult& result);
    void leaveTopPage();
    // The log settings' flags of the code 10 being applied.
    uint8_t appliedLogEnable_ = 0, appliedAudioEnable_ = 0;
};

}  // namespace analytics
