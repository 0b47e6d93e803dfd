/*
 * Shows an album as a grid of thumbnails with one section per day, opens a tapped item in a pager,
 * and lets the user select and delete items. The assets manager owns the fetched days; the cells
 * hold only a section and a row and pass touches to the screen, which looks the item up. Edit
 * mode, the selection count and the bar buttons change together, so setupRightButton() has to
 * follow each switch of mode. Touch and scroll flags shared between the cells and the screen keep
 * a drag from opening an item. Delayed and asynchronous work checks a weak pointer or a shared
 * alive flag before it reaches the screen.
 */
#include "ui/home/TSAssetsViewController.h"

#include <cmath>
#include <cstdio>

#include "app/PhotoLibraryManager.h"
#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Font.h"
#include "kit/Inputs.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"

namespace {

constexpr const char* kCellIdentifier = "AssetCell";
constexpr const char* kHeaderIdentifier = "HeaderView";
// The tapped cell keeps its selected colour for this long after the finger lifts, then the pager
// opens.
constexpr auto kAfterTouch = std::chrono::milliseconds(10);
// Leaves time for deceleration to start after a drag, so that the back button does not come back
// between the two.
constexpr auto kAfterScrolling = std::chrono::milliseconds(100);

// `format` must hold exactly one int conversion, also in its translated form. Text beyond 127
// characters is cut by snprintf.
std::string formatCount(const std::string& format, int n) {
    char text[128];
    std::snprintf(text, sizeof text, format.c_str(), n);
    return text;
}

}  // namespace

// Rounds to the nearest second before splitting, so 59.6 becomes 60 and shows "01:00". Hours
// appear only from 60 minutes on: 3725 s gives m = 62 and "01:02:05".
std::string timeFormatted(double seconds) {
    const int t = int(std::round(float(seconds)));
    const int m = t / 60;
    char text[32];
    if (m < 60)
        std::snprintf(text, sizeof text, "%02d:%02d", m, t % 60);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", m / 60, m % 60, t % 60);
    return text;
}

// The scale `s` counts on phones only. There the cell and thumbnail grow with it while the marks
// keep their size and stay at a fixed distance from the bottom or right edge: with s = 1 the cell
// is 78 wide and the selection mark starts at 48, with s = 2 they are 156 and 126.
AssetCellGeometry assetCellGeometry(bool pad, double s) {
    if (pad) return {{120, 120}, {3, 3, 114, 114}, {7, 100, 16, 16}, {60, 98, 54, 20}, {90, 90, 22, 22}, {320, 40}};
    return {{78 * s, 78 * s},
            {2 * s, 2 * s, 74 * s, 74 * s},
            {7, 78 * s - 20, 16, 16},
            {39 * s, 78 * s - 22, 39 * s - 6, 20},
            {78 * s - 30, 78 * s - 30, 22, 22},
            {320, 24}};
}

// ---- AssetCell

kit::Color AssetCell::preferedBackgroundColorForStateNormal() { return kit::Color::gray(0.85, 0.5); }
kit::Color AssetCell::preferedBackgroundColorForStateSelected() { return {0, 0.56, 0.66, 0.7}; }

AssetCell::AssetCell() : kit::CollectionViewCell(kCellIdentifier) {}

