// The audio and session-event callbacks of the live view. Both run on the live client's
// event-loop thread. Neither waits for the main thread: state changes that belong there are
// posted, and the audio output is driven from here directly (it guards itself).
#include <cstring>
#include <vector>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/decoder_lib.h"
#include "live/client/frame_record.h"
#include "live/view/FrameRules.h"
#include "live/view/LiveInfo.h"
#include "kit/RunLoop.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/VideoViewController.h"
#include "live/view/DeviceAudioOutput.h"

namespace {

using liveview::kAmrPcmBytes;

// True when a device's packets carry their own channel number, so the callers below pick the tile,
// the recording slot and the heard channel by bAudioSubChannel. For other devices they fall back
// on the device's active audio channel.
bool perChannelAudio(const AddrItem& item) {
    return item.webServerID == liveview::kNvrServerId || item.bHybridDVR == 1;
}

}  // namespace

// The result is stored in the item's iNetworkRet by the login-failure branch of handleEvent. For
// example 401 gives -2 and 454 gives -14; a status not listed, including the 0 used when the event
// brings no data, gives -20.
int rtspStatusToNetworkRet(int status) {
    switch (status) {
    case 401: return -2;
    case 403: return -26;
    case 404: return -16;
    case 454: return -14;
    case 461: return -13;
    case 501: return -17;
    case 503: return -15;
    default: return -20;
    }
}

// user_data is a token that fromToken resolves to the view. When it resolves to none, or the frame
// is null, the packet is dropped, and 0 is returned as it also is for a handled packet.
int GetAudioBitstream(int channel, live_audio_frame* frame, void* user_data) {
    auto view = VideoViewController::fromToken(user_data);
    if (!view || !frame) return 0;
    return view->handleAudio(channel, *frame);
}

// Despite its name this carries successes too: login OK, tunnel answers and the stream's audio
// options arrive here as well as failures and drops.
int CallError(int channel, int event, void* data, void* user_data) {
    auto view = VideoViewController::fromToken(user_data);
    if (!view) return 0;
    return view->handleEvent(channel, event, data);
}

// Takes a 0-based slot; callers pass channel - 1, so channel 0 arrives as -1 and is ignored. The
// flag is written under the live-login lock, and a slot already marked returns without taking that
// lock.
void VideoViewController::setLogoutEnd(int slot) {
    if (slot < 0 || slot >= decode::kVideoChannelCount) return;
    if (records_[slot].logoutEnd) return;
    std::lock_guard guard(host_->lockLiveLogin());
    records_[slot].logoutEnd = 1;
}

// Returns the first tile with this login channel. Tiles of a device in login mode 2 share one
// channel after login, so the result then stands for the session and not for one particular tile.
std::shared_ptr<MultiSubItem> VideoViewController::subItemForChannel(int channel) const {
    auto multi = curMultiItem();
    if (!multi) return nullptr;
    for (const auto& sub : multi->subItems)
        if (sub->loginCH == channel) return sub;
    return nullptr;
}

// ---------------------------------------------------------------------------------- audio

