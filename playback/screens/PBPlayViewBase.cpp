/*
 * Runs the common part of a playback screen: it builds the controls, turns presses and slider
 * drags into calls on the held `PlayBack`, and turns that session's notices into pictures, slider
 * values and end states. Construction builds the controls, `initSubViews` adds the position
 * slider, and `startSession` hands over the session; most methods tolerate the absence of either.
 * `isPlay`, `isPlayEnd` and `isReplay` decide what a press does and which pictures
 * `setPlayStateImages` picks. `isNonUpdatePlayPos` (finger on the slider) and the locked
 * changed-position flag (seek pending) stop incoming pictures from moving the slider against the
 * user.
 */
#include "playback/screens/PBPlayViewBase.h"

#include <algorithm>
#include <cmath>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Window.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/PlayBack.h"
#include "playback/engine/objects/UtilityBase.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBChannelTable.h"
#include "playback/screens/PBPlayControllers.h"
#include "playback/widgets/Customized.h"

// Gives an empty picture both when there is no host and when the host answers nothing, so callers
// can set the result without testing it.
kit::Image pbHostImage(int id) {
    PBHostRef host;
    if (!host) return {};
    return host->imageForPBTimelineSearch(UtilityPB::shared().pbTimelineSearch, id).value_or(kit::Image{});
}

std::optional<std::string> pbHostText(int id) {
    if (!UtilityPB::exists()) return std::nullopt;
    return UtilityPB::shared().localizedAlertString(id);
}

PBPlayViewBase::PBPlayViewBase(const kit::Rect& frame, PBPlayController* parent)
    : kit::View(frame), parentController(parent) {
    isSkipCBEndMsg = false;
    buildControls();
}

// The session is stopped first and the host told last, when the alert and the slider are already
// gone.
PBPlayViewBase::~PBPlayViewBase() {
    deallocPlayBack();
    deallocPBFileAction();
    if (errAlertView) errAlertView->dismiss(false);
    errAlertView.reset();
    if (pbPlayPos) pbPlayPos->removeFromSuperview();
    bkPBDirPath.clear();
    vm_log("PBPlayView -- dealloc\n");
    if (UtilityPB::exists()) {
        UtilityPB& pb = UtilityPB::shared();
        pb.willTerminate(pb.pbTimelineSearch, pb.pbTimelineSearchContext);
    }
}

// Moving the pointer to a local empties `playBack_` before `preRelease` runs, so code reached
// during the stop finds no session, and a second call returns at once. The local keeps the object
// alive until the stop has returned.
void PBPlayViewBase::deallocPlayBack() {
    if (!playBack_) return;
    // Dropped only after its stop: the engine's threads may still be posting to this view.
    auto session = std::move(playBack_);
    session->preRelease();
}

// Only stores the share: it starts nothing and does not call `preRelease` on a session already
// held, so `deallocPlayBack` has to come first when one is replaced.
void PBPlayViewBase::startSession(std::shared_ptr<PlayBack> session) { playBack_ = std::move(session); }

// Counts the commas plus one: "1,2,5" gives 3. Empty items count too, so "1,,5" also gives 3.
int PBPlayViewBase::getCHCnt() const {
    if (chStrVal.empty()) return 0;
    int n = 1;
    for (char c : chStrVal) n += c == ',';
    return n;
}

// Items count from 0. For "1,2,5" and i = 2 the loop moves `from` to 2, then to 4, and the rest,
// "5", is read; i = 3 finds no further comma and gives 0. Text that is not a channel also gives 0,
// which `btnAudioUpInside` takes as no channel.
int PBPlayViewBase::getCHNum(int i) const {
    if (i < 0) return 0;
    size_t from = 0;
    for (int k = 0; k < i; ++k) {
        from = chStrVal.find(',', from);
        if (from == std::string::npos) return 0;
        ++from;
    }
    // After a trailing comma `from` equals the length; `substr` accepts that and yields an empty
    // text instead of throwing.
    const size_t to = chStrVal.find(',', from);
    return pbChannelFromText(chStrVal.substr(from, to == std::string::npos ? std::string::npos : to - from))
        .value_or(0);
}

// While this is true, `playPosChanged` sends nothing and `updatePBPlayView` leaves the slider
// where it is.
bool PBPlayViewBase::getChangedPlayPosState() const {
    std::lock_guard lock(posMutex_);
    return isChangedPlayPos_;
}

