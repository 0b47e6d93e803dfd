// The screens opened over the live view: openers, their return paths and the live view's own
// close operations, the face capture's stream, and the channel strings for the switch to
// playback.
#include <cstring>

#include "app/MultiItem.h"
#include "compat/Log.h"
#include "decode/view/DisplayMask.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "live/view/LivePanelViewForPad.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/SubScreenRules.h"
#include "live/view/VideoViewController.h"

namespace {

// Sub-screen flags in setSubScreenFlag's order.
enum Flag { kAdvance = 0, kIVS = 1, kScenario = 2, kPushCH = 3, kSystemInfo = 4, kSystemLog = 5, kFace = 6,
            kWiFiNVRAdd = 7, kMoreInfo = 8 };

// Used for log warnings only. Three kinds share BrowserViewController, so the log cannot tell
// those apart, and a value outside the enum gives an empty string.
const char* screenName(liveview::SubScreen kind) {
    switch (kind) {
    case liveview::SubScreen::Advance: return "BrowserViewController";
    case liveview::SubScreen::MoreInfo: return "BrowserViewController";
    case liveview::SubScreen::Scenario: return "ScenarioViewController";
    case liveview::SubScreen::SystemLog: return "SystemlogViewController";
    case liveview::SubScreen::Face: return "FaceListViewController";
    case liveview::SubScreen::PeopleCounting: return "PeopleCountingViewController";
    case liveview::SubScreen::PushChannels: return "PushCHTableViewController";
    case liveview::SubScreen::SystemInfo: return "LiveSystemViewController";
    case liveview::SubScreen::WiFiNVRAdd: return "BrowserViewController";
    }
    return "";
}

}  // namespace

void VideoViewController::setSubScreenHost(std::shared_ptr<liveview::SubScreenHost> host) {
    subScreenHost_ = std::move(host);
}

// The phone's live stream of the entry stops while a screen covers the view.
void VideoViewController::stopSingleStream(const std::shared_ptr<AddrItem>& entry) {
    // Only states 2 and 5 count as a stream to stop. In any other state subScreenStoppedStream_
    // stays as it was, false after beginSubScreen, so the return path does not log in again for a
    // stream that was not stopped here.
    const uint8_t state = entry->loginState;
    if (state != 2 && state != 5) return;
    {
        std::lock_guard guard(host_->lockLiveLogin());
        records_[0].logoutEnd = 0;
        if (calls_.logout(1, 0) == 0) records_[0].logoutEnd = 1;  // no session: no end will be reported
    }
    entry->loginState = 0;
    subScreenStoppedStream_ = true;
}

// Steps 1 to 4 of every opener: refuses while closing or covered, stops talk and recording, and
// takes the stream down on the phone before the flag is set.
bool VideoViewController::beginSubScreen(int flag, std::shared_ptr<AddrItem>& entry) {
    // The openers test this before they build their controller; it is tested again here, where the
    // work starts, because building runs host code in between. A false result leaves stream,
    // recording and flags as they were.
    if (bCloseView_ || anySubScreenOpen()) return false;
    bool single = false;
    entry = host_->isPad() ? padSingleTile(&single) : liveCurAddrItem();
    if (!entry) return false;
    // Reset per opening: a value left from an earlier screen would make endSubScreen log in again
    // for a stream this opening never stopped.
    subScreenStoppedStream_ = false;
    closeAudioOut();
    stopAllRecord(false);
    if (!host_->isPad()) stopSingleStream(entry);
    // Taken only now, after stopSingleStream has released the live login lock, so this path does
    // not hold both. endSubScreen clears the flag under the same lock.
    std::lock_guard guard(lockThreadSync);
    setSubScreenFlag(flag, true);
    if (host_->isPad()) {
        // The tile keeps its stream; its decoding restarts at the next key frame.
        liveview::PadWallLink* w = wall();
        if (auto tile = w ? w->getSingleView() : nullptr) tile->resetSkipPFrameFlag();
        return true;
    }
    // Decoding resumes at the next key frame once the stream is back.
    for (int i = 0; i < decode::kVideoChannelCount; ++i) records_[i].skipPFrame = 1;
    return true;
}

