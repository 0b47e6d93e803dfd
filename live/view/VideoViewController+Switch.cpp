// Action 2 of the dispatcher for one device (the phone's, or the tablet's tile shown alone):
// another channel in single view, another page of the split, another layout. A device whose
// stream takes channel lists gets them on its running session ("video_ch" and companions); a
// recorder that composes its own split gets its remote key through a command worker. Main thread, inside the dispatcher's hold of
// lockThreadSync. The video area, the bottom bar and the open panels follow the change; a swipe
// of a composed picture runs the swap animation while the device changes its picture.
#include <algorithm>

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/view/DisplayMask.h"
#include "decode/view/VideoView.h"
#include "kit/Animation.h"
#include "live/controls/InformationPanelView.h"
#include "live/view/CommandDispatch.h"
#include "live/view/CommandThread.h"
#include "live/view/LivePager.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/StatusRules.h"
#include "live/view/SubScreenRules.h"
#include "live/controls/YEQLiveDoorView.h"
#include "live/view/VideoViewController.h"

namespace {

constexpr uint16_t kNVR = 98;
constexpr int kSwapView = 13;  // curAnimationView while the channel swap runs
constexpr uint8_t kSwipeCountdown = 150;
constexpr uint8_t kUnknownQuality = 15;

// "video_source" of a layout: the recorder's full stream for its largest resolution.
const char* layoutStreamPath(const AddrItem& item) {
    return (item.webServerID == 98 || item.hybridLikeNVRStreamPath == 1) && item.resolution == 7 ? "PC" : "MOBILE";
}

const char* singleStreamPath(int streamPath) {
    switch (streamPath) {
    case 0: return "MOBILE";
    case 1: return "PC";
    case 2: return "RECORD";
    default: return nullptr;
    }
}

}  // namespace

// Gathers the device facts that switchUsesSession weighs; `target` must already be resolved from a
// swipe to a layout code or channel.
liveview::SwitchWayInput VideoViewController::switchWay(const AddrItem& item, int viewFlag, int target) {
    liveview::SwitchWayInput way;
    way.isLoginMode = item.isLoginMode;
    way.viewFlag = viewFlag;
    way.serverSpecialType = item.serverSpecialType;
    way.webServerID = item.webServerID;
    way.multiLoginRecorder = server_multi_login(item.webServerID) != 0;
    way.shortNameBits = item.wProductShortName;
    way.target = target;
    return way;
}

