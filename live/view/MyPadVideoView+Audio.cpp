// The tile's audio channels and its audio button.
#include "live/view/MyPadVideoView.h"

bool MyPadVideoView::switchAudioSelectMode() { return false; }
void MyPadVideoView::relayGroupAudioPos() {}
