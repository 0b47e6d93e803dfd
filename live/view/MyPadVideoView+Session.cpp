// The tile's session: title and icon overlay, view statuses, live-client events, login,
// relogin, logout and timers.
//
// The event handler runs on the live client's event thread: it writes the entry's flags and the
// view status there (statuses 2, 3, 5 and 7 under the live view's lockThreadSync, which the
// frame path reads them under) and posts every UI step; nothing there waits for the main thread.
#include <chrono>

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "kit/Timer.h"
#include "live/client/live_client.h"
#include "live/view/FrameRules.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadSessionRules.h"

// The rules' names, short; the alias is this file's own (sources may share a unity batch).
namespace pad_rules = liveview::pad;

namespace {

constexpr kit::Color kPadTileBackground = kit::Color::rgb255(31, 31, 31);
constexpr double kPadDimmedAlpha = 0.4;
// Timer 1 runs this long after a failed login; when it fires, resetStatusTimer drops the entry and
// frees the tile.
constexpr auto kPadIconTimer = std::chrono::seconds(5);
constexpr unsigned kPadAllAutoresizing = 63;

bool isJpegStreamEntry(const AddrItem& item) { return server_is_jpeg_stream(item.webServerID) != 0; }

// The first result stored wins: the exchange succeeds only while the value is still 0, so a code
// another thread put there in the meantime is kept. With -2 already stored, a call with 5 changes
// nothing.
void setIfStillZero(std::atomic<int32_t>& value, int32_t to) {
    int32_t expected = 0;
    value.compare_exchange_strong(expected, to);
}

struct PadIconLook {
    const char* image;
    double size;
};

}  // namespace

// ---------------------------------------------------------------------------------- set-up

void MyPadVideoView::setUpTile() {
    setMultipleTouchEnabled(false);
    setBackgroundColor(kPadTileBackground);
    setBorder(0.5, kit::Color::lightGray());
    setClipsToBounds(true);
    setContentsGravity(kit::ContentMode::ScaleToFill);
    setAutoresizingMask(kPadAllAutoresizing);
    bFirstViewModeHandle = true;
    bScaleModeEnable = false;
    displayCHMask = 1;
    setSize(bounds().size);
}

// In a const method weak_from_this() gives a pointer to const, hence the cast. If no shared_ptr
// owns the tile any more, lock() gives null and the result is an empty weak pointer, so callbacks
// that lock it simply do nothing.
std::weak_ptr<MyPadVideoView> MyPadVideoView::weakSelf() const {
    auto self = std::const_pointer_cast<kit::View>(weak_from_this().lock());
    return std::static_pointer_cast<MyPadVideoView>(self);
}

// An event's step belongs to the session it came from: a tile given another entry by then
// (logged out and reused) does not take it.
void MyPadVideoView::postToSelf(void (MyPadVideoView::*step)()) {
    // The entry is noted on the calling thread and compared on the main one. Both tile and entry
    // are held weakly, so a queued step keeps neither alive; once the entry is gone, entry.lock()
    // is null and the comparison drops the step.
    std::weak_ptr<AddrItem> entry = pCurItem();
    kit::RunLoop::main().post([weak = weakSelf(), step, entry] {
        auto self = weak.lock();
        if (!self) return;
        auto item = self->pCurItem();
        if (!item || item != entry.lock()) return;
        ((*self).*step)();
    });
}

// Without a live view there is no lock to take, and the status is written directly.
void MyPadVideoView::setStatusLocked(int status) {
    auto live = padLive();
    if (!live) {
        setIViewStatus(status);
        return;
    }
    std::lock_guard guard(live->padLockThreadSync());
    setIViewStatus(status);
}

// A true result also proves that wall() is not null, which handleReloginMessage relies on when it
// uses the wall without a test of its own.
bool MyPadVideoView::shownAlone() const {
    auto* w = wall();
    return w && w->getCurrLevel() == 1 && w->getSingleView().get() == this;
}

void MyPadVideoView::setSnapshotFlags() {
    for (int i = 0; i < decode::kVideoChannelCount; ++i) subCH[i].snapshotFlag = 1;
}

// ---------------------------------------------------------------------------------- title

