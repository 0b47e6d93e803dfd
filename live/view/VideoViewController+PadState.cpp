// The tablet's live state and tile sessions seen from the live view: the tile shown alone, which
// the look-ups of the shown device and the dispatcher read from the wall, and a tile whose
// tunnel dropped.
#include "app/AddrItem.h"
#include "compat/Log.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/VideoViewController.h"

std::shared_ptr<MyPadVideoView> VideoViewController::padSingleView() const {
    liveview::PadWallLink* w = wall();
    return w && w->getCurrLevel() == 1 ? w->getSingleView() : nullptr;
}

void VideoViewController::viewLiveInitDisplayForTile(const std::shared_ptr<LoginTileLink>& link) {
    auto tile = std::dynamic_pointer_cast<MyPadVideoView>(link);
    if (!tile) return;
    tile->initDisplayMode(-1);
    auto item = tile->pCurItem();
    if (item && (item->cgiAction & 0x1))
        if (auto record = liveRecord(item->loginCH)) record->bVlossImage = 1;
}

void VideoViewController::dropConnectTile(const std::shared_ptr<MyPadVideoView>& tile) {
    vm_log("dropConnect");
    if (host_->bDLPlayback()) {
        host_->closePlaybackView(false);
        return;
    }
    if (!tile) return;
    // Out of relay time or data, or about to be: the tile ends its session itself.
    const int relay = tile->nattRetCode;
    const uint64_t left = tile->currentRemainingTime;
    if (relay == 1 || relay == 2 || (left >= 1 && left <= 15)) {
        tile->lifeTimer();
        return;
    }
    if (tile == padSingleView()) closeCoveringScreen();
}

void VideoViewController::closeCoveringScreen() {
    // Advanced settings and more info share one screen (closeAdvance takes either).
    struct Cover {
        bool (VideoViewController::*open)() const;
        void (VideoViewController::*close)();
    };
    static constexpr Cover order[] = {
        {&VideoViewController::bOpenAdvance, &VideoViewController::closeAdvance},
        {&VideoViewController::bOpenIVS, &VideoViewController::closeIVS},
        {&VideoViewController::bOpenScenario, &VideoViewController::closeScenario},
        {&VideoViewController::bOpenPushCH, &VideoViewController::closePushCH},
        {&VideoViewController::bOpenSystemLog, &VideoViewController::closeSystemLog},
        {&VideoViewController::bOpenSystemInfo, &VideoViewController::closeSystemInfo},
        {&VideoViewController::bOpenFace, &VideoViewController::closeFace},
        {&VideoViewController::bOpenWiFiNVRAdd, &VideoViewController::closeWiFiNVRAdd},
        {&VideoViewController::bOpenMoreInfo, &VideoViewController::closeAdvance},
    };
    for (const Cover& c : order)
        if ((this->*c.open)()) {
            (this->*c.close)();
            return;
        }
}