void PBPlayViewBase::setChangedPlayPosState(bool on) {
    std::lock_guard lock(posMutex_);
    isChangedPlayPos_ = on;
}

// ---------------------------------------------------------------------------------------------
// Views.

void PBPlayViewBase::buildControls() {
    // The three strips are measured from the bottom edge: with h = 480, `ctrlView` covers 376 to
    // 432, `playToolbar` 392 to 436 and `ctrlToolbar` 436 to 480. Their flexible top margins keep
    // them at the bottom when the view is resized.
    const double w = bounds().width(), h = bounds().height();
    using M = kit::Autoresizing;
    auto button = [&](int id, kit::Control::Action action) {
        auto b = kit::make<CustomizedButton>();
        b->setFrame({0, 0, 44, 44});
        b->setImage(pbHostImage(id));
        b->addAction(kit::TouchUpInside, std::move(action));
        return b;
    };
    ctrlView = kit::make<kit::View>(kit::Rect{10, h - 104, w - 20, 56});
    ctrlView->setAutoresizingMask(M::FlexibleWidth | M::FlexibleTopMargin);
    addSubview(ctrlView);
    rewindBtn = button(pbimage::kStateRewind, [this](kit::Control&) { btnRewind(); });
    playpauseBtn = button(pbimage::kPauseFace, [this](kit::Control&) { btnPlayPause(PBSender::Control); });
    // The forward base, 44, is also the pause picture, so the forward pictures begin one above it,
    // at 45.
    forwardBtn = button(pbimage::kStateForward + 1, [this](kit::Control&) { btnForward(); });
    fileActionBtn = button(0, [this](kit::Control&) { btnFileAction(); });
    liveBtn = button(0, [this](kit::Control&) { btnLive(); });
    audioBtn = button(pbimage::kAudioOff, [this](kit::Control&) { btnAudioUpInside(); });
    audioBtn->addAction(kit::TouchDown, [this](kit::Control&) { btnAudioDown(); });
    audioBtn->addAction(kit::TouchUpOutside, [this](kit::Control&) { btnAudioUpOutside(); });
    videoBtn = button(0, [this](kit::Control&) { btnVideoUpInside(); });
    videoBtn->addAction(kit::TouchDown, [this](kit::Control&) { btnVideoDown(); });
    videoBtn->addAction(kit::TouchUpOutside, [this](kit::Control&) { btnVideoUpOutside(); });
    // Buttons are 44 wide on a step of 50, which leaves gaps of 6: they start at 6, 56, 106 and so
    // on, the seventh at 306. This replaces the frame set in the lambda.
    double x = 6;
    for (auto& b : {rewindBtn, playpauseBtn, forwardBtn, audioBtn, videoBtn, fileActionBtn, liveBtn}) {
        b->setFrame({x, 6, 44, 44});
        ctrlView->addSubview(b);
        x += 50;
    }
    // The handlers of these two do nothing in this class, so both start hidden.
    fileActionBtn->setHidden(true);
    liveBtn->setHidden(true);

    playToolbar = kit::make<CustomizedToolbar>(kit::Rect{0, h - 88, w, 44}, 0);
    playToolbar->setAutoresizingMask(M::FlexibleWidth | M::FlexibleTopMargin);
    addSubview(playToolbar);
    progressTimeLabel = kit::make<kit::Label>(kit::Rect{4, 12, 60, 20});
    remainingTimeLabel = kit::make<kit::Label>(kit::Rect{w - 64, 12, 60, 20});
    remainingTimeLabel->setAutoresizingMask(M::FlexibleLeftMargin);
    // Leaves 70 free at both ends for the time labels: w = 320 gives a bar of 180. A view narrower
    // than 140 gets width 0, not a negative one.
    pbDownloadPos = kit::make<kit::ProgressView>(kit::Rect{70, 21, std::max(0.0, w - 140), 2});
    pbDownloadPos->setAutoresizingMask(M::FlexibleWidth);
    playToolbar->addSubview(progressTimeLabel);
    playToolbar->addSubview(pbDownloadPos);
    playToolbar->addSubview(remainingTimeLabel);

    ctrlToolbar = kit::make<CustomizedToolbar>(kit::Rect{0, h - 44, w, 44}, 0);
    ctrlToolbar->setAutoresizingMask(M::FlexibleWidth | M::FlexibleTopMargin);
    addSubview(ctrlToolbar);
    doneBarButtonItem = kit::BarButtonItem::withTitle("", kit::BarButtonItem::Style::Done,
                                                      [this](kit::BarButtonItem&) { btnDone(); });
    scaleBarButtonItem = kit::BarButtonItem::withImage({}, [this](kit::BarButtonItem&) { btnScale(); });
    ctrlToolbar->setItems({doneBarButtonItem, scaleBarButtonItem});

    serverTimeLabel = kit::make<kit::Label>(kit::Rect{10, 10, 200, 20});
    addSubview(serverTimeLabel);
    stateImageView = kit::make<kit::ImageView>(kit::Rect{w - 40, 10, 30, 30});
    stateImageView->setAutoresizingMask(M::FlexibleLeftMargin);
    addSubview(stateImageView);
}

