// The tile's drawing: its pictures, overlays and group icons.
#include "live/view/MyPadVideoView.h"

void MyPadVideoView::resetBmpContext() {}
