// What a tablet tile draws over its pictures and how it lays out its zoom view and status
// icons: free functions over plain values, so the tile applies them and tests read them.
#pragma once

#include <optional>
#include <vector>

#include "decode/view/PictureOverlays.h"
#include "decode/view/VideoChannels.h"
#include "decode/view/VideoSeams.h"
#include "kit/Geometry.h"

namespace liveview {

struct PadOverlayInput {
    int displayMode = 1;
    int width = 0, height = 0;  // the picture
    int level = 0;              // the wall's level
    bool switchStatus = true;   // the live panel's switch status (off: flatter status pictures)
};

// The status pictures of a tile's picture. An entry that logs in channel by channel always gets
// the video-loss picture in the centre.
std::vector<decode::PlacedStatus> padStatusPlacements(const PadOverlayInput& in, const decode::DeviceEntry& entry,
                                                      const decode::LiveState& live,
                                                      const decode::_tagVIDEOCHANNELS* records);

// The channel whose focus zone is drawn: the live state's current one for a recorder (0: none),
// else channel 1.
int padFocusChannel(const decode::DeviceEntry& entry, const decode::LiveState& live);
// The focus zone's frame on a width x height picture: the whole picture (cell 255) or the one
// cell, kept inside the picture with its stroke; nothing when the zone is off or outside.
std::optional<decode::FocusFrame> padFocusFrame(const decode::FocusZone& zone, int width, int height);

// The zoom view's fit of a P x Q picture into a V x H view: with the ratio kept (mode 0) or
// filling the view (modes 2, 3 and 4). The image view and content size are P x Q.
decode::ZoomFit padZoomFit(bool ratio, double V, double H, double P, double Q);

// The side of a status icon: smaller in a 16-cell tile on a 16- or 9-cell wall at level 0.
int padIconSide(int tileCells, int wallCells, int level);

// The layout rectangle of a tile with `bounds`: the bounds, or with `keepRatio` (level 1, the
// ratio kept) and more than one cell the largest rectangle of the layout's aspect centred in them.
kit::Rect padCurrentRect(const kit::Rect& bounds, int cells, bool keepRatio);

}  // namespace liveview
