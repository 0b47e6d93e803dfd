// The range view's channel picker (the picture lives in it; a page turn restarts the session
// on the new channel), its screen buttons on the control toolbar, and the layout for telephone
// and tablet in both orientations with the landscape chrome that slides away.
#include <algorithm>

#include "kit/Animation.h"
#include "kit/Label.h"
#include "kit/Screen.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBEditPlayView.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "playback/widgets/ChannelPages.h"
#include "playback/widgets/Customized.h"

namespace screens {

// The picker keeps plain pointers to its delegate and data source and may outlive the view's
// own part in tear-down; this forwarder is owned with it and let go by the view.
class PBRangePickerForwarder : public ChannelInfiniteScrollDataSource, public ChannelInfiniteScrollDelegate {
public:
    explicit PBRangePickerForwarder(PBEditPlayView* view) : view_(view) {}
    // After this the picker gets fixed answers, such as zero channels and no titles, and its page
    // turns are dropped.
    void detach() { view_ = nullptr; }

    std::optional<int> channelCountForChannelInfiniteScrollView(ChannelInfiniteScrollView&) override {
        return view_ ? view_->pickerChannelCount() : 0;
    }
    std::optional<int> channelMaxSwitchTypeForChannelInfiniteScrollView(ChannelInfiniteScrollView&) override {
        return 1;  // one channel a page
    }
    std::optional<double> pageDistanceForChannelInfiniteScrollView(ChannelInfiniteScrollView&) override { return 25.0; }
    std::optional<std::vector<std::string>> chTitlesForChannelInfiniteScrollView(ChannelInfiniteScrollView&) override {
        if (!view_) return std::nullopt;
        return view_->pickerTitles();
    }
    // Asks the picker source as if the device had a single channel, with no titles, since only the
    // number of that one channel is wanted.
    std::optional<int> singleChNumForChannelInfiniteScrollView(ChannelInfiniteScrollView&) override {
        return view_ ? pbEditPlayPickerSource(true, 1, view_->pbDeviceInfo && view_->pbDeviceInfo->isDvr,
                                              view_->getCHNum(0), {})
                           .singleChNum
                     : 0;
    }
    std::optional<int> deviceModelForChannelInfiniteScrollView(ChannelInfiniteScrollView&) override {
        return view_ && view_->pbDeviceInfo && view_->pbDeviceInfo->isDvr ? 1 : 0;
    }
    // The way back from the picker: a page turned by the user reaches channelPageTurned through
    // here.
    void channelInfiniteScrollViewDidScrollChannelStrValue(ChannelInfiniteScrollView&,
                                                           const std::optional<std::string>& channels) override {
        if (view_) view_->channelPageTurned(channels);
    }

private:
    PBEditPlayView* view_;
};

namespace {

constexpr double kTimeLabelHeight = 20, kToolbarHeight = 44;
constexpr double kCtrlBtnWidth = 32, kCtrlBtnHeight = 18;
constexpr double kChromeAnimation = 0.3;
// The screen buttons: the factory's (h - 5) square for a 40-point toolbar height.
constexpr double kScreenBtnSize = 35;
// Picture numbers for pbHostImage. ChromeShown and ChromeHidden name the state the chrome is in
// while the button carries that picture.
constexpr int kImageClose = 59, kImageShrink = 64, kImageExpand = 63, kImageChannel = 22, kImageFill = 6,
              kImageFit = 7, kImageLive = 23, kImageChromeShown = 62, kImageChromeHidden = 61;

UtilityPB* library() { return UtilityPB::exists() ? &UtilityPB::shared() : nullptr; }
bool tablet() { return kit::Screen::main().isTablet(); }
bool statusBarLandscape() { return kit::isLandscape(kit::Screen::main().orientation()); }
// Falls back to type 1 when there is no library or no search.
int searchType() {
    auto* pb = library();
    return pb && pb->pbTimelineSearch ? pb->pbTimelineSearch->pbType() : 1;
}

std::shared_ptr<kit::Button> screenButton(int image, std::function<void()> action) {
    return PBEditPlayView::makeButton(image, kScreenBtnSize, std::move(action));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Building.

std::shared_ptr<kit::Button> PBEditPlayView::makeButton(int image, double size, std::function<void()> action) {
    // The button is made at the origin with its size only; whoever asked for it places it. The
    // small closure drops the control argument, so actions can be plain functions.
    auto b = kit::make<CustomizedButton>();
    b->setFrame({0, 0, size, size});
    b->setImage(pbHostImage(image));
    b->setExclusiveTouch(true);
    b->addAction(kit::TouchUpInside, [action = std::move(action)](kit::Control&) { action(); });
    return b;
}

void PBEditPlayView::initScreenButtons() {
    timeLabel_ = kit::make<kit::Label>(kit::Rect{0, 0, bounds().width(), kTimeLabelHeight}, "");
    timeLabel_->setBackgroundColor(kit::Color::rgb255(37, 34, 30));
    timeLabel_->setTextAlignment(kit::TextAlignment::Center);
    timeLabel_->setAutoresizingMask(kit::Autoresizing::FlexibleWidth);
    addSubview(timeLabel_);
    sendSubviewToBack(timeLabel_.get());

    if (ctrlToolbar) {
        // The toolbar's own items are emptied because the screen buttons are added as subviews and
        // placed by placeToolbarButtons.
        ctrlToolbar->setItems({});
        ctrlToolbar->setHidden(false);
    }
    closeBtn_ = screenButton(kImageClose, [this] { btnCloseEventPB(); });
    settingPanelBtn_ = screenButton(kImageShrink, [this] { btnSettingPanel(); });
    channelBtn_ = screenButton(kImageChannel, [this] { btnCH(); });
    gravityBtn_ = screenButton(kImageFill, [this] { btnGravity(); });
    // Hidden until updateLayoutSubviews has worked out which of them the device and orientation
    // call for.
    for (auto* b : {closeBtn_.get(), settingPanelBtn_.get(), channelBtn_.get(), gravityBtn_.get()}) b->setHidden(true);
    if (ctrlToolbar) {
        for (auto& b : {closeBtn_, settingPanelBtn_, channelBtn_, gravityBtn_}) ctrlToolbar->addSubview(b);
        if (liveBtn) {
            liveBtn->setImage(pbHostImage(kImageLive));
            // placeToolbarButtons reads this size back from the bounds, so it is the one place
            // where the live button's 40 by 22 is set.
            liveBtn->setBounds({0, 0, 40, 22});
            ctrlToolbar->addSubview(liveBtn);
        }
    }
    ctrlBtn_ = kit::make<kit::Button>(kit::Rect{0, 0, kCtrlBtnWidth, kCtrlBtnHeight});
    ctrlBtn_->setBorder(0.75, kit::Color::white());
    ctrlBtn_->setCornerRadius(3);
    ctrlBtn_->setBackgroundColor(kit::Color::gray(0.25, 0.5));
    ctrlBtn_->setImage(pbHostImage(kImageChromeShown));
    // Invisible at first; the landscape functions fade it in and the portrait layout sets it back
    // to 0.
    ctrlBtn_->setAlpha(0);
    ctrlBtn_->addAction(kit::TouchUpInside, [this](kit::Control&) { btnCtrl(); });
    addSubview(ctrlBtn_);
    // 1 stands for fill and 0 for fit. It has to agree with the fill picture given to gravityBtn_
    // above.
    landscapeArrangeRatio = 1;
}

// ---------------------------------------------------------------------------------------------
// The channel picker.

void PBEditPlayView::rebuildChannelPicker() {
    // Replaces picker and forwarder together. With no channels no picker is made, and setPicture
    // then draws on the view itself.
    if (isRelease_) return;
    if (picker_) picker_->removeFromSuperview();
    picker_.reset();
    // The old picker may live on elsewhere and still call its forwarder, so that one is cut off
    // from the view before it is replaced.
    if (pickerForwarder_) pickerForwarder_->detach();
    // Sets the channel button's hidden state, which is read further down to choose the first page.
    initCHViews();
    if (pickerChannelCount() < 1) return;
    pickerForwarder_ = std::make_shared<PBRangePickerForwarder>(this);
    // The picker gets plain pointers, so pickerForwarder_ must be kept for as long as this picker
    // can call it.
    picker_ = ChannelInfiniteScrollView::create(bounds(), pickerForwarder_.get(), pickerForwarder_.get());
    if (!picker_) return;
    picker_->setClipsToBounds(true);
    picker_->setAutoresizingMask(kit::Autoresizing::FlexibleSize | kit::Autoresizing::FlexibleMargins);
    addSubview(picker_);
    // Behind everything else, so that labels, toolbar and band stay visible over the picture.
    sendSubviewToBack(picker_.get());
    // A new picker's pages stretch their pictures: they get the screen's fit or fill now.
    pictureFills_.reset();
    applyPictureGravity();
    const bool several = channelBtn_ && !channelBtn_->isHidden();
    // With several channels the picker opens on the remembered page; with one channel, or nothing
    // remembered, on "1".
    picker_->switchToChannelStrValue(several && !chStrVal.empty() ? chStrVal : "1", false);
    // The picture so far was on the view itself.
    kit::View::setContents({});
    setNeedsLayout();
}

void PBEditPlayView::detachPicker() {
    // Leaves the picker where it is and only stops its calls from reaching the view.
    if (pickerForwarder_) pickerForwarder_->detach();
}

void PBEditPlayView::initCHViews() {
    const bool several = pbDeviceInfo && pbDeviceInfo->videoChCount >= 2;
    if (channelBtn_) channelBtn_->setHidden(!several);
    if (several) updateChannelInfos();
}

// The order matters: chStrVal is stored first because the picker's page and pickerChannel are
// worked out from it, then the old picture is cleared, and last the switch is told. While the
// switch is pending, setPicture drops incoming pictures.
void PBEditPlayView::channelPageTurned(const std::optional<std::string>& channels) {
    if (!channels || isRelease_) return;
    chStrVal = *channels;
    updateChannelInfos();
    resetContents();
    channelSwitch_->pageTurned(channels);
}

void PBEditPlayView::updateChannelInfos() {
    if (picker_ && !chStrVal.empty()) picker_->switchToChannelStrValue(chStrVal, false);
}

// Shares pbEditPlayPickerSource with pickerTitles so that count and titles come from the same
// rules. Without a device it answers 0, which keeps rebuildChannelPicker from making a picker.
int PBEditPlayView::pickerChannelCount() const {
    if (!pbDeviceInfo) return 0;
    return pbEditPlayPickerSource(true, pbDeviceInfo->videoChCount, pbDeviceInfo->isDvr, getCHNum(0), chTitles)
        .channelCount;
}

// The result is stored in chTitles and goes in again on the next call, so titles already there are
// the source's starting point. No device counts as one channel.
std::vector<std::string> PBEditPlayView::pickerTitles() {
    const int channels = pbDeviceInfo ? pbDeviceInfo->videoChCount : 1;
    chTitles = pbEditPlayPickerSource(true, channels, pbDeviceInfo && pbDeviceInfo->isDvr, getCHNum(0), chTitles).titles;
    return chTitles;
}

// Never below 1. If the first channel in chStrVal is 3, a device with four channels gives 3 and a
// device with one gives 1.
int PBEditPlayView::pickerChannel() const {
    const bool several = pbDeviceInfo && pbDeviceInfo->videoChCount >= 2;
    const int first = pbFirstChannel(chStrVal);
    return several && first > 0 ? first : 1;
}

// Without a picker the picture goes on the view's own contents; with one, to the tile of the
// current channel on the centre page.
void PBEditPlayView::setPicture(const kit::Image& image) {
    if (!picker_) {
        kit::View::setContents(image);
        return;
    }
    // The old channel's last pictures, between a page turn and the restart, stay off the new page.
    if (channelSwitch_->pending()) return;
    picker_->setCenterContents(image, pickerChannel(), false);
}

// Clears both places a picture can be, the view itself and the picker's centre page.
// pbResetContents decides which channel is cleared and how.
void PBEditPlayView::resetContents() {
    kit::View::setContents({});
    if (!picker_) return;
    const bool several = pbDeviceInfo && pbDeviceInfo->videoChCount >= 2;
    const PBPickerContents c = pbResetContents(several, pickerChannel());
    picker_->setCenterContents({}, c.channel, c.setNilImage);
}

kit::Image PBEditPlayView::shownPicture() const {
    if (!picker_) return contents();
    // Page 1 is the centre one, where setPicture puts the picture. A missing page or tile gives an
    // empty image.
    if (ChannelSwitchView* centre = picker_->page(1))
        if (ChannelView* tile = centre->tile(pickerChannel())) return tile->contents();
    return {};
}

void PBEditPlayView::handleRotate(bool after) {
    if (picker_) picker_->handleRotate(after);
}

// ---------------------------------------------------------------------------------------------
// Buttons.

void PBEditPlayView::btnCH() {
    if (scrolling_) return;
    // The qualified call runs the base's version, whatever this view overrides.
    PBPlayViewBase::btnPlayPause(PBSender::None);
    auto* pb = library();
    if (!pb || !pb->delegate) return;
    // Set before the call because the delegate may come back into this view while pushing its
    // screen; taken back if the push is refused.
    isExternalCHLayout = true;
    if (!pb->delegate->pushExternalCHLayoutWithCHStrVal(pb->pbTimelineSearch, chStrVal, 3)) isExternalCHLayout = false;
}

void PBEditPlayView::btnLive() {
    if (auto* pb = library(); pb && pb->delegate) pb->delegate->clickedDownButtonLiveForPBTimelineSearch(pb->pbTimelineSearch);
}

void PBEditPlayView::btnCloseEventPB() {
    if (!tablet()) return;
    if (auto* pb = library(); pb && pb->delegate) pb->delegate->clickedCloseButtonForPBTimelineSearch(pb->pbTimelineSearch);
}

// State and picture change even when no host answers. The host returns the new frame for the
// container, and without a frame nothing moves.
void PBEditPlayView::btnSettingPanel() {
    settingPanelBtnState_ = !settingPanelBtnState_;
    settingPanelBtnImage_ = settingPanelBtnState_ ? kImageExpand : kImageShrink;
    if (settingPanelBtn_) settingPanelBtn_->setImage(pbHostImage(settingPanelBtnImage_));
    auto* pb = library();
    if (!pb || !pb->datasource || !pb->pbTimelineSearch) return;
    const auto frame = pb->datasource->clickedSettingPanelButtonForPBTimelineSearch(pb->pbTimelineSearch);
    auto& container = pb->pbTimelineSearch->pbTimelineSearchViewController;
    if (!frame || !container) return;
    if (auto v = container->view())
        kit::animate(0.35, [&] {
            v->setFrame(*frame);
            v->layoutIfNeeded();
        });
}

void PBEditPlayView::btnGravity() {
    if (!picker_ && !gravityBtn_) return;
    // Flips the ratio: from 0 it goes to 1, fill, and from 1 to 0, fit. The new mode is noted in
    // pictureFills_ so that applyPictureGravity does not set it a second time.
    const bool fill = landscapeArrangeRatio == 0;
    landscapeArrangeRatio = fill ? 1 : 0;
    gravityBtnImage_ = fill ? kImageFill : kImageFit;
    if (gravityBtn_) {
        gravityBtn_->setImage(pbHostImage(gravityBtnImage_), kit::StateNormal);
        gravityBtn_->setImage(pbHostImage(gravityBtnImage_), kit::StateHighlighted);
    }
    if (picker_) {
        pictureFills_ = fill;
        picker_->switchContentsGravity(fill ? kit::ContentMode::ScaleToFill : kit::ContentMode::ScaleAspectFit);
    }
}

void PBEditPlayView::applyPictureGravity() {
    // Fill only in landscape with the ratio at 1; the picker changes only on a change.
    const bool fill = statusBarLandscape() && landscapeArrangeRatio == 1;
    // pictureFills_ may be empty, as after a rebuild. Empty equals neither true nor false, so the
    // mode is then set in any case.
    if (!picker_ || pictureFills_ == fill) return;
    pictureFills_ = fill;
    picker_->switchContentsGravity(fill ? kit::ContentMode::ScaleToFill : kit::ContentMode::ScaleAspectFit);
}

// Does nothing in portrait, where the chrome stays in place. isForwardAll_ turns true only when
// the slide-in has ended, so a tap during it runs the slide-in again.
void PBEditPlayView::btnCtrl() {
    if (!statusBarLandscape()) return;
    if (isForwardAll_) backwardAllCtrlViewsLandscape(true);
    else forwardAllCtrlViewsLandscape(true);
}

// ---------------------------------------------------------------------------------------------
// Layout.

void PBEditPlayView::placeBand(const PBEditPlayLayout& l, double reserve, double side) {
    const double w = bounds().width(), h = bounds().height();
    const double bandH = l.band.height();
    if (band_) band_->setFrame(l.band);
    if (timelineBackground_) {
        timelineBackground_->setFrame(l.timelineBackground);
        // The strip keeps its centre on the band's (the needle's) whatever the border takes off.
        if (scroll_) scroll_->setFrame({(l.band.width() - kStripWidth) / 2 - l.timelineBackground.x(), 0, kStripWidth, kStripHeight});
    }
    if (indicator_) indicator_->setFrame(l.indicator);
    // Centred across the view, with its lower edge 34 points above the band.
    if (strip_) strip_->setFrame({(w - kThumbWidth * PBDisplayQueue::kStripItems) / 2, h - bandH - kThumbHeight - 34,
                                  kThumbWidth * PBDisplayQueue::kStripItems, kThumbHeight});
    if (pbBKMask_) pbBKMask_->setFrame(bounds());
    // Transport buttons centred above the strip, the edit and cut buttons after them.
    const double y = (bandH - reserve - kStripHeight - 27) / 2;
    double x = 12 + side;
    for (auto* b : {rewindBtn.get(), playpauseBtn.get(), forwardBtn.get(), editBtn_.get(), cutBtn_.get()}) {
        if (!b) continue;
        b->setFrame({x, y, 27, 27});
        // The host's pictures are drawn for larger buttons: each is fitted into the 27 points.
        b->setContentVerticalAlignment(kit::VerticalAlignment::Fill);
        b->imageView().setContentMode(kit::ContentMode::ScaleAspectFit);
        // A step of 39 leaves 12 points between buttons; after the edit button it is 34, leaving
        // 7. A missing button takes no place.
        x += b == editBtn_.get() ? 39 - 5 : 39;
    }
}

void PBEditPlayView::placeToolbarButtons(double side) {
    if (!ctrlToolbar) return;
    double x = 12 + side;
    const double y = (kToolbarHeight - kScreenBtnSize) / 2;
    for (auto* b : {closeBtn_.get(), settingPanelBtn_.get(), channelBtn_.get(), gravityBtn_.get()}) {
        // Hidden buttons take no room, so the visible ones close up: with side 0 they start at 12,
        // 57, 102 and so on. Their hidden flags must be settled before this is called.
        if (!b || b->isHidden()) continue;
        b->setFrame({x, y, kScreenBtnSize, kScreenBtnSize});
        x += kScreenBtnSize + 10;
    }
    // Keeps its own size and sits 12 points from the toolbar's right end, centred in height.
    if (liveBtn) {
        const kit::Rect live = liveBtn->bounds();
        liveBtn->setFrame({ctrlToolbar->bounds().width() - 12 - live.width(), (kToolbarHeight - live.height()) / 2,
                           live.width(), live.height()});
    }
}

void PBEditPlayView::updateLayoutSubviews() {
    // Without a band the view is not built yet and there is nothing to lay out.
    if (!band_) return;
    kit::Screen& screen = kit::Screen::main();
    const bool land = statusBarLandscape();
    const kit::Rect s = screen.bounds();
    // The longer side counts as the width in landscape and the shorter in portrait, whichever way
    // round the screen reports them: 390 by 844 becomes 844 by 390 in landscape.
    pbLibraryValues().layoutWidth = land ? std::max(s.width(), s.height()) : std::min(s.width(), s.height());
    pbLibraryValues().layoutHeight = land ? std::min(s.width(), s.height()) : std::max(s.width(), s.height());

    auto* pb = library();
    double reserve = 0;
    bool notched = false;
    if (pb && pb->delegate) {
        // A missing delegate or answer means no reserve and no notch. Tablets never count as
        // notched.
        reserve = pb->delegate->iPhoneXBottomReserve(this).value_or(0);
        notched = !tablet() && pb->delegate->iPhoneXLayout(this).value_or(false);
    }
    PBEditPlayLayoutInput in;
    in.tablet = tablet();
    in.width = bounds().width();
    in.height = bounds().height();
    in.toolbarHeight = ctrlToolbar ? ctrlToolbar->bounds().height() : kToolbarHeight;
    in.bottomReserve = reserve;
    in.screenWidth = pbLibraryValues().layoutWidth;
    in.videoChannels = pbDeviceInfo ? pbDeviceInfo->videoChCount : 1;
    in.pbType = searchType();
    in.settingPanelOpen = settingPanelBtnState_;
    in.landscapeArrangeRatio = landscapeArrangeRatio;
    const PBEditPlayLayout l = pbEditPlayLayout(in);

    double side = 0;
    // Extra left margin for the transport and toolbar buttons, used only on a notched telephone in
    // landscape and different for its two directions.
    if (notched && land) side = screen.orientation() == kit::Orientation::LandscapeRight ? 10 : 30;
    placeBand(l, reserve, side);
    updateEditViews();
    if (picker_) picker_->setFrame(l.picture);
    if (reloadBK_) reloadBK_->setFrame(l.picture);
    // The one sent back last lies deepest, so reloadBK_ ends up behind the picker, and both behind
    // the rest.
    if (picker_) sendSubviewToBack(picker_.get());
    if (reloadBK_) sendSubviewToBack(reloadBK_.get());
    if (timeLabel_) timeLabel_->setFrame({0, 0, bounds().width(), kTimeLabelHeight});

    // Which screen buttons there are.
    if (closeBtn_) closeBtn_->setHidden(!l.closeBtn);
    if (settingPanelBtn_) settingPanelBtn_->setHidden(!l.settingPanelBtn);
    if (channelBtn_) channelBtn_->setHidden(!l.channelBtn);
    if (gravityBtn_) gravityBtn_->setHidden(!l.gravityBtn);
    if (liveBtn) liveBtn->setHidden(!l.liveBtn);
    // Comes after the hidden flags above, since only visible buttons are given a place.
    placeToolbarButtons(side);

    if (!land) {
        layoutAllCtrlViewsPortrait();
    } else {
        // Normally this ends with the chrome shown, as the unanimated call is passed on to the
        // forward function. While needLaunchTimeLineView is set it leaves the chrome hidden
        // instead, and on a tablet the next lines clear the flag and slide it in.
        backwardAllCtrlViewsLandscape(false);
        if (tablet()) {
            if (needLaunchTimeLineView) {
                needLaunchTimeLineView = false;
                btnCtrl();
            }
            if (!isInitPadRatio_) {
                // A tablet starts in fit mode.
                isInitPadRatio_ = true;
                // btnGravity flips the ratio, so it is set to 1 first to be sure of landing on 0.
                // isInitPadRatio_ limits this to the first landscape layout, and the user's later
                // choice is kept.
                landscapeArrangeRatio = 1;
                btnGravity();
            }
            // With the setting panel closed a tablet shows its chrome fully opaque, in place of
            // the 0.8 and 0.7 set when the chrome comes forward.
            if (!settingPanelBtnState_) {
                showPBTimeAndStateOSD(1);
                if (ctrlToolbar) ctrlToolbar->setAlpha(1);
                if (band_) band_->setAlpha(1);
            }
        }
    }
    // Last, because the tablet branch above may just have changed the ratio.
    applyPictureGravity();
}

void PBEditPlayView::layoutAllCtrlViewsPortrait() {
    if (timeLabel_) timeLabel_->setHidden(false);
    const double w = bounds().width();
    // Below the time label and the toolbar: 20 + 44 + 6 puts both at 70.
    if (serverTimeLabel) serverTimeLabel->setFrame({10, kTimeLabelHeight + kToolbarHeight + 6, 220, 20});
    if (stateImageView) stateImageView->setFrame({w - 40, kTimeLabelHeight + kToolbarHeight + 6, 30, 30});
    if (ctrlToolbar) {
        ctrlToolbar->setFrame({0, kTimeLabelHeight, w, ctrlToolbar->bounds().height()});
        ctrlToolbar->setAlpha(1);
    }
    if (band_) band_->setAlpha(1);
    if (ctrlBtn_) {
        // Kept on the band's upper edge though invisible here, with the picture for shown chrome.
        if (band_) ctrlBtn_->setFrame({(w - kCtrlBtnWidth) / 2, band_->frame().y() - kCtrlBtnHeight, kCtrlBtnWidth, kCtrlBtnHeight});
        ctrlBtn_->setAlpha(0);
        ctrlBtnImage_ = kImageChromeShown;
        ctrlBtn_->setImage(pbHostImage(ctrlBtnImage_));
    }
    showPBTimeAndStateOSD(1);
    isForwardAll_ = false;
}

void PBEditPlayView::forwardAllCtrlViewsLandscape(bool animated) {
    const double w = bounds().width(), h = bounds().height();
    const bool padClosed = tablet() && !settingPanelBtnState_;
    if (serverTimeLabel) serverTimeLabel->setFrame({10, kToolbarHeight + 10, 220, 20});
    if (stateImageView) stateImageView->setFrame({w - 40, kToolbarHeight + 10, 30, 30});
    // One closure for both ways, so the animated and the immediate change end in the same place.
    auto change = [&] {
        if (ctrlToolbar) {
            ctrlToolbar->setFrame({0, 0, w, ctrlToolbar->bounds().height()});
            ctrlToolbar->setAlpha(0.8);
        }
        if (band_) {
            band_->setFrame({0, h - band_->bounds().height(), w, band_->bounds().height()});
            band_->setAlpha(0.7);
        }
        showPBTimeAndStateOSD(0.7);
        // Reads the band's frame, so it must follow the band's move above. The button stays
        // invisible on a tablet whose setting panel is closed.
        if (ctrlBtn_ && band_) {
            ctrlBtn_->setFrame({(w - kCtrlBtnWidth) / 2, band_->frame().y() - kCtrlBtnHeight, kCtrlBtnWidth, kCtrlBtnHeight});
            ctrlBtn_->setAlpha(padClosed ? 0 : 0.7);
        }
    };
    if (ctrlBtn_) {
        ctrlBtnImage_ = kImageChromeShown;
        ctrlBtn_->setImage(pbHostImage(ctrlBtnImage_));
    }
    if (!animated) {
        change();
        isForwardAll_ = true;
        return;
    }
    // The end of the animation may come after the view has gone, hence the weak flag.
    std::weak_ptr<bool> alive = alive_;
    kit::animate(kChromeAnimation, change, [this, alive](bool) {
        if (!alive.expired()) isForwardAll_ = true;
    });
}

void PBEditPlayView::backwardAllCtrlViewsLandscape(bool animated) {
    if (timeLabel_) timeLabel_->setHidden(true);
    // A plain layout pass asks without animation and gets the chrome shown again; only a tap, or
    // the launch flag, really hides it.
    if (!animated && !needLaunchTimeLineView) {
        forwardAllCtrlViewsLandscape(false);
        return;
    }
    const double w = bounds().width(), h = bounds().height();
    const bool padClosed = tablet() && !settingPanelBtnState_;
    double reserve = 0;
    // Lifts the button above the host's bottom reserve, since the band is no longer under it.
    if (auto* pb = library(); pb && pb->delegate) reserve = pb->delegate->iPhoneXBottomReserve(this).value_or(0);
    auto change = [&] {
        if (ctrlToolbar) {
            const double th = ctrlToolbar->bounds().height();
            // Moved up by its own height, so a toolbar of 44 ends at -44, just outside the view.
            // The band goes to h, just below the lower edge.
            ctrlToolbar->setFrame({0, -th, w, th});
            ctrlToolbar->setAlpha(0);
        }
        if (band_) {
            band_->setFrame({0, h, w, band_->bounds().height()});
            band_->setAlpha(0);
        }
        if (ctrlBtn_) {
            ctrlBtn_->setFrame({(w - kCtrlBtnWidth) / 2, h - kCtrlBtnHeight - reserve, kCtrlBtnWidth, kCtrlBtnHeight});
            ctrlBtn_->setAlpha(padClosed ? 0 : 0.7);
        }
    };
    if (ctrlBtn_) {
        ctrlBtnImage_ = kImageChromeHidden;
        ctrlBtn_->setImage(pbHostImage(ctrlBtnImage_));
    }
    if (animated) kit::animate(kChromeAnimation, change);
    else change();
    // Set at once and not when the animation ends, so a tap during the slide-out already brings
    // the chrome back.
    isForwardAll_ = false;
}

void PBEditPlayView::showPBTimeAndStateOSD(double alpha) {
    if (stateImageView) stateImageView->setAlpha(alpha);
    if (serverTimeLabel) serverTimeLabel->setAlpha(alpha);
}

}  // namespace screens
