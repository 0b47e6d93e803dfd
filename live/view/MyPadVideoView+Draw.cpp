// The tile's drawing: its pictures, overlays and group icons.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/AddrItem.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/view/TileTouchRules.h"
#include "decode/view/VideoLayoutRules.h"
#include "kit/Canvas.h"
#include "kit/Control.h"
#include "kit/LatencyProbe.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadDrawRules.h"
#include "live/view/PadWallRules.h"
#include "live/view/VideoViewController.h"

namespace {

// Seconds since the epoch with their fraction. The same value is kept in lastSnapshot, and its
// whole part goes with the saved snapshot.
double padWallSeconds() {
    return std::chrono::duration<double>(compat::clock().wallNow().time_since_epoch()).count();
}

// Preview snapshots of a tile come at most this often unless one is asked for.
constexpr double kPadSnapshotInterval = 180;

// The latency probe counts a tile's pictures under its position (0-15), and the channels of a
// recorder drawn apart in one tile under keys of their own past those.
int probeChannelKey(int position, int channel) {
    // Position 1, channel 3 gives kTiles + kVideoChannelCount + 3. Keys stay distinct as long as
    // the channel is below kVideoChannelCount.
    return liveview::padwall::kTiles + position * decode::kVideoChannelCount + channel;
}

}  // namespace

// Hands out a share of the entry, so one drawing works on the same entry throughout even if entry_
// is replaced meanwhile.
std::shared_ptr<const decode::DeviceEntry> MyPadVideoView::drawEntry() const {
    std::lock_guard guard(itemLock_);
    return entry_;
}

// Without a live view or record the state keeps its defaults, and drawing goes on with those.
decode::LiveState MyPadVideoView::drawLiveState(const decode::DeviceEntry& entry) const {
    decode::LiveState state;
    if (auto live = padLive())
        if (app::LiveCHRef record = live->liveRecord(entry.loginCH)) liveview::fillLiveState(*record, state);
    return state;
}

// Lets some drawings pass by after a reset. With the count at 3, three calls are refused (3, 2, 1)
// and the fourth passes, which also clears bResetHandle_ and loads the count again. The caller
// holds lockSync_.
bool MyPadVideoView::passDrawCounter() {
    if (!bResetHandle_) return true;
    vm_log("drawCnt=%d", iResetSkipCount_);
    if (iResetSkipCount_ > 0) {
        --iResetSkipCount_;
        return false;
    }
    bResetHandle_ = false;
    iResetSkipCount_ = 3;
    return true;
}

// Only marks the contexts. The next drawing releases them under the same lock, the tile's own when
// it has no group, else those of each group view.
void MyPadVideoView::resetBmpContext() {
    std::lock_guard guard(lockSync_);
    if (groupCount_ == 0) {
        bResetBmpContext_ = true;
        return;
    }
    for (auto& view : groupView_)
        if (view) view->bResetContext = true;
}

