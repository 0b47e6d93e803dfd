// The device event list: the events a recorder or camera keeps, a page at a time from the
// latest, filtered by kind, channel and start time; older pages load by pulling up under the
// last row, and a tapped event plays the recording around it (or opens the download options
// when it names no channel). The home screen opens it as a screen of its own or inside the
// playback calendar under its List segment (calendar mode). Queries run on a worker and finish
// on the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LogTimeSeam.h"
#include "app/PlaybackEventList.h"
#include "app/PushAwareScreen.h"
#include "cloud/EventListHost.h"
#include "cloud/EventListRules.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"

class AddrItem;

namespace ZKV {
struct _tagZKV_EventLogList;
struct _tagZKV_REQ_EventLog;
}
namespace kit {
class AlertController;
class BarButtonItem;
class Button;
class LoadMoreControl;
class Toolbar;
}  // namespace kit

using events::EventItem;

class EventListViewController final : public kit::ViewController,
                                      public kit::TableViewDataSource,
                                      public kit::TableViewDelegate,
                                      public PlaybackEventList,
                                      public DLTimeEventParent,
                                      public PushAwareScreen {
public:
    // Cell labels by tag.
    static constexpr int kTimeTag = 100, kChannelTag = 102, kThirdTag = 103;
    // Toolbar buttons are tagged from here up.
    static constexpr int kKindButtonTag = 100;
    // viewState values (which page the list opened).
    static constexpr int kStateList = 0, kStateChannels = 1, kStateTimePage = 3, kStateEventOptions = 4,
                         kStatePlayback = 5, kStateSearchPlay = 6, kStateResolution = 9;

    // The host is shared: the list may outlive its opener in the navigation stack.
    explicit EventListViewController(std::shared_ptr<EventListHost> host);
    ~EventListViewController() override;
    std::string_view className() const override { return "EventListViewController"; }

    // initView: — set-up by the opener before the view loads.
    void initView(int mask);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // --- PlaybackEventList
    bool isInitView() const override { return isViewLoaded(); }
    void setIsCalendarMode(bool on) override { calendarMode_ = on; }
    void setCalendarViewController(std::weak_ptr<screens::PBCalendarViewController> calendar) override {
        calendarViewController = std::move(calendar);
    }
    std::shared_ptr<kit::View> view() override { return kit::ViewController::view(); }
    void updateNavRightButtons(int flag) override;
    void setSkipDisappear(bool on) override { isSkipViewWillDisappearFlag = on; }
    void viewWillAppearManual() override;
    void viewDidAppearManual() override;
    void viewWillDisappearManual() override;
    int viewState() const override { return viewState_; }
    int viewDidAction() const override { return viewDidAction_; }
    bool isActive() const override { return isActive_; }
    bool isPlayback() const override { return isPlayback_; }
    void setRightItemEnabled(bool on) override;

    // --- DLTimeEventParent
    std::optional<int64_t> startTime() const override { return startTime_; }
    void setStartTime(int64_t seconds) override { startTime_ = seconds; }
    bool isSearchAction() const override { return isSearchAction_; }
    void setIsSearchAction(bool on) override { isSearchAction_ = on; }
    void saveResolutionChanged() override;
    std::vector<std::string> eventTypeArr() const override;
    std::map<std::string, std::string>& dicEventType() override { return dicEventType_; }
    bool isCalendarMode() const override { return calendarMode_; }

    // --- PushAwareScreen
    bool canHandlePushNotification() override;
    void handlePushNotification() override;
    void closeAlertView() override;
    void handleNATTLineDrop() { handlePushNotification(); }
    void delayHandleNATTLineDrop() { isNATTDropped = true; }

    // The playback opener: the list's clip is open (view state 5).
    void setViewState(int state) { viewState_ = state; }
    void setIsPlayback(bool on) { isPlayback_ = on; }
    void setPlayViewController(std::weak_ptr<kit::ViewController> play) { playViewController = std::move(play); }
    // Part of the channel grid's answer: the chosen channels, none when no channel was chosen.
    void channelUpdated(const std::optional<std::string>& channels);

    // Buttons and gestures.
    void AllAction() { kindAction(events::kTypeAll); }
    void ERAction() { kindAction(events::kTypeAlarm); }
    void MRAction() { kindAction(events::kTypeManual); }
    void MTAction() { kindAction(events::kTypeMotion); }
    void optionAction();
    void chChooseAction();
    void dlSearchAction();
    void hdAction();
    void editButtonAction();
    void lastAction();
    void nextAction();
    void reloadAction() { refresh(true); }
    void BackAction() { closeSelf(); }
    void doDownloadExit() { closeSelf(); }
    void closeSelf();
    void dismissAction();
    void closeAction();
    void bottomPullToRefreshTriggered() { refresh(false); }
    // A tap on row `row` (sets iTableSelected, then downloadAction).
    void selectRow(int row);
    void downloadAction();
    void doDownloadProc();

    // refresh: YES a first page, NO an older page; refresh2 a first page keeping the selection.
    void refresh(bool first);
    void refresh2();

    // Screen state.
    int eventMask = 0;
    int eventType = events::kTypeAlarm;
    int queryAction = 0;
    int pageCount = 8;
    std::string channelArray;
    std::vector<EventItem> items;
    int iTableSelected = -1;
    bool isReQuestOK = false, isReloadWithTime = false, isNeedReload = false, bShowTableHeader = false;
    int dlRes = 0;
    std::shared_ptr<kit::ViewController> searchView;
    int prevViewState = 0;
    std::weak_ptr<screens::PBCalendarViewController> calendarViewController;
    std::weak_ptr<kit::ViewController> playViewController;
    bool isDownLoadShowCH = false, isSkipViewWillDisappearFlag = false, isAppInBk = false, isNATTDropped = false;
    bool bClose = false;
    std::shared_ptr<kit::AlertController> msgAlert;
    bool isAlertShow = false;

    // The reply page of the last query.
    const ZKV::_tagZKV_EventLogList& data() const { return *page_; }
    kit::TableView* table() const { return table_.get(); }
    kit::Toolbar* toolbar() const { return toolbar_.get(); }
    kit::LoadMoreControl* bottomControl() const { return bottom_.get(); }
    const std::shared_ptr<kit::Button>& hdButton() const { return hdButton_; }
    // The right bar's items as last built (none while emptied).
    const std::vector<std::shared_ptr<kit::BarButtonItem>>& rightItems() const { return rightItems_; }
    // The toolbar's buttons, in order.
    const std::vector<std::shared_ptr<kit::Button>>& kindButtonViews() const { return kindButtons_; }
    bool requestRunning() const { return requestRunning_; }

    // --- Table
    int numberOfRows(kit::TableView&, int) override;
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView&, kit::IndexPath index) override;
    double heightForRow(kit::TableView&, kit::IndexPath) override;
    double heightForHeader(kit::TableView&, int) override;
    std::shared_ptr<kit::View> viewForHeader(kit::TableView&, int) override;
    void didSelectRow(kit::TableView& table, kit::IndexPath index) override;
    kit::TableViewCell::EditingStyle editingStyleForRow(kit::TableView& table, kit::IndexPath) override;
    bool canEditRow(kit::TableView& table, kit::IndexPath) override { return table.isEditing(); }
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    void scrollViewWillEndDragging(kit::ScrollView& scrollView, kit::Point velocity, kit::Point* target) override;

