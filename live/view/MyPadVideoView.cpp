/*
 * Builds a tile of the tablet's wall and holds its link to the live view and the entry it shows.
 * Tiles come from create, which sets up the links that need an existing shared owner. The item and
 * the record derived from it share one lock and are replaced together, while the view status is a
 * lone atomic.
 */
#include "live/view/MyPadVideoView.h"

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "live/view/VideoViewController.h"

PadChannelTable::PadChannelTable() : subCH(std::make_unique<decode::_tagVIDEOCHANNELS[]>(decode::kVideoChannelCount)) {
    decode::initVideoChannels(subCH.get(), decode::kVideoChannelCount);
}

std::shared_ptr<MyPadVideoView> MyPadVideoView::create(const kit::Rect& frame, decode::VideoEnvironment env,
                                                       std::weak_ptr<liveview::PadLiveLink> live,
                                                       std::weak_ptr<decode::VideoViewControllerLink> area) {
    env.isPad = true;
    auto tile = std::make_shared<MyPadVideoView>(frame, std::move(env));
    tile->padLive_ = std::move(live);
    tile->setPadTile(std::weak_ptr<decode::PadTileLink>(tile));
    tile->setLiveView(std::move(area));
    // The callback is stored in the tile itself, so a strong capture would keep the tile alive
    // forever.
    std::weak_ptr<MyPadVideoView> weak = tile;
    tile->onHiddenChanged = [weak](bool, bool hidden) {
        if (auto self = weak.lock()) self->bHiddenFlag.store(hidden);
    };
    return tile;
}

// PadChannelTable is the first base, so subCH is already allocated and initialised when VideoView
// receives its pointer.
MyPadVideoView::MyPadVideoView(const kit::Rect& frame, decode::VideoEnvironment env)
    : decode::VideoView(frame, subCH.get(), std::move(env)) {
    setUpTile();
}

MyPadVideoView::~MyPadVideoView() {
    vm_log("MyPadVideoView dealloc");
    closeTimer(1);
    closeTimer(2);
    if (jpegStreamController) jpegStreamController->Stop();
}

liveview::PadWallLink* MyPadVideoView::wall() const {
    auto live = padLive();
    return live ? live->wall() : nullptr;
}

// Without a wall or panel the full wWindow is used; with wWindow 768 and a reduction of 100, a
// shown panel leaves 668.
double MyPadVideoView::landscapeHeight() const {
    liveview::PadWallLink* w = wall();
    liveview::PadPanelLink* panel = w ? w->livePanelForPad() : nullptr;
    return env_.wWindow - (panel && !panel->isHideFlag() ? env_.padRightHeightReduce : 0);
}

void MyPadVideoView::setIViewStatus(int status) { viewStatus_.store(status); }

std::shared_ptr<AddrItem> MyPadVideoView::pCurItem() const {
    std::lock_guard guard(itemLock_);
    return curItem_;
}

void MyPadVideoView::setPCurItem(std::shared_ptr<AddrItem> item) {
    std::shared_ptr<const decode::DeviceEntry> entry;
    // Converted before the lock is taken, so readers don't wait for it; a null item clears both
    // fields.
    if (item) entry = std::make_shared<const decode::DeviceEntry>(liveview::deviceEntryOf(*item));
    std::lock_guard guard(itemLock_);
    curItem_ = std::move(item);
    entry_ = std::move(entry);
}

const decode::DeviceEntry* MyPadVideoView::padEntry() const {
    std::lock_guard guard(itemLock_);
    return entry_.get();
}