// `params` is a swipe step, a layout code or a channel counted from 0. A step is resolved first,
// then switchUsesSession chooses the way: a recorder's key through a worker, or parameter lines on
// the running session followed by the view's own update. The caller holds lockThreadSync, so
// nothing here may lock it again.
void VideoViewController::switchCutModeCommand(int params, bool gesture) {
    using namespace liveview;
    // Returns that start no worker must pass through this, or the command would still count as
    // running. The worker branch instead sets bProcessCmd itself and leaves it set when it
    // returns.
    auto endCommand = [this] { bProcessCmd = false; };
    if (!host_->isPad() && !liveCurAddrItem() && curMultiItem()) return switchMultiCutMode(params, gesture);
    SwitchSubject s;
    if (!switchSubject(s)) return endCommand();
    AddrItem* item = s.item.get();
    decode::VideoView& view = *s.view;
    const int d = view.displayMode;
    int g = view.groupCount();
    const bool scrollBack = bScrollBack();
    const int channels = item->videoSupportCH;
    // Pages follow the channels the device really has: 8 channels on a grid of 9 are paged as 8,
    // and 2 on a grid of 4 as 2. A scroll-back view keeps its grid.
    if (!scrollBack && g == 4 && channels == 2) g = 2;
    if (!scrollBack && g == 9 && channels == 8) g = 8;

    int curChannel = 0, page = 0, viewFlag = 0, firstSplit = 0;
    if (auto record = liveInfo_.lockRecord(s.recordIndex)) {
        curChannel = record->curChannel;
        page = record->sixCutPage;
        viewFlag = record->viewFlag;
        firstSplit = record->splitChannels[0];
    }
    int t = params;
    PageAsk ask = PageAsk::Chosen;
    const bool swipe = params == kStepNext || params == kStepPrevious;
    if (swipe) {
        StepInput step;
        step.step = params;
        step.displayMode = d;
        step.curChannel = curChannel;
        step.videoSupportCH = channels;
        step.serverSpecialType = item->serverSpecialType;
        step.isLoginMode = item->isLoginMode;
        step.firstSplitChannel = firstSplit;
        t = resolveStep(step);
        if (t < 0) return endCommand();  // next and previous mean nothing in 2 tiles
        ask = params == kStepNext ? PageAsk::Next : PageAsk::Previous;
    }
    const bool fromRight = params != kStepPrevious;
    // Zero tiles means that t is taken as a channel; from here on this number tells the two kinds
    // of target apart.
    const int tiles = layoutTiles(t);
    // The device's own tiles leave zoom for a split; a tablet tile also may not zoom then.
    if (tiles != 0 && t != kLayout2) {
        if (!s.tile && item->isLoginMode != 0) view.closeScaleMode();
        if (s.tile && item->isLoginMode == 2) {
            view.closeScaleMode();
            view.bScaleModeEnable = false;
        }
    }

    if (!switchUsesSession(switchWay(*item, viewFlag, t))) {
        auto command = std::make_shared<CmdParamsObj>();
        command->cmdActionID = kActionSwitch;
        command->cmdIndex = t;
        command->cmdGesture = gesture;
        // Count and busy state are set before the worker starts, so a worker that finishes at once
        // finds them already in place.
        ++commandsInFlight_;
        bProcessCmd = true;
        iNetworkRet = 1;
        setNavigationTouches(false);
        host_->setIsNetworkBusy(true);
        startCommandWorker(command);
        if (swipe) {
            // Frames are held back only when the animation really started, because its completion
            // sets bReadyShow_ to true again; after a refused swap nothing here would.
            if (runChannelSwap(fromRight, &s)) {
                view.resetViewLayerContent();
                bReadyShow_ = false;
            }
            return;
        }
        if (auto record = liveInfo_.lockRecord(s.recordIndex)) record->swipeCount = 0;
        if (d == 1) view.showActivityIndicator(true);
        return;
    }

    const bool perChannel = item->isLoginMode == 2;
    // curChannel counts from 1 and t from 0, so a shown channel 5 becomes 4 here; -1 stands for a
    // split or no known channel.
    const int shownChannel = d == 1 && curChannel > 0 ? curChannel - 1 : -1;
    if (perChannel) {
        // PTZ permission belongs to the channel shown, so it is withdrawn for a split or a
        // different channel, and kept when the same channel is chosen again.
        if (tiles != 0 || t != shownChannel) {
            if (s.tile) s.tile->isPTZFunctionPermit = false;
            else bPTZFunctionPermit = false;
            disablePtzCommand();
        }
        // The door panel goes with its door's camera.
        if (tiles == 0 && getThirdPanel() == livecontrols::kPanelDoor && t < channels && !channelIsDoorContrl(t + 1))
            toggleThirdPanel(livecontrols::kPanelNone, 0);
    }
    moveVideoForLayout(t, d, g);

    const bool playback = bRTSPPlaybackMode();
    const bool paths = item->serverSpecialType != 1 && item->serverSpecialType != 2 && item->supportStreamPath != 0;
    std::vector<std::pair<std::string, std::string>> lines;
    // In playback the same list travels as a playback_ctrl command with a "video" line, where live
    // view uses "video_ch".
    auto addList = [&](std::string list) {
        if (playback) {
            lines.push_back({"playback_ctrl", "channel_change"});
            lines.push_back({"video", std::move(list)});
        } else {
            lines.push_back({"video_ch", std::move(list)});
        }
    };
    uint32_t mask = subjectMask(s);
    if (tiles != 0) {
        PagerInput in;
        in.code = t;
        in.ask = ask;
        in.displayMode = d;
        in.groupCount = g;
        in.mask = mask;
        in.page = page;
        in.displayPage = view.displayPage;
        in.singleIndex = shownChannel;
        in.scrollBack = scrollBack;
        in.deviceChannels = channels;
        const PageStep step = pageStep(in);
        // There is no page to turn to: no line has been sent and no new page stored in the record,
        // so the command simply ends.
        if (step.nothing) return endCommand();
        mask = step.mask;
        if (auto record = liveInfo_.lockRecord(s.recordIndex)) record->sixCutPage = uint8_t(step.page);
        std::string list = pageChannelList(tiles, mask, step.first, g, channels, scrollBack, playback);
        if (!playback && tiles != 2) handleRecordCH(list);
        addList(list);
        if (!playback && paths && t != kLayout2) lines.push_back({"video_source", layoutStreamPath(*item)});
    } else {
        // Channels run from 0 to 63 here; a code that is neither a layout nor in this range is
        // dropped without sending.
        if (t < 0 || t >= 64) return endCommand();
        if (auto record = liveInfo_.lockRecord(s.recordIndex)) record->swipeCount = 0;
        // The device counts channels from 1: t = 4 is sent as "5".
        std::string list = std::to_string(t + 1);
        if (!playback) handleRecordCH(list);
        addList(list);
        const bool audioOn = item->supportAudioMute == 1 ? bAudioOn.load() : item->avOption == 3;
        // Sound follows the picture here. audioActiveCH is changed before updateNVRAudioSelect,
        // which reads it to mark the panel's button, and the hold then raises bSkipAudioCHStatus
        // for ten seconds.
        if (!s.tile && audioOn && (item->webServerID == kNVR || item->bHybridDVR)) {
            lines.push_back({"audio_ch", std::to_string(t + 1)});
            item->audioActiveCH = uint8_t(t + 1);
            updateNVRAudioSelect(s.item);
            holdAudioCHStatus();
        }
        const bool recording = s.tile ? s.tile->getRecordStatus() : getRecordStatus();
        if (!playback && paths && !recording)
            if (const char* path = singleStreamPath(item->streamPath)) lines.push_back({"video_source", path});
    }
    // A notification's switch right after its login: the stream already carries the channel.
    if (!(bPushCommand && lines.size() == 1)) sendParameters(calls_, s.liveChannel, lines);

    // The view follows.
    setSubjectMask(s, mask);
    if (!perChannel) {
        // A composed picture: only the channel of single view is the live view's to keep.
        if (tiles == 0 && d == 1 && t <= 15) {
            if (t + 1 != curChannel) view.updateDVRTitle2(t);
            if (auto record = liveInfo_.lockRecord(s.recordIndex)) record->curChannel = uint8_t(t + 1);
            refreshOpenPanels(kRefreshLiveSubChannel);
        }
    } else if (tiles != 0) {
        showPerChannelLayout(s, tiles, mask, g, d == 1 ? shownChannel : -1, swipe);
    } else {
        showPerChannelSingle(s, t, mask, g, d == 1 ? curChannel : -1, swipe, gesture);
    }
    // bProcessCmd is cleared first because the swap goes on after this method returns. With a back
    // scroll view present no swap runs.
    endCommand();
    if (swipe && !(scrollBack && view.getBackScrollView()) && runChannelSwap(fromRight, &s) && item->isLoginMode == 0)
        view.resetViewLayerContent();
}

