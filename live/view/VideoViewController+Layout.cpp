// The live view's channel selection and first layout: the phone layout when the screen shows,
// the first split of a login (display masks, decode/view/DisplayMask.h), the bottom bar's and
// drop menu's state for the item shown, and the single view of a multi-device view.
#include <cstring>
#include <ctime>

#include "app/AddrItem.h"
#include "app/FileUtilities.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/view/DisplayMask.h"
#include "decode/view/VideoView.h"
#include "kit/Bars.h"
#include "kit/Image.h"
#include "kit/NavigationController.h"
#include "live/view/VideoViewController.h"
#include "live/view/WebViewRules.h"

namespace {

constexpr uint16_t kRecorderWithoutSplit = 31;
constexpr uint16_t kNVRServer = 98;
constexpr uint8_t kGuest = 3;

bool hasAudioOutList(const ZKV::_tagZKV_Capability& cap) { return cap.chAudioOutList[0] != '\0'; }

}  // namespace

int VideoViewController::maskDeviceChannels() const {
    if (host_->isPad()) {
        auto tile = padSingleTile(nullptr);
        return tile ? tile->videoSupportCH.load() : 0;
    }
    auto item = liveCurAddrItem();
    return item ? item->videoSupportCH.load() : 0;
}

std::string VideoViewController::cutModeToString(uint32_t mask) const {
    return decode::cutModeToString(mask, maskDeviceChannels());
}

void VideoViewController::setNavigationTouches(bool enabled) {
    if (auto* nav = navigationController()) nav->navigationBar().setUserInteractionEnabled(enabled);
}

void VideoViewController::viewLiveInitDisplay() {
    applyBarAppearance();
    const decode::VideoEnvironment env = host_->videoEnvironment();
    const double height = view()->bounds().height();
    if (backView) backView->setFrame(liveview::phoneVideoArea(env, height));
    bViewOffset = false;
    bViewOffset2 = false;
    const double barHeight = 55 + (env.notchedPhone ? env.bottomPadding / 2 : 0);
    if (ptzPanel) {
        // The PTZ bar waits, transparent, directly above the bottom bar.
        ptzPanel->setFrame({0, height - barHeight - 60, env.wWindow, 60});
        ptzPanel->setAlpha(0);
    }
    if (auto bar = ptzBar()) bar->initStatus(true);
    if (livePanel) livePanel->initStatus(true);
    iPTZTouchStatus = 0;
    iPushSwitchCH = 0;
    auto item = liveCurAddrItem();
    if (item && item->webServerID == decode::kLightweightCameraServerId) {
        navigationItem().setRightBarButtonItem(nullptr);
    } else {
        std::weak_ptr<VideoViewController> weak = std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
        navigationItem().setRightBarButtonItem(kit::BarButtonItem::withImage(kit::Image::named("menu"), [weak](kit::BarButtonItem&) {
            if (auto self = weak.lock()) self->toggleDropView();
        }));
    }
    bAudioOutMode = false;
    if (auto multi = curMultiItem()) navigationItem().setTitle(multi->name);
    else if (item) navigationItem().setTitle(item->name());
    if (myView) myView->updateLandscapeCmdImage();
    bViewLiveCutInit = true;
    setNavigationTouches(bViewLiveCutInit2);
}

// The one place the first layout reaches the video area. A device's split goes through the
// area's cutModeChange: (its lock, its zoom rule; every first split of a device is a mode it
// keeps); a multi-device view has no device there, so the area takes the tile count as it is,
// and views of more than four cameras open on their first six with updateGroupMode:.
void VideoViewController::applyInitialLayout(const decode::InitialLayout& layout, bool spinners) {
    displayCHMask_ = layout.mask;
    displayMode = layout.tiles;
    if (!myView) return;
    if (videoCurAddrItem()) myView->cutModeChange(layout.tiles);
    else myView->displayMode = layout.tiles;
    myView->UpdateSubLayer(nullptr);
    for (int i = 0; i < decode::kVideoChannelCount; ++i) records_[i].status = i < layout.activeTiles ? 1 : 0;
    if (layout.groupMode) myView->updateGroupMode(layout.groupMode);
    if (!spinners) return;
    tileSpinnersShown = true;
    for (int i = 0; i < layout.activeTiles && i < myView->groupCount(); ++i)
        if (auto* tile = myView->tileAt(i)) tile->showActivityIndicator(true);
}

