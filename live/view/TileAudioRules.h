// The audio marks of a multi-view tile once its session reported what it carries: whether the
// channel keeps audio on, stays the current audio channel, shows the tile's audio mark, and
// whether the multi view must be saved. A pure function of the channel's facts.
#pragma once

namespace liveview {

struct TileAudioFacts {
    bool sharedLogin = false;    // the device's channels share one session
    bool sessionAudio = false;   // bLoginWithAudio
    bool audioOn = false, current = false;
    bool canMute = false;        // supportAudioMute
    bool hasAudio = true;        // the channel carries audio (list or channel count)
    bool videoLoss = false;      // shared login: the mark stays as it is
    bool barred = false;         // shared login: blocked, oversized or covered (not unlocked)
};
struct TileAudioMarks {
    bool audioOn = false, current = false;
    bool save = false;
    int mark = -1;  // -1 unchanged, 0 off, 1 on
    bool select = false;  // the audio panel selects the channel (it is the current one)
};
TileAudioMarks tileAudioMarks(const TileAudioFacts& facts);

}  // namespace liveview
