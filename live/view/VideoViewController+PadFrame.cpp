// The tablet side of the live view's video frame callback: a frame of a tile's session goes to
// the tile that logged in on its channel. The live record, the relay time, the tile's frame rate,
// the status update and the channel filters are kept here as for the phone; the tile decodes.
//
// Runs on the live client's thread under lockThreadSync and never waits for the main thread.
// The tile is held only for the frame; should that hold be its last, the tile is let go on the
// main thread, where tiles end.
#include <chrono>

#include "app/AddrItem.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/view/TileTouchRules.h"
#include "kit/RunLoop.h"
#include "live/client/frame_record.h"
#include "live/controls/InformationPanelView.h"
#include "live/view/FrameRules.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/ReloginSeam.h"
#include "live/view/StatusRules.h"
#include "live/view/VideoViewController.h"

using Frame = ZKV::_tagZKV_BITSTREAM_PROPERTIES;

namespace {

void dropped(int line) { vm_log("???return Line=%d", line); }

// Lets the tile go on the main thread when the frame held the last reference.
struct TileHold {
    std::shared_ptr<MyPadVideoView> tile;
    ~TileHold() {
        if (tile && tile.use_count() == 1) kit::RunLoop::main().post([t = std::move(tile)] {});
    }
};

}  // namespace

int VideoViewController::countPadTileFrame(const std::shared_ptr<MyPadVideoView>& tile, int divisor, bool alone) {
    if (liveview::countFrame(tile->padFrameRate, compat::nowMs() / 1000, divisor)) {
        std::weak_ptr<MyPadVideoView> weak = tile;
        const int shown = tile->padFrameRate.iDispFrameRate;
        const bool panel = bInfoPanelShow() && alone;
        postToMain([weak, shown, panel](VideoViewController& self) {
            auto t = weak.lock();
            if (!t) return;
            t->iDispFrameRate = shown;
            if (panel && self.infoPanel) self.infoPanel->setRowValue(5, std::to_string(shown));
        });
    }
    return tile->padFrameRate.iDispFrameRate;
}

void VideoViewController::padResolutionChanged(MyPadVideoView& tile) {
    auto* w = wall();
    if (!w || w->getSingleView().get() != &tile) return;
    ++statusRefreshCount[size_t(__builtin_ctz(liveview::kRefreshLiveResolution))];
    refreshOpenPanels(liveview::kRefreshLiveResolution);
}

void VideoViewController::padStatusView(MyPadVideoView& tile, liveview::StatusView& v,
                                        decode::_tagVIDEOCHANNELS*& marks) const {
    auto* w = wall();
    v.hasTile = true;
    v.tileSingleLevel1 = w && w->getCurrLevel() != 0 && w->getSingleView().get() == &tile;
    v.shown = v.tileSingleLevel1;
    v.displayMode = tile.displayMode;
    v.displayCHMask = tile.getDisplayCHMask();
    v.seqTimerRun = tile.isSeqTimerRun;
    v.skipEPTZStatus = tile.isSkipEPTZStatus;
    v.ptzPermit = tile.isPTZFunctionPermit;
    v.presetSetType = tile.presetSetType;
    v.videoWidth = tile.iVideoWidth;
    marks = tile.channelRecords();
}

