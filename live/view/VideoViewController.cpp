// The live view controller: construction, shared state, appearance, and the teardown when the
// user leaves live view or a tile drops.
#include "live/view/VideoViewController.h"
#include "live/view/PadLiveWall.h"

#include <cstring>
#include <ctime>
#include <tuple>
#include <unordered_map>

#include "app/AddrItem.h"
#include "app/ErrorTexts.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/decoder_lib.h"
#include "decode/view/VideoView.h"
#include "kit/AlertController.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Timer.h"
#include "live/controls/PTZPanelView.h"
#include "live/view/DeviceAudioOutput.h"
#include "live/view/ReloginSeam.h"

namespace {

// The stream callbacks get a token, not the view: a callback that comes after the view is gone
// finds no view for it instead of a dangling pointer.
std::mutex g_tokensLock;
std::unordered_map<void*, std::weak_ptr<VideoViewController>>& tokens() {
    static auto* map = new std::unordered_map<void*, std::weak_ptr<VideoViewController>>;
    return *map;
}
std::atomic<uintptr_t> g_nextToken{1};
void* g_currentToken = nullptr;  // under g_tokensLock

std::string nowText() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &tm);
    return text;
}

}  // namespace

VideoViewController::VideoViewController(std::shared_ptr<LiveViewHost> host, decode::_tagVIDEOCHANNELS* records)
    : host_(host ? std::move(host) : std::make_shared<LiveViewHost>()), records_(records) {
    session_ = dynamic_cast<liveview::LiveSessionHost*>(host_.get());
    token_ = reinterpret_cast<void*>(g_nextToken.fetch_add(1));
    audioOutput_ = std::make_shared<liveview::DeviceAudioOutput>();
    bScrollBack_ = !host_->isPad();
}

VideoViewController::~VideoViewController() {
    ownWall_.store(nullptr);
    vm_log("VideoViewController dealloc");
    {
        std::lock_guard guard(g_tokensLock);
        tokens().erase(token_);
    }
    stopTimers();
    invalidateTimer(haPoolingTimer, bHaPoolingTimerRun);
    invalidateTimer(fontPoolingTimer, bFontPoolingTimerRun);
    if (fontDeadline_) fontDeadline_->invalidate();
    closeAudioOutput();
    // What the 16 records own goes as a full reset releases it; then the block.
    resetLiveInfo(0);
}

std::shared_ptr<VideoViewController> VideoViewController::fromToken(void* token) {
    std::shared_ptr<VideoViewController> view;
    {
        std::lock_guard guard(g_tokensLock);
        auto it = tokens().find(token);
        if (it != tokens().end()) view = it->second.lock();
    }
    if (!view || kit::RunLoop::main().isCurrent()) return view;
    // A stream thread may hold the last reference when the screen lets the view go: the view
    // (and the pacer its host may own, whose thread is the caller) must end on the main thread.
    VideoViewController* raw = view.get();
    return std::shared_ptr<VideoViewController>(raw, [view = std::move(view)](VideoViewController*) mutable {
        if (view.use_count() == 1) kit::RunLoop::main().post([last = std::move(view)] {});
    });
}

std::shared_ptr<VideoViewController> VideoViewController::currentLiveView() {
    std::lock_guard guard(g_tokensLock);
    auto it = tokens().find(g_currentToken);
    return it == tokens().end() ? nullptr : it->second.lock();
}

live_callbacks VideoViewController::liveCallbacks(bool paced) const {
    {
        std::lock_guard guard(g_tokensLock);
        auto self = std::static_pointer_cast<const VideoViewController>(shared_from_this());
        tokens()[token_] = std::const_pointer_cast<VideoViewController>(self);
        g_currentToken = token_;
    }
    live_callbacks cb{};
    cb.video = paced ? &GetBitstreamForTimeCtrl : &GetBitstream;
    cb.audio = &GetAudioBitstream;
    cb.on_event = &CallError;
    cb.user_data = token_;
    return cb;
}

void VideoViewController::postToMain(std::function<void(VideoViewController&)> fn) {
    std::weak_ptr<VideoViewController> weak =
        std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
    kit::RunLoop::main().post([weak, fn = std::move(fn)] {
        if (auto self = weak.lock()) fn(*self);
    });
}

