/*
 * Shows one channel's pictures in a layer and keeps the title, spinner, icon and record mark in
 * step with them. A picture enters through UpdateView: a decoded buffer gets its bitmap context
 * from PictureContexts, while the hardware decoder comes by way of TileDisplay and the area, with
 * its own context lent in hwContext. The free functions work out frames, gravity and opacity from
 * plain values, and the methods apply them. While a move is animated, bAnimation stops drawing
 * until animationFinished clears it. setIconView starts with resetIconView, so one icon's dimming
 * doesn't carry over to the next.
 */
#include "decode/view/VideoDisplayView.h"

#include <cmath>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/view/HardwareDecode.h"
#include "decode/view/PictureOverlays.h"
#include "decode/view/VideoView.h"
#include "kit/Control.h"
#include "kit/Animation.h"
#include "kit/Font.h"
#include "kit/Gesture.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/ScrollView.h"

namespace decode {

namespace {

double wallSeconds() {
    return std::chrono::duration<double>(compat::clock().wallNow().time_since_epoch()).count();
}

// The tile's hardware decoder draws through the area, with the tile's context set meanwhile.
class TileDisplay : public HardwareDecodeDisplay {
public:
    // Plain pointers are enough: the tile owns this object through display_, and the area outlives
    // the tile.
    TileDisplay(VideoDisplayView* tile, VideoView* area) : tile_(tile), area_(area) {}
    bool showsHardwarePictures() const override { return tile_->bHwDecode; }
    void drawHardwarePicture(kit::BitmapContext& context) override {
        // UpdateView tells a hardware picture by this pointer, so it is set only around the call;
        // afterwards null makes a drawing in hardware mode stop early instead of using a context
        // that has gone.
        tile_->hwContext = &context;
        area_->UpdateViewLayer(tile_);
        tile_->hwContext = nullptr;
    }

private:
    VideoDisplayView* tile_;
    VideoView* area_;
};

}  // namespace

kit::BitmapContext* PictureContexts::contextFor(int p, PictureBuffer& buffer) {
    p &= 1;
    if (!buffer || buffer.width < 1 || buffer.height < 1) return nullptr;
    // The context draws into the buffer: not into memory a shown picture still shares.
    if (!makeWritable(buffer)) return nullptr;
    // Checked after makeWritable, which may move the buffer to other memory; the context has to be
    // made over the address in use now. Without a change the earlier context is used again.
    if (!context_[p] || generation_[p] != buffer.generation) {
        // Four bytes a pixel with no padding between rows: a 1920 wide buffer has rows of 7680
        // bytes.
        context_[p] = std::make_unique<kit::BitmapContext>(buffer.data(), buffer.width, buffer.height,
                                                           buffer.width * 4, kPicturePixelFormat);
        generation_[p] = buffer.generation;
        ++made_;
    }
    context_[p]->resetCanvas();
    return context_[p].get();
}

void PictureContexts::release() {
    context_[0].reset();
    context_[1].reset();
    generation_[0] = generation_[1] = 0;
}

double tileOpacityForIcon(int iconStatus) {
    switch (iconStatus) {
    case kIconNone:
    case kIconAddChannel: return 1;
    case kIconRemove: return 0.2;
    default: return 0.4;
    }
}

kit::ContentMode pictureGravity(bool portrait, bool landscapeRatio) {
    return portrait || landscapeRatio ? kit::ContentMode::ScaleAspectFit : kit::ContentMode::ScaleToFill;
}

kit::Rect drawnPictureRect(kit::Size picture, const kit::Rect& box, bool portrait, bool landscapeRatio) {
    return kit::contentRect(pictureGravity(portrait, landscapeRatio), picture, box);
}

std::optional<kit::Rect> singleTileFrame(const kit::Rect& frame, int W, int H, bool portrait, bool keepRatio,
                                         double hWindow) {
    if (W <= 0 || H <= 0 || frame.height() <= 0) return std::nullopt;
    double ratio = double(W) / H;
    // The tolerance also ends the adjusting: once the tile has taken the returned frame, the next
    // picture of that size finds a matching aspect and gets nothing.
    if (std::fabs(frame.width() / frame.height() - ratio) <= 0.01) return std::nullopt;
    if (portrait) {
        // Portrait keeps the width and centres the new height: a 400 x 400 frame at 0,0 with a
        // 1920 x 1080 picture becomes 400 x 225 at y 87.5.
        double h = frame.width() * H / W;
        return kit::Rect{frame.x(), frame.y() + (frame.height() - h) / 2, frame.width(), h};
    }
    if (!keepRatio) return std::nullopt;
    // At full height the picture may be wider than hWindow, so the width is capped there: for 1920
    // x 1080 a height of 400 asks for 711, and with hWindow 640 the frame becomes 640 x 360 at y
    // 20.
    if (hWindow < frame.height() * W / H) {
        double h = hWindow * H / W;
        return kit::Rect{0, (frame.height() - h) / 2, hWindow, h};
    }
    // Otherwise the height stays and the width is centred: 800 x 360 becomes 640 x 360, moved 80
    // to the right.
    double w = frame.height() * W / H;
    return kit::Rect{frame.x() + (frame.width() - w) / 2, frame.y(), w, frame.height()};
}

kit::Rect titleFrame(const TitlePlacementInput& in) {
    double m = 5;
    if (in.notchedPhone) {
        // In orientation 3 a filling tile near the left edge has its title moved in by the whole
        // status bar height: x 0 with a height of 44 is under 54, so the margin is 44.
        if (in.orientation == 3 && !in.landscapeRatio && in.tile.x() < in.statusBarHeight + 10) {
            m = in.statusBarHeight;
        } else if ((in.orientation == 3 || in.orientation == 4) &&
                   in.screenHeight - (in.tile.y() + in.tile.height()) < 10 && in.tile.x() < 10) {
            m = in.statusBarHeight / 2;
        }
    }
    return {m, in.tile.height() - 18, in.tile.width() - 10, 18};
}

// Each direction is tested alone, so 20 across and 20 down still counts as a tap, though the
// straight distance is about 28.
bool isTapToSingleView(kit::Point begin, kit::Point end) {
    return std::fabs(end.x - begin.x) <= 20 && std::fabs(end.y - begin.y) <= 20;
}

VideoDisplayView::VideoDisplayView(const kit::Rect& frame, VideoView* parent, int index)
    : kit::View(frame), grpIndex(index), parent_(parent) {
    setMultipleTouchEnabled(true);
    setBorder(0.7, kit::Color::gray(0.3));
    lbTitle_ = kit::make<kit::Label>(kit::Rect{5, frame.height() - 18, frame.width() - 10, 18});
    lbTitle_->setNumberOfLines(1);
    lbTitle_->setTextAlignment(kit::TextAlignment::Left);
    lbTitle_->setFont(kit::Font::named("Helvetica", 14));
    lbTitle_->setTextColor(kit::Color::gray(0.8));
    lbTitle_->setShadow(kit::Color::black(), {0, -1});
    lbTitle_->setAdjustsFontSizeToFitWidth(true);
    // The font may shrink from 14 to 5.6 points before the title is cut off at its tail.
    lbTitle_->setMinimumScaleFactor(0.4);
    lbTitle_->setLineBreakMode(kit::LineBreakMode::TruncateTail);
    lbTitle_->setHidden(true);
    addSubview(lbTitle_);
    activityView_ = kit::make<kit::ActivityIndicator>(kit::ActivityIndicator::Style::White);
    activityView_->setHidden(true);
    addSubview(activityView_);
    imgRecStatus_ = kit::make<kit::ImageView>(kit::Image::named("rec"));
    imgRecStatus_->setFrame({frame.width() - 12, frame.height() - 12, 12, 12});
    imgRecStatus_->setHidden(true);
    addSubview(imgRecStatus_);
    if (parent_ && parent_->environment().hwDecode) {
        hwDecoder_ = std::make_unique<HardwareDecode>();
        display_ = std::make_unique<TileDisplay>(this, parent_);
        // The decoder gets a plain pointer to display_, which must exist first and is declared
        // before hwDecoder_ so that it is destroyed after it.
        hwDecoder_->initResource(display_.get(), false);
    }
    setContentsGravity(kit::ContentMode::ScaleToFill);
    setBackgroundColor(kit::Color::black());
}

VideoDisplayView::~VideoDisplayView() {
    hwDecoder_.reset();  // no picture is drawn through this tile from here on
}

// Answers the shared record itself, not a copy, so UpdateView's writes to the snapshot fields
// last. Without a tablet record the area's table is used, the index wrapping at
// kVideoChannelCount.
_tagVIDEOCHANNELS& VideoDisplayView::record() const {
    return pSubCHInfo_ ? *pSubCHInfo_ : parent_->records()[grpIndex % kVideoChannelCount];
}

void VideoDisplayView::setSubCHInfo(_tagVIDEOCHANNELS* rec) {
    pSubCHInfo_ = rec;
    if (hwDecoder_) hwDecoder_->padView = parent_->padTile();
}

std::shared_ptr<const DeviceEntry> VideoDisplayView::tileEntry(const VideoViewControllerLink& live) const {
    // The pointer aims at the entry but shares ownership of the tablet tile. A tablet tile without
    // an entry gives null, and curAddrItem is not tried.
    if (auto pad = parent_->padTile()) return {pad, pad->padEntry()};  // the tile holds its entry
    return live.curAddrItem();
}

bool VideoDisplayView::tabletSingleView(const VideoViewControllerLink* live) const {
    auto pad = parent_->padTile();
    if (!pad || !live || parent_->displayMode != 1) return false;
    if (live->getCurrLevel() != 1 || live->getSingleView() != pad) return false;
    const DeviceEntry* entry = pad->padEntry();
    const LiveState* state = entry ? live->liveState(entry->loginCH - 1) : nullptr;
    return state && state->currentChannel == grpIndex + 1;
}

// Works in stages, and each early return leaves the later ones undone: clear the waiting marks,
// fit the tile to the picture, pick the context, draw the focus frame, save a due snapshot, set
// the layer.
std::optional<kit::Image> VideoDisplayView::UpdateView(int p, PictureBuffer* buffer) {
    if (showLoading_) showActivityIndicator(false);
    // Dropped even when no spinner runs, since a hidden tile may have left a request for one.
    needShowLoading = false;
    if (bShowJpeg) {
        vm_log("jpeg to h264");
        bShowJpeg = false;
    }
    if (!bBlackDraw && iconStatus_ == kIconAddChannel) resetIconView();
    if (bAnimation) return std::nullopt;

    _tagVIDEOCHANNELS& rec = record();
    int W = buffer ? buffer->width : rec.decImageWidth.load();
    int H = buffer ? buffer->height : rec.decImageHeight.load();
    auto live = parent_->liveView();
    bool isPad = parent_->environment().isPad;
    bool single = isPad ? tabletSingleView(live.get()) : parent_->displayMode == 1;
    bool portrait = parent_->bPortraitOrientation;
    kit::BitmapContext* context = nullptr;
    if (W > 0 && H > 0) {
        if (single && !isPad) {
            if (auto changed = singleTileFrame(frame(), W, H, portrait, parent_->bLandScapeRatio,
                                               parent_->environment().hWindow)) {
                setFrame(*changed);
                kit::Rect r = *changed;
                double page = parent_->displayPage * (parent_->bounds().width() + 20);
                // rectImage is kept relative to its page: with an area 400 wide and page 2 the
                // offset is 840, so x 850 is stored as 10.
                if (live && live->bScrollBack() && r.x() >= page) r.origin.x -= page;
                parent_->rectImage = r;
                placeTitle();
            }
        }
        if (buffer) {
            context = contexts_.contextFor(p, *buffer);
            setLayerGravity();
            setBackgroundColor(kit::Color::black());
            if (!single) setBorder(0.7, kit::Color::gray(0.3));
        }
    }
    // Only now, so that a black tile still gets its frame, context and gravity brought up to date,
    // but no picture.
    if (bBlackDraw) return std::nullopt;
    if (bHwDecode) context = hwContext;
    if (!context) return std::nullopt;

    // The zoom view is the live view's (made when first asked for), else the area's own; an area
    // that has none counts it as visible.
    bool zoomOpen = parent_->bScaleModeOpen && !(parent_->imgScrollView() && parent_->imgScrollView()->isHidden());
    // The tile's device and channel: the device shown (the tablet tile's), or the sub-item's
    // child device and channel in a multi-device view.
    std::shared_ptr<const DeviceEntry> shown;
    const DeviceEntry* entry = nullptr;
    const LiveState* state = nullptr;
    // Both are replaced for a sub-item: subCH 4 gives channel 4, and zone 3 on a device with
    // isDVRServer 1, otherwise zone 0.
    int channel = grpIndex + 1, zoneIndex = grpIndex;
    if (live) {
        shown = tileEntry(*live);
        entry = shown.get();
        if (entry) {
            state = live->liveState(entry->loginCH - 1);
        } else if (const MultiSubEntry* sub = live->multiSubItem(grpIndex)) {
            entry = sub->device;
            state = live->liveState(sub->refCH - 1);
            channel = sub->subCH;
            zoneIndex = entry && entry->isDVRServer == 1 ? sub->subCH - 1 : 0;
        }
    }
    if (single && !zoomOpen && state && zoneIndex >= 0 && zoneIndex < 64)
        if (auto zone = focusZoneFrame(state->focusZones[zoneIndex], context->width(), context->height(), true))
            drawFocusFrame(context->canvas(), *zone);
    // The decoded buffer itself is shown, not a copy of it.
    kit::Image image;
    // context is not null here, so equality means a hardware picture. In the other case it came
    // from contextFor, hence buffer is set too; flush has to finish the focus frame before the
    // memory is shared.
    if (context == hwContext) {
        image = context->makeImage();
    } else {
        context->flush();
        image = sharePicture(*buffer);
    }

    double now = wallSeconds();
    if (snapshotDue(rec.snapshotFlag != 0, rec.lastSnapshot, now, isPad ? 180 : 60)) {
        if (entry) {
            parent_->snapshots().save(image, parent_->environment().appPreviewTempPath, entry->uuid, (long long)now,
                                      channel, parent_->environment().manageChannelPreviewFile);
        }
        // Updated even without an entry, so a missing one does not leave the flag raised.
        rec.snapshotFlag = 0;
        rec.lastSnapshot = now;
    }
    setContents(image);
    if (zoomOpen) return image;
    if (!isPad || (live && live->getTitleShowFlag())) showTitle();
    return std::nullopt;
}

// Null or empty text leaves the former title in place, while setTitle2 takes an empty one. titled_
// then opens the way for showing, hiding and reading the title.
void VideoDisplayView::setTitle(const char* title) {
    if (!title || !*title) return;
    lbTitle_->setText(title);
    titled_ = true;
}

void VideoDisplayView::setTitle2(const std::string& title) {
    lbTitle_->setText(title);
    titled_ = true;
}

std::optional<std::string> VideoDisplayView::getTitle() const {
    if (!titled_) return std::nullopt;
    return lbTitle_->text();
}

void VideoDisplayView::showTitle() {
    if (bAnimation || !titled_ || !lbTitle_->isHidden()) return;
    if (auto live = parent_->liveView(); live && live->bInfoPanelShow()) return;
    lbTitle_->setHidden(false);
    placeTitle();
}

void VideoDisplayView::hideTitle() {
    if (titled_) lbTitle_->setHidden(true);
}

void VideoDisplayView::animateSwitchTitle(bool hide) {
    if (!titled_) return;
    lbTitle_->setHidden(hide);
    if (!hide) placeTitle();
}

void VideoDisplayView::placeTitle() {
    const VideoEnvironment& env = parent_->environment();
    TitlePlacementInput in;
    in.tile = frame();
    in.notchedPhone = env.notchedPhone;
    // Either landscape direction is given as 3, and the window's width then serves as the height
    // of the screen.
    in.orientation = parent_->bPortraitOrientation ? 0 : 3;
    in.landscapeRatio = parent_->bLandScapeRatio;
    in.statusBarHeight = env.fStatusHeight;
    in.screenHeight = parent_->bPortraitOrientation ? env.hWindow : env.wWindow;
    lbTitle_->setFrame(titleFrame(in));
}

void VideoDisplayView::resetIconView() {
    if (iconView_) {
        // Walks a copy, since removing a recognizer changes the view's own list.
        for (const auto& recognizer : std::vector(iconView_->gestureRecognizers()))
            iconView_->removeGestureRecognizer(recognizer.get());
        iconView_->removeFromSuperview();
        iconView_.reset();
    }
    if (layerDimmed_) {
        setAlpha(1);
        layerDimmed_ = false;
    }
    parent_->setBTransparentForRemove(false);
    parent_->setScaleViewAlpha();
    iconStatus_ = kIconNone;
}

void VideoDisplayView::setIconView(int state) {
    resetIconView();
    const char* name = nullptr;
    switch (state) {
    case kIconAudio: {
        auto pad = parent_->padTile();
        auto live = parent_->liveView();
        bool on = pad && live && live->getAudioView() == pad && pad->audioActiveCH() == grpIndex + 1;
        name = on ? "pad_audio_on" : "pad_audio_off";
        break;
    }
    case kIconRecordSelect: name = record().record ? "live_record_r" : "live_record"; break;
    case kIconAddChannel: name = "ic_add_nvr_ch"; break;
    case kIconRemove: name = "ic_del_nvr_ch"; break;
    // The login-failed and logged-out states have no image, yet they still dim the tile to 0.4
    // below.
    default: break;
    }
    double opacity = tileOpacityForIcon(state);
    // With the zoom view open, the remove state leaves the fading to the area's zoom view; the
    // tile's alpha is untouched and layerDimmed_ stays false.
    bool zoomRemove = state == kIconRemove && parent_->bScaleModeOpen;
    if (zoomRemove) {
        parent_->setBTransparentForRemove(true);
        parent_->setScaleViewAlpha();
    } else if (opacity < 1) {
        setAlpha(opacity);
        layerDimmed_ = true;
    }
    if (name) {
        iconView_ = kit::make<kit::ImageView>(kit::Image::named(name));
        kit::Size natural = iconView_->image() ? iconView_->image().size() : kit::Size{30, 30};
        if (state == kIconRecordSelect) natural = {60, 60};
        // The add icon alone is a child of the tile and placed in its bounds. The others hang in
        // the parent at the tile's centre, so the tile's lowered alpha does not fade them.
        if (state == kIconAddChannel) {
            setContents({});
            sizeIconNormal_ = natural;
            kit::Size size = natural;
            // A tablet tile not shown alone gets half the size: 80 becomes 40. sizeIconNormal_
            // keeps the full size for setIconViewSize.
            auto live = parent_->liveView();
            if (parent_->padTile() && !(live && live->getSingleView() == parent_->padTile()))
                size = {natural.width / 2, natural.height / 2};
            iconView_->setFrame({(bounds().width() - size.width) / 2, (bounds().height() - size.height) / 2, size.width,
                                 size.height});
            iconView_->setUserInteractionEnabled(true);
            // The icon only swallows the tap.
            iconView_->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([](kit::GestureRecognizer&) {}));
            addSubview(iconView_);
        } else {
            kit::Point c = center();
            iconView_->setFrame({c.x - natural.width / 2, c.y - natural.height / 2, natural.width, natural.height});
            parent_->addSubview(iconView_);
        }
    }
    iconStatus_ = state;
}

