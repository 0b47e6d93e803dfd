/*
 * Installs a widget host for as long as a ScopedOpenScrollGate lives. The host owns a container,
 * and the container owns the 320 x 480 root view it answers with, so all three go together once
 * the host is released.
 */
#include "tests/playback/screens/ScrollGate.h"

#include "kit/View.h"
#include "playback/widgets/WidgetHost.h"

namespace timelinetest {

namespace {

class Container : public PBTimelineSearchViewController {
public:
    kit::View* view() const override { return root.get(); }
    std::shared_ptr<kit::View> root = kit::make<kit::View>(kit::Rect{0, 0, 320, 480});
};

class Host : public PlaybackWidgetHost {
public:
    PBTimelineSearchViewController* pbTimelineSearchViewController() override { return &container; }
    Container container;
};

}  // namespace

ScopedOpenScrollGate::ScopedOpenScrollGate() { setPlaybackWidgetHost(std::make_shared<Host>()); }
// Clears the host and does not bring back an earlier one, so after an inner gate ends an outer one
// no longer has its host.
ScopedOpenScrollGate::~ScopedOpenScrollGate() { setPlaybackWidgetHost(nullptr); }

}  // namespace timelinetest
