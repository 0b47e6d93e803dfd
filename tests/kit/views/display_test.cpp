/*
 * Checks how an application runs on a headless display, which parts of the screen a change marks
 * for redrawing, and how a screen is zoomed to fit a desktop. The run tests hand a DisplayBackend
 * to an Application, call run() and compare the delegate's recorded calls with the full
 * launch-to-terminate sequence. The redraw test reads two pieces of shared state, a generation
 * number that moves when the whole screen is marked and a dirty rectangle that is emptied when
 * taken, so leftovers must be cleared before measuring.
 */
#include "kit/Display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kit/Control.h"
#include "kit/Image.h"
#include "kit/Screen.h"
#include "kit/Window.h"

namespace {

namespace fs = std::filesystem;

class Recorder : public kit::ApplicationDelegate {
public:
    std::vector<std::string> calls;
    bool didFinishLaunching(kit::Application&, const kit::LaunchOptions&) override {
        calls.push_back("launch");
        return true;
    }
    void didBecomeActive(kit::Application&) override { calls.push_back("active"); }
    void willTerminate(kit::Application&) override { calls.push_back("terminate"); }
};

std::shared_ptr<kit::Window> redRootWindow() {
    auto window = kit::make<kit::Window>();
    auto root = std::make_shared<kit::ViewController>();
    root->view()->setBackgroundColor(kit::Color::red());
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    return window;
}

TEST(DisplayBackend, HeadlessRunWritesTheRootScreenAndTerminates) {
    // A small screen at scale 1 keeps the picture cheap to write.
    const kit::ScreenFacts saved = kit::Screen::main().facts();
    kit::ScreenFacts small = kit::phoneScreen();
    ASSERT_TRUE(kit::parseScreenOption("phone:160x240@1", small));
    kit::Screen::main().configure(small);
    // The process id keeps test processes running side by side from writing to the same picture.
    const fs::path shot = fs::temp_directory_path() / ("root_screen_" + std::to_string(::getpid()) + ".png");
    auto window = redRootWindow();
    Recorder delegate;
    // In DrainThenExit mode run() returns without anyone calling quit, and the last argument names
    // the file that receives the picture.
    kit::Application app(delegate, std::make_unique<kit::DisplayBackend>(
                                       kit::openHeadlessDisplay(), kit::DisplayBackend::Mode::DrainThenExit, shot.string()));
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"launch", "active", "terminate"}));

    kit::Image back = kit::Image::load(shot.string());
    ASSERT_FALSE(back.isNull());
    const kit::Screen& screen = kit::Screen::main();
    EXPECT_EQ(back.pixelWidth(), int(screen.bounds().width() * screen.scale()));
    EXPECT_EQ(back.pixel(back.pixelWidth() / 2, back.pixelHeight() / 2), (kit::RGBA8{255, 0, 0, 255}));
    fs::remove(shot);
    kit::Screen::main().configure(saved);
}

TEST(DisplayBackend, UntilClosedRunsUntilTheDisplayClosesOrTheApplicationQuits) {
    auto window = redRootWindow();
    for (bool byQuit : {false, true}) {
        SCOPED_TRACE(byQuit ? "quit" : "closed");
        Recorder delegate;
        auto backend = std::make_unique<kit::DisplayBackend>(kit::openHeadlessDisplay(),
                                                             kit::DisplayBackend::Mode::UntilClosed);
        // The reference is taken before backend is moved from. Moving a unique_ptr hands over the
        // object without relocating it, so display stays valid while app owns the backend.
        kit::Display& display = backend->display();
        kit::Application app(delegate, std::move(backend));
        // Closing happens a few frames in, as a user closing the window would.
        kit::RunLoop::main().postDelayed(compat::Nanos(50'000'000), [&] { byQuit ? app.quit() : display.close(); });
        EXPECT_EQ(app.run(), 0);
        EXPECT_EQ(delegate.calls, (std::vector<std::string>{"launch", "active", "terminate"}));
        // Holds for both endings: quitting the application also closes its display.
        EXPECT_FALSE(display.isOpen());
    }
}

}  // namespace

