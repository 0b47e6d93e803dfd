// Stand-ins for what the device data and the touches call of the session and audio parts of
// the tile, until those parts bring their own.
#include "live/view/MyPadVideoView.h"

void MyPadVideoView::hideSubViewsForAnimation(bool) {}
void MyPadVideoView::reLayoutSubViews() {}
void MyPadVideoView::resetIconView(bool) { resetIconView(); }
void MyPadVideoView::createTimer(int) {}
void MyPadVideoView::closeTimer(int) {}
bool MyPadVideoView::logoutValid() const {
    const int status = iViewStatus();
    return status == 2 || status == 3 || status == 6;
}
void MyPadVideoView::switchLogoutMode(bool) {}

std::string MyPadVideoView::getAudioCHStr() const {
    std::lock_guard guard(pendingAudioLock_);
    return pendingAudioCHStr_;
}

void MyPadVideoView::setAudioCHStr(std::string text) {
    std::lock_guard guard(pendingAudioLock_);
    pendingAudioCHStr_ = std::move(text);
}
