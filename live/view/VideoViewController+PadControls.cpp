// The tablet's controls of the tile shown full size: the split, channel and audio panels read
// that tile's device and live record, the listen switch makes it the audio tile, and the audio
// channel, the digital zoom and the lightweight camera's stream switch act on its own session.
#include <cstring>

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "live/controls/AudioPanelRules.h"
#include "live/controls/AudioPanelView.h"
#include "live/controls/BarRules.h"
#include "live/controls/CHPanelView.h"
#include "live/controls/CutPanelView.h"
#include "live/controls/PTZPanel.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/FrameRules.h"
#include "live/view/StreamControlRules.h"
#include "live/view/SubScreenRules.h"
#include "live/view/VideoViewController.h"

using namespace std::chrono_literals;

namespace {
// A byte offset into a channel's capability row, used with the same byte view as the kRow
// constants, so it depends on the layout of that struct.
constexpr int kPadRowEZoomOn = 37;  // the channel's electronic zoom is on
}  // namespace

// The raw pointer carries no ownership. On the tablet it is null whenever padSingleView finds no
// tile shown alone, so callers have to test it.
decode::VideoView* VideoViewController::controlArea() const {
    if (!host_->isPad()) return myView.get();
    return padSingleView().get();  // the wall keeps its tiles for the view's life
}

// The tablet has no phone bar to register the panels with: they are registered when the first
// one opens.
void VideoViewController::registerPadPanelsOnce() {
    if (padPanelsRegistered_) return;
    // Set before the registration runs, so a nested call made meanwhile returns at once and does
    // not register the panels twice.
    padPanelsRegistered_ = true;
    registerOwnPanels();
}

// A request made before the view is loaded is dropped, not remembered for later.
void VideoViewController::setViewTouches(bool on) {
    if (isViewLoaded()) view()->setUserInteractionEnabled(on);
}

// ---------------------------------------------------------------------------------- feature bar

void VideoViewController::padPtzButtonStatus() {
    // Button states are gathered from the live record first and applied to the bar afterwards.
    // Each early return leaves the buttons as they were: no tile alone, a split tile, no PTZ
    // permission, no bar, or capabilities not marked valid.
    auto tile = padSingleView();
    auto item = tile ? tile->pCurItem() : nullptr;
    if (!item || tile->displayMode != 1 || !tile->isPTZFunctionPermit) return;
    auto bar = featureBar();
    if (!bar) return;
    struct Status {
        int tag;
        bool on;
    };
    // Filled inside the block and read after it, so the record handle is gone before the bar is
    // touched.
    std::vector<Status> statuses;
    {
        auto record = liveRecord(item->loginCH);
        if (!record || record->capability.bValid != 1) return;
        // cmdChannel counts from 1 and the rows from 0: on a DVR server channel 1 reads row 0 and
        // channel 64 reads row 63, while a cmdChannel of 0 gives -1 and is turned away below.
        // Other devices use row 0.
        const int index = item->isDVRServer == 1 ? record->cmdChannel - 1 : 0;
        if (index < 0 || index >= 64) return;
        ZKV::_tagZKV_CapabilityCH& row = record->capability.ch[index];
        auto* flags = reinterpret_cast<uint8_t*>(&row);
        // row is a reference, so these two resets change the live record itself and later readers
        // see them too.
        flags[livecontrols::kRowAutoMoveOn] = 0;
        row.focusZone.spare[1] = 0;
        // The IR flag is inverted: a 0 byte lights the button. LED lights only at exactly 1, and
        // the alarm output and focus zone buttons start unlit whatever the record holds.
        statuses = {{livecontrols::kTagIR, flags[livecontrols::kRowIROff] == 0},
                    {livecontrols::kTagLED, flags[livecontrols::kRowLEDAuto] == 1},
                    {livecontrols::kTagAlarmOut, false},
                    {livecontrols::kTagFocusZone, false}};
        // A channel without the digital or electronic zoom capability gets no entry, so that
        // button's state is not touched.
        if (flags[livecontrols::kRowDPTZ])
            statuses.push_back({livecontrols::kTagDPTZ, flags[livecontrols::kRowDPTZOn] != 0});
        if (flags[livecontrols::kRowEPTZ]) statuses.push_back({livecontrols::kTagEPTZ, flags[kPadRowEZoomOn] == 1});
    }
    for (const Status& s : statuses) bar->updateButtonStatus(s.tag, s.on);
}

// ---------------------------------------------------------------------------------- split panel