// Only the tablet branch can report failure; on the phone the push counts as done. An opener that
// gets false runs its own return path, so flag, controller pointer and panel are undone in one
// place.
bool VideoViewController::showSubScreen(liveview::SubScreen kind, const std::shared_ptr<kit::ViewController>& controller) {
    if (host_->isPad()) return showPadSubScreen(kind, controller);
    if (auto* nav = navigationController()) nav->pushViewController(controller, true);
    return true;
}

// The screen of `request`, or null (logged) when the host has none: the view then stays.
static std::shared_ptr<kit::ViewController> makeScreen(liveview::SubScreenHost* host,
                                                        const liveview::SubScreenRequest& request,
                                                        std::weak_ptr<VideoViewController> parent) {
    std::shared_ptr<kit::ViewController> controller = host ? host->makeSubScreen(request, std::move(parent)) : nullptr;
    if (!controller) vm_log_warning("no %s to open over the live view", screenName(request.kind));
    return controller;
}

bool VideoViewController::openAdvanceView() {
    auto entry = liveCurAddrItem();
    if (host_->isPad()) entry = padSingleTile(nullptr);
    if (!entry || bCloseView_ || anySubScreenOpen()) return false;
    // One opener serves two screens: with bWiFiNVR at 1 MoreInfo opens, otherwise Advance. They
    // have separate flags but share advanceController, which is why handleAdvanceClose looks at
    // both flags.
    const bool wifiNVR = entry->bWiFiNVR == 1;
    liveview::SubScreenRequest request;
    request.kind = wifiNVR ? liveview::SubScreen::MoreInfo : liveview::SubScreen::Advance;
    request.entry = entry;
    bool oem = false;
    if (auto record = liveInfo_.lockRecord(0)) oem = record->bOEMDevice == 1;
    request.localConfig = oem || entry->isDVRServer == 1;
    if (host_->isPad() && !padRootTakesPanel()) return false;
    // The controller is built before beginSubScreen: when the host has none, the opener leaves
    // with the stream, talk and recording untouched. The other openers keep the same order, except
    // openIVSView, whose screen arrives later.
    auto controller = makeScreen(subScreenHost_.get(), request, weakSelf());
    if (!controller || !beginSubScreen(wifiNVR ? kMoreInfo : kAdvance, entry)) return false;
    advanceController = controller;
    // A screen that could not show is closed again by its return path.
    if (showSubScreen(request.kind, controller)) return true;
    handleAdvanceClose();
    return false;
}

bool VideoViewController::openScenario() {
    auto entry = host_->isPad() ? padSingleTile(nullptr) : liveCurAddrItem();
    if (!entry || bCloseView_ || anySubScreenOpen() || (host_->isPad() && !padRootTakesPanel())) return false;
    auto controller = makeScreen(subScreenHost_.get(), {liveview::SubScreen::Scenario, entry}, weakSelf());
    if (!controller || !beginSubScreen(kScenario, entry)) return false;
    scenarioRootController = controller;
    if (showSubScreen(liveview::SubScreen::Scenario, controller)) return true;
    handleScenarioClose();
    return false;
}

void VideoViewController::openSystemLog() {
    auto entry = host_->isPad() ? padSingleTile(nullptr) : liveCurAddrItem();
    if (!entry || bCloseView_ || anySubScreenOpen() || (host_->isPad() && !padRootTakesPanel())) return;
    auto controller = makeScreen(subScreenHost_.get(), {liveview::SubScreen::SystemLog, entry}, weakSelf());
    if (!controller || !beginSubScreen(kSystemLog, entry)) return;
    sysLogController = controller;
    if (!showSubScreen(liveview::SubScreen::SystemLog, controller)) handleSystemLogClose();
}

bool VideoViewController::openPushCH() {
    auto entry = host_->isPad() ? padSingleTile(nullptr) : liveCurAddrItem();
    if (!entry || bCloseView_ || anySubScreenOpen() || (host_->isPad() && !padRootTakesPanel())) return false;
    auto controller = makeScreen(subScreenHost_.get(), {liveview::SubScreen::PushChannels, entry}, weakSelf());
    if (!controller || !beginSubScreen(kPushCH, entry)) return false;
    pushCHController_ = controller;
    if (showSubScreen(liveview::SubScreen::PushChannels, controller)) return true;
    handlePushCHClose();
    return false;
}

