/*
 * Holds the enabled and shown state of the menu entries, and maps taps and login facts to results.
 * A mask sets the whole state at once, and the single updates then change one entry on top of it.
 * The tap mapping takes the LPR mode as an argument, so the caller must pass the model's current
 * value.
 */
#include "live/controls/DropMenuRules.h"

namespace livecontrols {

kit::Color dropLabelColor(bool enabled) {
    return enabled ? kit::Color{0, 0.56, 0.66, 1} : kit::Color{0.5, 0.784, 0.823, 1};
}

void DropMenuModel::initButtonStatus(int mask) {
    mask_ = mask;
    lprMode_ = false;
    // A mask of 9 enables Playback and IVS; Scenario is then visible but disabled, because the
    // Face bit is clear.
    enabled_[kDropPlayback] = mask & kDropBitPlayback;
    enabled_[kDropInfo] = mask & kDropBitInfo;
    enabled_[kDropSetting] = mask & kDropBitSetting;
    enabled_[kDropIVS] = mask & kDropBitIVS;
    enabled_[kDropScenario] = mask & kDropBitScenario;
    enabled_[kDropFace] = mask & kDropBitFace;
    faceVisible_ = enabled_[kDropFace];
}

void DropMenuModel::updateFaceEnable(bool on) {
    enabled_[kDropFace] = on;
    faceVisible_ = on;
}

void DropMenuModel::updateIVStoLPR() {
    // LPR mode also enables the entry, whatever the mask said. It lasts until the next
    // initButtonStatus.
    enabled_[kDropIVS] = true;
    lprMode_ = true;
}

bool DropMenuModel::visible(int tag) const {
    if (tag == kDropFace) return faceVisible_;
    // Scenario's visibility is derived from Face's, so the two can't both occupy the shared
    // column.
    if (tag == kDropScenario) return !faceVisible_;
    return tag >= 1 && tag <= 6;
}

DropTap dropMenuTap(int tag, bool lprMode) {
    switch (tag) {
    case kDropPlayback: return {DropTap::Playback, false, false};
    case kDropIVS: return lprMode ? DropTap{DropTap::OpenList, false, true} : DropTap{DropTap::OpenIVS, false, false};
    case kDropInfo: return {DropTap::ToggleInfo, false, false};
    case kDropSetting: return {DropTap::OpenSetting, true, false};
    case kDropScenario: return {DropTap::OpenScenario, true, false};
    case kDropFace: return {DropTap::OpenList, true, false};
    default: return {};
    }
}

bool dropPlaybackAllowed(int userLevelID, bool recorder, int downloadMethod) {
    // A level 1 user on a recorder with method 2 is refused, while the same user on a camera is
    // allowed whatever the method.
    return userLevelID < 2 && (!recorder || downloadMethod == 1 || downloadMethod == 3);
}

DropLoginEnables dropLoginEnables(const DropLoginFacts& f) {
    DropLoginEnables e;
    e.playback = dropPlaybackAllowed(f.userLevelID, f.recorder, f.downloadMethod);
    e.setting = f.userLevelID == 0 && f.advance;
    e.ivs = f.userLevelID < 2 && f.ivs && !f.oem;
    e.scenario = f.userLevelID == 0 && f.scenario && !f.oem;
    // Face and LPR need level 0 and a device that is not a recorder; unlike IVS and Scenario, they
    // ignore the oem flag.
    const bool cameraSupervisor = !f.recorder && f.userLevelID == 0;
    e.face = cameraSupervisor && f.faceFlag;
    e.lpr = cameraSupervisor && f.lprFlag;
    return e;
}

}  // namespace livecontrols
