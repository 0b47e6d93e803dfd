// Stands in for the video frame callback until it is built (VideoViewController+Frame.cpp):
// a frame is taken under lockThreadSync and dropped. Compiled only while that file is absent.
#include "live/client/frame_record.h"
#include "live/view/VideoViewController.h"

int GetBitstream(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame, void* user_data) {
    auto view = VideoViewController::fromToken(user_data);
    return view && frame ? view->handleVideo(channel, frame, false) : 0;
}

int GetBitstreamForTimeCtrl(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame, void* user_data) {
    auto view = VideoViewController::fromToken(user_data);
    return view && frame ? view->handleVideo(channel, frame, true) : 0;
}

int VideoViewController::handleVideo(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame, bool paced) {
    std::lock_guard sync(lockThreadSync);
    if (!bReadyShow() || bCloseView()) return 0;
    return 0;
}
