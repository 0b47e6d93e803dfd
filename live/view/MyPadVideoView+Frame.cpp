// The tile's frame path: decoding at the tile's size into its own channel records.
//
// Frames arrive on the live client's thread under the live view's lockThreadSync (JPEG pictures
// on the JPEG stream's thread). Buffer sizes, the context-release flags and bBufferReady
// change under lockSync_, which every drawing holds; each buffer is written under its own mutex.
// Drawings and the panel's refreshes are posted to the main thread, never waited for.
#include <cstring>

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/decoder_lib.h"
#include "decode/view/HardwareDecode.h"
#include "decode/view/VideoDisplayView.h"
#include "kit/LatencyProbe.h"
#include "kit/RunLoop.h"
#include "live/client/frame_record.h"
#include "live/view/FrameRules.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadFrameRules.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"

using Frame = ZKV::_tagZKV_BITSTREAM_PROPERTIES;

namespace {

// The view that decodes a channel: its group view for an entry with a stream per channel, else
// the tile itself.
struct Decoding {
    decode::VideoView* tile;
    // Null when the tile decodes for itself; each method below then turns to the tile.
    decode::VideoDisplayView* group;

    // Gives the flag itself and not its value, so the frame path can switch hardware decoding on
    // and off through it.
    std::atomic<bool>& hw() const { return group ? group->bHwDecode : tile->bHwDecode; }
    bool failed() const { return group ? group->getHWDecodeFailStatus() : tile->getHWDecodeFailStatus(); }
    decode::HardwareDecode* decoder() const { return group ? group->getHWDecoder() : tile->getHWDecoder(); }
    void reset() const { group ? group->resetHWDecodeResource() : tile->resetHWDecodeResource(); }
};

// Holds a group view for one frame; should the hold be the last, the view goes on the main
// thread, where views end.
struct GroupHold {
    std::shared_ptr<decode::VideoDisplayView> view;
    ~GroupHold() {
        // A count of 1 means the group has let go of the view and this is the last hold. It moves
        // into the posted task, so the view ends with that task.
        if (view && view.use_count() == 1) kit::RunLoop::main().post([v = std::move(view)] {});
    }
};

}  // namespace

// Returns a hold taken under the lock, so the view outlives its removal from the group while a
// frame is in work. The result is null for an index outside the group.
std::shared_ptr<decode::VideoDisplayView> MyPadVideoView::holdGroupView(int index) const {
    std::lock_guard guard(lockSync_);
    return index >= 0 && index < groupCount_ && index < decode::kVideoTileCount ? groupView_[size_t(index)] : nullptr;
}

kit::Size MyPadVideoView::curSize() const {
    // Width and height are read together, so another thread can't see one of the old size with one
    // of the new.
    std::lock_guard guard(sizeLock_);
    return curSize_;
}

void MyPadVideoView::setSize(kit::Size size) {
    std::lock_guard guard(sizeLock_);
    curSize_ = size;
}

// Returns true only when the width was lowered. A result as wide as the input or wider leaves
// *width alone, so pictures are never enlarged here: 1920 may become 960, but 640 doesn't become
// 960.
bool MyPadVideoView::reSizeToDecodeForPerformance(int* width) const {
    if (!width) return false;
    liveview::PadDecodeSize in;
    auto* w = wall();
    in.level = w ? w->getCurrLevel() : 0;
    in.tileWidth = curSize().width;
    in.displayMode = displayMode;
    const std::shared_ptr<AddrItem> item = pCurItem();
    in.perChannel = item && item->isLoginMode == 2;
    const int narrowed = liveview::padDecodeWidth(in, *width);
    if (narrowed >= *width) return false;
    *width = narrowed;
    return true;
}

// Zeroed throughout until a first frame has come. After that it holds the last frame's properties
// without its data.
ZKV::_tagZKV_BITSTREAM_PROPERTIES MyPadVideoView::lastStreamData() const {
    Frame copy;
    std::memset(&copy, 0, sizeof copy);
    std::lock_guard guard(streamDataLock_);
    if (pStreamData) copy = *pStreamData;
    return copy;
}

