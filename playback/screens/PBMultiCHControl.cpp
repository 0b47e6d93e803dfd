#include "playback/screens/PBMultiCHControl.h"

#include <algorithm>

#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "playback/engine/objects/QueueThread.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBChannelTable.h"

namespace {

void onMainWaiting(std::function<void()> fn) { kit::RunLoop::main().postAndWait(std::move(fn)); }

}  // namespace

PBMultiCHControl::PBMultiCHControl(std::mutex& controllerLock, QueueThread* thread, PBMultiCHHost& host)
    : lock_(controllerLock), thread_(thread), host_(host), sem_(std::make_shared<Semaphores>()) {}

PBMultiCHControl::~PBMultiCHControl() {
    // Jobs still queued hold `this`: drop them (after a release there are none left).
    cancelPerformsWithTarget(thread_, this);
    cancelPerformsWithTarget(thread_, &audioTarget_);
}

void PBMultiCHControl::initSemaphore() {
    std::lock_guard lock(lock_);
    sem_ = std::make_shared<Semaphores>();
    activateStopPBFlag_ = false;
    playbackOccupiedFlag_ = false;
}

int PBMultiCHControl::getThreadCnt() const {
    std::lock_guard lock(lock_);
    return pbMultiCHThreadCnt_;
}

bool PBMultiCHControl::idle() const {
    std::lock_guard lock(lock_);
    return pbMultiCHThreadCnt_ == 0 && !stopWaiting_ && startsWaiting_ == 0;
}

uint32_t PBMultiCHControl::startTokens() const {
    std::lock_guard lock(lock_);
    return sem_->start.value();
}

std::string PBMultiCHControl::describe() const {
    std::lock_guard lock(lock_);
    return "jobs " + std::to_string(pbMultiCHThreadCnt_) + ", tokens " + std::to_string(sem_->start.value()) +
           ", starts waiting " + std::to_string(startsWaiting_) + (stopWaiting_ ? ", stop waiting" : "") +
           (playbackOccupiedFlag_ ? ", occupied" : "") + (activateStopPBFlag_ ? ", stop activated" : "") +
           (stopHoldsToken_ ? ", stop holds the token" : "") + (stopPBFlag_ ? ", stopping" : "") +
           (released_ ? ", released" : "");
}

bool PBMultiCHControl::playbackOccupiedFlag() const {
    std::lock_guard lock(lock_);
    return playbackOccupiedFlag_;
}

void PBMultiCHControl::setPlaybackOccupiedFlag(bool on) {
    std::lock_guard lock(lock_);
    playbackOccupiedFlag_ = on;
}

void PBMultiCHControl::countNewJob(const void* target) {
    const size_t cancelled = cancelPerformsWithTarget(thread_, target);
    std::lock_guard lock(lock_);
    // The exact count (a start while stopping too): what was dropped no longer runs, the new
    // job will, and the release completes only once every counted job has let go.
    pbMultiCHThreadCnt_ = std::max(0, pbMultiCHThreadCnt_ - int(cancelled)) + 1;
}

void PBMultiCHControl::queue(const void* target, std::function<void()> job) {
    performOnQueueThread(target, thread_, std::move(job), false);
}

bool PBMultiCHControl::jobEnded() {
    std::lock_guard lock(lock_);
    if (pbMultiCHThreadCnt_ > 0) --pbMultiCHThreadCnt_;
    return pbMultiCHThreadCnt_ == 0;
}

void PBMultiCHControl::giveTokenBackLocked() {
    playbackOccupiedFlag_ = false;
    if (tokenFrom_) tokenFrom_->start.post();
    tokenFrom_.reset();
}

void PBMultiCHControl::handTokenToStopLocked() {
    activateStopPBFlag_ = false;  // the waiting stop has what it waited for
    stopHoldsToken_ = true;
    tokenFrom_->stop.post();
}

void PBMultiCHControl::maybeReleased() {
    bool done;
    {
        std::lock_guard lock(lock_);
        done = released_ && pbMultiCHThreadCnt_ == 0 && !stopWaiting_ && startsWaiting_ == 0;
    }
    if (done) host_.releasePBMultiCHFinished();
}

// ---- start ----

int PBMultiCHControl::startPBMultiCH() {
    if (!host_.hasTimelineViews()) {
        host_.enablePlayViews();
        return 0;
    }
    if (host_.viewWillDisappearFlag() || host_.isDownloading()) {
        host_.enablePlayViews();
        return -1;
    }
    const std::optional<std::time_t> selected = host_.selectedDate();
    if (!selected || !player_.load() || !host_.recordUnderCursor()) {
        host_.enablePlayViews();
        return 0;
    }
    std::shared_ptr<Semaphores> sem;
    uint64_t generation;
    {
        std::lock_guard lock(lock_);
        if (released_) return -1;
        ++startsWaiting_;
        sem = sem_;
        generation = stopGeneration_;
    }
    const std::time_t when = *selected;
    startWaiters_.addOperation([this, sem, when, generation] {
        sem->start.wait();
        {
            std::lock_guard lock(lock_);
            playbackOccupiedFlag_ = true;
            tokenFrom_ = sem;
        }
        kit::RunLoop::main().post([this, when, generation] { prepareStart(when, generation); });
    });
    return 1;
}

