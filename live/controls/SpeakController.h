// Two-way talk: one persistent connection to the device's audio CGI carrying the microphone as
// raw G.711 mu-law, 8,000 bytes a second. While the talk button is up the sender keeps the
// stream alive with filler frames (the last byte sent, 0xFF before the first press), one every
// 0.1 s. A dropped connection is reopened once per error; a refused one ends talk with
// "Command sending error!".
//
// Threads: the main thread sets up, presses, releases and stops; the sender runs on a thread
// the controller owns and joins; the recorder's callback on the input queue's thread. The
// sender reports its end to the main thread through TalkHost without waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "live/controls/TalkRecorder.h"

namespace ZKV {
struct _tagZKV_CGIInfo;
}

namespace livecontrols {

// What talk needs of the live view.
class TalkHost {
public:
    virtual ~TalkHost() = default;
    // Runs `fn` on the main thread later without waiting; dropped when the view is gone.
    virtual void postToMain(std::function<void()> fn) = 0;
    // Main thread: the view's one alert with the OK button.
    virtual void showTalkAlert(const std::string& message) {}
    // Main thread: ends talk mode (the view's speakerCommand).
    virtual void speakerCommand() {}
    virtual void updateAudioButtonWithSpeakerStatus(bool on) {}
    // The activity view of kind 12 for a lightweight camera's request; shown waiting.
    virtual void showActivityView(bool show) {}
};

// The device as talk addresses it.
struct TalkTarget {
    std::string address, port, userName, password, uuid, cloudAccount;
    uint16_t webServerID = 0;
    uint8_t connectMethod = 0, nattMethod = 0, deviceKind = 0, hybridDVR = 0, channel = 0;
};

// Opens (action 23) or closes (action 61) the talk connection for a filled request block:
// the connected socket for an accepted open, else a result code.
using TalkConnector = std::function<int(ZKV::_tagZKV_CGIInfo& info)>;
int connectWithRequestEngine(ZKV::_tagZKV_CGIInfo& info);

class SpeakController {
public:
    static constexpr uint16_t kLiteServerID = 0xFFFD;
    explicit SpeakController(TalkHost* host, TalkConnector connector = &connectWithRequestEngine);
    ~SpeakController();
    SpeakController(const SpeakController&) = delete;
    SpeakController& operator=(const SpeakController&) = delete;

    // record:withView:withSize:withSubCH: — `normalSize` YES uses 5 buffers, NO 20.
    void record(const TalkTarget& target, bool normalSize);
    void playRecord();
    void pauseRecord();
    void stopRecord();

    bool isPlaying() const { return isPlaying_.load(); }
    bool isRecording() const { return isRecording_.load(); }
    bool bThreadRunning() const { return bThreadRunning_.load(); }
    int socketID() const { return socketID_.load(); }
    int muteBufferSize() const { return muteBufferSize_; }
    const TalkRecorder& recorder() const { return recorder_; }
    // The request block of an open or a close, as the connector gets it.
    void fillRequest(ZKV::_tagZKV_CGIInfo& info, bool open) const;

    // Main thread: the end of the sender of talk `generation` (finishAudioOutThread); the end
    // of an earlier talk's sender is ignored.
    void finishAudioOutThread(int generation);

private:
    void audioOutThread(int generation);
    bool doConnectAudioSocket(bool open);
    void reconnect();
    // Sends one frame whole; false when the loop must end.
    bool sendFrame(const uint8_t* data, size_t length);

    TalkHost* host_;  // the live view; outlives the controller (it owns it)
    TalkConnector connector_;
    TalkRecorder recorder_;
    std::mutex mLockAudioThread;
    std::thread sender_;
    TalkTarget target_;
    std::atomic<bool> isPlaying_{false}, isRecording_{false}, bThreadRunning_{false}, bStopThread_{false};
    std::atomic<int> socketID_{0};
    int socketSize_ = 0, muteBufferSize_ = 0;
    uint8_t mLastByte_ = 0xFF;
    std::vector<uint8_t> mMutePtr_;
    // Sender state: the microphone was running at the last turn; idle ticks.
    bool micWasRunning_ = false;
    int idleTicks_ = 0;
    int generation_ = 0;  // main thread: the talk set up last
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace livecontrols