// ---------------------------------------------------------------------------------- set-up

// The one live view serves every login: nothing a visit set may reach the next.
void VideoViewController::externInit() {
    bFirstRelogin = true;
    bRecordButtonEnable = true;
    bReadyShow_ = false;
    bCloseView_ = false;
    bAutoClose = false;
    bRotating = false;
    bProcessCmd = false;
    bPermitRotate = false;
    nattFromAdvance = 0;
    bReleaseView = false;
    presetSetType = 0;
    bPresetSet = false;
    bSkipEPTZStatus = false;
    bSkipAudioCHStatus = false;
    displayCHMask_ = 0;
    recordCHMask_ = 0;
    ptzSwipeOn_ = false;
    bFirstAppear = false;
    bPTZFunctionPermit = false;
    bViewLiveCutInit = false;
    bViewLiveCutInit2 = false;
    bNeedRelogin = false;
    bAudioShouldDiscard = false;
    bDownloadPercent_ = false;
    bViewAppear_ = false;
    bRequestAccessMedia = false;
    recordCount_ = 0;
    bFaceDetectMode_ = false;
    bRTSPPlaybackMode_ = false;
    bReloginForResolution = false;
    bLayoutReady_ = false;
    bNetworkChanged = false;
    // The stream side's first-picture mark and frame rate of the single view.
    bGetFirstImage_ = false;
    bPlaybackFirstFrame_ = false;
    {
        std::lock_guard guard(lockThreadSync);
        singleRate_ = {};
    }
    iDispFrameRate_ = 0;
}

std::shared_ptr<AddrItem> VideoViewController::liveCurAddrItem() const {
    std::lock_guard guard(itemsLock_);
    return curAddrItem_;
}

void VideoViewController::setCurAddrItem(std::shared_ptr<AddrItem> item) {
    std::lock_guard guard(itemsLock_);
    curAddrItem_ = std::move(item);
    entry_.reset();
    entryTable_.reset();
}

// The login keeps writing the entry after the view is shown, so each read compares the entry with
// the last snapshot and makes a new one when a field has changed. Readers on other threads (the
// frame callback's) keep the snapshot they were given; the steady state makes none.
namespace {

// The entry's fields the video area reads, its channel titles from `table`.
decode::DeviceEntry entryFields(const AddrItem& a, const std::shared_ptr<const app::DVRCameraTable>& table) {
    decode::DeviceEntry e;
    e.uuid = a.uuid();
    e.isLoginMode = a.isLoginMode;
    e.isNeedDrawBoardline = a.isNeedDrawBoardline;
    e.isNeedDisplayOSD = a.isNeedDisplayOSD;
    e.isDVRServer = a.isDVRServer;
    e.bShowTitle = a.bShowTitle;
    e.userLevelID = a.userLevelID;
    e.webServerId = a.webServerID;
    e.videoSupportCH = a.videoSupportCH;
    e.loginCH = a.loginCH ? a.loginCH.load() : 1;
    e.bWiFiNVR = a.bWiFiNVR;
    e.wProductShortName = a.wProductShortName;
    e.serverSpecialType = a.serverSpecialType;
    e.bPermitRecord = a.bPermitRecord;
    e.bHybridDVR = a.bHybridDVR == 1;
    e.hasCameraTable = table != nullptr;
    return e;
}

void addCameraNames(decode::DeviceEntry& e, const app::DVRCameraTable& table) {
    for (const auto& row : table) e.cameraNames.emplace_back(row.title, strnlen(row.title, sizeof row.title));
}

}  // namespace

decode::DeviceEntry liveview::deviceEntryOf(const AddrItem& a) {
    auto table = a.pDVRCamera();
    decode::DeviceEntry e = entryFields(a, table);
    if (table) addCameraNames(e, *table);
    return e;
}

