// Devices that stream JPEG pictures over the legacy stream client: their frame callback, the
// status that rides on their frames, and the phone's stream controller.
//
// The callbacks run on the stream library's threads, under lockThreadSync, and never wait for
// the main thread; the controller's Stop waits for them, so it is never called under that lock.
#include <cstring>

#include "app/AddrItem.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/decoder_lib.h"
#include "decode/view/VideoView.h"
#include "kit/RunLoop.h"
#include "live/client/frame_record.h"
#include "live/view/FrameRules.h"
#include "live/view/JpegStreamController.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/ReloginSeam.h"
#include "live/view/StatusRules.h"
#include "live/view/VarnexStatusRules.h"
#include "live/view/VideoViewController.h"

namespace {

// Rows top-down into the slot's RGBA buffer.
constexpr int kJpegDecodeFlags = 0x10;

// Lets the tile go on the main thread when the frame held the last reference.
struct JpegTileHold {
    // The hold owns a counted reference, so the tile outlives the callback's use of it even if the
    // wall drops it meanwhile.
    std::shared_ptr<MyPadVideoView> tile;
    ~JpegTileHold() {
        // A count of 1 means this hold is the last owner. Moving the pointer into an otherwise
        // empty task makes the tile's destructor run on the main thread.
        if (tile && tile.use_count() == 1) kit::RunLoop::main().post([t = std::move(tile)] {});
    }
};

}  // namespace

tagStreamCallbacks VideoViewController::jpegCallbacks() const {
    // Registers the token the same way the live session's record does.
    const live_callbacks live = liveCallbacks(false);
    return tagStreamCallbacks{&GetJpegBitstream, &GetJpegAudioBitstream, &JpegCallError, live.user_data};
}

// The token is resolved to a strong reference that lasts for the call. A token that resolves to
// nothing, or a null frame, drops the picture.
void VideoViewController::GetJpegBitstream(int channel, const tagStreamFrame* frame, void* user_data) {
    auto view = fromToken(user_data);
    if (view && frame) view->handleJpegVideo(channel, *frame);
}

// Repackages the frame as a live_audio_frame so that GetAudioBitstream can take it with the same
// token. Empty frames end here.
void VideoViewController::GetJpegAudioBitstream(int channel, const tagStreamAudioFrame* frame, void* user_data) {
    if (!frame || !frame->data || frame->length == 0) return;
    live_audio_frame audio{};
    audio.pAudio = const_cast<uint8_t*>(frame->data);  // read only by the audio path
    audio.dwAudioLen = frame->length;
    GetAudioBitstream(channel, &audio, user_data);
}

void VideoViewController::JpegCallError(int channel, int code, int value, void* user_data) {
    // CallError takes the value by address. The address is that of a local, so it is valid only
    // until this call returns.
    int32_t data = value;
    CallError(channel, code, &data, user_data);
}

void VideoViewController::handleJpegVideo(int channel, const tagStreamFrame& f) {
    std::lock_guard sync(lockThreadSync);
    // viewLiveInitCutMode sets this flag under the same lock once the tiles are laid out. Earlier
    // frames are dropped.
    if (!bReadyShow()) return;
    const bool pad = host_->isPad();
    if ((!host_->isAppActive() || bNetworkChanged) && !pad && !bCloseView() && !bRequestAccessMedia &&
        !bRTSPPlaybackMode()) {
        // Set here rather than in the posted task, so that the frames arriving before the main
        // thread gets to it do not post the close again.
        bCloseView_ = true;
        postToMain([](VideoViewController& self) {
            self.host().hideActivityView();
            self.closeLiveView(true);
        });
        return;
    }
    if (pad) {
        handlePadJpegVideo(channel, f);
        return;
    }
    // Channels count from 1 and slots from 0, so this check also keeps the index into records_ in
    // range.
    if (bCloseView() || channel < 1 || channel > decode::kVideoChannelCount) return;
    auto item = liveCurAddrItem();
    decode::VideoView* view = myView.get();
    if (!item || !view) return;

    FrameTarget t;
    t.item = item;
    t.slot = channel - 1;
    // Counting and status come before the picture checks, so a frame whose picture cannot be drawn
    // still delivers both.
    countTileFrame(t);
    updateVarnexLiveStatus(f, nullptr);

    // exchange returns the old value, so of all the frames that pass here just the first posts the
    // task.
    if (!bGetFirstImage_.exchange(true)) {
        postToMain([](VideoViewController& self) {
            if (self.myView) self.myView->bGetFirstImage = true;
            self.GetFirstFrameHandle(nullptr);
        });
    }
    const int w = f.width;
    // A picture more than twice as wide as high is shown at double height: 704x240 becomes
    // 704x480, while 640x480 stays, since 960 is not below 640.
    const int shownHeight = 2 * f.height < w ? 2 * f.height : f.height;
    if (w == 0 || shownHeight == 0 || !f.data || f.length == 0 || liveview::frameTooLarge(w, shownHeight)) return;

    decode::_tagVIDEOCHANNELS& slot = records_[t.slot];
    // Stays -1 while the size is unchanged and the slot has its first buffer; otherwise ImageInfo
    // is given the slot number.
    int index = -1;
    if (w != slot.decImageWidth || shownHeight != slot.decImageHeight) {
        slot.decImageWidth = int16_t(w);
        slot.decImageHeight = int16_t(shownHeight);
        index = t.slot;
    } else {
        std::lock_guard buffer(slot.rawBufferLock[0]);
        if (!slot.rawBuffer[0]) index = t.slot;
    }
    view->ImageInfo(w, shownHeight, index);

    // The decoder is opened on the first drawable picture and kept for later ones. When no decoder
    // slot is free the frame is dropped, and the next one tries again.
    if (slot.decSlot < 0) {
        const int32_t dec = sessionHost().getValidSlot(true);
        if (dec < 0) return;
        if (Decoder_Init(dec, liveview::decoderTypeFor(item->videoFMT), decode::kPictureDecoderOutput,
                         sessionHost().cpuCount()) != 1) {
            // decSlot is still -1 here, so the slot must be handed back now; nothing else would
            // know of it.
            host_->freeDecoderSlot(dec);
            return;
        }
        slot.decSlot = dec;
    }
    const int32_t dec = slot.decSlot;
    int32_t result = 0;
    const decode::PushResult pushed = decode::pushPicture(slot, [&](decode::PictureBuffer& buffer) {
        // The output size is four bytes a pixel, 1,228,800 for 640x480, and is widened to 64 bits
        // before multiplying.
        result = Decoder_DecodeFrame(dec, f.data, int32_t(f.length), buffer.width, buffer.height, kJpegDecodeFlags,
                                     nullptr, nullptr, buffer.data(), int64_t(buffer.width) * buffer.height * 4);
        return result > 0;
    });
    if (result < 0) {
        vm_log("GetJpegBitstream(CH%d): Decode ret=%d, width=%d, height=%d", channel, result, w, int(f.height));
        // Swapping in -1 gives the release to whoever takes out the valid number, so the decoder
        // is not freed twice. The next picture opens a new one.
        if (slot.decSlot.exchange(-1) >= 0) {
            Decoder_UnInit(dec);
            host_->freeDecoderSlot(dec);
        }
        return;
    }
    // A result of 0 wrote no picture but is no decoder error: nothing is drawn and the decoder
    // stays open.
    if (pushed != decode::PushResult::Written || result == 0) return;
    view->bBufferReady = 1;
    view->postDraw(nullptr);
}