// Has to run before the cell is used, because the constructor creates no subviews and the other
// methods use them mostly without a check.
void AssetCell::setup(const AssetCellGeometry& g) {
    setFrame({0, 0, g.cell.width, g.cell.height});
    contentView().setUserInteractionEnabled(false);
    thumbnailImageView = kit::make<kit::ImageView>(g.thumbnail);
    movieMarkImageView = kit::make<kit::ImageView>(g.movieMark);
    movieMarkImageView->setImage(kit::Image::named("movieMark"));
    movieMarkImageView->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    movieDurationLabelView = kit::make<kit::Label>(g.movieLabel);
    movieDurationLabelView->setFont(kit::Font::named("Helvetica", 11));
    movieDurationLabelView->setTextColor(kit::Color::white());
    movieDurationLabelView->setTextAlignment(kit::TextAlignment::Right);
    movieDurationLabelView->setNumberOfLines(1);
    movieDurationLabelView->setAdjustsFontSizeToFitWidth(true);
    movieDurationLabelView->setLineBreakMode(kit::LineBreakMode::TruncateTail);
    movieDurationLabelView->setBackgroundColor(kit::Color::clear());
    selImageView = kit::make<kit::ImageView>(g.selectMark);
    selImageView->setImage(kit::Image::named("addr_select_on"));
    selImageView->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    // The thumbnail goes in first, so that the movie mark, the duration and the selection mark lie
    // over it.
    for (const auto& v : {std::static_pointer_cast<kit::View>(thumbnailImageView),
                          std::static_pointer_cast<kit::View>(movieMarkImageView),
                          std::static_pointer_cast<kit::View>(movieDurationLabelView),
                          std::static_pointer_cast<kit::View>(selImageView)})
        addSubview(v);
    // A new cell shows its plain background until its thumbnail arrives.
    prepareForReuse();
}

void AssetCell::setThumbImage(kit::Image image) { thumbnailImageView->setImage(std::move(image)); }

// `sel` is applied whether or not `show` is set, so a photo's selection mark goes through here
// too. With `show` false the old duration text stays in the hidden label.
void AssetCell::showMovieMark(bool show, const std::string& text, bool sel) {
    movieMarkImageView->setHidden(!show);
    movieDurationLabelView->setHidden(!show);
    if (show) movieDurationLabelView->setText(text);
    selImageView->setHidden(!sel);
}

void AssetCell::prepareForReuse() {
    kit::CollectionViewCell::prepareForReuse();
    // Before setup() the subviews are still null, and only the base class part may run.
    if (!thumbnailImageView) return;
    thumbnailImageView->setImage({});
    movieMarkImageView->setHidden(true);
    movieDurationLabelView->setHidden(true);
    selImageView->setHidden(true);
    setBackgroundColor(preferedBackgroundColorForStateNormal());
    touched = false;
}

// Takes the highlight back when a drag starts. Clearing `touched` also matters: touchesEnded()
// then no longer opens the item.
void AssetCell::resetBackground() {
    if (!touched) return;
    setBackgroundColor(preferedBackgroundColorForStateNormal());
    touched = false;
}

void AssetCell::touchesBegan(const kit::TouchSet&, const kit::Event&) {
    auto screen = parentViewCtrl.lock();
    // One cell at a time may be highlighted: while the screen reports a touched cell, a second
    // finger on another cell is ignored. In edit mode nothing is marked here, since the selection
    // toggles when the touch ends.
    if (!screen || screen->isScrollingView() || screen->isCellTouch() || screen->isEditMode()) return;
    setBackgroundColor(preferedBackgroundColorForStateSelected());
    screen->touchBeginCell(this);
    touched = true;
    screen->setIsCellTouch(true);
}

// In edit mode the touch toggles the item, and the mark follows the state selectCell() returns, so
// an item that cannot be deleted stays unmarked. Otherwise only a cell that accepted the touch
// goes on to open its item.
void AssetCell::touchesEnded(const kit::TouchSet&, const kit::Event&) {
    auto screen = parentViewCtrl.lock();
    if (screen && screen->isEditMode()) {
        selImageView->setHidden(!screen->selectCell(section, row));
    } else if (touched) {
        // The flag is captured next to `this` and read first, as the cell may be gone when the
        // delay ends. The screen's touch flag stays set meanwhile, which holds off touches on
        // other cells.
        kit::RunLoop::main().postDelayed(kAfterTouch, [this, alive = alive_] {
            if (*alive) afterTouch();
        });
    }
    touched = false;
}

void AssetCell::touchesCancelled(const kit::TouchSet&, const kit::Event&) {
    // A cell that never accepted the touch must not clear the screen's flag, which may belong to
    // another cell.
    if (!touched) return;
    touched = false;
    setBackgroundColor(preferedBackgroundColorForStateNormal());
    if (auto screen = parentViewCtrl.lock()) screen->setIsCellTouch(false);
}