bool VideoViewController::openFace(bool lprMode) {
    auto entry = host_->isPad() ? padSingleTile(nullptr) : liveCurAddrItem();
    if (!entry || bCloseView_ || anySubScreenOpen() || (host_->isPad() && !padRootTakesPanel())) return false;
    liveview::SubScreenRequest request{liveview::SubScreen::Face, entry};
    // Without a record both abilities keep the request's defaults. The alarm output is offered
    // only for a device that is not a DVR server, and both answers look at ch[0] alone.
    if (auto record = liveInfo_.lockRecord(0)) {
        request.alarmOutSupport = entry->isDVRServer != 1 && record->capability.ch[0].bAlarmOutPort == 1;
        request.frEvents = record->capability.ch[0].bFREvents == 1;
    }
    request.lprMode = lprMode;
    auto controller = makeScreen(subScreenHost_.get(), request, weakSelf());
    if (!controller || !beginSubScreen(kFace, entry)) return false;
    faceListController = controller;
    // Kept because closeSubScreen calls handleFaceClose without knowing the mode and passes this
    // value back in.
    padFaceLPR_ = lprMode;
    if (showSubScreen(liveview::SubScreen::Face, controller)) return true;
    handleFaceClose(lprMode);
    return false;
}

bool VideoViewController::openIVSView() {
    auto entry = host_->isPad() ? padSingleTile(nullptr) : liveCurAddrItem();
    // The host is required up front here, as it makes the request that yields the screen; its
    // absence is logged with the name the report screen would have had.
    if (!entry || bCloseView_ || anySubScreenOpen() || !subScreenHost_ || (host_->isPad() && !padRootTakesPanel())) {
        if (!subScreenHost_)
            vm_log_warning("no %s to open over the live view", screenName(liveview::SubScreen::PeopleCounting));
        return false;
    }
    // The channel counted: 1, or for recorders the one shown.
    uint32_t channel = 1;
    if (entry->isDVRServer == 1) {
        if (auto record = liveInfo_.lockRecord(0)) {
            if (record->listMode == 2) {
                // The list is comma separated and its first number is the channel: "5,7" is cut to
                // "5" and gives 5. Text without a number gives 0 and leaves the channel at 1.
                // strnlen covers a list that fills its array.
                const std::string list(record->channelList, strnlen(record->channelList, sizeof record->channelList));
                if (const int first = std::atoi(list.substr(0, list.find(',')).c_str()); first > 0) channel = first;
            } else if (record->listMode == 1 && record->splitChannels[0] != 0) {
                channel = record->splitChannels[0];
            } else if (currentDisplayMode() == 1) {
                // cmdChannel wins over curChannel when it is set; with both at 0 the count stays
                // on channel 1.
                const int ch = record->cmdChannel ? record->cmdChannel : record->curChannel;
                if (ch != 0) channel = ch;
            } else if (entry->isLoginMode == 2 && displayCHMask() != 0) {
                // Bit 0 of the mask is channel 1, so the lowest set bit gives the first channel
                // shown: mask 0x00F0 stops at bit 4 and yields channel 5. Above 16 channels the
                // mask needs cutModeToString, and atoi takes the leading number of its text.
                const uint32_t mask = displayCHMask();
                if (entry->videoSupportCH <= 16) {
                    for (int bit = 0; bit < 16; ++bit)
                        if (mask & (1u << bit)) {
                            channel = bit + 1;
                            break;
                        }
                } else if (const std::string list = cutModeToString(mask); !list.empty()) {
                    if (const int first = std::atoi(list.c_str()); first > 0) channel = first;
                }
            }
        }
    }
    // The flag is set before the request goes out, so no other screen can open while the answer is
    // awaited; each failure below must reach handleIVSFail, which clears it and brings the phone's
    // stream back.
    if (!beginSubScreen(kIVS, entry)) return false;
    entry->ivsCH = channel;
    host_->setIsNetworkBusy(true);
    auto weak = weakSelf();
    const bool started = subScreenHost_->countingCGIRequest(
        entry, weak,
        [weak](std::shared_ptr<kit::ViewController> report, std::shared_ptr<kit::ViewController> above,
               std::string error) {
            auto self = weak.lock();
            if (!self) return;
            self->host().setIsNetworkBusy(false);
            if (!report) {
                // handleIVSFail goes to the alert as its action instead of being called here, so
                // the screen flag stays set until that action runs.
                self->showBaseAlert(error, [](VideoViewController& view) { view.handleIVSFail(); });
                return;
            }
            self->ivsController = report;
            // A phone shows the report at once and the screen above it sliding in; a tablet's
            // panel opens on the screen above, the report below it.
            auto* nav = self->host().isPad() ? nullptr : self->navigationController();
            if (nav && above) {
                nav->pushViewController(report, false);
                nav->pushViewController(above, true);
            } else if (!self->showSubScreen(liveview::SubScreen::PeopleCounting, report)) {
                self->handleIVSFail();
            } else if (auto* panel = above ? report->navigationController() : nullptr) {
                panel->pushViewController(above, false);
            }
        });
    // A request that did not start is undone here, in the order the callback uses: first the busy
    // state, then the flag and the stream.
    if (!started) {
        host_->setIsNetworkBusy(false);
        handleIVSFail();
    }
    return started;
}