// Draws the tile's own picture, either into the hardware context given or from the newest software
// picture in channel 0's buffers. Hidden tiles and tiles whose view status isn't 2 are left alone.
// The drawing is done under lockSync_, which keeps the frame path from freeing or resizing the
// buffers meanwhile.
void MyPadVideoView::UpdateDepViewForPad(kit::BitmapContext* hardware) {
    if (iViewStatus() != 2 || bHiddenFlag.load()) return;
    if (iconStatus == 0 && alpha() < 1) setAlpha(1);
    auto entry = drawEntry();
    if (!entry) return;
    const decode::LiveState state = drawLiveState(*entry);
    {
        std::lock_guard guard(lockSync_);
        if (!passDrawCounter()) return;
        // The ready flag tells of software pictures only, so a hardware context passes without it.
        if (!hardware && bBufferReady == 0) return;
        // Contexts made for earlier buffers must go before contextFor can hand one out again.
        if (bResetBmpContext_) {
            bResetBmpContext_ = false;
            contexts_.release();
        }
        if (bShowLoading) showMyActivityIndicator(false);
        bool drawn = true;
        if (hardware) {
            drawSinglePicture(*hardware, nullptr, *entry, state);
        } else {
            // For software pictures, drawn becomes true only at the end of the callback: there may
            // be no picture to pop, or no context for it, and neither may count as a first
            // picture.
            drawn = false;
            kit::probe::CpuScope cpu(kit::probe::addDraw);
            bool reached = decode::popPicture(records_[0], [&](decode::PictureBuffer& buffer, int p) {
                kit::BitmapContext* context = contexts_.contextFor(p, buffer);
                if (!context) return;
                kit::probe::pictureDrawn(splitIndex, buffer.sentUs);
                if (drawnSize_ != kit::Size{double(buffer.width), double(buffer.height)}) {
                    // A new picture size: the grid's tiles fill their cell; a single tile keeps
                    // the gravity its level and ratio gave it.
                    drawnSize_ = {double(buffer.width), double(buffer.height)};
                    // Only level 0, or a tile without a wall, is set to fill here.
                    liveview::PadWallLink* w = wall();
                    if (!w || w->getCurrLevel() == 0) setContentsGravity(kit::ContentMode::ScaleToFill);
                    setBackgroundColor(kit::Color::black());
                }
                drawSinglePicture(*context, &buffer, *entry, state);
                drawn = true;
            });
            if (!reached) return;
        }
        if (!drawn) return;
    }
    // Runs after the lock is released, because it calls out to the live view and the wall.
    firstPictureSteps(*entry);
}

// Draws the overlays into the context, takes the image, saves a preview when one is due and then
// shows the image. For a software picture, buffer is the decoded buffer behind the context; for
// hardware it is null and the image is made from the context.
void MyPadVideoView::drawSinglePicture(kit::BitmapContext& context, decode::PictureBuffer* buffer,
                                       const decode::DeviceEntry& entry, const decode::LiveState& state) {
    const int W = context.width(), H = context.height();
    kit::Canvas& canvas = context.canvas();
    liveview::PadWallLink* w = wall();
    liveview::PadPanelLink* panel = w ? w->livePanelForPad() : nullptr;
    liveview::PadShellLink* shell = w ? w->shell() : nullptr;
    const int mode = displayMode;
    if (entry.isLoginMode == 0 && entry.isNeedDrawBoardline == 1 && mode != 1) decode::drawSplitLines(canvas, mode, W, H);
    // Without a panel its switch counts as on.
    liveview::PadOverlayInput in{mode, W, H, w ? w->getCurrLevel() : 0, !panel || panel->getSwitchStatus()};
    for (const decode::PlacedStatus& placed : liveview::padStatusPlacements(in, entry, state, records_)) {
        kit::Image image;
        if (shell) {
            image = placed.picture == decode::StatusPicture::VideoLoss ? shell->vlossImage()
                    : placed.picture == decode::StatusPicture::Covered ? shell->coverImage()
                                                                         : shell->szOverImage();
        }
        // The shell's pictures come first. With no shell, or an empty picture from it, the
        // built-in one is used, and if that is empty too the mark is left out.
        if (image.isNull()) image = decode::statusImage(placed.picture);
        if (!image.isNull()) canvas.drawImage(image, placed.rect);
    }
    if (entry.isLoginMode != 0) records_[0].osdStatus |= decode::kOsdVideoLoss;
    const int focus = liveview::padFocusChannel(entry, state);
    // Focus channels count from 1, so channel 1 reads focusZones[0]; a value outside the range
    // draws no frame.
    if (focus >= 1 && focus <= decode::kVideoChannelCount)
        if (auto frame = liveview::padFocusFrame(state.focusZones[focus - 1], W, H)) decode::drawFocusFrame(canvas, *frame);
    // Must come before the image is taken: as the buffer itself is shown, overlays still pending
    // in the canvas would be missing from it.
    context.flush();
    // The decoded buffer itself is shown, not a copy of it.
    kit::Image image = buffer ? decode::sharePicture(*buffer) : context.makeImage();

    decode::_tagVIDEOCHANNELS& rec = records_[0];
    // Previews are kept for single cameras, not for recorders. One is saved when the flag asks for
    // it or the interval has run out, and both are then set back, so a request is served once.
    if (entry.isDVRServer != 1) {
        const double now = padWallSeconds();
        if (decode::snapshotDue(rec.snapshotFlag != 0, rec.lastSnapshot, now, kPadSnapshotInterval)) {
            snapshots_.save(image, env_.appPreviewTempPath, entry.uuid, (long long)now, 0, env_.manageChannelPreviewFile);
            rec.snapshotFlag = 0;
            rec.lastSnapshot = now;
        }
    }
    auto live = liveView();
    // Three ways to show the picture: with the scale view fed as well, as a copy with channel
    // titles, or as it is. Scale mode goes first, so titles are not drawn while it is open.
    if (bScaleModeOpen) {
        setContents(image);
        drawScaleMode(image, 0);
    } else if (entry.isDVRServer == 1 && entry.bShowTitle == 1 && live && live->getTitleShowFlag() &&
               state.chMapKind != 0) {
        // The image may share the decoded buffer's memory, so the titles are drawn on a copy and
        // the buffer stays free of them.
        kit::BitmapContext titled(image.size(), 1);
        titled.canvas().drawImage(image, {0, 0, image.size().width, image.size().height});
        drawDVRChannelTitle(titled.canvas(), image.size());
        setContents(titled.makeImage());
    } else {
        setContents(image);
    }
}