void VideoViewController::showPerChannelLayout(const SwitchSubject& s, int tiles, uint32_t mask, int g,
                                               int singleShown, bool swipe) {
    const AddrItem& item = *s.item;
    const int channels = item.videoSupportCH;
    // Slots on the page are started and those off it stopped if they were running. Up to 16
    // channels bit k is channel k + 1, so mask 0x00F0 starts slots 4 to 7; with more,
    // channelInCutMode reads the mask and takes the number from 1.
    for (int k = 0; k < g && k < decode::kVideoChannelCount; ++k) {
        const bool on = channels <= 16 ? (mask >> k & 1) != 0 : decode::channelInCutMode(mask, k + 1, channels);
        if (on) startSubjectSlot(s, k);
        else if (s.slots[k].status == 1) stopSubjectSlot(s, k);
    }
    // The tile shown alone flies from its page's place into the split.
    if (bScrollBack() && singleShown >= 0) s.view->iAnimationIndex = singleShown;
    s.view->updateGroupMode(tiles);
    s.view->iAnimationIndex = -1;
    // Zero means no single channel is shown; leaveSingleChannelAfterKey and the next switch rely
    // on it.
    if (auto record = liveInfo_.lockRecord(s.recordIndex)) record->curChannel = 0;
    refreshOpenPanels(liveview::kRefreshLiveSubChannel | liveview::kRefreshLiveResolution);
    // For these recorders the previous picture's quality and size do not carry over to the split,
    // so on the phone's record they are reset, and an open information panel shows dashes.
    const bool noFacts = item.webServerID == kNVR || item.bHybridDVR == 1;
    if (auto record = liveInfo_.lockRecord(s.recordIndex)) {
        record->liveTileCount = uint8_t(liveview::liveTilesShowing(s.view->displayMode, mask, *record, channels));
        if (noFacts && !s.tile) {
            record->quality = kUnknownQuality;
            record->videoWidth = 0;
            record->videoHeight = 0;
        }
    }
    if (noFacts && infoPanel && bInfoPanelShow()) {
        infoPanel->setRowValue(3, "--");
        if (item.deviceKind == 0 && infoPanel->bShowResolution) infoPanel->setRowValue(2, "--");
    }
    if (s.tile) {
        if (!swipe) s.view->showActivityIndicator(true);
        padRecordButtonAfterSwitch(s, -1, swipe);
        return;
    }
    bPTZFunctionPermit = false;
    disablePtzCommand();
    if (!swipe) s.view->showActivityIndicator(true);
    updateRecordButtonForLayout(swipe);
}

