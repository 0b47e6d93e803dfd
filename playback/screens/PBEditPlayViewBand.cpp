// The range view's timeline band: the seconds strip under the needle, the time bubble, seeking
// where the strip is let go, the cut handles, edit and snapshot modes, and the thumbnails that
// follow a drag.
#include <cmath>
#include <cstdio>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Font.h"
#include "kit/Gesture.h"
#include "playback/engine/objects/PlayBack.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBEditPlayView.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "playback/screens/PBTimelineRules.h"
#include "playback/widgets/Customized.h"

namespace screens {

// The timeline scroll view holds its delegate weakly; this one forwards to the view until the
// view lets it go.
class PBRangeScrollForwarder : public kit::ScrollViewDelegate {
public:
    explicit PBRangeScrollForwarder(PBEditPlayView* view) : view_(view) {}
    // After this call every callback does nothing. The forwarder keeps a raw pointer, so the view
    // has to detach it before it goes away if the scroll view could still report an event.
    void detach() { view_ = nullptr; }
    void scrollViewDidScroll(kit::ScrollView&) override {
        if (view_) view_->timelineDidScroll();
    }
    void scrollViewWillBeginDragging(kit::ScrollView&) override {
        if (view_) view_->timelineWillBeginDragging();
    }
    // The target is passed on as a pointer because the view writes the snapped offset back into
    // it, which changes where the scroll comes to rest.
    void scrollViewWillEndDragging(kit::ScrollView&, kit::Point, kit::Point* target) override {
        if (view_) view_->timelineWillEndDragging(target);
    }
    void scrollViewDidEndDragging(kit::ScrollView&, bool decelerate) override {
        if (view_) view_->timelineDidEndDragging(decelerate);
    }
    void scrollViewDidEndDecelerating(kit::ScrollView&) override {
        if (view_) view_->timelineDidEndDecelerating();
    }

private:
    PBEditPlayView* view_;
};

namespace {

constexpr kit::Color kMaskColor = kit::Color::rgb255(44, 40, 34);
constexpr double kModeAnimation = 0.15;

std::string tipText(double t) { return pbHandleTipText(TimeLineView::timeLineInfosFromTimeInterval(t)); }

std::shared_ptr<kit::Button> bandButton(int image, std::function<void()> action) {
    return PBEditPlayView::makeButton(image, 27, std::move(action));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Building.

void PBEditPlayView::initTimelineViews() {
    // The band gets this view as its delegate, so handle events come back through handleBegan,
    // handleMoved, handleEnded and swapHeadEditView.
    band_ = kit::make<EditTimeLineBKView>(kit::Rect{0, 0, bounds().width(), kBandHeight}, this);
    band_->setClipsToBounds(true);
    band_->setBackgroundColor(kit::Color::rgb255(0, 0, 0, 0.7));
    addSubview(band_);
    timelineBackground_ = kit::make<TimeLineBKView>(kit::Rect{0, kBandHeight - kStripHeight, kStripWidth, kStripHeight});
    timelineBackground_->setTag(100);
    timelineBackground_->setClipsToBounds(true);
    band_->insertSubview(timelineBackground_, 0);
    scroll_ = kit::make<kit::ScrollView>(kit::Rect{0, 0, kStripWidth, kStripHeight});
    scroll_->setTag(101);
    scroll_->showsHorizontalScrollIndicator = false;
    scroll_->showsVerticalScrollIndicator = false;
    scroll_->decelerationRate = kit::ScrollView::kDecelerationFast;
    scroll_->alwaysBounceHorizontal = true;
    scrollForwarder_ = std::make_shared<PBRangeScrollForwarder>(this);
    // The scroll view does not own its delegate, so scrollForwarder_ has to stay alive in the
    // member for as long as scroll events are wanted.
    scroll_->setDelegate(scrollForwarder_);
    timelineBackground_->addSubview(scroll_);
    editView_ = kit::make<TimeLineEditView>(kit::Rect{0, 0, kStripWidth, kStripHeight});
    editView_->setDelegate(this);
    editView_->setExclusiveTouch(true);
    scroll_->addSubview(editView_);
    maskLeft_ = kit::make<kit::View>(kit::Rect{});
    maskRight_ = kit::make<kit::View>(kit::Rect{});
    for (auto* m : {maskLeft_.get(), maskRight_.get()}) {
        m->setBackgroundColor(kMaskColor);
        m->setAlpha(0);
        m->setUserInteractionEnabled(false);
    }
    // Both masks go directly above the strip's background, which leaves subviews added later, such
    // as the needle, on top of them. They take no touches, so drags still reach the timeline
    // below.
    band_->insertSubviewAbove(maskLeft_, timelineBackground_.get());
    band_->insertSubviewAbove(maskRight_, timelineBackground_.get());
    indicator_ = kit::make<PBIndicator>(kit::Rect{0, 0, 5, 44});
    indicator_->setUserInteractionEnabled(false);
    band_->addSubview(indicator_);

    pbBKMask_ = kit::make<kit::View>(bounds());
    pbBKMask_->setBackgroundColor(kMaskColor);
    pbBKMask_->setAlpha(0);
    pbBKMask_->setUserInteractionEnabled(false);
    // Placed under the band so that the picture can dim in snapshot mode while the timeline stays
    // bright.
    insertSubviewBelow(pbBKMask_, band_.get());

    // The 210 point width set here is the one showTip reads back when it clamps the bubble, since
    // the text never resizes the label.
    tip_ = kit::make<kit::Label>(kit::Rect{0, 0, 210, 26}, " 0000/00/00 00:00:00 ");
    tip_->setBackgroundColor(kit::Color::gray(1, 0.9));
    tip_->setCornerRadius(6);
    tip_->setClipsToBounds(true);
    tip_->setTextAlignment(kit::TextAlignment::Center);
    tip_->setFont(kit::Font::named("HelveticaNeue-Medium", 17));
    tip_->setHidden(true);
    addSubview(tip_);

    // The transport buttons move onto the band.
    for (auto& b : {rewindBtn, playpauseBtn, forwardBtn})
        if (b) band_->addSubview(b);
    if (rewindBtn) rewindBtn->setImage(pbHostImage(37));
    if (forwardBtn) forwardBtn->setImage(pbHostImage(38));
    editBtn_ = bandButton(28, [this] { edit(); });
    // The button starts both hidden and disabled. hideButtons keeps a disabled edit button hidden,
    // so it does not appear after a drag until something enables it.
    editBtn_->setHidden(true);
    editBtn_->setEnabled(false);
    cutBtn_ = bandButton(27, [this] { cut(); });
    cutBtn_->setAlpha(0);
    band_->addSubview(editBtn_);
    band_->addSubview(cutBtn_);
    band_->hideEditViews();
    setNeedsLayout();
}

void PBEditPlayView::initSnapshotViews() {
    strip_ = kit::make<kit::View>(kit::Rect{0, 0, kThumbWidth * PBDisplayQueue::kStripItems, kThumbHeight});
    strip_->setAlpha(0);  // a strip faded out takes no taps
    std::weak_ptr<bool> alive = alive_;
    for (int i = 0; i < PBDisplayQueue::kStripItems; ++i) {
        // Items sit kThumbWidth apart but are one point narrower, which leaves a one point gap
        // between neighbours.
        auto item = kit::make<kit::ImageView>(kit::Rect{i * kThumbWidth, 0, kThumbWidth - 1, kThumbHeight});
        item->setContentMode(kit::ContentMode::ScaleAspectFit);
        item->setBackgroundColor(kit::Color::black());
        item->setUserInteractionEnabled(true);
        // The tap captures the item's index and not a second, because the second an item stands
        // for changes as the strip follows the needle. tapSnapshotView looks it up at the time of
        // the tap.
        item->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([this, alive, i](kit::GestureRecognizer&) {
            if (!alive.expired()) tapSnapshotView(i);
        }));
        strip_->addSubview(item);
        items_[size_t(i)] = item;
    }
    markSnapshotViews();
    addSubview(strip_);
}

void PBEditPlayView::defaultTimeIntervals() { range_.reset(); }

// Returns the band to its state before a recording is known: no bars, no intervals, edit mode off
// and the edit button unusable.
void PBEditPlayView::resetSubViews() {
    PBPlayViewBase::resetSubViews();
    setPlayStateImages();
    if (stateImageView) stateImageView->setHidden(true);
    disableEditMode(false);
    if (editView_) {
        editView_->clearBarRects();
        editView_->resetDefaultTimeParams();
    }
    isAvailablePBFile_ = false;
    infoTimeTaken_ = false;
    range_.clearIntervals();
    // This has to come after disableEditMode, which calls disableSnapshotMode, and that shows the
    // edit button again when the download progress is 1.0.
    if (editBtn_) {
        editBtn_->setEnabled(false);
        editBtn_->setImage(pbHostImage(28));
        editBtn_->setHidden(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Range and conversions.

void PBEditPlayView::updateTimeRangeThread() {
    // The timeline is given a new range only when updateHandles reports success, so an unchanged
    // or unusable range does not cause a rebuild.
    if (!editView_ || !band_) return;
    if (range_.updateHandles()) editView_->setTimeRangeFromStart(range_.head(), range_.tail());
}

// Sizes the scrollable area to the new scale, draws the bars not drawn so far and puts the needle
// and handles back on their times.
void PBEditPlayView::didReloadTimeLineFromView(TimeLineView*) {
    if (isRelease_ || !scroll_ || !editView_) return;
    const double half = scroll_->bounds().width() / 2;
    const int startCal = editView_->startTimeCalibrations();
    const int rangeCal = editView_->timeRangeCalibrations();
    if (startCal < 0 || rangeCal < 0) return;
    kit::EdgeInsets inset = scroll_->contentInset();
    // Lets both ends of the range reach the needle in the middle. With a strip 400 wide, startCal
    // 30 and rangeCal 1000, the left inset is 170 and the content width 1230. The offset then runs
    // from -170 to 830 if there is no right inset, so the centre runs from 30 to 1030.
    inset.left = half - startCal;
    scroll_->setContentInset(inset);
    scroll_->setContentSize({half + rangeCal + startCal, kStripHeight});
    for (const auto& i : range_.takeUndrawn()) editView_->addBarRectWithHeadTime(i.start, i.end);
    editView_->reloadTimeLine();
    // While the user is scrolling the offset belongs to the finger, so the needle's time is not
    // forced back under the centre.
    if (selectedDate_ && !scrolling_) scrollTimelineTo(*selectedDate_);
    updateEditViews();
}

// Converts an x on the timeline to an x on the band, taking the strip as centred on the band. With
// a strip 400 wide, a band 320 wide and offset 100, m is 40 and timeline x 300 gives 160, the
// middle of the band. timelineEditXFromTimelineBKX is the exact inverse.
double PBEditPlayView::timelineBKXFromTimelineEditX(double x) const {
    if (!scroll_ || !editView_ || !band_) return -1;
    const double m = (scroll_->bounds().width() - band_->bounds().width()) / 2;
    return x - scroll_->contentOffset().x - m;
}

double PBEditPlayView::timelineEditXFromTimelineBKX(double x) const {
    if (!scroll_ || !editView_ || !band_) return -1;
    const double m = (scroll_->bounds().width() - band_->bounds().width()) / 2;
    return m + x + scroll_->contentOffset().x;
}

double PBEditPlayView::getIntervalCalibration() const { return editView_ ? editView_->getIntervalCalibration() : 0; }

// The timeline x under the needle, found from the scroll offset. A result of -1 means the views do
// not exist yet, but -1 can also be a real coordinate, so it is no reliable error test.
double PBEditPlayView::centrePosition() const {
    if (!scroll_ || !editView_) return -1;
    return scroll_->contentOffset().x + editView_->getReservedWidth() + scroll_->bounds().width() / 2;
}

std::optional<double> PBEditPlayView::timeAtEditX(double x) const {
    if (!editView_) return std::nullopt;
    const _TimeLineInfos i = editView_->timeForPos({x, 0});
    // A year of zero or less is how the timeline reports a position with no time. Callers get an
    // empty result and keep the time they had.
    if (i.year <= 0) return std::nullopt;
    return TimeLineView::timeIntervalFromTimeLineInfos(i);
}

double PBEditPlayView::editXForTime(double t) const {
    if (!editView_) return -1;
    return editView_->posForTime(TimeLineView::timeLineInfosFromTimeInterval(t)).x;
}

// Changes the offset without touching selectedDate_. A negative start means the timeline has no
// range yet, so there is no position to scroll to.
void PBEditPlayView::scrollTimelineTo(double t) {
    if (!scroll_ || !editView_ || editView_->startTimeInterval() < 0) return;
    scroll_->setContentOffset({editXForTime(t) - scroll_->bounds().width() / 2, 0});
}

bool PBEditPlayView::onRecordedBar(double x) const {
    // A bar's right edge (the interval's end) counts as on it: a release at the very end seeks
    // to its last second.
    return editView_ && (editView_->checkBarRectsContainsPoint({x, 0}) || editView_->checkBarRectsContainsPoint({x - 0.5, 0}));
}

void PBEditPlayView::updateSelectedDate(double t) {
    if (t < 0) return;
    selectedDate_ = t;
    scrollTimelineTo(t);
}

// Moves a landing offset so that a mark, and not the strip's left edge, ends up under the needle.
// With c 10 and half 162, r is 2. Offset 47 gives 7 + 2 = 9, at least 5, so the result is 48 and
// the centre 210. Offset 42 gives 4, so the result is 38 and the centre 200.
double PBEditPlayView::snappedTimelineOffset(double x) const {
    const double c = getIntervalCalibration();
    if (!scroll_ || !(c > 0)) return x;
    const int half = int(scroll_->bounds().width() / 2);
    const int whole = int(c);
    // A spacing below one truncates to zero, and taking the remainder by zero is undefined, so
    // that case uses half as it is.
    const double r = whole == 0 ? half : half % whole;
    // Floor, not truncation: offsets left of zero (the left inset) would snap a mark off.
    const double b = c * std::floor(x / c);
    return x - b + r >= c / 2 ? b + c - r : b - r;
}

// ---------------------------------------------------------------------------------------------
// Dragging the timeline.

void PBEditPlayView::showTip(const std::string& text, kit::Color color, double bandX) {
    if (!tip_ || !band_) return;
    tip_->setText(text);
    tip_->setTextColor(color);
    const kit::Point at = band_->convertPointTo({bandX, 0}, this);
    const double w = tip_->bounds().width();
    // Keeps the bubble two points inside the view. In a view 320 wide a 210 wide bubble may start
    // between 2 and 108, so one centred on x 30 starts at 2 and not at -75. The inner max keeps
    // the upper limit from falling below the lower one in a narrow view, which std::clamp does not
    // allow.
    const double x = std::clamp(at.x - w / 2, 2.0, std::max(2.0, bounds().width() - w - 2));
    tip_->setFrame({x, at.y - tip_->bounds().height() - 4, w, tip_->bounds().height()});
    tip_->setHidden(false);
    bringSubviewToFront(tip_.get());
}

void PBEditPlayView::hideTip() {
    if (tip_) tip_->setHidden(true);
}

void PBEditPlayView::timelineWillBeginDragging() {
    if (isRelease_) return;
    hideButtons(true);
    // The bubble opens with the text it already has. The first scroll event replaces it with the
    // time under the needle.
    if (band_) showTip(tip_ ? tip_->text() : "", kTipOffBar, band_->bounds().width() / 2);
    // A second touch while the strip is still gliding arrives with scrolling_ set. Skipping the
    // entry work then keeps the base values of the first touch, so the whole gesture has one entry
    // and one exit.
    if (!scrolling_) {
        draggingBaseOffset_ = scroll_ ? scroll_->contentOffset().x : 0;
        playPosDraggedEnterEdit();
        enableSnapshotMode(true);
    }
    scrolling_ = true;
    updateSnapshotViewsTimeInterval();
}

void PBEditPlayView::timelineDidScroll() {
    if (isRelease_ || !selectedDate_ || !editView_ || !tip_) return;
    // Only the user's drag moves the needle's time; the view's own scrolls (following the
    // session, the end, a resize clamping the offset) would otherwise drop the next pictures as
    // earlier than the needle.
    if (!scrolling_ && !(scroll_ && (scroll_->isDragging() || scroll_->isDecelerating()))) return;
    const double centre = centrePosition();
    const auto t = timeAtEditX(centre);
    // Past the part of the timeline that has times, the needle keeps its last valid time and the
    // bubble its last text.
    if (!t) return;
    const bool onBar = onRecordedBar(centre);
    updateEditViews();
    selectedDate_ = *t;
    tip_->setText(tipText(*t));
    tip_->setTextColor(onBar ? kTipOnBar : kTipOffBar);
    if (isSnapshotMode_ && serverTimeLabel) {
        std::string shown = tipText(*t);
        // Drops the first and last characters, which are the spaces that pad the bubble's text.
        // The text must not be empty, because substr throws when asked to start at 1 in an empty
        // string.
        serverTimeLabel->setText(shown.substr(1, shown.size() - 2));
    }
    if (scroll_ && (scroll_->isDragging() || scroll_->isDecelerating() || scrolling_)) updateSnapshotViewsTimeInterval();
}

void PBEditPlayView::timelineWillEndDragging(kit::Point* target) {
    if (target) target->x = snappedTimelineOffset(target->x);
}

void PBEditPlayView::timelineDidEndDragging(bool decelerate) {
    // No direct seek here: the drag's exit seeks once, and at the very end to its last second
    // (a seek to the end itself would land past the recording).
    if (isRelease_ || decelerate) return;
    // Without a glide there will be no deceleration event, so the end of the gesture is handled
    // here through the same path.
    timelineDidEndDecelerating();
}

// The single end of a timeline drag. The seek is decided first, then snapshot mode is left, and
// scrolling_ is cleared last so that the steps before it still count as part of the drag.
void PBEditPlayView::timelineDidEndDecelerating() {
    if (isRelease_) return;
    hideTip();
    hideButtons(false);
    playPosDraggedExitEdit();
    disableSnapshotMode(true);
    draggingBaseOffset_ = 0;
    // A range update that was put off during the drag is made up for now, provided the download is
    // at least 99 percent done. The flag is cleared either way.
    if (isUpdateTimeRangeThread_) {
        if (pbDownloadProgress().value_or(0) >= 0.99) updateTimeRangeThread();
        isUpdateTimeRangeThread_ = false;
    }
    scrolling_ = false;
}

void PBEditPlayView::playPosDraggedEnterEdit() {
    if (isEditMode_) {
        isNonUpdatePlayPos = true;
        isPlayEnd = false;
    } else {
        playPosDraggedEnter();
    }
    // Both values are compared in playPosDraggedExitEdit: the first tells whether the needle
    // already stood at the end, the second whether the recording's end moved during the drag.
    baseSelectedDate_ = selectedDate_.value_or(-1);
    baseSelectedEnd_ = range_.end();
}

// Decides what a released needle does: seek if it is on a bar, seek one second earlier if it is
// off the bars and the end has moved, or show the ended state if it lies at or past an unchanged
// end. In a gap before the end nothing is sought.
void PBEditPlayView::playPosDraggedExitEdit() {
    // Cleared ahead of the early return, so a missing session or time cannot leave position
    // updates switched off.
    isNonUpdatePlayPos = false;
    if (isEditMode_) isPlay = false;
    if (!playBack_ || !selectedDate_ || !editView_) return;
    double t = *selectedDate_;
    const double start = range_.start(), end = range_.end();
    if (onRecordedBar(editXForTime(t))) {
        if (!isEditMode_) {
            isPlay = true;
            setPlayStateImages();
        }
        // With a range of 1000 to 1600, a drag from 1200 to 1600 seeks to 1599. A drag that also
        // began at 1600 keeps t at 1600, fails the test below and does not seek.
        if (t == end && baseSelectedDate_ != end) t = end - 1;
        if (start <= t && t < end) {
            seekWithTimeInterval(t);
            if (serverTimeLabel) serverTimeLabel->setTransform(kit::AffineTransform{});
        }
    } else if (end != baseSelectedEnd_) {
        seekWithTimeInterval(t - 1);
    } else if (t >= end) {
        isPlayEnd = true;
        setPlayStateImages();
        if (!isEditMode_) showReloadBKView(true, true);
    }
}

// Queues the seek and then restarts whichever motion was active: play outside edit mode, otherwise
// fast forward or rewind. Callers therefore set isPlay before calling. Negative times are ignored,
// and the cast to time_t drops fractions of a second.
void PBEditPlayView::seekWithTimeInterval(double t) {
    if (t < 0 || !playBack_) return;
    // A newer seek makes the queued ones pointless.
    ctrlQueue_.cancelAllOperations();
    // The queued operation holds the session weakly, so a seek still waiting does not keep a
    // closed session alive and simply does nothing.
    std::weak_ptr<PlayBack> weak = playBack_;
    ctrlQueue_.addOperation([weak, t] {
        if (auto s = weak.lock()) s->seek(std::time_t(t));
    });
    if (isPlay && !isEditMode_) playBack_->play();
    else if (playBack_->forwardSpeed()) playBack_->forward();
    else if (playBack_->rewindSpeed()) playBack_->rewind();
}

void PBEditPlayView::btnPlayPause(PBSender sender) {
    // Pressing play after the end starts over, so the needle's time goes back to the start before
    // the base class handles the press.
    if (isPlayEnd && range_.start() >= 0) selectedDate_ = range_.start();
    PBPlayViewBase::btnPlayPause(sender);
    // From here on isPlay is read as the base handler left it. Playing in edit mode locks the cut
    // handles, and every other combination unlocks them.
    if (isPlay) disableSnapshotMode(true);
    if (band_) {
        if (isPlay && isEditMode_) band_->disableEditViews();
        else band_->enableEditViews();
    }
    updateSnapshotViewsTimeInterval();
}

// ---------------------------------------------------------------------------------------------
// Edit mode and handles.

void PBEditPlayView::edit() {
    if (isEditMode_) {
        if (editBtn_) editBtn_->setImage(pbHostImage(28));
        disableEditMode(true);
    } else {
        if (editBtn_) editBtn_->setImage(pbHostImage(29));
        enableEditMode(true);
    }
    // The strip is refreshed after the switch because its cut borders depend on isEditMode_, which
    // both branches have just changed.
    updateSnapshotViewsTimeInterval();
}

// Edit mode works on a paused picture, so running playback is stopped before the handles appear.
void PBEditPlayView::enableEditMode(bool animated) {
    if (playBack_ && (playBack_->forwardSpeed() || playBack_->rewindSpeed())) {
        // Fast motion is first turned into normal play, so that the block below sees isPlay and
        // pauses it by the same route as ordinary playback.
        isPlay = true;
        if (!isPlayEnd) playBack_->resetSpeed();
    }
    if (isPlay && !isPlayEnd) {
        // Calls the base version directly, because the override in this class would also change
        // snapshot mode and refresh the strip halfway through the switch.
        PBPlayViewBase::btnPlayPause(PBSender::None);
        if (band_) band_->enableEditViews();
    }
    auto change = [this] {
        if (cutBtn_) cutBtn_->setAlpha(1);
    };
    if (animated) kit::animate(kModeAnimation, change, {}, {0, kit::AnimationCurve::EaseOut});
    else change();
    if (band_) band_->showEditViews();
    showReloadBKView(false, false);
    for (auto* b : {rewindBtn.get(), playpauseBtn.get(), forwardBtn.get()})
        if (b) b->setEnabled(false);
    isEditMode_ = true;
    updateEditViews();
}

void PBEditPlayView::disableEditMode(bool animated) {
    auto change = [this] {
        if (cutBtn_) cutBtn_->setAlpha(0);
    };
    if (animated) kit::animate(kModeAnimation, change, {}, {0, kit::AnimationCurve::EaseIn});
    else change();
    if (band_) band_->hideEditViews();
    // Runs while isEditMode_ may still be true, in which case disableSnapshotMode leaves the
    // transport buttons alone. The loop below enables them in either case.
    disableSnapshotMode(false);
    if (isPlayEnd) showReloadBKView(true, false);
    for (auto* b : {rewindBtn.get(), playpauseBtn.get(), forwardBtn.get()})
        if (b) b->setEnabled(true);
    isEditMode_ = false;
}

// Shows the thumbnails over a dimmed picture and blocks the buttons for as long as a drag or a
// held handle decides the time.
void PBEditPlayView::enableSnapshotMode(bool animated) {
    auto change = [this] {
        if (strip_) strip_->setAlpha(0.8);
        if (pbBKMask_) pbBKMask_->setAlpha(0.7);
    };
    if (animated) kit::animate(kModeAnimation, change, {}, {0, kit::AnimationCurve::EaseOut});
    else change();
    for (auto* b : {rewindBtn.get(), forwardBtn.get(), playpauseBtn.get(), cutBtn_.get()})
        if (b) b->setEnabled(false);
    if (editBtn_) editBtn_->setHidden(true);
    isSnapshotMode_ = true;
}

void PBEditPlayView::disableSnapshotMode(bool animated) {
    auto change = [this] {
        if (strip_) strip_->setAlpha(0);
        if (pbBKMask_) pbBKMask_->setAlpha(0);
    };
    if (animated) kit::animate(kModeAnimation, change, {}, {0, kit::AnimationCurve::EaseOut});
    else change();
    // In edit mode the transport buttons were disabled by enableEditMode and have to stay that way
    // when a drag ends.
    if (!isEditMode_)
        for (auto* b : {rewindBtn.get(), forwardBtn.get(), playpauseBtn.get()})
            if (b) b->setEnabled(true);
    // An unknown download progress counts as zero, so the edit button comes back only for a
    // completely downloaded recording.
    if (editBtn_ && pbDownloadProgress().value_or(0) == 1.0) editBtn_->setHidden(false);
    if (cutBtn_) cutBtn_->setEnabled(true);
    isSnapshotMode_ = false;
}

// Places both cut handles for the current scroll offset. A negative head or tail means no cut is
// set yet, and the handles stay where they are.
void PBEditPlayView::updateEditViews() {
    if (!editView_ || !scroll_ || !band_ || range_.head() < 0 || range_.tail() < 0) return;
    const double offset = scroll_->contentOffset().x;
    const double m = (scroll_->bounds().width() - band_->bounds().width()) / 2;
    const double c = getIntervalCalibration();
    // Extra distance from the edge for a parked handle when the marks are far apart. With c 20 it
    // is 10 and with c 10 it is 0.
    const double e = 2 * c > 30 ? 2 * c - 30 : 0;
    const double bandW = band_->bounds().width();
    auto place = [&](double t, bool head) {
        double x = editXForTime(t);
        bool outside = true;
        // A handle whose time is scrolled out of sight is parked at the edge with the outside
        // look. On a band 320 wide with c 20, a head at band x 8 is drawn at 25, and one past the
        // right edge at 295. Its time in range_ does not change.
        if (x - offset - m - 15 < 0) x = offset + m + 15 + e;
        else if (x - offset - m + 15 > bandW) x = bandW + offset + m - 15 - e;
        else outside = false;
        if (head) outside ? band_->setHeadEditViewBKOutside() : band_->setHeadEditViewBKNormal();
        else outside ? band_->setTailEditViewBKOutside() : band_->setTailEditViewBKNormal();
        return timelineBKXFromTimelineEditX(x);
    };
    // A handle that is held or still animating is left alone, since moving it here would pull it
    // from under the finger.
    if (!touchedHead_) band_->setHeadEditViewX(place(range_.head(), true));
    if (!touchedTail_) band_->setTailEditViewX(place(range_.tail(), false));
}

// Keeps the head inside the recording and no later than the tail. With start 100, end 200 and tail
// 150, a head of 170 becomes 150 and one of 90 becomes 100.
double PBEditPlayView::limitHead(double t, double start, double end, double tail) {
    if (t < start) return start;
    if (t > tail) return tail;
    if (t > end) return end;
    return t;
}

// The counterpart for the tail, with the head tested first. With start 100, end 200 and head 120,
// a tail of 90 becomes 120 and one of 230 becomes 200.
double PBEditPlayView::limitTail(double t, double start, double end, double head) {
    if (t < head) return head;
    if (t < start) return start;
    if (t > end) return end;
    return t;
}

void PBEditPlayView::handleBegan(bool head, kit::View* handle) {
    if (!band_ || !handle || isRelease_) return;
    const double x = timelineEditXFromTimelineBKX(handle->center().x);
    if (const auto t = timeAtEditX(x)) head ? range_.setHead(*t) : range_.setTail(*t);
    (head ? touchedHead_ : touchedTail_) = true;
    updateSnapshotViewsTimeInterval();
    enableSnapshotMode(true);
    hideButtons(true);
    showTip(tipText(head ? range_.head() : range_.tail()), kTipHandle, handle->center().x);
}

void PBEditPlayView::handleMoved(bool head, kit::View* handle) {
    if (!band_ || !handle || isRelease_) return;
    const double half = handle->bounds().width() / 2;
    const double bx = band_->bounds().origin.x;
    // Keeps the whole handle on the band: one 30 wide on a band 320 wide may have its centre
    // between 15 and 305. The band must be at least as wide as the handle for these limits to be
    // in order.
    const double cx = std::clamp(handle->center().x, bx + half, bx + half + band_->bounds().width() - 2 * half);
    handle->setCenter({cx, handle->center().y});
    const auto t = timeAtEditX(timelineEditXFromTimelineBKX(cx));
    if (!t) return;
    // The time follows the finger directly here. limitHead and limitTail are applied at release,
    // in handleEnded.
    head ? range_.setHead(*t) : range_.setTail(*t);
    head ? band_->setHeadEditViewBKNormal() : band_->setTailEditViewBKNormal();
    showTip(tipText(*t), kTipHandle, cx);
    updateSnapshotViewsTimeInterval();
}

void PBEditPlayView::handleEnded(bool head, kit::View* handle) {
    if (!band_ || !handle || isRelease_) return;
    double x = timelineEditXFromTimelineBKX(handle->center().x);
    const double c = getIntervalCalibration();
    if (c > 0) {
        // From the middle of a spacing onward the handle moves up to the next mark, and before the
        // middle it keeps its place. With c 10, x 47 becomes 50 and x 43 stays 43.
        const double b = c * std::trunc(x / c);
        if (x - b >= c / 2) x = b + c;
    }
    // If the position has no time, the handle falls back to the time it had and is still limited
    // below.
    const double f = timeAtEditX(x).value_or(head ? range_.head() : range_.tail());
    const double start = range_.start(), end = range_.end();
    const double limited = head ? limitHead(f, start, end, range_.tail()) : limitTail(f, start, end, range_.head());
    head ? range_.setHead(limited) : range_.setTail(limited);
    const double bandX = timelineBKXFromTimelineEditX(editXForTime(limited));
    showTip(tipText(limited), kTipHandle, bandX);
    std::weak_ptr<bool> alive = alive_;
    kit::animate(
        kModeAnimation, [&] { head ? band_->setHeadEditViewX(bandX) : band_->setTailEditViewX(bandX); },
        [this, alive, head](bool) {
            if (alive.expired()) return;
            (head ? touchedHead_ : touchedTail_) = false;
            hideTip();
            hideButtons(false);
            disableSnapshotMode(true);
            updateEditViews();
        },
        {0, kit::AnimationCurve::Linear});
    updateSnapshotViewsTimeInterval();
}

// Exchanges the roles of the handles, and the held one stays held under its new role. With the
// head held at 1305 and the tail at 1300, the result is head 1300 and tail 1305, and touchedTail_
// is now the flag that is set.
void PBEditPlayView::swapHeadEditView(EditTimeLineBKView*, kit::View*, kit::View*) {
    std::swap(touchedHead_, touchedTail_);
    const double head = range_.head();
    range_.setHead(range_.tail());
    range_.setTail(head);
}

void PBEditPlayView::showTimelineBackgroundMaskViews(bool show, bool animated) {
    if (!band_ || !maskLeft_ || !maskRight_ || !indicator_) return;
    // The masks cover what lies outside the cut. With a border from 0 to 320, head 80 and tail
    // 200, the left one is 80 wide and the right one covers 200 to 320. Widths stop at zero if a
    // handle lies beyond the border. When hiding, the old frames stay so that the masks fade out
    // in place.
    if (show) {
        const kit::Rect border = band_->borderEditViewFrame();
        const double head = band_->headEditViewCenter().x, tail = band_->tailEditViewCenter().x;
        maskLeft_->setFrame({border.origin.x, border.origin.y, std::max(0.0, head - border.origin.x), border.height()});
        maskRight_->setFrame({tail, border.origin.y, std::max(0.0, border.maxX() - tail), border.height()});
    }
    auto change = [this, show] {
        maskLeft_->setAlpha(show ? 0.8 : 0);
        maskRight_->setAlpha(show ? 0.8 : 0);
        indicator_->setAlpha(show ? 0 : 1);
    };
    if (animated) kit::animate(kModeAnimation, change, {}, {0, kit::AnimationCurve::EaseIn});
    else change();
}

void PBEditPlayView::hideButtons(bool hide) {
    for (auto* b : {rewindBtn.get(), playpauseBtn.get(), forwardBtn.get(), cutBtn_.get()})
        if (b) b->setHidden(hide);
    if (editBtn_) editBtn_->setHidden(hide || !editBtn_->isEnabled());
}

// ---------------------------------------------------------------------------------------------
// Thumbnails.

void PBEditPlayView::updateSnapshotViewsTimeInterval() {
    if (isRelease_ || !scroll_ || !editView_ || !band_) return;
    const double c = getIntervalCalibration();
    std::optional<PBThumbnailStrip::Times> times;
    if (touchedHead_ || touchedTail_) {
        const double t = touchedHead_ ? range_.head() : range_.tail();
        times = PBThumbnailStrip::timesAtHandle(t, editXForTime(t), c);
    } else {
        times = PBThumbnailStrip::timesAtCentre(selectedDate_, scroll_->contentOffset().x + editView_->getReservedWidth(),
                                                scroll_->bounds().width() / 2, c);
    }
    if (!times) return;
    PBThumbnailStrip::Range r;
    // A negative bound tells the strip that the timeline has no range yet.
    r.spanStart = editView_->startTimeInterval() >= 0 ? editView_->baseTimeInterval() : -1;
    r.spanEnd = editView_->startTimeInterval() >= 0 ? editView_->endTimeInterval() + 180 : -1;
    r.playStart = range_.start();
    r.playEnd = range_.end();
    // Borrowed from range_ and not copied, so the intervals must not change while assign is using
    // them.
    r.intervals = &range_.intervals();
    const bool moved = !thumbs_.assign(*times, r, [this](double second) { fetchThumbnail(second); }).empty();
    markSnapshotViews();
    if (moved) updatePBSnapshot();
}

void PBEditPlayView::markSnapshotViews() {
    const double head = range_.head(), tail = range_.tail();
    for (int i = 0; i < PBDisplayQueue::kStripItems; ++i) {
        if (!items_[size_t(i)]) continue;
        const double t = thumbs_.itemSecond(i);
        // The cut includes its head but not its tail: with head 1200 and tail 1260, the item at
        // 1200 is marked and the one at 1260 is not. Items without a second are negative and stay
        // unmarked.
        const bool inCut = isEditMode_ && t >= 0 && head <= t && t < tail;
        // The centre is the second under the needle (or the held handle).
        const bool centre = i == PBDisplayQueue::kStripItems / 2;
        if (inCut) items_[size_t(i)]->setBorder(centre ? 1.5 : 1, kCutMark);
        else items_[size_t(i)]->setBorder(centre ? 1.5 : 0.5, centre ? kit::Color::white() : kit::Color::lightGray());
    }
}

void PBEditPlayView::updatePBSnapshot() {
    if (!isSnapshotMode_) return;
    const double t = thumbs_.centreSecond();
    // Queues the large preview only once the centre item has a result. If it has none yet,
    // applyDisplayEntry calls this method again when the result is applied.
    if (thumbs_.shown(t)) displayQueue_.enqueue({PBDisplayType::PlayImage, t, {}});
}

void PBEditPlayView::tapSnapshotView(int item) {
    if (isRelease_ || !playBack_ || item < 0 || item >= PBDisplayQueue::kStripItems) return;
    const double t = thumbs_.itemSecond(item);
    // An item without a second, or one that falls in a gap between recordings, ignores the tap.
    if (t < 0 || !onRecordedBar(editXForTime(t))) return;
    selectedDate_ = t;
    // The recording plays on from the tapped second (paused in edit mode), not from the start.
    if (!isEditMode_) {
        isPlayEnd = false;
        isPlay = true;
        setPlayStateImages();
    }
    seekWithTimeInterval(t);
}

// Asks the session for a picture on thumbQueue_ and hands the result over on the main loop. The
// worker does not touch the view itself: alive and isRelease_ are checked in the posted step, just
// before thumbs_ is used.
void PBEditPlayView::fetchThumbnail(double second) {
    if (!playBack_) return;
    std::weak_ptr<PlayBack> weak = playBack_;
    std::weak_ptr<bool> alive = alive_;
    thumbQueue_.addOperation([this, weak, alive, second] {
        auto session = weak.lock();
        if (!session) return;
        const kit::Image image = session->getThumbnailWithTimeInterval(second);
        if (!image) return;  // the session tells when it has it
        kit::RunLoop::main().post([this, alive, second, image] {
            if (!alive.expired() && !isRelease_) thumbs_.thumbnailArrived(second, image);
        });
    });
}

void PBEditPlayView::updateSnapshotViewDisplayWithTimeInterval(double seconds) {
    // A picture for a second that has since left the strip is not fetched, which saves work during
    // fast drags.
    if (isRelease_ || !thumbs_.onStrip(seconds)) return;
    fetchThumbnail(seconds);
}

void PBEditPlayView::startDisplayLink() {
    // Calling this while a link is running has no effect, so there is never a second one reading
    // displayQueue_.
    if (link_ || !displayThread_) return;
    std::weak_ptr<bool> alive = alive_;
    link_ = std::make_unique<PBThumbnailDisplayLink>(
        displayQueue_,
        [this, alive](const PBDisplayEntry& entry) {
            kit::RunLoop::main().post([this, alive, entry] {
                if (!alive.expired() && !isRelease_) applyDisplayEntry(entry);
            });
        },
        displayThread_->loop());
}

void PBEditPlayView::stopDisplayLink() {
    // The link is stopped before the queue is cleared, so it is no longer taking entries.
    // Forgetting what was shown keeps updatePBSnapshot from using old results after a restart.
    if (link_) link_->stop();
    link_.reset();
    displayQueue_.clear();
    thumbs_.forgetShown();
}

// Puts one queue entry on screen: either the large preview or the picture of a strip item. Seconds
// are compared exactly, so an entry must carry the very value the strip assigned.
void PBEditPlayView::applyDisplayEntry(const PBDisplayEntry& entry) {
    ++applied_;
    if (entry.type == PBDisplayType::PlayImage) {
        // The preview of the centred second, with the picture its thumbnail shows now.
        if (!isSnapshotMode_ || thumbs_.centreSecond() != entry.interval) return;
        const auto picture = thumbs_.shown(entry.interval);
        if (!picture) return;
        // An empty picture means the second is known to have none, so the preview is cleared. A
        // second with no result at all has already returned above.
        if (*picture) setPicture(*picture);
        else resetContents();
        return;
    }
    for (int i = 0; i < PBDisplayQueue::kStripItems; ++i) {
        if (thumbs_.itemSecond(i) != entry.interval) continue;
        kit::ImageView& item = *items_[size_t(i)];
        switch (entry.type) {
        case PBDisplayType::Image: item.setImage(entry.image); item.setBackgroundColor(kit::Color::black()); break;
        case PBDisplayType::Loading: item.setImage({}); item.setBackgroundColor(kit::Color::gray(0.35)); break;
        default: item.setImage({}); item.setBackgroundColor(kit::Color::black()); break;
        }
    }
    // Loading is not a result, so it is not recorded. Any other type is, with an empty image
    // standing for no picture.
    if (entry.type == PBDisplayType::Loading || !thumbs_.onStrip(entry.interval)) return;
    thumbs_.setShown(entry.interval, entry.type == PBDisplayType::Image ? entry.image : kit::Image{});
    // Refreshes the preview in case this was the centre item. It cannot loop, because it queues a
    // PlayImage entry and that branch returns before reaching this point.
    updatePBSnapshot();
}

}  // namespace screens
