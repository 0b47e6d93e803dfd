// The tile's permission flags from the device data read at login.
#include "live/view/MyPadVideoView.h"

void MyPadVideoView::updateInfoFromCGIData() {}