// `t` counts from 0, while `current` is the channel shown counted from 1, or -1 when a split was
// shown. With t = 4 and current = 5 the channel is the same, and neither slot nor record button is
// touched; the page is still synchronised.
void VideoViewController::showPerChannelSingle(const SwitchSubject& s, int t, uint32_t mask, int g, int current,
                                               bool swipe, bool gesture) {
    AddrItem& item = *s.item;
    decode::VideoView& view = *s.view;
    const int channels = item.videoSupportCH;
    bool changed = true;
    if (current >= 0) {
        // Single view already: the tile leaving gives its place to the one coming.
        changed = t + 1 != current;
        if (changed) {
            const int leaving = current - 1;
            // A current of 0, single view without a known channel, makes leaving -1, so the bounds
            // test keeps it from reaching a slot.
            if (leaving >= 0 && leaving < decode::kVideoChannelCount) stopSubjectSlot(s, leaving);
            if (s.tile) s.tile->setSubViewStatus(t, 1);
            else s.slots[t].status = 1;
            if (auto record = liveInfo_.lockRecord(s.recordIndex)) record->curChannel = uint8_t(t + 1);
            view.exchangeSingleMode(leaving, t, swipe, gesture);
            view.openScaleMode();
        }
    } else {
        // Coming from a split, running slots other than the new one stop before it starts, since
        // one channel remains in the stream.
        for (int k = 0; k < decode::kVideoChannelCount; ++k)
            if (k != t && s.slots[k].status == 1) stopSubjectSlot(s, k);
        startSubjectSlot(s, t);
        // Off the page its stream starts anew: it waits for a key frame.
        if (!decode::channelInCutMode(mask, t + 1, channels)) s.slots[t].skipPFrame = 1;
        if (auto record = liveInfo_.lockRecord(s.recordIndex)) record->curChannel = uint8_t(t + 1);
        view.updateGroupMode(1);
        if (!s.tile) bScaleModeEnable = true;
        view.bScaleModeEnable = true;
        view.openScaleMode();
        if (!s.tile) {
            refreshOpenPanels(liveview::kRefreshLiveResolution);
            // A guest's bar carries the stream controls of the channel shown.
            if (item.userLevelID == 3 && item.supportStreamPath != 0)
                if (auto bar = ptzBar()) bar->UpdateButtonPosition();
        }
    }
    if (changed) {
        if (s.tile) padRecordButtonAfterSwitch(s, t, swipe);
        else updateRecordButtonForChannel(t);
    }
    // Back in the split, the page shows the channel.
    const liveview::PageSync sync = liveview::pageSync(mask, t, g, channels, bScrollBack());
    if (sync.changed) {
        setSubjectMask(s, sync.mask);
        if (auto record = liveInfo_.lockRecord(s.recordIndex)) record->sixCutPage = uint8_t(sync.page);
    }
    refreshOpenPanels(liveview::kRefreshLiveSubChannel);
}

// Ends the single-channel state of the session after a key has chosen 4, 9 or 16 tiles: curChannel
// goes to 0 and the device is asked for channel 0. It locks lockThreadSync itself, so unlike
// switchCutModeCommand it must be called without that lock.
void VideoViewController::leaveSingleChannelAfterKey(int code) {
    using namespace liveview;
    if (code != kLayout4 && code != kLayout9 && code != kLayout16) return;
    SwitchSubject s;
    if (!switchSubject(s)) return;
    const AddrItem& item = *s.item;
    // Below server ID 83 server_multi_login decides, from 83 on the two lowest product bits do: a
    // wProductShortName of 4 has neither set and ends the call.
    const bool inStream = item.webServerID < 83 ? server_multi_login(item.webServerID) != 0
                                                : (item.wProductShortName & 3) != 0;
    if (item.serverSpecialType == 1 || !inStream) return;
    std::lock_guard guard(lockThreadSync);
    {
        auto record = liveInfo_.lockRecord(s.recordIndex);
        // A curChannel of 0 means the split is already in force, so a repeated call sends nothing.
        // The block releases the record before the lines go out.
        if (!record || record->curChannel == 0) return;
        record->curChannel = 0;
    }
    std::vector<std::pair<std::string, std::string>> lines{{"video_ch", "0"}};
    if (item.serverSpecialType != 2 && item.supportStreamPath != 0)
        lines.push_back({"video_source", item.resolution == 4 || item.resolution == 5 ? "MOBILE" : "PC"});
    sendParameters(calls_, s.liveChannel, lines);
}

