/*
 * Keeps one process-wide host in a function-local static and answers the widgets through it. While
 * none is installed, the scroll gate stays closed and the picture lookup gives an empty image.
 */
#include "playback/widgets/WidgetHost.h"

#include "kit/View.h"

namespace {
std::shared_ptr<PlaybackWidgetHost>& installed() {
    static std::shared_ptr<PlaybackWidgetHost> host;
    return host;
}
}  // namespace

PlaybackWidgetHost* playbackWidgetHost() { return installed().get(); }

void setPlaybackWidgetHost(std::shared_ptr<PlaybackWidgetHost> host) { installed() = std::move(host); }

bool playbackScrollGateOpen(double zoomScale, bool zooming) {
    PlaybackWidgetHost* host = playbackWidgetHost();
    PBTimelineSearchViewController* container = host ? host->pbTimelineSearchViewController() : nullptr;
    kit::View* root = container ? container->view() : nullptr;
    if (!root || !root->isUserInteractionEnabled()) return false;
    // Widening 1.01f to double does not give the double 1.01, so comparing with that literal would
    // miss a scale held in single precision.
    if (zoomScale != 1.0 && zoomScale != double(1.01f)) return false;
    return !zooming;
}

kit::Image hostPicture(int id) {
    PlaybackWidgetHost* host = playbackWidgetHost();
    return host ? host->imageForPBTimelineSearch(id) : kit::Image{};
}
