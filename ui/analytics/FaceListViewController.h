// The face and plate screen of one device: in face mode its face database and face-event log,
// in plate mode its licence-plate list and plate-event log, with the photos fetched from the
// device into a cache, and the one command channel through which every face and plate change
// reaches the device. The live view opens it for the device it shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LogTimeSeam.h"
#include "device/CGIRecords.h"
#include "device/CGIReplyRecords.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"

class AddrItem;
class VideoViewController;
namespace kit {
class AlertController;
}

namespace analytics {

// What the screen needs outside itself. Main thread unless said.
class FaceListHost {
public:
    virtual ~FaceListHost() = default;
    // The request dispatcher (normalCGIRequest:withActionID:withObj:withInParam:withRet:); on
    // a worker that startTask gave.
    virtual int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& entry, void* in,
                                 void* ret) = 0;
    // Runs `work` on a worker the host joins before it goes.
    virtual void startTask(std::function<void()> work) = 0;
    virtual void showActivityView(int kind) {}
    virtual void hideActivityView() {}
    virtual void setIsNetworkBusy(bool busy) {}
    virtual bool isPad() const { return false; }
    virtual std::string strOK() const { return "OK"; }
    // Shows an alert over the screen's presenter.
    virtual void presentAlert(kit::ViewController& screen, std::shared_ptr<kit::AlertController> alert);
    // The delegate's folders: face photos (one sub-folder per device), face-log snapshots, and
    // downloads in progress. Any thread.
    virtual std::string appFacePath() const { return {}; }
    virtual std::string appFaceLogPath() const { return {}; }
    virtual std::string appBackupTempPath() const { return {}; }
    // The home screen is returning to its root (bReturnRoot).
    virtual bool bReturnRoot() const { return false; }

    // --- The list's own needs (list)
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

    // --- The command channel (FaceListViewController+Command.cpp)
    // Senders: a ready command string ("<code>&<field>&..."; nothing for an empty one); the
    // person editor's and capture screen's sender (code 8 cancels a running poll); codes 0 / 10
    // composed from a configuration record the forms or the log settings page edited.
    void applyWithCmdString(const std::string& command);
    void faceDataUpdate(const std::string& command);
    void applyWithCommand(const ZKV::_tagZKV_FR& config) override;
    void applyWithCommand(const ZKV::_tagZKV_LPR& config);
    // (command)

protected:
    std::shared_ptr<FaceListHost> host_;

private:
    // --- (list private)
    // --- (cache private)
    // --- (command private)
};

}  // namespace analytics