void VideoDisplayView::setIconViewSize(bool large) {
    if (iconStatus_ != kIconAddChannel || !iconView_) return;
    kit::Size size = large ? sizeIconNormal_ : kit::Size{sizeIconNormal_.width / 2, sizeIconNormal_.height / 2};
    iconView_->setFrame(
        {(bounds().width() - size.width) / 2, (bounds().height() - size.height) / 2, size.width, size.height});
}

// Icons in the parent follow the tile's centre. The add icon is centred here on the phone only; on
// the tablet resetActivityPos does it.
void VideoDisplayView::updateIconViewPos() {
    if (!iconView_) return;
    if (iconStatus_ != kIconAddChannel) {
        iconView_->setCenter(center());
    } else if (!parent_->environment().isPad && !isHidden()) {
        iconView_->setCenter({bounds().width() / 2, bounds().height() / 2});
    }
}

void VideoDisplayView::resetRecordIcon() {
    if (iconStatus_ == kIconRecordSelect && iconView_) iconView_->setImage(kit::Image::named("live_record"));
}

void VideoDisplayView::resetActivityPos() {
    activityView_->setCenter({bounds().width() / 2, bounds().height() / 2});
    imgRecStatus_->setFrame({bounds().width() - 12, bounds().height() - 12, 12, 12});
    placeTitle();
    if (parent_->environment().isPad && iconStatus_ == kIconAddChannel && iconView_)
        iconView_->setCenter({bounds().width() / 2, bounds().height() / 2});
}

