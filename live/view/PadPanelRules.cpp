/*
 * Turns a screen kind, a panel tag or a set of bounds into a panel value, a button or a frame, by
 * fixed lookups and plain arithmetic. Nothing is stored, so the calls need no order. The bar
 * height is taken from padroot, which keeps the raised panel in step with the zones computed
 * there.
 */
#include "live/view/PadPanelRules.h"

#include "live/controls/PanelState.h"
#include "live/view/PadBarRules.h"

namespace liveview::padpanels {

namespace {
constexpr double kSideWidth = 52, kRelayWidth = 414, kDoorWidth = 375;
}

HostedPanel hostedPanel(SubScreen kind) {
    using padroot::PanelRect;
    switch (kind) {
    // These screens share the web page's panel value but open in the WebAdvance frame, not in the
    // Web frame panelRectFor gives for that value.
    case SubScreen::Advance:
    case SubScreen::MoreInfo:
    case SubScreen::WiFiNVRAdd: return {padroot::kPanelWebPage, PanelRect::WebAdvance};
    case SubScreen::PeopleCounting: return {padroot::kPanelPeopleCounting, PanelRect::IVS};
    case SubScreen::Scenario: return {padroot::kPanelScenario, PanelRect::IVS};
    case SubScreen::SystemLog: return {padroot::kPanelSystemLog, PanelRect::IVS};
    case SubScreen::Face: return {padroot::kPanelFaceList, PanelRect::IVS};
    case SubScreen::PushChannels: return {padroot::kPanelPushChannels, PanelRect::OemCommon};
    case SubScreen::SystemInfo: return {};
    }
    return {};
}

int barButton(SubScreen kind, bool lprMode) {
    switch (kind) {
    case SubScreen::Advance:
    case SubScreen::MoreInfo: return kPadSetting;
    case SubScreen::PeopleCounting: return kPadIVS;
    case SubScreen::Scenario: return kPadScenario;
    case SubScreen::Face: return lprMode ? kPadPlate : kPadFace;
    default: return 0;
    }
}

kit::Rect sidePanelFrame(const kit::Rect& liveBounds, double windowWidth, double padRightHeightReduce, bool shown) {
    // Hidden, the panel starts exactly at the right edge, so only x differs between the states: a
    // live width of 704 gives x 652 shown and 704 hidden.
    return {shown ? liveBounds.width() - kSideWidth : liveBounds.width(), 0, kSideWidth,
            windowWidth - padRightHeightReduce};
}

double thirdPanelWidth(int tag, double windowWidth) {
    if (tag == livecontrols::kPanelRelay) return kRelayWidth;
    if (tag == livecontrols::kPanelDoor) return kDoorWidth;
    return windowWidth;
}

kit::Rect infoPanelFrame(const kit::Rect& liveBounds, double bottomPadding, kit::Size panel) {
    const double raise = padroot::bottomBarHeight(bottomPadding);
    return {liveBounds.x() + (liveBounds.width() - panel.width) / 2,
            liveBounds.y() + (liveBounds.height() - panel.height) / 2 - raise, panel.width, panel.height};
}

}  // namespace liveview::padpanels
