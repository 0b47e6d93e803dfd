// The channel preview grid's rules as plain decisions over numbers: which channel each tile
// shows by mode, how tiles are laid out, how taps select, the two selection limits and the
// texts handed back to the openers. The screen (PreviewViewController.cpp) walks them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Geometry.h"

namespace settings {

// The most channels a multi view holds, and the play maximum without 16-channel playback.
constexpr int kGridMaxMultiChannels = 16;
constexpr int kGridMaxPlayChannels = 4;
// Mode 3 offers the channels up to this one.
constexpr int kGridMaxChannel = 64;

// How a tap selects in a grid mode: one tile, none or one, or several.
enum class GridSelection { Single, SingleOrNone, Multiple };

// Modes 2 and 6 have the single/multiple control (segment 0 single, 1 multiple).
constexpr bool gridHasSegment(int mode) { return mode == 2 || mode == 6; }
GridSelection gridSelection(int mode, int segment);

// The channel of each of `count` tiles: mode 1 the entries of `shotCHArr` in order; mode 3 the
// channels from 1 up that `shotCHArr` does not hold, up to 64 (further tiles 0); else i + 1.
std::vector<int> gridTileChannels(int mode, int count, const std::vector<int>& shotCHArr);
// A tile starts selected in modes 2, 4, 5, 6 and 7 when `shotCHArr` holds its channel.
bool gridPreselected(int mode, int channel, const std::vector<int>& shotCHArr);

// The numbers of an opener's channel list split at `separator` (a number's leading digits;
// empty parts are skipped).
std::vector<int> gridChannelList(std::string_view text, char separator);
// Channels as decimal texts joined by `separator`.
std::string gridJoinChannels(const std::vector<int>& channels, std::string_view separator);

// What the layout looks at. `windowWidth` and `windowHeight` are the portrait sides (shorter
// first); `tallPhone` is a phone whose status bar is higher than 20 points.
struct GridScreenFacts {
    int mode = 1;
    double viewWidth = 320;
    double windowWidth = 320, windowHeight = 480;
    bool tablet = false;
    bool landscapePhone = false;  // a phone still held in landscape when the grid is built
    bool tallPhone = false;
};

struct GridTileFrame {
    kit::Rect tile, label;
};

struct GridLayout {
    std::vector<GridTileFrame> tiles;
    int columns = 2;
    double contentHeight = 0;
};

// Frames of `count` tiles and their labels in the grid's content, and the content height.
GridLayout gridLayout(const GridScreenFacts& facts, int count);

// The grid's top below the navigation bar: 44 on a tablet or with a hidden status bar, else the
// status bar plus the 44-point bar (64 with a 20-point status bar).
double gridTop(bool tablet, bool statusBarHidden, double statusBarHeight);

// The alert text key that refuses one more selection, none when it is allowed. `present` is the
// multi view's channels (mode 1), `deviceChannels` the logged-in device's channel count.
std::optional<std::string> gridSelectRefusal(int mode, int selectedCount, int present, bool support16CHPlayback,
                                             int deviceChannels);

// The content offset that brings a tile (its frame in the content) into the visible height, or
// none when it shows enough already.
std::optional<double> gridScrollOffset(const kit::Rect& tile, bool firstRow, double offset, double visibleHeight);

// Modes 2, 3 and 4: the device's new play list after the grid, none when it stays. Modes 2 and 4
// join the selection; mode 3 appends its one channel to the shown list.
std::optional<std::string> gridPlayList(int mode, const std::vector<int>& selected, const std::vector<int>& shotCHArr,
                                        const std::string& current);

// The grid mode a playback screen's layout type opens: 1 gives 2 for a device with the download
// method, else 4; 2 gives 3; 3 gives 5; none for other types.
std::optional<int> gridModeForPlaybackLayout(int layoutType, bool downloadMethod);
// The tile count of a grid mode over a device of `deviceChannels` with `shown` channels listed:
// mode 3 offers the channels not shown, the others every channel.
int gridTileCount(int mode, int deviceChannels, size_t shown);

// The text handed to the playback screens (modes 2-5) or the event list (mode 6); none when
// nothing is selected.
std::optional<std::string> gridHandBackText(int mode, const std::vector<int>& selected);

}  // namespace settings
