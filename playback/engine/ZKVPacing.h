// The timing rules of the output pins, as pure functions over explicit state so that every
// case is checked without threads or a clock: how long a video pin waits before the next
// picture, the display-clock drift correction, how far sound may run ahead of the pictures
// and how the sound steers the picture.
#pragma once

#include <cstdint>

namespace ZKVPB {

// What a video pin carries from one paced frame to the next.
struct PacingState {
    int64_t debt = 0;       // ms the pictures owe the sound (negative: they lag)
    int64_t lastDelay = 0;  // the delay given to the previous frame
    bool resync = false;    // start the pacing afresh with the next frame
};

struct PacingInput {
    int64_t interval = 0;      // the frame's interval, ms; 0 leaves the delay as it was
    int speed = 0;             // 0 normal, 1..4 fast levels
    bool multiChannel = false;
    uint8_t status = 0;        // a multi-channel frame's device speed code
    bool audioLed = false;     // the sound paces this pin: no speed scaling
    int divisorCode = 0;       // the pin's delay divisor code (2..8)
    int64_t elapsedMs = 0;     // ms since the previous paced frame
    int64_t drift = 0;         // the display-clock correction, -30..30
};

struct PacingResult {
    bool paced = false;  // false for an interval of 0: the thread delay stays as it was
    int64_t delay = 0;   // the thread delay before the next step, ms
};

// Applies one frame's interval to `state`.
PacingResult paceFrame(PacingState& state, const PacingInput& in);

// The display clock: the second of each shown picture against a stopwatch. A shown second
// that changes after about 1000 ms leaves the correction alone; faster or slower clocks move
// it by a tenth of their error, never outside -30..30.
struct DriftState {
    int lastSecond = 0;
    bool firstFrame = true;
    int64_t correction = 0;
};
// `elapsedMs` is the stopwatch reading; answers true when the stopwatch restarts.
bool updateDrift(DriftState& state, int second, int64_t elapsedMs);

// How long the sound waits for the pictures when it is `avDiff` ms ahead: nothing up to
// 300 ms, the distance itself up to 5000 ms, 100 ms beyond.
int64_t audioDelayFor(int64_t avDiff);

// The sound's steering of its video pin, from the distance `d` = sound device time - picture
// device time. `lagCount` counts consecutive lags across the program.
struct Steering {
    int64_t debt = 0;
    bool requestDrop = false;
};
Steering steerVideo(int64_t d, int& lagCount);

// After a device seek to `targetMs`: true while a picture of `frameMs` (both UTC ms) is passed
// over, i.e. at or before the target and less than 15,001 ms before it.
bool seekSkipHides(int64_t frameMs, int64_t targetMs);

// The picture class of a channel of `pixels` in the multi-channel block: 1 from 168,960 to
// 337,919 pixels, 2 from 84,480 to 168,959, 3 above 460,799, 0 otherwise.
int pictureClass(int64_t pixels);

// The record index a percentage of the indexed range seeks to (at least 1).
uint32_t percentSeekIndex(uint32_t endIndex, uint32_t percent);

}  // namespace ZKVPB