void AssetCell::afterTouch() {
    auto screen = parentViewCtrl.lock();
    if (!screen) return;
    // The touch state is cleared before the pager opens, so the grid accepts touches again when
    // the user comes back.
    screen->setIsCellTouch(false);
    screen->touchCell = nullptr;
    setBackgroundColor(preferedBackgroundColorForStateNormal());
    screen->openGalleryView(section, row);
}

// ---- TSCollectionHeader

TSCollectionHeader::TSCollectionHeader(bool pad, kit::Size size) : kit::CollectionReusableView(kHeaderIdentifier) {
    setFrame({0, 0, size.width, size.height});
    title = kit::make<kit::Label>(kit::Rect{10, 0, 300, size.height});
    title->setNumberOfLines(1);
    title->setTextAlignment(kit::TextAlignment::Left);
    title->setFont(kit::Font::named("Helvetica", 16));
    title->setTextColor(kit::Color::darkGray());
    title->setBackgroundColor(kit::Color::clear());
    title->setLineBreakMode(kit::LineBreakMode::TruncateTail);
    addSubview(title);
    setBackgroundColor(pad ? kit::Color::clear() : kit::Color::gray(0.85, 0.9));
}

// ---- TSAssetsViewController

TSAssetsViewController::TSAssetsViewController(Services services)
    : services_(std::move(services)), geometry_(assetCellGeometry(services_.isPad, services_.mediaScale)) {}

// Delayed scroll callbacks hold a copy of this flag and thumbnail callbacks a weak reference to
// it; either way they see that the screen is gone.
TSAssetsViewController::~TSAssetsViewController() { *alive_ = false; }

// The screen must already be owned by a shared_ptr, since shared_from_this() is used throughout.
// fetch() starts before the grid exists, which is why its callback checks `collectionView`.
void TSAssetsViewController::viewDidLoad() {
    assetsManager = std::make_shared<TSAssetsManager>(
        *services_.library, TSAssetsManager::Hooks{services_.showActivityView, services_.hideActivityView});
    if (services_.isPad) {
        // The screen holds this button, so a strong pointer in its action would form a cycle and
        // keep the screen alive.
        std::weak_ptr<TSAssetsViewController> weak = std::static_pointer_cast<TSAssetsViewController>(shared_from_this());
        padRightButton_ = kit::BarButtonItem::withImage(kit::Image::named("pad_close2"), [weak](auto&) {
            if (auto s = weak.lock()) s->closeAction();
        });
    }
    indicatorView_ = kit::make<kit::ActivityIndicator>(kit::ActivityIndicator::Style::White);
    // The spinner takes the right bar place until removeIndicator() replaces it with a button or
    // with nothing.
    navigationItem().setRightBarButtonItem(kit::BarButtonItem::withCustomView(indicatorView_));
    indicatorView_->startAnimating();
    fetch();

    kit::FlowLayout layout;
    layout.itemSize = geometry_.cell;
    layout.minimumLineSpacing = 2;
    layout.minimumInteritemSpacing = 0;
    const double side = services_.isIphoneX ? 12 : 0;
    layout.sectionInset = {2, side, 2, side};
    layout.headerReferenceSize = geometry_.header;
    collectionView = kit::make<kit::CollectionView>(view()->bounds(), layout);
    collectionView->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    collectionView->setBackgroundColor(kit::Color::white());
    // The factories below capture a copy of the geometry instead of `this`, so they do not depend
    // on the screen's lifetime.
    const AssetCellGeometry g = geometry_;
    collectionView->registerCell(kCellIdentifier, [g] {
        auto cell = kit::make<AssetCell>();
        cell->setup(g);
        return cell;
    });
    const bool pad = services_.isPad;
    collectionView->registerSupplementaryView(kit::kSectionHeader, kHeaderIdentifier,
                                              [pad, g] { return kit::make<TSCollectionHeader>(pad, g.header); });
    auto self = std::static_pointer_cast<TSAssetsViewController>(shared_from_this());
    collectionView->setDataSource(std::static_pointer_cast<kit::CollectionViewDataSource>(self));
    collectionView->setCollectionDelegate(std::static_pointer_cast<kit::CollectionViewDelegate>(self));
    view()->addSubview(collectionView);
    isEditMode_ = false;
    isCellTouch_ = false;
    selCount = 0;
    // The library asks before deleting: the user answers this alert.
    std::weak_ptr<TSAssetsViewController> weak = self;
    services_.library->setDeleteConfirmation([weak](size_t count, std::function<void(bool)> answer) {
        // The question is moved to the main run loop because it presents an alert. If the screen
        // has gone or is in no window, nobody can be asked and the answer is no; otherwise the
        // pressed button gives the answer.
        kit::RunLoop::main().post([weak, count, answer] {
            auto screen = weak.lock();
            if (!screen || !screen->view()->window()) return answer(false);
            auto alert = std::make_shared<kit::AlertController>(
                "", formatCount(count == 1 ? "Allow this program to delete %d item?"
                                           : "Allow this program to delete %d items?",
                                int(count)));
            alert->addAction(std::make_shared<kit::AlertAction>(kit::localized("Don't Allow"), kit::AlertAction::Style::Cancel,
                                                         [answer](kit::AlertAction&) { answer(false); }));
            alert->addAction(std::make_shared<kit::AlertAction>(kit::localized("Delete"), kit::AlertAction::Style::Destructive,
                                                         [answer](kit::AlertAction&) { answer(true); }));
            screen->present(alert, true);
        });
    });
}

