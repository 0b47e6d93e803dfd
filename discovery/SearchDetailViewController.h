// A found device's network settings: address type (static, PPPoE, DHCP), addresses, HTTP port,
// DNS server, the device account that authorises the change, MAC and DDNS name. The change goes
// out over the discovery protocol (legacy codes 2 and 26, framed command 2 for a device with its
// cloud account); a framed PPPoE device is asked for its PPPoE account (command 10); a wireless
// device opens its Wi-Fi login page; the device is then copied into the entry the user edits.
//
// The search screen (its parentView) pushes it for its selected row; the device record is that
// row's record in the search screen's controller, which this screen writes after a successful
// change. Jobs run one at a time on a worker of the screen and report on the main thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "app/OemAppearance.h"
#include "app/PushAwareScreen.h"
#include "app/SearchDeviceRecord.h"
#include "discovery/SearchDetailRules.h"
#include "kit/AlertController.h"
#include "kit/NotificationCenter.h"
#include "kit/TableView.h"
#include "kit/TextField.h"
#include "kit/Timer.h"
#include "kit/ViewController.h"

class SearchDeviceController;
class SearchViewController;

namespace kit {
class SegmentedControl;
}

class SearchDetailViewController final : public kit::ViewController,
                                         public kit::TableViewDataSource,
                                         public kit::TableViewDelegate,
                                         public kit::TextFieldDelegate,
                                         public OemNavActions,
                                         public PushAwareScreen {
public:
    // `nibName` is the layout the search screen chose ("SearchDetailViewController",
    // "…For375", "…ForPlus"); every layout shows the same rows.
    SearchDetailViewController(std::shared_ptr<SearchViewController> parentView, std::string nibName);
    ~SearchDetailViewController() override;
    std::string_view className() const override { return "SearchDetailViewController"; }

    // setDeviceName: the name of a legacy type id (ids 160 and 161 read "Unknown" here).
    void setDeviceName(int typeId);
    // setDeviceNamebyType: a framed device's own type text.
    void setDeviceNamebyType(const std::string& deviceType);

    std::weak_ptr<SearchViewController> parentView;
    const std::string nibName;
    bool isPad = false;

    // --- Actions.
    void applyData();                  // applyData:
    void typeSwitched(int segment);    // typeSwitched: (the address-type control's segment)
    void wifiSetup();                  // wifiSetup:
    void addToAction() override;       // addToAction: (the navigation bar's right button)
    void textFieldDone(kit::TextField& field);

    // --- PushAwareScreen.
    bool canHandlePushNotification() override { return !isAlertShow; }
    void handlePushNotification() override { closeAlertView(); }
    void closeAlertView() override;

    // --- State, for tests and the demo.
    int networkType = 0, oldnetworkType = 0;
    bool bNewMode = false;
    bool bApplyOK = false;
    bool bGetPPPOEInfo = false;
    bool bGetLocalIPValid = false;
    std::string staticIP, networkMask, gateWay, webPort, dnsServer, pppoeUserName, pppoePassword;
    std::string applyUserName, applyPassword;
    std::string chDDNS, chDeviceName;
    std::string portMappingStatus;  // empty: none
    int portMappingPort = 0;
    std::string wifiSetIP;
    int wifiSetPort = 0;
    std::shared_ptr<kit::AlertController> msgAlert;
    bool isAlertShow = false;
    bool isWorking() const { return working_.load(); }
    int layoutNumber() const { return layout_; }
    kit::TableView* table() const { return table_.get(); }
    // The found device's record (the search screen's), none once that screen has gone.
    SearchDeviceRecord* device() const;
    const SearchDeviceRecord& applyRecord() const { return apply_; }

    // --- kit.
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    int numberOfSections(kit::TableView&) override;
    int numberOfRows(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    std::string titleForHeader(kit::TableView&, int section) override;
    double heightForRow(kit::TableView&, kit::IndexPath indexPath) override;
    bool shouldChangeCharacters(kit::TextField& field, kit::TextRange range, const std::string& replacement) override;
    void textFieldDidBeginEditing(kit::TextField& field) override;
    void textFieldDidEndEditing(kit::TextField& field) override;

private:
    enum Action { kLegacyChange = 0, kFindForWifi = 2, kPPPoEAccount = 3, kFramedChange = 4 };
    void startWorker(Action action, int operation);
    void workerEnded(Action action, int result, std::string foundIP, int foundPort);
    void changeEnded(Action action, int result);
    void pppoeAccountEnded(int result);
    void wifiSearchEnded(bool found);
    void askPPPoEAccount();
    void scheduleAddTo();
    void copyToForm(bool isStatic, const char* ddns, int port, const char* name);
    void showAlert(const std::string& text);
    void closeKeyboard();
    void showBusy(bool busy);
    std::string* textMember(int tag);
    std::shared_ptr<kit::TableViewCell> labelledCell(kit::TableView& table, const char* reuse, const std::string& label,
                                                     bool& made);
    std::shared_ptr<kit::TableViewCell> fieldCell(kit::TableView& table, const char* reuse, const std::string& label,
                                                  int tag, const std::string& value);
    std::shared_ptr<kit::TableViewCell> valueCell(kit::TableView& table, const char* reuse, const std::string& label,
                                                  const std::string& value);
    std::shared_ptr<kit::TableViewCell> buttonCell(kit::TableView& table, const char* reuse, const std::string& title,
                                                   bool enabled, void (SearchDetailViewController::*action)());
    void keyboardWillShow(const kit::KeyboardInfo& info);
    void keyboardWillHide();
    void setTableShift(double shift);

    std::shared_ptr<kit::TableView> table_;
    std::unique_ptr<SearchDeviceController> commands_;
    SearchDeviceRecord apply_{};
    int layout_ = 6;
    bool cloud_ = false;
    bool viewLoading_ = false, viewClosing_ = false;
    std::weak_ptr<kit::TextField> editField_;
    double yOffset_ = 0;
    std::shared_ptr<kit::Timer> alertTimer_, addToTimer_, pppoeTimer_;
    kit::Observation keyboardShow_, keyboardHide_;
    std::atomic<bool> working_{false};
    std::thread worker_;
};

namespace discovery {

// The network settings of the search screen's selected row, as the row opens them: `nibName`
// the layout, `typeId` the legacy type id and `deviceType` a framed device's type text (which
// one names the new entry follows the row's record). None without a selected row.
std::shared_ptr<SearchDetailViewController> makeSearchDetail(SearchViewController& parent, const std::string& nibName,
                                                             int typeId, const std::string& deviceType);

}  // namespace discovery
