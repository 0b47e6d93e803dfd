/*
 * Weighs how far a download runs ahead of the picture shown and answers with a short sleep or,
 * through SpeedFeedback, with speed changes to send. The sleep functions keep no state;
 * SpeedFeedback judges each lead against the previous one, so one object must be fed one
 * download's leads in order.
 */
#include "playback/engine/DownloadPacing.h"

#include <algorithm>

namespace ZKVPB {

uint32_t PacingLeadMs(int playMode, int channels) {
    const uint32_t n = uint32_t(std::max(channels, 0));
    switch (playMode) {
    case 1: return 1200;
    case 6: case 12: return 4800;
    case 7: case 13: return 9600;
    case 8: case 14: return 19200;
    case 9: case 15: return 38400;
    case 10: return 75 * n;
    case 11: return 300 * n / 9;
    case 16: return 150 * n;
    case 17: case 18: return 2400;
    default: return 0;
    }
}

uint32_t PacingSleepMs(int playMode, int channels, uint32_t frameTime, uint32_t shownTime) {
    const uint32_t lead = PacingLeadMs(playMode, channels);
    // Leaving early here also keeps the unsigned subtraction from wrapping. In mode 1, a frame
    // 1400 ms ahead sleeps 200 ms.
    if (shownTime == 0 || lead == 0 || frameTime <= shownTime) return 0;
    const uint32_t ahead = frameTime - shownTime;
    return ahead > lead ? std::min<uint32_t>(ahead - lead, 300) : 0;
}

uint32_t DownloadPacingSleepMs(const PacedFrame& f) {
    if (f.methodVer == 1 || !f.channelPlayed || f.shownMode != f.playMode) return 0;
    return PacingSleepMs(f.playMode, f.channels, f.frameTime, f.shownTime);
}

std::vector<int> SpeedFeedback::step(int64_t lead) {
    std::vector<int> send;
    // The first call compares the lead with itself and so counts as no change.
    const int64_t change = lead - (havePrevious_ ? previous_ : lead);
    havePrevious_ = true;
    previous_ = lead;
    if (change >= 51) ++trend_;
    else if (change <= -51) --trend_;
    else if (trend_ != 0) trend_ += trend_ > 0 ? -1 : 1;
    const int stepSize = int(std::min<int64_t>(std::max<int64_t>(lead, 0) / 2000, 20));
    if (trend_ > 20) {
        send.push_back(-stepSize);
        trend_ = 0;
    } else if (trend_ <= -16) {
        send.push_back(stepSize);
        trend_ = 0;
    }
    // Leads between the limits leave both counts alone, so the 20 far ones need not be
    // consecutive.
    if (lead >= 20001 && ++far_ % 20 == 0) {
        send.push_back(-10);
        far_ = near_ = 0;
    } else if (lead <= 999 && ++near_ % 10 == 0) {
        send.push_back(3);
        far_ = near_ = 0;
    }
    return send;
}

}  // namespace ZKVPB