// `bFetchImage` is true while the fetch runs. On an error or an empty album the grid is not
// reloaded, but the spinner is removed in every case.
void TSAssetsViewController::fetch() {
    bFetchImage = true;
    assetsManager->fetchAssetsWithAlbumName(albumName, [this](long count, const std::string* error) {
        bFetchImage = false;
        if (!error && count > 0 && collectionView) collectionView->reloadData();
        removeIndicator();
    });
}

void TSAssetsViewController::removeIndicator() {
    if (indicatorView_) indicatorView_->stopAnimating();
    // Without the right to remove there is no Select button: the right place is emptied, and a
    // tablet keeps just its close button on the left.
    if (assetsManager->bCanRemove) {
        setupRightButton();
    } else {
        navigationItem().setRightBarButtonItem(nullptr);
        if (padRightButton_) navigationItem().setLeftBarButtonItem(padRightButton_);
    }
}

// Rebuilds both bar places from the current mode. In edit mode Cancel takes the left place, which
// on a tablet holds the close button, and the remove button the right one.
void TSAssetsViewController::setupRightButton() {
    vm_log("_setupRightButton: _assetsManager.bCanRemove=%d", assetsManager->bCanRemove ? 1 : 0);
    std::weak_ptr<TSAssetsViewController> weak = std::static_pointer_cast<TSAssetsViewController>(shared_from_this());
    if (isEditMode_) {
        navigationItem().setLeftBarButtonItem(
            kit::BarButtonItem::withTitle(kit::localized("Cancel"), kit::BarButtonItem::Style::Done, [weak](auto&) {
                if (auto s = weak.lock()) s->onCancelPressed();
            }));
        removeButton_ = kit::BarButtonItem::withImage(kit::Image::named("edit_remove"), [weak](auto&) {
            if (auto s = weak.lock()) s->onRemovePressed();
        });
        // Sets the starting state from the current count; selectCell() keeps it up to date
        // afterwards.
        removeButton_->setEnabled(selCount > 0);
        navigationItem().setRightBarButtonItem(removeButton_);
        return;
    }
    // `removeButton_` is set only in edit mode. The left item becomes the tablet's close button,
    // or null on a phone.
    removeButton_.reset();
    navigationItem().setLeftBarButtonItem(padRightButton_);
    navigationItem().setRightBarButtonItem(
        assetsManager->bCanRemove
            ? kit::BarButtonItem::withTitle(kit::localized("Select"), kit::BarButtonItem::Style::Done,
                                            [weak](auto&) {
                                                if (auto s = weak.lock()) s->onSelectPressed();
                                            })
            : nullptr);
}

