// The timeline screen's multi-channel playback control: starts a session at the needle's time,
// stops it, switches its video or audio channels and releases it, each as a job on the
// library's playback-session queue thread, one at a time and in order.
//
// A start takes the start token, prepares the views on the main thread and queues the start job;
// the job gives the token back at its end, or hands it to a stop that came meanwhile, and that
// stop's job gives it back. The main thread never waits for a worker: a start waits for the
// token, and a stop for the running start, on waiter threads of their own, and what they then
// do on the main thread is posted there (the worker's hops to the main thread may wait, since
// the main thread never waits for them).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "compat/Semaphore.h"
#include "kit/OperationQueue.h"

class QueueThread;

// The timeline play view as the control drives it. Session calls come on the queue thread; the
// view calls (resetSubViews, state changes, errors) on the main thread.
class PBMultiCHPlayer {
public:
    virtual ~PBMultiCHPlayer() = default;
    // Opens the session of `channels` between the two instants (type 1 play, 2 download).
    virtual bool initPlayBackMultiCH(const std::string& channels, std::time_t start, std::time_t end,
                                     int playbackType) = 0;
    virtual void deallocPlayBack() = 0;
    // The outcome code of the last session opened (1 success); any thread.
    virtual int errCode() const = 0;
    // The session's type, 0 without a session; RTSP mode keeps a downloading (type 2) session.
    virtual int playBackType() const { return 0; }
    virtual void recoverRTSPPlay(bool /*play*/) {}
    // The selected video channel of a single-channel list, else 0.
    virtual int switchChannel(const std::string& channels, int audio) = 0;
    virtual void switchAudioChannel(int flags) = 0;
    // Main thread.
    virtual void resetSubViews() {}
    virtual void enableUpdateTimeLinePosState() {}
    virtual void enablePlaybackStateThread() {}
    virtual void disablePlaybackState(bool /*animated*/) {}
    // The error of an opening that ended with `code`.
    virtual void errCodeProcShow(int /*code*/) {}
    virtual void channelSwitchEnabled(bool) {}
};

// The controller's side: main thread unless stated.
class PBMultiCHHost {
public:
    virtual ~PBMultiCHHost() = default;
    // The timeline scroller and its centre view exist.
    virtual bool hasTimelineViews() const { return true; }
    // Whether a recording lies under the needle.
    virtual bool recordUnderCursor() = 0;
    virtual bool viewWillDisappearFlag() const = 0;  // any thread
    virtual std::optional<std::time_t> selectedDate() const = 0;
    // The played channels: `chStrVal`, or in RTSP mode the grid's page when it names one.
    virtual std::string startChannels() = 0;
    virtual bool isShowTimeLineController() const { return true; }
    virtual bool isEditMode() const { return false; }
    // An export's download holds the session: a playback start would replace it.
    virtual bool isDownloading() const { return false; }
    virtual bool isRTSPPlayback() const { return false; }  // any thread
    virtual bool isDvr() const { return true; }             // any thread
    // Takes the played instant's calendar fields (pbTimeLineInfos, currentDateComponents).
    virtual void takePlayPosition(std::time_t) {}
    // Re-enables the play view (and a pad's calendar) after a refused or finished start.
    virtual void enablePlayViews() {}
    // The preparation's view changes: waiting view, buttons off, masks hidden, time label.
    virtual void prepareViewsForStart(std::time_t /*start*/) {}
    virtual void stopPBWaitingView() {}
    virtual void startSucceeded() {}
    virtual void enableEditViews() {}
    virtual void resetPBTimeLineInfos() {}
    // The audio button after a fresh session: `bySelf` in RTSP mode with at most one channel.
    virtual void btnAudio(bool /*bySelf*/) {}
    virtual void clearTimeLabel() {}
    // The last release job has ended.
    virtual void releasePBMultiCHFinished() {}
};

class PBMultiCHControl {
public:
    // `controllerLock` guards the job counter and the flags (the controller's own lock).
    PBMultiCHControl(std::mutex& controllerLock, QueueThread* thread, PBMultiCHHost& host);
    // Main thread, after releasePBMultiCHFinished: joins the waiter threads.
    ~PBMultiCHControl();
    PBMultiCHControl(const PBMultiCHControl&) = delete;
    PBMultiCHControl& operator=(const PBMultiCHControl&) = delete;

    // The play view arrives after the controller; null detaches it.
    void setPlayer(PBMultiCHPlayer* player) { player_.store(player); }

