/*
 * Turns a Record tap and the selection's changes into an ordered list of steps for the caller to
 * carry out; nothing is executed here. Between calls only the selection flag and the resulting
 * mode are kept. Entering and leaving both pass through toggleRecSelect(), so the flag flips in
 * one place.
 */
#include "live/controls/RecordSelect.h"

namespace livecontrols {

namespace {

bool shownChannelRecording(const RecordContext& c) {
    // Above 16 channels the ready-made flag decides and the masks are ignored.
    if (c.videoSupportCH > 16) return c.recordStatusValidFor36CH;
    if (c.recordCHMask == 0) return false;
    if (c.displayMode == 1) {
        // The bounds on the index come first because shifting a 32-bit mask by a negative count or
        // by 32 and more is undefined.
        return c.currentTileIndex >= 0 && c.currentTileIndex < 32 && (c.recordCHMask >> c.currentTileIndex) & 1u;
    }
    return (c.displayCHMask & c.recordCHMask) != 0;
}

}  // namespace

std::vector<RecordStep> RecordSelect::recordTapped(const RecordContext& c) {
    if (c.bAnimation) return {};
    std::vector<RecordStep> steps{{RecordStep::CloseSecondPanel}};
    if (c.recordMode != 2) {
        steps.push_back({c.slotRecording ? RecordStep::StopRecord : RecordStep::StartRecord, 0});
    } else if (c.displayMode == 1) {
        const int index = c.currentTileIndex;
        if (index >= 0) {
            if (c.slotRecording) {
                steps.push_back({RecordStep::StopRecord, index});
            } else if (!c.slotH265 || c.isSupportH265HWDecode) {
                // An H.265 slot without hardware decoding gets no start step, yet the panel and
                // audio steps around it are still returned.
                steps.push_back({RecordStep::StartRecord, index});
            }
        }
    } else {
        for (const RecordStep& s : toggleRecSelect(c)) steps.push_back(s);
    }
    steps.push_back({RecordStep::CloseAudioOut});
    return steps;
}

std::vector<RecordStep> RecordSelect::toggleRecSelect(const RecordContext& c) {
    // Album access matters only to enter: a selection already on can always be left.
    if (!bDisplayRecSelect_ && c.isPhotoAlbumDenied) return {{RecordStep::ShowAlbumDenied}};
    std::vector<RecordStep> steps;
    bDisplayRecSelect_ = !bDisplayRecSelect_;
    if (bDisplayRecSelect_) {
        if (c.portrait) {
            steps.push_back({RecordStep::CloseSecondPanel});
            steps.push_back({RecordStep::CloseDropView});
        }
        recMode_ = 2;
    } else {
        recMode_ = shownChannelRecording(c) ? 1 : 0;
    }
    // The flag has already flipped here, so the ratio switch is added on entering only, and ahead
    // of the panel step.
    if (!c.portrait && bDisplayRecSelect_ && !c.landscapeRatio && (c.displayMode == 12 || c.displayMode == 16)) {
        steps.push_back({RecordStep::SwitchLandScapeRatio});
    }
    steps.push_back({RecordStep::ToggleRecordPanel, bDisplayRecSelect_ ? 1 : 0});
    return steps;
}

std::vector<RecordStep> RecordSelect::closeRecSelect(const RecordContext& c, bool apply) {
    if (!bDisplayRecSelect_) return {};
    std::vector<RecordStep> steps;
    // Applying must precede the toggle, whose steps take the panel down.
    if (apply) steps.push_back({RecordStep::ApplyRecSelect});
    for (const RecordStep& s : toggleRecSelect(c)) steps.push_back(s);
    return steps;
}

}  // namespace livecontrols