// May be called again: the state and pictures are set afresh each time, while the slider is built
// once.
void PBPlayViewBase::initSubViews() {
    isPlay = true;
    showCtrlViews();
    setBorder(1, kit::Color::darkGray());
    setContentsGravity(kit::ContentMode::ScaleAspectFit);
    if (serverTimeLabel) serverTimeLabel->setText("");
    setStateImage(pbimage::kStatePlay);
    if (ctrlView) {
        ctrlView->setBackgroundColor(kit::Color::clear());
        ctrlView->setContents(UtilityBase::getIphoneImage("playCtrlBK_ios7.png"));
        ctrlView->setCornerRadius(10);
    }
    setPlayImage(pbimage::kPauseFace);
    // Without this test a second call would lay another slider over the first. The bar must exist,
    // as the slider takes its width from it and becomes its subview.
    if (pbPlayPos || !pbDownloadPos) return;
    using M = kit::Autoresizing;
    // Starts 5 left of the bar and ends at its right edge: a bar of 180 gives a slider from -5 to
    // 180. It is much taller than the 2-point bar, which gives the finger something to hit.
    pbPlayPos = kit::make<kit::Slider>(kit::Rect{-5, -6, pbDownloadPos->bounds().width() + 5, 22});
    pbPlayPos->minimumValue = 0;
    // The slider runs from 0 to 100 while the bar beneath runs from 0 to 1; `updatePBPlayView` and
    // `sliderPosition` convert between the two.
    pbPlayPos->maximumValue = 100;
    pbPlayPos->setValue(0);
    pbPlayPos->continuous = true;
    pbPlayPos->setEnabled(true);
    pbPlayPos->setBackgroundColor(kit::Color::clear());
    pbPlayPos->setAutoresizingMask(M::FlexibleWidth | M::FlexibleLeftMargin | M::FlexibleTopMargin);
    // Transparent tracks let the download bar show through as the slider's track.
    pbPlayPos->setMinimumTrackImage(UtilityBase::getIphoneImage("transparent.png"));
    pbPlayPos->setMaximumTrackImage(UtilityBase::getIphoneImage("transparent.png"));
    pbPlayPos->addAction(kit::ValueChanged, [this](kit::Control&) { playPosChanged(); });
    pbPlayPos->addAction(kit::TouchDown, [this](kit::Control&) { playPosDraggedEnter(); });
    // A cancelled touch must end the drag too, or `isNonUpdatePlayPos` would stay set and the
    // slider would stop following playback.
    pbPlayPos->addAction(kit::TouchUpInside | kit::TouchUpOutside | kit::TouchCancel,
                         [this](kit::Control&) { playPosDraggedExit(); });
    pbDownloadPos->addSubview(pbPlayPos);
}

// Prepares the view for another playback. A reload keeps the push-notice mark, and `isPlayEnd` and
// `isReplay` are left as they were.
void PBPlayViewBase::resetSubViews() {
    isPlay = true;
    if (!isReloadAction) isPushNotify = false;
    if (serverTimeLabel) serverTimeLabel->setText("");
    setStateImage(pbimage::kStatePlay);
    setPlayImage(pbimage::kPauseFace);
    // Audio starts out visible for RTSP playback only; otherwise `showAudioIcon` can reveal the
    // button later.
    if (audioBtn) audioBtn->setHidden(!(UtilityPB::exists() && UtilityPB::shared().isRTSPPlayback));
    if (pbDownloadPos) pbDownloadPos->setProgress(0);
    if (pbPlayPos) pbPlayPos->setValue(0);
    setContents({});
}