bool VideoViewController::subScreenFlag(int which) const {
    // The order must match enum Flag, whose values index this array: 3, kPushCH, reads
    // bOpenPushCH_. A new flag needs a new entry here and a higher bound below; an index outside 0
    // to 8 reads as not open.
    const std::atomic<bool>* flags[] = {&bOpenAdvance_, &bOpenIVS_,  &bOpenScenario_,   &bOpenPushCH_,  &bOpenSystemInfo_,
                                        &bOpenSystemLog_, &bOpenFace_, &bOpenWiFiNVRAdd_, &bOpenMoreInfo_};
    return which >= 0 && which < 9 && flags[which]->load();
}

// A return path: the flag goes; on the phone the stream the opener stopped comes back, unless
// the view's reappearance brought it back already.
void VideoViewController::endSubScreen(int flag) {
    bool wasOpen = false;
    {
        // Reading and clearing under one lock makes a second call find the flag down and return,
        // so a return path that runs twice logs in once.
        std::lock_guard guard(lockThreadSync);
        wasOpen = subScreenFlag(flag);
        setSubScreenFlag(flag, false);
    }
    // The test order matters. The exchange comes after the open and tablet checks, so a call that
    // ends there keeps the note of the stopped stream, while a closing view or the checks below
    // use it up without a login.
    if (!wasOpen || host_->isPad() || !subScreenStoppedStream_.exchange(false) || bCloseView_) return;
    const int relay = host_->nattRetCode();
    if (bAutoClose || relay == 1 || relay == 2) return;
    if (auto item = liveCurAddrItem(); item && item->connectMethod == 3) nattFromAdvance = 1;
    ReloginAction(nullptr, false);
}

void VideoViewController::handleAdvanceClose() {
    // Moving the pointer out empties the member at once, yet the local copy keeps the screen alive
    // until endPadSubScreen is done with it. The other return paths do the same.
    const auto controller = std::move(advanceController);
    // Both flags are read before endSubScreen clears them, as they decide which kind the tablet
    // closes. With only MoreInfo open, the second endSubScreen call finds bOpenAdvance_ down and
    // returns early.
    const bool moreInfo = bOpenMoreInfo_, wasOpen = moreInfo || bOpenAdvance_;
    if (moreInfo) endSubScreen(kMoreInfo);
    endSubScreen(kAdvance);
    if (!host_->isPad() || !wasOpen) return;
    endPadSubScreen(moreInfo ? liveview::SubScreen::MoreInfo : liveview::SubScreen::Advance, controller);
    // A tile that asked to close once its settings page is done closes now.
    auto* w = wall();
    auto tile = w ? w->getSingleView() : nullptr;
    if (!tile || !tile->isAutoClose) return;
    kit::RunLoop::main().postDelayed(std::chrono::milliseconds(500), [weak = weakSelf()] {
        auto self = weak.lock();
        if (auto bar = self ? self->padBottomBar() : nullptr) bar->closeCurrentView();
    });
}

