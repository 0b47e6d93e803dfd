// The gallery's full-screen pager: one day's items on black, swiped one at a time, a picture
// zoomed with a double tap or a pinch, a tap showing or hiding the bars (hidden 5 s after they
// show), videos played from a page's play button. Only the pages near the current one stay in
// the scroll view; each is told which image kind to show (see GalleryAssets.h). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "kit/Control.h"
#include "kit/Gesture.h"
#include "kit/ScrollView.h"
#include "kit/Timer.h"
#include "kit/ViewController.h"
#include "ui/home/GalleryAssets.h"
#include "ui/home/GalleryLibrary.h"
#include "ui/home/TSAssetsViewController.h"

// The arithmetic of the pager and its pages, as plain functions.
namespace pager {

inline constexpr double kGap = 20;  // black room on each side of a page
inline constexpr double kHideBarsAfter = 5.0;
inline constexpr double kBarsAnimation = 0.35;
inline constexpr double kZoomFactor = 2.7;

struct PageRange {
    long first = 0, last = -1;  // first > last: no page
};
// The pages the scroll view's bounds show (both quotients rounded down as 32-bit floats).
PageRange visiblePages(const kit::Rect& bounds, size_t count);
// Indexes of the pages kept in the scroll view: [max(first - p - 2, 0), min(last + p + 2, n - 1)].
PageRange keptPages(PageRange visible, size_t previewPreload, size_t count);
// The pages to (pre)load in order with their kind: the visible ones with `kind`, then the
// neighbours i = 1..p on each side, `kind` while i <= fullPreload, else previews.
std::vector<std::pair<long, int>> preloadPlan(PageRange visible, size_t count, int kind, size_t fullPreload,
                                              size_t previewPreload);

kit::Rect frameForPagingScrollView(const kit::Rect& screen, bool landscape, double portraitWidth,
                                   double portraitHeight);
kit::Rect frameForPageAtIndex(const kit::Rect& scrollBounds, size_t index);
kit::Size contentSizeForPagingScrollView(const kit::Rect& scrollBounds, size_t count);

// One step of a page's kind ladder: `wanted` against the kind last asked for.
struct LadderStep {
    int current;             // the new current kind
    int load = 0;            // the kind to ask the item for (0: none)
    bool clearPicture = false;
};
LadderStep kindLadder(int wanted, int current);

struct ZoomScales {
    double minimum = 1, maximum = 1;
};
// Fitted scale, and the ceiling: 2.7 x fitted for a picture, filling the bounds for a video.
ZoomScales zoomScales(kit::Size bounds, kit::Size image, bool video);
kit::Rect zoomRectForScale(kit::Size frame, float scale, kit::Point center);
// The scale kept across a size change: 0 (fit again) when within 2^-23 of the minimum.
double scaleToRestoreAfterRotation(double zoom, double minimum);
// The content offset putting `point` (scroll view coordinates) at the centre, clamped.
kit::Point restoredOffset(kit::Point point, kit::Size bounds, kit::Size content);
// The page and the fraction of it scrolled past, kept across a size change.
std::pair<long, double> pagePositionBeforeRotation(double offsetX, double width);

}  // namespace pager

class ASGalleryViewController;

// The zoomable picture view of a page.
class ASImageScrollView : public kit::ScrollView, public kit::ScrollViewDelegate {
public:
    explicit ASImageScrollView(const kit::Rect& frame);
    void attach();  // becomes its own scroll delegate (needs a shared owner)

    void setImage(kit::Image image);
    kit::Image image() const;
    void prepareForReuse();
    void resetToDefaults();
    void setMaxMinZoomScalesForCurrentBounds();
    kit::Point pointToCenterAfterRotation() const;
    double scaleToRestoreAfterRotation() const;
    void restoreCenterPoint(kit::Point point, double scale);
    kit::Rect zoomRectForScale(float scale, kit::Point center) const;
    void layoutSubviews() override;

    kit::View* viewForZooming(kit::ScrollView&) override { return imageView.get(); }
    void scrollViewDidEndZooming(kit::ScrollView&, kit::View*, double scale) override;

    std::shared_ptr<kit::ImageView> imageView;
    kit::Size imageSize;  // of the first picture, unzoomed
    std::function<void(double scale)> zoomDelegate;  // the page
    bool isVideo = false;
};

class ASGalleryPage : public kit::View, public ASGalleryImageView {
public:
    explicit ASGalleryPage(const kit::Rect& frame);
    void attach();

