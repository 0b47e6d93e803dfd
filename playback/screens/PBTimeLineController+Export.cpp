// The clip download of the timeline screen: the handles' range (or the manual dialog's) is
// fetched as a download session into the file the host names, reported as it progresses, handed
// to the play view for converting, and removed with its sibling files when cancelled.
#include "kit/Inputs.h"
#include "kit/OperationQueue.h"
#include "kit/RunLoop.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBClipExport.h"
#include "playback/screens/PBPlayControllers.h"
#include "playback/screens/PBTimeLineController.h"

namespace screens {

namespace {

// Carries a clip download from its start to its conversion or its removal. The start settles the
// range, asks the host for a file path, takes touches from the strip and the channel switch, and
// opens the session on control_, which answers through downloadOpened. A failed open and a cancel
// both pass through downloadEnded, which gives the controls back. The path stays in the shared
// UtilityPB object, where the later removal finds it. When the file is complete, didDownloadFile
// sets bTranscodeProc_ and hands the work to the play view.
PBTimelineSearchDelegate* hostDelegate() { return UtilityPB::exists() ? UtilityPB::shared().delegate : nullptr; }

// Fractions of a second are dropped: 12.9 becomes 12. The session's range is cut the same way, so
// the host's path and the fetched clip speak of the same seconds.
std::chrono::system_clock::time_point date(double seconds) {
    return std::chrono::system_clock::from_time_t(std::time_t(seconds));
}

}  // namespace

// False means that no session was opened and no control was locked; the dialog's click handler
// then closes the progress alert it has already shown.
bool PBTimeLineController::startPBMultiCHDownload(const std::optional<std::string>& rangeText) {
    PBTimelineSearchDataSource* host = UtilityPB::exists() ? UtilityPB::shared().datasource : nullptr;
    if (!host) return false;
    bTranscodeProc_ = false;
    PBClipRange range{headEdit_, tailEdit_};
    if (rangeText) {
        const PBManualRange manual = pbManualDownloadRange(*rangeText, range);
        range = manual.range;
        // Each end has its own flag: an end the text did not give leaves its stored value as it
        // was.
        if (manual.headFromText) headDL_ = range.head;
        if (manual.tailFromText) tailDL_ = range.tail;
    }
    const uint32_t channel = control_->currSelectedVideoCH();
    const std::optional<std::string> path = host->downloadFilePathForPBTimelineSearch(
        UtilityPB::shared().pbTimelineSearch, date(range.head), date(range.tail), int(channel));
    // Left before the controls are locked, so there is nothing to undo.
    if (!path) return false;
    if (playView_) {
        playView_->switchCancelBtnItem();
        playView_->enablePBDownloadState(true);
    }
    enableTimeLineView(false);
    channelSwitchEnabled(false);
    if (PBTimelineSearchDelegate* delegate = hostDelegate())
        delegate->willDownloadFileForPBTimelineSearch(UtilityPB::shared().pbTimelineSearch);
    UtilityPB::shared().downloadFilePath = *path;
    isDownloading_ = true;
    std::weak_ptr<PBTimeLineController> weak = self_;
    control_->downloadPBMultiCH(pbDownloadChannelString(channel, chStrValOpt_), std::time_t(range.head),
                                std::time_t(range.tail), [weak](bool ok, int code) {
                                    if (auto self = weak.lock()) self->downloadOpened(ok, code);
                                });
    return true;
}

// Success ends only the waiting view; the controls stay locked while the data comes in.
void PBTimeLineController::downloadOpened(bool ok, int code) {
    stopPBWaitingView();
    if (ok) return;
    // The session did not open: the play controller cancels, then the error shows.
    if (playController_) playController_->btnCancel();
    // The controls come back in the same delayed step that shows the error, 300 ms after the
    // cancel.
    afterDelay(windTimer_, std::chrono::milliseconds(300), [code](PBTimeLineController& c) {
        c.downloadEnded();
        c.downloadFailed_ = true;
        c.hideDownloadAlertViewAndShowErrAlert(code);
    });
}

void PBTimeLineController::hideDownloadAlertView() {
    // The progress alert is kept between exports, so its alpha, not its existence, tells whether
    // it is on screen.
    if (transcodeProgressAlertView_ && transcodeProgressAlertView_->alpha() > 0)
        transcodeProgressAlertView_->dismissWithClickedButtonIndex(0, true);
}

void PBTimeLineController::hideDownloadAlertViewAndShowErrAlert(int code) {
    // Read before the dismissal, which may change the alpha this depends on.
    const bool wasShown = transcodeProgressAlertView_ && transcodeProgressAlertView_->alpha() > 0;
    hideDownloadAlertView();
    if (!playView_ || !isShowTimeLineController_) return;
    // The error waits for the progress alert to have gone.
    if (wasShown) {
        playView_->errCodeDelayShow(code);
    } else {
        playView_->errCodeProcShow(code);
    }
}

void PBTimeLineController::downloadEnded() {
    isDownloading_ = false;
    if (playView_) playView_->disablePBDownloadState(true);
    enableTimeLineView(true);
    channelSwitchEnabled(true);
}

// Stops the session but leaves the file; cancelDownload adds the removal.
void PBTimeLineController::stopPBMultiCHDownload() {
    downloadEnded();
    control_->stopPBMultiCH();
}

void PBTimeLineController::removePBMultiCHDownloadFile() {
    if (!UtilityPB::exists() || UtilityPB::shared().downloadFilePath.empty()) return;
    // A copy, since the next export may replace the shared path before the queued removal runs.
    const std::filesystem::path path = UtilityPB::shared().downloadFilePath;
    ++removalsRunning_;
    std::weak_ptr<PBTimeLineController> weak = self_;
    pbHighPriorityQueue().addOperation([path, weak] {
        pbRemoveDownloadFiles(path);
        kit::RunLoop::main().post([weak] {
            // The count goes down on the main run loop, and only if the controller still lives;
            // the host is told of the cancel either way.
            if (auto self = weak.lock()) --self->removalsRunning_;
            if (PBTimelineSearchDelegate* delegate = hostDelegate())
                delegate->cancelDownloadFileForPBTimelineSearch(UtilityPB::shared().pbTimelineSearch);
        });
    });
}

// The progress alert's cancel: the download stops and leaves nothing behind.
void PBTimeLineController::cancelDownload() {
    // The session is told to stop before the removal is queued, so that it is not left writing to
    // a file being deleted.
    stopPBMultiCHDownload();
    removePBMultiCHDownloadFile();
}

void PBTimeLineController::handleAppResignActive() {
    // Only alerts fully shown: one fading in or out has no cancel to press yet, or no more.
    for (const std::shared_ptr<CommonAlertView>& alert : {transcodeAlertView_, transcodeProgressAlertView_})
        if (alert && alert->alpha() >= 0.99) alert->btnCancelDown();
}

void PBTimeLineController::didDownloadFile() {
    // From here the progress alert's cancel means stopping the conversion, no longer the download.
    bTranscodeProc_ = true;
    if (transcodeProgressAlertView_)
        transcodeProgressAlertView_->setTitleText(pbHostText(kPBAlertTranscoding).value_or("Transcoding"), {300, 40});
    if (transcodeProgressView_) transcodeProgressView_->setProgress(0);
    if (playView_) playView_->startTranscode();
}

void PBTimeLineController::updateDownloadProgress(int percent) {
    // A percentage that gives no progress value leaves the bar where it was.
    if (const std::optional<float> p = pbDownloadProgress(percent); p && transcodeProgressView_)
        transcodeProgressView_->setProgress(*p);
}

void PBTimeLineController::enableTimeLineView(bool on) {
    if (timelineBKView_) timelineBKView_->setUserInteractionEnabled(on);
    isDisableTimeLineView_ = !on;
}

}  // namespace screens