void VideoViewController::handleIVSClose() {
    const auto controller = std::move(ivsController);
    endSubScreen(kIVS);
    host_->clearCurProcessItem();
    if (host_->isPad()) endPadSubScreen(liveview::SubScreen::PeopleCounting, controller);
}

// Differs from handleIVSClose only in leaving the host's current process item alone.
void VideoViewController::handleIVSFail() {
    const auto controller = std::move(ivsController);
    endSubScreen(kIVS);
    if (host_->isPad()) endPadSubScreen(liveview::SubScreen::PeopleCounting, controller);
}

void VideoViewController::handleScenarioClose() {
    const auto controller = std::move(scenarioRootController);
    endSubScreen(kScenario);
    if (host_->isPad()) endPadSubScreen(liveview::SubScreen::Scenario, controller);
}

void VideoViewController::handleSystemLogClose() {
    const auto controller = std::move(sysLogController);
    endSubScreen(kSystemLog);
    if (host_->isPad()) endPadSubScreen(liveview::SubScreen::SystemLog, controller);
}

void VideoViewController::handlePushCHClose() {
    const auto controller = std::move(pushCHController_);
    endSubScreen(kPushCH);
    if (host_->isPad()) endPadSubScreen(liveview::SubScreen::PushChannels, controller);
}

void VideoViewController::handleFaceClose(bool lprMode) {
    const auto controller = std::move(faceListController);
    endSubScreen(kFace);
    padFaceLPR_ = lprMode;  // the screen's own mode picks the bar's button
    if (host_->isPad()) endPadSubScreen(liveview::SubScreen::Face, controller);
}

// The live view takes a covering screen down itself (disconnect, notification, close-all).
void VideoViewController::closeSubScreen(int flag, liveview::SubScreen kind,
                                         std::shared_ptr<kit::ViewController>& controller) {
    // closeAdvance passes kAdvance for both screens that advanceController can hold, so either
    // flag counts as open. A screen that is not open makes this a no-op, which lets callers close
    // without asking first.
    const bool open = flag == kAdvance ? (bOpenAdvance_ || bOpenMoreInfo_) : subScreenFlag(flag);
    if (!open) return;
    if (host_->isPad()) {
        // The screen closes itself in the container, and its close action is the return path.
        switch (flag) {
        case kAdvance: handleAdvanceClose(); break;
        case kIVS: handleIVSClose(); break;
        case kScenario: handleScenarioClose(); break;
        case kSystemLog: handleSystemLogClose(); break;
        case kFace: handleFaceClose(padFaceLPR_); break;
        case kPushCH: handlePushCHClose(); break;
        // Flags without a handler of their own end here: kSystemInfo and kWiFiNVRAdd, whose close
        // methods pass an empty local pointer as the controller.
        default:
            endSubScreen(flag);
            endPadSubScreen(kind, controller);
            break;
        }
        controller.reset();
        return;
    }
    // The phone only pops back to this view; flag and stream are left to the return path.
    // setBReturnRoot goes first so that it is in force while the screens come off, and the
    // kAdvance screens leave without animation.
    if (auto* nav = navigationController()) {
        if (subScreenHost_) subScreenHost_->setBReturnRoot(true);
        nav->popToViewController(this, flag != kAdvance);
    }
    controller.reset();
}

void VideoViewController::closeAdvance() { closeSubScreen(kAdvance, liveview::SubScreen::Advance, advanceController); }
void VideoViewController::closeIVS() { closeSubScreen(kIVS, liveview::SubScreen::PeopleCounting, ivsController); }
void VideoViewController::closeScenario() {
    closeSubScreen(kScenario, liveview::SubScreen::Scenario, scenarioRootController);
}
void VideoViewController::closePushCH() {
    closeSubScreen(kPushCH, liveview::SubScreen::PushChannels, pushCHController_);
}
void VideoViewController::closeSystemInfo() {
    std::shared_ptr<kit::ViewController> none;
    closeSubScreen(kSystemInfo, liveview::SubScreen::SystemInfo, none);
}
void VideoViewController::closeSystemLog() {
    closeSubScreen(kSystemLog, liveview::SubScreen::SystemLog, sysLogController);
}
void VideoViewController::closeFace() {
    // This does nothing unless reloginForFace has switched the view to the face stream, so it can
    // precede each close.
    closeFaceLiveStream();
    closeSubScreen(kFace, liveview::SubScreen::Face, faceListController);
}
void VideoViewController::closeWiFiNVRAdd() {
    std::shared_ptr<kit::ViewController> none;
    closeSubScreen(kWiFiNVRAdd, liveview::SubScreen::WiFiNVRAdd, none);
}

