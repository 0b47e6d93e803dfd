// The tile's audio channels, the selection of them on its cells and the shell's audio button.
// Main thread.
#include <algorithm>
#include <optional>
#include <sstream>
#include <vector>

#include "compat/Log.h"
#include "decode/view/DisplayMask.h"
#include "decode/view/VideoDisplayView.h"
#include "kit/Control.h"
#include "live/view/MyPadVideoView.h"

namespace {

constexpr int kButtonAudioSelect = 115;

// Splits at commas and drops empty pieces, so "1,,3" gives {1, 3} and an empty string gives no
// items. A piece that isn't a number becomes 0 through atoi.
std::vector<int> listItems(const std::string& list) {
    std::vector<int> items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) items.push_back(std::atoi(item.c_str()));
    return items;
}

// The way back from listItems: {1, 3} becomes "1,3", and no items give an empty string.
std::string joined(const std::vector<int>& items) {
    std::string out;
    for (int n : items) out += (out.empty() ? "" : ",") + std::to_string(n);
    return out;
}

}  // namespace

std::string MyPadVideoView::getAudioCHStr() const {
    std::lock_guard guard(audioLock_);
    return audioCHStr_;
}

void MyPadVideoView::setAudioCHStr(std::string list) {
    std::lock_guard guard(audioLock_);
    audioCHStr_ = std::move(list);
}

// The index counts from 0. Up to 16 channels the state is a bit of audioCHMask, above that a
// number in audioCHStr_ that counts from 1: index 4 is bit 4 in the one and "5" in the other.
void MyPadVideoView::setAudioCHStatus(int index, bool on) {
    auto entry = recordEntry();
    if (index < 0 || index >= decode::kVideoChannelCount) return;
    if (!entry || entry->videoSupportCH <= 16) {
        // The mask has 32 bits; shifting by 32 or more would be undefined.
        if (index >= 32) return;
        if (on) audioCHMask |= 1u << index;
        else audioCHMask &= ~(1u << index);
        return;
    }
    const int n = index + 1;
    // Held from the read to the write back. Going through the getter and then the setter would
    // leave a gap in which another thread's change could be lost.
    std::lock_guard guard(audioLock_);
    std::vector<int> items = listItems(audioCHStr_);
    auto found = std::find(items.begin(), items.end(), n);
    // Nothing to change. This keeps duplicates out of the list and means the erase below has a
    // valid position.
    if (on == (found != items.end())) return;
    if (on) items.push_back(n);
    else items.erase(found);
    audioCHStr_ = joined(items);
}

bool MyPadVideoView::isAudioChannel(int channel) const {
    if (channel < 1) return false;
    auto entry = recordEntry();
    if (entry && entry->videoSupportCH > 16) return decode::charArrayHasValue(getAudioCHStr(), channel);
    // Channel 1 is bit 0. The upper bound is tested first, so the shift stays within 0 to 31.
    return channel <= 32 && (audioCHMask & (1u << (channel - 1)));
}

// Returns 0 when there is no entry, live view or record, which callers take as no channel.
int MyPadVideoView::liveCurrentChannel() const {
    auto entry = recordEntry();
    auto live = padLive();
    if (!entry || !live) return 0;
    auto rec = live->liveRecord(entry->loginCH);
    return rec ? rec->curChannel : 0;
}

// With a single picture its own channel decides; in a split one shown channel with audio is
// enough. Up to 16 channels the masks are compared directly: showing 0x0F with audio on 0x10 gives
// false.
bool MyPadVideoView::audioCHValidForNewMode() const {
    if (displayMode == 1) return isAudioChannel(liveCurrentChannel());
    auto entry = recordEntry();
    if (!entry || entry->videoSupportCH <= 16) return (displayCHMask & audioCHMask) != 0;
    for (int n : listItems(decode::cutModeToString(displayCHMask, entry->videoSupportCH)))
        if (isAudioChannel(n)) return true;
    return false;
}

