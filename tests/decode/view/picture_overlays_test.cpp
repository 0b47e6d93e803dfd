// Overlay and fitting rules as tables, and the overlays drawn on a picture compared with
// reviewed pictures (golden/*.png; VM_UPDATE_GOLDEN=1 rewrites them from the current drawing).
#include "decode/view/PictureOverlays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "BuildPaths.h"
#include "decode/view/VideoDisplayView.h"
#include "kit/Canvas.h"

using namespace decode;

namespace {

// The rows fix the order of precedence. Video loss beats everything, as 0x03 (loss and cover
// together) gives VideoLoss. Cover comes next unless either suppress byte is set, and then the
// choice falls through to VideoOver if 0x04 is set too.
TEST(PictureOverlays, StatusPictureChoice) {
    struct Row {
        uint8_t osd;
        uint8_t suppress[2];
        StatusPicture expected;
    } rows[] = {
        {0x00, {0, 0}, StatusPicture::None},
        {0x01, {0, 0}, StatusPicture::VideoLoss},
        {0x03, {0, 0}, StatusPicture::VideoLoss},
        {0x02, {0, 0}, StatusPicture::Covered},
        {0x02, {1, 0}, StatusPicture::None},       // a covert-view grant shows the channel
        {0x02, {0, 1}, StatusPicture::None},
        {0x06, {0, 1}, StatusPicture::VideoOver},  // covered but granted: "video_over" next
        {0x04, {0, 0}, StatusPicture::VideoOver},
        {0x08, {0, 0}, StatusPicture::None},       // connection failure has its own icon
    };
    // osd is cast to int because a uint8_t would print as a character in the failure message.
    for (const Row& r : rows) EXPECT_EQ(r.expected, statusPictureFor(r.osd, r.suppress)) << int(r.osd);
}

TEST(PictureOverlays, SplitLinesPerDisplayMode) {
    struct Row {
        int mode, lines;
    } rows[] = {{1, 0}, {4, 2}, {9, 4}, {16, 6}, {6, 6}, {12, 6}};
    // Modes 6 and 12 get the same six lines as 16, so the number of lines does not simply follow
    // the number of cells.
    for (const Row& r : rows) EXPECT_EQ(size_t(r.lines), splitLines(r.mode, 352, 288).size()) << r.mode;
    // 9 cells of 352 x 288: integer thirds (117, 96), rows counted from the bottom.
    std::vector<Line> nine = splitLines(9, 352, 288);
    // The order of the result is checked too: horizontal lines first, starting with the lower one
    // at 2 * 96 = 192, then the vertical ones from the left. The second vertical line is at 2 *
    // 117 = 234, which leaves the last column 118 wide, one more than the others.
    EXPECT_EQ((Line{{0, 192}, {352, 192}}), nine[0]);
    EXPECT_EQ((Line{{0, 96}, {352, 96}}), nine[1]);
    EXPECT_EQ((Line{{117, 0}, {117, 288}}), nine[2]);
    EXPECT_EQ((Line{{234, 0}, {234, 288}}), nine[3]);
}

TEST(PictureOverlays, StatusPicturePlacement) {
    std::unique_ptr<_tagVIDEOCHANNELS[]> records(new _tagVIDEOCHANNELS[kVideoChannelCount]);
    DeviceEntry entry;
    LiveState live;
    // Channels one by one: record 0's picture centred, 352 x 288 -> (144, 112).
    entry.isLoginMode = 1;
    records[0].osdStatus = kOsdVideoLoss;
    // The 64 x 64 picture is centred by (352 - 64) / 2 = 144 and (288 - 64) / 2 = 112.
    auto placed = statusPlacements(1, 352, 288, 352, 288, entry, live, records.get());
    ASSERT_EQ(1u, placed.size());
    EXPECT_EQ((kit::Rect{144, 112, 64, 64}), placed[0].rect);
    // Record 0 still reports loss here, but a login-mode entry gets no placement once the display
    // mode is a split.
    EXPECT_TRUE(statusPlacements(4, 352, 288, 352, 288, entry, live, records.get()).empty());

    // A composite of four: channels 2 and 3 in cells 1 and 2.
    entry.isLoginMode = 0;
    entry.isNeedDisplayOSD = 1;
    records[0].osdStatus = 0;
    live.chMapKind = 1;
    // Cell channels count from 1 while records count from 0, so cell 1 shows channel 2, whose
    // state is in records[1].
    for (int k = 0; k < 4; ++k) live.cellChannels[k] = uint8_t(k + 1);
    records[1].osdStatus = kOsdVideoLoss;
    records[2].osdStatus = kOsdCovered;
    EXPECT_TRUE(statusPlacements(4, 352, 288, 352, 288, entry, live, records.get()).empty())
        << "nothing unless the live state reports loss or cover";
    // Only bit 1 is set, yet the covered channel 3 gets its picture as well. The cover comes from
    // that record's own osdStatus once the mask is no longer zero.
    live.vlossMask = 0x2;
    placed = statusPlacements(4, 352, 288, 352, 288, entry, live, records.get());
    ASSERT_EQ(2u, placed.size());
    // Each cell is 176 x 144, so a picture sits (56, 40) into its cell. Cell 1 starts at (176, 0),
    // giving (232, 40), and cell 2 starts at (0, 144), giving (56, 184).
    EXPECT_EQ((PlacedStatus{{232, 40, 64, 64}, StatusPicture::VideoLoss}), placed[0]);
    EXPECT_EQ((PlacedStatus{{56, 184, 64, 64}, StatusPicture::Covered}), placed[1]);
    // Video loss only when the device asks for status pictures with value 1.
    entry.isNeedDisplayOSD = 2;
    placed = statusPlacements(4, 352, 288, 352, 288, entry, live, records.get());
    ASSERT_EQ(1u, placed.size());
    EXPECT_EQ(StatusPicture::Covered, placed[0].picture);
    // Channel lists as text.
    entry.isNeedDisplayOSD = 1;
    live.chMapKind = 2;
    // The list swaps the two channels, while cellChannels still holds the old map. Covered coming
    // first therefore shows that kind 2 takes its order from the text.
    live.chListText = "3,2";
    placed = statusPlacements(4, 352, 288, 352, 288, entry, live, records.get());
    ASSERT_EQ(2u, placed.size());
    EXPECT_EQ(StatusPicture::Covered, placed[0].picture);
    // This flag wins over everything set so far: the mask, the records and the channel list are
    // unchanged from the call that gave two pictures.
    live.statusHidden = 1;
    EXPECT_TRUE(statusPlacements(4, 352, 288, 352, 288, entry, live, records.get()).empty());
}

TEST(PictureOverlays, FocusZoneFrames) {
    struct Row {
        const char* name;
        // The last number is a cell index counted along the rows, and 255 takes the whole picture.
        // A single cell's frame is 176 x 144, twice a 4 x 4 cell each way. Cell 5 starts at its
        // own corner (88, 72), but cell 15 would start at (264, 216) and is pulled back to (175,
        // 143), so the frame ends one pixel inside the picture. Cell 0 is likewise moved in to (1,
        // 1).
        FocusZone zone;
        int W, H;
        bool tile;
        std::optional<FocusFrame> expected;
    } rows[] = {
        {"off", {0, 0, 4, 4, 3}, 352, 288, false, std::nullopt},
        {"no rows", {0, 1, 4, 0, 3}, 352, 288, false, std::nullopt},
        {"whole picture", {0, 1, 4, 4, 255}, 352, 288, false, FocusFrame{{0, 0, 352, 288}, 2}},
        {"whole tile", {0, 1, 4, 4, 255}, 352, 288, true, FocusFrame{{1, 0, 351, 287}, 2}},
        {"first cell", {0, 1, 4, 4, 0}, 352, 288, false, FocusFrame{{1, 1, 176, 144}, 2}},
        {"last column", {0, 1, 4, 4, 3}, 352, 288, false, FocusFrame{{175, 1, 176, 144}, 2}},
        {"last row and column", {0, 1, 4, 4, 15}, 352, 288, false, FocusFrame{{175, 143, 176, 144}, 2}},
        {"middle", {0, 1, 4, 4, 5}, 352, 288, false, FocusFrame{{88, 72, 176, 144}, 2}},
        {"704 wide", {0, 1, 2, 2, 255}, 704, 576, false, FocusFrame{{0, 0, 704, 576}, 4}},
    };
    // Both sides are optionals, so a nullopt row passes only if no frame at all is returned, not
    // for an empty rectangle.
    for (const Row& r : rows) EXPECT_EQ(r.expected, focusZoneFrame(r.zone, r.W, r.H, r.tile)) << r.name;
}

TEST(PictureOverlays, ChannelTitleLayout) {
    DeviceEntry entry;
    entry.hasCameraTable = true;
    // Two ways of having no name are covered: channel 2 has an empty one and channel 3 lies past
    // the end of the list. Both fall back to "CH" and the number.
    entry.cameraNames = {"Door", ""};
    LiveState live;
    live.chMapKind = 1;
    live.cellChannels[0] = 1;
    live.cellChannels[1] = 2;
    live.cellChannels[2] = 3;
    live.cellChannels[3] = 0;  // an empty cell has no title
    TitleLayout four = channelTitleLayout(4, {352, 288}, true, false, entry, live);
    EXPECT_EQ(16, four.fontSize);
    ASSERT_EQ(3u, four.cells.size());
    // Titles hang from the bottom of their cell: 144 - 18 = 126 in the upper row and 288 - 18 =
    // 270 in the lower. The left inset depends on the column, 15 in the first and 183 - 176 = 7 in
    // the second.
    EXPECT_EQ((TitleCell{{15, 126, 176, 20}, "Door"}), four.cells[0]);
    EXPECT_EQ((TitleCell{{183, 126, 176, 20}, "CH2"}), four.cells[1]);
    EXPECT_EQ((TitleCell{{15, 270, 176, 20}, "CH3"}), four.cells[2]);

    TitleLayout nine = channelTitleLayout(9, {1200, 900}, false, false, entry, live);
    EXPECT_EQ(22, nine.fontSize);
    // Cells are 400 x 300 here, so cell 1 starts at x = 400 and its title 10 further in, at y =
    // 273.
    EXPECT_EQ((kit::Rect{410, 300 + 3 - 30, 400, 24}), nine.cells[1].rect);
    TitleLayout sixteen = channelTitleLayout(16, {800, 600}, true, false, entry, live);
    EXPECT_EQ(28, sixteen.fontSize);
    EXPECT_EQ((kit::Rect{2 * 200 + 9, 150 - 5 - 30, 200, 30}), sixteen.cells[2].rect);

    entry.userLevelID = 3;  // this user sees numbers only
    EXPECT_EQ("CH1", channelTitleLayout(4, {352, 288}, true, false, entry, live).cells[0].text);
    // A single picture has no title by default. The next call differs only in its fourth argument,
    // which asks for one.
    EXPECT_TRUE(channelTitleLayout(1, {352, 288}, true, false, entry, live).cells.empty());
    EXPECT_EQ(1u, channelTitleLayout(1, {352, 288}, true, true, entry, live).cells.size());
}

TEST(ZoomFitting, EveryScaleMode) {
    struct Row {
        const char* name;
        bool portrait, ratio;
        double Wp, Hp, vw, vh;
        // In these rows mode 1 enlarges a picture smaller than the view, 2 and 3 are the landscape
        // filling cases with one side smaller or equal, 4 fills with a larger picture, and 0
        // covers the portrait and ratio cases that are not simply enlarged.
        int mode;
        kit::Size view;
        double maxZoom, minZoom;
        // Empty in the mode 3 row alone, where zoomReset is expected instead of a zoom value.
        std::optional<double> zoom;
        // Order is top, left, bottom, right. In the mode 4 row the zoom 320 / 1080 fits the height
        // and leaves the picture about 568.9 wide, so the right inset is negative, about -88.9,
        // and the two add up to the view's 480.
        kit::EdgeInsets insets;
    } rows[] = {
        {"portrait, smaller", true, false, 320, 361, 176, 144, 1, {320, 144.0 / 176 * 320}, 1.2, 1, 1,
         {(361 - 144.0 / 176 * 320) / 2, 0, 0, 0}},
        {"landscape ratio, smaller", false, true, 480, 320, 176, 144, 1, {176.0 / 144 * 320, 320}, 1.2, 1, 1,
         {0, (480 - 176.0 / 144 * 320) / 2, 0, 0}},
        {"landscape fill, one side smaller", false, false, 480, 320, 176, 400, 2, {480, 320}, 1.2, 1, 1, {}},
        {"landscape fill, one side equal", false, false, 480, 320, 480, 640, 3, {480, 320}, 1, 0.5, std::nullopt, {}},
        {"landscape fill, larger", false, false, 480, 320, 1920, 1080, 4, {1920, 1080}, 1, 320.0 / 1080, 320.0 / 1080,
         {0, 0, 320 - 1080 * (320.0 / 1080), 480 - 1920 * (320.0 / 1080)}},
        {"portrait, wider", true, false, 320, 361, 704, 576, 0, {704, 576}, 1, 320.0 / 704, 320.0 / 704,
         {(361 - 320.0 / 704 * 576) / 2, 0, 0, 0}},
        {"portrait, taller", true, false, 320, 361, 200, 400, 0, {200, 400}, 1, 361.0 / 400, 361.0 / 400,
         {0, (320 - 361.0 / 400 * 200) / 2, 0, 0}},
        {"portrait, larger", true, false, 320, 361, 1920, 1080, 0, {1920, 1080}, 1, 1.0 / 6, 1.0 / 6,
         {(361 - 180) / 2.0, 0, 0, 0}},
        {"ratio, exactly the width", false, true, 480, 320, 480, 200, 0, {480, 200}, 320.0 / 200, 1, 1,
         {60, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        ZoomFitInput in{r.portrait, r.ratio, r.Wp, r.Hp, r.vw, r.vh, 320, {r.vw, r.vh}};
        ZoomFit f = fitZoomView(in);
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.mode, f.scaleMode);
        EXPECT_NEAR(r.view.width, f.viewSize.width, 1e-9);
        EXPECT_NEAR(r.view.height, f.viewSize.height, 1e-9);
        EXPECT_NEAR(r.maxZoom, f.maximumZoom, 1e-9);
        EXPECT_NEAR(r.minZoom, f.minimumZoom, 1e-9);
        // This has to stop the test, not just record a failure, because the next check
        // dereferences both optionals.
        ASSERT_EQ(r.zoom.has_value(), f.zoom.has_value());
        if (r.zoom) {
            EXPECT_NEAR(*r.zoom, *f.zoom, 1e-9);
        }
        EXPECT_NEAR(r.insets.top, f.insets.top, 1e-9);
        EXPECT_NEAR(r.insets.left, f.insets.left, 1e-9);
        EXPECT_NEAR(r.insets.bottom, f.insets.bottom, 1e-9);
        EXPECT_NEAR(r.insets.right, f.insets.right, 1e-9);
        EXPECT_EQ(r.mode == 3, f.zoomReset);
        EXPECT_EQ(r.mode == 4, f.clipToScrollView);
    }
    VideoEnvironment env;
    env.wWindow = 320, env.hWindow = 480;
    EXPECT_EQ((kit::Rect{0, 0, 320, 361}), zoomScrollFrame(env, true, false, false));
    // The second flag takes 30 off the top and the bottom (361 - 60 = 301), the third takes 110
    // off each (361 - 220 = 141). In landscape the window's sides are swapped and the second flag
    // changes nothing.
    EXPECT_EQ((kit::Rect{0, 30, 320, 301}), zoomScrollFrame(env, true, true, false));
    EXPECT_EQ((kit::Rect{0, 110, 320, 141}), zoomScrollFrame(env, true, false, true));
    EXPECT_EQ((kit::Rect{0, 0, 480, 320}), zoomScrollFrame(env, false, true, false));
    env.notchedPhone = true, env.fStatusHeight = 44, env.bottomPadding = 34, env.hWindow = 812, env.wWindow = 375;
    // Half of bottomPadding is taken off, 17 of 34, besides the status height of 44 and a further
    // 44 and 55. That leaves 652.
    EXPECT_EQ((kit::Rect{0, 0, 375, 812 - 44 - 44 - 55 - 17}), zoomScrollFrame(env, true, false, false));
}

TEST(VideoTileRules, AspectTitlesIconsAndTaps) {
    // 4:3 tile; a picture within 0.01 of its aspect keeps the frame, at 0.011 it is refitted.
    kit::Rect tile{0, 0, 320, 240};
    // An empty result means the tile keeps its frame. 1.3433 differs from 4:3 by just under 0.01
    // and 1.3444 by about 0.011.
    EXPECT_FALSE(singleTileFrame(tile, 13433, 10000, true, false, 480));
    EXPECT_TRUE(singleTileFrame(tile, 13444, 10000, true, false, 480));
    // Width is kept and height follows the picture, 320 * 144 / 176 = 261.8. That is more than the
    // tile's 240, so y is about -10.9 and the picture overhangs equally above and below.
    EXPECT_EQ((kit::Rect{0, (240 - 320 * 144.0 / 176) / 2, 320, 320 * 144.0 / 176}),
              *singleTileFrame(tile, 176, 144, true, false, 480));
    EXPECT_EQ((kit::Rect{0, 25, 480, 270}), *singleTileFrame({0, 0, 480, 320}, 1920, 1080, false, true, 480));
    // Here the height of 320 is kept instead. The width becomes 426.7, wider than the 400 tile, so
    // x moves left from 40 to about 26.7.
    EXPECT_EQ((kit::Rect{40 + (400 - 320 * 4.0 / 3) / 2, 0, 320 * 4.0 / 3, 320}),
              *singleTileFrame({40, 0, 400, 320}, 640, 480, false, true, 568));
    EXPECT_FALSE(singleTileFrame({0, 0, 480, 320}, 1920, 1080, false, false, 480)) << "landscape filling keeps it";

    struct TitleRow {
        const char* name;
        TitlePlacementInput in;
        double margin;
    } titles[] = {
        {"plain", {{100, 50, 160, 120}, false, 3, false, 44, 375}, 5},
        {"notched, landscape at the notch", {{20, 0, 160, 120}, true, 3, false, 44, 375}, 44},
        {"notched, landscape keeping the ratio", {{20, 0, 160, 120}, true, 3, true, 44, 375}, 5},
        {"notched, bottom-left corner", {{0, 260, 160, 120}, true, 4, false, 44, 375}, 22},
        {"notched, portrait", {{0, 260, 160, 120}, true, 0, false, 44, 375}, 5},
    };
    // The frame is in the tile's own coordinates: y is 120 - 18 = 102 wherever the tile lies. Only
    // the left margin varies between rows, with half the notch, 22, in the corner case.
    for (const TitleRow& r : titles)
        EXPECT_EQ((kit::Rect{r.margin, 102, 150, 18}), titleFrame(r.in)) << r.name;

    struct IconRow {
        int state;
        double opacity;
    } icons[] = {{kIconNone, 1}, {kIconAddChannel, 1}, {kIconRemove, 0.2}, {kIconLoginFailed, 0.4},
                 {kIconAudio, 0.4}, {kIconRecordSelect, 0.4}, {kIconLoggedOut, 0.4}};
    for (const IconRow& r : icons) EXPECT_EQ(r.opacity, tileOpacityForIcon(r.state)) << r.state;

    // The limit is 20 on each axis, inclusive and in both directions. A move of (20, 20) still
    // counts although it is over 28 long, while 21 on one axis does not.
    EXPECT_TRUE(isTapToSingleView({10, 10}, {30, 30}));
    EXPECT_TRUE(isTapToSingleView({10, 10}, {-10, -10}));
    EXPECT_FALSE(isTapToSingleView({10, 10}, {31, 10}));
    EXPECT_FALSE(isTapToSingleView({10, 10}, {10, 31}));
}

// A grey 352 x 288 picture with overlays drawn as the area draws them.
kit::Image overlaid(int displayMode, bool loginMode) {
    kit::BitmapContext context({352, 288}, 1, true);
    kit::Canvas& canvas = context.canvas();
    canvas.fillRect({0, 0, 352, 288}, kit::Color::gray(0.35));
    std::unique_ptr<_tagVIDEOCHANNELS[]> records(new _tagVIDEOCHANNELS[kVideoChannelCount]);
    DeviceEntry entry;
    entry.isLoginMode = loginMode ? 1 : 0;
    entry.isNeedDisplayOSD = 1;
    entry.isNeedDrawBoardline = 1;
    entry.hasCameraTable = true;
    entry.cameraNames = {"Gate", "Yard"};
    LiveState live;
    live.chMapKind = 1;
    for (int k = 0; k < 16; ++k) live.cellChannels[k] = uint8_t(k + 1);
    live.vlossMask = 0x2;
    // Login mode reads record 0 and the composite reads the record of each cell's channel, so the
    // loss is put where the chosen mode will find it.
    records[loginMode ? 0 : 1].osdStatus = kOsdVideoLoss;
    records[2].osdStatus = kOsdCovered;
    records[3].osdStatus = kOsdVideoOver;
    // Later drawing covers earlier drawing, so this order of lines, status pictures, then titles
    // or focus frame is part of what the golden pictures record.
    if (!loginMode) drawSplitLines(canvas, displayMode, 352, 288);
    drawStatusPictures(canvas, statusPlacements(displayMode, 352, 288, 352, 288, entry, live, records.get()));
    if (loginMode) {
        if (auto zone = focusZoneFrame({0, 1, 4, 4, 5}, 352, 288, false)) drawFocusFrame(canvas, *zone);
    } else {
        drawChannelTitles(canvas, channelTitleLayout(displayMode, {352, 288}, true, false, entry, live));
    }
    return context.makeImage();
}

TEST(PictureOverlays, MatchReviewedPictures) {
    struct Row {
        const char* name;
        int mode;
        bool loginMode;
    } rows[] = {
        {"split4", 4, false},
        {"split9", 9, false},
        {"split16", 16, false},
        {"single_status_focus", 1, true},
    };
    // Being set is enough: any value, even "0", turns updating on. The new file is then loaded and
    // compared like any other, so an updating run checks little more than that saving and loading
    // agree.
    bool update = std::getenv("VM_UPDATE_GOLDEN") != nullptr;
    for (const Row& r : rows) {
        kit::Image drawn = overlaid(r.mode, r.loginMode);
        std::string path = std::string(VM_SOURCE_DIR "/tests/decode/view/golden/overlay_") + r.name + ".png";
        if (update) {
            ASSERT_TRUE(drawn.savePNG(path)) << path;
        }
        kit::Image golden = kit::Image::load(path);
        ASSERT_FALSE(golden.isNull()) << path;
        // Equal sizes are required before the loop below, which uses one index for both pixel
        // buffers.
        ASSERT_EQ(drawn.pixelWidth(), golden.pixelWidth());
        ASSERT_EQ(drawn.pixelHeight(), golden.pixelHeight());
        std::vector<uint8_t> a = drawn.toRGBA(), b = golden.toRGBA();
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        // A difference of up to 2 in any colour channel is accepted. The worst single value
        // counts, not an average, so one wrong pixel is enough to fail.
        EXPECT_LE(worst, 2) << r.name;
    }
}

}  // namespace
