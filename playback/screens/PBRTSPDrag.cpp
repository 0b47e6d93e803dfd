/*
 * Turns the time under a dragged timeline into a paced stream of seek commands. begin arms a
 * repeating timer, follow only records the newest needle time, and each tick copies that time and
 * hands it to the send callback, so the command rate does not depend on the number of scroll
 * steps. settle stops the timer and sends nothing itself.
 */
#include "playback/screens/PBRTSPDrag.h"

#include <cstdio>

#include "kit/Timer.h"

PBRTSPDrag::~PBRTSPDrag() { closeDragTimer(); }

void PBRTSPDrag::begin() {
    dragging_ = true;
    dragTime_ = {};
    dragSeekTime_ = {};
    createDragTimer();
}

void PBRTSPDrag::follow(const _TimeLineInfos& needle) {
    if (!dragging_) return;
    if (dragTime_.year == 0 || !(dragTime_ == needle)) dragTime_ = needle;
}

bool PBRTSPDrag::settle() {
    if (!dragging_) return false;
    dragging_ = false;
    closeDragTimer();
    return true;
}

void PBRTSPDrag::seekCommand() {
    dragSeekTime_ = dragTime_;
    if (send_) send_(seekInfo(dragSeekTime_));
}

void PBRTSPDrag::createDragTimer() {
    // A begin during a running drag keeps the timer already ticking; a second one would double the
    // seeks.
    if (dragSeekTimer_) return;
    // Invalidated by closeDragTimer, at the latest when the drag goes.
    dragSeekTimer_ = kit::Timer::scheduled(kSeekInterval, true, [this](kit::Timer&) { seekCommand(); });
}

void PBRTSPDrag::closeDragTimer() {
    if (dragSeekTimer_) dragSeekTimer_->invalidate();
    dragSeekTimer_.reset();
}

std::string PBRTSPDrag::playtimeText(const _TimeLineInfos& t) {
    char text[96];
    // 5 March 2024, 07:08:09 becomes "2024/3/5 7:8:9".
    std::snprintf(text, sizeof text, "%d/%d/%d %d:%d:%d", t.year, t.month, t.day, t.hour, t.min, t.sec);
    return text;
}

RTSPPBInfo PBRTSPDrag::seekInfo(const _TimeLineInfos& t) {
    RTSPPBInfo info;
    info.actionID = RTSPPBInfo::kSeek;
    info.playtime = playtimeText(t);
    return info;
}

RTSPPBInfo PBRTSPDrag::channelInfo(int hostPlaybackState, const std::string& videoCH) {
    RTSPPBInfo info;
    info.actionID = hostPlaybackState != 0 ? RTSPPBInfo::kReloadVideoChannels : RTSPPBInfo::kVideoChannels;
    info.videoCH = videoCH;
    return info;
}
