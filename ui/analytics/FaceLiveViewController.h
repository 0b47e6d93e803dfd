// The screen shown while the device captures a face from its own live picture: the live view
// restarts the device's stream in face-detect mode and hands each picture here; once the stream
// runs, the person editor starts the device's capture through the face command channel, whose
// result closes the screen. Leaving before a result stops the capture on the device.
#pragma once

#include <memory>

#include "kit/ViewController.h"
#include "live/view/SubScreens.h"
#include "ui/analytics/FaceListViewController.h"

class VideoViewController;
namespace kit {
class Label;
}

namespace analytics {

class FaceDetailViewController;

class FaceLiveViewController final : public kit::ViewController,
                                     public liveview::FaceLiveScreen,
                                     public FaceListViewController::FaceCaptureScreen {
public:
    FaceLiveViewController() = default;
    std::string_view className() const override { return "FaceLiveViewController"; }

    // Set by the editor before it pushes the screen. Neither is owned.
    std::weak_ptr<FaceDetailViewController> parentView;
    std::weak_ptr<VideoViewController> pparentView;
    // No current person: the capture creates a temporary one (code 6), else adds a photo (code 7).
    bool bNewMode = false;
    // The tip is laid out (a first picture came); the capture succeeded (leaving sends no quit).
    bool bDrawInit = false, bSuccess = false;

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    // liveview::FaceLiveScreen (the live view, main thread).
    void updateLiveImage(const kit::Image& picture) override;
    void handleLoginOK() override;
    void handleLoginFail() override;
    // FaceCaptureScreen (the command channel's finish).
    void handleSuccessCGI() override;
    void handleFailCGI() override;

    // The tip under the picture; null before the first picture.
    kit::Label* tipView() const { return tip_.get(); }
    // Pictures shown so far.
    int picturesShown() const { return pictures_; }

private:
    void leave();
    std::shared_ptr<kit::Label> tip_;
    int pictures_ = 0;
    // A capture command went to the device: only then does leaving early send its stop.
    bool captureStarted_ = false;
    bool leaving_ = false;
};

}  // namespace analytics
