// What the session tells the live view about its tiles, handed to the video area.
#include "decode/view/VideoView.h"
#include "live/view/VideoViewController.h"

void VideoViewController::updateMultiSubItemStatus(int index, int status) {
    if (myView) myView->updateMultiSubItemStatus(index, status);
}

void VideoViewController::updateMultiSubItemTitle(int index, const std::string& title) {
    if (myView) myView->updateMultiSubItemTitle(index, title);
}

std::shared_ptr<decode::ScaleImageView> VideoViewController::imgScrollView() const {
    if (!imgScrollView_) {
        imgScrollView_ = kit::make<decode::ScaleImageView>();
        if (myView) imgScrollView_->setDelegate(myView);
    }
    return imgScrollView_;
}
