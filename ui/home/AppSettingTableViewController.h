// The application settings screen: one grouped table over the plain page model of
// AppSettingPage. Page 0 holds the general settings, page 1 the cloud account's, page 2 the
// playback options of one device. Edits stay in the page until applyAction, which the home
// screen runs when the page is left; the choice lists write into the page's values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/PushAwareScreen.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"
#include "app/QRScannerSeam.h"
#include "ui/home/AppSettingPage.h"
#include "ui/settings/CheckListController.h"

class AppCloudInfo;
class AddrItem;

// What the page asks of the home screen and the delegate. Main thread.
class AppSettingHost {
public:
    virtual ~AppSettingHost() = default;
    virtual AppSettingContent* settings() = 0;
    virtual AppCloudInfo* cloud() { return nullptr; }
    virtual bool writeAppSettings(bool backupFlag) = 0;
    virtual bool writeAppConfig() { return false; }
    virtual bool isPad() { return false; }
    virtual double systemVersion() { return 16; }
    virtual bool hasPushToken() { return false; }
    virtual bool isNetworkReachable() { return true; }
    virtual bool bManualResort() { return false; }
    virtual void setBUpdateAllPushNotify(bool) {}
    virtual void updateServerPushNotify() {}
    virtual void resetFMUpdateStatus() {}
    virtual void changePacerCache(int32_t) {}
    virtual void resortDeviceListByName() {}
    virtual void updatePushAudio() {}
    virtual void remvoeAllEasyDeviceNetwork() {}
    virtual void resetFilterStatus() {}
    // The cloud account client: an action started; its start-up timer stopped.
    virtual void doCloudAction(int action, bool withActivity) {}
    virtual void closeCloudTimer() {}
    // Page 2: the device's options changed (written with mode 11).
    virtual void writePlaybackOptions(AddrItem&) {}
    // A web page of that view type (cloud login 3, details 6, buddy 8, Wi-Fi QR code 12); null
    // while the program has none.
    virtual std::shared_ptr<kit::ViewController> makeWebPage(int32_t) { return nullptr; }
    // The QR scanner for this page; false while the program has none.
    virtual bool displayQRCodeScanView() { return false; }
    // Tablet: the root container closes the page it hosts; once it has faded out its values
    // are applied. False when no container hosts it.
    virtual bool closeTabletPanel(const std::shared_ptr<kit::ViewController>& page) { return false; }
};

class AppSettingTableViewController : public kit::ViewController,
                                      public QRCodeReturnTarget,
                                      public kit::TableViewDataSource,
                                      public kit::TableViewDelegate,
                                      public PushAwareScreen {
public:
    AppSettingTableViewController(std::shared_ptr<AppSettingHost> host, bool padMode);
    std::string_view className() const override { return "AppSettingTableViewController"; }

    int32_t settingType = 0;                // 0 general, 1 cloud account, 2 playback options
    std::shared_ptr<AddrItem> pCurItem;     // page 2
    // Page 2: the calendar screen that opened it; told when the options changed.
    std::weak_ptr<kit::ViewController> calendarViewCtrl;
    uint8_t pbOptionMask = 0;               // page 2: bit 0 motion, bit 1 alarm

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    unsigned supportedInterfaceOrientations() const override;

    // The page's values (the choice lists' part is shared with the list it opens).
    appsetting::PageValues& values() { return values_; }
    int32_t getViewStatus() const { return viewStatus_; }
    // A tunnel dropped while the page is in front: the buddy page (view status 5) hears it.
    void onNATTDroped();
    // Opens the choice list of that kind (the row of a choice was touched).
    void openChoiceList(int32_t listKind);
    // Writes the page into the settings record and carries the effects out. The push tone
    // upload running, the apply waits for it (bounded).
    void applyAction();
    void doApplyAction();
    // Applies at once, without waiting for a tone upload; a wait under way ends (the program
    // quits).
    void applyNow();
    bool isApplyPending() const { return applyPending_; }
    // Tablet: the close button's action; the page is applied once it has faded out.
    void closeAction();
    bool isClosing() const { return bClose_; }
    // A text scanned for the password reset (page 1): one of 60 characters or more asks the
    // password-reset service for the code.
    bool onQRCodeReturn(const std::string& text) override;
    // The cloud rows' buttons: log in (the login page) or out (unlink); the buddy page.
    void cloudLogin();
    void cloudBuddy();
    void RefreshTable();
    // PushAwareScreen: the push alert shows unless the page's own alert is up; for "View" the
    // page leaves for the home screen (tablet: it closes, and is applied).
    bool canHandlePushNotification() override;
    void handlePushNotification() override;

    // The rows shown now.
    const std::vector<appsetting::Section>& sections() const { return sections_; }
    // The value text the row of that index shows ("" for switches and buttons).
    std::string valueText(kit::IndexPath indexPath) const;
    // A switch of the page changed (as its handler reads it).
    void setSwitch(kit::IndexPath indexPath, bool on);
    std::shared_ptr<kit::TableView> tableView() const { return table_; }
    // The longest wait of applyAction for a tone upload.
    static constexpr double kToneWaitLimit = 30;

    // kit::TableViewDataSource / kit::TableViewDelegate
    int numberOfSections(kit::TableView&) override { return int(sections_.size()); }
    int numberOfRows(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    std::string titleForHeader(kit::TableView&, int section) override;
    double heightForRow(kit::TableView&, kit::IndexPath indexPath) override;
    double heightForHeader(kit::TableView&, int section) override;
    double heightForFooter(kit::TableView&, int) override { return 0.01; }
    void didSelectRow(kit::TableView& table, kit::IndexPath indexPath) override;

private:
    void buildSections();
    void loadValues();
    bool switchValue(const std::string& identifier) const;
    void pushPage(int32_t status, int32_t viewType);
    void waitForToneUpload(double waited);

    std::shared_ptr<AppSettingHost> host_;
    bool padMode_;
    bool bClose_ = false;
    int32_t viewStatus_ = 0;
    bool bPrevCloudLogined_ = false;
    bool applyPending_ = false;  // applyAction waits for a tone upload
    appsetting::PageValues values_;
    std::shared_ptr<CheckListSettingsOwner> choices_ = std::make_shared<CheckListSettingsOwner>();
    std::vector<appsetting::Section> sections_;
    std::shared_ptr<kit::TableView> table_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
