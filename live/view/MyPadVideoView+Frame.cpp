// The tile's frame path: decoding at the tile's size into its own channel records.
#include "live/view/MyPadVideoView.h"

void MyPadVideoView::updateLiveImage(const ZKV::_tagZKV_BITSTREAM_PROPERTIES*) {}
void MyPadVideoView::freeBufferForPause(int) {}
void MyPadVideoView::freeLiveResource() {}

kit::Size MyPadVideoView::curSize() const {
    std::lock_guard guard(sizeLock_);
    return curSize_;
}

void MyPadVideoView::setSize(kit::Size size) {
    std::lock_guard guard(sizeLock_);
    curSize_ = size;
}
