/*
 * Runs the channel preview grid and the life cycle it shares with the single-image pages. The
 * opener sets the mode, entry, tile count and channel list before the view loads, since loading
 * builds the tiles from them and then starts the capture. Snapshots arrive on the main thread and
 * find their tile by channel. The selection lives only in the tiles' bSelected flags, which taps
 * and the segment control change. When the view is about to disappear, isCloseView stops late
 * deliveries and handBack passes the selection to the opener in the way its mode needs.
 */
#include "ui/settings/PreviewViewController.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/AddrItem.h"
#include "app/FileUtilities.h"
#include "app/MultiItem.h"
#include "cloud/EventListViewController.h"
#include "compat/Log.h"
#include "kit/Bars.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/ScrollView.h"
#include "kit/Window.h"
#include "live/view/BKController.h"
#include "live/view/PadRootRules.h"
#include "playback/screens/PBCalendarViewController.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "ui/analytics/PeopleCountingViewController.h"
#include "ui/settings/DetailTableViewController.h"
#include "ui/settings/OneAlert.h"
#include "ui/settings/PreviewGrid.h"

namespace {

// Label tags start here and tile tags at 1, so the two ranges stay apart for up to 199 tiles in
// the same scroll view.
constexpr int kLabelTagBase = 200;
// The control starts 6 points down and is 28 high, so 40 leaves another 6 points below it.
constexpr double kSegmentRoom = 40;

bool phoneInLandscape() {
    const auto& screen = kit::Screen::main();
    return !screen.isTablet() && kit::isLandscape(screen.orientation());
}

// The bar looks of the grid modes came with system version 13.
bool hasBarAppearances() { return std::atof(kit::Screen::main().systemVersion().c_str()) >= 13; }

// Tracks the user's drag of the grid: taps on tiles are ignored meanwhile.
class DragWatch final : public kit::ScrollViewDelegate {
public:
    explicit DragWatch(bool& dragging) : dragging_(dragging) {}
    void scrollViewWillBeginDragging(kit::ScrollView&) override { dragging_ = true; }
    void scrollViewDidEndDragging(kit::ScrollView&, bool willDecelerate) override {
        // A drag that ends with a fling keeps the flag up until the grid comes to rest, so a tap
        // meant to stop the movement does not select a tile.
        if (!willDecelerate) dragging_ = false;
    }
    void scrollViewDidEndDecelerating(kit::ScrollView&) override { dragging_ = false; }

private:
    bool& dragging_;  // the screen's isScrollingView; the screen owns this watcher
};

}  // namespace

// ---- the tile ----

PreviewImageView::PreviewImageView(std::weak_ptr<PreviewViewController> parent) : parentViewCtrl(std::move(parent)) {
    setUserInteractionEnabled(true);
    mask_ = kit::make<kit::View>();
    mask_->setBackgroundColor(kit::Color::white());
    mask_->setAlpha(0.3);
    mask_->setHidden(true);
    // The overlay covers the whole tile, so it must let touches through for the tile to receive
    // them.
    mask_->setUserInteractionEnabled(false);
    mask_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    addSubview(mask_);
    check_ = kit::make<kit::ImageView>(kit::Image::named("addr_select_on"));
    check_->setHidden(true);
    check_->setAutoresizingMask(kit::FlexibleLeftMargin | kit::FlexibleTopMargin);
    addSubview(check_);
}

// Places the overlays from the current bounds on each call, so the tile's frame has to be set
// first. The check mark is 22 points square, 3 points in from the corner: on a 100 by 80 tile it
// covers 75 to 97 across and 55 to 77 down.
void PreviewImageView::setSelect(bool on) {
    bSelected = on;
    const kit::Rect b = bounds();
    mask_->setFrame(b);
    check_->setFrame({b.width() - 25, b.height() - 25, 22, 22});
    mask_->setHidden(!on);
    check_->setHidden(!on);
}