void VideoViewController::viewLiveInitCutMode(int loginMode) {
    if (host_->tabletShell() || bLayoutReady_) return;
    bLayoutReady_ = true;
    wifiNVREmpty_ = 0;  // the tiles are new: none is drawn black
    initView();
    if (myView) myView->ResetContext(false, false);
    if (auto multi = curMultiItem()) {
        applyInitialLayout(decode::initialMultiLayout(int(multi->subItems.size())), true);
    } else if (auto item = liveCurAddrItem()) {
        const int mode = loginMode < 0 ? item->isLoginMode.load() : loginMode;
        if (mode == 2) {
            applyInitialLayout(decode::initialPerChannelLayout(item->videoSupportCH), !host_->activityViewShown());
        } else if (item->isDVRServer == 0) {
            // Until live frames arrive the camera's last preview picture stands in.
            std::lock_guard snapshot(item->lockSnapshotSync);
            const auto folder = host_->videoEnvironment().appPreviewTempPath / "preview";
            if (auto name = validImageFile(folder, item->uuid(), 0, false, int64_t(std::time(nullptr)))) {
                const std::string path = (folder / *name).string();
                if (myView) myView->ShowJpegView(&path);
            }
        }
        // A recorder in another mode keeps the split its composed stream brings.
    }
    std::lock_guard guard(lockThreadSync);
    bReadyShow_ = true;
}

void VideoViewController::resetLayout() {
    if (!bLayoutReady_) return;
    if (myView) myView->resetViewLayer();
    bLayoutReady_ = false;
}

void VideoViewController::viewLiveInitDisplay2(const std::shared_ptr<MultiSubItem>&) {
    viewLiveInitCutMode(-1);
    LiveBarState bar;
    bar.snapshot = true;
    bool ptzPermit = false, frameControl = false;
    if (auto multi = curMultiItem()) {
        const size_t subs = multi->subItems.size();
        bar.recordMode = subs == 1 ? 1 : 2;
        bar.audioSingleImage = subs == 1;
        reloginForSingleMode(false);
        bar.dropMask = 2;
        bar.record = true;
        bar.split = bar.channel = subs > 1;
        bar.audio = false;
    } else if (auto item = liveCurAddrItem()) {
        const uint16_t server = item->webServerID;
        const bool cgiAction = item->cgiAction != 0;
        bar.record = !server_is_jpeg_stream(server) && !bDiskFull;
        if (server == decode::kLightweightCameraServerId) bar.record = item->bPermitRecord && !bDiskFull;
        reloginForSingleMode(true);
        if (item->isLoginMode == 2) {
            bar.recordMode = 2;
            bar.split = true;
        } else {
            bar.recordMode = 0;
            bar.split = item->isLoginMode != 1;
        }
        const int level = item->userLevelID;
        int downloadMethod = 0;
        bool advance = false;
        if (item->isDVRServer == 1) {
            if (server == kRecorderWithoutSplit) {
                bar.split = false;
            } else if (auto record = liveInfo_.lockRecord(0)) {
                record->bDVRLayout = true;
            }
            if (item->bFrameCtrlFlag == 1) {
                auto ptz = ptzBar();
                frameControl = ptz ? ptz->UpdateButtonPosition() : true;
            }
            bar.channel = server != kRecorderWithoutSplit;
            if (level == 0 && !cgiAction)
                if (auto record = liveInfo_.lockRecord(0); record && hasAudioOutList(record->capability))
                    bar.channelButtonMode = 1;
        } else {
            bScaleModeEnable = true;
            if (myView) myView->setScaleModeOpen(true);
            bar.split = false;
            if (!cgiAction && isCameraPTZSupport()) {
                auto ptz = ptzBar();
                ptzPermit = ptz && ptz->UpdateButtonPosition();
                if (ptzPermit) ptz->setPtzButtonStatus();
                if (ptzPermit && haPageWanted()) initHAView();
            }
            // The lightweight camera's PTZ verbs go through its page.
            if (server == decode::kLightweightCameraServerId) ptzWebViewInit();
        }
        if (auto record = liveInfo_.lockRecord(0)) {
            record->quality = server == kNVRServer ? 15 : item->quality.load();
            // Until the login reply query answers, whether the device draws its own loss
            // picture is unknown: no marks meanwhile. Other pending queries leave the answer the
            // login already stored, which nothing would restore.
            if (item->cgiAction & 0x1) record->bVlossImage = 1;
            downloadMethod = record->downloadMethod;
            advance = record->capability.bMobileAdvance == 1;
        }
        bPTZFunctionPermit = ptzPermit;
        bar.dropMask = liveview::dropMenuMask(cgiAction, level, item->isDVRServer == 1, downloadMethod, advance,
                                              item->ivsSupport == 1 || server == kNVRServer, item->supportScenario == 1,
                                              item->bOEMDevice);
        bar.audio = item->avOption != 1;
    }
    bar.ptz = ptzPermit || frameControl;
    bar.recordEnable = bar.record;
    liveBar = bar;
    applyLiveBar();
    // A multi-device view opens on its tiles: no tile is current for the menu.
    if (!liveCurAddrItem() && curMultiItem()) changeDropStatus(0, 0);
    bViewLiveCutInit2 = true;
    if (bViewLiveCutInit) setNavigationTouches(true);
}

