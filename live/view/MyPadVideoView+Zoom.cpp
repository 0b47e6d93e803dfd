// The tile's zoom view: one channel's picture in the live view's zoom scroll view, fitted with
// the wall's ratio choice, with its title and REC mark.
#include <string>

#include "decode/view/TileTouchRules.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadDrawRules.h"

void MyPadVideoView::drawScaleMode(const kit::Image& picture, int index) {
    if (bResetScaleView_) {
        switchScaleMode(false);
        bResetScaleView_ = false;
    }
    if (bLoadScrollView && !bResizeScaleView && scaleView_) {
        scaleView_->setImage(picture);
        setScaleViewAlpha();
        return;
    }
    if (index < 0 || index >= decode::kVideoChannelCount) return;
    liveview::PadWallLink* w = wall();
    const kit::Rect frame{0, 0, env_.hWindow, landscapeHeight()};
    decode::ScaleImageView* scroll = imgScrollView();
    if (!scroll) {
        imgScrollView_ = kit::make<decode::ScaleImageView>(frame);
        scroll = imgScrollView_.get();
    }
    scroll->setFrame(frame);
    if (!scaleView_) scaleView_ = kit::make<kit::ImageView>(picture);
    if (scaleView_->superview() != scroll) scroll->addSubview(scaleView_);
    scaleView_->setImage(picture);

    // The channel's picture size; the picture may be decoded smaller than it.
    const decode::_tagVIDEOCHANNELS& rec = records_[index];
    double P = rec.imageWidth, Q = rec.imageHeight;
    if (P <= 0 || Q <= 0) P = picture.size().width, Q = picture.size().height;
    if (P <= 0 || Q <= 0) return;
    iVideoWidth = int(P);
    iVideoHeight = int(Q);
    if (!bLoadScrollView) {
        // Zooming reaches the tile: its image view zooms and its insets follow the scale.
        scroll->setDelegate(std::static_pointer_cast<MyPadVideoView>(shared_from_this()));
        scroll->setBackgroundColor(kit::Color::black());
    }
    const decode::ZoomFit fit = liveview::padZoomFit(w && w->getRatioStatus(), frame.width(), frame.height(), P, Q);
    iScaleMode = fit.scaleMode;
    // A picture larger than the view both ways fills it and is cut at its edges (the scroll
    // view clips); the negative insets keep the scrolling within the picture.
    const kit::Size view = fit.viewSize;
    applyZoomFit(*scroll, fit, view);
    if (fit.zoomReset) bZoomReset = true;

    if (!bLoadScrollView) {
        addSubview(std::static_pointer_cast<kit::View>(scroll->shared_from_this()));
        bringSubviewToFront(imgRecStatus_.get());
        bDisplayRecIcon = getRecordMode() == 2 && rec.record != 0;
        imgRecStatus_->setHidden(!bDisplayRecIcon);

        auto entry = drawEntry();
        const decode::LiveState state = entry ? drawLiveState(*entry) : decode::LiveState{};
        std::string title;
        if (entry && entry->isLoginMode == 2) {
            if (decode::VideoDisplayView* group = tileAt(index)) title = group->getTitle().value_or("");
        } else if (entry && entry->isDVRServer == 1 && entry->bShowTitle == 1) {
            const int channel = state.currentChannel > 0 ? state.currentChannel : index + 1;
            const bool named = entry->hasCameraTable && size_t(channel - 1) < entry->cameraNames.size() &&
                               !entry->cameraNames[channel - 1].empty();
            title = named ? entry->cameraNames[channel - 1] : "CH" + std::to_string(channel);
        }
        if (!title.empty()) {
            if (!lbSingleTitle_) {
                lbSingleTitle_ = kit::make<kit::Label>(kit::Rect{0, 0, 300, 20});
                lbSingleTitle_->setTextColor(kit::Color::white());
            }
            lbSingleTitle_->setText(title);
            const double zoom = scroll->zoomScale();
            const double left = frame.x() + fit.insets.left, top = frame.y() + fit.insets.top;
            const double pw = view.width * zoom, ph = view.height * zoom;
            lbSingleTitle_->setFrame({left + 5, top + ph - 22, pw - 10, 20});
            if (!bShowCHTitle) {
                addSubview(lbSingleTitle_);
                bShowCHTitle = true;
            }
        }
        if (decode::zoomPanAllowed(&state, 0)) enablePanGesture(true);
    }
    bLoadScrollView = true;
    bResizeScaleView = false;
}

void MyPadVideoView::changeScrollViewContentInset(kit::ScrollView& view, double scale) {
    decode::VideoView::changeScrollViewContentInset(view, scale);
    if (!bLoadScrollView || &view != imgScrollView()) return;
    if (view.minimumZoomScale >= 1) scale = 1;
    if (scale > view.minimumZoomScale) return;  // zoomed in: the area turned panning off
    auto entry = drawEntry();
    const decode::LiveState state = entry ? drawLiveState(*entry) : decode::LiveState{};
    if (decode::zoomPanAllowed(&state, 0)) enablePanGesture(true);
}
