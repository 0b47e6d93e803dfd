/*
 * Computes what a channel grid shows and what a selection in it produces, as plain values without
 * touching a view. The mode number steers most of the choices: which channels fill the tiles, how
 * many may be selected and how the result is written. A count from gridTileCount suits both
 * gridTileChannels and gridLayout, whose results match tile by tile. No state is kept between
 * calls.
 */
#include "ui/settings/PreviewGrid.h"

#include <algorithm>
#include <cstdlib>

#include "ui/analytics/EntryText.h"

namespace settings {

GridSelection gridSelection(int mode, int segment) {
    if (mode == 1) return GridSelection::Multiple;
    if (mode == 3) return GridSelection::SingleOrNone;
    // The segment matters only here; modes 1 and 3 are already decided above.
    if (gridHasSegment(mode) && segment == 1) return GridSelection::Multiple;
    return GridSelection::Single;
}

std::vector<int> gridTileChannels(int mode, int count, const std::vector<int>& shotCHArr) {
    // A tile left at 0 has no channel. That happens when mode 1 has more tiles than listed
    // channels, or mode 3 runs out of free ones.
    std::vector<int> channels(size_t(std::max(count, 0)), 0);
    const auto shown = [&](int ch) { return std::find(shotCHArr.begin(), shotCHArr.end(), ch) != shotCHArr.end(); };
    // Mode 3 carries this over from tile to tile: with shotCHArr {1, 3} three tiles get 2, 4 and
    // 5.
    int next = 1;
    for (size_t i = 0; i < channels.size(); ++i) {
        if (mode == 1) {
            channels[i] = i < shotCHArr.size() ? shotCHArr[i] : 0;
        } else if (mode == 3) {
            while (next <= kGridMaxChannel && shown(next)) ++next;
            if (next <= kGridMaxChannel) channels[i] = next++;
        } else {
            channels[i] = int(i) + 1;
        }
    }
    return channels;
}

bool gridPreselected(int mode, int channel, const std::vector<int>& shotCHArr) {
    if (mode != 2 && mode != 4 && mode != 5 && mode != 6 && mode != 7) return false;
    return std::find(shotCHArr.begin(), shotCHArr.end(), channel) != shotCHArr.end();
}

std::vector<int> gridChannelList(std::string_view text, char separator) {
    std::vector<int> channels;
    // Empty parts are skipped, so "1,,3" gives 1 and 3. A part that does not start with a number
    // becomes 0.
    for (const auto& part : analytics::splitText(text, separator))
        if (!part.empty()) channels.push_back(std::atoi(part.c_str()));
    return channels;
}

std::string gridJoinChannels(const std::vector<int>& channels, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < channels.size(); ++i) {
        if (i) text += separator;
        text += std::to_string(channels[i]);
    }
    return text;
}

namespace {

// labelTop counts from the top of its tile, and pitch is the distance from one row's top to the
// next.
struct Metrics {
    double tileWidth, tileHeight, labelHeight, labelTop, pitch, firstTop;
    std::vector<double> columnX;
};

Metrics portraitMetrics(const GridScreenFacts& f) {
    if (f.viewWidth <= 320) return {140, 104, 22, 105, 130, 10, {10, 170}};
    // Tablets use the smaller tiles except in modes 3 and 5.
    const bool small = f.tablet && f.mode != 3 && f.mode != 5;
    Metrics m{small ? 140.0 : 168.0, small ? 104.0 : 124.0, 24, 126, 156, 10, {}};
    if (f.windowWidth <= 375)
        m.columnX = {10, 198};
    else if (f.windowWidth <= 400)
        m.columnX = {20, 200};
    else
        m.columnX = {25, 220};
    return m;
}

Metrics landscapeMetrics(const GridScreenFacts& f) {
    // Five columns need both a tall phone and a window wider than 375.
    const int columns = f.tallPhone && f.windowWidth > 375 ? 5 : 4;
    Metrics m{};
    if (f.windowHeight <= 480) {
        m = {110, 82, 22, 83, 109, 4, {}};
    } else {
        const bool middle = f.windowWidth > 320 && f.windowWidth <= 375;
        m = {middle ? 146.0 : 132.0, middle ? 110.0 : 100.0, 22, 0, f.tallPhone && f.windowWidth <= 375 ? 137.0 : 127.0,
             4, {}};
        // Set afterwards because it follows the tile height chosen above: 110 gives 111.
        m.labelTop = m.tileHeight + 1;
    }
    // Landscape columns share what the tiles leave of the width evenly.
    const double gap = std::max(0.0, (f.viewWidth - columns * m.tileWidth) / (columns + 1));
    // In a view 568 wide, four tiles of 110 leave 128 for five gaps of 25.6, so the columns start
    // at 25.6, 161.2, 296.8 and 432.4. The gap is never negative, so tiles too wide for the view
    // run over its right edge.
    for (int c = 0; c < columns; ++c) m.columnX.push_back(gap + c * (m.tileWidth + gap));
    return m;
}

}  // namespace