void VideoDisplayView::showActivityIndicator(bool show) {
    if (!show) {
        if (showLoading_) activityView_->stopAnimating();
        activityView_->setHidden(true);
        showLoading_ = false;
        needShowLoading = false;
        return;
    }
    // loadingShowed_ is not cleared on hiding, so the spinner shows at most once, and not over a
    // picture already in the layer.
    if (loadingShowed_ || !contents().isNull()) return;
    if (isHidden()) {
        needShowLoading = true;
        return;
    }
    if (showLoading_ || bShowJpeg) return;
    activityView_->setFrame({bounds().width() / 2 - 16, bounds().height() / 2 - 16, 32, 32});
    activityView_->setHidden(false);
    activityView_->startAnimating();
    showLoading_ = loadingShowed_ = true;
}

void VideoDisplayView::showRecImageView(bool show) {
    showRecStatus_ = show;
    if (show) {
        iRecLeftTime = parent_->environment().recordDuration + 0.5f;
        imgRecStatus_->setFrame({bounds().width() - 12, bounds().height() - 12, 12, 12});
    } else {
        iRecLeftTime = 0;
    }
    imgRecStatus_->setHidden(!show);
}

void VideoDisplayView::switchRecImageOnTimer(bool visible) {
    if (!showRecStatus_) return;
    imgRecStatus_->setHidden(!visible);
    if (visible) bringSubviewToFront(imgRecStatus_.get());
}

