/*
 * Builds a paged strip of channel buttons from facts its host supplies and sends taps back to that
 * host. initLayout rebuilds the buttons, asks the host which are usable, then has
 * OnOrientationChange place them and return to the first page. When a scroll ends, the delegate
 * has the page level worked out anew and the arrows moved to match. initLayout must run before
 * OnOrientationChange, because it creates the arrow views used there. The host is held weakly, so
 * code that needs it locks it first.
 */
#include "live/controls/CHPanelView.h"

#include <algorithm>
#include <cmath>

#include "compat/Log.h"
#include "kit/Image.h"
#include "live/controls/BarRules.h"

namespace livecontrols {

namespace {
const kit::Color kSelected{0, 0.74, 0.66, 1};
// The arrows start at the middle of the 44-point buttons: 8 + 22 = 30 in portrait, 4 + 22 = 26 in
// landscape.
constexpr double kArrowAcrossPortrait = 30, kArrowAcrossLandscape = 26;
}  // namespace

// The live view follows the page a paging scroll ends on (setLevel:, arrows not forced).
class CHPanelView::Delegate final : public kit::ScrollViewDelegate {
public:
    explicit Delegate(CHPanelView& view) : view_(view) {}
    void scrollViewDidEndDragging(kit::ScrollView&, bool willDecelerate) override {
        // While the view still decelerates the page is not settled; the deceleration callback
        // reports it later.
        if (!willDecelerate) view_.scrollEnded();
    }
    void scrollViewDidEndDecelerating(kit::ScrollView&) override { view_.scrollEnded(); }
    void scrollViewDidEndScrollingAnimation(kit::ScrollView&) override { view_.scrollEnded(); }

private:
    // A plain reference: the view owns this delegate through delegate_, so nothing may use the
    // delegate after the view is gone.
    CHPanelView& view_;
};

// The delegate is made while the view is still under construction, so its constructor may store
// the reference but not call the view.
CHPanelView::CHPanelView(const kit::Rect& frame, std::weak_ptr<CHPanelHost> host)
    : kit::ScrollView(frame), host_(std::move(host)), delegate_(std::make_shared<Delegate>(*this)) {
    setTag(kPanelId);
    pagingEnabled = true;
    bounces = false;
    showsHorizontalScrollIndicator = showsVerticalScrollIndicator = false;
    setClipsToBounds(true);
    setDelegate(delegate_);
}

CHPanelView::~CHPanelView() {
    channels_.clear();
    vm_log("CHPanelView dealloc");
}

std::vector<std::shared_ptr<kit::Button>> CHPanelView::buttons() const {
    std::vector<std::shared_ptr<kit::Button>> out;
    if (btnDVR_) out.push_back(btnDVR_);
    out.insert(out.end(), channels_.begin(), channels_.end());
    return out;
}

// Tag 0 cannot clash with a channel, since channel tags start at 1. The pointer is borrowed and
// may dangle after the next initLayout.
kit::Button* CHPanelView::button(int tag) const {
    if (tag == kRecorderTag) return btnDVR_.get();
    for (const auto& b : channels_)
        if (b->tag() == tag) return b.get();
    return nullptr;
}

// The frame is provisional until OnOrientationChange sets it. Template rendering lets applyTint
// colour the image. The action captures this unguarded, so a button must not fire after the panel
// is destroyed.
std::shared_ptr<kit::Button> CHPanelView::makeButton(int tag, const std::string& image) {
    auto b = kit::make<kit::Button>(kit::Rect{0, 8, kButton, kButton});
    b->setTag(tag);
    b->setImage(kit::Image::named(image).withRenderingMode(kit::Image::RenderingMode::Template));
    b->addAction(kit::TouchUpInside, [this, tag](kit::Control&) { ButtonClicked(tag); });
    addSubview(b);
    return b;
}

void CHPanelView::initLayout(bool portrait) {
    // Has to precede the clearing below, because buttons() reads channels_ and btnDVR_. The arrows
    // are not in that list and survive a rebuild.
    for (const auto& b : buttons()) b->removeFromSuperview();
    channels_.clear();
    btnDVR_.reset();
    selected_ = 0;
    if (!imgLast_) {
        imgLast_ = kit::make<kit::ImageView>(kit::Rect{0, 0, kArrow, kArrow});
        imgNext_ = kit::make<kit::ImageView>(kit::Rect{0, 0, kArrow, kArrow});
        addSubview(imgLast_);
        addSubview(imgNext_);
    }
    auto host = host_.lock();
    // Without a host the defaults apply: no channels, and one empty page 320 points long.
    const ChannelPanelFacts f = host ? host->chPanelFacts() : ChannelPanelFacts{};
    windowWidth_ = f.windowWidth;
    pageLength_ = f.pageLength > 0 ? f.pageLength : f.windowWidth;
    tablet_ = f.tablet;
    bAudioOutMode = f.talkMode;
    chCount = 0;
    if (bAudioOutMode) {
        const TalkChannels talk = parseTalkChannels(f.talkList);
        if (talk.recorderButton) btnDVR_ = makeButton(kRecorderTag, "mic_dvr");
        for (int n : talk.channels) channels_.push_back(makeButton(n, "ch" + std::to_string(n)));
        // The recorder's own button is not counted: "local,1,3" shows three buttons and gives 2.
        chCount = int(channels_.size());
    } else {
        chCount = std::clamp(f.chCount, 0, 64);
        for (int n = 1; n <= chCount; ++n) {
            auto b = makeButton(n, "ch" + std::to_string(n));
            b->setEnabled(!f.multiView);
            b->setAlpha(f.multiView ? 0.3 : 1.0);
            channels_.push_back(b);
        }
    }
    // Runs before the layout because applyTint, called from there, looks at the enabled state. It
    // also replaces the enabled state and alpha set above with the host's answer.
    UpdateStatusWithVloss();
    OnOrientationChange(portrait);
    if (!bAudioOutMode && f.oneTile && !f.multiView && f.curChannel >= 1 && f.curChannel <= 64)
        selectCHButton(f.curChannel);
}

void CHPanelView::OnOrientationChange(bool portrait) {
    portrait_ = portrait;
    setBackgroundColor(portrait ? kit::Color::white() : kit::Color::gray(0.12));
    imgLast_->setImage(kit::Image::named(portrait ? "arrow_left" : "arrow_up"));
    imgNext_->setImage(kit::Image::named(portrait ? "arrow_right" : "arrow_down"));
    const std::vector<std::shared_ptr<kit::Button>> all = buttons();
    // Gives one position per button in the order of buttons(), so the index i below fits both
    // lists.
    const ChannelPaging paging = channelPaging(int(all.size()), windowWidth_, pageLength_, tablet_ && !portrait);
    totalLevel = paging.totalLevel;
    for (size_t i = 0; i < all.size(); ++i)
        all[i]->setFrame(portrait ? kit::Rect{paging.along[i], 8, kButton, kButton}
                                  : kit::Rect{4, paging.along[i], kButton, kButton});
    scrollEnabled = totalLevel > 1;
    imgNext_->setHidden(totalLevel <= 1);
    const double depth = portrait ? bounds().height() : bounds().width();
    const double length = pageLength_ * totalLevel;
    setContentSize(portrait ? kit::Size{length, depth} : kit::Size{depth, length});
    applyTint();
    // The paging axis changes with the orientation, so an old offset would mean nothing; the panel
    // goes back to its first page.
    resetViewPos();
}

void CHPanelView::resetViewPos() {
    setContentOffset({0, 0});
    level_ = 0;
    // Forced, so that a one-page panel has its arrows moved as well; both then land at -15,
    // outside the content.
    updateArrowButtonPos(true);
}

// The inner max keeps the upper bound from falling below 0, which std::clamp requires.
void CHPanelView::setLevel(int level) { level_ = std::clamp(level, 0, std::max(0, totalLevel - 1)); }

void CHPanelView::updateArrowButtonPos(bool force) {
    if (!imgLast_ || (totalLevel <= 1 && !force)) return;
    const ChannelArrows a = channelArrows(level_, totalLevel, pageLength_);
    if (portrait_) {
        imgLast_->setFrame({a.previous, kArrowAcrossPortrait, kArrow, kArrow});
        imgNext_->setFrame({a.next, kArrowAcrossPortrait, kArrow, kArrow});
    } else {
        imgLast_->setFrame({kArrowAcrossLandscape, a.previous, kArrow, kArrow});
        imgNext_->setFrame({kArrowAcrossLandscape, a.next, kArrow, kArrow});
    }
}

void CHPanelView::scrollEnded() {
    const double offset = portrait_ ? contentOffset().x : contentOffset().y;
    // Rounds to the nearest page: an offset of 650 with 320-point pages is 2.03, so level 2.
    setLevel(pageLength_ > 0 ? int(std::lround(offset / pageLength_)) : 0);
    updateArrowButtonPos(false);
}

void CHPanelView::UpdateStatusWithVloss() {
    auto host = host_.lock();
    if (!host) return;
    for (const auto& b : channels_) {
        const bool on = host->chButtonAvailable(b->tag());
        b->setEnabled(on);
        b->setAlpha(on ? 1.0 : 0.3);
    }
    // A marked button that has just been disabled loses its colour, and gets it back once enabled,
    // because selected_ is kept.
    if (selected_ != 0) applyTint();
}

void CHPanelView::updateButtonEnable(int tag, bool enable) {
    kit::Button* b = button(tag);
    // The recorder's button is left alone here; updateAudioOutButtonEnable covers it.
    if (!b || b == btnDVR_.get()) return;
    b->setEnabled(enable);
    if (tablet_) b->setAlpha(enable ? 1.0 : 0.3);
}

void CHPanelView::updateAudioOutButtonEnable(bool enable) {
    if (!bAudioOutMode) return;
    for (const auto& b : buttons()) {
        b->setEnabled(enable);
        if (tablet_) b->setAlpha(enable ? 1.0 : 0.5);
    }
}

void CHPanelView::selectCHButton(int channel) {
    if (bAudioOutMode) return;
    // A channel outside 1 to 64 clears the mark, so 0 serves to deselect.
    selected_ = channel >= 1 && channel <= 64 ? channel : 0;
    applyTint();
}

void CHPanelView::applyTint() {
    const kit::Color plain = portrait_ ? kit::Color::black() : kit::Color::white();
    if (btnDVR_) btnDVR_->setTintColor(plain);
    for (const auto& b : channels_)
        b->setTintColor(selected_ != 0 && b->tag() == selected_ && b->isEnabled() ? kSelected : plain);
}

void CHPanelView::ButtonClicked(int tag) {
    auto host = host_.lock();
    // Taps are dropped while the host animates.
    if (!host || host->bAnimation()) return;
    if (bAudioOutMode) {
        // Stored before the command, so the host can read the choice through getAudioOutCH.
        audioOutCH = tag;
        host->speakerCommand();
        return;
    }
    // The tile shown alone is not requested again. Tags count from 1 and tiles from 0, so button 3
    // matches index 2; -1 means there is no such tile.
    if (host->singleTileIndex() >= 0 && tag - 1 == host->singleTileIndex()) return;
    host->setPushNotifyCmd(false);
    host->sendChannel(tag - 1);
}

}  // namespace livecontrols
