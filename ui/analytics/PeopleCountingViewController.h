// The people-counting screens of one device channel: one class stacked three times, the year
// (a row per month), the month (a row per day) and the day (a row per hour). Each shows its
// period as a table of inflow and outflow and, turned to landscape (or switched on a tablet),
// as horizontally paged bar charts, one page per period of its level.
//
//   PeopleCountingViewController.cpp        creation, table, steps, channel choice, closing
//   PeopleCountingViewController+Pages.cpp  the chart pages, rotation and the tablet switch
//   PeopleCounting.{h,cpp}                  the data, the fetch and the shared cache
//   PeopleChartView.{h,cpp}                 one chart page
//
// Threads: main thread; each fetch runs on the host's worker and completes on the main thread.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/ScreenHost.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"
#include "ui/analytics/PeopleChartView.h"
#include "ui/analytics/PeopleCounting.h"

class AddrItem;
namespace kit {
class AlertController;
class Button;
class ScrollView;
class View;
}  // namespace kit

namespace analytics {

class PeopleCountingViewController;

class PeopleCountingHost : public ScreenHost {
public:
    // The host's current item (curProcessItem): the counted device.
    virtual std::shared_ptr<AddrItem> curProcessItem() const = 0;
    virtual void setBReturnRoot(bool on) {}
    virtual bool bReturnRoot() const { return false; }
    // The live view reports the counting screens open (bOpenIVS); true without a live view.
    virtual bool liveViewMarksOpen() const { return true; }
    // The channel grid in its counted-channel mode, over `screen`; null when unavailable.
    virtual std::shared_ptr<kit::ViewController> makeChannelGrid(
        const std::shared_ptr<PeopleCountingViewController>& screen) {
        return nullptr;
    }
    // "Exit" and the tablet close: back to the opener (the live view, or the home screen's list).
    virtual void countingClosed(kit::ViewController& screen) {}
    // The year screen left its navigation (by any road): the opener's return path runs once.
    virtual void countingDismissed() {}
    // The application's month names (arrMonth, arrMonthShort), 1-based.
    virtual std::string monthName(int month) const;
    virtual std::string monthShortName(int month) const;
    virtual int plusWidthIncrease() const { return 0; }
    virtual bool isIPhone6Style() const { return false; }
    // The screen facts the chart pages are laid out by.
    virtual PeopleChartLayout chartLayout() const { return {}; }
    // The screen the navigation shell asks before rotating (staticTopView): it refuses while
    // the network-busy flag is set.
    virtual void setStaticTopView(const std::shared_ptr<kit::ViewController>& screen) {}
};

class PeopleCountingViewController : public kit::ViewController,
                                     public kit::TableViewDataSource,
                                     public kit::TableViewDelegate,
                                     public PeopleChartSource {
public:
    // initWithType:withYear:withMonth:withDay:
    PeopleCountingViewController(std::shared_ptr<PeopleCountingHost> host, int level, int year, int month, int day);
    ~PeopleCountingViewController() override;
    std::string_view className() const override { return "PeopleCountingViewController"; }

    PeopleCountingHost& host() const { return *host_; }

    int level = 0;  // statusLevel
    int year = 0, month = 0, day = 0;
    int todayYear = 0;
    int viewState = 0;  // 0 normal, 1 back from the channel choice, 2 back from a lower level
    bool isNeedReload = false;
    std::shared_ptr<IVSDataObj> curObj;
    int parentSelectedIndex = 0;
    int pageCount = 0;

    // PeopleChartSource
    int statusLevel() const override { return level; }
    std::shared_ptr<IVSDataObj> cachedDataFor(int channel, int year, int month, int day) const override;
    PeopleChartLayout chartLayout() const override { return host_->chartLayout(); }

    // --- (screens)
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willMoveToParent(kit::ViewController* parent) override;
    void viewWillTransitionToSize(kit::Size size, kit::TransitionCoordinator& coordinator) override;
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;
    bool prefersStatusBarHidden() const override;

    // Table.
    int numberOfSections(kit::TableView& table) override { return 1; }
    int numberOfRows(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    double heightForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    double heightForHeader(kit::TableView& table, int section) override { return 20; }
    std::shared_ptr<kit::View> viewForHeader(kit::TableView& table, int section) override;
    bool shouldHighlightRow(kit::TableView& table, kit::IndexPath indexPath) override { return level != kIVSLevelDay; }
    void didSelectRow(kit::TableView& table, kit::IndexPath indexPath) override;
    // The chart's paging (the table scrolls through here too).
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;

    // Toolbar and bar actions.
    void lastAction();
    void nextAction();
    void channelAction();
    void lastLevelAction();
    void rootLevelAction();
    void switchViewAction();
    void closeAction();
    void closeSelf();
    // Rows of the table: 12, the days of the month, or 24.
    int getRowCount() const;

    // The period's data: from the cache or fetched on the host's worker.
    void doRequestThread();
    void finishLoadDataThread(const std::shared_ptr<IVSDataObj>& obj, bool ok);
    bool isFetching() const { return fetching_ > 0; }

    // Chart pages (+Pages.cpp).
    void loadPageView(const kit::Rect& frame);
    kit::Rect frameForPagingScrollView() const;
    kit::Rect frameForPageAtIndex(int index) const;
    kit::Size contentSizeForPagingScrollView() const;
    std::shared_ptr<PeopleChartView> dequeueRecycledPage();
    std::shared_ptr<PeopleChartView> visiblePageForIndex(int index) const;
    void preloadPageWithIndex(int index);
    void tilePages();
    void freeChartResource();
    // Shows the chart at the selected page (landscape, the tablet switch) or the table.
    void showChart(bool on);
    bool isChartShown() const { return chartShown_; }

    // What the screen shows.
    kit::TableView* table() const { return table_.get(); }
    kit::ScrollView* pagingScrollView() const { return pagingScrollView_.get(); }
    kit::Button* lastButton() const { return lastButton_.get(); }
    kit::Button* nextButton() const { return nextButton_.get(); }
    kit::Button* channelButton() const { return channelButton_.get(); }
    const std::set<std::shared_ptr<PeopleChartView>>& visiblePages() const { return visiblePages_; }
    std::shared_ptr<kit::AlertController> msgAlert;

private:
    std::shared_ptr<PeopleCountingHost> host_;
    // --- (screens private)
    int channelNow() const;
    std::string periodTitle() const;
    void updateArrows();
    void stepDone();
    void pushLevel(int row);
    void showLoadFailure();
    void redrawVisiblePages(bool selectedOnly);
    double windowWidth() const;
    double windowHeight() const;
    std::shared_ptr<kit::TableView> table_;
    std::shared_ptr<kit::View> toolbar_;
    std::shared_ptr<kit::Button> lastButton_, nextButton_, channelButton_;
    std::shared_ptr<kit::View> chartRoot_;
    std::shared_ptr<kit::ScrollView> pagingScrollView_;
    std::shared_ptr<kit::Button> chartListButton_, chartCloseButton_;
    std::set<std::shared_ptr<PeopleChartView>> visiblePages_, recycledPages_;
    bool chartShown_ = false, closing_ = false, firstAppeared_ = false, dismissed_ = false;
    int fetching_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace analytics
