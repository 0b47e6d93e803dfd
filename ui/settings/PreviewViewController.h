// The channel preview screen: one class for many openers. Its `mode` decides what it is:
//   1-7   a grid of channel snapshot tiles from which the user picks channels, handed back to
//         the opener when the screen is left (1 multi-view channels of the settings form, 2/4
//         calendar playback, 3/5 timeline playback, 6 event-list filter, 7 counted channel);
//   0, 8, 9, 10  one picture: a multi-view channel's snapshot, the detection-region picture of
//         a plate or face camera, an entry's QR code.
// The snapshots come from one capture thread per screen over a 300-second file cache shared
// with the home screen.
//
// One class, its code split by concern:
//   PreviewViewController.cpp          life cycle, grid, tiles, selection, hand-back
//   PreviewViewController+Capture.cpp  the capture thread (captueImageThread) and shrinking
//   PreviewViewController+Single.cpp   the single-image pages (modes 0 and 10)
//   PreviewCapture.{h,cpp}             the pure rules of the capture (sizes, names, channels)
//   PreviewGrid.{h,cpp}                the pure rules of the grid (tiles, layout, limits)
//
// Threads: main thread, except the capture thread, which posts every screen update back.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PreviewHost.h"
#include "kit/Control.h"
#include "kit/ViewController.h"

class AddrItem;
class MultiItem;
class MultiSubItem;
class DetailTableViewController;
class EventListViewController;
namespace screens {
class PBCalendarViewController;
class PBTimelineSearchViewController;
}  // namespace screens
namespace analytics {
class PeopleCountingViewController;
}  // namespace analytics
namespace kit {
class ActivityIndicator;
class AlertController;
class BarButtonItem;
class Label;
class ScrollView;
class SegmentedControl;
}  // namespace kit

class PreviewViewController;

// One tile of the grid: a channel's snapshot with its selection mask and check mark.
class PreviewImageView : public kit::ImageView {
public:
    explicit PreviewImageView(std::weak_ptr<PreviewViewController> parent);
    int32_t channel = 0;
    bool bSelected = false;
    void setSelect(bool on);
    std::weak_ptr<PreviewViewController> parentViewCtrl;
    // --- (grid)
};

class PreviewViewController : public kit::ViewController {
public:
    explicit PreviewViewController(std::shared_ptr<PreviewHost> host);
    ~PreviewViewController() override;
    std::string_view className() const override { return "PreviewViewController"; }

    // --- Set by the opener.
    int mode = 1;
    std::shared_ptr<AddrItem> curItem;
    std::shared_ptr<MultiSubItem> curSubItem;                   // mode 0
    int multiCHCount = 0;
    std::vector<int> shotCHArr;                                 // numbers of the opener's list
    std::weak_ptr<DetailTableViewController> parentViewCtrl;    // modes 0, 1, 10
    std::weak_ptr<screens::PBTimelineSearchViewController> playViewCtrl;  // modes 3, 5
    std::weak_ptr<screens::PBCalendarViewController> calendarViewCtrl;  // modes 2, 4
    std::weak_ptr<EventListViewController> eventParentView;     // mode 6
    std::weak_ptr<analytics::PeopleCountingViewController> ivsParentView;  // mode 7

    PreviewHost& host() const { return *host_; }

    // --- State.
    std::atomic<bool> isCloseView{false};
    std::atomic<bool> isCaptureThreadRun{false};
    bool isScrollingView = false;
    std::shared_ptr<kit::AlertController> msgAlert;
    bool isAlertShow = false;
    void closeAlertView();

    // --- Life cycle.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // --- The grid (PreviewViewController.cpp) (grid)
    bool isGridMode() const { return mode >= 1 && mode <= 7; }
    // updateTitle: each tile's label from the device's channel titles, else "CH%d".
    void updateTitle();
    // A delivered snapshot file of the grid: the tile of its channel shows it.
    void gridCaptureImage(const std::string& fileName);

    // --- Capture (PreviewViewController+Capture.cpp) (capture)
    // Starts the capture thread (setting isCaptureThreadRun).
    void startCaptureThread();
    // Sets isCloseView and joins the thread; called by the destructor.
    void stopCaptureThread();
    // On the main thread, posted by the capture thread: a delivered file name, or none. Grid
    // modes pass it to gridCaptureImage, the single-image pages show it.
    void updateCaptureImage(const std::optional<std::string>& fileName);

    // --- The single-image pages (PreviewViewController+Single.cpp) (single)
    // The set-up of modes 0, 8, 9 and 10, called by viewDidLoad.
    void singleViewDidLoad();
    // A picture of a single-image mode arrived (a file name), or none.
    void singleCaptureImage(const std::optional<std::string>& fileName);
    // shareAction: the QR picture as a JPEG file in the backup temporary folder, offered through
    // the host's open-in road.
    void shareAction();
    // Mode 0: a touch on a failed page retries the capture.
    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;
    kit::ImageView* singleImageView() const { return singleImageView_.get(); }
    kit::ActivityIndicator* singleIndicator() const { return singleIndicator_.get(); }
    bool isLoading = false;
    bool isLoadFailed = false;

private:
    std::shared_ptr<PreviewHost> host_;
    // --- (grid private)
    // --- (capture private)
    // --- (single private)
    void startSingleCapture();
    void setUpQRCode();
    void showSinglePicture(const kit::Image& picture);
    void showPermissionRefusal(const AddrItem& device);
    double windowWidth() const;
    std::shared_ptr<kit::ImageView> singleImageView_;
    std::shared_ptr<kit::ActivityIndicator> singleIndicator_;
};
