/*
 * Renders view trees into bitmaps and checks the pixels, either against a stored picture, against
 * known colours, or against a second rendering that has to come out the same. The last kind guards
 * the renderer's shortcuts: painting only from the topmost opaque view upwards, and leaving out a
 * background that a picture hides. Those tests fill the canvas with a loud colour or put a
 * contrasting view beneath, so that a part wrongly skipped shows up as a wrong pixel.
 */
#include "kit/Render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "BuildPaths.h"
#include "kit/Bars.h"
#include "kit/Canvas.h"
#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/Screen.h"
#include "kit/Shapes.h"
#include "kit/TextField.h"

namespace {

namespace fs = std::filesystem;

// A small screen with most of what views draw: backgrounds, corners, borders, shadow, labels
// (wrapped, truncated, shrunk), a button with a tinted template icon, a switch, a segmented
// control, a progress bar, a text field with placeholder, a translucent group and a clip.
std::shared_ptr<kit::View> sampleTree() {
    // Two tests share this tree. Any visible change here calls for a new fixture picture, and
    // moving the translucent group or its squares also breaks the pixel positions probed in the
    // flattening test.
    auto root = kit::make<kit::View>(kit::Rect{0, 0, 240, 200});
    root->setBackgroundColor(kit::Color::rgb255(239, 239, 244));

    auto card = kit::make<kit::View>(kit::Rect{10, 10, 220, 70});
    card->setBackgroundColor(kit::Color::white());
    card->setCornerRadius(10);
    card->setBorder(1, kit::Color::rgb255(54, 52, 51));
    card->setShadow({kit::Color::black(), 0.3, 4, {0, 2}});
    root->addSubview(card);

    auto title = kit::make<kit::Label>(kit::Rect{10, 6, 200, 22}, "Front door camera");
    title->setFont(kit::Font::boldSystem(16));
    card->addSubview(title);
    auto detail = kit::make<kit::Label>(kit::Rect{10, 28, 150, 36},
                                        "Motion detected at the gate, twice in the last hour");
    detail->setFont(kit::Font::system(11));
    detail->setTextColor(kit::Color::gray(0.4));
    detail->setNumberOfLines(2);
    card->addSubview(detail);
    auto sw = kit::make<kit::Switch>(kit::Point{162, 30});
    sw->setOn(true);
    card->addSubview(sw);

    auto button = kit::make<kit::Button>(kit::Rect{10, 90, 110, 36}, kit::Button::Type::System);
    button->setTitle("Add");
    button->setImage(kit::Image::named("kit_add").withRenderingMode(kit::Image::RenderingMode::Template));
    button->setBorder(1, kit::Color::systemBlue());
    button->setCornerRadius(8);
    root->addSubview(button);

    auto seg = kit::make<kit::SegmentedControl>(std::vector<std::string>{"1", "4", "9", "16"});
    seg->setFrame({130, 94, 100, 28});
    seg->setSelectedSegmentIndex(1);
    root->addSubview(seg);

    auto shrink = kit::make<kit::Label>(kit::Rect{10, 132, 100, 20}, "Recording everywhere now");
    shrink->setAdjustsFontSizeToFitWidth(true);
    shrink->setMinimumScaleFactor(0.6);
    root->addSubview(shrink);
    auto tail = kit::make<kit::Label>(kit::Rect{120, 132, 110, 20}, "A name far too long to fit");
    tail->setTextColor(kit::Color::systemRed());
    root->addSubview(tail);

    auto progress = kit::make<kit::ProgressView>(kit::Rect{10, 158, 220, 4});
    progress->setProgress(0.6);
    root->addSubview(progress);

    auto field = kit::make<kit::TextField>(kit::Rect{10, 166, 130, 28});
    field->setBorderStyle(kit::TextField::BorderStyle::RoundedRect);
    field->setPlaceholder("Password");
    field->setFont(kit::Font::system(13));
    root->addSubview(field);

    // A translucent group: its two overlapping squares must not show through each other.
    auto group = kit::make<kit::View>(kit::Rect{150, 166, 80, 30});
    group->setAlpha(0.5);
    group->setClipsToBounds(true);
    auto sq1 = kit::make<kit::View>(kit::Rect{0, 0, 40, 30});
    sq1->setBackgroundColor(kit::Color::blue());
    // Reaches to (100, 45) in a group of 80 x 30, so it runs over both the right and the bottom
    // edge.
    auto sq2 = kit::make<kit::View>(kit::Rect{20, 5, 80, 40});  // clipped at the group's edge
    sq2->setBackgroundColor(kit::Color::green());
    group->addSubview(sq1);
    group->addSubview(sq2);
    root->addSubview(group);
    return root;
}

// How far two pictures are apart. The mean catches a slight change spread over the whole picture,
// and the fraction catches a strong change in a small spot that the mean would swallow.
struct Diff {
    double meanAbs = 0;
    double bigFraction = 0;  // share of pixels with a channel off by more than 48
};

Diff compare(const kit::Image& a, const kit::Image& b) {
    Diff d;
    // Pictures of different sizes count as wholly different; 255 and 1 are the largest values
    // either field can take, so the caller's limits are exceeded.
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return {255, 1};
    size_t n = 0, big = 0;
    double sum = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x, ++n) {
            kit::RGBA8 p = a.pixel(x, y), q = b.pixel(x, y);
            // Each pixel counts by its worst channel. For (255, 0, 0, 255) against (200, 10, 0,
            // 255) that is 55, which adds 55 to the sum and, being over 48, one to the far-off
            // pixels.
            int worst = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
            sum += worst;
            big += worst > 48;
        }
    d.meanAbs = sum / double(n);
    d.bigFraction = double(big) / double(n);
    return d;
}