GridLayout gridLayout(const GridScreenFacts& f, int count) {
    const bool landscape = f.landscapePhone && !f.tablet;
    const Metrics m = landscape ? landscapeMetrics(f) : portraitMetrics(f);
    GridLayout layout;
    // Both metrics functions supply at least two columns, so the divisions below never meet zero.
    layout.columns = int(m.columnX.size());
    for (int i = 0; i < count; ++i) {
        const int row = i / layout.columns, column = i % layout.columns;
        const double top = m.firstTop + row * m.pitch;
        GridTileFrame frame;
        frame.tile = {m.columnX[size_t(column)], top, m.tileWidth, m.tileHeight};
        frame.label = {m.columnX[size_t(column)], top + m.labelTop, m.tileWidth, m.labelHeight};
        layout.tiles.push_back(frame);
    }
    // Rounds up to whole rows: 5 tiles in 2 columns need 3, which at a pitch of 156 makes 468,
    // plus 10 in portrait.
    const int rows = (std::max(count, 0) + layout.columns - 1) / layout.columns;
    layout.contentHeight = rows * m.pitch;
    if (!landscape || f.tallPhone) layout.contentHeight += 10;
    return layout;
}

double gridTop(bool tablet, bool statusBarHidden, double statusBarHeight) {
    if (tablet || statusBarHidden) return 44;
    return 44 + std::max(20.0, statusBarHeight);
}

std::optional<std::string> gridSelectRefusal(int mode, int selectedCount, int present, bool support16CHPlayback,
                                             int deviceChannels) {
    // The limit itself is already refused. In mode 2 with 16-channel playback and 8 device
    // channels, a selectedCount of 7 passes and 8 does not.
    if (mode == 1 && present + selectedCount >= kGridMaxMultiChannels) return "It exceeds maximum of login number!";
    if (mode == 2) {
        const int maximum = support16CHPlayback ? deviceChannels : kGridMaxPlayChannels;
        if (selectedCount >= maximum) return "It exceeds maximum of play channel number!";
    }
    return std::nullopt;
}

std::optional<double> gridScrollOffset(const kit::Rect& tile, bool firstRow, double offset, double visibleHeight) {
    // A tile from 166 to 290 at offset 280 shows less than 20 of its height, so the grid scrolls
    // to 164. A first-row tile goes to 0 instead, which brings the top margin back.
    if (offset > tile.maxY() - 20) return firstRow ? 0 : tile.minY() - 2;
    // A tile ending at 446 in a visible height of 400 moves the offset from 0 to 46, just enough
    // to show its lower edge.
    if (tile.maxY() > offset + visibleHeight) return tile.maxY() - visibleHeight;
    return std::nullopt;
}

std::optional<std::string> gridPlayList(int mode, const std::vector<int>& selected, const std::vector<int>& shotCHArr,
                                        const std::string& current) {
    if (selected.empty()) return std::nullopt;
    std::string list;
    if (mode == 2 || mode == 4) {
        list = gridJoinChannels(selected, ",");
    } else if (mode == 3) {
        // Only the first selected channel is added, at the end: {1, 3} with 2 selected gives
        // "1,3,2".
        auto shown = shotCHArr;
        shown.push_back(selected.front());
        list = gridJoinChannels(shown, ",");
    } else {
        return std::nullopt;
    }
    // An unchanged list returns nothing, just like an empty selection.
    if (list == current) return std::nullopt;
    return list;
}

std::optional<int> gridModeForPlaybackLayout(int layoutType, bool downloadMethod) {
    switch (layoutType) {
    case 1: return downloadMethod ? 2 : 4;
    case 2: return 3;
    case 3: return 5;
    default: return std::nullopt;
    }
}

int gridTileCount(int mode, int deviceChannels, size_t shown) {
    // With 16 channels and 3 shown, 13 tiles remain; more shown than present gives 0.
    if (mode == 3) return std::max(0, deviceChannels - int(shown));
    return std::max(0, deviceChannels);
}

std::optional<std::string> gridHandBackText(int mode, const std::vector<int>& selected) {
    // The default branch below reads the first element, so an empty selection must leave here. For
    // {3, 5}, modes 2 and 4 give "3,5", mode 6 gives "3 5" and the others "3".
    if (selected.empty()) return std::nullopt;
    switch (mode) {
    case 2:
    case 4: return gridJoinChannels(selected, ",");
    case 6: return gridJoinChannels(selected, " ");
    default: return std::to_string(selected.front());
    }
}

}  // namespace settings
