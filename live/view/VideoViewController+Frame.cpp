// The video frame callback of the live view: every compressed frame of a live session arrives
// here on the live client's event-loop thread (or the pacer's compose thread). It finds the tile
// and decode slot of the frame, keeps the live state and the tile's frame rate current, hands the
// frame to a recording, chooses hardware or software decoding, decodes into the slot's free
// picture buffer and has the main thread draw it.
//
// The whole handling of a frame holds lockThreadSync. It never waits for the main thread:
// drawings, first-frame actions, closes and recording clean-ups are posted without waiting, and
// a recording that failed is fenced off here at once (recErrCode), so nothing more is written
// to it while its clean-up waits in the main thread's queue.
#include <cstring>
#include <ctime>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/decoder_lib.h"
#include "decode/view/HardwareDecode.h"
#include "decode/view/TileTouchRules.h"
#include "decode/view/VideoView.h"
#include "kit/LatencyProbe.h"
#include "live/client/frame_record.h"
#include "live/view/FrameRules.h"
#include "live/view/LiveInfo.h"
#include "live/view/ReloginSeam.h"
#include "live/view/StatusRules.h"
#include "live/view/VideoViewController.h"

using liveview::kFormatH264;
using liveview::kFormatH265;
using liveview::kFormatMjpeg;
using Frame = ZKV::_tagZKV_BITSTREAM_PROPERTIES;

int GetBitstream(int channel, Frame* frame, void* user_data) {
    auto view = VideoViewController::fromToken(user_data);
    return view && frame ? view->handleVideo(channel, frame, false) : 0;
}

int GetBitstreamForTimeCtrl(int channel, Frame* frame, void* user_data) {
    auto view = VideoViewController::fromToken(user_data);
    if (!view || !frame || view->bCloseView()) return 0;
    // The pacer copies the frame and hands it back to GetBitstream at its time; without one the
    // frame is handled now rather than lost.
    if (view->sessionHost().feedPacer(channel, frame, user_data)) return 0;
    return view->handleVideo(channel, frame, true);
}

namespace {

void dropped(int line) { vm_log("???return Line=%d", line); }

int64_t nowSeconds() { return compat::nowMs() / 1000; }

}  // namespace

liveview::LiveSessionHost& VideoViewController::sessionHost() const {
    static liveview::LiveSessionHost none;
    return session_ ? *session_ : none;
}

bool VideoViewController::findFrameTarget(int channel, int subChannel, FrameTarget& t) const {
    if (auto item = liveCurAddrItem()) {
        t.item = item;
        t.perChannel = item->isLoginMode == 2;
        t.slot = t.perChannel && subChannel >= 1 ? subChannel - 1 : 0;
        t.recordIndex = channel - 1;
        return true;
    }
    auto multi = curMultiItem();
    if (!multi) return false;
    for (size_t i = 0; i < multi->subItems.size() && i < size_t(decode::kVideoChannelCount); ++i) {
        const auto& sub = multi->subItems[i];
        const decode::_tagVIDEOCHANNELS& slot = records_[i];
        if (slot.status != 1 && slot.record != 1) continue;
        if (sub->loginCH != channel) continue;
        auto item = sub->childItem.lock();
        if (!item) continue;
        if ((item->isLoginMode == 1 || item->isLoginMode == 2) && sub->subCH != subChannel) continue;
        t.item = item;
        t.subItem = sub;
        t.tile = int(i);
        t.slot = int(i);
        t.recordIndex = sub->refCH - 1;
        return true;
    }
    return false;
}

// The Lite camera's Motion JPEG stream is not decoded: the device's result becomes -103 and the
// view (or the tile) closes, once, after the device's login has ended.
void VideoViewController::refuseFormat(const FrameTarget& t) {
    if (bCloseView() || !t.item->bLoginActionEnd) return;
    t.item->iNetworkRet = -103;
    if (!t.subItem) {
        bCloseView_ = true;
        postToMain([](VideoViewController& self) {
            self.host().hideActivityView();
            self.closeLiveView(true);
        });
    } else if (!t.subItem->bFormatNoSupport.exchange(true)) {
        auto sub = t.subItem;
        postToMain([sub](VideoViewController& self) { self.closeSubConnect(sub); });
    }
}

