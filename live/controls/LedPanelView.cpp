/*
 * Builds one set of controls, shows the part that the current mode needs and turns touches into
 * stored values and device commands. The expected order is setParentView, initStatus, initMode,
 * then setCompoValue, which fills the controls from a fresh copy of the host's facts. Slider moves
 * are written to the host at once, while commands go out from a repeating timer and once more on
 * release. Segment and button choices are sent directly, except that a high IR intensity may first
 * wait for the user's answer to a warning; bAlertShow holds back level commands and further
 * enhanced IR presses meanwhile.
 */
#include "live/controls/LedPanelView.h"

#include "compat/Log.h"
#include "compat/helpers.h"
#include "kit/Image.h"
#include "kit/Localized.h"
#include "kit/Timer.h"

namespace livecontrols {

namespace {

constexpr int kActionLevel = 7, kParamLedLevel = 311, kParamShutterLevel = 316;
constexpr int kActionLedAuto = 25, kActionIR = 21, kActionAlarmOut = 24, kActionStreamPath = 46;
constexpr int kActionProfile = 43, kActionResolution = 44;
const kit::Color kIRHighlight{0, 0.56, 0.66, 0.3};
const char* const kIRImages[3] = {"IR_off", "IR_Normal", "IR_Enhence"};

compat::Nanos seconds(double s) {
    return std::chrono::duration_cast<compat::Nanos>(std::chrono::duration<double>(s));
}

}  // namespace

// Creates every control except the LED switch, which initStatus adds. All modes share these
// controls, and initMode only hides, moves and refills them.
LedPanelView::LedPanelView(const kit::Rect& frame) : kit::View(frame) {
    setBackgroundColor(kit::Color::white());
    leftView_ = kit::make<kit::ImageView>(kit::Rect{10, 18, 24, 24});
    rightView_ = kit::make<kit::ImageView>(kit::Rect{236, 18, 24, 24});
    slider_ = kit::make<kit::Slider>(kit::Rect{40, 15, 190, 31});
    slider_->addAction(kit::TouchDown, [this](kit::Control&) { SliderTouchDown(); });
    slider_->addAction(kit::ValueChanged, [this](kit::Control&) { SliderDraging(); });
    slider_->addAction(kit::TouchUpInside, [this](kit::Control&) { SliderTouchUpIn(); });
    slider_->addAction(kit::TouchUpOutside, [this](kit::Control&) { SliderTouchUpOut(); });
    slider_->addAction(kit::TouchCancel, [this](kit::Control&) { SliderTouchCancel(); });
    irControl_ = kit::make<CustomSegmentedControl>();
    irControl_->setFrame({10, 15, 300, 30});
    irControl_->addAction(kit::ValueChanged, [this](kit::Control&) { segmentValueChanged(); });
    for (int i = 0; i < 3; ++i) {
        auto b = kit::make<kit::Button>(kit::Rect{0, 8, 44, 44});
        const int tag = kIROffTag + i;
        b->setTag(tag);
        b->addAction(kit::TouchUpInside, [this, tag](kit::Control&) { buttonClicked(tag); });
        irButtons_[i] = b;
    }
    // The casts give the list one element type, which the braced loop needs to compile.
    for (auto v : {std::static_pointer_cast<kit::View>(leftView_), std::static_pointer_cast<kit::View>(rightView_),
                   std::static_pointer_cast<kit::View>(slider_), std::static_pointer_cast<kit::View>(irControl_)})
        addSubview(v);
    for (auto& b : irButtons_) addSubview(b);
}

// The timer is stopped here because the panel can go away while a finger is still on the slider.
LedPanelView::~LedPanelView() {
    if (sendCmdTimer_) sendCmdTimer_->invalidate();
    vm_log("LedPanelView dealloc");
}

void LedPanelView::setParentView(std::weak_ptr<LedPanelHost> host) {
    parentView_ = host;
    irControl_->setParentView(std::move(host));
}

// Needs the host set beforehand to pick up its bar colour; without one a default colour is used.
// It ends with alpha 0, so the panel stays invisible until a caller raises it.
void LedPanelView::initStatus(bool pad) {
    setTag(kLedPanelId);
    if (pad) setFrame({frame().x(), frame().y(), kPadWidth, kHeight});
    bSendCmdTimerRun = false;
    auto host = parentView_.lock();
    const kit::Color bar = host ? host->barColor() : kit::Color{0, 0.56, 0.66, 1};
    barColor_ = bar;
    irControl_->setTintColor(bar);
    irControl_->selectedSegmentTintColor = bar;
    irControl_->setTitleTextAttributes(kit::Color::white(), std::nullopt, kit::StateSelected);
    irControl_->setEnabled(true);
    // Created once only, so that a second initStatus does not stack another switch on the first.
    if (!ledSwitch_) {
        ledSwitch_ = kit::make<kit::SevenSwitch>(kit::Rect{266, 15, 48, 29});
        ledSwitch_->setIsRounded(true);
        ledSwitch_->mode = 2;
        ledSwitch_->addAction(kit::ValueChanged, [this](kit::Control&) { ledSwitched(); });
        addSubview(ledSwitch_);
    }
    for (auto& b : irButtons_) {
        b->setBorder(1, bar);
        b->setCornerRadius(2);
    }
    setAlpha(0);
}

// Lays the controls out for a mode but, apart from the resolution selection, does not show current
// values; setCompoValue does that. Without a host or an entry only the mode and the alert flag
// change, and the controls stay as they were.
void LedPanelView::initMode(int mode) {
    mode_ = mode;
    bAlertShow = false;
    auto host = parentView_.lock();
    if (!host) return;
    const LedPanelFacts f = host->ledFacts();
    if (!f.hasEntry) return;
    const LedModeLayout l = ledModeLayout(mode, f.device);
    slider_->setHidden(!l.slider);
    leftView_->setHidden(!l.slider);
    rightView_->setHidden(!l.slider);
    if (ledSwitch_) ledSwitch_->setHidden(!l.ledSwitch);
    for (auto& b : irButtons_) b->setHidden(!l.irButtons);
    irControl_->setHidden(!l.segments);
    if (l.slider) {
        // The right picture follows the slider's end. At width 190 it spans 236 to 260 and leaves
        // room for the switch at 266; without the switch, width 240 puts it at 286 to 310.
        const double width = l.ledSwitch ? 190 : 240;
        slider_->setFrame({40, 15, width, 31});
        rightView_->setFrame({40 + width + 6, 18, 24, 24});
        slider_->minimumValue = l.sliderMin;
        slider_->maximumValue = l.sliderMax;
        slider_->setValue(0);
        slider_->continuous = true;
        // The slider draws its own track and knob, in the bar colour.
        slider_->minimumTrackTintColor = barColor_;
        leftView_->setImage(kit::Image::named(l.leftImage));
        rightView_->setImage(kit::Image::named(l.rightImage));
    }
    if (l.irButtons) {
        if (!f.hasChannel) return;
        // Must be set before setCompoValue runs, which compares the intensity with it to choose
        // the highlighted button.
        irIntensityEnhance = irEnhanceThreshold(f.irEnhance);
        const double mid = bounds().width() / 2;
        for (int i = 0; i < 3; ++i) {
            irButtons_[i]->setImage(kit::Image::named(kIRImages[i]));
            // Centres lie 69 apart around the middle: 91, 160 and 229 on a panel 320 wide.
            irButtons_[i]->setCenter({mid + (i - 1) * 69.0, kHeight / 2});
        }
    }
    if (l.segments) {
        irControl_->mode = mode;
        irControl_->momentary = l.momentary;
        // Durations show their selection by their pressed pictures, in their own colours.
        irControl_->selectedSegmentTintColor = mode == kLedAlarmOutDuration ? kit::Color::white() : barColor_;
        // The control is shared by all segment modes, so the previous mode's segments have to go
        // before new ones are inserted from index 0.
        irControl_->removeAllSegments();
        for (size_t i = 0; i < l.titles.size(); ++i) irControl_->insertSegment(kit::localized(l.titles[i]), i);
        for (size_t i = 0; i < l.images.size(); ++i)
            irControl_->insertSegment(kit::Image::named(l.images[i]).withRenderingMode(kit::Image::RenderingMode::Original), i);
        irControl_->setSelectedSegmentIndex(kit::SegmentedControl::kNoSegment);
        if (mode == kLedResolution) {
            // Keeps the entries in their original spelling for the code lookup, since the titles
            // are upper-cased. The split keeps blank items as resolutionTitles does, so index i is
            // the same entry in both lists.
            resNames_.clear();
            const std::string& list = f.device.resList;
            for (size_t start = 0; !list.empty() && start <= list.size();) {
                const size_t end = list.find(',', start);
                resNames_.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
            // There is no early exit, so if two entries have the same code the later one ends up
            // selected. With no match the selection stays empty.
            for (size_t i = 0; i < resNames_.size(); ++i)
                if (resolution_code_from_name(resNames_[i].c_str()) == f.resolution)
                    irControl_->setSelectedSegmentIndex(static_cast<int>(i));
        }
    }
}

void LedPanelView::highlightIR(int tag) {
    for (int i = 0; i < 3; ++i)
        irButtons_[i]->setBackgroundColor(kIROffTag + i == tag ? kIRHighlight : kit::Color::clear());
}

// Relies on initMode having run for the current mode. It also serves to undo a refused IR choice,
// because it reloads the intensity and highlight from the host. Resolution has no case here, as
// initMode already selected its segment.
void LedPanelView::setCompoValue() {
    auto host = parentView_.lock();
    if (!host) return;
    const LedPanelFacts f = host->ledFacts();
    if (!f.hasEntry || !f.hasChannel) return;
    switch (mode_) {
    case kLedLevel: {
        // A ledAuto of 1 means automatic: the switch shows off and the slider is disabled, though
        // it still shows the level.
        const bool manual = f.ledAuto != 1;
        if (ledSwitch_) ledSwitch_->setOn(manual);
        slider_->setEnabled(manual);
        slider_->setValue(f.ledLevel);
        break;
    }
    case kLedShutter: slider_->setValue(f.shutterLevel); break;
    case kLedIR:
        irIntensity = f.irIntensity;
        highlightIR(irHighlightTag(f.irOff != 0, irIntensity, irIntensityEnhance));
        break;
    case kLedStreamPath: {
        const PathSegment s = streamPathSegment(f.streamPath, threeStreamPaths(f.device));
        irControl_->setSelectedSegmentIndex(s.segment);
        // Writes a corrected path back so that the stored value agrees with the segment shown. For
        // example, a stored 1 on a two-segment device selects segment 0 and stores 0.
        if (s.corrected) host->storeStreamPath(*s.corrected);
        break;
    }
    case kLedPresets: irControl_->setSelectedSegmentIndex(kit::SegmentedControl::kNoSegment); break;
    case kLedAlarmOutDuration: {
        if (!f.alarmOutOn) {
            irControl_->setSelectedSegmentIndex(kit::SegmentedControl::kNoSegment);
        } else if (const int seg = segmentForAlarmOutDuration(f.alarmOutDuration); seg >= 0) {
            irControl_->setSelectedSegmentIndex(seg);
        }
        layoutSegments();
        break;
    }
    case kLedProfile:
        if (f.profileCount >= 1) {
            irControl_->removeAllSegments();
            for (int i = 1; i <= f.profileCount; ++i) irControl_->insertSegment("Profile" + std::to_string(i), size_t(i - 1));
            irControl_->setSelectedSegmentIndex(f.profileIndex - 1);
        }
        break;
    default: break;
    }
}

// Each duration segment shows its pressed picture when selected.
void LedPanelView::layoutSegments() {
    // Pictures do not follow the selection by themselves, so this must run after each change of
    // it. The limit of 6 matters because alarmOutImage returns null beyond the table.
    const int selected = irControl_->selectedSegmentIndex();
    for (size_t i = 0; i < irControl_->numberOfSegments() && i < 6; ++i)
        irControl_->setImage(kit::Image::named(alarmOutImage(int(i), int(i) == selected))
                                 .withRenderingMode(kit::Image::RenderingMode::Original),
                             i);
}

// Dropping the pointer as well as invalidating makes a late tick fail the identity test in
// sendLevelTimer.
void LedPanelView::Reset() {
    if (sendCmdTimer_) sendCmdTimer_->invalidate();
    sendCmdTimer_.reset();
    bSendCmdTimerRun = false;
}

// Starts the periodic sending for one drag, replacing a timer left from an earlier one. The
// callback holds a weak pointer so that the timer does not keep the panel alive; shared_from_this
// requires the panel to be owned by a shared_ptr.
void LedPanelView::SliderTouchDown() {
    auto host = parentView_.lock();
    if (!host || !host->ledFacts().hasEntry) return;
    Reset();
    std::weak_ptr<LedPanelView> weak = std::static_pointer_cast<LedPanelView>(shared_from_this());
    sendCmdTimer_ = kit::Timer::scheduledWithFirstFire(seconds(kSendInterval), seconds(kSendInterval), [weak](kit::Timer& t) {
        if (auto self = weak.lock()) self->sendLevelTimer(t.shared_from_this());
    });
    bSendCmdTimerRun = true;
}

// Only records the value; sending is left to the timer and the release. The LED level is cut to a
// whole number (57.9 gives 57), while the shutter level is rounded, so 1.6 on its 0..2 scale gives
// 2.
void LedPanelView::SliderDraging() {
    auto host = parentView_.lock();
    if (!host || !host->ledFacts().hasChannel) return;
    if (mode_ == kLedLevel) host->setLedLevel(static_cast<int>(slider_->value()));
    if (mode_ == kLedShutter) host->setShutterLevel(static_cast<int>(std::lround(slider_->value())));
}

// The command names which level to send but does not carry its value, which SliderDraging has
// already handed to the host.
void LedPanelView::sendLevel() {
    auto host = parentView_.lock();
    if (!host) return;
    if (mode_ == kLedLevel) host->sendDeviceCommand(kActionLevel, kParamLedLevel);
    if (mode_ == kLedShutter) host->sendDeviceCommand(kActionLevel, kParamShutterLevel);
}

// Skips a tick while another command is in flight or the warning is open. Nothing is queued: the
// next tick, half a second later, sends whatever level is then current.
void LedPanelView::sendLevelTimer(const std::shared_ptr<kit::Timer>& timer) {
    if (timer != sendCmdTimer_) return;
    auto host = parentView_.lock();
    if (!host || host->bProcessCmd() || bAlertShow) return;
    sendLevel();
}

// The last send covers movement since the latest tick and, unlike a tick, does not wait for a
// command in flight. A cancelled touch goes to Reset alone and gets no such send.
void LedPanelView::sliderTouchUp() {
    Reset();
    if (!bAlertShow) sendLevel();
}

void LedPanelView::ledSwitched() {
    auto host = parentView_.lock();
    if (!host || !ledSwitch_) return;
    const bool manual = ledSwitch_->isOn();
    slider_->setEnabled(manual);
    // The parameter is the automatic flag, so it is the inverse of the switch: on sends 0, off
    // sends 1.
    host->sendDeviceCommand(kActionLedAuto, manual ? 0 : 1);
}

void LedPanelView::buttonClicked(int tag) {
    auto host = parentView_.lock();
    if (!host || mode_ != kLedIR) return;
    switch (tag) {
    case kIROffTag: host->sendDeviceCommand(kActionIR, 0); break;
    case kIRNormalTag:
        irIntensity = 5;
        host->sendDeviceCommand(kActionIR, 5);
        break;
    case kIREnhancedTag:
        // Set before showIRAlert, which tests this value and whose answer handler sends it.
        irIntensity = 10;
        if (host->bProcessCmd() || bAlertShow) return;
        if (showIRAlert()) return;
        host->sendDeviceCommand(kActionIR, 10);
        break;
    default: break;
    }
}

// Returns true when the warning was put up, and the caller must then send nothing, since
// onAlertReturn takes over. With the default threshold 5, choosing 10 while the light is at 5 asks
// first; at 6 it returns false and the caller sends.
bool LedPanelView::showIRAlert() {
    auto host = parentView_.lock();
    if (!host) return false;
    const LedPanelFacts f = host->ledFacts();
    if (!f.hasEntry || !f.hasChannel) return false;
    if (!irAlertNeeded(irIntensityEnhance, irIntensity, f.irIntensity)) return false;
    Reset();
    // Set before the call because the host might answer within it; set afterwards, it would
    // overwrite the reset in onAlertReturn and block later sends.
    bAlertShow = true;
    std::weak_ptr<LedPanelView> weak = std::static_pointer_cast<LedPanelView>(shared_from_this());
    host->presentIRAlert([weak](bool ok) {
        if (auto self = weak.lock()) self->onAlertReturn(ok);
    });
    return true;
}

void LedPanelView::onAlertReturn(bool confirmed) {
    auto host = parentView_.lock();
    if (!host) return;
    const LedPanelFacts f = host->ledFacts();
    if (!f.hasEntry) return;
    bAlertShow = false;
    if (!f.hasChannel) return;
    if (confirmed)
        host->sendDeviceCommand(kActionIR, irIntensity);
    else
        setCompoValue();
}

// Reads the facts once, before anything is stored, so the comparisons below use the values from
// before this choice. Modes without a case send nothing from here.
void LedPanelView::segmentValueChanged() {
    auto host = parentView_.lock();
    if (!host) return;
    const LedPanelFacts f = host->ledFacts();
    if (!f.hasEntry) return;
    const int seg = irControl_->selectedSegmentIndex();
    switch (mode_) {
    case kLedStreamPath: {
        const bool three = threeStreamPaths(f.device);
        const int value = streamPathFromSegment(seg, three);
        if (!f.subItem && f.device.webServerID == 0xFFFD) {
            // A lightweight camera switches its stream itself; nothing is sent.
            if (!host->switchLiteStream(value)) irControl_->setSelectedSegmentIndex(f.streamPath == 2 ? 1 : 0);
            return;
        }
        // The path is stored first because the command itself carries only 0.
        host->storeStreamPath(value);
        host->setPushNotifyCmd(false);
        host->sendDeviceCommand(kActionStreamPath, 0);
        break;
    }
    case kLedAlarmOutDuration: {
        host->setPushNotifyCmd(false);
        const int seconds = alarmOutDurationForSegment(seg);
        // A segment index outside the table gives -1 and ends here, before anything is stored or
        // sent.
        if (seconds < 0) return;
        host->storeAlarmOutDuration(seconds);
        layoutSegments();
        host->sendDeviceCommand(kActionAlarmOut, 1);
        break;
    }
    case kLedProfile:
        host->setPushNotifyCmd(false);
        // Choosing the active profile again sends nothing. The stored index counts from 1 and the
        // command from 0, so segment 2 stores 3 and sends 2.
        if (seg < 0 || f.profileIndex == seg + 1) return;
        host->storeProfileIndex(seg + 1);
        host->sendDeviceCommand(kActionProfile, seg);
        if (f.subItem || host->phone()) host->updateLiveCamInfo2();
        break;
    case kLedResolution: {
        host->setPushNotifyCmd(false);
        if (seg < 0 || seg >= int(resNames_.size())) return;
        const int code = resolution_code_from_name(resNames_[size_t(seg)].c_str());
        // Compares codes rather than names, so another spelling of the current resolution does not
        // trigger a command either.
        if (code == f.resolution) return;
        host->storeResolution(code);
        host->sendDeviceCommand(kActionResolution, code);
        break;
    }
    default: break;
    }
}

}  // namespace livecontrols
