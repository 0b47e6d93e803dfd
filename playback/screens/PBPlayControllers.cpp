#include "playback/screens/PBPlayControllers.h"

#include "playback/engine/objects/PBScreens.h"
#include "playback/screens/PBTimeLinePlayView.h"

void PBPlayController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    if (auto* v = playView(); v && v->fileActionBtn) v->fileActionBtn->setHidden(false);
}

PBTimeLinePlayController::PBTimeLinePlayController(PBTimeLineControllerPort* timeLineController)
    : pbTimeLineController(timeLineController) {
    view();  // loads the view: the nib's
    view_->pbTimeLinePlayController = this;
    view_->initSubViews();
}

PBTimeLinePlayController::~PBTimeLinePlayController() {
    if (view_) view_->pbTimeLinePlayController = nullptr;
}

void PBTimeLinePlayController::loadView() {
    view_ = kit::make<PBTimeLinePlayView>(kit::Rect{0, 0, 320, 240}, this);
    setView(view_);
}

PBPlayViewBase* PBTimeLinePlayController::playView() const { return view_.get(); }

void PBTimeLinePlayController::btnCancel() {
    if (!view_) return;
    view_->switchBtnItems();
    view_->disablePBDownloadState(true);
    if (!pbTimeLineController) return;
    pbTimeLineController->enableTimeLineView(true);
    pbTimeLineController->enableChannelInfiniteScrollView(true);
    pbTimeLineController->stopPBWaitingView();
}
