// The tile's local recording, per channel.
#include "live/view/MyPadVideoView.h"

void MyPadVideoView::recordFrame(int, const ZKV::_tagZKV_BITSTREAM_PROPERTIES&) {}
bool MyPadVideoView::cantRecord(int) const { return true; }
void MyPadVideoView::stopRecord(int) {}
void MyPadVideoView::stopAllRecord() {}
void MyPadVideoView::cancelAllRecord() {}
