/*
 * Works out the next play mode from the current one and a control code. nextPlayMode chooses the
 * transition, and the helpers read the old mode from the state, which is overwritten only at the
 * end. The hold flag links the calls: fast or backward modes set it, and a later play uses it up
 * as a skip.
 */
#include "playback/engine/ZKVPlayMode.h"

namespace ZKVPB {

namespace {

PlayModeStep forward(PlayModeState& s, int f) {
    PlayModeStep r;
    // With f = 4, repeated forwards go 1, 6, 7, 8, 9, 6; the moves to 7 and from 9 back to 6 ask
    // for a skip and set hold.
    const int m = s.mode;
    const auto skipWhen = [&](bool yes) {
        r.needSkip = yes;
        if (yes) s.hold = true;
    };
    if (m == 2) {
        r.mode = 2;
        r.sessionControl = 2;
        r.stepForward = true;
        if (s.backward) s.hold = false;
        else r.needSkip = s.hold;
        return r;  // a step keeps the direction it was given by the pause
    }
    if (m == 1) { r.mode = 6; skipWhen(f == 0); }
    else if (m == 6) { r.mode = 7; skipWhen(f == 4); }
    else if (m == 7) { r.mode = 8; skipWhen(f == 8); }
    else if (m == 8) { r.mode = 9; skipWhen(f == 16); }
    else if (m == 9) { r.mode = 6; skipWhen(f == 4 || f == 8 || f == 16); }
    else if (m == 10 || m == 11) { r.mode = 6; if (f == 0) s.hold = true; }
    else if (m >= 12 && m <= 15) { r.mode = 6; r.needSkip = true; if (f == 0) s.hold = true; }
    else r.mode = 1;
    s.backward = false;
    return r;
}

PlayModeStep rewind(PlayModeState& s) {
    PlayModeStep r;
    r.needSkip = true;
    const int m = s.mode;
    if (m == 2) {
        r.mode = 2;
        r.sessionControl = 2;
        r.stepBackward = true;
    } else if (m >= 12 && m <= 14) {
        // Repeated rewinds go 12, 13, 14, 15 and then start again at 12.
        r.mode = m + 1;
    } else {
        r.mode = 12;
    }
    s.backward = true;
    s.hold = true;
    return r;
}

PlayModeStep slow(PlayModeState& s) {
    PlayModeStep r;
    const int m = s.mode;
    // Repeated slows alternate between 10 and 11.
    if (m == 1 || m == 11) r.mode = 10;
    else if (m == 2) { r.mode = 2; r.sessionControl = 2; }
    else if (m >= 6 && m <= 9) { r.mode = 10; r.needSkip = s.hold; }
    else if (m == 10) r.mode = 11;
    else if (m >= 12 && m <= 15) { r.mode = 10; r.needSkip = true; }
    else r.mode = 1;
    s.backward = false;
    s.hold = false;
    return r;
}

}  // namespace

PlayModeStep nextPlayMode(PlayModeState& s, int code, int f) {
    PlayModeStep r;
    switch (code) {
    case kCodePlay:
        r.mode = 1;
        r.needSkip = s.hold;
        s.hold = false;
        s.backward = false;
        break;
    case kCodePause:
        // A second pause resumes play; hold stays set for a later control.
        if (s.mode == 2) {
            r.mode = 1;
            s.backward = false;
        } else {
            r.mode = 2;
            r.sessionControl = 1;
        }
        break;
    case kCodeForward: r = forward(s, f); break;
    case kCodeRewind: r = rewind(s); break;
    case kCodeSeek:
        r.mode = 1;
        r.needSkip = true;
        break;
    case kCodeSlow: r = slow(s); break;
    default: r.mode = s.mode; break;
    }
    s.mode = r.mode;
    return r;
}

}  // namespace ZKVPB
