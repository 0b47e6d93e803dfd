// What the playback container relays to the timeline screen: the host holding the playback
// while it hands an exported clip on, an interface rotation, and another screen's alert over the
// playback.
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "playback/widgets/ChannelDynamicalView.h"
#include "playback/widgets/CommonAlertView.h"

namespace screens {

void PBTimeLineController::pausePlayback() {
    if (!transport_ || !transport_->hasPlayingSession() || !transport_->isPlaying()) return;
    btnPlayPause(PBPlaySender::None);
    pausedForHost_ = !transport_->isPlaying();
}

void PBTimeLineController::resumePlayback() {
    if (!pausedForHost_) return;
    pausedForHost_ = false;
    if (!transport_ || !transport_->hasPlayingSession() || transport_->isPlaying()) return;
    // The play button in edit mode would start the marked clip afresh: the paused one plays on.
    transport_->togglePlayPause(false);
    if (isEditMode_ && timelineBKView_ && transport_->isPlaying()) timelineBKView_->disableEditViews();
}

void PBTimeLineController::handleRotate(bool after) {
    if (isRTSPPlayback() && channelDynamicalView_) channelDynamicalView_->handleRotate(after);
}

bool PBTimeLineController::dismissAlertViews() {
    if (playView_) playView_->dismissErrorAlertViews();
    UtilityCommon::globalReleaseAlertViews();
    return true;
}

void PBTimeLineController::beginExternalAlertView() {
    dismissAlertViews();
    if (transcodeProgressAlertView_ && transcodeProgressAlertView_->visible())
        transcodeProgressAlertView_->makeKeyMainWindow();
}

void PBTimeLineController::endExternalAlertView() {
    if (transcodeProgressAlertView_ && transcodeProgressAlertView_->visible())
        transcodeProgressAlertView_->makeKeyBKWindow();
}

}  // namespace screens
