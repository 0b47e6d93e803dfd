/*
 * Answers the playback widgets' questions about the current session, looking up each answer at the
 * moment of the call so that one installed host can serve one session after another.
 */
#include "playback/screens/PBWidgetHost.h"

#include "playback/widgets/WidgetHost.h"

namespace screens {

namespace {

// The widgets' view of the current container.
class CurrentContainer final : public ::PBTimelineSearchViewController {
public:
    kit::View* view() const override { return pbCurrentContainerView(); }
    bool isDeviceRotating() const override { return pbCurrentContainerRotating(); }
};

class LibraryWidgetHost final : public PlaybackWidgetHost {
public:
    ::PBTimelineSearchViewController* pbTimelineSearchViewController() override {
        return pbCurrentContainerView() ? &container_ : nullptr;
    }
    kit::Image imageForPBTimelineSearch(int imageID) override { return pbCurrentHostImage(imageID); }
    bool is16CutMode() const override { return pbIs16CutMode(); }
    bool isRTSPPlayback() const override { return pbIsRTSPPlayback(); }

private:
    CurrentContainer container_;
};

}  // namespace

void pbInstallWidgetHost() {
    // The cast recognises our own host and keeps it; a missing host, or one of another class, is
    // replaced.
    if (!dynamic_cast<LibraryWidgetHost*>(playbackWidgetHost()))
        setPlaybackWidgetHost(std::make_shared<LibraryWidgetHost>());
}

}  // namespace screens
