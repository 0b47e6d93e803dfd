// Hostile frames of a JPEG-stream device into the phone's live view (GetJpegBitstream): the
// first bytes set the frame record's size, status word, quality, users and device time, the rest
// is the picture. The view keeps its decoder and buffers from input to input, so size changes
// between frames are exercised too. Nothing may read or write outside a buffer, and the view
// holds at most its one decoder.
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
#include "decode/view/VideoView.h"
#include "kit/RunLoop.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

class FuzzHost : public LiveViewHost, public liveview::LiveSessionHost {
public:
    int getValidSlot(bool decoder) override { return pools.getValidSlot(decoder); }
    void freeDecoderSlot(int slot) override { pools.freeSlot(true, slot); }
    SlotPools pools;
};

struct Rig {
    Rig() {
        decode::initVideoChannels(records.get(), decode::kVideoChannelCount);
        view = std::make_shared<VideoViewController>(host, records.get());
        decode::VideoEnvironment env;
        env.appPreviewTempPath = std::filesystem::temp_directory_path() / "vm-fuzz-jpeg-frame";
        view->myView = std::make_shared<decode::VideoView>(kit::Rect{0, 0, 320, 180}, records.get(), env);
        view->myView->setLiveView(std::static_pointer_cast<decode::VideoViewControllerLink>(view));
        item->webServerID = 8;
        item->isDVRServer = 1;
        item->videoFMT = 3;
        view->setCurAddrItem(item);
        view->setBReadyShow(true);
        callbacks = view->jpegCallbacks();
    }
    std::shared_ptr<FuzzHost> host = std::make_shared<FuzzHost>();
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> records{new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]};
    std::shared_ptr<AddrItem> item = std::make_shared<AddrItem>();
    std::shared_ptr<VideoViewController> view;
    tagStreamCallbacks callbacks{};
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
    const uint8_t* h = data;

    tagStreamFrame f;
    // Sizes up to 1023 x 511, zero and odd ones included.
    f.width = uint16_t(h[0] | (h[1] & 3) << 8);
    f.height = uint16_t(h[2] | (h[3] & 1) << 8);
    std::memcpy(&f.status, h + 4, 4);
    f.qualityIndex = h[8] & 3;
    f.onlineUserCount = h[9];
    f.timePresent = h[10] & 1;
    f.deviceTime.wMonth = int16_t(h[10] >> 1);
    f.deviceTime.wYear = 2000;
    f.deviceTime.wDay = int16_t(h[11] & 31);
    f.data = data + kHeader;
    f.length = uint32_t(size - kHeader);
    // The channel is the login number: out-of-range ones must be refused.
    const int channel = (h[11] >> 5) == 7 ? 65 : 1;

    rig->callbacks.video(channel, &f, rig->callbacks.user);
    kit::RunLoop::main().runUntilIdle();

    if (rig->host->pools.heldSlots(true) != (rig->records[0].decSlot >= 0 ? 1 : 0)) std::abort();
    return 0;
}
