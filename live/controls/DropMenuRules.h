// The drop menu's entries as a model without a view: which entries are enabled and shown, the
// IVS entry standing for licence plates, the label colours, and what a tap asks of the live
// view. The menu view applies it; tests check it as tables.
#pragma once

#include "kit/Color.h"

namespace livecontrols {

// Entry tags (the buttons') and mask bits.
enum DropEntry : int { kDropPlayback = 1, kDropIVS = 2, kDropInfo = 3, kDropSetting = 4, kDropScenario = 5, kDropFace = 6 };
enum : int {
    kDropBitPlayback = 1,
    kDropBitInfo = 2,
    kDropBitSetting = 4,
    kDropBitIVS = 8,
    kDropBitScenario = 16,
    kDropBitFace = 32,
};

kit::Color dropLabelColor(bool enabled);

class DropMenuModel {
public:
    // Resets every entry from the mask: IVS back to IVS, LPR mode off, Face shown only with bit 32.
    void initButtonStatus(int mask);
    void updatePlaybackEnable(bool on) { enabled_[kDropPlayback] = on; }
    void updateSettingEnable(bool on) { enabled_[kDropSetting] = on; }
    void updateIVSEnable(bool on) { enabled_[kDropIVS] = on; }
    void updateScenarioEnable(bool on) { enabled_[kDropScenario] = on; }
    // Face takes the fifth column when on; Scenario comes back when off.
    void updateFaceEnable(bool on);
    void updateIVStoLPR();

    bool enabled(int tag) const { return tag >= 1 && tag <= 6 && enabled_[tag]; }
    // Scenario and Face share the fifth column: exactly one is visible.
    bool faceVisible() const { return faceVisible_; }
    bool visible(int tag) const;
    bool lprMode() const { return lprMode_; }
    int buttonMask() const { return mask_; }
    const char* ivsCaption() const { return lprMode_ ? "LPR" : "IVS"; }
    const char* ivsImage() const { return lprMode_ ? "live_lpr" : "live_ivs"; }

private:
    bool enabled_[7] = {};
    bool faceVisible_ = false;
    bool lprMode_ = false;
    int mask_ = 0;
};

// What a tap asks of the live view.
struct DropTap {
    enum Kind { Nothing, Playback, OpenIVS, OpenList, ToggleInfo, OpenSetting, OpenScenario } kind = Nothing;
    bool closeMenuFirst = false;  // Setting, Scenario and Face close the menu before opening
    bool lprList = false;         // OpenList: the licence-plate list rather than faces
    bool operator==(const DropTap&) const = default;
};
// The entry tapped decides the list: the second entry in LPR mode opens plates, Face opens faces
// even when the second entry stands for LPR.
DropTap dropMenuTap(int tag, bool lprMode);

// The entries the live view enables again once the login-time queries are done (it only
// enables; nothing here disables).
struct DropLoginFacts {
    int userLevelID = 0;
    bool recorder = false;
    int downloadMethod = 0;
    bool advance = false;       // "capability.mobile.advance" is "yes"
    bool ivs = false;           // ivsSupport 1 or family 98
    bool scenario = false;      // supportScenario 1
    bool oem = false;
    bool faceFlag = false;      // flag 49 of channel 1's row
    bool lprFlag = false;       // flag 53 of channel 1's row
};
struct DropLoginEnables {
    bool playback = false, setting = false, ivs = false, scenario = false, face = false, lpr = false;
    bool operator==(const DropLoginEnables&) const = default;
};
DropLoginEnables dropLoginEnables(const DropLoginFacts& facts);
// Playback needs a user below level 2 and a device that can download (not a recorder, or method
// 1 or 3).
bool dropPlaybackAllowed(int userLevelID, bool recorder, int downloadMethod);

}  // namespace livecontrols
