// Playback of a recording inside the live RTSP session: the process-wide playback state the
// live view, its frame callback and the playback host share, and the lines a control request
// becomes ("playback_ctrl" and its companions, sent with SET_PARAMETER on live channel 1).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/PlaybackSeam.h"

namespace decode {
class PBHWDecode;
}

namespace liveview {

// g_rtsp_pb_info.
struct RTSPPlaybackInfo {
    bool bVlossOrVLock = false;  // the clock timer runs: the stream brings no frames
    int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // the play clock
    bool seekBack = false;        // a seek went backwards
    bool seekInProgress = false;  // set by the host while its seek runs
    bool recordSource = false;    // the recorder's record stream rather than the PC stream
    std::string channelList;      // the last "video" list sent, comma-separated
    int audioCH = 255;            // the last audio channel sent, 255 none
    bool paused = false;
    int speed = 1;                // of the last frame
    std::string noVideoList;      // channels without video, from the frames
    int16_t reqYear = 0, reqMonth = 0, reqDay = 0;  // the day the playback was asked for
    bool acceptPosition = false;  // one-shot: a control request asks for the next position
};

// One tick of the playback clock while the stream brings no frames: one second more when the
// clock is on the requested day (it may end on midnight of the next); the new clock as
// "YYYY/MM/DD hh:mm:ss", or empty when the clock is off that day (or not a date).
std::string advancePlayClock(RTSPPlaybackInfo& s);

// Every access goes through the lock: the main thread, the stream thread and the host share it.
class RTSPPlaybackInfoHolder {
public:
    RTSPPlaybackInfo get() const {
        std::lock_guard guard(lock_);
        return info_;
    }
    template <class Fn> auto with(Fn&& fn) {
        std::lock_guard guard(lock_);
        return fn(info_);
    }

private:
    mutable std::mutex lock_;
    RTSPPlaybackInfo info_;
};
inline RTSPPlaybackInfoHolder g_rtsp_pb_info;

using ParameterLines = std::vector<std::pair<std::string, std::string>>;

struct RTSPPlaybackPlan {
    ParameterLines lines;           // empty: nothing is sent
    bool stopClockTimer = false;    // the clock timer was running
    bool closeAudio = false;        // the audio channel changes
    bool playAfterSeek = false;     // "play" 1.0 s after a seek
    bool tilesChanged = false;      // shownChannels says which tiles now show
    std::vector<int> shownChannels;
};

// A control request against the state, which it updates. `singleShownChannel`: the channel of
// the only tile shown (status 1), 0 when none or several. A seek whose time does not hold six
// numbers sends nothing.
RTSPPlaybackPlan planRTSPPlaybackCommand(const RTSPPBInfo& request, RTSPPlaybackInfo& state, int singleShownChannel);

// ----------------------------------------------------------------- the position report

// What a playback frame says about the play position (the frame record's playback fields).
struct PlaybackFrameFacts {
    bool status = false;        // the frame carries a play position
    bool channelTexts = false;  // with the channel number, mask and the two texts
    int subChannel = 0;
    int channelNumber = 0;
    uint16_t channelMask = 0;
    int speed = 0;              // 1 normal; negative reverse; 0 stopped
    std::array<int16_t, 6> time{};  // year, month, day, hour, minute, second
    std::string lossText, lockText;  // channels without video (loss, lock), comma-separated
    int streamFormat = 0;
};

// The report state kept across frames; cleared when a playback starts.
struct PlaybackReportState {
    std::array<int16_t, 6> position{};
    int64_t lastReportMs = -1000000;
    int64_t stallStartMs = 0;  // 0: no stall
    int lastSpeed = 0;
    int timeBase = 0;
    int timerState = 0;        // 0 idle, 1 the clock timer runs for a channel without video
    std::string lossList, lockList;
};

// The status record the playback screens get with event 201.
struct PlaybackStatusRecord {
    int channel = -1;  // marker
    int timeBase = 0;
    int subChannel = 0;
    int updates = 0;   // bit 0 position, bit 1 speed, bit 2 a channel without video
    std::array<int16_t, 6> position{};
    int speedCode = 0;
};
inline constexpr int kReportPosition = 1, kReportSpeed = 2, kReportNoVideo = 4;

struct PlaybackReportStep {
    bool report = false;        // hand `record` to the playback screens
    PlaybackStatusRecord record;
    bool startClock = false;    // a channel without video at normal speed: the clock timer ticks
    bool stopClock = false;     // video is back
    bool positionMoved = false;  // the play clock follows `record.position`
};

// The playback library's speed code for a play speed (0 stopped, negative reverse); -1 unknown.
int playbackSpeedCode(int speed);
// Milliseconds between two position updates at a speed; 0 never.
int playbackReportInterval(int speed);

// One frame of playback inside the live session. `seeking`: a seek of the host runs;
// `acceptOnce`: a control request asked for the next position (consumed when used).
PlaybackReportStep playbackReport(PlaybackReportState& state, const PlaybackFrameFacts& frame, int64_t nowMs,
                                  bool seeking, bool& acceptOnce);

// The playback host's side (the playback screens): the stop of the transport bar.
// The playback library's event for a session that dropped during playback, and its status.
constexpr int kPlaybackEventDropped = 201, kPlaybackStatusDropped = 16;

class RTSPPlaybackHost {
public:
    virtual ~RTSPPlaybackHost() = default;
    virtual void stopRTSPPlayback() {}
    // The playback screen's shown time ("YYYY/MM/DD hh:mm:ss") while the clock runs.
    virtual void updateRtspPlayTime(const std::string& time) {}
    // The playback library's notify callback with the play request's user data (201 with status
    // 16: the session dropped). Main thread.
    virtual void notifyPlayback(int event, int status) {}
    // The position report (event 201 with a status record). Main thread.
    virtual void reportPlayback(const PlaybackStatusRecord& record) {}
    // The playback screens' decoders (the session's main drawing context); null without them.
    // Read by the stream thread: it must stay valid while this host is the view's.
    virtual decode::PBHWDecode* playbackDecoders() { return nullptr; }
    // The playback loading view is shown: the first frame leaves the activity view up.
    virtual bool showsPBLoading() const { return false; }
};

// The transport bar's tags in playback mode: 49 rewind (7), 51 pause (5), 53 play (4), 50 fast
// forward (6); 0 for another tag. 47 (stop) goes to the playback host.
int transportAction(int tag);
constexpr int kTransportStop = 47;

}  // namespace liveview
