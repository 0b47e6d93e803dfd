// The scenario screen of one device: its rules with summaries and switches (view type 0), and,
// as sub-pages of the same class, a property's e-mail receiver list (view type 1) and the
// schedule list of a rule's schedule part (view type 2). View type 0 owns every rule chain of the
// device and the one worker through which all rule requests go; the item pages, the schedule
// pages and the settings form's rule page reach the data and the requests through it
// (scenarioRootController).
//
// One class, its code split by concern:
//   ScenarioViewController.cpp            the rule list (view type 0), opening and closing
//   ScenarioViewController+Thread.cpp     the data, the request worker, its completions
//   ScenarioViewController+Receivers.cpp  the receiver list (view type 1)
//   ScenarioViewController+Schedules.cpp  the schedule list (view type 2)
//   ScenarioModel.{h,cpp}                 the pure rules and the chains' ownership
//
// Threads: main thread, except the worker's requests, which fill chains of their own and hand
// them over on the main thread.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/OemAppearance.h"
#include "app/PushAwareScreen.h"
#include "app/ScreenHost.h"
#include "device/CGIInfo.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"
#include "live/view/SubScreens.h"
#include "ui/analytics/ScenarioModel.h"

class AddrItem;
class VideoViewController;
namespace kit {
class AlertController;
class BarButtonItem;
class Button;
class Switch;
class Toolbar;
}  // namespace kit