private:
    void pageAction(int direction);
    std::weak_ptr<EventListViewController> weakSelf();
    std::shared_ptr<AddrItem> device() const;
    bool aiKinds() const;
    kit::NavigationController* pageNavigation();
    kit::NavigationItem& barItem();
    void kindAction(int type);
    void updateToolbarItems();
    void buildToolbar();
    void pushPage(const std::shared_ptr<kit::ViewController>& page, bool calendarDisappears);
    void doEventRequestThread();
    // The worker's query; answers the command's result.
    static int requestEventData(EventListHost& host, const std::shared_ptr<AddrItem>& item,
                                const ZKV::_tagZKV_REQ_EventLog& request, ZKV::_tagZKV_EventLogList& page);
    void finishEventRequestThread(int result, const ZKV::_tagZKV_EventLogList& reply);
    void setTouchesEnabled(bool on);
    void showFailure();
    void returnFromPlayback();
    void commonAppearEnd();
    double tableHeight() const;

    const std::shared_ptr<EventListHost> hostRef_;
    EventListHost& host_;
    std::unique_ptr<ZKV::_tagZKV_EventLogList> page_;
    std::map<std::string, std::string> dicEventType_;
    std::optional<int64_t> startTime_;
    bool isSearchAction_ = false;
    int viewState_ = kStateList;
    int viewDidAction_ = 0;
    bool isActive_ = false, isPlayback_ = false, isInitView_ = false, calendarMode_ = false;
    bool requestRunning_ = false;
    std::shared_ptr<kit::TableView> table_;
    std::shared_ptr<kit::Toolbar> toolbar_;
    std::vector<std::shared_ptr<kit::Button>> kindButtons_;
    std::shared_ptr<kit::LoadMoreControl> bottom_;
    std::shared_ptr<kit::Button> hdButton_, optionButton_, channelButton_, playSearchButton_;
    std::vector<std::shared_ptr<kit::BarButtonItem>> rightItems_;
    bool bottomAttached_ = false;
};
