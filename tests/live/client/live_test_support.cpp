/*
 * Records what the client's callbacks deliver and lets tests wait for it. The static callbacks
 * copy each event or frame into one of two process-wide recorders, under its mutex, and wake the
 * waiting tests; readers get copies filtered by channel. Records stay until clear() is called, so
 * a test must clear a channel before it uses it again. makeLogin fills the login record whose
 * channel key ties a session to its recorded entries.
 */
#include "live_test_support.h"

#include <algorithm>
#include <cstring>

namespace livetest {

EventRecorder& EventRecorder::instance() {
    // Created on first use and never deleted, so a callback that arrives while the process exits
    // still finds a live object.
    static auto* r = new EventRecorder;
    return *r;
}

int EventRecorder::onEvent(int channel, int code, void* data, void* user) {
    Event e;
    e.channel = channel;
    e.code = code;
    // The type behind data depends on the code, so it is read only for codes whose type is known
    // here, and copied out at once. For other codes, or a null pointer, hasValue and hasAv tell
    // the test that nothing was delivered.
    if (data && (code == ZKV_CALLBACK_LOGIN_FAIL || code == ZKV_CALLBACK_RELOGIN)) {
        e.hasValue = true;
        e.value = *static_cast<int32_t*>(data);
    }
    if (data && code == ZKV_CALLBACK_AV_OPTION) {
        e.hasAv = true;
        e.av = *static_cast<av_option_record*>(data);
    }
    EventRecorder& r = instance();
    std::lock_guard lock(r.mutex_);
    r.events_.push_back(e);
    // Wakes every waiter, since several tests' threads may wait here for different channels and
    // each has to look for its own event.
    r.changed_.notify_all();
    return 0;
}

live_callbacks EventRecorder::callbacks() {
    live_callbacks c{};
    c.on_event = onEvent;
    c.user_data = &instance();
    return c;
}

void EventRecorder::clear(int channel) {
    std::lock_guard lock(mutex_);
    std::erase_if(events_, [&](const Event& e) { return e.channel == channel; });
}

std::vector<Event> EventRecorder::events(int channel) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const Event& e : events_)
        if (e.channel == channel) out.push_back(e);
    return out;
}

std::vector<int> EventRecorder::codes(int channel) const {
    std::vector<int> out;
    // Takes no lock itself, because events() does and returns a copy.
    for (const Event& e : events(channel)) out.push_back(e.code);
    return out;
}

// Looks through the recorded events before it waits, so an event that came before the call counts
// and a timeout of 0 is a plain lookup. The oldest match is returned and stays recorded, so asking
// again finds the same one.
bool EventRecorder::waitFor(int channel, int code, std::chrono::milliseconds timeout, Event* out) const {
    std::unique_lock lock(mutex_);
    // Fixed once, so wake-ups caused by other channels don't extend the wait.
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const Event& e : events_) {
            if (e.channel == channel && e.code == code) {
                if (out) *out = e;
                return true;
            }
        }
        // The event may be added between the timeout and the moment the lock is held again, hence
        // one last search before giving up.
        if (changed_.wait_until(lock, until) == std::cv_status::timeout) {
            for (const Event& e : events_)
                if (e.channel == channel && e.code == code) {
                    if (out) *out = e;
                    return true;
                }
            return false;
        }
    }
}

bool EventRecorder::waitForCount(int channel, size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    auto enough = [&] {
        size_t n = 0;
        for (const Event& e : events_) n += e.channel == channel;
        return n >= count;
    };
    // The predicate is tested before waiting and once more at the timeout, so no separate last
    // search is needed as in waitFor.
    return changed_.wait_until(lock, std::chrono::steady_clock::now() + timeout, enough);
}

FrameRecorder& FrameRecorder::instance() {
    static auto* r = new FrameRecorder;
    return *r;
}

int FrameRecorder::onVideo(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame, void* user) {
    VideoFrame f;
    f.record = *frame;
    // The pointer leads into the client's buffer. It is cleared so that no test follows it later;
    // the data is kept in bytes, dwFrameLen long.
    f.record.pData = nullptr;
    f.bytes.assign(frame->pData, frame->pData + frame->dwFrameLen);
    FrameRecorder& r = instance();
    std::lock_guard lock(r.mutex_);
    r.video_.emplace_back(channel, std::move(f));
    r.changed_.notify_all();
    return 0;
}

