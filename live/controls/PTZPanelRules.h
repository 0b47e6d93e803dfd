// What the live screen's feature bar offers for the channel on screen, as pure functions over
// plain facts: the ordered buttons with their looks (rebuild), what a click on a button does,
// and the lightweight camera's preset text. The bar (PTZPanel) gathers the facts and acts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace livecontrols {

// Button tags of the bar.
enum PTZTag : int {
    kTagAutoPan = 24, kTagZoomIn = 30, kTagZoomOut = 31, kTagFocusNear = 32, kTagFocusFar = 33,
    kTagAutoTracking = 80, kTagSmartZoom = 200, kTagRecord = 300, kTagSmartZoom10 = 301, kTagIR = 302,
    kTagDPTZ = 307, kTagFace = 308, kTagShutterPlus = 309, kTagShutterMinus = 310, kTagAlarmOut = 313,
    kTagEPTZ = 314, kTagShutterLevel = 316, kTagFocusAssist = 318, kTagPreset = 1000, kTagLED = 1003,
    kTagHome = 1006, kTagFocusZone = 1007, kTagSwipe = 1011, kTagStream = 1017, kTagFrameCtrl = 1018,
    kTagColor = 1019, kTagDayNight = 1020, kTagImage = 1021, kTagNoise = 1022, kTagLight = 1023,
    kTagOptical = 1024, kTagZirk = 1025, kTagZirkReset = 1026, kTagRelay = 1027, kTagDoor = 1028,
    kTagSecurity = 1029, kTagStop = 47,
};

// Flag numbers of the shown channel's capability row that the bar reads.
enum PTZRowFlag : int {
    kRowType = 2, kRowPTZ = 5, kRowFocus = 7, kRowAutoTracking = 8, kRowAutoPan = 9, kRowPreset = 10, kRowZoom = 12,
    kRowSmartZoom10 = 13, kRowSmartZoom = 14, kRowManualRecord = 16, kRowRecordBy7 = 17, kRowIRControl = 19,
    kRowIROff = 20, kRowFace = 25, kRowFaceOn = 26, kRowDPTZ = 27, kRowDPTZOn = 28, kRowEPTZ = 29, kRowShutter = 30,
    kRowLED = 31, kRowLEDAuto = 32, kRowAlarmOut = 34, kRowAlarmOutOn = 35, kRowFunctionList = 36, kRowFaceState = 38,
    kRowIRBarred = 39, kRowAutoMove = 42, kRowAutoMoveOn = 43, kRowHybridDirect = 47,
};

inline constexpr uint16_t kLiteServerId = 0xFFFD;

// What a rebuild reads of the view, the device entry and the live state record.
struct PTZBarFacts {
    bool tablet = false;
    bool hasEntry = false;
    // The view.
    bool multiView = false;
    bool singleMode = true;           // the video view shows one channel
    bool allSameDevice = false;       // a multi view of one device's channels
    bool firstSubLoggedIn = false;
    bool frameCtrlFlag = false, frameCtrlOff = false;  // of the entry, or of a multi view's device
    bool scaleModeEnable = false;
    bool ptzFunctionPermit = false;
    bool swipeOn = false;             // the view's bPTZSwipeOn
    bool doorPanelOpen = false;       // the third panel was the door panel
    bool channelRecording = false;    // the shown channel records locally (stream button off)
    bool haFile = false, haLoaded = false;
    // The entry.
    uint16_t webServerID = 0;
    bool recorder = false;            // isDVRServer
    bool hybrid = false;
    bool jpegStream = false;
    int isLoginMode = 0;
    int userLevel = 0;
    bool oem = false;
    int supportStreamPath = 0;
    bool supportProfile = false;
    bool resIndependentWithList = false;
    bool ptzCGIValid = false;
    bool liteLoginData = false;       // a lightweight camera's login data exists
    bool liteFourDirection = false;   // its login data lists "ptz_4_direction"
    bool cameraPTZ = false, ptzReduced = false;  // server_camera_ptz, server_ptz_reduced
    int videoChannels = 0;
    // The live state record (hasRecord) and the shown channel (channelIndex >= 0).
    bool hasRecord = false;
    int channelIndex = -1;
    bool capValid = false;
    bool relayList = false;           // bAlarmOutCtrl
    bool doors = false;
    bool securitySupported = false, armed = false;
    int ptzProtocol = 0;
    bool dvrLayout = false;
    int listMode = 0;
    bool localAlarmOut = false;       // the channel's bit or list entry of the local alarm outputs
    uint8_t row[60] = {};
    std::string functionList;
    bool imageSettingsNamed = false;  // a top-level image-settings item of a known name
    bool imageSettingsChanged = false;        // the channel's image-settings flag: a reset applies
    bool focusZoneSupported = false, focusZoneOn = false;  // the channel's focus-zone bytes
    std::vector<std::string> imageSettingsItems;  // names of the top-level items, in list order
};

struct PTZButton {
    int tag = 0;
    bool enabled = true;
    bool selected = false;
    bool status = false;  // updateButtonStatus:withStatus: (IR, LED, alarm out, face, swipe)
    bool operator==(const PTZButton&) const = default;
};

enum class ScaleMode { Keep, Open, Close };

struct PTZBarLayout {
    std::vector<PTZButton> buttons;  // in screen order
    bool commandValid = false;       // bPTZCommandValid
    bool irIntensity = false;        // bIRIntensity
    bool swipeCleared = false;       // the view's bPTZSwipeOn goes off
    ScaleMode scale = ScaleMode::Keep;
    bool liteCGIValid = false;       // a lightweight camera with login data gets ptzCGIValid
    const PTZButton* find(int tag) const;
};

// The bar's buttons for the facts (the rebuild, without the layout of pages).
PTZBarLayout ptzBarLayout(const PTZBarFacts& facts);

// Whether a button is pressed and held (zoom; focus and iris on lightweight cameras).
bool pressAndHold(int tag, bool hasEntry, bool ptzCGIValid, bool lite);

// What a click does.
struct PTZClick {
    enum Kind { None, Command, Panel, ZirkToggle, ZirkReset, HomePage, FocusZone, Swipe } kind = None;
    int action = 0, param = 0;  // Command: the dispatcher's (action, parameter)
    int panel = 0, mode = 0;    // Panel: third panel id and mode
    bool closeThirdFirst = false;  // the third panel closes (with the home page) before the command
};
// `row` is the shown channel's row; `irIntensity` the layout's.
PTZClick ptzClick(int tag, const PTZBarFacts& facts, bool irIntensity);

// The third panel a click leaves open (0: it closes). `open` is the panel now open.
bool keepsThirdPanel(int tag, int open);

// The image-settings row the switch button (1025) appends: the reset button, enabled when the
// channel's settings were changed, then for a supervisor one button per top-level item of a
// known name, in list order.
std::vector<PTZButton> imageSettingsRow(const PTZBarFacts& facts);

// A lightweight camera's preset text from "command&number".
std::string litePresetText(std::string_view commandAndNumber);

}  // namespace livecontrols
