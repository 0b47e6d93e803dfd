// The preview screen's detection-region pages (mode 8 plates, mode 9 faces): the camera's picture
// on which the user drags the region its recognition looks at, then applies it through the face
// screen's command channel.
#include <cmath>

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "ui/analytics/FaceListViewController.h"
#include "ui/settings/DetailTableViewController.h"
#include "ui/settings/PreviewViewController.h"

namespace {

constexpr double kRegionWidthPad = 414;
constexpr double kOutlineWidth = 4;
constexpr double kLayerOpacity = 0.4;
constexpr kit::Color kRegionFill{0.5, 0.1, 0.1, 1};
constexpr double kSelectAllWidth = 160, kSelectAllHeight = 36, kSelectAllGap = 30;

}  // namespace

// Returns false, with nothing pushed, when the preview host, the navigation controller, the runner
// or the runner's entry is missing.
bool PreviewViewController::openDetectionRegion(DetailTableViewController& form,
                                                const std::shared_ptr<analytics::FaceListViewController>& runner) {
    auto previewHost = form.host().previewHost();
    auto* nav = form.navigationController();
    if (!previewHost || !nav || !runner || !runner->curItem) {
        vm_log_warning("PreviewViewController: no detection-region page to open");
        return false;
    }
    auto page = kit::make<PreviewViewController>(std::move(previewHost));
    // Mode, entry and record are filled in before the push, because loading the view branches on
    // the mode and showRegionPicture reads the record.
    page->mode = form.isLPRConfig ? 8 : 9;
    page->curItem = runner->curItem;
    page->faceListController = runner;
    if (form.isLPRConfig) page->setLPRConfig(*form.getLPRConfigInfo());
    else page->setFRConfig(*form.getFaceConfigInfo());
    nav->pushViewController(page, true);
    return true;
}

void PreviewViewController::setLPRConfig(const ZKV::_tagZKV_LPR& config) { regionRecord_ = settings::regionRecord(config); }

void PreviewViewController::setFRConfig(const ZKV::_tagZKV_FR& config) { regionRecord_ = settings::regionRecord(config); }

// Reached from showSinglePicture once a picture has loaded. The image view gets its final size
// first, since the stored region is placed against its bounds and would land wrongly if drawn
// earlier. This is also where touches, switched off while the page was loading, are turned on
// again.
void PreviewViewController::showRegionPicture(const kit::Image& picture) {
    kit::View& root = *view();
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    navigationItem().setRightBarButtonItem(
        kit::BarButtonItem::withTitle(kit::localized("Apply"), kit::BarButtonItem::Style::Plain, [weak](kit::BarButtonItem&) {
            if (auto self = std::static_pointer_cast<PreviewViewController>(weak.lock())) self->applyAction();
        }));
    const double width = host().isPad() ? kRegionWidthPad : windowWidth();
    const kit::Size size = settings::regionViewSize(width, regionRecord_, picture.size());
    singleImageView_->setFrame(kit::Rect(0, 0, size.width, size.height));
    singleImageView_->setCenter(kit::Point{root.bounds().width() / 2, root.bounds().height() / 2});
    singleImageView_->setImage(picture);
    root.setUserInteractionEnabled(true);

    // The layer is a child of the image view, so region corners and touch points share that view's
    // coordinates and no conversion is needed between them.
    regionLayer_ = kit::make<kit::View>();
    regionLayer_->setBackgroundColor(kRegionFill);
    regionLayer_->setBorder(kOutlineWidth, kit::Color::red());
    regionLayer_->setAlpha(kLayerOpacity);
    // The layer must not take touches itself; it lies over the picture on which the next drag
    // starts.
    regionLayer_->setUserInteractionEnabled(false);
    regionLayer_->setHidden(true);
    singleImageView_->addSubview(regionLayer_);
    if (regionRecord_) drawLPRDetection();

    // The button is made once, but its position is worked out on each call because the picture's
    // height can differ.
    if (!selectAllButton_) {
        selectAllButton_ = kit::make<kit::Button>(kit::Rect(0, 0, kSelectAllWidth, kSelectAllHeight), kit::Button::Type::Custom);
        selectAllButton_->setTitle(kit::localized("Select All"));
        selectAllButton_->setTitleColor(kit::Color::darkGray());
        selectAllButton_->setBorder(1.5, kit::Color::darkGray());
        selectAllButton_->setCornerRadius(10);
        selectAllButton_->addAction(kit::TouchUpInside, [weak](kit::Control&) {
            if (auto self = std::static_pointer_cast<PreviewViewController>(weak.lock())) self->selectAllButtonClicked();
        });
        root.addSubview(selectAllButton_);
    }
    const kit::Rect shown = singleImageView_->frame();
    // The centre lies the gap plus half the button's height below the picture: with the picture
    // ending at 500, it is 500 + 30 + 18 = 548, so the button's top edge is at 530.
    selectAllButton_->setCenter(
        kit::Point{shown.midX(), shown.maxY() + kSelectAllGap + kSelectAllHeight / 2});
    vm_log("PreviewViewController: detection region shown, mode %d", mode);
}

