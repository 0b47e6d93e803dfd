/*
 * Builds the audio panel's buttons, lays them out for either orientation and keeps them in step
 * with the host's listening state. initLayout asks the host for facts, lets audioPanelButtons
 * choose the buttons and ends in OnOrientationChange, which places them and sets listening on or
 * off. Clicks go to the host as commands, while enabled and highlighted states live in states_. A
 * change to states_ reaches the screen only through applyStates, so each method that alters it
 * finishes there. The host is held weakly and locked anew in each method that needs it.
 */
#include "live/controls/AudioPanelView.h"

#include <algorithm>
#include <string>

#include "compat/Log.h"
#include "kit/Image.h"

namespace livecontrols {

namespace {
const kit::Color kHighlight{0, 0.74, 0.66, 1};
constexpr double kPitch = 52;
}  // namespace

AudioPanelView::AudioPanelView(const kit::Rect& frame) : kit::ScrollView(frame) { setTag(kPanelId); }

AudioPanelView::~AudioPanelView() { vm_log("AudioPanelView dealloc"); }

kit::Button* AudioPanelView::button(int tag) {
    if (tag == kAudioListenTag) return listen_.get();
    if (tag == kAudioTalkTag) return talk_.get();
    if (tag >= 1 && tag <= chCount()) return channels_[size_t(tag - 1)].get();
    return nullptr;
}

void AudioPanelView::initLayout(bool portrait) {
    for (kit::View* v : {static_cast<kit::View*>(listen_.get()), static_cast<kit::View*>(talk_.get()), line_.get()})
        if (v) v->removeFromSuperview();
    for (auto& c : channels_) c->removeFromSuperview();
    channels_.clear();
    talk_.reset();
    line_.reset();
    auto host = parentView_.lock();
    if (!host) return;
    const AudioPanelFacts facts = host->audioPanelFacts();
    const AudioPanelButtons b = audioPanelButtons(facts);
    multiView_ = facts.multiView;
    tablet_ = facts.tablet;
    perChannelAudio_ = b.perChannelAudio;
    speakerSupport = b.talk;
    auto make = [this](int tag, const char* image, const char* selected) {
        auto button = kit::make<kit::Button>(kit::Rect{0, 8, kButton, kButton});
        button->setTag(tag);
        button->setImage(kit::Image::named(image));
        button->setImage(kit::Image::named(selected), kit::StateSelected);
        button->addAction(kit::TouchUpInside, [this, tag](kit::Control&) { ButtonClicked(tag); });
        addSubview(button);
        return button;
    };
    const bool padLandscape = tablet_ && !portrait;
    listen_ = make(kAudioListenTag, padLandscape ? "live_audio_off" : portrait ? "audio_on" : "audio_on_w",
                   padLandscape ? "audio_on_w2" : "audio_on_b");
    if (speakerSupport) talk_ = make(kAudioTalkTag, "speaker", "speaker_b");
    for (int n = 1; n <= b.chCount; ++n) {
        auto button = kit::make<kit::Button>(kit::Rect{0, 8, kButton, kButton});
        button->setTag(n);
        button->setTitle(std::to_string(n));  // the channel's number stands in for its picture
        button->addAction(kit::TouchUpInside, [this, n](kit::Control&) { ButtonClicked(n); });
        addSubview(button);
        channels_.push_back(button);
    }
    // The divider sets the listen button apart from the others, so a panel with the listen button
    // alone has none.
    if (speakerSupport || b.chCount > 0) {
        line_ = kit::make<kit::View>(kit::Rect{53, 18, 1, 24});
        line_->setBackgroundColor(kit::Color::gray(0.8));
        addSubview(line_);
    }
    // The order matters: the per-channel flags must be in states_ before OnOrientationChange,
    // because with listening off that call saves them for the next listen-on. Saved earlier, they
    // would be the all-disabled flags of the first build.
    states_ = AudioChannelStates(b.enabled);
    if (perChannelAudio_) updateNVRAudioButtonStatus();
    OnOrientationChange(portrait);
}

int AudioPanelView::perPage() const {
    // The listen button counts too: a 16-channel device without talk has 17 buttons, which fit one
    // page of 17 but would need two pages of 16.
    if (tablet_ && !portrait_) return chCount() == 16 ? 17 : 16;
    return 6;
}

void AudioPanelView::OnOrientationChange(bool portrait) {
    portrait_ = portrait;
    setContentOffset({0, 0});
    setBackgroundColor(portrait ? kit::Color::white() : kit::Color::gray(0.12));
    if (listen_) listen_->setCenter(portrait ? kit::Point{27, 30} : kit::Point{30, 27});
    if (line_) line_->setFrame(portrait ? kit::Rect{53, 18, 1, 24} : kit::Rect{13, 53, 26, 2});
    double along = portrait ? 56 : 57;
    std::vector<kit::Button*> row;
    if (talk_) row.push_back(talk_.get());
    for (auto& c : channels_) row.push_back(c.get());
    // The talk button, if present, comes before the channels. The pitch of 52 leaves a gap of 8
    // between buttons of 44, and along ends one pitch past the start of the last button.
    for (kit::Button* b : row) {
        b->setFrame(portrait ? kit::Rect{along, 8, kButton, kButton} : kit::Rect{4, along, kButton, kButton});
        along += kPitch;
    }
    const int page = perPage();
    // Rounds up: 7 buttons at 6 a page give (7 + 5) / 6 = 2 pages.
    totalLevel_ = std::max(1, (btnCount() + page - 1) / page);
    scrollEnabled = totalLevel_ > 1;
    // Portrait scrolls sideways and landscape downwards. Eight channels without talk in portrait
    // end at 56 + 8 * 52 = 472, so a panel 320 wide gets content 472 wide.
    if (portrait)
        setContentSize({std::max(bounds().width(), along), kHeight});
    else
        setContentSize({bounds().width(), std::max(bounds().height() * totalLevel_, along)});
    // Sync with the live view's listening state.
    auto host = parentView_.lock();
    // A host that is gone counts as listening off.
    const bool on = host && host->bAudioOn();
    if (listen_) listen_->setSelected(on);
    if (on)
        states_.listenOn(host->activeAudioChannel());
    else
        states_.listenOff();
    applyStates();
}

void AudioPanelView::applyStates() {
    const bool listening = listen_ && listen_->isSelected();
    // Talking is offered only while listening is on, so the listen button's selected state must be
    // set before this runs.
    if (talk_) talk_->setEnabled(listening);
    for (int n = 1; n <= chCount(); ++n) {
        kit::Button& b = *channels_[size_t(n - 1)];
        const bool on = states_.enabled(n);
        b.setEnabled(on);
        b.setAlpha(on ? 1.0 : 0.3);
        // The highlight is independent of the enabled flag: in a multi-device view a disabled
        // channel can be highlighted, and listening off leaves the highlight where it was.
        const bool highlighted = n == states_.curIndex();
        b.setSelected(highlighted);
        b.setTitleColor(highlighted ? kHighlight : kit::Color::black());
    }
}

void AudioPanelView::ButtonClicked(int tag) {
    auto host = parentView_.lock();
    if (!host || host->isAnimating()) return;
    if (tag == kAudioListenTag) return onAudioSwitchClick();
    if (tag == kAudioTalkTag) return host->speakerCommand();
    if (tag < 1 || tag > kAudioMaxChannels) return;
    // The command goes out even for the channel already highlighted; only the redraw is skipped
    // then.
    host->audioCHCommand(tag, true);
    if (tag != states_.curIndex()) {
        states_.select(tag, multiView_);
        applyStates();
    }
}

void AudioPanelView::onAudioSwitchClick() {
    auto host = parentView_.lock();
    if (!host) return;
    bool on;
    // A tablet toggles from the button's own state, a phone from the host's flag, which is updated
    // before audioSwitch is called. Both need the listen button that initLayout creates.
    if (tablet_) {
        on = !listen_->isSelected();
        listen_->setSelected(on);
        host->padListenSwitch(on);
    } else {
        on = !host->bAudioOn();
        host->setBAudioOn(on);
        listen_->setSelected(on);
        host->audioSwitch();
    }
    // The active channel is read after the host has handled the switch, so a channel chosen during
    // it gets the highlight.
    if (on)
        states_.listenOn(host->activeAudioChannel(), multiView_);
    else
        states_.listenOff();
    applyStates();
}

void AudioPanelView::selectAudioButton(int channel) {
    // Moves the highlight without sending the host a command, unlike a click.
    states_.select(channel, multiView_);
    applyStates();
}

void AudioPanelView::updateAudioButtonWithSpeakerStatus(bool talking) {
    if (listen_) {
        // The listen button is locked during talk but keeps its selected state, so applyStates
        // leaves the talk button enabled.
        listen_->setEnabled(!talking);
        listen_->setAlpha(talking ? 0.3 : 1.0);
    }
    if (talk_) talk_->setSelected(talking);
}

void AudioPanelView::updateNVRAudioButtonStatus() {
    auto host = parentView_.lock();
    if (!host) return;
    for (int n = 1; n <= chCount(); ++n) {
        const bool on = nvrAudioChannelEnabled(host->audioChannelFacts(n), n);
        states_.setEnabled(n, on);
        // Channel numbers start at 1 here, the tile's indexes at 0.
        if (tablet_) host->setTileAudioCHStatus(n - 1, on);
    }
    applyStates();
}

void AudioPanelView::updateMultiLoginAudioStatus(int index, bool flag) {
    if (!multiAudioIndexAccepted(index) || index > chCount()) return;
    auto host = parentView_.lock();
    // A report that a sub-entry has audio enables its button only while the host is listening;
    // otherwise the button is disabled.
    states_.setEnabled(index, host && host->bAudioOn() && flag);
    applyStates();
}

}  // namespace livecontrols
