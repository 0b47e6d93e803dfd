// Multi-device views: the tiles as the video area reads them, and action 2 of the dispatcher for
// such a view (a tile alone, another page of the split, another layout). Each tile is its own
// session, so switching changes which tiles are decoded; devices whose one session carries
// several tiles' channels (login mode 2) are told their channel set on it. Main thread.
#include <cstring>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/view/DisplayMask.h"
#include "decode/view/VideoView.h"
#include "kit/Label.h"
#include "kit/Timer.h"
#include "live/controls/AudioPanelView.h"
#include "live/controls/LivePanelView.h"
#include "live/view/CommandDispatch.h"
#include "live/view/LivePager.h"
#include "live/view/SubScreenRules.h"
#include "live/view/VideoViewController.h"

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------- the tiles

// The entries are refreshed in place at each read, so a pointer handed out earlier stays valid
// (and current) for as long as the view shows the same multi-device view.
const decode::MultiSubEntry* VideoViewController::multiSubItem(int index) const {
    auto multi = curMultiItem();
    if (!multi || index < 0 || index >= int(multi->subItems.size()) || index >= int(subEntries_.size())) return nullptr;
    const MultiSubItem& sub = *multi->subItems[size_t(index)];
    decode::MultiSubEntry& entry = subEntries_[size_t(index)];
    entry.bLogined = sub.bLogined;
    entry.subCH = sub.subCH;
    entry.refCH = sub.refCH;
    entry.device = subDeviceEntry(sub.childItem.lock()).get();
    return &entry;
}

int VideoViewController::multiSubItemCount() const {
    auto multi = curMultiItem();
    return multi ? int(multi->subItems.size()) : 0;
}

std::shared_ptr<const decode::DeviceEntry> VideoViewController::subDeviceEntry(const std::shared_ptr<AddrItem>& item) const {
    if (!item) return nullptr;
    std::lock_guard guard(itemsLock_);
    std::shared_ptr<decode::DeviceEntry>& slot = subDevices_[item.get()];
    if (!slot) slot = std::make_shared<decode::DeviceEntry>();
    *slot = liveview::deviceEntryOf(*item);
    return slot;
}

// ------------------------------------------------------------------------------- switching

