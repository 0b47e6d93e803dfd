// Overlays drawn into a decoded live picture before it is shown (status pictures, split lines of
// composite pictures, focus zones, channel titles) and the fitting of the zoom view. The rules
// are free functions over plain values; the draw functions apply them to a canvas over the
// picture (origin top-left: the rules' bottom-up y values are turned over here).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/view/VideoChannels.h"
#include "decode/view/VideoSeams.h"
#include "kit/Geometry.h"
#include "kit/Image.h"

namespace kit {
class Canvas;
}

namespace decode {

enum class StatusPicture { None, VideoLoss, Covered, VideoOver };

// The status picture of a record's osdStatus: loss first, then covered (only while neither cover
// grant is set), then "video_over".
StatusPicture statusPictureFor(uint8_t osdStatus, const uint8_t coverSuppress[2]);

// Cells per side of a split layout: 2 for 4 cells, 3 for 9, 4 otherwise.
int splitGrid(int displayMode);

struct Line {
    kit::Point a, b;
    friend bool operator==(const Line&, const Line&) = default;
};
// The split lines of a composite picture of vw x vh in a display mode (the outer rectangle not
// included): n - 1 horizontal and n - 1 vertical lines; none in display mode 1.
std::vector<Line> splitLines(int displayMode, int vw, int vh);

struct PlacedStatus {
    kit::Rect rect;  // 64 x 64, top-left origin
    StatusPicture picture = StatusPicture::None;
    friend bool operator==(const PlacedStatus&, const PlacedStatus&) = default;
};

// A channel's title: its camera name (when the device has a camera table, the user level is not
// 3 and the live state has a channel map) or "CH%d".
std::string cameraTitle(const DeviceEntry& entry, const LiveState& live, int channel);

// The channel shown in cell k by the live state's channel map (0 when none).
int cellChannel(const LiveState& live, int k);

// The status pictures of a picture: for a device that logs in channel by channel, record 0's
// picture centred on W x H in single display mode; for a composite picture, one per cell of
// vw x vh whose channel has one (when the device shows status on the picture).
std::vector<PlacedStatus> statusPlacements(int displayMode, int W, int H, int vw, int vh, const DeviceEntry& entry,
                                           const LiveState& live, const _tagVIDEOCHANNELS* records);

struct FocusFrame {
    kit::Rect rect;  // top-left origin
    double lineWidth = 0;
    friend bool operator==(const FocusFrame&, const FocusFrame&) = default;
};
// The yellow frame of a focus zone on a W x H picture, or nothing when the zone is off.
std::optional<FocusFrame> focusZoneFrame(const FocusZone& zone, int W, int H, bool tile);

struct TitleCell {
    kit::Rect rect;
    std::string text;
    friend bool operator==(const TitleCell&, const TitleCell&) = default;
};
struct TitleLayout {
    double fontSize = 0;
    std::vector<TitleCell> cells;
};
// The channel titles of a composite picture of `size` points (nothing in display mode 1 on the
// phone).
TitleLayout channelTitleLayout(int displayMode, kit::Size size, bool portrait, bool isPad, const DeviceEntry& entry,
                               const LiveState& live);

// The zoom (scale) view's fitting.
struct ZoomFitInput {
    bool portrait = true;
    bool landscapeRatio = false;
    double scrollWidth = 0, scrollHeight = 0;  // W' x H'
    double vw = 0, vh = 0;                     // picture size
    double wWindow = 0;
    kit::Size imageSize;
};
struct ZoomFit {
    int scaleMode = 0;           // iScaleMode, 0..4
    kit::Size viewSize;          // image view frame and content size
    double maximumZoom = 1;
    double minimumZoom = 1;
    std::optional<double> zoom;  // current zoom; none: left as it is
    kit::EdgeInsets insets;
    bool clipToScrollView = false;  // mode 4 with a picture larger than the scroll view
    bool zoomReset = false;         // mode 3: bZoomReset / bFirstScale
};
ZoomFit fitZoomView(const ZoomFitInput& in);

// The zoom scroll view's frame.
kit::Rect zoomScrollFrame(const VideoEnvironment& env, bool portrait, bool viewOffset, bool tileViewOffset2);

// Drawing. The status pictures are the named images "video_loss", "video_cover", "video_over".
const kit::Image& statusImage(StatusPicture picture);
void drawSplitLines(kit::Canvas& canvas, int displayMode, int vw, int vh);
void drawStatusPictures(kit::Canvas& canvas, const std::vector<PlacedStatus>& placements);
void drawFocusFrame(kit::Canvas& canvas, const FocusFrame& frame);
void drawChannelTitles(kit::Canvas& canvas, const TitleLayout& layout);

}  // namespace decode
