// Keeping a download-control (CGI) download in step with the pictures shown: the pacing sleep of
// the download thread and the speed feedback it sends to the device. Both read the lead of the
// downloaded frame time over the time of the picture the video pin shows last.
#pragma once

#include <cstdint>
#include <vector>

namespace ZKVPB {

// The lead (ms) a stream of `playMode` may have over the picture shown; `channels` counts the
// download's channels. 0 for modes without one.
uint32_t PacingLeadMs(int playMode, int channels);

// How long the download thread sleeps after a video frame of `frameTime`: the excess of its lead
// over PacingLeadMs, at most 300 ms; 0 while nothing is shown (`shownTime` 0) or without a lead.
uint32_t PacingSleepMs(int playMode, int channels, uint32_t frameTime, uint32_t shownTime);

// One video frame of a download-control download, as the download thread sees it.
struct PacedFrame {
    uint32_t methodVer = 0;     // the device's DownloadMethodVer: 1 steers the device instead
    bool channelPlayed = true;  // the frame's channel is among the played ones
    int playMode = 1;           // the device's play mode
    int shownMode = 1;          // the mode of the pictures the video pin shows
    int channels = 1;
    uint32_t frameTime = 0, shownTime = 0;
};
// The pacing sleep after `f`: none while the device steers by speed feedback, for a channel not
// played, or while the pin still shows pictures of another mode.
uint32_t DownloadPacingSleepMs(const PacedFrame& f);

// Speed feedback of a device with DownloadMethodVer 1: fed the lead of every new video frame, it
// answers the speed changes to send (none, or the adjust values of DownloadCtrl's SpeedCtrl).
class SpeedFeedback {
public:
    std::vector<int> step(int64_t lead);

private:
    bool havePrevious_ = false;
    int64_t previous_ = 0;
    int trend_ = 0;  // up when the lead grows by 51 ms or more, down when it shrinks as much
    int far_ = 0;    // leads of 20,001 ms or more
    int near_ = 0;   // leads of 999 ms or less
};

}  // namespace ZKVPB