int VideoViewController::countTileFrame(const FrameTarget& t) {
    const int64_t now = nowSeconds();
    int divisor = 1;
    const int tiles = currentDisplayMode();
    if (t.perChannel && tiles > 1) {
        auto record = liveInfo_.lockRecord(t.recordIndex);
        divisor = record && record->liveTileCount ? record->liveTileCount : tiles;
    }
    if (t.subItem) {
        liveview::FrameRate rate{t.subItem->lSeconds, t.subItem->iFrameRate, t.subItem->iDispFrameRate};
        const bool changed = liveview::countFrame(rate, now, divisor);
        t.subItem->lSeconds = rate.lSeconds;
        t.subItem->iFrameRate = rate.iFrameRate;
        t.subItem->iDispFrameRate = rate.iDispFrameRate;
        if (changed && bInfoPanelShow()) postToMain([](VideoViewController& self) { self.updateLiveFrameRate(); });
        return rate.iDispFrameRate;
    }
    const bool changed = liveview::countFrame(singleRate_, now, divisor);
    const int shown = singleRate_.iDispFrameRate;
    iDispFrameRate_ = shown;
    if (changed) postToMain([](VideoViewController& self) { self.updateLiveFrameRate(); });
    return shown;
}

// Only H.264, and H.265 decoded in hardware, can be recorded: the record button follows the
// stream, posted to the main thread when the answer changes. A recorder that records any stream
// (the NVR, hybrid recorders) shown alone keeps its button.
void VideoViewController::recordButtonFollowsFormat(const FrameTarget& t, int fmt) {
    AddrItem& item = *t.item;
    const bool recordable = fmt == kFormatH264 || (fmt == kFormatH265 && sessionHost().isSupportH265HWDecode());
    if (t.subItem) {
        if (currentDisplayMode() != 1 || item.webServerID == liveview::kLiteServerId) return;
        if (item.bPermitRecord.exchange(recordable) != recordable)
            postToMain([](VideoViewController& self) { self.updateMultiSingleRecord(); });
    } else if (item.webServerID != liveview::kNvrServerId && !item.bHybridDVR) {
        if (bRecordButtonEnable.exchange(recordable) == recordable) return;
        postToMain([recordable](VideoViewController& self) {
            if (recordable) self.enableRecord();
            else self.disableRecord();
        });
    }
}

// The relay or share time the information panel shows runs down with the pictures of a device
// reached through the tunnel or shared for a time: the cloud record's for the single device, a
// multi-device view's on the first tile of the device's record.
void VideoViewController::countDownRelayTime(const FrameTarget& t) {
    const AddrItem& item = *t.item;
    const bool shared = item.deviceKind == 2 && item.shareTime != 0;
    if (item.connectMethod != 3 && !shared) return;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(compat::clock().wallNow().time_since_epoch()).count();
    const uint32_t shareTime = uint32_t(item.shareTime.load());
    std::shared_ptr<MultiSubItem> holder;
    if (t.subItem) {
        if (auto multi = curMultiItem())
            for (const auto& sub : multi->subItems)
                if (sub->refCH == t.subItem->refCH) {
                    holder = sub;
                    break;
                }
        if (!holder || !liveview::countDownRelayTime(*holder, shareTime, now)) return;
    } else if (!sessionHost().countDownRelayTime(shareTime, now)) {
        return;
    }
    if (!bInfoPanelShow()) return;
    std::shared_ptr<AddrItem> device = t.item;
    postToMain([holder, device](VideoViewController& self) {
        auto shown = holder ? self.getCurrentAddrItem() : self.liveCurAddrItem();
        if (shown == device) self.updateNATTInfo(holder);
    });
}

void VideoViewController::updateLiveFrameRate() {
    if (myView) myView->iDispFrameRate = iDispFrameRate_.load();
    showInfoFrameRate();
}