// The exchange takes the slot out of the record, so of two callers only one closes it. The decoder
// is shut down before the slot goes back to the host, where it may be handed out again. The index
// must be valid; it isn't checked.
void MyPadVideoView::closeDecoder(int index) {
    const int32_t dec = subCH[index].decSlot.exchange(-1);
    if (dec < 0) return;
    Decoder_UnInit(dec);
    if (auto live = padLive())
        if (auto* host = live->padHost()) host->freeDecoderSlot(dec);
}

// A new picture waits in the channel's buffers (the group view's, or channel 0's): its drawing
// is queued on the main thread, once while one is still queued there (that one draws the newest).
void MyPadVideoView::pictureReady(decode::_tagVIDEOCHANNELS& rec, decode::VideoDisplayView* group) {
    {
        // The drawing on the main thread tests the same flag under this lock.
        std::lock_guard guard(lockSync_);
        if (group) rec.bufferReady = 1;
        else bBufferReady = 1;
    }
    ++padDrawsQueued;
    if (group) {
        postDraw(group);  // the group view's drawing (UpdateViewLayer)
        return;
    }
    // Still queued: that drawing will pop the newest picture, so another would have nothing to
    // add.
    if (singleDrawQueued_.exchange(true)) return;
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::RunLoop::main().post([weak] {
        auto self = std::static_pointer_cast<MyPadVideoView>(weak.lock());
        if (!self) return;
        // Cleared before drawing, so a picture that arrives during the drawing can queue the next
        // one.
        self->singleDrawQueued_ = false;
        self->UpdateDepViewForPad(nullptr);
    });
}

void MyPadVideoView::refreshResolutionIfShown() {
    auto live = liveView();
    // Only a tile shown alone with the information panel open has a resolution to renew.
    if (!live || !live->bInfoPanelShow() || !shownAlone()) return;
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::RunLoop::main().post([weak] {
        auto self = std::static_pointer_cast<MyPadVideoView>(weak.lock());
        if (!self) return;
        // The link is cast back to the full controller; where the cast fails nothing happens.
        if (auto view = std::dynamic_pointer_cast<VideoViewController>(self->padLive()))
            view->padResolutionChanged(*self);
    });
}

// Makes sure the channel has buffers of the decode size. Returns false when memory runs out, and
// the caller then drops the frame.
bool MyPadVideoView::sizeBuffers(int index, int width, int height, bool resized, decode::VideoDisplayView* group) {
    decode::_tagVIDEOCHANNELS& rec = subCH[index];
    std::lock_guard guard(lockSync_);
    // Buffers may be missing at an unchanged size, after a pause or a spell of hardware decoding,
    // so the size alone doesn't decide.
    if (!resized && rec.rawBuffer[0]) return true;
    // Noted before the call below fills in new buffers.
    const bool hadBuffers = rec.rawBuffer[0] || rec.rawBuffer[1];
    if (!decode::reallocRawBuffers(rec, width, height, true)) {
        // One of the buffers may have been made before the failure, so both are released. The next
        // frame then finds none and tries again.
        decode::freeRawBuffers(rec);
        std::weak_ptr<decode::AddressbookLink> book = addressbook_;
        kit::RunLoop::main().post([book] {
            if (auto b = book.lock()) b->handleMemoryWarning();
        });
        vm_log("updateLiveImage trace3");
        return false;
    }
    if (group) {
        // Only replaced buffers need this: the group view passes over some drawings and the
        // indexes start again, as they referred to the old buffers.
        if (hadBuffers) {
            group->skipCount = 2;
            rec.pushBufferIndex = 0;
            rec.popBufferIndex = 0;
        }
    } else {
        // The contexts belong to the old buffers and no picture is in the new ones yet, so the
        // next drawing releases the first and waits for the second.
        bResetBmpContext_ = true;
        bBufferReady = 0;
    }
    return true;
}