// The flag is raised before anything is checked, so the steps are tried once and not again for
// each picture. Only avOption 3 leads on to the audio steps.
void MyPadVideoView::firstPictureSteps(const decode::DeviceEntry& entry) {
    if (bShowFirstImage) return;
    bShowFirstImage = true;
    auto item = pCurItem();
    auto live = padLive();
    if (!item || !live || item->avOption != 3) return;
    const int channel = audioActiveCH();
    if (entry.isDVRServer == 1 && channel != 0 && entry.webServerId != 98)
        live->setLiveParameter(entry.loginCH, {{"audio_ch", std::to_string(channel)}});
    // The tile becomes the audio view only when the wall has none, so a choice already made
    // stands.
    if (liveview::PadWallLink* w = wall(); w && !w->getAudioView())
        w->setAudioView(std::dynamic_pointer_cast<MyPadVideoView>(shared_from_this()));
}

// Draws one channel's picture in its group view, as UpdateDepViewForPad does for the whole tile.
// It stays still during the shell's animations and drops pictures of channels that are not on the
// page shown.
void MyPadVideoView::UpdateInDepViewForPad(decode::VideoDisplayView* view) {
    if (!view) return;
    auto live = liveView();
    if (live && live->curAnimationView() == 13) return;
    liveview::PadWallLink* w = wall();
    if (w && w->shell() && w->shell()->padAnimation() != 0) return;
    if (iViewStatus() != 2 || bHiddenFlag.load()) return;
    if (bShowLoading) showMyActivityIndicator(false);
    if (iconStatus == 0 && alpha() < 1) setAlpha(1);
    auto entry = drawEntry();
    if (!entry) return;
    const decode::LiveState state = drawLiveState(*entry);
    // Read once, so the channel text and the bit test below speak of the same page even if the
    // mask changes meanwhile.
    const uint32_t mask = displayCHMask.load();
    // Read before the lock: the live view answers it under locks of its own.
    const std::string cutText = entry->videoSupportCH > 16 && live ? live->cutModeToString(mask) : std::string();
    {
        std::lock_guard guard(lockSync_);
        // A drawing may have been queued before the group changed, so the view must still stand at
        // its own index. Both that and the buffers are checked under the lock.
        const int index = view->grpIndex;
        if (index < 0 || index >= decode::kVideoChannelCount || index >= groupCount_ || groupView_[index].get() != view)
            return;
        decode::_tagVIDEOCHANNELS& rec = view->record();
        if (!rec.bufferReady && !view->bHwDecode) return;
        if (view->bResetContext) {
            view->bResetContext = false;
            view->ReleaseBmpContext();
        }
        if (view->isHidden() || rec.status != 1) return;
        bool shown;
        if (displayMode == 1) {
            // Channels count from 1 and views from 0: current channel 3 shows the view with index
            // 2.
            shown = index == int(state.currentChannel) - 1;
        } else if (entry->videoSupportCH > 16) {
            shown = decode::channelListHas(cutText, index + 1);
        } else {
            // The bound keeps the shift inside the 32 bits of the mask.
            shown = index < 32 && ((mask >> index) & 1);
        }
        if (!shown) return;
        std::optional<kit::Image> zoom;
        if (view->bHwDecode) {
            // Hardware pictures don't come from the record's buffers, hence no buffer index and no
            // buffer.
            zoom = view->UpdateView(-1, nullptr);
        } else {
            kit::probe::CpuScope cpu(kit::probe::addDraw);
            // With nothing to pop the whole call ends, so firstPictureSteps isn't reached without
            // a picture.
            if (!decode::popPicture(rec, [&](decode::PictureBuffer& buffer, int p) {
                    zoom = view->UpdateView(p, &buffer);
                    kit::probe::pictureDrawn(probeChannelKey(splitIndex, index), buffer.sentUs);
                }))
                return;
        }
        if (zoom && bScaleModeOpen) drawScaleMode(*zoom, index);
    }
    firstPictureSteps(*entry);
}

