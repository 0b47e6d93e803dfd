// The tablet live view's side of its tiles: the tile registry by login channel, the tablet
// answers of the video area's questions, the tiles' login and relogin.
#include "live/view/MyPadVideoView.h"
#include "live/view/VideoViewController.h"

app::LiveCHRef VideoViewController::liveRecord(int loginCH) {
    if (loginCH < 1 || loginCH > app::kLiveInfoRecords) return {};
    return liveInfoRecord(loginCH);
}

bool VideoViewController::getTitleShowFlag() const {
    auto* w = wall();
    return w ? w->getTitleShowFlag() : true;
}

int VideoViewController::getCurrLevel() const {
    auto* w = wall();
    return w ? w->getCurrLevel() : 0;
}

std::shared_ptr<decode::PadTileLink> VideoViewController::getSingleView() const {
    auto* w = wall();
    return w ? w->getSingleView() : nullptr;
}

bool VideoViewController::getRatioStatus() const {
    auto* w = wall();
    return w && w->getRatioStatus();
}

std::shared_ptr<decode::PadTileLink> VideoViewController::getAudioView() const {
    auto* w = wall();
    return w ? w->getAudioView() : nullptr;
}

void VideoViewController::setAudioView(std::shared_ptr<decode::PadTileLink> tile) {
    if (auto* w = wall()) w->setAudioView(std::dynamic_pointer_cast<MyPadVideoView>(tile));
}