// Recording hand-off of a phone slot whose `record` is set. Errors fence the recording off at
// once (recErrCode) and post its clean-up, which closes the file on the main thread.
void VideoViewController::recordFrame(const FrameTarget& t, const Frame& f, int frameRate) {
    decode::_tagVIDEOCHANNELS& slot = records_[t.slot];
    if (slot.recErrCode != 0) return;
    const int fmt = f.bStreamFormat;
    const int isI = f.bIFrame ? 1 : 0;
    const int32_t kind = isI ? kConverterKeyFrame : 0x1002;
    auto fail = [&](int code, bool otherChannel) {
        slot.recErrCode = code;
        recErrIndex = t.slot;
        const int index = t.slot;
        postToMain([index, otherChannel](VideoViewController& self) { self.cancelRecordOfSlot(index, otherChannel); });
    };
    if (slot.recSlot >= 0 && slot.recordFmt != fmt) {
        // The file so far is kept; the recording goes on in a new file from the next key frame.
        vm_log("g_video_ctl[%d].recordFmt=%d, pStreamInfo->bStreamFormat=%d", t.slot, slot.recordFmt, fmt);
        handOffStoppedRecording(t.slot);
    }
    if (slot.recSlot < 0) {
        if (!isI) return;
        slot.recordFmt = uint8_t(fmt);
        slot.recordSubCH = t.item->isDVRServer == 1 ? f.bMultiSubChannel : 0;
        slot.recordVideoType = uint8_t(liveview::recordVideoTypeFor(fmt, server_family(t.item->webServerID)));
        slot.recordAudioType = uint8_t(server_jpeg_decode_mode(t.item->webServerID));
        const std::string path = liveview::unusedRecordFileName(sessionHost().appBackupTempPath(), std::time(nullptr),
                                                                t.item->uuid(), t.slot);
        // The finished name comes back in 260 bytes: a longer path fails as an opening error
        // rather than being cut.
        if (path.size() >= liveview::kRecordPathMax) {
            vm_log_error("???Record Error Return=%d", -1);
            fail(-1, false);
            return;
        }
        const int rec = sessionHost().getValidSlot(false);
        if (rec < 0) return;
        slot.recSlot = rec;
        const int ret = Converter_Init(rec, f.pData, int32_t(f.dwFrameLen), slot.recordVideoType,
                                       slot.recordAudioType, 0, path.c_str(), 0);
        vm_log("Converter_Init: recordVideoType=%d, iRet=%d", slot.recordVideoType, ret);
        if (ret < 1) {
            vm_log_error("???Record Error Return=%d", ret);
            fail(ret, false);
            return;
        }
        const int w = Converter_WriteFrame(rec, f.pData, int32_t(f.dwFrameLen), slot.recordVideoType, f.dwTimeStamp,
                                           f.wWidth, f.wHeight, kind, nullptr);
        if (w < 1 || w == 3) {
            fail(w, false);
            return;
        }
        slot.writeTimeStamp = f.dwTimeStamp;
        slot.lastTimeStamp = f.dwTimeStamp;
        return;
    }
    if (t.item->isLoginMode == 0 && slot.recordSubCH != f.bMultiSubChannel) {
        fail(-1, true);
        return;
    }
    const liveview::RecordStamp stamp =
        liveview::recordWriteStamp(f.dwTimeStamp, slot.lastTimeStamp, slot.writeTimeStamp, frameRate);
    if (stamp.jumped) vm_log("???Converter_WriteFrame: dwTimeStamp=%u", f.dwTimeStamp);
    const char* finished = nullptr;
    const int w = Converter_WriteFrame(slot.recSlot, f.pData, int32_t(f.dwFrameLen), slot.recordVideoType, stamp.stamp,
                                       f.wWidth, f.wHeight, kind, &finished);
    if (w < 1 || w == 3) {
        fail(w, false);
        return;
    }
    if (w == 2 && finished) host_->saveMediaFromOtherThread(finished);
    slot.writeTimeStamp = stamp.stamp;
    slot.lastTimeStamp = f.dwTimeStamp;
}