void VideoViewController::switchMultiCutMode(int params, bool gesture) {
    using namespace liveview;
    auto multi = curMultiItem();
    auto endCommand = [this] { bProcessCmd = false; };
    if (!multi || !myView) return endCommand();
    const int n = int(multi->subItems.size());
    const int d = currentDisplayMode();
    const int g = myView->groupCount();
    const bool scrollBack = bScrollBack();
    const int single = curSingleIndex;

    int t = params;
    PageAsk ask = PageAsk::Chosen;
    const bool swipe = params == kStepNext || params == kStepPrevious;
    if (swipe) {
        StepInput step;
        step.step = params;
        step.displayMode = d;
        step.multi = true;
        step.curSingleIndex = single;
        step.subItemCount = n;
        t = resolveStep(step);
        if (t < 0) return endCommand();
        ask = params == kStepNext ? PageAsk::Next : PageAsk::Previous;
    }
    const int tiles = layoutTiles(t);
    if (tiles == 0 && (t < 0 || t >= n)) return endCommand();

    // Preparation: a layout leaves zoom; a multi-device view has no info label to keep.
    if (tiles != 0 && t != kLayout2) myView->closeScaleMode();
    if (liveInfo) liveInfo->setHidden(true);
    invalidateTimer(hideTipTimer, bHideTipTimerRun);
    const int c = d == 1 ? single : -1;
    if ((tiles != 0 && t != kLayout2) || (tiles == 0 && t != single)) {
        bPTZFunctionPermit = false;
        disablePtzCommand();
    }

    uint32_t mask = displayCHMask();
    if (tiles != 0) {
        PagerInput in;
        in.code = t;
        in.ask = ask;
        in.displayMode = d;
        in.groupCount = g;
        in.mask = mask;
        if (auto record = liveInfo_.lockRecord(0)) in.page = record->sixCutPage;
        in.displayPage = myView->displayPage;
        in.singleIndex = c;
        in.scrollBack = scrollBack;
        in.multi = true;
        in.subItemCount = n;
        const PageStep step = pageStep(in);
        if (step.nothing) return endCommand();
        mask = step.mask;
        if (auto record = liveInfo_.lockRecord(0)) record->sixCutPage = uint8_t(step.page);
    } else if (t < 16) {
        audioCHCommand(t + 1, false);
        if (auto panel = audioPanel()) panel->selectAudioButton(t + 1);
    }
    sendMultiChannelSets(*multi, t, tiles != 0, mask);

    displayCHMask_ = mask;
    if (tiles != 0) {
        for (int k = 0; k < g && k < decode::kVideoChannelCount; ++k) {
            if (mask >> k & 1) {
                records_[k].status = 1;
                records_[k].logoutEnd = 0;
            } else {
                records_[k].status = 0;
                freeChannelResource(k);
            }
        }
        if (scrollBack && d == 1) myView->iAnimationIndex = single;
        myView->updateGroupMode(tiles);
        myView->iAnimationIndex = -1;
        curSingleIndex = -1;
        multi->curSubItem.reset();
        changeDropStatus(0, 0);
        // The audio button stands for the view's tiles again.
        resetMultiAudioButton(multi->getValidMultiLoginAudioStatus(), false);
        if (multi->bAllSameDevice && !multi->subItems.empty() && multi->subItems.front()->bLogined) {
            auto first = multi->subItems.front()->childItem.lock();
            if (first && first->bFrameCtrlFlag == 1) {
                updatePTZButtonPosition();
                updateLivePanelButtonEnable(livecontrols::kBarPTZ, true);
            }
        }
        bPTZFunctionPermit = false;
        disablePtzCommand();
        if (!swipe)
            for (int k = 0; k < g; ++k)
                if (auto* tile = myView->tileAt(k); tile && (mask >> k & 1)) tile->showActivityIndicator(true);
        updateRecordButtonForLayout(swipe);
        return endCommand();
    }

    // One tile alone.
    if (d == 1) {
        if (t == single) return endCommand();
        if (single >= 0 && single < decode::kVideoChannelCount) {
            records_[single].status = 0;
            freeChannelResource(single);
        }
        records_[t].status = 1;
        curSingleIndex = t;
        myView->exchangeSingleMode(single, t, swipe, gesture);
    } else {
        for (int k = 0; k < decode::kVideoChannelCount; ++k) {
            if (k == t || records_[k].status != 1) continue;
            records_[k].status = 0;
            freeChannelResource(k);
        }
        records_[t].status = 1;
        records_[t].logoutEnd = 0;
        if (!(mask >> t & 1)) records_[t].skipPFrame = 1;
        curSingleIndex = t;
        myView->updateGroupMode(1);
    }
    const auto sub = multi->subItems[size_t(t)];
    multi->curSubItem = sub;
    if (!sub->bLogined || !sub->childItem.lock()) {
        changeDropStatus(0, 0);
        myView->closeScaleMode();
        bPTZFunctionPermit = false;
        disablePtzCommand();
        resetMultiAudioButton(false, true);
        disableRecord();
    } else {
        updateSingleModeStatus();
        updateRecordButtonForChannel(t);
    }
    // The mask follows the page that holds the tile, so the split comes back there.
    const PageSync sync = pageSync(mask, t, g, 0, scrollBack);
    if (sync.changed) {
        displayCHMask_ = sync.mask;
        if (auto record = liveInfo_.lockRecord(0)) record->sixCutPage = uint8_t(sync.page);
    }
    if (infoPanel) fillInfoPanel();
    endCommand();
}

// The audio button of the view after a switch: enabled or not, in its single-channel look or not,
// unselected; an open audio panel closes.
void VideoViewController::resetMultiAudioButton(bool enabled, bool singleImage) {
    liveBar.audio = enabled;
    liveBar.audioSingleImage = singleImage;
    liveBar.audioSelected = false;
    if (livePanel) {
        livePanel->updateButtonImage(livecontrols::kBarAudio, singleImage);
        livePanel->updateButtonEnable(livecontrols::kBarAudio, enabled);
    }
    if (getSecondPanel() == livecontrols::kPanelAudio) toggleSecondPanel(livecontrols::kPanelAudio, true);
    else if (livePanel) livePanel->selectButton(livecontrols::kBarAudio, false);
}

