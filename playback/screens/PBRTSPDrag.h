// RTSP playback while the timeline is dragged: the time under the needle is followed and sent
// as a seek every 0.5 s from a repeating main-loop timer, so holding still still seeks; the
// channel commands select the played channels on the host.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "compat/Clock.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/TimeLineView.h"

namespace kit {
class Timer;
}

class PBRTSPDrag {
public:
    static constexpr compat::Nanos kSeekInterval = std::chrono::milliseconds(500);
    using Send = std::function<void(const RTSPPBInfo&)>;

    explicit PBRTSPDrag(Send send) : send_(std::move(send)) {}
    ~PBRTSPDrag();
    PBRTSPDrag(const PBRTSPDrag&) = delete;
    PBRTSPDrag& operator=(const PBRTSPDrag&) = delete;

    // Drag start: dragging, both times zeroed, the seek timer running.
    void begin();
    // A scroll step while dragging: the needle's time is the one to seek to.
    void follow(const _TimeLineInfos& needle);
    // Settle: not dragging any more, the timer stopped. Answers whether a drag was under way.
    bool settle();
    // The timer's step: the drag time becomes the seek time and is sent (action 2).
    void seekCommand();

    bool bTimebarDragging() const { return dragging_; }
    const _TimeLineInfos& dragTime() const { return dragTime_; }
    const _TimeLineInfos& dragSeekTime() const { return dragSeekTime_; }

    // "%d/%d/%d %d:%d:%d", no zero padding.
    static std::string playtimeText(const _TimeLineInfos& t);
    // The seek command to a time.
    static RTSPPBInfo seekInfo(const _TimeLineInfos& t);
    // Selecting the played channels: action 10 while the host's playback runs (state non-zero),
    // else 8.
    static RTSPPBInfo channelInfo(int hostPlaybackState, const std::string& videoCH);

private:
    void createDragTimer();
    void closeDragTimer();

    Send send_;
    bool dragging_ = false;
    _TimeLineInfos dragTime_, dragSeekTime_;
    std::shared_ptr<kit::Timer> dragSeekTimer_;
};