// 0 means no channel, so two zeros must not count as a match.
bool MyPadVideoView::currentAudioCHForNewMode() const {
    const int current = liveCurrentChannel();
    return current != 0 && current == audioActiveCH();
}

// Flips the mode, then marks the visible cells that have audio. If none takes an icon the mode
// drops back to off, so the returned value can differ from the plain flip.
bool MyPadVideoView::switchAudioSelectMode() {
    bAudioSelectMode_ = !bAudioSelectMode_;
    auto* w = wall();
    int shown = 0;
    if (bInitGroupView && groupCount() > 0) {
        for (int i = 0; i < groupCount(); ++i) {
            decode::VideoDisplayView* cell = tileAt(i);
            if (!cell) continue;
            if (bAudioSelectMode_ && !cell->isHidden() && isAudioChannel(i + 1) && isAudioEnable) {
                cell->setIconView(decode::kIconAudio);
                ++shown;
            } else {
                cell->resetIconView();
            }
        }
    }
    // Icons are set only while the mode is on, so the other branch serves both switching off and
    // switching on with no cell to choose.
    if (shown > 0) {
        if (auto* shell = w ? w->shell() : nullptr; shell && shell->audioBtn() && w->getAudioView())
            shell->audioBtn()->setHidden(true);
    } else {
        bAudioSelectMode_ = false;
        relayGroupAudioPos();
        if (auto area = liveView()) area->updateWiFiNVRIcon();
    }
    // Comes after the fallback above, so the panel shows the mode that really holds.
    if (auto* panel = w ? w->livePanelForPad() : nullptr) panel->selectButton(kButtonAudioSelect, bAudioSelectMode_);
    vm_log("MyPadVieoView switchAudioSelectMode:bAudioSelectMode=%d", bAudioSelectMode_ ? 1 : 0);
    return bAudioSelectMode_;
}

void MyPadVideoView::updateAudioButtonStatus() {
    auto* w = wall();
    if (!w || w->getSingleView().get() != this || !isAudioEnable || !isAudioNewMode) return;
    relayGroupAudioPos();
    // Image 2 stands for a split; a single picture takes 1 when its channel is the active audio
    // channel, else 0.
    int image = 2;
    if (displayMode == 1) image = audioActiveCH() == liveCurrentChannel() ? 1 : 0;
    if (auto* panel = w->livePanelForPad()) panel->setAudioButtonImage(image);
}

// Moves the shell's one audio button onto the picture whose sound is active. Tiles other than the
// wall's audio view leave it alone, so they can't pull it away.
void MyPadVideoView::relayGroupAudioPos() {
    auto* w = wall();
    if (!w || w->getAudioView().get() != this) return;
    auto* shell = w->shell();
    kit::Button* button = shell ? shell->audioBtn() : nullptr;
    if (!button) return;
    const int active = audioActiveCH();
    const int level = w->getCurrLevel();
    if (level == 0) {
        if (active == 0) return;
        button->setCenter({bounds().width() - 24, 10});
        button->setHidden(false);
        return;
    }
    if (level != 1) return;
    // Stays empty while the active channel has no picture in view, and an empty value hides the
    // button.
    std::optional<kit::Rect> at;
    if (active != 0 && displayMode == 1) {
        if (liveCurrentChannel() == active) at = rectImage;
    } else if (active != 0) {
        auto entry = recordEntry();
        const bool shownChannel =
            !entry || entry->videoSupportCH <= 16
                ? active <= 32 && (displayCHMask & (1u << (active - 1)))
                : decode::channelInCutMode(displayCHMask, active, entry->videoSupportCH);
        if (decode::VideoDisplayView* cell = shownChannel ? tileAt(active - 1) : nullptr) at = cell->frame();
    }
    if (!at) {
        button->setHidden(true);
        return;
    }
    // A cell at x 200, y 90 and 160 wide puts the button's centre at 336, 100.
    button->setCenter({at->x() + at->width() - 24, at->y() + 10});
    button->setHidden(false);
}