void MyPadVideoView::initLabel(int index) {
    // splitIndex follows the tile's place on the grid and is swapped when tiles are dragged over
    // each other; that exchange leaves initIndex as it is set here.
    splitIndex = index;
    initIndex = static_cast<uint8_t>(index);
    if (titleLabel_) titleLabel_->removeFromSuperview();
    titleLabel_ = std::make_shared<kit::Label>(kit::Rect{5, 2, bounds().size.width - 10, 20});
    titleLabel_->setTextColor(kit::Color::gray(0.8));
    titleLabel_->setTextAlignment(kit::TextAlignment::Left);
    titleLabel_->setText("");
    auto* w = wall();
    // Without a wall there is no title flag to ask, and the label stays visible.
    titleLabel_->setHidden(w && !w->getTitleShowFlag());
    addSubview(titleLabel_);
}

void MyPadVideoView::updateTitle() {
    if (!titleLabel_) return;
    const int status = iViewStatus();
    auto item = pCurItem();
    // The test is a range, so it depends on the numeric order of the status constants: a new
    // status placed between these two would show the name as well. Outside the range, or without
    // an entry, the label is emptied but kept.
    if (item && status >= pad_rules::kLoggingIn && status <= pad_rules::kLiveHidden) {
        titleLabel_->setTextAlignment(kit::TextAlignment::Center);
        titleLabel_->setText(item->name());
    } else {
        titleLabel_->setTextAlignment(kit::TextAlignment::Left);
        titleLabel_->setText("");
    }
    titleLabel_->setFrame({5, 2, bounds().size.width - 10, 20});
}

void MyPadVideoView::showTitle(bool show) {
    if (!titleLabel_) return;
    titleLabel_->setHidden(!show);
    if (show) bringSubviewToFront(titleLabel_.get());
}

// The overlays are hidden, not removed, so that reLayoutSubViews can bring them back at the tile's
// final size. A drag passes false and keeps the title visible. The shell's audio button is touched
// only when this tile is the wall's audio tile.
void MyPadVideoView::hideSubViewsForAnimation(bool hideTitle) {
    if (hideTitle && titleLabel_) titleLabel_->setHidden(true);
    if (auto* w = wall(); w && w->getAudioView().get() == this)
        if (auto* shell = w->shell(); shell && shell->audioBtn()) shell->audioBtn()->setHidden(true);
    if (iconView_) iconView_->setHidden(true);
    if (imgRecStatus_) imgRecStatus_->setHidden(true);
    for (int i = 0; i < decode::kVideoChannelCount; ++i)
        if (auto* icon = statusIcon(i)) icon->setHidden(true);
}

