// The network settings of one of the other vendor's cameras found by the search screen (its
// parentView): DHCP or static address, address, netmask, gateway and two DNS servers, applied
// with the camera set request; "Add to" copies the camera into the entry being edited. Every
// value is read again from the camera record's reply text whenever its row is drawn: the
// screen keeps no copy of what was typed.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/OemAppearance.h"
#include "app/PushAwareScreen.h"
#include "app/SearchDeviceRecord.h"
#include "kit/AlertController.h"
#include "kit/Inputs.h"
#include "kit/NotificationCenter.h"
#include "kit/TableView.h"
#include "kit/TextField.h"
#include "kit/ViewController.h"

class SearchViewController;

class DeviceNetworkViewController final : public kit::ViewController,
                                          public kit::TableViewDataSource,
                                          public kit::TableViewDelegate,
                                          public kit::TextFieldDelegate,
                                          public OemNavActions,
                                          public PushAwareScreen {
public:
    // The camera is `parentView`'s searchController record at its selectRow.
    explicit DeviceNetworkViewController(const std::shared_ptr<SearchViewController>& parentView);
    ~DeviceNetworkViewController() override;
    std::string_view className() const override { return "DeviceNetworkViewController"; }

    // The busy view and the application's network-busy mark (the search screen's).
    std::function<void(bool)> showBusy;
    bool isPad = false;

    std::weak_ptr<SearchViewController> parentView;
    int networkType = 0;  // 0 static address, 1 DHCP

    // Whole-text matches: a complete address, and a prefix of one while it is typed.
    static bool isValidIPAddress(std::string_view text);
    static bool isValidIPAddressWithTyping(std::string_view text);

    // --- Actions.
    void applyAction(kit::BarButtonItem* item) override;  // the Apply button
    void typeSwitched();
    void addToAction() override;  // the navigation bar's "addto_v7"
    void textFieldDone(kit::TextField& field);

    // --- PushAwareScreen: no push alert over the screen's own alert; "View" closes it.
    bool canHandlePushNotification() override { return !isAlertShow; }
    void handlePushNotification() override { closeAlertView(); }
    void closeAlertView() override;

    // --- State for tests and the demo.
    bool isAlertShow = false;
    std::shared_ptr<kit::AlertController> msgAlert;
    bool isWorking() const { return working_.load(); }
    kit::TableView* table() const { return table_.get(); }
    kit::SegmentedControl* typeControl() const { return typeControl_.get(); }
    // The field of a row by its tag (2000, 2001, 2002, 2006, 2011), or none.
    kit::TextField* field(int tag) const;

    // --- kit.
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    int numberOfSections(kit::TableView&) override { return kSections; }
    int numberOfRows(kit::TableView&, int) override { return 1; }
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    bool shouldHighlightRow(kit::TableView&, kit::IndexPath) override { return false; }
    // Narrow gaps between the one-row sections keep Apply on a phone's first screen.
    double heightForHeader(kit::TableView&, int section) override { return section == 0 ? 24 : 12; }
    double heightForFooter(kit::TableView&, int) override { return 6; }
    bool shouldChangeCharacters(kit::TextField& field, kit::TextRange range, const std::string& replacement) override;
    void textFieldDidBeginEditing(kit::TextField& field) override { editTextField_ = &field; }
    void textFieldDidEndEditing(kit::TextField& field) override;

private:
    static constexpr int kSections = 8;
    // The camera's attribute by the search controller's key, or none.
    std::optional<std::string> cameraValue(int key) const;
    std::string fieldText(int tag) const;
    void makeCells();
    void startApply();
    void applyEnded(int result);
    void showAlert(const std::string& text, std::function<void()> then = nullptr);
    void keyboardWillShow(const kit::KeyboardInfo& info);
    void keyboardWillHide();
    void shiftTable(double top);

    std::shared_ptr<kit::TableView> table_;
    std::vector<std::shared_ptr<kit::TableViewCell>> cells_;
    std::shared_ptr<kit::SegmentedControl> typeControl_;
    std::shared_ptr<kit::Label> macLabel_;
    std::vector<std::shared_ptr<kit::TextField>> fields_;
    std::shared_ptr<kit::Button> applyButton_;
    std::unique_ptr<SearchDeviceRecord> applyData_;
    int networkRet_ = 0;
    kit::TextField* editTextField_ = nullptr;
    bool contentOffsetShifted_ = false;
    std::vector<kit::Observation> keyboardObservations_;
    std::atomic<bool> working_{false};
    std::thread worker_;
};
