// The tablet live view's answers to its tiles' device data and touches.
#include <cstring>

#include "app/AddrItem.h"
#include "live/controls/InformationPanelView.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"

void VideoViewController::padAudioCHCommand(const MyPadVideoView& tile, int channel, bool /*lockFlag*/) {
    auto item = tile.pCurItem();
    if (!item || channel == item->audioActiveCH) return;
    // The tile's own flag holds the stream's channel reports off, not the phone's.
    if (item->webServerID == 98 || item->bHybridDVR)
        if (auto* w = wall())
            if (auto shared = w->getPadValidView(item->loginCH); shared.get() == &tile) holdTileAudioCHStatus(shared);
    liveview::sendParameters(calls_, item->loginCH, {{"audio_ch", std::to_string(channel)}});
    item->audioActiveCH = uint8_t(channel);
    sessionHost().updateAudioDB(item, 10);
}

void VideoViewController::padDeviceDataApplied(const MyPadVideoView& tile) {
    auto item = tile.pCurItem();
    if (!item) return;
    if (infoPanel && bInfoPanelShow()) {
        std::string firmware;
        if (auto record = liveRecord(item->loginCH))
            firmware.assign(record->firmwareVersion, strnlen(record->firmwareVersion, sizeof record->firmwareVersion));
        infoPanel->updateFMVersion(firmware);
    }
    if (getSecondPanel() == 4)
        if (auto bar = ptzBar()) bar->UpdateButtonPosition();
}