void VideoDisplayView::animationViewPos3(const kit::Rect& target) {
    // Set before the frame moves, so a picture arriving meanwhile ends early in UpdateView.
    bAnimation = true;
    if (showRecStatus_) imgRecStatus_->setHidden(true);
    if (titled_) lbTitle_->setHidden(true);
    if (auto icon = record().iconView) icon->setHidden(true);
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::AnimationOptions options;
    options.curve = kit::AnimationCurve::EaseInOut;
    kit::animate(
        0.5, [&] { setFrame(target); },
        [weak](bool) {
            if (auto self = std::static_pointer_cast<VideoDisplayView>(weak.lock())) self->animationFinished();
        },
        options);
    // Null shows the stored preview again, with the gravity worked out anew.
    if (bShowJpeg) UpdateJpegView(nullptr);
}

void VideoDisplayView::animationFinished() {
    bAnimation = false;
    auto live = parent_->liveView();
    if (auto icon = record().iconView) icon->setHidden(false);
    auto entry = live ? live->curAddrItem() : nullptr;
    if (!parent_->environment().isPad && entry && entry->bWiFiNVR == 1) updateIconViewPos();
    // A recording tile is only placed again here: switchRecImageOnTimer brings the mark back, and
    // showTitle the title.
    if (showRecStatus_) {
        resetActivityPos();
    } else if (titled_) {
        placeTitle();
        lbTitle_->setHidden(false);
    }
    if (live && live->bScrollBack()) parent_->layoutOnScrollView(parent_->displayMode);
    if (!(live && live->hasCurMultiItem()) && parent_->bRecoverVideoViewAlpha) parent_->recoverAlpha();
}