// The phone fills in only item, view and slots and leaves record index and live channel at their
// defaults. A tablet tile derives both from loginCH, so login 3 uses record 2 and live channel 3;
// a login outside the records is refused. `view` is a raw pointer, which s.tile keeps alive on the
// tablet.
bool VideoViewController::switchSubject(SwitchSubject& s) const {
    if (!host_->isPad()) {
        s.item = liveCurAddrItem();
        s.view = myView.get();
        s.slots = records_;
        return s.item && s.view;
    }
    s.tile = padSingleView();
    s.item = s.tile ? s.tile->pCurItem() : nullptr;
    if (!s.item || s.item->loginCH < 1 || s.item->loginCH > app::kLiveInfoRecords) return false;
    s.view = s.tile.get();
    s.slots = s.tile->channelRecords();
    s.recordIndex = s.item->loginCH - 1;
    s.liveChannel = s.item->loginCH;
    return true;
}

uint32_t VideoViewController::subjectMask(const SwitchSubject& s) const {
    return s.tile ? s.tile->getDisplayCHMask() : displayCHMask();
}

void VideoViewController::setSubjectMask(const SwitchSubject& s, uint32_t mask) {
    if (s.tile) s.tile->displayCHMask = mask;
    else displayCHMask_ = mask;
}

void VideoViewController::stopSubjectSlot(const SwitchSubject& s, int k) {
    if (s.tile) {
        s.tile->setSubViewStatus(k, 0);
        s.tile->freeBufferForPause(k);
        return;
    }
    records_[k].status = 0;
    freeChannelResource(k);
}

void VideoViewController::startSubjectSlot(const SwitchSubject& s, int k) {
    if (s.tile) {
        s.tile->setSubViewStatus(k, 1);
        return;
    }
    records_[k].status = 1;
    // An end left over from an earlier logout would otherwise still stand for the slot that now
    // runs.
    records_[k].logoutEnd = 0;
}

// Recorders with the NVR server ID or bHybridDVR pass without a format check. For others the
// record's stream format decides, and H.265 counts only where the session reports hardware
// decoding.
bool VideoViewController::subjectRecordable(const SwitchSubject& s) const {
    const AddrItem& item = *s.item;
    if (item.webServerID == liveview::kNvrServerId || item.bHybridDVR) return true;
    int format = 0;
    if (auto record = liveInfo_.lockRecord(s.recordIndex)) format = record->streamFormat;
    return format == liveview::kFormatH264 ||
           (format == liveview::kFormatH265 && sessionHost().isSupportH265HWDecode());
}

void VideoViewController::padRecordButtonAfterSwitch(const SwitchSubject& s, int t, bool swipe) {
    MyPadVideoView& tile = *s.tile;
    bool allowed = subjectRecordable(s);
    bool recording = t < 0 ? tile.recordCHisDisplay() : tile.getRecord(t) == 1;
    // A channel already recording skips the validity check, so that check cannot take its button
    // away while it is in use.
    if (t >= 0 && !recording)
        if (auto record = liveInfo_.lockRecord(s.recordIndex))
            allowed = allowed && liveview::channelValid(*record, t + 1, tile.getOsdStatus(t));
    if (liveview::PadWallLink* w = wall())
        if (liveview::PadPanelLink* bar = w->livePanelForPad()) bar->updateRecButtonMode(recording ? 1 : 0);
    if (allowed) tile.enableRecordForPad();
    else if (t >= 0 || !swipe) tile.disableRecordForPad();
}

bool VideoViewController::channelIsDoorContrl(int channel) {
    auto panel = doorPanel();
    return panel && panel->channelIsDoorContrl(channel);
}