void PBMultiCHControl::prepareStart(std::time_t selected, uint64_t generation) {
    bool bail;
    {
        std::lock_guard lock(lock_);
        --startsWaiting_;
        // Released, or stopped since the request: the start does not begin; a stop waiting for
        // it goes on, else the token goes back.
        bail = released_ || generation != stopGeneration_ || host_.viewWillDisappearFlag() || host_.isDownloading();
        if (bail) {
            if (activateStopPBFlag_) {
                handTokenToStopLocked();
            } else {
                giveTokenBackLocked();
            }
        }
    }
    if (bail) {
        host_.enablePlayViews();
        maybeReleased();
        return;
    }
    host_.takePlayPosition(selected);
    countNewJob(&startTarget_);
    const std::time_t start = selected;
    const std::time_t end = start + pbLibraryValues().playbackWindowSeconds.load();
    PBMultiCHPlayer* player = player_.load();
    if (player) {
        player->resetSubViews();
        player->disablePlaybackState(true);
        player->channelSwitchEnabled(false);
    }
    host_.prepareViewsForStart(start);
    const std::string channels = host_.startChannels();
    queue(&startTarget_, [this, channels, start, end] { startPBMultiCHThread(channels, start, end); });
}

void PBMultiCHControl::startPBMultiCHThread(const std::string& channels, std::time_t start, std::time_t end) {
    PBMultiCHPlayer* player = player_.load();
    const bool keep = host_.isRTSPPlayback() && player && player->playBackType() == 2;
    if (player && !keep) player->deallocPlayBack();
    if (player) onMainWaiting([player] { player->resetSubViews(); });
    const bool ok = player && player->initPlayBackMultiCH(channels, start, end, 1);
    // Taken now: a later session overwrites the view's code before the error shows.
    const int code = player ? player->errCode() : 0;
    vm_log("PBMultiCHControl: play %s opened %d (%d)\n", channels.c_str(), int(ok), code);
    bool last;
    {
        // Whether a newer job is queued. This job stays counted until its last step, so the
        // release cannot complete while it still reaches the controller.
        std::lock_guard lock(lock_);
        last = pbMultiCHThreadCnt_ <= 1;
    }
    onMainWaiting([this] { host_.enablePlayViews(); });
    if (ok && last) {
        onMainWaiting([this, player] {
            player->enableUpdateTimeLinePosState();
            player->enablePlaybackStateThread();
            host_.stopPBWaitingView();
            host_.startSucceeded();
        });
    } else if (last) {
        onMainWaiting([this, player, code] {
            if (player && host_.isShowTimeLineController()) player->errCodeProcShow(code);
            if (host_.isEditMode()) host_.enableEditViews();
            host_.stopPBWaitingView();
            host_.resetPBTimeLineInfos();
        });
    } else {
        // A newer job is queued: it decides what the views show.
        onMainWaiting([this] { host_.stopPBWaitingView(); });
    }
    if (player) onMainWaiting([player] { player->channelSwitchEnabled(true); });
    handOver(ok && last && !keep, int(pbPlayedChannels(channels).size()));
    jobEnded();
}

void PBMultiCHControl::handOver(bool freshSession, int channelCount) {
    {
        std::lock_guard lock(lock_);
        if (activateStopPBFlag_) {
            handTokenToStopLocked();
            return;
        }
    }
    // The audio button is set without the lock: the main thread may be waiting for it.
    if (freshSession) {
        const bool bySelf = host_.isRTSPPlayback() && channelCount <= 1;
        onMainWaiting([this, bySelf] { host_.btnAudio(bySelf); });
    }
    std::lock_guard lock(lock_);
    if (activateStopPBFlag_) {
        handTokenToStopLocked();  // a stop came meanwhile: it takes the token over
    } else {
        giveTokenBackLocked();
    }
}

// ---- stop ----

