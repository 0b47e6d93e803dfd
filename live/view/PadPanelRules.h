// Where the live view's screens and panels go on a tablet, as plain values: which panel of the
// root container each screen opened over the live view becomes, which bottom-bar button shows it
// open, and the frames of the live view's own panels in the tablet's right zone. The live view
// applies them; tests read them as tables.
#pragma once

#include "kit/Geometry.h"
#include "live/view/PadRootRules.h"
#include "live/view/SubScreens.h"

namespace liveview::padpanels {

// A screen's panel in the container: its padDisplayStatus value (kPanelNone: the container
// keeps no panel for it) and the frame it opens in.
struct HostedPanel {
    int displayStatus = padroot::kPanelNone;
    padroot::PanelRect rect = padroot::PanelRect::Screen;
    bool operator==(const HostedPanel&) const = default;
};
HostedPanel hostedPanel(SubScreen kind);

// The bottom-bar button selected while the screen is open; 0 for none.
int barButton(SubScreen kind, bool lprMode);

// Second-level side panels (split, channel, audio) slide in at the right edge of the live view:
// 52 points wide, the window's short side less what the right-hand panels lose in height.
kit::Rect sidePanelFrame(const kit::Rect& liveBounds, double windowWidth, double padRightHeightReduce, bool shown);
// Third-level panels keep their phone frames but the relay and door panels are narrower.
double thirdPanelWidth(int tag, double windowWidth);
// The information panel: centred on the live view, raised by the bottom bar's height.
kit::Rect infoPanelFrame(const kit::Rect& liveBounds, double bottomPadding, kit::Size panel);

}  // namespace liveview::padpanels