// Turns a finished touch into a change of selection by the mode's rule. A mode without the segment
// control passes segment 0. Touches are dropped when the screen has gone or the grid is moving.
void PreviewImageView::touchesEnded(const kit::TouchSet&, const kit::Event&) {
    auto parent = parentViewCtrl.lock();
    if (!parent || parent->isScrollingView) return;
    const auto* seg = parent->segView();
    switch (settings::gridSelection(parent->mode, seg ? seg->selectedSegmentIndex() : 0)) {
    // Tapping the selected tile again changes nothing, because selectItem returns early for it.
    case settings::GridSelection::Single: parent->selectItem(*this); break;
    case settings::GridSelection::SingleOrNone:
        if (bSelected)
            setSelect(false);
        else
            parent->selectItem(*this);
        break;
    case settings::GridSelection::Multiple:
        if (bSelected) {
            // Turning a tile off and turning one on are checked separately: the first may require
            // that another tile stays selected, the second is bound by the channel limits and may
            // show an alert.
            if (parent->isUnSelectValid(*this)) setSelect(false);
        } else if (parent->isSelectValid()) {
            setSelect(true);
            parent->scrollSubView(*this);
        }
        break;
    }
}

// ---- life cycle ----

PreviewViewController::PreviewViewController(std::shared_ptr<PreviewHost> host) : host_(std::move(host)) {}

// viewWillDisappear only raises the closing flag, so the main thread does not wait there; the join
// happens here, before the flags the thread points at are destroyed.
PreviewViewController::~PreviewViewController() { stopCaptureThread(); }

void PreviewViewController::loadView() {
    auto root = kit::make<kit::View>(kit::Screen::main().bounds());
    root->setBackgroundColor(kit::Color::white());
    root->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    setView(root);
}

// The grid is built before the titles and the capture, because both look for their tiles in
// tiles_.
void PreviewViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    if (!isGridMode()) {
        singleViewDidLoad();
        return;
    }
    // Paired with the reset in viewDidDisappear, which is likewise done for grid modes only.
    host().setPreviewInUse(true);
    if (curItem) setTitle(curItem->name());
    buildGrid();
    updateTitle();
    vm_log("PreviewViewController: grid of %zu tiles, mode %d", tiles_.size(), mode);
    if (host().isNetworkAvailable() == 0) {
        if (mode == 1) host().setIsPreviewSnapshotRun(true);
        startCaptureThread();
    }
}

void PreviewViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
    if (isGridMode()) applyGridBarLook();
}

void PreviewViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    // Leaving the channel grid goes back to the form, not to the choice list that opened it.
    auto* nav = navigationController();
    if (mode != 1 || stackTrimmed_ || !nav) return;
    auto stack = nav->viewControllers();
    // Trims only the exact stack of three with this screen on top: form, choice list, grid becomes
    // form, grid. Any other depth is left alone, since the entry at index 1 might then be
    // something else.
    if (stack.size() != 3 || stack.back().get() != this) return;
    // Set before the stack is replaced, so that a further appearance does not trim again.
    stackTrimmed_ = true;
    stack.erase(stack.begin() + 1);
    nav->setViewControllers(std::move(stack), false);
}

// The flag goes up first, so no delivery can change the grid after the selection is read. Nothing
// is handed back for single-image pages or while the host reports a return to the root.
void PreviewViewController::viewWillDisappear(bool animated) {
    isCloseView = true;
    kit::ViewController::viewWillDisappear(animated);
    if (!isGridMode() || host().bReturnRoot()) return;
    handBack();
}

void PreviewViewController::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
    if (isGridMode()) host().setPreviewInUse(false);
}

unsigned PreviewViewController::supportedInterfaceOrientations() const {
    return kit::Screen::main().isTablet() ? kit::Orientations::Landscape : kit::Orientations::Portrait;
}