void TSAssetsViewController::viewWillAppear(bool) {
    // Outside edit mode this removes the section name that viewWillDisappear() put there; in edit
    // mode the selection text is kept.
    navigationItem().setTitle(isEditMode_ ? navigationItem().title() : std::string());
    bPresentMedia = false;
}

void TSAssetsViewController::viewWillDisappear(bool) {
    // The section name is the title only while a pager opened from the grid covers it, not when
    // the screen leaves for another reason.
    if (bPresentMedia) navigationItem().setTitle(sectionName);
}

void TSAssetsViewController::viewDidLayoutSubviews() {
    const kit::Size size = view()->bounds().size;
    // Reloads only when the size has changed. The new size is stored first, so a layout pass
    // brought on by the reload finds no difference and does not reload again.
    if (collectionView && (size.width != laidOutSize_.width || size.height != laidOutSize_.height)) {
        laidOutSize_ = size;
        collectionView->reloadData();
    }
}

// Toggles edit mode. The check for an empty album applies only on the way in, so the mode can
// still be left once the album has become empty.
void TSAssetsViewController::onSelectPressed() {
    // Nothing to select in an empty album.
    if (!isEditMode_ && assetsManager->fetchedSection().empty()) return;
    if (!isEditMode_) {
        isEditMode_ = true;
        navigationItem().setTitle(kit::localized("Select Items"));
    } else {
        isEditMode_ = false;
        navigationItem().setTitle(std::string());
        // The items' flags and `selCount` are cleared together, since the count must equal the
        // number of selected items. The reload takes the marks off the visible cells and is
        // skipped when nothing was selected.
        if (selCount > 0) {
            for (auto& day : assetsManager->fetchedAssets())
                for (auto& item : day) item->selected = false;
            selCount = 0;
            collectionView->reloadData();
        }
    }
    setupRightButton();
}

// Toggles one item and returns its new state for the cell's mark. The indexes come from the cell,
// so they are checked against the current lists; outside edit mode or out of range the answer is
// false and nothing changes.
bool TSAssetsViewController::selectCell(int section, int row) {
    if (!isEditMode_) return false;
    auto& days = assetsManager->fetchedAssets();
    if (section < 0 || size_t(section) >= days.size() || row < 0 || size_t(row) >= days[size_t(section)].size())
        return false;
    auto& item = days[size_t(section)][size_t(row)];
    // Such an item can never have been counted, so `selCount` needs no correction here.
    if (!item->asset().canDelete) {
        item->selected = false;
        return false;
    }
    item->selected = !item->selected;
    // With two items selected, a third tap gives 3 and "3 Items Selected". Deselecting the last
    // one gives 0, which brings back "Select Items" and disables the remove button.
    selCount += item->selected ? 1 : -1;
    navigationItem().setTitle(selCount < 1 ? kit::localized("Select Items")
                                           : formatCount(kit::localized("%d Items Selected"), selCount));
    if (removeButton_) removeButton_->setEnabled(selCount > 0);
    return item->selected;
}

// The pager gets the whole day's items and the row to start with, so it pages within one section.
// Only the section is checked here; `row` is passed on as it is.
void TSAssetsViewController::openGalleryView(int section, int row) {
    auto& days = assetsManager->fetchedAssets();
    if (section < 0 || size_t(section) >= days.size() || !services_.makePager) return;
    auto pager = services_.makePager(days[size_t(section)], row);
    if (!pager) return;
    // Set before the push and only once a pager exists: viewWillDisappear() reads both values for
    // the title, and closeSelf() takes the flag to mean that a pager may be on top.
    bPresentMedia = true;
    sectionName = assetsManager->fetchedSection()[size_t(section)];
    if (auto* nav = navigationController()) nav->pushViewController(pager, true);
}