void PBPlayViewBase::resetCtrlViews() {
    isPlay = true;
    showCtrlViews();
}

// The id is stored before the view is tested, so `stateImageID()` answers even without an image
// view.
void PBPlayViewBase::setStateImage(int id) {
    stateImageID_ = id;
    if (stateImageView) stateImageView->setImage(pbHostImage(id));
}

void PBPlayViewBase::setPlayImage(int id) {
    playImageID_ = id;
    if (playpauseBtn) playpauseBtn->setImage(pbHostImage(id));
}

void PBPlayViewBase::setAudioIcon(bool on) {
    if (!audioBtn) return;
    audioBtn->setImage(getAudioImageWithStatus(on), kit::StateNormal);
    audioBtn->setImage(getAudioImageWithStatus(on), kit::StateHighlighted);
}

kit::Image PBPlayViewBase::getPlayImageWithStatus(bool playing) const {
    return pbHostImage(playing ? pbimage::kPauseFace : pbimage::kPlayFace);
}

kit::Image PBPlayViewBase::getAudioImageWithStatus(bool on) const {
    return pbHostImage(on ? pbimage::kAudioOn : pbimage::kAudioOff);
}

void PBPlayViewBase::showCtrlViews() {
    isShowCtrlViews = true;
    if (ctrlToolbar) ctrlToolbar->setHidden(false);
    // The status picture is touched only when the view is wider than it is high; in portrait it
    // keeps its present visibility.
    if (stateImageView && bounds().width() > bounds().height()) stateImageView->setHidden(false);
    if (ctrlView) ctrlView->setHidden(false);
}

void PBPlayViewBase::hideCtrlViews() {
    isShowCtrlViews = false;
    if (ctrlView) ctrlView->setHidden(true);
    // While `playToolbar` exists, only `ctrlView` is hidden: the bottom toolbar and the status
    // picture stay as they are.
    if (playToolbar) return;
    if (ctrlToolbar) ctrlToolbar->setHidden(true);
    if (stateImageView && bounds().width() > bounds().height()) stateImageView->setHidden(true);
}

void PBPlayViewBase::touchesBegan(const kit::TouchSet& touches, const kit::Event& event) {
    // One touch that is not on the bare view marks the whole gesture as a touch on the controls. A
    // touch whose view is already gone counts as such, since its lock gives null.
    touchBeganOnSubview_ = false;
    for (kit::Touch* t : touches)
        if (t && t->view.lock().get() != this) touchBeganOnSubview_ = true;
    if (touchBeganOnSubview_) isTouchCtrlItems = true;
    kit::View::touchesBegan(touches, event);
}

void PBPlayViewBase::touchesEnded(const kit::TouchSet& touches, const kit::Event& event) {
    bool onBare = false;
    for (kit::Touch* t : touches)
        if (t && t->view.lock().get() == this) onBare = true;
    // Brings the controls back only for a tap that began and ended on the bare view during normal
    // play. The marks are cleared afterwards, so the next gesture starts afresh.
    if (onBare && !touchBeganOnSubview_ && !isTouchCtrlItems && isPlay && !isShowCtrlViews) showCtrlViews();
    isTouchCtrlItems = false;
    touchBeganOnSubview_ = false;
    kit::View::touchesEnded(touches, event);
}

// ---------------------------------------------------------------------------------------------
// Frames and positions.