// The login keeps writing the entry after the view is shown, so each read compares the entry with
// the last snapshot and makes a new one when a field has changed. Readers on other threads (the
// frame callback's) keep the snapshot they were given; the steady state makes none.
std::shared_ptr<const decode::DeviceEntry> VideoViewController::videoCurAddrItem() const {
    std::lock_guard guard(itemsLock_);
    if (!curAddrItem_) return nullptr;
    auto table = curAddrItem_->pDVRCamera();
    decode::DeviceEntry next = entryFields(*curAddrItem_, table);
    auto fields = [](const decode::DeviceEntry& e) {
        return std::tie(e.uuid, e.isLoginMode, e.isNeedDrawBoardline, e.isNeedDisplayOSD, e.isDVRServer, e.bShowTitle,
                        e.userLevelID, e.webServerId, e.videoSupportCH, e.loginCH, e.bWiFiNVR, e.wProductShortName,
                        e.serverSpecialType, e.bPermitRecord, e.bHybridDVR);
    };
    if (entry_ && table == entryTable_ && fields(*entry_) == fields(next)) return entry_;
    if (table) addCameraNames(next, *table);
    entryTable_ = std::move(table);
    entry_ = std::make_shared<const decode::DeviceEntry>(std::move(next));
    return entry_;
}

std::shared_ptr<MultiItem> VideoViewController::curMultiItem() const {
    std::lock_guard guard(itemsLock_);
    return curMultiItem_;
}

void VideoViewController::setCurMultiItem(std::shared_ptr<MultiItem> item) {
    std::lock_guard guard(itemsLock_);
    curMultiItem_ = std::move(item);
    subDevices_.clear();
}

bool VideoViewController::hasCurMultiItem() const { return curMultiItem() != nullptr; }

std::shared_ptr<MultiSubItem> VideoViewController::curSubItem() const {
    auto multi = curMultiItem();
    if (!multi) return nullptr;
    int index = curSingleIndex.load();
    if (index < 0 || index >= static_cast<int>(multi->subItems.size())) return nullptr;
    return multi->subItems[index];
}

void VideoViewController::setAudioOutput(std::shared_ptr<LiveAudioOutput> output) {
    std::lock_guard guard(itemsLock_);
    audioOutput_ = output ? std::move(output) : std::make_shared<NullAudioOutput>();
}

std::shared_ptr<LiveAudioOutput> VideoViewController::audioOutput() const {
    std::lock_guard guard(itemsLock_);
    return audioOutput_;
}

void VideoViewController::setReloginObj(std::shared_ptr<ReloginControl> relogin) {
    std::lock_guard guard(itemsLock_);
    reloginObj_ = std::move(relogin);
}

std::shared_ptr<ReloginControl> VideoViewController::reloginObj() const {
    std::lock_guard guard(itemsLock_);
    return reloginObj_;
}

bool VideoViewController::getReloginStatus() const {
    auto relogin = reloginObj();
    return relogin && relogin->bReloginThreadRun();
}

void VideoViewController::stopRelogin() {
    if (auto relogin = reloginObj()) relogin->stopRelogin();
}

bool VideoViewController::anySubScreenOpen() const {
    return bOpenAdvance_ || bOpenIVS_ || bOpenScenario_ || bOpenPushCH_ || bOpenSystemInfo_ || bOpenSystemLog_ ||
           bOpenFace_ || bOpenWiFiNVRAdd_ || bOpenMoreInfo_;
}

void VideoViewController::setSubScreenFlag(int which, bool value) {
    std::atomic<bool>* flags[] = {&bOpenAdvance_, &bOpenIVS_,  &bOpenScenario_,   &bOpenPushCH_,  &bOpenSystemInfo_,
                                  &bOpenSystemLog_, &bOpenFace_, &bOpenWiFiNVRAdd_, &bOpenMoreInfo_};
    if (which >= 0 && which < 9) flags[which]->store(value);
}

// ---------------------------------------------------------------------------------- appearance

void VideoViewController::viewDidLoad() {
    view()->setBackgroundColor(kit::Color::black());
    bScrollBack_ = !host_->isPad();
    initView();
    bFontPoolingTimerRun = false;
}

void VideoViewController::viewWillDisappear(bool animated) {
    vm_log("VideoViewController viewWillDisappear, %s", nowText().c_str());
    if (auto* nav = navigationController()) nav->navigationBar().clearTintColor();
    doViewWillDisappear();
    vm_log("VideoViewController viewWillDisappear end : %s", nowText().c_str());
}

