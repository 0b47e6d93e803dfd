/*
 * Answers yes/no and routing questions about video tiles, and works out layout sizes, from values
 * the caller passes in. Nothing is stored between calls. The recording and video checks both rest
 * on the same lookup of a channel in the device's loss and deny reports, combined with the tile's
 * status bits. Pointers to live state may be null in those checks, and then the reports are
 * skipped.
 */
#include "decode/view/TileTouchRules.h"

#include "decode/view/PictureOverlays.h"
#include "decode/view/VideoChannels.h"
#include "decode/view/VideoDisplayView.h"

namespace decode {

bool channelListHas(std::string_view list, int channel) {
    size_t pos = 0;
    while (pos < list.size()) {
        while (pos < list.size() && list[pos] == ' ') ++pos;
        // Restarts for each item, so "12,3" is read as 12 and then 3, never as 123.
        int value = 0;
        bool digits = false;
        for (; pos < list.size() && list[pos] >= '0' && list[pos] <= '9'; ++pos) {
            // Digits stop counting once the value has six of them, so it peaks at 999999 and
            // cannot overflow; the rest are still consumed.
            if (value < 100000) value = value * 10 + (list[pos] - '0');
            digits = true;
        }
        if (digits && value == channel) return true;
        pos = list.find(',', pos);
        if (pos == std::string_view::npos) break;
        ++pos;
    }
    return false;
}

bool channelReported(const LiveState& live, uint16_t mask, const std::string& text, int channel) {
    if (live.chMapKind == 2) return channelListHas(text, channel);
    // The range test comes first because the mask has 16 bits and a shift by a negative count is
    // undefined. Channel 3 reads bit 2, so mask 0x0004 reports it.
    return channel >= 1 && channel <= 16 && (mask >> (channel - 1)) & 1;
}

namespace {

// The live-state tests of a channel that may record: not lost; not restricted and without the
// "video_over" picture; covered only with the first covert-view grant.
bool channelRecordable(const LiveState* state, int channel, uint8_t osd) {
    if (state && channelReported(*state, state->vlossMask, state->vlossText, channel)) return false;
    if ((state && channelReported(*state, state->denyMask, state->denyText, channel)) || (osd & kOsdVideoOver))
        return false;
    // Without live state there is no grant to consult, so a covered channel is refused.
    if ((osd & kOsdCovered) && (!state || state->coverSuppress[0] == 0)) return false;
    return true;
}

bool formatRecordable(uint8_t streamFmt, bool h265Hardware) { return streamFmt == 1 || (streamFmt == 4 && h265Hardware); }

}  // namespace

bool mayStartRecording(const RecordSelectInput& in) {
    // The tablet's answer is settled by its own flag; no other field is looked at.
    if (in.isPad) return !in.padCantRecord;
    if (!in.multiView) {
        if (!channelRecordable(in.state, in.channel, in.osdStatus)) return false;
        // For a single device the stream format matters only in this login mode; otherwise passing
        // the channel tests is enough.
        if (in.entry && in.entry->isLoginMode == 2) return formatRecordable(in.streamFmt, in.h265HardwareDecode);
        return true;
    }
    if (!in.sub || !in.sub->bLogined) return false;
    // Live state and status bits count only for a sub-item whose device has this flag; others need
    // just the login and a recordable format.
    if (in.sub->device && in.sub->device->isDVRServer == 1) {
        if (!channelRecordable(in.state, in.channel, in.osdStatus)) return false;
        if (in.osdStatus & kOsdConnectFailed) return false;
    }
    return formatRecordable(in.streamFmt, in.h265HardwareDecode);
}

bool tileCanShowVideo(const TileVideoInput& in) {
    // Indexes run from 0 to 63, matching the 64 channel records.
    if (in.index < 0 || in.index > 63) return false;
    if (in.multiView) {
        // The supported-channel limit below applies to a single device only: with videoSupportCH
        // 4, indexes 0 to 3 pass.
        if (!in.sub || !in.sub->bLogined) return false;
    } else if (!in.entry || in.index >= in.entry->videoSupportCH) {
        return false;
    }
    // Stricter than the recording test: a covered channel is refused here even when the
    // covert-view grant is set.
    if (in.osdStatus & (kOsdCovered | kOsdVideoOver | kOsdConnectFailed)) return false;
    if (in.state && (channelReported(*in.state, in.state->vlossMask, in.state->vlossText, in.channel) ||
                     channelReported(*in.state, in.state->denyMask, in.state->denyText, in.channel)))
        return false;
    return true;
}

TouchRoute tileTouchRoute(int iconStatus, bool pagedSplit, int touchCount, bool canShowVideo, bool removeMode,
                          bool skipRemove) {
    // Tested first, so an add-channel tile passes its touches on in paged mode and remove mode
    // too.
    if (iconStatus == kIconAddChannel) return TouchRoute::PassOn;
    if (pagedSplit) {
        // Only a single-finger touch stays with the tile, and the remove flags have no effect in
        // this branch.
        if (touchCount != 1) return TouchRoute::PassOn;
        return canShowVideo ? TouchRoute::KeepAndArmTap : TouchRoute::Keep;
    }
    if (removeMode && skipRemove) return TouchRoute::Ignore;
    return TouchRoute::PassOn;
}

PadAudioTouch padAudioTouch(bool channelIsActive, bool tileHoldsAudio) {
    // Who holds the audio matters only once the channel is the active one.
    if (!channelIsActive) return PadAudioTouch::TakeAudioAndSelectChannel;
    return tileHoldsAudio ? PadAudioTouch::ReleaseAudio : PadAudioTouch::TakeAudioView;
}

CutSizes cutSizesFor(kit::Size image, bool portrait) {
    double w = image.width, h = image.height;
    CutSizes c;
    c.size4Cut = {w / 2, h / 2};
    c.size9Cut = {w / 3, h / 3};
    c.size16Cut = {w / 4, h / 4};
    // Only the uneven grids turn with the orientation. Six cells of 1200x600 in landscape are 3
    // across and 2 down, 400x300 each; 600x1200 in portrait gives 2 across and 3 down, 300x400
    // each.
    if (portrait) {
        c.size2Cut = {w, h / 2};
        c.size6Cut = {w / 2, h / 3};
        c.size12Cut = {w / 3, h / 4};
    } else {
        c.size2Cut = {w / 2, h};
        c.size6Cut = {w / 3, h / 2};
        c.size12Cut = {w / 4, h / 3};
    }
    return c;
}

std::string singleZoomTitle(const DeviceEntry& entry, const LiveState& live) {
    if (entry.isDVRServer != 1 || entry.bShowTitle != 1 || live.chMapKind == 0) return {};
    int channel = cellChannel(live, 0);
    // A first cell without a valid channel yields an empty title, the same as a device that shows
    // none.
    return channel >= 1 ? cameraTitle(entry, live, channel) : std::string();
}

kit::Rect zoomTitleFrame(const kit::Rect& r, bool notchedPhone, bool landscape, double statusBarHeight) {
    double m = 5;
    if (notchedPhone && landscape && r.x() < statusBarHeight / 2) m = statusBarHeight / 2 + 10;
    // The title is 20 high and starts 22 above the picture's bottom edge, which leaves 2 below it.
    return {r.x() + m, r.y() + r.height() - 22, r.width() - 10, 20};
}

bool zoomPanAllowed(const LiveState* current, int multiSubItems) {
    // Current live state is required even when there are several sub-items.
    if (!current) return false;
    return multiSubItems > 1 || (current->switchFlag && current->chMapKind != 0);
}

}  // namespace decode