kit::Rect MyPadVideoView::getCurrentRect(int cells) const {
    auto live = liveView();
    // The picture's ratio is kept only at level 1 with the ratio setting on; otherwise the cells
    // share the full bounds.
    const bool keepRatio = live && live->getCurrLevel() == 1 && live->getRatioStatus();
    return liveview::padCurrentRect(bounds(), cells, keepRatio);
}

namespace {

// The first channel index of the page a tile shows, or -1 for none.
int firstShownIndex(int displayMode, const decode::DeviceEntry* entry, const decode::LiveState& state,
                    const decode::VideoViewControllerLink* live, uint32_t mask) {
    // A current channel of 0 gives -1, the value for none.
    if (displayMode == 1) return int(state.currentChannel) - 1;
    if (entry && entry->videoSupportCH > 16) {
        // atoi stops at the first comma: "17,18,19,20" gives 17 and so index 16, while empty text
        // gives 0 and so -1.
        int first = live ? std::atoi(live->cutModeToString(mask).c_str()) : 0;
        return first < 1 ? -1 : first - 1;
    }
    // The lowest bit set is the first channel: mask 0xF0 gives 4.
    for (int bit = 0; bit < 32; ++bit)
        if ((mask >> bit) & 1) return bit;
    return -1;
}

}  // namespace