void VideoViewController::viewDidDisappear(bool animated) { vm_log("VideoViewController viewDidDisappear"); }

// ---------------------------------------------------------------------------------- teardown

void VideoViewController::stopTimers() {
    invalidateTimer(seqTimer, bSeqTimerRun);
    invalidateTimer(viewTimer, bTimerRun);
    bLoginFailed = false;
    invalidateTimer(lifeTimer, bLifeTimeRun);
    invalidateTimer(pushTimer, bPushTimeRun);
    invalidateTimer(hideTipTimer, bHideTipTimerRun);
    invalidateTimer(rtspPlayTimer, bRTSPPlayTimerRun);
}

void VideoViewController::closeAudioOutput() {
    std::shared_ptr<LiveAudioOutput> output = audioOutput();
    std::lock_guard queue(audioPacketQueueLock);
    if (output) output->close();
    bAudioOpen = false;
}

void VideoViewController::logoutChannel(int loginCH) {
    if (loginCH < 1 || loginCH > decode::kVideoChannelCount) return;
    std::lock_guard guard(host_->lockLiveLogin());
    records_[loginCH - 1].logoutEnd = 0;
    calls_.logout(loginCH, 0);
}

void VideoViewController::forgetTileSession(MultiSubItem& sub) {
    sub.loginCH = 0;
    sub.refCH = 0;
    sub.bLogined = false;
}

void VideoViewController::teardownSingle(const std::shared_ptr<AddrItem>& item) {
    if (server_is_jpeg_stream(item->webServerID)) {
        // The legacy stream of a JPEG-only device is stopped by its own controller.
        stopJpegStream();
        if (item->loginState != 0) item->loginState = 0;
        return;
    }
    uint8_t state = item->loginState;
    if (state != 2 && state != 5) return;
    logoutChannel(1);
    item->loginState = 0;
    host_->closeNATTConnection(item);
    if (item->isTimeStampControl) host_->unAttachPacer(1);
}

void VideoViewController::teardownMulti(const std::shared_ptr<MultiItem>& multi) {
    for (const auto& sub : multi->subItems) {
        auto device = sub->childItem.lock();
        if (!device) continue;
        const uint8_t mode = device->isLoginMode;
        const int oldCH = sub->loginCH;
        if (sub->bLogined && oldCH && !device->bLoginThreadRun) {
            logoutChannel(oldCH);
            bool stillReferenced = false;
            {
                std::lock_guard guard(lockThreadSync);
                forgetTileSession(*sub);
                if (mode == 2) {
                    for (const auto& other : multi->subItems) {
                        if (other != sub && other->childItem.lock() == device) {
                            forgetTileSession(*other);
                        }
                    }
                } else if (mode == 1) {
                    uint8_t count = device->indepLoginRefCount;
                    if (count) device->indepLoginRefCount = --count;
                    stillReferenced = count > 0;
                }
            }
            if (!stillReferenced) {
                device->loginState = 0;
                host_->closeNATTConnection(device);
            }
            if (device->isTimeStampControl) host_->unAttachPacer(oldCH);
        } else if (!sub->bLogined && device->loginState == 2) {
            bool otherLogged = false;
            if (mode == 1) {
                for (const auto& other : multi->subItems)
                    if (other != sub && other->childItem.lock() == device && other->bLogined) otherLogged = true;
            }
            if (!device->bLoginThreadRun && !otherLogged) {
                device->loginState = 0;
                host_->closeNATTConnection(device);
            }
            if (sub->loginCH) {
                if (device->isTimeStampControl) host_->unAttachPacer(sub->loginCH);
                std::lock_guard guard(lockThreadSync);
                sub->loginCH = 0;
            }
        }
    }
}

