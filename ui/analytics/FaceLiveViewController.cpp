/*
 * Runs one capture from login to close. Loading asks the live view to log in for face pictures, a
 * good login lets the editor start the capture, and a result or a failure goes through leave().
 * The flags captureStarted_ and leaving_ keep late or repeated callbacks from starting or popping
 * twice, and viewWillDisappear does the cleanup. Both partners are held weakly and locked at each
 * use.
 */
#include "ui/analytics/FaceLiveViewController.h"

#include "kit/Font.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/View.h"
#include "live/view/VideoViewController.h"
#include "ui/analytics/FaceDetailViewController.h"

namespace analytics {

void FaceLiveViewController::viewDidLoad() {
    view()->setBackgroundColor(kit::Color::gray(0.9));
    view()->setContentsGravity(kit::ContentMode::ScaleAspectFit);
    bDrawInit = bSuccess = false;
    if (auto live = pparentView.lock()) {
        live->reloginForFace(std::static_pointer_cast<FaceLiveViewController>(shared_from_this()));
    } else {
        // No live view to stream from: nothing was asked of the device.
        kit::RunLoop::main().post([weak = weak_from_this()] {
            // Posted so that leave() runs after viewDidLoad has returned; the weak pointer lets
            // the screen be destroyed first.
            if (auto self = std::static_pointer_cast<FaceLiveViewController>(weak.lock())) self->handleLoginFail();
        });
    }
}

void FaceLiveViewController::updateLiveImage(const kit::Image& picture) {
    if (picture.isNull()) return;
    if (!bDrawInit) {
        // The tip sits under the picture as the view shows it: as wide as the view, centred.
        const kit::Rect bounds = view()->bounds();
        const kit::Size size = picture.size();
        // A 640x480 picture in a view 400 wide and 700 high is 300 high, so its lower edge is at
        // (700 + 300) / 2 = 500 and the tip starts at 520.
        const double height = size.width > 0 ? bounds.width() * size.height / size.width : 0;
        const double bottom = (bounds.height() + height) / 2;
        tip_ = kit::make<kit::Label>(kit::Rect{20, bottom + 20, bounds.width() - 40, 100});
        tip_->setBackgroundColor(kit::Color::gray(0.9));
        tip_->setFont(kit::Font::boldSystem(15));
        tip_->setTextColor(kit::Color::black());
        tip_->setNumberOfLines(0);
        tip_->setText(kit::localized("Tip:") + "\n" +
                      kit::localized("Your face must appears within the green area(Detect) and looks larger than the "
                                     "yellow area(Min)."));
        view()->addSubview(tip_);
        bDrawInit = true;
    }
    ++pictures_;
    view()->setContents(picture);
}

void FaceLiveViewController::handleLoginOK() {
    if (leaving_ || captureStarted_) return;
    auto editor = parentView.lock();
    if (!editor) return;
    captureStarted_ = true;
    if (bNewMode) editor->addTempLiveFace();
    else editor->addLiveFace();
}

void FaceLiveViewController::handleLoginFail() { leave(); }

void FaceLiveViewController::handleSuccessCGI() {
    // Must come before leave(): the pop leads to viewWillDisappear, which sends the quit while
    // bSuccess is false.
    bSuccess = true;
    leave();
}

void FaceLiveViewController::handleFailCGI() { leave(); }

void FaceLiveViewController::leave() {
    if (leaving_) return;
    leaving_ = true;
    kit::NavigationController* nav = navigationController();
    // Popping while another screen is on top would remove that one instead.
    if (nav && nav->topViewController() == this) nav->popViewController(true);
}

void FaceLiveViewController::viewWillDisappear(bool animated) {
    leaving_ = true;
    if (!bSuccess && captureStarted_)
        if (auto editor = parentView.lock()) editor->quitLiveFace();
    if (auto live = pparentView.lock()) live->closeFaceLiveStream();
}

}  // namespace analytics