// Takes one frame from the stream to a picture. The order is: keep its properties, find the
// channel record, pass the frame to a recording, choose hardware or software, prepare buffers and
// decoder, then wait for an I-frame and decode. A return on the way drops the frame but keeps the
// state set so far, so the next one can go on from there.
void MyPadVideoView::updateLiveImage(const Frame* frame) {
    if (!frame || iViewStatus() != 2) return;
    const std::shared_ptr<AddrItem> item = pCurItem();
    if (!item) return;
    const Frame& f = *frame;
    {
        // The copy outlives the callback; its data pointer does not.
        std::lock_guard guard(streamDataLock_);
        if (!pStreamData) pStreamData = std::make_unique<Frame>();
        *pStreamData = f;
        pStreamData->pData = nullptr;
        // Cleared along with the pointer, so the copy doesn't claim bytes it doesn't have.
        pStreamData->dwFrameLen = 0;
    }
    const int w = f.wWidth, h = f.wHeight;
    // The properties above are kept even when the frame has no picture to decode.
    if (w == 0 || h == 0 || !f.pData || f.dwFrameLen == 0) return;
    const int shownHeight = liveview::frameDisplayHeight(w, h);
    if (liveview::frameTooLarge(w, shownHeight)) return;
    const int sub = f.bMultiSubChannel;
    const bool perChannel = item->isLoginMode == 2;
    int index = 0;
    GroupHold hold;
    if (perChannel) {
        // A channel outside the table has no record to decode into.
        if (sub < 1 || sub > decode::kVideoChannelCount) {
            vm_log("updateLiveImage subCH=%d out of range", sub);
            return;
        }
        // Sub-channels count from 1 and records from 0. Without a stream per channel the index
        // stays 0, whatever the sub-channel says.
        index = sub - 1;
        hold.view = holdGroupView(index);
        if (displayMode == 1) {
            std::lock_guard guard(lockSync_);
            // A single picture that turns to another channel must not keep the former channel's
            // zoom.
            if (iCurSubChannel_ != sub) {
                iCurSubChannel_ = sub;
                bResetScaleView_ = true;
            }
        }
    }
    decode::VideoDisplayView* group = hold.view.get();
    decode::_tagVIDEOCHANNELS& rec = subCH[index];
    if (bHiddenFlag) {
        // The frames skipped while hidden are missing for later P-frames, so decoding starts again
        // with an I-frame.
        rec.skipPFrame = 1;
        vm_log("updateLiveImage decIndex=%d, skip cause LIVE_STATUS_PAUSE", index);
        return;
    }
    const int fmt = f.bStreamFormat;
    if (fmt < liveview::kFormatH264 || fmt > liveview::kFormatH265) {
        vm_log("updateLiveImage trace2");
        return;
    }
    auto live = padLive();
    liveview::LiveSessionHost* session = live ? live->padSessionHost() : nullptr;
    const bool h265Hardware = session && session->isSupportH265HWDecode();

    const liveview::PadRecordButton button = liveview::padRecordButton(
        {item->webServerID, item->bHybridDVR != 0, fmt, h265Hardware, item->bPermitRecord, isRecordEnable});
    if (button != liveview::PadRecordButton::Keep) {
        const bool on = button == liveview::PadRecordButton::Enable;
        isRecordEnable = on;
        // The flag is stored for any tile, but the panel's button belongs to the one shown alone.
        if (shownAlone()) {
            std::weak_ptr<kit::View> weak = weak_from_this();
            kit::RunLoop::main().post([weak, on] {
                auto self = std::static_pointer_cast<MyPadVideoView>(weak.lock());
                if (!self) return;
                if (on) self->enableRecordForPad();
                else self->disableRecordForPad();
            });
        }
    }

    // Worked out before the new format is stored, since the comparison needs the old one. A change
    // of decode size further down also sets it.
    bool reopen = rec.streamFmt != fmt || rec.decSlot < 0;
    rec.streamFmt = uint8_t(fmt);
    if (rec.imageWidth != w || rec.imageHeight != shownHeight) {
        rec.imageWidth = int16_t(w);
        rec.imageHeight = int16_t(shownHeight);
        // The zoom was set for the former picture size.
        if (displayMode == 1) {
            std::lock_guard guard(lockSync_);
            bResetScaleView_ = true;
        }
        refreshResolutionIfShown();
    }
    // Done before decoding, so a recording also gets frames that are not decoded, such as P-frames
    // that wait for an I-frame.
    if (rec.record == 1) recordFrame(index, f);

    // Hardware or software.
    const Decoding view{this, group};
    const liveview::HardwareChoice choice{item->webServerID, w, h, env_.hwDecode, fmt, h265Hardware, f.bFieldKind};
    bool hardware = false;
    // Without a hardware decoder the frame goes to software whatever the rules say.
    if (view.decoder() && liveview::wantsHardwareDecode(choice)) {
        switch (liveview::hardwareStep(view.hw(), view.failed())) {
        case liveview::HardwareStep::Keep: hardware = true; break;
        case liveview::HardwareStep::FallBack: view.hw() = false; break;
        case liveview::HardwareStep::Start:
            // The change to hardware gives up the software decoder's slot and the raw buffers,
            // which the hardware path doesn't use. The buffers go under lockSync_ because a
            // drawing may be reading them.
            view.hw() = true;
            closeDecoder(index);
            hardware = true;
            {
                std::lock_guard guard(lockSync_);
                decode::freeRawBuffers(rec);
            }
            break;
        case liveview::HardwareStep::StaySoftware: break;
        }
        // The hardware decoder is set up for one picture size, so a new size starts it afresh.
        if (hardware && (rec.decImageWidth != w || rec.decImageHeight != shownHeight)) {
            rec.decImageWidth = int16_t(w);
            rec.decImageHeight = int16_t(shownHeight);
            view.reset();
            // In a split with a stream per channel no single picture sets the tile's rectangle, so
            // there is nothing to work out.
            if (!(perChannel && displayMode != 1)) postRatioImageSize();
        }
    }
    // Hardware was on but the frame no longer suits it: its resources are released and software
    // takes over with this same frame.
    if (!hardware && view.hw()) {
        view.hw() = false;
        view.reset();
    }

    int decodeWidth = w, decodeHeight = shownHeight;
    if (!hardware) {
        if (reSizeToDecodeForPerformance(&decodeWidth))
            decodeHeight = liveview::padDecodeHeight(shownHeight, w, decodeWidth);
        // Compared with the size last decoded at, not the stream's: a tile that grows or shrinks
        // can change it while the stream stays the same.
        const bool resized = rec.decImageWidth != decodeWidth || rec.decImageHeight != decodeHeight;
        if (resized) {
            rec.decImageWidth = int16_t(decodeWidth);
            rec.decImageHeight = int16_t(decodeHeight);
            {
                std::lock_guard guard(lockSync_);
                // The ready flag goes down before the buffers are replaced, so the main thread
                // doesn't draw from them in between. Group and tile each have their own flags.
                if (group) {
                    rec.bufferReady = 0;
                    group->bResetContext = true;
                } else {
                    bResetBmpContext_ = true;
                    bBufferReady = 0;
                }
            }
            if (!(perChannel && displayMode != 1)) postRatioImageSize();
            reopen = true;
        }
        if (!sizeBuffers(index, decodeWidth, decodeHeight, resized, group)) return;
    }

    if (reopen && !hardware) {
        // The record shows no decoder until the new one is ready. A slot already held is shut down
        // and used again; only without one is a new slot asked for.
        int32_t dec = rec.decSlot.exchange(-1);
        if (dec >= 0) Decoder_UnInit(dec);
        else dec = session ? session->getValidSlot(true) : -1;
        if (dec < 0) {
            vm_log("updateLiveImage trace4 %d", index);
            return;
        }
        if (Decoder_Init(dec, liveview::decoderTypeFor(fmt), decode::kPictureDecoderOutput,
                         session ? session->cpuCount() : 1) != 1) {
            // A slot that couldn't be opened goes back to the host, else it would stay taken with
            // no record that knows of it.
            if (auto* host = live ? live->padHost() : nullptr) host->freeDecoderSlot(dec);
            vm_log("updateLiveImage trace4 %d", index);
            return;
        }
        // Stored only after the decoder has opened. A fresh decoder has no earlier picture to
        // build on, so P-frames wait for an I-frame.
        rec.decSlot = dec;
        rec.skipPFrame = 1;
    }

    // An I-frame stands on its own and ends the wait; until one comes, other frames are dropped.
    if (f.bIFrame) rec.skipPFrame = 0;
    else if (rec.skipPFrame == 1) return;

    // A lost or covered channel of a recorder is shown black, undecoded.
    liveview::PadBlank blank;
    blank.recorder = item->isDVRServer == 1;
    blank.textMode = f.bTextMode;
    blank.subChannel = sub;
    blank.webServerID = item->webServerID;
    blank.isLoginMode = item->isLoginMode;
    // Sub-channel 0 gives index -1, for which the status is 0.
    blank.osdStatus = getOsdStatus(sub - 1);
    blank.streamAttr = f.bStreamAttr;
    if (blank.recorder && live)
        if (auto state = live->liveRecord(item->loginCH)) blank.coverExempt = state->bCovertUnlock || state->bVlossImage;
    if (liveview::padShowsBlank(blank)) {
        if (hardware) {
            // The view that decodes the channel clears its layer, once.
            if (!rec.bufferReset.exchange(1)) {
                // The weak pointer knows only the base view, so isGroup is carried along to cast
                // it back to the right type.
                std::weak_ptr<kit::View> weak = group ? group->weak_from_this() : weak_from_this();
                const bool isGroup = group != nullptr;
                kit::RunLoop::main().post([weak, isGroup] {
                    auto view = weak.lock();
                    if (!view) return;
                    if (isGroup) std::static_pointer_cast<decode::VideoDisplayView>(view)->resetViewLayer();
                    else std::static_pointer_cast<MyPadVideoView>(view)->resetViewLayer();
                });
            }
        } else if (decode::blankRecord(rec) == decode::PushResult::Written) {
            pictureReady(rec, group);
        }
        return;
    }
    // A real picture follows, so the next blank period may clear the layer once more.
    rec.bufferReset = 0;

    if (hardware) {
        decode::HardwareDecode* hw = view.decoder();
        if (hw) hw->receivedRawVideoFrame(f.pData, int(f.dwFrameLen), f.bIFrame ? 1 : 0, fmt == liveview::kFormatH265);
        // After a failure the next frame chooses anew between hardware and software, and waits for
        // an I-frame.
        if (!hw || hw->decodeFail) {
            rec.skipPFrame = 1;
            view.hw() = false;
        }
        return;
    }
    decodeSoftware(index, f, item->webServerID, group);
}

