// The status overlays of the area: status icons per channel, spinners, the REC mark and its
// countdown, record-select and remove-select marks, add icons and titles.
#include <algorithm>
#include <cstdlib>

#include "decode/view/TileTouchRules.h"
#include "decode/view/VideoLayoutRules.h"
#include "decode/view/VideoView.h"
#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Label.h"

namespace decode {

namespace {

// The first channel index of the page shown, or -1 for none.
int firstPageIndex(int displayMode, const VideoViewControllerLink* live, const DeviceEntry* device, uint32_t mask) {
    // Single view has one tile, so the page starts at the live view's current channel.
    if (displayMode == 1) return live ? live->getGroupCurrentIndex() : -1;
    // Above 16 channels the start comes from the text cutModeToString makes of the mask. atoi
    // reads its leading number as a 1-based channel, so "17" gives index 16, and text without a
    // leading number gives 0 and therefore -1.
    if (device && device->videoSupportCH >= 17) {
        int first = live ? std::atoi(live->cutModeToString(mask).c_str()) : 0;
        return first < 1 ? -1 : first - 1;
    }
    // With up to 16 channels the lowest set bit is the first channel: a mask of 0xF0 gives 4.
    for (int bit = 0; bit < 16; ++bit)
        if ((mask >> bit) & 1) return bit;
    return 16;
}

}  // namespace

// An index out of range, an empty slot and a view that is not an ImageView all give null, so
// callers need only one test.
kit::ImageView* VideoView::statusIcon(int index) const {
    if (index < 0 || index >= kVideoChannelCount) return nullptr;
    return dynamic_cast<kit::ImageView*>(records_[index].iconView.get());
}

// Does nothing for a bad index or a missing icon, which lets updateGroupIcon sweep all channels
// without checking first. The local is a reference to the record's slot, so the reset empties the
// record itself and a later statusIcon returns null.
void VideoView::removeStatusIcon(int index) {
    if (index < 0 || index >= kVideoChannelCount) return;
    auto& icon = records_[index].iconView;
    if (!icon) return;
    icon->removeFromSuperview();
    icon.reset();
}

// Places (and, new, adds) record r's icon: paged at the centre of tile r's bounds in the tile,
// else at its place over the area.
void VideoView::setStatusIcon(int index, const std::string& name, VideoDisplayView* tile, bool paged) {
    // The index is used unchecked here, so callers must keep it within kVideoChannelCount.
    auto& icon = records_[index].iconView;
    // An icon that still has a superview only gets a new image and keeps its parent. One that was
    // detached along with its parent is replaced by a new view, attached below.
    if (auto* view = statusIcon(index); view && view->superview()) {
        view->setImage(overlayIcon(name));
    } else {
        auto made = kit::make<kit::ImageView>(overlayIcon(name));
        // Only the size matters here, since the centre is set at the end for new and reused icons
        // alike.
        made->setFrame({0, 0, 32, 32});
        made->setTintColor(kit::Color::white());
        icon = made;
        if (paged && tile) tile->addSubview(made);
        else addSubview(made);
    }
    // The slot is the position within the page, not the channel: with a page starting at 4,
    // channel 6 has slot 2. The max keeps a missing page (-1) from shifting the slot by one.
    int slot = index - std::max(0, firstPageIndex(displayMode, liveView().get(), shownDevice().get(), pageMask()));
    if (paged && tile) icon->setCenter({tile->bounds().width() / 2, tile->bounds().height() / 2});
    else icon->setCenter(statusIconCenter(displayMode, bPortraitOrientation, getCurrentRect(displayMode), slot));
}

// Works in two passes. The first only collects the icon name of each channel on the page, so that
// it is known whether there is anything to show before a view is touched; the second creates,
// updates or removes icons.
void VideoView::updateGroupIcon(bool show) {
    auto live = live_.lock();
    auto device = shownDevice();
    uint32_t mask = pageMask();
    const int mode = displayMode;
    int F = firstPageIndex(mode, live.get(), device.get(), mask);
    if (F < 0) return;
    // Apart from single view, the display mode is itself the number of tiles on the page.
    int n = mode == 1 ? 1 : mode;
    std::vector<std::string> names(n);
    bool any = false;
    LiveState none;
    for (int i = 0; i < n && F + i < kVideoChannelCount; ++i) {
        int r = F + i;
        uint8_t osd = records_[r].osdStatus;
        int k = live ? live->getCHIndexFromViewIndex(r) : -1;
        const LiveState* state = k >= 0 && live ? live->liveState(k) : nullptr;
        // Two cases of missing state are kept apart: a mapped channel whose live state is absent
        // is judged by a default LiveState, while an unmapped channel passes null.
        names[i] = statusIconName(osd, k >= 0 ? (state ? state : &none) : nullptr);
        any = any || !names[i].empty();
    }
    // Clears the icons of all channels, not just those on this page, so nothing stays behind from
    // an earlier page or mode.
    if (mode == 0 || !show || !any) {
        for (int r = 0; r < kVideoChannelCount; ++r) removeStatusIcon(r);
        return;
    }
    bool paged = myVideoScrollView_ != nullptr;
    for (int i = 0; i < n && F + i < kVideoChannelCount; ++i) {
        int r = F + i;
        uint8_t osd = records_[r].osdStatus;
        // Without one of these four flags the channel shows no icon, even if the first pass found
        // a name for it.
        if (!(osd & (kOsdVideoLoss | kOsdCovered | kOsdVideoOver | kOsdConnectFailed))) {
            removeStatusIcon(r);
            continue;
        }
        // A flagged channel without a name keeps whatever icon it already has.
        if (names[i].empty()) continue;
        VideoDisplayView* tile = tileAt(r);
        setStatusIcon(r, names[i], tile, paged);
        // The icon takes the place of the tile's spinner; both would sit on the same picture.
        if (tile) tile->showActivityIndicator(false);
    }
    int current = live ? live->getGroupCurrentIndex() : -1;
    // Last, drop the icons of channels that have left the page. In single view that is every
    // channel but the current one.
    for (int r = 0; r < kVideoChannelCount; ++r) {
        bool shown = mode == 1 ? r == current : channelInPage(r, mask, device.get());
        if (!shown) removeStatusIcon(r);
    }
}

// Only moves icons that exist, for use after a layout change; it neither creates nor removes any.
// The placing must match that of setStatusIcon, or icons would jump at the next status update.
void VideoView::udpateGroupIconPos() {
    auto live = live_.lock();
    int F = firstPageIndex(displayMode, live.get(), shownDevice().get(), pageMask());
    if (F < 0) return;
    int n = displayMode == 1 ? 1 : int(displayMode);
    bool paged = myVideoScrollView_ != nullptr;
    for (int i = 0; i < n && F + i < kVideoChannelCount; ++i) {
        kit::ImageView* icon = statusIcon(F + i);
        if (!icon) continue;
        VideoDisplayView* tile = tileAt(F + i);
        // A paged icon is a subview of its tile, so its centre is in the tile's coordinates;
        // otherwise it is in those of the area.
        if (paged && tile) icon->setCenter({tile->bounds().width() / 2, tile->bounds().height() / 2});
        else icon->setCenter(statusIconCenter(displayMode, bPortraitOrientation, getCurrentRect(displayMode), i));
    }
}

// The multi-tile modes listed leave all decisions to updateGroupIcon. Single view also works out
// whether an icon is due at all and switches off controls the channel's state does not allow;
// other modes are ignored.
void VideoView::updateDVRStatusIcon() {
    const int mode = displayMode;
    if (mode == 2 || mode == 4 || mode == 6 || mode == 9 || mode == 12 || mode == 16) {
        updateGroupIcon(true);
        return;
    }
    if (mode != 1) return;
    auto live = live_.lock();
    int b = live ? live->getGroupCurrentIndex() : -1;
    if (b < 0 || b >= kVideoChannelCount) return;
    uint8_t s = records_[b].osdStatus;
    // A failed connection needs no live state, so it is handled before the channel lookup, which
    // may find nothing.
    if (s & kOsdConnectFailed) {
        updateGroupIcon(true);
        return;
    }
    auto pad = padTile();
    // loginCH counts from 1 and liveState from 0: loginCH 3 reads state 2. A tablet tile without
    // an entry gives -1 and ends the update.
    int k = pad ? (pad->padEntry() ? pad->padEntry()->loginCH - 1 : -1) : live->getCHIndexFromViewIndex(b);
    if (k < 0) return;
    const LiveState* state = live->liveState(k);
    LiveState none;
    updateGroupIcon(!statusIconName(s, state ? state : &none).empty());
    // The channel is passed 1-based here. A default state is good enough for choosing the icon
    // above, but the controls are only touched when a real state exists.
    if (!state || !singleViewControlsOff(*state, b + 1, s)) return;
    // A channel that is recording keeps its record control, so that the recording can still be
    // stopped.
    if (!records_[b].record) live->disableRecord();
    live->disablePtzCommand();
}

// Status 2 means the tile is waiting and swaps its icon for a spinner. Status 1 means it failed:
// the picture is cleared, the failure icon put up and, for the channel in single view, the running
// functions are ended. Other values change nothing.
void VideoView::updateMultiSubItemStatus(int i, int status) {
    if (status == 2) {
        removeStatusIcon(i);
        if (VideoDisplayView* tile = tileAt(i)) tile->showActivityIndicator(true);
        return;
    }
    VideoDisplayView* tile = tileAt(i);
    if (status != 1 || !tile || i >= kVideoChannelCount) return;
    tile->showActivityIndicator(false);
    // The flag is stored in the record so that later passes of updateGroupIcon keep the icon
    // instead of removing it.
    records_[i].osdStatus |= kOsdConnectFailed;
    if (!tile->isHidden() && !statusIcon(i)) {
        bool paged = myVideoScrollView_ != nullptr;
        setStatusIcon(i, "video_fail", tile, paged);
        // Replaces the slot-based centre that setStatusIcon has just set with the tile's own.
        if (!paged) statusIcon(i)->setCenter(tile->center());
    }
    tile->setContents({});
    tile->setBackgroundColor(kit::Color::black());
    tile->setNeedsDisplay();
    records_[i].status = 0;
    auto live = live_.lock();
    // Talk, recording, zoom and PTZ act on the channel in single view, so a failure in any other
    // tile must leave them running.
    if (displayMode != 1 || !live || i != live->getGroupCurrentIndex()) return;
    if (live->audioOutMode()) {
        cancelAudioOut();
        live->speakerCommand();
    }
    live->disableRecord();
    closeScaleMode();
    if (live->ptzFunctionPermit()) {
        live->setBPTZFunctionPermit(false);
        live->disablePtzCommand();
    }
    live->changeDropStatus(0, 0);
}

void VideoView::showMyActivityIndicator(bool show) {
    if (show) {
        // The frame is set only on the change from hidden to shown; while the spinner runs,
        // resetActivityPos is what recentres it. An area 320 wide puts the 32-point spinner at x
        // 144.
        if (!bShowLoading) spinner_->setFrame({bounds().width() / 2 - 16, bounds().height() / 2 - 16, 32, 32});
        bringSubviewToFront(spinner_.get());
        spinner_->setHidden(false);
        spinner_->startAnimating();
        bShowLoading = true;
    } else {
        spinner_->stopAnimating();
        spinner_->setHidden(true);
        bShowLoading = false;
    }
    // On the tablet the area takes no touches while its spinner shows, so each show needs a
    // matching hide.
    if (padTile()) setUserInteractionEnabled(!show);
}

void VideoView::resetActivityPos() {
    if (bShowLoading) spinner_->setCenter({bounds().width() / 2, bounds().height() / 2});
}

// Uses the area's single spinner unless the live view has a multi item or the device's isLoginMode
// is 2; in those cases each tile has its own spinner, shown only where no status icon is due.
void VideoView::showActivityIndicator(bool show) {
    auto live = live_.lock();
    auto device = shownDevice();
    bool multi = live && live->hasCurMultiItem();
    if (!multi && !(device && device->isLoginMode == 2)) {
        showMyActivityIndicator(show);
        return;
    }
    if (!show) {
        for (int i = 0; i < groupCount_; ++i) tileAt(i)->showActivityIndicator(false);
        return;
    }
    // Each channel starts out wanting a spinner, and the steps below take it away.
    std::array<bool, kVideoChannelCount> wanted;
    wanted.fill(true);
    LiveState none;
    // Has three answers: true when an icon is due, false when none is, and empty when the channel
    // is not mapped. A failed connection counts as true before any lookup.
    auto hasImage = [&](int r) {
        uint8_t osd = records_[r].osdStatus;
        if (osd & kOsdConnectFailed) return std::optional<bool>(true);
        int k = live ? live->getCHIndexFromViewIndex(r) : -1;
        if (k < 0) return std::optional<bool>();
        const LiveState* state = live->liveState(k);
        return std::optional<bool>(!statusIconName(osd, state ? state : &none).empty());
    };
    if (displayMode == 1) {
        int c = live ? live->getGroupCurrentIndex() : -1;
        if (c < 0 || c >= kVideoChannelCount) return;
        std::optional<bool> image = hasImage(c);
        // An unmapped channel in single view leaves all spinners as they are.
        if (!image) return;
        if (*image) wanted[c] = false;
    } else {
        int F = firstPageIndex(displayMode, live.get(), device.get(), pageMask());
        for (int i = 0; F >= 0 && i < displayMode && F + i < kVideoChannelCount; ++i)
            if (hasImage(F + i).value_or(false)) wanted[F + i] = false;
    }
    // Channels beyond what the device supports never load: a device with 4 channels clears index 4
    // and up.
    if (!multi && device)
        for (int r = std::max(0, device->videoSupportCH); r < kVideoChannelCount; ++r) wanted[r] = false;
    for (int i = 0; i < groupCount_ && i < kVideoChannelCount; ++i) {
        VideoDisplayView* tile = tileAt(i);
        tile->showActivityIndicator(wanted[i] && !tile->isHidden());
    }
}

// Modes 0 and 1 use one mark over the area with a countdown; mode 2 marks each recording tile.
// When switching off in mode 2 or above, i is the tile that stopped, or -1 for all of them.
void VideoView::updateRecStatus(bool on, int i) {
    auto live = live_.lock();
    uint8_t m = currentRecordMode();
    const kit::Rect R = rectImage;
    if (on) {
        // Centres the mark 14 points in from the picture's lower right corner: a 320 by 180
        // picture at the origin gives (306, 166).
        imgRecStatus_->setCenter({R.x() + R.width() - 14, R.y() + R.height() - 14});
        bringSubviewToFront(imgRecStatus_.get());
        if (m <= 1) {
            iRecLeftTime = env_.recordDuration + 0.5f;
            imgRecStatus_->setHidden(false);
            bDisplayRecIcon = true;
        } else if (m == 2) {
            // Zoomed in single view, the area's own mark is shown as well as the tile's.
            if (displayMode == 1 && bScaleModeOpen && bLoadScrollView) {
                imgRecStatus_->setHidden(false);
                bDisplayRecIcon = true;
            }
            bool others = false;
            // Tile i is left out of the search, so the group flag is raised only by the first
            // recording to start.
            for (int j = 0; j < groupCount_ && j < kVideoChannelCount; ++j)
                if (j != i && tileAt(j)->record().record) others = true;
            if (!others) bShowGroupRecStatus = true;
            if (VideoDisplayView* tile = tileAt(i); tile && !tile->isHidden()) tile->showRecImageView(true);
        } else {
            return;
        }
        startShowRecTimer();
        return;
    }
    if (m <= 1) {
        stopShowRecTimer();
        iRecLeftTime = 0;
        imgRecStatus_->setHidden(true);
        return;
    }
    if (i == -1) {
        imgRecStatus_->setHidden(true);
        stopShowRecTimer();
        for (int j = 0; j < groupCount_; ++j) {
            tileAt(j)->showRecImageView(false);
            tileAt(j)->resetRecordIcon();
        }
    } else if (VideoDisplayView* tile = tileAt(i)) {
        tile->showRecImageView(false);
        tile->resetRecordIcon();
        if (displayMode == 1 && bScaleModeOpen && live && i == live->getGroupCurrentIndex()) imgRecStatus_->setHidden(true);
    }
    // The timer serves all recording tiles, so it stops only when the live view reports no
    // recording left, or is gone.
    if (!(live && live->getRecordStatus())) {
        imgRecStatus_->setHidden(true);
        stopShowRecTimer();
    }
}

// Marks the visible tiles that can be picked for recording. The marks set here are what
// applyRecSelect later reads to start and stop recordings.
void VideoView::updateRecSelectStatus(bool on) {
    bShowSelectMode = on;
    auto live = live_.lock();
    if (!on) {
        for (int i = 0; i < groupCount_; ++i) tileAt(i)->resetIconView();
        if (live) live->updateWiFiNVRIcon();
        return;
    }
    auto pad = padTile();
    auto device = shownDevice();
    bool multi = live && live->hasCurMultiItem();
    for (int i = 0; i < groupCount_ && i < kVideoChannelCount; ++i) {
        if (multi && i >= live->multiSubItemCount()) break;
        VideoDisplayView* tile = tileAt(i);
        if (tile->isHidden()) continue;
        // A tile already recording is marked without asking the rules; otherwise applyRecSelect
        // would take it as deselected and stop it.
        if (tile->record().record) {
            tile->setIconView(kIconRecordSelect);
            continue;
        }
        RecordMarkInput in;
        in.isPad = pad != nullptr;
        in.padCantRecord = pad && pad->cantRecord(i);
        in.multiView = multi;
        in.device = device.get();
        in.index = i;
        in.osdStatus = tile->record().osdStatus;
        in.streamFmt = tile->record().streamFmt;
        in.h265HardwareDecode = env_.isSupportH265HWDecode;
        if (multi) {
            in.sub = live->multiSubItem(i);
            // refCH counts from 1, so 5 reads live state 4. Without a sub item both fields stay
            // null and the decision is left to recordMarkSelectable.
            in.state = in.sub ? live->liveState(in.sub->refCH - 1) : nullptr;
        } else if (live) {
            in.state = live->liveState(0);
        }
        if (recordMarkSelectable(in)) tile->setIconView(kIconRecordSelect);
        else if (tile->getIconStatus() == kIconAddChannel) tile->resetIconView();
    }
}

// A tile counts as selected when it carries the record-select mark of a channel that records
// (its own touch started that recording), so applying keeps the recordings the touches started.
void VideoView::applyRecSelect() {
    auto live = live_.lock();
    if (!live) return;
    for (int i = 0; i < groupCount_ && i < kVideoChannelCount; ++i) {
        VideoDisplayView* tile = tileAt(i);
        if (tile->isHidden()) continue;
        bool recording = tile->record().record != 0;
        bool selected = tile->getSelectViewStatus() || (recording && tile->getIconStatus() == kIconRecordSelect);
        // Acts only on differences: an idle selected tile starts, a recording tile without its
        // mark stops, and a tile where both agree is left alone.
        if (selected && !recording) live->startRecord(i);
        else if (!selected && recording) live->stopRecord(i);
    }
}

void VideoView::updateRemoveSelectStatus(bool on) {
    bShowRemoveMode = on;
    auto live = live_.lock();
    auto device = shownDevice();
    int channels = device ? device->videoSupportCH : 0;
    for (int i = 0; i < groupCount_; ++i) {
        VideoDisplayView* tile = tileAt(i);
        if (tile->isHidden()) continue;
        if (!on) {
            tile->resetIconView();
            tile->bSkipRemove = false;
        } else if (tile->getIconStatus() == kIconAddChannel || tile->bBlackDraw || i >= channels) {
            tile->bSkipRemove = true;
        } else {
            tile->setIconView(kIconRemove);
        }
    }
    if (!on && live) live->updateWiFiNVRIcon();
}

// Leaves at most one tile showing the add icon. A null keep matches no tile, so all add icons go.
void VideoView::resetOtherAddView(VideoDisplayView* keep) {
    for (int i = 0; i < groupCount_; ++i) {
        VideoDisplayView* tile = tileAt(i);
        if (tile != keep && tile->getIconStatus() == kIconAddChannel) tile->resetIconView();
    }
}

// Takes the add icons off visible tiles when rotated is false and puts them back when it is true.
// bRotateHandle remembers which tiles lost theirs, so no other tile gains one.
void VideoView::handleRotateForWiFiNVR(bool rotated) {
    for (int i = 0; i < groupCount_; ++i) {
        VideoDisplayView* tile = tileAt(i);
        if (tile->isHidden()) continue;
        if (!rotated && tile->getIconStatus() == kIconAddChannel) {
            tile->resetIconView();
            tile->bRotateHandle = true;
        } else if (rotated && tile->bRotateHandle) {
            tile->setIconView(kIconAddChannel);
            tile->bRotateHandle = false;
        }
    }
}

void VideoView::updateDVRTitle() {
    auto device = shownDevice();
    if (device) {
        for (int i = 0; i < groupCount_ && i < device->videoSupportCH; ++i) {
            // The name table may be shorter than the channel count, so its size is checked first.
            // A missing or empty name falls back to the 1-based number: index 2 becomes "CH3".
            const std::string* name = size_t(i) < device->cameraNames.size() ? &device->cameraNames[i] : nullptr;
            tileAt(i)->setTitle2(name && !name->empty() ? *name : "CH" + std::to_string(i + 1));
        }
    }
    auto live = live_.lock();
    if (bLoadScrollView && live) showZoomTitle(tileAt(live->getGroupCurrentIndex()), live.get());
}

// Fills the single-view title only when every condition holds; otherwise the label keeps its
// previous text.
void VideoView::updateDVRTitle2(int i) {
    if (i < 0 || i > 15) return;
    auto live = live_.lock();
    auto device = shownDevice();
    if (!live || !device) return;
    if (device->isLoginMode != 0 || device->isDVRServer != 1 || !device->hasCameraTable || device->userLevelID == 3)
        return;
    const LiveState* state = live->liveState(padTile() ? device->loginCH - 1 : 0);
    if (!state || state->chMapKind == 0) return;
    if (size_t(i) >= device->cameraNames.size() || device->cameraNames[i].empty()) return;
    // Made only once there is a name to show, which is why hideDVRTitle tests for null.
    if (!lbSingleTitle_) lbSingleTitle_ = kit::make<kit::Label>(kit::Rect{0, 0, 300, 20});
    lbSingleTitle_->setText(device->cameraNames[i]);
}

void VideoView::hideDVRTitle(bool hide) {
    for (int i = 0; i < groupCount_; ++i) tileAt(i)->animateSwitchTitle(hide);
    if (bShowCHTitle && lbSingleTitle_) lbSingleTitle_->setHidden(hide);
}

void VideoView::updateMultiSubItemTitle(int index, const std::string& title) {
    if (VideoDisplayView* tile = tileAt(index)) tile->setTitle2(title);
}

}  // namespace decode
