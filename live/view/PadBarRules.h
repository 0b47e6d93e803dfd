// The rules of the tablet bottom bar that need no view: which tool buttons a full-size tile
// offers and in which order, the audio button's state, the record button's mode, what a
// record tap does and which running modes a tap ends first. The bar applies them.
#pragma once

#include <vector>

#include "kit/Geometry.h"

namespace liveview {

// Bar button tags. 117 (remote playback) is never made.
enum : int {
    kPadSwitch = 100,
    kPadCut4 = 101,
    kPadCut9 = 102,
    kPadCut16 = 103,
    kPadWallAudio = 104,
    kPadLogout = 105,
    kPadPlayback = 110,
    kPadSnapshot = 111,
    kPadRecord = 112,
    kPadSplit = 113,
    kPadChannel = 114,
    kPadAudio = 115,
    kPadPTZ = 116,
    kPadSetting = 118,
    kPadInfo = 119,
    kPadRatio = 120,
    kPadTalk = 121,
    kPadIVS = 122,
    kPadScenario = 123,
    kPadFace = 124,
    kPadPlate = 125,
};

// The web-server id of a lightweight camera.
inline constexpr int kLiteWebServerID = 0xFFFD;

// Audio button 115 of the full-size tile.
struct PadAudioInput {
    bool newMode = false;        // isAudioNewMode
    bool severalShown = false;   // the tile shows several channels
    bool recorder = false;
    bool hasAudioChannels = false;  // a channel mask or list
    bool newModeValid = true;    // audioCHValidForNewMode
    bool isAudioTile = false;    // the wall's audio tile
    bool currentChannelOn = false;  // currentAudioCHForNewMode (the old mode: always)
};
struct PadAudioButton {
    int status = 0;  // 0 off, 1 on, 2 channel choice
    bool enabled = false;
    // The live view closes its audio output (status 0).
    bool closeAudio = false;
    bool operator==(const PadAudioButton&) const = default;
};
PadAudioButton padAudioButton(const PadAudioInput& in);
// The image of each status and its edge insets; null for another status.
const char* padAudioImage(int status);
kit::EdgeInsets padAudioInsets(int status);

// Record button 112: its mode from the tile (0 idle, 1 recording).
struct PadRecordInput {
    int recordMode = 0;          // the tile's record mode 0..2
    bool severalShown = false;
    bool sub0Records = false;    // sub-channel 0 records
    bool shownRecords = false;   // the shown sub-channel records
    bool recordingShown = false; // recordCHisDisplay
};
int padRecordMode(const PadRecordInput& in);
// The mode after the record selection ends.
int padRecordModeAfterSelect(bool tileRecords, const PadRecordInput& in);

// A tap on 112.
struct PadRecordTap {
    enum Kind { Start, Stop, ToggleSelect, Nothing } kind = Nothing;
    int index = 0;  // the sub-channel
    bool operator==(const PadRecordTap&) const = default;
};
struct PadRecordTapInput {
    PadRecordInput tile;
    int shownIndex = 0;
    bool h265 = false;        // the shown stream is H.265
    bool h265Hardware = true; // isSupportH265HWDecode
};
PadRecordTap padRecordTap(const PadRecordTapInput& in);

// What the full-size tile offers.
struct PadToolInput {
    bool scenario = false, face = false, plate = false, setting = false;
    int webServerID = 0;
    bool infoPanelShown = false;
    bool ivs = false, playback = false;
    bool frameCtrl = false, oneShown = false, streamPath = false, ptzPermit = false;
    bool audio = false, speaker = false;
    PadAudioButton audioButton;
    bool channel = false, channelPanelOpen = false;
    bool split = false, splitPanelOpen = false;
    bool jpegStream = false, recordEnable = false;
};
struct PadTool {
    int tag;
    bool enabled = true;
    bool selected = false;
    bool operator==(const PadTool&) const = default;
};
// The tool row from right to left (the first next to the logout button).
std::vector<PadTool> padToolRow(const PadToolInput& in);

// Modes a tap ends before it acts, in order.
enum class PadLeave { LogoutChoice, AudioChoice, TileAudioChoice, Talk, RecordSelect };
struct PadModes {
    int level = 0;
    bool logoutChoice = false, audioChoice = false;  // the wall's
    bool tileAudioChoice = false, talking = false, recordSelect = false;  // the full-size tile's
};
// Ending the talk stops the tap: it comes again after the panel animation.
std::vector<PadLeave> padLeaveSteps(int tag, const PadModes& modes);

// Switch button 100's image for its status 0..2.
const char* padSwitchImage(int status);

}  // namespace liveview