void MyPadVideoView::reLayoutSubViews() {
    calcGroupLayerSize(false, true);
    if (titleLabel_) {
        titleLabel_->setFrame({5, 2, bounds().size.width - 10, 20});
        showTitle(true);
    }
    if (iconView_ && !isHidden()) {
        const kit::Rect f = frame();
        // The centre must be in the coordinates of whichever view holds the icon. For a tile at
        // (300, 200) of size 400 x 300 that is (200, 150) inside the tile, but (500, 350) in the
        // tile's parent.
        if (iconView_->superview() == this) iconView_->setCenter({f.size.width / 2, f.size.height / 2});
        else iconView_->setCenter({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
        iconView_->setHidden(false);
    }
    if (bDisplayRecIcon && imgRecStatus_) {
        // 14 points in from the lower right corner of the picture (one picture) or of the tile.
        const kit::Rect r = displayMode == 1 ? getCurrentRect(1) : bounds();
        imgRecStatus_->setCenter({r.origin.x + r.size.width - 14, r.origin.y + r.size.height - 14});
        imgRecStatus_->setHidden(false);
        bringSubviewToFront(imgRecStatus_.get());
    }
    udpateGroupIconPos();
}

// ---------------------------------------------------------------------------------- icon

void MyPadVideoView::setIconView(uint8_t code) {
    // Starting from a full reset lifts the old dimming too, so the next test decides afresh: a
    // failure icon after a dimmed one leaves the tile at full strength.
    resetIconView(false);
    if (code != pad_rules::kIconFail && !bLayerTransparent_) {
        setAlpha(kPadDimmedAlpha);
        bLayerTransparent_ = true;
    }
    PadIconLook look{nullptr, 0};
    switch (code) {
    case pad_rules::kIconFail: look = {"video_fail", 32}; break;
    case pad_rules::kIconAudio: {
        auto* w = wall();
        const bool heard = w && w->getAudioView().get() == this;
        look = {heard ? "pad_audio_on" : "pad_audio_off", 60};
        break;
    }
    case pad_rules::kIconDelete: look = {"pad_delete", 32}; break;
    case pad_rules::kIconReload: look = {"pad_playback_reload", 60}; break;
    case pad_rules::kIconAddCamera: look = {"ic_add_nvr_ch", 32}; break;
    default: return;
    }
    iconView_ = std::make_shared<kit::ImageView>(kit::Image::named(look.image));
    if (code == pad_rules::kIconFail) iconView_->setTintColor(kit::Color::white());
    iconView_->setFrame({0, 0, look.size, look.size});
    // Over the tile but not in it: the dimming of the tile leaves the icon at full strength.
    const kit::Rect f = frame();
    iconView_->setCenter({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    if (auto* parent = superview()) parent->addSubview(iconView_);
    else {
        iconView_->setCenter({f.size.width / 2, f.size.height / 2});
        addSubview(iconView_);
    }
    iconStatus = code;
    // The icon normally sits in the tile's parent, so hiding the tile does not hide it; it has to
    // be hidden separately.
    if (isHidden()) iconView_->setHidden(true);
}

// With keepDimming the icon goes but the tile stays dimmed, as when a tap starts a new login and
// the spinner takes the icon's place. bLayerTransparent_ stays set then, so a later call with
// false still restores the full alpha.
void MyPadVideoView::resetIconView(bool keepDimming) {
    if (iconView_) {
        iconView_->removeFromSuperview();
        iconView_.reset();
    }
    if (!keepDimming && bLayerTransparent_) {
        setAlpha(1);
        bLayerTransparent_ = false;
    }
    iconStatus = pad_rules::kIconNone;
    if (bInitGroupView) updateGroupIcon(false);
}

void MyPadVideoView::handleHideStatus() {
    // iconStatus is left alone, so the tile still knows which icon it has, and reLayoutSubViews
    // can show the same view again.
    if (iconStatus != pad_rules::kIconNone && iconView_ && !iconView_->isHidden()) iconView_->setHidden(true);
}

void MyPadVideoView::switchLogoutMode(bool on) {
    // The delete icon replaced whatever was there, so leaving the mode has to rebuild the icon
    // from the status: a lost tile gets its reload icon back, others get none. In the other
    // direction, the relogin handlers leave a delete icon in place while the mode lasts.
    if (on) setIconView(pad_rules::kIconDelete);
    else if (iViewStatus() == pad_rules::kLost) setIconView(pad_rules::kIconReload);
    else resetIconView(false);
}

// The result tells whether the tile now offers itself as an audio choice; a tile without audio
// keeps its look and answers false.
bool MyPadVideoView::switchAudioMode(bool on) {
    if (!on) {
        resetIconView(false);
        return false;
    }
    if (!isAudioEnable) return false;
    setIconView(pad_rules::kIconAudio);
    return true;
}

// ---------------------------------------------------------------------------------- status

void MyPadVideoView::resetStatus() {
    // The status is set before the title is updated, because updateTitle reads it and clears the
    // name for a free tile.
    setIViewStatus(pad_rules::kFree);
    updateTitle();
    resetIconView(false);
    // From here the tile no longer holds its entry. Callers that need it afterwards, such as
    // handleLogoutEnd and resetStatusTimer, take their own pointer before calling.
    setPCurItem(nullptr);
    for (auto* flag : {&isPTZFunctionPermit, &isPTZOtherPermit, &isSupportStreamPath, &isRecordEnable, &isCutEnable,
                       &isChannelEnable, &isAudioEnable, &isSpeakerEnable, &isAudioNewMode, &isSettingEnable,
                       &isIVSEnable, &isPlaybackEnable, &isScenarioEnable, &isZoomEnable, &isHAEnable, &isFaceEnable,
                       &isLRPEnable, &isSkipAudioCHStatus, &isSkipEPTZStatus, &isFreeForPause, &isOwnQuatoAccount,
                       &isFormatNoSupport})
        flag->store(false);
    isAudioOn = true;
    presetSetType = 0;
    nattRetCode = 0;
    currentRemainingTime = 0;
    currentRemainingQuota = 0;
    displayRemainingTime = 0;
    lastUpdateTime = 0;
    // With the flag cleared, initDisplayMode will lay the tile out again for the next entry
    // instead of returning at once.
    setBLayoutReady(false);
    setPushCH(0);
    iFrameRate = iDispFrameRate = 0;
    bFirstViewModeHandle = true;
    bScaleModeEnable = false;
    recordMode = 0;
    displayCHMask = 0;
    audioCHMask = 0;
    recordCHMask = 0;
    // This lets handleLoginOK do its one-time work again for the next session.
    bInitStatus = false;
    bTestRelogin = false;
    bShowFirstImage = false;
    bBufferReady = 1;
    bAudioSelectMode_ = false;
    setAudioCHStr({});
    // The wall must not go on treating a freed tile as its audio tile; another tile's claim is
    // left untouched.
    if (auto* w = wall(); w && w->getAudioView().get() == this) w->setAudioView(nullptr);
    displayMode = 1;
}

void MyPadVideoView::updateViewStatusFlagWithLoginOK() {
    setStatusLocked(bHiddenFlag ? pad_rules::kLiveHidden : pad_rules::kLive);
}

bool MyPadVideoView::logoutValid() const {
    auto item = pCurItem();
    // False without an entry. doLogoutAction uses the entry without a null test on the strength of
    // this check.
    return item && pad_rules::logoutValid(iViewStatus(), isJpegStreamEntry(*item));
}

// ---------------------------------------------------------------------------------- events

void MyPadVideoView::updateLiveStatus(int code, void* data) {
    auto item = pCurItem();
    if (!item) return;
    // All the state the decision needs is gathered into one input, and the decision comes back as
    // one outcome that is applied below. This keeps the rules apart from the tile; a new condition
    // needs a field here as well as a rule there.
    pad_rules::EventInput in;
    in.code = code;
    // What data points to depends on the code: a 32-bit integer for -1, an av_option_record for
    // -3. For other codes the pointer is not read, and with a null pointer hasData is not set.
    if (data && code == -1) {
        in.data = *static_cast<const int32_t*>(data);
        in.hasData = true;
    } else if (data && code == -3) {
        in.data = static_cast<const av_option_record*>(data)->audio_code;
        in.hasData = true;
    }
    in.status = iViewStatus();
    in.hidden = bHiddenFlag;
    in.testRelogin = bTestRelogin;
    in.nattRetCode = nattRetCode;
    in.remainingTime = currentRemainingTime;
    in.jpegStream = isJpegStreamEntry(*item);
    in.lite = item->webServerID == liveview::kLiteServerId;
    in.deviceKind = item->deviceKind;
    in.connectMethod = item->connectMethod;
    in.nattUsingMethod = item->nattUsingMethod;
    in.rtspProtocol = item->rtspProtocol;
    in.rtspHandShakeRet = item->rtspHandShakeRet;
    in.postTunnelRet = item->postTunnelRet;
    in.supportAudioMute = item->supportAudioMute == 1;
    in.avOption = item->avOption;
    const pad_rules::EventOutcome out = pad_rules::eventOutcome(in);
    if (!out.handled) return;
    vm_log("%s: updateLiveStatus %d (status %d)", item->name().c_str(), code, in.status);

    if (out.clearTestRelogin) bTestRelogin = false;
    // The status first: frames that follow the handshake's report must see it.
    if (out.status) {
        if (out.statusUnderLock) setStatusLocked(*out.status);
        else setIViewStatus(*out.status);
    }
    if (out.networkRet) item->iNetworkRet = *out.networkRet;
    if (out.postTunnel) item->postTunnelRet = *out.postTunnel;
    // These two fill in a result only where none is stored yet, so a more specific code recorded
    // earlier is not overwritten by this event.
    if (out.postTunnelIfZero) setIfStillZero(item->postTunnelRet, *out.postTunnelIfZero);
    if (out.handShakeIfZero) setIfStillZero(item->rtspHandShakeRet, *out.handShakeIfZero);
    if (out.getTunnel) item->getTunnelRet = static_cast<int8_t>(*out.getTunnel);
    if (out.loginState) item->loginState = static_cast<uint8_t>(*out.loginState);
    if (out.avOption) item->avOption = static_cast<uint8_t>(*out.avOption);
    if (out.audioOff) isAudioOn = false;

    // The step is posted last, after the status and the entry's fields are written, so the handler
    // on the main thread finds them in place.
    switch (out.step) {
    case pad_rules::EventStep::None: break;
    case pad_rules::EventStep::LoginOK: postToSelf(&MyPadVideoView::handleLoginOK); break;
    case pad_rules::EventStep::ReloginMessage: postToSelf(&MyPadVideoView::handleReloginMessage); break;
    case pad_rules::EventStep::LogoutEnd: postToSelf(&MyPadVideoView::handleLogoutEnd); break;
    case pad_rules::EventStep::ReloginForLite: postToSelf(&MyPadVideoView::handleReloginForKorvelLite); break;
    }
}

// ---------------------------------------------------------------------------------- login

void MyPadVideoView::initLogin(const std::shared_ptr<AddrItem>& item) {
    if (!item) return;
    // A failed tile still has its icon and timer 1 running. Left alone, that timer would fire
    // during the new login and resetStatusTimer would drop the new entry.
    if (iViewStatus() == pad_rules::kLoginFailed) {
        resetStatus();
        closeTimer(1);
    }
    // A lifetime of the tile's earlier session does not end this one.
    closeTimer(2);
    // Status and entry are both set before updateTitle, which needs the two together to show the
    // name.
    setIViewStatus(pad_rules::kLoggingIn);
    setPCurItem(item);
    updateTitle();
    // For such an entry the layout is worked out now from what the entry already holds, without
    // waiting for a login result. That marks the layout ready, so a later initDisplayMode call
    // changes nothing until resetLayout or resetStatus clears the mark.
    if (item->bSkipCGILogin == 1) {
        pad_rules::SkipCGIEntry e;
        e.recorder = item->isDVRServer == 1;
        e.webServerID = item->webServerID;
        e.channels = item->videoSupportCH;
        e.productShortName = item->wProductShortName;
        e.indepLogin = item->indepLogin == 1;
        initDisplayMode(pad_rules::skipCGIDisplayMode(e));
    }
    showMyActivityIndicator(true);
}

void MyPadVideoView::initDisplayMode(int mode) {
    if (bLayoutReady()) return;
    auto item = pCurItem();
    if (!item) return;
    setBLayoutReady(true);
    // The entry as the login left it (channel count, kind).
    setPCurItem(item);
    // A mode of -1 means to use the entry's own isLoginMode. The value 2 gives a split tile with
    // several channels; any other value gives one picture.
    const int chosen = mode == -1 ? item->isLoginMode.load() : mode;
    if (chosen != 2) {
        displayMode = 1;
        subCH[0].status = 1;
        // A saved preview stands in until live pictures arrive, but only for an entry that is not
        // a recorder. An empty file name means there is none to show.
        if (item->isDVRServer != 1 && env_.validImageFile) {
            const std::string file = env_.validImageFile(item->uuid(), 0);
            if (!file.empty()) {
                const std::string path = (env_.appPreviewTempPath / "preview" / file).string();
                ShowJpegView(&path);
            }
        }
        return;
    }
    const pad_rules::Split split = pad_rules::splitForChannels(item->videoSupportCH);
    displayMode = split.cells;
    displayCHMask = split.mask;
    UpdateSubLayer(padEntry());
    // Bit i of the mask stands for channel i. With 4 cells and mask 0b0111, channels 0 to 2 get
    // status 1 and the fourth cell stays without a channel. The shift binds tighter than the &, so
    // the test needs no brackets.
    for (int i = 0; i < split.cells; ++i)
        if (split.mask >> i & 1) subCH[i].status = 1;
    if (bInitGroupView && titleLabel_) bringSubviewToFront(titleLabel_.get());
}

void MyPadVideoView::resetLayout() {
    // Without a layout there is nothing to undo. Clearing the flag afterwards is what allows
    // initDisplayMode to run again.
    if (!bLayoutReady()) return;
    ResetCALayers();
    setBLayoutReady(false);
    for (int i = 0; i < decode::kVideoChannelCount; ++i) subCH[i].status = 0;
}

void MyPadVideoView::handleLoginOK() {
    auto item = pCurItem();
    if (!item) return;
    auto* w = wall();
    auto* shell = w ? w->shell() : nullptr;
    // bInitStatus lets the rest run once per session, so a repeated login event stops here.
    // Playback mode and an entry marked for deletion also stop it, and they leave the flag unset.
    if ((shell && shell->playMode()) || item->deleteFlag == 1 || bInitStatus) return;
    bInitStatus = true;
    if (w) w->updateUIForLoginStatusChanged();
    if (item->avOption == 3 || item->supportAudioMute == 1) {
        isAudioEnable = true;
        if (item->isLoginMode == 2) isAudioNewMode = true;
        if (w) w->updateUIForAudioStatusChanged(false);
    }
    updateInfoFromCGIData();
    auto info = item->pLoginStruct();
    if (info && info->playback == 1) return;
    auto live = padLive();
    if (item->avOption == 1 && item->supportAudioMute == 1 && live)
        live->setLiveParameter(item->loginCH, {{"audio_ch", "0"}});
    // For the lite server a stream path of 3 is replaced by 2 and the entry is written back at
    // once, so the stored entry agrees with the one in use.
    if (item->webServerID == liveview::kLiteServerId && item->streamPath == 3) {
        item->streamPath = 2;
        if (live) live->writePadEntry(item, 6);
    }
}

void MyPadVideoView::handleLoginFail() {
    // Only the first failure changes the screen and gives the channel number back. A repeated
    // report finds the status already set and merely restarts the timer, so the icon stays for a
    // full five seconds after the last one.
    if (iViewStatus() != pad_rules::kLoginFailed) {
        setIViewStatus(pad_rules::kLoginFailed);
        showMyActivityIndicator(false);
        setIconView(pad_rules::kIconFail);
        if (bInitGroupView) clearGroupResource();
        else setContents({});
        if (auto* w = wall()) {
            w->updateUIForLoginStatusChanged();
            if (auto item = pCurItem()) w->reBackChannelNo(item->loginCH);
        }
    }
    resetTimer(1);
}

// ---------------------------------------------------------------------------------- logout

void MyPadVideoView::doLogoutAction() {
    // Outgoing audio is ended before the validity check, so it stops even when the tile itself has
    // nothing to log out.
    if (auto area = liveView(); area && area->audioOutMode()) {
        cancelAudioOut();
        area->speakerCommand();
    }
    if (!logoutValid()) return;
    auto item = pCurItem();
    auto live = padLive();
    // Clearing this makes handleLogoutEnd finish the session; left set, it would start a new login
    // instead.
    item->bNeedFullRelogin = false;
    if (item->bLoginUpdateDB && live) live->writePadEntry(item, 4);
    // A JPEG stream is stopped through its own controller and not through liveLogout, so the end
    // of the logout is run directly.
    if (isJpegStreamEntry(*item)) {
        if (jpegStreamController) {
            jpegStreamController->Stop();
            jpegStreamController.reset();
        }
        handleLogoutEnd();
        return;
    }
    // A live session ends in two stages: the live client is asked to log out here, and
    // handleLogoutEnd runs later from its event. In other states the cleanup is done at once.
    const int status = iViewStatus();
    if (status == pad_rules::kLive || status == pad_rules::kLiveHidden) {
        logoutForRelogin(pad_rules::kLoggingOut);
        return;
    }
    handleLogoutEnd();
}

// Spinner on, `status` (5 or 7) set where the frame path reads it, and the session ended; its
// logout-end event goes on from there.
void MyPadVideoView::logoutForRelogin(int status) {
    showMyActivityIndicator(true);
    // The status must be in place before liveLogout, because updateLiveStatus judges the resulting
    // event by it: 5 and 7 let the same event lead to different next steps.
    setStatusLocked(status);
    auto item = pCurItem();
    if (auto live = padLive(); live && item) live->liveLogout(item->loginCH, 0);
}

void MyPadVideoView::handleLogoutEnd() {
    auto item = pCurItem();
    auto live = padLive();
    auto* w = wall();
    // Here the logout was only the first half of a full relogin. The tile keeps its entry, and
    // status and entry are put back to the logging-in state before the login thread starts, so the
    // cleanup below must be skipped.
    if (item && item->bNeedFullRelogin) {
        setIViewStatus(pad_rules::kLoggingIn);
        item->loginState = 1;
        item->iNetworkRet = 1;
        item->bSkipCGILogin = 0;
        item->bLoginUpdateDB = 1;
        if (live) live->startPadLoginThread(weakSelf().lock());
        return;
    }
    vm_log("handleLogoutEnd: closeNATTConnection");
    if (item && live && live->padHost()) {
        live->padHost()->closeNATTConnection(item);
        if (item->isTimeStampControl) live->padHost()->unAttachPacer(item->loginCH);
    }
    showMyActivityIndicator(false);
    if (bInitGroupView) clearGroupResource();
    else setContents({});
    setBackgroundColor(kPadTileBackground);
    if (item) {
        item->loginState = 0;
        if (w) w->reBackChannelNo(item->loginCH);
    }
    closeTimer(2);
    // The order matters: the channel number goes back while the entry is at hand, timer 2 is
    // closed so it cannot end a later session, and the wall is updated only after the reset, when
    // it sees a free tile. The local pointer keeps the entry available for the removal at the end.
    resetStatus();
    freeLiveResource();
    closeScaleMode();
    stopAllRecord();
    ResetContextForPad();
    auto* shell = w ? w->shell() : nullptr;
    if (w && !(shell && shell->playMode())) {
        w->updateUIForLoginStatusChanged();
        w->updateUIForAudioStatusChanged(true);
    }
    if (item && item->deleteFlag == 1 && live) live->removeDeletedPadEntry(item);
}

void MyPadVideoView::testForRelogin() {
    auto item = pCurItem();
    auto live = padLive();
    if (!item || !live) return;
    // The flag is raised before the logout, since the event that follows is handled on another
    // thread and passes the flag to the rules.
    bTestRelogin = true;
    live->liveLogout(item->loginCH, 0);
}

// ---------------------------------------------------------------------------------- relogin

void MyPadVideoView::handleReloginMessage() {
    if (auto area = liveView(); area && area->audioOutMode()) {
        cancelAudioOut();
        area->speakerCommand();
    }
    auto item = pCurItem();
    auto live = padLive();
    if (shownAlone()) {
        if (live) live->closePadTileScreens(true);
        closeScaleMode();
        if (getAudioSelectMode()) switchAudioSelectMode();
        if (auto* panel = wall()->livePanelForPad(); panel && panel->recSelectMode()) panel->closeRecSelect();
    }
    // A JPEG stream entry keeps its spinner and icon as they are. For others the NAT connection is
    // closed and the reload icon offered, unless logout mode is showing its delete icon.
    if (!item || !isJpegStreamEntry(*item)) {
        showMyActivityIndicator(false);
        if (item && live && live->padHost()) live->padHost()->closeNATTConnection(item);
        if (iconStatus != pad_rules::kIconDelete) setIconView(pad_rules::kIconReload);
    }
    cancelAllRecord();
    resetBmpContext();
    ResetPtzDraw();
}

void MyPadVideoView::handleOkRelogin() {
    auto item = pCurItem();
    auto* w = wall();
    auto* shell = w ? w->shell() : nullptr;
    // The shell may have gone to playback, or the entry been marked for deletion, while the
    // relogin was under way. The new session is then logged out again instead of being shown.
    if ((shell && shell->playMode()) || !item || item->deleteFlag == 1) {
        doLogoutAction();
        return;
    }
    if (shownAlone() && isZoomEnable) openScaleMode();
    // The parameter is sent again for the new session, except on the wall's current audio tile.
    if (item->supportAudioMute == 1 && !(w && w->getAudioView().get() == this))
        if (auto live = padLive()) live->setLiveParameter(item->loginCH, {{"audio_ch", "0"}});
    handleWiFiNVRIcon();
}

void MyPadVideoView::handleReloginFail() {
    showMyActivityIndicator(false);
    auto item = pCurItem();
    if (item) {
        if (iconStatus != pad_rules::kIconDelete) setIconView(pad_rules::kIconReload);
        setIViewStatus(pad_rules::kLost);
    }
    auto* w = wall();
    auto* shell = w ? w->shell() : nullptr;
    // This comes after the status is set to lost, so doLogoutAction does not take its live branch
    // and wait for a logout event, but finishes directly.
    if ((shell && shell->playMode()) || (item && item->deleteFlag == 1)) doLogoutAction();
}

bool MyPadVideoView::handleKorvelLiteResolution() {
    auto item = pCurItem();
    const int status = iViewStatus();
    // The result is true only when a logout for the change has begun. While channel 0 is
    // recording, or the tile is not live, the request is refused and nothing changes.
    if (!item || subCH[0].record == 1 || (status != pad_rules::kLive && status != pad_rules::kLiveHidden)) return false;
    auto info = item->pLoginStruct();
    if (!info) return false;
    // The buffer's size goes along so that the search for the end of the path stays inside the
    // array; a path without an end is reported and left alone.
    const pad_rules::LiteSwapResult swap = pad_rules::swapLiteStreamPath(info->login_path, sizeof info->login_path, item->streamPath);
    if (swap.kind == pad_rules::LiteSwap::Unterminated) {
        vm_log_warning("??? %s: stream path without an end; resolution kept", item->name().c_str());
        return false;
    }
    if (swap.kind == pad_rules::LiteSwap::NoMatch) return false;
    if (swap.kind == pad_rules::LiteSwap::Swapped) item->streamPath = static_cast<uint8_t>(swap.streamPath);
    // With this status, instead of kLoggingOut, the logout event can be told from that of an
    // ordinary logout and lead on to the new login.
    logoutForRelogin(pad_rules::kReloginPending);
    return true;
}

void MyPadVideoView::handleReloginForKorvelLite() {
    if (auto live = padLive()) live->reloginForPad(weakSelf().lock());
}

void MyPadVideoView::resetForRelogin() { resetBmpContext(); }

void MyPadVideoView::handleStreamFormatError() {
    auto item = pCurItem();
    // The alert comes first because the logout may drop the tile's entry, and with it the name
    // shown in the message.
    if (auto live = padLive())
        live->presentPadAlert(item ? item->name() : std::string(), kit::localized("The video format isn't supported!"));
    doLogoutAction();
}

// ---------------------------------------------------------------------------------- timers

void MyPadVideoView::createTimer(int kind) {
    auto weak = weakSelf();
    if (kind == 2) {
        // A running timer is not restarted; a caller that wants a new lifetime closes the old
        // timer first, as handleLifeTimeUpdated does.
        if (bLifeTimerRun_) return;
        auto item = pCurItem();
        auto live = padLive();
        int lifetime = 0;
        if (item && live)
            if (auto record = live->liveRecord(item->loginCH)) lifetime = record->lifeTime;
        // A missing record and a lifetime of zero or less both mean no limit, so no timer is made.
        if (lifetime <= 0) return;
        bLifeTimerRun_ = true;
        // Each start and each close raises the number. If a timer started as 3 is closed, the
        // count becomes 4, and a callback of the old timer that still arrives finds 3 != 4 and
        // does nothing, even if a new timer is running by then.
        const uint64_t gen = ++lifeTimerGen_;
        // The timer runs two seconds past the lifetime: 60 seconds give a timer of 62.
        lifeTimer_ = kit::Timer::scheduled(std::chrono::seconds(lifetime + 2), false, [weak, gen](kit::Timer&) {
            auto self = weak.lock();
            if (self && self->bLifeTimerRun_ && self->lifeTimerGen_ == gen) self->lifeTimer();
        });
    } else if (kind == 1) {
        if (bIconTimerRun_) return;
        bIconTimerRun_ = true;
        const uint64_t gen = ++iconTimerGen_;
        iconTimer_ = kit::Timer::scheduled(kPadIconTimer, false, [weak, gen](kit::Timer&) {
            auto self = weak.lock();
            if (self && self->bIconTimerRun_ && self->iconTimerGen_ == gen) self->resetStatusTimer();
        });
    }
}

void MyPadVideoView::closeTimer(int kind) {
    // This may be called with no timer running. The number still goes up, which is harmless
    // because createTimer takes a fresh one.
    auto close = [](std::shared_ptr<kit::Timer>& timer, bool& running, uint64_t& gen) {
        if (timer) timer->invalidate();
        timer.reset();
        running = false;
        ++gen;
    };
    if (kind == 1) close(iconTimer_, bIconTimerRun_, iconTimerGen_);
    else if (kind == 2) close(lifeTimer_, bLifeTimerRun_, lifeTimerGen_);
}

void MyPadVideoView::resetTimer(int kind) {
    if (kind != 1) return;
    closeTimer(1);
    createTimer(1);
}

bool MyPadVideoView::timerRunning(int kind) const {
    return kind == 1 ? bIconTimerRun_ : kind == 2 ? bLifeTimerRun_ : false;
}

void MyPadVideoView::handleLifeTimeUpdated() {
    closeTimer(2);
    createTimer(2);
}

void MyPadVideoView::lifeTimer() {
    bLifeTimerRun_ = false;
    lifeTimer_.reset();
    auto item = pCurItem();
    auto live = padLive();
    if (live) live->presentPadAlert(item ? item->name() : std::string(), kit::localized("Time is up!"));
    // When the tile is shown alone its open screens are closed first, and the logout waits for the
    // milliseconds that call returns. On the grid the delay is 0, but the logout still goes
    // through the main loop.
    const int delay = shownAlone() && live ? live->closePadTileScreens(false) : 0;
    kit::RunLoop::main().postDelayed(std::chrono::milliseconds(delay), [weak = weakSelf()] {
        if (auto self = weak.lock()) self->doLogoutAction();
    });
}

void MyPadVideoView::resetStatusTimer() {
    bIconTimerRun_ = false;
    iconTimer_.reset();
    // The pointer is taken before resetStatus clears it, since an entry marked for deletion still
    // has to be removed afterwards.
    auto item = pCurItem();
    resetStatus();
    if (item && item->deleteFlag == 1)
        if (auto live = padLive()) live->removeDeletedPadEntry(item);
}
