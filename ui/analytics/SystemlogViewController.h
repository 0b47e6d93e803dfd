// The system log of a recorder: its log texts (power, disk, fan, network...) with their times, a
// page at a time from the latest, older pages by pulling up at the bottom, the first page again
// by pulling down at the top. Opened over the live view for the device it shows (pushed on
// phones, a panel of the tablet shell on tablets). The recorder's disk descriptions are read
// once per screen, before its first log query, so that disk entries can name their disks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ScreenHost.h"
#include "app/OemAppearance.h"
#include "app/PushAwareScreen.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"
#include "live/view/SubScreens.h"
#include "ui/analytics/SystemlogRules.h"

class AddrItem;
namespace kit {
class AlertController;
class LoadMoreControl;
class RefreshControl;
}  // namespace kit

namespace analytics {

// What the screen asks of the program. Main thread unless said otherwise.
class SystemlogHost : public ScreenHost {
public:
    virtual double systemVersion() const { return 16; }
    // The application's extra width of larger phones.
    virtual int plusWidthIncrease() const { return 0; }
    // The home screen returns to its root (its bReturnRoot).
    virtual void setBReturnRoot(bool on) {}
    // The screen closed: the live view's return path (handleSystemLogClose).
    virtual void systemLogClosed() {}
};

class SystemlogViewController final : public kit::ViewController,
                                      public kit::TableViewDataSource,
                                      public kit::TableViewDelegate,
                                      public OemNavActions,
                                      public ::PushAwareScreen,
                                      public liveview::PushAwareScreen {
public:
    // Cell views by tag (the push log's cells): the text, the time; 2 and 4 stay hidden.
    static constexpr int kTextTag = 1, kTimeTag = 3;
    static constexpr double kPullHeight = 46;

    explicit SystemlogViewController(std::shared_ptr<SystemlogHost> host);
    ~SystemlogViewController() override;
    std::string_view className() const override { return "SystemlogViewController"; }

    void setParentView(std::weak_ptr<VideoViewController> parent) { parentView = std::move(parent); }
    void setCurItem(std::shared_ptr<AddrItem> entry) { curItem = std::move(entry); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // YES: the first page (the rows are emptied); NO: the next older page.
    void loadSystemlog(bool first);
    void refreshAction();
    // Tablets: the panel closes; phones close with the back button.
    void closeAction(kit::BarButtonItem* item) override;
    void closeSelf();
    bool canHandlePushNotification() override { return !bNetworkAction; }
    void handlePushNotification() override;

    std::shared_ptr<AddrItem> curItem;
    std::weak_ptr<VideoViewController> parentView;
    std::vector<SystemLogItem> items;
    int queryAction = 0;  // 0 first page, 1 older page
    int32_t loadCount = 0;
    int pageCount = 8;
    bool isReQuestOK = false;
    bool bNetworkAction = false;
    bool bClose = false;
    bool bGetHDDInfo = false;   // the disk queries were made
    bool bHDDInfoValid = false;  // both answered and named at least one disk

    kit::TableView* table() const { return table_.get(); }
    kit::RefreshControl* topControl() const { return top_.get(); }
    kit::LoadMoreControl* bottomControl() const { return bottom_.get(); }
    double rowHeight() const { return rowHeight_; }

    // kit::TableViewDataSource / kit::TableViewDelegate
    int numberOfRows(kit::TableView&, int) override { return static_cast<int>(items.size()); }
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath index) override;
    double heightForRow(kit::TableView&, kit::IndexPath) override { return rowHeight_; }
    void didSelectRow(kit::TableView& table, kit::IndexPath index) override { table.deselectRow(index, true); }
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    void scrollViewWillEndDragging(kit::ScrollView& scrollView, kit::Point velocity, kit::Point* target) override;

private:
    struct Buffers;
    void doLogRequestThread();
    void finishLogRequestThread(int result, bool askedDisks, bool disksValid);
    void setTouchesEnabled(bool on);
    void showFailure();

    std::shared_ptr<SystemlogHost> host_;
    // The page and the disk records: shared with the running query's worker.
    std::shared_ptr<Buffers> buffers_;
    std::shared_ptr<kit::TableView> table_;
    std::shared_ptr<kit::RefreshControl> top_;
    std::shared_ptr<kit::LoadMoreControl> bottom_;
    double rowHeight_ = 50;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace analytics
