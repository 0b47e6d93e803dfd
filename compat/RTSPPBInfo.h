// A request for a recorder's RTSP playback: handed to the login in place of a sub-item or tile
// to start one, and the control requests of a running one (the playback library's commands,
// which the live session sends as SET_PARAMETER lines). One definition for both sides: the
// playback engine and the live road do not depend on each other.
#pragma once

#include <cstdint>
#include <string>

struct RTSPPBInfo {
    enum Action : uint8_t {
        kStart = 0, kStop = 1, kSeek = 2, kRecordPath = 3, kPlay = 4, kPause = 5, kForward = 6,
        kRewind = 7, kVideoChannels = 8, kAudioChannel = 9, kReloadVideoChannels = 10, kVideoAndAudio = 11,
    };
    std::string playtime;      // "%d/%d/%d %d:%d:%d": year, month, day, hour, minute, second
    std::string videoCH;       // comma-separated channel numbers
    int32_t recordPath = 0;    // 0 the PC path, else the record path
    int32_t singleRecordPath = 0;
    // 2 seek, 3 source, 4 play, 5 pause, 6 forward, 7 rewind, 8 channels, 9 audio, 10 channels
    // and play, 11 channels with audio (0 start and 1 stop are the library's own).
    uint8_t actionID = 0;
    uint8_t audioCH = 0;
    uint8_t errID = 0;
    void* cbInfo = nullptr;    // start: the session's callback record
};