void VideoViewController::doViewWillDisappear() {
    vm_log("VideoViewController doViewWillDisappear, %s", nowText().c_str());
    // A gallery video over the tablet's root container covers the live view for a while only.
    if (host_->bMediaPlay() || bModifyAccountViewShow || anySubScreenOpen() || host_->bOpenMail() || bReleaseView)
        return;

    host_->setLivePushChannel(0);
    closeAudioOut();  // talk ends with the view

    {
        std::lock_guard guard(lockThreadSync);
        bReadyShow_ = false;
        bCloseView_ = true;
    }
    // From here on every stream callback drops its data.
    stopRelogin();

    const auto item = liveCurAddrItem();
    const auto multi = curMultiItem();
    if (item) teardownSingle(item);
    if (multi) teardownMulti(multi);

    {
        std::lock_guard guard(lockThreadSync);
        // Every open file is closed and goes to the album; no later frame reaches it.
        stopAllRecord(true);
        closeRecSelect(false);
        stopTimers();
        resetVideoArea(multi != nullptr || (item && item->isLoginMode == 2));
        removePanelsForNextVisit();
        closeWebViews();
        if (auto bar = std::dynamic_pointer_cast<livecontrols::PTZPanelView>(ptzPanel)) {
            bar->resetViewPos();
            bar->freeResource();
        }
        closeAudioOutput();
        audioPacketSize = 0;
    }
    stopTalk();
    host_->clearRelayStatusDeviceID();
}

// The tiles of this visit go (a recorder's four would cover the next device's picture), the
// picture's contexts are reset and the area stands upright again.
void VideoViewController::resetVideoArea(bool groupWay) {
    if (!myView) return;
    if (groupWay || myView->bInitGroupView) myView->clearGroupResource();
    else myView->showActivityIndicator(false);
    myView->ResetContext(false, false);
    myView->showLandscapeCmdButton(false);
    myView->bPortraitOrientation = true;
}

// The second panel, the landscape side bar, the information panel and the drop menu go, so
// the next device opens with none of them.
void VideoViewController::removePanelsForNextVisit() {
    removeSecondPanel(false);
    if (bLivePanelShow && livePanel) {
        livePanel->setFrame(sideBarFrame(false));
        bLivePanelShow = false;
    }
    if (panelState_.bAnimation()) panelState_.animationDidStop();
    curAnimationView_ = 0;
    closeDropView(false);
    menuAnimating_ = false;
    setNavigationTouches(true);
}

void VideoViewController::closeLiveView(bool animated) {
    if (host_->isPad()) return;
    vm_log("closeLiveView");
    bCloseView_ = true;
    bool covered = anySubScreenOpen();
    if (covered) {
        // The covering screens are taken down first; the teardown then runs here, once.
        for (int i = 0; i < 9; ++i) setSubScreenFlag(i, false);
        doViewWillDisappear();
        bReleaseView = true;
    }
    host_->popLiveView(animated);
    host_->backToLaunch();
}

void VideoViewController::handleAppInBackGround() {
    if (bCloseView_) return;
    bCloseView_ = true;
    bReadyShow_ = false;
    // Closed with or without a covering screen (closeLiveView takes it down first): once marked
    // closing, the frame callback no longer closes the view itself, so a view only marked would
    // stay open with its session logged in.
    postToMain([](VideoViewController& self) { self.closeLiveView(true); });
}

void VideoViewController::syncServerTime(const std::shared_ptr<AddrItem>& item) {
    if (item && bReadyShow()) sessionHost().syncServerTimeThread(item);
}

// The upgrade itself is the home screen's; an accepted upgrade leaves the live view.
void VideoViewController::handleAutoUpgradeFW(bool accepted) {
    const std::shared_ptr<AddrItem> item = liveCurAddrItem();
    sessionHost().handleAutoUpgradeFW(item, accepted);
    if (accepted && item) closeLiveView(true);
}

// ---------------------------------------------------------------------------------- dropping

void VideoViewController::dropConnect(const std::shared_ptr<MultiSubItem>& target) {
    vm_log("dropConnect");
    if (!target) host_->hideActivityView();
    if (host_->bDLPlayback()) {
        host_->closePlaybackView(false);
    } else if (!target) {
        closeLiveView(true);
    } else if (auto multi = curMultiItem()) {
        dropTile(*multi, target);
    }
    if (liveCurAddrItem()) {
        const int status = host_->nattRetCode();
        if (status == 1 || status == 2)
            showBaseAlert(app::errTOString(status == 1 ? -37 : -35, liveCurAddrItem().get()), nullptr);
    }
}

