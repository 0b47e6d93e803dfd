/*
 * Runs the range screen around one playback session: opens it, restarts it on another channel or
 * time, turns its reports into range, needle and picture, and tears it down. A restart does its
 * slow work on the high-priority queue and sends view changes to the main loop, where posted
 * blocks check a weak token before touching the view. Once isRelease_ is set, late session reports
 * and errors are ignored. Teardown stops the sources of work first, then waits for the queues, and
 * lets the temporary folders go last.
 */
#include "playback/screens/PBEditPlayView.h"

#include <cmath>
#include <cstdio>
#include <thread>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Window.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/engine/objects/PlayBack.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBEditPlayFiles.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "playback/screens/PlayRange.h"

namespace fs = std::filesystem;

namespace screens {

namespace {

// Null when the library object does not exist, so asking never brings it into being; callers must
// test the answer.
UtilityPB* library() { return UtilityPB::exists() ? &UtilityPB::shared() : nullptr; }
bool isPad() { return library() && library()->isPad; }

// "y/m/d h:m:s" as UTC seconds; none for fewer than six fields.
std::optional<double> parseUTC(const std::string& text) {
    const PlayRange r = playRangeFromStartText(std::string_view(text), 0);
    if (!r.valid()) return std::nullopt;
    return r.start;
}

kit::View* rootView() {
    const auto& windows = kit::Window::allWindows();
    if (windows.empty() || !windows.front()->rootViewController()) return nullptr;
    return windows.front()->rootViewController()->view().get();
}

// Touches and rotation are locked together while a restart replaces the session. Each part is
// skipped when its object is missing.
void lockInterface(bool locked) {
    if (kit::View* root = rootView()) root->setUserInteractionEnabled(!locked);
    if (auto* pb = library(); pb && pb->pbTimelineSearch) pb->pbTimelineSearch->viewAutoRotation = !locked;
}

}  // namespace

fs::path PBEditPlayView::documents() { return PBTimeLinePlayView::transcodeDir().parent_path(); }

PBEditPlayView::PBEditPlayView(const kit::Rect& frame, PBPlayController* parent) : PBPlayViewBase(frame, parent) {
    // Both callbacks hold a bare this, which is why the destructor and preRelease cancel the
    // switch.
    channelSwitch_ = std::make_unique<PBChannelSwitch>(
        [this](int channel) { restartPlaybackWithChannel(channel); },
        [this](bool locked) {
            if (timelineBackground_) timelineBackground_->setUserInteractionEnabled(!locked);
        });
}

PBEditPlayView::~PBEditPlayView() {
    *alive_ = false;
    detachPicker();
    channelSwitch_->cancel();
    stopDisplayLink();
    ctrlQueue_.cancelAllOperations();
    // Queued work may use this view, so its members must outlive it. The wait is bounded so that a
    // stuck operation cannot block the destruction for ever.
    ctrlQueue_.waitUntilAllOperationsAreFinished(std::chrono::seconds(PlayBack::kReleaseBoundSeconds));
    thumbQueue_.cancelAllOperations();
    thumbQueue_.waitUntilAllOperationsAreFinished(std::chrono::seconds(PlayBack::kReleaseBoundSeconds));
    if (progressAlertView) progressAlertView->dismissWithClickedButtonIndex(0, false);
    transcoding_ = false;
    // Queued after the view's own queues have been waited for, so thumbnail work does not write
    // into a folder being removed. The removal runs on the shared queue and needs nothing of this
    // view.
    PBEditPlayFiles::shared().clearTemporaryDirectories(documents());
    vm_log("PBEditPlayView dealloc\n");
}

// ---------------------------------------------------------------------------------------------
// Building.

void PBEditPlayView::initSubViews() {
    // A second call does nothing once the band exists, so the subviews are not built twice.
    if (band_) return;
    buildControls();
    PBPlayViewBase::initSubViews();
    setBorder(0, kit::Color::clear());
    if (ctrlView) ctrlView->setAlpha(0);
    // The range screen's own band carries the transport; the base's bars stay out of sight.
    if (playToolbar) playToolbar->setHidden(true);
    if (ctrlToolbar) ctrlToolbar->setHidden(true);
    defaultTimeIntervals();
    initTimelineViews();
    initSnapshotViews();
    initScreenButtons();
    // The transport stays disabled until a session is being opened.
    enableCtrlItemsRange(false);
    if (stateImageView) stateImageView->setHidden(true);
    reloadBK_ = kit::make<ReloadBKView>(bounds(), this);
    reloadBK_->setAlpha(0);
    reloadBK_->setBackgroundColor(kit::Color::clear());
    addSubview(reloadBK_);
    // The overlay waits transparent at the back; showReloadBKView raises it when it is needed.
    sendSubviewToBack(reloadBK_.get());
    vm_log("PBEditPlayView initSubViews: displayThread start\n");
    // Made once and kept across restarts; a restart stops the display link but not the thread.
    if (!displayThread_) displayThread_ = std::make_unique<PBDisplayThread>();
}

void PBEditPlayView::setPbDLEndTime(const std::string& t) {
    std::lock_guard lock(textMutex_);
    pbDLEndTime_ = t;
}

std::optional<std::string> PBEditPlayView::pbDLEndTime() const {
    // Returned as a copy made under the lock, so another thread may replace the text meanwhile.
    std::lock_guard lock(textMutex_);
    return pbDLEndTime_;
}

std::optional<double> PBEditPlayView::pbDownloadProgress() const {
    if (!pbDownloadPos) return std::nullopt;
    return pbDownloadPos->progress();
}

void PBEditPlayView::layoutSubviews() {
    PBPlayViewBase::layoutSubviews();
    updateLayoutSubviews();
}

// ---------------------------------------------------------------------------------------------
// The session.

bool PBEditPlayView::initPlayBackWithDeviceInfo(DeviceInfo& device, int channel, std::time_t start, std::time_t end,
                                                const PBHWDecodingParams* hw) {
    // An open session counts as success and the arguments are ignored. To change channel or time
    // the old session must first be taken down, as restartPlaybackWithChannel does.
    if (playBack_) return true;
    if (isRelease_) return false;
    setTargetDevice(device);
    playbackCH_ = channel;
    chStrVal = std::to_string(channel);
    startPBTime_ = start;
    endPBTime_ = end;
    if (hw) hw_ = *hw;
    // Entries left by an earlier session would otherwise be drawn over the new one's strip.
    displayQueue_.clear();
    vm_log("PBEditPlayView: initPlayBackWithDeviceInfo(snapshotDisplayLink addToRunLoop): displayThread.run = %d\n",
           displayThread_ ? 1 : 0);
    std::weak_ptr<bool> alive = alive_;
    // This method also runs on the restart queue, so view changes are posted. The link checks for
    // release again, since the view may have been released before the block runs.
    kit::RunLoop::main().post([this, alive] {
        if (!alive.expired() && !isRelease_) startDisplayLink();
    });
    PBDictionary thumbnails{
        {"Thumbnail_Output_File_Path", PBEditPlayFiles::thumbnailDir(documents()).string()},
        {"Thumbnail_CH", std::to_string(channel)},
        {"Thumbnail_INTERVAL", "1.0"},
        {"Thumbnail_WIDTH", std::to_string(int(3 * kThumbWidth))},
        {"Thumbnail_HEIGHT", std::to_string(int(3 * kThumbHeight))},
        {"Thumbnail_Keep_Aspect_Ratio", "0"},
    };
    // An earlier view's removal may still be queued. Creating the folder before it has run would
    // let it delete the new session's thumbnails.
    PBEditPlayFiles::shared().waitClearTemporaryDirectories();
    std::error_code ec;
    fs::create_directories(PBEditPlayFiles::thumbnailDir(documents()), ec);
    // Read from the library for the first session only; a restart keeps the resolution already
    // held.
    if (!isInitPBRecordResolution_) {
        pbRecordResolution_ = pbLibraryValues().downloadResolutionIndex;
        isInitPBRecordResolution_ = true;
    }
    kit::RunLoop::main().post([this, alive] {
        if (!alive.expired()) enableCtrlItemsRange(true);
    });
    auto session = PlayBack::initWithDeviceInfo(&device, channel, start, end, this, thumbnails, hw);
    if (!session) {
        // errCodeProc picks the text from the error code. For a notification the controls and
        // timeline are left as they are, because the reload overlay is shown instead.
        kit::RunLoop::main().post([this, alive] {
            if (alive.expired()) return;
            errCodeProc();
            if (!isPushNotify) {
                enableCtrlItemsRange(false);
                if (timelineBackground_) timelineBackground_->setUserInteractionEnabled(false);
            }
        });
        return false;
    }
    // Read here, before the session is handed to the main loop, and carried along in the block.
    const bool audio = session->getAudioOnState();
    // The view is kept until its session is either shown or marked released: the session's
    // messages already on the main loop reach the view until then.
    kit::RunLoop::main().post([this, alive, keep = weak_from_this().lock(), session, audio,
                               shown = pbSharedDeviceInfo(device)] {
        if (alive.expired() || isRelease_) {
            // Released while it opened: stopped off the main thread, as every session.
            session->setIsRelease(true);
            // The release mark is set first, then the blocking stop goes to the queue.
            pbHighPriorityQueue().addOperation([session] { session->preRelease(); });
            return;
        }
        startSession(session);
        shownDevice_ = shown;
        pbDeviceInfo = shown.get();
        rebuildChannelPicker();
        isMultiCH = false;
        isAudioOn_ = audio;
        if (editBtn_) {
            // Editing waits for the whole recording; finishDownload brings the button back.
            editBtn_->setEnabled(false);
            editBtn_->setHidden(true);
        }
        if (audioBtn) audioBtn->setHidden(true);
        if (fileActionBtn) {
            fileActionBtn->setHidden(false);
            fileActionBtn->setEnabled(!isPushNotify);
        }
    });
    return true;
}

std::shared_ptr<DeviceInfo> PBEditPlayView::targetDevice() const {
    // The answer is a shared copy, so the device stays alive for the caller even if a restart
    // replaces it.
    std::lock_guard lock(deviceMutex_);
    return targetDevice_;
}

void PBEditPlayView::setTargetDevice(DeviceInfo& device) {
    // Looked up before the lock is taken, which keeps the locked part to a single move.
    auto shared = pbSharedDeviceInfo(device);
    std::lock_guard lock(deviceMutex_);
    targetDevice_ = std::move(shared);
}

void PBEditPlayView::restartPlaybackWithDeviceInfo(DeviceInfo& device, int channel, double start, double end) {
    // A negative time leaves the running session untouched.
    if (start < 0 || end < 0) return;
    setTargetDevice(device);
    startPBTime_ = std::time_t(start);
    endPBTime_ = std::time_t(end);
    isPushHQ = false;
    restartPlaybackWithChannel(channel);
}

void PBEditPlayView::restartPlaybackWithChannel(int channel) {
    if (!targetDevice() || isRelease_) {
        // No restart will follow, so touches are given back and the reload flag is cleared here
        // instead of at the end of the job.
        if (kit::View* root = rootView()) root->setUserInteractionEnabled(true);
        isReloadAction = false;
        return;
    }
    showReloadBKView(false, false);
    if (timelineBackground_) timelineBackground_->setUserInteractionEnabled(false);
    lockInterface(true);
    std::weak_ptr<bool> alive = alive_;
    // The job holds the view weakly while queued and strongly once it runs, so a waiting restart
    // does not keep a closed screen alive.
    std::weak_ptr<kit::View> weakView = weak_from_this();
    pbHighPriorityQueue().addOperation([this, alive, weakView, channel] {
        auto self = weakView.lock();
        if (!self || alive.expired()) return;
        playbackCH_ = channel;
        if (isRelease_) {
            kit::RunLoop::main().post([this, alive, keep = std::move(self)] {
                if (!alive.expired()) isReloadAction = false;
                // Outside the token test: the interface belongs to the whole window and must be
                // unlocked even when this view is gone.
                lockInterface(false);
            });
            return;
        }
        // The link stops before its session is taken down. The job waits for the main loop here,
        // so it must not itself run on the main thread.
        kit::RunLoop::main().postAndWait([this] {
            stopDisplayLink();
            deallocPlayBack();
        });
        // The pause is spent on this queue, leaving the main loop free to finish what the old
        // session posted.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kit::RunLoop::main().postAndWait([this] {
            resetSubViews();
            if (editView_) {
                editView_->resetDefaultTimeParams();
                editView_->clearBarRects();
            }
            defaultTimeIntervals();
            // Zero counts as a known start, where -1 would make the range refuse a length.
            range_.setStart(0);
            updateTimeRangeThread();
        });
        if (auto* pb = library(); pb && pb->pbTimelineSearch && pb->pbTimelineSearch->pbType() == 3)
            kit::RunLoop::main().postAndWait([this] { initPBFileActionForPushNotifyWithUUID(); });
        bool ok = false;
        // Without both times and a device nothing is opened and ok stays false, which the last
        // block turns into disabled controls.
        if (auto device = targetDevice(); startPBTime_ && endPBTime_ && device)
            ok = initPlayBackWithDeviceInfo(*device, playbackCH_, *startPBTime_, *endPBTime_, hw_ ? &*hw_ : nullptr);
        isReloadAction = false;
        // The job's share of the view goes on the main loop: the view never ends on this queue.
        kit::RunLoop::main().post([this, alive, ok, keep = std::move(self)] {
            // Unlocked before the token test for the same reason as above; the controls then
            // follow the result of the opening.
            lockInterface(false);
            if (alive.expired()) return;
            enableCtrlItemsRange(ok);
            if (editBtn_) {
                editBtn_->setEnabled(false);
                editBtn_->setHidden(true);
            }
            needLaunchTimeLineView = isPad();
            if (ok && timelineBackground_) timelineBackground_->setUserInteractionEnabled(true);
        });
    });
}

