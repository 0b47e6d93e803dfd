// A tile's touches: the record-select mark starts and stops recording, the remove mark asks
// whether to remove the channel, the tablet's audio mark moves the audio, and a tap on a tile of
// a paged split layout shows its channel alone. Other touches go on to the live view (tiles on
// the paged strip) or up the tile's responder chain.
#include "compat/Log.h"
#include "decode/view/TileTouchRules.h"
#include "decode/view/VideoDisplayView.h"
#include "decode/view/VideoView.h"
#include "kit/AlertController.h"
#include "kit/Localized.h"

namespace decode {

namespace {

enum Phase { kBegan, kMoved, kEnded };

constexpr int kRemoveAlertId = 304;
constexpr int kMaximumRecordingChannels = 16;

}  // namespace

// While one of these icons shows, the tile acts on the touch itself. passOn asks here first, so
// the moves and the end of such a touch stay in the tile too, as its beginning did in
// touchesBegan.
bool VideoDisplayView::keepsTouches() const {
    return iconStatus_ == kIconAudio || iconStatus_ == kIconRecordSelect || iconStatus_ == kIconRemove;
}

void VideoDisplayView::passOn(int phase, const kit::TouchSet& touches, const kit::Event& event) {
    if (keepsTouches()) return;
    auto live = parent_->liveView();
    kit::Responder* to = live && live->bScrollBack() ? live->touchResponder() : nullptr;
    if (to) {
        if (phase == kBegan) to->touchesBegan(touches, event);
        else if (phase == kMoved) to->touchesMoved(touches, event);
        else to->touchesEnded(touches, event);
        return;
    }
    if (phase == kBegan) kit::View::touchesBegan(touches, event);
    else if (phase == kMoved) kit::View::touchesMoved(touches, event);
    else kit::View::touchesEnded(touches, event);
}

void VideoDisplayView::touchesBegan(const kit::TouchSet& touches, const kit::Event& event) {
    // Cleared before anything can return, so a tap armed by an earlier touch that never reached
    // touchesEnded can't complete with this one.
    bDvrCmdBegin_ = false;
    switch (iconStatus_) {
    case kIconAudio: touchPadAudio(); return;
    case kIconRecordSelect: touchRecordSelect(touches); return;
    case kIconRemove: touchRemove(touches); return;
    default: break;
    }
    auto live = parent_->liveView();
    bool pagedSplit = live && live->bScrollBack() && parent_->displayMode != 1;
    bool canShow = false;
    if (live && pagedSplit && touches.size() == 1) {
        TileVideoInput in;
        in.index = grpIndex;
        in.channel = grpIndex + 1;
        in.osdStatus = record().osdStatus;
        // Keeps the entry alive while in.entry, a plain pointer, is in use; both end with this
        // block.
        auto shown = tileEntry(*live);
        in.entry = shown.get();
        in.multiView = !in.entry && live->hasCurMultiItem();
        if (in.entry) {
            in.state = live->liveState(in.entry->loginCH - 1);
        } else if ((in.sub = live->multiSubItem(grpIndex))) {
            // Only a sub-item on a device with isDVRServer 1 brings its own state and channel: at
            // grpIndex 5 the channel is 6 by default, but 3 when subCH is 3. Other sub-items keep
            // 6 and the state that was there.
            if (in.sub->device && in.sub->device->isDVRServer == 1) {
                in.state = live->liveState(in.sub->refCH - 1);
                in.channel = in.sub->subCH;
            }
        }
        canShow = tileCanShowVideo(in);
    }
    switch (tileTouchRoute(iconStatus_, pagedSplit, int(touches.size()), canShow, parent_->bShowRemoveMode,
                           bSkipRemove)) {
    case TouchRoute::KeepAndArmTap:
        // Measured in the tile's own coordinates, as the end point is in touchesEnded, so the two
        // can be subtracted.
        touchBeginPt_ = touches.front()->location(this);
        bDvrCmdBegin_ = true;
        return;
    case TouchRoute::Keep:
    case TouchRoute::Ignore: return;
    case TouchRoute::PassOn: passOn(kBegan, touches, event); return;
    }
}

void VideoDisplayView::touchesMoved(const kit::TouchSet& touches, const kit::Event& event) {
    passOn(kMoved, touches, event);
}

// An armed one-finger touch that ends near its start sends the device command and goes no further,
// even when the live view is gone. Any other end disarms the tap and is passed on.
void VideoDisplayView::touchesEnded(const kit::TouchSet& touches, const kit::Event& event) {
    if (bDvrCmdBegin_ && touches.size() == 1 && isTapToSingleView(touchBeginPt_, touches.front()->location(this))) {
        bDvrCmdBegin_ = false;
        if (auto live = parent_->liveView()) live->sendDeviceCommand(2, grpIndex, 1, true, false, false);
        return;
    }
    bDvrCmdBegin_ = false;
    passOn(kEnded, touches, event);
}

void VideoDisplayView::touchRecordSelect(const kit::TouchSet&) {
    auto live = parent_->liveView();
    if (!live) return;
    if (live->recordCount() >= kMaximumRecordingChannels) {
        auto alert = std::make_shared<kit::AlertController>(
            "", kit::localized("It exceeds maximum of record channel number!"), kit::AlertController::Style::Alert);
        alert->addAction(kit::AlertAction::create(kit::localized("OK"), kit::AlertAction::Style::Default,
                                                  [](kit::AlertAction&) {}));
        live->presentViewController(alert, true);
        return;
    }
    if (!parent_->bShowSelectMode) return;
    _tagVIDEOCHANNELS& rec = record();
    auto pad = parent_->padTile();
    // The record itself says which way the touch switches: a running recording is stopped, through
    // the tablet tile when there is one, and an idle channel must pass mayStartRecording first.
    if (rec.record) {
        if (pad) pad->stopRecord(grpIndex);
        else live->stopRecord(grpIndex);
        if (iconView_) iconView_->setImage(kit::Image::named("live_record"));
        return;
    }
    RecordSelectInput in;
    in.isPad = pad != nullptr;
    in.padCantRecord = pad && pad->cantRecord(grpIndex);
    in.channel = grpIndex + 1;
    in.osdStatus = rec.osdStatus;
    in.streamFmt = rec.streamFmt;
    in.h265HardwareDecode = parent_->environment().isSupportH265HWDecode;
    auto shown = live->curAddrItem();
    in.entry = shown.get();
    in.multiView = !in.entry && live->hasCurMultiItem();
    if (in.entry) {
        // loginCH and refCH count from 1, liveState from 0: loginCH 3 reads state 2.
        in.state = live->liveState(in.entry->loginCH - 1);
    } else if ((in.sub = live->multiSubItem(grpIndex))) {
        in.state = live->liveState(in.sub->refCH - 1);
        in.channel = in.sub->subCH;
    }
    if (!mayStartRecording(in)) return;
    live->startRecord(grpIndex);
    // The image setIconView chooses for a channel that is recording, so the mark looks the same if
    // it is built anew.
    if (iconView_) iconView_->setImage(kit::Image::named("live_record_r"));
}

void VideoDisplayView::touchRemove(const kit::TouchSet& touches) {
    auto live = parent_->liveView();
    if (!live || !iconView_ || touches.empty()) return;
    // setIconView puts this icon in the parent area, not in the tile, so the touch is measured in
    // the icon's superview, where its frame is expressed. A touch beside the icon does nothing.
    kit::View* holder = iconView_->superview();
    if (!holder) return;
    kit::Point p = touches.front()->location(holder);
    if (!iconView_->frame().contains(p)) return;
    // Set before the question appears: the buttons hand back only the alert id and the answer, not
    // the channel.
    live->setWifiNVREditChannel(grpIndex + 1);
    auto alert = std::make_shared<kit::AlertController>(
        "", kit::localized("Are you sure you want to remove the device?"), kit::AlertController::Style::Alert);
    // The alert's actions hold the live view weakly, so an open alert does not keep it alive
    // through them; once it is gone, a button does nothing.
    std::weak_ptr<VideoViewControllerLink> weak = live;
    alert->addAction(kit::AlertAction::create(kit::localized("Yes"), kit::AlertAction::Style::Default,
                                              [weak](kit::AlertAction&) {
                                                  if (auto l = weak.lock()) l->handleAlertClick(kRemoveAlertId, false);
                                              }));
    alert->addAction(kit::AlertAction::create(kit::localized("No"), kit::AlertAction::Style::Cancel,
                                              [weak](kit::AlertAction&) {
                                                  if (auto l = weak.lock()) l->handleAlertClick(kRemoveAlertId, true);
                                              }));
    live->presentViewController(alert, true);
}

void VideoDisplayView::touchPadAudio() {
    auto pad = parent_->padTile();
    auto live = parent_->liveView();
    if (!pad || !live) return;
    // The tile's audio has two parts: the channel chosen on the tablet tile, and the tablet tile
    // the live view holds as its audio view. padAudioTouch decides from both.
    bool active = pad->audioActiveCH() == grpIndex + 1;
    bool holds = live->getAudioView() == pad;
    switch (padAudioTouch(active, holds)) {
    case PadAudioTouch::ReleaseAudio:
        pad->setAudioActiveCH(0);
        live->setAudioView(nullptr);
        break;
    case PadAudioTouch::TakeAudioView: live->setAudioView(pad); break;
    case PadAudioTouch::TakeAudioAndSelectChannel:
        if (!holds) live->setAudioView(pad);
        live->audioCHCommand(grpIndex + 1, true);
        pad->relayGroupAudioPos();
        break;
    }
    pad->switchAudioSelectMode();
}

}  // namespace decode
