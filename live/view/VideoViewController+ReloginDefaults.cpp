// Stands in for the login outcome and relogin until they are built
// (VideoViewController+Relogin.cpp): the messages do nothing. Compiled only while that file is
// absent.
#include "live/view/VideoViewController.h"

void VideoViewController::handleSuccessLoginMessage(const std::shared_ptr<MultiSubItem>&) {}
void VideoViewController::handleReLoginMessage(const std::shared_ptr<MultiSubItem>&) {}
void VideoViewController::handleAvOptionMessage(const std::shared_ptr<MultiSubItem>&) {}
void VideoViewController::handleOkReloginMessage(const std::shared_ptr<MultiSubItem>&) {}
void VideoViewController::handleFailReloginMessage(const std::shared_ptr<MultiSubItem>&) {}