int VideoViewController::handleAudio(int channel, const live_audio_frame& frame) {
    // The codec tested here is the one recordAudioCodec stored from the session's option event.
    if (app::g_live_audio_info.codecIs("MPEG4-GENERIC")) return 0;  // AAC is not played
    const uint32_t length = frame.dwAudioLen;
    if (!frame.pAudio || length == 0) return 0;

    auto single = liveCurAddrItem();
    auto multi = curMultiItem();
    // A packet of another size needs an output built for it: close it here; step "play" below
    // opens it again for the new size.
    if (single && audioPacketSize != 0 && audioPacketSize != static_cast<int>(2 * length) && bAudioOpen)
        closeAudioOutput();

    // Held until the function returns, so choosing the tile, writing the recording and queueing
    // the sound form one step against other holders. audioPacketQueueLock is taken further down
    // while this one is held; taking them in the opposite order elsewhere could deadlock.
    std::unique_lock sync(lockThreadSync);
    const bool playback = bRTSPPlaybackMode_;
    if (!playback && !bReadyShow_) return 0;

    // Packet channels count from 1 and record slots from 0, hence the packetChannel - 1 below.
    const int packetChannel = frame.bAudioSubChannel;
    std::shared_ptr<AddrItem> device;
    std::shared_ptr<MultiSubItem> tile;
    std::shared_ptr<MyPadVideoView> padTile;  // the tablet's tile of this session
    // -1 means nothing is recorded, which is how the playback branch leaves it. `hear` is
    // separate: a packet can be written to a recording and still not be played.
    int recordSlot = -1;
    bool hear = true;

    if (playback) {
        // A recording played through the live session: only its audio channel is heard, and
        // nothing is recorded.
        const int audioCH = liveview::g_rtsp_pb_info.get().audioCH;
        // An audioCH of 0 or 255 drops the packet even if its own channel number is the same. The
        // login state must be 2 or 5; a dropped playback session is set to 0 in handleEvent, which
        // stops its sound here.
        if (!single || (single->loginState != 2 && single->loginState != 5) || audioCH == 0 || audioCH == 255 ||
            packetChannel != audioCH)
            return 0;
        device = single;
    } else if (host_->isPad()) {
        auto* w = wall();
        padTile = w ? w->getPadValidView(channel) : nullptr;
        device = padTile ? padTile->pCurItem() : nullptr;
        if (!device) return 0;
        const bool perChannel = perChannelAudio(*device);
        // The range test protects the packetChannel - 1 lookup. A number outside it skips only the
        // barred check; the slot derived from it is range-checked again before recording.
        if (perChannel && packetChannel >= 1 && packetChannel <= decode::kVideoChannelCount) {
            auto live = liveInfo_.lockRecord(channel - 1);
            if (live && liveview::channelBarred(*live, packetChannel, padTile->getOsdStatus(packetChannel - 1)))
                return 0;
        }
        // With a login mode other than 0, a per-channel device with packet channel 3 records into
        // slot 2, while another device with audioActiveCH 1 records into slot 0. Login mode 0 has
        // the single slot 0.
        if (device->isLoginMode != 0)
            recordSlot = perChannel ? packetChannel - 1 : device->audioActiveCH - 1;
        else
            recordSlot = 0;
    } else if (multi) {
        // Remembers the last matching tile of a device in login mode 2 that is not the current
        // audio tile. It is used only if the loop finds no better tile, and then only for
        // recording.
        std::shared_ptr<MultiSubItem> lastCounted;
        int lastCountedIndex = -1;
        // subItems[i] and records_[i] describe the same tile, so the loop is bounded by both
        // sizes.
        for (size_t i = 0; i < multi->subItems.size() && i < static_cast<size_t>(decode::kVideoChannelCount); ++i) {
            const auto& sub = multi->subItems[i];
            const auto& record = records_[i];
            // Only tiles that have status 1 or are recording can take the packet, and only if they
            // were logged in on the channel it came from.
            if (!(record.status == 1 || record.record == 1) || sub->loginCH != channel) continue;
            auto child = sub->childItem.lock();
            if (!child) continue;
            if (perChannelAudio(*child)) {
                if (sub->subCH != packetChannel) continue;
                auto live = liveInfo_.lockRecord(channel - 1);
                if (live && liveview::channelBarred(*live, packetChannel, records_[i].osdStatus)) return 0;
                tile = sub;
                device = child;
                recordSlot = static_cast<int>(i);
                break;
            }
            // Outside login mode 2 the first matching tile takes the packet at once. In mode 2
            // several tiles match the same channel, so only the current audio tile may end the
            // search.
            if (child->isLoginMode != 2 || sub->bCurrentAudio) {
                tile = sub;
                device = child;
                recordSlot = static_cast<int>(i);
                break;
            }
            lastCounted = sub;
            lastCountedIndex = static_cast<int>(i);
        }
        // The fallback tile counts only if it shows the channel the device's sound belongs to
        // (dvrAudioCH). The child is locked again because it is held weakly and may have gone
        // since the loop.
        if (!tile && lastCounted) {
            auto child = lastCounted->childItem.lock();
            if (child && lastCounted->subCH == child->dvrAudioCH) {
                tile = lastCounted;
                device = child;
                recordSlot = lastCountedIndex;
                hear = false;  // recorded, not heard
            }
        }
        if (!tile) return 0;
        // Silences the tile without leaving, so that its recording below still gets the packet.
        if (!tile->bCurrentAudio) hear = false;
    } else if (single) {
        device = single;
        if (perChannelAudio(*single) && packetChannel >= 1 && packetChannel <= decode::kVideoChannelCount) {
            auto live = liveInfo_.lockRecord(channel - 1);
            if (live && liveview::channelBarred(*live, packetChannel, records_[packetChannel - 1].osdStatus))
                return 0;
        }
        if (single->isLoginMode != 0)
            recordSlot = perChannelAudio(*single) ? packetChannel - 1 : single->audioActiveCH - 1;
        else
            recordSlot = 0;
    } else {
        return 0;
    }

    // Recording of the sound beside the picture.
    if (recordSlot >= 0 && recordSlot < decode::kVideoChannelCount) {
        // A tablet tile records into its own slots.
        decode::_tagVIDEOCHANNELS& record = padTile ? *padTile->getSubCH(recordSlot) : records_[recordSlot];
        // Read once, so the test for a valid slot and the write use the same value.
        const int32_t recSlot = record.recSlot;
        if (record.record == 1 && recSlot >= 0) {
            bool write;
            // Decides whether the sound belongs to the recorded channel. A device that is not a
            // DVR server always writes. With a login mode, the packet's channel (per-channel
            // devices) or the device's active one must equal recordSubCH: packet channel 2 is not
            // written to a recording of channel 3. In login mode 0, a recordSubCH of 0 accepts the
            // packet as well.
            if (device->isDVRServer != 1) {
                write = true;
            } else if (device->isLoginMode != 0) {
                const int active = multi ? device->dvrAudioCH : device->audioActiveCH;
                write = perChannelAudio(*device) ? packetChannel == record.recordSubCH : active == record.recordSubCH;
            } else {
                write = record.recordSubCH == 0 || record.recordSubCH == device->audioActiveCH;
            }
            if (write) {
                const char* finished = nullptr;
                // The packet is written as received, before any decoding, so recording does not
                // depend on the audio output. A result of 2 with a file name is passed to the host
                // for saving.
                const int32_t result = Converter_WriteFrame(recSlot, frame.pAudio, static_cast<int32_t>(length),
                                                            record.recordAudioType, frame.dwAudioTimeStamp, 0, 0, 0,
                                                            &finished);
                if (result == 2 && finished && *finished) host_->saveMediaFromOtherThread(finished);
            }
        }
    }

    // Stands after the recording step on purpose: with sound switched off or another tile heard,
    // recordings still get their audio. Playback ignores these switches.
    if (!playback && (!bAudioOn || bCloseView_ || !hear)) return 0;
    // On the tablet only the audio tile is heard, and only while it shows.
    if (padTile && (padTile->iViewStatus() != 2 || getAudioView() != padTile)) return 0;
    if (padTile && perChannelAudio(*device) && packetChannel != device->audioActiveCH &&
        !padTile->isSkipAudioCHStatus) {
        // Set here rather than in the posted task, so the next packet of the same channel no
        // longer differs and posts no second update. The task holds the view weakly, so a queued
        // update does not keep a closed view alive.
        device->audioActiveCH = static_cast<uint8_t>(packetChannel);
        kit::RunLoop::main().post([weak = weakSelf(), device] {
            if (auto self = weak.lock()) self->updateNVRAudioSelect(device);
        });
    }

    // The heard channel follows the device's sound on one-device views of per-channel recorders.
    if (!playback && single && perChannelAudio(*single) && packetChannel != single->audioActiveCH && !bSkipAudioCHStatus) {
        single->audioActiveCH = static_cast<uint8_t>(packetChannel);
        kit::RunLoop::main().post([weak = weakSelf(), single] {
            if (auto self = weak.lock()) self->updateNVRAudioSelect(single);
        });
    }

    // Each byte of a packet counts as one 16-bit sample, so 160 bytes give 320. If a 240-byte
    // packet follows on a one-device view, the check at the top sees 480 against 320 and closes
    // the output.
    if (audioPacketSize != static_cast<int>(2 * length)) audioPacketSize = static_cast<int>(2 * length);
    // Set below when opening the output fails, so later packets stop here instead of trying to
    // open it each time. Recording has already been done by then.
    if (bAudioShouldDiscard) return 0;

    std::shared_ptr<LiveAudioOutput> output = audioOutput();
    if (!output) return 0;
    const bool amr = app::g_live_audio_info.codecIs("AMR");
    // Covers opening, decoding and queueing, because the output and the shared audioPcm_ buffer
    // must serve one packet at a time.
    std::lock_guard queue(audioPacketQueueLock);
    if (!output->isOpen()) {
        // The traits describe the shown and the current device and are set before open() is
        // called; other kinds of output are opened without them.
        if (auto pooled = std::dynamic_pointer_cast<liveview::DeviceAudioOutput>(output)) {
            liveview::AudioPoolInput traits;
            traits.pad = host_->isPad();
            traits.nvrOrHybridShown = single && (single->webServerID == 98 || single->bHybridDVR == 1);
            traits.nvrCurrent = device && device->webServerID == 98;
            traits.liteCurrent = device && device->webServerID == 0xFFFD;
            traits.liteSubItem = tile && device && device->webServerID == 0xFFFD;
            pooled->setTraits(traits);
        }
        // An AMR packet's length does not tell its decoded size, so AMR opens with a fixed buffer
        // size; other codecs use twice the packet length.
        bAudioOpen = output->open(amr ? kAmrPcmBytes : audioPacketSize.load(), amr);
        if (!bAudioOpen) bAudioShouldDiscard = true;
    }
    if (!output->isOpen()) return 0;
    // AMR without a decoder is dropped: read as µ-law it would play as noise.
    if (amr && !output->hasAmrDecoder()) return 0;

    // Decoded into the view's one buffer (the queue lock is held): it grows once, then is reused.
    std::vector<uint8_t>& pcm = audioPcm_;
    if (!liveview::packetPcm(*output, frame.pAudio, length, pcm)) return 0;
    // Only accepted bytes are added to audioPacketQueueSize. A full queue drops this packet and
    // keeps the output open. The two size failures close it without setting bAudioShouldDiscard,
    // so the next packet may open it again with its own size.
    switch (output->enqueue(pcm.data(), pcm.size())) {
    case LiveAudioOutput::Queued::Ok:
        audioPacketQueueSize += static_cast<int>(pcm.size());
        break;
    case LiveAudioOutput::Queued::Full:
        break;
    case LiveAudioOutput::Queued::TooLarge:
        vm_log("??Warning: audio frame size is too large: pNode->capsize=%d, pAudioInfo->dwDataLength=%u",
               audioPacketSize.load(), length);
        output->close();
        bAudioOpen = false;
        break;
    case LiveAudioOutput::Queued::NoBuffer:
        vm_log("??Warning: audio frame size is too large");
        output->close();
        bAudioOpen = false;
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------- session events

namespace {

// The tunnel-answer rule of login failures and drops: a direct plain-RTSP device whose POST
// half never answered is retried over the HTTP tunnel (-1); answers true when that applied.
bool tunnelRetryApplies(AddrItem& item) {
    // postTunnelRet is 0 while unanswered. Marking it -1 makes this test fail the next time, so a
    // second failure is not taken for another first try.
    if (item.postTunnelRet == 0 && item.rtspProtocol == 0 && item.connectMethod == 1) {
        item.postTunnelRet = -1;
        return true;
    }
    return false;
}

// The first outcome wins: a value already 1 stays 1 when a later failure offers -1, even if two
// threads get here together.
void setWhenZero(std::atomic<int32_t>& value, int32_t to) {
    int32_t expected = 0;
    value.compare_exchange_strong(expected, to);
}

}  // namespace

// The name field is 32 bytes and may lack a terminator, hence the 33-byte copy. Only options with
// audio code 3 and one of the two names that handleAudio tests for are stored, under the lock
// handleAudio holds while it picks the decoder.
void VideoViewController::recordAudioCodec(const av_option_record& option) {
    char codec[33];
    std::memcpy(codec, option.codec_name, 32);
    codec[32] = '\0';
    if (option.audio_code != 3 || (std::strcmp(codec, "AMR") != 0 && std::strcmp(codec, "MPEG4-GENERIC") != 0)) return;
    app::LiveAudioInfo info{};
    info.kind = option.audio_code;
    info.channels = option.channels;
    info.sampleRate = option.clock_rate;
    std::memcpy(info.codec, codec, sizeof info.codec);
    std::lock_guard guard(lockThreadSync);
    app::g_live_audio_info.set(info);
}

// The order of the early steps matters. The codec is recorded before the tablet hand-off, because
// a handed-off event returns there and would otherwise leave the codec unset. Work on the view
// itself is posted to the main thread, while item flags are set right here.
int VideoViewController::handleEvent(int channel, int event, void* data) {
    vm_log("CH%d CallError Enter=%d", channel, event);
    if (event == ZKV_CALLBACK_NO_MEMORY) {
        postToMain([](VideoViewController& self) { self.host().handleMemoryWarning(); });
        return 0;
    }
    // The session's audio codec decides how its packets play, on either device.
    if (event == ZKV_CALLBACK_AV_OPTION && data) recordAudioCodec(*static_cast<const av_option_record*>(data));
    // A tablet's events belong to the tile logged in on the channel.
    if (handOffPadEvent(channel, event, data)) return 0;
    // Both events mark the slot as logged out, but only the logout ends here; a failed login goes
    // on to the switch, which records its reason.
    if (event == ZKV_CALLBACK_LOGIN_FAIL || event == ZKV_CALLBACK_LOGOUT) {
        vm_log("channel=%d, iMsg=%d CallError ZKV_CALLBACK_LOGOUT or ZKV_CALLBACK_LOGIN_FAIL Enter", channel, event);
        setLogoutEnd(channel - 1);
        if (event == ZKV_CALLBACK_LOGOUT) {
            auto single = liveCurAddrItem();
            if (single && single->webServerID == kWebServerIdLite) {
                // The flag is copied out so that the locked record is released before the message
                // is posted.
                bool pending = false;
                if (auto record = liveInfo_.lockRecord(0)) pending = record->bPendingLogin;
                if (pending) postToMain([](VideoViewController& self) { self.handleFailReloginMessage(nullptr); });
                if (bReloginForResolution) postToMain([](VideoViewController& self) { self.handleKorvelLiteRelogin(); });
            }
            return 0;
        }
    }

    // Stays null on a one-device view. The posted handlers receive it, so null tells them the
    // event concerns the current single device.
    std::shared_ptr<MultiSubItem> sub;
    std::shared_ptr<AddrItem> item = liveCurAddrItem();
    if (!item) {
        sub = subItemForChannel(channel);
        if (sub) item = sub->childItem.lock();
    }
    if (!item || event < -9 || event > 0) return 0;

    switch (event) {
    case ZKV_CALLBACK_LOGIN_OK: {
        // Reports success to the login thread waiting on rtspHandShakeRet, unless an outcome is
        // already there.
        setWhenZero(item->rtspHandShakeRet, 1);
        if (sub) {
            sub->bLogined = true;
            // In login mode 2 one session serves all tiles of the device, so its channel and
            // stream path are copied to each of them; otherwise later events and packets could not
            // be matched to those tiles.
            if (item->isLoginMode == 2) {
                if (auto multi = curMultiItem()) {
                    const int32_t path = sub->singleStreamPath;
                    for (const auto& other : multi->subItems) {
                        if (other->childItem.lock() != item) continue;
                        other->loginCH = static_cast<uint8_t>(channel);
                        other->refCH = static_cast<uint8_t>(channel);
                        other->singleStreamPath = path;
                        other->bLogined = true;
                    }
                }
            }
        }
        postToMain([sub](VideoViewController& self) { self.handleSuccessLoginMessage(sub); });
        break;
    }
    case ZKV_CALLBACK_LOGIN_FAIL: {
        const int32_t status = data ? *static_cast<const int32_t*>(data) : 0;
        vm_log("responseCode=%d", status);
        item->iNetworkRet = rtspStatusToNetworkRet(status);
        // When the tunnel retry applies, rtspHandShakeRet is left alone, so this failure is not
        // reported as the outcome of the login.
        if (tunnelRetryApplies(*item)) break;
        setWhenZero(item->postTunnelRet, 1);
        setWhenZero(item->rtspHandShakeRet, -1);
        break;
    }
    case ZKV_CALLBACK_RELOGIN: {
        const std::string name = item->name();
        vm_log("ZKV_CALLBACK_RELOGIN: pItem(%s).postTunnelRet=%d, rtspHandShakeRet=%d, pThis.bCloseView = %d",
               name.c_str(), item->postTunnelRet.load(), item->rtspHandShakeRet.load(), bCloseView_ ? 1 : 0);
        // A view that is closing wants no new login; marking the slot as logged out is all that is
        // left to do.
        if (bCloseView_) {
            setLogoutEnd(channel - 1);
            break;
        }
        if (tunnelRetryApplies(*item)) break;
        const bool playback = bRTSPPlaybackMode_;
        if (!playback && host_->isAppActive() && item->deviceKind != 0) {
            const int status = sub ? sub->nattRetCode.load() : host_->nattRetCode();
            const uint64_t remaining = sub ? sub->currentRemainingTime.load() : host_->currentRemainingTime();
            vm_log("ZKV_CALLBACK_RELOGIN: nattRetCode=%d, currentRemainingTime=%llu", status,
                   static_cast<unsigned long long>(remaining));
            // Applies only to the relayed connection kind tested here, with 1 to 15 left: 10
            // counts as ending, while 0 and 16 do not.
            const bool relayEnding =
                item->connectMethod == 3 && item->nattUsingMethod == 1 && remaining >= 1 && remaining <= 15;
            if (status == 1 || status == 2 || relayEnding) {
                // No relogin: the view timer closes the view with the relay message.
                setLogoutEnd(channel - 1);
                break;
            }
        }
        setWhenZero(item->postTunnelRet, 1);
        int32_t waiting = 0;
        // A value still 0 means the first login has not finished, so the drop is turned into a
        // failed login and left to the waiting thread. Any other value means an outcome was
        // already set, and the drop is handled below.
        if (item->rtspHandShakeRet.compare_exchange_strong(waiting, -1)) break;  // the login thread still waits
        if (playback) {
            item->loginState = 0;
            postToMain([](VideoViewController& self) {
                self.host().hideActivityView();
                if (auto pb = self.rtspPlaybackHost_) pb->notifyPlayback(liveview::kPlaybackEventDropped, liveview::kPlaybackStatusDropped);
            });
            break;
        }
        // Tested again because the view may have begun to close since the first check.
        if (bCloseView_) break;
        // A phone closes the view instead of logging in again when the app is inactive or the
        // network changed, unless a media access request is under way. bCloseView_ is set before
        // posting, so audio and further drops stop at once without waiting for the main thread.
        if ((!host_->isAppActive() || bNetworkChanged) && !host_->isPad() && !bRequestAccessMedia) {
            vm_log("ZKV_CALLBACK_RELOGIN: cancel");
            bCloseView_ = true;
            postToMain([](VideoViewController& self) {
                self.host().hideActivityView();
                self.closeLiveView(true);
            });
        } else {
            postToMain([sub](VideoViewController& self) { self.handleReLoginMessage(sub); });
        }
        break;
    }
    case ZKV_CALLBACK_AV_OPTION: {
        if (!data) break;
        const auto& option = *static_cast<const av_option_record*>(data);
        {
            // The same lock handleAudio holds, so the option does not change in the middle of a
            // packet.
            std::lock_guard guard(lockThreadSync);
            if (sub) {
                // Audio code 1 is the case without sound. On a one-device view, an avOption
                // already 1 on a device with supportAudioMute 1 is kept: a new code 3 does not
                // replace it.
                sub->bLoginWithAudio = option.audio_code != 1;
            } else if (!(item->avOption == 1 && item->supportAudioMute == 1)) {
                item->avOption = option.audio_code;
            }
        }
        postToMain([sub](VideoViewController& self) { self.handleAvOptionMessage(sub); });
        break;
    }
    case ZKV_CALLBACK_TUNNEL_GET_OK:
        item->getTunnelRet = 1;
        break;
    case ZKV_CALLBACK_TUNNEL_POST_OK:
        // Stored outright and not through setWhenZero, so an answer that arrives late also
        // replaces the -1 of a retry.
        item->postTunnelRet = 1;
        break;
    default:
        break;
    }
    return 0;
}