// Decodes into the channel's next buffer and queues the drawing. Returns true only when a picture
// was made; the callback's result tells pushPicture whether the buffer holds one.
bool MyPadVideoView::decodeSoftware(int index, const Frame& f, int webServerID, decode::VideoDisplayView* group) {
    decode::_tagVIDEOCHANNELS& rec = subCH[index];
    const int32_t dec = rec.decSlot;
    if (dec < 0) return false;
    const int flags = liveview::liveDecodeFlags(f.bFieldKind, webServerID);
    int32_t result = 0;
    const decode::PushResult pushed = decode::pushPicture(rec, [&](decode::PictureBuffer& buffer) {
        {
            kit::probe::CpuScope cpu(kit::probe::addDecode);
            // The last argument is the room in the buffer at 4 bytes a pixel: 640 by 360 gives
            // 921,600. It is widened to 64 bits before multiplying.
            result = Decoder_DecodeFrame(dec, f.pData, int32_t(f.dwFrameLen), buffer.width, buffer.height, flags,
                                         nullptr, nullptr, buffer.data(), int64_t(buffer.width) * buffer.height * 4);
        }
        buffer.sentUs = kit::probe::enabled() ? liveview::frameSentUs(f) : 0;
        return result > 0;
    });
    // A result of 0 gave no picture but is no error, so the decoder stays open for the next frame.
    if (pushed == decode::PushResult::NoBuffer || result == 0) return false;
    if (result < 0) {
        vm_log("Decode ret<0");
        if (!server_is_jpeg_stream(uint16_t(webServerID))) rec.skipPFrame = 1;
        // The next frame finds no slot in the record and opens a decoder again.
        closeDecoder(index);
        return false;
    }
    // The buffers are in use again, so the state left by freeBufferForPause no longer holds.
    isFreeForPause = false;
    pictureReady(rec, group);
    return true;
}