namespace analytics {

class ScenarioViewController;
class ScenarioEditViewController;

// The settings form's rule page as the scenario pages see it (the form implements it).
class ScenarioRulePage {
public:
    virtual ~ScenarioRulePage() = default;
    virtual kit::ViewController& rulePageController() = 0;
    // The working rule (pScenarioRule) and, for an existing rule, the listed one
    // (pOriginalScenarioRule; null for a new rule).
    virtual _tagZKV_RuleItem* scenarioRule() = 0;
    virtual _tagZKV_RuleItem* originalScenarioRule() = 0;
    virtual const _tagZKV_RuleTemplate* scenarioTemplate() = 0;
    // An item page changed the rule: redraw on return (isNeedReloadTable).
    virtual void setNeedReloadTable() = 0;
    // The rule's item values arrived (reloadTable), or could not be read: the page closes.
    virtual void reloadRuleTable() = 0;
    virtual void cancelRulePage() = 0;
};

// What the screen needs outside itself. Main thread unless said.
class ScenarioHost : public ScreenHost {
public:
    virtual double systemVersion() const { return 15; }
    virtual int plusWidthIncrease() const { return 0; }
    virtual void setBReturnRoot(bool on) {}
    virtual bool bReturnRoot() const { return false; }
    // The live view still marks the screen open (its completions are ignored otherwise).
    virtual bool liveViewMarksOpen() const { return true; }
    // closeSelf / the back button: the live view's handleScenarioClose.
    virtual void scenarioClosed() {}
    // The settings form's rule page for `rule` (null for a new rule from `tmpl`), with `owner` as
    // its scenarioController; the home screen's multi-view and folder editing flags are cleared.
    // Null when no form can be made.
    virtual std::shared_ptr<kit::ViewController> makeRulePage(const std::shared_ptr<ScenarioViewController>& owner,
                                                              const _tagZKV_RuleTemplate* tmpl,
                                                              _tagZKV_RuleItem* rule, bool isNew) {
        return nullptr;
    }
};

// Thread actions (iThreadAction).
enum ScenarioThreadAction : int {
    SCENARIO_THREADCMD_NONE = 0,
    SCENARIO_THREADCMD_GET_INIT = 1,
    SCENARIO_THREADCMD_GET_RULE = 2,
    SCENARIO_THREADCMD_GET_ITEM_VALUE = 3,
    SCENARIO_THREADCMD_SET_ENABLE = 4,
    SCENARIO_THREADCMD_DEL_RULE = 5,
    SCENARIO_THREADCMD_GET_EVENT = 6,
    SCENARIO_THREADCMD_GET_ACTION = 7,
    SCENARIO_THREADCMD_GET_EMAIL = 8,
    SCENARIO_THREADCMD_GET_EVENT_PROPERTY = 9,
    SCENARIO_THREADCMD_GET_ACTION_PROPERTY = 10,
    SCENARIO_THREADCMD_EDIT_RULE = 11,
    SCENARIO_THREADCMD_ADD_RULE = 12,
    SCENARIO_THREADCMD_DEL_TIMER = 13,
    SCENARIO_THREADCMD_ADD_TIMER = 14,
    SCENARIO_THREADCMD_EDIT_TIMER = 15,
};

class ScenarioViewController : public kit::ViewController,
                               public kit::TableViewDataSource,
                               public kit::TableViewDelegate,
                               public OemNavActions,
                               public ::PushAwareScreen,
                               public liveview::PushAwareScreen {
public:
    ScenarioViewController(std::shared_ptr<ScenarioHost> host, int viewType);
    ~ScenarioViewController() override;
    std::string_view className() const override { return "ScenarioViewController"; }

    // --- Shared by the three view types.
    int iViewType = 0;       // 0 rules, 1 receivers, 2 schedules
    int iViewState = 0;      // 0 none, 1 template chooser requested, 2 rule page, 3 receiver child, 4 schedule child
    bool isNeedReloadTable = false;
    int lastCheckRow = -1;
    int deleteRow = -1;
    bool bWideLayout = false;
    bool bClose = false;
    std::shared_ptr<AddrItem> curItem;
    std::weak_ptr<VideoViewController> videoController;
    // Sub-pages: the list that owns the data, the pages around them, and their inputs.
    std::weak_ptr<ScenarioViewController> scenarioRootController;
    std::weak_ptr<ScenarioEditViewController> scenarioEditViewContrl;
    std::weak_ptr<ScenarioRulePage> detailViewContrl;
    _tagZKV_RuleItem* pScenarioRule = nullptr;
    const _tagZKV_RuleProperty* pProperty = nullptr;
    _tagZKV_RuleMiscItem* pRuleSubItem = nullptr;
    const _tagZKV_RuleKeyValue* pButton = nullptr;
    int parentSection = 0;

    ScenarioHost& host() const { return *host_; }
    kit::TableView* table() const { return table_.get(); }
    // The list that owns the data: itself for view type 0.
    std::shared_ptr<ScenarioViewController> root();
    void reloadTable();
    // Edit mode (EditButtonPressed:) and its end.
    void EditButtonPressed();
    void resetEditStatus();
    void backButtonAction();
    void closeSelf();
    // The one alert of the screen ("Command sending error!" and the like).
    void showAlert(const std::string& message);
    std::shared_ptr<kit::AlertController> msgAlert;
    bool isAlertShow = false;

    // --- Life cycle and table (each view type answers in its own file).
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    int numberOfSections(kit::TableView& table) override;
    int numberOfRows(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    double heightForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    double heightForHeader(kit::TableView& table, int section) override;
    std::shared_ptr<kit::View> viewForHeader(kit::TableView& table, int section) override;
    void didSelectRow(kit::TableView& table, kit::IndexPath indexPath) override;
    bool canEditRow(kit::TableView& table, kit::IndexPath indexPath) override;
    void commitEditingStyle(kit::TableView& table, kit::TableViewCell::EditingStyle style,
                            kit::IndexPath indexPath) override;
    void accessoryButtonTapped(kit::TableView& table, kit::IndexPath indexPath) override;

    // --- The data and the request worker (ScenarioViewController+Thread.cpp) (thread)
    // The lists (view type 0 owns them; sub-pages read them through root()).
    TemplateList pTemplate;
    RuleList pRule;
    TimerList pTimer;
    CatalogueList pEvents, pAction;
    EmailList pEmailAddr;
    _tagZKV_RuleTemplate* getTemplate() const { return pTemplate.get(); }
    _tagZKV_RuleItem* getRuleList() const { return pRule.get(); }
    _tagZKV_RuleEventOrAction* getEvent() const { return pEvents.get(); }
    _tagZKV_RuleEventOrAction* getAction() const { return pAction.get(); }
    _tagZKV_RuleTimer* getTimerList() const { return pTimer.get(); }
    _tagZKV_StringLinkList* getEmailList() const { return pEmailAddr.get(); }

    int iThreadAction = 0;
    int iNetworkRet = 0;
    bool bNetworkAction = false;
    bool bBackCGIThreadRun = false;

    // Starting operations (main thread).
    void loadData(bool full);
    void reloadAction() override;
    // The rule page's listed rule's item values (action 3).
    void queryRuleItemValueAction(const std::shared_ptr<ScenarioRulePage>& page);
    // The switch of rule row `row` turned to `on` (action 4).
    void enableSwitched(int row, bool on);
    // Rule row `row` deleted in edit mode (action 5).
    void deleteRule(int row);
    // Properties of the catalogue entries not loaded yet, for an event or action choice page (9 / 10).
    void queryEventProperty(const std::shared_ptr<ScenarioEditViewController>& page);
    void queryActionProperty(const std::shared_ptr<ScenarioEditViewController>& page);
    // The rule page's Save (11 / 12); `rule` is the page's working rule.
    void applyRuleItemEdit(_tagZKV_RuleItem* rule, const std::shared_ptr<ScenarioRulePage>& sender);
    void addRuleItem(_tagZKV_RuleItem* rule, const std::shared_ptr<ScenarioRulePage>& sender);
    // Schedules (13 / 14 / 15): the schedule list page deletes; the editor adds or edits (the
    // record passes to the worker; `oldName` only when the name changed).
    void deleteTimer(int timerIdx, const std::shared_ptr<ScenarioViewController>& page);
    void addTimer(TimerItem timer, const std::shared_ptr<ScenarioEditViewController>& editor);
    void applyTimerEdit(TimerItem timer, const std::shared_ptr<ScenarioEditViewController>& editor,
                        std::optional<std::string> oldName);

    // Shared helpers the pages call.
    PartChoices composeDisplayEventOrActionList(const _tagZKV_RuleTemplate* tmpl, const _tagZKV_RuleKeyValue* part);
    // The worker is idle (tests wait for it).
    bool isIdle() const;

    // --- The rule list, view type 0 (ScenarioViewController.cpp) (list)
    // Cell views by tag: the name, the switch, the first of three summary labels.
    static constexpr int kNameTag = 1, kSwitchTag = 2, kSummaryTag = 3;
    static constexpr double kToolbarHeight = 55;
    void InsertButtonPressed();
    // Opens rule row `row` (the rule page), as a tap does.
    void openRule(int row);
    // The template chooser (the Add button's page).
    void openTemplateChooser();
    kit::Button* addToolButton() const { return addButton.get(); }
    kit::Button* editToolButton() const { return editButton.get(); }
    kit::Button* reloadBarButton() const { return reloadBtn.get(); }
    kit::Toolbar* toolbar() const { return toolBar.get(); }
    // Tablets: the panel's close button.
    void closeAction(kit::BarButtonItem* item) override;
    // No push alert while a user-started request runs; a push to be viewed returns home.
    bool canHandlePushNotification() override { return !bNetworkAction; }
    void handlePushNotification() override;
    void closeAlertView() override;
    unsigned supportedInterfaceOrientations() const override;
    bool bInitView = false, bInitLabelPosition = false;
    // The summary labels' frames, saved from the first cell.
    kit::Rect rc1, rc2, rc3;

    // --- The receiver list, view type 1 (ScenarioViewController+Receivers.cpp) (receivers)
    void addReceiver();
    void addfromAddressBook();
    // The host, for the pages this screen opens as ScenarioViewController (the receiver list).
    std::shared_ptr<ScenarioHost> sharedHost() const { return host_; }
    // The receiver list's button states from its list and the rule.
    void updateReceiverButtons();
    // The receiver list's Delete: edit mode on or off.
    void receiverEditPressed();
    void pushReceiverPage(const std::shared_ptr<ScenarioEditViewController>& page);
    // The receiver list's toolbar; its buttons carry these tags.
    kit::View* receiverBar() const { return receiverBar_.get(); }
    static constexpr int kReceiverAddTag = 1, kReceiverAddressbookTag = 2, kReceiverDeleteTag = 3;

    // --- The schedule list, view type 2 (ScenarioViewController+Schedules.cpp) (schedules)
    void initTimerToolbarButtons();

private:
    // --- Shared
    std::shared_ptr<ScenarioHost> host_;
    std::shared_ptr<kit::TableView> table_;
    std::shared_ptr<kit::Toolbar> toolBar;
    std::shared_ptr<kit::Button> backBtn;
    // The toolbar's buttons: Add, Edit (rules) or Delete (receivers, schedules), Addressbook.
    std::shared_ptr<kit::Button> addButton, editButton, addrButton;

    // Each view type answers the table and the life cycle in its own file; the shared methods
    // above dispatch by iViewType.

    // --- (thread private)
    // One thread action: its inputs, the chains its requests fill and its result. The worker
    // writes only here; the completion installs the chains on the main thread.
    struct ThreadJob;
    using ThreadJobPtr = std::shared_ptr<ThreadJob>;
    ThreadJobPtr makeThreadJob(int action, ZKV::_tagZKV_RuleCommand command);
    // A starting operation: the busy marks and the activity view (kind 0 queries, 1 changes),
    // then the action runs now or, while another runs, after those queued before it.
    void startThreadAction(ThreadJobPtr job, int activityKind);
    void launchThreadAction(ThreadJobPtr job);
    void finishDataRequestThread(const ThreadJobPtr& job);
    void finishRuleItemValues(ThreadJob& job);
    void finishTimerChange(ThreadJob& job);
    // The rule of template `templateIdx` number `ruleIdx` in pRule, or null.
    _tagZKV_RuleItem* findRule(int templateIdx, int ruleIdx) const;
    _tagZKV_RuleItem* ruleAtRow(int row) const;
    // The catalogue properties a worker fetched go to their entries.
    void installFetchedProperties(ThreadJob& job);
    // A schedule change of `editor` (schedule editor page), sent.
    void sendTimer(ThreadJobPtr job, const std::shared_ptr<ScenarioEditViewController>& editor);
    // A rule as the add (command 4) or edit (3) query.
    void sendRule(int threadCmd, int cmdIdx, const _tagZKV_RuleItem* rule, const std::shared_ptr<ScenarioRulePage>& sender);
    // The event (entry type 2) or action (3) catalogue's missing properties for `page`.
    void queryCatalogueProperty(int threadCmd, int entryType, const _tagZKV_RuleEventOrAction* groups,
                                const std::shared_ptr<ScenarioEditViewController>& page);
    void setNavigationButtonsEnabled(bool on);
    ThreadJobPtr runningJob_;
    std::deque<ThreadJobPtr> queuedJobs_;
    // When the screen goes: the running worker stops after its request, keeping alive the
    // chains it reads, and its completion finds the screen gone.
    struct ThreadStop {
        ScenarioViewController* owner;
        ~ThreadStop();
    } threadStop_{this};

    // --- (list private)
    void initToolbarButtons();
    std::shared_ptr<kit::Button> toolbarButton(const kit::Rect& frame, const std::string& image, const std::string& title);
    std::shared_ptr<kit::TableViewCell> makeRuleCell();
    double windowWidth();
    std::shared_ptr<kit::Button> reloadBtn;
    void listDidLoad();
    void listWillAppear();
    int listRows();
    std::shared_ptr<kit::TableViewCell> listCell(int row);
    double listRowHeight(int row);
    double listHeaderHeight();
    std::shared_ptr<kit::View> listHeader();
    void listSelect(int row);
    bool listCanEdit(int row);
    void listCommitDelete(int row);

    // --- (receivers private)
    void receiversDidLoad();
    void receiversWillAppear();
    void receiversWillDisappear();
    int receiverRows();
    std::shared_ptr<kit::TableViewCell> receiverCell(int row);
    void receiverCommitDelete(int row);
    _tagZKV_RuleKeyValue* receiverValue() const;
    std::vector<std::string> receivers() const;
    std::shared_ptr<kit::View> receiverBar_;

    // --- (schedules private)
    // The schedule ticked, by number: rows move when the list is read again.
    int checkedTimerIdx_ = -1;
    const _tagZKV_RuleTimer* timerAt(int row);
    int timerRow(int timerIdx);
    // The Add button of the schedule list (its InsertButtonPressed:): a new Weekly schedule.
    void timerInsertPressed();
    // reloadTable's part for the schedule list: Delete only while a schedule is deletable.
    void scheduleReloadTable();
    void openTimerEditor(TimerItem record);
    // Leaving backwards: the ticked schedule becomes the rule's item for the part.
    void applySchedulePick();
    void schedulesDidLoad();
    void schedulesWillAppear();
    void schedulesWillDisappear();
    int scheduleRows();
    std::shared_ptr<kit::TableViewCell> scheduleCell(int row);
    void scheduleSelect(int row);
    bool scheduleCanEdit(int row);
    void scheduleCommitDelete(int row);
    void scheduleAccessory(int row);
};

}  // namespace analytics