// Before the view follows a switch: the devices whose one session carries several tiles learn the
// channels shown (and recorded); cameras with stream profiles or resolutions of their own are
// told which stream the tile now needs.
void VideoViewController::sendMultiChannelSets(MultiItem& multi, int t, bool layout, uint32_t mask) {
    const int n = int(multi.subItems.size());
    auto deviceOf = [](const MultiSubItem& sub) { return sub.childItem.lock(); };
    for (const auto& sub : multi.subItems) {
        auto device = deviceOf(*sub);
        if (!sub->bLogined || !device || device->isLoginMode != 2) continue;
        device->wDisplayCH = 0;
        device->setMultiLoginCHStr({});
        device->bMultiCmdSend = false;
        device->bRecord = false;
    }
    const uint32_t recorded = recordCHMask_;
    for (int i = 0; i < n; ++i) {
        const auto& sub = multi.subItems[size_t(i)];
        auto device = deviceOf(*sub);
        if (!sub->bLogined || !device || device->isLoginMode != 2) continue;
        const bool shown = layout ? (mask >> i & 1) != 0 : i == t;
        const bool isRecorded = i < 32 && (recorded >> i & 1) != 0;
        if (!shown && !isRecorded) continue;
        if (device->videoSupportCH <= 16) device->wDisplayCH = device->wDisplayCH | 1u << (sub->subCH - 1);
        else multiLoginAddLoginDisplayCH(device, sub->subCH);
        if (isRecorded) device->bRecord = true;
    }
    auto ownDevice = !layout && t < n ? deviceOf(*multi.subItems[size_t(t)]) : nullptr;
    for (int i = 0; i < n; ++i) {
        const auto& sub = multi.subItems[size_t(i)];
        auto device = deviceOf(*sub);
        if (!sub->bLogined || !device) continue;
        const bool own = ownDevice && device == ownDevice;
        if (device->bMultiCmdSend || device->isLoginMode != 2) {
            if (device->isDVRServer == 1 || device->webServerID == decode::kLightweightCameraServerId) continue;
            bool recordedTile = false;
            if (!layout) recordedTile = own ? (t < 32 && (recorded >> t & 1)) : (i < 32 && (recorded >> i & 1));
            if (recordedTile) continue;
            if (device->supportProfile == 1) {
                const int profile = own ? sub->profileIndex.load() : device->profileMode == 1 ? 2 : 3;
                liveview::sendParameters(calls_, sub->loginCH, {{"profile", std::to_string(profile)}});
            } else if (device->resIndependent == 1 && !device->resList().empty()) {
                const char* name = resolution_name_lower(own ? sub->singleResolution.load() : sub->loginResolution.load());
                if (name) liveview::sendParameters(calls_, sub->loginCH, {{"resolution", name}});
            }
            continue;
        }
        // The first tile of a shared-session device in this pass speaks for all its tiles.
        if (device->videoSupportCH <= 16) {
            if (device->wDisplayCH == 0) device->wDisplayCH = 1u << (sub->subCH - 1);
        } else if (device->multiLoginCHStr().empty()) {
            multiLoginAddLoginDisplayCH(device, sub->subCH);
        }
        std::string list;
        if (auto login = device->pLoginStruct()) {
            if (device->videoSupportCH <= 16) {
                if (login->channel_mask != device->wDisplayCH) login->channel_mask = uint16_t(device->wDisplayCH);
            } else {
                const std::string text = device->multiLoginCHStr();
                std::snprintf(login->video_ch_text, sizeof login->video_ch_text, "%s", text.c_str());
            }
        }
        if (device->videoSupportCH <= 16) {
            for (int ch = 1; ch <= 16; ++ch)
                if (device->wDisplayCH >> (ch - 1) & 1) list += (list.empty() ? "" : " ") + std::to_string(ch);
        } else {
            list = device->multiLoginCHStr();
        }
        std::vector<std::pair<std::string, std::string>> lines{{"video_ch", list}};
        const bool paths = device->serverSpecialType != 1 && device->serverSpecialType != 2 && device->supportStreamPath;
        if (paths) {
            static const char* const kSources[] = {"MOBILE", "PC", "RECORD"};
            if (own && !device->bRecord) {
                const int path = sub->singleStreamPath;
                if (path >= 0 && path <= 2) lines.emplace_back("video_source", kSources[path]);
            } else if (!own && (!device->bRecord || layout)) {
                const bool pc = (device->webServerID == 98 || device->hybridLikeNVRStreamPath == 1) && device->resolution == 7;
                lines.emplace_back("video_source", pc ? "PC" : "MOBILE");
            }
        }
        liveview::sendParameters(calls_, sub->loginCH, lines);
        device->bMultiCmdSend = true;
    }
}

// The record check of a tile shown alone: a tile already recording stays recordable; otherwise
// its channel must be visible and its stream one the recorder takes.
// A multi-device view counts limited viewing time down every 2 s.
void VideoViewController::createMultiViewTimer() {
    if (bTimerRun) return;
    vm_log("create viewTimer");
    bTimerRun = true;
    viewTimer = kit::Timer::scheduled(2s, true, [weak = weakSelf()](kit::Timer&) {
        if (auto self = weak.lock()) self->viewTimerTick();
    });
}
