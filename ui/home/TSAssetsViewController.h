// The local media gallery's first screen: a grid of the product album's thumbnails, one
// section per day with the day as header, a movie mark and running time on videos; a tap opens
// the full-screen pager on that day, and Select mode marks items and deletes them from the
// photo library after the library's confirmation. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/CollectionView.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/ViewController.h"
#include "ui/home/GalleryLibrary.h"

namespace kit {
class BarButtonItem;
class ActivityIndicator;
}  // namespace kit
class TSAssetsViewController;

// What the gallery asks of its pager when it must close while a video plays.
class GalleryPlayerLink {
public:
    virtual ~GalleryPlayerLink() = default;
    // Closes a playing video (the pager then closes itself once it is back); false when none.
    virtual bool cancelPlayVideo() = 0;
};

// Running time as the cells show it: "%02d:%02d" under an hour, else "%02d:%02d:%02d"
// (seconds rounded to the nearest whole second, halves away from zero).
std::string timeFormatted(double seconds);

// Geometry and looks of a cell; phones scale with the media scale s (window width / 320).
struct AssetCellGeometry {
    kit::Size cell;
    kit::Rect thumbnail, movieMark, movieLabel, selectMark;
    kit::Size header;
};
AssetCellGeometry assetCellGeometry(bool pad, double mediaScale);

class AssetCell : public kit::CollectionViewCell {
public:
    AssetCell();
    void setup(const AssetCellGeometry& geometry);

    void setThumbImage(kit::Image image);
    void showMovieMark(bool show, const std::string& text, bool sel);
    void prepareForReuse() override;
    void resetBackground();

    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesCancelled(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesMoved(const kit::TouchSet&, const kit::Event&) override {}

    static kit::Color preferedBackgroundColorForStateNormal();
    static kit::Color preferedBackgroundColorForStateSelected();

    std::shared_ptr<kit::ImageView> thumbnailImageView, movieMarkImageView, selImageView;
    std::shared_ptr<kit::Label> movieDurationLabelView;
    bool touched = false;
    int section = 0, row = 0;
    std::weak_ptr<TSAssetsViewController> parentViewCtrl;

private:
    void afterTouch();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TSCollectionHeader : public kit::CollectionReusableView {
public:
    explicit TSCollectionHeader(bool pad, kit::Size size);
    std::shared_ptr<kit::Label> title;
};

class TSAssetsViewController : public kit::ViewController,
                               public kit::CollectionViewDataSource,
                               public kit::CollectionViewDelegate,
                               public TSAssetsRemoveDelegate {
public:
    struct Services {
        kit::PhotoLibrary* library = nullptr;  // outlives the screen
        double mediaScale = 1;                 // fMediaScale
        bool isPad = false, isIphoneX = false;
        std::function<void(int kind)> showActivityView;
        std::function<void()> hideActivityView;
        std::string strOK = "OK";
        // The pager of one day, opened at `row` (null: none yet; nothing opens).
        std::function<std::shared_ptr<kit::ViewController>(const GalleryDay& day, int row)> makePager;
        // Tablet: the root container that hosts the grid takes it away; false when none does.
        std::function<bool(const std::shared_ptr<kit::ViewController>& grid)> closePanel;
    };

    explicit TSAssetsViewController(Services services);
    ~TSAssetsViewController() override;
    std::string_view className() const override { return "TSAssetsViewController"; }

    void configureWithAlbumName(std::string name) { albumName = std::move(name); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // The home screen closes the gallery (the program goes to the background).
    void closeSelf();
    // Tablet: the close button's action, the grid fades out of the root container.
    void closeAction();
    // Tablet: the close button, on the left while no Select mode runs.
    const std::shared_ptr<kit::BarButtonItem>& padRightButton() const { return padRightButton_; }
    bool canHandlePushNotification() const { return !bFetchImage; }
    void handlePushNotification();

    // For the cells.
    bool isScrollingView() const { return isScrollingView_; }
    bool isEditMode() const { return isEditMode_; }
    bool isCellTouch() const { return isCellTouch_; }
    void setIsCellTouch(bool on) { isCellTouch_ = on; }
    void touchBeginCell(AssetCell* cell) { touchCell = cell; }
    bool selectCell(int section, int row);
    void openGalleryView(int section, int row);

    void onSelectPressed();
    void onCancelPressed() { onSelectPressed(); }
    void onRemovePressed();
    void onRemoveEnd() override { onSelectPressed(); }
    void removeFail() override;

    // Grid.
    int numberOfSections(kit::CollectionView& cv) override;
    int numberOfItems(kit::CollectionView& cv, int section) override;
    std::shared_ptr<kit::CollectionViewCell> cellForItem(kit::CollectionView& cv, kit::IndexPath ip) override;
    std::shared_ptr<kit::CollectionReusableView> viewForSupplementaryElement(kit::CollectionView& cv,
                                                                            const std::string& kind,
                                                                            kit::IndexPath ip) override;
    bool shouldSelectItem(kit::CollectionView&, kit::IndexPath) override { return false; }
    bool shouldHighlightItem(kit::CollectionView&, kit::IndexPath) override { return false; }
    void scrollViewWillBeginDragging(kit::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(kit::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewWillBeginDecelerating(kit::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;

    std::string albumName = "Vistamoor";
    std::shared_ptr<TSAssetsManager> assetsManager;
    std::shared_ptr<kit::CollectionView> collectionView;
    std::string sectionName;
    int selCount = 0;
    bool bFetchImage = false;
    bool bPresentMedia = false;
    AssetCell* touchCell = nullptr;  // the cell under the finger; a grid cell, cleared on drags

private:
    void setupRightButton();
    void removeIndicator();
    void scrollViewDidEndScrolling();
    void fetch();

    Services services_;
    AssetCellGeometry geometry_;
    std::shared_ptr<kit::ActivityIndicator> indicatorView_;
    std::shared_ptr<kit::BarButtonItem> removeButton_;
    std::shared_ptr<kit::BarButtonItem> padRightButton_;
    bool isEditMode_ = false, isCellTouch_ = false, isScrollingView_ = false;
    kit::Size laidOutSize_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