// Opens the grid as a panel over the tablet's root screen. The panel is asked for first, so a
// refusal returns false with neither the dimmed view nor the bar touched. The dimmed view is kept
// so that closeAction can bring it back.
bool PreviewViewController::initForPad(const std::shared_ptr<BKController>& root, std::shared_ptr<kit::View> dimmed) {
    if (!root || !root->openPanel(shared_from_this(), liveview::padroot::kPanelPreview)) return false;
    padRoot_ = root;
    padDimmed_ = std::move(dimmed);
    if (padDimmed_) {
        padDimmed_->setAlpha(0.3);
        padDimmed_->setUserInteractionEnabled(false);
    }
    if (auto* nav = navigationController()) {
        nav->view()->setBackgroundColor(kit::Color::black());
        nav->navigationBar().setBarTintColor(host().mainTopBarColor());
        nav->navigationBar().setTintColor(kit::Color::white());
        nav->navigationBar().setTitleTextAttributes(kit::Color::white());
    }
    // Reads the leading number of the version text: "10.3" keeps the older close picture, "11.0"
    // takes the newer one.
    const bool newClose = std::atof(kit::Screen::main().systemVersion().c_str()) >= 11;
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    navigationItem().setLeftBarButtonItem(kit::BarButtonItem::withImage(
        kit::Image::named(newClose ? "pad_close2" : "pad_close"), [weak](kit::BarButtonItem&) {
            if (auto self = std::static_pointer_cast<PreviewViewController>(weak.lock())) self->closeAction();
        }));
    if (mode == 3 || mode == 5) view()->setBorder(1.2, kit::Color::gray(0.5));
    return true;
}

void PreviewViewController::closeAction() {
    auto root = padRoot_.lock();
    if (!root) return;
    // Dropped before the panel closes, so a second tap on the close button finds no root and does
    // nothing.
    padRoot_.reset();
    // The dimmed view moves into the completion, which can then restore it without needing this
    // screen to be alive.
    root->closePanel(shared_from_this(), [dimmed = std::move(padDimmed_)] {
        if (!dimmed) return;
        dimmed->setAlpha(1);
        dimmed->setUserInteractionEnabled(true);
    });
}

void PreviewViewController::closeAlertView() { settings::OneAlert{msgAlert, isAlertShow}.close(); }

// ---- building the grid ----

void PreviewViewController::applyGridBarLook() {
    auto* nav = navigationController();
    // Mode 7 keeps the bar as it is, and so does a system version below 13. Mode 1 gets a light
    // grey bar, the other grid modes the app's bar colour with a white title.
    if (!nav || !hasBarAppearances() || mode == 7) return;
    kit::BarAppearance look;
    if (mode == 1) {
        look.backgroundColor = kit::Color::gray(244.0 / 255);
    } else {
        look.backgroundColor = host().mainTopBarColor();
        look.titleColor = kit::Color::white();
    }
    nav->navigationBar().setStandardAppearance(look);
    nav->navigationBar().setScrollEdgeAppearance(look);
}