void VideoViewController::reloginForFace(std::shared_ptr<liveview::FaceLiveScreen> faceLive) {
    if (!faceLive) return;
    if (!liveCurAddrItem()) {
        // No device whose stream could start: the screen hears the failure, not silence.
        postToMain([faceLive](VideoViewController&) { faceLive->handleLoginFail(); });
        return;
    }
    bFaceDetectMode_ = true;
    faceLiveScreen_ = faceLive;
    ReloginAction(nullptr, false);
}

void VideoViewController::closeFaceLiveStream() {
    if (!bFaceDetectMode_) return;
    if (auto entry = liveCurAddrItem()) stopSingleStream(entry);
    subScreenStoppedStream_ = false;  // the face list is still open: its close brings the stream back
    bFaceDetectMode_ = false;
    faceLiveScreen_.reset();
}

// ---------------------------------------------------------------------------------- playback

void VideoViewController::handleRTSPPlaybackDisplayChannel() {
    auto entry = host_->isPad() ? padSingleTile(nullptr) : liveCurAddrItem();
    if (!entry) return;
    int curChannel = 0;
    if (auto record = liveInfo_.lockRecord(0)) curChannel = record->curChannel;
    const int channels = entry->videoSupportCH;
    const std::optional<std::string> all = liveview::cgiPlayCHStr(channels);
    if (all) entry->setCgiPlayCHStr(*all);
    // `all` can be empty; then the entry keeps its previous list, and the shown list is still
    // worked out from the display mode, mask and current channel.
    if (auto shown = liveview::cgiPlayShowCHStr(currentDisplayMode(), displayCHMask(), channels, curChannel, all))
        entry->setCgiPlayShowCHStr(*shown);
}

void VideoViewController::switchToPlayback(bool animated) {
    if (auto multi = curMultiItem()) {
        auto sub = curSubItem();
        // A multi view can only pass on one device: single view with a logged-in entry is
        // required, otherwise the call ends and the live view stays.
        if (currentDisplayMode() != 1 || !sub || !sub->bLogined) return;
        auto device = sub->childItem.lock();
        if (!device) return;
        // A DVR server plays the entry's subCH, or channel 1 when that is 0; a device that is not
        // one gets channel 1.
        const int channel = device->isDVRServer == 1 ? (sub->subCH ? int(sub->subCH) : 1) : 1;
        device->setCgiPlayCHStr(std::to_string(channel));
        multi->curSubItem = sub;
    } else {
        auto entry = host_->isPad() ? padSingleTile(nullptr) : liveCurAddrItem();
        if (!entry) return;
        if (entry->supportRTSPPB == 1) {
            handleRTSPPlaybackDisplayChannel();
        } else if (currentDisplayMode() == 1) {
            int channel = 1;
            // curChannel counts only for a DVR server and only when it is not zero, so "0" is not
            // written to the entry here.
            if (auto record = liveInfo_.lockRecord(0); record && entry->isDVRServer == 1 && record->curChannel != 0)
                channel = record->curChannel;
            entry->setCgiPlayCHStr(std::to_string(channel));
        } else if (entry->isLoginMode == 2) {
            entry->setCgiPlayCHStr(decode::cutModeToPlayString(displayCHMask(), host_->isPad() && entry->supportRTSPPB == 1,
                                                               entry->videoSupportCH));
        } else if (entry->isLoginMode == 0) {
            // In a split, login mode 0 gets this fixed list; a login mode other than 0 and 2
            // matches no branch, and the entry keeps the string it had.
            entry->setCgiPlayCHStr("1,2,3,4");
        }
    }
    if (host_->isPad()) return;  // the tablet's container switches to playback itself
    if (subScreenHost_) subScreenHost_->setIViewNextState(24);
    closeLiveView(animated);
}