// Passes the screen as the delegate that hears of the outcome, such as removeFail().
void TSAssetsViewController::onRemovePressed() {
    if (selCount == 0) return;
    assetsManager->removeAllSelectAssets(
        std::static_pointer_cast<TSAssetsRemoveDelegate>(std::static_pointer_cast<TSAssetsViewController>(shared_from_this())));
}

void TSAssetsViewController::removeFail() {
    auto alert = std::make_shared<kit::AlertController>(
        "", kit::localized("An unknown error occurred while deleting the photos, please reload and try again."));
    // OK leaves the grid, by closing the panel on a tablet or popping the screen on a phone, so
    // that the next opening fetches the album afresh.
    std::weak_ptr<TSAssetsViewController> weak = std::static_pointer_cast<TSAssetsViewController>(shared_from_this());
    alert->addAction(std::make_shared<kit::AlertAction>(services_.strOK, kit::AlertAction::Style::Default, [weak](auto&) {
        auto screen = weak.lock();
        if (!screen) return;
        if (screen->services_.isPad) screen->closeAction();
        else if (auto* nav = screen->navigationController()) nav->popViewController(true);
    }));
    present(alert, true);
}

// Returns without popping anything when the top pager reports that it is cancelling a video.
// Otherwise the stack goes back to its root without animation, and a tablet closes its panel as
// well.
void TSAssetsViewController::closeSelf() {
    auto* nav = navigationController();
    if (!nav) return;
    if (bPresentMedia) {
        // A pager playing a video closes itself once the player has gone.
        if (auto* pager = dynamic_cast<GalleryPlayerLink*>(nav->topViewController()); pager && pager->cancelPlayVideo())
            return;
    }
    nav->popToRootViewController(false);
    // On a tablet the grid is the root of its own navigation, laid over the container.
    if (services_.isPad) closeAction();
}

// Does nothing on a phone or without a `closePanel` service. The service receives a shared
// pointer, so the screen stays alive during the call.
void TSAssetsViewController::closeAction() {
    if (!services_.isPad || !services_.closePanel) return;
    services_.closePanel(shared_from_this());
}

// Unlike closeSelf(), this does not ask a pager about a running video. The pop is animated on
// phones only, since on a tablet the panel closes right after it.
void TSAssetsViewController::handlePushNotification() {
    auto* nav = navigationController();
    if (!nav) return;
    nav->popToRootViewController(!services_.isPad);
    if (services_.isPad) closeAction();
}

int TSAssetsViewController::numberOfSections(kit::CollectionView&) {
    // Before viewDidLoad() there is no manager, and zero sections keep the grid from asking for
    // items.
    return assetsManager ? int(assetsManager->fetchedSection().size()) : 0;
}

int TSAssetsViewController::numberOfItems(kit::CollectionView&, int section) {
    // Section names and items are two parallel lists; a section without an item list counts as
    // empty.
    auto& days = assetsManager->fetchedAssets();
    return section >= 0 && size_t(section) < days.size() ? int(days[size_t(section)].size()) : 0;
}

