// The settings form: one grouped table that edits an address-book entry, a folder, a
// multi-device view or, for the scenario screen, a scenario rule. The opener (the home screen, through DetailFormHost) sets the page flags
// and the objects to edit and presents the form; the form shows the page's sections and rows,
// keeps typed values under the field rules, reads the device ("Get Type"), opens the choice
// lists and, on Apply, checks the page and writes the working copy into the stored object.
// The home screen then stores it.
//
// One class, its code split by concern:
//   DetailTableViewController.cpp          shell, sections, cells, text fields
//   DetailTableViewController+Apply.cpp    validation, Save, Cancel, closing, QR text
//   DetailTableViewController+GetType.cpp  the device read on a worker thread
//   DetailTableViewController+Multi.cpp    the multi-view page
//   DetailTableViewController+Encrypt.cpp  a lite camera's account through the hidden page
//   DetailTableViewController+Share.cpp    the Share switch and the buddy page of a cloud entry
//   DetailTableViewController+Rule.cpp     the rule page of a scenario rule
//   DetailTableViewController+Face.cpp     the face, plate and LED configuration pages and the
//                                          plate entry, for the face screen
//   EntryRules.{h,cpp}                     the pure rules, as tables
//
// Threads: main thread, except the device read's worker (getTypeThread), which hands back
// with kit::runOnMain and is joined when the form goes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/DetailFormSeam.h"
#include "app/LogTimeSeam.h"
#include "app/PushAwareScreen.h"
#include "device/CGIReplyRecords.h"
#include "kit/AlertController.h"
#include "kit/TableView.h"
#include "kit/TextField.h"
#include "cloud/BrowserViewController.h"
#include "kit/Timer.h"
#include "kit/ViewController.h"
#include "kit/WebView.h"
#include "ui/analytics/FaceListViewController.h"
#include "ui/analytics/ScenarioViewController.h"
#include "ui/settings/EntryRules.h"
#include "ui/settings/FacePages.h"

class AddrItem;
class MultiItem;
class MultiSubItem;
class CheckListController;

namespace ZKV {
struct _tagZKV_Capability;
}

struct SearchDeviceRecord;

namespace kit {
class Switch;
}