// A shorter way for streams that bring whole pictures: channel 0 only, at full size, in software
// and without waiting for an I-frame.
void MyPadVideoView::updateLiveMirexImage(const uint8_t* data, int length, int width, int height) {
    if (iViewStatus() != 2 || !data || length <= 0 || width <= 0 || height <= 0) return;
    const std::shared_ptr<AddrItem> item = pCurItem();
    if (!item) return;
    // Pictures with half the lines are shown at double height: 704 by 240 becomes 704 by 480,
    // since 480 is less than 704. 640 by 480 stays as it is.
    const int shownHeight = 2 * height < width ? 2 * height : height;
    if (liveview::frameTooLarge(width, shownHeight)) return;
    decode::_tagVIDEOCHANNELS& rec = subCH[0];
    if (rec.imageWidth != width || rec.imageHeight != shownHeight) {
        rec.imageWidth = int16_t(width);
        rec.imageHeight = int16_t(shownHeight);
        refreshResolutionIfShown();
    }
    const bool resized = rec.decImageWidth != width || rec.decImageHeight != shownHeight;
    if (resized) {
        rec.decImageWidth = int16_t(width);
        rec.decImageHeight = int16_t(shownHeight);
    }
    if (!sizeBuffers(0, width, shownHeight, resized, nullptr)) return;
    auto live = padLive();
    liveview::LiveSessionHost* session = live ? live->padSessionHost() : nullptr;
    if (rec.decSlot < 0) {
        const int32_t dec = session ? session->getValidSlot(true) : -1;
        // Without a session dec is -1, so past this line both session and live are known to exist
        // and are used unchecked.
        if (dec < 0) return;
        if (Decoder_Init(dec, liveview::decoderTypeFor(item->videoFMT), decode::kPictureDecoderOutput,
                         session->cpuCount()) != 1) {
            if (auto* host = live->padHost()) host->freeDecoderSlot(dec);
            return;
        }
        rec.decSlot = dec;
    }
    const int32_t dec = rec.decSlot;
    int32_t result = 0;
    decode::pushPicture(rec, [&](decode::PictureBuffer& buffer) {
        result = Decoder_DecodeFrame(dec, data, length, buffer.width, buffer.height, kDecodeTopDown, nullptr, nullptr,
                                     buffer.data(), int64_t(buffer.width) * buffer.height * 4);
        return result > 0;
    });
    if (result < 0) {
        // The slot is given up, and the next picture opens a new decoder.
        closeDecoder(0);
        return;
    }
    if (result == 0) return;
    pictureReady(subCH[0], nullptr);
}