// Brings the status icons in line with the page shown. The names are worked out first; then icons
// are made, reused or removed for the page's cells, and last those of channels off the page are
// taken away.
void MyPadVideoView::updateGroupIcon(bool show) {
    auto entry = drawEntry();
    auto live = liveView();
    const decode::LiveState state = entry ? drawLiveState(*entry) : decode::LiveState{};
    const int mode = displayMode;
    const uint32_t mask = displayCHMask.load();
    const int first = firstShownIndex(mode, entry.get(), state, live.get(), mask);
    if (first < 0 || first >= decode::kVideoChannelCount) return;
    // A page that begins near the end of the records is cut short: two records from the end, a
    // split of 4 has 2 cells.
    const int cells = std::min(mode == 1 ? 1 : mode, decode::kVideoChannelCount - first);
    std::vector<std::string> names(cells);
    bool any = false;
    for (int i = 0; i < cells; ++i) {
        names[i] = decode::statusIconName(records_[first + i].osdStatus, &state);
        any = any || !names[i].empty();
    }
    // Takes the icon off the tile and drops the record's hold on it as well; a record without one
    // is left alone.
    auto removeIcon = [&](int r) {
        auto& icon = records_[r].iconView;
        if (!icon) return;
        icon->removeFromSuperview();
        icon.reset();
    };
    if (!show || !any) {
        // Goes through all records and not just this page, since icons of an earlier page may
        // still be there.
        for (int r = 0; r < decode::kVideoChannelCount; ++r) removeIcon(r);
        return;
    }
    liveview::PadWallLink* w = wall();
    const double side = liveview::padIconSide(mode, w ? w->getDisplayMode() : 16, w ? w->getCurrLevel() : 0);
    const kit::Rect R = getCurrentRect(mode);
    for (int i = 0; i < cells; ++i) {
        const int r = first + i;
        if (names[i].empty()) {
            removeIcon(r);
            continue;
        }
        decode::_tagVIDEOCHANNELS& rec = records_[r];
        // An existing icon only gets a new picture; making another would leave the old one on the
        // tile.
        if (auto* icon = statusIcon(r)) {
            icon->setImage(decode::overlayIcon(names[i]));
        } else {
            auto made = kit::make<kit::ImageView>(decode::overlayIcon(names[i]));
            made->setTintColor(kit::Color::white());
            made->setFrame({0, 0, side, side});
            rec.iconView = made;
            // The nominal size that udpateGroupIconPos works from, kept apart from the frame,
            // which has the scaled side.
            rec.iconViewImgWidth = rec.iconViewImgHeight = 32;
            addSubview(made);
        }
        rec.iconView->setCenter(decode::statusIconCenter(mode, false, R, i));
        // The icon takes the place of the cell's activity indicator.
        if (decode::VideoDisplayView* view = tileAt(r)) view->showActivityIndicator(false);
    }
    // The page may have changed since the icons were made, so each record is tested against it by
    // the same rules as the drawing: current channel, channel text or mask bit.
    for (int r = 0; r < decode::kVideoChannelCount; ++r) {
        bool shown;
        if (mode == 1) shown = r == first;
        else if (entry && entry->videoSupportCH > 16)
            shown = live && decode::channelListHas(live->cutModeToString(mask), r + 1);
        else shown = r < 32 && ((mask >> r) & 1);
        if (!shown) removeIcon(r);
    }
}

// Sizes and centres the icons already there after a change of layout; it neither makes nor removes
// any.
void MyPadVideoView::udpateGroupIconPos() {
    if (iViewStatus() == 0) return;
    auto entry = drawEntry();
    auto live = liveView();
    const decode::LiveState state = entry ? drawLiveState(*entry) : decode::LiveState{};
    const int mode = displayMode;
    const int first = firstShownIndex(mode, entry.get(), state, live.get(), displayCHMask.load());
    if (first < 0 || first >= decode::kVideoChannelCount) return;
    const int cells = std::min(mode == 1 ? 1 : mode, decode::kVideoChannelCount - first);
    liveview::PadWallLink* w = wall();
    // How far an icon falls short of 32. With a side of 20 this is 12, and a nominal 32 becomes 32
    // - 12 = 20 below.
    const int smaller = 32 - liveview::padIconSide(mode, w ? w->getDisplayMode() : 16, w ? w->getCurrLevel() : 0);
    const kit::Rect R = getCurrentRect(mode);
    for (int i = 0; i < cells; ++i) {
        decode::_tagVIDEOCHANNELS& rec = records_[first + i];
        auto& icon = rec.iconView;
        if (!icon) continue;
        icon->setFrame({0, 0, double(rec.iconViewImgWidth - smaller), double(rec.iconViewImgHeight - smaller)});
        icon->setCenter(decode::statusIconCenter(mode, false, R, i));
    }
}
