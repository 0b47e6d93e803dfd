// The live view's side of its panels: the lines it fills in them.
#include "live/controls/InformationPanelView.h"
#include "live/view/VideoViewController.h"

void VideoViewController::updateNATTInfo(const std::shared_ptr<MultiSubItem>& subItem) {
    if (subItem) return;  // the tablet's tiles and multi-device sub items: not shown on the phone
    auto entry = liveCurAddrItem();
    if (!entry) return;
    livecontrols::InfoEntry kind;
    kind.deviceKind = entry->deviceKind;
    kind.connectMethod = entry->connectMethod;
    kind.nattUsingMethod = entry->nattUsingMethod;
    kind.shareTime = static_cast<int>(entry->shareTime);
    const uint64_t current = host_->currentRemainingTime();
    // The holder's "no relay time" is 0 or -1 as the library writes it into the unsigned field.
    const int64_t reported = current == UINT64_MAX ? -1 : static_cast<int64_t>(current);
    const auto text = livecontrols::infoRemainingText(kind, reported, host_->displayRemainingTime());
    if (!text) return;
    nattInfoText = *text;
    if (infoPanel) infoPanel->setRowValue(1, nattInfoText);
}