int FrameRecorder::onAudio(int channel, live_audio_frame* frame, void* user) {
    AudioFrame f;
    f.timeStamp = frame->dwAudioTimeStamp;
    f.subChannel = frame->bAudioSubChannel;
    f.bytes.assign(frame->pAudio, frame->pAudio + frame->dwAudioLen);
    FrameRecorder& r = instance();
    std::lock_guard lock(r.mutex_);
    r.audio_.emplace_back(channel, std::move(f));
    r.changed_.notify_all();
    return 0;
}

live_callbacks FrameRecorder::callbacks() {
    // Starts from the event callbacks, so logins made with these still report their codes to
    // EventRecorder.
    live_callbacks c = EventRecorder::callbacks();
    c.video = onVideo;
    c.audio = onAudio;
    return c;
}

void FrameRecorder::clear(int channel) {
    std::lock_guard lock(mutex_);
    std::erase_if(video_, [&](const auto& f) { return f.first == channel; });
    std::erase_if(audio_, [&](const auto& f) { return f.first == channel; });
}

std::vector<VideoFrame> FrameRecorder::video(int channel) const {
    std::lock_guard lock(mutex_);
    std::vector<VideoFrame> out;
    for (const auto& [ch, f] : video_)
        if (ch == channel) out.push_back(f);
    return out;
}

std::vector<AudioFrame> FrameRecorder::audio(int channel) const {
    std::lock_guard lock(mutex_);
    std::vector<AudioFrame> out;
    for (const auto& [ch, f] : audio_)
        if (ch == channel) out.push_back(f);
    return out;
}

size_t FrameRecorder::videoCount(int channel) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(video_.begin(), video_.end(), [&](const auto& f) { return f.first == channel; }));
}

size_t FrameRecorder::audioCount(int channel) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(audio_.begin(), audio_.end(), [&](const auto& f) { return f.first == channel; }));
}

bool FrameRecorder::waitForVideo(int channel, size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Counts this channel only, and frames recorded before the call are included.
    auto enough = [&] {
        size_t n = 0;
        for (const auto& f : video_) n += f.first == channel;
        return n >= count;
    };
    return changed_.wait_until(lock, std::chrono::steady_clock::now() + timeout, enough);
}

// Joins the frames in the order given, for comparison with a whole stream.
std::vector<uint8_t> concatenate(const std::vector<VideoFrame>& frames) {
    std::vector<uint8_t> all;
    for (const VideoFrame& f : frames) all.insert(all.end(), f.bytes.begin(), f.bytes.end());
    return all;
}

live_login_info makeLogin(int channelKey, const LoginOptions& o) {
    live_login_info info;
    // Fields not set below stay zero.
    std::memset(&info, 0, sizeof info);
    // snprintf ends each text with a null and cuts what does not fit its field, so an overlong
    // option is shortened without an error.
    std::snprintf(info.user, sizeof info.user, "%s", o.user.c_str());
    std::snprintf(info.password, sizeof info.password, "%s", o.password.c_str());
    std::snprintf(info.cloud_account, sizeof info.cloud_account, "%s", o.cloudAccount.c_str());
    std::snprintf(info.login_path, sizeof info.login_path, "%s", o.path.c_str());
    std::snprintf(info.host, sizeof info.host, "127.0.0.1");
    std::snprintf(info.port, sizeof info.port, "%d", o.port);
    info.channel = 1;
    info.cache_bytes = 512 * 1024;
    // Marks the sockets as not open; the zero left by memset would be a valid descriptor.
    info.input_socket = info.output_socket = info.spare_input_socket = -1;
    // The number the callbacks report as channel, unlike info.channel, which is 1 for every login.
    // It must fit 16 bits: 65536 would become 0 and the recorders would be asked for the wrong
    // channel.
    info.channel_key = static_cast<uint16_t>(channelKey);
    info.tunnel_stage = o.tunnelStage;
    info.frame_rate_ctrl = o.frameRateCtrl;
    info.socket_type = o.socketType;
    info.audio_code = o.audioCode;
    info.video_code = 255;
    info.web_server_id = o.webServerId;
    info.channel_mask = o.channelMask;
    return info;
}

}  // namespace livetest