TEST(Render, AViewTreeMatchesItsReviewedPicture) {
    const fs::path fixture = fs::path(VM_SOURCE_DIR "/tests/kit/views/fixtures") / "view_tree.png";
    auto tree = sampleTree();
    kit::Image drawn = kit::renderToImage(*tree, 2);
    // The tree is 240 x 200 points, drawn at 2 pixels a point. These checks come before the
    // rewrite below, so a picture of the wrong size is never stored.
    ASSERT_EQ(drawn.pixelWidth(), 480);
    ASSERT_EQ(drawn.pixelHeight(), 400);
    // A variable that is set but empty counts as unset. When the fixture is rewritten the test
    // ends as skipped, so such a run cannot be taken for a successful comparison.
    if (const char* update = std::getenv("VM_UPDATE_FIXTURES"); update && *update) {
        ASSERT_TRUE(drawn.savePNG(fixture.string()));
        GTEST_SKIP() << "fixture rewritten: review it before committing";
    }
    std::string error;
    kit::Image reviewed = kit::Image::load(fixture.string(), &error);
    ASSERT_FALSE(reviewed.isNull()) << error;
    Diff d = compare(drawn, reviewed);
    // Of 192000 pixels, 0.002 allows 384 to be far off. A patch of 400 pixels that are off by 255
    // raises the mean only to about 0.53, but its share of about 0.0021 fails the test.
    if (d.meanAbs > 1.0 || d.bigFraction > 0.002) {
        drawn.savePNG((fs::temp_directory_path() / "view_tree_actual.png").string());
        FAIL() << "differs from the reviewed picture: mean " << d.meanAbs << ", " << d.bigFraction * 100
               << "% of pixels far off; see " << (fs::temp_directory_path() / "view_tree_actual.png");
    }
}

