/*
 * Decides what the tablet's bars show and what a tap on them does. The functions work from their
 * arguments alone and keep no state, so the caller must pass the tile's current state. The audio
 * status 0, 1 or 2 selects the image and the insets, and also decides whether talk is enabled in
 * the tool row.
 */
#include "live/view/PadBarRules.h"

namespace liveview {

PadAudioButton padAudioButton(const PadAudioInput& in) {
    PadAudioButton out;
    if ((in.newMode && in.severalShown) || (!in.newMode && in.recorder)) {
        out.status = 2;
        // Outside new mode the button stays enabled even without audio channels; closeAudio keeps
        // its default in this branch.
        out.enabled = in.hasAudioChannels || !in.newMode;
        return out;
    }
    out.enabled = !in.newMode || in.newModeValid;
    // In new mode being the audio tile is not enough: with its current channel off, status is 0
    // and closeAudio is true.
    const bool on = in.isAudioTile && (!in.newMode || in.currentChannelOn);
    out.status = on ? 1 : 0;
    out.closeAudio = !on;
    return out;
}

const char* padAudioImage(int status) {
    switch (status) {
        case 0: return "live_audio_off";
        case 1: return "live_audio2";
        case 2: return "live_audio";
        default: return nullptr;
    }
}

// An unknown status gets the insets of status 2, whereas padAudioImage returns null for it.
kit::EdgeInsets padAudioInsets(int status) {
    switch (status) {
        case 0: return {-6, -8, -8, -8};
        case 1: return {-4, -5, -6, -5};
        default: return {2, 0, -2, 0};
    }
}

int padRecordMode(const PadRecordInput& in) {
    if (in.recordMode != 2) return in.sub0Records ? 1 : 0;
    return (in.severalShown ? in.recordingShown : in.shownRecords) ? 1 : 0;
}

int padRecordModeAfterSelect(bool tileRecords, const PadRecordInput& in) {
    // The && binds tighter than the outer choice, so a false tileRecords gives 0 whatever the
    // channels do.
    return tileRecords && (in.severalShown ? in.recordingShown : in.shownRecords) ? 1 : 0;
}

PadRecordTap padRecordTap(const PadRecordTapInput& in) {
    const PadRecordInput& t = in.tile;
    if (t.recordMode != 2) return {t.sub0Records ? PadRecordTap::Stop : PadRecordTap::Start, 0};
    if (t.severalShown) return {PadRecordTap::ToggleSelect, 0};
    // Tested before the H.265 check, so a running recording can be stopped even without hardware
    // decoding.
    if (t.shownRecords) return {PadRecordTap::Stop, in.shownIndex};
    if (in.h265 && !in.h265Hardware) return {PadRecordTap::Nothing, in.shownIndex};
    return {PadRecordTap::Start, in.shownIndex};
}

std::vector<PadTool> padToolRow(const PadToolInput& in) {
    std::vector<PadTool> row;
    if (in.scenario) row.push_back({kPadScenario});
    else if (in.face) row.push_back({kPadFace});
    if (in.plate) row.push_back({kPadPlate});
    if (in.setting) row.push_back({kPadSetting});
    if (in.webServerID != kLiteWebServerID) row.push_back({kPadInfo, true, in.infoPanelShown});
    if (in.ivs) row.push_back({kPadIVS});
    if (in.playback) row.push_back({kPadPlayback});
    if (in.frameCtrl || (in.oneShown && in.streamPath) || in.ptzPermit) row.push_back({kPadPTZ});
    if (in.audio) {
        row.push_back({kPadAudio, in.audioButton.enabled});
        // Status 0 keeps talk in the row but disabled; without audio it is absent even when
        // speaker is set.
        if (in.speaker) row.push_back({kPadTalk, in.audioButton.status != 0});
    }
    if (in.channel) row.push_back({kPadChannel, true, in.channelPanelOpen});
    if (in.split) row.push_back({kPadSplit, true, in.splitPanelOpen});
    if (!in.jpegStream) row.push_back({kPadRecord, in.recordEnable});
    row.push_back({kPadSnapshot});
    row.push_back({kPadRatio});
    return row;
}

std::vector<PadLeave> padLeaveSteps(int tag, const PadModes& m) {
    std::vector<PadLeave> steps;
    if (m.level == 0) {
        if (tag != kPadLogout && m.logoutChoice) steps.push_back(PadLeave::LogoutChoice);
        if (tag != kPadWallAudio && m.audioChoice) steps.push_back(PadLeave::AudioChoice);
        return steps;
    }
    if (tag != kPadAudio && m.tileAudioChoice) steps.push_back(PadLeave::TileAudioChoice);
    // Talk ends the list early: at level 1 with talking and recordSelect both set, a snapshot tap
    // yields Talk but not RecordSelect.
    if (tag != kPadTalk && m.talking) {
        steps.push_back(PadLeave::Talk);
        return steps;
    }
    if (tag != kPadRecord && m.recordSelect) steps.push_back(PadLeave::RecordSelect);
    return steps;
}

const char* padSwitchImage(int status) {
    switch (status) {
        case 0: return "pad_bottom_switch";
        case 1: return "pad_bottom_switch1";
        case 2: return "pad_back";
        default: return nullptr;
    }
}

}  // namespace liveview
