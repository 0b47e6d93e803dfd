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

    // Redraws the table in list view (a photo arrived). Main thread.
    void reloadTableForImage();

    // --- The list and log screens (FaceListViewController.cpp) (list)

    // --- The face photo cache (FaceListViewController+Photos.cpp) (cache)

    // --- The command channel (FaceListViewController+Command.cpp) (command)

protected:
    std::shared_ptr<FaceListHost> host_;

private:
    // --- (list private)
    // --- (cache private)
    // --- (command private)
};

}  // namespace analytics