void PBPlayViewBase::updatePBPlayView(const PBPlayUpdate& update) {
    // A picture arriving while the end is unconfirmed, for instance forward play that caught up
    // with a running download, shows that play goes on, so the end mark is taken back.
    if (!checkPlaybackEnd() && isPlayEnd) {
        isPlayEnd = false;
        setPlayStateImages();
    }
    // `btnPlayPause` sets this when it restarts from the beginning; the first update after that
    // clears it.
    if (isSkipCBEndMsg) {
        isSkipCBEndMsg = false;
        vm_log("updatePBPlayView reset isSkipCBEndMsg\n");
    }
    // An update without a picture keeps the last one on screen; position and time are still
    // refreshed.
    if (update.image) {
        setContentsGravity(kit::ContentMode::ScaleAspectFit);
        setContents(*update.image);
    }
    if (!isNonUpdatePlayPos && !getChangedPlayPosState() && pbPlayPos && pbDownloadPos) {
        const double progress = pbDownloadPos->progress();
        // `percent` is relative to the downloaded part: progress 0.5 and percent 80 put the slider
        // at 40. `sliderPosition` does the reverse, 40 / 0.5 = 80.
        pbPlayPos->setValue(progress * update.percent);
        if (progress == 1.0) {
            const bool rangeView = dynamic_cast<PBEditPlayView*>(static_cast<PBPlayView*>(this)) != nullptr;
            // The ends are read from the slider only for a complete download and outside range
            // views. After a restart `isReplay` suspends the test until the slider lies strictly
            // between 0 and 100; otherwise the first picture at 0 would count as the end again.
            if (!isReplay && !rangeView) {
                if (pbPlayPos->value() == 0) setPlayEndStateWithSliderMinPos();
                else if (pbPlayPos->value() == 100) setPlayEndStateWithSliderMaxPos();
            } else if (isReplay && pbPlayPos->value() > 0 && pbPlayPos->value() < 100) {
                isReplay = false;
            }
        }
    }
    if (serverTimeLabel) serverTimeLabel->setText(update.date);
}

void PBPlayViewBase::updateDownloadPos(int percent) {
    if (!pbDownloadPos) return;
    // Percentages outside 0 to 100 are clamped: 150 fills the bar, -5 empties it.
    const double progress = std::clamp(percent / 100.0, 0.0, 1.0);
    pbDownloadPos->setProgress(progress);
    if (progress >= 1.0 && fileActionBtn) fileActionBtn->setEnabled(true);
}

std::optional<int> PBPlayViewBase::sliderPosition(double value, double progress) {
    // The slider is a share of the downloaded part; with nothing downloaded there is no position.
    // In single precision, as the progress bar and slider hold their values.
    const float share = float(progress);
    // Written as a negated comparison so that a NaN progress is refused along with zero and
    // negative ones.
    if (!(share > 0) || !std::isfinite(value)) return std::nullopt;
    float ratio = float(value) / share;
    if (!(ratio > 0)) ratio = 0;  // also a share no float holds (inf / inf)
    // The cap at 1e6 keeps the conversion to `int` in range when the share is tiny. The fraction
    // is dropped: value 10 at progress 0.3 gives 33.
    int pos = int(std::min(ratio, 1e6f));
    // A slider dragged past the downloaded part asks for its end: value 50 at progress 0.4 gives
    // 125, sent as 100.
    if (pos >= 101 && progress < 1.0) pos = 100;
    return pos;
}

std::optional<int> PBPlayViewBase::currentSliderPosition() const {
    if (!pbPlayPos || !pbDownloadPos) return std::nullopt;
    return sliderPosition(pbPlayPos->value(), pbDownloadPos->progress());
}

void PBPlayViewBase::playPosDraggedEnter() {
    // Set before the session is tested, so pictures leave the slider alone for the whole drag.
    isNonUpdatePlayPos = true;
    if (isPlayEnd) {
        isPlayEnd = false;
        setPlayStateImages();
    }
    if (!playBack_) return;
    // `isPlay` is deliberately not changed here: `playPosDraggedExit` reads it to decide whether
    // to play on.
    playBack_->pause();
    if (serverTimeLabel) serverTimeLabel->setTransform(kit::AffineTransform::scale(1.1, 1.1));
}

void PBPlayViewBase::playPosChanged() {
    // At most one seek is pending during a drag. If 20 has been sent and is not yet done, moves to
    // 25 and 30 are dropped; the release sends the final place.
    if (getChangedPlayPosState() || !playBack_) return;
    const auto pos = currentSliderPosition();
    if (!pos) return;
    // Raised before the call, because the session works on another thread: raising it afterwards
    // could overwrite a clear and leave the slider blocked.
    setChangedPlayPosState(true);
    // The session queues the seek on its play-control thread; the interface never waits for it.
    playBack_->setSliderValue(*pos, false);
}