// Called from handleJpegVideo with lockThreadSync held.
void VideoViewController::handlePadJpegVideo(int channel, const tagStreamFrame& f) {
    auto* w = wall();
    JpegTileHold hold{getPadLoginView(channel)};
    MyPadVideoView* tile = hold.tile.get();
    if (!tile || !w) return;
    // Any status but 2 drops the frame, after releasing the tile's buffers unless isFreeForPause
    // says that is done.
    if (tile->iViewStatus() != 2) {
        if (!tile->isFreeForPause) tile->freeBufferForPause(-1);
        return;
    }
    const bool alone = w->getSingleView() == hold.tile;
    countPadTileFrame(hold.tile, 1, alone);
    updateVarnexLiveStatus(f, tile);
    tile->updateLiveMirexImage(f.data, int(f.length), f.width, f.height);
}

// A null padView means the phone, which uses record 0; a tablet tile uses the record of its item's
// loginCH, counted from 1.
void VideoViewController::updateVarnexLiveStatus(const tagStreamFrame& frame, MyPadVideoView* padView) {
    liveview::VarnexStatusView v;
    int recordIndex = 0;
    if (padView) {
        auto* w = wall();
        const auto item = padView->pCurItem();
        recordIndex = item ? item->loginCH - 1 : -1;
        v.hasTile = true;
        // On the tablet the panel's refreshes need this tile shown alone at level 1 with the info
        // panel open.
        const bool singleLevel1 = w && w->getCurrLevel() == 1 && w->getSingleView().get() == padView;
        v.refreshAllowed = singleLevel1 && bInfoPanelShow();
        v.timeAllowed = v.refreshAllowed;
    } else {
        v.timeAllowed = bInfoPanelShow();
    }
    uint32_t posts = 0;
    // The record stays locked only for this if and else, so it is free again before anything is
    // posted.
    if (auto record = liveInfo_.lockRecord(recordIndex)) posts = liveview::interpretVarnexStatus(frame, *record, v);
    else return;
    if (posts == 0) return;
    if (padView) {
        postToMain([posts](VideoViewController& self) { self.refreshOpenPanels(posts); });
        return;
    }
    // The device is captured now, so the refresh goes to the one current at this frame even if the
    // view has moved on by then.
    auto item = liveCurAddrItem();
    postToMain([posts, item](VideoViewController& self) { self.applyStatusRefreshes(posts, item, nullptr); });
}

std::shared_ptr<JpegStreamController> VideoViewController::jpegStreamController() const {
    // Returns a counted copy, so the controller stays alive for the caller after the lock is gone.
    std::lock_guard guard(jpegStreamLock_);
    return jpegStreamController_;
}

void VideoViewController::setJpegStreamController(std::shared_ptr<JpegStreamController> controller) {
    std::shared_ptr<JpegStreamController> old;
    {
        std::lock_guard guard(jpegStreamLock_);
        old = std::exchange(jpegStreamController_, std::move(controller));
    }
    // Stop waits for callbacks, so it runs outside jpegStreamLock_; by then jpegStreamController()
    // already returns the new controller.
    if (old) old->Stop();
}

void VideoViewController::stopJpegStream() { setJpegStreamController(nullptr); }