// Portrait phones: a 2-tile split needs the height the panels take (and a 6-tile split on the
// smallest phones); the video goes down for it and up again for anything else.
void VideoViewController::moveVideoForLayout(int t, int d, int g) {
    if (host_->isPad() || isLandscapeNow()) return;
    const double height = host_->videoEnvironment().hWindow;
    // `d` is the layout being left. On a two-tile grid the video goes down for the split only
    // below a height of 800, and goes up for another target unless the view was already in single
    // view.
    if (g == 2) {
        if (t == liveview::kLayout2) {
            if (height < 800) animmationMoveView(false);
        } else if (d != 1) {
            animmationMoveView(true);
        }
    } else if (height <= 480) {
        if (t == liveview::kLayout6 && d != 6) animmationMoveView(false);
        else if (t != liveview::kLayout6 && d == 6) animmationMoveView(true);
    }
}

void VideoViewController::animmationMoveView(bool up) {
    if (!panelState_.moveVideo(up)) return;
    bViewOffset = panelState_.getViewOffset();
    kit::animate(0.5, [this] {
        if (backView) backView->setFrame(videoAreaFrame());
    });
    viewUpdateInfoPos();
    if (myView && myView->getScaleMode()) myView->resetScaleViewSize();
}

// The swap view (tag 13, black) comes in from the side of the swipe over the picture it leaves;
// touches and panels wait meanwhile, and frames until the caller's device has changed channel.
bool VideoViewController::runChannelSwap(bool fromRight, const SwitchSubject* s) {
    // The tablet's swap view goes over the tile in the live view's own view.
    const bool tablet = s && s->tile;
    const std::shared_ptr<kit::View> area = tablet ? view() : backView;
    const std::shared_ptr<decode::VideoView> video =
        tablet ? std::shared_ptr<decode::VideoView>(s->tile) : myView;
    // Refusing before any state changes matters: callers hold frames or clear the layer only after
    // true, and the completion that undoes the state runs only for a started transition.
    if (!area || !animationView || !video) return false;
    vm_log("bDVRSwipe: bReadyShow = NO;");
    panelState_.setBAnimation(true);
    video->closeScaleMode();
    if (auto record = liveInfo_.lockRecord(s ? s->recordIndex : 0)) record->swipeCount = kSwipeCountdown;
    if (tablet) {
        animationView->setFrame(video->frame());
        // putInFront exchanges siblings, so the swap view must be a child of the same area as the
        // video.
        if (animationView->superview() != area.get()) area->addSubview(animationView);
    }
    animationView->setHidden(false);
    animationView->setNeedsDisplay();
    curAnimationView_ = kSwapView;
    // The swap view and the video view change places in the video area; `front` puts one ahead.
    auto putInFront = [](kit::View& area, const kit::View* front, const kit::View* back) {
        const auto& subs = area.subviews();
        // Gives a position in the child list, or the list's size if the view is not in it. With
        // front at 1 and back at 3 the two trade places; with front already the later one nothing
        // happens.
        auto at = [&](const kit::View* v) {
            return size_t(std::find_if(subs.begin(), subs.end(), [v](const auto& s) { return s.get() == v; }) - subs.begin());
        };
        if (at(front) < at(back)) area.exchangeSubviews(at(front), at(back));
    };
    kit::transition(*area, fromRight ? kit::TransitionKind::PushFromRight : kit::TransitionKind::PushFromLeft, 0.6,
                    [&] { putInFront(*area, animationView.get(), video.get()); },
                    [weak = weakSelf(), putInFront, weakArea = std::weak_ptr<kit::View>(area),
                     weakVideo = std::weak_ptr<decode::VideoView>(video)](bool) {
                        // Weak pointers are used because the transition can outlast the view. If
                        // the controller is gone nothing is restored; if only area or video is
                        // gone, the flags, the swap view and the touches are still put back.
                        auto self = weak.lock();
                        auto area = weakArea.lock();
                        auto video = weakVideo.lock();
                        if (!self) return;
                        self->panelState_.setBAnimation(false);
                        if (area && video) {
                            putInFront(*area, video.get(), self->animationView.get());
                            video->showActivityIndicator(true);
                        }
                        self->bReadyShow_ = true;
                        self->animationView->setHidden(true);
                        // Another animation may have claimed curAnimationView_ meanwhile; its mark
                        // must stay.
                        if (self->curAnimationView_ == kSwapView) self->curAnimationView_ = 0;
                        // Gives back the touches that the worker branch of switchCutModeCommand
                        // switched off.
                        self->setNavigationTouches(true);
                    });
    return true;
}