// The picture size and stream profile a frame reports, into the live record; YES when the
// digital-PTZ state changed.
bool VideoViewController::storeFrameFacts(int recordIndex, const AddrItem& item, const Frame& f, int shownHeight,
                                          bool playback) {
    const int sub = f.bMultiSubChannel, w = f.wWidth;
    auto record = liveInfo_.lockRecord(recordIndex);
    if (!record) return false;
    app::_tagZKV_ImageInfo& info = record->imageInfo[sub >= 1 ? sub - 1 : 0];
    if (info.imgWidth != w || info.imgHeight != shownHeight) {
        info.imgWidth = int16_t(w);
        info.imgHeight = int16_t(shownHeight);
    }
    const bool profiled =
        !playback && (item.webServerID == liveview::kNvrServerId || item.bHybridDVR || item.supportProfile);
    if (profiled && f.bStatusValues) {
        info.imgParamB = f.fStatusValueA;
        info.imgParamA = f.fStatusValueB;
    }
    return profiled && f.bItem17 && sub <= 64 &&
           liveview::applyStreamProfile(f.bItem17Value, record->capability.ch[sub >= 1 ? sub - 1 : 0]);
}

bool liveview::frameChannelFiltered(app::_tagZKV_LiveCH& record, const AddrItem& item, bool perChannel, bool single,
                                    uint32_t mask, int sub) {
    liveview::ChannelFilter filter;
    if (perChannel) {
        bool shown = sub >= 1 && sub <= 16 && (mask >> (sub - 1) & 1);
        if (item.videoSupportCH > 16) shown = decode::channelListHas(record.channelList, sub);
        filter = liveview::perChannelFilter(single, record.curChannel, sub, shown);
    } else {
        filter = liveview::compositeFilter(single, record.curChannel, sub);
    }
    if (filter.curChannel >= 0) record.curChannel = uint8_t(filter.curChannel);
    return filter.drop;
}

