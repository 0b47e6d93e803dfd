// The channel tile's geometry as tables (picture rectangle, video-loss square, zoom limit,
// caption margin), the tile's caption and zoom behaviour, and the multi-split grid's pages.
#include <gtest/gtest.h>

#include <cmath>

#include "WidgetTestHost.h"
#include "kit/Screen.h"
#include "kit/TestClock.h"
#include "playback/widgets/ChannelView.h"

namespace {

using kit::ContentMode;
using kit::Rect;
using kit::Size;
using widgettest::ScopedHost;

// The tests look at a picture's size and at whether two views share its pixels, so its colour does
// not matter.
kit::Image picture(int w, int h) { return kit::Image::blank(w, h, 1, kit::Color::gray(0.5)); }

// Puts the default phone back after a test that turns the screen.
struct ScreenGuard {
    // A destructor does this so that the screen is put back even when a failed ASSERT leaves the
    // test early.
    ~ScreenGuard() { kit::Screen::main().configure(kit::phoneScreen()); }
};

// The fitted picture is centred and fractions are dropped. A 1280x720 picture in a 100x40 view is
// 40 * 16 / 9 = 71.1 wide, kept as 71, and its left edge of about 14.5 becomes 14. In the 301 wide
// view half a point of margin becomes 0. ScaleToFill takes the whole view whatever the picture's
// shape. Center, or a picture without width, gives an empty rectangle.
TEST(ChannelGeometry, PictureRectangle) {
    struct Row {
        ContentMode gravity;
        Size view;
        int w, h;
        Rect rect;
    } rows[] = {
        {ContentMode::ScaleAspectFit, {400, 300}, 800, 600, {0, 0, 400, 300}},
        {ContentMode::ScaleAspectFit, {500, 300}, 400, 300, {50, 0, 400, 300}},
        {ContentMode::ScaleAspectFit, {100, 40}, 1280, 720, {14, 0, 71, 40}},
        {ContentMode::ScaleAspectFit, {301, 300}, 300, 300, {0, 0, 300, 300}},
        {ContentMode::ScaleToFill, {100, 40}, 1280, 720, {0, 0, 100, 40}},
        {ContentMode::Center, {100, 40}, 1280, 720, {}},
        {ContentMode::ScaleAspectFit, {100, 40}, 0, 720, {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(channelContentsRect(r.gravity, r.view, r.w, r.h), r.rect) << r.view.width << "x" << r.view.height;
}

TEST(ChannelGeometry, VideoLossSquareAndZoomLimit) {
    // The square sits in the middle: (100 - 12) / 2 = 44 and (40 - 12) / 2 = 14. Its side is not a
    // fixed share of the height, since 12 is 0.3 of 40 while 60 is 0.2 of 300. An empty tile gives
    // an empty square and no negative origin.
    EXPECT_EQ(vlossLayerFrame({100, 40}), (Rect{44, 14, 12, 12}));
    EXPECT_EQ(vlossLayerFrame({400, 300}), (Rect{170, 120, 60, 60}));
    EXPECT_EQ(vlossLayerFrame({0, 0}), (Rect{0, 0, 0, 0}));
    // The limit is the number of picture pixels per point, taken from the tighter side: 1280 / 400
    // = 3.2, but 800x100 in 400x100 has 2 across and just 1 down. When that leaves nothing to
    // magnify, or the rectangle is empty, the result is 1.01f. The f suffix matters because the
    // values are compared exactly and 1.01 as a double is a different number.
    struct Row {
        int w, h;
        Size rect;
        double scale;
    } rows[] = {
        {1280, 720, {400, 225}, 3.2},        {800, 200, {400, 100}, 2},
        {320, 240, {400, 300}, 1.01f},       {800, 100, {400, 100}, 1.01f},
        {1920, 1080, {0, 0}, 1.01f},
    };
    for (const Row& r : rows) EXPECT_EQ(zoomMaximumScale(r.w, r.h, r.rect), r.scale) << r.w << "x" << r.h;
}

// The wide margin of 30 needs a notch layout, a phone and a landscape screen together, and the
// rows "upright", "no notch layout" and "tablet" each take one of these away to get 8. Inside a
// grid the cell's place counts too: with LandscapeLeft the lower left cell gets 30 and the upper
// left 8, while with LandscapeRight the upper left gets 30. The cells are halves of the 844x390
// screen, so a cell starting at x = 422 is away from the left edge.
TEST(ChannelGeometry, CaptionMarginClearsTheCutOutOfALandscapePhone) {
    using kit::Idiom;
    using kit::Orientation;
    const Size screen{844, 390};
    struct Row {
        const char* name;
        bool notch;
        Idiom idiom;
        Orientation orientation;
        bool inCell;
        Rect cell;
        Size tile;
        double margin;
    } rows[] = {
        {"page tile", true, Idiom::Phone, Orientation::LandscapeLeft, false, {}, {844, 390}, 30},
        {"upright", true, Idiom::Phone, Orientation::Portrait, false, {}, {390, 300}, 8},
        {"no notch layout", false, Idiom::Phone, Orientation::LandscapeLeft, false, {}, {844, 390}, 8},
        {"tablet", true, Idiom::Tablet, Orientation::LandscapeLeft, false, {}, {844, 390}, 8},
        {"lower left cell", true, Idiom::Phone, Orientation::LandscapeLeft, true, {0, 195, 422, 195}, {422, 195}, 30},
        {"upper left cell", true, Idiom::Phone, Orientation::LandscapeLeft, true, {0, 0, 422, 195}, {422, 195}, 8},
        {"upper left cell, notch left", true, Idiom::Phone, Orientation::LandscapeRight, true, {0, 0, 422, 195}, {422, 195}, 30},
        {"right cell", true, Idiom::Phone, Orientation::LandscapeRight, true, {422, 195, 422, 195}, {422, 195}, 8},
    };
    for (const Row& r : rows) {
        CaptionPlace place{r.notch, r.idiom, r.orientation, r.inCell, r.cell, r.tile, screen};
        EXPECT_EQ(captionLeftMargin(place), r.margin) << r.name;
    }
}

TEST(ChannelGeometry, FontSearch) {
    const kit::Font bold = kit::Font::named("Arial-BoldMT", 17);
    const Rect caption{8, 19, 100, 19};
    // Mode 1 grows the size in steps of 2 and stops at the first one whose text height reaches the
    // 19 points of the rectangle. The size one step smaller must therefore still be below 19.
    const double grown = maxFontSizeThatFits("++", caption, bold, 0, 1);
    EXPECT_GE(std::ceil(kit::measureText("++", bold.withSize(grown)).height), 19);
    EXPECT_LT(std::ceil(kit::measureText("++", bold.withSize(grown - 2)).height), 19);
    // Mode 0 comes down from 50 in steps of 2 until the height fits, so the distance from 50 is an
    // even number.
    const double shrunk = maxFontSizeThatFits("++", caption, bold, 0, 0);
    EXPECT_LE(std::ceil(kit::measureText("++", bold.withSize(shrunk)).height), 19) << "from 50 down";
    EXPECT_EQ(std::fmod(50 - shrunk, 2), 0);
    // An unknown mode and an empty text both hand back the size passed in, here 12.
    EXPECT_EQ(maxFontSizeThatFits("++", caption, bold, 12, 7), 12);
    EXPECT_EQ(maxFontSizeThatFits("", caption, bold, 12, 1), 12);
    // No size fits a negative height, so the search needs its own stop. The result must also stay
    // above 0 to be usable as a font size.
    EXPECT_GT(maxFontSizeThatFits("++", {0, 0, 100, -5}, bold, 20, 2), 0) << "a rectangle nothing fits stops";
}

TEST(ChannelView, CaptionOnASmallTile) {
    ScopedHost host;
    ScreenGuard guard;
    auto tile = kit::make<ChannelView>(Rect{0, 0, 100, 40});
    tile->setCHOsdString("CH1");
    // The margin is the plain 8, as the default screen has no notch layout. Further down, with the
    // notch layout on and the phone on its side, x becomes 30 and the rest of the frame stays the
    // same.
    EXPECT_EQ(tile->chOsdLayer().frame(), (Rect{8, 19, 100, 19}));
    const kit::TextRun& run = tile->chOsdLayer().attributedText().runs().at(0);
    EXPECT_EQ(run.text, "CH1");
    EXPECT_EQ(run.attributes.font.name, "Arial-BoldMT");
    EXPECT_TRUE(run.attributes.font.isBold());
    // The size is fitted to the tile within bounds, so the test checks a range and not one exact
    // number, which would depend on how the font is measured.
    EXPECT_LE(run.attributes.font.size, 15);
    EXPECT_GT(run.attributes.font.size, 8);
    EXPECT_EQ(run.attributes.strokeWidth, -1.5);
    EXPECT_EQ(run.attributes.color, kit::Color::white());
    EXPECT_EQ(run.attributes.strokeColor, kit::Color::black());
    EXPECT_EQ(tile->getVlossLayer()->frame(), (Rect{44, 14, 12, 12}));

    host->notchLayout = true;
    kit::Screen::main().setOrientation(kit::Orientation::LandscapeLeft);
    // The same text is set again on purpose: the caption's place is worked out in this call, after
    // the screen has turned.
    tile->setCHOsdString("CH1");
    EXPECT_EQ(tile->chOsdLayer().frame(), (Rect{30, 19, 100, 19}));
}

TEST(ChannelView, ANewPictureSizeWhileZoomedReentersZoom) {
    ScopedHost host;
    auto tile = kit::make<ChannelView>(Rect{0, 0, 400, 300});
    tile->switchContentsGravity(ContentMode::ScaleAspectFit);
    tile->setContents(picture(1280, 960));
    // 1280x960 has the same 4:3 shape as the tile, so the picture covers it and the zoom limit is
    // 1280 / 400 = 3.2.
    EXPECT_EQ(tile->layerContentRect(), (Rect{0, 0, 400, 300}));
    tile->startZoomView();
    EXPECT_EQ(tile->mediaType(), 1);
    EXPECT_FALSE(tile->zoomView().isHidden());
    EXPECT_DOUBLE_EQ(tile->zoomView().maximumZoomScale, 3.2);

    // The tile stays zoomed, with no second startZoomView, and takes the limit of the new size:
    // 1920 / 400 = 4.8. Keeping the old 3.2 would stop the user short of full detail.
    tile->setContents(picture(1920, 1440));
    EXPECT_EQ(tile->mediaType(), 1);
    EXPECT_DOUBLE_EQ(tile->zoomView().maximumZoomScale, 4.8);

    tile->setContents(picture(320, 240));
    EXPECT_EQ(tile->zoomView().maximumZoomScale, double(1.01f)) << "the marker of a picture not to magnify";
    // The picture is smaller than the tile, 320 against 400, yet it is still drawn at the fitted
    // 400x300.
    EXPECT_EQ(tile->zoomContentView().frame().size, (Size{400, 300}));

    // An empty picture hides the zoomed content. The picture that follows has the same size as the
    // last one, so bringing the content back must not depend on a change of size.
    tile->setContents({});
    EXPECT_TRUE(tile->zoomContentView().isHidden());
    tile->setContents(picture(320, 240));
    EXPECT_FALSE(tile->zoomContentView().isHidden());
    EXPECT_FALSE(tile->zoomContentView().contents().isNull());

    tile->stopZoomView();
    EXPECT_EQ(tile->mediaType(), 0);
    EXPECT_TRUE(tile->zoomView().isHidden());
    // Leaving zoom also lets go of the picture in the zoomed view, so an old frame cannot show up
    // the next time.
    EXPECT_TRUE(tile->zoomContentView().contents().isNull());
}

TEST(ChannelView, GravityRotationAndCopies) {
    ScopedHost host;
    auto tile = kit::make<ChannelView>(Rect{0, 0, 400, 300});
    EXPECT_EQ(tile->contentsGravity(), ContentMode::ScaleToFill);
    tile->setContents(picture(800, 600));
    tile->switchContentsGravity(ContentMode::ScaleAspectFit);
    // A change of gravity empties the stored rectangle. The next picture fills it again: 800x400
    // at half size is 400x200, centred with (300 - 200) / 2 = 50 above it.
    EXPECT_EQ(tile->getContentsRectFrame(), Rect{}) << "the next picture recomputes the rectangle";
    tile->setContents(picture(800, 400));
    EXPECT_EQ(tile->getContentsRectFrame(), (Rect{0, 50, 400, 200}));

    tile->startZoomView();
    kit::Image kept = picture(800, 400);
    tile->setContents(kept);
    // The two calls enclose the resize, false before and true after. The zoomed view must come out
    // with the same pixels, fitted to the new width: 200 wide gives 100 high at 2:1.
    tile->handleRotate(false);
    tile->setFrame({0, 0, 200, 300});
    tile->layoutIfNeeded();
    tile->handleRotate(true);
    EXPECT_TRUE(tile->zoomContentView().contents().sharesPixelsWith(kept));
    EXPECT_EQ(tile->zoomContentView().frame().size, (Size{200, 100}));

    auto other = kit::make<ChannelView>(Rect{0, 0, 100, 100});
    other->copyContentsFromChannelView(tile.get());
    EXPECT_TRUE(other->contents().sharesPixelsWith(kept));
    // Copying from nothing or from itself must leave the picture alone and not clear it.
    other->copyContentsFromChannelView(nullptr);
    other->copyContentsFromChannelView(other.get());
    EXPECT_TRUE(other->contents().sharesPixelsWith(kept));
}

TEST(MultiSplitView, TenSubviewsPageThroughFourCells) {
    auto split = kit::make<MultiSplitView>(Rect{0, 0, 400, 300}, 10);
    EXPECT_EQ(split->multiSplitType(), 5);
    split->setDisplaySplitType(2);
    // Looks at twelve children although ten were asked for, so the view has to hold at least
    // twelve. As with the channel pages, alpha 1 marks the ones on the current page.
    auto visible = [&] {
        std::vector<int> shown;
        for (int i = 0; i < 12; ++i)
            if (split->subviews()[size_t(i)]->alpha() == 1) shown.push_back(i);
        return shown;
    };
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3}));
    // Asking for the type already shown turns the page. The third page starts at 10 - 4 = 6 so
    // that it is full, which shows children 6 and 7 a second time, and the turn after it wraps to
    // the start.
    split->switchMultiSplitType(2, false);
    EXPECT_EQ(visible(), (std::vector<int>{4, 5, 6, 7}));
    split->switchMultiSplitType(2, false);
    EXPECT_EQ(visible(), (std::vector<int>{6, 7, 8, 9}));
    EXPECT_EQ(split->subviews()[6]->frame(), (Rect{0, 0, 200, 150})) << "the last page shows the last four";
    EXPECT_EQ(split->subviews()[9]->frame(), (Rect{200, 150, 200, 150}));
    split->switchMultiSplitType(2, false);
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3}));

    // Neither 7 nor 6 is taken for a view whose own type is 5, and the display type stays at 2.
    split->setDisplaySplitType(7);
    split->setDisplaySplitType(6);
    EXPECT_EQ(split->getDisplaySplitType(), 2);
}

TEST(MultiSplitView, SpacingAndDwell) {
    kit::TestClock clock;
    auto split = kit::make<MultiSplitView>(Rect{0, 0, 410, 320}, 8);
    // The spacing is a plain field and has to be set before the call that lays the children out.
    // For child 3, x is 10 + 400 / 2 = 210. Down the view, 320 - 10 = 310 is shared by two rows of
    // 155, of which 5 is gap, so y is 10 + 155 = 165 and the height 150.
    split->spacing = {10, 10, 0, 5};
    split->setDisplaySplitType(2);
    EXPECT_EQ(split->subviews()[3]->frame(), (Rect{210, 165, 200, 150}));
    // Eight children in four cells make two pages, so one turn a second goes to page 1 and back to
    // 0.
    split->startDWELL();
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(split->displayPageIndex(), 1);
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(split->displayPageIndex(), 0);
    split->stopDWELL();
    // Three seconds would be three turns and would end on page 1 if the timer were still running,
    // so page 0 proves that it stopped. An even number of seconds would prove nothing.
    clock.advance(std::chrono::milliseconds(3000));
    EXPECT_EQ(split->displayPageIndex(), 0);
}

}  // namespace