    void setAsset(std::shared_ptr<ASGalleryAssetBase> asset);
    const std::shared_ptr<ASGalleryAssetBase>& asset() const { return asset_; }
    int imageType() const { return imageType_; }
    void setImageType(int kind);
    int currentLoadingImageType() const { return currentLoadingImageType_; }
    void setImage(kit::Image image) override;
    kit::Image image() const { return imageScrollView->image(); }
    void prepareForReuse();
    void resetToDefaults();
    void resetStatus(bool full);
    void updateFrame(const kit::Rect& frame);
    void doubleTap(kit::Point location);
    void imageViewDidEndZoomingAtScale(double scale);
    void play();

    std::shared_ptr<ASImageScrollView> imageScrollView;
    std::shared_ptr<kit::Button> playButton;
    bool bFreeSource = false;
    ASGalleryViewController* parentViewCtrl = nullptr;  // the pager owns its pages

private:
    void loadImageIfNeeded();
    std::shared_ptr<ASGalleryAssetBase> asset_;
    int imageType_ = 0;
    int currentLoadingImageType_ = 0;
};

class ASGalleryViewController : public kit::ViewController, public kit::ScrollViewDelegate, public GalleryPlayerLink {
public:
    ASGalleryViewController();
    ~ASGalleryViewController() override;
    std::string_view className() const override { return "ASGalleryViewController"; }

    virtual size_t numberOfAssets() const = 0;
    virtual std::shared_ptr<ASGalleryAssetBase> assetAtIndex(size_t index) const = 0;
    virtual void selectedIndexDidChange() {}

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillTransitionToSize(kit::Size size, kit::TransitionCoordinator& coordinator) override;
    bool prefersStatusBarHidden() const override { return hideControls; }

    void reloadData();
    void tilePagesWithMaxImageType(int kind, bool reload);
    void preloadPageWithIndex(long index, int kind, bool reload);
    ASGalleryPage* visiblePageForIndex(size_t index) const;
    kit::Rect frameForPagingScrollView() const;
    kit::Rect frameForPageAtIndex(size_t index) const;

    void showBars();
    void hideBars();
    void resetTimeout();
    void singleTap();
    void doubleTap(kit::Point locationInRoot);

    // A page's play button: swiping stops and the bars hide; the player screen goes over the
    // pager. Its end, on phones and tablets alike, comes back through playbackFinished.
    void playButtonPressed(ASGalleryPage* page);
    void playbackFinished();
    bool cancelPlayVideo() override;
    void closeSelf();

    void scrollViewDidScroll(kit::ScrollView&) override;
    void scrollViewWillBeginDragging(kit::ScrollView&) override;
    void scrollViewDidEndDragging(kit::ScrollView&, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(kit::ScrollView&) override;

    // The video screen for an item (null: nothing plays). `finished` runs once it has gone.
    std::function<std::shared_ptr<kit::ViewController>(const std::shared_ptr<ASGalleryAssetBase>& item,
                                                       std::function<void()> finished)>
        makeVideoScreen;

    std::shared_ptr<kit::ScrollView> pagingScrollView;
    std::set<std::shared_ptr<ASGalleryPage>> visiblePages, recycledPages;
    size_t selectedIndex = 0;
    size_t fullScreenImagesToPreload = 1, previewImagesToPreload = 1;
    bool doNotHideBarsOnScrollBegin = false;
    ASGalleryPage* playGalleryPage = nullptr;
    bool hideControls = false;
    bool playBackStarted = false;
    bool bClose = false;
    bool viewVisibleNow = false;
    bool callDidChangedFirstly = false;
    bool processingRotationNow = false;

private:
    std::shared_ptr<kit::Timer> hideBarsTimer_;
    std::shared_ptr<kit::TapGestureRecognizer> gestureSingleTap_, gestureDoubleTap_;
    size_t indexForResetZoom_ = 0;
    long firstVisiblePageIndexBeforeRotation_ = 0;
    double percentScrolledIntoFirstVisiblePage_ = 0;
    std::shared_ptr<kit::ViewController> player_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The pager the grid opens: its own data source over one day's items, titled "%lu of %lu".
class GalleryViewController : public ASGalleryViewController {
public:
    // Videos play in kit's player screen.
    static std::shared_ptr<GalleryViewController> make(GalleryDay assets, size_t selectedIndex);
    std::string_view className() const override { return "GalleryViewController"; }
    size_t numberOfAssets() const override { return assets.size(); }
    std::shared_ptr<ASGalleryAssetBase> assetAtIndex(size_t index) const override { return assets.at(index); }
    void selectedIndexDidChange() override { updateTitle(); }
    void viewWillAppear(bool animated) override;
    void updateTitle();
    GalleryDay assets;
};
