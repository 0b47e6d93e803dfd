// The view controllers that own the play views: the base `PBPlayController` and
// `PBTimeLinePlayController`, which holds the timeline screen's `PBTimeLinePlayView` and links
// it to that screen's controller.
#pragma once

#include <memory>

#include "kit/ViewController.h"

class PBPlayViewBase;
class PBTimeLineControllerPort;
class PBTimeLinePlayView;

class PBPlayController : public kit::ViewController {
public:
    // The view's file-action button is shown.
    void viewDidLoad() override;
    // The play view (the controller's view); null before it is loaded.
    virtual PBPlayViewBase* playView() const = 0;
};

class PBTimeLinePlayController : public PBPlayController {
public:
    // `initWithNibName:bundle:pbTimeLineController:` — builds the view, links it to this
    // controller and sends it `initSubViews`.
    explicit PBTimeLinePlayController(PBTimeLineControllerPort* timeLineController);
    ~PBTimeLinePlayController() override;

    PBTimeLinePlayView* pbTimeLinePlayView() const { return view_.get(); }
    PBPlayViewBase* playView() const override;
    PBTimeLineControllerPort* pbTimeLineController = nullptr;  // not owned

    // Cancels a download: the view leaves download mode; the timeline and the channel scroller
    // take touches again and the waiting view stops.
    void btnCancel();

    void loadView() override;

private:
    std::shared_ptr<PBTimeLinePlayView> view_;
};