void VideoDisplayView::UpdateJpegView(const std::string* path) {
    if (path) {
        kit::Rect f = frame();
        vm_log("UpdateJpegView: frame=%f:%f - %f:%f", f.x(), f.y(), f.width(), f.height());
        showActivityIndicator(false);
        jpegFileUrl = *path;
        bShowJpeg = true;
    } else if (jpegFileUrl.empty()) {
        return;
    }
    std::error_code ec;
    if (!std::filesystem::exists(jpegFileUrl, ec)) return;
    kit::Image image = kit::Image::load(jpegFileUrl);
    if (image.isNull()) return;
    if (parent_->environment().isPad) {
        bool fit = parent_->displayMode == 1 && (parent_->bPortraitOrientation || parent_->bLandScapeRatio);
        setContentsGravity(fit ? kit::ContentMode::ScaleAspectFit : kit::ContentMode::ScaleToFill);
    } else {
        setContentsGravity(phoneGravity());
    }
    setContents(image);
}

// Leaves bShowJpeg and jpegFileUrl as they are, so UpdateJpegView(nullptr) does not bring this
// picture back after a move.
void VideoDisplayView::ShowJpegView(const std::string& path) {
    kit::Image image = kit::Image::load(path);
    if (image.isNull()) return;
    // A preview is the channel's own picture: it keeps the shape the pictures will have.
    setContentsGravity(parent_->environment().isPad ? kit::ContentMode::ScaleToFill : phoneGravity());
    setContents(image);
}