// Lays out the page from top to bottom: the segment control, where the mode has one, pushes the
// scroll view down, and the tiles and labels then take their frames from gridLayout. Tiles, frames
// and channels share one index, so all three must be made for the same count.
void PreviewViewController::buildGrid() {
    const auto& screen = kit::Screen::main();
    const kit::Rect bounds = view()->bounds();
    const bool statusHidden = view()->window() && view()->window()->statusBarHidden();
    double top = settings::gridTop(screen.isTablet(), statusHidden, screen.statusBarHeight());

    if (settings::gridHasSegment(mode)) {
        segView_ = kit::make<kit::SegmentedControl>(
            std::vector<std::string>{kit::localized("Single"), kit::localized("Multiple")});
        segView_->setSelectedSegmentIndex(0);
        // Leaves 10 points on each side but grows no wider than 280: a width of 320 gives 280, a
        // width of 290 gives 270.
        const double width = std::min(bounds.width() - 20, 280.0);
        segView_->setFrame({(bounds.width() - width) / 2, top + 6, width, 28});
        segView_->setAutoresizingMask(kit::FlexibleLeftMargin | kit::FlexibleRightMargin);
        std::weak_ptr<kit::ViewController> weak = weak_from_this();
        segView_->addAction(kit::ValueChanged, [weak](kit::Control&) {
            if (auto self = std::static_pointer_cast<PreviewViewController>(weak.lock())) self->previewSegmentAction();
        });
        view()->addSubview(segView_);
        top += kSegmentRoom;
    }

    scrollView_ = kit::make<kit::ScrollView>(kit::Rect{0, top, bounds.width(), std::max(0.0, bounds.height() - top)});
    scrollView_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    scrollView_->setClipsToBounds(true);
    dragWatch_ = std::make_shared<DragWatch>(isScrollingView);
    scrollView_->setDelegate(dragWatch_);
    view()->addSubview(scrollView_);

    settings::GridScreenFacts facts;
    facts.mode = mode;
    facts.viewWidth = bounds.width();
    facts.windowWidth = screen.facts().portraitSize.width;
    facts.windowHeight = screen.facts().portraitSize.height;
    facts.tablet = screen.isTablet();
    facts.landscapePhone = phoneInLandscape();
    facts.tallPhone = !screen.isTablet() && screen.statusBarHeight() > 20;
    // A negative count becomes 0, which gives an empty grid instead of a huge size once it is
    // converted.
    const int count = std::max(multiCHCount, 0);
    const settings::GridLayout layout = settings::gridLayout(facts, count);
    columns_ = layout.columns;
    const std::vector<int> channels = settings::gridTileChannels(mode, count, shotCHArr);
    const auto self = std::static_pointer_cast<PreviewViewController>(shared_from_this());

    int preselected = 0;
    tiles_.clear();
    for (int i = 0; i < count; ++i) {
        // The tile keeps the screen only weakly, so the screen and the tiles it owns do not hold
        // each other alive.
        auto tile = kit::make<PreviewImageView>(self);
        tile->setFrame(layout.tiles[size_t(i)].tile);
        tile->setTag(i + 1);
        // Stays as the tile's picture until a snapshot for its channel loads.
        tile->setImage(kit::Image::named("preview_fail"));
        tile->setContentMode(kit::ContentMode::ScaleToFill);
        tile->setClipsToBounds(true);
        tile->setBorder(1, kit::Color::lightGray());
        tile->channel = channels[size_t(i)];
        const bool on = settings::gridPreselected(mode, tile->channel, shotCHArr);
        // Runs after setFrame, because the overlays are placed from the tile's bounds.
        tile->setSelect(on);
        preselected += on ? 1 : 0;
        scrollView_->addSubview(tile);
        tiles_.push_back(tile);

        auto label = kit::make<kit::Label>(layout.tiles[size_t(i)].label);
        label->setTag(i + kLabelTagBase);
        label->setTextAlignment(kit::TextAlignment::Center);
        label->setFont(kit::Font::named("Helvetica", 14));
        label->setTextColor(kit::Color::gray(0.33));
        label->setNumberOfLines(1);
        label->setLineBreakMode(kit::LineBreakMode::TruncateTail);
        label->setAdjustsFontSizeToFitWidth(true);
        label->setMinimumScaleFactor(0.5);
        scrollView_->addSubview(label);
    }
    scrollView_->setContentSize({bounds.width(), layout.contentHeight});
    // Several preselected tiles cannot stand under Single, so the control starts on Multiple; with
    // one or none it stays on Single.
    if (segView_ && preselected > 1) segView_->setSelectedSegmentIndex(1);
}

// Runs once when the grid is built and again whenever the capture reports new titles, so the
// device's table is read afresh each time. A channel outside the table, or with an empty title,
// shows as "CH5" for channel 5.
void PreviewViewController::updateTitle() {
    if (!scrollView_) return;
    const auto table = curItem ? curItem->pDVRCamera() : nullptr;
    for (size_t i = 0; i < tiles_.size(); ++i) {
        auto* label = scrollView_->viewWithTagAs<kit::Label>(int(i) + kLabelTagBase);
        if (!label) continue;
        const int channel = tiles_[i]->channel;
        std::string title;
        if (table && channel >= 1 && channel <= app::kDVRCameraRows) {
            const auto& row = (*table)[size_t(channel - 1)].title;
            title.assign(row, strnlen(row, sizeof row));
        }
        label->setText(title.empty() ? "CH" + std::to_string(channel) : title);
    }
}