std::shared_ptr<kit::CollectionViewCell> TSAssetsViewController::cellForItem(kit::CollectionView& cv,
                                                                            kit::IndexPath ip) {
    auto cell = std::static_pointer_cast<AssetCell>(cv.dequeueReusableCell(kCellIdentifier, ip));
    // A dequeued cell may have served another position, so its owner and indexes are set on each
    // use; its touches rely on them.
    cell->parentViewCtrl = std::static_pointer_cast<TSAssetsViewController>(shared_from_this());
    cell->section = ip.section;
    cell->row = ip.row;
    auto item = assetsManager->fetchedAssets().at(size_t(ip.section)).at(size_t(ip.row));
    // Thumbnails at the phone's cell size, also on tablets.
    const int side = int(78 * services_.mediaScale * kit::Screen::main().scale() + 0.5);
    std::weak_ptr<kit::CollectionView> grid = collectionView;
    std::weak_ptr<bool> alive = alive_;
    // The picture is asked for as a square in pixels, rounded to the nearest: a media scale of
    // 1.25 on a 3x screen gives 292.5, so 293.
    SLPhotoManager::loadImage(
        item->asset().localIdentifier, side, side,
        [grid, alive, ip, item](std::optional<kit::PhotoPicture> picture) {
            // A missing picture becomes an empty image, and the marks below are still set.
            kit::Image image = picture ? imageFromPhotoPicture(*picture) : kit::Image();
            // The cells are touched only on the main run loop. The weak references keep a pending
            // thumbnail from holding the grid or the screen alive.
            kit::RunLoop::main().post([grid, alive, ip, item, image] {
                auto view = grid.lock();
                auto live = alive.lock();
                if (!view || !live || !*live) return;
                // A thumbnail whose cell has scrolled away is dropped.
                auto* shown = dynamic_cast<AssetCell*>(view->cellForItem(ip));
                if (!shown) return;
                shown->setThumbImage(image);
                // The selection is read when the picture arrives, not when it was asked for, so a
                // tap in between is kept. This call hides the movie mark; the next one shows it
                // again for videos.
                shown->showMovieMark(false, {}, item->selected);
                if (item->isVideo()) shown->showMovieMark(true, timeFormatted(item->duration()), item->selected);
            });
        },
        *services_.library);
    // Videos: the library gives no picture of a clip; its mark and time show at once.
    if (item->isVideo()) cell->showMovieMark(true, timeFormatted(item->duration()), item->selected);
    return cell;
}

std::shared_ptr<kit::CollectionReusableView> TSAssetsViewController::viewForSupplementaryElement(
    kit::CollectionView& cv, const std::string& kind, kit::IndexPath ip) {
    if (kind != kit::kSectionHeader) return nullptr;
    auto header = std::static_pointer_cast<TSCollectionHeader>(
        cv.dequeueReusableSupplementaryView(kind, kHeaderIdentifier, ip));
    header->title->setText(assetsManager->fetchedSection().at(size_t(ip.section)));
    return header;
}

void TSAssetsViewController::scrollViewWillBeginDragging(kit::ScrollView&) {
    // On a phone the back button is hidden while the grid moves; scrollViewDidEndScrolling()
    // brings it back.
    if (!services_.isPad) navigationItem().setHidesBackButton(true);
    isScrollingView_ = true;
    // A drag that began on a cell is no tap: its highlight goes, and the touch flag is cleared so
    // that later taps are accepted.
    if (touchCell) {
        touchCell->resetBackground();
        touchCell = nullptr;
    }
    isCellTouch_ = false;
}

// Whether deceleration follows is not looked at. If it starts within the 100 ms, the flag is set
// again and this callback changes nothing; the end of the deceleration then posts its own.
void TSAssetsViewController::scrollViewDidEndDragging(kit::ScrollView&, bool) {
    isScrollingView_ = false;
    kit::RunLoop::main().postDelayed(kAfterScrolling, [this, alive = alive_] {
        if (*alive) scrollViewDidEndScrolling();
    });
}

void TSAssetsViewController::scrollViewWillBeginDecelerating(kit::ScrollView&) { isScrollingView_ = true; }

void TSAssetsViewController::scrollViewDidEndDecelerating(kit::ScrollView&) {
    isScrollingView_ = false;
    kit::RunLoop::main().postDelayed(kAfterScrolling, [this, alive = alive_] {
        if (*alive) scrollViewDidEndScrolling();
    });
}

void TSAssetsViewController::scrollViewDidEndScrolling() {
    // Several delayed calls may arrive, and one that finds the grid moving again does nothing.
    // Only a call made at rest shows the back button, and repeating that does no harm.
    if (isScrollingView_) return;
    if (!services_.isPad) navigationItem().setHidesBackButton(false);
}