void VideoViewController::padSplitInput(livecontrols::SplitInput& in) {
    // Set even when no tile is shown alone; the entry fields, entryGiven among them, then keep
    // what the caller put there.
    in.phone = false;
    auto tile = padSingleView();
    auto item = tile ? tile->pCurItem() : nullptr;
    if (!item) return;
    in.entryGiven = true;
    in.entryVideoSupportCH = item->videoSupportCH;
    in.entryLoginMode = item->isLoginMode;
    in.currentWiFiNVR = item->bWiFiNVR == 1;
}

// ---------------------------------------------------------------------------------- channel panel

void VideoViewController::padChannelPanelFacts(livecontrols::ChannelPanelFacts& f) {
    const decode::VideoEnvironment env = host_->videoEnvironment();
    f.tablet = true;
    f.pageLength = env.wWindow - env.padRightHeightReduce;
    auto tile = padSingleView();
    auto item = tile ? tile->pCurItem() : nullptr;
    // Without a device only the tablet flag and the page length are filled in.
    if (!item) return;
    f.chCount = item->videoSupportCH;
    f.oneTile = tile->displayMode == 1;
    if (auto record = liveRecord(item->loginCH)) {
        f.curChannel = record->curChannel;
        const char* list = record->capability.chAudioOutList;
        // strnlen stops at the array's size, so a list that fills the whole array without a
        // terminator is still copied within bounds.
        f.talkList.assign(list, strnlen(list, sizeof record->capability.chAudioOutList));
    }
}

// n counts from 1 but the tile's OSD status from 0, so channel 4 is judged with status 3. Without
// a live record no channel is available.
bool VideoViewController::padChannelAvailable(int n) {
    auto tile = padSingleView();
    auto item = tile ? tile->pCurItem() : nullptr;
    if (!item) return false;
    auto record = liveRecord(item->loginCH);
    return record && liveview::channelValid(*record, n, tile->getOsdStatus(n - 1));
}

// ---------------------------------------------------------------------------------- audio panel

void VideoViewController::padAudioPanelFacts(livecontrols::AudioPanelFacts& f) {
    f.tablet = true;
    auto tile = padSingleView();
    auto item = tile ? tile->pCurItem() : nullptr;
    if (!item) return;
    // Stays at the caller's value when there is no tile or device, which tells the panel that the
    // fields below were not filled.
    f.hasEntry = true;
    f.webServerID = item->webServerID;
    f.hybridDVR = item->bHybridDVR == 1;
    f.videoSupportCH = item->videoSupportCH;
    f.audioSupportCH = item->audioSupportCH;
}

livecontrols::AudioChannelFacts VideoViewController::padAudioChannelFacts(int n, std::string& list) {
    livecontrols::AudioChannelFacts f;
    auto tile = padSingleView();
    auto item = tile ? tile->pCurItem() : nullptr;
    // The range test comes before the n - 1 look-up in the tile. On this return the caller's list
    // is left as it was, whereas audioChannelFacts either fills or empties it.
    if (!item || n < 1 || n > decode::kVideoChannelCount) return f;
    auto record = liveRecord(item->loginCH);
    // The record is lent as a plain pointer for the length of this call; null means the device has
    // no live record.
    return audioChannelFacts(*item, n, uint8_t(tile->getOsdStatus(n - 1)), record ? &*record : nullptr, list);
}

livecontrols::AudioChannelFacts VideoViewController::audioChannelFacts(const AddrItem& item, int n, uint8_t osdStatus,
                                                                       const app::_tagZKV_LiveCH* record,
                                                                       std::string& list) {
    livecontrols::AudioChannelFacts f;
    f.hybridDVR = item.bHybridDVR == 1;
    f.audioSupportCH = item.audioSupportCH;
    f.osdStatus = osdStatus;
    // The marks and the list come from the record. Without one the marks keep their defaults and
    // the list is emptied, so text from an earlier call cannot linger.
    if (record) {
        const liveview::ChannelListMarks marks = liveview::channelListMarks(*record, n);
        f.lost = marks.lost;
        f.denied = marks.denied;
        f.covert = marks.covert;
        f.covertUnlock = record->bCovertUnlock != 0;
        const char* text = record->capability.chAudioInList;
        list.assign(text, strnlen(text, sizeof record->capability.chAudioInList));
    } else {
        list.clear();
    }
    // Has to follow both branches, since it takes the list as they left it.
    f.perChannelList = list;
    return f;
}