// Finds the tile from the channel in the file's name, so snapshots may arrive in any order. A name
// that does not parse is ignored, and a picture that does not load leaves the tile as it was.
void PreviewViewController::gridCaptureImage(const std::string& fileName) {
    if (isCloseView) return;
    namespace fs = std::filesystem;
    const fs::path given(fileName);
    const auto parsed = parsePreviewName(given.filename().string());
    if (!parsed) return;
    // An absolute name is used as it stands; a bare one is looked up in the preview cache folder.
    const fs::path path = given.is_absolute() ? given : capturedFilePath(fileName);
    for (const auto& tile : tiles_) {
        if (tile->channel != parsed->channel) continue;
        std::string error;
        kit::Image picture = kit::Image::load(path.string(), &error);
        if (picture.isNull()) {
            vm_log("PreviewViewController: snapshot %s not shown: %s", path.filename().c_str(), error.c_str());
            return;
        }
        tile->setImage(std::move(picture));
        return;
    }
}

// ---- selection ----

std::vector<int> PreviewViewController::selectedChannels() const {
    std::vector<int> channels;
    for (const auto& tile : tiles_)
        if (tile->bSelected) channels.push_back(tile->channel);
    return channels;
}

// The exception lets callers ask about the other tiles: selectItem to find the one to turn off,
// isUnSelectValid to see whether a selection would remain.
PreviewImageView* PreviewViewController::firstSelectedTile(const PreviewImageView* except) const {
    for (const auto& tile : tiles_)
        if (tile->bSelected && tile.get() != except) return tile.get();
    return nullptr;
}

// Says whether one more tile may be turned on, and shows the reason when not. In mode 1 the
// channels already in the multi view are passed along with the new selection, so the limit can
// take both into account.
bool PreviewViewController::isSelectValid() {
    int present = 0;
    if (auto form = parentViewCtrl.lock(); form && form->curMultiItem)
        present = int(form->curMultiItem->subItems.size());
    const int channels = curItem ? int(curItem->videoSupportCH) : 0;
    const auto refusal = settings::gridSelectRefusal(mode, int(selectedChannels().size()), present,
                                                     host().bSupport16CHPlayback(), channels);
    if (!refusal) return true;
    settings::OneAlert{msgAlert, isAlertShow}.show(*this, kit::localized(*refusal));
    return false;
}

// In modes 2 and 6 the last selected tile cannot be turned off; the other modes may end up with
// none.
bool PreviewViewController::isUnSelectValid(const PreviewImageView& tile) const {
    if (!settings::gridHasSegment(mode)) return true;
    return firstSelectedTile(&tile) != nullptr;
}

// Moves the selection to this tile and returns false when it already had it. One other tile is
// turned off; in modes 2 and 6, switching to Single has already cut the selection down to one.
bool PreviewViewController::selectItem(PreviewImageView& tile) {
    if (tile.bSelected) return false;
    if (auto* other = firstSelectedTile(&tile)) other->setSelect(false);
    tile.setSelect(true);
    scrollSubView(tile);
    return true;
}

bool PreviewViewController::tileInView(const PreviewImageView& tile) const {
    if (!scrollView_) return false;
    const double offset = scrollView_->contentOffset().y, height = scrollView_->bounds().height();
    // Both comparisons are strict: a tile from 0 to 100 is out of view at offset 100, yet counts
    // as in view at offset 99 with a single point showing.
    return tile.frame().maxY() > offset && tile.frame().minY() < offset + height;
}

void PreviewViewController::scrollSubView(const PreviewImageView& tile) {
    if (!scrollView_) return;
    // Tags count from 1, so with two columns tags 1 and 2 are the first row and tag 3 starts the
    // second.
    const bool firstRow = tile.tag() - 1 < columns_;
    const auto target = settings::gridScrollOffset(tile.frame(), firstRow, scrollView_->contentOffset().y,
                                                   scrollView_->bounds().height());
    if (target) scrollView_->setContentOffset({scrollView_->contentOffset().x, *target}, true);
}

