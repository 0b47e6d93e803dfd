// The timeline screen's controls around playback: the transport and edit buttons the controller
// owns, what the transport asks of the play view, the bounded wait that lets the screen leave
// after a running record search, and the rules those actions follow. Main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "compat/Clock.h"

namespace kit {
class Button;
class Timer;
}  // namespace kit
class PBTimeLinePlayView;

namespace screens {

// The play view as the transport buttons drive it; the controller adapts the timeline play view,
// tests put a recorder in.
class PBTransportPlayer {
public:
    virtual ~PBTransportPlayer() = default;
    // A session of the playing type (not absent, not a download).
    virtual bool hasPlayingSession() const = 0;
    virtual bool isPlaying() const = 0;
    // 1 or 2 in normal play, other values while winding.
    virtual int playMode() const = 0;
    // The play view's own play/pause: toggles, or only follows with its images.
    virtual void togglePlayPause(bool imagesOnly) = 0;
    virtual void rewind() = 0;
    virtual void forward() = 0;
    // Pauses what the play view shows before the clip handles appear.
    virtual void handleEdit() = 0;
    // The control toolbar: alpha 1 with touches, or 0.2 without.
    virtual void setControlToolbarEnabled(bool on) = 0;
};

std::unique_ptr<PBTransportPlayer> makePlayViewTransport(PBTimeLinePlayView& view);

// The controller's buttons; the view-tree builder fills them, any may be missing.
struct PBTimelineButtons {
    std::shared_ptr<kit::Button> editBtn, cutBtn, calibrationBtn, playpauseBtn, rewindBtn, forwardBtn;
    std::shared_ptr<kit::Button> resolutionBtnYEQ;
    std::shared_ptr<kit::Button> ctrlBtn;  // brings the landscape controls back; the layout makes it
};

// Who asked to leave: the leaving finishes the same way once no record search runs.
enum class PBLeaveSender { LiveButton, PlayView, Back };

// Who pressed play/pause.
enum class PBPlaySender { Button, Controller, None };

// Waits on the main loop, in 0.2 s steps, until `count` (read under the lock that guards it) is
// 0, then calls `done(false)`; after `kLimit` it stops and calls `done(true)`. The search it
// waits for may hang on a dead peer: without the bound the user could never leave.
class PBLeaveWait {
public:
    static constexpr compat::Nanos kStep = std::chrono::milliseconds(200);
    static constexpr compat::Nanos kLimit = std::chrono::seconds(30);
    using Done = std::function<void(bool timedOut)>;

    ~PBLeaveWait() { cancel(); }
    void start(std::function<int()> count, Done done);
    bool waiting() const { return timer_ != nullptr; }
    void cancel();

private:
    void poll();
    std::function<int()> count_;
    Done done_;
    std::shared_ptr<kit::Timer> timer_;
    compat::Nanos deadline_{};
};

// Whether a press of the play button counts. In RTSP playback in 16-cut mode with one channel
// enlarged and a host channel list, only when the enlarged channel is in that list.
bool pbCmdValid(bool rtsp, bool cut16, bool singleShown, const std::optional<std::string>& hostList,
                int enlargedChannel);

// Timeline delays of the RTSP resolution hand-over.
constexpr compat::Nanos kPBWindDelay = std::chrono::milliseconds(300);
constexpr compat::Nanos kPBRecoverAfterPlay = std::chrono::milliseconds(600);
constexpr compat::Nanos kPBRecoverAfterStatus = std::chrono::milliseconds(200);

}  // namespace screens
