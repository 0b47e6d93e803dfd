// The container behind the home screen's playback seam. Kept apart: the seam's header and the
// playback library's headers each declare the RTSP command record.
#include "app/PlaybackSeam.h"
#include "playback/screens/PBTimelineSearchViewController.h"

namespace screens {

namespace {

class ContainerLink final : public PBTimelineSearchLink {
public:
    explicit ContainerLink(std::shared_ptr<PBTimelineSearchViewController> c) : container_(std::move(c)) {}
    float pbDLNormalProgress() const override { return container_->pbDLNormalProgress(); }
    void beginExternalAlertView() override { container_->beginExternalAlertView(); }
    void endExternalAlertView() override { container_->endExternalAlertView(); }

private:
    std::shared_ptr<PBTimelineSearchViewController> container_;
};

}  // namespace

std::shared_ptr<PBTimelineSearchLink> pbTimelineSearchLink(std::shared_ptr<PBTimelineSearchViewController> container) {
    if (!container) return nullptr;
    return std::make_shared<ContainerLink>(std::move(container));
}

}  // namespace screens
