// The tile's session: title and icon overlay, view statuses, live-client events, login,
// relogin, logout and timers.
#include "live/view/MyPadVideoView.h"

void MyPadVideoView::setSnapshotFlags() {}
void MyPadVideoView::resetLayout() {}
void MyPadVideoView::doLogoutAction() {}
void MyPadVideoView::handleLoginOK() {}
void MyPadVideoView::handleLoginFail() {}
void MyPadVideoView::updateLiveStatus(int, void*) {}
void MyPadVideoView::resetStatus() {}
void MyPadVideoView::setIconView(uint8_t) {}
void MyPadVideoView::resetIconView() {}
