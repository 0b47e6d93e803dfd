/*
 * Works out in milliseconds how long to wait before each picture, and how sound, pictures and
 * display clock pull on that wait. paceFrame takes the frames in order, because the PacingState
 * carries unpaid debt and the last delay from one to the next. A Steering debt has the sign
 * paceFrame adds to an interval, and the correction from updateDrift has the sign it subtracts.
 * The other functions depend on their arguments alone.
 */
#include "playback/engine/ZKVPacing.h"

#include <algorithm>

namespace ZKVPB {

namespace {

constexpr int64_t kLongestNormalInterval = 3000;
constexpr int64_t kLongestDelay = 10000;
constexpr int64_t kDelayAfterOverlong = 100;
constexpr int64_t kDriftLimit = 30;

// Rounds up, so a positive interval never shrinks to 0: 40 ms by 32 gives 2.
int64_t ceilDiv(int64_t h, int64_t by) { return (h + by - 1) / by; }

// A multi-channel frame's device speed code scales its interval; 0 means leave it.
int64_t scaleByStatus(int64_t h, uint8_t status, bool* scaled) {
    *scaled = true;
    switch (status) {
    case 6: case 12: return ceilDiv(h, 4);
    case 7: case 13: return ceilDiv(h, 8);
    case 8: case 14: return ceilDiv(h, 16);
    case 9: case 15: return ceilDiv(h, 32);
    case 10: return 4 * h;
    case 11: return 8 * h;
    case 16: return 2 * h;
    case 17: case 18: return h / 2;
    default: *scaled = false; return h;
    }
}

int64_t divideByCode(int64_t d, int code) {
    switch (code) {
    case 2: return d / 3;
    case 3: return d / 6;
    case 4: return d / 10;
    case 5: return d / 12;
    case 6: return d / 15;
    case 7: return d / 18;
    case 8: return d / 20;
    default: return d;
    }
}

}  // namespace

PacingResult paceFrame(PacingState& state, const PacingInput& in) {
    // Returns before touching the state, so debt and a pending resync wait for the next frame with
    // an interval.
    if (in.interval == 0) return {};
    int64_t interval = in.interval;
    if (interval > kLongestNormalInterval && in.speed == 0) interval = kLongestNormalInterval;
    // Negative debt is paid off over several frames: with -100 and 40 ms intervals, two frames get
    // 0 and leave -60, then -20; the third gets 20.
    const int64_t g = interval + state.debt;
    if (g < 0) {
        state.debt = g;
        interval = 0;
    } else {
        interval = g;
        state.debt = 0;
    }
    if (!in.audioLed) {
        const int64_t h = std::max<int64_t>(g, 0);
        if (!in.multiChannel) {
            if (in.speed >= 1 && in.speed <= 4) interval = h >> in.speed;
        } else {
            bool scaled = false;
            const int64_t s = scaleByStatus(h, in.status, &scaled);
            if (scaled) interval = s;
        }
    }
    int64_t d;
    if (state.resync) {
        state.resync = false;
        state.lastDelay = 0;
        state.debt = 0;
        d = interval;
    } else if (state.lastDelay <= 0) {
        d = interval;
    } else {
        // Takes off time already spent: 40 + 40 - 50 elapsed gives 30.
        d = state.lastDelay + interval - in.elapsedMs;
        if (d < 0) d = 0;
        else if (d > kLongestDelay) d = kDelayAfterOverlong;
    }
    d = divideByCode(d, in.divisorCode);
    // A stored 0 makes the next frame take its full interval, ignoring elapsed time.
    state.lastDelay = std::max<int64_t>(d - in.drift, 0);
    return {true, state.lastDelay};
}

bool updateDrift(DriftState& state, int second, int64_t elapsedMs) {
    if (state.lastSecond == 0 && !state.firstFrame) {
        state.lastSecond = second;
        return false;
    }
    if (second == state.lastSecond) return false;
    if (state.firstFrame) {
        state.lastSecond = second;
        state.firstFrame = false;
        return true;
    }
    // Integer division ignores errors under 100 ms; 1250 ms adds 2.
    state.correction = std::clamp<int64_t>(state.correction + (elapsedMs - 1000) / 100, -kDriftLimit, kDriftLimit);
    state.lastSecond = second;
    return true;
}

int64_t audioDelayFor(int64_t avDiff) {
    if (avDiff <= 300) return 0;
    return avDiff >= 5001 ? 100 : avDiff;
}

Steering steerVideo(int64_t d, int& lagCount) {
    if (d >= 1001) {
        ++lagCount;
        // A lead of 1500 gives a debt of -500; the drop request repeats from the seventh lag until
        // one smaller distance resets the count.
        return {1000 - d, lagCount >= 7};
    }
    lagCount = 0;
    return {d <= -1001 ? 300 : 0, false};
}

uint32_t percentSeekIndex(uint32_t endIndex, uint32_t percent) {
    // Widened to 64 bits because the 32-bit product could overflow.
    const uint64_t product = uint64_t(endIndex) * percent;
    return product < 200 ? 1 : uint32_t(product / 100);
}

bool seekSkipHides(int64_t frameMs, int64_t targetMs) {
    return frameMs <= targetMs && targetMs - frameMs < 15001;
}

int pictureClass(int64_t pixels) {
    if (pixels > 460799) return 3;
    if (pixels >= 168960 && pixels <= 337919) return 1;
    if (pixels >= 84480 && pixels <= 168959) return 2;
    return 0;
}

}  // namespace ZKVPB