// Hides the layer only when both sides are empty. A region of width 0 and height 50 still shows,
// as its outline.
void PreviewViewController::showRegion(const settings::RegionCorners& corners) {
    if (!regionLayer_) return;
    const kit::Rect rect = corners.rect();
    regionLayer_->setFrame(rect);
    regionLayer_->setHidden(rect.width() <= 0 && rect.height() <= 0);
}

void PreviewViewController::drawLPRDetection() {
    if (!regionRecord_ || !singleImageView_) return;
    region_ = settings::storedRegion(regionRecord_->vertex, singleImageView_->bounds().size, regionRecord_->width,
                                     regionRecord_->height);
    showRegion(region_);
}

// Keeps the drag apart from the settled region: phase 0 shows region_ again, phase 1 shows
// touchRegion_ without settling it, and any other phase copies touchRegion_ into region_. Apply
// reads region_ only, so an unfinished drag never reaches the command.
void PreviewViewController::drawLPRDetectionWithGesture(int phase) {
    switch (phase) {
    case 0: showRegion(region_); break;
    case 1: showRegion(touchRegion_); break;
    default:
        region_ = touchRegion_;
        showRegion(region_);
        break;
    }
}

// Takes the touch only for one finger, on its first tap, inside the picture. On false,
// touchesBegan goes on with its other handling.
bool PreviewViewController::regionTouchBegan(const kit::TouchSet& touches, const kit::Event& event) {
    if (!regionLayer_ || touches.size() != 1 || event.allTouches.size() > 1) return false;
    const kit::Touch& touch = *touches.front();
    const kit::Point at = touch.location(singleImageView_.get());
    if (touch.tapCount != 1 || !singleImageView_->bounds().contains(at)) return false;
    isDrawing_ = true;
    touchStart_ = at;
    // Both corners start at the finger, so the region is empty and the layer stays hidden until
    // the finger moves.
    touchRegion_ = {at, at};
    showRegion(touchRegion_);
    return true;
}

void PreviewViewController::touchesMoved(const kit::TouchSet& touches, const kit::Event& event) {
    if (!isDrawing_ || touches.empty()) {
        kit::ViewController::touchesMoved(touches, event);
        return;
    }
    const kit::Point at = touches.front()->location(singleImageView_.get());
    // touchStart_ stays the fixed corner for the whole drag, and the moving corner is computed
    // afresh from the finger each time, so errors do not add up.
    touchRegion_ = settings::clampedRegion(touchStart_, at, singleImageView_->bounds().size);
    drawLPRDetectionWithGesture(1);
}

void PreviewViewController::touchesEnded(const kit::TouchSet& touches, const kit::Event& event) {
    if (!isDrawing_ || touches.size() != 1) {
        kit::ViewController::touchesEnded(touches, event);
        return;
    }
    const kit::Point at = touches.front()->location(singleImageView_.get());
    // The region is computed once more from the lifting point, as the finger may have moved since
    // the last move event.
    touchRegion_ = settings::clampedRegion(touchStart_, at, singleImageView_->bounds().size);
    isDrawing_ = false;
    drawLPRDetectionWithGesture(2);
}

// Moves write only touchRegion_, so region_ still holds what was there before the drag and phase 0
// can bring it back.
void PreviewViewController::touchesCancelled(const kit::TouchSet& touches, const kit::Event& event) {
    if (!isDrawing_) {
        kit::ViewController::touchesCancelled(touches, event);
        return;
    }
    isDrawing_ = false;
    drawLPRDetectionWithGesture(0);
}

void PreviewViewController::selectAllButtonClicked() {
    if (!singleImageView_) return;
    const kit::Size size = singleImageView_->bounds().size;
    // The corners are in the image view's points: a picture shown at 320 by 180 gives (0, 0) and
    // (320, 180).
    region_ = {{0, 0}, {size.width, size.height}};
    showRegion(region_);
}

// region_ is in view points, so the view's size goes along with it for regionCommand to relate it
// to the record. The runner is held weakly; if it is gone, nothing is sent.
void PreviewViewController::applyAction() {
    if (!regionRecord_ || !singleImageView_) return;
    auto runner = faceListController.lock();
    if (!runner) return;
    const std::string command = settings::regionCommand(*regionRecord_, region_, singleImageView_->bounds().size);
    vm_log("PreviewViewController: region applied as %s", command.c_str());
    runner->applyWithCmdString(command);
}