void PBEditPlayView::reload() {
    // Outside a notification's playback the button simply plays or pauses; the session is kept.
    if (!isPushNotify) {
        btnPlayPause(PBSender::None);
        return;
    }
    isReloadAction = true;
    restartPlaybackWithChannel(getCHNum(0));
}

void PBEditPlayView::addChannel(const std::optional<std::string>& channels) {
    // Opening a session writes its channel into chStrVal, so asking for "3" while channel 3 plays
    // toggles play instead of reopening it.
    if (!channels || *channels == chStrVal) {
        btnPlayPause(PBSender::None);
        return;
    }
    chStrVal = *channels;
    restartPlaybackWithChannel(pbFirstChannel(*channels));
}

void PBEditPlayView::preRelease() {
    auto mark = [this] {
        if (scroll_) scroll_->setDelegate({});
        // Set on the main thread, before the waits below, so that reports arriving during them are
        // ignored.
        isRelease_ = true;
        channelSwitch_->cancel();
        detachPicker();
        stopDisplayLink();
    };
    if (kit::RunLoop::main().isCurrent()) mark();
    else kit::RunLoop::main().postAndWait(mark);
    if (editView_) editView_->preRelease();
    ctrlQueue_.cancelAllOperations();
    // Control work may be using the session, so it is waited for before the session is taken away.
    ctrlQueue_.waitUntilAllOperationsAreFinished(std::chrono::seconds(PlayBack::kReleaseBoundSeconds));
    // The session is stopped off the main thread; the view is only read here.
    std::shared_ptr<PlayBack> session;
    // The pointer is moved out on the main thread, where the other methods read it; from then on
    // they find no session. The stop itself runs on the caller's thread.
    auto take = [this, &session] { session = std::move(playBack_); };
    if (kit::RunLoop::main().isCurrent()) take();
    else kit::RunLoop::main().postAndWait(take);
    if (session) session->preRelease();
    thumbQueue_.cancelAllOperations();
    thumbQueue_.waitUntilAllOperationsAreFinished(std::chrono::seconds(PlayBack::kReleaseBoundSeconds));
    // Last, after the link was stopped in mark: the reset joins the thread.
    displayThread_.reset();
    vm_log("PBEditPlayView deallocPlayBack\n");
}