void PBMultiCHControl::stopPBMultiCH() {
    std::shared_ptr<Semaphores> waitOn;
    {
        std::lock_guard lock(lock_);
        ++stopGeneration_;
        if (stopWaiting_) return;  // the stop already waiting acts for this one too
        // Only a start holding the token is waited for; a token already handed to a stop comes
        // back with that stop's job, which runs before this one's.
        if (playbackOccupiedFlag_ && tokenFrom_ && !stopHoldsToken_) {
            activateStopPBFlag_ = true;
            stopWaiting_ = true;
            waitOn = tokenFrom_;
        }
    }
    if (!waitOn) {
        stopAfterStart();
        return;
    }
    stopWaiters_.addOperation([this, waitOn] {
        waitOn->stop.wait();
        kit::RunLoop::main().post([this] { stopAfterStart(); });
    });
}

void PBMultiCHControl::stopAfterStart() {
    bool released;
    {
        std::lock_guard lock(lock_);
        stopWaiting_ = false;
        released = released_;
        if (released) {
            // The release job has done the stop's work: only the token goes back.
            if (stopHoldsToken_) giveTokenBackLocked();
            stopHoldsToken_ = false;
        } else {
            stopPBFlag_ = true;
        }
    }
    if (!released) {
        countNewJob(this);
        if (PBMultiCHPlayer* player = player_.load()) player->disablePlaybackState(true);
        host_.clearTimeLabel();
        queue(&stopTarget_, [this] { stopPBMultiCHThread(); });
    } else {
        maybeReleased();
    }
}

void PBMultiCHControl::stopPBMultiCHThread() {
    if (PBMultiCHPlayer* player = player_.load()) {
        if (host_.isRTSPPlayback() && player->playBackType() == 2) {
            player->recoverRTSPPlay(false);  // the download ends; the RTSP session stays
        } else {
            player->deallocPlayBack();
        }
        onMainWaiting([player] { player->resetSubViews(); });
    }
    std::lock_guard lock(lock_);
    if (pbMultiCHThreadCnt_ > 0) --pbMultiCHThreadCnt_;
    stopPBFlag_ = false;
    // Only a token handed over by a start: one taken since belongs to a newer start, and a stop
    // activated since waits for that one.
    if (stopHoldsToken_) giveTokenBackLocked();
    stopHoldsToken_ = false;
}

// ---- switches and release ----

bool PBMultiCHControl::released() const {
    std::lock_guard lock(lock_);
    return released_;
}

void PBMultiCHControl::switchPBMultiCH(const std::optional<std::string>& channels, const std::string& current) {
    if (released()) return;
    countNewJob(this);
    const std::string list = channels ? *channels : current;
    queue(this, [this, list] {
        PBMultiCHPlayer* player = player_.load();
        if (player && !list.empty()) {
            const int ch = audioChIndex_.load();
            const bool audioFollows =
                pbPlayedChannels(list).size() == 1 && host_.isRTSPPlayback() && singleChannelGrid_.load() && ch != 0;
            const int audio = audioFollows ? ch : (bMuteAudioWithDelAction_.load() ? -1 : 0);
            currSelectedVideoCH_.store(uint32_t(std::max(0, player->switchChannel(list, audio))));
            bMuteAudioWithDelAction_.store(false);
        }
        jobEnded();
    });
}

void PBMultiCHControl::switchAudioCH(int ch) {
    if (!host_.isDvr() || released()) return;
    countNewJob(&audioTarget_);
    queue(&audioTarget_, [this, ch] {
        if (PBMultiCHPlayer* player = player_.load()) player->switchAudioChannel(ch);
        jobEnded();
    });
}

void PBMultiCHControl::downloadPBMultiCH(const std::string& channels, std::time_t start, std::time_t end,
                                         std::function<void(bool ok, int code)> opened) {
    if (released()) return;
    countNewJob(this);
    queue(this, [this, channels, start, end, opened = std::move(opened)] {
        bool ok = false;
        int code = 0;
        if (PBMultiCHPlayer* player = player_.load(); player && !channels.empty()) {
            // An RTSP session downloads the range itself and returns to playing afterwards.
            if (!host_.isRTSPPlayback()) player->deallocPlayBack();
            ok = player->initPlayBackMultiCH(channels, start, end, 2);
            code = player->errCode();
        }
        vm_log("PBMultiCHControl: download %s opened %d (%d)\n", channels.c_str(), int(ok), code);
        jobEnded();
        kit::RunLoop::main().post([opened, ok, code] { opened(ok, code); });
    });
}

void PBMultiCHControl::resumeOriginalChAudio() {
    if (const int ch = audioChIndex_.load()) switchAudioCH(ch);
}

void PBMultiCHControl::releasePBMultiCHProc() {
    {
        std::lock_guard lock(lock_);
        if (released_) return;
        released_ = true;
    }
    countNewJob(this);
    queue(this, [this] {
        if (PBMultiCHPlayer* player = player_.load()) player->deallocPlayBack();
        // Counted until the main thread has taken the news: nothing reaches a freed control.
        kit::RunLoop::main().post([this] {
            jobEnded();
            maybeReleased();
        });
    });
}