void PBPlayViewBase::playPosDraggedExit() {
    isNonUpdatePlayPos = false;
    if (!playBack_) return;
    // The release does not look at the pending flag, so the last position is sent even if an
    // earlier seek is still under way.
    const auto pos = currentSliderPosition();
    if (pos) {
        playBack_->setSliderDraggedExitState(true);
        setChangedPlayPosState(true);
        playBack_->setSliderValue(*pos, true);
    }
    // Restores what ran before the drag: normal play, else forward, else rewind. With `isPlay`
    // false and both speeds 0 it was paused and stays so.
    if (isPlay) playBack_->play();
    else if (playBack_->forwardSpeed() != 0) playBack_->forward();
    else if (playBack_->rewindSpeed() != 0) playBack_->rewind();
    if (serverTimeLabel) serverTimeLabel->setTransform(kit::AffineTransform::identity());
}

// ---------------------------------------------------------------------------------------------
// End states and the status picture.

void PBPlayViewBase::setPlayEndStateWithSliderMinPos() {
    // Ignored during a drag, when the finger decides the position, and once the end is already
    // marked, so repeated notices change nothing.
    if (isNonUpdatePlayPos || isPlayEnd) return;
    isPlayEnd = true;
    if (pbPlayPos) pbPlayPos->setValue(0);
    setPlayStateImages();
}

void PBPlayViewBase::setPlayEndStateWithSliderMaxPos() {
    // The mark may be set while the download is still arriving; `setPlayStateImages` then leaves
    // the pictures alone and the next `updatePBPlayView` clears it.
    if (isNonUpdatePlayPos || isPlayEnd) return;
    isPlayEnd = true;
    if (pbPlayPos) pbPlayPos->setValue(100);
    setPlayStateImages();
}

bool PBPlayViewBase::checkPlaybackRewind() const { return playBack_ && playBack_->rewindState(); }

// Rewinding ends at the start of the recording, so the mark alone is enough. In the other
// direction the download must have ended too; before that, the mark only means that play has
// caught up with the data.
bool PBPlayViewBase::checkPlaybackEnd() const {
    if (!playBack_) return false;
    if (playBack_->rewindState()) return isPlayEnd;
    return isPlayEnd && playBack_->downloadEndState();
}

void PBPlayViewBase::setPlayStateImages() {
    int play = 0, state = 0;
    if (isPlayEnd) {
        // An unconfirmed end leaves the present pictures standing.
        if (!checkPlaybackEnd()) return;
        play = pbimage::kPlayFace, state = pbimage::kStateStop;
    } else if (isPlay) {
        play = pbimage::kPauseFace, state = pbimage::kStatePlay;
    } else {
        play = pbimage::kPlayFace, state = pbimage::kStatePause;
        // The speed is added to the base id: forward at 2 gives 46, rewind at 2 gives 52. With
        // both speeds 0 the pause picture remains.
        if (playBack_ && playBack_->forwardSpeed() > 0) state = pbimage::kStateForward + playBack_->forwardSpeed();
        else if (playBack_ && playBack_->rewindSpeed() > 0) state = pbimage::kStateRewind + playBack_->rewindSpeed();
    }
    setPlayImage(play);
    setStateImage(state);
    animateStateImage();
}

void PBPlayViewBase::animateStateImage() {
    // One animation at a time: calls during a running one return here, and its completion opens
    // the way again.
    if (isStateImgAnimated || !stateImageView) return;
    isStateImgAnimated = true;
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::animate(
        0.1, [this] { stateImageView->setTransform(kit::AffineTransform::identity()); },
        [this, weak](bool) {
            // The view may be gone when the animation completes, so `this` is used only after the
            // weak pointer has been checked.
            if (weak.expired()) return;
            isStateImgAnimated = false;
            stateImageView->setTransform(kit::AffineTransform::identity());
        },
        kit::AnimationOptions{0, kit::AnimationCurve::EaseOut, false});
}

void PBPlayViewBase::showAudioIcon() {
    std::weak_ptr<kit::View> weak = weak_from_this();
    // The change is posted to the main loop, so a session thread may ask for it; the view may die
    // before the post runs, hence the weak pointer.
    kit::RunLoop::main().post([this, weak] {
        if (!weak.expired() && audioBtn) audioBtn->setHidden(false);
    });
}