// Works out the picture rectangle that keeps the ratio, from the decoded size and not the
// stream's, then chooses it or the full one by the wall's setting.
void MyPadVideoView::calcRatioImageSize() {
    const std::shared_ptr<AddrItem> item = pCurItem();
    int index = 0;
    if (item && item->isLoginMode == 2) {
        auto live = liveView();
        // With a stream per channel only a single picture has a size to go by. In a split the
        // index is -1 and the rectangles stay as they are.
        index = displayMode == 1 && live ? live->getGroupCurrentIndex() : -1;
        if (!validIndex(index)) return;
    }
    const decode::_tagVIDEOCHANNELS& rec = subCH[index];
    rectImageLandscape_ratio = liveview::padRatioRect(env_.hWindow, landscapeHeight(), rec.decImageWidth, rec.decImageHeight);
    auto* w = wall();
    rectImage = w && w->getRatioStatus() ? rectImageLandscape_ratio : rectImageLandscape_full;
    CalcCutSize();
}

// Fits the picture to the level and the ratio setting, through the group views if there are any,
// else on the tile's own layer. The result tells only whether the level is other than 0.
bool MyPadVideoView::setLayerGravity(bool keepAspect) {
    auto* w = wall();
    const int level = w ? w->getCurrLevel() : 0;
    const bool ratio = w && w->getRatioStatus();
    if (groupCount_ > 0) {
        if (displayMode != 1) {
            calcGroupLayerSize(true, true);
        } else if (level == 1) {
            // With keepAspect the rectangle is worked out from the current decode size; otherwise
            // one of the two already stored is taken.
            if (keepAspect) {
                calcRatioImageSize();
            } else {
                rectImage = ratio ? rectImageLandscape_ratio : rectImageLandscape_full;
                CalcCutSize();
            }
        }
        if (auto live = liveView())
            if (decode::VideoDisplayView* group = tileAt(live->getGroupCurrentIndex())) group->setLayerGravity();
    } else if (level == 0) {
        setContentsGravity(kit::ContentMode::ScaleToFill);
    } else if (ratio) {
        rectImage = rectImageLandscape_ratio;
        const kit::Rect b = bounds();
        // A picture smaller than the tile both ways keeps its own size in the middle: 640 by 360
        // in 1024 by 768. One of 1920 by 1080 is scaled down to fit.
        const bool roomy = b.width() > subCH[0].decImageWidth && b.height() > subCH[0].decImageHeight;
        setContentsGravity(roomy ? kit::ContentMode::Center : kit::ContentMode::ScaleAspectFit);
    } else {
        rectImage = rectImageLandscape_full;
        setContentsGravity(kit::ContentMode::ScaleToFill);
    }
    return level != 0;
}

