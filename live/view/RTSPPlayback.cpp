/*
 * Plans the text commands of a recorded playback, advances its clock and decides which frames
 * produce a status record. Planning a command also updates the shared RTSPPlaybackInfo at once, as
 * if the command had been sent, so a caller should plan only what it means to send. The clock tick
 * works on that same state, while frame reports keep their own PlaybackReportState between calls.
 * Both the planner and the reports consult comma-separated lists of channels without video.
 */
#include "live/view/RTSPPlayback.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "compat/Log.h"

namespace liveview {

namespace {

std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < list.size()) {
        // Without a further comma, find returns npos and min turns it into the list's end. Empty
        // items are dropped, so "1,,3," gives "1" and "3".
        const size_t end = std::min(list.find(',', start), list.size());
        if (end > start) out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Order does not matter, so "1,2" equals "2,1"; the items are compared as text.
bool sameChannels(const std::string& now, const std::string& stored) {
    const auto a = splitList(now), b = splitList(stored);
    if (a.size() != b.size()) return false;
    for (const auto& ch : a)
        if (std::find(b.begin(), b.end(), ch) == b.end()) return false;
    return true;
}

std::string semicolons(std::string list) {
    for (char& c : list)
        if (c == ',') c = ';';
    return list;
}

bool listHas(const std::string& list, int channel) {
    for (const auto& item : splitList(list))
        if (std::atoi(item.c_str()) == channel) return true;
    return false;
}

}  // namespace

// The results are the action IDs planRTSPPlaybackCommand understands: 7 rewinds, 5 pauses, 4 plays
// and 6 fast-forwards. An unknown tag gives 0, which plans no lines.
int transportAction(int tag) {
    switch (tag) {
    case 49: return 7;
    case 51: return 5;
    case 53: return 4;
    case 50: return 6;
    default: return 0;
    }
}

RTSPPlaybackPlan planRTSPPlaybackCommand(const RTSPPBInfo& r, RTSPPlaybackInfo& s, int singleShownChannel) {
    RTSPPlaybackPlan plan;
    // Cleared before any early return, so the timer stops even when the command itself is dropped.
    if (s.bVlossOrVLock) {
        s.bVlossOrVLock = false;
        plan.stopClockTimer = true;
    }
    const int action = r.actionID;
    // Play, pause and the channel changes must get through when the single shown channel has no
    // video, or the user could not leave it. Other actions are then dropped.
    const bool alwaysSent = action == 4 || action == 5 || action == 8 || action == 10 || action == 11;
    if (!alwaysSent && singleShownChannel > 0 && !s.noVideoList.empty() && listHas(s.noVideoList, singleShownChannel))
        return plan;
    switch (action) {
    case 2: {
        int y, mo, d, h, mi, sec;
        char tail;
        // The trailing %c detects extra text: a clean time converts exactly 6 fields, a shorter
        // one fewer, and one with something after the seconds 7.
        if (std::sscanf(r.playtime.c_str(), "%d/%d/%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &sec, &tail) != 6) {
            vm_log_warning("???seek without a time: \"%s\"", r.playtime.c_str());
            return plan;
        }
        char text[160];
        std::snprintf(text, sizeof text, "seek\nyear:%d\nmonth:%d\nday:%d\nhour:%d\nmin:%d\nsec:%d", y, mo, d, h, mi, sec);
        plan.lines = {{"playback_ctrl", text}};
        if (!s.seekInProgress) {
            const auto target = std::make_tuple(y, mo, d, h, mi, sec);
            const auto clock = std::make_tuple(int(s.year), int(s.month), int(s.day), int(s.hour), int(s.minute), int(s.second));
            const int cmp = target < clock ? -1 : target > clock ? 1 : 0;
            vm_log("seek finish(iRet=%d): %d:%d:%d -> %d:%d:%d", cmp, s.hour, s.minute, s.second, h, mi, sec);
            // Only a backward seek moves the clock here. From 10:00:00 to 09:59:00 it is set back
            // and seekBack is raised; a forward seek leaves the clock as it is.
            if (cmp < 0) {
                s.year = int16_t(y), s.month = int16_t(mo), s.day = int16_t(d);
                s.hour = int16_t(h), s.minute = int16_t(mi), s.second = int16_t(sec);
                s.seekBack = true;
            }
            plan.playAfterSeek = true;
        }
        return plan;
    }
    case 3:
        s.recordSource = r.recordPath != 0;
        plan.lines = {{"playback_ctrl", "source"}, {"source", r.recordPath ? "record" : "pc"}};
        return plan;
    case 4:
        s.paused = false;
        plan.lines = {{"playback_ctrl", "play"}};
        return plan;
    case 5:
        s.paused = true;
        plan.lines = {{"playback_ctrl", "pause"}};
        return plan;
    case 6: plan.lines = {{"playback_ctrl", "ff"}}; return plan;
    case 7: plan.lines = {{"playback_ctrl", "rew"}}; return plan;
    case 9:
        // An unchanged audio channel sends nothing and leaves the open audio alone.
        if (r.audioCH == s.audioCH) return plan;
        plan.closeAudio = true;
        s.audioCH = r.audioCH;
        plan.lines = {{"playback_ctrl", "channel_change"}, {"audio", std::to_string(r.audioCH)}};
        return plan;
    case 8:
    case 10:
    case 11: {
        // Only action 8 skips an unchanged list; 10 and 11 still have to send their play or audio
        // part.
        if (action == 8 && sameChannels(r.videoCH, s.channelList)) return plan;
        const auto channels = splitList(r.videoCH);
        plan.tilesChanged = true;
        // The tiles get only numbers from 1 to 64, while the video line carries the whole list as
        // given.
        for (const auto& ch : channels)
            if (const int n = std::atoi(ch.c_str()); n >= 1 && n <= 64) plan.shownChannels.push_back(n);
        std::string value = "channel_change";
        const char* source = nullptr;
        if (action == 10) {
            value = "channel_change&play";
            s.paused = false;
        } else if (s.speed == 1) {
            if (!s.recordSource)
                source = "pc";
            else if (channels.size() == 1)
                source = "record";
            else if (channels.size() >= 2 && splitList(s.channelList).size() < 2)
                source = "pc";
        }
        if (source) value += "&source";
        plan.lines = {{"playback_ctrl", value}, {"video", semicolons(r.videoCH)}};
        s.channelList = r.videoCH;
        if (action == 11) {
            plan.lines.emplace_back("audio", std::to_string(r.audioCH));
            s.audioCH = r.audioCH;
        }
        if (source) plan.lines.emplace_back("source", source);
        return plan;
    }
    default: return plan;
    }
}

// Moves the clock on by one second and returns its text, or an empty string with the clock
// unchanged when it cannot tick.
std::string advancePlayClock(RTSPPlaybackInfo& s) {
    using namespace std::chrono;
    // The clock runs only on the requested day. From 23:59:59 it still steps to 00:00:00 of the
    // next day and returns that text, but the following call stops here.
    if (s.year != s.reqYear || s.month != s.reqMonth || s.day != s.reqDay) return {};
    const year_month_day date{year{s.year}, month{unsigned(s.month)}, day{unsigned(s.day)}};
    if (!date.ok() || s.hour < 0 || s.minute < 0 || s.second < 0) return {};
    // Calendar arithmetic: the next second of the civil clock, whatever the zone's changes.
    const sys_seconds next = sys_days{date} + hours{s.hour} + minutes{s.minute} + seconds{s.second} + 1s;
    const sys_days nextDay = floor<days>(next);
    const year_month_day d{nextDay};
    const hh_mm_ss<seconds> t{next - nextDay};
    s.year = int16_t(int(d.year()));
    s.month = int16_t(unsigned(d.month()));
    s.day = int16_t(unsigned(d.day()));
    s.hour = int16_t(t.hours().count());
    s.minute = int16_t(t.minutes().count());
    s.second = int16_t(t.seconds().count());
    char text[64];
    std::snprintf(text, sizeof text, "%4d/%02d/%02d %02d:%02d:%02d", s.year, s.month, s.day, s.hour, s.minute, s.second);
    return text;
}

}  // namespace liveview

namespace liveview {

// Negative speeds are reverse play, and -1 marks a speed without a code.
int playbackSpeedCode(int speed) {
    switch (speed) {
    case 0: return 2;
    case 1: return 1;
    case 2: return 6;
    case 4: return 7;
    case 8: return 8;
    case 16: return 9;
    case 32: return 21;
    case -1: return 17;
    case -2: return 12;
    case -4: return 13;
    case -8: return 14;
    case -16: return 15;
    case -32: return 22;
    default: return -1;
    }
}

// Milliseconds between position reports, roughly 1000 divided by the speed, so 16 gives 62. Zero
// means no timed reports, which covers speed 0 and the reverse speeds -1 and -2.
int playbackReportInterval(int speed) {
    switch (std::abs(speed)) {
    case 1: return speed == 1 ? 1000 : 0;
    case 2: return speed == 2 ? 500 : 0;
    case 4: return 250;
    case 8: return 125;
    case 16: return 62;
    case 32: return 31;
    default: return 0;
    }
}

namespace {

// The playback library's time base of a stream format: the video formats count on the 90 kHz
// clock, Motion JPEG in milliseconds.
int timeBaseFor(int streamFormat) {
    switch (streamFormat) {
    case 1: case 2: case 4: return 90000;
    case 3: return 1000;
    default: return 0;
    }
}

// The fields must run from year down to second, because the first difference decides the result.
int compareTimes(const std::array<int16_t, 6>& a, const std::array<int16_t, 6>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

}  // namespace

// Works in stages: the no-video state first, then whether the position moves, then changes of
// speed and time base, and last the record. The state is updated along the way, even when no
// report results.
PlaybackReportStep playbackReport(PlaybackReportState& s, const PlaybackFrameFacts& f, int64_t now, bool seeking,
                                  bool& acceptOnce) {
    PlaybackReportStep out;
    if (!f.status) return out;

    // A channel the frame's texts name as without video (loss or lock) has the clock timer tick
    // in place of its frames.
    bool noVideo = false;
    if (f.channelTexts) {
        s.lossList = f.lossText;
        s.lockList = f.lockText;
        noVideo = listHas(s.lossList, f.subChannel) || listHas(s.lockList, f.subChannel);
        // The clock starts only at normal speed, but stops at any speed once the texts no longer
        // name the channel. timerState keeps each start or stop from being repeated on later
        // frames.
        if (noVideo && f.speed == 1 && s.timerState == 0) {
            s.timerState = 1;
            out.startClock = true;
        } else if (!noVideo && s.timerState != 0) {
            s.timerState = 0;
            out.stopClock = true;
        }
    }

    const bool dateZero = f.time[0] == 0 && f.time[1] == 0 && f.time[2] == 0;
    const bool allZero = dateZero && f.time[3] == 0 && f.time[4] == 0 && f.time[5] == 0;
    bool position = false;
    if (allZero) {
        // A frame without any time ends a stall measurement and cannot move the position.
        s.stallStartMs = 0;
    } else if (!noVideo && !seeking && f.speed != 0 && s.timerState == 0) {
        const int64_t since = now - s.lastReportMs;
        if (f.speed == 1 && f.channelTexts) {
            // At normal speed only the channel the device names drives the position.
            const bool named = f.subChannel == 0 || f.channelNumber == f.subChannel ||
                               (f.subChannel <= 16 && (f.channelMask >> (f.subChannel - 1) & 1));
            position = named && since >= 999;
        } else if (const int interval = playbackReportInterval(f.speed); interval > 0 && since >= interval) {
            // Forward play accepts only later times and reverse play only earlier ones, so a stray
            // frame does not make the position jump the wrong way.
            const int cmp = compareTimes(f.time, s.position);
            if (f.speed < 0) {
                position = cmp < 0;
            } else if (cmp > 0) {
                position = true;
            } else if (acceptOnce) {
                // Lets one frame through that is not later than the position; the flag is the
                // caller's own, so it sees that it was used.
                acceptOnce = false;
                position = true;
            } else if (s.stallStartMs == 0) {
                s.stallStartMs = now;
            } else if (now - s.stallStartMs > 3000) {
                position = true;
            }
        }
    }

    bool speedChanged = false;
    if (f.speed != s.lastSpeed) {
        // A drop of exactly 2 between forward speeds, such as 4 to 2, is not taken as a speed
        // change. lastSpeed stays at 4, and a frame with any time set reports its position
        // instead, without the interval and order checks above.
        if (s.lastSpeed > 0 && f.speed > 0 && f.speed == s.lastSpeed - 2) {
            position = position || !allZero;
        } else {
            s.lastSpeed = f.speed;
            speedChanged = true;
        }
    }
    bool baseChanged = false;
    if (const int base = timeBaseFor(f.streamFormat); base != s.timeBase) {
        s.timeBase = base;
        baseChanged = true;
    }
    // A stopClock set earlier still reaches the caller, though no record is filled.
    if (!position && !speedChanged && !baseChanged && !out.startClock) return out;

    PlaybackStatusRecord& r = out.record;
    r.timeBase = s.timeBase;
    r.subChannel = f.subChannel;
    if (position) {
        s.lastReportMs = now;
        s.stallStartMs = 0;
        // A time without a date still counts as a report for the interval, but the record keeps
        // the last good position.
        if (dateZero) {
            vm_log("???abnormal time");
        } else {
            s.position = f.time;
            out.positionMoved = true;
        }
        r.updates |= kReportPosition;
    }
    r.position = s.position;
    if (speedChanged) {
        r.speedCode = playbackSpeedCode(f.speed);
        r.updates |= kReportSpeed;
    }
    if (noVideo) r.updates |= kReportNoVideo;
    // While the clock timer runs at normal speed it reports the position itself.
    if (s.timerState != 0 && f.speed == 1) r.updates &= ~kReportPosition;
    // While the clock timer runs, only a speed change is reported; a new time base alone is kept
    // in the state for a later record.
    out.report = speedChanged || s.timerState == 0;
    return out;
}

}  // namespace liveview