// ---------------------------------------------------------------------------------------------
// Following the session.

void PBEditPlayView::updatePBPlayView(const PBPlayUpdate& update) {
    if (isRelease_ || !selectedDate_ || !scroll_ || !editView_) return;
    const auto t = parseUTC(update.date);
    if (!t) return;
    // Having no session counts as normal speed.
    const bool normalSpeed = !playBack_ || (playBack_->forwardSpeed() == 0 && playBack_->rewindSpeed() == 0);
    // In normal play a picture older than the needle is a leftover: with the needle at 1000, one
    // of 998 is dropped. When paused or at a fast speed it passes, since rewinding goes back in
    // time.
    if (isPlay && normalSpeed && *t < *selectedDate_) return;
    if (isShowCtrlViews && stateImageView) stateImageView->setHidden(false);
    showReloadBKView(isPlayEnd, false);
    // The picture goes to the channel picker, not onto the view itself.
    PBPlayUpdate rest = update;
    // The base gets the date and state without the picture, which would otherwise be drawn on the
    // view too.
    rest.image.reset();
    PBPlayViewBase::updatePBPlayView(rest);
    if (update.image) setPicture(*update.image);
    // A picture means the play goes on: the needle follows it even when the engine reported the
    // end of the download (its end state) early.
    if (!scrolling_ && !touchedHead_ && !touchedTail_) {
        scrollTimelineTo(*t);
        selectedDate_ = *t;
    }
    // The delegate hears of the first picture just once while this flag stays set.
    if (!isAvailablePBFile_) {
        isAvailablePBFile_ = true;
        vm_log("PBEditPlayView: first picture %s\n", update.date.c_str());
        if (auto* pb = library(); pb && pb->delegate) pb->delegate->availablePBFileForPBTimelineSearch(pb->pbTimelineSearch);
    }
}

