// Geometry of the channel tile and of the multi-split grid as plain functions: the picture
// rectangle, the video-loss square, the caption's frame and margin, the zoom limit, the caption
// font search, and the split grid's cells and pages.
#pragma once

#include <string_view>

#include "kit/Font.h"
#include "kit/Geometry.h"
#include "kit/Screen.h"
#include "kit/View.h"

// Where a picture of `pictureWidth` x `pictureHeight` pixels lies in a tile of `view` points:
// fitted (ScaleAspectFit) in whole points centred, the whole tile (ScaleToFill), else empty;
// empty too before the first picture.
kit::Rect channelContentsRect(kit::ContentMode gravity, kit::Size view, int pictureWidth, int pictureHeight);

// The video-loss square: 30 % of the shorter side, at most 60 points, centred.
kit::Rect vlossLayerFrame(kit::Size bounds);

// The marker of a picture that cannot be magnified: the largest zoom scale 1.01 (single precision).
inline constexpr float kNoMagnifyZoomScale = 1.01f;

// The largest zoom scale for a picture shown in `pictureRect`: the larger pixel-to-point ratio
// when both exceed 1, else the marker.
double zoomMaximumScale(int pictureWidth, int pictureHeight, kit::Size pictureRect);

// What decides the caption's left margin: 30 points clear of a landscape phone's cut-out when the
// host asks for the notch layout and the tile sits at the cut-out's side, else 8.
struct CaptionPlace {
    bool notchLayout = false;  // the host answers iPhoneXLayout: with YES
    kit::Idiom idiom = kit::Idiom::Phone;
    kit::Orientation orientation = kit::Orientation::Portrait;
    bool inCell = false;  // the tile belongs to a grid cell
    kit::Rect cellFrame;
    kit::Size tileSize;
    kit::Size screenSize;
};
double captionLeftMargin(const CaptionPlace& place);

// The caption layer: over the lower edge of `bounds`, `margin` from the left, 19 points high.
kit::Rect captionFrame(const kit::Rect& bounds, double margin);

// 1 when the height grew since `previous`, 2 when it shrank, 0 when equal.
int fontSearchDirection(const kit::Rect& previous, const kit::Rect& now);

// The font size at which `text` fits `rect`, searched from `startSize` in steps of 2 in a
// direction: 1/2 grow/shrink by height, 3/4 by 80 % of the width, 5/6 by either; start 0 with
// direction 0 shrinks from 50. Other directions, and an empty text, answer the start size.
double maxFontSizeThatFits(std::string_view text, const kit::Rect& rect, const kit::Font& font, double startSize,
                           int direction);

// ---- multi-split grid ----

// Cells, columns and rows of split types 1..6 (1, 4, 6, 9, 12, 16 cells); all 0 otherwise.
struct SplitShape {
    int cells = 0, columns = 0, rows = 0;
};
SplitShape splitShape(int splitType);
// The largest split type for a subview count (0 for none).
int multiSplitTypeForCount(int count);

struct SplitSpacing {
    int inX = 0, inY = 0, outX = 0, outY = 0;
};
// The page showing `page` at `displayType` covers subviews [first, first + cells): the last,
// partial page is moved back so that it shows the last subviews.
int multiSplitFirstIndex(int subviewCount, int displayType, int page);
// Frame of subview `index`, or the zero rectangle when the types or the index are out of range.
kit::Rect multiSplitSubviewFrame(int index, int subviewCount, int multiSplitType, int displayType, int page,
                                 const SplitSpacing& spacing, kit::Size view);