bool VideoViewController::padListening() const {
    auto tile = padSingleView();
    // The test for a tile matters: with no tile alone and no audio tile, both sides would be null
    // and compare equal, and the switch would read as on.
    return tile && getAudioView() == tile;
}

void VideoViewController::padListenSwitch(bool on) {
    if (!on) {
        // Turning off clears the audio tile whichever tile it is, even if none is shown alone.
        setAudioView(nullptr);
        return;
    }
    auto tile = padSingleView();
    auto item = tile ? tile->pCurItem() : nullptr;
    if (!item) return;
    if (getAudioView() != tile) setAudioView(tile);
    // A channel is chosen only when none is active, so one picked earlier survives switching the
    // sound off and on. Should the choice come out as 0, padAudioCHCommand finds it equal to the
    // active channel and sends nothing.
    if (item->audioActiveCH == 0)
        padSingleAudioCHCommand(livecontrols::tabletAudioChannel(tile->getAudioCHMask(), tile->getAudioCHStr()));
}

// Asks the audio tile, which need not be the tile shown alone. The result is 0 when there is no
// audio tile, it is not a tablet tile, or it has no device.
int VideoViewController::padActiveAudioChannel() const {
    auto tile = std::dynamic_pointer_cast<MyPadVideoView>(getAudioView());
    auto item = tile ? tile->pCurItem() : nullptr;
    return item ? item->audioActiveCH.load() : 0;
}

// ---------------------------------------------------------------------------------- stream control

void VideoViewController::padSingleAudioCHCommand(int channel) {
    if (auto tile = padSingleView()) padAudioCHCommand(*tile, channel, true);
}

void VideoViewController::holdTileAudioCHStatus(const std::shared_ptr<MyPadVideoView>& tile) {
    tile->isSkipAudioCHStatus = true;
    // Both captures are weak, so the pending ten-second task keeps neither the live view nor the
    // tile alive.
    kit::RunLoop::main().postDelayed(10s, [weak = weakSelf(), target = std::weak_ptr<MyPadVideoView>(tile)] {
        auto self = weak.lock();
        // A tile gone since has no flag to clear; the phone's flag is not the tile's.
        if (auto t = target.lock(); self && t) self->resetAudioStatusVariable(t);
    });
}

// A null tile selects the phone's flag, so a caller whose tile may have gone must test it before
// calling.
void VideoViewController::resetAudioStatusVariable(const std::shared_ptr<MyPadVideoView>& tile) {
    if (tile) tile->isSkipAudioCHStatus = false;
    else bSkipAudioCHStatus = false;
}

void VideoViewController::padEPTZCommand(int channelIndex, bool fromThread) {
    auto tile = padSingleView();
    auto item = tile ? tile->pCurItem() : nullptr;
    // channelIndex counts from 0 here, unlike the channel numbers of the panel methods above.
    if (!item || channelIndex < 0 || channelIndex >= app::kLiveImageInfoChannels) return;
    const bool nvr = item->webServerID == liveview::kNvrServerId;
    std::optional<liveview::ParameterLines> lines;
    bool nowOn = false;
    {
        auto record = liveRecord(item->loginCH);
        if (!record) return;
        // The command lines and the new state are copied out of the block, so the record handle is
        // released before anything is sent. No lines means nothing to switch: no command goes out
        // and the button stays as it is.
        lines = liveview::switchEptz(*record, channelIndex, nvr, -1);
        if (!lines) return;
        nowOn = record->capability.ch[channelIndex].bSpare37 == 1;
    }
    if (nvr) {
        // Raised before the command is sent, so there is no gap between the two. padStatusView
        // hands this flag to the status update; it drops again after three seconds if the tile
        // still exists.
        tile->isSkipEPTZStatus = true;
        kit::RunLoop::main().postDelayed(3s, [target = std::weak_ptr<MyPadVideoView>(tile)] {
            if (auto t = target.lock()) t->isSkipEPTZStatus = false;
        });
    }
    liveview::sendParameters(calls_, item->loginCH, *lines);
    // From the command worker the command's finishing step shows it, on the main thread.
    if (!fromThread)
        if (auto bar = featureBar()) bar->updateButtonStatus(livecontrols::kTagEPTZ, nowOn);
}

bool VideoViewController::padSwitchLiteStream() {
    auto tile = padSingleView();
    auto item = tile ? tile->pCurItem() : nullptr;
    // The audio database is updated only after the tile accepts the switch; a refusal returns
    // false and changes nothing there.
    if (!item || !tile->handleKorvelLiteResolution()) return false;
    sessionHost().updateAudioDB(item, 6);
    return true;
}