// ---------------------------------------------------------------------------------------------
// Transport.

void PBPlayViewBase::btnPlayPause(PBSender sender) {
    // The engine reports the end of play whenever playing catches up with a download that is
    // still arriving; that is a wait for data, not the recording's end, and a press there
    // pauses or plays on as anywhere else instead of starting the recording over.
    if (isPlayEnd && !checkPlaybackEnd()) isPlayEnd = false;
    if (isPlayEnd) {
        if (playBack_) {
            // Paused or rewound with the slider at the very start: the mark set here lasts until
            // the next picture arrives.
            if (!isPlay && pbPlayPos && pbPlayPos->value() <= 0) {
                isSkipCBEndMsg = true;
                vm_log("set isSkipCBEndMsg\n");
            }
            playBack_->setSliderPos(0);
        }
        // Set, not toggled: a recording that played to its end still has `isPlay` true, and
        // toggling would pause it instead of starting it over.
        isPlay = true;
        isReplay = true;
        isPlayEnd = false;
    } else {
        isPlay = !isPlay;
    }
    // Without a session the flags have still changed, but the pictures stay as they were.
    if (!playBack_) return;
    if (sender != PBSender::TimeLineController) {
        if (isPlay) playBack_->play();
        else playBack_->pause();
    }
    setPlayStateImages();
}

void PBPlayViewBase::pausePlayback() {
    // `btnPlayPause` toggles, so the test keeps a second pause from resuming. `None` still reaches
    // the session; only `TimeLineController` is held back.
    if (isPlay) btnPlayPause(PBSender::None);
}

void PBPlayViewBase::resumePlayback() {
    if (!isPlay) btnPlayPause(PBSender::None);
}

// Speed 0 names no speed and leads to the session's plain `forward()` or `rewind()`.
void PBPlayViewBase::btnForward() { forwardWithSpeed(0); }
void PBPlayViewBase::btnRewind() { rewindWithSpeed(0); }

void PBPlayViewBase::forwardWithSpeed(int speed) {
    if (isPlayEnd || !playBack_) return;
    // Fast play counts as not playing: `setPlayStateImages` then shows the speed, and the next
    // press of play/pause toggles back to normal play.
    isPlay = false;
    if (speed > 0) playBack_->forwardWithSpeed(speed);
    else playBack_->forward();
    setPlayStateImages();
}

void PBPlayViewBase::rewindWithSpeed(int speed) {
    if (isPlayEnd || !playBack_) return;
    isPlay = false;
    if (speed > 0) playBack_->rewindWithSpeed(speed);
    else playBack_->rewind();
    setPlayStateImages();
}

void PBPlayViewBase::btnAudioDown() {
    if (audioBtn) audioBtn->setTransform(kit::AffineTransform::identity());
}
void PBPlayViewBase::btnAudioUpOutside() {
    if (audioBtn) audioBtn->setTransform(kit::AffineTransform::identity());
}
void PBPlayViewBase::btnVideoDown() {
    if (videoBtn) videoBtn->setTransform(kit::AffineTransform::scale(1.2, 1.2));
}
void PBPlayViewBase::btnVideoUpOutside() {
    if (videoBtn) videoBtn->setTransform(kit::AffineTransform::identity());
}

void PBPlayViewBase::btnVideoUpInside() {
    if (videoBtn) videoBtn->setTransform(kit::AffineTransform::identity());
    // Cycles through 0 and the channel count: with "1,2,5" it goes 0, 1, 2, 3, 0.
    videoCH = videoCH >= getCHCnt() ? 0 : videoCH + 1;
}

void PBPlayViewBase::btnAudioUpInside() {
    if (audioBtn) audioBtn->setTransform(kit::AffineTransform::identity());
    const int server = pbDeviceInfo ? pbDeviceInfo->webServerID : -1;
    if (isMultiCH) {
        // With several channels each press moves on one step, and 0 means off. Server 98 steps
        // through the listed channels, others through 1 to 4; without a device the id is -1, so 4
        // applies.
        const int n = server == 98 ? getCHCnt() : 4;
        audioCH = audioCH >= n ? 0 : audioCH + 1;
        isAudioOn_ = audioCH > 0;
    } else {
        isAudioOn_ = !isAudioOn_;
    }
    int channel = audioCH;
    // For server 98 `audioCH` is a place in the list, counted from 1: with "1,2,5", 3 reads item
    // 2, channel 5. Elsewhere it is the channel itself.
    if (server == 98) channel = audioCH < 1 ? 0 : getCHNum(audioCH - 1);
    // A place that yields no channel shows the off picture, though the session is still told that
    // audio is on.
    setAudioIcon(isAudioOn_ && (!isMultiCH || channel != 0));
    if (!playBack_) return;
    playBack_->setAudioOnState(isAudioOn_);
    if (isMultiCH && channel != 0) playBack_->setAudioCH(channel);
}