// A phone screen taller than the desktop's work area is scaled down to fit it with its frame;
// one that fits keeps its size.
// A video's next picture (same size, fitted inside its view) marks only the view's rectangle,
// so the window redraws and shows just that; anything else marks the whole screen.
TEST(WindowDisplay, ANewPictureOfTheSameSizeMarksOnlyItsViewsRectangle) {
    auto window = redRootWindow();
    auto tile = kit::make<kit::View>(kit::Rect{10, 20, 100, 50});
    auto picture = kit::make<kit::ImageView>(kit::Rect{10, 100, 60, 40});
    picture->setContentMode(kit::ContentMode::ScaleAspectFit);
    // A wide picture fitted into a tall view (a live picture on a phone held upright).
    auto tall = kit::make<kit::View>(kit::Rect{10, 200, 100, 200});
    tall->setContentsGravity(kit::ContentMode::ScaleAspectFit);
    window->rootViewController()->view()->addSubview(tile);
    window->rootViewController()->view()->addSubview(picture);
    window->rootViewController()->view()->addSubview(tall);
    const kit::Image a = kit::Image::blank(8, 8, 1, kit::Color::red());
    const kit::Image b = kit::Image::blank(8, 8, 1, kit::Color::blue());
    const kit::Image larger = kit::Image::blank(16, 8, 1, kit::Color::blue());
    tile->setContents(a);
    picture->setImage(a);
    tall->setContents(larger);
    // Building the views and setting their first pictures leaves marks of its own; taking the
    // rectangle here discards them.
    kit::detail::takeDirtyRect();

    // Steps run in order and build on each other: "a first picture" needs the step before it to
    // have emptied the tile. Expected rectangles are the drawn area grown by one point on each
    // side. The 16x8 picture in the 100x200 view is drawn 100x50, 75 points down, at {10, 275}, so
    // {9, 274, 102, 52} is marked. "both" expects the union of two areas: y 19 to 141, hence a
    // height of 122.
    struct Step {
        const char* name;
        std::function<void()> change;
        bool whole;
        kit::Rect rect;
    } steps[] = {
        {"the next picture", [&] { tile->setContents(b); }, false, {9, 19, 102, 52}},
        // The square picture fills 40 of the view's 60 points across: only that is marked.
        {"an image view's next picture", [&] { picture->setImage(b); }, false, {19, 99, 42, 42}},
        {"a wide picture in a tall view", [&] { tall->setContents(kit::Image::blank(16, 8, 1, kit::Color::red())); },
         false, {9, 274, 102, 52}},
        {"both", [&] { tile->setContents(a), picture->setImage(a); }, false, {9, 19, 102, 122}},
        {"a picture of another size", [&] { tile->setContents(larger); }, true, {}},
        {"no picture", [&] { tile->setContents({}); }, true, {}},
        {"a first picture", [&] { tile->setContents(a); }, true, {}},
        {"unchanged gravity and border", [&] { tile->setContentsGravity(kit::ContentMode::ScaleToFill),
                                                  tile->setBorder(0, tile->borderColor()); }, false, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const uint64_t before = kit::detail::displayGeneration();
        s.change();
        EXPECT_EQ(kit::detail::displayGeneration() != before, s.whole);
        const kit::Rect got = kit::detail::takeDirtyRect();
        if (s.whole || s.rect.isEmpty()) {
            // A whole-screen mark shows only in the generation, so the rectangle stays empty then,
            // just as it does when nothing changed.
            EXPECT_TRUE(got.isEmpty());
        } else {
            EXPECT_EQ(got.origin, s.rect.origin);
            EXPECT_EQ(got.size, s.rect.size);
        }
        EXPECT_TRUE(kit::detail::takeDirtyRect().isEmpty()) << "taken once";
    }

    // A picture that may reach outside its view (centred, not clipped) marks everything; off
    // screen it marks nothing.
    tile->setContentsGravity(kit::ContentMode::Center);
    uint64_t before = kit::detail::displayGeneration();
    tile->setContents(b);
    EXPECT_NE(kit::detail::displayGeneration(), before);
    tile->removeFromSuperview();
    // Read again after the removal, so that only the change made to the detached view is measured.
    before = kit::detail::displayGeneration();
    tile->setContents(a);
    EXPECT_EQ(kit::detail::displayGeneration(), before);
    EXPECT_TRUE(kit::detail::takeDirtyRect().isEmpty());
}

TEST(WindowDisplay, TheScreenFitsTheDisplaysWorkArea) {
    // The zoom is the smaller of (usable height - 40) / height and usable width / width, held
    // between 0 and 1. The first phone gets 730 / 844, the second would get 1010 / 844 and is
    // capped at 1, and the landscape tablet is limited by its width, 800 / 1024.
    struct Case {
        const char* name;
        kit::Size screen, usable;
        double zoom;
    } cases[] = {
        {"phone on a 1280x800 desktop", {390, 844}, {1280, 770}, (770.0 - 40) / 844},
        {"phone on a 1920x1080 desktop", {390, 844}, {1920, 1050}, 1},
        {"tablet on a 1280x800 desktop", {768, 1024}, {1280, 770}, (770.0 - 40) / 1024},
        {"landscape tablet on a narrow desktop", {1024, 768}, {800, 1200}, 800.0 / 1024},
        {"no room at all", {390, 844}, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double zoom = kit::fitZoom(c.screen, c.usable, 40);
        EXPECT_NEAR(zoom, c.zoom, 1e-9);
        // With no room the zoom is 0, and the 40 points of frame alone would already fail the
        // height check, so that case is left out.
        if (zoom > 0 && zoom < 1) {
            EXPECT_LE(c.screen.height * zoom + 40, c.usable.height + 1e-9);
            EXPECT_LE(c.screen.width * zoom, c.usable.width + 1e-9);
        }
    }
}
