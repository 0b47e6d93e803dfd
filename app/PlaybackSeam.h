// What the application core and the device session use of the playback objects and of the
// playback side of the home screen. The playback engine and the timeline screen implement these;
// every operation has a harmless default so a test overrides only what it looks at.
//
// The current clip record (`playFileItem`, a FileItem whose file lives in the temporary folder)
// is kept by the address-book store (AddressBookStore::playFileItem); the download and playback
// screens create it and call releasePlayFileItem / freePlayFileItem when they end.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "compat/RTSPPBInfo.h"

// The RTSP playback state of the live view (g_rtsp_pb_state).
struct RTSPPBState {
    uint16_t year = 0, month = 0, day = 0;
    uint8_t playCH = 255;            // the played channel, 255 none
    uint8_t singleRecordPath = 0;
    char firstCH[256] = {};          // the first channel text, NUL-terminated
    std::string chList;              // the channel list; empty when none was allocated
    // Set by the live view at the first playback frame; until then the host keeps an audio
    // request as the pending channel (playCH) instead of sending it.
    bool streamUp = false;
    uint8_t playbackState = 0;       // written by the live view, asked by the playback library
};

// g_rtsp_pb_state is written by the login thread and read by the live view on the main
// thread: every access goes through this holder and copies under its lock.
class RTSPPBStateHolder {
public:
    RTSPPBState get() const {
        std::lock_guard guard(lock_);
        return state_;
    }
    void set(const RTSPPBState& state) {
        std::lock_guard guard(lock_);
        state_ = state;
    }
    // A read-modify-write under the lock.
    template <class Fn> auto with(Fn&& fn) {
        std::lock_guard guard(lock_);
        return fn(state_);
    }
    // Frees and clears the channel-list text (a failed login does so).
    void freeChannelList() {
        std::lock_guard guard(lock_);
        state_.chList.clear();
        state_.chList.shrink_to_fit();
    }

private:
    mutable std::mutex lock_;
    RTSPPBState state_;
};

inline RTSPPBStateHolder g_rtsp_pb_state;

// The timeline screen of the home screen (pbTimelineSearchViewController). Main thread.
class PBTimelineSearchLink {
public:
    virtual ~PBTimelineSearchLink() = default;
    // Download progress, 0 to 1.
    virtual float pbDLNormalProgress() const { return 0; }
    // Pause and resume the timeline while an alert of another part of the program is open.
    virtual void beginExternalAlertView() {}
    virtual void endExternalAlertView() {}
};

// The playback objects, as the application core and the session use them.
class PlaybackLink {
public:
    virtual ~PlaybackLink() = default;
    // playAction: (nil): plays the clip file named by the delegate's emailFilePath, one channel.
    // Main thread.
    virtual void playAction() {}
    // Shows the channel choice for the clip named by emailFilePath (channels from the delegate's
    // emailFileCHMask) and plays the chosen channels. Main thread.
    virtual void playChannelChoose() {}
    // +[PBTimelineSearchRefCnt timelineSearchRefCnt]: the number of running timeline searches.
    // Any thread.
    virtual int32_t timelineSearchRefCnt() const { return 0; }
    // The home screen's timeline screen, or null when none is open. Main thread.
    virtual std::shared_ptr<PBTimelineSearchLink> pbTimelineSearchViewController() const { return nullptr; }
};
