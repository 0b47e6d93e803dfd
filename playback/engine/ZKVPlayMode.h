// The device-side play modes of a session whose device plays (CGI download): how each
// control moves the current PlayMode, and whether the video pin must skip to frames of the
// new mode. Pure, so that the whole table is checked without a device.
#pragma once

namespace ZKVPB {

enum PlayCode : int {
    kCodePlay = 0,
    kCodePause = 1,
    kCodeForward = 2,
    kCodeRewind = 3,
    kCodeSeek = 4,
    kCodeSlow = 5,
    kCodeChannel = 6,
    kCodeSpeed = 7,
    kCodeResolution = 8,
};

struct PlayModeState {
    int mode = 1;
    bool hold = false;      // a later play skips (the resume-skip flag)
    bool backward = false;  // direction
};

struct PlayModeStep {
    int mode = 1;
    bool needSkip = false;
    int sessionControl = 0;  // 0 play, 1 paused, 2 one picture
    bool stepForward = false;
    bool stepBackward = false;
};

// Applies `code` (0..5, 7, 8; channel changes are decided by their text) to `state`;
// `forwardSkipLevel` is the session's F. `state.mode` becomes the new mode.
PlayModeStep nextPlayMode(PlayModeState& state, int code, int forwardSkipLevel);

}  // namespace ZKVPB
