// Action 2 of the dispatcher for one device on the phone: another channel in single view, another
// page of the split, another layout. A device whose stream takes channel lists gets them on the
// running session ("video_ch" and companions); a recorder that composes its own split gets its
// remote key through a command worker. Main thread, inside the dispatcher's hold of
// lockThreadSync.
#include "app/AddrItem.h"
#include "compat/helpers.h"
#include "decode/view/DisplayMask.h"
#include "decode/view/VideoView.h"
#include "live/view/CommandDispatch.h"
#include "live/view/CommandThread.h"
#include "live/view/LivePager.h"
#include "live/view/VideoViewController.h"

namespace {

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

void VideoViewController::switchCutModeCommand(int params, bool gesture) {
    using namespace liveview;
    auto item = liveCurAddrItem();
    auto endCommand = [this] { bProcessCmd = false; };
    if (!item || !myView) return endCommand();  // multi-device views switch through their tiles
    const int d = currentDisplayMode();
    int g = myView->groupCount();
    const bool scrollBack = bScrollBack();
    const int channels = item->videoSupportCH;
    if (!scrollBack && g == 4 && channels == 2) g = 2;
    if (!scrollBack && g == 9 && channels == 8) g = 8;

    int curChannel = 0, page = 0, viewFlag = 0, firstSplit = 0;
    if (auto record = liveInfo_.lockRecord(0)) {
        curChannel = record->curChannel;
        page = record->sixCutPage;
        viewFlag = record->viewFlag;
        firstSplit = record->splitChannels[0];
    }
    int t = params;
    PageAsk ask = PageAsk::Chosen;
    if (params == kStepNext || params == kStepPrevious) {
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

    if (!switchUsesSession(switchWay(*item, viewFlag, t))) {
        auto command = std::make_shared<CmdParamsObj>();
        command->cmdActionID = kActionSwitch;
        command->cmdIndex = t;
        command->cmdGesture = gesture;
        ++commandsInFlight_;
        bProcessCmd = true;
        iNetworkRet = 1;
        host_->setIsNetworkBusy(true);
        startCommandWorker(command);
        if (auto record = liveInfo_.lockRecord(0)) record->swipeCount = 0;
        return;
    }

    const bool playback = bRTSPPlaybackMode();
    const bool paths = item->serverSpecialType != 1 && item->serverSpecialType != 2 && item->supportStreamPath != 0;
    std::vector<std::pair<std::string, std::string>> lines;
    auto addList = [&](std::string list) {
        if (playback) {
            lines.push_back({"playback_ctrl", "channel_change"});
            lines.push_back({"video", std::move(list)});
        } else {
            lines.push_back({"video_ch", std::move(list)});
        }
    };
    const int tiles = layoutTiles(t);
    uint32_t mask = displayCHMask();
    if (tiles != 0) {
        PagerInput in;
        in.code = t;
        in.ask = ask;
        in.displayMode = d;
        in.groupCount = g;
        in.mask = mask;
        in.page = page;
        in.displayPage = myView->displayPage;
        in.singleIndex = d == 1 && curChannel > 0 ? curChannel - 1 : -1;
        in.scrollBack = scrollBack;
        in.deviceChannels = channels;
        const PageStep step = pageStep(in);
        if (step.nothing) return endCommand();
        mask = step.mask;
        if (auto record = liveInfo_.lockRecord(0)) record->sixCutPage = uint8_t(step.page);
        std::string list = pageChannelList(tiles, mask, step.first, g, channels, scrollBack, playback);
        if (!playback && tiles != 2) decode::handleRecordFor36CH(list, recordedChannels());
        addList(list);
        if (!playback && paths && t != kLayout2) lines.push_back({"video_source", layoutStreamPath(*item)});
    } else {
        if (t < 0 || t >= 64) return endCommand();
        if (auto record = liveInfo_.lockRecord(0)) record->swipeCount = 0;
        std::string list = std::to_string(t + 1);
        if (!playback) decode::handleRecordFor36CH(list, recordedChannels());
        addList(list);
        const bool audioOn = item->supportAudioMute == 1 ? bAudioOn.load() : item->avOption == 3;
        if (audioOn && (item->webServerID == 98 || item->bHybridDVR)) {
            lines.push_back({"audio_ch", std::to_string(t + 1)});
            item->audioActiveCH = uint8_t(t + 1);
        }
        if (!playback && paths && !getRecordStatus())
            if (const char* path = singleStreamPath(item->streamPath)) lines.push_back({"video_source", path});
    }
    sendParameters(calls_, 1, lines);

    // The view follows.
    displayCHMask_ = mask;
    if (item->isLoginMode != 2) {
        if (tiles == 0 && d == 1 && t <= 15) {
            bool changed = false;
            if (auto record = liveInfo_.lockRecord(0)) {
                changed = record->curChannel != t + 1;
                record->curChannel = uint8_t(t + 1);
            }
            if (changed) myView->updateDVRTitle2(t);
        }
        markShownChannel();
        return endCommand();
    }
    if (tiles != 0) {
        for (int k = 0; k < g && k < decode::kVideoChannelCount; ++k) {
            const bool on = channels <= 16 ? (mask >> k & 1) != 0 : decode::channelInCutMode(mask, k + 1, channels);
            if (on) {
                records_[k].status = 1;
                records_[k].logoutEnd = 0;
            } else if (records_[k].status == 1) {
                records_[k].status = 0;
                freeChannelResource(k);
            }
        }
        myView->updateGroupMode(tiles);
        if (auto record = liveInfo_.lockRecord(0)) record->curChannel = 0;
        bPTZFunctionPermit = false;
    } else {
        for (int k = 0; k < decode::kVideoChannelCount; ++k) {
            if (k == t) continue;
            if (records_[k].status == 1) {
                records_[k].status = 0;
                freeChannelResource(k);
            }
        }
        records_[t].status = 1;
        records_[t].logoutEnd = 0;
        if (!decode::channelInCutMode(mask, t + 1, channels)) records_[t].skipPFrame = 1;
        if (auto record = liveInfo_.lockRecord(0)) record->curChannel = uint8_t(t + 1);
        myView->updateGroupMode(1);
        const PageSync sync = pageSync(mask, t, g, channels, scrollBack);
        if (sync.changed) {
            displayCHMask_ = sync.mask;
            if (auto record = liveInfo_.lockRecord(0)) record->sixCutPage = uint8_t(sync.page);
        }
    }
    markShownChannel();
    endCommand();
}