// Only the dropped tile's own session ends: a device logged in per tile (mode 1) keeps its
// other tiles and its tunnel until its last tile goes; the tiles of a device whose one session
// carries all of them (mode 2) all end with it.
void VideoViewController::dropTile(MultiItem& multi, const std::shared_ptr<MultiSubItem>& target) {
    auto device = target->childItem.lock();
    if (!device) return;
    const uint8_t mode = device->isLoginMode;
    if (target->bLogined && !device->bLoginThreadRun) {
        const int oldCH = target->loginCH;
        if (oldCH) logoutChannel(oldCH);
        forgetTileSession(*target);
        if (device->isTimeStampControl && oldCH) host_->unAttachPacer(oldCH);
        if (mode == 1) {
            uint8_t count = device->indepLoginRefCount;
            if (count) device->indepLoginRefCount = --count;
            vm_log("dropConnect: indepLoginRefCount=%d", count);
            if (count == 0) {
                device->loginState = 0;
                host_->closeNATTConnection(device);
            }
        } else {
            device->loginState = 0;
            host_->closeNATTConnection(device);
        }
    }
    for (size_t i = 0; i < multi.subItems.size(); ++i) {
        const auto& sub = multi.subItems[i];
        if (sub != target && !(mode == 2 && sub->childItem.lock() == device)) continue;
        if (sub != target) {
            forgetTileSession(*sub);
        }
        updateMultiSubItemStatus(static_cast<int>(i), 1);
        updateCHPanelButtonEnable(static_cast<int>(i) + 1, false);
        std::lock_guard guard(lockThreadSync);
        freeChannelResource(static_cast<int>(i));
    }
}

void VideoViewController::closeSubConnect(const std::shared_ptr<MultiSubItem>& sub) {
    auto multi = curMultiItem();
    auto device = sub ? sub->childItem.lock() : nullptr;
    if (!multi || !device) return;
    const int oldCH = sub->loginCH;
    if (sub->bLogined) {
        if (oldCH) logoutChannel(oldCH);
        device->loginState = 0;
        if (device->isTimeStampControl && oldCH) host_->unAttachPacer(oldCH);
        std::lock_guard guard(lockThreadSync);
        forgetTileSession(*sub);
    } else if (device->loginState == 2) {
        device->loginState = 0;
        if (oldCH) {
            if (device->isTimeStampControl) host_->unAttachPacer(oldCH);
            std::lock_guard guard(lockThreadSync);
            sub->loginCH = 0;
        }
    }
    for (size_t i = 0; i < multi->subItems.size(); ++i)
        if (multi->subItems[i] == sub) updateMultiSubItemStatus(static_cast<int>(i), 1);
}

// ---------------------------------------------------------------------------------- decode slots

void VideoViewController::freeChannelResource(int slot) {
    if (slot < 0 || slot >= decode::kVideoChannelCount) return;
    decode::_tagVIDEOCHANNELS& record = records_[slot];
    const int32_t dec = record.decSlot.exchange(-1);
    if (dec >= 0) {
        Decoder_UnInit(dec);
        host_->freeDecoderSlot(dec);
    }
    bool hadBuffer = false;
    for (int b = 0; b < 2; ++b) {
        std::lock_guard buffer(record.rawBufferLock[b]);
        hadBuffer = hadBuffer || bool(record.rawBuffer[b]);
    }
    decode::freeRawBuffers(record);
    decode::VideoDisplayView* tile = myView ? myView->getDVRIndepView(slot) : nullptr;
    if (hadBuffer) {
        // The tile's next two pictures may still be the freed ones' drawings in flight.
        if (tile) tile->skipCount = 2;
        record.pushBufferIndex = 0;
        record.popBufferIndex = 0;
    }
    auto item = liveCurAddrItem();
    if (tile && item && item->isLoginMode == 2 && item->videoSupportCH > 16) tile->resetHWDecodeResource();
}

void VideoViewController::freeBufferForPause() {
    std::lock_guard guard(lockThreadSync);
    for (int i = 0; i < decode::kVideoChannelCount; ++i) {
        freeChannelResource(i);
        records_[i].skipPFrame = 1;
    }
    if (myView) myView->resetHWDecodeResource();
}