int VideoViewController::handlePadVideo(int channel, const Frame& f) {
    // The streaming tile of the channel: the one logged in on it, in a state other than free.
    TileHold hold{getPadLoginView(channel)};
    if (hold.tile && hold.tile->iViewStatus() == 0) hold.tile.reset();
    MyPadVideoView* tile = hold.tile.get();
    if (!tile) {
        dropped(2);
        return 0;
    }
    const int status = tile->iViewStatus();
    if (status != 2) {
        if (status == 3 && !tile->isFreeForPause) tile->freeBufferForPause(-1);
        return 0;
    }
    const std::shared_ptr<AddrItem> device = tile->pCurItem();
    if (!device) {
        dropped(2);
        return 0;
    }
    AddrItem& item = *device;
    const int sub = f.bMultiSubChannel;
    const int fmt = f.bStreamFormat;
    const bool perChannel = item.isLoginMode == 2;
    const bool alone = wall() && wall()->getSingleView() == hold.tile;

    // The Lite camera's Motion JPEG is not shown: the tile says so once and logs out.
    if (fmt == liveview::kFormatMjpeg && item.webServerID == liveview::kLiteServerId) {
        if (!bCloseView() && item.bLoginActionEnd) {
            item.iNetworkRet = -103;
            if (!tile->isFormatNoSupport.exchange(true)) {
                std::weak_ptr<MyPadVideoView> weak = hold.tile;
                kit::RunLoop::main().post([weak] {
                    if (auto t = weak.lock()) t->handleStreamFormatError();
                });
            }
        }
        dropped(3);
        return 0;
    }
    if (item.videoSupportCH == 2 && sub >= 3) {
        dropped(4);
        return 0;
    }
    const int w = f.wWidth, h = f.wHeight;
    if (w == 0 || h == 0) {
        dropped(5);
        return 0;
    }
    const int shownHeight = liveview::frameDisplayHeight(w, h);
    const int recordIndex = channel - 1;
    const bool dptzChanged = storeFrameFacts(recordIndex, item, f, shownHeight, false);
    if (!bReadyShow()) {
        if (decode::_tagVIDEOCHANNELS* slot = tile->getSubCH(perChannel && sub >= 1 ? sub - 1 : 0)) slot->skipPFrame = 1;
        vm_log("GetBitstream normal return");
        return 0;
    }
    if (dptzChanged && alone)
        postToMain([](VideoViewController& self) {
            ++self.statusRefreshCount[size_t(__builtin_ctz(liveview::kRefreshDPTZRelateStatus2))];
        });

    // The relay or share time of the tile's device runs down with its pictures.
    if (item.connectMethod == 3 || (item.deviceKind == 2 && item.shareTime != 0)) {
        const int64_t now =
            std::chrono::duration_cast<std::chrono::seconds>(compat::clock().wallNow().time_since_epoch()).count();
        if (liveview::countDownRelayTime(*tile, uint32_t(item.shareTime.load()), now) && bInfoPanelShow() && alone)
            // The pointer is only compared with the tile shown alone, never followed.
            postToMain([holder = static_cast<const NATTQuotaState*>(tile)](VideoViewController& self) {
                self.updatePadNATTInfo(holder);
            });
    }

    // The tile's frame rate; a per-channel device's split shares it among its cells.
    int divisor = 1;
    const int tiles = tile->displayMode;
    if (perChannel && tiles > 1) {
        auto record = liveInfo_.lockRecord(recordIndex);
        divisor = record && record->liveTileCount ? record->liveTileCount : tiles;
    }
    const int rate = countPadTileFrame(hold.tile, divisor, alone);

    // A sub-screen over the single tile: counted, not drawn.
    if (alone && (bOpenAdvance() || bOpenIVS() || bOpenScenario() || bOpenPushCH() || bOpenSystemInfo() ||
                  bOpenSystemLog() || (bOpenFace() && !bFaceDetectMode()) || bOpenMoreInfo()))
        return rate;
    if (perChannel && (sub < 1 || tile->getSubViewStatus(sub - 1) == 0)) return rate;
    if (updateLiveStatus(f, recordIndex, -1, device, nullptr, tile)) {
        dropped(17);
        return rate;
    }
    if (auto record = liveInfo_.lockRecord(recordIndex);
        record && liveview::frameChannelFiltered(*record, item, perChannel, tile->displayMode == 1,
                                                 tile->getDisplayCHMask(), sub)) {
        dropped(18);
        return rate;
    }
    if (liveview::frameTooLarge(w, shownHeight)) {
        dropped(19);
        return rate;
    }
    tile->updateLiveImage(&f);
    return rate;
}
