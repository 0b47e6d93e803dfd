// Hostile frame records into a tablet tile's frame path (updateLiveImage, and the JPEG path):
// the first bytes set the record's fields and the tile's layout, the rest is the frame, whose
// length always matches its data. Tiles keep their decoders and buffers from input to input, so
// size, format and channel changes between frames are exercised too. Nothing may read or write
// outside a buffer, and no decoder slot may leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/AddrItem.h"
#include "app/LiveViewSeam.h"
#include "app/SlotPools.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "live/client/frame_record.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadSeams.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

class FuzzHost : public LiveViewHost, public liveview::LiveSessionHost {
public:
    bool isPad() const override { return true; }
    int getValidSlot(bool decoder) override { return pools.getValidSlot(decoder); }
    void freeDecoderSlot(int slot) override { pools.freeSlot(true, slot); }
    SlotPools pools;
};

class Wall : public liveview::PadWallLink {
public:
    int getCurrLevel() const override { return level; }
    std::vector<std::shared_ptr<MyPadVideoView>> tiles() const override { return {tile}; }
    int level = 0;
    std::shared_ptr<MyPadVideoView> tile;
};

struct Rig {
    Rig() {
        decode::initVideoChannels(records.get(), decode::kVideoChannelCount);
        view = std::make_shared<VideoViewController>(host, records.get());
        view->setPadWall(&wall);
        view->setBReadyShow(true);
        view->liveCallbacks(false);  // registers the view's callback token
        decode::VideoEnvironment env;
        env.wWindow = 768;
        env.hWindow = 1024;
        env.appPreviewTempPath = std::filesystem::temp_directory_path() / "vm-fuzz-pad-frame";
        wall.tile = MyPadVideoView::create({0, 0, 256, 192}, env, view, view);
        wall.tile->setSize({256, 192});
        item->loginCH = 1;
        item->videoSupportCH = 16;
        wall.tile->setPCurItem(item);
        wall.tile->setIViewStatus(2);
        for (int i = 0; i < 16; ++i) wall.tile->setSubViewStatus(i, 1);
    }
    std::shared_ptr<FuzzHost> host = std::make_shared<FuzzHost>();
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> records{new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]};
    Wall wall;
    std::shared_ptr<AddrItem> item = std::make_shared<AddrItem>();
    std::shared_ptr<VideoViewController> view;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig* rig = [] {
        av_log_set_callback([](void*, int, const char*, va_list) {});
        return new Rig;
    }();
    constexpr size_t kHeader = 12;
    if (size < kHeader || size > (1 << 18)) return 0;
    compat::LogCapture quiet;
    MyPadVideoView& tile = *rig->wall.tile;
    const uint8_t* h = data;

    ZKV::_tagZKV_BITSTREAM_PROPERTIES f;
    std::memset(&f, 0, sizeof f);
    // Sizes up to 1023 x 511, zero and odd ones included: enough for every rule, small enough
    // to stay quick.
    f.wWidth = uint16_t((h[0] | (h[1] & 3) << 8));
    f.wHeight = uint16_t((h[2] | (h[3] & 1) << 8));
    f.bStreamFormat = h[4] & 7;
    f.bIFrame = h[4] >> 3 & 1;
    f.bFieldKind = h[4] >> 4 & 3;
    f.bMultiSubChannel = h[5] % 70;
    f.bTextMode = h[6] & 3;
    f.bStreamAttr = h[6] & 0x40;
    f.dwTimeStamp = h[7];
    f.pData = const_cast<uint8_t*>(data + kHeader);
    f.dwFrameLen = uint32_t(size - kHeader);

    rig->item->isLoginMode = h[8] & 3;
    rig->item->isDVRServer = h[8] >> 2 & 1;
    rig->item->webServerID = (h[8] & 0x08) ? 98 : 40;
    static const int modes[] = {1, 4, 6, 9, 12, 16, 2, 1};
    tile.displayMode = modes[h[9] & 7];
    rig->wall.level = h[9] >> 3 & 1;
    tile.displayCHMask = 0xFFFF;
    tile.setOsdStatus(f.bMultiSubChannel - 1, h[10] & 3, true);
    tile.setOsdStatus(f.bMultiSubChannel - 1, ~h[10] & 3, false);
    const bool hidden = h[9] >> 4 & 1;
    if (tile.isHidden() != hidden) tile.setHidden(hidden);

    switch (h[11] & 7) {
    case 0: tile.updateLiveMirexImage(f.pData, int(f.dwFrameLen), f.wWidth, f.wHeight); break;
    case 1: tile.freeBufferForPause(int(h[11] >> 3) - 1); break;
    case 2: GetBitstream(1, &f, rig->view->callbackToken()); break;
    default: tile.updateLiveImage(&f); break;
    }
    kit::RunLoop::main().runUntilIdle();

    // The copy of the record never keeps the caller's data.
    const ZKV::_tagZKV_BITSTREAM_PROPERTIES copy = tile.lastStreamData();
    if (copy.pData || copy.dwFrameLen) std::abort();
    int open = 0;
    for (int i = 0; i < decode::kVideoChannelCount; ++i) open += tile.getDecSlot(i) >= 0;
    if (rig->host->pools.heldSlots(true) != open) std::abort();
    return 0;
}