void PBEditPlayView::updateDownloadPos(int percent) {
    if (isRelease_) return;
    PBPlayViewBase::updateDownloadPos(percent);
}

void PBEditPlayView::setPlayEndStateWithSliderMaxPos() {
    // An end reported before the session has finished downloading is ignored; without a session it
    // is accepted.
    if (isRelease_ || (playBack_ && !playBack_->downloadEndState())) return;
    PBPlayViewBase::setPlayEndStateWithSliderMaxPos();
    // An unknown end is -1, and the needle then stays where it is.
    if (range_.end() >= 0) scrollTimelineTo(range_.end());
    showReloadBKView(true, true);
}

void PBEditPlayView::setPlayStateImages() {
    PBPlayViewBase::setPlayStateImages();
    if (!playpauseBtn) return;
    if (!isPlayEnd) playpauseBtn->setImage(getPlayImageWithStatus(isPlay));
    else if (checkPlaybackEnd()) playpauseBtn->setImage(getPlayImageWithStatus(false));
}

void PBEditPlayView::setBKPlaybackInfoTimeText(const std::optional<std::string>& text) {
    // The text is kept even for a released view; the range and needle follow only while the view
    // is in use and the text can be read.
    setBKPlaybackInfoTime(text);
    if (!text || isRelease_) return;
    const auto t = range_.setInfoTime(*text);
    if (!t) return;
    // The session's first picture follows at once: the needle must know its time by then.
    if (kit::RunLoop::main().isCurrent()) {
        updateSelectedDate(*t);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    kit::RunLoop::main().post([this, alive, t] {
        if (!alive.expired()) updateSelectedDate(*t);
    });
}

void PBEditPlayView::setEndTimeInterval(const SYSTEMTIMERec& length) {
    if (isRelease_) return;
    // The session's info time (the start) comes just before its first length report.
    if (!infoTimeTaken_)
        if (auto text = getBKPlaybackInfoTime()) {
            infoTimeTaken_ = true;
            setBKPlaybackInfoTimeText(text);
        }
    // Later lengths answer false, so repeated reports do not redraw the timeline.
    if (range_.setLength(&length)) updateTimeRangeThread();
}

void PBEditPlayView::updatePBValidTimes(const std::vector<int64_t>& startAndEnd) {
    if (isRelease_) return;
    std::vector<double> values(startAndEnd.begin(), startAndEnd.end());
    if (!range_.addValidTimes(values)) return;
    // Redrawing during a scroll would move the timeline under the finger, so the change is only
    // noted.
    if (scrolling_) isUpdateTimeRangeThread_ = true;
    else updateTimeRangeThread();
}

void PBEditPlayView::supportEdit(bool on) {
    if (isRelease_) return;
    supportEdit_ = on;
    // Alpha is used apart from hidden and enabled, so a device without editing shows no button
    // even after finishDownload unhides it.
    if (editBtn_) editBtn_->setAlpha(on ? 1 : 0);
}

void PBEditPlayView::finishDownload() {
    if (isRelease_ || !editBtn_) return;
    vm_log("PBEditPlayView finishDownload\n");
    editBtn_->setHidden(isSnapshotMode_);
    editBtn_->setEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Background and foreground.

void PBEditPlayView::pausePlayback() {
    // Saved before anything below changes it; resumePlayback decides by this and the two speeds.
    isBKPlay_ = isPlay;
    if (!isPlayEnd) {
        const int forward = playBack_ ? playBack_->forwardSpeed() : 0;
        const int rewind = playBack_ ? playBack_->rewindSpeed() : 0;
        bkForwardSpeed_ = forward;
        bkRewindSpeed_ = rewind;
        // Both speeds are already saved when resetSpeed runs, so the fast play can be taken up
        // again later.
        if (playBack_ && (forward || rewind)) {
            isPlay = !isPlay;
            playBack_->resetSpeed();
            PBPlayViewBase::btnPlayPause(PBSender::None);
        } else {
            PBPlayViewBase::pausePlayback();
        }
    }
    // Thumbnails pause even when the play has ended, as they load independently of it.
    if (playBack_) playBack_->pauseThumbnail();
}

void PBEditPlayView::resumePlayback() {
    // Nothing restarts at the end of the play or in edit mode, though thumbnails still resume
    // below.
    if (!isPlayEnd && !isEditMode_ && (isBKPlay_ || bkForwardSpeed_ || bkRewindSpeed_)) {
        if (bkForwardSpeed_) {
            // Play is started first and the saved speed applied on top; forward is tried before
            // rewind.
            PBPlayViewBase::btnPlayPause(PBSender::None);
            forwardWithSpeed(bkForwardSpeed_);
        } else if (bkRewindSpeed_) {
            PBPlayViewBase::btnPlayPause(PBSender::None);
            rewindWithSpeed(bkRewindSpeed_);
        } else {
            PBPlayViewBase::resumePlayback();
        }
    }
    if (playBack_) playBack_->resumeThumbnail();
}

// ---------------------------------------------------------------------------------------------
// Errors.

void PBEditPlayView::removeFailedDownload() {
    auto* pb = library();
    if (!pb || pb->downloadFilePath.empty()) return;
    // Only this session's partial download: a received recording (type 2) is the user's file.
    if (pb->pbTimelineSearch && pb->pbTimelineSearch->pbType() == 2) return;
    // Copied now, because the library's path may name another download by the time the queued
    // removal runs.
    const fs::path path = pb->downloadFilePath;
    pbHighPriorityQueue().addOperation([path] {
        std::error_code ec;
        // A folder or a missing file is left alone, and a failed removal is not reported.
        if (fs::is_regular_file(path, ec)) fs::remove(path, ec);
    });
}

void PBEditPlayView::errCodeProc() {
    if (isRelease_) return;
    int text = kPBAlertDownloadFailed;
    switch (errCode()) {
    // Codes without a case here keep the general download failure text.
    case -17: case -16: text = kPBAlertNoRecord; break;
    case -15: text = kPBAlertServerBusy; break;
    case -9: text = kPBAlertUserLevel; break;
    default: break;
    }
    // With no host text there is no alert, but the partial file is still removed and the reload
    // still offered.
    if (auto shown = pbHostText(text)) {
        std::string ok = library() && !library()->localizedOKString.empty() ? library()->localizedOKString : "OK";
        presentAlert(errAlertView, *shown, ok);
    }
    removeFailedDownload();
    if (isPushNotify) showReloadBKView(true, true);
}

void PBEditPlayView::errRecData() {
    if (isRelease_) return;
    if (auto shown = pbHostText(kPBAlertNoRecord)) {
        std::string ok = library() && !library()->localizedOKString.empty() ? library()->localizedOKString : "OK";
        // Closing this alert also masks the timeline, which errCodeProc does not do.
        presentAlert(errRecDataAlertView, *shown, ok, [this] { showTimelineBackgroundMaskViews(false, true); });
    }
    removeFailedDownload();
    if (isPushNotify) showReloadBKView(true, true);
}

void PBEditPlayView::errDiskSpaceProc() {
    if (isRelease_) return;
    // Unlike the errors above, this leaves the download in place and offers no reload.
    showRangeError(kPBAlertStorage);
}

void PBEditPlayView::showRangeError(int text) {
    if (auto shown = pbHostText(text)) presentAlert(errAlertView, *shown, pbHostText(kPBAlertOK).value_or("OK"));
}

void PBEditPlayView::errDownloadEnd() {
    if (isRelease_) return;
    showReloadBKView(true, true);
}

void PBEditPlayView::showReloadBKView(bool show, bool animated) {
    if (!reloadBK_) return;
    // Nothing to do when the overlay is already as asked, which spares a repeated animation on
    // every picture.
    if ((show && reloadBK_->alpha() == 1) || (!show && reloadBK_->alpha() == 0)) return;
    // Only a notification's playback offers the reload; elsewhere the overlay stays invisible.
    const double alpha = show && isPushNotify ? 1 : 0;
    if (alpha == 1) bringSubviewToFront(reloadBK_.get());
    if (animated) kit::animate(0.15, [&] { reloadBK_->setAlpha(alpha); });
    else reloadBK_->setAlpha(alpha);
}

void PBEditPlayView::enableCtrlItemsRange(bool on) {
    for (auto* b : {rewindBtn.get(), playpauseBtn.get(), forwardBtn.get(), editBtn_.get(), cutBtn_.get()})
        if (b) b->setEnabled(on);
}

// ---------------------------------------------------------------------------------------------
// Alerts.

bool PBEditPlayView::dismissAlertViews() {
    // A progress alert in full view blocks the call: it answers false and leaves the other alerts
    // up as well. The limit of 0.99 allows for rounding in the alpha, and one still fading does
    // not count.
    if (progressAlertView && progressAlertView->alpha() >= 0.99 && progressAlertView->superview()) return false;
    if (cutAlertView) cutAlertView->dismiss(false);
    cutAlertView.reset();
    dismissErrorAlertViews();
    if (errRecDataAlertView) errRecDataAlertView->dismiss(false);
    errRecDataAlertView.reset();
    return true;
}

void PBEditPlayView::dismissAllAlertViews() {
    if (cutAlertView) cutAlertView->dismiss(false);
    cutAlertView.reset();
    // Here the progress alert goes too, which dismissAlertViews refuses to do.
    if (progressAlertView) progressAlertView->dismissWithClickedButtonIndex(0, false);
    progressAlertView.reset();
    dismissErrorAlertViews();
    if (errRecDataAlertView) errRecDataAlertView->dismiss(false);
    errRecDataAlertView.reset();
}

void PBEditPlayView::beginExternalAlertView() {
    if (cutAlertView) cutAlertView->dismiss(false);
    cutAlertView.reset();
    dismissErrorAlertViews();
    // The progress alert survives another alert but gives up the key window; endExternalAlertView
    // gives it back.
    if (progressAlertView && progressAlertView->superview()) progressAlertView->makeKeyMainWindow();
}

void PBEditPlayView::endExternalAlertView() {
    if (progressAlertView && progressAlertView->superview()) progressAlertView->makeKeyBKWindow();
}

// ---------------------------------------------------------------------------------------------
// Registration.

void pbRegisterRangeScreen() {
    // Touching the shared object early creates its queue before a range view needs it.
    pbScreens().editPlayViewGlobalInit = [] { PBEditPlayFiles::shared(); };
    pbScreens().makeEditPlayController = [](const std::string&, const std::string&, DeviceInfo& device, int type,
                                            void* hw) -> std::shared_ptr<::PBEditPlayController> {
        kit::Rect frame{0, 0, pbLibraryValues().layoutWidth, pbLibraryValues().layoutHeight};
        // The layout size is a fallback; the search screen's container gives the real bounds once
        // its view exists.
        if (auto* pb = library(); pb && pb->pbTimelineSearch)
            if (auto& container = pb->pbTimelineSearch->pbTimelineSearchViewController)
                if (auto v = container->view()) frame = v->bounds();
        auto view = kit::make<PBEditPlayView>(frame);
        view->setAutoresizingMask(kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight);
        // The hw pointer arrives untyped, so callers must pass a PBHWDecodingParams or null.
        return std::make_shared<PBRangePlayController>(view, &device, type,
                                                       static_cast<const PBHWDecodingParams*>(hw));
    };
}

}  // namespace screens