class DetailTableViewController : public kit::ViewController,
                                  public DetailTableLink,
                                  public kit::TableViewDataSource,
                                  public kit::TableViewDelegate,
                                  public kit::TextFieldDelegate,
                                  public PushAwareScreen,
                                  public kit::WebViewDelegate,
                                  public cloud::BrowserDetailLink,
                                  public analytics::ScenarioRulePage,
                                  public analytics::FaceListViewController::FaceConfigForm,
                                  public DLTimeDetailParent {
public:
    // initWithFlag:. The host must outlive the form's work (it is the home screen's).
    DetailTableViewController(std::shared_ptr<DetailFormHost> host, int flag);
    ~DetailTableViewController() override;

    std::string_view className() const override { return "DetailTableViewController"; }

    enum class Page { Entry, Folder, MultiView, Rule, FaceConfig, PlateConfig, Led, PlateEntry };
    Page page() const;

    // --- Page flags (set by the opener before the form shows).
    bool isNewItem = true;
    bool isOpenSearch = true;
    bool isEditMultiItemCH = false;
    bool isNeedReloadTable = false;

    // --- Working values.
    std::shared_ptr<AddrItem> currentItem;  // the working copy of the entry
    std::shared_ptr<MultiItem> curMultiItem;  // the working copy of the multi view
    std::string editName;                   // the folder's name; the rule's shown title
    std::string macIP, macPort, validMAC;   // the address last confirmed
    int editTag = 0;
    int threadAction = 0;
    std::shared_ptr<kit::AlertController> msgAlert;
    bool isAlertShow = false;
    bool isGetType = false, isGetProfileInfo = false;
    std::atomic<bool> isNeedUpdateUI{false}, isNeedUpdateDB{false};
    std::atomic<int> iGetTypeRet{0};
    std::string chMacAddr;
    std::shared_ptr<ZKV::_tagZKV_Capability> pCapabilityInfo;
    bool isQualityCell = false, isNeedUpdateSyncTime = false, bApplyWaitCloudSync = false;
    // The choice list in use (childView).
    std::shared_ptr<CheckListController> childView;

    // --- Life cycle.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // --- Methods other screens call.
    int getViewStatus() const { return iViewState_; }
    void setViewState(int state) { iViewState_ = state; }
    void reloadTable();
    void closeView(bool animated) override;
    void closeMessageAlertView();
    // PushAwareScreen: no push alert while a preview capture runs; for "View" the form closes
    // (its pages popped first) and the home screen opens the notified device on its return.
    bool canHandlePushNotification() override;
    void handlePushNotification() override;
    void closeAlertView() override { closeMessageAlertView(); }
    kit::TableView* table() const { return table_.get(); }
    const settings::PageLayout& layout() const { return layout_; }
    DetailFormHost& host() const { return *host_; }

    // --- The LAN search and what it hands back (+Search.cpp).
    std::string editUser, editPwd;  // the account the search screen sends with its commands
    // OpenSearchView: (the "Local Network Search" button).
    void OpenSearchView();
    // getUsrPwd:withUser:withPwd:: 1 with the account when `mac` is the entry's, else 0.
    int getUsrPwd(const std::string& mac, std::string& user, std::string& pwd) const;
    // copySearchData:withStatic:withDDNS:withPort:withName:: 1 when the entry took the record.
    int copySearchData(const SearchDeviceRecord& record, bool isStatic, const char* ddns, int port, const char* name);
    // copySearchDataForKorvelLite:withPort:withMac:.
    void copySearchDataForKorvelLite(const char* address, const char* port, const char* mac);

    // --- Validation, Save and hand-back (+Apply.cpp).
    bool validateEditStatus(bool silent);
    // The Apply button; `fromHome` when the home screen repeats it after a synchronisation.
    void applyAction(bool fromHome = false);
    void cancelAction();
    bool isConfirmed() const;
    std::string qrCodeString() const;
    std::string uuidString() const;
    // The cloud synchronisation a Save waited for has ended: the Save goes on (once).
    void handleSyncCloud() override;

    // --- Device read (+GetType.cpp).
    // getServerType: with the tag of the sender (101 "Get Type", other tags the channel-title
    // button), or -1 without sender (the profile read).
    void getServerType(int senderTag);
    // queryServerType: the multi view's channel list reads `item`.
    void queryServerType(const std::shared_ptr<AddrItem>& item);
    // The read runs (tests wait for its end).
    bool isReading() const { return reading_.load(); }

    // --- A lite camera's account, encrypted by the hidden page "ZKVS/litedes/index.htm"
    // (+Encrypt.cpp). One run at a time, main thread; the caller fills encryptUser, encryptPwd
    // and encrptItem (and sets bThreadEncryptAction when the read's worker waits) first.
    std::shared_ptr<kit::WebView> encryptWebView;  // only while a run is under way
    std::string encryptUser, encryptPwd;
    std::weak_ptr<AddrItem> encrptItem;  // receives userEncrypt / passwordEncrypt
    std::shared_ptr<kit::Timer> encryptPoolingTimer;
    bool bEncryptPoolingTimerRun = false;
    // Set when the read's worker started the run and waits (polling) for its end.
    std::atomic<bool> bThreadEncryptAction{false};
    // The page gets this long to load and answer; then the run ends as a failure (no encrypted
    // account: Save writes the entry without one, the read goes on with the plain probe).
    compat::Nanos encryptTimeout = std::chrono::seconds(20);
    // The cipher key handed to the page (see liteCipherKey()).
    std::string encryptKey;
    void getDesEncryptAccount();
    // encrpytPoolTimer:: one poll of the page.
    void encrpytPoolTimer();
    // hanleWebMsg:withMsg:: ends the run.
    void hanleWebMsg();
    // kit::WebViewDelegate, for the encryption view only.
    void didStartProvisionalNavigation(kit::WebView& view) override;
    void didReceiveServerRedirectForProvisionalNavigation(kit::WebView& view) override;
    void didFinishNavigation(kit::WebView& view) override;
    void didFailProvisionalNavigation(kit::WebView& view, const kit::WebNavigationError& error) override;
    void didFailNavigation(kit::WebView& view, const kit::WebNavigationError& error) override;
    void runJavaScriptAlertPanel(kit::WebView& view, const std::string& message,
                                 std::function<void()> completion) override;

    // --- Share of a cloud entry (+Share.cpp).
    bool bShareWaitCloudSync = false;
    // shareSwitched: the Share switch turned to `on`.
    void shareSwitched(bool on);
    // The buddy action (cloud action 7) has ended, with its result (0 success).
    void handleShareSwitch() override;
    // The Details button, and a share turned on for an entry without buddies.
    void OpenBuddyView(bool addBuddy = false);
    // refreshShareStatus:: the buddy page's word on the share.
    void refreshShareStatus(int on) override;
    // The share switch of the page (null when its row is not shown).
    kit::Switch* shareSwitch() const { return shareSwitch_.lock().get(); }

    // --- Multi view (+Multi.cpp).
    void multiAddClicked();
    void multiEditClicked();
    void multiAudioClicked(size_t channel);
    bool multiAddEnabled() const;
    bool multiEditEnabled() const;
    // previewButtonClicked2: the channel's snapshot page (preview mode 0), or the device's
    // permission text when it refuses this user.
    void previewButtonClicked2(const std::shared_ptr<MultiSubItem>& channel);
    // qrcodeButtonClicked: the entry's QR page (preview mode 10) once the page validates.
    void qrcodeButtonClicked();

    // --- The rule page (+Rule.cpp). The scenario screen sets the inputs before the form shows:
    // isRuleEdit, isNewItem, scenarioController, pScenarioTemplate and, for an existing rule,
    // pScenarioRule (the listed rule). While the page is open pScenarioRule is the working rule:
    // a new rule, a copy of an editable listed rule, or the listed rule itself when read-only.
    bool isRuleEdit = false;
    // A form set up as the rule page of `owner` for template `tmpl`: a new rule, or the listed `rule`.
    static std::shared_ptr<DetailTableViewController> makeRulePage(std::shared_ptr<DetailFormHost> host,
                                                                   const std::shared_ptr<analytics::ScenarioViewController>& owner,
                                                                   const analytics::_tagZKV_RuleTemplate* tmpl,
                                                                   analytics::_tagZKV_RuleItem* rule, bool isNew);
    std::shared_ptr<analytics::ScenarioViewController> scenarioController;
    const analytics::_tagZKV_RuleTemplate* pScenarioTemplate = nullptr;
    analytics::_tagZKV_RuleItem* pScenarioRule = nullptr;
    analytics::_tagZKV_RuleItem* pOriginalScenarioRule = nullptr;
    // The section whose items are in deletion mode, -1 for none.
    int ruleEditSection = -1;
    // Header buttons: add an item to part `section` (tag 100 + section), deletion mode (200 + section).
    void addClicked(int section);
    void editClicked(int section);
    // Decides and sets whether Apply is enabled, with `title` or else editName.
    bool handleApplyButtonEnable(const std::optional<std::string>& title = std::nullopt);
    // The Apply button (tests read its state).
    kit::BarButtonItem* applyButton() const { return applyButton_.get(); }
    // analytics::ScenarioRulePage.
    kit::ViewController& rulePageController() override { return *this; }
    analytics::_tagZKV_RuleItem* scenarioRule() override { return pScenarioRule; }
    analytics::_tagZKV_RuleItem* originalScenarioRule() override { return pOriginalScenarioRule; }
    const analytics::_tagZKV_RuleTemplate* scenarioTemplate() override { return pScenarioTemplate; }
    void setNeedReloadTable() override { isNeedReloadTable = true; }
    void reloadRuleTable() override;
    void cancelRulePage() override;

    // --- Choice lists.
    // Pushes a choice list of `kind` after setting the sub-page state `viewState`.
    void openCheckList(int kind, int viewState);

    // --- Table (kit::TableViewDataSource, kit::TableViewDelegate).
    int numberOfSections(kit::TableView& table) override;
    int numberOfRows(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    std::string titleForHeader(kit::TableView& table, int section) override;
    std::shared_ptr<kit::View> viewForHeader(kit::TableView& table, int section) override;
    double heightForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    double heightForHeader(kit::TableView& table, int section) override;
    double heightForFooter(kit::TableView& table, int section) override { return 0; }
    bool canEditRow(kit::TableView& table, kit::IndexPath indexPath) override;
    bool canMoveRow(kit::TableView& table, kit::IndexPath indexPath) override;
    void commitEditingStyle(kit::TableView& table, kit::TableViewCell::EditingStyle style,
                            kit::IndexPath indexPath) override;
    void moveRow(kit::TableView& table, kit::IndexPath from, kit::IndexPath to) override;
    kit::IndexPath targetIndexPathForMove(kit::TableView& table, kit::IndexPath from, kit::IndexPath proposed) override;
    void scrollViewWillBeginDragging(kit::ScrollView& scrollView) override;
    void accessoryButtonTapped(kit::TableView& table, kit::IndexPath indexPath) override;

    // --- Text fields (kit::TextFieldDelegate).
    void textFieldDidBeginEditing(kit::TextField& field) override;
    void textFieldDidEndEditing(kit::TextField& field) override;
    bool shouldChangeCharacters(kit::TextField& field, kit::TextRange range, const std::string& replacement) override;
    bool textFieldShouldReturn(kit::TextField& field) override;
    // The text field of `tag` on the page (null when its row is not shown).
    kit::TextField* fieldWithTag(int tag);
    // The button of a row by its title (tests and the demo tap it).
    kit::Button* buttonWithTitle(const std::string& title);


    // ---- (fcpages) face, plate and LED configuration pages and the plate entry
    // (+Face.cpp). The face screen opens them: the face or plate configuration page (isFaceConfig
    // with initFRInfo, or isLPRConfig with initLPRInfo), the plate entry (isLPREdit, isNewItem,
    // strLprItem of an existing entry); the plate page opens the LED page (isLedConfig,
    // topLevelParentView). Every change goes to faceListController's command channel.
    bool isFaceConfig = false, isLPRConfig = false, isLPREdit = false, isLedConfig = false;
    std::weak_ptr<analytics::FaceListViewController> faceListController;
    std::weak_ptr<DetailTableViewController> topLevelParentView;
    std::string strLprItem;
    // The form's copies of the face and plate configuration records (cleared by initWithFlag;
    // the form owns every text and list in them).
    ZKV::_tagZKV_FR frConfig{};
    ZKV::_tagZKV_LPR lprConfig{};
    ZKV::_tagZKV_FR* getFaceConfigInfo() { return &frConfig; }
    ZKV::_tagZKV_LPR* getLPRConfigInfo() { return &lprConfig; }
    // The form as the face screen's page, and the form its command channel works with: its face
    // or plate configuration page (by the screen's mode, with a copy of its record), or its plate
    // entry (`entry`, the list's text of an existing one; none for a new one).
    void setUpConfigPage(const std::shared_ptr<analytics::FaceListViewController>& screen);
    void setUpPlateEntry(const std::shared_ptr<analytics::FaceListViewController>& screen,
                         const std::optional<std::string>& entry);
    // Copies of the face screen's record (cleared first).
    void initFRInfo(const ZKV::_tagZKV_FR& config);
    void initLPRInfo(const ZKV::_tagZKV_LPR& config);
    // The value after "<key>=" in the first HTTP list entry of the shown record that holds it
    // (any case); none when absent.
    std::optional<std::string> getHttpValue(const std::string& key) const;
    // The LED record the page edits: the LED page's opener's; the plate page's or face page's own.
    ZKV::_tagZKV_LED* getLedConfigInfo();
    // Hand-backs of the choice lists and the time page; each redraws only on a change.
    void setFaceDisplayString(const std::string& display);
    void setTimeInterval(int interval);
    void setLPRLevel(const std::string& level);
    std::string getLedActionValue() const { return led.ledAction; }
    void setLedActionValue(const std::optional<std::string>& action);
    void setLPRValidTime(const std::string& text) override;
    void setLPRPeriod(const std::string& text) override;
    // The plate entry's values (editName is its UID, editUser its owner, editPwd its week days).
    std::string editPlate, editList, editPeriod, editValidTime, editRemarks;
    // The LED page's values: module (editName), ledIpAddr, ledAction, ledPort, ledStartX,
    // ledStartY, ledWidth, ledHeight, ledPlaySpeed, ledStaySeconds (numbers -1 until loaded or
    // when emptied).
    settings::LedValues led;
    // Row buttons: a list section's settings button (the account-form page, or the command that
    // reads its settings first), the LED page, the detection region, the choice lists, the time page.
    void settingsButtonClicked(settings::FaceRow row);
    void ledSettingClicked();
    void LPRDetectionEdit();
    void openPlateTimePage(bool validTime);
    // analytics::FaceListViewController::FaceConfigForm (the command channel).
    ZKV::_tagZKV_FR* faceRecord() override { return &frConfig; }
    ZKV::_tagZKV_LPR* plateRecord() override { return &lprConfig; }
    std::string getLPREditUID() const override { return editName; }
    std::string composeLPRNewItem() const override;
    void openAlarmOutSetting() override;
    void openAccessControlSetting() override;
    void openRereDiziSetting() override;
    void openHttpSetting() override;
    const settings::FacePageLayout& faceLayout() const { return faceLayout_; }
    // The button and the switch of a face page's row (null when not shown).
    kit::Button* faceRowButton(int section, int row);
    kit::Switch* faceRowSwitch(int section, int row);

private:
    void rebuildLayout();
    void makeWorkingCopies();
    std::shared_ptr<kit::TableViewCell> entryCell(settings::Row row);
    std::shared_ptr<kit::TableViewCell> optionalCell(settings::Row row);
    std::shared_ptr<kit::TableViewCell> multiCell(settings::Row row, int index);
    std::shared_ptr<kit::TableViewCell> fieldCell(const std::string& label, int tag, const std::string& value);
    // The Title row: a new item's own name is its hint, not text to type after.
    std::shared_ptr<kit::TableViewCell> titleCell(const std::string& name);
    // The name a new item of this page carries until named; empty when editing.
    std::string defaultTitle() const;
    void storeFieldText(int tag, const std::string& text);
    void forgetDeviceType();
    void showAlert(const std::string& text);
    void endEditing();
    void finishClose(bool animated);
    void afterPreviewCapture(std::function<void()> then);
    // Pushes the preview screen in a single-image mode with this form as its parent; the
    // application's preview-capture flag is cleared first.
    void openPreviewPage(int mode, std::shared_ptr<MultiSubItem> channel);
    void waitPreviewCapture(std::function<void()> then);
    // What a read is about, fixed on the main thread before its worker starts.
    struct ReadPlan {
        int marker = 0;
        bool query = false, editing = false;
        std::shared_ptr<AddrItem> stored;
    };
    void getTypeThread(std::shared_ptr<AddrItem> item, ReadPlan plan);
    void finishGetTypeThread(const std::shared_ptr<AddrItem>& item, bool query);
    void startRead(const std::shared_ptr<AddrItem>& item, bool query);
    // Fills the run's inputs and starts it; false (and nothing started) while another runs.
    bool startEncryption(const std::shared_ptr<AddrItem>& item, bool fromThread);
    uint64_t encryptRun_ = 0;   // the run under way (timers and late callbacks of older runs are ignored)
    bool encryptPolling_ = false;  // a poll's synchronous evaluation is under way
    std::shared_ptr<kit::Timer> encryptDeadline_;
    std::weak_ptr<kit::Switch> shareSwitch_;
    bool shareWanted_ = false;  // the switch's state while the share waits for the synchronisation
    std::string fieldValue(int tag) const;

    // --- (rule page)
    analytics::RuleList newRule_;   // a new rule until the form goes
    analytics::RuleList ruleCopy_;  // the working copy of an editable listed rule
    void ruleDidLoad();
    void ruleWillAppear(int state);
    bool ruleEditable() const;
    int ruleSections() const;
    int ruleRows(int section) const;
    std::vector<analytics::_tagZKV_RuleMiscItem*> ruleItems(int section) const;
    std::shared_ptr<kit::TableViewCell> ruleCell(kit::IndexPath ip);
    std::shared_ptr<kit::View> ruleHeader(kit::TableView& table, int section);
    double ruleRowHeight(kit::IndexPath ip);
    bool ruleCanEdit(kit::IndexPath ip) const;
    void ruleCommitDelete(kit::IndexPath ip);
    void ruleAccessory(kit::IndexPath ip);
    bool ruleShouldChange(kit::TextField& field, kit::TextRange range, const std::string& replacement);
    void ruleApply();
    void endRuleDeletion();
    void openScheduleList(int section, analytics::_tagZKV_RuleMiscItem* item);

    // ---- (fcpages) private state below this line
    bool isFacePage() const { return isFaceConfig || isLPRConfig || isLedConfig || isLPREdit; }
    settings::FacePageLayout faceLayout_;
    void faceDidLoad();
    void faceWorkingCopies();
    void faceRebuildLayout();
    int faceSections() const { return int(faceLayout_.size()); }
    int faceRows(int section) const;
    std::string faceHeader(int section) const;
    double faceHeaderHeight(int section) const;
    double faceRowHeight() const { return isLPREdit ? 50 : 46; }
    std::shared_ptr<kit::TableViewCell> faceCell(kit::IndexPath ip);
    std::shared_ptr<kit::TableViewCell> faceSwitchCell(const std::string& label, uint8_t* flag,
                                                       std::function<void()> settings);
    bool faceShouldChange(kit::TextField& field, kit::TextRange range, const std::string& replacement);
    void faceStoreField(int tag, const std::string& text);
    void faceApply();
    void openAccountPage(int mode, int viewState);
    std::shared_ptr<analytics::FaceListViewController> faceScreen() const { return faceListController.lock(); }
    settings::PlateEntryValues plateEntryValues() const;

    std::shared_ptr<DetailFormHost> host_;
    std::shared_ptr<kit::TableView> table_;
    settings::PageLayout layout_;
    int iViewState_ = 0;
    bool firstAppear_ = true;
    bool closing_ = false;
    std::shared_ptr<kit::BarButtonItem> applyButton_, cancelButton_;
    std::thread reader_;
    std::atomic<bool> reading_{false};
    std::atomic<bool> stopping_{false};  // the form goes: the read's waits end
};
