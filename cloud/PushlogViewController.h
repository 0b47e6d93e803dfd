// The push log: the notifications the push-log service kept for this phone, a page of 100 at a
// time, with the recording around a notification of a recorder in the address book played
// through the home screen, and the whole log cleared on the service. Requests go over the
// screen's own URL session after a key exchange that gives the session id; replies are decoded
// on the session's thread and applied on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/OemAppearance.h"
#include "app/PushAwareScreen.h"
#include "app/PushLogSeam.h"
#include "cloud/PushLogReplies.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"

class AddrItem;

namespace kit {
class AlertController;
class BarButtonItem;
class LoadMoreControl;
class RefreshControl;
class URLSession;
}  // namespace kit

// One row of the push log.
class PushItem {
public:
    uint64_t serID = 0;
    uint32_t badgeNumber = 0;
    uint64_t serverTime = 0;
    uint32_t channel = 0;
    uint32_t playing = 0;
    std::string macAddr;
    std::string machineName;
    std::string message;
    std::string playMethod;
    std::shared_ptr<AddrItem> addrItem;  // the entry that plays it, or none
    int itemRow = -1;                    // its row in the home screen's list
};

// Rows that fill the screen, and the row height, by the screen's kind and size (points).
struct PushLogScreenShape {
    bool tablet = false;
    double width = 390, height = 844;
    double bottomInset = 0, statusBarHeight = 20;
};
int pushLogPageCount(const PushLogScreenShape& shape);
double pushLogRowHeight(const PushLogScreenShape& shape, int pageCount);

// A new cell of the push log ("PushInfoCell") for a table `width` points wide, its views tagged
// as PushlogViewController's k...Tag; the system log's rows use it too.
std::shared_ptr<kit::TableViewCell> pushlogViewCell(double width);

class PushlogViewController final : public kit::ViewController,
                                    public kit::TableViewDataSource,
                                    public kit::TableViewDelegate,
                                    public OemNavActions,
                                    public PushAwareScreen {
public:
    // Cell views by tag.
    static constexpr int kNameTag = 1, kTimeTag = 2, kMessageTag = 3, kPlayTag = 4;
    // Key exchanges after expired sessions in one load; past them the load ends where it is, so
    // a service that keeps answering "session expire" cannot hold the screen busy for ever.
    static constexpr int kMaxSessionRenewals = 3;

    // The host is shared: the screen may outlive its opener in the navigation stack.
    explicit PushlogViewController(std::shared_ptr<PushLogHost> host);
    ~PushlogViewController() override;
    std::string_view className() const override { return "PushlogViewController"; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override { viewWillAppearManual(); }
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    void viewWillAppearManual();
    // YES: a new session and the first page; NO: the next page with the current session.
    void loadPushlog(bool newSession);
    void refreshAction();
    // The trash button (and the maker's right bar button).
    void removeAllLogAction() override;
    void doPushLogPlayback(const std::shared_ptr<PushItem>& item);
    // The play button of a row.
    void PlayAction(int buttonRow);
    void closeAlertView() override;
    void handlePlayFinish();
    void closeSelf();
    bool canHandlePushNotification() override;
    void handlePushNotification() override;
    void handleNetworkNotification();

    // Screen state.
    int threadAction = cloud::kPushLogKey;
    int32_t loadCount = 0;
    int32_t requestCount = cloud::kPushLogPageSize;
    int32_t pageCount = 8;
    int row = -1;
    std::string chKey, chSessionID, chSessionID2;
    bool bRetryKey = false, bRemoveLogOK = false, bNetworkAction = false, bAlertShow = false, bClose = false;
    bool bPlayingLog = false, bFirstViewAppear = false, bSkipScrollAction = false;
    bool bTopPullVisible = false, bBottomPullVisible = false;
    std::vector<std::shared_ptr<PushItem>> items;
    std::shared_ptr<kit::AlertController> alertController;
    std::shared_ptr<kit::BarButtonItem> trashButton;
    // 0 the list, 1 a playback started from the list is open.
    int iViewState = 0;
    std::shared_ptr<PushItem> playItem;
    // The playback's screen on a tablet, shown in the root's play area (not owned).
    std::weak_ptr<kit::ViewController> playViewController;
    bool isAppInBk = false;
    bool isRightButtonEnable = false;

    kit::TableView* table() const { return table_.get(); }
    kit::RefreshControl* topControl() const { return top_.get(); }
    kit::LoadMoreControl* bottomControl() const { return bottom_.get(); }

    // kit::TableViewDataSource / kit::TableViewDelegate
    int numberOfRows(kit::TableView&, int) override { return static_cast<int>(items.size()); }
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView&, kit::IndexPath index) override;
    double heightForRow(kit::TableView&, kit::IndexPath) override;
    void didSelectRow(kit::TableView& table, kit::IndexPath index) override;
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(kit::ScrollView& scrollView) override;
    void scrollViewWillEndDragging(kit::ScrollView& scrollView, kit::Point velocity, kit::Point* target) override;

private:
    struct Reply;
    std::weak_ptr<PushlogViewController> weakSelf();
    void alertClosed();
    void pushRequestThread();
    void finishPushRequestThread();
    // Sends `path` to the service for the current step; the reply comes back through onReply.
    void send(const std::string& path);
    void onReply(const Reply& reply);
    void appendItems(const std::vector<cloud::PushLogEntry>& entries);
    void beginBusy();
    void endBusy();
    void showAlert(const std::string& message);
    void updateRightItem();

    const std::shared_ptr<PushLogHost> hostRef_;
    PushLogHost& host_;
    std::unique_ptr<kit::URLSession> session_;
    std::shared_ptr<kit::TableView> table_;
    std::shared_ptr<kit::RefreshControl> top_;
    std::shared_ptr<kit::LoadMoreControl> bottom_;
    int sessionRenewals_ = 0;
    double rowHeight_ = 50;
};