    // Main thread. A fresh token (count 1) and stop gate (count 0); clears the occupied flags.
    void initSemaphore();
    // Main thread: 1 a start was launched, 0 nothing to play, -1 the screen is going.
    int startPBMultiCH();
    // Main thread: the stop acts once a start in flight has ended; a second stop while one
    // waits is the same stop.
    void stopPBMultiCH();
    // Main thread: plays `channels` (none: the current `chStrVal`, given as `current`).
    void switchPBMultiCH(const std::optional<std::string>& channels, const std::string& current);
    void switchAudioCH(int ch);
    // Main thread: opens a download session (type 2) of `channels` over [start, end] on the
    // session thread, after the queued work is dropped; `opened` hears the outcome on the main
    // thread.
    void downloadPBMultiCH(const std::string& channels, std::time_t start, std::time_t end,
                           std::function<void(bool ok, int code)> opened);
    // Main thread: the release job; releasePBMultiCHFinished follows on the main thread.
    void releasePBMultiCHProc();
    bool released() const;
    // Start tokens free now (1 when idle).
    uint32_t startTokens() const;
    // The counters and flags, for a failure message.
    std::string describe() const;

    int getThreadCnt() const;
    // No job counted and no start or stop waiting for its turn (the release may complete).
    bool idle() const;
    bool playbackOccupiedFlag() const;
    void setPlaybackOccupiedFlag(bool on);
    uint32_t currSelectedVideoCH() const { return currSelectedVideoCH_.load(); }
    // The audio channel restored by resumeOriginalChAudio, and the next switch's muting.
    void setAudioChIndex(int ch) { audioChIndex_.store(ch); }
    int audioChIndex() const { return audioChIndex_.load(); }
    void setMuteAudioWithDelAction(bool on) { bMuteAudioWithDelAction_.store(on); }
    void resumeOriginalChAudio();
    // Whether a grid shows one channel (or there is no grid): audio then follows the channel.
    void setSingleChannelGrid(bool on) { singleChannelGrid_.store(on); }

private:
    struct Semaphores {
        compat::Semaphore start{1}, stop{0};
    };
    // Drops the queued jobs of `target` and counts the new one.
    void countNewJob(const void* target);
    void queue(const void* target, std::function<void()> job);
    // Decrements the counter; answers whether it reached 0.
    bool jobEnded();
    void prepareStart(std::time_t selected, uint64_t generation);
    void startPBMultiCHThread(const std::string& channels, std::time_t start, std::time_t end);
    // End of a start: hands the token to a waiting stop, or gives it back.
    void handOver(bool freshSession, int channelCount);
    // Gives the start token back (to the semaphores it was taken from).
    void giveTokenBackLocked();
    // A start ends while a stop waits for it: the stop's job will give the token back.
    void handTokenToStopLocked();
    void stopAfterStart();
    void stopPBMultiCHThread();
    // Main thread: tells the host once nothing is left after a release.
    void maybeReleased();

    std::mutex& lock_;
    QueueThread* thread_;
    PBMultiCHHost& host_;
    std::atomic<PBMultiCHPlayer*> player_{nullptr};
    // Under lock_.
    std::shared_ptr<Semaphores> sem_;
    std::shared_ptr<Semaphores> tokenFrom_;  // the semaphores whose start token is held
    uint64_t stopGeneration_ = 0;            // a start requested before a stop does not begin
    int pbMultiCHThreadCnt_ = 0;
    bool stopPBFlag_ = false;
    bool activateStopPBFlag_ = false;
    bool playbackOccupiedFlag_ = false;
    bool stopWaiting_ = false;     // a stop waits for the running start
    bool stopHoldsToken_ = false;  // the start handed its token to the stop
    int startsWaiting_ = 0;     // starts waiting for the token or their preparation
    bool released_ = false;
    std::atomic<uint32_t> currSelectedVideoCH_{0};
    std::atomic<int> audioChIndex_{0};
    std::atomic<bool> bMuteAudioWithDelAction_{false};
    std::atomic<bool> singleChannelGrid_{true};
    // Targets of the queued jobs: a start or stop job carries the token, so only a newer start
    // drops a queued start and nothing drops a queued stop.
    const char startTarget_ = 0;
    const char stopTarget_ = 0;
    // Audio moves queue apart: a channel switch and the audio choice that comes with it (the
    // grid chooses the enlarged cell's sound just before it reports the cell) must both run.
    const char audioTarget_ = 0;
    // The waiters: starts for the token, a stop for the running start (never the main thread).
    kit::OperationQueue startWaiters_{"pb.start-waiter"};
    kit::OperationQueue stopWaiters_{"pb.stop-waiter"};
};