kit::ContentMode VideoDisplayView::phoneGravity() const {
    return pictureGravity(parent_->bPortraitOrientation, parent_->bLandScapeRatio);
}

// The phone has one rule. The tablet fills the tile unless a single view is shown with the ratio
// kept; for a single view rectImage is also switched to the matching landscape rectangle.
void VideoDisplayView::setLayerGravity() {
    if (!parent_->environment().isPad) {
        setContentsGravity(phoneGravity());
        return;
    }
    auto live = parent_->liveView();
    if (!live || live->getCurrLevel() == 0) {
        setContentsGravity(kit::ContentMode::ScaleToFill);
        return;
    }
    bool single = parent_->displayMode == 1;
    if (!live->getRatioStatus()) {
        setContentsGravity(kit::ContentMode::ScaleToFill);
        if (single) parent_->rectImage = parent_->rectImageLandscape_full;
        return;
    }
    if (!single) {
        setContentsGravity(kit::ContentMode::ScaleToFill);
        return;
    }
    const _tagVIDEOCHANNELS& rec = record();
    // A picture smaller than the tile both ways keeps its own size: 704 x 576 in 1024 x 768 is
    // centred, 1920 x 1080 is scaled to fit.
    bool larger = bounds().width() > rec.decImageWidth && bounds().height() > rec.decImageHeight;
    setContentsGravity(larger ? kit::ContentMode::Center : kit::ContentMode::ScaleAspectFit);
    parent_->rectImage = parent_->rectImageLandscape_ratio;
}

void VideoDisplayView::resetViewLayer() {
    showActivityIndicator(false);
    setContents({});
    setBackgroundColor(kit::Color::black());
}

int VideoDisplayView::getHWDecodeFrames() const { return hwDecoder_ ? hwDecoder_->decodeFrames.load() : 0; }
// Without a decoder the answer is failure, together with 0 frames, so a caller sees no working
// hardware decoding.
bool VideoDisplayView::getHWDecodeFailStatus() const { return hwDecoder_ ? hwDecoder_->decodeFail.load() : true; }
void VideoDisplayView::resetHWDecodeResource() {
    if (hwDecoder_) hwDecoder_->releaseResource();
}

// Held weakly, so the decoder does not keep the live view alive. The channel is grpIndex + 1,
// counted from 1.
void VideoDisplayView::setParentViewForDecoder(std::weak_ptr<VideoViewControllerLink> live) {
    if (!hwDecoder_) return;
    hwDecoder_->videoViewController = std::move(live);
    hwDecoder_->channel = grpIndex + 1;
}

}  // namespace decode