// Stream thread: the picture rectangles follow a new decode size on the main thread.
void MyPadVideoView::postRatioImageSize() {
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::RunLoop::main().post([weak] {
        if (auto self = std::static_pointer_cast<MyPadVideoView>(weak.lock())) self->calcRatioImageSize();
    });
}

// Gives up decoders and buffers but keeps the sizes and format in the records, so a stream can
// resume. A negative index means all channels; one past the table does nothing.
void MyPadVideoView::freeBufferForPause(int index) {
    if (index >= decode::kVideoChannelCount) return;
    const int first = index < 0 ? 0 : index, last = index < 0 ? decode::kVideoChannelCount - 1 : index;
    const std::shared_ptr<AddrItem> item = pCurItem();
    const bool perChannel = item && item->isLoginMode == 2;
    for (int i = first; i <= last; ++i) {
        decode::_tagVIDEOCHANNELS& rec = subCH[i];
        // The decoder goes before the buffers it writes to.
        closeDecoder(i);
        GroupHold hold{holdGroupView(i)};
        decode::VideoDisplayView* group = hold.view.get();
        {
            std::lock_guard guard(lockSync_);
            // Noted before the release, as the skip count and indexes need setting back only where
            // buffers existed.
            const bool freed = rec.rawBuffer[0] || rec.rawBuffer[1];
            decode::freeRawBuffers(rec);
            if (freed) {
                if (group) group->skipCount = 2;
                rec.pushBufferIndex = 0;
                rec.popBufferIndex = 0;
            }
        }
        if (perChannel && group) group->resetHWDecodeResource();
    }
    // The tile's own hardware decoder serves when there is no stream per channel; otherwise each
    // group view's was reset in the loop.
    if (!perChannel) resetHWDecodeResource();
    if (index < 0) isFreeForPause = true;
}