void PBPlayViewBase::btnResolution(int width, int height) {
    if (playBack_ && width > 0 && height > 0) playBack_->resolutionForWidth(width, height);
}

void PBPlayViewBase::seek(std::time_t date) {
    if (playBack_) playBack_->seek(date);
}

void PBPlayViewBase::enableCtrlItems(bool on) {
    // Covers Done, play/pause, forward, rewind and audio; the slider and the other buttons are not
    // affected.
    if (doneBarButtonItem) doneBarButtonItem->setEnabled(on);
    for (auto* b : {playpauseBtn.get(), forwardBtn.get(), rewindBtn.get(), audioBtn.get()})
        if (b) b->setEnabled(on);
}

void PBPlayViewBase::btnDone() {
    resetCtrlViews();
    if (parentController) validatePBFile();
}

void PBPlayViewBase::initPBFileActionForPushNotifyWithUUID() {
    isPushNotify = true;
    // A reload keeps the earlier `isPushHQ`; a new push notice starts with it off.
    if (!isReloadAction) isPushHQ = false;
}

// ---------------------------------------------------------------------------------------------
// Alerts.

kit::ViewController* PBPlayViewBase::alertPresenter() const { return pbAlertPresenter(); }

kit::ViewController* pbAlertPresenter() {
    if (!UtilityPB::exists()) return nullptr;
    UtilityPB& pb = UtilityPB::shared();
    if (pb.isPad) {
        if (!pb.datasource) return nullptr;
        return pb.datasource->padRootViewController().value_or(nullptr);
    }
    return pb.topViewController ? pb.topViewController() : nullptr;
}

std::shared_ptr<kit::AlertController> PBPlayViewBase::presentAlert(std::shared_ptr<kit::AlertController>& slot,
                                                                   const std::string& text,
                                                                   const std::string& button,
                                                                   std::function<void()> onButton,
                                                                   kit::ViewController* from) {
    // The old alert goes even if the new one cannot be shown, so a null result leaves the slot
    // empty.
    if (slot) {
        slot->dismiss(false);
        slot.reset();
    }
    if (UtilityPB::exists() && UtilityPB::shared().externalAlertStatus && UtilityPB::shared().externalAlertStatus())
        return nullptr;
    if (!from) from = alertPresenter();
    if (!from) return nullptr;
    auto alert = kit::make<kit::AlertController>(text, "", kit::AlertController::Style::Alert);
    std::weak_ptr<kit::View> weak = weak_from_this();
    // The button's action keeps this raw address and checks only that the view is alive, so `slot`
    // must be a member of the view, not a local variable.
    auto* slotPtr = &slot;
    alert->addAction(kit::AlertAction::create(button, kit::AlertAction::Style::Default,
                                              [weak, slotPtr, onButton](kit::AlertAction&) {
                                                  if (weak.expired()) return;
                                                  // Emptied before the callback runs, so `onButton`
                                                  // may present another alert in the same slot.
                                                  slotPtr->reset();
                                                  if (onButton) onButton();
                                              }));
    slot = alert;
    from->present(alert, true);
    return alert;
}

void PBPlayViewBase::dismissErrorAlertViews() {
    if (errAlertView) errAlertView->dismiss(false);
    errAlertView.reset();
}

void PBPlayViewBase::errFile() {
    // A broken recording cannot be played; it says nothing about the storage.
    const auto text = pbHostText(kPBAlertVideoFormat);
    // Without the host's text nothing is shown and an earlier alert stays; only the button's text
    // has a fallback.
    if (!text) return;
    presentAlert(errAlertView, *text, pbHostText(kPBAlertOK).value_or("OK"));
}