// Switching to Single keeps the first selected tile in grid order and turns the rest off.
// Switching to Multiple changes no selection; it only makes sure that a selected tile can be seen.
void PreviewViewController::previewSegmentAction() {
    if (!segView_) return;
    if (segView_->selectedSegmentIndex() == 0) {
        PreviewImageView* kept = firstSelectedTile();
        for (const auto& tile : tiles_)
            if (tile.get() != kept && tile->bSelected) tile->setSelect(false);
        if (kept) scrollSubView(*kept);
        return;
    }
    PreviewImageView* last = nullptr;
    for (const auto& tile : tiles_) {
        if (!tile->bSelected) continue;
        // One selected tile in view is enough, so the grid stays where it is; otherwise it scrolls
        // to the last selected one.
        if (tileInView(*tile)) return;
        last = tile.get();
    }
    if (last) scrollSubView(*last);
}

// ---- hand-back ----

namespace {

// The device's play list after the grid, with an RTSP device's shown list reset.
void storePlayList(AddrItem& device, const std::optional<std::string>& list) {
    // No list means that the stored one stays, which is different from an empty list, which would
    // be stored.
    if (!list) return;
    device.setCgiPlayCHStr(*list);
    if (device.supportRTSPPB && !device.cgiPlayShowCHStr().empty()) device.setCgiPlayShowCHStr("");
}

}  // namespace

// Passes the selection on by mode. The openers are held weakly, so each is checked and skipped if
// it has gone; the device's own play list is stored even when the playback screen no longer
// exists.
void PreviewViewController::handBack() {
    const std::vector<int> selected = selectedChannels();
    const auto hideBarInLandscape = [this] {
        if (auto* nav = navigationController(); nav && phoneInLandscape()) nav->setNavigationBarHidden(true, false);
    };
    switch (mode) {
    case 1: {
        auto form = parentViewCtrl.lock();
        if (!form) return;
        // Cleared before the selection is looked at, so the form leaves its channel editing state
        // even when nothing was chosen.
        form->isEditMultiItemCH = false;
        if (!form->curMultiItem || selected.empty()) return;
        for (int channel : selected) {
            auto sub = std::make_shared<MultiSubItem>();
            sub->childItem = curItem;
            sub->subCH = uint8_t(channel);
            // The new entries go after those already in the multi view and all refer to the same
            // device, differing only in channel.
            form->curMultiItem->subItems.push_back(sub);
        }
        form->isNeedReloadTable = true;
        return;
    }
    case 2:
    case 4:
        // The device's list is stored before the calendar is told, so anything it reads from the
        // device during that call is already current.
        if (curItem) storePlayList(*curItem, settings::gridPlayList(mode, selected, shotCHArr, curItem->cgiPlayCHStr()));
        if (auto calendar = calendarViewCtrl.lock())
            calendar->popExternalCHLayoutWithChStrVal(settings::gridHandBackText(mode, selected), 1);
        return;
    case 3:
    case 5:
        // Mode 5 only reports its selection to the timeline and leaves the device's stored list
        // alone.
        if (mode == 3 && curItem)
            storePlayList(*curItem, settings::gridPlayList(mode, selected, shotCHArr, curItem->cgiPlayCHStr()));
        // The last argument is the playback layout type that leads to this mode in
        // gridModeForPlaybackLayout: type 2 opens mode 3 and type 3 opens mode 5.
        if (auto timeline = playViewCtrl.lock())
            timeline->popExternalCHLayoutWithChStrVal(settings::gridHandBackText(mode, selected), mode == 3 ? 2 : 3);
        // viewWillAppear showed the bar for the grid; a phone held in landscape has it hidden
        // again on the way back to the timeline.
        hideBarInLandscape();
        return;
    case 6:
        if (auto list = eventParentView.lock()) list->channelUpdated(settings::gridHandBackText(mode, selected));
        return;
    case 7: {
        // Takes the first selected channel, with 0 for none. An unchanged value returns early, so
        // the opener is not asked to reload for nothing.
        const uint32_t counted = selected.empty() ? 0 : uint32_t(selected.front());
        if (!curItem || counted == curItem->ivsCH) return;
        curItem->ivsCH = counted;
        if (auto counting = ivsParentView.lock()) counting->isNeedReload = true;
        return;
    }
    default: return;
    }
}
