// The download option page: a channel and a start and end time for a playback by time range,
// confirmed with Play. Opened by the home screen for a recorder too old for the timeline (its
// end time then follows the start by three minutes) or by the event list's search; Play either
// hands the choice back to the opener or starts the home screen's download playback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/AddrItem.h"
#include "app/PlaybackListHost.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"
#include "ui/home/DLTimeTableViewController.h"
#include "ui/home/DownloadRules.h"
#include "ui/settings/CheckListController.h"

// The home screen as the option page's host. Main thread.
class DLOptionHost : public PlaybackListHost {
public:
    virtual ~DLOptionHost() = default;
    virtual int32_t iViewState() const = 0;
    // Fills the download window, sets the play type and starts the download playback of the
    // current login item (downloadPlayAction:withObj:).
    virtual void startTimeSearch(const DLParam& window, int playType) = 0;
    // Back from the playback: the host's marks are cleared (view state 27 or 9).
    virtual void returnFromTimeSearch(bool eventListSearch) {}
    // The device logged in (curLoginItem), whose channels the channel list offers.
    virtual std::shared_ptr<AddrItem> loggedInItem() const { return nullptr; }
};

class DLOptionTableViewController final : public kit::ViewController,
                                          public kit::TableViewDataSource,
                                          public kit::TableViewDelegate,
                                          public DLTimeParent,
                                          public CheckListChannelOwner {
public:
    static constexpr int kChannelButton = 102, kStartButton = 112, kEndButton = 122;
    static constexpr int kChannelLabel = 101, kStartLabel = 111, kEndLabel = 121;

    explicit DLOptionTableViewController(DLOptionHost& host) : host_(host) {}
    std::string_view className() const override { return "DLOptionTableViewController"; }

    std::shared_ptr<AddrItem> curItem;
    int channel = 1;
    int64_t stDate_ = 0, etDate_ = 0;  // local seconds
    int iViewState = 0;                 // 0 none, 1 channel list, 2 time page, 3 playback
    bool isDownloadRet = false;
    bool isStartTimeConfig = true;
    bool isEndTimeConfigEnable = true;
    bool isEventListSearchPlay = false;

    // The range's playback on a tablet, shown in the root's play area (not owned).
    std::weak_ptr<kit::ViewController> playViewController;

    void loadView() override;
    void viewWillAppear(bool animated) override { viewWillAppearManual(); }
    // Tablets: leaving the page while its playback shows takes the playback along.
    void viewWillDisappear(bool animated) override;
    void viewWillAppearManual();
    // A notification is about to be shown: the page and its playback give way to the address book.
    void handlePushNotification();

    // Pushes the channel list (kind 3), which sets `channel` at once.
    void dlCHSetting();
    // The time buttons: tag 112 the start, else the end.
    void dlTimeSetting(int tag);
    void DownloadAction();
    // The time page pushed last (tests and the demo reach it here).
    std::shared_ptr<DLTimeTableViewController> timePage() const { return timePage_.lock(); }

    // DLTimeParent
    bool startTimeConfig() const override { return isStartTimeConfig; }
    int64_t stDate() const override { return stDate_; }
    int64_t etDate() const override { return etDate_; }
    void setStDate(int64_t d) override { stDate_ = d; }
    void setEtDate(int64_t d) override { etDate_ = d; }

    // CheckListChannelOwner (kind 3)
    int loggedInChannels() override;
    int getChannel() override { return channel; }
    void setChannel(int ch) override { channel = ch; }

    int numberOfSections(kit::TableView&) override { return hasChannels() ? 3 : 2; }
    int numberOfRows(kit::TableView&, int) override { return 1; }
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView&, kit::IndexPath) override;
    double heightForRow(kit::TableView&, kit::IndexPath) override { return 46; }
    double heightForHeader(kit::TableView&, int section) override { return section == 0 ? 40 : 20; }
    std::string titleForHeader(kit::TableView&, int section) override;
    // The text a row shows.
    std::string rowText(int section) const;

private:
    bool hasChannels() const { return curItem && curItem->videoSupportCH >= 2; }
    // 0 channel, 1 start, 2 end, whatever the number of sections.
    int rowKind(int section) const { return hasChannels() ? section : section + 1; }

    DLOptionHost& host_;
    std::shared_ptr<kit::TableView> table_;
    std::shared_ptr<kit::TableViewCell> dlCellArray_[3];
    std::weak_ptr<DLTimeTableViewController> timePage_;
};
