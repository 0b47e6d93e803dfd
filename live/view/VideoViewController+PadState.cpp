// The tablet's live state and tile sessions seen from the live view: the tile shown alone, which
// the look-ups of the shown device and the dispatcher read from the wall, a tile's first layout,
// and the tunnel's reports on the tiles (relay time, a dropped tunnel).
#include <algorithm>

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadSessionRules.h"
#include "live/view/PadWallRules.h"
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

// ---------------------------------------------------------------------------------- the tunnel's reports

std::vector<VideoViewController::TunnelTile> VideoViewController::padTunnelTiles() const {
    std::vector<TunnelTile> out;
    liveview::PadWallLink* w = wall();
    if (!w) return out;
    // The reports reach the tiles only while one is connected (the logout button's state); the
    // tiles' statuses say that without waiting for the main thread.
    const auto tiles = w->tiles();
    const bool connected = std::any_of(tiles.begin(), tiles.end(), [](const auto& tile) {
        const int status = tile ? tile->iViewStatus() : 0;
        return status == liveview::pad::kLive || status == liveview::pad::kLiveHidden ||
               status == liveview::pad::kLost;
    });
    if (!connected) return out;
    const std::shared_ptr<MyPadVideoView> single = padSingleView();
    for (int position = 0; position < liveview::padwall::kTiles; ++position)
        if (auto tile = w->getViewByIndex(position)) out.push_back({tile->pCurItem(), tile.get(), tile == single});
    return out;
}

std::shared_ptr<MyPadVideoView> VideoViewController::tunnelTile(const NATTQuotaState* quota) const {
    liveview::PadWallLink* w = wall();
    if (!w || !quota) return nullptr;
    for (const auto& tile : w->tiles())
        if (tile && static_cast<const NATTQuotaState*>(tile.get()) == quota) return tile;
    return nullptr;
}

void VideoViewController::dropConnectTunnelTile(const NATTQuotaState* quota) {
    if (auto tile = tunnelTile(quota)) dropConnectTile(tile);
}
