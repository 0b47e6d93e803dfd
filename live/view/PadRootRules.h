// The tablet root container's rules as plain values: its zone frames, the frames of the panels
// it lays over them, which panels dim the zones, and which zones take touches while animations
// run. The container (BKController) applies them; tests read them as tables.
#pragma once

#include "kit/Geometry.h"

namespace liveview::padroot {

// Bits of padAnimation: which animations run.
enum AnimationBit : int {
    kTileDrag = 1,       // a tile is dragged; kept while fingers remain on tiles
    kAddressSlide = 2,   // the address-book zone slides
    kWallLayout = 4,     // the wall is laid out
    kPanelOpen = 8,      // a hosted panel is open
    kTileGrow = 16,      // a tile grows to full size
    kLivePanel = 64,     // a panel of the live view moves
};

// Values of padDisplayStatus: which hosted panel is open.
enum DisplayStatus : int {
    kPanelNone = 0,
    kPanelAgreement = 1,
    kPanelAppSettings = 2,
    kPanelEntryEditor = 3,
    kPanelWebPage = 4,
    kPanelGallery = 5,
    kPanelAccount = 6,
    kPanelPeopleCounting = 7,
    kPanelPreview = 8,
    kPanelScenario = 9,
    kPanelSystemLog = 10,
    kPanelFaceList = 11,
    kPanelDownloadTime = 12,
    kPanelPushChannels = 13,
};
constexpr int kPanelCount = 14;

constexpr double kLeftZoneWidth = 320;

// The bottom bar's height: 64 over a bottom safe-area padding, else 44.
double bottomBarHeight(double bottomPadding);

struct PadZones {
    double statusHeight = 20;  // the status height, raised to 20 when below
    double bottomBar = 44;
    kit::Rect screen;       // the container's bounds
    kit::Rect statusStrip;  // behind the status bar
    kit::Rect statusLine;   // the 1-point line under it
    kit::Rect full, left, right;
};
PadZones padZones(kit::Size view, double statusHeight, double bottomPadding);

// The frames hosted panels open in.
enum class PanelRect { Screen, Full, Setting, Web, Wizard, Account, WebAdvance, IVS, IVSChart, Preview, OemCommon };
kit::Rect panelRect(PanelRect which, const PadZones& zones);
// The frame a panel value opens in (a web page may pick another one for its page).
PanelRect panelRectFor(int displayStatus);
// An open panel dims the zones and takes their touches (not none, the agreement or the gallery).
bool panelDimsZones(int displayStatus);

// padAnimation after `bit` is set (`on`) or cleared. A clear of the drag bit while fingers
// remain on tiles changes nothing: the last finger's lift clears it.
int nextAnimationBits(int bits, int bit, bool on, int videoTouchCount);

struct ZoneTouches {
    bool leftZone = true;   // the address book
    bool bottomBar = true;  // the wall's bottom bar
    bool liveView = true;
};
// Which zones take touches, from the bits still set rather than from the last set or clear, so
// overlapping animations keep touches off until all of them ended: the live view's panel bit
// for the live view, every other bit but the panel bit for the left zone and the bar. A dimming
// panel takes both zones' touches; the live view's choice modes take the address book's.
ZoneTouches zoneTouches(int bits, bool panelDimmed, bool choiceMode);

}  // namespace liveview::padroot
