// The per-channel push screen: one switch per channel telling whether the device pushes that
// channel's events, read from the device when the screen loads and written with Apply. Opened
// over the live view (pushed on phones, in the tablet shell's common panel on tablets). The tablet
// presentation (initStatus: the shell's panel of display status 13, its pushsettingViewController
// slot, the fades) is the live view's sub-screen road; closeAction ends it through the host.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/ScreenHost.h"
#include "app/OemAppearance.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"

class AddrItem;
namespace kit {
class AlertController;
class SevenSwitch;
}

namespace cloud {

// What the screen asks of the program. Main thread unless said otherwise.
class PushCHHost : public ScreenHost {
public:
    // The screen closed (the live view's return path: its bOpenPushCH goes).
    virtual void pushCHClosed() {}
};

class PushCHTableViewController final : public kit::ViewController,
                                        public kit::TableViewDataSource,
                                        public kit::TableViewDelegate,
                                        public OemNavActions {
public:
    static constexpr int kMaxChannels = 64;

    PushCHTableViewController(std::shared_ptr<PushCHHost> host, std::shared_ptr<AddrItem> entry);
    std::string_view className() const override { return "PushCHTableViewController"; }

    std::shared_ptr<AddrItem> curItem;
    std::array<uint8_t, kMaxChannels> pushValue{};  // one on/off byte per channel
    bool getDataFlag = false;   // the running request reads (else writes)
    bool isReQuestOK = false;
    bool bNetworkAction = false;  // a request runs
    bool bClose = false;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Apply: writes the shown rows' switches.
    void applyAction(kit::BarButtonItem* item) override;
    // Tablets: the panel closes; phones: nothing (the back button closes the screen).
    void closeAction(kit::BarButtonItem* item) override;
    void closeSelf();
    // A row's switch was flipped: kept until Apply.
    void pushSwitched(kit::SevenSwitch& sender);
    bool canHandlePushNotification() const { return !bNetworkAction; }

    // The rows shown: bPushNotifyMaxCH when it is set and not above the channels, else the
    // channels (at most kMaxChannels).
    int rowCount() const;
    // The title of a row: the channel's title when the entry has titles, else "CH<n>".
    std::string rowTitle(int row) const;
    kit::TableView* tableView() const { return table_.get(); }

    // kit::TableViewDataSource / kit::TableViewDelegate
    int numberOfSections(kit::TableView&) override { return 1; }
    int numberOfRows(kit::TableView&, int) override { return rowCount(); }
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath index) override;
    double heightForRow(kit::TableView&, kit::IndexPath) override;

private:
    void requestDataThread();
    void finishDataRequestThread(int result, const std::array<uint8_t, kMaxChannels>& data);
    void showMessage(const std::string& key);

    std::shared_ptr<PushCHHost> host_;
    std::shared_ptr<kit::TableView> table_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// The screen's title: "Push Notification2" when it has a translation, else "Push Notification".
std::string pushCHTitle();

}  // namespace cloud