int VideoViewController::handleVideo(int channel, Frame* frame, bool paced) {
    const Frame& f = *frame;
    const int sub = f.bMultiSubChannel;
    if (sub > 64) {
        dropped(1);
        return 0;
    }
    std::lock_guard sync(lockThreadSync);
    if (host_->isPad() && !bRTSPPlaybackMode()) return handlePadVideo(channel, f);
    FrameTarget t;
    if (!findFrameTarget(channel, sub, t)) {
        dropped(2);
        return 0;
    }
    AddrItem& item = *t.item;
    decode::_tagVIDEOCHANNELS& slot = records_[t.slot];
    const int fmt = f.bStreamFormat;
    if (fmt == kFormatMjpeg && item.webServerID == liveview::kLiteServerId) {
        refuseFormat(t);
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
    const bool playback = bRTSPPlaybackMode();
    if (playback && item.loginState != 2 && item.loginState != 5) {
        dropped(6);
        return 0;
    }
    const bool dptzChanged = storeFrameFacts(t.recordIndex, item, f, shownHeight, playback);
    if (!bReadyShow() && !playback) {
        slot.skipPFrame = 1;
        vm_log("GetBitstream normal return");
        return 0;
    }
    // The PTZ bar's digital-PTZ buttons follow the profile of the channel the single view shows.
    if (dptzChanged && currentDisplayMode() == 1 && (!t.subItem || t.tile == curSingleIndex)) {
        postToMain([](VideoViewController& self) {
            ++self.statusRefreshCount[size_t(__builtin_ctz(liveview::kRefreshDPTZRelateStatus2))];
        });
    }

    // The stream format; a change re-initialises the decoder.
    bool reinit = false;
    if (fmt >= 1 && fmt <= 4) {
        if (auto record = liveInfo_.lockRecord(t.recordIndex)) record->streamFormat = uint8_t(fmt);
        if (t.subItem || t.perChannel) {
            if (slot.streamFmt != fmt) {
                slot.streamFmt = uint8_t(fmt);
                reinit = true;
            }
        } else if (item.videoFMT != fmt) {
            item.videoFMT = uint8_t(fmt);
            reinit = true;
        }
        if (!host_->isPad()) recordButtonFollowsFormat(t, fmt);
    }
    if (slot.decSlot < 0) reinit = true;

    if ((!host_->isAppActive() || bNetworkChanged) && !bCloseView() && !host_->isPad() && !bRequestAccessMedia &&
        !playback) {
        bCloseView_ = true;
        postToMain([](VideoViewController& self) {
            self.host().hideActivityView();
            self.closeLiveView(true);
        });
        return 0;
    }
    if (bCloseView()) return 0;

    countDownRelayTime(t);
    const int rate = countTileFrame(t);
    if (slot.record == 1) recordFrame(t, f, rate);
    else if (slot.recSlot >= 0) handOffStoppedRecording(t.slot);

    // Playback inside the live session: its first frame starts the playback, once.
    if (playback && !bPlaybackFirstFrame_.exchange(true))
        postToMain([](VideoViewController& self) { self.GetFirstFrameHandle(nullptr); });

    // A covering sub-screen: counted, not drawn.
    if (bOpenAdvance() || bOpenIVS() || bOpenScenario() || bOpenPushCH() || bOpenSystemInfo() || bOpenSystemLog() ||
        (bOpenFace() && !bFaceDetectMode()) || bOpenMoreInfo())
        return rate;

    const bool isI = f.bIFrame != 0;
    if (!t.subItem) {
        if (!bGetFirstImage_) {
            if (!isI) return rate;
            bGetFirstImage_ = true;
            // In playback the first frame above has already been handled.
            postToMain([playback](VideoViewController& self) {
                if (self.myView) self.myView->bGetFirstImage = true;
                if (!playback) self.GetFirstFrameHandle(nullptr);
            });
        }
    } else {
        const int firstIndex = t.subItem->loginCH - 1;
        bool first = false;
        {
            auto record = liveInfo_.lockRecord(firstIndex);
            if (record && !record->bFirstFrame) {
                if (!isI) return rate;
                record->bFirstFrame = true;
                first = true;
            }
        }
        if (first) {
            auto target = t.subItem;
            postToMain([target](VideoViewController& self) { self.GetFirstFrameHandle(target); });
        }
    }

    if ((t.perChannel || t.subItem) && slot.status != 1) return rate;
    if (playback) reportPlaybackFrame(f);
    else if (updateLiveStatus(f, t.recordIndex, t.subItem ? t.tile : -1, t.item, t.subItem)) {
        dropped(17);
        return rate;
    }

    // The channel filters.
    const bool single = currentDisplayMode() == 1;
    if (playback) {
        // The playback's channels are the tiles it shows (status, above).
    } else if (t.subItem) {
        if ((item.isLoginMode == 1 || item.isLoginMode == 2) && t.subItem->subCH != sub) {
            dropped(18);
            return rate;
        }
    } else if (auto record = liveInfo_.lockRecord(t.recordIndex);
               record && liveview::frameChannelFiltered(*record, item, t.perChannel, single, displayCHMask(), sub)) {
        dropped(18);
        return rate;
    }

    if (liveview::frameTooLarge(w, shownHeight)) {
        dropped(19);
        return rate;
    }
    if (isI) {
        slot.skipPFrame = 0;
    } else if (slot.skipPFrame == 1) {
        vm_log("?#%d:CH%d(%d), skip pframe return", t.slot, channel, sub);
        return rate;
    }

    decode::VideoView* view = myView.get();
    if (!view) return rate;
    decode::VideoDisplayView* tileView = (t.subItem || t.perChannel) ? view->getDVRIndepView(t.slot) : nullptr;
    decode::HardwareDecode* hw = tileView ? tileView->getHWDecoder() : view->getHWDecoder();
    std::atomic<bool>& bHwDecode = tileView ? tileView->bHwDecode : view->bHwDecode;
    const bool hwFailed = tileView ? tileView->getHWDecodeFailStatus() : view->getHWDecodeFailStatus();
    auto resetHardware = [&] { tileView ? tileView->resetHWDecodeResource() : view->resetHWDecodeResource(); };

    // Playback of a channel goes to the playback screens' decoder of that channel: in hardware
    // when it takes the frame, else decoded here into the slot's buffers and drawn by it.
    const bool toPlayback = playback && (t.subItem || t.perChannel);
    decode::PBHWDecode* pbDecoders = toPlayback && rtspPlaybackHost_ ? rtspPlaybackHost_->playbackDecoders() : nullptr;
    if (toPlayback) {
        const liveview::HardwareChoice choice{item.webServerID, w, h, view->environment().hwDecode, fmt,
                                              sessionHost().isSupportH265HWDecode(), f.bFieldKind};
        if (pbDecoders && liveview::wantsHardwareDecode(choice) &&
            decode::hardwareDecodeInfoCallback(fmt == kFormatH265 ? 12 : 8, f.pData, int(f.dwFrameLen), isI ? 1 : 0,
                                               t.slot + 1, w, h, pbDecoders) == 1)
            return rate;
    }

    // Hardware or software.
    bool hardware = false;
    const liveview::HardwareChoice choice{item.webServerID, w, h, view->environment().hwDecode, fmt,
                                          sessionHost().isSupportH265HWDecode(), f.bFieldKind};
    if (toPlayback) {
        // The view's own decoders stay out of the playback's channels.
    } else if (hw && liveview::wantsHardwareDecode(choice)) {
        switch (liveview::hardwareStep(bHwDecode, hwFailed)) {
        case liveview::HardwareStep::Keep: hardware = true; break;
        case liveview::HardwareStep::FallBack: bHwDecode = false; break;
        case liveview::HardwareStep::Start: {
            bHwDecode = true;
            const int32_t dec = slot.decSlot.exchange(-1);
            if (dec >= 0) {
                Decoder_UnInit(dec);
                host_->freeDecoderSlot(dec);
            }
            hardware = true;
            break;
        }
        case liveview::HardwareStep::StaySoftware: break;
        }
        if (hardware && (slot.decImageWidth != w || slot.decImageHeight != shownHeight)) {
            slot.decImageWidth = int16_t(w);
            slot.decImageHeight = int16_t(shownHeight);
            resetHardware();
        }
    } else if (bHwDecode) {
        bHwDecode = false;
        resetHardware();
    }

    // Software decoder set-up.
    liveview::PictureSize out{w, shownHeight};
    bool sized = false;
    bool initialised = false;
    if (!hardware) {
        const int tiles = currentDisplayMode();
        if (!playback && tiles > 1 && (t.subItem || t.perChannel)) {
            const decode::VideoEnvironment& env = view->environment();
            const double screen = view->bPortraitOrientation ? env.wWindow : env.hWindow;
            out = liveview::splitOutputSize(screen, tiles, w, shownHeight);
        }
        const bool sameDecoded = out.width == slot.decImageWidth && out.height == slot.decImageHeight;
        const bool sameImage = playback || (out.width == slot.imageWidth && out.height == slot.imageHeight);
        if (!sameDecoded || !sameImage) {
            slot.decImageWidth = int16_t(out.width);
            slot.decImageHeight = int16_t(out.height);
            sized = true;
            reinit = true;  // a new size starts a new decoder at an I-frame
        }
        if (reinit) {
            int32_t dec = slot.decSlot;
            if (dec < 0) dec = sessionHost().getValidSlot(true);
            else Decoder_UnInit(dec);
            if (dec < 0) {
                dropped(23);
                return rate;
            }
            const int type = liveview::decoderTypeFor((t.subItem || t.perChannel) ? slot.streamFmt : item.videoFMT.load());
            if (Decoder_Init(dec, type, decode::kPictureDecoderOutput, sessionHost().cpuCount()) != 1) {
                host_->freeDecoderSlot(dec);
                slot.decSlot = -1;
                dropped(23);
                return rate;
            }
            slot.decSlot = dec;
            initialised = true;
        }
    }

    // The picture size to the area: a slot index has it reallocate the slot's buffers.
    bool hasBuffer = false;
    {
        std::lock_guard buffer(slot.rawBufferLock[0]);
        hasBuffer = bool(slot.rawBuffer[0]);
    }
    const bool keepBuffers = !initialised && !sized && (hardware || hasBuffer);
    const int index = keepBuffers ? -1 : t.slot;
    decode::HardwareDecode* pbDecoder = pbDecoders ? pbDecoders->getDecoder(t.slot + 1) : nullptr;
    if (toPlayback) {
        if (!keepBuffers) {
            // The playback decoder draws these buffers: it waits while they change and skips the
            // two pictures of the old size still on their way.
            if (pbDecoder) {
                pbDecoder->lockSyncThread(true);
                pbDecoder->skipDrawCount = 2;
            }
            const bool allocated = decode::reallocRawBuffers(slot, out.width, out.height, false);
            if (pbDecoder) pbDecoder->lockSyncThread(false);
            if (!allocated) {
                vm_log("??" "?(%d), return Line=%d", sub, 24);
                return rate;
            }
        }
    } else if (t.subItem) view->GroupImageInfo(out.width, out.height, t.tile + 1, index);
    else if (t.perChannel) view->GroupImageInfo(out.width, out.height, sub, index);
    else view->ImageInfo(w, shownHeight, index);

    // A status picture instead of the frame.
    const int osdIndex = t.subItem ? t.slot : sub - 1;
    const uint8_t osd = osdIndex >= 0 && osdIndex < decode::kVideoChannelCount ? records_[osdIndex].osdStatus.load() : 0;
    liveview::BlankChoice blank{playback, f.bTextMode, item.webServerID, item.isLoginMode, sub, osd, f.bStreamFlag, false,
                                false};
    if (auto record = liveInfo_.lockRecord(t.recordIndex)) {
        blank.covertUnlock = record->bCovertUnlock;
        blank.vlossImage = record->bVlossImage;
    }
    if (liveview::showsBlankPicture(blank)) {
        if (hardware) {
            if (!slot.bufferReset.exchange(1)) {
                postToMain([](VideoViewController& self) {
                    if (self.myView) self.myView->resetViewLayer();
                });
            }
        } else if (!(slot.bufferReset && view->iVideoWidth == w)) {
            if (decode::blankRecord(slot) == decode::PushResult::Written) {
                view->bBufferReady = 1;
                view->postDraw(tileView);
            }
        }
        return rate;
    }

    if (hardware) {
        hw->receivedRawVideoFrame(f.pData, int(f.dwFrameLen), isI ? 1 : 0, fmt == kFormatH265);
        if (hw->decodeFail) {
            slot.skipPFrame = 1;
            bHwDecode = false;
        }
        return rate;
    }
    if (initialised && !isI) return rate;
    const int32_t dec = slot.decSlot;
    if (dec < 0) return rate;

    const int flags = liveview::liveDecodeFlags(f.bFieldKind, item.webServerID);
    int32_t result = 0;
    bool blackStart = false;
    slot.bufferReset = 0;
    const decode::PushResult pushed = decode::pushPicture(slot, [&](decode::PictureBuffer& buffer) {
        const int64_t bytes = int64_t(buffer.width) * buffer.height * 4;
        {
            kit::probe::CpuScope cpu(kit::probe::addDecode);
            result = Decoder_DecodeFrame(dec, f.pData, int32_t(f.dwFrameLen), buffer.width, buffer.height, flags,
                                         nullptr, nullptr, buffer.data(), bytes);
        }
        buffer.sentUs = kit::probe::enabled() ? liveview::frameSentUs(f) : 0;
        if (result > 0) blackStart = std::memcmp(buffer.data(), "\0\0\0\0", 4) == 0;
        return result > 0;
    });
    if (pushed == decode::PushResult::NoBuffer) {
        dropped(26);
        return rate;
    }
    if (result == 0) return rate;
    if (result < 0) {
        vm_log("GetBitstream(CH%d): bMultiSubChannel=%d, Decode ret=%d, width=%d, height=%d, bProcessFlag=%d\n", channel,
               sub, result, w, h, flags);
        if (!server_is_jpeg_stream(item.webServerID)) {
            const int skipIndex = (t.subItem || item.isLoginMode == 0) ? channel - 1 : t.slot;
            if (skipIndex >= 0 && skipIndex < decode::kVideoChannelCount) records_[skipIndex].skipPFrame = 1;
        }
        if (slot.decSlot.exchange(-1) >= 0) {
            Decoder_UnInit(dec);
            host_->freeDecoderSlot(dec);
        }
        dropped(26);
        return rate;
    }
    if (blackStart)
        vm_log("GetBitstream channel=%d, iframe=%d, start size=%d:%d, raw size=%d:%d", channel, isI ? 1 : 0, out.width,
               out.height, w, h);
    if (toPlayback) {
        if (pbDecoder) {
            const int index = t.slot;
            postToMain([pbDecoder, index](VideoViewController& self) {
                pbDecoder->displaySoftDecodedFrame(self.records_[index]);
            });
        }
        return rate;
    }
    view->bBufferReady = 1;
    view->postDraw(tileView);
    return rate;
}

// The play position of playback inside the live session, from the frames; the clock timer
// stands in while a channel brings no video.
void VideoViewController::reportPlaybackFrame(const Frame& f) {
    liveview::PlaybackFrameFacts facts;
    facts.status = f.bPlaybackPos != 0;
    facts.channelTexts = f.bPlaybackPosExt != 0;
    facts.subChannel = f.bMultiSubChannel;
    facts.channelNumber = f.wControlState;
    facts.channelMask = f.wControlChanged;
    facts.speed = f.nPlaybackState;
    const ZKV::SYSTEMTIMERec& t = f.stPlaybackTime;
    facts.time = {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    if (facts.channelTexts) {
        facts.lossText.assign(f.szVLoss, strnlen(f.szVLoss, sizeof f.szVLoss));
        facts.lockText.assign(f.szVCover, strnlen(f.szVCover, sizeof f.szVCover));
    }
    facts.streamFormat = f.bStreamFormat;
    const int64_t now = compat::nowMs();
    const liveview::PlaybackReportStep step = liveview::g_rtsp_pb_info.with([&](liveview::RTSPPlaybackInfo& s) {
        // A control request stopped the clock timer: the frames report again.
        if (!s.bVlossOrVLock) playbackReport_.timerState = 0;
        bool accept = s.acceptPosition;
        liveview::PlaybackReportStep st = liveview::playbackReport(playbackReport_, facts, now, s.seekInProgress, accept);
        s.acceptPosition = accept;
        if (!facts.status) return st;
        s.speed = facts.speed;
        if (facts.channelTexts) {
            s.noVideoList = facts.lossText;
            if (!facts.lockText.empty()) s.noVideoList += (s.noVideoList.empty() ? "" : ",") + facts.lockText;
        }
        if (st.positionMoved) {
            const auto& p = st.record.position;
            s.year = p[0], s.month = p[1], s.day = p[2], s.hour = p[3], s.minute = p[4], s.second = p[5];
        }
        if (st.startClock) s.bVlossOrVLock = true;
        if (st.stopClock) s.bVlossOrVLock = false;
        return st;
    });
    // Posted, not waited for: the main thread may itself be waiting for lockThreadSync.
    if (step.startClock) postToMain([](VideoViewController& self) { self.createRtspTimer(); });
    if (step.stopClock) postToMain([](VideoViewController& self) { self.closeRtspTimer(); });
    if (step.report) {
        const liveview::PlaybackStatusRecord record = step.record;
        postToMain([record](VideoViewController& self) {
            if (auto host = self.rtspPlaybackHost_) host->reportPlayback(record);
        });
    }
}
