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
//   PreviewViewController+Region.cpp   the detection-region pages (modes 8 and 9)
//   PreviewCapture.{h,cpp}             the pure rules of the capture (sizes, names, channels)
//   PreviewGrid.{h,cpp}                the pure rules of the grid (tiles, layout, limits)
//
// Threads: main thread, except the capture thread, which posts every screen update back.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/PreviewHost.h"
#include "kit/Control.h"
#include "kit/ViewController.h"
#include "ui/settings/DetectionRegion.h"

class AddrItem;
class BKController;
class MultiItem;
class MultiSubItem;
class DetailTableViewController;
class EventListViewController;
namespace screens {
class PBCalendarViewController;
class PBTimelineSearchViewController;
}  // namespace screens
namespace analytics {
class FaceListViewController;
class PeopleCountingViewController;
}  // namespace analytics
namespace kit {
class ActivityIndicator;
class AlertController;
class BarButtonItem;
class Label;
class ScrollView;
class ScrollViewDelegate;
class SegmentedControl;
class View;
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
    // A tap selects or clears the tile by the screen's rules (ignored while the grid is dragged).
    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override {}
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;
    // The mask and check mark shown while selected.
    kit::View& mask() const { return *mask_; }
    kit::ImageView& checkMark() const { return *check_; }

private:
    std::shared_ptr<kit::View> mask_;
    std::shared_ptr<kit::ImageView> check_;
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
    // Tile callbacks. isSelectValid: one more tile may be selected (else the limit's alert shows);
    // isUnSelectValid: the tile may be cleared; selectItem: single selection of the tile, true
    // when it changed anything; scrollSubView: the tile is scrolled into view.
    bool isSelectValid();
    bool isUnSelectValid(const PreviewImageView& tile) const;
    bool selectItem(PreviewImageView& tile);
    void scrollSubView(const PreviewImageView& tile);
    // The single/multiple control of modes 2 and 6 changed.
    void previewSegmentAction();
    kit::SegmentedControl* segView() const { return segView_.get(); }
    kit::ScrollView* gridView() const { return scrollView_.get(); }
    const std::vector<std::shared_ptr<PreviewImageView>>& tiles() const { return tiles_; }
    // The selected tiles' channels, in tile order.
    std::vector<int> selectedChannels() const;
    // A tablet shows the screen in landscape only, a phone in portrait only.
    unsigned supportedInterfaceOrientations() const override;
    // The tablet shell of modes 3 and 5: the screen, in a navigation controller of its own, as
    // the root container's preview panel over the dimmed `dimmed` (the playback screen's view),
    // with a close button. False when the container has a panel open already.
    bool initForPad(const std::shared_ptr<BKController>& root, std::shared_ptr<kit::View> dimmed);
    // The shell's close button: the panel fades out (the selection is handed back as it goes)
    // and the playback screen takes touches again.
    void closeAction();

    // --- Capture (PreviewViewController+Capture.cpp) (capture)
    // Starts the capture thread (setting isCaptureThreadRun).
    void startCaptureThread();
    // Sets isCloseView and joins the thread; called by the destructor.
    void stopCaptureThread();
    // On the main thread, posted by the capture thread: a delivered file name, or none. Grid
    // modes pass it to gridCaptureImage, the single-image pages show it.
    void updateCaptureImage(const std::optional<std::string>& fileName);
    // Where a delivered file name lies (the cache folder inside appPreviewTempPath).
    std::filesystem::path capturedFilePath(const std::string& fileName) const;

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

    // --- The detection-region pages, modes 8 and 9 (PreviewViewController+Region.cpp) (region)
    // Pushes the region page of the face or plate configuration `form` shows (its isLPRConfig:
    // mode 8 with its plate record, else mode 9 with its face record) over the form, for the
    // device of `runner`, which sends the applied region. False when it cannot be opened.
    static bool openDetectionRegion(DetailTableViewController& form,
                                    const std::shared_ptr<analytics::FaceListViewController>& runner);
    // The runner of the face and plate commands (not retained: the face screen lies below).
    std::weak_ptr<analytics::FaceListViewController> faceListController;
    // The configuration record read by the runner; a record without a resolution counts as none.
    void setLPRConfig(const ZKV::_tagZKV_LPR& config);
    void setFRConfig(const ZKV::_tagZKV_FR& config);
    // "Apply": the committed region, in the device's pixels, to the runner (with a record only).
    void applyAction();
    // "Select All": the whole picture becomes the region.
    void selectAllButtonClicked();
    // The record's stored region drawn and committed.
    void drawLPRDetection();
    // A drag on the picture: 0 restores the committed region, 1 shows the dragged one, 2 commits it.
    void drawLPRDetectionWithGesture(int phase);
    const settings::RegionCorners& committedRegion() const { return region_; }
    kit::View* regionLayer() const { return regionLayer_.get(); }
    kit::Button* selectAllButton() const { return selectAllButton_.get(); }
    void touchesMoved(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesCancelled(const kit::TouchSet& touches, const kit::Event& event) override;

private:
    std::shared_ptr<PreviewHost> host_;
    // --- (grid private)
    void buildGrid();
    void applyGridBarLook();
    void handBack();
    PreviewImageView* firstSelectedTile(const PreviewImageView* except = nullptr) const;
    bool tileInView(const PreviewImageView& tile) const;
    std::shared_ptr<kit::ScrollView> scrollView_;
    std::shared_ptr<kit::SegmentedControl> segView_;
    std::shared_ptr<kit::ScrollViewDelegate> dragWatch_;
    std::vector<std::shared_ptr<PreviewImageView>> tiles_;
    int columns_ = 2;
    bool stackTrimmed_ = false;
    std::weak_ptr<BKController> padRoot_;  // set by initForPad
    std::shared_ptr<kit::View> padDimmed_;
    // --- (capture private)
    std::thread captureThread_;
    // --- (single private)
    void startSingleCapture();
    void setUpQRCode();
    void showSinglePicture(const kit::Image& picture);
    void showPermissionRefusal(const AddrItem& device);
    double windowWidth() const;
    std::shared_ptr<kit::ImageView> singleImageView_;
    std::shared_ptr<kit::ActivityIndicator> singleIndicator_;
    // --- (region private)
    bool isRegionMode() const { return mode == 8 || mode == 9; }
    // The picture arrived: the view sized by the record, Apply, the stored region, Select All.
    void showRegionPicture(const kit::Image& picture);
    void showRegion(const settings::RegionCorners& corners);
    bool regionTouchBegan(const kit::TouchSet& touches, const kit::Event& event);
    std::optional<settings::RegionRecord> regionRecord_;
    settings::RegionCorners region_, touchRegion_;
    kit::Point touchStart_;
    bool isDrawing_ = false;
    std::shared_ptr<kit::View> regionLayer_;
    std::shared_ptr<kit::Button> selectAllButton_;
};
