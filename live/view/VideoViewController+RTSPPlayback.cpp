// Playback inside the live session: control requests of the playback host and the transport
// bar's tags become "playback_ctrl" lines on live channel 1.
#include <chrono>
#include <cstdlib>

#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "kit/Timer.h"
#include "live/view/VideoViewController.h"

using namespace std::chrono_literals;

void VideoViewController::sendRTSPPlaybackCommand(const RTSPPBInfo& request) {
    liveview::RTSPPlaybackPlan plan;
    {
        std::lock_guard guard(lockThreadSync);
        // The channel of the only tile shown, when exactly one is.
        int shown = 0, count = 0;
        for (int i = 0; i < decode::kVideoChannelCount; ++i)
            if (records_[i].status == 1) ++count, shown = i + 1;
        plan = liveview::g_rtsp_pb_info.with([&](liveview::RTSPPlaybackInfo& state) {
            auto p = liveview::planRTSPPlaybackCommand(request, state, count == 1 ? shown : 0);
            // The next frame's position is reported even when it has not moved on.
            if (!p.lines.empty()) state.acceptPosition = true;
            return p;
        });
        if (plan.tilesChanged) {
            for (int i = 0; i < decode::kVideoChannelCount; ++i) records_[i].status = 0;
            for (int ch : plan.shownChannels) records_[ch - 1].status = 1;
        }
        if (plan.stopClockTimer) closeRtspTimer();
        if (plan.closeAudio) closeAudioOutput();
        if (!plan.lines.empty()) liveview::sendParameters(calls_, 1, plan.lines);
    }
    if (plan.playAfterSeek) {
        auto weak = weakSelf();
        kit::RunLoop::main().postDelayed(1000ms, [weak] {
            if (auto self = weak.lock()) self->sendRTSPPlaybackPlay();
        });
    }
}

void VideoViewController::startRTSPPlayback() {
    // The login left the played channels (and a single channel's audio) pending. From here on
    // the host sends audio requests instead of holding them.
    const RTSPPBState pending = g_rtsp_pb_state.with([](RTSPPBState& s) {
        s.streamUp = true;
        return s;
    });
    RTSPPBInfo start;
    start.audioCH = pending.playCH == 255 ? 0 : pending.playCH;
    if (!pending.chList.empty()) {
        start.videoCH = pending.chList;
        if (pending.chList.find(',') == std::string::npos)
            start.audioCH = static_cast<uint8_t>(std::atoi(pending.chList.c_str()));
        start.actionID = RTSPPBInfo::kVideoAndAudio;
        g_rtsp_pb_state.freeChannelList();
    } else {
        start.actionID = RTSPPBInfo::kAudioChannel;
    }
    sendRTSPPlaybackCommand(start);
}

void VideoViewController::setBRTSPPlaybackMode(bool value) {
    std::lock_guard guard(lockThreadSync);
    if (value) {
        // Each playback login sets the mode: its first frame and its report start afresh.
        playbackReport_ = {};
        bPlaybackFirstFrame_ = false;
    }
    bRTSPPlaybackMode_.store(value);
}

void VideoViewController::setRTSPPlaybackHost(std::shared_ptr<liveview::RTSPPlaybackHost> host) {
    // The frame callback reads the host's decoders under the lock.
    std::lock_guard guard(lockThreadSync);
    rtspPlaybackHost_ = std::move(host);
}

void VideoViewController::sendRTSPPlaybackPlay() {
    liveview::g_rtsp_pb_info.with([](liveview::RTSPPlaybackInfo& state) { state.paused = false; });
    RTSPPBInfo play;
    play.actionID = 4;
    sendRTSPPlaybackCommand(play);
}

bool VideoViewController::handleRTSPPlaybackTransport(int actionID, int params) {
    if (actionID != 2 || !bRTSPPlaybackMode()) return false;
    if (params == liveview::kTransportStop) {
        if (rtspPlaybackHost_) rtspPlaybackHost_->stopRTSPPlayback();
        return true;
    }
    const int action = liveview::transportAction(params);
    if (action == 0) return false;  // a channel: the dispatcher's own rule
    RTSPPBInfo request;
    request.actionID = static_cast<uint8_t>(action);
    sendRTSPPlaybackCommand(request);
    return true;
}

void VideoViewController::rtspPlaybackResetStatus() {
    for (int i = 0; i < decode::kVideoChannelCount; ++i) {
        freeChannelResource(i);
        decode::_tagVIDEOCHANNELS& record = records_[i];
        record.imageWidth = 0;
        record.imageHeight = 0;
        record.decImageWidth = 0;
        record.decImageHeight = 0;
        record.streamFmt = 0;
        record.bufferReset = 0;
        record.bufferReady = 0;
    }
    closeAudioOutput();
}

// ---------------------------------------------------------------------------- the playback clock

void VideoViewController::createRtspTimer() {
    const bool noFrames = liveview::g_rtsp_pb_info.get().bVlossOrVLock;
    vm_log("createRtspTimer: bVlossOrVLock=%d", noFrames);
    if (!noFrames || bRTSPPlayTimerRun) return;
    bRTSPPlayTimerRun = true;
    rtspPlayTimer = kit::Timer::scheduled(1s, true, [weak = weakSelf()](kit::Timer&) {
        if (auto self = weak.lock()) self->rtspPlayTimerTick();
    });
}

void VideoViewController::closeRtspTimer() { invalidateTimer(rtspPlayTimer, bRTSPPlayTimerRun); }

void VideoViewController::rtspPlayTimerTick() {
    if (!bRTSPPlaybackMode()) return;
    const std::string time = liveview::g_rtsp_pb_info.with(&liveview::advancePlayClock);
    if (time.empty()) {
        vm_log("???rtspPlayTimer DateError");
        return;
    }
    if (rtspPlaybackHost_) rtspPlaybackHost_->updateRtspPlayTime(time);
}