TEST(Render, ToPngWritesTheViewAtTheAskedScaleAndRefusesAnEmptyView) {
    // The process id keeps test runs going on at the same time from writing to the same file.
    fs::path out = fs::temp_directory_path() / ("render_" + std::to_string(::getpid()) + ".png");
    auto v = kit::make<kit::View>(kit::Rect{0, 0, 30, 20});
    v->setBackgroundColor(kit::Color::red());
    ASSERT_TRUE(kit::renderToPNG(*v, out.string(), 3));
    kit::Image back = kit::Image::load(out.string());
    // 30 points at 3 pixels a point make 90, and the pixel read next is the middle of the 90 x 60
    // picture.
    EXPECT_EQ(back.pixelWidth(), 90);
    EXPECT_EQ(back.pixel(45, 30), (kit::RGBA8{255, 0, 0, 255}));
    // The same path is used again below, where the refused rendering must leave no file, so the
    // first one has to go.
    fs::remove(out);
    std::string error;
    auto empty = kit::make<kit::View>();
    EXPECT_FALSE(kit::renderToPNG(*empty, out.string(), 1, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(out));
}

TEST(Render, TranslucentGroupsAreFlattenedBeforeFading) {
    auto tree = sampleTree();
    kit::Image img = kit::renderToImage(*tree, 1);
    // Where the blue and green squares overlap, only green (at half strength) shows.
    kit::RGBA8 overlap = img.pixel(150 + 30, 166 + 10);
    // With no blue left in the flattened group, only half of the root's 244 comes through, about
    // 122.
    EXPECT_LT(overlap.b, 140);
    EXPECT_GT(overlap.g, 120);
    // The green square stops at the group's clip.
    kit::RGBA8 outside = img.pixel(150 + 79, 166 + 29);
    // The probe is the last pixel within the group's 80 x 30 bounds, where the green square must
    // still be painted right up to the clip.
    EXPECT_GT(outside.g, 120);
}

// A view that paints a colour of its own in draw() and counts how often it was asked to.
class CountingView : public kit::View {
public:
    CountingView(const kit::Rect& frame, kit::Color colour) : kit::View(frame), colour_(colour) {}
    void draw(kit::Canvas& canvas, const kit::Rect& rect) override {
        ++draws;
        // Leaves a rim of 4 points, where the view's own background, or whatever lies behind a
        // view without one, stays visible.
        canvas.fillRect(rect.insetBy(4, 4), colour_);
    }
    int draws = 0;

private:
    kit::Color colour_;
};

// A redraw of one area (as a live picture's redraw is) skips what an opaque view hides there and
// what lies outside it, and only that: the area's pixels are those of a whole redraw, over a
// canvas full of garbage.
TEST(Render, AnAreaRedrawPaintsNothingAnOpaqueViewHidesAndTheSamePixelsAsAWholeOne) {
    auto root = kit::make<kit::View>(kit::Rect{0, 0, 200, 150});
    root->setBackgroundColor(kit::Color::gray(0.6));
    root->setBorder(2, kit::Color::rgb255(200, 0, 200));
    // Spans the whole root and lies below the other views. Its draw count therefore tells whether
    // an area's redraw began above it or went down to the root.
    auto under = kit::make<CountingView>(kit::Rect{0, 0, 200, 150}, kit::Color::red());
    root->addSubview(under);
    auto holder = kit::make<kit::View>(kit::Rect{20, 20, 160, 110});
    holder->setBackgroundColor(kit::Color::white());
    holder->setBorder(1, kit::Color::blue());
    holder->setClipsToBounds(true);
    root->addSubview(holder);
    // Within the root this view lies at {30, 30, 140, 90}, its own origin plus the holder's (20,
    // 20). The areas below and the check on its draw count use those coordinates.
    auto video = kit::make<CountingView>(kit::Rect{10, 10, 140, 90}, kit::Color::rgb255(0, 90, 0));
    video->setBackgroundColor(kit::Color::black());
    holder->addSubview(video);
    auto overlay = kit::make<kit::View>(kit::Rect{20, 20, 30, 20});
    overlay->setBackgroundColor(kit::Color::red().withAlpha(0.5));
    holder->addSubview(overlay);
    auto poking = kit::make<kit::View>(kit::Rect{120, 80, 80, 60});  // clipped by the holder
    poking->setBackgroundColor(kit::Color::rgb255(255, 220, 0));
    holder->addSubview(poking);
    auto rounded = kit::make<kit::View>(kit::Rect{10, 134, 60, 14});
    rounded->setBackgroundColor(kit::Color::blue());
    rounded->setCornerRadius(6);
    root->addSubview(rounded);
    auto faded = kit::make<kit::View>(kit::Rect{100, 134, 60, 14});
    faded->setBackgroundColor(kit::Color::green());
    faded->setAlpha(0.5);
    root->addSubview(faded);

    kit::BitmapContext whole({200, 150}, 1);
    kit::renderView(whole.canvas(), *root);
    const kit::Image expected = whole.makeImage();

    struct Case {
        const char* name;
        kit::Rect area;
        kit::View* cover;
        bool underDrawn;
    };
    // The cover is the topmost view that alone fills the area with opaque colour. The area {35,
    // 35, 60, 40} fits inside the video view, so drawing starts there. {20, 20, 30, 30} begins
    // outside the video view, which starts at 30, but fits the holder. {18, 18, 30, 30} sticks out
    // of the holder by 2 points and falls back to the root. Rounded and faded views do not count
    // as covers even when the area lies well inside them.
    const Case cases[] = {
        {"inside the picture, the translucent overlay above it", {35, 35, 60, 40}, video.get(), false},
        {"over the holder's border", {18, 18, 30, 30}, root.get(), true},
        {"inside the holder, its border in the area", {20, 20, 30, 30}, holder.get(), false},
        {"across the holder's clipped edge", {170, 110, 25, 25}, root.get(), true},
        {"inside a rounded view", {15, 137, 20, 8}, root.get(), true},
        {"inside a faded view", {110, 137, 20, 8}, root.get(), true},
        {"over the root's own border", {0, 0, 10, 10}, root.get(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kit::opaqueCover(*root, c.area), c.cover);
        // The views are shared by all cases, and the rendering of the whole tree above has already
        // counted one draw, so the counts start afresh here.
        under->draws = video->draws = 0;
        kit::BitmapContext part({200, 150}, 1);
        // Magenta stands for old canvas content. It has to be filled in before the clip is set, so
        // that it covers the whole canvas; a pixel the redraw forgets then stays magenta and
        // differs from the expected one.
        part.canvas().fillRect({0, 0, 200, 150}, kit::Color::rgb255(255, 0, 255));
        part.canvas().clipToRect(c.area);
        // Passing the cover makes the redraw start at that view and leave out what lies beneath
        // it.
        kit::renderView(part.canvas(), *root, kit::opaqueCover(*root, c.area));
        const kit::Image got = part.makeImage();
        EXPECT_EQ(under->draws, c.underDrawn ? 1 : 0);
        // Views wholly outside the area are not drawn at all.
        EXPECT_EQ(video->draws, c.area.intersects({30, 30, 140, 90}) ? 1 : 0);
        // Only the area is compared, since the pixels outside the clip still hold the magenta
        // fill.
        int differ = 0;
        for (int y = int(c.area.minY()); y < int(c.area.maxY()); ++y)
            for (int x = int(c.area.minX()); x < int(c.area.maxX()); ++x) differ += got.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differ, 0);
    }
}

// A picture hides its view's background only where it covers every pixel with opaque colour;
// anywhere else the background must still be painted (drawn over a green canvas, a skipped
// background would leave green showing).
TEST(Render, AViewsBackgroundShowsWhereverItsPictureDoesNotWhollyHideIt) {
    // The opaque variant is both made in an opaque context and filled with full blue; the other
    // one is blue at half strength, through which a background must show.
    auto picture = [](bool opaque, int w, int h) {
        kit::BitmapContext ctx({double(w), double(h)}, 1, opaque);
        ctx.canvas().fillRect({0, 0, double(w), double(h)}, kit::Color::blue().withAlpha(opaque ? 1 : 0.5));
        return ctx.makeImage();
    };
    struct Case {
        const char* name;
        kit::Rect frame;
        kit::ContentMode mode;
        bool opaque;
        double alpha;
        kit::Point probe;
        bool backgroundShows;
    };
    // Probes are canvas pixels. The first is the last pixel of a view spanning 10 to 50 by 10 to
    // 30. In the fitted case a 20 x 40 picture shrinks to 10 x 20 and takes x 25 to 35, so x 12
    // falls in the left bar. In the half-pixel case the view ends at 50.5 and covers only half of
    // pixel 50.
    const Case cases[] = {
        {"opaque picture filling the view on whole pixels", {10, 10, 40, 20}, kit::ContentMode::ScaleToFill, true, 1,
         {49, 29}, false},
        {"bars of an aspect-fitted picture", {10, 10, 40, 20}, kit::ContentMode::ScaleAspectFit, true, 1, {12, 20}, true},
        {"translucent picture", {10, 10, 40, 20}, kit::ContentMode::ScaleToFill, false, 1, {30, 20}, true},
        {"partly covered edge pixel of a view on half pixels", {10.5, 10, 40, 20}, kit::ContentMode::ScaleToFill, true,
         1, {50, 20}, true},
        {"faded view", {10, 10, 40, 20}, kit::ContentMode::ScaleToFill, true, 0.5, {30, 20}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = kit::make<kit::View>(c.frame);
        view->setBackgroundColor(kit::Color::red());
        // The 80 x 40 picture has the shape of the 40 x 20 view and fills it undistorted; the 20 x
        // 40 one is there to leave bars when fitted.
        view->setContents(picture(c.opaque, c.mode == kit::ContentMode::ScaleAspectFit ? 20 : 80, 40));
        view->setContentsGravity(c.mode);
        view->setAlpha(c.alpha);
        kit::BitmapContext ctx({60, 40}, 1, true);
        ctx.canvas().fillRect({0, 0, 60, 40}, kit::Color::green());
        // The view is rendered at the canvas origin, so its frame's offset has to be applied here
        // for the probes to hit the right pixels.
        ctx.canvas().translate(c.frame.x(), c.frame.y());
        kit::renderView(ctx.canvas(), *view);
        const kit::RGBA8 px = ctx.makeImage().pixel(int(c.probe.x), int(c.probe.y));
        if (c.backgroundShows) {
            // The bound is low because of the half-covered edge pixel: red at half coverage, then
            // blue over it at half coverage, leaves 255 * 0.5 * 0.5, about 64.
            EXPECT_GT(px.r, 40) << "red " << int(px.r) << " green " << int(px.g) << " blue " << int(px.b);
        } else {
            EXPECT_EQ(px, (kit::RGBA8{0, 0, 255, 255}));
        }
    }
}

// Where an opaque picture hides its view's background on whole pixels that background is not
// painted; the pixels must be exactly those of the picture drawn over a background beneath
// (here the superview's), at any offset, fit and scale: no seam, no lost edge.
TEST(Render, ABackgroundLeftUnpaintedBeneathAPictureChangesNoPixel) {
    kit::BitmapContext src({64, 36}, 1, true);
    // Gives neighbouring pixels different colours, so a shift by one pixel or a lost edge row
    // cannot go unnoticed. The factors keep the channels in range: at most 63 * 4 = 252, 35 * 7 =
    // 245 and 98 * 2 = 196.
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x)
            src.canvas().fillRect({double(x), double(y), 1, 1}, kit::Color::rgb255(x * 4, y * 7, (x + y) * 2));
    const kit::Image picture = src.makeImage();
    // The background may be left out only under an opaque picture, so without this the cases below
    // would not reach the shortcut they are about.
    ASSERT_TRUE(picture.isOpaque());
    struct Case {
        const char* name;
        kit::Rect frame;
        kit::ContentMode mode;
        double scale;
    };
    // The frames are chosen so that the picture's edges miss whole pixels. In the first case 64 x
    // 36 fitted to a width of 39 is about 21.94 high, which leaves bars of about 23.2 points above
    // and below. In the zoomed case a width of 39 at 0.9 comes to 35.1 pixels.
    const Case cases[] = {
        {"aspect fit, bars above and below", {3, 2, 39, 68.3}, kit::ContentMode::ScaleAspectFit, 1},
        {"aspect fit on half pixels", {3.5, 2.25, 41, 30}, kit::ContentMode::ScaleAspectFit, 1},
        {"fill on a zoomed canvas", {4, 3, 39, 21.9}, kit::ContentMode::ScaleToFill, 0.9},
        {"aspect fit on a doubled canvas", {1, 1, 30, 33}, kit::ContentMode::ScaleAspectFit, 2},
        {"centred, larger than its view", {5, 5, 40, 20}, kit::ContentMode::Center, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Draws the same scene in two ways. With its own background the view may skip painting red
        // beneath the picture; otherwise a separate red view of the same frame lies below a clear
        // one and there is no background of its own to skip. Red on a white root makes a seam of
        // either colour visible.
        auto render = [&](bool ownBackground) {
            auto root = kit::make<kit::View>(kit::Rect{0, 0, 50, 75});
            root->setBackgroundColor(kit::Color::white());
            if (!ownBackground) {
                auto under = kit::make<kit::View>(c.frame);
                under->setBackgroundColor(kit::Color::red());
                root->addSubview(under);
            }
            auto view = kit::make<kit::View>(c.frame);
            view->setBackgroundColor(ownBackground ? kit::Color::red() : kit::Color::clear());
            view->setContents(picture);
            view->setContentsGravity(c.mode);
            root->addSubview(view);
            // The zoom goes through the canvas transform while the context stays at scale 1, so
            // the picture's edges are tested under a scaled canvas.
            kit::BitmapContext ctx({50 * c.scale, 75 * c.scale}, 1, true);
            ctx.canvas().scale(c.scale, c.scale);
            kit::renderView(ctx.canvas(), *root);
            return ctx.makeImage();
        };
        const kit::Image got = render(true), expected = render(false);
        int differ = 0;
        // At 0.9 the height is 67.5 pixels; the conversion to int compares the 67 whole rows.
        for (int y = 0; y < int(75 * c.scale); ++y)
            for (int x = 0; x < int(50 * c.scale); ++x) differ += got.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differ, 0);
    }
}

TEST(Render, AnEvenOddShapeLeavesAHoleAndGradientsRunTheirWay) {
    // A scanner's mask: the dimmed frame around a clear window.
    auto root = kit::make<kit::View>(kit::Rect{0, 0, 100, 100});
    root->setBackgroundColor(kit::Color::white());
    auto mask = kit::make<kit::ShapeView>(root->bounds());
    kit::Path p;
    // Under the even-odd rule a point is filled when an odd number of the shapes enclose it. (10,
    // 10) lies in the outer one only and is filled, while (50, 50) lies in both and stays clear.
    p.addRect({0, 0, 100, 100}).addRoundedRect({25, 25, 50, 50}, 8);
    mask->setPath(p);
    mask->fillRule = kit::FillRule::EvenOdd;
    mask->fillColor = kit::Color::black();
    mask->strokeColor = kit::Color::green();
    mask->lineWidth = 2;
    root->addSubview(mask);
    auto grad = kit::make<kit::GradientView>(kit::Rect{0, 90, 100, 10});
    grad->colors = {kit::Color::red(), kit::Color::blue()};
    // The points are fractions of the view's bounds, so this runs from the middle of the left edge
    // to the middle of the right one: red at x 2, blue at x 97.
    grad->startPoint = {0, 0.5};
    grad->endPoint = {1, 0.5};
    // Added after the mask, so it lies over the mask's lowest 10 rows, where the probes at y 95
    // read it.
    root->addSubview(grad);
    kit::Image img = kit::renderToImage(*root, 1);
    EXPECT_EQ(img.pixel(50, 50), (kit::RGBA8{255, 255, 255, 255}));  // the hole
    EXPECT_EQ(img.pixel(10, 10), (kit::RGBA8{0, 0, 0, 255}));
    // The 2-point line is centred on the path, so along the hole's top edge at y 25 it covers 24
    // to 26 and fills this pixel row completely.
    EXPECT_GT(img.pixel(50, 25).g, 200);  // the stroke on the hole's edge
    EXPECT_GT(img.pixel(2, 95).r, 200);
    EXPECT_GT(img.pixel(97, 95).b, 200);
}

}  // namespace
