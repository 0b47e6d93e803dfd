// Shared by the live client's tests: the events the client reports, and login records.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "live/client/frame_record.h"
#include "live/client/live_client.h"

namespace livetest {

using namespace std::chrono_literals;

struct Event {
    int channel = 0;
    int code = 0;
    bool hasValue = false;
    int32_t value = 0;  // LOGIN_FAIL status, RELOGIN flag
    bool hasAv = false;
    av_option_record av{};
};

// The event callback of every test session. Process-wide and never destroyed, because the
// client's event loop outlives each test; events are kept per channel.
class EventRecorder {
public:
    static EventRecorder& instance();
    static int onEvent(int channel, int code, void* data, void* user);
    static live_callbacks callbacks();

    void clear(int channel);
    std::vector<Event> events(int channel) const;
    std::vector<int> codes(int channel) const;
    // Waits (real time) until the channel has reported `code`; answers that event.
    bool waitFor(int channel, int code, std::chrono::milliseconds timeout, Event* out = nullptr) const;
    // Waits until the channel has reported `count` events.
    bool waitForCount(int channel, size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
};

// One frame as the video callback saw it: the record (its pointer cleared) and a copy of the bytes.
struct VideoFrame {
    ZKV::_tagZKV_BITSTREAM_PROPERTIES record{};
    std::vector<uint8_t> bytes;
};
struct AudioFrame {
    uint32_t timeStamp = 0;
    uint8_t subChannel = 0;
    std::vector<uint8_t> bytes;
};

// The video and audio callbacks of the tests that look at frames; events go to EventRecorder.
// Process-wide and never destroyed, like EventRecorder; frames are kept per channel.
class FrameRecorder {
public:
    static FrameRecorder& instance();
    static int onVideo(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame, void* user);
    static int onAudio(int channel, live_audio_frame* frame, void* user);
    static live_callbacks callbacks();

    void clear(int channel);
    std::vector<VideoFrame> video(int channel) const;
    std::vector<AudioFrame> audio(int channel) const;
    size_t videoCount(int channel) const;
    size_t audioCount(int channel) const;
    // Waits (real time) until the channel has `count` video frames.
    bool waitForVideo(int channel, size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::pair<int, VideoFrame>> video_;
    std::vector<std::pair<int, AudioFrame>> audio_;
};

// The bytes of the frames one after another, as a decoder would read the stream.
std::vector<uint8_t> concatenate(const std::vector<VideoFrame>& frames);

struct LoginOptions {
    int port = 0;
    std::string path = "h264";
    std::string user = "admin";
    std::string password = "secret";
    std::string cloudAccount;
    uint8_t socketType = 1;   // 1 interleaved TCP, 2 UDP
    uint8_t tunnelStage = 2;  // with socket type 1: plain RTSP from DESCRIBE
    uint8_t audioCode = 1;
    uint16_t webServerId = 0;
    uint16_t channelMask = 0;
    uint8_t frameRateCtrl = 0;
};

live_login_info makeLogin(int channelKey, const LoginOptions& o);

// Waits (real time) for a condition polled every 5 ms.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 5s) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace livetest
