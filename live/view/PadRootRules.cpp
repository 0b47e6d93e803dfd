/*
 * Computes the container's zones from its size, then places panels relative to those zones and
 * decides which zones take touches. padZones comes first, since panelRect works only from its
 * result. The touch rules work on the bits that nextAnimationBits returns and on the dimming
 * answer of panelDimsZones, both handed in by the caller; nothing is remembered here between
 * calls.
 */
#include "live/view/PadRootRules.h"

#include <algorithm>

namespace liveview::padroot {

namespace {

constexpr double kSettingWidth = 414, kWebWidth = 512, kAccountWidth = 320, kOemWidth = 375;
constexpr double kWizardHeight = 600, kChartWidth = 736, kChartHeight = 414;
// The settings-like panels stop short of the zone's bottom edge.
constexpr double kPanelBottomGap = 1.2;

kit::Rect besideLeftZone(const PadZones& z, double width, double height) {
    return {z.left.maxX(), z.full.y(), width, height};
}

kit::Rect centredInFull(const PadZones& z, double width, double height) {
    return {z.full.x() + (z.full.width() - width) / 2, z.full.y(), width, height};
}

}  // namespace

double bottomBarHeight(double bottomPadding) { return bottomPadding > 0 ? 64 : 44; }

PadZones padZones(kit::Size view, double statusHeight, double bottomPadding) {
    PadZones z;
    // A 1024 by 768 view with status height 0 and no padding gets s = 20 and a 44 point bar; its
    // left zone starts at y 21 and is 320 by 747.
    const double w = view.width, h = view.height, s = std::max(statusHeight, 20.0);
    z.statusHeight = s;
    z.bottomBar = bottomBarHeight(bottomPadding);
    z.screen = {0, 0, w, h};
    z.statusStrip = {0, 0, w, s};
    z.statusLine = {0, s, w, 1};
    z.full = {0, s + 1, w, h - s};
    z.left = {0, s + 1, kLeftZoneWidth, h - s - 1};
    z.right = {kLeftZoneWidth, s + 1, w - kLeftZoneWidth, h - s};
    return z;
}

kit::Rect panelRect(PanelRect which, const PadZones& z) {
    const double full = z.full.height(), belowBar = full - z.bottomBar;
    switch (which) {
    case PanelRect::Screen: return z.screen;
    case PanelRect::Full: return z.full;
    case PanelRect::Setting: return besideLeftZone(z, kSettingWidth, full - kPanelBottomGap);
    case PanelRect::Web: return besideLeftZone(z, kWebWidth, full - kPanelBottomGap);
    case PanelRect::Wizard:
        // Centred over the zone's whole height, bar included: a zone at y 21, 748 high, puts the
        // wizard at 21 + 74 = 95.
        return {z.left.maxX(), z.full.y() + (full - kWizardHeight) / 2, kSettingWidth, kWizardHeight};
    case PanelRect::Account: return besideLeftZone(z, kAccountWidth, belowBar);
    case PanelRect::WebAdvance:
    case PanelRect::IVS: return centredInFull(z, kSettingWidth, belowBar);
    case PanelRect::IVSChart: {
        kit::Rect r = centredInFull(z, kChartWidth, kChartHeight);
        // Replaces the top-aligned y from centredInFull, centring the chart in the space above the
        // bar: with the same zone and a 44 point bar, 21 + (704 - 414) / 2 = 166.
        r.origin.y = z.full.y() + (belowBar - kChartHeight) / 2;
        return r;
    }
    case PanelRect::Preview: return centredInFull(z, kSettingWidth, full - kPanelBottomGap);
    case PanelRect::OemCommon: return centredInFull(z, kOemWidth, belowBar);
    }
    return z.full;
}

PanelRect panelRectFor(int displayStatus) {
    switch (displayStatus) {
    case kPanelAgreement: return PanelRect::Full;
    case kPanelAppSettings:
    case kPanelEntryEditor: return PanelRect::Setting;
    case kPanelWebPage: return PanelRect::Web;
    case kPanelAccount: return PanelRect::Account;
    case kPanelPeopleCounting:
    case kPanelScenario:
    case kPanelSystemLog:
    case kPanelFaceList: return PanelRect::IVS;
    case kPanelPreview:
    case kPanelDownloadTime: return PanelRect::Preview;
    case kPanelPushChannels: return PanelRect::OemCommon;
    default: return PanelRect::Screen;  // the gallery covers the whole container
    }
}

bool panelDimsZones(int displayStatus) {
    // The range test relies on kPanelCount staying one above the highest panel value; a panel
    // numbered beyond it would not dim.
    return displayStatus >= kPanelAppSettings && displayStatus < kPanelCount && displayStatus != kPanelGallery;
}

int nextAnimationBits(int bits, int bit, bool on, int videoTouchCount) {
    if (on) return bits | bit;
    // With bits 5 (drag and layout), clearing the drag leaves 5 while a finger remains and gives 4
    // once the count is 0.
    if (bit == kTileDrag && videoTouchCount > 0) return bits;
    return bits & ~bit;
}

ZoneTouches zoneTouches(int bits, bool panelDimmed, bool choiceMode) {
    ZoneTouches t;
    // Only the live view's own panel bit counts here, so a tile drag (bits 1) leaves the live view
    // its touches while the bar and the left zone lose theirs.
    t.liveView = !(bits & kLivePanel) && !panelDimmed;
    t.bottomBar = !(bits & ~(kPanelOpen | kLivePanel));
    // Bits 72, an open panel and a moving live panel, still leave the bar on; the left zone then
    // depends on dimming and choice mode.
    t.leftZone = t.bottomBar && !panelDimmed && !choiceMode;
    return t;
}

}  // namespace liveview::padroot
