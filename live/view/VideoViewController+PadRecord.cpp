// The tablet live view's side of its tiles' recordings: finishing a file by its converter slot,
// the shared record count and disk-full flag, the PTZ panel's stream button and the record alert.
#include "live/controls/PTZPanel.h"
#include "live/view/VideoViewController.h"

void VideoViewController::savePadRecordFile(int recSlot) {
    // The tile took the slot out of its record before handing it here, so no frame writes to it
    // any more; the close (and the album) runs on a worker as the phone's does.
    if (recSlot >= 0) closeRecordingFile(recSlot);
}

bool VideoViewController::padPTZPanelOpen() const { return getSecondPanel() == livecontrols::kPanelPTZ; }

void VideoViewController::enablePadPTZStreamButton(bool on) {
    if (auto bar = featureBar()) bar->enableButton(livecontrols::kTagStream, on);
}

void VideoViewController::showPadRecordAlert(const std::string& message) {
    if (!bBaseAlertShow) recordAlerts.push_back(message);
    showBaseAlert(message, nullptr);
}