int liveview::dropMenuMask(bool cgiAction, int userLevel, bool recorder, int downloadMethod, bool advance, bool ivs,
                           bool scenario, bool oem) {
    if (cgiAction) return 2;
    int mask = 2;
    if (userLevel <= 1) mask = recorder ? (downloadMethod == 1 || downloadMethod == 3 ? 3 : 2) : 3;
    if (userLevel == 0 && advance) mask |= 4;
    if (userLevel <= 1 && ivs && !oem) mask |= 8;
    if (userLevel == 0 && scenario && !oem) mask |= 16;
    return mask;
}

void VideoViewController::updateSingleModeStatus() {
    if (myView) myView->openScaleMode();
    auto multi = curMultiItem();
    if (!multi) return;
    const int index = curSingleIndex;
    if (index < 0 || index >= int(multi->subItems.size())) return;
    const auto sub = multi->subItems[index];
    multi->curSubItem = sub;
    auto device = getCurrentAddrItem();
    if (!device || !sub->bLogined) return;
    changeDropStatus(device->webServerID == decode::kLightweightCameraServerId ? 0 : 1, 0);
    if (device->webServerID == decode::kLightweightCameraServerId) {
        // The page follows the camera shown; it is loaded once.
        if (bPtzWebLoad && ptzWebView) {
            const liveview::LitePageEntry e{device->ipAddress(), device->port(), device->userEncrypt(),
                                            device->passwordEncrypt(), 0};
            for (const std::string& s : liveview::liteAccountStatements(e)) ptzWebView->evaluateJavaScript(s);
        } else {
            ptzWebViewInit();
        }
    }

    const bool cgiAction = device->cgiAction != 0;
    if (!cgiAction && device->isDVRServer == 1) {
        bPTZFunctionPermit = true;
        bool askType = false;
        if (auto record = liveInfo_.lockRecord(sub->refCH - 1)) {
            if (device->webServerID != kRecorderWithoutSplit) record->bDVRLayout = true;
            const int ch = sub->subCH;
            if (ch >= 1 && ch <= 64 && device->userLevelID != kGuest) {
                uint8_t* flags = reinterpret_cast<uint8_t*>(&record->capability.ch[ch - 1]);
                const bool matters = device->webServerID == kNVRServer || (device->bHybridDVR == 1 && flags[47] == 1) ||
                                     (ch <= 16 && (record->capability.wZirkChannels >> (ch - 1) & 1));
                // Flag 0: the channel's device type was asked.
                askType = matters && flags[0] == 0;
                if (askType) flags[0] = 1;
            }
        }
        if (askType) startGetDeviceTypeThread(0, sub);
        else finishGetDeviceTypeThread(0, sub);
    } else if (!cgiAction) {
        auto ptz = ptzBar();
        bPTZFunctionPermit = isCameraPTZSupport() && ptz && ptz->UpdateButtonPosition();
        if (bPTZFunctionPermit) {
            ptz->setPtzButtonStatus();
            liveBar.ptz = true;
        } else if (device->supportProfile == 1 || (device->resIndependent == 1 && !device->resList().empty())) {
            // The bar still carries the stream controls.
            liveBar.ptz = ptz && ptz->UpdateButtonPosition();
        }
    }

    const livecontrols::AudioButtonInput talk = talkButtonInput(true);
    const bool canTalk = device->userLevelID == 0 && livecontrols::cameraCanTalk(talk);
    if (!bPTZFunctionPermit) disablePtzCommand();
    const bool audioPanelOpen = getSecondPanel() == livecontrols::kPanelAudio;
    if (audioPanelOpen) removeSecondPanel(false);

    // The audio button of the sub item: a device that cannot mute per view shows its single
    // image while the sub item carries no audio.
    LiveBarState bar = liveBar;
    const bool silent = !sub->bAudioOn && device->supportAudioMute != 1;
    bar.audioSingleImage = silent;
    bar.audio = !silent;
    bar.audioSelected = !silent && sub->bCurrentAudio && !canTalk && bAudioOn;
    liveBar = bar;
    applyLiveBar();
    if (livePanel && !silent) livePanel->selectButton(livecontrols::kBarAudio, bar.audioSelected);
}