// Goes further than freeBufferForPause: the records return to their empty state, so the next frame
// counts as new in size and needs a new decoder. closeDecoder runs before the lock is taken, so
// the call to the host is not made under it.
void MyPadVideoView::freeLiveResource() {
    for (int i = 0; i < decode::kVideoChannelCount; ++i) {
        decode::_tagVIDEOCHANNELS& rec = subCH[i];
        closeDecoder(i);
        std::lock_guard guard(lockSync_);
        decode::freeRawBuffers(rec);
        rec.imageWidth = 0;
        rec.imageHeight = 0;
        rec.decImageWidth = 0;
        rec.decImageHeight = 0;
        rec.streamFmt = 255;
        rec.pushBufferIndex = 0;
        rec.popBufferIndex = 0;
        rec.bufferReady = 0;
        rec.bufferReset = 0;
        rec.osdStatus = 0;
        rec.status = 0;
        rec.skipPFrame = 1;
    }
    std::lock_guard guard(lockSync_);
    // The contexts themselves are left to the next drawing, which releases them on the main
    // thread.
    bResetBmpContext_ = true;
}

void MyPadVideoView::resetBufferReadyFlag() {
    std::lock_guard guard(lockSync_);
    bBufferReady = 0;
}

void MyPadVideoView::resetSkipPFrameFlag() {
    // Each channel then drops its frames until the next I-frame.
    for (int i = 0; i < decode::kVideoChannelCount; ++i) subCH[i].skipPFrame = 1;
}

// Points at the record itself, not a copy, or is null for an index outside the table.
decode::_tagVIDEOCHANNELS* MyPadVideoView::getSubCH(int index) const { return validIndex(index) ? &subCH[index] : nullptr; }

uint8_t MyPadVideoView::getOsdStatus(int index) const { return validIndex(index) ? subCH[index].osdStatus.load() : 0; }

void MyPadVideoView::setOsdStatus(int index, uint8_t bits, bool set) {
    if (!validIndex(index)) return;
    // Touches only the bits given: clearing 0x02 from 0x03 leaves 0x01.
    if (set) subCH[index].osdStatus |= bits;
    else subCH[index].osdStatus &= uint8_t(~bits);
}

int MyPadVideoView::getDecSlot(int index) const { return validIndex(index) ? subCH[index].decSlot.load() : -1; }

uint8_t MyPadVideoView::getSubViewStatus(int index) const { return validIndex(index) ? subCH[index].status.load() : 0; }

void MyPadVideoView::setSubViewStatus(int index, uint8_t status) {
    const std::shared_ptr<AddrItem> item = pCurItem();
    // The index must also lie within the channels the device has, which can be fewer than the
    // table holds.
    if (!validIndex(index) || !item || index >= item->videoSupportCH) return;
    subCH[index].status = status;
    // A new status may call for a blank picture again, so the one-time clearing of the layer is
    // allowed once more.
    subCH[index].bufferReset = 0;
}

// Gives the size of the stream's picture, not the possibly smaller decode size. With a stream per
// channel it is the current channel's; where there is none, both values are 0. Either pointer may
// be null.
void MyPadVideoView::getWidth(int* width, int* height) const {
    int w = 0, h = 0;
    const std::shared_ptr<AddrItem> item = pCurItem();
    int index = 0;
    if (item && item->isLoginMode == 2) {
        index = -1;
        if (auto live = padLive())
            if (auto state = live->liveRecord(item->loginCH)) index = state->curChannel - 1;
    }
    if (validIndex(index)) {
        w = subCH[index].imageWidth;
        h = subCH[index].imageHeight;
    }
    if (width) *width = w;
    if (height) *height = h;
}
